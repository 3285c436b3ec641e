// The print core's sheet host: runs a plug-in's sheet call as the common
// property-sheet service does. The plug-in's pages become real pages of a
// scripted property sheet; a COMPROPSHEETUI becomes the tree page over the
// caller's own OPTITEM array, which the host never copies.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "control_util.h"
#include "internal.h"
#include "stand/machine.h"
#include "stand/printcore_plugin.h"
#include "stand/sheets.h"
#include "win/commctrl.h"
#include "win/modules.h"
#include "win/prsht.h"
#include "win/spool.h"

namespace qvui {

namespace {

// Runs a plug-in's sheet from start to end: RunSheet calls the plug-in to initialise, and during
// that call it adds pages through HostCallback. If there are any, the host asks for the header,
// shows them with PropertySheetW and then tells the plug-in to clean up. A COMPROPSHEETUI becomes
// a TreePage, whose rows and in-place controls are views of the caller's OPTITEM array: a user's
// change is written there, reported to the caller's callback and read back into the rows. Pages
// can only be added before the sheet is shown. The reasons sent to the plug-in and its answers are
// kept under a lock until TakeReasons hands them out.
struct Record {
  std::mutex lock;
  std::vector<Stand::Sheets::ReasonRecord> reasons;
};

// The static's initialiser runs once, so the reset is registered once. The record is never deleted
// and therefore stays usable while other statics are destroyed.
Record& Reasons() {
  static Record* r = [] {
    auto* p = new Record;
    Stand::RegisterReset("sheethost", [p] {
      std::lock_guard<std::mutex> g(p->lock);
      p->reasons.clear();
    });
    return p;
  }();
  return *r;
}

void Note(const Stand::Sheets::ReasonRecord& r) {
  std::lock_guard<std::mutex> g(Reasons().lock);
  Reasons().reasons.push_back(r);
}

// ---- the common UI's own icons ----

// The icon ids the common UI answers itself; any other id is an icon of the
// caller's module (COMPROPSHEETUI.hInstCaller).
constexpr ULONG_PTR kIconNotAvailable = 64002;
constexpr ULONG_PTR kIconSheet = 64062;
constexpr ULONG_PTR kIconDocument = 64066;
constexpr ULONG_PTR kIconOption = 64072;
constexpr ULONG_PTR kIconHeading = 64077;
constexpr int kIconSize = 16;

// A transparent square canvas of kIconSize. Put drops points outside it, so shapes may run over
// the edge, and makes each point it sets opaque: 0xD02020 is stored as 0xFFD02020.
struct Pixels {
  IconImage img;
  Pixels() {
    img.width = img.height = kIconSize;
    img.argb.assign(kIconSize * kIconSize, 0);
  }
  void Put(int x, int y, uint32_t rgb) {
    if (x >= 0 && y >= 0 && x < kIconSize && y < kIconSize) img.argb[size_t(y * kIconSize + x)] = 0xFF000000u | rgb;
  }
  // Right and bottom are exclusive: Box(3, 1, 13, 15) covers columns 3 to 12 and rows 1 to 14,
  // with the outermost ones in the edge colour.
  void Box(int l, int t, int r, int b, uint32_t fill, uint32_t edge) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Put(x, y, (x == l || y == t || x == r - 1 || y == b - 1) ? edge : fill);
  }
  // Compares squared distances, so no root is needed. With r = 6, points up to 25 are filled,
  // those from 26 to 36 form the edge, and the rest stay untouched.
  void Disc(int cx, int cy, int r, uint32_t fill, uint32_t edge) {
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x) {
        int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d <= r * r) Put(x, y, d > (r - 1) * (r - 1) ? edge : fill);
      }
  }
};

// An unknown id gets the diamond, so there is always a picture; RowImage falls back on this.
IconImage OwnIcon(ULONG_PTR id) {
  Pixels p;
  switch (id) {
    case kIconHeading:  // a folder
      p.Box(1, 3, 7, 6, 0xF0C850, 0x987020);
      p.Box(1, 5, 15, 14, 0xF8D868, 0x987020);
      break;
    case kIconSheet:
    case kIconDocument:  // a written sheet
      p.Box(3, 1, 13, 15, 0xFFFFFF, 0x606060);
      for (int y = 4; y < 13; y += 2)
        for (int x = 5; x < 11; ++x) p.Put(x, y, 0x4060A0);
      break;
    case kIconNotAvailable:  // a red disc with a bar
      p.Disc(7, 7, 6, 0xD02020, 0x801010);
      for (int x = 4; x <= 10; ++x) p.Put(x, 7, 0xFFFFFF), p.Put(x, 8, 0xFFFFFF);
      break;
    default:  // an option: a small blue diamond
      // Row y spans 4 - |y| points to each side of column 7: for y = -1 that is x from -3 to 3,
      // with the two ends in the edge colour.
      for (int y = -4; y <= 4; ++y)
        for (int x = -4 + (y < 0 ? -y : y); x <= 4 - (y < 0 ? -y : y); ++x)
          p.Put(7 + x, 8 + y, (x == -4 + (y < 0 ? -y : y) || x == 4 - (y < 0 ? -y : y)) ? 0x204080 : 0x4080D0);
      break;
  }
  return p.img;
}

// A picture scaled to the tree's icon size, nearest neighbour.
IconImage ToIconSize(const IconImage& in) {
  if (in.width == kIconSize && in.height == kIconSize) return in;
  IconImage out;
  out.width = out.height = kIconSize;
  // Each target point takes the source point at the same proportion: from a picture 32 wide,
  // column 5 reads column 10. The division rounds down, so column 15 still falls inside. Width and
  // height must be positive, which RowImage checks first.
  out.argb.resize(kIconSize * kIconSize);
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x)
      out.argb[size_t(y * kIconSize + x)] =
          in.argb[size_t(y * in.height / kIconSize) * size_t(in.width) + size_t(x * in.width / kIconSize)];
  return out;
}

// The small marks drawn over a row's icon in its lower left corner.
void Overlay(IconImage& img, bool warning, bool stop, bool none) {
  // The canvas indexes by kIconSize, so the picture must already have that size. Later marks cover
  // earlier ones: the stop disc lies over the warning sign, and the bar over both.
  Pixels p;
  p.img = img;
  if (warning) {
    // The triangle widens by one point on each side every second row: row 0 is column 3 alone, row
    // 6 runs from column 0 to 6 and is all black.
    for (int y = 0; y < 7; ++y)
      for (int x = 3 - y / 2; x <= 3 + y / 2; ++x)
        p.Put(x, 8 + y, (y == 6 || x == 3 - y / 2 || x == 3 + y / 2) ? 0x000000 : 0xF8D000);
  }
  if (stop) p.Disc(3, 12, 3, 0xD02020, 0x801010);
  // A bar two points thick from the lower left to the upper right. At i = 15 its second point
  // would be column 16, which Put drops.
  if (none)
    for (int i = 0; i < kIconSize; ++i) p.Put(i, kIconSize - 1 - i, 0xD02020), p.Put(i + 1, kIconSize - 1 - i, 0xD02020);
  img = p.img;
}

// ---- the tree page ----

// The in-place control the common UI offers per option type: the rows of
// the tree show "name: value", the selected item's control sits below it.
class TreePage {
 public:
  // Only the pointer is kept, so the caller's structure and its items must outlive the page.
  explicit TreePage(const COMPROPSHEETUI* ui) : ui_(ui) {}
  ~TreePage() {
    // A tree view does not destroy its normal image list, so the page owns it.
    if (images_) ImageList_Destroy(images_);
  }

  HWND Make(HWND sheet, POINT at, SIZE size);
  LRESULT Proc(UINT msg, WPARAM wp, LPARAM lp, bool* handled);
  bool Select(int index);
  int ItemOf(HTREEITEM row) const {
    auto it = items_.find(row);
    return it == items_.end() ? -1 : it->second;
  }

 private:
  // Null for any index outside the array, including the -1 that current_ holds when nothing is
  // selected. The array is looked up anew each time, so the caller's latest values are seen.
  OPTITEM* Item(int i) const { return i >= 0 && i < Count() ? &ui_->pOptItem[i] : nullptr; }
  int Count() const { return ui_->pOptItem ? ui_->cOptItem : 0; }
  static bool HasParams(const OPTITEM& item) {
    return item.pOptType && item.pOptType->pOptParam && item.pOptType->Count > 0;
  }
  // Empty for a missing parameter, a null text and a resource id: the last is a small number in a
  // pointer's place and must not be read as text.
  static std::u16string Param(const OPTTYPE* t, LONG i) {
    if (!t || !t->pOptParam || i < 0 || i >= t->Count) return {};
    LPWSTR d = t->pOptParam[i].pData;
    return d && !IS_INTRESOURCE(d) ? d : u"";
  }
  static std::u16string EditText(const OPTITEM& item) {
    return item.pSel && !IS_INTRESOURCE(item.pSel) ? item.pSel : u"";
  }
  std::u16string RowText(const OPTITEM& item) const;
  IconImage RowImage(const OPTITEM& item) const;
  void SetRowImage(int index);
  void Build(bool controlsNow = false);
  // Posted, not sent, so that the remake runs only after the present message has been dealt with.
  void ScheduleControls() { PostMessageW(page_, kRemakeControls, 0, 0); }
  static constexpr UINT kRemakeControls = WM_APP + 0x150;
  void Refresh(bool onlyChanged);
  void MakeControls();
  void ShowControls();
  void ClearControls();
  LONG Callback(WORD reason, int index, LONG oldSel, LPWSTR oldText = nullptr);
  void Act(LONG action);
  void ChangeSel(int index, LONG sel);
  void ChangeText(int index);
  void Changed(int index, LONG action);

  const COMPROPSHEETUI* ui_;
  HWND page_ = nullptr, tree_ = nullptr;
  HIMAGELIST images_ = nullptr;
  // items_ and rows_ are inverse maps that Build fills together. A hidden item, or one below a
  // hidden item, is in neither.
  std::map<HTREEITEM, int> items_;
  std::map<int, HTREEITEM> rows_;
  std::vector<int> listParams_;  // combo or list index -> parameter index
  std::vector<HWND> shown_;      // the in-place controls, shown once the caller saw the focus
  std::vector<HWND> made_;       // every in-place control, so the caller's own windows stay
  int current_ = -1;
  // Set while Build empties the tree or moves the selection, so that Proc does not report these
  // moves to the caller as the user's.
  bool building_ = false;
  // The strip below the tree, in the page's client coordinates.
  RECT controls_{};
};

// Make stores the object in DWLP_USER once the window exists; messages before that go unhandled.
// The return value only says whether the message was handled, so the actual result travels through
// DWLP_MSGRESULT.
INT_PTR CALLBACK TreePageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* page = reinterpret_cast<TreePage*>(GetWindowLongPtrW(h, DWLP_USER));
  if (!page) return FALSE;
  bool handled = false;
  LRESULT r = page->Proc(msg, wp, lp, &handled);
  if (!handled) return FALSE;
  SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
  return TRUE;
}

HWND TreePage::Make(HWND sheet, POINT at, SIZE size) {
  RegisterCommonControlClasses(ICC_TREEVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES);
  page_ = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", u"", WS_CHILD | DS_CONTROL, at.x, at.y, size.cx, size.cy, sheet,
                          nullptr, nullptr, nullptr);
  if (!page_) return nullptr;
  MakeDialogWindow(page_, &TreePageProc);
  SetWindowLongPtrW(page_, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
  HFONT font = DefaultGuiFont();
  Send(page_, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  int m = Scale(7);
  int below = Scale(88);
  tree_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS, m, m,
                          size.cx - 2 * m, size.cy - 2 * m - below, page_,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(Stand::Sheets::kTreeId)), nullptr, nullptr);
  Send(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 0, 0, page_,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(Stand::Sheets::kLastHostId)), nullptr, nullptr);
  // The strip starts one margin below the tree. If Scale left numbers unchanged, a page 300 high
  // would have its tree from 7 to 205 and the controls from 212 to 293.
  controls_ = RECT{m, size.cy - m - below + m, size.cx - m, size.cy - m};
  // No control can be inside a notification yet, so the first set is made at once.
  Build(true);
  return page_;
}

// Gives "name: value", or the name alone for a heading or a push button. An edit box is handled
// before the parameter check, because its text is in pSel and it may have no parameters.
std::u16string TreePage::RowText(const OPTITEM& item) const {
  std::u16string text = item.pName && !IS_INTRESOURCE(item.pName) ? item.pName : u"";
  const OPTTYPE* t = item.pOptType;
  if (!t) return text;
  if (t->Type == TVOT_EDITBOX) return text + u": " + EditText(item);
  if (!t->pOptParam) return text;
  std::u16string value;
  switch (t->Type) {
    case TVOT_UDARROW:
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR: {
      // The number is Sel itself, followed by the first parameter's text as unit: Sel 300 with the
      // unit "dpi" reads "name: 300 dpi".
      std::string n = std::to_string(item.Sel);
      value.assign(n.begin(), n.end());
      std::u16string units = Param(t, 0);
      if (!units.empty()) value += u" " + units;
      break;
    }
    case TVOT_PUSHBUTTON: return text;
    case TVOT_CHKBOX:
      // Two parameters name both states; one names the ticked state only.
      if (t->Count >= 2) value = Param(t, item.Sel ? 1 : 0);
      else if (item.Sel) value = Param(t, 0);
      else return text;
      break;
    // A Sel outside the parameters leaves the value empty; the row then shows "name: ".
    default: value = Param(t, item.Sel); break;
  }
  return text + u": " + value;
}

// A heading shows the icon its Sel names; an item with options the icon of
// its current option (of its first parameter for numbers and texts), each
// either an icon handle or an id, with the overlays item and option ask for.
IconImage TreePage::RowImage(const OPTITEM& item) const {
  ULONG_PTR id = 0;
  bool handle = false;
  DWORD flags = item.Flags;
  bool warning = flags & OPTIF_OVERLAY_WARNING_ICON, stop = flags & OPTIF_OVERLAY_STOP_ICON,
       none = flags & OPTIF_OVERLAY_NO_ICON;
  if (!HasParams(item)) {
    if (!item.pOptType) {
      // Going through ULONG keeps a Sel with its top bit set from being sign-extended into a
      // different 64-bit value.
      id = static_cast<ULONG_PTR>(static_cast<ULONG>(item.Sel));
      handle = (flags & OPTIF_SEL_AS_HICON) != 0;
    }
    // Without an icon of its own, a heading gets the folder and an option without parameters the
    // diamond.
    if (!id) id = item.pOptType ? kIconOption : kIconHeading;
  } else {
    const OPTTYPE* t = item.pOptType;
    LONG at = 0;
    switch (t->Type) {
      case TVOT_2STATES:
      case TVOT_3STATES:
      case TVOT_LISTBOX:
      case TVOT_COMBOBOX:
      // A Sel out of range falls back to parameter 0, which exists because HasParams requires a
      // Count above zero.
      case TVOT_NSTATES_EX: at = item.Sel >= 0 && item.Sel < t->Count ? item.Sel : 0; break;
      case TVOT_CHKBOX: at = t->Count >= 2 && item.Sel ? 1 : 0; break;
      default: break;
    }
    const OPTPARAM& p = t->pOptParam[at];
    id = p.IconID ? p.IconID : kIconOption;
    handle = p.IconID && (p.Flags & OPTPF_ICONID_AS_HICON);
    // Item and parameter flags add up: a mark appears if either of them asks for it.
    warning |= (p.Flags & OPTPF_OVERLAY_WARNING_ICON) != 0;
    stop |= (p.Flags & OPTPF_OVERLAY_STOP_ICON) != 0;
    none |= (p.Flags & OPTPF_OVERLAY_NO_ICON) != 0;
  }
  IconImage img;
  bool found = false;
  if (handle) {
    found = IconPixels(reinterpret_cast<HICON>(id), &img);
  } else if (id == kIconNotAvailable || id == kIconSheet || id == kIconDocument || id == kIconOption ||
             id == kIconHeading) {
    img = OwnIcon(id);
    found = true;
  } else if (ui_->hInstCaller && id <= 0xFFFF) {
    // Only ids up to 0xFFFF can name a resource. LR_SHARED leaves the icon to the system, so it
    // must not be destroyed here.
    auto icon = static_cast<HICON>(LoadImageW(ui_->hInstCaller, MAKEINTRESOURCEW(id), IMAGE_ICON, kIconSize, kIconSize,
                                              LR_SHARED));
    found = icon && IconPixels(icon, &img);
  }
  // Also keeps an empty picture away from ToIconSize, which would read from it.
  if (!found || img.width <= 0 || img.height <= 0) img = OwnIcon(kIconOption);
  img = ToIconSize(img);
  Overlay(img, warning, stop, none);
  return img;
}

// Image i of the tree's list is item i's.
void TreePage::SetRowImage(int index) {
  HICON icon = MakeIcon(RowImage(ui_->pOptItem[index]));
  if (!icon) return;
  // Build starts with an empty list and goes up from item 0, so images are appended; Refresh finds
  // the index in place and replaces it.
  if (index < ImageList_GetImageCount(images_)) ImageList_ReplaceIcon(images_, index, icon);
  else ImageList_AddIcon(images_, icon);
  // The image list keeps its own copy of the icon.
  DestroyIcon(icon);
}

// The tree shows the items by Level: each item hangs below the last shown
// item of a lower level; a hidden item takes its subtree with it.
void TreePage::Build(bool controlsNow) {
  building_ = true;
  Send(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  items_.clear();
  rows_.clear();
  if (images_) ImageList_Destroy(images_);
  images_ = ImageList_Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, Count(), 4);
  // Hidden items get an image too, otherwise the image numbers would no longer match the item
  // numbers.
  for (int i = 0; i < Count(); ++i) SetRowImage(i);
  Send(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
  // The open ancestors of the next row. For levels 0, 1, 1, 2, 0 the second 1 replaces the first
  // below the 0, the 2 hangs below that second 1, and the last 0 empties the stack and becomes a
  // root. A jump from 0 to 2 simply hangs below the 0.
  std::vector<std::pair<int, HTREEITEM>> stack;  // level, row
  int hiddenLevel = -1;
  std::vector<HTREEITEM> folded;
  for (int i = 0; i < Count(); ++i) {
    OPTITEM& item = ui_->pOptItem[i];
    int level = item.Level;
    // With a hidden item of level 1, the levels 2 and deeper that follow are skipped. The next
    // item of level 1 or 0 ends this and is then checked for its own OPTIF_HIDE.
    if (hiddenLevel >= 0 && level > hiddenLevel) continue;
    hiddenLevel = -1;
    if (item.Flags & OPTIF_HIDE) {
      hiddenLevel = level;
      continue;
    }
    while (!stack.empty() && stack.back().first >= level) stack.pop_back();
    std::u16string text = RowText(item);
    TVINSERTSTRUCTW ins{};
    ins.hParent = stack.empty() ? TVI_ROOT : stack.back().second;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = text.data();
    // The item's index, which Proc reads back when the selection changes.
    ins.item.lParam = i;
    ins.item.iImage = ins.item.iSelectedImage = i;
    // The cut state draws a row dimmed; here it stands for a disabled item.
    ins.item.stateMask = TVIS_CUT;
    ins.item.state = (item.Flags & OPTIF_DISABLED) ? TVIS_CUT : 0;
    auto row = reinterpret_cast<HTREEITEM>(Send(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    if (!row) continue;
    items_[row] = i;
    rows_[i] = row;
    stack.push_back({level, row});
    if (item.Flags & OPTIF_COLLAPSE) folded.push_back(row);
  }
  // Done after all rows are in, since a row without children cannot be expanded. Rows marked
  // OPTIF_COLLAPSE are left closed.
  for (auto& [row, index] : items_)
    if (std::find(folded.begin(), folded.end(), row) == folded.end()) Send(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(row));
  building_ = false;
  // Keeps the selected item if it is still shown, else takes the first shown item marked
  // OPTIF_INITIAL_TVITEM, else the shown item with the lowest index. With no rows at all, current_
  // becomes -1.
  HTREEITEM keep = rows_.count(current_) ? rows_[current_] : nullptr;
  if (!keep) {
    for (int i = 0; i < Count() && !keep; ++i)
      if ((ui_->pOptItem[i].Flags & OPTIF_INITIAL_TVITEM) && rows_.count(i)) keep = rows_[i];
  }
  if (!keep && !rows_.empty()) keep = rows_.begin()->second;
  building_ = true;
  Send(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(keep));
  building_ = false;
  current_ = keep ? items_[keep] : -1;
  // The control that reported a change may be inside its own notification:
  // it is replaced once that has returned.
  if (controlsNow) {
    MakeControls();
    ShowControls();
  } else {
    ScheduleControls();
  }
}

// Re-reads the items: a change of what is shown or hidden rebuilds the
// tree, otherwise the rows' texts, icons and dimming are updated in place.
void TreePage::Refresh(bool onlyChanged) {
  bool rebuild = false;
  for (int i = 0; i < Count(); ++i) {
    OPTITEM& item = ui_->pOptItem[i];
    if (onlyChanged && !(item.Flags & OPTIF_CHANGED)) continue;
    bool shown = rows_.count(i) != 0;
    // True when the two disagree: a row that is now marked hidden, or an item without a row that
    // is not. The latter includes a changed item whose parent is hidden.
    if (shown == ((item.Flags & OPTIF_HIDE) != 0)) rebuild = true;
  }
  if (!rebuild) {
    for (auto& [i, row] : rows_) {
      OPTITEM& item = ui_->pOptItem[i];
      if (onlyChanged && !(item.Flags & OPTIF_CHANGED)) continue;
      SetRowImage(i);
      std::u16string text = RowText(item);
      TVITEMW tv{};
      tv.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
      tv.hItem = row;
      tv.pszText = text.data();
      tv.iImage = tv.iSelectedImage = i;
      tv.stateMask = TVIS_CUT;
      tv.state = (item.Flags & OPTIF_DISABLED) ? TVIS_CUT : 0;
      Send(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
  }
  // The mark is a request that holds for one refresh; left set, it would make later refreshes
  // treat the item as changed again.
  for (int i = 0; i < Count(); ++i) ui_->pOptItem[i].Flags &= ~static_cast<DWORD>(OPTIF_CHANGED);
  if (rebuild) Build();
  else ScheduleControls();
}

// Only the controls this page made: a caller may add windows of its own.
void TreePage::ClearControls() {
  for (HWND c : made_)
    if (IsWindow(c)) DestroyWindow(c);
  made_.clear();
  // The index map describes the list or combo box just destroyed, so it goes with it.
  listParams_.clear();
  shown_.clear();
}

// The selected item's controls, made hidden: they show once the caller has
// seen the focus move (it may set a push button's caption by then).
void TreePage::MakeControls() {
  ClearControls();
  OPTITEM* item = Item(current_);
  if (!item) return;
  HFONT font = DefaultGuiFont();
  bool off = (item->Flags & OPTIF_DISABLED) != 0;
  int x = controls_.left, y = controls_.top, w = controls_.right - controls_.left;
  int h = Scale(21);
  // Makes a control as a child of the page, disabled if the item is, without WS_VISIBLE. It goes
  // into shown_, for ShowControls, and into made_, for ClearControls.
  auto make = [&](const char16_t* cls, const std::u16string& text, DWORD style, int id, int cx, int cy, int left,
                  int top) {
    HWND c = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | style | (off ? WS_DISABLED : 0), left, top, cx, cy, page_,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    Send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (c) shown_.push_back(c), made_.push_back(c);
    return c;
  };
  std::u16string name = item->pName && !IS_INTRESOURCE(item->pName) ? item->pName : u"";
  const OPTTYPE* t = item->pOptType;
  int half = w / 2;
  // Most types need their parameters; an edit box can work from pSel alone.
  bool usable = t && (t->pOptParam || t->Type == TVOT_EDITBOX);
  // Push buttons and check boxes carry their own caption and need no label.
  if (usable && t->Type != TVOT_PUSHBUTTON && t->Type != TVOT_CHKBOX)
    make(u"Static", name + u":", SS_LEFT, Stand::Sheets::kLabelId, half - Scale(4), h, x, y + Scale(3));
  // The second parameter, if there is one, holds the lower bound in IconID and the upper in
  // lParam; otherwise the defaults passed in apply.
  auto range = [t](LONG lo, LONG hi, LONG* min, LONG* max) {
    *min = t->Count > 1 ? static_cast<LONG>(t->pOptParam[1].IconID) : lo;
    *max = t->Count > 1 ? static_cast<LONG>(t->pOptParam[1].lParam) : hi;
  };
  int below = y + Scale(27);
  if (usable) {
    switch (t->Type) {
      case TVOT_UDARROW: {
        HWND edit = make(u"Edit", u"", WS_BORDER | WS_TABSTOP | ES_NUMBER, Stand::Sheets::kEditId, half / 2, h, x + half, y);
        int ud = GetSystemMetrics(SM_CXVSCROLL);
        HWND arrows = make(UPDOWN_CLASSW, u"", UDS_SETBUDDYINT, Stand::Sheets::kUpDownId, ud, h, x + half + half / 2, y);
        LONG lo, hi;
        range(0, 0x7FFF, &lo, &hi);
        // The range and the buddy must be set before the position: the position is limited to the
        // range in force, and setting it is what writes the number into the edit box, which was
        // made empty.
        Send(arrows, UDM_SETRANGE32, static_cast<WPARAM>(lo), hi);
        Send(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        Send(arrows, UDM_SETPOS32, 0, item->Sel);
        std::u16string units = Param(t, 0);
        if (!units.empty())
          make(u"Static", units, SS_LEFT, Stand::Sheets::kUnitsId, half / 2 - ud - Scale(4), h,
               x + half + half / 2 + ud + Scale(4), y + Scale(3));
        break;
      }
      case TVOT_TRACKBAR:
      case TVOT_SCROLLBAR: {
        // The scroll bar is offered as a slider over the same range.
        HWND bar = make(TRACKBAR_CLASSW, u"", WS_TABSTOP, Stand::Sheets::kTrackId, half, h, x + half, y);
        LONG lo, hi;
        range(0, 100, &lo, &hi);
        // The range comes before the position, which would otherwise be cut to the slider's
        // default range.
        Send(bar, TBM_SETRANGEMIN, FALSE, lo);
        Send(bar, TBM_SETRANGEMAX, FALSE, hi);
        Send(bar, TBM_SETPOS, TRUE, item->Sel);
        break;
      }
      case TVOT_PUSHBUTTON:
        make(u"Button", name, BS_PUSHBUTTON | WS_TABSTOP, Stand::Sheets::kPushId, half, Scale(23), x, y);
        break;
      case TVOT_CHKBOX: {
        // Two parameters name the states, so the box is labelled with the item's name. A single
        // parameter is itself the label, with the name standing in if it is empty.
        std::u16string label = t->Count >= 2 ? name : Param(t, 0);
        if (label.empty()) label = name;
        HWND box = make(u"Button", label, BS_AUTOCHECKBOX | WS_TABSTOP, Stand::Sheets::kCheckId, w, h, x, y);
        Send(box, BM_SETCHECK, item->Sel ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case TVOT_EDITBOX: {
        // pSel is the caller's buffer; its size in characters (with the
        // end mark) is the second parameter's IconID.
        HWND edit = make(u"Edit", EditText(*item), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, Stand::Sheets::kEditId, half,
                         h, x + half, y);
        // The end mark takes one place of the size: an IconID of 32 allows 31 typed characters.
        if (t->Count > 1 && t->pOptParam[1].IconID > 1)
          Send(edit, EM_SETLIMITTEXT, static_cast<WPARAM>(t->pOptParam[1].IconID - 1), 0);
        break;
      }
      case TVOT_2STATES:
      case TVOT_3STATES:
      case TVOT_NSTATES_EX: {
        // One radio button per state, side by side in the control row.
        int states = std::min<int>(t->Count, Stand::Sheets::kMaxRadios);
        int shown = 0;
        for (int i = 0; i < states; ++i)
          if (!(t->pOptParam[i].Flags & OPTPF_HIDE)) ++shown;
        // Hidden states take no cell, but the ids still follow the state's index. With three
        // states, the middle one hidden and 200 units of room, two cells of 100 hold the ids
        // kRadioId and kRadioId + 2, and a click on the second selects state 2.
        int cell = shown ? (w - half) / shown : 0, at = 0;
        for (int i = 0; i < states; ++i) {
          const OPTPARAM& p = t->pOptParam[i];
          if (p.Flags & OPTPF_HIDE) continue;
          // The first shown button alone opens the group and takes the tab stop, so the set acts
          // as one stop for the keyboard.
          DWORD style = BS_RADIOBUTTON | (at == 0 ? WS_GROUP | WS_TABSTOP : 0) | ((p.Flags & OPTPF_DISABLED) ? WS_DISABLED : 0);
          HWND radio = make(u"Button", Param(t, i), style, Stand::Sheets::kRadioId + i, cell - Scale(4), h,
                            x + half + at * cell, y);
          Send(radio, BM_SETCHECK, i == item->Sel ? BST_CHECKED : BST_UNCHECKED, 0);
          ++at;
        }
        break;
      }
      case TVOT_LISTBOX: {
        HWND list = make(u"ListBox", u"", WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY, Stand::Sheets::kListId, half,
                         Scale(50), x + half, y);
        // Entries and parameters drift apart once one is hidden. With parameter 1 of four hidden,
        // listParams_ is {0, 2, 3}, and a Sel of 2 selects entry 1. If Sel itself is hidden, -1
        // leaves nothing selected.
        int select = -1;
        for (WORD i = 0; i < t->Count; ++i) {
          const OPTPARAM& p = t->pOptParam[i];
          if (p.Flags & OPTPF_HIDE) continue;
          std::u16string text = Param(t, i);
          Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          if (i == item->Sel) select = static_cast<int>(listParams_.size());
          listParams_.push_back(i);
        }
        Send(list, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
        // The list is taller than the other controls, so the extra control below it moves further
        // down.
        below = y + Scale(56);
        break;
      }
      default: {
        // Serves TVOT_COMBOBOX and any type not named above. The height given includes the list
        // that drops down.
        HWND combo = make(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, Stand::Sheets::kComboId, half,
                          Scale(120), x + half, y);
        int select = -1;
        for (WORD i = 0; i < t->Count; ++i) {
          const OPTPARAM& p = t->pOptParam[i];
          if (p.Flags & OPTPF_HIDE) continue;
          std::u16string text = Param(t, i);
          Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          if (i == item->Sel) select = static_cast<int>(listParams_.size());
          listParams_.push_back(i);
        }
        Send(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
        break;
      }
    }
  }
  y = below;
  if (item->pExtChkBox && !(item->Flags & OPTIF_EXT_HIDE)) {
    bool disabled = off || (item->Flags & OPTIF_EXT_DISABLED);
    // The flag tells which kind of extra control the item has, and so which of the two pointers
    // may be read.
    LPWSTR raw = (item->Flags & OPTIF_EXT_IS_EXTPUSH) ? item->pExtPush->pTitle : item->pExtChkBox->pTitle;
    std::u16string title = raw && !IS_INTRESOURCE(raw) ? raw : u"";
    DWORD style = WS_TABSTOP | (disabled ? WS_DISABLED : 0);
    if (item->Flags & OPTIF_EXT_IS_EXTPUSH) {
      make(u"Button", title, BS_PUSHBUTTON | style, Stand::Sheets::kExtPushId, half, Scale(23), x, y);
    } else {
      // Unlike the item's own check box this one does not tick itself: Proc flips
      // OPTIF_ECB_CHECKED, and the remade control shows it.
      HWND box = make(u"Button", title, BS_CHECKBOX | style, Stand::Sheets::kExtCheckId, w, h, x, y);
      Send(box, BM_SETCHECK, (item->Flags & OPTIF_ECB_CHECKED) ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

// Buttons get their caption again as they show, so that a caller's
// subclass sees the text and may resize them while they appear.
void TreePage::ShowControls() {
  std::vector<HWND> controls;
  // The list is taken over first, because the calls below can run a caller's window procedure, and
  // a remake from there would clear shown_ during the loop. Windows lost that way are caught by
  // the IsWindow check.
  controls.swap(shown_);
  for (HWND c : controls) {
    if (!IsWindow(c)) continue;
    int id = GetDlgCtrlID(c);
    if (id == Stand::Sheets::kPushId || id == Stand::Sheets::kExtPushId) {
      WCHAR text[260] = {};
      GetWindowTextW(c, text, 260);
      SetWindowTextW(c, text);
    }
    SetWindowPos(c, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
}

// Calls the caller's function with the page's state and returns its action, or CPSUICB_ACTION_NONE
// if the call is not made. The three reasons that concern the whole page do not need
// OPTIF_CALLBACK.
LONG TreePage::Callback(WORD reason, int index, LONG oldSel, LPWSTR oldText) {
  if (!ui_->pfnCallBack) return CPSUICB_ACTION_NONE;
  OPTITEM* item = Item(index);
  // Item actions only reach the caller for items that ask for them.
  bool perItem = reason != CPSUICB_REASON_APPLYNOW && reason != CPSUICB_REASON_SETACTIVE &&
                 reason != CPSUICB_REASON_KILLACTIVE;
  if (perItem && (!item || !(item->Flags & OPTIF_CALLBACK))) return CPSUICB_ACTION_NONE;
  CPSUICBPARAM p{};
  p.cbSize = sizeof(CPSUICBPARAM);
  p.Reason = reason;
  p.hDlg = page_;
  p.pOptItem = ui_->pOptItem;
  p.cOptItem = ui_->cOptItem;
  // With nothing selected, the first item stands in as the current one.
  p.pCurItem = item ? item : ui_->pOptItem;
  // A text change passes the old text, the others the old number.
  if (oldText) p.pOldSel = oldText;
  else p.OldSel = oldSel;
  p.UserData = ui_->UserData;
  return ui_->pfnCallBack(&p);
}

// CPSUICB_ACTION_REINIT_ITEMS rebuilds the tree, so the change marks are dropped as everything is
// read anyway. CPSUICB_ACTION_OPTIF_CHANGED updates only marked items. Other answers do nothing
// here.
void TreePage::Act(LONG action) {
  if (action == CPSUICB_ACTION_REINIT_ITEMS) {
    for (int i = 0; i < Count(); ++i) ui_->pOptItem[i].Flags &= ~static_cast<DWORD>(OPTIF_CHANGED);
    Build();
  } else if (action == CPSUICB_ACTION_OPTIF_CHANGED) {
    Refresh(true);
  }
}

// After a change the item is shown again whatever the caller answered, as
// the caller may have put the old value back.
void TreePage::Changed(int index, LONG action) {
  Item(index)->Flags |= OPTIF_CHANGED;
  Act(action == CPSUICB_ACTION_REINIT_ITEMS ? action : CPSUICB_ACTION_OPTIF_CHANGED);
}

// A changed value is marked OPTIF_CHANGEONCE and reported with the value
// before it; whatever the caller leaves in Sel afterwards is what shows.
void TreePage::ChangeSel(int index, LONG sel) {
  OPTITEM* item = Item(index);
  // An unchanged value is not reported, so picking the current choice again causes no callback.
  if (!item || item->Sel == sel) return;
  LONG old = item->Sel;
  // Written before the callback, so the caller finds the new value in the item and the old one in
  // OldSel.
  item->Sel = sel;
  item->Flags |= OPTIF_CHANGEONCE;
  Changed(index, Callback(CPSUICB_REASON_SEL_CHANGED, index, old));
}

// An edit box writes into the caller's buffer, within its size; the
// callback gets the text before the change.
void TreePage::ChangeText(int index) {
  OPTITEM* item = Item(index);
  if (!item || !item->pSel || IS_INTRESOURCE(item->pSel)) return;
  const OPTTYPE* t = item->pOptType;
  size_t room = t->Count > 1 && t->pOptParam && t->pOptParam[1].IconID > 1 ? size_t(t->pOptParam[1].IconID) : 0;
  // A copy, because pSel is overwritten below while the callback still needs the old text.
  std::u16string old = EditText(*item);
  if (!room) room = old.size() + 1;  // without a size the buffer holds what it held
  WCHAR text[1024] = {};
  GetDlgItemTextW(page_, Stand::Sheets::kEditId, text, 1024);
  std::u16string now(text);
  // Leaves one place for the end mark: with room for 8, a text of 10 characters is cut to 7.
  if (now.size() >= room) now.resize(room - 1);
  if (now == old) return;
  std::copy(now.begin(), now.end(), item->pSel);
  item->pSel[now.size()] = 0;
  item->Flags |= OPTIF_CHANGEONCE;
  Changed(index, Callback(CPSUICB_REASON_SEL_CHANGED, index, 0, old.data()));
}

// False for an item without a row. The selection moves outside Build, so the caller's focus
// callback runs as it does for a click.
bool TreePage::Select(int index) {
  auto it = rows_.find(index);
  if (it == rows_.end()) return false;
  return Send(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(it->second)) != 0;
}

// Turns the page's messages into changes of the items and calls to the caller. handled tells
// TreePageProc whether the returned value counts.
LRESULT TreePage::Proc(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  if (msg == kRemakeControls) {
    *handled = true;
    MakeControls();
    ShowControls();
    return 0;
  }
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (!hdr) return 0;
    if (hdr->hwndFrom == tree_ && hdr->code == TVN_SELCHANGEDW && !building_) {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(lp);
      current_ = nm->itemNew.hItem ? static_cast<int>(nm->itemNew.lParam) : -1;
      MakeControls();
      // Runs between making and showing the controls, while they exist but are still hidden. The
      // answer is acted on last, because it may rebuild the tree and schedule other controls.
      LONG action = current_ >= 0 ? Callback(CPSUICB_REASON_OPTITEM_SETFOCUS, current_, Item(current_)->Sel) : 0;
      ShowControls();
      Act(action);
      *handled = true;
      return 0;
    }
    if (hdr->hwndFrom == GetDlgItem(page_, Stand::Sheets::kUpDownId) && hdr->code == UDN_DELTAPOS) return 0;
    switch (hdr->code) {
      case PSN_SETACTIVE:
        Act(Callback(CPSUICB_REASON_SETACTIVE, current_, 0));
        *handled = true;
        return 0;
      case PSN_KILLACTIVE:
        // The caller's answer is not looked at; the page lets go in any case.
        Callback(CPSUICB_REASON_KILLACTIVE, current_, 0);
        *handled = true;
        return 0;
      case PSN_APPLY: {
        LONG action = Callback(CPSUICB_REASON_APPLYNOW, current_, 0);
        *handled = true;
        // This answer refuses the apply and leaves the sheet open on its present page. Any other
        // is carried out and the apply accepted.
        if (action == CPSUICB_ACTION_NO_APPLY_EXIT) return PSNRET_INVALID_NOCHANGEPAGE;
        Act(action);
        return PSNRET_NOERROR;
      }
      default: return 0;
    }
  }
  if (msg == WM_COMMAND) {
    int id = LOWORD(wp), code = HIWORD(wp);
    OPTITEM* item = Item(current_);
    if (!item) return 0;
    *handled = true;
    // An item without a type gets a value that matches neither of the edit box cases below.
    BYTE type = item->pOptType ? item->pOptType->Type : 0xFF;
    if (id == Stand::Sheets::kComboId && code == CBN_SELCHANGE) {
      // -1 means no entry is chosen; the bounds check on the next line drops it. Otherwise
      // listParams_ turns the entry into the parameter's index.
      int at = static_cast<int>(SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0));
      if (at >= 0 && at < static_cast<int>(listParams_.size())) ChangeSel(current_, listParams_[size_t(at)]);
    } else if (id == Stand::Sheets::kListId && code == LBN_SELCHANGE) {
      int at = static_cast<int>(SendDlgItemMessageW(page_, id, LB_GETCURSEL, 0, 0));
      if (at >= 0 && at < static_cast<int>(listParams_.size())) ChangeSel(current_, listParams_[size_t(at)]);
    } else if (id >= Stand::Sheets::kRadioId && id < Stand::Sheets::kRadioId + Stand::Sheets::kMaxRadios &&
               code == BN_CLICKED) {
      ChangeSel(current_, id - Stand::Sheets::kRadioId);
    } else if (id == Stand::Sheets::kEditId && code == EN_KILLFOCUS && type == TVOT_UDARROW) {
      // Typed numbers count when the field loses the focus, not at each key. Text that is not a
      // number leaves Sel as it was.
      BOOL ok = FALSE;
      int v = static_cast<int>(GetDlgItemInt(page_, id, &ok, TRUE));
      if (ok) ChangeSel(current_, v);
    } else if (id == Stand::Sheets::kEditId && code == EN_KILLFOCUS && type == TVOT_EDITBOX) {
      ChangeText(current_);
    } else if (id == Stand::Sheets::kCheckId && code == BN_CLICKED) {
      ChangeSel(current_, IsDlgButtonChecked(page_, id) == BST_CHECKED ? 1 : 0);
    } else if (id == Stand::Sheets::kPushId && code == BN_CLICKED) {
      // A button has no value to change: the callback runs, its answer is acted on, and the item
      // gets no change mark.
      Act(Callback(CPSUICB_REASON_PUSHBUTTON, current_, item->Sel));
    } else if (id == Stand::Sheets::kExtPushId && code == BN_CLICKED) {
      Act(Callback(CPSUICB_REASON_EXTPUSH, current_, item->Sel));
    } else if (id == Stand::Sheets::kExtCheckId && code == BN_CLICKED) {
      item->Flags ^= OPTIF_ECB_CHECKED;
      item->Flags |= OPTIF_CHANGEONCE;
      Changed(current_, Callback(CPSUICB_REASON_ECB_CHANGED, current_, item->Sel));
    } else {
      *handled = false;
    }
    return 0;
  }
  if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
    HWND from = reinterpret_cast<HWND>(lp);
    if (from == GetDlgItem(page_, Stand::Sheets::kUpDownId) && LOWORD(wp) == SB_THUMBPOSITION) {
      *handled = true;
      ChangeSel(current_, static_cast<short>(HIWORD(wp)));
    } else if (from == GetDlgItem(page_, Stand::Sheets::kTrackId) &&
               (LOWORD(wp) == TB_ENDTRACK || LOWORD(wp) == TB_THUMBPOSITION)) {
      *handled = true;
      // Reported when the slider comes to rest, not at each step of a drag. If both codes arrive
      // for one drag, the second finds Sel already equal and ChangeSel returns, unless the
      // callback has changed it.
      ChangeSel(current_, static_cast<LONG>(Send(from, TBM_GETPOS, 0, 0)));
    }
    return 0;
  }
  return 0;
}

// Finds a tree page by its window, for SelectItem and ItemOfRow. The pointers do not own the
// pages, so RunSheet must remove its entries before its Host goes.
std::map<HWND, TreePage*>& TreePages() {
  static auto* m = new std::map<HWND, TreePage*>;
  return *m;
}

// ---- the host ----

struct HostPage {
  HPROPSHEETPAGE page = nullptr;
  // Null for a page the plug-in made itself. This is the lasting owner of a tree page, which thus
  // lives until RunSheet returns.
  std::shared_ptr<TreePage> tree;
};

struct Host {
  Stand::SheetHostRun* run = nullptr;
  HANDLE handle = nullptr;
  std::vector<HostPage> pages;
  // Set just before the sheet opens; from then on requests to add pages answer 0.
  bool shown = false;
  // Results reported since the last accepted OK or Apply, and the first
  // failing answer of the plug-in to them.
  bool pendingResult = false;
  HRESULT taken = S_OK;
};

std::mutex g_hostLock;
std::map<HANDLE, Host*> g_hosts;
// Handles are running numbers, not addresses, so one kept from an earlier run finds no host
// instead of a dead one.
uintptr_t g_nextHost = 0x5e70000;

// The lock covers only the lookup. The pointer is good while the RunSheet call that owns the host
// is still running.
Host* HostOf(HANDLE h) {
  std::lock_guard<std::mutex> g(g_hostLock);
  auto it = g_hosts.find(h);
  return it == g_hosts.end() ? nullptr : it->second;
}

LONG_PTR AddPage(Host& host, HPROPSHEETPAGE page, std::shared_ptr<TreePage> tree = nullptr) {
  if (!page) return 0;
  host.pages.push_back(HostPage{page, std::move(tree)});
  // The page's number counted from 1, as 0 means failure. CPSFUNC_SET_RESULT expects the same
  // number back.
  return static_cast<LONG_PTR>(host.pages.size());
}

// The plug-in's way back into the host. The call is noted before anything is checked, so refused
// calls are on record too.
LONG_PTR APIENTRY HostCallback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  Stand::NoteComPropSheetCall({sheet, function, lParam1, lParam2});
  Host* host = HostOf(sheet);
  if (!host) return -1;
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: return host->shown ? 0 : AddPage(*host, reinterpret_cast<HPROPSHEETPAGE>(lParam1));
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
      if (host->shown || !psp || psp->dwSize != sizeof(PROPSHEETPAGEW)) return 0;
      // A missing template is refused now, while the plug-in can still react, not when the page is
      // first shown. An indirect template is in memory and has no resource to find.
      if (!(psp->dwFlags & PSP_DLGINDIRECT) && !FindResourceW(psp->hInstance, psp->pszTemplate, RT_DIALOG)) return 0;
      return AddPage(*host, CreatePropertySheetPageW(psp));
    }
    case CPSFUNC_ADD_PCOMPROPSHEETUIW: {
      auto* ui = reinterpret_cast<const COMPROPSHEETUI*>(lParam1);
      // Only the standard tree page is offered, so any other template is refused, as is a count of
      // items without an array.
      if (host->shown || !ui || ui->cbSize != sizeof(COMPROPSHEETUI) || !ui->pDlgPage || ui->cDlgPage < 1 ||
          ui->pDlgPage[0].cbSize != sizeof(DLGPAGE) || ui->pDlgPage[0].DlgTemplateID != DP_STD_TREEVIEWPAGE ||
          (ui->cOptItem && !ui->pOptItem))
        return 0;
      for (WORD i = 0; i < ui->cOptItem; ++i)
        if (ui->pOptItem[i].cbSize != sizeof(OPTITEM)) return 0;
      auto tree = std::make_shared<TreePage>(ui);
      PageMaker maker;
      LPWSTR tab = ui->pDlgPage[0].pTabName;
      maker.title = tab && !IS_INTRESOURCE(tab) ? tab : u"";
      maker.size = SIZE{Scale(340), Scale(300)};
      // The maker holds no ownership: if it is called after the host is gone, it makes no window
      // and does not touch a dead page.
      std::weak_ptr<TreePage> weak = tree;
      maker.make = [weak](HWND sheetWindow, POINT at, SIZE size) -> HWND {
        auto t = weak.lock();
        if (!t) return nullptr;
        HWND w = t->Make(sheetWindow, at, size);
        if (w) TreePages()[w] = t.get();
        return w;
      };
      return AddPage(*host, CreateMadePage(std::move(maker)), tree);
    }
    case CPSFUNC_SET_RESULT: {
      LONG_PTR index = lParam1;
      // With two pages, 1 and 2 are accepted, while 0 and 3 answer -1.
      if (index < 1 || index > static_cast<LONG_PTR>(host->pages.size())) return -1;
      SETRESULT_INFO info{};
      info.cbSize = sizeof(SETRESULT_INFO);
      info.hSetResult = reinterpret_cast<HANDLE>(lParam1);
      info.Result = lParam2;
      Stand::Sheets::ReasonRecord r;
      r.reason = PROPSHEETUI_REASON_SET_RESULT;
      r.setResult = info;
      // The result goes straight back to the plug-in as a reason of its own, before this call
      // returns.
      r.answer = host->run->plugin(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&info));
      host->pendingResult = true;
      // Keeps the first failure; later answers, good or bad, do not replace it.
      if (FAILED(r.answer) && SUCCEEDED(host->taken)) host->taken = r.answer;
      Note(r);
      return 1;
    }
    default: return 0;
  }
}

// The sheet's caption as the common UI makes it: the printer's name and
// the kind of sheet ("<printer> Printing Preferences", "<printer>
// Properties"); the plug-in's own header title when the printer has no name.
std::u16string SheetCaption(const Stand::SheetHostRun& run, const std::u16string& title) {
  HANDLE printer = run.call->param.hPrinter;
  DWORD needed = 0;
  std::u16string name;
  // The first call has no buffer and is meant to fail; it only reports the size needed. The second
  // fills the buffer.
  if (printer && !GetPrinterW(printer, 2, nullptr, 0, &needed) && needed >= sizeof(PRINTER_INFO_2W)) {
    std::vector<BYTE> info(needed);
    if (GetPrinterW(printer, 2, info.data(), needed, &needed)) {
      LPWSTR p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPrinterName;
      // The name lies inside the info buffer, so it is copied before that goes.
      if (p) name = p;
    }
  }
  if (name.empty()) return title;
  return name + (run.document ? u" Printing Preferences" : u" Properties");
}

}  // namespace

// Returns the plug-in's answer to the init reason, not the sheet's result, which goes into
// call.sheetResult. If no page was added, the plug-in gets no further calls from here.
HRESULT RunSheet(Stand::SheetHostRun& run) {
  Stand::SheetCall& call = *run.call;
  Host host;
  host.run = &run;
  {
    std::lock_guard<std::mutex> g(g_hostLock);
    host.handle = reinterpret_cast<HANDLE>(g_nextHost++);
    g_hosts[host.handle] = &host;
  }
  // Must be set before the init call, as the plug-in needs both to add its pages.
  call.info.hComPropSheet = host.handle;
  call.info.pfnComPropSheet = &HostCallback;
  auto note = [](WORD reason, HRESULT hr) {
    Stand::Sheets::ReasonRecord r;
    r.reason = reason;
    r.answer = hr;
    Note(r);
  };
  HRESULT hr = run.plugin(PROPSHEETUI_REASON_INIT, call.lParam);
  note(PROPSHEETUI_REASON_INIT, hr);
  if (!host.pages.empty()) {
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof(PROPSHEETUI_INFO_HEADER);
    header.hWndParent = call.owner;
    Stand::Sheets::ReasonRecord r;
    r.reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    r.answer = run.plugin(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header));
    if (header.pTitle) r.title = header.pTitle;
    Note(r);
    std::vector<HPROPSHEETPAGE> pages;
    for (const HostPage& p : host.pages) pages.push_back(p.page);
    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof(PROPSHEETHEADERW);
    // No flags: the pages come from the phpage handles, and the sheet has an Apply button.
    psh.dwFlags = 0;
    psh.hwndParent = call.owner;
    // The header keeps only a pointer, so this string must live until PropertySheetW returns.
    const std::u16string caption = SheetCaption(run, r.title);
    psh.pszCaption = caption.c_str();
    psh.nPages = static_cast<UINT>(pages.size());
    psh.phpage = pages.data();
    host.shown = true;
    // OK and Apply: the round the pages accepted is handed on once the
    // plug-in took its results (an own sheet of the plug-in reports none).
    SheetAppliedHook outer = SetSheetAppliedHook([&host, &call](HWND, bool ok) {
      if (!host.pendingResult) return;
      // Answer and flags are taken and reset before accepted is called, so the next OK or Apply
      // starts a new round whatever that call does.
      const HRESULT taken = host.taken;
      host.pendingResult = false;
      host.taken = S_OK;
      if (call.accepted) call.accepted(ok, taken);
    });
    call.sheetResult = PropertySheetW(&psh);
    // Puts back the hook found before, so a sheet opened while another is running leaves the outer
    // one's in place.
    SetSheetAppliedHook(std::move(outer));
    // Removes this run's pages only; those of another sheet still open stay. erase returns the
    // next entry, as the removed one can no longer be stepped from.
    for (auto it = TreePages().begin(); it != TreePages().end();) {
      bool ours = std::any_of(host.pages.begin(), host.pages.end(),
                              [&](const HostPage& p) { return p.tree.get() == it->second; });
      it = ours ? TreePages().erase(it) : std::next(it);
    }
    // The host is still registered here, so a call the plug-in makes while cleaning up finds it.
    note(PROPSHEETUI_REASON_DESTROY, run.plugin(PROPSHEETUI_REASON_DESTROY, 0));
  }
  {
    std::lock_guard<std::mutex> g(g_hostLock);
    g_hosts.erase(host.handle);
  }
  return hr;
}

namespace {

// Installed as the window system loads, before any test can show a sheet.
[[maybe_unused]] const bool g_installed = [] {
  // Runs during static initialisation; the bool exists only to set this off.
  Stand::SetSheetHost(&RunSheet);
  return true;
}();

}  // namespace

}  // namespace qvui

namespace Stand::Sheets {

HRESULT Run(SheetHostRun& run) { return qvui::RunSheet(run); }

// Hands the records over and leaves the store empty, so a second call returns only what came after
// the first.
std::vector<ReasonRecord> TakeReasons() {
  std::lock_guard<std::mutex> g(qvui::Reasons().lock);
  std::vector<ReasonRecord> out;
  out.swap(qvui::Reasons().reasons);
  return out;
}

// False for a window that is not a tree page as well as for an item without a row.
bool SelectItem(HWND page, int index) {
  auto it = qvui::TreePages().find(page);
  return it != qvui::TreePages().end() && it->second->Select(index);
}

// -1 stands for an unknown page and an unknown row alike.
int ItemOfRow(HWND page, HTREEITEM row) {
  auto it = qvui::TreePages().find(page);
  return it == qvui::TreePages().end() ? -1 : it->second->ItemOf(row);
}

}  // namespace Stand::Sheets
