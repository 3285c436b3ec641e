// Helpers of the session tests: a scripted SNMP agent on a loopback UDP
// port of the host, which decodes each request with the library's codec
// and answers what its script says.
#pragma once


#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/stream.h"
#include "message/test_support.h"
#include "net/address.h"
#include "stand/testing.h"
#include "stand/winsock.h"
#include "testing/snmpd_agent.h"

namespace Qvpf {

using Bytes = std::vector<uint8_t>;

// The fixture of the session tests. The stand-in's socket libraries
// register themselves from the object that holds the Winsock counters; the
// call keeps that object in the test program.
class SessionTestBase : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    (void)Stand::GetWinsockCounts();
  }
};

inline Owned<INqsByteBuffer> ReceivedBuffer(const Bytes& data) {
  Owned<INqsByteBuffer> buffer(nqs_create_buffer(nullptr));
  auto* block = static_cast<uint8_t*>(std::malloc(data.empty() ? 1 : data.size()));
  if (!data.empty()) std::memcpy(block, data.data(), data.size());
  buffer->attach(block, data.size(), NQS_BLOCK_CRT);
  return buffer;
}

// The message of a PDU for a version-1 community target (large limit).
inline Bytes EncodeMessage(INqsPdu* pdu, const char* community = "public", int32_t version = 0) {
  INqsCommunityTarget* target = nqs_create_community_target(nullptr);
  target->set_version(version);
  target->set_max_size(65000);
  target->set_community(community);
  Owned<INqsByteBuffer> buffer(nqs_create_buffer(nullptr));
  uint64_t written = 0;
  int32_t error = nqs_get_stream_registry()->encode_pdu(pdu, target, buffer.get(), &written);
  target->release();
  EXPECT_EQ(error, 0);
  if (error != 0) return {};
  return Bytes(buffer->get_data(), buffer->get_data() + buffer->get_remaining());
}

// A request as the agent received it.
struct Request {
  int32_t command = -1;
  int32_t request_id = 0;
  std::vector<std::string> oids;
  std::string community;
};

inline bool DecodeRequest(const Bytes& message, Request* out) {
  Owned<INqsSnmpPacket> packet(nqs_create_packet(nullptr));
  Owned<INqsByteBuffer> buffer = ReceivedBuffer(message);
  if (nqs_get_stream_registry()->decode_packet(buffer.get(), packet.get(), 0) != 0) return false;
  INqsPdu* pdu = packet->get_pdu();
  out->command = pdu->get_command();
  out->request_id = pdu->get_request_id();
  INqsVarBindList* list = pdu->get_bindings();
  for (uint64_t i = 0; list && i < list->get_count(); ++i)
    out->oids.push_back(OidText(list->get_index(i)->get_object_id()));
  INqsCommunityTarget* community = nullptr;
  packet->get_target()->query(NQS_VIEW_COMMUNITY, reinterpret_cast<void**>(&community));
  if (community && community->get_community()) out->community = community->get_community();
  return true;
}

// An answer to `request`: its identifiers with INTEGER values (from
// `value_of`), or a header alone when `oids` is given empty.
inline Bytes Answer(const Request& request, int32_t error_status = 0, int64_t error_index = 0,
                    std::function<INqsSnmpValue*(const std::string&)> value_of = nullptr, int32_t request_id_delta = 0) {
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  pdu->set_command(NQS_CMD_RESPONSE);
  pdu->set_request_id(request.request_id + request_id_delta);
  pdu->set_error_status(error_status);
  pdu->set_error_index(error_index);
  for (const std::string& oid : request.oids) {
    INqsSnmpValue* value = value_of ? value_of(oid) : nullptr;
    EXPECT_EQ(pdu->add_binding(NewOid(oid.c_str()), value), 0);
  }
  return EncodeMessage(pdu.get(), request.community.c_str());
}

// The last component of a dotted identifier as an INTEGER value.
inline INqsSnmpValue* LastComponent(const std::string& oid) {
  return NewInt(std::stoi(oid.substr(oid.rfind('.') + 1)));
}

// The agent: a thread on a UDP port of the host (127.0.0.1) that takes
// every datagram to the script. The script gets the decoded request and its
// raw bytes and sends what it likes through `reply` (from the agent's port)
// or `other` (from another port).
class ScriptedAgent {
 public:
  struct Exchange {
    const Request& request;
    const Bytes& raw;
    std::function<void(const Bytes&)> reply;
    std::function<void(const Bytes&)> other;
  };
  using Script = std::function<void(Exchange&)>;

  explicit ScriptedAgent(Script script);
  ~ScriptedAgent();
  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;
  uint16_t port() const;
  int requests();
  std::vector<Request> seen();
  // Waits (bounded) until the agent has seen `count` requests.
  bool wait_requests(int count, int milliseconds = 5000);

 private:
  struct State;
  State* state_;
};

// A version-1 community target for 127.0.0.1 (or `host`) at `port`.
inline Owned<INqsSnmpTarget> LoopbackTarget(uint16_t port, int32_t timeout_ms, int32_t retries,
                                            uint64_t max_size = 1400, const char* host = "127.0.0.1") {
  INqsCommunityTarget* target = nqs_create_community_target(nullptr);
  target->set_version(0);
  target->set_timeout(timeout_ms);
  target->set_retries(retries);
  target->set_max_size(max_size);
  target->set_community("public");
  int32_t code = 0;
  CNqcNetworkAddress* address = nqc_make_typed_address(host, NQC_ADDR_IPV4, port, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(target->set_address(address), 0);
  address->release();
  return Owned<INqsSnmpTarget>(target);
}

inline Owned<INqsPdu> RequestPdu(int32_t command, const std::vector<std::string>& oids) {
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  pdu->set_command(command);
  pdu->set_error_status(0);
  for (const std::string& oid : oids) EXPECT_EQ(pdu->add_binding(NewOid(oid.c_str()), nullptr), 0);
  return pdu;
}

// Identifiers base.1 ... base.n.
inline std::vector<std::string> Numbered(const std::string& base, int n) {
  std::vector<std::string> oids;
  for (int i = 1; i <= n; ++i) oids.push_back(base + "." + std::to_string(i));
  return oids;
}

}  // namespace Qvpf
