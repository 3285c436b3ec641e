/*
 * Tests the finishing items through their ids, against a made-up model description and an option
 * store the tests can edit directly. A typical test loads the description, puts keywords into the
 * store, then sets or reads an item and compares both the number and the stored keyword. Several
 * tests are driven by tables with one combination per row. The adapters compute items from each
 * other, so the rows have to fix every option an item depends on, above all the mixed-size switch.
 */
#include "devdata/DdmAdpt_Finishing.h"

#include <string>
#include <vector>

#include "devdata/DdmAdpt_SettingsTest.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_Finishing_test {
namespace {

// What Read is expected to give when an item can't be read. It must differ from every real value
// in the tables below.
constexpr LONG kFailed = -12345;

// Builds the model description. Clearing a flag leaves out "Staple4" or "3Hole", which makes the
// four-point codes disappear from the list and writes of those keywords fail. "P_Other" is a
// listed option that the adapters' tables don't know, so it can be stored without matching a
// position.
std::string Description(bool staple4 = true, bool threeHole = true) {
  std::vector<std::string> staples = {"Off", "Staple1", "Staple2"};
  if (staple4) staples.push_back("Staple4");
  std::vector<std::string> punches = {"None", "2Hole", "4Hole", "CoilPunch", "CoilPunchTab"};
  if (threeHole) punches.push_back("3Hole");
  return Pick("PDLKind", {"PCL", "PS"}, "*DefaultOption: PCL\n") + Pick("StapleInMenu", staples) +
         Pick("PunchHoleInMenu", punches) + Pick("EnableMixSizePrint", {"True", "False"}) +
         Pick("1Staple", {"P_TL_L_TR", "P_TR_L_BR", "P_BL_L_TL", "P_BR_L_BL", "P_TL_L_TL", "P_Other"}) +
         Pick("2Staple", {"P_T_L_R", "P_B_L_L", "P_L_L_T", "P_R_L_B", "P_Other"}) +
         // The binding margin's position, the orientation and the paper group.
         IntegerItem("MarginPosition", 267) + IntegerItem("OrientationItem", 7, 1) + IntegerItem("PaperGroup", 295, 1);
}

class FinishingTest : public DdmSettingsTest {};

// One staple code with the options expected after writing it. A null position means the row has no
// position to check.
struct StapleRow {
  LONG value;
  const char* mix;  // "EnableMixSizePrint"
  const char* count;
  const char* position;  // feature
  const char* keyword;
};

// The ordinary rows need the mixed-size switch off: with it on, item 326 would report "Staple1" as
// 1542 whatever the position. The last two rows need it on for the opposite reason.
const StapleRow kStapleRows[] = {
    {0, "False", "Off", nullptr, nullptr},
    {259, "False", "Staple1", "1Staple", "P_TL_L_TR"},
    {260, "False", "Staple1", "1Staple", "P_TR_L_BR"},
    {515, "False", "Staple1", "1Staple", "P_BL_L_TL"},
    {516, "False", "Staple1", "1Staple", "P_BR_L_BL"},
    {774, "False", "Staple1", "1Staple", "P_TL_L_TL"},
    {257, "False", "Staple2", "2Staple", "P_T_L_R"},
    {514, "False", "Staple2", "2Staple", "P_B_L_L"},
    {771, "False", "Staple2", "2Staple", "P_L_L_T"},
    {1028, "False", "Staple2", "2Staple", "P_R_L_B"},
    {2313, "False", "Staple4", "2Staple", "P_T_L_R"},
    {2570, "False", "Staple4", "2Staple", "P_B_L_L"},
    {2827, "False", "Staple4", "2Staple", "P_L_L_T"},
    {3084, "False", "Staple4", "2Staple", "P_R_L_B"},
    {1542, "True", "Staple1", nullptr, nullptr},
    {1799, "True", "Staple2", nullptr, nullptr},
};

TEST_F(FinishingTest, StapleEdgeWritesAndReadsEveryRow) {
  Load(Description());
  for (const StapleRow& row : kStapleRows) {
    Option("EnableMixSizePrint") = row.mix;
    // Reset before each row, so that a keyword left by the previous row can't make a missing write
    // look right.
    Option("StapleInMenu") = "Off";
    Option("1Staple") = Option("2Staple") = "P_Other";
    EXPECT_EQ(Set(326, row.value), S_OK) << row.value;
    EXPECT_EQ(Option("StapleInMenu"), row.count) << row.value;
    // Reading the code back isn't enough for every row: 516, 1028 and 3084 are also the fallbacks
    // for an unknown position, so an unwritten "P_Other" would still read as expected. Checking
    // the stored keyword catches that.
    if (row.position) EXPECT_EQ(Option(row.position), row.keyword) << row.value;
    EXPECT_EQ(Read(326), row.value);
  }
}

TEST_F(FinishingTest, FourPointStaplingTurnsMixedSizeStaplingOffFirst) {
  Load(Description());
  Option("EnableMixSizePrint") = "True";
  Option("StapleInMenu") = "Staple2";
  EXPECT_EQ(Read(342), 2);
  EXPECT_EQ(Read(326), 1799);
  ASSERT_EQ(Set(326, 2570), S_OK);
  // The exact sequence matters, since both staple writes go to the same option. "Staple4" has to
  // come after "Off", and the position comes last.
  EXPECT_EQ(manager.writes, (std::vector<std::string>{"StapleInMenu=Off", "StapleInMenu=Staple4", "2Staple=P_B_L_L"}));
}

TEST_F(FinishingTest, StapleEdgeReadsFallbacks) {
  Load(Description());
  Option("EnableMixSizePrint") = "False";
  const struct {
    const char* count;
    const char* position;  // in the position feature of the count
    LONG value;
  } cases[] = {{"Staple1", "1Staple", 516}, {"Staple2", "2Staple", 1028}, {"Staple4", "2Staple", 3084}};
  for (const auto& c : cases) {
    Option("StapleInMenu") = c.count;
    // A keyword outside the table makes the adapter fall back to the last code of its count group.
    Option(c.position) = "Unlisted";
    EXPECT_EQ(Read(326), c.value) << c.count;
  }
  // An unreadable position fails; an unreadable count reads as no stapling.
  Option("StapleInMenu") = "Staple2";
  manager.settings.erase("2Staple");
  EXPECT_EQ(Read(326), kFailed);
  manager.settings.erase("StapleInMenu");
  EXPECT_EQ(Read(326), 0);
  // The value 5 is no row of the staple table and no mixed-size code, so it is refused.
  EXPECT_EQ(Set(326, 5), E_FAIL);
}

TEST_F(FinishingTest, StapleEdgeOffersFourPointStaplingOnlyWhenListed) {
  Load(Description(true));
  // Compares the order as well as the contents: the four-point codes belong between 1028 and 1542.
  EXPECT_EQ(Values(326), (std::vector<LONG>{0, 774, 259, 260, 516, 515, 257, 514, 771, 1028, 2313, 2570, 2827, 3084,
                                            1542, 1799}));
  Load(Description(false));
  EXPECT_EQ(Values(326), (std::vector<LONG>{0, 774, 259, 260, 516, 515, 257, 514, 771, 1028, 1542, 1799}));
}

// One write: the feature is set to `current`, the item is written, and the feature must then hold
// `after`.
struct SetCase {
  const char* feature;
  const char* current;
  WORD id;
  LONG value;
  HRESULT hr;
  const char* after;
};

// Item 445 with value 3 appears twice because its keyword depends on whether tab paper was already
// chosen. Rows whose `after` equals `current` cover refused values, values accepted without
// effect, and writes that repeat the stored keyword.
const SetCase kSetCases[] = {
    {"PunchHoleInMenu", "CoilPunchTab", 445, 3, S_OK, "CoilPunchTab"},
    {"PunchHoleInMenu", "2Hole", 445, 3, S_OK, "CoilPunch"},
    {"PunchHoleInMenu", "None", 445, 0, S_OK, "2Hole"},
    {"PunchHoleInMenu", "None", 445, 1, S_OK, "4Hole"},
    {"PunchHoleInMenu", "None", 445, 2, S_OK, "3Hole"},
    {"PunchHoleInMenu", "None", 445, 4, E_FAIL, "None"},
    {"PunchHoleInMenu", "CoilPunch", 1360, 0, S_OK, "CoilPunch"},
    {"PunchHoleInMenu", "CoilPunchTab", 1360, 0, S_OK, "CoilPunch"},
    {"PunchHoleInMenu", "2Hole", 1360, 1, S_OK, "CoilPunchTab"},
    {"PunchHoleInMenu", "2Hole", 1360, 0, S_OK, "2Hole"},
    {"StapleInMenu", "Off", 342, 1, S_OK, "Staple1"},
    {"StapleInMenu", "Off", 342, 2, S_OK, "Staple2"},
    {"StapleInMenu", "Staple2", 342, 9, S_OK, "Off"},
    {"PunchHoleInMenu", "4Hole", 343, 0, S_OK, "4Hole"},
    {"PunchHoleInMenu", "4Hole", 344, 0, S_OK, "None"},
    {"2Staple", "P_T_L_R", 344, 1028, S_OK, "P_R_L_B"},
    {"2Staple", "P_T_L_R", 344, 1542, S_OK, "P_T_L_R"},
    {"2Staple", "P_T_L_R", 344, 3, E_FAIL, "P_T_L_R"},
};

TEST_F(FinishingTest, SetRules) {
  Load(Description());
  for (const SetCase& c : kSetCases) {
    Option(c.feature) = c.current;
    EXPECT_EQ(Set(c.id, c.value), c.hr) << c.feature << " " << c.current << " " << c.id << "=" << c.value;
    // Checked for failing rows too: a refused value must leave the option as it was.
    EXPECT_EQ(Option(c.feature), c.after) << c.feature << " " << c.current << " " << c.id << "=" << c.value;
  }
}

// Four stored options and the numbers the five punch and staple items must read from them
// together.
struct GetCase {
  const char* mix;
  const char* punch;
  const char* staple;
  const char* position;  // "2Staple"
  LONG v445, v1360, v342, v343, v344;
};

// The rows show which option wins. Mixed sizes with "CoilPunch" make item 344 read 1542 despite a
// valid position, but with "None" it reads 0. "Unknown" fails for item 445 and still counts as
// punched for item 343.
const GetCase kGetCases[] = {
    {"False", "None", "Off", "P_B_L_L", 0, 0, 0, 0, 0},
    {"False", "2Hole", "Staple1", "P_B_L_L", 0, 0, 0, 0, 514},
    {"False", "4Hole", "Staple2", "P_L_L_T", 1, 0, 0, 0, 771},
    {"False", "3Hole", "Staple2", "P_Other", 2, 0, 0, 0, kFailed},
    {"False", "CoilPunchTab", "Off", "P_R_L_B", 3, 1, 0, 0, 1028},
    {"True", "CoilPunch", "Staple1", "P_T_L_R", 3, 0, 1, 1, 1542},
    {"True", "None", "Staple4", "P_T_L_R", 0, 0, 2, 0, 0},
    {"True", "Unknown", "Off", "P_T_L_R", kFailed, 0, 0, 1, 1542},
};

TEST_F(FinishingTest, GetRules) {
  Load(Description());
  for (const GetCase& c : kGetCases) {
    // All four options are set for each row, so no result depends on the row before.
    Option("EnableMixSizePrint") = c.mix;
    Option("PunchHoleInMenu") = c.punch;
    Option("StapleInMenu") = c.staple;
    Option("2Staple") = c.position;
    const std::string at = std::string(c.mix) + " " + c.punch + " " + c.staple + " " + c.position;
    EXPECT_EQ(Read(445), c.v445) << at;
    EXPECT_EQ(Read(1360), c.v1360) << at;
    EXPECT_EQ(Read(342), c.v342) << at;
    EXPECT_EQ(Read(343), c.v343) << at;
    EXPECT_EQ(Read(344), c.v344) << at;
  }
  // Without the mixed-size switch: item 342 still reads 0, item 343 fails.
  manager.settings.erase("EnableMixSizePrint");
  EXPECT_EQ(Read(342), 0);
  EXPECT_EQ(Read(343), kFailed);
}

TEST_F(FinishingTest, FailedWritesAreReported) {
  // Neither "3Hole" nor "Staple4" exists, so their writes fail.
  Load(Description(false, false));
  // Starts from a keyword other than the one being written, so the check below can show that the
  // failed write changed nothing.
  Option("PunchHoleInMenu") = "None";
  EXPECT_EQ(Set(445, 2), E_FAIL);
  EXPECT_EQ(Option("PunchHoleInMenu"), "None");
  manager.settings.erase("StapleInMenu");
  Option("StapleInMenu") = "Off";
  EXPECT_EQ(Set(326, 2313), E_FAIL);
  // Item 342 turned off first; the count and position were refused.
  EXPECT_EQ(Option("StapleInMenu"), "Off");
}

TEST_F(FinishingTest, MarginEdgeFollowsOrientationAndPaperGroup) {
  Load(Description());
  // Edges 1 to 4 for orientation 1/2 and paper groups A (1, 4, 9, 16) and B (2, 8, 32).
  const struct {
    LONG orientation, group;
    LONG positions[4];
  } cases[] = {
      {1, 1, {6, 8, 1, 2}},  {1, 16, {6, 8, 1, 2}}, {1, 2, {5, 4, 3, 7}},
      {2, 4, {5, 4, 3, 7}},  {2, 8, {6, 8, 1, 2}},  {2, 32, {6, 8, 1, 2}},
      // Only the low 16 bits of both items count.
      {0x10002, 0x10009, {5, 4, 3, 7}},
  };
  for (const auto& c : cases) {
    // The orientation and group must be in place before the edge is written, because the adapter
    // looks them up at that moment to choose a position.
    ASSERT_EQ(Set(7, c.orientation), S_OK);
    ASSERT_EQ(Set(295, c.group), S_OK);
    for (LONG edge = 1; edge <= 4; ++edge) {
      ASSERT_EQ(Set(325, edge), S_OK);
      // Position and edge are checked separately. Edge 1 is stored as 6 for orientation 1 with
      // group 1, and as 5 for orientation 1 with group 2, yet item 325 reads 1 both times.
      EXPECT_EQ(Read(267), c.positions[edge - 1]) << c.orientation << " " << c.group << " " << edge;
      EXPECT_EQ(Read(325), edge);
    }
  }
  EXPECT_EQ(Set(325, 0), S_OK);
  EXPECT_EQ(Read(267), 0);
  EXPECT_EQ(Read(325), 0);
}

TEST_F(FinishingTest, MarginEdgeRefusesWhatItCannotPlace) {
  Load(Description());
  ASSERT_EQ(Set(7, 2), S_OK);
  ASSERT_EQ(Set(295, 8), S_OK);
  // Orientation 2 with group 8 stores edge 3 as position 1. The refused writes further down are
  // measured against this position.
  ASSERT_EQ(Set(325, 3), S_OK);
  EXPECT_EQ(Read(267), 1);
  EXPECT_EQ(Read(325), 3);

  ASSERT_EQ(Set(7, 3), S_OK);
  // Orientation 3 has no table, so even a valid edge is refused and the position stays at 1.
  EXPECT_EQ(Set(325, 1), E_FAIL);
  EXPECT_EQ(Read(267), 1);
  ASSERT_EQ(Set(7, 1), S_OK);
  // Group 3 belongs to neither paper group, which is refused in the same way as an unknown
  // orientation.
  ASSERT_EQ(Set(295, 3), S_OK);
  EXPECT_EQ(Set(325, 2), E_FAIL);
  // Edge 5 is out of range, and that is tested before the paper and orientation.
  EXPECT_EQ(Set(325, 5), E_FAIL);
  EXPECT_EQ(Read(267), 1);
  // Positions outside the table read as a failure.
  ASSERT_EQ(Set(267, 9), S_OK);
  EXPECT_EQ(Read(325), kFailed);
}

}  // namespace

}  // namespace DdmAdpt_Finishing_test
}  // namespace Qvpf::DdmTest
