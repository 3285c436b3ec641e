// The helper classes' trace log: lines at or above a threshold go to
// "%TEMP%\<base name>.log" with a local-time stamp. Nothing is written until
// a caller sets a threshold.
#pragma once

#include <string>

#include "windows.h"

namespace Qvps {

enum TraceLevel : LONG {
  kTraceNone = 0,
  kTraceInfo = 1,
  kTraceNotice = 2,
  kTraceWarn = 3,
  kTraceError = 4,
  kTraceAssert = 5
};

void SetTraceThreshold(LONG level);
void SetTraceLogName(std::u16string baseName);

// -1 without a format; 0 otherwise, written or not. The line, with its
// "QVPS[level]: source(line): function: " head, is cut to 255 characters.
LONG TraceWrite(LONG level, const char* sourcePath, int line, const char* function, const char* format, ...);
// Appends the stamp, the line and CR LF; a file held open elsewhere loses
// the line.
void TraceAppendToFile(const char* line);

}  // namespace Qvps
