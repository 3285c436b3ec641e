// The papers in the device as menu items: which trays give items, their
// texts, grey and check marks, and the one-step change of size, type and
// colour.
#include "PaperInDevice.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "SettingChecks.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

// Builds a small world of five input-bin options and three filled trays, then makes the menu entry
// from it. A test changes the world first and calls Make afterwards; a change made later needs
// another Make to show in the texts and marks.
class PaperInDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.elements["MI_PaperInDevice"] = Element{25, 0, 0, "PaperSize"};
    world_.values["pfsst_FeatureSet"] = "QV";
    world_.values["GetTrayInfomation"] = "On";
    // A tray's number is its place among the options after "Auto", with the bypass counted: Tray1
    // is 1, Tray2 is 2, the bypass 3, so "Tray3" reads the settings that end in _Tray4. That is
    // why the third call of Tray below passes 4.
    world_.features["InputBin"].options = {{"Auto"}, {"Tray1"}, {"Tray2"}, {"Bypass"}, {"Tray3"}};
    world_.features["PaperSize"].options = {{"A4", u"A4 (210 x 297 mm)"}, {"Letter", u"Letter"}, {"SpecifySize", u"Custom"}};
    world_.features["PaperType"].options = {{"Plain", u"Plain [60-90 g]"}, {"Thick", u"Thick"}, {"Custom1", u"Custom 1"}};
    world_.features["PaperColor"].options = {{"White", u"White"}, {"Yellow", u"Yellow"}};
    world_.features["Units"].attributes = {{"DefaultOption", {"Millimeters"}}};
    // The delimiter pairs cut from the display names: "A4 (210 x 297 mm)" shows as "A4" and "Plain
    // [60-90 g]" as "Plain".
    world_.strings[35091] = u"()";
    world_.strings[35092] = u"[]";
    // The job's own paper. It matches tray 2 in size, type and colour, so the second item is the
    // checked one until a test changes either side.
    world_.values["PaperSize"] = "Letter";
    world_.values["PaperType"] = "Thick";
    world_.values["PaperColor"] = "Yellow";
    Tray(1, "A4", "Plain", "White");
    Tray(2, "Letter", "Thick", "Yellow");
    Tray(4, "A4", "Thick", "White");
    // Stands in for the one-step change. The attempt is logged before the refusal is looked up, so
    // `applied` holds refused settings too, while the value changes just for accepted ones.
    ON_CALL(world_.data, ApplySetting(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*) {
          applied.push_back(f + "=" + o);
          if (world_.refused.count(f + "=" + o)) return false;
          world_.values[f] = o;
          return true;
        });
  }
  void Tray(int n, const std::string& size, const std::string& type, const std::string& color) {
    const std::string s = std::to_string(n);
    world_.values["PaperSize_Tray" + s] = size;
    world_.values["PaperType_Tray" + s] = type;
    world_.values["PaperColor_Tray" + s] = color;
  }
  // The creator lives for this call alone and the caller owns the entry. Ids start at 10, so the
  // three default items answer to 10, 11 and 12 and the end id is 13.
  std::unique_ptr<CMenuEntry> Make() {
    CCtrCreator creator(&host_, &world_.data);
    return std::unique_ptr<CMenuEntry>(creator.CreateMenuEntry(nullptr, kLayoutMenuItem, "MI_PaperInDevice", 10));
  }
  // The item texts in menu order, so one comparison covers count, order and wording.
  std::vector<std::u16string> Texts(const CMenuEntry& entry) {
    std::vector<std::u16string> out;
    for (const auto& item : entry.Items()) out.push_back(item->dwTypeData);
    return out;
  }

  FakeWorld world_;
  TestHost host_;
  std::vector<std::string> applied;
};

TEST_F(PaperInDeviceTest, WithTrayInformationOffThereAreNoItemsAndNoIds) {
  world_.values["GetTrayInfomation"] = "Off";
  auto entry = Make();
  ASSERT_NE(dynamic_cast<CMenuItems_PaperInDevice*>(entry.get()), nullptr);
  EXPECT_TRUE(entry->Items().empty());
  // With no items the end id equals the first id, and whatever follows in the menu can start at
  // 10.
  EXPECT_EQ(entry->GetEndId(), 10);
}

TEST_F(PaperInDeviceTest, OneItemPerDistinctPaperTheBypassCountedButLeftOut) {
  Tray(3, "Letter", "Plain", "White");  // the bypass's numbers: never read
  auto entry = Make();
  // The text is size, colour, type, although the settings are applied as size, type, colour. The
  // first and third papers differ in type alone and still give two items.
  EXPECT_EQ(Texts(*entry), (std::vector<std::u16string>{u"A4, White, Plain", u"Letter, Yellow, Thick", u"A4, White, Thick"}));
  EXPECT_EQ(entry->GetEndId(), 13);
  // Tray 2 holds the job's paper.
  EXPECT_EQ(entry->Items()[0]->fState, 0u);
  // All three parts must match the job: the third tray shares the type "Thick" but not the size or
  // the colour, and the first shares none.
  EXPECT_EQ(entry->Items()[1]->fState, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(entry->Items()[0]->fMask, 0x13u);
}

TEST_F(PaperInDeviceTest, TheTrayNumberGoesThroughTheTrayComposition) {
  // With this composition the last tray reads number 6 in place of 4. The paper put into tray 6
  // differs from the one in tray 4, so the third text shows which number was used.
  world_.values["TrayComposition"] = "4TrayHC";
  Tray(6, "Letter", "Plain", "White");
  auto entry = Make();
  ASSERT_EQ(entry->Items().size(), 3u);
  EXPECT_EQ(std::u16string(entry->Items()[2]->dwTypeData), u"Letter, White, Plain");
}

TEST_F(PaperInDeviceTest, TraysWithTheSameTextGiveOneItem) {
  // Gives the last tray the same paper as tray 1. The later duplicate is dropped and the first one
  // keeps its place.
  Tray(4, "A4", "Plain", "White");
  auto entry = Make();
  EXPECT_EQ(Texts(*entry), (std::vector<std::u16string>{u"A4, White, Plain", u"Letter, Yellow, Thick"}));
}

TEST_F(PaperInDeviceTest, UnreadableUndefinedHiddenAndOutOfRangeTraysGiveNoItem) {
  // One row is one change to the default world, which has three items. A count of 2 means that
  // just the changed tray fell out.
  struct Case {
    const char* what;
    std::function<void(FakeWorld&)> change;
    size_t items;
  } cases[] = {
      {"unread type", [](FakeWorld& w) { w.values.erase("PaperType_Tray1"); }, 2},
      {"empty size", [](FakeWorld& w) { w.values["PaperSize_Tray1"] = ""; }, 2},
      {"undefined size", [](FakeWorld& w) { w.values["PaperSize_Tray1"] = "*Undefined"; }, 2},
      {"undefined type", [](FakeWorld& w) { w.values["PaperType_Tray1"] = "*Undefined"; }, 2},
      {"undefined colour", [](FakeWorld& w) { w.values["PaperColor_Tray1"] = "*Undefined"; }, 2},
      {"undefined colour, no colour feature",
       [](FakeWorld& w) {
         w.values["PaperColor_Tray1"] = "*Undefined";
         // Without a readable colour setting the tray's colour no longer matters, so an undefined
         // one does not drop the tray and all three items stay.
         w.values.erase("PaperColor");
       },
       3},
      // Not counted either: Tray2 reads tray 1, Tray3 tray 3 (none).
      {"hidden tray", [](FakeWorld& w) { w.optionActions[{"InputBin", "Tray1"}] = 9; }, 1},
      {"hidden size", [](FakeWorld& w) { w.optionActions[{"PaperSize", "Letter"}] = 9; }, 2},
      {"custom size, no number", [](FakeWorld& w) { w.values["PaperSize_Tray1"] = "*Size:,297000"; }, 2},
      {"custom size, no comma", [](FakeWorld& w) { w.values["PaperSize_Tray1"] = "*Size:210000"; }, 2},
      {"custom size past 32 bits", [](FakeWorld& w) { w.values["PaperSize_Tray1"] = "*Size:9999999999,297000"; }, 2},
  };
  for (const Case& c : cases) {
    FakeWorld& w = world_;
    // The cases share one world, so the two maps they change are put back after each. A case that
    // changed anything else, such as the features, would need that saved as well.
    auto saved = w.values;
    auto actions = w.optionActions;
    c.change(w);
    auto entry = Make();
    EXPECT_EQ(entry->Items().size(), c.items) << c.what;
    w.values = saved;
    w.optionActions = actions;
  }
  // A tray past two digits is never read as another tray.
  world_.features["InputBin"].options.clear();
  // Numbers 1, 2 and 4 alone have values, and the lines below give them three different papers.
  // The 101 trays must therefore still come to three items.
  for (int i = 1; i <= 101; ++i) world_.features["InputBin"].options.push_back({"Tray" + std::to_string(i)});
  Tray(1, "A4", "Thick", "Yellow");
  Tray(2, "Letter", "Plain", "Yellow");
  Tray(4, "Letter", "Thick", "White");
  auto many = Make();
  EXPECT_EQ(many->Items().size(), 3u);
}

TEST_F(PaperInDeviceTest, ACustomSizeShowsItsMeasuresAndIsChosenWithThem) {
  // The form is "*Size:width,length" in micrometres, here 210 by 297 mm.
  Tray(1, "*Size:210000,297000", "Plain", "White");
  world_.numbers["CustomPageWidth"] = 1000;
  world_.numbers["CustomPageLength"] = 1500;
  auto entry = Make();
  ASSERT_FALSE(entry->Items().empty());
  EXPECT_EQ(std::u16string(entry->Items()[0]->dwTypeData), u"210x297mm, White, Plain");
  EXPECT_TRUE(entry->OnMenuCommand(10));
  // Tray sizes are micrometres and the custom page settings tenths of a millimetre: 210000 / 100 =
  // 2100 and 297000 / 100 = 2970.
  EXPECT_EQ(world_.numbers["CustomPageWidth"], 2100);
  EXPECT_EQ(world_.numbers["CustomPageLength"], 2970);
  EXPECT_EQ(applied, (std::vector<std::string>{"PaperSize=SpecifySize", "PaperType=Plain", "PaperColor=White"}));
  // Chosen now: the next showing checks it.
  auto again = Make();
  // For a custom size the check mark needs "SpecifySize" and the same measures; the choice above
  // has stored both.
  EXPECT_EQ(again->Items()[0]->fState, static_cast<UINT>(MFS_CHECKED));
  // Inches: thousandths of an inch, one decimal.
  world_.features["Units"].attributes["DefaultOption"] = {"Inches"};
  auto inches = Make();
  // The decimals are cut, not rounded: 210000 * 10 / 254 = 8267 thousandths, shown as 8.2 and not
  // 8.3.
  EXPECT_EQ(std::u16string(inches->Items()[0]->dwTypeData), u"8.2x11.6\", White, Plain");
  // With no default unit the size cannot be written, so its part is left out of the text while the
  // item itself stays.
  world_.features["Units"].attributes.clear();
  auto noUnits = Make();
  EXPECT_EQ(std::u16string(noUnits->Items()[0]->dwTypeData), u"White, Plain");
}

TEST_F(PaperInDeviceTest, ARefusedCustomSizeKeepsTheUsersOwnMeasures) {
  Tray(1, "*Size:210000,297000", "Plain", "White");
  world_.numbers["CustomPageWidth"] = 1000;
  world_.numbers["CustomPageLength"] = 1500;
  // Refuses the very first step. The measures must read 1000 by 1500 afterwards, and type and
  // colour must not be tried.
  world_.refused.insert("PaperSize=SpecifySize");
  auto entry = Make();
  EXPECT_FALSE(entry->OnMenuCommand(10));
  EXPECT_EQ(world_.numbers["CustomPageWidth"], 1000);
  EXPECT_EQ(world_.numbers["CustomPageLength"], 1500);
  EXPECT_EQ(applied, (std::vector<std::string>{"PaperSize=SpecifySize"}));
}

TEST_F(PaperInDeviceTest, ChoosingAppliesSizeTypeColourInOrderAndStopsAtTheFirstRefusal) {
  auto entry = Make();
  // 9 and 13 lie just outside the entry's ids 10 to 12; they are declined and nothing is applied.
  EXPECT_FALSE(entry->OnMenuCommand(9));
  EXPECT_FALSE(entry->OnMenuCommand(13));
  world_.refused.insert("PaperType=Plain");
  EXPECT_FALSE(entry->OnMenuCommand(10));
  // The refused type is in the log because attempts are recorded first; the colour after it is
  // never reached, and the size already applied is not set back through ApplySetting.
  EXPECT_EQ(applied, (std::vector<std::string>{"PaperSize=A4", "PaperType=Plain"}));
  applied.clear();
  EXPECT_TRUE(entry->OnMenuCommand(12));
  EXPECT_EQ(applied, (std::vector<std::string>{"PaperSize=A4", "PaperType=Thick", "PaperColor=White"}));
  EXPECT_TRUE(world_.changes.empty());  // silently: no constraint messages
}

TEST_F(PaperInDeviceTest, ADisabledPaperIsGreyedAndTheTextLosesItsDelimitedPart) {
  // Action 8 greys a paper that stays in the list, where the 9 of the hidden cases removes it.
  // Both A4 trays are hit, the first and the third.
  world_.optionActions[{"PaperSize", "A4"}] = 8;
  world_.features["PaperSize"].options[0].displayName = u"A4 (210 x 297 mm)";
  auto entry = Make();
  ASSERT_EQ(entry->Items().size(), 3u);
  EXPECT_EQ(entry->Items()[0]->fState, static_cast<UINT>(MFS_DISABLED | MFS_GRAYED));
  EXPECT_EQ(entry->Items()[1]->fState, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(entry->Items()[2]->fState, static_cast<UINT>(MFS_DISABLED | MFS_GRAYED));
  // A custom type's own name.
  Tray(1, "A4", "Custom1", "White");
  // The name stored under "<type>_CustomName" takes the place of the option's display name "Custom
  // 1".
  world_.wide["Custom1_CustomName"] = u"My card";
  auto custom = Make();
  EXPECT_EQ(std::u16string(custom->Items()[0]->dwTypeData), u"A4, White, My card");
}

TEST(StripDelimitedPartTest, Table) {
  FakeWorld world;
  world.strings[1] = u"()";
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"A4 (210 x 297 mm)", u"A4"}, {u"A4(x) tail", u"A4 tail"}, {u"no part", u"no part"},
      {u"closing) first (open", u"closing) first (open"}, {u"(a) and (b)", u"(a) and"}, {u"", u""}};
  // The last opening delimiter counts, so "(a) and (b)" keeps its first part. The space before the
  // cut goes too, while one after it stays, as in "A4 tail".
  for (const auto& [in, out] : cases) {
    std::u16string text = in;
    StripDelimitedPart(&world.data, text, 1);
    EXPECT_EQ(text, out);
  }
  std::u16string text = u"x (y)";
  // String 2 is not set, so there are no delimiters to look for; the text must come back
  // unchanged.
  EXPECT_FALSE(StripDelimitedPart(&world.data, text, 2));
  EXPECT_EQ(text, u"x (y)");
}

}  // namespace
}  // namespace Qvpf
