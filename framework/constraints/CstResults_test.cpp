/*
 * Pins down how the constraint result containers treat repeated keys. The final solutions
 * overwrite by feature, the causes keep the first entry, and the feature and option lists keep the
 * highest action when adding. Merging follows another rule than adding, because a forced entry can
 * also lower an action. Whole entry lists are compared, so the order of entries is checked along
 * with their content.
 */
#include "constraints/CstResults.h"

#include <gtest/gtest.h>

namespace Qvpf {
namespace {

TEST(CFinalSolutionsInfoTest, OneEntryPerFeatureInFirstPlace) {
  CFinalSolutionsInfo final;
  final.AddSolution("PaperSize", "A4");
  final.AddSolution("Duplex", "On");
  final.AddSolution("PaperSize", "A5");
  // The second PaperSize takes over the slot of the first, so A5 comes before Duplex and A4 is
  // gone. AddSolution gets no number here and the entries carry 0.
  EXPECT_EQ(final.GetSolutions(), (CstEntryList{{"PaperSize", "A5", 0}, {"Duplex", "On", 0}}));
  EXPECT_TRUE(final.Contains("PaperSize", "A5"));
  EXPECT_FALSE(final.Contains("PaperSize", "A4"));
  EXPECT_FALSE(final.Contains("paperSize", "A5"));
}

TEST(CFinalSolutionsInfoTest, FlagsStartClearAndSurviveClear) {
  CFinalSolutionsInfo final;
  EXPECT_FALSE(final.GetShowWarning());
  EXPECT_FALSE(final.GetWarningKind());
  EXPECT_FALSE(final.GetApplyAnyway());
  final.AddSolution("PaperSize", "A4");
  final.SetShowWarning(true);
  final.SetWarningKind(true);
  final.SetApplyAnyway(true);
  // Clear drops the solutions but not the three flags, so reusing the object means resetting those
  // separately.
  final.Clear();
  EXPECT_TRUE(final.GetSolutions().empty());
  EXPECT_TRUE(final.GetShowWarning());
  EXPECT_TRUE(final.GetWarningKind());
  EXPECT_TRUE(final.GetApplyAnyway());
}

TEST(CWhyCstInfoTest, FirstCauseOfAFeatureWinsSolutionsKeepRepeats) {
  CWhyCstInfo why;
  why.AddCause("Duplex", "On", 5);
  why.AddCause("Duplex", "Off", 8);
  why.AddCause("Staple", "Left", 2);
  why.AddSolution("Duplex", "Off", 2);
  why.AddSolution("Duplex", "Off", 2);
  // A later cause is ignored even with a higher number: Duplex stays On with 5, not Off with 8.
  // Solutions are appended as they come, so the identical pair appears twice.
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Duplex", "On", 5}, {"Staple", "Left", 2}}));
  EXPECT_EQ(why.GetSolutions(), (CstEntryList{{"Duplex", "Off", 2}, {"Duplex", "Off", 2}}));
}

TEST(CWhyCstInfoTest, ClearEmptiesEverything) {
  CWhyCstInfo why;
  why.SetAction(5);
  why.SetMessageName("WARNING_113");
  why.AddCause("Duplex", "On", 5);
  why.AddSolution("Duplex", "Off", 2);
  why.AddSwitchEntry("Tray", "HCF", 0);
  why.Clear();
  EXPECT_EQ(why.GetAction(), 0);
  EXPECT_EQ(why.GetMessageName(), "");
  EXPECT_TRUE(why.GetCauses().empty());
  EXPECT_TRUE(why.GetSolutions().empty());
  EXPECT_TRUE(why.GetSwitchEntries().empty());
  // Adding Duplex again shows that Clear also forgets the features seen; otherwise the first-cause
  // rule would drop this entry.
  why.AddCause("Duplex", "Off", 8);
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Duplex", "Off", 8}}));
}

TEST(CstResultsMergeTest, ForcedDecidesUnlessItLowersARefusingOrDisplayAction) {
  // `replaced`: the forced entry's message comes with its action.
  struct Case {
    LONG ordinary;
    LONG forced;
    LONG merged;
    bool replaced;
  } cases[] = {{8, 1, 8, false}, {1, 8, 8, true}, {3, 1, 1, true}, {5, 4, 5, false}, {9, 5, 5, true},
               {6, 9, 9, true},  {7, 0, 7, false}, {4, 0, 0, true}, {0, 5, 5, true},  {5, 5, 5, true}};
  // In these rows a higher or equal forced action takes over, message included. A lower one
  // replaces 3, 4 and 9, but 5, 7 and 8 stand: 8 against 1 stays 8 with its own message, while 9
  // against 5 drops to 5.
  for (const auto& c : cases) {
    CCstFeaturesInfo features, forcedFeatures;
    features.AddFeature("F", c.ordinary);
    forcedFeatures.AddFeature("F", c.forced);
    features.Merge(forcedFeatures);
    EXPECT_EQ(features.GetEntries(), (std::vector<CstFeatureEntry>{{"F", c.merged}}))
        << c.forced << " over " << c.ordinary;

    CCstOptionsInfo options, forcedOptions;
    options.AddOption("X", c.ordinary, "Ordinary");
    forcedOptions.AddOption("X", c.forced, "Forced");
    options.Merge(forcedOptions);
    EXPECT_EQ(options.GetEntries(),
              (std::vector<CstOptionEntry>{{"X", c.merged, c.replaced ? "Forced" : "Ordinary"}}))
        << c.forced << " over " << c.ordinary;
  }
}

TEST(CstResultsMergeTest, NewEntriesFollowInTheOtherListsOrder) {
  CCstFeaturesInfo features, forced;
  features.AddFeature("A", 8);
  forced.AddFeature("C", 1);
  forced.AddFeature("A", 9);
  forced.AddFeature("B", 5);
  features.Merge(forced);
  // A is raised in place, and the features that are new here follow as C, B, the order of the
  // forced list.
  EXPECT_EQ(features.GetEntries(), (std::vector<CstFeatureEntry>{{"A", 9}, {"C", 1}, {"B", 5}}));
  features.Clear();
  EXPECT_TRUE(features.GetEntries().empty());

  CCstOptionsInfo options, forcedOptions;
  options.AddOption("X", 2, "M1");
  forcedOptions.AddOption("Z", 8, "M3");
  forcedOptions.AddOption("X", 3, "M2");
  options.Merge(forcedOptions);
  EXPECT_EQ(options.GetEntries(), (std::vector<CstOptionEntry>{{"X", 3, "M2"}, {"Z", 8, "M3"}}));
}

TEST(CstResultsAddTest, AFeatureKeepsItsHighestAction) {
  CCstFeaturesInfo features;
  features.AddFeature("Duplex", 6);
  features.AddFeature("Staple", 8);
  features.AddFeature("Duplex", 9);
  // The 9 raises the 6 in the first slot, and the later 5 changes nothing.
  features.AddFeature("Duplex", 5);
  EXPECT_EQ(features.GetEntries(), (std::vector<CstFeatureEntry>{{"Duplex", 9}, {"Staple", 8}}));
}

TEST(CstResultsAddTest, AnOptionKeepsTheHigherActionWithItsMessage) {
  CCstOptionsInfo options;
  options.AddOption("X", 5, "M1");
  options.AddOption("Y", 1, "");
  options.AddOption("X", 8, "M2");
  EXPECT_EQ(options.GetEntries(), (std::vector<CstOptionEntry>{{"X", 8, "M2"}, {"Y", 1, ""}}));
  options.AddOption("X", 6, "M3");
  // An equal action does not replace here, so M2 stays. In Merge an equal forced action does bring
  // its message.
  options.AddOption("X", 8, "M4");
  EXPECT_EQ(options.GetEntries(), (std::vector<CstOptionEntry>{{"X", 8, "M2"}, {"Y", 1, ""}}));
}

TEST(CstResultsAddTest, FeatureOptionPairStartsEmpty) {
  FeatureOptionPair pair{"PaperSize", "A4"};
  InitFeatureOptionPair(pair);
  EXPECT_EQ(pair.feature, "");
  EXPECT_EQ(pair.option, "");
}

}  // namespace
}  // namespace Qvpf
