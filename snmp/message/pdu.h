// The SNMP PDU object: the factory. The interface is in netprobe/pdu.h.
#pragma once

#include <cstdint>

#include "message/varbind.h"
#include "netprobe/pdu.h"

namespace Qvpf {

// A new PDU: command -1, no bindings, error status and index 0, request id
// 0, no time stamp, no trap identifier. `error` (may be null) = 0 or -3.
INqsPdu* nqs_create_pdu(int32_t* error);

}  // namespace Qvpf
