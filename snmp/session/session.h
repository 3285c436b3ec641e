// What every request session of the library shares: the session interface
// (implemented by the v1/v2c session, the SNMPv3 session and the
// dispatcher that picks between them), the session layer's log, the
// process-wide source of request identifiers and the packet forms of a
// send, which every session runs through its PDU-and-target form.
#pragma once

#include <cstdint>

#include "message/target.h"
#include "net/support.h"
#include "netprobe/abi.h"
#include "netprobe/pdu.h"

namespace Qvpf {

// Results: 0, or a code of netprobe/abi.h. The PDU-and-target forms leave
// the answer in the PDU. A broadcast hands out a new list of one packet per
// answering agent (possibly empty) with result 0.
struct INqsSession {
  virtual void release() = 0;                                                       // 0
  virtual int32_t send_sync(INqsPdu* pdu, INqsSnmpTarget* target) = 0;              // 1
  virtual int32_t send_sync(INqsSnmpPacket* packet) = 0;                            // 2
  virtual int32_t send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) = 0;  // 3
  virtual int32_t send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target,
                                       INqsSnmpPacketList** out) = 0;               // 4
 protected:
  ~INqsSession() = default;
};

// The session layer's log session, "snmp".
CNqcLazyLogSession& nqs_session_log();

// The identifier of the next request of this process: one atomic counter,
// started at a random value when the library loads, that wraps after
// 0xFFFFFFFF. Stored with the PDU's set_request_id before it is encoded.
uint32_t nqs_next_request_id();

// The packet forms of every session: the packet's PDU and target are taken
// out, sent with the session's PDU-and-target form and put back, whatever
// the result. -2 for a null packet.
int32_t nqs_send_packet(INqsSession* session, INqsSnmpPacket* packet);
int32_t nqs_broadcast_packet(INqsSession* session, INqsSnmpPacket* packet, INqsSnmpPacketList** out);

// The SNMPv3 session, made by the dispatcher the first time an SNMPv3
// target is sent to; null and the code in *error (may be null) when it
// cannot be made. The SNMPv3 sources define it and set the property
// NETPROBE_V3_SESSION on netprobe_base; until then session/v3_absent.cpp
// answers null and NQS_E_V3_UNAVAILABLE.
INqsSession* nqs_create_v3_session(int32_t* error);
inline constexpr int32_t NQS_E_V3_UNAVAILABLE = NQC_E_NOTSUPPORTED;

}  // namespace Qvpf
