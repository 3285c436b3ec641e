/*
 * Checks the exact text that the language, finishing and delivery items append for given settings,
 * job type, header mode and page language. The fixture's Run loads a fake model and a job record,
 * then lets RunItem build the output of one item class. Most tests walk a table of settings and
 * expected lines and add a few direct calls for excluded jobs. Expected strings include the line
 * ending, so a changed terminator fails them as well.
 */
#include "pjl/PjlAttr_Output.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using PjlTest::RunItem;
using Settings = std::map<std::string, std::string>;

// Holds the fake model and job record that Run fills. GoogleTest builds a new fixture for each
// test, so nothing set in one test reaches the next, but calls inside one test share both members.
class OutputItemTest : public Stand::MachineTest {
 public:
  // Public: the cases take its address through this class's name.
  template <class Item>
  std::string Run(const Settings& settings, const char* type = "NormalPrint", int mode = kHeaderPjlQjcl,
                  int kind = kPdlPcl) {
    // Replaces the whole map, so a setting from an earlier table row cannot leak into this one. A
    // key left out of the row is therefore unreadable, which many rows rely on.
    model.settings = settings;
    // Written on every call because the job record outlives the call: a "Fax" run would otherwise
    // still be in force for the next one.
    JobInfo_SetString(info.get(), kJiJobType, type);
    return RunItem<Item>(model, info.get(), mode, kind);
  }
  FakeModel model;
  CJobInfo info;
};

TEST_F(OutputItemTest, EnterLanguageByKindAndMode) {
  struct Case {
    int kind;
    int mode;
    const char* line;
  };
  // PostScript rows end in CR LF and the others in LF. The last two rows use a kind and a mode
  // outside the known ones, where the language text is dropped but the line ending remains.
  for (const Case& c : {Case{kPdlPostScript, kHeaderQjcl, "@PL>PostScript\r\n"},
                        Case{kPdlPostScript, kHeaderPjlQjcl, "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n"},
                        Case{kPdlPcl, kHeaderQjcl, "@PL>PCLXL\n"}, Case{kPdlPcl, kHeaderPjl, "@PJL ENTER LANGUAGE=PCLXL\n"},
                        Case{kPdlPcl, kHeaderPjlQjcl, "@PJL ENTER LANGUAGE=PCLXL\n"},
                        Case{kPdlKtw, kHeaderQjcl, "@PL>KTW\n"}, Case{kPdlKtw, kHeaderPjlQjcl, "@PJL ENTER LANGUAGE=KTW\n"},
                        Case{kPdlTzgl, kHeaderQjcl, "@PL>TZGL\n"},
                        Case{kPdlTzgl, kHeaderPjlQjcl, "@PJL ENTER LANGUAGE=TZGL\n"},
                        Case{7, kHeaderPjlQjcl, "\n"}, Case{kPdlPcl, 9, "\n"}}) {
    // Printing kind and mode identifies the failing row, as these cases carry no name.
    EXPECT_EQ(Run<CPjlAttr_EnterLanguage>({}, "NormalPrint", c.mode, c.kind), c.line) << c.kind << " " << c.mode;
  }
  // UTF-8 does not touch it.
  model.keywords["*CapSupport_UTF8:"] = "True";
  EXPECT_EQ(Run<CPjlAttr_EnterLanguage>({}), "@PJL ENTER LANGUAGE=PCLXL\n");
}

// Covers the priority of folding and "Off", then positions for one paper size, then the mixed-size
// rules with and without binding.
TEST_F(OutputItemTest, Staple) {
  struct Case {
    const char* what;
    Settings settings;
    const char* line;
  };
  // Rows often carry a setting that must lose. "off" also has a 1Staple position, and "saddle"
  // also has StapleInMenu set to "Off". The landscape 2-up and 4-up rows differ only in
  // MultipleUp: 2-up flips the layout to portrait and gives TOPLEFT, 4-up leaves it and gives
  // BOTTOMLEFT. "mixed dual long" has no orientation, which shows that long paper decides first,
  // while "mixed single unreadable" writes nothing for the same lack.
  const Case cases[] = {
      {"off", {{"StapleInMenu", "Off"}, {"1Staple", "P_TR_L_BR"}}, "@PJL SET STAPLE=NONE\n"},
      {"saddle", {{"FoldingType", "BiFoldAndStapleMultiple"}, {"StapleInMenu", "Off"}}, "@PJL SET STAPLE=SADDLE\n"},
      {"unreadable", {}, ""},
      {"1 staple landscape 2-up", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TL"}, {"Orientation", "Landscape"},
        {"MultipleUp", "2Up"}}, "@PJL SET STAPLE=TOPLEFT\n"},
      {"1 staple landscape 4-up", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TL"}, {"Orientation", "Landscape"},
        {"MultipleUp", "4Up"}}, "@PJL SET STAPLE=BOTTOMLEFT\n"},
      {"1 staple portrait 32-up", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TL"}, {"Orientation", "Portrait"},
        {"MultipleUp", "32Up"}}, "@PJL SET STAPLE=BOTTOMLEFT\n"},
      {"1 staple no orientation", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TL"}}, "@PJL SET STAPLE=TOPLEFT\n"},
      {"1 staple top right", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_TR_L_BR"}}, "@PJL SET STAPLE=TOPRIGHT\n"},
      {"1 staple bottom right", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_BR_L_BL"}},
       "@PJL SET STAPLE=BOTTOMRIGHT\n"},
      {"1 staple unknown", {{"StapleInMenu", "Staple1"}, {"1Staple", "P_X"}}, ""},
      {"2 staples left", {{"StapleInMenu", "Staple2"}, {"2Staple", "P_L_L_T"}}, "@PJL SET STAPLE=LEFTDUAL\n"},
      {"4 staples top", {{"StapleInMenu", "Staple4"}, {"2Staple", "P_T_L_R"}}, "@PJL SET STAPLE=TOPQUAD\n"},
      {"4 staples right", {{"StapleInMenu", "Staple4"}, {"2Staple", "P_R_L_B"}}, "@PJL SET STAPLE=RIGHTQUAD\n"},
      {"other staple option", {{"StapleInMenu", "Staple3"}, {"2Staple", "P_R_L_B"}}, ""},
      {"mixed A3 staple4 bound", {{"StapleInMenu", "Staple4"}, {"EnableMixSizePrint", "True"},
        {"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}, {"MixPageSize_RM", "A3"}},
       "@PJL SET STAPLE=LEFTDUAL\n"},
      {"mixed bound pattern1 short staple1", {{"StapleInMenu", "Staple1"}, {"EnableMixSizePrint", "True"},
        {"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}, {"BindPosition", "Pattern1"},
        {"MixPageSize_RM", "A4"}}, "@PJL SET STAPLE=TOPRIGHT\n"},
      {"mixed bound other long staple1", {{"StapleInMenu", "Staple1"}, {"EnableMixSizePrint", "True"},
        {"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}, {"MixPageSize_RM", "B4"}},
       "@PJL SET STAPLE=BOTTOMLEFT\n"},
      {"mixed bound short staple2", {{"StapleInMenu", "Staple2"}, {"EnableMixSizePrint", "True"},
        {"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}}, "@PJL SET STAPLE=TOPDUAL\n"},
      {"mixed single landscape", {{"StapleInMenu", "Staple1"}, {"EnableMixSizePrint", "True"},
        {"Orientation", "Landscape"}}, "@PJL SET STAPLE=BOTTOMLEFT\n"},
      {"mixed single unreadable", {{"StapleInMenu", "Staple1"}, {"EnableMixSizePrint", "True"}}, ""},
      {"mixed dual long", {{"StapleInMenu", "Staple2"}, {"EnableMixSizePrint", "True"}, {"MixPageSize_RM", "8KAI"}},
       "@PJL SET STAPLE=LEFTDUAL\n"},
      {"mixed quad portrait", {{"StapleInMenu", "Staple4"}, {"EnableMixSizePrint", "True"},
        {"Orientation", "Portrait"}}, "@PJL SET STAPLE=TOPQUAD\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run<CPjlAttr_Staple>(c.settings), c.line) << c.what;
  // The "off" row shows that this setting gives STAPLE=NONE in a normal job. The empty results
  // below therefore come from the job type, page language or header mode, not from a missing
  // setting.
  const Settings staple = {{"StapleInMenu", "Off"}};
  EXPECT_EQ(Run<CPjlAttr_Staple>(staple, "Fax"), "");
  EXPECT_EQ(Run<CPjlAttr_Staple>(staple, "Form"), "");
  EXPECT_EQ(Run<CPjlAttr_Staple>(staple, "NormalPrint", kHeaderPjlQjcl, kPdlPostScript), "");
  EXPECT_EQ(Run<CPjlAttr_Staple>(staple, "NormalPrint", kHeaderQjcl), "");  // SET lines have no bare form
}

// Page order follows PageOrder for SIDETRAY and is fixed to NORMAL for the plain bins.
TEST_F(OutputItemTest, OutputBinAndPageOrder) {
  struct Case {
    Settings settings;
    const char* lines;
  };
  // OUTBIN10 with BackToFront still expects NORMAL, the counterpart to the first row. OUTBIN11 is
  // not a known bin, so neither the bin nor the page order is written.
  const Case cases[] = {
      {{{"PJLOutputBin", "SIDETRAY"}, {"PageOrder", "BackToFront"}},
       "@PJL SET OUTBIN=SIDETRAY\n@PJL SET JOBATTR=\"@PODR=INVERSE\"\n"},
      {{{"PJLOutputBin", "SIDETRAY"}}, "@PJL SET OUTBIN=SIDETRAY\n@PJL SET JOBATTR=\"@PODR=NORMAL\"\n"},
      {{{"PJLOutputBin", "OUTBIN10"}, {"PageOrder", "BackToFront"}},
       "@PJL SET OUTBIN=OUTBIN10\n@PJL SET JOBATTR=\"@PODR=NORMAL\"\n"},
      {{{"PJLOutputBin", "OUTBIN104"}}, "@PJL SET OUTBIN=OUTBIN104\n@PJL SET JOBATTR=\"@PODR=NORMAL\"\n"},
      {{{"PJLOutputBin", "BOOKLETTRAY"}}, "@PJL SET OUTBIN=BOOKLETTRAY\n@PJL SET JOBATTR=\"@PODR=NORMAL\"\n"},
      {{{"PJLOutputBin", "OUTBIN11"}}, ""},
      {{}, ""},
  };
  // The index is the only label these rows have in a failure message.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Run<CPjlAttr_OutputBin>(cases[i].settings), cases[i].lines) << i;
  // Mode 1 has no SET lines; the page order still goes out bare.
  EXPECT_EQ(Run<CPjlAttr_OutputBin>({{"PJLOutputBin", "MAINTRAY"}}, "NormalPrint", kHeaderQjcl), "@PODR=NORMAL\n");
  // The same bin setting gives output in the call above, so the fax job type is what silences it.
  EXPECT_EQ(Run<CPjlAttr_OutputBin>({{"PJLOutputBin", "MAINTRAY"}}, "Fax"), "");
}

// Follows the count of 3 as it moves between COPIES and QTY, depending on who collates.
TEST_F(OutputItemTest, CopiesAndCollation) {
  struct Case {
    Settings settings;
    const char* lines;
  };
  // The second row leaves out ElectronicSort, which counts as on, so QTY carries the 3. The fourth
  // turns it off and QTY drops to 1 although the device can collate. In the last two rows a needed
  // setting is unreadable, and neither line appears, not even COPIES.
  const Case cases[] = {
      {{{"Copies", "3"}, {"PJLCollate", "Off"}}, "@PJL SET COPIES=3\n@PJL SET QTY=1\n"},
      {{{"Copies", "3"}, {"PJLCollate", "On"}, {"DeviceCollate", "True"}}, "@PJL SET COPIES=1\n@PJL SET QTY=3\n"},
      {{{"Copies", "3"}, {"PJLCollate", "On"}, {"DeviceCollate", "False"}}, "@PJL SET COPIES=1\n@PJL SET QTY=1\n"},
      {{{"Copies", "3"}, {"PJLCollate", "On"}, {"ElectronicSort", "Off"}, {"DeviceCollate", "True"}},
       "@PJL SET COPIES=1\n@PJL SET QTY=1\n"},
      {{{"Copies", "3"}, {"PJLCollate", "On"}}, ""},
      {{{"Copies", "3"}}, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Run<CPjlAttr_Copies>(cases[i].settings), cases[i].lines) << i;
}

// A fax gets its copies but none of the finishing or delivery lines.
TEST_F(OutputItemTest, FaxJobsGetCopiesOnly) {
  // Holds a usable value for every item run below, so an empty result can be put down to the job
  // type alone.
  const Settings all = {{"Copies", "2"},        {"PJLCollate", "Off"},       {"StapleInMenu", "Off"},
                        {"PunchHoleInMenu", "2Hole"}, {"PJLOutputBin", "MAINTRAY"}, {"TabMarginShift", "NoShift"},
                        {"Margins", "Standard"}};
  EXPECT_EQ(Run<CPjlAttr_Copies>(all, "Fax"), "@PJL SET COPIES=2\n@PJL SET QTY=1\n");
  EXPECT_EQ(Run<CPjlAttr_Staple>(all, "Fax"), "");
  EXPECT_EQ(Run<CPjlAttr_PunchHoles>(all, "Fax"), "");
  EXPECT_EQ(Run<CPjlAttr_OutputBin>(all, "Fax"), "");
  EXPECT_EQ(Run<CPjlAttr_TabShift>(all, "Fax"), "");
  // Image extension stops for forms and PostScript but not for a fax, so Margins still yields its
  // attribute.
  EXPECT_EQ(Run<CPjlAttr_ImageExtend>(all, "Fax"), "@PJL SET JOBATTR=\"@IEXT=STANDARD\"\n");
  // These are the two items that let a fax through, so forms are checked for them separately. Both
  // pointers have the same type because Item does not appear in Run's signature, which lets the
  // braced list deduce one type.
  for (auto run : {&OutputItemTest::Run<CPjlAttr_Copies>, &OutputItemTest::Run<CPjlAttr_ImageExtend>})
    EXPECT_EQ((this->*run)(all, "Form", kHeaderPjlQjcl, kPdlPcl), "");
}

TEST_F(OutputItemTest, PunchHolesTabsAndImageExtension) {
  struct Case {
    const char* what;
    // A pointer to one instantiation of Run, so a single table can mix item classes.
    std::string (OutputItemTest::*run)(const Settings&, const char*, int, int);
    Settings settings;
    int kind;
    const char* line;
  };
  // The tab rows show that text after the number is dropped, that a value without digits becomes
  // 0, and that PostScript is accepted, with CR LF at the end. "margins other" expects nothing
  // although TabMarginShift is readable: an unlisted Margins value blocks the fallback. The "tabs
  // decide" rows omit Margins and so reach it.
  const Case cases[] = {
      {"2 holes", &OutputItemTest::Run<CPjlAttr_PunchHoles>, {{"PunchHoleInMenu", "2Hole"}}, kPdlPcl,
       "@PJL SET JOBATTR=\"@PNHN=TWO\"\n"},
      {"4 holes", &OutputItemTest::Run<CPjlAttr_PunchHoles>, {{"PunchHoleInMenu", "4Hole"}}, kPdlPcl,
       "@PJL SET JOBATTR=\"@PNHN=FOUR\"\n"},
      {"no holes", &OutputItemTest::Run<CPjlAttr_PunchHoles>, {{"PunchHoleInMenu", "None"}}, kPdlPcl, ""},
      {"holes in PostScript", &OutputItemTest::Run<CPjlAttr_PunchHoles>, {{"PunchHoleInMenu", "3Hole"}},
       kPdlPostScript, ""},
      {"12mm", &OutputItemTest::Run<CPjlAttr_TabShift>, {{"TabMarginShift", "Shift"}, {"TabMarginShiftValue", "12mm"}},
       kPdlPcl, "@PJL SET JOBATTR=\"@TABS=12\"\n"},
      {"tabs in PostScript", &OutputItemTest::Run<CPjlAttr_TabShift>,
       {{"TabMarginShift", "Shift"}, {"TabMarginShiftValue", "-3"}}, kPdlPostScript,
       "@PJL SET JOBATTR=\"@TABS=-3\"\r\n"},
      {"no number", &OutputItemTest::Run<CPjlAttr_TabShift>,
       {{"TabMarginShift", "Shift"}, {"TabMarginShiftValue", "mm"}}, kPdlPcl, "@PJL SET JOBATTR=\"@TABS=0\"\n"},
      {"no shift", &OutputItemTest::Run<CPjlAttr_TabShift>, {{"TabMarginShift", "NoShift"}}, kPdlPcl,
       "@PJL SET JOBATTR=\"@TABS=OFF\"\n"},
      {"no value", &OutputItemTest::Run<CPjlAttr_TabShift>, {{"TabMarginShift", "Shift"}}, kPdlPcl, ""},
      {"margins none", &OutputItemTest::Run<CPjlAttr_ImageExtend>, {{"Margins", "None"}}, kPdlPcl,
       "@PJL SET JOBATTR=\"@IEXT=EXTEND\"\n"},
      {"margins other", &OutputItemTest::Run<CPjlAttr_ImageExtend>,
       {{"Margins", "Wide"}, {"TabMarginShift", "NoShift"}}, kPdlPcl, ""},
      {"tabs decide", &OutputItemTest::Run<CPjlAttr_ImageExtend>, {{"TabMarginShift", "Shift"}}, kPdlPcl,
       "@PJL SET JOBATTR=\"@IEXT=EXTEND\"\n"},
      {"tabs decide standard", &OutputItemTest::Run<CPjlAttr_ImageExtend>, {{"TabMarginShift", "NoShift"}}, kPdlPcl,
       "@PJL SET JOBATTR=\"@IEXT=STANDARD\"\n"},
      {"nothing to read", &OutputItemTest::Run<CPjlAttr_ImageExtend>, {}, kPdlPcl, ""},
  };
  // Default arguments do not apply through a member pointer, so job type and mode are spelled out
  // here.
  for (const Case& c : cases) EXPECT_EQ((this->*c.run)(c.settings, "NormalPrint", kHeaderPjlQjcl, c.kind), c.line) << c.what;
}

}  // namespace
}  // namespace Qvpf
