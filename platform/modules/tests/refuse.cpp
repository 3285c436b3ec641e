// A module whose DllMain refuses to attach.
#include "probe.h"
#include "win/modules.h"

extern "C" BOOL DllMain(HINSTANCE h, DWORD reason, LPVOID) {
  qvprobe_record(reason == DLL_PROCESS_ATTACH ? "attach" : reason == DLL_PROCESS_DETACH ? "detach" : "other",
                 reinterpret_cast<uintptr_t>(h), nullptr);
  return reason != DLL_PROCESS_ATTACH;
}
