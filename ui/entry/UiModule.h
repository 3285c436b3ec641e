// uikit's process-level face: DllMain and the two exports, and the module
// handle kept at attach.
#pragma once

#include "windows.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

QV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
QV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);
QV_EXPORT HRESULT DllCanUnloadNow();

namespace Qvpf {
HINSTANCE GetUiModuleHandle();
}  // namespace Qvpf
