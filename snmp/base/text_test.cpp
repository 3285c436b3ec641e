/*
 * Checks the string's storage rules first, then its editing, searching, ordering and copying.
 * Storage is observed through capacity() and the address from c_str(): an unchanged address proves
 * that a buffer was reused, and an address equal to that of a default string proves the shared
 * empty form. The double-byte test switches the ANSI code page while it runs, since the searches
 * consult it on each call.
 */
#include "base/text.h"

#include <cstring>
#include <string>

#include "stand/testing.h"
#include "win/codepage.h"

namespace Qvpf {
namespace {

class NqcTextTest : public Stand::MachineTest {};

TEST_F(NqcTextTest, CapacityBuckets) {
  struct Case {
    size_t length;
    uint64_t capacity;
  } cases[] = {{1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 256}, {511, 512}, {1023, 1024}, {1024, 1025},
               {5000, 5001}};
  // 63 characters and the terminator just fill 64 bytes; 64 characters need the next bucket. At
  // 1024 the buckets end and the size is length plus 1.
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    CNqcText s(text.c_str());
    EXPECT_EQ(s.capacity(), c.capacity) << c.length;
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(s.c_str()[c.length], 0);
  }
}

TEST_F(NqcTextTest, EmptyFormIsSharedAndOwnsNothing) {
  CNqcText a, b;
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_STREQ(a.c_str(), "");
  CNqcText c("1.3.6.1");
  c.clear();
  EXPECT_EQ(c.capacity(), 0u);
  EXPECT_EQ(c.c_str(), a.c_str());
  CNqcText d("1.3.6.1");
  d.erase(0, CNqcText::npos);
  EXPECT_EQ(d.capacity(), 0u);
  EXPECT_EQ(d.c_str(), a.c_str());
  CNqcText e("x");
  // A count of 0 releases the buffer whatever the text is.
  e.assign("y", 0);
  EXPECT_EQ(e.c_str(), a.c_str());
  EXPECT_EQ(e.capacity(), 0u);
}

TEST_F(NqcTextTest, ShorterAssignmentKeepsTheBuffer) {
  std::string big(300, 'a');
  CNqcText s(big.c_str());
  const char* buffer = s.c_str();
  // The 300 characters took the 512-byte bucket, and one character fits there without a new
  // allocation.
  s = "b";
  EXPECT_EQ(s.capacity(), 512u);
  EXPECT_EQ(s.c_str(), buffer);
  EXPECT_STREQ(s.c_str(), "b");
}

TEST_F(NqcTextTest, AppendGrowsThroughTheBuckets) {
  CNqcText s;
  std::string expected;
  for (int i = 0; i < 70; ++i) {
    s += 'a' + (i % 26) + 0x100;  // only the low 8 bits count
    expected += static_cast<char>('a' + (i % 26));
  }
  EXPECT_EQ(std::string(s.c_str()), expected);
  // The 64th character no longer fits beside the terminator in 64 bytes, which moves the text to
  // 128.
  EXPECT_EQ(s.capacity(), 128u);
  s += s;  // appending itself reads its old text before it moves
  EXPECT_EQ(std::string(s.c_str()), expected + expected);
  // 140 characters don't fit in 128 bytes, so this append takes the path that allocates.
  EXPECT_EQ(s.capacity(), 256u);
}

TEST_F(NqcTextTest, EraseAndSubstr) {
  CNqcText s("1.3.6.1");
  // Cutting the tail only shortens the text, so the 64-byte buffer stays.
  s.erase(3, CNqcText::npos);
  EXPECT_STREQ(s.c_str(), "1.3");
  EXPECT_EQ(s.capacity(), 64u);

  CNqcText t("1.3.6.1.2");
  // Removes ".3.6" at positions 1 to 4 and closes the gap.
  t.erase(1, 4);
  EXPECT_STREQ(t.c_str(), "1.1.2");
  t.erase(9, 1);  // beyond the length: nothing
  EXPECT_STREQ(t.c_str(), "1.1.2");

  CNqcText src("1.3.6.1"), out("old");
  src.substr(2, 3, out);
  EXPECT_STREQ(out.c_str(), "3.6");
  src.substr(4, CNqcText::npos, out);
  EXPECT_STREQ(out.c_str(), "6.1");
  // Position 7 equals the length, so the old content of out must be cleared, not kept.
  src.substr(7, 1, out);
  EXPECT_TRUE(out.empty());
  src.substr(0, CNqcText::npos, src);  // its own range: unchanged
  EXPECT_STREQ(src.c_str(), "1.3.6.1");
}

TEST_F(NqcTextTest, Find) {
  CNqcText s("1.3.6");
  EXPECT_EQ(s.find('.', 0), 1u);
  EXPECT_EQ(s.find('.', 2), 3u);
  EXPECT_EQ(s.find('.', 5), CNqcText::npos);
  EXPECT_EQ(s.find('\0', 0), CNqcText::npos);
  EXPECT_EQ(s.find("3.6", 0), 2u);
  EXPECT_EQ(s.find("3.6", 3), CNqcText::npos);
  EXPECT_EQ(s.rfind('.'), 3u);
  EXPECT_EQ(s.rfind("."), 3u);
  // The dot at 3 lies past the start limit of 2, which leaves the one at 1.
  EXPECT_EQ(s.rfind(".", 2), 1u);
  EXPECT_EQ(s.rfind("1.3.6.1"), CNqcText::npos);
  EXPECT_EQ(s.rfind(".", 6), CNqcText::npos);  // start beyond the length
  EXPECT_EQ(CNqcText().rfind('.'), CNqcText::npos);
}

TEST_F(NqcTextTest, SearchesSkipTrailBytesUnderCp932) {
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  // 0x83 0x5C is one character whose second byte is '\'.
  CNqcText s("a\x83\x5C" "b\\");
  EXPECT_TRUE(s.is_lead_byte(1));
  EXPECT_FALSE(s.is_lead_byte(2));
  EXPECT_EQ(s.rfind('\\'), 4u);
  EXPECT_EQ(s.rfind("\\"), 4u);
  // Only the trail byte at 2 matches in this range, and it is skipped.
  EXPECT_EQ(s.rfind("\\", 3), CNqcText::npos);
  EXPECT_EQ(s.find('\\', 0), 4u);
  // Bytes 2 and 3 do equal the pattern, but find() steps from the lead byte at 1 straight to 3.
  EXPECT_EQ(s.find("\\b", 0), CNqcText::npos);
  EXPECT_EQ(s.find("\x83\x5C", 0), 1u);
  // Two lead-valued bytes in a row: the second is a trail byte, and the
  // third starts a character again.
  CNqcText t("\x83\x83\x83\x5C");
  EXPECT_TRUE(t.is_lead_byte(0));
  EXPECT_FALSE(t.is_lead_byte(1));
  EXPECT_TRUE(t.is_lead_byte(2));
  // Position 3 is the trail of the pair that starts at 2, so the backslash value there doesn't
  // count.
  EXPECT_EQ(t.rfind('\x83'), 2u);
  EXPECT_EQ(t.rfind('\\'), CNqcText::npos);

  ASSERT_TRUE(Stand::SetAnsiCodePage(1252));
  EXPECT_EQ(s.rfind("\\", 3), 2u);  // a single-byte page has no trail bytes
}

TEST_F(NqcTextTest, OrderingIsBytewiseUnsigned) {
  CNqcText abc("abc"), abd("abd"), ab("ab"), high("\xE9");
  EXPECT_LT(abc, abd);
  EXPECT_LT(ab, abc);
  // 0xE9 is 233 and 'z' is 122; compared as signed char, 0xE9 would be negative and sort first.
  EXPECT_GT(high, CNqcText("z"));
  EXPECT_EQ(abc.compare("abd"), -1);
  EXPECT_EQ(abd.compare(abc), 1);
  EXPECT_EQ(abc.compare("abc"), 0);
  EXPECT_TRUE("abc" < abd);
  EXPECT_TRUE(abd >= "abc");
  EXPECT_TRUE("ab" != abc);
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE(CNqcText() < "a");
}

TEST_F(NqcTextTest, SelfAssignmentChangesNothing) {
  CNqcText s("1.3.6.1");
  const char* buffer = s.c_str();
  s = s;
  // The pointer equals the string's own buffer, so the assignment returns without copying.
  s = s.c_str();
  EXPECT_EQ(s.c_str(), buffer);
  EXPECT_STREQ(s.c_str(), "1.3.6.1");
  // Source and destination overlap in one buffer: bytes 2 to 4 move to 0 to 2.
  s.assign(s.c_str() + 2, 3);  // a part of itself moves down
  EXPECT_STREQ(s.c_str(), "3.6");
}

TEST_F(NqcTextTest, CopiesAreDeep) {
  CNqcText a("community");
  CNqcText b(a);
  EXPECT_NE(a.c_str(), b.c_str());
  b = "x";
  EXPECT_STREQ(a.c_str(), "community");
  // The explicit count carries the text past the embedded zero byte, where strlen would give 2.
  CNqcText c("ab\0cd", 5);
  EXPECT_EQ(c.length(), 5u);
}

}  // namespace
}  // namespace Qvpf
