// The SNMPv3 request session: each request opens a Net-SNMP session from the
// target, converts the library's PDU, runs one synchronous request and reads
// the answer back into the same PDU. Nothing is kept between requests.
#include "v3/v3_session.h"

#include <new>
#include <string>

#include "net/ptr_array.h"
#include "session/session.h"
#include "v3/bridge.h"
#include "v3/netsnmp_driver.h"
#include "v3/routing.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
}

namespace Qvpf {
namespace {

// The counted start and stop of Net-SNMP around one call.
struct NetSnmpUse {
  NetSnmpUse() { nqs_netsnmp_start(); }
  ~NetSnmpUse() { nqs_netsnmp_stop(); }
};

struct DiscoveryState {
  CNqsUsmTargetArray* found;
};

INqsUsmTarget* usm_view(INqsSnmpTarget* target) {
  void* view = nullptr;
  if (target) target->query(NQS_VIEW_USM, &view);
  return static_cast<INqsUsmTarget*>(view);
}

// Collects every engine that answers the discovery probe; only the time-out
// ends the wait (an answer leaves the request open for the next engine).
int broadcast_callback(int operation, netsnmp_session* session, int request_id, netsnmp_pdu* pdu, void* magic) {
  CNqcTraceScope trace("broadcast_callback", nqs_session_log());
  auto* state = static_cast<CNqsSynchState*>(magic);
  if (!session || !state) return 1;
  if (request_id != state->request_id && pdu && pdu->command != SNMP_MSG_REPORT) return 1;
  auto* discovery = static_cast<DiscoveryState*>(state->user);
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) {
    std::string sender = nqs_sender_text(pdu);
    if (sender.empty()) return 0;
    for (uint64_t i = 0; i < discovery->found->get_count(); ++i) {
      CNqcNetworkAddress* known = discovery->found->get_at(i)->get_address();
      if (known && sender == known->get_host_text()) return 0;
    }
    int32_t error = NQC_OK;
    INqsUsmTarget* target = nqs_create_usm_target(&error);
    CNqcNetworkAddress* address = target ? nqc_make_address(sender.c_str(), 0, &error) : nullptr;
    if (address && target->set_address(address) == NQC_OK &&
        target->set_engine_id(pdu->securityEngineID, pdu->securityEngineIDLen) == NQC_OK) {
      discovery->found->append(target);
      target = nullptr;
    }
    if (address) address->release();
    if (target) target->release();
    return 0;  // keeps the request open for more engines, until its time-out
  } else if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    state->waiting = 0;
    if (discovery->found->get_count() == 0) {
      state->status = NQS_STAT_TIMEOUT;
      session->s_snmp_errno = SNMPERR_TIMEOUT;
    } else {
      state->status = NQS_STAT_SUCCESS;
    }
  } else if (operation == NETSNMP_CALLBACK_OP_DISCONNECT) {
    state->waiting = 0;
    state->response = nullptr;
    state->status = NQS_STAT_ERROR;
    session->s_snmp_errno = SNMPERR_ABORT;
  }
  return 1;
}

void free_response(netsnmp_pdu* response) {
  if (!response) return;
  CNqsNetSnmpLock lock;
  snmp_free_pdu(response);
}

}  // namespace

void v3RequestSession::release() { delete this; }

int32_t v3RequestSession::send_sync(INqsPdu* pdu, INqsSnmpTarget* target) {
  NetSnmpUse use;
  return send_sync_internal(pdu, target);
}

int32_t v3RequestSession::send_sync(INqsSnmpPacket* packet) {
  CNqcTraceScope trace("v3RequestSession::send_sync(INqsSnmpPacket*)", nqs_session_log());
  return nqs_send_packet(this, packet);
}

int32_t v3RequestSession::send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) {
  CNqcTraceScope trace("v3RequestSession::send_broad_cast_sync(INqsSnmpPacket*, INqsSnmpPacketList**)",
                       nqs_session_log());
  return nqs_broadcast_packet(this, packet, out);
}

int32_t v3RequestSession::send_sync_internal(INqsPdu* pdu, INqsSnmpTarget* target) {
  CNqcTraceScope trace("v3RequestSession::send_sync_internal(INqsPdu*, INqsSnmpTarget*)", nqs_session_log());
  if (!pdu || !target) return NQC_E_INVALIDARG;
  auto* reader = new (std::nothrow) CNqsNetSnmpReader;
  auto* builder = new (std::nothrow) CNqsNetSnmpBuilder(false);
  if (!reader || !builder) {
    delete reader;
    delete builder;
    return NQC_E_OUTOFMEMORY;
  }
  pdu->set_request_id(static_cast<int32_t>(nqs_next_request_id()));
  int32_t result = builder->open_and_build(pdu, target);
  if (result != NQC_OK) {
    delete reader;
    delete builder;
    return result;
  }
  netsnmp_pdu* response = nullptr;
  int32_t status = nqs_sess_synch_response_cb(builder->session_handle(), builder->take_pdu(), &response, nullptr);
  int32_t failure = NQC_OK;
  if (status != NQS_STAT_SUCCESS) {
    report_snmp_error(builder->session(), "snmp_synch_response");
    failure = map_synch_status(status);
    if (failure == NQC_E_FAIL) {
      CNqsNetSnmpLock lock;
      failure = map_snmp_error(builder->session()->s_snmp_errno);
    }
  }
  if (status == NQS_STAT_SUCCESS && !response) {
    failure = NQC_E_RECEIVE;
  } else if (response) {
    int32_t read = reader->read_response(response, pdu, target, 1);
    if (failure == NQC_OK) failure = read;
  }
  delete builder;
  delete reader;
  return failure;
}

int32_t v3RequestSession::get_engine_id_broad_cast(INqsSnmpTarget* target, CNqsUsmTargetArray* found) {
  CNqcTraceScope trace("v3RequestSession::get_engine_id_broad_cast", nqs_session_log());
  if (!target || !found) return NQC_E_INVALIDARG;
  auto* reader = new (std::nothrow) CNqsNetSnmpReader;
  auto* builder = new (std::nothrow) CNqsNetSnmpBuilder(true);
  int32_t error = NQC_OK;
  INqsPdu* probe = (reader && builder) ? nqs_create_pdu(&error) : nullptr;
  if (!probe) {
    delete reader;
    delete builder;
    return NQC_E_OUTOFMEMORY;
  }
  probe->set_request_id(static_cast<int32_t>(nqs_next_request_id()));
  int32_t result = builder->open_and_build(probe, target);
  if (result == NQC_OK) {
    {
      CNqsNetSnmpLock lock;
      netsnmp_session* session = builder->session();
      session->flags |= SNMP_FLAGS_DONT_PROBE;
      nqs_enable_session_broadcast(builder->session_handle());
    }
    DiscoveryState discovery{found};
    netsnmp_pdu* response = nullptr;
    int32_t status = nqs_sess_synch_response_cb(builder->session_handle(), builder->take_pdu(), &response,
                                                broadcast_callback, &discovery);
    if (status != NQS_STAT_SUCCESS) {
      report_snmp_error(builder->session(), "snmp_sess_synch_response_cb");
      result = map_synch_status(status);
      if (result == NQC_E_FAIL) {
        CNqsNetSnmpLock lock;
        result = map_snmp_error(builder->session()->s_snmp_errno);
      }
    }
    free_response(response);
    if (result == NQC_E_TIMEOUT) result = NQC_OK;  // a broadcast always ends by its time-out
  }
  probe->release();
  delete builder;
  delete reader;
  return result;
}

int32_t v3RequestSession::send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target, INqsSnmpPacketList** out) {
  NetSnmpUse use;
  CNqcTraceScope trace("v3RequestSession::send_broad_cast_sync(INqsPdu*, INqsSnmpTarget*, INqsSnmpPacketList**)",
                       nqs_session_log());
  if (!out) return NQC_E_INVALIDARG;
  *out = nullptr;
  CNqsUsmTargetArray found;
  int32_t result = get_engine_id_broad_cast(target, &found);
  if (result != NQC_OK) return result;
  int32_t error = NQC_OK;
  INqsSnmpPacketList* list = nqs_create_packet_list(&error);
  if (!list) return error;
  result = NQC_OK;
  for (uint64_t i = 0; i < found.get_count(); ++i) {
    INqsUsmTarget* engine = found.get_at(i);
    INqsSnmpTarget* target_clone = target->clone(&error);
    INqsPdu* pdu_clone = target_clone ? pdu->clone(&error) : nullptr;
    INqsUsmTarget* usm = usm_view(target_clone);
    if (!target_clone || !pdu_clone) {
      result = error;
    } else if (!usm) {
      result = NQC_E_INVALIDARG;
    } else {
      // The engine answered from its address; it is asked at the port the
      // broadcast went to (an answer's port is not kept).
      INqcString* id = engine->get_engine_id();
      CNqcNetworkAddress* from = engine->get_address();
      CNqcNetworkAddress* sent_to = target->get_address();
      CNqcNetworkAddress* destination =
          nqc_make_typed_address(from->get_host_text(), from->get_type(), sent_to ? sent_to->get_port() : 0, &error);
      result = destination ? target_clone->set_address(destination) : error;
      if (destination) destination->release();
      if (result == NQC_OK)
        result = usm->set_engine_id(reinterpret_cast<const uint8_t*>(id ? id->get_data() : nullptr),
                                    id ? id->get_length() : 0);
      if (result == NQC_OK) result = send_sync_internal(pdu_clone, target_clone);
    }
    if (result == NQC_OK) {
      INqsSnmpPacket* packet = nqs_create_packet(&error);
      if (!packet) {
        result = error;
      } else {
        packet->set_pdu(pdu_clone);
        packet->set_target(target_clone);
        pdu_clone = nullptr;
        target_clone = nullptr;
        result = list->add_tail(packet);
        if (result != NQC_OK) packet->release();
      }
    }
    if (pdu_clone) pdu_clone->release();
    if (target_clone) target_clone->release();
    if (result == NQC_OK || result == NQC_E_MALFORMED || result == NQC_E_SECURITY || result == NQC_E_RECEIVE ||
        result == NQC_E_TIMEOUT) {
      continue;
    }
    break;
  }
  if (result == NQC_OK || result == NQC_E_MALFORMED || result == NQC_E_SECURITY || result == NQC_E_RECEIVE ||
      result == NQC_E_TIMEOUT) {
    *out = list;
    return NQC_OK;
  }
  list->release();
  return result;
}

INqsSession* nqs_create_v3_session(int32_t* error) {
  auto* session = new (std::nothrow) v3RequestSession;
  if (error) *error = session ? NQC_OK : NQC_E_OUTOFMEMORY;
  return session;
}

}  // namespace Qvpf
