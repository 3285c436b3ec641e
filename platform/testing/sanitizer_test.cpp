// Undefined behaviour in the sanitized build's code stops the program, and
// the report names the file and line of the failed check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "stand/testing.h"

namespace {

// status is the raw value from std::system, to be read with WIFEXITED and WEXITSTATUS.
struct ChildRun {
  int status;
  std::string err;
};

ChildRun RunChild(const std::string& arg, const std::string& errFile) {
  // The shell truncates errFile on each run, so two runs may share one file and the second result
  // holds no text from the first.
  std::string cmd = std::string(QV_UB_EMULATOR) + " '" + QV_UB_CHILD + "' " + arg + " >/dev/null 2>'" + errFile + "'";
  int status = std::system(cmd.c_str());
  return {status, Stand::ReadFile(errFile)};
}

// Lines count from 1, as in compiler and sanitizer reports, so 0 is free to mean that the file or
// the marker was not found.
int MarkedLine() {
  std::ifstream in(QV_UB_SOURCE);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.find("// the checked addition") != std::string::npos) return n;
  }
  return 0;
}

class SanitizerTest : public Stand::MachineTest {};

TEST_F(SanitizerTest, AnOverflowStopsTheProgramAtItsLine) {
  const std::string err = Machine() + "/child.err";
  // The run with "0" is the control: it shows that the child starts and ends normally, so the
  // failure of the next run comes from its argument.
  ChildRun ok = RunChild("0", err);
  EXPECT_TRUE(WIFEXITED(ok.status) && WEXITSTATUS(ok.status) == 0) << ok.err;

  ChildRun bad = RunChild("1", err);
  EXPECT_FALSE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 0);
  const int line = MarkedLine();
  ASSERT_GT(line, 0);
  EXPECT_NE(bad.err.find("AddressSanitizer: ILL"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("ub_child.cpp:" + std::to_string(line)), std::string::npos) << bad.err;
}

}  // namespace
