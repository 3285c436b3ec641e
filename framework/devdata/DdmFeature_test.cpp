/*
 * Checks CDdmFeature against small descriptions written as text: which features become items, what
 * type, size and option numbers they get, and how often the description is walked for them. A test
 * gives the fake model a description and, where it matters, a "PDLKind" setting, then builds a
 * CDdmFeature on it and queries that. The order counts, because the PDL kind is taken at
 * construction while the declarations are read at the first query. The walk counter sits in the
 * description object, so a new Describe starts it afresh.
 */
#include "devdata/DdmFeature.h"

#include <string>
#include <vector>

#include "devdata/DdmTestModel.h"

namespace Qvpf::DdmTest {
namespace {

class DdmFeatureTest : public Stand::MachineTest {
 protected:
  // GoogleTest builds a new fixture for each test, so descriptions, settings and walk counts do
  // not carry over between tests.
  FakeModel model;
};

// Starts from an empty vector, since GetItemIds appends; the result is exactly what one call adds.
// Each use is also one query, which matters to the tests that count walks.
std::vector<WORD> Ids(CDdmFeature& items, LONG filter = CDdmFeature::kAnyInput) {
  std::vector<WORD> ids;
  items.GetItemIds(ids, filter);
  return ids;
}

// Numbers are cut to their low 16 bits: 0x1012C is 65536 + 300 and so becomes 300, and 70000 -
// 65536 gives 4464. Three features therefore claim 300, and the first in the description keeps it.
TEST_F(DdmFeatureTest, ItemNumbersDecimalHexLowBitsFirstWins) {
  model.Describe(Feature("Dec", "*DdmMap: 300\n") +              //
                 Feature("Hex", "*DdmMap: 0x1F2\n") +            // 498
                 Feature("Upper", "*DdmMap: 0X1F3\n") +          // 499
                 Feature("Wide", "*DdmMap: 0x1012C\n") +         // 300 again, above bit 15
                 Feature("Again", "*DdmMap: 300\n") +            //
                 Feature("Unmapped", "*InputType: Integer\n") +  //
                 Feature("Big", "*DdmMap: 70000\n"));            // 4464
  CDdmFeature items(model);
  // The 7 put in beforehand must survive in front, which shows that the ids are appended and that
  // only the new ones are in ascending order.
  std::vector<WORD> before = {7};
  items.GetItemIds(before, CDdmFeature::kAnyInput);
  EXPECT_EQ(before, (std::vector<WORD>{7, 300, 498, 499, 4464}));

  std::string feature = "untouched";
  LONG type = -1;
  DWORD bytes = 0;
  ASSERT_TRUE(items.GetItemInfo(300, feature, type, bytes));
  EXPECT_EQ(feature, "Dec");
  EXPECT_EQ(type, CDdmFeature::kPickOne);
  // "Dec" declares neither an input type nor a data type, so this also pins the defaults: PickOne
  // and four bytes.
  EXPECT_EQ(bytes, 4u);
  feature = "untouched";
  EXPECT_FALSE(items.GetItemInfo(301, feature, type, bytes));
  EXPECT_EQ(feature, "untouched");
}

// 0x2012 is 8210 and 0x2013 is 8211. Only the exact setting "PS" hides 8210; the lower-case "ps"
// row shows that the comparison minds case.
TEST_F(DdmFeatureTest, PostScriptExcludesOnlyItem8210) {
  const std::string text = Feature("PDLKind", "*DefaultOption: PS\n*Option: PS\n*Option: PCL\n") +
                           Feature("Excluded", "*DdmMap: 0x2012\n") + Feature("Kept", "*DdmMap: 0x2013\n");
  struct Case {
    const char* pdl;
    std::vector<WORD> ids;
  } cases[] = {{"PS", {8211}}, {"PCL", {8210, 8211}}, {"ps", {8210, 8211}}};
  for (const Case& c : cases) {
    model.Describe(text);
    model.settings["PDLKind"] = c.pdl;
    CDdmFeature items(model);
    EXPECT_EQ(Ids(items), c.ids) << c.pdl;
  }
}

// The setting changes after construction but before the first query, which is when the items are
// read. Item 8210 still appears, so the reading uses the kind stored by the constructor and not
// the current setting.
TEST_F(DdmFeatureTest, PdlKindIsReadOnceAtConstruction) {
  model.Describe(Feature("Excluded", "*DdmMap: 8210\n"));
  model.settings["PDLKind"] = "PCL";
  CDdmFeature items(model);
  model.settings["PDLKind"] = "PS";
  EXPECT_EQ(Ids(items), (std::vector<WORD>{8210}));
}

// A feature without "*InputType:" counts as PickOne, but one with an unknown type is dropped
// although it has a number. The type names mind case, so "integer" (6) is dropped just like
// "Boolean" (7).
TEST_F(DdmFeatureTest, InputTypesDataSizesAndFilter) {
  model.Describe(Feature("NoType", "*DdmMap: 1\n") +                                          //
                 Feature("Pick", "*DdmMap: 2\n*InputType: PickOne\n*DataType: BYTE\n") +      //
                 Feature("Number", "*DdmMap: 3\n*InputType: Integer\n*DataType: DWORD\n") +   //
                 Feature("Name", "*DdmMap: 4\n*InputType: Text\n*DataType: STR(16)\n") +      //
                 Feature("Face", "*DdmMap: 5\n*InputType: Logfont\n*DataType: BYTE(92)\n") +  //
                 Feature("Lower", "*DdmMap: 6\n*InputType: integer\n") +                      //
                 Feature("Other", "*DdmMap: 7\n*InputType: Boolean\n"));
  CDdmFeature items(model);
  EXPECT_EQ(Ids(items), (std::vector<WORD>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Ids(items, CDdmFeature::kInteger), (std::vector<WORD>{3}));
  EXPECT_EQ(Ids(items, CDdmFeature::kPickOne), (std::vector<WORD>{1, 2}));

  // Sizes follow "*DataType:": BYTE is 1, DWORD is 4, BYTE(92) is 92, and STR(16) is 32 because
  // each character takes two bytes. Without the keyword the size is 4.
  struct Case {
    WORD id;
    LONG type;
    DWORD bytes;
  } cases[] = {{1, CDdmFeature::kPickOne, 4},
               {2, CDdmFeature::kPickOne, 1},
               {3, CDdmFeature::kInteger, 4},
               {4, CDdmFeature::kText, 32},
               {5, CDdmFeature::kLogfont, 92}};
  for (const Case& c : cases) {
    std::string feature;
    LONG type = -1;
    DWORD bytes = 0;
    ASSERT_TRUE(items.GetItemInfo(c.id, feature, type, bytes)) << c.id;
    EXPECT_EQ(type, c.type) << c.id;
    EXPECT_EQ(bytes, c.bytes) << c.id;
  }
}

TEST_F(DdmFeatureTest, OptionNumbersAndValueLists) {
  // "A4" carries both keywords with different numbers, so a read from the wrong one would show up
  // as 100 instead of 9. "Only" has no "*FormID:" and must vanish from the list altogether.
  model.Describe(Feature("PaperSize",
                         "*DdmMap: 8\n"
                         "*Option: A4\n{\n*FormID: 9\n*DdmMap: 100\n}\n"
                         "*Option: Only\n{\n*DdmMap: 101\n}\n"
                         "*Option: Letter\n{\n*FormID: 0x1\n}\n") +
                 Feature("Stack",
                         "*DdmMap: 20\n"
                         "*Option: None\n{\n*DdmMap: 0\n}\n"
                         "*Option: Plain\n"
                         "*Option: Job\n{\n*DdmMap: 0x10000\n}\n"
                         "*Option: Set\n{\n*DdmMap: 0\n}\n") +
                 Feature("Count", "*DdmMap: 30\n*InputType: Integer\n*MinValue: -5\n*MaxValue: 100\n") +
                 Feature("NoMin", "*DdmMap: 31\n*InputType: Integer\n*MaxValue: 100\n") +
                 Feature("Label", "*DdmMap: 32\n*InputType: Text\n*Option: A\n{\n*DdmMap: 1\n}\n"));
  CDdmFeature items(model);
  struct Case {
    WORD id;
    bool answer;
    std::vector<LONG> values;
  } cases[] = {
      {8, true, {9, 1}},          // "FormID" for paper sizes, never "*DdmMap:"
      {20, true, {0, 65536, 0}},  // not cut to 16 bits; options without a number skipped
      {30, true, {-5, 100}},      // minimum first
      {31, false, {}},            // no partial list
      {32, false, {}},            // text items have none
      {99, false, {}},
  };
  for (const Case& c : cases) {
    // The leftover 42 has to be gone in the failing cases too: the list is cleared before the id
    // is looked up or its type is checked.
    std::vector<LONG> values = {42};
    EXPECT_EQ(items.GetValueList(c.id, values), c.answer) << c.id;
    EXPECT_EQ(values, c.values) << c.id;
  }

  std::string option = "untouched";
  EXPECT_TRUE(items.ValueToOption(20, 0, option));
  EXPECT_EQ(option, "None");  // the first of two options sharing a number
  EXPECT_TRUE(items.ValueToOption(8, 1, option));
  EXPECT_EQ(option, "Letter");
  option = "untouched";
  // 101 is the "*DdmMap:" number of the paper option "Only", which does not count for paper sizes.
  // The next call fails because item 30 is an Integer item and has no options to name. Neither may
  // touch the output string.
  EXPECT_FALSE(items.ValueToOption(8, 101, option));
  EXPECT_FALSE(items.ValueToOption(30, 1, option));
  EXPECT_EQ(option, "untouched");

  LONG value = -1;
  EXPECT_TRUE(items.OptionToValue(20, "Job", value));
  EXPECT_EQ(value, 65536);
  // "Plain" exists as an option but has no number, so the lookup fails instead of answering 0,
  // which is a real number for "None" and "Set".
  EXPECT_FALSE(items.OptionToValue(20, "Plain", value));
  EXPECT_FALSE(items.OptionToValue(32, "A", value));  // only PickOne items map options
  EXPECT_FALSE(items.OptionToValue(99, "A", value));
}

// The description loads but declares no item, so nothing is kept: the three queries below cost
// three walks. Once a description yields an item, two queries share one walk.
TEST_F(DdmFeatureTest, EmptyTableIsReadAgainOnEveryCall) {
  model.Describe(Feature("Plain", "*Option: A\n"));
  CDdmFeature items(model);
  std::string feature;
  LONG type = 0;
  DWORD bytes = 0;
  std::vector<LONG> values;
  EXPECT_TRUE(Ids(items).empty());
  EXPECT_FALSE(items.GetItemInfo(1, feature, type, bytes));
  EXPECT_FALSE(items.GetValueList(1, values));
  EXPECT_EQ(model.description->topLevelWalks, 3);

  model.Describe(Feature("Mapped", "*DdmMap: 5\n"));
  CDdmFeature loaded(model);
  EXPECT_EQ(Ids(loaded), (std::vector<WORD>{5}));
  EXPECT_TRUE(loaded.GetItemInfo(5, feature, type, bytes));
  EXPECT_EQ(model.description->topLevelWalks, 1);
}

// Every device context's manager asks for the items; the description is
// walked once for it and once for each PDL kind, and an edited description
// (loaded as a new one) is read afresh.
TEST_F(DdmFeatureTest, ItemsAreReadOncePerDescriptionAndPdlKind) {
  model.Describe(Feature("Excluded", "*DdmMap: 0x2012\n*InputType: Integer\n") + Feature("Kept", "*DdmMap: 0x2013\n"));
  struct Case {
    const char* pdl;
    std::vector<WORD> ids;
    // Running total after the row's query. The second row builds a new object yet adds no walk,
    // since the table outlives the object that read it; "PS" needs its own table and adds one;
    // going back to "PCL" finds the first table still there.
    int walks;  // of the description so far
  } cases[] = {{"PCL", {8210, 8211}, 1}, {"PCL", {8210, 8211}, 1}, {"PS", {8211}, 2}, {"PCL", {8210, 8211}, 2}};
  for (const Case& c : cases) {
    model.settings["PDLKind"] = c.pdl;
    CDdmFeature items(model);
    EXPECT_EQ(Ids(items), c.ids) << c.pdl;
    EXPECT_EQ(model.description->topLevelWalks, c.walks) << c.pdl;
  }
  std::string feature;
  LONG type = 0;
  DWORD bytes = 0;
  // The last row left the setting at "PCL", so item 8210 is present here, and its details come
  // from the shared table.
  CDdmFeature again(model);
  ASSERT_TRUE(again.GetItemInfo(8210, feature, type, bytes));
  EXPECT_EQ(feature, "Excluded");
  EXPECT_EQ(type, CDdmFeature::kInteger);

  // The new description reuses number 8210 with another name and type. A table wrongly kept from
  // the old description would answer "Excluded" and Integer.
  model.Describe(Feature("Edited", "*DdmMap: 0x2012\n"));
  CDdmFeature edited(model);
  EXPECT_EQ(Ids(edited), (std::vector<WORD>{8210}));
  ASSERT_TRUE(edited.GetItemInfo(8210, feature, type, bytes));
  EXPECT_EQ(feature, "Edited");
  EXPECT_EQ(type, CDdmFeature::kPickOne);
  EXPECT_EQ(model.description->topLevelWalks, 1);
}

TEST_F(DdmFeatureTest, MissingDescriptionIsTriedAgain) {
  // Moving the description out leaves the model without one during the first query. The same
  // CDdmFeature object is then asked again once a description exists, so a failed load must not be
  // remembered.
  auto held = std::move(model.description);
  CDdmFeature items(model);
  EXPECT_TRUE(Ids(items).empty());
  model.Describe(Feature("Mapped", "*DdmMap: 5\n"));
  EXPECT_EQ(Ids(items), (std::vector<WORD>{5}));
}

}  // namespace
}  // namespace Qvpf::DdmTest
