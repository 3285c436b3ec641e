// The fax proxy against the stand-in fax library (outside/faxlib) placed in
// the folder of this program's file, and the address callback against the
// stand-in query library (outside/adcquery).
#include "FaxHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "model/MockDataMgr.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/registry.h"

namespace Qvpf {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using Strings = std::vector<std::string>;

// A closing newline gives no empty last entry, and an empty text gives an empty list, so a cleared
// log compares equal to Strings{}.
Strings Lines(const std::string& text) {
  Strings lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A host whose help file path the test sets through `help`; clearing that string makes the path
// query answer false, as for a host without a help file.
class Host : public CPrintingUIInfo {
 public:
  Host() : CPrintingUIInfo(nullptr) {}
  bool GetHelpFilePath(std::u16string& out) override {
    out = help;
    return !help.empty();
  }
  void SetPrinter(HANDLE printer) { printer_ = printer; }
  std::u16string help = u"C:\\Drivers\\QV\\qvhelp.chm";
};

// The mock data manager answers from the maps below. The lambdas look the maps up at each call, so
// a test can change an entry after the proxy is made and the next query sees it.
class FaxTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::SetModuleFileName(nullptr, u"C:\\Drivers\\QV\\QVUIKIT.DLL");
    Stand::WriteFile(Machine() + "/drive_c/Drivers/QV/QVFAX.DLL", Stand::ReadFile(QV_FAX_MODULE));
    ON_CALL(data_, GetGlobalAttributeText(_, _)).WillByDefault([this](const std::string& k, std::string& v) {
      return Find(keywords_, k, v);
    });
    ON_CALL(data_, GetValue(_, _)).WillByDefault([this](const std::string& k, std::string& v) {
      return Find(settings_, k, v);
    });
    // Lists are keyed by feature and attribute joined with a slash, such as
    // "PaperSize/DefaultOption".
    ON_CALL(data_, GetFeatureAttributeList(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& k, Strings& out) {
          auto it = featureAttributes_.find(f + "/" + k);
          if (it == featureAttributes_.end()) return E_FAIL;
          out = it->second;
          return S_OK;
        });
    ON_CALL(data_, LoadString(_, _)).WillByDefault([this](UINT id, std::u16string& text) {
      auto it = strings_.find(id);
      if (it == strings_.end()) return false;
      text = it->second;
      return true;
    });
    ON_CALL(data_, GetLayoutAttribute("String", _)).WillByDefault([](const std::string&, std::u16string& v) {
      v = u"qvres.dll";
      return true;
    });
    // With this lookup failing, strings come from `strings_` through LoadString alone, so erasing
    // an id there really removes the text.
    ON_CALL(data_, LoadStringFromDlls(_, _, _)).WillByDefault([](const std::u16string&, UINT, std::u16string&) {
      return false;
    });
    // Null until Install has opened a printer.
    ON_CALL(data_, GetPrinterHandle()).WillByDefault([this] { return printer_; });
    // The defaults let every start succeed. String 20846 and the model name form the data folder
    // "C:\FaxBook\QV Fax 100"; 20836 and 26107 are the two folder levels below the shared
    // documents; 20835 is the registry key that records that folder.
    keywords_["*DFaxDLL:"] = "QVFAX.DLL";
    keywords_["*ModelName:"] = "QV Fax 100";
    strings_[20846] = u"C:\\FaxBook";
    strings_[20836] = u"QV Shared";
    strings_[26107] = u"Fax Data";
    strings_[20835] = u"Software\\QV\\FaxData";
  }
  void TearDown() override {
    // The handle is closed while the simulated machine that issued it still exists.
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // A missing key answers E_FAIL and leaves `v` as it was.
  static HRESULT Find(const std::map<std::string, std::string>& map, const std::string& k, std::string& v) {
    auto it = map.find(k);
    if (it == map.end()) return E_FAIL;
    v = it->second;
    return S_OK;
  }
  void Script(const std::string& text) { Stand::WriteFile(Stand::MachinePath("qvfax") + "/QVFAX.DLL.script", text); }
  Strings Calls() {
    std::string path = Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls";
    Strings lines = Lines(Stand::ReadFile(path));
    // Emptying the log makes each call return just what was recorded since the one before.
    Stand::WriteFile(path, "");
    return lines;
  }
  // Calls without the loads and the help file.
  Strings Exports() {
    Strings out;
    // The log is consumed here too, so the dropped load and help lines can't be read afterwards.
    for (auto& l : Calls())
      if (l.rfind("DllMain", 0) != 0 && l.rfind("SetHelpFax", 0) != 0) out.push_back(l);
    return out;
  }
  // Inside the fixture this method hides the class of the same name, which is why the member
  // `host_` is declared with `class Host`.
  std::string Host(const std::u16string& windowsPath) {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(Stand::ToHostPath(windowsPath, &host, &error));
    return host;
  }
  std::u16string SharedDocuments() {
    WCHAR folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, folder), S_OK);
    return folder;
  }
  // A printer whose driver folder holds the query library.
  void Install(const std::u16string& port, DWORD attributes) {
    std::string folder = Machine() + "/src/QV Fax";
    // The query library is listed as a dependent file so that it is installed along with the
    // driver and can be found in the driver's folder.
    Stand::WriteFile(folder + "/driver.ini",
                     "[Driver]\nName=QV Fax Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n"
                     "DependentFiles=QVZADC.DLL, qvres.dll\n");
    // Text files holding their own names take the place of the other driver files; the query
    // library alone is copied from a real module.
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll"}) Stand::WriteFile(folder + "/" + f, f);
    Stand::WriteFile(folder + "/QVZADC.DLL", Stand::ReadFile(QV_ADC_MODULE));
    Stand::PrinterInstall p;
    p.name = u"QV Fax";
    p.port = port;
    p.driverFolder = folder;
    p.attributes = attributes;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = p.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    // The keyword is set only here, so tests that install no printer also name no query library.
    keywords_["*DriverADCDLL:"] = "QVZADC.DLL";
  }

  NiceMock<MockDataMgr> data_;
  class Host host_;
  std::map<std::string, std::string> keywords_, settings_;
  std::map<std::string, Strings> featureAttributes_;
  std::map<UINT, std::u16string> strings_;
  HANDLE printer_ = nullptr;
};

// The sums can be traced by parts: 32 is there from the start and the Ex form adds 4. "PS" adds 16
// (48), and the phone book setting adds 2 (50). "Letter" adds 8 in the Ex form only: 32 + 16 + 2 +
// 4 + 8 = 62.
TEST_F(FaxTest, FlagsFollowTheLanguageThePhonebookAndThePaper) {
  CDFaxHandlerProxy fax(&host_, &data_);
  EXPECT_EQ(fax.GetFaxFlags(), 32u);
  EXPECT_EQ(fax.GetFaxFlagsEx(), 36u);
  settings_["PDLKind"] = "PS";
  EXPECT_EQ(fax.GetFaxFlags(), 48u);
  settings_["PhonebookExpansion"] = "True";
  featureAttributes_["PaperSize/DefaultOption"] = {"Letter", "A4"};
  EXPECT_EQ(fax.GetFaxFlags(), 50u);
  EXPECT_EQ(fax.GetFaxFlagsEx(), 62u);
  // Both changes take a part away, 62 - 8 - 2 = 52: only the first entry of the paper list counts,
  // and the setting must read "True" in exactly that case.
  featureAttributes_["PaperSize/DefaultOption"] = {"A4", "Letter"};
  settings_["PhonebookExpansion"] = "true";
  EXPECT_EQ(fax.GetFaxFlagsEx(), 52u);
}

TEST_F(FaxTest, DataKeyMakesTheFolderAndRecordsItForTheUser) {
  CDFaxHandlerProxy fax(&host_, &data_);
  std::u16string folder = SharedDocuments() + u"\\QV Shared\\Fax Data";
  for (int round = 0; round < 2; ++round) {  // the second finds the folder made
    EXPECT_EQ(fax.PrepareFaxDataKey(), u"Software\\QV\\FaxData");
    EXPECT_TRUE(std::filesystem::is_directory(Host(folder)));
    WCHAR value[MAX_PATH] = {};
    DWORD size = sizeof value, type = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QV\\FaxData", 0, KEY_READ, &key), ERROR_SUCCESS);
    // The null value name reads the key's default value, where the folder is recorded.
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(value), folder);
  }
  EXPECT_EQ(fax.GetFaxDataFolder(), u"C:\\FaxBook\\QV Fax 100");

  // A file where the folder should be.
  strings_[26107] = u"Blocked";
  // With a plain file in place of the last folder level, the directory can't be made and the key
  // comes back empty.
  Stand::WriteFile(Host(SharedDocuments() + u"\\QV Shared") + "/Blocked", "file");
  EXPECT_EQ(fax.PrepareFaxDataKey(), u"");
  // The model name alone is not enough for a data folder; without the base string the answer is
  // empty.
  strings_.erase(20846);
  EXPECT_EQ(fax.GetFaxDataFolder(), u"");
}

TEST_F(FaxTest, StartsPassTheKeyOrFolderAndKeepTheResultText) {
  CDFaxHandlerProxy fax(&host_, &data_);
  host_.SetPrinter(reinterpret_cast<HANDLE>(0x1234));
  Script("text StartDocFax To=5551234\n");
  std::string result;
  bool cancelled = false;
  EXPECT_EQ(fax.StartDocFax(nullptr, result, cancelled), 1);
  EXPECT_EQ(result, "To=5551234");
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(fax.StartDocFaxAio(nullptr, result, cancelled), 1);
  EXPECT_EQ(result, "FAX-StartDocFaxAio");
  FaxCoverHolder cover;
  EXPECT_EQ(fax.StartDocFaxEx(nullptr, result, cover, cancelled), 1);
  // The library is attached once, but the help file is set again before each start. The plain and
  // Ex starts pass the registry key and their flags (32 and 36), while the Aio start passes the
  // data folder and no flags. The Ex start also hands over a zeroed record pointer and releases
  // the library's memory once afterwards.
  EXPECT_EQ(Calls(), (Strings{"DllMain attach", "SetHelpFax C:\\Drivers\\QV\\qvhelp.chm",
                              "StartDocFax null Software\\QV\\FaxData 32", "SetHelpFax C:\\Drivers\\QV\\qvhelp.chm",
                              "StartDocFaxAio null C:\\FaxBook\\QV Fax 100", "SetHelpFax C:\\Drivers\\QV\\qvhelp.chm",
                              "StartDocFaxEx null Software\\QV\\FaxData 36 ptr zeroed", "FreeAllocatedMemory_Fax"}));
}

TEST_F(FaxTest, AnswerZeroCancelsAMissingExportDoesNot) {
  Script("result StartDocFax 0\nresult StartDocFaxEx 2\n");
  CDFaxHandlerProxy fax(&host_, &data_);
  std::string result = "kept";
  bool cancelled = false;
  // Answer 0 from the export means the user cancelled; the caller's result text is not
  // overwritten.
  EXPECT_EQ(fax.StartDocFax(nullptr, result, cancelled), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(result, "kept");

  cancelled = false;
  FaxCoverHolder cover;
  // An answer other than 0 and 1 is passed through, but it counts neither as a cancel nor as a
  // success: no cover is stored and the text stays.
  EXPECT_EQ(fax.StartDocFaxEx(nullptr, result, cover, cancelled), 2);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(cover.block, nullptr);
  EXPECT_EQ(result, "kept");
  // Discards the log so far, so that the last check sees only what the second proxy did.
  Calls();

  // The export is hidden before the second proxy is constructed, since the binding is already
  // filled when the constructor returns.
  Stand::SetExportHidden(u"QVFAX.DLL", "StartDocFaxAio", true);
  CDFaxHandlerProxy hidden(&host_, &data_);
  // One missing export does not make the load count as failed.
  EXPECT_EQ(hidden.Binding().loaded, 1u);
  // The return value is 0 here just as for a cancel, so callers must look at `cancelled` to tell
  // the two apart.
  EXPECT_EQ(hidden.StartDocFaxAio(nullptr, result, cancelled), 0);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(Exports(), Strings{});
}

// There are two ways to fail before a start: the library answers 0 to the help file, or the host
// has no path to give. In both, no start export is reached and the user is not reported as having
// cancelled.
TEST_F(FaxTest, AHelpFileRefusedStopsEveryStart) {
  struct Case {
    const char* script;
    std::u16string help;
  } cases[] = {{"result SetHelpFax 0\n", u"C:\\Drivers\\QV\\qvhelp.chm"}, {"", u""}};
  for (const auto& c : cases) {
    Script(c.script);
    host_.help = c.help;
    CDFaxHandlerProxy fax(&host_, &data_);
    std::string result;
    bool cancelled = false;
    FaxCoverHolder cover;
    EXPECT_EQ(fax.StartDocFax(nullptr, result, cancelled), 0);
    EXPECT_EQ(fax.StartDocFaxEx(nullptr, result, cover, cancelled), 0);
    EXPECT_EQ(fax.StartDocFaxAio(nullptr, result, cancelled), 0);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(Exports(), Strings{});
  }
}

// When the module can't be loaded, each call answers 0 or false instead of failing, and a start
// that never ran is not a cancel.
TEST_F(FaxTest, WithoutTheLibraryEverythingAnswersZero) {
  keywords_["*DFaxDLL:"] = "MISSING.DLL";
  CDFaxHandlerProxy fax(&host_, &data_);
  EXPECT_EQ(fax.Binding().loaded, 0u);
  std::string result;
  bool cancelled = false;
  EXPECT_EQ(fax.SetHelpFax(), 0);
  EXPECT_EQ(fax.StartDocFax(nullptr, result, cancelled), 0);
  EXPECT_EQ(fax.RegisterAddressCallback(), 0);
  EXPECT_FALSE(fax.OpenPhonebook(nullptr));
  EXPECT_FALSE(cancelled);
}

TEST_F(FaxTest, AnEmptyKeyEndsTheExStartButNotThePlainOne) {
  strings_.erase(20835);
  CDFaxHandlerProxy fax(&host_, &data_);
  std::string result;
  bool cancelled = false;
  FaxCoverHolder cover;
  // The Ex start gives up before its export is called, so the log below holds the plain start
  // alone.
  EXPECT_EQ(fax.StartDocFaxEx(nullptr, result, cover, cancelled), 0);
  EXPECT_EQ(fax.StartDocFax(nullptr, result, cancelled), 1);
  // The two spaces enclose the empty key that the plain start still passes on.
  EXPECT_EQ(Exports(), Strings{"StartDocFax null  32"});
}

TEST_F(FaxTest, AnAllNullCoverFlattensToTheRecordAlone) {
  FaxCoverInfo empty{};
  empty.value = 3;
  FaxCoverHolder holder;
  FlattenFaxCover(empty, holder);
  EXPECT_EQ(holder.size, sizeof(FaxCoverInfo));
  // 72 is 8 bytes up to `multi` plus eight pointers of 8 bytes; with 4-byte pointers it is 8 + 32
  // = 40.
  EXPECT_EQ(holder.size, sizeof(void*) == 8 ? 72u : 40u);
  EXPECT_EQ(holder.Info()->value, 3u);
  EXPECT_EQ(holder.Info()->multi, nullptr);
  // The old entry shows that the output is cleared even when the answer is false.
  std::vector<std::u16string> names{u"old"};
  EXPECT_FALSE(CDFaxHandlerProxy::MultiSzToVector(holder, names));
  EXPECT_TRUE(names.empty());
}

TEST_F(FaxTest, AFullCoverFlattensIntoOneBlockAndOnlyTheLastIsKept) {
  Script("cover full\n");
  CDFaxHandlerProxy fax(&host_, &data_);
  std::string result;
  bool cancelled = false;
  FaxCoverHolder cover;
  EXPECT_EQ(fax.StartDocFaxEx(nullptr, result, cover, cancelled), 1);
  const BYTE* first = cover.block.get();
  // The same holder is passed again, so the second start has to replace the block of the first.
  EXPECT_EQ(fax.StartDocFaxEx(nullptr, result, cover, cancelled), 1);
  EXPECT_NE(cover.block.get(), nullptr);
  (void)first;  // freed by the second start; ASan would see a use

  // Record, then "Alice\0Bob\0\0" (11 characters), then S0, S11 ... S6666666.
  size_t expected = sizeof(FaxCoverInfo) + 11 * 2;
  // Text i is "S" and i + 1 digits, with its NUL i + 3 characters of 2 bytes. The seven take 2 *
  // (3 + ... + 9) = 84 bytes, so with a 72-byte record the block is 72 + 22 + 84 = 178 bytes.
  for (int i = 0; i < 7; ++i) expected += (i + 3) * 2;
  EXPECT_EQ(cover.size, expected);
  const FaxCoverInfo* info = cover.Info();
  EXPECT_EQ(info->value, 7u);
  // One sum checks three bytes: 4 + 5 * 10 + 6 * 100.
  EXPECT_EQ(info->byte4 + info->byte5 * 10 + info->byte6 * 100, 654);
  const BYTE* begin = cover.block.get();
  // True when the whole span lies in the text part of the block. A pointer still aimed at the
  // library's memory would fail, and that memory has been released by now.
  auto inside = [&](const void* p, size_t bytes) {
    auto* b = static_cast<const BYTE*>(p);
    return b >= begin + sizeof(FaxCoverInfo) && b + bytes <= begin + cover.size;
  };
  EXPECT_TRUE(inside(info->multi, 22));
  EXPECT_EQ(reinterpret_cast<const BYTE*>(info->multi), begin + sizeof(FaxCoverInfo));
  for (int i = 0; i < 7; ++i) {
    std::u16string want = u"S" + std::u16string(i + 1, u'0' + i);
    ASSERT_TRUE(inside(info->strings[i], (want.size() + 1) * 2)) << i;
    EXPECT_EQ(std::u16string(info->strings[i]), want);
  }
  std::vector<std::u16string> names;
  EXPECT_TRUE(CDFaxHandlerProxy::MultiSzToVector(cover, names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alice", u"Bob"}));
  Strings calls = Exports();
  // One release for each start, so the library's record is not kept beyond the call.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "FreeAllocatedMemory_Fax"), 2);
}

TEST_F(FaxTest, PhonebookOpensWithTheCallbackTheHelpAndTheFolder) {
  CDFaxHandlerProxy fax(&host_, &data_);
  EXPECT_TRUE(fax.OpenPhonebook(nullptr));
  Strings calls = Exports();
  ASSERT_EQ(calls.size(), 3u);
  // Registration must come before the phone book is opened, because the library calls back while
  // it is at work, as the third entry shows.
  EXPECT_EQ(calls[0], "SetupGDPCallbackAio ptr");
  EXPECT_EQ(calls[1], "uiPhonebook C:\\FaxBook\\QV Fax 100");
  // No printer behind the data manager: the callback answers false.
  EXPECT_EQ(calls[2], "callback 0 9 unset");

  // The callback is registered anew at each opening; when the library answers 0 to that, the phone
  // book is not opened.
  Script("result SetupGDPCallbackAio 0\n");
  EXPECT_FALSE(fax.OpenPhonebook(nullptr));
  EXPECT_EQ(Exports(), Strings{"SetupGDPCallbackAio ptr"});
}

TEST_F(FaxTest, CallbackOnALocalPortAnswersFlagZero) {
  Install(u"USB001", 0x840);
  keywords_["*CapSupport_LOCAL_ADC:"] = "True";
  // The callback has no parameter for its context, so the data manager is set separately
  // beforehand.
  SetFaxCallbackDataMgr(&data_);
  // The 9 and "unset" are marks that show which outputs the callback wrote: here the flag but not
  // the address.
  WORD flag = 9;
  WCHAR address[256] = u"unset";
  EXPECT_TRUE(FaxAddressCallback(&flag, address));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(std::u16string(address), u"unset");
}

TEST_F(FaxTest, CallbackOnANetworkPortAsksTheDeviceForItsAddress) {
  Install(u"IP_10.0.0.5", 0x40);
  settings_["NetworkAddress"] = "10.0.0.5";
  // The scripted address is 300 characters long, more than the 255 the callback may write.
  Stand::WriteFile(Stand::MachinePath("qvzadc") + "/QVZADC.DLL.script",
                   "str _QVZADC_NetworkAddress 0 " + std::string(300, '7') + "\n");
  SetFaxCallbackDataMgr(&data_);
  WORD flag = 9;
  // The eight extra places filled with '#' reveal a write past the 256 characters a caller
  // provides: the NUL belongs at index 255, and index 256 must be unchanged.
  WCHAR address[256 + 8];
  std::fill(std::begin(address), std::end(address), u'#');
  EXPECT_TRUE(FaxAddressCallback(&flag, address));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(std::u16string(address), std::u16string(255, u'7'));
  EXPECT_EQ(address[256], u'#');

  // Any other result: nothing written.
  Stand::WriteFile(Stand::MachinePath("qvzadc") + "/QVZADC.DLL.script", "code SelectDevice 7\n");
  // The first call left 1 in the flag, so the mark is set again to prove that a failing query
  // writes nothing.
  flag = 9;
  std::u16string before(address);
  EXPECT_FALSE(FaxAddressCallback(&flag, address));
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(std::u16string(address), before);
}

}  // namespace
}  // namespace Qvpf
