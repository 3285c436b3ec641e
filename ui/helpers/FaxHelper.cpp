/*
 * Loads the fax helper DLL that the printer description names and runs its fax dialogs and phone
 * book. The constructor resolves the exports into binding_, and each call checks its own export
 * first, as a DLL may lack some. The three starts share RunStart, which sets the help file, passes
 * a folder or registry key in a buffer and reads the result from that same buffer. A returned
 * cover record is flattened into one block so the DLL's memory can be released. The address
 * callback gets no context argument, so it relies on g_callbackData, set at registration.
 */
#include "FaxHelper.h"

#include <cstring>

#include "AdcControl.h"
#include "paper/PaperInfo.h"
#include "stand/machine.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"
#include "win/registry.h"

namespace Qvpf {
namespace {

using SetHelpFaxFn = LONG (*)(const WCHAR*);
using PhonebookFn = void (*)(HWND, const WCHAR*);
using StartFn = LONG (*)(void*, HWND, BYTE*, DWORD);
using StartExFn = LONG (*)(void*, HWND, BYTE*, DWORD, HANDLE, FaxCoverInfo*);
using StartAioFn = LONG (*)(void*, HWND, BYTE*);
using FreeFn = LONG (*)(FaxCoverInfo*);
using AddressCallback = BOOL (*)(WORD*, WCHAR*);
using SetupCallbackFn = LONG (*)(AddressCallback);

constexpr UINT kFaxFolderString = 20846;
constexpr UINT kFaxKeyString = 20835;
constexpr size_t kAddressChars = 255;

// Borrowed, never deleted here. While it is null, FaxAddressCallback answers FALSE.
IDataMgr* g_callbackData = nullptr;

struct ResetRegistration {
  ResetRegistration() {
    Stand::RegisterReset("qvui fax callback data", [] { g_callbackData = nullptr; });
  }
} g_resetRegistration;

// Goes through void (*)() because compilers accept that type as a neutral step between unrelated
// function pointers. Nothing checks F against the export, so the aliases above must match the
// DLL's signatures.
template <class F>
F As(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

size_t WideLength(const WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Characters of a multi-string up to and with its final empty string.
size_t MultiLength(const WCHAR* s) {
  // For "a", "bc" and the final empty string, n grows to 2 and then 5, and the result is 6. An
  // empty list gives 1.
  size_t n = 0;
  while (s[n]) n += WideLength(s + n) + 1;
  return n + 1;
}

}  // namespace

// Packs the record and its texts into one allocation: header, multi-string, then the strings in
// index order. The header's pointers lead into the block itself, so the holder may be moved, but a
// byte copy of the block would still point at the original. Null members stay null.
void FlattenFaxCover(const FaxCoverInfo& cover, FaxCoverHolder& holder) {
  size_t size = sizeof(FaxCoverInfo);
  size_t multi = cover.multi ? MultiLength(cover.multi) : 0;
  size += multi * sizeof(WCHAR);
  // Must count exactly what the placing loop below copies, terminators included; a smaller sum
  // would let memcpy run past the block.
  for (const WCHAR* s : cover.strings)
    if (s) size += (WideLength(s) + 1) * sizeof(WCHAR);

  auto block = std::make_unique<BYTE[]>(size);
  FaxCoverInfo header = cover;
  BYTE* at = block.get() + sizeof(FaxCoverInfo);
  auto place = [&at](const WCHAR* text, size_t chars) {
    std::memcpy(at, text, chars * sizeof(WCHAR));
    WCHAR* copy = reinterpret_cast<WCHAR*>(at);
    at += chars * sizeof(WCHAR);
    return copy;
  };
  if (cover.multi) header.multi = place(cover.multi, multi);
  for (size_t i = 0; i < 7; ++i)
    if (cover.strings[i]) header.strings[i] = place(cover.strings[i], WideLength(cover.strings[i]) + 1);
  // Copied last, because the header's pointers are known only once the texts are placed.
  std::memcpy(block.get(), &header, sizeof header);
  holder.block = std::move(block);
  holder.size = size;
}

// binding_ exists even when no DLL is found, so the methods can test its loaded flag without a
// null check. The early returns leave that flag unset, and the starts then answer 0.
CDFaxHandlerProxy::CDFaxHandlerProxy(CSystemUIInfo* host, IDataMgr* data)
    : host_(host), data_(data), binding_(std::make_unique<FaxHelperBinding>()) {
  std::string name;
  if (!data_ || FAILED(data_->GetGlobalAttributeText("*DFaxDLL:", name)) || name.empty()) return;
  std::u16string folder = PluginFolder();
  if (folder.empty()) return;
  // With a full path, this flag makes Windows look for the DLL's own dependencies in the DLL's
  // folder instead of the host program's. Folder and name are joined without adding a separator.
  HMODULE module = LoadInPluginContext(folder + Utf8ToWide(name), LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return;
  FaxHelperBinding& b = *binding_;
  b.module = module;
  b.setHelpFax = GetProcAddress(module, "SetHelpFax");
  b.uiPhonebook = GetProcAddress(module, "uiPhonebook");
  b.startDocFax = GetProcAddress(module, "StartDocFax");
  b.startDocFaxEx = GetProcAddress(module, "StartDocFaxEx");
  b.startDocFaxAio = GetProcAddress(module, "StartDocFaxAio");
  b.freeAllocatedMemory = GetProcAddress(module, "FreeAllocatedMemory_Fax");
  b.setupCallback = GetProcAddress(module, "SetupGDPCallbackAio");
  b.loaded = 1;
}

CDFaxHandlerProxy::~CDFaxHandlerProxy() {
  if (binding_->loaded && binding_->module) FreeLibrary(binding_->module);
}

LONG CDFaxHandlerProxy::SetHelpFax() {
  if (!binding_->loaded || !binding_->setHelpFax || !host_) return 0;
  std::u16string help;
  if (!host_->GetHelpFilePath(help) || help.empty()) return 0;
  return As<SetHelpFaxFn>(binding_->setHelpFax)(help.c_str());
}

std::u16string CDFaxHandlerProxy::GetFaxDataFolder() {
  std::u16string folder;
  std::string model;
  if (!data_ || !data_->LoadString(kFaxFolderString, folder) || folder.empty()) return {};
  if (FAILED(data_->GetGlobalAttributeText("*ModelName:", model)) || model.empty()) return {};
  return folder + u"\\" + Utf8ToWide(model);
}

// Creates the shared folder, stores its path as the default value of a per-user key and returns
// the key's name, not the folder. An empty result means failure. If no folder path is found, only
// the creation is skipped and the key gets an empty value.
std::u16string CDFaxHandlerProxy::PrepareFaxDataKey() {
  if (!data_) return {};
  std::u16string folder = GetSharedFolderPath(
      [](void* data, UINT id, std::u16string& text) { return static_cast<IDataMgr*>(data)->LoadString(id, text); },
      data_, kFaxDataFolderString);
  if (!folder.empty()) {
    int rc = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // "Exists" is accepted only for a folder, not a file of that name.
    DWORD attributes = GetFileAttributesW(folder.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is ruled
    // out first.
    bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (rc != ERROR_SUCCESS && !((rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS) && isFolder)) return {};
  }
  std::u16string key;
  if (!data_->LoadString(kFaxKeyString, key) || key.empty()) return {};
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return {};
  // The size is in bytes and includes the terminator: a path of 10 characters is stored as 22
  // bytes.
  LSTATUS rc = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? key : std::u16string();
}

DWORD CDFaxHandlerProxy::GetFaxFlags() {
  std::string value;
  DWORD flags = 32;
  if (data_ && SUCCEEDED(data_->GetValue("PDLKind", value)) && value == "PS") flags = 48;
  if (data_ && SUCCEEDED(data_->GetValue("PhonebookExpansion", value)) && value == "True") flags += 2;
  return flags;
}

// Looks at the printer's default paper size, not the current one. PS with phone book expansion and
// Letter gives 48 + 2 + 4 + 8 = 62.
DWORD CDFaxHandlerProxy::GetFaxFlagsEx() {
  DWORD flags = GetFaxFlags() + 4;
  std::vector<std::string> defaults;
  if (data_ && SUCCEEDED(data_->GetFeatureAttributeList("PaperSize", "DefaultOption", defaults)) &&
      !defaults.empty() && defaults.front() == "Letter")
    flags += 8;
  return flags;
}

// Returns 0 both when the helper cannot be started and when it answers 0; only the second sets
// cancelled. The flag is never cleared here, so the caller must start it at false. result changes
// only when the answer is 1.
LONG CDFaxHandlerProxy::RunStart(Start kind, HWND owner, std::string& result, FaxCoverHolder* cover,
                                 bool& cancelled) {
  if (!binding_->loaded || SetHelpFax() == 0) return 0;
  std::vector<BYTE> buffer(kFaxResultBufferSize, 0);
  // Aio is given the model's folder, the other two the registry key. Plain may go on with an empty
  // text.
  std::u16string text = kind == Start::Aio ? GetFaxDataFolder() : PrepareFaxDataKey();
  if (text.empty() && kind != Start::Plain) return 0;
  // Never the buffer's last character, so it stays terminated.
  size_t chars = std::min(text.size(), kFaxResultBufferSize / sizeof(WCHAR) - 1);
  std::memcpy(buffer.data(), text.data(), chars * sizeof(WCHAR));

  LONG rc = 0;
  FaxCoverInfo record{};
  switch (kind) {
    case Start::Plain:
      if (!binding_->startDocFax) return 0;
      rc = As<StartFn>(binding_->startDocFax)(nullptr, owner, buffer.data(), GetFaxFlags());
      break;
    case Start::Ex:
      if (!binding_->startDocFaxEx) return 0;
      rc = As<StartExFn>(binding_->startDocFaxEx)(nullptr, owner, buffer.data(), GetFaxFlagsEx(),
                                                   host_ ? host_->Printer() : nullptr, &record);
      break;
    case Start::Aio:
      if (!binding_->startDocFaxAio) return 0;
      rc = As<StartAioFn>(binding_->startDocFaxAio)(nullptr, owner, buffer.data());
      break;
  }
  if (rc == 0) cancelled = true;
  if (rc == 1) {
    if (kind == Start::Ex && cover) {
      cover->block.reset();
      cover->size = 0;
      // Has to come before the release below, since the record's pointers lead into the DLL's
      // memory.
      FlattenFaxCover(record, *cover);
      if (binding_->freeAllocatedMemory) As<FreeFn>(binding_->freeAllocatedMemory)(&record);
    }
    const char* bytes = reinterpret_cast<const char*>(buffer.data());
    // The helper's answer is read as narrow text, although the input was wide; strnlen keeps the
    // read inside the buffer if no terminator was written.
    result.assign(bytes, strnlen(bytes, buffer.size()));
  }
  return rc;
}

LONG CDFaxHandlerProxy::StartDocFax(HWND owner, std::string& result, bool& cancelled) {
  return RunStart(Start::Plain, owner, result, nullptr, cancelled);
}
LONG CDFaxHandlerProxy::StartDocFaxEx(HWND owner, std::string& result, FaxCoverHolder& cover, bool& cancelled) {
  return RunStart(Start::Ex, owner, result, &cover, cancelled);
}
LONG CDFaxHandlerProxy::StartDocFaxAio(HWND owner, std::string& result, bool& cancelled) {
  return RunStart(Start::Aio, owner, result, nullptr, cancelled);
}

// Each step skips a string and its terminator until the empty string that ends the list. out is
// cleared even on failure, and an empty list counts as success.
bool CDFaxHandlerProxy::MultiSzToVector(const FaxCoverHolder& cover, std::vector<std::u16string>& out) {
  out.clear();
  if (!cover.block || cover.size < sizeof(FaxCoverInfo) || !cover.Info()->multi) return false;
  for (const WCHAR* s = cover.Info()->multi; *s; s += WideLength(s) + 1) out.emplace_back(s);
  return true;
}

LONG CDFaxHandlerProxy::RegisterAddressCallback() {
  if (!binding_->loaded || !binding_->setupCallback) return 0;
  // Set before the DLL learns of the callback, so a call made at once finds its data. The pointer
  // is shared by the process: the last proxy to register wins.
  SetFaxCallbackDataMgr(data_);
  return As<SetupCallbackFn>(binding_->setupCallback)(&FaxAddressCallback);
}

// True means only that the phone book was called; uiPhonebook returns nothing to judge by.
bool CDFaxHandlerProxy::OpenPhonebook(HWND dialog) {
  if (!binding_->setupCallback || RegisterAddressCallback() == 0 || SetHelpFax() == 0) return false;
  std::u16string folder = GetFaxDataFolder();
  if (folder.empty() || !binding_->uiPhonebook) return false;
  As<PhonebookFn>(binding_->uiPhonebook)(dialog, folder.c_str());
  return true;
}

void SetFaxCallbackDataMgr(IDataMgr* data) { g_callbackData = data; }

// On TRUE, flag 1 means an address was written, and flag 0 a local port with address left
// untouched. On FALSE neither is written. The buffer needs room for 256 characters: up to 255 of
// text and the terminator.
BOOL FaxAddressCallback(WORD* flag, WCHAR* address) {
  if (!flag || !address || !g_callbackData) return FALSE;
  CADCInfomationControl control(nullptr, g_callbackData);
  if (control.IsLocalPort()) {
    *flag = 0;
    return TRUE;
  }
  std::string found;
  if (control.Execute(CADCInfomationControl::kAddressLookup, found) != 0) return FALSE;
  std::u16string wide = AnsiToWide(found);
  size_t chars = std::min(wide.size(), kAddressChars);
  std::memcpy(address, wide.data(), chars * sizeof(WCHAR));
  address[chars] = 0;
  *flag = 1;
  return TRUE;
}

}  // namespace Qvpf
