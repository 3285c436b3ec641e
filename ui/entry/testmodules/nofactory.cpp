// A plug-in without a class factory: it reports attach and detach only.
#include "windows.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) OutputDebugStringA("nofactory attach\n");
  if (reason == DLL_PROCESS_DETACH) OutputDebugStringA("nofactory detach\n");
  return TRUE;
}
