#include "stand/testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "stand/machine.h"
#include "stand/script.h"

namespace Stand {

void MachineTest::SetUp() {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-machine-XXXXXX";
  std::string buf = tmpl;
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  machine_ = buf;
  setenv("QV_MACHINE", machine_.c_str(), 1);
  ResetAll();
}

void MachineTest::TearDown() {
  for (const std::string& p : TakeUnscriptedPrompts()) ADD_FAILURE() << "unscripted prompt: " << p;
  ResetAll();
  if (!std::getenv("QV_KEEP_MACHINE")) {
    std::error_code ec;
    std::filesystem::remove_all(machine_, ec);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace Stand
