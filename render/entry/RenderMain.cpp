// The exports of QVRENDKIT.DLL.
#include "OemUni.h"
#include "shared/OemPlugin.h"
#include "util/ModuleCaches.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const CLSID kClasses[] = {CLSID_OEMRENDER};
}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Rk::RenderProcessAttach(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    Rk::RenderProcessDetach();
    // Unloaded by FreeLibrary (not the process ending): what the module
    // kept for the process goes with it.
    if (!reserved) Qvpf::ReleaseModuleCaches();
  }
  return TRUE;
}

QV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return Qvpf::OemGetClassObject(clsid, iid, out, kClasses, 1, &Rk::CreateRenderInstance);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return Qvpf::OemCanUnloadNow(); }
