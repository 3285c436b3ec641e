/*
 * Ties paper sizes to four print margins each and lets a dialog edit them. Settings are read and
 * written through the IDataMgr that the classes here share, with names built from an entry name
 * and a side. Stored margins belong to the portrait sheet, so a box first works out which stored
 * side the orientation puts under it, then reads, checks and stores that one. A new value is
 * parsed from the text, measured with the opposite margin against the paper, and stored by
 * Validate. Changing an entry's paper goes through the constraint handler, which supplies the
 * default margins.
 */
#include "Margins.h"

#include <memory>
#include <vector>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "MsgInfo.h"
#include "ToolTip.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "model/IDataMgr.h"
#include "util/StringUtil.h"
#include "paper/PaperInfo.h"

namespace Qvpf {

namespace {

// The order matches the Side enum and kSideWords; SideDefaults returns its values in this order,
// and its callers index both with the same number.
constexpr const char* kSides[4] = {"_Left", "_Right", "_Top", "_Bottom"};
constexpr const char* kNotDefined = "NotDefined";

// A null manager or a failed read gives 0, so the caller cannot tell a missing setting from a
// margin of zero.
LONG ReadInt(IDataMgr* data, const std::string& name) {
  LONG value = 0;
  if (!data || FAILED(data->GetSettingInt(name, value))) return 0;
  return value;
}

// The first value of each side's default, in the order of kSides.
std::vector<std::string> SideDefaults(IDataMgr* data, const std::string& base) {
  // The result has four elements whatever fails: a side without a default gets an empty string,
  // which callers take as "leave this side alone". The manager must not be null here.
  std::vector<std::string> defaults;
  for (const char* side : kSides) {
    std::vector<std::string> values;
    if (SUCCEEDED(data->GetFeatureAttributeList(base + side, "DefaultOption", values)) && !values.empty())
      defaults.push_back(values.front());
    else
      defaults.emplace_back();
  }
  return defaults;
}

}  // namespace

// ---- CMargins ----

std::string CMargins::EntryName(int entry) {
  return entry > 6 ? std::string("Margins") : "MarginsEntry" + std::to_string(entry);
}

CMargins::CMargins(IDataMgr* data) : data_(data) {
  // Entries 1 to 6 read names such as "MarginsEntry3_Left"; entry 7 reads "Margins_Left" and has
  // no paper setting to look up, hence the fixed word.
  for (int n = 1; n <= kOtherSize; ++n) {
    const std::string name = EntryName(n);
    Entry e;
    if (n == kOtherSize) {
      e.paper = "dummy";
    } else if (!data_ || FAILED(data_->GetValue(name + "_PaperSize", e.paper))) {
      e.paper.clear();
    }
    // The RECT serves as four separate margin widths, not as the corners of a rectangle.
    e.margins.left = ReadInt(data_, name + "_Left");
    e.margins.top = ReadInt(data_, name + "_Top");
    e.margins.right = ReadInt(data_, name + "_Right");
    e.margins.bottom = ReadInt(data_, name + "_Bottom");
    entries_[n] = e;
  }
}

// An unknown entry leaves `out` untouched. The values are those read at construction, even after
// ResetEntry.
bool CMargins::GetMargins(int entry, RECT& out) const {
  auto it = entries_.find(entry);
  if (it == entries_.end()) return false;
  out = it->second.margins;
  return true;
}

bool CMargins::GetPaperSize(std::string& out, int entry) const {
  auto it = entries_.find(entry);
  if (it == entries_.end()) return false;
  out = it->second.paper;
  return true;
}

void CMargins::ResetEntry(int entry) {
  // Numbers below 1 must be stopped here, because EntryName would build a name such as
  // "MarginsEntry0" from them.
  if (!data_ || entry < 1) return;
  const std::string base = EntryName(entry);
  const std::vector<std::string> defaults = SideDefaults(data_, base);
  for (int i = 0; i < 4; ++i)
    if (!defaults[i].empty()) data_->SetValue(base + kSides[i], defaults[i]);
}

// ---- CDspInfo_Margins ----

std::string CDspInfo_Margins::TurnedFeature(const std::string& feature, const std::string& orientation) {
  // An orientation other than "Portrait" turns the side, and so does the empty one that Refresh
  // passes when the setting cannot be read.
  if (orientation == "Portrait") return feature;
  static const std::pair<const char*, const char*> kTurns[] = {
      {"Bottom", "Right"}, {"Left", "Bottom"}, {"Right", "Top"}, {"Top", "Left"}};
  // Returning at the first match keeps a replaced word from being turned again. In landscape
  // "MarginsEntry3_Left" becomes "MarginsEntry3_Bottom"; text after the side word is dropped, so
  // the side has to end the name.
  for (const auto& [word, replacement] : kTurns) {
    const size_t at = feature.find(word);
    if (at != std::string::npos) return feature.substr(0, at) + replacement;
  }
  return feature;
}

bool CDspInfo_Margins::Refresh(const std::string& feature) {
  // The unturned name is kept for the label, while the base class binds to the turned one.
  layoutFeature_ = feature;
  std::string orientation;
  if (!data_ || FAILED(data_->GetValue("Orientation", orientation))) orientation.clear();
  return CDspInfo_Value::Refresh(TurnedFeature(feature, orientation));
}

const std::u16string& CDspInfo_Margins::GetDisplayName() const {
  // Looked up on first use and then kept. A failed lookup leaves the name empty, so the next call
  // tries again.
  if (layoutDisplayName_.empty() && data_ && !layoutFeature_.empty() &&
      !data_->GetFeatureDisplayName(layoutFeature_, layoutDisplayName_))
    layoutDisplayName_.clear();
  return layoutDisplayName_;
}

// ---- CCstHandler_PrintMarginsPaperSize ----

bool CCstHandler_PrintMarginsPaperSize::GetConstrainedOptions(const void* context, DWORD contextSize,
                                                              const std::string& feature, CCstOptionsInfo& options) {
  // The base handler's restrictions come first; the papers taken by other entries are added to
  // them.
  if (!CCstHandler_Override::GetConstrainedOptions(context, contextSize, feature, options)) return false;
  for (int n = 1; n <= 6; ++n) {
    const std::string other = CMargins::EntryName(n) + "_PaperSize";
    // The entry's own paper must stay in the list. Entries without paper add nothing below, so
    // "NotDefined" remains open to several entries at once.
    if (other == feature) continue;
    std::string paper;
    if (FAILED(data_->GetValue(other, paper)) || paper.empty() || paper == kNotDefined) continue;
    options.AddOption(paper, kActionHide, "");
  }
  return true;
}

bool CCstHandler_PrintMarginsPaperSize::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                                                 const std::string& option, CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::Evaluate(context, contextSize, feature, option, why, clear)) return false;
  std::string current;
  // An option that differs from the stored one, or a stored one that cannot be read, is reported
  // as a silent change with the option itself as its cause.
  if (FAILED(data_->GetValue(feature, current)) || current != option) {
    why.SetAction(kActionSilentChange);
    why.AddCause(feature, option, 0);
  }
  return true;
}

bool CCstHandler_PrintMarginsPaperSize::ChangeSetting(const void* context, DWORD contextSize,
                                                      const std::string& feature, const std::string& option,
                                                      CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  std::string current;
  // Choosing the paper already stored adds no solutions, so margins the user has edited survive.
  if (SUCCEEDED(data_->GetValue(feature, current)) && current == option) return true;
  // "MarginsEntry" and its digit.
  const std::string entry = feature.substr(0, 13);
  const std::vector<std::string> defaults = SideDefaults(data_, entry);
  // The defaults are only proposed here; the caller writes them, as
  // CComboBox_MarginsPaperSize::OnSelChange does.
  for (int i = 0; i < 4; ++i)
    if (!defaults[i].empty()) solutions.AddSolution(entry + kSides[i], defaults[i]);
  return true;
}

// ---- the margin boxes ----

namespace {

constexpr const char* kSideWords[4] = {"Left", "Right", "Top", "Bottom"};

// Micrometres to tenths of a millimetre.
LONG ToTenths(LONG micrometres) { return (micrometres + 50) / 100; }

// Shared by the boxes, because the box that loses focus while the warning is up need not be the
// one that raised it.
bool g_marginsWarningShown = false;

}  // namespace

CSpinEditBox_PrintMargins::CSpinEditBox_PrintMargins(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                     const std::string& name, Side side)
    : CSpinEditBox_Decimal(owner, data, dialog, name, kSuffixLabel, 1, 10, true),
      side_(side),
      orientationWord_(side == kLeft || side == kRight ? "Portrait" : "Landscape") {}

bool CSpinEditBox_PrintMargins::IsMarginsWarningShown() { return g_marginsWarningShown; }

bool CSpinEditBox_PrintMargins::IsMarginsOn() {
  std::string on;
  return data_ && SUCCEEDED(data_->GetValue("SpecifyMargins", on)) && on == "On";
}

// Finds the stored side for this box by table. The top box in landscape edits the left margin, and
// its opposite is row 2, column 2 + 1, the right margin. Rows and columns depend on the order of
// the Side enum.
CSpinEditBox_PrintMargins::Side CSpinEditBox_PrintMargins::EditedSide(bool opposite) {
  // Rows: box side; columns: portrait edits, landscape edits, their opposites.
  static const Side kTable[4][4] = {{kLeft, kBottom, kRight, kTop},
                                    {kRight, kTop, kLeft, kBottom},
                                    {kTop, kLeft, kBottom, kRight},
                                    {kBottom, kRight, kTop, kLeft}};
  std::string orientation;
  if (data_) data_->GetValue("Orientation", orientation);
  // Left and right ask for portrait, top and bottom for landscape: an
  // unknown word turns the first two and leaves the others.
  const bool turned = side_ == kLeft || side_ == kRight ? orientation != "Portrait" : orientation == "Landscape";
  return kTable[side_][(opposite ? 2 : 0) + (turned ? 1 : 0)];
}

LONG CSpinEditBox_PrintMargins::StoredValueOf(Side side) {
  // The box of that side names the setting, whatever the layout binds.
  const std::string own = kSideWords[side_];
  // Swaps the side word at the end of the control name, so "SPN_D071_MarginsEntry_Left" asked for
  // kBottom looks up the layout feature of "SPN_D071_MarginsEntry_Bottom". A name without the
  // expected ending is used unchanged.
  std::string box = name_;
  if (box.size() >= own.size() && box.compare(box.size() - own.size(), own.size(), own) == 0)
    box.replace(box.size() - own.size(), own.size(), kSideWords[side]);
  std::string feature;
  LONG value = 0;
  if (!data_ || !LayoutFeature(data_, box, feature) || FAILED(data_->GetSettingInt(feature, value))) return 0;
  return value;
}

LONG CSpinEditBox_PrintMargins::GetStoredSideValue() { return StoredValueOf(EditedSide(false)); }

CPaperInfo* CSpinEditBox_PrintMargins::GetEntryPaperInfo() {
  std::string entry, paper;
  // Two lookups: the list's value is itself the name of a setting, and that setting holds the
  // paper.
  if (!data_ || FAILED(data_->GetValue("MarginsEntryList", entry)) || entry.empty() ||
      FAILED(data_->GetValue(entry, paper)) || paper.empty() || paper == kNotDefined)
    return nullptr;
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  return manager ? CPaperInfo::Create(manager, paper) : nullptr;
}

LONG CSpinEditBox_PrintMargins::GetPaperSideMargin() {
  // The stored margin is the fallback when the entry has no paper or the paper reports no
  // imageable area.
  LONG value = GetStoredSideValue();
  if (std::unique_ptr<CPaperInfo> paper{GetEntryPaperInfo()}; paper && paper->HasImageableArea()) {
    const LONG margins[4] = {paper->GetLeftMargin(), paper->GetRightMargin(), paper->GetTopMargin(),
                             paper->GetBottomMargin()};
    value = ToTenths(margins[side_]);
  }
  if (GetUnitsKind() == 1) {
    // Converts tenths of a millimetre to hundredths of an inch, rounding the magnitude so that
    // both signs behave alike. For 42: 42000 / 254 is 165, plus 5 is 170, over 10 is 17, or 0.17
    // inch. The wide type keeps the multiplication from overflowing.
    const long long m = value < 0 ? -static_cast<long long>(value) : value;
    const LONG inches = static_cast<LONG>((m * 1000 / 254 + 5) / 10);
    value = value < 0 ? -inches : inches;
  }
  return value;
}

LONG CSpinEditBox_PrintMargins::GetAxisTotal() {
  // The display value last parsed or stepped to, not yet shown; the stored
  // value itself while the text still shows it.
  std::u16string text;
  GetText(text);
  const LONG own = info_ && ShowsStoredValue(text) ? info_->GetValue() : ToInternal(parsed_);
  return StoredValueOf(EditedSide(true)) + own;
}

LONG CSpinEditBox_PrintMargins::GetPaperExtent(const std::string& paper) {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  if (!manager) return 0;
  std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(manager, paper));
  if (!info || !info->HasDimension()) return 0;
  std::string orientation;
  data_->GetValue("Orientation", orientation);
  // Picks the portrait dimension along which the edited margins lie. On A4 the left box gets the
  // width, 2100, in portrait and the height, 2970, in landscape; the top box gets them the other
  // way round.
  return ToTenths(orientation == orientationWord_ ? info->GetWidth() : info->GetHeight());
}

bool CSpinEditBox_PrintMargins::ExceedsPaper() {
  std::string entry, paper;
  // The entry for other sizes has no one paper to measure against.
  if (!data_ || FAILED(data_->GetValue("MarginsEntryList", entry)) || entry == "MarginsEntry_OtherSize") return false;
  if (FAILED(data_->GetValue(entry, paper)) || paper.empty() || paper == kNotDefined) return false;
  // On A4 in portrait, 1000 on the left and 1100 on the right make 2100, which reaches the width
  // and is refused.
  const LONG extent = GetPaperExtent(paper);
  // A paper whose size cannot be read is not checked.
  return extent > 0 && GetAxisTotal() >= extent;
}

void CSpinEditBox_PrintMargins::SetValueText(int value) {
  // With margins off the passed value is replaced, and GetPaperSideMargin already answers in the
  // shown unit, so no conversion follows.
  if (!IsMarginsOn()) {
    std::string margins;
    if (data_) data_->GetValue("Margins", margins);
    value = margins == "None" ? 0 : GetPaperSideMargin();
  }
  CSpinEditBox_Decimal::SetValueText(value);
  if (window_) {
    const int length = GetWindowTextLengthW(window_);
    // Equal start and end put the caret behind the text with nothing selected.
    SendMessageW(window_, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  }
}

bool CSpinEditBox_PrintMargins::Init(CToolTip* toolTip) {
  if (info_) return true;
  SetDspInfo(new CDspInfo_Margins(data_));
  // The spin window has to be known before ApplyState runs, which shows and disables it together
  // with the box.
  spin_ = spinId_ != 0 ? GetDlgItem(dialog_, spinId_) : nullptr;
  if (toolTip) toolTip->AddToolCallback(window_);
  if (!IsAvailable()) {
    ApplyState();
    return false;
  }
  return true;
}

void CSpinEditBox_PrintMargins::ApplyState() {
  // With margins off the controls stay visible but disabled, whatever state the base class would
  // give them.
  if (!IsMarginsOn()) {
    for (HWND w : {labelWindow_, window_, spin_ ? spin_ : window_}) {
      if (!w) continue;
      ShowWindow(w, SW_SHOW);
      EnableWindow(w, FALSE);
    }
    return;
  }
  CSpinEditBox_Decimal::ApplyState();
}

int CSpinEditBox_PrintMargins::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  if ((flags & kChangedFeature) && info_) info_->Refresh(info_->GetFeatureName());
  // The value is loaded after the rebinding, since a new orientation can put another stored side
  // under the box.
  const bool valueChanged = info_ && info_->LoadValue();
  Redraw(flags, valueChanged);
  SubclassWindow();
  return 0;
}

void CSpinEditBox_PrintMargins::ShowTooLarge() {
  std::u16string libraries;
  if (data_) data_->GetLayoutAttribute("String", libraries);
  CCstMessage_50 message(data_, libraries, dialog_);
  message.Show();
}

int CSpinEditBox_PrintMargins::OnDeltaPos(CMsgInfo& message) {
  // The base class steps first, so the check sees the new value. The step is not taken back here;
  // the box warns, and refusal is left to the focus loss or Validate.
  const int result = CSpinEditBox_Decimal::OnDeltaPos(message);
  if (ExceedsPaper()) {
    showingMessage_ = true;
    ShowTooLarge();
    showingMessage_ = false;
  }
  return result;
}

int CSpinEditBox_PrintMargins::OnKillFocus(CMsgInfo& message) {
  // A focus loss that arrives while the warning is up ends here, which prevents a second warning
  // on top of the first.
  if (g_marginsWarningShown) return 1;
  if (!IsMarginsOn()) return 0;
  std::u16string text;
  GetText(text);
  if (IsInvalidInput(text)) {
    if (ShouldCheckOnKillFocus(&message)) {
      if (data_) data_->SetValue("IsDeltaPosActive", "False");
      showingMessage_ = true;
      ShowRangeMessage();
      showingMessage_ = false;
      if (info_) SetDlgItemTextW(dialog_, itemId_, FormatValue(ToDisplay(info_->GetValue())).c_str());
      if (window_) SetFocus(window_);
    }
  } else if (ShouldCheckOnKillFocus(&message) && ExceedsPaper()) {
    // Undoes the last edit before warning, so the text that was too large is gone when the message
    // appears.
    if (window_) SendMessageW(window_, EM_UNDO, 0, 0);
    GetText(text);
    // The result is not needed; the call parses the restored text so that parsed_ no longer holds
    // the refused value.
    IsInvalidInput(text);
    g_marginsWarningShown = true;
    ShowTooLarge();
    g_marginsWarningShown = false;
    if (window_) SetFocus(window_);
  }
  return CEditBox_Decimal::OnKillFocus(message);
}

bool CSpinEditBox_PrintMargins::Validate(CMsgInfo&) {
  if (!info_) return true;
  const int state = info_->GetState();
  // In other states the text is neither checked nor stored, and the dialog may go on.
  if (state != kStateNormal && state != kStateDimmed && state != kStateHidden) return true;
  std::u16string text;
  GetText(text);
  // Must precede ExceedsPaper, which adds up the parsed value, and must be remembered, because the
  // text is replaced before the message is chosen.
  const bool invalid = IsInvalidInput(text);
  if (invalid || ExceedsPaper()) {
    showingMessage_ = true;
    SetDlgItemTextW(dialog_, itemId_, FormatValue(ToDisplay(info_->GetValue())).c_str());
    if (window_) SetFocus(window_);
    if (invalid)
      ShowRangeMessage();
    else
      ShowTooLarge();
    showingMessage_ = false;
    return false;
  }
  // A text that shows the stored value keeps it: in hundredths of an inch
  // the round trip would move it by a tenth of a millimetre.
  if (!ShowsStoredValue(text)) info_->SetValue(Clamp(ToInternal(parsed_)));
  // With margins off the box shows 0 or the paper's own margin, and that substitute must not
  // overwrite the user's setting.
  if (IsMarginsOn()) info_->StoreValue();
  return true;
}

// ---- the entry list and its paper size ----

int CComboBox_MarginsPaperSize::OnSelChange(CMsgInfo& message) {
  if (info_ && handler_ && window_ && data_) {
    const std::string before = info_->GetItemKeyword(info_->GetCurrentIndex());
    const LRESULT position = SendMessageW(window_, CB_GETCURSEL, 0, 0);
    // An entry that had no paper keeps its margins when it gets one. A negative position means
    // that nothing is selected.
    if (before != kNotDefined && position >= 0) {
      // Hidden papers are missing from the window's list, so its position has to be mapped to an
      // item index first.
      const std::string chosen = info_->GetItemKeyword(info_->VisibleToItemIndex(static_cast<unsigned>(position)));
      CFinalSolutionsInfo solutions;
      if (handler_->ChangeSetting(nullptr, 0, info_->GetFeatureName(), chosen, solutions))
        for (const CstEntry& pair : solutions.GetSolutions()) data_->SetValue(pair.feature, pair.option);
    }
  }
  // Comes last because ChangeSetting compares the choice with the stored paper; once the new paper
  // was stored, it would find no change and propose no defaults.
  return CComboBox::OnSelChange(message);
}

int CListBox_MarginsEntry::Update(CMsgInfo& message) {
  CListBox::Update(message);
  if (window_) {
    // An entry's text is worked out while drawing, from the paper behind it, so it can change
    // though the list items do not. UpdateWindow then paints at once.
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
  }
  return 0;
}

// Three cases: the other sizes take a string from the layout's libraries, an entry without paper
// takes the display name of "NotDefined", and the rest take the paper's base name. A failed lookup
// gives an empty text.
std::u16string CListBox_MarginsEntry::GetEntryText(const std::string& keyword) {
  std::u16string text;
  if (!data_) return text;
  if (keyword == "MarginsEntry_OtherSize") {
    std::u16string libraries;
    data_->GetLayoutAttribute("String", libraries);
    if (!data_->LoadStringFromDlls(libraries, 35407, text)) text.clear();
    return text;
  }
  std::string paper;
  if (FAILED(data_->GetValue(keyword, paper)) || paper.empty() || paper == kNotDefined) {
    if (!data_->GetOptionDisplayName("MarginsEntry_OtherSize", kNotDefined, text)) text.clear();
    return text;
  }
  std::vector<std::string> base;
  if (SUCCEEDED(data_->GetOptionAttributeList("PaperSize", paper, "DisplayNameBase", base)) && !base.empty())
    text = Utf8ToWide(base.front());
  return text;
}

void CListBox_MarginsEntry::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  SetBkMode(item.hDC, TRANSPARENT);
  const std::u16string text = GetEntryText(info_->GetItemKeyword(OptionOfPosition(item.itemID)));
  RECT rect = item.rcItem;
  // Leaves the width of a small icon plus one pixel free, counted from the window's left edge and
  // not from the item's.
  rect.left = GetSystemMetrics(SM_CXSMICON) + 1;
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rect, DT_VCENTER | DT_SINGLELINE);
}

CCtrlBase* CreateMarginsControl(CCtrCreator& creator, const std::string& name, HWND dialog, const std::string&,
                                void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  // The side boxes' names must end in their side word, as StoredValueOf builds the neighbours'
  // names from it. Names are matched exactly, and an unknown one gives null.
  if (name == "SPN_D071_MarginsEntry_Left") return new CSpinEditBox_MarginLeft(owner, data, dialog, name);
  if (name == "SPN_D071_MarginsEntry_Right") return new CSpinEditBox_MarginRight(owner, data, dialog, name);
  if (name == "SPN_D071_MarginsEntry_Top") return new CSpinEditBox_MarginTop(owner, data, dialog, name);
  if (name == "SPN_D071_MarginsEntry_Bottom") return new CSpinEditBox_MarginBottom(owner, data, dialog, name);
  if (name == "CMB_D071_MarginsPaperSize") return new CComboBox_MarginsPaperSize(owner, data, dialog, name);
  if (name == "LST_D071_MarginsEntryList") return new CListBox_MarginsEntry(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
