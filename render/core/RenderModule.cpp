/*
 * Keeps one process-wide state for the render plug-in: its module handle, the folder found from
 * it, a user-counted string library and a trace hook. Loading the library joins that folder to a
 * file name taken from the printer description, so the handle has to be set before the first load.
 * Folder, library handle and count share one mutex that is not recursive; a function holding it
 * must not call another that takes it. Each successful load needs one release.
 */
#include "RenderModule.h"

#include <cstring>
#include <mutex>

#include "model/IDeviceModelMgr.h"
#include "stand/machine.h"
#include "util/DescriptionQuery.h"
#include "util/ResourceHandler.h"

namespace Rk {

namespace {

struct ModuleState {
  HMODULE self = nullptr;
  bool folderKnown = false;
  std::u16string folder;
  std::mutex lock;  // the library's user count and handle
  HMODULE library = nullptr;
  LONG users = 0;
  TraceSwitchHook traceHook = nullptr;
};

ModuleState& State() {
  static ModuleState s;
  return s;
}

struct ResetModuleState {
  ResetModuleState() {
    Stand::RegisterReset("rendkit.module", [] {
      ModuleState& s = State();
      std::lock_guard<std::mutex> g(s.lock);
      s.folderKnown = false;
      s.folder.clear();
      s.library = nullptr;  // the module table is dropped by the reset
      s.users = 0;
    });
  }
} g_resetModuleState;

}  // namespace

void SetRenderModuleHandle(HMODULE module) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.self = module;
  // The cached folder belongs to the old handle; without this the next GetModuleFolder would still
  // answer with it.
  s.folderKnown = false;
}

HMODULE GetRenderModuleHandle() { return State().self; }

DWORD GetModuleFolder(WCHAR* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  ModuleState& s = State();
  std::u16string folder;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.folderKnown) {
      WCHAR path[MAX_PATH] = {};
      DWORD n = GetModuleFileNameW(s.self, path, MAX_PATH);
      // A result equal to MAX_PATH means the path was cut, so it is refused and nothing is cached;
      // the next call tries again.
      if (n == 0 || n >= MAX_PATH) return 0;
      std::u16string p(path, n);
      size_t slash = p.rfind(u'\\');
      if (slash == std::u16string::npos) return 0;
      s.folder = p.substr(0, slash + 1);
      s.folderKnown = true;
    }
    folder = s.folder;
  }
  if (folder.size() > size - 1) return 0;
  std::memcpy(buffer, folder.data(), folder.size() * sizeof(WCHAR));
  buffer[folder.size()] = 0;
  return static_cast<DWORD>(folder.size());
}

bool GetResourceLibraryName(const Qvpf::IDescriptionQuery* description, WCHAR* buffer) {
  if (!buffer) return false;
  buffer[0] = 0;
  std::u16string list;
  if (!description || !Qvpf::GetDefaultResourceDllName(*description, "String", list)) return false;
  // With "a.dll, b.dll" the last comma is at 5, the rest is " b.dll", and the loop drops the blank
  // to give "b.dll". A trailing comma leaves an empty name, which is refused.
  size_t comma = list.rfind(u',');
  std::u16string name = comma == std::u16string::npos ? list : list.substr(comma + 1);
  while (!name.empty() && name.front() == u' ') name.erase(0, 1);
  if (name.empty() || name.size() >= MAX_PATH) return false;
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  return true;
}

// Checks, loads outside the lock, then checks again: GetModuleFolder takes the same mutex, so
// holding it here would deadlock. A failure adds no user, so a null result must not be paired with
// a release.
HMODULE LoadResourceLibrary(const Qvpf::IDescriptionQuery* description) {
  ModuleState& s = State();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.library) {
      ++s.users;
      return s.library;
    }
  }
  WCHAR name[MAX_PATH];
  WCHAR folder[MAX_PATH];
  if (!GetResourceLibraryName(description, name)) return nullptr;
  DWORD n = GetModuleFolder(folder, MAX_PATH);
  size_t m = Stand::WLen(name);
  // The sum may reach 259, which leaves the last of the 260 places for the terminator copied with
  // the name.
  if (!n || n + m > MAX_PATH - 1) return nullptr;
  WCHAR path[MAX_PATH];
  std::memcpy(path, folder, n * sizeof(WCHAR));
  std::memcpy(path + n, name, (m + 1) * sizeof(WCHAR));
  HMODULE loaded = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
  if (!loaded) return nullptr;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.library) {
    FreeLibrary(loaded);  // another caller was first
  } else {
    s.library = loaded;
  }
  ++s.users;
  return s.library;
}

void ReleaseResourceLibrary() {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The library is freed with its last user; a release when the count is already 0 changes
  // nothing.
  if (s.users == 1 && s.library) {
    FreeLibrary(s.library);
    s.library = nullptr;
  }
  if (s.users > 0) --s.users;
}

HMODULE GetResourceLibraryHandle() {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.library;
}

bool ReadGpdKeywordValue(Qvpf::IDeviceModelMgr* manager, const char* keyword, DWORD size, char* buffer) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  if (!manager || !keyword) return false;
  std::string value;
  if (manager->GetGlobalAttribute(std::string(keyword), value) != S_OK) return false;
  // The terminator counts: "True" needs a size of 5.
  if (value.size() + 1 > size) return false;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

void SetTraceSwitchHook(TraceSwitchHook hook) { State().traceHook = hook; }

int ReReadTraceSwitch() {
  TraceSwitchHook hook = State().traceHook;
  return hook ? hook() : 0;
}

}  // namespace Rk
