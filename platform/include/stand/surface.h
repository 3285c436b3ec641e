// Window surfaces: the pixels windows paint into. Every top-level window
// owns one surface the size of its window rectangle, 32 bits per pixel,
// top-down rows without padding, each pixel a DIB colour (0x00RRGGBB: blue
// in the lowest byte in memory). A child window has no pixels of its own: it
// paints into its rectangle of its top-level window's surface, parent
// first, then children in creation order.
//
// The window manager (qvwin_ui) owns the surfaces and their geometry; the
// raster GDI (qvwin_gdi) draws into them through window device contexts.
// Neither library links the other for this: the window manager installs a
// locator here, in the core, and a device context asks the core.
#pragma once

#include <cstdint>
#include <vector>

#include "win/types.h"

namespace Stand::Surface {

// Where a window's drawing goes. Rectangles are in surface pixels (the
// top-level window's top-left corner is 0,0); `pixels` stays valid until
// the top-level window is resized or destroyed, so a context asks again for
// every call that draws.
struct Target {
  HWND window = nullptr;      // the window asked about
  HWND root = nullptr;        // its top-level window, the surface's owner
  uint32_t* pixels = nullptr; // row y starts at pixels + y * width
  int width = 0, height = 0;  // of the surface
  RECT windowRect{};          // the whole window, frame included
  RECT clientRect{};          // its client area: a window context's origin
  // The client area cut by every ancestor's client area and the surface:
  // pixels outside it belong to other windows. Empty for a hidden window.
  RECT visible{};
  // Visible children's window rectangles in creation order, for contexts
  // that leave children out (WS_CLIPCHILDREN).
  std::vector<RECT> children;
};

// false: `hwnd` is no window or has no surface (the desktop).
using Locator = bool (*)(HWND hwnd, Target* out);

// The window manager installs its locator when it loads.
void SetLocator(Locator locator);
bool Locate(HWND hwnd, Target* out);

// The system colours (COLORREF 0x00BBGGRR, COLOR_* indexes 0-30) and their
// stock brushes, which GetSysColor/GetSysColorBrush answer and a class
// background of COLOR_* + 1 means. The brushes are never deleted.
COLORREF SysColor(int index);
HBRUSH SysColorBrush(int index);  // null for an index out of the table
// The colour of a system colour brush, or of a class background given as
// COLOR_* + 1; false for any other handle.
bool SysBrushColor(HBRUSH brush, COLORREF* colour);
// A COLORREF as a surface pixel and back.
inline uint32_t PixelOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ColorOf(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

}  // namespace Stand::Surface
