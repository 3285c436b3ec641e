/*
 * Connects list boxes, trees, trackbars and time pickers to the option or number held in info_. A
 * refresh goes from info_ to the window, with OnInfoChanged setting up range, format or label and
 * OnStateChanged showing the current value. User input goes the other way, through the command,
 * scroll and date handlers, into info_. List choices and thumb moves pass a message creator along
 * with the change, while page steps and times are stored directly. Handlers that post an update
 * request leave the other controls to be refreshed later. The tree differs in that it builds its
 * nodes from the layout and inserts them into the window afterwards.
 */
#include "ListControls.h"

#include <list>
#include <memory>
#include <stdexcept>

#include "ComboBoxes.h"
#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstMessage.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

constexpr int kListWarningIcon = 32515;
constexpr UINT kListOwnerDraw = 0x10;

// Uses data without a check, so callers must have tested data_ first.
std::unique_ptr<CCstMessageCreator> MakeListCreator(IDataMgr* data, HWND dialog) {
  std::u16string library;
  data->GetLayoutAttribute("String", library);
  return std::make_unique<CCstMessageCreator>(data, library, dialog);
}

}  // namespace

// ---- list box ----

CListBox::~CListBox() {
  if (warningIcon_) DestroyIcon(warningIcon_);
}

// Drawing needs this because hidden options are not in the window. With options 0 to 3 and option
// 1 hidden, position 1 is option 2. Without items the position is returned unchanged.
unsigned CListBox::OptionOfPosition(UINT position) const {
  if (!info_ || info_->GetItemCount() == 0) return position;
  return info_->VisibleToItemIndex(position);
}

// The steps must keep this order: the new feature is set up, the list is refilled, and only then
// is the selection set, because LB_RESETCONTENT discards it.
void CListBox::Redraw(int flags, bool valueChanged) {
  if (flags & kChangedFeature) OnInfoChanged(flags, valueChanged);
  if ((flags & (kChangedFeature | kChangedOptions)) && window_ && info_) {
    SendMessageW(window_, LB_RESETCONTENT, 0, 0);
    for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
      // Leaving hidden options out is what makes window positions differ from option indices.
      if (info_->GetItemState(i) == kStateHidden) continue;
      const std::u16string text = MakeDisplayText(info_->GetItemDisplayName(i));
      SendMessageW(window_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    if (static_cast<UINT>(GetWindowLongW(window_, GWL_STYLE)) & kListOwnerDraw) {
      HDC dc = GetDC(window_);
      SetItemHeight(dc);
      if (dc) ReleaseDC(window_, dc);
    }
  }
  if (flags != 0 || valueChanged) OnStateChanged(flags, valueChanged);
}

// Scales the font height less 3 from 96 dpi to the device. A height of 19 gives 16 at 96 dpi and
// 24 at 144 dpi.
void CListBox::SetItemHeight(HDC dc) {
  if (!dc || !window_) return;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int height = MulDiv(metrics.tmHeight - 3, GetDeviceCaps(dc, LOGPIXELSY), 96);
  SendMessageW(window_, LB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
  SendMessageW(window_, LB_SETITEMHEIGHT, 0, height);
}

// The arguments are ignored, so the selection is set again on each call. This also puts back a row
// the user chose but info_ did not accept.
void CListBox::OnStateChanged(int, bool) {
  if (window_ && info_)
    SendMessageW(window_, LB_SETCURSEL, info_->ItemToVisibleIndex(info_->GetCurrentIndex()), 0);
  ApplyState();
}

int CListBox::OnCommand(CMsgInfo& message) {
  if (message.message != WM_COMMAND || HIWORD(message.wParam) != LBN_SELCHANGE) return 0;
  return OnSelChange(message);
}

int CListBox::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_ || !data_) return 0;
  const LRESULT position = SendMessageW(window_, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL returns a negative value when nothing is selected.
  if (position < 0) return 0;
  auto creator = MakeListCreator(data_, dialog_);
  // SelectItem takes the visible position as it is; converting it with OptionOfPosition first
  // would map it twice. The result is not examined, and the update posted next brings the
  // selection in line with info_.
  info_->SelectItem(creator.get(), static_cast<unsigned>(position));
  message.PostUpdateRequest();
  return 1;
}

int CListBox::OnDrawItem(CMsgInfo& message) {
  auto* record = reinterpret_cast<DRAWITEMSTRUCT*>(message.lParam);
  // A pure focus change draws nothing and is reported as not handled.
  if (!record || !(record->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return 0;
  // An empty list box sends item ID -1 for its focus rectangle, which has no option behind it.
  if (static_cast<int>(record->itemID) < 0) return 0;
  // The helpers take a non-const reference, so they work on a copy and the system's record stays
  // unchanged.
  DRAWITEMSTRUCT item = *record;
  COLORREF text = 0, background = 0;
  SetItemTextColor(item, text);
  FillItemBackground(item, background);
  DrawStateIcon(item);
  DrawItemText(item);
  // The device context belongs to the caller, so the colours saved by the two helpers are put back
  // after drawing.
  SetTextColor(item.hDC, text);
  SetBkColor(item.hDC, background);
  return 1;
}

void CListBox::SetItemTextColor(DRAWITEMSTRUCT& item, COLORREF& previous) { SetOwnerDrawnTextColor(item, previous); }

void CListBox::FillItemBackground(DRAWITEMSTRUCT& item, COLORREF& previous) {
  FillOwnerDrawnBackground(item, previous);
}

void CListBox::DrawStateIcon(DRAWITEMSTRUCT& item) {
  // Only options in state 4 get the icon. The item ID is a visible position and has to be
  // converted before the state is asked for.
  if (!info_ || info_->GetItemState(OptionOfPosition(item.itemID)) != 4) return;
  const int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
  if (!warningIcon_)
    warningIcon_ =
        static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kListWarningIcon), IMAGE_ICON, width, height, LR_SHARED));
  if (!warningIcon_) return;
  DrawIconEx(item.hDC, item.rcItem.left + 1, item.rcItem.top, warningIcon_, width, height, 0, nullptr, DI_NORMAL);
}

void CListBox::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  SetBkMode(item.hDC, TRANSPARENT);
  const std::u16string& text = info_->GetItemDisplayName(OptionOfPosition(item.itemID));
  RECT rect = item.rcItem;
  // The icon's width is left free for items without an icon too, so all texts start at the same
  // column.
  rect.left = GetSystemMetrics(SM_CXSMICON) + 1;
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rect, DT_VCENTER | DT_SINGLELINE);
}

// ---- list view ----

int CListView::RefreshInfo() {
  // Changes to single options are not looked for, so kChangedOptions is never reported here. The
  // feature is rebound first so that UpdateState works on the current info_.
  int flags = 0;
  if (RebindFeature()) flags |= kChangedFeature;
  if (info_ && info_->UpdateState()) flags |= kChangedState;
  return flags;
}

// ---- tree ----

CNodeItem::~CNodeItem() { DeleteChildren(); }

// The result tells CreateChildren whether to keep the node. A node bound to a feature needs that
// feature to be available and may have no children; an unbound node is kept only as a parent of at
// least one kept child.
bool CNodeItem::Init(CToolTip*) {
  GetNodeText(text_);
  std::string feature;
  const bool bound = LayoutFeature(data_, name_, feature);
  if (bound && !IsAvailable()) return false;
  CreateChildren();
  return bound || !children_.empty();
}

void CNodeItem::GetNodeText(std::u16string& text) {
  text.clear();
  if (!data_) return;
  std::string feature;
  // A bound feature decides the text alone: if it has no display name the text stays empty and the
  // "Name" resource is not tried. The mnemonic mark is removed, so "&Tray" becomes "Tray".
  if (LayoutFeature(data_, name_, feature)) {
    std::u16string name;
    if (data_->GetFeatureDisplayName(feature, name)) text = RemoveMnemonic(MakeDisplayText(name));
    return;
  }
  std::u16string libraries;
  LONG id = 0;
  if (!LayoutResource(data_, name_, "Name", libraries, id)) return;
  std::u16string value;
  if (data_->LoadStringFromDlls(libraries, static_cast<UINT>(id), value)) text = RemoveMnemonic(MakeDisplayText(value));
}

// Recursive through Init, which calls this method for each new node, so one call builds the whole
// subtree. It appends to children_, so a rebuild must call DeleteChildren first.
void CNodeItem::CreateChildren() {
  if (!data_) return;
  std::list<std::string> names;
  try {
    if (!data_->EnumLayout(name_, names, true)) return;
  } catch (const std::invalid_argument&) {
    return;
  }
  for (const std::string& child : names) {
    // Elements of another layout type are passed over, even when they are bound to a feature.
    if (LayoutType(data_, child) != 28) continue;
    auto node = std::make_unique<CNodeItem>(owner_, data_, dialog_, child, kSuffixLabel);
    // Must come before Init, because the grandchildren created there copy the window from this
    // node.
    node->SetTreeWindow(treeWindow_);
    // A kept node passes to children_, which owns it from here; a rejected one is destroyed with
    // its unique_ptr.
    if (node->Init(nullptr)) children_.push_back(node.release());
  }
}

// Inserts the parent before its children, because they need its handle. TVI_LAST keeps the order
// of children_.
void CNodeItem::InsertTreeItem(HTREEITEM parent) {
  if (!treeWindow_) return;
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = text_.data();
  insert.item.cchTextMax = static_cast<int>(text_.size());
  treeItem_ = reinterpret_cast<HTREEITEM>(SendMessageW(treeWindow_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  for (CNodeItem* child : children_) child->InsertTreeItem(treeItem_);
}

// Frees the node objects, and through their destructors everything below them. Items already in
// the tree window stay and must be removed separately, as CTreeView::Update does.
void CNodeItem::DeleteChildren() {
  for (CNodeItem* child : children_) delete child;
  children_.clear();
}

bool CTreeView::Init(CToolTip* toolTip) {
  // The control is its own root, so the window must be set before CreateChildren hands it down.
  treeWindow_ = window_;
  std::string feature;
  if (toolTip && LayoutFeature(data_, name_, feature)) toolTip->AddToolCallback(window_);
  CreateChildren();
  if (!children_.empty()) return true;
  SetState(kStateHidden, nullptr);
  return false;
}

int CTreeView::OnInit(CMsgInfo&) {
  // Init only builds the nodes; the items enter the window here.
  for (CNodeItem* child : children_) child->InsertTreeItem(TVI_ROOT);
  return 1;
}

// RefreshInfo returns 0 in this class, so the rebuild runs only for a subclass that reports a
// change. Nodes and window items are both removed before new ones are made, otherwise old entries
// would remain beside them.
int CTreeView::Update(CMsgInfo& message) {
  if (RefreshInfo() == 0) return 0;
  DeleteChildren();
  if (window_) SendMessageW(window_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  CreateChildren();
  if (children_.empty()) SetState(kStateHidden, nullptr);
  OnInit(message);
  return 0;
}

// ---- slider ----

void CSliderCtrl::ReadFrequency() {
  std::string value;
  // Without the attribute, frequency_ keeps its previous value.
  if (FeatureAttribute(data_, GetFeatureName(), "*Frequency:", value)) frequency_ = CDspInfo::ParseNumber(value);
}

void CSliderCtrl::OnInfoChanged(int, bool) {
  if (GetLabelItemId() != 0) SetDlgItemTextW(dialog_, GetLabelItemId(), GetLabelText().c_str());
  // Must run before the page size and tick messages below, which send frequency_.
  ReadFrequency();
  if (!window_ || !info_) return;
  SendMessageW(window_, TBM_SETRANGEMAX, TRUE, ValueToPosition(info_->GetMaxValue()));
  SendMessageW(window_, TBM_SETRANGEMIN, TRUE, ValueToPosition(info_->GetMinValue()));
  SendMessageW(window_, TBM_SETPAGESIZE, 0, frequency_);
  SendMessageW(window_, TBM_SETTICFREQ, static_cast<WPARAM>(frequency_), 0);
}

void CSliderCtrl::OnStateChanged(int, bool) {
  // A trackbar limits its position to its range, so the range has to be set before this.
  if (window_ && info_) SendMessageW(window_, TBM_SETPOS, TRUE, ValueToPosition(info_->GetValue()));
  ApplyState();
}

int CSliderCtrl::OnHScroll(CMsgInfo& message) {
  switch (LOWORD(message.wParam)) {
    case TB_PAGEUP:
      return PageUp(message);
    case TB_PAGEDOWN:
      return PageDown(message);
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
    case TB_ENDTRACK:
      return OnPositionChanged(message);
    default:
      return 0;
  }
}

// The position is read from the trackbar, not from the message. If ChangeValue refuses, no update
// is posted and the thumb stays where the user left it.
int CSliderCtrl::OnPositionChanged(CMsgInfo& message) {
  if (!window_ || !info_ || !data_) return 0;
  const int value = PositionToValue(static_cast<int>(SendMessageW(window_, TBM_GETPOS, 0, 0)));
  auto creator = MakeListCreator(data_, dialog_);
  if (!info_->ChangeValue(creator.get(), value)) return 0;
  message.PostUpdateRequest();
  return 1;
}

// Stores without a message creator, unlike OnPositionChanged. When StoreValue returns false, as at
// a limit already reached, no update is posted.
int CSliderCtrl::PageStep(CMsgInfo& message, int value) {
  info_->SetValue(value);
  if (window_ && value != static_cast<int>(SendMessageW(window_, TBM_GETPOS, 0, 0)))
    SendMessageW(window_, TBM_SETPOS, TRUE, value);
  if (!info_->StoreValue()) return 0;
  message.PostUpdateRequest();
  return 1;
}

int CSliderCtrl::PageDown(CMsgInfo& message) {
  if (!info_) return 0;
  // Added in 64 bits so that a value near the int limit cannot overflow before it is limited. With
  // value 45, frequency 10 and maximum 50, 55 becomes 50.
  const long long value = static_cast<long long>(info_->GetValue()) + frequency_;
  return PageStep(message, static_cast<int>(value > info_->GetMaxValue() ? info_->GetMaxValue() : value));
}

// The mirror of PageDown: value 5 less 10 gives -5, which a minimum of 0 turns into 0.
int CSliderCtrl::PageUp(CMsgInfo& message) {
  if (!info_) return 0;
  const long long value = static_cast<long long>(info_->GetValue()) - frequency_;
  return PageStep(message, static_cast<int>(value < info_->GetMinValue() ? info_->GetMinValue() : value));
}

// ---- time picker ----

bool CTimeCtrl::IsMyWindow(HWND window) { return window && (window == window_ || window == child_); }

void CTimeCtrl::OnInfoChanged(int, bool) {
  ShowLabel();
  if (window_) SendMessageW(window_, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"' 'HH' : 'mm"));
}

void CTimeCtrl::OnStateChanged(int, bool) {
  if (!window_ || !info_) return;
  SYSTEMTIME time{};
  // Reading the current time first keeps the date and seconds valid, since only hour and minute
  // are replaced.
  SendMessageW(window_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
  const int value = info_->GetValue();
  // The high byte is the hour and the low byte the minute: 0x0D2D is 13:45.
  time.wHour = static_cast<WORD>((value >> 8) & 0xFF);
  time.wMinute = static_cast<WORD>(value & 0xFF);
  SendMessageW(window_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
  // The callback keeps overwriting last, so the last window enumerated is kept, or null when there
  // is none.
  HWND last = nullptr;
  EnumChildWindows(
      window_,
      [](HWND w, LPARAM out) -> BOOL {
        *reinterpret_cast<HWND*>(out) = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&last));
  child_ = last;
}

// Packs 7:05 as 7 × 256 + 5 = 0x0705 and stores it directly. No update request is posted, so other
// controls are not refreshed by this change.
int CTimeCtrl::OnDateTimeChange(CMsgInfo&) {
  if (!window_ || !info_) return 1;
  SYSTEMTIME time{};
  SendMessageW(window_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
  info_->SetValue((time.wHour << 8) | (time.wMinute & 0xFF));
  info_->StoreValue();
  return 1;
}

}  // namespace Qvpf
