// Checks of narrow job-attribute texts (ANSI code page) before the header
// writes them: length and content, with an optional cut that keeps
// double-byte characters whole, and the blank-only test.
#pragma once

#include "windows.h"

namespace Qvpf {

enum : DWORD {
  kJsKeepDoubleByte = 0x8,   // when cutting, never split a double-byte pair
  kJsSingleByte = 0x10,      // no byte starts a double-byte character
  kJsLengthOnly = 0x10000,   // accept whenever the text is not too long
  kJsCut = 0x20000,          // cut at the maximum instead of refusing
  kJsRefuseBlank = 0x40000,  // refuse blanks only (needs a low flag bit too)
};

// Status codes of ValidateJobString.
enum : WORD {
  kJsEmpty = 0,
  kJsBlank = 1,
  kJsTooShort = 2,
  kJsTooLong = 3,
};

// 1 when `text` is acceptable, else 0 with `status`. Lengths count bytes; a
// minimum below 1 and a maximum of 0 or less set no limit. With kJsCut the
// text may be shortened in place (it never grows).
int ValidateJobString(char* text, DWORD flags, int minimum, int maximum, WORD* status);

// 0x10000 when the text is not empty and holds only blanks (0x20, or the
// double-byte pair 0x81 0x40 while kJsSingleByte is clear), else 0.
DWORD IsBlankString(const char* text, DWORD flags);

}  // namespace Qvpf
