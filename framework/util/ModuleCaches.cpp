#include "util/ModuleCaches.h"

#include <cstdlib>
#include <mutex>

namespace Qvpf {
namespace {

// No destructor and no allocation: registering and releasing work at any
// time of the module's life.
constexpr int kSlots = 32;
std::mutex g_lock;
void (*g_release[kSlots])() = {};
int g_count = 0;

}  // namespace

void ReleaseAtUnload(void (*release)()) {
  std::lock_guard<std::mutex> guard(g_lock);
  // More states than slots is a build fault, not a run-time condition.
  if (g_count == kSlots) std::abort();
  g_release[g_count++] = release;
}

void ReleaseModuleCaches() {
  for (;;) {
    void (*release)() = nullptr;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      if (g_count == 0) return;
      release = g_release[--g_count];
    }
    release();
  }
}

}  // namespace Qvpf
