/*
 * Checks the finishing items by running them against a fake model and a job info block, then
 * comparing the whole output text. A test fills `model.settings`, and where needed option
 * attributes, integers or macro answers, and the fixture's helpers build a new item for each run.
 * Because the fixture's state carries over from one step to the next within a test, many steps
 * change just one setting from the step before. The order of those steps therefore matters.
 */
#include "pjl/PjlAttr_Finishing.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace PjlAttr_Finishing_test {
namespace {

using PjlTest::FakeModel;
using Settings = std::map<std::string, std::string>;
using Answers = std::map<std::string, std::vector<std::string>>;

// K and S build the expected lines for a PDL kind, so the comparisons below need not spell out
// line format or terminator.
std::string K(const std::string& c, const std::string& v, int kind = kPdlPcl) { return PjlTest::QjclLine(c, v, kind); }
std::string S(const std::string& n, const std::string& v, int kind = kPdlPcl) { return PjlTest::SetLine(n, v, kind); }

// Offset stacking with the large-stack macros answered from a table; a macro
// not in the table does not evaluate.
class OffsetWithMacros : public CPjlAttr_OffsetStacking {
 public:
  // Keeps a reference to the answers, not a copy, so the table must outlive the item.
  OffsetWithMacros(IDeviceModelMgr* manager, JobInfoBlock* jobInfo, const Answers& answers)
      : CPjlAttr_OffsetStacking(manager, jobInfo), answers_(answers) {}

 protected:
  bool EvaluateMacro(const std::string& macro, const std::string&, std::vector<std::string>& names) override {
    // The feature name is ignored: answers are looked up by macro name alone. A macro found with
    // an empty list still returns true, which is what makes the empty-list case differ from a
    // missing macro.
    auto it = answers_.find(macro);
    if (it == answers_.end()) return false;
    names = it->second;
    return true;
  }

 private:
  const Answers& answers_;
};

class FinishingItemTest : public Stand::MachineTest {
 protected:
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  // Takes the kind first because tests vary it most, while Item::Run takes the mode first.
  template <class Item>
  std::string Run(int kind = kPdlPcl, int mode = kHeaderPjlQjcl) {
    Item item(model.get(), info.get());
    return item.Run(mode, kind);
  }
  // Builds a temporary item per call, so a change to `answers` between two calls takes effect at
  // once.
  std::string Offset(int kind = kPdlPcl) { return OffsetWithMacros(model.get(), info.get(), answers).Run(3, kind); }
  FakeModel model;
  CJobInfo info;
  Answers answers;
};

TEST_F(FinishingItemTest, OutputFace) {
  struct Case {
    int kind;
    Settings settings;
    const char* value;
  };
  // The base for the Auto cases: coil punching is chosen, so the paper type alone decides between
  // UP and OFF.
  const Settings coil = {{"OutputOption", "Auto"}, {"PunchHoleInMenu", "CoilPunch"}};
  auto with = [&](Settings more) {
    // Works on a copy, so one case's extra settings do not leak into the next.
    Settings s = coil;
    for (auto& [k, v] : more) s[k] = v;
    return s;
  };
  // A null value means no line is expected. The bypass cases give the two paper type settings
  // different answers, so the result shows which one was read: for KTW, Tab4 on the bypass gives
  // UP, while the other kinds follow PaperType.
  const Case cases[] = {
      {kPdlPcl, {{"OutputOption", "FaceUp"}}, "UP"},
      {kPdlPcl, {{"OutputOption", "FaceDownReverse"}}, "DOWN_REVERSE"},
      {kPdlPcl, {{"OutputOption", "Stacker"}}, nullptr},
      {kPdlPcl, with({{"PaperType", "Tab2"}}), "UP"},
      {kPdlPcl, with({{"PaperType", "Plain"}}), "OFF"},
      {kPdlPcl, with({}), "OFF"},
      {kPdlPcl, {{"OutputOption", "Auto"}, {"PunchHoleInMenu", "Punch2"}, {"PaperType", "Tab1"}}, "OFF"},
      {kPdlKtw, with({{"InputBin", "Bypass"}, {"BypassPaperType", "Tab4"}, {"PaperType", "Plain"}}), "UP"},
      {kPdlTzgl, with({{"InputBin", "Bypass"}, {"BypassPaperType", "Tab4"}, {"PaperType", "Plain"}}), "OFF"},
      // The PostScript list reads the job's paper type even from the bypass tray.
      {kPdlPostScript, with({{"InputBin", "Bypass"}, {"BypassPaperType", "Plain"}, {"PaperType", "Tab3"}}), "UP"},
      {kPdlPostScript, with({{"PunchHoleInMenu", "CoilPunchTab"}, {"InputBin", "Bypass"}, {"BypassPaperType", "Tab3"}}),
       "OFF"},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_OutputFace>(c.kind), c.value ? K("FACE", c.value, c.kind) : "") << c.value;
  }
  // FaceUp gave a line for a normal job above, so the empty result comes from the job type.
  model.settings = {{"OutputOption", "FaceUp"}};
  SetJobType("Fax");
  EXPECT_EQ(Run<CPjlAttr_OutputFace>(), "");
}

TEST_F(FinishingItemTest, OffsetStacking) {
  // Nothing here forbids offset, and the two counts differ, so the tests can tell which one was
  // used.
  const Settings plain = {{"Finisher", "None"},          {"BookletFinishing", "Off"}, {"FoldingType", "Off"},
                          {"OffsetStacking", "OffsetPerPage"}, {"PageOffset", "5"},  {"CollateOffset", "2"}};
  model.settings = plain;
  EXPECT_EQ(Offset(), S("JOBOFFSET", "PAGES") + K("OCSN", "5"));
  EXPECT_EQ(Offset(kPdlPostScript), S("JOBOFFSET", "PAGES", kPdlPostScript) + K("OCSN", "5", kPdlPostScript));

  struct Case {
    const char* stacking;
    std::string pcl;
    std::string postScript;
  };
  // Only OffsetPerCollate writes the same for both kinds. The next three write lines for PCL and
  // nothing for PostScript, and the last is an unknown mode that writes nothing for either.
  const Case cases[] = {
      {"OffsetPerCollate", S("JOBOFFSET", "COPIES") + K("OCSN", "2"),
       S("JOBOFFSET", "COPIES", kPdlPostScript) + K("OCSN", "2", kPdlPostScript)},
      {"None", S("JOBOFFSET", "OFF") + K("OCSN", "0"), ""},
      {"OffsetPerSet", S("JOBOFFSET", "SET"), ""},
      {"OffsetPerJob", S("JOBOFFSET", "ON"), ""},
      {"OffsetPerSheet", "", ""},
  };
  for (const Case& c : cases) {
    model.settings["OffsetStacking"] = c.stacking;
    EXPECT_EQ(Offset(), c.pcl) << c.stacking;
    EXPECT_EQ(Offset(kPdlPostScript), c.postScript) << c.stacking;
  }
  // An unreadable offset count still writes the count's line, empty.
  model.settings = plain;
  // The item read FoldingType, "Off", into the same string earlier, so the empty count also shows
  // that a failed read does not leave the old text behind.
  model.settings.erase("PageOffset");
  EXPECT_EQ(Offset(), S("JOBOFFSET", "PAGES") + K("OCSN", ""));

  // A finisher with the large stacker refusing the paper type.
  const std::string forbidden = S("JOBOFFSET", "OFF") + K("OCSN", "0");
  model.settings = plain;
  // Any finisher other than None turns the paper checks on.
  model.settings["Finisher"] = "Finisher1";
  model.settings["InputBin"] = "Tray1";
  // Thick3 is missing from the type list below while A4 is in the size list, so the refusal comes
  // from the paper type.
  model.settings["PaperType"] = "Thick3";
  model.settings["PaperSize"] = "A4";
  answers = {{"@CM_PaperType_CanOutput_OutputMethod_LargeStack", {"Plain", "Recycled"}},
             {"@CM_PaperSize_CanOutput_OutputMethod_LargeStack", {"A4", "Letter"}}};
  // All three modes give the same two lines because the refusal is decided before OffsetStacking
  // is read.
  for (const char* stacking : {"OffsetPerPage", "OffsetPerJob", "None"}) {
    model.settings["OffsetStacking"] = stacking;
    EXPECT_EQ(Offset(), forbidden) << stacking;
  }
  model.settings["OffsetStacking"] = "OffsetPerPage";
  model.settings["PaperType"] = "Plain";
  EXPECT_EQ(Offset(), S("JOBOFFSET", "PAGES") + K("OCSN", "5"));
  // The bypass tray's paper type is the one tested.
  model.settings["InputBin"] = "Bypass";
  // PaperType is still Plain, which the list accepts, so the refusal can only come from the bypass
  // setting.
  model.settings["BypassPaperType"] = "OHP";
  EXPECT_EQ(Offset(), forbidden);
  model.settings["BypassPaperType"] = "Recycled";
  EXPECT_EQ(Offset(), S("JOBOFFSET", "PAGES") + K("OCSN", "5"));
  // The output size is tested unless it follows the paper size.
  model.settings["OutputPaperSize"] = "A3";
  EXPECT_EQ(Offset(), forbidden);
  model.settings["OutputPaperSize"] = "SameAsPaperSize";
  // With the output size following along, PaperSize itself must still be tested, and A5 is not in
  // the list.
  model.settings["PaperSize"] = "A5";
  EXPECT_EQ(Offset(), forbidden);
  // An empty list refuses; a macro that does not evaluate leaves it allowed.
  answers["@CM_PaperSize_CanOutput_OutputMethod_LargeStack"] = {};
  // A4 was accepted before, so the refusal now comes from the emptied list.
  model.settings["PaperSize"] = "A4";
  EXPECT_EQ(Offset(), forbidden);
  // Removing the entry makes the macro fail to evaluate, and the same job is allowed again.
  answers.erase("@CM_PaperSize_CanOutput_OutputMethod_LargeStack");
  EXPECT_EQ(Offset(), S("JOBOFFSET", "PAGES") + K("OCSN", "5"));
  // Booklets and folds forbid offset whatever the stacker.
  model.settings["FoldingType"] = "ZFold";
  EXPECT_EQ(Offset(), forbidden);
  model.settings = plain;
  model.settings["BookletFinishing"] = "Staple";
  // PostScript writes the refusal pair, although it writes nothing when the stacking mode is
  // simply None.
  EXPECT_EQ(Offset(kPdlPostScript), S("JOBOFFSET", "OFF", kPdlPostScript) + K("OCSN", "0", kPdlPostScript));
  // With no description the macros do not evaluate: the real item allows.
  model.settings = plain;
  model.settings["Finisher"] = "Finisher1";
  // The answer table would refuse Thick3, but the real item does not consult it.
  model.settings["PaperType"] = "Thick3";
  model.settings["InputBin"] = "Tray1";
  EXPECT_EQ(Run<CPjlAttr_OffsetStacking>(), S("JOBOFFSET", "PAGES") + K("OCSN", "5"));
  SetJobType("Form");
  EXPECT_EQ(Offset(), "");
}

TEST_F(FinishingItemTest, BookletTrim) {
  // Fills the model completely, then runs the item. StandardPaperSize points at BookletPaperSize,
  // which names B4, so all the reads in the chain succeed.
  auto trim = [&](const char* width, const char* height, LONG trimWidth) {
    model.settings = {{"BookletTrim", "On"}, {"StandardPaperSize", "BookletPaperSize"}, {"BookletPaperSize", "B4"}};
    model.optionAttributeLists = {{{"PaperSize", "B4", "PaperDimension"}, {width, height}}};
    model.integers = {{"TrimWidth", trimWidth}};
    return Run<CPjlAttr_BookletTrim>();
  };
  // (950 + 50) / 100 is 10, half of that is 5, and 5 - 2 = 3.
  EXPECT_EQ(trim("640", "950", 2), K("TRMR", "3"));
  // One less falls below the rounding step: 999 / 100 is 9, half is 4, and 4 - 2 = 2.
  EXPECT_EQ(trim("640", "949", 2), K("TRMR", "2"));
  // Swapped sides give the same result because the longer one is used.
  EXPECT_EQ(trim("950", "640", 2), K("TRMR", "3"));
  // A width of 5 leaves exactly 0 and the next one -1; neither writes a line.
  EXPECT_EQ(trim("640", "950", 5), "");
  EXPECT_EQ(trim("640", "950", 6), "");
  // Any failed read makes the value 0: no line.
  trim("640", "950", 2);
  model.integers.clear();
  EXPECT_EQ(Run<CPjlAttr_BookletTrim>(), "");
  // This call is made only to restore the full model, so that each of these steps breaks one read
  // and no other.
  trim("640", "950", 2);
  model.settings.erase("BookletPaperSize");
  EXPECT_EQ(Run<CPjlAttr_BookletTrim>(), "");
  trim("640", "950", 2);
  model.optionAttributeLists.clear();
  EXPECT_EQ(Run<CPjlAttr_BookletTrim>(), "");
  // Off needs none of the size settings and writes 0 at once.
  model.settings = {{"BookletTrim", "Off"}};
  EXPECT_EQ(Run<CPjlAttr_BookletTrim>(), K("TRMR", "0"));
  EXPECT_EQ(Run<CPjlAttr_BookletTrim>(kPdlPostScript), K("TRMR", "0", kPdlPostScript));
}

TEST_F(FinishingItemTest, SquareFoldMixedSizesAndSequence) {
  // On without a strength, or with an unknown one, writes nothing instead of falling back to a
  // level.
  const std::pair<Settings, const char*> folds[] = {
      {{{"SquareFold", "Off"}}, "OFF"},
      {{{"SquareFold", "On"}, {"Strength", "Stronger"}}, "LEVEL5"},
      {{{"SquareFold", "On"}, {"Strength", "Weaker"}}, "LEVEL1"},
      {{{"SquareFold", "On"}, {"Strength", "Normal"}}, "LEVEL3"},
      {{{"SquareFold", "On"}}, nullptr},
      {{{"SquareFold", "On"}, {"Strength", "Max"}}, nullptr},
  };
  for (const auto& [settings, value] : folds) {
    model.settings = settings;
    EXPECT_EQ(Run<CPjlAttr_SquareFold>(), value ? K("SQFD", value) : "");
  }

  const Settings mixed = {{"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"},
                          {"EnableMixSizePrint", "True"}, {"BindPosition", "Pattern1"}};
  model.settings = mixed;
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), K("MSDA", "ROTSEFLAND"));
  SetJobType("Fax");
  // A fax keeps its line here; only the form job below loses it.
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), K("MSDA", "ROTSEFLAND"));
  SetJobType("Form");
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), "");
  // Clears the form job type, which would otherwise suppress the lines in the cases that follow.
  JobInfo_Reset(info.get());
  model.settings["BindPosition"] = "Pattern2";
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), K("MSDA", "ROTLEFPORT"));
  model.settings["EnableMixSizePrint"] = "False";
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), K("MSDA", "OFF"));
  // EnableMixSizePrint is still False, so an OFF line would be due, but the unreadable
  // BindPosition stops it.
  model.settings.erase("BindPosition");
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), "");
  model.settings = mixed;
  model.settings["pfsst_MixSizeSettingPattern"] = "First";
  EXPECT_EQ(Run<CPjlAttr_MixedSizeOrientation>(), "");

  // Runs the item with the given ranks for the current ROM and for Quellmar2c. A null leaves that
  // attribute out, so the item counts it as 0.
  auto sequence = [&](const char* current, const char* currentValue, const char* quellmarValue) {
    model.settings = {{"ROMVersion", current}, {"NumberInSequence", "On"}};
    model.optionAttributes.clear();
    if (currentValue) model.optionAttributes[{"ROMVersion", current, "*Value:"}] = currentValue;
    if (quellmarValue) model.optionAttributes[{"ROMVersion", "Quellmar2c", "*Value:"}] = quellmarValue;
    return Run<CPjlAttr_NumberInSequence>();
  };
  EXPECT_EQ(sequence("Quellmar3", "12", "10"), K("MDOC", "On"));
  EXPECT_EQ(sequence("Quellmar2c", "10", "10"), K("MDOC", "On"));
  EXPECT_EQ(sequence("Quellmar2", "9", "10"), "");
  // The missing rank counts as 0, and 0 is below 10.
  EXPECT_EQ(sequence("Old", nullptr, "10"), "");
  // Both ranks are missing, so 0 is compared with 0 and the line is written.
  EXPECT_EQ(sequence("Old", nullptr, nullptr), K("MDOC", "On"));
  EXPECT_EQ(sequence("Old", nullptr, "-1"), K("MDOC", "On"));
  // The attributes of the last call are still there and would let a rank of 0 pass, so the empty
  // result comes from the unreadable ROMVersion.
  model.settings = {{"NumberInSequence", "On"}};
  EXPECT_EQ(Run<CPjlAttr_NumberInSequence>(), "");
}

}  // namespace

}  // namespace PjlAttr_Finishing_test
}  // namespace Qvpf
