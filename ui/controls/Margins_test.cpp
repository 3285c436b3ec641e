// The margins entries: the snapshot and its reset, the side a box edits in
// each orientation, and the paper-size rules of the entries.
#include "Margins.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "constraints/Constraint.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

class MarginsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    for (int n = 1; n <= 7; ++n) {
      const std::string base = CMargins::EntryName(n);
      if (n < 7) world_.values[base + "_PaperSize"] = "NotDefined";
      int i = 0;
      for (const char* side : {"_Left", "_Right", "_Top", "_Bottom"}) {
        world_.numbers[base + side] = n * 100 + i;
        world_.features[base + side].attributes["DefaultOption"] = {std::to_string(40 + i)};
        world_.features[base + side].displayName = Utf8ToWide(base + side);
        ++i;
      }
    }
    world_.values["MarginsEntry2_PaperSize"] = "A4";
    world_.values["MarginsEntry5_PaperSize"] = "Letter";
    world_.values["Orientation"] = "Portrait";
  }
  FakeWorld world_;
};

TEST_F(MarginsTest, TheSnapshotHoldsSevenEntries) {
  CMargins margins(&world_.data);
  RECT r{};
  ASSERT_TRUE(margins.GetMargins(2, r));
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.right, 201);
  EXPECT_EQ(r.top, 202);
  EXPECT_EQ(r.bottom, 203);
  ASSERT_TRUE(margins.GetMargins(7, r));
  EXPECT_EQ(r.left, 700);
  EXPECT_EQ(r.bottom, 703);
  std::string paper;
  ASSERT_TRUE(margins.GetPaperSize(paper, 2));
  EXPECT_EQ(paper, "A4");
  ASSERT_TRUE(margins.GetPaperSize(paper, 1));
  EXPECT_EQ(paper, "NotDefined");
  ASSERT_TRUE(margins.GetPaperSize(paper, 7));
  EXPECT_EQ(paper, "dummy");
  // Numbers outside the seven are refused, never read past the map.
  EXPECT_FALSE(margins.GetMargins(0, r));
  EXPECT_FALSE(margins.GetMargins(8, r));
  EXPECT_FALSE(margins.GetPaperSize(paper, -1));
}

TEST_F(MarginsTest, ResetWritesTheDefaultsOfTheEntry) {
  const std::pair<int, std::string> cases[] = {{3, "MarginsEntry3"}, {7, "Margins"}, {9, "Margins"}};
  for (const auto& [entry, base] : cases) {
    world_.writes.clear();
    CMargins margins(&world_.data);
    margins.ResetEntry(entry);
    EXPECT_EQ(world_.writes, (std::vector<std::string>{base + "_Left=40", base + "_Right=41", base + "_Top=42",
                                                       base + "_Bottom=43"}))
        << entry;
    // The snapshot keeps what it read.
    RECT r{};
    margins.GetMargins(entry > 6 ? 7 : entry, r);
    EXPECT_EQ(r.left, (entry > 6 ? 7 : entry) * 100);
  }
}

TEST_F(MarginsTest, TheOrientationTurnsTheSideABoxEdits) {
  struct Case {
    const char* layout;
    const char* portrait;
    const char* landscape;
  };
  const Case cases[] = {{"MarginsEntry1_Left", "MarginsEntry1_Left", "MarginsEntry1_Bottom"},
                        {"MarginsEntry1_Right", "MarginsEntry1_Right", "MarginsEntry1_Top"},
                        {"MarginsEntry1_Top", "MarginsEntry1_Top", "MarginsEntry1_Left"},
                        {"MarginsEntry1_Bottom", "MarginsEntry1_Bottom", "MarginsEntry1_Right"},
                        {"Margins_Left", "Margins_Left", "Margins_Bottom"}};
  for (const Case& c : cases) {
    CDspInfo_Margins info(&world_.data);
    world_.values["Orientation"] = "Landscape";
    info.Refresh(c.layout);
    EXPECT_EQ(info.GetFeatureName(), c.landscape);
    // The label names the box's own side.
    EXPECT_EQ(WideToUtf8(info.GetDisplayName()), c.layout);
    world_.values["Orientation"] = "Portrait";
    EXPECT_TRUE(info.Refresh(c.layout));
    EXPECT_EQ(info.GetFeatureName(), c.portrait);
    EXPECT_EQ(info.GetLayoutFeatureName(), c.layout);
  }
}

TEST_F(MarginsTest, AnEntrysPaperIsHiddenInTheOthersAndItsChangeResetsItsMargins) {
  CCstHandler_PrintMarginsPaperSize handler(&world_.cst, &world_.data);
  CCstOptionsInfo options;
  ASSERT_TRUE(handler.GetConstrainedOptions(nullptr, 0, "MarginsEntry1_PaperSize", options));
  ASSERT_EQ(options.GetEntries().size(), 2u);
  EXPECT_EQ(options.GetEntries()[0].option, "A4");
  EXPECT_EQ(options.GetEntries()[0].action, kActionHide);
  EXPECT_EQ(options.GetEntries()[1].option, "Letter");
  // An entry's own paper stays in its list.
  CCstOptionsInfo own;
  ASSERT_TRUE(handler.GetConstrainedOptions(nullptr, 0, "MarginsEntry2_PaperSize", own));
  ASSERT_EQ(own.GetEntries().size(), 1u);
  EXPECT_EQ(own.GetEntries()[0].option, "Letter");

  ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _)).WillByDefault(Return(true));
  CWhyCstInfo why;
  ASSERT_TRUE(handler.Evaluate(nullptr, 0, "MarginsEntry2_PaperSize", "A3", why, true));
  EXPECT_EQ(why.GetAction(), kActionSilentChange);
  ASSERT_EQ(why.GetCauses().size(), 1u);
  EXPECT_EQ(why.GetCauses()[0].feature, "MarginsEntry2_PaperSize");
  CWhyCstInfo same;
  ASSERT_TRUE(handler.Evaluate(nullptr, 0, "MarginsEntry2_PaperSize", "A4", same, true));
  EXPECT_TRUE(same.GetCauses().empty());

  ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& s) {
        s.AddSolution(f, o);
        return o != "Refused";
      });
  CFinalSolutionsInfo solutions;
  ASSERT_TRUE(handler.ChangeSetting(nullptr, 0, "MarginsEntry2_PaperSize", "A3", solutions));
  const CstEntryList expected = {{"MarginsEntry2_PaperSize", "A3", 0},
                                 {"MarginsEntry2_Left", "40", 0},
                                 {"MarginsEntry2_Right", "41", 0},
                                 {"MarginsEntry2_Top", "42", 0},
                                 {"MarginsEntry2_Bottom", "43", 0}};
  EXPECT_EQ(solutions.GetSolutions(), expected);
  CFinalSolutionsInfo unchanged;
  ASSERT_TRUE(handler.ChangeSetting(nullptr, 0, "MarginsEntry2_PaperSize", "A4", unchanged));
  EXPECT_EQ(unchanged.GetSolutions().size(), 1u);
  CFinalSolutionsInfo refused;
  EXPECT_FALSE(handler.ChangeSetting(nullptr, 0, "MarginsEntry2_PaperSize", "Refused", refused));
  EXPECT_EQ(refused.GetSolutions().size(), 1u);
}

}  // namespace
}  // namespace Qvpf
