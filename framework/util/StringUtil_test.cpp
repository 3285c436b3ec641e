/*
 * Feeds fixed inputs to the text, number and code-page helpers and compares their answers with
 * literals worked out beforehand. Many tests walk a table of rows and stream the input into the
 * message, so a failure names its row. The parser tests and HexToBytes load the output with a
 * marker first, which shows whether a refused input left it alone. Hex is also checked in both
 * directions, against digits built here nibble by nibble. The device code page comes from a mocked
 * manager whose scripted answers are used up in call order.
 */
#include "util/StringUtil.h"

#include <gmock/gmock.h>

#include <cstring>
#include <utility>
#include <vector>

#include "model/MockDeviceModelMgr.h"
#include "stand/testing.h"

using namespace Qvpf;

namespace {

// ConversionsRoundTripAndFailEmpty and DeviceCodePageFromFeatureSet both expect ANSI page 1252 at
// their start, and the second sets 932 on its way. The page therefore has to be 1252 again before
// each test begins.
class StringUtilTest : public Stand::MachineTest {};


// ---- code pages ----

TEST_F(StringUtilTest, ConversionsRoundTripAndFailEmpty) {
  // The "e" is written as \x65 because a hex escape takes every hex digit that follows: "\x9Fe"
  // would be read as one oversized escape.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC";  // "Grüße €"
  EXPECT_EQ(Utf8ToWide(utf8), u"Gr\u00FC\u00DFe \u20AC");
  EXPECT_EQ(WideToUtf8(u"Gr\u00FC\u00DFe \u20AC"), utf8);
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(WideToAnsi(u"\u00FC"), "\xFC");  // the default ANSI page is 1252
  // Byte 0x80 is the euro sign in page 1252, so merely widening the byte to U+0080 would fail
  // here.
  EXPECT_EQ(AnsiToWide("\x80"), u"\u20AC");
  EXPECT_EQ(AnsiToUtf8("\xFC"), "\xC3\xBC");
  EXPECT_EQ(MultiByteToWide("abc", 12345), u"");  // unknown page
  // An embedded NUL does not cut the text short.
  EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

// Bytes that are no character each become one replacement, and a character
// beyond the basic plane two units: the text never needs more units than it
// has bytes.
TEST_F(StringUtilTest, Utf8ToWideReplacesWhatIsNoCharacter) {
  // "\xFF" and "b" are separate literals, or the b would join the escape. The row F4 90 80 80 lies
  // past U+10FFFF and is the tightest fit: four bytes give four units and fill the buffer exactly.
  // A cut-off sequence such as E2 82 gives one replacement for its two bytes.
  const struct {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\x80\x80", u"\uFFFD\uFFFD"},
      {"x\xE2\x82", u"x\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xC3\xBC\xF0\x9F\x98\x80\xC3", u"\u00FC\U0001F600\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8.size() << " bytes";
}

TEST_F(StringUtilTest, MultiByteToNewWideAllocatesWithNul) {
  WCHAR* buf = nullptr;
  // The helper converts with length -1, so the terminator is counted: a, b, one unit for the two
  // bytes of ü, and the NUL make 4.
  EXPECT_EQ(MultiByteToNewWide("ab\xC3\xBC", CP_UTF8, &buf), 4);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"ab\u00FC\0", 4));
  HeapFree(GetProcessHeap(), 0, buf);
  // buf still holds the freed address here. The helper has to clear *out before it looks at the
  // text, or the next check would see the stale pointer.
  EXPECT_EQ(MultiByteToNewWide(nullptr, CP_UTF8, &buf), 0);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(MultiByteToNewWide("x", 12345, &buf), 0);
  EXPECT_EQ(buf, nullptr);
}

TEST_F(StringUtilTest, TruncateToByteLength) {
  std::u16string t = u"a\u00FCb";  // 4 bytes in UTF-8
  // A text exactly at the limit is not over it, so the loop never runs and nothing counts as cut.
  EXPECT_FALSE(TruncateToByteLength(t, CP_UTF8, 4));
  EXPECT_EQ(t, u"a\u00FCb");
  EXPECT_TRUE(TruncateToByteLength(t, CP_UTF8, 2));
  EXPECT_EQ(t, u"a");  // "a\u00FC" needs 3
  t = u"a\u00FCb";
  // The limit is the same as above, but page 1252 takes one byte for ü: dropping b brings 3 bytes
  // to 2 and ü stays.
  EXPECT_TRUE(TruncateToByteLength(t, 1252, 2));
  EXPECT_EQ(t, u"a\u00FC");
  t = u"x\U0001F600";  // a surrogate pair: 5 bytes in UTF-8
  // Units are dropped singly, so only the byte bound and the leading x are pinned, not what
  // remains of the pair.
  EXPECT_TRUE(TruncateToByteLength(t, CP_UTF8, 4));
  EXPECT_LE(WideToUtf8(t).size(), 4u);
  EXPECT_EQ(t.front(), u'x');
  t = u"abc";
  // The last round measures an empty text, which the helper takes as 0 bytes itself;
  // WideCharToMultiByte refuses a zero length.
  EXPECT_TRUE(TruncateToByteLength(t, CP_UTF8, 0));
  EXPECT_EQ(t, u"");
  // A page that cannot measure leaves the text alone.
  t = u"abc";
  EXPECT_FALSE(TruncateToByteLength(t, 12345, 1));
  EXPECT_EQ(t, u"abc");
}

TEST_F(StringUtilTest, DeviceCodePageFromFeatureSet) {
  using testing::_;
  using testing::DoAll;
  using testing::Return;
  using testing::SetArgReferee;
  testing::NiceMock<MockDeviceModelMgr> mgr;
  EXPECT_CALL(mgr, GetValue(std::string("pfsst_FeatureSet"), testing::An<std::string&>()))
      .WillRepeatedly(DoAll(SetArgReferee<1>(std::string("JP")), Return(S_OK)));
  // The three answers serve the three calls below in this order, so adding or moving a call means
  // changing this list too.
  EXPECT_CALL(mgr, GetOptionAttribute(std::string("pfsst_FeatureSet"), std::string("JP"), std::string("*CodePage:"),
                                      testing::An<std::vector<std::string>&>()))
      .WillOnce(DoAll(SetArgReferee<3>(std::vector<std::string>{"932", "1252"}), Return(S_OK)))
      .WillOnce(Return(E_FAIL))
      .WillOnce(DoAll(SetArgReferee<3>(std::vector<std::string>{}), Return(S_OK)));
  // Two values are offered and the first one counts.
  EXPECT_EQ(GetDeviceCodePage(mgr), 932u);
  EXPECT_EQ(GetDeviceCodePage(mgr), 1252u);  // the ANSI page stands in
  // The call succeeds but the list is empty, which must lead to the fallback before the first
  // element is read.
  EXPECT_EQ(GetDeviceCodePage(mgr), 1252u);
  // With another ANSI page set, the last check shows that the fallback asks the system at each
  // call and is not a fixed 1252.
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  testing::NiceMock<MockDeviceModelMgr> none;
  ON_CALL(none, GetValue(_, testing::An<std::string&>())).WillByDefault(Return(E_FAIL));
  EXPECT_EQ(GetDeviceCodePage(none), 932u);
}

// ---- numbers ----

TEST_F(StringUtilTest, ParseUInt) {
  // The range is checked after each digit, so "99999999999" is refused long before the 64-bit sum
  // could wrap.
  struct Case {
    const char* text;
    bool ok;
    DWORD value;
  } cases[] = {{nullptr, true, 0},        {"", true, 0},     {"0", true, 0},         {"4294967295", true, 4294967295u},
               {"4294967296", false, 7}, {"12a", false, 7}, {"-1", false, 7},       {" 1", false, 7},
               {"99999999999", false, 7}, {"+1", false, 7}, {"0012", true, 12}};
  for (const auto& c : cases) {
    // No accepted row yields 7, so a 7 afterwards proves that the value was not written.
    DWORD v = 7;
    EXPECT_EQ(ParseUInt(c.text, v), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(v, c.value) << (c.text ? c.text : "(null)");
  }
}

TEST_F(StringUtilTest, ParseInt) {
  // Negative numbers are summed downwards, which reaches -2147483648 without forming its positive
  // twin. "4294967295" passes ParseUInt but is over the signed bound, so it is refused and does
  // not turn into -1.
  struct Case {
    const char* text;
    bool ok;
    LONG value;
  } cases[] = {{nullptr, true, 0},          {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX},
               {"-2147483649", false, 7},  {"2147483648", false, 7},         {"--1", false, 7},
               {"-", true, 0},              {"-0", true, 0},                 {"-12", true, -12},
               {"-1x", false, 7},           {"", true, 0},                   {"4294967295", false, 7}};
  for (const auto& c : cases) {
    LONG v = 7;
    EXPECT_EQ(ParseInt(c.text, v), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(v, c.value) << (c.text ? c.text : "(null)");
  }
}

TEST_F(StringUtilTest, ParseHex) {
  // Nine digits are refused for their count, whatever their value. Null fails here, while the
  // decimal parsers take it as 0.
  struct Case {
    const char* text;
    bool ok;
    DWORD value;
  } cases[] = {{"FFFFFFFF", true, 0xFFFFFFFFu}, {"fFfF", true, 0xFFFF}, {"", true, 0},
               {"123456789", false, 7},         {"0x1F", false, 7},   {"12g", false, 7},
               {nullptr, false, 7}};
  for (const auto& c : cases) {
    DWORD v = 7;
    EXPECT_EQ(ParseHex(c.text, v), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(v, c.value) << (c.text ? c.text : "(null)");
  }
}

TEST_F(StringUtilTest, StringToUInt) {
  // The base is chosen from the first two characters, before blanks are skipped: " 0x10" is read
  // as decimal and stops at the x with 0. "0x200000000" has only zeros in its low 32 bits, so it
  // tells saturating from truncating. "-2" wraps to 2^32 - 2.
  struct Case {
    const char* text;
    DWORD value;
  } cases[] = {{"0x1F", 31},           {"0X1f", 31},         {"010", 10},           {"abc", 0},
               {"0x1FFFFFFFF", 0xFFFFFFFFu}, {"0x200000000", 0xFFFFFFFFu}, {"4294967296", 0xFFFFFFFFu},
               {"4294967295", 0xFFFFFFFFu}, {"  42xyz", 42},   {"-2", 0xFFFFFFFEu},   {"+7", 7},
               {"0x", 0},              {"", 0},              {nullptr, 0},          {" 0x10", 0}};
  for (const auto& c : cases) EXPECT_EQ(StringToUInt(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST_F(StringUtilTest, IntToStringAndMetricToPoints) {
  EXPECT_EQ(IntToString(0), "0");
  // Written as a subtraction because 2147483648 does not fit a 32-bit signed type before the minus
  // is applied.
  EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
  // Each step truncates: 2100 * 1000 / 254 = 8267, 8267 * 72 / 100 = 5952, (5952 + 5) / 10 = 595.
  EXPECT_EQ(MetricToPoints(2100), 595);
  EXPECT_EQ(MetricToPoints(-2100), -595);
  EXPECT_EQ(MetricToPoints(2970), 842);
  EXPECT_EQ(MetricToPoints(0), 0);
  EXPECT_EQ(MetricToPoints(1), 0);    // 0.1 mm = 0.28 pt
  EXPECT_EQ(MetricToPoints(2), 1);    // 0.57 pt rounds up
  // Lengths past the 32-bit steps do not overflow; the extremes stay finite.
  EXPECT_GT(MetricToPoints(INT32_MAX), 0);
  // The sign is taken off in 64 bits, since 2147483648 has no 32-bit signed form.
  EXPECT_LT(MetricToPoints(INT32_MIN), 0);
}

TEST_F(StringUtilTest, GetDataTypeSize) {
  // Names match as prefixes and by case, so "WORDS" counts as WORD while "dword" is unknown. A
  // count needs its ")": "DWORD(" is one element of 4 bytes. A negative count becomes 0.
  struct Case {
    const char* type;
    uint64_t size;
  } cases[] = {{"DWORD(3)", 12}, {"STR(32)", 64}, {"BOOL", 1},   {"INT", 0},     {"WORDS", 2},
               {"BYTE(5)", 5},   {"DOUBLE", 8},   {"SHORT(2)", 4}, {"LONG", 4},  {"FLOAT(2)", 8},
               {"CHAR(10)", 10}, {"DWORD(", 4},   {"DWORD(-3)", 0}, {"dword", 0}, {"", 0},
               {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetDataTypeSize(c.type), c.size) << (c.type ? c.type : "(null)");
  // Only the first 63 characters count: a ")" beyond them does not make a count.
  std::string longType = "DWORD(7" + std::string(60, ' ') + ")";
  // The ")" is the 68th character and is cut off, so the 7 is ignored: 4 bytes, not 28.
  EXPECT_EQ(GetDataTypeSize(longType.c_str()), 4u);
}

// ---- encodings ----

TEST_F(StringUtilTest, WideHexRoundTrip) {
  EXPECT_EQ(WideToHexString(u"A\u00FC\uFFFF"), u"004100fcffff");
  EXPECT_EQ(WideToHexString(u""), u"");
  EXPECT_EQ(HexToWideString(u"004100FCffff"), u"A\u00FC\uFFFF");
  EXPECT_EQ(HexToWideString(u"0041004"), u"");         // length not a multiple of 4
  EXPECT_EQ(HexToWideString(u"00410g42"), u"A");        // stops at the bad group
  // The text has eight units, so it passes the length check and is stopped by the digit check in
  // its second group.
  EXPECT_EQ(HexToWideString(u"0041\uFF10042"), u"A");   // a full-width digit is no digit
  std::u16string all;
  for (char16_t c = 1; c < 0x200; ++c) all += c;
  EXPECT_EQ(HexToWideString(WideToHexString(all)), all);
}

TEST_F(StringUtilTest, BytesToHex) {
  // Four bytes take the single eight-digit step. There 0xE becomes 14 + 48 + 39 = 101, "e", or
  // with the upper-case step of 7 it becomes 69, "E".
  const BYTE b[] = {0x00, 0x0A, 0xFF, 0x7e};
  EXPECT_EQ(BytesToHexString(b, 4), "000aff7e");
  EXPECT_EQ(BytesToHexUpper(b, 4), "000AFF7E");
  EXPECT_EQ(BytesToHexString(b, 0), "");
}

// Every byte value, in both cases, comes back from its digits.
TEST_F(StringUtilTest, EveryByteRoundTripsThroughHex) {
  BYTE all[256];
  for (int i = 0; i < 256; ++i) all[i] = BYTE(i);
  const std::pair<std::string, const char*> cases[] = {{BytesToHexString(all, 256), "a5"},
                                                        {BytesToHexUpper(all, 256), "A5"}};
  for (const auto& [hex, a5] : cases) {
    // 256 bytes are 64 whole steps of four, so the byte-by-byte tail is not reached here; the
    // lengths below cover it.
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(2 * 0xA5, 2), a5);
    BYTE back[256] = {};
    DWORD cap = 256;
    ASSERT_EQ(HexToBytes(hex.c_str(), back, cap), S_OK);
    EXPECT_EQ(std::memcmp(back, all, 256), 0);
  }
  // Every length about the steps of four bytes, from every offset of one.
  for (DWORD at = 0; at < 4; ++at)
    for (DWORD n = 0; n <= 13; ++n) {
      // The slices stay within bytes 234 to 249, whose digits mix letters and numerals. A length
      // of 13 makes three steps of four and one single byte.
      const std::string lower = BytesToHexString(all + 250 - n - at, n);
      std::string want;
      for (DWORD i = 0, b = 250 - n - at; i < n; ++i, ++b) {
        want += "0123456789abcdef"[b >> 4];
        want += "0123456789abcdef"[b & 15];
      }
      ASSERT_EQ(lower, want) << at << " " << n;
      BYTE back[16] = {};
      DWORD cap = 16;
      ASSERT_EQ(HexToBytes(lower.c_str(), back, cap), S_OK);
      EXPECT_EQ(std::memcmp(back, all + 250 - n - at, n), 0) << at << " " << n;
    }
}

// Pairs that are not two hex digits read as strtol reads them.
TEST_F(StringUtilTest, HexToBytesOddPairs) {
  // "-1" reads as -1 and keeps its low byte, 0xFF. "a-" and "0x" stop after their first digit,
  // giving 0x0A and 0.
  const struct {
    const char* text;
    BYTE first;
  } cases[] = {{"-1", 0xFF}, {" a", 0x0A}, {"a-", 0x0A}, {"0x", 0x00}, {"+f", 0x0F}, {"7", 0x07}, {"C3", 0xC3}};
  for (const auto& c : cases) {
    BYTE out[2] = {0xEE, 0xEE};
    DWORD cap = 2;
    EXPECT_EQ(HexToBytes(c.text, out, cap), S_OK) << c.text;
    EXPECT_EQ(out[0], c.first) << c.text;
  }
}

TEST_F(StringUtilTest, HexToBytes) {
  BYTE out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  DWORD cap = 4;
  EXPECT_EQ(HexToBytes("0a1", out, cap), S_OK);
  EXPECT_EQ(cap, 4u);
  EXPECT_THAT(std::vector<BYTE>(out, out + 3), testing::ElementsAre(0x0A, 0x01, 0xEE));

  BYTE small[1] = {0xEE};
  cap = 1;
  // The number is E_OUTOFMEMORY; "0a1" needs two bytes, one for the pair and one for the odd last
  // digit.
  EXPECT_EQ(HexToBytes("0a1", small, cap), HRESULT(0x8007000E));
  EXPECT_EQ(cap, 2u);
  EXPECT_EQ(small[0], 0xEE);

  cap = 4;
  out[0] = 0xEE;
  // The first pair is good, yet out keeps its marker: bytes are gathered apart and copied only
  // once the whole text has been read.
  EXPECT_EQ(HexToBytes("0aZZ", out, cap), E_FAIL);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(HexToBytes("FfA", out, cap), S_OK);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x0A);
  cap = 0;
  EXPECT_EQ(HexToBytes("", nullptr, cap), S_OK);
  cap = 0;
  // The size is compared before the buffer is looked at, so a null buffer with capacity 0 asks for
  // the size.
  EXPECT_EQ(HexToBytes("abcd", nullptr, cap), E_OUTOFMEMORY);  // measuring
  EXPECT_EQ(cap, 2u);
  // cap is now 2 from the call before, so the size passes and the null buffer itself is refused.
  EXPECT_EQ(HexToBytes("abcd", nullptr, cap), E_INVALIDARG);
  EXPECT_EQ(HexToBytes(nullptr, out, cap), E_INVALIDARG);
  std::string hex = BytesToHexString(reinterpret_cast<const BYTE*>("\x01\x80\xfe"), 3);
  cap = 3;
  ASSERT_EQ(HexToBytes(hex.c_str(), out, cap), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\x01\x80\xfe");
}

TEST_F(StringUtilTest, FormUrlEncodeAndUpper) {
  EXPECT_EQ(FormUrlEncode("a b&c"), "a+b%26c");
  EXPECT_EQ(FormUrlEncode("Az09-_.~\xC3\xBC"), "Az09%2D%5F%2E%7E%C3%BC");
  // The explicit length is needed: built from the bare literal, the string would end at the NUL
  // and be empty.
  EXPECT_EQ(FormUrlEncode(std::string("\0", 1)), "%00");
  EXPECT_EQ(ToUpperAscii("abz{\xE4}"), "ABZ{\xE4}");
}

TEST_F(StringUtilTest, RemoveMnemonic) {
  // "(&X)" groups go first, then single ampersands. In "a&&&b" the first two leave one behind and
  // the third is dropped. "((&X))" loses just the inner four characters.
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"Print(&P)", u"Print"}, {u"&Open", u"Open"},     {u"A&&B", u"A&B"},
               {u"Save (&S)...", u"Save ..."}, {u"(&P", u"(P"}, {u"x(&", u"x("},
               {u"(&A)(&B)", u""},          {u"&", u""},        {u"a&&&b", u"a&b"},
               {u"((&X))", u"()"},          {u"plain", u"plain"}};
  for (const auto& c : cases) EXPECT_EQ(RemoveMnemonic(c.in), c.out) << WideToUtf8(c.in);
}

TEST_F(StringUtilTest, Checksum16) {
  EXPECT_EQ(Checksum16(reinterpret_cast<const BYTE*>("abc"), 3), 0xB788);
  const BYTE le[] = {'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(Checksum16(le, 6), 0x9BCB);
  EXPECT_EQ(Checksum16(le, 0), 0);
  // 0x01 reverses to 0x80, is shifted to the high byte and indexes T[128].
  const BYTE probe[] = {0x01, 0x00, 0x00};
  // The state runs 0x0080, 0x8000, then T[128], so the two zero bytes are what carry the first one
  // to the table index.
  EXPECT_EQ(Checksum16(probe, 3), 0x9188);
}

TEST_F(StringUtilTest, HasParentFolderPart) {
  for (const char16_t* yes : {u"..", u"..\\x", u"a\\..", u"a/../b", u"C:\\a\\..\\b"})
    EXPECT_TRUE(HasParentFolderPart(yes)) << std::string(yes, yes + std::char_traits<char16_t>::length(yes));
  // Only a whole part equal to ".." counts; two dots inside a longer name do not. The empty path
  // is one empty part.
  for (const char16_t* no : {u"", u"a", u"...", u"a..b\\c", u"..a\\b..", u"C:\\a\\.\\b"})
    EXPECT_FALSE(HasParentFolderPart(no)) << std::string(no, no + std::char_traits<char16_t>::length(no));
}

}  // namespace
