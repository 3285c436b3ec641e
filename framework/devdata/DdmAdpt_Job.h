// Job type, job passwords and passcodes, the mailbox number, the time of a
// delayed print and the device's network address as device-data items.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// 334 the job type, 336 whether it is "Form" ("JobType").
class CDdmAdpt_PrintType : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PrintType(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// The password features; a text item sized by the feature's "*MaxLength:".
class CDdmAdpt_PasswordBase : public CDdmAdapter {
 public:
  DWORD GetDataType(WORD id, DWORD* type) override;
  bool GetItemInfo(WORD id, std::string& feature, LONG& kind, DWORD& bytes) override;

 protected:
  CDdmAdpt_PasswordBase(IDeviceModelMgr& manager, const WORD* ids) : CDdmAdapter(manager, kPerItem), ids_(ids) {}
  // Empty for an id that is not a password item.
  const char* FeatureOf(WORD id) const;
  // Bytes of the item's text with terminator, for a password of at most
  // `maxLength` bytes.
  virtual DWORD TextBytes(DWORD maxLength) const = 0;
  const WORD* ids_;  // eight ids, in the order of the features
};

// 1858, 5159 ...: passwords exchanged in their scrambled stored form.
class CDdmAdpt_Password : public CDdmAdpt_PasswordBase {
 public:
  explicit CDdmAdpt_Password(IDeviceModelMgr& manager);
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;

 protected:
  DWORD TextBytes(DWORD maxLength) const override;
};

// 29185 to 29192: passwords taken as plain text and never given back.
class CDdmAdpt_PasswordWithEncrypting : public CDdmAdpt_PasswordBase {
 public:
  explicit CDdmAdpt_PasswordWithEncrypting(IDeviceModelMgr& manager);
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;

 protected:
  DWORD TextBytes(DWORD maxLength) const override;
};

// 435: the mailbox number, five characters with terminator.
class CDdmAdpt_KnowledgeBoxNo : public CDdmAdapter {
 public:
  explicit CDdmAdpt_KnowledgeBoxNo(IDeviceModelMgr& manager) : CDdmAdapter(manager, kText, 10) {}
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

// 451 the hour, 452 the minute of "DelayedPrintTime" (hour * 256 + minute).
class CDdmAdpt_DelayedPrintTime : public CDdmAdapter {
 public:
  explicit CDdmAdpt_DelayedPrintTime(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// 8213 an address with ':', 8209 one without; both views of "NetworkAddress".
class CDdmAdpt_NetworkAddress : public CDdmAdapter {
 public:
  explicit CDdmAdpt_NetworkAddress(IDeviceModelMgr& manager) : CDdmAdapter(manager, kText, 84) {}
  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

}  // namespace Qvpf
