// Stand-in of the outside printer library: an ELF module loaded under a
// ".fpl" name. Loads and unloads are recorded in "<machine>/qvfpl/<NAME>.calls"
// (the module's own file name), so a test sees how often the caller loads it.
// The second build lacks "OupmFunction".
#include <string>

#include "outside/CallRecord.h"
#include "windows.h"

namespace {

std::string OwnName() { return Outside::ModuleFileName(reinterpret_cast<const void*>(&OwnName), "QVPRN.fpl"); }

std::string Folder() { return Outside::StandInFolder("qvfpl"); }

void Record(const std::string& line) { Outside::AppendLine(Folder() + "/" + OwnName() + ".calls", line); }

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
