#include "constraints/CstResults.h"

#include <gtest/gtest.h>

namespace Qvpf {
namespace {

TEST(CFinalSolutionsInfoTest, OneEntryPerFeatureInFirstPlace) {
  CFinalSolutionsInfo final;
  final.AddSolution("PaperSize", "A4");
  final.AddSolution("Duplex", "On");
  final.AddSolution("PaperSize", "A5");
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
  why.AddCause("Duplex", "Off", 8);
  EXPECT_EQ(why.GetCauses(), (CstEntryList{{"Duplex", "Off", 8}}));
}

}  // namespace
}  // namespace Qvpf
