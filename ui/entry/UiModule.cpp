/*
 * Process attach stores the module handle and installs the document event dispatcher, so both are
 * in place before the core asks for a class. The exports then forward to the shared OEM plug-in
 * code, handing it this module's own class list and instance creator.
 */
#include "UiModule.h"

#include <clocale>

#include "DocEventEntry.h"
#include "OemUI.h"
#include "Seams.h"
#include "shared/OemPlugin.h"
#include "util/ModuleCaches.h"

namespace {
HINSTANCE g_module = nullptr;
const CLSID kClasses[] = {CLSID_OEMUI, CLSID_OEMPTPROVIDER};
}  // namespace

namespace Qvpf {
HINSTANCE GetUiModuleHandle() { return g_module; }
}  // namespace Qvpf

QV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    OutputDebugStringA("UI Process attach.\n");
    g_module = module;
    Qvpf::DocEvents::SetModuleHandle(module);
    Qvpf::SetDocumentEventDispatcher(&Qvpf::DocEvents::DispatchDocumentEvent);
    // Only LC_CTYPE is set, so number formatting, such as the decimal point, keeps the locale the
    // process already had.
    std::setlocale(LC_CTYPE, "");
  } else if (reason == DLL_PROCESS_DETACH) {
    OutputDebugStringA("UI Process detach.\n");
    // Unloaded by FreeLibrary (not the process ending): what the module
    // kept for the process goes with it.
    if (!reserved) Qvpf::ReleaseModuleCaches();
  }
  return TRUE;
}

QV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return Qvpf::OemGetClassObject(clsid, iid, out, kClasses, sizeof kClasses / sizeof kClasses[0],
                                 &Qvpf::CreateUiInstance);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return Qvpf::OemCanUnloadNow(); }
