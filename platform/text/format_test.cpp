/*
 * Checks the formatting functions by comparing their text, return values and buffer contents with
 * fixed expectations. Conversion rules shared by both widths run through the BOTH macro, which
 * formats once narrow and once in UTF-16 and expects the same ASCII result. Later tests take each
 * family's rules for overflow, termination and errors, using small buffers. The last one passes
 * typed argument lists that are too short, mismatched or too long, and looks at the complete flag
 * as well.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "stand/testing.h"
#include "win/text.h"

namespace {

// Widens char by char, so the expected strings given to BOTH must be ASCII.
std::u16string Widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }

class Format : public Stand::MachineTest {};

// The same format through the narrow and the UTF-16 front end.
#define BOTH(expect, fmt, ...)                                                            \
  do {                                                                                    \
    char n_[512];                                                                         \
    WCHAR w_[512];                                                                        \
    EXPECT_EQ(_snprintf(n_, 512, fmt, __VA_ARGS__), static_cast<int>(strlen(expect)))     \
        << fmt;                                                                           \
    EXPECT_STREQ(n_, expect) << fmt;                                                      \
    EXPECT_EQ(_snwprintf(w_, 512, u"" fmt, __VA_ARGS__), static_cast<int>(strlen(expect))) \
        << fmt;                                                                           \
    EXPECT_EQ(std::u16string(w_), Widen(expect)) << fmt;                                  \
  } while (0)

TEST_F(Format, IntegerSizesAreWindowsSizes) {
  // The l sizes take 32 bits even where the host's long has 64.
  BOTH("-1", "%ld", static_cast<LONG>(-1));
  BOTH("4294967295", "%lu", static_cast<DWORD>(0xFFFFFFFF));
  BOTH("ffffffff", "%lx", static_cast<DWORD>(0xFFFFFFFF));
  BOTH("4294967295", "%u", -1);
  // 65535 fills 16 bits, so its top bit makes it -1; in the next case 257 is 0x101, of which 8
  // bits leave 1.
  BOTH("-1", "%hd", 65535);
  BOTH("1", "%hhu", 257);
  BOTH("-5 -9223372036854775808", "%I64d %lld", static_cast<LONGLONG>(-5), static_cast<long long>(INT64_MIN));
  BOTH("18446744073709551615 FFFFFFFFFFFFFFFF", "%I64u %I64X", ~0ull, ~0ull);
  BOTH("7 -1", "%I32d %Id", 7, static_cast<INT_PTR>(-1));
  if (sizeof(void*) == 8) {
    BOTH("18446744073709551615 18446744073709551615", "%Iu %zu", SIZE_MAX, SIZE_MAX);
    BOTH("0000000000001234", "%p", reinterpret_cast<void*>(0x1234));
  } else {
    BOTH("4294967295 4294967295", "%Iu %zu", SIZE_MAX, SIZE_MAX);
    BOTH("00001234", "%p", reinterpret_cast<void*>(0x1234));
  }
  // The argument after a 64-bit one is still found.
  BOTH("1 2", "%I64d %d", 1ll, 2);
}

TEST_F(Format, WidthPrecisionFlags) {
  BOTH("   42|42   |-0042|+5| 5", "%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 5, 5);
  // The fourth value is 0 and shows that '#' adds no 0x to a zero.
  BOTH("0xff 0XFF 010 0 ff", "%#x %#X %#o %#x %x", 255, 255, 8, 0, 255);
  // The value 0 with precision 0 prints nothing, and the width argument -4 pads on the right.
  BOTH("007||   7|7   |007", "%.3d|%.0d|%*d|%*d|%.*d", 7, 0, 4, 7, -4, 7, 3, 7);
  // Precision 2 makes "07", the sign makes three units, and two spaces fill the width of 5.
  BOTH("  -07", "%5.2d", -7);
  BOTH("%|A|  B|x%y", "%%|%c|%3c|x%y", 'A', 'B');
  BOTH(" 3.14|1.234568e+04|0.0001|-003.500|1.5E+00|  +2", "%5.2f|%e|%g|%08.3f|%.1E|%+4.0f", 3.14159, 12345.678,
       0.0001, -3.5, 1.5, 2.0);
}

TEST_F(Format, StringAndCharConversionsFollowTheFormatWidth) {
  char n[64];
  WCHAR w[64];
  // Nine characters and eight bars make 17. In the narrow format %s and %c take narrow arguments
  // and %S and %C wide ones; the UTF-16 call below swaps these, while h, l and w mean the same in
  // both.
  EXPECT_EQ(_snprintf(n, 64, "%s|%S|%hs|%ls|%ws|%c|%C|%hc|%lc", "a", u"b", "c", u"d", u"e", 'f', u'g', 'h', u'i'),
            17);
  EXPECT_STREQ(n, "a|b|c|d|e|f|g|h|i");
  EXPECT_EQ(_snwprintf(w, 64, u"%s|%S|%hs|%ls|%ws|%c|%C|%hc|%lc", u"a", "b", "c", u"d", u"e", u'f', 'g', 'h', u'i'),
            17);
  EXPECT_EQ(std::u16string(w), u"a|b|c|d|e|f|g|h|i");
  // glibc's %S in a wide format would read a wchar_t*: the classic fault.
  EXPECT_EQ(_snwprintf(w, 64, u"%S%04x\n", "dev", 0x1F), 8);
  EXPECT_EQ(std::u16string(w), u"dev001f\n");
  // The widths 5, 4, 2 and 5 and eight brackets make 24; the last field shows that '0' pads
  // strings with zeros too.
  EXPECT_EQ(_snprintf(n, 64, "[%5s][%-4s][%.2s][%05s]", "ab", "ab", "abcdef", "ab"), 24);
  EXPECT_STREQ(n, "[   ab][ab  ][ab][000ab]");
  EXPECT_EQ(_snprintf(n, 64, "%s|%S", static_cast<char*>(nullptr), static_cast<WCHAR*>(nullptr)), 13);
  EXPECT_STREQ(n, "(null)|(null)");
  // The precision bounds the read: the text need not end in a NUL.
  char raw[3] = {'x', 'y', 'z'};
  WCHAR rawW[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(_snprintf(n, 64, "%.3s|%.2S", raw, rawW), 6);
  EXPECT_STREQ(n, "xyz|xy");
}

TEST_F(Format, CrossWidthTextGoesThroughTheAnsiCodePage) {
  char n[64];
  WCHAR w[64];
  // U+4E00 has no byte in the code page in force here and becomes '?', while the euro sign becomes
  // 0x80.
  EXPECT_EQ(_snprintf(n, 64, "%S|%C", u"\x00E9\x4E00", u'\x20AC'), 4);
  EXPECT_STREQ(n, "\xE9?|\x80");
  EXPECT_EQ(_snwprintf(w, 64, u"%S", "\xE9\x80"), 2);
  EXPECT_EQ(std::u16string(w), u"\x00E9\x20AC");

  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  // In code page 932 each of the two kana takes two bytes, so the count is 2 + 1 + 1 + 2 = 6.
  EXPECT_EQ(_snprintf(n, 64, "%S|%C", u"\x3042z", u'\x3044'), 6);
  EXPECT_STREQ(n, "\x82\xA0z|\x82\xA2");
  EXPECT_EQ(_snwprintf(w, 64, u"%S|%hs", "\x82\xA0z", "\x82\xA2"), 4);
  EXPECT_EQ(std::u16string(w), u"\x3042z|\x3044");
  // A precision does not split a double-byte character.
  EXPECT_EQ(_snprintf(n, 64, "[%.1S][%.3S]", u"\x3042", u"\x3042\x3044"), 6);
  EXPECT_STREQ(n, "[][\x82\xA0]");
}

TEST_F(Format, LegacyOverflowLeavesTheBufferUnterminated) {
  char n[8];
  // The '#' filling shows how far each call wrote: a '#' still at index 3 means that nothing went
  // past the count.
  memset(n, '#', sizeof n);
  EXPECT_EQ(_snprintf(n, 3, "%s", "ab"), 2);
  EXPECT_STREQ(n, "ab");
  memset(n, '#', sizeof n);
  EXPECT_EQ(_snprintf(n, 3, "%s", "abc"), 3);  // exactly full: no NUL
  EXPECT_EQ(std::string(n, 4), "abc#");
  memset(n, '#', sizeof n);
  EXPECT_EQ(_snprintf(n, 3, "%d", 12345), -1);
  EXPECT_EQ(std::string(n, 4), "123#");
  // A null buffer with count 0 returns the length needed.
  EXPECT_EQ(_snprintf(nullptr, 0, "%d", 12345), 5);

  WCHAR w[8];
  for (auto& c : w) c = u'#';
  EXPECT_EQ(_snwprintf(w, 3, u"%s", u"abc"), 3);
  EXPECT_EQ(std::u16string(w, 4), u"abc#");
  EXPECT_EQ(_snwprintf(w, 3, u"%s", u"abcd"), -1);
  EXPECT_EQ(std::u16string(w, 4), u"abc#");
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%s", u"abcd"), 4);
}

TEST_F(Format, ConformingSwprintfTruncatesAndTerminates) {
  WCHAR w[8];
  EXPECT_EQ(swprintf(w, 8, u"%d-%s", 5, u"x"), 3);
  EXPECT_EQ(std::u16string(w), u"5-x");
  // Two units and a NUL are all that fit, so even the exact length of 3 fails here, where
  // _snwprintf returns 3.
  EXPECT_EQ(swprintf(w, 3, u"%s", u"abc"), -1);
  EXPECT_EQ(std::u16string(w), u"ab");
}

TEST_F(Format, SecureVersionsEmptyTheBuffer) {
  char n[4] = "zz";
  EXPECT_EQ(sprintf_s(n, 4, "%s", "abc"), 3);
  EXPECT_STREQ(n, "abc");
  // The text needs five bytes with its NUL; the buffer ends up empty and does not keep "abc".
  EXPECT_EQ(sprintf_s(n, 4, "%s", "abcd"), -1);
  EXPECT_EQ(n[0], 0);
  WCHAR w[4] = u"zz";
  EXPECT_EQ(swprintf_s(w, 4, u"%s", u"abcd"), -1);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(swprintf_s(w, 4, u"%d", 123), 3);
  EXPECT_EQ(std::u16string(w), u"123");
  EXPECT_EQ(swprintf_s(nullptr, 4, u"%d", 1), -1);
  EXPECT_EQ(swprintf_s(w, 0, u"%d", 1), -1);
}

TEST_F(Format, WsprintfLimitAndNoFloats) {
  std::u16string big(2000, u'a');
  // Larger than the 1024 units that wsprintf may write, so the limit that cuts the text is the
  // function's own.
  WCHAR w[1100];
  EXPECT_EQ(wsprintfW(w, u"%s", big.c_str()), 1023);
  EXPECT_EQ(std::u16string(w), big.substr(0, 1023));
  // Floating point and '*' are not known to wsprintf: copied, no argument.
  EXPECT_EQ(wsprintfW(w, u"%f|%*d|%d|%ls|%S", 5, u"x", "y"), 12);
  EXPECT_EQ(std::u16string(w), u"%f|%*d|5|x|y");
  char n[1100];
  EXPECT_EQ(wsprintfA(n, "%ld|%lu|%s|%S|%5.2s", -1, 0xFFFFFFFFu, "a", u"b", "xyz"), 23);
  EXPECT_STREQ(n, "-1|4294967295|a|b|   xy");
}

TEST_F(Format, StrsafeTruncatesWithItsError) {
  WCHAR w[4];
  EXPECT_EQ(StringCchPrintfW(w, 4, u"%s", u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(w), u"abc");
  EXPECT_EQ(StringCchPrintfW(w, 4, u"%d", 123), S_OK);
  EXPECT_EQ(std::u16string(w), u"123");
  // The size is in bytes: 8 of them are 4 units, so three characters and the NUL fit.
  EXPECT_EQ(StringCbPrintfW(w, sizeof w, u"%ld", -12345), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(w), u"-12");
  EXPECT_EQ(StringCchPrintfW(w, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
  char n[4];
  EXPECT_EQ(StringCchPrintfA(n, 4, "%S", u"abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(n, "abc");
}

TEST_F(Format, NarrowSprintfHasWindowsSemantics) {
  char n[64];
  // The pointer accounts for the difference between 32 and 24: 16 digits or 8, after the same 16
  // characters.
  EXPECT_EQ(Qv_sprintf(n, "%ld %lu %S %p", -1, 0xFFFFFFFFu, u"w", nullptr), sizeof(void*) == 8 ? 32 : 24);
  EXPECT_STREQ(n, sizeof(void*) == 8 ? "-1 4294967295 w 0000000000000000" : "-1 4294967295 w 00000000");
}

TEST_F(Format, SafeFormatNeverReadsPastTheArguments) {
  using Stand::FormatArg;
  bool complete = true;
  EXPECT_EQ(Stand::FormatSafeW(u"%s is %d of %d", {u"x", 1}, &complete), u"x is 1 of %d");
  EXPECT_FALSE(complete);
  // The '*' finds no argument, so the whole "%*d" is copied, not just the part up to the star.
  EXPECT_EQ(Stand::FormatSafeW(u"%*d|%s", {}, &complete), u"%*d|%s");
  EXPECT_FALSE(complete);
  // A string where a number is asked (and the reverse) is not reinterpreted.
  EXPECT_EQ(Stand::FormatSafeW(u"%d|%s", {u"x", 5}, &complete), u"%d|%s");
  EXPECT_FALSE(complete);
  // Narrow and wide strings are accepted under any string conversion, because the stored kind
  // decides; -1 under %lu is cut to 32 bits.
  EXPECT_EQ(Stand::FormatSafeW(u"%s %hs %S %ld %lu %5.1f %I64d", {"n", u"w", std::string("z"), -1, -1, 2.375,
                                                                   static_cast<long long>(INT64_MIN)},
                               &complete),
            u"n w z -1 4294967295   2.4 -9223372036854775808");
  EXPECT_TRUE(complete);
  EXPECT_EQ(Stand::FormatSafeA("%s=%04x", {u"k", 31}), "k=001f");
  EXPECT_EQ(Stand::FormatSafeW(u"%s", {static_cast<const WCHAR*>(nullptr)}), u"(null)");
  // Surplus arguments are ignored.
  EXPECT_EQ(Stand::FormatSafeW(u"%d", {1, 2, 3}, &complete), u"1");
  EXPECT_TRUE(complete);
}

}  // namespace
