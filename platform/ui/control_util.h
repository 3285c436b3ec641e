// Small helpers every built-in control of qvwin_ui uses: its own state,
// its style, font, parent and id, and a paint scope over its client area.
#pragma once

#include "internal.h"

namespace qvui {

template <class T>
T* StateOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<T>();
  return static_cast<T*>(w->control.get());
}

inline DWORD StyleOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  return w ? w->style : 0;
}

inline HFONT FontOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  return w && w->font ? w->font : DefaultGuiFont();
}

inline std::u16string TextOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  return w ? w->text : std::u16string();
}

inline HWND ParentOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  return w && IsChildStyle(*w) ? w->parent : nullptr;
}

inline int IdOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  return w ? static_cast<int>(w->id) : 0;
}

inline bool Disabled(HWND h) { return (StyleOf(h) & WS_DISABLED) != 0; }

inline POINT PointOf(LPARAM lp) { return POINT{GET_X_LPARAM(lp), static_cast<int>(static_cast<short>(HIWORD(lp)))}; }

inline void Repaint(HWND h) { InvalidateRect(h, nullptr, TRUE); }

struct PaintScope {
  HWND h;
  PAINTSTRUCT ps{};
  HDC dc;
  Canvas c;
  RECT rc;
  // The canvas keeps to the update rectangle, as the paint context does: a
  // part painted again leaves the pixels around it.
  explicit PaintScope(HWND hw) : h(hw), dc(BeginPaint(hw, &ps)), c(CanvasOf(hw)), rc(ClientRectOf(hw)) {
    if (IsRectEmpty(&ps.rcPaint)) return;
    RECT update = ps.rcPaint;
    OffsetRect(&update, c.ox, c.oy);
    if (!IntersectRect(&c.clip, &c.clip, &update)) c.clip = RECT{};
  }
  ~PaintScope() { EndPaint(h, &ps); }
};

}  // namespace qvui
