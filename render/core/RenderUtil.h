// Regional defaults and a string conversion of the render side.
#pragma once

#include "windows.h"

namespace Rk {

// The user's country: flag 0 (letter paper) for 1, 2, 50-54, 56-59, 500-592
// and 594-599, else 1; false when the locale cannot be read.
bool ReadPaperRegion(DWORD* flag);
// 2 when not enabled; 1 for a letter-paper country, else 2; the first
// answer stays for the process.
int GetRegionPaperKind(BOOL enabled);
// A new wide string (free with GlobalFree) of an ANSI text; the length
// counts the terminator.
bool AnsiToNewWideString(const char* text, WCHAR** out, DWORD* length);

}  // namespace Rk
