// The export names of netprobe's factories (netprobe/abi.h): the plain
// extern "C" name and the decorated name, which is what g++ names
// `factory(int32_t*)` in the global namespace.
#pragma once

#define NQS_CREATE_PDU_LIST_NAME "nqs_create_pdu_list"
#define NQS_CREATE_PDU_LIST_DECORATED "_Z19nqs_create_pdu_listPi"
#define NQC_CREATE_GET_DATA_NAME "nqc_create_get_data"
#define NQC_CREATE_GET_DATA_DECORATED "_Z19nqc_create_get_dataPi"
