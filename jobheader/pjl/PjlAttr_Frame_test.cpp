/*
 * Checks the frame items through RunItem, which takes the model, the job block, the header mode
 * and the PDL kind, and compares the complete text including terminators. Most tests walk a table
 * of cases, replacing or resetting the settings on each pass so that no case inherits from the one
 * before. The document name tests also vary the job block and the length limit in the option
 * attributes.
 */
#include "pjl/PjlAttr_Frame.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using PjlTest::RunItem;
using Settings = std::map<std::string, std::string>;

class FrameItemTest : public Stand::MachineTest {
 protected:
  // Stores the type as text in the shared job block, where it stays until the next call.
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  FakeModel model;
  CJobInfo info;
};

TEST_F(FrameItemTest, UelAndEndOfJob) {
  // The expected text has no terminator, unlike the other items' lines.
  EXPECT_EQ(RunItem<CPjlAttr_Uel>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), "\x1B%-12345X");
  EXPECT_EQ(RunItem<CPjlAttr_Uel>(model, info.get(), kHeaderNone, kPdlPcl), "");
  EXPECT_EQ(RunItem<CPjlAttr_EndOfJob>(model, info.get(), kHeaderQjcl, kPdlPcl), "@EOJO\n");
  EXPECT_EQ(RunItem<CPjlAttr_EndOfJob>(model, info.get(), kHeaderPjl, kPdlPcl), "@PJL EOJ\n");
  // PostScript lines end in a carriage return and line feed, PCL lines in a line feed alone.
  EXPECT_EQ(RunItem<CPjlAttr_EndOfJob>(model, info.get(), kHeaderPjlQjcl, kPdlPostScript), "@PJL EOJ\r\n");
}

TEST_F(FrameItemTest, JobMode) {
  struct Case {
    int mode;
    int kind;
    const char* type;
    const char* platform;  // "pfsst_DevicePF", null: unreadable
    const char* line;
  };
  // The Pelquin platform suppresses the line only together with PostScript; the last case shows
  // PCL on the same platform still writing it. The fax cases show that DIRECTFAX does not depend
  // on the kind.
  for (const Case& c : {
           Case{kHeaderQjcl, kPdlPcl, "NormalPrint", nullptr, "@JOMO=PRINTER\n"},
           Case{kHeaderPjl, kPdlPcl, "NormalPrint", nullptr, "@PJL SET JOBMODE=PRINTER\n"},
           Case{kHeaderPjlQjcl, kPdlPcl, "NormalPrint", nullptr, "@PJL JOB MODE=PRINTER\n"},
           Case{kHeaderPjlQjcl, kPdlPcl, "Fax", nullptr, "@PJL JOB MODE=DIRECTFAX\n"},
           Case{kHeaderPjlQjcl, kPdlPostScript, "Fax", nullptr, "@PJL JOB MODE=DIRECTFAX\r\n"},
           Case{kHeaderPjlQjcl, kPdlPostScript, "NormalPrint", "Pelquin", ""},
           Case{kHeaderPjlQjcl, kPdlPostScript, "NormalPrint", "Other", "@PJL JOB MODE=PRINTER\r\n"},
           Case{kHeaderPjlQjcl, kPdlPcl, "NormalPrint", "Pelquin", "@PJL JOB MODE=PRINTER\n"},
       }) {
    SetJobType(c.type);
    // Clearing first makes a null platform an unreadable setting rather than the previous case's
    // value.
    model.settings.clear();
    if (c.platform) model.settings["pfsst_DevicePF"] = c.platform;
    EXPECT_EQ(RunItem<CPjlAttr_JobMode>(model, info.get(), c.mode, c.kind), c.line) << c.mode << c.type;
  }
}

TEST_F(FrameItemTest, DocumentName) {
  // The names are 40 and 32 bytes long against a maximum of 32, so one is over the limit and the
  // other exactly on it.
  const std::string name40(40, 'd');
  const std::string name32(32, 'd');
  struct Case {
    const char* what;
    std::string name;
    const char* deviceType;
    const char* maxLength;  // null: absent
    const char* type;
    std::string line;
  };
  // The first two cases differ only in device type: the same long name is cut to 32 on an MFP and
  // dropped on a Printer. A name of blanks is treated like an empty one, and a quotation mark is
  // removed, since it would end the quoted JOBATTR value early.
  const Case cases[] = {
      {"cut on a non-printer", name40, "MFP", "32", "NormalPrint",
       "@PJL SET JOBATTR=\"@ACNA=" + name32 + "\"\n"},
      {"too long for a printer", name40, "Printer", "32", "NormalPrint", ""},
      {"fits a printer", name32, "Printer", "32", "NormalPrint", "@PJL SET JOBATTR=\"@ACNA=" + name32 + "\"\n"},
      {"no maximum", "Report", "MFP", nullptr, "NormalPrint", ""},
      {"form job", "Report", "MFP", "32", "Form", ""},
      {"stored job", "Report", "MFP", "32", "SecurePrint", "@PJL SET JOBATTR=\"@ACNA=Report\"\n"},
      {"blanks", "    ", "MFP", "32", "NormalPrint", ""},
      {"empty", "", "MFP", "32", "NormalPrint", ""},
      {"quote removed", "Re\"port", "MFP", "32", "NormalPrint", "@PJL SET JOBATTR=\"@ACNA=Report\"\n"},
  };
  for (const Case& c : cases) {
    // A fresh block for each case, so name and job type do not carry over.
    CJobInfo block;
    JobInfo_SetString(block.get(), kJiDocumentName, c.name.c_str());
    JobInfo_SetString(block.get(), kJiJobType, c.type);
    model.settings["pfsst_DeviceType"] = c.deviceType;
    // Emptied each time, so that a null maxLength really means the attribute is absent.
    model.optionAttributes.clear();
    if (c.maxLength) model.optionAttributes[{"PJLInfo", "ACNA", "*MaxLength:"}] = c.maxLength;
    EXPECT_EQ(RunItem<CPjlAttr_DocumentName>(model, block.get(), kHeaderPjlQjcl, kPdlPcl), c.line) << c.what;
  }
}

TEST_F(FrameItemTest, DocumentNameThatDoesNotConvertIsLeftOut) {
  model.settings["pfsst_DeviceType"] = "MFP";
  model.optionAttributes[{"PJLInfo", "ACNA", "*MaxLength:"}] = "64";
  // Code page 932 uses two bytes for many characters, which makes a name cut in the middle of one
  // possible.
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  ASSERT_TRUE(JobInfo_SetString(info.get(), kJiDocumentName, "AB\x82"));  // a lead byte without its trail
  // The maximum of 64 is far from reached, so the missing line comes from the broken character and
  // not from the length.
  EXPECT_EQ(RunItem<CPjlAttr_DocumentName>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), "");
  // The same lead byte with its trail byte is a whole character and comes through unchanged.
  ASSERT_TRUE(JobInfo_SetString(info.get(), kJiDocumentName, "AB\x82\xA0"));
  EXPECT_EQ(RunItem<CPjlAttr_DocumentName>(model, info.get(), kHeaderPjlQjcl, kPdlPcl),
            "@PJL SET JOBATTR=\"@ACNA=AB\x82\xA0\"\n");
}

TEST_F(FrameItemTest, UserDetailOverridesWithoutLengthRules) {
  // 40 bytes against the maximum of 32 on a Printer: as an ordinary document name this would be
  // dropped, so the full text shows that the override skips the check.
  const std::string detail(40, 'u');
  JobInfo_SetString(info.get(), kJiDocumentName, "Report");
  // Both names are set, so the output shows which of them wins.
  JobInfo_SetString(info.get(), kJiUserDetailDocumentName, detail.c_str());
  const BYTE presence[2] = {0x40, 0};
  JobInfo_SetField(info.get(), kJiUserDetailFlags, presence, 2);
  model.settings["pfsst_DeviceType"] = "Printer";
  model.optionAttributes[{"PJLInfo", "ACNA", "*MaxLength:"}] = "32";
  EXPECT_EQ(RunItem<CPjlAttr_DocumentName>(model, info.get(), kHeaderPjlQjcl, kPdlPcl),
            "@PJL SET JOBATTR=\"@ACNA=" + detail + "\"\n");
  // Without the maximum too: the override does not read it.
  model.optionAttributes.clear();
  // This run also uses the QJCL mode, where the attribute stands on a line of its own without the
  // JOBATTR wrapper.
  EXPECT_EQ(RunItem<CPjlAttr_DocumentName>(model, info.get(), kHeaderQjcl, kPdlPcl), "@ACNA=" + detail + "\n");
}

TEST_F(FrameItemTest, DuplexAndBinding) {
  struct Case {
    const char* what;
    const char* type;
    Settings settings;
    const char* lines;
  };
  // Several cases set Duplex against the expected result on purpose: the mailbox and poster jobs
  // ask for two sides and get one, while the booklet asks for none and gets two. They show that
  // these rules outrank the setting. The mixed-size pair shows ADJ added to two-sided binding
  // only.
  const Case cases[] = {
      {"mailbox", "SaveToMailBox", {{"Duplex", "DuplexShortEdge"}},
       "@PJL SET DUPLEX=OFF\n@PJL SET BINDING=LONGEDGE\n"},
      {"booklet", "NormalPrint", {{"PageLayout", "Booklet"}, {"Duplex", "None"}},
       "@PJL SET DUPLEX=ON\n@PJL SET BINDING=SHORTEDGE\n"},
      {"poster asked two-sided", "NormalPrint", {{"PageLayout", "Poster"}, {"Duplex", "DuplexShortEdge"}},
       "@PJL SET DUPLEX=OFF\n@PJL SET BINDING=LONGEDGE\n"},
      {"short edge, mixed sizes", "NormalPrint", {{"Duplex", "DuplexShortEdge"}, {"EnableMixSizePrint", "True"}},
       "@PJL SET DUPLEX=ON\n@PJL SET BINDING=SHORTEDGEADJ\n"},
      {"long edge", "NormalPrint", {{"Duplex", "DuplexLongEdge"}},
       "@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n"},
      {"none, mixed sizes", "NormalPrint", {{"Duplex", "None"}, {"EnableMixSizePrint", "True"}},
       "@PJL SET DUPLEX=OFF\n@PJL SET BINDING=LONGEDGE\n"},
      {"manual duplex", "NormalPrint",
       {{"pfsst_ManualDuplex", "True"}, {"ManualDuplex", "True"}, {"Duplex", "DuplexLongEdge"}},
       "@PJL SET DUPLEX=OFF\n"},
      {"manual duplex off", "NormalPrint", {{"pfsst_ManualDuplex", "True"}, {"Duplex", "DuplexLongEdge"}},
       "@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n"},
      {"unknown option", "NormalPrint", {{"Duplex", "Tumble"}}, ""},
      {"unreadable", "NormalPrint", {}, ""},
      {"fax", "Fax", {{"Duplex", "None"}}, ""},
      {"form", "Form", {{"Duplex", "None"}}, ""},
  };
  for (const Case& c : cases) {
    SetJobType(c.type);
    // Replaces the whole map, so each case holds exactly the settings it lists.
    model.settings = c.settings;
    EXPECT_EQ(RunItem<CPjlAttr_Duplex>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), c.lines) << c.what;
  }
  // The same setting writes two lines for a normal PCL job, so the empty result comes from the
  // PostScript kind.
  model.settings = {{"Duplex", "None"}};
  SetJobType("NormalPrint");
  EXPECT_EQ(RunItem<CPjlAttr_Duplex>(model, info.get(), kHeaderPjlQjcl, kPdlPostScript), "");
}

TEST_F(FrameItemTest, Finisher) {
  struct Case {
    Settings settings;
    const char* line;
  };
  // The first case cannot read the finisher and writes nothing. With finisher None a staple
  // setting is ignored. Fin1 alone gives NONE because the four unreadable features count as idle,
  // and each of the last four cases switches on a single feature to show that one is enough.
  const Case cases[] = {
      {{}, ""},
      {{{"Finisher", "None"}, {"StapleInMenu", "Staple1"}}, "@PJL SET FINISH=NONE\n"},
      {{{"Finisher", "Fin1"}}, "@PJL SET FINISH=NONE\n"},
      {{{"Finisher", "Fin1"}, {"StapleInMenu", "Off"}, {"PunchHoleInMenu", "None"}, {"FoldingType", "Off"},
        {"ZFoldHalfSheet", "Off"}},
       "@PJL SET FINISH=NONE\n"},
      {{{"Finisher", "Fin1"}, {"StapleInMenu", "Staple1"}}, "@PJL SET FINISH=ON\n"},
      {{{"Finisher", "Fin1"}, {"PunchHoleInMenu", "2Hole"}}, "@PJL SET FINISH=ON\n"},
      {{{"Finisher", "Fin1"}, {"FoldingType", "BiFoldSingleInside"}}, "@PJL SET FINISH=ON\n"},
      {{{"Finisher", "Fin1"}, {"ZFoldHalfSheet", "On"}}, "@PJL SET FINISH=ON\n"},
  };
  // The cases carry no name, so a failure is reported by index.
  for (size_t i = 0; i < std::size(cases); ++i) {
    model.settings = cases[i].settings;
    EXPECT_EQ(RunItem<CPjlAttr_Finish>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), cases[i].line) << i;
  }
}

TEST_F(FrameItemTest, PunchPosition) {
  struct Case {
    const char* what;
    Settings settings;
    const char* line;
  };
  // The position code stands for RIGHT, a side that none of the mixed-size rules produces. A RIGHT
  // in the cases below therefore proves that the item fell through to the ordinary position rule.
  const Settings mixed = {{"EnableMixSizePrint", "True"}, {"PunchHoleInMenu", "2Hole"}, {"2Staple", "P_R_L_B"}};
  auto with = [&](Settings extra) {
    // Extra settings go onto a copy and replace a base value of the same name, as the case without
    // punching does.
    Settings s = mixed;
    for (auto& [k, v] : extra) s[k] = v;
    return s;
  };
  // The order of the rules shows in the cases: NONE wins even with A3, which would otherwise give
  // LEFT, and the fitted second pattern gives TOP without any orientation. An unknown position
  // code and an unreadable punch setting both end in no line.
  const Case cases[] = {
      {"mixed, long paper", with({{"MixPageSize_RM", "Tabloid"}}), "@PJL SET PUNCH=LEFT\n"},
      {"mixed, 8KAI_GCO", with({{"MixPageSize_RM", "8KAI_GCO"}}), "@PJL SET PUNCH=LEFT\n"},
      {"mixed, second pattern fitted",
       with({{"MixPageSize_RM", "A4"}, {"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}}),
       "@PJL SET PUNCH=TOP\n"},
      {"mixed, landscape", with({{"MixPageSize_RM", "A4"}, {"Orientation", "Landscape"}}),
       "@PJL SET PUNCH=BOTTOM\n"},
      {"mixed, portrait", with({{"MixPageSize_RM", "A4"}, {"Orientation", "Portrait"}}), "@PJL SET PUNCH=TOP\n"},
      {"mixed, no orientation", with({{"MixPageSize_RM", "A4"}}), "@PJL SET PUNCH=RIGHT\n"},
      {"mixed, no size", mixed, "@PJL SET PUNCH=RIGHT\n"},
      {"mixed, no punch", with({{"PunchHoleInMenu", "None"}, {"MixPageSize_RM", "A3"}}), "@PJL SET PUNCH=NONE\n"},
      {"normal, left", {{"PunchHoleInMenu", "2Hole"}, {"2Staple", "P_L_L_T"}}, "@PJL SET PUNCH=LEFT\n"},
      {"normal, top", {{"PunchHoleInMenu", "2Hole"}, {"2Staple", "P_T_L_R"}}, "@PJL SET PUNCH=TOP\n"},
      {"normal, bottom", {{"PunchHoleInMenu", "2Hole"}, {"2Staple", "P_B_L_L"}}, "@PJL SET PUNCH=BOTTOM\n"},
      {"normal, unknown", {{"PunchHoleInMenu", "2Hole"}, {"2Staple", "P_X"}}, ""},
      {"normal, none", {{"PunchHoleInMenu", "None"}}, "@PJL SET PUNCH=NONE\n"},
      {"unreadable", {}, ""},
  };
  for (const Case& c : cases) {
    // Assigned afresh for each case, since a leftover EnableMixSizePrint would send the normal
    // cases through the mixed-size rules.
    model.settings = c.settings;
    EXPECT_EQ(RunItem<CPjlAttr_PunchPosition>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), c.line) << c.what;
  }
}

}  // namespace
}  // namespace Qvpf
