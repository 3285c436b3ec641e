// A plug-in: DllMain reports attach/detach and reads its own resources and
// name while attaching; it holds memory between the two, so a missing
// detach shows up as a leak.
#include "probe.h"
#include "win/modules.h"

namespace {
int* g_state = nullptr;
}

extern "C" BOOL DllMain(HINSTANCE h, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_state = new int[4]{1, 2, 3, 4};
    qvprobe_record("attach", reinterpret_cast<uintptr_t>(h), nullptr);
    WCHAR text[64];
    int n = LoadStringW(h, 1, text, 64);
    qvprobe_record("string", static_cast<uintptr_t>(n), text);
    WCHAR path[260];
    DWORD len = GetModuleFileNameW(h, path, 260);
    qvprobe_record("path", len, path);
  } else if (reason == DLL_PROCESS_DETACH) {
    delete[] g_state;
    g_state = nullptr;
    qvprobe_record("detach", reinterpret_cast<uintptr_t>(h), nullptr);
  }
  return TRUE;
}

extern "C" int PluginAdd(int a, int b) { return a + b + (g_state ? 0 : 1000); }
