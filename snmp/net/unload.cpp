/*
 * Ends the host tables and resolver before freeing the socket library beneath them.
 */
#include "net/unload.h"

#include "net/host_tables.h"
#include "net/resolver.h"
#include "net/socket_api.h"

namespace Qvpf {

void nqc_net_unload() {
  nqc_host_tables_unload();
  nqc_resolver_unload();
  NNqcSocketAPI::unload();
}

}  // namespace Qvpf
