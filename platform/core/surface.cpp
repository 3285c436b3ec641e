// The meeting point of window manager and GDI for window surfaces.
#include "stand/surface.h"

#include <atomic>

namespace Stand::Surface {

namespace {
std::atomic<Locator> g_locator{nullptr};
}

void SetLocator(Locator locator) { g_locator.store(locator); }

bool Locate(HWND hwnd, Target* out) {
  Locator l = g_locator.load();
  return l && out && l(hwnd, out);
}

}  // namespace Stand::Surface
