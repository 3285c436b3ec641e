/*
 * Finds the module this code is linked into, its file path and an activation context from the
 * manifest in that file; a path set by a test replaces the real one under a lock.
 */
#include "Module.h"

#include <mutex>

namespace Qvpf {

namespace {

std::mutex g_pathLock;
std::u16string g_testPath;

}  // namespace

HINSTANCE GetPluginInstance() {
  HMODULE self = nullptr;
  // Looks the module up by an address inside it and leaves its reference count alone, so nothing
  // needs freeing.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&GetPluginInstance), &self))
    return nullptr;
  return self;
}

void SetPluginModulePathForTest(const std::u16string& path) {
  std::lock_guard<std::mutex> g(g_pathLock);
  g_testPath = path;
}

std::u16string GetPluginModulePath() {
  {
    std::lock_guard<std::mutex> g(g_pathLock);
    if (!g_testPath.empty()) return g_testPath;
  }
  WCHAR file[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(GetPluginInstance(), file, MAX_PATH);
  // A result of MAX_PATH means the path was cut off.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(file, n);
}

HANDLE CreatePluginActCtx() {
  std::u16string path = GetPluginModulePath();
  if (path.empty()) return INVALID_HANDLE_VALUE;
  ACTCTXW desc{};
  desc.cbSize = sizeof desc;
  desc.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  desc.lpSource = path.c_str();
  desc.lpResourceName = MAKEINTRESOURCEW(ISOLATIONAWARE_MANIFEST_RESOURCE_ID);
  return CreateActCtxW(&desc);
}

}  // namespace Qvpf
