// Named objects shared with other processes of the same machine folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/kernel.h"

namespace {

// The helper program on this machine folder, with its stdin and stdout.
class Child : public Stand::ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& args) : ChildProcess(Argv(args)) {}

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    if (*QV_KERNEL_EMULATOR) words.push_back(QV_KERNEL_EMULATOR);
    words.push_back(QV_KERNEL_CHILD);
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }
};

int RunChild(const std::vector<std::string>& args, std::string* line = nullptr) {
  Child c(args);
  if (line) *line = c.Line();
  return c.Finish();
}

// A wait on another thread, started before the change it waits for.
struct Waiter {
  DWORD result = 0xDEAD;
  std::thread thread;
  Waiter(HANDLE h, DWORD ms) : thread([this, h, ms] { result = WaitForSingleObject(h, ms); }) {}
  DWORD Join() {
    thread.join();
    return result;
  }
};

using SharedObjectTest = Stand::MachineTest;

TEST_F(SharedObjectTest, MutexOfAKilledOwnerGoesAbandonedToTheNextWaiter) {
  for (const char* name : {"Local\\QvShared", "Global\\QvShared", "ZEZAVED:OpenPrinterMutex"}) {
    SCOPED_TRACE(name);
    std::u16string wide = Stand::ToUtf16(name);
    Child owner({"hold-mutex", name});
    ASSERT_EQ(owner.Line(), "ready 0");
    HANDLE m = CreateMutexW(nullptr, TRUE, wide.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_TIMEOUT));  // not taken by CreateMutexW either
    EXPECT_EQ(WaitForSingleObject(m, 30), DWORD(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    Waiter waiter(m, 20000);
    owner.Kill();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.Join(), DWORD(WAIT_ABANDONED));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Abandoned once: the waiter's thread ended owning it, so it is
    // abandoned again to this one, and then plainly free.
    EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(m));
    // Another process gets it plainly.
    std::string line;
    EXPECT_EQ(RunChild({"wait-mutex", name, "0"}, &line), 0);
    EXPECT_EQ(line, "0");
    CloseHandle(m);
  }
}

TEST_F(SharedObjectTest, MutexLeftOwnedAtExitOrByAnEndedThreadIsAbandoned) {
  // A process that ends normally still owning it.
  Child owner({"hold-mutex", "Local\\QvExit"});
  ASSERT_EQ(owner.Line(), "ready 0");
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\QvExit");
  ASSERT_NE(m, nullptr);
  Waiter waiter(m, 20000);
  EXPECT_EQ(owner.Finish(), 0);
  EXPECT_EQ(waiter.Join(), DWORD(WAIT_ABANDONED));

  // Here a thread takes it and ends: the other process sees it abandoned;
  // while the thread holds it, the other process times out.
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    WaitForSingleObject(m, INFINITE);
    SetEvent(taken);
    WaitForSingleObject(done, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
  std::string line;
  EXPECT_EQ(RunChild({"wait-mutex", "Local\\QvExit", "50"}, &line), 0);
  EXPECT_EQ(line, std::to_string(WAIT_TIMEOUT));
  SetEvent(done);
  holder.join();
  EXPECT_EQ(RunChild({"wait-mutex", "Local\\QvExit", "10000"}, &line), 0);
  EXPECT_EQ(line, std::to_string(WAIT_ABANDONED));
  EXPECT_EQ(RunChild({"wait-mutex", "Local\\QvExit", "0"}, &line), 0);
  EXPECT_EQ(line, "0");
  CloseHandle(taken);
  CloseHandle(done);
  CloseHandle(m);
}

TEST_F(SharedObjectTest, MutexExcludesAcrossProcesses) {
  std::string counter = Machine() + "/counter";
  Stand::WriteFile(counter, "0");
  Child a({"count", "Global\\QvCount", counter, "150"});
  Child b({"count", "Global\\QvCount", counter, "150"});
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\QvCount");
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(WaitForSingleObject(m, 30000), WAIT_OBJECT_0);
    long n = std::stol(Stand::ReadFile(counter));
    Stand::WriteFile(counter, std::to_string(n + 1));
    ASSERT_TRUE(ReleaseMutex(m));
  }
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(Stand::ReadFile(counter), "350");
  CloseHandle(m);
}

TEST_F(SharedObjectTest, EventsAndSemaphoresSignalledFromAnotherProcess) {
  // Auto-reset: one wait is released, the signal is used up.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, u"Global\\PWDJOBEVENT:P1");
  Waiter waiter(e, 20000);
  EXPECT_EQ(RunChild({"set-event", "Global\\PWDJOBEVENT:P1"}), 0);
  EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD(WAIT_TIMEOUT));

  // Manual reset, in a wait on several objects with one of this process.
  HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, u"Global\\LMCLOSE:P1");
  HANDLE both[2] = {local, manual};
  DWORD any = 0xDEAD;
  std::thread t([&] { any = WaitForMultipleObjects(2, both, FALSE, 20000); });
  EXPECT_EQ(RunChild({"set-event", "Global\\LMCLOSE:P1"}), 0);
  t.join();
  EXPECT_EQ(any, WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(RunChild({"set-event", "Global\\NoSuchEvent"}), ERROR_FILE_NOT_FOUND | 1);

  // A timed wait nobody satisfies ends on time.
  ResetEvent(manual);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(manual, 60), DWORD(WAIT_TIMEOUT));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(55));  // the clock counts whole milliseconds
  EXPECT_LT(took, std::chrono::seconds(5));

  // A semaphore keeps its count and maximum across processes.
  HANDLE s = CreateSemaphoreW(nullptr, 0, 2, u"QvSemaphore");
  std::string line;
  EXPECT_EQ(RunChild({"release-semaphore", "QvSemaphore", "2"}, &line), 0);
  EXPECT_EQ(line, "0");
  EXPECT_EQ(RunChild({"release-semaphore", "QvSemaphore", "1"}, &line), 0);
  EXPECT_EQ(line, "error " + std::to_string(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), DWORD(WAIT_TIMEOUT));
  for (HANDLE h : {e, local, manual, s}) CloseHandle(h);
}

TEST_F(SharedObjectTest, NamesLiveWhileAProcessHasThemOpen) {
  std::string line;
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Local\\QvLife");
  EXPECT_EQ(RunChild({"open-event", "Local\\QvLife"}, &line), 0);
  EXPECT_EQ(line, "0");
  CloseHandle(e);
  EXPECT_EQ(RunChild({"open-event", "Local\\QvLife"}, &line), 0);
  EXPECT_EQ(line, std::to_string(ERROR_FILE_NOT_FOUND));

  // A name of another kind is refused; a killed holder takes its names along.
  Child holder({"hold-event", "Local\\QvHeld"});
  ASSERT_EQ(holder.Line(), "ready 0");
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Local\\QvHeld"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  HANDLE h = CreateEventW(nullptr, FALSE, TRUE, u"Local\\QvHeld");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(h, 0), DWORD(WAIT_TIMEOUT));  // the holder's manual, unset event
  CloseHandle(h);
  holder.Kill();
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Local\\QvHeld"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  h = CreateMutexW(nullptr, FALSE, u"Local\\QvHeld");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(h);
}

// A process whose pid a killed one had finds that one's "live" file, with
// whatever it held: its own nonce replaces it whole, so the others still
// take it for alive and its mutex for owned, not abandoned.
TEST_F(SharedObjectTest, AProcessReusingADeadOnesPidIsKnownAlive) {
  Stand::WriteFile(Machine() + "/kernel/live/" + std::to_string(long(getpid())),
                   "0123456789abcdef0123456789abcdef-left by a dead process");
  HANDLE m = CreateMutexW(nullptr, TRUE, u"Local\\QvReused");
  ASSERT_NE(m, nullptr);
  std::string line;
  EXPECT_EQ(RunChild({"wait-mutex", "Local\\QvReused", "0"}, &line), 0);
  EXPECT_EQ(line, std::to_string(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(RunChild({"wait-mutex", "Local\\QvReused", "0"}, &line), 0);
  EXPECT_EQ(line, std::to_string(WAIT_OBJECT_0));
  CloseHandle(m);
}

// The table is saved after every change, into a file that held an older,
// longer or shorter, table: another process sees each state as the calls
// left it, never lines of an earlier one.
TEST_F(SharedObjectTest, ATableThatShrinksAndGrowsReadsAsTheCallsLeftIt) {
  std::vector<HANDLE> events;
  auto name = [](int i) { return "Local\\QvTable" + std::string(size_t(1 + i * 7), char('a' + i)); };
  auto seen = [&](int i) {
    std::string line;
    EXPECT_EQ(RunChild({"open-event", name(i)}, &line), 0);
    return line == "0";
  };
  for (int i = 0; i < 6; ++i) {
    events.push_back(CreateEventW(nullptr, TRUE, FALSE, Stand::ToUtf16(name(i)).c_str()));
    ASSERT_NE(events.back(), nullptr);
  }
  // Closed from the longest name down, then one made again: each save is
  // shorter than the one before, then longer.
  for (int i = 5; i >= 1; --i) {
    SCOPED_TRACE(i);
    CloseHandle(events[size_t(i)]);
    EXPECT_FALSE(seen(i));
    EXPECT_TRUE(seen(i - 1));
  }
  HANDLE again = CreateEventW(nullptr, TRUE, FALSE, Stand::ToUtf16(name(3)).c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(seen(i), i == 0 || i == 3) << i;
  CloseHandle(again);
  CloseHandle(events[0]);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(seen(i)) << i;
}

}  // namespace

namespace {

TEST_F(SharedObjectTest, DamagedTableOrReadOnlyMachineKeepsObjectsWorking) {
  // Lines that do not read whole, or hold states no call makes, are dropped.
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"Local\\QvFirst");
  CloseHandle(first);
  const char* tables[] = {
      "garbage\n\x01\x02\xff",
      "qvkernel-objects 1\nE 0051 1 1 - 0 1\nS 0052 5 2 - 0 1 1.ab 1\nM 0053 -1 0 - 0 0\nE 00zz 0 0 - 0 0\n",
      "qvkernel-objects 1\nE 0051 1 1 - 0 99999999999999999999",
  };
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    Stand::WriteFile(Machine() + "/kernel/objects", table);
    HANDLE h = CreateSemaphoreW(nullptr, 0, 1, u"R");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Q"), nullptr);
    CloseHandle(h);
  }

  // A read-only machine folder is not written: names stay within the process.
  Stand::ResetAll();
  std::string ro = Machine() + "/ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
  setenv("QV_MACHINE", ro.c_str(), 1);
  Stand::ResetAll();
  HANDLE a = CreateMutexW(nullptr, TRUE, u"Global\\QvRo");
  HANDLE b = CreateMutexW(nullptr, FALSE, u"Global\\QvRo");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the same owner thread
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_TRUE(ReleaseMutex(a));
  CloseHandle(a);
  CloseHandle(b);
  struct stat st {};
  EXPECT_NE(stat((ro + "/kernel").c_str(), &st), 0);
  chmod(ro.c_str(), 0755);
}

// "kernel/live" holds a file for each process of the folder that lives: a
// process that ends normally removes its own, and the one of a killed
// process is removed by the next process that opens the folder.
TEST_F(SharedObjectTest, TheLiveFolderHoldsOnlyTheLivingProcesses) {
  const std::string live = Machine() + "/kernel/live";
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(live)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Local\\QvLive");
  ASSERT_NE(e, nullptr);
  const std::vector<std::string> self = {std::to_string(long(getpid()))};
  EXPECT_EQ(files(), self);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RunChild({"open-event", "Local\\QvLive"}), 0);
  EXPECT_EQ(files(), self) << "the processes that ended left their files";
  {
    Child killed({"hold-event", "Local\\QvLiveKilled"});
    ASSERT_EQ(killed.Line(), "ready 0");
    EXPECT_EQ(files().size(), 2u);
    killed.Kill();
  }
  EXPECT_EQ(files().size(), 2u) << "nobody has looked yet";
  EXPECT_EQ(RunChild({"open-event", "Local\\QvLive"}), 0);
  EXPECT_EQ(files(), self) << "the next process removed the killed one's file";
  CloseHandle(e);
}

}  // namespace
