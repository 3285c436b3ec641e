// The built-in controls: Button, Static, Edit, ComboBox (with its list),
// ListBox and ScrollBar, with their behaviour, notifications and simple
// painting into the window surfaces.
#include <algorithm>
#include <cstring>

#include "control_util.h"
#include "internal.h"
#include "stand/surface.h"

namespace qvui {

namespace {

using Stand::Surface::SysColor;

COLORREF TextColour(HWND h, int normal) { return SysColor(Disabled(h) ? COLOR_GRAYTEXT : normal); }

void SendDrawItem(HWND h, UINT type, UINT item, UINT state, HDC dc, RECT rc, ULONG_PTR data) {
  HWND parent = ParentOf(h);
  if (!parent) return;
  DRAWITEMSTRUCT dis{type, static_cast<UINT>(IdOf(h)), item, ODA_DRAWENTIRE, state, h, dc, rc, data};
  // The owner draws with the control's font already in the context, as the
  // control's own text would be.
  HGDIOBJ before = SelectObject(dc, FontOf(h));
  Send(parent, WM_DRAWITEM, static_cast<WPARAM>(IdOf(h)), reinterpret_cast<LPARAM>(&dis));
  if (before) SelectObject(dc, before);
}

UINT Measure(HWND h, UINT type, UINT item, UINT fallback) {
  HWND parent = ParentOf(h);
  RECT rc = ClientRectOf(h);
  MEASUREITEMSTRUCT mis{type, static_cast<UINT>(IdOf(h)), item, static_cast<UINT>(rc.right), fallback, 0};
  if (parent) Send(parent, WM_MEASUREITEM, static_cast<WPARAM>(IdOf(h)), reinterpret_cast<LPARAM>(&mis));
  return mis.itemHeight ? mis.itemHeight : fallback;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) { return Upper(a) == Upper(b); }
bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && SameNoCase(s.substr(0, prefix.size()), prefix);
}

// Word-wrapped lines of `text` within `width` pixels.
std::vector<std::u16string> Wrap(HFONT font, const std::u16string& text, int width) {
  std::vector<std::u16string> lines;
  std::u16string line;
  size_t i = 0;
  while (i <= text.size()) {
    if (i == text.size() || text[i] == u'\n') {
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(line);
      line.clear();
      ++i;
      if (i > text.size()) break;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] != u' ' && text[j] != u'\n') ++j;
    std::u16string word = text.substr(i, j - i);
    std::u16string candidate = line.empty() ? word : line + u" " + word;
    if (!line.empty() && TextWidth(font, candidate) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    i = j < text.size() && text[j] == u' ' ? j + 1 : j;
    if (j == text.size()) {
      lines.push_back(line);
      break;
    }
  }
  return lines;
}

// ---- buttons ----

struct ButtonState : ControlState {
  UINT check = 0;
  bool pushed = false, tracking = false, spaceDown = false;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

UINT ButtonType(HWND h) { return StyleOf(h) & BS_TYPEMASK; }

bool IsRadio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE || IsRadio(t);
}

// The auto radio buttons of `h`'s group: siblings from the last WS_GROUP
// up to the next.
std::vector<HWND> RadioGroup(HWND h) {
  Lock g(S().lock);
  std::vector<HWND> sib = ChildrenOf(ParentOf(h));
  auto it = std::find(sib.begin(), sib.end(), h);
  if (it == sib.end()) return {h};
  size_t i = static_cast<size_t>(it - sib.begin()), start = i, end = i + 1;
  while (start > 0 && !(Peek(sib[start])->style & WS_GROUP)) --start;
  while (end < sib.size() && !(Peek(sib[end])->style & WS_GROUP)) ++end;
  std::vector<HWND> out;
  for (size_t k = start; k < end; ++k)
    if (ClassIs(sib[k], u"BUTTON") && (Peek(sib[k])->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) out.push_back(sib[k]);
  return out;
}

void ButtonClicked(HWND h) {
  UINT t = ButtonType(h);
  if (t == BS_AUTOCHECKBOX) {
    Send(h, BM_SETCHECK, Send(h, BM_GETCHECK, 0, 0) ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (t == BS_AUTO3STATE) {
    Send(h, BM_SETCHECK, (Send(h, BM_GETCHECK, 0, 0) + 1) % 3, 0);
  } else if (t == BS_AUTORADIOBUTTON) {
    for (HWND r : RadioGroup(h))
      if (r != h) Send(r, BM_SETCHECK, BST_UNCHECKED, 0);
    Send(h, BM_SETCHECK, BST_CHECKED, 0);
  }
  Notify(h, BN_CLICKED);
}

void PaintCheckMark(Canvas& c, RECT box, COLORREF colour) {
  int w = box.right - box.left;
  // a tick: down from the left third, up to the right
  for (int i = 0; i < w / 3; ++i)
    for (int t = 0; t < 2; ++t) c.Pixel(box.left + w / 4 + i, box.top + w / 2 + i - 1 + t, colour);
  for (int i = 0; i < w / 2; ++i)
    for (int t = 0; t < 2; ++t) c.Pixel(box.left + w / 4 + w / 3 + i - 1, box.top + w / 2 + w / 3 - i - 2 + t, colour);
}

void PaintButton(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<ButtonState>(h);
  if (!st) return;
  DWORD style = StyleOf(h);
  UINT t = style & BS_TYPEMASK;
  HFONT font = FontOf(h);
  std::u16string text = TextOf(h);
  std::u16string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // mnemonic marks are not drawn
    shown += text[i];
  }
  bool focus = GetFocus() == h;
  Canvas& c = p.c;
  RECT rc = p.rc;
  if (t == BS_OWNERDRAW) {
    UINT state = (st->pushed ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (Disabled(h) ? ODS_DISABLED : 0);
    SendDrawItem(h, ODT_BUTTON, 0, state, p.dc, rc, 0);
    return;
  }
  if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE)) {
    COLORREF face = ControlBackground(h, p.dc, WM_CTLCOLORBTN, COLOR_BTNFACE);
    (void)face;
    c.Fill(rc, SysColor(st->pushed || (IsCheckType(t) && st->check) ? COLOR_3DLIGHT : COLOR_BTNFACE));
    c.Frame(rc, SysColor(t == BS_DEFPUSHBUTTON || focus ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW),
            t == BS_DEFPUSHBUTTON ? 2 : 1);
    int align = (style & BS_CENTER) == BS_LEFT ? 0 : (style & BS_CENTER) == BS_RIGHT ? 2 : 1;
    RECT tr = rc;
    InflateRect(&tr, -4, -1);
    IconImage img;
    if (st->image && st->imageType == IMAGE_ICON && IconPixels(static_cast<HICON>(st->image), &img)) {
      HICON icon = static_cast<HICON>(st->image);
      int iconY = (rc.bottom - img.height) / 2;
      // BS_ICON shows the picture alone; otherwise picture and caption sit
      // side by side as one group, the picture first.
      if ((style & BS_ICON) || shown.empty()) {
        DrawIconInto(c, icon, (rc.right - img.width) / 2, iconY);
        return;
      }
      const int gap = Scale(4);
      int group = img.width + gap + TextWidth(font, shown);
      int left = align == 0 ? tr.left : align == 2 ? tr.right - group : (rc.right - group) / 2;
      left = std::max(left, static_cast<int>(tr.left));
      DrawIconInto(c, icon, left, iconY);
      tr.left = left + img.width + gap;
      align = 0;
    }
    c.TextIn(tr, shown, font, TextColour(h, COLOR_BTNTEXT), align, true);
    return;
  }
  COLORREF bg = ControlBackground(h, p.dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  c.Fill(rc, bg);
  FontMetrics m = MetricsOf(font);
  if (t == BS_GROUPBOX) {
    int top = m.height / 2;
    c.Frame(RECT{0, top, rc.right, rc.bottom}, SysColor(COLOR_BTNSHADOW));
    int w = TextWidth(font, shown);
    if (!shown.empty()) {
      c.Fill(RECT{6, 0, 6 + w + 4, m.height}, bg);
      c.Text(8, 0, shown, font, TextColour(h, COLOR_BTNTEXT));
    }
    return;
  }
  int box = Scale(13);
  int y = (rc.bottom - box) / 2;
  RECT b{0, y, box, y + box};
  bool leftText = (style & BS_LEFTTEXT) != 0;
  if (leftText) OffsetRect(&b, rc.right - box, 0);
  COLORREF inside = SysColor(Disabled(h) ? COLOR_BTNFACE : COLOR_WINDOW);
  if (IsRadio(t)) {
    // a ring, and a dot when chosen
    double r = box / 2.0, cx = b.left + r, cy = b.top + r;
    for (int yy = b.top; yy < b.bottom; ++yy)
      for (int xx = b.left; xx < b.right; ++xx) {
        double dx = xx + 0.5 - cx, dy = yy + 0.5 - cy, d = dx * dx + dy * dy;
        if (d <= (r - 1) * (r - 1))
          c.Pixel(xx, yy, inside);
        else if (d <= r * r)
          c.Pixel(xx, yy, SysColor(COLOR_BTNSHADOW));
        if (st->check && d <= (r / 2.2) * (r / 2.2)) c.Pixel(xx, yy, TextColour(h, COLOR_WINDOWTEXT));
      }
  } else {
    c.Fill(b, inside);
    c.Frame(b, SysColor(COLOR_BTNSHADOW));
    if (st->check == BST_CHECKED) PaintCheckMark(c, b, TextColour(h, COLOR_WINDOWTEXT));
    if (st->check == BST_INDETERMINATE) {
      RECT in = b;
      InflateRect(&in, -3, -3);
      c.Fill(in, SysColor(COLOR_GRAYTEXT));
    }
  }
  RECT tr = rc;
  if (leftText)
    tr.right -= box + Scale(4);
  else
    tr.left += box + Scale(4);
  c.TextIn(tr, shown, font, TextColour(h, COLOR_BTNTEXT), leftText ? 2 : 0, true);
  if (focus) c.Frame(RECT{tr.left - 1, tr.top, std::min<LONG>(tr.right, tr.left + TextWidth(font, shown) + 1), tr.bottom},
                     SysColor(COLOR_BTNSHADOW));
}

// ---- statics ----

struct StaticState : ControlState {
  HANDLE icon = nullptr, bitmap = nullptr;
};

void PaintStatic(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<StaticState>(h);
  if (!st) return;
  DWORD style = StyleOf(h);
  UINT t = style & SS_TYPEMASK;
  Canvas& c = p.c;
  if (t == SS_OWNERDRAW) {
    SendDrawItem(h, ODT_STATIC, 0, Disabled(h) ? ODS_DISABLED : 0, p.dc, p.rc, 0);
    return;
  }
  COLORREF bg = ControlBackground(h, p.dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  switch (t) {
    case SS_BLACKRECT: c.Fill(p.rc, SysColor(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: c.Fill(p.rc, SysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: c.Fill(p.rc, SysColor(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: c.Frame(p.rc, SysColor(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: c.Frame(p.rc, SysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: c.Frame(p.rc, SysColor(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ:
      c.Fill(RECT{0, 0, p.rc.right, 1}, SysColor(COLOR_BTNSHADOW));
      c.Fill(RECT{0, 1, p.rc.right, 2}, SysColor(COLOR_BTNHIGHLIGHT));
      return;
    case SS_ETCHEDVERT:
      c.Fill(RECT{0, 0, 1, p.rc.bottom}, SysColor(COLOR_BTNSHADOW));
      c.Fill(RECT{1, 0, 2, p.rc.bottom}, SysColor(COLOR_BTNHIGHLIGHT));
      return;
    case SS_ETCHEDFRAME: c.Frame(p.rc, SysColor(COLOR_BTNSHADOW)); return;
    default: break;
  }
  c.Fill(p.rc, bg);
  if (t == SS_ICON) {
    if (st->icon) {
      IconImage img;
      int x = 0, y = 0;
      if ((style & SS_CENTERIMAGE) && IconPixels(static_cast<HICON>(st->icon), &img)) {
        x = (p.rc.right - img.width) / 2;
        y = (p.rc.bottom - img.height) / 2;
      }
      DrawIconInto(c, static_cast<HICON>(st->icon), x, y);
    }
    return;
  }
  if (t == SS_BITMAP) return;  // bitmaps are drawn by the GDI
  HFONT font = FontOf(h);
  std::u16string text;
  std::u16string raw = TextOf(h);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (!(style & SS_NOPREFIX) && raw[i] == u'&' && i + 1 < raw.size()) ++i;
    text += raw[i];
  }
  int align = t == SS_CENTER ? 1 : t == SS_RIGHT ? 2 : 0;
  COLORREF fg = TextColour(h, COLOR_WINDOWTEXT);
  if (t == SS_LEFTNOWORDWRAP || t == SS_SIMPLE) {
    c.TextIn(p.rc, text, font, fg, 0, false);
    return;
  }
  int lineHeight = MetricsOf(font).height, y = 0;
  for (const std::u16string& line : Wrap(font, text, p.rc.right)) {
    c.TextIn(RECT{0, y, p.rc.right, y + lineHeight}, line, font, fg, align, false);
    y += lineHeight;
  }
}

// ---- edits ----

struct EditState : ControlState {
  DWORD start = 0, end = 0;
  UINT limit = 0x7FFE;
  char16_t password = 0;
  bool modified = false, canUndo = false;
  std::u16string undoText;
  DWORD undoStart = 0, undoEnd = 0;
};

void EditChanged(HWND h) {
  Notify(h, EN_UPDATE);
  Repaint(h);
  Notify(h, EN_CHANGE);
}

// Replaces the selection; false when the limit or the style refuses it.
bool EditReplace(HWND h, std::u16string insert, bool undoable, bool byUser) {
  auto* st = StateOf<EditState>(h);
  if (!st) return false;
  DWORD style = StyleOf(h);
  if (style & ES_UPPERCASE)
    insert = Upper(insert);
  else if (style & ES_LOWERCASE)
    for (auto& ch : insert)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  if (!(style & ES_MULTILINE)) {
    // A single line keeps what comes before a line break.
    size_t cut = insert.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) insert.resize(cut);
  }
  std::u16string text = TextOf(h);
  DWORD a = std::min<DWORD>(st->start, static_cast<DWORD>(text.size())), b = std::min<DWORD>(st->end, static_cast<DWORD>(text.size()));
  if (a > b) std::swap(a, b);
  size_t after = text.size() - (b - a);
  if (byUser && after + insert.size() > st->limit) {
    size_t room = st->limit > after ? st->limit - after : 0;
    if (room == 0) {
      Notify(h, EN_MAXTEXT);
      return false;
    }
    insert.resize(room);
  }
  if (undoable) {
    st->undoText = text;
    st->undoStart = st->start;
    st->undoEnd = st->end;
    st->canUndo = true;
  }
  text.replace(a, b - a, insert);
  {
    Lock g(S().lock);
    if (Window* w = Peek(h)) w->text = text;
  }
  st->start = st->end = a + static_cast<DWORD>(insert.size());
  st->modified = true;
  EditChanged(h);
  return true;
}

void PaintEdit(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<EditState>(h);
  if (!st) return;
  DWORD style = StyleOf(h);
  bool greyed = (style & ES_READONLY) || Disabled(h);
  COLORREF bg = greyed ? ControlBackground(h, p.dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE)
                       : ControlBackground(h, p.dc, WM_CTLCOLOREDIT, COLOR_WINDOW);
  Canvas& c = p.c;
  c.Fill(p.rc, bg);
  HFONT font = FontOf(h);
  std::u16string text = TextOf(h);
  if (st->password) text.assign(text.size(), st->password);
  COLORREF fg = TextColour(h, COLOR_WINDOWTEXT);
  FontMetrics m = MetricsOf(font);
  if (style & ES_MULTILINE) {
    int y = 0;
    for (const std::u16string& line : Wrap(font, text, p.rc.right - 2)) {
      c.Text(1, y, line, font, fg);
      y += m.height;
    }
    return;
  }
  int w = TextWidth(font, text);
  int x = (style & ES_CENTER) == ES_CENTER ? (p.rc.right - w) / 2 : (style & ES_RIGHT) ? p.rc.right - w - 1 : 1;
  int y = std::max(0, (static_cast<int>(p.rc.bottom) - m.height) / 2);
  bool focus = GetFocus() == h;
  DWORD a = std::min(st->start, st->end), b = std::max(st->start, st->end);
  b = std::min<DWORD>(b, static_cast<DWORD>(text.size()));
  if (focus && a < b) {
    int x0 = x + TextWidth(font, std::u16string_view(text).substr(0, a));
    int x1 = x + TextWidth(font, std::u16string_view(text).substr(0, b));
    c.Text(x, y, text, font, fg);
    c.Fill(RECT{x0, y, x1, y + m.height}, SysColor(COLOR_HIGHLIGHT));
    Canvas sub = c;
    RECT local{x0 + c.ox, y + c.oy, x1 + c.ox, y + m.height + c.oy};
    IntersectRect(&sub.clip, &c.clip, &local);
    sub.Text(x, y, text, font, SysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    c.Text(x, y, text, font, fg);
  }
  if (focus && a == b) {
    int cx = x + TextWidth(font, std::u16string_view(text).substr(0, std::min<size_t>(a, text.size())));
    c.Fill(RECT{cx, y, cx + 1, y + m.height}, fg);
  }
}

// ---- list boxes and combo boxes share their items ----

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
};

struct Items {
  std::vector<Item> items;
  bool sorted = false, strings = true;
  // Index of the new item, or -1 (-2 no memory is not reached here).
  int Insert(int at, LPARAM lp) {
    Item it;
    if (strings) {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      it.text = s ? s : u"";
    } else {
      it.data = static_cast<ULONG_PTR>(lp);
    }
    if (at < 0 && sorted && strings) {
      auto pos = std::upper_bound(items.begin(), items.end(), it,
                                  [](const Item& a, const Item& b) { return Upper(a.text) < Upper(b.text); });
      at = static_cast<int>(pos - items.begin());
    }
    if (at < 0 || at > static_cast<int>(items.size())) {
      if (at > static_cast<int>(items.size())) return -1;
      at = static_cast<int>(items.size());
    }
    items.insert(items.begin() + at, std::move(it));
    return at;
  }
  int Find(int after, LPCWSTR s, bool exact) const {
    if (!s || items.empty()) return -1;
    int n = static_cast<int>(items.size());
    int start = after < 0 || after >= n ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
      int i = (start + k) % n;
      if (exact ? SameNoCase(items[i].text, s) : StartsNoCase(items[i].text, s)) return i;
    }
    return -1;
  }
  bool Valid(WPARAM i) const { return static_cast<size_t>(i) < items.size(); }
};

// ---- list boxes ----

struct ListState : ControlState {
  Items list;
  int cur = -1, top = 0, caret = 0;
  UINT itemHeight = 16;
  std::vector<bool> selected;  // multiple selection
  bool scrolls = false;        // made with WS_VSCROLL
};

// A list made with a vertical bar shows it only while it has more rows
// than fit, unless LBS_DISABLENOSCROLL keeps it.
void FitListScrollBar(HWND h) {
  auto* st = StateOf<ListState>(h);
  if (!st || !st->scrolls || (StyleOf(h) & LBS_DISABLENOSCROLL) || st->itemHeight == 0) return;
  RECT rc = ClientRectOf(h);
  size_t fit = static_cast<size_t>(rc.bottom / static_cast<LONG>(st->itemHeight));
  bool need = st->list.items.size() > fit;
  if (need != ((StyleOf(h) & WS_VSCROLL) != 0)) ShowScrollBar(h, SB_VERT, need);
}

bool MultiSel(HWND h) { return (StyleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int ListRowAt(HWND h, POINT p) {
  auto* st = StateOf<ListState>(h);
  if (!st || st->itemHeight == 0 || p.y < 0) return -1;
  int row = st->top + p.y / static_cast<int>(st->itemHeight);
  return row < static_cast<int>(st->list.items.size()) ? row : -1;
}

void ListNotify(HWND h, UINT code) {
  if (StyleOf(h) & LBS_NOTIFY) Notify(h, code);
}

void ListSelect(HWND h, int row, bool notify) {
  auto* st = StateOf<ListState>(h);
  if (!st) return;
  bool changed;
  if (MultiSel(h)) {
    if (row < 0 || static_cast<size_t>(row) >= st->selected.size()) return;
    st->selected[row] = !st->selected[row];
    st->caret = row;
    changed = true;
  } else {
    changed = st->cur != row;
    st->cur = row;
    st->caret = std::max(row, 0);
  }
  Repaint(h);
  if (changed && notify) ListNotify(h, LBN_SELCHANGE);
}

void PaintRows(Canvas& c, HWND h, const Items& items, int top, UINT itemHeight, int cur, const std::vector<bool>* sel,
               RECT rc, HDC dc, UINT odType, bool ownerDraw) {
  HFONT font = FontOf(h);
  int ih = static_cast<int>(std::max<UINT>(itemHeight, 1));
  for (int i = top, y = 0; i < static_cast<int>(items.items.size()) && y < rc.bottom; ++i, y += ih) {
    RECT row{0, y, rc.right, y + ih};
    bool chosen = sel ? (*sel)[i] : i == cur;
    if (ownerDraw) {
      UINT state = (chosen ? ODS_SELECTED : 0) | (Disabled(h) ? ODS_DISABLED : 0);
      SendDrawItem(h, odType, static_cast<UINT>(i), state, dc, row, items.items[i].data);
      continue;
    }
    if (chosen && !Disabled(h)) c.Fill(row, SysColor(COLOR_HIGHLIGHT));
    RECT tr = row;
    tr.left += 2;
    c.TextIn(tr, items.items[i].text, font, chosen && !Disabled(h) ? SysColor(COLOR_HIGHLIGHTTEXT) : TextColour(h, COLOR_WINDOWTEXT),
             0, true);
  }
}

void PaintList(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<ListState>(h);
  if (!st) return;
  COLORREF bg = ControlBackground(h, p.dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW);
  p.c.Fill(p.rc, bg);
  bool owner = (StyleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  PaintRows(p.c, h, st->list, st->top, st->itemHeight, st->cur, MultiSel(h) ? &st->selected : nullptr, p.rc, p.dc,
            ODT_LISTBOX, owner);
}

// ---- combo boxes ----

struct ComboState : ControlState {
  Items list;
  int cur = -1, hot = -1;
  bool dropped = false, hasFocus = false, quiet = false, extendedUi = false;
  HWND edit = nullptr, popup = nullptr;
  UINT itemHeight = 16, fieldHeight = 18;
  int minVisible = 30;
  UINT droppedWidth = 0;
  int droppedHeight = 0;
};

struct ComboListState : ControlState {
  HWND combo = nullptr;
  bool tracking = false;
};

UINT ComboType(HWND h) { return StyleOf(h) & 3; }
bool ComboOwnerDraw(HWND h) { return (StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
int ButtonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

void ComboSetEditText(HWND h, const std::u16string& text) {
  auto* st = StateOf<ComboState>(h);
  if (!st || !st->edit) return;
  st->quiet = true;
  SetWindowTextW(st->edit, text.c_str());
  Send(st->edit, EM_SETSEL, 0, -1);
  st = StateOf<ComboState>(h);
  if (st) st->quiet = false;
}

void ComboLayout(HWND h) {
  auto* st = StateOf<ComboState>(h);
  if (!st) return;
  RECT wr;
  GetWindowRect(h, &wr);
  int width = wr.right - wr.left;
  if (ComboType(h) != CBS_SIMPLE) {
    Lock g(S().lock);
    Window* w = Peek(h);
    w->rect.bottom = w->rect.top + static_cast<LONG>(st->fieldHeight) + 6;
    RecalcClient(*w);
  }
  if (st->edit) {
    int ew = width - 6 - (ComboType(h) == CBS_SIMPLE ? 0 : ButtonWidth());
    MoveWindow(st->edit, 3, 3, std::max(ew, 0), static_cast<int>(st->fieldHeight), FALSE);
  }
}

void ComboClose(HWND h, bool ok) {
  auto* st = StateOf<ComboState>(h);
  if (!st || !st->dropped) return;
  st->dropped = false;
  HWND popup = st->popup;
  if (popup) {
    ShowWindow(popup, SW_HIDE);
    if (GetCapture() == popup) ReleaseCapture();
  }
  Notify(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  Notify(h, CBN_CLOSEUP);
  Repaint(h);
}

void ComboOpen(HWND h) {
  auto* st = StateOf<ComboState>(h);
  if (!st || st->dropped || ComboType(h) == CBS_SIMPLE) return;
  Notify(h, CBN_DROPDOWN);
  st = StateOf<ComboState>(h);
  if (!st || !st->popup) return;
  st->dropped = true;
  st->hot = st->cur;
  RECT wr;
  GetWindowRect(h, &wr);
  int rows = std::max<int>(1, static_cast<int>(st->list.items.size()));
  int height = rows * static_cast<int>(st->itemHeight) + 2;
  int width = std::max<int>(wr.right - wr.left, static_cast<int>(st->droppedWidth));
  HWND popup = st->popup;
  if (auto* ls = StateOf<ComboListState>(popup)) ls->tracking = false;
  SetWindowPos(popup, nullptr, wr.left, wr.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetCapture(popup);
  Repaint(popup);
}

void ComboPick(HWND h, int row) {
  auto* st = StateOf<ComboState>(h);
  if (!st) return;
  if (row >= 0 && row < static_cast<int>(st->list.items.size())) {
    st->cur = row;
    std::u16string text = st->list.items[row].text;
    ComboSetEditText(h, text);
    Repaint(h);
    Notify(h, CBN_SELCHANGE);
  }
  ComboClose(h, true);
}

void ComboSelectBy(HWND h, int delta) {
  auto* st = StateOf<ComboState>(h);
  if (!st || st->list.items.empty()) return;
  int n = static_cast<int>(st->list.items.size());
  int row = st->cur < 0 ? 0 : std::clamp(st->cur + delta, 0, n - 1);
  if (row == st->cur) return;
  st->cur = row;
  ComboSetEditText(h, st->list.items[row].text);
  Repaint(h);
  if (st->popup) Repaint(st->popup);
  Notify(h, CBN_SELCHANGE);
}

RECT ComboButtonRect(HWND h) {
  RECT rc = ClientRectOf(h);
  return RECT{rc.right - ButtonWidth() - 2, 2, rc.right - 2, rc.bottom - 2};
}

void PaintCombo(HWND h) {
  PaintScope p(h);
  auto* st = StateOf<ComboState>(h);
  if (!st) return;
  Canvas& c = p.c;
  UINT type = ComboType(h);
  COLORREF bg = Disabled(h) ? SysColor(COLOR_BTNFACE) : ControlBackground(h, p.dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW);
  c.Fill(p.rc, bg);
  c.Frame(p.rc, SysColor(COLOR_BTNSHADOW));
  if (type == CBS_SIMPLE) return;
  RECT b = ComboButtonRect(h);
  c.Fill(b, SysColor(st->dropped ? COLOR_3DLIGHT : COLOR_BTNFACE));
  // the arrow
  int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2 - 1;
  for (int i = 0; i < 4; ++i) c.Fill(RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, TextColour(h, COLOR_BTNTEXT));
  if (type != CBS_DROPDOWNLIST) return;
  RECT field{3, 3, b.left - 1, 3 + static_cast<LONG>(st->fieldHeight)};
  bool focus = GetFocus() == h && !st->dropped;
  if (ComboOwnerDraw(h)) {
    UINT state = ODS_COMBOBOXEDIT | (focus ? ODS_SELECTED | ODS_FOCUS : 0) | (Disabled(h) ? ODS_DISABLED : 0);
    ULONG_PTR data = st->cur >= 0 && st->cur < static_cast<int>(st->list.items.size()) ? st->list.items[st->cur].data : 0;
    SendDrawItem(h, ODT_COMBOBOX, static_cast<UINT>(st->cur), state, p.dc, field, data);
    return;
  }
  if (focus) c.Fill(field, SysColor(COLOR_HIGHLIGHT));
  if (st->cur >= 0 && st->cur < static_cast<int>(st->list.items.size())) {
    RECT tr = field;
    tr.left += 2;
    c.TextIn(tr, st->list.items[st->cur].text, FontOf(h),
             focus ? SysColor(COLOR_HIGHLIGHTTEXT) : TextColour(h, COLOR_WINDOWTEXT), 0, true);
  }
}

void PaintComboList(HWND h) {
  PaintScope p(h);
  auto* ls = StateOf<ComboListState>(h);
  if (!ls) return;
  auto* st = StateOf<ComboState>(ls->combo);
  p.c.Fill(p.rc, SysColor(COLOR_WINDOW));
  if (!st) return;
  PaintRows(p.c, ls->combo, st->list, 0, st->itemHeight, st->hot, nullptr, p.rc, p.dc, ODT_COMBOBOX,
            ComboOwnerDraw(ls->combo));
}

LRESULT ItemText(const Items& items, WPARAM i, LPARAM buffer) {
  if (!items.Valid(i)) return -1;
  const std::u16string& t = items.items[i].text;
  if (!items.strings) {
    if (buffer) std::memcpy(reinterpret_cast<void*>(buffer), &items.items[i].data, sizeof(ULONG_PTR));
    return sizeof(ULONG_PTR);
  }
  if (buffer) {
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    t.copy(out, t.size());
    out[t.size()] = 0;
  }
  return static_cast<LRESULT>(t.size());
}

}  // namespace

// ---- procedures ----

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<ButtonState>(h);
  if (!st) return 0;
  UINT t = ButtonType(h);
  switch (msg) {
    case WM_GETDLGCODE:
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case BM_GETCHECK: return IsCheckType(t) ? st->check : 0;
    case BM_SETCHECK: {
      if (!IsCheckType(t)) return 0;
      UINT v = static_cast<UINT>(wp) > BST_INDETERMINATE ? BST_CHECKED : static_cast<UINT>(wp);
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      if (st->check != v) {
        st->check = v;
        Repaint(h);
      }
      return 0;
    }
    case BM_GETSTATE:
      return st->check | (st->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
      st->pushed = wp != 0;
      Repaint(h);
      return 0;
    case BM_SETSTYLE: {
      Lock g(S().lock);
      if (Window* w = Peek(h)) w->style = (w->style & ~static_cast<DWORD>(0xFFFF)) | LOWORD(wp);
      if (lp) Invalidate(h, nullptr, true, false);
      return 0;
    }
    case BM_CLICK:
      if (!Disabled(h)) ButtonClicked(h);
      return 0;
    case BM_GETIMAGE: return st->imageType == wp ? reinterpret_cast<LRESULT>(st->image) : 0;
    case BM_SETIMAGE: {
      HANDLE old = st->imageType == wp ? st->image : nullptr;
      st->image = reinterpret_cast<HANDLE>(lp);
      st->imageType = static_cast<UINT>(wp);
      Repaint(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_LBUTTONDBLCLK:
      if (IsRadio(t) || t == BS_OWNERDRAW || (StyleOf(h) & BS_NOTIFY)) {
        Notify(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (t == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      st = StateOf<ButtonState>(h);
      if (!st) return 0;
      SetCapture(h);
      st = StateOf<ButtonState>(h);
      if (!st) return 0;
      st->tracking = st->pushed = true;
      Repaint(h);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        RECT rc = ClientRectOf(h);
        bool inside = PtInRect(&rc, PointOf(lp));
        if (inside != st->pushed) {
          st->pushed = inside;
          Repaint(h);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!st->tracking) return 0;
      st->tracking = false;
      RECT rc = ClientRectOf(h);
      bool inside = PtInRect(&rc, PointOf(lp));
      st->pushed = false;
      ReleaseCapture();
      Repaint(h);
      if (inside) ButtonClicked(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (st->tracking && reinterpret_cast<HWND>(lp) != h) {
        st->tracking = st->pushed = false;
        Repaint(h);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && t != BS_GROUPBOX) {
        st->spaceDown = st->pushed = true;
        Repaint(h);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wp == VK_SPACE && st->spaceDown) {
        st->spaceDown = st->pushed = false;
        Repaint(h);
        ButtonClicked(h);
        return 0;
      }
      break;
    case WM_CHAR: return 0;
    case WM_SETFOCUS:
      Repaint(h);
      if (StyleOf(h) & BS_NOTIFY) Notify(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->spaceDown = false;
      if (st->pushed && !st->tracking) st->pushed = false;
      Repaint(h);
      if (StyleOf(h) & BS_NOTIFY) Notify(h, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE: Repaint(h); return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      Repaint(h);
      return r;
    }
    case WM_PAINT: PaintButton(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return t == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<StaticState>(h);
  if (!st) return 0;
  DWORD style = StyleOf(h);
  switch (msg) {
    case WM_NCCREATE: {
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      if ((style & SS_TYPEMASK) == SS_ICON && cs && cs->lpszName) {
        // The text comes from a template: "#123" names icon 123, anything
        // else (digits out of range too) a named icon, found or not.
        LPCWSTR name = cs->lpszName;
        HICON icon = nullptr;
        if (IS_INTRESOURCE(name) || *name) icon = LoadIconW(cs->hInstance, name);
        if (auto* s2 = StateOf<StaticState>(h)) s2->icon = icon;
      }
      return r;
    }
    case STM_SETICON: {
      HANDLE old = st->icon;
      st->icon = reinterpret_cast<HANDLE>(wp);
      Repaint(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(st->icon);
    case STM_SETIMAGE: {
      HANDLE& slot = wp == IMAGE_BITMAP ? st->bitmap : st->icon;
      if (wp != IMAGE_BITMAP && wp != IMAGE_ICON && wp != IMAGE_CURSOR) return 0;
      HANDLE old = slot;
      slot = reinterpret_cast<HANDLE>(lp);
      Repaint(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      if (wp == IMAGE_BITMAP) return reinterpret_cast<LRESULT>(st->bitmap);
      if (wp == IMAGE_ICON || wp == IMAGE_CURSOR) return reinterpret_cast<LRESULT>(st->icon);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) Notify(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) Notify(h, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      Repaint(h);
      if (style & SS_NOTIFY) Notify(h, wp ? STN_ENABLE : STN_DISABLE);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      Repaint(h);
      return r;
    }
    case WM_PAINT: PaintStatic(h); return 0;
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<EditState>(h);
  if (!st) return 0;
  DWORD style = StyleOf(h);
  bool multi = (style & ES_MULTILINE) != 0;
  switch (msg) {
    case WM_NCCREATE:
      if (style & ES_PASSWORD) st->password = u'*';
      if (multi) st->limit = 0xFFFFFFFF;
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SETTEXT: {
      DefWindowProcW(h, msg, wp, lp);
      st = StateOf<EditState>(h);
      st->start = st->end = 0;
      st->canUndo = false;
      st->modified = false;
      if (!multi) {
        EditChanged(h);
      } else {
        Repaint(h);
      }
      return TRUE;
    }
    case WM_CHAR: {
      char16_t ch = static_cast<char16_t>(wp);
      if (ch == 0x1A) return Send(h, EM_UNDO, 0, 0), 0;  // Ctrl+Z
      if (ch == 0x01) return Send(h, EM_SETSEL, 0, -1), 0;
      if (style & ES_READONLY) return 0;
      if (ch == VK_BACK) {
        if (st->start == st->end && st->start > 0) st->start = st->end - 1;
        if (st->start != st->end) EditReplace(h, u"", true, true);
        return 0;
      }
      if (ch == u'\r' && multi && (style & ES_WANTRETURN)) {
        EditReplace(h, u"\r\n", true, true);
        return 0;
      }
      if (ch < 0x20) return 0;
      if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) return 0;
      EditReplace(h, std::u16string(1, ch), true, true);
      return 0;
    }
    case WM_KEYDOWN: {
      size_t len = TextOf(h).size();
      bool shift = GetKeyState(VK_SHIFT) < 0;
      auto caretTo = [&](DWORD pos) {
        st->end = pos;
        if (!shift) st->start = pos;
        Repaint(h);
      };
      switch (wp) {
        case VK_DELETE:
          if (style & ES_READONLY) return 0;
          if (st->start == st->end && st->end < len) st->end = st->start + 1;
          if (st->start != st->end) EditReplace(h, u"", true, true);
          return 0;
        case VK_LEFT: caretTo(st->end > 0 ? st->end - 1 : 0); return 0;
        case VK_RIGHT: caretTo(std::min<DWORD>(st->end + 1, static_cast<DWORD>(len))); return 0;
        case VK_HOME: caretTo(0); return 0;
        case VK_END: caretTo(static_cast<DWORD>(len)); return 0;
        default: break;
      }
      return DefWindowProcW(h, msg, wp, lp);
    }
    case EM_GETSEL: {
      DWORD a = std::min(st->start, st->end), b = std::max(st->start, st->end);
      if (wp) *reinterpret_cast<DWORD*>(wp) = a;
      if (lp) *reinterpret_cast<DWORD*>(lp) = b;
      return a > 0xFFFF || b > 0xFFFF ? -1 : MAKELRESULT(a, b);
    }
    case EM_SETSEL: {
      DWORD len = static_cast<DWORD>(TextOf(h).size());
      int a = static_cast<int>(wp), b = static_cast<int>(lp);
      if (a == -1) {
        st->start = st->end;  // no selection; the caret stays
      } else {
        if (b < 0) b = static_cast<int>(len);
        DWORD ua = std::min<DWORD>(static_cast<DWORD>(std::max(a, 0)), len), ub = std::min<DWORD>(static_cast<DWORD>(b), len);
        st->start = std::min(ua, ub);
        st->end = std::max(ua, ub);
      }
      Repaint(h);
      return 0;
    }
    case EM_REPLACESEL: {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      EditReplace(h, s ? s : u"", wp != 0, false);
      return 0;
    }
    case EM_LIMITTEXT:
      st->limit = wp ? static_cast<UINT>(wp) : (multi ? 0xFFFFFFFF : 0x7FFFFFFE);
      return 0;
    case EM_GETLIMITTEXT: return st->limit;
    case EM_CANUNDO: return st->canUndo ? TRUE : FALSE;
    case WM_UNDO:
    case EM_UNDO: {
      if (!st->canUndo) return FALSE;
      // One level: undoing swaps the text with the kept one, so a second
      // undo redoes.
      std::u16string now = TextOf(h);
      DWORD s0 = st->start, e0 = st->end;
      {
        Lock g(S().lock);
        if (Window* w = Peek(h)) w->text = st->undoText;
      }
      st->start = st->undoStart;
      st->end = st->undoEnd;
      st->undoText = now;
      st->undoStart = s0;
      st->undoEnd = e0;
      st->modified = true;
      EditChanged(h);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
      st->canUndo = false;
      st->undoText.clear();
      return 0;
    case EM_SETPASSWORDCHAR: {
      st->password = static_cast<char16_t>(wp);
      Lock g(S().lock);
      if (Window* w = Peek(h)) w->style = wp ? (w->style | ES_PASSWORD) : (w->style & ~static_cast<DWORD>(ES_PASSWORD));
      Invalidate(h, nullptr, true, false);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return st->password;
    case EM_SETREADONLY: {
      {
        Lock g(S().lock);
        if (Window* w = Peek(h)) w->style = wp ? (w->style | ES_READONLY) : (w->style & ~static_cast<DWORD>(ES_READONLY));
      }
      Repaint(h);
      return TRUE;
    }
    case EM_GETMODIFY: return st->modified ? TRUE : FALSE;
    case EM_SETMODIFY: st->modified = wp != 0; return 0;
    case EM_GETLINECOUNT: {
      if (!multi) return 1;
      std::u16string t = TextOf(h);
      return 1 + std::count(t.begin(), t.end(), u'\n');
    }
    case EM_SCROLLCARET: return TRUE;
    case WM_CLEAR:
      if (!(style & ES_READONLY) && st->start != st->end) EditReplace(h, u"", true, false);
      return 0;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE: return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      st = StateOf<EditState>(h);
      if (!st) return 0;
      // The caret goes to the nearest character boundary.
      std::u16string t = TextOf(h);
      if (st->password) t.assign(t.size(), st->password);
      int x = PointOf(lp).x - 1;
      DWORD pos = 0;
      HFONT font = FontOf(h);
      while (pos < t.size() && TextWidth(font, std::u16string_view(t).substr(0, pos + 1)) <= x) ++pos;
      st->start = st->end = pos;
      Repaint(h);
      return 0;
    }
    case WM_LBUTTONDBLCLK: Send(h, EM_SETSEL, 0, -1); return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* m = reinterpret_cast<MSG*>(lp);
      if (multi && (style & ES_WANTRETURN) && m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS:
      Repaint(h);
      Notify(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Repaint(h);
      Notify(h, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_STYLECHANGED: Repaint(h); return 0;
    case WM_PAINT: PaintEdit(h); return 0;
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<ListState>(h);
  if (!st) return 0;
  DWORD style = StyleOf(h);
  auto resize = [&] {
    if (MultiSel(h)) st->selected.resize(st->list.items.size(), false);
  };
  switch (msg) {
    case WM_CREATE: {
      st->list.sorted = (style & LBS_SORT) != 0;
      bool owner = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
      st->list.strings = !owner || (style & LBS_HASSTRINGS);
      UINT hgt = static_cast<UINT>(MetricsOf(FontOf(h)).height);
      if (owner) hgt = Measure(h, ODT_LISTBOX, 0, hgt);
      if ((st = StateOf<ListState>(h))) {
        st->itemHeight = hgt;
        st->scrolls = (style & WS_VSCROLL) != 0;
      }
      FitListScrollBar(h);
      return 0;
    }
    case WM_SETFONT: {
      DefWindowProcW(h, msg, wp, lp);
      if (!(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)))
        st->itemHeight = static_cast<UINT>(MetricsOf(FontOf(h)).height);
      FitListScrollBar(h);
      return 0;
    }
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      int at = st->list.Insert(msg == LB_ADDSTRING ? -1 : static_cast<int>(wp), lp);
      if (at < 0) return LB_ERR;
      if (MultiSel(h)) st->selected.insert(st->selected.begin() + at, false);
      if (!MultiSel(h) && st->cur >= at) ++st->cur;
      FitListScrollBar(h);
      Repaint(h);
      return at;
    }
    case LB_DELETESTRING: {
      if (!st->list.Valid(wp)) return LB_ERR;
      st->list.items.erase(st->list.items.begin() + static_cast<int>(wp));
      if (MultiSel(h)) st->selected.erase(st->selected.begin() + static_cast<int>(wp));
      if (st->cur == static_cast<int>(wp)) st->cur = -1;
      else if (st->cur > static_cast<int>(wp)) --st->cur;
      FitListScrollBar(h);
      Repaint(h);
      return static_cast<LRESULT>(st->list.items.size());
    }
    case LB_RESETCONTENT:
      st->list.items.clear();
      st->selected.clear();
      st->cur = -1;
      st->top = 0;
      FitListScrollBar(h);
      Repaint(h);
      return 0;
    case LB_GETCOUNT: return static_cast<LRESULT>(st->list.items.size());
    case LB_SETCURSEL:
      if (MultiSel(h)) return LB_ERR;
      if (!st->list.Valid(wp)) {
        st->cur = -1;
        Repaint(h);
        return LB_ERR;
      }
      st->cur = static_cast<int>(wp);
      st->caret = st->cur;
      Repaint(h);
      return st->cur;
    case LB_GETCURSEL: return MultiSel(h) ? st->caret : st->cur;
    case LB_SETSEL: {
      if (!MultiSel(h)) return LB_ERR;
      resize();
      if (static_cast<int>(lp) == -1) {
        std::fill(st->selected.begin(), st->selected.end(), wp != 0);
      } else {
        if (!st->list.Valid(static_cast<WPARAM>(lp))) return LB_ERR;
        st->selected[lp] = wp != 0;
      }
      Repaint(h);
      return 0;
    }
    case LB_GETSEL:
      if (!st->list.Valid(wp)) return LB_ERR;
      return MultiSel(h) ? (st->selected[wp] ? 1 : 0) : (st->cur == static_cast<int>(wp) ? 1 : 0);
    case LB_GETSELCOUNT:
      if (!MultiSel(h)) return LB_ERR;
      return std::count(st->selected.begin(), st->selected.end(), true);
    case LB_GETSELITEMS: {
      if (!MultiSel(h)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lp);
      int n = 0;
      for (size_t i = 0; i < st->selected.size() && n < static_cast<int>(wp); ++i)
        if (st->selected[i]) {
          if (out) out[n] = static_cast<int>(i);
          ++n;
        }
      return n;
    }
    case LB_GETTEXT: return ItemText(st->list, wp, lp);
    case LB_GETTEXTLEN:
      if (!st->list.Valid(wp)) return LB_ERR;
      return st->list.strings ? static_cast<LRESULT>(st->list.items[wp].text.size()) : sizeof(ULONG_PTR);
    case LB_FINDSTRING: return st->list.Find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
    case LB_FINDSTRINGEXACT: return st->list.Find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), true);
    case LB_SELECTSTRING: {
      int i = st->list.Find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
      if (i < 0) return LB_ERR;
      st->cur = i;
      Repaint(h);
      return i;
    }
    case LB_GETITEMDATA:
      if (!st->list.Valid(wp)) return LB_ERR;
      return static_cast<LRESULT>(st->list.items[wp].data);
    case LB_SETITEMDATA:
      if (!st->list.Valid(wp)) return LB_ERR;
      st->list.items[wp].data = static_cast<ULONG_PTR>(lp);
      return TRUE;
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) > 255 || LOWORD(lp) == 0) return LB_ERR;
      st->itemHeight = LOWORD(lp);
      FitListScrollBar(h);
      Repaint(h);
      return 0;
    case LB_GETITEMHEIGHT: return st->itemHeight;
    case LB_GETTOPINDEX: return st->top;
    case LB_SETTOPINDEX:
      if (!st->list.Valid(wp) && wp != 0) return LB_ERR;
      st->top = static_cast<int>(wp);
      Repaint(h);
      return 0;
    case LB_GETITEMRECT: {
      if (!st->list.Valid(wp) || !lp) return LB_ERR;
      RECT rc = ClientRectOf(h);
      int y = (static_cast<int>(wp) - st->top) * static_cast<int>(st->itemHeight);
      *reinterpret_cast<RECT*>(lp) = RECT{0, y, rc.right, y + static_cast<LONG>(st->itemHeight)};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      int row = ListRowAt(h, PointOf(lp));
      return row < 0 ? MAKELRESULT(st->list.items.size(), 1) : MAKELRESULT(row, 0);
    }
    case LB_SETCARETINDEX:
      if (!st->list.Valid(wp)) return LB_ERR;
      st->caret = static_cast<int>(wp);
      return 0;
    case LB_GETCARETINDEX: return st->caret;
    case LB_GETLISTBOXINFO: {
      RECT rc = ClientRectOf(h);
      return st->itemHeight ? rc.bottom / static_cast<int>(st->itemHeight) : 0;
    }
    case WM_LBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      int row = ListRowAt(h, PointOf(lp));
      if (row >= 0) ListSelect(h, row, true);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      int row = ListRowAt(h, PointOf(lp));
      if (row >= 0) {
        ListSelect(h, row, true);
        ListNotify(h, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      int n = static_cast<int>(st->list.items.size());
      if (n == 0) break;
      int row = st->cur;
      switch (wp) {
        case VK_UP: row = std::max(0, row - 1); break;
        case VK_DOWN: row = std::min(n - 1, row + 1); break;
        case VK_HOME: row = 0; break;
        case VK_END: row = n - 1; break;
        default: return DefWindowProcW(h, msg, wp, lp);
      }
      if (!MultiSel(h)) ListSelect(h, row, true);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      Repaint(h);
      ListNotify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Repaint(h);
      ListNotify(h, LBN_KILLFOCUS);
      return 0;
    case WM_SIZE: FitListScrollBar(h); return 0;
    case WM_ENABLE: Repaint(h); return 0;
    case WM_PAINT: PaintList(h); return 0;
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ls = StateOf<ComboListState>(h);
  if (!ls) return 0;
  HWND combo = ls->combo;
  auto rowAt = [&](POINT p) -> int {
    auto* st = StateOf<ComboState>(combo);
    RECT rc = ClientRectOf(h);
    if (!st || !PtInRect(&rc, p) || st->itemHeight == 0) return -1;
    int row = p.y / static_cast<int>(st->itemHeight);
    return row < static_cast<int>(st->list.items.size()) ? row : -1;
  };
  switch (msg) {
    case WM_LBUTTONDOWN: {
      RECT rc = ClientRectOf(h);
      if (!PtInRect(&rc, PointOf(lp))) {
        ComboClose(combo, false);  // a press anywhere else dismisses the list
        return 0;
      }
      ls->tracking = true;
      if (auto* st = StateOf<ComboState>(combo)) st->hot = rowAt(PointOf(lp));
      Repaint(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      int row = rowAt(PointOf(lp));
      auto* st = StateOf<ComboState>(combo);
      if (st && row >= 0 && row != st->hot) {
        st->hot = row;
        Repaint(h);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!ls->tracking) return 0;  // the release of the press that opened the list
      ls->tracking = false;
      int row = rowAt(PointOf(lp));
      if (row >= 0)
        ComboPick(combo, row);
      else
        ComboClose(combo, false);
      return 0;
    }
    case WM_CAPTURECHANGED: {
      auto* st = StateOf<ComboState>(combo);
      if (st && st->dropped && reinterpret_cast<HWND>(lp) != h) ComboClose(combo, false);
      return 0;
    }
    case WM_PAINT: PaintComboList(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = StateOf<ComboState>(h);
  if (!st) return 0;
  DWORD style = StyleOf(h);
  UINT type = style & 3;
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      st->list.sorted = (style & CBS_SORT) != 0;
      st->list.strings = !ComboOwnerDraw(h) || (style & CBS_HASSTRINGS);
      st->droppedHeight = cs ? cs->cy : 0;
      UINT text = static_cast<UINT>(MetricsOf(FontOf(h)).height);
      UINT field = text + 2, item = text;
      if (ComboOwnerDraw(h)) {
        field = Measure(h, ODT_COMBOBOX, static_cast<UINT>(-1), field);
        item = Measure(h, ODT_COMBOBOX, 0, item);
      }
      HWND root = GetAncestor(h, GA_ROOT);
      HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", u"", WS_POPUP | WS_BORDER, 0, 0, 0, 0, root, nullptr,
                                   cs ? cs->hInstance : nullptr, nullptr);
      if (auto* ls = StateOf<ComboListState>(popup)) ls->combo = h;
      HWND edit = nullptr;
      if (type != CBS_DROPDOWNLIST)
        edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | (style & CBS_AUTOHSCROLL ? ES_AUTOHSCROLL : 0), 0, 0,
                               0, 0, h, reinterpret_cast<HMENU>(1001), cs ? cs->hInstance : nullptr, nullptr);
      st = StateOf<ComboState>(h);
      if (!st) return -1;
      st->fieldHeight = field;
      st->itemHeight = item;
      st->popup = popup;
      st->edit = edit;
      ComboLayout(h);
      return 0;
    }
    case WM_DESTROY:
      if (st->popup && IsWindow(st->popup)) DestroyWindow(st->popup);
      if ((st = StateOf<ComboState>(h))) st->popup = nullptr;
      return 0;
    case WM_SETFONT: {
      DefWindowProcW(h, msg, wp, lp);
      if (st->edit) Send(st->edit, WM_SETFONT, wp, lp);
      if (!ComboOwnerDraw(h)) {
        UINT text = static_cast<UINT>(MetricsOf(FontOf(h)).height);
        st->fieldHeight = text + 2;
        st->itemHeight = text;
        ComboLayout(h);
      }
      Repaint(h);
      return 0;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      int at = st->list.Insert(msg == CB_ADDSTRING ? -1 : static_cast<int>(wp), lp);
      if (at < 0) return CB_ERR;
      if (st->cur >= at) ++st->cur;
      return at;
    }
    case CB_DELETESTRING: {
      if (!st->list.Valid(wp)) return CB_ERR;
      st->list.items.erase(st->list.items.begin() + static_cast<int>(wp));
      if (st->cur == static_cast<int>(wp)) st->cur = -1;
      else if (st->cur > static_cast<int>(wp)) --st->cur;
      Repaint(h);
      return static_cast<LRESULT>(st->list.items.size());
    }
    case CB_RESETCONTENT:
      st->list.items.clear();
      st->cur = -1;
      ComboSetEditText(h, u"");
      Repaint(h);
      return CB_OKAY;
    case CB_GETCOUNT: return static_cast<LRESULT>(st->list.items.size());
    case CB_GETCURSEL: return st->cur;
    case CB_SETCURSEL:
      if (!st->list.Valid(wp)) {
        st->cur = -1;
        ComboSetEditText(h, u"");
        Repaint(h);
        return CB_ERR;
      }
      st->cur = static_cast<int>(wp);
      ComboSetEditText(h, st->list.items[wp].text);
      Repaint(h);
      return static_cast<LRESULT>(wp);
    case CB_GETLBTEXT: return ItemText(st->list, wp, lp);
    case CB_GETLBTEXTLEN:
      if (!st->list.Valid(wp)) return CB_ERR;
      return st->list.strings ? static_cast<LRESULT>(st->list.items[wp].text.size()) : sizeof(ULONG_PTR);
    case CB_FINDSTRING: return st->list.Find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
    case CB_FINDSTRINGEXACT: return st->list.Find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), true);
    case CB_SELECTSTRING: {
      int i = st->list.Find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
      if (i < 0) return CB_ERR;
      return Send(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    case CB_GETITEMDATA:
      if (!st->list.Valid(wp)) return CB_ERR;
      return static_cast<LRESULT>(st->list.items[wp].data);
    case CB_SETITEMDATA:
      if (!st->list.Valid(wp)) return CB_ERR;
      st->list.items[wp].data = static_cast<ULONG_PTR>(lp);
      return TRUE;
    case CB_SETITEMHEIGHT: {
      if (lp <= 0 || lp > 255) return CB_ERR;
      if (static_cast<int>(wp) == -1) {
        st->fieldHeight = static_cast<UINT>(lp);
        ComboLayout(h);
      } else {
        st->itemHeight = static_cast<UINT>(lp);
      }
      Repaint(h);
      return 0;
    }
    case CB_GETITEMHEIGHT: return static_cast<int>(wp) == -1 ? st->fieldHeight : st->itemHeight;
    case CB_SHOWDROPDOWN:
      if (wp)
        ComboOpen(h);
      else
        ComboClose(h, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return st->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lp) return CB_ERR;
      RECT wr;
      GetWindowRect(h, &wr);
      int rows = std::max<int>(1, static_cast<int>(st->list.items.size()));
      *reinterpret_cast<RECT*>(lp) = RECT{wr.left, wr.top, std::max<LONG>(wr.right, wr.left + static_cast<LONG>(st->droppedWidth)),
                                          wr.bottom + rows * static_cast<LONG>(st->itemHeight) + 2};
      return TRUE;
    }
    case CB_LIMITTEXT:
      if (!st->edit) return CB_ERR;
      Send(st->edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_SETEDITSEL:
      if (!st->edit) return CB_ERR;
      Send(st->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int>(static_cast<short>(LOWORD(lp)))),
           static_cast<LPARAM>(static_cast<short>(HIWORD(lp))));
      return TRUE;
    case CB_GETEDITSEL:
      if (!st->edit) return CB_ERR;
      return Send(st->edit, EM_GETSEL, wp, lp);
    case CB_SETEXTENDEDUI: st->extendedUi = wp != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return st->extendedUi ? TRUE : FALSE;
    case CB_SETMINVISIBLE:
      if (static_cast<int>(wp) <= 0) return FALSE;
      st->minVisible = static_cast<int>(wp);
      return TRUE;
    case CB_GETMINVISIBLE: return st->minVisible;
    case CB_SETDROPPEDWIDTH: st->droppedWidth = static_cast<UINT>(wp); return st->droppedWidth;
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(h, &wr);
      return std::max<LRESULT>(wr.right - wr.left, st->droppedWidth);
    }
    case CB_GETTOPINDEX: return 0;
    case CB_SETTOPINDEX: return st->list.Valid(wp) ? 0 : CB_ERR;
    case CB_INITSTORAGE: return static_cast<LRESULT>(wp);
    case CB_GETCOMBOBOXINFO: return GetComboBoxInfo(h, reinterpret_cast<PCOMBOBOXINFO>(lp));
    case WM_SETTEXT: {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      if (st->edit) {
        ComboSetEditText(h, s ? s : u"");
        return TRUE;
      }
      int i = st->list.Find(-1, s, true);
      if (i < 0) return CB_ERR;
      Send(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (st->edit) return Send(st->edit, msg, wp, lp);
      std::u16string t = st->cur >= 0 && st->list.Valid(static_cast<WPARAM>(st->cur)) ? st->list.items[st->cur].text : u"";
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
      auto* buf = reinterpret_cast<LPWSTR>(lp);
      if (!buf || wp == 0) return 0;
      size_t n = std::min(t.size(), static_cast<size_t>(wp - 1));
      t.copy(buf, n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lp) == st->edit && st->edit) {
        switch (HIWORD(wp)) {
          case EN_UPDATE:
            if (!st->quiet) Notify(h, CBN_EDITUPDATE);
            return 0;
          case EN_CHANGE:
            if (!st->quiet) Notify(h, CBN_EDITCHANGE);
            return 0;
          case EN_SETFOCUS:
            if (!st->hasFocus) {
              st->hasFocus = true;
              Notify(h, CBN_SETFOCUS);
            }
            return 0;
          case EN_KILLFOCUS: {
            HWND to = GetFocus();
            if (to == h || (st->popup && to == st->popup)) return 0;
            st->hasFocus = false;
            ComboClose(h, false);
            Notify(h, CBN_KILLFOCUS);
            return 0;
          }
          default: return 0;
        }
      }
      return 0;
    case WM_SETFOCUS:
      if (st->edit) {
        SetFocus(st->edit);
        return 0;
      }
      if (!st->hasFocus) {
        st->hasFocus = true;
        Repaint(h);
        Notify(h, CBN_SETFOCUS);
      }
      return 0;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wp);
      if ((st->edit && to == st->edit) || (st->popup && to == st->popup)) return 0;
      if (st->hasFocus) {
        st->hasFocus = false;
        ComboClose(h, false);
        Repaint(h);
        Notify(h, CBN_KILLFOCUS);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      RECT b = ComboButtonRect(h);
      bool onButton = PtInRect(&b, PointOf(lp));
      HWND focusTarget = st->edit ? st->edit : h;
      if (GetFocus() != focusTarget) SetFocus(h);
      if (type == CBS_DROPDOWNLIST || onButton) ComboOpen(h);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_F4) {
        if (st->dropped)
          ComboClose(h, true);
        else
          ComboOpen(h);
        return 0;
      }
      if (st->dropped && wp == VK_RETURN) {
        ComboClose(h, true);
        return 0;
      }
      if (st->dropped && wp == VK_ESCAPE) {
        ComboClose(h, false);
        return 0;
      }
      if (wp == VK_DOWN || wp == VK_UP) {
        ComboSelectBy(h, wp == VK_DOWN ? 1 : -1);
        return 0;
      }
      if (wp == VK_HOME || wp == VK_END) {
        ComboSelectBy(h, wp == VK_HOME ? -0x7FFF : 0x7FFF);
        return 0;
      }
      break;
    case WM_CHAR:
      if (type == CBS_DROPDOWNLIST && wp >= 0x20) {
        char16_t prefix[2] = {static_cast<char16_t>(wp), 0};
        int i = st->list.Find(st->cur, prefix, false);
        if (i >= 0 && i != st->cur) {
          st->cur = i;
          Repaint(h);
          Notify(h, CBN_SELCHANGE);
        }
        return 0;
      }
      break;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (st->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_ENABLE:
      if (st->edit) EnableWindow(st->edit, static_cast<BOOL>(wp));
      Repaint(h);
      return 0;
    case WM_PAINT: PaintCombo(h); return 0;
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PaintScope p(h);
    p.c.Fill(p.rc, SysColor(COLOR_SCROLLBAR));
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

COLORREF ControlBackground(HWND control, HDC dc, UINT msg, int fallback) {
  HWND parent = msg == WM_CTLCOLORDLG ? control : ParentOf(control);
  HBRUSH b = nullptr;
  if (parent) {
    HWND target = parent;
    // A combo box's edit asks the combo's parent.
    if (ClassIs(parent, u"COMBOBOX")) target = ParentOf(parent);
    if (target)
      b = reinterpret_cast<HBRUSH>(msg == WM_CTLCOLORDLG ? Send(control, msg, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(control))
                                                         : Send(target, msg, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(control)));
  }
  COLORREF c;
  if (b && Stand::Surface::SysBrushColor(b, &c)) return c;
  return SysColor(fallback);
}

bool ControlPaintsAt(HWND h) {
  Window* w = Peek(h);
  if (!w || !w->cls) return false;
  std::u16string name = Upper(w->cls->name);
  if (name == u"STATIC") return (w->style & SS_NOTIFY) != 0;
  if (name == u"BUTTON") return (w->style & BS_TYPEMASK) != BS_GROUPBOX;
  return true;
}

void RegisterSystemClasses() {
  auto add = [](const char16_t* name, WNDPROC proc, UINT style, int extra, HBRUSH bg) {
    auto c = std::make_shared<Class>();
    c->name = name;
    c->atom = S().nextAtom++;
    c->style = style;
    c->proc = proc;
    c->wndExtra = extra;
    c->background = bg;
    c->system = true;
    S().classes[Upper(name)] = c;
  };
  add(u"#32769", DefWindowProcW, 0, 0, reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1));
  add(u"#32770", DefDlgProcW, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, nullptr);
  add(u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr);
  add(u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr);
  add(u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr);
  add(u"ComboBox", ComboProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr);
  add(u"ComboLBox", ComboListProc, CS_DBLCLKS | CS_SAVEBITS, 0, nullptr);
  add(u"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr);
  add(u"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr);
}

}  // namespace qvui

using namespace qvui;

extern "C" BOOL GetComboBoxInfo(HWND h, PCOMBOBOXINFO info) {
  if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ClassIs(h, u"COMBOBOX")) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto* st = StateOf<ComboState>(h);
  RECT b = ComboButtonRect(h);
  info->rcButton = ComboType(h) == CBS_SIMPLE ? RECT{} : b;
  info->rcItem = RECT{3, 3, ComboType(h) == CBS_SIMPLE ? ClientRectOf(h).right - 3 : b.left - 1,
                      3 + static_cast<LONG>(st->fieldHeight)};
  info->stateButton = ComboType(h) == CBS_SIMPLE ? 0x8000 : (st->dropped ? 0x8 : 0);
  info->hwndCombo = h;
  info->hwndItem = st->edit ? st->edit : h;
  info->hwndList = st->popup;
  return TRUE;
}

extern "C" DWORD GetListBoxInfo(HWND h) {
  if (!ClassIs(h, u"LISTBOX") && !ClassIs(h, u"COMBOLBOX")) return 0;
  return static_cast<DWORD>(Send(h, LB_GETLISTBOXINFO, 0, 0));
}
