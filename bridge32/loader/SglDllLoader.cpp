#include "loader/SglDllLoader.h"

#include <cstdlib>
#include <cstring>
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

struct LoaderState {
  Kernel kernel;
  HMODULE product = nullptr;  // of the last load
};

LoaderState& State() {
  static LoaderState* s = [] {
    auto* st = new LoaderState;
    Stand::RegisterReset("document-marking loader", [st] { *st = LoaderState{}; });
    return st;
  }();
  return *s;
}

constexpr DWORD kAlteredSearchPath = 8;
constexpr size_t kPathBytes = 256;

// CP932: "警告" and "An unexpected error occurred. The changes to the hidden
// print settings are discarded."
constexpr const char kWarningCaption[] = "\x8C\x78\x8D\x90";
constexpr const char kWarningText[] =
    "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82"
    "\xB5\x82\xBD\x81\x42\x0A\x5B\x89\x42\x82\xB5\x88\xF3\x8D\xFC\x82\xCC\x90\xDD\x92\xE8\x5D\x82\xCC\x95\xCF\x8D"
    "\x58\x82\xCD\x94\x6A\x8A\xFC\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81\x42";
static_assert(sizeof(kWarningText) - 1 == 71, "warning text bytes");

class Key {
 public:
  Key(HKEY parent, const char* name) {
    if (!parent || RegOpenKeyExA(parent, name, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// "DRVIFInstallPath" as NUL-terminated ANSI text of at most 255 bytes.
bool ReadInstallPath(char (&path)[kPathBytes]) {
  std::memset(path, 0, sizeof path);
  Key product(HKEY_LOCAL_MACHINE, Sigilane::kProductKey);
  if (!product.get()) return false;
  DWORD type = 0, size = sizeof path;
  if (RegQueryValueExA(product.get(), Sigilane::kPathValue, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
      ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // A path that fills the buffer without its terminator is not cut short.
  if (std::memchr(path, 0, sizeof path) == nullptr) return false;
  return path[0] != 0;
}

bool BindKernel() {
  Kernel& k = State().kernel;
  if (k.module && k.loadLibraryEx && k.freeLibrary && k.getProcAddress) return true;
  k = Kernel{};
  HMODULE module = GetModuleHandleA("KERNEL32");
  if (!module) return false;
  auto load = reinterpret_cast<LoadLibraryExAFn>(GetProcAddress(module, "LoadLibraryExA"));
  auto free = reinterpret_cast<FreeLibraryFn>(GetProcAddress(module, "FreeLibrary"));
  auto proc = reinterpret_cast<GetProcAddressFn>(GetProcAddress(module, "GetProcAddress"));
  if (!load || !free || !proc) return false;
  k = Kernel{module, load, free, proc};
  return true;
}

// The export looked up again on every call: nothing is cached.
template <class Fn>
Fn Export(const char* name) {
  const LoaderState& s = State();
  if (!s.product || !s.kernel.getProcAddress) return nullptr;
  return reinterpret_cast<Fn>(s.kernel.getProcAddress(s.product, name));
}

void Warn(HWND owner) {
  if (owner) MessageBoxA(owner, kWarningText, kWarningCaption, MB_OK | MB_ICONWARNING);
}

// The double-quoted names of a "PRINTERS" value's data, each whole.
bool ListsName(std::string_view data, std::string_view name) {
  size_t pos = 0;
  while ((pos = data.find('"', pos)) != std::string_view::npos) {
    size_t end = data.find('"', pos + 1);
    if (end == std::string_view::npos) return false;
    if (data.substr(pos + 1, end - pos - 1) == name) return true;
    pos = end + 1;
  }
  return false;
}

bool IsTypeValueName(std::string_view valueName) {
  return valueName.find("TYPE_") != std::string_view::npos && valueName.size() > 5 && valueName[5] >= '0' &&
         valueName[5] <= '9';
}

}  // namespace

void SglDllLoader::Reset() { State() = LoaderState{}; }

bool SglDllLoader::IsProductInstalled() {
  char path[kPathBytes];
  if (!ReadInstallPath(path)) return false;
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
  std::vector<char> name(size_t(longestName) + 1), data(size_t(longestData) + 1);
  for (DWORD i = 0; i < values; ++i) {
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
  if (!ReadInstallPath(path) || !BindKernel()) return 0;
  LoaderState& s = State();
  s.product = s.kernel.loadLibraryEx(path, nullptr, kAlteredSearchPath);
  if (!s.product) return 0;
  Handle handle = 0;
  if (auto create = Export<Sigilane::CreateHandleFn>(Sigilane::kCreateHandle))
    handle = create(printer, driver, pdl, number);
  if (handle == 0) {
    s.kernel.freeLibrary(s.product);
    s.product = nullptr;
  }
  return handle;
}

int SglDllLoader::ReleaseHandle(Handle handle) {
  int rc = 0;
  if (auto release = Export<Sigilane::ReleaseHandleFn>(Sigilane::kReleaseHandle)) rc = release(handle);
  LoaderState& s = State();
  if (s.product && s.kernel.freeLibrary) s.kernel.freeLibrary(s.product);
  s.product = nullptr;
  return rc;
}

int SglDllLoader::CheckConflict(Handle handle, SglIdRecord* records, const BYTE* blob, DWORD size, HWND owner) {
  auto check = Export<Sigilane::CheckConflictFn>(Sigilane::kCheckConflict);
  int rc = check ? check(handle, records, blob, size, owner) : -1;
  if (rc == -1) Warn(owner);
  return rc;
}

int SglDllLoader::GetIDList(Handle handle, SglIdRecord* records) {
  auto fn = Export<Sigilane::GetIDListFn>(Sigilane::kGetIDList);
  return fn ? fn(handle, records) : 0;
}

int SglDllLoader::GetNumOfIDs(Handle handle) {
  auto fn = Export<Sigilane::GetNumOfIDsFn>(Sigilane::kGetNumOfIDs);
  return fn ? fn(handle) : -1;
}

int SglDllLoader::GetNumOfOutputs(Handle handle) {
  auto fn = Export<Sigilane::GetNumOfOutputsFn>(Sigilane::kGetNumOfOutputs);
  return fn ? fn(handle) : -1;
}

int SglDllLoader::SetDriverSettings(Handle handle, SglIdRecord* records) {
  auto fn = Export<Sigilane::SetDriverSettingsFn>(Sigilane::kSetDriverSettings);
  return fn ? fn(handle, records) : 0;
}

int SglDllLoader::SetSglSettings(Handle handle, const BYTE* blob, DWORD size, const BYTE* appData, DWORD appSize) {
  auto fn = Export<Sigilane::SetSGLSettingsFn>(Sigilane::kSetSGLSettings);
  return fn ? fn(handle, blob, size, appData, appSize) : 0;
}

#ifdef QV_SGL_UIKIT
int SglDllLoader::DisplayUI(Handle handle, HWND owner, BYTE* buffer, DWORD size, int* markingOn) {
  auto fn = Export<Sigilane::DisplayUIFn>(Sigilane::kDisplayUI);
  int rc = fn ? fn(handle, owner, buffer, size, markingOn) : -1;
  if (rc == -1) Warn(owner);
  return rc;
}

int SglDllLoader::GetSizeOfSettings(Handle handle) {
  auto fn = Export<Sigilane::GetSizeOfSettingsFn>(Sigilane::kGetSizeOfSettings);
  return fn ? fn(handle) : -1;
}
#endif

#ifdef QV_SGL_RENDKIT
int SglDllLoader::SetJobInfo(Handle handle, const void* jobInfo) {
  auto fn = Export<Sigilane::SetJobInfoFn>(Sigilane::kSetJobInfo);
  return fn ? fn(handle, jobInfo) : 0;
}

int SglDllLoader::AddSlm(Handle handle, const char* inputFile, const char* outputFile, const void* jobRecord,
                         int outputNumber) {
  auto fn = Export<Sigilane::AddSLMFn>(Sigilane::kAddSLM);
  return fn ? fn(handle, inputFile, outputFile, jobRecord, outputNumber) : 0;
}
#endif

}  // namespace Qvpf
