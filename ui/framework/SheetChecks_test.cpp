// The checks a sheet runs once when its first page opens, over the fake
// data manager: the printer's defaults in an application's document, the
// opening rules, the queued job-type message, the output paper, the
// printer-property refusal, the header and footer lock and the separator.
#include "SheetChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "DspDialogs.h"
#include "FrameworkTestSupport.h"
#include "constraints/CstResults.h"
#include "constraints/CstMessage.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/testing.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "storage/SglInfo.h"
#include "stand/script.h"
#include "stand/sysinfo.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// The sheet kind goes to TestHost, and the host code is then overwritten in the constructor body,
// so a test can pair the two freely, such as a document sheet opened from the print UI defaults.
class HostOfKind : public TestHost {
 public:
  HostOfKind(LONG sheetKind, LONG hostKind) : TestHost(sheetKind) { hostCode_ = hostKind; }
};

class SheetChecksTest : public PageTest {
 protected:
  // Loaded strings come back as "S" plus their id, so a caption such as "S4158" tells which
  // message was shown without a string library. Duplex has a DefaultOption, "None", to fall back
  // to; Collate has options but no default, so a change of it has to come from an evaluation's
  // solutions.
  void SetUp() override {
    PageTest::SetUp();
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
    world_.features["Duplex"].options = {{"None", u"Off"}, {"Long", u"Long"}};
    world_.features["Duplex"].attributes["DefaultOption"] = {"None"};
    world_.features["Collate"].options = {{"On", u"On"}, {"Off", u"Off"}};
  }
  // Drops the boxes a test left unread, so that they cannot turn up in the captions of the next
  // one.
  void TearDown() override {
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // Taking the boxes also empties the record. A call therefore reports what was shown since the
  // last one, which the tests that loop over cases depend on.
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& box : Stand::TakeMessageBoxes()) out.push_back(box.caption);
    return out;
  }
  // Feature -> solutions of an evaluation, and whether it succeeds.
  void Evaluation(const std::string& feature, bool result, CstEntryList pairs, bool warn = false) {
    // The handler below looks the feature up when it is called, so answers for several features
    // can be registered one after another, and a second answer for the same feature replaces the
    // first.
    evaluations_[feature] = {result, std::move(pairs), warn};
    ON_CALL(world_.data, EvaluateSettingChange(_, _, _, _, _))
        .WillByDefault([this](const void*, DWORD, const std::string& f, const std::string&, CFinalSolutionsInfo& out) {
          // Noted before the lookup, so a feature without a registered answer is recorded too; it
          // then gets false and no solutions.
          evaluated_.push_back(f);
          auto it = evaluations_.find(f);
          if (it == evaluations_.end()) return false;
          // Solutions and the warning flag are handed over even when the result is false. This
          // lets a test tell a check that writes the solutions of a refused evaluation from one
          // that drops them.
          for (const CstEntry& e : it->second.pairs) out.AddSolution(e.feature, e.option);
          out.SetShowWarning(it->second.warn);
          return it->second.result;
        });
  }
  // The same message is both ends of the filter, so other messages stay in the queue. Counting
  // removes what it finds, and the next case starts from zero.
  int PostedPrePrintChecks(HWND window) {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, window, kMsgPrePrintCheck, kMsgPrePrintCheck, PM_REMOVE)) ++n;
    return n;
  }

  // A network printer whose driver folder holds the stand-in device-query
  // library.
  HANDLE InstallQueryPrinter() {
    const std::string folder = Machine() + "/src/QV Query";
    Stand::WriteFile(folder + "/driver.ini",
                     "[Driver]\nName=QV Query Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n"
                     "DependentFiles=QVZADC.DLL, qvres.dll\n");
    // These three files hold just their own names as content. QVZADC.DLL is copied from the built
    // module instead, because it is the one whose calls a test reads back.
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll"}) Stand::WriteFile(folder + "/" + f, f);
    Stand::WriteFile(folder + "/QVZADC.DLL", Stand::ReadFile(QV_ADC_MODULE));
    Stand::PrinterInstall install;
    install.name = u"QV Query";
    install.port = u"IP_10.0.0.5";
    install.driverFolder = folder;
    // The fatal assertions need a function that returns void, so a failure here is only recorded.
    // The callers test the returned handle against null themselves, and they close it with
    // ClosePrinter.
    EXPECT_EQ(Stand::InstallPrinter(install), 0u);
    // OpenPrinterW takes a pointer to writable characters, hence the local copy of the name.
    std::u16string name = u"QV Query";
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    return printer;
  }

  // Filled by position in Evaluation, so the order of the fields has to stay result, pairs,
  // warning.
  struct Answer {
    bool result;
    CstEntryList pairs;
    bool warn;
  };
  std::map<std::string, Answer> evaluations_;
  // Features in the order they were evaluated. It is not cleared between cases, so a test that
  // compares it has to run the checks once.
  std::vector<std::string> evaluated_;
};

// With action 0 Duplex keeps "Long". With action 8 it takes its default "None", and the evaluation
// of that change then supplies Collate "Off". When the evaluation is refused, Duplex still becomes
// "None" but Collate stays "On", and the customised driver alone shows message 4158.
TEST_F(SheetChecksTest, AnApplicationsDocumentTakesThePrinterDefaultOnlyWhereItsValueIsConstrained) {
  NiceMock<MockDeviceModelMgr> manager;
  struct Case {
    const char* name;
    LONG action;
    bool evaluates;
    bool customised;
    const char* duplex;
    const char* collate;
    std::vector<std::u16string> boxes;
  };
  const Case cases[] = {
      {"unconstrained", 0, true, false, "Long", "On", {}},
      {"constrained", 8, true, false, "None", "Off", {}},
      {"refused, plain driver", 8, false, false, "None", "On", {}},
      {"refused, customised driver", 8, false, true, "None", "On", {u"S4158"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have written both settings, so they are put back before the dialog is
    // made.
    world_.values["Duplex"] = "Long";
    world_.values["Collate"] = "On";
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager));
    ON_CALL(manager, IsCustomizedDriver()).WillByDefault(Return(c.customised));
    ON_CALL(world_.data, EvaluateDefault(_, _, _, _, _))
        .WillByDefault([&](const void*, DWORD, const std::string& f, const std::string&, CWhyCstInfo& why) {
          // Duplex alone gets the action of the case; other features answer 0, which leaves their
          // values as they are.
          why.SetAction(f == "Duplex" ? c.action : 0);
          return true;
        });
    Evaluation("Duplex", c.evaluates, {{"Collate", "Off", 0}}, true);
    // The answer has to be waiting before the call, since the box is shown and answered inside
    // ApplyPrinterDefaults.
    if (!c.boxes.empty()) Stand::ScriptMessageBoxAnswer(IDOK);
    CDspDlg dialog(&host_, &world_.data, "DLG_Test", true);
    ApplyPrinterDefaults(dialog);
    EXPECT_EQ(world_.values["Duplex"], c.duplex);
    EXPECT_EQ(world_.values["Collate"], c.evaluates ? c.collate : "On");
    EXPECT_EQ(Captions(), c.boxes);
  }
}

// The job settings are those of a sample print with one copy, which queues a message on a document
// sheet. Here nothing may be queued or posted, and "AllProp" must be the single feature evaluated,
// so the later checks are shown to be left out for sheet kind 2.
TEST_F(SheetChecksTest, APrinterPropertiesSheetRunsOnlyTheRulesOfAllProperties) {
  HostOfKind host(2, kHostPrintUIDefaults);
  host.SetSheetWindow(page_);
  Evaluation("AllProp", false, {{"Duplex", "Long", 0}});
  world_.values["PDLKind"] = "KTW";
  world_.values["JobType"] = "SamplePrint";
  world_.values["Copies"] = "1";
  CDspDlg dialog(&host, &world_.data, "DLG_Test", true);
  RunOpenChecks(dialog);
  // Written whatever the evaluation answered.
  EXPECT_EQ(world_.values["Duplex"], "Long");
  EXPECT_EQ(evaluated_, std::vector<std::string>{"AllProp"});
  EXPECT_EQ(dialog.PendingMessageCount(), 0u);
  EXPECT_EQ(PostedPrePrintChecks(page_), 0);
}

// A sample print needs more than one copy and a user, a secure print needs a user, and neither
// rule applies to "PCL" or to normal printing. One copy with user "mia" queues a message; two
// copies with the same user queue none. The pre-print check is posted once in either event.
TEST_F(SheetChecksTest, AHeldJobWithoutWhatItNeedsQueuesOneMessageAndPostsThePrePrintCheckOnce) {
  struct Case {
    const char* kind;
    const char* jobType;
    const char* copies;
    std::u16string user;
    size_t queued;
  };
  const Case cases[] = {
      {"KTW", "SamplePrint", "1", u"mia", 1}, {"KTW", "SamplePrint", "2", u"mia", 0},
      {"KTW", "SamplePrint", "2", u"", 1},    {"KTW", "SecurePrint", "1", u"", 1},
      {"KTW", "SecurePrint", "1", u"mia", 0}, {"PCL", "SamplePrint", "1", u"", 0},
      {"KTW", "NormalPrint", "1", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.jobType + " " + c.copies + " '" + WideToUtf8(c.user) + "'");
    HostOfKind host(1, kHostPrintUIDefaults);
    // The pre-print check is posted to the sheet's window, so without one there would be nothing
    // for PostedPrePrintChecks to count.
    host.SetSheetWindow(page_);
    world_.values["PDLKind"] = c.kind;
    world_.values["JobType"] = c.jobType;
    world_.values["Copies"] = c.copies;
    world_.wide["SecurePrintUserID"] = c.user;
    CDspDlg dialog(&host, &world_.data, "DLG_Test", true);
    RunOpenChecks(dialog);
    EXPECT_EQ(dialog.PendingMessageCount(), c.queued);
    EXPECT_EQ(PostedPrePrintChecks(page_), 1);
    // The pre-print check shows it: the single pair names normal printing.
    if (c.queued) {
      Stand::ScriptMessageBoxAnswer(IDOK);
      // The tab has a queue of its own, so an equal message is built for it instead of being taken
      // from the dialog. Running the check must show it once and leave the queue empty. The
      // captions reach back to the last take, so a box shown early by RunOpenChecks would fail the
      // comparison as well.
      CDspTab tab(&host, &world_.data, "TAB_Test", true);
      tab.QueueMessage(std::make_unique<CCstMessage_16>(&world_.data, u"QVSRES.DLL", page_,
                                                        std::vector<FeatureOptionPair>{{"JobType", "NormalPrint"}}));
      CMsgInfo check(kMsgPrePrintCheck, 0, 0, page_);
      tab.OnPrePrintCheck(check);
      EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4127"});
      EXPECT_EQ(tab.PendingMessageCount(), 0u);
    }
  }
}

// The output size is "A4" in the three cases. The list {"A3", "Letter"} lacks it, so the size
// returns to "SameAsPaperSize" and eco printing goes off; an empty list has the same effect. With
// {"A3", "A4"} both settings stay.
TEST_F(SheetChecksTest, EcoPrintOutsideTheOutputSizesThatMaySelectFallsBackToTheDefault) {
  world_.features["OutputPaperSize"].attributes["DefaultOption"] = {"SameAsPaperSize"};
  struct Case {
    std::vector<std::string> allowed;
    const char* output;
    const char* eco;
  };
  const Case cases[] = {
      {{"A3", "Letter"}, "SameAsPaperSize", "Off"},
      {{}, "SameAsPaperSize", "Off"},
      {{"A3", "A4"}, "A4", "On"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed.size());
    world_.values["PDLKind"] = "KTW";
    world_.values["EcoPrintMode"] = "On";
    world_.values["OutputPaperSize"] = "A4";
    // The macro and feature names are matched exactly. A check that asked under another name would
    // not receive the list of the case.
    ON_CALL(world_.data, EvaluateMacro("@CM_OutputPaperSize_CanSelectPaperSize", "OutputPaperSize", _))
        .WillByDefault([&](const std::string&, const std::string&, std::vector<std::string>& out) {
          out = c.allowed;
          return true;
        });
    CDspDlg dialog(&host_, &world_.data, "DLG_Test", true);
    CheckOutputPaperSize(dialog);
    EXPECT_EQ(world_.values["OutputPaperSize"], c.output);
    EXPECT_EQ(world_.values["EcoPrintMode"], c.eco);
  }
}

// "DocProp" is refused while Duplex is "Long", and the reason for that value names the cause of
// the case. "DuplexUnit" is a printer property, so message 4164 appears and the host may no longer
// change settings. "pfsst_Unit" and "PDLKind" carry the same type yet do not count, and "Staple"
// is a document property.
TEST_F(SheetChecksTest, ARefusalCausedByAPrinterPropertyMakesTheWholeSheetReadOnly) {
  NiceMock<MockDeviceModelMgr> manager;
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager));
  // "Duplex" is locked by the customisation.
  ON_CALL(manager, GetFeatureAttribute(_, _, _))
      .WillByDefault([](const std::string& f, const std::string& k, std::vector<std::string>& out) {
        out.clear();
        if (f == "Duplex" && k == "*CustomizeFlag:") out = {"NotChange"};
        return S_OK;
      });
  world_.features["DuplexUnit"].attributes["*Featuretype:"] = {"PRINTER_PROPERTY"};
  world_.features["pfsst_Unit"].attributes["*Featuretype:"] = {"PRINTER_PROPERTY"};
  world_.features["PDLKind"].attributes["*Featuretype:"] = {"PRINTER_PROPERTY"};
  world_.features["Staple"].attributes["*Featuretype:"] = {"DOC_PROPERTY"};
  struct Case {
    const char* cause;
    bool readOnly;
  };
  for (const Case& c : {Case{"DuplexUnit", true}, Case{"pfsst_Unit", false}, Case{"PDLKind", false},
                        Case{"Staple", false}}) {
    SCOPED_TRACE(c.cause);
    // The read-only mark stays on the host, so a host shared between the cases would carry the
    // first result into the rest.
    HostOfKind host(1, kHostPrintUIDefaults);
    world_.values["Duplex"] = "Long";
    world_.values["PDLKind"] = "PCL";
    Evaluation("DocProp", false, {{"Duplex", "None", 0}}, true);
    // Matches just the stored value "Long", not the "None" of the solution: the reason is sought
    // for the setting as it stands.
    ON_CALL(world_.data, EvaluateWithSwitchMap(_, _, "Duplex", "Long", _))
        .WillByDefault([&](const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why) {
          why.AddSwitchEntry(c.cause, "Off", 8);
          return true;
        });
    if (c.readOnly) Stand::ScriptMessageBoxAnswer(IDOK);
    CDspDlg dialog(&host, &world_.data, "DLG_Test", true);
    RunOpenChecks(dialog);
    EXPECT_EQ(Captions(), c.readOnly ? std::vector<std::u16string>{u"S4164"} : std::vector<std::u16string>{});
    EXPECT_EQ(host.MayChange(), !c.readOnly);
    // A refusal writes none of its solutions.
    EXPECT_EQ(world_.values["Duplex"], "Long");
  }
}

// The passcode has three characters against a minimum of four. The user is filled in, so that the
// missing-user rule plays no part, and the opening checks must leave "SecurePrint" in place.
TEST_F(SheetChecksTest, AStoredPasscodeShorterThanTheMinimumKeepsTheJobTypeForThePrePrintCheck) {
  HostOfKind host(1, kHostPrintUIDefaults);
  world_.values["PDLKind"] = "KTW";
  world_.values["JobType"] = "SecurePrint";
  world_.values["MinDigitPasscode"] = "4";
  world_.wide["SecurePrintUserID"] = u"mia";
  world_.wide["SecurePrintPasscode"] = u"123";
  CDspDlg dialog(&host, &world_.data, "DLG_Test", true);
  RunOpenChecks(dialog);
  EXPECT_EQ(world_.values["JobType"], "SecurePrint");
}

TEST_F(SheetChecksTest, TheHeaderAndFooterLockFollowsTheSettingWithoutFullAccess) {
  struct Case {
    const char* kind;
    const char* limit;
    bool locked;
  };
  for (const Case& c : {Case{"KTW", "On", true}, Case{"KTW", "Off", false}, Case{"PS", "On", false}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.limit);
    // The expected result for an open header and footer is that nothing is written, so a "True"
    // from the case before has to be removed first.
    world_.values.erase("IsEnableChangeHF");
    world_.values["PDLKind"] = c.kind;
    world_.values["HeaderFooterLimit"] = c.limit;
    // The test host has no printer: it cannot be opened with full access.
    CDspDlg dialog(&host_, &world_.data, "DLG_Test", true);
    CheckHeaderFooterLimit(dialog);
    // Counting first keeps the subscript from adding an empty entry, and a missing setting
    // compares as an empty string.
    EXPECT_EQ(world_.values.count("IsEnableChangeHF") ? world_.values["IsEnableChangeHF"] : "", c.locked ? "True" : "");
  }
}

// The document-marking settings as the sheet loads them.
class RecordingMarking : public CSglInfo {
 public:
  RecordingMarking() : CSglInfo(nullptr) {}
  // Reads nothing and reports success; the pair of handle and host kind is what the test compares.
  bool Load(HANDLE printer, LONG where) override {
    loads.emplace_back(printer, where);
    return true;
  }
  std::vector<std::pair<HANDLE, LONG>> loads;
};

// Preparing the sheet loads the marking settings for the printer and the
// host kind, and asks the device for its configuration (the stand-in query
// library in the driver's folder records the session) only while tray
// information is on.
TEST_F(SheetChecksTest, PreparingTheSheetLoadsTheMarkingSettingsAndAsksTheDeviceWhileTrayInformationIsOn) {
  HANDLE printer = InstallQueryPrinter();
  ASSERT_NE(printer, nullptr);
  const std::string calls = Stand::MachinePath("qvzadc") + "/QVZADC.DLL.calls";

  NiceMock<MockDeviceModelMgr> manager;
  RecordingMarking marking;
  ON_CALL(manager, GetDocumentMarkingInfo()).WillByDefault(Return(&marking));
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager));
  ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(printer));
  world_.globals["*DriverADCDLL:"] = "QVZADC.DLL";
  world_.values["pfsst_FeatureSet"] = "QV";
  // The forms are left alone: no separator to publish.
  Stand::SetLocaleValue(LOCALE_SDECIMAL, u",,");
  for (const char* trayInformation : {"On", "Off"}) {
    SCOPED_TRACE(trayInformation);
    world_.values["GetTrayInfomation"] = trayInformation;
    // Emptied together with the recorded loads, so that what is found afterwards belongs to this
    // pass; otherwise the "Off" pass would still see the session of the "On" pass.
    Stand::WriteFile(calls, "");
    marking.loads.clear();
    HostOfKind host(1, 2);
    CDspDlg dialog(&host, &world_.data, "DLG_Test", true);
    EXPECT_TRUE(dialog.PrepareSheet(true, page_));
    EXPECT_EQ(marking.loads, (std::vector<std::pair<HANDLE, LONG>>{{printer, 2}}));
    std::vector<std::string> lines;
    std::istringstream in(Stand::ReadFile(calls));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // An opening line may carry more text after the name, so it is matched by its start, while the
    // closing line is compared whole.
    const bool opened =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("OpenDevice", 0) == 0; });
    const bool closed = std::find(lines.begin(), lines.end(), "CloseDevice") != lines.end();
    EXPECT_EQ(opened, std::string(trayInformation) == "On");
    // Ties the two together: a session that was opened must be closed, and without one there must
    // be no stray close.
    EXPECT_EQ(closed, opened);
  }
  // The locale value belongs to the stand, not to the fixture, and would outlast this test.
  Stand::SetLocaleValue(LOCALE_SDECIMAL, u"");
  ClosePrinter(printer);
}

// A user with full access to the printer keeps the header and footer open
// in the printer's own preferences, not in an application's document.
TEST_F(SheetChecksTest, TheHeaderAndFooterLockInAnApplicationsDocumentEvenWithFullAccess) {
  HANDLE printer = InstallQueryPrinter();
  ASSERT_NE(printer, nullptr);
  ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(printer));
  world_.values["PDLKind"] = "KTW";
  world_.values["HeaderFooterLimit"] = "On";
  struct Case {
    LONG hostKind;
    bool adminDenied;
    bool locked;
  };
  // Host kind 2 with full access stays open, the application's document is locked in spite of the
  // same access, and host kind 2 is locked once access is denied. The first and last case differ
  // in the access alone, the first two in the host kind alone.
  for (const Case& c : {Case{2, false, false}, Case{kHostApplication, false, true}, Case{2, true, true}}) {
    SCOPED_TRACE(std::to_string(c.hostKind) + (c.adminDenied ? " denied" : ""));
    world_.values.erase("IsEnableChangeHF");
    // Set before the check runs, because the check finds out about full access by trying the
    // printer.
    Stand::SetPrinterAdminDenied(c.adminDenied);
    HostOfKind host(1, c.hostKind);
    CDspDlg dialog(&host, &world_.data, "DLG_Test", true);
    CheckHeaderFooterLimit(dialog);
    EXPECT_EQ(world_.values.count("IsEnableChangeHF") ? world_.values["IsEnableChangeHF"] : "", c.locked ? "True" : "");
  }
  // The denial is a setting of the stand and has to be lifted for the tests that follow.
  Stand::SetPrinterAdminDenied(false);
  ClosePrinter(printer);
}

// U+3001 is one character but takes two bytes in code page 932, so it is refused, while "." in the
// same code page is written. The doubled comma fails on its length alone.
TEST_F(SheetChecksTest, OnlyASingleByteSeparatorOfOneCharacterBecomesTheDecimalComma) {
  struct Case {
    std::u16string separator;
    UINT codePage;
    bool written;
  };
  const Case cases[] = {
      {u",", 1252, true}, {u",,", 1252, false}, {u"\u3001", 932, false}, {u".", 932, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.separator) + " " + std::to_string(c.codePage));
    ASSERT_TRUE(Stand::SetAnsiCodePage(c.codePage));
    Stand::SetLocaleValue(LOCALE_SDECIMAL, c.separator);
    // A mark that no case uses as its separator, so an untouched setting can be told from a
    // written one.
    world_.wide["DecimalComma"] = u"?";
    CDspDlg dialog(&host_, &world_.data, "DLG_Test", true);
    EXPECT_EQ(PublishDecimalSeparator(dialog), c.written);
    EXPECT_EQ(world_.wide["DecimalComma"], c.written ? c.separator : u"?");
  }
  // Code page and separator are shared by the stand, so both are put back for later tests.
  Stand::SetAnsiCodePage(1252);
  Stand::SetLocaleValue(LOCALE_SDECIMAL, u"");
}

}  // namespace
}  // namespace Qvpf
