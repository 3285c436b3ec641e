/*
 * Formats trace lines into a fixed buffer and appends them to a log in the temp folder. TraceWrite
 * filters by threshold, builds the head and message piece by piece with Put, and hands the result
 * to TraceAppendToFile, which stamps it. The threshold and log name are process-wide, and a reset
 * of the simulated machine puts both back to their unset state. The file is opened and closed for
 * each line.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstring>

#include "stand/machine.h"

namespace Qvps {
namespace {

LONG g_threshold = kTraceNone;
std::u16string g_logName;

struct ResetRegistration {
  ResetRegistration() {
    Stand::RegisterReset("qvps trace settings", [] {
      g_threshold = kTraceNone;
      g_logName.clear();
    });
  }
} g_resetRegistration;

constexpr size_t kLineBuffer = 256;

const char* LevelName(LONG level) {
  // The order must follow the TraceLevel values, which serve as the index.
  static const char* const kNames[] = {"NONE", "INFO", "NOTICE", "WARN", "ERROR", "ASSERT"};
  return level >= 0 && level <= kTraceAssert ? kNames[level] : "";
}

// Appends formatted text to `buffer`, which always stays terminated within
// its 256 bytes; what does not fit is cut.
void Put(char* buffer, const char* format, va_list args) {
  size_t used = std::strlen(buffer);
  if (used + 1 >= kLineBuffer) return;
  size_t room = kLineBuffer - used;
  // On a cut, _vsnprintf returns a negative value or a count that fills the room, and may leave no
  // terminator; the last byte is then set to zero.
  int n = _vsnprintf(buffer + used, room, format, args);
  if (n < 0 || static_cast<size_t>(n) >= room) buffer[kLineBuffer - 1] = 0;
}

void Put(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Put(buffer, format, args);
  va_end(args);
}

}  // namespace

void SetTraceThreshold(LONG level) { g_threshold = level; }
void SetTraceLogName(std::u16string baseName) { g_logName = std::move(baseName); }

LONG TraceWrite(LONG level, const char* sourcePath, int line, const char* function, const char* format, ...) {
  if (!format) return -1;
  if (g_threshold == kTraceNone || level < g_threshold) return 0;
  char text[kLineBuffer] = {};
  Put(text, "QVPS[%s]: ", LevelName(level));
  if (sourcePath && *sourcePath) {
    // Keeps the part after the last backslash: "C:\src\qvps\file.cpp" gives "file.cpp".
    const char* base = std::strrchr(sourcePath, '\\');
    Put(text, "%s(%d): ", base ? base + 1 : sourcePath, line);
  }
  if (function && *function) Put(text, "%s: ", function);
  va_list args;
  va_start(args, format);
  Put(text, format, args);
  va_end(args);
  TraceAppendToFile(text);
  return 0;
}

void TraceAppendToFile(const char* line) {
  if (!line) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32];
  _snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", now.wYear, now.wMonth, now.wDay, now.wHour,
            now.wMinute, now.wSecond);
  stamp[sizeof stamp - 1] = 0;

  WCHAR temp[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // A result larger than the buffer is the size needed, not a path length.
  if (n == 0 || n > MAX_PATH - 1) return;
  std::u16string path = std::u16string(temp, n) + g_logName + u".log";

  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // OPEN_ALWAYS leaves the pointer at the start, so without this move old lines would be
  // overwritten.
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, stamp, static_cast<DWORD>(std::strlen(stamp)), &written, nullptr);
  size_t length = std::strlen(line);
  // A line that brings its own line feed loses its last character to the
  // CR LF written after it.
  if (length && std::strchr(line, '\n')) --length;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  WriteFile(file, "\r\n", 2, &written, nullptr);
  CloseHandle(file);
}

}  // namespace Qvps
