// The poster check over table-served settings and papers: its answers for
// the watched values, the message each answer shows, and the action that
// checks after a change.
#include "PosterCheck.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "constraints/CstMessages.h"
#include "paper/PaperTestManager.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Serves settings, papers and strings from tables. The base settings put A4 at 141 % on 2 by 2
// sheets of A3, which fits one sheet and so answers 4; tests change just what differs from that.
class PosterCheckTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    world_.values = {{"PDLKind", "KTW"},       {"PaperSize", "A4"},          {"OutputPaperSize", "A3"},
                     {"ApplicationZoom", "On"}, {"SpecifyZoomValue", "141"}, {"PageLayout", "Poster"},
                     {"PosterMode", "Grid22"}};
    auto& poster = world_.features["PosterMode"];
    poster.displayName = u"Poster";
    // The grids are written in hexadecimal and in decimal, so both spellings are covered.
    // "Unmapped" has no grid at all and leads to kUnknown.
    poster.options = {{"Grid22", u"2x2", {{"*DdmMap:", {"0x0202"}}}},
                      {"Turned12", u"1x2", {{"*DdmMap:", {"258"}}}},
                      {"Turned13", u"1x3", {{"*DdmMap:", {"0x0103"}}}},
                      {"Unmapped", u"?", {}}};
    // Each display name equals the setting's own name, so the tests can search a message for it.
    for (const char* f : {"PaperSize", "OutputPaperSize", "ApplicationZoom", "SpecifyZoomValue", "PageLayout"})
      world_.features[f].displayName = Utf8ToWide(f);
    // Small numbers keep the sums easy to do by hand. The "um" papers are the same sheets a
    // thousand times larger, for products beyond 32 bits.
    papers_.SetPaper("A4", 210, 297, 0, 297, 210, 0);
    papers_.SetPaper("A3", 297, 420, 0, 420, 297, 0);
    papers_.SetPaper("A3um", 297000, 420000, 0, 420000, 297000, 0);
    papers_.SetPaper("A4um", 210000, 297000, 0, 297000, 210000, 0);
    papers_.SetPaper("Wide", 500, 100, 0, 100, 500, 0);
    papers_.SetPaper("P100", 100, 200, 0, 200, 100, 0);
    papers_.SetPaper("O150", 150, 300, 0, 300, 150, 0);
    papers_.SetPaper("Tiny", 1, 1, 0, 1, 1, 0);
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&papers_));
    // A string loads as its id, so 4129 becomes "S4129 %1 %2" and the tests can tell messages
    // apart without real texts.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2";
          return true;
        });
    // The record of boxes lives outside the fixture and taking it empties it, so a box left by an
    // earlier test cannot be counted here.
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    Stand::TakeMessageBoxes();
    MachineTest::TearDown();
  }
  // Runs Init and Evaluate without Check, so no message can appear.
  int EvaluateFor(const std::string& feature, const std::string& option) {
    CCstPosterChecker checker(&world_.data, nullptr);
    EXPECT_TRUE(checker.Init(feature, option));
    return checker.Evaluate();
  }

  FakeWorld world_;
  PaperTestManager papers_;
};

// Works through the answers of Evaluate, mostly on both sides of a limit. At 151 % the P100 page
// leaves 30,000 - 15,100 = 14,900, under the 15,000 of one sheet, so the answer falls from 4 to 1.
TEST_F(PosterCheckTest, AnswersForTheWatchedValues) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    int expected;
  };
  // The strip of three on A4 turns at one percent: at 141 % dx is 29,700 - 29,610 = 90 and dy is
  // 63,000 - 41,877 = 21,123, above one sheet's 21,000, so 4; at 142 % dx is -120, so 3.
  const Case cases[] = {
      // dx = 297*2*100 - 210*141 = 29,790 >= 29,700; dy = 42,000*2 - 297*141 = 42,123 >= 42,000.
      {"one sheet too many", {}, 4},
      // dx = 150*2*100 - 100*150 = 15,000 = Ow*100; dy = 300*2*100 - 200*150 = 30,000 = Oh*100.
      {"equality", {{"PaperSize", "P100"}, {"OutputPaperSize", "O150"}, {"SpecifyZoomValue", "150"}}, 4},
      {"one short of equality", {{"PaperSize", "P100"}, {"OutputPaperSize", "O150"}, {"SpecifyZoomValue", "151"}}, 1},
      {"fits", {{"SpecifyZoomValue", "190"}}, 1},
      {"too large", {{"SpecifyZoomValue", "283"}}, 3},
      // dx = 1*2*100 - 1*201 = -1.
      {"too large by a unit", {{"PaperSize", "Tiny"}, {"OutputPaperSize", "SameAsPaperSize"},
                               {"SpecifyZoomValue", "201"}}, 3},
      {"just fits", {{"PaperSize", "Tiny"}, {"OutputPaperSize", "SameAsPaperSize"}, {"SpecifyZoomValue", "200"}}, 1},
      {"same paper, one sheet", {{"OutputPaperSize", "SameAsPaperSize"}, {"SpecifyZoomValue", "200"}}, 1},
      {"same paper, too large", {{"OutputPaperSize", "SameAsPaperSize"}, {"SpecifyZoomValue", "201"}}, 3},
      // Turned: dx = 420*1*100 - 500*80 = 2,000, dy = 297*2*100 - 100*80 = 51,400 > 29,700.
      {"turned, wide page fits one sheet's width", {{"PosterMode", "Turned12"}, {"PaperSize", "Wide"},
                                                    {"SpecifyZoomValue", "80"}}, 4},
      {"turned, too wide", {{"PosterMode", "Turned12"}, {"PaperSize", "Wide"}, {"SpecifyZoomValue", "90"}}, 4},
      {"turned, exact", {{"PosterMode", "Turned12"}, {"PaperSize", "A4"}, {"SpecifyZoomValue", "141"}}, 1},
      // A strip of three takes the page turned too: A4 at 141 % needs two A4
      // sheets of the three, and fits three A3 sheets at 200 %.
      {"strip of three, one sheet too many", {{"PosterMode", "Turned13"}, {"OutputPaperSize", "SameAsPaperSize"}}, 4},
      {"strip of three, too large", {{"PosterMode", "Turned13"}, {"OutputPaperSize", "SameAsPaperSize"},
                                     {"SpecifyZoomValue", "142"}}, 3},
      {"strip of three, fits", {{"PosterMode", "Turned13"}, {"SpecifyZoomValue", "200"}}, 1},
      // 297,000 * 100 * 100 passes 2^31.
      {"micrometres, fits", {{"PaperSize", "A4um"}, {"OutputPaperSize", "A3um"},
                             {"PosterMode", "Big"}, {"SpecifyZoomValue", "14140"}}, 1},
      {"micrometres, too large", {{"PaperSize", "A4um"}, {"OutputPaperSize", "A3um"},
                                  {"PosterMode", "Big"}, {"SpecifyZoomValue", "14200"}}, 3},
      {"micrometres, too many", {{"PaperSize", "A4um"}, {"OutputPaperSize", "A3um"},
                                 {"PosterMode", "Big"}, {"SpecifyZoomValue", "10000"}}, 4},
      {"no grid map", {{"PosterMode", "Unmapped"}}, 2},
      {"paper without information", {{"PaperSize", "Letter"}}, 2},
      {"output without information", {{"OutputPaperSize", "Letter"}}, 2},
      {"zoom off", {{"ApplicationZoom", "Off"}}, 1},
      {"not a poster", {{"PageLayout", "Booklet"}}, 1},
      {"another language", {{"PDLKind", "PCL"}}, 1},
  };
  // 0x6464 is 100 by 100 sheets. At 14140 % dx is 2,970,000,000 - 2,969,400,000 = 600,000, a small
  // rest of two numbers that do not fit 32 signed bits.
  world_.features["PosterMode"].options.push_back({"Big", u"100x100", {{"*DdmMap:", {"0x6464"}}}});
  const auto base = world_.values;
  for (const Case& c : cases) {
    // Starts each case from the base again, so changes do not add up.
    world_.values = base;
    for (const auto& [k, v] : c.values) world_.values[k] = v;
    // "DocProp" is not a watched setting, so all six values come from the world.
    EXPECT_EQ(EvaluateFor("DocProp", "OPEN"), c.expected) << c.name;
  }
  // Some cases answer 3 or 4, yet Evaluate by itself shows nothing.
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(PosterCheckTest, TheChangedValueIsEvaluatedNotTheStoredOne) {
  // The stored 100 % would answer 4, as dx is 38,400 and dy 54,300. The answers 3 and 1 can thus
  // come just from the value passed in.
  world_.values["SpecifyZoomValue"] = "100";
  EXPECT_EQ(EvaluateFor("SpecifyZoomValue", "283"), 3);
  EXPECT_EQ(EvaluateFor("SpecifyZoomValue", "190"), 1);
}

// The four cases pair the two reporting answers with the two modes, one for each message class,
// and the caption id tells which was shown.
TEST_F(PosterCheckTest, MessagesByAnswerAndMode) {
  struct Case {
    std::string feature, option, zoom;
    std::u16string caption;
    // Opening the sheet lists one setting more than a change, because "DocProp" takes nothing out
    // of the list.
    size_t listed;  // lines 4106, one per listed setting
  };
  // The list holds the watched settings but "PageLayout" and the changed one.
  const Case cases[] = {
      {"SpecifyZoomValue", "283", "283", u"S4129", 4},
      {"DocProp", "OPEN", "283", u"S4135", 5},
      {"PosterMode", "Grid22", "141", u"S4133", 4},
      {"DocProp", "OPEN", "141", u"S4137", 5},
  };
  for (const Case& c : cases) {
    world_.values["SpecifyZoomValue"] = c.zoom;
    CCstPosterChecker checker(&world_.data, nullptr);
    ASSERT_TRUE(checker.Init(c.feature, c.option));
    // Scripted before Check, which brings up the box and needs the answer.
    Stand::ScriptMessageBoxAnswer(IDOK);
    checker.Check(c.feature, c.option);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.feature << " " << c.zoom;
    // The first five characters are the S and the four digits of the id.
    EXPECT_EQ(boxes[0].caption.substr(0, 5), c.caption);
    const std::string text = WideToUtf8(boxes[0].text);
    size_t lines = 0;
    // Counts the listed settings by their line string; each search starts one character past the
    // last find.
    for (size_t at = text.find("S4106"); at != std::string::npos; at = text.find("S4106", at + 1)) ++lines;
    EXPECT_EQ(lines, c.listed) << text;
    EXPECT_EQ(text.find("PageLayout"), std::string::npos) << text;
    for (const char* f : {"PaperSize", "OutputPaperSize"}) EXPECT_NE(text.find(f), std::string::npos) << text;
  }
  // Nothing to report and cannot tell: no message.
  for (const std::string poster : {"Grid22", "Unmapped"}) {
    // At 190 % the page fits without a spare sheet, so "Grid22" answers kNothing while "Unmapped"
    // answers kUnknown. Both must stay silent.
    world_.values["SpecifyZoomValue"] = "190";
    world_.values["PosterMode"] = poster;
    CCstPosterChecker checker(&world_.data, nullptr);
    ASSERT_TRUE(checker.Init("DocProp", "OPEN"));
    checker.Check("DocProp", "OPEN");
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }
}

// The zoom of 283 % would bring up a message if the check ran, so the empty record shows that it
// stopped at the missing layout.
TEST_F(PosterCheckTest, AnUnreadableSettingStopsTheHandlersCheck) {
  world_.values["SpecifyZoomValue"] = "283";
  world_.values.erase("PageLayout");
  CCstHandler_Poster handler(&world_.cst, &world_.data, nullptr);
  EXPECT_FALSE(handler.CheckPoster("PaperSize", "A4"));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  // Not armed on other languages: true and no message.
  world_.values["PDLKind"] = "PCL";
  // The layout is still missing, so true shows that Init returns before it reads the watched
  // settings.
  EXPECT_TRUE(handler.CheckPoster("PaperSize", "A4"));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(PosterCheckTest, TheActionSetsDirectlyAndThenChecks) {
  // The evaluation sets an action number but no causes or solutions, which sends Execute down the
  // direct path.
  ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why, bool) {
        why.SetAction(3);
        return true;
      });
  // Declared before the action, which points to it, and so destroyed after it.
  CCstHandler_Poster handler(&world_.cst, &world_.data, nullptr);
  CWhyCstInfo why;
  std::unique_ptr<CConstraintAction> action(handler.CreateActionFor("SpecifyZoomValue", "283", why));
  ASSERT_NE(dynamic_cast<CConstraintAction_Poster*>(action.get()), nullptr);
  // The number came from the evaluation, so the record was filled before the action was made.
  EXPECT_EQ(action->GetAction(), 3);
  // The manager is a mock and the world still holds 141 %. That value would bring caption 4133, so
  // the caption 4129 below shows that the new 283 % was checked.
  EXPECT_CALL(papers_, SetValue(std::string("SpecifyZoomValue"), ::testing::Matcher<const std::string&>("283"))).WillOnce(Return(S_OK));
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_TRUE(action->Execute("SpecifyZoomValue", "283", &papers_, why, &handler, nullptr));
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4129");
  // rfind from position 0 asks whether the text begins with the id.
  EXPECT_EQ(WideToUtf8(boxes[0].text).rfind("S4132", 0), 0u) << WideToUtf8(boxes[0].text);
  // A refused direct setting makes no check.
  EXPECT_CALL(papers_, SetValue(std::string("SpecifyZoomValue"), ::testing::Matcher<const std::string&>("283"))).WillOnce(Return(E_FAIL));
  // The newer expectation now answers the call with E_FAIL. No box answer is scripted, as Execute
  // must return before the check.
  EXPECT_FALSE(action->Execute("SpecifyZoomValue", "283", &papers_, why, &handler, nullptr));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

}  // namespace
}  // namespace Qvpf
