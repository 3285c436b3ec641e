/*
 * Checks the code page conversions against Windows behaviour in two ways. The parameterized suite
 * compares 1252, 437 and the four double-byte pages with reference files: single bytes directly,
 * lead rows and encode blocks by count and hash, with tables for the places where Windows and
 * Python differ. The plain suite pins down lengths, flags, error codes, default characters, UTF-8
 * repair and the ANSI page switch. Both run on the machine fixture, whose reset puts the ANSI page
 * back to 1252, so a test may switch it without affecting the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/codepage.h"
#include "win/text.h"

namespace {

// ---- the reference files (testdata/gen_golden.py, from Python's codecs) ----

struct Golden {
  std::map<int, char16_t> singles;
  // Each value is a count and a hash. Rows are keyed by lead byte and cover its valid trails;
  // blocks are keyed by the high byte of the code unit and cover its encodable characters.
  std::map<int, std::pair<int, uint64_t>> rows, blocks;
  // Characters the reference encodes by best fit, with the bytes it gives; the code under test
  // answers these with the default character.
  std::map<char16_t, std::string> oneWay;
};

// Two hex digits make a byte, so "8145" gives 0x81 0x45; an odd last digit is dropped.
std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

Golden Load(UINT cp) {
  Golden g;
  std::ifstream in(std::string(QV_TEXT_TESTDATA) + "/cp" + std::to_string(cp) + ".txt");
  // With a missing file the maps stay empty and the loops over rows and blocks would check
  // nothing, so this expectation is what fails the test.
  EXPECT_TRUE(in.good()) << cp;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind, a, b, c;
    ls >> kind >> a >> b >> c;
    // Only the fields of the line's own kind are parsed: stoi throws on the empty string that an
    // absent field leaves.
    if (kind == "s") g.singles[std::stoi(a, nullptr, 16)] = static_cast<char16_t>(std::stoi(b, nullptr, 16));
    if (kind == "r") g.rows[std::stoi(a, nullptr, 16)] = {std::stoi(b, nullptr, 16), std::stoull(c, nullptr, 16)};
    if (kind == "b") g.blocks[std::stoi(a, nullptr, 16)] = {std::stoi(b, nullptr, 16), std::stoull(c, nullptr, 16)};
    if (kind == "o") g.oneWay[static_cast<char16_t>(std::stoi(a, nullptr, 16))] = Unhex(b);
  }
  return g;
}

// 64-bit FNV-1a: xor first, then multiply. The result depends on the order of the bytes, so the
// feeding order in the tests below has to agree with the one behind the reference hashes.
struct Fnv {
  uint64_t h = 0xCBF29CE484222325ull;
  void Feed(unsigned b) { h = (h ^ (b & 0xFF)) * 0x100000001B3ull; }
};

// Where Windows has a character and Python's codec has none.
struct WindowsOnly {
  UINT cp;
  int byte;
  char16_t c;
};
// These mirror the values patched into the pages. 932 has no entry, so its patched single bytes
// must come from its reference file.
constexpr WindowsOnly kWindowsOnly[] = {
    {1252, 0x81, 0x81}, {1252, 0x8D, 0x8D}, {1252, 0x8F, 0x8F}, {1252, 0x90, 0x90}, {1252, 0x9D, 0x9D},
    {936, 0x80, 0x20AC}, {936, 0xFF, 0xF8F5}, {949, 0x80, 0x80},  {949, 0xFF, 0xF8F7}, {950, 0x80, 0x80},
    {950, 0xFF, 0xF8F8},
};

std::optional<char16_t> WindowsOnlyByte(UINT cp, int b) {
  for (const auto& w : kWindowsOnly)
    if (w.cp == cp && w.byte == b) return w.c;
  return std::nullopt;
}

// Windows 950 keeps C6A1..C8FE for user-defined characters, in the private
// use area from U+F6B1; Python's cp950 puts other characters there.
bool Is950UserRow(UINT cp, int lead) { return cp == 950 && lead >= 0xC6 && lead <= 0xC8; }

// The one code unit `bytes` decode to strictly, or -1.
int Decode(UINT cp, const std::string& bytes) {
  WCHAR out[4];
  // A failed call returns 0 and two separate characters return 2; both become -1, so only a
  // sequence that makes exactly one unit counts as decoded.
  int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out, 4);
  return n == 1 ? out[0] : -1;
}

std::string Encode(UINT cp, char16_t c, bool* usedDefault) {
  char out[8];
  BOOL used = FALSE;
  // The null default character means '?', so the used flag is what tells a replacement from a real
  // '?'. UTF-8 refuses that flag pointer, which limits this helper to the table pages.
  int n = WideCharToMultiByte(cp, 0, &c, 1, out, sizeof out, nullptr, &used);
  *usedDefault = used;
  return std::string(out, n > 0 ? n : 0);
}

class CodePageTable : public Stand::MachineTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(CodePageTable, SingleBytesMatchReference) {
  UINT cp = GetParam();
  Golden g = Load(cp);
  for (int b = 0; b < 256; ++b) {
    // A lead byte is no character by itself; the pair test covers it.
    if (IsDBCSLeadByteEx(cp, static_cast<BYTE>(b))) continue;
    // -1 is also what Decode returns on failure, so bytes with no entry in either table are
    // checked to be rejected.
    int want = -1;
    if (auto w = WindowsOnlyByte(cp, b))
      want = *w;
    else if (g.singles.count(b))
      want = g.singles[b];
    EXPECT_EQ(Decode(cp, std::string(1, static_cast<char>(b))), want) << "page " << cp << " byte " << std::hex << b;
  }
}

TEST_P(CodePageTable, EveryLeadTrailPairMatchesReference) {
  UINT cp = GetParam();
  Golden g = Load(cp);
  for (const auto& [lead, ref] : g.rows) {
    if (Is950UserRow(cp, lead)) continue;
    Fnv h;
    int n = 0;
    for (int t = 0; t < 256; ++t) {
      std::string pair{static_cast<char>(lead), static_cast<char>(t)};
      // A valid trail feeds three bytes: the trail, then the unit's low and high halves. On 932,
      // 82 A0 decodes to U+3042 and feeds A0, 42, 30. Undefined pairs are neither fed nor counted.
      if (int c = Decode(cp, pair); c >= 0) {
        h.Feed(t);
        h.Feed(c & 0xFF);
        h.Feed(c >> 8);
        ++n;
      }
    }
    EXPECT_EQ(n, ref.first) << "page " << cp << " lead " << std::hex << lead;
    // The hash catches a wrong mapping that leaves the count right.
    EXPECT_EQ(h.h, ref.second) << "page " << cp << " lead " << std::hex << lead
                               << " (gen_golden.py dump shows the row)";
  }
}

TEST_P(CodePageTable, EncodingMatchesReference) {
  UINT cp = GetParam();
  Golden g = Load(cp);
  std::set<int> differing;
  for (const auto& [blk, ref] : g.blocks) {
    Fnv h;
    int n = 0;
    for (int lo = 0; lo < 256; ++lo) {
      char16_t c = static_cast<char16_t>(blk << 8 | lo);
      // A lone surrogate is not a character, so no table page can encode it.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      bool used;
      std::string e = Encode(cp, c, &used);
      if (auto ow = g.oneWay.find(c); ow != g.oneWay.end()) {
        // Best fit is approximated by the default character.
        EXPECT_TRUE(used) << std::hex << static_cast<int>(c);
        // The reference bytes stand in for the default character, so the block's hash can still
        // agree and other errors in the block stay visible.
        e = ow->second;
      } else if (used) {
        continue;
      } else if (e.size() == 1 && WindowsOnlyByte(cp, static_cast<BYTE>(e[0]))) {
        // The reference has no such character and did not count it. For example, 936 encodes
        // U+20AC as the single byte 0x80, which is in kWindowsOnly.
        continue;
      } else if (e.size() == 2 && Is950UserRow(cp, static_cast<BYTE>(e[0]))) {
        continue;
      }
      h.Feed(lo);
      // The length goes in before the bytes, which keeps neighbouring characters apart in the
      // hash. U+3042 on 932 feeds 42, 02, 82, A0.
      h.Feed(static_cast<unsigned>(e.size()));
      for (char b : e) h.Feed(static_cast<BYTE>(b));
      ++n;
    }
    if (n != ref.first || h.h != ref.second) differing.insert(blk);
  }
  // The blocks of the characters Python's cp950 puts in the user-defined
  // rows C6..C8 (Windows has none there).
  std::set<int> expected;
  if (cp == 950)
    expected = {0x04, 0x24, 0x30, 0x5E, 0x6B, 0x70, 0x72, 0x77, 0x7C, 0x7E, 0x82, 0x88, 0x89, 0x8B,
                0x8C, 0x8D, 0x8E, 0x91, 0x94, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F};
  // Equality works both ways: a new differing block fails, and so does a listed block that comes
  // to match.
  EXPECT_EQ(differing, expected) << "page " << cp;
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageTable, ::testing::Values(1252u, 437u, 932u, 936u, 949u, 950u));

class CodePage : public Stand::MachineTest {};

TEST_F(CodePage, Cp950UserDefinedRowsAreInThePrivateUseArea) {
  EXPECT_EQ(Decode(950, "\xC6\xA1"), 0xF6B1);
  // The rows hold 94 + 157 + 157 = 408 characters, since C6 starts only at trail A1, and U+F6B1 +
  // 407 is U+F848.
  EXPECT_EQ(Decode(950, "\xC8\xFE"), 0xF848);
  bool used;
  EXPECT_EQ(Encode(950, u'\xF6B1', &used), "\xC6\xA1");
}

TEST_F(CodePage, The1252HolesRoundTrip) {
  for (BYTE b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    char in = static_cast<char>(b);
    WCHAR w = 0;
    // Under the strict flag an undefined byte would return 0, so a result of 1 shows that the page
    // defines it.
    ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &in, 1, &w, 1), 1);
    EXPECT_EQ(w, b);
    bool used;
    EXPECT_EQ(Encode(1252, w, &used), std::string(1, in));
    EXPECT_FALSE(used);
  }
}

TEST_F(CodePage, MeasuringCallsAndTheNul) {
  // Length -1 takes in the terminating NUL, hence 4 here and 3 for the explicit length below.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
  WCHAR w[8] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, w, 8), 3);
  EXPECT_EQ(w[3], u'x');  // no NUL when the length excludes it
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 8), 4);
  EXPECT_EQ(std::u16string(w), u"abc");

  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\x00e9t\x00e9", -1, nullptr, 0, nullptr, nullptr), 4);
  // Each U+00E9 takes two bytes in UTF-8: 2 + 1 + 2 and the NUL make 6, against 4 in 1252.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\x00e9t\x00e9", -1, nullptr, 0, nullptr, nullptr), 6);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\x3042\x3044", 2, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x82\xA0\x82\xA2", 4, nullptr, 0), 2);
}

struct ErrCase {
  const char* name;
  // A plain function pointer takes only lambdas without captures, which is why the output buffers
  // below are globals.
  int (*call)();
  DWORD error;
};

WCHAR g_w[2];
char g_c[3];
BOOL g_used;
// The calls check parameters and page first, then flags, then convert, and compare the buffer size
// last. The buffers are small on purpose: "abc" with its NUL needs 4, more than either holds.
const ErrCase kErrCases[] = {
    {"mb buffer", [] { return MultiByteToWideChar(CP_ACP, 0, "abc", -1, g_w, 2); }, ERROR_INSUFFICIENT_BUFFER},
    {"wc buffer", [] { return WideCharToMultiByte(CP_ACP, 0, u"abc", -1, g_c, 3, nullptr, nullptr); },
     ERROR_INSUFFICIENT_BUFFER},
    {"dbcs pair in last byte", [] { return WideCharToMultiByte(932, 0, u"a\x3042", 2, g_c, 2, nullptr, nullptr); },
     ERROR_INSUFFICIENT_BUFFER},
    {"utf8 strict", [] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, g_w, 2); },
     ERROR_NO_UNICODE_TRANSLATION},
    {"932 strict lone lead", [] { return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x81", 1, g_w, 2); },
     ERROR_NO_UNICODE_TRANSLATION},
    {"utf8 lone surrogate strict",
     [] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, g_c, 3, nullptr, nullptr); },
     ERROR_NO_UNICODE_TRANSLATION},
    {"null input", [] { return MultiByteToWideChar(CP_ACP, 0, nullptr, -1, g_w, 2); }, ERROR_INVALID_PARAMETER},
    {"zero length", [] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, g_w, 2); }, ERROR_INVALID_PARAMETER},
    {"length -2", [] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, g_w, 2); }, ERROR_INVALID_PARAMETER},
    {"null output", [] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 2); }, ERROR_INVALID_PARAMETER},
    {"unknown page", [] { return MultiByteToWideChar(12345, 0, "a", 1, g_w, 2); }, ERROR_INVALID_PARAMETER},
    {"utf8 default char", [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, g_c, 3, "?", nullptr); },
     ERROR_INVALID_PARAMETER},
    {"utf8 used-default", [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, g_c, 3, nullptr, &g_used); },
     ERROR_INVALID_PARAMETER},
    {"WC_ERR_INVALID_CHARS off utf8",
     [] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, g_c, 3, nullptr, nullptr); },
     ERROR_INVALID_FLAGS},
};

TEST_F(CodePage, FailuresReturnZeroWithTheWindowsError) {
  for (const ErrCase& k : kErrCases) {
    // Clears the error of the previous row, so a call that fails without setting one is noticed.
    SetLastError(0);
    EXPECT_EQ(k.call(), 0) << k.name;
    EXPECT_EQ(GetLastError(), k.error) << k.name;
  }
}

TEST_F(CodePage, UnmappableGetsTheDefaultChar) {
  char out[8] = {};
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\x4E00", 2, out, 8, nullptr, &used), 2);
  EXPECT_EQ(std::string(out, 2), "a?");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\x4E00", 2, out, 8, "*", &used), 2);
  EXPECT_EQ(std::string(out, 2), "a*");
  EXPECT_TRUE(used);
  // Set beforehand to show that the call writes FALSE too, and does not merely leave the flag
  // alone.
  used = TRUE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"ab", 2, out, 8, nullptr, &used), 2);
  EXPECT_FALSE(used);
  // The measuring call reports it too; a best-fit candidate is not fitted.
  used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, u"\x0100", 1, nullptr, 0, nullptr, &used), 1);
  EXPECT_TRUE(used);
  // A double-byte default character in 932.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\x00C5", 1, out, 8, "\x81\x45", &used), 2);
  // 0x81 is a lead byte of 932, so the default character takes its second byte as well.
  EXPECT_EQ(std::string(out, 2), "\x81\x45");
}

// A sequence ends at the first byte that cannot continue it, and that byte is read afresh. After
// E2 82 the z is kept; after ED the second byte may not exceed 9F, so ED A0 80 falls apart into
// three bad bytes.
TEST_F(CodePage, InvalidUtf8GivesOneReplacementPerBadSequence) {
  struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xC3", u"a\xFFFD"},
      {"\xE2\x82", u"\xFFFD"},
      {"\xE2\x82z", u"\xFFFDz"},
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
      {"\xC0\xAF", u"\xFFFD\xFFFD"},            // over-long
      {"\xFF", u"\xFFFD"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
  };
  for (const auto& k : cases) {
    WCHAR w[16];
    int n = MultiByteToWideChar(CP_UTF8, 0, k.in.data(), static_cast<int>(k.in.size()), w, 16);
    EXPECT_EQ(std::u16string(w, n > 0 ? n : 0), k.out) << k.in.size();
  }
  char out[8];
  // Without WC_ERR_INVALID_CHARS a lone surrogate is written as U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\xDC00", 1, out, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(out, 3), "\xEF\xBF\xBD");
}

// Runs of ASCII before, between and after other characters, and a bad
// sequence or lone surrogate right after a run, convert byte for byte.
TEST_F(CodePage, Utf8RunsOfAsciiAmongOtherCharacters) {
  // Some literals are split because a hex escape swallows all hex digits that follow it, such as
  // the c and d of "cd".
  struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"Software\\Qv", "Software\\Qv"},
      {u"ab\x00e9" u"cd", "ab\xC3\xA9" "cd"},
      {u"\x00e9" u"abc\x3042", "\xC3\xA9" "abc\xE3\x81\x82"},
      {u"x\xD83D\xDE00yz", "x\xF0\x9F\x98\x80yz"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  // For the empty row both calls refuse the zero length and return 0, which the n > 0 test turns
  // into the empty string expected.
  for (const auto& k : cases) {
    char c[32];
    WCHAR w[32];
    int n = WideCharToMultiByte(CP_UTF8, 0, k.wide.data(), int(k.wide.size()), c, 32, nullptr, nullptr);
    EXPECT_EQ(std::string(c, n > 0 ? n : 0), k.utf8) << k.utf8;
    n = MultiByteToWideChar(CP_UTF8, 0, k.utf8.data(), int(k.utf8.size()), w, 32);
    EXPECT_EQ(std::u16string(w, n > 0 ? n : 0), k.wide) << k.utf8;
  }
  WCHAR w[8];
  int n = MultiByteToWideChar(CP_UTF8, 0, "abc\xC3z", 5, w, 8);
  EXPECT_EQ(std::u16string(w, n > 0 ? n : 0), u"abc\xFFFDz");
  char c[8];
  n = WideCharToMultiByte(CP_UTF8, 0, u"ab\xDC00", 3, c, 8, nullptr, nullptr);
  EXPECT_EQ(std::string(c, n > 0 ? n : 0), "ab\xEF\xBF\xBD");
}

TEST_F(CodePage, BrokenDbcsSequencesWithoutStrictFlag) {
  WCHAR w[8];
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x81", 2, w, 8), 2);
  // U+30FB is the default character of 932 for undefined bytes, where the other pages use '?'.
  EXPECT_EQ(std::u16string(w, 2), u"a\x30FB");
  // A "trail" that cannot be one stands on its own.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x81 x", 3, w, 8), 3);
  EXPECT_EQ(std::u16string(w, 3), u"\x30FB x");
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x81\x40", -1, w, 8), 2);
  EXPECT_EQ(std::u16string(w, 2), std::u16string(u"\x3000\0", 2));  // full-width blank
}

TEST_F(CodePage, LeadByteRanges) {
  for (int b = 0; b < 256; ++b) {
    BYTE x = static_cast<BYTE>(b);
    EXPECT_EQ(IsDBCSLeadByteEx(932, x), (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << b;
    for (UINT cp : {936u, 949u, 950u}) EXPECT_EQ(IsDBCSLeadByteEx(cp, x), b >= 0x81 && b <= 0xFE) << cp << " " << b;
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, x));
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, x));
    // This one asks the ANSI page, which is 1252 after the fixture's reset and has no lead bytes.
    EXPECT_FALSE(IsDBCSLeadByte(x));
  }
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(932, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  EXPECT_EQ(info.DefaultChar[0], '?');
  const BYTE leads932[MAX_LEADBYTES] = {0x81, 0x9F, 0xE0, 0xFC};
  // The whole array is compared, including the zeros that end the list of ranges.
  EXPECT_EQ(0, memcmp(info.LeadByte, leads932, MAX_LEADBYTES));
  ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
  EXPECT_EQ(info.MaxCharSize, 4u);
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_FALSE(GetCPInfo(12345, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePage, ValidPages) {
  for (UINT cp : {437u, 1252u, 932u, 936u, 949u, 950u, 65001u}) EXPECT_TRUE(IsValidCodePage(cp)) << cp;
  // 0, 1 and 3 are CP_ACP, CP_OEMCP and CP_THREAD_ACP: conversions accept them, but they are not
  // page ids.
  for (UINT cp : {0u, 1u, 3u, 65000u, 20127u, 12345u}) EXPECT_FALSE(IsValidCodePage(cp)) << cp;
}

TEST_F(CodePage, AnsiCodePageSwitch) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  WCHAR w[4];
  // 0x82 tells the pages apart: U+00E9 in 437, U+201A in 1252.
  EXPECT_EQ(MultiByteToWideChar(CP_OEMCP, 0, "\x82", 1, w, 4), 1);
  EXPECT_EQ(w[0], u'\x00E9');  // 437
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  EXPECT_EQ(GetACP(), 932u);
  // Only 1252 has a separate OEM page; the others serve as their own.
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_TRUE(IsDBCSLeadByte(0x82));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x82\xA0", 2, w, 4), 1);
  EXPECT_EQ(w[0], u'\x3042');
  EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, "\x82\xA0", 2, w, 4), 1);
  // 437 exists but is not accepted as an ANSI page, and a refused switch leaves 932 in force.
  EXPECT_FALSE(Stand::SetAnsiCodePage(437));
  EXPECT_FALSE(Stand::SetAnsiCodePage(12345));
  EXPECT_EQ(GetACP(), 932u);
  Stand::ResetAll();
  EXPECT_EQ(GetACP(), 1252u);
}

TEST_F(CodePage, AnsiCodePageDrivesMbstowcs) {
  WCHAR w[8];
  EXPECT_EQ(mbstowcs(w, "\xE9", 8), 1u);
  EXPECT_EQ(w[0], u'\x00E9');
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  // A null destination only counts, and the count leaves out the NUL.
  EXPECT_EQ(mbstowcs(static_cast<WCHAR*>(nullptr), "\x82\xA0z", 0), 2u);
  EXPECT_EQ(mbstowcs(w, "\x82\xA0z", 8), 2u);
  EXPECT_EQ(std::u16string(w), u"\x3042z");
  // A lead byte without its trail is an error here, not a default character.
  EXPECT_EQ(mbstowcs(w, "\x82", 8), static_cast<size_t>(-1));
  char c[8];
  EXPECT_EQ(wcstombs(c, u"\x3042z", 8), 3u);
  EXPECT_EQ(std::string(c), "\x82\xA0z");
  // Room for one byte of a pair: the pair is not split.
  memset(c, 'x', sizeof c);
  EXPECT_EQ(wcstombs(c, u"z\x3042", 2), 1u);
  EXPECT_EQ(c[0], 'z');
  EXPECT_EQ(c[1], 0);
  // U+00C5 is not in 932: wcstombs fails where WideCharToMultiByte would put the default
  // character.
  EXPECT_EQ(wcstombs(c, u"\x00C5", 8), static_cast<size_t>(-1));
}

}  // namespace
