// Test support: every test gets a fresh machine folder and a reset of all
// process-wide stand-in and product state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Stand {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& Machine() const { return machine_; }

 private:
  std::string machine_;
};

// Writes a file (creating parent folders) and reads one back whole.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A second program on the test's machine folder, started with `argv` (an
// emulator first on a cross build) and fed through pipes; killed at the
// latest when this ends.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Started() const { return pid_ > 0; }
  // The next line it prints, without the newline ("" once it has ended).
  std::string Line();
  // Closes its stdin and waits: its exit code, or -1 if it did not exit.
  int Finish();
  void Kill();

 private:
  int pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace Stand
