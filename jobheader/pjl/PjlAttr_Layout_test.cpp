/*
 * Checks the layout items alone and then inside a full header. The table tests fill a fake model
 * and the job block, run one or several items through the fixture's Run, and compare the exact
 * text. Related items are run in a row and their output joined, so a line that is missing, extra
 * or out of place fails the row. The last test builds a normal and a fax header from the same
 * settings and looks for codes in each, which shows the order the builder gives the items and what
 * a fax job leaves out.
 */
#include "pjl/PjlAttr_Layout.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using PjlTest::RunItem;
using Settings = std::map<std::string, std::string>;

class LayoutItemTest : public Stand::MachineTest {
 protected:
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  void SetPagesPerSheet(WORD count) {
    // Low byte first: 260 would be stored as 4, 1.
    const BYTE bytes[2] = {BYTE(count), BYTE(count >> 8)};
    // A failed assertion leaves this helper, not the calling test, which goes on and reports its
    // own mismatch.
    ASSERT_TRUE(JobInfo_SetField(info.get(), kJiPagesPerSheet, bytes, 2));
  }
  // Defaults to PCL with attributes wrapped in PJL SET JOBATTR. Tables with many lines pass
  // kHeaderQjcl instead, which gives the bare "@CODE=value" form.
  template <class Item>
  std::string Run(int kind = kPdlPcl, int mode = kHeaderPjlQjcl) {
    return RunItem<Item>(model, info.get(), mode, kind);
  }
  FakeModel model;
  CJobInfo info;
};

// Booklet and poster must override the page count, except for PostScript, where the count is what
// goes out.
TEST_F(LayoutItemTest, PagesPerSheet) {
  struct Case {
    Settings settings;
    WORD count;  // 0: field 8 unset
    int kind;
    const char* value;  // null: no line
  };
  // The booklet row holds a count of 4 and still expects N2; for PostScript a count of 6 gives N6
  // despite the booklet. A poster mode that is unknown or absent expects no line, not the "1" its
  // count would give.
  const Case cases[] = {
      {{{"PageLayout", "NUp"}}, 4, kPdlPcl, "N4"},
      {{{"PageLayout", "NUp"}}, 1, kPdlPcl, "1"},
      {{}, 0, kPdlPcl, "1"},
      {{{"PageLayout", "Booklet"}}, 4, kPdlPcl, "N2"},
      {{{"PageLayout", "Poster"}, {"PosterMode", "3x3"}}, 1, kPdlPcl, "P9"},
      {{{"PageLayout", "Poster"}, {"PosterMode", "2x2"}}, 1, kPdlTzgl, "P4"},
      {{{"PageLayout", "Poster"}, {"PosterMode", "4x4"}}, 1, kPdlKtw, "P16"},
      {{{"PageLayout", "Poster"}, {"PosterMode", "5x5"}}, 1, kPdlPcl, nullptr},
      {{{"PageLayout", "Poster"}}, 1, kPdlPcl, nullptr},
      // PostScript always takes the count.
      {{{"PageLayout", "Poster"}, {"PosterMode", "3x3"}}, 0, kPdlPostScript, "1"},
      {{{"PageLayout", "Booklet"}}, 6, kPdlPostScript, "N6"},
  };
  for (const Case& c : cases) {
    // Clears the count of the previous row; otherwise the rows that leave the field unset would
    // see it.
    JobInfo_Reset(info.get());
    if (c.count) SetPagesPerSheet(c.count);
    model.settings = c.settings;
    // PostScript headers end their lines with CR LF, the other kinds here with a line feed.
    const std::string terminator = c.kind == kPdlPostScript ? "\r\n" : "\n";
    EXPECT_EQ(Run<CPjlAttr_PagesPerSheet>(c.kind),
              c.value ? "@PJL SET JOBATTR=\"@NLPP=" + std::string(c.value) + "\"" + terminator : "")
        << (c.value ? c.value : "none") << " kind " << c.kind;
  }
}

// Runs binding, booklet and division on the same settings, since the three must agree on whether a
// finished booklet exists.
TEST_F(LayoutItemTest, Booklet) {
  struct Case {
    const char* what;
    Settings settings;
    LONG sheets;  // "SheetsPerSubsets", below -100 for unreadable
    std::string lines;
  };
  // The rows without "PageLayout" count as finished booklets. Counts 99 and -9 are the last that
  // fit two characters; 100 and -10 lose BKDN but keep BKLT. "Max15" has no underscore and so no
  // number, and an unknown division writes nothing at all.
  const Case cases[] = {
      {"not a booklet", {{"PageLayout", "NUp"}, {"Divide", "CustomSubsets"}}, 5, "@BKLT=OFF\n"},
      {"booklet not finished", {{"PageLayout", "Booklet"}, {"BookletFinishing", "Off"}, {"Divide", "CustomSubsets"},
        {"BindEdge", "LeftTop"}}, 5, "@BKLT=OFF\n"},
      {"custom subsets", {{"PageLayout", "Booklet"}, {"BookletFinishing", "On"}, {"Divide", "CustomSubsets"},
        {"BindEdge", "RightBottom"}}, 5, "@BKSG=RIGHT\n@BKLT=MANUALDIVIDE\n@BKDN=5\n"},
      {"auto subsets", {{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}, {"MaxBookletNumber", "Max_1_15"},
        {"BindEdge", "LeftTop"}}, 5, "@BKSG=LEFT\n@BKLT=AUTODIVIDE\n@BKDN=15\n"},
      {"auto subsets without _", {{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}, {"MaxBookletNumber", "Max15"}},
       5, "@BKLT=AUTODIVIDE\n"},
      {"no subsets", {{"PageLayout", "Booklet"}, {"Divide", "NoSubsets"}}, 5, "@BKLT=NONEDIVIDE\n"},
      {"unreadable layout: a finished booklet", {{"Divide", "CustomSubsets"}}, 99,
       "@BKLT=MANUALDIVIDE\n@BKDN=99\n"},
      {"two characters, negative", {{"Divide", "CustomSubsets"}}, -9, "@BKLT=MANUALDIVIDE\n@BKDN=-9\n"},
      {"three characters", {{"Divide", "CustomSubsets"}}, 100, "@BKLT=MANUALDIVIDE\n"},
      {"below -9", {{"Divide", "CustomSubsets"}}, -10, "@BKLT=MANUALDIVIDE\n"},
      {"unreadable count", {{"Divide", "CustomSubsets"}}, -1000, "@BKLT=MANUALDIVIDE\n"},
      {"unknown divide", {{"Divide", "Other"}}, 5, ""},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    model.integers.clear();
    // Leaving the key out makes the count unreadable. The limit lies well below -10, so that row
    // still reaches the item as a real value.
    if (c.sheets > -100) model.integers["SheetsPerSubsets"] = c.sheets;
    // Joined in the order a header has them: BKSG, BKLT, BKDN.
    const std::string lines = Run<CPjlAttr_BookletBinding>(kPdlPcl, kHeaderQjcl) +
                              Run<CPjlAttr_Booklet>(kPdlPcl, kHeaderQjcl) +
                              Run<CPjlAttr_BookletDivision>(kPdlPcl, kHeaderQjcl);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// Covers the folding table and the cases where the half-sheet Z-fold wins over it or gives way to
// it.
TEST_F(LayoutItemTest, Folding) {
  struct Case {
    Settings settings;
    const char* value;
  };
  // With the half sheet on and "LeftBind", a folding type of "Off" is ignored. Orientation "Top",
  // a missing orientation or the half sheet turned off hands the choice back to "FoldingType".
  // "Roll" is in no table and expects no line.
  const Case cases[] = {
      {{{"FoldingType", "BiFoldMutiple"}}, "BIFOLDMULTIOUTSIDE"},
      {{{"FoldingType", "BiFoldAndStapleMultiple"}}, "BIFOLDMULTIOUTSIDE"},
      {{{"FoldingType", "CTriFoldSingleOutside"}}, "LETTERCFOLDOUTSIDE"},
      {{{"FoldingType", "ZTriFoldSingleInside"}}, "LETTERZFOLDINSIDE"},
      {{{"FoldingType", "Off"}}, "OFF"},
      {{{"FoldingType", "Roll"}}, nullptr},
      {{{"ZFoldHalfSheet", "On"}, {"ZFoldHalfSheetOrientation", "LeftBind"}, {"FoldingType", "Off"}}, "ZFOLDLEFT"},
      {{{"ZFoldHalfSheet", "On"}, {"ZFoldHalfSheetOrientation", "RightBind"}}, "ZFOLDRIGHT"},
      {{{"ZFoldHalfSheet", "On"}, {"ZFoldHalfSheetOrientation", "Top"}, {"FoldingType", "BiFoldSingleInside"}},
       "BIFOLDINSIDE"},
      {{{"ZFoldHalfSheet", "Off"}, {"ZFoldHalfSheetOrientation", "LeftBind"}, {"FoldingType", "Off"}}, "OFF"},
      {{{"ZFoldHalfSheet", "On"}, {"FoldingType", "BiFoldSingleOutside"}}, "BIFOLDOUTSIDE"},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_Folding>(), c.value ? "@PJL SET JOBATTR=\"@FOLD=" + std::string(c.value) + "\"\n" : "")
        << (c.value ? c.value : "none");
  }
  // For PCL this setting gives FOLD=OFF; for PostScript even that line must be missing.
  model.settings = {{"FoldingType", "Off"}};
  EXPECT_EQ(Run<CPjlAttr_Folding>(kPdlPostScript), "");
}

TEST_F(LayoutItemTest, ImageItemsByKindAndPlatform) {
  // A base in which the five items all have something to write, so that a missing line can be put
  // down to the row's change, job type or kind.
  const Settings all = {{"InputBin", "Auto"},
                        {"ImageAdjustmentMode", "ComplementaryColorConversion"},
                        {"MonochromeDocumentFaster", "True"},
                        {"LetterheadDuplex", "Enable"},
                        {"SharpnessAdjustment", "Mid"}};
  // Joins the five items' output in a fixed order, which the expected strings follow.
  auto runAll = [&](int kind) {
    return Run<CPjlAttr_TrayChoice>(kind, kHeaderQjcl) + Run<CPjlAttr_ColorConversion>(kind, kHeaderQjcl) +
           Run<CPjlAttr_MonochromeFaster>(kind, kHeaderQjcl) + Run<CPjlAttr_LetterheadDuplex>(kind, kHeaderQjcl) +
           Run<CPjlAttr_Sharpness>(kind, kHeaderQjcl);
  };
  struct Case {
    const char* what;
    Settings changes;
    const char* type;
    int kind;
    std::string lines;
  };
  // The kind rows show different gaps: kPdlKtw keeps tray and colour conversion, PostScript keeps
  // letterhead alone. A foreign platform leaves just the tray line, a fax job just FCMS, a form
  // nothing. A mono imager or gray output removes BSPM entirely, even where "False" would
  // otherwise give OFF.
  const Case cases[] = {
      {"pcl", {}, "NormalPrint", kPdlPcl,
       "@TRCH=ON\n@FCMS=ON\n@BSPM=ON\n@DDPM=ON\n@TDFT=2\n@GDFT=2\n@IDFT=2\n"},
      {"tzgl, Pelquin", {{"pfsst_DevicePF", "Pelquin"}}, "NormalPrint", kPdlTzgl,
       "@TRCH=ON\n@FCMS=ON\n@BSPM=ON\n@DDPM=ON\n@TDFT=2\n@GDFT=2\n@IDFT=2\n"},
      {"ktw", {}, "NormalPrint", kPdlKtw, "@TRCH=ON\n@FCMS=ON\n"},
      {"postscript", {}, "NormalPrint", kPdlPostScript, "@DDPM=ON\r\n"},
      {"other platform", {{"pfsst_DevicePF", "Other"}}, "NormalPrint", kPdlPcl, "@TRCH=ON\n"},
      {"fax", {}, "Fax", kPdlPcl, "@FCMS=ON\n"},
      {"form", {}, "Form", kPdlPcl, ""},
      {"manual tray, mono imager", {{"InputBin", "Tray1"}, {"pfsst_ImagerType", "Mono"}}, "NormalPrint", kPdlPcl,
       "@TRCH=OFF\n@FCMS=ON\n@DDPM=ON\n@TDFT=2\n@GDFT=2\n@IDFT=2\n"},
      {"gray output, not faster", {{"OutputColor", "Gray"}, {"MonochromeDocumentFaster", "False"}}, "NormalPrint",
       kPdlPcl, "@TRCH=ON\n@FCMS=ON\n@DDPM=ON\n@TDFT=2\n@GDFT=2\n@IDFT=2\n"},
      {"not faster", {{"MonochromeDocumentFaster", "False"}, {"SharpnessAdjustment", "High"},
                      {"LetterheadDuplex", "Auto"}}, "NormalPrint", kPdlPcl,
       "@TRCH=ON\n@FCMS=ON\n@BSPM=OFF\n@DDPM=AUTO\n@TDFT=3\n@GDFT=3\n@IDFT=3\n"},
      {"unknown values", {{"ImageAdjustmentMode", "Off"}, {"SharpnessAdjustment", "Max"},
                          {"LetterheadDuplex", "Maybe"}}, "NormalPrint", kPdlPcl, "@TRCH=ON\n@BSPM=ON\n"},
  };
  for (const Case& c : cases) {
    // Starts from the full base again before the row's changes go over it, so changes do not pile
    // up from row to row.
    model.settings = all;
    for (const auto& [k, v] : c.changes) model.settings[k] = v;
    SetJobType(c.type);
    EXPECT_EQ(runAll(c.kind), c.lines) << c.what;
  }
}

// A fax job's header keeps FCMS but none of the sheet-handling lines.
TEST_F(LayoutItemTest, FaxHeaderThroughTheBuilder) {
  // "BookletFinishing" is left out, which counts as finished, so the three booklet lines are
  // expected. The booklet also makes the page count N2.
  model.settings = {{"PDLKind", "PCL"},
                    {"InputBin", "Auto"},
                    {"PageLayout", "Booklet"},
                    {"Divide", "CustomSubsets"},
                    {"BindEdge", "LeftTop"},
                    {"FoldingType", "Off"},
                    {"ImageAdjustmentMode", "ComplementaryColorConversion"},
                    {"MonochromeDocumentFaster", "True"},
                    {"LetterheadDuplex", "Enable"},
                    {"SharpnessAdjustment", "Low"}};
  model.integers["SheetsPerSubsets"] = 5;
  // Both headers come from the same model and job block; between the calls the job type is the one
  // thing changed.
  auto build = [&] {
    CPjlJobHeader header(model.get(), info.get(), nullptr);
    std::string out;
    // An EXPECT, because the lambda returns a value and a fatal assertion works only in functions
    // returning void.
    EXPECT_TRUE(header.Build(out));
    EXPECT_EQ(PjlTest::CheckHeaderLines(out, "\n"), "");
    return out;
  };
  SetJobType("NormalPrint");
  const std::string normal = build();
  // Presence is checked before order: a missing code would give npos, the largest position, and
  // could pass a less-than test below as the second operand.
  for (const char* code : {"@TRCH=ON", "@BKSG=LEFT", "@BKLT=MANUALDIVIDE", "@BKDN=5", "@FOLD=OFF", "@FCMS=ON",
                           "@BSPM=ON", "@DDPM=ON", "@TDFT=1", "@GDFT=1", "@IDFT=1", "@NLPP=N2"})
    EXPECT_NE(normal.find(code), std::string::npos) << code;
  // The items stand in the header's order.
  EXPECT_LT(normal.find("@TRCH="), normal.find("@NLPP="));
  // Folding stands before the booklet group, and within the group the binding edge comes first.
  EXPECT_LT(normal.find("@FOLD="), normal.find("@BKSG="));
  EXPECT_LT(normal.find("@BKSG="), normal.find("@BKLT="));
  EXPECT_LT(normal.find("@BKLT="), normal.find("@BKDN="));
  EXPECT_LT(normal.find("@BSPM="), normal.find("@DDPM="));
  EXPECT_LT(normal.find("@DDPM="), normal.find("@TDFT="));

  SetJobType("Fax");
  const std::string fax = build();
  EXPECT_NE(fax.find("@FCMS=ON"), std::string::npos);
  // The codes are searched without a value, so an OFF line would be caught too. NLPP is not in the
  // list because its item does not look at the job type.
  for (const char* code : {"@TRCH=", "@BKSG=", "@BKLT=", "@BKDN=", "@FOLD=", "@BSPM=", "@DDPM=", "@TDFT=", "@GDFT=",
                           "@IDFT="})
    EXPECT_EQ(fax.find(code), std::string::npos) << code;
}

}  // namespace
}  // namespace Qvpf
