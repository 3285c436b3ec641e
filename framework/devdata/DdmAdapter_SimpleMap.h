// Serves every item the description declares itself (CDdmFeature): integer
// items map their value to an option keyword or write it in decimal, text
// items are the keyword itself, font items a LOGFONTW kept as binary data.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

class CDdmFeature;

class CDdmAdapter_SimpleMap : public CDdmAdapter {
 public:
  // The declarations are the manager's and outlive the adapter.
  CDdmAdapter_SimpleMap(IDeviceModelMgr& manager, CDdmFeature& declared);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  HRESULT SetFontW(WORD id, const LOGFONTW* font) override;
  HRESULT SetFontA(WORD id, const LOGFONTA* font) override;
  HRESULT GetFontW(WORD id, LOGFONTW* font) override;
  HRESULT GetFontA(WORD id, LOGFONTA* font) override;
  void GetIDs(std::vector<WORD>& ids) override;
  DWORD GetDataType(WORD id, DWORD* type) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
  bool GetItemInfo(WORD id, std::string& feature, LONG& kind, DWORD& bytes) override;

 private:
  CDdmFeature* declared_;
};

}  // namespace Qvpf
