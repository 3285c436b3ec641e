// The basic tab's job type and copies, the print-position summary, the
// mailbox number and the two address dialogs' boxes, over the fake data
// manager and the sample's page template.
#include "JobTypeControls.h"

#include <gtest/gtest.h>

#include "AddressControls.h"
#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "UICommand.h"
#include "constraints/CstResults.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

// The elements set up in the tests refer to the fixture's child windows by these ids.
constexpr int kEditId = 960, kSpinId = 962, kLabelId = 963, kOkId = 964;

// Adds an edit box, an up-down control, a label and a button to the test page, and seeds the job
// type and copies settings. The tests bind these windows to controls through world_.elements and
// read the results back from world_ and from the windows.
class JobTypeTest : public PageTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the children below are created on page_.
    PageTest::SetUp();
    // The up-down window class has to be registered before a window of that class can be created.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    edit_ = Child(u"Edit", kEditId, 10, 300);
    spin_ = Child(UPDOWN_CLASSW, kSpinId, 140, 300);
    Child(u"Static", kLabelId, 10, 270);
    ok_ = Child(u"Button", kOkId, 200, 300);
    // The order of the options matters: the tests select sample print as list index 2 and expect
    // normal print at index 0.
    world_.features["JobType"].displayName = u"Job type";
    world_.features["JobType"].options = {{"NormalPrint", u"Normal"}, {"SecurePrint", u"Secure"},
                                          {"SamplePrint", u"Sample"}};
    world_.values["JobType"] = "NormalPrint";
    Feature& copies = world_.features["Copies"];
    copies.displayName = u"Copies";
    copies.attributes = {{"*InputType:", {"Integer"}}, {"*MinValue:", {"1"}}, {"*MaxValue:", {"999"}}};
    // Starts at the count that sample print refuses; tests that need another count overwrite it.
    world_.numbers["Copies"] = 1;
    // Loaded strings carry their own id, so a test can tell which message was shown, and the two
    // placeholders let the inserted names appear in the text.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2";
          return true;
        });
  }
  // Takes any message boxes still recorded, so that they do not show up in the next test.
  void TearDown() override {
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // For a child window the menu argument of CreateWindowExW carries the control id, hence the
  // cast.
  HWND Child(const char16_t* cls, int id, int x, int y) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, 120, 22, page_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Brings a box up as a dialog would: Init first, then the WM_INITDIALOG handling.
  template <class Box>
  void Start(Box& box) {
    box.Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    box.OnInit(init);
  }
  // Takes the recorded boxes, so a second call reports only newer ones. The first five characters
  // are the "S" and a four-digit id: "S4144 %1 %2" becomes "S4144".
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& box : Stand::TakeMessageBoxes()) out.push_back(box.caption.substr(0, 5));
    return out;
  }

  HWND edit_ = nullptr, spin_ = nullptr, ok_ = nullptr;
};

// The casts check for the derived class, since a plain base control under the same name would also
// be non-null. The two D075 names show that the creator serves the address dialog as well.
TEST_F(JobTypeTest, TheFactoryMakesTheseControlsByName) {
  world_.elements["CMB_T013_JobType"] = Element{9, 102, 101, "JobType"};
  world_.elements["SPN_T013_Copies"] = Element{19, kEditId, kLabelId, "Copies", "", {}, kSpinId};
  world_.elements["EDT_D005_MailboxNumber"] = Element{12, kEditId, kLabelId, "Copies"};
  world_.elements["EDT_D075_SpecifyURL"] = Element{12, kEditId, kLabelId, "SpecifyURL"};
  world_.elements["BTN_D075_OK"] = Element{14, kOkId, 0, "URLOk"};
  CCtrCreator creator(&host_, &world_.data);
  // CreateControl hands over ownership, so each control is held in a unique_ptr.
  std::unique_ptr<CCtrlBase> combo(creator.CreateControl("CMB_T013_JobType", page_, "TAB_T013_Basic", nullptr));
  std::unique_ptr<CCtrlBase> spin(creator.CreateControl("SPN_T013_Copies", page_, "TAB_T013_Basic", nullptr));
  std::unique_ptr<CCtrlBase> box(creator.CreateControl("EDT_D005_MailboxNumber", page_, "DLG_D005", nullptr));
  std::unique_ptr<CCtrlBase> url(creator.CreateControl("EDT_D075_SpecifyURL", page_, "DLG_D075_EnterURL", nullptr));
  std::unique_ptr<CCtrlBase> ok(creator.CreateControl("BTN_D075_OK", page_, "DLG_D075_EnterURL", nullptr));
  EXPECT_NE(dynamic_cast<CComboBox_JobType*>(combo.get()), nullptr);
  EXPECT_NE(dynamic_cast<CSpinEditBox_Copies*>(spin.get()), nullptr);
  EXPECT_NE(dynamic_cast<CEditBox_MailBoxNumber*>(box.get()), nullptr);
  EXPECT_NE(dynamic_cast<CEditBox_URL*>(url.get()), nullptr);
  EXPECT_NE(dynamic_cast<CButton_URLOk*>(ok.get()), nullptr);
}

// Runs the same selection with one copy and with two. With 1 the stored type stays "NormalPrint"
// and a message appears; with 2 "SamplePrint" is stored silently.
TEST_F(JobTypeTest, SamplePrintIsNotAppliedWithOneCopy) {
  world_.elements["CMB_T013_JobType"] = Element{9, 102, 101, "JobType"};
  struct Case {
    LONG copies;
    const char* after;
    bool message;
  };
  for (const Case& c : {Case{1, "NormalPrint", true}, Case{2, "SamplePrint", false}}) {
    SCOPED_TRACE(c.copies);
    // Both settings are reset for each case, because the accepted case changes the job type.
    world_.values["JobType"] = "NormalPrint";
    world_.numbers["Copies"] = c.copies;
    CComboBox_JobType combo(&host_, &world_.data, page_, "CMB_T013_JobType");
    Start(combo);
    // CB_SETCURSEL does not send CBN_SELCHANGE, so the handler is called by hand below.
    SendMessageW(Item(102), CB_SETCURSEL, 2, 0);
    // The answer is queued before the handler runs, because the message box is answered inside
    // that call.
    if (c.message) Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo change(WM_COMMAND, MAKEWPARAM(102, CBN_SELCHANGE), 0, page_);
    // The result is 1 whether the choice was applied or refused, so only the stored value and the
    // message tell the cases apart.
    EXPECT_EQ(combo.OnSelChange(change), 1);
    EXPECT_EQ(world_.values["JobType"], c.after);
    EXPECT_EQ(Captions(), c.message ? std::vector<std::u16string>{u"S4144"} : std::vector<std::u16string>{});
    // The refresh puts the box back on the stored job type.
    CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
    combo.Update(refresh);
    // Index 0 is normal print, still stored after the refusal; index 2 is the accepted sample
    // print.
    EXPECT_EQ(SendMessageW(Item(102), CB_GETCURSEL, 0, 0), c.message ? 0 : 2);
  }
}

// The limit applies to the count after the step: 2 - 1 = 1 is refused, while 3 - 1 = 2 and 2 + 1 =
// 3 are stored.
TEST_F(JobTypeTest, InSamplePrintTheCopiesCannotGoBelowTwo) {
  world_.elements["SPN_T013_Copies"] = Element{19, kEditId, kLabelId, "Copies", "", {}, kSpinId};
  world_.values["JobType"] = "SamplePrint";
  struct Case {
    LONG copies;
    int delta;
    LONG after;
    bool refused;
  };
  for (const Case& c : {Case{2, -1, 2, true}, Case{3, -1, 2, false}, Case{2, 1, 3, false}}) {
    SCOPED_TRACE(c.copies);
    world_.numbers["Copies"] = c.copies;
    CSpinEditBox_Copies box(&host_, &world_.data, page_, "SPN_T013_Copies");
    Start(box);
    // The handler prefers the text in the box to the stored value, so the two are made equal here.
    SetWindowTextW(edit_, Utf8ToWide(std::to_string(c.copies)).c_str());
    if (c.refused) Stand::ScriptMessageBoxAnswer(IDOK);
    // The notification is filled in by hand and passed to the handler directly, in the form the
    // up-down control would send before it moves.
    NMUPDOWN notice{};
    notice.hdr = {spin_, static_cast<UINT_PTR>(kSpinId), UDN_DELTAPOS};
    notice.iPos = c.copies;
    notice.iDelta = c.delta;
    CMsgInfo message(WM_NOTIFY, kSpinId, reinterpret_cast<LPARAM>(&notice), page_);
    EXPECT_EQ(box.OnDeltaPos(message), 1);
    // A refused step must leave the stored count as it was.
    EXPECT_EQ(world_.numbers["Copies"], c.after);
    const auto boxes = Stand::TakeMessageBoxes();
    // An assertion rather than an expectation, because boxes[0] is read next.
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      // The not-allowed message names the change and what blocks it.
      EXPECT_NE(boxes[0].text.find(u"Copies"), std::u16string::npos) << WideToUtf8(boxes[0].caption) << "/" << WideToUtf8(boxes[0].text);
      EXPECT_NE(boxes[0].text.find(u"Sample"), std::u16string::npos) << WideToUtf8(boxes[0].text);
    }
  }
  // A typed "1" is invalid in sample print and nowhere else.
  world_.numbers["Copies"] = 2;
  CSpinEditBox_Copies box(&host_, &world_.data, page_, "SPN_T013_Copies");
  Start(box);
  std::u16string one = u"1";
  EXPECT_TRUE(box.IsInvalidInput(one));
  // The same box is asked again without a refresh: the job type is read at the time of the check,
  // not remembered.
  world_.values["JobType"] = "NormalPrint";
  EXPECT_FALSE(box.IsInvalidInput(one));
}

// Checks the whole text first in millimetres and then in inches, then the rounding on its own, and
// finally the empty summary.
TEST_F(JobTypeTest, ThePrintPositionSummaryInMillimetresAndInches) {
  world_.elements["EDT_T005_ImageShiftSummary"] = Element{12, kEditId, 0, "PrintPosition"};
  world_.features["PrintPosition"].options = {{"Adjust", u"Adjust"}};
  // The ampersand marks a mnemonic and must not appear in the title part of the summary.
  world_.features["PrintPositionTitle"].displayName = u"&Print position";
  world_.features["SpecifyPrintPosition"].options = {{"On", u"Specified"}};
  world_.features["AdjustPrintPosition"].displayName = u"&Adjust";
  world_.values["SpecifyPrintPosition"] = "On";
  world_.values["PrintPosition"] = "Adjust";
  // Shifts are stored in tenths of a millimetre, so 15 is 1.5 mm and -3 is -0.3 mm. The second
  // also checks that the sign survives a whole part of 0.
  world_.numbers["LeftRightShift"] = 15;
  world_.numbers["UpDownShift"] = -3;
  CEditBox_ImageShiftSummary box(&host_, &world_.data, page_, "EDT_T005_ImageShiftSummary", 1);
  box.Init(nullptr);
  CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
  box.Update(refresh);
  WCHAR text[256] = {};
  GetWindowTextW(edit_, text, 256);
  EXPECT_EQ(std::u16string(text), u"Print position: Specified\r\n&Adjust: X:1.5mm, Y:-0.3mm");

  // The unit is looked up at each update, so the same box switches to inches without being created
  // again.
  world_.features["Units"].attributes["DefaultOption"] = {"Inches"};
  box.Update(refresh);
  GetWindowTextW(edit_, text, 256);
  // 15 tenths of a millimetre are about 5.9 hundredths of an inch, shown as 0.06; -3 tenths are
  // about -1.2 hundredths, shown as -0.01.
  EXPECT_EQ(std::u16string(text), u"Print position: Specified\r\n&Adjust: X:0.06\", Y:-0.01\"");
  struct Case {
    int tenths;
    const char16_t* shown;
  };
  // -1 is about -0.4 hundredths and rounds to 0, which must lose its minus sign. 254 tenths of a
  // millimetre are exactly one inch.
  for (const Case& c : {Case{-1, u"0.00"}, Case{254, u"1.00"}, Case{-254, u"-1.00"}, Case{0, u"0.00"}})
    EXPECT_EQ(box.FormatTenths(c.tenths), c.shown) << c.tenths;

  // Without the first setting and with another position, no lines.
  world_.values.erase("SpecifyPrintPosition");
  // Any position other than "Adjust" leaves the shifts out, although both are still stored.
  world_.values["PrintPosition"] = "Center";
  box.Update(refresh);
  GetWindowTextW(edit_, text, 256);
  EXPECT_EQ(std::u16string(text), u"");
}

// The zoom slider's five tick labels (items 10533-10537) take the slider's
// state; the items beside them keep theirs.
TEST_F(JobTypeTest, TheZoomSlidersTickLabelsFollowItsState) {
  // The trackbar class belongs to a different common-controls group from the up-down control of
  // the fixture, so it is registered here.
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  constexpr int kSliderId = 966;
  HWND slider = Child(TRACKBAR_CLASSW, kSliderId, 10, 340);
  ASSERT_NE(slider, nullptr);
  // Creates one label more on either side of the five, to catch a range that is too wide.
  for (int id = 10532; id <= 10538; ++id) Child(u"Static", id, 10 + (id - 10532) * 30, 370);
  world_.features["AppZoomValue"].displayName = u"Zoom";
  world_.features["AppZoomValue"].attributes = {{"*MinValue:", {"25"}}, {"*MaxValue:", {"400"}}};
  world_.numbers["AppZoomValue"] = 100;
  world_.elements["SLD_T005_AppZoomValue"] = Element{16, kSliderId, 0, "AppZoomValue"};
  CCtrCreator creator(&host_, &world_.data);
  // Action 8 is expected to show the labels disabled, 9 to hide them and 0 to show them enabled.
  // With 0 last, the test also proves that hidden labels come back.
  const struct {
    LONG action;
    bool shown, enabled;
  } rows[] = {{8, true, false}, {9, false, false}, {0, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    // The action is set before the control is created and refreshed, so that the refresh picks it
    // up.
    world_.actions["AppZoomValue"] = row.action;
    std::unique_ptr<CCtrlBase> control(creator.CreateControl("SLD_T005_AppZoomValue", page_, "TAB_T005", nullptr));
    ASSERT_NE(dynamic_cast<CSliderCtrl_AppZoomValue*>(control.get()), nullptr);
    control->Init(nullptr);
    CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
    control->Update(refresh);
    control->ApplyState();
    for (int id = 10533; id <= 10537; ++id) {
      EXPECT_EQ(Shown(id), row.shown) << id;
      EXPECT_EQ(Enabled(id), row.enabled) << id;
    }
    EXPECT_EQ(Enabled(kSliderId), row.enabled);
    // The neighbours must stay visible and enabled in every row, including the one that hides the
    // five.
    for (int id : {10532, 10538}) {
      EXPECT_TRUE(Shown(id)) << id;
      EXPECT_TRUE(Enabled(id)) << id;
    }
  }
}

// The toner-save title takes the state of the check box when the layout
// binds it to "TonerSaveTitle", of the combo box when to
// "TonerSaveTitleComboBox"; bound otherwise it keeps its own.
TEST_F(JobTypeTest, TheTonerSaveTitleFollowsTheControlItIsBoundTo) {
  constexpr int kCheckId = 967, kComboId = 968, kTitleId = 969;
  Child(u"Button", kCheckId, 10, 340);
  Child(u"ComboBox", kComboId, 140, 340);
  Child(u"Static", kTitleId, 10, 370);
  world_.features["TonerSave"].displayName = u"Toner save";
  world_.features["TonerSave"].options = {{"Off", u"Off"}, {"On", u"On"}};
  world_.values["TonerSave"] = "Off";
  // Both controls are bound to the same setting and therefore get the same action; only the title
  // binding differs between the rows.
  world_.elements["CHK_T005_TonerSave"] = Element{18, kCheckId, 0, "TonerSave"};
  world_.elements["CMB_T005_TonerSave"] = Element{9, kComboId, 0, "TonerSave"};
  CCtrCreator creator(&host_, &world_.data);
  // Each row names the control, the feature the title is bound to, the action, and the state the
  // title should end in. Where control and title do not belong together, the title should stay
  // visible and enabled.
  const struct {
    const char* control;
    const char* title;
    LONG action;
    bool shown, enabled;
  } rows[] = {
      {"CHK_T005_TonerSave", "TonerSaveTitle", 8, true, false},
      {"CHK_T005_TonerSave", "TonerSaveTitle", 9, false, false},
      {"CHK_T005_TonerSave", "TonerSaveTitleComboBox", 8, true, true},
      {"CMB_T005_TonerSave", "TonerSaveTitleComboBox", 8, true, false},
      {"CMB_T005_TonerSave", "TonerSaveTitleComboBox", 9, false, false},
      {"CMB_T005_TonerSave", "TonerSaveTitle", 8, true, true},
      {"CMB_T005_TonerSave", "OtherTitle", 9, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.control) + " " + row.title + " " + std::to_string(row.action));
    // Rebinds the title for this row; the control compares this feature name with its own.
    world_.elements["TXT_T005_TonerSave"] = Element{8, kTitleId, 0, row.title};
    world_.actions["TonerSave"] = row.action;
    // An earlier row may have left the title hidden or disabled. It has to start visible and
    // enabled, or an untouched title could not be told from a changed one.
    ShowWindow(Item(kTitleId), SW_SHOW);
    EnableWindow(Item(kTitleId), TRUE);
    std::unique_ptr<CCtrlBase> control(creator.CreateControl(row.control, page_, "TAB_T005", nullptr));
    ASSERT_NE(control, nullptr);
    const bool check = std::string(row.control) == "CHK_T005_TonerSave";
    // The two checks together require the right class for the name and rule out the other one.
    EXPECT_EQ(check, dynamic_cast<CCheckBox_TonerSave*>(control.get()) != nullptr);
    EXPECT_EQ(!check, dynamic_cast<CComboBox_TonerSave*>(control.get()) != nullptr);
    control->Init(nullptr);
    CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
    control->Update(refresh);
    control->ApplyState();
    // Both actions used here disable the control itself, so a title that stays enabled was really
    // left alone.
    EXPECT_EQ(Enabled(check ? kCheckId : kComboId), false);
    EXPECT_EQ(Shown(kTitleId), row.shown);
    EXPECT_EQ(Enabled(kTitleId), row.enabled);
  }
}

// Covers the check of typed text, the two directions between an empty box and 0, and a number
// above the maximum.
TEST_F(JobTypeTest, TheMailboxNumberTakesDigitsOnlyAndShowsZeroEmpty) {
  world_.elements["EDT_D005_MailboxNumber"] = Element{12, kEditId, kLabelId, "MailboxNumber"};
  Feature& number = world_.features["MailboxNumber"];
  number.displayName = u"Mailbox";
  // The range 0 to 99 puts the limit between the cases "99" and "100".
  number.attributes = {{"*InputType:", {"Integer"}}, {"*MinValue:", {"0"}}, {"*MaxValue:", {"99"}}};
  world_.numbers["MailboxNumber"] = 0;
  CEditBox_MailBoxNumber box(&host_, &world_.data, page_, "EDT_D005_MailboxNumber", kSuffixLabel, 1);
  Start(box);
  struct Case {
    std::u16string text;
    bool invalid;
  };
  // "-5", "+3" and "12a" fail on a character, "100" on the range, and the fourteen nines on their
  // length before any conversion to a number.
  for (const Case& c : {Case{u"", false}, Case{u"0", false}, Case{u"99", false}, Case{u"100", true},
                        Case{u"-5", true}, Case{u"12a", true}, Case{u"+3", true}, Case{u"99999999999999", true}}) {
    std::u16string text = c.text;
    EXPECT_EQ(box.IsInvalidInput(text), c.invalid) << WideToUtf8(c.text);
  }
  // An empty box is stored as 0 and a stored 0 comes back empty.
  world_.numbers["MailboxNumber"] = 7;
  // The setting was 7 just before, so the 0 expected below can only come from this empty box.
  SetWindowTextW(edit_, u"");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  EXPECT_TRUE(box.Validate(ok));
  EXPECT_EQ(world_.numbers["MailboxNumber"], 0);
  // The value is turned into text and reaches the class's SetText, which blanks "0"; 12 below goes
  // through unchanged.
  box.SetValueText(0);
  WCHAR text[32] = {};
  GetWindowTextW(edit_, text, 32);
  EXPECT_EQ(std::u16string(text), u"");
  box.SetValueText(12);
  GetWindowTextW(edit_, text, 32);
  EXPECT_EQ(std::u16string(text), u"12");
  // A number above the maximum keeps the dialog with the range message.
  SetWindowTextW(edit_, u"120");
  Stand::ScriptMessageBoxAnswer(IDOK);
  // 120 lies above the maximum of 99, so validation fails, shows one message and leaves the 0
  // stored earlier.
  EXPECT_FALSE(box.Validate(ok));
  EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4030"});
  EXPECT_EQ(world_.numbers["MailboxNumber"], 0);
}

// Runs the same steps for the e-mail and the URL dialog. OK first follows the stored address at a
// refresh and then the typed text on EN_UPDATE.
TEST_F(JobTypeTest, TheAddressOkButtonsAreEnabledExactlyWhileThereIsText) {
  struct Dialog {
    const char* edit;
    const char* ok;
    const char* setting;
  };
  for (const Dialog& d : {Dialog{"EDT_D027_EMailAddress", "BTN_D027_OK", "EMailAddress"},
                          Dialog{"EDT_D075_SpecifyURL", "BTN_D075_OK", "SpecifyURL"}}) {
    SCOPED_TRACE(d.edit);
    world_.elements[d.edit] = Element{12, kEditId, kLabelId, d.setting};
    world_.elements[d.ok] = Element{14, kOkId, 0, std::string(d.setting) + "Ok"};
    // The OK button is bound to a feature of its own, named after the address setting with "Ok"
    // added.
    world_.features[std::string(d.setting) + "Ok"].options = {{"On"}};
    Feature& address = world_.features[d.setting];
    address.displayName = u"Address";
    address.attributes = {{"*MaxLength:", {"64"}}, {"*MinLength:", {"0"}}, {"*InputType:", {"Text"}}};
    // The addresses are kept in the wide-string map, apart from the values and numbers other tests
    // use.
    world_.wide[d.setting] = u"";
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> edit(creator.CreateControl(d.edit, page_, "D", nullptr));
    std::unique_ptr<CCtrlBase> ok(creator.CreateControl(d.ok, page_, "D", nullptr));
    // Both pointers are used right away, so the test stops here if either control was not created.
    ASSERT_TRUE(edit && ok);
    edit->Init(nullptr);
    ok->Init(nullptr);
    CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
    // An empty stored address dims OK at the refresh.
    ok->Update(refresh);
    EXPECT_FALSE(IsWindowEnabled(ok_));
    // This address stays stored during the typing steps below, so an OK button dimmed by empty
    // text shows that the typed text decides.
    world_.wide[d.setting] = u"a@b";
    ok->Update(refresh);
    EXPECT_TRUE(IsWindowEnabled(ok_));
    // While typing, the box decides.
    for (const char16_t* text : {u"", u"x", u""}) {
      SetWindowTextW(edit_, text);
      // The notification is built by hand and given to the edit control, which has to find the OK
      // button on the page itself.
      CMsgInfo update(WM_COMMAND, MAKEWPARAM(kEditId, EN_UPDATE), reinterpret_cast<LPARAM>(edit_), page_);
      edit->OnCommand(update);
      // OK must be enabled exactly when the text has a first character.
      EXPECT_EQ(IsWindowEnabled(ok_) != FALSE, text[0] != 0) << WideToUtf8(text);
    }
    // An unreadable address counts as empty.
    world_.wide.erase(d.setting);
    // The last typed text was empty and left OK disabled. It is enabled again so that the refresh
    // has to do the dimming.
    EnableWindow(ok_, TRUE);
    ok->Update(refresh);
    EXPECT_FALSE(IsWindowEnabled(ok_));
  }
}

// A dialog hot key pressed in the e-mail box leaves for item 3604 without
// checking the address, and the focus loss that follows checks nothing
// either; the URL box checks as every box does.
TEST_F(JobTypeTest, AHotKeyInTheEmailBoxLeavesForItem3604WithoutChecking) {
  // The hot key should move the focus to this button.
  HWND wayOut = Child(u"Button", 3604, 200, 340);
  // Makes "A" the only letter in the hot key table; the test presses it below.
  world_.values["HotKeyTable"] = "A";
  struct Case {
    const char* edit;
    const char* setting;
    bool leaves;
  };
  for (const Case& c : {Case{"EDT_D027_EMailAddress", "EMailAddress", true},
                        Case{"EDT_D075_SpecifyURL", "SpecifyURL", false}}) {
    SCOPED_TRACE(c.edit);
    world_.elements[c.edit] = Element{12, kEditId, kLabelId, c.setting};
    Feature& address = world_.features[c.setting];
    address.displayName = u"Address";
    // At most three characters: the stored "a@b" just fits, and the text typed below is too long,
    // so a check that runs is bound to complain.
    address.attributes = {{"*MaxLength:", {"3"}}, {"*MinLength:", {"0"}}, {"*InputType:", {"Text"}}};
    world_.wide[c.setting] = u"a@b";
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> box(creator.CreateControl(c.edit, page_, "D", nullptr));
    ASSERT_TRUE(box);
    Start(*box);
    SetFocus(edit_);
    SetWindowTextW(edit_, u"far too long");
    // Drops boxes recorded so far, so that the counts below belong to the key press alone.
    Stand::TakeMessageBoxes();
    // Only the URL box is expected to show a message, so only its case needs an answer.
    if (!c.leaves) Stand::ScriptMessageBoxAnswer(IDOK);
    // SendMessageW returns after the key has been handled, so focus and messages can be checked at
    // once.
    SendMessageW(edit_, WM_SYSKEYDOWN, 'A', 0);
    // The e-mail box gives the focus to the button; the URL box fails its check and keeps it.
    EXPECT_EQ(GetFocus(), c.leaves ? wayOut : edit_);
    EXPECT_EQ(Captions().size(), c.leaves ? 0u : 1u);
    if (c.leaves) {
      // The focus loss is reported by hand, and even now the text that is too long must raise no
      // message.
      CMsgInfo kill(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit_), page_);
      box->OnCommand(kill);
      EXPECT_TRUE(Captions().empty());
    }
    // Neither path may store the text: one box skips the check and the other fails it.
    EXPECT_EQ(world_.wide[c.setting], u"a@b") << "nothing stored";
  }
}

// Cancels the dialog in three situations: no URL, no URL with the change refused, and a URL
// present. Only the first may write anything to the two browser settings.
TEST_F(JobTypeTest, CancellingTheUrlDialogWithoutAUrlSwitchesTheBrowserOff) {
  world_.elements["DLG_D075_EnterURL"] = Element{2, 3102};
  // Supplies the test's own module for exactly this library and resource, and null for any other
  // request.
  ON_CALL(world_.data, GetModule(_, _, _, _))
      .WillByDefault([this](const std::u16string& libs, WORD res, LPCWSTR, DWORD) -> HMODULE {
        return libs == u"QVSRES.DLL" && res == 3102 ? module_ : nullptr;
      });
  // Stands in for the constraint check. Only "LaunchWebBrowser=Off" can be solved, and the
  // solution carries a second setting, so the test sees whether the complete solution is written.
  ON_CALL(world_.data, EvaluateSettingChange(_, _, _, _, _))
      .WillByDefault([this](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& out) {
        if (f != "LaunchWebBrowser" || o != "Off" || world_.refused.count("LaunchWebBrowser=Off")) return false;
        out.AddSolution("LaunchWebBrowser", "Off");
        out.AddSolution("SpecifyURLShown", "False");
        return true;
      });
  struct Case {
    std::u16string url;
    bool refused;
    std::vector<std::string> writes;
  };
  // The refused case expects no writes at all, so the second setting must not be changed without
  // the first.
  for (const Case& c : {Case{u"", false, {"LaunchWebBrowser=Off", "SpecifyURLShown=False"}},
                        Case{u"", true, {}}, Case{u"https://acct.example/in", false, {}}}) {
    SCOPED_TRACE(WideToUtf8(c.url) + (c.refused ? " refused" : ""));
    world_.wide["SpecifyURL"] = c.url;
    // The refusals and the write log are carried over between cases unless they are cleared.
    world_.refused.clear();
    if (c.refused) world_.refused.insert("LaunchWebBrowser=Off");
    world_.writes.clear();
    CDspDlg dialog(&host_, &world_.data, "DLG_D075_EnterURL", true);
    // The click is scripted in advance because the dialog runs inside Execute, which returns only
    // after it has closed.
    Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDCANCEL)});
    // The result is IDCANCEL in all three cases, whether or not the browser was switched off.
    EXPECT_EQ(CUICmd_OpenDlg_SpecifyURL(&dialog, &world_.data).Execute(), IDCANCEL);
    std::vector<std::string> written;
    // Keeps only writes whose text begins with one of the two setting names, in the order they
    // were made, so that other writes by the dialog do not affect the comparison.
    for (const auto& w : world_.writes)
      if (w.rfind("LaunchWebBrowser", 0) == 0 || w.rfind("SpecifyURLShown", 0) == 0) written.push_back(w);
    EXPECT_EQ(written, c.writes);
  }
}

}  // namespace
}  // namespace Qvpf
