/*
 * Tests a set of Win32 kernel calls by asserting return values, last errors and object states.
 * Work for other threads goes through Start, which carries a callable into CreateThread, and Join,
 * which waits, closes the handle and hands back the callable's result. The Stand functions set the
 * scene around the calls: the clock, the time zone, a second process, scripted launches. Tests
 * that need a thread already asleep call WaitForBlockedThreads before they signal an event or move
 * the clock. The last error is read straight after the call it belongs to, since a later call may
 * replace it.
 */
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "stand/clock.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "win/crttime.h"
#include "win/kernel.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes in use (its allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Stand::MachineTest;

// Windows layouts.
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(CRITICAL_SECTION) == 40);
// wShowWindow lies at 64: cb and its padding take 8 bytes, three pointers 24, and eight DWORDs 32.
// A WCHAR pointer or HANDLE of another size would shift it.
static_assert(sizeof(STARTUPINFOW) == 104 && offsetof(STARTUPINFOW, wShowWindow) == 64);
static_assert(offsetof(STARTUPINFOW, hStdError) == 96);
// Two handles and two DWORDs make 16 + 8 = 24. SECURITY_ATTRIBUTES reaches the same size through
// padding: 4 + 4 before the pointer, 8 for it, then 4 + 4.
static_assert(sizeof(PROCESS_INFORMATION) == 24 && sizeof(SECURITY_ATTRIBUTES) == 24);
#else
static_assert(sizeof(CRITICAL_SECTION) == 24);
// With 4-byte pointers no padding follows cb, so the sum is 4 + 12 + 32 = 48.
static_assert(sizeof(STARTUPINFOW) == 68 && offsetof(STARTUPINFOW, wShowWindow) == 48);
static_assert(offsetof(STARTUPINFOW, hStdError) == 64);
static_assert(sizeof(PROCESS_INFORMATION) == 16 && sizeof(SECURITY_ATTRIBUTES) == 12);
#endif
static_assert(sizeof(STARTUPINFOA) == sizeof(STARTUPINFOW));
// The two names are arrays of 32 two-byte characters, so DaylightName starts at 4 + 64 + 16 + 4 =
// 88. A four-byte WCHAR, as wchar_t is on Linux, would break this. There are no pointers in it, so
// one check serves both widths.
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172 && offsetof(TIME_ZONE_INFORMATION, DaylightName) == 88);

// Runs `f` on a thread made by CreateThread.
HANDLE Start(std::function<DWORD()> f, DWORD flags = 0, DWORD* id = nullptr) {
  // CreateThread passes on just one pointer, and Start may return before the thread runs, so the
  // callable is moved to the heap. What it captures by reference must still live until the thread
  // is joined.
  auto* fn = new std::function<DWORD()>(std::move(f));
  return CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        // The new thread takes ownership here, and the callable is deleted once it has returned.
        std::unique_ptr<std::function<DWORD()>> f(static_cast<std::function<DWORD()>*>(p));
        return (*f)();
      },
      fn, flags, id);
}

// Waits without a limit, so a thread that never ends hangs the test. The handle is closed here, so
// each handle can be joined once and must not be used afterwards.
DWORD Join(HANDLE thread) {
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  CloseHandle(thread);
  return code;
}

using KernelTest = MachineTest;

// ---- critical sections, mutexes -------------------------------------------

TEST_F(KernelTest, CriticalSectionIsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // The attempt has to come from another thread, because the owner's own attempt succeeds by
  // recursion. If it does get the section it leaves it again, so the probe changes nothing.
  auto tryOther = [&] { return Join(Start([&]() -> DWORD { 
    BOOL got = TryEnterCriticalSection(&cs);
    if (got) LeaveCriticalSection(&cs);
    return got; })); };
  // Two entries are outstanding here. After the first leave one remains and the other thread is
  // still refused; the second leave frees the section.
  EXPECT_EQ(tryOther(), 0u);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(tryOther(), 0u);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(tryOther(), 1u);

  // Contended: many threads add under the lock.
  long total = 0;
  // Four threads add 2000 each, which makes 8000. The total is a plain long, so two threads inside
  // at once could lose an addition and show up as a smaller sum.
  HANDLE threads[4];
  for (HANDLE& t : threads)
    t = Start([&]() -> DWORD {
      for (int i = 0; i < 2000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        ++total;
        // This inner leave must not let another thread in, since one entry is still held.
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
      return 0;
    });
  for (HANDLE t : threads) Join(t);
  EXPECT_EQ(total, 8000);
  DeleteCriticalSection(&cs);
}

TEST_F(KernelTest, MutexOwnershipRecursionAndAbandonment) {
  // Creating it owned counts as the first acquisition and the wait below as the second. That is
  // why two releases succeed further down and the third fails.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner re-enters
  EXPECT_EQ(Join(Start([&]() -> DWORD {
              BOOL released = ReleaseMutex(m);
              // The last error belongs to the thread that made the call, so it is read here and
              // carried out as the exit code.
              return released ? 0 : GetLastError();
            })),
            DWORD(ERROR_NOT_OWNER));
  EXPECT_EQ(Join(Start([&] { return WaitForSingleObject(m, 0); })), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

  // A thread ends owning it: the next wait gets it abandoned, once.
  EXPECT_EQ(Join(Start([&] { return WaitForSingleObject(m, 0); })), DWORD(WAIT_OBJECT_0));
  // An abandoned result still gives ownership to the waiter, so it has to be released like any
  // other. The state is cleared by being reported, and the next wait is an ordinary one.
  EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// Memory the process's allocator has handed out and not taken back.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST_F(KernelTest, ReleasedMutexesKeepNoMemoryOfTheThread) {
  // A long-lived thread (a spooler's) takes and gives back mutexes all its
  // life: each released one is no longer the thread's to abandon, and
  // nothing of it stays once its last handle is closed.
  auto cycle = [] {
    // The mutex is taken twice and released twice, so a recursion count has to come back to zero
    // each time. The ASSERT macros leave just this lambda, not the whole test.
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseMutex(m));
    ASSERT_TRUE(ReleaseMutex(m));
    ASSERT_TRUE(CloseHandle(m));
  };
  // The first rounds let one-time allocations happen before the starting figure is read, so they
  // do not count as growth.
  for (int i = 0; i < 100; ++i) cycle();
  const size_t before = AllocatedBytes();
  for (int i = 0; i < 10000; ++i) cycle();
  const size_t after = AllocatedBytes();
  // 64 KB over 10000 rounds is about 6.5 bytes a round, so keeping even 8 bytes of each mutex
  // (80000 in all) fails. The comparison comes first because the sizes are unsigned and a drop in
  // use would wrap to a huge number.
  EXPECT_LT(after > before ? after - before : 0, size_t(64 * 1024));

  // One still owned when its thread ends is abandoned as before.
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_EQ(Join(Start([&]() -> DWORD {
              const DWORD taken = WaitForSingleObject(m, 0);
              // Taking and releasing a second mutex in between must remove that one alone from
              // what the thread owns. The first must still be found when the thread ends.
              HANDLE other = CreateMutexW(nullptr, TRUE, nullptr);
              ReleaseMutex(other);
              CloseHandle(other);
              return taken;
            })),
            DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// ---- named objects ---------------------------------------------------------------

TEST_F(KernelTest, NamedObjectsShareOneNamespace) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Global\\LMCLOSE:P1");
  ASSERT_NE(a, nullptr);
  // Creating and opening an existing object both return a handle, so the last error is what tells
  // them apart. It must be set to 0 for a new object.
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "Global\\LMCLOSE:P1");  // arguments ignored
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(SetEvent(b));
  // The second create asked for an auto-reset event. Had that been honoured, the first of these
  // waits would have used up the signal and the second would time out.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // still manual-reset

  // With a known prefix, or none, a name that is not there gives "file not found". A backslash
  // after anything else is read as a path that does not exist. The prefix is case-sensitive too,
  // so "global" is not a known one.
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {
      {u"Global\\lmclose:P1", ERROR_FILE_NOT_FOUND},  // case-sensitive
      {u"global\\LMCLOSE:P1", ERROR_PATH_NOT_FOUND},
      {u"LMCLOSE:P1", ERROR_FILE_NOT_FOUND},
      {u"Local\\x\\y", ERROR_PATH_NOT_FOUND},
      {u"QVTRVLPWD:DEL_PRN:\\\\server\\p", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The name exists but belongs to an event. Asking for another type fails with an invalid handle,
  // not with "not found" or "already exists".
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\LMCLOSE:P1"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"Global\\LMCLOSE:P1"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  // A forms decode names in the ANSI code page (1252).
  HANDLE w = CreateEventW(nullptr, TRUE, FALSE, u"caf\u00e9");
  // Byte E9 in code page 1252 is U+00E9, so both calls must meet at the same name. Decoding the
  // byte as UTF-8 would fail, since it starts a sequence that never ends.
  HANDLE n = CreateEventA(nullptr, TRUE, FALSE, "caf\xE9");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(w);
  CloseHandle(n);

  // The name goes with the last handle.
  CloseHandle(a);
  CloseHandle(b);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\LMCLOSE:P1"), nullptr);
  HANDLE c = CreateEventW(nullptr, FALSE, FALSE, u"Global\\LMCLOSE:P1");
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(c);
}

TEST_F(KernelTest, NameHeldByAnotherProcess) {
  // Shows that the name is free to begin with, so that the "already exists" further down can be
  // put down to the other process.
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Local\\Mutex for DDM IF");
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(m);

  Stand::HoldNameInOtherProcess(u"Local\\Mutex for DDM IF", Stand::NamedKind::Mutex, true);
  // TRUE asks to own the mutex from the start, but that counts only for a new one. The wait below
  // therefore times out instead of re-entering.
  m = CreateMutexW(nullptr, TRUE, u"Local\\Mutex for DDM IF");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_TIMEOUT));  // owned over there
  Stand::ReleaseNameInOtherProcess(u"Local\\Mutex for DDM IF");
  // The other side goes away while it owns the mutex, and the wait here takes it over as
  // abandoned. Our own handle kept the object and its name alive meanwhile.
  EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Mutex for DDM IF"), nullptr);
}

// ---- semaphores, events, waits --------------------------------------------------

TEST_F(KernelTest, SemaphoreKeepsItsMaximum) {
  // An initial count above the maximum is refused, and so is a maximum of zero.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 0, nullptr), nullptr);
  HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  LONG previous = -1;
  // The count is 1 of 2, and adding 2 would make 3. The release is refused as a whole: nothing is
  // added and the previous count is not written, so it keeps its -1.
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1);
  // Now 1 + 1 reaches the maximum, and the count reported is the one before the addition. The next
  // release fails for being full, and exactly two waits succeed afterwards.
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), DWORD(WAIT_TIMEOUT));
  CloseHandle(s);
}

TEST_F(KernelTest, AutoResetWakesOneManualResetWakesAll) {
  for (BOOL manual : {FALSE, TRUE}) {
    SCOPED_TRACE(manual);
    HANDLE e = CreateEventW(nullptr, manual, FALSE, nullptr);
    std::atomic<int> woke{0};
    HANDLE t[2];
    for (HANDLE& h : t)
      h = Start([&] {
        DWORD r = WaitForSingleObject(e, INFINITE);
        ++woke;
        return r;
      });
    // Both threads must be asleep before the event is set. Otherwise a late one could find it
    // already signalled, and the test would not show who gets woken.
    ASSERT_TRUE(Stand::WaitForBlockedThreads(2));
    EXPECT_TRUE(SetEvent(e));
    if (!manual) {
      // Waits on the thread handles, not the event, so it returns when one worker has ended.
      // Checking that the other is blocked before reading the counter keeps the value 1 from being
      // a matter of timing.
      DWORD first = WaitForMultipleObjects(2, t, FALSE, INFINITE);
      ASSERT_LT(first, 2u);
      ASSERT_TRUE(Stand::WaitForBlockedThreads(1));  // the other still waits
      EXPECT_EQ(woke.load(), 1);
      EXPECT_EQ(WaitForSingleObject(e, 0), DWORD(WAIT_TIMEOUT));  // consumed
      EXPECT_TRUE(SetEvent(e));
    }
    EXPECT_EQ(WaitForMultipleObjects(2, t, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(woke.load(), 2);
    // A manual-reset event is still set after waking both threads. The auto-reset one has had each
    // of its two signals used up by one thread.
    EXPECT_EQ(WaitForSingleObject(e, 0), manual ? WAIT_OBJECT_0 : DWORD(WAIT_TIMEOUT));
    Join(t[0]);
    Join(t[1]);
    CloseHandle(e);
  }
}

TEST_F(KernelTest, WaitForMultipleObjectsResults) {
  HANDLE e[3];
  for (HANDLE& h : e) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 5), DWORD(WAIT_TIMEOUT));  // real clock
  SetEvent(e[2]);
  SetEvent(e[1]);
  // Index 2 was set first, yet index 1 is the answer: the lowest signalled position wins, not the
  // earliest signal.
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), DWORD(WAIT_TIMEOUT));

  // Wait-all takes nothing unless it can take everything.
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE pair[] = {autoEvent, e[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);

  // An abandoned mutex reports its index.
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  Join(Start([&] { return WaitForSingleObject(m, 0); }));
  HANDLE mixed[] = {e[0], m};
  // The event at index 0 is not set, so the mutex at index 1 decides the result. The wait also
  // makes this thread its owner, hence the release that follows.
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_ABANDONED_0 + 1);
  ReleaseMutex(m);

  // 64 handles is the most one wait takes. The array behind the 65 has just three entries, so the
  // count has to be refused before any handle is read.
  struct Bad {
    DWORD count;
    BOOL all;
    const HANDLE* handles;
    DWORD error;
  } bad[] = {
      {0, FALSE, e, ERROR_INVALID_PARAMETER},
      {65, FALSE, e, ERROR_INVALID_PARAMETER},
      {1, FALSE, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(WaitForMultipleObjects(b.count, b.handles, b.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), b.error);
  }
  HANDLE twice[] = {e[1], e[1]};
  // A repeated handle is an error when waiting for all, but waiting for any accepts it and reports
  // the first position.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  for (HANDLE h : {e[0], e[1], e[2], autoEvent, m}) CloseHandle(h);
}

// ---- clock ---------------------------------------------------------------------------

TEST_F(KernelTest, ThirtySecondWaitWakesAfterAdvanceNotBefore) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = Start([&] { return WaitForSingleObject(e, 30000); });
  // The worker must be inside its wait before the clock moves. If it started later, its 30000 ms
  // would be counted from the advanced time and the sums below would be off.
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  Stand::AdvanceClock(29999);
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));
  // 29999 + 1 reaches the limit exactly, so a wait that needed to go past its deadline would hang
  // in Join.
  Stand::AdvanceClock(1);
  EXPECT_EQ(Join(t), DWORD(WAIT_TIMEOUT));
  CloseHandle(e);
}

TEST_F(KernelTest, TickCountWraps) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  // The origin is 0xFFFFFFF5, and 20 ms later it is 0x100000009. The 32-bit count keeps the low
  // half, 9, while the 64-bit count and the performance counter keep the carry.
  Stand::SetTickOrigin(0xFFFFFFFFull - 10);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF5u);
  Stand::AdvanceClock(20);
  EXPECT_EQ(GetTickCount(), 9u);
  EXPECT_EQ(GetTickCount64(), 0x100000009ull);
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  EXPECT_EQ(c.QuadPart / (f.QuadPart / 1000), LONGLONG(0x100000009ll));
}

TEST_F(KernelTest, AutoAdvanceJumpsWhenEveryKnownThreadWaits) {
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
  uint64_t start = GetTickCount64();
  Sleep(60000);
  EXPECT_EQ(GetTickCount64() - start, 60000u);

  // A worker retries 50 x 1000 ms, another blocks behind a lock the first
  // holds while sleeping; the waits add up exactly.
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE worker = Start([&]() -> DWORD {
    EnterCriticalSection(&cs);
    SetEvent(ready);
    for (int i = 0; i < 50; ++i) Sleep(1000);
    LeaveCriticalSection(&cs);
    return 0;
  });
  // The worker must hold the section before the second thread starts. Otherwise that thread could
  // get in first and never block behind it.
  WaitForSingleObject(ready, INFINITE);
  HANDLE blocked = Start([&]() -> DWORD {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    return 0;
  });
  start = GetTickCount64();
  HANDLE both[] = {worker, blocked};
  // The second thread waits in EnterCriticalSection without a time limit. That has to count as
  // waiting too, or the clock would never jump. 50 sleeps of 1000 ms give 50000, well under the
  // limit of 120000.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 120000), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount64() - start, 50000u);
  // A timed wait with nothing to come times out at once, on the clock.
  EXPECT_EQ(WaitForSingleObject(ready == nullptr ? worker : CreateEventW(nullptr, TRUE, FALSE, u"x"), 4000),
            DWORD(WAIT_TIMEOUT));
  // Still measured from the same start: 50000 for the sleeps plus 4000 for the timed wait.
  EXPECT_EQ(GetTickCount64() - start, 54000u);
  Join(worker);
  Join(blocked);
  CloseHandle(ready);
  DeleteCriticalSection(&cs);
}

// ---- threads, TLS ---------------------------------------------------------------------

TEST_F(KernelTest, SuspendedThreadStartsOnLastResume) {
  std::atomic<DWORD> seenId{0};
  DWORD id = 0;
  HANDLE t = Start([&]() -> DWORD { seenId = GetCurrentThreadId(); ExitThread(7); }, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  // Suspend and resume both return the count as it was before the call. It goes from 1 to 2 here,
  // the first resume returns 2 and leaves 1, and the second returns 1 and lets the thread run.
  EXPECT_EQ(SuspendThread(t), 1u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
  EXPECT_FALSE(SetThreadPriority(t, 5));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ResumeThread(t), 2u);
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  // Once the thread has ended, suspending fails with -1 and resuming reports 0. Its handle still
  // answers for its id and exit code.
  EXPECT_EQ(SuspendThread(t), DWORD(-1));
  EXPECT_EQ(ResumeThread(t), 0u);
  EXPECT_EQ(seenId.load(), id);
  EXPECT_EQ(GetThreadId(t), id);
  EXPECT_EQ(Join(t), 7u);

  HANDLE running = Start([&]() -> DWORD {
    // A thread that asks to suspend itself is refused. It carries on and ends, which is what lets
    // the Join below return.
    EXPECT_EQ(SuspendThread(GetCurrentThread()), DWORD(-1));
    return 0;
  });
  Join(running);

  unsigned tid = 0, arg = 41;
  // The CRT call returns the thread handle as an integer, hence the casts. The argument is a local
  // of this test, so the thread must be joined before the test ends: 41 goes in and 42 comes out.
  uintptr_t crt = _beginthreadex(
      nullptr, 16384, [](void* p) -> unsigned { return *static_cast<unsigned*>(p) + 1; }, &arg, 0, &tid);
  ASSERT_NE(crt, 0u);
  EXPECT_EQ(GetThreadId(reinterpret_cast<HANDLE>(crt)), tid);
  EXPECT_EQ(Join(reinterpret_cast<HANDLE>(crt)), 42u);
}

TEST_F(KernelTest, CurrentThreadPseudoHandleDuplicatesToARealOne) {
  HANDLE real = nullptr;
  HANDLE t = Start([&]() -> DWORD {
    // The pseudo handle means whichever thread uses it, so it would name the wrong thread if
    // passed along as it is. The duplicate stays tied to the worker, and the test thread can wait
    // on it.
    return DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0, FALSE,
                           DUPLICATE_SAME_ACCESS);
  });
  EXPECT_EQ(Join(t), 1u);
  EXPECT_EQ(WaitForSingleObject(real, 0), WAIT_OBJECT_0);  // that thread has ended
  EXPECT_TRUE(CloseHandle(real));
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), real, GetCurrentProcess(), &t, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(KernelTest, AbandonedWaiterOutlivesItsObjects) {
  // The worker's wait is given up: its handles close and the machine resets
  // while it still waits; it must end cleanly later.
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The event handle is captured by value because nobody joins this thread, and it may outlast the
  // variables of the test.
  HANDLE t = Start([e] { return WaitForSingleObject(e, 20); });
  CloseHandle(e);
  CloseHandle(t);
  Stand::ResetAll();
}

TEST_F(KernelTest, TlsIsPerThreadAndFreedSlotsReadNull) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_TRUE(TlsSetValue(slot, &mine));
  EXPECT_EQ(Join(Start([&]() -> DWORD {
              // An empty slot and an invalid one both read as null. The last error tells them
              // apart: 0 here, an invalid parameter after the slot is freed.
              if (TlsGetValue(slot) != nullptr || GetLastError() != 0) return 1;
              TlsSetValue(slot, &theirs);
              return TlsGetValue(slot) == &theirs ? 0 : 2;
            })),
            0u);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, slot);
  // The same index comes back, but the pointer stored before the free must not.
  EXPECT_EQ(TlsGetValue(again), nullptr);

  std::vector<DWORD> all;
  for (DWORD s; (s = TlsAlloc()) != TLS_OUT_OF_INDEXES;) all.push_back(s);
  // The slot held in `again` is the one added. The sum comes out only if nothing else in the
  // process holds a slot at this point.
  EXPECT_EQ(all.size() + 1, 1088u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
}

// Increment and decrement return the new value, while the exchange calls and the add return the
// old one. For compare-exchange the comparand is the last argument: 8 does not match 9, so the
// value stays.
TEST(Interlocked, ReturnsWindowsValues) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
  EXPECT_EQ(v, 11);
  LONG max = 0x7FFFFFFF;
  // Overflow wraps to the lowest LONG instead of failing. It is written as a subtraction because
  // its magnitude does not fit a positive LONG.
  EXPECT_EQ(InterlockedIncrement(&max), LONG(-0x7FFFFFFF - 1));
  int a, b;
  PVOID p = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, nullptr), &a);
  EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
  EXPECT_EQ(p, &b);
}

// ---- time ------------------------------------------------------------------------------

// The run-time's calendar time follows the stand-in clock and the machine's
// zone, and mktime normalises out-of-range fields as the run-time does.
TEST_F(MachineTest, CrtCalendarTime) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  SYSTEMTIME st = {2026, 12, 0, 31, 23, 30, 20, 0};  // UTC
  FILETIME ft = {};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  Stand::SetWallTime(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  const __time64_t expected = 1798759820;  // 2026-12-31 23:30:20 UTC
  __time64_t stored = 0;
  EXPECT_EQ(_time64(&stored), expected);
  EXPECT_EQ(stored, expected);

  // Stand counts minutes east as positive, so 23:30:20 UTC becomes 00:30:20 on 1 January 2027.
  // Years in tm count from 1900, which makes 127.
  Stand::SetTimeZoneBias(60);  // one hour east: already 2027 there
  struct tm local = {};
  ASSERT_EQ(_localtime64_s(&local, &expected), 0);
  EXPECT_EQ(local.tm_year, 127);
  EXPECT_EQ(local.tm_mon, 0);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(local.tm_sec, 20);
  EXPECT_EQ(local.tm_wday, 5);  // a Friday
  EXPECT_EQ(local.tm_yday, 0);
  EXPECT_EQ(_mktime64(&local), expected);

  // 31 December 24:75:00 local is 1 January 01:15.
  struct tm odd = {};
  odd.tm_year = 126;
  odd.tm_mon = 11;
  odd.tm_mday = 31;
  odd.tm_hour = 24;
  odd.tm_min = 75;
  // 01:15 local is 00:15:00 UTC, which is 44 minutes 40 seconds after 23:30:20, or 2680 seconds.
  // The call also writes the normalised fields back into the struct.
  EXPECT_EQ(_mktime64(&odd), expected + 2680);  // 00:15:00 UTC
  EXPECT_EQ(odd.tm_year, 127);
  EXPECT_EQ(odd.tm_mon, 0);
  EXPECT_EQ(odd.tm_mday, 1);
  EXPECT_EQ(odd.tm_hour, 1);
  EXPECT_EQ(odd.tm_min, 15);

  const __time64_t before = -1;
  // A time before 1970 is refused with 22 (EINVAL), and the fields of the result are set to -1, so
  // a caller cannot mistake old contents for an answer.
  EXPECT_EQ(_localtime64_s(&local, &before), 22);
  EXPECT_EQ(local.tm_year, -1);
  EXPECT_EQ(_localtime64_s(nullptr, &expected), 22);
  struct tm early = {};
  early.tm_year = 60;
  early.tm_mday = 1;
  EXPECT_EQ(_mktime64(&early), -1);
}


TEST(Time, SystemTimeFileTimeRoundTrip) {
  struct Case {
    SYSTEMTIME st;  // year, month, day-of-week, day, h, m, s, ms
    uint64_t ft;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
      {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},
  };
  for (const Case& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ft);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    // A byte comparison works because SYSTEMTIME is eight WORDs without padding. It covers the day
    // of the week too, so each row must give the right one.
    EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0) << c.st.wYear;
  }
  SYSTEMTIME bad[] = {
      {2001, 2, 0, 29, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0}, {2000, 1, 0, 1, 24, 0, 0, 0},
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2000, 4, 0, 31, 0, 0, 0, 0}, {2000, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft;
    // Each row expects the same error, so it is cleared first; a value left by the row before
    // could otherwise pass for this one.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  FILETIME huge = {0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
  // The second value has the smaller low half but is larger as a whole, 2^32 against 1. The high
  // halves have to be compared first.
  FILETIME x = {1, 0}, y = {0, 1};
  EXPECT_EQ(CompareFileTime(&x, &y), -1);
  EXPECT_EQ(CompareFileTime(&y, &x), 1);
  EXPECT_EQ(CompareFileTime(&x, &x), 0);
}

TEST_F(KernelTest, LocalTimeFollowsTheMachineZone) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(116444736000000000ull);  // 1970-01-01 00:00 UTC
  Stand::SetTimeZoneBias(-330);               // UTC-05:30
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 1970);
  EXPECT_EQ(utc.wHour, 0);
  EXPECT_EQ(local.wYear, 1969);
  EXPECT_EQ(local.wDay, 31);
  EXPECT_EQ(local.wHour, 18);
  EXPECT_EQ(local.wMinute, 30);
  EXPECT_EQ(local.wDayOfWeek, 3);
  FILETIME now, l, back;
  GetSystemTimeAsFileTime(&now);
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &l));
  ASSERT_TRUE(LocalFileTimeToFileTime(&l, &back));
  EXPECT_EQ(CompareFileTime(&now, &back), 0);
  FILETIME zero = {0, 0};
  // Five and a half hours before the start of 1601 would be below zero, so the conversion fails
  // instead of wrapping.
  EXPECT_FALSE(FileTimeToLocalFileTime(&zero, &l));  // before 1601
  TIME_ZONE_INFORMATION tz;
  EXPECT_EQ(GetTimeZoneInformation(&tz), DWORD(TIME_ZONE_ID_UNKNOWN));
  // The sign is the reverse of the one given to Stand: Windows defines UTC as local time plus
  // Bias, so a zone west of Greenwich has a positive one.
  EXPECT_EQ(tz.Bias, 330);
  EXPECT_EQ(std::u16string(tz.StandardName), u"UTC-05:30");
  Stand::AdvanceClock(1500);
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wSecond, 1);
  EXPECT_EQ(utc.wMilliseconds, 500);
}

// ---- memory ------------------------------------------------------------------------------

// The flags of the mapping that holds `p`, from the process's own map.
std::string MappingFlags(const void* p) {
  // Walks the map line by line. A header line with an address range settles whether the lines
  // after it belong to the mapping around `p`, and the flags line is taken while that holds.
  std::FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (!maps) return "";
  const auto at = reinterpret_cast<uintptr_t>(p);
  char line[512];
  bool inside = false;
  std::string flags;
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long lo = 0, hi = 0;
    // A header has its dash before the first space. That check keeps out an attribute line that
    // happens to scan as two hexadecimal numbers.
    if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && std::strchr(line, '-') < std::strchr(line, ' '))
      inside = at >= lo && at < hi;
    else if (inside && std::strncmp(line, "VmFlags:", 8) == 0)
      flags = line + 8;
  }
  std::fclose(maps);
  // The text keeps the space after the label, so even the first flag can be searched for with a
  // space in front. It is empty when the map cannot be opened or no mapping matches.
  return flags;
}

TEST_F(KernelTest, AManyMegabyteBlockIsWholeZeroedAndAskedForLargePages) {
  const SIZE_T size = SIZE_T(24) << 20;
  HGLOBAL h = GlobalAlloc(GHND, size);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), size);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // A step just under 4096 looks into each page of that size, at a shifting offset. The last byte
  // is checked on its own because the steps may pass over it.
  for (SIZE_T i = 0; i < size; i += 4093) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[size - 1], 0);
  std::memset(p, 0x5A, size);
  EXPECT_EQ(p[size - 1], 0x5A);
#if defined(__x86_64__)
  // The 2 MB-aligned middle of the block carries the hint ("hg").
  const auto middle = (reinterpret_cast<uintptr_t>(p) + (SIZE_T(4) << 20)) & ~((uintptr_t(2) << 20) - 1);
  // 4 MB past the start, rounded down to 2 MB, lands between 2 and 4 MB into the block, so the
  // address is well inside it whatever its own alignment.
  EXPECT_NE(MappingFlags(reinterpret_cast<void*>(middle)).find(" hg"), std::string::npos);
#endif
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // A small block is left as it is.
  HGLOBAL small = GlobalAlloc(GPTR, 64);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(MappingFlags(small).find(" hg"), std::string::npos);
  GlobalFree(small);
}

TEST_F(KernelTest, MoveableMemoryKeepsItsAddressWhileLocked) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "0123456789abcdef", 16);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE), nullptr);  // locked: cannot move
  // Two locks are held. The first unlock returns TRUE because one remains, the second returns
  // FALSE with no error because the block is now free to move, and the third returns FALSE with a
  // real error.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));

  EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  // The block may have moved while growing, so it is locked again and the old pointer is not used.
  // The first 16 bytes are kept and the added ones are zero.
  auto* q = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
  EXPECT_EQ(q[63], 0);
  EXPECT_EQ(GlobalSize(h), 64u);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);  // discarded, handle kept
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, UINT(GMEM_DISCARDED));
  EXPECT_EQ(GlobalLock(h), nullptr);
  // Free returns null for success and gives the handle back on failure, as the second call shows.
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(h), 0u);

  // Fixed: the handle is the address; growing needs leave to move.
  HLOCAL f = LocalAlloc(LPTR, 8);
  EXPECT_EQ(LocalLock(f), f);
  EXPECT_EQ(LocalHandle(f), f);
  EXPECT_EQ(static_cast<char*>(f)[7], 0);
  // Without the moveable flag a fixed block may not change address, so growing from 8 to 32 bytes
  // is refused and `f` stays valid for the next call.
  EXPECT_EQ(LocalReAlloc(f, 32, 0), nullptr);
  HLOCAL g = LocalReAlloc(f, 32, LMEM_MOVEABLE | LMEM_ZEROINIT);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(LocalSize(g), 32u);
  EXPECT_EQ(LocalFree(g), nullptr);
  int local;
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST_F(KernelTest, HeapsOwnTheirBlocks) {
  HANDLE heap = HeapCreate(0, 0, 0);
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[9], 0);
  EXPECT_EQ(HeapSize(heap, 0, p), 10u);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 20), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 4), p);
  p[0] = 42;
  // Unlike the in-place calls above, this one may move the block, so `p` must not be used as
  // memory afterwards. The size query further down expects the old address to be unknown to the
  // heap.
  auto* q = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 40));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], 42);
  EXPECT_EQ(q[39], 0);
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, q));  // not that heap's block
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(HeapSize(heap, 0, p), SIZE_T(-1));
  // The largest possible size has to fail cleanly; adding room for bookkeeping to it would wrap
  // round to a small number.
  EXPECT_EQ(HeapAlloc(heap, 0, SIZE_T(-1)), nullptr);
  HeapAlloc(heap, 0, 100);  // freed with the heap
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  void* r = HeapAlloc(GetProcessHeap(), 0, 0);
  EXPECT_NE(r, nullptr);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, r));
}

// ---- processes, environment ---------------------------------------------------------------

TEST_F(KernelTest, ExpandsTheMachineEnvironment) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"%TMP%\\x.tmp", u"C:\\Users\\qvuser\\AppData\\Local\\Temp\\x.tmp"},
      {u"%temp%", u"C:\\Users\\qvuser\\AppData\\Local\\Temp"},
      {u"%windir%\\system32", u"C:\\Windows\\system32"},
      {u"%SystemRoot%", u"C:\\Windows"},
      {u"%USERPROFILE%|%APPDATA%", u"C:\\Users\\qvuser|C:\\Users\\qvuser\\AppData\\Roaming"},
      {u"%LOCALAPPDATA%", u"C:\\Users\\qvuser\\AppData\\Local"},
      {u"%USERNAME%@%COMPUTERNAME%", u"qvuser@QVHOST"},
      {u"%NOPE%%USERNAME%%", u"%NOPE%qvuser%"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
  };
  for (const Case& c : cases) {
    WCHAR buf[128];
    DWORD n = ExpandEnvironmentStringsW(c.in, buf, 128);
    // An unknown name stays as written with both its percent signs, and scanning goes on after it.
    // So %NOPE%%USERNAME%% still expands the user name and keeps the last lone sign.
    EXPECT_EQ(std::u16string(buf), c.out);
    EXPECT_EQ(n, Stand::WLen(c.out) + 1);
  }
  WCHAR small[4] = {u'z'};
  // C:\Windows is 10 characters and the terminator makes 11, more than the 4 offered. This call
  // returns the size needed, while the ForUser one returns FALSE and sets an error.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%", small, 4), 11u);
  EXPECT_FALSE(ExpandEnvironmentStringsForUserW(nullptr, u"%windir%", small, 4));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  char a[64];
  EXPECT_EQ(ExpandEnvironmentStringsA("%windir%\\x", a, 64), 13u);
  EXPECT_STREQ(a, "C:\\Windows\\x");

  Stand::SetMachineUserName(u"Taro");
  EXPECT_EQ(Stand::MachineUserName(), u"Taro");
  WCHAR buf[128];
  ExpandEnvironmentStringsW(u"%TEMP%", buf, 128);
  EXPECT_EQ(std::u16string(buf), u"C:\\Users\\Taro\\AppData\\Local\\Temp");
#if UINTPTR_MAX > 0xFFFFFFFFu
  ExpandEnvironmentStringsW(u"%ProgramFiles%", buf, 128);
  EXPECT_EQ(std::u16string(buf), u"C:\\Program Files");
#else
  ExpandEnvironmentStringsW(u"%ProgramFiles%", buf, 128);
  EXPECT_EQ(std::u16string(buf), u"C:\\Program Files (x86)");
#endif
}

TEST_F(KernelTest, EnvironmentVariablesOfTheMachine) {
  WCHAR buf[8];
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_X", buf, 8), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_TRUE(SetEnvironmentVariableW(u"QV_X", u"1234567"));
  // The name is looked up without regard to case. Seven characters and the terminator just fill
  // the buffer, and on success the terminator is not counted. A buffer that is too small gets the
  // size with it.
  EXPECT_EQ(GetEnvironmentVariableW(u"qv_x", buf, 8), 7u);
  EXPECT_EQ(std::u16string(buf), u"1234567");
  EXPECT_TRUE(SetEnvironmentVariableW(u"QV_X", u"12345678"));
  buf[0] = u'z';
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_X", buf, 8), 9u);  // needed, with the NUL
  char a[16];
  EXPECT_EQ(GetEnvironmentVariableA("QV_X", a, 16), 8u);
  EXPECT_STREQ(a, "12345678");
  EXPECT_TRUE(SetEnvironmentVariableW(u"QV_X", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_X", buf, 8), 0u);
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
  // Not the host's environment.
  EXPECT_EQ(GetEnvironmentVariableW(u"HOME", buf, 8), 0u);
}

TEST_F(KernelTest, CreateProcessIsRecordedAndAnswered) {
  Stand::SetCommandLine(u"splwow64.exe 8");
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"splwow64.exe 8");
  EXPECT_STREQ(GetCommandLineA(), "splwow64.exe 8");

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = 1;
  PROCESS_INFORMATION pi = {};
  // The command line goes in a writable array because CreateProcessW is allowed to change that
  // buffer.
  WCHAR cmd[] = u"\"C:\\Program Files\\qv\\tool.exe\" /L:P1";
  ASSERT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  // The answers are used up in the order they were scripted: the first launch below fails and the
  // second keeps running. The launch above had no script and ended at once with code 0.
  Stand::ScriptLaunch({false, ERROR_FILE_NOT_FOUND});
  Stand::LaunchAnswer running;
  running.exitAtOnce = false;
  Stand::ScriptLaunch(running);
  EXPECT_FALSE(CreateProcessW(u"C:\\x.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(CreateProcessW(u"C:\\y.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, u"C:\\", &si, &pi));
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  HANDLE t = Start([&] { return WaitForSingleObject(pi.hProcess, INFINITE); });
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  // Finishing the launch by its id sets the exit code and signals both the process and the thread
  // handle, which wakes the worker.
  EXPECT_TRUE(Stand::FinishLaunch(pi.dwProcessId, 3));
  EXPECT_EQ(Join(t), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  auto launches = Stand::TakeLaunches();
  // The refused launch is recorded as well, with a process id of 0. Taking the list empties it.
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[0].commandLine, u"\"C:\\Program Files\\qv\\tool.exe\" /L:P1");
  EXPECT_EQ(launches[0].startupFlags, DWORD(STARTF_USESHOWWINDOW));
  EXPECT_EQ(launches[0].showWindow, 1);
  EXPECT_EQ(launches[1].application, u"C:\\x.exe");
  EXPECT_EQ(launches[1].processId, 0u);
  EXPECT_EQ(launches[2].currentDirectory, u"C:\\");
  EXPECT_TRUE(Stand::TakeLaunches().empty());
}

}  // namespace
