// The Paper/Output tab's controls over the fake data manager: the two
// summaries as texts, the finisher pictures as ids, the menus' items, the
// checked commands, the load button, the status button's web address, the
// link picture on its timer and the defaults button.
#include "PaperOutputControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "FavoriteNameCombo.h"
#include "PaperSummaries.h"
#include "SimpleControls.h"
#include <typeindex>
#include "stand/shell.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace PaperOutputControls_test {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// One edit window stands in for the summaries of the tab and of the dialog, so TextOf(kEditId)
// reads whichever box wrote last.
constexpr int kEditId = 900;

// Gives the tests a page with one edit window and a fake world in which each paper and finishing
// feature has a name, options and a current value. The tests then change just the values their
// case is about.
class SummaryTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The window is multiline because the summaries are several lines parted by CR LF.
    edit_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 300, 300, 80, page_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    world_.elements["EDT_T003_PaperSummary"] = Element{12, kEditId, 0, "PaperSize"};
    world_.elements["EDT_T003_FinishingSummary"] = Element{12, kEditId, 0, "Collate"};
    // Several names carry an "&" on purpose: "Paper &size" has to appear as "Paper size" in the
    // summary, so the expected texts also prove that the mnemonic mark is taken out.
    Add("PaperSize", u"Paper &size", {{"A4", u"A4"}, {"A3", u"A3"}, {"Custom", u"Custom"}}, "A4");
    Add("PaperType", u"Paper t&ype", {{"Plain", u"Plain"}, {"Tab2", u"Tab stock 2"}}, "Plain");
    Add("PaperColor", u"Colour", {{"White", u"White"}}, "White");
    Add("InputBin", u"Source", {{"Auto", u"Automatic"}, {"Tray1", u"Tray 1"}, {"Bypass", u"Bypass tray"}}, "Auto");
    Add("BypassPaperType", u"Bypass type", {{"Plain", u"Plain (bypass)"}, {"Tab2", u"Tab stock 2"}}, "Plain");
    Add("FrontCoverTray", u"Front tray", {{"Tray1", u"Tray 1"}}, "Tray1");
    Add("Collate", u"Collate", {{"On", u"Collated"}, {"Off", u"Uncollated"}}, "On");
    Add("StapleInMenu", u"Staple", {{"Off", u"No staple"}, {"Staple1", u"One staple"}}, "Off");
    // The bare line feed in this name has to reach the edit window as CR LF, which is what a
    // Windows edit control needs to break a line. The one-staple case of the finishing test
    // expects "Top\r\nleft".
    Add("1Staple", u"Position", {{"P_TL_L_TL", u"Top\nleft"}}, "P_TL_L_TL");
    Add("2Staple", u"Edge", {{"P_L_L_T", u"&Left"}}, "P_L_L_T");
    Add("PunchHoleInMenu", u"Punch", {{"None", u"No holes"}, {"2Holes", u"Two holes"}}, "None");
    Add("FoldingType", u"Fold", {{"Off", u"No fold"}, {"BiFoldAndStapleMultiple", u"&Fold and staple"}}, "Off");
    Add("ZFoldHalfSheet", u"&Z-fold", {{"Off", u"Off"}, {"On", u"On"}}, "Off");
    Add("ZFoldHalfSheetOrientation", u"Side", {{"LeftBind", u"&Left bind"}}, "LeftBind");
    // The title for the multiple folds is a feature's display name, not a string resource; the
    // fold-and-staple case expects it in front of the option, as "Multiple fold: Fold and staple".
    world_.features["BiFoldMultipleTitle"].displayName = u"Multiple fold";
    world_.features["Parentheses_Left"].displayName = u"(";
    world_.features["Parentheses_Right"].displayName = u")";
    // These are the labels the summaries take from the string resources. "T&ray" again has a mark
    // to be removed, and the line for the tray is expected to begin with "Tray: ".
    world_.strings = {{3038, u"Second size"}, {3039, u"T&ray"}, {3040, u"Front cover"}, {3043, u"Transparencies"},
                      {3044, u"Auto"}, {35091, u"()"}, {35092, u"()"}};
    // The starting point is an ordinary print job with one paper size, no cover and no separators.
    // A case that names none of these settings gets the plain summary.
    world_.values["JobType"] = "NormalPrint";
    world_.values["EnableMixSizePrint"] = "False";
    world_.values["pfsst_DeviceType"] = "Printer";
    world_.values["AddFrontCover"] = "Off";
    world_.values["SeparatorOptions"] = "None";
  }
  // Sets the name, the options and the current value of a feature together, so that a box created
  // afterwards finds the three in step. A second call for the same feature replaces them.
  void Add(const std::string& feature, const std::u16string& name, std::vector<Option> options, const char* value) {
    world_.features[feature].displayName = name;
    world_.features[feature].options = std::move(options);
    world_.values[feature] = value;
  }

  HWND edit_ = nullptr;
};

TEST_F(SummaryTest, ThePaperSummaryTellsThePaperInWords) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    std::u16string text;
  };
  // A fax shows its size and nothing else, even with a cover set. With mixed sizes A3 has A4 as
  // its partner, while "Custom" has none and leaves the label with nothing behind it. For the
  // bypass tray, "PS" takes the paper type from PaperType, giving "Tab stock 2(4)", and "KTW"
  // takes it from BypassPaperType, giving "Plain (bypass)". A named tray drops the colour line and
  // adds a tray line.
  const Case cases[] = {
      {"fax: the size alone", {{"JobType", "Fax"}, {"AddFrontCover", "On"}}, u"Paper size: A4"},
      {"plain", {}, u"Paper size: A4\r\nColour: White\r\nPaper type: Plain"},
      {"mixed with a partner", {{"EnableMixSizePrint", "True"}, {"PaperSize", "A3"}},
       u"Paper size: A3\r\nSecond size: A4\r\nColour: White\r\nPaper type: Plain"},
      {"mixed without a partner", {{"EnableMixSizePrint", "True"}, {"PaperSize", "Custom"}},
       u"Paper size: Custom\r\nSecond size: \r\nColour: White\r\nPaper type: Plain"},
      {"tab stock", {{"PaperType", "Tab2"}}, u"Paper size: A4\r\nColour: White\r\nPaper type: Tab stock 2(4)"},
      {"bypass under PS", {{"InputBin", "Bypass"}, {"PDLKind", "PS"}, {"PaperType", "Tab2"}},
       u"Paper size: A4\r\nBypass tray, Tab stock 2(4)"},
      {"bypass", {{"InputBin", "Bypass"}, {"PDLKind", "KTW"}}, u"Paper size: A4\r\nBypass tray, Plain (bypass)"},
      {"a tray with a cover", {{"InputBin", "Tray1"}, {"AddFrontCover", "On"}},
       u"Paper size: A4\r\nPaper type: Plain\r\nTray: Tray 1\r\nFront cover: Tray 1"},
      {"transparencies from the automatic tray", {{"SeparatorOptions", "Blank"}, {"OHPPaperTray", "Auto"}},
       u"Paper size: A4\r\nColour: White\r\nPaper type: Plain\r\nTransparencies: Auto"},
  };
  // The number of tabs in a sequence is what stands in brackets behind tab stock: 4 gives "Tab
  // stock 2(4)". The other paper types ignore it.
  world_.numbers["NumberInSequence"] = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The values are copied before the case and put back after it, so a setting one case adds,
    // such as "PDLKind", does not reach the next.
    const auto saved = world_.values;
    for (const auto& [k, v] : c.values) world_.values[k] = v;
    CEditBox_PaperSummary box(&host_, &world_.data, page_, "EDT_T003_PaperSummary");
    ASSERT_NE(box.GetInputBinInfo(), nullptr);
    box.Init(nullptr);
    // Init alone is not what is tested: the text is read from the window after the update message
    // has been handled, so the case covers the way from the settings to the screen.
    CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
    box.Update(update);
    EXPECT_EQ(TextOf(kEditId), c.text) << WideToUtf8(TextOf(kEditId));
    world_.values = saved;
  }
}

TEST_F(SummaryTest, TheTrayLineCarriesTheLoadedPaperInTheUsersUnit) {
  world_.values["InputBin"] = "Tray1";
  world_.values["pfsst_FeatureSet"] = "QV";
  world_.values["GetTrayInfomation"] = "On";
  // The size is in thousandths of a millimetre. In millimetres it gives 210 and 297. In inches,
  // 210000 / 25400 is 8.26 and 297000 / 25400 is 11.69, and the expected "8.2x11.6" shows that the
  // second decimal is cut off and not rounded.
  world_.values["PaperSize_Tray1"] = "*Size:210000,297000";
  for (const auto& [unit, text] : {std::pair<const char*, std::u16string>{"Inches", u"Tray: Tray 1(8.2x11.6\")"},
                                   {"Millimeters", u"Tray: Tray 1(210x297mm)"}}) {
    SCOPED_TRACE(unit);
    // The unit comes from the "DefaultOption" attribute of the "Units" feature. A new box is made
    // for each unit, so nothing is carried over from the one before.
    world_.features["Units"].attributes["DefaultOption"] = {unit};
    CEditBox_PaperSummary box(&host_, &world_.data, page_, "EDT_T003_PaperSummary");
    std::u16string line;
    EXPECT_TRUE(box.GetInputBinLine(line));
    EXPECT_EQ(line, text);
  }
}

TEST_F(SummaryTest, AMissingSizeLineStillLeavesTheSecondLineAfterCrLf) {
  // Without a display name the size line comes out empty. The expected text still begins with CR
  // LF, so the colour stays on the second line instead of moving up. BuildText is called directly
  // here, without going through the window.
  world_.features["PaperSize"].displayName.clear();
  CEditBox_PaperSummary box(&host_, &world_.data, page_, "EDT_T003_PaperSummary");
  EXPECT_EQ(box.BuildText(), u"\r\nColour: White\r\nPaper type: Plain");
}

TEST_F(SummaryTest, OnlyTheTabsSummaryOpensThePaperMenuWhileItsButtonIsEnabled) {
  // The button is tied to the page's item 110, so enabling or disabling that window is what the
  // summaries see. The dialog's summary is a "PaperSummary" of the same class but has no menu,
  // even while the button is enabled.
  world_.elements["BTN_T003_SelectPaper"] = Element{14, 110, 0, ""};
  world_.elements["EDT_D007_PaperSummary"] = Element{12, kEditId, 0, "PaperSize"};
  CEditBox_PaperSummary tab(&host_, &world_.data, page_, "EDT_T003_PaperSummary");
  CEditBox_PaperSummary dialog(&host_, &world_.data, page_, "EDT_D007_PaperSummary");
  EXPECT_EQ(tab.GetSummaryMenuName(), "MN_SelectPaper");
  EXPECT_EQ(dialog.GetSummaryMenuName(), "");
  EnableWindow(Item(110), FALSE);
  EXPECT_EQ(tab.GetSummaryMenuName(), "");
  // The finishing button is tied to the same item, which is still disabled at this point. The
  // finishing summary therefore has no menu at first and gets "MN_SelectFinishing" once the window
  // is enabled again.
  world_.elements["BTN_T003_SelectFinishing"] = Element{14, 110, 0, ""};
  CEditBox_FinishingSummary finishing(&host_, &world_.data, page_, "EDT_T003_FinishingSummary");
  EXPECT_EQ(finishing.GetSummaryMenuName(), "");
  EnableWindow(Item(110), TRUE);
  EXPECT_EQ(finishing.GetSummaryMenuName(), "MN_SelectFinishing");
}

TEST_F(SummaryTest, TheFinishingSummaryListsStapleFoldAndCollation) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    std::u16string text;
  };
  // The fixture collates, so each summary but the fax one ends in "Collated". A colon appears only
  // where a position, an edge or a side follows: "Two holes:" goes on with "Left", while the
  // mixed-size case has staple, holes and Z-fold on bare lines, because a position has no single
  // meaning for sheets of different sizes.
  const Case cases[] = {
      {"fax", {{"JobType", "Fax"}}, u""},
      {"collation alone", {}, u"Collated"},
      {"one staple, its position with CR LF", {{"StapleInMenu", "Staple1"}}, u"One staple:\r\nTop\r\nleft\r\nCollated"},
      {"mixed sizes: no positions",
       {{"StapleInMenu", "Staple1"}, {"PunchHoleInMenu", "2Holes"}, {"ZFoldHalfSheet", "On"},
        {"EnableMixSizePrint", "True"}},
       u"One staple\r\nTwo holes\r\nZ-fold\r\nCollated"},
      {"punch with its edge", {{"PunchHoleInMenu", "2Holes"}}, u"Two holes:\r\nLeft\r\nCollated"},
      {"fold and staple", {{"FoldingType", "BiFoldAndStapleMultiple"}}, u"Multiple fold: Fold and staple\r\nCollated"},
      {"z-fold with its side", {{"ZFoldHalfSheet", "On"}}, u"Z-fold: Left bind\r\nCollated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = world_.values;
    // The case's settings are laid over the fixture's, and the copy taken above brings the
    // fixture's back at the end of the round.
    for (const auto& [k, v] : c.values) world_.values[k] = v;
    CEditBox_FinishingSummary box(&host_, &world_.data, page_, "EDT_T003_FinishingSummary");
    box.Init(nullptr);
    CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
    box.Update(update);
    EXPECT_EQ(TextOf(kEditId), c.text) << WideToUtf8(TextOf(kEditId));
    world_.values = saved;
  }
}

TEST_F(SummaryTest, TheFinisherPicturesFollowTheirTables) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    LONG a, b;
  };
  // Each finishing is switched off by name and not just left out, because the pictures treat a
  // setting that cannot be read as being in use. Collation stays on, so the case without settings
  // of its own ends at 10022.
  const std::map<std::string, std::string> none = {
      {"FoldingType", "Off"}, {"ZFoldHalfSheet", "Off"}, {"BookletFinishing", "Off"}, {"StapleInMenu", "Off"},
      {"PunchHoleInMenu", "None"}, {"Collate", "On"}, {"EnableMixSizePrint", "False"}};
  // The columns a and b are the pictures of the two classes. The bottom-right staple with a
  // right-bound Z-fold has no row and gives 0; the same settings in the second mixed pattern count
  // as left-bound and give 55240. Punching alone leaves a at 0 and gives b 55190 for the edge
  // "P_T_L_R". The coil punch on the "MN" unit gets the two-hole picture 55189, whereas ordinary
  // punching with "2_4_Holes" uses the four-hole table, as 55196 shows.
  const Case cases[] = {
      {"fold wins over stapling", {{"FoldingType", "ZTriFoldSingleOutside"}, {"StapleInMenu", "Staple1"}}, 55685, 0},
      {"z-fold, bottom-right staple, right bind",
       {{"ZFoldHalfSheet", "On"}, {"StapleInMenu", "Staple1"}, {"1Staple", "P_BR_L_BL"},
        {"ZFoldHalfSheetOrientation", "RightBind"}},
       0, 0},
      {"the same in the second mixed pattern",
       {{"ZFoldHalfSheet", "On"}, {"StapleInMenu", "Staple1"}, {"1Staple", "P_BR_L_BL"},
        {"ZFoldHalfSheetOrientation", "RightBind"}, {"pfsst_MixSizeSettingPattern", "Second"},
        {"FitToOrientation", "On"}, {"EnableMixSizePrint", "True"}},
       55240, 0},
      {"booklet fold alone", {{"BookletFinishing", "Fold"}}, 55680, 0},
      {"collation", {}, 10022, 0},
      {"punching alone", {{"PunchHoleInMenu", "2Holes"}, {"HolePunchingSettings", "2_Holes"}, {"2Staple", "P_T_L_R"}},
       0, 55190},
      {"coil punch of a four-hole unit",
       {{"PunchHoleInMenu", "CoilPunchTab"}, {"HolePunchingSettings", "2_4_Holes"}, {"pfsst_FeatureSet", "MN"},
        {"2Staple", "P_L_L_T"}},
       0, 55189},
      {"four holes", {{"PunchHoleInMenu", "Punch"}, {"HolePunchingSettings", "2_4_Holes"}, {"2Staple", "P_R_L_B"}},
       0, 55196},
      {"four staples", {{"StapleInMenu", "Staple4"}, {"2Staple", "P_B_L_L"}}, 58004, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = world_.values;
    // The neutral settings go in first and the case's second; the other way round they would wipe
    // out what the case sets.
    for (const auto& [k, v] : none) world_.values[k] = v;
    for (const auto& [k, v] : c.values) world_.values[k] = v;
    CBitmapCtrl_FinisherSummaryA a(&host_, &world_.data, page_, "BMP_A");
    CBitmapCtrl_FinisherSummaryB b(&host_, &world_.data, page_, "BMP_B");
    EXPECT_EQ(a.GetBitmapId(), c.a);
    EXPECT_EQ(b.GetBitmapId(), c.b);
    world_.values = saved;
  }
  // An unreadable folding type counts as not "Off": the fold table gives 0.
  world_.values.erase("FoldingType");
  CBitmapCtrl_FinisherSummaryA a(&host_, &world_.data, page_, "BMP_A");
  EXPECT_EQ(a.GetBitmapId(), 0);
}

TEST(PaperOutputAddresses, OnlyAPlainHostMakesTheDevicesWebAddress) {
  // One example for each accepted form: four decimal parts, a name with hyphen and dots, a
  // bracketed IPv6 literal and a bare name without a dot.
  for (const char* good : {"192.0.2.7", "printer-3.example.net", "[2001:db8::7]", "PRN7"})
    EXPECT_TRUE(IsSafeHostAddress(good)) << good;
  // Each text breaks the rules in its own way, for instance by a path, a colon outside brackets,
  // an empty text, a space, an unclosed bracket, a leading hyphen, a backslash or a quote. In the
  // source "host\\share" is a single backslash.
  for (const char* bad : {"192.0.2.7/x?y", "javascript:", "", "a b", "256.1.1.1x/", "[::1", "-x", "host\\share",
                          "x\"y", "file://c"})
    EXPECT_FALSE(IsSafeHostAddress(bad)) << bad;
  // Covers an address with a path alone, one with port, path and query, and one whose scheme is in
  // capitals and which ends right after the host.
  for (const char16_t* good : {u"http://www.example.com/", u"https://example.com:8443/a?b=c", u"HTTP://192.0.2.7"})
    EXPECT_TRUE(IsWebAddress(good)) << WideToUtf8(good);
  for (const char16_t* bad : {u"javascript:alert(1)", u"file:///c:/x", u"http://", u"http://a b/", u"www.example.com",
                              u"http://user@host/", u"cmd.exe", u"http://x\"/"})
    EXPECT_FALSE(IsWebAddress(bad)) << WideToUtf8(bad);
}

// Adds the menu elements to the page and a paper list that has both kinds of form type and one
// hidden option. Those are what the separator and the two ways of counting items depend on.
class MenuTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    world_.elements["MI_PaperSize"] = Element{25, 0, 0, "PaperSize"};
    world_.elements["MI_InputBin"] = Element{25, 0, 0, "InputBin"};
    // The three commands share one feature, so their texts are alike and a check mark can come
    // only from the setting the entry's own class looks at.
    for (const char* n : {"MI_TransparencySeparators", "MI_MixedSizeSettings", "MI_SeparatorsCovers"})
      world_.elements[n] = Element{25, 0, 0, "MenuCommand"};
    world_.features["MenuCommand"].displayName = u"Command";
    Feature& paper = world_.features["PaperSize"];
    paper.displayName = u"Paper";
    // The change from form type 0 to 2 lies between "Letter" and "User1", and that is where the
    // one separator belongs. "SpecifySize" is 0 again, but nothing follows it. Its name has two
    // "%s" places for the width and the length.
    paper.options = {{"A4", u"A4", {{"FormType", {"0"}}}},
                     {"B5", u"B5", {{"FormType", {"0"}}}},
                     {"Letter", u"Letter", {{"FormType", {"0"}}}},
                     {"User1", u"User 1", {{"FormType", {"2"}}}},
                     {"User2", u"User 2", {{"FormType", {"2"}}}},
                     {"SpecifySize", u"Custom %s x %s mm", {{"FormType", {"0"}}}}};
    world_.values["PaperSize"] = "A4";
    // Action 9 hides B5, so visible and option indexes part after A4: "Letter" is visible item 1
    // but option 2.
    world_.optionActions[{"PaperSize", "B5"}] = 9;
  }
};

TEST_F(MenuTest, ThePaperMenuHasOneSeparatorBeforeTheFormsAndChoosesByItsItems) {
  // The sizes are in tenths, so 2100 and 2970 have to appear as "Custom 210 x 297 mm".
  world_.numbers["CustomPageWidth"] = 2100;
  world_.numbers["CustomPageLength"] = 2970;
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CMenuEntry> entry(creator.CreateMenuEntry(page_, kLayoutMenuItem, "MI_PaperSize", 100));
  // The cast shows that the name led to the paper menu's own class, and it gives access to
  // GetSeparatorId, which the base entry does not offer.
  auto* menu = dynamic_cast<CMenuItems_PaperSize*>(entry.get());
  ASSERT_NE(menu, nullptr);
  std::vector<std::u16string> texts;
  for (const auto& item : menu->Items())
    texts.push_back(item->fType == MFT_SEPARATOR ? u"-" : std::u16string(item->dwTypeData));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"A4", u"Letter", u"-", u"User 1", u"User 2", u"Custom 210 x 297 mm"}));
  // Ids run from 100: A4 has 100, "Letter" 101, the separator 102 and "User 1" 103. The hidden B5
  // uses up no id.
  EXPECT_EQ(menu->GetSeparatorId(), 102);
  // Id 103 lies behind the separator: 103 - 100 - 1 is visible item 2, which is option 3, "User1",
  // because B5 is hidden. Leaving out the step for the separator would choose "User2".
  EXPECT_TRUE(menu->OnMenuCommand(103));
  EXPECT_EQ(world_.values["PaperSize"], "User1");
  // Id 101 lies before the separator, so nothing is taken off: visible item 1 is option 2,
  // "Letter". Taking the visible index for an option index would choose the hidden B5.
  EXPECT_TRUE(menu->OnMenuCommand(101));
  EXPECT_EQ(world_.values["PaperSize"], "Letter");
}

TEST_F(MenuTest, TheTrayMenuNamesThePaperLoadedInEachTray) {
  Feature& bins = world_.features["InputBin"];
  bins.displayName = u"Tray";
  // "Tray1" is at visible place 1, so its paper is looked up under names ending in "_Tray1". The
  // entries around it, "Auto" and "Bypass", have to keep their bare names.
  bins.options = {{"Auto", u"Auto"}, {"Tray1", u"Tray 1"}, {"Bypass", u"Bypass"}};
  world_.values["InputBin"] = "Auto";
  world_.values["PaperSize_Tray1"] = "*Size:210000,297000";
  world_.features["Units"].attributes["DefaultOption"] = {"Millimeters"};
  world_.values["PaperDirection_Tray1"] = "LEF";
  // Both direction texts are supplied, but the test does not pin down which one "LEF" gives; it
  // checks the parts before and after it.
  world_.strings[35089] = u"Long edge";
  world_.strings[35090] = u"Short edge";
  world_.features["PaperType"].options = {{"Plain", u"Plain"}};
  world_.values["PaperType_Tray1"] = "Plain";
  world_.features["PaperColor"].options = {{"White", u"White"}};
  world_.values["PaperColor_Tray1"] = "White";
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CMenuEntry> entry(creator.CreateMenuEntry(page_, kLayoutMenuItem, "MI_InputBin", 100));
  ASSERT_NE(dynamic_cast<CMenuItems_InputBin*>(entry.get()), nullptr);
  ASSERT_EQ(entry->Items().size(), 3u);
  EXPECT_EQ(std::u16string(entry->Items()[0]->dwTypeData), u"Auto");
  const std::u16string tray = entry->Items()[1]->dwTypeData;
  // Nineteen characters are "Tray 1" (6), " - " (3), "210x297mm" (9) and the comma, which proves
  // that the size comes first and that something follows. The next check finds type and colour in
  // that order behind a further comma.
  EXPECT_EQ(tray.substr(0, 19), u"Tray 1 - 210x297mm,") << WideToUtf8(tray);
  EXPECT_NE(tray.find(u", Plain, White"), std::u16string::npos) << WideToUtf8(tray);
  EXPECT_EQ(std::u16string(entry->Items()[2]->dwTypeData), u"Bypass");
}

TEST_F(MenuTest, TheThreeCommandsCarryACheckMarkWhileTheirFeatureIsInUse) {
  struct Case {
    const char* item;
    const char* setting;
    const char* value;
    bool checked;
  };
  // The separators command is checked for two values of its setting, so both halves of its
  // condition are covered. For the covers the back cover alone has to be enough for the mark.
  const Case cases[] = {
      {"MI_TransparencySeparators", "SeparatorOptions", "Blank", true},
      {"MI_TransparencySeparators", "SeparatorOptions", "Printed", true},
      {"MI_TransparencySeparators", "SeparatorOptions", "None", false},
      {"MI_MixedSizeSettings", "EnableMixSizePrint", "True", true},
      {"MI_MixedSizeSettings", "EnableMixSizePrint", "False", false},
      {"MI_SeparatorsCovers", "AddBackCover", "On", true},
      {"MI_SeparatorsCovers", "AddBackCover", "Off", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.value);
    // The values are not put back between rows. That does no harm, because each row sets the
    // setting its own command depends on, and the front cover and the inserted separators are not
    // switched on by another row.
    world_.values[c.setting] = c.value;
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CMenuEntry> entry(creator.CreateMenuEntry(page_, kLayoutMenuItem, c.item, 100));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->Items().size(), 1u);
    // The mask gives a bit and not 1, so it is compared with 0 before it is matched against the
    // bool.
    EXPECT_EQ((entry->Items()[0]->fState & MFS_CHECKED) != 0, c.checked);
  }
}

TEST_F(MenuTest, TheDefaultsButtonClearsTheFavouriteNameOnlyWhereTheKindSaysSo) {
  world_.elements["BTN_PaperOutputDefaults"] = Element{14, 110, 0, "Defaults"};
  // "KTW" clears the name and "PS" keeps it, although both have their defaults restored. The name
  // is written anew in each round, so the "PS" round does not inherit the empty name of the one
  // before.
  for (const auto& [kind, cleared] : {std::pair<const char*, bool>{"KTW", true}, {"PS", false}}) {
    SCOPED_TRACE(kind);
    world_.values["PDLKind"] = kind;
    world_.values["FavoriteCurrentSelName"] = "Mine";
    CButton_DefaultPaperOutput button(&host_, &world_.data, page_, "BTN_PaperOutputDefaults", "TAB_T003_PaperOutput");
    button.OnDefault();
    EXPECT_EQ(world_.values["FavoriteCurrentSelName"], cleared ? "" : "Mine");
  }
}

TEST_F(MenuTest, TheCatalogueMakesTheTabsClassesByTheirWholeNames) {
  struct Row {
    const char* name;
    std::type_index made;
  };
  // The table pairs the layout names with the classes they must produce, including the names from
  // other tabs and dialogs that share a class with this one.
  const Row rows[] = {
      {"EDT_T003_PaperSummary", typeid(CEditBox_PaperSummary)},
      {"EDT_D007_PaperSummary", typeid(CEditBox_PaperSummary)},
      {"EDT_D009_PaperSummary", typeid(CEditBox_PaperSummary)},
      {"EDT_T003_FinishingSummary", typeid(CEditBox_FinishingSummary)},
      {"BTN_T003_SelectPaper", typeid(CButton_SelectPaper)},
      {"BTN_T003_SelectFinishing", typeid(CButtonSummary)},
      {"BTN_T003_InvokeEWS", typeid(CButton_PrinterStatus)},
      {"BTN_T013_InvokeEWS", typeid(CButton_PrinterStatus)},
      {"BTN_T016_InvokeEWS", typeid(CButton_PrinterStatus)},
      {"BTN_T003_LoadSetting", typeid(CButton_OpenLoadSetting)},
      {"BTN_T003_SaveSetting", typeid(CButton_OpenSaveSetting)},
      {"BTN_T003_EditSetting", typeid(CButton_OpenEditSetting)},
      {"BTN_T003_JobTypeSetup", typeid(CButton_DOT)},
      {"BTN_PaperOutputDefaults", typeid(CButton_DefaultPaperOutput)},
      {"BTN_T013_Defaults", typeid(CButton_DefaultPaperOutput)},
      {"BMP_T003_Corporation", typeid(CActionBitmap_Corporation)},
      {"BMP_T003_BidiLink", typeid(CActionBitmap_BidiLink)},
      {"BMP_T003_OutputColor", typeid(CBitmapCtrl_OutputColor)},
      {"BMP_T003_Favorites", typeid(CBitmapCtrl_Favorites)},
      {"BMP_T003_SelectFinishingA", typeid(CBitmapCtrl_FinisherSummaryA)},
      {"BMP_T003_SelectFinishingB", typeid(CBitmapCtrl_FinisherSummaryB)},
      {"CMB_T003_OutputMethod", typeid(CComboBox_OutputMethod)},
      {"CMB_T003_OutputColor", typeid(CComboBox_OutputColor)},
      {"CMB_T003_SelectFavoriteName", typeid(CComboBox_SelectFavoriteName)},
      {"CMB_T013_SelectFavoriteName", typeid(CComboBox_SelectFavoriteName)},
      {"TXT_T003_Favorites", typeid(CStaticText_Favorites)},
  };
  CCtrCreator creator(&host_, &world_.data);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CCtrlBase> control(
        CreateDialogSpecificControl(creator, row.name, page_, "TAB_T003_PaperOutput", nullptr));
    ASSERT_NE(control, nullptr);
    // typeid on the object gives its exact class. A dynamic_cast would not do:
    // CComboBox_OutputColor derives from CComboBox_OutputMethod, so a mix-up between those two
    // rows could pass unnoticed.
    EXPECT_EQ(std::type_index(typeid(*control)), row.made);
  }
  // Whole names only.
  EXPECT_EQ(CreateDialogSpecificControl(creator, "BTN_T003_SelectPaper ", page_, "TAB_T003_PaperOutput", nullptr),
            nullptr);
  // A different case of the first letters is as unknown as the trailing space above; both have to
  // give null and not a near match.
  EXPECT_EQ(CreateDialogSpecificControl(creator, "btn_T003_SelectPaper", page_, "TAB_T003_PaperOutput", nullptr),
            nullptr);
}

// Without a finisher the nine lower controls of the tab and the labels of
// the three lists stand where the layout puts them, also with a string of
// the shift's old number in the resources.
TEST_F(MenuTest, WithoutAFinisherTheNineLowerControlsStandWhereTheLayoutPutsThem) {
  // This is the string of the old shift. Were it still read and applied, the controls would end up
  // away from the 400 they are created at and the checks on their places would fail.
  world_.strings[352501] = u"40";
  world_.values["Finisher"] = "None";
  world_.values["pfsst_FeatureSet"] = "MN";
  world_.values["CoilPunch"] = "False";
  world_.features["OutputMethod"].options = {{"Print", u"Print"}};
  world_.values["OutputMethod"] = "Print";
  const char* const names[] = {"BTN_T003_LoadSetting", "CMB_T003_OutputMethod", "CMB_T003_OutputColor",
                               "CMB_T003_SelectFavoriteName", "BMP_T003_OutputColor", "BMP_T003_Favorites",
                               "TXT_T003_Favorites", "BTN_T003_SaveSetting", "BTN_T003_EditSetting"};
  // Runs parallel to names, so the order of the two must stay in step. The three lists have a
  // label; the other six controls have none.
  const bool labelled[] = {false, true, true, true, false, false, false, false, false};
  // Gives the window's upper left corner, x as well as y, in the page's client coordinates.
  // GetWindowRect answers in screen coordinates, and without the conversion the result would
  // depend on where the page lies on the screen.
  auto topOf = [&](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(page_, &p);
    return std::pair<LONG, LONG>{p.x, p.y};
  };
  CCtrCreator creator(&host_, &world_.data);
  // Each control is tried under two printer-language kinds, so that a shift bound to one of them
  // would show.
  for (const char* kind : {"PCL", "KTW"}) {
    world_.values["PDLKind"] = kind;
    for (size_t i = 0; i < std::size(names); ++i) {
      SCOPED_TRACE(std::string(kind) + " " + names[i]);
      // The windows get the ids 950 to 958 and the labels 970 to 978, so the two ranges do not
      // meet and GetDlgItem-style lookups by id stay unambiguous.
      const int id = 950 + int(i), label = 970 + int(i);
      const int top = 400;
      // The window is a plain button whatever the control's class is, since the test looks only at
      // places. Window and label start on the same line, at x 20 and x 120.
      HWND window = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 20, top, 80, 14, page_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
      HWND labelWindow = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 120, top, 80, 14, page_,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(label)), nullptr, nullptr);
      // A control without a label gets the label id 0. Its label window exists all the same and is
      // checked too, so it also shows that a neighbour is left alone.
      world_.elements[names[i]] = Element{12, id, labelled[i] ? label : 0, "OutputMethod"};
      std::unique_ptr<CCtrlBase> control(
          CreateDialogSpecificControl(creator, names[i], page_, "TAB_T003_PaperOutput", nullptr));
      ASSERT_NE(control, nullptr);
      control->Init(nullptr);
      EXPECT_EQ(topOf(window), (std::pair<LONG, LONG>{20, top}));
      EXPECT_EQ(topOf(labelWindow), (std::pair<LONG, LONG>{120, top}));
      // The control goes before its window, so its destructor still finds the window there.
      // Destroying both windows then frees the ids for the second kind, which uses the same ones.
      control.reset();
      DestroyWindow(window);
      DestroyWindow(labelWindow);
    }
  }
}

TEST_F(MenuTest, TheLogoOpensTheResourcesWebAddressOnlyWhenItIsOne) {
  world_.elements["BMP_T003_Corporation"] = Element{21, 110, 0, "Corporation"};
  // The second address names a program on the disk. It is the kind of string ShellExecuteW would
  // act on, so the check has to stop it before the call.
  for (const auto& [address, opens] : {std::pair<std::u16string, bool>{u"https://www.example.com/", true},
                                       {u"file:///c:/windows/system32/cmd.exe", false}}) {
    SCOPED_TRACE(WideToUtf8(address));
    world_.strings[8311] = address;
    CActionBitmap_Corporation logo(&host_, &world_.data, page_, "BMP_T003_Corporation");
    CMsgInfo click(WM_LBUTTONUP, 0, 0, page_);
    EXPECT_EQ(logo.OnClick(click), 1);
    // The calls come from a recorder, and no browser is started. Taking them has to empty the
    // record, or the second round would still see the first round's call where it expects none.
    const auto calls = Stand::TakeShellExecutes();
    // The count is asserted and not merely expected, because the lines below read calls[0].
    // OnClick has returned 1 in both rounds, so the record is what tells them apart.
    ASSERT_EQ(calls.size(), opens ? 1u : 0u);
    if (opens) {
      EXPECT_EQ(calls[0].operation, u"open");
      EXPECT_EQ(calls[0].file, address);
      EXPECT_EQ(calls[0].show, SW_SHOW);
    }
  }
}

}  // namespace PaperOutputControls_test
}  // namespace Qvpf
