/*
 * Checks the per-test machine folder, the reset hooks, the UTF-8 and UTF-16 converters, the
 * last-error slot and the sizes of the Windows types. The converter tests fix the rule for
 * malformed input: decoding gives one U+FFFD for each bad byte, encoding one for each lone
 * surrogate unless it is strict. The type sizes are checked at compile time, so a wrong one stops
 * the build before a test runs.
 */
#include <filesystem>
#include <thread>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/types.h"

namespace {

using Stand::MachineTest;

TEST_F(MachineTest, MachineFolderIsFreshPerTest) {
  EXPECT_EQ(Stand::MachineRoot(), Machine());
  EXPECT_TRUE(std::filesystem::is_directory(Machine()));
  EXPECT_EQ(Stand::MachinePath("a/b"), Machine() + "/a/b");
}

TEST_F(MachineTest, ResetHooksRunInOrder) {
  static std::string seen;
  seen.clear();
  Stand::RegisterReset("first", [] { seen += "1"; });
  Stand::RegisterReset("second", [] { seen += "2"; });
  Stand::ResetAll();
  // Only the tail is compared: hooks stay registered after the test, so a repeat in the same
  // process would collect "1212". That is also why the string is static.
  EXPECT_EQ(seen.substr(seen.size() - 2), "12");
}

TEST(Utf, RoundTripsAndReplacesMalformed) {
  std::u16string s = u"A\u00e9\u3042\U0001F600";
  EXPECT_EQ(Stand::ToUtf16(Stand::ToUtf8(s)), s);
  EXPECT_EQ(Stand::ToUtf8(s), "A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
  EXPECT_EQ(Stand::ToUtf16("\xC3"), u"\xFFFD");
  EXPECT_EQ(Stand::ToUtf16("\xC0\x80"), u"\xFFFD\xFFFD");
  // ED A0 80 would decode to the surrogate D800; the decoder rejects it at the first byte, then
  // meets two stray continuation bytes.
  EXPECT_EQ(Stand::ToUtf16("\xED\xA0\x80z"), u"\xFFFD\xFFFD\xFFFDz");
  EXPECT_EQ(Stand::ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

// The encoder appends to what the string holds and leaves it exactly as long
// as the text written; a strict one stops at a lone surrogate, keeping what
// came before it.
TEST(Utf, EncodeAppendsExactlyWhatItWrites) {
  struct {
    std::u16string text;
    bool strict;
    bool ok;
    std::string out;
  } cases[] = {
      {u"", true, true, "ab"},
      {u"x\u00e9\u3042\U0001F600", false, true, "abx\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"},
      {u"\u07FF\u0800\uFFFF", true, true, "ab\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"y\xDC00z", false, true, "aby\xEF\xBF\xBDz"},
      {u"y\u00e9\xD800", true, false, "aby\xC3\xA9"},
      {u"\xD800\xD800\xDC00", false, true, "ab\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const auto& k : cases) {
    std::string out = "ab";
    EXPECT_EQ(Stand::EncodeUtf8(k.text, k.strict, out), k.ok) << k.out;
    EXPECT_EQ(out, k.out);
  }
  EXPECT_EQ(Stand::ToUtf16("q\xF0\x9F\x98"), u"q\xFFFD\xFFFD\xFFFD");
  // No character starts with F5 to FF.
  EXPECT_EQ(Stand::ToUtf16("\xF5\x80\x80q\xFF"), u"\xFFFD\xFFFD\xFFFDq\xFFFD");
  EXPECT_EQ(Stand::ToUtf16("\xE3\x81\x82\xF0\x9F\x98\x80").size(), 3u);
}

TEST(LastError, IsPerThread) {
  SetLastError(5);
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); SetLastError(7); }).join();
  EXPECT_EQ(GetLastError(), 5u);
}

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(ULONG) == 4);
static_assert(sizeof(WCHAR) == 2 && sizeof(BOOL) == 4 && sizeof(BOOLEAN) == 1);
// FILETIME must align like two DWORDs, not like one 64-bit integer, or structures holding it would
// change layout.
static_assert(sizeof(SYSTEMTIME) == 16 && sizeof(FILETIME) == 8 && alignof(FILETIME) == 4);
static_assert(sizeof(GUID) == 16 && sizeof(LARGE_INTEGER) == 8 && alignof(LONGLONG) == 8);
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

}  // namespace
