/*
 * Runs the regional, host-program, path and feature functions against a simulated machine. Tests
 * set the command line, locale, drives or model attributes where they need them, then compare the
 * answer with a fixed expectation. The region flag is stored after its first use, so the order of
 * steps matters in the test that asks for it. Strings handed out by the functions under test are
 * released with GlobalFree.
 */
#include "RenderUtil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DeviceProperties.h"
#include "pjl/PjlTestSupport.h"
#include "stand/files.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "storage/Scrambler.h"

namespace Rk {
namespace {

class RenderUtilTest : public Stand::MachineTest {};

// The name is compared as a whole and only the first argument counts, so the ".exe.bak" name and
// the "splwow64.exe" passed to notepad must both fail.
TEST_F(RenderUtilTest, ThePrintHostIsRecognisedByItsFileName) {
  const struct {
    const char16_t* commandLine;
    bool splwow;
  } cases[] = {
      {u"C:\\Windows\\SPLWOW64.EXE /x", true},
      {u"\"C:\\Windows\\splwow64.exe\" 1234", true},
      {u"splwow64", true},
      {u"C:\\Windows\\splwow64.exe.bak", false},
      {u"C:\\Windows\\notepad.exe splwow64.exe", false},
  };
  for (const auto& c : cases) {
    Stand::SetCommandLine(c.commandLine);
    EXPECT_EQ(IsSplwow64Host(), c.splwow) << std::string(c.commandLine, c.commandLine + 20);
  }
  Stand::SetCommandLine(u"\"C:\\Program Files\\App\\prog.exe\" a b");
  WCHAR* name = GetHostProgramName();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"prog.exe");
  GlobalFree(name);
}

// The encoded form: the scrambled 18 bytes of the upper-case name with its
// terminator, in Base64. Expected texts made independently of the code.
TEST_F(RenderUtilTest, HostNamesAreEncodedWithTerminatorAndZeroFill) {
  BYTE bytes[18] = {};
  const char16_t abc[] = u"ABC";
  // Three letters and the terminator take 8 bytes; the other 10 stay zero.
  std::memcpy(bytes, abc, sizeof abc);
  char text[25] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(EncodeHostName(bytes, text, &size), 0);
  EXPECT_STREQ(text, "Cp1scQidLnFLnS5xS50ucUud");
  EXPECT_EQ(size, 24u);
  // Below the 25 places needed. The call above left 24 in `size`, which would be refused as well.
  size = 10;
  EXPECT_NE(EncodeHostName(bytes, text, &size), 0);
}

// "MSPUB" alone fails because the listed form goes on with ".EX" within its 8 characters, while
// "POWERPNT" already fills all 8.
TEST_F(RenderUtilTest, ListedHostPrograms) {
  const struct {
    const char16_t* commandLine;
    bool listed;
  } cases[] = {
      {u"C:\\Office\\POWERPNT.EXE /p doc.ppt", true},
      {u"C:\\Office\\powerpnt.exe", true},
      {u"C:\\Office\\MSPUB.EXE", true},
      {u"visio.exe", true},
      {u"C:\\Windows\\notepad.exe", false},
      {u"C:\\Office\\POWERPNT", true},  // the first 8 characters decide
      {u"C:\\Office\\POWERP.EXE", false},
      {u"C:\\Office\\MSPUB", false},
  };
  for (const auto& c : cases) {
    Stand::SetCommandLine(c.commandLine);
    EXPECT_EQ(IsListedHostProcess(), c.listed) << std::string(c.commandLine, c.commandLine + 18);
  }
}

// The numbers sit on both sides of the gaps at 55 and 593.
TEST_F(RenderUtilTest, LetterPaperCountries) {
  const struct {
    const char16_t* country;
    DWORD flag;
  } cases[] = {{u"1", 0}, {u"54", 0}, {u"55", 1}, {u"56", 0}, {u"592", 0}, {u"593", 1}, {u"594", 0}, {u"49", 1}};
  for (const auto& c : cases) {
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
    // Starts at a value that the function does not give, so an output left unwritten shows up.
    DWORD flag = 9;
    ASSERT_TRUE(ReadPaperRegion(&flag));
    EXPECT_EQ(flag, c.flag) << std::string(c.country, c.country + 3);
  }
}

TEST_F(RenderUtilTest, RegionCodesAndFlags) {
  const struct {
    const char16_t* country;
    DWORD code, folded;
  } cases[] = {{u"1", 4, 4}, {u"81", 1, 1}, {u"82", 2, 1}, {u"86", 2, 1}, {u"55", 3, 0}, {u"49", 0, 0}, {u"999", 0, 0}};
  for (const auto& c : cases) {
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
    DWORD code = 99;
    ASSERT_TRUE(GetRegionCode(&code, false));
    EXPECT_EQ(code, c.code);
    ASSERT_TRUE(GetRegionCode(&code, true));
    EXPECT_EQ(code, c.folded);
  }
  // The loop above calls only GetRegionCode, which stores nothing, so the flag is first asked, and
  // fixed, under country 86.
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"86");
  EXPECT_EQ(GetRegionFlag(), 1);
  // 81 has flag 0 in the table, so the 1 below can come only from the stored answer.
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"81");
  EXPECT_EQ(GetRegionFlag(), 1);  // the first answer stays
}

TEST_F(RenderUtilTest, DebugLogFolderOnTheWindowsDrive) {
  WCHAR folder[MAX_PATH];
  ASSERT_TRUE(GetDebugLogFolder(folder));
  EXPECT_EQ(std::u16string(folder), u"C:\\DEBUG_LOG\\WIN2000");
  // The drive has to exist before folders can be made on it; E: further down is not added, so
  // creating there fails.
  Stand::AddDrive(u'D');
  Stand::SetWindowsFolder(u"D:\\Windows");
  ASSERT_TRUE(GetDebugLogFolder(folder));
  EXPECT_EQ(std::u16string(folder), u"D:\\DEBUG_LOG\\WIN2000");
  const DWORD attributes = GetFileAttributesW(u"D:\\DEBUG_LOG\\WIN2000");
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  Stand::SetWindowsFolder(u"E:\\Windows");  // a drive that does not exist
  EXPECT_FALSE(GetDebugLogFolder(folder));
}

// The last two paths give null for different reasons: one has no ".dll", the other no backslash
// before it.
TEST_F(RenderUtilTest, DriverFolderEndsBeforeTheFirstDll) {
  const struct {
    const char16_t* path;
    const char16_t* folder;
  } cases[] = {
      {u"C:\\drivers\\x64\\3\\QVUNIDRV.DLL", u"C:\\drivers\\x64\\3\\"},
      {u"C:\\a.dll.d\\b\\core.dll", u"C:\\"},
      {u"C:\\drivers\\x64\\3\\QVUNIDRV.EXE", nullptr},
      {u"QVUNIDRV.DLL", nullptr},
  };
  for (const auto& c : cases) {
    WCHAR* folder = DriverFolderOfPath(c.path);
    if (!c.folder) {
      EXPECT_EQ(folder, nullptr);
      continue;
    }
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::u16string(folder), c.folder);
    GlobalFree(folder);
  }
}

TEST_F(RenderUtilTest, FeatureAttributesAsFoldersAndRanges) {
  Qvpf::PjlTest::FakeModel model;
  EXPECT_EQ(GetFormFolderSetting(model.get()), nullptr);
  model.featureAttributes[{"FormFolder", "DefaultOption"}] = "C:\\Forms";
  WCHAR* folder = GetFormFolderSetting(model.get());
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(std::u16string(folder), u"C:\\Forms\\");
  GlobalFree(folder);
  LONG lo = 0, hi = 0;
  // With the minimum alone the call must fail; the maximum added below completes the pair.
  model.featureAttributes[{"Copies", "*MinValue:"}] = "1";
  EXPECT_FALSE(ReadMinMaxValues(model.get(), "Copies", &lo, &hi));
  model.featureAttributes[{"Copies", "*MaxValue:"}] = "9999";
  ASSERT_TRUE(ReadMinMaxValues(model.get(), "Copies", &lo, &hi));
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 9999);
}

TEST_F(RenderUtilTest, PropertyPair) {
  EXPECT_EQ(TestPropertyPair(nullptr), 0);
  PropertyState s;
  // A 0 in 8206 settles the answer at 2, whatever 1344 holds.
  LoadPropertyCache(&s, false);
  EXPECT_EQ(TestPropertyPair(&s), 2);  // 8206 is 0 in the table
}

}  // namespace
}  // namespace Rk
