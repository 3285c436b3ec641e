// The window of a popup menu: a bordered column of its items, separators as
// lines, the checked ones ticked and the dimmed ones grey. It lives while
// the menu is tracked, so pictures and scripts see what a user chooses from.
#include "menu_window.h"

#include <algorithm>
#include <mutex>

#include "internal.h"

namespace qvui {
namespace {

// Builds, paints and closes the windows that display a popup menu's items. CreateMenuWindow
// measures the items into row rectangles, makes a "#32770" window and stores both in a list keyed
// by its handle; MenuProc finds that entry at each background erase and draws from it. The entry
// must therefore be in the list before the procedure is attached and the window shown. A mutex
// guards the list, and CloseMenuWindow removes the entry before it destroys the window.
struct Shown {
  std::vector<Stand::Ui::MenuItemRecord> items;
  std::vector<RECT> rows;
};

// Not recursive, and MenuProc takes it. Code that holds it must let go before any window call that
// can end in painting.
std::mutex& MenusLock() {
  static std::mutex m;
  return m;
}
// The menus shown now, innermost last.
std::vector<std::pair<HWND, Shown>>& Open() {
  static std::vector<std::pair<HWND, Shown>> open;
  return open;
}

bool Separator(const Stand::Ui::MenuItemRecord& it) { return (it.type & MFT_SEPARATOR) != 0; }

void Tick(Canvas& c, RECT row, COLORREF colour) {
  // A check mark: a short stroke down to the right, a long one up.
  const int x = row.left + Scale(8), y = (row.top + row.bottom) / 2;
  const int s = Scale(3), l = Scale(6);
  // The second pass repeats both strokes one pixel lower for thickness. With s = 3 and l = 6 the
  // mark runs from (x, y-1) down to (x+3, y+2), then up to (x+9, y-4).
  for (int t = 0; t <= 1; ++t) {
    for (int i = 0; i <= s; ++i) c.Pixel(x + i, y - 1 + i + t, colour);
    for (int i = 0; i <= l; ++i) c.Pixel(x + s + i, y - 1 + s - i + t, colour);
  }
}

INT_PTR CALLBACK MenuProc(HWND h, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_ERASEBKGND) return FALSE;
  Shown shown;
  {
    // Copied out so that the drawing below runs without the mutex. A handle not in the list leaves
    // the copy empty, and only the background is filled.
    std::lock_guard<std::mutex> g(MenusLock());
    for (const auto& [w, s] : Open())
      if (w == h) shown = s;
  }
  Canvas c = CanvasOf(h);
  const RECT all = ClientRectOf(h);
  c.Fill(all, GetSysColor(COLOR_MENU));
  HFONT font = DefaultGuiFont();
  for (size_t i = 0; i < shown.items.size() && i < shown.rows.size(); ++i) {
    const Stand::Ui::MenuItemRecord& it = shown.items[i];
    const RECT row = shown.rows[i];
    if (Separator(it)) {
      const int y = (row.top + row.bottom) / 2;
      c.Fill(RECT{row.left + Scale(2), y, row.right - Scale(2), y + 1}, GetSysColor(COLOR_3DSHADOW));
      c.Fill(RECT{row.left + Scale(2), y + 1, row.right - Scale(2), y + 2}, GetSysColor(COLOR_3DLIGHT));
      continue;
    }
    const COLORREF ink = (it.state & MFS_GRAYED) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_MENUTEXT);
    if (it.state & MFS_CHECKED) Tick(c, row, ink);
    // The text without its "&" marks; a tab starts the right-aligned part.
    std::u16string text, right;
    bool afterTab = false;
    for (size_t k = 0; k < it.text.size(); ++k) {
      char16_t ch = it.text[k];
      if (ch == u'&' && k + 1 < it.text.size() && it.text[k + 1] != u'&') continue;
      // A doubled mark or a final one is kept as a single character: "A&&B" draws as "A&B", while
      // "&Open" draws as "Open".
      if (ch == u'&') ++k;
      if (ch == u'\t') {
        afterTab = true;
        continue;
      }
      (afterTab ? right : text) += ch;
    }
    RECT label{row.left + Scale(kMenuCheckWidth), row.top, row.right - Scale(kMenuRightWidth), row.bottom};
    c.TextIn(label, text, font, ink, 0, true);
    if (!right.empty()) c.TextIn(label, right, font, ink, 2, true);
  }
  // A dialog procedure hands back a message's result through this slot; 1 reports the background
  // as erased.
  SetWindowLongPtrW(h, DWLP_MSGRESULT, 1);
  return TRUE;
}

}  // namespace

HWND CreateMenuWindow(HWND owner, const std::vector<Stand::Ui::MenuItemRecord>& items, POINT at) {
  HFONT font = DefaultGuiFont();
  int width = Scale(80), height = 0;
  Shown shown;
  shown.items = items;
  for (const Stand::Ui::MenuItemRecord& it : items) {
    const int rowHeight = Separator(it) ? Scale(kMenuSeparatorHeight) : std::max(Scale(kMenuRowHeight), MetricsOf(font).height + Scale(4));
    shown.rows.push_back(RECT{0, height, 0, height + rowHeight});
    height += rowHeight;
    if (!Separator(it)) width = std::max(width, Scale(kMenuCheckWidth) + TextWidth(font, it.text) + Scale(kMenuRightWidth));
  }
  // The common width is known only after every item has been measured, so the right edges are
  // filled in afterwards.
  for (RECT& r : shown.rows) r.right = width;
  const DWORD style = WS_POPUP | WS_BORDER | WS_CLIPSIBLINGS;
  const DWORD ex = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  RECT outer{0, 0, width, std::max(height, Scale(4))};
  AdjustWindowRectEx(&outer, style, FALSE, ex);
  const int w = outer.right - outer.left, h = outer.bottom - outer.top;
  RECT work{0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = at.x, y = at.y;
  if (work.right > work.left) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; an oversized menu then starts at the left edge. With a work area 0 to 1000 and w =
    // 200, x = 900 becomes 800.
    x = std::clamp(x, static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
    y = std::clamp(y, static_cast<int>(work.top), std::max<int>(work.top, work.bottom - h));
  }
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND menu = CreateWindowExW(ex, u"#32770", u"", style, x, y, w, h, root, nullptr, nullptr, nullptr);
  if (!menu) return nullptr;
  {
    std::lock_guard<std::mutex> g(MenusLock());
    Open().emplace_back(menu, std::move(shown));
  }
  MakeDialogWindow(menu, &MenuProc);
  ShowWindow(menu, SW_SHOWNOACTIVATE);
  return menu;
}

std::vector<RECT> MenuRows(HWND menu) {
  std::lock_guard<std::mutex> g(MenusLock());
  for (const auto& [w, s] : Open())
    if (w == menu) return s.rows;
  return {};
}

// A null handle is accepted: it matches no entry and nothing is destroyed.
void CloseMenuWindow(HWND menu) {
  {
    std::lock_guard<std::mutex> g(MenusLock());
    auto& o = Open();
    o.erase(std::remove_if(o.begin(), o.end(), [menu](const auto& p) { return p.first == menu; }), o.end());
  }
  if (menu) DestroyWindow(menu);
}

}  // namespace qvui

namespace Stand::Ui {

HWND ShownMenu() {
  HWND menu;
  {
    std::lock_guard<std::mutex> g(qvui::MenusLock());
    menu = qvui::Open().empty() ? nullptr : qvui::Open().back().first;
  }
  // Runs any pending paint before the handle is returned, and after the mutex is released because
  // MenuProc locks it.
  if (menu) UpdateWindow(menu);
  return menu;
}

}  // namespace Stand::Ui
