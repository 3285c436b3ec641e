// main() of every test program. A program runs all its cases in one
// process, so a case that ends the process (exit() in the code under test,
// a stray thread calling it) would end the run early and look like a pass:
// such an exit is turned into a failure that names the case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  g_pid = getpid();
  std::atexit(CheckExit);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
  return RUN_ALL_TESTS();
}
