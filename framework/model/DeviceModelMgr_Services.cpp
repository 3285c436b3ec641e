// Lists, attributes, display names, snapshots, settings, fonts, the print
// start and the defaults that follow a load.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "constraints/CstHandler.h"
#include "constraints/CstHandler_OutputBin.h"
#include "constraints/CstResults.h"
#include "constraints/CstTarget.h"
#include "description/DescriptionMemo.h"
#include "description/DxdLoader.h"
#include "devmode/Customize.h"
#include "model/DeviceModelMgr.h"
#include "stand/machine.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Holds the replaceable makers of the two constraint handlers. A default-constructed one leaves
// both empty, and an empty slot makes the Make functions below build the ordinary handler.
struct Factories {
  CstHandlerFactory handler;
  OutputBinHandlerFactory outputBin;
};

// The reset callback is registered once, on the first call, and puts empty factories back. The
// callback calls this function itself, so it has to run after that first call has finished:
// entering a local static again while it is being initialised is undefined.
Factories& Scripted() {
  static Factories factories;
  static const bool registered = [] {
    Stand::RegisterReset("qvfw manager constraint factories", [] { Scripted() = Factories{}; });
    return true;
  }();
  (void)registered;
  return factories;
}

// A scripted factory has the last word, even when it answers null. Otherwise the handler is built
// over the description of the manager's printer, and null means there is no description to check
// against. The caller owns the result; EnsureCstHandler puts it in cstHandler_.
ICstHandler* MakeCstHandler(IDeviceModelMgr& manager) {
  if (Scripted().handler) return Scripted().handler(manager);
  CDeviceDescription_PlugIn* description = nullptr;
  try {
    description = CDXDSingleton::GetInstance()->GetDescription(manager.GetPrinter());
  } catch (...) {
    // A description that cannot be loaded is no description.
    description = nullptr;
  }
  return description ? CCstHandler::Create(description, &manager) : nullptr;
}

// The result wraps inner, which stays owned by the manager's cstHandler_, and is itself owned by
// the caller, who holds it for one evaluation.
ICstHandler* MakeOutputBinHandler(ICstHandler* inner, IDeviceModelMgr& manager) {
  if (Scripted().outputBin) return Scripted().outputBin(inner, manager);
  return new CCstHandler_OutputBin(inner, &manager);
}


// These keywords are read from inside a feature's or option's "*CodeRange:" block rather than as
// attributes of their own. The comparison takes in the star and the colon.
bool IsCodeRangeKeyword(const std::string& keyword) {
  for (const char* k : {"*MinMaxSb:", "*MinMaxDb:", "*InhibitCharsSb:", "*InhibitCharsDb:", "*ErrMsgID:"})
    if (keyword == k) return true;
  return false;
}

// Actions of these two names carry a block with a target, so the attribute readers answer them
// with more than the action's text.
bool IsDialogAction(const std::string& action) { return action == "OpenMenu" || action == "OpenDialog"; }

}  // namespace

// Takes effect where a handler is still to be made: a manager that already holds one in
// cstHandler_ keeps it. The output bin handler is made anew for each print start, so its factory
// counts from the next one.
void SetCstHandlerFactory(CstHandlerFactory factory) { Scripted().handler = std::move(factory); }
void SetOutputBinHandlerFactory(OutputBinHandlerFactory factory) { Scripted().outputBin = std::move(factory); }

// ---- lists ----

HRESULT CDeviceModelMgr::GetFeatureList(PCSTR** names, DWORD* count) {
  // The caller receives a pointer into featureNames_ itself, not a copy, so it holds until that
  // vector is changed.
  if (!names || !count) return E_INVALIDARG;
  *names = featureNames_.data();
  *count = static_cast<DWORD>(featureNames_.size());
  return S_OK;
}

// Names are appended to what the caller's vector already holds; it is not cleared first.
HRESULT CDeviceModelMgr::GetFeatureList(std::vector<std::string>& names) {
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (GetFeatureList(&list, &count) != S_OK) return E_FAIL;
  for (DWORD i = 0; i < count; ++i) names.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetFeatureList(std::list<std::string>& names) {
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (GetFeatureList(&list, &count) != S_OK) return E_FAIL;
  for (DWORD i = 0; i < count; ++i) names.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionList(PCSTR feature, PCSTR** options, DWORD* count, DWORD flags) {
  if (!feature || !options || !count) return E_INVALIDARG;
  CFeature* f = FindFeature(feature);
  return f ? f->GetOptionList(options, count, flags) : E_FAIL;
}

HRESULT CDeviceModelMgr::GetOptionList(const std::string& feature, std::vector<std::string>& options, DWORD flags) {
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (GetOptionList(feature.c_str(), &list, &count, flags) != S_OK) return E_FAIL;
  // Grown once: the sheets list every feature's options several times.
  if (list) options.reserve(options.size() + count);
  // A null option becomes an empty string instead of being dropped, so positions in the copy match
  // those in the feature's own list.
  for (DWORD i = 0; i < count && list; ++i) options.emplace_back(list[i] ? list[i] : "");
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionList(const std::string& feature, std::list<std::string>& options, DWORD flags) {
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (GetOptionList(feature.c_str(), &list, &count, flags) != S_OK) return E_FAIL;
  for (DWORD i = 0; i < count && list; ++i) options.emplace_back(list[i] ? list[i] : "");
  return S_OK;
}

// Returns the position of the option, or the option count when the feature does not list it: with
// three options an unknown one gives 3. An unknown feature, a null option or a failed list gives
// 0, which is also the index of the first option.
LONG CDeviceModelMgr::GetOptionIndex(PCSTR feature, PCSTR option) {
  CFeature* f = FindFeature(feature);
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (!f || !option || f->GetOptionList(&list, &count, 0) != S_OK || !list) return 0;
  for (DWORD i = 0; i < count; ++i)
    if (list[i] && std::strcmp(list[i], option) == 0) return static_cast<LONG>(i);
  return static_cast<LONG>(count);
}

// ---- attributes ----

HRESULT CDeviceModelMgr::GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  // The models are asked in the order plug-in, core, public and the first S_OK wins, so a plug-in
  // value hides a core one. When none answers, the code of the last model asked is returned, or
  // E_FAIL when there is no model.
  HRESULT hr = E_FAIL;
  for (LONG index : {kModelPlugIn, kModelCore, kModelPublic}) {
    CDeviceModel* model = container_.GetModel(index);
    if (!model) continue;
    hr = model->GetGlobalAttribute(keyword, type, value, size);
    if (hr == S_OK) break;
  }
  return hr;
}

HRESULT CDeviceModelMgr::GetGlobalAttribute(const std::string& keyword, std::string& value) {
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  const HRESULT hr = GetGlobalAttribute(keyword.c_str(), &type, &data, &size);
  if (hr != S_OK) return hr;
  if (type != kAttrText) return E_INVALIDARG;
  value = AttributeText(type, data, size);
  // The result is ignored on purpose of the return value: a macro that cannot be evaluated leaves
  // its own text in value, and the call still succeeds.
  ResolveMacroText(value);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetGlobalAttributeObject(PCSTR keyword, CDDAttribute& attribute) {
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  return plugIn ? plugIn->GetGlobalAttributeObject(keyword, attribute) : E_FAIL;
}

HRESULT CDeviceModelMgr::GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value,
                                             DWORD* size) {
  // Once a feature object exists its answer is final, even a failure. The core model is asked just
  // for names the manager has no feature for.
  if (CFeature* f = FindFeature(feature)) return f->GetFeatureAttribute(keyword, type, value, size);
  CDeviceModel* core = CoreModel();
  return core && feature ? core->GetFeatureAttribute(feature, keyword, type, value, size) : E_FAIL;
}

// Appends the attribute as texts, and the number of them depends on the keyword: an action gives
// one to three, a bitmap two, a code range whatever its block lists, and the rest one. A feature
// unknown to the manager is read from the core model, without macro resolution or these special
// forms.
HRESULT CDeviceModelMgr::GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                                             std::vector<std::string>& values) {
  CFeature* f = FindFeature(feature.c_str());
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  if (!f) {
    CDeviceModel* core = CoreModel();
    if (!core) return E_FAIL;
    const HRESULT hr = core->GetFeatureAttribute(feature.c_str(), keyword.c_str(), &type, &data, &size);
    if (hr == S_OK) values.push_back(AttributeText(type, data, size));
    return hr;
  }

  // A feature without a "*CodeRange:" block falls through to the plain attribute of that keyword.
  // The option overload differs: there a missing block is the answer.
  if (IsCodeRangeKeyword(keyword)) {
    CDDAttribute range;
    if (f->GetFeatureAttributeObject("*CodeRange:", range) == S_OK) {
      // S_OK here means the block exists; it does not promise that a value was appended.
      range.GetValueList(keyword.c_str(), values);
      return S_OK;
    }
  }
  const HRESULT hr = f->GetFeatureAttribute(keyword.c_str(), &type, &data, &size);
  if (hr != S_OK) return hr;
  std::string text = AttributeText(type, data, size);

  if (keyword == "*Action:") {
    if (!IsDialogAction(text)) {
      values.push_back(text);
      return S_OK;
    }
    // The plain attribute gave just the action's name; target and page come from a second read of
    // the same keyword as a block. Nothing has been appended yet, so a failed read leaves values
    // as it was.
    CDDAttribute block;
    const HRESULT found = f->GetFeatureAttributeObject("*Action:", block);
    if (found != S_OK) return found;
    std::string target, page;
    block.GetValue("*Target:", target);
    block.GetValue("*ActivePage:", page);
    ResolveMacroText(target);
    ResolveMacroText(page);
    values.push_back(text);
    values.push_back(target);
    // The page is optional: callers find two values without it and three with it, in the order
    // action, target, page.
    if (!page.empty()) values.push_back(page);
    return S_OK;
  }
  // Two texts are appended in either case. "a=b" gives "a" and "b", "a=b=c" splits at the first
  // sign into "a" and "b=c", and a text without the sign is given twice.
  if (keyword == "*Bitmap:") {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      values.push_back(text);
      values.push_back(text);
    } else {
      values.push_back(text.substr(0, eq));
      values.push_back(text.substr(eq + 1));
    }
    return S_OK;
  }
  // A default whose "*DataType:" list starts with "BYTE" and has at least two parts is raw bytes,
  // so it is rewritten as hexadecimal text from data and size. In other cases the text read above
  // stands.
  if (keyword == "DefaultOption") {
    DWORD dtType = 0, dtSize = 0;
    PBYTE dtValue = nullptr;
    std::vector<std::string> parts;
    if (GetFeatureAttribute(feature.c_str(), "*DataType:", &dtType, &dtValue, &dtSize) == S_OK && description_ &&
        description_->SplitList(AttributeText(dtType, dtValue, dtSize).c_str(), parts) && parts.size() >= 2 &&
        parts[0] == "BYTE" && data) {
      text = BytesToHexString(data, size);
    }
  }
  ResolveMacroText(text);
  values.push_back(text);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                            DWORD* size) {
  if (CFeature* f = FindFeature(feature)) return f->GetOptionAttribute(option, keyword, type, value, size);
  CDeviceModel* core = CoreModel();
  return core && feature ? core->GetOptionAttribute(feature, option, keyword, type, value, size) : E_FAIL;
}

HRESULT CDeviceModelMgr::GetOptionAttribute(const std::string& feature, const std::string& option,
                                            const std::string& keyword, std::vector<std::string>& values) {
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  // Appends n numbers of one binary answer as decimal texts, taking them in the sequence given by
  // order. The bytes are copied into a LONG because data need not be aligned for one.
  auto longs = [&](size_t n, const size_t* order) {
    if (GetOptionAttribute(feature.c_str(), option.c_str(), keyword.c_str(), &type, &data, &size) != S_OK || !data)
      return E_FAIL;
    // An answer shorter than its numbers is refused rather than overread.
    if (size != 0 && size < n * sizeof(LONG)) return E_FAIL;
    for (size_t i = 0; i < n; ++i) {
      LONG v = 0;
      std::memcpy(&v, data + order[i] * sizeof(LONG), sizeof v);
      values.push_back(std::to_string(v));
    }
    return S_OK;
  };
  if (keyword == "PaperDimension") {
    static const size_t order[] = {0, 1};
    return longs(2, order);
  }
  // The numbers are picked out of their stored sequence by index. Stored as 10, 20, 600, 800 they
  // are appended as 20, 800, 600, 10.
  if (keyword == "ImageableArea") {
    // top, bottom, right, left
    static const size_t order[] = {1, 3, 2, 0};
    return longs(4, order);
  }

  CFeature* f = FindFeature(feature.c_str());
  if (keyword == "*Action:") {
    // A feature the manager does not hold gives S_OK with nothing appended, so callers have to
    // look at values and not just at the result. The core model is not asked for actions or code
    // ranges.
    if (!f) return S_OK;
    HRESULT hr = f->GetOptionAttribute(option.c_str(), keyword.c_str(), &type, &data, &size);
    if (hr != S_OK) return hr;
    const std::string action = AttributeText(type, data, size);
    if (!IsDialogAction(action)) {
      values.push_back(action);
      return S_OK;
    }
    CDDAttribute block;
    hr = f->GetOptionAttributeObject(option.c_str(), "*Action:", block);
    if (hr != S_OK) return hr;
    std::string target;
    // Unlike a feature's action, an option's dialog action fails as a whole when its target is
    // missing. The action is therefore appended after this check, and values stays untouched on
    // failure.
    hr = block.GetValue("*Target:", target);
    if (hr != S_OK) return hr;
    ResolveMacroText(target);
    values.push_back(action);
    values.push_back(target);
    return S_OK;
  }
  if (IsCodeRangeKeyword(keyword)) {
    if (!f) return S_OK;
    CDDAttribute range;
    const HRESULT hr = f->GetOptionAttributeObject(option.c_str(), "*CodeRange:", range);
    if (hr != S_OK) return hr;
    range.GetValueList(keyword.c_str(), values);
    return S_OK;
  }

  // The remaining keywords go through the raw overload, which turns to the core model when the
  // manager holds no such feature.
  const HRESULT hr = GetOptionAttribute(feature.c_str(), option.c_str(), keyword.c_str(), &type, &data, &size);
  if (hr != S_OK) return hr;
  std::string text;
  // Numbers answer as decimal text, whether the core types them as DWORD or
  // as INT (a paper's "FormType").
  if (type == kAttrDword || type == kAttrInt) {
    if (size != 0 && size < sizeof(LONG)) return E_FAIL;
    LONG v = 0;
    if (data) std::memcpy(&v, data, sizeof v);
    // The value is printed as a signed LONG, so a DWORD of 0xFFFFFFFF comes out as "-1". A null
    // data pointer leaves v at zero and gives "0".
    text = std::to_string(v);
  } else {
    text = AttributeText(type, data, size);
  }
  ResolveMacroText(text);
  values.push_back(text);
  return S_OK;
}

LONG CDeviceModelMgr::GetFeatureType(PCSTR feature) {
  CFeature* f = FindFeature(feature);
  return f ? f->GetFeatureType() : 0;
}

BYTE CDeviceModelMgr::GetInputType(PCSTR feature) {
  CFeature* f = FindFeature(feature);
  // A feature that is not found answers 11, so this value does not prove that the feature exists.
  return f ? f->GetInputType() : 11;
}

HRESULT CDeviceModelMgr::GetFeatureDisplayName(PCSTR feature, PCWSTR* name) {
  if (!feature || !name) return E_INVALIDARG;
  CFeature* f = FindFeature(feature);
  if (!f) return E_FAIL;
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  const HRESULT hr = f->GetFeatureAttribute("DisplayName", &type, &value, &size);
  // The attribute's bytes are handed out as wide text without a copy, and name is left alone on
  // failure. The string overload below takes a copy for callers that keep the text.
  if (hr == S_OK) *name = reinterpret_cast<PCWSTR>(value);
  return hr;
}

bool CDeviceModelMgr::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  PCWSTR text = nullptr;
  // A successful read with a null text also counts as no name, which keeps a null pointer out of
  // the assignment below.
  if (GetFeatureDisplayName(feature.c_str(), &text) != S_OK || !text) return false;
  name = text;
  return true;
}

HRESULT CDeviceModelMgr::GetOptionDisplayName(PCSTR feature, PCSTR option, PCWSTR* name) {
  if (!feature || !option || !name) return E_INVALIDARG;
  CFeature* f = FindFeature(feature);
  if (!f) return E_FAIL;
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  const HRESULT hr = f->GetOptionAttribute(option, "DisplayName", &type, &value, &size);
  // As with the feature's name, this points at the attribute's own bytes, and name is written on
  // S_OK alone.
  if (hr == S_OK) *name = reinterpret_cast<PCWSTR>(value);
  return hr;
}

bool CDeviceModelMgr::GetOptionDisplayName(const std::string& feature, const std::string& option,
                                           std::u16string& name) {
  PCWSTR text = nullptr;
  if (GetOptionDisplayName(feature.c_str(), option.c_str(), &text) != S_OK || !text) return false;
  name = text;
  return true;
}

// ---- snapshots ----

SettingsSnapshot CDeviceModelMgr::SaveSnapshot() {
  SettingsSnapshot snapshot;
  for (PCSTR name : featureNames_) {
    PCSTR option = nullptr;
    // Any success code is accepted here, not just S_OK. A feature without a value gets no entry,
    // so RestoreSnapshot later leaves it as it finds it.
    if (GetValue(name, &option) >= 0 && option) snapshot[name] = option;
  }
  return snapshot;
}

void CDeviceModelMgr::RestoreSnapshot(const SettingsSnapshot& snapshot) {
  // Each current value is read just before it is compared, so a feature moved by an earlier
  // SetValue of this loop is seen as moved and put back. Features that already match are not
  // written, which spares them whatever a write sets off.
  for (const auto& [feature, option] : snapshot) {
    std::string current;
    if (GetValue(feature, current) != S_OK || current != option) SetValue(feature, option);
  }
}

// ---- fonts ----

HRESULT CDeviceModelMgr::GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) {
  CDeviceModel* core = CoreModel();
  return core ? core->GetFontSubstitution(trueTypeFont, deviceFont) : E_FAIL;
}

HRESULT CDeviceModelMgr::SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) {
  CDeviceModel* core = CoreModel();
  return core ? core->SetFontSubstitution(trueTypeFont, deviceFont) : E_FAIL;
}

HRESULT CDeviceModelMgr::GetDeviceFontList(std::vector<std::string>& fonts) {
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  PCSTR* names = nullptr;
  DWORD count = 0;
  if (!plugIn || plugIn->EnumDeviceFonts(&names, &count) != S_OK) return E_FAIL;
  // A font without a name is kept as an empty string, so the count stays that of the model.
  for (DWORD i = 0; i < count && names; ++i) fonts.emplace_back(names[i] ? names[i] : "");
  return S_OK;
}

HRESULT CDeviceModelMgr::GetSubstituteFontNames(const std::string& deviceFont, std::vector<std::u16string>& names) {
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  CDDAttribute substitutes;
  // The names sit inside the font's "*SubstFont:" block, so the block is fetched first and its
  // "*rcNameID:" entries are then read as a list of texts.
  if (plugIn->GetDeviceFontAttributeObject(deviceFont.c_str(), "*SubstFont:", substitutes) != S_OK) return E_FAIL;
  return substitutes.GetTextList("*rcNameID:", names);
}

HRESULT CDeviceModelMgr::GetDeviceFontAttribute(PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value,
                                                DWORD* size) {
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  return plugIn ? plugIn->GetDeviceFontAttribute(deviceFont, keyword, type, value, size) : E_FAIL;
}

HRESULT CDeviceModelMgr::GetDeviceFontAttribute(const std::string& deviceFont, const std::string& keyword,
                                                std::vector<std::string>& values) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  const HRESULT hr = GetDeviceFontAttribute(deviceFont.c_str(), keyword.c_str(), &type, &value, &size);
  if (hr != S_OK) return hr;
  values.push_back(AttributeText(type, value, size));
  return S_OK;
}

// ---- constraints and the print start ----

bool CDeviceModelMgr::EnsureCstHandler() {
  // The handler is made on first need and then kept. When making it fails the pointer stays null,
  // so the next call tries again.
  if (!cstHandler_) cstHandler_.reset(MakeCstHandler(*this));
  return cstHandler_ != nullptr;
}

// Runs in two steps. The output bin handler first settles the bin, and its single answer is
// written at once; then the plain handler is asked about the start of printing, with that bin
// already in place. False means that solutions was not filled. True says the check ran, not that
// it found nothing.
bool CDeviceModelMgr::EvaluatePrintStart(CFinalSolutionsInfo& solutions) {
  if (!EnsureCstHandler()) return false;
  std::unique_ptr<ICstHandler> outputBin(MakeOutputBinHandler(cstHandler_.get(), *this));
  if (outputBin) {
    CFinalSolutionsInfo bins;
    outputBin->ChangeSetting(nullptr, 0, "", "", bins);
    const CstEntryList& entries = bins.GetSolutions();
    // One proposed change can be applied without asking; with two or more the start is given up
    // before anything is written.
    if (entries.size() > 1) return false;
    if (entries.size() == 1) SetValue(entries[0].feature, entries[0].option);
  }
  // The wrapper goes before its inner handler is used directly. cstHandler_ is needed on the next
  // line, so the wrapper must not delete what it wraps.
  outputBin.reset();
  cstHandler_->ChangeSetting(nullptr, 0, "Printing", "START", solutions);
  return true;
}

bool CDeviceModelMgr::ApplySolutions(const CFinalSolutionsInfo& solutions) {
  // A copy: setting a value may run code that changes the caller's list.
  const CstEntryList entries = solutions.GetSolutions();
  // Entries are written in list order, so for a feature listed twice the later write comes last.
  // Results of SetValue are not looked at, and the method returns true whatever they are.
  for (const CstEntry& entry : entries) SetValue(entry.feature, entry.option);
  return true;
}

// The order matters: settings are loaded first so that the checks work on loaded values, a blocked
// start ends the job before any constraint writes a value, and the solutions are applied last.
bool CDeviceModelMgr::PrepareForPrinting() {
  LoadSettings(printer_, 4, false);
  if (IsPrintStartBlocked() != 0) return false;
  CFinalSolutionsInfo solutions;
  if (!EvaluatePrintStart(solutions)) return false;
  return ApplySolutions(solutions);
}

bool CDeviceModelMgr::RefreshConstraints() {
  if (!EnsureCstHandler()) return false;
  cstHandler_->RefreshFeatureActions();
  return true;
}

// A missing handler is made and its feature actions worked out here. An existing one is asked as
// it stands, so after settings change RefreshConstraints has to run for the answer to follow.
// Without a handler each feature counts as enabled. Actions up to 7 leave a feature enabled, 8 and
// above do not, and a null name is asked as "".
bool CDeviceModelMgr::IsFeatureEnabled(PCSTR feature) {
  if (!cstHandler_ && !RefreshConstraints()) return true;
  return cstHandler_->GetFeatureAction(feature ? feature : "") < 8;
}

// Replaces a text starting with '@' by the first option its macro yields; other texts pass
// unchanged and count as success. On false the text is untouched, and callers in this file go on
// with it as it is.
bool CDeviceModelMgr::ResolveMacroText(std::string& text) {
  if (text.empty() || text[0] != '@') return true;
  OptionSet options;
  if (!description_ || !EvaluateMacroConstraint(description_, this, text, "", options)) return false;
  // A macro that yields nothing leaves the text as it was.
  if (!options.empty()) text = options.front();
  return true;
}

// ---- defaults and storage kinds ----

void CDeviceModelMgr::ApplyDefaults(LONG kind) {
  // kind matters on the second branch alone: a customized driver has the defaults of all its
  // features considered, whatever the kind.
  if (IsCustomizedDriver())
    ApplyAllDefaults();
  else
    ApplySpecialDefaults(kind);
}

namespace {

// Marks a pass that applies defaults feature by feature, for its length.
class DefaultsPass {
 public:
  // outer_ takes the flag's old value before it is set, which tells a nested pass from the
  // outermost one. Only the outermost forgets the remembered "PDLKind", at its start and again at
  // its end, so a nested pass goes on using what the outer one has read.
  DefaultsPass(bool& applying, bool& pdlKnown) : applying_(applying), pdlKnown_(pdlKnown), outer_(applying) {
    applying_ = true;
    if (!outer_) pdlKnown_ = false;
  }
  ~DefaultsPass() {
    applying_ = outer_;
    if (!outer_) pdlKnown_ = false;
  }
  // A copy would run the destructor a second time and could clear the flag while the pass is still
  // going on.
  DefaultsPass(const DefaultsPass&) = delete;
  DefaultsPass& operator=(const DefaultsPass&) = delete;

 private:
  bool& applying_;
  bool& pdlKnown_;
  const bool outer_;
};

}  // namespace

void CDeviceModelMgr::ApplySpecialDefaults(LONG kind) {
  DefaultsPass pass(applyingDefaults_, defaultsPdlKnown_);
  // The loop walks a copy, so it holds even if writing a value changes specialNames_.
  const std::vector<std::string> names = specialNames_;
  for (const std::string& name : names) {
    // For kind 6 this one feature keeps its value, even when NeedsDefault would ask for the
    // default.
    if (kind == 6 && name == "RegionalPaperSetting") continue;
    ApplyDefault(name);
  }
}

void CDeviceModelMgr::ApplyAllDefaults() {
  DefaultsPass pass(applyingDefaults_, defaultsPdlKnown_);
  // In the order a map of every feature filed the same way lists them.
  std::unordered_set<std::string_view, NameHash, std::equal_to<>> filed;
  // Filing order matters here, slots first and then the others: together with the hash it decides
  // how the set is walked, and so which default is written first. Reserving room beforehand or
  // changing the hash could change that order. A name met twice is filed once.
  for (const PlugInSlot& slot : plugInSlots_)
    if (slot.fact) filed.insert(slot.fact->name);
  for (std::string_view name : otherOrder_) filed.insert(name);
  // The views point at names held elsewhere, so they are turned into owned strings before the
  // first SetValue can disturb their owners.
  std::vector<std::string> names;
  names.reserve(filed.size());
  for (std::string_view name : filed) names.emplace_back(name);
  for (const std::string& name : names) ApplyDefault(name);
}

// The default comes through the text form of the attribute, so macros are resolved and byte data
// is already hexadecimal when it reaches SetValue. A feature whose stored value is good, or which
// has no default, is left alone.
void CDeviceModelMgr::ApplyDefault(const std::string& feature) {
  if (!NeedsDefault(feature)) return;
  std::vector<std::string> defaults;
  if (GetFeatureAttribute(feature, "DefaultOption", defaults) == S_OK && !defaults.empty()) {
    SetValue(feature, defaults.front());
    // A value written may bear on "PDLKind": the pass reads it afresh.
    defaultsPdlKnown_ = false;
  }
}

bool CDeviceModelMgr::IsDefaultCheckedFeature(const std::string& feature) {
  // Asked for every special feature at every load: one look-up, not a walk.
  static const std::unordered_set<std::string_view> kChecked{
      "PaperSize",           "OutputPaperSize",         "BookletOutputPaperSize",  "SPPaperSize",
      "SPPaperSize2nd",      "AccountingSystem",        "wmPreviewPaperSize",      "wmLogfont",
      "FormFolder",          "MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize", "MarginsEntry3_PaperSize",
      "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize", "Units",
      "RegionalPaperSetting", "SwitchPaperSize"};
  // Having a class of its own does not put a feature in this set: "InputBin", for one, is absent
  // and so takes the customization test in NeedsDefault.
  return kChecked.count(std::string_view(feature)) != 0;
}

// A default is due when three tests pass: the feature is in the checked set, or a customized
// driver changes its default option; it has a storage kind of its own, so it does not mirror a
// core feature; and the plug-in model reports its stored value in state 0 or 3.
bool CDeviceModelMgr::NeedsDefault(const std::string& feature) {
  if (!IsDefaultCheckedFeature(feature)) {
    if (!IsCustomizedDriver()) return false;
    CCustomizeInfo customization(this, nullptr);
    if (!customization.IsDefaultOptionCustomized(feature)) return false;
  }
  LONG kind = 9;
  if (!GetStorageKind(kind, feature)) return false;
  // The read makes the store load the value, so that its state is current.
  std::string current;
  // The value read is not used. The call has to stay before GetStoredValueState, which would
  // otherwise report on a value not loaded yet.
  GetValue(feature, current);
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  if (!plugIn) return false;
  const LONG state = plugIn->GetStoredValueState(kind, feature.c_str());
  return state == 0 || state == 3;
}

namespace {

// The keyword PlainPlugInAttribute answers, as its own text, or null: only
// the keywords that say where and how a feature is stored, which nothing on
// the way (customisation, code ranges, actions, bitmaps) treats.
const char* PlainKeyword(PCSTR keyword) {
  // The letter after the star picks the one candidate, and the full comparison at the end confirms
  // it. "*FeatureProperty:" is not "*Featuretype:", so it becomes the other 'F' candidate and
  // matches; another keyword in 'F' gets the same candidate and fails. An empty keyword stops at
  // the star test, before its second character is read.
  if (!keyword || keyword[0] != '*') return nullptr;
  const char* expected = nullptr;  // one comparison, chosen by the letter after the star
  switch (keyword[1]) {
    case 'O': expected = "*OEMDataType:"; break;
    case 'F': expected = std::strcmp(keyword, "*Featuretype:") == 0 ? "*Featuretype:" : "*FeatureProperty:"; break;
    case 'G': expected = "*GPDKeywordMap:"; break;
    case 'P': expected = "*PPDKeywordMap:"; break;
    default: return nullptr;
  }
  return std::strcmp(keyword, expected) == 0 ? expected : nullptr;
}

}  // namespace

// The return value and found answer different questions. False means the description cannot settle
// it and the caller must go through GetFeatureAttribute; found and text then mean nothing. True
// with found false means the attribute is absent. The text is a view, not a copy, so it must not
// outlive the description's strings.
bool CDeviceModelMgr::PlainPlugInAttribute(PCSTR feature, PCSTR keyword, bool& found, std::string_view& text) const {
  const char* expected = PlainKeyword(keyword);
  if (!expected || !description_) return false;
  // (A plug-in feature is made from the plug-in model and goes before it.)
  const PlugInSlot* slot = feature ? FindPlugInSlot(feature) : nullptr;
  return slot && PlainSlotAttribute(*slot, expected, found, text);
}

// slot has to be an element of plugInSlots_ itself, not a copy, because its address gives its
// index below. expected has to be a literal from PlainKeyword or spelled the same, since its
// second letter selects the quick path.
bool CDeviceModelMgr::PlainSlotAttribute(const PlugInSlot& slot, const char* expected, bool& found,
                                         std::string_view& text) const {
  // One not made yet is an ordinary plug-in feature over its fact's node.
  const CFeature_PlugIn* made = slot.feature ? slot.feature->AsPlugIn() : nullptr;
  // A feature made as some other class may answer attributes in its own way, so the description
  // must not speak for it.
  if (slot.feature && !made) return false;
  const DxdNode& node = made ? made->GetNode() : slot.fact->node;
  // The storage kind as read once for the description's every feature.
  if (expected[1] == 'O' && facts_->description == description_ &&
      typeid(*description_) == typeid(CDeviceDescription_PlugIn_bin) && node == slot.fact->node) {
    // Slots and facts share one numbering, so the slot's distance from the start of the vector is
    // also its index in oemState and oemText.
    const size_t i = static_cast<size_t>(&slot - plugInSlots_.data());
    // This fills the two lists on first use and returns at once later; reading oemState before it
    // would find them empty.
    facts_->ReadOemDataTypes();
    switch (facts_->oemState[i]) {
      case PlugInFeatureFacts::kOemNone:
        found = false;
        return true;
      case PlugInFeatureFacts::kOemPlain:
        found = true;
        text = facts_->oemText[i];
        return true;
      // The remaining state marks a text that needs resolving, so the caller is sent to the
      // ordinary look-up.
      default:
        return false;
    }
  }
  DxdNode child;
  const char* value = nullptr;
  DWORD length = 0;
  if (description_->FindChild(node.entry ? &node : nullptr, &child, expected, 0) != S_OK ||
      description_->GetValueAndLength(&child, &value, &length) != S_OK || !value) {
    found = false;
    return true;
  }
  // A macro or a reference to a resource string has to be resolved first, and giving out its raw
  // text would be a wrong answer.
  if (value[0] == '@' || std::strstr(value, "RESDLL.StringRes.")) return false;
  found = true;
  // The length stops at the first NUL or at the stored length, whichever comes first, so the text
  // need not be terminated.
  text = std::string_view(value, strnlen(value, length));
  return true;
}

// Keeps one answer per feature, in the order of featureNames_: a device option, not one, or to be
// asked. It is worked out again when the number of features or the description differs from the
// last time.
const std::vector<uint8_t>& CDeviceModelMgr::DeviceOptionKinds() const {
  // The features are fixed once made (a plug-in feature made later is an
  // ordinary one over its fact's node), and so is what the description says
  // of them.
  if (deviceOptionKinds_.size() == featureNames_.size() && deviceOptionKindsOf_ == description_)
    return deviceOptionKinds_;
  // Each feature starts as "ask", so every early continue below, and a property that is not plain
  // text, sends IsDeviceOption to the full look-up instead of a wrong no.
  deviceOptionKinds_.assign(featureNames_.size(), kAskDeviceOption);
  deviceOptionKindsOf_ = description_;
  for (size_t i = 0; i < featureNames_.size(); ++i) {
    uint8_t& answer = deviceOptionKinds_[i];
    if (!featureNames_[i]) {
      answer = kNotDeviceOption;
      continue;
    }
    // A plug-in feature the first of its name is its own fact's slot: no
    // look-up by name (hundreds of them a job).
    const PlugInSlot* slot = nullptr;
    if (i < plugInFactIndex_.size() && facts_ && description_) {
      // plugInFactIndex_ leads from the feature's position to its fact and slot. For a later
      // feature of a repeated name this is not taken, and the look-up by name decides which slot
      // answers.
      const uint32_t k = plugInFactIndex_[i];
      if (k < plugInSlots_.size() && plugInSlots_[k].fact && facts_->firstOfName[k]) slot = &plugInSlots_[k];
    }
    if (!slot && description_) slot = FindPlugInSlot(featureNames_[i]);
    if (!slot) continue;
    bool found = false;
    std::string_view kind;
    if (!PlainSlotAttribute(*slot, "*OEMDataType:", found, kind)) continue;
    // An absent type, or one other than these two, rules the feature out. "OEMDM" is enough by
    // itself, while "EXTERNAL_PRINTERDATA" also needs the property "DEVICE_OPTIONS".
    if (!found || (kind != "OEMDM" && kind != "EXTERNAL_PRINTERDATA")) {
      answer = kNotDeviceOption;
    } else if (kind == "OEMDM") {
      answer = kDeviceOption;
    } else {
      std::string_view property;
      if (PlainSlotAttribute(*slot, "*FeatureProperty:", found, property))
        answer = found && property == "DEVICE_OPTIONS" ? kDeviceOption : kNotDeviceOption;
    }
  }
  return deviceOptionKinds_;
}

bool CDeviceModelMgr::IsDeviceOption(DWORD index) {
  if (index >= featureNames_.size() || !featureNames_[index]) return false;
  const std::vector<uint8_t>& kinds = DeviceOptionKinds();
  // What follows repeats the rules of DeviceOptionKinds through the ordinary attribute path, for
  // features the description could not settle. A change to one has to be made in the other, or the
  // answer would depend on how a feature is stored.
  if (kinds[index] != kAskDeviceOption) return kinds[index] == kDeviceOption;
  const std::string name = featureNames_[index];
  std::vector<std::string> type;
  if (GetFeatureAttribute(name, "*OEMDataType:", type) != S_OK || type.empty()) return false;
  if (type.front() == "OEMDM") return true;
  std::vector<std::string> property;
  return type.front() == "EXTERNAL_PRINTERDATA" && GetFeatureAttribute(name, "*FeatureProperty:", property) == S_OK &&
         !property.empty() && property.front() == "DEVICE_OPTIONS";
}

namespace {

// The storage kinds a description's plug-in features have, by feature entry
// and keyword map, where the description alone answered: each load applies
// the special defaults again, in every manager of a document, and asked the
// description the same questions each time.
struct StorageKinds {
  // Both members are mutable because the memo hands the object out as const while managers go on
  // adding to it. The lock guards byEntry.
  mutable std::mutex lock;
  // The pair holds the result of the look-up and the kind, so a feature found to have no storage
  // kind is remembered too.
  mutable std::unordered_map<uint64_t, std::pair<bool, LONG>> byEntry;
};

}  // namespace

// Gives the kind in which the plug-in stores the feature and returns true, or returns false when
// it has none, because a core feature stands behind it or its type is missing or unknown. The
// keyword map to look at depends on "PDLKind".
bool CDeviceModelMgr::GetStorageKind(LONG& kind, const std::string& feature) {
  kind = 9;
  std::string pdl;
  bool havePdl = false;
  // Within a defaults pass "PDLKind" is read once and reused until ApplyDefault writes a value. A
  // failed read is not remembered, so the next feature tries again.
  if (applyingDefaults_ && defaultsPdlKnown_) {
    pdl = defaultsPdl_;
    havePdl = true;
  } else {
    havePdl = GetValue(std::string("PDLKind"), pdl) == S_OK;
    if (applyingDefaults_ && havePdl) {
      defaultsPdl_ = pdl;
      defaultsPdlKnown_ = true;
    }
  }
  const char* mapKeyword = nullptr;
  // Without a "PDLKind" no map is looked at and the feature counts as not mirrored. With a value
  // outside the four known ones no feature has a storage kind.
  if (havePdl) {
    if (pdl == "PS")
      mapKeyword = "*PPDKeywordMap:";
    else if (pdl == "PCL" || pdl == "KTW" || pdl == "TZGL")
      mapKeyword = "*GPDKeywordMap:";
    else
      return false;
  }
  static CDescriptionMemo<StorageKinds> memo("qvfw storage kinds");
  std::shared_ptr<const StorageKinds> kinds;
  uint64_t key = 0;
  // Only a compiled image answers the same for its whole life.
  if (description_ && typeid(*description_) == typeid(CDeviceDescription_PlugIn_bin)) {
    if (const DxdNode* node = PlugInNodeOf(feature.c_str())) {
      // The map asked for is part of the key, since the same feature may mirror a core feature
      // under one map and not the other. Entry 5 gives 20 without a map, 21 for "*PPDKeywordMap:"
      // and 22 for "*GPDKeywordMap:". The entry is widened before the shift so that no high bits
      // are lost.
      key = uint64_t{node->entry} << 2 | (!mapKeyword ? 0 : mapKeyword[1] == 'P' ? 1 : 2);
      kinds = memo.Find(*description_);
      if (!kinds) {
        memo.Keep(*description_, std::make_shared<StorageKinds>());
        // Fetched again so that this manager uses the object the memo really holds. If there is
        // still none, the kind is read below without being remembered.
        kinds = memo.Find(*description_);
      }
      if (kinds) {
        std::lock_guard<std::mutex> g(kinds->lock);
        const auto it = kinds->byEntry.find(key);
        if (it != kinds->byEntry.end()) {
          kind = it->second.second;
          return it->second.first;
        }
      }
    }
  }
  bool plain = true;
  // Read without holding the lock, since the look-up may go back through the manager's features.
  const bool found = ReadStorageKind(kind, feature, mapKeyword, plain);
  // An answer is shared with other managers only if it came from the description alone; one that
  // needed this manager's features might differ elsewhere. If another thread filed the key
  // meanwhile, emplace keeps that entry.
  if (kinds && plain) {
    std::lock_guard<std::mutex> g(kinds->lock);
    kinds->byEntry.emplace(key, std::make_pair(found, kind));
  }
  return found;
}

// Sets plain to false as soon as one question had to go through GetFeatureAttribute and does not
// set it to true, so the caller has to start it at true.
bool CDeviceModelMgr::ReadStorageKind(LONG& kind, const std::string& feature, const char* mapKeyword, bool& plain) {
  kind = 9;
  if (mapKeyword) {
    // A feature that mirrors a core feature is stored by the core.
    bool mapped = false;
    std::string_view ignored;
    if (!PlainPlugInAttribute(feature.c_str(), mapKeyword, mapped, ignored)) {
      plain = false;
      std::vector<std::string> map;
      mapped = GetFeatureAttribute(feature, mapKeyword, map) == S_OK;
    }
    if (mapped) return false;
  }
  // The kind and its detail mostly straight from the description.
  auto first = [&](const char* keyword, std::string& out) {
    // The result tells whether the attribute exists. A plain "absent" is final and does not lead
    // to the slower look-up, which is for texts the description could not settle.
    bool found = false;
    std::string_view text;
    if (PlainPlugInAttribute(feature.c_str(), keyword, found, text)) {
      out.assign(text);
      return found;
    }
    plain = false;
    std::vector<std::string> values;
    if (GetFeatureAttribute(feature, keyword, values) != S_OK || values.empty()) return false;
    out = values.front();
    return true;
  };
  std::string t;
  if (!first("*OEMDataType:", t)) return false;
  if (t == "PRINTERDATA") {
    kind = 1;
  } else if (t == "OEMDM") {
    kind = 5;
  } else if (t == "TEMPORARY") {
    kind = 6;
  } else if (t == "EXTERNAL") {
    // A missing "*Featuretype:" counts as "DOC_PROPERTY", kind 2. A value outside the three leaves
    // kind at 9, so the feature ends up without a storage kind.
    std::string v;
    if (!first("*Featuretype:", v))
      kind = 2;
    else if (v == "POPUP")
      kind = 4;
    else if (v == "PRINTER_PROPERTY")
      kind = 3;
    else if (v == "DOC_PROPERTY")
      kind = 2;
  } else if (t == "EXTERNAL_PRINTERDATA") {
    // A missing "*FeatureProperty:" gives kind 7, the same as "DEVICE_OPTIONS", although
    // IsDeviceOption asks for the property to be written out.
    std::string v;
    if (!first("*FeatureProperty:", v))
      kind = 7;
    else if (v == "DEVICE_COMMUNICATION")
      kind = 8;
    else if (v == "DEVICE_OPTIONS")
      kind = 7;
  }
  // 9 is the starting value that no branch assigns, so it stands for a type or detail not
  // recognised above.
  return kind < 9;
}

}  // namespace Qvpf
