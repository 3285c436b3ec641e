/*
 * Answers which paper sizes a printer offers, what a size measures and which one is selected, and
 * writes a new selection into the DEVMODE. Sizes live in two member lists: one matched from the
 * feature's options and the spooler's forms, kept once filled, and one read from the forms
 * database and reread on demand. Lookups by option, form name or DEVMODE load these lists first
 * and return pointers into them, which a rebuild invalidates. The PS and Uni classes supply names,
 * dimensions and imageable areas from the core model or from description keywords. Records hold
 * thousandths of a millimetre and the DEVMODE tenths, hence the factor 100.
 */
#include "paper/PaperSizeFeature.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "constraints/CstTarget.h"
#include "description/DxdAccess.h"
#include "model/DeviceModelContainer.h"
#include "model/IDeviceModelMgr.h"
#include "model/ModelText.h"
#include "paper/Form.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The custom size gets a record even when no spooler form matches it; its dimensions are worked
// out when asked for.
constexpr char kSpecifySize[] = "SpecifySize";
// An index from 0: the name search runs from the 119th form to the end, then over the first 118.
constexpr DWORD kFirstLateForm = 118;  // forms before it are searched last
// Counted in characters, not bytes.
constexpr DWORD kMaxFormName = 255;

// An out pointer may be null when the caller does not want that part. The value is passed on as a
// pointer without a copy, so the storage behind v must outlive the caller's use of it.
void Put(DWORD* type, PBYTE* value, DWORD* size, DWORD t, const void* v, DWORD s) {
  if (type) *type = t;
  if (value) *value = reinterpret_cast<PBYTE>(const_cast<void*>(v));
  if (size) *size = s;
}


// Wide text ends at its first null or at size bytes, whichever comes first, so it need not be
// terminated: 10 bytes give at most 5 characters. Other types are taken as UTF-8 text.
std::u16string WideOf(DWORD type, const BYTE* value, DWORD size) {
  if (!value) return {};
  if (type == kAttrWideText) {
    const WCHAR* w = reinterpret_cast<const WCHAR*>(value);
    size_t n = 0, max = size / sizeof(WCHAR);
    while (n < max && w[n]) ++n;
    return std::u16string(w, n);
  }
  return Utf8ToWide(AttributeText(type, value, size));
}

// Four 32-bit values of an attribute: binary data, or the first four
// numbers of a text.
bool FourValues(DWORD type, const BYTE* value, DWORD size, LONG (&out)[4]) {
  if (!value) return false;
  // Binary data needs at least 16 bytes. It is copied bytewise because a BYTE pointer promises no
  // alignment for LONG.
  if (type != kAttrText && type != kAttrWideText) {
    if (size < sizeof out) return false;
    std::memcpy(out, value, sizeof out);
    return true;
  }
  const std::string text = AttributeText(type, value, size);
  size_t found = 0;
  // Characters that belong to no number act as separators, and a minus counts only directly before
  // a digit: "12, -5 x 30 40" gives 12, -5, 30 and 40. Numbers after the fourth are ignored.
  for (size_t i = 0; i < text.size() && found < 4;) {
    const bool sign = text[i] == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
    if (!sign && !std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    out[found++] = ParseDecimalText(text.c_str() + i);
    // Steps over the sign or first digit, then over the remaining digits, so that the next pass
    // starts behind this number.
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  }
  // With fewer than four numbers out is partly filled, and the caller must not use it.
  return found == 4;
}

// Both ends belong to the range.
bool InLimits(LONG v, LONG min, LONG max) { return min <= v && v <= max; }

// The result is stored as SelectedFormType, and IsSelectedFormLocal compares it with "Local", so
// the spelling must stay the same in both places. kPaperCustom is covered by the default.
PCSTR KindText(LONG kind) {
  switch (kind) {
    case kPaperFixed: return "Fixed";
    case kPaperCommon: return "Common";
    case kPaperLocal: return "Local";
    default: return "Custom";
  }
}

}  // namespace

// Reads into a local array first, so the four results stay untouched unless every limit could be
// read.
bool ReadCustomSizeLimits(IDeviceModelMgr* manager, LONG& maxWidth, LONG& minWidth, LONG& maxLength,
                          LONG& minLength) {
  if (!manager) return false;
  // Takes the first value when the attribute has several.
  auto read = [manager](const char* feature, const char* keyword, LONG& out) {
    std::vector<std::string> values;
    if (manager->GetFeatureAttribute(feature, keyword, values) != S_OK || values.empty()) return false;
    out = ParseDecimalText(values.front().c_str());
    return true;
  };
  LONG v[4];
  if (!read("CustomPageLength", "*MaxValue:", v[0]) || !read("CustomPageLength", "*MinValue:", v[1]) ||
      !read("CustomPageWidth", "*MaxValue:", v[2]) || !read("CustomPageWidth", "*MinValue:", v[3]))
    return false;
  // Scales the limits to the units of the form records they are compared with: 2970 becomes
  // 297000.
  maxLength = v[0] * 100;
  minLength = v[1] * 100;
  maxWidth = v[2] * 100;
  minWidth = v[3] * 100;
  return true;
}

// ---- CFeature_PaperSize_Common ----

CFeature_PaperSize_Common::CFeature_PaperSize_Common(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                                     const char* name, const DxdNode& node, bool needOptionUpdate)
    : CFeature_PlugIn(manager, container, name, node, needOptionUpdate) {}

CFeature_PaperSize_Common::~CFeature_PaperSize_Common() = default;

// The default paper follows the user's country instead of the description. The size counts the
// terminating null, so "A4" is 3 bytes, and the pointer stays valid because it refers to a
// literal.
HRESULT CFeature_PaperSize_Common::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (keyword && std::strcmp(keyword, "DefaultOption") == 0) {
    PCSTR paper = GetLocaleDefaultPaperSize();
    Put(type, value, size, kAttrText, paper, static_cast<DWORD>(std::strlen(paper) + 1));
    return S_OK;
  }
  return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
}

// The codes follow telephone country codes. 1 and 52 give Letter and 44 gives A4; 55 and 593 fall
// in the gaps between the ranges and give A4 too. A4 is also the answer when the country cannot be
// read.
PCSTR CFeature_PaperSize_Common::GetLocaleDefaultPaperSize() {
  DWORD c = 0;
  if (!QueryUserCountry(c)) return "A4";
  const bool letter = (c >= 1 && c <= 2) || (c >= 50 && c <= 54) || (c >= 56 && c <= 59) || (c >= 500 && c <= 592) ||
                      (c >= 594 && c <= 599);
  return letter ? "Letter" : "A4";
}

bool CFeature_PaperSize_Common::QueryUserCountry(DWORD& code) {
  DWORD number = 0;
  // LOCALE_RETURN_NUMBER writes a DWORD into the text buffer. The length is counted in WCHARs, so
  // the call gets 2 and must return 2 to have succeeded.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number),
                     sizeof number / sizeof(WCHAR)) != sizeof number / sizeof(WCHAR))
    return false;
  code = number;
  return true;
}

// The options are cleared before the first check, so a missing manager or description leaves an
// empty list and not the results of an earlier macro.
bool CFeature_PaperSize_Common::EvaluateMacro(const std::string& macro, const std::string& target,
                                              std::vector<std::string>& options) {
  options.clear();
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  if (!description) return false;
  return EvaluateMacroConstraint(description, manager_, macro, target, options);
}

// Resource strings are looked up through the folder of the current description, so there is no
// text without one.
bool CFeature_PaperSize_Common::LoadDescriptionString(UINT id, std::u16string& text) {
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  if (!description) return false;
  CResourceHandler strings(description->GetFolder());
  return strings.LoadString(CDXDQuery(description), id, text);
}

// The answer is copied into a string, so the caller does not depend on the manager's buffer. On
// false the text is unchanged.
bool CFeature_PaperSize_Common::ReadOptionText(PCSTR feature, PCSTR option, PCSTR keyword, std::string& text) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (!manager_ || !option || manager_->GetOptionAttribute(feature, option, keyword, &type, &value, &size) != S_OK ||
      !value)
    return false;
  text = AttributeText(type, value, size);
  return true;
}

// Appends to options without clearing it. A null list is accepted when the count is 0 and is a
// failure otherwise; null entries are skipped.
bool CFeature_PaperSize_Common::PaperSizeOptions(DWORD flags, std::vector<std::string>& options) {
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (!manager_ || manager_->GetOptionList("PaperSize", &list, &count, flags) != S_OK || (!list && count))
    return false;
  for (DWORD i = 0; i < count; ++i)
    if (list[i]) options.emplace_back(list[i]);
  return true;
}

// DisplayName is exchanged for DisplayNameBase because CFeature_PaperSize answers DisplayName with
// the form name for fixed and common sizes while DEVMODE emulation is on. The base keyword avoids
// that.
HRESULT CFeature_PaperSize_Common::AskPaperSize(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                                DWORD* size) {
  if (!manager_ || !option || !keyword) return E_FAIL;
  if (std::strcmp(keyword, "DisplayName") == 0) keyword = "DisplayNameBase";
  return manager_->GetOptionAttribute("PaperSize", option, keyword, type, value, size);
}

// Hands out pointers into texts, so the vector must live on and stay unchanged while the caller
// uses the list. An empty vector gives count 0. The out pointers are not checked here; callers do
// that first.
HRESULT CFeature_PaperSize_Common::AnswerList(const std::vector<std::string>& texts, PCSTR** options,
                                              DWORD* count) {
  optionCache_.clear();
  for (const std::string& text : texts) optionCache_.push_back(text.c_str());
  *options = optionCache_.data();
  *count = static_cast<DWORD>(optionCache_.size());
  return S_OK;
}

// Collects all four kinds of size, then removes those the LONGX macro names and the custom size.
// If the macro cannot be evaluated, the long sizes stay in the list.
HRESULT CFeature_PaperSize_Common::ListPreviewPapers(std::vector<std::string>& texts, PCSTR** options,
                                                     DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  // Done before anything can fail, so no pointers from an earlier answer remain in the cache.
  optionCache_.clear();
  std::vector<std::string> list;
  if (!PaperSizeOptions(kPaperListFixed | kPaperListCustom | kPaperListCommon | kPaperListLocal, list))
    return E_FAIL;
  std::vector<std::string> tooLong;
  if (EvaluateMacro("@CM_PaperSize_LONGX", "", tooLong))
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& o) {
                                return std::find(tooLong.begin(), tooLong.end(), o) != tooLong.end();
                              }),
               list.end());
  auto custom = std::find(list.begin(), list.end(), kSpecifySize);
  if (custom != list.end()) list.erase(custom);
  // The strings must move into the caller's vector before the pointers are taken: the local list
  // ends with this call.
  texts = std::move(list);
  return AnswerList(texts, options, count);
}

// ---- CFeature_PaperSize ----

CFeature_PaperSize::CFeature_PaperSize(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                                       const DxdNode& node, bool needOptionUpdate)
    : CFeature_PaperSize_Common(manager, container, name, node, needOptionUpdate) {}

CFeature_PaperSize::~CFeature_PaperSize() = default;

// False means there is no manager or no readable value. Callers treat that as a setting that is
// not switched on.
bool CFeature_PaperSize::CurrentOption(const std::string& feature, std::string& option) {
  return manager_ && manager_->GetValue(feature, option) == S_OK;
}

// Keeps a copy in a member, so the pointer outlives the record it came from but not the next call
// of this method.
PCSTR CFeature_PaperSize::Answer(const std::string& option) {
  answer_ = option;
  return answer_.c_str();
}

// Callers ignore the result and go on with whatever out holds, so a missing CForm simply means no
// forms.
bool CFeature_PaperSize::ReadForms(std::vector<PaperFormInfo>& out, DWORD which, bool others) {
  CForm* forms = CForm::GetInstance(manager_);
  return forms && forms->GetForms(out, which, others);
}

// Builds a record for an option that has a spooler form, and one for the custom size; other
// options are dropped. If the options or forms cannot be read the list stays empty, and the next
// call tries again.
void CFeature_PaperSize::EnsureFixedRecords() {
  if (!fixedRecords_.empty()) return;
  PCSTR* options = nullptr;
  DWORD optionCount = 0;
  if (EnumOptions(&options, &optionCount, 0) != S_OK || (!options && optionCount)) return;

  // Forms added between the sizing call and the fetch make it ask again.
  HANDLE printer = manager_ ? manager_->GetPrinter() : nullptr;
  // Elements of the strictest alignment make the buffer fit for FORM_INFO_1W, which holds
  // pointers.
  std::vector<std::max_align_t> buffer;
  DWORD returned = 0;
  for (int attempt = 0;; ++attempt) {
    DWORD needed = 0;
    returned = 0;
    const DWORD have = static_cast<DWORD>(buffer.size() * sizeof(std::max_align_t));
    // The first pass has no buffer and only learns the size needed.
    if (EnumFormsW(printer, 1, have ? reinterpret_cast<LPBYTE>(buffer.data()) : nullptr, have, &needed,
                   &returned))
      break;
    // Gives up on any other error, on a needed size that would not grow the buffer, and after the
    // fourth call, so the loop cannot run forever.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= have || attempt == 3) return;
    // Rounds up to whole elements: with 16-byte elements, 100 bytes need 7 of them, which is 112
    // bytes.
    buffer.assign((needed + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
  }
  if (returned == 0 || buffer.empty()) return;
  const FORM_INFO_1W* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());

  for (DWORD i = 0; i < optionCount; ++i) {
    PCSTR option = options[i];
    if (!option) continue;
    // An index equal to or above the number of forms means that none was found. Paper numbers
    // count from 1, so the form at index 8 gets number 9.
    const DWORD index = FindSpoolerForm(option, forms, returned);
    if (index < returned)
      fixedRecords_.push_back(MakeFixedRecord(option, static_cast<LONG>(index + 1), forms[index]));
    else if (std::strcmp(option, kSpecifySize) == 0)
      fixedRecords_.push_back(MakeCustomRecord());
  }
}

// Joins two sources: number, name and imageable area come from the spooler form, the keyword from
// the option.
PaperFormInfo CFeature_PaperSize::MakeFixedRecord(PCSTR option, LONG number, const FORM_INFO_1W& form) {
  PaperFormInfo r;
  r.PaperNumber = number;
  if (form.pName) r.Name = form.pName;
  r.Kind = kPaperFixed;
  r.Keyword = option;
  // The description's own dimensions win; the spooler's size is the fallback, already in
  // thousandths of a millimetre.
  if (GetDescribedPaperDimension(option, r.Width, r.Length) != S_OK) {
    r.Width = form.Size.cx;
    r.Length = form.Size.cy;
  }
  r.ImageableArea = form.ImageableArea;
  // A spooler form measures its area down from the top edge, while the areas computed further
  // below count up from the bottom edge and have the larger value in top.
  FlipImageableArea(r.ImageableArea);
  return r;
}

// No width or length is set: GetOptionAttribute works them out from the current custom size on
// request. The name stays as constructed when the option has no form name.
PaperFormInfo CFeature_PaperSize::MakeCustomRecord() {
  PaperFormInfo r;
  std::u16string name;
  if (GetOptionFormName(kSpecifySize, name)) r.Name = name;
  r.PaperNumber = GetCustomPaperNumber();
  r.Kind = kPaperCustom;
  r.Keyword = kSpecifySize;
  return r;
}

// A refresh replaces the whole list, so pointers into it from earlier lookups become invalid. The
// fixed records must be loaded beforehand, because the emulation step below searches and changes
// them; all callers see to that.
void CFeature_PaperSize::EnsureFormRecords(bool refresh) {
  if (!formRecords_.empty() && !refresh) return;
  formRecords_.clear();
  ReadForms(formRecords_, kFormsCommon | kFormsLocal, false);
  if (!manager_ || !manager_->IsDevmodeEmulationOn()) return;
  std::vector<PaperFormInfo> others;
  // Under emulation a second set of common forms is merged in. One that shares its name with a
  // fixed record lends it its display text; the rest become form records of their own, so no name
  // is listed twice because of a fixed size.
  ReadForms(others, kFormsCommon, true);
  for (PaperFormInfo& form : others) {
    auto fixed = std::find_if(fixedRecords_.begin(), fixedRecords_.end(),
                              [&](const PaperFormInfo& r) { return r.Name == form.Name; });
    if (fixed != fixedRecords_.end())
      fixed->DisplayText = form.DisplayText;
    else
      formRecords_.push_back(std::move(form));
  }
}

// The list comes in a set order: fixed sizes, common forms, local forms, the custom size, then the
// remaining common forms. The returned pointers last until the list is built again.
HRESULT CFeature_PaperSize::GetOptionList(PCSTR** options, DWORD* count, DWORD flags) {
  if (!options || !count) return E_INVALIDARG;
  if (flags == 0) flags = 0x1F;
  EnsureFixedRecords();
  // The forms are read afresh only for a list that shows them: a job asks
  // for the description's sizes alone, and reading the forms database would
  // make every one of its labels.
  if (flags & (kPaperListCommon | kPaperListLocal | kPaperListRemaining)) EnsureFormRecords(true);
  optionCache_.clear();

  std::vector<std::string> list;
  if (flags & kPaperListFixed) {
    bool add = true;
    std::vector<std::string> excluded;
    // The macro is asked only while oversized papers are hidden. If it cannot be evaluated then,
    // all fixed sizes are left out, as nothing tells which of them are too large.
    if (IsOversizedPaperHidden()) add = EvaluateMacro("@CM_PaperSize_Fixed_CannotOutput", "PaperSize", excluded);
    if (add)
      for (const PaperFormInfo& r : fixedRecords_)
        if (r.Kind == kPaperFixed && std::find(excluded.begin(), excluded.end(), r.Keyword) == excluded.end())
          list.push_back(r.Keyword);
    // Must run while the list holds nothing but fixed sizes, since it filters whatever is in it;
    // forms and the custom size are added later and escape it.
    if (!(flags & kPaperListNoMacro)) FilterOptionsByMacro(name_, list);
  }
  std::string userSize;
  // Common forms, including the remaining ones, appear only with this setting "On". Local forms do
  // not depend on it.
  const bool showUserSizes = CurrentOption("pfsst_DisplayUserSize", userSize) && userSize == "On";
  if ((flags & kPaperListCommon) && showUserSizes) AddFormOptions(list, kPaperCommon, false);
  if (flags & kPaperListLocal) AddFormOptions(list, kPaperLocal, false);
  if (flags & kPaperListCustom)
    for (const PaperFormInfo& r : fixedRecords_)
      if (r.Kind == kPaperCustom) list.push_back(r.Keyword);
  if ((flags & kPaperListRemaining) && manager_ && manager_->IsDevmodeEmulationOn() && showUserSizes)
    AddFormOptions(list, kPaperCommon, true);

  // The cache holds bare pointers, so the strings have to move into a member first.
  listTexts_ = std::move(list);
  return AnswerList(listTexts_, options, count);
}

// Adds the form records of one kind that the printer's custom size limits allow. The remaining
// flag splits them: true takes the forms that also occur in the emulation set, false takes the
// others.
void CFeature_PaperSize::AddFormOptions(std::vector<std::string>& list, LONG kind, bool remaining) {
  LONG maxWidth, minWidth, maxLength, minLength;
  // Without limits no form is added. Success also proves that the manager is not null, which the
  // next use relies on.
  if (!ReadCustomSizeLimits(manager_, maxWidth, minWidth, maxLength, minLength)) return;
  std::vector<PaperFormInfo> others;
  if (manager_->IsDevmodeEmulationOn()) ReadForms(others, kFormsCommon, true);
  for (const PaperFormInfo& r : formRecords_) {
    // With emulation off the set is empty, so no form counts as remaining.
    const bool isRemaining = std::any_of(others.begin(), others.end(),
                                         [&](const PaperFormInfo& o) { return PaperFormInfoEquals(o, r); });
    // Both sides must fit, limits included: with a minimum width of 90000, a form 80000 wide is
    // left out whatever its length.
    if (r.Kind == kind && isRemaining == remaining && InLimits(r.Width, minWidth, maxWidth) &&
        InLimits(r.Length, minLength, maxLength))
      list.push_back(r.Keyword);
  }
}

// Fixed sizes win over forms with the same keyword, and the forms are read only if no fixed size
// matches. The pointer goes into a member vector, so do not keep it across a call that may rebuild
// the records.
PaperFormInfo* CFeature_PaperSize::FindRecordByOption(PCSTR option) {
  if (!option) return nullptr;
  EnsureFixedRecords();
  for (PaperFormInfo& r : fixedRecords_)
    if (r.Keyword == option) return &r;
  EnsureFormRecords(false);
  for (PaperFormInfo& r : formRecords_)
    if (r.Keyword == option) return &r;
  return nullptr;
}

// The same name can belong to a local form and to another one, so the caller says which is meant.
// A local search skips the fixed sizes.
const PaperFormInfo* CFeature_PaperSize::FindRecordByFormName(const std::u16string& name, bool local) {
  EnsureFixedRecords();
  if (!local)
    for (const PaperFormInfo& r : fixedRecords_)
      if (r.Name == name) return &r;
  EnsureFormRecords(false);
  // Local forms share kUserPaperNumber, and that number tells them from common ones here.
  for (const PaperFormInfo& r : formRecords_)
    if (r.Name == name && (r.PaperNumber == kUserPaperNumber) == local) return &r;
  return nullptr;
}

// Tries fixed sizes, then forms, and the custom record last. The custom record matches by number
// without a look at the dimensions, so testing it earlier could hide a form of exactly the right
// size.
const PaperFormInfo* CFeature_PaperSize::FindRecordForDevmode(const DEVMODEW* devmode, DWORD size) {
  EnsureFixedRecords();
  const PaperFormInfo* custom = nullptr;
  for (const PaperFormInfo& r : fixedRecords_) {
    if (r.Kind == kPaperCustom)
      custom = &r;
    else if (RecordMatchesDevmode(devmode, size, r))
      return &r;
  }
  EnsureFormRecords(false);
  for (const PaperFormInfo& r : formRecords_)
    if (RecordMatchesDevmode(devmode, size, r)) return &r;
  if (custom && RecordMatchesDevmode(devmode, size, *custom)) return custom;
  return nullptr;
}

// An ordinary paper number identifies its record. The custom and user numbers can stand for many
// sizes, so for those the dimensions are compared as well.
bool CFeature_PaperSize::RecordMatchesDevmode(const DEVMODEW* devmode, DWORD size, const PaperFormInfo& record) {
  // Without this bit the number in the DEVMODE has no meaning, so no record matches.
  if (!IsDevmodeFieldSet(devmode, size, DM_PAPERSIZE)) return false;
  const LONG number = GetDevmodePaperNumber(devmode, size);
  if (number != record.PaperNumber) return false;
  if (number != GetCustomPaperNumber() && number != GetUserPaperNumber()) return true;
  if (record.Kind == kPaperCustom) return true;
  LONG length = 0, width = 0;
  // If the DEVMODE gives no dimensions, the number alone decides.
  if (GetDevmodePaperLength(devmode, size, length) != S_OK || GetDevmodePaperWidth(devmode, size, width) != S_OK)
    return true;
  // Brings the record down to tenths of a millimetre by cutting off: 215900 gives 2159, and so
  // would 215950.
  return record.Length / 100 == length && record.Width / 100 == width;
}

// In this class a null DEVMODE with size 0 stands for the current settings.
HRESULT CFeature_PaperSize::DoGetCurrentOption(PCSTR* option) {
  return DoGetCurrentOptionFromDevmode(nullptr, 0, option);
}

// Chooses between three sources: the stored option, the record that fits the DEVMODE, and the form
// whose name was stored at the last selection. The last is the most exact, as two local forms of
// equal size look the same in a DEVMODE.
HRESULT CFeature_PaperSize::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  if (!option) return E_INVALIDARG;
  // Having no manager is treated like load kind 8, which goes straight to the stored option.
  const LONG kind = manager_ ? manager_->GetLastLoadKind() : 8;
  if (kind == 0 || kind == 8) return GetStoredOption(devmode, size, option);
  const PaperFormInfo* record = nullptr;
  // For kinds 3 and 4 the DEVMODE counts until an option has been set through this object; after
  // that the stored form name is tried first.
  if (devmode || (!setFlag_ && (kind == 3 || kind == 4))) {
    record = FindRecordForDevmode(devmode, size);
  } else {
    record = FindSelectedFormRecord(nullptr, 0);
    if (!record) record = FindRecordForDevmode(nullptr, 0);
  }
  // Reached when neither the form name nor the DEVMODE leads to a known record.
  if (!record) return GetStoredOption(devmode, size, option);
  *option = Answer(record->Keyword);
  return S_OK;
}

// Needs both stored values: the name finds the form, and the type settles whether a local one is
// meant.
const PaperFormInfo* CFeature_PaperSize::FindSelectedFormRecord(const DEVMODEW* devmode, DWORD size) {
  std::u16string name;
  GetSelectedFormName(name, devmode, size);
  if (name.empty()) return nullptr;
  return FindRecordByFormName(name, IsSelectedFormLocal());
}

// An empty name stands for no selection, and a failed read gives the same result.
void CFeature_PaperSize::GetSelectedFormName(std::u16string& name, const DEVMODEW* devmode, DWORD size) {
  name.clear();
  PCSTR text = nullptr;
  if (manager_ && manager_->GetValueFromDevmode(devmode, size, "SelectedFormName", &text) == S_OK && text)
    name = Utf8ToWide(text);
}

bool CFeature_PaperSize::IsSelectedFormLocal() {
  std::string type;
  return CurrentOption("SelectedFormType", type) && type == "Local";
}

// The base class is named explicitly: an unqualified call would run this class's own version,
// which calls back here. Uni overrides this method to recognise the custom size.
HRESULT CFeature_PaperSize::GetStoredOption(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  return CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option);
}

// Nothing but "Off" hides these papers; an unreadable setting leaves them visible.
bool CFeature_PaperSize::IsOversizedPaperHidden() {
  std::string value;
  return CurrentOption("DisplayOversizedPaper", value) && value == "Off";
}

// 0 means no number is given, and FindSpoolerForm then goes by name.
LONG CFeature_PaperSize::GetOptionDmPaperSize(PCSTR option) {
  std::string text;
  return ReadOptionText("PaperSize", option, "*dmPaperSize:", text) ? ParseDecimalText(text.c_str()) : 0;
}

// A paper number gives the index directly, 9 leading to index 8, with no look at the forms. The
// result may therefore lie beyond count, and the caller must compare the two before using it.
DWORD CFeature_PaperSize::FindSpoolerForm(PCSTR option, const FORM_INFO_1W* forms, DWORD count) {
  const LONG number = GetOptionDmPaperSize(option);
  if (number != 0) return static_cast<DWORD>(number - 1);
  std::u16string name;
  if (!forms || !GetOptionFormName(option, name)) return count;
  auto matches = [&](DWORD i) { return forms[i].pName && name == forms[i].pName; };
  // If a name occurs in both ranges, the later form wins.
  for (DWORD i = kFirstLateForm; i < count; ++i)
    if (matches(i)) return i;
  for (DWORD i = 0; i < kFirstLateForm && i < count; ++i)
    if (matches(i)) return i;
  return count;
}

// With divisor 1000 this goes from thousandths of a millimetre to points. For 210000 the steps are
// 2100 tenths of a millimetre, 5952 tenths of a point, 5957 after rounding and 595 points. The
// sign is set aside so that negative values round like positive ones, and 64 bits keep the
// products from overflowing.
LONG CFeature_PaperSize::ToPoints(LONG value, LONG divisor, bool halfUp) {
  if (divisor == 0) return 0;
  const int64_t v = static_cast<int64_t>(value) * 10 / divisor;
  int64_t p = (v < 0 ? -v : v) * 720 / 254;
  if (halfUp) p += 5;
  return static_cast<LONG>((v < 0 ? -1 : 1) * (p / 10));
}

// The reverse way, through tenths of a millimetre: 595 points with multiplier 1000 give 20990,
// then 2099, then 209900. The value is widened before its sign is dropped, because the lowest LONG
// has no positive counterpart.
LONG CFeature_PaperSize::FromPoints(LONG points, LONG multiplier, bool halfUp) {
  const int64_t magnitude = points < 0 ? -static_cast<int64_t>(points) : points;
  int64_t p = magnitude * 2540 / 72;
  if (halfUp) p += 5;
  return static_cast<LONG>((points < 0 ? -1 : 1) * (p / 10) * multiplier / 10);
}

// Copies the value at once, so that further calls to the model cannot change the text under the
// caller. A null value counts as a failure.
HRESULT CFeature_PaperSize::GetPublicField(const DEVMODEW* devmode, DWORD size, PCSTR field, std::string& text) {
  CDeviceModel* model = Model(kModelPublic);
  PCSTR value = nullptr;
  if (!model || model->GetOptionFromDevmode(devmode, size, field, &value) != S_OK || !value) return E_FAIL;
  text = value;
  return S_OK;
}

LONG CFeature_PaperSize::GetDevmodePaperNumber(const DEVMODEW* devmode, DWORD size) {
  std::string text;
  return GetPublicField(devmode, size, "dmPaperSize", text) == S_OK ? ParseDecimalText(text.c_str()) : 0;
}

// In tenths of a millimetre, as the DEVMODE keeps it. On failure the result is untouched.
HRESULT CFeature_PaperSize::GetDevmodePaperLength(const DEVMODEW* devmode, DWORD size, LONG& length) {
  std::string text;
  if (GetPublicField(devmode, size, "PaperLength", text) != S_OK) return E_FAIL;
  length = ParseDecimalText(text.c_str());
  return S_OK;
}

HRESULT CFeature_PaperSize::GetDevmodePaperWidth(const DEVMODEW* devmode, DWORD size, LONG& width) {
  std::string text;
  if (GetPublicField(devmode, size, "PaperWidth", text) != S_OK) return E_FAIL;
  width = ParseDecimalText(text.c_str());
  return S_OK;
}

// Reads the current settings and cuts the name to 255 characters; a failed read leaves it empty.
HRESULT CFeature_PaperSize::GetDevmodeFormName(std::u16string& name) {
  name.clear();
  std::string text;
  if (GetPublicField(nullptr, 0, "dmFormName", text) != S_OK) return E_FAIL;
  name = AnsiToWide(text);
  if (name.size() > kMaxFormName) name.resize(kMaxFormName);
  return S_OK;
}

// The order matters: the area is computed from the width and length that the first call stores.
bool CFeature_PaperSize::PrepareCustomSize() { return ReadCustomSize() && ComputeCustomImageableArea(); }

// While the manager's init flag is set, the size comes from the custom page settings; otherwise it
// comes from the public DEVMODE fields.
bool CFeature_PaperSize::ReadCustomSize() {
  if (manager_ && manager_->GetInitFlag()) return GetCustomPageSize(customWidth_, customLength_);
  return GetDevmodePaperSize(customWidth_, customLength_);
}

// The defaults of these four steps keep the record's area and report success. Uni overrides all
// four, PS only the two that compute an area, so the margin settings change nothing there.
bool CFeature_PaperSize::ComputeFormImageableArea(PaperFormInfo&) { return true; }
bool CFeature_PaperSize::ComputeFixedImageableArea(PaperFormInfo&) { return true; }
bool CFeature_PaperSize::ApplyNoMargins(PaperFormInfo&) { return true; }
bool CFeature_PaperSize::ApplySpecifiedMargins(PaperFormInfo&) { return true; }

// Both values are read before either result is written, so a failure cannot leave a mixed size.
// 2100 in the DEVMODE becomes 210000.
bool CFeature_PaperSize::GetDevmodePaperSize(LONG& width, LONG& length) {
  LONG w = 0, l = 0;
  if (GetDevmodePaperWidth(nullptr, 0, w) != S_OK || GetDevmodePaperLength(nullptr, 0, l) != S_OK) return false;
  width = w * 100;
  length = l * 100;
  return true;
}

bool CFeature_PaperSize::GetCustomPageSize(LONG& width, LONG& length) {
  LONG w = 0, l = 0;
  if (!manager_ || manager_->GetValue("CustomPageWidth", w) != S_OK ||
      manager_->GetValue("CustomPageLength", l) != S_OK)
    return false;
  width = w * 100;
  length = l * 100;
  return true;
}

// Reads the field bits, changes the ones asked for and writes the sum back as decimal text, so the
// other bits survive: clearing 2 in 7 leaves 5.
HRESULT CFeature_PaperSize::UpdateDmFields(DEVMODEW* devmode, DWORD size, DWORD bits, bool set) {
  CDeviceModel* model = Model(kModelPublic);
  std::string text;
  if (!model || GetPublicField(devmode, size, "DMFields", text) != S_OK) return E_FAIL;
  DWORD fields = static_cast<DWORD>(ParseDecimalText(text.c_str()));
  fields = set ? (fields | bits) : (fields & ~bits);
  const std::string written = std::to_string(fields);
  return model->SetOptionInDevmode(devmode, size, PRINT_FEATURE_OPTION{"DMFields", written.c_str()}, nullptr);
}

// Stores any size as the user paper number plus its dimensions in tenths of a millimetre, 210000
// becoming "2100". RecordMatchesDevmode later uses those dimensions to find the form again.
HRESULT CFeature_PaperSize::SetDevmodePaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length,
                                                DWORD* result) {
  if (CDeviceModel* model = Model(kModelPublic)) {
    const std::string number = std::to_string(kUserPaperNumber);
    const std::string l = std::to_string(length / 100), w = std::to_string(width / 100);
    model->SetOptionInDevmode(devmode, size, PRINT_FEATURE_OPTION{"dmPaperSize", number.c_str()}, nullptr);
    model->SetOptionInDevmode(devmode, size, PRINT_FEATURE_OPTION{"PaperLength", l.c_str()}, nullptr);
    model->SetOptionInDevmode(devmode, size, PRINT_FEATURE_OPTION{"PaperWidth", w.c_str()}, nullptr);
  }
  // The bits declare number, length and width valid together. The form name bit is cleared so that
  // an earlier form's name does not compete with the new size.
  UpdateDmFields(devmode, size, DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH, true);
  UpdateDmFields(devmode, size, DM_FORMNAME, false);
  if (result) *result = 0;
  return S_OK;
}

// The type is written only after the name was accepted, so the two stay a pair for
// FindSelectedFormRecord.
void CFeature_PaperSize::StoreSelectedForm(const std::u16string& name, LONG kind) {
  if (!manager_) return;
  if (manager_->SetValue("SelectedFormName", name) == S_OK)
    manager_->SetValue("SelectedFormType", std::string(KindText(kind)));
}

// The first pair picks the record, and its kind decides how the size is written. Further pairs
// have an effect only for fixed sizes, where all of them go to the base class.
HRESULT CFeature_PaperSize::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                                  const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                                  DWORD* pairsWritten, DWORD* result) {
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  const PaperFormInfo* found = FindRecordByOption(pairs[0].pszOption);
  if (!found) return E_FAIL;
  // The stores below may rebuild the records; work on a copy.
  const PaperFormInfo record = *found;
  StoreSelectedForm(record.Name, record.Kind);

  HRESULT hr = E_FAIL;
  switch (record.Kind) {
    case kPaperFixed:
      hr = CFeature_PlugIn::DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten,
                                                  result);
      break;
    case kPaperCustom: {
      // The manager may reuse the text of one answer for the next.
      PCSTR text = nullptr;
      // The new size is the one already in the custom page settings of this DEVMODE; if either
      // value is missing, the call fails without writing a size.
      if (manager_->GetValueFromDevmode(devmode, size, "CustomPageWidth", &text) != S_OK || !text) break;
      const LONG width = ParseDecimalText(text);
      if (manager_->GetValueFromDevmode(devmode, size, "CustomPageLength", &text) != S_OK || !text) break;
      hr = SetCustomPaperSize(devmode, size, width * 100, ParseDecimalText(text) * 100, result);
      break;
    }
    case kPaperCommon: {
      // The number alone identifies a common form, so the bits for length, width and form name are
      // cleared; left set, they could contradict it.
      const std::string number = std::to_string(record.PaperNumber);
      hr = manager_->SetValueInDevmode(devmode, size, "dmPaperSize", number.c_str());
      UpdateDmFields(devmode, size, DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME, false);
      if (hr == S_OK && result) *result = 0;
      break;
    }
    case kPaperLocal:
      // Local forms share one number, so their dimensions must be written to tell them apart.
      hr = SetDevmodePaperSize(devmode, size, record.Width, record.Length, result);
      break;
    default:
      break;
  }
  if (hr == S_OK) {
    // From now on DoGetCurrentOptionFromDevmode trusts the stored form name when asked for the
    // current settings.
    setFlag_ = true;
    // The base class counts the pairs for fixed sizes; the other kinds handle exactly one.
    if (record.Kind != kPaperFixed && pairsWritten) *pairsWritten = 1;
  }
  return hr;
}

// Takes the same path as a set in a DEVMODE, with one pair and the current settings as the target.
HRESULT CFeature_PaperSize::DoSetCurrentOption(PCSTR option, DWORD* result) {
  const PRINT_FEATURE_OPTION pair{name_.c_str(), option};
  DWORD written = 0;
  return DoSetOptionsInDevmode(nullptr, 0, TRUE, &pair, 1, &written, result);
}

// The keywords in kOwn are answered from the records, the rest by the base class. Values point
// into a record or into attribute_, so they hold only until the records are rebuilt or the next
// size or area is asked for.
HRESULT CFeature_PaperSize::GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                               DWORD* size) {
  static const char* const kOwn[] = {"DisplayName", "DisplayNameBase", "PaperDimension", "ImageableArea",
                                     "FormID",      "FormType",        "FormName"};
  const std::string key = keyword ? keyword : "";
  if (std::none_of(std::begin(kOwn), std::end(kOwn), [&](const char* k) { return key == k; }))
    return CFeature_PlugIn::GetOptionAttribute(option, keyword, type, value, size);

  PaperFormInfo* record = FindRecordByOption(option);
  if (!record) return E_FAIL;
  const bool custom = std::strcmp(option, kSpecifySize) == 0;
  auto wide = [&](const std::u16string& text) {
    // The size is in bytes and leaves out the terminating null: "A4" gives 4.
    Put(type, value, size, kAttrWideText, text.c_str(), static_cast<DWORD>(text.size() * sizeof(WCHAR)));
    return S_OK;
  };

  if (key == "DisplayName" || key == "DisplayNameBase") {
    const bool emulated = manager_->IsDevmodeEmulationOn();
    // While emulation is on, fixed and common sizes show their form name, but DisplayNameBase
    // still gives the usual text.
    if (key == "DisplayName" && emulated && (record->Kind == kPaperFixed || record->Kind == kPaperCommon))
      return wide(record->Name);
    // The base class is asked for DisplayName under either keyword.
    if (record->Kind == kPaperFixed || record->Kind == kPaperCustom)
      return CFeature_PlugIn::GetOptionAttribute(option, "DisplayName", type, value, size);
    return wide(record->DisplayText);
  }
  if (key == "PaperDimension") {
    if (custom) {
      // The custom record carries no dimensions, so they are read afresh for each request.
      if (!PrepareCustomSize()) return E_FAIL;
      attribute_[0] = customWidth_;
      attribute_[1] = customLength_;
    } else {
      attribute_[0] = record->Width;
      attribute_[1] = record->Length;
    }
    Put(type, value, size, kAttrSize, attribute_, 2 * sizeof(LONG));
    return S_OK;
  }
  if (key == "ImageableArea") {
    RECTL area;
    if (custom) {
      if (!PrepareCustomSize()) return E_FAIL;
      area = customArea_;
    } else {
      // Reading the margins settings can rebuild the records: compute on a
      // copy and put the area back into the record found again.
      PaperFormInfo copy = *record;
      if (copy.Kind == kPaperFixed)
        ComputeFixedImageableArea(copy);
      else
        ComputeFormImageableArea(copy);
      // Either step replaces the whole area, so the order decides: specified margins win over
      // "None". A step that fails or does not apply leaves the area from the step before.
      ApplyNoMargins(copy);
      ApplySpecifiedMargins(copy);
      area = copy.ImageableArea;
      if (PaperFormInfo* again = FindRecordByOption(option)) again->ImageableArea = area;
    }
    // The caller receives left, top, right and bottom in this order.
    attribute_[0] = area.left;
    attribute_[1] = area.top;
    attribute_[2] = area.right;
    attribute_[3] = area.bottom;
    Put(type, value, size, kAttrRect, attribute_, sizeof attribute_);
    return S_OK;
  }
  if (key == "FormID") {
    Put(type, value, size, kAttrDword, &record->PaperNumber, sizeof(LONG));
    return S_OK;
  }
  if (key == "FormType") {
    Put(type, value, size, 2, &record->Kind, sizeof(LONG));
    return S_OK;
  }
  return wide(record->Name);  // "FormName"
}

// ---- CFeature_PaperSize_PS ----

CFeature_PaperSize_PS::~CFeature_PaperSize_PS() = default;

// The core model knows the sizes by its own names, so the option is translated first. Without a
// core feature name there is nothing to ask.
HRESULT CFeature_PaperSize_PS::CoreOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                                   DWORD* size) {
  CDeviceModel* core = Model(kModelCore);
  if (!core || !option || GetCoreFeatureName().empty()) return E_FAIL;
  std::string coreOption;
  TranslateToCoreOption(option, coreOption);
  return core->GetOptionAttribute(GetCoreFeatureName().c_str(), coreOption.c_str(), keyword, type, value, size);
}

// The core's two values are used without scaling, unlike Uni, which converts from master units.
HRESULT CFeature_PaperSize_PS::GetDescribedPaperDimension(PCSTR option, LONG& width, LONG& length) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (CoreOptionAttribute(option, "PaperDimension", &type, &value, &size) != S_OK || !value ||
      size < 2 * sizeof(LONG))
    return E_FAIL;
  LONG pair[2];
  std::memcpy(pair, value, sizeof pair);
  width = pair[0];
  length = pair[1];
  return S_OK;
}

// The core's display name doubles as the spooler form name, so FindSpoolerForm depends on an exact
// match of the two.
bool CFeature_PaperSize_PS::GetOptionFormName(PCSTR option, std::u16string& name) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (CoreOptionAttribute(option, "DisplayName", &type, &value, &size) != S_OK || !value) return false;
  name = WideOf(type, value, size);
  return true;
}

// Goes by name alone and takes the first match in spooler order; paper numbers and the late range
// of the base version play no part.
DWORD CFeature_PaperSize_PS::FindSpoolerForm(PCSTR option, const FORM_INFO_1W* forms, DWORD count) {
  std::u16string name;
  if (!forms || !GetOptionFormName(option, name)) return count;
  for (DWORD i = 0; i < count; ++i)
    if (forms[i].pName && name == forms[i].pName) return i;
  return count;
}

HRESULT CFeature_PaperSize_PS::SetCustomPaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length,
                                                  DWORD* result) {
  CDeviceModel* core = Model(kModelCore);
  if (!core) return E_FAIL;
  // A size of 210000 by 297000 becomes "595 842 0 0 ShortEdge".
  const std::string points =
      std::to_string(ToPoints(width, 1000, true)) + " " + std::to_string(ToPoints(length, 1000, true)) + " 0 0 ShortEdge";
  // Both pairs go in one call, so that the choice of the custom page and its parameters are
  // resolved together.
  const PRINT_FEATURE_OPTION pairs[] = {{"PageSize", "CustomPageSize"}, {"%CustomPageSize", points.c_str()}};
  DWORD written = 0;
  return core->SetOptions(devmode, size, TRUE, pairs, 2, &written, result);
}

// The margins belong to the custom size option and are used for database forms as well.
bool CFeature_PaperSize_PS::ReadHardwareMargins(LONG (&margins)[4]) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  return CFeature_PlugIn::GetOptionAttribute(kSpecifySize, "HWMargins", &type, &value, &size) == S_OK &&
         FourValues(type, value, size, margins);
}

bool CFeature_PaperSize_PS::ComputeCustomImageableArea() {
  LONG m[4];
  if (!ReadHardwareMargins(m)) return false;
  // Coordinates count up from the bottom edge: with a length of 297000 and m[3] of 4000, top is
  // 293000 and bottom 4000. The custom width and length must have been read before.
  customArea_ = RECTL{m[0], customLength_ - m[3], customWidth_ - m[0], m[3]};
  return true;
}

bool CFeature_PaperSize_PS::ComputeFormImageableArea(PaperFormInfo& record) {
  LONG m[4];
  if (!ReadHardwareMargins(m)) return false;
  record.ImageableArea = RECTL{m[0], record.Length - m[3], record.Width - m[0], m[3]};
  return true;
}

// The core's rectangle is taken over as it is. On failure the record keeps the area it had from
// the spooler.
bool CFeature_PaperSize_PS::ComputeFixedImageableArea(PaperFormInfo& record) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  LONG area[4];
  if (CoreOptionAttribute(record.Keyword.c_str(), "ImageableArea", &type, &value, &size) != S_OK ||
      !FourValues(type, value, size, area))
    return false;
  record.ImageableArea = RECTL{area[0], area[1], area[2], area[3]};
  return true;
}

// ---- CFeature_PaperSize_Uni ----

CFeature_PaperSize_Uni::~CFeature_PaperSize_Uni() = default;

// Text before the opening bracket is ignored, so "PAIR(1200,600)" gives 1200 and 600. The results
// are written only after all three marks were found.
bool CFeature_PaperSize_Uni::ParsePair(const std::string& text, LONG& first, LONG& second) {
  const size_t open = text.find('(');
  if (open == std::string::npos) return false;
  const size_t comma = text.find(',', open + 1);
  if (comma == std::string::npos) return false;
  const size_t close = text.find(')', comma + 1);
  if (close == std::string::npos) return false;
  first = ParseDecimalText(text.substr(open + 1, comma - open - 1).c_str());
  second = ParseDecimalText(text.substr(comma + 1, close - comma - 1).c_str());
  return true;
}

// Read once and kept; 0 means not read yet. Only the first number of the pair is used, and a
// missing or too small one is replaced by 1200.
DWORD CFeature_PaperSize_Uni::GetMasterUnits() {
  if (masterUnits_ != 0) return masterUnits_;
  // Below 100 the divisor of the conversion would be 0.
  std::string text;
  LONG x = 0, y = 0;
  if (manager_ && manager_->GetGlobalAttribute("*MasterUnits:", text) == S_OK && ParsePair(text, x, y) && x >= 100)
    masterUnits_ = static_cast<DWORD>(x);
  else
    masterUnits_ = 1200;
  return masterUnits_;
}

// An inch has 25400 thousandths of a millimetre. Both this and the units are divided by 100 to
// keep the product small: with 1200 units an inch, 9920 becomes 9920 * 254 / 12 = 209973.
LONG CFeature_PaperSize_Uni::FromMasterUnits(LONG value) {
  const DWORD divisor = GetMasterUnits() / 100;
  return static_cast<LONG>(static_cast<DWORD>(value) * 254u / divisor);
}

bool CFeature_PaperSize_Uni::ReadPair(PCSTR option, PCSTR keyword, LONG& first, LONG& second) {
  std::string text;
  if (!ReadOptionText("PaperSize", option, keyword, text) || !ParsePair(text, first, second)) return false;
  first = FromMasterUnits(first);
  second = FromMasterUnits(second);
  return true;
}

bool CFeature_PaperSize_Uni::ReadSpecifySizeLength(PCSTR keyword, LONG& value) {
  std::string text;
  if (!ReadOptionText("PaperSize", kSpecifySize, keyword, text)) return false;
  value = FromMasterUnits(ParseDecimalText(text.c_str()));
  return true;
}

// A missing keyword counts as 0 here. The custom size uses ReadSpecifySizeLength directly, because
// it has to notice the failure.
LONG CFeature_PaperSize_Uni::GetSpecifySizeLength(PCSTR keyword) {
  LONG value = 0;
  return ReadSpecifySizeLength(keyword, value) ? value : 0;
}

LONG CFeature_PaperSize_Uni::GetCustPrintableOriginX() { return GetSpecifySizeLength("*CustPrintableOriginX:"); }
LONG CFeature_PaperSize_Uni::GetCustPrintableOriginY() { return GetSpecifySizeLength("*CustPrintableOriginY:"); }
LONG CFeature_PaperSize_Uni::GetMaxPrintableWidth() { return GetSpecifySizeLength("*MaxPrintableWidth:"); }

HRESULT CFeature_PaperSize_Uni::GetDescribedPaperDimension(PCSTR option, LONG& width, LONG& length) {
  LONG w = 0, l = 0;
  // On failure MakeFixedRecord falls back to the size of the spooler form.
  if (!ReadPair(option, "*PageDimensions:", w, l)) return E_FAIL;
  width = w;
  length = l;
  return S_OK;
}

// The registered name must equal the spooler's form name exactly, as FindSpoolerForm compares the
// two without any conversion.
bool CFeature_PaperSize_Uni::GetOptionFormName(PCSTR option, std::u16string& name) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (!manager_ || !option ||
      manager_->GetOptionAttribute(name_.c_str(), option, "*rcRegisterNameID:", &type, &value, &size) != S_OK ||
      !value)
    return false;
  name = WideOf(type, value, size);
  return true;
}

HRESULT CFeature_PaperSize_Uni::GetStoredOption(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  if (CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option) != S_OK) return E_FAIL;
  // The user number has no fixed option of its own, so it is reported as the custom size whatever
  // the base class found.
  if (GetDevmodePaperNumber(devmode, size) == kUserPaperNumber) *option = kSpecifySize;
  return S_OK;
}

HRESULT CFeature_PaperSize_Uni::SetCustomPaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length,
                                                   DWORD* result) {
  return SetDevmodePaperSize(devmode, size, width, length, result);
}

bool CFeature_PaperSize_Uni::ComputeFixedImageableArea(PaperFormInfo& record) {
  LONG x, y, w, h;
  if (!ReadPair(record.Keyword.c_str(), "*PrintableOrigin:", x, y) ||
      !ReadPair(record.Keyword.c_str(), "*PrintableArea:", w, h))
    return false;
  // The description gives an origin and an extent, the record needs edges: origin 4000, 4000 and
  // extent 202000, 289000 give left 4000, top 293000, right 206000 and bottom 4000.
  record.ImageableArea = RECTL{x, y + h, x + w, y};
  return true;
}

namespace {

// The printable width centred when the origins leave more than it.
RECTL CustomOriginArea(LONG width, LONG length, LONG x, LONG y, LONG maxWidth) {
  // A sheet 400000 wide with x of 5000 leaves 390000. If the printer manages 300000, x becomes
  // 50000 and the area runs from 50000 to 350000.
  if (static_cast<DWORD>(maxWidth) < static_cast<DWORD>(width - 2 * x)) x = (width - maxWidth) / 2;
  return RECTL{x, length - y, width - x, y};
}

}  // namespace

bool CFeature_PaperSize_Uni::ComputeFormImageableArea(PaperFormInfo& record) {
  record.ImageableArea = CustomOriginArea(record.Width, record.Length, GetCustPrintableOriginX(),
                                          GetCustPrintableOriginY(), GetMaxPrintableWidth());
  return true;
}

// All three values are required. A missing one makes PrepareCustomSize fail, and with it the
// requests for both the dimensions and the area of the custom size.
bool CFeature_PaperSize_Uni::ComputeCustomImageableArea() {
  LONG x, y, m;
  if (!ReadSpecifySizeLength("*CustPrintableOriginX:", x) || !ReadSpecifySizeLength("*CustPrintableOriginY:", y) ||
      !ReadSpecifySizeLength("*MaxPrintableWidth:", m))
    return false;
  customArea_ = CustomOriginArea(customWidth_, customLength_, x, y, m);
  return true;
}

bool CFeature_PaperSize_Uni::ApplyNoMargins(PaperFormInfo& record) {
  std::string margins;
  if (!CurrentOption("Margins", margins)) return false;
  // The whole sheet becomes imageable, with top at the full length because coordinates count up
  // from the bottom edge.
  if (margins == "None") record.ImageableArea = RECTL{0, record.Length, record.Width, 0};
  return true;
}

bool CFeature_PaperSize_Uni::ApplySpecifiedMargins(PaperFormInfo& record) {
  std::string specify;
  if (!CurrentOption("SpecifyMargins", specify)) return false;
  if (specify != "On") return true;
  std::string entry;
  // The name decides which set of settings the four reads below use, so it has to come first.
  GetMarginsEntryName(entry, record);
  auto margin = [&](const char* side) {
    LONG v = 0;
    // A side that cannot be read counts as no margin.
    if (manager_->GetValue(entry + side, v) != S_OK) v = 0;
    return v * 100;
  };
  const LONG left = margin("_Left"), right = margin("_Right"), top = margin("_Top"), bottom = margin("_Bottom");
  // Margins are distances from the edges, so top and right are subtracted: a top setting of 50
  // becomes 5000 and puts the top of a 297000 sheet at 292000.
  record.ImageableArea = RECTL{left, record.Length - top, record.Width - right, bottom};
  return true;
}

// Gives the prefix for the margin settings: "Margins" for all papers, or the numbered entry of
// this paper, so that entry 3 leads to "MarginsEntry3_Left".
void CFeature_PaperSize_Uni::GetMarginsEntryName(std::string& name, const PaperFormInfo& record) {
  name = "Margins";
  std::string perPaper;
  if (!CurrentOption("SpecifyMarginsPaperSize", perPaper) || perPaper != "On") return;
  for (int n = 1; n <= 99; ++n) {
    std::string paper;
    // The first unreadable entry ends the search, so entries must be numbered without gaps; the
    // common "Margins" name then stays in force.
    if (!CurrentOption("MarginsEntry" + std::to_string(n) + "_PaperSize", paper)) return;
    if (paper == record.Keyword) {
      name = "MarginsEntry" + std::to_string(n);
      return;
    }
  }
}

}  // namespace Qvpf
