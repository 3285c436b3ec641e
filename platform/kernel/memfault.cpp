/*
 * Lets a test make chosen allocations fail: FailAllocations stores a skip and a fail count for one
 * allocation kind, and HeapAlloc and GlobalAlloc ask TakeAllocationFault before they allocate.
 */
#include "stand/memfault.h"

#include <atomic>
#include <mutex>

#include "stand/machine.h"

namespace Stand {
namespace {

struct Fault {
  unsigned skip = 0;
  unsigned count = 0;
};

struct Faults {
  std::mutex lock;
  Fault kinds[2];
};

Faults& State() {
  static Faults* f = [] {
    auto* faults = new Faults;
    RegisterReset("kernel.memfault", [faults] {
      std::lock_guard<std::mutex> g(faults->lock);
      for (Fault& k : faults->kinds) k = {};
    });
    return faults;
  }();
  return *f;
}

}  // namespace

void FailAllocations(AllocKind kind, unsigned skip, unsigned count) {
  Faults& f = State();
  std::lock_guard<std::mutex> g(f.lock);
  f.kinds[static_cast<int>(kind)] = {skip, count};
}

bool TakeAllocationFault(AllocKind kind) {
  Faults& f = State();
  std::lock_guard<std::mutex> g(f.lock);
  Fault& k = f.kinds[static_cast<int>(kind)];
  if (k.count == 0) return false;
  // Skips are used up before failures: {1, 2} lets one request through, fails the next two, then
  // lets the rest pass.
  if (k.skip > 0) {
    --k.skip;
    return false;
  }
  --k.count;
  return true;
}

}  // namespace Stand
