/*
 * Checks the numbered tray items and the items for tray module and memory against a described
 * printer. A test builds description text from the helpers, passes it to the manager, plants
 * stored options where a case needs them, and then reads or writes item ids through the manager.
 * Reads are compared as numbers and writes by the option text left in `manager.settings`, while
 * `manager.writes` tells whether anything was stored at all. An adapter must be registered before
 * its ids are used: the tray fixture does so in SetUp, the other tests in their first lines.
 */
#include "devdata/DdmAdpt_Tray.h"

#include <string>
#include <vector>

#include "devdata/DdmPaperTest.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_Tray_test {
namespace {

// Tray features of positions 1 to 7 and 11 ("Tray8"), each field free text.
std::string Trays(const std::string& sizeOption) {
  // Stored widths and lengths are a hundred times the item values: 210000 reads as 2100 and 297000
  // as 2970.
  std::string text;
  for (int n = 1; n <= 8; ++n) {
    const std::string tray = "_Tray" + std::to_string(n);
    text += Feature("PaperSize" + tray, "*DefaultOption: " + sizeOption + "\n");
    text += Feature("PaperWidth" + tray, "*DefaultOption: 210000\n");
    text += Feature("PaperLength" + tray, "*DefaultOption: 297000\n");
    text += Feature("PaperDirection" + tray, "*DefaultOption: SEF\n");
    text += Feature("PaperType" + tray, "*DefaultOption: Plain\n");
    text += Feature("PaperColor" + tray, "*DefaultOption: *Undefined\n");
  }
  return text;
}

// Builds the option lists that turn option names into numbers. A -1 stands for an option without a
// number, and `extra` adds size options only.
std::string Papers(const std::vector<std::pair<std::string, int>>& extra = {}) {
  std::vector<std::pair<std::string, int>> sizes = {{"SameAsPaperSize", 267}, {"A4", 9}, {"A5", 11}};
  sizes.insert(sizes.end(), extra.begin(), extra.end());
  return Numbered("OutputPaperSize", sizes) + Numbered("PaperType", {{"Plain", 1}, {"Thick", 3}}) +
         Numbered("PaperColor", {{"Blue", 2}, {"NoNumber", -1}}) +
         Options("TrayComposition", {"4Tray", "4TrayHC"}, "*DefaultOption: 4Tray\n");
}

WORD Id(LONG field, LONG position) { return CDdmAdpt_PaperInDevice::ItemId(field, position); }

class TrayTest : public DdmPaperTest {
 protected:
  void SetUp() override {
    DdmPaperTest::SetUp();
    Register<CDdmAdpt_PaperInDevice>();
  }
  void Describe(const std::string& extra = "", const std::string& sizeOption = "A4") {
    manager.Describe(Trays(sizeOption) + Papers() + extra);
  }
  // Hands out a reference, so a test can plant a stored option and later read back what an adapter
  // wrote.
  std::string& Setting(const std::string& feature) { return manager.settings[feature]; }
};

// Ids run by field, fifteen for positions 1 to 15 and a second run of five for 16 to 20, while the
// list goes position by position. Index 90 is therefore 15 positions of six ids, where position 16
// begins.
TEST_F(TrayTest, TheTableListsSixFieldsAtTwentyPositions) {
  std::vector<WORD> ids;
  CDdmAdpt_PaperInDevice(manager).GetIDs(ids);
  ASSERT_EQ(ids.size(), 120u);
  // Position 1: width, length, size, direction, type, colour; then position 2.
  EXPECT_EQ(std::vector<WORD>(ids.begin(), ids.begin() + 7),
            (std::vector<WORD>{6190, 6205, 6145, 6160, 6175, 6295, 6191}));
  // Position 16 starts the second run of every field.
  EXPECT_EQ(std::vector<WORD>(ids.begin() + 90, ids.begin() + 96),
            (std::vector<WORD>{6265, 6280, 6220, 6235, 6250, 6310}));
  EXPECT_EQ(ids.back(), 6314);
  Describe();
  // Sizes of positions 16 to 20 are 6220 to 6224, and directions resume only at 6235.
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 6225, nullptr), E_FAIL);  // between the runs: not an item
  EXPECT_TRUE(Values(6145).empty());
}

// HCF2 moves Tray7 from position 7 to 17, HCF1A3 moves it to 16 and HCF2A3 to 18, the last also
// moving Tray8 from 11 to 19. Id 6151 is the size at position 7 and 6221 the size at 17. A
// position whose tray has moved away reads 0.
TEST_F(TrayTest, HighCapacityFeederSwapsPositions) {
  struct Case {
    const char* feeder;  // null: "HCFTray" has no options
    WORD id;
    LONG value;  // 9 reads Tray7 ("A4"), 11 Tray8 ("A5")
  } cases[] = {
      {nullptr, 6151, 9}, {nullptr, 6221, 0},  {"HCF2", 6221, 9},   {"HCF2", 6151, 0},    {"HCF1A3", 6220, 9},
      {"HCF1A3", 6151, 0}, {"HCF2A3", 6223, 11}, {"HCF2A3", 6155, 0}, {"HCF2A3", 6222, 9}, {"None", 6151, 9},
  };
  for (const Case& c : cases) {
    Describe(c.feeder ? Options("HCFTray", {"None", "HCF2", "HCF1A3", "HCF2A3"}) : "");
    Setting("PaperSize_Tray8") = "A5";
    if (c.feeder) Setting("HCFTray") = c.feeder;
    EXPECT_EQ(Get(c.id), c.value) << (c.feeder ? c.feeder : "no feeder") << " " << c.id;
  }

  // Writes reach the same feature as reads.
  Describe(Options("HCFTray", {"None", "HCF2"}));
  Setting("HCFTray") = "HCF2";
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, Id(CDdmAdpt_PaperInDevice::kSize, 17), 11), S_OK);
  EXPECT_EQ(Setting("PaperSize_Tray7"), "A5");
  // An ignored write still answers S_OK, so only a log emptied beforehand can show that nothing
  // was stored.
  manager.writes.clear();
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 6151, 11), S_OK);  // position 7 has no tray now
  EXPECT_TRUE(manager.writes.empty());
}

// The selected module decides which position is missing: 4TrayHC lacks position 3 and 4Tray lacks
// position 5. A missing one reads size 273 and dimensions 0, although its tray feature still holds
// A4.
TEST_F(TrayTest, MissingPositionsOfTheTrayModule) {
  Describe();
  const WORD size3 = Id(CDdmAdpt_PaperInDevice::kSize, 3), width3 = Id(CDdmAdpt_PaperInDevice::kWidth, 3);
  const WORD size5 = Id(CDdmAdpt_PaperInDevice::kSize, 5), length5 = Id(CDdmAdpt_PaperInDevice::kLength, 5);
  Setting("TrayComposition") = "4TrayHC";
  EXPECT_EQ(Get(size3), 273);
  EXPECT_EQ(Get(width3), 0);
  EXPECT_EQ(Get(size5), 9);
  EXPECT_EQ(Get(length5), 2970);
  Setting("TrayComposition") = "4Tray";
  EXPECT_EQ(Get(size3), 9);
  EXPECT_EQ(Get(width3), 2100);
  EXPECT_EQ(Get(size5), 273);
  EXPECT_EQ(Get(length5), 0);
}

// An option without a known number reads 273 or 0. At positions 7 and 11 this follows the options
// "HCFTray" lists, not the selected one, which is "None" throughout: position 11 reads 0 when HCF1
// is listed and 273 when HCF2 is. "*Size" followed by two lengths is a custom size, 275; without
// them it counts as unknown.
TEST_F(TrayTest, UnknownPaperDependsOnTheFeeder) {
  struct Case {
    bool feeder;
    const char* feederOptions;  // one option name beyond "None"
    LONG position;
    const char* option;
    LONG value;
  } cases[] = {
      {false, "", 7, "Mystery", 0},       {false, "", 6, "Mystery", 273},    {true, "HCF1", 7, "Mystery", 273},
      {true, "HCF1", 11, "Mystery", 0},  {true, "HCF2", 11, "Mystery", 273}, {true, "HCF2A3", 7, "*Undefined", 273},
      {false, "", 1, "*Size:100000,148000", 275}, {false, "", 2, "*Size", 273},
  };
  for (const Case& c : cases) {
    std::string text = Trays(c.option) + Papers();
    if (c.feeder) text += Options("HCFTray", {"None", c.feederOptions}, "*DefaultOption: None\n");
    manager.Describe(text);
    Setting("HCFTray") = "None";
    // Position 11 draws on Tray8; the other positions in the table use the tray of their own
    // number.
    if (c.position == 11) Setting("PaperSize_Tray8") = c.option;
    else Setting("PaperSize_Tray" + std::to_string(c.position)) = c.option;
    EXPECT_EQ(Get(Id(CDdmAdpt_PaperInDevice::kSize, c.position)), c.value)
        << c.feederOptions << " " << c.position << " " << c.option;
  }
}

// A spooler form reads as a number derived from its place in the list, counted from 0. Place 2
// reads 264, place 5 reads 287, and writing 290 selects place 8, so the numbers are not one
// unbroken run. A local form, or a listed option without a number, reads 275.
TEST_F(TrayTest, SpoolerFormsAreNumberedByPosition) {
  for (int i = 0; i < 10; ++i) AddSpoolerForm(u"Form" + Utf8ToWide(std::to_string(i)), 100000 + i, 100000);
  AddLocalForm(u"Mine", 120000, 120000);
  const std::string third = FormKeyword(2), sixth = FormKeyword(5), local = FormKeyword(10);
  // The keywords become option names in the description, so the test stops if one is empty.
  ASSERT_FALSE(third.empty());
  ASSERT_FALSE(local.empty());
  manager.Describe(Trays("A4") + Papers({{third, -1}, {sixth, -1}, {local, -1}, {"Unlisted", -1}}));
  const WORD size1 = Id(CDdmAdpt_PaperInDevice::kSize, 1);
  struct Case {
    std::string option;
    LONG value;
  } reads[] = {{third, 264}, {sixth, 287}, {local, 275}, {"Unlisted", 275}};
  for (const Case& c : reads) {
    Setting("PaperSize_Tray1") = c.option;
    EXPECT_EQ(Get(size1), c.value) << c.option;
  }

  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, size1, 264), S_OK);
  EXPECT_EQ(Setting("PaperSize_Tray1"), third);
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, size1, 290), S_OK);  // position 8
  EXPECT_EQ(Setting("PaperSize_Tray1"), FormKeyword(8));
  // Positions beyond the list change nothing.
  manager.writes.clear();
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, size1, 300), S_OK);
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, size1, 0), S_OK);
  EXPECT_TRUE(manager.writes.empty());
  // Other numbers come from "OutputPaperSize", never "SameAsPaperSize".
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, size1, 9), S_OK);
  EXPECT_EQ(Setting("PaperSize_Tray1"), "A4");
  // 267 belongs to SameAsPaperSize alone; with that option passed over nothing matches and the
  // write fails.
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, size1, 267), E_FAIL);
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, size1, 273), S_OK);
  EXPECT_EQ(Setting("PaperSize_Tray1"), "*Undefined");
}

// Writing 275 searches the forms for the tray's stored width and length, either way round, and
// takes the first that fits, not the closest. "Too long" misses by 130 in length; "Near, turned"
// becomes 2150 by 2950, off by 50 and 20, and is taken before the exact form behind it.
TEST_F(TrayTest, CustomSizePicksTheFirstFormWithinTolerance) {
  // Hundredths of the stored width and length: 2100 by 2970.
  AddSpoolerForm(u"Too long", 210000, 310000);
  AddSpoolerForm(u"Near, turned", 295000, 215000);
  AddSpoolerForm(u"Exact", 210000, 297000);
  Describe();
  const WORD size2 = Id(CDdmAdpt_PaperInDevice::kSize, 2);
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, size2, 275), S_OK);
  EXPECT_EQ(Setting("PaperSize_Tray2"), FormKeyword(1));

  // Without a fitting form the size itself is stored; a width written later
  // forms it again.
  Setting("PaperLength_Tray2") = "500000";
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, size2, 275), S_OK);
  EXPECT_EQ(Setting("PaperSize_Tray2"), "*Size:210000,500000");
  EXPECT_EQ(Get(size2), 275);
  // The size is formed again because the tray holds a "*Size" option; the new width joins the
  // stored length of 500000.
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, Id(CDdmAdpt_PaperInDevice::kWidth, 2), 2000), S_OK);
  EXPECT_EQ(Setting("PaperWidth_Tray2"), "200000");
  EXPECT_EQ(Setting("PaperSize_Tray2"), "*Size:200000,500000");

  // A tray holding a named size keeps it when its length changes.
  Setting("PaperSize_Tray2") = "A4";
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, Id(CDdmAdpt_PaperInDevice::kLength, 2), 1480), S_OK);
  EXPECT_EQ(Setting("PaperLength_Tray2"), "148000");
  EXPECT_EQ(Setting("PaperSize_Tray2"), "A4");
  // A number that does not fit the stored form is refused.
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, Id(CDdmAdpt_PaperInDevice::kLength, 2), 0x7FFFFFFF), E_INVALIDARG);
  // 0x7FFFFFFF times a hundred exceeds 32 bits, and the refusal must come before the stored length
  // is touched.
  EXPECT_EQ(Setting("PaperLength_Tray2"), "148000");
}

// The direction number depends on the stored option and the feed direction together: under LR, SEF
// is 2 and LEF is 1, and under FB they trade numbers. Writing applies the same table backwards,
// with 0 for "*Undefined" both ways.
TEST_F(TrayTest, DirectionTypeAndColour) {
  Describe();
  const WORD dir = Id(CDdmAdpt_PaperInDevice::kDirection, 1);
  const WORD type = Id(CDdmAdpt_PaperInDevice::kType, 1);
  const WORD colour = Id(CDdmAdpt_PaperInDevice::kColor, 1);
  struct DirectionCase {
    const char* feed;
    const char* stored;
    LONG value;
  } reads[] = {{"LR", "SEF", 2}, {"FB", "SEF", 1}, {"LR", "LEF", 1}, {"FB", "LEF", 2}, {"FB", "*Undefined", 0}};
  for (const DirectionCase& c : reads) {
    Setting("pfsst_FeedDirection") = c.feed;
    Setting("PaperDirection_Tray1") = c.stored;
    EXPECT_EQ(Get(dir), c.value) << c.feed << " " << c.stored;
  }
  struct WriteCase {
    const char* feed;
    LONG value;
    const char* stored;
  } writes[] = {{"FB", 2, "LEF"}, {"LR", 2, "SEF"}, {"FB", 1, "SEF"}, {"LR", 1, "LEF"}, {"LR", 0, "*Undefined"}};
  for (const WriteCase& c : writes) {
    Setting("pfsst_FeedDirection") = c.feed;
    ASSERT_EQ(manager.SetItemInteger(nullptr, 0, dir, c.value), S_OK);
    EXPECT_EQ(Setting("PaperDirection_Tray1"), c.stored) << c.feed << " " << c.value;
  }

  EXPECT_EQ(Get(type), 1);
  // 28 stands for "*Undefined" in both directions and needs no option of that number, whereas 4
  // below has none and fails.
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, type, 28), S_OK);
  EXPECT_EQ(Setting("PaperType_Tray1"), "*Undefined");
  EXPECT_EQ(Get(type), 28);
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, type, 3), S_OK);
  EXPECT_EQ(Setting("PaperType_Tray1"), "Thick");
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, type, 4), E_FAIL);

  // Colour reads "*Undefined" as 0 but does not write it back: 0 is looked up like other numbers,
  // and fails until White carries it.
  EXPECT_EQ(Get(colour), 0);
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, colour, 0), E_FAIL);
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, colour, 2), S_OK);
  EXPECT_EQ(Get(colour), 2);
  // A colour option without a number: the lookup's failure, value untouched.
  Setting("PaperColor_Tray1") = "NoNumber";
  EXPECT_EQ(Get(colour, E_FAIL, 77), 77);
  manager.Describe(Trays("A4") + Numbered("PaperColor", {{"White", 0}}));
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, colour, 0), S_OK);
  EXPECT_EQ(Setting("PaperColor_Tray1"), "White");
}

// Having no tray, as at position 9, is not an error: each field reads 0 and a write answers S_OK
// without storing.
TEST_F(TrayTest, PositionsWithoutTrayReadZeroAndIgnoreWrites) {
  Describe();
  manager.writes.clear();
  for (LONG field = CDdmAdpt_PaperInDevice::kSize; field <= CDdmAdpt_PaperInDevice::kColor; ++field) {
    EXPECT_EQ(Get(Id(field, 9)), 0) << field;
    EXPECT_EQ(manager.SetItemInteger(nullptr, 0, Id(field, 9), 1), S_OK) << field;
  }
  EXPECT_TRUE(manager.writes.empty());
  // An unreadable tray feature leaves the size as the caller set it.
  manager.Describe(Papers());
  manager.settings.erase("PaperSize_Tray1");
  manager.settings.erase("PaperWidth_Tray1");
  EXPECT_EQ(Get(Id(CDdmAdpt_PaperInDevice::kSize, 1), S_OK, 55), 55);
  // A dimension reports the failure that the size hides behind S_OK; both leave the caller's 55
  // alone.
  EXPECT_EQ(Get(Id(CDdmAdpt_PaperInDevice::kWidth, 1), E_FAIL, 55), 55);
}

// ---- tray module and memory ----

class OptionPositionTest : public DdmPaperTest {};

// Values are places in the option list counted from 0, so 4TrayHC reads 1 and 1GB reads 2. Writes
// outside the list fail, negative ones included.
TEST_F(OptionPositionTest, TrayModuleAndMemoryArePositionsInTheirLists) {
  Register<CDdmAdpt_TrayModuleSelect>();
  manager.AddAdapter(std::make_unique<CDdmAdpt_MemorySelect>(manager));
  manager.Describe(Options("TrayComposition", {"4Tray", "4TrayHC"}, "*DefaultOption: 4TrayHC\n") +
                   Options("InstalledMemory", {"256MB", "512MB", "1GB"}, "*DefaultOption: 1GB\n"));
  EXPECT_EQ(Get(4357), 1);
  EXPECT_EQ(Get(4355), 2);
  EXPECT_EQ(Values(4357), (std::vector<LONG>{0, 1}));
  EXPECT_EQ(Values(4355), (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 4357, 5), E_FAIL);
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 4357, -1), E_FAIL);
  ASSERT_EQ(manager.SetItemInteger(nullptr, 0, 4357, 0), S_OK);
  EXPECT_EQ(manager.settings["TrayComposition"], "4Tray");
  // An option outside the list reads 0 with a failure.
  manager.settings["InstalledMemory"] = "2GB";
  EXPECT_EQ(Get(4355, E_FAIL), 0);
  manager.Describe(Feature("Other", ""));
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 4355, 0), E_FAIL);
  Values(4355, false);
}

// Here the values count from 1. A fixed model reads 1 and stores 4Tray even when 2 is written.
// Models match without their low bits: 1990 is 1984 plus 6, and 0x866 is 2144 plus 6.
TEST_F(OptionPositionTest, FixedTrayModuleByModel) {
  Register<CDdmAdpt_TrayModuleSelect_Kisyu>();
  manager.Describe(Options("TrayComposition", {"4Tray", "4TrayHC"}, "*DefaultOption: 4TrayHC\n"));
  struct Case {
    const char* modelId;  // "*ModelID:"; also item 5137
    LONG read;
    std::vector<LONG> values;
    const char* writing2;  // what writing 2 stores
  } cases[] = {
      {"1990", 1, {1}, "4Tray"},           // 1984 with low bits set
      {"0x866", 1, {1}, "4Tray"},          // 2144
      {"2000", 2, {1, 2}, "4TrayHC"},      //
      {"0x7B5", 2, {1, 2}, "4TrayHC"},     //
  };
  for (const Case& c : cases) {
    // Both sources of the model number get the same value, so the outcome does not depend on which
    // one is asked.
    keywords["*ModelID:"] = c.modelId;
    model = LONG(StringToUInt(c.modelId));
    manager.settings["TrayComposition"] = "4TrayHC";
    EXPECT_EQ(Get(4357), c.read) << c.modelId;
    // The list is filled although the call answers false, so both are checked.
    EXPECT_EQ(Values(4357, false), c.values) << c.modelId;
    ASSERT_EQ(manager.SetItemInteger(nullptr, 0, 4357, 2), S_OK);
    EXPECT_EQ(manager.settings["TrayComposition"], c.writing2) << c.modelId;
    ASSERT_EQ(manager.SetItemInteger(nullptr, 0, 4357, 1), S_OK);
    EXPECT_EQ(manager.settings["TrayComposition"], "4Tray") << c.modelId;
  }
  // Unreadable model and composition: model 0, one tray module.
  model = -1;
  keywords.erase("*ModelID:");
  manager.settings.erase("TrayComposition");
  EXPECT_EQ(Get(4357), 1);
  EXPECT_EQ(Values(4357, false), (std::vector<LONG>{1, 2}));
}

}  // namespace

}  // namespace DdmAdpt_Tray_test
}  // namespace Qvpf::DdmTest
