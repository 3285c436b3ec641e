// The factories exported by netprobe and the names under which a loader
// finds them (netprobe/abi.h). A loader resolves the decorated name first
// and, for the list factory, the plain name when that is missing.
#pragma once

#include <cstdint>

#include "netprobe/abi.h"
#include "netprobe/get_data.h"
#include "netprobe/names.h"
#include "netprobe/pdu.h"
#include "netprobe/ptr_list.h"


typedef Qvpf::INqcPtrList<Qvpf::INqsPdu>* (*NqsCreatePduListFn)(int32_t* result);
typedef Qvpf::INqcGetData* (*NqcCreateGetDataFn)(int32_t* result);

extern "C" {
// An empty list of PDUs that owns its elements; *result (may be null) = 0 or
// -3, and null is returned when memory runs out.
NQC_EXPORT Qvpf::INqcPtrList<Qvpf::INqsPdu>* nqs_create_pdu_list(int32_t* result);
// A new device-query object (no destination yet, community "public");
// *result (may be null) = 0 or -3, and null is returned when memory runs out.
NQC_EXPORT Qvpf::INqcGetData* nqc_create_get_data(int32_t* result);
}
