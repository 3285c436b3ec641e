/*
 * Receives SNMP traps on one thread and delivers them to the attached observers on another.
 * TrapSession::run reads and decodes a datagram, puts the sender's address on the packet and posts
 * it to ObserverInvoker, whose run takes requests in order and calls the observers. Two semaphores
 * bound the queue between them. A packet has one owner at a time: the receiver, then the queue,
 * then the invoker, which releases it. Shutdown follows the same direction: receiver, invoker,
 * socket.
 */
#include "session/trap_session.h"

#include <algorithm>
#include <cstdarg>
#include <new>

namespace Qvpf {

namespace {

// A receive keeps run from looking at the stop request for this long at most, so releasing a
// session may take about a second.
constexpr int32_t kTrapWaitMs = 1000;

void log(int32_t level, const char* format, ...) {
  INqcLogSession* session = nqs_session_log().get();
  if (!session) return;
  va_list args;
  va_start(args, format);
  session->vprint(level, format, args);
  va_end(args);
}

}  // namespace

// ---- ObserverInvoker -----------------------------------------------------------

ObserverInvoker::ObserverInvoker() {
  // filled_ counts queued requests and free_ the unused entries; post and run each wait on one and
  // release the other. With 3 requests queued they stand at 3 and 197.
  filled_.create(0, kNqsTrapQueueMax);
  free_.create(kNqsTrapQueueMax, kNqsTrapQueueMax);
}

ObserverInvoker::~ObserverInvoker() {
  // Owners end the thread with a destroy request. One never started runs
  // only to see that it must end; one still running is asked to stop and
  // woken, so that nothing waits for ever.
  if (get_state() == NQC_THREAD_CREATED) {
    abandoned_ = true;
    start();
  } else if (get_state() != NQC_THREAD_IDLE) {
    stop();
    // If the queue is full the count is already at its limit and this release fails, but then the
    // thread's wait succeeds anyway.
    filled_.release(1);
  }
  join();
  for (Request& request : queue_) {
    if (request.payload) request.payload->release();
  }
  queue_.clear();
}

int32_t ObserverInvoker::attach(INqsTrapObserver* observer) {
  if (!observer) return NQC_E_INVALIDARG;
  {
    CNqcScopedLock lock(&observers_guard_);
    observers_.push_back(observer);
  }
  log(NQC_LOG_DEBUG, "[ObserverInvoker]: attach observer(0x%x).", static_cast<unsigned>(reinterpret_cast<uintptr_t>(observer)));
  return NQC_OK;
}

int32_t ObserverInvoker::detach(INqsTrapObserver* observer) {
  if (!observer) return NQC_E_INVALIDARG;
  {
    // run holds this lock while it delivers, so detach waits out a delivery in progress. Once it
    // returns, the observer gets no more calls and may be destroyed.
    CNqcScopedLock lock(&observers_guard_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
  }
  log(NQC_LOG_DEBUG, "[ObserverInvoker]: detach observer(0x%x).", static_cast<unsigned>(reinterpret_cast<uintptr_t>(observer)));
  return NQC_OK;
}

int32_t ObserverInvoker::post(int32_t kind, INqsSnmpPacket* payload, DWORD milliseconds) {
  // The entry is claimed before the queue is touched, and filled_ is raised only after the push,
  // so a woken run finds its request.
  int waited = free_.wait(milliseconds);
  if (waited == 1) return NQC_E_TIMEOUT;
  if (waited != 0) return NQC_E_FAIL;
  {
    CNqcScopedLock lock(&queue_guard_);
    queue_.push_back({kind, payload});
  }
  return filled_.release(1) ? NQC_OK : NQC_E_FAIL;
}

void ObserverInvoker::run() {
  CNqcTraceScope trace("ObserverInvoker::run", nqs_session_log());
  while (!abandoned_) {
    if (filled_.wait(INFINITE) != 0) return;
    Request request{kNqsTrapFire, nullptr};
    bool taken = false;
    {
      CNqcScopedLock lock(&queue_guard_);
      if (!queue_.empty()) {
        request = queue_.front();
        queue_.pop_front();
        taken = true;
      }
    }
    // The destructor's wake may come with no request; giving back an entry then would lift free_
    // above the real room. The entry is returned before delivery, so 200 requests can wait while
    // one more is being delivered.
    if (taken) free_.release(1);
    if (is_stop_requested()) {
      log(NQC_LOG_INFO, "[ObserverInvoker]: canceled.");
      if (request.payload) request.payload->release();
      return;
    }
    // Requests leave in the order posted, so traps queued ahead of the destroy request are still
    // delivered, unlike after a stop.
    if (request.kind == kNqsTrapDestroy) {
      log(NQC_LOG_DEBUG, "[ObserverInvoker]: accept kDestroy.");
      if (request.payload) request.payload->release();
      return;
    }
    log(NQC_LOG_DEBUG, "[ObserverInvoker]: accept kFireTrap.");
    {
      CNqcScopedLock lock(&observers_guard_);
      if (request.payload) {
        for (INqsTrapObserver* observer : observers_) observer->on_trap(request.payload);
      }
    }
    if (request.payload) request.payload->release();
  }
}

// ---- TrapSession ---------------------------------------------------------------

TrapSession::~TrapSession() {
  // The receiving thread posts to the invoker and reads the socket: it ends
  // before either goes. A thread that was never started is started only to
  // see that it must end, so nothing waits on a suspended thread.
  if (get_state() == NQC_THREAD_CREATED) {
    abandoned_ = true;
    start();
  }
  stop();
  join();
  if (invoker_) {
    // The invoker works through the queue up to this request before it ends. If its thread could
    // not be created nobody would take the request, and release alone cleans up.
    if (invoker_started_ && invoker_->post(kNqsTrapDestroy, nullptr) == NQC_OK) invoker_->join();
    invoker_->release();
    invoker_ = nullptr;
  }
  close_socket();
}

int32_t TrapSession::listen(int32_t type, uint16_t port) {
  int32_t result = open_socket(type, port);
  if (result != NQC_OK) return result;
  invoker_ = new (std::nothrow) ObserverInvoker();
  if (!invoker_) return NQC_E_OUTOFMEMORY;
  result = invoker_->create(nullptr, 0);
  if (result != NQC_OK) return result;
  // The invoker has to exist before this session's thread can run, as run posts to it without a
  // null check. A failure leaves the parts made so far to the destructor.
  invoker_->start();
  invoker_started_ = true;
  return create(nullptr, 0);
}

int32_t TrapSession::get_local_address(CNqcNetworkAddress** out) {
  if (!out) return NQC_E_INVALIDARG;
  *out = nullptr;
  CNqcNetworkAddress* local = socket() ? socket()->get_local_address() : nullptr;
  if (!local) return NQC_E_NOVALUE;
  return local->clone(out);
}

int32_t TrapSession::attach(INqsTrapObserver* observer) {
  return invoker_ ? invoker_->attach(observer) : NQC_E_INVALIDARG;
}

int32_t TrapSession::detach(INqsTrapObserver* observer) {
  return invoker_ ? invoker_->detach(observer) : NQC_E_INVALIDARG;
}

int32_t TrapSession::receive_trap(int32_t timeout_ms, INqsSnmpPacket** out) {
  *out = nullptr;
  INqsByteBuffer* raw = nullptr;
  CNqcNetworkAddress* sender = nullptr;
  int32_t result = nqs_receive_datagram(socket(), timeout_ms, &raw, &sender);
  if (result != NQC_OK) return result;
  CNqcReleaseGuard<INqsByteBuffer> datagram(raw);
  CNqcReleaseGuard<CNqcNetworkAddress> from(sender);
  CNqcReleaseGuard<INqsSnmpPacket> packet(nqs_create_packet(&result));
  if (!packet.get()) return result;
  result = nqs_get_stream_registry()->decode_packet(raw, packet.get(), 0);
  if (result != NQC_OK) return result;
  if (packet.get()->get_target()) {
    result = packet.get()->get_target()->set_address(sender);
    if (result != NQC_OK) return result;
  }
  *out = packet.take();
  return NQC_OK;
}

void TrapSession::run() {
  CNqcTraceScope trace("TrapSession::run", nqs_session_log());
  INqsSnmpPacket* packet = nullptr;
  if (!abandoned_) receive_trap(kTrapWaitMs, &packet);
  while (!abandoned_ && !is_stop_requested()) {
    if (packet) {
      log(NQC_LOG_INFO, "[TrapSession]: receive packet(0x%x).", static_cast<unsigned>(reinterpret_cast<uintptr_t>(packet)));
      // On 0 the packet belongs to the invoker, otherwise it is still ours to release. With a full
      // queue this waits until the invoker takes a request.
      if (invoker_->post(kNqsTrapFire, packet) != NQC_OK) packet->release();
      packet = nullptr;
    }
    int32_t result = receive_trap(kTrapWaitMs, &packet);
    // A broken socket answers at once: do not spin on it.
    if (result != NQC_OK && result != NQC_E_TIMEOUT && result != NQC_E_MALFORMED) sleep(100);
  }
  // A trap read while the stop request came in was not posted, so it is still owned here.
  if (packet) packet->release();
  log(NQC_LOG_INFO, "[TrapSession]: canceled.");
}

TrapSession* nqs_create_trap_session(int32_t type, uint16_t port, int32_t* error) {
  TrapSession* session = new (std::nothrow) TrapSession();
  int32_t result = session ? session->listen(type, port) : NQC_E_OUTOFMEMORY;
  if (result != NQC_OK && session) {
    session->release();
    session = nullptr;
  }
  if (error) *error = result;
  return session;
}

}  // namespace Qvpf
