// Traps: a session that listens on a UDP (or IPX) port on a thread of its
// own and hands every received trap to the observers on a second thread,
// so that a slow observer never holds up the socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/sync.h"
#include "base/thread.h"
#include "message/target.h"
#include "session/request_session.h"

namespace Qvpf {

struct INqsTrapObserver {
  // Called on the invoker's thread; the packet stays the invoker's. Must
  // not attach or detach observers.
  virtual void on_trap(INqsSnmpPacket* packet) = 0;  // 0
 protected:
  ~INqsTrapObserver() = default;
};

enum : int32_t {
  kNqsTrapDestroy = 0,
  kNqsTrapFire = 1,
};

// At most this many requests wait for the invoker.
inline constexpr int32_t kNqsTrapQueueMax = 200;

class ObserverInvoker final : public CNqcThread {
 public:
  ObserverInvoker();
  void run() override;

  int32_t attach(INqsTrapObserver* observer);
  // Removes every occurrence.
  int32_t detach(INqsTrapObserver* observer);
  // Queues a request, waiting for a free entry at most `milliseconds`
  // (INFINITE: without limit). The payload is the invoker's on 0; -203 when
  // no entry came free in time, -1 when a semaphore fails.
  int32_t post(int32_t kind, INqsSnmpPacket* payload, DWORD milliseconds = INFINITE);

 protected:
  ~ObserverInvoker() override;

 private:
  struct Request {
    int32_t kind;
    INqsSnmpPacket* payload;
  };

  std::vector<INqsTrapObserver*> observers_;
  CNqcCriticalSection observers_guard_;
  std::deque<Request> queue_;
  CNqcSemaphore filled_;
  CNqcSemaphore free_;
  CNqcCriticalSection queue_guard_;
  std::atomic<bool> abandoned_{false};
};

struct INqsTrapSession {
  // A copy of the socket's local address; -2 for a null out.
  virtual int32_t get_local_address(CNqcNetworkAddress** out) = 0;  // 0
  virtual int32_t attach(INqsTrapObserver* observer) = 0;           // 1
  virtual int32_t detach(INqsTrapObserver* observer) = 0;           // 2
 protected:
  ~INqsTrapSession() = default;
};

// The receiving thread is created suspended: its owner starts it through
// the thread interface (start), and destroys the session with release.
class TrapSession final : public CNqcThread, public INqsTrapSession, private CNqsSocketHolder {
 public:
  TrapSession() = default;
  void run() override;
  int32_t get_local_address(CNqcNetworkAddress** out) override;
  int32_t attach(INqsTrapObserver* observer) override;
  int32_t detach(INqsTrapObserver* observer) override;

  int32_t listen(int32_t type, uint16_t port);
  DWORD invoker_thread_id() const { return invoker_ ? invoker_->thread_id() : 0; }

 protected:
  ~TrapSession() override;

 private:
  // One trap, waiting at most `timeout_ms`; its code and no packet on failure.
  int32_t receive_trap(int32_t timeout_ms, INqsSnmpPacket** out);

  ObserverInvoker* invoker_ = nullptr;
  bool invoker_started_ = false;
  // Set when the session goes without its thread ever having been started.
  std::atomic<bool> abandoned_{false};
};

// A listening session (receiving thread not yet started), or null with the
// code in *error (may be null).
TrapSession* nqs_create_trap_session(int32_t type, uint16_t port, int32_t* error);

}  // namespace Qvpf
