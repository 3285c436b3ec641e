// Variable bindings and binding lists: the factories. The interfaces are in
// netprobe/pdu.h.
#pragma once

#include <cstdint>

#include "netprobe/pdu.h"
#include "values/value.h"

namespace Qvpf {

// Each writes 0, or -3 with a null result, to `error` (may be null).
INqsVarBind* nqs_create_varbind(int32_t* error);          // no identifier, no value
INqsVarBindList* nqs_create_varbind_list(int32_t* error);  // empty

}  // namespace Qvpf
