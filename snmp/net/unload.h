// Ends the network layer's process-wide state: the host tables, the
// resolver and the socket-library binding (the library is freed). For the
// library's detach and for tests; nothing may be in use.
#pragma once

namespace Qvpf {
void nqc_net_unload();
}
