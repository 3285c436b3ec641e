// The SNMPv3 session while the build has none: every SNMPv3 exchange
// answers "not supported". The SNMPv3 sources define nqs_create_v3_session
// instead of this file.
#include "session/session.h"

namespace Qvpf {

INqsSession* nqs_create_v3_session(int32_t* error) {
  if (error) *error = NQS_E_V3_UNAVAILABLE;
  return nullptr;
}

}  // namespace Qvpf
