// The per-thread slots of the compiled-in Net-SNMP, over the process's
// thread store. Net-SNMP takes its slots in its static initialisation, on
// the loading thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netprobe_thread_hooks.h"
#include "v3/thread_store.h"

namespace Qvpf {
namespace {

// A former global of C code: its size and its constant initial image.
class CNqcCThreadVar final : public CNqcThreadVarBase {
 public:
  void take(uint64_t offset, size_t size, const void* initial) {
    offset_ = offset;
    size_ = size;
    initial_ = initial;
  }
  void reinit() override {
    if (!initial_ || offset_ == CNqcThreadStore::kNoSlot) return;
    if (void* p = nqc_thread_store()->address(offset_)) std::memcpy(p, initial_, size_);
  }

 private:
  size_t size_ = 0;
  const void* initial_ = nullptr;
};

// Static storage, so that nothing is left on the heap when the library goes.
CNqcCThreadVar g_vars[16];
size_t g_sizes[16];
size_t g_var_count = 0;
bool g_retake = false;  // the store was torn down while the image stayed

void take_all_again() {
  g_retake = false;
  for (size_t i = 0; i < g_var_count; ++i) {
    // The same sizes in the same order give the same offsets again.
    nqc_thread_store()->allocate(g_sizes[i]);
    nqc_thread_var_registry()->add(&g_vars[i]);
  }
}

}  // namespace
}  // namespace Qvpf

extern "C" uint64_t netprobe_thread_var(size_t size, const void* initial) {
  using namespace Qvpf;
  uint64_t offset = nqc_thread_store()->allocate(size);
  if (offset == CNqcThreadStore::kNoSlot) return offset;
  if (g_var_count == sizeof g_vars / sizeof g_vars[0]) {
    std::fputs("netprobe: too many per-thread variables of Net-SNMP\n", stderr);
    std::abort();
  }
  size_t index = g_var_count++;
  g_sizes[index] = size;
  g_vars[index].take(offset, size, initial);
  // No block is made for the loading thread here: every request's start puts
  // the initial values into its thread's block (reinit_all), and a block made
  // at load would outlive the library on a thread that never uses it.
  if (initial) nqc_thread_var_registry()->add(&g_vars[index]);
  return offset;
}

extern "C" void* netprobe_thread_address(uint64_t offset) {
  if (Qvpf::g_retake) Qvpf::take_all_again();
  void* p = Qvpf::nqc_thread_store()->address(offset);
  // Net-SNMP has no way to hear of a missing block; going on would write
  // through a null pointer.
  if (!p) {
    std::fputs("netprobe: no per-thread block for Net-SNMP\n", stderr);
    std::abort();
  }
  return p;
}

extern "C" void netprobe_thread_teardown(void) {
  Qvpf::nqc_thread_store_shutdown();
  Qvpf::g_retake = Qvpf::g_var_count > 0;
}
