#include "session/session.h"

#include <atomic>
#include <random>

namespace Qvpf {

namespace {

CNqcLazyLogSession g_session_log("snmp");

// A random start keeps a new process from reusing the identifiers of the
// one before it, whose late answers may still be on the way.
uint32_t random_start() {
  std::random_device source;
  return source();
}

std::atomic<uint32_t> g_last_request_id{random_start()};

}  // namespace

CNqcLazyLogSession& nqs_session_log() { return g_session_log; }

uint32_t nqs_next_request_id() { return g_last_request_id.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t nqs_send_packet(INqsSession* session, INqsSnmpPacket* packet) {
  if (!session || !packet) return NQC_E_INVALIDARG;
  INqsPdu* pdu = packet->take_pdu();
  INqsSnmpTarget* target = packet->take_target();
  int32_t result = session->send_sync(pdu, target);
  packet->set_pdu(pdu);
  packet->set_target(target);
  return result;
}

int32_t nqs_broadcast_packet(INqsSession* session, INqsSnmpPacket* packet, INqsSnmpPacketList** out) {
  if (!session || !packet) return NQC_E_INVALIDARG;
  INqsPdu* pdu = packet->take_pdu();
  INqsSnmpTarget* target = packet->take_target();
  int32_t result = session->send_broad_cast_sync(pdu, target, out);
  packet->set_pdu(pdu);
  packet->set_target(target);
  return result;
}

}  // namespace Qvpf
