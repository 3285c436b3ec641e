// Reset hooks of netprobe's process-wide state, for programs that run on
// the stand-in's test support (linked into the tests, not into netprobe:
// a hook must not outlive the module that holds its code).
#include "base/log.h"
#include "stand/machine.h"

namespace {

[[maybe_unused]] const bool g_baseRegistered = (Stand::RegisterReset("netprobe log manager", [] { Qvpf::nqc_log_destroy_manager(); }),
                           true);

}  // namespace
