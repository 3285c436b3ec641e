/*
 * Checks what constraint actions do with a proposed setting: whether a message box asks or warns,
 * which feature and option pairs reach the model, and whether the change is reported as made. The
 * fixture's mock handler answers from `refused` and `consequences`, which a test fills first; Run
 * then creates the action for a code and executes it, and `set` holds the resulting writes in
 * order. Box answers are scripted before the call and the boxes taken afterwards. The last test
 * bypasses the action objects and calls EvaluateSettingChange directly.
 */
#include "constraints/ConstraintAction.h"

#include <memory>

#include "constraints/Constraint.h"
#include "constraints/CstDMM.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessageTestSupport.h"
#include "constraints/CstTestModel.h"
#include "constraints/MockCstHandler.h"
#include "constraints/SettingChange.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::An;
using ::testing::Invoke;
using ::testing::Return;

class ActionTest : public Stand::MachineTest {
 protected:
  // These are defaults: an ON_CALL that a test makes later takes precedence, which is how one test
  // replaces SetValue. The lambdas read the members when called, so `refused` and `consequences`
  // may change between two runs.
  void SetUp() override {
    MachineTest::SetUp();
    dmm = std::make_unique<CCstDMM>(&model.manager);
    ON_CALL(handler, GetCstDMM()).WillByDefault(Return(dmm.get()));
    // Three codes refuse an option. The rest allow it, kActionNormal included, so an entry in
    // `refused` with that action does not rule its option out.
    ON_CALL(handler, IsActionAllowing(_)).WillByDefault(Invoke([](LONG a) {
      return a != kActionNotAllow && a != kActionDimout && a != kActionHide;
    }));
    ON_CALL(handler, GetConstrainedOptions(_, _, _, _))
        .WillByDefault(Invoke([this](const void*, DWORD, const std::string& f, CCstOptionsInfo& options) {
          // `refused` covers several features, so only the entries of the feature asked for are
          // handed over.
          for (const auto& [key, action] : refused)
            if (key.first == f) options.AddOption(key.second, action, "");
          return true;
        }));
    ON_CALL(handler, ChangeSetting(_, _, _, _, _))
        .WillByDefault(Invoke([this](const void*, DWORD, const std::string& f, const std::string& o,
                                     CFinalSolutionsInfo& final) {
          // The proposed pair comes first and its consequences after it, the order in which the
          // expected lists below are written.
          final.AddSolution(f, o);
          for (const auto& s : consequences) final.AddSolution(s.feature, s.option);
          return true;
        }));
    // SetValue is matched on its two string parameters; An<> picks that overload. The value is
    // also stored in the model, so a later run in the same test reads what an earlier one wrote.
    ON_CALL(model.manager, SetValue(An<const std::string&>(), An<const std::string&>()))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& o) {
          model.settings[f] = o;
          set.push_back({f, o, 0});
          return S_OK;
        }));
    // %1 takes the feature's display name and %2 the option's. The text of a box is joined from
    // several of these strings, such as 4012 followed by one 4106 for a cause.
    facade.strings = {{4011, u"Refused"},     {4012, u"%1=%2 refused:"}, {4106, u"[%1=%2]"},
                      {4013, u"Question"},    {4014, u"%1=%2?"},         {4015, u" also"},
                      {4127, u"Changed"},     {4128, u"changed:"},       {4158, u"W113"},
                      {4159, u"locked"},      {4160, u"W115"},           {4161, u"locked option"}};
    facade.featureNames = {{"Duplex", u"Duplex"}, {"Staple", u"Staple"}, {"PaperSize", u"Paper"}};
    facade.optionNames = {{{"Duplex", "Long"}, u"Long"}, {{"Staple", "Left"}, u"Left"}};
  }

  // Runs the action of `code` for the change; true when it was made.
  bool Run(LONG code, const std::string& feature, const std::string& option, CWhyCstInfo why = {}) {
    std::unique_ptr<CConstraintAction> action(CConstraintAction::Create(code));
    // Holds for unknown codes too: an action created for 42 still reports 42.
    EXPECT_EQ(action->GetAction(), code);
    return action->Execute(feature, option, &model.manager, why, &handler, &creator);
  }
  // The lock counts only while IsCustomizedDriver returns true; on its own it stops nothing.
  void Lock(const std::string& feature) { model.featureAttributes[{feature, "*CustomizeFlag:"}] = {"NotChange"}; }

  CstTest::Model model;
  // Built in SetUp from the address of model.manager, and declared after `model` so that it is
  // destroyed first.
  std::unique_ptr<CCstDMM> dmm;
  ::testing::NiceMock<MockCstHandler> handler;
  CstTest::Facade facade;
  CCstMessageCreator creator{&facade.dm, facade.libraries, nullptr};
  // Maps a feature and option to the action the handler reports for it.
  std::map<std::pair<std::string, std::string>, LONG> refused;
  CstEntryList consequences;
  // One entry for each SetValue call, in call order, including the calls that a test makes fail.
  CstEntryList set;
};

TEST_F(ActionTest, NotAllowTellsWhyAndLeavesTheOption) {
  model.settings["Duplex"] = "None";
  CWhyCstInfo why;
  // The cause names the setting that stands in the way, not the one being changed; it becomes the
  // bracketed part of the message.
  why.AddCause("Staple", "Left", kActionNotAllow);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_FALSE(Run(kActionNotAllow, "Duplex", "Long", why));
  EXPECT_EQ(CstTest::OnlyBox().text, u"Duplex=Long refused:[Staple=Left]");
  EXPECT_TRUE(set.empty());
  std::unique_ptr<CConstraintAction> action(CConstraintAction::Create(kActionNotAllow));
  // ApplyChecked takes no causes and no message creator. It has to refuse as Execute does, and no
  // answer is scripted for it.
  EXPECT_FALSE(action->ApplyChecked("Duplex", "Long", &model.manager, &handler));
  EXPECT_TRUE(set.empty());
}

TEST_F(ActionTest, DisplayActionsRefuseSilently) {
  // 42 is no known action and must behave like the display actions: no change and no box.
  for (LONG code : std::vector<LONG>{kActionShow, kActionChecked, kActionDimout, kActionHide, 42}) {
    EXPECT_FALSE(Run(code, "Duplex", "Long")) << code;
    std::unique_ptr<CConstraintAction> action(CConstraintAction::Create(code));
    EXPECT_FALSE(action->ApplyChecked("Duplex", "Long", &model.manager, &handler));
  }
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(set.empty());
}

TEST_F(ActionTest, ChangeActionsApplyEveryFinalSolution) {
  consequences = {{"Staple", "Off", 0}};
  // `warnings` is the WarningDisplaying setting. With "Hide" kActionChange goes through unasked,
  // with "Show" it needs one box; kActionSelection asks in both cases, and IDNO cancels the
  // change.
  struct Case {
    LONG code;
    std::string warnings;
    std::vector<int> answers;  // scripted boxes
    bool made;
  } cases[] = {
      {kActionNormal, "Show", {}, true},
      {kActionSilentChange, "Show", {}, true},
      {kActionChange, "Hide", {}, true},
      {kActionChange, "Show", {IDOK}, true},
      {kActionSelectionChange, "Hide", {}, true},  // not asked without the warning display
      {kActionSelection, "Hide", {IDYES}, true},   // asked regardless
      {kActionSelection, "Show", {IDNO}, false},
  };
  for (const Case& c : cases) {
    set.clear();
    model.settings["WarningDisplaying"] = c.warnings;
    for (int a : c.answers) Stand::ScriptMessageBoxAnswer(a);
    EXPECT_EQ(Run(c.code, "Duplex", "Long"), c.made) << c.code;
    // An empty answer list therefore demands that no box appears at all.
    EXPECT_EQ(Stand::TakeMessageBoxes().size(), c.answers.size()) << c.code;
    CstEntryList expected;
    if (c.made) expected = {{"Duplex", "Long", 0}};
    // kActionNormal writes just the proposed pair, so Duplex=Long alone is expected; the other
    // actions add Staple=Off from the final solutions.
    if (c.made && c.code != kActionNormal) expected.push_back({"Staple", "Off", 0});
    EXPECT_EQ(set, expected) << c.code;
  }
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// A setting the model refuses is a change not made: every action says so,
// as the plain action does, and the other pairs are still set.
TEST_F(ActionTest, RefusedSettingOrNoManagerIsReportedAsFailure) {
  consequences = {{"Staple", "Off", 0}};
  ON_CALL(model.manager, SetValue(An<const std::string&>(), An<const std::string&>()))
      .WillByDefault(Invoke([this](const std::string& f, const std::string& o) {
        // The attempt is recorded before the result is chosen, so the refused Duplex write shows
        // up in `set` as well.
        set.push_back({f, o, 0});
        return f == "Duplex" ? E_FAIL : S_OK;
      }));
  // With warnings hidden none of the four actions below needs a scripted answer. kActionSelection
  // is not among them, as it asks regardless.
  model.settings["WarningDisplaying"] = "Hide";
  for (LONG code : {kActionNormal, kActionSilentChange, kActionChange, kActionSelectionChange}) {
    set.clear();
    EXPECT_FALSE(Run(code, "Duplex", "Long")) << code;
    std::unique_ptr<CConstraintAction> action(CConstraintAction::Create(code));
    EXPECT_FALSE(action->ApplyChecked("Duplex", "Long", &model.manager, &handler)) << code;
    if (code != kActionNormal) {
      // `set` is not cleared between Execute and ApplyChecked, so each contributes two writes.
      // Staple=Off following the failed Duplex=Long shows that a failure does not end the loop
      // over the pairs.
      CstEntryList expected = {{"Duplex", "Long", 0}, {"Staple", "Off", 0}, {"Duplex", "Long", 0}, {"Staple", "Off", 0}};
      EXPECT_EQ(set, expected) << code;
    }
    CWhyCstInfo why;
    // A null manager must give false, not a crash; the message creator is null here as well.
    EXPECT_FALSE(action->Execute("Duplex", "Long", nullptr, why, &handler, nullptr)) << code;
    EXPECT_FALSE(action->ApplyChecked("Duplex", "Long", nullptr, &handler)) << code;
  }
  std::unique_ptr<CConstraintAction> action(CConstraintAction::Create(kActionSilentChange));
  CFinalSolutionsInfo solutions;
  solutions.AddSolution("Staple", "Off");
  // Staple alone is accepted. Once Duplex=Long is added, its E_FAIL makes the whole result false
  // although Staple is still accepted.
  EXPECT_TRUE(action->ApplyFinalSolutions(&model.manager, solutions));
  EXPECT_FALSE(action->ApplyFinalSolutions(nullptr, solutions));
  solutions.AddSolution("Duplex", "Long");
  EXPECT_FALSE(action->ApplyFinalSolutions(&model.manager, solutions));
}

TEST_F(ActionTest, LockedSolutionOnCustomisedDriverShowsTheWarningOfItsKind) {
  ON_CALL(model.manager, IsCustomizedDriver()).WillByDefault(Return(true));
  // Finisher counts as an installable option because it is in this list, and gets caption W115;
  // Staple is not in it and gets W113.
  model.options["InstallableOptionList"] = {"Finisher"};
  Lock("Finisher");
  Lock("Staple");
  struct Case {
    std::string locked;
    std::u16string caption;
  } cases[] = {{"Finisher", u"W115"}, {"Staple", u"W113"}};
  for (const Case& c : cases) {
    consequences = {{c.locked, "Off", 0}};
    Stand::ScriptMessageBoxAnswer(IDOK);
    EXPECT_FALSE(Run(kActionSilentChange, "Duplex", "Long"));
    EXPECT_EQ(CstTest::OnlyBox().caption, c.caption);
    // One locked consequence stops the whole change: not even the proposed Duplex=Long is written.
    EXPECT_TRUE(set.empty());
  }
  // Without the customisation the same change is made.
  ON_CALL(model.manager, IsCustomizedDriver()).WillByDefault(Return(false));
  // `consequences` still holds Staple=Off from the last round and Staple is still locked; only the
  // answer of IsCustomizedDriver differs.
  EXPECT_TRUE(Run(kActionSilentChange, "Duplex", "Long"));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(ActionTest, RefusedPaperSizeSetsTheSubstitute) {
  ON_CALL(model.manager, IsCustomizedDriver()).WillByDefault(Return(true));
  Lock("MediaType");
  // The locked MediaType makes each proposed paper size fail, which leads to the search for a
  // substitute.
  consequences = {{"MediaType", "Plain", 0}};
  model.options["PaperSize"] = {"A3", "B4", "A4", "Letter"};
  model.settings["PaperSize"] = "A3";
  refused = {{{"PaperSize", "A3"}, kActionNotAllow}};
  struct Case {
    std::vector<std::string> defaults;
    LONG defaultAction;
    std::string substitute;
  } cases[] = {
      {{"A4"}, kActionNormal, "A4"},           // the description's default when acceptable
      {{"A4"}, kActionDimout, "B4"},           // else the first acceptable option
  };
  // First round: A4 carries kActionNormal, which allows it, so the default is taken. Second round:
  // A4 is dimmed out and A3 not allowed, so the option list A3, B4, A4, Letter yields B4.
  // PaperSize by then stands at A4, written by the first round.
  for (const Case& c : cases) {
    set.clear();
    model.featureAttributes[{"PaperSize", "DefaultOption"}] = c.defaults;
    refused[{"PaperSize", "A4"}] = c.defaultAction;
    Stand::ScriptMessageBoxAnswer(IDOK);
    EXPECT_FALSE(Run(kActionSilentChange, "PaperSize", "Letter"));
    // Just the substitute is written; neither the requested Letter nor the MediaType consequence
    // reaches the model.
    EXPECT_EQ(set, (CstEntryList{{"PaperSize", c.substitute, 0}}));
    EXPECT_EQ(CstTest::OnlyBox().caption, u"W113");
  }
}

TEST_F(ActionTest, SettingChangeRecheckCases) {
  ON_CALL(model.manager, IsCustomizedDriver()).WillByDefault(Return(true));
  Lock("ImageOrder");
  Lock("MarginShiftPosition");
  // `final` lists the solutions left after the check. A failed check keeps the locked pair in that
  // list, as the last case shows, while the N-up case removes it and succeeds.
  struct Case {
    std::string feature;
    CstEntryList consequences;
    bool ok;
    CstEntryList final;
  } cases[] = {
      // The orientation may move the margin shift although it is locked.
      {"Orientation", {{"MarginShiftPosition", "Top", 0}}, true,
       {{"Orientation", "X", 0}, {"MarginShiftPosition", "Top", 0}}},
      {"Duplex", {{"Staple", "Off", 0}}, true, {{"Duplex", "X", 0}, {"Staple", "Off", 0}}},
      // N-up drops the locked image order when the rest stays consistent.
      {"MultipleUp", {{"ImageOrder", "Right", 0}, {"Staple", "Off", 0}}, true,
       {{"MultipleUp", "X", 0}, {"Staple", "Off", 0}}},
      {"Duplex", {{"ImageOrder", "Right", 0}}, false, {{"Duplex", "X", 0}, {"ImageOrder", "Right", 0}}},
  };
  for (const Case& c : cases) {
    consequences = c.consequences;
    CFinalSolutionsInfo final;
    // The option "X" is arbitrary: the mocked ChangeSetting puts the proposed pair in front
    // whatever its value.
    EXPECT_EQ(EvaluateSettingChange(&handler, nullptr, 0, c.feature, "X", final), c.ok) << c.feature;
    EXPECT_EQ(final.GetSolutions(), c.final) << c.feature;
    // The warning flag is the exact opposite of the result, so a caller can rely on either.
    EXPECT_EQ(final.GetShowWarning(), !c.ok);
    EXPECT_FALSE(final.GetApplyAnyway());
  }
}

}  // namespace
