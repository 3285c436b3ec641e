/*
 * Tests the constraint handler from description text to final solutions, then the override that
 * wraps another handler. The tests write constraints as text, load them into a fresh handler over
 * a model with settable options, and check either the final result of a change or the details of a
 * single evaluation. Two kinds of array run through them: a forced one that fires decides before
 * the ordinary ones are heard. Values still being tried are held as pending options in the
 * handler's CCstDMM, and many tests check that none are left behind. The override tests replace
 * the engine with a strict mock.
 */
#include "constraints/CstHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "constraints/ConstraintAction.h"
#include "constraints/ConstraintsArray.h"
#include "constraints/Constraint.h"
#include "constraints/CstDMM.h"
#include "constraints/CstTestModel.h"
#include "constraints/MockCstHandler.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using CstTest::Model;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;

// "*ConstraintsArray:" blocks, one per list of constraint texts.
std::string Arrays(const char* keyword, const std::vector<std::vector<std::string>>& arrays) {
  std::string text;
  // Numbering restarts at Rule0 with each call, so joined Forced and Ordinary text repeats the
  // rule names under different keywords.
  int n = 0;
  for (const auto& constraints : arrays) {
    // One array {"X"} becomes the keyword with Rule0, an opening brace, a "*Constraint: X" line
    // and a closing brace.
    text += std::string(keyword) + " Rule" + std::to_string(n++) + "\n{\n";
    for (const auto& c : constraints) text += "  *Constraint: " + c + "\n";
    text += "}\n";
  }
  return text;
}

std::string Ordinary(const std::vector<std::vector<std::string>>& arrays) {
  return Arrays("*ConstraintsArray:", arrays);
}

std::string Forced(const std::vector<std::vector<std::string>>& arrays) {
  return Arrays("*ForcedConstraintsArray:", arrays);
}

// Holds one model, one description and one handler per test. The declaration order matters: the
// handler was created from pointers to the other two, so as the last member it is destroyed first.
class CstHandlerTest : public Stand::MachineTest {
 protected:
  void Load(const std::string& text) {
    // The old handler goes before the description it was created from is replaced.
    handler.reset();
    // An empty text is replaced by a minimal description with a model ID and no constraints.
    description = CstTest::Describe(text.empty() ? "*ModelID: 1\n" : text);
    handler.reset(CCstHandler::Create(description.get(), &model.manager));
  }
  // The final solutions of a change, or nothing when it is refused.
  std::optional<CstEntryList> Change(const std::string& feature, const std::string& option) {
    CFinalSolutionsInfo final;
    bool ok = handler->ChangeSetting(nullptr, 0, feature, option, final);
    // Checked before the result is looked at, so a refused change must also leave no pending
    // values.
    EXPECT_TRUE(handler->GetCstDMM()->GetPendingMap().empty()) << feature << "." << option;
    if (!ok) return std::nullopt;
    return final.GetSolutions();
  }

  Model model;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description;
  std::unique_ptr<CCstHandler> handler;
};

// A change that no constraint touches yields just itself as its solution, even for a feature the
// model has no setting for.
TEST_F(CstHandlerTest, WithoutConstraintsEveryChangeIsAllowedAlone) {
  Load("");
  model.settings = {{"Duplex", "Off"}, {"Staple", "Left"}};
  EXPECT_EQ(Change("Duplex", "Long"), (CstEntryList{{"Duplex", "Long", 0}}));
  EXPECT_EQ(Change("Unknown", "X"), (CstEntryList{{"Unknown", "X", 0}}));
  CWhyCstInfo why;
  EXPECT_TRUE(handler->Evaluate(nullptr, 0, "Duplex", "Long", why, true));
  // Action 0 means that no constraint fired.
  EXPECT_EQ(why.GetAction(), 0);
  EXPECT_TRUE(handler->GetArrays().empty());
  EXPECT_TRUE(handler->GetForcedArrays().empty());

  // Nor before the handler is bound to a manager.
  CCstHandler unbound(description.get());
  CFinalSolutionsInfo final;
  EXPECT_TRUE(unbound.ChangeSetting(nullptr, 0, "Duplex", "Long", final));
  EXPECT_EQ(final.GetSolutions(), (CstEntryList{{"Duplex", "Long", 0}}));
}

// A second Init must replace the loaded arrays, not add to them: one array before, one after. The
// refused change at the end shows that the constraint still works over the new manager.
TEST_F(CstHandlerTest, InitAgainReloadsOverTheNewManager) {
  Load(Ordinary({{"LIST(Paper.A3, NOTALLOW, NONE)"}}));
  Model other;
  handler->Init(&other.manager);
  ASSERT_EQ(handler->GetArrays().size(), 1u);
  EXPECT_EQ(handler->GetCstDMM()->GetDeviceModelMgr(), &other.manager);
  EXPECT_FALSE(Change("Paper", "A3").has_value());
}

// Booklet.On brings Duplex.Long and Staple.Saddle, and Staple.Saddle in turn brings Fold.Bi.
// Fold.Bi meets a SHOW constraint, so Punch stays "On" and does not appear in the result.
TEST_F(CstHandlerTest, ChangeActionsAreFollowedThroughTheirSolutions) {
  Load(Ordinary({{"LIST(Booklet.On, CHANGE, LIST(Duplex.Long, Staple.Saddle))"},
                 {"LIST(Staple.Saddle, SILENTCHANGE, Fold.Bi)"},
                 {"LIST(Fold.Bi, SHOW, Punch.Off)"}}));
  model.settings = {{"Booklet", "Off"}, {"Duplex", "Off"}, {"Staple", "Off"}, {"Fold", "Off"}, {"Punch", "On"}};
  // In ascending order of the feature names; SHOW applies no solution.
  EXPECT_EQ(Change("Booklet", "On"), (CstEntryList{{"Booklet", "On", 0},
                                                   {"Duplex", "Long", 0},
                                                   {"Fold", "Bi", 0},
                                                   {"Staple", "Saddle", 0}}));
}

// Pins the depth limit from both sides. Each constraint switches on the next feature, so a chain
// of 19 runs from F0 to F19, while one link more must refuse the whole change.
TEST_F(CstHandlerTest, AChainIsFollowedToNineteenLevelsAndRefusedAtTwenty) {
  for (int length : {19, 20}) {
    std::vector<std::vector<std::string>> arrays;
    for (int i = 0; i < length; ++i)
      arrays.push_back({"LIST(F" + std::to_string(i) + ".On, SILENTCHANGE, F" + std::to_string(i + 1) + ".On)"});
    Load(Ordinary(arrays));
    model.settings.clear();
    // Runs up to and including length, because the last constraint names the feature after the
    // last link.
    for (int i = 0; i <= length; ++i) model.settings["F" + std::to_string(i)] = "Off";
    auto result = Change("F0", "On");
    if (length == 19) {
      ASSERT_TRUE(result.has_value());
      // 19 links connect 20 features, the requested F0 among them.
      EXPECT_EQ(result->size(), 20u);
    } else {
      EXPECT_FALSE(result.has_value());
    }
  }
}

// A.On leads to B.On, then A.Off, then B.Off and back to A.On, so the options never settle. The
// change must end in a refusal, not loop.
TEST_F(CstHandlerTest, ACycleOfChangeConstraintsIsRefused) {
  Load(Ordinary({{"LIST(A.On, CHANGE, B.On)"},
                 {"LIST(B.On, CHANGE, A.Off)"},
                 {"LIST(A.Off, CHANGE, B.Off)"},
                 {"LIST(B.Off, CHANGE, A.On)"}}));
  model.settings = {{"A", "Off"}, {"B", "Off"}};
  EXPECT_FALSE(Change("A", "On").has_value());
}

// A6 is turned into A5 by its own constraint, so the user would not get what was asked and the
// change is refused. Asking for A5 directly is fine.
TEST_F(CstHandlerTest, ASolutionThatMovesTheFeatureAwayRefusesTheChange) {
  Load(Ordinary({{"LIST(Paper.A6, SILENTCHANGE, Paper.A5)"}}));
  model.settings = {{"Paper", "A4"}};
  EXPECT_FALSE(Change("Paper", "A6").has_value());
  EXPECT_EQ(Change("Paper", "A5"), (CstEntryList{{"Paper", "A5", 0}}));
}

// Runs both array orders, since the refusal must win whether it comes before or after the change.
TEST_F(CstHandlerTest, ARefusalInAnyArrayOutweighsAChange) {
  for (bool notAllowFirst : {false, true}) {
    std::vector<std::vector<std::string>> arrays = {{"LIST(Paper.A3, CHANGE, Duplex.Off)"},
                                                    {"LIST(Paper.A3, NOTALLOW, NONE, MSG_A3)"}};
    if (notAllowFirst) std::swap(arrays[0], arrays[1]);
    Load(Ordinary(arrays));
    model.settings = {{"Paper", "A4"}, {"Duplex", "Long"}};
    EXPECT_FALSE(Change("Paper", "A3").has_value());
    CWhyCstInfo why;
    handler->Evaluate(nullptr, 0, "Paper", "A3", why, true);
    EXPECT_EQ(why.GetAction(), kActionNotAllow);
    // The action keeps the refusal, but the message follows the later array: with NOTALLOW first,
    // the CHANGE constraint after it has no message and leaves "".
    EXPECT_EQ(why.GetMessageName(), notAllowFirst ? "" : "MSG_A3");
  }
}

// Paper.A3 itself is only a CHANGE, but the Duplex.Off it needs is hidden, and a solution that is
// refused takes the request down with it.
TEST_F(CstHandlerTest, ARefusedSolutionRefusesTheChange) {
  Load(Ordinary({{"LIST(Paper.A3, CHANGE, Duplex.Off)"}, {"LIST(Duplex.Off, HIDE, NONE)"}}));
  model.settings = {{"Paper", "A4"}, {"Duplex", "Long"}};
  EXPECT_FALSE(Change("Paper", "A3").has_value());
}

// Paper.A3 is refused by an ordinary array, yet the forced array fires first and its silent change
// is the whole answer.
TEST_F(CstHandlerTest, AForcedConstraintThatFiresDecidesAlone) {
  Load(Forced({{"LIST(Paper.A3, SILENTCHANGE, Tray.Manual)"}}) +
       Ordinary({{"LIST(Paper.A3, NOTALLOW, NONE)"}, {"LIST(Paper.A4, NOTALLOW, NONE)"}}));
  model.settings = {{"Paper", "A5"}, {"Tray", "Auto"}};
  CWhyCstInfo why;
  handler->Evaluate(nullptr, 0, "Paper", "A3", why, true);
  EXPECT_EQ(why.GetAction(), kActionSilentChange);
  // The number in an evaluation's solution is the action that proposed it, here 1 for
  // SILENTCHANGE. Final solutions carry 0 there.
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"Tray", "Manual", 1}}));
  CWhyCstInfo ordinary;
  // No forced constraint speaks about A4, so the ordinary arrays are heard and refuse it.
  handler->EvaluateDefault(nullptr, 0, "Paper", "A4", ordinary);
  EXPECT_EQ(ordinary.GetAction(), kActionNotAllow);
  EXPECT_TRUE(handler->GetCstDMM()->GetPendingMap().empty());
}

TEST_F(CstHandlerTest, EveryResultingChangePassesTheForcedArrays) {
  // An enforced feature, written as the pre-configuration writes it.
  Load(Forced({{"LIST(Tray.!Manual, SILENTCHANGE, Tray.Manual)",
                "LIST(AllProp:OPEN, SILENTCHANGE, Tray.Manual)",
                "LIST(Printing:START, SILENTCHANGE, Tray.Manual)"}}) +
       Ordinary({{"LIST(Tray.!Manual, DIMOUT, NONE)"}, {"LIST(Paper.Env, CHANGE, Duplex.Off)"}}));
  model.settings = {{"Tray", "Manual"}, {"Paper", "A4"}, {"Duplex", "Long"}};
  // The forced constraint turns Auto back into Manual, which overrides the request and so refuses
  // it.
  EXPECT_FALSE(Change("Tray", "Auto").has_value());
  EXPECT_EQ(Change("Tray", "Manual"), (CstEntryList{{"Tray", "Manual", 0}}));
  // The change passes because the tray already has its enforced option; only the paper and the
  // duplex it brings are reported.
  EXPECT_EQ(Change("Paper", "Env"), (CstEntryList{{"Duplex", "Off", 0}, {"Paper", "Env", 0}}));

  // Events bring the enforced option back.
  model.settings["Tray"] = "Auto";
  // The tray now differs from the enforced option, so the event reports itself together with the
  // correction.
  EXPECT_EQ(Change("Printing", "START"), (CstEntryList{{"Printing", "START", 0}, {"Tray", "Manual", 0}}));
  EXPECT_EQ(Change("AllProp", "OPEN"), (CstEntryList{{"AllProp", "OPEN", 0}, {"Tray", "Manual", 0}}));
}

// The requested value is exactly the one the forced constraint moves away from. The result would
// equal the current setting, and that counts as a refusal, not as an empty success.
TEST_F(CstHandlerTest, AForcedSolutionThatOverridesTheRequestRefusesIt) {
  Load(Forced({{"LIST(Color.Color, SILENTCHANGE, Color.Mono)"}}));
  model.settings = {{"Color", "Mono"}};
  EXPECT_FALSE(Change("Color", "Color").has_value());
}

// Of the two flags at the end of Apply, the last one decides whether the pending values are
// cleared afterwards.
TEST_F(CstHandlerTest, ApplyLeavesTheFeaturePendingAtItsPreviousValueUnlessCleared) {
  Load(Ordinary({{"LIST(Paper.A3, NOTALLOW, NONE)"}}));
  model.settings = {{"Paper", "A4"}};
  CCstDMM* dmm = handler->GetCstDMM();
  CWhyCstInfo why;
  handler->Apply(nullptr, 0, "Paper", "A3", why, false, false);
  EXPECT_EQ(why.GetAction(), kActionNotAllow);
  // The pending value is the old A4 and not the A3 that was tried, so later reads see the state
  // before the attempt.
  EXPECT_EQ(dmm->GetPendingMap(), (std::map<std::string, std::string>{{"Paper", "A4"}}));
  // A feature that cannot be read does not become readable as "".
  dmm->ClearPending();
  // With no previous value to put back, the feature must stay unreadable. A pending "" would make
  // it look like a setting with an empty option.
  handler->Apply(nullptr, 0, "Missing", "X", why, false, false);
  std::string value;
  EXPECT_TRUE(FAILED(dmm->GetCurrentOption("Missing", value)));
  // This unrelated pending value shows that clearing empties the whole map and not just the
  // feature applied.
  dmm->SetPending("Duplex", "Long");
  handler->Apply(nullptr, 0, "Paper", "A3", why, false, true);
  EXPECT_TRUE(dmm->GetPendingMap().empty());
}

// A forced constraint does not simply replace an ordinary one. Staple keeps DIMOUT (8) against a
// forced silent change, and Punch takes the forced HIDE (9) over SHOW.
TEST_F(CstHandlerTest, ConstrainedFeaturesAndOptionsMergeForcedOverOrdinary) {
  Load(Ordinary({{"LIST(Staple, DIMOUT, NONE)", "LIST(Punch, SHOW, NONE)"},
                 {"LIST(Paper.LIST(A3,A4), NOTALLOW, NONE, MSG_O)", "LIST(Paper.A5, CHANGE, NONE, MSG_C)"}}) +
       Forced({{"LIST(Staple, SILENTCHANGE, NONE)", "LIST(Punch, HIDE, NONE)", "LIST(Fold, CHECKED, NONE)"},
               {"LIST(Paper.LIST(A4,A5,B5), SILENTCHANGE, NONE, MSG_F)"}}));
  CCstFeaturesInfo features;
  handler->GetConstrainedFeatures(nullptr, 0, features);
  EXPECT_EQ(features.GetEntries(), (std::vector<CstFeatureEntry>{{"Staple", 8}, {"Punch", 9}, {"Fold", 7}}));
  CCstOptionsInfo options;
  handler->GetConstrainedOptions(nullptr, 0, "Paper", options);
  // A4 keeps the refusal (5) and its message despite the forced silent change. A5 has only an
  // ordinary CHANGE, so the forced action 1 and MSG_F take over. B5 is known only to the forced
  // array and is appended.
  EXPECT_EQ(options.GetEntries(), (std::vector<CstOptionEntry>{
                                      {"A3", 5, "MSG_O"}, {"A4", 5, "MSG_O"}, {"A5", 1, "MSG_F"}, {"B5", 1, "MSG_F"}}));
}

// Asked for one feature, the handler answers what every array answers for
// it, in the arrays' order, whichever arrays hold constraints on other
// features only, and with the other conditions of each array read.
TEST_F(CstHandlerTest, ConstrainedOptionsOfAFeatureAreEveryArraysInOrder) {
  Load(Ordinary({{"LIST(Paper.A3, NOTALLOW, NONE, M1)", "LIST(Duplex.Long, NORMAL, NONE)"},
                 {"LIST(Staple.On, DIMOUT, NONE)"},
                 {"LIST(Paper.LIST(A4,B5), CHANGE, NONE, M2)", "LIST(Staple.Off, NORMAL, NONE)"},
                 {"LIST(Duplex.Short, HIDE, NONE)", "LIST(Paper.A5, NOTALLOW, NONE, M3)"},
                 {"LIST(Paper.A6, DIMOUT, NONE, M4)"}}) +
       Forced({{"LIST(Staple.On, SILENTCHANGE, NONE)"}, {"LIST(Paper.A5, SILENTCHANGE, NONE, M5)"}}));
  model.settings = {{"Duplex", "Long"}, {"Staple", "On"}, {"Paper", "A4"}};
  for (const char* feature : {"Paper", "Staple", "Duplex", "Unknown"}) {
    // The expected answer is put together array by array, with ordinary and forced results
    // gathered apart and merged at the end, which is the order the handler has to reproduce.
    CCstOptionsInfo expected, forced;
    for (const auto& array : handler->GetArrays()) array->GetConstrainedOptions(nullptr, 0, feature, expected);
    for (const auto& array : handler->GetForcedArrays()) array->GetConstrainedOptions(nullptr, 0, feature, forced);
    expected.Merge(forced);
    CCstOptionsInfo options;
    handler->GetConstrainedOptions(nullptr, 0, feature, options);
    EXPECT_EQ(options.GetEntries(), expected.GetEntries()) << feature;
  }
  CCstOptionsInfo paper;
  handler->GetConstrainedOptions(nullptr, 0, "Paper", paper);
  // A fixed list as well, so that a fault shared by both ways of asking would show. A4 and B5 are
  // absent because their array needs Staple.Off, and M3 because its array needs Duplex.Short. A5
  // comes from the forced array and therefore stands last.
  EXPECT_EQ(paper.GetEntries(), (std::vector<CstOptionEntry>{{"A3", kActionNotAllow, "M1"},
                                                              {"A6", kActionDimout, "M4"},
                                                              {"A5", kActionSilentChange, "M5"}}));
}

TEST_F(CstHandlerTest, FeatureActionsAreCachedUntilRefreshed) {
  Load(Ordinary({{"LIST(Staple, HIDE, NONE)", "LIST(Booklet.On, NORMAL, NONE)"}}));
  model.settings = {{"Booklet", "On"}};
  // Before the first refresh the cache is empty and answers 0, although the constraint would
  // already apply.
  EXPECT_EQ(handler->GetFeatureAction("Staple"), 0);
  handler->RefreshFeatureActions();
  EXPECT_EQ(handler->GetFeatureAction("Staple"), kActionHide);
  EXPECT_EQ(handler->GetFeatureAction("Booklet"), 0);
  model.settings["Booklet"] = "Off";
  // The booklet is off now, so the condition no longer holds, but the cached action stays until
  // the next refresh.
  EXPECT_EQ(handler->GetFeatureAction("Staple"), kActionHide);
  handler->RefreshFeatureActions();
  EXPECT_EQ(handler->GetFeatureAction("Staple"), 0);
}

TEST_F(CstHandlerTest, EvaluateWithSwitchMapReportsTheConsultedSwitches) {
  // The macro gives A4 alone for the "Large" finisher and A3 and A4 for anything else. Which
  // papers are refused thus depends on a switch that the constraint itself does not name.
  Load("*ConstraintMacro: BigPaper\n{\n  *Switch: Finisher\n  {\n    *Case: LIST(Large)\n    {\n"
       "      *Return: LIST(A4)\n    }\n  }\n  *Return: LIST(A3,A4)\n}\n" +
       Ordinary({{"LIST(Paper.@BigPaper, NOTALLOW, NONE, MSG_BIG)", "LIST(Duplex.Long, NORMAL, NONE)"}}));
  model.settings = {{"Paper", "A5"}, {"Duplex", "Long"}, {"Finisher", "Large"}};
  CWhyCstInfo why;
  EXPECT_TRUE(handler->EvaluateWithSwitchMap(nullptr, 0, "Paper", "A4", why));
  EXPECT_EQ(why.GetAction(), kActionNotAllow);
  // The one switch appears twice, once with the NOTALLOW code 5 and once with 0.
  EXPECT_EQ(why.GetSwitchEntries(), (CstEntryList{{"Finisher", "Large", 5}, {"Finisher", "Large", 0}}));
  // The switch map is in place only during the call and must be gone afterwards, or later
  // evaluations would still gather switches.
  EXPECT_EQ(handler->GetCstDMM()->GetSwitchMap(), nullptr);
  EXPECT_TRUE(handler->GetCstDMM()->GetPendingMap().empty());

  // Without the map no switch entries are gathered.
  CWhyCstInfo plain;
  handler->EvaluateDefault(nullptr, 0, "Paper", "A4", plain);
  EXPECT_EQ(plain.GetAction(), kActionNotAllow);
  EXPECT_TRUE(plain.GetSwitchEntries().empty());

  // No case matches "Small", so the macro's final return applies and A3 is refused too. The switch
  // is still reported, because its value decided the outcome.
  model.settings["Finisher"] = "Small";
  CWhyCstInfo small;
  handler->EvaluateWithSwitchMap(nullptr, 0, "Paper", "A3", small);
  EXPECT_EQ(small.GetAction(), kActionNotAllow);
  EXPECT_EQ(small.GetSwitchEntries(), (CstEntryList{{"Finisher", "Small", 5}, {"Finisher", "Small", 0}}));
}

TEST_F(CstHandlerTest, EvaluateMacroAnswersOnlyForMacros) {
  Load("*Macro: Trays\n{\n  *Switch: Duplex\n  {\n    *Case: Long\n    {\n      *Return: LIST(T1)\n    }\n"
       "  }\n  *Return: LIST(T1,T2)\n}\n");
  model.settings = {{"Duplex", "Off"}};
  std::vector<std::string> options;
  EXPECT_TRUE(handler->EvaluateMacro("@Trays", "Tray", options));
  // Duplex is "Off" and matches no case, so the macro's last return supplies both trays.
  EXPECT_THAT(options, ElementsAre("T1", "T2"));
  // Pending values count.
  handler->GetCstDMM()->SetPending("Duplex", "Long");
  options.clear();
  EXPECT_TRUE(handler->EvaluateMacro("@Trays", "Tray", options));
  EXPECT_THAT(options, ElementsAre("T1"));
  // Emptied first so that the last check can show that the failed calls added nothing.
  options.clear();
  EXPECT_FALSE(handler->EvaluateMacro("LIST(T1)", "Tray", options));
  EXPECT_FALSE(handler->EvaluateMacro("@NoSuchMacro", "Tray", options));
  EXPECT_TRUE(options.empty());
}

// Covers each action code from 0 to 9. Codes 1 to 4 allow the option by changing something else,
// 0, 6 and 7 allow it as it is, and 5, 8 and 9 refuse it.
TEST_F(CstHandlerTest, ActionClasses) {
  Load("");
  struct Case {
    LONG action;
    bool allowing;
    bool change;
  } cases[] = {{0, true, false}, {1, true, true},  {2, true, true},   {3, true, true},   {4, true, true},
               {5, false, false}, {6, true, false}, {7, true, false}, {8, false, false}, {9, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(handler->IsActionAllowing(c.action), c.allowing) << c.action;
    EXPECT_EQ(handler->IsChangeAction(c.action), c.change) << c.action;
  }
}

TEST_F(CstHandlerTest, CreateActionForEvaluatesWithoutLeavingPendingValues) {
  Load(Ordinary({{"LIST(Paper.A3, NOTALLOW, NONE, MSG_A3)", "LIST(Duplex.Long, NORMAL, NONE)"}}));
  model.settings = {{"Paper", "A4"}, {"Duplex", "Long"}};
  CWhyCstInfo why;
  // The caller owns the returned action, hence the unique_ptr.
  std::unique_ptr<CConstraintAction> action(handler->CreateActionFor("Paper", "A3", why));
  EXPECT_EQ(why.GetAction(), kActionNotAllow);
  EXPECT_EQ(why.GetMessageName(), "MSG_A3");
  // The cause is the other condition in the same array, the one that made the refusal apply.
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Duplex", "Long", 0}}));
  EXPECT_TRUE(handler->GetCstDMM()->GetPendingMap().empty());
}

TEST_F(CstHandlerTest, ArraysLoadInDescriptionOrderIntoTheirTwoLists) {
  // The forced array stands between the two ordinary ones, to show that each keyword fills its own
  // list and keeps its order there.
  Load("*ConstraintsArray: First\n{\n  *Constraint: LIST(Paper.A3, CHANGE, Tray.T1, M1)\n}\n"
       "*ForcedConstraintsArray: Enforced\n{\n  *Constraint: LIST(Paper.A5, SILENTCHANGE, Tray.T9)\n}\n"
       "*ConstraintsArray: Second\n{\n  *Constraint: LIST(Paper.A3, CHANGE, Duplex.Off, M2)\n"
       "  *Constraint: LIST(Paper)\n}\n");
  ASSERT_EQ(handler->GetArrays().size(), 2u);
  ASSERT_EQ(handler->GetForcedArrays().size(), 1u);
  // "LIST(Paper)" names no action and is left out, so one of the two constraints remains.
  EXPECT_EQ(handler->GetArrays()[1]->GetConstraints().size(), 1u);
  model.settings = {{"Paper", "A4"}};
  CWhyCstInfo why;
  handler->EvaluateDefault(nullptr, 0, "Paper", "A3", why);
  // Both ordinary arrays fire on A3. Their solutions are joined in array order, each with 2 for
  // CHANGE, while the message is that of the later array.
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"Tray", "T1", 2}, {"Duplex", "Off", 2}}));
  EXPECT_EQ(why.GetMessageName(), "M2");
  CWhyCstInfo forced;
  handler->EvaluateDefault(nullptr, 0, "Paper", "A5", forced);
  EXPECT_EQ(forced.GetSolutions(), (CstEntryList{{"Tray", "T9", 1}}));
}

// The strict mock fails a test on any call that was not announced, so a wrapper that called the
// engine once too often would be noticed.
class OverrideTest : public ::testing::Test {
 protected:
  ::testing::StrictMock<MockCstHandler> inner;
  CCstHandler_Override wrapper{&inner};
};

TEST_F(OverrideTest, ForwardsEveryOperationToTheWrappedHandler) {
  int value = 0;
  // A real address and the odd size 7 make sure that the context is passed through and not
  // replaced by null and 0.
  const void* context = &value;
  CWhyCstInfo why;
  CFinalSolutionsInfo final;
  CCstFeaturesInfo features;
  CCstOptionsInfo options;
  std::vector<std::string> names;
  EXPECT_EQ(wrapper.GetInnerHandler(), &inner);
  EXPECT_CALL(inner, GetConstrainedFeatures(context, 7u, _)).WillOnce(Return(true));
  EXPECT_TRUE(wrapper.GetConstrainedFeatures(context, 7, features));
  // The results vary between true and false across the calls, so a wrapper with a fixed answer
  // would fail.
  EXPECT_CALL(inner, GetConstrainedOptions(context, 7u, "Paper", _)).WillOnce(Return(false));
  EXPECT_FALSE(wrapper.GetConstrainedOptions(context, 7, "Paper", options));
  EXPECT_CALL(inner, Evaluate(context, 7u, "Paper", "A3", _, false)).WillOnce(Return(true));
  EXPECT_TRUE(wrapper.Evaluate(context, 7, "Paper", "A3", why, false));
  EXPECT_CALL(inner, EvaluateWithSwitchMap(context, 7u, "Paper", "A3", _)).WillOnce(Return(true));
  EXPECT_TRUE(wrapper.EvaluateWithSwitchMap(context, 7, "Paper", "A3", why));
  EXPECT_CALL(inner, ChangeSetting(context, 7u, "Paper", "A3", _)).WillOnce(Return(false));
  EXPECT_FALSE(wrapper.ChangeSetting(context, 7, "Paper", "A3", final));
  EXPECT_CALL(inner, RefreshFeatureActions());
  wrapper.RefreshFeatureActions();
  EXPECT_CALL(inner, GetFeatureAction("Staple")).WillOnce(Return(9));
  EXPECT_EQ(wrapper.GetFeatureAction("Staple"), 9);
  EXPECT_CALL(inner, EvaluateMacro("@M", "Tray", _)).WillOnce(Return(true));
  EXPECT_TRUE(wrapper.EvaluateMacro("@M", "Tray", names));
  // A null from the engine must come back unchanged.
  EXPECT_CALL(inner, GetCstDMM()).WillOnce(Return(nullptr));
  EXPECT_EQ(wrapper.GetCstDMM(), nullptr);
  EXPECT_CALL(inner, IsActionAllowing(6)).WillOnce(Return(true));
  EXPECT_TRUE(wrapper.IsActionAllowing(6));
}

// A handler that changes one answer: the default evaluation goes through it.
class RefusingOverride : public CCstHandler_Override {
 public:
  using CCstHandler_Override::CCstHandler_Override;
  // Answers without asking the wrapped handler, so kActionHide in a result proves that this
  // override was called.
  bool Evaluate(const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why, bool) override {
    why.SetAction(kActionHide);
    return true;
  }
};

// EvaluateDefault and CreateActionFor are not forwarded: they must call the override's own
// Evaluate. No expectation is set on the strict inner mock, so an evaluation that went to the
// engine would fail here.
TEST_F(OverrideTest, DefaultEvaluationRunsOverTheOverridesOwnOperations) {
  RefusingOverride refusing(&inner);
  CWhyCstInfo why;
  EXPECT_TRUE(refusing.EvaluateDefault(nullptr, 0, "Paper", "A3", why));
  EXPECT_EQ(why.GetAction(), kActionHide);
  CWhyCstInfo again;
  std::unique_ptr<CConstraintAction> action(refusing.CreateActionFor("Paper", "A3", again));
  EXPECT_EQ(again.GetAction(), kActionHide);
}

}  // namespace
}  // namespace Qvpf
