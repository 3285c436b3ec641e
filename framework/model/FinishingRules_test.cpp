/*
 * Checks the finishing rules against settings held in tables, without a real device model. Most
 * tests walk an array of cases: each case replaces the manager's settings, calls one rule and
 * compares the result, printing the inputs on a mismatch. Further tables on the same manager
 * supply global attributes, paper lists and paper attributes, while a change log and a set of
 * refused features serve the test that writes settings. Region tests set the country through the
 * stand's locale value before calling.
 */
#include "model/FinishingRules.h"

#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "model/Feature_TestManager.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using Settings = std::map<std::string, std::string>;

// GoogleTest builds a new fixture for each test, so table entries made in one test do not reach
// the next. NiceMock silences warnings about calls without expectations.
class FinishingRulesTest : public Stand::MachineTest {
 protected:
  ::testing::NiceMock<QvFeatureTest::TableManager> m_;
};

TEST_F(FinishingRulesTest, StapleCodesFollowTheEffectiveOrientation) {
  struct Case {
    Settings settings;
    WORD code;
  };
  // A readable "False" for mixed sizes is essential here: without it the rule would return 9 or 10
  // and never look at a position.
  const Settings base = {{"EnableMixSizePrint", "False"}, {"FoldingType", "Off"}, {"Orientation", "Portrait"},
                         {"MultipleUp", "None"}};
  // Works on a copy of the base, so the changes of one case do not leak into another.
  auto with = [&](Settings changes) {
    Settings s = base;
    for (auto& [k, v] : changes) s[k] = v;
    return s;
  };
  // The cases cover each route to a code. "P_TL_L_TR" is the pair {2, 4}, so 2Up turns the result
  // from 2 to 4 while 4Up leaves it at 2. "P_BR_L_BL" and "P_R_L_B" are not named in the rules and
  // reach their codes through the fallback branch: landscape picks 8 from {6, 8} and 15 from {14,
  // 15}. The booklet case has two staples set and still gives 11.
  const Case cases[] = {
      {with({}), 0},  // "StapleInMenu" cannot be read
      {with({{"StapleInMenu", "Off"}}), 0},
      {with({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TR"}}), 2},
      // 2-up turns the sheet.
      {with({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TR"}, {"MultipleUp", "2Up"}}), 4},
      {with({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TR"}, {"MultipleUp", "4Up"}}), 2},
      {with({{"StapleInMenu", "Staple1"}, {"1Staple", "P_BL_L_TL"}, {"Orientation", "Landscape"}}), 2},
      {with({{"StapleInMenu", "Staple1"}, {"1Staple", "P_BR_L_BL"}, {"Orientation", "Landscape"}}), 8},
      {with({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TR_L_BR"}}), 4},
      {with({{"StapleInMenu", "Staple2"}, {"2Staple", "P_B_L_L"}}), 7},
      {with({{"StapleInMenu", "Staple2"}, {"2Staple", "P_B_L_L"}, {"Orientation", "Landscape"}}), 1},
      {with({{"StapleInMenu", "Staple2"}, {"2Staple", "P_T_L_R"}, {"Orientation", "Landscape"}}), 5},
      {with({{"StapleInMenu", "Staple4"}, {"2Staple", "P_L_L_T"}}), 12},
      {with({{"StapleInMenu", "Staple4"}, {"2Staple", "P_R_L_B"}, {"Orientation", "Landscape"}}), 15},
      {with({{"StapleInMenu", "Staple2"}, {"FoldingType", "BiFoldAndStapleMultiple"}}), 11},
      {with({{"StapleInMenu", "Staple1"}, {"EnableMixSizePrint", "True"}}), 9},
      {with({{"StapleInMenu", "Staple2"}, {"EnableMixSizePrint", "True"}}), 10},
      {with({{"StapleInMenu", "Off"}, {"EnableMixSizePrint", "True"}}), 0},
  };
  for (const Case& c : cases) {
    // The whole map is replaced, so a key absent from this case is unreadable rather than left
    // over from the last one.
    m_.settings = c.settings;
    EXPECT_EQ(GetStaplePositionCode(&m_), c.code) << testing::PrintToString(c.settings);
  }
  // An unreadable mixed-size setting counts as mixed sizes.
  m_.settings = {{"StapleInMenu", "Staple1"}};
  EXPECT_EQ(GetStaplePositionCode(&m_), 9);
}

TEST_F(FinishingRulesTest, PunchAndFoldCodes) {
  struct Punch {
    Settings settings;
    WORD code;
  };
  // "None" wins over mixed sizes, giving 0 and not 5. The side cases need orientation and
  // "MultipleUp" as well: "P_B_L_L" is {4, 1}, and landscape picks 1.
  const Punch punches[] = {
      {{}, 0},
      {{{"PunchHoleInMenu", "None"}, {"EnableMixSizePrint", "True"}}, 0},
      {{{"PunchHoleInMenu", "2Holes"}, {"EnableMixSizePrint", "True"}}, 5},
      {{{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_L_L_T"}, {"Orientation", "Portrait"}, {"MultipleUp", "None"}}, 1},
      {{{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_B_L_L"}, {"Orientation", "Landscape"}, {"MultipleUp", "None"}}, 1},
      {{{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_R_L_B"}, {"Orientation", "Portrait"}, {"MultipleUp", "None"}}, 3},
  };
  for (const Punch& c : punches) {
    m_.settings = c.settings;
    EXPECT_EQ(GetPunchPositionCode(&m_), c.code) << testing::PrintToString(c.settings);
  }
  struct Fold {
    Settings settings;
    WORD code;
  };
  // The last two cases show the half-sheet fold replacing the folding type's code; with no
  // mixed-size setting in the table, "BiFoldMutiple" ends as 1 instead of 5.
  const Fold folds[] = {
      {{{"FoldingType", "Off"}}, 0},
      {{{"FoldingType", "BiFoldSingleInside"}}, 4},
      {{{"FoldingType", "BiFoldAndStapleMultiple"}}, 5},
      {{{"FoldingType", "CTriFoldSingleOutside"}}, 3},
      {{{"FoldingType", "ZTriFoldSingleInside"}}, 2},
      {{{"FoldingType", "Other"}}, 0},
      {{{"FoldingType", "Off"}, {"ZFoldHalfSheet", "On"}, {"EnableMixSizePrint", "True"}}, 6},
      {{{"FoldingType", "BiFoldMutiple"}, {"ZFoldHalfSheet", "On"}}, 1},
  };
  for (const Fold& c : folds) {
    m_.settings = c.settings;
    EXPECT_EQ(GetFoldTypeCode(&m_), c.code) << testing::PrintToString(c.settings);
  }
}

TEST_F(FinishingRulesTest, SignaturePaperSizeByPairTables) {
  struct Case {
    Settings settings;
    const char* document;
    const char* output;
    const char* country;
    const char* expected;
  };
  // No "pfsst_A3Device" entry means an A3 device, so only the "Other" variants select the shorter
  // pair table.
  const Settings fit = {{"BookletFitToNewPage", "On"}};
  const Settings fitOther = {{"BookletFitToNewPage", "On"}, {"pfsst_A3Device", "False"}};
  const Settings noFit = {{"BookletFitToNewPage", "Off"}};
  const Settings noFitOther = {{"BookletFitToNewPage", "Off"}, {"pfsst_A3Device", "False"}};
  // With fitting on, A4 onto B4 is no listed pair and gives the output paper. A4 onto A3 is listed
  // for A3 devices only, so the other device answers A3. With fitting off the output paper is
  // ignored: B5 is known to the A3 table but not to the other one, where country 81 leads to A4.
  const Case cases[] = {
      {fit, "A4", "A3", "49", "A4"},
      {fit, "A4", "B4", "49", "B4"},
      {fit, "A4", "PaperFromTray1", "49", "A4"},  // the output paper is no size: the first column decides
      {fitOther, "A4", "A3", "49", "A3"},
      {fitOther, "Statement", "Letter", "49", "Statement"},
      {noFit, "B5", "A3", "49", "B5"},
      {noFit, "Legal", "A3", "49", "A3"},
      {noFit, "Legal", "A3", "1", "Tabloid"},
      {noFitOther, "Legal", "A3", "1", "Letter"},
      {noFitOther, "B5", "A3", "81", "A4"},
  };
  for (const Case& c : cases) {
    m_.settings = c.settings;
    // Widening character by character is enough because the country codes are plain ASCII digits.
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, std::u16string(c.country, c.country + strlen(c.country)));
    std::string paper;
    EXPECT_TRUE(CheckSignaturePaperSize(&m_, c.document, c.output, paper));
    EXPECT_EQ(paper, c.expected) << c.document << " " << c.output << " " << testing::PrintToString(c.settings);
  }
  // Devices without the larger signature sizes fall back to A4.
  m_.settings = noFitOther;
  // Letter and Statement are both in the first column of the pair table, so each passes through as
  // itself and only then meets its own attribute. The country set by the last case plays no part.
  m_.globals["*CapSupport_PSSignatureSizeTabloid:"] = "False";
  m_.globals["*CapSupport_PSSignatureSizeLetter:"] = "False";
  std::string paper;
  CheckSignaturePaperSize(&m_, "Letter", "A3", paper);
  EXPECT_EQ(paper, "A4");
  CheckSignaturePaperSize(&m_, "Statement", "A3", paper);
  EXPECT_EQ(paper, "A4");
}

TEST_F(FinishingRulesTest, RegionsAndDevices) {
  // The values sit on the edges of the accepted ranges: 59, 500 and 599 are the last or first
  // inside, 55 and 593 are the gaps, and 600 lies just past the end.
  const std::pair<const char16_t*, bool> regions[] = {{u"1", true},    {u"2", true},    {u"55", false},
                                                      {u"59", true},   {u"500", true},  {u"593", false},
                                                      {u"599", true},  {u"600", false}, {u"49", false}};
  for (const auto& [country, letter] : regions) {
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, country);
    EXPECT_EQ(IsLetterPaperRegion(), letter);
  }
  EXPECT_TRUE(IsA3Device(nullptr));
  // The settings are still empty here, so this covers the unreadable setting as distinct from the
  // null manager above.
  EXPECT_TRUE(IsA3Device(&m_));
  m_.settings["pfsst_A3Device"] = "False";
  EXPECT_FALSE(IsA3Device(&m_));
  EXPECT_FALSE(IsCenterTrayDefaultOutputBin(&m_));
  m_.globals["*CapSupport_CFIN_DEFAULTOUTBIN_CENTER:"] = "True";
  EXPECT_TRUE(IsCenterTrayDefaultOutputBin(&m_));
}

TEST_F(FinishingRulesTest, TrayNumbersAsTheDeviceCountsThem) {
  ::testing::NiceMock<MockDataMgr> data;
  std::string composition = "4TrayHC";
  HRESULT readable = S_OK;
  // The action captures both variables by reference, so assigning to them later changes what the
  // next call returns without setting up the mock again.
  ON_CALL(data, GetValue(::testing::Eq(std::string("TrayComposition")), ::testing::_))
      .WillByDefault([&](const std::string&, std::string& v) {
        v = composition;
        return readable;
      });
  // The three arrays run in parallel by index. Tray 3 is 3 + 2 = 5 on "4TrayHC" but stays 3
  // otherwise, and tray 5 becomes 6 on both.
  const DWORD trays[] = {0, 1, 2, 3, 4, 5, 6};
  const DWORD hc[] = {1, 1, 2, 5, 6, 6, 7};
  const DWORD other[] = {1, 1, 2, 3, 4, 6, 7};
  for (size_t i = 0; i < 7; ++i) {
    composition = "4TrayHC";
    EXPECT_EQ(MapTrayNumber(&data, trays[i]), hc[i]) << trays[i];
    composition = "4Tray";
    EXPECT_EQ(MapTrayNumber(&data, trays[i]), other[i]) << trays[i];
  }
  readable = E_FAIL;
  EXPECT_EQ(MapTrayNumber(&data, 3), 3u);
  // With no data manager 0 stays 0, whereas a readable composition turns it into 1.
  EXPECT_EQ(MapTrayNumber(nullptr, 0), 0u);
}

TEST_F(FinishingRulesTest, PaperSizesAndDeviceDataNumbers) {
  // "Plain" is listed without a map value, and "Loose", added below, has a map value but is in no
  // list. They separate the "0" answer from the fallback that reads the attribute directly.
  m_.paperLists[1] = {"A4", "Letter", "Hex", "Plain"};
  m_.paperLists[20] = {"Local A", "Local B"};
  m_.paperLists[8] = {"Server Form"};
  m_.paperAttributes[{"A4", "*DdmMap:"}] = {"9"};
  m_.paperAttributes[{"Letter", "*DdmMap:"}] = {"1", "2"};
  m_.paperAttributes[{"Hex", "*DdmMap:"}] = {"0x1F"};
  m_.paperAttributes[{"Loose", "*DdmMap:"}] = {"77"};

  // "Letter" has two map values and the first one counts. "Local B" is at index 1 of the list with
  // base 20000, hence 20001. "Unknown" has neither list nor attribute and gives 256.
  const std::pair<const char*, const char*> forward[] = {
      {"NotDefined", "0"}, {"A4", "9"},        {"Letter", "1"},       {"Hex", "31"},   {"Plain", "0"},
      {"Local A", "20000"}, {"Local B", "20001"}, {"Server Form", "10000"}, {"Loose", "77"}, {"Unknown", "256"}};
  for (const auto& [paper, number] : forward) EXPECT_EQ(PaperSizeToDdmNumber(&m_, paper), number) << paper;

  // 20005 would be index 5 in a list of two, so the lookup moves on to the map values and finds
  // none. 256 does not lead back to a paper either, as no option maps to it.
  const std::pair<const char*, const char*> backward[] = {
      {"20001", "Local B"}, {"20000", "Local A"}, {"10000", "Server Form"}, {"9", "A4"},
      {"31", "Hex"},        {"1", "Letter"},      {"256", "NotDefined"},    {"0", "NotDefined"},
      {"abc", "NotDefined"}, {"20005", "NotDefined"}, {"", "NotDefined"}};
  for (const auto& [number, paper] : backward) EXPECT_EQ(DdmNumberToPaperSize(&m_, number), paper) << number;

  // Lists that cannot be had.
  m_.paperLists.erase(20);
  // The form is still in list 8, but list 20 is asked first and its failure ends the search.
  EXPECT_EQ(PaperSizeToDdmNumber(&m_, "Server Form"), "0");
  EXPECT_EQ(DdmNumberToPaperSize(&m_, "20001"), "NotDefined");
  m_.paperLists.clear();
  EXPECT_EQ(PaperSizeToDdmNumber(&m_, "A4"), "0");
  EXPECT_EQ(DdmNumberToPaperSize(&m_, "9"), "NotDefined");
}

TEST_F(FinishingRulesTest, MailboxOutputMethodMovesTheOutputBin) {
  struct Case {
    Settings settings;
    const char* method;
    bool result;
    std::vector<std::string> changes;
  };
  const Settings system = {{"SpecifyMailboxBin", "System"}, {"OutputMethod", "Normal"}, {"OutputBin", "TopTray"}};
  // Success needs the "System" setting, a new mailbox method, and a current state that is either a
  // mailbox or one of the two named trays. The second case passes through its current method
  // alone, as its bin is "Side"; the third has neither and must leave the log empty.
  const Case cases[] = {
      {system, "MailBin1", true, {"OutputMethod=MailBin1", "OutputBin=MainBin1"}},
      {{{"SpecifyMailboxBin", "System"}, {"OutputMethod", "MailBin2"}, {"OutputBin", "Side"}},
       "MailBin3", true, {"OutputMethod=MailBin3", "OutputBin=MainBin3"}},
      {{{"SpecifyMailboxBin", "System"}, {"OutputMethod", "Normal"}, {"OutputBin", "Side"}}, "MailBin1", false, {}},
      {{{"SpecifyMailboxBin", "System"}, {"OutputMethod", "MailBin1"}, {"OutputBin", "TopTray"}}, "MailBin1", false, {}},
      {{{"SpecifyMailboxBin", "User"}, {"OutputMethod", "Normal"}, {"OutputBin", "TopTray"}}, "MailBin1", false, {}},
      {system, "Normal2", false, {}},
  };
  for (const Case& c : cases) {
    m_.settings = c.settings;
    // The log would otherwise still hold the previous case's writes and break the exact
    // comparison.
    m_.changes.clear();
    EXPECT_EQ(ResolveOutputBin(&m_, c.method), c.result) << c.method;
    EXPECT_EQ(m_.changes, c.changes) << c.method;
  }
  // A refused tray puts the method back.
  m_.settings = system;
  m_.changes.clear();
  m_.refused = {"OutputBin"};
  EXPECT_FALSE(ResolveOutputBin(&m_, "MailBin1"));
  EXPECT_EQ(m_.settings["OutputMethod"], "Normal");
  // The refused bin leaves no entry in the log, so the two entries are the method being set and
  // then restored, in that order.
  EXPECT_EQ(m_.changes, (std::vector<std::string>{"OutputMethod=MailBin1", "OutputMethod=Normal"}));
}

}  // namespace
