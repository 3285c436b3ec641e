// The common controls: image lists, list view, tree view, trackbar, up-down
// and date-time picker, each with its messages, notifications and a simple
// painting of its own into the window surface.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "control_util.h"
#include "internal.h"
#include "stand/machine.h"
#include "stand/surface.h"
#include "stand/tooltips.h"
#include "stand/ui.h"
#include "win/modules.h"
#include "win/commctrl.h"


namespace qvui {

namespace {

using Stand::Surface::SysColor;

// Fills in the header fields and sends WM_NOTIFY to the parent, handing back the parent's answer.
// A window without a parent gets 0, which callers read as "no objection". The handler runs inside
// this call and may change or destroy the control, so state fetched earlier has to be fetched
// again before further use.
LRESULT SendNotify(HWND h, NMHDR* hdr, UINT code) {
  hdr->hwndFrom = h;
  hdr->idFrom = static_cast<UINT_PTR>(IdOf(h));
  hdr->code = code;
  HWND parent = ParentOf(h);
  if (!parent) return 0;
  return Send(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Cuts the text to what the buffer holds and still ends it with a null: "hello" into a buffer of 4
// gives "hel". A size of 1 writes just the terminator; a null buffer or a size of 0 or less writes
// nothing.
void CopyOut(const std::u16string& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
}

// LPSTR_TEXTCALLBACKW is a marker value, not an address, so it must be caught before the pointer
// is read as a string. It gives an empty text, as null does.
std::u16string TextArg(LPCWSTR text) {
  if (!text || text == LPSTR_TEXTCALLBACKW) return {};
  return text;
}

// One row height for painting, hit tests and item rectangles of both the list and the tree. A
// change here moves all of them together, which keeps clicks landing on the row that was drawn.
int RowHeight(HWND h) { return std::max(MetricsOf(FontOf(h)).height + 3, Scale(16)); }

// Draws the one-pixel frame and shrinks rc by it, so the caller paints its rows inside what is
// left. Without a border style rc stays as it was. Peek's window is used while the lock is held.
void FrameIfBordered(HWND h, Canvas& c, RECT& rc) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w) return;
  if ((w->style & WS_BORDER) || (w->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE))) {
    c.Frame(rc, SysColor(COLOR_BTNSHADOW));
    InflateRect(&rc, -1, -1);
  }
}

// The frame FrameIfBordered draws takes one pixel off each side.
int FrameInset(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  return w && ((w->style & WS_BORDER) || (w->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE))) ? 1 : 0;
}

}  // namespace

// ---- image lists ----

struct ImageListData {
  // Size in pixels reported by ImageList_GetIconSize and used by ImageList_Draw; ImageList_Create
  // admits only positive values.
  int cx = 16, cy = 16;
  UINT flags = 0;
  // Owned copies, destroyed with the list or when replaced. An image's index is its position here.
  std::vector<HICON> icons;
};

namespace {

// The live set decides whether a handle is good: a handle is the data's address, so it is looked
// up here before it is ever followed.
struct ImageLists {
  std::mutex lock;
  std::set<HIMAGELIST> live;
};

// Built on first use and not deleted, so it stays usable however late it is asked for. The same
// first use registers the reset function, which therefore happens once.
ImageLists& Lists() {
  static ImageLists* l = [] {
    auto* p = new ImageLists;
    Stand::RegisterReset("imagelists", [p] {
      std::lock_guard<std::mutex> g(p->lock);
      for (HIMAGELIST h : p->live) {
        auto* d = reinterpret_cast<ImageListData*>(h);
        for (HICON i : d->icons) DestroyIcon(i);
        delete d;
      }
      // Handles from before the reset are no longer found by ListOf, so calls with them fail
      // instead of reaching freed memory.
      p->live.clear();
    });
    return p;
  }();
  return *l;
}

// Turns a handle into its data, or null for one that was not created here or is already destroyed.
// It takes the lock itself, and std::mutex is not recursive, so a caller must not hold that lock
// when calling.
ImageListData* ListOf(HIMAGELIST h) {
  std::lock_guard<std::mutex> g(Lists().lock);
  return Lists().live.count(h) ? reinterpret_cast<ImageListData*>(h) : nullptr;
}

// Draws nothing for an unknown list or an index out of range, so an item's default image of -1
// needs no check by the caller.
void DrawListImage(Canvas& c, HIMAGELIST list, int index, int x, int y) {
  ImageListData* d = ListOf(list);
  if (!d || index < 0 || index >= static_cast<int>(d->icons.size())) return;
  DrawIconInto(c, d->icons[static_cast<size_t>(index)], x, y);
}

// ---- list view ----

struct LvItem {
  std::vector<std::u16string> texts;  // by sub-item
  // LVIS_ bits. After insertion they change through LvSetState, which also sends the
  // notifications.
  UINT state = 0;
  int image = -1;
  LPARAM param = 0;
};

struct LvColumn {
  std::u16string text;
  int width = 100;
  int fmt = LVCFMT_LEFT;
};

struct ListViewState : ControlState {
  std::vector<LvColumn> columns;
  std::vector<LvItem> items;
  DWORD exStyle = 0;
  // Indexed by the LVSIL_ values: normal, small, state. Painting takes its images from the small
  // one. The handles are borrowed; the list view does not destroy them.
  HIMAGELIST images[3] = {};
};

// The view type is a number in a two-bit field, not a set of flags: report is 1 and list is 3, so
// testing the report bit alone would give a list view a header too.
bool HasHeader(HWND h) {
  DWORD s = StyleOf(h);
  return (s & LVS_TYPEMASK) == LVS_REPORT && !(s & LVS_NOCOLUMNHEADER);
}

int HeaderHeight(HWND h) { return HasHeader(h) ? RowHeight(h) + 2 : 0; }

// Maps a client point to a row index, or -1 for the header, the empty space under the last row and
// points outside the width. With a header of 18 and rows of 16, y = 40 gives (40 - 18) / 16 = row
// 1.
int LvRowAt(HWND h, POINT p) {
  auto* st = StateOf<ListViewState>(h);
  RECT rc = ClientRectOf(h);
  if (!st || p.x < 0 || p.x >= rc.right || p.y < HeaderHeight(h)) return -1;
  int row = (p.y - HeaderHeight(h)) / RowHeight(h);
  return row < static_cast<int>(st->items.size()) ? row : -1;
}

// Announces a state change alone: uChanged holds LVIF_STATE and nothing else. It takes the values
// as arguments rather than reading the item, because an earlier handler may already have removed
// that item.
void LvItemChanged(HWND h, int index, UINT oldState, UINT newState, LPARAM param) {
  NMLISTVIEW nm{};
  nm.iItem = index;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = param;
  SendNotify(h, &nm.hdr, LVN_ITEMCHANGED);
}

// Applies `state` under `mask` to one item; focus is held by one item only
// and a single-selection list keeps one selected row.
void LvSetState(HWND h, int index, UINT state, UINT mask) {
  auto* st = StateOf<ListViewState>(h);
  if (!st) return;
  // What one item went through during the call, from its first old state to its last new one, with
  // param copied so that the notification needs no access to the items.
  struct Change {
    int index;
    UINT oldState, newState;
    LPARAM param;
  };
  std::vector<Change> changes;  // one per item, in the order first touched
  // Changes one item and records it, merging with an earlier change of the same item. In a
  // single-selection list, moving focus and selection from row 0 to row 2 touches row 0 twice (3
  // to 2, then 2 to 0) but reports it once, as 3 to 0, and then row 2 as 0 to 3.
  auto apply = [&](int i, UINT s, UINT m) {
    LvItem& it = st->items[static_cast<size_t>(i)];
    UINT next = (it.state & ~m) | (s & m);
    if (next == it.state) return;
    auto c = std::find_if(changes.begin(), changes.end(), [i](const Change& x) { return x.index == i; });
    if (c == changes.end()) changes.push_back({i, it.state, next, it.param});
    else c->newState = next;
    it.state = next;
  };
  int count = static_cast<int>(st->items.size());
  bool single = (StyleOf(h) & LVS_SINGLESEL) != 0;
  // A negative index stands for all items, as LVM_SETITEMSTATE passes on -1.
  if (index >= 0) {
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
      for (int i = 0; i < count; ++i)
        if (i != index) apply(i, 0, LVIS_FOCUSED);
    if (single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED))
      for (int i = 0; i < count; ++i)
        if (i != index) apply(i, 0, LVIS_SELECTED);
    apply(index, state, mask);
  } else {
    for (int i = 0; i < count; ++i) apply(i, state, mask);
  }
  changes.erase(std::remove_if(changes.begin(), changes.end(), [](const Change& c) { return c.oldState == c.newState; }),
                changes.end());
  // Notifications go out after all items have their final state, so a handler that asks for the
  // selection sees the finished result. From here on the items are not read again, which lets a
  // handler delete some.
  for (const Change& c : changes) LvItemChanged(h, c.index, c.oldState, c.newState, c.param);
  if (!changes.empty()) Repaint(h);
}

// Reports a click whether or not it hit a row: outside the rows iItem is -1 and lParam stays 0, so
// the parent can tell a click on empty space.
void LvActivate(HWND h, UINT code, POINT p) {
  NMITEMACTIVATE nm{};
  nm.iItem = LvRowAt(h, p);
  nm.ptAction = p;
  if (auto* st = StateOf<ListViewState>(h); st && nm.iItem >= 0) nm.lParam = st->items[size_t(nm.iItem)].param;
  SendNotify(h, &nm.hdr, code);
}

void PaintListView(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<ListViewState>(h);
  RECT rc = p.rc;
  p.c.Fill(rc, SysColor(COLOR_WINDOW));
  FrameIfBordered(h, p.c, rc);
  if (!st) return;
  HFONT font = FontOf(h);
  int row = RowHeight(h);
  int y = rc.top;
  std::vector<LvColumn> cols = st->columns;
  if (cols.empty()) cols.push_back(LvColumn{u"", rc.right - rc.left, LVCFMT_LEFT});
  if (HasHeader(h)) {
    int x = rc.left;
    RECT head{rc.left, y, rc.right, y + HeaderHeight(h)};
    p.c.Fill(head, SysColor(COLOR_BTNFACE));
    for (const LvColumn& col : cols) {
      RECT cell{x, y, x + col.width, head.bottom};
      // The low two bits of the format are the justification (left 0, right 1, centre 2); other
      // LVCFMT_ bits must not reach TextIn.
      p.c.TextIn(RECT{cell.left + 6, cell.top, cell.right - 4, cell.bottom}, col.text, font, SysColor(COLOR_BTNTEXT),
                 col.fmt & 3, true);
      p.c.Fill(RECT{cell.right - 1, cell.top + 2, cell.right, cell.bottom - 2}, SysColor(COLOR_BTNSHADOW));
      x += col.width;
    }
    p.c.Fill(RECT{rc.left, head.bottom - 1, rc.right, head.bottom}, SysColor(COLOR_BTNSHADOW));
    y = head.bottom;
  }
  bool full = (st->exStyle & LVS_EX_FULLROWSELECT) != 0;
  bool enabled = !Disabled(h);
  for (const LvItem& it : st->items) {
    // There is no scrolling: rows start at the top and the loop ends at the first one below the
    // window.
    if (y >= rc.bottom) break;
    bool sel = (it.state & LVIS_SELECTED) != 0;
    int x = rc.left;
    for (size_t c = 0; c < cols.size(); ++c) {
      RECT cell{x, y, x + cols[c].width, y + row};
      int textLeft = cell.left + 6;
      if (c == 0 && st->images[LVSIL_SMALL] && it.image >= 0) {
        // Centres a 16-pixel image in the row: a row of 20 puts it 2 pixels down. The text then
        // starts at 20, clear of the image.
        DrawListImage(p.c, st->images[LVSIL_SMALL], it.image, cell.left + 2, y + (row - 16) / 2);
        textLeft = cell.left + 20;
      }
      // Without full-row selection just the first cell is highlighted. The fill starts at the
      // text, so the image beside it keeps its own background.
      bool lit = sel && (full || c == 0);
      if (lit) p.c.Fill(RECT{textLeft - 2, y, cell.right, y + row}, SysColor(COLOR_HIGHLIGHT));
      // An item may have fewer texts than there are columns; the missing cells are blank.
      std::u16string text = c < it.texts.size() ? it.texts[c] : std::u16string();
      COLORREF colour = !enabled ? SysColor(COLOR_GRAYTEXT) : lit ? SysColor(COLOR_HIGHLIGHTTEXT) : SysColor(COLOR_WINDOWTEXT);
      p.c.TextIn(RECT{textLeft, y, cell.right - 2, y + row}, text, font, colour, cols[c].fmt & 3, true);
      // Drawn after the highlight, which would otherwise cover the line along the bottom of a
      // selected row.
      if (st->exStyle & LVS_EX_GRIDLINES) p.c.Fill(RECT{cell.left, y + row - 1, cell.right, y + row}, SysColor(COLOR_3DLIGHT));
      x += cols[c].width;
    }
    y += row;
  }
}

// ---- tree view ----

struct TvNode {
  // The node's own handle, the same value as its key in the map.
  HTREEITEM self = nullptr;
  HTREEITEM parent = nullptr;  // null for a top-level item
  std::vector<HTREEITEM> children;
  std::u16string text;
  UINT state = 0;
  LPARAM param = 0;
  // cChildren is the caller's word that children exist before any are inserted. It gives the item
  // a button and makes TvExpand report success even while the children vector is empty.
  int image = 0, selectedImage = 0, cChildren = 0;
};

struct TreeViewState : ControlState {
  // Nodes refer to each other by handle, so following a link is a map lookup. References into a
  // std::map survive insertions and end only when that node is erased.
  std::map<HTREEITEM, TvNode> nodes;
  std::vector<HTREEITEM> roots;
  HTREEITEM caret = nullptr;
  // Handles are counted up, not taken from addresses. The number of a deleted item is not given
  // out again, so an old handle fails the lookup instead of naming a newer item.
  uintptr_t next = 0x100;
  HIMAGELIST images[2] = {};
};

// Null means the top level. The lookup uses operator[], which would create an empty node for an
// unknown handle, so callers check with count() first.
std::vector<HTREEITEM>& SiblingsOf(TreeViewState& st, HTREEITEM parent) {
  return parent ? st.nodes[parent].children : st.roots;
}

bool Expanded(TreeViewState& st, HTREEITEM item) { return (st.nodes[item].state & TVIS_EXPANDED) != 0; }

// Items as the tree shows them, depth first, skipping folded subtrees;
// each with its depth.
void Visible(TreeViewState& st, const std::vector<HTREEITEM>& list, int depth, std::vector<std::pair<HTREEITEM, int>>* out) {
  for (HTREEITEM i : list) {
    out->push_back({i, depth});
    TvNode& n = st.nodes[i];
    if ((n.state & TVIS_EXPANDED) && !n.children.empty()) Visible(st, n.children, depth + 1, out);
  }
}

// The shared picture of the rows: painting, hit testing, item rectangles and keyboard moves all
// index this list, so they agree on which item is in which row.
std::vector<std::pair<HTREEITEM, int>> VisibleRows(TreeViewState& st) {
  std::vector<std::pair<HTREEITEM, int>> rows;
  Visible(st, st.roots, 0, &rows);
  return rows;
}

// Leaves the item zeroed for a null or unknown handle, as when there is no old selection. The text
// is not filled in and the mask says so.
void FillTvItem(TreeViewState& st, HTREEITEM h, TVITEMW* item) {
  *item = TVITEMW{};
  if (!h || !st.nodes.count(h)) return;
  TvNode& n = st.nodes[h];
  item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  item->hItem = h;
  item->state = n.state;
  item->stateMask = 0xFFFF;
  item->lParam = n.param;
}

// Removes a subtree from the bottom up: the parent hears TVN_DELETEITEMW for the children before
// their own parent item. Each message is sent after the node has gone from the map, so param
// travels in itemOld, which was filled beforehand.
void TvDelete(HWND h, TreeViewState& st, HTREEITEM item) {
  if (!st.nodes.count(item)) return;
  // A copy, since each recursive call removes its item from the original vector.
  std::vector<HTREEITEM> kids = st.nodes[item].children;
  for (HTREEITEM k : kids) TvDelete(h, st, k);
  NMTREEVIEWW nm{};
  FillTvItem(st, item, &nm.itemOld);
  // Copied because n.parent is needed to find the siblings, and the node itself is erased just
  // below.
  TvNode n = st.nodes[item];
  auto& sib = SiblingsOf(st, n.parent);
  sib.erase(std::remove(sib.begin(), sib.end(), item), sib.end());
  st.nodes.erase(item);
  if (st.caret == item) st.caret = nullptr;
  SendNotify(h, &nm.hdr, TVN_DELETEITEMW);
}

// Moves the caret, with null meaning no selection. The parent is asked first and can refuse with a
// nonzero answer, which gives false. Choosing the item that already has the caret succeeds without
// any notification.
bool TvSelect(HWND h, HTREEITEM item, UINT action) {
  auto* st = StateOf<TreeViewState>(h);
  if (!st) return false;
  if (item && !st->nodes.count(item)) return false;
  if (item == st->caret) return true;
  NMTREEVIEWW nm{};
  nm.action = action;
  FillTvItem(*st, st->caret, &nm.itemOld);
  FillTvItem(*st, item, &nm.itemNew);
  if (SendNotify(h, &nm.hdr, TVN_SELCHANGINGW)) return false;
  // The handler may have destroyed the control or deleted the item, so both are looked up afresh
  // before anything is changed.
  st = StateOf<TreeViewState>(h);
  if (!st || (item && !st->nodes.count(item))) return false;
  if (st->caret && st->nodes.count(st->caret)) st->nodes[st->caret].state &= ~TVIS_SELECTED;
  st->caret = item;
  if (item) {
    st->nodes[item].state |= TVIS_SELECTED;
    // Opens the ancestors, since a selected item inside a folded subtree would not be among the
    // visible rows. The item itself stays as it was.
    for (HTREEITEM p = st->nodes[item].parent; p; p = st->nodes[p].parent) st->nodes[p].state |= TVIS_EXPANDED;
  }
  nm = NMTREEVIEWW{};
  nm.action = action;
  FillTvItem(*st, nm.itemOld.hItem, &nm.itemOld);
  FillTvItem(*st, item, &nm.itemNew);
  Repaint(h);
  SendNotify(h, &nm.hdr, TVN_SELCHANGEDW);
  return true;
}

// Returns whether the item has, or claims through cChildren, any children, not whether the fold
// changed: expanding an item that is already open still gives true if it has some.
bool TvExpand(HWND h, HTREEITEM item, UINT how) {
  auto* st = StateOf<TreeViewState>(h);
  if (!st || !item || !st->nodes.count(item)) return false;
  TvNode& n = st->nodes[item];
  bool open = n.state & TVIS_EXPANDED;
  // The low two bits hold the action: collapse 1, expand 2, toggle 3. Further flag bits are
  // ignored, and an action of 0 is turned away before anything changes.
  bool want = (how & 3) == TVE_EXPAND ? true : (how & 3) == TVE_COLLAPSE ? false : !open;
  if ((how & 3) == 0) return false;
  if (want != open) {
    if (want) n.state |= TVIS_EXPANDED;
    else n.state &= ~TVIS_EXPANDED;
    // A folded subtree cannot hold the caret.
    if (!want && st->caret) {
      // Climbs from the caret's parent, so a caret on the folded item itself stays put. A caret
      // deeper down moves to that item together with its selected bit; the two must move as a
      // pair.
      for (HTREEITEM p = st->nodes[st->caret].parent; p; p = st->nodes[p].parent)
        if (p == item) {
          st->nodes[st->caret].state &= ~TVIS_SELECTED;
          st->caret = item;
          st->nodes[item].state |= TVIS_SELECTED;
          break;
        }
    }
    Repaint(h);
  }
  return !n.children.empty() || n.cChildren;
}

// Answers the TVGN_ relations. An unknown handle counts as null, for which child and root give the
// first top-level item, while parent and sibling give null.
HTREEITEM TvNext(HWND h, UINT flag, HTREEITEM item) {
  auto* st = StateOf<TreeViewState>(h);
  if (!st) return nullptr;
  if (item && !st->nodes.count(item)) item = nullptr;
  // Neighbour at the given step among the item's siblings, or null past either end. Signed
  // arithmetic lets the step of -1 from index 0 come out as -1 and be rejected.
  auto sibling = [&](int step) -> HTREEITEM {
    if (!item) return nullptr;
    auto& sib = SiblingsOf(*st, st->nodes[item].parent);
    auto it = std::find(sib.begin(), sib.end(), item);
    long at = static_cast<long>(it - sib.begin()) + step;
    return at >= 0 && at < static_cast<long>(sib.size()) ? sib[static_cast<size_t>(at)] : nullptr;
  };
  switch (flag & 0xF) {
    case TVGN_ROOT: return st->roots.empty() ? nullptr : st->roots.front();
    case TVGN_NEXT: return sibling(1);
    case TVGN_PREVIOUS: return sibling(-1);
    case TVGN_PARENT: return item ? st->nodes[item].parent : nullptr;
    case TVGN_CHILD:
      if (!item) return st->roots.empty() ? nullptr : st->roots.front();
      return st->nodes[item].children.empty() ? nullptr : st->nodes[item].children.front();
    // Nothing scrolls, so the first root is also the first visible row.
    case TVGN_FIRSTVISIBLE: return st->roots.empty() ? nullptr : st->roots.front();
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      // Steps through rows as displayed, crossing levels. With A open over B and C, followed by D,
      // the rows are A, B, C, D: next after C is D, and previous before B is A.
      auto rows = VisibleRows(*st);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == item) {
          if ((flag & 0xF) == TVGN_NEXTVISIBLE) return i + 1 < rows.size() ? rows[i + 1].first : nullptr;
          return i > 0 ? rows[i - 1].first : nullptr;
        }
      return nullptr;
    }
    case TVGN_CARET: return st->caret;
    default: return nullptr;
  }
}

int Indent() { return Scale(19); }

void PaintTreeView(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<TreeViewState>(h);
  RECT rc = p.rc;
  p.c.Fill(rc, SysColor(COLOR_WINDOW));
  FrameIfBordered(h, p.c, rc);
  if (!st) return;
  HFONT font = FontOf(h);
  DWORD style = StyleOf(h);
  int row = RowHeight(h);
  // The one-pixel gap above the first row, and the 3 added to x below, are repeated in TvHit and
  // TVM_GETITEMRECT. Change all three places together.
  int y = rc.top + 1;
  bool buttons = (style & TVS_HASBUTTONS) != 0;
  int rootOffset = (style & TVS_LINESATROOT) ? 1 : 0;
  bool enabled = !Disabled(h);
  for (auto [item, depth] : VisibleRows(*st)) {
    if (y >= rc.bottom) break;
    TvNode& n = st->nodes[item];
    // With lines at the root the top level is moved in by one indent as well, which makes room for
    // its buttons; without them a top-level item has no button.
    int x = rc.left + 3 + (depth + rootOffset) * Indent();
    if (buttons && (depth > 0 || rootOffset) && (!n.children.empty() || n.cChildren)) {
      // Centres the 9-pixel box in the indent to the left of the item: an indent of 19 leaves 10,
      // so the box starts 5 pixels in and covers x - 14 up to x - 5.
      int bx = x - Indent() + (Indent() - 9) / 2, by = y + (row - 9) / 2;
      RECT box{bx, by, bx + 9, by + 9};
      p.c.Fill(box, SysColor(COLOR_WINDOW));
      p.c.Frame(box, SysColor(COLOR_BTNSHADOW));
      p.c.Fill(RECT{bx + 2, by + 4, bx + 7, by + 5}, SysColor(COLOR_WINDOWTEXT));
      // The horizontal bar is drawn either way; adding this vertical one turns the minus of an
      // open item into the plus of a folded one.
      if (!(n.state & TVIS_EXPANDED)) p.c.Fill(RECT{bx + 4, by + 2, bx + 5, by + 7}, SysColor(COLOR_WINDOWTEXT));
    }
    if (st->images[0]) {
      DrawListImage(p.c, st->images[0], n.state & TVIS_SELECTED ? n.selectedImage : n.image, x, y + (row - 16) / 2);
      x += 18;
    }
    int w = TextWidth(font, n.text) + 4;
    bool sel = item == st->caret;
    COLORREF colour = (!enabled || (n.state & TVIS_CUT)) ? SysColor(COLOR_GRAYTEXT) : SysColor(COLOR_WINDOWTEXT);
    if (sel) {
      p.c.Fill(RECT{x, y, x + w, y + row}, SysColor(COLOR_HIGHLIGHT));
      colour = (n.state & TVIS_CUT) ? SysColor(COLOR_3DLIGHT) : SysColor(COLOR_HIGHLIGHTTEXT);
    }
    p.c.TextIn(RECT{x + 2, y, x + w, y + row}, n.text, font, colour, 0, true);
    y += row;
  }
}

// Row and depth under a client point.
bool TvHit(HWND h, POINT pt, HTREEITEM* item, bool* onButton) {
  auto* st = StateOf<TreeViewState>(h);
  if (!st) return false;
  int row = RowHeight(h);
  int inset = FrameInset(h);
  // Rows are painted inside the frame, so the point is moved into the same coordinates first.
  pt.x -= inset;
  pt.y -= inset;
  int index = (pt.y - 1) / row;
  auto rows = VisibleRows(*st);
  // Integer division rounds toward zero, so a point in the gap above the first row would get index
  // (0 - 1) / row = 0. The separate test on y keeps it from hitting row 0.
  if (pt.y < 1 || index < 0 || index >= static_cast<int>(rows.size())) return false;
  *item = rows[static_cast<size_t>(index)].first;
  int rootOffset = (StyleOf(h) & TVS_LINESATROOT) ? 1 : 0;
  // The same left edge as in painting. The whole indent before it counts as the button, which is
  // more than the 9-pixel box: at depth 1 with an offset of 1 and an indent of 19, x is 41 and the
  // button zone runs from 22 to 40.
  int x = 3 + (rows[static_cast<size_t>(index)].second + rootOffset) * Indent();
  *onButton = pt.x >= x - Indent() && pt.x < x;
  return true;
}

// ---- trackbar ----

struct TrackbarState : ControlState {
  int min = 0, max = 100, pos = 0, line = 1, page = 20, ticFrequency = 1;
  // True from the button press until its release; mouse moves are ignored otherwise.
  bool tracking = false;
};

// The groove the thumb travels along. Painting and TrackPosAt share it, so the thumb is drawn
// where the mouse puts it. The 8 pixels left at each end hold the half of the thumb that reaches
// past the groove.
RECT TrackChannel(HWND h) {
  RECT rc = ClientRectOf(h);
  bool vert = StyleOf(h) & TBS_VERT;
  if (vert) return RECT{rc.right / 2 - 2, rc.top + 8, rc.right / 2 + 2, rc.bottom - 8};
  return RECT{rc.left + 8, rc.bottom / 2 - 2, rc.right - 8, rc.bottom / 2 + 2};
}

int TrackPosAt(HWND h, POINT p) {
  auto* st = StateOf<TrackbarState>(h);
  RECT ch = TrackChannel(h);
  bool vert = StyleOf(h) & TBS_VERT;
  int span = vert ? ch.bottom - ch.top : ch.right - ch.left;
  int off = vert ? p.y - ch.top : p.x - ch.left;
  // A groove without length or an empty range has one possible position, and this also keeps the
  // division below from dividing by zero.
  if (span <= 0 || st->max <= st->min) return st->min;
  off = std::clamp(off, 0, span);
  // Adding half the span rounds to the nearest position: in a groove of 200 over 0 to 100, offset
  // 51 gives (5100 + 100) / 200 = 26. The product is taken in 64 bits so that a large range does
  // not overflow it.
  return st->min + static_cast<int>((static_cast<long long>(off) * (st->max - st->min) + span / 2) / span);
}

// Tells the parent through the scroll message of the bar's direction, with the control's handle in
// lParam. The position shares wParam with the code, so 16 bits of it arrive; TBM_GETPOS gives the
// full value.
void TrackScroll(HWND h, int code, int pos) {
  HWND parent = ParentOf(h);
  if (!parent) return;
  UINT msg = (StyleOf(h) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  Send(parent, msg, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(h));
}

void TrackSet(HWND h, int pos) {
  auto* st = StateOf<TrackbarState>(h);
  // std::clamp needs its limits in order. While a program sets the two ends one after the other,
  // min can stand above max; then min is used for both. Raising min to 200 over a range of 0 to
  // 100 puts the position at 200.
  int v = std::clamp(pos, st->min, std::max(st->min, st->max));
  if (v != st->pos) {
    st->pos = v;
    Repaint(h);
  }
}

void PaintTrackbar(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<TrackbarState>(h);
  p.c.Fill(p.rc, ControlBackground(h, p.dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
  RECT ch = TrackChannel(h);
  p.c.Fill(ch, SysColor(COLOR_3DLIGHT));
  p.c.Frame(ch, SysColor(COLOR_BTNSHADOW));
  bool vert = StyleOf(h) & TBS_VERT;
  int span = vert ? ch.bottom - ch.top : ch.right - ch.left;
  int range = std::max(1, st->max - st->min);
  // The reverse of TrackPosAt: position 25 of 0 to 100 lies 50 pixels along a groove of 200. The
  // range is at least 1, so an empty one does not divide by zero.
  int at = static_cast<int>(static_cast<long long>(st->pos - st->min) * span / range);
  RECT thumb = vert ? RECT{p.rc.left + 3, ch.top + at - 4, p.rc.right - 3, ch.top + at + 5}
                    : RECT{ch.left + at - 4, p.rc.top + 3, ch.left + at + 5, p.rc.bottom - 3};
  p.c.Fill(thumb, Disabled(h) ? SysColor(COLOR_BTNFACE) : SysColor(COLOR_HIGHLIGHT));
  p.c.Frame(thumb, SysColor(COLOR_BTNSHADOW));
}

// ---- up-down ----

struct UpDownState : ControlState {
  // min may be greater than max; the control then counts the other way.
  int min = 0, max = 100, pos = 0;
  HWND buddy = nullptr;
};

// Writes the position into the buddy as plain digits, provided the style asks for it and the buddy
// still exists, as it may be destroyed before this control.
void UpDownShowBuddy(HWND h) {
  auto* st = StateOf<UpDownState>(h);
  if (!st || !st->buddy || !(StyleOf(h) & UDS_SETBUDDYINT) || !IsWindow(st->buddy)) return;
  std::u16string text;
  std::string digits = std::to_string(st->pos);
  text.assign(digits.begin(), digits.end());
  SetWindowTextW(st->buddy, text.c_str());
}

// Accepts a range in either order. With wrap, going past one end lands exactly on the other,
// without carrying the excess over: in 0 to 10, both 11 and 15 become 0, and without wrap both
// become 10.
int Clamp(const UpDownState& st, int v, bool wrap) {
  int lo = std::min(st.min, st.max), hi = std::max(st.min, st.max);
  if (v < lo) return wrap ? hi : lo;
  if (v > hi) return wrap ? lo : hi;
  return v;
}

// One click or key press. The parent gets UDN_DELTAPOS before anything moves and may veto it with
// a nonzero answer or write another iDelta, which is what gets added. Afterwards the buddy is
// updated first and the parent told last.
void UpDownStep(HWND h, int delta) {
  auto* st = StateOf<UpDownState>(h);
  if (!st) return;
  NMUPDOWN nm{};
  nm.iPos = st->pos;
  // A step up heads for max, so in a reversed range such as 100 to 0 it lowers the number.
  nm.iDelta = st->min > st->max ? -delta : delta;
  if (SendNotify(h, &nm.hdr, UDN_DELTAPOS)) return;
  st = StateOf<UpDownState>(h);
  if (!st) return;
  // Starts from the position as it is now: the handler may have set it.
  int v = Clamp(*st, st->pos + nm.iDelta, (StyleOf(h) & UDS_WRAP) != 0);
  st->pos = v;
  UpDownShowBuddy(h);
  Repaint(h);
  HWND parent = ParentOf(h);
  if (parent)
    Send(parent, (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, v),
         reinterpret_cast<LPARAM>(h));
}

// Remembers the buddy and, with an alignment style, places the control at the buddy's edge inside
// the room the buddy had. A null buddy detaches and moves nothing.
void UpDownAttach(HWND h, HWND buddy) {
  auto* st = StateOf<UpDownState>(h);
  st->buddy = buddy;
  DWORD style = StyleOf(h);
  if (buddy && (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) {
    RECT b;
    GetWindowRect(buddy, &b);
    HWND parent = GetParent(h);
    // GetWindowRect answers in screen coordinates, but MoveWindow takes a child's in those of its
    // parent. The RECT is converted as its two corner points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
    int w = GetSystemMetrics(SM_CXVSCROLL);
    if (style & UDS_ALIGNRIGHT) {
      // The pair together covers the old rectangle: a buddy from 10 to 110 with a width of 17
      // shrinks to 10 to 93, and the control takes 93 to 110.
      MoveWindow(buddy, b.left, b.top, b.right - b.left - w, b.bottom - b.top, TRUE);
      MoveWindow(h, b.right - w, b.top, w, b.bottom - b.top, TRUE);
    } else {
      MoveWindow(buddy, b.left + w, b.top, b.right - b.left - w, b.bottom - b.top, TRUE);
      MoveWindow(h, b.left, b.top, w, b.bottom - b.top, TRUE);
    }
  }
  UpDownShowBuddy(h);
}

// Three rows of width 1, 3 and 5. For an up arrow the narrow row is at cy - 1 and the rest go
// down; for a down arrow it is at cy + 1 and they go up.
void PaintArrow(Canvas& c, RECT r, bool up, COLORREF colour) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int i = 0; i < 3; ++i) {
    int y = up ? cy - 1 + i : cy + 1 - i;
    c.Fill(RECT{cx - i, y, cx + i + 1, y + 1}, colour);
  }
}

void PaintUpDown(HWND h) {
  PaintScope p(h);
  RECT rc = p.rc;
  bool horz = StyleOf(h) & UDS_HORZ;
  COLORREF arrow = Disabled(h) ? SysColor(COLOR_GRAYTEXT) : SysColor(COLOR_BTNTEXT);
  RECT a = rc, b = rc;
  if (horz) a.right = b.left = rc.right / 2;
  else a.bottom = b.top = rc.bottom / 2;
  for (RECT r : {a, b}) {
    p.c.Fill(r, SysColor(COLOR_BTNFACE));
    p.c.Frame(r, SysColor(COLOR_BTNSHADOW));
  }
  PaintArrow(p.c, a, true, arrow);
  PaintArrow(p.c, b, false, arrow);
}

// ---- date-time picker ----

struct DateTimeState : ControlState {
  // SYSTEMTIME keeps the weekday in third place and the day in fourth, so this is the first of
  // January, a Thursday, at midnight.
  SYSTEMTIME time{2026, 1, 4, 1, 0, 0, 0, 0};
  // The picker holds no date: it paints blank and reports GDT_NONE, while time keeps its last
  // value.
  bool none = false;
  // Empty means the default that DefaultFormat picks from the window style.
  std::u16string format;
  int field = -1;  // the field the arrows change; -1: the first one
};

// One piece of a format. Kind 0 is fixed text held in literal; otherwise width is how many times
// the letter was repeated.
struct DtField {
  char kind;  // y M d H h m s
  int width;
  std::u16string literal;
};

// Splits a format into fields and fixed text: "dd.MM.yyyy" becomes d of width 2, ".", M of 2, ".",
// y of 4. Painting and DtStep both use it, so the arrows work on the fields that are displayed.
std::vector<DtField> ParseFormat(const std::u16string& fmt) {
  std::vector<DtField> out;
  for (size_t i = 0; i < fmt.size();) {
    char16_t c = fmt[i];
    if (c == u'\'') {
      // Quoted text is taken as it stands, so letters in it do not become fields. A quote that is
      // never closed runs to the end of the format.
      size_t end = fmt.find(u'\'', i + 1);
      if (end == std::u16string::npos) end = fmt.size();
      out.push_back({0, 0, fmt.substr(i + 1, end - i - 1)});
      i = end + 1;
      continue;
    }
    if (std::u16string_view(u"yMdHhmst").find(c) != std::u16string_view::npos) {
      size_t j = i;
      while (j < fmt.size() && fmt[j] == c) ++j;
      out.push_back({static_cast<char>(c), static_cast<int>(j - i), {}});
      i = j;
      continue;
    }
    out.push_back({0, 0, std::u16string(1, c)});
    ++i;
  }
  return out;
}

std::u16string DefaultFormat(HWND h) {
  return (StyleOf(h) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT ? u"HH:mm:ss" : u"dd.MM.yyyy";
}

// Pads with zeros on the left up to the width but does not shorten: 7 at width 2 gives "07", while
// a longer number keeps all its digits.
std::u16string Number(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return std::u16string(s.begin(), s.end());
}

std::u16string FormatTime(const std::u16string& fmt, const SYSTEMTIME& t) {
  std::u16string out;
  for (const DtField& f : ParseFormat(fmt)) {
    int w = f.width >= 2 ? 2 : 1;
    switch (f.kind) {
      case 0: out += f.literal; break;
      // Three or more letters give the full year. Fewer give its last two digits, which need the
      // remainder because Number does not cut.
      case 'y': out += f.width >= 3 ? Number(t.wYear, 4) : Number(t.wYear % 100, 2); break;
      case 'M': out += Number(t.wMonth, w); break;
      case 'd': out += Number(t.wDay, w); break;
      case 'H': out += Number(t.wHour, w); break;
      // The twelve-hour clock has no hour 0: hours 0 and 12 both show as 12, and 13 shows as 1.
      case 'h': out += Number(t.wHour % 12 == 0 ? 12 : t.wHour % 12, w); break;
      case 'm': out += Number(t.wMinute, w); break;
      case 's': out += Number(t.wSecond, w); break;
      case 't': out += t.wHour < 12 ? (f.width > 1 ? u"AM" : u"A") : (f.width > 1 ? u"PM" : u"P"); break;
      default: break;
    }
  }
  return out;
}

// Month counts from 1. Centuries are leap years only when divisible by 400: February has 29 days
// in 2000 and 28 in 1900.
int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[(month - 1) % 12];
}

// Gate for dates set by a program. The year limits are those of SYSTEMTIME, and the day is checked
// against its own month, so 30 February fails. The members are unsigned, so the time of day needs
// upper bounds alone. The weekday is not looked at.
bool ValidTime(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Sends a copy of the value and does so last, after the repaint, so nothing here touches the state
// once the parent's handler has run.
void DtChanged(HWND h) {
  auto* st = StateOf<DateTimeState>(h);
  NMDATETIMECHANGE nm{};
  nm.dwFlags = st->none ? GDT_NONE : GDT_VALID;
  nm.st = st->time;
  Repaint(h);
  SendNotify(h, &nm.nmhdr, DTN_DATETIMECHANGE);
}

// One step of the chosen field, wrapping inside its range as the picker's
// arrows do.
void DtStep(HWND h, int delta) {
  auto* st = StateOf<DateTimeState>(h);
  std::vector<DtField> fields;
  for (const DtField& f : ParseFormat(st->format.empty() ? DefaultFormat(h) : st->format))
    if (f.kind && f.kind != 't') fields.push_back(f);
  if (fields.empty()) return;
  // Brings any stored field into range: -1 becomes the first field and a number past the end the
  // last.
  int index = std::clamp(st->field, 0, static_cast<int>(fields.size()) - 1);
  SYSTEMTIME& t = st->time;
  auto wrap = [](int v, int lo, int hi) { return v < lo ? hi : v > hi ? lo : v; };
  switch (fields[static_cast<size_t>(index)].kind) {
    // The year stops at its limits, unlike the other fields, which start over at the far end.
    case 'y': t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999)); break;
    case 'M': t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12)); break;
    case 'd': t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysIn(t.wYear, t.wMonth))); break;
    case 'H':
    // Both hour letters step the 24-hour value, so a twelve-hour display moves from morning to
    // afternoon by itself.
    case 'h': t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23)); break;
    case 'm': t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59)); break;
    case 's': t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59)); break;
    default: break;
  }
  // A new month or year may be too short for the day: from 31 January one month up gives 28 or 29
  // February. DaysIn needs the updated month and year, so this comes after the switch.
  if (t.wDay > DaysIn(t.wYear, t.wMonth)) t.wDay = static_cast<WORD>(DaysIn(t.wYear, t.wMonth));
  // Stepping a blank picker makes it hold a date again, starting from the value it had kept.
  st->none = false;
  DtChanged(h);
}

void PaintDateTime(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<DateTimeState>(h);
  RECT rc = p.rc;
  p.c.Fill(rc, Disabled(h) ? SysColor(COLOR_BTNFACE) : SysColor(COLOR_WINDOW));
  p.c.Frame(rc, SysColor(COLOR_BTNSHADOW));
  std::u16string text = st->none ? u"" : FormatTime(st->format.empty() ? DefaultFormat(h) : st->format, st->time);
  RECT inner{rc.left + 3, rc.top, rc.right - 2, rc.bottom};
  // With the up-down style a child control sits at the right edge instead, so the drop-down arrow
  // is drawn just for the other kind.
  if (!(StyleOf(h) & DTS_UPDOWN)) {
    RECT button{rc.right - GetSystemMetrics(SM_CXVSCROLL), rc.top + 1, rc.right - 1, rc.bottom - 1};
    p.c.Fill(button, SysColor(COLOR_BTNFACE));
    PaintArrow(p.c, button, false, SysColor(COLOR_BTNTEXT));
    inner.right = button.left;
  }
  p.c.TextIn(inner, text, FontOf(h), Disabled(h) ? SysColor(COLOR_GRAYTEXT) : SysColor(COLOR_WINDOWTEXT), 0, true);
}

// What every common control answers alike: its dialog code, a new font,
// enabling, painting.
LRESULT ControlTail(HWND h, UINT msg, WPARAM wp, LPARAM lp, void (*paint)(HWND), LRESULT dlgCode) {
  switch (msg) {
    case WM_GETDLGCODE:
      // A code of 0 means the control has no wish of its own, and the default procedure answers.
      if (dlgCode) return dlgCode;
      break;
    case WM_SETFONT: {
      // The default handling goes first, so that the repaint is asked for after it has dealt with
      // the new font.
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      Repaint(h);
      return r;
    }
    case WM_ENABLE: Repaint(h); return 0;
    case WM_PAINT: paint(h); return 0;
    // Claims the background as erased: the paint functions cover the client area themselves, and
    // erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<ListViewState>(h);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  int count = static_cast<int>(st->items.size());
  // The cast makes an index of -1 negative, so it is refused rather than read as a huge unsigned
  // number.
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
  switch (msg) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = st->exStyle;
      // wParam chooses which bits may change, and 0 means all of them. With a mask of 0x20, an old
      // style of 0x01 and a new one of 0x20 end up as 0x21.
      DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      st->exStyle = (old & ~mask) | (static_cast<DWORD>(lp) & mask);
      Repaint(h);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return st->exStyle;
    case LVM_INSERTCOLUMNW: {
      auto* col = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!col) return -1;
      LvColumn c;
      if (col->mask & LVCF_TEXT) c.text = TextArg(col->pszText);
      if (col->mask & LVCF_WIDTH) c.width = col->cx;
      if (col->mask & LVCF_FMT) c.fmt = col->fmt;
      // An index past the end appends; the answer is the index the column really got.
      size_t at = std::min(static_cast<size_t>(wp), st->columns.size());
      st->columns.insert(st->columns.begin() + static_cast<long>(at), c);
      Repaint(h);
      return static_cast<LRESULT>(at);
    }
    case LVM_GETCOLUMNW: {
      auto* col = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!col || wp >= st->columns.size()) return FALSE;
      const LvColumn& c = st->columns[wp];
      if (col->mask & LVCF_FMT) col->fmt = c.fmt;
      if (col->mask & LVCF_WIDTH) col->cx = c.width;
      if (col->mask & LVCF_SUBITEM) col->iSubItem = static_cast<int>(wp);
      if (col->mask & LVCF_TEXT) CopyOut(c.text, col->pszText, col->cchTextMax);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return wp < st->columns.size() ? st->columns[wp].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (wp >= st->columns.size()) return FALSE;
      // The width is a signed 16-bit value, because the two autosize requests are negative
      // numbers.
      int width = static_cast<int>(static_cast<short>(LOWORD(lp)));
      if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        // The widest text of the column, with the cell's margins; the
        // header's counts too when asked, and then the last column takes
        // what the list has left.
        HFONT font = FontOf(h);
        int widest = 0;
        for (const LvItem& it : st->items)
          if (wp < it.texts.size()) widest = std::max(widest, TextWidth(font, it.texts[wp]));
        const bool header = width == LVSCW_AUTOSIZE_USEHEADER;
        width = widest + 12;
        if (header) {
          width = std::max(width, TextWidth(font, st->columns[wp].text) + 12);
          if (wp + 1 == st->columns.size()) {
            int before = 0;
            // What is left for the last column: in a list 300 wide with 180 before it, the column
            // gets at least 120, or more if its texts need it.
            for (size_t c = 0; c < wp; ++c) before += st->columns[c].width;
            width = std::max(width, static_cast<int>(ClientRectOf(h).right) - before);
          }
        }
      }
      st->columns[wp].width = width;
      Repaint(h);
      return TRUE;
    }
    case LVM_INSERTITEMW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lp);
      // Inserting creates a whole row, so a sub-item is refused; its text is added later through
      // the set messages.
      if (!item || item->iItem < 0 || item->iSubItem != 0) return -1;
      LvItem it;
      it.texts.push_back((item->mask & LVIF_TEXT) ? TextArg(item->pszText) : std::u16string());
      if (item->mask & LVIF_STATE) it.state = item->state & item->stateMask;
      if (item->mask & LVIF_IMAGE) it.image = item->iImage;
      if (item->mask & LVIF_PARAM) it.param = item->lParam;
      // A large index is a usual way to ask for the end; the caller learns the real position from
      // the answer.
      int at = std::min(item->iItem, count);
      st->items.insert(st->items.begin() + at, it);
      Repaint(h);
      return at;
    }
    case LVM_SETITEMTEXTW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lp);
      if (!item || !valid(wp) || item->iSubItem < 0) return FALSE;
      auto& texts = st->items[wp].texts;
      // Texts in between are filled with empty strings, so sub-items may be set in any order.
      if (texts.size() <= static_cast<size_t>(item->iSubItem)) texts.resize(static_cast<size_t>(item->iSubItem) + 1);
      texts[static_cast<size_t>(item->iSubItem)] = TextArg(item->pszText);
      Repaint(h);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* item = reinterpret_cast<LVITEMW*>(lp);
      if (!item || !valid(wp) || item->iSubItem < 0) return 0;
      auto& texts = st->items[wp].texts;
      std::u16string t = static_cast<size_t>(item->iSubItem) < texts.size() ? texts[static_cast<size_t>(item->iSubItem)] : u"";
      CopyOut(t, item->pszText, item->cchTextMax);
      // The number of characters CopyOut stored, without the terminator: a text of 5 in a buffer
      // of 4 returns 3.
      return static_cast<LRESULT>(std::min<size_t>(t.size(), item->cchTextMax > 0 ? size_t(item->cchTextMax - 1) : 0));
    }
    case LVM_GETITEMW: {
      auto* item = reinterpret_cast<LVITEMW*>(lp);
      if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
      const LvItem& it = st->items[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_STATE) item->state = it.state & item->stateMask;
      if (item->mask & LVIF_IMAGE) item->iImage = it.image;
      if (item->mask & LVIF_PARAM) item->lParam = it.param;
      if (item->mask & LVIF_TEXT) {
        size_t sub = static_cast<size_t>(std::max(item->iSubItem, 0));
        CopyOut(sub < it.texts.size() ? it.texts[sub] : u"", item->pszText, item->cchTextMax);
      }
      return TRUE;
    }
    case LVM_SETITEMW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lp);
      if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
      LvItem& it = st->items[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_IMAGE) it.image = item->iImage;
      if (item->mask & LVIF_PARAM) it.param = item->lParam;
      if (item->mask & LVIF_TEXT) {
        size_t sub = static_cast<size_t>(std::max(item->iSubItem, 0));
        if (it.texts.size() <= sub) it.texts.resize(sub + 1);
        it.texts[sub] = TextArg(item->pszText);
      }
      // Comes after the other members because it sends notifications: a handler that deletes items
      // would leave the reference "it" dangling, and it is not used below this point.
      if (item->mask & LVIF_STATE) LvSetState(h, item->iItem, item->state, item->stateMask);
      Repaint(h);
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEMW*>(lp);
      if (!item || (static_cast<int>(wp) != -1 && !valid(wp))) return FALSE;
      LvSetState(h, static_cast<int>(wp), item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: return valid(wp) ? st->items[wp].state & static_cast<UINT>(lp) : 0;
    case LVM_GETNEXTITEM: {
      // If neither bit is asked for, want is 0 and each item matches, so this also serves as a
      // plain walk. A start of -1 begins at item 0, as the search starts one past the given index.
      UINT want = LOWORD(lp) & (LVNI_FOCUSED | LVNI_SELECTED);
      for (int i = static_cast<int>(wp) + 1; i < count; ++i)
        if ((st->items[static_cast<size_t>(i)].state & want) == want) return i;
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(st->items.begin(), st->items.end(), [](const LvItem& i) { return i.state & LVIS_SELECTED; });
    case LVM_GETITEMCOUNT: return count;
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || !valid(wp)) return FALSE;
      int top = HeaderHeight(h) + static_cast<int>(wp) * RowHeight(h);
      *r = RECT{0, top, ClientRectOf(h).right, top + RowHeight(h)};
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (!info) return -1;
      info->iItem = LvRowAt(h, info->pt);
      info->iSubItem = 0;
      info->flags = info->iItem < 0 ? LVHT_NOWHERE : LVHT_ONITEMLABEL;
      return info->iItem;
    }
    // Without scrolling there is nothing to bring into view, so the answer merely tells whether
    // the item exists.
    case LVM_ENSUREVISIBLE: return valid(wp);
    case LVM_DELETEITEM:
      if (!valid(wp)) return FALSE;
      st->items.erase(st->items.begin() + static_cast<long>(wp));
      Repaint(h);
      return TRUE;
    case LVM_DELETEALLITEMS:
      st->items.clear();
      Repaint(h);
      return TRUE;
    case LVM_GETIMAGELIST: return wp > LVSIL_STATE ? 0 : reinterpret_cast<LRESULT>(st->images[wp]);
    case LVM_SETIMAGELIST: {
      if (wp > LVSIL_STATE) return 0;
      // The old list goes back to the caller, who still owns it.
      HIMAGELIST old = st->images[wp];
      st->images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      Repaint(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      POINT p = PointOf(lp);
      int row = LvRowAt(h, p);
      if (row >= 0) {
        // A plain click drops the other selections first; with Ctrl they stay. A single-selection
        // list is skipped here because LvSetState clears the others itself.
        if (!(wp & MK_CONTROL) && !(StyleOf(h) & LVS_SINGLESEL))
          for (int i = 0; i < count; ++i)
            if (i != row) LvSetState(h, i, 0, LVIS_SELECTED);
        LvSetState(h, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
      // Sent after the selection has changed, so a handler that reads it finds the clicked row.
      LvActivate(h, NM_CLICK, p);
      return 0;
    }
    case WM_LBUTTONDBLCLK: LvActivate(h, NM_DBLCLK, PointOf(lp)); return 0;
    case WM_RBUTTONDOWN: LvActivate(h, NM_RCLICK, PointOf(lp)); return 0;
    case WM_KEYDOWN: {
      NMLVKEYDOWN nm{};
      nm.wVKey = static_cast<WORD>(wp);
      SendNotify(h, &nm.hdr, LVN_KEYDOWN);
      // The LVN_KEYDOWN handler may have destroyed the control or changed its items, so the state
      // and the count are taken again.
      st = StateOf<ListViewState>(h);
      if (!st || (wp != VK_UP && wp != VK_DOWN)) return 0;
      count = static_cast<int>(st->items.size());
      int focus = -1;
      for (int i = 0; i < count; ++i)
        if (st->items[static_cast<size_t>(i)].state & LVIS_FOCUSED) focus = i;
      // With no focused row focus is -1, and both arrows lead to row 0. At either end next equals
      // focus and nothing happens.
      int next = std::clamp(focus + (wp == VK_DOWN ? 1 : -1), 0, count - 1);
      if (count > 0 && next != focus) {
        for (int i = 0; i < count; ++i)
          if (i != next) LvSetState(h, i, 0, LVIS_SELECTED);
        LvSetState(h, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
      return 0;
    }
    default: break;
  }
  return ControlTail(h, msg, wp, lp, PaintListView, DLGC_WANTARROWS | DLGC_WANTCHARS);
}

LRESULT CALLBACK TreeViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<TreeViewState>(h);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case TVM_INSERTITEMW: {
      auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lp);
      if (!ins) return 0;
      // Top-level items store a null parent, so TVI_ROOT is translated here. Any other parent has
      // to be an existing item.
      HTREEITEM parent = ins->hParent == TVI_ROOT ? nullptr : ins->hParent;
      if (parent && !st->nodes.count(parent)) return 0;
      TvNode n;
      n.self = reinterpret_cast<HTREEITEM>(st->next++);
      n.parent = parent;
      const TVITEMW& it = ins->item;
      if (it.mask & TVIF_TEXT) n.text = TextArg(it.pszText);
      // The selected bit is dropped: it has to go with the caret, which TvSelect moves.
      if (it.mask & TVIF_STATE) n.state = it.state & it.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
      if (it.mask & TVIF_PARAM) n.param = it.lParam;
      if (it.mask & TVIF_IMAGE) n.image = it.iImage;
      if (it.mask & TVIF_SELECTEDIMAGE) n.selectedImage = it.iSelectedImage;
      if (it.mask & TVIF_CHILDREN) n.cChildren = it.cChildren;
      HTREEITEM self = n.self;
      st->nodes[self] = n;
      auto& sib = SiblingsOf(*st, parent);
      HTREEITEM after = ins->hInsertAfter;
      if (after == TVI_FIRST) {
        sib.insert(sib.begin(), self);
      } else if (after == TVI_SORT) {
        // Goes before the first sibling with a greater text, ignoring case, so equal texts stay in
        // order of insertion. This gives a sorted level if all its items were inserted this way.
        auto at = std::find_if(sib.begin(), sib.end(), [&](HTREEITEM o) { return Upper(st->nodes[o].text) > Upper(n.text); });
        sib.insert(at, self);
      } else {
        // If the item to follow is not among the siblings, the new one goes to the end.
        auto at = std::find(sib.begin(), sib.end(), after);
        if (after == TVI_LAST || at == sib.end()) sib.push_back(self);
        else sib.insert(at + 1, self);
      }
      Repaint(h);
      return reinterpret_cast<LRESULT>(self);
    }
    case TVM_DELETEITEM: {
      HTREEITEM item = reinterpret_cast<HTREEITEM>(lp);
      if (!item || item == TVI_ROOT) {
        // A copy, because TvDelete takes each root out of st->roots while the loop runs.
        std::vector<HTREEITEM> roots = st->roots;
        for (HTREEITEM r : roots) TvDelete(h, *st, r);
        Repaint(h);
        return TRUE;
      }
      if (!st->nodes.count(item)) return FALSE;
      TvDelete(h, *st, item);
      Repaint(h);
      return TRUE;
    }
    case TVM_EXPAND: return TvExpand(h, reinterpret_cast<HTREEITEM>(lp), static_cast<UINT>(wp));
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(TvNext(h, static_cast<UINT>(wp), reinterpret_cast<HTREEITEM>(lp)));
    case TVM_SELECTITEM:
      if ((wp & 0xF) != TVGN_CARET) return FALSE;
      return TvSelect(h, reinterpret_cast<HTREEITEM>(lp), TVC_UNKNOWN);
    case TVM_ENSUREVISIBLE: {
      HTREEITEM item = reinterpret_cast<HTREEITEM>(lp);
      if (!st->nodes.count(item)) return FALSE;
      for (HTREEITEM p = st->nodes[item].parent; p; p = st->nodes[p].parent) st->nodes[p].state |= TVIS_EXPANDED;
      Repaint(h);
      return TRUE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(st->nodes.size());
    case TVM_GETITEMW: {
      auto* it = reinterpret_cast<TVITEMW*>(lp);
      if (!it || !st->nodes.count(it->hItem)) return FALSE;
      TvNode& n = st->nodes[it->hItem];
      if (it->mask & TVIF_TEXT) CopyOut(n.text, it->pszText, it->cchTextMax);
      // A caller that leaves stateMask at 0 gets the full low 16 bits instead of an empty answer.
      if (it->mask & TVIF_STATE) it->state = n.state & (it->stateMask ? it->stateMask : 0xFFFFu);
      if (it->mask & TVIF_PARAM) it->lParam = n.param;
      if (it->mask & TVIF_IMAGE) it->iImage = n.image;
      if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n.selectedImage;
      // Children that exist outweigh whatever count the caller once set.
      if (it->mask & TVIF_CHILDREN) it->cChildren = n.children.empty() ? n.cChildren : 1;
      return TRUE;
    }
    case TVM_SETITEMW: {
      auto* it = reinterpret_cast<const TVITEMW*>(lp);
      if (!it || !st->nodes.count(it->hItem)) return FALSE;
      TvNode& n = st->nodes[it->hItem];
      if (it->mask & TVIF_TEXT) n.text = TextArg(it->pszText);
      if (it->mask & TVIF_STATE) {
        UINT mask = it->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
        n.state = (n.state & ~mask) | (it->state & mask);
      }
      if (it->mask & TVIF_PARAM) n.param = it->lParam;
      if (it->mask & TVIF_IMAGE) n.image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) n.selectedImage = it->iSelectedImage;
      if (it->mask & TVIF_CHILDREN) n.cChildren = it->cChildren;
      Repaint(h);
      return TRUE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      HTREEITEM item;
      // The caller passes the item's handle in the first bytes of the rectangle that will receive
      // the answer. It has to be read out before the rectangle is written, and memcpy does that
      // without treating a RECT as a handle.
      std::memcpy(&item, r, sizeof item);
      auto rows = VisibleRows(*st);
      int row = RowHeight(h);
      int rootOffset = (StyleOf(h) & TVS_LINESATROOT) ? 1 : 0;
      int inset = FrameInset(h);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == item) {
          int top = inset + 1 + static_cast<int>(i) * row;
          // The text's rectangle starts after the row's image, as painted.
          int left = wp ? inset + 3 + (rows[i].second + rootOffset) * Indent() + (st->images[0] ? 18 : 0) : 0;
          int right = wp ? left + TextWidth(FontOf(h), st->nodes[item].text) + 4 : ClientRectOf(h).right;
          *r = RECT{left, top, right, top + row};
          return TRUE;
        }
      // An item inside a folded subtree has no row, so it ends up here like an unknown one.
      return FALSE;
    }
    case TVM_SETIMAGELIST: {
      if (wp > 1) return 0;
      HIMAGELIST old = st->images[wp];
      st->images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      Repaint(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      HTREEITEM item = nullptr;
      bool onButton = false;
      // A hit on the button folds or unfolds and leaves the selection alone; the rest of the row
      // selects. NM_CLICK follows in each case, even for a click below the last row.
      if (TvHit(h, PointOf(lp), &item, &onButton)) {
        if (onButton) TvExpand(h, item, TVE_TOGGLE);
        else TvSelect(h, item, TVC_BYMOUSE);
      }
      NMHDR nm{};
      SendNotify(h, &nm, NM_CLICK);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      HTREEITEM item = nullptr;
      bool onButton = false;
      if (TvHit(h, PointOf(lp), &item, &onButton) && !onButton) TvExpand(h, item, TVE_TOGGLE);
      NMHDR nm{};
      SendNotify(h, &nm, NM_DBLCLK);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      NMHDR nm{};
      SendNotify(h, &nm, NM_RCLICK);
      return 0;
    }
    case WM_KEYDOWN: {
      HTREEITEM caret = st->caret;
      HTREEITEM go = nullptr;
      if (wp == VK_DOWN) go = caret ? TvNext(h, TVGN_NEXTVISIBLE, caret) : TvNext(h, TVGN_ROOT, nullptr);
      else if (wp == VK_UP) go = caret ? TvNext(h, TVGN_PREVIOUSVISIBLE, caret) : nullptr;
      else if (wp == VK_RIGHT && caret) TvExpand(h, caret, TVE_EXPAND);
      else if (wp == VK_LEFT && caret) {
        // Left folds an open item first; on one that is not open it moves to the parent. At the
        // top level that is null, and the caret stays.
        if (Expanded(*st, caret)) TvExpand(h, caret, TVE_COLLAPSE);
        else go = st->nodes[caret].parent;
      }
      if (go) TvSelect(h, go, TVC_BYKEYBOARD);
      return 0;
    }
    default: break;
  }
  return ControlTail(h, msg, wp, lp, PaintTreeView, DLGC_WANTARROWS | DLGC_WANTCHARS);
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<TrackbarState>(h);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case TBM_GETPOS: return st->pos;
    case TBM_GETRANGEMIN: return st->min;
    case TBM_GETRANGEMAX: return st->max;
    case TBM_SETPOS: TrackSet(h, static_cast<int>(lp)); return 0;
    case TBM_SETRANGE:
      // The two ends come as signed 16-bit halves, so negative ranges work; wider ones need the
      // separate min and max messages.
      st->min = static_cast<short>(LOWORD(lp));
      st->max = static_cast<short>(HIWORD(lp));
      // Setting the position to itself pulls it into the new range.
      TrackSet(h, st->pos);
      Repaint(h);
      return 0;
    case TBM_SETRANGEMIN: st->min = static_cast<int>(lp); TrackSet(h, st->pos); return 0;
    case TBM_SETRANGEMAX: st->max = static_cast<int>(lp); TrackSet(h, st->pos); return 0;
    case TBM_SETTICFREQ: st->ticFrequency = static_cast<int>(wp); return 0;
    case TBM_GETPAGESIZE: return st->page;
    case TBM_SETPAGESIZE: {
      int old = st->page;
      st->page = static_cast<int>(lp);
      return old;
    }
    case TBM_SETLINESIZE: {
      int old = st->line;
      st->line = static_cast<int>(lp);
      return old;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      // Capture keeps the moves and the release coming when the mouse leaves the control during a
      // drag; TrackPosAt then holds the thumb at the nearer end.
      SetCapture(h);
      st->tracking = true;
      TrackSet(h, TrackPosAt(h, PointOf(lp)));
      TrackScroll(h, TB_THUMBTRACK, StateOf<TrackbarState>(h)->pos);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        TrackSet(h, TrackPosAt(h, PointOf(lp)));
        TrackScroll(h, TB_THUMBTRACK, StateOf<TrackbarState>(h)->pos);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!st->tracking) return 0;
      st->tracking = false;
      ReleaseCapture();
      TrackSet(h, TrackPosAt(h, PointOf(lp)));
      // The final position is reported before TB_ENDTRACK, so the parent has the value when it
      // learns that the drag is over.
      TrackScroll(h, TB_THUMBPOSITION, StateOf<TrackbarState>(h)->pos);
      TrackScroll(h, TB_ENDTRACK, 0);
      return 0;
    case WM_KEYDOWN: {
      // The new position may overshoot the range, as TrackSet limits it. It is set before the
      // parent is told, and since the key codes carry no position, the parent reads it with
      // TBM_GETPOS.
      int code = -1, to = st->pos;
      switch (wp) {
        case VK_LEFT: case VK_UP: code = TB_LINEUP; to -= st->line; break;
        case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; to += st->line; break;
        case VK_PRIOR: code = TB_PAGEUP; to -= st->page; break;
        case VK_NEXT: code = TB_PAGEDOWN; to += st->page; break;
        case VK_HOME: code = TB_TOP; to = st->min; break;
        case VK_END: code = TB_BOTTOM; to = st->max; break;
        default: return 0;
      }
      TrackSet(h, to);
      TrackScroll(h, code, 0);
      TrackScroll(h, TB_ENDTRACK, 0);
      return 0;
    }
    default: break;
  }
  return ControlTail(h, msg, wp, lp, PaintTrackbar, DLGC_WANTARROWS);
}

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<UpDownState>(h);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_CREATE:
      if (StyleOf(h) & UDS_AUTOBUDDY) {
        // The previous window in Z-order, normally the sibling created just before this one, so
        // the buddy must be created first.
        HWND prev = GetWindow(h, GW_HWNDPREV);
        if (prev) UpDownAttach(h, prev);
      }
      return 0;
    case UDM_SETRANGE:
      // The message packs max in the low word and min in the high one, both signed.
      st->max = static_cast<short>(LOWORD(lp));
      st->min = static_cast<short>(HIWORD(lp));
      return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(st->max), static_cast<WORD>(st->min));
    case UDM_SETRANGE32:
      st->min = static_cast<int>(wp);
      st->max = static_cast<int>(lp);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = st->min;
      if (lp) *reinterpret_cast<int*>(lp) = st->max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = st->pos;
      // The two messages differ in how much of lParam counts: the older one carries a signed
      // 16-bit value. A position set by a program is limited to the range, without wrapping, and
      // sends no UDN_DELTAPOS.
      st->pos = Clamp(*st, msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp), false);
      UpDownShowBuddy(h);
      return old;
    }
    // A high word of 0 reports success; the position is cut to 16 bits, and UDM_GETPOS32 returns
    // it whole.
    case UDM_GETPOS: return MAKELONG(static_cast<WORD>(st->pos), 0);
    case UDM_GETPOS32:
      if (lp) *reinterpret_cast<BOOL*>(lp) = FALSE;
      return st->pos;
    case UDM_SETBUDDY: {
      HWND old = st->buddy;
      UpDownAttach(h, reinterpret_cast<HWND>(wp));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(st->buddy);
    case WM_LBUTTONDOWN: {
      POINT p = PointOf(lp);
      RECT rc = ClientRectOf(h);
      bool horz = StyleOf(h) & UDS_HORZ;
      // The upper half counts up in a vertical control, the right half in a horizontal one.
      bool up = horz ? p.x >= rc.right / 2 : p.y < rc.bottom / 2;
      UpDownStep(h, up ? 1 : -1);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_UP || wp == VK_RIGHT) UpDownStep(h, 1);
      if (wp == VK_DOWN || wp == VK_LEFT) UpDownStep(h, -1);
      return 0;
    default: break;
  }
  return ControlTail(h, msg, wp, lp, PaintUpDown, 0);
}

LRESULT CALLBACK DateTimeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<DateTimeState>(h);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_CREATE:
      // The child up-down sends its UDN_DELTAPOS here, as this window is its parent. Its class has
      // to exist by now, which is why the date classes register it too.
      if (StyleOf(h) & DTS_UPDOWN) {
        RECT rc = ClientRectOf(h);
        int w = GetSystemMetrics(SM_CXVSCROLL);
        CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE, rc.right - w, 0, w, rc.bottom, h, nullptr,
                        nullptr, nullptr);
      }
      return 0;
    case DTM_SETFORMATW:
      // A null or empty format returns the picker to the default for its style.
      st->format = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      Repaint(h);
      return TRUE;
    case DTM_SETSYSTEMTIME: {
      if (wp == GDT_NONE) {
        // Just a picker created with DTS_SHOWNONE may be emptied.
        if (!(StyleOf(h) & DTS_SHOWNONE)) return FALSE;
        st->none = true;
        Repaint(h);
        return TRUE;
      }
      auto* t = reinterpret_cast<const SYSTEMTIME*>(lp);
      // A bad date is refused and leaves the old value standing. Setting a good one repaints but
      // sends no DTN_DATETIMECHANGE, which is kept for changes through DtStep.
      if (wp != GDT_VALID || !t || !ValidTime(*t)) return FALSE;
      st->time = *t;
      st->none = false;
      Repaint(h);
      return TRUE;
    }
    case DTM_GETSYSTEMTIME: {
      auto* t = reinterpret_cast<SYSTEMTIME*>(lp);
      if (!t) return GDT_ERROR;
      if (st->none) return GDT_NONE;
      *t = st->time;
      return GDT_VALID;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr && hdr->code == UDN_DELTAPOS) {
        DtStep(h, reinterpret_cast<NMUPDOWN*>(lp)->iDelta);
        return 1;  // the picker moved its field; the arrows keep no position
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_UP) DtStep(h, 1);
      else if (wp == VK_DOWN) DtStep(h, -1);
      else if (wp == VK_RIGHT) ++st->field;
      else if (wp == VK_LEFT && st->field > 0) --st->field;
      return 0;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    default: break;
  }
  return ControlTail(h, msg, wp, lp, PaintDateTime, DLGC_WANTARROWS | DLGC_WANTCHARS);
}

// Registers the classes that the ICC_ bits ask for. It can be called repeatedly: a name already
// present keeps its class and atom.
void RegisterCommonControlClasses(DWORD icc) {
  auto add = [](const char16_t* name, WNDPROC proc, UINT style) {
    Lock g(S().lock);
    // Class names ignore case, so the map is keyed by the upper-case form.
    if (S().classes.count(Upper(name))) return;
    auto c = std::make_shared<Class>();
    c->name = name;
    c->atom = S().nextAtom++;
    c->style = style | CS_GLOBALCLASS;
    c->proc = proc;
    c->system = true;
    S().classes[Upper(name)] = c;
  };
  if (icc & ICC_LISTVIEW_CLASSES) add(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS);
  if (icc & ICC_TREEVIEW_CLASSES) add(WC_TREEVIEWW, TreeViewProc, CS_DBLCLKS);
  if (icc & ICC_BAR_CLASSES) add(TRACKBAR_CLASSW, TrackbarProc, 0);
  // The date picker with arrows creates an up-down child, so asking for the date classes brings
  // this class as well.
  if (icc & (ICC_UPDOWN_CLASS | ICC_DATE_CLASSES)) add(UPDOWN_CLASSW, UpDownProc, 0);
  if (icc & ICC_DATE_CLASSES) add(DATETIMEPICK_CLASSW, DateTimeProc, CS_DBLCLKS);
  // Tab, bar, tree and list controls show tips, so each of them brings the tool-tip class.
  if (icc & (ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES))
    Stand::Ui::RegisterToolTipsClass();
}

// Registers a common control class on demand by its name, returning true if the name is one of
// these and an activation context is active. An atom in place of a name is refused before it could
// be read as a string.
bool RegisterRedirectedClass(LPCWSTR name) {
  if (!name || IS_INTRESOURCE(name)) return false;
  struct Redirect {
    const char16_t* name;
    DWORD icc;
  };
  static const Redirect kClasses[] = {{WC_LISTVIEWW, ICC_LISTVIEW_CLASSES}, {WC_TREEVIEWW, ICC_TREEVIEW_CLASSES},
                                      {TRACKBAR_CLASSW, ICC_BAR_CLASSES},   {UPDOWN_CLASSW, ICC_UPDOWN_CLASS},
                                      {DATETIMEPICK_CLASSW, ICC_DATE_CLASSES}};
  const std::u16string wanted = Upper(name);
  for (const Redirect& r : kClasses) {
    if (Upper(r.name) != wanted) continue;
    // Only a caller running in a manifest's context gets the common controls
    // without asking for them first.
    HANDLE context = nullptr;
    if (!GetCurrentActCtx(&context) || !context) return false;
    // GetCurrentActCtx adds a reference to the context, which has to be given back; the handle
    // served just to see that there is one.
    ReleaseActCtx(context);
    RegisterCommonControlClasses(r.icc);
    return true;
  }
  return false;
}

}  // namespace qvui

using namespace qvui;

// The classes stay registered until the window system is reset, as they
// stay with a process that loaded the library.
extern "C" BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  // The size must match exactly, so that the mask is read from a structure of the expected layout.
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RegisterCommonControlClasses(icc->dwICC);
  return TRUE;
}

extern "C" void InitCommonControls(void) { RegisterCommonControlClasses(ICC_WIN95_CLASSES); }

// The initial count and the growth step are ignored, as the vector grows by itself. The new list
// starts empty.
extern "C" HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* d = new ImageListData;
  d->cx = cx;
  d->cy = cy;
  d->flags = flags;
  auto h = reinterpret_cast<HIMAGELIST>(d);
  std::lock_guard<std::mutex> g(Lists().lock);
  Lists().live.insert(h);
  return h;
}

extern "C" BOOL ImageList_Destroy(HIMAGELIST h) {
  std::lock_guard<std::mutex> g(Lists().lock);
  // Taking the handle out of the live set comes first and decides the rest: a second call with the
  // same handle finds nothing and returns FALSE without touching the data.
  if (!Lists().live.erase(h)) return FALSE;
  auto* d = reinterpret_cast<ImageListData*>(h);
  for (HICON i : d->icons) DestroyIcon(i);
  delete d;
  return TRUE;
}

// The list keeps its own copy, as the caller may destroy its icon.
extern "C" int ImageList_ReplaceIcon(HIMAGELIST h, int i, HICON icon) {
  ImageListData* d = ListOf(h);
  if (!d || !icon) return -1;
  HICON copy = CopyIcon(icon);
  if (!copy) return -1;
  // Taken this late because ListOf locks the same mutex and would block if it were already held.
  std::lock_guard<std::mutex> g(Lists().lock);
  // An index of -1 appends; an existing index replaces that image and destroys the icon it held.
  // Any other index fails, and the copy made above is destroyed so that it does not leak.
  if (i == -1) {
    d->icons.push_back(copy);
    return static_cast<int>(d->icons.size()) - 1;
  }
  if (i < 0 || i >= static_cast<int>(d->icons.size())) {
    DestroyIcon(copy);
    return -1;
  }
  DestroyIcon(d->icons[static_cast<size_t>(i)]);
  d->icons[static_cast<size_t>(i)] = copy;
  return i;
}

extern "C" int ImageList_GetImageCount(HIMAGELIST h) {
  ImageListData* d = ListOf(h);
  return d ? static_cast<int>(d->icons.size()) : 0;
}

extern "C" BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
  ImageListData* d = ListOf(h);
  if (!d || !cx || !cy) return FALSE;
  *cx = d->cx;
  *cy = d->cy;
  return TRUE;
}

// Draws at the size the list was created with, whatever the icon's own size. The draw style in the
// last argument is ignored.
extern "C" BOOL ImageList_Draw(HIMAGELIST h, int i, HDC dc, int x, int y, UINT) {
  ImageListData* d = ListOf(h);
  if (!d || i < 0 || i >= static_cast<int>(d->icons.size())) return FALSE;
  return DrawIconEx(dc, x, y, d->icons[static_cast<size_t>(i)], d->cx, d->cy, 0, nullptr, 0x3);
}
