/*
 * Routes SNMP exchanges to one of two sessions, chosen by the target's version and its USM flag.
 * The send methods check their arguments and call choose, which gets the session from make; the
 * call then goes on to that session and its result comes back unchanged. Both sessions live in
 * atomic slots, are created on first need and are shared by later sends. Sends work on the plain
 * pointer without taking a reference, so destroy and release must wait until no send is running.
 */
#include "session/dispatcher.h"

#include <new>

#include "session/request_session.h"

namespace Qvpf {

SessionDispatcher::~SessionDispatcher() {
  if (INqsSession* v3 = v3_session_.load()) v3->release();
  if (INqsSession* v1 = request_session_.load()) v1->release();
}

void SessionDispatcher::release() { destroy(NQC_DESTROY_FREE); }

// Without the free flag only the sessions go: exchange leaves each slot null, so the destructor
// won't release them again and a later send makes new ones.
void SessionDispatcher::destroy(unsigned flags) {
  if (flags & NQC_DESTROY_FREE) {
    delete this;
  } else {
    if (INqsSession* v3 = v3_session_.exchange(nullptr)) v3->release();
    if (INqsSession* v1 = request_session_.exchange(nullptr)) v1->release();
  }
}

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the finished session. The second look can be relaxed because the lock
// already orders it. A failed creation stores null, so the next call tries again.
INqsSession* SessionDispatcher::make(std::atomic<INqsSession*>& slot, bool v3, int32_t* error) {
  INqsSession* session = slot.load(std::memory_order_acquire);
  if (session) return session;
  CNqcScopedLock lock(&guard_);
  session = slot.load(std::memory_order_relaxed);
  if (!session) {
    // Where each protocol's session comes from.
    if (v3) {
      session = nqs_create_v3_session(error);
    } else {
      session = new (std::nothrow) RequestSession();
      if (!session) *error = NQC_E_OUTOFMEMORY;
    }
    slot.store(session, std::memory_order_release);
  }
  return session;
}

int32_t SessionDispatcher::choose(INqsSnmpTarget* target, INqsSession** session) {
  *session = nullptr;
  if (!target) return NQC_E_INVALIDARG;
  int32_t version = target->get_version();
  int32_t usm = target->is_usm();
  int32_t error = NQC_OK;
  if (usm == 0 && (version == NQS_VERSION_1 || version == NQS_VERSION_2C)) {
    *session = make(request_session_, false, &error);
  } else if (usm == 1 && version == NQS_VERSION_3) {
    *session = make(v3_session_, true, &error);
  } else {
    return NQC_E_INVALIDARG;
  }
  // Turns a null session into an error even if its factory set none, because the senders
  // dereference the session whenever the result is NQC_OK.
  if (!*session) return error != NQC_OK ? error : NQC_E_OUTOFMEMORY;
  return NQC_OK;
}

int32_t SessionDispatcher::send_sync(INqsPdu* pdu, INqsSnmpTarget* target) {
  if (!pdu || !target) return NQC_E_INVALIDARG;
  INqsSession* session = nullptr;
  int32_t result = choose(target, &session);
  return result == NQC_OK ? session->send_sync(pdu, target) : result;
}

int32_t SessionDispatcher::send_sync(INqsSnmpPacket* packet) {
  if (!packet) return NQC_E_INVALIDARG;
  INqsSession* session = nullptr;
  int32_t result = choose(packet->get_target(), &session);
  return result == NQC_OK ? session->send_sync(packet) : result;
}

int32_t SessionDispatcher::send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) {
  if (!packet) return NQC_E_INVALIDARG;
  INqsSession* session = nullptr;
  int32_t result = choose(packet->get_target(), &session);
  return result == NQC_OK ? session->send_broad_cast_sync(packet, out) : result;
}

int32_t SessionDispatcher::send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target, INqsSnmpPacketList** out) {
  CNqcTraceScope trace("SessionDispatcher::send_broad_cast_sync", nqs_session_log());
  if (!pdu || !target || !out) return NQC_E_INVALIDARG;
  INqsSession* session = nullptr;
  int32_t result = choose(target, &session);
  return result == NQC_OK ? session->send_broad_cast_sync(pdu, target, out) : result;
}

SessionDispatcher* nqs_create_session_dispatcher(int32_t* error) {
  SessionDispatcher* dispatcher = new (std::nothrow) SessionDispatcher();
  if (error) *error = dispatcher ? NQC_OK : NQC_E_OUTOFMEMORY;
  return dispatcher;
}

}  // namespace Qvpf
