// The exports of QVRENDKIT.DLL.
#include "OemUni.h"
#include "shared/OemPlugin.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const CLSID kClasses[] = {CLSID_OEMRENDER};
}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Rk::RenderProcessAttach(module);
  else if (reason == DLL_PROCESS_DETACH) Rk::RenderProcessDetach();
  return TRUE;
}

QV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return Qvpf::OemGetClassObject(clsid, iid, out, kClasses, 1, &Rk::CreateRenderInstance);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return Qvpf::OemCanUnloadNow(); }
