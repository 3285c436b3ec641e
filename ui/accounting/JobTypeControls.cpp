/*
 * Creates controls by name and overrides the points where they depart from their base classes. The
 * job type box and the copies box guard one rule from two sides: each reads the other's setting
 * through the data manager and refuses a change that would pair sample printing with a single
 * copy. For a list selection or an arrow step, the refusal shows a message and posts an update
 * request instead of calling the base handler, which is where an accepted change goes on. The
 * remaining controls build a summary text, choose how a dialog is opened, pass their state to
 * labels or check a typed number.
 */
#include "JobTypeControls.h"

#include <memory>

#include "CtrCreator.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "LayoutQuery.h"
#include "TextFormat.h"
#include "UICommand.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "description/PreConfig.h"
#include "devmode/Customize.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A null data manager or a failed read counts as "no match", so callers need no check of their
// own.
bool ValueIs(IDataMgr* data, const char* feature, const char* option) {
  std::string value;
  return data && data->GetValue(feature, value) == S_OK && value == option;
}

// A setting that holds a whole number, stored as a number or as its text.
bool ReadNumber(IDataMgr* data, const char* feature, int& value) {
  // The numeric read is tried first and the text is the fallback. On false the value is left
  // untouched, so a caller's initial value stands.
  LONG number = 0;
  if (data->GetSettingInt(feature, number) == S_OK) {
    value = static_cast<int>(number);
    return true;
  }
  std::string text;
  if (data->GetValue(feature, text) != S_OK || text.empty()) return false;
  value = CDspInfo::ParseNumber(text);
  return true;
}

}  // namespace

// ---- job type and copies

int CComboBox_JobType::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_ || !data_) return 0;
  const LRESULT position = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected.
  if (position < 0) return 0;
  // The list position counts visible entries only, so it has to be mapped before it can index the
  // items.
  const unsigned chosen = info_->VisibleToItemIndex(static_cast<unsigned>(position));
  int copies = 0;
  // The copies are read only once sample print is chosen. If they cannot be read, the choice goes
  // to the base handler: only a known count of 1 blocks it.
  if (info_->GetItemKeyword(chosen) != "SamplePrint" || !ReadNumber(data_, "Copies", copies) || copies != 1)
    return CComboBox::OnSelChange(message);
  // The refresh the update request runs puts the box back on the stored
  // job type.
  info_->SetCurrentIndex(chosen);
  CCstMessage_106(data_, StringLibraries(data_), dialog_).Show();
  message.PostUpdateRequest();
  return 1;
}

// True when a customised default or the pre-configuration names sample or secure print; the second
// source is consulted only if the first names neither.
bool CButton_JobType::UsesJobTypeOpener() {
  if (!data_) return false;
  CDriverCustomizeInfo customize(data_->GetDeviceModelMgr(), nullptr, data_->GetPrinterHandle());
  if (customize.IsCustomizedDefault("JobType", "SamplePrint") || customize.IsCustomizedDefault("JobType", "SecurePrint"))
    return true;
  CPreConfigInfo preConfig(data_->GetPrinterHandle());
  return IsPreConfigDefaultSelected(preConfig, "JobType", "SamplePrint", *data_) ||
         IsPreConfigDefaultSelected(preConfig, "JobType", "SecurePrint", *data_);
}

void CButton_JobType::OpenButtonDialog(const std::string& dialogName) {
  // The dialog is owned here and outlives the command that runs it. Without an owner it is created
  // as not changeable.
  std::unique_ptr<CDspDlg> dialog(
      CDspCreator::CreateDialog(owner_, data_, owner_ ? owner_->MayChange() : false, dialogName));
  if (!dialog) return;
  dialog->SetParentWindow(dialog_);
  if (UsesJobTypeOpener())
    CUICmd_OpenDlg_JobType(dialog.get(), data_, dialogName).Execute();
  else
    CUICmd_OpenDlg(dialog.get(), data_).Execute();
}

bool CSpinEditBox_Copies::IsSamplePrint() { return ValueIs(data_, "JobType", "SamplePrint"); }

// Passes the refused change, "Copies" to "1", together with the setting that blocks it.
void CSpinEditBox_Copies::ShowNotAllowed() {
  CCstMessage_07 message(data_, StringLibraries(data_), dialog_);
  message.Confirm("Copies", "1", {{"JobType", "SamplePrint", kActionNotAllow}});
}

// Works out the count the step would lead to before the base handler sees it. In sample print, 3
// with a step of -1 gives 2 and passes; 2 with -1 gives 1 and is refused.
int CSpinEditBox_Copies::OnDeltaPos(CMsgInfo& message) {
  auto* notice = reinterpret_cast<NMUPDOWN*>(message.lParam);
  if (!info_ || !notice || !IsSamplePrint()) return CSpinEditBox::OnDeltaPos(message);
  std::u16string text;
  GetText(text);
  int current = ToDisplay(info_->GetValue());
  // Text typed but not yet stored takes precedence over the stored value. The base check is named
  // explicitly because this class's own override rejects "1", and a typed "1" must still count as
  // 1 here.
  if (!text.empty() && !CEditBox_Value::IsInvalidInput(text)) current = CDspInfo::ParseNumber(WideToUtf8(text));
  // The sum is widened so that a large step cannot overflow an int.
  if (static_cast<long long>(current) + notice->iDelta >= 2) return CSpinEditBox::OnDeltaPos(message);
  // A typed count below two is itself not allowed, so the stored value replaces it; a count of two
  // or more stays in the box.
  if (current < 2) SetValueText(info_->GetValue());
  ShowNotAllowed();
  message.PostUpdateRequest();
  return 1;
}

bool CSpinEditBox_Copies::IsInvalidInput(std::u16string& text) {
  if (text == u"1" && IsSamplePrint()) return true;
  return CEditBox_Value::IsInvalidInput(text);
}

void CSpinEditBox_Copies::ShowRangeMessage() {
  std::u16string text;
  GetText(text);
  // Repeats the condition of IsInvalidInput so that the message matches the reason for the
  // rejection. Keep the two in step.
  if (text == u"1" && IsSamplePrint())
    ShowNotAllowed();
  else
    CEditBox_Value::ShowRangeMessage();
}

// ---- print-position summary

bool CEditBox_ImageShiftSummary::IsInches() {
  // A missing or empty attribute means millimetres.
  std::vector<std::string> defaults;
  return data_ && SUCCEEDED(data_->GetFeatureAttributeList("Units", "DefaultOption", defaults)) &&
         !defaults.empty() && defaults.front() == "Inches";
}

// Turns tenths of a millimetre into hundredths of an inch, rounded; millimetre values pass
// unchanged. For 15: 15000 / 254 is 59, plus 5 is 64, divided by 10 is 6, shown as 0.06.
int CEditBox_ImageShiftSummary::ToDisplayUnits(int value) {
  if (!IsInches()) return value;
  // Rounding the magnitude treats both signs alike, and the wider type holds the product and the
  // negated smallest int.
  const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  const auto hundredths = static_cast<int>((magnitude * 1000 / 254 + 5) / 10);
  return value < 0 ? -hundredths : hundredths;
}

std::u16string CEditBox_ImageShiftSummary::FormatTenths(int value) {
  const bool inches = IsInches();
  // Inches are counted in hundredths, one digit finer than the tenths of a millimetre.
  const int digits = fractionDigits_ + (inches ? 1 : 0);
  const int shown = ToDisplayUnits(value);
  long long power = 1;
  for (int i = 0; i < digits; ++i) power *= 10;
  const long long magnitude = shown < 0 ? -static_cast<long long>(shown) : shown;
  // The remainder loses its leading zeros: 6 hundredths gives "6" and must become "06", or 0.06
  // would read 0.6.
  std::u16string fraction = Utf8ToWide(std::to_string(magnitude % power));
  while (fraction.size() < static_cast<size_t>(digits)) fraction.insert(fraction.begin(), u'0');
  // The sign is written separately because the whole part of -3 tenths is 0 and could not carry
  // it. A value that rounds to 0 gets no sign.
  std::u16string text = shown < 0 ? u"-" : u"";
  return text + Utf8ToWide(std::to_string(magnitude / power)) + u"." + fraction;
}

int CEditBox_ImageShiftSummary::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  OnInfoChanged(flags, false);
  std::u16string text, name;
  std::string specify, position;
  if (data_ && data_->GetValue("SpecifyPrintPosition", specify) == S_OK) {
    if (data_->GetFeatureDisplayName("PrintPositionTitle", name)) text += RemoveMnemonic(name);
    text += u": ";
    name.clear();
    if (data_->GetOptionDisplayName("SpecifyPrintPosition", specify, name)) text += name;
    text += u"\r\n";
  }
  if (data_ && data_->GetValue("PrintPosition", position) == S_OK && position == "Adjust") {
    name.clear();
    if (data_->GetFeatureDisplayName("AdjustPrintPosition", name)) text += name;
    const std::u16string unit = IsInches() ? u"\"" : u"mm";
    // A shift that cannot be read stays 0 and is shown as such.
    int x = 0, y = 0;
    ReadNumber(data_, "LeftRightShift", x);
    ReadNumber(data_, "UpDownShift", y);
    text += u": X:" + FormatTenths(x) + unit + u", Y:" + FormatTenths(y) + unit;
  }
  if (window_) SetWindowTextW(window_, text.c_str());
  CCtrlBase::ApplyState();
  return 1;
}

// ---- image-options states

void CSliderCtrl_AppZoomValue::ApplyState() {
  const int state = GetState();
  // A label id that the dialog does not have is skipped.
  for (int id = 10533; id <= 10537; ++id)
    if (HWND tick = GetDlgItem(dialog_, id)) SetState(state, tick);
  UpdateState(nullptr);
}

namespace {

// Both toner-save controls come through here, each with its own title feature. Only the one whose
// feature the layout names passes its state to the title, so the other cannot overwrite it.
void ApplyTonerSaveTitle(CCtrlBase& control, IDataMgr* data, HWND dialog, const char* titleFeature) {
  const int state = control.GetState();
  std::string feature;
  if (LayoutFeature(data, "TXT_T005_TonerSave", feature) && feature == titleFeature) {
    const LONG id = LayoutResourceId(data, "TXT_T005_TonerSave", "Resource");
    if (HWND title = id ? GetDlgItem(dialog, static_cast<int>(id)) : nullptr) control.SetState(state, title);
  }
  control.UpdateState(nullptr);
}

}  // namespace

void CCheckBox_TonerSave::ApplyState() { ApplyTonerSaveTitle(*this, data_, dialog_, "TonerSaveTitle"); }
void CComboBox_TonerSave::ApplyState() { ApplyTonerSaveTitle(*this, data_, dialog_, "TonerSaveTitleComboBox"); }

// ---- mailbox number

void CEditBox_MailBoxNumber::SetText(const std::u16string& text) {
  CEditBox_Value::SetText(text == u"0" ? std::u16string() : text);
}

// Empty is accepted because it stands for 0. Signs fail the digit test, so "-5" and "+3" are both
// invalid.
bool CEditBox_MailBoxNumber::IsInvalidInput(std::u16string& text) {
  if (text.empty()) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return true;
  // More digits than any setting's range holds.
  if (text.size() > 10) return true;
  // At most ten digits reach this point, so the conversion cannot overflow a long long.
  const long long internal = std::stoll(WideToUtf8(text)) * multiplier_;
  return internal > GetMaxValue() || internal < GetMinValue();
}

// Returns a new control that the caller must delete, or null for a name not listed here.
CCtrlBase* MakeJobTypeControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "CMB_T013_JobType") return new CComboBox_JobType(owner, data, dialog, name);
  if (name == "BTN_T013_JobTypeSetup") return new CButton_JobType(owner, data, dialog, name, dialogName, 0);
  if (name == "SPN_T013_Copies") return new CSpinEditBox_Copies(owner, data, dialog, name);
  if (name == "EDT_T005_ImageShiftSummary") return new CEditBox_ImageShiftSummary(owner, data, dialog, name, 1);
  if (name == "SLD_T005_AppZoomValue") return new CSliderCtrl_AppZoomValue(owner, data, dialog, name);
  if (name == "CHK_T005_TonerSave") return new CCheckBox_TonerSave(owner, data, dialog, name);
  if (name == "CMB_T005_TonerSave") return new CComboBox_TonerSave(owner, data, dialog, name);
  if (name == "EDT_D005_MailboxNumber") return new CEditBox_MailBoxNumber(owner, data, dialog, name, kSuffixLabel, 1);
  return nullptr;
}

}  // namespace Qvpf
