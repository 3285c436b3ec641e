// Reset hook of the stream registry (test builds only): every test starts
// with the library's own stream registered and selected.
#include "codec/stream.h"
#include "stand/machine.h"

namespace {

[[maybe_unused]] const bool g_codecRegistered =
    (Stand::RegisterReset("netprobe stream registry", [] { Qvpf::nqs_get_stream_registry()->reset(); }), true);

}  // namespace
