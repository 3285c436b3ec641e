// The caption-fit measure the sheet and dialog tests share: what of a
// window's captions a user cannot read at the dpi it was made at.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/ui.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/text.h"
#include "win/ui.h"

// What of a page's captions a user cannot read: a caption wider than its
// control (the box or picture beside it counted), a wrapped text taller
// than its control, or two controls drawn over each other. Group boxes, and
// pictures or panels a text lies on, hold controls and are only measured; a
// combo box counts with its closed field.
inline std::vector<std::string> ClippedOrOverlapping(HWND page, const Stand::Ui::Picture& picture, int dpi) {
  struct Shown {
    HWND window;
    int id;
    std::u16string klass, text;
    LONG style;
    RECT rect;
  };
  auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
  std::vector<Shown> shown;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    WCHAR klass[64] = {}, text[512] = {};
    GetClassNameW(child, klass, 64);
    for (WCHAR& ch : klass) ch = ch >= u'A' && ch <= u'Z' ? static_cast<WCHAR>(ch + 32) : ch;
    GetWindowTextW(child, text, 512);
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    if (std::u16string(klass) == u"combobox") {
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      if (GetComboBoxInfo(child, &info)) r.bottom = std::min<LONG>(r.bottom, r.top + scale(24));
    }
    shown.push_back({child, GetDlgCtrlID(child), std::u16string(klass), std::u16string(text),
                     static_cast<LONG>(GetWindowLongW(child, GWL_STYLE)), r});
  }
  auto imageWidth = [](HWND button) -> int {
    if (auto icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0))) {
      ICONINFO ii{};
      BITMAP bm{};
      if (GetIconInfo(icon, &ii) && GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm)) {
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
        return bm.bmWidth;
      }
    }
    if (auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0))) {
      BITMAP bm{};
      if (GetObjectW(bitmap, sizeof bm, &bm)) return bm.bmWidth;
    }
    return 0;
  };
  std::vector<std::string> out;
  auto name = [](const Shown& s) { return std::to_string(s.id) + " \"" + Stand::ToUtf8(s.text) + "\""; };
  for (const Shown& c : shown) {
    if (c.text.empty() || (c.klass != u"static" && c.klass != u"button")) continue;
    const LONG kind = c.style & 0xF;
    if (c.klass == u"static" && kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT) continue;
    if (c.klass == u"button" && kind == BS_OWNERDRAW) continue;
    HDC dc = GetDC(c.window);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(c.window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    const int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
    if (c.klass == u"static") {
      RECT measured{0, 0, width, 0};
      DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &measured, DT_CALCRECT | DT_WORDBREAK);
      if (measured.bottom > height || measured.right > width) out.push_back(name(c) + " is cut");
    } else {
      SIZE extent{};
      GetTextExtentPoint32W(dc, c.text.c_str(), static_cast<int>(c.text.size()), &extent);
      int needed = extent.cx;
      if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
        const int image = imageWidth(c.window);
        needed += 8 + (image ? image + scale(4) : 0);
      } else if (kind == BS_GROUPBOX) {
        needed += 12;
      } else {
        needed += scale(13) + scale(4);
      }
      if (needed > width) out.push_back(name(c) + " is cut: " + std::to_string(needed) + " > " + std::to_string(width));
      // What the button draws beside its caption (a picture of its own) is
      // not measured above: a caption cut at its edge leaves ink there.
      if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
        const RECT at = Stand::Ui::SurfaceRect(c.window);
        int ink = 0;
        for (int y = at.top + 3; y < at.bottom - 3; ++y)
          for (int x = at.right - 5; x < at.right - 2; ++x) {
            const uint32_t p = picture.At(x, y) & 0xFFFFFF;
            ink += ((p >> 16) & 0xFF) < 0x50 && ((p >> 8) & 0xFF) < 0x50 && (p & 0xFF) < 0x50;
          }
        if (ink > 0) out.push_back(name(c) + " is cut at its right edge");
      }
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(c.window, dc);
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const Shown &a = shown[i], &b = shown[j];
      auto group = [](const Shown& s) { return s.klass == u"button" && (s.style & 0xF) == BS_GROUPBOX; };
      if (group(a) || group(b)) continue;
      // A picture or panel without text that holds a text whole is what the
      // text is drawn on (a step's picture, an information panel).
      auto holds = [](const Shown& panel, const Shown& inner) {
        return panel.klass == u"static" && panel.text.empty() && !inner.text.empty() &&
               panel.rect.left <= inner.rect.left && panel.rect.top <= inner.rect.top &&
               panel.rect.right >= inner.rect.right && panel.rect.bottom >= inner.rect.bottom;
      };
      if (holds(a, b) || holds(b, a)) continue;
      RECT both{};
      auto at = [](const RECT& r) {
        return " (" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + ")";
      };
      if (IntersectRect(&both, &a.rect, &b.rect))
        out.push_back(name(a) + at(a.rect) + " and " + name(b) + at(b.rect) + " overlap");
    }
  return out;
}
