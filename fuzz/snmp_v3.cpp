// An SNMPv3 datagram as a v3 request session takes it from its routed
// socket: at most one receive buffer of bytes from 127.0.0.1, parsed by
// Net-SNMP's packet processing for the open session (with the sender as the
// reception's transport data), and what parses is read back by the bridge's
// response reader into the request's own PDU and target, whose values are
// then read as text. Two kept sessions take every input, one of a user
// without authentication and one with SHA and AES, both for the engine of
// the agent the seeds were captured from (so that the seeds' replies reach
// the reader). The authenticated session takes each input as sent and,
// when it carries a 12-byte authentication field, once more signed with
// the user's key as an agent holding it would send it: a changed byte of a
// reply then passes the digest and reaches the time window, the decryption
// and what it decrypts (AES-CFB, so a changed byte of the ciphertext changes
// the same byte of the plain text).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "message/pdu.h"
#include "message/target.h"
#include "message/varbind.h"
#include "net/address.h"
#include "v3/bridge.h"
#include "v3/netsnmp_driver.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/snmpusm.h>
// Not in Net-SNMP's headers; the packet processing makes a received PDU so.
netsnmp_pdu* snmp_create_sess_pdu(netsnmp_transport* transport, void* opaque, size_t olength);
}

using namespace Qvpf;

namespace {

// What the routed read hands Net-SNMP at most (routing.cpp).
constexpr size_t kReceiveSize = 65535;

// The engine of the agent of fuzz/snmp_v3/'s seeds (fuzz/tools/capture_snmp.py).
const uint8_t kEngine[] = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x8f, 0x62, 0x37, 0x46,
                           0x3a, 0x70, 0x22, 0x6b, 0x00, 0x00, 0x00, 0x00};

struct Kept {
  CNqsNetSnmpBuilder* builder = nullptr;
  INqsUsmTarget* target = nullptr;
  INqsPdu* request = nullptr;
};
Kept g_sessions[2];

// The set-up must hold before any input means anything: it says which step
// failed, then stops the run.
void Require(bool ok, const char* step) {
  if (ok) return;
  fprintf(stderr, "snmp_v3: set-up failed: %s\n", step);
  std::abort();
}

INqsPdu* Request() {
  int32_t error = 0;
  INqsPdu* pdu = nqs_create_pdu(&error);
  Require(pdu != nullptr, "request PDU");
  pdu->set_command(NQS_CMD_GET);
  pdu->add_binding(nqs_create_object_id_from_text("1.3.6.1.2.1.1.1.0", &error), nqs_create_value(NQS_TAG_NULL, &error));
  pdu->add_binding(nqs_create_object_id_from_text("1.3.6.1.2.1.1.3.0", &error), nqs_create_value(NQS_TAG_NULL, &error));
  return pdu;
}

Kept Open(const char* user, int32_t level, const char* auth_pass, const char* priv_pass) {
  int32_t error = 0;
  Kept k;
  k.target = nqs_create_usm_target(&error);
  Require(k.target != nullptr, "USM target");
  k.target->set_version(NQS_VERSION_3);
  CNqcNetworkAddress* address = nqc_make_typed_address("127.0.0.1", NQC_ADDR_IPV4, 161, &error);
  k.target->set_address(address);
  address->release();
  k.target->set_security_name(user);
  k.target->set_security_level(level);
  k.target->set_auth_protocol(NQS_AUTH_HMAC_SHA1);
  k.target->set_auth_pass(auth_pass);
  k.target->set_priv_protocol(NQS_PRIV_AES);
  k.target->set_priv_pass(priv_pass);
  k.target->set_engine_id(kEngine, sizeof kEngine);
  k.request = Request();
  // A known engine: the open derives the keys and sends nothing.
  k.builder = new CNqsNetSnmpBuilder(false);
  const int32_t opened = k.builder->open_and_build(k.request, k.target);
  if (opened != NQC_OK) fprintf(stderr, "snmp_v3: the session of %s answers %d\n", user, static_cast<int>(opened));
  Require(opened == NQC_OK, "session open");
  return k;
}

// The users of this request's empty table, as a kept session and the
// builder's engine probe enter them.
void EnterUsers() {
  CNqsNetSnmpLock lock;
  // Each input is judged as the first reply from the engine: what an earlier
  // input taught the time window, and how long the run has lasted, would
  // otherwise decide whether an authenticated seed is too old to be read.
  set_enginetime(kEngine, sizeof kEngine, 0, 0, TRUE);
  for (Kept& k : g_sessions) {
    netsnmp_session* ss = k.builder->session();
    ss->flags &= ~SNMP_FLAGS_USER_CREATED;
    Require(usm_create_user_from_session(ss) == SNMPERR_SUCCESS, "USM user of a session");
  }
  if (!usm_get_user(nullptr, 0, const_cast<char*>(""))) {
    struct usmUser* user = usm_create_user();
    Require(user != nullptr, "empty USM user");
    user->name = strdup("");
    user->secName = strdup("");
    usm_add_user(user);
  }
}

void ReadValues(INqsPdu* pdu) {
  INqsVarBindList* list = pdu->get_bindings();
  for (uint64_t i = 0, n = list ? list->get_count() : 0; i < n; ++i) {
    INqsVarBind* b = list->get_index(i);
    if (!b) continue;
    int32_t error = 0;
    for (INqsSnmpValue* v : {static_cast<INqsSnmpValue*>(b->get_object_id()), b->get_value()}) {
      if (!v) continue;
      INqcString* text = nqc_create_string(&error);
      if (!text) continue;
      v->write_text(text);
      text->release();
    }
  }
}

// One BER element at p (its tag, the length of its contents, p then at the
// contents); false when it does not fit before end.
bool Element(const uint8_t*& p, const uint8_t* end, uint8_t& tag, size_t& length) {
  if (end - p < 2) return false;
  tag = *p++;
  size_t n = *p++;
  if (n & 0x80) {
    size_t count = n & 0x7f;
    if (count == 0 || count > 4 || size_t(end - p) < count) return false;
    for (n = 0; count > 0; --count) n = n << 8 | *p++;
  }
  if (n > size_t(end - p)) return false;
  length = n;
  return true;
}

// The offset of a v3 message's authentication parameters when they are the
// 12 bytes of HMAC-SHA-96, else 0: the message, its version and header, then
// the security parameters (engine, boots, time, user, authentication).
size_t AuthenticationField(const std::vector<u_char>& message) {
  const uint8_t* p = message.data();
  const uint8_t* end = p + message.size();
  uint8_t tag = 0;
  size_t length = 0;
  if (!Element(p, end, tag, length) || tag != 0x30) return 0;
  end = p + length;
  for (uint8_t expected : {uint8_t(0x02), uint8_t(0x30)}) {
    if (!Element(p, end, tag, length) || tag != expected) return 0;
    p += length;
  }
  if (!Element(p, end, tag, length) || tag != 0x04) return 0;
  end = p + length;
  if (!Element(p, end, tag, length) || tag != 0x30) return 0;
  end = p + length;
  for (int i = 0; i < 4; ++i) {
    if (!Element(p, end, tag, length)) return 0;
    p += length;
  }
  if (!Element(p, end, tag, length) || tag != 0x04 || length != 12) return 0;
  return size_t(p - message.data());
}

// Signs the message in place with the key of the session's user, as the
// agent does: the digest of the whole message with the field zeroed.
bool Sign(Kept& k, std::vector<u_char>& message) {
  const size_t field = AuthenticationField(message);
  if (field == 0) return false;
  CNqsNetSnmpLock lock;
  netsnmp_session* ss = k.builder->session();
  struct usmUser* user = usm_get_user(ss->securityEngineID, ss->securityEngineIDLen, ss->securityName);
  if (!user || !user->authKey) return false;
  std::memset(message.data() + field, 0, 12);
  u_char digest[64];
  size_t digest_length = sizeof digest;
  if (sc_generate_keyed_hash(user->authProtocol, user->authProtocolLen, user->authKey, u_int(user->authKeyLen),
                             message.data(), u_int(message.size()), digest, &digest_length) != SNMPERR_SUCCESS ||
      digest_length < 12)
    return false;
  std::memcpy(message.data() + field, digest, 12);
  return true;
}

void Receive(Kept& k, std::vector<u_char> bytes) {
  netsnmp_pdu* pdu;
  int parsed;
  {
    CNqsNetSnmpLock lock;
    void* handle = k.builder->session_handle();
    netsnmp_transport* transport = snmp_sess_transport(handle);
    auto* pair = static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    if (!pair) std::abort();
    auto* from = reinterpret_cast<sockaddr_in*>(&pair->remote_addr);
    from->sin_family = AF_INET;
    from->sin_port = htons(161);
    from->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pdu = snmp_create_sess_pdu(transport, pair, sizeof *pair);
    if (!pdu) std::abort();
    parsed = snmp_parse(static_cast<struct session_list*>(handle), k.builder->session(), pdu, bytes.data(),
                        bytes.size());
    if (parsed != SNMP_ERR_NOERROR) snmp_free_pdu(pdu);
  }
  if (parsed != SNMP_ERR_NOERROR) return;
  int32_t error = 0;
  INqsPdu* request = k.request->clone(&error);
  INqsSnmpTarget* target = k.target->clone(&error);
  if (!request || !target) std::abort();
  CNqsNetSnmpReader reader;
  reader.read_response(pdu, request, target, 1);
  ReadValues(request);
  request->release();
  target->release();
}

struct Closer {
  ~Closer() {
    for (Kept& k : g_sessions) {
      delete k.builder;
      k.request->release();
      k.target->release();
    }
    nqs_netsnmp_stop();
  }
};

// The counted start and stop of Net-SNMP around one request.
struct NetSnmpUse {
  NetSnmpUse() { nqs_netsnmp_start(); }
  ~NetSnmpUse() { nqs_netsnmp_stop(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The kept sessions hold a start of their own for the whole run.
  nqs_netsnmp_start();
  g_sessions[0] = Open("qvnone", NQS_SEC_NOAUTH_NOPRIV, "", "");
  g_sessions[1] = Open("qvauth", NQS_SEC_AUTH_PRIV, "authpassword", "privpassword");
  // The sessions close, and their start ends, as the session object drops
  // its kept session: at the thread's end, before the thread's Net-SNMP
  // state (made earlier, so ended later) and the routing table go.
  static thread_local Closer closer;
  (void)closer;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kReceiveSize) return -1;
  NetSnmpUse use;
  EnterUsers();
  const std::vector<u_char> bytes(data, data + size);
  Receive(g_sessions[0], bytes);
  Receive(g_sessions[1], bytes);
  std::vector<u_char> signed_bytes = bytes;
  if (Sign(g_sessions[1], signed_bytes) && signed_bytes != bytes) Receive(g_sessions[1], std::move(signed_bytes));
  return 0;
}
