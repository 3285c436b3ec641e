// What the qvhost tests share: running a command, reading "show"'s feature
// lines.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvhost.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "stand/testing.h"

namespace QvHostTesting {

struct Output {
  int code;
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One command in this process, as the program runs it: headless, every
// prompt answered with its default and written to the error output. The
// machine is the test's own.
inline Output RunInProcess(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  const int code = QvHost::Run(args, out, err);
  Stand::SetPromptMode(Stand::PromptMode::Scripted);
  return {code, out.str(), err.str()};
}

// A case that runs commands in this process, on a machine folder of its own.
// The plug-ins stay loaded from one command to the next, as in a spooler,
// and are unloaded when the case ends. What the commands allocate is
// checked by the leak check at the program's end: the plug-ins release what
// they keep for the process when they are unloaded.
class CommandTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::KeepModulesLoaded(true);
  }
};

#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
// One run of the built program on `machine`; the words are passed quoted
// to the shell.
inline Output RunQvHost(const std::string& machine, const std::vector<std::string>& args) {
  std::string cmd = "QV_MACHINE='" + machine + "' ";
  if (*QVHOST_EMULATOR) cmd += std::string(QVHOST_EMULATOR) + " ";
  cmd += QVHOST_EXE;
  for (const auto& a : args) cmd += " '" + a + "'";
  const std::string out = machine + "/qv.out", err = machine + "/qv.err";
  cmd += " >'" + out + "' 2>'" + err + "'";
  int status = std::system(cmd.c_str());
  Output o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return o;
}
#endif

// Feature -> value (an option, a quoted text or "(hidden)"), from the lines
// "  Feature = value ..." of "show".
inline std::map<std::string, std::string> FeatureValues(const std::string& shown) {
  std::map<std::string, std::string> m;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string feature, eq, value;
    if (line.rfind("  ", 0) == 0 && words >> feature >> eq >> value && eq == "=") m[feature] = value;
  }
  return m;
}

// A machine folder set up by `install` (a printer installed) for the case,
// `install` run once per program and `what` it made: the first case runs it
// and keeps the folder aside; later cases get a copy, and so start from the
// same machine without paying for the install again (under the emulator it
// is most of a short case). Either way the case goes on as a new process
// would: what this process kept of the install is dropped.
inline void InstallKept(const std::string& machine, const std::string& what, const std::function<bool()>& install) {
  namespace fs = std::filesystem;
  struct Kept {
    std::map<std::string, std::string> folders;
    ~Kept() {
      std::error_code ec;
      for (const auto& [name, folder] : folders) fs::remove_all(folder, ec);
    }
  };
  static Kept kept;
  // The kernel's folder holds the live objects of this process only.
  auto copy = [](const fs::path& from, const fs::path& to) {
    for (const fs::directory_entry& e : fs::directory_iterator(from))
      if (e.path().filename() != "kernel")
        fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };
  auto it = kept.folders.find(what);
  if (it == kept.folders.end()) {
    ASSERT_TRUE(install()) << what;
    Stand::ResetAll();
    const std::string folder = machine + "-kept" + std::to_string(kept.folders.size());
    fs::create_directory(folder);
    copy(machine, folder);
    kept.folders[what] = folder;
  } else {
    copy(it->second, machine);
    Stand::ResetAll();
  }
}

// The sample printer installed as "install" does it, from the kept folder;
// the plug-ins stay loaded, as in CommandTest.
inline void InstallTheSample(const std::string& machine) {
  InstallKept(machine, "qvhost install", [] {
    const Output o = RunInProcess({"install"});
    EXPECT_EQ(o.code, 0) << o.err;
    return o.code == 0;
  });
  Stand::KeepModulesLoaded(true);
}

// The same with the sample printer installed first; `Qv` runs a command in
// this process and `Value` reads a setting as "show" lists it.
class InstalledCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    InstallTheSample(Machine());
  }
  Output Qv(const std::vector<std::string>& args) { return RunInProcess(args); }
  std::string Value(const std::string& feature, const std::string& printer = "QV Sample Printer") {
    Output o = Qv({"show", "--printer", printer, "--feature", feature});
    EXPECT_EQ(o.code, 0) << o.err;
    return FeatureValues(o.out)[feature];
  }
};

}  // namespace QvHostTesting
