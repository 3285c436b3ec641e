// UTF-16 string helpers of kernel32/user32/strsafe and the CRT, on WCHAR.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "stand/machine.h"
#include "text_internal.h"
#include "win/text.h"

namespace qvtext {

namespace {
// Latin Extended-A: in these ranges upper case is the even (or odd) unit of
// each pair.
bool EvenUpper(char16_t c) { return (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177); }
bool OddUpper(char16_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }
}  // namespace

// Maps one UTF-16 unit to one unit by range, so the length of a string never changes. Units with
// no rule, such as 0xDF, come back as they are.
char16_t Upper(char16_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  // 0xF7 is the division sign, which sits among the Latin-1 letters but has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  // The upper case of 0xFF lies outside Latin-1, so the fixed distance of 32 does not apply.
  if (c == 0xFF) return 0x178;
  if (EvenUpper(c)) return c & 1 ? c - 1 : c;
  if (OddUpper(c)) return c & 1 ? c : c - 1;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 32;
  // Final sigma shares its capital with 0x3C3. Lower turns 0x3A3 into 0x3C3, so this letter does
  // not survive a round trip.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  // The accented Greek letters have their own distances: 0x3AD - 37 is 0x388, and 0x3CD - 63 below
  // is 0x38E.
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

// Mirrors the ranges of Upper; a pair added to one function must be added to the other, or
// case-insensitive comparison and case conversion will disagree.
char16_t Lower(char16_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (EvenUpper(c)) return c & 1 ? c : c + 1;
  if (OddUpper(c)) return c & 1 ? c + 1 : c;
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace qvtext

using qvtext::Lower;
using qvtext::Upper;

namespace {

// Brings full-width ASCII forms down to plain ASCII, for example 0xFF21 - 0xFEE0 = 0x41, and the
// ideographic space to a blank. Other units, half-width katakana included, pass through.
char16_t WidthFold(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x3000) return u' ';
  return c;
}

// Tests the folded unit, so full-width punctuation counts too. Blanks and control characters below
// 0x80 are also symbols here, while units that stay at 0x80 or above after folding never are.
bool IsSymbol(char16_t c) {
  char16_t w = WidthFold(c);
  if (w >= 0x80) return false;
  bool alnum = (w >= '0' && w <= '9') || (w >= 'a' && w <= 'z') || (w >= 'A' && w <= 'Z');
  return !alnum;
}

// The flags CompareStringW accepts; a bit outside this mask makes it fail with
// ERROR_INVALID_FLAGS.
constexpr DWORD kCompareFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | LINGUISTIC_IGNORECASE |
                                LINGUISTIC_IGNOREDIACRITIC | SORT_STRINGSORT | NORM_IGNOREKANATYPE |
                                NORM_IGNOREWIDTH | NORM_LINGUISTIC_CASING;

// Builds the text that is really compared by dropping or replacing units as the flags ask. A
// negative cch means NUL-terminated; otherwise exactly cch units are read. Case and width are left
// alone, because CompareStringW still needs them for its later passes.
std::u16string Prepare(const WCHAR* s, int cch, DWORD flags) {
  size_t n = cch < 0 ? Stand::WLen(s) : static_cast<size_t>(cch);
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if ((flags & NORM_IGNORESYMBOLS) && IsSymbol(c)) continue;
    // Only separate combining marks are dropped; a precomposed accented letter keeps its accent.
    if ((flags & (NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC)) && c >= 0x300 && c <= 0x36F) continue;
    // Katakana sits 0x60 above the matching hiragana, so 0x30A1 becomes 0x3041.
    if ((flags & NORM_IGNOREKANATYPE) && c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
    out += c;
  }
  return out;
}

// The CSTR_ results are 1, 2 and 3, which is why lstrcmpW and lstrcmpiW subtract 2 to get a signed
// answer.
int Sign3(int d) { return d < 0 ? CSTR_LESS_THAN : d > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL; }

template <class Ch>
size_t Len(const Ch* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// ASCII only, unlike Lower: _wcsicmp therefore keeps accented capitals and small letters apart,
// while lstrcmpiW matches them.
int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool IsSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

int DigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than the highest base, 36, so a non-digit always ends the digit loop in ParseULong.
  return 99;
}

// The strtoul core on 32 bits: magnitude (saturated to 2^32 - 1 with
// *overflow), sign and end.
uint32_t ParseULong(const WCHAR* s, const WCHAR** end, int base, bool* neg, bool* overflow, bool* any) {
  const WCHAR* p = s;
  *neg = *overflow = *any = false;
  while (IsSpace(*p)) ++p;
  // The sign is consumed either way, but only a minus sets *neg; the magnitude is left unsigned
  // for the callers to apply it.
  if (*p == '+' || *p == '-') *neg = *p++ == '-';
  // The 0x prefix is taken only when a hex digit follows. For "0xg" just the "0" is parsed and the
  // end lands on the "x". The tests run left to right, so nothing beyond the terminator is read.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading zero is not skipped; it is parsed as an ordinary octal digit, so a lone "0"
    // still counts as a number.
    base = p[0] == '0' ? 8 : 10;
  }
  uint64_t v = 0;
  for (int d; (d = DigitValue(*p)) < base; ++p) {
    *any = true;
    // v is at most 2^32 - 1 before this step, and with a base of at most 36 the result stays far
    // inside 64 bits.
    v = v * base + d;
    if (v > 0xFFFFFFFFull) {
      *overflow = true;
      // Clamping instead of stopping lets the loop consume the remaining digits, so the end
      // pointer lands after the whole number.
      v = 0xFFFFFFFFull;
    }
  }
  // Without a digit the end goes back to the very start, before any skipped blanks and sign.
  if (end) *end = *any ? p : s;
  return static_cast<uint32_t>(v);
}

// Writes the magnitude in the given radix, with a minus if neg is set. The buffer size is not
// known here, so the caller must supply room: radix 2 can need 32 digits plus the terminator.
WCHAR* ToText(uint32_t mag, bool neg, WCHAR* buf, int radix) {
  if (!buf) return buf;
  if (radix < 2 || radix > 36) {
    // A bad radix still leaves a terminated, empty string.
    buf[0] = 0;
    errno = EINVAL;
    return buf;
  }
  WCHAR tmp[34];
  size_t n = 0;
  // Digits come out lowest first and are reversed into buf below. Testing at the end of the loop
  // makes zero produce "0" rather than an empty string.
  do {
    int d = static_cast<int>(mag % radix);
    tmp[n++] = static_cast<WCHAR>(d < 10 ? '0' + d : 'a' + d - 10);
    mag /= radix;
  } while (mag);
  size_t k = 0;
  if (neg) buf[k++] = u'-';
  while (n) buf[k++] = tmp[--n];
  buf[k] = 0;
  return buf;
}

// ---- strsafe ----

template <class Ch>
HRESULT CopyN(Ch* dst, size_t cch, const Ch* src, size_t max) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (max > STRSAFE_MAX_CCH) {
    dst[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t i = 0;
  if (src)
    for (; i + 1 < cch && i < max && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  // Stopping at max is success; only text left over because of cch is truncation. With cch 4,
  // "abcd" leaves the "d" behind and fails, while "abcdef" with max 2 yields "ab" and S_OK.
  bool cut = src && i < max && src[i];
  return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

// The terminator must lie within the first max units: "abc" passes with max 4 and fails with max
// 3. On failure *len is 0.
template <class Ch>
HRESULT Length(const Ch* s, size_t max, size_t* len) {
  if (len) *len = 0;
  if (!s || max > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  if (n == max) return STRSAFE_E_INVALID_PARAMETER;
  if (len) *len = n;
  return S_OK;
}

template <class Ch>
HRESULT Cat(Ch* dst, size_t cch, const Ch* src) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t len;
  // A destination with no terminator inside cch is refused before anything is written. Success
  // means len < cch, so CopyN always has at least one unit for the terminator.
  if (FAILED(Length(dst, cch, &len))) return STRSAFE_E_INVALID_PARAMETER;
  // Appending "c" to "ab" in a buffer of 4 leaves CopyN 2 units: the letter and the terminator.
  return CopyN(dst + len, cch - len, src, STRSAFE_MAX_CCH);
}

}  // namespace

extern "C" {

HRESULT StringCchCopyW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc) {
  return CopyN(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}
HRESULT StringCchCopyA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc) {
  return CopyN(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}
HRESULT StringCchCopyNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToCopy) {
  return CopyN(pszDest, cchDest, pszSrc, cchToCopy);
}
HRESULT StringCchCatW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc) { return Cat(pszDest, cchDest, pszSrc); }
HRESULT StringCchCatA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc) { return Cat(pszDest, cchDest, pszSrc); }
HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength) { return Length(psz, cchMax, pcchLength); }
HRESULT StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcchLength) { return Length(psz, cchMax, pcchLength); }
HRESULT StringCbCopyW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc) {
  // Byte sizes round down to whole units, so an odd trailing byte is not used. A size of 1 becomes
  // 0 and is rejected.
  return CopyN(pszDest, cbDest / sizeof(WCHAR), pszSrc, STRSAFE_MAX_CCH);
}
HRESULT StringCbCatW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc) {
  return Cat(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}
HRESULT StringCbLengthW(LPCWSTR psz, size_t cbMax, size_t* pcbLength) {
  size_t n = 0;
  HRESULT hr = Length(psz, cbMax / sizeof(WCHAR), &n);
  // n stays 0 when Length fails, so the caller gets 0 bytes along with the error. For "abc" in 8
  // bytes the limit is 4 units and the result 6 bytes.
  if (pcbLength) *pcbLength = n * sizeof(WCHAR);
  return hr;
}

int lstrlenW(LPCWSTR lpString) { return lpString ? static_cast<int>(Len(lpString)) : 0; }
int lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(std::strlen(lpString)) : 0; }

LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  size_t n = Len(lpString2);
  // memmove permits overlapping strings. The terminator is included, and the destination must be
  // large enough, since no size is passed.
  std::memmove(lpString1, lpString2, (n + 1) * sizeof(WCHAR));
  return lpString1;
}

// iMaxLength counts the terminator, so 4 copies at most three units. A cut copy is still
// terminated and is not reported.
LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
  if (!lpString1 || !lpString2) return nullptr;
  // With no room even for a terminator the buffer is left untouched.
  if (iMaxLength <= 0) return lpString1;
  int i = 0;
  for (; i + 1 < iMaxLength && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  lstrcpyW(lpString1 + Len(lpString1), lpString2);
  return lpString1;
}

// Compares in passes of falling weight: letters with case and width folded, then length, then
// case, then width. A lower pass matters only when the ones above tie, so "a" sorts before "B"
// although its code unit is larger. Returns 0 on failure, which is distinct from the three CSTR_
// results.
int CompareStringW(LCID Locale, DWORD dwCmpFlags, PCNZWCH lpString1, int cchCount1, PCNZWCH lpString2,
                   int cchCount2) {
  if (!lpString1 || !lpString2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwCmpFlags & ~kCompareFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::u16string a = Prepare(lpString1, cchCount1, dwCmpFlags);
  std::u16string b = Prepare(lpString2, cchCount2, dwCmpFlags);
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int d = Lower(WidthFold(a[i])) - Lower(WidthFold(b[i]));
    if (d) return Sign3(d);
  }
  // Past this point both strings have the same length, so the passes below may index either one up
  // to n.
  if (a.size() != b.size()) return a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  // The first position where the case differs decides, and the small letter sorts first.
  // Full-width capitals count as capitals here, because Lower changes them as well.
  if (!(dwCmpFlags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE))) {
    for (size_t i = 0; i < n; ++i) {
      bool ua = Lower(a[i]) != a[i], ub = Lower(b[i]) != b[i];
      if (ua != ub) return ua ? CSTR_GREATER_THAN : CSTR_LESS_THAN;
    }
  }
  // As the last tie-break, the plain form sorts before the full-width one.
  if (!(dwCmpFlags & NORM_IGNOREWIDTH)) {
    for (size_t i = 0; i < n; ++i) {
      bool wa = WidthFold(a[i]) != a[i], wb = WidthFold(b[i]) != b[i];
      if (wa != wb) return wa ? CSTR_GREATER_THAN : CSTR_LESS_THAN;
    }
  }
  return CSTR_EQUAL;
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  // Null sorts before any string and equals another null. Handling it here also keeps the failure
  // value 0 of CompareStringW from turning into -2.
  if (!lpString1 || !lpString2) return lpString1 ? 1 : lpString2 ? -1 : 0;
  return CompareStringW(LOCALE_USER_DEFAULT, 0, lpString1, -1, lpString2, -1) - 2;
}

int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return lpString1 ? 1 : lpString2 ? -1 : 0;
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, lpString1, -1, lpString2, -1) - 2;
}

LPWSTR CharUpperW(LPWSTR lpsz) {
  // A pointer value below 0x10000 is itself a character, and the converted character is returned
  // in the pointer. Null takes this path too and comes back as null.
  if (IS_INTRESOURCE(lpsz))
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(Upper(static_cast<WCHAR>(reinterpret_cast<ULONG_PTR>(lpsz)))));
  for (WCHAR* p = lpsz; *p; ++p) *p = Upper(*p);
  return lpsz;
}

LPWSTR CharLowerW(LPWSTR lpsz) {
  if (IS_INTRESOURCE(lpsz))
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(Lower(static_cast<WCHAR>(reinterpret_cast<ULONG_PTR>(lpsz)))));
  for (WCHAR* p = lpsz; *p; ++p) *p = Lower(*p);
  return lpsz;
}

// Converts exactly cchLength units and does not stop at a NUL, so the buffer must really hold that
// many.
DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = Upper(lpsz[i]);
  return cchLength;
}

DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = Lower(lpsz[i]);
  return cchLength;
}

LPWSTR CharNextW(LPCWSTR lpsz) {
  if (!lpsz) return nullptr;
  // Stays put on the terminator, so repeated calls cannot leave the string. It steps by one unit,
  // which means a surrogate pair takes two calls.
  return const_cast<LPWSTR>(*lpsz ? lpsz + 1 : lpsz);
}

LONG _wtol(const WCHAR* str) {
  if (!str) {
    errno = EINVAL;
    return 0;
  }
  bool neg, overflow, any;
  uint32_t mag = ParseULong(str, nullptr, 10, &neg, &overflow, &any);
  // A negative magnitude may reach 0x80000000, one more than a positive one. The unsigned
  // subtraction makes that case INT32_MIN without signed overflow. Out-of-range values clamp
  // without setting errno, unlike wcstol.
  if (neg) return overflow || mag > 0x80000000u ? INT32_MIN : static_cast<LONG>(0u - mag);
  return overflow || mag > 0x7FFFFFFFu ? INT32_MAX : static_cast<LONG>(mag);
}

int _wtoi(const WCHAR* str) { return _wtol(str); }

WCHAR* _itow(int value, WCHAR* buffer, int radix) { return _ltow(value, buffer, radix); }

WCHAR* _ltow(LONG value, WCHAR* buffer, int radix) {
  // Only radix 10 shows a sign; other radixes print the 32-bit pattern, so -1 in radix 16 is
  // "ffffffff".
  bool neg = radix == 10 && value < 0;
  // Negating as unsigned also works for the smallest LONG, whose magnitude has no positive LONG.
  uint32_t mag = neg ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return ToText(mag, neg, buffer, radix);
}

WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix) { return ToText(value, false, buffer, radix); }

int _wcsicmp(const WCHAR* string1, const WCHAR* string2) { return _wcsnicmp(string1, string2, SIZE_MAX); }

int _wcsnicmp(const WCHAR* string1, const WCHAR* string2, size_t count) {
  if (!string1 || !string2) {
    errno = EINVAL;
    return INT_MAX;
  }
  for (size_t i = 0; i < count; ++i) {
    int a = AsciiLower(string1[i]), b = AsciiLower(string2[i]);
    // Equal units end the comparison only at the terminator, so neither string is read past its
    // end.
    if (a != b || !a) return a - b;
  }
  return 0;
}

WCHAR* _wcsdup(const WCHAR* strSource) {
  if (!strSource) return nullptr;
  size_t n = (Len(strSource) + 1) * sizeof(WCHAR);
  // The block comes from malloc, so the caller owns it and must release it with free.
  auto* p = static_cast<WCHAR*>(std::malloc(n));
  if (p) std::memcpy(p, strSource, n);
  return p;
}

// Splits a path into four slices of the input, checks that all of them fit, and only then writes.
// On an error the usable output buffers are emptied, so no partial result remains.
errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t driveNumberOfElements, WCHAR* dir,
                      size_t dirNumberOfElements, WCHAR* fname, size_t nameNumberOfElements, WCHAR* ext,
                      size_t extNumberOfElements) {
  // An output buffer paired with the slice of path that belongs in it.
  struct Part {
    WCHAR* buf;
    size_t size;
    const WCHAR* from = nullptr;
    size_t len = 0;
  } parts[4] = {{drive, driveNumberOfElements}, {dir, dirNumberOfElements}, {fname, nameNumberOfElements},
                {ext, extNumberOfElements}};
  auto clear = [&] {
    for (Part& p : parts)
      if (p.buf && p.size) p.buf[0] = 0;
  };
  bool bad = !path;
  // A part is skipped by passing null with size 0; a null buffer with a size, or a buffer with
  // size 0, is an argument error.
  for (Part& p : parts) bad = bad || (!p.buf != (p.size == 0));
  if (bad) {
    clear();
    errno = EINVAL;
    return EINVAL;
  }
  const WCHAR* p = path;
  if (p[0] && p[1] == ':') {
    parts[0].from = p;
    parts[0].len = 2;
    p += 2;
  }
  const WCHAR* lastSep = nullptr;
  const WCHAR* lastDot = nullptr;
  for (const WCHAR* q = p; *q; ++q) {
    if (*q == '\\' || *q == '/') lastSep = q;
    if (*q == '.') lastDot = q;
  }
  const WCHAR* name = lastSep ? lastSep + 1 : p;
  parts[1].from = p;
  parts[1].len = name - p;
  // A dot in a directory name is not an extension: in "\a.b\c" the last dot lies before the name
  // and is dropped.
  if (lastDot && lastDot < name) lastDot = nullptr;
  // The extension starts at its dot and keeps it. Without a dot nameEnd is the terminator, which
  // makes the extension empty.
  const WCHAR* nameEnd = lastDot ? lastDot : name + Len(name);
  parts[2].from = name;
  parts[2].len = nameEnd - name;
  parts[3].from = nameEnd;
  parts[3].len = Len(nameEnd);
  for (Part& part : parts)
    if (part.buf && part.len + 1 > part.size) {
      clear();
      errno = ERANGE;
      return ERANGE;
    }
  for (Part& part : parts) {
    if (!part.buf) continue;
    if (part.len) std::memcpy(part.buf, part.from, part.len * sizeof(WCHAR));
    part.buf[part.len] = 0;
  }
  return 0;
}

errno_t _wmakepath_s(WCHAR* path, size_t sizeInWords, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname,
                     const WCHAR* ext) {
  if (!path || sizeInWords == 0) {
    errno = EINVAL;
    return EINVAL;
  }
  // Built aside first, so path is not written until all the inputs have been read and the full
  // length is known.
  std::u16string out;
  if (drive && *drive) {
    // Only the first unit is used, so "C" and "C:" both give "C:".
    out += drive[0];
    out += u':';
  }
  if (dir && *dir) {
    out += dir;
    // A separator is added only if dir lacks one, and either slash counts as present.
    if (out.back() != u'\\' && out.back() != u'/') out += u'\\';
  }
  if (fname) out += fname;
  if (ext && *ext) {
    if (*ext != u'.') out += u'.';
    out += ext;
  }
  if (out.size() + 1 > sizeInWords) {
    path[0] = 0;
    errno = ERANGE;
    return ERANGE;
  }
  std::memcpy(path, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
  return 0;
}

}  // extern "C"

size_t wcslen(const WCHAR* s) { return Len(s); }

WCHAR* wcscpy(WCHAR* dest, const WCHAR* src) {
  size_t n = Len(src);
  std::memmove(dest, src, (n + 1) * sizeof(WCHAR));
  return dest;
}

// Fills exactly count units, padding with zeros. If src has count units or more, no terminator is
// written.
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dest[i] = src[i];
  for (; i < count; ++i) dest[i] = 0;
  return dest;
}

WCHAR* wcscat(WCHAR* dest, const WCHAR* src) {
  wcscpy(dest + Len(dest), src);
  return dest;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return wcsncmp(a, b, SIZE_MAX); }

// Orders by raw code unit, not alphabetically as CompareStringW does, so "B" comes before "a".
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Matching before the end test lets a search for NUL return the terminator's position; wcsrchr
    // relies on the same order.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
// The cast selects the const overload; without it this function would call itself.
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(const_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(const_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  size_t n = Len(find);
  if (!n) return s;
  for (; *s; ++s)
    if (*s == *find && wcsncmp(s, find, n) == 0) return s;
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* find) { return const_cast<WCHAR*>(wcsstr(const_cast<const WCHAR*>(s), find)); }

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
  // Base 0 is allowed and lets ParseULong choose from the prefix. Base 1 has no usable digits, and
  // 36 is the last base the letters cover.
  if (!s || base == 1 || base < 0 || base > 36) {
    if (end) *end = const_cast<WCHAR*>(s);
    errno = EINVAL;
    return 0;
  }
  bool neg, overflow, any;
  const WCHAR* e;
  uint32_t mag = ParseULong(s, &e, base, &neg, &overflow, &any);
  if (end) *end = const_cast<WCHAR*>(e);
  if (neg) {
    // Exactly 0x80000000 is still valid with a minus, so "-2147483648" is not a range error.
    if (overflow || mag > 0x80000000u) {
      errno = ERANGE;
      return INT32_MIN;
    }
    return static_cast<LONG>(0u - mag);
  }
  if (overflow || mag > 0x7FFFFFFFu) {
    errno = ERANGE;
    return INT32_MAX;
  }
  return static_cast<LONG>(mag);
}

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
  if (!s || base == 1 || base < 0 || base > 36) {
    if (end) *end = const_cast<WCHAR*>(s);
    errno = EINVAL;
    return 0;
  }
  bool neg, overflow, any;
  const WCHAR* e;
  uint32_t mag = ParseULong(s, &e, base, &neg, &overflow, &any);
  if (end) *end = const_cast<WCHAR*>(e);
  // Overflow is tested before the sign, so an oversized negative number also gives the maximum.
  if (overflow) {
    errno = ERANGE;
    return 0xFFFFFFFFu;
  }
  // A minus wraps modulo 2^32: "-1" becomes 4294967295 and errno is not touched.
  return neg ? 0u - mag : mag;
}

int iswspace(WCHAR c) { return IsSpace(c); }
int iswdigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Returns the number of units without the terminator; a null dest only measures. A conversion
// marked lossy fails as a whole before dest is written.
size_t mbstowcs(WCHAR* dest, const char* src, size_t count) {
  if (!src) {
    errno = EINVAL;
    return static_cast<size_t>(-1);
  }
  bool lossy = false;
  std::u16string w = qvtext::AcpToWide(src, &lossy);
  if (lossy) {
    errno = EILSEQ;
    return static_cast<size_t>(-1);
  }
  if (!dest) return w.size();
  size_t n = w.size() < count ? w.size() : count;
  std::memcpy(dest, w.data(), n * sizeof(WCHAR));
  // The terminator is written only if there is room, so a result equal to count means dest is
  // unterminated.
  if (n < count) dest[n] = 0;
  return n;
}

size_t wcstombs(char* dest, const WCHAR* src, size_t count) {
  if (!src) {
    errno = EINVAL;
    return static_cast<size_t>(-1);
  }
  bool lossy = false;
  std::string s = qvtext::WideToAcp(std::u16string_view(src, Len(src)), &lossy);
  if (lossy) {
    errno = EILSEQ;
    return static_cast<size_t>(-1);
  }
  if (!dest) return s.size();
  // Whole characters only: a DBCS pair is not split at the end.
  size_t n = 0;
  while (n < s.size()) {
    size_t step = qvtext::IsAcpLeadByte(static_cast<BYTE>(s[n])) && n + 1 < s.size() ? 2 : 1;
    // With an ASCII byte followed by a pair, a count of 2 stops after 1 byte, and the terminator
    // then goes into the free one.
    if (n + step > count) break;
    n += step;
  }
  std::memcpy(dest, s.data(), n);
  if (n < count) dest[n] = 0;
  return n;
}
