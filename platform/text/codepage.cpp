// Code pages with Windows rules. 1252 is built in; 437 and the DBCS pages
// come from glibc iconv, read once on first use (CP932 is WINDOWS-31J, never
// SHIFT_JIS, whose 0x5C/0x7E and extensions differ). Where iconv and Windows
// disagree the Windows value is patched in below.
//
// Best fit: Windows maps some characters a page lacks to a look-alike
// (U+0100 -> 'A' in 1252) unless WC_NO_BEST_FIT_CHARS is given. We do not
// carry the best-fit tables: such characters always get the default
// character, i.e. we behave as if WC_NO_BEST_FIT_CHARS were always set.
#include "win/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "stand/machine.h"
#include "text_internal.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;  // no byte sequence (0xFF 0xFF is never a pair)

struct Page {
  UINT id = 0;
  bool available = false;
  bool dbcs = false;
  BYTE leadRanges[MAX_LEADBYTES] = {};
  char16_t unicodeDefault = u'?';  // for undefined byte sequences
  char16_t single[256] = {};
  bool singleValid[256] = {};
  std::vector<char16_t> pairs;   // [lead << 8 | trail]; 0 = undefined
  std::vector<uint16_t> encode;  // [unit]: byte or lead << 8 | trail; kNone = unmappable

  bool IsLead(BYTE b) const {
    for (int i = 0; i + 1 < MAX_LEADBYTES && leadRanges[i]; i += 2)
      if (b >= leadRanges[i] && b <= leadRanges[i + 1]) return true;
    return false;
  }
};

// Windows 1252 0x80..0x9F; the five bytes Windows leaves undefined map to the
// C1 control of the same value, as Windows does (iconv rejects them).
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts all of `in`; -1 unless every byte was consumed.
  int Run(const void* in, size_t inLen, void* out, size_t outCap) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(static_cast<const char*>(in));
    char* op = static_cast<char*>(out);
    size_t il = inLen, ol = outCap;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return -1;
    return static_cast<int>(outCap - ol);
  }

 private:
  iconv_t cd_;
};

// The one UTF-16 unit `bytes` decode to, or 0.
char16_t DecodeOne(Iconv& cv, const BYTE* bytes, size_t n) {
  BYTE out[16];
  int got = cv.Run(bytes, n, out, sizeof out);
  if (got != 2) return 0;
  char16_t c = static_cast<char16_t>(out[0] | (out[1] << 8));
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  return c;
}

struct Preference {
  char16_t c;
  uint16_t bytes;
};

// Several byte sequences may decode to one character (the NEC and IBM rows of
// 932, the box drawing of 950): it encodes to the first, but for `prefer`.
void BuildEncode(Page& p, std::initializer_list<Preference> prefer) {
  p.encode.assign(0x10000, kNone);
  for (int b = 0; b < 256; ++b)
    if (p.singleValid[b] && p.encode[p.single[b]] == kNone) p.encode[p.single[b]] = static_cast<uint16_t>(b);
  for (size_t i = 0; i < p.pairs.size(); ++i) {
    char16_t c = p.pairs[i];
    if (c && p.encode[c] == kNone) p.encode[c] = static_cast<uint16_t>(i);
  }
  for (const Preference& pr : prefer)
    if (p.pairs[pr.bytes] == pr.c) p.encode[pr.c] = pr.bytes;
}

struct BytePatch {
  BYTE b;
  char16_t c;
};

Page BuildIconvPage(UINT id, const char* iconvName, std::initializer_list<BYTE> leads, char16_t unicodeDefault,
                    std::initializer_list<BytePatch> patches, std::initializer_list<Preference> prefer = {}) {
  Page p;
  p.id = id;
  p.unicodeDefault = unicodeDefault;
  int k = 0;
  for (BYTE b : leads) p.leadRanges[k++] = b;
  p.dbcs = k > 0;
  Iconv dec("UTF-16LE", iconvName);
  if (!dec.ok()) return p;
  for (int b = 0; b < 256; ++b) {
    if (p.IsLead(static_cast<BYTE>(b))) continue;
    BYTE in = static_cast<BYTE>(b);
    char16_t c = DecodeOne(dec, &in, 1);
    if (c || b == 0) {
      p.single[b] = c;
      p.singleValid[b] = true;
    }
  }
  for (const BytePatch& bp : patches) {
    p.single[bp.b] = bp.c;
    p.singleValid[bp.b] = true;
  }
  if (p.dbcs) {
    p.pairs.assign(0x10000, 0);
    for (int lead = 0x81; lead < 0x100; ++lead) {
      if (!p.IsLead(static_cast<BYTE>(lead))) continue;
      for (int trail = 1; trail < 0x100; ++trail) {
        BYTE in[2] = {static_cast<BYTE>(lead), static_cast<BYTE>(trail)};
        p.pairs[lead << 8 | trail] = DecodeOne(dec, in, 2);
      }
    }
  }
  BuildEncode(p, prefer);
  p.available = true;
  return p;
}

const Page* Page1252() {
  static const Page page = [] {
    Page p;
    p.id = 1252;
    for (int b = 0; b < 256; ++b) {
      p.single[b] = b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : static_cast<char16_t>(b);
      p.singleValid[b] = true;
    }
    BuildEncode(p, {});
    p.available = true;
    return p;
  }();
  return &page;
}

// Windows gives the DBCS pages a few single-byte characters iconv lacks.
const Page* PageFor(UINT cp) {
  switch (cp) {
    case 1252:
      return Page1252();
    case 437: {
      static const Page p = BuildIconvPage(437, "IBM437", {}, u'?', {});
      return &p;
    }
    case 932: {
      static const Page p = BuildIconvPage(932, "WINDOWS-31J", {0x81, 0x9F, 0xE0, 0xFC}, u'\x30FB',
                                           {{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}});
      return &p;
    }
    case 936: {
      static const Page p = BuildIconvPage(936, "CP936", {0x81, 0xFE}, u'?', {{0x80, 0x20AC}, {0xFF, 0xF8F5}});
      return &p;
    }
    case 949: {
      static const Page p = BuildIconvPage(949, "CP949", {0x81, 0xFE}, u'?', {{0x80, 0x0080}, {0xFF, 0xF8F7}});
      return &p;
    }
    case 950: {
      // glibc's BIG5 is the Windows 950 table (including the C6A1..C8FE
      // user-defined rows in the private use area); it has no CP950 name.
      static const Page p = BuildIconvPage(950, "BIG5", {0x81, 0xFE}, u'?', {{0x80, 0x0080}, {0xFF, 0xF8F8}},
                                           {{0x5341, 0xA451}, {0x5345, 0xA4CA}});
      return &p;
    }
    default:
      return nullptr;
  }
}

std::atomic<UINT> g_acp{1252};

UINT OemFor(UINT acp) { return acp == 1252 ? 437 : acp; }

struct ResetRegistration {
  ResetRegistration() {
    Stand::RegisterReset("text.codepage", [] { g_acp = 1252; });
  }
} g_resetRegistration;

// Resolves the pseudo pages; 0 for an unknown page.
UINT Resolve(UINT cp) {
  UINT id = cp == CP_ACP || cp == CP_THREAD_ACP ? g_acp.load() : cp == CP_OEMCP ? OemFor(g_acp.load()) : cp;
  if (id == CP_UTF8) return id;
  const Page* p = PageFor(id);
  return p && p->available ? id : 0;
}

const Page* Table(UINT resolved) { return resolved == CP_UTF8 ? nullptr : PageFor(resolved); }

// ---- UTF-8 ----

// Decodes with Windows' replacement rule: one U+FFFD per maximal ill-formed
// subpart. False on the first error when strict.
bool DecodeUtf8(std::string_view s, bool strict, std::u16string& out) {
  size_t i = 0;
  while (i < s.size()) {
    BYTE b = static_cast<BYTE>(s[i]);
    if (b < 0x80) {
      // A run of ASCII (nearly every text) in one step, not a unit at a time.
      size_t end = i + 1;
      while (end < s.size() && static_cast<BYTE>(s[end]) < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (char16_t* d = out.data() + at; i < end; ++i) *d++ = static_cast<char16_t>(static_cast<BYTE>(s[i]));
      continue;
    }
    int need;
    BYTE lo = 0x80, hi = 0xBF;
    uint32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      if (strict) return false;
      out += u'\xFFFD';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      BYTE t = j < s.size() ? static_cast<BYTE>(s[j]) : 0;
      BYTE tlo = k == 0 ? lo : 0x80, thi = k == 0 ? hi : 0xBF;
      if (j >= s.size() || t < tlo || t > thi) {
        ok = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      if (strict) return false;
      out += u'\xFFFD';
      i = j;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i = j;
  }
  return true;
}

// ---- table pages ----

// A lead byte with a trail that makes no character: the pair becomes the
// page's default character, unless the "trail" cannot be one (below 0x40,
// e.g. a NUL or a control), which then stands on its own.
bool DecodeTable(const Page& p, std::string_view s, bool strict, std::u16string& out) {
  // A byte or a pair of them makes one character at most.
  out.reserve(out.size() + s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    BYTE b = static_cast<BYTE>(s[i]);
    if (p.dbcs && p.IsLead(b)) {
      BYTE t = i + 1 < s.size() ? static_cast<BYTE>(s[i + 1]) : 0;
      char16_t c = i + 1 < s.size() ? p.pairs[b << 8 | t] : 0;
      if (c) {
        out += c;
        ++i;
        continue;
      }
      if (strict) return false;
      out += p.unicodeDefault;
      if (i + 1 < s.size() && t >= 0x40) ++i;
      continue;
    }
    if (!p.singleValid[b]) {
      if (strict) return false;
      out += p.unicodeDefault;
      continue;
    }
    out += p.single[b];
  }
  return true;
}

void EncodeTable(const Page& p, std::u16string_view s, std::string_view defaultBytes, bool* used, std::string& out) {
  // Most characters take one byte: the text is not grown a byte at a time.
  out.reserve(out.size() + s.size());
  for (char16_t c : s) {
    uint16_t e = p.encode[c];
    if (e == kNone) {
      out += defaultBytes;
      if (used) *used = true;
    } else if (e > 0xFF) {
      out += static_cast<char>(e >> 8);
      out += static_cast<char>(e & 0xFF);
    } else {
      out += static_cast<char>(e);
    }
  }
}

// The default character as bytes of the page: lpDefaultChar's first
// character (one byte, or a lead and trail byte), else '?'.
std::string DefaultBytes(const Page& p, LPCSTR lpDefaultChar) {
  if (!lpDefaultChar) return "?";
  std::string d(1, lpDefaultChar[0]);
  if (p.dbcs && p.IsLead(static_cast<BYTE>(lpDefaultChar[0])) && lpDefaultChar[1]) d += lpDefaultChar[1];
  return d;
}

constexpr DWORD kMbFlags = MB_PRECOMPOSED | 0x2 /*MB_COMPOSITE*/ | 0x4 /*MB_USEGLYPHCHARS*/ | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags = WC_COMPOSITECHECK | 0x10 /*WC_DISCARDNS*/ | 0x20 /*WC_SEPCHARS*/ |
                           0x40 /*WC_DEFAULTCHAR*/ | WC_NO_BEST_FIT_CHARS;

}  // namespace

extern "C" {

UINT GetACP(void) { return g_acp.load(); }
UINT GetOEMCP(void) { return OemFor(g_acp.load()); }

BOOL IsValidCodePage(UINT CodePage) {
  // The pseudo pages (CP_ACP, CP_OEMCP, CP_THREAD_ACP) are no code page ids.
  if (CodePage == CP_UTF8) return TRUE;
  const Page* p = PageFor(CodePage);
  return p && p->available;
}

BOOL GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo) {
  UINT cp = Resolve(CodePage);
  if (!lpCPInfo || !cp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(lpCPInfo, 0, sizeof *lpCPInfo);
  lpCPInfo->DefaultChar[0] = '?';
  if (cp == CP_UTF8) {
    lpCPInfo->MaxCharSize = 4;
    return TRUE;
  }
  const Page* p = Table(cp);
  lpCPInfo->MaxCharSize = p->dbcs ? 2 : 1;
  std::memcpy(lpCPInfo->LeadByte, p->leadRanges, MAX_LEADBYTES);
  return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  UINT cp = Resolve(CodePage);
  if (!cp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Page* p = Table(cp);
  return p && p->dbcs && p->IsLead(TestChar);
}

BOOL IsDBCSLeadByte(BYTE TestChar) { return IsDBCSLeadByteEx(CP_ACP, TestChar); }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = Resolve(CodePage);
  if (!cp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD allowed = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : kMbFlags;
  if ((dwFlags & ~allowed) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & 0x2))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t len = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::string_view in(lpMultiByteStr, len);
  bool strict = dwFlags & MB_ERR_INVALID_CHARS;
  if (cp != CP_UTF8 && !Table(cp)->dbcs) {
    // A single-byte page makes a character of each byte: counted and
    // decoded in place, without a string of its own (callers ask twice,
    // for the length and then for the text, and a parser does so for each
    // of its strings).
    const Page& p = *Table(cp);
    if (strict)
      for (char c : in)
        if (!p.singleValid[static_cast<BYTE>(c)]) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
    if (cchWideChar == 0) return static_cast<int>(len);
    if (len > static_cast<size_t>(cchWideChar)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    for (size_t i = 0; i < len; ++i) {
      const BYTE b = static_cast<BYTE>(in[i]);
      lpWideCharStr[i] = p.singleValid[b] ? p.single[b] : p.unicodeDefault;
    }
    return static_cast<int>(len);
  }
  std::u16string out;
  bool ok = cp == CP_UTF8 ? DecodeUtf8(in, strict, out) : DecodeTable(*Table(cp), in, strict, out);
  if (!ok) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(WCHAR));
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = Resolve(CodePage);
  if (!cp || (cp == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD allowed = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : kWcFlags;
  if (dwFlags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t len = cchWideChar == -1 ? Stand::WLen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::u16string_view in(lpWideCharStr, len);
  std::string out;
  if (cp == CP_UTF8) {
    if (!Stand::EncodeUtf8(in, dwFlags & WC_ERR_INVALID_CHARS, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const Page& p = *Table(cp);
    bool used = false;
    EncodeTable(p, in, DefaultBytes(p, lpDefaultChar), &used, out);
    if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
  }
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

}  // extern "C"

namespace Stand {

bool SetAnsiCodePage(UINT codePage) {
  switch (codePage) {
    case 1252:
    case 932:
    case 936:
    case 949:
    case 950:
    case CP_UTF8:
      if (codePage != CP_UTF8 && !PageFor(codePage)->available) return false;
      g_acp = codePage;
      return true;
    default:
      return false;
  }
}

}  // namespace Stand

namespace qvtext {

std::u16string AcpToWide(std::string_view bytes, bool* lossy) {
  std::u16string out;
  UINT cp = g_acp.load();
  bool ok = cp == CP_UTF8 ? DecodeUtf8(bytes, true, out) : DecodeTable(*Table(cp), bytes, true, out);
  if (!ok) {
    out.clear();
    if (cp == CP_UTF8)
      DecodeUtf8(bytes, false, out);
    else
      DecodeTable(*Table(cp), bytes, false, out);
  }
  if (lossy) *lossy = !ok;
  return out;
}

std::string WideToAcp(std::u16string_view text, bool* lossy) {
  std::string out;
  UINT cp = g_acp.load();
  bool used = false;
  if (cp == CP_UTF8) {
    used = !Stand::EncodeUtf8(text, true, out);
    if (used) {
      out.clear();
      Stand::EncodeUtf8(text, false, out);
    }
  } else {
    EncodeTable(*Table(cp), text, "?", &used, out);
  }
  if (lossy) *lossy = used;
  return out;
}

bool IsAcpLeadByte(BYTE b) {
  const Page* p = Table(g_acp.load());
  return p && p->dbcs && p->IsLead(b);
}

}  // namespace qvtext
