/*
 * Pins down the scrambled text format and the result codes of the primitives. A fixed vector holds
 * the exact bytes, random texts check that the two directions undo each other, and the remaining
 * tests probe lengths, capacities, white space and padding at their limits. The key tests write
 * small .cfg files and read them back through ReadScrambleKey.
 */
#include "storage/Scrambler.h"

#include <gmock/gmock.h>

#include <random>
#include <vector>

#include "stand/paths.h"
#include "stand/testing.h"

using namespace Qvpf;

namespace {

class ScramblerTest : public Stand::MachineTest {
 protected:
  // A failed ASSERT in here leaves only this helper; the calling test is marked failed but runs
  // on.
  static void WriteCfg(const char16_t* path, const std::string& text) {
    std::string host;
    DWORD err = 0;
    ASSERT_TRUE(Stand::ToHostPath(path, &host, &err));
    Stand::WriteFile(host, text);
  }
};

// Ten bytes make two full key groups and a rest of two, and the last two bytes lie above 0x7F,
// where a signed char would be negative.
const BYTE kText[] = {'S', 'e', 'c', 'r', 'e', 't', '#', '1', 0xC3, 0xBC};
// kText XOR the built-in key, and its Base64 form; `base64 -d` of the text
// gives exactly these bytes.
const BYTE kXored[] = {0x18, 0xF8, 0x4D, 0x03, 0x2E, 0xE9, 0x0D, 0x40, 0x88, 0x21};
// 4 * ((10 + 2) / 3) = 16 characters; the tenth byte stands alone in its group, hence the two
// padding signs.
const char kEncoded[] = "GPhNAy7pDUCIIQ==";

TEST_F(ScramblerTest, FixedVectorMatchesCoreutilsBase64) {
  BYTE x[16] = {};
  int n = 0;
  ASSERT_EQ(ScrambleXor(kText, 10, x, &n, 16), 0);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(std::vector<BYTE>(x, x + 10), std::vector<BYTE>(kXored, kXored + 10));
  EXPECT_EQ(ScramblePassword(std::string(kText, kText + 10)), kEncoded);
  EXPECT_EQ(UnscramblePassword(kEncoded), std::string(kText, kText + 10));
}

TEST_F(ScramblerTest, RoundTripOverRandomTexts) {
  std::mt19937 rng(20240611);
  // Zero is left out of the byte range because UnscramblePassword cuts at the first NUL, and such
  // a text would not come back whole.
  std::uniform_int_distribution<int> len(1, 300), byte(1, 255);
  for (int round = 0; round < 500; ++round) {
    std::string t(size_t(len(rng)), ' ');
    for (char& c : t) c = char(byte(rng));
    std::string s = ScramblePassword(t);
    // The longest text, 300 bytes, gives 4 * 100 = 400 characters.
    ASSERT_EQ(s.size(), 4 * ((t.size() + 2) / 3));
    ASSERT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    ASSERT_EQ(UnscramblePassword(s), t) << "length " << t.size();
  }
}

TEST_F(ScramblerTest, EmptyOneByteAndFailures) {
  EXPECT_EQ(ScramblePassword(""), "");
  EXPECT_EQ(UnscramblePassword(""), "");
  std::string one = ScramblePassword("A");
  EXPECT_EQ(one.size(), 4u);
  EXPECT_EQ(one.substr(2), "==");
  EXPECT_EQ(ScramblePassword("AB").substr(3), "=");
  // Here the buffer of n + 1 = 2 bytes is below the 3 the decoder demands, so it is refused before
  // a character is read.
  EXPECT_EQ(UnscramblePassword("G"), "");       // one character cannot decode
  EXPECT_EQ(UnscramblePassword("G9R*"), "");    // outside the alphabet
  // The decoder itself accepts this with a length of 0; UnscramblePassword turns that into the
  // empty result.
  EXPECT_EQ(UnscramblePassword("===="), "");    // no bytes at all
  // The result is cut at its first NUL: "A\0B" XOR key, encoded.
  const BYTE withNul[] = {'A' ^ 0x4B, 0x00 ^ 0x9D, 'B' ^ 0x2E};
  char enc[8];
  int n = 0;
  ASSERT_EQ(Base64Encode(withNul, 3, enc, &n, 8), 0);
  EXPECT_EQ(UnscramblePassword(std::string(enc, size_t(n))), "A");
}

TEST_F(ScramblerTest, XorResultCodes) {
  BYTE in[5] = {1, 2, 3, 4, 5}, out[8] = {};
  int n = 99;
  EXPECT_EQ(ScrambleXor(nullptr, 5, out, &n, 8), -1);
  EXPECT_EQ(ScrambleXor(in, 5, nullptr, &n, 8), -1);
  EXPECT_EQ(ScrambleXor(in, 5, out, nullptr, 8), -1);
  EXPECT_EQ(ScrambleXor(in, 0, out, &n, 8), -2);
  EXPECT_EQ(ScrambleXor(in, 5, out, &n, 0), -2);
  // The first group of 4 fits and the fifth byte does not, so the call fails with the count left
  // at 4.
  EXPECT_EQ(ScrambleXor(in, 5, out, &n, 4), -3);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(out[0], 1 ^ 0x4B);  // the first group stays written
  EXPECT_EQ(out[4], 0);         // nothing past the capacity
  ASSERT_EQ(ScrambleXor(in, 5, out, &n, 5), 0);
  BYTE back[5];
  // A second pass with the same key restores the input.
  ASSERT_EQ(ScrambleXor(out, 5, back, &n, 5), 0);
  EXPECT_EQ(std::vector<BYTE>(back, back + 5), std::vector<BYTE>(in, in + 5));
}

TEST_F(ScramblerTest, Base64ResultCodes) {
  BYTE in[3] = {0xFF, 0xEE, 0xDD};
  char out[8] = {};
  int n = 0;
  EXPECT_EQ(Base64Encode(in, 2, out, &n, 3), -3);
  EXPECT_EQ(Base64Encode(in, 1, out, &n, 3), -3);  // 1 byte needs 4 characters
  EXPECT_EQ(Base64Encode(nullptr, 2, out, &n, 8), -1);
  EXPECT_EQ(Base64Encode(in, 0, out, &n, 8), -2);
  ASSERT_EQ(Base64Encode(in, 2, out, &n, 4), 0);
  // FF EE is FFEE00 in 24 bits: indexes 63, 62 and 56, then one padding sign for the absent third
  // byte.
  EXPECT_EQ(std::string(out, size_t(n)), "/+4=");

  BYTE dec[8] = {};
  // The same 4 characters need 3 bytes; the capacity is checked before any decoding.
  EXPECT_EQ(Base64Decode("/+7d", 4, dec, &n, 2), -3);
  EXPECT_EQ(Base64Decode(nullptr, 4, dec, &n, 8), -1);
  EXPECT_EQ(Base64Decode("/+7d", 0, dec, &n, 8), -2);
  ASSERT_EQ(Base64Decode("/+7d", 4, dec, &n, 3), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::vector<BYTE>(dec, dec + 3), std::vector<BYTE>(in, in + 3));
}

TEST_F(ScramblerTest, DecodeSkipsWhiteSpaceAndStops) {
  const std::string plain = "GPhNAy7pDUCIIQ==";
  // Holds all six characters that count as white space. Its 23 characters demand 18 bytes of
  // capacity although only 10 come out.
  const std::string spaced = " GPh\r\nNAy7p\tDU CI\vIQ\f==";
  BYTE a[32], b[32];
  int na = 0, nb = 0;
  ASSERT_EQ(Base64Decode(plain.c_str(), int(plain.size()), a, &na, 32), 0);
  ASSERT_EQ(Base64Decode(spaced.c_str(), int(spaced.size()), b, &nb, 32), 0);
  EXPECT_EQ(std::vector<BYTE>(a, a + na), std::vector<BYTE>(b, b + nb));
  EXPECT_EQ(std::vector<BYTE>(a, a + na), std::vector<BYTE>(kXored, kXored + 10));
  // Stops at the given length, at a NUL and at "=".
  ASSERT_EQ(Base64Decode("G9RgG9Rg", 4, a, &na, 8), 0);
  EXPECT_EQ(na, 3);
  // The length runs past the embedded NUL, and the capacity of 9 is what 9 characters demand even
  // though decoding ends after 4.
  ASSERT_EQ(Base64Decode("G9Rg\0G9Rg", 9, a, &na, 9), 0);
  EXPECT_EQ(na, 3);
  // Padding ends the text wherever it stands: two characters give one byte and the group behind
  // "==" is not read.
  ASSERT_EQ(Base64Decode("G9==G9Rg", 8, a, &na, 8), 0);
  EXPECT_EQ(na, 1);
  // Unpadded last group; a lone last character is malformed.
  ASSERT_EQ(Base64Decode("G9R", 3, a, &na, 8), 0);
  EXPECT_EQ(na, 2);
  // Five characters demand 6 bytes, so the capacity of 8 passes and the lone fifth character is
  // what fails.
  EXPECT_EQ(Base64Decode("G9RgG", 5, a, &na, 8), -4);
  EXPECT_EQ(Base64Decode("G9-g", 4, a, &na, 8), -4);
  for (int c : {9, 10, 11, 12, 13, 32}) EXPECT_TRUE(IsBase64Space(c));
  // 8 and 14 are the direct neighbours of the accepted range 9 to 13.
  for (int c : {0, 8, 14, 31, int('A'), int('=')}) EXPECT_FALSE(IsBase64Space(c));
}

TEST_F(ScramblerTest, KeyFromCfgOverridesBuiltIn) {
  EXPECT_EQ(ReadScrambleKey(nullptr), BuiltInScrambleKey());
  EXPECT_EQ(ReadScrambleKey(u"C:\\drv\\missing.cfg"), BuiltInScrambleKey());
  // Digits of both cases are mixed, and another section comes first.
  WriteCfg(u"C:\\drv\\qv.cfg", "[Log]\r\nLog=0\r\n[Scramble]\r\nKey=0102A0fF\r\n");
  ScrambleKey key = ReadScrambleKey(u"C:\\drv\\qv.cfg");
  EXPECT_EQ(key, (ScrambleKey{{0x01, 0x02, 0xA0, 0xFF}}));
  // Four zero bytes show the key itself; the fifth, 0x10 ^ 0x01 = 0x11, shows that the key starts
  // over.
  BYTE in[5] = {0, 0, 0, 0, 0x10}, out[5];
  int n = 0;
  ASSERT_EQ(ScrambleXor(in, 5, out, &n, 5, key), 0);
  EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{0x01, 0x02, 0xA0, 0xFF, 0x11}));
  std::string s = ScramblePassword("pass", key);
  EXPECT_NE(s, ScramblePassword("pass"));
  EXPECT_EQ(UnscramblePassword(s, key), "pass");

  // Too short, too long without a 0x prefix, a bad last digit after three good bytes, and empty:
  // each must yield the whole built-in key.
  for (const char* bad : {"Key=0102A0", "Key=0102A0fF00", "Key=0102A0fG", "Key="}) {
    WriteCfg(u"C:\\drv\\bad.cfg", std::string("[Scramble]\r\n") + bad + "\r\n");
    EXPECT_EQ(ReadScrambleKey(u"C:\\drv\\bad.cfg"), BuiltInScrambleKey()) << bad;
  }
  // Section and entry names match in any case, and the blanks around the equals sign do not count.
  WriteCfg(u"C:\\drv\\pre.cfg", "[scramble]\r\nkey = 0x11223344\r\n");
  EXPECT_EQ(ReadScrambleKey(u"C:\\drv\\pre.cfg"), (ScrambleKey{{0x11, 0x22, 0x33, 0x44}}));
}

TEST_F(ScramblerTest, FixedBufferForm) {
  char out[128];
  ASSERT_EQ(ScramblePasswordBase64("Secret#1\xC3\xBC", out), 1);
  EXPECT_STREQ(out, kEncoded);
  std::string p64(64, 'x'), p65(65, 'x');
  ASSERT_EQ(ScramblePasswordBase64(p64.c_str(), out), 1);
  // 64 bytes are 22 started groups of 3, so 4 * 22 = 88 characters.
  EXPECT_EQ(strlen(out), 88u);
  EXPECT_EQ(UnscramblePassword(out), p64);
  EXPECT_EQ(ScramblePasswordBase64(p65.c_str(), out), 0);
  EXPECT_EQ(ScramblePasswordBase64("", out), 0);
  EXPECT_EQ(ScramblePasswordBase64(nullptr, out), 0);
}

// The fixed-buffer form with the key of a printer's .cfg: its text decodes
// back with that key only.
TEST_F(ScramblerTest, FixedBufferFormWithAConfiguredKey) {
  WriteCfg(u"C:\\drv\\key.cfg", "[Scramble]\r\nKey=5A3C0F99\r\n");
  const ScrambleKey key = ReadScrambleKey(u"C:\\drv\\key.cfg");
  ASSERT_EQ(key, (ScrambleKey{{0x5A, 0x3C, 0x0F, 0x99}}));
  char out[128];
  const std::string p64(64, 'k');
  ASSERT_EQ(ScramblePasswordBase64(p64.c_str(), out, key), 1);
  EXPECT_EQ(strlen(out), 88u);
  EXPECT_EQ(UnscramblePassword(out, key), p64);
  // A wrong key is not reported as a failure: the Base64 still decodes, and the result is merely a
  // different text.
  EXPECT_NE(UnscramblePassword(out), p64);
  char builtIn[128];
  ASSERT_EQ(ScramblePasswordBase64(p64.c_str(), builtIn), 1);
  EXPECT_STRNE(out, builtIn);
  EXPECT_EQ(ScramblePasswordBase64(std::string(65, 'k').c_str(), out, key), 0);
}

}  // namespace
