// Device model 1: the print core's own features, forwarded to the helper
// interface the core published. The helper is not owned and no reference
// is taken. A faulting core (an access violation inside the helper) turns
// into E_FAIL on the calls that read or set options; the model stays usable.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/DeviceModel.h"

namespace Qvpf {

class CDeviceModel_GpdPpd : public CDeviceModel {
 public:
  explicit CDeviceModel_GpdPpd(IPrintCoreHelper* helper) : helper_(helper) {}
  ~CDeviceModel_GpdPpd() override;

  HRESULT EnumFeatures(PCSTR** names, DWORD* count) override;
  HRESULT EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) override;
  HRESULT GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) override;
  HRESULT GetOption(PCSTR feature, PCSTR* option) override;
  HRESULT GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) override;
  HRESULT SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) override;
  HRESULT SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) override;
  HRESULT SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override = 0;
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override = 0;
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override = 0;
  // Kept per user under the favourite's subkey, one string per feature.
  bool SaveToFavorite(HANDLE printer, std::u16string name) override;
  void LoadFromFavorite(HANDLE printer, std::u16string name) override;

  // The core's features without the public-device-mode names and the
  // installable-options group; false when the core cannot list them.
  virtual bool GetFavoriteFeatures(std::vector<std::string>& names);

  IPrintCoreHelper* GetHelper() const { return helper_; }

 protected:
  // A new wide copy of an ANSI text, kept for the model's life; null when
  // it cannot be converted.
  const WCHAR* KeepText(PCSTR text, DWORD* bytes);

  IPrintCoreHelper* helper_;
  std::set<std::u16string> keptTexts_;
};

// The host-based core answers no attribute through its helper.
class CDeviceModel_Gpd : public CDeviceModel_GpdPpd {
 public:
  explicit CDeviceModel_Gpd(IPrintCoreHelperUni* helper) : CDeviceModel_GpdPpd(helper) {}

  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override {
    return E_FAIL;
  }
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override { return E_FAIL; }
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override {
    return E_FAIL;
  }
  void AttachHostBasedCore(IPrintCoreHelperUni* helper) override { helper_ = helper; }
};

class CDeviceModel_Ppd : public CDeviceModel_GpdPpd {
 public:
  explicit CDeviceModel_Ppd(IPrintCoreHelperPS* helper) : CDeviceModel_GpdPpd(helper), ps_(helper) {}

  // The display name of a "%"-named core feature (and of its options) is
  // its own name, made here without asking the core.
  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override;
  void AttachPostScriptCore(IPrintCoreHelperPS* helper) override {
    helper_ = helper;
    ps_ = helper;
  }

 private:
  IPrintCoreHelperPS* ps_;
};

}  // namespace Qvpf
