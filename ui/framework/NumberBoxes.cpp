/*
 * Number boxes turn the typed text into a feature's internal number and back, and refuse what lies
 * outside the feature's range. IsInvalidInput is the gate: the value is stored on OK or on loss of
 * focus once the text has passed it, otherwise the range message appears and the stored value is
 * shown again. Range, conversion and formatting are virtual, so the shared refresh and message
 * code also serves the decimal boxes, which show millimetres, inches or points. In those,
 * IsInvalidInput leaves its result in parsed_, so it has to run before parsed_ is converted and
 * stored.
 */
#include "NumberBoxes.h"

#include <algorithm>
#include <climits>

#include "LayoutQuery.h"
#include "TextFormat.h"
#include "constraints/CstMessages.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Range texts and labels are bounded, whatever the description says.
constexpr size_t kRangeTextLimit = 127;
constexpr size_t kLabelLimit = 255;

int ClampInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A text of digits after an optional "-", read as a 32-bit number; false for
// anything else and for a number that does not fit.
bool ReadWholeNumber(const std::u16string& text, int& value) {
  // The sign is skipped first, so an empty text and a lone "-" both end at the next test, and
  // text[0] can be read further down.
  size_t i = !text.empty() && text[0] == u'-' ? 1 : 0;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
    // One above INT_MAX is let through here so that "-2147483648" can be read; the test after the
    // sign refuses it as a positive number. Stopping at this point also keeps a long row of digits
    // from overflowing v.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (text[0] == u'-') v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// "12abc" gives 12; a text without leading digits, or with a number too large for 32 bits, gives
// 0.
int LeadingNumber(const std::u16string& text) {
  // The value of the leading digits, as a lenient reader takes it.
  size_t end = !text.empty() && text[0] == u'-' ? 1 : 0;
  while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
  int value = 0;
  return ReadWholeNumber(text.substr(0, end), value) ? value : 0;
}

// Widened before the sign is turned, because -INT_MIN does not fit an int. The conversions round
// magnitudes and put the sign back with WithSign, so -5 and 5 round alike.
long long Magnitude(int v) { return v < 0 ? -static_cast<long long>(v) : v; }
int WithSign(int v, long long m) { return ClampInt(v < 0 ? -m : m); }

long long PowerOfTen(int n) {
  long long p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The states in which OK reads and tests the typed number: every state of a
// shown box, enabled or not. In any other nothing is read and nothing stored.
bool ChecksOnOk(const CDspInfo* info) {
  if (!info) return false;
  const int state = info->GetState();
  return state >= kStateNormal && state <= kStateHidden;
}

// Counts the digits after the first: 100 gives 2, and anything below 10 gives 0.
int Log10(int value) {
  int n = 0;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

}  // namespace

// ---- whole numbers

CEditBox_Value::CEditBox_Value(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                               int suffixId, int multiplier)
    : CEditBox(owner, data, dialog, name, suffixId), multiplier_(multiplier) {}

int CEditBox_Value::Clamp(long long value) const {
  // std::clamp needs its lower bound not above its upper one. With a reversed range the upper
  // bound is raised to the minimum, so the minimum wins.
  return static_cast<int>(std::clamp<long long>(value, GetMinValue(), std::max(GetMinValue(), GetMaxValue())));
}

// False means the number was refused: nothing is stored, the range message has been shown and the
// focus is back in the box. A box whose state is not checked passes without its text being read.
bool CEditBox_Value::Validate(CMsgInfo&) {
  if (!ChecksOnOk(info_)) return true;
  std::u16string text;
  GetText(text);
  if (IsInvalidInput(text)) {
    showingMessage_ = true;
    ShowRangeMessage();
    SetValueText(info_->GetValue());
    if (window_) SetFocus(window_);
    showingMessage_ = false;
    return false;
  }
  info_->SetValue(ToInternal(LeadingNumber(text)));
  info_->StoreValue();
  return true;
}

int CEditBox_Value::OnClose(CMsgInfo&) {
  if (info_) SetValueText(ToDisplay(info_->GetValue()));
  closing_ = true;
  return 1;
}

void CEditBox_Value::OnInfoChanged(int flags, bool valueChanged) {
  CEditBox::OnInfoChanged(flags, valueChanged);
  if (GetLabelItemId() != 0) SetDlgItemTextW(dialog_, GetLabelItemId(), GetLabelText().c_str());
  int maximum = 0, minimum = 0;
  GetRange(maximum, minimum);
  // Typing is limited to the longer of the two formatted ends, so a range of 1 to 9999 allows four
  // characters. Both ends count because a negative minimum can be the longer one: -100 to 50 also
  // needs four.
  const size_t limit = std::max(FormatValue(maximum).size(), FormatValue(minimum).size());
  if (window_) SendMessageW(window_, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

void CEditBox_Value::OnStateChanged(int, bool) {
  if (info_) SetValueText(info_->GetValue());
  ApplyState();
}

void CEditBox_Value::Redraw(int flags, bool valueChanged) {
  // The text follows the stored value at every refresh.
  OnInfoChanged(flags, valueChanged);
  // Both calls are virtual, so derived boxes refresh their own range and text here too. The label
  // and typing limit are set before the text.
  OnStateChanged(flags, valueChanged);
}

// Half-typed numbers are left alone; the text is tested when the focus leaves or on OK.
int CEditBox_Value::ApplyEditText(CMsgInfo&) { return 1; }

// A valid text is stored and written back in plain form, so "007" becomes "7". An invalid one
// brings the message only if ShouldCheckOnKillFocus agrees; otherwise neither the text nor the
// stored value is touched.
int CEditBox_Value::OnKillFocus(CMsgInfo& message) {
  std::u16string text;
  GetText(text);
  if (!IsInvalidInput(text)) {
    if (info_) {
      info_->SetValue(ToInternal(LeadingNumber(text)));
      SetValueText(info_->GetValue());
      info_->StoreValue();
    }
    message.PostUpdateRequest();
  } else if (ShouldCheckOnKillFocus(&message)) {
    if (data_) data_->SetValue("IsDeltaPosActive", "False");
    showingMessage_ = true;
    ShowRangeMessage();
    showingMessage_ = false;
    if (info_) SetValueText(info_->GetValue());
    if (window_) SetFocus(window_);
  }
  return 1;
}

bool CEditBox_Value::IsInvalidInput(std::u16string& text) {
  if (text.empty()) return true;
  if (text == u"-0") {
    text = u"-";
    return true;
  }
  int v = 0;
  if (!ReadWholeNumber(text, v)) return true;
  // The range is that of the stored value, so the typed number is multiplied first: 25 with a
  // multiplier of 10 is tested as 250. The 64-bit product cannot overflow.
  const long long internal = static_cast<long long>(v) * multiplier_;
  if (internal > GetMaxValue() || internal < GetMinValue()) return true;
  const std::u16string plain = FormatInt(v);
  // Changes the caller's string, not the window; a caller that wants the plain form shown has to
  // write it back.
  if (text != plain) text = plain;
  return false;
}

void CEditBox_Value::ShowRangeMessage() {
  const std::string feature = GetFeatureName();
  CCstMessage_01 message(data_, StringLibraries(data_), dialog_);
  int maximum = 0, minimum = 0;
  GetRange(maximum, minimum);
  std::u16string name = RemoveMnemonic(MakeDisplayText(GetDisplayName()));
  const size_t place = name.find(u"%s");
  // A display name may carry a "%s" for the range. It is cut off there, and the blanks before it
  // go too, so "Width %s" is named as "Width".
  if (place != std::u16string::npos) name.erase(place);
  while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.pop_back();
  message.ShowWithArgs(name, FormatValue(minimum), FormatValue(maximum));
}

int CEditBox_Value::ToInternal(int display) { return ClampInt(static_cast<long long>(display) * multiplier_); }

// Division drops the remainder: with a multiplier of 10, 259 shows as 25. A multiplier of 0 leaves
// the value unchanged.
int CEditBox_Value::ToDisplay(int internal) { return multiplier_ != 0 ? internal / multiplier_ : internal; }

void CEditBox_Value::SetValueText(int value) { SetText(FormatInt(value)); }

void CEditBox_Value::GetRange(int& maximum, int& minimum) {
  maximum = ToInternal(GetMaxValue());
  minimum = ToInternal(GetMinValue());
}

std::u16string CEditBox_Value::FormatValue(int value) { return FormatInt(value); }

// Without feature information both ends are 0, so 0 is the one number that passes the range test.
int CEditBox_Value::GetMinValue() const { return info_ ? info_->GetMinValue() : 0; }
int CEditBox_Value::GetMaxValue() const { return info_ ? info_->GetMaxValue() : 0; }

// ---- up-down controls

namespace {

// Passes the caller's result on for an available box. For an unavailable one the result is false,
// whatever the earlier initialisation returned.
bool InitSpin(CCtrlBase& box, bool initialised, HWND spin) {
  if (box.IsAvailable()) return initialised;
  if (spin) {
    ShowWindow(spin, SW_HIDE);
    EnableWindow(spin, FALSE);
  } else {
    for (HWND w : {box.GetWindow(), box.GetLabelWindow()}) {
      if (!w) continue;
      ShowWindow(w, SW_HIDE);
      EnableWindow(w, FALSE);
    }
  }
  return false;
}

}  // namespace

CSpinEditBox::CSpinEditBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId)
    : CEditBox_Value(owner, data, dialog, name, suffixId, 1),
      spinId_(static_cast<int>(LayoutResourceId(data, name, "SubResource"))) {}

bool CSpinEditBox::Init(CToolTip* toolTip) {
  const bool initialised = CCtrlBase::Init(toolTip);
  spin_ = spinId_ != 0 ? GetDlgItem(dialog_, spinId_) : nullptr;
  // An available box counts as initialised even when the base Init returned false.
  return InitSpin(*this, initialised || IsAvailable(), spin_);
}

void CSpinEditBox::ApplyState() {
  UpdateState(nullptr);
  if (spin_) UpdateState(spin_);
}

// An ID of 0 means the item does not exist. Without the tests against 0, a box with no up-down
// control would claim messages that carry ID 0.
bool CSpinEditBox::IsMyItemId(int id) { return (id != 0 && id == itemId_) || (spinId_ != 0 && id == spinId_); }

bool CSpinEditBox::IsMyWindow(HWND window) { return (window && window == window_) || (window && window == spin_); }

void CSpinEditBox::OnInfoChanged(int flags, bool valueChanged) {
  CEditBox_Value::OnInfoChanged(flags, valueChanged);
  // The 32-bit message is used because the older UDM_SETRANGE packs both ends into 16-bit halves.
  if (spin_)
    SendMessageW(spin_, UDM_SETRANGE32, static_cast<WPARAM>(ToDisplay(GetMinValue())),
                 static_cast<LPARAM>(ToDisplay(GetMaxValue())));
}

int CSpinEditBox::OnDeltaPos(CMsgInfo& message) {
  auto* notice = reinterpret_cast<NMUPDOWN*>(message.lParam);
  if (!info_ || !notice) return 1;
  std::u16string text;
  GetText(text);
  // A step starts from the typed number if it is valid, so typing not yet stored is not lost: with
  // 5 stored and 12 typed, one step up gives 13. An invalid text falls back to the stored value.
  const int start = IsInvalidInput(text) ? info_->GetValue() : ToInternal(LeadingNumber(text));
  notice->iPos = start;
  if (spin_) SendMessageW(spin_, UDM_SETPOS32, 0, static_cast<LPARAM>(start));
  // The sum is made in 64 bits and then clamped, so a step at either end of the range stays there.
  info_->SetValue(Clamp(static_cast<long long>(start) + notice->iDelta));
  if (info_->StoreValue()) message.PostUpdateRequest();
  return 1;
}

int CSpinEditBox::ApplyEditText(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  std::u16string plain = text;
  plain.erase(std::remove(plain.begin(), plain.end(), u','), plain.end());
  if (IsInRange(plain)) {
    // Written only when commas were removed ("1,234" becomes "1234"); otherwise the user's text
    // and caret are left as they are.
    if (plain != text) SetText(plain);
  } else if (window_) {
    SendMessageW(window_, EM_UNDO, 0, 0);
  }
  // A second EM_UNDO would redo the edit just taken back. Emptying the buffer makes the next undo
  // apply to the next edit alone.
  if (window_) SendMessageW(window_, EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

// ---- decimal numbers

CEditBox_Decimal::CEditBox_Decimal(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                   int suffixId, int decimalPlaces, int multiplier, bool convertsUnits)
    : CEditBox_Value(owner, data, dialog, name, suffixId, multiplier),
      places_(static_cast<unsigned short>(std::clamp(decimalPlaces, 0, 3))),
      converts_(convertsUnits) {
  // The separator falls back to "." when there is no data manager, the read fails or the setting
  // is empty.
  std::string separator;
  if (data && SUCCEEDED(data->GetValue("DecimalComma", separator)) && !separator.empty())
    separator_ = Utf8ToWide(separator);
  else
    separator_ = u".";
}

// The display number that stands for one whole shown unit. With a multiplier of 10 it is 10 for
// millimetres, 100 for inches and 1 for points, so 827 in inches reads 8.27.
int CEditBox_Decimal::GetDivisor() {
  const int multiplier = std::max(multiplier_, 1);
  if (!converts_) return multiplier;
  switch (GetUnitsKind()) {
    case 1:
      return ClampInt(static_cast<long long>(multiplier) * 10);
    case 2:
      // Points have one digit less than millimetres; never a divisor of 0.
      return std::max(multiplier / 10, 1);
    default:
      return multiplier;
  }
}

// Follows GetDivisor: one digit more for inches and one less for points, kept within 0 to 3.
int CEditBox_Decimal::GetDecimalPlaces() {
  if (!converts_) return places_;
  switch (GetUnitsKind()) {
    case 1:
      return std::min(places_ + 1, 3);
    case 2:
      return std::max(places_ - 1, 0);
    default:
      return places_;
  }
}

int CEditBox_Decimal::ToInternal(int display) {
  if (!converts_) return display;
  const long long m = Magnitude(display);
  switch (GetUnitsKind()) {
    case 1:
      // Adding 5 before the last division rounds to nearest. 827 (8.27 in at a divisor of 100)
      // goes 21005, 21010, 2101.
      return WithSign(display, (m * 254 / 10 + 5) / 10);
    case 2:
      // With a divisor of 1, 72 points go 1000, 2540, 2545 and end as 254.
      return WithSign(display, (m * 1000 / 72 * 254 / 100 + 5) / 10);
    default:
      return display;
  }
}

int CEditBox_Decimal::ToDisplay(int internal) {
  if (!converts_) return internal;
  switch (GetUnitsKind()) {
    case 1:
      // The reverse of the inch case: 2100 goes 8267, 8272, 827. As 827 converts back to 2101, the
      // round trip is not exact.
      return WithSign(internal, (Magnitude(internal) * 1000 / 254 + 5) / 10);
    case 2:
      return MetricToPoints(internal);
    default:
      return internal;
  }
}

void CEditBox_Decimal::GetRange(int& maximum, int& minimum) {
  maximum = ToDisplay(GetMaxValue());
  minimum = ToDisplay(GetMinValue());
}

std::u16string CEditBox_Decimal::FormatValue(int value) {
  return FormatDecimalValue(value, GetDivisor(), GetDecimalPlaces(), separator_, false);
}

void CEditBox_Decimal::SetValueText(int value) {
  if (converts_ && value != 0) {
    // Rounds to the nearest value of the shown digits, staying in range.
    const int n = Log10(GetDivisor());
    const int p = GetDecimalPlaces();
    if (p < n) {
      // Half of the last shown digit. With a divisor of 100 and one fraction digit it is 5, so 827
      // is formatted as 832. Where the addition would cross an end of the range, the value stays
      // unrounded.
      const long long half = 5 * PowerOfTen(n - p - 1);
      int maximum = 0, minimum = 0;
      GetRange(maximum, minimum);
      if (value > 0 && value + half <= maximum) value = static_cast<int>(value + half);
      if (value < 0 && value - half >= minimum) value = static_cast<int>(value - half);
    }
  }
  SetText(FormatValue(value));
}

void CEditBox_Decimal::OnStateChanged(int, bool) {
  if (info_) {
    // Gives parsed_ a valid start, which ComputeSpinValue relies on if the text cannot be read
    // later.
    parsed_ = ToDisplay(info_->GetValue());
    SetValueText(parsed_);
  }
  ApplyState();
}

std::u16string CEditBox_Decimal::GetLabelText() {
  const std::u16string label = CCtrlBase::GetLabelText();
  if (label.find(u"%s") == std::u16string::npos) {
    label_ = label;
    return label_;
  }
  static const char* const kUnitNames[] = {"Units_Millimeter", "Units_Inches", "Units_Points"};
  // Keeps the index inside kUnitNames whatever the setting holds.
  const int kind = std::clamp(GetUnitsKind(), 0, 2);
  std::u16string unit, format;
  if (data_) {
    data_->GetFeatureDisplayName(kUnitNames[kind], unit);
    data_->GetFeatureDisplayName("InputRange", format);
  }
  int maximum = 0, minimum = 0;
  GetRange(maximum, minimum);
  const std::u16string range =
      SubstitutePlaceholders(format, {FormatValue(minimum), FormatValue(maximum), unit}, kRangeTextLimit);
  // The finished range text replaces the label's own "%s"; a label without one was returned
  // unchanged above.
  label_ = SubstitutePlaceholders(label, {range}, kLabelLimit);
  return label_;
}

bool CEditBox_Decimal::IsInvalidInput(std::u16string& text) {
  if (text.empty() || text == u"-") return true;
  const std::u16string body = text[0] == u'-' ? text.substr(1) : text;
  for (char16_t c : body)
    if ((c < u'0' || c > u'9') && separator_.find(c) == std::u16string::npos) return true;
  int v = 0;
  if (!ParseDecimalText(text, v, GetDivisor(), GetDecimalPlaces(), separator_, false)) return true;
  int maximum = 0, minimum = 0;
  GetRange(maximum, minimum);
  // Both sides are in display units here, unlike the whole-number box, which compares internal
  // values.
  if (v < minimum || v > maximum) return true;
  // Set only once the text has passed each test, so a refused text leaves the last good number in
  // place.
  parsed_ = v;
  return false;
}

// The shown text of a converted unit is rounded: read back it would move the
// stored value (8.27 in is 210.06 mm, not the 210.0 it shows), so a text
// that is still what the stored value shows keeps that value.
bool CEditBox_Decimal::ShowsStoredValue(const std::u16string& text) {
  return info_ && text == FormatValue(ToDisplay(info_->GetValue()));
}

int CEditBox_Decimal::OnKillFocus(CMsgInfo& message) {
  std::u16string text;
  GetText(text);
  if (!IsInvalidInput(text)) {
    if (info_) {
      // Clamped after conversion because rounding can step over the end: a maximum of 2100 shows
      // as 827 in inches, and 827 converts to 2101.
      if (!ShowsStoredValue(text)) info_->SetValue(Clamp(ToInternal(parsed_)));
      info_->StoreValue();
    }
    message.PostUpdateRequest();
  } else if (ShouldCheckOnKillFocus(&message)) {
    if (data_) data_->SetValue("IsDeltaPosActive", "False");
    showingMessage_ = true;
    ShowRangeMessage();
    showingMessage_ = false;
    if (info_) SetDlgItemTextW(dialog_, itemId_, FormatValue(ToDisplay(info_->GetValue())).c_str());
    if (window_) SetFocus(window_);
  }
  return 1;
}

CSpinEditBox_Decimal::CSpinEditBox_Decimal(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                           const std::string& name, int suffixId, int decimalPlaces, int multiplier,
                                           bool convertsUnits)
    : CEditBox_Decimal(owner, data, dialog, name, suffixId, decimalPlaces, multiplier, convertsUnits),
      spinId_(static_cast<int>(LayoutResourceId(data, name, "SubResource"))) {}

bool CSpinEditBox_Decimal::Init(CToolTip* toolTip) {
  const bool initialised = CCtrlBase::Init(toolTip);
  spin_ = spinId_ != 0 ? GetDlgItem(dialog_, spinId_) : nullptr;
  return InitSpin(*this, initialised || IsAvailable(), spin_);
}

void CSpinEditBox_Decimal::ApplyState() {
  UpdateState(nullptr);
  if (spin_) UpdateState(spin_);
}

bool CSpinEditBox_Decimal::IsMyItemId(int id) {
  return (id != 0 && id == itemId_) || (spinId_ != 0 && id == spinId_);
}

bool CSpinEditBox_Decimal::IsMyWindow(HWND window) {
  return (window && window == window_) || (window && window == spin_);
}

bool CSpinEditBox_Decimal::Validate(CMsgInfo&) {
  if (!ChecksOnOk(info_)) return true;
  std::u16string text;
  GetText(text);
  if (IsInvalidInput(text)) {
    showingMessage_ = true;
    SetDlgItemTextW(dialog_, itemId_, FormatValue(ToDisplay(info_->GetValue())).c_str());
    ShowRangeMessage();
    if (window_) SetFocus(window_);
    showingMessage_ = false;
    return false;
  }
  // parsed_ was set by the IsInvalidInput call above. A text that still shows the stored value
  // skips the conversion, so pressing OK repeatedly does not make the value drift.
  if (!ShowsStoredValue(text)) info_->SetValue(Clamp(ToInternal(parsed_)));
  info_->StoreValue();
  return true;
}

void CSpinEditBox_Decimal::OnInfoChanged(int flags, bool valueChanged) {
  CEditBox_Value::OnInfoChanged(flags, valueChanged);
  int maximum = 0, minimum = 0;
  GetRange(maximum, minimum);
  // The range is in display units, so it has to be sent again whenever the unit changes.
  if (spin_) SendMessageW(spin_, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
}

int CSpinEditBox_Decimal::ComputeSpinValue(CMsgInfo& message) {
  std::u16string text;
  GetText(text);
  // Called for its effect on parsed_, not its result: a valid text updates it, an invalid one
  // leaves the last good number to step from.
  IsInvalidInput(text);
  const auto* notice = reinterpret_cast<const NMUPDOWN*>(message.lParam);
  const int delta = notice ? notice->iDelta : 0;
  // One step moves the last shown digit. A divisor of 100 with two fraction digits gives 1, with
  // one digit 10; the lower bound of 1 keeps the arrows from standing still.
  const long long step = std::max<long long>(GetDivisor() / PowerOfTen(GetDecimalPlaces()), 1);
  int maximum = 0, minimum = 0;
  GetRange(maximum, minimum);
  return static_cast<int>(
      std::clamp<long long>(parsed_ + step * delta, minimum, std::max(minimum, maximum)));
}

int CSpinEditBox_Decimal::OnDeltaPos(CMsgInfo& message) {
  if (!info_) return 1;
  parsed_ = ComputeSpinValue(message);
  // The step was clamped in display units; the converted value is clamped again because the
  // conversion rounds.
  info_->SetValue(Clamp(ToInternal(parsed_)));
  info_->StoreValue();
  message.PostUpdateRequest();
  return 1;
}

}  // namespace Qvpf
