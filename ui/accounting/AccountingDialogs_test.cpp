// The accounting boxes and the user-details popup over the sample's
// two-edit template: text rules, the billing-ID password's minimum, the
// popup's start (defaults, the entry that counts) and its OK button.
#include "AccountingControls.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "constraints/CstResults.h"
#include "credential.h"
#include "stand/kernel.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

constexpr int kOwnEdit = 950;
constexpr int kFirstEdit = 512, kFirstLabel = 511, kSecondEdit = 514, kSecondLabel = 513;

class AccountingTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    world_.elements["DLG_D030_EnterUserDetails"] = Element{2, 3102};
    world_.elements["BTN_D030_OK"] = Element{14, IDOK, 0, "EnterUserDetailsOk"};
    world_.features["EnterUserDetailsOk"].options = {{"On"}};
    Text("JobOwnerName_Popup", 8, 0);
    Text("BillingID_Popup", 8, 0);
    Text("BillingIDPassword_Popup", 12, 0);
    Text("JobOwnerNamePassword_Popup", 12, 4);
    world_.values["AccountMode"] = "User";
    // These defaults are set after the base class's SetUp, because of two matching ON_CALLs gmock
    // takes the later one. Any request but the one for resource 3102 of QVSRES.DLL gets null.
    ON_CALL(world_.data, GetModule(_, _, _, _))
        .WillByDefault([this](const std::u16string& libs, WORD res, LPCWSTR, DWORD) -> HMODULE {
          return libs == u"QVSRES.DLL" && res == 3102 ? module_ : nullptr;
        });
    // Each string carries its number, so a test can tell from a caption such as "S4026" which
    // message was shown.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT res, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(res)) + u" %1 %2";
          return true;
        });
    ON_CALL(world_.data, GetFeatures(_, _)).WillByDefault([this](const std::string& e, std::vector<std::string>& out) {
      out.clear();
      if (!world_.At(e).feature.empty()) out.push_back(world_.At(e).feature);
      return true;
    });
  }
  void TearDown() override {
    // Drops message boxes a failed test left on record, so they do not count in the next one.
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // Replaces the feature's whole attribute map: anything else, such as "DefaultOption", has to be
  // added after this call. The maximum comes before the minimum.
  void Text(const std::string& feature, int maximum, int minimum) {
    Feature& f = world_.features[feature];
    f.displayName = Utf8ToWide(feature);
    f.attributes = {{"*MaxLength:", {std::to_string(maximum)}},
                    {"*MinLength:", {std::to_string(minimum)}},
                    {"*InputType:", {"Text"}}};
  }
  // The popup with two of its boxes on the template's edits.
  void Popup(const std::string& first, const std::string& firstFeature, const std::string& second,
             const std::string& secondFeature) {
    // The list of children is replaced as well, so the popup consists of exactly these two boxes
    // and OK. This has to happen before the dialog is opened.
    world_.elements[first] = Element{12, kFirstEdit, kFirstLabel, firstFeature};
    world_.elements[second] = Element{12, kSecondEdit, kSecondLabel, secondFeature};
    world_.elements["DLG_D030_EnterUserDetails"].children = {first, second, "BTN_D030_OK"};
  }
  // A control that does not exist counts as disabled, since IsWindowEnabled fails on the null
  // handle.
  static bool EnabledIn(HWND d, int item) { return IsWindowEnabled(GetDlgItem(d, item)) != FALSE; }
  template <class Box>
  std::unique_ptr<Box> Make(const std::string& name, const std::string& feature) {
    // The edit is created once per test and outlives the boxes put on it, so a second Make finds
    // the text and style the first one left behind.
    if (!GetDlgItem(page_, kOwnEdit))
      CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 300, 120, 22, page_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOwnEdit)), nullptr, nullptr);
    world_.elements[name] = Element{12, kOwnEdit, 0, feature};
    std::unique_ptr<Box> box(new Box(&host_, &world_.data, page_, name));
    box->Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    box->OnInit(init);
    return box;
  }
};

TEST_F(AccountingTest, OwnerNameAndOwnerPasswordTextRules) {
  Text("JobOwnerName", 8, 0);
  world_.elements["EDT_A"] = Element{12, kFirstEdit, 0, "JobOwnerName"};
  auto owner = Make<CEditBox_JobOwnerName>("EDT_Owner", "JobOwnerName");
  // Blanks alone name nobody, but no text at all and a leading blank are allowed.
  EXPECT_FALSE(owner->IsInRange(u"   "));
  EXPECT_TRUE(owner->IsInRange(u""));
  EXPECT_TRUE(owner->IsInRange(u" mia"));
  // SetUp gave this feature a minimum of 4 and a maximum of 12: two letters are too short, four
  // just fit, thirteen are one too many, and the empty text passes in spite of the minimum.
  auto password = Make<CEditBox_JobOwnerNamePassword>("EDT_Pw", "JobOwnerNamePassword_Popup");
  ASSERT_NE(password->GetDspInfo(), nullptr);
  EXPECT_EQ(password->GetDspInfo()->GetMinLength(), 4);
  EXPECT_EQ(password->GetDspInfo()->GetMaxLength(), 12);
  EXPECT_TRUE(password->IsInRange(u""));
  EXPECT_FALSE(password->IsInRange(u"ab"));
  EXPECT_TRUE(password->IsInRange(u"abcd"));
  EXPECT_FALSE(password->IsInRange(u"abcdefghijklm"));
}

TEST_F(AccountingTest, TheBillingIdPasswordNeedsTheMinimumNumberOfCharacters) {
  struct Case {
    const char* minimum;
    std::u16string stored;
    bool valid;
  };
  // Only "6" and "12" act as minimums here: five characters fail against 6, six pass, and an empty
  // password fails against 12. With "06", " 6" and "13" a single character is enough.
  const Case cases[] = {{"6", u"12345", false}, {"6", u"123456", true}, {"06", u"1", true},
                        {" 6", u"1", true},     {"13", u"1", true},       {"12", u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.minimum) + " " + WideToUtf8(c.stored));
    world_.values["MinDigitPasscode"] = c.minimum;
    // The box takes this as its last good text while it is being made. Only then is the stored
    // value replaced, so the text shown after a refusal proves that the old one came back.
    world_.wide["BillingIDPassword_Popup"] = u"good12";
    auto box = Make<CEditBox_BillingIDPassword>("EDT_D030_BillingIDPassword_Popup", "BillingIDPassword_Popup");
    world_.wide["BillingIDPassword_Popup"] = c.stored;
    SetWindowTextW(Item(kOwnEdit), c.stored.c_str());
    // The answer has to be queued before Validate, which shows its message and waits for it; a
    // case that should pass queues none.
    if (!c.valid) Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
    EXPECT_EQ(box->Validate(ok), c.valid);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), c.valid ? 0u : 1u);
    if (c.valid) continue;
    EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4026");
    EXPECT_EQ(TextOf(kOwnEdit), u"good12");
    EXPECT_EQ(GetFocus(), Item(kOwnEdit));
  }
}

TEST_F(AccountingTest, ThePopupStartsFromTheDefaultsAndPicksTheEntryThatCounts) {
  Popup("EDT_D030_JobOwnerName_Popup", "JobOwnerName_Popup", "EDT_D030_AccountID_Popup", "AccountID_Popup");
  Text("AccountID_Popup", 8, 0);
  // A single empty default still is a default, and a reset shows up in the writes as
  // "JobOwnerName_Popup=" with nothing behind it.
  world_.features["JobOwnerName_Popup"].attributes["DefaultOption"] = {""};
  world_.features["AccountID_Popup"].attributes["DefaultOption"] = {"", "x"};
  struct Case {
    const char* mode;
    const char* previousUser;
    const char* previousAdmin;
    const char* selection;
    const char* accounting;
    bool reset;
    const char* specify;
  };
  // The two modes' "DisplayPreviousAccountSettings" values are opposites in each row, so reading
  // the wrong mode's setting fails the test; the reset is due when the current mode's value is
  // "False". The fourth row, "UseAll" with "AccountID", leaves "AccountSpecify" alone.
  const Case cases[] = {
      {"User", "False", "True", "UserID_AccountID", "AccountID", true, "JobOwner"},
      {"User", "True", "False", "BillingID", "AccountID", false, "BillingID"},
      {"Administrator", "False", "True", "UseAll", "None", false, "BillingID"},
      {"Administrator", "True", "False", "UseAll", "AccountID", true, "Unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.selection + " " + c.accounting);
    world_.values["AccountMode"] = c.mode;
    world_.values["DisplayPreviousAccountSettings_User"] = c.previousUser;
    world_.values["DisplayPreviousAccountSettings_Admin"] = c.previousAdmin;
    world_.values["AccountIDSelection"] = c.selection;
    world_.values["SelectAccountingID"] = c.accounting;
    // A marker the popup is not expected to write, which makes "left alone" visible in the fourth
    // row.
    world_.values["AccountSpecify"] = "Unchanged";
    world_.writes.clear();
    CDlgEnterUserDetails dialog(&host_, &world_.data, "DLG_D030_EnterUserDetails", true);
    // The steps must be queued before Open, which returns only once the dialog has ended; this one
    // cancels at once.
    Stand::Ui::ScriptSteps({Stand::Ui::EndStep(IDCANCEL)});
    EXPECT_EQ(dialog.Open(), IDCANCEL);
    const bool wroteOwner =
        std::find(world_.writes.begin(), world_.writes.end(), "JobOwnerName_Popup=") != world_.writes.end();
    EXPECT_EQ(wroteOwner, c.reset);
    // Two defaults are not a default.
    for (const auto& w : world_.writes) EXPECT_NE(w.rfind("AccountID_Popup=", 0), 0u) << w;
    EXPECT_EQ(world_.values["AccountSpecify"], c.specify);
  }
}

TEST_F(AccountingTest, TheOkButtonIsDimmedWhileTheEntryThatCountsIsEmpty) {
  // The handler is called directly, without a dialog. The wrapped one answers 3, so 3 means passed
  // through and 8 dimmed.
  CCstHandler_EnterUserDetailsOk handler(&world_.cst, &world_.data);
  world_.actions["EnterUserDetailsOk"] = 3;
  struct Case {
    const char* specify;  // "": unreadable
    const char* selection;
    const char* owner;    // null: unreadable
    const char* billing;  // null: unreadable
    LONG action;
  };
  // With "AccountSpecify" set, the other entry does not matter: "JobOwner" with "UserID" and an
  // empty owner dims even though a billing ID is there. Without it a readable owner name decides
  // first, so an empty one dims despite "b1"; with neither readable, nothing is dimmed.
  const Case cases[] = {
      {"JobOwner", "None", "", "", 3},          {"JobOwner", "AccountID", "", "", 3},
      {"JobOwner", "UserID", "", "x", 8},       {"JobOwner", "UserID", "mia", "", 3},
      {"BillingID", "None", "mia", "", 8},      {"BillingID", "None", "", "b1", 3},
      {"", "None", "", "b1", 8},                {"", "None", nullptr, "", 8},
      {"", "None", nullptr, "b1", 3},           {"", "None", nullptr, nullptr, 3},
      {"Other", "UserID", "", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.specify) + " " + c.selection + " " + (c.owner ? c.owner : "-") + " " +
                 (c.billing ? c.billing : "-"));
    if (*c.specify) world_.values["AccountSpecify"] = c.specify;
    else world_.values.erase("AccountSpecify");
    world_.values["SelectAccountingID"] = c.selection;
    // Erased in each round, because a missing key stands for an unreadable setting while an empty
    // text is a readable one.
    world_.wide.erase("JobOwnerName_Popup");
    world_.wide.erase("BillingID_Popup");
    if (c.owner) world_.wide["JobOwnerName_Popup"] = Utf8ToWide(c.owner);
    if (c.billing) world_.wide["BillingID_Popup"] = Utf8ToWide(c.billing);
    EXPECT_EQ(handler.GetFeatureAction("EnterUserDetailsOk"), c.action);
  }
}

TEST_F(AccountingTest, TypingTheBillingIdEnablesOkAndItsPasswordAndAnOwnerPopupMayMask) {
  Popup("EDT_D030_BillingID_Popup", "BillingID_Popup", "EDT_D030_BillingIDPassword_Popup",
        "BillingIDPassword_Popup");
  // This selection makes the popup write "BillingID" to "AccountSpecify" when it starts, so the
  // billing box is the one that decides about OK.
  world_.values["AccountIDSelection"] = "BillingID";
  // "AccountMode" is "User" from SetUp, so the "_User" setting applies; the billing box takes its
  // mask from the owner name's setting.
  world_.values["HideJobOwnerName_User"] = "True";
  world_.wide["BillingID_Popup"] = u"";
  world_.wide["BillingIDPassword_Popup"] = u"";
  CDlgEnterUserDetails dialog(&host_, &world_.data, "DLG_D030_EnterUserDetails", true);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(world_.values["AccountSpecify"], "BillingID");
                            EXPECT_FALSE(EnabledIn(d, IDOK));
                            EXPECT_EQ(SendDlgItemMessageW(d, kFirstEdit, EM_GETPASSWORDCHAR, 0, 0), u'*');
                            // Setting the text makes the edit report a change as typing does, and
                            // ApplyEditText runs before the next line.
                            SetDlgItemTextW(d, kFirstEdit, u"b");
                            EXPECT_TRUE(EnabledIn(d, IDOK));
                            EXPECT_TRUE(EnabledIn(d, kSecondEdit));
                            SetDlgItemTextW(d, kFirstEdit, u"");
                            EXPECT_FALSE(EnabledIn(d, IDOK));
                            EXPECT_FALSE(EnabledIn(d, kSecondEdit));
                            EXPECT_FALSE(EnabledIn(d, kSecondLabel));
                          }),
                          Stand::Ui::EndStep(IDCANCEL)});
  EXPECT_EQ(dialog.Open(), IDCANCEL);
}

// Without a billing ID its box dims the password at window level: OK does not
// ask for a password that is not asked for, whatever the minimum.
TEST_F(AccountingTest, ADimmedBillingPasswordShorterThanItsMinimumLetsOkThrough) {
  world_.values["MinDigitPasscode"] = "4";
  world_.wide["BillingIDPassword_Popup"] = u"";
  auto box = Make<CEditBox_BillingIDPassword>("EDT_D030_BillingIDPassword_Popup", "BillingIDPassword_Popup");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  // Stands in for the billing-ID box, which would disable this window while no billing ID is
  // given. The stored password stays empty throughout, so only the window's state makes the two
  // Validate calls differ.
  EnableWindow(Item(kOwnEdit), FALSE);
  EXPECT_TRUE(box->Validate(ok));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  // Given again, it counts.
  EnableWindow(Item(kOwnEdit), TRUE);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_FALSE(box->Validate(ok));
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
}

TEST_F(AccountingTest, AnOwnerNameCountsForOkOnlyWithAnAccountIdOtherThanAccountIdOrNone) {
  Popup("EDT_D030_JobOwnerName_Popup", "JobOwnerName_Popup", "EDT_D030_JobOwnerNamePassword_Popup",
        "JobOwnerNamePassword_Popup");
  world_.values["AccountIDSelection"] = "UserID_AccountID";
  world_.wide["JobOwnerName_Popup"] = u"";
  for (const char* selection : {"None", "UserID"}) {
    SCOPED_TRACE(selection);
    world_.values["SelectAccountingID"] = selection;
    // "None" lets an empty owner name through, so OK stays enabled from start to end; with
    // "UserID" it must follow the text.
    const bool always = std::string(selection) == "None";
    CDlgEnterUserDetails dialog(&host_, &world_.data, "DLG_D030_EnterUserDetails", true);
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                              EXPECT_EQ(EnabledIn(d, IDOK), always);
                              // The popup's owner name does not start from the stored one.
                              SetDlgItemTextW(d, kFirstEdit, u"m");
                              EXPECT_TRUE(EnabledIn(d, IDOK));
                              SetDlgItemTextW(d, kFirstEdit, u"");
                              EXPECT_EQ(EnabledIn(d, IDOK), always);
                            }),
                            Stand::Ui::EndStep(IDCANCEL)});
    EXPECT_EQ(dialog.Open(), IDCANCEL);
  }
}

TEST_F(AccountingTest, TheAccountingToolIsHiddenWithoutTheFeatureSetOrTheComponent) {
  world_.elements["CMB_D001_AccountingSystem"] = Element{9, 102, 101, "AccountingSystem"};
  world_.features["AccountingSystem"].options = {{"Standard", u"Standard"}, {"UseTool", u"Tool"}, {"None", u"None"}};
  struct Case {
    const char* featureSet;
    bool component;
    bool shown;
  };
  // The first row has the component but the wrong feature set, the second the reverse: either lack
  // alone must hide the tool.
  for (const Case& c : {Case{"XX", true, false}, Case{"QV", false, false}, Case{"QV", true, true}}) {
    SCOPED_TRACE(std::string(c.featureSet) + (c.component ? " component" : ""));
    Outside::Credential::SetPresence(c.component ? Outside::Credential::Presence::Present
                                                 : Outside::Credential::Presence::Absent);
    world_.values["pfsst_FeatureSet"] = c.featureSet;
    world_.values["AccountingSystem"] = "UseTool";
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> combo(
        creator.CreateControl("CMB_D001_AccountingSystem", page_, "DLG_D001_Accounting", nullptr));
    // Also proves that the creator hands this name on to the accounting controls.
    ASSERT_NE(dynamic_cast<CComboBox_AccountingSystem*>(combo.get()), nullptr);
    EXPECT_TRUE(combo->Init(nullptr));
    // A stored tool choice that cannot be used becomes "None".
    EXPECT_EQ(world_.values["AccountingSystem"], c.shown ? "UseTool" : "None");
    CCstOptionsInfo options;
    // Asks through the display information, so the answer comes from the handler the box put in
    // front of the source.
    ASSERT_TRUE(combo->GetDspInfo()->GetConstraintSource()->GetConstrainedOptions(nullptr, 0, "AccountingSystem",
                                                                                  options));
    bool hidden = false;
    for (const auto& entry : options.GetEntries())
      if (entry.option == "UseTool" && entry.action == 9) hidden = true;
    EXPECT_EQ(hidden, !c.shown);
  }
  // The presence is held outside the fixture and would otherwise carry over into later tests.
  Outside::Credential::SetPresence(Outside::Credential::Presence::Present);
}

TEST_F(AccountingTest, ChangingHowTheOwnerIsNamedEmptiesThatModesOwnerPasswordSilently) {
  // The wrapped handler adds the requested change itself and refuses only the feature named
  // "Refused", to show that a refusal is passed on.
  ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& out) {
        out.AddSolution(f, o);
        return f != "Refused";
      });
  ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why, bool) {
        why.SetAction(2);
        return true;
      });
  for (const char* mode : {"Administrator", "User"}) {
    SCOPED_TRACE(mode);
    world_.values["AccountMode"] = mode;
    CCstHandler_SpecifyJobOwnerName_ComboBox handler(&world_.cst, &world_.data);
    CFinalSolutionsInfo solutions;
    ASSERT_TRUE(handler.ChangeSetting(nullptr, 0, "SpecifyJobOwnerName", "LoginName", solutions));
    ASSERT_EQ(solutions.GetSolutions().size(), 2u);
    EXPECT_EQ(solutions.GetSolutions()[1].feature,
              std::string("JobOwnerNamePassword_") + (std::string(mode) == "User" ? "User" : "Admin"));
    EXPECT_EQ(solutions.GetSolutions()[1].option, "");
    CWhyCstInfo why;
    ASSERT_TRUE(handler.Evaluate(nullptr, 0, "SpecifyJobOwnerName", "LoginName", why, true));
    EXPECT_EQ(why.GetAction(), 1);
    CFinalSolutionsInfo refused;
    EXPECT_FALSE(handler.ChangeSetting(nullptr, 0, "Refused", "x", refused));
  }
}

TEST_F(AccountingTest, OkWithAnEmptyEnabledOwnerNameShowsMessage75AndStays) {
  world_.elements["DLG_D001_Accounting"] = Element{2, 3102};
  world_.elements["EDT_D001_JobOwnerName"] = Element{12, kFirstEdit, kFirstLabel, "JobOwnerName"};
  world_.elements["DLG_D001_Accounting"].children = {"EDT_D001_JobOwnerName"};
  Text("JobOwnerName", 8, 0);
  struct Case {
    std::u16string name;
    bool enabled;
    bool closes;
  };
  // An empty name holds the dialog open only while its box is enabled; dimmed, it is not asked
  // for.
  for (const Case& c : {Case{u"", true, false}, Case{u"mia", true, true}, Case{u"", false, true}}) {
    SCOPED_TRACE(WideToUtf8(c.name) + (c.enabled ? " enabled" : " disabled"));
    world_.wide["JobOwnerName"] = c.name;
    CDlgAccounting dialog(&host_, &world_.data, "DLG_D001_Accounting", true);
    std::vector<Stand::Ui::Step> steps = {Stand::Ui::CallStep([&](HWND d) {
      SetDlgItemTextW(d, kFirstEdit, c.name.c_str());
      EnableWindow(GetDlgItem(d, kFirstEdit), c.enabled);
      // Queued before the command, since SendMessageW comes back only after the message box has
      // been answered.
      if (!c.closes) Stand::ScriptMessageBoxAnswer(IDOK);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
    })};
    // A dialog that stays open needs a further step to end it. IDABORT differs from the IDOK of a
    // normal close, so the final check tells the two ways apart.
    if (!c.closes) steps.push_back(Stand::Ui::CallStep([&](HWND d) {
      EXPECT_TRUE(IsWindow(d));
      EXPECT_EQ(GetFocus(), GetDlgItem(d, kFirstEdit));
      const auto boxes = Stand::TakeMessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4036");
      EndDialog(d, IDABORT);
    }));
    Stand::Ui::ScriptSteps(steps);
    EXPECT_EQ(dialog.Open(), c.closes ? IDOK : IDABORT);
  }
}

TEST_F(AccountingTest, TheLoginNameIsCutByBytesWithoutSplittingADoubleByteCharacter) {
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  // "あいう" then "ab": each kana is two bytes in 932.
  const std::u16string name = u"\u3042\u3044\u3046ab";
  Stand::SetMachineUserName(name);
  // glibc's converter counts the bytes of a prefix.
  auto bytes = [](const std::u16string& text) {
    // Counts independently of the code under test. The output buffer is twice the input plus 8
    // bytes, more than CP932 can need, and what is used up of it is the byte count.
    iconv_t cd = iconv_open("CP932", "UTF-16LE");
    std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    std::string out(in.size() * 2 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    return out.size() - room;
  };
  // The whole name takes 8 bytes: three kana of two and two letters of one. A limit of 1 leaves
  // nothing, 3 leaves one kana, 5 two, 7 all three and the "a"; 8 and 32 cut nothing off.
  for (int maximum : {1, 2, 3, 5, 6, 7, 8, 32}) {
    std::u16string expected = name;
    while (bytes(expected) > static_cast<size_t>(maximum)) expected.pop_back();
    EXPECT_EQ(AccountLoginName(&world_.data, maximum), expected) << maximum;
  }
  ASSERT_TRUE(Stand::SetAnsiCodePage(1252));
  // No user name: string 13076.
  world_.strings[13076] = u"Unknown";
  // An empty machine name takes the same path as a failed read.
  Stand::SetMachineUserName(u"");
  EXPECT_EQ(AccountLoginName(&world_.data, 32), u"Unknown");
  Stand::SetMachineUserName(u"mia");
}

TEST_F(AccountingTest, BoundToTheLoginNameTheOwnerNameIsReadOnlyAndAlwaysValid) {
  Text("JobOwnerName_LoginName", 32, 0);
  // The name must be set before the box is made, because the box works it out when it receives its
  // display information.
  Stand::SetMachineUserName(u"anna");
  auto box = Make<CEditBox_JobOwnerName_Init>("EDT_D001_JobOwnerName", "JobOwnerName_LoginName");
  CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
  box->Update(refresh);
  EXPECT_EQ(TextOf(kOwnEdit), u"anna");
  EXPECT_NE(GetWindowLongW(Item(kOwnEdit), GWL_STYLE) & ES_READONLY, 0);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  EXPECT_TRUE(box->Validate(ok));
  // The first box goes before a second is put on the same edit, which is still read-only at this
  // point; the Update below has to lift that.
  box.reset();
  Text("JobOwnerName", 8, 0);
  auto own = Make<CEditBox_JobOwnerName_Init>("EDT_D001_JobOwnerName", "JobOwnerName");
  own->Update(refresh);
  EXPECT_EQ(GetWindowLongW(Item(kOwnEdit), GWL_STYLE) & ES_READONLY, 0);
  Stand::SetMachineUserName(u"mia");
}

TEST_F(AccountingTest, TheDefaultsButtonOfAUserRestoresTheUsersOwnAccountSettings) {
  world_.elements["BTN_D001_Defaults"] = Element{14, kOwnEdit, 0, "AccountDefaults"};
  world_.features["AccountDefaults"].options = {{"On"}};
  world_.features["AccountDefaults"].attributes["*Action:"] = {"Default"};
  for (const char* f : {"AccountPopup_User", "DisplayPreviousAccountSettings_User", "HideJobOwnerName_User",
                        "HideAccountID_User", "SpecifyJobOwnerName_User"})
    world_.features[f].attributes["DefaultOption"] = {"On"};
  // This choice differs from its default "On", while the next one already matches it. A match must
  // not be written, which is why "HideAccountID_User" is absent from the expected writes.
  world_.values["AccountPopup_User"] = "Off";
  world_.values["HideAccountID_User"] = "On";
  for (const char* f : {"JobOwnerName_User", "JobOwnerNamePassword_User", "AccountID_User", "BillingID_User",
                        "BillingIDPassword_User"})
    world_.wide[f] = u"x";
  host_.SetMayChange(false);
  world_.values["AccountMode"] = "User";
  CButton_DefaultAccounting button(&host_, &world_.data, page_, "BTN_D001_Defaults", "DLG_D001_Accounting", 0);
  button.Init(nullptr);
  // Without the right to change, the button stays usable for the user.
  EXPECT_EQ(button.GetState(), kStateNormal);
  // Cleared after Init, so that only what OnDefault writes is compared.
  world_.writes.clear();
  EXPECT_EQ(button.OnDefault(), 1);
  // The order is that of the list in OnDefault. The emptied texts are looked up in world_.wide
  // instead.
  EXPECT_EQ(world_.writes, (std::vector<std::string>{"AccountPopup_User=On", "DisplayPreviousAccountSettings_User=On",
                                                     "HideJobOwnerName_User=On", "SpecifyJobOwnerName_User=On"}));
  for (const char* f : {"JobOwnerName_User", "JobOwnerNamePassword_User", "AccountID_User", "BillingID_User",
                        "BillingIDPassword_User"})
    EXPECT_EQ(world_.wide[f], u"") << f;
  // In administrator mode the button is the usual one, dimmed without the right.
  world_.values["AccountMode"] = "Administrator";
  EXPECT_EQ(button.GetState(), kStateDimmed);
  host_.SetMayChange(true);
}

}  // namespace
}  // namespace Qvpf
