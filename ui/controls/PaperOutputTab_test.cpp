// The Paper/Output tab's own work over the fake data manager and the
// sample's two-edit template: the job input a held job needs (message and
// dialog with its box focused), the page kept at apply and at leaving,
// the bidirectional program at the tab's start and the "Previous" favourite
// kept at apply.
#include "PaperOutputTab.h"

#include <gtest/gtest.h>

#include "DspCreator.h"
#include "constraints/CstMessage.h"
#include "FavoriteTestSupport.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "storage/CurrentUserRegAccess.h"
#include "stand/ui.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace PaperOutputTab_test {

using namespace Qvpf::Testing;
using ::testing::_;

// The dialog item numbers of the two edits in the sample template. The fixture gives them to the
// boxes of every dialog, and the tests use them to say which box must hold the focus.
constexpr int kFirstEdit = 512, kSecondEdit = 514;

// Sets up a world in which every input dialog shares one two-edit template, then records whether a
// dialog opened and where its focus was. The tests change only the settings they are about and
// leave the rest as SetUp made them.
class JobInputTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    const char* dialogs[] = {"DLG_D002_SecurePrint", "DLG_D003_SamplePrint", "DLG_D005_SaveToMailbox",
                             "DLG_D047_CreateBackgroundForm", "DLG_D092_PrivateMailBox", "DLG_D093_PublicMailBox"};
    // 3102 is the template's resource number, the same one the GetModule default below answers
    // for. The two must agree, or the dialogs have no module to load their template from.
    for (const char* dialog : dialogs) world_.elements[dialog] = Element{2, 3102, 0, "", "", {}};
    // The first box of each dialog is the template's first edit, the second its other one.
    for (const char* box : {"EDT_D002_SecurePrintUserID", "EDT_D003_SecurePrintUserID", "EDT_D005_MailboxNumber",
                            "EDT_D047_FormName", "EDT_D092_SecurePrintUserID", "EDT_D093_SecurePrintUserID"})
      world_.elements[box] = Element{12, kFirstEdit, 0, ""};
    // Only three dialogs get a second box here. The sample, form and public mailbox dialogs use
    // the first edit alone.
    for (const char* box : {"EDT_D002_SecurePrintPasscode", "EDT_D005_RetrieveDocName", "EDT_D092_SecurePrintPasscode"})
      world_.elements[box] = Element{12, kSecondEdit, 0, ""};
    world_.features["JobType"].displayName = u"Job type";
    world_.features["JobType"].options = {{"NormalPrint", u"Normal"}, {"SecurePrint", u"Secure"},
                                          {"SamplePrint", u"Sample"}, {"SaveToMailBox", u"Mailbox"},
                                          {"Form", u"Form"}};
    world_.features["SecurePrintUserID"].displayName = u"User ID";
    world_.features["SecurePrintPasscode"].displayName = u"Passcode";
    world_.features["SecurePrintPasscode"].attributes["*MaxLength:"] = {"12"};
    world_.features["MailboxNumber"].displayName = u"Mailbox";
    world_.features["FormName"].displayName = u"Form name";
    // An empty form name has length 0, below the minimum of 1, which is the "form without name"
    // case in the table.
    world_.features["FormName"].attributes = {{"*MinLength:", {"1"}}, {"*MaxLength:", {"31"}}};
    world_.values["PDLKind"] = "KTW";
    ON_CALL(world_.data, GetModule(_, _, _, _))
        .WillByDefault([this](const std::u16string&, WORD res, LPCWSTR, DWORD) -> HMODULE {
          return res == 3102 ? module_ : nullptr;
        });
    // Every string resource resolves to text that starts with its own number, so 4038 becomes
    // "S4038 %1 %2 %3". A test can then tell which message was shown without depending on real
    // wording.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT res, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(res)) + u" %1 %2 %3";
          return true;
        });
  }
  // Boxes left unread by a test are taken here, so they can't turn up in the next test's
  // Captions().
  void TearDown() override {
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // Cuts each caption to its first five characters, "S" and a four-digit resource number, so
  // "S4038 ..." compares as "S4038". Taking the boxes also empties the record, so each call
  // returns only what was shown since the last one.
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& box : Stand::TakeMessageBoxes()) out.push_back(box.caption.substr(0, 5));
    return out;
  }
  // The dialog the check opens: its focused item, then cancelled.
  void ExpectDialog(int focusedItem) {
    // Must be called before the check, because the dialog is modal and the steps run while the
    // check is still waiting. The focus is read inside the first step, since after IDCANCEL the
    // dialog and its focus are gone.
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([this, focusedItem](HWND d) {
                              opened_ = true;
                              focused_ = GetFocus() == GetDlgItem(d, focusedItem);
                            }),
                            Stand::Ui::EndStep(IDCANCEL)});
  }

  // Written by the scripted step, not by the test body; both stay false when no dialog opens. A
  // test that loops has to reset them itself.
  bool opened_ = false;
  bool focused_ = false;
};

// Runs CheckRequiredJobInput once per row and compares four things: the result, the messages,
// whether a dialog opened, and which box had the focus. The world is shared by the rows, so each
// row sets every value the check may read.
TEST_F(JobInputTest, EachJobTypeIsAskedForItsInputInOrder) {
  struct Case {
    const char* name;
    const char* jobType;
    std::u16string user, passcode;
    const char* minimum;
    LONG mailbox;  // -1: unreadable
    const char* retrieve;
    std::u16string docName, formName;
    bool passes;
    std::vector<std::u16string> boxes;
    int focused;  // 0: no dialog
  };
  // Rows worth noting: an unreadable mailbox fails without a message or dialog, unlike mailbox 0.
  // With a minimum of 4 an empty passcode fails, while "1234" passes. "Secure without user" also
  // has a passcode that is too short, yet only S4011 is expected, so the user ID is asked for
  // first.
  const Case cases[] = {
      {"mailbox 5, not manual", "SaveToMailBox", u"", u"", "0", 5, "Auto", u"", u"", true, {}, 0},
      {"mailbox 0", "SaveToMailBox", u"", u"", "0", 0, "Auto", u"", u"", false, {u"S4038"}, kFirstEdit},
      {"manual without name", "SaveToMailBox", u"", u"", "0", 5, "Manual", u"", u"", false, {u"S4038"}, kSecondEdit},
      {"unreadable mailbox", "SaveToMailBox", u"", u"", "0", -1, "Auto", u"", u"", false, {}, 0},
      {"secure, min 0", "SecurePrint", u"mia", u"", "0", 0, "", u"", u"", true, {}, 0},
      {"secure, min 4", "SecurePrint", u"mia", u"", "4", 0, "", u"", u"", false, {u"S4026"}, kSecondEdit},
      {"secure, long enough", "SecurePrint", u"mia", u"1234", "4", 0, "", u"", u"", true, {}, 0},
      {"secure without user", "SecurePrint", u"", u"1", "4", 0, "", u"", u"", false, {u"S4011"}, kFirstEdit},
      {"sample without user", "SamplePrint", u"", u"", "4", 0, "", u"", u"", false, {u"S4011"}, kFirstEdit},
      {"form without name", "Form", u"", u"", "0", 0, "", u"", u"", false, {u"S4067"}, kFirstEdit},
      {"form with name", "Form", u"", u"", "0", 0, "", u"", u"F1", true, {}, 0},
      {"normal print", "NormalPrint", u"", u"", "0", -1, "", u"", u"", true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.values["JobType"] = c.jobType;
    world_.wide["SecurePrintUserID"] = c.user;
    world_.wide["SecurePrintPasscode"] = c.passcode;
    world_.values["MinDigitPasscode"] = c.minimum;
    // An unreadable number is modelled by a missing entry. It has to be erased, as the previous
    // row's mailbox would otherwise still be found.
    if (c.mailbox < 0)
      world_.numbers.erase("MailboxNumber");
    else
      world_.numbers["MailboxNumber"] = c.mailbox;
    world_.values["RetrieveDocType"] = c.retrieve;
    world_.wide["RetrieveDocName"] = c.docName;
    world_.wide["FormName"] = c.formName;
    opened_ = focused_ = false;
    // Answers are queued beforehand, one for each expected box, because the message box blocks
    // inside the check.
    for (size_t i = 0; i < c.boxes.size(); ++i) Stand::ScriptMessageBoxAnswer(IDOK);
    if (c.focused) ExpectDialog(c.focused);
    CDspTab owner(&host_, &world_.data, "TAB_T003_PaperOutput", true);
    // The check takes the window by address, so it gets a local copy and the fixture's page_ stays
    // as it was.
    HWND window = page_;
    EXPECT_EQ(CheckRequiredJobInput(&world_.data, &owner, &window), c.passes);
    EXPECT_EQ(Captions(), c.boxes);
    EXPECT_EQ(opened_, c.focused != 0);
    EXPECT_EQ(focused_, c.focused != 0);
    // No step may remain, or it would be played into a dialog of a later row.
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  }
}

// The passcode's minimum counts bytes in the device's code page: two
// double-byte characters make the four bytes a Japanese device needs, though
// the system's code page has one byte for each.
TEST_F(JobInputTest, ThePasscodeIsCountedInTheDevicesCodePage) {
  ::testing::NiceMock<MockDeviceModelMgr> device;
  ON_CALL(device, GetValue(std::string("pfsst_FeatureSet"), ::testing::Matcher<std::string&>(_)))
      .WillByDefault([](const std::string&, std::string& value) {
        value = "QV";
        return S_OK;
      });
  ON_CALL(device, GetOptionAttribute(std::string("pfsst_FeatureSet"), std::string("QV"), std::string("*CodePage:"),
                                     ::testing::Matcher<std::vector<std::string>&>(_)))
      .WillByDefault([](const std::string&, const std::string&, const std::string&, std::vector<std::string>& values) {
        values = {"932"};
        return S_OK;
      });
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&device));
  // Guards the test's meaning: with 932 as the system code page too, the passcode would count four
  // bytes either way and the test would prove nothing.
  ASSERT_NE(GetACP(), 932u);
  world_.values["JobType"] = "SecurePrint";
  world_.wide["SecurePrintUserID"] = u"mia";
  world_.wide["SecurePrintPasscode"] = u"\u3042\u3044";
  world_.values["MinDigitPasscode"] = "4";
  CDspTab owner(&host_, &world_.data, "TAB_T003_PaperOutput", true);
  HWND window = page_;
  EXPECT_TRUE(CheckRequiredJobInput(&world_.data, &owner, &window));
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// A normal print must be decided from the job type alone; reading a wide or numeric setting fails
// the test even if the result is right.
TEST_F(JobInputTest, NormalPrintReadsNothingMore) {
  world_.values["JobType"] = "NormalPrint";
  EXPECT_CALL(world_.data, GetSettingW(_, _)).Times(0);
  EXPECT_CALL(world_.data, GetSettingInt(_, _)).Times(0);
  CDspTab owner(&host_, &world_.data, "TAB_T003_PaperOutput", true);
  HWND window = page_;
  EXPECT_TRUE(CheckRequiredJobInput(&world_.data, &owner, &window));
}

TEST_F(JobInputTest, AFailingCheckKeepsThePageAtApplyAndAtLeavingAndPostsTheUpdate) {
  world_.elements["TAB_T003_PaperOutput"] = Element{1, 3001, 0, "", "", {}};
  world_.values["JobType"] = "SaveToMailBox";
  // The unreadable mailbox fails the check without a box or dialog, so nothing has to be scripted
  // for either notification.
  world_.numbers.erase("MailboxNumber");
  for (UINT code : {PSN_APPLY, PSN_KILLACTIVE}) {
    SCOPED_TRACE(code);
    CTabPaperOutput tab(&host_, &world_.data, "TAB_T003_PaperOutput", true);
    ASSERT_TRUE(tab.AttachWindow(page_));
    MSG drained;
    // Empties the page's queue first, so the update message found below can only have been posted
    // by this notification.
    while (PeekMessageW(&drained, page_, 0, 0, PM_REMOVE)) {
    }
    PSHNOTIFY n{};
    n.hdr.code = code;
    CMsgInfo info(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n), page_);
    tab.DispatchMessage(info);
    // A nonzero result in DWLP_MSGRESULT is how a property page refuses both notifications: the
    // sheet stays open at apply and the page stays active at leaving.
    EXPECT_NE(GetWindowLongPtrW(page_, DWLP_MSGRESULT), PSNRET_NOERROR);
    MSG posted;
    EXPECT_TRUE(PeekMessageW(&posted, page_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE));
    // The page outlives the tab, which is destroyed at the end of the round. Clearing the slot
    // keeps later messages from reaching a dead object.
    SetWindowLongPtrW(page_, DWLP_USER, 0);
  }
}

TEST_F(JobInputTest, ThePrePrintCheckAsksForTheInputAfterTheQueuedMessages) {
  world_.values["JobType"] = "SecurePrint";
  world_.wide["SecurePrintUserID"] = u"";
  CTabPaperOutput tab(&host_, &world_.data, "TAB_T003_PaperOutput", true);
  ASSERT_TRUE(tab.AttachWindow(page_));
  tab.QueueMessage(std::make_unique<CCstMessage_16>(&world_.data, u"QVSRES.DLL", page_,
                                                    std::vector<FeatureOptionPair>{{"JobType", "NormalPrint"}}));
  // Two answers are needed: one for the queued message, S4127, and one for the missing user ID,
  // S4011. The order of the captions below proves that the queue is shown first.
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(IDOK);
  ExpectDialog(kFirstEdit);
  CMsgInfo check(kMsgPrePrintCheck, 0, 0, page_);
  EXPECT_EQ(tab.DispatchMessage(check), 1);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"S4127", u"S4011"}));
  EXPECT_TRUE(focused_);
  MSG posted;
  EXPECT_TRUE(PeekMessageW(&posted, page_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE));
  SetWindowLongPtrW(page_, DWLP_USER, 0);
}

// The bidirectional program starts with the tab on the models whose tray
// information is switched by "BiDirectionalCommunication", when it is on:
// its settings (the device address first) are written for it.
TEST_F(JobInputTest, TheTabStartsTheBidirectionalProgramWhereItsSwitchIsOn) {
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  HANDLE printer = nullptr;
  std::u16string name = install.name;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &all));
  ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(::testing::Return(printer));
  world_.elements["TAB_T003_PaperOutput"] = Element{1, 3001, 0, "", "", {}};
  world_.values["CommunityName"] = "public";
  // The switch alone doesn't decide: MN has "BiDirectionalCommunication" on and still doesn't
  // start, and QV and ZAV don't start with their own feature on.
  const struct Row {
    const char* set;
    const char* feature;
    const char* value;
    bool starts;
  } rows[] = {
      {"VO", "BiDirectionalCommunication", "On", true},
      {"VO", "BiDirectionalCommunication", "Off", false},
      {"QV", "GetTrayInfomation", "On", false},
      {"ZAV", "GetTrayInfomation", "On", false},
      {"MN", "BiDirectionalCommunication", "On", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.set) + " " + row.value);
    // Both switches are removed for each row, so a value left from the row before can't decide
    // this one.
    world_.values.erase("GetTrayInfomation");
    world_.values.erase("BiDirectionalCommunication");
    world_.values["pfsst_FeatureSet"] = row.set;
    world_.values[row.feature] = row.value;
    // Each row has its own address because the printer keeps what an earlier row wrote. The "Off"
    // row would otherwise find the first row's address and look as if it had started.
    const std::string address = "192.0.2." + std::to_string(++n);
    world_.values["NetworkAddress"] = address;
    CTabPaperOutput tab(&host_, &world_.data, "TAB_T003_PaperOutput", true);
    ASSERT_TRUE(tab.AttachWindow(page_));
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    EXPECT_NE(tab.OnInitDialog(init), 0);
    std::u16string written;
    GetPrinterUserString(printer, u"Printer Bidi", u"DeviceAddress", written);
    EXPECT_EQ(written == Utf8ToWide(address), row.starts) << WideToUtf8(written);
    SetWindowLongPtrW(page_, DWLP_USER, 0);
  }
  ClosePrinter(printer);
}

TEST_F(JobInputTest, TheInputDialogTakesTheOwnersPermissionNotTheSheetKind) {
  world_.values["JobType"] = "SamplePrint";
  world_.wide["SecurePrintUserID"] = u"";
  for (bool permission : {false, true}) {
    SCOPED_TRACE(permission);
    // -1 stands for a dialog that never opened or had no object attached, so it differs from both
    // permission results, 0 and 1.
    int seen = -1;
    Stand::ScriptMessageBoxAnswer(IDOK);
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                              // The dialog's object is read from its DWLP_USER slot while the
                              // dialog is open; it must not be used after the step.
                              auto* dialog = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(d, DWLP_USER));
                              seen = dialog ? dialog->HasPermission() : -1;
                            }),
                            Stand::Ui::EndStep(IDCANCEL)});
    CDspTab owner(&host_, &world_.data, "TAB_T003_PaperOutput", permission);
    HWND window = page_;
    EXPECT_FALSE(CheckRequiredJobInput(&world_.data, &owner, &window));
    EXPECT_EQ(seen, permission ? 1 : 0);
    // Takes this round's box, so the second permission starts with an empty record.
    Stand::TakeMessageBoxes();
  }
}

class PreviousTest : public FavoriteTest {};

TEST_F(PreviousTest, ApplyKeepsTheCurrentSettingsAsPreviousWithoutDefaultsOrSealedValues) {
  world_.values["PDLKind"] = "KTW";
  CUICmd_Favorite store(&world_.data);
  // Stored beforehand so that the deletion can be seen: if the save merely skipped defaults,
  // "LongEdge" would still be there.
  ASSERT_TRUE(store.SetValue(u"Last used", "Duplex", u"LongEdge"));
  world_.wide["PaperSize"] = u"A5";
  world_.wide["Duplex"] = u"None";
  world_.wide["UserPassword"] = u"secret";
  SavePreviousSettings(&world_.data);
  const auto stored = Values(u"Last used");
  EXPECT_EQ(Stored(u"Last used", u"PaperSize"), u"A5");
  // At its default: deleted rather than kept.
  EXPECT_EQ(Stored(u"Last used", u"Duplex"), u"-");
  EXPECT_EQ(stored.count(u"UserPassword"), 0u);

  // With "PS" the save changes nothing: PaperSize is now A3, but the stored value stays A5 from
  // the first save.
  world_.values["PDLKind"] = "PS";
  world_.wide["PaperSize"] = u"A3";
  SavePreviousSettings(&world_.data);
  EXPECT_EQ(Stored(u"Last used", u"PaperSize"), u"A5");
}

}  // namespace PaperOutputTab_test
}  // namespace Qvpf
