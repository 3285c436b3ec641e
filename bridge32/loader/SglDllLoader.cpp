/*
 * Finds the product's library through the registry, loads it once for each handle it makes and
 * passes calls on to its exports. CreateHandle records the handle together with its module in a
 * process-wide list. The forwarding methods find the module there through Export, and
 * ReleaseHandle takes the entry out and frees the module. One mutex guards the list and the bound
 * kernel32 pointers, and it is not held while the product's library is being loaded, called or
 * freed. A handle that is not in the list reaches no export and gets the method's default answer.
 */
#include "loader/SglDllLoader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "stand/machine.h"
#include "windows.h"

namespace Qvpf {
namespace {

using LoadLibraryExAFn = HMODULE (*)(LPCSTR, HANDLE, DWORD);
using FreeLibraryFn = BOOL (*)(HMODULE);
using GetProcAddressFn = FARPROC (*)(HMODULE, LPCSTR);

// The kernel32 entry points the product is loaded through: set together or
// all cleared.
struct Kernel {
  HMODULE module = nullptr;
  LoadLibraryExAFn loadLibraryEx = nullptr;
  FreeLibraryFn freeLibrary = nullptr;
  GetProcAddressFn getProcAddress = nullptr;
};

// One live product handle and the load of the library that made it. The
// button, the apply step and the document events each hold their own, on
// threads of their own, and the product may give the same value twice.
struct Live {
  SglDllLoader::Handle handle;
  // ReleaseHandle passes this to FreeLibrary once, when it erases the entry.
  HMODULE module;
};

// Read and written with Lock() held; methods copy out what they need and unlock before they call
// through it.
struct LoaderState {
  Kernel kernel;
  std::vector<Live> live;
};

// Built on first use, so it does not depend on the order in which statics are initialised. The
// mutex is not recursive: code that holds it must not call Export or a public method that locks.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// Callers hold Lock(). The object is made once and never deleted, so the pointer kept by the reset
// callback stays good. The callback takes the lock itself, which is why registering it must not
// run it at once.
LoaderState& State() {
  static LoaderState* s = [] {
    auto* st = new LoaderState;
    Stand::RegisterReset("document-marking loader", [st] {
      std::lock_guard<std::mutex> g(Lock());
      *st = LoaderState{};
    });
    return st;
  }();
  return *s;
}

// LOAD_WITH_ALTERED_SEARCH_PATH: the system looks for the library's own dependencies in the
// library's directory instead of the application's.
constexpr DWORD kAlteredSearchPath = 8;
constexpr size_t kPathBytes = 256;

// CP932: "警告" and "An unexpected error occurred. The changes to the hidden
// print settings are discarded."
constexpr const char kWarningCaption[] = "\x8C\x78\x8D\x90";
constexpr const char kWarningText[] =
    "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82"
    "\xB5\x82\xBD\x81\x42\x0A\x5B\x89\x42\x82\xB5\x88\xF3\x8D\xFC\x82\xCC\x90\xDD\x92\xE8\x5D\x82\xCC\x95\xCF\x8D"
    "\x58\x82\xCD\x94\x6A\x8A\xFC\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81\x42";
// The count leaves out the terminator. An edit to the escapes that adds or drops a byte stops the
// build.
static_assert(sizeof(kWarningText) - 1 == 71, "warning text bytes");

// Owns one open registry key for a scope. A null parent or a failed open leaves get() null, so
// keys can be opened one from another and only the last needs a check.
class Key {
 public:
  Key(HKEY parent, const char* name) {
    if (!parent || RegOpenKeyExA(parent, name, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same key twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// "DRVIFInstallPath" as NUL-terminated ANSI text of at most 255 bytes.
bool ReadInstallPath(char (&path)[kPathBytes]) {
  // The registry may hold a string without its terminator; on a zeroed buffer a shorter one still
  // ends in a NUL.
  std::memset(path, 0, sizeof path);
  Key product(HKEY_LOCAL_MACHINE, Sigilane::kProductKey);
  if (!product.get()) return false;
  // Goes in as the buffer's capacity. A longer value makes the query fail, which counts as no
  // path.
  DWORD type = 0, size = sizeof path;
  if (RegQueryValueExA(product.get(), Sigilane::kPathValue, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
      ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // A path that fills the buffer without its terminator is not cut short.
  if (std::memchr(path, 0, sizeof path) == nullptr) return false;
  // An empty value counts as no product, so callers never try to open or load an empty name.
  return path[0] != 0;
}

// Called with the lock held.
bool BindKernel() {
  // A complete set is kept until a reset. An incomplete one is never stored: the set is cleared
  // first and assigned only when all three functions were found, so after a failure the next call
  // tries again.
  Kernel& k = State().kernel;
  if (k.module && k.loadLibraryEx && k.freeLibrary && k.getProcAddress) return true;
  k = Kernel{};
  // Adds no reference to the module, so there is nothing to give back.
  HMODULE module = GetModuleHandleA("KERNEL32");
  if (!module) return false;
  auto load = reinterpret_cast<LoadLibraryExAFn>(GetProcAddress(module, "LoadLibraryExA"));
  auto free = reinterpret_cast<FreeLibraryFn>(GetProcAddress(module, "FreeLibrary"));
  auto proc = reinterpret_cast<GetProcAddressFn>(GetProcAddress(module, "GetProcAddress"));
  if (!load || !free || !proc) return false;
  k = Kernel{module, load, free, proc};
  return true;
}

// The export of the load that made the handle, looked up again on every
// call: nothing is cached. A handle not made here has none.
template <class Fn>
Fn Export(SglDllLoader::Handle handle, const char* name) {
  HMODULE module = nullptr;
  GetProcAddressFn lookUp = nullptr;
  {
    std::lock_guard<std::mutex> g(Lock());
    const LoaderState& s = State();
    // Runs to the end instead of stopping at a match, so for a repeated value the latest entry
    // wins, the same one ReleaseHandle takes out.
    for (const Live& l : s.live)
      if (l.handle == handle) module = l.module;
    lookUp = s.kernel.getProcAddress;
  }
  // From here the module is used without the lock, so a caller must not release the handle on
  // another thread before its call has returned.
  if (!module || !lookUp) return nullptr;
  return reinterpret_cast<Fn>(lookUp(module, name));
}

// MessageBoxA reads both texts in the process's ANSI code page. Without a window nothing is shown.
void Warn(HWND owner) {
  if (owner) MessageBoxA(owner, kWarningText, kWarningCaption, MB_OK | MB_ICONWARNING);
}

// The double-quoted names of a "PRINTERS" value's data, each whole.
bool ListsName(std::string_view data, std::string_view name) {
  // For the data "X 10","X 1" and the name X 1, the first pair of quotes (0 and 5) gives X 10, no
  // match; the search goes on at 6, and the pair at 7 and 11 gives X 1.
  size_t pos = 0;
  while ((pos = data.find('"', pos)) != std::string_view::npos) {
    size_t end = data.find('"', pos + 1);
    if (end == std::string_view::npos) return false;
    if (data.substr(pos + 1, end - pos - 1) == name) return true;
    // Stepping over the closing quote keeps the pairs aligned; otherwise the comma between two
    // names would be read as a name.
    pos = end + 1;
  }
  return false;
}

// The digit is looked for at index 5 only: "TYPE_1" passes, while "MY_TYPE_1" has 'P' there and
// fails. The size test keeps the index in range for a bare "TYPE_".
bool IsTypeValueName(std::string_view valueName) {
  return valueName.find("TYPE_") != std::string_view::npos && valueName.size() > 5 && valueName[5] >= '0' &&
         valueName[5] <= '9';
}

}  // namespace

// Forgets the entries without calling the product or FreeLibrary, so release live handles first.
// The next CreateHandle binds kernel32 again.
void SglDllLoader::Reset() {
  std::lock_guard<std::mutex> g(Lock());
  State() = LoaderState{};
}

bool SglDllLoader::IsProductInstalled() {
  char path[kPathBytes];
  if (!ReadInstallPath(path)) return false;
  // The file is only opened, not loaded, so no product code runs. Sharing for reading alone makes
  // this fail while another process has the file open for writing.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool SglDllLoader::IsPrinterListed(const char* driverName) {
  if (!driverName || !*driverName) return false;
  Key product(HKEY_LOCAL_MACHINE, Sigilane::kProductKey);
  Key printers(product.get(), Sigilane::kPrintersKey);
  if (!printers.get()) return false;
  DWORD values = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyA(printers.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                       &longestData, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  // One pair of buffers, sized for the longest entry, serves every value. The reported name length
  // leaves out the terminator, hence the extra byte.
  std::vector<char> name(size_t(longestName) + 1), data(size_t(longestData) + 1);
  for (DWORD i = 0; i < values; ++i) {
    // Both lengths are overwritten by each call and must be set again. The data length offered is
    // one less than the buffer, so the last byte stays zero and strlen below ends inside it.
    DWORD nameLength = DWORD(name.size()), dataLength = DWORD(data.size() - 1), type = 0;
    std::fill(data.begin(), data.end(), 0);
    if (RegEnumValueA(printers.get(), i, name.data(), &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &dataLength) != ERROR_SUCCESS)
      return false;
    // The data may hold a NUL of its own; only the text before it counts.
    std::string_view text(data.data(), std::min<size_t>(dataLength, std::strlen(data.data())));
    if (IsTypeValueName(std::string_view(name.data(), nameLength)) && ListsName(text, driverName)) return true;
  }
  return false;
}

SglDllLoader::Handle SglDllLoader::CreateHandle(const char* printer, const char* driver, const char* pdl,
                                                uint16_t number) {
  char path[kPathBytes];
  if (!ReadInstallPath(path)) return 0;
  // A copy taken under the lock lets the load and the product's own code run without blocking
  // other threads' calls.
  Kernel kernel;
  {
    std::lock_guard<std::mutex> g(Lock());
    if (!BindKernel()) return 0;
    kernel = State().kernel;
  }
  // Each handle holds a load of its own; the loader's count keeps one
  // library for all of them.
  HMODULE module = kernel.loadLibraryEx(path, nullptr, kAlteredSearchPath);
  if (!module) return 0;
  Handle handle = 0;
  if (auto create = reinterpret_cast<Sigilane::CreateHandleFn>(kernel.getProcAddress(module, Sigilane::kCreateHandle)))
    handle = create(printer, driver, pdl, number);
  // A missing export and a refusal by the product both arrive here as 0, and the load just made is
  // given back.
  if (handle == 0) {
    kernel.freeLibrary(module);
    return 0;
  }
  std::lock_guard<std::mutex> g(Lock());
  State().live.push_back(Live{handle, module});
  return handle;
}

int SglDllLoader::ReleaseHandle(Handle handle) {
  int rc = 0;
  // Must come before the entry is erased, since Export finds the module through it, and before the
  // library is freed, since the called code lives there.
  if (auto release = Export<Sigilane::ReleaseHandleFn>(handle, Sigilane::kReleaseHandle)) rc = release(handle);
  HMODULE module = nullptr;
  FreeLibraryFn freeLibrary = nullptr;
  {
    std::lock_guard<std::mutex> g(Lock());
    LoaderState& s = State();
    // The latest load of this value: a nested pair unwinds in order.
    for (auto it = s.live.rbegin(); it != s.live.rend(); ++it) {
      if (it->handle != handle) continue;
      module = it->module;
      // A reverse iterator's base() is the element after it. With entries A and B and the iterator
      // on B, base() is the end, and the base() of the next one is B itself.
      s.live.erase(std::next(it).base());
      break;
    }
    freeLibrary = s.kernel.freeLibrary;
  }
  // The module is null for an unknown or already released handle, so a second release frees
  // nothing.
  if (module && freeLibrary) freeLibrary(module);
  return rc;
}

// A missing export is turned into -1 and so takes the same warning path as the product's own -1;
// other answers go back without a box.
int SglDllLoader::CheckConflict(Handle handle, SglIdRecord* records, const BYTE* blob, DWORD size, HWND owner) {
  auto check = Export<Sigilane::CheckConflictFn>(handle, Sigilane::kCheckConflict);
  int rc = check ? check(handle, records, blob, size, owner) : -1;
  if (rc == -1) Warn(owner);
  return rc;
}

int SglDllLoader::GetIDList(Handle handle, SglIdRecord* records) {
  auto fn = Export<Sigilane::GetIDListFn>(handle, Sigilane::kGetIDList);
  return fn ? fn(handle, records) : 0;
}

// Without the export the counting calls answer -1, which cannot be mistaken for a count of 0.
int SglDllLoader::GetNumOfIDs(Handle handle) {
  auto fn = Export<Sigilane::GetNumOfIDsFn>(handle, Sigilane::kGetNumOfIDs);
  return fn ? fn(handle) : -1;
}

int SglDllLoader::GetNumOfOutputs(Handle handle) {
  auto fn = Export<Sigilane::GetNumOfOutputsFn>(handle, Sigilane::kGetNumOfOutputs);
  return fn ? fn(handle) : -1;
}

int SglDllLoader::SetDriverSettings(Handle handle, SglIdRecord* records) {
  auto fn = Export<Sigilane::SetDriverSettingsFn>(handle, Sigilane::kSetDriverSettings);
  return fn ? fn(handle, records) : 0;
}

int SglDllLoader::SetSglSettings(Handle handle, const BYTE* blob, DWORD size, const BYTE* appData, DWORD appSize) {
  auto fn = Export<Sigilane::SetSGLSettingsFn>(handle, Sigilane::kSetSGLSettings);
  return fn ? fn(handle, blob, size, appData, appSize) : 0;
}

#ifdef QV_SGL_UIKIT
// Without the export the buffer and the flag stay untouched and the answer is -1, with the same
// warning as in CheckConflict.
int SglDllLoader::DisplayUI(Handle handle, HWND owner, BYTE* buffer, DWORD size, int* markingOn) {
  auto fn = Export<Sigilane::DisplayUIFn>(handle, Sigilane::kDisplayUI);
  int rc = fn ? fn(handle, owner, buffer, size, markingOn) : -1;
  if (rc == -1) Warn(owner);
  return rc;
}

int SglDllLoader::GetSizeOfSettings(Handle handle) {
  auto fn = Export<Sigilane::GetSizeOfSettingsFn>(handle, Sigilane::kGetSizeOfSettings);
  return fn ? fn(handle) : -1;
}
#endif

#ifdef QV_SGL_RENDKIT
int SglDllLoader::SetJobInfo(Handle handle, const void* jobInfo) {
  auto fn = Export<Sigilane::SetJobInfoFn>(handle, Sigilane::kSetJobInfo);
  return fn ? fn(handle, jobInfo) : 0;
}

int SglDllLoader::AddSlm(Handle handle, const char* inputFile, const char* outputFile, const void* jobRecord,
                         int outputNumber) {
  auto fn = Export<Sigilane::AddSLMFn>(handle, Sigilane::kAddSLM);
  return fn ? fn(handle, inputFile, outputFile, jobRecord, outputNumber) : 0;
}
#endif

}  // namespace Qvpf
