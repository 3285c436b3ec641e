// Test support: every test gets a fresh machine folder and a reset of all
// process-wide stand-in and product state.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

}  // namespace Stand
