/*
 * Tests the SNMP message codec through the stream registry, in both directions. The fixture builds
 * a PDU and a target, encodes them into a buffer and compares the bytes, or wraps bytes as a
 * received datagram and decodes them into a PDU. Expected bytes come from hand-built arrays, and
 * two messages are also read back by the openssl command line tool. Refusals are checked by error
 * code and often by the line the codec writes to the "snmp" log session, which a shared recording
 * sink collects. That sink outlives each test, so its lines are cleared before a test relies on
 * them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log_test_support.h"
#include "codec/stream.h"
#include "message/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Bytes = std::vector<uint8_t>;

// GET of sysDescr.0, version 1, community "public", request id 0x1234,
// derived by hand from the BER rules (an independent decoder reads it back
// in DerOfMessagesReadsBackWithAnIndependentDecoder).
const Bytes kGetSysDescr = {
    0x30, 0x27,                                            // message
    0x02, 0x01, 0x00,                                      // version 1
    0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',              // community
    0xA0, 0x1A,                                            // GET
    0x02, 0x02, 0x12, 0x34,                                // request id
    0x02, 0x01, 0x00,                                      // error status
    0x02, 0x01, 0x00,                                      // error index
    0x30, 0x0E,                                            // bindings
    0x30, 0x0C,                                            // binding
    0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00,
    0x05, 0x00};

// Log lines of the "snmp" session.
RecordingSink& SnmpLog() {
  // A function-local static, because the log session is handed this address in SetUp and the sink
  // has to outlive each fixture object.
  static RecordingSink sink("codec test");
  return sink;
}

// Holds the helpers that the tests share. Objects travel in Owned handles, so a failed assertion
// that leaves a test early still releases them.
class CodecTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // The sink is shared between tests, so a line left by an earlier one could satisfy Logged()
    // here.
    SnmpLog().lines.clear();
    INqcLogSession* session = nqc_log_get_manager()->get_session("snmp", nullptr);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->add_sink(&SnmpLog()), 0);
    // Lets messages of each level through to the sink; a narrower mask could hide the notices that
    // the tests look for.
    session->set_mask(NQC_LOG_ALL);
  }

  // Substring search over the lines recorded since the last clear, so prefixes or suffixes added
  // by the logger do not matter.
  bool Logged(const std::string& text) {
    for (const std::string& line : SnmpLog().lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The version is the number carried in the message, one less than the usual name: 0 is version 1
  // and 1 is version 2c. Tests that only decode also pass -1, with which a version 1 message is
  // accepted. max_size bounds the encoded message in bytes.
  static Owned<INqsSnmpTarget> Target(int32_t version, uint64_t max_size = 1400, const char* community = "public") {
    INqsCommunityTarget* target = nqs_create_community_target(nullptr);
    target->set_version(version);
    target->set_max_size(max_size);
    target->set_community(community);
    return Owned<INqsSnmpTarget>(target);
  }

  // Each binding gets an OID and a null value, which is encoded as ASN.1 NULL (05 00). Tests that
  // need real values set them on the bindings afterwards.
  static Owned<INqsPdu> Pdu(int32_t command, int32_t request_id, std::vector<const char*> oids) {
    Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
    pdu->set_command(command);
    pdu->set_request_id(request_id);
    for (const char* oid : oids) EXPECT_EQ(pdu->add_binding(NewOid(oid), nullptr), 0);
    return pdu;
  }

  // Encodes and returns the message bytes; *result gets the code.
  static Bytes Encode(INqsPdu* pdu, INqsSnmpTarget* target, int32_t* result = nullptr, uint64_t* count = nullptr) {
    Owned<INqsByteBuffer> buffer(nqs_create_buffer(nullptr));
    uint64_t written = 0;
    // The written count is passed on even when encoding fails, since the size limit test reads how
    // many bindings fitted. The bytes are returned on success only; a failure gives an empty
    // vector.
    int32_t error = nqs_get_stream_registry()->encode_pdu(pdu, target, buffer.get(), &written);
    if (result) *result = error;
    if (count) *count = written;
    if (error != 0) return {};
    return Bytes(buffer->get_data(), buffer->get_data() + buffer->get_remaining());
  }

  // A buffer holding a received datagram, as the session makes it.
  static Owned<INqsByteBuffer> Received(const Bytes& data) {
    Owned<INqsByteBuffer> buffer(nqs_create_buffer(nullptr));
    // The block comes from malloc to match the NQS_BLOCK_CRT kind given to attach, and nothing
    // here frees it afterwards. It is exactly as long as the datagram, so a sanitizer can notice a
    // read one byte beyond it. An empty datagram still gets one byte, because malloc(0) may return
    // null, while the attached size stays 0.
    auto* block = static_cast<uint8_t*>(std::malloc(data.size() ? data.size() : 1));
    if (!data.empty()) std::memcpy(block, data.data(), data.size());
    buffer->attach(block, data.size(), NQS_BLOCK_CRT);
    return buffer;
  }

  // The buffer is gone when this returns, so whatever the tests then read from the PDU must not
  // point into the datagram.
  static int32_t Decode(const Bytes& data, INqsPdu* pdu, INqsSnmpTarget* target) {
    Owned<INqsByteBuffer> buffer = Received(data);
    return nqs_get_stream_registry()->decode_pdu(buffer.get(), pdu, target, 0);
  }
};

TEST_F(CodecTest, GetOfSysDescrEncodesToTheExactMessage) {
  Owned<INqsPdu> pdu = Pdu(NQS_CMD_GET, 0x1234, {"1.3.6.1.2.1.1.1.0"});
  Owned<INqsSnmpTarget> target = Target(0);
  // Starts at 1 so that the later check for 0 proves that the code was really stored.
  int32_t error = 1;
  uint64_t count = 0;
  EXPECT_EQ(Encode(pdu.get(), target.get(), &error, &count), kGetSysDescr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(count, 1u);
  // The caller's objects are its own again.
  EXPECT_EQ(pdu->get_bindings()->get_count(), 1u);
}

// What `openssl asn1parse` makes of DER bytes: its lines, each without the
// offset and length columns ("d=<depth> ... : <type> :<value>").
std::vector<std::string> Asn1Parse(const Bytes& der) {
  // mkstemp overwrites the six X characters with a unique suffix, so the array must be writable
  // and the final path is known only after the call.
  char path[] = "/tmp/netprobe-der-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  EXPECT_EQ(write(fd, der.data(), der.size()), static_cast<ssize_t>(der.size()));
  close(fd);
  // Error output is merged into the pipe, so a complaint from openssl appears among the returned
  // lines and shows up in the failed comparison.
  std::string command = std::string("openssl asn1parse -inform DER -in ") + path + " 2>&1";
  std::vector<std::string> lines;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      // Cuts off what stands before "d=", which is the byte offset. A line without that mark, such
      // as an error text, is kept whole.
      size_t depth = text.find("d=");
      if (depth != std::string::npos) text = text.substr(depth);
      lines.push_back(text);
    }
    EXPECT_EQ(pclose(out), 0) << "openssl failed (scripts/setup.sh installs it)";
  }
  unlink(path);
  return lines;
}

// Collapses runs of spaces, so that lines compare independent of openssl's
// column widths.
std::string Squeezed(const std::string& text) {
  // A space is dropped only when the last character kept is also a space, so the first space of
  // each run survives: "l=  39" becomes "l= 39".
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

TEST_F(CodecTest, DerOfMessagesReadsBackWithAnIndependentDecoder) {
  ASSERT_EQ(std::system("command -v openssl >/dev/null 2>&1"), 0)
      << "openssl is not installed (scripts/setup.sh installs it)";
  struct Case {
    const char* name;
    Bytes der;
    std::vector<std::string> expected;
  };
  // The values sit on encoding boundaries. 0x7FFFFFFF is the largest 32-bit integer and fills four
  // bytes. -129 is the first negative number that no longer fits one byte, so it takes two, and
  // openssl prints it in hex as -81. The arc 200 is above 127 and needs two bytes, which makes
  // that OID 8 bytes long.
  Owned<INqsPdu> set = Pdu(NQS_CMD_SET, 0x7FFFFFFF, {});
  set->add_binding(NewOid("1.3.6.1.4.1.200.3"), nqs_create_value_from_int(-129, NQS_TAG_INTEGER, nullptr));
  set->add_binding(NewOid("1.3.6.1.2.1.1.5.0"), nqs_create_value_from_text("probe", NQS_TAG_OCTET_STRING, nullptr));
  Owned<INqsSnmpTarget> v2 = Target(1, 1400, "private");
  const Case cases[] = {
      {"hand-made GET", kGetSysDescr,
       {"d=0 hl=2 l= 39 cons: SEQUENCE", "d=1 hl=2 l= 1 prim: INTEGER :00", "d=1 hl=2 l= 6 prim: OCTET STRING :public",
        "d=1 hl=2 l= 26 cons: cont [ 0 ]", "d=2 hl=2 l= 2 prim: INTEGER :1234", "d=2 hl=2 l= 1 prim: INTEGER :00",
        "d=2 hl=2 l= 1 prim: INTEGER :00", "d=2 hl=2 l= 14 cons: SEQUENCE", "d=3 hl=2 l= 12 cons: SEQUENCE",
        "d=4 hl=2 l= 8 prim: OBJECT :1.3.6.1.2.1.1.1.0", "d=4 hl=2 l= 0 prim: NULL"}},
      {"encoded v2c SET", Encode(set.get(), v2.get()),
       {"d=0 hl=2 l= 63 cons: SEQUENCE", "d=1 hl=2 l= 1 prim: INTEGER :01", "d=1 hl=2 l= 7 prim: OCTET STRING :private",
        "d=1 hl=2 l= 49 cons: cont [ 3 ]", "d=2 hl=2 l= 4 prim: INTEGER :7FFFFFFF", "d=2 hl=2 l= 1 prim: INTEGER :00",
        "d=2 hl=2 l= 1 prim: INTEGER :00", "d=2 hl=2 l= 35 cons: SEQUENCE", "d=3 hl=2 l= 14 cons: SEQUENCE",
        "d=4 hl=2 l= 8 prim: OBJECT :1.3.6.1.4.1.200.3", "d=4 hl=2 l= 2 prim: INTEGER :-81",
        "d=3 hl=2 l= 17 cons: SEQUENCE", "d=4 hl=2 l= 8 prim: OBJECT :1.3.6.1.2.1.1.5.0",
        "d=4 hl=2 l= 5 prim: OCTET STRING :probe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = Asn1Parse(c.der);
    // The expected lines are written with single spaces, so the parsed ones are squeezed before
    // the comparison.
    for (std::string& line : lines) line = Squeezed(line);
    EXPECT_EQ(lines, c.expected);
  }
}

TEST_F(CodecTest, MessagesRoundTripThroughTheDecoder) {
  // A negative request id checks that the sign survives the trip, and the two bindings later carry
  // a text and a 64-bit counter.
  Owned<INqsPdu> pdu = Pdu(NQS_CMD_SET, -5, {"1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.2.3"});
  int32_t error = 0;
  pdu->get_bindings()->get_index(0)->set_value(
      nqs_create_value_from_text("printer", NQS_TAG_OCTET_STRING, &error));
  pdu->get_bindings()->get_index(1)->set_value(nqs_create_counter64(1, 2, &error));
  Owned<INqsSnmpTarget> target = Target(1, 484, "private");
  Bytes message = Encode(pdu.get(), target.get(), &error);
  ASSERT_EQ(error, 0);

  // The packet starts without a PDU or a target. With translate type 0 the decoder supplies both,
  // and the target it makes can be queried for its community view.
  Owned<INqsSnmpPacket> packet(nqs_create_packet(nullptr));
  Owned<INqsByteBuffer> buffer = Received(message);
  ASSERT_EQ(nqs_get_stream_registry()->decode_packet(buffer.get(), packet.get(), 0), 0);
  INqsPdu* back = packet->get_pdu();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->get_command(), NQS_CMD_SET);
  EXPECT_EQ(back->get_request_id(), -5);
  EXPECT_EQ(back->get_error_status(), 0);
  EXPECT_TRUE(back->get_bindings()->equals(pdu->get_bindings()));
  INqsCommunityTarget* community = nullptr;
  packet->get_target()->query(NQS_VIEW_COMMUNITY, reinterpret_cast<void**>(&community));
  ASSERT_NE(community, nullptr);
  EXPECT_STREQ(community->get_community(), "private");
  EXPECT_EQ(community->get_version(), 1);

  // Without a target and without a translate type the decoder refuses.
  Owned<INqsSnmpPacket> bare(nqs_create_packet(nullptr));
  EXPECT_EQ(nqs_get_stream_registry()->decode_packet(buffer.get(), bare.get(), -1), NQC_E_INVALIDARG);
  EXPECT_TRUE(Logged("decode error: unknown translate type."));
}

TEST_F(CodecTest, ReplyIsDecodedIntoTheRequestsOwnObjects) {
  Owned<INqsPdu> request = Pdu(NQS_CMD_GET, 77, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.5.0"});
  // Kept to show by address that decoding fills the existing binding and does not replace it.
  INqsVarBind* first = request->get_bindings()->get_index(0);

  // The reply has two bindings against the three of the request, so the decoder has to reuse two
  // and drop one.
  Owned<INqsPdu> reply = Pdu(NQS_CMD_RESPONSE, 77, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0"});
  int32_t error = 0;
  reply->get_bindings()->get_index(0)->set_value(nqs_create_value_from_text("Box", NQS_TAG_OCTET_STRING, &error));
  reply->get_bindings()->get_index(1)->set_value(nqs_create_value_from_uint(99, NQS_TAG_TIME_TICKS, &error));
  Owned<INqsSnmpTarget> target = Target(0);
  Bytes message = Encode(reply.get(), target.get(), &error);
  ASSERT_EQ(error, 0);

  ASSERT_EQ(Decode(message, request.get(), target.get()), 0);
  EXPECT_EQ(request->get_command(), NQS_CMD_RESPONSE);
  ASSERT_EQ(request->get_bindings()->get_count(), 2u);  // the third is released
  EXPECT_EQ(request->get_bindings()->get_index(0), first);
  EXPECT_EQ(TextOf(first->get_value()), "Box");
  EXPECT_EQ(request->get_bindings()->get_index(1)->get_value()->get_type(), NQS_TAG_TIME_TICKS);
  EXPECT_EQ(request->get_bindings()->get_index(1)->get_status(), 0);

  // Error status 2 at index 2 over three bindings.
  Owned<INqsPdu> failed = Pdu(NQS_CMD_RESPONSE, 78, {"1.3.1", "1.3.2", "1.3.3"});
  // The error index counts from 1. Index 2 therefore names the second binding, get_index(1), which
  // receives status 2, while its neighbours receive 100 to show that they are not the cause.
  failed->set_error_status(2);
  failed->set_error_index(2);
  message = Encode(failed.get(), target.get(), &error);
  ASSERT_EQ(error, 0);
  Owned<INqsPdu> into(nqs_create_pdu(nullptr));
  ASSERT_EQ(Decode(message, into.get(), target.get()), 0);
  ASSERT_EQ(into->get_bindings()->get_count(), 3u);
  EXPECT_EQ(into->get_bindings()->get_index(0)->get_status(), 100);
  EXPECT_EQ(into->get_bindings()->get_index(1)->get_status(), 2);
  EXPECT_EQ(into->get_bindings()->get_index(2)->get_status(), 100);
}

TEST_F(CodecTest, TrailingBytesAreIgnoredWithANotice) {
  // The message length in the header still says 39, so the decoder can tell that the three added
  // bytes lie beyond the message.
  Bytes message = kGetSysDescr;
  message.insert(message.end(), {0xDE, 0xAD, 0xBE});
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  Owned<INqsSnmpTarget> target = Target(-1);
  EXPECT_EQ(Decode(message, pdu.get(), target.get()), 0);
  EXPECT_EQ(pdu->get_request_id(), 0x1234);
  EXPECT_EQ(OidText(pdu->get_bindings()->get_index(0)->get_object_id()), "1.3.6.1.2.1.1.1.0");
  EXPECT_TRUE(Logged("received packet is redundancy. be cut down."));

  // One byte short.
  message.assign(kGetSysDescr.begin(), kGetSysDescr.end() - 1);
  EXPECT_EQ(Decode(message, pdu.get(), target.get()), NQC_E_MALFORMED);
  EXPECT_TRUE(Logged("decode error: lack of received packet. can't go on decoding any more."));
}

TEST_F(CodecTest, BadHeadersAreRefused) {
  // Each case changes one byte of the valid GET, given by its offset: 4 is the version, 13 the PDU
  // tag, 14 the PDU length, 21 the error status, 26 the length of the binding list, 28 the length
  // of the binding and 39 the type of the value. The lengths are one less than the true ones, for
  // example 25 in place of 26 for the PDU. The text shows which check stopped the decoder, as the
  // code is the same each time.
  struct Case {
    size_t at;
    uint8_t byte;
    const char* text;
  } cases[] = {
      {4, 0x03, "decode error: unsupported snmp version."},
      {13, 0xA9, "decode error: unknown pdu type."},
      {14, 0x19, "decode error: pdu length is wrong."},
      {21, 0x13, "decode error: error_status's value is wrong."},
      {26, 0x0D, "decode error: length of var bind list is wrong."},
      {28, 0x0B, "decode error: length of var bind is wrong."},
      {39, 0x47, "decode error: unknown asn type."},
  };
  for (const Case& c : cases) {
    Bytes message = kGetSysDescr;
    message[c.at] = c.byte;
    if (c.at == 28) {  // keep the list consistent, shorten the binding only
      message[26] = 0x0E;
    }
    // Cleared for each case, so that a text logged by an earlier one cannot pass for this one.
    SnmpLog().lines.clear();
    Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
    Owned<INqsSnmpTarget> target = Target(-1);
    EXPECT_EQ(Decode(message, pdu.get(), target.get()), NQC_E_MALFORMED) << c.text;
    EXPECT_TRUE(Logged(c.text)) << c.text;
  }
}

TEST_F(CodecTest, VersionOneTrapsMapToTrapIdentifiersBothWays) {
  Owned<INqsSnmpTarget> target = Target(0);
  // A standard trap (generic 1), as a device sends it.
  const Bytes cold = {
      0x30, 0x27, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
      0xA4, 0x1A,
      0x06, 0x07, 0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01,  // enterprise (ignored)
      0x40, 0x04, 10, 0, 0, 1,                             // agent
      0x02, 0x01, 0x01,                                    // generic 1
      0x02, 0x01, 0x00,                                    // specific 0
      0x43, 0x01, 0x05,                                    // time stamp
      0x30, 0x00};
  // The generic number plus one becomes the last arc under 1.3.6.1.6.3.1.1.5.0, so generic 1 ends
  // in .2. The enterprise sent by the device plays no part in this.
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  ASSERT_EQ(Decode(cold, pdu.get(), target.get()), 0);
  EXPECT_EQ(pdu->get_command(), NQS_CMD_TRAP);
  EXPECT_EQ(OidText(pdu->get_enterprise()), "1.3.6.1.6.3.1.1.5.0.2");
  EXPECT_EQ(pdu->get_time_stamp()->get_uint32(nullptr), 5u);

  int32_t error = 1;
  Bytes back = Encode(pdu.get(), target.get(), &error);
  ASSERT_EQ(error, 0);
  const Bytes standard = {
      0x30, 0x28, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
      0xA4, 0x1B,
      0x06, 0x08, 0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x05,  // 1.3.6.1.6.3.1.1.5
      0x40, 0x04, 0, 0, 0, 0,                                     // no agent address
      0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x43, 0x01, 0x05, 0x30, 0x00};
  EXPECT_EQ(back, standard);

  // An enterprise-specific trap: E.0.7 and back.
  Owned<INqsPdu> specific(nqs_create_pdu(nullptr));
  // The identifier is the enterprise, a 0 and the specific number, so 1.3.6.1.4.1.99.0.7 stands
  // for specific trap 7 of enterprise 1.3.6.1.4.1.99.
  specific->set_command(NQS_CMD_TRAP);
  specific->set_enterprise(NewOid("1.3.6.1.4.1.99.0.7"));
  specific->set_time_stamp(nqs_create_value_from_uint(1, NQS_TAG_TIME_TICKS, nullptr));
  back = Encode(specific.get(), target.get(), &error);
  ASSERT_EQ(error, 0);
  Owned<INqsPdu> decoded(nqs_create_pdu(nullptr));
  ASSERT_EQ(Decode(back, decoded.get(), target.get()), 0);
  EXPECT_EQ(OidText(decoded->get_enterprise()), "1.3.6.1.4.1.99.0.7");
  EXPECT_TRUE(decoded->equals(specific.get()));

  // Malformed trap identifiers.
  for (const char* bad : {"1.3.6.1.4.1.99.1.7", "1.3.6.1.6.3.1.1.5.0.0", "1.3.6.1.6.3.1.1.5.0.8", "5"}) {
    specific->set_enterprise(NewOid(bad));
    Encode(specific.get(), target.get(), &error);
    EXPECT_EQ(error, NQC_E_INVALIDARG) << bad;
  }
  // Generic 7 is refused.
  Bytes wrong = cold;
  // Offset 32 is the content byte of the generic number: 13 bytes of version and community with
  // the outer header, 2 of PDU header, 9 of enterprise, 6 of agent address, then tag and length.
  wrong[32] = 0x07;
  EXPECT_EQ(Decode(wrong, pdu.get(), target.get()), NQC_E_MALFORMED);
  EXPECT_TRUE(Logged("decode error: generic trap No. > 6."));
}

TEST_F(CodecTest, VersionTwoTrapsAreNotSupported) {
  Owned<INqsPdu> trap(nqs_create_pdu(nullptr));
  trap->set_command(NQS_CMD_TRAP);
  trap->set_enterprise(NewOid("1.3.6.1.6.3.1.1.5.0.1"));
  trap->set_time_stamp(nqs_create_value_from_uint(1, NQS_TAG_TIME_TICKS, nullptr));
  Owned<INqsSnmpTarget> target = Target(1);
  int32_t error = 0;
  Encode(trap.get(), target.get(), &error);
  EXPECT_EQ(error, NQC_E_NOTSUPPORTED);

  const Bytes v2trap = {0x30, 0x0E, 0x02, 0x01, 0x01, 0x04, 0x00, 0xA7, 0x08,
                        0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x30, 0x00};
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  Owned<INqsSnmpTarget> none(nqs_create_target(0, nullptr));
  Bytes fixed = v2trap;
  // The outer length counts what follows the two header bytes, here 17 - 2 = 15.
  fixed[1] = static_cast<uint8_t>(fixed.size() - 2);
  EXPECT_EQ(Decode(fixed, pdu.get(), none.get()), NQC_E_NOTSUPPORTED);

  Owned<INqsSnmpTarget> usm(nqs_create_usm_target(nullptr));
  // Gives the message ample room, so that the size limit is not what makes encoding fail.
  usm->set_max_size(1400);
  Owned<INqsPdu> get = Pdu(NQS_CMD_GET, 1, {"1.3.6"});
  Encode(get.get(), usm.get(), &error);
  EXPECT_EQ(error, NQC_E_NOTSUPPORTED);
  EXPECT_EQ(Decode(kGetSysDescr, get.get(), usm.get()), NQC_E_NOTSUPPORTED);
}

TEST_F(CodecTest, SizeLimitsGiveMinus211AndTheCountOfTrailingBindings) {
  // 30 bindings of 50 bytes each: 1500 bytes of bindings.
  Owned<INqsPdu> pdu = Pdu(NQS_CMD_SET, 9, {});
  for (int i = 0; i < 30; ++i) {
    std::string text(38, 'x');
    INqsSnmpValue* value = nqs_create_value_from_text(text.c_str(), NQS_TAG_OCTET_STRING, nullptr);
    ASSERT_EQ(pdu->add_binding(NewOid(("1.3.6.1.4.1." + std::to_string(i)).c_str()), value), 0);
  }
  Owned<INqsSnmpTarget> target = Target(0, 1400);
  int32_t error = 0;
  uint64_t count = 0;
  Encode(pdu.get(), target.get(), &error, &count);
  EXPECT_EQ(error, NQC_E_TOOLARGE);
  // Each binding is 2 + 8 + 40 = 50 bytes and the bindings are written
  // first, from the end: the last 28 fit.
  EXPECT_EQ(count, 28u);
  // With 2000 bytes the 1500 bytes of bindings and the headers around them fit, and the count
  // reaches 30.
  target->set_max_size(2000);
  Encode(pdu.get(), target.get(), &error, &count);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(count, 30u);

  target->set_max_size(0);
  Owned<INqsPdu> empty = Pdu(NQS_CMD_GET, 1, {});
  Encode(empty.get(), target.get(), &error);
  EXPECT_EQ(error, NQC_E_TOOLARGE);
  // Checks the limit at its edge: the message is 41 bytes long, so 40 is refused and 41 is enough.
  target->set_max_size(kGetSysDescr.size() - 1);
  Owned<INqsPdu> get = Pdu(NQS_CMD_GET, 0x1234, {"1.3.6.1.2.1.1.1.0"});
  Encode(get.get(), target.get(), &error);
  EXPECT_EQ(error, NQC_E_TOOLARGE);
  target->set_max_size(kGetSysDescr.size());
  EXPECT_EQ(Encode(get.get(), target.get(), &error), kGetSysDescr);
}

TEST_F(CodecTest, EmptyBindingListAndBadObjects) {
  Owned<INqsPdu> pdu = Pdu(NQS_CMD_GETNEXT, 1, {});
  // A null community is written as an empty octet string, the bytes 04 00 in the expected message.
  Owned<INqsSnmpTarget> target = Target(1, 100, nullptr);
  int32_t error = 1;
  Bytes message = Encode(pdu.get(), target.get(), &error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(message, (Bytes{0x30, 0x12, 0x02, 0x01, 0x01, 0x04, 0x00, 0xA1, 0x0B, 0x02, 0x01, 0x01, 0x02, 0x01,
                            0x00, 0x02, 0x01, 0x00, 0x30, 0x00}));
  EXPECT_NE(pdu->get_bindings(), nullptr);  // given to the PDU

  pdu->set_command(-1);
  Encode(pdu.get(), target.get(), &error);
  EXPECT_EQ(error, NQC_E_INVALIDARG);
  // BER packs the first two arcs of an OID into one number, so an OID with a single arc has no
  // encoding.
  Owned<INqsPdu> single = Pdu(NQS_CMD_GET, 1, {"1"});
  Encode(single.get(), target.get(), &error);
  EXPECT_EQ(error, NQC_E_INVALIDARG);
  EXPECT_TRUE(Logged("encode error:oid size is 1."));
}

TEST_F(CodecTest, PeekReplyReadsTheHeaderEvenWhenTheBindingsAreBroken) {
  // The header stays valid and the damage sits in the last value, behind the fields that
  // peek_reply reports. The same buffer then goes to the full decoder, which must refuse it.
  Bytes message = kGetSysDescr;
  message[13] = 0xA2;  // a response
  message[21] = 0x05;  // error status 5
  message[39] = 0x47;  // an unknown value type
  Owned<INqsByteBuffer> buffer = Received(message);
  int32_t status = -1, id = 0;
  EXPECT_EQ(nqs_get_stream_registry()->peek_reply(buffer.get(), &status, &id, 0), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(id, 0x1234);
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  Owned<INqsSnmpTarget> target = Target(-1);
  EXPECT_EQ(nqs_get_stream_registry()->decode_pdu(buffer.get(), pdu.get(), target.get(), 0), NQC_E_MALFORMED);
}

// Every prefix and single-byte change of valid messages decodes or fails
// with a code; nothing is read past the datagram (the sanitizer watches).
TEST_F(CodecTest, MutatedMessagesNeverReadPastTheDatagram) {
  std::vector<Bytes> seeds = {kGetSysDescr};
  Owned<INqsPdu> reply = Pdu(NQS_CMD_RESPONSE, 3, {"1.3.6.1.2.1.1.3.0", "1.3.6.1.4.1.200.1"});
  reply->get_bindings()->get_index(0)->set_value(nqs_create_value_from_uint(7, NQS_TAG_TIME_TICKS, nullptr));
  reply->get_bindings()->get_index(1)->set_value(nqs_create_counter64(3, 4, nullptr));
  Owned<INqsSnmpTarget> target = Target(1);
  int32_t error = 0;
  seeds.push_back(Encode(reply.get(), target.get(), &error));
  ASSERT_EQ(error, 0);
  for (const Bytes& seed : seeds) {
    std::vector<Bytes> variants;
    // Prefixes run from the empty datagram to one byte short of the whole and are added first, so
    // variant v is the prefix of length v while v is below the seed size. The check in the loop
    // below depends on this order.
    for (size_t n = 0; n < seed.size(); ++n) variants.emplace_back(seed.begin(), seed.begin() + n);
    for (size_t i = 0; i < seed.size(); ++i) {
      // 0x80 and above start the long forms of a BER length: 0x81 announces one length byte, 0x84
      // four. With 41 bytes in the first seed this gives 41 prefixes and 41 * 8 = 328 changed
      // messages.
      for (uint8_t b : {0x00, 0x01, 0x7F, 0x80, 0x81, 0x84, 0xA4, 0xFF}) {
        Bytes changed = seed;
        changed[i] = b;
        variants.push_back(changed);
      }
    }
    for (size_t v = 0; v < variants.size(); ++v) {
      // Three bindings are more than either seed carries, so decoding also passes through the
      // reuse and release of existing bindings.
      Owned<INqsPdu> pdu = Pdu(NQS_CMD_GET, 0, {"1.3.6.1", "1.3.6.2", "1.3.6.3"});
      Owned<INqsSnmpTarget> into = Target(-1);
      int32_t result = Decode(variants[v], pdu.get(), into.get());
      // A prefix must fail. A changed byte may still leave a valid message, or may equal the old
      // byte, so its result is not checked.
      if (v < seed.size()) {
        EXPECT_NE(result, 0) << "prefix " << v;
      }
      // The header-only path gets its own fresh buffer, and only its memory accesses matter here.
      Owned<INqsByteBuffer> buffer = Received(variants[v]);
      int32_t status = 0, id = 0;
      nqs_get_stream_registry()->peek_reply(buffer.get(), &status, &id, 0);
    }
  }
}

}  // namespace
}  // namespace Qvpf
