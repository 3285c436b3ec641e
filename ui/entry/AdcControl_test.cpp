// The device-configuration query against the scripted stand-in query library
// (outside/adcquery) and against "LM_" printer data, through a facade double
// backed by plain maps.
#include "AdcControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "PaperOutputControls.h"
#include "model/MockDataMgr.h"
#include "stand/shell.h"
#include "constraints/CstResults.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/registry.h"
#include "windows.h"

using namespace Qvpf;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

using Strings = std::vector<std::string>;

// Binary mode keeps the bytes of a copied module unchanged. A file that can't be opened gives an
// empty string and no error here.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A final newline adds no empty element, and empty text gives an empty vector. The tests that
// expect an empty call log depend on the second point.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Joins the two sides of a query. A test fills the maps behind the facade double and writes a
// script for the query library, runs a control, then reads back the settings, the order of the
// writes and the library's call log. The mock actions look into the maps when they are called, so
// a map changed between two queries takes effect in the second.
class AdcTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // A missing feature clears the output and fails, so a value left in the caller's string can't
    // pass for a setting.
    ON_CALL(data_, GetValue(_, _)).WillByDefault([this](const std::string& f, std::string& v) {
      auto it = settings_.find(f);
      if (it == settings_.end()) {
        v.clear();
        return E_FAIL;
      }
      v = it->second;
      return S_OK;
    });
    // Stores the value and also records the order of writes. Values that a test puts straight into
    // settings_ don't appear in writes_, which lets a test check that a query wrote nothing.
    ON_CALL(data_, SetValue(_, _)).WillByDefault([this](const std::string& f, const std::string& v) {
      settings_[f] = v;
      writes_.push_back(f + "=" + v);
      return S_OK;
    });
    // Wide settings go to their own map and are not recorded in writes_, so checks on the order of
    // writes cover SetValue only.
    ON_CALL(data_, SetSettingW(_, _)).WillByDefault([this](const std::string& f, const std::u16string& v) {
      wide_[f] = v;
      return S_OK;
    });
    // On a missing keyword the output stays as it was, unlike GetValue above, which clears it.
    ON_CALL(data_, GetGlobalAttributeText(_, _)).WillByDefault([this](const std::string& k, std::string& v) {
      auto it = keywords_.find(k);
      if (it == keywords_.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    });
    // Options are appended without clearing the output. A feature missing from options_ fails,
    // while a feature present with an empty list succeeds with no options, so the two cases can be
    // scripted apart.
    ON_CALL(data_, EnumOptions(_, _, _))
        .WillByDefault([this](const std::string& f, std::vector<std::string>& out, DWORD) {
          auto it = options_.find(f);
          if (it == options_.end()) return E_FAIL;
          out.insert(out.end(), it->second.begin(), it->second.end());
          return S_OK;
        });
    ON_CALL(data_, EnumOptionsList(_, _, _))
        .WillByDefault([this](const std::string& f, std::list<std::string>& out, DWORD) {
          auto it = options_.find(f);
          if (it == options_.end()) return E_FAIL;
          out.insert(out.end(), it->second.begin(), it->second.end());
          return S_OK;
        });
    // The three parts form one key with slashes, so "PaperSize/A4/PaperDimension" holds the
    // dimensions of option A4. The list found replaces the caller's list.
    ON_CALL(data_, GetOptionAttributeList(_, _, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, const std::string& k, Strings& out) {
          auto it = optionAttributes_.find(f + "/" + o + "/" + k);
          if (it == optionAttributes_.end()) return E_FAIL;
          out = it->second;
          return S_OK;
        });
    // Uses the same scheme with two parts, as in "TrayComposition/DefaultOption".
    ON_CALL(data_, GetFeatureAttributeList(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& k, Strings& out) {
          auto it = featureAttributes_.find(f + "/" + k);
          if (it == featureAttributes_.end()) return E_FAIL;
          out = it->second;
          return S_OK;
        });
    // Succeeds for a feature with nothing hidden too: the lookup then creates an empty list and no
    // option is added.
    ON_CALL(data_, GetConstrainedOptions(_, _, _, _))
        .WillByDefault([this](const void*, DWORD, const std::string& f, CCstOptionsInfo& info) {
          for (const auto& o : hidden_[f]) info.AddOption(o, 9, "");
          return true;
        });
    // Matches only the "String" attribute. With hasStrings_ off the string module can't be found,
    // which NoStringModuleFailsWithoutTouchingTheAddress uses to stop a query early.
    ON_CALL(data_, GetLayoutAttribute("String", _)).WillByDefault([this](const std::string&, std::u16string& v) {
      if (!hasStrings_) return false;
      v = u"qvres.dll";
      return true;
    });
    ON_CALL(data_, LoadStringFromDlls(_, _, _))
        .WillByDefault([this](const std::u16string&, UINT id, std::u16string& text) {
          // Id 8308 supplies the language number as text, and an empty language_ makes the load
          // fail. Other ids come back as "S" plus the number, so an expected u"S30108" shows which
          // string was chosen without real resources.
          if (id == 8308) {
            if (language_.empty()) return false;
            text = language_;
            return true;
          }
          text = u"S" + Stand::ToUtf16(std::to_string(id));
          return true;
        });
    ON_CALL(data_, LoadString(_, _)).WillByDefault([](UINT id, std::u16string& text) {
      text = u"S" + Stand::ToUtf16(std::to_string(id));
      return true;
    });
    // Reads printer_ at the time of the call, so a test can install several printers and point the
    // facade at one of them by assigning the field.
    ON_CALL(data_, GetPrinterHandle()).WillByDefault([this] { return printer_; });
    // Defaults that fit the default arguments of Install. A test that installs the library under
    // another name must change "*DriverADCDLL:" to match.
    keywords_["*DriverADCDLL:"] = "QVZADC.DLL";
    keywords_["*SysObjectID:"] = "1.3.6.1.4.1.99";
    keywords_["*DeviceDLL:"] = "qvdev.dll";
    keywords_["*AddResoDLL:"] = "qvadd.dll";
  }
  void TearDown() override {
    // The handles are closed before the base class takes the machine down.
    for (HANDLE h : printers_) ClosePrinter(h);
    MachineTest::TearDown();
  }

  // A printer whose driver folder holds the query library under `library`.
  HANDLE Install(const std::u16string& name, const std::u16string& port = u"IP_10.0.0.5",
                 const std::string& library = "QVZADC.DLL", const char* module = QV_ADC_MODULE,
                 DWORD attributes = 0x40) {
    // Each printer gets its own source folder, named after it. The driver's name becomes the
    // printer's name plus " Driver", which is why session logs show "QV Net Driver" for the
    // printer "QV Net".
    std::string folder = Machine() + "/src/" + Stand::ToUtf8(name);
    Stand::WriteFile(folder + "/driver.ini", "[Driver]\nName=" + Stand::ToUtf8(name) +
                                                 " Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n"
                                                 "DependentFiles=" + library + ", qvres.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll"}) Stand::WriteFile(folder + "/" + f, f);
    // Copies the test module under the requested file name. The same code can so be installed as
    // QVADC1.DLL and QVADC2.DLL, each with its own script and log file, since those are named
    // after the library.
    Stand::WriteFile(folder + "/" + library, Slurp(module));
    Stand::PrinterInstall p;
    p.name = name;
    p.port = port;
    p.driverFolder = folder;
    p.attributes = attributes;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a non-const string, so the name is copied into a buffer that may be
    // passed on.
    std::u16string n = name;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, &d));
    // Keeps the handle for TearDown even when a later Install moves printer_ to another printer.
    printers_.push_back(h);
    printer_ = h;
    return h;
  }
  // The file name must carry the library's name, because Script and Calls keep one script and one
  // log per library. The script stays in force for later queries until another one is written.
  void Script(const std::string& text, const std::string& library = "QVZADC.DLL") {
    Stand::WriteFile(Stand::MachinePath("qvzadc") + "/" + library + ".script", text);
  }
  // Reads the log and then empties it, so a result covers only the calls since the last read. A
  // second read right after the first gives an empty list, and a test that needs two checks must
  // keep the returned lines.
  std::vector<std::string> Calls(const std::string& library = "QVZADC.DLL") {
    auto lines = Lines(Stand::ReadFile(Stand::MachinePath("qvzadc") + "/" + library + ".calls"));
    Stand::WriteFile(Stand::MachinePath("qvzadc") + "/" + library + ".calls", "");
    return lines;
  }
  // Only the session steps, not the questions.
  std::vector<std::string> SessionCalls() {
    // Drains the whole log like Calls, so the questions and load events filtered out here can't be
    // read afterwards.
    std::vector<std::string> out;
    for (auto& l : Calls())
      if (l.rfind("Get", 0) != 0 && l.rfind("DllMain", 0) != 0) out.push_back(l);
    return out;
  }

  // NiceMock keeps facade calls without an action here from filling the output with warnings.
  NiceMock<MockDataMgr> data_;
  std::map<std::string, std::string> settings_, keywords_;
  std::map<std::string, std::u16string> wide_;
  std::map<std::string, Strings> options_, optionAttributes_, featureAttributes_;
  std::map<std::string, Strings> hidden_;
  // Entries have the form "feature=value", in the order of the SetValue calls.
  std::vector<std::string> writes_;
  std::u16string language_;
  bool hasStrings_ = true;
  HANDLE printer_ = nullptr;
  std::vector<HANDLE> printers_;
};

// ---- choice of source ----

TEST_F(AdcTest, LocalPortNeedsKeywordBidiBitAndAnExactLocalPort) {
  // The rows change one condition at a time. LPT1: to LPT3: and USB001 count as local, LPT4: and
  // COM1: don't, and LPT1 without its colon fails because the whole name must match. Attributes
  // 0x840 and 0x40 differ only in the bit 0x800, which must be set. A keyword that is "False" or
  // absent turns the local source off.
  struct Case {
    const char* keyword;
    DWORD attributes;
    std::u16string port;
    bool local;
  } cases[] = {
      {"True", 0x840, u"LPT1:", true},   {"True", 0x840, u"LPT3:", true},  {"True", 0x840, u"USB001", true},
      {"True", 0x840, u"LPT4:", false},  {"True", 0x840, u"LPT1", false},  {"True", 0x840, u"COM1:", false},
      {"True", 0x40, u"LPT1:", false},   {"False", 0x840, u"LPT1:", false}, {nullptr, 0x840, u"LPT1:", false},
  };
  // Counts the cases so that the printer is created and opened once. The later cases install the
  // same name again and go on using the handle from the first.
  int i = 0;
  for (const Case& c : cases) {
    if (c.keyword)
      keywords_["*CapSupport_LOCAL_ADC:"] = c.keyword;
    else
      keywords_.erase("*CapSupport_LOCAL_ADC:");
    // One install, its port and attributes changed per case.
    if (i++ == 0) Install(u"QV Local");
    Stand::PrinterInstall p;
    p.name = u"QV Local";
    p.port = c.port;
    p.attributes = c.attributes;
    p.driverFolder = Machine() + "/src/QV Local";
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    // A new object per case, so nothing remembered from the case before can reach this answer.
    CADCInfomationControl control(nullptr, &data_);
    EXPECT_EQ(control.IsLocalPort(), c.local) << Stand::ToUtf8(c.port) << " " << c.attributes;
  }
}

// ---- session ----

TEST_F(AdcTest, SessionStepsInOrderWithTheirValues) {
  Install(u"QV Net");
  settings_["CommunityName"] = "public";
  settings_["NetworkAddress"] = "10.0.0.5";
  language_ = u"1041";
  // Both answers differ from the stored settings, so the checks can tell a value read back from
  // the device from one the user had set.
  Script("str _QVZADC_NetworkAddress 0 10.0.0.9\nstr _QVZADC_CommunityName 0 private\n");
  {
    // The inner scope destroys the control before the log is read, so the closing of the session
    // is sure to be in it.
    CADCInfomationControl control(nullptr, &data_);
    std::string address;
    EXPECT_EQ(control.Execute(2, address), 0);
    EXPECT_EQ(address, "10.0.0.9");
  }
  // The attributes must be set before SelectDevice, which gets the port, the driver name and the
  // "*SysObjectID:" value. Mode 2 sends the stored address as the one to try.
  EXPECT_EQ(SessionCalls(), (Strings{"OpenDevice qvadd.dll qvdev.dll 0", "SetAttribute _QVZADC_LangId 1041",
                                     "SetAttribute _QVZADC_Mode 2", "SetAttribute _QVZADC_EWSTryAddress 10.0.0.5",
                                     "SetAttribute _QVZADC_CommunityName public",
                                     "SelectDevice IP_10.0.0.5 QV Net Driver 1.3.6.1.4.1.99", "CloseDevice"}));
  // Mode 2 applies nothing and writes no setting.
  EXPECT_TRUE(writes_.empty());

  // Language 0 and mode 1: no language, no try address.
  language_ = u"0";
  {
    // Mode 2 left the settings alone, so this session still sends the community "public". The
    // script still answers "private", which becomes the setting only after the device was
    // selected.
    CADCInfomationControl control(nullptr, &data_);
    std::string address;
    EXPECT_EQ(control.Execute(1, address), 0);
  }
  EXPECT_EQ(SessionCalls(), (Strings{"OpenDevice qvadd.dll qvdev.dll 0", "SetAttribute _QVZADC_Mode 1",
                                     "SetAttribute _QVZADC_CommunityName public",
                                     "SelectDevice IP_10.0.0.5 QV Net Driver 1.3.6.1.4.1.99", "CloseDevice"}));
  // In mode 1 a successful query replaces the stored address and community with the answered ones.
  EXPECT_EQ(settings_["NetworkAddress"], "10.0.0.9");
  EXPECT_EQ(settings_["CommunityName"], "private");
}

// The library must outlive the device opened from it. The log therefore begins with the attach,
// ends with CloseDevice followed by the detach, and has a single attach, which shows that the
// library wasn't unloaded and loaded again between two steps.
TEST_F(AdcTest, LibraryStaysLoadedFromOpenToClose) {
  Install(u"QV Net");
  Script("str _QVZADC_NetworkAddress 0 10.0.0.9\n");
  {
    CADCInfomationControl control(nullptr, &data_);
    std::string address;
    EXPECT_EQ(control.Execute(2, address), 0);
  }
  auto calls = Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "DllMain attach");
  EXPECT_EQ(calls[1].rfind("OpenDevice", 0), 0u);
  EXPECT_EQ(calls[calls.size() - 2], "CloseDevice");
  EXPECT_EQ(calls.back(), "DllMain detach");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DllMain attach"), 1);
}

TEST_F(AdcTest, FirstFailingStepClosesTheDeviceAndIsTheResult) {
  Install(u"QV Net");
  settings_["NetworkAddress"] = "10.0.0.5";
  // The second row shows that code 8 from a step counts as success: SetAttribute returns 8, yet
  // the session goes on to SelectDevice, whose 7 becomes the result. In the first row the 5 stops
  // the session at once, so the last step before CloseDevice is the mode. In the third row no
  // device is opened, and the result is 1.
  struct Case {
    const char* script;
    LONG result;
    const char* last;
  } cases[] = {
      {"code SetAttribute:_QVZADC_Mode 5\n", 5, "SetAttribute _QVZADC_Mode 1"},
      {"code SetAttribute:_QVZADC_CommunityName 8\ncode SelectDevice 7\n", 7, "SelectDevice"},
      {"open null\n", 1, "OpenDevice"},
  };
  for (const Case& c : cases) {
    Script(c.script);
    CADCInfomationControl control(nullptr, &data_);
    // The caller's string starts with a marker to prove that a failed query doesn't write to it.
    std::string address = "unchanged";
    EXPECT_EQ(control.Execute(1, address), c.result) << c.script;
    EXPECT_EQ(address, "unchanged");
    auto calls = SessionCalls();
    ASSERT_GE(calls.size(), 1u);
    // Without a device there is nothing to close, so OpenDevice is the only entry.
    if (c.result == 1) {
      EXPECT_EQ(calls.size(), 1u);
    } else {
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls.back(), "CloseDevice");
      // Compares only the start of the entry, because SelectDevice is logged with its arguments.
      EXPECT_EQ(calls[calls.size() - 2].rfind(c.last, 0), 0u) << calls[calls.size() - 2];
    }
    // A failed session keeps the address the user set.
    EXPECT_EQ(settings_["NetworkAddress"], "10.0.0.5");
  }
}

TEST_F(AdcTest, ResultEightIsReportedButAppliesNothing) {
  Install(u"QV Net");
  options_["InstallableOptionList"] = {"HardDisk"};
  // The feature set decides which setting reports the outcome: the "QV" queries here set
  // GetTrayInfomation, the "VO" query in ResultZeroAppliesAndReportsSuccess sets
  // BiDirectionalCommunication.
  settings_["pfsst_FeatureSet"] = "QV";
  Script("code SelectDevice 8\nbool HardDisk 1\nstr _QVZADC_NetworkAddress 0 10.1.1.1\n"
         "str _QVZADC_CommunityName 0 public\ntrays 1\ntray 0 2100 2970 stationery white\n");
  {
    CADCInfomationControl control(nullptr, &data_);
    std::string address;
    // Result 8 is a success, so the address is still read back and the report setting becomes
    // "On". The answers for the hard disk and the tray are scripted but must not be applied.
    control.QueryAndReport(address);
    EXPECT_EQ(address, "10.1.1.1");
  }
  EXPECT_EQ(settings_.count("HardDisk"), 0u);
  EXPECT_EQ(settings_.count("PaperSize_Tray1"), 0u);
  EXPECT_EQ(settings_["GetTrayInfomation"], "On");
  // String 30108 is also the one shown for failed queries; only an applied result gives 30107.
  EXPECT_EQ(wide_["ADCResult"], u"S30108");

  // Mode 2 opening with 8 gets no address.
  Calls();
  // The script still makes SelectDevice return 8. In mode 2 that ends the query before an address
  // is even asked for, so the caller's string keeps its marker.
  CADCInfomationControl lookup(nullptr, &data_);
  std::string address = "none";
  EXPECT_EQ(lookup.Execute(2, address), 8);
  EXPECT_EQ(address, "none");
  for (const auto& call : Calls()) EXPECT_NE(call.rfind("GetValueString", 0), 0u) << call;
}

TEST_F(AdcTest, ResultZeroAppliesAndReportsSuccess) {
  Install(u"QV Net");
  options_["InstallableOptionList"] = {"HardDisk"};
  settings_["pfsst_FeatureSet"] = "VO";
  Script("bool HardDisk 1\nstr _QVZADC_NetworkAddress 0 10.1.1.1\nstr _QVZADC_CommunityName 0 public\n"
         "trays 1\ntray 0 2100 2970 stationery white\n");
  // The dimensions equal those of the scripted tray, so the tray resolves to A4.
  options_["PaperSize"] = {"A4"};
  optionAttributes_["PaperSize/A4/PaperDimension"] = {"2100", "2970"};
  // Stands for the constraint check that follows the applied answers. Its solution, Staple=None,
  // must end up among the settings like any other value.
  ON_CALL(data_, EvaluateSettingChange(_, _, "AllProp", "OPEN", _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CFinalSolutionsInfo& s) {
        s.AddSolution("Staple", "None");
        return true;
      });
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  control.QueryAndReport(address);
  EXPECT_EQ(settings_["HardDisk"], "True");
  EXPECT_EQ(settings_["PaperSize_Tray1"], "A4");
  EXPECT_EQ(settings_["PaperType_Tray1"], "Plain");
  EXPECT_EQ(settings_["PaperColor_Tray1"], "White");
  EXPECT_EQ(settings_["Staple"], "None");
  EXPECT_EQ(settings_["BiDirectionalCommunication"], "On");
  EXPECT_EQ(wide_["ADCResult"], u"S30107");
  // The answers before the trays, the re-evaluation last.
  auto hd = std::find(writes_.begin(), writes_.end(), "HardDisk=True");
  // A missing entry would give the end position. For the tray that alone wouldn't fail the
  // comparison below, but the earlier check of PaperSize_Tray1 covers it.
  auto tray = std::find(writes_.begin(), writes_.end(), "PaperSize_Tray1=A4");
  EXPECT_LT(hd, tray);
  // The solutions of the re-evaluation are written after the trays, and the report setting after
  // them, once the outcome is known.
  EXPECT_EQ(writes_[writes_.size() - 2], "Staple=None");
  EXPECT_EQ(writes_.back(), "BiDirectionalCommunication=On");
}

TEST_F(AdcTest, FailedAddressReadAfterASessionIsAFailure) {
  Install(u"QV Net");
  options_["InstallableOptionList"] = {"HardDisk"};
  settings_["pfsst_FeatureSet"] = "QV";
  settings_["NetworkAddress"] = "10.0.0.5";
  // The session itself succeeds, so the failure comes from reading the address back. That happens
  // before the answers are applied, which is why the answered hard disk leaves no setting.
  Script("bool HardDisk 1\n");  // no address answered
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  control.QueryAndReport(address);
  EXPECT_EQ(settings_["GetTrayInfomation"], "Off");
  EXPECT_EQ(wide_["ADCResult"], u"S30108");
  EXPECT_EQ(settings_["NetworkAddress"], "10.0.0.5");
  EXPECT_EQ(settings_.count("HardDisk"), 0u);
  auto calls = SessionCalls();
  // The control is still alive here, so the device was closed by the failed query itself, and
  // closed only once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseDevice"), 1);

  // Mode 2 reports the same failed read as 1, since the library gave no failure code of its own.
  CADCInfomationControl lookup(nullptr, &data_);
  EXPECT_EQ(lookup.Execute(2, address), 1);
}

TEST_F(AdcTest, StartUpNeverReadsTheAddressBack) {
  Install(u"QV Net");
  settings_["NetworkAddress"] = "10.0.0.5";
  options_["InstallableOptionList"] = {"HardDisk"};
  // The script offers a different address to show that it isn't taken. Mode 3 hands the caller the
  // stored address instead.
  Script("bool HardDisk 0\nstr _QVZADC_NetworkAddress 0 10.9.9.9\n");
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  EXPECT_EQ(control.Execute(3, address), 0);
  EXPECT_EQ(address, "10.0.0.5");
  EXPECT_EQ(settings_["HardDisk"], "False");
  auto calls = Calls();
  // The stored address is still sent as the one to try. That attribute has another name, so the
  // search below for "_QVZADC_NetworkAddress" doesn't trip over it.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetAttribute _QVZADC_EWSTryAddress 10.0.0.5"), calls.end());
  for (const auto& call : calls) EXPECT_EQ(call.find("_QVZADC_NetworkAddress"), std::string::npos);
}

TEST_F(AdcTest, QueryAtAddressKeepsSettingsOnFailureAndTakesTheAnsweredAddress) {
  Install(u"QV Net");
  settings_["NetworkAddress"] = "10.0.0.5";
  settings_["CommunityName"] = "public";
  Script("code SelectDevice 3\n");
  {
    CADCInfomationControl control(nullptr, &data_);
    // The given address and community reach the device, as the log shows, but after the failure
    // the settings hold the old values again.
    EXPECT_EQ(control.QueryAtAddress("192.168.0.7", "other"), 3);
  }
  EXPECT_EQ(settings_["NetworkAddress"], "10.0.0.5");
  EXPECT_EQ(settings_["CommunityName"], "public");
  auto calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetAttribute _QVZADC_EWSTryAddress 192.168.0.7"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetAttribute _QVZADC_CommunityName other"), calls.end());

  Script("str _QVZADC_NetworkAddress 0 192.168.0.8\n");
  // The script gives no community. That alone isn't a failure, unlike a missing address.
  CADCInfomationControl control(nullptr, &data_);
  EXPECT_EQ(control.QueryAtAddress("192.168.0.7", "other"), 0);
  EXPECT_EQ(settings_["NetworkAddress"], "192.168.0.8");
  EXPECT_EQ(settings_["CommunityName"], "public");
}

TEST_F(AdcTest, NoStringModuleFailsWithoutTouchingTheAddress) {
  Install(u"QV Net");
  hasStrings_ = false;
  settings_["pfsst_FeatureSet"] = "QV";
  settings_["NetworkAddress"] = "10.0.0.5";
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  // The failure comes before the query library is loaded, so the log at the end lacks even the
  // attach entry.
  EXPECT_EQ(control.Execute(1, address), 1);
  control.QueryAndReport(address);
  EXPECT_EQ(settings_["GetTrayInfomation"], "Off");
  EXPECT_EQ(wide_["ADCResult"], u"S30108");
  EXPECT_EQ(settings_["NetworkAddress"], "10.0.0.5");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(AdcTest, EachPrinterReachesItsOwnLibrary) {
  Install(u"QV One", u"IP_1", "QVADC1.DLL");
  // Keeps the first handle, because the next Install moves printer_ on.
  HANDLE one = printer_;
  Install(u"QV Two", u"IP_2", "QVADC2.DLL");
  HANDLE two = printer_;
  Script("str _QVZADC_NetworkAddress 0 1.1.1.1\n", "QVADC1.DLL");
  Script("str _QVZADC_NetworkAddress 0 2.2.2.2\n", "QVADC2.DLL");
  std::string first, second;
  // The facade double is shared, so the library keyword and the printer handle must be switched
  // together before each query. The control for the first printer is still alive while the second
  // one runs, which shows that the two don't share a loaded library.
  keywords_["*DriverADCDLL:"] = "QVADC1.DLL";
  printer_ = one;
  CADCInfomationControl a(nullptr, &data_);
  EXPECT_EQ(a.Execute(2, first), 0);
  keywords_["*DriverADCDLL:"] = "QVADC2.DLL";
  printer_ = two;
  CADCInfomationControl b(nullptr, &data_);
  EXPECT_EQ(b.Execute(2, second), 0);
  EXPECT_EQ(first, "1.1.1.1");
  EXPECT_EQ(second, "2.2.2.2");
  EXPECT_FALSE(Calls("QVADC2.DLL").empty());
}

TEST_F(AdcTest, LibraryPathLongerThanMaxPathIsRefused) {
  CADCIFNet net;
  // MAX_PATH characters leave no room for the terminating NUL, so this is the shortest length that
  // must be refused.
  std::string longPath(MAX_PATH, 'a');
  EXPECT_FALSE(net.SetQueryDllPath(longPath.c_str()));
  EXPECT_FALSE(net.SetQueryDllPath(nullptr));
  // An empty path is accepted but binds nothing, as the next call still sets a real one. From then
  // on the object is tied to that path: the same path is accepted again and a different one
  // refused.
  EXPECT_TRUE(net.SetQueryDllPath(""));
  EXPECT_TRUE(net.SetQueryDllPath("C:\\a\\QVZADC.DLL"));
  EXPECT_FALSE(net.SetQueryDllPath("C:\\b\\QVZADC.DLL"));
  EXPECT_TRUE(net.SetQueryDllPath("C:\\a\\QVZADC.DLL"));
}

TEST_F(AdcTest, LongStringAnswersAreCutToTheBuffer) {
  Install(u"QV Net");
  // An answer of 300 characters comes back as its first 255. The cut is no error, so the result
  // stays 0.
  std::string longAddress(300, '7');
  Script("str _QVZADC_NetworkAddress 0 " + longAddress + "\n");
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  EXPECT_EQ(control.Execute(2, address), 0);
  EXPECT_EQ(address, std::string(255, '7'));
}

TEST_F(AdcTest, MissingTrayExportsFailTheTraysOnly) {
  // This module lacks the tray functions. Their absence must not make the whole library unusable,
  // so the query still returns 0 and applies the hard disk.
  Install(u"QV Net", u"IP_1", "QVZADC.DLL", QV_ADC_MODULE_NOTRAYS);
  options_["InstallableOptionList"] = {"HardDisk"};
  Script("bool HardDisk 1\n");
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  EXPECT_EQ(control.Execute(3, address), 0);
  EXPECT_EQ(settings_["HardDisk"], "True");
  EXPECT_EQ(settings_.count("PaperSize_Tray1"), 0u);
}

// ---- installable options ----

class AdcAnswerTest : public AdcTest {
 protected:
  // One session over the script; the answer map of the named options.
  std::map<std::string, std::string> Answers(const std::string& script, const Strings& names) {
    // Uses mode 3, so the script needs no address answer. The returned map is a copy and outlives
    // the control. What the query applied stays in settings_ and can influence a later call in the
    // same test, which some tests use and others undo.
    Script(script);
    options_["InstallableOptionList"] = names;
    CADCInfomationControl control(nullptr, &data_);
    std::string address;
    control.Execute(3, address);
    return control.Answers();
  }
};

TEST_F(AdcAnswerTest, RomVersionChoosesTheFirstLimitAboveTheDevice) {
  Install(u"QV Net");
  // C has no limit, so it takes the devices that the limits of A and B leave over.
  options_["ROMVersion"] = {"A", "B", "C"};
  optionAttributes_["ROMVersion/A/*Talvor_ROMLimit:"] = {"1.2.3"};
  optionAttributes_["ROMVersion/B/*Talvor_ROMLimit:"] = {"2.0.0"};
  // Runs a full query for one version and returns "-" when the rule gave no answer.
  auto rom = [&](int a, int b, int c) {
    auto answers = Answers("int PrinterRomVersionMajor " + std::to_string(a) + "\nint PrinterRomVersionMinor " +
                               std::to_string(b) + "\nint PrinterRomVersionRevision " + std::to_string(c) + "\n",
                           {"ROMVersion"});
    return answers.count("ROMVersion") ? answers["ROMVersion"] : std::string("-");
  };
  // A limit is exclusive: 1.2.2 is below 1.2.3 and gives A, while 1.2.3 itself moves on to B,
  // whose limit is 2.0.0. Version 3.0.0 is above both and gets C.
  EXPECT_EQ(rom(1, 2, 2), "A");
  EXPECT_EQ(rom(1, 2, 3), "B");
  EXPECT_EQ(rom(3, 0, 0), "C");
  // An unreadable limit makes the rule give no answer at all for 3.0.0 and not fall through to C.
  // Version 0.0.0 gets none either, although it lies below A's limit.
  optionAttributes_["ROMVersion/B/*Talvor_ROMLimit:"] = {"two"};
  EXPECT_EQ(rom(3, 0, 0), "-");
  EXPECT_EQ(rom(0, 0, 0), "-");
}

TEST_F(AdcAnswerTest, RowsByTable) {
  Install(u"QV Net");
  // Mailbox n follows bit n-1, and a set bit means "False": 4 has bit 2 set, so mailbox 3 is
  // "False", while 3 has only bits 0 and 1, so it is "True". 512 is bit 9 and reaches mailbox 10;
  // mailbox 11 has no answer. A number after a bool value acts as the call's result, where 8 still
  // counts and 9 doesn't. The other rows sit at range ends, such as 999 and 1000 for the booklet
  // number.
  struct Case {
    std::string script;
    std::string option;
    std::string answer;  // "-" unanswered
  } cases[] = {
      {"int MonopolyMailboxBin 4", "PermissionMailbox3", "False"},
      {"int MonopolyMailboxBin 3", "PermissionMailbox3", "True"},
      {"int MonopolyMailboxBin 512", "PermissionMailbox10", "False"},
      {"int MonopolyMailboxBin 512", "PermissionMailbox11", "-"},
      {"int FAXMaxSpeedDial 998", "PhonebookExpansion", "False"},
      {"int FAXMaxSpeedDial 999", "PhonebookExpansion", "True"},
      {"int PaperSizeGroupSetting 0", "RegionalPaperSetting", "-"},
      {"int PaperSizeGroupSetting 6", "RegionalPaperSetting", "-"},
      {"int PaperSizeGroupSetting 4", "RegionalPaperSetting", "Kai"},
      {"int UserPromptSetting 7", "SelectAccountingID", "Both"},
      {"int UserPromptSetting 1", "SelectAccountingID", "UserID"},
      {"int FinisherBookletImpression 999", "MaxBookletNumber", "MaxBookletNum_999"},
      {"int FinisherBookletImpression 1000", "MaxBookletNumber", "-"},
      {"int FinisherBookletImpression -1", "MaxBookletNumber", "-"},
      {"int MinPasswordLength 99", "MinDigitPasscode", "99"},
      {"int MinPasswordLength 100", "MinDigitPasscode", "-"},
      {"int MinPasswordLength -3", "MinDigitPasscode", "-"},
      {"bool HardDisk 5", "HardDisk", "True"},
      {"bool HardDisk 1 9", "HardDisk", "-"},
      {"bool HardDisk 0 8", "HardDisk", "False"},
      {"int EnvelopeTraySetting 2", "EnvelopeTraySetting", "False"},
      {"int FAXType 2", "FaxKit2", "True"},
      {"", "HCFTray", "None"},
      {"bool InTrayHCF2 1\nbool InTrayHCFA3 1", "HCFTray", "HCF2"},
      {"bool OffsetCatch 1\nbool Finisher 0", "OffsetCatchTray", "True"},
      {"bool OffsetCatch 1", "OffsetCatchTray", "False"},
      {"int PaperSize8KSetting 0", "SwitchPaperSize", "GCO"},
      {"", "PhonebookExpansion", "-"},
  };
  // An empty script leaves the device silent, and the options differ in what they do then: HCFTray
  // falls back to "None" while PhonebookExpansion stays unanswered. OffsetCatchTray needs both
  // answers: it is "True" only when the finisher was answered as absent, and a missing finisher
  // answer gives "False".
  for (const Case& c : cases) {
    auto answers = Answers(c.script + "\n", {c.option});
    std::string got = answers.count(c.option) ? answers[c.option] : "-";
    EXPECT_EQ(got, c.answer) << c.script << " / " << c.option;
  }
}

TEST_F(AdcAnswerTest, MemoryFinisherPunchAndTrayComposition) {
  Install(u"QV Net");
  options_["InstalledMemory"] = {"M256", "M512"};
  // Memory must equal an option's mapped size. 512 finds M512, but 1024 gets no answer, not the
  // nearest option.
  optionAttributes_["InstalledMemory/M256/*DdmMap:"] = {"256"};
  optionAttributes_["InstalledMemory/M512/*DdmMap:"] = {"512"};
  EXPECT_EQ(Answers("int MemorySizeInMByte 512\n", {"InstalledMemory"})["InstalledMemory"], "M512");
  EXPECT_EQ(Answers("int MemorySizeInMByte 1024\n", {"InstalledMemory"}).count("InstalledMemory"), 0u);

  options_["Finisher"] = {"None", "DFinisher", "DFinisherFold"};
  // One finisher answer can set a second feature: type 5 with a folder gives the folding variant
  // and also TriFoldOutputTray, which the list didn't name. An unknown type such as 9 answers
  // "None" and isn't left open.
  auto fin = Answers("int FinisherType 5\nbool FinisherFolder 1\n", {"Finisher"});
  EXPECT_EQ(fin["Finisher"], "DFinisherFold");
  EXPECT_EQ(fin["TriFoldOutputTray"], "True");
  EXPECT_EQ(Answers("int FinisherType 5\nbool FinisherFolder 0\n", {"Finisher"})["Finisher"], "DFinisher");
  EXPECT_EQ(Answers("int FinisherType 9\n", {"Finisher"})["Finisher"], "None");

  // Type 4 settles the doubtful pair of 2 and 3 holes as "3_Holes". The query also applies the
  // finisher, and the next check relies on that setting.
  auto punch = Answers("int FinisherType 4\nbool FinisherPunchHole2 1\nbool FinisherPunchHole3 1\n",
                       {"Finisher", "HolePunchingSettings"});
  EXPECT_EQ(punch["HolePunchingSettings"], "3_Holes");
  // The applied "CFinisher" setting counts too: without it the pair stays.
  EXPECT_EQ(Answers("bool FinisherPunchHole2 1\nbool FinisherPunchHole3 1\n", {"HolePunchingSettings"})
                ["HolePunchingSettings"], "3_Holes");
  // Removes the finisher applied by the earlier query. With neither an answer nor a setting to
  // settle it, the pair becomes "2_3_Holes".
  settings_.erase("Finisher");
  EXPECT_EQ(Answers("bool FinisherPunchHole2 1\nbool FinisherPunchHole3 1\n", {"HolePunchingSettings"})
                ["HolePunchingSettings"], "2_3_Holes");
  EXPECT_EQ(Answers("bool FinisherPunchHole3 1\nbool FinisherPunchHole4 1\n", {"HolePunchingSettings"})
                ["HolePunchingSettings"], "3_4Holes");
  EXPECT_EQ(Answers("", {"HolePunchingSettings"})["HolePunchingSettings"], "None");

  options_["TrayComposition"] = {"1Tray", "2Tray", "3Tray", "4Tray", "4TrayHC"};
  // The default is the answer when the device reports no extra tray.
  featureAttributes_["TrayComposition/DefaultOption"] = {"1Tray"};
  // InTrayEx2 leads to 3Tray, but a hidden option can't be chosen, so the rule moves on to 4Tray.
  // Once the hidden list is cleared, the same script gives 3Tray.
  hidden_["TrayComposition"] = {"3Tray"};
  EXPECT_EQ(Answers("bool InTrayEx2 1\n", {"TrayComposition"})["TrayComposition"], "4Tray");
  hidden_.clear();
  EXPECT_EQ(Answers("bool InTrayEx2 1\n", {"TrayComposition"})["TrayComposition"], "3Tray");
  EXPECT_EQ(Answers("bool InTrayEx3HCF 1\n", {"TrayComposition"})["TrayComposition"], "4TrayHC");
  EXPECT_EQ(Answers("", {"TrayComposition"})["TrayComposition"], "1Tray");
  // On this platform the composition follows from the number of trays reported: five records give
  // 4Tray.
  settings_["pfsst_DevicePF"] = "Pelquin";
  EXPECT_EQ(Answers("trays 5\n", {"TrayComposition"})["TrayComposition"], "4Tray");

  // Creep: the shift only with the trimmer on.
  featureAttributes_["NormalPaperCreepSize/DefaultOption"] = {"0"};
  EXPECT_EQ(Answers("int TrimmingShiftValueStationaryPaper 12\n", {"NormalPaperCreepSize"})["NormalPaperCreepSize"],
            "0");
  // The same answer of 12 was ignored above in favour of the default "0", because the trimmer
  // setting was missing.
  settings_["TrimmerSquareFold"] = "True";
  EXPECT_EQ(Answers("int TrimmingShiftValueStationaryPaper 12\n", {"NormalPaperCreepSize"})["NormalPaperCreepSize"],
            "12");
}

TEST_F(AdcAnswerTest, ListNamingNoRowGivesNoAnswersButTraysApply) {
  Install(u"QV Net");
  options_["PaperSize"] = {"A4"};
  optionAttributes_["PaperSize/A4/PaperDimension"] = {"2100", "2970"};
  // The hard disk is scripted but not named in the list, so it is neither answered nor applied.
  // The trays don't depend on the list.
  auto answers = Answers("bool HardDisk 1\ntrays 1\ntray 0 2100 2970 stationery white\n", {"Unknown"});
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(settings_.count("HardDisk"), 0u);
  EXPECT_EQ(settings_["PaperSize_Tray1"], "A4");
}

// ---- trays ----

TEST_F(AdcAnswerTest, PelquinTrayKeys) {
  Install(u"QV Net");
  settings_["pfsst_DevicePF"] = "Pelquin";
  // The fields after "tray" are kind, width, length, type and colour. The third record has kind 5
  // and its own width, so that the key it lands on can be recognised.
  std::string trays = "trays 5\ntray 0 2100 2970 - -\ntray 0 2100 2970 - -\ntray 5 1000 1500 - -\n"
                      "tray 0 2100 2970 - -\ntray 0 2970 4200 - -\n";
  settings_["TrayComposition"] = "4Tray";
  // The empty list keeps the query from answering TrayComposition itself, so the value set by the
  // test decides the keys. With 4Tray the five records get keys 1, 2, 6, 3 and 4: the kind 5
  // record takes key 6, and the ones after it continue with 3.
  Answers(trays, {});
  for (const char* key : {"1", "2", "6", "3", "4"}) EXPECT_EQ(settings_.count(std::string("PaperSize_Tray") + key), 1u);
  EXPECT_EQ(settings_["PaperWidth_Tray6"], "1000");
  EXPECT_EQ(settings_["PaperWidth_Tray4"], "2970");
  EXPECT_EQ(settings_.count("PaperSize_Tray5"), 0u);

  // Clearing removes the tray settings of the first run, which would otherwise hide a missing
  // write. It also removes the platform, so that must be set again.
  settings_.clear();
  settings_["pfsst_DevicePF"] = "Pelquin";
  settings_["TrayComposition"] = "4TrayHC";
  Answers(trays, {});
  // Keys 1, 2, 6, 5, 6: the fifth tray wins key 6.
  EXPECT_EQ(settings_["PaperWidth_Tray6"], "2970");
  EXPECT_EQ(settings_["PaperWidth_Tray5"], "2100");
  EXPECT_EQ(settings_.count("PaperSize_Tray3"), 0u);
}

TEST_F(AdcAnswerTest, OtherPlatformsSkipTheFifthRecord) {
  Install(u"QV Net");
  std::string trays = "trays 6\n";
  // Each record gets its own width, 1000 plus its index, which shows afterwards which record a key
  // came from.
  for (int i = 0; i < 6; ++i) trays += "tray 0 " + std::to_string(1000 + i) + " 3000 - -\n";
  Answers(trays, {});
  for (const char* key : {"1", "2", "3", "4", "7"}) EXPECT_EQ(settings_.count(std::string("PaperSize_Tray") + key), 1u);
  // Width 1005 belongs to the record with index 5, so the sixth record takes key 7. The record
  // with index 4 isn't even requested, as the log check below proves.
  EXPECT_EQ(settings_["PaperWidth_Tray7"], "1005");
  EXPECT_EQ(settings_.count("PaperSize_Tray5"), 0u);
  EXPECT_EQ(settings_.count("PaperSize_Tray6"), 0u);
  auto calls = Calls();
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "GetInputTrayInfo 4"), calls.end());
}

TEST_F(AdcAnswerTest, PaperSizeDirectionTypeAndColour) {
  Install(u"QV Net");
  // All three sizes could fit the first tray. SpecifySize is passed over although its dimensions
  // match, and A4Hidden because it is hidden, which leaves A4.
  options_["PaperSize"] = {"SpecifySize", "A4Hidden", "A4"};
  optionAttributes_["PaperSize/SpecifySize/PaperDimension"] = {"2100", "2970"};
  optionAttributes_["PaperSize/A4Hidden/PaperDimension"] = {"2100", "2970"};
  // Puts A4 on the edge of the tolerance, which is 1000 per side. The first tray, 2970 by 2100,
  // fits only when turned: 2100 against 3100 and 2970 against 3970 are both exactly 1000 off. The
  // second tray's 4971 is 1001 away from 3970, so it becomes a custom size.
  optionAttributes_["PaperSize/A4/PaperDimension"] = {"3100", "3970"};
  hidden_["PaperSize"] = {"A4Hidden"};
  options_["PaperColor"] = {"Custom06"};
  // A colour is found by the device's name for it, so "custom6" leads to Custom06. The second tray
  // gives no colour and becomes "*Undefined".
  optionAttributes_["PaperColor/Custom06/*TalvorName:"] = {"custom6"};
  Answers("trays 4\ntray 0 2970 2100 customPaper(Name) custom6\ntray 0 2100 4971 customPaper2(Rest -\n"
          "tray 0 2000 2500 customPaper() nothing\ntray 0 0 2500 unknown -\n",
          {});
  EXPECT_EQ(settings_["PaperSize_Tray1"], "A4");
  // The side reported as width is the longer one here, 2970 against 2100, which gives "SEF". The
  // second tray is longer than wide and gets "LEF".
  EXPECT_EQ(settings_["PaperDirection_Tray1"], "SEF");
  EXPECT_EQ(settings_["PaperType_Tray1"], "Custom_PaperType01");
  EXPECT_EQ(wide_["Custom_PaperType01_CustomName"], u"");  // the third tray's empty name came last
  EXPECT_EQ(settings_["PaperColor_Tray1"], "Custom06");
  EXPECT_EQ(settings_["PaperSize_Tray2"], "*Size:2100,4971");
  EXPECT_EQ(settings_["PaperDirection_Tray2"], "LEF");
  EXPECT_EQ(settings_["PaperType_Tray2"], "Custom_PaperType02");
  // The name in brackets is taken even without the closing bracket.
  EXPECT_EQ(wide_["Custom_PaperType02_CustomName"], u"Rest");
  EXPECT_EQ(settings_["PaperColor_Tray2"], "*Undefined");
  // A custom size whose sides differ by 1000 or less is always "SEF".
  EXPECT_EQ(settings_["PaperSize_Tray3"], "*Size:2000,2500");
  EXPECT_EQ(settings_["PaperDirection_Tray3"], "SEF");
  // A width of 0 means there is no usable size, so no custom size such as "*Size:0,2500" is built.
  EXPECT_EQ(settings_["PaperSize_Tray4"], "*Undefined");
  EXPECT_EQ(settings_["PaperType_Tray4"], "*Undefined");
  // The custom names were cleared first.
  EXPECT_EQ(settings_.count("Custom05_CustomName"), 1u);

  // A name within the table sets the custom name of its row.
  Answers("trays 1\ntray 0 2100 2970 customPaper(Yes) -\n", {});
  EXPECT_EQ(wide_["Custom_PaperType01_CustomName"], u"Yes");
}

TEST_F(AdcAnswerTest, UnreadableTrayRecordFailsAllTraysButKeepsAnswers) {
  Install(u"QV Net");
  options_["PaperSize"] = {"A4"};
  // The second record fails with code 4. The first one was readable, yet it isn't applied either:
  // trays are applied as a complete set or not at all, while the installable options stay.
  Script("bool HardDisk 1\ntrays 2\ntray 0 2100 2970 - -\ntray 0 2100 2970 - -\ntraycode 1 4\n");
  options_["InstallableOptionList"] = {"HardDisk"};
  CADCInfomationControl control(nullptr, &data_);
  std::map<std::string, std::string> trays;
  std::string address;
  EXPECT_EQ(control.Execute(3, address), 0);
  EXPECT_EQ(settings_["HardDisk"], "True");
  EXPECT_EQ(settings_.count("PaperSize_Tray1"), 0u);
}

// ---- customisation conflict ----

TEST_F(AdcAnswerTest, CustomisationConflictShowsMessage116AndAppliesNothing) {
  Install(u"QV Net");
  NiceMock<MockDeviceModelMgr> manager;
  ON_CALL(data_, GetDeviceModelMgr()).WillByDefault(Return(&manager));
  // The model manager has overloads, and the matcher picks the one that fills a list. HardDisk is
  // marked "NotChange" with the fixed value "False"; other features have no such attributes.
  ON_CALL(manager, GetFeatureAttribute(_, _, ::testing::A<std::vector<std::string>&>()))
      .WillByDefault([](const std::string& f, const std::string& k, std::vector<std::string>& v) {
        if (f != "HardDisk") return E_FAIL;
        v = {k == "*CustomizeFlag:" ? "NotChange" : "False"};
        return S_OK;
      });
  options_["PaperSize"] = {"A4"};
  optionAttributes_["PaperSize/A4/PaperDimension"] = {"2100", "2970"};
  // The answer must be waiting before the query runs, because the message box appears in the
  // middle of it.
  Stand::ScriptMessageBoxAnswer(IDOK);
  // "True" for HardDisk contradicts its fixed value. One conflict drops the whole set, including
  // RamDisk, which has none, and the trays.
  auto answers = Answers("bool HardDisk 1\nbool RamDisk 1\ntrays 1\ntray 0 2100 2970 - -\n", {"HardDisk", "RamDisk"});
  EXPECT_TRUE(answers.empty());
  // Other settings may be written during the query, so only the names of the answers and the trays
  // are ruled out.
  EXPECT_TRUE(writes_.empty() || std::none_of(writes_.begin(), writes_.end(), [](const std::string& w) {
                return w.rfind("HardDisk", 0) == 0 || w.rfind("RamDisk", 0) == 0 || w.rfind("Paper", 0) == 0;
              }));
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"S4162");
  EXPECT_NE(boxes[0].text.find(u"S4163"), std::u16string::npos);

  // The fixed default itself is no conflict.
  Stand::TakeMessageBoxes();
  EXPECT_EQ(Answers("bool HardDisk 0\n", {"HardDisk"})["HardDisk"], "False");
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

// ---- local source ----

class AdcLocalTest : public AdcTest {
 protected:
  // The printer data function takes a non-const pointer, hence the cast. The data goes to the
  // printer that printer_ points to, so Install must come first.
  void Put(const char* name, const void* data, DWORD size) {
    std::u16string n = Stand::ToUtf16(name);
    ASSERT_EQ(SetPrinterDataW(printer_, n.data(), REG_BINARY, static_cast<LPBYTE>(const_cast<void*>(data)), size),
              0u);
  }
  // The monitor's block: count, then per tray 8 words {slot, kind, slot,
  // media, size code, length, width, flags}.
  std::vector<BYTE> Trays(const std::vector<std::array<LONG, 4>>& trays) {  // kind, media, length, width
    // The count takes the first 4 bytes and record i starts at 4 + 32 * i. Three trays make 8 + 96
    // = 104 bytes, with the last record ending at byte 100 and 4 zero bytes after it.
    std::vector<BYTE> block(8 + 32 * trays.size(), 0);
    LONG count = static_cast<LONG>(trays.size());
    std::memcpy(block.data(), &count, 4);
    for (size_t i = 0; i < trays.size(); ++i) {
      LONG words[8] = {LONG(i), trays[i][0], LONG(i), trays[i][1], 0, trays[i][2], trays[i][3], 0};
      std::memcpy(block.data() + 4 + 32 * i, words, 32);
    }
    return block;
  }
};

TEST_F(AdcLocalTest, TraysAndValuesFromMonitorData) {
  Install(u"QV Local", u"USB001", "QVZADC.DLL", QV_ADC_MODULE, 0x840);
  auto block = Trays({{3, 13, 2970, 2100}, {3, 1, 4200, 2970}, {3, 99, 100, 50}});
  Put("LM_InputTray", block.data(), DWORD(block.size()));
  // Built directly on the printer handle. It opens no device, so the session argument is null
  // throughout.
  CADCIFLocal local(printer_);
  LONG count = 0;
  ASSERT_EQ(local.GetNumberOfInputTrayInfo(nullptr, &count), 0);
  EXPECT_EQ(count, 3);
  InputTrayInfo tray{};
  ASSERT_EQ(local.GetInputTrayInfo(nullptr, 0, &tray), 0);
  EXPECT_EQ(tray.kind, 3);
  // The monitor's lengths are multiplied by 100, so 2970 becomes 297000. Paper sizes compared with
  // a local tray must use that scale.
  EXPECT_EQ(tray.length, 297000);
  EXPECT_EQ(tray.width, 210000);
  // Media code 13 maps to a name in the form the library would send, and the unknown code 99 falls
  // back to "Anything". The colour is empty, as the monitor's block holds none.
  EXPECT_STREQ(tray.paperType, "customPaper1");
  EXPECT_STREQ(tray.paperColor, "");
  ASSERT_EQ(local.GetInputTrayInfo(nullptr, 2, &tray), 0);
  EXPECT_STREQ(tray.paperType, "Anything");
  // Index 3 is just past the three trays in the block.
  EXPECT_NE(local.GetInputTrayInfo(nullptr, 3, &tray), 0);
  EXPECT_EQ(local.SelectDevice(nullptr, nullptr, "", "", ""), 0);

  // A block cut inside the last tray is refused for that tray.
  Put("LM_InputTray", block.data(), DWORD(block.size() - 12));
  // The block now has 92 bytes, but the third record ends at byte 100. The count still says 3, so
  // the size of the data has to be checked as well.
  EXPECT_NE(local.GetInputTrayInfo(nullptr, 2, &tray), 0);

  // The size of the stored data decides whether it is accepted: a boolean must be 2 bytes and an
  // integer 4. DuplexModule holds 1 in 4 bytes and is refused as a boolean, and HardDisk in 2
  // bytes is refused as an integer.
  WORD two = 1;
  DWORD four = 1;
  LONG memory = 512;
  Put("LM_HardDisk", &two, 2);
  Put("LM_DuplexModule", &four, 4);
  Put("LM_MemorySizeInMByte", &memory, 4);
  WORD b = 0;
  EXPECT_EQ(local.GetValueBoolean(nullptr, "HardDisk", 0, &b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_NE(local.GetValueBoolean(nullptr, "DuplexModule", 0, &b), 0);
  LONG i = 0;
  EXPECT_EQ(local.GetValueInteger(nullptr, "MemorySizeInMByte", 0, &i), 0);
  EXPECT_EQ(i, 512);
  EXPECT_NE(local.GetValueInteger(nullptr, "HardDisk", 0, &i), 0);

  LONG none = 0;
  Put("LM_InputTray", &none, 4);
  // Selecting the device fails when the monitor reports no trays, so a query doesn't go on with
  // empty data.
  EXPECT_NE(local.SelectDevice(nullptr, nullptr, "", "", ""), 0);
}

TEST_F(AdcLocalTest, StartUpQueryOnALocalPortAppliesMonitorAnswers) {
  Install(u"QV Local", u"LPT1:", "QVZADC.DLL", QV_ADC_MODULE, 0x840);
  keywords_["*CapSupport_LOCAL_ADC:"] = "True";
  auto block = Trays({{3, 1, 2970, 2100}});
  Put("LM_InputTray", block.data(), DWORD(block.size()));
  WORD yes = 1;
  Put("LM_HardDisk", &yes, 2);
  options_["InstallableOptionList"] = {"HardDisk"};
  options_["PaperSize"] = {"A4"};
  // Ten times... the scale here matches the local source: the monitor's 2970 by 2100 arrives as
  // 297000 by 210000.
  optionAttributes_["PaperSize/A4/PaperDimension"] = {"210000", "297000"};
  CADCInfomationControl control(nullptr, &data_);
  std::string address;
  EXPECT_EQ(control.Execute(3, address), 0);
  EXPECT_EQ(settings_["HardDisk"], "True");
  EXPECT_EQ(settings_["PaperSize_Tray1"], "A4");
  EXPECT_EQ(settings_["PaperType_Tray1"], "Plain");
  EXPECT_EQ(settings_["PaperDirection_Tray1"], "LEF");
  // The library is never asked.
  EXPECT_TRUE(Calls().empty());
}

// ---- status monitor ----

TEST_F(AdcTest, StatusMonitorStartsOnlyWithTheDriversKey) {
  Install(u"My Printer");
  keywords_["*LEWSMonitorRegKey:"] = "SOFTWARE\\QvMon";
  keywords_["*LEWSMonitorRegPrn:"] = "\\Printers\\";
  keywords_["*LEWSMonitorRegVal:"] = "Path";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvMon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  // The stored text runs on past its NUL; only the part before it counts.
  const char16_t path[] = u"C:\\Mon\\mon.exe\0junk";
  ASSERT_EQ(RegSetValueExW(key, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof(path)), 0);
  RegCloseKey(key);
  {
    CADCInfomationControl control(nullptr, &data_);
    // The program path is already stored, but the key for this driver is missing, so nothing may
    // start.
    EXPECT_FALSE(control.LaunchLocalStatusMonitor());
    EXPECT_TRUE(Stand::TakeLaunches().empty());
  }
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvMon\\Printers\\My Printer Driver", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
  CADCInfomationControl control(nullptr, &data_);
  EXPECT_TRUE(control.LaunchLocalStatusMonitor());
  auto launches = Stand::TakeLaunches();
  ASSERT_EQ(launches.size(), 1u);
  // The program is given in the command line and not as a separate application name, so its path
  // must be quoted in case it holds spaces.
  EXPECT_EQ(launches[0].application, u"");
  // The monitor gets the printer's name, while the registry key was looked up under the driver's
  // name.
  EXPECT_EQ(launches[0].commandLine, u"\"C:\\Mon\\mon.exe\" /L:\"My Printer\"");
  EXPECT_EQ(launches[0].startupFlags, DWORD(STARTF_USESHOWWINDOW));
  EXPECT_EQ(launches[0].showWindow, WORD(SW_SHOW));
  int argc = 0;
  // Splitting the line again shows that the quotes inside /L:"My Printer" keep the name with its
  // space in one argument.
  LPWSTR* argv = CommandLineToArgvW(launches[0].commandLine.c_str(), &argc);
  ASSERT_EQ(argc, 2);
  EXPECT_EQ(std::u16string(argv[1]), u"/L:My Printer");
  LocalFree(argv);

  keywords_.erase("*LEWSMonitorRegVal:");
  EXPECT_FALSE(control.LaunchLocalStatusMonitor());
}

TEST(AdcQuote, ArgumentsReadBackUnchanged) {
  // Backslashes matter only before a quote: one at the end would otherwise escape the closing
  // quote, and one before an inner quote needs escaping together with it. The empty argument must
  // still be written as a pair of quotes, or it would vanish and argc would be 1.
  for (std::u16string arg : {u"plain", u"with space", u"quote\"inside", u"trail\\", u"back\\\"quote", u""}) {
    // CommandLineToArgvW reads the first word by different rules, so the argument under test is
    // put second.
    std::u16string line = u"prog.exe " + QuoteArgument(arg);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_EQ(argc, 2) << Stand::ToUtf8(arg);
    EXPECT_EQ(std::u16string(argv[1]), arg);
    LocalFree(argv);
  }
}

// ---- the tab's printer-status button ----

TEST_F(AdcTest, TheStatusButtonOpensTheDevicesPageOnlyForAPlainHost) {
  Install(u"QV Net");
  struct Case {
    const char* answer;
    std::u16string opened;  // empty: nothing
  };
  // The address comes from the device, so it is used only when it is a plain host name or number.
  // A path, a query or a colon in it means that nothing is opened.
  for (const Case& c : {Case{"192.0.2.7", u"http://192.0.2.7/"}, Case{"printer-7.example.net", u"http://printer-7.example.net/"},
                        Case{"192.0.2.7/x?y", u""}, Case{"javascript:", u""}}) {
    SCOPED_TRACE(c.answer);
    Script(std::string("str _QVZADC_NetworkAddress 0 ") + c.answer + "\n");
    CButton_PrinterStatus* button = CButton_PrinterStatus::Create(nullptr, &data_, nullptr, "BTN_T003_InvokeEWS",
                                                                  "TAB_T003_PaperOutput");
    ASSERT_NE(button, nullptr);
    button->OpenDeviceWebPage();
    // The caller owns the button that Create returns. The local monitor test below holds it in a
    // unique_ptr for the same reason.
    delete button;
    // Taken once per case, also when nothing is expected, so that a launch can't be counted in the
    // next case.
    const auto calls = Stand::TakeShellExecutes();
    if (c.opened.empty()) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, u"open");
    EXPECT_EQ(calls[0].file, c.opened);
    EXPECT_EQ(calls[0].parameters, u"");
    EXPECT_EQ(calls[0].show, SW_SHOW);
  }
}

TEST_F(AdcTest, OnALocalPortTheStatusButtonStartsTheLocalMonitor) {
  Install(u"QV Local", u"LPT1:", "QVZADC.DLL", QV_ADC_MODULE, 0x840);
  // Together with LPT1: and attributes 0x840 this makes the port local, which turns the button
  // from the web page to the monitor.
  keywords_["*CapSupport_LOCAL_ADC:"] = "True";
  keywords_["*LEWSMonitorRegKey:"] = "SOFTWARE\\QvMon";
  keywords_["*LEWSMonitorRegPrn:"] = "\\Printers\\";
  keywords_["*LEWSMonitorRegVal:"] = "Path";
  HKEY key = nullptr;
  // Creating the deep key also creates SOFTWARE\QvMon, so the second call below only opens it to
  // store the path.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvMon\\Printers\\QV Local Driver", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvMon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  const char16_t path[] = u"C:\\Mon\\mon.exe";
  ASSERT_EQ(RegSetValueExW(key, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof(path)), 0);
  RegCloseKey(key);
  std::unique_ptr<CButton_PrinterStatus> button(
      CButton_PrinterStatus::Create(nullptr, &data_, nullptr, "BTN_T003_InvokeEWS", "TAB_T003_PaperOutput"));
  button->OpenDeviceWebPage();
  const auto launches = Stand::TakeLaunches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].commandLine, u"\"C:\\Mon\\mon.exe\" /L:\"QV Local\"");
  // The two actions exclude each other: on a local port no web page is opened.
  EXPECT_TRUE(Stand::TakeShellExecutes().empty());
}

}  // namespace
