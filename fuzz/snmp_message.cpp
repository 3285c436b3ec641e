// An SNMP v1/v2c datagram as the request and trap sessions take it from the
// socket: at most one receive buffer of bytes, peeked for its request id,
// then decoded into the request's own PDU and community target (unicast
// answer and broadcast answer alike), and decoded whole as a trap packet.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/stream.h"
#include "message/pdu.h"
#include "message/target.h"
#include "session/request_session.h"

using namespace Qvpf;

namespace {

INqsByteBuffer* Datagram(const uint8_t* data, size_t size) {
  INqsByteBuffer* buffer = nqs_create_buffer(nullptr);
  auto* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(block, data, size);
  buffer->attach(block, size, NQS_BLOCK_CRT);
  return buffer;
}

// The request session's path: peek, then decode into the request's objects.
void DecodeAnswer(const uint8_t* data, size_t size, int32_t version) {
  INqsCommunityTarget* target = nqs_create_community_target(nullptr);
  target->set_version(version);
  target->set_community("public");
  INqsPdu* pdu = nqs_create_pdu(nullptr);
  pdu->set_command(NQS_CMD_GET);
  INqsByteBuffer* buffer = Datagram(data, size);
  int32_t status = 0;
  int32_t id = 0;
  if (nqs_get_stream_registry()->peek_reply(buffer, &status, &id, target->is_usm()) == NQC_OK) {
    pdu->set_request_id(id);
    nqs_get_stream_registry()->decode_pdu(buffer, pdu, target, -1);
  }
  buffer->release();
  pdu->release();
  target->release();
}

// The trap session's path.
void DecodeTrap(const uint8_t* data, size_t size) {
  INqsSnmpPacket* packet = nqs_create_packet(nullptr);
  INqsByteBuffer* buffer = Datagram(data, size);
  nqs_get_stream_registry()->decode_packet(buffer, packet, 0);
  buffer->release();
  packet->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kNqsReceiveBufferSize) return -1;
  DecodeAnswer(data, size, 0);
  DecodeAnswer(data, size, 1);
  DecodeTrap(data, size);
  return 0;
}
