#include "jobinfo/JobString.h"

#include <cstring>

namespace Qvpf {

namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

DWORD IsBlankString(const char* text, DWORD flags) {
  if (!text || !*text) return 0;
  const bool singleByte = (flags & kJsSingleByte) != 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    if (!singleByte && IsLeadByte(*p)) {
      if (!p[1]) return 0;
      if (p[0] != 0x81 || p[1] != 0x40) return 0;
      p += 2;
    } else {
      if (*p != 0x20) return 0;
      ++p;
    }
  }
  return 0x10000;
}

int ValidateJobString(char* text, DWORD flags, int minimum, int maximum, WORD* status) {
  WORD dummy = 0;
  if (!status) status = &dummy;
  *status = kJsEmpty;
  if (!text || !*text) return 0;

  size_t length = std::strlen(text);
  if (flags & kJsLengthOnly) {
    if (maximum > 0 && length > size_t(maximum)) {
      *status = kJsTooLong;
      return 0;
    }
    return 1;
  }

  if (flags & kJsCut) {
    const size_t keep = maximum > 0 ? size_t(maximum) : 0;
    const bool cut = length > keep;
    if (cut) {
      text[keep] = 0;
      length = keep;
    }
    // Only a cut can split a pair. An uncut text is left whole: in a
    // single-byte page such as 1252 the lead-byte range holds letters
    // ("\xE9" of "Caf\xE9"), which a scan of every text would drop.
    if (cut && (flags & kJsKeepDoubleByte) && length > 0) {
      // Whether the last kept byte opens a character that lost its trail.
      bool open = false;
      for (size_t i = 0; i < length; ++i) open = !open && IsLeadByte(static_cast<unsigned char>(text[i]));
      if (open) text[--length] = 0;
    }
    if (length == 0) return 0;
  }

  if (maximum > 0 && length > size_t(maximum)) {
    *status = kJsTooLong;
    return 0;
  }
  if ((flags & 0xFFFF) && (flags & kJsRefuseBlank) && IsBlankString(text, flags)) {
    *status = kJsBlank;
    return 0;
  }
  if (minimum > 0 && length < size_t(minimum)) {
    *status = kJsTooShort;
    return 0;
  }
  return 1;
}

}  // namespace Qvpf
