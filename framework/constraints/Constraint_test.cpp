/*
 * Checks how one constraint text is parsed into a target, an action, solutions and a message name,
 * and how the parsed constraint then behaves. Values come from the Model through CCstDMM, where a
 * pending value hides the committed one. Tests parse a text, set up settings or pending values,
 * and read the outcome from option lists or from the CWhyCstInfo that the constraint fills. The
 * last test loads from a description node in place of a plain string.
 */
#include "constraints/Constraint.h"

#include <gtest/gtest.h>

#include <memory>

#include "constraints/CstDMM.h"
#include "constraints/CstResults.h"
#include "constraints/CstTarget.h"
#include "constraints/CstTestModel.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using CstTest::Model;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConstraintTest : public Stand::MachineTest {
 protected:
  // Returns null when the text is rejected, so a test can compare the result with nullptr instead
  // of keeping a separate flag.
  std::unique_ptr<CConstraint> Parse(const std::string& text, CDXDAccess* access = nullptr) {
    auto c = std::make_unique<CConstraint>(&dmm, access);
    return c->Parse(text) ? std::move(c) : nullptr;
  }

  Model model;
  // Takes the address of model.manager, so `model` has to be declared before it.
  CCstDMM dmm{&model.manager};
};

TEST_F(ConstraintTest, ParsesTheFourFields) {
  struct Case {
    const char* text;
    // The numbers double as a ranking from NORMAL at 0 to HIDE at 9; when several constraints
    // apply, the highest one is kept.
    LONG action;
    // 0 stands for a bare feature name such as "F", which has no target object.
    LONG kind;
    const char* feature;
    // NONE gives an empty list. Entries lacking a dot, a feature or an option are dropped singly:
    // of G.X, an empty entry, NODOT, .Y, H. and I.Z only G.X and I.Z remain.
    std::vector<CstSolution> solutions;
    const char* message;
  } cases[] = {
      {"LIST(F.!O,SILENTCHANGE,F.O)", 1, kTargetOption, "F", {{"F", "O"}}, ""},
      {"LIST(F,HIDE,NONE)", 9, 0, "F", {}, ""},
      {"LIST(F.A,CHANGE,LIST(G.X,H.Y),MSG_7)", 2, kTargetOption, "F", {{"G", "X"}, {"H", "Y"}}, "MSG_7"},
      {"LIST(Copies#>5,NOTALLOW,NONE,M)", 5, kTargetValue, "Copies", {}, "M"},
      {"LIST(PaperSize^>=(210,297),DIMOUT,NONE)", 8, kTargetPairValue, "PaperSize", {}, ""},
      {"LIST(Title$>10,SELECTION,NONE)", 4, kTargetString, "Title", {}, ""},
      {"LIST(Printing:START,SILENTCHANGE,F.O)", 1, kTargetEvent, "Printing", {{"F", "O"}}, ""},
      {"LIST(F&X,SELECTIONCHANGE,F.Y)", 3, kTargetPreOption, "F", {{"F", "Y"}}, ""},
      {"LIST(F.A-B,SHOW,NONE)", 6, kTargetOption, "F", {}, ""},
      {"LIST(F.@M,CHECKED,G.@M)", 7, kTargetOption, "F", {{"G", "@M"}}, ""},
      {"LIST(F.A,NORMAL,G.X)", 0, kTargetOption, "F", {{"G", "X"}}, ""},
      {"LIST(F.A,Hide,G.X)", 0, kTargetOption, "F", {{"G", "X"}}, ""},  // unknown word: NORMAL
      {"F.A,HIDE,NONE", 9, kTargetOption, "F", {}, ""},
      {"LIST(F.A,CHANGE,LIST(G.X,,NODOT,.Y,H.,I.Z))", 2, kTargetOption, "F", {{"G", "X"}, {"I", "Z"}}, ""},
      {"LIST(F.A,CHANGE,LIST(G.CURRENT_PAPERSIZE,H.CURRENT_OUTPUTPAPERSIZE))", 2, kTargetOption, "F",
       {{"G", "CURRENT_PAPERSIZE"}, {"H", "CURRENT_OUTPUTPAPERSIZE"}}, ""},
  };
  for (const auto& c : cases) {
    auto constraint = Parse(c.text);
    // Has to be an ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(constraint, nullptr) << c.text;
    EXPECT_EQ(constraint->GetAction(), c.action) << c.text;
    EXPECT_EQ(constraint->GetTargetKind(), c.kind) << c.text;
    EXPECT_EQ(constraint->GetFeature(), c.feature) << c.text;
    EXPECT_EQ(constraint->GetSolutions(), c.solutions) << c.text;
    EXPECT_EQ(constraint->GetMessageName(), c.message) << c.text;
    EXPECT_EQ(constraint->GetTarget() == nullptr, c.kind == 0) << c.text;
  }
}

TEST_F(ConstraintTest, TextsWithFewerThanThreeFieldsAreSkipped) {
  // Commas inside an inner parenthesis do not separate fields. In "LIST(F.(O,HIDE,NONE)" the inner
  // one takes up the only closing bracket, so the text counts as a single field.
  for (const char* text : {"", "(", ")", "LIST(", "LIST()", "LIST(F.O)", "LIST(F.O,HIDE)", "LIST(F.O,HIDE",
                           "F", "F,", "LIST(F.(O,HIDE,NONE)", "LIST(F.O,(HIDE,NONE)"})
    EXPECT_EQ(Parse(text), nullptr) << text;
  // A missing final ")" loses nothing.
  auto c = Parse("LIST(F.O,HIDE,G.X");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetSolutions(), (std::vector<CstSolution>{{"G", "X"}}));
  // The trailing comma opens a third field, which is empty but enough; "LIST(F.O,HIDE" without it
  // has two fields and is rejected above.
  c = Parse("LIST(F.O,HIDE,");
  ASSERT_NE(c, nullptr);
  EXPECT_THAT(c->GetSolutions(), IsEmpty());
}

TEST_F(ConstraintTest, DimoutNotAllowFollowsThePolicy) {
  struct Case {
    const char* policy;  // null: keyword missing
    // Only the exact word "NOTALLOW" gives 5. A longer word, lower case, an empty value and a
    // missing keyword all fall back to 8, the plain dimout.
    LONG action;
  } cases[] = {{"NOTALLOW", 5}, {"NOTALLOWED", 8}, {"notallow", 8}, {"DIMOUT", 8}, {"", 8}, {nullptr, 8}};
  for (const auto& c : cases) {
    // Without this the null case would still find the policy of the round before.
    model.modelStrings.clear();
    if (c.policy) model.modelStrings["*DimoutNotAllowPolicy:"] = c.policy;
    auto constraint = Parse("LIST(F.A,DIMOUTNOTALLOW,NONE)");
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->GetAction(), c.action) << (c.policy ? c.policy : "(missing)");
  }
}

TEST_F(ConstraintTest, LoadTimeWordsAreFrozenAndPaperSizeWordsFollowThePendingValue) {
  model.settings = {{"G", "g1"}, {"PaperSize", "Letter"}, {"OutputPaperSize", "A3"}};
  // Two defaults are listed for H; DEFAULT takes the first, h0.
  model.featureAttributes[{"H", "*FactoryDefault:"}] = {"h0", "h1"};
  model.featureAttributes[{"PaperSize", "*FactoryDefault:"}] = {"A4"};
  auto c = Parse(
      "LIST(F.A,CHANGE,LIST(G.CURRENT,H.DEFAULT,P.DEFAULT_PAPERSIZE,PaperSize.CURRENT_PAPERSIZE,"
      "O.CURRENT_OUTPUTPAPERSIZE,X.DEFAULT,Y.CURRENT))");
  ASSERT_NE(c, nullptr);
  // X and Y cannot be resolved: dropped at load.
  EXPECT_EQ(c->GetSolutions().size(), 5u);

  // The values change after parsing. G and H must keep g1 and h0, while PaperSize has to follow
  // the pending A5 rather than the committed Letter.
  model.settings["G"] = "g2";
  model.featureAttributes[{"H", "*FactoryDefault:"}] = {"changed"};
  dmm.SetPending("PaperSize", "A5");
  CWhyCstInfo why;
  EXPECT_TRUE(c->ApplySolutions(why));
  // The 2 in each entry is the action of the constraint, CHANGE. P gets A4 from the factory
  // default of PaperSize, not from its own feature.
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"G", "g1", 2},
                                             {"H", "h0", 2},
                                             {"P", "A4", 2},
                                             {"PaperSize", "A5", 2},
                                             {"O", "A3", 2}}));

  // A paper size that cannot be read skips only that solution.
  model.settings.erase("OutputPaperSize");
  CWhyCstInfo again;
  c->ApplySolutions(again);
  EXPECT_EQ(again.GetSolutions().size(), 4u);
}

TEST_F(ConstraintTest, HigherActionWinsAndTheLastConstraintNamesTheMessage) {
  auto strong = Parse("LIST(F.A,NOTALLOW,NONE,MSG_STRONG)");
  auto weak = Parse("LIST(F.A,CHANGE,G.X)");
  CWhyCstInfo why;
  strong->ApplySolutions(why);
  EXPECT_EQ(why.GetAction(), 5);
  EXPECT_EQ(why.GetMessageName(), "MSG_STRONG");
  // Action and message follow different rules: 5 survives the weaker 2, but the message is
  // overwritten even by an empty name. The order in which constraints are applied therefore
  // matters for the message.
  weak->ApplySolutions(why);
  EXPECT_EQ(why.GetAction(), 5);
  EXPECT_EQ(why.GetMessageName(), "");
  // The strong constraint has NONE and adds nothing; the entry carries the 2 of the constraint it
  // came from, not the overall 5.
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"G", "X", 2}}));
}

TEST_F(ConstraintTest, TriggeringAndConstrainedOptions) {
  model.options["OutputPaperSize"] = {"A3", "A4", "SameAsPaperSize"};
  model.options["F"] = {"X", "Y"};
  dmm.SetPending("PaperSize", "A4");

  auto whole = Parse("LIST(F,HIDE,NONE)");
  // A whole-feature constraint is not triggered by an option and selects none; it acts on the
  // feature itself.
  EXPECT_FALSE(whole->IsTriggeredBy("F", "X"));
  std::vector<std::string> options;
  whole->CollectConstrainedOptions(options);
  EXPECT_THAT(options, IsEmpty());

  auto list = Parse("LIST(F.X,DIMOUT,NONE)");
  EXPECT_TRUE(list->IsTriggeredBy("F", "X"));
  EXPECT_FALSE(list->IsTriggeredBy("F", "Y"));
  EXPECT_FALSE(list->IsTriggeredBy("G", "X"));

  // The suffix is cut from the feature name and kept as a flag. Callers then ask with
  // "OutputPaperSize", and the option SameAsPaperSize is exempt although it is not A3.
  auto notSame = Parse("LIST(OutputPaperSize_NotSameAsPaperSize.!A3,DIMOUT,NONE)");
  EXPECT_EQ(notSame->GetFeature(), "OutputPaperSize");
  EXPECT_TRUE(notSame->IsNotSameAsPaperSize());
  EXPECT_TRUE(notSame->IsTriggeredBy("OutputPaperSize", "A4"));
  EXPECT_FALSE(notSame->IsTriggeredBy("OutputPaperSize", "SameAsPaperSize"));
  EXPECT_FALSE(notSame->IsTriggeredBy("OutputPaperSize_NotSameAsPaperSize", "A4"));
  notSame->CollectConstrainedOptions(options);
  EXPECT_THAT(options, ElementsAre("A4"));

  auto same = Parse("LIST(OutputPaperSize.!A3,DIMOUT,NONE)");
  EXPECT_TRUE(same->IsTriggeredBy("OutputPaperSize", "SameAsPaperSize"));
  // The vector still holds the A4 of the previous collection.
  options.clear();
  same->CollectConstrainedOptions(options);
  EXPECT_THAT(options, ElementsAre("A4", "SameAsPaperSize"));
}

TEST_F(ConstraintTest, TextLengthConstraints) {
  auto c = Parse("LIST(Title$>=5,NOTALLOW,NONE)");
  EXPECT_FALSE(c->IsValueConstrained("Title", u"abcd"));
  EXPECT_TRUE(c->IsValueConstrained("Title", u"abcde"));
  EXPECT_FALSE(c->IsValueConstrained("Other", u"abcde"));
  // A length target answers through IsValueConstrained alone, and an option target does not answer
  // there. The caller must pick the method by target kind.
  EXPECT_FALSE(c->IsTriggeredBy("Title", "abcde"));
  EXPECT_FALSE(Parse("LIST(Title.abcde,NOTALLOW,NONE)")->IsValueConstrained("Title", u"abcde"));
}

TEST_F(ConstraintTest, ReportsThePendingValueAsCause) {
  model.settings["F"] = "Committed";
  auto c = Parse("LIST(F.A,DIMOUT,NONE)");
  CWhyCstInfo why;
  // The pending value is the one reported, as it is what the user is about to get.
  dmm.SetPending("F", "Pending");
  c->ReportAsCause(why);
  auto missing = Parse("LIST(G.A,HIDE,NONE)");
  // G has no value at all, yet it is still listed as a cause, with an empty string.
  missing->ReportAsCause(why);
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"F", "Pending", 8}, {"G", "", 9}}));
}

TEST_F(ConstraintTest, SwitchEntriesOnlyWithAFilledMap) {
  auto c = Parse("LIST(F.A,NOTALLOW,NONE)");
  CWhyCstInfo why;
  EXPECT_FALSE(c->AddSwitchEntries(why));
  // An empty map counts like no map: nothing is added and the result is false.
  CMacroSwitchMap map;
  dmm.SetSwitchMap(&map);
  EXPECT_FALSE(c->AddSwitchEntries(why));
  map.SetEntry("Duplex", "Long");
  map.SetEntry("Color", "Mono");
  // A second entry for Duplex replaces "Long". The result is ordered by feature, Color before
  // Duplex, not by insertion.
  map.SetEntry("Duplex", "Short");
  EXPECT_TRUE(c->AddSwitchEntries(why));
  EXPECT_EQ(why.GetSwitchEntries(), (CstEntryList{{"Color", "Mono", 5}, {"Duplex", "Short", 5}}));
}

TEST_F(ConstraintTest, LoadsFromADescriptionNode) {
  // The blanks and the tab around the fields must not end up in the feature, action or option.
  auto description = CstTest::Describe(
      "*Constraint: LIST( F.!O ,\tSILENTCHANGE , F.O )\n"
      "*Constraint: LIST( F.O )\n");
  CDXDAccess access(description.get());
  DxdNode node;
  ASSERT_TRUE(access.FindChild(nullptr, "*Constraint:", 0, node));
  CConstraint c(&dmm, &access);
  ASSERT_TRUE(c.Load(node));
  EXPECT_EQ(c.GetAction(), kActionSilentChange);
  EXPECT_EQ(c.GetSolutions(), (std::vector<CstSolution>{{"F", "O"}}));
  // Index 1 picks the second constraint line, whose single field makes Load return false.
  ASSERT_TRUE(access.FindChild(nullptr, "*Constraint:", 1, node));
  CConstraint bad(&dmm, &access);
  EXPECT_FALSE(bad.Load(node));
}

}  // namespace
}  // namespace Qvpf
