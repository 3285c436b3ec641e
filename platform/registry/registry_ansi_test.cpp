/*
 * Checks that the A and W registry calls work on the same stored values, each counting sizes in
 * its own encoding. The single test sets code page 932, writes under a key with a double-byte
 * name, reads the text back through both forms, and then covers binary data, enumeration and the
 * longest subkey length. The steps build on each other: later ones use the key, the values and
 * sometimes the size left by earlier ones.
 */
#include <cstring>
#include <string>

#include "stand/testing.h"
#include "win/codepage.h"
#include "win/registry.h"

namespace {

using Stand::MachineTest;

TEST_F(MachineTest, AnsiFormsConvertTextThroughTheCodePage) {
  Stand::SetAnsiCodePage(932);
  HKEY h = nullptr;
  // "\x83\x65\x83\x58\x83\x67" is katakana TE SU TO in 932.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\\x83\x65\x83\x58\x83\x67", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const char text[] = "A\x83\x65";  // 'A' + TE + NUL: 4 ANSI bytes, 3 UTF-16 units
  ASSERT_EQ(RegSetValueExA(h, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 4), ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExW(h, u"NAME", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  char16_t w[3];
  // The size query left 6 in size, which is exactly the room in w.
  ASSERT_EQ(RegQueryValueExW(h, u"NAME", nullptr, nullptr, reinterpret_cast<BYTE*>(w), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(w, 3), std::u16string(u"A\u30C6\0", 3));

  size = 0;
  ASSERT_EQ(RegQueryValueExA(h, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  char a[8] = {};
  // One byte too few: the call must fail yet leave 4 in size, which the next call then uses as its
  // capacity.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(h, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(a), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(RegQueryValueExA(h, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(a), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(a, 4), std::string(text, 4));

  // Binary data passes unchanged.
  const BYTE bin[] = {0x83, 0x65, 0};
  // As text in 932 the first two bytes would be one character, so this would show a conversion
  // applied to the wrong type.
  ASSERT_EQ(RegSetValueExA(h, "Bin", 0, REG_BINARY, bin, 3), ERROR_SUCCESS);
  size = 8;
  ASSERT_EQ(RegQueryValueExA(h, "Bin", nullptr, &type, reinterpret_cast<BYTE*>(a), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

  char name[16];
  DWORD cch = sizeof name, cb = sizeof a;
  ASSERT_EQ(RegEnumValueA(h, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(a), &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "Name");
  EXPECT_EQ(cb, 4u);

  HKEY sw = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &sw), ERROR_SUCCESS);
  cch = 7;  // six ANSI bytes + NUL
  ASSERT_EQ(RegEnumKeyExA(sw, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "\x83\x65\x83\x58\x83\x67");
  EXPECT_EQ(cch, 6u);
  DWORD maxSub = 0;
  ASSERT_EQ(RegQueryInfoKeyA(sw, nullptr, nullptr, nullptr, nullptr, &maxSub, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Three characters of two bytes each; a length counted in UTF-16 units would be 3.
  EXPECT_EQ(maxSub, 6u);
  RegCloseKey(sw);
  RegCloseKey(h);
}

}  // namespace
