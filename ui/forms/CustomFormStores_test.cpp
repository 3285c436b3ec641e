// Adding and sharing custom forms: the limits of the two stores as one
// table over the counts, the share box's state, and the messages the add
// box's creator makes.
#include "CustomFormStores.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "constraints/Constraint.h"
#include "constraints/ConstraintAction.h"
#include "paper/PaperTestManager.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Replaces the forms database with fixed figures for either handler. Because ReadFigures is the
// handlers' only way to the forms, the tests can pass a null CForm.
template <typename Base>
class Counted : public Base {
 public:
  using Base::Base;
  bool ReadFigures(CustomFormFigures& out) override {
    out = figures;
    return true;
  }
  CustomFormFigures figures;
};

class CustomFormStoresTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    world_.values = {{"ShareCustomForm", "On"}, {"AddCustomForm", "Off"}};
    // These limits, 5 shared and 10 own, supply the numbers expected in the message texts; the
    // handler tests bring their own limits in the figures.
    world_.globals = {{"*MaxCommonForm:", "5"}, {"*MaxLocalForm:", "10"}};
    world_.features["AddCustomForm"].displayName = u"Add";
    ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _)).WillByDefault(Return(true));
    // The wrapped handler adds the requested pair itself, so whatever else turns up among the
    // solutions comes from the handler under test.
    ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _))
        .WillByDefault([](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& s) {
          s.AddSolution(f, o);
          return true;
        });
    // Each string becomes its own number plus a placeholder: 4080 gives "S4080 %1". A test can
    // thus tell which string was loaded and whether the placeholder was filled in.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1";
          return true;
        });
    // The default is a process-wide static, so it would otherwise carry over from one test to the
    // next. Taking the message boxes likewise drops leftovers of an earlier test.
    SetShareCustomFormDefault("On");
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    Stand::TakeMessageBoxes();
    SetShareCustomFormDefault("On");
    MachineTest::TearDown();
  }
  FakeWorld world_;
};

// Runs each row through both Evaluate and ChangeSetting, because the two apply the limits
// separately and must agree on when sharing is turned off.
TEST_F(CustomFormStoresTest, TickingAddKeepsTheLimitsOfBothStores) {
  struct Case {
    DWORD maxShared, shared, maxLocal, local;
    const char* share;
    LONG access;
    LONG action;
    const char* message;
    bool proposesOwn;  // "ShareCustomForm" "Off" proposed
    const char* shareDefault;
  };
  // In the first row the shared store is full (5 of 5) and the own store has room (3 of 10), so
  // sharing on leads to the question. The third row fills the own store too (10 of 10), and the
  // same tick is refused with the default left "On".
  const Case cases[] = {
      {5, 5, 10, 3, "On", 3, kActionSelection, "WARNING_99", true, "Off"},
      {5, 5, 10, 3, "Off", 3, 0, "", false, "Off"},
      {5, 5, 10, 10, "On", 3, kActionNotAllow, "WARNING_100", false, "On"},
      {5, 5, 10, 10, "Off", 3, kActionNotAllow, "WARNING_100", false, "On"},
      {5, 2, 10, 10, "Off", 3, kActionNotAllow, "WARNING_100", false, "On"},
      {5, 2, 10, 10, "On", 3, 0, "", false, "On"},
      // Sharing off with room in both stores: the form is the user's own.
      {5, 2, 10, 3, "Off", 3, 0, "", false, "On"},
      {5, 2, 10, 3, "Off", 1, kActionSilentChange, "", true, "On"},
      {5, 2, 10, 3, "On", 1, kActionSilentChange, "", true, "On"},
      {5, 2, 10, 3, "On", 3, 0, "", false, "On"},
      {5, 2, 10, 3, "On", 2, 0, "", false, "On"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxShared << " " << c.shared << " " << c.maxLocal << " " << c.local << " "
                                    << c.share << " " << c.access);
    // Evaluate only ever writes "Off" here, so without this reset the first row's result would
    // show up in later rows that expect "On".
    SetShareCustomFormDefault("On");
    world_.values["ShareCustomForm"] = c.share;
    Counted<CCstHandler_AddCustomForm> handler(&world_.cst, &world_.data, nullptr);
    // The figures take the own count first and then the shared one, whereas the table lists the
    // shared pair first; the order matters, since the fields are all plain numbers.
    handler.figures = {c.local, c.shared, c.maxLocal, c.maxShared, c.access};
    CWhyCstInfo why;
    // A filled record is an answer, not a refusal.
    EXPECT_TRUE(handler.Evaluate(nullptr, 0, "AddCustomForm", "On", why, true));
    EXPECT_EQ(why.GetAction(), c.action);
    EXPECT_EQ(why.GetMessageName(), c.message);
    // Tests for an empty list first, because most rows propose nothing and indexing would then run
    // past the end.
    const bool proposed = !why.GetSolutions().empty() && why.GetSolutions()[0].feature == "ShareCustomForm" &&
                          why.GetSolutions()[0].option == "Off";
    EXPECT_EQ(proposed, c.proposesOwn);
    EXPECT_EQ(GetShareCustomFormDefault(), c.shareDefault);

    CFinalSolutionsInfo solutions;
    ASSERT_TRUE(handler.ChangeSetting(nullptr, 0, "AddCustomForm", "On", solutions));
    // The column for the proposal serves here as well: a row that proposes "Off" must also get it
    // as a final solution.
    EXPECT_EQ(solutions.Contains("ShareCustomForm", "Off"), c.proposesOwn);
  }
  // Clearing the box (it was on) checks nothing.
  world_.values["AddCustomForm"] = "On";
  Counted<CCstHandler_AddCustomForm> handler(&world_.cst, &world_.data, nullptr);
  // Both stores are full (10 of 10 and 5 of 5) and the level is 1, so ticking would be refused. An
  // action of 0 therefore shows that the stored "On" ended the check early.
  handler.figures = {10, 5, 10, 5, 1};
  CWhyCstInfo why;
  EXPECT_TRUE(handler.Evaluate(nullptr, 0, "AddCustomForm", "Off", why, true));
  EXPECT_EQ(why.GetAction(), 0);
  // A refusal of the wrapped handler stays one.
  EXPECT_CALL(world_.cst, Evaluate(_, _, _, _, _, _)).WillOnce(Return(false));
  EXPECT_FALSE(handler.Evaluate(nullptr, 0, "AddCustomForm", "Off", why, true));
}

// The figures in each row are own count, shared count, own limit, shared limit and access level.
TEST_F(CustomFormStoresTest, TheShareBoxIsDimmedWhenSharingCannotWork) {
  struct Case {
    CustomFormFigures figures;
    const char* add;
    LONG inner, expected;
  };
  // The first row has room in both stores and the add box off, so only level 1 can dim the box.
  // The third and fourth differ in the add box alone: 5 of 5 shared and 3 of 10 own dims it when
  // "On" and not when "Off". The last shows that hidden is not weakened to dimmed.
  const Case cases[] = {
      {{3, 2, 10, 5, 1}, "Off", 0, kActionDimout},
      {{10, 5, 10, 5, 1}, "On", 0, kActionDimout},
      {{3, 5, 10, 5, 3}, "On", 0, kActionDimout},
      {{3, 5, 10, 5, 3}, "Off", 0, 0},
      {{3, 2, 10, 5, 3}, "On", 0, 0},
      {{3, 2, 10, 5, 1}, "Off", kActionHide, kActionHide},
  };
  for (const Case& c : cases) {
    world_.values["AddCustomForm"] = c.add;
    world_.actions["ShareCustomForm"] = c.inner;
    Counted<CCstHandler_ShareCustomForm> handler(&world_.cst, &world_.data, nullptr);
    handler.figures = c.figures;
    // Starts from "Off", so that finding "On" afterwards proves the call itself reset the default,
    // in rows that dim the box and in rows that do not.
    SetShareCustomFormDefault("Off");
    EXPECT_EQ(handler.GetFeatureAction("ShareCustomForm"), c.expected) << c.add << " " << c.figures.access;
    EXPECT_EQ(GetShareCustomFormDefault(), "On");
  }
}

TEST_F(CustomFormStoresTest, TheAddBoxsMessagesNameTheLimit) {
  CCstMessageCreator_AddCustomForm creator(&world_.data, u"QVSRES.DLL", nullptr);
  // The full shared store asks to keep the form as the user's own.
  Stand::ScriptMessageBoxAnswer(IDOK);
  // The scripted OK must be in place before Confirm runs, as that is where the box is shown and
  // answered; OK makes it return true.
  EXPECT_TRUE(creator.CreateByActionType(kActionSelection, "WARNING_99")->Confirm("AddCustomForm", "On", {}));
  // Taking the boxes also empties the record, which is why each later round can expect exactly
  // one.
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"S4079 %1");
  EXPECT_NE(boxes[0].text.find(u"S4080 5"), std::u16string::npos);
  // Both messages warn.
  EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONEXCLAMATION));
  // The refusal quotes the limit of the store that was chosen: the shared limit 5 with sharing on,
  // the own limit 10 with it off.
  for (const auto& [share, limit] : std::vector<std::pair<std::string, std::u16string>>{{"On", u"5"}, {"Off", u"10"}}) {
    world_.values["ShareCustomForm"] = share;
    Stand::ScriptMessageBoxAnswer(IDOK);
    creator.CreateByActionType(kActionNotAllow, "WARNING_100")->Confirm("AddCustomForm", "On", {});
    boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"S4081 %1");
    // Compares the icon bits only, leaving the buttons of this message open.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_NE(boxes[0].text.find(u"S4082 " + limit), std::u16string::npos) << share;
  }
  // Other names make the base's message for the code.
  EXPECT_NE(dynamic_cast<CCstMessage_07*>(creator.CreateByActionType(kActionNotAllow, "WARNING_7").get()), nullptr);
}

TEST_F(CustomFormStoresTest, TheFullSharedStoreMovesTheNewFormToTheUsersOwn) {
  // Through the engine's action: the question, then sharing off with the tick.
  Counted<CCstHandler_AddCustomForm> handler(&world_.cst, &world_.data, nullptr);
  // Own 3 of 10, shared 5 of 5 and level 3, with sharing "On" from SetUp: the case that asks
  // before moving the form.
  handler.figures = {3, 5, 10, 5, 3};
  CWhyCstInfo why;
  // The action comes back as a raw pointer that the test owns, hence the smart pointer around it.
  std::unique_ptr<CConstraintAction> action(handler.CreateActionFor("AddCustomForm", "On", why));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetAction(), kActionSelection);
  PaperTestManager manager;
  // The handler reads its values from the fake world, while the results are written to this
  // separate manager. Both writes must happen once, but the expectations fix no order between
  // them.
  EXPECT_CALL(manager, SetValue(std::string("ShareCustomForm"), ::testing::Matcher<const std::string&>("Off")))
      .WillOnce(Return(S_OK));
  EXPECT_CALL(manager, SetValue(std::string("AddCustomForm"), ::testing::Matcher<const std::string&>("On")))
      .WillOnce(Return(S_OK));
  CCstMessageCreator_AddCustomForm creator(&world_.data, u"QVSRES.DLL", nullptr);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_TRUE(action->Execute("AddCustomForm", "On", &manager, why, &handler, &creator));
  // One box means the user was asked a single time for the tick and the sharing change together.
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace Qvpf
