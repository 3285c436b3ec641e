// The SNMPv3 session, its request builder and response reader, and the
// translation of Net-SNMP's results; end to end against the host's snmpd.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "base/log_test_support.h"
#include "message/pdu.h"
#include "message/target.h"
#include "message/varbind.h"
#include "net/address.h"
#include "stand/testing.h"
#include "stand/winsock.h"
#include "testing/snmpd_agent.h"
#include "v3/bridge.h"
#include "v3/netsnmp_driver.h"
#include "v3/routed_socket.h"
#include "v3/routing.h"
#include "v3/v3_session.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
}

// Tests the SNMPv3 request path at two depths. The upper one goes through Send, which opens a
// session, sends a PDU to a target and finds the answer written back into both; the lower one
// drives the builder, takes its Net-SNMP PDU and hands it to the synchronous wait with a callback,
// or feeds a hand-made response to the reader. V3Test keeps Net-SNMP started on the main thread
// and records its log in a sink shared between tests, so lines are cleared first. Agent gives real
// answers, SilentAgent gives time-outs.
extern char** environ;

namespace {

using namespace Qvpf;

// ---- Fixtures ------------------------------------------------------------------

struct Released {
  // The library's objects are reference counted, so the smart pointer gives back its one reference
  // instead of deleting the object.
  template <class T>
  void operator()(T* p) const {
    if (p) p->release();
  }
};
template <class T>
using Owned = std::unique_ptr<T, Released>;

// The error code is dropped; a text that cannot be turned into an address has to be noticed by the
// caller through a null pointer, as the peer name test does.
Owned<CNqcNetworkAddress> Address(const char* text, int32_t type, uint16_t port) {
  int32_t error = 0;
  return Owned<CNqcNetworkAddress>(nqc_make_typed_address(text, type, port, &error));
}

// The privacy fields are filled even for users whose level uses no privacy; those rows carry 0 and
// an empty phrase.
struct User {
  const char* name;
  int32_t level;
  int32_t auth;
  const char* auth_pass;
  int32_t priv;
  const char* priv_pass;
};

// Retries count the sends after the first one, so the defaults allow two waits of 3000 ms. No
// engine identifier is set here, which makes the open ask the agent for it unless a test adds one.
Owned<INqsUsmTarget> Target(uint16_t port, const User& u, int32_t timeout_ms = 3000, int32_t retries = 1) {
  int32_t error = 0;
  Owned<INqsUsmTarget> t(nqs_create_usm_target(&error));
  t->set_version(NQS_VERSION_3);
  t->set_timeout(timeout_ms);
  t->set_retries(retries);
  // This local reference is released when the function returns, while the target goes on being
  // used with the address.
  auto a = Address("127.0.0.1", NQC_ADDR_IPV4, port);
  t->set_address(a.get());
  t->set_security_name(u.name);
  t->set_security_level(u.level);
  t->set_auth_protocol(u.auth);
  t->set_auth_pass(u.auth_pass);
  t->set_priv_protocol(u.priv);
  t->set_priv_pass(u.priv_pass);
  return t;
}

Owned<INqsPdu> GetPdu(const char* oid_text) {
  int32_t error = 0;
  Owned<INqsPdu> pdu(nqs_create_pdu(&error));
  pdu->set_command(NQS_CMD_GET);
  // A GET names what it wants and carries a NULL value in its place. The new identifier and value
  // are passed on to the PDU and not released here.
  pdu->add_binding(nqs_create_object_id_from_text(oid_text, &error), nqs_create_value(NQS_TAG_NULL, &error));
  return pdu;
}

std::string FirstValueText(INqsPdu* pdu) {
  INqsVarBindList* list = pdu->get_bindings();
  INqsVarBind* b = list ? list->get_index(0) : nullptr;
  if (!b || !b->get_value()) return "<none>";
  uint64_t len = 0;
  int32_t error = 0;
  const uint8_t* p = b->get_value()->get_octets(&len, &error);
  // The length is passed on explicitly, so octets containing a zero byte are not cut short.
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len)) : "<not octets>";
}

// Names, protocols and phrases must agree with the createUser lines in Agent. The two users differ
// in both the authentication and the privacy protocol, so keys mixed up between them show as
// failures.
const User kMd5Des{"md5user", NQS_SEC_AUTH_PRIV, NQS_AUTH_HMAC_MD5, "md5 auth phrase", NQS_PRIV_DES, "md5 priv phrase"};
const User kShaAes{"shauser", NQS_SEC_AUTH_PRIV, NQS_AUTH_HMAC_SHA1, "sha auth phrase", NQS_PRIV_AES, "sha priv phrase"};
// The agent's configuration fixes the answer to this identifier as "netprobe test agent", which
// the end to end tests compare with.
const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* kNoAgent = "/usr/sbin/snmpd did not start on 127.0.0.1 (scripts/setup.sh installs it)";

// The host's snmpd on 127.0.0.1 with the two users above, for one test. The
// shared starter waits for the agent's own word that it listens, and long
// enough for a busy machine.
class Agent {
 public:
  // A constructor cannot end the test, so a failed start is recorded and leaves ready_ false; each
  // test using the agent asserts ready() before it sends.
  Agent() {
    char dir_template[] = "/tmp/netprobe-snmpd-XXXXXX";
    // mkdtemp writes the generated name over the X characters, which is why the template is a
    // local array and not a pointer to a literal.
    if (mkdtemp(dir_template)) dir_ = dir_template;
    if (dir_.empty()) return;
    std::string why;
    // The rouser lines demand authentication with privacy, so snmpd refuses these users at a lower
    // level. The sysDescr line gives the tests a text that does not depend on the host.
    ready_ = agent_.Start(dir_,
                          "createUser md5user MD5 \"md5 auth phrase\" DES \"md5 priv phrase\"\n"
                          "createUser shauser SHA \"sha auth phrase\" AES \"sha priv phrase\"\n"
                          "rouser md5user priv\nrouser shauser priv\n"
                          "sysDescr netprobe test agent\n",
                          &why);
    if (!ready_) ADD_FAILURE() << why;
  }
  ~Agent() {
    // The agent ends before its directory is removed, so it is not still using files there while
    // they are deleted.
    agent_.Stop();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool ready() const { return ready_; }
  uint16_t port() const { return agent_.port(); }

 private:
  std::string dir_;
  Qvpf::SnmpdAgent agent_;
  bool ready_ = false;
};

// A UDP port that takes datagrams and never answers.
class SilentAgent {
 public:
  // Binds to port 0 on the loopback address, which lets the kernel choose a free port, and reads
  // the chosen number back with getsockname.
  SilentAgent() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket has to be bound and stay open: a datagram to a closed port would bring an ICMP
    // refusal, and the sender would see an error instead of silence.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~SilentAgent() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
};

// The log session is given this object's address, so it has static storage and does not end with a
// fixture.
RecordingSink& SnmpLog() {
  static RecordingSink sink("v3 test");
  return sink;
}

class V3Test : public Stand::MachineTest {
 protected:
  // The base class prepares the machine first, since the log session and Net-SNMP are set up on
  // top of it.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // The sink outlives a test; without this, Logged could find a line written by an earlier one.
    SnmpLog().lines.clear();
    INqcLogSession* session = nqc_log_get_manager()->get_session("snmp", nullptr);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->add_sink(&SnmpLog()), 0);
    session->set_mask(NQC_LOG_ALL);
    // This use is held for the whole test, so builders and readers used without a session find the
    // library started, and the stop that ends a request does not bring this thread's count to
    // zero.
    nqs_netsnmp_start();
  }
  // Matches part of a line, so callers can look for a stable piece and ignore whatever surrounds
  // it.
  bool Logged(const std::string& text) {
    for (const std::string& line : SnmpLog().lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the thread's use of Net-SNMP ends while the base
    // fixture still stands.
    nqs_netsnmp_stop();
    Stand::MachineTest::TearDown();
  }
  // Uses a new session for every request. The answer replaces the contents of the PDU and the
  // target, so callers build fresh ones for a further request. It may be called from a thread that
  // has not started Net-SNMP itself.
  int32_t Send(INqsPdu* pdu, INqsSnmpTarget* target) {
    int32_t error = 0;
    INqsSession* session = nqs_create_v3_session(&error);
    int32_t result = session->send_sync(pdu, target);
    session->release();
    return result;
  }
};

// ---- Translations ----------------------------------------------------------------

TEST_F(V3Test, NetSnmpResultsTranslate) {
  // Several inputs share one result: errors -35 and -46 both give -214, which is also what a wrong
  // pass phrase yields end to end. A time-out is -203 whether it arrives as status 2 or as error
  // -24, and a status without a meaning of its own, such as 7, falls back to -1.
  struct Case {
    bool synch;  // map_synch_status, else map_snmp_error
    int32_t in;
    int32_t out;
  } cases[] = {
      {true, 0, 0},      {true, 2, -203},   {true, 1, -1},     {true, 7, -1},
      {false, 0, 0},     {false, -26, -200}, {false, -24, -203}, {false, -35, -214},
      {false, -12, -205}, {false, -62, -3},  {false, -25, -204}, {false, -32, -204},
      {false, -38, -250}, {false, -64, -250}, {false, -5, -2},   {false, -61, -2},
      {false, -46, -214}, {false, -1, -200}, {false, -69, -200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.synch ? map_synch_status(c.in) : map_snmp_error(c.in), c.out) << (c.synch ? "status " : "error ") << c.in;
}

TEST_F(V3Test, NetSnmpStartsAreCountedAndRequestsBalanceThem) {
  ASSERT_EQ(nqs_netsnmp_users(), 1);  // the fixture's
  nqs_netsnmp_start();
  EXPECT_EQ(nqs_netsnmp_users(), 2);
  nqs_netsnmp_stop();
  SilentAgent silent;
  // Nothing answers within 100 ms and there is no retry, so the count is checked after a request
  // that failed, where a forgotten stop would leave it at 2.
  auto target = Target(silent.port(), kShaAes, 100, 0);
  auto pdu = GetPdu(kSysDescr);
  Send(pdu.get(), target.get());
  EXPECT_EQ(nqs_netsnmp_users(), 1);
}

// ---- Builder -------------------------------------------------------------------

TEST_F(V3Test, PeerNames) {
  // The rows show where the port comes from: 161 from the address when the target has 0, 162 from
  // the target when the address has 0, and no suffix when both are 0. IPv6 text is bracketed
  // because its own colons would hide the port, and IPX puts the port after a slash.
  struct Case {
    const char* text;
    int32_t type;
    uint16_t address_port;
    uint16_t target_port;
    const char* peer;  // null: refused
  } cases[] = {
      {"fe80::1", NQC_ADDR_IPV6, 161, 0, "udp6:[fe80::1]:161"},
      {"10.1.2.3", NQC_ADDR_IPV4, 0, 162, "10.1.2.3:162"},
      {"10.1.2.3", NQC_ADDR_IPV4, 0, 0, "10.1.2.3"},
      {"00000001:0a0b0c0d0e0f", NQC_ADDR_IPX, 0, 0, "ipx:00000001:0a0b0c0d0e0f"},
      {"00000001:0a0b0c0d0e0f", NQC_ADDR_IPX, 0, 1234, "ipx:00000001:0a0b0c0d0e0f/1234"},
  };
  for (const Case& c : cases) {
    auto address = Address(c.text, c.type, c.address_port);
    ASSERT_NE(address, nullptr) << c.text;
    std::string peer;
    ASSERT_EQ(nqs_make_peer_name(address.get(), c.target_port, &peer), 0) << c.text;
    EXPECT_EQ(peer, c.peer);
  }
  int32_t error = 0;
  // An address that was created but never given a type or host has no peer name, and the call
  // reports that with -2.
  Owned<CNqcNetworkAddress> none(nqc_new_address(&error));
  std::string peer;
  EXPECT_EQ(nqs_make_peer_name(none.get(), 161, &peer), -2);
}

TEST_F(V3Test, BuilderOpensWithTheTargetsSecurity) {
  // A known engine identifier spares the open its network probe.
  struct Case {
    // The user is what goes in; the fields after it are what the opened session must show in
    // Net-SNMP's own terms.
    User user;
    int level;
    unsigned auth_protocol;
    // Key lengths are in bytes and follow the hash: 16 for MD5 and 20 for SHA-1. The empty phrase
    // of u2 keeps its protocol, 2, but yields no key, so its length is 0.
    size_t auth_key;
    unsigned priv_protocol;
    // AES with a 128-bit key takes 16 bytes, as u3 shows.
    size_t priv_key;
  } cases[] = {
      {{"u1", NQS_SEC_AUTH_NOPRIV, NQS_AUTH_HMAC_SHA1, "long enough", 0, ""}, SNMP_SEC_LEVEL_AUTHNOPRIV, 3, 20, 0, 0},
      {{"u2", NQS_SEC_AUTH_NOPRIV, NQS_AUTH_HMAC_MD5, "", 0, ""}, SNMP_SEC_LEVEL_AUTHNOPRIV, 2, 0, 0, 0},
      {{"u3", NQS_SEC_AUTH_PRIV, NQS_AUTH_HMAC_MD5, "long enough", NQS_PRIV_AES, "also long"}, SNMP_SEC_LEVEL_AUTHPRIV, 2, 16, 4, 16},
      {{"u4", NQS_SEC_NOAUTH_NOPRIV, 0, "", 0, ""}, SNMP_SEC_LEVEL_NOAUTH, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.name);
    auto target = Target(161, c.user);
    const uint8_t engine[] = {0x80, 0, 0x1f, 0x88, 4, 1, 2, 3};
    // With the identifier supplied the keys can be derived locally, and nothing has to listen on
    // port 161 for this test.
    target->set_engine_id(engine, sizeof engine);
    auto pdu = GetPdu(kSysDescr);
    // False builds a request from the PDU; true, used further down, builds the engine probe
    // instead.
    CNqsNetSnmpBuilder builder(false);
    ASSERT_EQ(builder.open_and_build(pdu.get(), target.get()), 0) << c.user.auth_pass;
    EXPECT_EQ(builder.opened().level, c.level);
    EXPECT_EQ(builder.opened().auth_protocol, c.auth_protocol);
    EXPECT_EQ(builder.opened().auth_key_length, c.auth_key);
    EXPECT_EQ(builder.opened().priv_protocol, c.priv_protocol);
    EXPECT_EQ(builder.opened().priv_key_length, c.priv_key);
    EXPECT_EQ(builder.opened().peer, "127.0.0.1:161");
  }
  // Settings the bridge does not carry.
  struct Bad {
    // Each row puts a 3 into a different one of the three settings, so that each check is reached
    // in turn.
    int32_t level, auth, priv;
  } bad[] = {{3, 1, 1}, {1, 3, 1}, {2, 1, 3}};
  for (const Bad& b : bad) {
    auto target = Target(161, {"u", b.level, b.auth, "long enough", b.priv, "long enough"});
    auto pdu = GetPdu(kSysDescr);
    CNqsNetSnmpBuilder builder(false);
    EXPECT_EQ(builder.open_and_build(pdu.get(), target.get()), -2);
    // A refused build leaves no session behind, so the handle must not be used after a non-zero
    // result.
    EXPECT_EQ(builder.session_handle(), nullptr);
  }
}

TEST_F(V3Test, BuilderMakesOneVariablePerBinding) {
  int32_t error = 0;
  auto target = Target(161, {"u", NQS_SEC_NOAUTH_NOPRIV, 0, "", 0, ""});
  const uint8_t engine[] = {1, 2, 3, 4, 5};
  // Five bytes is the shortest engine identifier SNMP permits. The user has no authentication, so
  // no key is derived from it.
  target->set_engine_id(engine, sizeof engine);
  Owned<INqsPdu> pdu(nqs_create_pdu(&error));
  pdu->set_command(NQS_CMD_SET);
  pdu->add_binding(nqs_create_object_id_from_text("1.3.6.1.2.1.1.5.0", &error),
                   nqs_create_value_from_text("printer", NQS_TAG_OCTET_STRING, &error));
  pdu->add_binding(nqs_create_object_id_from_text("1.3.6.1.4.1.9.1", &error),
                   nqs_create_value_from_uint(7, NQS_TAG_GAUGE32, &error));
  // The high word comes first: the value is 1 * 2^32 + 5 = 4294967301.
  pdu->add_binding(nqs_create_object_id_from_text("1.3.6.1.4.1.9.2", &error), nqs_create_counter64(1, 5, &error));
  pdu->add_binding(nqs_create_object_id_from_text("1.3.6.1.4.1.9.3", &error), nqs_create_value(NQS_TAG_NULL, &error));
  CNqsNetSnmpBuilder builder(false);
  ASSERT_EQ(builder.open_and_build(pdu.get(), target.get()), 0);
  // Taking the PDU passes its ownership to the caller, which here frees it with snmp_free_pdu
  // because it is never sent.
  netsnmp_pdu* built = builder.take_pdu();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->command, SNMP_MSG_SET);
  // Both PDUs carry the same request identifier, so an answer can be matched to the request of the
  // library's caller.
  EXPECT_EQ(built->reqid, pdu->get_request_id());
  std::vector<int> types;
  // Net-SNMP chains its variables in a linked list; walking it checks the number and the order of
  // the bindings as well as their types.
  for (netsnmp_variable_list* v = built->variables; v; v = v->next_variable) types.push_back(v->type);
  EXPECT_EQ(types, (std::vector<int>{ASN_OCTET_STR, ASN_GAUGE, ASN_COUNTER64, ASN_NULL}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(built->variables->val.string), built->variables->val_len), "printer");
  EXPECT_EQ(built->variables->next_variable->next_variable->val.counter64->low, 5u);
  snmp_free_pdu(built);

  // A kind the bridge does not carry, and a command without a Net-SNMP PDU.
  Owned<INqsPdu> ipv6(nqs_create_pdu(&error));
  ipv6->set_command(NQS_CMD_GET);
  ipv6->add_binding(nqs_create_object_id_from_text("1.3.6.1.4.1.9.4", &error),
                    nqs_create_value(NQS_TAG_IPV6_ADDRESS, &error));
  CNqsNetSnmpBuilder second(false);
  // The target is the one that has just worked, so -5 comes from the PDU and not from the security
  // settings.
  EXPECT_EQ(second.open_and_build(ipv6.get(), target.get()), -5);
  Owned<INqsPdu> bulk = GetPdu(kSysDescr);
  bulk->set_command(NQS_CMD_GETBULK);
  CNqsNetSnmpBuilder third(false);
  EXPECT_EQ(third.open_and_build(bulk.get(), target.get()), -5);
}

// A binding's identifier reaches Net-SNMP as the numbers its own parse reads
// from the text: the shortest, the largest sub-identifier, the most of them.
TEST_F(V3Test, BuilderNamesEachVariableAsNetSnmpReadsItsText) {
  std::string longest = "1";
  // Adds 127 numbers to the leading 1, giving 128 in all, which is MAX_OID_LEN.
  for (int i = 1; i < 128; ++i) longest += "." + std::to_string(i);
  // The third text holds 4294967295, or 2^32 - 1, the largest sub-identifier, and a second number
  // above 39, which is legal only under a leading 2.
  const std::string texts[] = {"1.3.6.1.2.1.1.5.0", "0.0", "2.999.4294967295", "1.3.6.1.4.1.99999.1.1.1000", longest};
  auto target = Target(161, {"u", NQS_SEC_NOAUTH_NOPRIV, 0, "", 0, ""});
  const uint8_t engine[] = {1, 2, 3, 4, 5};
  target->set_engine_id(engine, sizeof engine);
  int32_t error = 0;
  Owned<INqsPdu> pdu(nqs_create_pdu(&error));
  pdu->set_command(NQS_CMD_GETNEXT);
  for (const std::string& text : texts)
    ASSERT_EQ(pdu->add_binding(nqs_create_object_id_from_text(text.c_str(), &error), nqs_create_value(NQS_TAG_NULL, &error)),
              0)
        << text;
  CNqsNetSnmpBuilder builder(false);
  ASSERT_EQ(builder.open_and_build(pdu.get(), target.get()), 0);
  netsnmp_pdu* built = builder.take_pdu();
  ASSERT_NE(built, nullptr);
  netsnmp_variable_list* v = built->variables;
  for (const std::string& text : texts) {
    ASSERT_NE(v, nullptr) << text;
    oid expected[MAX_OID_LEN];
    // snmp_parse_oid reads this as the capacity and overwrites it with the number of
    // sub-identifiers found, so it has to be set again for each text.
    size_t length = MAX_OID_LEN;
    ASSERT_NE(snmp_parse_oid(text.c_str(), expected, &length), nullptr) << text;
    EXPECT_EQ(std::vector<oid>(v->name, v->name + v->name_length), std::vector<oid>(expected, expected + length)) << text;
    v = v->next_variable;
  }
  // The list must end together with the texts; a variable too many would be left over here.
  EXPECT_EQ(v, nullptr);
  snmp_free_pdu(built);
}

// ---- Reader --------------------------------------------------------------------

netsnmp_pdu* Response(long errstat, long errindex) {
  // Builds a response as if it had been decoded from the network, with the security fields that
  // the reader copies into the target. Callers add the variables.
  netsnmp_pdu* r = snmp_pdu_create(SNMP_MSG_RESPONSE);
  r->version = SNMP_VERSION_3;
  r->reqid = 77;
  r->errstat = errstat;
  r->errindex = errindex;
  r->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
  // snmp_free_pdu frees the name and the engine identifier, so both have to come from the heap; a
  // pointer to a literal would break that call.
  r->securityName = strdup("reader");
  r->securityNameLen = 6;
  r->securityEngineID = static_cast<u_char*>(malloc(3));
  memcpy(r->securityEngineID, "\x80\x01\x02", 3);
  r->securityEngineIDLen = 3;
  return r;
}

TEST_F(V3Test, ReaderFillsPduAndTarget) {
  netsnmp_pdu* r = Response(0, 0);
  oid a[] = {1, 3, 6, 1, 4, 1, 9, 1}, b[] = {1, 3, 6, 1, 4, 1, 9, 2};
  // Lies above 2147483647, the largest signed 32-bit number, so a reading through a signed type
  // would not give it back.
  u_long gauge = 4000000000u;
  // Type 0x47 is not the gauge's usual tag, 0x42, but it must arrive as a gauge, as the tag table
  // further down also demands.
  snmp_pdu_add_variable(r, a, 8, 0x47, &gauge, sizeof gauge);
  struct counter64 c64 = {1, 5};
  snmp_pdu_add_variable(r, b, 8, ASN_COUNTER64, &c64, sizeof c64);

  int32_t error = 0;
  Owned<INqsPdu> pdu(nqs_create_pdu(&error));
  // The PDU starts with three bindings of another name and type, so the reader has to overwrite
  // two of them and drop the last.
  for (int i = 0; i < 3; ++i)
    pdu->add_binding(nqs_create_object_id_from_text("1.3.6", &error), nqs_create_value(NQS_TAG_INTEGER, &error));
  Owned<INqsUsmTarget> target(nqs_create_usm_target(&error));
  {
    // The reader is gone before the checks, so the values seen afterwards cannot depend on it
    // still existing.
    CNqsNetSnmpReader reader;
    ASSERT_EQ(reader.read_response(r, pdu.get(), target.get(), 1), 0);
  }
  EXPECT_EQ(pdu->get_command(), NQS_CMD_RESPONSE);
  EXPECT_EQ(pdu->get_request_id(), 77);
  INqsVarBindList* list = pdu->get_bindings();
  ASSERT_EQ(list->get_count(), 2u);  // the third binding is gone
  INqsSnmpValue* g = list->get_index(0)->get_value();
  EXPECT_EQ(g->get_type(), NQS_TAG_GAUGE32);
  EXPECT_EQ(g->get_uint32(&error), 4000000000u);
  INqsSnmpValue* c = list->get_index(1)->get_value();
  EXPECT_EQ(c->get_type(), NQS_TAG_COUNTER64);
  EXPECT_EQ(c->get_high32(&error), 1u);
  EXPECT_EQ(c->get_low32(&error), 5u);
  EXPECT_EQ(list->get_index(1)->get_object_id()->compare_text("1.3.6.1.4.1.9.2", &error), NQS_OID_EQUAL);
  EXPECT_EQ(target->get_version(), NQS_VERSION_3);
  EXPECT_STREQ(target->get_security_name(), "reader");
  EXPECT_EQ(target->get_security_level(), NQS_SEC_AUTH_PRIV);
  ASSERT_EQ(target->get_engine_id()->get_length(), 3u);
  EXPECT_EQ(std::string(target->get_engine_id()->get_data(), 3), "\x80\x01\x02");
}

TEST_F(V3Test, ReaderMarksTheFailedBinding) {
  // The error index counts from 1. Status 2 with index 2 therefore lands on the binding at
  // position 1, and the other two keep 100, giving 100, 2, 100.
  netsnmp_pdu* r = Response(2, 2);
  oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  for (int i = 0; i < 3; ++i) snmp_add_null_var(r, name, 9);
  int32_t error = 0;
  Owned<INqsPdu> pdu(nqs_create_pdu(&error));
  Owned<INqsUsmTarget> target(nqs_create_usm_target(&error));
  CNqsNetSnmpReader reader;
  ASSERT_EQ(reader.read_response(r, pdu.get(), target.get(), 1), 0);
  EXPECT_EQ(pdu->get_error_status(), 2);
  std::vector<int32_t> statuses;
  for (uint64_t i = 0; i < pdu->get_bindings()->get_count(); ++i)
    statuses.push_back(pdu->get_bindings()->get_index(i)->get_status());
  EXPECT_EQ(statuses, (std::vector<int32_t>{100, 2, 100}));

  // A status outside the protocol's range reads as 100; a type without a
  // value class fails the binding but not the header.
  netsnmp_pdu* odd = Response(42, 1);
  snmp_add_null_var(odd, name, 9);
  // Set after the variable was added as a plain NULL, so the odd type reaches the reader without
  // passing through Net-SNMP's own type checks.
  odd->variables->type = 0x99;
  CNqsNetSnmpReader second;
  // The PDU still holds status 2 from the first response, so the 100 below proves that the header
  // was written although the call failed.
  EXPECT_EQ(second.read_response(odd, pdu.get(), target.get(), 1), -10);
  EXPECT_EQ(pdu->get_error_status(), 100);
}

TEST_F(V3Test, NetSnmpTypesBecomeLibraryTags) {
  struct Case {
    // Most types keep their number. Two are folded into another, 0xC4 into 4 and 0x47 into 0x42,
    // and those that the library has no tag for give -1.
    int type, tag;
  } cases[] = {{2, 2}, {4, 4}, {0xC4, 4}, {5, 5}, {6, 6}, {0x40, 0x40}, {0x41, 0x41}, {0x42, 0x42}, {0x47, 0x42},
               {0x43, 0x43}, {0x44, 0x44}, {0x46, 0x46}, {0x80, 0x80}, {0x81, 0x81}, {0x82, 0x82}, {0x45, -1},
               {0x48, -1}, {0x30, -1}};
  for (const Case& c : cases) EXPECT_EQ(nqs_tag_of_netsnmp_type(c.type), c.tag) << c.type;
}

// ---- End to end ----------------------------------------------------------------

TEST_F(V3Test, GetFromSnmpdWithBothUserKinds) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  for (const User& user : {kMd5Des, kShaAes}) {
    auto target = Target(agent.port(), user);
    auto pdu = GetPdu(kSysDescr);
    // Both users are served on the same thread, one after the other, so the second request also
    // shows that nothing of the first user's keys gets in its way.
    ASSERT_EQ(Send(pdu.get(), target.get()), 0) << user.name;
    EXPECT_EQ(FirstValueText(pdu.get()), "netprobe test agent");
    EXPECT_EQ(pdu->get_command(), NQS_CMD_RESPONSE);
    // The answer tells where it came from and which engine sent it.
    ASSERT_NE(target->get_address(), nullptr);
    EXPECT_STREQ(target->get_address()->get_host_text(), "127.0.0.1");
    EXPECT_EQ(target->get_address()->get_port(), agent.port());  // never the reply's port 0
    // The target was given no engine identifier, so the one found here was learned during the
    // exchange and written back.
    EXPECT_GT(target->get_engine_id()->get_length(), 0u);
  }
}

TEST_F(V3Test, WrongPassPhraseIsASecurityFailure) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  // The user name stays one that the agent knows, so the request fails on its digest and not
  // because the user is unknown.
  User wrong = kShaAes;
  wrong.auth_pass = "not the phrase";
  // The agent's report comes at once; the long wait only matters on a busy
  // machine, where a short one turned the report into a time-out.
  auto target = Target(agent.port(), wrong, 5000, 0);
  auto pdu = GetPdu(kSysDescr);
  EXPECT_EQ(Send(pdu.get(), target.get()), -214);
}

TEST_F(V3Test, SilentAgentFailsAtOpen) {
  SilentAgent silent;
  auto target = Target(silent.port(), kMd5Des, 200, 0);
  auto pdu = GetPdu(kSysDescr);
  // Without an engine identifier the open must ask the agent first, and that is where the silence
  // is met. The result is therefore -2 and not the -203 of a time-out during the request itself.
  EXPECT_EQ(Send(pdu.get(), target.get()), -2);
  EXPECT_TRUE(Logged("snmp_open(): "));
  // The exit line must also be logged on the failing path; the text has to match the session's own
  // wording to the letter.
  EXPECT_TRUE(Logged("[v3RequestSession::send_sync_internal(INqsPdu*, INqsSnmpTarget*)] exit."));
}

TEST_F(V3Test, ThreadsRunRequestsSideBySide) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  // One thread waits on a silent agent while two others run request cycles:
  // none disturbs another.
  SilentAgent silent;
  // Written by the waiting thread and read after join, which orders the two accesses without a
  // lock.
  int32_t silent_result = 0;
  std::thread waiting([&] {
    auto target = Target(silent.port(), kMd5Des, 300, 1);
    auto pdu = GetPdu(kSysDescr);
    silent_result = Send(pdu.get(), target.get());
  });
  // Each worker writes to its own element, and the main thread reads them after the joins, so no
  // lock is needed here either.
  std::vector<int32_t> results[2];
  std::vector<std::string> texts[2];
  std::thread workers[2];
  for (int t = 0; t < 2; ++t)
    workers[t] = std::thread([&, t] {
      for (int i = 0; i < 3; ++i) {
        // The workers use different users, so a key or session shared by mistake between the
        // threads would make a request fail.
        auto target = Target(agent.port(), t ? kShaAes : kMd5Des);
        auto pdu = GetPdu(kSysDescr);
        results[t].push_back(Send(pdu.get(), target.get()));
        texts[t].push_back(FirstValueText(pdu.get()));
      }
    });
  for (auto& w : workers) w.join();
  waiting.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(results[t], (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(texts[t], (std::vector<std::string>(3, "netprobe test agent")));
  }
  EXPECT_EQ(silent_result, -2);
}

TEST_F(V3Test, BroadcastWithoutAnswersGivesAnEmptyList) {
  SilentAgent silent;
  auto target = Target(silent.port(), kMd5Des, 200, 0);
  auto pdu = GetPdu(kSysDescr);
  int32_t error = 0;
  INqsSession* session = nqs_create_v3_session(&error);
  INqsSnmpPacketList* list = nullptr;
  // Silence is no error for a broadcast: the call returns 0 and still hands over a list, an empty
  // one, whereas send_sync fails with -2 against the same kind of agent. The caller releases the
  // list.
  EXPECT_EQ(session->send_broad_cast_sync(pdu.get(), target.get(), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->get_count(), 0u);
  list->release();
  session->release();
}

TEST_F(V3Test, BroadcastAsksEveryEngineThatAnswers) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  auto target = Target(agent.port(), kShaAes, 1000, 1);
  auto pdu = GetPdu(kSysDescr);
  int32_t error = 0;
  INqsSession* session = nqs_create_v3_session(&error);
  INqsSnmpPacketList* list = nullptr;
  ASSERT_EQ(session->send_broad_cast_sync(pdu.get(), target.get(), &list), 0);
  ASSERT_NE(list, nullptr);
  // A single agent listens at the target's address and port, so its answer must be listed exactly
  // once.
  EXPECT_EQ(list->get_count(), 1u);
  list->release();
  session->release();
}

}  // namespace
namespace {
TEST_F(V3Test, KnownEngineSkipsTheProbe) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  auto first = Target(agent.port(), kShaAes);
  auto pdu = GetPdu(kSysDescr);
  ASSERT_EQ(Send(pdu.get(), first.get()), 0);
  auto second = Target(agent.port(), kShaAes);
  INqcString* id = first->get_engine_id();
  // The identifier is binary and may contain zero bytes, so its length goes with it. What is
  // checked here is that a supplied identifier still leads to the right answer.
  second->set_engine_id(reinterpret_cast<const uint8_t*>(id->get_data()), id->get_length());
  auto again = GetPdu(kSysDescr);
  EXPECT_EQ(Send(again.get(), second.get()), 0);
  EXPECT_EQ(FirstValueText(again.get()), "netprobe test agent");
}
}  // namespace

namespace {

// Credentials that change between requests take effect at the next request:
// no key derived for other credentials is used again, on one thread or on
// several at once.
TEST_F(V3Test, PassPhrasesTakeEffectAtTheNextRequest) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  User sha_wrong = kShaAes, md5_wrong = kMd5Des, sha_with_md5_phrase = kShaAes;
  sha_wrong.auth_pass = "not the phrase";
  md5_wrong.auth_pass = "not the phrase either";
  // The SHA user with the MD5 user's correct phrase: a key looked up by phrase without regard to
  // user and protocol could be mistaken for a match.
  sha_with_md5_phrase.auth_pass = kMd5Des.auth_pass;
  struct Step {
    // The steps keep pointers, so the users they name must outlive them; the namespace constants
    // and the locals above do.
    const User* user;
    int32_t result;
  };
  // Returns the results beside the expected ones instead of asserting, because it also runs on
  // worker threads; the comparison is left to the main thread.
  auto run = [&](const std::vector<Step>& steps) {
    std::vector<int32_t> results, expected;
    for (const Step& step : steps) {
      auto target = Target(agent.port(), *step.user, 3000, 0);
      auto pdu = GetPdu(kSysDescr);
      results.push_back(Send(pdu.get(), target.get()));
      expected.push_back(step.result);
    }
    return std::make_pair(results, expected);
  };
  // The order matters. With the wrong phrase first, a key that is kept makes the right one fail;
  // with the right phrase first, a kept key lets the wrong one through. The third sequence
  // alternates users and phrases.
  const std::vector<std::vector<Step>> sequences = {
      {{&sha_wrong, -214}, {&kShaAes, 0}},
      {{&kShaAes, 0}, {&sha_wrong, -214}},
      {{&kMd5Des, 0}, {&kShaAes, 0}, {&md5_wrong, -214}, {&kMd5Des, 0}, {&sha_with_md5_phrase, -214}, {&kShaAes, 0}},
  };
  for (const auto& sequence : sequences) {
    auto [results, expected] = run(sequence);
    EXPECT_EQ(results, expected);
  }
  std::vector<int32_t> results[2], expected[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      const User* right = t ? &kShaAes : &kMd5Des;
      const User* wrong = t ? &sha_wrong : &md5_wrong;
      // Passes through wrong to right, right to right and right to wrong while the other thread
      // does the same with the other user. std::tie spreads the returned pair over this thread's
      // own elements.
      std::tie(results[t], expected[t]) = run({{wrong, -214}, {right, 0}, {right, 0}, {wrong, -214}, {right, 0}});
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 2; ++t) EXPECT_EQ(results[t], expected[t]) << "thread " << t;
}

// Each thread's Net-SNMP state is its own; a thread's last stop frees it and
// its next start begins from the initial values. The lock table lives while
// anyone uses the library.
class V3StateTest : public Stand::MachineTest {};

// The names are heap copies because Net-SNMP frees them with the user. After usm_add_user the user
// list owns the entry, so the returned pointer must not be freed by the caller.
struct usmUser* AddUser(const char* name) {
  struct usmUser* user = usm_create_user();
  user->name = strdup(name);
  user->secName = strdup(name);
  usm_add_user(user);
  return user;
}

// Copies the names of the calling thread's user list, so the result stays valid after that list
// has been freed.
std::vector<std::string> UserNames() {
  std::vector<std::string> names;
  for (struct usmUser* u = usm_get_userList(); u; u = u->next) names.push_back(u->name);
  return names;
}

TEST_F(V3StateTest, EveryThreadHasItsOwnStateAndTheLockTableIsCounted) {
  // This fixture does not start Net-SNMP, unlike V3Test, so the counts can be followed from 0.
  EXPECT_EQ(nqs_netsnmp_lock_table_users(), 0);
  nqs_netsnmp_start();
  EXPECT_EQ(nqs_netsnmp_lock_table_users(), 1);
  EXPECT_EQ(nqs_netsnmp_thread_users(), 1);
  AddUser("main");
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"main"}));

  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  // A barrier for two threads. The counter is never reset, so round n waits for 2 * n arrivals:
  // round 1 opens at 2 and round 2 at 4. It is raised under the mutex that the wait uses, so no
  // wake-up is lost.
  auto meet = [&](int round) {
    std::unique_lock<std::mutex> lock(m);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return arrived >= 2 * round; });
  };
  std::vector<std::string> seen[2], after[2];
  int32_t users_inside[2] = {};
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      nqs_netsnmp_start();
      users_inside[t] = nqs_netsnmp_lock_table_users();
      AddUser(t ? "second" : "first");
      meet(1);  // both threads have set their state
      seen[t] = UserNames();
      // Neither thread may stop until both have read their lists, or the states would not have
      // existed side by side.
      meet(2);
      nqs_netsnmp_stop();
      nqs_netsnmp_start();  // a later request on this thread starts afresh
      after[t] = UserNames();
      nqs_netsnmp_stop();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen[0], (std::vector<std::string>{"first"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"second"}));
  EXPECT_TRUE(after[0].empty());
  EXPECT_TRUE(after[1].empty());
  EXPECT_GE(users_inside[0], 2);  // this thread and the main thread at least
  EXPECT_GE(users_inside[1], 2);
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"main"}));  // untouched by the others
  EXPECT_EQ(nqs_netsnmp_lock_table_users(), 1);

  nqs_netsnmp_stop();
  EXPECT_EQ(nqs_netsnmp_thread_users(), 0);
  EXPECT_EQ(nqs_netsnmp_lock_table_users(), 0);  // the last user deleted it
  nqs_netsnmp_start();
  // The user added at the start of the test belonged to the state that the last stop freed.
  EXPECT_TRUE(UserNames().empty());
  EXPECT_EQ(nqs_netsnmp_lock_table_users(), 1);
  nqs_netsnmp_stop();
  EXPECT_EQ(nqs_netsnmp_lock_table_users(), 0);
}

}  // namespace

namespace {

struct SenderSeen {
  std::string sender, clone_sender;
  // Starts as true, so the test fails if the callback never runs or never reaches the clone.
  bool clone_has_text = true;
};

// Takes the first message: its sender text and that of a clone of it.
int RecordSender(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  // The wait passes its own state as magic, and the pointer given by the test is found in that
  // state's user field.
  auto* state = static_cast<CNqsSynchState*>(magic);
  auto* seen = static_cast<SenderSeen*>(state->user);
  // Ends the wait. It is cleared before the early return, so a time-out also lets the caller go on
  // instead of leaving it waiting.
  state->waiting = 0;
  if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !pdu) return 1;
  seen->sender = nqs_sender_text(pdu);
  netsnmp_pdu* clone = snmp_clone_pdu(pdu);
  seen->clone_has_text = clone && clone->sender_text != nullptr;
  seen->clone_sender = nqs_sender_text(clone);
  // The clone belongs to this callback and is freed here; the received PDU remains Net-SNMP's and
  // must not be.
  snmp_free_pdu(clone);
  return 1;
}

TEST_F(V3Test, ReceivedPduCarriesItsSenderAndItsCloneDoesNot) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  auto target = Target(agent.port(), kShaAes);
  int32_t error = 0;
  // The probe asks nothing of its own, so the PDU can stay without a command or bindings.
  Owned<INqsPdu> probe(nqs_create_pdu(&error));
  CNqsNetSnmpBuilder builder(true);  // the engine probe: every agent answers it
  ASSERT_EQ(builder.open_and_build(probe.get(), target.get()), 0);
  SenderSeen seen;
  netsnmp_pdu* response = nullptr;
  // The call returns after the wait has ended, so passing the address of a local is sound.
  // RecordSender gets its result out through that object and not through the response.
  nqs_sess_synch_response_cb(builder.session_handle(), builder.take_pdu(), &response, RecordSender, &seen);
  if (response) snmp_free_pdu(response);
  EXPECT_EQ(seen.sender, "127.0.0.1");
  EXPECT_FALSE(seen.clone_has_text);
  EXPECT_EQ(seen.clone_sender, "");
}

}  // namespace

namespace {

// The peer name of an IPv6 target reaches the transport as its destination.
TEST_F(V3Test, Ipv6PeerNameGivesTheTransportsDestination) {
  int32_t error = 0;
  // Built by hand because the Target helper is fixed to 127.0.0.1.
  Owned<INqsUsmTarget> target(nqs_create_usm_target(&error));
  target->set_version(NQS_VERSION_3);
  target->set_timeout(200);
  auto address = Address("fe80::1", NQC_ADDR_IPV6, 161);
  ASSERT_NE(address, nullptr);
  target->set_address(address.get());
  target->set_security_name("shauser");
  target->set_security_level(NQS_SEC_NOAUTH_NOPRIV);
  Owned<INqsPdu> probe(nqs_create_pdu(&error));
  // No agent answers at this address, so the open has to succeed without an exchange, which the
  // probe builder allows.
  CNqsNetSnmpBuilder builder(true);
  ASSERT_EQ(builder.open_and_build(probe.get(), target.get()), 0);
  // Held while Net-SNMP's transport is examined directly. Being declared after the builder, it is
  // released before the builder closes the session.
  CNqsNetSnmpLock lock;
  netsnmp_transport* transport = snmp_sess_transport(builder.session_handle());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->sock, -1);  // no socket of Net-SNMP's own
  ASSERT_NE(transport->remote, nullptr);
  // The length is checked before the copy, which would otherwise read past a shorter address such
  // as an IPv4 one.
  ASSERT_GE(transport->remote_length, static_cast<int>(sizeof(sockaddr_in6)));
  sockaddr_in6 destination;
  std::memcpy(&destination, transport->remote, sizeof destination);
  ASSERT_EQ(destination.sin6_family, AF_INET6);
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &destination.sin6_addr, text, sizeof text);
  EXPECT_STREQ(text, "fe80::1");
  EXPECT_EQ(ntohs(destination.sin6_port), 161);
  // The datagrams go to the routed socket's own destination, made from it.
  CNqsRoutedSocket* routed = nqs_routed_socket(transport);
  ASSERT_NE(routed, nullptr);
  CNqcNetworkAddress* to = nqs_routed_socket_destination(routed);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->get_type(), NQC_ADDR_IPV6);
  EXPECT_STREQ(to->get_host_text(), "fe80::1");
  EXPECT_EQ(to->get_port(), 161);
}

}  // namespace

namespace {

// A sink of its own keeps the socket layer's lines out of the SNMP log, so that they can be
// counted exactly.
RecordingSink& SocketLog() {
  static RecordingSink sink("v3 socket test");
  return sink;
}

// Records the socket layer's log for one test.
void RecordSocketLog() {
  SocketLog().lines.clear();
  SocketLog().times.clear();  // kept in step with the lines
  INqcLogSession* session = nqc_log_get_manager()->get_session("socket", nullptr);
  // A failed assertion in a helper leaves only the helper; the test that called it carries on.
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->add_sink(&SocketLog()), 0);
  session->set_mask(NQC_LOG_ALL);
}

// Counts lines and not occurrences: a line that holds the text twice adds 1.
int CountSocketLog(const std::string& text) {
  int count = 0;
  for (const std::string& line : SocketLog().lines) count += line.find(text) != std::string::npos;
  return count;
}

// Net-SNMP's datagrams travel through netprobe's datagram socket and so
// through the socket library: its faults are the request's failures. The
// engine is known from a first request, so each request is one exchange.
TEST_F(V3Test, DatagramsTravelThroughTheSocketLibrary) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  RecordSocketLog();
  auto first = Target(agent.port(), kShaAes, 3000, 0);
  auto pdu = GetPdu(kSysDescr);
  ASSERT_EQ(Send(pdu.get(), first.get()), 0);
  const std::string received = "receive packet port:";
  // The bracket closes the port number, so that port 3000 would not also match a line about port
  // 30001.
  const std::string from = "<- 127.0.0.1:" + std::to_string(agent.port()) + "(";
  EXPECT_EQ(CountSocketLog(received), 2);  // the engine probe's answer and the GET's
  EXPECT_EQ(CountSocketLog(from), 2);
  INqcString* id = first->get_engine_id();
  // Copied with its length, so that the bytes stay whole and independent of the first target.
  const std::string engine(id->get_data(), static_cast<size_t>(id->get_length()));

  struct Case {
    const char* function;  // the socket call made to fail, null for none
    // A failed send and a failed receive must stay distinguishable to the caller, hence -205 for
    // one and -204 for the other.
    int32_t result;
  } cases[] = {{"sendto", -205}, {"recvfrom", -204}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function ? c.function : "no fault");
    // WSAENETUNREACH, WSAECONNRESET (the test sees the host's socket headers).
    if (c.function) Stand::SetWinsockCallFails(c.function, c.function[0] == 's' ? 10051 : 10054);
    auto target = Target(agent.port(), kShaAes, 3000, 0);
    target->set_engine_id(reinterpret_cast<const uint8_t*>(engine.data()), static_cast<uint32_t>(engine.size()));
    auto again = GetPdu(kSysDescr);
    EXPECT_EQ(Send(again.get(), target.get()), c.result);
    // After a fault the PDU still holds the NULL value it was sent with, which reads as "<not
    // octets>": a failed request must not leave part of an answer.
    EXPECT_EQ(FirstValueText(again.get()), c.result == 0 ? "netprobe test agent" : "<not octets>");
    // Zero lifts the fault before the next case; the last case then shows that later requests work
    // again.
    if (c.function) Stand::SetWinsockCallFails(c.function, 0);
  }
  EXPECT_TRUE(Logged("snmp_synch_response(): "));
  EXPECT_EQ(CountSocketLog("fail recvfrom()"), 1);
}

// A silent agent: with a time-out of 3000 ms and one retry the request is
// read twice, each read waiting the whole 3000 ms, and ends timed out. (A
// socket wait that ends a hair before Net-SNMP's expiry is followed by a
// read of the remainder, right after it; those are not tries.)
TEST_F(V3Test, SilentAgentIsReadOncePerTryAndTimesOut) {
  SilentAgent silent;
  RecordSocketLog();
  auto target = Target(silent.port(), kShaAes, 3000, 1);
  // With an identifier given, the open sends no probe, so the time measured below belongs to the
  // request alone.
  const uint8_t engine[] = {0x80, 0, 0x1f, 0x88, 4, 9, 9, 9};
  target->set_engine_id(engine, sizeof engine);
  auto pdu = GetPdu(kSysDescr);
  CNqsNetSnmpBuilder builder(false);
  ASSERT_EQ(builder.open_and_build(pdu.get(), target.get()), 0);
  netsnmp_pdu* response = nullptr;
  auto start = std::chrono::steady_clock::now();
  int32_t status = nqs_sess_synch_response_cb(builder.session_handle(), builder.take_pdu(), &response, nullptr);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(status, NQS_STAT_TIMEOUT);
  EXPECT_EQ(response, nullptr);
  auto ms = [](auto span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); };
  // A long gap since the previous time-out marks a try; a short one is the read of a remainder. If
  // waits end at 2999, 3001 and 6001 ms, the gaps are 2999, 2 and 3000, so two are kept and the
  // second ends at 6001.
  std::vector<long long> long_reads;  // when each read that waited 3000 ms ended
  auto previous = start;
  for (size_t i = 0; i < SocketLog().lines.size(); ++i) {
    if (SocketLog().lines[i].find("select API timeout.") == std::string::npos) continue;
    // The 100 ms of slack allow for a wait that ends slightly early and are far more than a
    // remainder read takes.
    if (ms(SocketLog().times[i] - previous) >= 2900) long_reads.push_back(ms(SocketLog().times[i] - start));
    previous = SocketLog().times[i];
  }
  ASSERT_EQ(long_reads.size(), 2u);
  EXPECT_GE(long_reads[1], 5900);
  EXPECT_GE(waited.count(), 5900);
  // A third try would bring the total to 3 * 3000 ms, so staying below that rules it out.
  EXPECT_LT(waited.count(), 9000);
}

}  // namespace

namespace {

// The sockets this thread has opened through the socket library and not
// closed: the test's own, whatever the rest of the process holds.
std::vector<UINT_PTR> OpenSockets() { return Stand::OpenSocketsOfThisThread(); }

struct DuringRequest {
  std::vector<UINT_PTR> sockets;
  int command = 0;
  void* handle = nullptr;    // the session's
  // Starts as 0, which differs from the expected -1, so a callback that did not run or found no
  // transport cannot pass for a transport without a descriptor.
  int transport_socket = 0;  // Net-SNMP's own descriptor of the session's transport
};

// Takes the sockets open while the answer is being processed, then ends the wait.
int SocketsAtTheAnswer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  auto* state = static_cast<CNqsSynchState*>(magic);
  auto* seen = static_cast<DuringRequest*>(state->user);
  state->waiting = 0;
  // The callback decides the status that the wait returns to the test. It does not hand over the
  // PDU, so the caller's response stays null.
  state->status = operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu ? NQS_STAT_SUCCESS : NQS_STAT_ERROR;
  if (state->status == NQS_STAT_SUCCESS) {
    // Taken here because the session is still open at this moment and a socket opened just for the
    // reading would show.
    seen->sockets = OpenSockets();
    seen->command = pdu->command;
    netsnmp_transport* transport = snmp_sess_transport(seen->handle);
    seen->transport_socket = transport ? transport->sock : 0;
  }
  return 1;
}

// The engine identifier of the agent on the port, from a first request.
std::string LearnEngine(uint16_t port) {
  // Returns an empty string when the request fails, so callers assert on that before they use the
  // result. The session is released on each path, which the socket count of the next test relies
  // on.
  auto target = Target(port, kShaAes);
  auto pdu = GetPdu(kSysDescr);
  int32_t error = 0;
  INqsSession* session = nqs_create_v3_session(&error);
  if (!session || session->send_sync(pdu.get(), target.get()) != 0) {
    if (session) session->release();
    return "";
  }
  session->release();
  INqcString* id = target->get_engine_id();
  return id ? std::string(id->get_data(), static_cast<size_t>(id->get_length())) : "";
}

// Net-SNMP opens no host socket of its own: its transport keeps no
// descriptor, before and while the answer is processed; the request's one
// socket is netprobe's datagram socket, opened on this thread by the open
// and closed with the session.
TEST_F(V3Test, NetSnmpOpensNoSocketOfItsOwn) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  const std::vector<UINT_PTR> before = OpenSockets();
  const std::string engine = LearnEngine(agent.port());  // the engine probe, then a GET
  ASSERT_FALSE(engine.empty());
  EXPECT_EQ(OpenSockets(), before);

  auto target = Target(agent.port(), kShaAes);
  target->set_engine_id(reinterpret_cast<const uint8_t*>(engine.data()), static_cast<uint32_t>(engine.size()));
  auto get = GetPdu(kSysDescr);
  {
    CNqsNetSnmpBuilder builder(false);
    ASSERT_EQ(builder.open_and_build(get.get(), target.get()), 0);
    std::vector<UINT_PTR> opened = OpenSockets();
    {
      // The lock covers only the look at the transport and is released before the wait starts.
      CNqsNetSnmpLock lock;
      netsnmp_transport* transport = snmp_sess_transport(builder.session_handle());
      ASSERT_NE(transport, nullptr);
      EXPECT_EQ(transport->sock, -1);
      EXPECT_NE(nqs_routed_socket(transport), nullptr);
    }
    ASSERT_EQ(opened.size(), before.size() + 1);
    // std::includes needs both ranges sorted, so this relies on the socket list coming in
    // ascending order.
    EXPECT_TRUE(std::includes(opened.begin(), opened.end(), before.begin(), before.end()));
    DuringRequest during;
    // The callback is passed a netsnmp_session, while snmp_sess_transport wants the opaque handle,
    // so the handle travels in the test's own structure.
    during.handle = builder.session_handle();
    netsnmp_pdu* response = nullptr;
    EXPECT_EQ(nqs_sess_synch_response_cb(builder.session_handle(), builder.take_pdu(), &response, SocketsAtTheAnswer,
                                         &during),
              NQS_STAT_SUCCESS);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(during.command, SNMP_MSG_RESPONSE);
    EXPECT_EQ(during.transport_socket, -1);
    // The same list as after the open: processing the answer neither opened nor closed a socket on
    // this thread.
    EXPECT_EQ(during.sockets, opened);
  }
  // Leaving the block destroyed the builder, and with it the session and its one socket.
  EXPECT_EQ(OpenSockets(), before);
}

// Net-SNMP's own single-session synchronous request waits through
// netprobe's read of the routed socket (it has no socket of its own to
// select on) and gets snmpd's answer.
TEST_F(V3Test, NetSnmpsOwnSynchronousRequestReadsThroughNetprobe) {
  Agent agent;
  ASSERT_TRUE(agent.ready()) << kNoAgent;
  const std::string engine = LearnEngine(agent.port());
  ASSERT_FALSE(engine.empty());
  auto target = Target(agent.port(), kShaAes);
  target->set_engine_id(reinterpret_cast<const uint8_t*>(engine.data()), static_cast<uint32_t>(engine.size()));
  auto get = GetPdu(kSysDescr);
  CNqsNetSnmpBuilder builder(false);
  ASSERT_EQ(builder.open_and_build(get.get(), target.get()), 0);
  netsnmp_pdu* response = nullptr;
  int status;
  {
    // Net-SNMP's function is called directly here, so the test takes the lock around it; the nqs_
    // wait used elsewhere is called without it.
    CNqsNetSnmpLock lock;
    status = snmp_sess_synch_response(builder.session_handle(), builder.take_pdu(), &response);
  }
  EXPECT_EQ(status, STAT_SUCCESS);
  ASSERT_NE(response, nullptr);
  ASSERT_NE(response->variables, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(response->variables->val.string), response->variables->val_len),
            "netprobe test agent");
  // On success the response belongs to the caller, and the comparison above reads from it, so it
  // is freed last.
  snmp_free_pdu(response);
}

}  // namespace
