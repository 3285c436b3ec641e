// Radio groups, check boxes, static texts and the control factory on the
// sample's page template.
#include "SimpleControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "ToolTip.h"
#include "stand/tooltips.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Gives the tests a radio group with two buttons and a check box on a page. After a control
// exists, a change to world_ reaches the page only through an update such as Refresh.
class SimpleControlsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The group has its own item id, 105, and names its buttons as children. RB_L has an empty
    // help topic, so asking it for help must fall back to the group's topic.
    world_.elements["GRP"] = Element{16, 105, 0, "Orientation", "group_topic", {"RB_P", "RB_L"}};
    world_.elements["RB_P"] = Element{17, 106, 0, "Orientation", "portrait_topic", {}};
    world_.elements["RB_L"] = Element{17, 107, 0, "Orientation", "", {}};
    // Options pair with the children by position: Portrait belongs to 106 and Landscape to 107.
    // The blanks and the ampersand in the second name let the tool tip check see them removed.
    world_.features["Orientation"] =
        Feature{u"Orientation", {{"Portrait", u"&Portrait", {}}, {"Landscape", u"  &Landscape", {}}}, {}};
    world_.values["Orientation"] = "Portrait";
    world_.elements["CHK"] = Element{18, 110, 0, "Collate", "", {}};
    // The off option comes first, so the on option has index 1 and cannot be confused with
    // FindOptionIndex's fallback of 0.
    world_.features["Collate"] = Feature{u"Collate", {{"False", u"No", {}}, {"True", u"Yes", {}}}, {}};
    world_.values["Collate"] = "False";
  }
  // Runs Init and then OnInit with WM_INITDIALOG. The tool tip is passed only if the test has
  // created its window; otherwise Init gets null and must still succeed. The caller owns the
  // control.
  template <class T, class... A>
  std::unique_ptr<T> Ready(A&&... args) {
    auto c = std::make_unique<T>(&host_, &world_.data, page_, std::forward<A>(args)...);
    EXPECT_TRUE(c->Init(tip_.GetWindow() ? &tip_ : nullptr));
    CMsgInfo m(WM_INITDIALOG, 0, 0, page_);
    c->OnInit(m);
    return c;
  }
  // Makes the control read world_ again by handing kMsgUpdateAll straight to Update; nothing has
  // to be posted or dispatched.
  void Refresh(CCtrlBase& c) {
    CMsgInfo m(kMsgUpdateAll, 0, 0, page_);
    c.Update(m);
  }
  bool Checked(int id) { return IsDlgButtonChecked(page_, id) == BST_CHECKED; }
  CToolTip tip_;
};

TEST_F(SimpleControlsTest, RadioGroupAnswersForEveryButtonAndShowsTheOptions) {
  ASSERT_TRUE(tip_.Create(page_, 256));
  auto group = Ready<CRadioButtons>("GRP");
  EXPECT_TRUE(group->IsMyItemId(105));
  EXPECT_TRUE(group->IsMyItemId(106));
  EXPECT_TRUE(group->IsMyItemId(107));
  EXPECT_FALSE(group->IsMyItemId(108));
  // Id 0 and a null window must not match, or messages that carry no control would be taken for
  // the group's.
  EXPECT_FALSE(group->IsMyItemId(0));
  EXPECT_TRUE(group->IsMyWindow(Item(107)));
  EXPECT_FALSE(group->IsMyWindow(nullptr));
  EXPECT_EQ(TextOf(106), u"&Portrait");
  EXPECT_TRUE(Checked(106));
  EXPECT_FALSE(Checked(107));
  // The buttons are tools of their own; the tip is the option's name.
  auto tools = Stand::Ui::ToolsOf(tip_.GetWindow());
  ASSERT_EQ(tools.size(), 3u);
  std::u16string tipText;
  ASSERT_TRUE(Stand::Ui::ShowTip(tip_.GetWindow(), page_, reinterpret_cast<UINT_PTR>(Item(107)), &tipText));
  // ShowTip goes to the page, which has no dialog object: ask the group.
  NMTTDISPINFOW request{};
  // For a tool registered by window, idFrom holds the window handle and not the control id, so the
  // group has to find the button by its handle.
  request.hdr.idFrom = reinterpret_cast<UINT_PTR>(Item(107));
  request.hdr.code = TTN_GETDISPINFOW;
  CMsgInfo m(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request), page_);
  EXPECT_EQ(group->OnToolTipText(m), 0);
  // The option is stored as "  &Landscape"; the tip drops the leading blanks and the ampersand,
  // whereas the button text checked above keeps its ampersand.
  EXPECT_EQ(std::u16string(request.szText), u"Landscape");
  // Help topics per button, the group's own for a button without one.
  CMsgInfo helpP(WM_COMMAND, 106, reinterpret_cast<LPARAM>(Item(106)), page_);
  CMsgInfo helpL(WM_COMMAND, 107, reinterpret_cast<LPARAM>(Item(107)), page_);
  EXPECT_EQ(group->GetHelpTopic(&helpP), "portrait_topic");
  EXPECT_EQ(group->GetHelpTopic(&helpL), "group_topic");
  EXPECT_EQ(group->GetHelpTopic(), "group_topic");
}

TEST_F(SimpleControlsTest, ALongOptionNameIsCutToTheTipBuffer) {
  std::u16string longName(200, u'x');
  world_.features["Orientation"].options[1].displayName = longName;
  auto group = Ready<CRadioButtons>("GRP");
  NMTTDISPINFOW request{};
  // szText holds 80 characters. Filling it with '#' first makes a missing terminator visible: 200
  // letters must leave 79 of them and a zero at index 79.
  std::fill(std::begin(request.szText), std::end(request.szText), u'#');
  request.hdr.idFrom = reinterpret_cast<UINT_PTR>(Item(107));
  request.hdr.code = TTN_GETDISPINFOW;
  CMsgInfo m(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request), page_);
  group->OnToolTipText(m);
  EXPECT_EQ(std::u16string(request.szText), std::u16string(79, u'x'));
  EXPECT_EQ(request.szText[79], 0);
}

TEST_F(SimpleControlsTest, ButtonsFollowTheOptionStates) {
  world_.features["Orientation"].options.push_back({"Seascape", u"Seascape", {}});
  world_.elements["GRP"].children = {"RB_P", "RB_L"};
  // Action 9 on an option hides and disables its button; action 8, set further down, leaves the
  // button visible but disabled. Portrait has no entry and is unaffected by either.
  world_.optionActions[{"Orientation", "Landscape"}] = 9;
  auto group = Ready<CRadioButtons>("GRP");
  EXPECT_TRUE(Shown(106));
  EXPECT_FALSE(Shown(107));
  EXPECT_FALSE(Enabled(107));
  world_.optionActions[{"Orientation", "Landscape"}] = 8;
  Refresh(*group);
  EXPECT_TRUE(Shown(107));
  EXPECT_FALSE(Enabled(107));
  EXPECT_TRUE(Enabled(106));
  // The feature dimmed dims every button.
  world_.optionActions.clear();
  world_.actions["Orientation"] = 8;
  Refresh(*group);
  EXPECT_FALSE(Enabled(106));
  EXPECT_FALSE(Enabled(107));
}

TEST_F(SimpleControlsTest, AButtonBeyondTheOptionsIsHiddenAndDisabled) {
  // Dropping Landscape leaves two buttons for one option. Button 107 has nothing to stand for, so
  // it must end up without text as well as hidden and disabled.
  world_.features["Orientation"].options.pop_back();
  auto group = Ready<CRadioButtons>("GRP");
  EXPECT_TRUE(Shown(106));
  EXPECT_FALSE(Shown(107));
  EXPECT_FALSE(Enabled(107));
  EXPECT_EQ(TextOf(107), u"");
}

TEST_F(SimpleControlsTest, ClickingAButtonChangesThroughTheEngineAndARefusalIsUndone) {
  auto group = Ready<CRadioButtons>("GRP");
  // Windows marks an auto radio button before it sends BN_CLICKED. Only the command is sent here,
  // so the mark is set by hand first.
  CheckRadioButton(page_, 106, 107, 107);
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(107, BN_CLICKED), reinterpret_cast<LPARAM>(Item(107)), page_);
  EXPECT_EQ(group->OnCommand(click), 1);
  EXPECT_TRUE(click.updatePosted);
  EXPECT_EQ(world_.changes, std::vector<std::string>{"Orientation=Landscape"});
  EXPECT_EQ(world_.values["Orientation"], "Landscape");
  // Refused: the next refresh marks the stored option again.
  world_.refused.insert("Orientation=Portrait");
  CheckRadioButton(page_, 106, 107, 106);
  CMsgInfo back(WM_COMMAND, MAKEWPARAM(106, BN_CLICKED), reinterpret_cast<LPARAM>(Item(106)), page_);
  group->OnCommand(back);
  // OnCommand does not take the mark back on a refusal: Portrait stays marked while Landscape is
  // still stored, until the next update reads the value and corrects the page.
  EXPECT_TRUE(Checked(106));
  Refresh(*group);
  EXPECT_TRUE(Checked(107));
  EXPECT_FALSE(Checked(106));
}

// Buttons 105, 106 and 107 pair with Hidden, Portrait and Landscape, so 107 is index 2, Landscape.
// Counting only visible buttons would give index 1, Portrait, and the stored value would not
// change.
TEST_F(SimpleControlsTest, AClickOnAButtonAfterAHiddenOptionPicksThatButtonsOption) {
  world_.features["Orientation"].options.insert(world_.features["Orientation"].options.begin(),
                                                {"Hidden", u"Hidden", {}});
  world_.elements["RB_H"] = Element{17, 105, 0, "Orientation", "", {}};
  world_.elements["GRP"] = Element{15, 0, 0, "Orientation", "", {"RB_H", "RB_P", "RB_L"}};
  world_.optionActions[{"Orientation", "Hidden"}] = 9;
  auto group = Ready<CRadioButtons>("GRP");
  CheckRadioButton(page_, 105, 107, 107);
  CMsgInfo click(WM_COMMAND, 107, reinterpret_cast<LPARAM>(Item(107)), page_);
  group->OnCommand(click);
  EXPECT_EQ(world_.values["Orientation"], "Landscape");
}

TEST_F(SimpleControlsTest, CheckBoxMapsItsMarkToTheOnAndOffOptions) {
  auto box = Ready<CCheckBox>("CHK");
  EXPECT_EQ(box->FindOptionIndex(true), 1u);
  EXPECT_EQ(box->FindOptionIndex(false), 0u);
  EXPECT_FALSE(Checked(110));
  EXPECT_EQ(TextOf(110), u"Collate");
  CheckDlgButton(page_, 110, BST_CHECKED);
  CMsgInfo click(WM_COMMAND, 110, reinterpret_cast<LPARAM>(Item(110)), page_);
  EXPECT_EQ(box->OnCommand(click), 1);
  EXPECT_EQ(world_.values["Collate"], "True");
  Refresh(*box);
  EXPECT_TRUE(Checked(110));
  // Neither pair: both marks mean option 0, which shows marked.
  world_.features["Collate"].options = {{"Low", u"Low", {}}, {"High", u"High", {}}};
  world_.values["Collate"] = "Low";
  auto other = Ready<CCheckBox>("CHK");
  EXPECT_EQ(other->FindOptionIndex(true), 0u);
  EXPECT_EQ(other->FindOptionIndex(false), 0u);
  EXPECT_TRUE(Checked(110));
}

TEST_F(SimpleControlsTest, StaticTexts) {
  world_.elements["ST_Units"] = Element{5, 101, 0, "Collate", "", {}};
  world_.strings = {{13093, u"mm"}, {13094, u"in"}, {35235, u"pt"}};
  // Each known unit picks one string of the table; Pica has none and must leave the static empty.
  for (auto [units, shown] : std::vector<std::pair<const char*, std::u16string>>{
           {"Millimeter", u"mm"}, {"Inches", u"in"}, {"Point", u"pt"}, {"Pica", u""}}) {
    world_.values["Units"] = units;
    auto text = Ready<CStaticText_Units>("ST_Units", "TAB_T");
    EXPECT_EQ(TextOf(101), shown) << units;
  }
  world_.values.erase("Units");
  Ready<CStaticText_Units>("ST_Units", "TAB_T");
  EXPECT_EQ(TextOf(101), u"");

  // The label goes into the static itself.
  auto label = Ready<CStaticText>("ST_Units", "TAB_T");
  EXPECT_EQ(TextOf(101), u"Collate");
  EXPECT_EQ(label->GetLabelItemId(), 101);

  // The description of the current option; none gives an empty text.
  world_.features["Collate"].options[0].attributes["*Description:"] = {"Sets one after another"};
  auto description = Ready<CStaticTextDescription>("ST_Units", "TAB_T");
  EXPECT_EQ(TextOf(101), u"Sets one after another");
  // True has no "*Description:", so the refresh must clear the text left by False instead of
  // keeping it.
  world_.values["Collate"] = "True";
  Refresh(*description);
  EXPECT_EQ(TextOf(101), u"");
}

TEST_F(SimpleControlsTest, StaticControlFollowsTheFeatureState) {
  world_.elements["SC"] = Element{30, 105, 0, "Collate", "", {}};
  auto frame = Ready<CStaticControl>("SC");
  EXPECT_TRUE(Shown(105));
  world_.actions["Collate"] = 9;
  Refresh(*frame);
  EXPECT_FALSE(Shown(105));
  CMsgInfo m(WM_CONTEXTMENU, 0, 0, page_);
  EXPECT_EQ(frame->OnContextMenu(m), 0);
}

// ---- factory ----

CCtrlBase* g_rowMade = nullptr;
// A catalogue row that answers for CHK alone; null for another name lets the factory carry on. It
// makes a CStaticControl, which type 18 would not give, and keeps the pointer for the test to
// compare.
CCtrlBase* KnowsSpecial(CCtrCreator& creator, const std::string& name, HWND dialog, const std::string&, void*) {
  if (name != "CHK") return nullptr;
  g_rowMade = new CStaticControl(creator.GetOwner(), creator.GetDataMgr(), dialog, name, 0);
  return g_rowMade;
}

TEST_F(SimpleControlsTest, FactoryAsksTheCatalogueFirstThenTheType) {
  AddCatalogueRow(&KnowsSpecial);
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> special(creator.CreateControl("CHK", page_, "TAB_T", nullptr));
  // Removed before the checks, so that in the second call the same name has to be made by its
  // type.
  RemoveCatalogueRow(&KnowsSpecial);
  EXPECT_EQ(special.get(), g_rowMade);
  std::unique_ptr<CCtrlBase> generic(creator.CreateControl("CHK", page_, "TAB_T", nullptr));
  EXPECT_NE(dynamic_cast<CCheckBox*>(generic.get()), nullptr);
  EXPECT_EQ(creator.CreateControl("Unknown", page_, "TAB_T", nullptr), nullptr);

  // Expected class and label suffix for each element type. Type 17, used above for the buttons of
  // a group, makes no control by itself.
  struct Case {
    LONG type;
    const std::type_info* made;  // null: none
    int suffix;
  } cases[] = {
      {5, &typeid(CStaticText), 0},          {6, &typeid(CStaticTextWithGroup), 0},
      {7, &typeid(CStaticTextTitle), 3},     {8, &typeid(CStaticTextDescription), 0},
      {15, &typeid(CRadioButtons), 3},       {16, &typeid(CRadioButtons_withGroupBox), 0},
      {18, &typeid(CCheckBox), 0},           {30, &typeid(CStaticControl), 3},
      {0, nullptr, 0},  {1, nullptr, 0},  {2, nullptr, 0},  {3, nullptr, 0},  {4, nullptr, 0},
      {17, nullptr, 0}, {24, nullptr, 0}, {25, nullptr, 0}, {26, nullptr, 0}, {28, nullptr, 0},
      {29, nullptr, 0}, {31, nullptr, 0}, {-1, nullptr, 0}, {12, nullptr, 0},
  };
  for (const Case& c : cases) {
    world_.elements["E"] = Element{c.type, 102, 0, "Collate", "", {}};
    std::unique_ptr<CCtrlBase> made(creator.CreateControl("E", page_, "TAB_T", nullptr));
    if (!c.made) {
      EXPECT_EQ(made, nullptr) << c.type;
      continue;
    }
    ASSERT_NE(made, nullptr) << c.type;
    // typeid compares the exact class; a dynamic_cast to CStaticText would also accept its
    // subclasses.
    EXPECT_EQ(typeid(*made), *c.made) << c.type;
    EXPECT_EQ(made->GetLabelSuffixId(), c.suffix) << c.type;
    if (auto* st = dynamic_cast<CStaticText*>(made.get())) {
      EXPECT_EQ(st->GetDialogName(), "TAB_T");
    }
  }
}

}  // namespace
}  // namespace Qvpf
