/*
 * Checks how the macro blocks of a device description are chosen and evaluated, both directly and
 * as targets inside constraints. One text of macros is parsed before each test, and a test steers
 * the outcome through the model's settings, its strings or the pending options, which must be in
 * place before the macro is evaluated.
 */
#include <gtest/gtest.h>

#include <memory>

#include "constraints/Constraint.h"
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

const char* const kMacros =
    "*Macro: Both\n{\n  *Return: LIST(FromMacro)\n}\n"
    "*ConstraintMacro: Both\n{\n  *Return: LIST(FromConstraintMacro)\n}\n"
    "*Macro: OnlyMacro\n{\n  *Return: LIST(Y)\n}\n"
    "*ConstraintMacro: Missing\n{\n  *Switch: NoSuchFeature\n  {\n    *Case: E_FAIL\n    {\n"
    "      *Return: LIST(WasMissing)\n    }\n  }\n  *Return: LIST(Other)\n}\n"
    "*ConstraintMacro: Fall\n{\n"
    "  *Switch: Duplex\n  {\n    *Case: LIST(Long,Short)\n    {\n    }\n  }\n"
    "  *Switch: $Policy\n  {\n    *Case: On\n    {\n      *Return: LIST(ByPolicy)\n    }\n  }\n"
    "  *Switch: Color\n  {\n    *Case: Color\n    {\n      *Return: LIST(ByColorColor)\n    }\n"
    "    *Case: LIST(Mono,Gray)\n    {\n      *Return: LIST(ByColor,Second)\n    }\n  }\n"
    "  *Return: LIST(Default)\n}\n"
    "*ConstraintMacro: Nested\n{\n  *Switch: Duplex\n  {\n    *Case: Long\n    {\n"
    "      *Switch: Color\n      {\n        *Case: Mono\n        {\n          *Return: LIST(LongMono)\n"
    "        }\n      }\n    }\n  }\n}\n"
    "*ConstraintMacro: Self\n{\n  *Return: @Self\n}\n"
    "*ConstraintMacro: PingA\n{\n  *Return: @PingB\n}\n"
    "*ConstraintMacro: PingB\n{\n  *Switch: Duplex\n  {\n    *Case: @PingA\n    {\n"
    "      *Return: LIST(Never)\n    }\n  }\n  *Return: @PingA\n}\n"
    "*ConstraintMacro: ToMacro\n{\n  *Return: @OnlyMacro\n}\n";

class CstMacroTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // The order matters: access is built on a raw pointer to the description, so the description
    // must exist first and outlive it.
    description = CstTest::Describe(kMacros);
    access = std::make_unique<CDXDAccess>(description.get());
  }
  // Drops the success flag, so an empty set can mean a failed evaluation or a macro that returned
  // nothing. A test that needs the difference calls EvaluateMacroConstraint itself.
  OptionSet Evaluate(const std::string& macro, const std::string& feature = "F") {
    OptionSet out;
    EvaluateMacroConstraint(description.get(), &model.manager, macro, feature, out);
    return out;
  }
  std::unique_ptr<CTarget> Make(const std::string& text) {
    return std::unique_ptr<CTarget>(CTarget::Create("F", text, access.get(), &dmm));
  }

  Model model;
  CCstDMM dmm{&model.manager};
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description;
  std::unique_ptr<CDXDAccess> access;
};

// The constraint macro wins although the plain macro of the same name stands first in the text.
// ToMacro shows that a constraint macro can refer to a plain one. An unknown name and a text
// without @ both fail.
TEST_F(CstMacroTest, ConstraintMacroIsPreferredToMacro) {
  EXPECT_THAT(Evaluate("@Both"), ElementsAre("FromConstraintMacro"));
  EXPECT_THAT(Evaluate("@OnlyMacro"), ElementsAre("Y"));
  EXPECT_THAT(Evaluate("@ToMacro"), ElementsAre("Y"));
  OptionSet out;
  EXPECT_FALSE(EvaluateMacroConstraint(description.get(), &model.manager, "@Unknown", "F", out));
  EXPECT_FALSE(EvaluateMacroConstraint(description.get(), &model.manager, "LIST(A)", "F", out));
  EXPECT_THAT(out, IsEmpty());
}

// While the feature has no value the E_FAIL case matches. Once it has one, no case does, and the
// return after the switch applies.
TEST_F(CstMacroTest, SwitchOverAMissingFeatureYieldsEFail) {
  EXPECT_THAT(Evaluate("@Missing"), ElementsAre("WasMissing"));
  model.settings["NoSuchFeature"] = "Present";
  EXPECT_THAT(Evaluate("@Missing"), ElementsAre("Other"));
}

// A matching case ends the evaluation only if it has a return. With Duplex Long and Color Mono,
// the empty Duplex case is passed over and Color gives ByColor and Second. With "*Policy:" set to
// On, ByPolicy is returned before Color Gray is considered.
TEST_F(CstMacroTest, SwitchesFallThroughToTheBlockReturn) {
  struct Case {
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> strings;
    std::vector<std::string> result;
  } cases[] = {
      // The first switch matches a case without a return, "$Policy" is missing.
      {{{"Duplex", "Long"}, {"Color", "Mono"}}, {}, {"ByColor", "Second"}},
      {{{"Duplex", "Long"}, {"Color", "Color"}}, {}, {"ByColorColor"}},
      {{{"Duplex", "Long"}, {"Color", "Other"}}, {}, {"Default"}},
      {{{"Color", "Gray"}}, {{"*Policy:", "On"}}, {"ByPolicy"}},
      {{{"Color", "Gray"}}, {{"*Policy:", "Off"}}, {"ByColor", "Second"}},
      {{}, {}, {"Default"}},
  };
  for (const auto& c : cases) {
    model.settings = c.settings;
    model.modelStrings = c.strings;
    EXPECT_EQ(Evaluate("@Fall"), c.result);
  }
}

TEST_F(CstMacroTest, MacroTargetMatchesWhatItReturns) {
  model.settings = {{"Duplex", "Long"}, {"Color", "Color"}};
  dmm.SetPending("Color", "Mono");  // macros read pending options first
  auto t = Make(".@Fall");
  // The pending Mono hides the stored Color, otherwise the result would be ByColorColor.
  EXPECT_TRUE(t->IsOptionMatched("ByColor"));
  EXPECT_TRUE(t->IsOptionMatched("Second"));
  EXPECT_FALSE(t->IsOptionMatched("Default"));
  auto negated = Make(".!@Fall");
  EXPECT_TRUE(negated->IsNegated());
  // IsOptionMatched already includes the negation, so callers must not invert its result again.
  EXPECT_FALSE(negated->IsOptionMatched("ByColor"));
  EXPECT_TRUE(negated->IsOptionMatched("Default"));

  std::string name, value;
  // The source is the block's first switch, although the returned list came from the Color switch.
  EXPECT_TRUE(t->GetSwitchSource(name, value));
  EXPECT_EQ(name, "Duplex");
  EXPECT_EQ(value, "Long");
  EXPECT_FALSE(Make(".@Both")->GetSwitchSource(name, value));
}

TEST_F(CstMacroTest, NoReturnMatchesNothingAndAddsNoSolution) {
  model.settings = {{"Duplex", "Short"}};
  auto t = Make(".@Nested");
  EXPECT_FALSE(t->IsOptionMatched("LongMono"));
  OptionSet set;
  t->CollectOptions(set);
  EXPECT_THAT(set, IsEmpty());

  CConstraint c(&dmm, access.get());
  // G's macro returns nothing and I's does not exist, so neither adds a solution. H gets Default
  // because Color has no value.
  ASSERT_TRUE(c.Parse("LIST(F.A,CHANGE,LIST(G.@Nested,H.@Fall,I.@Unknown,J.K))"));
  CWhyCstInfo why;
  c.ApplySolutions(why);
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"H", "Default", 2}, {"J", "K", 2}}));

  model.settings = {{"Duplex", "Long"}, {"Color", "Mono"}};
  EXPECT_THAT(Evaluate("@Nested"), ElementsAre("LongMono"));
}

// PingB refers back to PingA in a case as well as in its return. Duplex is set so that this case
// has a value to be compared with.
TEST_F(CstMacroTest, SelfReferenceEnds) {
  model.settings = {{"Duplex", "Long"}};
  for (const char* macro : {".@Self", ".@PingA", ".@PingB"}) {
    auto t = Make(macro);
    EXPECT_FALSE(t->IsOptionMatched("Never")) << macro;
    OptionSet set;
    t->CollectOptions(set);
    EXPECT_THAT(set, IsEmpty()) << macro;
  }
}

TEST_F(CstMacroTest, SwitchMapRecordsConsultedSwitches) {
  model.settings = {{"Duplex", "Long"}, {"Color", "Mono"}};
  CMacroSwitchMap map;
  dmm.SetSwitchMap(&map);
  CConstraint c(&dmm, access.get());
  ASSERT_TRUE(c.Parse("LIST(F.@Fall,NOTALLOW,NONE)"));
  // This match evaluates the macro and so fills the map. The entries expected below are in name
  // order, not in switch order.
  ASSERT_TRUE(c.IsTriggeredBy("F", "ByColor"));
  // "$Policy" cannot be read, so it is not recorded.
  EXPECT_EQ(map.GetEntries(), (std::map<std::string, std::string>{{"Color", "Mono"}, {"Duplex", "Long"}}));
  CWhyCstInfo why;
  EXPECT_TRUE(c.AddSwitchEntries(why));
  EXPECT_EQ(why.GetSwitchEntries(), (CstEntryList{{"Color", "Mono", 5}, {"Duplex", "Long", 5}}));
}

}  // namespace
}  // namespace Qvpf
