// The SNMPv1/v2c request session: one agent over UDP (or IPX) with the
// library's own codec, with retries, time-outs, and the split of requests
// that do not fit one message into fragments whose answers are merged back.
#pragma once

#include <cstdint>

#include "codec/stream.h"
#include "message/target.h"
#include "net/datagram.h"
#include "session/session.h"

namespace Qvpf {

// Owns the socket of one exchange (or of one trap listener).
class CNqsSocketHolder {
 public:
  CNqsSocketHolder() = default;
  ~CNqsSocketHolder() { close_socket(); }
  CNqsSocketHolder(const CNqsSocketHolder&) = delete;
  CNqsSocketHolder& operator=(const CNqsSocketHolder&) = delete;

  // Replaces the held socket by a new one of the address type, bound to
  // `port` (0: any). The socket layer's code on failure.
  int32_t open_socket(int32_t type, uint16_t port);
  // The held socket when the last one made by this call has that type and
  // port, else a new one as open_socket makes it: a session's requests
  // share one socket (an answer to an earlier request that comes late is
  // told apart by its request identifier).
  int32_t reuse_socket(int32_t type, uint16_t port);
  void close_socket();
  DataGramSocket* socket() const { return socket_; }

 private:
  DataGramSocket* socket_ = nullptr;
  bool reusable_ = false;
  int32_t type_ = 0;
  uint16_t port_ = 0;
};

// A received datagram is read into this many bytes.
inline constexpr uint32_t kNqsReceiveBufferSize = 2048;

class RequestSession final : public INqsSession, public CNqsSocketHolder {
 public:
  RequestSession() = default;
  ~RequestSession() = default;

  void release() override;                                                          // 0
  int32_t send_sync(INqsPdu* pdu, INqsSnmpTarget* target) override;                 // 1
  int32_t send_sync(INqsSnmpPacket* packet) override;                               // 2
  int32_t send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) override;  // 3
  int32_t send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target,
                               INqsSnmpPacketList** out) override;                  // 4
  virtual int32_t unsupported() { return NQC_E_NOTSUPPORTED; }                      // 5

 private:
  // One request with retries. A request that has to be split reports the
  // number of fragments in *fragments (0 otherwise).
  int32_t send_and_receive(INqsPdu* pdu, INqsSnmpTarget* target, uint64_t* fragments);
  // 0 for the awaited answer, -210 for its tooBig, -251 for anything else.
  int32_t check_received_raw_packet(INqsPdu* pdu, INqsSnmpTarget* target, INqsByteBuffer* datagram);
  int32_t fragment_process(INqsPdu* pdu, INqsSnmpTarget* target, uint64_t count);
  int32_t fragment_pdu(INqsPdu* pdu, uint64_t count, INqcPtrList<INqsPdu>** out);
};

// One datagram from the socket, waiting at most `timeout_ms`, in a new
// buffer that holds exactly the received bytes; the sender is handed over.
int32_t nqs_receive_datagram(DataGramSocket* socket, int32_t timeout_ms, INqsByteBuffer** datagram,
                             CNqcNetworkAddress** sender);

// Encodes the PDU with a new request identifier for the target. On -211
// *fragments is the number of fragments to send instead (0: cannot split).
int32_t nqs_encode_request(INqsPdu* pdu, INqsSnmpTarget* target, INqsByteBuffer* buffer, uint64_t* fragments);

// The fragments' bindings, in order, back into the PDU; the first fragment
// with an error status sets the PDU's, with the index counted in the PDU.
void nqs_merge_fragments(INqcPtrList<INqsPdu>* fragments, INqsPdu* pdu);

}  // namespace Qvpf
