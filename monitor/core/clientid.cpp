// The job client identifier the device reports jobs under.
#include <cstdio>
#include <cstring>

#include "portio.h"

namespace Statmon {
namespace {

// CRC-16/ARC a nibble at a time: the table of the high nibble and of the
// low nibble of (byte ^ running value).
constexpr WORD kHighNibble[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                  0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
constexpr WORD kLowNibble[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                 0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// `digits` upper-case hexadecimal digits of value, "0" in front.
char* PutHex(char* out, DWORD value, int digits) {
  for (int i = digits - 1; i >= 0; --i) *out++ = kUpperDigits[(value >> (4 * i)) & 0xF];
  return out;
}

}  // namespace

// For the single byte 0x31, x is 0x31 and the result is 0x1400 ^ 0xC0C1 = 0xD4C1.
WORD Crc16Arc(const BYTE* data, size_t length) {
  WORD crc = 0;
  for (size_t i = 0; i < length; ++i) {
    BYTE x = static_cast<BYTE>(crc ^ data[i]);
    crc = static_cast<WORD>((crc >> 8) ^ kHighNibble[x >> 4] ^ kLowNibble[x & 0xF]);
  }
  return crc;
}

// Writes 2 + 10 + 4 + 8 = 24 digits and a NUL, so record needs 25 bytes. Kind 3 and the name "PC"
// give 03, 5043000000, F17D and then the tick count.
void FormatLocalClientId(char* record, const char* name, DWORD kind) {
  if (!record) return;
  char* out = PutHex(record, kind & 0xFF, 2);
  size_t length = name ? strlen(name) : 0;
  // Only the first five bytes of the name are spelled out, with 00 for missing ones. The CRC runs
  // over the whole name, so the rest of a longer one still counts.
  for (size_t i = 0; i < 5; ++i) out = PutHex(out, i < length ? static_cast<BYTE>(name[i]) : 0, 2);
  static constexpr char kNoName[] = "********";
  WORD crc = length ? Crc16Arc(reinterpret_cast<const BYTE*>(name), length)
                    : Crc16Arc(reinterpret_cast<const BYTE*>(kNoName), 8);
  out = PutHex(out, crc, 4);
  out = PutHex(out, GetTickCount(), 8);
  *out = 0;
}

void MakeLocalClientId(char* target) {
  if (!target) return;
  char fixed[255] = {};
  char* name = fixed;
  DWORD size = sizeof(fixed);
  bool have = GetComputerNameA(fixed, &size);
  // Only a name too long for the fixed buffer is asked for again, with the size the system
  // reported. After any other failure the identifier is built without a name.
  if (!have && GetLastError() == ERROR_BUFFER_OVERFLOW && size > sizeof(fixed)) {
    name = static_cast<char*>(Alloc(size + 1));
    DWORD again = size + 1;
    have = name && GetComputerNameA(name, &again);
  }
  FormatLocalClientId(target, have ? name : nullptr, 3);
  if (name != fixed) Free(name);
}

void MakeNetworkClientId(char* target) {
  if (!target) return;
  GUID g{};
  // Without a GUID the fields are all zero and the identifier becomes 24 zeros.
  if (CoCreateGuid(&g) != S_OK) g = GUID{};
  // The last eight bytes are not padded, so the length varies from 24 to 32 digits and the fields
  // cannot be split by position.
  snprintf(target, 81, "%08X%04X%04X%X%X%X%X%X%X%X%X", static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

}  // namespace Statmon
