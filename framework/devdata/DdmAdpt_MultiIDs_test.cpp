/*
 * Runs the adapters that share one feature between several items, through a test manager and also
 * by direct calls. A test describes the features, puts an option straight into `manager.settings`,
 * sets or reads an item by number, then compares the result, the option left behind and the list
 * of recorded writes. The tests look at the writes as well as the option because an accepted value
 * that changes nothing and a real write can both answer S_OK. The expected results are kept in
 * tables, so a new rule usually means a new row rather than a new test.
 */
#include "devdata/DdmAdpt_MultiIDs.h"

#include <memory>
#include <string>
#include <vector>

#include "devdata/DdmTestModel.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_MultiIDs_test {
namespace {

// `extra` comes before the option lines, so it is the place for lines about the feature as a
// whole, such as its default. The options keep the order in which they are given.
std::string Options(const std::string& name, const std::vector<std::string>& options, const std::string& extra = "") {
  std::string body = extra;
  for (const std::string& o : options) body += "*Option: " + o + "\n";
  return Feature(name, body);
}

// With `background` false the watermark feature loses its "Background" option, while the adapter's
// own table stays as it is. "FoldStaple" is mapped to item 465 directly and starts at 2, which
// decides what fold code 5 turns into.
std::string Description(bool background = true) {
  return Options("PDLKind", {"PCL", "PS"}, "*DefaultOption: PCL\n") +
         Options("OffsetStacking", {"None", "OffsetPerSet", "OffsetPerJob", "OffsetPerPage", "OffsetPerCollate"}) +
         Options("SeparatorOptions", {"None", "Blank", "Printed"}) + Options("CenterMargin", {"Off", "On", "Auto"}) +
         Options("ProfileInputImage", {"None", "Monitor", "FileName"}) +
         Options("AccountingSystem", {"None", "Standard", "UseTool"}) +
         Options("FoldingType",
                 {"Off", "BiFoldSingleInside", "BiFoldSingleOutside", "BiFoldMutiple", "BiFoldAndStapleMultiple",
                  "CTriFoldSingleInside", "CTriFoldSingleOutside", "ZTriFoldSingleInside", "ZTriFoldSingleOutside"}) +
         (background ? Options("WatermarkOptions", {"Foreground", "Transparency", "Background"})
                     : Options("WatermarkOptions", {"Foreground", "Transparency"})) +
         // Whether a multiple fold is stapled: 2 stapled.
         Feature("FoldStaple", "*DdmMap: 465\n*InputType: Integer\n*DefaultOption: 2\n");
}

class DdmMultiIDsTest : public Stand::MachineTest {
 protected:
  // The writes are cleared last, so nothing recorded while loading can count against a test.
  void Load(bool background = true) {
    manager.Describe(Description(background));
    manager.LoadSettings(nullptr, 2, false);
    manager.writes.clear();
  }
  TestManager manager;
};

// One call: the feature starts at `current`, item `id` is set to `value`, and `hr` and `after` are
// what must come of it.
struct SetCase {
  const char* feature;
  const char* current;
  WORD id;
  LONG value;
  HRESULT hr;
  const char* after;     // the feature's option afterwards
  bool rewrite = false;  // the option is written although it does not change
};

// Some rows are accepted without effect. 474 set to 1 during "OffsetPerJob" changes nothing,
// because 331 then shows 1 and not 0; from "None" it shows 0, so 474 set to 2 selects
// "OffsetPerCollate". A value without a row is answered by each feature's own rule: 331 takes 3
// with S_OK and stays put, 1313 refuses 5 with E_FAIL. A new fold code keeps the side:
// "BiFoldSingleOutside" given code 3 becomes "CTriFoldSingleOutside".
const SetCase kSetCases[] = {
    {"OffsetStacking", "OffsetPerJob", 474, 1, S_OK, "OffsetPerJob"},
    {"OffsetStacking", "OffsetPerSet", 474, 2, S_OK, "OffsetPerSet"},
    {"OffsetStacking", "None", 474, 2, S_OK, "OffsetPerCollate"},
    {"OffsetStacking", "OffsetPerCollate", 474, 1, S_OK, "OffsetPerPage"},
    {"OffsetStacking", "OffsetPerPage", 331, 0, S_OK, "None"},
    {"OffsetStacking", "None", 331, 2, S_OK, "OffsetPerSet"},
    {"OffsetStacking", "None", 331, 1, S_OK, "OffsetPerJob"},
    {"OffsetStacking", "None", 331, 3, S_OK, "None"},

    {"SeparatorOptions", "Printed", 1313, 1, S_OK, "Printed"},
    {"SeparatorOptions", "Printed", 1313, 0, S_OK, "None"},
    {"SeparatorOptions", "Printed", 1313, 5, E_FAIL, "Printed"},
    {"SeparatorOptions", "Printed", 441, 0, S_OK, "None"},
    {"SeparatorOptions", "None", 441, 1, S_OK, "Printed"},
    {"SeparatorOptions", "None", 1313, 1, S_OK, "Blank"},

    {"CenterMargin", "Auto", 1291, 7, S_OK, "Auto"},
    {"CenterMargin", "Off", 1291, 1, S_OK, "On"},
    {"CenterMargin", "On", 1292, 1, S_OK, "Auto"},
    {"CenterMargin", "On", 1291, 0, S_OK, "Off"},
    {"CenterMargin", "Off", 1291, 0, S_OK, "Off"},

    {"ProfileInputImage", "None", 1304, 1, S_OK, "FileName"},
    {"ProfileInputImage", "None", 1305, 1, S_OK, "Monitor"},
    {"ProfileInputImage", "None", 1305, 0, S_OK, "None"},
    {"ProfileInputImage", "FileName", 1304, 0, S_OK, "None"},
    {"ProfileInputImage", "FileName", 1305, 1, S_OK, "Monitor"},
    {"ProfileInputImage", "Monitor", 1304, 0, S_OK, "None"},
    {"ProfileInputImage", "Monitor", 1305, 0, S_OK, "FileName"},
    {"ProfileInputImage", "Monitor", 1304, 1, S_OK, "Monitor"},

    {"AccountingSystem", "UseTool", 5203, 1, S_OK, "UseTool"},
    {"AccountingSystem", "None", 5203, 1, S_OK, "Standard"},
    {"AccountingSystem", "Standard", 5203, 0, S_OK, "None"},
    {"AccountingSystem", "None", 5203, 2, E_FAIL, "None"},
    {"AccountingSystem", "None", 5186, 1, S_OK, "UseTool"},
    {"AccountingSystem", "UseTool", 5186, 0, S_OK, "Standard"},
    {"AccountingSystem", "None", 5186, 0, S_OK, "None"},
    {"AccountingSystem", "None", 5186, 2, E_FAIL, "None"},

    {"FoldingType", "ZTriFoldSingleInside", 450, 1, S_OK, "ZTriFoldSingleOutside"},
    {"FoldingType", "BiFoldSingleOutside", 450, 0, S_OK, "BiFoldSingleInside"},
    {"FoldingType", "Off", 450, 1, S_OK, "Off"},
    {"FoldingType", "BiFoldMutiple", 450, 1, S_OK, "BiFoldMutiple"},
    {"FoldingType", "CTriFoldSingleInside", 450, 7, E_FAIL, "CTriFoldSingleInside"},
    {"FoldingType", "Off", 448, 1, E_FAIL, "Off"},
    {"FoldingType", "Off", 448, 6, E_FAIL, "Off"},
    {"FoldingType", "BiFoldSingleInside", 448, 0, S_OK, "Off"},
    {"FoldingType", "BiFoldSingleOutside", 448, 3, S_OK, "CTriFoldSingleOutside"},
    {"FoldingType", "CTriFoldSingleInside", 448, 4, S_OK, "BiFoldSingleInside"},
    {"FoldingType", "ZTriFoldSingleOutside", 448, 2, S_OK, "ZTriFoldSingleOutside", true},
    {"FoldingType", "Off", 448, 5, S_OK, "BiFoldAndStapleMultiple"},

    {"WatermarkOptions", "Foreground", 1287, 1, S_OK, "Transparency"},
    {"WatermarkOptions", "Transparency", 1287, 0, S_OK, "Foreground"},
    {"WatermarkOptions", "Background", 1287, 0, S_OK, "Background"},
    {"WatermarkOptions", "Foreground", 1338, 0, S_OK, "Foreground"},
    {"WatermarkOptions", "Transparency", 1338, 1, S_OK, "Background"},
};

TEST_F(DdmMultiIDsTest, SetIntRules) {
  Load();
  for (const SetCase& c : kSetCases) {
    // Assigning the setting directly bypasses the adapter. The writes are cleared for each row, or
    // the previous row's write would still be in the list compared below.
    manager.settings[c.feature] = c.current;
    manager.writes.clear();
    EXPECT_EQ(manager.SetItemInteger(nullptr, 0, c.id, c.value), c.hr)
        << c.feature << " " << c.current << " " << c.id << "=" << c.value;
    EXPECT_EQ(manager.settings[c.feature], c.after) << c.current << " " << c.id << "=" << c.value;
    // No write is expected when the option stays the same, unless the row asks for one: fold code
    // 2 on "ZTriFoldSingleOutside" must still record "FoldingType=ZTriFoldSingleOutside". Wrapping
    // `after` in a string makes this compare text, not pointers.
    const std::vector<std::string> expected = std::string(c.after) == c.current && !c.rewrite
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{std::string(c.feature) + "=" + c.after};
    EXPECT_EQ(manager.writes, expected) << c.current << " " << c.id << "=" << c.value;
  }
}

// Two setters depend on more than the value they are given: fold code 5 stands for two options and
// needs "FoldStaple" to choose, and 474 needs to know what 331 shows.
TEST_F(DdmMultiIDsTest, DependentItemsReadThroughTheManager) {
  Load();
  // An unstapled multiple fold.
  manager.settings["FoldStaple"] = "0";
  manager.settings["FoldingType"] = "Off";
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 448, 5), S_OK);
  EXPECT_EQ(manager.settings["FoldingType"], "BiFoldMutiple");

  // A failed read of the other item stops the fold and leaves stacking alone.
  manager.settings.erase("FoldStaple");
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 448, 5), E_FAIL);
  // No table row has this keyword, so 331 cannot be read. The write to 474 is then accepted and
  // nothing is stored.
  manager.settings["OffsetStacking"] = "Unlisted";
  manager.writes.clear();
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 474, 1), S_OK);
  EXPECT_TRUE(manager.writes.empty());
}

// The same write selects "Background" in the last row of `kSetCases`. Here the feature does not
// offer that option, so the call still answers S_OK but must keep "Transparency".
TEST_F(DdmMultiIDsTest, BackgroundOnlyWhenTheFeatureHasIt) {
  Load(false);
  manager.settings["WatermarkOptions"] = "Transparency";
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 1338, 1), S_OK);
  EXPECT_EQ(manager.settings["WatermarkOptions"], "Transparency");
  EXPECT_TRUE(manager.writes.empty());
}

// One option is seen through two items: "OffsetPerCollate" reads 2 on 474 and 0 on 331, and
// "CTriFoldSingleOutside" reads code 3 on 448 and side 1 on 450.
TEST_F(DdmMultiIDsTest, GetIntByColumn) {
  Load();
  struct Case {
    const char* feature;
    const char* current;
    WORD id;
    LONG value;
  } cases[] = {
      {"OffsetStacking", "OffsetPerCollate", 474, 2},   {"OffsetStacking", "OffsetPerCollate", 331, 0},
      {"OffsetStacking", "OffsetPerSet", 331, 2},       {"FoldingType", "CTriFoldSingleOutside", 448, 3},
      {"FoldingType", "CTriFoldSingleOutside", 450, 1}, {"AccountingSystem", "UseTool", 5186, 1},
      {"ProfileInputImage", "FileName", 1305, 0},       {"WatermarkOptions", "Background", 1338, 1},
  };
  for (const Case& c : cases) {
    manager.settings[c.feature] = c.current;
    // No case expects -1, so a read that succeeds without storing a value is noticed.
    LONG value = -1;
    EXPECT_EQ(manager.GetItemInteger(nullptr, 0, c.id, &value), S_OK) << c.current << " " << c.id;
    EXPECT_EQ(value, c.value) << c.current << " " << c.id;
  }
}

// "none" differs from the keyword "None" in case alone, so its failure shows that keywords are
// matched exactly.
TEST_F(DdmMultiIDsTest, OptionOutsideTheTableFailsBothItems) {
  Load();
  struct Case {
    const char* feature;
    WORD ids[2];
  } cases[] = {{"OffsetStacking", {331, 474}},      {"SeparatorOptions", {1313, 441}},  {"CenterMargin", {1291, 1292}},
               {"ProfileInputImage", {1304, 1305}}, {"AccountingSystem", {5203, 5186}}, {"FoldingType", {448, 450}},
               {"WatermarkOptions", {1287, 1338}}};
  for (const Case& c : cases)
    for (const char* option : {"Unlisted", "none"}) {
      manager.settings[c.feature] = option;
      for (WORD id : c.ids) {
        LONG value = -1;
        EXPECT_EQ(manager.GetItemInteger(nullptr, 0, id, &value), E_FAIL) << c.feature << " " << id;
        // A failed read leaves the caller's variable as it was.
        EXPECT_EQ(value, -1);
      }
    }
  // A feature with no setting at all fails like one with an unknown option.
  manager.settings.erase("CenterMargin");
  LONG value = -1;
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 1291, &value), E_FAIL);
}

// Expected values follow the table rows, not numeric order. Item 448 gives 0, 4, 5, 3, 2: codes 4
// and 5 belong to two rows each but appear once.
TEST_F(DdmMultiIDsTest, ValueListsAndIds) {
  Load();
  struct Case {
    WORD id;
    std::vector<LONG> values;
  } cases[] = {{448, {0, 4, 5, 3, 2}}, {450, {0, 1}},  {331, {0, 2, 1}}, {474, {0, 1, 2}},
               {1313, {0, 1}},         {1305, {0, 1}}, {5203, {0, 1}},   {1338, {0, 1}}};
  for (const Case& c : cases) {
    // The leftover 9 must be gone afterwards: through the manager the list holds the item's values
    // alone.
    std::vector<LONG> values = {9};
    EXPECT_TRUE(manager.GetItemValueList(c.id, values)) << c.id;
    EXPECT_EQ(values, c.values) << c.id;
  }

  // Called directly, the adapter adds to the vector instead of replacing it. From 4 and 7 the
  // column adds 0, 5, 3 and 2, since 4 is already there.
  CDdmAdpt_FoldingType folding(manager);
  std::vector<LONG> values = {4, 7};
  EXPECT_TRUE(folding.GetValueList(448, values));  // what the vector holds is not repeated
  EXPECT_EQ(values, (std::vector<LONG>{4, 7, 0, 5, 3, 2}));
  // Both sides are already present, so nothing is added and the answer is false. The next two
  // calls are refused because 331 belongs to another feature and 0 marks an unused header
  // position.
  values = {0, 1};
  EXPECT_FALSE(folding.GetValueList(450, values));
  EXPECT_FALSE(folding.GetValueList(331, values));
  EXPECT_FALSE(folding.GetValueList(0, values));
  std::vector<WORD> ids;
  folding.GetIDs(ids);
  EXPECT_EQ(ids, (std::vector<WORD>{448, 450}));
  // Starting at 9 shows that the call really stores the 0 expected below.
  DWORD type = 9;
  EXPECT_EQ(folding.GetDataType(448, &type), 4u);
  EXPECT_EQ(type, 0u);
}

// The row count is 3 although there are no rows, so the methods have to check the pointers and
// cannot go by the count.
TEST_F(DdmMultiIDsTest, MissingTablesAnswerNothing) {
  Load();
  CDdmAdpt_MultiIDs empty(manager, nullptr, nullptr, 3);
  std::vector<WORD> ids;
  empty.GetIDs(ids);
  EXPECT_TRUE(ids.empty());
  LONG value = 0;
  std::vector<LONG> values;
  EXPECT_EQ(empty.SetInt(nullptr, 0, 331, 0), E_FAIL);
  EXPECT_EQ(empty.GetInt(nullptr, 0, 331, &value), E_FAIL);
  EXPECT_FALSE(empty.GetValueList(331, values));

  // Item 331 is found in this header, so the missing rows alone must make the calls fail.
  const CDdmAdpt_MultiIDs::Header header = {"OffsetStacking", {331, 0, 0}};
  CDdmAdpt_MultiIDs noRows(manager, &header, nullptr, 3);
  EXPECT_EQ(noRows.SetInt(nullptr, 0, 331, 0), E_FAIL);
  EXPECT_EQ(noRows.GetInt(nullptr, 0, 331, &value), E_FAIL);
  EXPECT_FALSE(noRows.GetValueList(331, values));
}

}  // namespace

}  // namespace DdmAdpt_MultiIDs_test
}  // namespace Qvpf::DdmTest
