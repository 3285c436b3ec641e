// Objects a thread can wait on (events, mutexes, semaphores, threads,
// processes, and whatever other areas add), and the one wait engine behind
// WaitForSingleObject, WaitForMultipleObjects and Sleep. Implemented in the
// core with the clock, so every timed wait follows the injectable clock.
//
// All state that decides whether a waitable is signalled is guarded by the
// one wait lock. To change it: lock WaitMutex(), change, call WakeWaiters()
// (still holding the lock or just after).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "stand/handles.h"
#include "win/types.h"

namespace Stand {

struct Waitable : KernelObject {
  // With the wait lock held: would a wait by thread `threadId` be satisfied?
  virtual bool IsSignalled(DWORD threadId) = 0;
  // With the wait lock held, after IsSignalled was true: takes the object
  // for the thread (auto-reset, semaphore count, mutex ownership). Returns
  // true if it was an abandoned mutex (the wait reports WAIT_ABANDONED_0+i).
  virtual bool Acquire(DWORD threadId) { return false; }
  // Objects whose state lives outside the process (named objects shared
  // through the machine folder): a wait brackets its checks and takes with
  // BeginAccess/EndAccess (wait lock held), and re-checks them now and then,
  // as no other process can wake it.
  virtual void BeginAccess() {}
  virtual void EndAccess() {}
  virtual bool Polled() { return false; }
};

std::mutex& WaitMutex();
void WakeWaiters();

// Waits for any (or all) of `objects`, up to `milliseconds` on the clock
// (INFINITE for none). Returns WAIT_OBJECT_0 + i (lowest signalled index),
// WAIT_ABANDONED_0 + i or WAIT_TIMEOUT. An empty list is a plain sleep.
// Call without the wait lock held.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds);

// Stand-in thread ids (as GetCurrentThreadId): unique per process, never
// reused, assigned on a thread's first use.
DWORD CurrentThreadId();
// For a thread about to be started: an id it adopts with AdoptThreadId.
DWORD NewThreadId();
void AdoptThreadId(DWORD id);

// Threads the clock knows of, for auto-advance: a thread is known from its
// registration (or its first wait) until it unregisters or ends. A thread
// that is known and not blocked counts as runnable and holds the clock.
void RegisterClockThread(DWORD threadId);
void UnregisterClockThread(DWORD threadId);

// Marks the calling thread blocked outside the clock (a contended lock, a
// blocking read) while the scope lives; `stillBlocked` is asked with the
// wait lock held and must be cheap and not take other locks.
class BlockedScope {
 public:
  explicit BlockedScope(std::function<bool()> stillBlocked);
  ~BlockedScope();
  BlockedScope(const BlockedScope&) = delete;
  BlockedScope& operator=(const BlockedScope&) = delete;

 private:
  void* entry_;
};

}  // namespace Stand
