// The clock and the wait engine. One wait lock guards every waitable's state
// and the list of blocked threads; the clock's own lock is a leaf taken
// inside it (clock reads are allowed with the wait lock held).
//
// Time inside is a monotonic millisecond count ("mono"): real steady time
// plus an offset in Real mode, a counter moved by AdvanceClock otherwise.
// Deadlines are on mono, so setting the tick origin or the wall time never
// moves a running wait.
#include "stand/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "stand/machine.h"
#include "stand/waitable.h"

namespace Stand {
namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

struct ClockState {
  std::mutex lock;
  ClockMode mode = ClockMode::Real;
  int64_t monoOffset = 0;    // Real: mono = real steady ms + monoOffset
  uint64_t manualMono = 0;   // otherwise: mono
  int64_t wallOffset = 0;    // Real: wall = real wall + wallOffset
  uint64_t manualWall = 0;   // otherwise: wall
  int64_t tickOffset = 0;    // ticks = mono + tickOffset
  int32_t bias = 0;
};

struct Waiter {
  DWORD tid = 0;
  const std::vector<std::shared_ptr<Waitable>>* objects = nullptr;
  bool all = false;
  bool timed = false;
  uint64_t deadline = 0;
  const std::function<bool()>* external = nullptr;  // BlockedScope
};

struct Engine {
  std::mutex lock;                    // the wait lock
  std::condition_variable wake;       // every waiter
  std::condition_variable blocked;    // WaitForBlockedThreads
  std::list<Waiter*> waiters;
  std::set<DWORD> known;
};

ClockState& Clock();

Engine& TheEngine() {
  static Engine* e = new Engine;  // never destroyed: abandoned threads may still wait
  return *e;
}

uint64_t RealFileTime() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime + std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

uint64_t RealSteady100ns() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

uint64_t RealMono() { return RealSteady100ns() / 10000; }

// Clock lock held.
uint64_t MonoLocked(ClockState& s) {
  return s.mode == ClockMode::Real ? uint64_t(int64_t(RealMono()) + s.monoOffset) : s.manualMono;
}

uint64_t Mono() {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  return MonoLocked(s);
}

ClockMode Mode() {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mode;
}

// Clock lock held; moves a manual clock by `ms`.
void AdvanceLocked(ClockState& s, uint64_t ms) {
  s.manualMono += ms;
  s.manualWall += ms * 10000;
}

// Clock lock held.
void SetModeLocked(ClockState& s, ClockMode mode) {
  if (s.mode == ClockMode::Real && mode != ClockMode::Real) {
    s.manualMono = MonoLocked(s);
    s.manualWall = uint64_t(int64_t(RealFileTime()) + s.wallOffset);
  } else if (s.mode != ClockMode::Real && mode == ClockMode::Real) {
    s.monoOffset = int64_t(s.manualMono) - int64_t(RealMono());
    s.wallOffset = int64_t(s.manualWall) - int64_t(RealFileTime());
  }
  s.mode = mode;
}

ClockState& Clock() {
  static ClockState* s = [] {
    auto* st = new ClockState;
    RegisterReset("clock", [st] {
      Engine& e = TheEngine();
      std::lock_guard<std::mutex> w(e.lock);
      {
        std::lock_guard<std::mutex> g(st->lock);
        SetModeLocked(*st, ClockMode::Real);
        st->monoOffset = 0;  // deadlines of leftover waits may move; they re-check
        st->wallOffset = st->tickOffset = 0;
        st->bias = 0;
      }
      e.wake.notify_all();
    });
    return st;
  }();
  return *s;
}

// ---- wait engine (wait lock held) -------------------------------------------

bool Satisfied(const Waiter& w) {
  if (w.external) return !(*w.external)();
  const auto& objs = *w.objects;
  if (objs.empty()) return false;
  if (w.all) {
    for (auto& o : objs)
      if (!o->IsSignalled(w.tid)) return false;
    return true;
  }
  for (auto& o : objs)
    if (o->IsSignalled(w.tid)) return true;
  return false;
}

bool Stuck(const Waiter& w, uint64_t now) {
  if (w.timed && now >= w.deadline) return false;
  return !Satisfied(w);
}

size_t CountStuck() {
  Engine& e = TheEngine();
  uint64_t now = Mono();
  size_t n = 0;
  for (Waiter* w : e.waiters)
    if (Stuck(*w, now)) ++n;
  return n;
}

// Jumps an auto-advancing clock when no known thread can go on. True if it
// moved (the caller re-checks its own wait).
bool MaybeAutoAdvance() {
  Engine& e = TheEngine();
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode != ClockMode::AutoAdvance) return false;
  uint64_t now = MonoLocked(s);
  std::map<DWORD, const Waiter*> byThread;
  for (Waiter* w : e.waiters) byThread[w->tid] = w;
  for (DWORD tid : e.known) {
    auto it = byThread.find(tid);
    if (it == byThread.end()) return false;  // runnable
  }
  bool any = false;
  uint64_t earliest = 0;
  for (Waiter* w : e.waiters) {
    if (!Stuck(*w, now)) return false;
    if (w->timed && (!any || w->deadline < earliest)) {
      earliest = w->deadline;
      any = true;
    }
  }
  if (!any || earliest <= now) return false;
  AdvanceLocked(s, earliest - now);
  e.wake.notify_all();
  return true;
}

thread_local DWORD t_threadId = 0;
std::atomic<DWORD> g_nextThreadId{1000};

// Unregisters a thread that became known by waiting, when it ends.
struct KnownGuard {
  DWORD tid = 0;
  ~KnownGuard() {
    if (tid) UnregisterClockThread(tid);
  }
};
thread_local KnownGuard t_known;

// Wait lock held.
void EnsureKnownLocked(DWORD tid) {
  Engine& e = TheEngine();
  if (t_known.tid != tid) t_known.tid = tid;
  e.known.insert(tid);
}

}  // namespace

// ---- clock --------------------------------------------------------------------

void SetClockMode(ClockMode mode) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> w(e.lock);
  {
    ClockState& s = Clock();
    std::lock_guard<std::mutex> g(s.lock);
    SetModeLocked(s, mode);
  }
  if (mode == ClockMode::AutoAdvance) EnsureKnownLocked(CurrentThreadId());
  e.wake.notify_all();
  MaybeAutoAdvance();
}

ClockMode GetClockMode() { return Mode(); }

void AdvanceClock(uint32_t ms) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> w(e.lock);
  {
    ClockState& s = Clock();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.mode == ClockMode::Real) return;
    AdvanceLocked(s, ms);
  }
  e.wake.notify_all();
}

uint64_t NowFileTime() {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mode == ClockMode::Real ? uint64_t(int64_t(RealFileTime()) + s.wallOffset) : s.manualWall;
}

void SetWallTime(uint64_t ft) {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Real)
    s.wallOffset = int64_t(ft) - int64_t(RealFileTime());
  else
    s.manualWall = ft;
}

void SetTimeZoneBias(int32_t minutes) {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  s.bias = minutes;
}

int32_t GetTimeZoneBias() {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  return s.bias;
}

uint64_t NowTicks() {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  return uint64_t(int64_t(MonoLocked(s)) + s.tickOffset);
}

void SetTickOrigin(uint64_t ticks) {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  s.tickOffset = int64_t(ticks) - int64_t(MonoLocked(s));
}

uint64_t NowPerformanceCounter() {
  ClockState& s = Clock();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Real)  // one host reading, so the counter never steps back
    return uint64_t(int64_t(RealSteady100ns()) + (s.monoOffset + s.tickOffset) * 10000);
  return uint64_t(int64_t(s.manualMono) + s.tickOffset) * 10000;
}

bool WaitForBlockedThreads(size_t count, uint32_t realTimeoutMs) {
  Engine& e = TheEngine();
  std::unique_lock<std::mutex> lk(e.lock);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (CountStuck() < count) {
    // Waiters announce blocking; the periodic wake covers clock reads that a
    // notification cannot (Real mode deadlines passing).
    if (e.blocked.wait_until(lk, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= until)
      return CountStuck() >= count;
  }
  return true;
}

// ---- wait engine ----------------------------------------------------------------

std::mutex& WaitMutex() { return TheEngine().lock; }

void WakeWaiters() {
  Engine& e = TheEngine();
  e.wake.notify_all();
  e.blocked.notify_all();
}

DWORD CurrentThreadId() {
  if (!t_threadId) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

DWORD NewThreadId() { return g_nextThreadId.fetch_add(4); }

void AdoptThreadId(DWORD id) {
  t_threadId = id;
  t_known.tid = id;  // kernel threads are registered by their creator
}

void RegisterClockThread(DWORD tid) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> w(e.lock);
  e.known.insert(tid);
}

void UnregisterClockThread(DWORD tid) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> w(e.lock);
  if (e.known.erase(tid)) {
    if (t_threadId == tid) t_known.tid = 0;
    MaybeAutoAdvance();
    e.blocked.notify_all();
  }
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD ms) {
  Engine& e = TheEngine();
  Waiter w;
  w.tid = CurrentThreadId();
  w.objects = &objects;
  w.all = waitAll;
  w.timed = ms != INFINITE;
  std::unique_lock<std::mutex> lk(e.lock);
  EnsureKnownLocked(w.tid);
  if (w.timed) w.deadline = Mono() + ms;
  bool listed = false;
  bool polled = false;
  for (auto& o : objects) polled = polled || o->Polled();
  uint64_t pollMs = 1;  // doubles up to 16 ms while nothing changes
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    for (auto& o : objects) o->BeginAccess();
    const bool satisfied = Satisfied(w);
    if (satisfied) {
      if (waitAll) {
        DWORD abandoned = 0;
        bool any = false;
        for (size_t i = 0; i < objects.size(); ++i)
          if (objects[i]->Acquire(w.tid) && !any) {
            any = true;
            abandoned = DWORD(i);
          }
        result = any ? WAIT_ABANDONED_0 + abandoned : WAIT_OBJECT_0;
      } else {
        for (size_t i = 0; i < objects.size(); ++i)
          if (objects[i]->IsSignalled(w.tid)) {
            result = (objects[i]->Acquire(w.tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + DWORD(i);
            break;
          }
      }
    }
    for (auto& o : objects) o->EndAccess();
    if (satisfied) break;
    uint64_t now = Mono();
    if (w.timed && now >= w.deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    if (!listed) {
      e.waiters.push_back(&w);
      listed = true;
    }
    if (MaybeAutoAdvance()) continue;
    e.blocked.notify_all();
    const bool realDeadline = w.timed && Mode() == ClockMode::Real;
    if (polled) {
      uint64_t ms = realDeadline ? std::min(pollMs, w.deadline - now) : pollMs;
      e.wake.wait_for(lk, std::chrono::milliseconds(ms));
      pollMs = std::min<uint64_t>(pollMs * 2, 16);
    } else if (realDeadline) {
      e.wake.wait_for(lk, std::chrono::milliseconds(w.deadline - now));
    } else {
      e.wake.wait(lk);
    }
  }
  if (listed) e.waiters.remove(&w);
  return result;
}

BlockedScope::BlockedScope(std::function<bool()> stillBlocked) {
  Engine& e = TheEngine();
  auto* w = new Waiter;
  auto* fn = new std::function<bool()>(std::move(stillBlocked));
  w->tid = CurrentThreadId();
  w->external = fn;
  entry_ = w;
  std::lock_guard<std::mutex> g(e.lock);
  EnsureKnownLocked(w->tid);
  e.waiters.push_back(w);
  MaybeAutoAdvance();
  e.blocked.notify_all();
}

BlockedScope::~BlockedScope() {
  Engine& e = TheEngine();
  auto* w = static_cast<Waiter*>(entry_);
  {
    std::lock_guard<std::mutex> g(e.lock);
    e.waiters.remove(w);
  }
  delete w->external;
  delete w;
}

}  // namespace Stand
