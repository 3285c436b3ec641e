// Reset hooks of the SNMPv3 part's process-wide state, for the tests (not
// linked into netprobe: a hook must not outlive the module holding its code).
#include "stand/machine.h"
#include "v3/crypto.h"

namespace {

[[maybe_unused]] const bool g_v3Registered =
    (Stand::RegisterReset("netprobe crypto contexts", [] { Qvpf::crypto_forget_contexts(); }), true);

}  // namespace
