// main() of every test program. A program runs all its cases in one
// process, so a case that ends the process (exit() in the code under test,
// a stray thread calling it) would end the run early and look like a pass:
// such an exit is turned into a failure that names the case.
#include <gmock/gmock.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "stand/kernel.h"

namespace {

pid_t g_pid = 0;
std::atomic<bool> g_running{false};
char g_current[512] = "";  // the case running, for the message

class ExitGuard : public ::testing::EmptyTestEventListener {
  void OnTestIterationStart(const ::testing::UnitTest&, int) override { g_running = true; }
  void OnTestIterationEnd(const ::testing::UnitTest&, int) override { g_running = false; }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::snprintf(g_current, sizeof g_current, "%s.%s", info.test_suite_name(), info.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { g_current[0] = 0; }
};

void CheckExit() {
  // A child forked by a case exits through here too: only this process counts.
  if (getpid() != g_pid || !g_running) return;
  std::fprintf(stderr, "[  FAILED  ] the test program exited before its cases ended%s%s\n",
               g_current[0] ? ", in " : "", g_current);
  std::fflush(stderr);
  _exit(1);
}

size_t HostThreads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Threads that cases started (a port's status thread told to stop, a
// detached worker) may still be ending when the last case is done; the leak
// check at exit stops and scans every thread and fails on one that is just
// going away. So the run lets them end first (bounded; nothing is checked).
void LetThreadsEnd() {
  Stand::WaitThreadsEndedSince(0, 10000);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (size_t n = HostThreads(); std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t now = HostThreads();
    if (now == n) break;
    n = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  g_pid = getpid();
  std::atexit(CheckExit);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
  const int result = RUN_ALL_TESTS();
  LetThreadsEnd();
  return result;
}
