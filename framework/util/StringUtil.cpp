#include "util/StringUtil.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

// ---- code pages ----

std::u16string MultiByteToWide(std::string_view text, UINT codePage) {
  // Explicit lengths so that the whole text converts, embedded NULs included.
  if (text.empty() || text.size() > INT_MAX) return {};
  if (codePage == CP_UTF8) {
    // No more units than bytes: converted once, not measured first.
    std::u16string out(text.size(), u'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), int(out.size()));
    if (n <= 0) return {};
    out.resize(size_t(n));
    return out;
  }
  int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(size_t(n), u'\0');
  if (MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), n) != n) return {};
  return out;
}

std::string WideToMultiByte(std::u16string_view text, UINT codePage) {
  if (text.empty() || text.size() > INT_MAX) return {};
  if (codePage == CP_UTF8 && text.size() <= INT_MAX / 3) {
    // UTF-8 takes at most three bytes a unit: converted once into room for
    // that, not measured by a whole conversion first.
    std::string out(text.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), int(out.size()), nullptr,
                                      nullptr);
    if (n <= 0) return {};
    out.resize(size_t(n));
    return out;
  }
  int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  if (WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr) != n) return {};
  return out;
}

// Plain ASCII (nearly every setting's name and value) is the same text in
// both forms: copied whole, not measured and converted twice.
std::u16string Utf8ToWide(std::string_view text) {
  if (text.size() <= INT_MAX && std::all_of(text.begin(), text.end(), [](char c) { return BYTE(c) < 0x80; }))
    return std::u16string(text.begin(), text.end());
  // UTF-8 never takes fewer bytes than UTF-16 takes units (a byte that is
  // no character becomes one): decoded once into a buffer of its size, not
  // measured first and decoded again.
  if (text.size() > INT_MAX) return {};
  std::u16string out(text.size(), u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), int(out.size()));
  if (n <= 0) return {};
  out.resize(size_t(n));
  return out;
}
std::string WideToUtf8(std::u16string_view text) {
  if (text.size() <= INT_MAX && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
    return std::string(text.begin(), text.end());
  return WideToMultiByte(text, CP_UTF8);
}
std::u16string AnsiToWide(std::string_view text) { return MultiByteToWide(text, CP_ACP); }
std::string WideToAnsi(std::u16string_view text) { return WideToMultiByte(text, CP_ACP); }
std::string AnsiToUtf8(std::string_view text) { return WideToUtf8(AnsiToWide(text)); }

int MultiByteToNewWide(const char* text, UINT codePage, WCHAR** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!text) return 0;
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 0) return 0;
  auto* buf = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, size_t(n) * sizeof(WCHAR)));
  if (!buf) return 0;
  if (MultiByteToWideChar(codePage, 0, text, -1, buf, n) != n) {
    HeapFree(GetProcessHeap(), 0, buf);
    return 0;
  }
  *out = buf;
  return n;
}

bool TruncateToByteLength(std::u16string& text, UINT codePage, DWORD limit) {
  auto measure = [&](DWORD* bytes) {
    if (text.empty()) {
      *bytes = 0;
      return true;
    }
    int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    *bytes = DWORD(n);
    return true;
  };
  if (text.size() > INT_MAX) return false;
  DWORD bytes = 0;
  if (!measure(&bytes)) return false;
  bool cut = false;
  while (bytes > limit && !text.empty()) {
    text.pop_back();
    cut = true;
    if (!measure(&bytes)) break;  // cannot happen for a page that measured the longer text
  }
  return cut;
}

UINT GetDeviceCodePage(IDeviceModelMgr& manager) {
  const std::string feature = "pfsst_FeatureSet";
  std::string option;
  std::vector<std::string> values;
  if (manager.GetValue(feature, option) != S_OK ||
      manager.GetOptionAttribute(feature, option, "*CodePage:", values) != S_OK || values.empty())
    return GetACP();
  return UINT(std::strtol(values.front().c_str(), nullptr, 10));
}

// ---- numbers ----

namespace {

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool ParseUInt(const char* text, DWORD& value) {
  uint64_t v = 0;
  for (const char* p = text; p && *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint64_t(*p - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  value = DWORD(v);
  return true;
}

bool ParseInt(const char* text, LONG& value) {
  if (!text || *text != '-') {
    DWORD u = 0;
    if (!ParseUInt(text, u) || u > 2147483647u) return false;
    value = LONG(u);
    return true;
  }
  int64_t v = 0;
  for (const char* p = text + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 - (*p - '0');
    if (v < INT32_MIN) return false;
  }
  value = LONG(v);
  return true;
}

bool ParseHex(const char* text, DWORD& value) {
  if (!text) return false;
  DWORD v = 0;
  size_t i = 0;
  for (; text[i]; ++i) {
    int d = HexDigit(static_cast<unsigned char>(text[i]));
    if (i >= 8 || d < 0) return false;
    v = (v << 4) | DWORD(d);
  }
  value = v;
  return true;
}

DWORD StringToUInt(const char* text) {
  if (!text) return 0;
  int base = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
  // strtoul with a 32-bit unsigned long, as the numbers in the settings were
  // written for: a sign negates modulo 2^32, overflow saturates.
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(static_cast<unsigned char>(p[2])) >= 0)
    p += 2;
  uint64_t v = 0;
  bool overflow = false;
  for (;; ++p) {
    int d = HexDigit(static_cast<unsigned char>(*p));
    if (d < 0 || d >= base) break;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > 0xFFFFFFFFull) {
      overflow = true;
      v = 0xFFFFFFFFull;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  return negative ? DWORD(0u - DWORD(v)) : DWORD(v);
}

std::string IntToString(LONG value) { return std::to_string(value); }

LONG AtoiValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{0x80000000}) value = int64_t{0x80000000};
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<LONG>(value);
}

LONG MetricToPoints(LONG tenthsOfMm) {
  // 64-bit steps: the same results as 32-bit ones wherever those do not
  // overflow, and a clamped answer instead of overflow beyond.
  int64_t a = tenthsOfMm < 0 ? -int64_t(tenthsOfMm) : int64_t(tenthsOfMm);
  int64_t t = a * 1000 / 254;
  int64_t u = t * 72 / 100;
  int64_t v = (u + 5) / 10;
  v = std::min<int64_t>(v, INT32_MAX);
  return LONG(tenthsOfMm < 0 ? -v : v);
}

uint64_t GetDataTypeSize(const char* type) {
  if (!type) return 0;
  std::string t(type, strnlen(type, 63));
  int64_t n = 1;
  size_t open = t.find('(');
  if (open != std::string::npos && t.find(')', open + 1) != std::string::npos) {
    long c = std::strtol(t.c_str() + open + 1, nullptr, 10);
    n = c < 0 ? 0 : c;
  }
  static const struct {
    const char* name;
    int size;
  } kTypes[] = {{"BOOL", 1}, {"BYTE", 1},  {"WORD", 2},  {"DWORD", 4},  {"CHAR", 1},
                {"SHORT", 2}, {"LONG", 4}, {"FLOAT", 4}, {"DOUBLE", 8}, {"STR", 2}};
  for (const auto& k : kTypes)
    if (t.compare(0, strlen(k.name), k.name) == 0) return uint64_t(n) * uint64_t(k.size);
  return 0;
}

// ---- encodings and clean-up ----

std::u16string WideToHexString(std::u16string_view text) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size() * 4);
  for (char16_t c : text)
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  return out;
}

std::u16string HexToWideString(std::u16string_view hex) {
  std::u16string out;
  if (hex.size() % 4 != 0) return out;
  for (size_t i = 0; i < hex.size(); i += 4) {
    char16_t unit = 0;
    for (size_t k = 0; k < 4; ++k) {
      char16_t c = hex[i + k];
      int d = c < 0x80 ? HexDigit(int(c)) : -1;
      if (d < 0) return out;
      unit = char16_t((unit << 4) | d);
    }
    out += unit;
  }
  return out;
}

namespace {
// Each byte's two digits: records of kilobytes pass through here on every
// read and write of a binary setting, so a byte costs one table read.
struct HexPairs {
  char pairs[512];
  explicit HexPairs(const char* digits) {
    for (int i = 0; i < 256; ++i) {
      pairs[2 * i] = digits[i >> 4];
      pairs[2 * i + 1] = digits[i & 0xF];
    }
  }
};

static_assert(std::endian::native == std::endian::little, "the eight-digit steps below take bytes low first");

// Four bytes to their eight digits in one step: each nibble to a byte of its
// own, then '0' added, and the distance to 'a' (or 'A') where it is 10 or more.
uint64_t EightDigits(const BYTE* four, uint64_t letterStep) {
  uint32_t w;
  std::memcpy(&w, four, 4);
  uint64_t x = w;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  const uint64_t n = ((x >> 4) & 0x000F000F000F000Full) | ((x & 0x000F000F000F000Full) << 8);
  const uint64_t letters = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  return n + 0x3030303030303030ull + letters * letterStep;
}

// Eight digits (checked) to their four bytes in one step.
void FourBytes(const char* eight, BYTE* four) {
  uint64_t v;
  std::memcpy(&v, eight, 8);
  const uint64_t d = (v & 0x0F0F0F0F0F0F0F0Full) + ((v >> 6) & 0x0101010101010101ull) * 9;
  uint64_t u = ((d << 4) | (d >> 8)) & 0x00FF00FF00FF00FFull;
  u = (u | (u >> 8)) & 0x0000FFFF0000FFFFull;
  const uint32_t w = uint32_t(u | (u >> 16));
  std::memcpy(four, &w, 4);
}

std::string BytesToHex(const BYTE* bytes, DWORD count, const HexPairs& table, bool upper) {
  if (!bytes) return std::string();
  std::string out(size_t(count) * 2, '\0');
  char* p = out.data();
  const uint64_t letterStep = upper ? 'A' - '0' - 10 : 'a' - '0' - 10;
  DWORD i = 0;
  for (; count - i >= 4; i += 4) {
    const uint64_t digits = EightDigits(bytes + i, letterStep);
    std::memcpy(p + 2 * size_t(i), &digits, 8);
  }
  const char* pairs = table.pairs;
  for (; i < count; ++i) std::memcpy(p + 2 * size_t(i), pairs + 2 * bytes[i], 2);
  return out;
}

// A hex digit's value, -1 for any other character.
struct HexDigits {
  signed char value[256];
  HexDigits() {
    for (int c = 0; c < 256; ++c)
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : -1);
  }
};
}  // namespace

std::string BytesToHexString(const BYTE* bytes, DWORD count) {
  static const HexPairs table("0123456789abcdef");
  return BytesToHex(bytes, count, table, false);
}
std::string BytesToHexUpper(const BYTE* bytes, DWORD count) {
  static const HexPairs table("0123456789ABCDEF");
  return BytesToHex(bytes, count, table, true);
}

HRESULT HexToBytes(const char* text, BYTE* out, DWORD& capacity) {
  if (!text) return E_INVALIDARG;
  static const HexDigits digits;
  const signed char* digit = digits.value;
  const size_t len = strlen(text);
  // Every two characters make one byte (or the text is refused).
  std::vector<BYTE> bytes((len + 1) / 2);
  BYTE* made = bytes.data();
  // The usual text is digits only: their pairs are read without a check each.
  const size_t pairs = std::strspn(text, "0123456789abcdefABCDEF") / 2;
  size_t k = 0;
  for (; pairs - k >= 4; k += 4) FourBytes(text + 2 * k, made + k);
  for (; k < pairs; ++k)
    made[k] = BYTE(digit[static_cast<unsigned char>(text[2 * k])] * 16 + digit[static_cast<unsigned char>(text[2 * k + 1])]);
  // Two hex digits (the usual pair) are read here; anything else as strtol
  // reads it (a sign, a blank, one digit before a stray character).
  for (size_t i = 2 * pairs; i < len; i += 2) {
    const int hi = digit[static_cast<unsigned char>(text[i])];
    const int lo = i + 1 < len ? digit[static_cast<unsigned char>(text[i + 1])] : -1;
    if (hi >= 0 && (lo >= 0 || i + 1 >= len)) {
      made[i / 2] = BYTE(lo >= 0 ? hi * 16 + lo : hi);
      continue;
    }
    char piece[3] = {text[i], i + 1 < len ? text[i + 1] : '\0', '\0'};
    char* end = nullptr;
    long v = std::strtol(piece, &end, 16);
    if (end == piece) return E_FAIL;
    made[i / 2] = BYTE(v & 0xFF);
  }
  if (capacity < bytes.size()) {
    capacity = DWORD(bytes.size());
    return E_OUTOFMEMORY;
  }
  if (bytes.empty()) return S_OK;
  if (!out) return E_INVALIDARG;
  std::memcpy(out, bytes.data(), bytes.size());
  return S_OK;
}

std::string FormUrlEncode(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool HasParentFolderPart(std::u16string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = path.size();
    if (path.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

std::u16string RemoveMnemonic(std::u16string_view label) {
  std::u16string s(label);
  // Translated labels carry the accelerator as "(&X)" after the text.
  for (size_t i = s.find(u"(&"); i != std::u16string::npos;) {
    if (i + 3 < s.size() && s[i + 3] == u')') {
      s.erase(i, 4);
      i = s.find(u"(&", i);
    } else {
      i = s.find(u"(&", i + 1);
    }
  }
  for (size_t j = s.find(u'&'); j != std::u16string::npos; j = s.find(u'&', j)) {
    if (j + 1 < s.size() && s[j + 1] == u'&') ++j;
    s.erase(j, 1);
  }
  return s;
}

namespace {
struct Crc16Table {
  WORD t[256];
  Crc16Table() {
    for (int i = 0; i < 256; ++i) {
      WORD c = WORD(i << 8);
      for (int k = 0; k < 8; ++k) c = WORD((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
  }
};

BYTE ReverseBits(BYTE b) {
  BYTE r = 0;
  for (int k = 0; k < 8; ++k)
    if (b & (1 << k)) r = BYTE(r | (0x80 >> k));
  return r;
}
}  // namespace

WORD Checksum16(const BYTE* bytes, DWORD count) {
  static const Crc16Table kTable;
  WORD state = 0;
  if (!bytes) return 0;
  for (DWORD i = 0; i < count; ++i)
    state = WORD(kTable.t[state >> 8] ^ ReverseBits(bytes[i]) ^ WORD(state << 8));
  return state;
}

}  // namespace Qvpf
