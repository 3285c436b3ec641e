#include "BidiExe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "model/MockDataMgr.h"
#include "stand/shell.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "win/shellapi.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

class BidiTest : public Stand::MachineTest {
 protected:
  // Writes the driver folder, installs the printer from it and returns an open handle that the
  // fixture closes. withHelp changes only the DependentFiles line: QVHELP.CHM is on disk either
  // way, so a test without help shows that the listing counts, not the file.
  HANDLE Install(const std::u16string& name, const std::string& folder, bool withHelp) {
    std::string ini = "[Driver]\nName=QV Bidi Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n";
    if (withHelp) ini += "DependentFiles=qvres.dll, QVHELP.CHM\n";
    Stand::WriteFile(folder + "/driver.ini", ini);
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll", "QVHELP.CHM"}) Stand::WriteFile(folder + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a writable string, so it gets a copy of the const name.
    std::u16string n = name;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, &d));
    printers_.push_back(h);
    return h;
  }
  // The handles are closed before the base class takes down the machine they belong to.
  void TearDown() override {
    for (HANDLE h : printers_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // The lambda keeps the bare pointer and reads it when the mock is called, so value must outlive
  // the test body; string literals do.
  void Answer(const char* feature, const char* value) {
    ON_CALL(data_, GetValue(feature, _)).WillByDefault([value](const std::string&, std::string& v) {
      v = value;
      return S_OK;
    });
  }
  void Keyword(const char* keyword, const char* value) {
    ON_CALL(data_, GetGlobalAttributeText(keyword, _)).WillByDefault([value](const std::string&, std::string& v) {
      v = value;
      return S_OK;
    });
  }
  // The values of the key in the order they were made.
  std::vector<std::u16string> Names(HANDLE printer) {
    // Builds the full path from the printer's own key path, a backslash and kBidiSubKey.
    std::u16string path;
    EXPECT_TRUE(GetPrinterUserKeyPath(printer, path));
    CCurrentUserRegAccess key(path + u"\\" + kBidiSubKey);
    std::vector<std::u16string> names;
    key.EnumValueNames(names);
    return names;
  }

  std::vector<HANDLE> printers_;
  NiceMock<MockDataMgr> data_;
};

TEST_F(BidiTest, SettingsAreWrittenInOrderWithTheirTypes) {
  HANDLE printer = Install(u"QV Bidi", Machine() + "/src", true);
  // The catch-all must come first. gmock tries the newest ON_CALL first, so the two Answer calls
  // below win for their features and other features fail.
  ON_CALL(data_, GetValue(_, _)).WillByDefault(Return(E_FAIL));
  Answer("NetworkAddress", "192.0.2.7");
  Answer("CommunityName", "\xC3\xA9public");  // UTF-8 é
  Keyword("*BidiDAT:", "qvbidi.dat");
  Keyword("*DeviceDLL:", "QVTALVOR.DLL");
  EXPECT_TRUE(WriteBidiSettings(printer, kBidiSubKey, &data_));
  // The comparison is by position, so it fixes the order of writing as well as the names.
  EXPECT_EQ(Names(printer), (std::vector<std::u16string>{u"DeviceAddress", u"SNMPCNString", u"DataFileName",
                                                         u"TalvorFileName", u"HelpFileID", u"PollingInterval"}));
  std::u16string text;
  EXPECT_TRUE(GetPrinterUserString(printer, kBidiSubKey, u"SNMPCNString", text));
  EXPECT_EQ(text, u"\u00E9public");
  EXPECT_TRUE(GetPrinterUserString(printer, kBidiSubKey, u"HelpFileID", text));
  // The help file listed in driver.ini, a comma, and kBidiHelpTopic as decimal text.
  EXPECT_EQ(text, u"QVHELP.CHM,11250");
  LONG interval = 0;
  EXPECT_TRUE(GetPrinterUserDword(printer, kBidiSubKey, u"PollingInterval", interval));
  EXPECT_EQ(interval, 10);
  // REG_SZ with its NUL, and a REG_DWORD.
  std::u16string path;
  GetPrinterUserKeyPath(printer, path);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (path + u"\\Printer Bidi").c_str(), 0, KEY_READ, &key), 0);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"DeviceAddress", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(RegQueryValueExW(key, u"PollingInterval", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, 4u);
  RegCloseKey(key);
}

TEST_F(BidiTest, WritingStopsAtWhatIsMissing) {
  HANDLE noHelp = Install(u"QV Bidi NoHelp", Machine() + "/a", false);
  Answer("NetworkAddress", "192.0.2.7");
  Answer("CommunityName", "public");
  Keyword("*BidiDAT:", "qvbidi.dat");
  Keyword("*DeviceDLL:", "QVTALVOR.DLL");
  EXPECT_FALSE(WriteBidiSettings(noHelp, kBidiSubKey, &data_));
  // Four values precede the help entry. The missing help file ends the writing there, so
  // PollingInterval is absent too, although it needs nothing from the printer.
  EXPECT_EQ(Names(noHelp).size(), 4u);

  HANDLE noDll = Install(u"QV Bidi NoDll", Machine() + "/b", true);
  // Being newer, this replaces the answer that Keyword gave above; the other answers stay in force
  // for the second printer.
  ON_CALL(data_, GetGlobalAttributeText("*DeviceDLL:", _)).WillByDefault(Return(E_FAIL));
  EXPECT_FALSE(WriteBidiSettings(noDll, kBidiSubKey, &data_));
  EXPECT_EQ(Names(noDll), (std::vector<std::u16string>{u"DeviceAddress", u"SNMPCNString", u"DataFileName"}));
}

TEST_F(BidiTest, ReferenceCounterNeverGoesBelowZero) {
  HANDLE printer = Install(u"QV Bidi", Machine() + "/src", false);
  EXPECT_FALSE(DecrementBidiReference(printer, kBidiSubKey));  // missing
  EXPECT_TRUE(IncrementBidiReference(printer, kBidiSubKey));
  EXPECT_TRUE(IncrementBidiReference(printer, kBidiSubKey));
  EXPECT_TRUE(DecrementBidiReference(printer, kBidiSubKey));
  EXPECT_TRUE(DecrementBidiReference(printer, kBidiSubKey));
  EXPECT_FALSE(DecrementBidiReference(printer, kBidiSubKey));
  // Starts at -1 so that the 0 expected below must have come from the registry. The value stays in
  // the key at 0 and is not removed.
  LONG count = -1;
  EXPECT_TRUE(GetPrinterUserDword(printer, kBidiSubKey, u"ReferenceCounter", count));
  EXPECT_EQ(count, 0);
}

#ifdef QV_SAMPLE_PRINTER_DIR
TEST_F(BidiTest, RunStartsTheProgramWithTheQuotedPrinterName) {
  Stand::PrinterInstall p;
  p.name = u"QV Sample Office";
  p.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string name = p.name;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &d));
  printers_.push_back(printer);
  ON_CALL(data_, GetPrinterHandle()).WillByDefault(Return(printer));
  Keyword("*BidiEXE:", "bidi\\QVBIDI.EXE");

  CBidiExe before;
  EXPECT_FALSE(before.Run(false));  // no program before Init

  CBidiExe bidi;
  ASSERT_TRUE(bidi.Init(&data_));
  EXPECT_EQ(bidi.PrinterName(), u"QV Sample Office");
  // ShellExecute reports success by a value above 32, so 42 is a start and 32, the highest failing
  // value, tests the boundary.
  Stand::ScriptShellExecute(42);
  EXPECT_TRUE(bidi.Run(true));
  Stand::ScriptShellExecute(32);
  EXPECT_FALSE(bidi.Run(false));
  auto calls = Stand::TakeShellExecutes();
  // Run was called three times, and the call before Init is recorded too. It takes calls[0], so
  // the checks begin at calls[1].
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].parameters, u"\"QV Sample Office\" -u");
  EXPECT_EQ(calls[1].show, SW_SHOW);
  EXPECT_TRUE(calls[1].defaultVerb);
  EXPECT_EQ(calls[1].owner, nullptr);
  EXPECT_TRUE(calls[1].directory.empty());
  // The expected ending is 16 characters long. A longer path is required first, so the subtraction
  // below cannot wrap and a folder must precede the ending.
  ASSERT_GT(calls[1].file.size(), 16u);
  EXPECT_EQ(calls[1].file.substr(calls[1].file.size() - 16), u"\\bidi\\QVBIDI.EXE");
  EXPECT_EQ(calls[2].parameters, u"\"QV Sample Office\"");

  ON_CALL(data_, GetGlobalAttributeText("*BidiEXE:", _)).WillByDefault(Return(E_FAIL));
  CBidiExe missing;
  EXPECT_FALSE(missing.Init(&data_));
}

// The sheet's command on a printer whose description lost a close brace:
// no program, and nothing escapes to the sheet.
TEST_F(BidiTest, ADamagedDescriptionIsNoDescription) {
  const std::string folder = Machine() + "/driver";
  // Works on a copy, so that the damage below does not reach the sample folder the other test
  // uses.
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, folder);
  // Appends an entry whose block opens with a brace and is never closed.
  Stand::WriteFile(folder + "/qvsample.dxds",
                   Stand::ReadFile(folder + "/qvsample.dxds") + "\r\n*QvBroken: x\r\n{\r\n*QvInner: y\r\n");
  Stand::PrinterInstall p;
  p.name = u"QV Sample Damaged";
  p.driverFolder = folder;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string name = p.name;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &d));
  printers_.push_back(printer);
  ON_CALL(data_, GetPrinterHandle()).WillByDefault(Return(printer));
  Keyword("*BidiEXE:", "bidi\\QVBIDI.EXE");
  CBidiExe bidi;
  // Starts as true, so the false expected below can only be Init's own answer.
  bool answer = true;
  EXPECT_NO_THROW(answer = bidi.Init(&data_));
  EXPECT_FALSE(answer);
  EXPECT_FALSE(bidi.Run(false));
}
#endif

}  // namespace
