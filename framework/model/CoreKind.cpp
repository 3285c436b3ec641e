#include "model/CoreKind.h"

#include <atomic>

#include "stand/machine.h"

namespace Qvpf {
namespace {

// Atomic only so that a reader on another thread never sees a torn value;
// every writer in a process writes the same kind.
std::atomic<LONG> g_coreKind{kCoreKindUnknown};

struct ResetRegistration {
  ResetRegistration() {
    Stand::RegisterReset("framework.corekind", [] { g_coreKind.store(kCoreKindUnknown, std::memory_order_relaxed); });
  }
} g_resetRegistration;

}  // namespace

LONG GetCoreKind() { return g_coreKind.load(std::memory_order_relaxed); }

bool SetCoreKind(LONG kind) {
  if (kind != kCoreKindHostBased && kind != kCoreKindPostScript && kind != kCoreKindUnknown) return false;
  g_coreKind.store(kind, std::memory_order_relaxed);
  return true;
}

}  // namespace Qvpf
