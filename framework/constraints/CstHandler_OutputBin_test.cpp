/*
 * Checks the output bin rules at three levels: the whole selection through a table of cases,
 * ChangeSetting from settings to reported solution, and the two functions that turn option names
 * into codes. The table hands finished FinishingInputs straight to SelectOutputBin, so only what
 * the selection reads for itself comes from the model. The engine mock stands behind the handler
 * and supplies the paper list for the side tray rule. Model and mock are shared by the cases of a
 * test, so the settings are cleared between them.
 */
#include "constraints/CstHandler_OutputBin.h"

#include "constraints/CstDMM.h"
#include "constraints/CstTestModel.h"
#include "constraints/MockCstHandler.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::Invoke;

// The members are declared in the order they depend on each other: the handler keeps pointers to
// the engine and to the model's manager, so it must be built last and destroyed first. The mock is
// a NiceMock, so calls without an expectation pass quietly.
class OutputBinTest : public Stand::MachineTest {
 protected:
  CstTest::Model model;
  ::testing::NiceMock<MockCstHandler> engine;
  CCstHandler_OutputBin handler{&engine, &model.manager};
};

// Inputs with only the finisher set. The other fields keep the struct's defaults, with no stacker
// and no offset stacking, which differs from what ReadFinishingInputs makes of unreadable
// settings.
FinishingInputs Kind(BYTE finisher) {
  FinishingInputs in;
  in.finisherKind = finisher;
  return in;
}

// Several cases pin the priority of the rules and not just a result. The SB mailbox job also
// carries output method 1 and must still give "CenterTrayALT", so the job type comes before the
// method. The stapled D finisher also has fold type 3 and must give "FinisherTray", so the staple
// comes before the fold. Kinds 8 and 15 both end in the default branch.
TEST_F(OutputBinTest, RulesSelectTheBin) {
  // Takes the inputs by value, so the change touches a copy and each table row stays independent.
  auto with = [](FinishingInputs in, auto change) {
    change(in);
    return in;
  };
  struct Case {
    const char* name;
    FinishingInputs in;
    // Holds ordinary settings and model data together; a key that starts with '*' is model data,
    // and the loop below sorts the two apart.
    std::map<std::string, std::string> settings;
    std::string bin;
  } cases[] = {
      {"mail bin 7 whatever the finisher", with(Kind(7), [](auto& i) { i.outputMethod = 9; }), {}, "MainBin7"},
      {"mail bin 1", with(Kind(0), [](auto& i) { i.outputMethod = 3; }), {}, "MainBin1"},
      {"mail bin 10", with(Kind(15), [](auto& i) { i.outputMethod = 12; }), {}, "MainBin10"},
      {"mailbox job, SB finisher", with(Kind(7), [](auto& i) { i.outputMethod = 1; }),
       {{"JobType", "SaveToMailBox"}}, "CenterTrayALT"},
      {"mailbox job, A finisher", Kind(10), {{"JobType", "SaveToMailBox"}}, "FinisherTray"},
      {"mailbox job, light finisher", Kind(1), {{"JobType", "SaveToMailBox"}}, "CenterTray"},
      {"large stack", with(Kind(0), [](auto& i) { i.outputMethod = 1; }), {}, "FinisherTray"},
      {"face up", with(Kind(0), [](auto& i) { i.outputMethod = 2; }), {}, "SideTray"},
      {"face down, inner tray", with(Kind(0), [](auto& i) { i.outputMethod = 13; i.innerOutputTray = TRUE; }), {},
       "CenterTrayUpper"},
      {"face down, finisher", with(Kind(3), [](auto& i) { i.outputMethod = 13; i.innerOutputTray = TRUE; }), {},
       "CenterTray"},
      {"top without finisher", with(Kind(0), [](auto& i) { i.outputMethod = 14; }), {}, "CenterTray"},
      {"top with finisher", with(Kind(4), [](auto& i) { i.outputMethod = 14; }), {}, "TopTray"},
      {"high-capacity stack", with(Kind(0), [](auto& i) { i.outputMethod = 18; }), {}, "HCSTray"},
      {"no finisher", Kind(0), {}, "CenterTray"},
      {"no finisher, stacker", with(Kind(0), [](auto& i) { i.stackerPresent = true; }), {}, "HCSTopTray"},
      {"no finisher, inner tray", with(Kind(0), [](auto& i) { i.innerOutputTray = TRUE; }), {}, "CenterTrayLower"},
      {"light", Kind(1), {}, "CenterTray"},
      {"light, staple", with(Kind(1), [](auto& i) { i.staplePosition = 2; }), {}, "FinisherTray"},
      {"light, booklet staple", with(Kind(1), [](auto& i) { i.staplePosition = 11; }), {}, "CenterTray"},
      {"light, offset without catch tray", with(Kind(1), [](auto& i) { i.offsetStacking = true; }), {},
       "FinisherTray"},
      {"light, offset with catch tray",
       with(Kind(1), [](auto& i) { i.offsetStacking = true; i.offsetCatchTray = TRUE; }), {}, "CenterTray"},
      {"B finisher", Kind(2), {}, "CenterTrayALT"},
      {"B finisher, staple", with(Kind(2), [](auto& i) { i.staplePosition = 5; }), {}, "FinisherTray"},
      {"C finisher", Kind(3), {}, "TopTray"},
      {"C finisher, centre default", Kind(3), {{"*CapSupport_CFIN_DEFAULTOUTBIN_CENTER:", "True"}}, "CenterTrayALT"},
      {"C finisher, centre default, punch", with(Kind(3), [](auto& i) { i.punchPosition = 1; }),
       {{"*CapSupport_CFIN_DEFAULTOUTBIN_CENTER:", "True"}}, "TopTray"},
      {"C finisher, staple", with(Kind(3), [](auto& i) { i.staplePosition = 1; }), {}, "FinisherTray"},
      {"C finisher, fold and staple", with(Kind(3), [](auto& i) { i.staplePosition = 11; }), {}, "BookletTray"},
      {"C booklet finisher, booklet layout",
       with(Kind(5), [](auto& i) { i.pageLayout = 2; i.foldAndStapleBooklet = TRUE; }), {}, "BookletTray"},
      {"C booklet finisher, bi-fold", with(Kind(5), [](auto& i) { i.foldType = 4; }), {}, "BookletTray"},
      {"D finisher", Kind(4), {}, "TopTray"},
      {"D finisher, stacker", with(Kind(4), [](auto& i) { i.stackerPresent = true; }), {}, "HCSTopTray"},
      {"D finisher, stacker, interposer",
       with(Kind(4), [](auto& i) { i.stackerPresent = true; i.interposerInUse = TRUE; }), {}, "TopTray"},
      {"D finisher, stacker, punch", with(Kind(4), [](auto& i) { i.stackerPresent = true; i.punchPosition = 2; }),
       {}, "TopTray"},
      {"D finisher, stacker, half fold", with(Kind(6), [](auto& i) { i.stackerPresent = true; i.foldType = 1; }), {},
       "TopTray"},
      {"D finisher, C tri-fold", with(Kind(4), [](auto& i) { i.foldType = 3; }), {}, "FoldTray"},
      {"D fold finisher, Z tri-fold", with(Kind(6), [](auto& i) { i.foldType = 2; }), {}, "FoldTray"},
      {"D finisher, bi-fold multiple", with(Kind(4), [](auto& i) { i.foldType = 5; }), {}, "BookletTray"},
      {"D finisher, staple", with(Kind(4), [](auto& i) { i.staplePosition = 3; i.foldType = 3; }), {},
       "FinisherTray"},
      {"D finisher, offset", with(Kind(4), [](auto& i) { i.offsetStacking = true; i.offsetCatchTray = TRUE; }), {},
       "FinisherTray"},
      {"SB finisher", Kind(7), {}, "CenterTrayALT"},
      {"SB finisher, punch", with(Kind(7), [](auto& i) { i.punchPosition = 3; }), {}, "FinisherTray"},
      {"SB finisher, booklet staple", with(Kind(7), [](auto& i) { i.staplePosition = 11; }), {}, "FinisherTray"},
      {"SB finisher, booklet layout",
       with(Kind(7), [](auto& i) { i.pageLayout = 2; i.foldAndStapleBooklet = TRUE; }), {}, "FinisherTray"},
      {"SB finisher, bi-fold", with(Kind(7), [](auto& i) { i.foldType = 4; }), {}, "FinisherTray"},
      {"SB finisher, offset, catch tray",
       with(Kind(7), [](auto& i) { i.offsetStacking = true; i.offsetCatchTray = TRUE; }),
       {{"*SBFinisherType:", "OTHER"}}, "CenterTrayALT"},
      {"SB finisher, offset, catch tray, offset type",
       with(Kind(7), [](auto& i) { i.offsetStacking = true; i.offsetCatchTray = TRUE; }),
       {{"*SBFinisherType:", "USEFOROFFSET"}}, "FinisherTray"},
      {"SB finisher, offset, no catch tray", with(Kind(7), [](auto& i) { i.offsetStacking = true; }), {},
       "FinisherTray"},
      {"A finisher, no side tray", Kind(10), {{"SideOutputTray", "False"}}, "FinisherTray"},
      {"A finisher, paper outside the list", Kind(10),
       {{"PDLKind", "PCL"}, {"FitToNewPage", "Off"}, {"PaperSize", "A6"}}, "SideTray"},
      {"A finisher, paper in the list", Kind(10),
       {{"PDLKind", "PCL"}, {"FitToNewPage", "Off"}, {"PaperSize", "A4"}}, "FinisherTray"},
      {"A finisher, output paper in the list", Kind(10),
       {{"PDLKind", "TZGL"}, {"FitToNewPage", "On"}, {"OutputPaperSize", "A4"}, {"PaperSize", "A6"}},
       "FinisherTray"},
      {"A finisher, KTW output size follows the paper", Kind(10),
       {{"PDLKind", "KTW"}, {"OutputPaperSize", "SameAsPaperSize"}, {"PaperSize", "A6"}}, "SideTray"},
      {"A finisher, unknown language", Kind(10), {{"PDLKind", "XL"}, {"PaperSize", "A6"}}, "FinisherTray"},
      {"unlisted finisher", Kind(15), {}, "CenterTray"},
      {"unknown kind", Kind(8), {}, "CenterTray"},
  };
  // Answers only for this exact macro name. Under another name the mock would return false, its
  // default, and the side tray rule would give "FinisherTray" for each paper.
  ON_CALL(engine, EvaluateMacro(std::string("@CM_PaperSize_All_CanOutput_OutputBin_AFinisher"), _, _))
      .WillByDefault(Invoke([](const std::string&, const std::string& feature, std::vector<std::string>& v) {
        // A4 and A3 are in the list and A6 is not, which is what makes the A6 cases come out as
        // "SideTray". The feature passed in is ignored, so the cases tell PaperSize from
        // OutputPaperSize by the paper value alone.
        v = {"A4", "A3"};
        return true;
      }));
  for (const Case& c : cases) {
    // Without clearing, a "JobType" left by a mailbox case would decide the cases after it.
    model.settings.clear();
    model.modelStrings.clear();
    // The conditional yields a reference to one of the two maps, so the assignment lands in the
    // model itself.
    for (const auto& [k, v] : c.settings) (k[0] == '*' ? model.modelStrings : model.settings)[k] = v;
    // The case name is printed on failure, as the line number is the same for all rows.
    EXPECT_EQ(handler.SelectOutputBin(c.in), c.bin) << c.name;
  }
}

// Starts in a state where the rules agree with the current bin: "CFinisher" is kind 3, and without
// staple, booklet or centre default it gives "TopTray". Feature and option are passed empty
// because the handler ignores them.
TEST_F(OutputBinTest, ChangeSettingReportsOnlyAnotherBin) {
  model.settings = {{"Finisher", "CFinisher"}, {"OutputMethod", "None"}, {"Stacker", "False"},
                    {"OffsetStacking", "None"}, {"PageLayout", "None"}, {"OutputBin", "TopTray"}};
  CFinalSolutionsInfo final;
  EXPECT_TRUE(handler.ChangeSetting(nullptr, 0, "", "", final));
  // No solution is added when the bin stays the same, though the call still returns true.
  EXPECT_TRUE(final.GetSolutions().empty());
  // "MailBin7" becomes code 9 and then "MainBin7", which differs from "TopTray" and is reported.
  model.settings["OutputMethod"] = "MailBin7";
  EXPECT_TRUE(handler.ChangeSetting(nullptr, 0, "", "", final));
  // The same solutions object serves both calls, so the single entry also shows that the first
  // call added nothing.
  EXPECT_EQ(final.GetSolutions(), (CstEntryList{{"OutputBin", "MainBin7", 0}}));
}

// Covers the edges of the name tables: a match needs the exact case, and the mail bins stop at 10,
// so "MailBin11" falls through to 0, the code for no explicit method.
TEST(OutputBinCodes, OptionNames) {
  EXPECT_EQ(FinisherKindOf("SBFinisher"), 7);
  EXPECT_EQ(FinisherKindOf("AFinisher"), 10);
  EXPECT_EQ(FinisherKindOf(""), 15);
  EXPECT_EQ(FinisherKindOf("none"), 15);
  EXPECT_EQ(OutputMethodOf("MailBin10"), 12);
  EXPECT_EQ(OutputMethodOf("MailBin11"), 0);
  EXPECT_EQ(OutputMethodOf("HCStack"), 18);
}

}  // namespace
