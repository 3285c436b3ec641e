// Reversible scrambling of passwords and PINs: a repeating 4-byte XOR
// followed by standard Base64. The device reverses the texts in the job
// attributes with the same key, so the key must match the device's; it is
// built in and may be overridden in the driver's .cfg file:
//     [Scramble]
//     Key=<8 hex digits, key byte 0 first>
//
// Primitive results: 0 success, -1 null argument, -2 length or capacity
// below 1, -3 output capacity too small, -4 malformed Base64 text.
#pragma once

#include <array>
#include <string>

#include "windows.h"

namespace Qvpf {

struct ScrambleKey {
  std::array<BYTE, 4> bytes;
  bool operator==(const ScrambleKey&) const = default;
};

ScrambleKey BuiltInScrambleKey();
// The key of the .cfg file at `cfgPath`; the built-in key when the path is
// null, the file or entry is missing or the entry is not 8 hex digits.
ScrambleKey ReadScrambleKey(const WCHAR* cfgPath);
// The key of the printer's driver: ReadScrambleKey over its dependent file
// ending ".cfg"; the built-in key without a printer or a .cfg.
ScrambleKey GetPrinterScrambleKey(HANDLE printer);

int ScrambleXor(const BYTE* input, int length, BYTE* output, int* outLength, int capacity,
                const ScrambleKey& key = BuiltInScrambleKey());
// No terminating NUL is written.
int Base64Encode(const BYTE* input, int length, char* output, int* outLength, int capacity);
// Skips white space; stops at a NUL, the end of `length` or "=".
int Base64Decode(const char* text, int length, BYTE* output, int* outLength, int capacity);
bool IsBase64Space(int c);

// Empty for an empty input and on any failure.
std::string ScramblePassword(const std::string& text, const ScrambleKey& key = BuiltInScrambleKey());
// Cut at the first NUL of the result; empty for an empty input and on any failure.
std::string UnscramblePassword(const std::string& text, const ScrambleKey& key = BuiltInScrambleKey());

// The fixed-buffer form the credential prompt uses: a password of 1 to 64
// bytes into `out` (128 bytes, NUL-terminated). 1 on success, 0 otherwise.
int ScramblePasswordBase64(const char* password, char out[128], const ScrambleKey& key = BuiltInScrambleKey());

}  // namespace Qvpf
