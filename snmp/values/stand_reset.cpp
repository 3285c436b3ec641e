// Reset hook of the values' allocator (test builds only, as for the base).
#include "stand/machine.h"
#include "values/alloc.h"

namespace {

[[maybe_unused]] const bool g_valuesRegistered =
    (Stand::RegisterReset("netprobe value allocator", [] { Qvpf::nqs_fail_allocations_after(-1); }), true);

}  // namespace
