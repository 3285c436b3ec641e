/*
 * Holds the sheets per booklet subset to a maximum read from the settings, and supplies controls
 * for the booklet, folding, tab-shift and creep dialogs. The limit is tested from two sides: the
 * constraint handlers judge an option they are asked about and offer a lowered count, while the
 * count boxes check after an edit and turn finishing and folding off instead. Both rest on
 * CountOverMaximum, so they agree on what is too many. The other controls keep dependent settings
 * and units in step through the data manager, and the factory at the end maps control names to
 * classes.
 */
#include "BookletControls.h"

#include <cstdlib>
#include <memory>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "LengthText.h"
#include "PosterCheck.h"
#include "TextFormat.h"
#include "UICommand.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessage.h"
#include "constraints/CstResults.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A null data manager or a failed read counts as "not equal", so callers need no check of their
// own.
bool Equals(IDataMgr* data, const char* setting, const char* value) {
  std::string read;
  return data && SUCCEEDED(data->GetValue(setting, read)) && read == value;
}

bool ReadCount(IDataMgr* data, LONG& count) { return data && SUCCEEDED(data->GetSettingInt("SheetsPerSubsets", count)); }

// More sheets per subset than a known maximum; an unknown maximum (0) holds
// nothing back.
bool CountOverMaximum(IDataMgr* data) {
  const int maximum = GetMaxBookletNumber(data);
  LONG count = 0;
  return maximum > 0 && ReadCount(data, count) && maximum < count;
}

}  // namespace

// Takes the number after the last underscore, or from the start of a keyword without one, and
// stops at the first character that is no digit: "Max_20" and "20" both give 20. No data, a failed
// read or no digits gives 0.
int GetMaxBookletNumber(IDataMgr* data) {
  std::string keyword;
  if (!data || FAILED(data->GetValue("MaxBookletNumber", keyword))) return 0;
  const size_t underscore = keyword.rfind('_');
  const std::string digits = underscore == std::string::npos ? keyword : keyword.substr(underscore + 1);
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow on a long keyword and the cast
    // to int below stays in range.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

// Looks at stored settings only, so it suits a check after an edit has been committed. The
// handlers use LimitCase instead, because the option they are asked about need not be stored yet.
bool IsBookletLimitExceeded(IDataMgr* data) {
  return Equals(data, "PageLayout", "Booklet") && Equals(data, "Divide", "CustomSubsets") &&
         Equals(data, "BookletFinishing", "FoldAndStaple") && CountOverMaximum(data);
}

// ---- the subset-limit handlers

bool CCstHandler_BookletLimit::LimitCase(const char* first, const char* firstValue, const char* second,
                                         const char* secondValue) {
  // The caller names the settings other than the one it is asked about: the Divide handler passes
  // BookletFinishing, the finishing handler passes Divide.
  return Equals(data_, "PageLayout", "Booklet") && Equals(data_, first, firstValue) &&
         Equals(data_, second, secondValue) && CountOverMaximum(data_);
}

void CCstHandler_BookletLimit::SetLimitAction(CWhyCstInfo& why) { why.SetAction(kActionSilentChange); }

bool CCstHandler_BookletLimit::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                                        const std::string& option, CWhyCstInfo& why, bool clear) {
  // The inner handler goes first. Its false is passed on with no limit action set; after a true,
  // the limit's action is set last.
  if (!CCstHandler_Override::Evaluate(context, contextSize, feature, option, why, clear)) return false;
  if (ExceedsBookletLimit(feature, option)) SetLimitAction(why);
  return true;
}

bool CCstHandler_BookletLimit::ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                                             const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  // In the handlers below this holds only for a count above a known maximum, so the solution
  // lowers the count and is not 0: 25 sheets against a maximum of 20 add "20".
  if (ExceedsBookletLimit(feature, option))
    solutions.AddSolution("SheetsPerSubsets", std::to_string(GetMaxBookletNumber(data_)));
  return true;
}

bool CCstHandler_Divide::ExceedsBookletLimit(const std::string& feature, const std::string& option) {
  return feature == "Divide" && option == "CustomSubsets" &&
         LimitCase("BookletFinishing", "FoldAndStaple", "PageLayout", "Booklet");
}

// Outside "KTW" the change is a silent one. Under "KTW" the action is a selection change, and the
// causes list the current count with the three settings that together bring the limit into force.
void CCstHandler_Divide::SetLimitAction(CWhyCstInfo& why) {
  if (!Equals(data_, "PDLKind", "KTW")) {
    why.SetAction(kActionSilentChange);
    return;
  }
  why.SetAction(kActionSelectionChange);
  LONG count = 0;
  ReadCount(data_, count);
  why.AddCause("SheetsPerSubsets", std::to_string(count), 0);
  why.AddCause("PageLayout", "Booklet", 0);
  why.AddCause("Divide", "CustomSubsets", 0);
  why.AddCause("BookletFinishing", "FoldAndStaple", 0);
}

// Applies under "PS" only. The asked option stands in for the stored finishing, which is not read
// here.
bool CCstHandler_BookletFinishing::ExceedsBookletLimit(const std::string& feature, const std::string& option) {
  return Equals(data_, "PDLKind", "PS") && feature == "BookletFinishing" && option == "FoldAndStaple" &&
         LimitCase("Divide", "CustomSubsets", "PageLayout", "Booklet");
}

bool CCstHandler_FoldingType::ExceedsBookletLimit(const std::string& feature, const std::string& option) {
  return Equals(data_, "PDLKind", "PS") && feature == "FoldingType" && option == "BiFoldAndStapleMultiple" &&
         LimitCase("Divide", "CustomSubsets", "PageLayout", "Booklet");
}

LONG CCstHandler_FoldingType::GetFeatureAction(const std::string& feature) {
  struct Group {
    const char* title;
    const char* types[2];
  };
  static constexpr Group kGroups[] = {
      {"BiFoldSingleTitle", {"BiFoldSingleInside", "BiFoldSingleOutside"}},
      {"BiFoldMultipleTitle", {"BiFoldMutiple", "BiFoldAndStapleMultiple"}},
      {"CTriFoldSingleTitle", {"CTriFoldSingleInside", "CTriFoldSingleOutside"}},
      {"ZTriFoldSingleTitle", {"ZTriFoldSingleInside", "ZTriFoldSingleOutside"}},
  };
  // A title is dimmed only when both of its folding types are, so the first type that is not
  // dimmed settles the answer. A type absent from the constrained options counts as not dimmed,
  // and without an engine the title stays normal.
  for (const Group& group : kGroups) {
    if (feature != group.title) continue;
    ICstHandler* engine = data_ ? data_->GetCstHandler() : nullptr;
    if (!engine) return kActionNormal;
    for (const char* type : group.types) {
      CCstOptionsInfo options;
      engine->GetConstrainedOptions(nullptr, 0, "FoldingType", options);
      bool dimmed = false;
      for (const CstOptionEntry& entry : options.GetEntries())
        if (entry.option == type) {
          dimmed = entry.action == kActionDimout;
          break;
        }
      if (!dimmed) return kActionNormal;
    }
    return kActionDimout;
  }
  return CCstHandler_Override::GetFeatureAction(feature);
}

LONG CCstHandler_Dependent::GetFeatureAction(const std::string& feature) {
  const LONG inner = CCstHandler_Override::GetFeatureAction(feature);
  std::string value;
  if (!data_ || FAILED(data_->GetValue(setting_, value))) {
    if (!unreadableHolds_) return inner;
    value.clear();
  }
  // action_ applies when the outcome of the comparison matches equal_: with equal_ true while the
  // setting holds value_, with equal_ false while it holds something else. Otherwise the inner
  // action stands. With unreadableHolds_ set, an unreadable setting takes part as empty text.
  return (value == value_) == equal_ ? action_ : inner;
}

// ---- the controls beside the unit choices

int CRadioButtons_TabMarginShiftUnits::RefreshInfo() {
  CCtrlBase::RefreshInfo();
  std::string shift;
  if (data_ && SUCCEEDED(data_->GetValue("TabMarginShift", shift)) && info_) {
    // A template dictates the unit, so its button is selected and stored over an earlier choice;
    // with any other shift the unit stays as it was.
    const char* unit = shift == "LetterTemplate" ? "Inches" : shift == "A4Template" ? "Millimeter" : nullptr;
    if (unit)
      for (unsigned i = 0; i < info_->GetItemCount(); ++i)
        if (info_->GetItemKeyword(i) == unit) {
          info_->SetCurrentIndex(i);
          info_->StoreValue();
          break;
        }
  }
  // Every refresh redraws the buttons whole.
  return kChangedFeature;
}

int CComboBox_TabMarginShift::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_ || !data_) return 0;
  const LRESULT position = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  if (position < 0) return 0;
  // The combo box counts visible entries while the item info is indexed over its items, so the two
  // numbers must not be mixed: SelectItem takes the position, the keyword lookup takes the
  // converted index.
  const unsigned chosen = info_->VisibleToItemIndex(static_cast<unsigned>(position));
  // Read before SelectItem, which may move the current index. Picking the same entry again passes
  // the test below too, and so resets the shift value.
  const unsigned before = info_->GetCurrentIndex();
  CCstMessageCreator messages(data_, StringLibraries(data_), dialog_);
  if (info_->SelectItem(&messages, static_cast<unsigned>(position)) || chosen == before) {
    RunOptionAction(chosen);
    const std::string keyword = info_->GetItemKeyword(chosen);
    // The value is in tenths of a millimetre, so 127 is 12.7 mm, half an inch, for either
    // template. A keyword other than these three keeps the stored value.
    if (keyword == "LetterTemplate" || keyword == "A4Template")
      data_->SetSettingInt("TabMarginShiftValue", 127);
    else if (keyword == "NoShift")
      data_->SetSettingInt("TabMarginShiftValue", 0);
  }
  // Posted even when the selection was refused.
  message.PostUpdateRequest();
  return 1;
}

bool CComboBox_CreepPaperType::Init(CToolTip* toolTip) {
  if (data_) {
    LONG size = 0;
    // The flags tell a failed read from a real 0, so PushCreepSize does not write a size that
    // could not be read. Nothing below reads these two settings again.
    if (SUCCEEDED(data_->GetSettingInt("NormalPaperCreepSize", size))) normalSize_ = size, normalRead_ = true;
    if (SUCCEEDED(data_->GetSettingInt("ThickPaperCreepSize", size))) thickSize_ = size, thickRead_ = true;
  }
  return CComboBox::Init(toolTip);
}

void CComboBox_CreepPaperType::PushCreepSize() {
  if (!data_ || !info_) return;
  const std::string& keyword = info_->GetItemKeyword(info_->GetCurrentIndex());
  if (keyword == "Normal" && normalRead_) data_->SetSettingInt("CreepSize", normalSize_);
  if (keyword == "Thick" && thickRead_) data_->SetSettingInt("CreepSize", thickSize_);
}

void CComboBox_CreepPaperType::ApplyState() {
  // Pushed before the base call, so CreepSize already fits the paper type when the state is
  // applied.
  PushCreepSize();
  CCtrlBase::ApplyState();
}

int CComboBox_CreepPaperType::OnSelChange(CMsgInfo& message) {
  const int result = CComboBox::OnSelChange(message);
  // Has to follow the base handler, because the push goes by the current index, which the new
  // selection must have updated.
  PushCreepSize();
  return result;
}

void CSpinEditBox_CreepMarginSize::GetRange(int& maximum, int& minimum) {
  CEditBox_Decimal::GetRange(maximum, minimum);
  // d is the number of decimals the divisor holds, p the number shown. When fewer are shown, each
  // non-zero end moves outward by half a shown step, leaving room for a limit that was rounded for
  // display: with divisor 100 and one decimal the step is 5, so 125 becomes 130; with divisor 1000
  // it is 50.
  const int d = GetDivisor() >= 1000 ? 3 : GetDivisor() >= 100 ? 2 : GetDivisor() >= 10 ? 1 : 0;
  const int p = GetDecimalPlaces();
  if (p >= d) return;
  int step = 5;
  for (int i = 0; i < d - p - 1; ++i) step *= 10;
  auto outward = [step](int& end) {
    if (end > 0) end += step;
    else if (end < 0) end -= step;
  };
  outward(maximum);
  outward(minimum);
}

int CButton_PrintPosition_Default::OnDefault() {
  struct KeepingPicture : CUICmd_Default {
    using CUICmd_Default::CUICmd_Default;
    FeatureList CollectFeatures() override {
      // PrintPositionBitmap is taken out of the collected list, so it is not among the features
      // handed on for resetting.
      FeatureList features = CUICmd_Default::CollectFeatures();
      std::erase(features, std::string("PrintPositionBitmap"));
      return features;
    }
  };
  return KeepingPicture(data_, owner_ ? owner_->SheetKind() : 1, scope_).Execute();
}

// ---- the sheet counts

int CEditBox_SheetsPerSubsets::OnKillFocus(CMsgInfo& message) {
  // The base handler runs first, so the check sees the count after the edit. Here the user is not
  // asked, and finishing and folding go off together. A null data_ fails the check, so the writes
  // below do not meet it.
  const int result = CEditBox_Value::OnKillFocus(message);
  if (IsBookletLimitExceeded(data_)) {
    data_->SetValue("BookletFinishing", "Off");
    data_->SetValue("FoldingType", "Off");
  }
  return result;
}

int CSpinEditBox_SheetsPerSubsets::OnKillFocus(CMsgInfo& message) {
  std::u16string old;
  LONG oldCount = 0;
  // Has to be read before the base handler, which may store the new count; this is what a refusal
  // brings back. The text form is preferred, and the integer is used when that read fails.
  const bool oldRead = data_ && SUCCEEDED(data_->GetSettingW("SheetsPerSubsets", old));
  if (!oldRead && ReadCount(data_, oldCount)) old = Utf8ToWide(std::to_string(oldCount));
  const int result = CEditBox_Value::OnKillFocus(message);
  if (!IsBookletLimitExceeded(data_)) return result;
  CCstMessage_08 question(data_, StringLibraries(data_), dialog_);
  LONG count = 0;
  ReadCount(data_, count);
  const std::string now = std::to_string(count);
  CWhyCstInfo why;
  why.AddCause("SheetsPerSubsets", now, 3);
  why.AddCause("PageLayout", "Booklet", 0);
  why.AddCause("Divide", "CustomSubsets", 0);
  why.AddCause("BookletFinishing", "FoldAndStaple", 0);
  CFinalSolutionsInfo solutions;
  solutions.AddSolution("BookletFinishing", "Off");
  solutions.AddSolution("FoldingType", "Off");
  // Agreeing keeps the new count and turns finishing and folding off.
  if (question.ShowWithArgs("SheetsPerSubsets", now, why.GetCauses(), solutions.GetSolutions())) {
    data_->SetValue("BookletFinishing", "Off");
    data_->SetValue("FoldingType", "Off");
    // One refresh for the whole commit.
    message.PostUpdateRequest();
  } else {
    // Refusing puts the earlier count back in both the box and the setting, so the two stay in
    // step. An empty old text clears the box but is not stored.
    SetDlgItemTextW(dialog_, itemId_, old.c_str());
    if (!old.empty()) data_->SetSettingW("SheetsPerSubsets", old);
  }
  return result;
}

// ---- the centre margin

int CSpinEditBox_CenterMarginWidth::ToInternal(int display) {
  // Kind 1 takes hundredths of an inch and kind 2 points; both return tenths of a millimetre in
  // whole-millimetre steps. 50 hundredths are 12700 micrometres, which round to 13 mm and give
  // 130, and 36 points come to the same. These two paths drop the sign, while the default returns
  // the number unchanged.
  const long long magnitude = display < 0 ? -static_cast<long long>(display) : display;
  switch (GetUnitsKind()) {
    case 1: {
      LengthValue length;
      length.micrometres = static_cast<uint32_t>(magnitude * 254);
      length.inch100000 = static_cast<uint32_t>(magnitude * 1000);
      length.roundHalfUp = true;
      return static_cast<int>(RoundLengthInUnit(length, 0, kUnitMillimetres) / 1000 * 10);
    }
    case 2:
      // Points to whole millimetres, rounded as the inch path rounds.
      return static_cast<int>((magnitude * 25400 / 72 + 500) / 1000 * 10);
    default:
      return display;
  }
}

int CSpinEditBox_CenterMarginWidth::ToDisplay(int internal) {
  switch (GetUnitsKind()) {
    case 1: {
      // The inverse of the inch path above, but rounded to tenths of an inch: 130 is 13000
      // micrometres or 51181 hundred-thousandths, which round to 50000 and give 50.
      const long long magnitude = internal < 0 ? -static_cast<long long>(internal) : internal;
      LengthValue length;
      length.micrometres = static_cast<uint32_t>(magnitude * 100);
      length.inch100000 = static_cast<uint32_t>(magnitude * 100 * 1000000 / 254000);
      // At a limit the value is cut, so the shown value never passes it.
      length.roundHalfUp = !(info_ && (internal >= info_->GetMaxValue() || internal <= info_->GetMinValue()));
      // Dividing before the last multiplication keeps the result a multiple of 10. An internal 150
      // is 59055 hundred-thousandths: 60 when rounded, but 50 when 150 is a limit and the value is
      // cut.
      return static_cast<int>(RoundLengthInUnit(length, 1, kUnitInches) * 10 / 100000 * 10);
    }
    case 2:
      return MetricToPoints(internal < 0 ? -internal : internal);
    default:
      return internal;
  }
}

std::u16string CStaticText_CenterMarginInfo::BuildText(IDataMgr* data) {
  std::string maximum;
  // An unreadable maximum gives empty text, whereas a missing display name only leaves the
  // placeholder filled with nothing.
  if (!data || FAILED(data->GetValue("MaxBookletNumber", maximum))) return u"";
  std::u16string name, pattern;
  if (!data->GetOptionDisplayName("MaxBookletNumber", maximum, name)) name.clear();
  if (!data->GetFeatureDisplayName("CenterMarginInfo", pattern)) pattern.clear();
  // The description's text: only its first "%s" is filled.
  return SubstitutePlaceholders(pattern, {name}, 1024);
}

int CStaticText_CenterMarginInfo::Update(CMsgInfo&) {
  RefreshInfo();
  SetDlgItemTextW(dialog_, itemId_, BuildText(data_).c_str());
  ApplyState();
  return 1;
}

// ---- the catalogue row

CCtrlBase* CreateBookletControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void*) {
  // Matches the whole control name and returns a new object for the caller to own; null means the
  // name is none of these.
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  auto is = [&name](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (name == n) return true;
    return false;
  };
  if (name == "RBN_D016_Units") return new CRadioButtons_BookletCreationUnits(owner, data, dialog, name, kSuffixLabel);
  if (name == "TXT_D016_CenterMarginsUnit")
    return new CStaticText_BookletCreationUnits(owner, data, dialog, name, dialogName, 0);
  if (name == "RBN_D025_Units") return new CRadioButtons_BookletFinishingUnits(owner, data, dialog, name, kSuffixLabel);
  if (name == "TXT_D025_CenterMarginsUnit")
    return new CStaticText_BookletFinishingUnits(owner, data, dialog, name, dialogName, 0);
  if (is({"RBN_D016_Divide", "RBN_D025_Divide", "RBN_D061_Divide"}))
    return new CRadioButtons_Divide(owner, data, dialog, name, kSuffixLabel);
  if (is({"RBN_D016_BookletFinishing", "RBN_D025_BookletFinishing"}))
    return new CRadioButtons_BookletFinishing(owner, data, dialog, name, kSuffixLabel);
  if (name == "RBN_D014_FoldingType") return new CRadioButtons_FoldingType(owner, data, dialog, name, kSuffixLabel);
  if (is({"TXT_D014_BIFOLDSINGLETITLE", "TXT_D014_BIFOLDMULTIPLETITLE", "TXT_D014_CTRIFOLDSINGLETITLE",
          "TXT_D014_ZTRIFOLDSINGLETITLE"}))
    return new CStaticTextTitle_FoldingType(owner, data, dialog, name, dialogName, kSuffixLabel);
  if (name == "RBN_D061_PageLayout") return new CRadioButtons_PageLayoutKTW(owner, data, dialog, name, kSuffixLabel);
  // These two boxes turn finishing off without asking; the D061 spin box below asks first and can
  // go back to the earlier count.
  if (is({"EDT_D016_SheetsPerSubsets", "EDT_D025_SheetsPerSubsets"}))
    return new CEditBox_SheetsPerSubsets(owner, data, dialog, name);
  if (name == "SPN_D061_SheetsPerSubsets") return new CSpinEditBox_SheetsPerSubsets(owner, data, dialog, name);
  if (is({"SPN_D016_CenterMarginWidth", "SPN_D025_CenterMarginWidth"}))
    return new CSpinEditBox_CenterMarginWidth(owner, data, dialog, name);
  if (name == "TXT_D061_CenterMarginInfo") return new CStaticText_CenterMarginInfo(owner, data, dialog, name, dialogName, 0);
  // The unit controls of the shift, tab-margin and creep dialogs.
  if (name == "RBN_D024_Units") return new CRadioButtons_PrintPositionUnits(owner, data, dialog, name, kSuffixLabel);
  if (is({"TXT_D024_LeftRightShift", "TXT_D024_UpDownShift"}))
    return new CStaticText_PrintPositionUnits(owner, data, dialog, name, dialogName, 0);
  // The three default buttons share the class that leaves PrintPositionBitmap out of the reset.
  if (is({"BTN_C006_Defaults", "BTN_D024_Defaults", "BTN_T005_Defaults"}))
    return new CButton_PrintPosition_Default(owner, data, dialog, name, dialogName, 0);
  if (name == "RBN_D046_Units") return new CRadioButtons_TabMarginShiftUnits(owner, data, dialog, name, kSuffixLabel);
  if (name == "SPN_D046_TabMarginShiftValue") return new CSpinEditBox_TabMarginShiftValue(owner, data, dialog, name);
  if (name == "TXT_D046_TabMarginShiftUnit")
    return new CStaticText_TabMarginShiftUnitsText(owner, data, dialog, name, dialogName, 0);
  if (name == "CMB_D046_TabMarginShift") return new CComboBox_TabMarginShift(owner, data, dialog, name, kSuffixLabel);
  if (name == "RBN_D078_Units") return new CRadioButtons_CreepSettingUnits(owner, data, dialog, name, kSuffixLabel);
  if (is({"CMB_D078_CreepPaperType", "CMB_D061_CreepPaperType"}))
    return new CComboBox_CreepPaperType(owner, data, dialog, name, kSuffixLabel);
  if (is({"SPN_D078_CreepMarginSize", "SPN_D061_CreepMarginSize"}))
    return new CSpinEditBox_CreepMarginSize(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
