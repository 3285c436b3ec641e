/*
 * Supplies the logic behind the header-and-footer dialog: free functions turn keywords into
 * strings, colours and column texts and check typed font sizes, and the control classes put them
 * on screen. A typed size goes through the virtual Canonical; leaving the box stores the accepted
 * form, while Validate just accepts or refuses. OnInfoChanged has to run before either, since it
 * reads the limits they compare against. The printed-items list draws each row from the item's
 * companion features, and toggling a row changes one of them. The factory at the end maps control
 * names to classes.
 */
#include "HeaderFooterControls.h"

#include <memory>

#include "CtrCreator.h"
#include "DspInfo.h"
#include "LayoutQuery.h"
#include "TextFormat.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr UINT kDefaultFontString = 20540;

// The fallback covers a missing data manager, a failed read and an empty list; text that is no
// number comes out of atoi as 0 instead.
int FirstInteger(IDataMgr* data, const std::string& feature, const char* keyword, int fallback) {
  std::vector<std::string> values;
  if (!data || data->GetFeatureAttributeList(feature, keyword, values) != S_OK || values.empty()) return fallback;
  return std::atoi(values[0].c_str());
}

// Empty text passes, so the parsers test for it themselves.
bool OnlyOf(const std::u16string& text, const std::u16string& allowed) {
  for (char16_t c : text)
    if (allowed.find(c) == std::u16string::npos) return false;
  return true;
}

// Counts characters as typed, leading zeros and separator included: "00012" is too long for a
// limit of 4 although its value is 12.
bool LengthFits(const std::u16string& text, const FontSizeLimits& limits) {
  const int length = static_cast<int>(text.size());
  return length >= limits.minLength && length <= limits.maxLength;
}

void DrawColumn(HDC dc, const std::u16string& text, RECT cell) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace

// The array order is the numbering: "Bottom" at index 4 gives 20525, so a moved entry would name
// the wrong string.
UINT HFPositionStringId(const std::string& position) {
  static const char* const kPositions[] = {"LeftTop", "Top", "RightTop", "LeftBottom", "Bottom", "RightBottom"};
  for (UINT i = 0; i < 6; ++i)
    if (position == kPositions[i]) return 20521 + i;
  return 0;
}

std::array<std::u16string, 3> HFPrintedItemTexts(IDataMgr* data, const std::string& listFeature,
                                                 const std::string& item) {
  std::array<std::u16string, 3> texts;
  if (!data) return texts;
  data->GetOptionDisplayName(listFeature, item, texts[0]);
  // The item keyword builds the names of its two companion features: "UserName" gives
  // "HFUserNameToPrint" and "HFUserNamePosition".
  const std::string toPrint = "HF" + item + "ToPrint", position = "HF" + item + "Position";
  std::string printing, where;
  if (data->GetValue(toPrint, printing) == S_OK) data->GetOptionDisplayName(toPrint, printing, texts[1]);
  if (printing == "Off" || data->GetValue(position, where) != S_OK) return texts;
  if (const UINT id = HFPositionStringId(where); id != 0) data->LoadString(id, texts[2]);
  return texts;
}

COLORREF HFSwatchColour(const std::string& keyword) {
  static const struct {
    const char* keyword;
    COLORREF colour;
  } kSwatches[] = {{"Black", RGB(0, 0, 0)},      {"Red", RGB(255, 51, 0)},    {"Orange", RGB(255, 153, 51)},
                   {"Yellow", RGB(255, 204, 0)}, {"Green", RGB(99, 137, 101)}, {"Blue", RGB(51, 102, 204)},
                   {"Purple", RGB(141, 81, 147)}};
  for (const auto& s : kSwatches)
    if (keyword == s.keyword) return s.colour;
  return RGB(0, 0, 0);
}

std::u16string HFCurrentFont(IDataMgr* data, const std::string& feature) {
  std::u16string font;
  if (!data) return font;
  data->GetSettingW(feature, font);
  // Reading can therefore change the setting; when the string cannot be loaded, nothing is
  // written.
  if (font.empty() && data->LoadString(kDefaultFontString, font)) data->SetSettingW(feature, font);
  return font;
}

// The canonical form drops leading zeros, so "012" becomes "12"; on refusal `canonical` is left
// untouched.
bool ParseWholeFontSize(const std::u16string& text, const FontSizeLimits& limits, std::u16string& canonical) {
  if (text.empty() || !OnlyOf(text, u"0123456789") || !LengthFits(text, limits)) return false;
  long value = 0;
  for (char16_t c : text) {
    value = value * 10 + (c - u'0');
    // Stops long digit runs early: value is at most 1000000 before the next step, so the
    // multiplication stays far below the limit of a 32-bit long.
    if (value > 1000000) return false;
  }
  if (value < limits.minimum || value > limits.maximum) return false;
  canonical = Utf8ToWide(std::to_string(value));
  return true;
}

bool ParseHalfPointFontSize(const std::u16string& text, const std::u16string& separator, const FontSizeLimits& limits,
                            std::u16string& canonical) {
  if (text.empty() || !OnlyOf(text, u"0123456789" + separator) || !LengthFits(text, limits)) return false;
  int tenths = 0;
  if (!ParseDecimalText(text, tenths, 10, 1, separator, false)) return false;
  // The range is tested before rounding: "72,5" is 725 tenths, above 720, and is refused although
  // it lies just half a point over.
  if (tenths < limits.minimum * 10 || tenths > limits.maximum * 10) return false;
  // Digits 1 to 4 fall to 0 and 6 to 9 fall to 5: 103 becomes 100, and 108 becomes 108 + 5 - 8 =
  // 105. A digit of 0 or 5 stays.
  const int digit = tenths % 10;
  if (digit >= 1 && digit <= 4)
    tenths -= digit;
  else if (digit >= 6)
    tenths += 5 - digit;
  canonical = FormatDecimalValue(tenths, 10, 1, separator, false);
  return true;
}

// ---- printed items ----

int CListBox_HFPrintedItems::Update(CMsgInfo& message) {
  const int result = CListBox_OptionList::Update(message);
  // The second and third columns come from features other than the list's own, so the rows are
  // redrawn whatever the base class reports.
  if (window_) InvalidateRect(window_, nullptr, TRUE);
  return result;
}

void CListBox_HFPrintedItems::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  std::array<std::u16string, 3> texts =
      HFPrintedItemTexts(data_, GetFeatureName(), info_->GetItemKeyword(OptionOfPosition(item.itemID)));
  if (!texts[2].empty()) texts[2] = MakeDisplayText(texts[2]);
  SetBkMode(item.hDC, TRANSPARENT);
  // Columns end at one half, two thirds and the whole of the right edge: with 300 they span 1 to
  // 150, 151 to 200 and 201 to 300.
  const LONG w = item.rcItem.right, top = item.rcItem.top, bottom = item.rcItem.bottom;
  DrawColumn(item.hDC, texts[0], RECT{1, top, w / 2, bottom});
  DrawColumn(item.hDC, texts[1], RECT{w / 2 + 1, top, 2 * w / 3, bottom});
  DrawColumn(item.hDC, texts[2], RECT{2 * w / 3 + 1, top, w, bottom});
}

// Moves the current item's "ToPrint" feature to its next selectable option. The result is true
// only once SelectItem has accepted the change; the update request and the redraw follow just
// then.
bool CListBox_HFPrintedItems::ToggleItem(CMsgInfo& message) {
  if (!owner_ || !owner_->MayChange() || !info_) return false;
  const std::string item = info_->GetItemKeyword(info_->GetCurrentIndex());
  if (item.empty()) return false;
  const std::string feature = "HF" + item + "ToPrint";
  std::unique_ptr<CDspInfo> printing(CDspInfo::Create(data_, feature, nullptr));
  if (!printing) return false;
  // The temporary info has to be refreshed and loaded before its state and next index mean
  // anything.
  printing->Refresh(feature);
  printing->LoadValue();
  if (printing->GetState() == kStateDimmed) return false;
  CCstMessageCreator messages(data_, StringLibraries(data_), dialog_);
  const unsigned next = printing->NextSelectableIndex();
  // An index at or past the count means there is no option to move to. SelectItem expects a
  // visible index, hence the conversion.
  if (next >= printing->GetItemCount() || !printing->SelectItem(&messages, printing->ItemToVisibleIndex(next)))
    return false;
  message.PostUpdateRequest();
  if (window_) InvalidateRect(window_, nullptr, TRUE);
  return true;
}

// ---- font sizes ----

void CEditComboBox_HFFontSize::OnInfoChanged(int flags, bool valueChanged) {
  CEditComboBox::OnInfoChanged(flags, valueChanged);
  if (window_ && info_) SendMessageW(window_, CB_LIMITTEXT, static_cast<WPARAM>(info_->GetMaxLength()), 0);
  const std::string feature = GetFeatureName();
  // Without an info both lengths are 0, and no typed text fits.
  limits_.minLength = info_ ? info_->GetMinLength() : 0;
  limits_.maxLength = info_ ? info_->GetMaxLength() : 0;
  // The present limit is the fallback, so a feature lacking the attribute keeps the earlier value.
  limits_.minimum = FirstInteger(data_, feature, "*MinValue:", limits_.minimum);
  limits_.maximum = FirstInteger(data_, feature, "*MaxValue:", limits_.maximum);
}

// The one step a subclass replaces to accept another form; leaving the box and Validate both go
// through it.
bool CEditComboBox_HFFontSize::Canonical(const std::u16string& text, std::u16string& canonical) {
  return ParseWholeFontSize(text, limits_, canonical);
}

void CEditComboBox_HFFontSize::ShowRangeMessage() {
  CCstMessage_01(data_, StringLibraries(data_), dialog_)
      .ShowWithArgs(RemoveMnemonic(GetDisplayName()), Utf8ToWide(std::to_string(limits_.minimum)),
                    Utf8ToWide(std::to_string(limits_.maximum)));
}

// Handles the text when the box loses the focus, and answers 1 on every path. The info takes the
// canonical text before StoreValue is called, and an update is requested only if StoreValue
// reports true.
int CEditComboBox_HFFontSize::OnEditKillFocus(CMsgInfo& message) {
  std::u16string text, canonical;
  GetText(text);
  if (Canonical(text, canonical)) {
    if (info_) info_->SetText(canonical);
    SetText(canonical);
    if (info_ && info_->StoreValue()) message.PostUpdateRequest();
    return 1;
  }
  if (!ShouldCheckOnKillFocus(&message)) return 1;
  ShowRangeMessage();
  // Puts back the text the info still holds, then returns the focus to the box for another try.
  if (info_) SetText(info_->GetText());
  if (window_) SetFocus(window_);
  return 1;
}

// False stops the caller. A box whose state is not normal passes whatever its text, and a valid
// text passes without being stored here.
bool CEditComboBox_HFFontSize::Validate(CMsgInfo&) {
  std::u16string text, canonical;
  GetText(text);
  if (GetInfoState() != kStateNormal || Canonical(text, canonical)) return true;
  // The flag stays up while the text is put back, the message is open and the focus moves, and is
  // lowered before returning.
  flags_ |= kFlagBadText;
  if (info_) SetText(info_->GetText());
  ShowRangeMessage();
  if (window_) SetFocus(window_);
  flags_ &= static_cast<BYTE>(~kFlagBadText);
  return false;
}

// Reads the setting on first use and keeps it; the "." fallback means the result is not empty.
const std::u16string& CEditComboBox_FontSize::Separator() {
  if (separator_.empty() && data_) data_->GetSettingW("DecimalComma", separator_);
  if (separator_.empty()) separator_ = u".";
  return separator_;
}

void CEditComboBox_FontSize::OnInfoChanged(int flags, bool valueChanged) {
  CEditComboBox_HFFontSize::OnInfoChanged(flags, valueChanged);
  // Dropping the kept separator makes the next line read the setting again, so a changed setting
  // takes effect.
  separator_.clear();
  Separator();
}

bool CEditComboBox_FontSize::Canonical(const std::u16string& text, std::u16string& canonical) {
  return ParseHalfPointFontSize(text, Separator(), limits_, canonical);
}

std::u16string CEditComboBox_FontSize::MakeDisplayText(const std::u16string& displayName) {
  std::u16string text = CEditComboBox_HFFontSize::MakeDisplayText(displayName);
  const std::u16string& separator = Separator();
  if (separator == u".") return text;
  // Works character by character because the separator is a string: with "," the text "10.5"
  // becomes "10,5".
  std::u16string out;
  for (char16_t c : text) out += c == u'.' ? separator : std::u16string(1, c);
  return out;
}

// ---- colour swatches ----

void CComboBox_HFFontColor::DrawStateIcon(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  // The row of a list with hidden options is not the option.
  const COLORREF colour = HFSwatchColour(info_->GetItemKeyword(OptionOfPosition(item.itemID)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(item.hDC, &metrics);
  // The swatch is a square as high as the text, centred in the row: a text height of 16 in a row
  // of 20 leaves 2 above it.
  const int side = metrics.tmHeight;
  const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - side) / 2;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldPen = SelectObject(item.hDC, pen), oldBrush = SelectObject(item.hDC, brush);
  Rectangle(item.hDC, item.rcItem.left, top, item.rcItem.left + side, top + side);
  // The old pen and brush go back first, since GDI objects must not be deleted while selected into
  // a device context.
  SelectObject(item.hDC, oldPen);
  SelectObject(item.hDC, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

CCtrlBase* CreateHeaderFooterControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "LST_D056_HFPrintedItems") return new CListBox_HFPrintedItems(owner, data, dialog, name);
  if (name == "CMB_D056_HFFontSize") return new CEditComboBox_HFFontSize(owner, data, dialog, name);
  if (name == "CMB_D054_FontSetupNotAppFontSize") return new CEditComboBox_FontSize(owner, data, dialog, name);
  if (name == "CMB_D056_HFFontColor") return new CComboBox_HFFontColor(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
