// How netprobe drives the compiled-in Net-SNMP (see NETSNMP.md): one
// process-wide initialisation of its shared part, the per-thread part started
// and ended around every request; sessions through the single-session API
// only; every call into Net-SNMP that can touch its process-wide tables under
// one lock, which a request releases while it waits for the network.
#pragma once

#include <cstdint>

struct snmp_session;
struct snmp_pdu;

namespace Qvpf {

// Start and end of Net-SNMP use on the calling thread, around every request.
// The first start initialises the library's shared part for the process.
// Every start puts the thread's own state (its user table, with the keys of
// its users) back to its initial values; the thread's last stop frees it.
// Both count the lock table's users: the first creates it, the last deletes it.
void nqs_netsnmp_start();
void nqs_netsnmp_stop();
// The library's detach: Net-SNMP shut down, the per-thread store freed.
void nqs_netsnmp_unload();
// Users counted now (for tests of the counting): in the process, on the
// calling thread, and of the lock table.
int32_t nqs_netsnmp_users();
int32_t nqs_netsnmp_thread_users();
int32_t nqs_netsnmp_lock_table_users();

// The lock of Net-SNMP's process-wide state.
class CNqsNetSnmpLock {
 public:
  CNqsNetSnmpLock();
  ~CNqsNetSnmpLock();
  CNqsNetSnmpLock(const CNqsNetSnmpLock&) = delete;
  CNqsNetSnmpLock& operator=(const CNqsNetSnmpLock&) = delete;
};

// Net-SNMP's synchronous-request status values.
enum : int32_t { NQS_STAT_SUCCESS = 0, NQS_STAT_ERROR = 1, NQS_STAT_TIMEOUT = 2 };

// The callback of a synchronous request: Net-SNMP's callback signature; its
// magic argument is the request's wait state.
using NqsSynchCallback = int (*)(int operation, snmp_session* session, int request_id, snmp_pdu* pdu, void* state);

struct CNqsSynchState {
  int waiting = 0;
  int status = NQS_STAT_SUCCESS;
  long request_id = 0;
  snmp_pdu* response = nullptr;
  void* user = nullptr;  // for a caller's callback
};

// One request over a single-session handle; the PDU belongs to Net-SNMP from
// here. Waits for the network without the lock. Null callback: the standard
// one (the first matching RESPONSE ends the wait). Returns the status; the
// response (possibly null) is handed out.
int32_t nqs_sess_synch_response_cb(void* handle, snmp_pdu* pdu, snmp_pdu** response, NqsSynchCallback callback,
                                   void* user = nullptr);

// Net-SNMP's results in the library's codes.
int32_t map_synch_status(int32_t status);
int32_t map_snmp_error(int32_t snmp_error);

// Writes the session's error to the "snmp" log under the step's name.
void report_snmp_error(snmp_session* session, const char* step);

}  // namespace Qvpf
