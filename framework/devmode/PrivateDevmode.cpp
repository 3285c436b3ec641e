/*
 * Builds and finds the driver's private record inside the extra bytes behind a public DEVMODEW.
 * The record follows the core's own private data, whose length is read from a place that depends
 * on the core kind. A fresh header carries size, signature and version twice; the lookup checks
 * the first size and signature before it returns a pointer.
 */
#include "devmode/PrivateDevmode.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Qvpf {

namespace {

// Read byte by byte, so the record needs no alignment. Widening before the shift keeps a high top
// byte out of the sign bit of an int.
DWORD ReadLe32(const BYTE* p) { return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24; }
WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

}  // namespace

DWORD ParseVersionWord(const char* text) {
  DWORD parts[4] = {0, 0, 0, 0};
  if (text) {
    std::string s(text);
    size_t start = 0;
    for (int i = 0; i < 4 && start <= s.size(); ++i) {
      const size_t dot = i < 3 ? s.find('.', start) : std::string::npos;
      const std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      parts[i] = static_cast<DWORD>(std::strtoul(part.c_str(), nullptr, 10));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  return (parts[0] & 0xF) << 28 | (parts[1] & 0xF) << 24 | (parts[2] & 0xFF) << 16 | (parts[3] & 0xFFFF);
}

DWORD GetDriverVersionWord() { return ParseVersionWord(kDriverVersionText); }

DWORD PrivateDevmodeSize(DWORD valueAreaSize) {
  const DWORD size = kPrivateHeaderSize + valueAreaSize;
  // Rounds up to a multiple of four: 101 becomes 104, and 104 stays.
  return (size + 3) & ~DWORD{3};
}

// Sets only these fields, so the caller provides the memory and the remaining content.
void WriteFreshHeader(void* record, DWORD size, bool letterLocale) {
  auto* h = static_cast<QvpfDevmodeHeader*>(record);
  h->dwSize = h->dwSizeCopy = size;
  h->dwSignature = h->dwSignatureCopy = kQvpfSignature;
  h->dwVersion = h->dwVersionCopy = GetDriverVersionWord();
  h->bFirstUse = 1;
  h->bLetterLocale = letterLocale ? 1 : 0;
}

// The caller vouches that the buffer really holds `dmSize` plus `dmDriverExtra` bytes; the checks
// here work within those figures.
const void* LocatePrivateDevmode(const DEVMODEW* devmode, LONG coreKind) {
  if (!devmode || (coreKind != 0 && coreKind != 1)) return nullptr;
  const auto* base = reinterpret_cast<const BYTE*>(devmode);
  const BYTE* extra = base + devmode->dmSize;
  const DWORD extraSize = devmode->dmDriverExtra;
  const DWORD sizeOffset = coreKind == 0 ? 8 : 114;
  DWORD coreSize = 0;
  // With a shorter extra the core size stays 0 and the record is looked for at the very start.
  if (extraSize >= sizeOffset + 3) coreSize = ReadLe16(extra + sizeOffset);
  // The whole header and the record's own size must lie inside the extra.
  if (DWORD{coreSize} + kPrivateHeaderSize > extraSize) return nullptr;
  const BYTE* record = extra + coreSize;
  if (ReadLe32(record + 4) != kQvpfSignature) return nullptr;
  const DWORD size = ReadLe32(record);
  // The subtraction cannot wrap, because the check above already proved that the core part and a
  // header fit.
  if (size < kPrivateHeaderSize || size > extraSize - coreSize) return nullptr;
  return record;
}

void* LocatePrivateDevmode(DEVMODEW* devmode, LONG coreKind) {
  // The cast to const selects the other overload; without it this function would call itself
  // forever.
  return const_cast<void*>(LocatePrivateDevmode(static_cast<const DEVMODEW*>(devmode), coreKind));
}

}  // namespace Qvpf
