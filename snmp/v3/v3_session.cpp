// The SNMPv3 request session: a request opens a Net-SNMP session from the
// target, converts the library's PDU, runs one synchronous request and reads
// the answer back into the same PDU. The opened session (its localised keys
// and the agent's engine) is kept for the next request of the same thread to
// the same target with the same credentials; anything else opens a new one.
// The thread's user table still starts empty for every request: the kept
// session's user is entered again from the session's own keys.
#include "v3/v3_session.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "net/ptr_array.h"
#include "session/session.h"
#include "v3/bridge.h"
#include "v3/netsnmp_driver.h"
#include "v3/routing.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpusm.h>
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

// What the kept session was opened from: every setting of the target that
// goes into a session, the pass phrases included, but not the engine, which
// the answers write into the target.
std::string identity_of(INqsSnmpTarget* target) {
  INqsUsmTarget* usm = usm_view(target);
  CNqcNetworkAddress* address = target ? target->get_address() : nullptr;
  if (!usm || !address) return std::string();
  // Built in one buffer, numbers written in place: a request asks for it
  // again each time. Texts go with their lengths, numbers end with '/', so
  // no two settings give the same key.
  std::string key;
  key.reserve(160);
  auto number = [&key](long long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    key.append(digits, end);
    key += '/';
  };
  auto text = [&key, &number](const char* t) {
    const size_t n = t ? std::strlen(t) : 0;
    number(static_cast<long long>(n));
    key.append(t ? t : "", n);
  };
  text(address->get_host_text());
  for (long long value : {(long long)address->get_type(), (long long)address->get_port(), (long long)target->get_port(),
                          (long long)target->get_version(), (long long)target->get_timeout(),
                          (long long)target->get_retries()})
    number(value);
  text(usm->get_security_name());
  for (long long value :
       {(long long)usm->get_security_level(), (long long)usm->get_auth_protocol(), (long long)usm->get_priv_protocol()})
    number(value);
  text(usm->get_auth_pass());
  text(usm->get_priv_pass());
  text(usm->get_context_name());
  return key;
}

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

void free_response(netsnmp_pdu* response) {
  if (!response) return;
  CNqsNetSnmpLock lock;
  snmp_free_pdu(response);
}

}  // namespace

namespace {

void wipe(std::vector<u_char>& secret) {
  std::fill(secret.begin(), secret.end(), u_char(0));
  secret.clear();
}

}  // namespace

struct v3RequestSession::Kept {
  CNqsNetSnmpBuilder* builder = nullptr;
  std::string identity;
  std::thread::id thread;
  // The user's keys as localised to `engine` by the first request, lent to
  // the session: entering the user again copies them instead of hashing
  // the pass-phrase keys with the engine for every request.
  std::vector<u_char> auth_key, priv_key, engine;

  // Lock held; the request's user is still in the thread's table.
  void lend_keys() {
    netsnmp_session* ss = builder->session();
    if (!ss || !ss->securityEngineIDLen || !ss->securityName) return;
    usmUser* user = usm_get_user(ss->securityEngineID, ss->securityEngineIDLen, ss->securityName);
    if (!user) return;
    try {
      if (user->authKey && user->authKeyLen) auth_key.assign(user->authKey, user->authKey + user->authKeyLen);
      if (user->privKey && user->privKeyLen) priv_key.assign(user->privKey, user->privKey + user->privKeyLen);
      engine.assign(ss->securityEngineID, ss->securityEngineID + ss->securityEngineIDLen);
    } catch (...) {
      take_back_keys();
      return;
    }
    if (!auth_key.empty()) {
      ss->securityAuthLocalKey = auth_key.data();
      ss->securityAuthLocalKeyLen = auth_key.size();
    }
    if (!priv_key.empty()) {
      ss->securityPrivLocalKey = priv_key.data();
      ss->securityPrivLocalKeyLen = priv_key.size();
    }
  }

  // Lock held.
  void take_back_keys() {
    if (netsnmp_session* ss = builder ? builder->session() : nullptr) {
      ss->securityAuthLocalKey = nullptr;
      ss->securityAuthLocalKeyLen = 0;
      ss->securityPrivLocalKey = nullptr;
      ss->securityPrivLocalKeyLen = 0;
    }
    wipe(auth_key);
    wipe(priv_key);
    engine.clear();
  }
};

v3RequestSession::~v3RequestSession() { drop_kept(); }

void v3RequestSession::release() { delete this; }

void v3RequestSession::drop_kept() {
  if (!kept_) return;
  {
    CNqsNetSnmpLock lock;
    kept_->take_back_keys();
  }
  delete kept_->builder;  // closes the session
  wipe(kept_->identity);
  delete kept_;
  kept_ = nullptr;
  // The use the kept session held.
  nqs_netsnmp_stop();
}

int32_t v3RequestSession::send_sync(INqsPdu* pdu, INqsSnmpTarget* target) {
  NetSnmpUse use;
  return send_sync_internal(pdu, target, true);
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

int32_t v3RequestSession::send_sync_internal(INqsPdu* pdu, INqsSnmpTarget* target, bool keep) {
  CNqcTraceScope trace("v3RequestSession::send_sync_internal(INqsPdu*, INqsSnmpTarget*)", nqs_session_log());
  if (!pdu || !target) return NQC_E_INVALIDARG;
  std::string identity = keep ? identity_of(target) : std::string();
  if (identity.empty()) keep = false;
  CNqsNetSnmpBuilder* builder = nullptr;
  if (keep && kept_ && kept_->thread == std::this_thread::get_id() && kept_->identity == identity) {
    // The target names no other engine than the one the session found, and
    // the session's user goes back into this request's empty user table.
    INqcString* engine = usm_view(target)->get_engine_id();
    CNqsNetSnmpLock lock;
    netsnmp_session* ss = kept_->builder->session();
    const bool same_engine = !engine || engine->get_length() == 0 ||
                             (ss && engine->get_data() && engine->get_length() == ss->securityEngineIDLen &&
                              std::equal(ss->securityEngineID, ss->securityEngineID + ss->securityEngineIDLen,
                                         reinterpret_cast<const u_char*>(engine->get_data())));
    if (ss && same_engine) {
      // Keys localised to another engine than the session's now are not lent.
      if (!std::equal(kept_->engine.begin(), kept_->engine.end(), ss->securityEngineID,
                      ss->securityEngineID + ss->securityEngineIDLen))
        kept_->take_back_keys();
      // The flag says the user was entered already, which no longer holds.
      ss->flags &= ~SNMP_FLAGS_USER_CREATED;
      if (usm_create_user_from_session(ss) == SNMPERR_SUCCESS) builder = kept_->builder;
    }
  }
  if (!builder) drop_kept();
  auto* reader = new (std::nothrow) CNqsNetSnmpReader;
  const bool reused = builder != nullptr;
  if (!reused) builder = new (std::nothrow) CNqsNetSnmpBuilder(false);
  if (!reader || !builder) {
    delete reader;
    if (!reused) delete builder;
    wipe(identity);
    return NQC_E_OUTOFMEMORY;
  }
  pdu->set_request_id(static_cast<int32_t>(nqs_next_request_id()));
  int32_t result = reused ? builder->process_pdu(pdu) : builder->open_and_build(pdu, target);
  if (result != NQC_OK) {
    delete reader;
    if (reused) drop_kept();
    else delete builder;
    wipe(identity);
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
  delete reader;
  if (reused) {
    // A session that failed a request is not trusted with the next one.
    if (failure != NQC_OK) drop_kept();
  } else if (keep && failure == NQC_OK) {
    kept_ = new (std::nothrow) Kept;
    if (kept_) {
      kept_->builder = builder;
      kept_->identity = std::move(identity);
      kept_->thread = std::this_thread::get_id();
      {
        CNqsNetSnmpLock lock;
        kept_->lend_keys();
      }
      // The kept session holds a use of its own beyond this request's.
      nqs_netsnmp_start();
      builder = nullptr;
    }
  }
  if (!reused) delete builder;
  wipe(identity);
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
