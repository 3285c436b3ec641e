// Shared between the files of qvwin_text; not a public header.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace qvtext {

// Conversions through the current ANSI code page with Windows' replacement
// rules (never fail: bad bytes and unmappable characters get the page's
// default character). *lossy, if given, tells whether one was needed.
std::u16string AcpToWide(std::string_view bytes, bool* lossy = nullptr);
std::string WideToAcp(std::u16string_view text, bool* lossy = nullptr);
bool IsAcpLeadByte(BYTE b);

// Simple case mapping of one UTF-16 unit (Latin, Greek, Cyrillic and the
// full-width Latin letters).
char16_t Upper(char16_t c);
char16_t Lower(char16_t c);

}  // namespace qvtext
