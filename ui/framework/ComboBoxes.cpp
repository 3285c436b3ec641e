/*
 * Fills, draws and runs drop-down boxes over the options of a feature. Redraw lists only options
 * that are not hidden, so a list position is not an option index, and messages that carry a
 * position have to translate it through info_. Owner-drawn items go through OnDrawItem, whose
 * colour, background, icon and text steps are separate methods; the iconic box changes the icon
 * step and the measures. The editable box hooks its inner edit window so hot keys come first, and
 * the favourite box adds limits on characters and bytes. Redraw also leaves the dropped width and
 * textTooWide_ for OnDropDown and the tooltip.
 */
#include "ComboBoxes.h"

#include <memory>
#include <vector>

#include "EditBox.h"
#include "Module.h"
#include "ToolTip.h"
#include "checks/StringCodeCheck.h"
#include "constraints/CstMessage.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

constexpr int kInformationIcon = 32516;
constexpr int kWarningIcon = 32515;
constexpr UINT kStyleOwnerDrawFixed = 0x10;

// A device context of one window, released when it goes.
class WindowDC {
 public:
  // A null window gives a null context here; GetDC(nullptr) itself would return the one of the
  // whole screen.
  explicit WindowDC(HWND window) : window_(window), dc_(window ? GetDC(window) : nullptr) {}
  ~WindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  // A copy would release the same context twice.
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

bool HasOwnerDrawFixed(HWND window) {
  return window && (static_cast<UINT>(GetWindowLongW(window, GWL_STYLE)) & kStyleOwnerDrawFixed) != 0;
}

// XP (5.1) or later, asked once per process.
bool HasMinVisible() {
  static const bool later = IsWindowsVersionOrLater(5, 1);
  return later;
}

}  // namespace

// ---- CComboBox ----

CComboBox::~CComboBox() {
  if (warningIcon_) DestroyIcon(warningIcon_);
  if (informationIcon_) DestroyIcon(informationIcon_);
}

bool CComboBox::Init(CToolTip* toolTip) {
  // A second Init succeeds at once and leaves the tooltip of the first in place.
  if (HasDspInfo()) return true;
  if (!CCtrlBase::Init(nullptr)) return false;
  SetToolTip(toolTip);
  return true;
}

// Null detaches the tooltip; UpdateToolTipText then does nothing.
void CComboBox::SetToolTip(CToolTip* toolTip) {
  if (toolTip) toolTip->AddToolCallback(window_);
  toolTip_ = toolTip;
}

bool CComboBox::IsMyWindow(HWND window) {
  if (!window) return false;
  if (window == window_) return true;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  // The drop-down list is a window of its own outside the box, so its handle has to be asked for.
  return window_ && GetComboBoxInfo(window_, &info) && info.hwndList == window;
}

int CComboBox::OnInit(CMsgInfo& message) {
  SetItemHeight();
  return Update(message);
}

// Only fixed owner-drawn boxes get a height from here; -1 addresses the selection field and 0 the
// list, whose items share one height.
void CComboBox::SetItemHeight() {
  if (!window_) return;
  if (HasOwnerDrawFixed(window_)) {
    WindowDC dc(window_);
    const int height = GetItemHeight(dc.get());
    SendMessageW(window_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
    SendMessageW(window_, CB_SETITEMHEIGHT, 0, height);
  }
  // Asks for room for at least ten items in the open list.
  if (HasMinVisible()) SendMessageW(window_, CB_SETMINVISIBLE, 10, 0);
}

int CComboBox::GetFontItemHeight(HDC dc) {
  if (!dc) return 0;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Scales the text height, less 2, from 96 dpi to that of the device, rounding to nearest: a
  // height of 16 at 120 dpi gives 14 * 120 / 96 = 17.5, so 18. Without a context the result is 0,
  // which FitIconSize takes as no limit.
  return MulDiv(metrics.tmHeight - 2, GetDeviceCaps(dc, LOGPIXELSY), 96);
}

int CComboBox::MeasuredFontHeight() {
  WindowDC dc(window_);
  return GetFontItemHeight(dc.get());
}

// With three options of which the second is hidden, list position 1 stands for option 2. Without
// options the position comes back unchanged.
unsigned CComboBox::OptionOfPosition(UINT position) const {
  if (!info_ || info_->GetItemCount() == 0) return position;
  return info_->VisibleToItemIndex(position);
}

// A missing data manager or variable counts as off.
bool CComboBox::IsVariableOn(const char* name) const {
  std::string value;
  if (data_) data_->GetValue(name, value);
  return value == "On";
}

void CComboBox::Redraw(int flags, bool valueChanged) {
  if (window_ && info_) {
    // The list is rebuilt only when the feature or its options changed, while the selection below
    // is set on each redraw.
    if (flags & (kChangedFeature | kChangedOptions)) {
      SendMessageW(window_, CB_RESETCONTENT, 0, 0);
      int widest = 0;
      for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
        if (info_->GetItemState(i) == kStateHidden) continue;
        const std::u16string text = MakeDisplayText(info_->GetItemDisplayName(i));
        SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        const int width = MeasureText(text);
        if (width > widest) widest = width;
      }
      // Only listed texts count towards the width; a hidden option cannot widen the list.
      SetDroppedWidth(widest);
    }
    SendMessageW(window_, CB_SETCURSEL, info_->ItemToVisibleIndex(info_->GetCurrentIndex()), 0);
  }
  CCtrlBase::Redraw(flags, valueChanged);
  // Last, because the text depends on textTooWide_, which SetDroppedWidth may just have changed.
  UpdateToolTipText();
}

int CComboBox::MeasureText(const std::u16string& text) {
  WindowDC dc(window_);
  if (!dc.get()) return 0;
  // A fresh context holds the default system font, so the dialog's font is selected for measuring
  // and put back before the context is released.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc.get(), font) : nullptr;
  RECT rect{0, 0, 0, 0};
  // DT_CALCRECT draws nothing and only grows the rectangle to the size of the text.
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT);
  if (old) SelectObject(dc.get(), old);
  return rect.right - rect.left;
}

int CComboBox::OnCommand(CMsgInfo& message) {
  if (message.message != WM_COMMAND) return 0;
  switch (HIWORD(message.wParam)) {
    case CBN_DROPDOWN:
      return OnDropDown();
    case CBN_CLOSEUP:
      // Shows the stored value again once the list closes, also after a cancelled choice.
      return Update(message);
    // CBN_SELENDOK reports an accepted choice, so moving through the open list does not change the
    // setting.
    case CBN_SELENDOK:
      return OnSelChange(message);
    default:
      return 0;
  }
}

int CComboBox::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_ || !data_) return 0;
  const LRESULT position = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is selected.
  if (position < 0) return 0;
  const unsigned chosen = info_->VisibleToItemIndex(static_cast<unsigned>(position));
  // Read before SelectItem, which may move the current index.
  const unsigned before = info_->GetCurrentIndex();
  std::u16string library;
  data_->GetLayoutAttribute("String", library);
  auto creator = std::make_unique<CCstMessageCreator>(data_, library, dialog_);
  // SelectItem takes the list position, not the option index. Picking the current option again
  // still runs its action, even if nothing was changed; a different choice that SelectItem turns
  // down runs none.
  if (info_->SelectItem(creator.get(), static_cast<unsigned>(position)) || chosen == before) RunOptionAction(chosen);
  // Asked for after a choice that was turned down too, so the page shows the value that really
  // holds.
  message.PostUpdateRequest();
  UpdateToolTipText();
  return 1;
}

int CComboBox::OnDrawItem(CMsgInfo& message) {
  auto* record = reinterpret_cast<DRAWITEMSTRUCT*>(message.lParam);
  // A mere change of focus draws nothing.
  if (!record || !(record->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return 0;
  // An item id of -1 stands for an empty box.
  if (static_cast<int>(record->itemID) < 0) return 0;
  // Works on a copy, so the added disabled flag and moved rectangles do not reach the sender's
  // record.
  DRAWITEMSTRUCT item = *record;
  if (info_ && info_->GetItemState(OptionOfPosition(item.itemID)) == kStateDimmed) item.itemState |= ODS_DISABLED;
  COLORREF text = 0, background = 0;
  SetItemTextColor(item, text);
  // The fill comes before icons and text, which it would otherwise paint over. Both colours found
  // in the context are put back at the end.
  FillItemBackground(item, background);
  DrawItemIcons(item);
  DrawItemText(item);
  SetTextColor(item.hDC, text);
  SetBkColor(item.hDC, background);
  return 1;
}

void SetOwnerDrawnTextColor(DRAWITEMSTRUCT& item, COLORREF& previous) {
  previous = GetTextColor(item.hDC);
  // Disabled wins over selected, so a dimmed item stays grey under the selection bar.
  if (item.itemState & ODS_DISABLED)
    SetTextColor(item.hDC, GetSysColor(COLOR_GRAYTEXT));
  else if (item.itemState & ODS_SELECTED)
    SetTextColor(item.hDC, GetSysColor(COLOR_HIGHLIGHTTEXT));
}

void FillOwnerDrawnBackground(DRAWITEMSTRUCT& item, COLORREF& previous) {
  previous = GetBkColor(item.hDC);
  COLORREF colour = previous;
  // A selected but dimmed item gets the button face colour, so its grey text does not stand on the
  // highlight. Unselected items use the background colour already set in the context.
  if (item.itemState & ODS_SELECTED)
    colour = GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_BTNFACE : COLOR_HIGHLIGHT);
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(item.hDC, &item.rcItem, brush);
  DeleteObject(brush);
}

void CComboBox::SetItemTextColor(DRAWITEMSTRUCT& item, COLORREF& previous) { SetOwnerDrawnTextColor(item, previous); }

void CComboBox::FillItemBackground(DRAWITEMSTRUCT& item, COLORREF& previous) {
  FillOwnerDrawnBackground(item, previous);
}

void CComboBox::DrawItemIcons(DRAWITEMSTRUCT& item) { DrawStateIcon(item); }

void CComboBox::DrawStateIcon(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  int width = GetSystemMetrics(SM_CXSMICON);
  int height = GetSystemMetrics(SM_CYSMICON);
  FitIconSize(width, height);
  HICON icon = nullptr;
  switch (info_->GetItemState(OptionOfPosition(item.itemID))) {
    // States 2 and 3 share the information icon and 4 has the warning icon; other states draw
    // none. Each icon is loaded on first use and kept for later items.
    case 2:
    case 3:
      if (!informationIcon_) informationIcon_ = LoadStateIcon(kInformationIcon, width, height);
      icon = informationIcon_;
      break;
    case 4:
      if (!warningIcon_) warningIcon_ = LoadStateIcon(kWarningIcon, width, height);
      icon = warningIcon_;
      break;
    default:
      return;
  }
  if (!icon) return;
  // The offset moves the rectangle, and the caller still needs the original one.
  DRAWITEMSTRUCT copy = item;
  OffsetStateIcon(copy);
  DrawIconEx(copy.hDC, copy.rcItem.left + 1, copy.rcItem.top, icon, width, height, 0, nullptr, DI_NORMAL);
}

void CComboBox::FitIconSize(int& width, int& height) {
  int limit = MeasuredFontHeight();
  // From Vista on the icon stays one pixel below the measured height: with 16 measured, a 16 by 16
  // icon shrinks to 15 by 15. A measure of 0 leaves the size as it is.
  if (limit != 0 && IsWindowsVistaOrLater()) --limit;
  if (limit == 0) return;
  if (width > limit) width = limit;
  if (height > limit) height = limit;
}

HICON CComboBox::LoadStateIcon(int systemIconId, int width, int height) {
  if (IsWindowsVistaOrLater()) {
    return RunInPluginContext(static_cast<HICON>(nullptr), [&]() -> HICON {
      HICON icon = nullptr;
      if (FAILED(LoadIconWithScaleDown(nullptr, MAKEINTRESOURCEW(systemIconId), width, height, &icon))) return nullptr;
      return icon;
    });
  }
  return static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(systemIconId), IMAGE_ICON, width, height, LR_SHARED));
}

LONG CComboBox::SetTextLeft(DRAWITEMSTRUCT& item) {
  // The room for an icon is kept on items without one too, so all texts line up; with a 16 pixel
  // icon they start at 20.
  item.rcItem.left = GetSystemMetrics(SM_CXSMICON) + 4;
  return item.rcItem.left;
}

void CComboBox::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  // Without this, the text would paint its own background over the filled item.
  SetBkMode(item.hDC, TRANSPARENT);
  const std::u16string text = MakeDisplayText(info_->GetItemDisplayName(OptionOfPosition(item.itemID)));
  DRAWITEMSTRUCT copy = item;
  SetTextLeft(copy);
  DrawTextW(copy.hDC, text.c_str(), static_cast<int>(text.size()), &copy.rcItem, DT_VCENTER | DT_SINGLELINE);
}

void CComboBox::SetDroppedWidth(int widestText) {
  // With the extension off, the width and textTooWide_ keep the values they had.
  if (!IsVariableOn("pfsst_UseComboBoxExtension") || !window_) return;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (!GetComboBoxInfo(window_, &info)) return;
  const int field = info.rcItem.right - info.rcItem.left;
  const int extra = HasOwnerDrawFixed(window_) ? GetSystemMetrics(SM_CXSMICON) + 4 : 0;
  // For example, a field of 160, text of 150 and owner drawing with 16 pixel icons: 150 + 20 is
  // over 160, so with a 17 pixel scroll bar the list becomes 150 + 17 + 20 + 4 = 191 wide. A text
  // that fits leaves the list as wide as the field.
  if (field < widestText + extra) {
    textTooWide_ = true;
    droppedWidth_ = widestText + GetSystemMetrics(SM_CXVSCROLL) + extra + 4;
  } else {
    textTooWide_ = false;
    droppedWidth_ = field;
  }
}

int CComboBox::OnDropDown() {
  if (window_) SendMessageW(window_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(droppedWidth_), 0);
  return 1;
}

bool CComboBox::IsToolTipEnabled() {
  return IsVariableOn("pfsst_UseComboBoxExtension") || IsVariableOn("pfsst_UseToolTip");
}

void CComboBox::UpdateToolTipText() {
  if (!toolTip_) return;
  toolText_.clear();
  // A cut-off option shows its full text, otherwise the label may be shown. If the variable for
  // the case is off, the empty text is still sent and clears the old tip.
  if (textTooWide_) {
    if (IsVariableOn("pfsst_UseComboBoxExtension")) GetCurrentOptionText(toolText_);
  } else if (IsVariableOn("pfsst_UseToolTip")) {
    toolText_ = RemoveMnemonic(MakeDisplayText(GetLabelText()));
  }
  toolTip_->UpdateToolText(window_, toolText_.c_str());
}

void CComboBox::GetCurrentOptionText(std::u16string& text) {
  text.clear();
  std::string value;
  const std::string feature = GetFeatureName();
  if (!data_ || FAILED(data_->GetValue(feature, value))) return;
  // A failed lookup may have left something in text, so it is emptied again.
  if (!data_->GetOptionDisplayName(feature, value, text)) text.clear();
}

// ---- CIconicComboBox ----

namespace {

// Without a context the measures stay at their 96 dpi size.
double DpiFactor(HDC dc, int axis) { return dc ? GetDeviceCaps(dc, axis) / 96.0 : 1.0; }

}  // namespace

int CIconicComboBox::GetItemHeight(HDC dc) { return static_cast<int>(DpiFactor(dc, LOGPIXELSY) * 26); }

LONG CIconicComboBox::SetTextLeft(DRAWITEMSTRUCT& item) {
  const double dx = DpiFactor(item.hDC, LOGPIXELSX);
  // Each part is cut to whole pixels by itself: 20 + 27 = 47 at 96 dpi, 25 + 33 = 58 at 120 dpi.
  item.rcItem.left = static_cast<LONG>(dx * 20) + static_cast<LONG>(dx * 27);
  return item.rcItem.left;
}

void CIconicComboBox::OffsetStateIcon(DRAWITEMSTRUCT& item) {
  item.rcItem.top += static_cast<LONG>(DpiFactor(item.hDC, LOGPIXELSY) * 6);
}

void CIconicComboBox::OffsetOptionIcon(DRAWITEMSTRUCT& item) {
  item.rcItem.left += static_cast<LONG>(DpiFactor(item.hDC, LOGPIXELSX) * 16);
  item.rcItem.top += static_cast<LONG>(DpiFactor(item.hDC, LOGPIXELSY));
}

void CIconicComboBox::DrawItemIcons(DRAWITEMSTRUCT& item) {
  // The state icon works on a copy, while DrawOptionIcon moves the caller's rectangle. SetTextLeft
  // then assigns the left edge instead of adding to it, so only the small shift of the top reaches
  // the text.
  DRAWITEMSTRUCT copy = item;
  DrawStateIcon(copy);
  DrawOptionIcon(item);
}

void CIconicComboBox::DrawOptionIcon(DRAWITEMSTRUCT& item) {
  if (!info_ || !data_ || info_->GetItemCount() == 0) return;
  const unsigned option = OptionOfPosition(item.itemID);
  std::vector<std::string> values;
  if (FAILED(data_->GetOptionAttributeList(GetFeatureName(), info_->GetItemKeyword(option), "*Icon:", values)) ||
      values.empty())
    return;
  const int id = CDspInfo::ParseNumber(values[0]);
  // Resource ids are 16 bits wide; without the upper bound, 65537 would be cut to 1 and fetch
  // another icon.
  if (id <= 0 || id > 0xFFFF) return;
  std::u16string libraries;
  if (!data_->GetLayoutAttribute("Layout", libraries)) return;
  HMODULE module = data_->GetModule(libraries, static_cast<WORD>(id), MAKEINTRESOURCEW(14), 0);
  if (!module) return;
  // Loaded without LR_SHARED, so the icon belongs to this call and is destroyed after drawing.
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
  if (!icon) return;
  OffsetOptionIcon(item);
  DrawIcon(item.hDC, item.rcItem.left, item.rcItem.top, icon);
  DestroyIcon(icon);
}

void CIconicComboBox::Redraw(int flags, bool valueChanged) {
  CComboBox::Redraw(flags, valueChanged);
  if (!window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  // Invalidates the whole box, so owner-drawn items are painted anew even when the list was not
  // refilled.
  RedrawWindow(window_, &client, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// ---- CEditComboBox ----

CEditComboBox::~CEditComboBox() {
  if (editWindow_ && previousProc_) {
    SetWindowLongPtrW(editWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    SetWindowLongPtrW(editWindow_, GWLP_USERDATA, 0);
  }
}

int CEditComboBox::OnClose(CMsgInfo&) {
  // While set, ShouldCheckOnKillFocus answers false to a lost focus, so closing the page starts no
  // check; OnInit clears it.
  flags_ |= kFlagClosing;
  return 0;
}

int CEditComboBox::OnInit(CMsgInfo& message) {
  flags_ = 0;
  return CComboBox::OnInit(message);
}

int CEditComboBox::Update(CMsgInfo& message) {
  const int result = CCtrlBase::Update(message);
  // Tried after each update; once an edit window is hooked, further calls do nothing.
  SubclassEdit();
  return result;
}

int CEditComboBox::OnCommand(CMsgInfo& message) {
  if (message.message != WM_COMMAND) return 0;
  switch (HIWORD(message.wParam)) {
    case CBN_KILLFOCUS:
      return OnEditKillFocus(message);
    case CBN_EDITUPDATE:
      return OnEditUpdate(message);
    default:
      return CComboBox::OnCommand(message);
  }
}

void CEditComboBox::Redraw(int flags, bool valueChanged) {
  if (window_ && info_) {
    if (flags & (kChangedFeature | kChangedOptions)) {
      SendMessageW(window_, CB_RESETCONTENT, 0, 0);
      for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
        if (info_->GetItemState(i) == kStateHidden) continue;
        const std::u16string text = MakeDisplayText(info_->GetItemDisplayName(i));
        SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      }
    }
    // An index at or past the option count, as for text that matches no option, selects nothing.
    if ((flags != 0 || valueChanged) && info_->GetCurrentIndex() < info_->GetItemCount())
      SendMessageW(window_, CB_SETCURSEL, info_->ItemToVisibleIndex(info_->GetCurrentIndex()), 0);
  }
  OnInfoChanged(flags, valueChanged);
  // Has to follow CB_SETCURSEL, which writes the option's name into the edit field; this puts the
  // text of info_ there.
  OnStateChanged(flags, valueChanged);
  UpdateToolTipText();
}

void CEditComboBox::OnStateChanged(int, bool) {
  SetText(MakeDisplayText(info_ ? info_->GetText() : std::u16string()));
  ApplyState();
}

void CEditComboBox::SetText(const std::u16string& text) {
  SetDlgItemTextW(dialog_, itemId_, text.c_str());
  if (window_) {
    const WORD end = static_cast<WORD>(text.size());
    // Equal start and end select nothing and put the caret behind the text.
    SendMessageW(window_, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
  }
}

void CEditComboBox::GetText(std::u16string& text) {
  text.clear();
  if (!window_) return;
  const LRESULT length = SendMessageW(window_, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return;
  // One character more for the terminating zero, which the returned count leaves out of the
  // result.
  std::vector<WCHAR> buffer(static_cast<size_t>(length) + 1, 0);
  const UINT got = GetDlgItemTextW(dialog_, itemId_, buffer.data(), static_cast<int>(buffer.size()));
  text.assign(buffer.data(), got);
}

void CEditComboBox::SubclassEdit() {
  if (previousProc_ || !window_) return;
  HWND last = nullptr;
  EnumChildWindows(
      window_,
      [](HWND child, LPARAM out) -> BOOL {
        *reinterpret_cast<HWND*>(out) = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&last));
  if (!last) return;
  editWindow_ = last;
  // Set before the procedure is exchanged, since EditProc looks up the object with its first
  // message.
  SetWindowLongPtrW(editWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previousProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(editWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CEditComboBox::EditProc)));
}

LRESULT CALLBACK CEditComboBox::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CEditComboBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo info(message, wParam, lParam, self->dialog_);
  return self->WindowProc(info);
}

LRESULT CEditComboBox::RunHotKeys(CMsgInfo& message) {
  CHotKeyEvent event(message, data_, this, editWindow_, dialog_);
  return event.Execute();
}

LRESULT CEditComboBox::WindowProc(CMsgInfo& message) {
  // Hot keys see each message first, and a non-zero result keeps it from the edit window.
  if (LRESULT handled = RunHotKeys(message)) return handled;
  if (!previousProc_) return E_FAIL;
  return CallWindowProcW(previousProc_, editWindow_, message.message, message.wParam, message.lParam);
}

bool CEditComboBox::ShouldCheckOnKillFocus(const CMsgInfo* message) {
  if (!message) return false;
  // Only a lost focus can be excused below; any other message asks for the check outright.
  if (message->message != WM_COMMAND || HIWORD(message->wParam) != CBN_KILLFOCUS) return true;
  HWND focus = GetFocus();
  if (focus)
    for (int id : {IDCANCEL, 3110, 3033})
      if (focus == GetDlgItem(dialog_, id)) return false;
  return flags_ == 0;
}

// ---- CEditComboBox_Favorite ----

CEditComboBox_Favorite::~CEditComboBox_Favorite() { delete checker_; }

int CEditComboBox_Favorite::OnCommand(CMsgInfo& message) {
  if (message.message != WM_COMMAND) return 0;
  int result = 0;
  switch (HIWORD(message.wParam)) {
    case CBN_EDITUPDATE:
      result = OnEditUpdate(message);
      selectionMade_ = false;
      return result;
    case CBN_CLOSEUP:
      OnCloseUp(message);
      selectionMade_ = false;
      return 0;
    case CBN_SELENDOK:
      result = OnSelChange(message);
      // Kept for the closing of the list, where it tells a choice from typed text; the other
      // notifications handled here clear it.
      selectionMade_ = true;
      return result;
    case CBN_SELENDCANCEL:
      selectionMade_ = false;
      return 0;
    default:
      return CEditComboBox::OnCommand(message);
  }
}

void CEditComboBox_Favorite::OnCloseUp(CMsgInfo& message) {
  // After a choice the box is redrawn from the stored value. Without one, the text in the field is
  // treated like typed input.
  if (selectionMade_)
    Update(message);
  else
    OnEditUpdate(message);
}

bool CEditComboBox_Favorite::IsValidText(const std::u16string& text, bool rejectBlank) {
  const int length = static_cast<int>(text.size());
  if (rejectBlank && IsAllBlank(text)) return false;
  // Length is counted twice: in characters here and in bytes by CheckStringCode. With a maximum of
  // 8, five double-byte characters pass as 5 but fail as 10 bytes.
  return CheckStringCode(text) && GetMinLength() <= length && length <= GetMaxLength();
}

UINT CEditComboBox_Favorite::DeviceCodePage() const {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  // Without a device model manager the system's ANSI code page decides the byte count.
  return manager ? GetDeviceCodePage(*manager) : GetACP();
}

bool CEditComboBox_Favorite::CheckStringCode(const std::u16string& text) {
  if (checker_ && !checker_->CheckString(text, false)) return false;
  // With no output buffer the call only returns the bytes needed, without a terminator as the
  // length is given. It rejects a length of 0, so empty text is counted apart.
  const int bytes = text.empty() ? 0
                                 : WideCharToMultiByte(DeviceCodePage(), 0, text.c_str(), static_cast<int>(text.size()),
                                                       nullptr, 0, nullptr, nullptr);
  return bytes <= GetMaxLength();
}

void CEditComboBox_Favorite::SetLimitText(const std::string& feature) {
  ShowLabel();
  // This limit counts characters; CheckInput cuts the text by bytes.
  if (window_) SendMessageW(window_, CB_LIMITTEXT, static_cast<WPARAM>(GetMaxLength()), 0);
  // Created before the old one is deleted, so checker_ still points to a live object if the
  // constructor throws.
  auto* fresh = new CCheckStringCode(data_ ? data_->GetDeviceModelMgr() : nullptr, feature.c_str());
  delete checker_;
  checker_ = fresh;
}

bool CEditComboBox_Favorite::CheckInput(std::u16string& text) {
  const int limit = GetMaxLength();
  // A negative limit becomes 0; cast directly, -1 would turn into 4294967295 and cut nothing.
  return TruncateToByteLength(text, DeviceCodePage(), static_cast<DWORD>(limit < 0 ? 0 : limit));
}

}  // namespace Qvpf
