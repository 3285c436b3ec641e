/*
 * Checks the Win32 and CRT text functions through their public calls, mostly by comparing results
 * with literal values. Tables of cases cover CompareStringW and MulDiv, where flags or rounding
 * decide the answer; the other tests call the functions in sequence, often on one buffer, so an
 * expectation may depend on what the previous call left there. Failure paths are checked for the
 * state they leave behind as well as for their code: emptied buffers, errno, the last error and
 * the end pointer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/text.h"

namespace {

class Strings : public Stand::MachineTest {};

TEST_F(Strings, LstrFamily) {
  // Shared by the calls below: lstrcatW extends what lstrcpyW wrote, and lstrcpynW then overwrites
  // it.
  WCHAR buf[8];
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA("abcd"), 4);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrcpyW(buf, u"ab"), buf);
  EXPECT_EQ(lstrcatW(buf, u"cd"), buf);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(lstrcpynW(buf, u"abcdef", 4), buf);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // A limit of 1 has room only for the terminator.
  EXPECT_EQ(lstrcpynW(buf, u"xyz", 1), buf);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(lstrcpyW(nullptr, u"a"), nullptr);
  EXPECT_LT(lstrcmpW(u"a", u"b"), 0);
  EXPECT_LT(lstrcmpW(u"a", u"B"), 0);  // alphabetic, not code-unit order
  EXPECT_LT(lstrcmpW(u"a", u"A"), 0);  // lower before upper
  EXPECT_GT(lstrcmpW(u"ab", u"a"), 0);
  EXPECT_EQ(lstrcmpW(u"ab", u"ab"), 0);
  // 0xDF has no single-unit capital and must match itself. The literal is split because the hex
  // escape would otherwise swallow the following "E".
  EXPECT_EQ(lstrcmpiW(u"Stra\x00DF" u"E", u"sTRA\x00DF" u"e"), 0);
  EXPECT_EQ(lstrcmpiW(u"\x00C9t\x00C9", u"\x00E9t\x00E9"), 0);
  EXPECT_EQ(lstrcmpiW(u"\xFF21\xFF22", u"\xFF41\xFF42"), 0);  // full-width case pairs
  EXPECT_NE(lstrcmpiW(u"\xFF21", u"A"), 0);                   // width still counts
  EXPECT_LT(lstrcmpiW(nullptr, u"a"), 0);
}

TEST_F(Strings, CompareStringFlags) {
  // The rows with full-width text show the order of the tie-breaks: ignoring case alone leaves the
  // width difference to decide, and ignoring width alone needs a capital on both sides to be
  // equal.
  struct {
    const char16_t* a;
    const char16_t* b;
    DWORD flags;
    int result;
  } cases[] = {
      {u"abc", u"ABC", NORM_IGNORECASE, CSTR_EQUAL},
      {u"abc", u"ABC", 0, CSTR_LESS_THAN},
      {u"\xFF21\xFF42\xFF43", u"abc", NORM_IGNORECASE | NORM_IGNOREWIDTH, CSTR_EQUAL},
      {u"\xFF21\xFF42\xFF43", u"abc", NORM_IGNORECASE, CSTR_GREATER_THAN},
      {u"\xFF21\xFF42\xFF43", u"Abc", NORM_IGNOREWIDTH, CSTR_EQUAL},
      {u"\x3000x", u" x", NORM_IGNOREWIDTH, CSTR_EQUAL},
      {u"a-b", u"ab", NORM_IGNORESYMBOLS, CSTR_EQUAL},
      {u"abd", u"ABC", NORM_IGNORECASE, CSTR_GREATER_THAN},
      {u"\x0416", u"\x0436", NORM_IGNORECASE, CSTR_EQUAL},  // Cyrillic
  };
  for (const auto& k : cases)
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, k.flags, k.a, -1, k.b, -1), k.result)
        << Stand::ToUtf8(k.a) << " / " << Stand::ToUtf8(k.b);
  // The counts stop the comparison before the differing third letter.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abX", 2, u"abY", 2), CSTR_EQUAL);
  // Failure is 0, which none of the CSTR_ results equals; the last error tells the cause.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x40000000, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(Strings, CharUpperLowerAndNext) {
  // Takes letters from several ranges of the case mapping: ASCII, Latin-1, Latin Extended-A,
  // Greek, Cyrillic and full-width.
  WCHAR s[] = u"abc\x00E9\x00FF\x0101\x03B1\x0430\xFF41z";
  EXPECT_EQ(CharUpperW(s), s);
  EXPECT_EQ(std::u16string(s), u"ABC\x00C9\x0178\x0100\x0391\x0410\xFF21Z");
  // Converting back restores the original because none of these letters shares its capital with
  // another here; a final sigma would come back as 0x3C3.
  EXPECT_EQ(CharLowerW(s), s);
  EXPECT_EQ(std::u16string(s), u"abc\x00E9\x00FF\x0101\x03B1\x0430\xFF41z");
  // The single-character form: the character rides in the pointer.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'q')))),
            static_cast<ULONG_PTR>(u'Q'));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'\x00C0')))),
            static_cast<ULONG_PTR>(u'\x00E0'));
  WCHAR b[] = u"abcd";
  // Only the first two units change although the string goes on.
  EXPECT_EQ(CharUpperBuffW(b, 2), 2u);
  EXPECT_EQ(std::u16string(b), u"ABcd");
  const WCHAR* t = u"x";
  EXPECT_EQ(CharNextW(t), t + 1);
  // At the terminator the pointer no longer moves.
  EXPECT_EQ(CharNextW(t + 1), t + 1);
}

TEST_F(Strings, NumberParsingClampsTo32Bits) {
  EXPECT_EQ(_wtoi(u"  -42xyz"), -42);
  EXPECT_EQ(_wtoi(u"+7"), 7);
  EXPECT_EQ(_wtoi(u"abc"), 0);
  EXPECT_EQ(_wtoi(u"99999999999"), INT32_MAX);
  EXPECT_EQ(_wtol(u"-99999999999"), INT32_MIN);
  WCHAR* end = nullptr;
  const WCHAR* s = u" 123abc";
  EXPECT_EQ(wcstol(s, &end, 10), 123);
  // One blank and three digits are consumed, which leaves the end on the "a".
  EXPECT_EQ(end, s + 4);
  EXPECT_EQ(wcstol(u"0x1F", nullptr, 16), 31);
  EXPECT_EQ(wcstol(u"0x1F", nullptr, 0), 31);
  // Base 0 reads the leading zero as octal: 1 * 8 + 7 = 15.
  EXPECT_EQ(wcstol(u"017", nullptr, 0), 15);
  // A successful parse does not clear errno, so it is zeroed before each range check.
  errno = 0;
  // One above the largest LONG; the same digits with a minus fit exactly, as the next parse shows.
  EXPECT_EQ(wcstol(u"2147483648", nullptr, 10), INT32_MAX);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(wcstol(u"-2147483648", nullptr, 10), INT32_MIN);
  errno = 0;
  EXPECT_EQ(wcstoul(u"99999999999", nullptr, 10), 4294967295u);
  EXPECT_EQ(errno, ERANGE);
  // The largest 32-bit value is returned as a normal result, the same number that signals overflow
  // above; only errno tells the two apart.
  EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295u);
  EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295u);
  const WCHAR* none = u"xyz";
  EXPECT_EQ(wcstoul(none, &end, 10), 0u);
  // With no digits the end pointer goes back to the start of the input.
  EXPECT_EQ(end, none);
}

TEST_F(Strings, NumberToText) {
  WCHAR buf[40];
  EXPECT_EQ(std::u16string(_ltow(-123, buf, 10)), u"-123");
  // Radix 16 prints the bit pattern, without a minus.
  EXPECT_EQ(std::u16string(_ltow(-1, buf, 16)), u"ffffffff");
  // The magnitude 2147483648 does not fit in an int, so this covers the unsigned negation.
  EXPECT_EQ(std::u16string(_itow(INT_MIN, buf, 10)), u"-2147483648");
  EXPECT_EQ(std::u16string(_ultow(4294967295u, buf, 10)), u"4294967295");
  EXPECT_EQ(std::u16string(_ultow(5, buf, 2)), u"101");
}

TEST_F(Strings, CrtOverloadsOnWchar) {
  WCHAR buf[16];
  EXPECT_EQ(wcslen(u"abcd"), 4u);
  wcscpy(buf, u"ab");
  wcscat(buf, u"cab");
  EXPECT_EQ(std::u16string(buf), u"abcab");
  EXPECT_EQ(wcschr(buf, u'c'), buf + 2);
  EXPECT_EQ(wcsrchr(buf, u'a'), buf + 3);
  EXPECT_EQ(wcschr(buf, u'z'), nullptr);
  // Searching for NUL finds the terminator, at index 5 of "abcab".
  EXPECT_EQ(wcschr(buf, u'\0'), buf + 5);
  EXPECT_EQ(wcsstr(buf, u"ca"), buf + 2);
  EXPECT_EQ(wcsstr(buf, u"cc"), nullptr);
  EXPECT_LT(wcscmp(u"a", u"b"), 0);
  EXPECT_EQ(wcsncmp(u"abX", u"abY", 2), 0);
  // The filler shows which units wcsncpy touches: a count of 4 writes the letter and three zeros
  // and leaves the fifth alone.
  WCHAR pad[5] = {u'#', u'#', u'#', u'#', u'#'};
  wcsncpy(pad, u"a", 4);
  // Both strings get an explicit length, since construction from a plain pointer would stop at the
  // first zero.
  EXPECT_EQ(std::u16string(pad, 5), std::u16string(u"a\0\0\0#", 5));
  EXPECT_EQ(_wcsicmp(u"Hello", u"hELLO"), 0);
  EXPECT_LT(_wcsicmp(u"a", u"B"), 0);
  EXPECT_EQ(_wcsnicmp(u"abcX", u"ABCY", 3), 0);
  WCHAR* d = _wcsdup(u"dup");
  EXPECT_EQ(std::u16string(d), u"dup");
  free(d);
  EXPECT_TRUE(iswspace(u'\x3000'));
  EXPECT_TRUE(iswspace(u'\t'));
  EXPECT_FALSE(iswspace(u'a'));
  EXPECT_TRUE(iswdigit(u'7'));
  EXPECT_FALSE(iswdigit(u'x'));
}

TEST_F(Strings, SplitAndMakePath) {
  WCHAR drive[3], dir[64], name[64], ext[16];
  // Has a dot in a directory and two in the name; only the last dot of the name starts the
  // extension.
  ASSERT_EQ(_wsplitpath_s(u"C:\\a\\b.c\\file.tar.gz", drive, 3, dir, 64, name, 64, ext, 16), 0);
  EXPECT_EQ(std::u16string(drive), u"C:");
  EXPECT_EQ(std::u16string(dir), u"\\a\\b.c\\");
  EXPECT_EQ(std::u16string(name), u"file.tar");
  EXPECT_EQ(std::u16string(ext), u".gz");
  // Null with size 0 leaves out the drive.
  ASSERT_EQ(_wsplitpath_s(u"noext", nullptr, 0, dir, 64, name, 64, ext, 16), 0);
  EXPECT_EQ(std::u16string(dir), u"");
  EXPECT_EQ(std::u16string(name), u"noext");
  EXPECT_EQ(std::u16string(ext), u"");
  // The directory "\dir\" needs 6 units with its terminator but has 3. The name would fit, yet it
  // is emptied as well.
  EXPECT_EQ(_wsplitpath_s(u"C:\\dir\\x.txt", drive, 3, dir, 3, name, 64, ext, 16), ERANGE);
  EXPECT_EQ(name[0], 0);
  // A buffer given with size 0 is an argument error, not a skipped part.
  EXPECT_EQ(_wsplitpath_s(u"x", drive, 0, dir, 64, name, 64, ext, 16), EINVAL);

  WCHAR path[32];
  ASSERT_EQ(_wmakepath_s(path, 32, u"C", u"\\dir", u"file", u"txt"), 0);
  EXPECT_EQ(std::u16string(path), u"C:\\dir\\file.txt");
  // The slash and the dot are already there, so neither is doubled.
  ASSERT_EQ(_wmakepath_s(path, 32, nullptr, u"d/", u"f", u".e"), 0);
  EXPECT_EQ(std::u16string(path), u"d/f.e");
  // "C:\dir\f" takes 8 units plus the terminator, more than the 5 allowed.
  EXPECT_EQ(_wmakepath_s(path, 5, u"C:", u"\\dir", u"f", nullptr), ERANGE);
  EXPECT_EQ(path[0], 0);
}

TEST_F(Strings, StrsafeCopyCatLength) {
  WCHAR w[4];
  EXPECT_EQ(StringCchCopyW(w, 4, u"abc"), S_OK);
  EXPECT_EQ(StringCchCopyW(w, 4, u"abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(w), u"abc");
  // Stopping at the requested count is success, even though the source goes on.
  EXPECT_EQ(StringCchCopyNW(w, 4, u"abcdef", 2), S_OK);
  EXPECT_EQ(std::u16string(w), u"ab");
  EXPECT_EQ(StringCchCatW(w, 4, u"c"), S_OK);
  // The buffer already holds "abc" and its terminator, so nothing is added and the text stays
  // intact.
  EXPECT_EQ(StringCchCatW(w, 4, u"d"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(w), u"abc");
  EXPECT_EQ(StringCchCopyW(w, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
  // sizeof gives 8 bytes, which is 4 units: three letters and the terminator.
  EXPECT_EQ(StringCbCopyW(w, sizeof w, u"xyzw"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(w), u"xyz");
  EXPECT_EQ(StringCbCatW(w, sizeof w, u"q"), STRSAFE_E_INSUFFICIENT_BUFFER);
  size_t n = 99;
  EXPECT_EQ(StringCchLengthW(u"abc", 4, &n), S_OK);
  EXPECT_EQ(n, 3u);
  // The terminator would be the fourth unit, outside the limit of 3; the old length is overwritten
  // with 0.
  EXPECT_EQ(StringCchLengthW(u"abc", 3, &n), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(StringCbLengthW(u"abc", 8, &n), S_OK);
  EXPECT_EQ(n, 6u);
  // There is no terminator within the stated size, so appending is refused.
  WCHAR unterminated[2] = {u'a', u'b'};
  EXPECT_EQ(StringCchCatW(unterminated, 2, u"c"), STRSAFE_E_INVALID_PARAMETER);
  char a[4];
  EXPECT_EQ(StringCchCopyA(a, 4, "abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(StringCchCopyA(a, 4, "a"), S_OK);
  EXPECT_EQ(StringCchCatA(a, 4, "bc"), S_OK);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(StringCchLengthA("ab", 10, &n), S_OK);
  EXPECT_EQ(n, 2u);
}

TEST_F(Strings, MulDiv) {
  // Halves round away from zero for either sign: 1 / 2 gives 1 and -1 / 2 gives -1. The rows with
  // INT_MAX * 4 / 2 and INT_MIN * -1 leave the int range and give -1, while 65536 * 65536 needs
  // the 64-bit product but divides back into range.
  struct {
    int a, b, c, result;
  } cases[] = {
      {10, 600, 72, 83},   {1, 1, 2, 1},       {-1, 1, 2, -1},     {1, -1, 2, -1},    {-1, -1, 2, 1},
      {3, 1, 2, 2},        {5, 1, 4, 1},       {7, 1, 4, 2},       {-7, 1, 4, -2},    {-5, 1, 4, -1},
      {5, 3, 0, -1},       {0, 5, 7, 0},       {INT_MAX, 2, 2, INT_MAX},               {INT_MAX, 4, 2, -1},
      {INT_MIN, 1, 1, INT_MIN},                {INT_MIN, -1, 1, -1},                  {65536, 65536, 65536, 65536},
  };
  for (const auto& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.result) << k.a << "*" << k.b << "/" << k.c;
}

TEST_F(Strings, DebugOutputIsCaptured) {
  OutputDebugStringW(u"one\n");
  OutputDebugStringA("two \xE9\n");
  OutputDebugStringA(nullptr);
  EXPECT_EQ(Stand::TakeDebugOutput(), u"one\ntwo \x00E9\n");
  // Taking the output also empties it, so a second call gets nothing.
  EXPECT_EQ(Stand::TakeDebugOutput(), u"");
  OutputDebugStringW(u"left over");
  // ResetAll must run the hook that clears captured text, or output would carry over into a later
  // test.
  Stand::ResetAll();
  EXPECT_EQ(Stand::TakeDebugOutput(), u"");
}

}  // namespace
