/*
 * Checks how the constraints of one array work together: which one fires on a proposed change, and
 * how the others serve as its conditions and causes. Load turns constraint texts into a
 * description block and builds the array from it; Propose makes an option pending, evaluates and
 * returns the collected CWhyCstInfo. Tests steer the conditions through the committed values in
 * model.settings and may call Load again for another array.
 */
#include "constraints/ConstraintsArray.h"

#include <gtest/gtest.h>

#include <memory>

#include "constraints/Constraint.h"
#include "constraints/CstDMM.h"
#include "constraints/CstResults.h"
#include "constraints/CstTestModel.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using CstTest::Model;

class ConstraintsArrayTest : public Stand::MachineTest {
 protected:
  // One array holding the given constraint texts.
  void Load(const std::vector<std::string>& constraints) {
    // Each text becomes its own "*Constraint:" line inside the braces, so the order of the vector
    // is the order of evaluation.
    std::string text = "*ConstraintsArray: Rule\n{\n";
    for (const auto& c : constraints) text += "  *Constraint: " + c + "\n";
    text += "}\n";
    description = CstTest::Describe(text);
    access = std::make_unique<CDXDAccess>(description.get());
    DxdNode node;
    ASSERT_TRUE(access->FindChild(nullptr, "*ConstraintsArray:", 0, node));
    array.reset(CConstraintsArray::Create(access.get(), &dmm, node));
  }
  // As the handler proposes: the option pending while the array evaluates.
  CWhyCstInfo Propose(const std::string& feature, const std::string& option) {
    CWhyCstInfo why;
    // Must precede Evaluate: other constraints on the same feature read their value from the DMM
    // and have to see the proposed option.
    dmm.SetPending(feature, option);
    array->Evaluate(nullptr, 0, feature, option, why);
    // Otherwise the next proposal would still see this option in place of the committed one.
    dmm.ClearPending();
    return why;
  }

  Model model;
  CCstDMM dmm{&model.manager};
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description;
  // Works on the raw pointer of `description`, and the array on that of `access`; this declaration
  // order destroys them in reverse.
  std::unique_ptr<CDXDAccess> access;
  std::unique_ptr<CConstraintsArray> array;
};

TEST_F(ConstraintsArrayTest, FiresWhenTheOtherConditionsHoldAndReportsThemAsCauses) {
  Load({"LIST(Paper.A3, CHANGE, Duplex.Off, MSG_A3)", "LIST(Duplex.Long, CHANGE, NONE)"});
  struct Case {
    const char* duplex;
    const char* proposed;
    bool fires;
  } cases[] = {{"Long", "A3", true}, {"Short", "A3", false}, {"Long", "A4", false}};
  // Row two fails on the condition, as Duplex is Short. Row three keeps Duplex at Long, but A4
  // does not trigger "Paper.A3".
  for (const auto& c : cases) {
    model.settings = {{"Duplex", c.duplex}, {"Paper", "A4"}};
    CWhyCstInfo why = Propose("Paper", c.proposed);
    if (!c.fires) {
      EXPECT_EQ(why.GetAction(), 0) << c.duplex << " " << c.proposed;
      EXPECT_TRUE(why.GetCauses().empty());
      EXPECT_TRUE(why.GetSolutions().empty());
      continue;
    }
    EXPECT_EQ(why.GetAction(), kActionChange);
    EXPECT_EQ(why.GetMessageName(), "MSG_A3");
    // Only the other constraint is a cause; the Paper constraint that fired does not list itself.
    EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Duplex", "Long", 2}}));
    EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"Duplex", "Off", 2}}));
  }
}

TEST_F(ConstraintsArrayTest, AnUnreadableConditionBlocksOnlyForAKnownFeature) {
  // The model holds no setting for Tray, so its condition can be neither confirmed nor denied.
  Load({"LIST(Paper.A3, NOTALLOW, NONE)", "LIST(Tray.Manual, NORMAL, NONE)"});
  model.knownFeatures = {"Paper"};
  EXPECT_EQ(Propose("Paper", "A3").GetAction(), kActionNotAllow);
  // The cause still names the feature, with an empty value.
  EXPECT_EQ(Propose("Paper", "A3").GetCauses(), (CstEntryList{{"Tray", "", 0}}));
  // The same unreadable value now blocks, because the feature exists and its condition cannot be
  // shown to hold.
  model.knownFeatures = {"Paper", "Tray"};
  EXPECT_EQ(Propose("Paper", "A3").GetAction(), 0);
  // "PageOrder" is always known.
  Load({"LIST(Paper.A3, NOTALLOW, NONE)", "LIST(PageOrder.Reverse, NORMAL, NONE)"});
  EXPECT_EQ(Propose("Paper", "A3").GetAction(), 0);
}

TEST_F(ConstraintsArrayTest, EventConstraintsFireOnlyOnTheirEventAndAreNeverConditions) {
  Load({"LIST(Printing:START, SILENTCHANGE, Staple.Off)", "LIST(Paper.A3, NOTALLOW, NONE)"});
  model.settings = {{"Paper", "A4"}};
  CWhyCstInfo why = Propose("Paper", "A3");
  EXPECT_EQ(why.GetAction(), kActionNotAllow);
  // If the event constraint were a condition, Printing would be listed here.
  EXPECT_TRUE(why.GetCauses().empty());

  EXPECT_EQ(Propose("Printing", "STOP").GetAction(), 0);
  EXPECT_EQ(Propose("Printing", "START").GetAction(), 0);  // Paper is not A3
  model.settings["Paper"] = "A3";
  // The committed Paper=A3 now meets the condition, so the event fires with its own action 1,
  // while the cause keeps the 5 of NOTALLOW.
  why = Propose("Printing", "START");
  EXPECT_EQ(why.GetAction(), kActionSilentChange);
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Paper", "A3", 5}}));
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"Staple", "Off", 1}}));
}

TEST_F(ConstraintsArrayTest, NormalNeverFiresButIsACondition) {
  Load({"LIST(Paper.A3, NORMAL, Duplex.Off)", "LIST(Duplex.Long, DIMOUT, NONE, MSG)"});
  model.options["Paper"] = {"A3", "A4"};
  model.settings = {{"Paper", "A4"}, {"Duplex", "Off"}};
  // The trigger matches, but NORMAL is passed over before any solution is applied, so Duplex.Off
  // is not proposed.
  EXPECT_EQ(Propose("Paper", "A3").GetAction(), 0);
  EXPECT_EQ(Propose("Duplex", "Long").GetAction(), 0);  // Paper is not A3
  model.settings["Paper"] = "A3";
  EXPECT_EQ(Propose("Duplex", "Long").GetAction(), kActionDimout);

  CCstOptionsInfo paper, duplex;
  array->GetConstrainedOptions(nullptr, 0, "Paper", paper);
  // NORMAL selects no options either, although the model lists A3 for Paper.
  EXPECT_TRUE(paper.GetEntries().empty());
  array->GetConstrainedOptions(nullptr, 0, "Duplex", duplex);
  // Paper is A3, so the condition holds and the option comes with action 8 and the message of its
  // constraint.
  EXPECT_EQ(duplex.GetEntries(), (std::vector<CstOptionEntry>{{"Long", 8, "MSG"}}));
  model.settings["Paper"] = "A4";
  CCstOptionsInfo inactive;
  array->GetConstrainedOptions(nullptr, 0, "Duplex", inactive);
  EXPECT_TRUE(inactive.GetEntries().empty());
}

TEST_F(ConstraintsArrayTest, WholeFeatureConstraintsFeedTheFeatureActionsOnly) {
  // Staple is a bare feature, Booklet a condition and Printing an event; only the first may appear
  // among the constrained features.
  Load({"LIST(Staple, HIDE, NONE)", "LIST(Booklet.On, NORMAL, NONE)", "LIST(Printing:START, HIDE, NONE)"});
  model.settings = {{"Booklet", "On"}, {"Staple", "Left"}};
  CCstFeaturesInfo features;
  array->GetConstrainedFeatures(nullptr, 0, features);
  EXPECT_EQ(features.GetEntries(), (std::vector<CstFeatureEntry>{{"Staple", 9}}));
  // Even with Booklet=On a proposal for Staple does not fire, since a whole feature has no option
  // to match.
  EXPECT_EQ(Propose("Staple", "Left").GetAction(), 0);
  CCstOptionsInfo options;
  array->GetConstrainedOptions(nullptr, 0, "Staple", options);
  array->GetConstrainedOptions(nullptr, 0, "Printing", options);
  EXPECT_TRUE(options.GetEntries().empty());

  // The feature action depends on the condition in the same way as an option does.
  model.settings["Booklet"] = "Off";
  CCstFeaturesInfo none;
  array->GetConstrainedFeatures(nullptr, 0, none);
  EXPECT_TRUE(none.GetEntries().empty());
}

TEST_F(ConstraintsArrayTest, TextLengthConditionsReadTheWideValue) {
  Load({"LIST(Title$>5, NORMAL, NONE)", "LIST(Secure.On, NOTALLOW, NONE)"});
  struct Case {
    const char* title;
    // The escaped titles use two bytes per character in UTF-8. Five characters make ten bytes but
    // must not exceed the limit of 5; six do, and the result is NOTALLOW.
    LONG action;
  } cases[] = {{"abcdef", 5}, {"abcde", 0}, {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0},
               {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5}};
  for (const auto& c : cases) {
    model.settings = {{"Title", c.title}, {"Secure", "Off"}};
    EXPECT_EQ(Propose("Secure", "On").GetAction(), c.action) << c.title;
  }
}

TEST_F(ConstraintsArrayTest, SeveralConstraintsOfOneArrayFireOnOneChange) {
  Load({"LIST(Paper.LIST(A3,A4), CHANGE, Duplex.Off, M1)", "LIST(Paper.A3, NOTALLOW, NONE, M2)",
        "LIST(Paper.!A3, SILENTCHANGE, Tray.Auto)"});
  model.settings = {{"Paper", "A5"}};
  // Each constraint's other conditions are checked against the proposed value.
  CWhyCstInfo why = Propose("Paper", "A3");
  EXPECT_EQ(why.GetAction(), 0);  // "Paper.!A3" fails for A3
  Load({"LIST(Paper.LIST(A3,A4), CHANGE, Duplex.Off, M1)", "LIST(Paper.A3, NOTALLOW, NONE, M2)"});
  why = Propose("Paper", "A3");
  // Both constraints fire now. 5 outranks 2 for the action, and the message is M2 because that
  // constraint comes last.
  EXPECT_EQ(why.GetAction(), kActionNotAllow);
  EXPECT_EQ(why.GetMessageName(), "M2");
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"Duplex", "Off", 2}}));
  // Each constraint reports the other as cause with Paper=A3, once with 5 and once with 2; a
  // single entry with 5 is left.
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Paper", "A3", 5}}));
}

TEST_F(ConstraintsArrayTest, LoadSkipsTextsThatAreNoConstraints) {
  // The second text has one field and the third two, below the three that are needed. The
  // remaining constraints close up without gaps, so NOTALLOW is at index 0 and HIDE at index 1.
  Load({"LIST(Paper.A3, NOTALLOW, NONE)", "LIST(Paper.A3)", "Paper.A3,HIDE", "LIST(Duplex.On, HIDE, NONE)"});
  ASSERT_EQ(array->GetConstraints().size(), 2u);
  EXPECT_EQ(array->GetConstraints()[0]->GetAction(), kActionNotAllow);
  EXPECT_EQ(array->GetConstraints()[1]->GetAction(), kActionHide);
}

}  // namespace
}  // namespace Qvpf
