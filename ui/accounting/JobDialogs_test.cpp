// The secure-print and sample-print dialogs over the sample's two-edit
// template, their controls made by the control factory: the user ID that
// empties and dims the passcode, the passcode's minimum length, OK without a
// user ID and the Cancel notice of the job type's fallback.
#include "JobDialogControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

// Item numbers of the dialog template; each edit is paired with the label that must be enabled and
// dimmed with it.
constexpr int kUserIdEdit = 512, kUserIdLabel = 511, kPasscodeEdit = 514, kPasscodeLabel = 513;

// Fixture that fills the fake world with two dialogs, their edits, the features and the stored
// values. A dialog test adjusts world_ as needed, queues script steps and then calls Open; the
// steps run during that blocking call.
class JobDialogsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Both dialogs name resource 3102, the one the GetModule fake below answers for, so they share
    // a template and differ in their children.
    for (const char* dialog : {"DLG_D002_SecurePrint", "DLG_D003_SamplePrint"})
      world_.elements[dialog] = Element{2, 3102, 0, "", "", {}};
    world_.elements["DLG_D002_SecurePrint"].children = {"EDT_D002_SecurePrintUserID", "EDT_D002_SecurePrintPasscode"};
    // No passcode child here, so the dialog makes no passcode control though the passcode setting
    // exists.
    world_.elements["DLG_D003_SamplePrint"].children = {"EDT_D003_SecurePrintUserID"};
    world_.elements["EDT_D002_SecurePrintUserID"] = Element{12, kUserIdEdit, kUserIdLabel, "SecurePrintUserID"};
    world_.elements["EDT_D003_SecurePrintUserID"] = Element{12, kUserIdEdit, kUserIdLabel, "SecurePrintUserID"};
    world_.elements["EDT_D002_SecurePrintPasscode"] = Element{12, kPasscodeEdit, kPasscodeLabel, "SecurePrintPasscode"};
    Feature& id = world_.features["SecurePrintUserID"];
    id.displayName = u"User ID";
    // The maximum of 8 is what cuts a ten-letter user ID to eight in the typing test.
    id.attributes = {{"*MaxLength:", {"8"}}, {"*MinLength:", {"1"}}, {"*InputType:", {"Text"}}};
    Feature& code = world_.features["SecurePrintPasscode"];
    code.displayName = u"Passcode";
    code.attributes = {{"*MaxLength:", {"12"}}, {"*MinLength:", {"0"}}, {"*InputType:", {"Text"}}};
    world_.features["JobType"].displayName = u"Job type";
    world_.features["JobType"].options = {{"NormalPrint", u"Normal"}, {"SecurePrint", u"Secure"},
                                          {"SamplePrint", u"Sample"}};
    world_.wide["SecurePrintUserID"] = u"mia";
    world_.wide["SecurePrintPasscode"] = u"1234";
    // With this kind a missing user ID matters; tests switch to PCL to see OK and Cancel pass
    // without a message.
    world_.values["PDLKind"] = "KTW";
    world_.values["JobType"] = "SecurePrint";
    ON_CALL(world_.data, GetModule(_, _, _, _))
        .WillByDefault([this](const std::u16string& libs, WORD res, LPCWSTR, DWORD) -> HMODULE {
          return libs == u"QVSRES.DLL" && res == 3102 ? module_ : nullptr;
        });
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT res, std::u16string& out) {
          // Each string becomes its own number, as "S4024 %1 %2" for 4024, so tests recognise a
          // message by number; %1 and %2 leave room for inserted names.
          out = u"S" + Utf8ToWide(std::to_string(res)) + u" %1 %2";
          return true;
        });
  }
  void TearDown() override {
    // Boxes left by one test are dropped so they can't be counted in the next.
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  static bool EnabledIn(HWND d, int item) { return IsWindowEnabled(GetDlgItem(d, item)) != FALSE; }
  static std::u16string TextIn(HWND d, int item) {
    WCHAR buffer[256] = {};
    GetDlgItemTextW(d, item, buffer, 256);
    return buffer;
  }
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& box : Stand::TakeMessageBoxes()) out.push_back(box.caption);
    return out;
  }
};

TEST_F(JobDialogsTest, TheFactoryMakesTheJobDialogBoxesByName) {
  CCtrCreator creator(&host_, &world_.data);
  struct Row {
    const char* name;
    bool (*is)(CCtrlBase*);
  };
  // dynamic_cast also accepts derived classes, so the D092 user ID row asks for the mailbox class
  // itself, which the plain user ID box would fail.
  const Row rows[] = {
      {"EDT_D002_SecurePrintUserID", [](CCtrlBase* c) { return dynamic_cast<CEditBox_SecurePrintUserID*>(c) != nullptr; }},
      {"EDT_D093_SecurePrintUserID", [](CCtrlBase* c) { return dynamic_cast<CEditBox_SecurePrintUserID*>(c) != nullptr; }},
      {"EDT_D092_SecurePrintUserID", [](CCtrlBase* c) { return dynamic_cast<CEditBox_PrivateMailboxUserID*>(c) != nullptr; }},
      {"EDT_D092_SecurePrintPasscode", [](CCtrlBase* c) { return dynamic_cast<CEditBox_SecurePrintPasscode*>(c) != nullptr; }},
      {"EDT_D005_RetrieveDocName", [](CCtrlBase* c) { return dynamic_cast<CEditBoxMBCS_DocName*>(c) != nullptr; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CCtrlBase> control(MakeJobDialogControl(creator, row.name, page_, "DLG", nullptr));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(row.is(control.get()));
  }
  // A user ID box of a dialog the factory has no entry for yields null, not a default box.
  EXPECT_EQ(MakeJobDialogControl(creator, "EDT_D004_SecurePrintUserID", page_, "DLG", nullptr), nullptr);
}

TEST_F(JobDialogsTest, EmptyingTheUserIdEmptiesAndDimsThePasscodeTypingEnablesIt) {
  CDlgSecurePrint dialog(&host_, &world_.data, "DLG_D002_SecurePrint", true);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(TextIn(d, kUserIdEdit), u"mia");
                            EXPECT_EQ(TextIn(d, kPasscodeEdit), u"1234");
                            // Setting the text runs the box's update before the call returns, so
                            // the effects can be checked at once.
                            SetDlgItemTextW(d, kUserIdEdit, u"");
                            EXPECT_EQ(world_.wide["SecurePrintPasscode"], u"");
                            EXPECT_EQ(TextIn(d, kPasscodeEdit), u"");
                            EXPECT_FALSE(EnabledIn(d, kPasscodeEdit));
                            EXPECT_FALSE(EnabledIn(d, kPasscodeLabel));
                            SetDlgItemTextW(d, kUserIdEdit, u"b");
                            EXPECT_TRUE(EnabledIn(d, kPasscodeEdit));
                            EXPECT_TRUE(EnabledIn(d, kPasscodeLabel));
                            // Enabling the box again doesn't bring the old passcode back.
                            EXPECT_EQ(TextIn(d, kPasscodeEdit), u"");
                            // Too long in bytes: cut while typing.
                            SetDlgItemTextW(d, kUserIdEdit, u"abcdefghij");
                            EXPECT_EQ(TextIn(d, kUserIdEdit), u"abcdefgh");
                          }),
                          Stand::Ui::EndStep(IDCANCEL)});
  EXPECT_EQ(dialog.Open(), IDCANCEL);
}

TEST_F(JobDialogsTest, TheSamplePrintDialogClearsThePasscodeWithoutAPasscodeEdit) {
  CDlgSamplePrint dialog(&host_, &world_.data, "DLG_D003_SamplePrint", true);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) { SetDlgItemTextW(d, kUserIdEdit, u""); }),
                          Stand::Ui::EndStep(IDCANCEL)});
  EXPECT_EQ(dialog.Open(), IDCANCEL);
  // The user ID box clears the stored passcode itself, without relying on a passcode control.
  EXPECT_EQ(world_.wide["SecurePrintPasscode"], u"");
}

TEST_F(JobDialogsTest, ThePasscodeNeedsTheMinimumNumberOfCharactersAtOk) {
  world_.values["MinDigitPasscode"] = "4";
  struct Case {
    std::u16string passcode;
    bool closes;
  };
  // Three characters miss the minimum of 4 and four meet it, so the cases lie on both sides of the
  // limit.
  for (const Case& c : {Case{u"123", false}, Case{u"1234", true}}) {
    SCOPED_TRACE(WideToUtf8(c.passcode));
    // The value stored at opening is the last good text, which a refusal must put back.
    world_.wide["SecurePrintPasscode"] = u"9876";
    CDlgSecurePrint dialog(&host_, &world_.data, "DLG_D002_SecurePrint", true);
    bool stayed = false;
    std::vector<Stand::Ui::Step> steps = {Stand::Ui::CallStep([&](HWND d) {
      SetDlgItemTextW(d, kPasscodeEdit, c.passcode.c_str());
      // The answer has to be queued before OK is sent, since the message box opens inside
      // SendMessageW and waits for it.
      if (!c.closes) Stand::ScriptMessageBoxAnswer(IDOK);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      // A refused OK must leave the window alive. In the closing case the result of Open is what
      // tells.
      stayed = IsWindow(d) && !c.closes;
      if (!c.closes) {
        const auto boxes = Stand::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4024");
        EXPECT_EQ(TextIn(d, kPasscodeEdit), u"9876");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, kPasscodeEdit));
      }
    })};
    // A message box would take an end step as its answer: the dialog is ended by a call.
    if (!c.closes) steps.push_back(Stand::Ui::CallStep([](HWND d) { EndDialog(d, IDCANCEL); }));
    Stand::Ui::ScriptSteps(steps);
    EXPECT_EQ(dialog.Open(), c.closes ? IDOK : IDCANCEL);
    EXPECT_EQ(stayed, !c.closes);
  }
}

// A user ID typed and then OK by the keyboard (the focus never leaves the
// box) is the one the dialog checks and keeps: no message for a missing ID.
TEST_F(JobDialogsTest, AUserIdTypedJustBeforeOkIsKept) {
  // Under KTW, set in SetUp, an empty user ID would bring the message; the stored value is emptied
  // so that only the typed text can prevent it.
  world_.wide["SecurePrintUserID"] = u"";
  CDlgSamplePrint dialog(&host_, &world_.data, "DLG_D003_SamplePrint", true);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
    SetDlgItemTextW(d, kUserIdEdit, u"zoe");
    SendMessageW(d, WM_COMMAND, IDOK, 0);
  })});
  EXPECT_EQ(dialog.Open(), IDOK);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_EQ(world_.wide["SecurePrintUserID"], u"zoe");
}

TEST_F(JobDialogsTest, OkWithoutUserIdUnderKtwNamesTheJobTypeAndStays) {
  struct Case {
    const char* kind;
    std::u16string userId;
    bool closes;
  };
  // Of these cases, just the empty user ID under KTW keeps the dialog open; the other two change
  // one condition each and close.
  for (const Case& c : {Case{"KTW", u"", false}, Case{"KTW", u"mia", true}, Case{"PCL", u"", true}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + WideToUtf8(c.userId));
    world_.values["PDLKind"] = c.kind;
    world_.wide["SecurePrintUserID"] = c.userId;
    world_.wide["SecurePrintPasscode"] = u"";
    // SetUp stores SecurePrint as the job type, yet the message must name Sample, the option of
    // the dialog in use.
    CDlgSamplePrint dialog(&host_, &world_.data, "DLG_D003_SamplePrint", true);
    std::vector<Stand::Ui::Step> steps = {Stand::Ui::CallStep([&](HWND d) {
      if (!c.closes) Stand::ScriptMessageBoxAnswer(IDOK);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
    })};
    if (!c.closes) steps.push_back(Stand::Ui::CallStep([&](HWND d) {
      EXPECT_TRUE(IsWindow(d));
      const auto boxes = Stand::TakeMessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      // The missing-entry message names the job type and the chosen option.
      EXPECT_NE(boxes[0].text.find(u"Sample"), std::u16string::npos) << WideToUtf8(boxes[0].text);
      world_.wide["SecurePrintUserID"] = u"x";  // so that Cancel shows nothing more
      // IDABORT differs from what OK and Cancel return, so the result below shows that the script
      // ended the dialog.
      EndDialog(d, IDABORT);
    }));
    Stand::Ui::ScriptSteps(steps);
    EXPECT_EQ(dialog.Open(), c.closes ? IDOK : IDABORT);
    // The expected box was already taken in the second step, so the list must be empty in all
    // three cases.
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }
}

TEST_F(JobDialogsTest, CancelOfADialogOpenedWithoutUserIdUnderKtwTellsOfNormalPrint) {
  struct Case {
    const char* kind;
    std::u16string userId;
    bool unreadable;
    bool notice;
  };
  // An empty and an unreadable user ID both bring the notice under KTW; a filled one, or the other
  // kind, brings none.
  for (const Case& c : {Case{"KTW", u"", false, true}, Case{"KTW", u"", true, true}, Case{"KTW", u"mia", false, false},
                        Case{"PCL", u"", false, false}}) {
    SCOPED_TRACE(std::string(c.kind) + " '" + WideToUtf8(c.userId) + "'" + (c.unreadable ? " unreadable" : ""));
    world_.values["PDLKind"] = c.kind;
    // Erasing the entry makes the read fail, unlike an empty string, which reads successfully.
    if (c.unreadable) world_.wide.erase("SecurePrintUserID");
    else world_.wide["SecurePrintUserID"] = c.userId;
    CDlgSecurePrint dialog(&host_, &world_.data, "DLG_D002_SecurePrint", true);
    bool made = false;
    if (c.notice) Stand::ScriptMessageBoxAnswer(IDOK);
    // Two controls mean both the user ID and the passcode box were made; the result is stored and
    // checked after Open.
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND) { made = dialog.Controls().size() == 2; }),
                            Stand::Ui::ClickStep(IDCANCEL)});
    EXPECT_EQ(dialog.Open(), IDCANCEL);
    // An unreadable user ID still gets its controls.
    EXPECT_TRUE(made);
    const auto boxes = Stand::TakeMessageBoxes();
    if (!c.notice) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4127");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_NE(boxes[0].text.find(u"S4128"), std::u16string::npos);
    // Job type and Normal are display names from SetUp: the notice names the feature and the
    // option it falls back to.
    EXPECT_NE(boxes[0].text.find(u"Job type"), std::u16string::npos) << WideToUtf8(boxes[0].text);
    EXPECT_NE(boxes[0].text.find(u"Normal"), std::u16string::npos);
  }
}

}  // namespace
}  // namespace Qvpf
