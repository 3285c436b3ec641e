// N-up image order, output paper size, the image-adjustment summary, two
// font sizes, bidirectional communication, toner saving and the few-colour
// capability as device-data items.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// 264: the order of the pages on an N-up sheet ("MultipleUp", "ImageOrder").
// Served on the PostScript core only for "WindowsVista".
class CDdmAdpt_NupType : public CDdmAdapter {
 public:
  explicit CDdmAdpt_NupType(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 262: the output paper as a device-data paper number; 267 follows the paper.
class CDdmAdpt_OutputPaperSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_OutputPaperSize(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 273: which object kinds carry image adjustments, as bits; read-only.
class CDdmAdpt_AdjustObject : public CDdmAdapter {
 public:
  explicit CDdmAdpt_AdjustObject(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 385: the default font size in tenths of a point ("FontSetupNotAppFontSize"
// holds it with one decimal).
class CDdmAdpt_DefaultFontSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DefaultFontSize(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// Tenths of a decimal text such as "10.55" (105), cut toward 0; 0 when the
// text is not a number.
LONG ParseTenths(const char* text);

// 359: the header and footer font size ("HFFontSize").
class CDdmAdpt_HeaderLFHeight : public CDdmAdapter {
 public:
  explicit CDdmAdpt_HeaderLFHeight(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 5199: bidirectional communication on or off, in the feature the device's
// feature set uses.
class CDdmAdpt_ConfigEnableBidi : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ConfigEnableBidi(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 1320 toner saving on or off, 29199 its level ("TonerSave").
class CDdmAdpt_TonerSave : public CDdmAdapter {
 public:
  explicit CDdmAdpt_TonerSave(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 5153 whether few-colour printing is offered, 5126 a fixed 516; read-only.
class CDdmAdpt_FewColorPrint : public CDdmAdapter {
 public:
  explicit CDdmAdpt_FewColorPrint(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

}  // namespace Qvpf
