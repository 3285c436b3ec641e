// Base of the device-data item adapters. A device-data item is a 16-bit id
// whose value is an integer, a text or a font; an adapter knows how a group
// of ids maps onto features, device-mode fields or other items. Every read
// and write goes through the owning manager, which passes the device mode
// (may be null) and its size on unchanged.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

class CDdmAdapter {
 public:
  // How an item's value is held.
  enum DataKind : LONG {
    kMappedInteger = 0,   // option keyword chosen by value
    kDecimalInteger = 1,  // option keyword is the value in decimal
    kText = 2,
    kFont = 3,
    kPerItem = 4,  // the adapter answers kind and size per item
  };
  // What callers are told an item holds.
  enum DataType : DWORD { kTypeInteger = 0, kTypeText = 1, kTypeFont = 2 };

  // `textBytes` is used by text adapters only: the capacity in bytes,
  // terminator included.
  CDdmAdapter(IDeviceModelMgr& manager, LONG kind, DWORD textBytes = 0);
  CDdmAdapter(const CDdmAdapter&) = delete;
  CDdmAdapter& operator=(const CDdmAdapter&) = delete;
  virtual ~CDdmAdapter();

  virtual bool IsSupported(WORD id);
  virtual HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value);
  virtual HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value);
  // `length` is checked against the capacity; the text is read up to its
  // terminator, but never beyond `length` bytes.
  virtual HRESULT SetStringA(DEVMODEW* devmode, DWORD size, WORD id, PCSTR text, DWORD length);
  // The text stays valid as long as the adapter.
  virtual HRESULT GetPooledString(const DEVMODEW* devmode, DWORD size, WORD id, PCWSTR* text);
  // A `length` below the capacity is answered with the capacity and E_FAIL.
  virtual HRESULT GetStringA(const DEVMODEW* devmode, DWORD size, WORD id, char* buffer, DWORD* length);
  virtual HRESULT SetFontW(WORD id, const LOGFONTW* font);
  virtual HRESULT SetFontA(WORD id, const LOGFONTA* font);
  virtual HRESULT GetFontW(WORD id, LOGFONTW* font);
  virtual HRESULT GetFontA(WORD id, LOGFONTA* font);
  // Appends the ids served; never 0.
  virtual void GetIDs(std::vector<WORD>& ids) = 0;
  // Answers the value's size (4, text capacity in characters, 60); `type`
  // may be null.
  virtual DWORD GetDataType(WORD id, DWORD* type);
  // Appends the values the item takes.
  virtual bool GetValueList(WORD id, std::vector<LONG>& values);
  virtual HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text);
  virtual HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text);
  // Feature, data kind and size in bytes of an item.
  virtual bool GetItemInfo(WORD id, std::string& feature, LONG& kind, DWORD& bytes);
  // Whether the feature lists the option (case-sensitive).
  virtual bool HasOption(const std::string& feature, const std::string& option);

 protected:
  IDeviceModelMgr& Manager() const { return *manager_; }
  // The device mode to work on: the given one, else the manager's public
  // one; null when there is neither.
  DEVMODEW* DevmodeOrPublic(DEVMODEW* devmode) const;
  const DEVMODEW* DevmodeOrPublic(const DEVMODEW* devmode) const;

 private:
  IDeviceModelMgr* manager_;
  std::set<std::u16string> pool_;
  LONG kind_;
  DWORD size_ = 0;
  DWORD type_ = 0;
};

// LOGFONTA and LOGFONTW carry the same fields; the face name goes through the
// system ANSI code page, cut to 31 characters and terminated.
LOGFONTW ToLogFontW(const LOGFONTA& font);
LOGFONTA ToLogFontA(const LOGFONTW& font);

}  // namespace Qvpf
