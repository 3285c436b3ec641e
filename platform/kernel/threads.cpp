// Threads, TLS, critical sections and the interlocked operations.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "internal.h"
#include "stand/clock.h"
#include "stand/machine.h"

namespace Stand::Kernel {
namespace {

// Carries the exit code to RunThread's guard, whether the start routine returns or ExitThread
// unwinds the stack.
thread_local DWORD t_exitCode = 0;

// The ThreadObject of the calling thread. Threads not made by CreateThread
// get one on first use, ended when the thread ends.
struct Self {
  std::shared_ptr<ThreadObject> object;
  // True for a thread CreateThread did not make. Only then does ~Self end the object; for the
  // others RunThread's guard does it.
  bool adopted = false;
  ~Self() {
    if (object && adopted) EndThreadObject(*object, 0);
  }
};
thread_local Self t_self;

// Runs on the new host thread. The id was chosen by the creator, so it is adopted before anything
// here asks for the current thread's id.
void RunThread(std::shared_ptr<ThreadObject> thread) {
  AdoptThreadId(thread->id);
  t_self.object = thread;
  struct End {
    ThreadObject& thread;
    ~End() {
      // The order matters: mutexes are given up before the thread object is signalled, so whoever
      // waits for the thread's end finds them already free. The clock registration goes last.
      AbandonOwnedMutexes();
      EndThreadObject(thread, t_exitCode);
      UnregisterClockThread(thread.id);
    }
  } end{*thread};
  t_exitCode = thread->start(thread->parameter);
}

// Starts a thread object; false if the host could not make a thread.
bool LaunchThread(const std::shared_ptr<ThreadObject>& thread) {
  // Done by the launching thread, so the clock already knows the new thread before it first runs.
  // RunThread undoes it at the end, and the catch below undoes it if there was no thread to run.
  RegisterClockThread(thread->id);
  try {
    std::thread([thread] { RunThread(thread); }).detach();
  } catch (const std::system_error&) {
    UnregisterClockThread(thread->id);
    return false;
  }
  return true;
}

// Every thread CreateThread made, numbered in creation order, as long as it
// has not ended: what a test's own objects started since a mark.
struct Started {
  std::mutex lock;
  // Only grows and is never reused, so a mark taken from it splits the threads into earlier and
  // later ones.
  uint64_t next = 0;
  std::map<uint64_t, std::weak_ptr<ThreadObject>> threads;
};
Started& StartedThreads() {
  static auto* s = new Started;  // threads may still end while the process exits
  return *s;
}
void RecordStarted(const std::shared_ptr<ThreadObject>& thread) {
  Started& s = StartedThreads();
  std::lock_guard<std::mutex> g(s.lock);
  // The weak pointer does not keep an ended thread's object alive; ThreadsRunningSince clears out
  // the dead entries.
  s.threads.emplace(s.next++, thread);
}

// The pseudo handle means the calling thread, whichever that is, so it is resolved on each call
// and not through the handle table.
std::shared_ptr<ThreadObject> ResolveThread(HANDLE h) {
  if (h == QV_PSEUDO_THREAD) return CurrentThreadObject();
  auto t = LookupHandleAs<ThreadObject>(h);
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

// ---- TLS ---------------------------------------------------------------------

constexpr DWORD kTlsSlots = 1088;  // 64 + 1024 expansion slots, as Windows

struct TlsTable {
  std::mutex lock;
  bool used[kTlsSlots] = {};
  // Bumped when a slot is allocated, freed or reset. A value counts only if stored under the
  // current number: stored at 1, then freed (2) and allocated again (3), the old pointer reads as
  // null in all threads without touching their tables.
  uint32_t generation[kTlsSlots] = {};
};

TlsTable& Tls() {
  static TlsTable* t = [] {
    auto* table = new TlsTable;
    RegisterReset("kernel.tls", [table] {
      std::lock_guard<std::mutex> g(table->lock);
      for (DWORD i = 0; i < kTlsSlots; ++i)
        if (table->used[i]) {
          // Frees the slots in use, and the new generation makes the values that threads still
          // keep for them stale.
          table->used[i] = false;
          ++table->generation[i];
        }
    });
    return table;
  }();
  return *t;
}

struct TlsValue {
  void* value = nullptr;
  uint32_t generation = 0;
};
// Used by its own thread alone, so it needs no lock. It grows on the first TlsSetValue for a
// higher index.
thread_local std::vector<TlsValue> t_tls;

// ---- critical sections -----------------------------------------------------

// LockCount: 0 free, 1 held, 2 held with waiters (futex word).
int* LockWord(LPCRITICAL_SECTION cs) { return reinterpret_cast<int*>(&cs->LockCount); }

// The owner is kept as a pointer-sized value made from the thread id; null means no owner.
HANDLE OwnerOf(DWORD tid) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid)); }

// The kernel sleeps only if the word still holds `value`, so a release just before the call is not
// missed. It may also return early, which is why EnterCriticalSection checks again in a loop.
void FutexWait(int* word, int value) { syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0); }
void FutexWake(int* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace

// Takes the wait lock itself, so callers must not hold it.
void EndThreadObject(ThreadObject& thread, DWORD exitCode) {
  std::lock_guard<std::mutex> g(WaitMutex());
  // The first exit code stays. An adopted thread that calls ExitThread is ended there with its
  // code, and the later call from ~Self with 0 changes nothing.
  if (thread.state == ThreadObject::State::Exited) return;
  thread.exitCode = exitCode;
  thread.state = ThreadObject::State::Exited;
  WakeWaiters();
}

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!t_self.object) {
    auto t = std::make_shared<ThreadObject>();
    t->id = CurrentThreadId();
    t->state = ThreadObject::State::Running;
    t_self.object = t;
    t_self.adopted = true;
  }
  return t_self.object;
}

// Leaves the last error alone; WaitHandles sets it when this returns null.
std::shared_ptr<Waitable> ResolveWaitable(HANDLE h) {
  if (h == QV_PSEUDO_THREAD) return CurrentThreadObject();
  if (h == QV_PSEUDO_PROCESS) return CurrentProcessObject();
  return LookupHandleAs<Waitable>(h);
}

}  // namespace Stand::Kernel

using namespace Stand;
using namespace Stand::Kernel;

extern "C" {

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The stack size is the host's: sanitizers need more than Windows code asks.
  auto t = std::make_shared<ThreadObject>();
  t->id = NewThreadId();
  t->start = lpStartAddress;
  t->parameter = lpParameter;
  // No host thread exists yet: ResumeThread launches it when the count falls to 0.
  if (dwCreationFlags & CREATE_SUSPENDED) {
    t->state = ThreadObject::State::Suspended;
    t->suspendCount = 1;
  } else if (!LaunchThread(t)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A thread that could not be launched has already returned and is not recorded. A suspended one
  // is, and it counts as running until it ends.
  RecordStarted(t);
  if (lpThreadId) *lpThreadId = t->id;
  return InsertHandle(t);
}

uintptr_t _beginthreadex(void*, unsigned stack_size, unsigned(WINAPI* start_address)(void*), void* arglist,
                         unsigned initflag, unsigned* thrdaddr) {
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, stack_size, start_address, arglist, initflag, &id);
  // The id is written only on success; on failure the result is 0.
  if (h && thrdaddr) *thrdaddr = id;
  return reinterpret_cast<uintptr_t>(h);
}

void ExitThread(DWORD dwExitCode) {
  t_exitCode = dwExitCode;
  // A thread from CreateThread skips this, since the unwinding below runs the guard in RunThread,
  // which does the same two steps in the same order.
  if (!t_self.object || t_self.adopted) {
    // Not one of ours: end its object now, as the host thread ends below.
    auto self = CurrentThreadObject();
    AbandonOwnedMutexes();
    EndThreadObject(*self, dwExitCode);
  }
  pthread_exit(nullptr);  // unwinds; RunThread's guard records the exit code
}

void _endthreadex(unsigned retval) { ExitThread(retval); }

// Returns the count before the call: from 2 it returns 2 and the thread stays held, from 1 it
// returns 1 and the thread starts. A thread that is not suspended gives 0.
DWORD ResumeThread(HANDLE hThread) {
  auto t = ResolveThread(hThread);
  if (!t) return DWORD(-1);
  bool start = false;
  DWORD previous = 0;
  {
    std::lock_guard<std::mutex> g(WaitMutex());
    if (t->state != ThreadObject::State::Suspended) return 0;
    previous = t->suspendCount;
    if (--t->suspendCount == 0) {
      t->state = ThreadObject::State::Running;
      start = true;
    }
  }
  // Outside the wait lock, because EndThreadObject takes it. If the launch fails, the thread is
  // marked ended, so a wait on its handle finishes instead of hanging.
  if (start && !LaunchThread(t)) {
    EndThreadObject(*t, DWORD(-1));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return DWORD(-1);
  }
  return previous;
}

DWORD SuspendThread(HANDLE hThread) {
  auto t = ResolveThread(hThread);
  if (!t) return DWORD(-1);
  std::lock_guard<std::mutex> g(WaitMutex());
  // A running host thread cannot be stopped from outside: only a thread not
  // yet started can be held longer.
  if (t->state != ThreadObject::State::Suspended) {
    SetLastError(t->state == ThreadObject::State::Exited ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    return DWORD(-1);
  }
  // Returns the count before the increase. A thread created suspended goes from 1 to 2 and then
  // needs two ResumeThread calls.
  return t->suspendCount++;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  auto t = ResolveThread(hThread);
  if (!t) return FALSE;
  // Accepted without being stored, so GetThreadPriority still returns the former level.
  if (nPriority == THREAD_MODE_BACKGROUND_BEGIN || nPriority == THREAD_MODE_BACKGROUND_END) return TRUE;
  switch (nPriority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  std::lock_guard<std::mutex> g(WaitMutex());
  // Kept for GetThreadPriority; the host thread's scheduling is not changed here.
  t->priority = nPriority;
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  auto t = ResolveThread(hThread);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> g(WaitMutex());
  return t->priority;
}

DWORD GetCurrentThreadId(void) { return CurrentThreadId(); }

HANDLE GetCurrentThread(void) { return QV_PSEUDO_THREAD; }

DWORD GetThreadId(HANDLE Thread) {
  auto t = ResolveThread(Thread);
  return t ? t->id : 0;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto t = ResolveThread(hThread);
  if (!t) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // EndThreadObject writes the exit code under this lock.
  std::lock_guard<std::mutex> g(WaitMutex());
  *lpExitCode = t->exitCode;
  return TRUE;
}

BOOL SwitchToThread(void) {
  sched_yield();
  return TRUE;
}

DWORD TlsAlloc(void) {
  TlsTable& t = Tls();
  std::lock_guard<std::mutex> g(t.lock);
  // The lowest free slot is taken, so a freed index is soon handed out again.
  for (DWORD i = 0; i < kTlsSlots; ++i)
    if (!t.used[i]) {
      t.used[i] = true;
      ++t.generation[i];  // values left by an earlier owner of the slot read as NULL
      return i;
    }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD dwTlsIndex) {
  TlsTable& t = Tls();
  std::lock_guard<std::mutex> g(t.lock);
  if (dwTlsIndex >= kTlsSlots || !t.used[dwTlsIndex]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.used[dwTlsIndex] = false;
  ++t.generation[dwTlsIndex];
  return TRUE;
}

LPVOID TlsGetValue(DWORD dwTlsIndex) {
  TlsTable& t = Tls();
  uint32_t generation;
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (dwTlsIndex >= kTlsSlots || !t.used[dwTlsIndex]) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    generation = t.generation[dwTlsIndex];
  }
  SetLastError(ERROR_SUCCESS);  // callers tell a stored NULL from a failure by this
  // Either this thread never stored a value at the index, or the value belongs to an earlier use
  // of the slot.
  if (dwTlsIndex >= t_tls.size() || t_tls[dwTlsIndex].generation != generation) return nullptr;
  return t_tls[dwTlsIndex].value;
}

BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  TlsTable& t = Tls();
  uint32_t generation;
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (dwTlsIndex >= kTlsSlots || !t.used[dwTlsIndex]) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    generation = t.generation[dwTlsIndex];
  }
  // The added slots have generation 0, while the first allocation of a slot raises it to 1, so the
  // gaps read as null.
  if (dwTlsIndex >= t_tls.size()) t_tls.resize(dwTlsIndex + 1);
  t_tls[dwTlsIndex] = {lpTlsValue, generation};
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  cs->DebugInfo = nullptr;
  cs->LockCount = 0;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = dwSpinCount;
  return TRUE;
}

// The count is stored and handed back; EnterCriticalSection below does not spin by it.
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  DWORD old = DWORD(cs->SpinCount);
  cs->SpinCount = dwSpinCount;
  return old;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  DWORD tid = CurrentThreadId();
  // A relaxed read is enough: only this thread ever writes its own id here, so a stale value of
  // another thread still compares unequal. The recursion count needs no atomics, as only the
  // holder changes it.
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == OwnerOf(tid)) {
    ++cs->RecursionCount;
    return;
  }
  int* word = LockWord(cs);
  int c = 0;
  if (!__atomic_compare_exchange_n(word, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    // Example: A holds the lock (1). B swaps in 2, gets 1 back and sleeps. A leaves, swaps in 0,
    // sees 2 and wakes B, which swaps in 2 and gets 0: the lock is B's. The word stays 2 even if
    // nobody else waits, because B cannot know; the price is one needless wake, while writing 1
    // could leave a sleeper behind.
    while (__atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE) != 0) {
      // Blocked for the clock too while asleep, so that a holder asleep on
      // the clock lets an auto-advancing clock move on.
      BlockedScope blocked([word] { return __atomic_load_n(word, __ATOMIC_RELAXED) != 0; });
      FutexWait(word, 2);
    }
  }
  __atomic_store_n(&cs->OwningThread, OwnerOf(tid), __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  DWORD tid = CurrentThreadId();
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == OwnerOf(tid)) {
    ++cs->RecursionCount;
    return TRUE;
  }
  int c = 0;
  // Tries once and never writes 2, since this thread will not sleep and needs no wake.
  if (!__atomic_compare_exchange_n(LockWord(cs), &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return FALSE;
  __atomic_store_n(&cs->OwningThread, OwnerOf(tid), __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Leaving a section the thread does not hold is ignored rather than
  // releasing another thread's lock.
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) != OwnerOf(CurrentThreadId())) return;
  // Nested entries are left one by one; only the outermost release frees the lock.
  if (--cs->RecursionCount > 0) return;
  // Cleared before the word is released. Afterwards another thread may already have entered, and
  // this store would wipe out its ownership.
  __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELAXED);
  int* word = LockWord(cs);
  // Release order makes the holder's writes visible to the next thread that acquires. The wake-up
  // call is skipped when the word was 1, meaning that no thread had announced itself as waiting.
  if (__atomic_exchange_n(word, 0, __ATOMIC_RELEASE) == 2) FutexWake(word);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  // Nothing is allocated; the structure is cleared so a reuse without a new
  // initialisation starts from a free lock.
  InitializeCriticalSectionAndSpinCount(cs, 0);
}

// Increment and decrement return the new value, InterlockedExchangeAdd the old one: from 5, an
// increment returns 6, while adding 3 returns 5 and leaves 8.
LONG InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
  LONG expected = Comperand;
  __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  // The value found before the call in both cases: on a mismatch the builtin stores it in
  // `expected`, and on success it equals the comperand. The caller detects success by comparing
  // the two.
  return expected;
}
LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange, PVOID Comperand) {
  PVOID expected = Comperand;
  __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

}  // extern "C"

namespace Stand {

// After threads 0, 1 and 2 the mark is 3, so a later ThreadsRunningSince(3) counts from the fourth
// thread on.
uint64_t ThreadsMark() {
  Kernel::Started& s = Kernel::StartedThreads();
  std::lock_guard<std::mutex> g(s.lock);
  return s.next;
}

size_t ThreadsRunningSince(uint64_t mark) {
  Kernel::Started& s = Kernel::StartedThreads();
  // The objects are collected under the list's lock and their state is read under the wait lock
  // afterwards, so the two locks are never nested here. Being declared before the second guard,
  // the references are dropped after it.
  std::vector<std::shared_ptr<Kernel::ThreadObject>> live;
  {
    std::lock_guard<std::mutex> g(s.lock);
    for (auto it = s.threads.begin(); it != s.threads.end();) {
      auto t = it->second.lock();
      if (!t) {
        it = s.threads.erase(it);
        continue;
      }
      if (it->first >= mark) live.push_back(std::move(t));
      ++it;
    }
  }
  std::lock_guard<std::mutex> g(WaitMutex());
  size_t n = 0;
  // Anything not yet ended counts, including a thread still suspended.
  for (const auto& t : live) n += t->state != Kernel::ThreadObject::State::Exited;
  return n;
}

bool WaitThreadsEndedSince(uint64_t mark, int milliseconds) {
  // Real time: the stand-in clock may be scripted by the test.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The count is checked before the time, so a timeout of 0 still succeeds if nothing runs. A
  // thread that is never resumed keeps this waiting until the timeout.
  while (ThreadsRunningSince(mark) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace Stand
