/*
 * Carries settings from the private record, the site configuration and the customisation into the
 * print core's options and the public DEVMODEW fields. UpdatePublicDevmode and
 * SyncCustomizedSettings first check the record and bind one value access to it; the later steps
 * read through that access and write through the core helper, with the public field as the
 * fallback for some features. UpdatePublicDevmode runs from weakest to strongest: locale paper,
 * site defaults, customisation, then the public-field rules. ApplyDevmodeEmulation is a separate
 * path that rewrites the output device mode first and then sets options in a temporary plug-in
 * model. Most steps report success when there is nothing to do, so a failure means that a wanted
 * setting was not taken.
 */
#include "devmode/DevmodeSync.h"

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "description/PreConfig.h"
#include "devmode/Customize.h"
#include "devmode/DMLiteAccess.h"
#include "devmode/ModifyDevmode.h"
#include "model/CoreKind.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/IDeviceModelMgr.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// In this order.
const char* const kFirstUseFeatures[] = {"PaperSize", "PaperType", "Resolution",  "Duplex",   "Collate",
                                         "Orientation", "ColorMode", "InputBin", "AppZoomValue", "TTOption",
                                         "Copies",    "ICMMethod", "ICMIntent"};
// The features imposed again on merges after the first. The rest of the first-use list is left out
// there, so that a user's later choice of, say, Copies survives.
const char* const kLockedFeatures[] = {"InputBin", "ColorMode", "TTOption", "PaperType"};
// Sent on first use and on later merges alike, and without the public-field fallback.
const char* const kPostScriptFeatures[] = {"MetafileSpool", "MirroringImage", "NegativeImage",  "Orientation",
                                           "OutputPSFormat", "OutputPSLevel", "PageOrder",      "MultipleUp",
                                           "PSErrorHandler", "TTDownloadFormat", "ImageOrder"};
// Written by ApplyCustomizedDeviceSettings through the model manager, under these very names and
// in this order; no keyword map is involved.
const char* const kPostScriptDeviceSettings[] = {
    "AddEuro",       "SendCtrlDAfter",      "SendCtrlDBefore",      "ConvertGraphicsTrueGray",
    "InstalledMemory", "JobTimeOut",        "MaxFontSizeAsBitmap",  "MinFontSizeAsOutline",
    "OutputProtocol", "UsedPSMemory",       "ConvertTextTrueGray",  "WaitTimeOut"};

// The text is compared with exact case, and a dpi of 0 is reserved for "no entry matched" in
// SyncResolution.
struct Resolution {
  const char* text;
  LONG dpi;
};
const Resolution kHostResolutions[] = {
    {"dpi200", 200}, {"dpi300", 300}, {"dpi400", 400}, {"dpi600", 600}, {"dpi1200", 1200}};
const Resolution kPostScriptResolutions[] = {{"DPI600", 600}, {"DPI1200", 1200}};

// The public fields up to dmICMIntent, dmMediaType, dmYResolution.
constexpr DWORD kThroughIcmIntent = offsetof(DEVMODEW, dmICMIntent) + sizeof(DWORD);
// A device mode may be shorter than the current structure, so dmSize must reach the end of a field
// before it is touched. With the Windows layout dmMediaType starts at byte 196 and takes 4, which
// makes 200 the smallest dmSize accepted.
constexpr DWORD kThroughMediaType = offsetof(DEVMODEW, dmMediaType) + sizeof(DWORD);
constexpr DWORD kThroughYResolution = offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT);

bool IsPostScript() { return GetCoreKind() == kCoreKindPostScript; }
bool IsHostBased() { return GetCoreKind() == kCoreKindHostBased; }

// Null, a wrong signature and a dwSize below the header size all give null, so callers treat a
// foreign record exactly like a missing one and do not write to it.
QvpfDevmodeHeader* OurRecord(void* record) {
  auto* h = static_cast<QvpfDevmodeHeader*>(record);
  if (!h || h->dwSignature != kQvpfSignature || h->dwSize < kPrivateHeaderSize) return nullptr;
  return h;
}

// An empty text counts as "no number" here and does not reach ParseInt; the value is then left as
// it was.
bool ParseNumber(const std::string& text, LONG& value) { return !text.empty() && ParseInt(text.c_str(), value); }

// The option's "*DdmMap:" number as the value access reads it.
bool DdmMapNumber(CDMLiteAccess& lite, const std::string& feature, const std::string& option, LONG& number) {
  std::vector<std::string> values;
  return SUCCEEDED(lite.GetOptionAttribute(feature, option, "*DdmMap:", values)) && !values.empty() &&
         ParseNumber(values.front(), number);
}

// A failed call and an empty list both become an empty string, which callers read as "not mapped".
// The list is taken by reference, so a caller can pass the call that fills it as the first
// argument: both arguments are evaluated before the body looks at the list.
std::string FirstValue(HRESULT hr, const std::vector<std::string>& values) {
  return SUCCEEDED(hr) && !values.empty() ? values.front() : std::string();
}

// A narrow-text attribute answer.
bool TextAnswer(HRESULT hr, DWORD type, const BYTE* value, DWORD size, std::string& text) {
  // The length is bounded by size, so the text may come with or without its terminator: "Mono" in
  // 4 bytes and "Mono" with a zero in 5 bytes give the same string. On a refusal the output text
  // is unchanged.
  if (FAILED(hr) || type != kAttrText || !value || size == 0) return false;
  const auto* p = reinterpret_cast<const char*>(value);
  text.assign(p, strnlen(p, size));
  return true;
}

// The answer is copied into the string at once, so callers hold no pointer into the model's data.
bool ModelDefaultOption(CDeviceModel_PlugIn& model, const char* feature, std::string& option) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  const HRESULT hr = model.GetFeatureAttribute(feature, "DefaultOption", &type, &value, &size);
  return TextAnswer(hr, type, value, size, option);
}

bool ModelOptionAttribute(CDeviceModel_PlugIn& model, const char* feature, const char* option, const char* keyword,
                          std::string& text) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  const HRESULT hr = model.GetOptionAttribute(feature, option, keyword, &type, &value, &size);
  return TextAnswer(hr, type, value, size, text);
}

// The pair merely points at the caller's strings, which therefore have to live until SetOption
// returns. The result word is dropped; callers judge by the HRESULT.
HRESULT SetModelOption(CDeviceModel_PlugIn& model, const char* feature, const std::string& option) {
  const PRINT_FEATURE_OPTION pair{feature, option.c_str()};
  DWORD result = 0;
  return model.SetOption(pair, &result);
}

// A temporary plug-in model; none when it cannot be made.
std::unique_ptr<CDeviceModel_PlugIn> MakeModel(CDeviceDescription_PlugIn* description, void* record, HANDLE printer) {
  // Callers test for null instead of catching: a missing description and a standard exception from
  // the constructor look the same to them. The record may be null here and is passed on as it is.
  if (!description) return nullptr;
  try {
    return std::make_unique<CDeviceModel_PlugIn>(description, record, printer);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// ---- helpers ----

HRESULT CDevmodeSyncHandler::SetCoreOption(IPrintCoreHelper* helper, DEVMODEW* publicDevmode,
                                           const std::string& feature, const std::string& option) {
  // Without a helper or a public device mode this is an ordinary refusal, so SyncFeatureToCore can
  // still try the public field.
  if (!helper || !publicDevmode) return E_FAIL;
  const PRINT_FEATURE_OPTION pair{feature.c_str(), option.c_str()};
  DWORD written = 0, result = 0;
  // The size handed over covers the public part plus the driver's private part that follows it.
  // What QV_EXCEPT catches from the helper turns into E_FAIL, the same answer as a refused option.
  QV_TRY {
    return helper->SetOptions(publicDevmode, DWORD{publicDevmode->dmSize} + publicDevmode->dmDriverExtra, TRUE, &pair,
                              1, &written, &result);
  }
  QV_EXCEPT { return E_FAIL; }
}

std::string CDevmodeSyncHandler::CoreSpelling(IPrintCoreHelper* helper, const char* feature,
                                              const std::string& option) {
  PCSTR* options = nullptr;
  DWORD count = 0;
  HRESULT hr = E_FAIL;
  QV_TRY { hr = helper ? helper->EnumOptions(feature, &options, &count) : E_FAIL; }
  QV_EXCEPT { hr = E_FAIL; }
  // A core that cannot list its options gets the name as given, and SetOptions then decides
  // whether it is acceptable.
  if (FAILED(hr) || !options) return option;
  const std::string upper = ToUpperAscii(option);
  std::string found;
  for (DWORD i = 0; i < count; ++i) {
    if (!options[i]) continue;
    // An exact match ends the search even after a caseless one was noted. With "letter", "Letter"
    // listed and "Letter" wanted, the first entry is noted as found, but the second is the one
    // returned.
    if (option == options[i]) return option;
    if (found.empty() && ToUpperAscii(options[i]) == upper) found = options[i];
  }
  return found.empty() ? option : found;
}

bool CDevmodeSyncHandler::IsFeatureCustomized(CDMLiteAccess& lite, const std::string& feature, bool firstUse) {
  CDriverCustomizeInfo info(nullptr, &lite, printer_);
  return firstUse ? info.IsDefaultOptionCustomized(feature) : info.IsNotChange(feature);
}

// ---- after the merge ----

void CDevmodeSyncHandler::UpdatePublicDevmode(DEVMODEW* publicDevmode, void* record, IPrintCoreHelper* coreHelper) {
  QvpfDevmodeHeader* header = OurRecord(record);
  if (!publicDevmode || !header) return;
  GetDescription();
  CDMLiteAccess* lite = BindLiteAccess(publicDevmode, record, coreHelper);
  // Taken once for the whole run, because the flag in the record is cleared at the end.
  const bool firstUse = header->bFirstUse == 1;

  if (firstUse) {
    // These are the plug-in's spellings; CoreSpelling turns them into the core's before they are
    // sent.
    const std::string paper = header->bLetterLocale == 1 ? "Letter" : "A4";
    if (IsPostScript())
      SetCoreOption(coreHelper, publicDevmode, "PageSize", CoreSpelling(coreHelper, "PageSize", paper));
    else if (IsHostBased())
      SetCoreOption(coreHelper, publicDevmode, "PaperSize", CoreSpelling(coreHelper, "PaperSize", paper));
    ApplyPreconfiguredDuplex(publicDevmode, coreHelper);
    ApplyPreconfiguredCoreDefaults(*lite, publicDevmode, coreHelper);
    // The description's default goes first and the locale second, so for PCL the locale's pair
    // replaces it. For other languages the default stands.
    ApplyDefaultTTOption(publicDevmode, record);
    ApplyLocaleTrueType(publicDevmode, record);
    if (IsPostScript())
      SetCoreOption(coreHelper, publicDevmode, "%MetafileSpooling", "False");
    else if (publicDevmode->dmSize >= kThroughIcmIntent)
      publicDevmode->dmICMIntent = DMICM_SATURATE;
  }

  // Runs after the first-use defaults, so that a customised value replaces the locale's paper or
  // the site's duplex setting.
  if (lite->IsCustomized()) {
    // The customisation changes the core's options, not what the
    // application announced.
    const DWORD fields = publicDevmode->dmFields;
    // The result is not used: one refused feature must not keep the remaining rules from running.
    SyncCustomizedToCore(*lite, coreHelper, firstUse);
    if (IsHostBased()) ApplyApplicationTray(*lite, coreHelper, firstUse);
    publicDevmode->dmFields = fields;
  }

  CModifyDevmode modify(nullptr, lite);
  // The rules work on the same value access as the customisation, and so see the values it has
  // just set. A core of neither kind gets no rules.
  if (IsHostBased()) {
    SyncIcmMethod(modify);
    SyncZoom(modify);
  } else if (IsPostScript()) {
    SyncCollate(modify, coreHelper);
  }
  // Cleared last, since ApplyLocaleTrueType reads the flag from the record itself. Clearing it
  // earlier would make that step ask for a lock instead of a first-use default.
  header->bFirstUse = 0;
}

bool CDevmodeSyncHandler::SyncCustomizedSettings(DEVMODEW* publicDevmode, void* record,
                                                 IPrintCoreHelper* coreHelper) {
  bool known = false;
  CDriverCustomizeInfo driver(nullptr, nullptr, printer_);
  // A stored "not customised" state ends the call before the description is needed. When nothing
  // is stored, known stays false and the bound access answers the question further down.
  if (!driver.IsCustomizedDriver(&known) && known) return false;
  if (!publicDevmode || !OurRecord(record)) return false;
  GetDescription();
  CDMLiteAccess* lite = BindLiteAccess(publicDevmode, record, coreHelper);
  if (!lite->IsCustomized()) return false;
  bool result = SyncCustomizedToCore(*lite, coreHelper, false);
  if (IsHostBased()) result = ApplyApplicationTray(*lite, coreHelper, false);
  return result;
}

bool CDevmodeSyncHandler::SyncCustomizedToCore(CDMLiteAccess& lite, IPrintCoreHelper* helper, bool firstUse) {
  // The &= operator does not short-circuit, so a feature that fails lowers the result but the
  // following ones are still tried.
  bool ok = true;
  if (firstUse) {
    for (const char* f : kFirstUseFeatures) ok &= SyncFeatureToCore(lite, helper, f, true, true);
  } else {
    for (const char* f : kLockedFeatures) ok &= SyncFeatureToCore(lite, helper, f, false, true);
  }
  if (IsHostBased()) {
    ok &= SyncResolution(lite, firstUse);
    // TrueTypeFont does not go through the keyword maps on a host-based core; the rule that
    // derives TTOption from it is run instead.
    if (IsFeatureCustomized(lite, "TrueTypeFont", firstUse)) {
      CModifyDevmode modify(nullptr, &lite);
      ok &= SyncTrueTypeOption(modify, "TTOption");
    }
  } else if (IsPostScript()) {
    for (const char* f : kPostScriptFeatures) ok &= SyncFeatureToCore(lite, helper, f, firstUse, false);
    ok &= SyncResolution(lite, firstUse);
  }
  return ok;
}

// Translates one customised feature into the core's names, sends it, and on refusal may write the
// public field. For example ColorMode with the default Mono, mapped to ColorMode and MONO, reaches
// a host-based core as "ColorMode" = "MONO". The feature is passed by value because it can be
// renamed on the way.
bool CDevmodeSyncHandler::SyncFeatureToCore(CDMLiteAccess& lite, IPrintCoreHelper* helper, std::string feature,
                                            bool firstUse, bool publicFallback) {
  const bool ps = IsPostScript();
  // Done before the customisation is looked up, so outside PostScript the flags and the default
  // are those of DefaultSource. InputBin itself is dealt with by ApplyApplicationTray.
  if (!ps && feature == "InputBin") feature = "DefaultSource";
  if (!IsFeatureCustomized(lite, feature, firstUse)) return true;
  std::string value;
  if (!CDriverCustomizeInfo(nullptr, &lite, printer_).GetDefaultOption(feature, value)) return false;

  const char* map = ps ? "*PPDKeywordMap:" : "*GPDKeywordMap:";
  std::vector<std::string> values;
  std::string coreFeature = FirstValue(lite.GetFeatureAttribute(feature, map, values), values);
  values.clear();
  std::string coreOption = FirstValue(lite.GetOptionAttribute(feature, value, map, values), values);
  // This feature takes a page count, not a mapped name: Up4 with "*DdmMap: 4" is sent as "4".
  // Without a usable number the mapped option stays.
  if (ps && feature == "MultipleUp") {
    coreFeature = "%PagePerSheet";
    LONG pages = 0;
    if (DdmMapNumber(lite, feature, value, pages)) coreOption = IntToString(pages);
  } else if (ps && feature == "InputBin") {
    coreFeature = "InputSlot";
  }
  // A PostScript core is offered the plug-in's own option name when the description has no map for
  // it.
  const std::string sent = ps && coreOption.empty() ? value : coreOption;

  if (SUCCEEDED(SetCoreOption(helper, lite.GetPublicDevmode(), coreFeature, sent))) return true;
  if (coreFeature == "InputBin") {
    // The tray goes into the public field by its number.
    LONG number = 0;
    // Without a number the option name is kept and tried as it is.
    if (DdmMapNumber(lite, feature, value, number)) value = IntToString(number);
  }
  // Paper type and the PostScript input slot have no fallback, whatever the caller asked for.
  if (feature == "PaperType" || coreFeature == "InputSlot" || !publicFallback) return false;
  return SUCCEEDED(lite.SetValue(feature, value));
}

// Writes the public fields directly instead of going through the core. Unlike SyncFeatureToCore it
// takes the feature's current value, not the customisation's default option.
bool CDevmodeSyncHandler::SyncResolution(CDMLiteAccess& lite, bool firstUse) {
  const bool ps = IsPostScript();
  const std::string feature = ps ? "Resolution" : "DriverResolution";
  if (!IsFeatureCustomized(lite, feature, firstUse)) return true;
  std::string text;
  if (FAILED(lite.GetValue(feature, text))) return true;
  // "Auto" names no number, so both public resolutions keep what they hold.
  if (!ps && text == "Auto") return true;
  LONG dpi = 0;
  if (ps) {
    for (const Resolution& r : kPostScriptResolutions)
      if (text == r.text) dpi = r.dpi;
  } else {
    for (const Resolution& r : kHostResolutions)
      if (text == r.text) dpi = r.dpi;
  }
  // Reached before any write, so an unknown text changes neither field. "DPI600" ends here on a
  // host-based core, whose table has "dpi600".
  if (dpi == 0) return false;
  // Two separate statements, so that YResolution is still set when PrintQuality is refused.
  const bool quality = SUCCEEDED(lite.SetIntValue("PrintQuality", dpi));
  const bool y = SUCCEEDED(lite.SetIntValue("YResolution", dpi));
  return quality && y;
}

bool CDevmodeSyncHandler::ApplyApplicationTray(CDMLiteAccess& lite, IPrintCoreHelper* helper, bool firstUse) {
  if (!IsHostBased()) return true;
  std::string method;
  // Any other method, or one that cannot be read, leaves the tray alone and counts as success.
  if (FAILED(lite.GetValue("PaperTraySelectionMethod", method)) || method != "Application") return true;
  CDriverCustomizeInfo info(nullptr, &lite, printer_);
  CCustomizeState state;
  if (!info.GetCustomizeState("InputBin", state)) return true;
  const WORD flags = state.GetFlags();
  // NotChange applies on each merge, DefaultOption on first use alone.
  const bool applies =
      (firstUse && (flags & CCustomizeState::kDefaultOption)) || (flags & CCustomizeState::kNotChange);
  std::string value;
  if (!applies || !info.GetDefaultOption("InputBin", value)) return true;
  // The tray's option name is sent without a keyword map. If the core refuses it, the "*DdmMap:"
  // number goes into the InputBin value: Tray1 with number 7 gives 7.
  if (SUCCEEDED(SetCoreOption(helper, lite.GetPublicDevmode(), "InputBin", value))) return true;
  LONG number = 0;
  if (!DdmMapNumber(lite, "InputBin", value, number)) return false;
  return SUCCEEDED(lite.SetIntValue("InputBin", number));
}

// ---- first use ----

HRESULT CDevmodeSyncHandler::ApplyPreconfiguredDuplex(DEVMODEW* publicDevmode, IPrintCoreHelper* helper) {
  CPreConfigInfo preConfig(printer_);
  std::string duplex;
  // Having no site default and having "None" are both success without a call, so the core keeps
  // its own duplex setting.
  if (!preConfig.GetDefaultOption("Duplex", duplex) || duplex == "None") return S_OK;
  const bool ps = IsPostScript();
  if (!ps && !IsHostBased()) return E_FAIL;
  // The long edge is "DuplexNoTumble" for PostScript and "VERTICAL" for a host-based core; the
  // short edge is "DuplexTumble" and "HORIZONTAL". Any other name is an error and sends nothing.
  std::string core;
  if (duplex == "DuplexLongEdge")
    core = ps ? "DuplexNoTumble" : "VERTICAL";
  else if (duplex == "DuplexShortEdge")
    core = ps ? "DuplexTumble" : "HORIZONTAL";
  else
    return E_FAIL;
  return SetCoreOption(helper, publicDevmode, "Duplex", core);
}

// A feature mapped onto a core option has its value in the core, which
// knows nothing of the site's default in the description: it is handed over
// here, once, as Duplex is above.
HRESULT CDevmodeSyncHandler::ApplyPreconfiguredCoreDefaults(CDMLiteAccess& lite, DEVMODEW* publicDevmode,
                                                            IPrintCoreHelper* helper) {
  const bool ps = IsPostScript();
  if (!ps && !IsHostBased()) return S_OK;
  const char* map = ps ? "*PPDKeywordMap:" : "*GPDKeywordMap:";
  CPreConfigInfo preConfig(printer_);
  HRESULT result = S_OK;
  for (const auto& [feature, option] : preConfig.GetDefaultOptions()) {
    // Already sent by ApplyPreconfiguredDuplex, with names that are fixed there and not taken from
    // the maps.
    if (feature == "Duplex") continue;
    std::vector<std::string> values;
    const std::string coreFeature = FirstValue(lite.GetFeatureAttribute(feature, map, values), values);
    values.clear();
    const std::string coreOption = FirstValue(lite.GetOptionAttribute(feature, option, map, values), values);
    // Both names are needed. A feature without a map keeps its value in the record, so it is
    // passed over without counting as a failure.
    if (coreFeature.empty() || coreOption.empty()) continue;
    if (FAILED(SetCoreOption(helper, publicDevmode, coreFeature, coreOption))) result = E_FAIL;
  }
  return result;
}

// The comparison is with S_OK and not with SUCCEEDED, so another success code also leaves
// TrueTypeFont unchanged.
void CDevmodeSyncHandler::SetTrueTypePair(DEVMODEW* publicDevmode, void* record, CDeviceModel_PlugIn& model,
                                          const std::string& ttOption, const std::string& trueType) {
  CDMLiteAccess access(printer_, GetDescription(), publicDevmode, record, nullptr);
  // Only when the public field took it, so the two keep agreeing.
  if (access.SetValue("TTOption", ttOption) == S_OK) SetModelOption(model, "TrueTypeFont", trueType);
}

void CDevmodeSyncHandler::ApplyDefaultTTOption(DEVMODEW* publicDevmode, void* record) {
  auto model = MakeModel(GetDescription(), record, printer_);
  if (!model) return;
  std::string option;
  if (!ModelDefaultOption(*model, "TTOption", option)) return;
  SetTrueTypePair(publicDevmode, record, *model, option, "UseTrueTypeFontReplacePrinterFont");
}

void CDevmodeSyncHandler::ApplyLocaleTrueType(DEVMODEW* publicDevmode, void* record) {
  auto model = MakeModel(GetDescription(), record, printer_);
  if (!model) return;
  std::string pdl;
  // The locale rule is for PCL alone; with another language or no default PDLKind both values stay
  // as the earlier steps left them.
  if (!ModelDefaultOption(*model, "PDLKind", pdl) || pdl != "PCL") return;
  const QvpfDevmodeHeader* header = OurRecord(record);
  const bool firstUse = header && header->bFirstUse == 1;
  // A customised TrueTypeFont outranks the locale. The access is the one bound by
  // UpdatePublicDevmode, and without it this check is passed over.
  if (lite_ && lite_->IsCustomized() && IsFeatureCustomized(*lite_, "TrueTypeFont", firstUse)) return;
  CPreConfigInfo preConfig(printer_);
  std::string preset;
  // A site default and an enforced site value both outrank the locale; the text itself is not
  // needed.
  if (preConfig.GetDefaultOption("TrueTypeFont", preset) || preConfig.GetEnforcedOption("TrueTypeFont", preset))
    return;
  WCHAR text[16] = {};
  LONG country = 0;
  const int got = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16);
  // When the locale gives nothing readable the country stays 0 and falls into the general case
  // below.
  if (got > 0) ParseNumber(WideToUtf8(text), country);
  if (country == 7 || country == 30 || country == 359)
    SetTrueTypePair(publicDevmode, record, *model, "Bitmap", "UseTrueTypeFont");
  else
    SetTrueTypePair(publicDevmode, record, *model, "SubDev", "UseTrueTypeFontReplacePrinterFont");
}

// ---- emulation ----

bool CDevmodeSyncHandler::IsDevmodeEmulationOn(CDeviceModel_PlugIn* model) {
  std::u16string stored;
  // A stored value decides alone: any text other than "On" switches the emulation off, even if the
  // description's default is "On". The description is asked just when nothing is stored.
  if (printer_ && GetPrinterDataString(printer_, u"DriverSettings", u"DevmodeEmulation", stored))
    return stored == u"On";
  std::string option;
  return model && ModelDefaultOption(*model, "DevmodeEmulation", option) && option == "On";
}

HRESULT CDevmodeSyncHandler::ApplyDevmodeEmulation(OEMDMPARAM* params) {
  if (!params) return E_FAIL;
  DmeHandle* handle = GetEmulation();
  // A configuration without a matching section is the normal case and changes nothing.
  if (!handle || handle->sectionFound != 1) return S_OK;
  auto model = MakeModel(GetDescription(), OurRecord(params->pOEMDMOut), printer_);
  if (!IsDevmodeEmulationOn(model.get())) return S_OK;

  DEVMODEW* out = params->pPublicDMOut;
  // The mapped fields end with dmMediaType.
  if (!out || out->dmSize < kThroughMediaType) return E_FAIL;
  // Mapping comes before the field bits and before the model options, because ApplyBypassPaperType
  // looks up the mapped media type.
  if (DmeMapDevmode(&handle, out) != DME_OK) return E_FAIL;
  // Collected in a local, so a failure leaves dmFields as it was.
  DWORD fields = 0;
  if (DmeAdjustFields(&handle, out->dmFields, out->dmCollate, &fields) != DME_OK) return E_FAIL;
  out->dmFields = fields;

  if (ApplyEmulatedResolution(params) == E_FAIL) return E_FAIL;
  if (ApplyEmulatedColor(params, model.get()) == E_FAIL) return E_FAIL;
  // Tests the bits as DmeAdjustFields has just set them, not those the application sent.
  if (out->dmFields & DM_MEDIATYPE) return ApplyBypassPaperType(params, model.get());
  return S_OK;
}

HRESULT CDevmodeSyncHandler::ApplyEmulatedResolution(OEMDMPARAM* params) {
  SHORT merge = 0;
  if (DmeGetMerge(GetEmulation(), DME_RESOLUTION, &merge) != DME_OK) return E_FAIL;
  // A nonzero merge keeps the resolution already in the output; 0 replaces it with the per-user
  // default.
  if (merge != 0) return S_OK;
  DEVMODEW* out = params ? params->pPublicDMOut : nullptr;
  if (!out || out->dmSize < kThroughYResolution || !printer_) return E_FAIL;
  DWORD needed = 0;
  // The first call passes no buffer and serves to learn the size, so its own result is ignored.
  GetPrinterW(printer_, 9, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_9W)) return E_FAIL;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer_, 9, info.data(), needed, &needed)) return E_FAIL;
  // pDevMode points into the info buffer, which must stay alive until both values have been
  // copied.
  const DEVMODEW* user = reinterpret_cast<const PRINTER_INFO_9W*>(info.data())->pDevMode;
  // No per-user default, or one too short for dmYResolution, is not an error: the output keeps its
  // values.
  if (!user || user->dmSize < kThroughYResolution) return S_OK;
  out->dmPrintQuality = user->dmPrintQuality;
  out->dmYResolution = user->dmYResolution;
  return S_OK;
}

HRESULT CDevmodeSyncHandler::ApplyEmulatedColor(OEMDMPARAM* params, CDeviceModel_PlugIn* model) {
  DmeHandle* handle = GetEmulation();
  if (!handle) return E_FAIL;
  // Mode 0 leaves OutputColor as recorded. Otherwise a colour job becomes "Auto" for mode 2 and
  // "Color" for other modes, and a job that is not colour becomes "Gray".
  const SHORT mode = handle->fields[DME_COLOR].mode;
  if (mode == 0) return S_OK;
  // The colour is taken from the input device mode, because the output has already been through
  // the mapping.
  const DEVMODEW* in = params ? params->pPublicDMIn : nullptr;
  if (!model || !in || in->dmSize < offsetof(DEVMODEW, dmColor) + sizeof(SHORT)) return E_FAIL;
  const char* color = in->dmColor == DMCOLOR_COLOR ? (mode == 2 ? "Auto" : "Color") : "Gray";
  return FAILED(SetModelOption(*model, "OutputColor", color)) ? E_FAIL : S_OK;
}

HRESULT CDevmodeSyncHandler::ApplyBypassPaperType(OEMDMPARAM* params, CDeviceModel_PlugIn* model) {
  SHORT merge = 0;
  if (DmeGetMerge(GetEmulation(), DME_MEDIA, &merge) != DME_OK) return E_FAIL;
  // Zero means nothing to do here, whereas in ApplyEmulatedResolution zero is the case that acts.
  if (merge == 0) return S_OK;
  const DEVMODEW* out = params ? params->pPublicDMOut : nullptr;
  if (!model || !out || out->dmSize < kThroughMediaType) return E_FAIL;
  PCSTR* options = nullptr;
  DWORD count = 0;
  if (FAILED(model->EnumOptions("BypassPaperType", &options, &count)) || (count && !options)) return E_FAIL;
  for (DWORD i = 0; i < count; ++i) {
    std::string map;
    LONG number = 0;
    // Options without a readable number cannot match and are passed over.
    if (!options[i] || !ModelOptionAttribute(*model, "BypassPaperType", options[i], "*DdmMap:", map) ||
        !ParseNumber(map, number))
      continue;
    // An option numbered 2 matches media type 515, since 2 + 513 = 515. The sum is made in 64 bits
    // so that a large number cannot overflow. The first match ends the search; without one the
    // recorded paper type stays and the result is success.
    if (int64_t{number} + 513 == int64_t{out->dmMediaType})
      return FAILED(SetModelOption(*model, "BypassPaperType", options[i])) ? E_FAIL : S_OK;
  }
  return S_OK;
}

// ---- printer initialisation ----

bool CDevmodeSyncHandler::ApplyCustomizedDeviceSettings(IDeviceModelMgr* manager) {
  CDriverCustomizeInfo info(manager, nullptr, printer_);
  // Checked before the manager, so a null manager is an error just for a customised PostScript
  // driver.
  if (!IsPostScript() || !info.IsCustomizedDriver(nullptr)) return true;
  if (!manager) return false;
  bool result = true;
  for (const char* feature : kPostScriptDeviceSettings) {
    CCustomizeState state;
    std::string value;
    // Either flag is enough, as initialisation has no first use to tell apart.
    if (!info.GetCustomizeState(feature, state) ||
        !(state.GetFlags() & (CCustomizeState::kDefaultOption | CCustomizeState::kNotChange)) ||
        !info.GetDefaultOption(feature, value))
      continue;
    result = SUCCEEDED(manager->SetValue(std::string(feature), value));
  }
  return result;
}

}  // namespace Qvpf
