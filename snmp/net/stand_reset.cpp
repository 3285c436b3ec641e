// Reset hook of the network layer (test builds only, as for the base).
#include "net/unload.h"
#include "stand/machine.h"

namespace {

[[maybe_unused]] const bool g_netRegistered =
    (Stand::RegisterReset("netprobe network layer", [] { Qvpf::nqc_net_unload(); }), true);

}  // namespace
