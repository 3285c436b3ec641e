// The window of a message box: a dialog with the type's icon, the text
// wrapped to the standard width and the buttons the type asks for, the
// default one marked. The script answers it by pressing one of them.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "msgbox_window.h"
#include "win/ui.h"

namespace qvui {
namespace {

// The boxes shown now, innermost last (a box's answer may show another).
std::vector<HWND>& Open() {
  // Built on first use and shared by the whole process; every access below holds OpenLock().
  static std::vector<HWND> open;
  return open;
}
// Guards only the list of shown boxes. It is never held together with S().lock here, nor while a
// message is sent, so the two locks need no order between them.
std::mutex& OpenLock() {
  static std::mutex m;
  return m;
}

// An ampersand marks the letter after it as the button's mnemonic. An id outside the list gets an
// empty caption, but its button is still made.
const char16_t* Label(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    case IDTRYAGAIN: return u"&Try Again";
    case IDCONTINUE: return u"&Continue";
    default: return u"";
  }
}

// Only the icon bits count, so button and default flags may be set as well. Null means no icon,
// and the layout then leaves out the icon's column.
LPCWSTR IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

// The white message area above the grey band of buttons.
INT_PTR CALLBACK BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_ERASEBKGND: {
      Canvas c = CanvasOf(h);
      RECT all = ClientRectOf(h);
      // The user data holds the default button's id, stored by CreateMessageBoxWindow. All buttons
      // share one row, so this one is enough to find the band.
      HWND button = GetDlgItem(h, static_cast<int>(GetWindowLongPtrW(h, GWLP_USERDATA)));
      // Without that button the band is empty and the whole client area is filled white.
      int band = all.bottom;
      if (button) {
        RECT r;
        GetWindowRect(button, &r);
        POINT top{r.left, r.top};
        ScreenToClient(h, &top);
        // Undoes the layout's step from the band's top to the buttons' top, so both agree at any
        // dpi.
        band = top.y - Scale(kBandPadding);
      }
      c.Fill(RECT{0, 0, all.right, band}, GetSysColor(COLOR_WINDOW));
      c.Fill(RECT{0, band, all.right, all.bottom}, GetSysColor(COLOR_3DFACE));
      // A dialog procedure's TRUE says only that the message was handled; the message's own result
      // goes here. Nonzero tells BeginPaint that the background is erased.
      SetWindowLongPtrW(h, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    // This message is an exception: its brush is returned directly, not through DWLP_MSGRESULT. A
    // system colour brush must not be deleted.
    case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    case WM_COMMAND:
      // Only a click from an id the box really has ends it. The id becomes the dialog's result,
      // which AnswerMessageBoxWindow reads back.
      if (HIWORD(wp) == BN_CLICKED && GetDlgItem(h, LOWORD(wp))) EndDialog(h, LOWORD(wp));
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

HWND CreateMessageBoxWindow(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
                            const std::vector<int>& buttons) {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  HFONT font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0) ? CreateFontIndirectW(&ncm.lfMessageFont)
                                                                                  : nullptr;
  if (!font) font = DefaultGuiFont();
  const int pad = Scale(kPadding), gap = Scale(kButtonGap), bw = Scale(kButtonWidth), bh = Scale(kButtonHeight);
  LPCWSTR iconName = IconOf(type);
  HICON icon = iconName ? LoadIconW(nullptr, iconName) : nullptr;
  const int iconSize = icon ? GetSystemMetrics(SM_CXICON) : 0;

  // The text wraps at the standard width; a shorter text keeps its own.
  std::u16string shown;
  // Dropping the carriage returns makes "\r\n" a single break.
  for (char16_t ch : text)
    if (ch != u'\r') shown += ch;
  const int lineHeight = MetricsOf(font).height;
  int textWidth = 0, lines = 0;
  {
    std::vector<std::u16string> wrapped;
    size_t i = 0;
    // Runs at least once, so an empty text still counts as one line, and "a\n" counts as two.
    while (true) {
      size_t j = shown.find(u'\n', i);
      std::u16string para = shown.substr(i, j == std::u16string::npos ? std::u16string::npos : j - i);
      // One paragraph at a time: its widest line decides the width.
      std::u16string line;
      size_t k = 0;
      // Counts empty lines too, so blank paragraphs keep their height.
      auto flush = [&] {
        textWidth = std::max(textWidth, TextWidth(font, line));
        ++lines;
        line.clear();
      };
      // The end itself is allowed, so an empty paragraph or a trailing space gives one last empty
      // word; the break below ends the loop.
      while (k <= para.size()) {
        size_t e = para.find(u' ', k);
        std::u16string word = para.substr(k, e == std::u16string::npos ? std::u16string::npos : e - k);
        std::u16string candidate = line.empty() ? word : line + u" " + word;
        // A single word wider than the limit is not split: it gets a line of its own, and no empty
        // line is put before it.
        if (!line.empty() && TextWidth(font, candidate) > Scale(kTextWidth)) {
          flush();
          line = word;
        } else {
          line = candidate;
        }
        if (e == std::u16string::npos) break;
        k = e + 1;
      }
      flush();
      if (j == std::u16string::npos) break;
      i = j + 1;
    }
  }
  // Such an overlong word must not widen the box past the limit.
  textWidth = std::min(textWidth, Scale(kTextWidth));
  const int textHeight = lines * lineHeight;
  const int textLeft = pad + (icon ? iconSize + pad : 0);
  const int messageHeight = std::max(iconSize, textHeight);
  // Needs at least one button. Two at 96 dpi take 2 * 75 + 6 = 156.
  const int buttonsWidth = static_cast<int>(buttons.size()) * bw + static_cast<int>(buttons.size() - 1) * gap;
  // With a short text and no icon, two buttons need 156 + 2 * 12 = 180, just the minimum; three
  // need 237 + 24 = 261.
  const int clientWidth = std::max({textLeft + textWidth + pad, buttonsWidth + 2 * pad, Scale(kMinWidth)});
  const int bandTop = pad + messageHeight + pad;
  const int bandHeight = 2 * Scale(kBandPadding) + bh;
  const int clientHeight = bandTop + bandHeight;

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPSIBLINGS;
  const DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | ((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0);
  RECT outer{0, 0, clientWidth, clientHeight};
  // Grows the client size by caption and frame. Left and top may turn negative, so the size is
  // taken as differences.
  AdjustWindowRectEx(&outer, style, FALSE, ex);
  const int w = outer.right - outer.left, h = outer.bottom - outer.top;
  // Centred on the owner, or on the work area.
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  RECT around{0, 0, 0, 0};
  if (!root || !GetWindowRect(root, &around)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  // An owner near the left or top edge must not push the box to negative coordinates.
  const int x = std::max(0, (around.left + around.right - w) / 2), y = std::max(0, (around.top + around.bottom - h) / 2);
  HWND box = CreateWindowExW(ex, u"#32770", caption.c_str(), style, x, y, w, h, root, nullptr, nullptr, nullptr);
  if (!box) {
    // No window has taken the font over yet, so it is freed here, unless it is the shared default.
    if (font != DefaultGuiFont()) DeleteObject(font);
    return nullptr;
  }
  MakeDialogWindow(box, &BoxProc);
  {
    Lock g(S().lock);
    if (Window* win = Peek(box)) {
      win->font = font;
      // The shared default font must outlive the box, so only a font made above is marked as
      // owned.
      win->ownsFont = font != DefaultGuiFont();
    }
  }
  auto child = [&](LPCWSTR cls, const std::u16string& label, DWORD st, int id, RECT r) {
    HWND c = CreateWindowExW(0, cls, label.c_str(), st | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, box, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                             nullptr);
    if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    return c;
  };
  if (icon) {
    HWND i = child(u"Static", u"", SS_ICON, kIconId, RECT{pad, pad, pad + iconSize, pad + iconSize});
    SendMessageW(i, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  // A text shorter than the icon sits level with its middle.
  const int textTop = pad + (messageHeight - textHeight) / 2;
  // SS_NOPREFIX shows an ampersand in the text as it is.
  child(u"Static", shown, SS_LEFT | SS_NOPREFIX, kTextId,
        RECT{textLeft, textTop, textLeft + textWidth + 1, textTop + textHeight});
  // The default's index sits in bits 8 to 11: MB_DEFBUTTON2 is 0x100, which gives 1. An index past
  // the last button falls back to the last.
  const size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  // The row ends one padding from the right edge: in a client 180 wide, two buttons start at 12
  // and 93.
  int bx = clientWidth - pad - buttonsWidth;
  const int by = bandTop + Scale(kBandPadding);
  for (size_t i = 0; i < buttons.size(); ++i) {
    child(u"Button", Label(buttons[i]), (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, buttons[i],
          RECT{bx, by, bx + bw, by + bh});
    bx += bw + gap;
  }
  SendMessageW(box, DM_SETDEFID, static_cast<WPARAM>(buttons[def]), 0);
  // Set before the box is shown, because erasing the background looks the button up by this id.
  SetWindowLongPtrW(box, GWLP_USERDATA, buttons[def]);
  // Shown without taking the activation or the focus from the window below:
  // its controls would see a focus change a real box's answer never causes.
  ShowWindow(box, SW_SHOWNOACTIVATE);
  {
    std::lock_guard<std::mutex> g(OpenLock());
    Open().push_back(box);
  }
  return box;
}

int AnswerMessageBoxWindow(HWND box, int answer) {
  // The click is sent, not posted, so BoxProc has ended the dialog before the result is read
  // below.
  if (answer && GetDlgItem(box, answer))
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
  {
    std::lock_guard<std::mutex> g(OpenLock());
    auto& o = Open();
    // Removed by handle, so the box need not be the innermost one.
    o.erase(std::remove(o.begin(), o.end(), box), o.end());
  }
  int pressed = 0;
  {
    Lock g(S().lock);
    // Read before DestroyWindow, while the window's record still exists. A box no press has ended
    // gives 0.
    if (Window* w = Peek(box)) pressed = w->ended ? static_cast<int>(w->result) : 0;
  }
  DestroyWindow(box);
  return pressed;
}

}  // namespace qvui

namespace Stand::Ui {

HWND ShownMessageBox() {
  HWND box;
  {
    std::lock_guard<std::mutex> g(qvui::OpenLock());
    box = qvui::Open().empty() ? nullptr : qvui::Open().back();
  }
  // Paints what is pending so the caller sees finished pixels. It runs after the lock is released,
  // since painting sends messages to window procedures.
  if (box) UpdateWindow(box);
  return box;
}

}  // namespace Stand::Ui
