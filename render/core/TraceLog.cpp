/*
 * Turns entry, result and dump calls into log lines when the configured flags ask for them. The
 * first such call reads the configuration through EnsureConfig, a flag test decides, and
 * WriteLineLocked sends the line to the debugger or the file. Flags, ids and file state sit in one
 * TraceState behind a mutex that is not recursive: helpers ending in Locked expect it held, while
 * the getters and ReadTraceSwitch take it themselves and must be called without it. Between lines
 * the file is closed unless OpenTraceLog holds it open.
 */
#include "TraceLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Customization.h"
#include "RenderModule.h"
#include "RenderUtil.h"
#include "stand/machine.h"

namespace Rk {

namespace {

// None means the file is opened and closed for each line; Failed stays until a reset, so no
// further open is tried.
enum class LogFile { None, Open, Failed };

struct TraceState {
  std::mutex lock;  // one line at a time, and the file state
  DWORD flags = 0;
  bool configRead = false;
  std::vector<WORD> ids;
  std::u16string logPath;
  LogFile file = LogFile::None;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int openCount = 0;
};

TraceState& State() {
  static TraceState s;
  return s;
}

void ResetState() {
  TraceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.handle != INVALID_HANDLE_VALUE) CloseHandle(s.handle);
  s.flags = 0;
  s.configRead = false;
  s.ids.clear();
  s.logPath.clear();
  s.file = LogFile::None;
  s.handle = INVALID_HANDLE_VALUE;
  s.openCount = 0;
}

struct Install {
  Install() {
    SetTraceSwitchHook(&ReadTraceSwitch);
    // A fresh process has the hook installed: so has a reset one, whatever a
    // test put in its place.
    Stand::RegisterReset("rendkit.trace", [] {
      ResetState();
      SetTraceSwitchHook(&ReadTraceSwitch);
    });
  }
} g_install;

constexpr size_t kMaxEntryText = 508;
// 508 characters of text and the five of "IN <<" or "OUT>>" make 513. TraceDdiResult puts a line
// feed of its own into the line, so its text can have 507 at most.
constexpr size_t kMaxLine = 513;  // characters with the prefix
const WCHAR kSeparator[] = u"---------------------------------------------------------------------";
static_assert(sizeof kSeparator / sizeof(WCHAR) == 70, "69 hyphens");

// Decimal, or hexadecimal after "0x"/"0X"; at most 10 characters, 8 digits
// after the prefix.
bool ParseTraceNumber(const WCHAR* text, DWORD* out) {
  const size_t n = std::char_traits<char16_t>::length(text);
  if (n == 0 || n > 10) return false;
  DWORD v = 0;
  // "0x" alone has two characters, so it goes to the decimal branch and fails at the x.
  if (n > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    if (n - 2 > 8) return false;
    for (size_t i = 2; i < n; ++i) {
      const WCHAR c = text[i];
      int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                              : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d < 0) return false;
      v = v << 4 | DWORD(d);
    }
  } else {
    // Ten decimal digits can pass 32 bits but not 64, so one check after the loop is enough:
    // 4294967295 is accepted, 4294967296 is not.
    unsigned long long w = 0;
    for (size_t i = 0; i < n; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      w = w * 10 + unsigned(text[i] - u'0');
    }
    if (w > 0xFFFFFFFFull) return false;
    v = DWORD(w);
  }
  *out = v;
  return true;
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& key) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  for (size_t i = 0; i < key.size(); ++i)
    if (i >= text.size() || upper(text[i]) != upper(key[i])) return false;
  return true;
}

void EnsureConfig() {
  bool read;
  {
    TraceState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    read = s.configRead;
  }
  if (!read) ReadTraceSwitch();
}

// Opens the log at its end; a failure disables it for the process. Called
// with the lock held.
bool OpenLogLocked(TraceState& s) {
  if (s.logPath.empty()) {
    WCHAR folder[MAX_PATH] = {};
    if (!GetDebugLogFolder(folder)) {
      s.file = LogFile::Failed;
      return false;
    }
    s.logPath = std::u16string(folder) + u"\\DDI_UM_TRACE_LOG.txt";
  }
  s.handle = CreateFileW(s.logPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s.handle == INVALID_HANDLE_VALUE || SetFilePointer(s.handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    if (s.handle != INVALID_HANDLE_VALUE) CloseHandle(s.handle);
    s.handle = INVALID_HANDLE_VALUE;
    s.file = LogFile::Failed;
    return false;
  }
  return true;
}

// Writes one line (a line feed is appended); called with the lock held.
bool WriteLineLocked(TraceState& s, const std::u16string& text) {
  // Bit 31 sends the line to the debugger and bypasses the file, even when the log has failed.
  if (s.flags & 0x80000000u) {
    std::u16string line = text + u"\n";
    OutputDebugStringW(line.c_str());
    return true;
  }
  char bytes[kMaxLine + 2];
  // A text that needs more than kMaxLine bytes in the ANSI code page makes the conversion return 0
  // and is dropped. An empty text gives 0 too, but is written as a bare line feed.
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), bytes, int(kMaxLine), nullptr, nullptr);
  if (n < 0) n = 0;
  if (!text.empty() && n == 0) return false;
  bytes[n++] = '\n';
  if (s.file == LogFile::Failed) return false;
  const bool keepOpen = s.file == LogFile::Open;
  if (!keepOpen && !OpenLogLocked(s)) return false;
  DWORD written = 0;
  const bool ok = WriteFile(s.handle, bytes, DWORD(n), &written, nullptr) && written == DWORD(n);
  if (!keepOpen) {
    CloseHandle(s.handle);
    s.handle = INVALID_HANDLE_VALUE;
  }
  return ok;
}

int WriteTraceLine(const std::u16string& line) {
  if (line.size() > kMaxLine) return 0;
  TraceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return WriteLineLocked(s, line) ? 1 : 0;
}

bool LinesOn() {
  EnsureConfig();
  const DWORD f = GetTraceFlags();
  return (f & 1) && (f & 2);
}

// A trace line never changes the error a failing hook leaves for its caller.
struct KeepLastError {
  DWORD error = GetLastError();
  ~KeepLastError() { SetLastError(error); }
};

}  // namespace

int ReadTraceSwitch() {
  WCHAR folder[MAX_PATH] = {};
  // A failure here leaves configRead false, so the next trace call tries again.
  if (!GetModuleFolder(folder, MAX_PATH)) return 0;
  const std::u16string path = std::u16string(folder) + u"QVTRACE.CFG";
  WCHAR value[261] = {};
  const DWORD error = GetLastError();
  // Zeroed first, because an old ERROR_FILE_NOT_FOUND would otherwise pass for a missing file.
  SetLastError(0);
  GetPrivateProfileStringW(u"LOG", u"Log", u"0", value, 261, path.c_str());
  // Without the file (the usual case) its section need not be looked for:
  // every device description loaded asks again.
  const DWORD read = GetLastError();
  const bool missing = read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND;
  SetLastError(error);
  TraceState& s = State();
  DWORD flags = 0;
  const bool parsed = ParseTraceNumber(value, &flags);
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.configRead = true;
    // A value that is no number switches tracing off but keeps the ids of the last read; a good
    // one clears them even if the section then can't be read.
    s.flags = parsed ? flags : 0;
    if (!parsed) return 0;
    s.ids.clear();
  }
  if (missing) return 0;
  WCHAR* section = ReadIniSection(path.c_str(), u"LOG");
  if (!section) return 0;
  static const std::u16string kKey = u"LOGOUT.DDMID=";
  std::vector<WORD> ids;
  int lines = 0;
  // The section is a run of null-terminated strings ended by an empty one. Matching lines count
  // toward the 256 even when their number is bad or repeated.
  for (const WCHAR* e = section; *e && lines < 256; e += std::char_traits<char16_t>::length(e) + 1) {
    const std::u16string entry(e);
    if (entry.size() <= kKey.size() || !StartsWithNoCase(entry, kKey)) continue;
    ++lines;
    DWORD id = 0;
    if (!ParseTraceNumber(entry.c_str() + kKey.size(), &id)) continue;
    // Just the low 16 bits are kept: 0x10101 and 257 select the same id.
    const WORD w = WORD(id);
    bool seen = false;
    for (WORD x : ids) seen = seen || x == w;
    if (!seen && ids.size() < 256) ids.push_back(w);
  }
  GlobalFree(section);
  // The list was built without the lock and goes in as a whole, so no other thread sees it half
  // filled.
  std::lock_guard<std::mutex> g(s.lock);
  s.ids = ids;
  return 1;
}

DWORD GetTraceFlags() {
  TraceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.flags;
}

// The pointer leads into the shared vector, not to a copy: it holds until the next ReadTraceSwitch
// or reset changes the ids.
DWORD GetTraceItemIds(const WORD** ids) {
  TraceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (ids) *ids = s.ids.empty() ? nullptr : s.ids.data();
  return DWORD(s.ids.size());
}

bool IsTraceOn() {
  EnsureConfig();
  return (GetTraceFlags() & 1) != 0;
}

int TraceDdiEntry(const WCHAR* text) {
  if (!text) return 0;
  const KeepLastError keep;
  const size_t n = std::char_traits<char16_t>::length(text);
  // Checked before the flags, so a text that is too long gives 0 with tracing off as well.
  if (n > kMaxEntryText) return 0;
  if (!LinesOn()) return 1;
  return WriteTraceLine(u"IN <<" + std::u16string(text, n));
}

int TraceDdiResult(const WCHAR* format, ...) {
  if (!format) return 0;
  const KeepLastError keep;
  WCHAR text[521] = {};
  va_list args;
  va_start(args, format);
  // Exactly 520 characters leave no terminator, so one is set below; a longer result gives a
  // negative count and is dropped.
  const int n = _vsnwprintf(text, 520, format, args);
  va_end(args);
  text[520] = 0;
  if (n < 0 || std::char_traits<char16_t>::length(text) > kMaxEntryText) return 0;
  if (!LinesOn()) return 1;
  return WriteTraceLine(u"OUT>>" + std::u16string(text) + u"\n");
}

int TraceDevmodeDump(DWORD category, const WCHAR* title, const DEVMODEW* devmode) {
  const KeepLastError keep;
  if (!devmode || !IsTraceOn()) return 1;
  const DWORD flags = GetTraceFlags();
  // A dump needs bit 4 or 5, or a selected id. Bits 16 to 20 then narrow it by category, and none
  // set means no narrowing: flags 0x10013 pass category 0x10000 and stop 0x20000.
  if (!(flags & 0x30) && GetTraceItemIds(nullptr) == 0) return 1;
  const DWORD categories = flags & 0x1F0000;
  if (categories && !(category & categories)) return 1;
  TraceState& s = State();
  // Taken after the getters above, which lock too, and held over all the lines so that no other
  // thread's line comes between them.
  std::lock_guard<std::mutex> g(s.lock);
  if (title) WriteLineLocked(s, title);
  WriteLineLocked(s, kSeparator);
  WriteLineLocked(s, kSeparator);
  return 1;
}

bool OpenTraceLog() {
  TraceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.file == LogFile::Failed) return false;
  if (s.file == LogFile::Open) {
    ++s.openCount;
    return true;
  }
  if (!OpenLogLocked(s)) return false;
  s.file = LogFile::Open;
  s.openCount = 1;
  return true;
}

void CloseTraceLog() {
  TraceState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // An extra close ends here and can't drive the count below zero.
  if (s.file != LogFile::Open) return;
  if (--s.openCount > 0) return;
  CloseHandle(s.handle);
  s.handle = INVALID_HANDLE_VALUE;
  s.file = LogFile::None;
  s.openCount = 0;
}

}  // namespace Rk
