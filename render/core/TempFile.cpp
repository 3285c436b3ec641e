/*
 * Keeps temporary files on disk for a print job, either written at once or through a caller's 64
 * KB piece that gathers bytes at the file's end. A context goes through InitTempFile, then
 * CreateTempFile, which names, opens and registers the file, and ends with DeleteTempFile. Writes
 * pass from WriteTempFile through WriteRun to PutBytes, where a failed write asks the user and
 * either retries or makes the context unusable. The registry path for the bookkeeping is
 * process-wide state behind a mutex. The sweep uses that bookkeeping to delete files whose job is
 * gone, and CreateFolderPath stands apart from all this.
 */
#include "TempFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "PlatformServices.h"
#include "stand/machine.h"

namespace Rk {

namespace {

constexpr WCHAR kFixedRegistryPath[] = u"Software\\Dalmor Quorin\\QV KTW Printer Driver\\";

// `path` has to end in a backslash, because BookkeepingKey appends "TempFile\" straight to it.
struct RegistryPathState {
  std::mutex lock;
  // Once true, the path stays as it is until the registered reset runs, so the first printer root
  // wins.
  bool replaced = false;
  std::u16string path = kFixedRegistryPath;
};

// A function-local static is built on first use, so other static initialisers can reach it
// whatever order they run in.
RegistryPathState& PathState() {
  static RegistryPathState s;
  return s;
}

struct ResetPath {
  ResetPath() {
    Stand::RegisterReset("rendkit.tempfiles", [] {
      RegistryPathState& s = PathState();
      std::lock_guard<std::mutex> g(s.lock);
      s.replaced = false;
      s.path = kFixedRegistryPath;
    });
  }
} g_resetPath;

// Returns a copy made under the lock, so callers do their registry work without holding it.
std::u16string BookkeepingKey() {
  RegistryPathState& s = PathState();
  std::lock_guard<std::mutex> g(s.lock);
  return s.path + u"TempFile\\";
}

// A backslash separates registry keys, so a raw path would become a chain of nested keys. With
// slashes, C:\a\b.tmp turns into the single key name C:/a/b.tmp, which DeleteStaleTempFiles turns
// back.
std::u16string KeyNameOf(const WCHAR* path) {
  std::u16string name(path);
  for (auto& c : name)
    if (c == u'\\') c = u'/';
  return name;
}

// The gate for reading, writing, seeking, sizing and flushing. DeleteTempFile does not use it, so
// a cancelled file can still be closed and removed.
bool Usable(const TempFileContext* c) { return c && c->file != INVALID_HANDLE_VALUE && c->open == 1; }

// Folds ASCII letters only; any other letter has to match exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The folders MakeTempFileName tries, in order, each ending in "\".
int CandidateFolders(std::u16string folders[4]) {
  WCHAR buffer[MAX_PATH];
  int n = 0;
  auto add = [&](DWORD length) {
    // Zero means the call failed, and a length of MAX_PATH or more means the buffer was too small
    // and holds no usable path. Either way the folder is skipped, so the list can be shorter than
    // four.
    if (length == 0 || length >= MAX_PATH) return;
    std::u16string f(buffer, length);
    if (f.back() != u'\\') f += u'\\';
    folders[n++] = f;
  };
  add(GetTempPathW(MAX_PATH, buffer));
  add(GetWindowsDirectoryW(buffer, MAX_PATH));
  add(GetSystemDirectoryW(buffer, MAX_PATH));
  add(GetCurrentDirectoryW(MAX_PATH, buffer));
  return n;
}

// A disk-full text from the library is a format: it may hold one "%c" and
// no other conversion.
bool IsDriveFormat(const WCHAR* text) {
  int letters = 0;
  for (const WCHAR* p = text; *p; ++p) {
    if (*p != u'%') continue;
    if (p[1] == u'%') {
      ++p;
      continue;
    }
    if (p[1] != u'c') return false;
    ++letters;
    ++p;
  }
  return letters == 1;
}

// Writes the bytes to the file at `at`; a write that fails or writes
// nothing asks about a full disk and, with OK, goes on where it stopped.
// False when the user cancels (the context is then unusable) or the file
// cannot be positioned. `done` counts the bytes written in either case.
bool PutBytes(TempFileContext* c, DWORD at, const BYTE* bytes, DWORD length, DWORD* done = nullptr) {
  DWORD scratch = 0;
  DWORD& total = done ? *done : scratch;
  total = 0;
  // A file written at once keeps its pointer at the context's position.
  if (c->gather && SetFilePointer(c->file, LONG(at), nullptr, FILE_BEGIN) != at) return false;
  while (total < length) {
    DWORD written = 0;
    const bool ok = WriteFile(c->file, bytes + total, length - total, &written, nullptr) != FALSE;
    // Keeps `total` from passing `length`; otherwise the unsigned `length - total` would wrap to a
    // huge count.
    if (written > length - total) written = length - total;
    total += written;
    if (ok && written > 0) continue;  // a short write goes on with the rest
    // A write that succeeds with zero bytes also lands here, since simply repeating it could loop
    // forever.
    if (PromptDiskFull(c) != IDOK) {
      // From here on Usable refuses the context until DeleteTempFile and CreateTempFile give it a
      // new file.
      c->open = 0;
      return false;
    }
    // The retry must start right behind the bytes that went in. For a write at 3 with 2 bytes
    // done, the pointer goes to 5, so nothing is doubled or skipped.
    if (SetFilePointer(c->file, LONG(at + total), nullptr, FILE_BEGIN) != at + total) return false;
  }
  return true;
}

// The gathered bytes not in the file yet go there; a full piece makes room
// for the next one.
bool WriteOutGathered(TempFileContext* c) {
  if (c->gatherWritten < c->gatherFilled) {
    if (!PutBytes(c, c->gatherStart + c->gatherWritten, c->gather + c->gatherWritten,
                  c->gatherFilled - c->gatherWritten))
      return false;
    // Moves only after the whole write succeeded, so bytes that failed to go are still counted as
    // held.
    c->gatherWritten = c->gatherFilled;
  }
  if (c->gatherFilled == kTempFileGather) {
    c->gatherStart += kTempFileGather;
    c->gatherFilled = c->gatherWritten = 0;
  }
  return true;
}

// The next run of a write at `at` of `length` bytes; how many it took.
// Before the last piece the bytes are in the file; from it on they gather,
// except whole pieces while none are held, which need no copy.
bool WriteRun(TempFileContext* c, DWORD at, const BYTE* bytes, DWORD length, DWORD* taken) {
  *taken = 0;
  // This run ends at the held piece even when the write goes further. With gatherStart at 327680,
  // 6 bytes at 327678 send 2 to the file, and the caller's next run puts the other 4 in the piece.
  if (!c->gather || at < c->gatherStart) {
    const DWORD n = c->gather ? std::min(length, c->gatherStart - at) : length;
    return PutBytes(c, at, bytes, n, taken);
  }
  // With nothing held, the size equals gatherStart, and the position never passes the size, so
  // `at` is exactly gatherStart here. Of 131078 bytes, 131072 go straight to the file and the last
  // 6 gather on the next run.
  if (c->gatherFilled == 0 && length >= kTempFileGather) {
    const DWORD n = length - length % kTempFileGather;
    if (!PutBytes(c, at, bytes, n)) return false;
    c->gatherStart += n;
    *taken = n;
    return true;
  }
  const DWORD offset = at - c->gatherStart;  // within the piece: the position is never past the size
  const DWORD n = std::min(length, kTempFileGather - offset);
  std::memcpy(c->gather + offset, bytes, n);
  // Bytes written over ones already in the file go to it again.
  c->gatherWritten = std::min(c->gatherWritten, offset);
  c->gatherFilled = std::max(c->gatherFilled, offset + n);
  *taken = n;
  return c->gatherFilled < kTempFileGather || WriteOutGathered(c);
}

}  // namespace

// Overwrites the handle and name without closing or deleting anything, so a context that owns a
// file must go through DeleteTempFile instead. The sweep's result does not affect the return
// value.
int InitTempFile(TempFileContext* context, bool cleanUp, HMODULE module) {
  if (!context) return -1;
  if (cleanUp) DeleteStaleTempFiles();
  context->module = module;
  context->file = INVALID_HANDLE_VALUE;
  context->name[0] = 0;
  context->size = 0;
  context->position = 0;
  context->open = 0;
  context->gather = nullptr;
  context->gatherStart = 0;
  context->gatherFilled = 0;
  context->gatherWritten = 0;
  return 0;
}

int CreateTempFile(TempFileContext* context, BYTE* gather) {
  if (!context) return -1;
  // A context that is used again gives up its earlier file first, or the handle and the file would
  // be lost.
  if (context->file != INVALID_HANDLE_VALUE || context->name[0]) DeleteTempFile(context);
  if (!MakeTempFileName(context->name)) {
    context->name[0] = 0;
    return -1;
  }
  // Shared for reading, so another job's sweep sees the file in use and
  // keeps its registration.
  HANDLE file = CreateFileW(context->name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(context->name);  // the name generator made it
    context->name[0] = 0;
    return -1;
  }
  context->file = file;
  RegisterTempFile(context->name);  // a failed registration never stops the job
  context->size = 0;
  context->position = 0;
  context->open = 1;
  context->gather = gather;
  context->gatherStart = context->gatherFilled = context->gatherWritten = 0;
  return 0;
}

// The handle is closed first because the file was opened without delete sharing, and Windows
// refuses to delete it while it is open. The registration goes only once the file is gone. Held
// gathered bytes are dropped, not written.
int DeleteTempFile(TempFileContext* context) {
  if (!context) return -1;
  int result = 0;
  if (context->file != INVALID_HANDLE_VALUE && !CloseHandle(context->file)) result = -1;
  if (context->name[0]) {
    if (DeleteFileW(context->name)) UnregisterTempFile(context->name);
    else result = -1;  // stays registered for a later sweep
  }
  // Runs after failures too: the context forgets the name either way, and the registry entry is
  // then what still leads to the file.
  InitTempFile(context, false, context->module);
  return result;
}

int WriteTempFile(TempFileContext* context, const void* data, DWORD length) {
  if (!Usable(context)) return -1;
  if (length == 0) return 0;
  if (!data) return -1;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  DWORD total = 0;
  while (total < length) {
    DWORD taken = 0;
    const bool ok = WriteRun(context, context->position, bytes + total, length - total, &taken);
    // Applied before `ok` is checked, so after a cancelled write the position and size still count
    // the bytes that were taken.
    context->position += taken;
    if (context->position > context->size) context->size = context->position;
    total += taken;
    if (!ok) return -1;
  }
  return int(total);
}

int ReadTempFile(TempFileContext* context, void* buffer, DWORD length) {
  if (!Usable(context)) return -1;
  // The sum is made in 64 bits, so a large length cannot wrap round and pass the check. A read
  // beyond the size fails whole instead of returning fewer bytes.
  if (DWORD64(context->position) + length > context->size) return -1;
  if (length == 0) return 0;
  if (!buffer) return -1;
  if (context->gather) {
    // Held bytes are written out only when the read reaches past what the file already has; a read
    // of older data leaves them gathering.
    if (context->position + length > context->gatherStart + context->gatherWritten && !WriteOutGathered(context))
      return -1;
    // Gathered writes move the context's position but not the file pointer, so the pointer is set
    // before each read.
    if (SetFilePointer(context->file, LONG(context->position), nullptr, FILE_BEGIN) != context->position) return -1;
  }
  DWORD read = 0;
  if (!ReadFile(context->file, buffer, length, &read, nullptr)) return -1;
  context->position += read;
  return int(read);
}

// Refusing offsets past the size keeps the position within it, which WriteRun relies on when it
// works out an offset into the gathered piece.
int SeekTempFile(TempFileContext* context, LONG offset) {
  if (!Usable(context) || offset < 0 || DWORD(offset) > context->size) return -1;
  const DWORD at = SetFilePointer(context->file, offset, nullptr, FILE_BEGIN);
  if (at == INVALID_SET_FILE_POINTER) return -1;
  context->position = at;
  return int(at);
}

int SeekTempFileEnd(TempFileContext* context) {
  if (!Usable(context)) return -1;
  // A gathering file's end is the context's: the file holds it only after a flush.
  if (context->gather) {
    context->position = context->size;
    return int(context->size);
  }
  const DWORD at = SetFilePointer(context->file, 0, nullptr, FILE_END);
  if (at == INVALID_SET_FILE_POINTER) return -1;
  context->position = at;
  return int(at);
}

int GetTempFileSize(TempFileContext* context) { return Usable(context) ? int(context->size) : -1; }

int FlushTempFile(TempFileContext* context) {
  if (!Usable(context)) return -1;
  return !context->gather || WriteOutGathered(context) ? 0 : -1;
}

int PromptDiskFull(TempFileContext* context) {
  if (!context) return IDCANCEL;
  WCHAR drive = u' ';
  // Only a name with a colon in second place gives a letter; otherwise the text shows a blank.
  if (context->name[0] && context->name[1] == u':') {
    drive = context->name[0];
    if (drive >= u'a' && drive <= u'z') drive = WCHAR(drive - 32);
  }
  static const WCHAR kBuiltIn[] =
      u"Unable to write to print file. \nCheck that you have sufficient disk space on %c drive. \n\n"
      u"Click \"OK\" to try again or \n\"Cancel\" to stop printing.";
  WCHAR caption[256] = {};
  WCHAR format[256] = {};
  const WCHAR* use = kBuiltIn;
  if (context->module) {
    LoadStringW(context->module, 4123, caption, 256);
    // wsprintfW gets just one argument, so a text with another conversion would read an argument
    // that was never passed. The caption is used whether or not the text is accepted.
    if (LoadStringW(context->module, 4124, format, 256) > 0 && IsDriveFormat(format)) use = format;
  }
  WCHAR text[1024] = {};
  wsprintfW(text, use, drive);
  return MessageBoxW(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

// With a unique number of 0, GetTempFileNameW also creates the empty file, so a caller that does
// not use the name has to delete it.
int MakeTempFileName(WCHAR buffer[MAX_PATH]) {
  if (!buffer) return 0;
  buffer[0] = 0;
  std::u16string folders[4];
  const int n = CandidateFolders(folders);
  for (int i = 0; i < n; ++i)
    if (GetTempFileNameW(folders[i].c_str(), u"QVP", 0, buffer) != 0) return 1;
  buffer[0] = 0;
  return 0;
}

bool IsOwnTempFileName(const WCHAR* path) {
  if (!path) return false;
  const std::u16string p(path);
  const size_t slash = p.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  const std::u16string_view folder(p.data(), slash + 1);
  const std::u16string_view file(p.data() + slash + 1, p.size() - slash - 1);
  // Seven is the length of "QVP" plus ".tmp" with nothing between, and keeps both substr calls and
  // the later `size - 7` in range.
  if (file.size() < 7 || !EqualNoCase(file.substr(0, 3), u"QVP") || !EqualNoCase(file.substr(file.size() - 4), u".tmp"))
    return false;
  for (WCHAR c : file.substr(3, file.size() - 7))
    if (c == u'\\' || c == u'/' || c == u':') return false;
  std::u16string folders[4];
  const int n = CandidateFolders(folders);
  // The folder must equal a candidate exactly, final backslash included, so a file in a subfolder
  // of the temp folder does not count. The candidates are asked for anew on each call.
  for (int i = 0; i < n; ++i)
    if (EqualNoCase(folder, folders[i])) return true;
  return false;
}

void SetTempRegistryPrinter(HANDLE printer) {
  RegistryPathState& s = PathState();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.replaced) return;
  }
  // The printer is asked without the lock held, so two threads may both get a root. The second
  // check lets one of them set the path, and each frees its own string.
  WCHAR* root = nullptr;
  if (GetUserRegistryPath(printer, &root) != 0 || !root) return;
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.replaced) {
    s.path = root;
    s.replaced = true;
  }
  GlobalFree(root);
}

void PathToKeyName(WCHAR* path) {
  for (; path && *path; ++path)
    if (*path == u'\\') *path = u'/';
}

int RegisterTempFile(const WCHAR* path) {
  if (!path || !*path) return -1;
  const std::u16string key = BookkeepingKey() + KeyNameOf(path);
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return -1;
  SYSTEMTIME t = {};
  GetLocalTime(&t);
  WCHAR stamp[64] = {};
  wsprintfW(stamp, u"[%04d,%02d/%02d,%02d:%02d:%02d]", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  // The size is in bytes and includes the terminating null, as REG_SZ data needs: a 21-character
  // stamp gives 22 * 2 = 44.
  const DWORD bytes = DWORD((std::char_traits<char16_t>::length(stamp) + 1) * sizeof(WCHAR));
  const LSTATUS rc = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stamp), bytes);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? 0 : -1;
}

int UnregisterTempFile(const WCHAR* path) {
  if (!path || !*path) return -1;
  const std::u16string key = BookkeepingKey() + KeyNameOf(path);
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()) == ERROR_SUCCESS ? 0 : -1;
}

// Returns -1 when the bookkeeping key cannot be opened, which includes the case where nothing was
// ever registered.
int DeleteStaleTempFiles() {
  const std::u16string keyPath = BookkeepingKey();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return -1;
  int result = 0;
  DWORD index = 0;
  for (;;) {
    WCHAR name[MAX_PATH + 1] = {};
    DWORD length = MAX_PATH + 1;
    const LSTATUS rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      result = -1;
      break;
    }
    std::u16string path(name, length);
    for (auto& c : path)
      if (c == u'/') c = u'\\';
    // Only a file of our own naming is deleted; any other entry is dropped
    // and its file left alone.
    bool drop = true;
    if (IsOwnTempFileName(path.c_str())) {
      // A file in use by a job opens here, because that job shares reading, but the delete then
      // fails and the entry stays. A file that cannot be opened, such as one already gone, just
      // loses its entry.
      HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        CloseHandle(f);
        drop = DeleteFileW(path.c_str()) != FALSE;
      }
    }
    if (!drop) {
      ++index;
      continue;
    }
    // Takes `name`, not `path`: the key is stored with slashes.
    if (RegDeleteKeyW(key, name) != ERROR_SUCCESS) {
      result = -1;
      break;
    }
    // Deleting a key shifts the ones behind it, so counting starts over. With A stale, B in use
    // and C gone, A is dropped, B is passed, C is dropped, B is tried once more and the loop ends.
    // Each restart follows a removal, so it cannot go on forever.
    index = 0;
  }
  RegCloseKey(key);
  return result;
}

int CreateFolderPath(HMODULE module, const WCHAR* path) {
  if (!path || !*path) return 0;
  std::u16string p(path);
  // Every separator reaches the system as a backslash.
  for (auto& c : p)
    if (c == u'/' || c == 0xA5) c = u'\\';
  size_t at = 0;
  // `at` skips the root, which cannot be created. For \\srv\share\a\b it moves from 2 to 6 to 12,
  // so the first folder made is \\srv\share\a.
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    at = 2;
    for (int part = 0; part < 2 && at < p.size(); ++part) {
      const size_t next = p.find(u'\\', at);
      at = next == std::u16string::npos ? p.size() : next + 1;
    }
  } else if (p.size() >= 2 && p[1] == u':') {
    at = p.size() > 2 && p[2] == u'\\' ? 3 : 2;
  } else if (!p.empty() && p[0] == u'\\') {
    at = 1;
  }
  auto make = [&](const std::u16string& folder) -> int {
    if (folder.empty() || CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    // Creation also fails for a folder that exists, so only a path that is not a directory
    // afterwards counts as an error. A plain file of that name does.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    WCHAR text[256] = {};
    WCHAR caption[256] = {};
    if (module) {
      LoadStringW(module, 4118, text, 256);
      LoadStringW(module, 4117, caption, 256);
    }
    const int answer = MessageBoxW(GetActiveWindow(), text, caption, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return answer == 0 ? -2 : -1;
  };
  while (at < p.size()) {
    const size_t next = p.find(u'\\', at);
    if (next == std::u16string::npos) break;
    // Two separators in a row give an empty level, which is skipped.
    if (next > at) {
      if (int rc = make(p.substr(0, next))) return rc;
    }
    at = next + 1;
  }
  // The last level has no separator behind it, so the loop leaves it. With a trailing backslash
  // the loop has already made it and `at` equals the size.
  if (!p.empty() && p.back() != u'\\' && at < p.size()) {
    if (int rc = make(p)) return rc;
  }
  return 0;
}

}  // namespace Rk
