// The factories netprobe exports, under their plain and their decorated
// names (netprobe/abi.h).
#include "netprobe/exports.h"

#include "message/ptr_list.h"
#include "net/unload.h"
#include "session/get_data.h"
#include "v3/netsnmp_driver.h"
#include "win/modules.h"
#include "win/types.h"

using Qvpf::CNqcPtrList;
using Qvpf::INqcGetData;
using Qvpf::CNqcReleasePolicy;
using Qvpf::INqcPtrList;
using Qvpf::INqsPdu;

extern "C" INqcPtrList<INqsPdu>* nqs_create_pdu_list(int32_t* result) {
  return CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(result);
}

NQC_EXPORT_DECORATED(INqcPtrList<INqsPdu>*, (int32_t * result), nqs_create_pdu_list, NQS_CREATE_PDU_LIST_DECORATED,
                     nqs_create_pdu_list_decorated);

extern "C" INqcGetData* nqc_create_get_data(int32_t* result) { return Qvpf::nqc_new_get_data(result); }

NQC_EXPORT_DECORATED(INqcGetData*, (int32_t * result), nqc_create_get_data, NQC_CREATE_GET_DATA_DECORATED,
                     nqc_create_get_data_decorated);

// The network layer keeps the socket library loaded and the resolver and host
// tables cached for the process, and Net-SNMP its shared tables; they go when
// the library does.
extern "C" NQC_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    Qvpf::nqs_netsnmp_unload();
    Qvpf::nqc_net_unload();
  }
  return TRUE;
}
