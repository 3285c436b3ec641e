// The checks of a driver folder before it is installed: each module is
// loaded as the loader would take it, then the driver's own checks run on
// the copy of the folder.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "spool_internal.h"
#include "stand/elf_image.h"
#include "stand/spooler.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace Stand::Spool {

namespace {

// One per thread, so installs on different threads don't overwrite each other's report; it must be
// read on the thread that did the check. Success doesn't clear it, only ClearInstallProblem does.
thread_local InstallProblem tLastProblem;

// Keyed by name, so setting a check again replaces it, and the checks run in name order.
struct InstallCheckList {
  std::mutex lock;
  std::map<std::string, DriverPackageCheck> byName;
};

InstallCheckList& InstallChecks() {
  static InstallCheckList* c = new InstallCheckList;
  return *c;
}

// Takes the part from the last dot on, in lower case: "A.B.DRV" gives ".drv". Without a dot it is
// empty.
std::string InstallExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string e = dot == std::string::npos ? std::string() : name.substr(dot);
  for (auto& c : e) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return e;
}

// Takes the class and machine fields of an ELF header. Pairs other than the two named keep their
// number: class 2 with machine 183 reads "64-bit, machine 183".
std::string ElfArchitecture(unsigned cls, unsigned machine) {
  if (cls == 2 && machine == 62) return "64-bit x86-64";
  if (cls == 1 && machine == 3) return "32-bit x86";
  return std::string(cls == 2 ? "64-bit" : "32-bit") + ", machine " + std::to_string(machine);
}

}  // namespace

// Hands the error back so that a check can record the problem and return in one statement.
DWORD Refuse(DWORD error, const std::string& file, const std::string& what) {
  tLastProblem = {file, what};
  return error;
}

void ClearInstallProblem() { tLastProblem = {}; }

// The extension alone is enough, even if the file can't be read; CheckModule then reports that.
// Other files count by their first four bytes, and one shorter than that is no module.
bool IsModuleFile(const std::string& name, const std::string& host) {
  std::string e = InstallExtension(name);
  if (e == ".dll" || e == ".exe" || e == ".ocx" || e == ".drv") return true;
  std::ifstream in(host, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  return in.gcount() == 4 && (std::memcmp(head, "\x7f" "ELF", 4) == 0 || std::memcmp(head, "QVRS", 4) == 0);
}

DWORD CheckModule(const std::string& name, const std::string& host, const std::u16string& windowsPath) {
  std::ifstream in(host, std::ios::binary);
  if (!in) return Refuse(ERROR_ACCESS_DENIED, name, "the module " + name + " cannot be read");
  unsigned char h[20] = {};
  // Twenty bytes reach just to the end of the ELF machine field, at offsets 18 and 19.
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const std::streamsize got = in.gcount();
  if (got == 0) return Refuse(ERROR_BAD_EXE_FORMAT, name, "the module " + name + " does not load (it is empty)");
  const bool elf = got >= 4 && std::memcmp(h, "\x7f" "ELF", 4) == 0;
  if (elf) {
    if (got < 20)
      return Refuse(ERROR_BAD_EXE_FORMAT, name, "the module " + name + " does not load (cut short or damaged)");
    // The field is read low byte first: 62 and 0 make 62.
    const unsigned cls = h[4], machine = unsigned(h[18]) | unsigned(h[19]) << 8;
    const unsigned ownCls = sizeof(void*) == 8 ? 2 : 1, ownMachine = sizeof(void*) == 8 ? 62 : 3;
    if (cls != ownCls || machine != ownMachine)
      return Refuse(ERROR_BAD_EXE_FORMAT, name,
                    "the module " + name + " is for another architecture (" + ElfArchitecture(cls, machine) +
                        "; this system runs " + ElfArchitecture(ownCls, ownMachine) + ")");
    if (!ElfImageComplete(host))
      return Refuse(ERROR_BAD_EXE_FORMAT, name, "the module " + name + " does not load (cut short or damaged)");
  } else if (!(got >= 4 && std::memcmp(h, "QVRS", 4) == 0)) {
    return Refuse(ERROR_BAD_EXE_FORMAT, name, "the module " + name + " does not load (it is not a module)");
  }
  // Loaded for its resources: a resource table cut short or damaged fails
  // here, as it would when the driver reads a string or a picture from it.
  HMODULE m = LoadLibraryExW(windowsPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    DWORD e = GetLastError();
    return Refuse(ERROR_BAD_EXE_FORMAT, name,
                  "the module " + name + " does not load (its resources are cut short or damaged, error " +
                      std::to_string(e) + ")");
  }
  // Only whether it loads was of interest.
  FreeLibrary(m);
  return ERROR_SUCCESS;
}

// The checks are copied under the lock and run without it, so a check may call
// SetDriverPackageCheck without locking the mutex a second time. The first refusal ends the run.
DWORD RunPackageChecks(const DriverPackage& package) {
  std::vector<std::pair<std::string, DriverPackageCheck>> checks;
  {
    std::lock_guard<std::mutex> g(InstallChecks().lock);
    for (auto& [n, c] : InstallChecks().byName) checks.emplace_back(n, c);
  }
  for (auto& [n, check] : checks) {
    // New for each check, so nothing from an earlier one gets into the report. A check that throws
    // leaves ok false and counts as a refusal.
    InstallProblem p;
    bool ok = false;
    try {
      ok = check(package, &p);
    } catch (const std::exception& x) {
      p.what = std::string("the driver's check ") + n + " failed (" + x.what() + ")";
    }
    if (!ok) {
      if (p.what.empty()) p.what = "the driver's check " + n + " refused " + (p.file.empty() ? "the folder" : p.file);
      return Refuse(ERROR_INVALID_DATA, p.file, p.what);
    }
  }
  return ERROR_SUCCESS;
}

void RemoveStaleStaging(const std::string& parent) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // With the error code passed, a parent that can't be opened gives an empty loop and no
  // exception.
  for (auto& e : fs::directory_iterator(parent, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".install-", 0) != 0) continue;
    // The process id follows the nine characters of ".install-": ".install-1234" gives 1234.
    // Without a number strtol gives 0 and the folder is left alone.
    const long pid = std::strtol(n.c_str() + 9, nullptr, 10);
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only asks whether the process exists. Any error but ESRCH, such as EPERM for
    // another user's process, means it may still be running, so its folder stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace Stand::Spool

namespace Stand {

InstallProblem LastInstallProblem() { return Spool::tLastProblem; }

// An empty function removes the check of that name.
void SetDriverPackageCheck(const std::string& name, DriverPackageCheck check) {
  std::lock_guard<std::mutex> g(Spool::InstallChecks().lock);
  if (check)
    Spool::InstallChecks().byName[name] = std::move(check);
  else
    Spool::InstallChecks().byName.erase(name);
}

}  // namespace Stand
