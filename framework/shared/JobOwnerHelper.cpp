/*
 * Binds an optional library on demand and returns its encoded text in buffers of fixed size. The
 * binding holds all state between calls: the caller sets the manager, and loading fills in the
 * module and its exports. Both getters load for themselves, so no earlier call is needed, but the
 * owner of the binding must free it at the end. Each answer goes through a Scratch and is copied
 * out only after the export reports success.
 */
#include "shared/JobOwnerHelper.h"

#include <cstring>
#include <string>

#include "util/ResourceHandler.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using FromUserHostFn = LONG (*)(WORD, WORD, void*, char*, WORD*, DWORD*);
using FromInputFn = LONG (*)(WORD, const WCHAR*, WORD, void*, char*, WORD*, DWORD*);
using HostAddressFn = LONG (*)(char*, WORD*, WORD*);

// The step through void (*)() is the usual way to convert between unrelated function types without
// a compiler warning. Nothing checks the signature, so F must match the export exactly.
template <class F>
F As(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// The library does not know the caller's buffer: it writes into one far
// larger than any answer it may give, and only a bounded, terminated copy
// reaches the caller.
struct Scratch {
  // Zeroed, so an export that reports success without writing yields an empty text.
  char bytes[4096] = {};
  void CopyTo(char* output) {
    bytes[sizeof bytes - 1] = 0;
    // At most 255 characters, which leaves room for the NUL in the caller's 256 bytes.
    size_t n = strnlen(bytes, kJobOwnerBufferSize - 1);
    std::memcpy(output, bytes, n);
    output[n] = 0;
  }
};

}  // namespace

// An absent export does not fail the load; its pointer stays null and each getter tests the one it
// needs. A failed attempt is not remembered, so the next call tries again.
bool LoadJobOwnerHelper(JobOwnerHelperBinding& binding) {
  if (binding.module) return true;
  if (!binding.manager) return false;
  std::string name;
  if (FAILED(binding.manager->GetGlobalAttribute("*DHDLL:", name)) || name.empty()) return false;
  std::u16string folder = PluginFolder();
  if (folder.empty()) return false;
  std::u16string path = folder + Utf8ToWide(name);
  // With this flag the library's own dependencies are searched for from its folder, which needs a
  // full path.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return false;
  binding.module = module;
  binding.isValidOwnerString = GetProcAddress(module, "DHIsValidJobOwnerStringCodeAndLengthW");
  binding.ownerFromInput = GetProcAddress(module, "DHGetQJCLStringOfJobOwnerFromInputW");
  binding.ownerFromUserHost = GetProcAddress(module, "DHGetQJCLStringOfJobOwnerStringFromUserHostName");
  binding.hostAddress = GetProcAddress(module, "DHGetQJCLStringOfHostAddress");
  binding.nup = GetProcAddress(module, "DHGetQJCLStringOfNup");
  return true;
}

// Clears the export pointers along with the module, since they dangle once it is unloaded. The
// manager is kept, so the binding can load again.
void FreeJobOwnerHelper(JobOwnerHelperBinding& binding) {
  if (binding.module) FreeLibrary(binding.module);
  IDeviceModelMgr* manager = binding.manager;
  binding = JobOwnerHelperBinding{};
  binding.manager = manager;
}

bool GetJobOwnerName(JobOwnerHelperBinding& binding, char* output, WORD value) {
  if (!output || !binding.manager) return false;
  std::string source;
  // The user's choice is read only when the admin's cannot be; a readable but empty admin value
  // still wins.
  if (FAILED(binding.manager->GetValue("SpecifyJobOwnerName_Admin", source)) &&
      FAILED(binding.manager->GetValue("SpecifyJobOwnerName_User", source)))
    source.clear();

  Scratch scratch;
  DWORD extra = 0;
  WORD argument = value;
  LONG result = 0;
  if (source == "LoginName") {
    if (!LoadJobOwnerHelper(binding) || !binding.ownerFromUserHost) return false;
    result = As<FromUserHostFn>(binding.ownerFromUserHost)(5, 1, nullptr, scratch.bytes, &argument, &extra);
  } else if (source == "EnterName") {
    std::u16string owner;
    // Read before loading, so a missing name never brings the library in.
    if (FAILED(binding.manager->GetValue("JobOwnerName_User", owner))) return false;
    if (!LoadJobOwnerHelper(binding) || !binding.ownerFromInput) return false;
    result =
        As<FromInputFn>(binding.ownerFromInput)(5, owner.c_str(), 1, nullptr, scratch.bytes, &argument, &extra);
  } else {
    output[0] = 0;
    return false;
  }
  if (result == 0) return false;
  scratch.CopyTo(output);
  return true;
}

bool GetJobHostAddress(JobOwnerHelperBinding& binding, char* output, WORD value) {
  if (!output || !LoadJobOwnerHelper(binding) || !binding.hostAddress) return false;
  Scratch scratch;
  // The export takes both by address; what it leaves in them is dropped.
  WORD in = value, out = 0;
  if (As<HostAddressFn>(binding.hostAddress)(scratch.bytes, &in, &out) == 0) return false;
  scratch.CopyTo(output);
  return true;
}

}  // namespace Qvpf
