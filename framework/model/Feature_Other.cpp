/*
 * Answers the current option or the default of certain plug-in features from sources outside their
 * own stored value. Each override handles its own case and leaves the rest to the base class.
 * Other settings are read by name through manager_, and one that cannot be read counts as no
 * match. Results are handed out as pointers to literals or to text held in the feature, so a
 * caller must not free them or keep them longer than the feature.
 */
#include "model/Feature_Other.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "description/PreConfig.h"
#include "model/IDeviceModelMgr.h"
#include "paper/PaperInfo.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/PrinterUtil.h"

namespace Qvpf {

namespace {

bool IsOtherDefaultOption(PCSTR keyword) { return keyword && std::strcmp(keyword, "DefaultOption") == 0; }

// A default text: type 5, size with the NUL.
HRESULT PutText(DWORD* type, PBYTE* value, DWORD* size, const char* text) {
  // Each output may be null, so a caller can ask for the size alone. The value points at the given
  // text itself, not at a copy; "Off" has size 4.
  if (type) *type = 5;
  if (value) *value = reinterpret_cast<PBYTE>(const_cast<char*>(text));
  if (size) *size = static_cast<DWORD>(std::strlen(text) + 1);
  return S_OK;
}

bool Read(IDeviceModelMgr* manager, const char* feature, std::string& value) {
  // Cleared first, so text from an earlier read is not carried over. Only S_OK counts as read;
  // other success codes do not.
  value.clear();
  return manager && manager->GetValue(std::string(feature), value) == S_OK;
}

// The setting can be read and equals `value`.
bool Is(IDeviceModelMgr* manager, const char* feature, const char* value) {
  std::string v;
  return Read(manager, feature, v) && v == value;
}

// The setting can be read and differs from `value`.
bool IsNot(IDeviceModelMgr* manager, const char* feature, const char* value) {
  // Not the negation of Is: both are false when the setting cannot be read, so a feature the model
  // lacks does not pass for one that is switched on.
  std::string v;
  return Read(manager, feature, v) && v != value;
}

bool IsAnyOf(IDeviceModelMgr* manager, const char* feature, std::initializer_list<const char*> values) {
  std::string v;
  if (!Read(manager, feature, v)) return false;
  for (const char* candidate : values)
    if (v == candidate) return true;
  return false;
}

// The pre-configured default of `feature`, else its enforced option.
bool PreConfigured(IDeviceModelMgr* manager, const std::string& feature, std::string& option) {
  CPreConfigInfo preConfig(manager ? manager->GetPrinter() : nullptr);
  // The enforced option is asked for only when there is no default.
  return preConfig.GetDefaultOption(feature, option) || preConfig.GetEnforcedOption(feature, option);
}

bool LocaleCountry(DWORD& country) {
  country = 0;
  // With LOCALE_RETURN_NUMBER the call writes a DWORD into the text buffer, whose size is still
  // counted in WCHARs: 4 / 2 = 2.
  return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&country), sizeof(country) / sizeof(WCHAR)) != 0;
}

// Holds two values per printer: the printer id, present while the warnings are hidden, and the id
// followed by "IsInitialized", which marks that a choice was recorded.
const char16_t kDontShowKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";

}  // namespace

// ---- CFeature_WarningDisplaying ----

HRESULT CFeature_WarningDisplaying::DoGetCurrentOption(PCSTR* option) {
  if (!option) return E_INVALIDARG;
  std::u16string id;
  if (!manager_ || !GetOrCreatePrinterId(manager_->GetPrinter(), &id)) return E_FAIL;
  CCurrentUserRegAccess key(kDontShowKey);
  std::u16string text;
  // Without the marker a missing id value would look like the choice "Show". Once the marker
  // exists, the presence of the id value alone decides, whatever its text.
  if (key.GetString(id + u"IsInitialized", text)) {
    *option = key.GetString(id, text) ? "NotShow" : "Show";
    DWORD result = 0;
    // Calls the base class by name to bring the stored option in line with the registry. The
    // override of this class would write the registry again.
    CFeature::DoSetCurrentOption(*option, &result);
    return S_OK;
  }
  // No choice is recorded for this printer yet, so the default attribute answers and, unlike
  // above, nothing is stored.
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (GetFeatureAttribute("DefaultOption", &type, &value, &size) == S_OK && value)
    *option = reinterpret_cast<PCSTR>(value);
  return S_OK;
}

// The device mode is ignored: the choice lives in the registry, so both ways of reading must
// agree.
HRESULT CFeature_WarningDisplaying::DoGetCurrentOptionFromDevmode(const DEVMODEW*, DWORD, PCSTR* option) {
  return DoGetCurrentOption(option);
}

HRESULT CFeature_WarningDisplaying::DoSetOptionsInDevmode(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION* pairs,
                                                          DWORD pairCount, DWORD*, DWORD* result) {
  // Only the first pair is used, and the device mode stays untouched because the choice is not
  // kept there.
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  return DoSetCurrentOption(pairs[0].pszOption, result);
}

HRESULT CFeature_WarningDisplaying::DoSetCurrentOption(PCSTR option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  std::u16string id;
  if (!manager_ || !GetOrCreatePrinterId(manager_->GetPrinter(), &id)) return E_FAIL;
  std::u16string userKey;
  // The registry is written only when the printer's own user key exists. Otherwise just the base
  // class takes the option.
  if (GetPrinterUserKeyPath(manager_->GetPrinter(), userKey) && CCurrentUserRegAccess(userKey).KeyExists()) {
    CCurrentUserRegAccess key(kDontShowKey);
    // "Show" removes the value; any other option counts as hiding the warnings and writes it.
    if (std::strcmp(option, "Show") == 0)
      key.DeleteValue(id);
    else
      key.SetString(id, u"no");
    // The marker comes after the choice, so on first use a reader that finds it also finds the
    // choice in place. It is rewritten only when it is not "On" yet.
    std::u16string initialized;
    if (!key.GetString(id + u"IsInitialized", initialized) || initialized != u"On")
      key.SetString(id + u"IsInitialized", u"On");
  }
  return CFeature::DoSetCurrentOption(option, result);
}

// ---- CFeature_FunctionSettings ----

HRESULT CFeature_FunctionSettings::DoGetCurrentOption(PCSTR* option) {
  if (!option) return E_INVALIDARG;
  IDeviceModelMgr* m = manager_;
  // The first match wins, so the order sets the priority: a stacker hides punching, and punching
  // hides stapling. Offset stacking is tested before punching so that both together give
  // "FS_Punch_Offset"; punching alone falls through to "FS_Punch". The interposer needs a cover or
  // separator switched on and also fed from that tray.
  if (IsNot(m, "Stacker", "False"))
    *option = "FS_HCStacker";
  else if (IsNot(m, "OffsetStacking", "None"))
    *option = IsNot(m, "PunchHoleInMenu", "None") ? "FS_Punch_Offset" : "FS_Offset";
  else if (IsNot(m, "PunchHoleInMenu", "None"))
    *option = "FS_Punch";
  else if (IsNot(m, "StapleInMenu", "Off"))
    *option = "FS_Staple";
  else if (Is(m, "FoldingType", "BiFoldAndStapleMultiple"))
    *option = "FS_SaddleStaple";
  else if (IsAnyOf(m, "FoldingType", {"BiFoldSingleInside", "BiFoldSingleOutside", "BiFoldMutiple"}))
    *option = "FS_BiFold";
  else if (IsAnyOf(m, "FoldingType", {"CTriFoldSingleInside", "CTriFoldSingleOutside"}))
    *option = "FS_CFold";
  else if (IsAnyOf(m, "FoldingType", {"ZTriFoldSingleInside", "ZTriFoldSingleOutside"}))
    *option = "FS_ZFold";
  else if ((Is(m, "AddFrontCover", "On") && Is(m, "FrontCoverTray", "Interposer")) ||
           (Is(m, "AddBackCover", "On") && Is(m, "BackCoverTray", "Interposer")) ||
           (Is(m, "InsertSeparators", "True") && Is(m, "SeparatorTray", "Interposer")))
    *option = "FS_Interposer";
  else
    *option = "FS_Default";
  // With no manager, or with none of the settings readable, every test above fails and the option
  // is "FS_Default".
  return S_OK;
}

// ---- CFeature_TrueTypeFont ----

HRESULT CFeature_TrueTypeFont::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  // Only the default under PCL is special. Other keywords and other values of "PDLKind" go to the
  // plug-in feature.
  if (!IsOtherDefaultOption(keyword) || !Is(manager_, "PDLKind", "PCL"))
    return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  // Worked out once and then kept, so a later change of the pre-configuration or the locale does
  // not reach this object.
  if (defaultText_.empty() && !PreConfigured(manager_, "TrueTypeFont", defaultText_))
    defaultText_ = GetLocaleDefaultOption();
  return PutText(type, value, size, defaultText_.c_str());
}

std::string CFeature_TrueTypeFont::GetLocaleDefaultOption() {
  // Two features with different option names share this class, so the name picks which set of
  // texts is valid.
  const bool ttOption = name_ == "TTOption";
  DWORD country = 0;
  // Country 30 gives "Bitmap" for "TTOption" and "UseTrueTypeFont" otherwise. A failed lookup is
  // treated like a country not listed.
  if (LocaleCountry(country) && (country == 7 || country == 30 || country == 359))
    return ttOption ? "Bitmap" : "UseTrueTypeFont";
  return ttOption ? "SubDev" : "UseTrueTypeFontReplacePrinterFont";
}

// ---- CFeature_SpecifyZoomValue ----

HRESULT CFeature_SpecifyZoomValue::ComputedZoom(PCSTR* option) {
  // Tested before the null check, so that a null option is left to the plug-in feature when no
  // zoom is computed.
  if (!Is(manager_, "ApplicationZoom", "Off")) return S_FALSE;
  if (!option) return E_INVALIDARG;
  std::string paper, output;
  // Both sizes are needed. A failed read is reported as an error and does not fall back to the
  // stored zoom.
  if (!Read(manager_, "PaperSize", paper) || !Read(manager_, "OutputPaperSize", output)) return E_FAIL;
  // Four digits is what the text holds.
  DWORD zoom = std::min<DWORD>(CPaperInfo::GetZoomToFit(manager_, paper, output), 9999);
  // The text sits in a member so that the pointer outlives the call; the next computed zoom
  // overwrites it. A fit of 12000 would come out as "9999".
  std::snprintf(zoomText_, sizeof(zoomText_), "%u", static_cast<unsigned>(zoom));
  *option = zoomText_;
  return S_OK;
}

HRESULT CFeature_SpecifyZoomValue::DoGetCurrentOption(PCSTR* option) {
  // Only S_FALSE passes the question on; errors go back to the caller.
  HRESULT hr = ComputedZoom(option);
  return hr == S_FALSE ? CFeature_PlugIn::DoGetCurrentOption(option) : hr;
}

HRESULT CFeature_SpecifyZoomValue::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  // A computed zoom comes from the manager's current settings, not from the device mode passed in.
  HRESULT hr = ComputedZoom(option);
  return hr == S_FALSE ? CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option) : hr;
}

// ---- CFeature_IndependentScaling ----

HRESULT CFeature_IndependentScaling::DoGetCurrentOption(PCSTR* option) {
  // Shares one decision with the device-mode read; the plug-in feature then gets a null device
  // mode of size 0.
  return DoGetCurrentOptionFromDevmode(nullptr, 0, option);
}

HRESULT CFeature_IndependentScaling::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size,
                                                                   PCSTR* option) {
  CPreConfigInfo preConfig(manager_ ? manager_->GetPrinter() : nullptr);
  // When shown, the plug-in feature answers and also deals with a null option. Otherwise the
  // option is "Off", whatever the device mode holds.
  if (preConfig.IsPreConfigShown(name_)) return CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option);
  if (!option) return E_INVALIDARG;
  *option = "Off";
  return S_OK;
}

// ---- CFeature_PreviewInColor ----

HRESULT CFeature_PreviewInColor::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsOtherDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  // Either setting is enough for "Off"; if neither can be read the default is "On". It is worked
  // out on each query, so it follows a change of the colour settings.
  const bool gray = Is(manager_, "ColorSwitch", "Mono") || Is(manager_, "OutputColor", "Gray");
  return PutText(type, value, size, gray ? "Off" : "On");
}

// ---- CFeature_Units ----

HRESULT CFeature_Units::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsOtherDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  if (defaultText_.empty()) {
    WCHAR measure[2] = {};
    // The locale gives "0" for metric, and the buffer holds that digit and its NUL. If the call
    // fails the default is "Inches".
    const bool metric = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, measure, 2) != 0 && measure[0] == u'0';
    defaultText_ = metric ? "Millimeter" : "Inches";
  }
  return PutText(type, value, size, defaultText_.c_str());
}

// ---- regional defaults ----

namespace {

void RegionalDefault(IDeviceModelMgr* manager, const std::string& feature, bool second, std::string& text) {
  // A text already filled is kept; otherwise the pre-configuration goes before the regional row.
  // `second` picks the column of the row, or the matching fixed text when there is no row.
  if (!text.empty() || PreConfigured(manager, feature, text)) return;
  const RegionalPaperEntry* row = FindRegionalPaperEntry();
  if (row)
    text = second ? row->switchPaperSize : row->regionalPaper;
  else
    text = second ? "Taiwan" : "Legal13";
}

}  // namespace

HRESULT CFeature_RegionalPaperSetting::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsOtherDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  // Filled on the first query and then left alone, so the pointer handed out below stays valid for
  // later queries.
  RegionalDefault(manager_, "RegionalPaperSetting", false, defaultText_);
  return PutText(type, value, size, defaultText_.c_str());
}

HRESULT CFeature_SwitchPaperSize::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsOtherDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  RegionalDefault(manager_, "SwitchPaperSize", true, defaultText_);
  return PutText(type, value, size, defaultText_.c_str());
}

// ---- CFeature_DefaultSource ----

namespace {

constexpr short kFormSourceBin = DMBIN_FORMSOURCE;

bool SelectsFormSource(const DEVMODEW* devmode) {
  if (!devmode) return false;
  // A device mode that ends before the field does not carry it.
  const DWORD end = offsetof(DEVMODEW, dmDefaultSource) + sizeof(devmode->dmDefaultSource);
  // The field starts at byte 88 and ends at 90, so a dmSize of 88 is refused and 90 accepted. A
  // dmSize of 0 counts as not stated, and the field is read.
  if (devmode->dmSize != 0 && devmode->dmSize < end) return false;
  return devmode->dmDefaultSource == kFormSourceBin;
}

}  // namespace

HRESULT CFeature_DefaultSource::DoGetCurrentOption(PCSTR* option) {
  // A null option is left for the plug-in feature to deal with.
  if (option && manager_ && SelectsFormSource(manager_->GetPublicDevmode())) {
    *option = sourceText_;
    return S_OK;
  }
  return CFeature_PlugIn::DoGetCurrentOption(option);
}

HRESULT CFeature_DefaultSource::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  // A device mode passed in goes before the manager's public one, which serves only when none is
  // given.
  const DEVMODEW* source = devmode ? devmode : (manager_ ? manager_->GetPublicDevmode() : nullptr);
  if (option && SelectsFormSource(source)) {
    *option = sourceText_;
    return S_OK;
  }
  // Passes on the caller's device mode, null included, and not the substitute chosen above.
  return CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option);
}

}  // namespace Qvpf
