/*
 * Answers option and attribute queries for a single printer feature and applies a customised
 * default on top of what the device models report. Public calls in CFeature apply the fixed-value
 * rules and then hand over to a Do... method, which talks to a model. CFeature_PlugIn may be tied
 * to a feature of the core driver; it then translates option names on the way in and out through a
 * map loaded in its constructor. The remaining classes answer from fixed tables and the running
 * machine. Option lists are cached in the object and returned as pointers, so the feature must
 * outlive their use.
 */
#include "model/Feature.h"

#include <algorithm>
#include <cstring>

#include "constraints/CstTarget.h"
#include "model/DeviceModelContainer.h"
#include "model/IDeviceModelMgr.h"
#include "model/ModelText.h"
#include "stand/machine.h"
#include "storage/Scrambler.h"
#include "util/HostInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Holds the replaceable macro evaluator for the whole process. The first call also registers a
// reset handler that empties it again, so a reset brings back the built-in evaluation.
MacroEvaluator& Evaluator() {
  static MacroEvaluator evaluator;
  static const bool registered = [] {
    Stand::RegisterReset("qvfw feature macro evaluator", [] { Evaluator() = nullptr; });
    return true;
  }();
  (void)registered;
  return evaluator;
}

// A false result means there is no macro answer, and the filters below then leave their lists
// alone. An installed evaluator takes precedence and is called even with a null description or
// manager; the built-in path needs both.
bool EvaluateMacro(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager, const std::string& macro,
                   std::vector<std::string>& options) {
  options.clear();
  if (const MacroEvaluator& scripted = Evaluator()) return scripted(description, manager, macro, "", options);
  if (!description || !manager) return false;
  return EvaluateMacroConstraint(description, manager, macro, "", options);
}


// The size must cover the terminator: seven letters and a NUL at two bytes each make 16. A 14-byte
// value without the NUL does not match.
bool IsWideUnknown(DWORD type, const BYTE* value, DWORD size) {
  return type == kAttrWideText && value && size == 16 &&
         std::memcmp(value, u"unknown", 16) == 0;
}

// Hands out the address of the data, not a copy, so v must point to storage that outlives the
// call, such as a member. Each output may be null when the caller does not want it.
void PutFeatureData(DWORD* type, PBYTE* value, DWORD* size, DWORD t, const void* v, DWORD s) {
  if (type) *type = t;
  if (value) *value = reinterpret_cast<PBYTE>(const_cast<void*>(v));
  if (size) *size = s;
}

}  // namespace

// Turns an attribute value into UTF-8 text, ending at the first NUL or at size, whichever comes
// first, so an unterminated value is not overrun. Anything but wide text is read byte by byte.
std::string AttributeText(DWORD type, const BYTE* value, DWORD size) {
  if (!value) return {};
  if (type == kAttrWideText) {
    const WCHAR* w = reinterpret_cast<const WCHAR*>(value);
    // The size is in bytes, so it is halved to whole characters; a size of 7 allows 3 and the odd
    // byte is left out.
    size_t n = 0, max = size / sizeof(WCHAR);
    while (n < max && w[n]) ++n;
    return WideToUtf8(std::u16string_view(w, n));
  }
  const char* t = reinterpret_cast<const char*>(value);
  size_t n = 0;
  while (n < size && t[n]) ++n;
  return std::string(t, n);
}

// Passing an empty evaluator returns to the built-in evaluation.
void SetMacroEvaluator(MacroEvaluator evaluator) { Evaluator() = std::move(evaluator); }

// ---- CFeature ----

CFeature::CFeature(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name, LONG modelIndex,
                   bool needOptionUpdate)
    : CFeature(manager, container, CFeatureName(name), modelIndex, needOptionUpdate) {}

CFeature::CFeature(IDeviceModelMgr* manager, CDeviceModelContainer* container, CFeatureName name, LONG modelIndex,
                   bool needOptionUpdate)
    : container_(container),
      name_(std::move(name)),
      modelIndex_(modelIndex),
      manager_(manager),
      needOptionUpdate_(needOptionUpdate ? 1 : 0) {
  // Must stay in the body, after the members are set, because the set-up reads the manager, the
  // container and the name.
  SetUpCustomization();
}

CFeature::~CFeature() = default;

void CFeature::SetUpCustomization() {
  // Without a customised driver the flag of a feature not yet customised
  // reads "None" (GetFeatureAttribute) whatever the description says: the
  // state parsed from it once serves every feature of every manager.
  if (!manager_ || !manager_->IsCustomizedDriver()) {
    static const CCustomizeState kNone = [] {
      CCustomizeState state;
      state.Parse("None");
      return state;
    }();
    // The text and the state are set as a pair, so both say the same whichever one is asked.
    customize_.flagText = noneText_;
    customize_.state = kNone;
    return;
  }
  // Runs in the constructor, so CFeature's own attribute operations answer.
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  // A description that lacks the flag does not fail here: GetFeatureAttribute answers "None" in
  // its place, and that is what gets parsed.
  if (FAILED(CFeature::GetFeatureAttribute("*CustomizeFlag:", &type, &value, &size))) return;
  customize_.flagText = AttributeText(type, value, size);
  customize_.state.Parse(customize_.flagText);
  if (!HasCustomizedDefault()) return;
  // If the description has no such entry, GetFeatureAttribute falls back to DefaultOption, so the
  // ordinary default then becomes the customised one.
  if (FAILED(CFeature::GetFeatureAttribute("*CustomizedDefault:", &type, &value, &size))) return;
  customizedDefaultType_ = type;
  std::string text = AttributeText(type, value, size);
  DWORD secType = 0, secSize = 0;
  PBYTE security = nullptr;
  // An encrypted default is stored scrambled with a key derived for the printer. It has to be
  // restored before it is kept, because the setters compare callers' options with the plain text.
  if (CFeature::QueryFeatureAttribute("*Security:", &secType, &security, &secSize) == S_OK &&
      AttributeText(secType, security, secSize) == "Encrypt")
    text = UnscramblePassword(text, GetPrinterScrambleKey(manager_ ? manager_->GetPrinter() : nullptr));
  customize_.customizedDefault = text;
  // The size includes the terminator, so "A4" is reported as 3 bytes.
  customizedDefaultSize_ = static_cast<DWORD>(text.size() + 1);
}

CDeviceModel* CFeature::Model(LONG index) const { return container_ ? container_->GetModel(index) : nullptr; }

// Without a container this is false, so such a feature is treated as having a core that is not
// host-based.
bool CFeature::IsHostBasedCore() const { return container_ && container_->IsHostBasedCore(); }

// Enumerates and filters on the first call, then serves the cached pointers; flags matter only
// when the cache is being filled. A list that ends up empty is not remembered as done, so the next
// call enumerates again. Any enumeration problem is reported as E_FAIL.
HRESULT CFeature::GetOptionList(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  if (optionCache_.empty()) {
    PCSTR* raw = nullptr;
    DWORD rawCount = 0;
    if (EnumOptions(&raw, &rawCount, flags) != S_OK) return E_FAIL;
    if (FilterOptionList(raw, rawCount, optionCache_) != S_OK) return E_FAIL;
  }
  *options = optionCache_.data();
  *count = static_cast<DWORD>(optionCache_.size());
  return S_OK;
}

HRESULT CFeature::GetCurrentOptionData(void* buffer, DWORD* size) { return DoGetCurrentOptionData(buffer, size); }

// The model is asked even for a fixed feature, so its errors still reach the caller. Only when it
// does not fail is the answer replaced by the customised default, and success codes such as
// S_FALSE then become S_OK.
HRESULT CFeature::GetCurrentOption(PCSTR* option) {
  HRESULT hr = DoGetCurrentOption(option);
  if (IsFixed() && hr >= 0 && option) {
    *option = customize_.customizedDefault.c_str();
    hr = S_OK;
  }
  return hr;
}

// The devmode must still be readable by the model; a fixed feature replaces the option found
// there, not a failure to read it.
HRESULT CFeature::GetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  HRESULT hr = DoGetCurrentOptionFromDevmode(devmode, size, option);
  if (IsFixed() && hr >= 0 && option) {
    *option = customize_.customizedDefault.c_str();
    hr = S_OK;
  }
  return hr;
}

// For a fixed feature the first pair decides. If the default is "A4" and the pair asks for
// "Letter", the call returns S_FALSE and the devmode stays as it was; "A4" itself goes through. A
// null option counts as empty text.
HRESULT CFeature::SetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                      const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                      DWORD* result) {
  if (IsFixed()) {
    if (!pairs || pairCount == 0) return E_INVALIDARG;
    PCSTR option = pairs[0].pszOption ? pairs[0].pszOption : "";
    if (customize_.customizedDefault != option) return S_FALSE;
  }
  return DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

// Raw data cannot be compared with the text of the customised default, so a fixed feature refuses
// it outright with E_FAIL instead of S_FALSE.
HRESULT CFeature::SetCurrentOptionData(const void* data, DWORD size) {
  if (IsFixed()) return E_FAIL;
  return DoSetCurrentOptionData(data, size);
}

// Setting a fixed feature to the value it already has is passed on to the model; any other value
// is declined with S_FALSE, which FAILED() does not catch.
HRESULT CFeature::SetCurrentOption(PCSTR option, DWORD* result) {
  if (IsFixed() && customize_.customizedDefault != (option ? option : "")) return S_FALSE;
  return DoSetCurrentOption(option, result);
}

// Adds the customisation rules to the plain lookup in QueryFeatureAttribute. The order of the
// checks matters: the customised default has to be tested against the caller's keyword, before
// *FactoryDefault: is rewritten to DefaultOption, or the factory default would return the
// customised value.
HRESULT CFeature::GetFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!keyword) return E_FAIL;
  if (std::strcmp(keyword, "DefaultOption") == 0 && HasCustomizedDefault()) {
    PutFeatureData(type, value, size, customizedDefaultType_, customize_.customizedDefault.c_str(), customizedDefaultSize_);
    return S_OK;
  }
  bool isFlag = std::strcmp(keyword, "*CustomizeFlag:") == 0;
  if (isFlag) {
    // A flag parsed earlier is answered from memory. During construction nothing has been parsed
    // yet, so the same request goes on to the description.
    if (customize_.state.GetFlags() != 0) {
      PutFeatureData(type, value, size, kAttrText, customize_.flagText.c_str(),
          static_cast<DWORD>(customize_.flagText.size() + 1));
      return S_OK;
    }
    if (!manager_ || !manager_->IsCustomizedDriver()) {
      // The 5 bytes are the four letters of "None" and the terminator.
      PutFeatureData(type, value, size, kAttrText, noneText_.c_str(), 5);
      return S_OK;
    }
  }
  // The factory default is always the uncustomised default.
  PCSTR asked = std::strcmp(keyword, "*FactoryDefault:") == 0 ? "DefaultOption" : keyword;
  HRESULT hr = QueryFeatureAttribute(asked, type, value, size);
  // Any answer other than S_OK counts as no flag, so callers asking for it always get a text.
  if (hr != S_OK && isFlag) {
    PutFeatureData(type, value, size, kAttrText, noneText_.c_str(), 5);
    return S_OK;
  }
  // Here only real failures lead to the ordinary default; a success code other than S_OK is
  // returned unchanged.
  if (FAILED(hr) && std::strcmp(keyword, "*CustomizedDefault:") == 0)
    return QueryFeatureAttribute("DefaultOption", type, value, size);
  return hr;
}

HRESULT CFeature::GetFeatureAttributeObject(PCSTR keyword, CDDAttribute& attribute) { return E_FAIL; }

HRESULT CFeature::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  CDeviceModel* model = OwnModel();
  if (!model) return E_FAIL;
  return model->GetOptionAttribute(name_.c_str(), option, keyword, type, value, size);
}

HRESULT CFeature::GetOptionAttributeObject(PCSTR option, PCSTR keyword, CDDAttribute& attribute) { return E_FAIL; }

LONG CFeature::GetFeatureType() { return 0; }

BYTE CFeature::GetInputType() { return 11; }

// NeedOptionUpdate is a property of this object and not of the description, so it is answered
// before a model is looked up and works without one.
HRESULT CFeature::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (keyword && std::strcmp(keyword, "NeedOptionUpdate") == 0) return GetNeedOptionUpdate(type, value, size);
  CDeviceModel* model = OwnModel();
  if (!model) return E_FAIL;
  return model->GetFeatureAttribute(name_.c_str(), keyword, type, value, size);
}

HRESULT CFeature::DoGetCurrentOptionData(void* buffer, DWORD* size) { return E_FAIL; }

HRESULT CFeature::DoGetCurrentOption(PCSTR* option) {
  return InTurn([&](CDeviceModel& m) { return m.GetOption(name_.c_str(), option); });
}

HRESULT CFeature::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  return InTurn([&](CDeviceModel& m) { return m.GetOptionFromDevmode(devmode, size, name_.c_str(), option); });
}

HRESULT CFeature::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                        const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                        DWORD* result) {
  return InTurn([&](CDeviceModel& m) {
    return m.SetOptions(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
  });
}

HRESULT CFeature::DoSetCurrentOptionData(const void* data, DWORD size) { return E_FAIL; }

HRESULT CFeature::DoSetCurrentOption(PCSTR option, DWORD* result) {
  // The pair only borrows the two strings, so it must not be kept beyond this call.
  PRINT_FEATURE_OPTION pair{name_.c_str(), option};
  return InTurn([&](CDeviceModel& m) { return m.SetOption(pair, result); });
}

// The value points into this object and stays valid only as long as the feature does.
HRESULT CFeature::GetNeedOptionUpdate(DWORD* type, PBYTE* value, DWORD* size) {
  PutFeatureData(type, value, size, kAttrBool, &needOptionUpdate_, 1);
  return S_OK;
}

// Reads through QueryFeatureAttribute, so customised values do not show up here. The output is
// changed only on S_OK; otherwise it keeps what the caller put in.
HRESULT CFeature::GetFeatureAttributeText(PCSTR keyword, std::string& out) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  HRESULT hr = QueryFeatureAttribute(keyword, &type, &value, &size);
  if (hr == S_OK) out = AttributeText(type, value, size);
  return hr;
}

HRESULT CFeature::EnumOptions(PCSTR** options, DWORD* count, DWORD flags) {
  CDeviceModel* model = OwnModel();
  if (!model) return E_FAIL;
  return model->EnumOptions(name_.c_str(), options, count);
}

// Keeps the options the macro offers, in their existing order: {"A", "B", "C"} with an offer of
// {"C", "A"} becomes {"A", "C"}. If the macro gives no answer the list stays whole, but a
// successful empty offer removes everything.
HRESULT CFeature::FilterOptionsByMacro(const std::string& feature, std::vector<std::string>& options) {
  std::vector<std::string> offered;
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  if (!EvaluateMacro(description, manager_, "@CM_" + feature, offered)) return S_OK;
  std::erase_if(options, [&](const std::string& o) {
    return std::find(offered.begin(), offered.end(), o) == offered.end();
  });
  return S_OK;
}

// Applies this feature's own macro to a raw list and drops null entries. The output holds the
// incoming pointers, not copies, so the strings must live as long as the result is used. A null
// list is accepted when count is 0.
HRESULT CFeature::FilterOptionList(PCSTR* options, DWORD count, std::vector<PCSTR>& out) {
  out.clear();
  if (count && !options) return E_FAIL;
  std::vector<std::string> offered;
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  bool filtered = EvaluateMacro(description, manager_, "@CM_" + name_, offered);
  for (DWORD i = 0; i < count; ++i) {
    if (!options[i]) continue;
    // One side is a std::string, so this compares the text and not the addresses.
    if (filtered && std::find(offered.begin(), offered.end(), options[i]) == offered.end()) continue;
    out.push_back(options[i]);
  }
  return S_OK;
}

// The public model reports DMFields as decimal text. With "6", a mask of 2 gives true and a mask
// of 1 gives false. A missing model or an unreadable field counts as not set.
bool CFeature::IsDevmodeFieldSet(const DEVMODEW* devmode, DWORD size, DWORD mask) {
  CDeviceModel* model = Model(kModelPublic);
  PCSTR text = nullptr;
  if (!model || model->GetOptionFromDevmode(devmode, size, "DMFields", &text) != S_OK) return false;
  return (static_cast<DWORD>(ParseDecimalText(text)) & mask) != 0;
}

// ---- CFeature_PlugIn ----

CFeature_PlugIn::CFeature_PlugIn(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                                 const DxdNode& node, bool needOptionUpdate)
    : CFeature(manager, container, name, kModelPlugIn, needOptionUpdate), node_(node) {
  // The base constructor has already read the customisation by feature name; node_ was not set at
  // that point, so node lookups can only start here.
  CDeviceModel* plugIn = Model(kModelPlugIn);
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (plugIn && plugIn->GetFeatureNodeAttribute(node_, KeywordMapKeyword(), &type, &value, &size) == S_OK)
    coreFeature_ = AttributeText(type, value, size);
  // The result is not needed: if loading fails, the map stays empty and options go to the core
  // under their own names.
  if (IsMapped()) LoadCoreOptionMap(container_);
}

CFeature_PlugIn::CFeature_PlugIn(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                 const PlugInFeatureFact& fact, bool needOptionUpdate)
    : CFeature(manager, container, CFeatureName(CFeatureName::Kept{fact.name}), kModelPlugIn, needOptionUpdate),
      coreFeature_(fact.coreFeature),
      node_(fact.node) {
  // The core feature name comes ready in the fact, so only the option map is read from the plug-in
  // model.
  if (IsMapped()) LoadCoreOptionMap(container_);
}

CFeature_PlugIn::~CFeature_PlugIn() = default;

// The same keyword serves the feature node and its option nodes, so both levels of the mapping
// come from the same kind of core description.
PCSTR CFeature_PlugIn::KeywordMapKeyword() const {
  return IsHostBasedCore() ? "*GPDKeywordMap:" : "*PPDKeywordMap:";
}

// Collects the core name of each option that declares one. Options without the keyword stay out of
// the map and are later passed on unchanged.
HRESULT CFeature_PlugIn::LoadCoreOptionMap(CDeviceModelContainer* container) {
  CDeviceModel* plugIn = container ? container->GetModel(kModelPlugIn) : nullptr;
  if (!plugIn) return E_FAIL;
  PCSTR* options = nullptr;
  DWORD count = 0;
  HRESULT hr = plugIn->EnumOptionsOfNode(node_, &options, &count);
  if (hr != S_OK) return hr;
  for (DWORD i = 0; i < count && options; ++i) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (options[i] &&
        plugIn->GetOptionNodeAttribute(node_, options[i], KeywordMapKeyword(), &type, &value, &size) == S_OK) {
      // The order list takes each name once. If an option is listed twice, it keeps its first
      // place while the later core name replaces the earlier one.
      if (!coreOptions_.count(options[i])) coreOptionOrder_.push_back(options[i]);
      coreOptions_[options[i]] = AttributeText(type, value, size);
    }
  }
  return S_OK;
}

// The output is filled in either case: with the core name if there is one, otherwise with the
// option itself. Callers can therefore use it without looking at the result; null becomes empty
// text.
bool CFeature_PlugIn::TranslateToCoreOption(PCSTR option, std::string& out) {
  out = option ? option : "";
  auto it = coreOptions_.find(out);
  if (it == coreOptions_.end()) return false;
  out = it->second;
  return true;
}

// Several plug-in options may share a core option, and then the one listed first wins: if "Plain"
// and "Bond" both map to "Standard", a core value of "Standard" reads as "Plain". A value without
// a match keeps the core's name. The returned text is a key of coreOptions_.
void CFeature_PlugIn::TranslateFromCore(PCSTR* option) {
  if (!option || !*option) return;
  for (const std::string& plugInOption : coreOptionOrder_) {
    auto it = coreOptions_.find(plugInOption);
    // No end check is needed, because LoadCoreOptionMap stores a map entry for each name it adds
    // to the order list.
    if (it->second == *option) {
      *option = it->first.c_str();
      return;
    }
  }
}

HRESULT CFeature_PlugIn::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (keyword && std::strcmp(keyword, "NeedOptionUpdate") == 0) return GetNeedOptionUpdate(type, value, size);
  CDeviceModel* plugIn = Model(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  HRESULT hr = plugIn->GetFeatureNodeAttribute(node_, keyword, type, value, size);
  CDeviceModel* core = Model(kModelCore);
  // A display name of "unknown" is a placeholder in the plug-in's description, so a mapped feature
  // shows the core's name. All three outputs must be present for the value to be recognised.
  if (hr == S_OK && IsMapped() && core && keyword && std::strcmp(keyword, "DisplayName") == 0 && type && value &&
      size && IsWideUnknown(*type, *value, *size))
    return core->GetFeatureAttribute(coreFeature_.c_str(), keyword, type, value, size);
  return hr;
}

HRESULT CFeature_PlugIn::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  CDeviceModel* plugIn = Model(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  HRESULT hr = plugIn->GetOptionNodeAttribute(node_, option, keyword, type, value, size);
  CDeviceModel* core = Model(kModelCore);
  // The plug-in's own entry wins; the core is asked only when that lookup does not give S_OK, and
  // under its own feature and option names.
  if (hr != S_OK && IsMapped() && core) {
    std::string coreOption;
    TranslateToCoreOption(option, coreOption);
    return core->GetOptionAttribute(coreFeature_.c_str(), coreOption.c_str(), keyword, type, value, size);
  }
  return hr;
}

// Attribute objects come from the plug-in node alone; unlike the plain attributes they have no
// fallback to the core.
HRESULT CFeature_PlugIn::GetFeatureAttributeObject(PCSTR keyword, CDDAttribute& attribute) {
  CDeviceModel* plugIn = Model(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  return plugIn->GetFeatureNodeAttributeObject(node_, keyword, attribute);
}

HRESULT CFeature_PlugIn::GetOptionAttributeObject(PCSTR option, PCSTR keyword, CDDAttribute& attribute) {
  CDeviceModel* plugIn = Model(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  return plugIn->GetOptionNodeAttributeObject(node_, option, keyword, attribute);
}

// Only the exact text "PRINTER_PROPERTY" gives 2. Any other text, or an attribute that cannot be
// read, gives 1.
LONG CFeature_PlugIn::GetFeatureType() {
  std::string text;
  if (GetFeatureAttributeText("*Featuretype:", text) != S_OK) return 1;
  return text == "PRINTER_PROPERTY" ? 2 : 1;
}

BYTE CFeature_PlugIn::GetInputType() {
  std::string text;
  // An *InputType: entry settles the matter, even with an unlisted text, which gives 6. *Action:
  // is consulted only when that entry is absent, and then its mere presence counts, not its text.
  if (GetFeatureAttributeText("*InputType:", text) == S_OK) {
    if (text == "Integer") return 2;
    if (text == "Text") return 7;
    return 6;
  }
  std::string action;
  return GetFeatureAttributeText("*Action:", action) == S_OK ? 8 : 6;
}

HRESULT CFeature_PlugIn::EnumOptions(PCSTR** options, DWORD* count, DWORD flags) {
  return IsMapped() ? EnumMappedOptions(options, count, flags) : EnumOwnOptions(options, count, flags);
}

// Fills ownOptions_ once from the plug-in node. The array belongs to this object, while the
// strings it points to remain the model's.
HRESULT CFeature_PlugIn::EnumOwnOptions(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  if (ownOptions_.empty()) {
    CDeviceModel* plugIn = Model(kModelPlugIn);
    if (!plugIn) return E_FAIL;
    PCSTR* list = nullptr;
    DWORD n = 0;
    HRESULT hr = plugIn->EnumOptionsOfNode(node_, &list, &n);
    if (hr != S_OK) return hr;
    for (DWORD i = 0; i < n && list; ++i)
      if (list[i]) ownOptions_.push_back(list[i]);
  }
  *options = ownOptions_.data();
  *count = static_cast<DWORD>(ownOptions_.size());
  return S_OK;
}

// Offers only those plug-in options whose core counterpart exists, in the plug-in's order. If
// "Fine" maps to "600dpi" and "Draft" to "300dpi" but the core lists only "600dpi", the result is
// "Fine". Uses the same ownOptions_ cache as EnumOwnOptions.
HRESULT CFeature_PlugIn::EnumMappedOptions(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  if (ownOptions_.empty()) {
    CDeviceModel* plugIn = Model(kModelPlugIn);
    CDeviceModel* core = Model(kModelCore);
    if (!plugIn || !core) return E_FAIL;
    PCSTR* coreList = nullptr;
    DWORD coreCount = 0;
    if (core->EnumOptions(coreFeature_.c_str(), &coreList, &coreCount) != S_OK || (coreCount && !coreList))
      return E_FAIL;
    PCSTR* own = nullptr;
    DWORD ownCount = 0;
    // A plug-in node that cannot be enumerated is treated like one without options: the core's
    // list is then offered as it is.
    if (plugIn->EnumOptionsOfNode(node_, &own, &ownCount) != S_OK || ownCount == 0 || !own) {
      // The core's strings live as long as its helper; keep copies.
      for (DWORD i = 0; i < coreCount; ++i)
        if (coreList[i]) ownOptionTexts_.emplace_back(coreList[i]);
      // Pointers are taken in a second pass, when no further insertion can move the copied
      // strings.
      for (const std::string& t : ownOptionTexts_) ownOptions_.push_back(t.c_str());
    } else {
      for (DWORD i = 0; i < ownCount; ++i) {
        if (!own[i]) continue;
        std::string coreOption;
        TranslateToCoreOption(own[i], coreOption);
        // Stops at the first match, so a name repeated in the core's list does not add the option
        // twice.
        for (DWORD j = 0; j < coreCount; ++j) {
          if (coreList[j] && coreOption == coreList[j]) {
            ownOptions_.push_back(own[i]);
            break;
          }
        }
      }
    }
  }
  *options = ownOptions_.data();
  *count = static_cast<DWORD>(ownOptions_.size());
  return S_OK;
}

// Raw data is kept by the plug-in model even when the feature is mapped; the core is not involved.
HRESULT CFeature_PlugIn::DoGetCurrentOptionData(void* buffer, DWORD* size) {
  CDeviceModel* plugIn = Model(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  return plugIn->GetOptionData(name_.c_str(), buffer, size);
}

HRESULT CFeature_PlugIn::DoSetCurrentOptionData(const void* data, DWORD size) {
  CDeviceModel* plugIn = Model(kModelPlugIn);
  if (!plugIn) return E_FAIL;
  return plugIn->SetOptionData(name_.c_str(), data, size);
}

HRESULT CFeature_PlugIn::DoGetCurrentOption(PCSTR* option) {
  if (!IsMapped()) return CFeature::DoGetCurrentOption(option);
  CDeviceModel* core = Model(kModelCore);
  if (!core) return E_FAIL;
  HRESULT hr = core->GetOption(coreFeature_.c_str(), option);
  // The option is translated only on S_OK, since otherwise it may not have been set.
  if (hr == S_OK) TranslateFromCore(option);
  return hr;
}

HRESULT CFeature_PlugIn::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  if (!IsMapped()) return CFeature::DoGetCurrentOptionFromDevmode(devmode, size, option);
  CDeviceModel* core = Model(kModelCore);
  if (!core) return E_FAIL;
  HRESULT hr = core->GetOptionFromDevmode(devmode, size, coreFeature_.c_str(), option);
  if (hr == S_OK) TranslateFromCore(option);
  return hr;
}

HRESULT CFeature_PlugIn::DoSetCurrentOption(PCSTR option, DWORD* result) {
  if (!IsMapped()) return CFeature::DoSetCurrentOption(option, result);
  CDeviceModel* core = Model(kModelCore);
  if (!core) return E_FAIL;
  std::string coreOption;
  TranslateToCoreOption(option, coreOption);
  HRESULT hr = core->SetOption({coreFeature_.c_str(), coreOption.c_str()}, result);
  // The host-based core may refuse an option the plug-in keeps itself.
  if (!IsHostBasedCore() || hr == S_OK) return hr;
  // The retry uses the caller's original option and this feature's own name, not the translated
  // pair. With any other core, the core's refusal is final.
  return CFeature::DoSetCurrentOption(option, result);
}

// For a mapped feature only the first pair reaches the core, rewritten to the core's feature and
// option names; the feature name inside the pair is not looked at. If a host-based core declines,
// the caller's pairs go unchanged to the base method.
HRESULT CFeature_PlugIn::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                               const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                               DWORD* pairsWritten, DWORD* result) {
  if (!IsMapped())
    return CFeature::DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
  CDeviceModel* core = Model(kModelCore);
  if (!core) return E_FAIL;
  // Has to come before pairs[0] is read below.
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  std::string coreOption;
  TranslateToCoreOption(pairs[0].pszOption, coreOption);
  PRINT_FEATURE_OPTION pair{coreFeature_.c_str(), coreOption.c_str()};
  HRESULT hr = core->SetOptions(devmode, size, resolveConflicts, &pair, 1, pairsWritten, result);
  if (!IsHostBasedCore() || hr == S_OK) return hr;
  return CFeature::DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

// ---- core and system features ----

LONG CFeature_GpdPpd::GetFeatureType() {
  std::string text;
  return GetFeatureAttributeText("OpenGroupType", text) == S_OK && text == "InstallableOptions" ? 2 : 1;
}

namespace {

// The order is fixed: the version kind, counted from 1, selects the entry.
PCSTR kOsTypes[] = {"Windows2000", "WindowsXP", "Windows2003", "WindowsVista", "Windows10OrLater"};
PCSTR kCpuTypes[] = {"Intelx86", "AMD64"};
PCSTR kPluginTypes[] = {"PScript", "UniDrv"};

// Loads a system library inside the plug-in's own activation context; a
// context that cannot be activated fails the load.
HMODULE LoadInOwnContext(LPCWSTR name) {
  HMODULE self = nullptr;
  HANDLE context = INVALID_HANDLE_VALUE;
  WCHAR file[MAX_PATH];
  // Looks up the module that contains this function, which may be a DLL and not the program. The
  // reference count is left alone, so self must not be freed.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&LoadInOwnContext), &self)) {
    DWORD n = GetModuleFileNameW(self, file, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut off, and a cut path must not be used as
    // the manifest source.
    if (n > 0 && n < MAX_PATH) {
      ACTCTXW desc{};
      desc.cbSize = sizeof desc;
      desc.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
      desc.lpSource = file;
      desc.lpResourceName = MAKEINTRESOURCEW(ISOLATIONAWARE_MANIFEST_RESOURCE_ID);
      context = CreateActCtxW(&desc);
    }
  }
  ULONG_PTR cookie = 0;
  HMODULE module = nullptr;
  // Without a context of its own the load is still tried with a null handle. A failed
  // CreateActCtxW also returns INVALID_HANDLE_VALUE, so this one test covers both cases.
  if (ActivateActCtx(context == INVALID_HANDLE_VALUE ? nullptr : context, &cookie)) {
    module = LoadLibraryW(name);
    // The cookie must be given back on the same thread before the context is released; the loaded
    // library stays loaded.
    DeactivateActCtx(0, cookie);
  }
  if (context != INVALID_HANDLE_VALUE) ReleaseActCtx(context);
  return module;
}

}  // namespace

HRESULT CFeature_OSType::EnumOptions(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  *options = kOsTypes;
  *count = 5;
  return S_OK;
}

HRESULT CFeature_OSType::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  if (!option) return E_FAIL;
  DWORD kind = GetWindowsVersionKind();
  // Keeps the index inside the table: kind 1 reads "Windows2000" and 5 reads "Windows10OrLater".
  // The answer describes the running system, so the devmode is not consulted.
  if (kind < 1 || kind > 5) return E_FAIL;
  *option = kOsTypes[kind - 1];
  return S_OK;
}

HRESULT CFeature_CPUType::EnumOptions(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  *options = kCpuTypes;
  *count = 2;
  return S_OK;
}

HRESULT CFeature_CPUType::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  if (!option) return E_FAIL;
  HMODULE kernel = LoadInOwnContext(u"Kernel32.dll");
  if (!kernel) return E_FAIL;
  SYSTEM_INFO info{};
  using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
  // GetNativeSystemInfo reports the real processor: a 32-bit process on 64-bit Windows sees AMD64
  // there, while GetSystemInfo would say Intel. The latter is used only if the export is absent.
  if (auto native = reinterpret_cast<NativeInfo>(
          reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetNativeSystemInfo"))))
    native(&info);
  else
    GetSystemInfo(&info);
  // The library can go now, since info is a local copy and the function pointer is not used again.
  FreeLibrary(kernel);
  if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) {
    *option = kCpuTypes[0];
    return S_OK;
  }
  if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
    *option = kCpuTypes[1];
    return S_OK;
  }
  // Other architectures, such as ARM64, have no entry in the table.
  return E_FAIL;
}

// Replaces GetOptionList itself and not EnumOptions, so neither the macro filter nor the option
// cache applies to this list.
HRESULT CFeature_PluginType::GetOptionList(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  *options = kPluginTypes;
  *count = 2;
  return S_OK;
}

HRESULT CFeature_PluginType::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  // The core in use decides, not the devmode: a host-based core gives "UniDrv", anything else,
  // including a missing container, "PScript".
  if (!option) return E_FAIL;
  *option = IsHostBasedCore() ? kPluginTypes[1] : kPluginTypes[0];
  return S_OK;
}

}  // namespace Qvpf
