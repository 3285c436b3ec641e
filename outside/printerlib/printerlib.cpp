// Stand-in of the outside printer library: an ELF module loaded under a
// ".fpl" name. Loads and unloads are recorded in "<machine>/qvfpl/<NAME>.calls"
// (the module's own file name), so a test sees how often the caller loads it.
// The second build lacks "OupmFunction".
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "stand/machine.h"
#include "windows.h"

namespace {

std::string OwnName() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnName), &info) || !info.dli_fname) return "QVPRN.fpl";
  std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

void Record(const std::string& line) {
  std::error_code ignored;
  std::filesystem::create_directories(Stand::MachinePath("qvfpl"), ignored);
  std::ofstream(Stand::MachinePath("qvfpl") + "/" + OwnName() + ".calls", std::ios::app) << line << "\n";
}

}  // namespace

#define QVFPL_EXPORT extern "C" __attribute__((visibility("default")))

QVFPL_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("DllMain attach");
  if (reason == DLL_PROCESS_DETACH) Record("DllMain detach");
  return TRUE;
}

#ifndef QVFPL_NO_FUNCTION
QVFPL_EXPORT LONG OupmFunction() {
  Record("OupmFunction");
  return 1;
}
#endif
