/*
 * Checks the version codes, keyword readers and text conversions, and also some helpers from other
 * headers: the paper region, the module folder, the resource library and the trace switch. System
 * version, locale and module path are set through the Stand helpers, so the results do not depend
 * on the real machine. Keyword values come from a mock manager. Some helpers remember their first
 * answer or count their users, so the order of the steps within those tests matters.
 */
#include "PlatformServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DddTestSupport.h"
#include "RenderModule.h"
#include "RenderUtil.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/sysinfo.h"
#include "util/DescriptionQuery.h"

namespace Rk::Test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

class PlatformServicesTest : public Stand::MachineTest {};

TEST_F(PlatformServicesTest, SystemCodes) {
  // The rows lie on both sides of each limit: 3.95, 4.0 and 4.10 for platform 1, and 3.51, 4.0 and
  // 6.1 for platform 2. Platform 3 is unknown and shows code 0 counting as newer.
  struct Case {
    DWORD platform, major, minor;
    WORD code;
    int newer;
  } cases[] = {{1, 4, 0, 257, 0},  {1, 4, 10, 258, 1}, {1, 5, 0, 258, 1}, {1, 3, 95, 256, 0},
               {2, 4, 0, 513, 0},  {2, 3, 51, 512, 0}, {2, 6, 1, 514, 1}, {2, 10, 0, 514, 1},
               {3, 6, 0, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(SystemCodeFor(c.platform, c.major, c.minor), c.code) << c.platform << " " << c.major << "." << c.minor;
    EXPECT_EQ(IsNewerSystemCode(c.code), c.newer) << c.code;
  }
  ASSERT_TRUE(Stand::SetOsVersion({6, 1, 7601, u"Service Pack 1", 1, 0}));
  WORD code = 0;
  EXPECT_EQ(GetSystemCode(&code), 1);
  EXPECT_EQ(code, 514);
  DWORD out = 0;
  EXPECT_EQ(IsNewerSystem(&out), 1);
  EXPECT_EQ(out, 512u);
  EXPECT_TRUE(IsWindowsXPOrLater());
  // The major version equals the wanted 5, so the minor version 0 decides against it.
  ASSERT_TRUE(Stand::SetOsVersion({5, 0, 2195, u"", 0, 0}));
  EXPECT_FALSE(IsWindowsXPOrLater());
  EXPECT_EQ(GetSystemCode(nullptr), -1);
}

TEST_F(PlatformServicesTest, ModelKeywordsComparedWholeWithCase) {
  Qvpf::MockDeviceModelMgr manager;
  // Calling this again for a keyword replaces the answer, because gMock tries the newest matching
  // expectation first.
  auto answer = [&](const char* keyword, const char* value) {
    EXPECT_CALL(manager, GetGlobalAttribute(std::string(keyword), _))
        .WillRepeatedly(DoAll(SetArgReferee<1>(std::string(value)), Return(S_OK)));
  };
  answer("*RMColorDevice:", "color");
  // 77 is in none of the tables, so it shows that a failed lookup writes nothing.
  DWORD kind = 77;
  EXPECT_EQ(GetDeviceColourKind(&manager, &kind), 1);
  EXPECT_EQ(kind, 77u);
  answer("*RMColorDevice:", "COLORONLY");
  EXPECT_EQ(GetDeviceColourKind(&manager, &kind), 0);
  EXPECT_EQ(kind, 18u);
  answer("*RMDeviceMode:", "MF_MN");
  EXPECT_EQ(GetDeviceModeKind(&manager, &kind), 0);
  EXPECT_EQ(kind, 3u);
  answer("*RMFontStream:", "12");
  LONG stream = 0;
  EXPECT_EQ(GetFontStreamNumber(&manager, &stream), 0);
  EXPECT_EQ(stream, 12);
  answer("*RMQceIFDLL:", "qceif.dll");
  WCHAR* name = nullptr;
  EXPECT_EQ(GetColourModuleName(&manager, 4, &name), 0);
  EXPECT_EQ(Wide(name), u"qceif.dll");
  GlobalFree(name);
  // Kind 2 has no keyword, so the call fails without a lookup.
  EXPECT_EQ(GetColourModuleName(&manager, 2, &name), 1);
  EXPECT_CALL(manager, GetGlobalAttribute(std::string("*RMQceDLL:"), _)).WillRepeatedly(Return(E_FAIL));
  EXPECT_EQ(GetColourModuleName(&manager, 1, &name), 1);
  EXPECT_EQ(GetDeviceColourKind(nullptr, &kind), 1);
  // "longer" needs seven bytes. A value that does not fit is refused and leaves an empty string,
  // not a cut one.
  char small[4];
  answer("*Long:", "longer");
  EXPECT_FALSE(ReadGpdKeywordValue(&manager, "*Long:", sizeof(small), small));
  EXPECT_EQ(small[0], 0);
}

TEST_F(PlatformServicesTest, CountedConversionNeverSplitsACharacter) {
  const WCHAR text[] = u"\u65E5\u672C\u8A9E";  // three double-byte characters in 932
  // Three characters of two bytes each plus the terminator make 7.
  EXPECT_EQ(WideToMultiByteCounted(932, text, nullptr, 0), 7);
  struct Case {
    int capacity;
    int written;
  } cases[] = {{8, 6}, {7, 6}, {6, 4}, {5, 4}, {4, 2}, {3, 2}, {2, 0}, {1, 0}};
  for (const auto& c : cases) {
    // Ten bytes keep the check at buffer[capacity] inside the array for the largest capacity, 8.
    char buffer[10];
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(WideToMultiByteCounted(932, text, buffer, c.capacity), c.written) << c.capacity;
    EXPECT_EQ(buffer[c.written], 0) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], 'z') << c.capacity;  // nothing past the capacity
  }
  char buffer[4];
  EXPECT_EQ(WideToMultiByteCounted(932, text, buffer, -1), 0);
  EXPECT_EQ(WideToMultiByteCounted(932, text, nullptr, 5), 0);
  EXPECT_EQ(WideToMultiByteCounted(0, u"abc", nullptr, 0), 4);  // ANSI
  EXPECT_EQ(ValidCodePageOrAcp(932), 932u);
  EXPECT_EQ(ValidCodePageOrAcp(0), GetACP());
  // The system does not accept this number as a code page, so the ANSI page takes its place.
  EXPECT_EQ(ValidCodePageOrAcp(12345), GetACP());
}

TEST_F(PlatformServicesTest, AnsiBlocks) {
  char* ansi = WideToAnsiBlock(u"Gr\u00FC\u00DFe");
  ASSERT_NE(ansi, nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
  // would become part of \xDF.
  EXPECT_STREQ(ansi, "Gr\xFC\xDF" "e");
  DWORD length = 0;
  WCHAR* wide = AnsiToWideBlock(ansi, &length);
  EXPECT_EQ(Wide(wide), u"Gr\u00FC\u00DFe");
  EXPECT_EQ(length, 5u);
  // Five characters and the terminator, at two bytes each.
  EXPECT_EQ(GlobalSize(wide), 12u);
  GlobalFree(wide);
  WCHAR* copy = nullptr;
  // AnsiToNewWideString reports 6 for the text that AnsiToWideBlock reports as 5, so the two
  // lengths must not be mixed.
  ASSERT_TRUE(AnsiToNewWideString(ansi, &copy, &length));
  EXPECT_EQ(length, 6u);  // with the terminator
  EXPECT_EQ(Wide(copy), u"Gr\u00FC\u00DFe");
  GlobalFree(copy);
  GlobalFree(ansi);
  EXPECT_FALSE(AnsiToNewWideString(nullptr, &copy, &length));
}

TEST_F(PlatformServicesTest, LetterPaperCountries) {
  struct Case {
    const char16_t* country;
    DWORD flag;
  } cases[] = {{u"1", 0},  {u"2", 0},   {u"49", 1},  {u"50", 0},  {u"54", 0},  {u"55", 1},  {u"56", 0},
               {u"59", 0}, {u"60", 1}, {u"500", 0}, {u"592", 0}, {u"593", 1}, {u"594", 0}, {u"600", 1}};
  for (const auto& c : cases) {
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
    // 9 is neither of the expected flags, so a call that stored nothing would be noticed.
    DWORD flag = 9;
    ASSERT_TRUE(ReadPaperRegion(&flag));
    EXPECT_EQ(flag, c.flag) << Stand::ToUtf8(c.country);
  }
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"1");
  EXPECT_EQ(GetRegionPaperKind(FALSE), 2);
  EXPECT_EQ(GetRegionPaperKind(TRUE), 1);
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
  EXPECT_EQ(GetRegionPaperKind(TRUE), 1);  // the first answer stays
}

TEST_F(PlatformServicesTest, ModuleFolderAndResourceLibraryUsers) {
  PlacePlugIn();
  WCHAR folder[MAX_PATH];
  EXPECT_EQ(GetModuleFolder(folder, MAX_PATH), 7u);
  EXPECT_EQ(std::u16string(folder), u"C:\\drv\\");
  // The path has seven characters, so a buffer of seven has no room for the terminator.
  EXPECT_EQ(GetModuleFolder(folder, 7), 0u);  // does not fit
  // The module now appears to lie elsewhere, yet the folder found by the first call must come
  // back.
  Stand::SetModuleFileName(nullptr, u"C:\\other\\rendkit.dll");
  EXPECT_EQ(GetModuleFolder(folder, MAX_PATH), 7u);  // computed once

  struct Library : Qvpf::IDescriptionQuery {
    bool GetTopLevelValue(const std::string& keyword, std::string& value) const override {
      value = "Strings";
      // Only this keyword is answered with true, so a lookup under another one would fail.
      return keyword == "*DefaultStringDLL:";
    }
    bool GetOptionAttribute(const std::string&, const std::string&, const std::string&,
                            std::string& value) const override {
      // Of the two names in the list, the test expects the second, which has no path.
      value = "C:\\elsewhere\\first.dll,QVRES.DLL";
      return true;
    }
  } library;
  WCHAR name[MAX_PATH];
  ASSERT_TRUE(GetResourceLibraryName(&library, name));
  EXPECT_EQ(std::u16string(name), u"QVRES.DLL");
  EXPECT_FALSE(GetResourceLibraryName(nullptr, name));
  EXPECT_EQ(LoadResourceLibrary(&library), nullptr);  // not in the folder yet
  // The load above failed for want of this file; after it is written the same call succeeds, so a
  // failure is not remembered.
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/QVRES.DLL"), Stand::ReadFile(QVRK_TEST_STRINGS));
  HMODULE first = LoadResourceLibrary(&library);
  ASSERT_NE(first, nullptr);
  // The second load returns the same handle and counts as a second user, which is why it takes two
  // releases before the handle becomes null.
  EXPECT_EQ(LoadResourceLibrary(&library), first);
  WCHAR text[8];
  EXPECT_EQ(LoadStringW(GetResourceLibraryHandle(), 8308, text, 8), 4);
  ReleaseResourceLibrary();
  EXPECT_EQ(GetResourceLibraryHandle(), first);
  ReleaseResourceLibrary();
  EXPECT_EQ(GetResourceLibraryHandle(), nullptr);
  ReleaseResourceLibrary();  // never below no users
  // Loading works again after the surplus release, so the user count was not left negative.
  EXPECT_NE(LoadResourceLibrary(&library), nullptr);
  ReleaseResourceLibrary();
  SetTraceSwitchHook(nullptr);
  EXPECT_EQ(ReReadTraceSwitch(), 0);  // no hook set
}

}  // namespace
}  // namespace Rk::Test
