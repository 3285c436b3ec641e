/*
 * Translates item numbers and values into options of the described features and back, for output
 * paper, page composition, mixed orientation and the envelope guide. Reads fetch the option text
 * from the device mode through `ReadOption` and turn it into a number; writes find the option for
 * a number and store it with `SetValueInDevmode`. The two forms adapters work differently: they
 * look up a position in the list from `ListForms` and ignore writes. The adapters add no state of
 * their own, so each call asks the manager again.
 */
#include "devdata/DdmAdpt_OutputPaper.h"

#include "devdata/DdmPaperSupport.h"
#include "model/IDeviceModelMgr.h"
#include "model/SettingTests.h"

namespace Qvpf {

namespace {

using namespace DdmPaper;

// The three blocks of twenty follow each other without a gap: 5889 + 20 = 5909 and 5909 + 20 =
// 5929. `CDdmAdpt_CustomPaperSize::GetIDs` relies on this, so a change to one number affects the
// others.
constexpr WORD kFirstWidth = 5889, kFirstLength = 5909, kFirstName = 5929;
constexpr LONG kFormPositions = 20;

// On failure `option` keeps its old content. A successful read without text gives an empty option,
// which callers treat as a readable value.
HRESULT ReadOption(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                   std::string& option) {
  PCSTR text = nullptr;
  HRESULT hr = manager.GetValueFromDevmode(devmode, size, feature, &text);
  if (SUCCEEDED(hr)) option = text ? text : "";
  return hr;
}

// "PDLKind" as the model holds it now, not as a device mode does.
bool CurrentPdl(IDeviceModelMgr& manager, std::string& pdl) {
  PCSTR text = nullptr;
  // Unlike in `ReadOption`, a missing text counts as failure here, so callers treat the language
  // as unknown.
  if (FAILED(manager.GetValue("PDLKind", &text)) || !text) return false;
  pdl = text;
  return true;
}

// The numbers under "PaperSize" of the feature's options, "SameAsPaperSize"
// left out.
void AppendPaperNumbers(IDeviceModelMgr& manager, const char* feature, std::vector<LONG>& values) {
  std::vector<std::string> options;
  if (!OptionNames(manager, feature, options)) return;
  for (const std::string& option : options) {
    LONG number = 0;
    // The options are the feature's but the numbers come from "PaperSize"; an option without a
    // number there is skipped. Numbers are appended in option order without a check for repeats.
    if (option != "SameAsPaperSize" && OptionNumber(manager, "PaperSize", option, number)) values.push_back(number);
  }
}

}  // namespace

// ---- output paper on the PostScript core ----

CDdmAdpt_OutputPaperSize_PS::CDdmAdpt_OutputPaperSize_PS(IDeviceModelMgr& manager)
    : CDdmAdapter(manager, kMappedInteger) {}

void CDdmAdpt_OutputPaperSize_PS::GetIDs(std::vector<WORD>& ids) { ids.push_back(262); }

// The answer starts as 267 and is replaced in order of precedence: the booklet paper if its switch
// is on and its option has a number, then the fitted paper. A booklet option without a number
// falls through to the second step. There, a readable option unknown to "PaperSize" gives 256,
// while an unreadable one leaves 267.
HRESULT CDdmAdpt_OutputPaperSize_PS::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_INVALIDARG;
  *value = kDdmSameAsPaperSize;
  std::string option;
  if (DevmodeOptionIs(Manager(), devmode, size, "BookletFitToNewPage", "On") &&
      SUCCEEDED(ReadOption(Manager(), devmode, size, "BookletOutputPaperSize", option)) &&
      OptionNumber(Manager(), "BookletOutputPaperSize", option, *value))
    return S_OK;
  if (DevmodeOptionIs(Manager(), devmode, size, "FitToNewPage", "On") &&
      SUCCEEDED(ReadOption(Manager(), devmode, size, "OutputPaperSize", option)) &&
      !OptionNumber(Manager(), "PaperSize", option, *value))
    *value = kDdmCustomPaper;
  return S_OK;
}

// The booklet switch decides which pair of features is written, so it is read first and a failure
// ends the call before anything changes.
HRESULT CDdmAdpt_OutputPaperSize_PS::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  std::string booklet;
  HRESULT hr = ReadOption(Manager(), devmode, size, "BookletFitToNewPage", booklet);
  if (FAILED(hr)) return hr;
  // Any text other than "Off", an empty one included, selects the booklet pair.
  const bool bookletOn = booklet != "Off";
  // Following the paper size is stored by switching the fitting off; the chosen output paper stays
  // as it was.
  if (value == kDdmSameAsPaperSize)
    return Manager().SetValueInDevmode(devmode, size, bookletOn ? "BookletFitToNewPage" : "FitToNewPage", "Off");

  const char* feature = bookletOn ? "BookletOutputPaperSize" : "OutputPaperSize";
  std::vector<std::string> options;
  hr = Manager().GetOptionList(feature, options, 0);
  if (FAILED(hr)) return hr;
  // From here `hr` carries the result of the number lookups. With no options to look at, the call
  // ends with S_OK.
  hr = S_OK;
  for (const std::string& option : options) {
    LONG number = 0;
    if (!OptionNumber(Manager(), feature, option, number, &hr) || number != value) continue;
    // The booklet switch is already on in the other case, so only its paper is written. Here the
    // switch goes first and the result of the paper write is the one returned.
    if (!bookletOn) Manager().SetValueInDevmode(devmode, size, "FitToNewPage", "On");
    return Manager().SetValueInDevmode(devmode, size, feature, option.c_str());
  }
  // Nothing carries the number: the last lookup answers.
  return hr;
}

bool CDdmAdpt_OutputPaperSize_PS::GetValueList(WORD, std::vector<LONG>& values) {
  AppendPaperNumbers(Manager(), "OutputPaperSize", values);
  return true;
}

// ---- page composition ----

CDdmAdpt_PageComposeType::CDdmAdpt_PageComposeType(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}

void CDdmAdpt_PageComposeType::GetIDs(std::vector<WORD>& ids) { ids.push_back(321); }

HRESULT CDdmAdpt_PageComposeType::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_INVALIDARG;
  std::string layout;
  // On failure `*value` is not touched. Any layout other than the two named below, an empty one
  // included, reads as 0.
  if (FAILED(ReadOption(Manager(), devmode, size, "PageLayout", layout))) return E_FAIL;
  *value = layout == "Booklet" ? 2 : layout == "Poster" ? 1 : 0;
  return S_OK;
}

// Values other than 1 and 2 keep the defaults and so select the normal layout: 7 stores "Off" and
// "None", just as 0 does.
HRESULT CDdmAdpt_PageComposeType::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  const char* booklet = "Off";
  const char* layout = "None";
  if (value == 1) {
    // The PostScript core prints no posters.
    std::string pdl;
    // Checked before the first write, so a refused poster leaves both features alone. An unknown
    // language is refused too.
    if (!CurrentPdl(Manager(), pdl) || pdl == "PS") return E_FAIL;
    layout = "Poster";
  } else if (value == 2) {
    booklet = "On";
    layout = "Booklet";
  }
  // Both features are written on each accepted call, so leaving the booklet layout also turns
  // "BookletLayout" off. The result of the second write is the answer.
  Manager().SetValueInDevmode(devmode, size, "BookletLayout", booklet);
  return Manager().SetValueInDevmode(devmode, size, "PageLayout", layout);
}

bool CDdmAdpt_PageComposeType::GetValueList(WORD, std::vector<LONG>& values) {
  values.push_back(0);
  values.push_back(2);
  std::string pdl;
  // The poster is listed for this language alone and comes last, giving 0, 2, 1.
  if (CurrentPdl(Manager(), pdl) && pdl == "KTW") values.push_back(1);
  return true;
}

// ---- orientation of mixed documents ----

CDdmAdpt_MixPageOrientation::CDdmAdpt_MixPageOrientation(IDeviceModelMgr& manager)
    : CDdmAdapter(manager, kMappedInteger) {}

void CDdmAdpt_MixPageOrientation::GetIDs(std::vector<WORD>& ids) { ids.push_back(328); }

// The same "Landscape" option reads 0 or 2 depending on the model, so the model has to be known
// before the text can be turned into a number.
HRESULT CDdmAdpt_MixPageOrientation::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_INVALIDARG;
  const bool listed = IsModelInSupportList(WORD(ItemModel(Manager(), devmode, size)));
  std::string orientation;
  if (FAILED(ReadOption(Manager(), devmode, size, "MixPageOrientation", orientation))) return E_FAIL;
  *value = orientation != "Landscape" ? 1 : listed ? 0 : 2;
  return S_OK;
}

// Only the landscape number of the current model selects "Landscape"; everything else becomes
// "Portrait". On a listed model that includes 2, the landscape number of the others.
HRESULT CDdmAdpt_MixPageOrientation::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  const LONG landscape = IsModelInSupportList(WORD(ItemModel(Manager(), devmode, size))) ? 0 : 2;
  return Manager().SetValueInDevmode(devmode, size, "MixPageOrientation",
                                     value == landscape ? "Landscape" : "Portrait");
}

bool CDdmAdpt_MixPageOrientation::GetValueList(WORD, std::vector<LONG>& values) {
  std::string text;
  // The text itself is not used, only whether the attribute exists. Without it the list stays
  // empty, yet the answer is still true.
  if (FAILED(Manager().GetGlobalAttribute("*ModelID:", text))) return true;
  values.push_back(IsModelInSupportList(WORD(DescriptionModel(Manager()))) ? 0 : 2);
  values.push_back(1);
  return true;
}

// ---- envelope and postcard guide ----

CDdmAdpt_SlotguidePaperSize::CDdmAdpt_SlotguidePaperSize(IDeviceModelMgr& manager)
    : CDdmAdapter(manager, kMappedInteger) {}

void CDdmAdpt_SlotguidePaperSize::GetIDs(std::vector<WORD>& ids) { ids.push_back(1883); }

HRESULT CDdmAdpt_SlotguidePaperSize::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_INVALIDARG;
  std::string paper;
  if (FAILED(ReadOption(Manager(), devmode, size, "SlotguidePaperSize", paper))) return E_FAIL;
  *value = PaperNumber(Manager(), paper);
  return S_OK;
}

// The search runs over the options of "PaperSize", and the first paper with the wanted number is
// stored by name.
HRESULT CDdmAdpt_SlotguidePaperSize::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  if (value == kDdmSameAsPaperSize) return E_FAIL;
  std::vector<std::string> papers;
  HRESULT hr = Manager().GetOptionList("PaperSize", papers, 0);
  if (FAILED(hr)) return hr;
  for (const std::string& paper : papers)
    if (PaperNumber(Manager(), paper) == value)
      return Manager().SetValueInDevmode(devmode, size, "SlotguidePaperSize", paper.c_str());
  // A number that no paper carries is accepted without a write.
  return S_OK;
}

bool CDdmAdpt_SlotguidePaperSize::GetValueList(WORD, std::vector<LONG>& values) {
  AppendPaperNumbers(Manager(), "SlotguidePaperSize", values);
  return true;
}

// ---- the forms by position ----

CDdmAdpt_CustomPaperSize::CDdmAdpt_CustomPaperSize(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}

// One loop covers widths and lengths, ending with 5928.
void CDdmAdpt_CustomPaperSize::GetIDs(std::vector<WORD>& ids) {
  for (WORD id = kFirstWidth; id < kFirstLength + kFormPositions; ++id) ids.push_back(id);
}

// Width and length of one form are twenty ids apart: 5890 and 5910 both lead to position 1. The
// stored size is divided by 100 and the remainder dropped, so 150099 reads as 1500.
HRESULT CDdmAdpt_CustomPaperSize::GetInt(const DEVMODEW*, DWORD, WORD id, LONG* value) {
  if (!value) return E_INVALIDARG;
  const bool width = id >= kFirstWidth && id < kFirstWidth + kFormPositions;
  const bool length = id >= kFirstLength && id < kFirstLength + kFormPositions;
  if (!width && !length) return E_FAIL;
  const size_t position = size_t(id - (width ? kFirstWidth : kFirstLength));
  std::vector<PaperFormInfo> forms;
  // A list that cannot be fetched and a position past its end look the same to the caller: 0 with
  // success.
  if (!ListForms(Manager(), forms) || position >= forms.size()) {
    *value = 0;
    return S_OK;
  }
  *value = (width ? forms[position].Width : forms[position].Length) / 100;
  return S_OK;
}

// Answers success without storing anything, so a caller that writes the items back gets no error.
HRESULT CDdmAdpt_CustomPaperSize::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }

CDdmAdpt_CustomPaperName::CDdmAdpt_CustomPaperName(IDeviceModelMgr& manager) : CDdmAdapter(manager, kText, 64) {}

void CDdmAdpt_CustomPaperName::GetIDs(std::vector<WORD>& ids) {
  for (WORD id = kFirstName; id < kFirstName + kFormPositions; ++id) ids.push_back(id);
}

HRESULT CDdmAdpt_CustomPaperName::GetWString(const DEVMODEW*, DWORD, WORD id, std::u16string& text) {
  if (id < kFirstName || id >= kFirstName + kFormPositions) return E_FAIL;
  const size_t position = size_t(id - kFirstName);
  std::vector<PaperFormInfo> forms;
  // Without a form the text is cleared, so the caller does not keep a name from an earlier call.
  if (ListForms(Manager(), forms) && position < forms.size()) text = forms[position].Name;
  else text.clear();
  return S_OK;
}

HRESULT CDdmAdpt_CustomPaperName::SetWString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return S_OK; }

}  // namespace Qvpf
