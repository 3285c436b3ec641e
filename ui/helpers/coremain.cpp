/*
 * Binds the process to one outside library and its entry point. LoadPrinterDll takes the base name
 * from the keeper's string table, checks name and folder, loads by full path and stores module and
 * function in globals that the getters return. The keeper and folder must be set before the first
 * successful load, since a complete binding is returned without looking at them again.
 */
#include "PrinterLibrary.h"
#include "Trace.h"
#include "stand/machine.h"
#include "util/ResourceHandler.h"

namespace Qvps {
namespace {

HMODULE g_module = nullptr;
FARPROC g_function = nullptr;
HMODULE g_keeper = nullptr;
std::u16string g_folder;
bool g_folderSet = false;

// Loaded modules are closed by a reset, so the binding goes with them.
struct CoreMainResetRegistration {
  CoreMainResetRegistration() {
    Stand::RegisterReset("qvps printer library", [] {
      g_module = nullptr;
      g_function = nullptr;
      g_keeper = nullptr;
      g_folder.clear();
      g_folderSet = false;
    });
  }
} g_coreMainResetRegistration;

constexpr int kBaseNameString = 2;
constexpr int kBaseNameMax = 256;

// Accepts a drive path such as "C:\Lib\" or a path starting with two backslashes; "Lib\" and
// "C:Lib" fail.
bool IsFullPath(const std::u16string& path) {
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return true;
  return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

// A base name that is one file name: the library comes from the driver
// folder only.
bool IsPlainName(const std::u16string& name) {
  return !name.empty() && name.find_first_of(u"\\/") == std::u16string::npos &&
         name.find(u"..") == std::u16string::npos;
}

}  // namespace

void SetPrinterDllKeeper(HMODULE keeper) { g_keeper = keeper; }
void SetPrinterDllFolder(std::u16string folder) {
  g_folder = std::move(folder);
  g_folderSet = true;
}
HMODULE PrinterDllModule() { return g_module; }
FARPROC PrinterDllFunction() { return g_function; }

bool LoadPrinterDll() {
  if (g_module && g_function) return true;
  WCHAR base[kBaseNameMax + 1] = {};
  int n = LoadStringW(g_keeper, kBaseNameString, base, kBaseNameMax + 1);
  if (n <= 0) return false;
  std::u16string baseName(base, static_cast<size_t>(n));
  std::u16string prefix = g_folderSet ? g_folder : std::u16string();
  std::u16string fileName = prefix + baseName + u".fpl";

  // Reached with a module only when an earlier load lacked the export; it is freed before the new
  // try.
  if (g_module) {
    FreeLibrary(g_module);
    g_module = nullptr;
    g_function = nullptr;
  }

  std::u16string folder = g_folderSet ? g_folder : Qvpf::PluginFolder();
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  HMODULE module = nullptr;
  // Stays the reported error when the checks below prevent a load.
  DWORD error = ERROR_INVALID_NAME;
  if (IsPlainName(baseName) && IsFullPath(folder)) {
    std::u16string path = folder + baseName + u".fpl";
    // With a full path, this flag makes the library's own dependencies be searched from its folder
    // instead of the application's.
    module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) error = GetLastError();
  }
  if (!module) {
    TraceWrite(kTraceError, "coremain", 610, nullptr, "Cannot load the Printer DLL [name = %S, err = %d].",
               fileName.c_str(), static_cast<int>(error));
    return false;
  }
  g_module = module;
  g_function = GetProcAddress(module, "OupmFunction");
  return g_function != nullptr;
}

}  // namespace Qvps
