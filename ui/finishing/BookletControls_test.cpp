// The booklet subset limit, the booklet, folding and poster-booklet
// dialogs' controls and the unit controls that follow another setting, over
// the fake data manager and child windows of the sample's page template.
#include "BookletControls.h"

#include <gtest/gtest.h>

#include <tuple>

#include "CtrCreator.h"
#include "DspCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace booklet_tests {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// Exercises the subset limit, the finishing dialogs' controls and their factory by changing a fake
// data manager and reading back what was stored, displayed or posted. The fixture starts in the
// limit case, so a test leaves it by changing single entries of world_. Controls are mostly made
// through CCtrCreator from an entry in world_.elements, which must exist before CreateControl, and
// go through Init before a refresh or notification reaches them. Notifications are built by hand
// and passed straight to the control's methods. Tables of cases share one fixture, so values carry
// over from row to row unless the loop resets them.
constexpr int kEditId = 960, kSpinId = 962, kLabelId = 963;

// Adds an edit, a spin and a label with fixed ids to the page of PageTest, so that an Element
// entry can name real child windows. The children hang on page_, so the base SetUp has to run
// first, and the base TearDown runs last.
class BookletTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The up-down window class exists only after this registration; without it the creation of the
    // spin child below would fail.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    edit_ = Child(u"Edit", kEditId, 10, 300);
    Child(UPDOWN_CLASSW, kSpinId, 140, 300);
    Child(u"Static", kLabelId, 10, 270);
    // The inner handler agrees to everything by default, so an action, cause or solution seen in a
    // test was added by the handler under test. A later ON_CALL in a test takes precedence over
    // these two.
    ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _)).WillByDefault(Return(true));
    ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _)).WillByDefault(Return(true));
    // Every string id loads, for example id 12 as "S12 %1 %2", so a message text is never missing
    // and keeps two places for inserts.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2";
          return true;
        });
    // The first three settings, together with 10 sheets over a maximum of 3, make up the limit
    // case. Changing any one of them, or taking the count down to 3, leaves it.
    world_.values = {{"PageLayout", "Booklet"},      {"Divide", "CustomSubsets"}, {"BookletFinishing", "FoldAndStaple"},
                     {"FoldingType", "BiFoldSingleInside"}, {"MaxBookletNumber", "Max_3"}, {"PDLKind", "PCL"}};
    world_.numbers["SheetsPerSubsets"] = 10;
    Feature& count = world_.features["SheetsPerSubsets"];
    count.displayName = u"Sheets per subset";
    // The range of 1 to 99 leaves a typed 10 valid for the device, so that only the booklet limit
    // can object to it.
    count.attributes = {{"*InputType:", {"Integer"}}, {"*MinValue:", {"1"}}, {"*MaxValue:", {"99"}}};
  }
  void TearDown() override {
    // Discards message boxes a test left recorded, so that they are not counted by the next test
    // that expects none or exactly one.
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  HWND Child(const char16_t* cls, int id, int x, int y) {
    // For a child window the menu argument carries the control id, which is how the ids in an
    // Element entry find these windows.
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, 120, 22, page_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Brings a control to the state it has in an opened dialog: Init first, then the WM_INITDIALOG
  // step. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
  template <class Control>
  void Start(Control& control) {
    ASSERT_TRUE(control.Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    control.OnInit(init);
  }
  // Counts the kMsgUpdateAll messages posted to the page and removes them, so a second call counts
  // only what was posted since the first. The filter leaves other messages in the queue.
  int TakeUpdateRequests() {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, page_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE)) ++n;
    return n;
  }

  HWND edit_ = nullptr;
};

TEST_F(BookletTest, TheMaximumIsTheNumberAfterTheLastUnderscore) {
  struct Case {
    const char* keyword;  // null: unreadable
    int maximum;
  };
  // "A_B_15" shows that the last underscore counts, and "Max_7x" that reading stops at the first
  // non-digit with 7. "Max_x", "Max_" and an unreadable keyword all end in 0, which the limit code
  // takes as no known maximum.
  for (const Case& c : {Case{"Max_20", 20}, Case{"A_B_15", 15}, Case{"12", 12}, Case{"Max_x", 0}, Case{"Max_7x", 7},
                        Case{"Max_", 0}, Case{nullptr, 0}}) {
    SCOPED_TRACE(c.keyword ? c.keyword : "(unreadable)");
    if (c.keyword)
      world_.values["MaxBookletNumber"] = c.keyword;
    else
      world_.values.erase("MaxBookletNumber");
    EXPECT_EQ(GetMaxBookletNumber(&world_.data), c.maximum);
  }
}

// Runs Evaluate and ChangeSetting of each handler on the same proposed change. The two must agree
// on the limit case: a row with an action also has a solution, and a row without one has neither.
TEST_F(BookletTest, TheHandlersLowerTheCountOnlyInTheLimitCase) {
  enum Kind { kDivide, kFinishing, kFolding };
  struct Case {
    Kind kind;
    const char* pdl;
    const char* feature;
    const char* option;
    LONG count;
    const char* maximum;
    LONG action;  // 0: left as the inner handler left it
    CstEntryList causes;
    CstEntryList solutions;
  };
  // The causes name the settings as they stand while the change is judged, so the count appears as
  // 10 and not as the lowered 3.
  const CstEntryList ktwCauses = {{"SheetsPerSubsets", "10", 0},
                                  {"PageLayout", "Booklet", 0},
                                  {"Divide", "CustomSubsets", 0},
                                  {"BookletFinishing", "FoldAndStaple", 0}};
  const CstEntryList lowered = {{"SheetsPerSubsets", "3", 0}};
  // The limit case needs more sheets than the maximum: 3 against "Max_3" is left alone, as is 10
  // against "A_B_15", while 20 against "A_B_15" is lowered to 15. PDLKind also decides:
  // BookletFinishing acts in the "PS" row but not under "PCL", and FoldingType acts under "PS" but
  // not under "KTW". Divide acts under both "KTW" and "PCL", but only "KTW" gets the asking action
  // with its causes.
  const Case cases[] = {
      {kDivide, "KTW", "Divide", "CustomSubsets", 10, "Max_3", kActionSelectionChange, ktwCauses, lowered},
      {kDivide, "PCL", "Divide", "CustomSubsets", 10, "Max_3", kActionSilentChange, {}, lowered},
      {kDivide, "PCL", "Divide", "CustomSubsets", 3, "Max_3", 0, {}, {}},
      {kDivide, "PCL", "Divide", "None", 10, "Max_3", 0, {}, {}},
      // No known maximum holds nothing back.
      {kDivide, "PCL", "Divide", "CustomSubsets", 10, "Max_x", 0, {}, {}},
      {kDivide, "KTW", "Divide", "CustomSubsets", 10, nullptr, 0, {}, {}},
      {kFinishing, "PS", "BookletFinishing", "FoldAndStaple", 10, "Max_3", kActionSilentChange, {}, lowered},
      {kFinishing, "PCL", "BookletFinishing", "FoldAndStaple", 10, "Max_3", 0, {}, {}},
      {kFinishing, "PS", "BookletFinishing", "Fold", 10, "Max_3", 0, {}, {}},
      {kFolding, "PS", "FoldingType", "BiFoldAndStapleMultiple", 10, "A_B_15", 0, {}, {}},
      {kFolding, "PS", "FoldingType", "BiFoldAndStapleMultiple", 20, "A_B_15", kActionSilentChange, {},
       {{"SheetsPerSubsets", "15", 0}}},
      {kFolding, "KTW", "FoldingType", "BiFoldAndStapleMultiple", 20, "A_B_15", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pdl) + " " + c.feature + "=" + c.option + " " + std::to_string(c.count));
    world_.values["PDLKind"] = c.pdl;
    world_.numbers["SheetsPerSubsets"] = c.count;
    if (c.maximum)
      world_.values["MaxBookletNumber"] = c.maximum;
    else
      world_.values.erase("MaxBookletNumber");
    // The base pointer lets one loop drive all three handlers through the shared Evaluate and
    // ChangeSetting; only ExceedsBookletLimit and, for Divide, SetLimitAction differ behind it.
    std::unique_ptr<CCstHandler_BookletLimit> handler;
    if (c.kind == kDivide) handler = std::make_unique<CCstHandler_Divide>(&world_.cst, &world_.data);
    if (c.kind == kFinishing) handler = std::make_unique<CCstHandler_BookletFinishing>(&world_.cst, &world_.data);
    if (c.kind == kFolding) handler = std::make_unique<CCstHandler_FoldingType>(&world_.cst, &world_.data);
    CWhyCstInfo why;
    EXPECT_TRUE(handler->Evaluate(nullptr, 0, c.feature, c.option, why, false));
    EXPECT_EQ(why.GetAction(), c.action);
    EXPECT_EQ(why.GetCauses(), c.causes);
    CFinalSolutionsInfo solutions;
    // ChangeSetting is given no result of Evaluate, so it has to find the limit case again from
    // the stored settings and the proposed option.
    EXPECT_TRUE(handler->ChangeSetting(nullptr, 0, c.feature, c.option, solutions));
    EXPECT_EQ(solutions.GetSolutions(), c.solutions);
  }
}

// The settings and "KTW" would otherwise give the asking action with four causes and a solution of
// 3 sheets. A false from the inner handler has to win: the result stays false, and neither the
// causes nor the solutions are touched.
TEST_F(BookletTest, AnInnerRefusalIsPassedOnWithNothingAdded) {
  ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _)).WillByDefault(Return(false));
  ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _)).WillByDefault(Return(false));
  world_.values["PDLKind"] = "KTW";
  CCstHandler_Divide handler(&world_.cst, &world_.data);
  CWhyCstInfo why;
  EXPECT_FALSE(handler.Evaluate(nullptr, 0, "Divide", "CustomSubsets", why, false));
  EXPECT_EQ(why.GetAction(), 0);
  EXPECT_TRUE(why.GetCauses().empty());
  CFinalSolutionsInfo solutions;
  EXPECT_FALSE(handler.ChangeSetting(nullptr, 0, "Divide", "CustomSubsets", solutions));
  EXPECT_TRUE(solutions.GetSolutions().empty());
}

// Action 8 is the dimming one. Both options of a group must carry it before the title does: 8 and
// 8 give 8, a single 8 gives 0, and 8 with 9 gives 0 as well, because 9 is a different action. The
// two titles are worked out separately, so a dimmed single group leaves the multiple title at 0.
TEST_F(BookletTest, AFoldingTitleIsDimmedOnlyWhenItsWholeGroupIs) {
  CCstHandler_FoldingType handler(&world_.cst, &world_.data);
  struct Case {
    std::map<std::pair<std::string, std::string>, LONG> options;
    LONG single, multiple;
  };
  const Case cases[] = {
      {{{{"FoldingType", "BiFoldSingleInside"}, 8}, {{"FoldingType", "BiFoldSingleOutside"}, 8}}, 8, 0},
      {{{{"FoldingType", "BiFoldSingleInside"}, 8}}, 0, 0},
      {{{{"FoldingType", "BiFoldSingleInside"}, 8}, {{"FoldingType", "BiFoldSingleOutside"}, 9}}, 0, 0},
      {{{{"FoldingType", "BiFoldMutiple"}, 8}, {{"FoldingType", "BiFoldAndStapleMultiple"}, 8}}, 0, 8},
  };
  for (const Case& c : cases) {
    // Replaces the whole map, so an option missing from a row has no action left over from the row
    // before.
    world_.optionActions = c.options;
    EXPECT_EQ(handler.GetFeatureAction("BiFoldSingleTitle"), c.single);
    EXPECT_EQ(handler.GetFeatureAction("BiFoldMultipleTitle"), c.multiple);
  }
  // Any other feature is the engine's.
  world_.actions["FoldingType"] = 6;
  EXPECT_EQ(handler.GetFeatureAction("FoldingType"), 6);
}

TEST_F(BookletTest, TypingOverTheLimitInTheBookletDialogsSwitchesFoldingOffSilently) {
  world_.elements["EDT_D016_SheetsPerSubsets"] = Element{12, kEditId, kLabelId, "SheetsPerSubsets"};
  // Starts at the maximum of 3, which is still within the limit, so that the typed 10 is what
  // completes the limit case.
  world_.numbers["SheetsPerSubsets"] = 3;
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> control(
      creator.CreateControl("EDT_D016_SheetsPerSubsets", page_, "DLG_D016_BookletCreation", nullptr));
  auto* box = dynamic_cast<CEditBox_SheetsPerSubsets*>(control.get());
  ASSERT_NE(box, nullptr);
  Start(*box);
  SetWindowTextW(edit_, u"10");
  // Forgets what starting the control may have written; the list compared below then holds only
  // the writes made on losing focus.
  world_.writes.clear();
  CMsgInfo leave(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit_), page_);
  box->OnKillFocus(leave);
  EXPECT_EQ(world_.numbers["SheetsPerSubsets"], 10);
  // The new count of 10 is kept and folding gives way. BookletFinishing is switched off before
  // FoldingType, and the comparison fixes that order.
  EXPECT_EQ(world_.writes, (std::vector<std::string>{"BookletFinishing=Off", "FoldingType=Off"}));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  // Within the limit nothing is switched.
  world_.values["BookletFinishing"] = "FoldAndStaple";
  world_.writes.clear();
  SetWindowTextW(edit_, u"2");
  box->OnKillFocus(leave);
  EXPECT_EQ(world_.numbers["SheetsPerSubsets"], 2);
  EXPECT_TRUE(world_.writes.empty());
}

// Here the user chooses: Yes keeps the 10 sheets and switches both folding settings off, No keeps
// the folding settings and returns both the stored and the shown count to 3. Either answer ends in
// exactly one update request, since the other controls must follow in both cases.
TEST_F(BookletTest, TypingOverTheLimitInThePosterBookletDialogAsks) {
  world_.elements["SPN_D061_SheetsPerSubsets"] = Element{19, kEditId, kLabelId, "SheetsPerSubsets", "", {}, kSpinId};
  struct Case {
    int answer;
    const char* finishing;
    LONG count;
    std::u16string text;
    int updates;
  };
  for (const Case& c : {Case{IDYES, "Off", 10, u"10", 1}, Case{IDNO, "FoldAndStaple", 3, u"3", 1}}) {
    SCOPED_TRACE(c.answer);
    // The Yes row switches these settings off, so they are put back each time; otherwise the No
    // row would start outside the limit case and no question would appear.
    world_.values["BookletFinishing"] = "FoldAndStaple";
    world_.values["FoldingType"] = "BiFoldAndStapleMultiple";
    // The fake keeps the number and the text of a feature in separate maps, so both must start at
    // 3. The No answer is checked on the text.
    world_.numbers["SheetsPerSubsets"] = 3;
    world_.wide["SheetsPerSubsets"] = u"3";
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> control(
        creator.CreateControl("SPN_D061_SheetsPerSubsets", page_, "DLG_D061_PosterBooklet", nullptr));
    auto* box = dynamic_cast<CSpinEditBox_SheetsPerSubsets*>(control.get());
    ASSERT_NE(box, nullptr);
    Start(*box);
    // Drops requests posted while the control started, so that the count at the end belongs to the
    // focus change alone.
    TakeUpdateRequests();
    SetWindowTextW(edit_, u"10");
    // The answer has to be queued before the focus change, because the message box is raised and
    // answered inside OnKillFocus.
    Stand::ScriptMessageBoxAnswer(c.answer);
    CMsgInfo leave(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit_), page_);
    box->OnKillFocus(leave);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // 0x44 is MB_YESNO (0x04) with MB_ICONINFORMATION (0x40).
    EXPECT_EQ(boxes[0].type, 0x44u);
    EXPECT_EQ(world_.values["BookletFinishing"], c.finishing);
    EXPECT_EQ(world_.values["FoldingType"], c.answer == IDYES ? "Off" : "BiFoldAndStapleMultiple");
    if (c.answer == IDNO) EXPECT_EQ(world_.wide["SheetsPerSubsets"], u"3");
    EXPECT_EQ(TextOf(kEditId), c.text);
    EXPECT_EQ(TakeUpdateRequests(), c.updates);
  }
}

// Rules with action 9 hide their control and rules with action 8 dim it. The direction differs
// too: some hold while the setting equals a value (CenterMargin "Off"), others while it differs
// (PageLayout not "Booklet").
TEST_F(BookletTest, TheUnitControlsFollowTheirSetting) {
  world_.features["Units"].options = {{"Millimeter", u"mm"}, {"Inches", u"in"}};
  world_.values["Units"] = "Millimeter";
  world_.features["Shift"].options = {{"A", u"A"}};
  struct Case {
    const char* control;
    const char* setting;
    const char* value;  // null: unreadable
    int state;
  };
  // An unreadable setting tells two rules apart. For CenterMargin it leaves the unit text normal.
  // For TabMarginShift it counts as empty, which differs from "Custom", so the value box is
  // dimmed.
  const Case cases[] = {
      {"RBN_D024_Units", "PrintPosition", "NotAdjust", kStateHidden},
      {"RBN_D024_Units", "PrintPosition", "Adjust", kStateNormal},
      {"TXT_D024_UpDownShift", "PrintPosition", "NotAdjust", kStateHidden},
      {"RBN_D016_Units", "PageLayout", "Poster", kStateDimmed},
      {"RBN_D016_Units", "PageLayout", "Booklet", kStateNormal},
      {"RBN_D025_Units", "PageLayout", "None", kStateDimmed},
      {"TXT_D016_CenterMarginsUnit", "CenterMargin", "Off", kStateDimmed},
      {"TXT_D016_CenterMarginsUnit", "CenterMargin", "On", kStateNormal},
      {"TXT_D016_CenterMarginsUnit", "CenterMargin", nullptr, kStateNormal},
      {"TXT_D025_CenterMarginsUnit", "CenterMargin", "Off", kStateDimmed},
      {"RBN_D046_Units", "TabMarginShift", "LetterTemplate", kStateDimmed},
      {"RBN_D046_Units", "TabMarginShift", "Custom", kStateNormal},
      {"SPN_D046_TabMarginShiftValue", "TabMarginShift", nullptr, kStateDimmed},
      {"TXT_D046_TabMarginShiftUnit", "TabMarginShift", "NoShift", kStateDimmed},
      {"RBN_D078_Units", "Creep", "Off", kStateDimmed},
      {"RBN_D078_Units", "Creep", "On", kStateNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.setting + "=" + (c.value ? c.value : "(unreadable)"));
    const std::string name = c.control;
    const bool spin = name.rfind("SPN", 0) == 0;
    // The element type goes with the name's prefix: 15 for RBN, 19 for SPN, 5 for TXT. The spin
    // borrows "SheetsPerSubsets" because the fixture already gives that feature a number and a
    // range.
    world_.elements[name] = Element{name.rfind("RBN", 0) == 0 ? 15 : spin ? 19 : 5, kEditId, kLabelId,
                                    spin ? "SheetsPerSubsets" : name.rfind("RBN", 0) == 0 ? "Units" : "Shift", "", {},
                                    spin ? kSpinId : 0};
    // Clears what earlier rows set, so a row with a null value really finds its setting
    // unreadable. PageLayout goes back to "Booklet" instead, as rows before may have left "Poster"
    // or "None".
    world_.values.erase("PrintPosition");
    world_.values.erase("CenterMargin");
    world_.values.erase("TabMarginShift");
    world_.values.erase("Creep");
    world_.values["PageLayout"] = "Booklet";
    if (c.value) world_.values[c.setting] = c.value;
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> control(creator.CreateControl(name, page_, "DLG_X", nullptr));
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->Init(nullptr));
    // The state is worked out from the handler's action during a refresh, so it is read only after
    // one.
    control->RefreshInfo();
    EXPECT_EQ(control->GetInfoState(), c.state);
  }
}

TEST_F(BookletTest, TheShiftTemplatesWriteTheirShiftAndForceTheirUnit) {
  // SetUp above makes no children 101 and 102; these ids belong to the page that PageTest
  // provides.
  world_.elements["CMB_D046_TabMarginShift"] = Element{9, 102, 101, "TabMarginShift"};
  world_.elements["RBN_D046_Units"] = Element{15, 0, 0, "Units"};
  world_.features["TabMarginShift"].options = {
      {"Custom", u"Custom"}, {"LetterTemplate", u"Letter"}, {"A4Template", u"A4"}, {"NoShift", u"None"}};
  world_.features["Units"].options = {{"Millimeter", u"mm"}, {"Inches", u"in"}};
  world_.values["TabMarginShift"] = "Custom";
  world_.values["Units"] = "Millimeter";
  world_.numbers["TabMarginShiftValue"] = 40;
  CCtrCreator creator(&host_, &world_.data);
  // Combo and unit buttons are separate objects over the same data manager. The unit control
  // learns of a new template from the stored TabMarginShift, so it has to be refreshed after the
  // combo has handled the change.
  std::unique_ptr<CCtrlBase> combo(creator.CreateControl("CMB_D046_TabMarginShift", page_, "DLG_D046", nullptr));
  std::unique_ptr<CCtrlBase> units(creator.CreateControl("RBN_D046_Units", page_, "DLG_D046", nullptr));
  ASSERT_NE(dynamic_cast<CComboBox_TabMarginShift*>(combo.get()), nullptr);
  Start(*combo);
  ASSERT_TRUE(units->Init(nullptr));
  struct Case {
    int position;
    LONG shift;
    const char* unit;
  };
  // The rows run in sequence and lean on each other. The shift is in tenths of a millimetre, so
  // 12.7 mm is 127. Position 0 is "Custom", which writes no shift of its own: the 127 expected
  // there is what "A4Template" left in the row before.
  for (const Case& c : {Case{1, 127, "Inches"}, Case{3, 0, "Inches"}, Case{2, 127, "Millimeter"},
                        Case{0, 127, "Millimeter"}, Case{2, 127, "Millimeter"}}) {
    SCOPED_TRACE(c.position);
    // CB_SETCURSEL moves the selection without sending CBN_SELCHANGE, so the notification is made
    // by hand.
    SendMessageW(Item(102), CB_SETCURSEL, c.position, 0);
    CMsgInfo change(WM_COMMAND, MAKEWPARAM(102, CBN_SELCHANGE), 0, page_);
    EXPECT_EQ(static_cast<CComboBox_TabMarginShift*>(combo.get())->OnSelChange(change), 1);
    EXPECT_EQ(world_.numbers["TabMarginShiftValue"], c.shift);
    EXPECT_EQ(units->RefreshInfo(), kChangedFeature);
    EXPECT_EQ(world_.values["Units"], c.unit);
  }
  // Re-choosing the template writes its shift again.
  world_.numbers["TabMarginShiftValue"] = 1;
  SendMessageW(Item(102), CB_SETCURSEL, 2, 0);
  CMsgInfo again(WM_COMMAND, MAKEWPARAM(102, CBN_SELCHANGE), 0, page_);
  static_cast<CComboBox_TabMarginShift*>(combo.get())->OnSelChange(again);
  EXPECT_EQ(world_.numbers["TabMarginShiftValue"], 127);
}

// The size is read once and then pushed again and again: the stray 5 becomes 12 at the next
// ApplyState, and a source changed to 99 is ignored because the control keeps the 12 it read at
// the start. With "Other" chosen nothing is copied, so the 7 stays.
TEST_F(BookletTest, NormalPaperCopiesItsCreepSizeAtEveryStateUpdate) {
  world_.elements["CMB_D078_CreepPaperType"] = Element{9, 102, 101, "CreepPaperType"};
  world_.features["CreepPaperType"].options = {{"Normal", u"Normal"}, {"Thick", u"Thick"}, {"Other", u"Other"}};
  world_.numbers["NormalPaperCreepSize"] = 12;
  world_.numbers["ThickPaperCreepSize"] = 34;
  world_.values["CreepPaperType"] = "Normal";
  world_.numbers["CreepSize"] = 0;
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> combo(creator.CreateControl("CMB_D078_CreepPaperType", page_, "DLG_D078", nullptr));
  ASSERT_NE(dynamic_cast<CComboBox_CreepPaperType*>(combo.get()), nullptr);
  Start(*combo);
  EXPECT_EQ(world_.numbers["CreepSize"], 12);
  world_.numbers["CreepSize"] = 5;
  combo->ApplyState();
  EXPECT_EQ(world_.numbers["CreepSize"], 12);
  // Read once: a later normal size is not taken.
  world_.numbers["NormalPaperCreepSize"] = 99;
  combo->ApplyState();
  EXPECT_EQ(world_.numbers["CreepSize"], 12);
  SendMessageW(Item(102), CB_SETCURSEL, 2, 0);
  CMsgInfo change(WM_COMMAND, MAKEWPARAM(102, CBN_SELCHANGE), 0, page_);
  static_cast<CComboBox_CreepPaperType*>(combo.get())->OnSelChange(change);
  // The combo is handed the refresh directly, so that it has caught up with "Other" before
  // ApplyState is tried again.
  CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
  combo->Update(refresh);
  world_.numbers["CreepSize"] = 7;
  combo->ApplyState();
  EXPECT_EQ(world_.numbers["CreepSize"], 7);
}

TEST_F(BookletTest, TheCreepRangeIsRoundedOutward) {
  world_.elements["SPN_D078_CreepMarginSize"] = Element{19, kEditId, kLabelId, "CreepMarginSize", "", {}, kSpinId};
  struct Case {
    const char* units;
    const char* minimum;
    const char* maximum;
    int low, high;
  };
  // Bounds end up 5 further out: 203 becomes 208 and -15 becomes -20, while a minimum of 0 stays
  // 0. For inches the tenths of a millimetre become hundredths of an inch: 203 is about 80 and -15
  // about -6, and the same 5 gives 85 and -11.
  for (const Case& c : {Case{"Millimeter", "0", "203", 0, 208}, Case{"Millimeter", "-15", "203", -20, 208},
                        Case{"Inches", "-15", "203", -11, 85}}) {
    SCOPED_TRACE(std::string(c.units) + " " + c.minimum);
    world_.values["Units"] = c.units;
    world_.features["CreepMarginSize"].attributes = {
        {"*InputType:", {"Integer"}}, {"*MinValue:", {c.minimum}}, {"*MaxValue:", {c.maximum}}};
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> control(creator.CreateControl("SPN_D078_CreepMarginSize", page_, "DLG_D078", nullptr));
    auto* box = dynamic_cast<CSpinEditBox_CreepMarginSize*>(control.get());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->Init(nullptr));
    box->RefreshInfo();
    int maximum = 0, minimum = 0;
    box->GetRange(maximum, minimum);
    EXPECT_EQ(minimum, c.low);
    EXPECT_EQ(maximum, c.high);
  }
}

TEST_F(BookletTest, TheCentreMarginWidthInInchesStoresWholeMillimetres) {
  world_.elements["SPN_D016_CenterMarginWidth"] =
      Element{19, kEditId, kLabelId, "CenterMarginWidth", "", {}, kSpinId};
  world_.features["CenterMarginWidth"].attributes = {
      {"*InputType:", {"Integer"}}, {"*MinValue:", {"0"}}, {"*MaxValue:", {"127"}}};
  world_.numbers["CenterMarginWidth"] = 0;
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> control(
      creator.CreateControl("SPN_D016_CenterMarginWidth", page_, "DLG_D016_BookletCreation", nullptr));
  auto* box = dynamic_cast<CSpinEditBox_CenterMarginWidth*>(control.get());
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->Init(nullptr));
  box->RefreshInfo();
  struct Case {
    const char* units;
    bool toInternal;
    int in, out;
  };
  // Stored values are tenths of a millimetre, and shown inches are hundredths. Going in, 46 is
  // 0.46 in or 11.68 mm, which rounds to 12 mm and is stored as 120; 50 is 12.7 mm and becomes
  // 130. The sign is dropped, so -46 gives 120 too. Going out, 110 is 0.433 in and shows as 40,
  // and 120 is 0.472 in and shows as 50. In points, 127 is 36, and 36 goes back as 130, so a round
  // trip need not return the same number.
  const Case cases[] = {
      {"Inches", true, 46, 120},   {"Inches", true, 50, 130},     {"Inches", true, -46, 120},
      {"Inches", false, 120, 50},  {"Inches", false, 127, 50},    {"Inches", false, 110, 40},
      {"Inches", false, 126, 50},  {"Millimeter", true, 46, 46},  {"Millimeter", false, 127, 127},
      {"Point", false, 127, 36},   {"Point", true, 36, 130},      {"Point", true, 34, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.units) + (c.toInternal ? " in " : " out ") + std::to_string(c.in));
    // One box serves all rows, so the unit has to be read at each conversion and not kept from
    // Init.
    world_.values["Units"] = c.units;
    EXPECT_EQ(c.toInternal ? box->ToInternal(c.in) : box->ToDisplay(c.in), c.out);
  }
  // A maximum that would round up past itself is cut: 119 tenths of a
  // millimetre (0.4685 in) rounds to 0.5 in, but as the maximum it shows 0.4.
  world_.features["CenterMarginWidth"].attributes["*MaxValue:"] = {"119"};
  // A new control is made so that it takes up the new maximum. The reset destroys the old one, so
  // box must be fetched again before it is used.
  control.reset(creator.CreateControl("SPN_D016_CenterMarginWidth", page_, "DLG_D016_BookletCreation", nullptr));
  box = dynamic_cast<CSpinEditBox_CenterMarginWidth*>(control.get());
  ASSERT_TRUE(box->Init(nullptr));
  box->RefreshInfo();
  world_.values["Units"] = "Inches";
  EXPECT_EQ(box->ToDisplay(119), 40);
  // 118 is 0.4646 in and lies below the maximum, so ordinary rounding to 0.5 in still applies to
  // it.
  EXPECT_EQ(box->ToDisplay(118), 50);
}

// Only the first "%s" is filled, a pattern without one comes back unchanged, and an unreadable
// maximum gives an empty text instead of a sentence with a gap.
TEST_F(BookletTest, TheCentreMarginInfoNamesTheMaximum) {
  world_.features["MaxBookletNumber"].options = {{"Max_3", u"3"}, {"Max_20", u"20"}};
  struct Case {
    const char* maximum;  // null: unreadable
    std::u16string pattern;
    std::u16string text;
  };
  for (const Case& c : {Case{"Max_3", u"Max %s sheets", u"Max 3 sheets"}, Case{"Max_20", u"No limit", u"No limit"},
                        Case{"Max_3", u"%s or %s", u"3 or %s"}, Case{nullptr, u"Max %s sheets", u""}}) {
    if (c.maximum)
      world_.values["MaxBookletNumber"] = c.maximum;
    else
      world_.values.erase("MaxBookletNumber");
    world_.features["CenterMarginInfo"].displayName = c.pattern;
    EXPECT_EQ(CStaticText_CenterMarginInfo::BuildText(&world_.data), c.text);
  }
}

TEST_F(BookletTest, TheFactoryMakesTheBookletControlsByName) {
  struct Row {
    const char* name;
    LONG type;
    // A lambda without captures converts to this plain function pointer, which lets each row carry
    // its own type check.
    bool (*is)(CCtrlBase*);
  };
  const Row rows[] = {
      {"RBN_D016_Divide", 15, [](CCtrlBase* c) { return dynamic_cast<CRadioButtons_Divide*>(c) != nullptr; }},
      {"RBN_D061_Divide", 15, [](CCtrlBase* c) { return dynamic_cast<CRadioButtons_Divide*>(c) != nullptr; }},
      {"RBN_D025_BookletFinishing", 15,
       [](CCtrlBase* c) { return dynamic_cast<CRadioButtons_BookletFinishing*>(c) != nullptr; }},
      {"RBN_D014_FoldingType", 15, [](CCtrlBase* c) { return dynamic_cast<CRadioButtons_FoldingType*>(c) != nullptr; }},
      {"TXT_D014_ZTRIFOLDSINGLETITLE", 7,
       [](CCtrlBase* c) { return dynamic_cast<CStaticTextTitle_FoldingType*>(c) != nullptr; }},
      {"RBN_D061_PageLayout", 15,
       [](CCtrlBase* c) { return dynamic_cast<CRadioButtons_PageLayoutKTW*>(c) != nullptr; }},
      {"TXT_D061_CenterMarginInfo", 5,
       [](CCtrlBase* c) { return dynamic_cast<CStaticText_CenterMarginInfo*>(c) != nullptr; }},
      {"BTN_D024_Defaults", 14,
       [](CCtrlBase* c) { return dynamic_cast<CButton_PrintPosition_Default*>(c) != nullptr; }},
  };
  CCtrCreator creator(&host_, &world_.data);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows get the same feature and, below, the same made-up dialog name, so neither of these
    // can be what selects the class.
    world_.elements[row.name] = Element{row.type, 0, 0, "PageLayout"};
    std::unique_ptr<CCtrlBase> control(creator.CreateControl(row.name, page_, "DLG_X", nullptr));
    // dynamic_cast of a null pointer gives null, so a control the factory did not make fails the
    // check without a crash.
    EXPECT_TRUE(row.is(control.get()));
  }
}

// The flag follows the life of the dialog object, not of its window: it is still "True" after Open
// has returned and turns "False" only on destruction. The booklet creation and booklet finishing
// dialogs share one flag.
TEST_F(BookletTest, TheDialogsSayTheyAreOpenWhileTheyAre) {
  struct Case {
    const char* dialog;
    const char* flag;
  };
  for (const Case& c : {Case{"DLG_D016_BookletCreation", "IsOpenBookletCreationDialog"},
                        Case{"DLG_D025_BookletFinishing", "IsOpenBookletCreationDialog"},
                        Case{"DLG_D014_FoldingWithTrimmer", "IsOpenFoldingDialog"},
                        Case{"DLG_D061_PosterBookletWithTrimmer_Creep", "IsOpenPosterBookletDialog"},
                        Case{"DLG_D059_TrimmerSquareFold", "IsOpenTrimmerSquareFoldDialog"}}) {
    SCOPED_TRACE(c.dialog);
    world_.elements[c.dialog] = Element{2, 3102, 0, "", "", {}};
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(Return(module_));
    // The row before may have used the same flag and left "False" in it; erasing it makes the
    // "True" seen below belong to this dialog.
    world_.values.erase(c.flag);
    std::unique_ptr<CDspDlg> dialog(CDspCreator::CreateDialog(&host_, &world_.data, true, c.dialog));
    ASSERT_NE(dialog, nullptr);
    // Open does not return until the dialog ends, so the check from inside and the closing step
    // have to be scripted beforehand.
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND) { EXPECT_EQ(world_.values[c.flag], "True"); }),
                            Stand::Ui::EndStep(IDCANCEL)});
    EXPECT_EQ(dialog->Open(), IDCANCEL);
    EXPECT_EQ(world_.values[c.flag], "True");
    dialog.reset();
    EXPECT_EQ(world_.values[c.flag], "False");
  }
}

// The booklet creation dialog is the control case: it obeys the same "Off", which shows that the
// setting is read and that the poster-booklet dialog overrides it.
TEST_F(BookletTest, ThePosterBookletDialogShowsToolTipsWhenTheUserSwitchedThemOff) {
  world_.values["pfsst_UseToolTip"] = "Off";
  CDlgPosterBooklet poster(&host_, &world_.data, "DLG_D061_PosterBooklet", true);
  CDlgBookletCreation booklet(&host_, &world_.data, "DLG_D016_BookletCreation", true);
  EXPECT_TRUE(poster.IsToolTipEnabled());
  EXPECT_FALSE(booklet.IsToolTipEnabled());
}

TEST_F(BookletTest, ThePrintPositionDefaultsLeaveThePositionPicture) {
  Element& dialog = world_.elements["DLG_D024_PrintPosition"];
  dialog.type = 2;
  dialog.children = {"RBN_D024_PrintPosition", "BMP_D024_PrintPositionBitmap"};
  world_.elements["RBN_D024_PrintPosition"] = Element{15, 0, 0, "PrintPosition"};
  world_.elements["BMP_D024_PrintPositionBitmap"] = Element{20, 0, 0, "PrintPositionBitmap"};
  // Leads from each child element to its feature, the way from the dialog named in the button's
  // action text to the settings it restores.
  ON_CALL(world_.data, GetFeatures(_, _)).WillByDefault([this](const std::string& e, std::vector<std::string>& out) {
    out = {world_.At(e).feature};
    return true;
  });
  // Both features get a default that differs from their current option and the same attributes.
  // "P5" surviving therefore means that the picture was passed over, not that it had nothing to
  // restore.
  for (const auto& [name, fallback, current] : {std::tuple{"PrintPosition", "NotAdjust", "Adjust"},
                                                std::tuple{"PrintPositionBitmap", "P0", "P5"}}) {
    Feature& f = world_.features[name];
    f.attributes["DefaultOption"] = {fallback};
    f.attributes["*OEMDataType:"] = {"TEMPORARY_SETTING"};
    world_.values[name] = current;
  }
  ON_CALL(world_.data, ApplySetting(_, _, _)).WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*) {
    world_.values[f] = o;
    return true;
  });
  CButton_PrintPosition_Default button(&host_, &world_.data, page_, "BTN_D024_Defaults", "DLG_D024_PrintPosition", 0);
  button.OnDefault();
  EXPECT_EQ(world_.values["PrintPosition"], "NotAdjust");
  EXPECT_EQ(world_.values["PrintPositionBitmap"], "P5");
}

}  // namespace booklet_tests
}  // namespace Qvpf
