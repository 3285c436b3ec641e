/*
 * Turns a password into printable text by XOR with a repeating key and then Base64, and back in
 * the opposite order. The primitives work on caller buffers and report negative codes; the string
 * functions size those buffers themselves and turn each failure into an empty string. The key is
 * passed in by the caller and must be the same in both directions, since the text carries nothing
 * that would reveal a wrong one. ReadScrambleKey falls back to the built-in key rather than report
 * an error.
 */
#include "storage/Scrambler.h"

#include <cstring>
#include <vector>

#include "util/PrinterUtil.h"

namespace Qvpf {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Computed in 64 bits so that a length near the int limit cannot overflow before it is compared
// with a capacity.
int64_t EncodedSize(int64_t length) { return 4 * ((length + 2) / 3); }

}  // namespace

ScrambleKey BuiltInScrambleKey() { return ScrambleKey{{0x4B, 0x9D, 0x2E, 0x71}}; }

ScrambleKey ReadScrambleKey(const WCHAR* cfgPath) {
  ScrambleKey key = BuiltInScrambleKey();
  if (!cfgPath || !*cfgPath) return key;
  WCHAR buf[32] = {};
  DWORD n = GetPrivateProfileStringW(u"Scramble", u"Key", u"", buf, 32, cfgPath);
  std::u16string text(buf, n);
  // The prefix is dropped only when exactly 8 characters remain, so "0x11223344" is read as
  // 11223344.
  if (text.size() == 10 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.erase(0, 2);
  if (text.size() != 8) return key;
  ScrambleKey read{};
  for (size_t i = 0; i < 4; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    // One bad digit discards the whole entry. The digits go into a separate key so that a
    // half-read one is never returned.
    if (hi < 0 || lo < 0) return key;
    read.bytes[i] = BYTE(hi << 4 | lo);
  }
  return read;
}

ScrambleKey GetPrinterScrambleKey(HANDLE printer) {
  if (!printer) return BuiltInScrambleKey();
  const std::u16string cfg = GetDependentFileByExtension(printer, u".cfg");
  return ReadScrambleKey(cfg.empty() ? nullptr : cfg.c_str());
}

// XOR is its own inverse, so the same call scrambles and unscrambles. The key starts over with
// each group of 4, and a shorter last group uses only its first bytes.
int ScrambleXor(const BYTE* input, int length, BYTE* output, int* outLength, int capacity, const ScrambleKey& key) {
  if (!input || !output || !outLength) return -1;
  if (length < 1 || capacity < 1) return -2;
  *outLength = 0;
  for (int pos = 0; pos < length; pos += 4) {
    int group = length - pos < 4 ? length - pos : 4;
    // Groups written before this failure stay in the output and are counted: 5 bytes into a
    // capacity of 4 give -3 with *outLength 4.
    if (*outLength + group > capacity) return -3;
    *outLength += group;
    for (int i = 0; i < group; ++i) output[pos + i] = BYTE(input[pos + i] ^ key.bytes[i]);
  }
  return 0;
}

int Base64Encode(const BYTE* input, int length, char* output, int* outLength, int capacity) {
  if (!input || !output || !outLength) return -1;
  if (length < 1 || capacity < 1) return -2;
  // Checked before the loop, so a short buffer is refused with nothing written.
  if (capacity < EncodedSize(length)) return -3;
  int o = 0;
  for (int i = 0; i < length; i += 3) {
    int rest = length - i;
    // Up to 3 bytes are packed into 24 bits and cut into four 6-bit indexes. FF EE gives FFEE00,
    // indexes 63, 62 and 56, then padding: "/+4=".
    DWORD v = DWORD(input[i]) << 16;
    if (rest > 1) v |= DWORD(input[i + 1]) << 8;
    if (rest > 2) v |= input[i + 2];
    output[o++] = kAlphabet[(v >> 18) & 63];
    output[o++] = kAlphabet[(v >> 12) & 63];
    output[o++] = rest > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    output[o++] = rest > 2 ? kAlphabet[v & 63] : '=';
  }
  *outLength = o;
  return 0;
}

bool IsBase64Space(int c) { return c == 32 || (c >= 9 && c <= 13); }

int Base64Decode(const char* text, int length, BYTE* output, int* outLength, int capacity) {
  if (!text || !output || !outLength) return -1;
  if (length < 1 || capacity < 1) return -2;
  // The demand follows the raw length, white space and padding included, so a buffer that would
  // hold the decoded bytes can still be refused.
  if (capacity < 3 * ((int64_t(length) + 3) / 4)) return -3;
  int o = 0;
  int i = 0;
  for (;;) {
    DWORD v = 0;
    int got = 0;
    bool stop = false;
    while (got < 4) {
      while (i < length && text[i] && IsBase64Space(static_cast<unsigned char>(text[i]))) ++i;
      if (i >= length || !text[i] || text[i] == '=') {
        stop = true;
        break;
      }
      int s = Sextet(text[i++]);
      if (s < 0) return -4;
      v = v << 6 | DWORD(s);
      ++got;
    }
    if (got == 0) break;
    // A final group without its padding counts as if it had it; a lone
    // character cannot carry a byte.
    if (got == 1) return -4;
    // Two characters carry 1 byte and three carry 2. The shift below moves a short group to the
    // top of the 24 bits, so the bytes are taken from the same places as in a full one.
    int bytes = got == 4 ? 3 : got - 1;
    v <<= 6 * (4 - got);
    if (o + bytes > capacity) return -3;
    for (int k = 0; k < bytes; ++k) output[o++] = BYTE(v >> (16 - 8 * k));
    if (stop || got < 4) break;
  }
  *outLength = o;
  return 0;
}

std::string ScramblePassword(const std::string& text, const ScrambleKey& key) {
  if (text.empty() || text.size() > size_t(INT32_MAX / 2)) return {};
  int n = int(text.size());
  std::vector<BYTE> xored(size_t(n) + 1);
  int xorLength = 0;
  if (ScrambleXor(reinterpret_cast<const BYTE*>(text.data()), n, xored.data(), &xorLength, n + 1, key) != 0) return {};
  // The size limit above keeps this within an int, as Base64 grows the text by a third.
  int cap = int(EncodedSize(n)) + 1;
  std::string out(size_t(cap), '\0');
  int outLength = 0;
  if (Base64Encode(xored.data(), xorLength, out.data(), &outLength, cap) != 0) return {};
  out.resize(size_t(outLength));
  return out;
}

std::string UnscramblePassword(const std::string& text, const ScrambleKey& key) {
  if (text.empty() || text.size() > size_t(INT32_MAX / 2)) return {};
  int n = int(text.size());
  // From 2 characters on, n + 1 bytes meet the decoder's demand: 5 characters ask for 6.
  std::vector<BYTE> decoded(size_t(n) + 1), plain(size_t(n) + 1);
  int decodedLength = 0, plainLength = 0;
  if (Base64Decode(text.data(), n, decoded.data(), &decodedLength, n + 1) != 0) return {};
  if (decodedLength == 0) return {};
  if (ScrambleXor(decoded.data(), decodedLength, plain.data(), &plainLength, n + 1, key) != 0) return {};
  std::string out(reinterpret_cast<const char*>(plain.data()), size_t(plainLength));
  return out.substr(0, out.find('\0'));
}

int ScramblePasswordBase64(const char* password, char out[128], const ScrambleKey& key) {
  if (!password || !out) return 0;
  // Looks at no more than 65 bytes, enough to tell a password of 64 from one that is too long.
  size_t n = strnlen(password, 65);
  if (n < 1 || n > 64) return 0;
  BYTE xored[64];
  int xorLength = 0, outLength = 0;
  if (ScrambleXor(reinterpret_cast<const BYTE*>(password), int(n), xored, &xorLength, 64, key) != 0) return 0;
  // A capacity of 127 keeps the last byte for the NUL; 64 password bytes need only 88 characters.
  if (Base64Encode(xored, xorLength, out, &outLength, 127) != 0) return 0;
  out[outLength] = '\0';
  return 1;
}

}  // namespace Qvpf
