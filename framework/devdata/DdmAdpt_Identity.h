// Fields of the public device mode, the driver's identity and versions, and
// two stamp items that are aliases of other items. The device-mode items
// work on the device mode passed in, else on the manager's public one.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// Device-mode field items; a field that lies beyond the device mode's
// dmSize (or the size passed in, when not 0) is not there to read or write.
class CDdmAdpt_DevmodeField : public CDdmAdapter {
 protected:
  using CDdmAdapter::CDdmAdapter;
  // The device mode to use when it holds the bytes [0, end); else null.
  const DEVMODEW* FieldsUpTo(const DEVMODEW* devmode, DWORD size, size_t end) const;
  DEVMODEW* FieldsUpTo(DEVMODEW* devmode, DWORD size, size_t end) const;
};

// 1: dmDeviceName; read-only.
class CDdmAdpt_DeviceName : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_DeviceName(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kText, 64) {}
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

// 2: dmSpecVersion; read-only.
class CDdmAdpt_SpecVersion : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_SpecVersion(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 3: dmDriverVersion; read-only.
class CDdmAdpt_DMDriverVersion : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_DMDriverVersion(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 6: dmFields.
class CDdmAdpt_DMFields : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_DMFields(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 10 dmPaperWidth, 9 dmPaperLength, as unsigned 16-bit numbers.
class CDdmAdpt_PaperWidthLength : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_PaperWidthLength(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 14: dmPrintQuality * 65536 + dmYResolution.
class CDdmAdpt_PrintQuality : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_PrintQuality(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 19: dmFormName.
class CDdmAdpt_FormName : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_FormName(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kText, 64) {}
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

// 20 dmPrintQuality, 21 dmYResolution, as signed 16-bit numbers.
class CDdmAdpt_ResolutionPQYR : public CDdmAdpt_DevmodeField {
 public:
  explicit CDdmAdpt_ResolutionPQYR(IDeviceModelMgr& manager) : CDdmAdpt_DevmodeField(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 258: the driver's version packed into 16 bits; read-only.
class CDdmAdpt_DriverVersion : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DriverVersion(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// "a.b.c..." as (a mod 16) << 12 | (b mod 64) << 6 | (c mod 64).
WORD PackDriverVersion(const char* text);

// 257, 8204, 1793: the packed driver version of item 258; read-only.
class CDdmAdpt_DMStructVersion : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DMStructVersion(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 259: the printer's driver name from the spooler; read-only.
class CDdmAdpt_ModelName : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ModelName(IDeviceModelMgr& manager) : CDdmAdapter(manager, kText, 64) {}
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

// 5137: the description's "*ModelID:"; read-only.
class CDdmAdpt_ModelID : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ModelID(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 298: the text of item 297.
class CDdmAdpt_StampNameList : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StampNameList(IDeviceModelMgr& manager) : CDdmAdapter(manager, kText, 64) {}
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

// 301: the value of item 1855.
class CDdmAdpt_StampColor : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StampColor(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

}  // namespace Qvpf
