#include "v3/netsnmp_driver.h"

#include <sys/select.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "v3/netsnmp/netprobe_thread_hooks.h"
#include "session/session.h"
#include "v3/routing.h"
#include "v3/thread_store.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
}

// The library's detach in the store of Net-SNMP's slots
// (netsnmp/thread_hooks.cpp): store, registry and the calling thread's block
// are freed; the slots are taken again should the image stay mapped.
extern "C" void netprobe_thread_teardown(void);

namespace Qvpf {
namespace {

std::recursive_mutex g_lock;  // Net-SNMP's process-wide tables
std::mutex g_count_lock;
int32_t g_users = 0;
bool g_initialised = false;
thread_local int32_t t_users = 0;  // this thread's nesting of starts

void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* format, ...) {
  INqcLogSession* session = nqs_session_log().get();
  if (!session) return;
  va_list args;
  va_start(args, format);
  session->vprint(NQC_LOG_ERROR, format, args);
  va_end(args);
}

// The standard end of a wait, as Net-SNMP's own synchronous request has it.
int standard_input(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic) {
  auto* state = static_cast<CNqsSynchState*>(magic);
  if (reqid != state->request_id && pdu && pdu->command != SNMP_MSG_REPORT) return 0;
  state->waiting = 0;
  if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) {
    if (pdu->command == SNMP_MSG_REPORT) {
      int report = snmpv3_get_report_type(pdu);
      // A time-window report is followed by Net-SNMP's own resend.
      if (report == SNMPERR_NOT_IN_TIME_WINDOW) state->waiting = 1;
      state->response = nullptr;
      state->status = NQS_STAT_ERROR;
      session->s_snmp_errno = report;
    } else if (pdu->command == SNMP_MSG_RESPONSE) {
      state->response = snmp_clone_pdu(pdu);
      state->status = NQS_STAT_SUCCESS;
      session->s_snmp_errno = SNMPERR_SUCCESS;
    } else {
      state->status = NQS_STAT_ERROR;
      session->s_snmp_errno = SNMPERR_PROTOCOL;
    }
  } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    state->response = nullptr;
    state->status = NQS_STAT_TIMEOUT;
    session->s_snmp_errno = SNMPERR_TIMEOUT;
  } else if (op == NETSNMP_CALLBACK_OP_SEC_ERROR) {
    state->response = nullptr;
    if (state->status == NQS_STAT_SUCCESS) state->status = NQS_STAT_ERROR;
  } else if (op == NETSNMP_CALLBACK_OP_DISCONNECT) {
    state->response = nullptr;
    state->status = NQS_STAT_ERROR;
    session->s_snmp_errno = SNMPERR_ABORT;
  }
  return 1;
}

}  // namespace

CNqsNetSnmpLock::CNqsNetSnmpLock() { g_lock.lock(); }
CNqsNetSnmpLock::~CNqsNetSnmpLock() { g_lock.unlock(); }

void nqs_netsnmp_start() {
  snmp_res_init();  // counted: the first user creates the lock table
  {
    std::lock_guard<std::mutex> count(g_count_lock);
    ++g_users;
    if (!g_initialised) {
      CNqsNetSnmpLock lock;
      // netprobe takes everything from its caller: no configuration files, no
      // persistent state, no MIB files, no log output of Net-SNMP's own.
      netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
      netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
      netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
      netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
      netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);
      snmp_disable_log();
      init_snmp("");
      g_initialised = true;
    }
  }
  // This thread starts from the initial values of its own state: no user,
  // and so no key derived for earlier credentials, survives into a request.
  CNqsNetSnmpLock lock;
  netprobe_usm_clear_thread_users();
  nqc_thread_var_registry()->reinit_all();
  ++t_users;
}

void nqs_netsnmp_stop() {
  {
    CNqsNetSnmpLock lock;
    if (t_users > 0) {
      netprobe_usm_clear_thread_users();
      // The thread's last user: its block (its copy of the state) goes.
      if (--t_users == 0) nqc_thread_var_registry()->release_all();
    }
  }
  {
    std::lock_guard<std::mutex> count(g_count_lock);
    if (g_users == 0) return;
    --g_users;
  }
  snmp_res_destroy();  // the last user deletes the lock table
}

void nqs_netsnmp_unload() {
  std::lock_guard<std::mutex> count(g_count_lock);
  if (g_initialised) {
    snmp_res_init();
    {
      CNqsNetSnmpLock lock;
      snmp_shutdown("");
    }
    snmp_res_destroy();
    g_initialised = false;
  }
  netprobe_thread_teardown();
}

int32_t nqs_netsnmp_thread_users() { return t_users; }

int32_t nqs_netsnmp_lock_table_users() { return netprobe_snmp_res_users(); }

int32_t nqs_netsnmp_users() {
  std::lock_guard<std::mutex> count(g_count_lock);
  return g_users;
}

int32_t nqs_sess_synch_response_cb(void* handle, netsnmp_pdu* pdu, netsnmp_pdu** response, NqsSynchCallback callback,
                                   void* user) {
  *response = nullptr;
  CNqsSynchState state;
  state.user = user;
  netsnmp_session* ss;
  netsnmp_transport* transport = nullptr;  // routed through netprobe's socket
  snmp_callback saved_callback;
  void* saved_magic;
  {
    CNqsNetSnmpLock lock;
    ss = snmp_sess_session(handle);
    if (!ss) {
      snmp_free_pdu(pdu);
      return NQS_STAT_ERROR;
    }
    if (netsnmp_transport* t = snmp_sess_transport(handle); t && nqs_routed_socket(t)) transport = t;
    // Net-SNMP has no socket of its own to wait on: nothing could answer.
    if (!transport) {
      ss->s_snmp_errno = SNMPERR_NO_SOCKET;
      snmp_free_pdu(pdu);
      return NQS_STAT_ERROR;
    }
    saved_callback = ss->callback;
    saved_magic = ss->callback_magic;
    ss->callback = callback ? callback : standard_input;
    ss->callback_magic = &state;
    long reqid = pdu->reqid;
    if (snmp_sess_send(handle, pdu) == 0) {
      snmp_free_pdu(pdu);
      state.status = NQS_STAT_ERROR;
    } else {
      state.waiting = 1;
      state.request_id = reqid;
    }
  }
  while (state.waiting) {
    int numfds = 0, block = 1;
    fd_set fds;
    FD_ZERO(&fds);
    struct timeval timeout;
    timerclear(&timeout);
    {
      CNqsNetSnmpLock lock;
      snmp_sess_select_info_flags(handle, &numfds, &fds, &timeout, &block, NETSNMP_SELECT_NOALARMS);
      // Nothing left that could time out: no answer can end the wait.
      if (block == 1) {
        state.status = NQS_STAT_ERROR;
        ss->s_snmp_errno = SNMPERR_ABORT;
        break;
      }
    }
    // Through netprobe's socket: one read with Net-SNMP's time-out.
    int32_t read = nqs_read_routed(handle, transport, nqs_wait_milliseconds(timeout.tv_sec, timeout.tv_usec));
    CNqsNetSnmpLock lock;
    if (read == 0) {
      snmp_sess_timeout(handle);
    } else if (read < 0) {
      state.status = NQS_STAT_ERROR;
      state.waiting = 0;
    }
  }
  CNqsNetSnmpLock lock;
  ss->callback = saved_callback;
  ss->callback_magic = saved_magic;
  *response = state.response;
  return state.status;
}

int32_t map_synch_status(int32_t status) {
  if (status == NQS_STAT_SUCCESS) return NQC_OK;
  if (status == NQS_STAT_TIMEOUT) return NQC_E_TIMEOUT;
  return NQC_E_FAIL;
}

int32_t map_snmp_error(int32_t snmp_error) {
  switch (snmp_error) {
    case 0: return NQC_OK;
    case -11: case -13: case -29: case -31: case -38: case -41: case -47: case -48: case -49: case -50: case -64:
      return NQC_E_MALFORMED;
    case -62: return NQC_E_OUTOFMEMORY;
    case -3: case -4: case -5: case -14: case -17: case -19: case -23: case -27: case -28: case -45: case -56:
    case -57: case -58: case -59: case -60: case -61:
      return NQC_E_INVALIDARG;
    case -30: case -33: case -34: case -35: case -36: case -37: case -42: case -43: case -44: case -46:
      return NQC_E_SECURITY;
    case -25: case -32: return NQC_E_RECEIVE;
    case -24: return NQC_E_TIMEOUT;
    case -12: return NQC_E_SEND;
    default: return NQC_E_SNMPV3;
  }
}

void report_snmp_error(netsnmp_session* session, const char* step) {
  int sys_errno = 0, snmp_errno = 0;
  char* text = nullptr;
  if (session) {
    CNqsNetSnmpLock lock;
    snmp_error(session, &sys_errno, &snmp_errno, &text);
  }
  if (sys_errno != 0 && snmp_errno != 0 && text && *text)
    log_error("%s(): ErrNo = %d, SnmpErrNo = %d, %s", step, sys_errno, snmp_errno, text);
  else
    log_error("%s(): unknown", step);
  std::free(text);
}

}  // namespace Qvpf
