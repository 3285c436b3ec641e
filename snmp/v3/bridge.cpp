/*
 * Carries SNMPv3 requests and answers between the library's own objects and Net-SNMP by double
 * dispatch. On the way out the target is visited first, which opens a session, routes its
 * transport and finds the agent's engine. The PDU is then built, and each binding leaves its
 * identifier in a shared member before its value's visit adds the variable. On the way back the
 * reader owns the response and walks it in the same order, target, bindings, header, refilling
 * existing objects where it can. A lock guards the session and PDU work, but it is not held by the
 * builder while it waits for the engine's report.
 */
#include "v3/bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "message/pdu.h"
#include "message/varbind.h"
#include "net/address.h"
#include "v3/netsnmp_driver.h"
#include "v3/routing.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/snmpusm.h>
}

// The header declares name_ as unsigned long so that it needs no Net-SNMP headers. The casts of
// name_ to oid* in the builder depend on the two types having the same size.
static_assert(sizeof(oid) == sizeof(unsigned long), "the builder keeps identifiers in Net-SNMP's oid type");

namespace Qvpf {
namespace {

// These are the standard USM protocol identifiers. Within the authentication pair and within the
// privacy pair, only the last number differs, which is why that number alone is enough for opened_
// to tell which one was chosen.
oid k_auth_md5[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
oid k_auth_sha1[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
oid k_priv_des[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
oid k_priv_aes[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};
constexpr size_t kProtocolLength = 10;

// A value's text form; "" for an empty one. Null without memory.
INqcString* text_of(INqsSnmpValue* value, int32_t* error) {
  // The caller owns the returned string and must release it. When the result is null, *error holds
  // the code to return.
  INqcString* text = nqc_create_string(error);
  if (!text) return nullptr;
  *error = value->write_text(text);
  if (*error != NQC_OK) {
    text->release();
    return nullptr;
  }
  return text;
}

// An engine-discovery probe: an empty GET from the empty user without
// authentication, which every agent answers with a report carrying its
// engine identifier. The empty user enters the user table once.
netsnmp_pdu* build_probe_pdu() {
  // Both callers hold CNqsNetSnmpLock here, which matters because the USM user table is shared by
  // the whole process.
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  if (!pdu) return nullptr;
  pdu->version = SNMP_VERSION_3;
  // The name has to come from malloc, since snmp_free_pdu frees it together with the PDU.
  pdu->securityName = strdup("");
  pdu->securityNameLen = 0;
  pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
  pdu->securityModel = SNMP_SEC_MODEL_USM;
  // The lookup keeps a second probe from adding a second empty user. If the strdup above failed,
  // no user is created either, and the path below frees the PDU and reports failure.
  if (!pdu->securityName || !usm_get_user(nullptr, 0, pdu->securityName)) {
    struct usmUser* user = pdu->securityName ? usm_create_user() : nullptr;
    if (!user) {
      snmp_free_pdu(pdu);
      return nullptr;
    }
    user->name = strdup("");
    user->secName = strdup("");
    usm_add_user(user);
  }
  return pdu;
}

}  // namespace

std::string nqs_sender_text(const snmp_pdu* pdu) {
  if (!pdu || !pdu->sender_text) return "";
  return std::string(pdu->sender_text, pdu->sender_text_len);
}

int32_t nqs_make_peer_name(CNqcNetworkAddress* address, uint16_t fallback_port, std::string* out) {
  if (!address || !out) return NQC_E_INVALIDARG;
  const char* host = address->get_host_text();
  uint16_t port = address->get_port() ? address->get_port() : fallback_port;
  std::string name;
  const char* port_separator = ":";
  switch (address->get_type()) {
    case NQC_ADDR_IPV6: name = std::string("udp6:[") + host + "]"; break;
    case NQC_ADDR_IPV4: name = host; break;
    case NQC_ADDR_IPX:
      name = std::string("ipx:") + host;
      port_separator = "/";
      break;
    default: return NQC_E_INVALIDARG;
  }
  if (port) name += port_separator + std::to_string(port);
  *out = std::move(name);
  return NQC_OK;
}

// Several Net-SNMP types can share one tag, so the mapping cannot be reversed. The reader's
// process_binding turns the -1 into a failure of that one binding.
int32_t nqs_tag_of_netsnmp_type(int type) {
  switch (type) {
    case ASN_INTEGER: return NQS_TAG_INTEGER;
    case ASN_OCTET_STR:
    case 0xC4:  // Net-SNMP's private implied-length octet string
      return NQS_TAG_OCTET_STRING;
    case ASN_NULL: return NQS_TAG_NULL;
    case ASN_OBJECT_ID: return NQS_TAG_OBJECT_ID;
    case ASN_IPADDRESS: return NQS_TAG_IP_ADDRESS;
    case ASN_COUNTER: return NQS_TAG_COUNTER32;
    case ASN_GAUGE:
    case ASN_UINTEGER:  // 0x47
      return NQS_TAG_GAUGE32;
    case ASN_TIMETICKS: return NQS_TAG_TIME_TICKS;
    case ASN_OPAQUE: return NQS_TAG_OPAQUE;
    case ASN_COUNTER64: return NQS_TAG_COUNTER64;
    case SNMP_NOSUCHOBJECT: return NQS_TAG_NO_SUCH_OBJECT;
    case SNMP_NOSUCHINSTANCE: return NQS_TAG_NO_SUCH_INSTANCE;
    case SNMP_ENDOFMIBVIEW: return NQS_TAG_END_OF_MIB_VIEW;
    default: return -1;
  }
}

// ---- Builder ----------------------------------------------------------------

CNqsNetSnmpBuilder::~CNqsNetSnmpBuilder() {
  // A PDU is still held here only if nobody called take_pdu; after that call its new owner has to
  // free it.
  CNqsNetSnmpLock lock;
  if (pdu_) snmp_free_pdu(pdu_);
  if (handle_) snmp_sess_close(handle_);
}

snmp_session* CNqsNetSnmpBuilder::session() const { return handle_ ? snmp_sess_session(handle_) : nullptr; }

// A second call without a new build returns null.
snmp_pdu* CNqsNetSnmpBuilder::take_pdu() {
  snmp_pdu* pdu = pdu_;
  pdu_ = nullptr;
  return pdu;
}

// The target's accept leads to visit_usm_target, which must succeed first: process_pdu reports its
// errors through the open session.
int32_t CNqsNetSnmpBuilder::open_and_build(INqsPdu* pdu, INqsSnmpTarget* target) {
  if (!pdu || !target) return NQC_E_INVALIDARG;
  int32_t result = target->accept(this);
  if (result != NQC_OK) return result;
  return process_pdu(pdu);
}

int32_t CNqsNetSnmpBuilder::visit_community_target(INqsCommunityTarget*) { return NQC_E_NOTSUPPORTED; }

int32_t CNqsNetSnmpBuilder::visit_usm_target(INqsUsmTarget* target) {
  if (!target) return NQC_E_INVALIDARG;
  if (target->get_version() != NQS_VERSION_3) return NQC_E_INVALIDARG;
  netsnmp_session settings;
  {
    CNqsNetSnmpLock lock;
    snmp_sess_init(&settings);
  }
  settings.version = SNMP_VERSION_3;
  settings.retries = target->get_retries();
  // Net-SNMP counts the timeout in microseconds, so a target's 2000 becomes 2000000.
  settings.timeout = static_cast<long>(target->get_timeout()) * 1000L;

  // Net-SNMP copies every setting at the open; these are ours until then.
  std::string security_name = target->get_security_name();
  // A longer name is cut, not refused, and the reader cuts the name it receives at the same
  // length.
  if (security_name.size() > NQS_SECURITY_NAME_MAX) security_name.resize(NQS_SECURITY_NAME_MAX);
  if (!security_name.empty()) {
    settings.securityName = security_name.data();
    settings.securityNameLen = security_name.size();
  }

  const int32_t level = target->get_security_level();
  switch (level) {
    case NQS_SEC_NOAUTH_NOPRIV: settings.securityLevel = SNMP_SEC_LEVEL_NOAUTH; break;
    case NQS_SEC_AUTH_NOPRIV: settings.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV; break;
    case NQS_SEC_AUTH_PRIV: settings.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV; break;
    default: return NQC_E_INVALIDARG;
  }
  // Both remaining levels need an authentication protocol, so securityAuthProto is set whenever
  // the privacy part below derives its key with it.
  if (level != NQS_SEC_NOAUTH_NOPRIV) {
    const int32_t auth = target->get_auth_protocol();
    if (auth == NQS_AUTH_HMAC_MD5)
      settings.securityAuthProto = k_auth_md5;
    else if (auth == NQS_AUTH_HMAC_SHA1)
      settings.securityAuthProto = k_auth_sha1;
    else
      return NQC_E_INVALIDARG;
    settings.securityAuthProtoLen = kProtocolLength;
    const char* pass = target->get_auth_pass();
    settings.securityAuthKeyLen = 0;
    // generate_Ku takes the buffer's capacity in the length field and replaces it with the key's
    // real length: 16 for MD5, 20 for SHA-1. A null or empty passphrase skips the derivation and
    // leaves the length at 0, meaning no key.
    if (pass && *pass) {
      settings.securityAuthKeyLen = USM_AUTH_KU_LEN;
      int rc = generate_Ku(settings.securityAuthProto, kProtocolLength, reinterpret_cast<const u_char*>(pass),
                           std::strlen(pass), settings.securityAuthKey, &settings.securityAuthKeyLen);
      if (rc != SNMPERR_SUCCESS) {
        settings.s_snmp_errno = rc;
        report_snmp_error(&settings, "generate_Ku");
        return map_snmp_error(rc);
      }
    }
  }
  if (level == NQS_SEC_AUTH_PRIV) {
    const int32_t priv = target->get_priv_protocol();
    if (priv == NQS_PRIV_DES)
      settings.securityPrivProto = k_priv_des;
    else if (priv == NQS_PRIV_AES)
      settings.securityPrivProto = k_priv_aes;
    else
      return NQC_E_INVALIDARG;
    settings.securityPrivProtoLen = kProtocolLength;
    const char* pass = target->get_priv_pass();
    settings.securityPrivKeyLen = 0;
    if (pass && *pass) {
      // Privacy keys are derived under the authentication protocol's hash.
      settings.securityPrivKeyLen = USM_PRIV_KU_LEN;
      int rc = generate_Ku(settings.securityAuthProto, kProtocolLength, reinterpret_cast<const u_char*>(pass),
                           std::strlen(pass), settings.securityPrivKey, &settings.securityPrivKeyLen);
      if (rc != SNMPERR_SUCCESS) {
        settings.s_snmp_errno = rc;
        report_snmp_error(&settings, "generate_Ku");
        return map_snmp_error(rc);
      }
    }
  }

  // Like the peer and engine strings below, this one is declared at function level because the
  // settings only point into it, and it has to outlive the snmp_sess_open call.
  std::string context = target->get_context_name();
  if (!context.empty()) {
    settings.contextName = context.data();
    settings.contextNameLen = context.size();
  }

  std::string peer;
  int32_t result = nqs_make_peer_name(target->get_address(), target->get_port(), &peer);
  if (result != NQC_OK) return result;
  settings.peername = peer.data();

  std::string engine;
  // An engine identifier already known to the target goes into the session, and discover_engine
  // then sends no probe.
  if (INqcString* id = target->get_engine_id(); id && id->get_length() && id->get_data()) {
    engine.assign(id->get_data(), static_cast<size_t>(id->get_length()));
    settings.securityEngineID = reinterpret_cast<u_char*>(engine.data());
    settings.securityEngineIDLen = engine.size();
  }

  opened_.level = settings.securityLevel;
  opened_.auth_key_length = settings.securityAuthKeyLen;
  opened_.priv_key_length = settings.securityPrivKeyLen;
  // Index 9 is the last of the ten numbers: SHA-1 is recorded as 3 and AES as 4. A level without
  // the protocol records 0, as its pointer was never set.
  opened_.auth_protocol = settings.securityAuthProto ? static_cast<unsigned>(settings.securityAuthProto[9]) : 0;
  opened_.priv_protocol = settings.securityPrivProto ? static_cast<unsigned>(settings.securityPrivProto[9]) : 0;
  opened_.peer = peer;

  // Net-SNMP would probe for the engine at the first send, holding our lock
  // for the whole wait; the builder probes itself, waiting without it.
  settings.flags |= SNMP_FLAGS_DONT_PROBE;
  netsnmp_transport* transport = nullptr;
  {
    CNqsNetSnmpLock lock;
    handle_ = snmp_sess_open(&settings);
    if (handle_) {
      // The open clears the flag again; without it the first send would run
      // Net-SNMP's own probe, which waits on its host socket with the lock held.
      snmp_sess_session(handle_)->flags |= SNMP_FLAGS_DONT_PROBE;
      transport = snmp_sess_transport(handle_);
    }
  }
  // There is no session to ask after a failed open, so the error is read from the settings that
  // were passed in.
  if (!handle_) {
    report_snmp_error(&settings, "snmp_open");
    return NQC_E_INVALIDARG;
  }
  // Every datagram of the session goes through netprobe's own socket.
  if ((result = nqs_route_transport(transport)) != NQC_OK) {
    // Clearing the handle after closing it keeps the destructor from closing the session a second
    // time.
    CNqsNetSnmpLock lock;
    snmp_sess_close(handle_);
    handle_ = nullptr;
    return result;
  }
  // A builder made for probing sends the discovery message as its own PDU, so it must not run a
  // discovery while opening.
  return probe_ ? NQC_OK : discover_engine();
}

int32_t CNqsNetSnmpBuilder::discover_engine() {
  netsnmp_session* ss = session();
  netsnmp_pdu* probe;
  {
    CNqsNetSnmpLock lock;
    // With the engine known, only the USM user is left to create. Net-SNMP would normally do this
    // along with its own probe, which the session's flag turns off.
    if (ss->securityEngineIDLen != 0) return usm_create_user_from_session(ss) == SNMPERR_SUCCESS ? NQC_OK : NQC_E_INVALIDARG;
    probe = build_probe_pdu();
  }
  if (!probe) return NQC_E_OUTOFMEMORY;
  netsnmp_pdu* response = nullptr;
  // The call's result is not looked at. Success is judged below by whether the session has gained
  // an engine identifier, because the agent's answer to a probe is a report and not an ordinary
  // response.
  nqs_sess_synch_response_cb(handle_, probe, &response, nullptr);
  CNqsNetSnmpLock lock;
  if (response) snmp_free_pdu(response);
  // The agent's report names its engine; without one the open has failed.
  if (ss->securityEngineIDLen == 0 || usm_create_user_from_session(ss) != SNMPERR_SUCCESS) {
    report_snmp_error(ss, "snmp_open");
    // From here on session() returns null, and the destructor has nothing left to close.
    snmp_sess_close(handle_);
    handle_ = nullptr;
    return NQC_E_INVALIDARG;
  }
  return NQC_OK;
}

int32_t CNqsNetSnmpBuilder::process_message(INqsSnmpPacket* packet) {
  if (!packet || !packet->get_pdu() || !packet->get_target()) return NQC_E_INVALIDARG;
  int32_t result = packet->get_target()->accept(this);
  if (result != NQC_OK) return result;
  return process_pdu(packet->get_pdu());
}

// May be called again on the same builder: a PDU that was built but not taken is freed first. The
// lock taken below is held until the return, so it also covers process_bindings and every variable
// added from there.
int32_t CNqsNetSnmpBuilder::process_pdu(INqsPdu* pdu) {
  if (!pdu) return NQC_E_INVALIDARG;
  int type;
  switch (pdu->get_command()) {
    case NQS_CMD_GET: type = SNMP_MSG_GET; break;
    case NQS_CMD_GETNEXT: type = SNMP_MSG_GETNEXT; break;
    case NQS_CMD_SET: type = SNMP_MSG_SET; break;
    case NQS_CMD_TRAP: type = SNMP_MSG_TRAP2; break;
    default:
      // A probing builder accepts any command, because build_probe_pdu makes its own GET and
      // ignores the caller's bindings.
      if (!probe_) return NQC_E_NOTSUPPORTED;  // no other request is carried
      type = SNMP_MSG_GET;
  }
  CNqsNetSnmpLock lock;
  if (pdu_) snmp_free_pdu(pdu_);
  pdu_ = nullptr;
  if (probe_) {
    pdu_ = build_probe_pdu();
    if (!pdu_) {
      report_snmp_error(session(), "snmpv3_build_probe_pdu");
      return NQC_E_OUTOFMEMORY;
    }
    return NQC_OK;
  }
  pdu_ = snmp_pdu_create(type);
  if (!pdu_) {
    report_snmp_error(session(), "snmp_pdu_create");
    return NQC_E_OUTOFMEMORY;
  }
  // Replaces the identifier that snmp_pdu_create assigned, so the message carries the one the
  // library's PDU knows.
  pdu_->reqid = pdu->get_request_id();
  INqsVarBindList* list = pdu->get_bindings();
  // A PDU without a list is given an empty one, which stays attached to it. An empty list is valid
  // and yields a message without variables.
  if (!list) {
    int32_t error = NQC_OK;
    list = nqs_create_varbind_list(&error);
    if (!list) return error;
    pdu->set_bindings(list);
  }
  return list->get_count() ? process_bindings(list) : NQC_OK;
}

// Stops at the first failure. Variables added before it stay in pdu_, which the next build or the
// destructor frees unless it is taken.
int32_t CNqsNetSnmpBuilder::process_bindings(INqsVarBindList* list) {
  if (!list) return NQC_E_INVALIDARG;
  for (uint64_t i = 0, n = list->get_count(); i < n; ++i) {
    INqsVarBind* binding = list->get_index(i);
    if (!binding) return NQC_E_INVALIDARG;
    int32_t result = process_binding(binding);
    if (result != NQC_OK) return result;
  }
  return NQC_OK;
}

namespace {

// Plain dotted numbers ("1.3.6.1.2.1.1.5.0"), each below 2^32, at most `*count`
// of them: read here, as Net-SNMP's own parse reads them, without its walk of
// the name tree. False for anything else, which that parse then reads.
bool read_numbers(const char* text, oid* out, size_t* count) {
  // For "1.3.6" the loop stores 1, 3 and 6 and sets *count to 3. ".1.3" fails at its first
  // character and "1.3." after its last dot, because a digit must start every round. On failure
  // *count is unchanged, though `out` may already hold some numbers.
  size_t n = 0;
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '9' || n == *count) return false;
    uint64_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      number = number * 10 + static_cast<uint64_t>(*p - '0');
      // Checking after every digit keeps the 64-bit sum far from overflowing, however long the
      // digits run: 4294967295 passes and 4294967296 does not.
      if (number > 0xFFFFFFFFu) return false;
    }
    out[n++] = static_cast<oid>(number);
    if (*p == '\0') break;
    if (*p++ != '.') return false;
  }
  *count = n;
  return true;
}

}  // namespace

// Leaves the identifier in name_ and name_length_, then lets the value pick its visit method. That
// method reads both members, so this order must stay.
int32_t CNqsNetSnmpBuilder::process_binding(INqsVarBind* binding) {
  INqsObjectId* id = binding ? binding->get_object_id() : nullptr;
  INqsSnmpValue* value = binding ? binding->get_value() : nullptr;
  if (!id || !value) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqcString* text = text_of(id, &error);
  if (!text) return error;
  const char* data = text->get_data() ? text->get_data() : "";
  // The length goes in as the capacity, 128 numbers, and comes back as the count that was read.
  name_length_ = sizeof name_ / sizeof name_[0];
  oid* parsed = reinterpret_cast<oid*>(name_);
  if (!read_numbers(data, parsed, &name_length_)) {
    name_length_ = sizeof name_ / sizeof name_[0];
    parsed = snmp_parse_oid(data, reinterpret_cast<oid*>(name_), &name_length_);
  }
  // `data` points into this string, so it can be released only after both parsers have run.
  text->release();
  if (!parsed) {
    report_snmp_error(session(), "snmp_parse_oid");
    return NQC_E_INVALIDARG;
  }
  return value->accept(this);
}

// Values travel as text, and the type letter tells snmp_add_var how to read it: 'i' with "42"
// gives the INTEGER 42. The identifier comes from the process_binding call just before.
int32_t CNqsNetSnmpBuilder::add(char type, INqsSnmpValue* value) {
  int32_t error = NQC_OK;
  INqcString* text = text_of(value, &error);
  if (!text) return error;
  std::string data = text->get_data() ? std::string(text->get_data(), static_cast<size_t>(text->get_length())) : "";
  text->release();
  int rc = snmp_add_var(pdu_, reinterpret_cast<oid*>(name_), name_length_, type, data.c_str());
  if (rc != 0) {
    // report_snmp_error is handed a session, so the code is stored there first.
    if (netsnmp_session* s = session()) s->s_snmp_errno = rc;
    report_snmp_error(session(), "snmp_add_var");
    return map_snmp_error(rc);
  }
  return NQC_OK;
}

// A null value has no text to convert, so it bypasses add().
int32_t CNqsNetSnmpBuilder::visit_null(INqsSnmpValue*) {
  return snmp_add_null_var(pdu_, reinterpret_cast<oid*>(name_), name_length_) ? NQC_OK : NQC_E_OUTOFMEMORY;
}

// ---- Reader -----------------------------------------------------------------

CNqsNetSnmpReader::~CNqsNetSnmpReader() {
  if (response_) {
    CNqsNetSnmpLock lock;
    snmp_free_pdu(response_);
  }
}

int32_t CNqsNetSnmpReader::read_response(snmp_pdu* response, INqsPdu* pdu, INqsSnmpTarget* target,
                                         int32_t target_kind) {
  // The reader owns the response as soon as this method is called, even if the null check below
  // then fails. Passing the same response again does not free it.
  if (response_ && response_ != response) {
    CNqsNetSnmpLock lock;
    snmp_free_pdu(response_);
  }
  response_ = response;
  if (!response || !pdu || !target) return NQC_E_INVALIDARG;
  target_kind_ = target_kind;
  int32_t error = NQC_OK;
  INqsSnmpPacket* packet = nqs_create_packet(&error);
  if (!packet) return error;
  packet->set_pdu(pdu);
  packet->set_target(target);
  int32_t result = process_message(packet);
  // The packet only borrowed the caller's PDU and target. Both are taken back out before it is
  // released, whether reading succeeded or not.
  packet->take_pdu();
  packet->take_target();
  packet->release();
  return result;
}

int32_t CNqsNetSnmpReader::process_message(INqsSnmpPacket* packet) {
  if (!packet || !response_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  // A packet may arrive without a target or a PDU. The missing object is created and left in the
  // packet; target_kind_ decides the kind of target.
  if (!packet->get_target()) {
    INqsSnmpTarget* target = nqs_create_target(target_kind_, &error);
    if (!target) return error;
    packet->set_target(target);
  }
  if (!packet->get_pdu()) {
    INqsPdu* pdu = nqs_create_pdu(&error);
    if (!pdu) return error;
    packet->set_pdu(pdu);
  }
  int32_t result = packet->get_target()->accept(this);
  if (result != NQC_OK) return result;
  return process_pdu(packet->get_pdu());
}

int32_t CNqsNetSnmpReader::visit_community_target(INqsCommunityTarget*) { return NQC_E_NOTSUPPORTED; }

int32_t CNqsNetSnmpReader::visit_usm_target(INqsUsmTarget* target) {
  if (!target || response_->version != SNMP_VERSION_3) return NQC_E_INVALIDARG;
  target->set_version(NQS_VERSION_3);
  std::string name = response_->securityName ? std::string(response_->securityName, response_->securityNameLen) : "";
  if (name.size() > NQS_SECURITY_NAME_MAX) name.resize(NQS_SECURITY_NAME_MAX);
  int32_t result = target->set_security_name(name.c_str());
  if (result != NQC_OK) return result;
  switch (response_->securityLevel) {
    case SNMP_SEC_LEVEL_NOAUTH: target->set_security_level(NQS_SEC_NOAUTH_NOPRIV); break;
    case SNMP_SEC_LEVEL_AUTHNOPRIV: target->set_security_level(NQS_SEC_AUTH_NOPRIV); break;
    case SNMP_SEC_LEVEL_AUTHPRIV: target->set_security_level(NQS_SEC_AUTH_PRIV); break;
    default: return NQC_E_INVALIDARG;
  }
  std::string context = response_->contextName ? std::string(response_->contextName, response_->contextNameLen) : "";
  result = target->set_context_name(context.c_str());
  if (result != NQC_OK) return result;
  // The sender names a target only when it had no address: an answer to a
  // request never redirects the target (its port would be lost to 0).
  std::string sender = nqs_sender_text(response_);
  CNqcNetworkAddress* known = target->get_address();
  // An address with an empty host text counts as no address.
  if (!sender.empty() && (!known || known->get_host_text()[0] == '\0')) {
    int32_t error = NQC_OK;
    CNqcNetworkAddress* address = nqc_make_address(sender.c_str(), 0, &error);
    if (!address) return error;
    result = target->set_address(address);
    address->release();
    if (result != NQC_OK) return result;
  }
  // Storing the engine identifier lets a later builder for this target skip the discovery round
  // trip.
  return target->set_engine_id(response_->securityEngineID, response_->securityEngineIDLen);
}

int32_t CNqsNetSnmpReader::process_pdu(INqsPdu* pdu) {
  INqsVarBindList* list = pdu->get_bindings();
  int32_t error = NQC_OK;
  if (!list) {
    list = nqs_create_varbind_list(&error);
    if (!list) return error;
    pdu->set_bindings(list);
  }
  // A failure while reading the bindings does not stop the header: the PDU
  // still says what came back.
  int32_t bindings = process_bindings(list);
  int32_t command;
  switch (response_->command) {
    case SNMP_MSG_GET: command = NQS_CMD_GET; break;
    case SNMP_MSG_GETNEXT: command = NQS_CMD_GETNEXT; break;
    case SNMP_MSG_RESPONSE: command = NQS_CMD_RESPONSE; break;
    case SNMP_MSG_SET: command = NQS_CMD_SET; break;
    case SNMP_MSG_GETBULK: command = NQS_CMD_GETBULK; break;
    case SNMP_MSG_INFORM: command = NQS_CMD_INFORM; break;
    case SNMP_MSG_TRAP2: command = NQS_CMD_TRAP; break;
    case SNMP_MSG_REPORT: command = NQS_CMD_REPORT; break;
    default: command = NQS_CMD_NONE;
  }
  pdu->set_command(command);
  pdu->set_request_id(static_cast<int32_t>(response_->reqid));
  long status = response_->errstat;
  // 0 to 18 are the error statuses SNMP defines; any other number is stored as 100.
  pdu->set_error_status(status >= 0 && status <= 18 ? static_cast<int32_t>(status) : 100);
  pdu->set_error_index(response_->errindex);
  // The list may be left over from an earlier exchange, so a clean answer has to reset every
  // binding's status as well.
  if (pdu->get_error_status() != 0)
    list->apply_error(pdu->get_error_status(), response_->errindex);
  else
    list->set_all_status(0);
  return bindings == NQC_OK ? NQC_OK : bindings;
}

// Bindings are matched by position and reused. If the list holds five and the response three, the
// first three are refilled and index 3 is removed twice. A binding that cannot be read does not
// stop the others, and the first such failure is returned; failing to create or append a binding
// ends the walk at once.
int32_t CNqsNetSnmpReader::process_bindings(INqsVarBindList* list) {
  uint64_t count = 0;
  int32_t first_failure = NQC_OK;
  for (variable_list* v = response_->variables; v; v = v->next_variable, ++count) {
    INqsVarBind* binding = list->get_index(count);
    if (!binding) {
      int32_t error = NQC_OK;
      binding = nqs_create_varbind(&error);
      if (!binding) return error;
      if ((error = list->append(binding)) != NQC_OK) {
        binding->release();
        return error;
      }
    }
    index_ = count;
    // process_binding and the visit methods take their input from this member, not from a
    // parameter.
    variable_ = v;
    int32_t result = process_binding(binding);
    if (result != NQC_OK && first_failure == NQC_OK) first_failure = result;
  }
  while (list->get_count() > count) {
    INqsVarBind* extra = nullptr;
    // Without the break, a removal that fails would leave the count unchanged and the loop would
    // never end.
    if (list->remove_index(count, &extra) != NQC_OK) break;
    if (extra) extra->release();
  }
  return first_failure;
}

int32_t CNqsNetSnmpReader::process_binding(INqsVarBind* binding) {
  if (!binding || !variable_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqsObjectId* id = binding->get_object_id();
  if (!id) {
    id = nqs_create_object_id(&error);
    if (!id) return error;
    binding->set_object_id(id);
  }
  int32_t tag = nqs_tag_of_netsnmp_type(variable_->type);
  // Returning before anything is cleared leaves the binding's previous identifier and value in
  // place.
  if (tag < 0) return -10;  // no value class for this type
  INqsSnmpValue* value = binding->get_value();
  // The answer's type often differs from what the binding held: the null of a GET is replaced here
  // by, say, an integer value. An object with the right tag is kept and refilled.
  if (!value || value->get_type() != tag) {
    value = nqs_create_value(tag, &error);
    if (!value) return error;
    binding->set_value(value);
  }
  id->clear();
  for (size_t i = 0; i < variable_->name_length; ++i) {
    // oid can be 64 bits wide, but SNMP limits each number to 32 bits, so the cast loses nothing
    // from a valid identifier.
    int32_t result = id->append_number(static_cast<uint32_t>(variable_->name[i]));
    if (result != NQC_OK) return result;
  }
  return value->accept(this);
}

int32_t CNqsNetSnmpReader::visit_object_id(INqsSnmpValue* value) {
  INqsObjectId* id = value->as_object_id();
  if (!id) return NQC_E_INVALIDARG;
  id->clear();
  // val_len counts bytes: with an 8-byte oid, 80 bytes are 10 numbers. A null pointer gives an
  // empty identifier.
  size_t n = variable_->val.objid ? variable_->val_len / sizeof(oid) : 0;
  for (size_t i = 0; i < n; ++i) {
    int32_t result = id->append_number(static_cast<uint32_t>(variable_->val.objid[i]));
    if (result != NQC_OK) return result;
  }
  return NQC_OK;
}

int32_t CNqsNetSnmpReader::octets(INqsSnmpValue* value) {
  // With a null pointer the length is forced to 0, whatever val_len says.
  return value->set_octets(variable_->val.string, variable_->val.string ? variable_->val_len : 0);
}

int32_t CNqsNetSnmpReader::visit_integer(INqsSnmpValue* value) {
  return value->set_int32(variable_->val.integer ? static_cast<int32_t>(*variable_->val.integer) : 0);
}

// Net-SNMP keeps these unsigned types in the same long field as integers. The cast takes the low
// 32 bits, so 4294967295 comes through unchanged.
int32_t CNqsNetSnmpReader::uint32(INqsSnmpValue* value) {
  return value->set_uint32(variable_->val.integer ? static_cast<uint32_t>(*variable_->val.integer) : 0);
}

// The number is high * 2^32 + low, so halves of 1 and 5 mean 4294967301. Missing data is an error
// here, whereas the 32-bit readers store 0.
int32_t CNqsNetSnmpReader::visit_counter64(INqsSnmpValue* value) {
  if (!variable_->val.counter64) return NQC_E_INVALIDARG;
  int32_t result = value->set_high32(static_cast<uint32_t>(variable_->val.counter64->high));
  return result != NQC_OK ? result : value->set_low32(static_cast<uint32_t>(variable_->val.counter64->low));
}

}  // namespace Qvpf
