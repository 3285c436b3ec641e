// Shared by the tests of the PCL XL output: a state writing into a memory
// sink, and readable forms of what was written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core_double.h"
#include "pdl_state.h"
#include "stand/testing.h"
#include "xl_reader.h"

namespace Qvpf::Testing {

class PdlTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    state.sink = &sink;
    state.core = &core;
  }
  void TearDown() override {
    ReleaseClipState(state);
    Stand::MachineTest::TearDown();
  }

  // Everything written since the last call.
  std::vector<uint8_t> Bytes() { return sink.Take(); }
  // What was written since the last call, read back strictly.
  std::vector<std::string> Ops() {
    XlStream st = ReadXlFragment(Bytes());
    EXPECT_TRUE(st.ok) << st.error;
    return Describe(st);
  }

  MemorySink sink;
  CoreDouble core;
  PdlState state;
};

inline std::string Hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
    s += t;
  }
  return s;
}

}  // namespace Qvpf::Testing
