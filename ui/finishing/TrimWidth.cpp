/*
 * Converts between the amount a booklet trimmer cuts and the finished width the user sees, and
 * builds the controls that show either. GetTrimHalfEdge supplies half the long edge;
 * CDspInfo_TrimWidth subtracts the stored amount from it on loading and the shown width from it on
 * storing, so the two mirror each other. The spin box and the range text each create their own
 * CDspInfo_TrimWidth in Init, which has to run before limits or values can be shown.
 * CDlgTrimmerSquareFold records the paper's long edge on OK, and that record is what the half edge
 * is worked out from once trimming is "Off".
 */
#include "TrimWidth.h"

#include <algorithm>
#include <memory>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "TextFormat.h"
#include "ToolTip.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "model/FinishingRules.h"
#include "paper/PaperInfo.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Leaves `edge` untouched on failure, which lets OnOK keep the recorded edge when the paper has no
// known dimensions.
bool PaperLongEdge(IDataMgr* data, LONG& edge) {
  std::string setting, paper;
  if (FAILED(data->GetValue("StandardPaperSize", setting)) || setting.empty() ||
      FAILED(data->GetValue(setting, paper)) || paper.empty())
    return false;
  std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(data->GetDeviceModelMgr(), paper));
  if (!info || !info->HasDimension()) return false;
  // Rounds to the nearest tenth of a millimetre: 297000 gives 2970, and 215950 gives 2160 where
  // plain division would give 2159.
  edge = (std::max(info->GetWidth(), info->GetHeight()) + 50) / 100;
  return true;
}

// Without a data manager, or with the setting unreadable, lengths are shown in millimetres.
bool IsInches(IDataMgr* data) {
  std::string units;
  return data && SUCCEEDED(data->GetValue("Units", units)) && units == "Inches";
}

std::u16string Separator(IDataMgr* data) {
  std::string separator;
  if (data && SUCCEEDED(data->GetValue("DecimalComma", separator)) && !separator.empty())
    return Utf8ToWide(separator);
  return u".";
}

}  // namespace

// Writes `half` only on success, so callers must test the result before using it.
bool GetTrimHalfEdge(IDataMgr* data, int& half) {
  std::string trim;
  if (!data || FAILED(data->GetValue("BookletTrim", trim))) return false;
  LONG edge = 0;
  if (trim == "Off") {
    if (FAILED(data->GetSettingInt("TrimWidthLongEdgeSize", edge))) return false;
  } else if (!PaperLongEdge(data, edge)) {
    return false;
  }
  if (edge <= 0) return false;
  // An odd edge loses half a tenth (2159 gives 1079). Loading and storing use the same half, so
  // the loss does not creep into the amount.
  half = static_cast<int>(edge / 2);
  return true;
}

std::u16string FormatText128(std::u16string_view pattern, const std::vector<std::u16string>& args) {
  std::u16string text = SubstitutePlaceholders(pattern, args, 1024);
  if (text.size() >= 128) text.clear();
  return text;
}

// Rounds the magnitude and puts the sign back, so 2100 gives 827 and -2100 gives -827. For 2100
// the steps are 2100000 / 254 = 8267, plus 5, divided by 10. The wider type keeps the product, and
// the negation of the lowest int, from overflowing.
int ToHundredthsOfInch(int tenthsOfMm) {
  const long long m = tenthsOfMm < 0 ? -static_cast<long long>(tenthsOfMm) : tenthsOfMm;
  const int shown = static_cast<int>((m * 1000 / 254 + 5) / 10);
  return tenthsOfMm < 0 ? -shown : shown;
}

// Places the decimal point but converts nothing: with inches set, `value` must already be in
// hundredths of an inch, otherwise in tenths of a millimetre.
std::u16string FormatTrimValue(IDataMgr* data, int value) {
  const int magnitude = value < 0 ? -value : value;
  return IsInches(data) ? FormatDecimalValue(magnitude, 100, 2, Separator(data), false)
                        : FormatDecimalValue(magnitude, 10, 1, Separator(data), false);
}

// ---- display information

bool CDspInfo_TrimWidth::UpdateState() {
  // Remembered before the base class recomputes the state, so the result covers a change made by
  // either step. Dimming only raises the state and never weakens a stronger one.
  const int before = state_;
  CDspInfo_Value::UpdateState();
  int half = 0;
  if (!GetTrimHalfEdge(data_, half) && state_ < kStateDimmed) state_ = kStateDimmed;
  return state_ != before;
}

// False means either that nothing could be read or that the shown value is unchanged. With a half
// edge of 2100 and an amount of 30 the shown width is 2070.
bool CDspInfo_TrimWidth::LoadValue() {
  LONG amount = 0;
  int half = 0;
  if (!data_ || feature_.empty() || FAILED(data_->GetSettingInt(feature_, amount)) || !GetTrimHalfEdge(data_, half))
    return false;
  const int shown = half - static_cast<int>(amount);
  if (shown == value_) return false;
  value_ = shown;
  return true;
}

bool CDspInfo_TrimWidth::StoreValue() {
  LONG amount = 0;
  int half = 0;
  // Without the long edge no amount can be worked out: the stored one stays.
  if (!data_ || feature_.empty() || !GetTrimHalfEdge(data_, half)) return false;
  // An equal amount is not written again. An amount that can't be read does not stop the write.
  if (SUCCEEDED(data_->GetSettingInt(feature_, amount)) && half - amount == value_) return false;
  return SUCCEEDED(data_->SetSettingInt(feature_, half - value_));
}

// The limits swap ends: the smallest amount cut leaves the widest result. With a half edge of 2100
// and a minimum amount of 20, the largest width is 2080. An unknown half edge gives 0 for both
// limits.
int CDspInfo_TrimWidth::GetMaxValue() const {
  int half = 0;
  return GetTrimHalfEdge(data_, half) ? half - minValue_ : 0;
}

int CDspInfo_TrimWidth::GetMinValue() const {
  int half = 0;
  return GetTrimHalfEdge(data_, half) ? half - maxValue_ : 0;
}

// ---- controls

int CCheckBox_TrimWidth::OnCommand(CMsgInfo& message) {
  if (!info_ || !data_) return 0;
  CCstMessageCreator messages(data_, StringLibraries(data_), dialog_);
  const bool ticked = IsDlgButtonChecked(dialog_, itemId_) == BST_CHECKED;
  // The tick is stored before anything else is read, which is why the failure paths below still
  // request an update.
  info_->SelectItem(&messages, info_->ItemToVisibleIndex(FindOptionIndex(ticked)));
  if (!ticked) {
    message.PostUpdateRequest();
    return 1;
  }
  std::string kind, paper;
  if (FAILED(data_->GetValue("PDLKind", kind))) {
    message.PostUpdateRequest();
    return 0;
  }
  if (kind == "PS") {
    if (FAILED(data_->GetValue("PaperSize", paper))) {
      message.PostUpdateRequest();
      return 0;
    }
    // These papers leave the output paper as it is. Another one, such as "Legal", switches it to
    // "Tabloid" or "A3" depending on the region.
    static constexpr const char* kFolded[] = {"A3", "A4", "A5", "B4", "B5", "Statement", "Letter", "Tabloid"};
    if (std::find(std::begin(kFolded), std::end(kFolded), paper) == std::end(kFolded))
      data_->SetValue("BookletOutputPaperSize", IsLetterPaperRegion() ? "Tabloid" : "A3");
  }
  message.PostUpdateRequest();
  return 1;
}

namespace {

// The initialisation the spin box and the range text share.
bool InitTrimControl(CCtrlBase& control, CToolTip* toolTip) {
  // A repeated Init stops here, so the information is not replaced and the tool tip callback is
  // not added twice.
  if (control.HasDspInfo()) return true;
  control.SetDspInfo(new CDspInfo_TrimWidth(control.GetDataMgr()));
  if (toolTip) toolTip->AddToolCallback(control.GetWindow());
  if (!control.IsAvailable()) {
    control.ApplyState();
    return false;
  }
  return true;
}

}  // namespace

bool CSpinEditBox_TrimWidth::Init(CToolTip* toolTip) {
  spin_ = spinId_ != 0 ? GetDlgItem(dialog_, spinId_) : nullptr;
  return InitTrimControl(*this, toolTip);
}

void CSpinEditBox_TrimWidth::ShowRangeMessage() {
  CCstMessage_01 message(data_, StringLibraries(data_), dialog_);
  int maximum = 0, minimum = 0;
  // GetRange hands back the maximum first, while the message takes the minimum first.
  GetRange(maximum, minimum);
  std::u16string label = RemoveMnemonic(MakeDisplayText(GetDisplayName()));
  // Keeps the part of the label ahead of its value place and on its first line: "Width %s" becomes
  // "Width " before it goes into the message.
  const size_t place = label.find(u"%s");
  if (place != std::u16string::npos) label.erase(place);
  const size_t lineBreak = label.find_first_of(u"\r\n");
  if (lineBreak != std::u16string::npos) label.erase(lineBreak);
  message.ShowWithArgs(label, FormatValue(minimum), FormatValue(maximum));
}

bool CStaticText_DisplayTrimWidth::Init(CToolTip* toolTip) { return InitTrimControl(*this, toolTip); }

int CStaticText_DisplayTrimWidth::Update(CMsgInfo&) {
  RefreshInfo();
  const bool inches = IsInches(data_);
  int low = info_ ? info_->GetMinValue() : 0;
  int high = info_ ? info_->GetMaxValue() : 0;
  // Both limits are converted before formatting, because FormatTrimValue expects them in the shown
  // unit.
  if (inches) low = ToHundredthsOfInch(low), high = ToHundredthsOfInch(high);
  std::u16string unit, pattern;
  if (!data_ || !data_->GetFeatureDisplayName(inches ? "Units_Inches" : "Units_Millimeter", unit)) unit.clear();
  if (!data_ || !data_->GetFeatureDisplayName("InputRange", pattern)) pattern.clear();
  line_ = FormatText128(pattern, {FormatTrimValue(data_, low), FormatTrimValue(data_, high), unit});
  SetDlgItemTextW(dialog_, itemId_, line_.c_str());
  ApplyState();
  return 1;
}

int CStaticText_TrimmingSize::Update(CMsgInfo&) {
  RefreshInfo();
  const bool inches = IsInches(data_);
  LONG amount = 0;
  if (data_) data_->GetSettingInt("TrimWidth", amount);
  // The text stays in a named local because `inserts` holds a bare pointer into it. An amount of
  // 30 reads "3.0" in millimetres and "0.12" in inches.
  const std::u16string value =
      inches ? FormatDecimalValue(ToHundredthsOfInch(static_cast<int>(amount)), 100, 2, Separator(data_), false)
             : FormatDecimalValue(static_cast<int>(amount), 10, 1, Separator(data_), false);
  const std::u16string unit = inches ? u"\"" : u"mm";
  const std::u16string pattern = GetDisplayName();
  // The pattern is the description's: only %1 and %2 are filled, nothing is
  // read beyond them.
  const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(value.c_str()), reinterpret_cast<DWORD_PTR>(unit.c_str())};
  WCHAR text[256] = {};
  if (pattern.empty() || Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING, pattern.c_str(), 0, 0, text, 256,
                                                   inserts, 2) == 0)
    text[0] = 0;
  SetDlgItemTextW(dialog_, itemId_, text);
  ApplyState();
  return 1;
}

INT_PTR CDlgTrimmerSquareFold::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  std::string trim;
  if (!data_ || FAILED(data_->GetValue("BookletTrim", trim))) return 0;
  LONG edge = 0;
  // If the paper's edge can't be found, the earlier record stays and the dialog still closes.
  if (trim == "On" && PaperLongEdge(data_, edge)) data_->SetSettingInt("TrimWidthLongEdgeSize", edge);
  return EndDialog(window_, IDOK);
}

// Names are matched exactly, and an unknown one gives null. The same spin box class serves three
// dialogs.
CCtrlBase* CreateTrimWidthControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "CHK_D059_BookletTrim") return new CCheckBox_TrimWidth(owner, data, dialog, name, 0);
  if (name == "SPN_D059_TrimWidth" || name == "SPN_D014_TrimWidth" || name == "SPN_D061_TrimWidth")
    return new CSpinEditBox_TrimWidth(owner, data, dialog, name);
  if (name == "TXT_D059_DisplayTrimWidth") return new CStaticText_DisplayTrimWidth(owner, data, dialog, name, dialogName, 0);
  if (name == "TXT_D014_TrimmingSize" || name == "TXT_D061_TrimmingSize")
    return new CStaticText_TrimmingSize(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
