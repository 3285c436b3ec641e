// The factories netprobe exports, under their plain and their decorated
// names (netprobe/abi.h).
#include "netprobe/exports.h"

#include "message/ptr_list.h"

using Qvpf::CNqcPtrList;
using Qvpf::CNqcReleasePolicy;
using Qvpf::INqcPtrList;
using Qvpf::INqsPdu;

extern "C" INqcPtrList<INqsPdu>* nqs_create_pdu_list(int32_t* result) {
  return CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(result);
}

NQC_EXPORT_DECORATED(INqcPtrList<INqsPdu>*, (int32_t * result), nqs_create_pdu_list, NQS_CREATE_PDU_LIST_DECORATED,
                     nqs_create_pdu_list_decorated);
