#pragma once

#include <string>
#include <vector>

#include "probe.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"

class ModulesTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    qvprobe_clear();
  }
  // Copies a build output to a path below drive C ("Windows/System32/X.DLL").
  static void Install(const char* hostFile, const std::string& underC) {
    Stand::WriteFile(Stand::MachinePath("drive_c/" + underC), Stand::ReadFile(hostFile));
  }
  static std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (int i = 0; i < qvprobe_count(); ++i) out.push_back(qvprobe_name(i));
    return out;
  }
  static std::u16string W(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }
};

// GetProcAddress's answer as the function it is.
template <class F>
F As(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

using Strings = std::vector<std::string>;
