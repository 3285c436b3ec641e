// The meeting point of window manager and GDI for window surfaces.
#include "stand/surface.h"

#include <atomic>

namespace Stand::Surface {

namespace {
std::atomic<Locator> g_locator{nullptr};
}

void SetLocator(Locator locator) { g_locator.store(locator); }

// The pointer is loaded once, so a concurrent SetLocator cannot change it between the test and the
// call. False when no locator is set.
bool Locate(HWND hwnd, Target* out) {
  Locator l = g_locator.load();
  return l && out && l(hwnd, out);
}

namespace {
// Red sits in the low byte: RGBC(0, 120, 215) is 0x00D77800.
#define RGBC(r, g, b) (COLORREF((r) | ((g) << 8) | ((b) << 16)))
// Windows 10 defaults.
constexpr COLORREF kSysColors[31] = {
    RGBC(200, 200, 200), RGBC(0, 0, 0),       RGBC(153, 180, 209), RGBC(191, 205, 219), RGBC(240, 240, 240),
    RGBC(255, 255, 255), RGBC(100, 100, 100), RGBC(0, 0, 0),       RGBC(0, 0, 0),       RGBC(0, 0, 0),
    RGBC(180, 180, 180), RGBC(244, 247, 252), RGBC(171, 171, 171), RGBC(0, 120, 215),   RGBC(255, 255, 255),
    RGBC(240, 240, 240), RGBC(160, 160, 160), RGBC(109, 109, 109), RGBC(0, 0, 0),       RGBC(0, 0, 0),
    RGBC(255, 255, 255), RGBC(105, 105, 105), RGBC(227, 227, 227), RGBC(0, 0, 0),       RGBC(255, 255, 225),
    RGBC(0, 0, 0),       RGBC(0, 102, 204),   RGBC(185, 209, 234), RGBC(215, 228, 242), RGBC(0, 120, 215),
    RGBC(240, 240, 240)};
#undef RGBC
constexpr uintptr_t kBrushBase = 0x00B5'0100;
}  // namespace

COLORREF SysColor(int index) { return index >= 0 && index < 31 ? kSysColors[index] : 0; }

// The handle is just a number that carries the index, with no object behind it: index 5 gives
// 0x00B50105.
HBRUSH SysColorBrush(int index) {
  return index >= 0 && index < 31 ? reinterpret_cast<HBRUSH>(kBrushBase + static_cast<uintptr_t>(index)) : nullptr;
}

// Reverses SysColorBrush and also takes the Windows "colour index plus one" form, so both
// 0x00B50105 and 6 mean index 5. A null brush gives false and leaves the colour untouched.
bool SysBrushColor(HBRUSH brush, COLORREF* colour) {
  auto v = reinterpret_cast<uintptr_t>(brush);
  int index = -1;
  if (v >= kBrushBase && v < kBrushBase + 31)
    index = static_cast<int>(v - kBrushBase);
  else if (v >= 1 && v <= 31)
    index = static_cast<int>(v - 1);
  if (index < 0) return false;
  if (colour) *colour = kSysColors[index];
  return true;
}

}  // namespace Stand::Surface
