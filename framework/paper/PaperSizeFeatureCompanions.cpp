/*
 * Lets several settings offer papers by borrowing from "PaperSize": option lists are built from
 * its groups, filtered by macros or the custom-size limits, and attributes not answered locally
 * are asked of it. The output paper stores its option keyword together with a checksum of the form
 * name and, for a local form, the dimensions. The margins entries store a number instead, so
 * writing and reading must use the same mapping. Answers are handed out as pointers, so the texts
 * are kept in members or static storage. The custom-size limits come as text, from the description
 * or from the core.
 */
#include "paper/PaperSizeFeatureCompanions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/DeviceModelContainer.h"
#include "model/IDeviceModelMgr.h"
#include "model/ModelText.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr char kSameAsPaperSize[] = "SameAsPaperSize";
constexpr char kNotDefined[] = "NotDefined";
constexpr char kCompanionSpecifySize[] = "SpecifySize";
constexpr UINT kSameAsTextId = 23052;
constexpr UINT kNotDefinedTextId = 35409;
// Splits the stored margins numbers in two: below it they are "*DdmMap:" numbers of fixed sizes,
// from it upwards they are derived from form names.
constexpr DWORD kFirstFormNumber = 20000;

// Hands out the address of `v` without copying, so the data must outlive the call: pass a member
// or static storage, not a local. Each of the three outputs may be null.
void PutCompanionData(DWORD* type, PBYTE* value, DWORD* size, DWORD t, const void* v, DWORD s) {
  if (type) *type = t;
  if (value) *value = reinterpret_cast<PBYTE>(const_cast<void*>(v));
  if (size) *size = s;
}

// The size is in bytes and leaves out the terminating NUL, so a text of four characters reports 8.
// An empty text is a failure, which is how a string that could not be loaded reaches the caller.
HRESULT PutWide(DWORD* type, PBYTE* value, DWORD* size, const std::u16string& text) {
  if (text.empty()) return E_FAIL;
  PutCompanionData(type, value, size, kAttrWideText, text.c_str(), static_cast<DWORD>(text.size() * sizeof(WCHAR)));
  return S_OK;
}

bool IsLocalFormKeyword(PCSTR option) { return option && std::strncmp(option, "QVL_", 4) == 0; }

bool Within(LONG v, LONG min, LONG max) { return min <= v && v <= max; }

}  // namespace

// The dimension of a "PaperSize" option within the custom-size limits.
static bool DimensionWithin(IDeviceModelMgr* manager, const std::string& option, LONG maxWidth, LONG minWidth,
                            LONG maxLength, LONG minLength) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  // A paper whose dimension cannot be read counts as outside the limits and so drops out of the
  // list.
  if (manager->GetOptionAttribute("PaperSize", option.c_str(), "PaperDimension", &type, &value, &size) != S_OK ||
      !value || size < 2 * sizeof(LONG))
    return false;
  LONG dimension[2];
  std::memcpy(dimension, value, sizeof dimension);
  // Both ends are inclusive. Width is held against width and length against length; a sheet that
  // would fit only when turned is left out.
  return Within(dimension[0], minWidth, maxWidth) && Within(dimension[1], minLength, maxLength);
}

// ---- CFeature_OutputPaperSize ----

CFeature_OutputPaperSize::~CFeature_OutputPaperSize() = default;

// Rebuilt on each call, ignoring the flags. The order is "SameAsPaperSize", the fixed sizes that
// can be output, then the forms within the limits. The cache is emptied first because its pointers
// lead into listTexts_, which is replaced at the end.
HRESULT CFeature_OutputPaperSize::GetOptionList(PCSTR** options, DWORD* count, DWORD) {
  if (!options || !count) return E_INVALIDARG;
  optionCache_.clear();
  std::vector<std::string> list{kSameAsPaperSize};

  std::vector<std::string> fixed;
  if (!PaperSizeOptions(kPaperListFixed | kPaperListNoMacro, fixed)) return E_FAIL;
  std::vector<std::string> excluded;
  // A macro that cannot be evaluated excludes nothing, so the fixed sizes stay on offer.
  if (!EvaluateMacro("@CM_PaperSize_Fixed_CannotOutput", "PaperSize", excluded)) excluded.clear();
  for (const std::string& o : fixed)
    if (std::find(excluded.begin(), excluded.end(), o) == excluded.end()) list.push_back(o);
  // Runs before the forms are added, so this macro filters "SameAsPaperSize" and the fixed sizes,
  // while the forms answer to the size limits alone.
  FilterOptionsByMacro(name_, list);

  std::vector<std::string> forms;
  if (!PaperSizeOptions(kPaperListCommon | kPaperListLocal, forms)) return E_FAIL;
  LONG maxWidth, minWidth, maxLength, minLength;
  // Unreadable limits fail the whole list instead of letting forms through unmeasured.
  if (!ReadCustomSizeLimits(manager_, maxWidth, minWidth, maxLength, minLength)) return E_FAIL;
  for (const std::string& o : forms)
    if (DimensionWithin(manager_, o, maxWidth, minWidth, maxLength, minLength)) list.push_back(o);

  // The move must come before AnswerList: the option pointers would dangle after the return if
  // they led into the local list.
  listTexts_ = std::move(list);
  return AnswerList(listTexts_, options, count);
}

HRESULT CFeature_OutputPaperSize::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                                     DWORD* size) {
  if (!option || !keyword) return E_FAIL;
  if (std::strcmp(option, kSameAsPaperSize) == 0) {
    if (std::strcmp(keyword, "DisplayName") == 0) {
      // Loaded on first use and kept in a member, since the caller receives a pointer to it. After
      // a failed load the member stays empty, so the next call tries again.
      if (sameAsText_.empty() && !LoadDescriptionString(kSameAsTextId, sameAsText_)) sameAsText_.clear();
      return PutWide(type, value, size, sameAsText_);
    }
    if (std::strcmp(keyword, "FormName") == 0) {
      // One backslash, 2 bytes without the NUL, stands for the form name. It does not depend on
      // the selected paper, so the checksum of "SameAsPaperSize" stays the same when "PaperSize"
      // changes.
      static const WCHAR kBackslash[] = u"\\";
      PutCompanionData(type, value, size, kAttrWideText, kBackslash, sizeof(WCHAR));
      return S_OK;
    }
    // Other attributes are those of the paper selected in "PaperSize" at this moment, so the
    // answer changes with that setting.
    std::string paper;
    if (manager_->GetValue("PaperSize", paper) != S_OK) return E_FAIL;
    return manager_->GetOptionAttribute("PaperSize", paper.c_str(), keyword, type, value, size);
  }
  // DoGetCurrentOption answers "SpecifySize" for a stored local form, so its dimension has to be
  // the one saved with that form and not the custom size of "PaperSize". The saved size is read
  // last, once keyword and option match.
  if (std::strcmp(keyword, "PaperDimension") == 0 && std::strcmp(option, kCompanionSpecifySize) == 0 &&
      GetSelectedLocalFormSize()) {
    dimension_[0] = localWidth_;
    dimension_[1] = localLength_;
    PutCompanionData(type, value, size, kAttrSize, dimension_, sizeof dimension_);
    return S_OK;
  }
  return AskPaperSize(option, keyword, type, value, size);
}

HRESULT CFeature_OutputPaperSize::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (keyword && std::strcmp(keyword, "DefaultOption") == 0) {
    std::vector<std::string> yielded;
    // Only the first option the macro yields counts. With any other result the default is the
    // locale's paper from the base class. The size here includes the NUL, 16 bytes, unlike the
    // wide texts.
    if (EvaluateMacro("@CM_OutputPaperSize", "", yielded) && !yielded.empty() && yielded.front() == kSameAsPaperSize) {
      PutCompanionData(type, value, size, kAttrText, kSameAsPaperSize, sizeof kSameAsPaperSize);
      return S_OK;
    }
  }
  return CFeature_PaperSize_Common::QueryFeatureAttribute(keyword, type, value, size);
}

// Moves the value of the setting named by "*InheritFrom:" into "OutputPaperSize". The source is
// then set to "INITIAL", which makes later calls return early; without that mark each read would
// overwrite a newer choice.
void CFeature_OutputPaperSize::InheritOutputPaperSize() {
  std::vector<std::string> from;
  if (manager_->GetFeatureAttribute("OutputPaperSize", "*InheritFrom:", from) != S_OK || from.empty()) return;
  const std::string source = from.front();
  std::string value;
  if (source.empty() || manager_->GetValue(source, value) != S_OK || value == "INITIAL") return;
  manager_->SetValue("OutputPaperSize", value);
  manager_->SetValue(source, std::string("INITIAL"));
}

bool CFeature_OutputPaperSize::FormNameChecksum(const std::string& option, WORD& checksum) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  // Asks this class's own GetOptionAttribute, so "SameAsPaperSize" gets its fixed name. The
  // checksum covers exactly the bytes reported, without a NUL where the text came from PutWide.
  if (GetOptionAttribute(option.c_str(), "FormName", &type, &value, &size) != S_OK || !value) return false;
  checksum = Checksum16(value, size);
  return true;
}

// True when the stored form no longer matches its recorded checksum; the setting is then put back
// to the factory default if there is one. A name that cannot be read counts as 0, so with 0x1234
// recorded a vanished form is a mismatch. A recorded 0 means there is nothing to compare.
bool CFeature_OutputPaperSize::CheckOutputFormChecksum(const std::string& option) {
  WORD checksum = 0;
  if (!FormNameChecksum(option, checksum)) checksum = 0;
  LONG stored = 0;
  if (manager_->GetValue("SelectedOutputFormCRC", stored) != S_OK) stored = 0;
  if (stored == 0 || static_cast<WORD>(stored & 0xFFFF) == checksum) return false;
  std::vector<std::string> factory;
  if (manager_->GetFeatureAttribute("OutputPaperSize", "*FactoryDefault:", factory) == S_OK && !factory.empty())
    manager_->SetValue("OutputPaperSize", factory.front());
  return true;
}

HRESULT CFeature_OutputPaperSize::DoGetCurrentOption(PCSTR* option) {
  if (!option) return E_INVALIDARG;
  // A call arriving while another is running gets the plain stored option, so the manager calls
  // below cannot recurse without end. Each way out after this point has to clear the flag again.
  if (reading_) return CFeature_PlugIn::DoGetCurrentOption(option);
  reading_ = true;
  // Has to come before the read, so that a value just moved over is the one answered.
  InheritOutputPaperSize();
  PCSTR stored = nullptr;
  HRESULT hr = CFeature_PlugIn::DoGetCurrentOption(&stored);
  if (FAILED(hr) || !stored) {
    reading_ = false;
    return FAILED(hr) ? hr : E_FAIL;
  }
  const std::string value = stored;
  // Outside initialisation a local form is shown as "SpecifySize", and the checksum test is
  // skipped for it. GetOptionAttribute then supplies the saved dimensions. While the init flag is
  // set the keyword itself goes on to the test below.
  if (!manager_->GetInitFlag() && IsLocalFormKeyword(value.c_str())) {
    reading_ = false;
    *option = kCompanionSpecifySize;
    return S_OK;
  }
  // The test may have replaced the stored option, so `value` is out of date and the option is read
  // anew.
  if (CheckOutputFormChecksum(value)) {
    hr = CFeature_PlugIn::DoGetCurrentOption(option);
    reading_ = false;
    return hr;
  }
  reading_ = false;
  answer_ = value;
  *option = answer_.c_str();
  return S_OK;
}

void CFeature_OutputPaperSize::StoreOutputFormChecksum(const std::string& option) {
  WORD checksum = 0;
  if (FormNameChecksum(option, checksum)) manager_->SetValue("SelectedOutputFormCRC", static_cast<LONG>(checksum));
}

// Keeps the dimensions of a local form in the settings, where GetSelectedLocalFormSize finds them
// without asking for the form again. For other kinds of paper the saved size is left as it was.
void CFeature_OutputPaperSize::StoreSelectedLocalFormSize(const std::string& option) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  LONG kind = 0;
  if (GetOptionAttribute(option.c_str(), "FormType", &type, &value, &size) != S_OK || !value || size < sizeof kind)
    return;
  // The kind is copied out before the next query reuses `value` and `size`.
  std::memcpy(&kind, value, sizeof kind);
  if (kind != kPaperLocal) return;
  LONG dimension[2];
  if (GetOptionAttribute(option.c_str(), "PaperDimension", &type, &value, &size) != S_OK || !value ||
      size < sizeof dimension)
    return;
  std::memcpy(dimension, value, sizeof dimension);
  manager_->SetValue("SelectedLocalFormWidth", dimension[0]);
  manager_->SetValue("SelectedLocalFormLength", dimension[1]);
}

HRESULT CFeature_OutputPaperSize::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                                        const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                                        DWORD* pairsWritten, DWORD* result) {
  if (!pairs || pairCount == 0 || !pairs[0].pszOption) return E_INVALIDARG;
  const std::string option = pairs[0].pszOption;
  HRESULT hr =
      CFeature_PlugIn::DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
  // Checksum and size are recorded only once the option itself was stored with S_OK; other success
  // codes skip them too. Only the first pair is followed up.
  if (hr == S_OK) {
    StoreOutputFormChecksum(option);
    StoreSelectedLocalFormSize(option);
  }
  return hr;
}

HRESULT CFeature_OutputPaperSize::DoSetCurrentOption(PCSTR option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  // Copied because `option` may point into storage of this feature, such as answer_, which the
  // call below could change.
  const std::string chosen = option;
  HRESULT hr = CFeature_PlugIn::DoSetCurrentOption(option, result);
  if (hr == S_OK) {
    StoreOutputFormChecksum(chosen);
    StoreSelectedLocalFormSize(chosen);
  }
  return hr;
}

// Reads the stored option through the base class: this class's own DoGetCurrentOption would answer
// "SpecifySize" and hide the "QVL_" prefix looked for here. A saved length that cannot be read
// becomes 0, and the result is still true.
bool CFeature_OutputPaperSize::GetSelectedLocalFormSize() {
  PCSTR stored = nullptr;
  if (CFeature_PlugIn::DoGetCurrentOption(&stored) != S_OK || manager_->GetInitFlag() ||
      !IsLocalFormKeyword(stored))
    return false;
  if (manager_->GetValue("SelectedLocalFormWidth", localWidth_) != S_OK) localWidth_ = 0;
  if (manager_->GetValue("SelectedLocalFormLength", localLength_) != S_OK) localLength_ = 0;
  return true;
}

// ---- CFeature_MarginsPaperSize ----

CFeature_MarginsPaperSize::~CFeature_MarginsPaperSize() = default;

// Returns the sizes before the feature's macro is applied. The number mapping uses this list as
// well, so a size the macro hides can still be stored and read back.
bool CFeature_MarginsPaperSize::ListEntryFixedSizes(std::vector<std::string>& out) {
  return PaperSizeOptions(kPaperListFixed | kPaperListNoMacro, out);
}

// Appends to `out` and leaves it untouched on failure. Local forms are not asked for, only common
// ones within the limits.
bool CFeature_MarginsPaperSize::ListEntryFormSizes(std::vector<std::string>& out) {
  std::vector<std::string> forms;
  LONG maxWidth, minWidth, maxLength, minLength;
  if (!PaperSizeOptions(kPaperListCommon, forms) ||
      !ReadCustomSizeLimits(manager_, maxWidth, minWidth, maxLength, minLength))
    return false;
  for (const std::string& o : forms)
    if (DimensionWithin(manager_, o, maxWidth, minWidth, maxLength, minLength)) out.push_back(o);
  return true;
}

HRESULT CFeature_MarginsPaperSize::GetOptionList(PCSTR** options, DWORD* count, DWORD) {
  if (!options || !count) return E_INVALIDARG;
  optionCache_.clear();
  std::vector<std::string> list;
  if (!ListEntryFixedSizes(list)) return E_FAIL;
  // Filters the fixed sizes alone. The forms and "NotDefined" are added afterwards, so the macro
  // cannot remove them, and "NotDefined" ends up first.
  FilterOptionsByMacro(name_, list);
  if (!ListEntryFormSizes(list)) return E_FAIL;
  list.insert(list.begin(), kNotDefined);
  listTexts_ = std::move(list);
  return AnswerList(listTexts_, options, count);
}

HRESULT CFeature_MarginsPaperSize::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                                      DWORD* size) {
  if (!option || !keyword) return E_FAIL;
  if (std::strcmp(option, kNotDefined) == 0 && std::strcmp(keyword, "DisplayName") == 0) {
    if (notDefinedText_.empty() && !LoadDescriptionString(kNotDefinedTextId, notDefinedText_))
      notDefinedText_.clear();
    return PutWide(type, value, size, notDefinedText_);
  }
  return AskPaperSize(option, keyword, type, value, size);
}

HRESULT CFeature_MarginsPaperSize::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  // Entry 1 starts with the locale's paper from the base class; the other entries start as
  // "NotDefined".
  if (keyword && std::strcmp(keyword, "DefaultOption") == 0 && name_ != "MarginsEntry1_PaperSize") {
    PutCompanionData(type, value, size, kAttrText, kNotDefined, sizeof kNotDefined);
    return S_OK;
  }
  return CFeature_PaperSize_Common::QueryFeatureAttribute(keyword, type, value, size);
}

bool CFeature_MarginsPaperSize::DdmMapNumber(const std::string& option, DWORD& number) {
  std::vector<std::string> values;
  if (manager_->GetOptionAttribute(std::string("PaperSize"), option, std::string("*DdmMap:"), values) != S_OK ||
      values.empty())
    return false;
  number = StringToUInt(values.front());
  return true;
}

// Derives a form's number from its display name up to the last "(", so what stands in the brackets
// does not affect it. Without a "(", or with nothing before it, the result is 0, which reads back
// as "NotDefined".
WORD CFeature_MarginsPaperSize::FormNumber(PCSTR option) {
  PCWSTR name = nullptr;
  if (!option || manager_->GetOptionDisplayName("PaperSize", option, &name) != S_OK || !name) return 0;
  const std::u16string text = name;
  const size_t open = text.rfind(u'(');
  if (open == std::u16string::npos || open == 0) return 0;
  // The name before the "(" with its terminating NUL.
  std::u16string head = text.substr(0, open);
  head.push_back(u'\0');
  // These bytes, NUL and any space before the "(" included, decide the stored number. Hashing
  // anything else would leave numbers already in the settings without a matching form.
  const WORD checksum = Checksum16(reinterpret_cast<const BYTE*>(head.data()),
                                   static_cast<DWORD>(head.size() * sizeof(WCHAR)));
  // Lifts low checksums out of the range of the fixed sizes: 5 becomes 20005, while 30000 stays.
  // The highest lifted value is 39999, so the WORD does not overflow.
  return checksum >= kFirstFormNumber ? checksum : static_cast<WORD>(checksum + kFirstFormNumber);
}

// The writing half of the mapping that DoGetCurrentOption reverses: "0" for "NotDefined", the
// "*DdmMap:" number for a fixed size, the name's number for the rest.
bool CFeature_MarginsPaperSize::EntryNumberText(PCSTR option, std::string& text) {
  if (!option) return false;
  if (std::strcmp(option, kNotDefined) == 0) {
    text = "0";
    return true;
  }
  std::vector<std::string> fixed;
  ListEntryFixedSizes(fixed);
  auto found = std::find(fixed.begin(), fixed.end(), option);
  // The locale's default names the paper as the thing is ("Letter") where
  // the description may spell its keyword otherwise ("LETTER"): that paper,
  // else entry 1 would start as no paper at all.
  if (found == fixed.end()) {
    const std::string upper = ToUpperAscii(option);
    found = std::find_if(fixed.begin(), fixed.end(), [&](const std::string& o) { return ToUpperAscii(o) == upper; });
    // The lookup needs the description's own spelling. The pointer leads into `fixed`, which lives
    // until the function returns.
    if (found != fixed.end()) option = found->c_str();
  }
  if (found != fixed.end()) {
    // A size without a number could not be read back: refused.
    DWORD number = 0;
    if (!DdmMapNumber(option, number)) return false;
    text = std::to_string(number);
    return true;
  }
  text = std::to_string(FormNumber(option));
  return true;
}

HRESULT CFeature_MarginsPaperSize::DoSetCurrentOption(PCSTR option, DWORD* result) {
  std::string text;
  if (!EntryNumberText(option, text)) return E_FAIL;
  return CFeature_PlugIn::DoSetCurrentOption(text.c_str(), result);
}

// Sends a replacement pair with the number text straight to the plug-in model, since the caller's
// pair holds an option keyword. Only the first pair is written. `text` has to stay alive until
// SetOptions returns, because the pair points into it.
HRESULT CFeature_MarginsPaperSize::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                                         const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                                         DWORD* pairsWritten, DWORD* result) {
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  std::string text;
  if (!EntryNumberText(pairs[0].pszOption, text)) return E_FAIL;
  CDeviceModel* model = Model(kModelPlugIn);
  if (!model) return E_FAIL;
  const PRINT_FEATURE_OPTION pair{pairs[0].pszFeature, text.c_str()};
  return model->SetOptions(devmode, size, resolveConflicts, &pair, 1, pairsWritten, result);
}

HRESULT CFeature_MarginsPaperSize::DoGetCurrentOption(PCSTR* option) {
  if (!option) return E_INVALIDARG;
  PCSTR stored = nullptr;
  const HRESULT hr = CFeature_PlugIn::DoGetCurrentOption(&stored);
  if (FAILED(hr)) return hr;
  DWORD number = 0;
  // Missing or unreadable text counts as 0 and so gives "NotDefined".
  if (!stored || !ParseUInt(stored, number)) number = 0;
  answer_ = kNotDefined;
  // 1 to 19999 is looked up among the fixed sizes, 20000 and above among the forms. A number that
  // no listed paper has leaves the answer at "NotDefined".
  if (number != 0 && number < kFirstFormNumber) {
    std::vector<std::string> fixed;
    ListEntryFixedSizes(fixed);
    for (const std::string& o : fixed) {
      DWORD mapped = 0;
      if (DdmMapNumber(o, mapped) && mapped == number) {
        answer_ = o;
        break;
      }
    }
  } else if (number >= kFirstFormNumber) {
    std::vector<std::string> forms;
    ListEntryFormSizes(forms);
    // A checksum cannot be turned back into a name, so each form's number is computed again until
    // one fits; the first match wins.
    for (const std::string& o : forms)
      if (FormNumber(o.c_str()) == number) {
        answer_ = o;
        break;
      }
  }
  *option = answer_.c_str();
  return hr;
}

// ---- the preview and guide papers ----

HRESULT CFeature_wmPreviewPaperSize::GetOptionList(PCSTR** options, DWORD* count, DWORD) {
  // The texts go into the member because the answered pointers lead into them.
  return ListPreviewPapers(listTexts_, options, count);
}

HRESULT CFeature_wmPreviewPaperSize::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                                        DWORD* size) {
  return AskPaperSize(option, keyword, type, value, size);
}

HRESULT CFeature_SlotguidePaperSize::GetOptionList(PCSTR** options, DWORD* count, DWORD) {
  return ListPreviewPapers(listTexts_, options, count);
}

HRESULT CFeature_SlotguidePaperSize::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                                        DWORD* size) {
  return AskPaperSize(option, keyword, type, value, size);
}

// ---- CFeature_CustomSize ----

CFeature_CustomSize::~CFeature_CustomSize() = default;

// Decides where the limits come from: the description under the host-based core or from
// specification version 1.2 on, else the core. "1.2" leaves a difference of about 0 and passes,
// "1.1" leaves 0.1 and does not; the tolerance absorbs rounding.
bool CFeature_CustomSize::LimitsFromDescription() {
  if (IsHostBasedCore()) return true;
  std::string version;
  if (manager_->GetGlobalAttribute("*DXDSpecVersion:", version) != S_OK) return false;
  return 1.2 - std::strtod(version.c_str(), nullptr) < 0.0005;
}

HRESULT CFeature_CustomSize::ReadLimitsFromDescription() {
  auto read = [this](PCSTR keyword, std::string& text) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    // Calls the base class by name, since this class's own QueryFeatureAttribute would lead back
    // here. A limit already read is not asked for again.
    if (!text.empty() || CFeature_PlugIn::QueryFeatureAttribute(keyword, &type, &value, &size) != S_OK || !value)
      return;
    const char* t = reinterpret_cast<const char*>(value);
    // Stops at the NUL or at the reported size, whichever comes first, so an unterminated value is
    // not overrun.
    size_t n = 0;
    while (n < size && t[n]) ++n;
    text.assign(t, n);
  };
  read("*MaxValue:", maxText_);
  read("*MinValue:", minText_);
  // Both limits are required, even when the caller asked for just one.
  if (minText_.empty() || maxText_.empty()) return E_FAIL;
  return S_OK;
}

HRESULT CFeature_CustomSize::ReadLimitsFromCore() {
  CDeviceModel* core = Model(kModelCore);
  if (!core) return E_FAIL;
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (core->GetOptionAttribute("PageSize", "CustomPageSize", "ParamCustomPageSize", &type, &value, &size) != S_OK ||
      !value)
    return E_FAIL;
  DWORD triple;
  if (name_ == "CustomPageWidth")
    triple = 0;
  else if (name_ == "CustomPageLength")
    triple = 1;
  else
    return E_FAIL;
  LONG values[3];  // order, minimum, maximum
  // The attribute is read as consecutive triples of 12 bytes, the width's first and the length's
  // second, so the length needs at least 24 bytes.
  if (size < (triple + 1) * sizeof values) return E_FAIL;
  std::memcpy(values, value + triple * sizeof values, sizeof values);
  // Divided by 100 with the fraction dropped: 7650 becomes "76". A limit that already has a text
  // keeps it.
  if (minText_.empty()) minText_ = std::to_string(values[1] / 100);
  if (maxText_.empty()) maxText_ = std::to_string(values[2] / 100);
  return S_OK;
}

HRESULT CFeature_CustomSize::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  const bool isMax = keyword && std::strcmp(keyword, "*MaxValue:") == 0;
  const bool isMin = keyword && std::strcmp(keyword, "*MinValue:") == 0;
  if (!isMax && !isMin) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  const HRESULT hr = LimitsFromDescription() ? ReadLimitsFromDescription() : ReadLimitsFromCore();
  if (hr != S_OK) return hr;
  const std::string& text = isMax ? maxText_ : minText_;
  // Points into the member text, so the answer outlasts the call. The size counts the NUL: "76"
  // reports 3.
  PutCompanionData(type, value, size, kAttrText, text.c_str(), static_cast<DWORD>(text.size() + 1));
  return S_OK;
}

}  // namespace Qvpf
