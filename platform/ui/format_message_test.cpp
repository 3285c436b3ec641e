/*
 * Runs the message formatter on fixed formats and compares text, returned length and last error.
 * Two helpers make most of the string calls, one passing inserts as a va_list and one as an array,
 * so both ways of reading arguments are covered. The remaining tests call the API directly for the
 * counted array, the buffer rules, the system table and the narrow form. Tests that check an error
 * code read it straight after the failing call, before another call can change it.
 */
#include <cstdarg>
#include <string>

#include "stand/machine.h"
#include "stand/script.h"
#include "stand/testing.h"
#include "win/kernel.h"
#include "win/ui.h"

namespace {

using FormatMessageTest = Stand::MachineTest;

// The va_list form, as callers on Windows use it.
DWORD FromStringV(DWORD flags, const char16_t* format, WCHAR* buffer, DWORD size, ...) {
  va_list ap;
  va_start(ap, size);
  // Passes the address of the list, which is what the API expects when the array flag is absent.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, format, 0, 0, buffer, size, &ap);
  va_end(ap);
  return n;
}

// Turns a failure into text such as "<fail 87>", so that a table row can expect an error in the
// same way as a result.
std::u16string FromArray(const char16_t* format, const DWORD_PTR* args, DWORD flags = 0) {
  WCHAR buf[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | flags, format, 0, 0, buf, 256,
                           reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
  // An empty result also returns 0 and would be shown as a failure, so the rows here do not expect
  // empty text.
  return n ? std::u16string(buf, n) : u"<fail " + Stand::ToUtf16(std::to_string(GetLastError())) + u">";
}

TEST_F(FormatMessageTest, InsertsFromAnArray) {
  const char* narrow = "narrow";
  // Slots 1 to 6 in order: two wide strings, -42, 0xBEEF, a narrow string and the character Z. The
  // formats below refer to them by these positions.
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"first"), reinterpret_cast<DWORD_PTR>(u"second"),
                      static_cast<DWORD_PTR>(-42), 0xBEEF, reinterpret_cast<DWORD_PTR>(narrow), u'Z'};
  // Slot 4 prints as 48879 with u, and slot 3 as 4294967254, which is 2^32 - 42. The last three
  // rows must fail: q is no conversion, * is not supported, and the final spec is not closed.
  struct Case {
    const char16_t* format;
    const char16_t* expected;
  } cases[] = {
      {u"%2 then %1, %1 again", u"second then first, first again"},
      {u"%1!s!|%3!d!|%4!x!|%4!X!|%4!u!", u"first|-42|beef|BEEF|48879"},
      {u"[%1!8s!][%1!-8s!][%1!.3s!]", u"[   first][first   ][fir]"},
      {u"%5!hs! %5!S! %2!ls! %6!c!", u"narrow narrow second Z"},
      {u"[%3!5d!][%4!08X!][%3!u!]", u"[  -42][0000BEEF][4294967254]"},
      {u"100%% sure%nnext%rcr%ttab", u"100% sure\r\nnext\rcr\ttab"},
      {u"cut here%0 not shown", u"cut here"},
      {u"keep%bother %. %!", u"keepbother . !"},
      {u"%1!q!", u"<fail 87>"},
      {u"%1!*s!", u"<fail 87>"},
      {u"%1!s", u"<fail 87>"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromArray(c.format, args), c.expected) << Stand::ToUtf8(c.format);
}

TEST_F(FormatMessageTest, InsertsFromAVaList) {
  WCHAR buf[128];
  // The second %1 comes after slot 3 has been read, so it has to be answered from the slots kept
  // earlier.
  DWORD n = FromStringV(0, u"%1 has %2!d! jobs (%3!hs!) %1", buf, 128, u"Printer", -3, "queued");
  EXPECT_EQ(std::u16string(buf, n), u"Printer has -3 jobs (queued) Printer");
  // Only %2 is used, yet slot 1 has to be read first to reach the 8.
  n = FromStringV(0, u"only %2!u!", buf, 128, 7, 8);
  EXPECT_EQ(std::u16string(buf, n), u"only 8");
  // No arguments at all: an insert is a bad parameter, not a crash.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buf, 128, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1", 0, 0, buf, 128, nullptr),
            0u);
}

TEST_F(FormatMessageTest, SafeVariantChecksTheCount) {
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"A"), reinterpret_cast<DWORD_PTR>(u"B")};
  WCHAR buf[64];
  EXPECT_EQ(Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING, u"%1%2", 0, 0, buf, 64, args, 2), 2u);
  EXPECT_EQ(std::u16string(buf), u"AB");
  SetLastError(0);
  // %1 is valid, but %3 lies beyond the two slots, and that fails the whole call.
  EXPECT_EQ(Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING, u"%1%3", 0, 0, buf, 64, args, 2), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buf, 64, nullptr, 0), 0u);
  // Ignored inserts need no arguments, so null with count 0 succeeds. The text comes back
  // unchanged, all 11 characters of it.
  EXPECT_EQ(Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"%1!d! %3 %%", 0, 0,
                                      buf, 64, nullptr, 0),
            11u);
  EXPECT_EQ(std::u16string(buf), u"%1!d! %3 %%");
}

TEST_F(FormatMessageTest, BufferRulesAndAllocation) {
  WCHAR small[4];
  // Four characters and the terminating null need five places, one more than there are.
  EXPECT_EQ(FromStringV(0, u"abcd", small, 4), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FromStringV(0, u"abc", small, 4), 3u);

  // Starts as a value that is not null, so the checks below see what the call itself stored.
  LPWSTR text = reinterpret_cast<LPWSTR>(1);
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"X")};
  // Size 0 sets no minimum, so the block is sized by the text alone.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           u"[%1]", 0, 0, reinterpret_cast<LPWSTR>(&text), 0, reinterpret_cast<va_list*>(args));
  ASSERT_EQ(n, 3u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"[X]");
  // LocalFree returns null on success.
  EXPECT_EQ(LocalFree(text), nullptr);

  // Set to a nonzero value again, to show that a failing call clears the pointer too.
  text = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           u"%2", 0, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(text, nullptr);  // never left dangling
}

TEST_F(FormatMessageTest, SystemMessages) {
  struct Case {
    DWORD id;
    const char16_t* text;
  } cases[] = {
      {0, u"The operation completed successfully.\r\n"},
      {2, u"The system cannot find the file specified.\r\n"},
      {5, u"Access is denied.\r\n"},
      {87, u"The parameter is incorrect.\r\n"},
      {122, u"The data area passed to a system call is too small.\r\n"},
      {1223, u"The operation was canceled by the user.\r\n"},
      {0x80070005u, u"Access is denied.\r\n"},
  };
  for (const Case& c : cases) {
    LPWSTR text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, c.id, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    ASSERT_NE(n, 0u) << c.id;
    EXPECT_EQ(std::u16string(text, n), c.text) << c.id;
    LocalFree(text);
  }
  WCHAR buf[128];
  // The full mask turns the CR LF at the end of the text into a single blank and wraps nothing.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, 5, 0, buf, 128, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"Access is denied. ");
  // An id that is not in the table.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7777, 0, buf, 128, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // 0x0411 has primary language 0x11, neither neutral nor English, so the call fails although
  // message 5 exists.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0x0411, buf, 128, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  // Without a source flag there is nothing to format.
  EXPECT_EQ(FormatMessageW(0, nullptr, 5, 0, buf, 128, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FormatMessageTest, LineWidth) {
  WCHAR buf[128];
  // The width sits in the low bits of the flags. The first 20 characters end inside "five", so the
  // line breaks at the blank before it; %n then starts a new line of its own.
  DWORD n = FromStringV(20, u"one two three four five six%nseven", buf, 128);
  EXPECT_EQ(std::u16string(buf, n), u"one two three four\r\nfive six\r\nseven");
  // Width 0 leaves the definition's own break alone.
  n = FromStringV(0, u"a\r\nb", buf, 128);
  EXPECT_EQ(std::u16string(buf, n), u"a\r\nb");
  // The break written in the definition becomes a blank, while the one from %n stays.
  n = FromStringV(FORMAT_MESSAGE_MAX_WIDTH_MASK, u"a\r\nb%nc", buf, 128);
  EXPECT_EQ(std::u16string(buf, n), u"a b\r\nc");
}

TEST_F(FormatMessageTest, NarrowForm) {
  char buf[64];
  // For the narrow API a plain %1 is a narrow string. Slot 2 is wide and is read as such by both
  // !ls! and !S!.
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>("caf\xE9"), reinterpret_cast<DWORD_PTR>(u"wide"), 12};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1 %2!ls! %2!S! %3!d!%%", 0, 0,
                           buf, 64, reinterpret_cast<va_list*>(args));
  EXPECT_EQ(std::string(buf, n), "caf\xE9 wide wide 12%");
  LPSTR text = nullptr;
  n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, 3, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, n), "The system cannot find the path specified.\r\n");
  LocalFree(text);
}

}  // namespace
