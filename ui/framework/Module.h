// The module the dialog code runs in (the plug-in, or a test program): the
// instance its tool tips and windows are made with, and the activation
// context of its own manifest that dialogs and sheets run in.
#pragma once

#include <string>
#include <utility>

#include "windows.h"

namespace Qvpf {

HINSTANCE GetPluginInstance();

// The full path of the plug-in's file; empty when it cannot be read.
std::u16string GetPluginModulePath();
// Tests name a file that carries (or lacks) the manifest; empty restores
// the module's own file.
void SetPluginModulePathForTest(const std::u16string& path);

// A new activation context from resource 2 of the plug-in's file, or
// INVALID_HANDLE_VALUE. The caller releases it.
HANDLE CreatePluginActCtx();

// Runs call inside the plug-in's manifest context. Without a manifest the
// call runs as it is; a context that cannot be activated makes no call and
// answers failed. The call's last error survives the deactivation.
template <class Call>
auto RunInPluginContext(decltype(std::declval<Call>()()) failed, Call call) -> decltype(call()) {
  HANDLE context = CreatePluginActCtx();
  if (context == INVALID_HANDLE_VALUE) return call();
  ULONG_PTR cookie = 0;
  auto result = failed;
  if (ActivateActCtx(context, &cookie)) {
    result = call();
    DWORD error = GetLastError();
    DeactivateActCtx(0, cookie);
    SetLastError(error);
  } else {
    DWORD error = GetLastError();
    ReleaseActCtx(context);
    SetLastError(error);
    return failed;
  }
  ReleaseActCtx(context);
  return result;
}

}  // namespace Qvpf
