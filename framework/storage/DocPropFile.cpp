/*
 * Creates temporary files, records each under a per-user registry key, and later decides which may
 * be used or deleted. A registration is a value named by the full path, holding the owner's
 * top-level window and that window's instance handle. AcceptDocPropFile takes a path only if its
 * folder, name and registration all fit. RemoveStaleFiles deletes a file only when its window is
 * gone and its last write is old enough, and drops the registration after the file.
 */
#include "storage/DocPropFile.h"

#include <cstdint>
#include <vector>

#include "description/DxdLoader.h"
#include "util/PrinterUtil.h"

namespace Qvpf {

namespace {

// The high 32 bits of a FILETIME: 1000 units are about 4.97 days.
constexpr DWORD kStaleAgeHigh = 1000;

// Folds A to Z only; other letters must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = x - u'A' + u'a';
    if (y >= u'A' && y <= u'Z') y = y - u'A' + u'a';
    if (x != y) return false;
  }
  return true;
}

// Returns an empty text on failure. A result as large as the buffer or larger is the size needed,
// not a length written, so it counts as failure too.
std::u16string FullPath(const std::u16string& path) {
  WCHAR buffer[MAX_PATH * 2];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH * 2) return {};
  return std::u16string(buffer, n);
}

std::u16string TempFolder() {
  WCHAR temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(temp, n);
}

// Fixed width and byte order keep the stored form the same whatever the pointer size of the
// process: 0x0102 is stored as 02 01 and six zero bytes.
void PutLe64(BYTE* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

uint64_t GetLe64(const BYTE* at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{at[i]} << (8 * i);
  return v;
}

// The step limit ends the walk even if the parent chain changes underneath it. A null window stays
// null.
HWND TopLevel(HWND window) {
  HWND top = window;
  for (int guard = 0; guard < 1024; ++guard) {
    HWND parent = GetParent(top);
    if (!parent) break;
    top = parent;
  }
  return top;
}

}  // namespace

CDocPropFile::CDocPropFile(HANDLE printer) : keyPath_(GetUserRegistryRoot(printer) + u"\\TempFile") {}

// Leaves path empty on every failure, so callers test that.
void CDocPropFile::CreateTempFile(std::u16string& path, HWND owner) {
  path.clear();
  const std::u16string folder = TempFolder();
  if (folder.empty()) return;
  WCHAR name[MAX_PATH];
  // With 0 as the number, Windows picks a free name and also creates the file, so each failure
  // after this must delete it.
  if (GetTempFileNameW(folder.c_str(), u"qv", 0, name) == 0) return;
  std::u16string made = FullPath(name);
  if (made.empty() || !RegisterTempFile(made, owner)) {
    DeleteFileW(name);
    return;
  }
  path = made;
}

bool CDocPropFile::RegisterTempFile(const std::u16string& path, HWND window) {
  const HWND top = TopLevel(window);
  // Without a window both halves are stored as 0, and RemoveStaleFiles then goes by age alone.
  const LONG_PTR instance = top ? GetWindowLongPtrW(top, GWLP_HINSTANCE) : 0;
  BYTE data[16];
  PutLe64(data, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(top)));
  PutLe64(data + 8, static_cast<uint64_t>(static_cast<uintptr_t>(instance)));
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LSTATUS s = RegSetValueExW(key, path.c_str(), 0, REG_BINARY, data, sizeof data);
  RegCloseKey(key);
  return s == ERROR_SUCCESS;
}

bool CDocPropFile::UnregisterTempFile(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  const LSTATUS s = RegDeleteValueW(key, path.c_str());
  RegCloseKey(key);
  return s == ERROR_SUCCESS;
}

// Checks type and size without reading the data. Registry value names ignore case, so another
// casing of the path is found too.
bool CDocPropFile::IsRegistered(const std::u16string& fullPath) const {
  HKEY key = nullptr;
  if (fullPath.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  const LSTATUS s = RegQueryValueExW(key, fullPath.c_str(), nullptr, &type, nullptr, &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS && type == REG_BINARY && size == 16;
}

// Also tidies up: a registration whose file no longer exists is deleted. Returns true only if at
// least one usable entry was added, so an empty key gives false.
bool CDocPropFile::LoadRegisteredFiles(std::map<std::u16string, DocPropRegistration>& files) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
    return false;
  // Names are collected first, because deleting a value while enumerating shifts the indexes and
  // would skip entries.
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[MAX_PATH + 1];
    DWORD length = MAX_PATH + 1;
    const LSTATUS s = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) continue;  // longer than any path we register
    if (s != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  bool any = false;
  for (const std::u16string& name : names) {
    if (!FileExists(name.c_str(), nullptr)) {
      RegDeleteValueW(key, name.c_str());
      continue;
    }
    DocPropRegistration data{};
    DWORD type = 0, size = sizeof data;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size != sizeof data)
      continue;
    files[name] = data;
    any = true;
  }
  RegCloseKey(key);
  return any;
}

void CDocPropFile::RemoveStaleFiles() {
  std::map<std::u16string, DocPropRegistration> files;
  if (!LoadRegisteredFiles(files)) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  for (const auto& [path, data] : files) {
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(GetLe64(data.data())));
    const uint64_t instance = GetLe64(data.data() + 8);
    // Window handles are reused, so a live window counts as the owner only if its instance handle
    // matches the stored one.
    const bool gone =
        !IsWindow(window) ||
        static_cast<uint64_t>(static_cast<uintptr_t>(GetWindowLongPtrW(window, GWLP_HINSTANCE))) != instance;
    if (!gone) continue;
    WIN32_FIND_DATAW found{};
    if (!FileExists(path.c_str(), &found)) continue;
    const DWORD fileHigh = found.ftLastWriteTime.dwHighDateTime;
    // The first test keeps files dated in the future, whose unsigned difference would wrap to a
    // huge age. A difference of exactly 1000 is kept; 1001 is stale.
    if (now.dwHighDateTime < fileHigh || now.dwHighDateTime - fileHigh <= kStaleAgeHigh) continue;
    // If the delete fails, the registration stays and a later sweep can try again.
    if (DeleteFileW(path.c_str())) UnregisterTempFile(path);
  }
}

bool AcceptDocPropFile(HANDLE printer, const std::u16string& name, std::u16string& fullPath) {
  if (!IsRegularFilePath(name)) return false;
  // Resolved before any comparison, so ".." parts cannot make a path outside the temporary folder
  // look as if it were inside.
  const std::u16string full = FullPath(name);
  const std::u16string folder = FullPath(TempFolder());
  const size_t slash = full.rfind(u'\\');
  if (full.empty() || folder.empty() || slash == std::u16string::npos) return false;
  const std::u16string want = folder.back() == u'\\' ? folder : folder + u'\\';
  const std::u16string file = full.substr(slash + 1);
  // "qv" files are the stores' own, "ddm" files the device-data interface's.
  const bool ours = (file.size() >= 7 && EqualsNoCase(file.substr(0, 2), u"qv")) ||
                    (file.size() >= 8 && EqualsNoCase(file.substr(0, 3), u"ddm"));
  // The whole folder part must equal the temporary folder, so files in its subfolders are refused.
  if (!EqualsNoCase(full.substr(0, slash + 1), want) || !ours || !EqualsNoCase(file.substr(file.size() - 4), u".tmp"))
    return false;
  // A fitting name is not enough: the file must be registered for this printer's key. fullPath is
  // written only after this last check.
  if (!CDocPropFile(printer).IsRegistered(full)) return false;
  fullPath = full;
  return true;
}

}  // namespace Qvpf
