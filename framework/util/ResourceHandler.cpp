/*
 * Finds resources and strings in libraries named by comma-separated lists. Handlers pass each name
 * to one CResourceAccess shared by the process, which loads the module from the current folder and
 * keeps the result. LoadString takes its list from the description through
 * GetDefaultResourceDllName while it has none, then searches as LoadStringFromDlls does. Module
 * lookups, folder changes and the kept default lists take one mutex in ResourceState; it is not
 * recursive, so code that holds it must not call a method that locks it.
 */
#include "util/ResourceHandler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "stand/machine.h"
#include "util/ModuleCaches.h"
#include "util/StringUtil.h"

namespace Qvpf {

class CResourceAccess {
 public:
  virtual ~CResourceAccess() { FreeAll(); }

  // The library's module, loaded on first need; a failed load is kept as
  // null and never retried.
  HMODULE GetModuleByName(const std::u16string& name);
  void SetFolder(std::u16string_view folder);
  void FreeAll();

 private:
  std::u16string folder_;
  // Keyed by the name as listed, not by the full path: a module loaded from one folder stays the
  // answer for that name after SetFolder picks another.
  std::map<std::u16string, HMODULE> modules_;
};

namespace {

struct ResourceState {
  std::mutex lock;
  // Made by the first CResourceHandler and owned here; handlers copy the pointer and do not delete
  // it.
  CResourceAccess* access = nullptr;
  // Empty means not resolved yet, which works because an empty list is refused before it could be
  // stored.
  std::u16string defaultString, defaultLayout;
};

ResourceState& State() {
  static ResourceState* state = [] {
    auto* s = new ResourceState;
    Stand::RegisterReset("qvfw resource libraries", [s] {
      // The pointer is taken out under the lock but deleted after it, so other callers do not wait
      // while the libraries are freed.
      CResourceAccess* access;
      {
        std::lock_guard<std::mutex> g(s->lock);
        access = s->access;
        s->access = nullptr;
        s->defaultString.clear();
        s->defaultLayout.clear();
      }
      delete access;
    });
    ReleaseAtUnload([] {
      delete state->access;
      delete state;
      state = nullptr;
    });
    return s;
  }();
  return *state;
}

// The names of a comma-separated list, blanks around each dropped.
std::vector<std::u16string> SplitLibraries(std::u16string_view list) {
  std::vector<std::u16string> names;
  size_t pos = 0;
  // For " a.dll , b.dll " (15 characters) the first comma is at 7, giving "a.dll"; the next piece
  // starts at 8 and runs to 15, giving "b.dll"; pos then becomes 16 and the loop ends.
  while (pos <= list.size()) {
    size_t comma = list.find(u',', pos);
    if (comma == std::u16string_view::npos) comma = list.size();
    std::u16string_view piece = list.substr(pos, comma - pos);
    size_t first = piece.find_first_not_of(u' ');
    // A piece that is empty or all blanks yields no name, so "a.dll,,b.dll" gives two names and an
    // empty list gives none.
    if (first != std::u16string_view::npos) {
      size_t last = piece.find_last_not_of(u' ');
      names.emplace_back(piece.substr(first, last - first + 1));
    }
    pos = comma + 1;
  }
  return names;
}

}  // namespace

// Loads a library inside the activation context of this plug-in's own
// manifest (resource 2 of its file). Without a manifest the load runs as it
// is; a context that cannot be activated makes the load fail. The load's
// last error is kept across the deactivation.
HMODULE LoadInPluginContext(const std::u16string& path, DWORD flags) {
  HMODULE self = nullptr;
  WCHAR file[MAX_PATH] = {};
  HANDLE context = INVALID_HANDLE_VALUE;
  // The function's own address identifies the module that contains it, and the unchanged reference
  // count means there is nothing to free afterwards.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&LoadInPluginContext), &self)) {
    DWORD n = GetModuleFileNameW(self, file, MAX_PATH);
    // A result of MAX_PATH means the path was cut off; no context is made then and the library
    // loads without one.
    if (n > 0 && n < MAX_PATH) {
      ACTCTXW desc{};
      desc.cbSize = sizeof desc;
      desc.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
      desc.lpSource = file;
      desc.lpResourceName = MAKEINTRESOURCEW(ISOLATIONAWARE_MANIFEST_RESOURCE_ID);
      context = CreateActCtxW(&desc);
    }
  }
  if (context == INVALID_HANDLE_VALUE) return LoadLibraryExW(path.c_str(), nullptr, flags);
  ULONG_PTR cookie = 0;
  HMODULE module = nullptr;
  if (ActivateActCtx(context, &cookie)) {
    module = LoadLibraryExW(path.c_str(), nullptr, flags);
    DWORD error = GetLastError();
    DeactivateActCtx(0, cookie);
    SetLastError(error);
  }
  ReleaseActCtx(context);
  return module;
}

std::u16string PluginFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&PluginFolder), &self))
    return {};
  WCHAR file[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(self, file, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string path(file, n);
  size_t slash = path.find_last_of(u'\\');
  // Cuts after the last backslash: in "C:\Drv\plugin.dll" it is at 6, so the first 7 characters,
  // "C:\Drv\", are returned.
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The mutex is held across the load, so two threads that ask for the same name cause one load and
// get the same module.
HMODULE CResourceAccess::GetModuleByName(const std::u16string& name) {
  ResourceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = modules_.find(name);
  if (it != modules_.end()) return it->second;
  std::u16string path = folder_;
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += name;
  // Resources only: no entry point, no dependencies.
  HMODULE module = LoadInPluginContext(path, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
  modules_[name] = module;
  return module;
}

void CResourceAccess::SetFolder(std::u16string_view folder) {
  std::lock_guard<std::mutex> g(State().lock);
  folder_ = folder;
}

// Takes no lock, so nobody else may be using the object by now. Null entries record failed loads
// and have nothing to free.
void CResourceAccess::FreeAll() {
  for (auto& [name, module] : modules_)
    if (module) FreeLibrary(module);
  modules_.clear();
  folder_.clear();
}

CResourceHandler::CResourceHandler(std::u16string_view folder) {
  ResourceState& s = State();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.access) s.access = new CResourceAccess;
    access_ = s.access;
  }
  // SetFolder locks the same mutex, so the block above has to release it first.
  access_->SetFolder(folder);
}

HMODULE CResourceHandler::GetModule(std::u16string_view libraries, WORD number, LPCWSTR type, LONG_PTR) {
  for (const auto& name : SplitLibraries(libraries)) {
    HMODULE module = access_->GetModuleByName(name);
    if (!module) continue;
    if (number == 0 || FindResourceW(module, MAKEINTRESOURCEW(number), type)) return module;
  }
  return nullptr;
}

void CResourceHandler::SetResourceFolder(std::u16string_view folder) { access_->SetFolder(folder); }

bool CResourceHandler::LoadString(const IDescriptionQuery& description, UINT number, std::u16string& out) {
  // The member is filled only on success: a description without defaults leaves it empty and the
  // next call asks again. Once filled, later descriptions are not consulted.
  if (libraries_.empty() && !GetDefaultResourceDllName(description, "String", libraries_)) return false;
  return LoadStringFromDlls(libraries_, number, out);
}

bool CResourceHandler::LoadStringFromDlls(std::u16string_view libraries, UINT number, std::u16string& out) {
  // Read in place (a zero-length buffer asks for the resource's own text),
  // so that a string costs no buffer; as long as a copy into 8,192 characters.
  constexpr int kLongest = 8191;
  for (const auto& name : SplitLibraries(libraries)) {
    HMODULE module = access_->GetModuleByName(name);
    if (!module) continue;
    const WCHAR* text = nullptr;
    int length = LoadStringW(module, number, reinterpret_cast<LPWSTR>(&text), 0);
    // Text read in place need not end in a zero, so the length alone bounds the copy. An empty
    // string gives length 0 and the search moves on to the next library.
    if (length > 0 && text) {
      out.assign(text, static_cast<size_t>(std::min(length, kLongest)));
      return true;
    }
  }
  return false;
}

bool GetDefaultResourceDllName(const IDescriptionQuery& description, std::string_view kind, std::u16string& out) {
  const char* keyword;
  if (kind == "String") keyword = "*DefaultStringDLL:";
  else if (kind == "Layout") keyword = "*DefaultLayoutDLL:";
  else return false;
  ResourceState& s = State();
  std::u16string& kept = kind == "String" ? s.defaultString : s.defaultLayout;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!kept.empty()) {
      out = kept;
      return true;
    }
  }
  std::string option, name;
  // Resolves in two steps: the top-level keyword names an option, and that option's "*Name:"
  // attribute under RESDLL holds the list. The lock is not held during these queries, hence the
  // second check of the kept value below.
  if (!description.GetTopLevelValue(keyword, option) || option.empty()) return false;
  if (!description.GetOptionAttribute("RESDLL", option, "*Name:", name)) return false;
  std::u16string list = Utf8ToWide(name);
  if (list.empty()) return false;
  std::lock_guard<std::mutex> g(s.lock);
  // The first answer stays, also when two callers resolved at once.
  if (kept.empty()) kept = list;
  out = kept;
  return true;
}

}  // namespace Qvpf
