/*
 * Shows the system's open and save dialogs by filling an OPENFILENAMEW from the caller's settings
 * and calling a dialog function looked up by name. Both classes go the same way: texts are copied
 * into fixed buffers, the start folder is checked or replaced, the filters are flattened, the
 * library is loaded, the dialog runs through RunInPluginContext, and the chosen path is split into
 * folder and name. The structure points into those buffers, so they must live until the choice has
 * been split. The out texts are written after a successful showing and are otherwise left alone.
 */
#include "FileDialogs.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Module.h"
#include "paper/PaperInfo.h"
#include "win/files.h"
#include "win/modules.h"
#include "win/text.h"

namespace Qvpf {

namespace {

using FileDialogFn = BOOL (*)(LPOPENFILENAMEW);
using ErrorFn = DWORD (*)();

// The library by name, held for one showing.
class CommonDialogs {
 public:
  // A failed load leaves module_ null; Lookup then gives null and the showing ends as false.
  CommonDialogs() : module_(LoadLibraryW(u"Comdlg32.dll")) {}
  ~CommonDialogs() {
    // Functions got from Lookup must not be called after this, so the object has to outlive each
    // call into the library.
    if (module_) FreeLibrary(module_);
  }
  // A copy would release the same library reference a second time.
  CommonDialogs(const CommonDialogs&) = delete;
  CommonDialogs& operator=(const CommonDialogs&) = delete;
  template <class Fn>
  Fn Lookup(const char* name) const {
    // Fn is not checked against the export, so the caller must give the matching signature. A
    // missing library and a missing export both give null.
    return module_ ? reinterpret_cast<Fn>(GetProcAddress(module_, name)) : nullptr;
  }

 private:
  HMODULE module_;
};

// At most size - 1 characters and the null.
void CopyBounded(WCHAR* out, size_t size, const std::u16string& text) {
  // size must be at least 1, since size - 1 would wrap at 0. With 400 characters and size 260, n
  // is 259 and the null goes to out[259].
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// False covers a missing library or export, a plug-in context that could not be entered, and a
// dialog that was cancelled or failed; the caller cannot tell them apart from the result.
bool RunFileDialog(const CommonDialogs& library, const char* name, OPENFILENAMEW& ofn) {
  FileDialogFn show = library.Lookup<FileDialogFn>(name);
  if (!show) return false;
  return RunInPluginContext(FALSE, [&]() -> BOOL { return show(&ofn); }) != FALSE;
}

// Drive and directory of the chosen path, and the chosen name.
void SplitChoice(const WCHAR* path, const WCHAR* title, std::u16string& folder, std::u16string& fileName) {
  WCHAR drive[MAX_PATH] = {}, dir[MAX_PATH] = {}, base[MAX_PATH] = {}, ext[MAX_PATH] = {};
  _wsplitpath_s(path, drive, MAX_PATH, dir, MAX_PATH, base, MAX_PATH, ext, MAX_PATH);
  WCHAR joined[MAX_PATH] = {};
  // Joining just drive and directory keeps the trailing backslash: "C:\a\b.txt" gives "C:" and
  // "\a\", so the folder is "C:\a\".
  _wmakepath_s(joined, MAX_PATH, drive, dir, nullptr, nullptr);
  folder = joined;
  fileName = title;
}

// Folds a to z and leaves other letters as they are, so the result does not depend on the locale.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// `path` is `folder` or lies below it.
bool IsWithin(std::u16string_view path, std::u16string_view folder) {
  while (!folder.empty() && folder.back() == u'\\') folder.remove_suffix(1);
  // An empty folder contains nothing. A known folder that could not be found therefore matches no
  // path.
  if (folder.empty() || path.size() < folder.size() || !SameText(path.substr(0, folder.size()), folder)) return false;
  // The character after the shared part must be a separator, otherwise "C:\Windows2" would count
  // as lying in "C:\Windows".
  return path.size() == folder.size() || path[folder.size()] == u'\\';
}

// A level that names a device ("NUL", "COM1.txt", ...) rather than a folder.
bool IsDeviceName(std::u16string_view level) {
  // The extension and the blanks before it do not count: "nul .txt" becomes "nul " and then "nul".
  level = level.substr(0, level.find(u'.'));
  while (!level.empty() && level.back() == u' ') level.remove_suffix(1);
  for (const char16_t* name : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$", u"CLOCK$"})
    if (SameText(level, name)) return true;
  // One digit must follow, so "COM1" is a device while "COM10" has five characters and passes.
  if (level.size() == 4 && (SameText(level.substr(0, 3), u"COM") || SameText(level.substr(0, 3), u"LPT")) &&
      level[3] >= u'0' && level[3] <= u'9')
    return true;
  return false;
}

std::u16string KnownFolder(int csidl) {
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder))) return {};
  return folder;
}

// The folder resolved to a whole path on a local drive when it is one the
// user may make levels in: written as a plain path (no "." or "..", no
// device), not in the system's own folders, not in another user's profile.
// Empty otherwise. The value comes from settings a favourite or a
// pre-configuration may carry.
std::u16string FolderToCreate(const std::u16string& folder) {
  // A drive, a colon and a separator are required, which refuses "C:x" (relative to the drive's
  // current folder), "\x" and "\\server\share".
  if (folder.size() < 3 || folder[1] != u':' || (folder[2] != u'\\' && folder[2] != u'/')) return {};
  // Walks the levels after "C:\". Doubled or trailing separators give empty levels, which pass and
  // are folded later.
  for (size_t at = 3; at <= folder.size();) {
    size_t end = folder.find_first_of(u"\\/", at);
    if (end == std::u16string::npos) end = folder.size();
    const std::u16string_view level(folder.data() + at, end - at);
    // The raw text is tested before it is resolved, because GetFullPathNameW would fold ".." away
    // and the level could no longer be seen here.
    if (level == u"." || level == u".." || IsDeviceName(level) || level.find_first_of(u":*?\"<>|") != level.npos)
      return {};
    at = end + 1;
  }
  WCHAR full[MAX_PATH] = {};
  const DWORD n = GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
  // 0 means failure. MAX_PATH or more is the size the call would have needed, and the buffer then
  // holds no usable path.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string path(full, n);
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  for (int csidl : {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES})
    if (IsWithin(path, KnownFolder(csidl))) return {};
  // Built on the path's own drive, so "D:\Program Files (x86)" is refused as well.
  if (IsWithin(path, path.substr(0, 3) + u"Program Files (x86)")) return {};
  const std::u16string profile = KnownFolder(CSIDL_PROFILE);
  // With the profile "C:\Users\me", everything from "C:\Users" down is refused except what lies in
  // "C:\Users\me" or "C:\Users\Public".
  const size_t cut = profile.rfind(u'\\');
  if (cut != std::u16string::npos && IsWithin(path, profile.substr(0, cut)) && !IsWithin(path, profile) &&
      !IsWithin(path, profile.substr(0, cut + 1) + u"Public"))
    return {};
  return path;
}

// Makes every missing level of the folder; a folder the user may not make
// and a level that cannot be made send the dialog to the documents folder.
void CreateLevels(std::u16string& folder) {
  const std::u16string resolved = FolderToCreate(folder);
  if (resolved.empty()) {
    folder = GetMyDocumentsFolder();
    return;
  }
  folder = resolved;
  // CreateDirectoryW makes one level at a time, so parents come first: "C:\a\x" is tried as "C:"
  // (skipped), "C:\a" and then the whole path.
  for (size_t at = folder.find(u'\\'); ; at = folder.find(u'\\', at + 1)) {
    const std::u16string prefix = at == std::u16string::npos ? folder : folder.substr(0, at);
    // "C:" and "" are no folders to make.
    if (!prefix.empty() && prefix.back() != u':' && !PathIsDirectoryW(prefix.c_str()) &&
        !CreateDirectoryW(prefix.c_str(), nullptr)) {
      // Levels made before the failing one stay on the disk.
      folder = GetMyDocumentsFolder();
      return;
    }
    if (at == std::u16string::npos) return;
  }
}

}  // namespace

void DestroyWStringPair(WStringPair& pair) {
  pair.second.clear();
  pair.second.shrink_to_fit();
  pair.first.clear();
  pair.first.shrink_to_fit();
}

void WriteFilterText(const std::vector<WStringPair>& filters, WCHAR* buffer, size_t size) {
  // The cleared buffer supplies the null after each text and the final one, so the copies below
  // write characters alone.
  std::memset(buffer, 0, size * sizeof(WCHAR));
  size_t used = 0;
  for (const WStringPair& pair : filters) {
    // For "D1" and "P1" this is 6. A next pair with a 250-character pattern needs 254, and 6 + 254
    // + 1 = 261 exceeds 260, so the loop ends there and later pairs are dropped too.
    const size_t need = pair.first.size() + 1 + pair.second.size() + 1;
    // The final null must still fit after the pair.
    if (used + need + 1 > size) break;
    std::memcpy(buffer + used, pair.first.data(), pair.first.size() * sizeof(WCHAR));
    used += pair.first.size() + 1;
    std::memcpy(buffer + used, pair.second.data(), pair.second.size() * sizeof(WCHAR));
    used += pair.second.size() + 1;
  }
}

// ---- open ----

CCommOpenFileDlg::~CCommOpenFileDlg() {
  for (WStringPair& pair : filters_) DestroyWStringPair(pair);
}

// True means the folder already existed. False means it was just made or was replaced, so the
// caller must go on with the text now in `folder`.
bool CCommOpenFileDlg::PrepareDirectory(std::u16string& folder) {
  if (PathIsDirectoryW(folder.c_str())) return true;
  if (!createMissingDir) {
    WCHAR current[MAX_PATH] = {};
    DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    // A failed call or a path too long for the buffer leaves the folder empty.
    folder.assign(current, n < MAX_PATH ? n : 0);
    return false;
  }
  CreateLevels(folder);
  return false;
}

// The block must come in zeroed, because members not set here keep what they held, and it must
// stay in place while ofn is used, since ofn points into it.
bool CCommOpenFileDlg::PrepareOpenFileName(Block& block) {
  OPENFILENAMEW& ofn = block.ofn;
  ofn.lStructSize = sizeof(OPENFILENAMEW);
  ofn.hwndOwner = owner_;
  ofn.Flags = flags_;
  ofn.lpstrFile = block.file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = block.fileTitle;
  ofn.nMaxFileTitle = MAX_PATH;
  CopyBounded(block.title, MAX_PATH, title_);
  ofn.lpstrTitle = block.title;
  // Works on a copy, so initialDir_ keeps the caller's wish and is tested anew at the next
  // showing.
  std::u16string folder = initialDir_;
  PrepareDirectory(folder);
  CopyBounded(block.initialDir, MAX_PATH, folder);
  ofn.lpstrInitialDir = block.initialDir;
  WriteFilterText(filters_, block.filter, MAX_PATH);
  ofn.lpstrFilter = block.filter;
  ofn.nFilterIndex = 1;
  return true;
}

bool CCommOpenFileDlg::ShowDialog(std::u16string& folder, std::u16string& fileName) {
  auto block = std::make_unique<Block>();
  std::memset(block.get(), 0, sizeof(Block));
  PrepareOpenFileName(*block);
  CommonDialogs library;
  if (!RunFileDialog(library, "GetOpenFileNameW", block->ofn)) return false;
  SplitChoice(block->file, block->fileTitle, folder, fileName);
  return true;
}

// ---- save ----

CCommSaveFileDlg::~CCommSaveFileDlg() {
  for (WStringPair& pair : filters_) DestroyWStringPair(pair);
}

// Makes missing levels without needing a switch as the open dialog does, and returns true even
// when the folder was replaced.
bool CCommSaveFileDlg::PrepareDirectory(std::u16string& folder) {
  if (PathIsDirectoryW(folder.c_str())) return true;
  CreateLevels(folder);
  return true;
}

bool CCommSaveFileDlg::ShowDialog(std::u16string& folder, std::u16string& fileName) {
  WCHAR file[MAX_PATH] = {}, fileTitle[MAX_PATH] = {}, title[MAX_PATH] = {}, filter[MAX_PATH] = {},
        initialDir[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(OPENFILENAMEW);
  ofn.hwndOwner = owner_;
  ofn.Flags = flags_;
  if (!fileName_.empty()) CopyBounded(file, MAX_PATH, fileName_);
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = MAX_PATH;
  CopyBounded(title, MAX_PATH, title_);
  ofn.lpstrTitle = title;
  std::u16string start = initialDir_;
  PrepareDirectory(start);
  CopyBounded(initialDir, MAX_PATH, start);
  ofn.lpstrInitialDir = initialDir;
  WriteFilterText(filters_, filter, MAX_PATH);
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  // Points straight into defaultExt_, which must not change while the dialog is up.
  if (!defaultExt_.empty()) ofn.lpstrDefExt = defaultExt_.c_str();
  // One library object serves both calls below, so the error is asked for while the library that
  // failed is still loaded.
  CommonDialogs library;
  if (!RunFileDialog(library, "GetSaveFileNameW", ofn)) {
    // The reason is asked for, never reported.
    if (ErrorFn error = library.Lookup<ErrorFn>("CommDlgExtendedError"))
      RunInPluginContext(DWORD{0}, [&] { return error(); });
    return false;
  }
  SplitChoice(file, fileTitle, folder, fileName);
  return true;
}

}  // namespace Qvpf
