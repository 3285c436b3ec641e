// The mixed-size dialog: its partner and info texts, the three previews'
// choice of pictures and parts, their repaints and the composed picture
// against golden images, over the sample's dialog template 3220.
#include "MixedSize.h"

#include <gtest/gtest.h>

#include <set>

#include "../../platform/gdi/raster_test_support.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "stand/ui.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// Fixture over a live dialog made from template 3220, with a fake settings store behind it. A test
// changes entries of world_.values, small_ or big_ and then refreshes a control or asks it for its
// picture. The item ids 7100 to 7104 tie the element names to windows of that template.
class MixedSizeTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3220), top_, &PlainPageProc, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    // The second number is the dialog item of the control and the third its label item: the
    // partner text sits in 7101 with its label in 7102, and 0 stands where there is no separate
    // label.
    world_.elements["CHK_D010_EnableMixSizePrint"] = Element{18, 7100, 0, "EnableMixSizePrint"};
    world_.elements["TXT_D010_MixPageSize"] = Element{5, 7101, 7102, "PaperSize"};
    world_.elements["TXT_D010_MixSizeInfo"] = Element{5, 7103, 0, "EnableMixSizePrint"};
    world_.elements["BMP_D010_MixBitmap"] = Element{20, 7104, 0, "EnableMixSizePrint"};
    // Each option is displayed as its keyword behind "Paper ", so a test can tell a display name
    // from a raw keyword: A3 has to appear as "Paper A3".
    Feature paper{u"Paper Size", {}};
    for (const char* p : {"A3", "A4", "B4", "B5", "Letter", "Tabloid", "8KAI", "16KAI", "8KAI_GCO", "16KAI_GCO",
                          "Legal", "SpecifySize"})
      paper.options.push_back(Option{p, u"Paper " + Utf16(p)});
    world_.features["PaperSize"] = paper;
    world_.features["EnableMixSizePrint"] = Feature{u"Mixed Sizes", {{"False", u"Off"}, {"True", u"On"}}};
    world_.features["MixSizeInfo_A"] = Feature{u"Text A", {}};
    world_.features["MixSizeInfo_B"] = Feature{u"Text B", {}};
    // The baseline that the tests vary: small paper, both orientations portrait, mixed sizes on,
    // and no rotation, fitting, fold, staple or punch. Changing a value here shifts the expected
    // pictures and codes of many cases below.
    world_.values = {{"PaperSize", "A4"},          {"Orientation", "Portrait"},   {"MixPageOrientation", "Portrait"},
                     {"ImageRotation", "Off"},     {"EnableMixSizePrint", "True"}, {"FitToOrientation", "Off"},
                     {"BindPosition", "Pattern1"}, {"ZFoldHalfSheet", "Off"},      {"ZFoldHalfSheetOrientation", "LeftBind"},
                     {"StapleInMenu", "Off"},      {"PunchHoleInMenu", "None"},   {"PDLKind", "KTW"},
                     {"Collate", "OFF"}};
    // The lists are read at the time of the call, so a test may extend small_ or big_ after SetUp.
    // Any feature but PaperSize, and any other macro, answers false and leaves out untouched.
    ON_CALL(world_.data, EvaluateMacro(_, _, _))
        .WillByDefault([this](const std::string& macro, const std::string& feature, std::vector<std::string>& out) {
          if (feature != "PaperSize") return false;
          if (macro == "@CM_PaperSize_Small") out = small_;
          else if (macro == "@CM_PaperSize_Big") out = big_;
          else return false;
          return true;
        });
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(Return(module_));
    // A change made by this route is logged and also stored, so later reads see it. The log is
    // what tells it from a plain write, as both end in world_.values.
    ON_CALL(world_.data, ChangeSettingWnd(_, _, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*, HWND) {
          world_.changes.push_back(f + "=" + o);
          world_.values[f] = o;
          return true;
        });
  }
  void TearDown() override {
    // dialog_ is still null when SetUp stopped at its assertion. The dialog goes before the base
    // teardown because it was created with top_ as its parent.
    if (dialog_) DestroyWindow(dialog_);
    PageTest::TearDown();
  }
  // Widens byte by byte, which is right for the ASCII keywords used here but not for multibyte
  // text.
  static std::u16string Utf16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }
  std::u16string DialogText(int id) {
    WCHAR buffer[256] = {};
    GetWindowTextW(GetDlgItem(dialog_, id), buffer, 256);
    return buffer;
  }
  // Sets the check box itself and leaves the EnableMixSizePrint value alone. CBitmapCtrl_MixBitmap
  // follows the box, while the second layout's picture and the composed one follow the stored
  // value.
  void Check(bool on) { CheckDlgButton(dialog_, 7100, on ? BST_CHECKED : BST_UNCHECKED); }

  HWND dialog_ = nullptr;
  std::vector<std::string> small_ = {"A4", "B5", "Letter", "16KAI", "16KAI_GCO"};
  std::vector<std::string> big_ = {"A3", "B4", "Tabloid", "8KAI", "8KAI_GCO"};
};

TEST_F(MixedSizeTest, ThePartnerTextNamesThePairedSize) {
  // The pairing runs both ways, A4 to A3 and A3 to A4, and stays within a family: 16KAI_GCO gives
  // 8KAI_GCO, not 8KAI. Legal and SpecifySize have no partner, so the text must become empty
  // instead of keeping the previous name.
  const std::pair<const char*, std::u16string> cases[] = {{"A4", u"Paper A3"},
                                                          {"A3", u"Paper A4"},
                                                          {"16KAI_GCO", u"Paper 8KAI_GCO"},
                                                          {"B5", u"Paper B4"},
                                                          {"Legal", u""},
                                                          {"SpecifySize", u""}};
  CStaticText_MixPageSize text(&host_, &world_.data, dialog_, "TXT_D010_MixPageSize", "DLG_D010_MixedSizeSettings");
  text.Init(nullptr);
  for (const auto& [paper, shown] : cases) {
    world_.values["PaperSize"] = paper;
    CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
    EXPECT_EQ(text.Update(update), 1);
    EXPECT_EQ(DialogText(7101), shown) << paper;
  }
  // The label keeps its own item: the feature's name.
  EXPECT_EQ(text.GetTextWindow(), GetDlgItem(dialog_, 7102));
  // An unreadable size shows nothing.
  world_.values.erase("PaperSize");
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  text.Update(update);
  EXPECT_EQ(DialogText(7101), u"");
}

TEST_F(MixedSizeTest, TheInfoTextFollowsSizeOrientationAndRotation) {
  struct Case {
    std::map<std::string, std::string> values;
    const char16_t* text;
  };
  // Each row lists just its differences from the baseline. Mixed sizes off gives text A whatever
  // the rest says. Under the "Second" pattern with fitting on, the rotation decides, even with
  // equal orientations; with fitting off, the last row gives text B for the same orientations as
  // the fourth row, which has no pattern set.
  const Case cases[] = {
      {{{"EnableMixSizePrint", "False"}, {"ImageRotation", "All"}, {"PaperSize", "A3"}}, u"Text A"},
      {{{"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}, {"ImageRotation", "All"}}, u"Text B"},
      {{{"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "On"}, {"ImageRotation", "Off"}}, u"Text A"},
      {{{"ImageRotation", "Off"}, {"MixPageOrientation", "Landscape"}}, u"Text B"},
      {{{"ImageRotation", "Portrait"}, {"MixPageOrientation", "Landscape"}}, u"Text A"},
      {{{"ImageRotation", "Portrait"}, {"Orientation", "Landscape"}, {"MixPageOrientation", "Landscape"}}, u"Text B"},
      {{{"PaperSize", "A3"}, {"Orientation", "Landscape"}, {"MixPageOrientation", "Portrait"}}, u"Text B"},
      {{{"PaperSize", "A3"}, {"Orientation", "Portrait"}, {"MixPageOrientation", "Portrait"}}, u"Text A"},
      {{{"PaperSize", "Legal"}, {"ImageRotation", "Portrait"}}, u"Text A"},
      {{{"pfsst_MixSizeSettingPattern", "Second"}, {"FitToOrientation", "Off"}, {"MixPageOrientation", "Landscape"}},
       u"Text B"},
  };
  CStaticText_MixPageInfo text(&host_, &world_.data, dialog_, "TXT_D010_MixSizeInfo", "DLG_D010_MixedSizeSettings");
  text.Init(nullptr);
  const auto start = world_.values;
  for (const Case& c : cases) {
    // Without this reset the overrides of one row would leak into the next, for instance the
    // "Second" pattern, which the baseline doesn't contain at all.
    world_.values = start;
    for (const auto& [f, v] : c.values) world_.values[f] = v;
    CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
    text.Update(update);
    EXPECT_EQ(DialogText(7103), c.text) << c.values.begin()->first << "=" << c.values.begin()->second;
  }
}

TEST(MixedSizePictureTable, EveryValidCodeHasItsOwnPicture) {
  const auto& table = CBitmapCtrl_MixBitmap::CodeTable();
  std::set<DWORD> codes, pictures;
  for (const auto& [code, picture] : table) {
    EXPECT_TRUE(codes.insert(code).second) << code;
    EXPECT_TRUE(pictures.insert(picture).second) << picture;
  }
  // Lowest and highest id together with 770 distinct ids prove that the range has no gaps, since
  // 56569 - 55800 + 1 = 770.
  EXPECT_EQ(*pictures.begin(), 55800u);
  EXPECT_EQ(*pictures.rbegin(), 56569u);
  EXPECT_EQ(pictures.size(), 770u);
  // Codes below 4096 start at 1024 for small paper and 2048 for big paper, and bit 1 is never set.
  // The two codes from 4096 up are the plain portrait and landscape pages and are exempt from this
  // check.
  for (DWORD code : codes)
    if (code < 4096) EXPECT_TRUE(code >= 1024 && code <= 2813 && (code & 2) == 0) << code;
  std::map<DWORD, DWORD> map(table.begin(), table.end());
  // Sample rows that pin the order of the table. Code 1284 is 1024 + 256 + 4, small paper with
  // Staple1 and the Z-fold, and gives 56064; the fold alone is 1028 and gives 55808, so this
  // staple moves the picture on by 256.
  const std::pair<DWORD, DWORD> telling[] = {{1024, 55800}, {1032, 55801}, {1040, 55802}, {1028, 55808},
                                             {1044, 55809}, {1068, 55810}, {2048, 55864}, {2060, 55872},
                                             {2813, 56567}, {1284, 56064}, {4096, 56568}, {4097, 56569}};
  for (const auto& [code, picture] : telling) EXPECT_EQ(map.at(code), picture) << code;
}

TEST_F(MixedSizeTest, ThePictureOfTheSettings) {
  CBitmapCtrl_MixBitmap picture(&host_, &world_.data, dialog_, "BMP_D010_MixBitmap");
  struct Case {
    bool checked;
    std::map<std::string, std::string> values;
    LONG id;
  };
  // With the box off, the plain page follows the orientation. With it on, a combination without a
  // picture falls back to the portrait page, so Legal gives 56568 even in landscape. The staple
  // value "None" falls back as well, because the unstapled value here is "Off". Staple2 and
  // Staple4 share a picture, 55800 + 512 = 56312.
  const Case cases[] = {
      {false, {}, 56568},
      {false, {{"Orientation", "Landscape"}}, 56569},
      {true, {}, 55800},
      {true, {{"PaperSize", "A3"}}, 55864},
      {true, {{"PaperSize", "Legal"}}, 56568},
      {true, {{"PaperSize", "Legal"}, {"Orientation", "Landscape"}}, 56568},
      {true, {{"StapleInMenu", "None"}}, 56568},
      {true, {{"ZFoldHalfSheet", "On"}}, 55808},
      {true, {{"ZFoldHalfSheet", "On"}, {"StapleInMenu", "Staple1"}}, 56064},
      {true, {{"StapleInMenu", "Staple2"}}, 55800 + 16 * 16 * 2},
      {true, {{"StapleInMenu", "Staple4"}}, 55800 + 16 * 16 * 2},
      {true, {{"ImageRotation", "Landscape"}, {"MixPageOrientation", "Landscape"}}, 55800 + 16 + 2},
  };
  const auto start = world_.values;
  for (const Case& c : cases) {
    world_.values = start;
    for (const auto& [f, v] : c.values) world_.values[f] = v;
    Check(c.checked);
    EXPECT_EQ(picture.GetBitmapId(), c.id) << c.checked << " " << (c.values.empty() ? "" : c.values.begin()->second);
  }
}

// Each control keeps the values it last read: an unreadable setting takes
// that control's own last value, never one another printer's dialog read.
TEST_F(MixedSizeTest, AnUnreadableSettingKeepsThisControlsLastValue) {
  Check(true);
  auto first = std::make_unique<CBitmapCtrl_MixBitmap>(&host_, &world_.data, dialog_, "BMP_D010_MixBitmap");
  world_.values["ZFoldHalfSheet"] = "On";
  world_.values["PaperSize"] = "A3";
  EXPECT_EQ(first->GetBitmapId(), 55800 + 64 + 12);  // big, Z-fold, left binding: the fold pictures' fifth
  // A second settings store in which just the orientation can be read. Its control is made after
  // the first one has read "On" and "A3", so values shared between controls would show up in its
  // picture.
  FakeWorld other;
  other.values = {{"Orientation", "Portrait"}};
  other.elements = world_.elements;
  CBitmapCtrl_MixBitmap second(&host_, &other.data, dialog_, "BMP_D010_MixBitmap");
  // Nothing readable but the orientation: the first values of the table.
  EXPECT_EQ(second.GetBitmapId(), 55800);
  EXPECT_EQ(second.GetValueCache()[1], "Off");
  EXPECT_EQ(second.GetValueCache()[7], "A4");
  // The first control's own values stay when its settings go unreadable.
  world_.values.erase("ZFoldHalfSheet");
  world_.values.erase("PaperSize");
  EXPECT_EQ(first->GetLastCode(), 2048u + 4);
  // Computes the code again with fold and size unreadable. The result must still be 2048 for big
  // paper plus 4 for the fold, taken from the control's own cache.
  first->GetBitmapId();
  EXPECT_EQ(first->GetLastCode(), 2048u + 4);
}

TEST_F(MixedSizeTest, TheMixedPictureRepaintsAtEveryRefresh) {
  CBitmapCtrl_MixBitmap picture(&host_, &world_.data, dialog_, "BMP_D010_MixBitmap");
  picture.Init(nullptr);
  // Lets the paints left over from showing the dialog run out before recording starts, or they
  // would be counted as repaints of Update.
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  EXPECT_EQ(picture.Update(update), 1);
  EXPECT_EQ(picture.Update(update), 1);
  Stand::Ui::PumpUntilIdle();
  int paints = 0;
  for (const auto& d : Stand::Ui::TakeLog()) paints += d.hwnd == GetDlgItem(dialog_, 7104) && d.message == WM_PAINT;
  Stand::Ui::Record(false);
  // No setting changed, yet a paint must come. The count is a lower bound because Windows merges
  // pending invalidations, so two updates may end in a single WM_PAINT.
  EXPECT_GE(paints, 1);
  // It keeps the size of its dialog item.
  RECT before{}, after{};
  GetWindowRect(GetDlgItem(dialog_, 7104), &before);
  picture.OnPaint();
  GetWindowRect(GetDlgItem(dialog_, 7104), &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

// The hexadecimal digits of a code, from the lowest, are: size class (1 small, 2 big), own
// orientation and partner orientation (1 portrait, 2 landscape), rotation (1 Off, 2 Portrait, 4
// Landscape, 8 All), fitting (1 on, 2 off) and, with fitting on, binding (1 for Pattern1, 2 for
// the other patterns tried). A3, landscape twice, All, fitting on and Pattern1 thus give 0x118222.
TEST_F(MixedSizeTest, TheSecondLayoutsPictureTable) {
  const auto& table = CBitmapCtrl_MixBitmap_Second::CodeTable();
  std::set<DWORD> codes;
  for (const auto& [code, picture] : table) {
    EXPECT_TRUE(codes.insert(code).second) << std::hex << code;
    // 96 codes share at most 64 pictures, so unlike the first table this one may repeat a picture:
    // 0x21111 and 0x111111 both lead to 27202.
    EXPECT_TRUE(picture >= 27200 && picture <= 27263) << picture;
  }
  // 2 sizes, 4 orientation pairs and 4 rotations make 32 combinations, times 3 for fitting off and
  // the two bindings with fitting on.
  EXPECT_EQ(codes.size(), 96u);
  // Rows of the table: code → picture.
  const std::pair<DWORD, DWORD> rows[] = {
      {0x21111, 27202},  {0x111111, 27202}, {0x211111, 27235}, {0x21211, 27201},  {0x111211, 27200},
      {0x21222, 27219},  {0x111222, 27218}, {0x211222, 27251}, {0x21112, 27261},  {0x24121, 27243},
      {0x114121, 27214}, {0x28222, 27222},  {0x218222, 27254}, {0x28212, 27258},  {0x218112, 27257},
      {0x22122, 27216},  {0x112122, 27217}, {0x24112, 27261},  {0x214221, 27241}, {0x118221, 27213}};
  std::map<DWORD, DWORD> map(table.begin(), table.end());
  for (const auto& [code, picture] : rows) EXPECT_EQ(map.at(code), picture) << std::hex << code;

  world_.elements["BMP_D010_MixBitmap"] = Element{20, 7104, 0, "EnableMixSizePrint"};
  CBitmapCtrl_MixBitmap_Second picture(&host_, &world_.data, dialog_, "BMP_D010_MixBitmap");
  EXPECT_EQ(picture.ComputePictureCode(), 0x21111u);
  EXPECT_EQ(picture.GetBitmapId(), 27202);
  // The settings' code: with fitting on, the binding decides between the two
  // last columns; with fitting off the binding plays no part.
  const struct {
    const char* paper;
    const char* orientation;
    const char* partner;
    const char* rotation;
    const char* fit;
    const char* binding;
    DWORD code;
    LONG picture;
  } settings[] = {
      {"A4", "Portrait", "Landscape", "Off", "Off", "Pattern2", 0x21211, 27201},
      {"A4", "Portrait", "Landscape", "Off", "On", "Pattern1", 0x111211, 27200},
      {"A4", "Portrait", "Landscape", "Off", "On", "Pattern2", 0x211211, 27232},
      {"A4", "Landscape", "Portrait", "Landscape", "On", "Pattern1", 0x114121, 27214},
      {"A4", "Landscape", "Portrait", "Landscape", "On", "Pattern2", 0x214121, 27243},
      {"A3", "Portrait", "Portrait", "Portrait", "On", "Pattern1", 0x112112, 27229},
      {"A3", "Portrait", "Portrait", "Portrait", "On", "Pattern3", 0x212112, 27257},
      {"A3", "Landscape", "Landscape", "All", "On", "Pattern1", 0x118222, 27223},
      {"A3", "Landscape", "Landscape", "All", "Off", "Pattern1", 0x28222, 27222},
  };
  for (const auto& row : settings) {
    SCOPED_TRACE(std::string(row.paper) + " " + row.orientation + " " + row.partner + " " + row.rotation + " " +
                 row.fit + " " + row.binding);
    // All six inputs are set in each row, so the rows don't depend on their order.
    world_.values["PaperSize"] = row.paper;
    world_.values["Orientation"] = row.orientation;
    world_.values["MixPageOrientation"] = row.partner;
    world_.values["ImageRotation"] = row.rotation;
    world_.values["FitToOrientation"] = row.fit;
    world_.values["BindPosition"] = row.binding;
    EXPECT_EQ(picture.ComputePictureCode(), row.code);
    EXPECT_EQ(picture.GetBitmapId(), row.picture);
  }
  world_.values["PaperSize"] = "A4";
  world_.values["Orientation"] = "Portrait";
  world_.values["MixPageOrientation"] = "Portrait";
  world_.values["ImageRotation"] = "Off";
  world_.values["FitToOrientation"] = "Off";
  world_.values["BindPosition"] = "Pattern1";
  // With mixed sizes off, the two ids just above the table's range serve as plain pages, 27264 for
  // portrait and 27265 for landscape.
  world_.values["EnableMixSizePrint"] = "False";
  EXPECT_EQ(picture.GetBitmapId(), 27264);
  world_.values["Orientation"] = "Landscape";
  EXPECT_EQ(picture.GetBitmapId(), 27265);
  world_.values["EnableMixSizePrint"] = "True";
  world_.values["PaperSize"] = "Legal";
  // A size without a class gives code 0, which no row has. The fallback keeps the current
  // orientation, landscape here, whereas the first preview falls back to portrait.
  EXPECT_EQ(picture.ComputePictureCode(), 0u);
  EXPECT_EQ(picture.GetBitmapId(), 27265);
  world_.values["PaperSize"] = "A4";
  // An unreadable binding leads to the plain page even though fitting is off and the binding would
  // not enter the code.
  world_.values.erase("BindPosition");
  EXPECT_EQ(picture.GetBitmapId(), 27265);
}

class MixedSizeComposedTest : public MixedSizeTest {
 protected:
  // Init and then OnInit bring the control to the point where its preview record exists; the tests
  // read that record straight after.
  std::unique_ptr<CBitmapCtrl_MixBitmap_KTW> Make() {
    auto control = std::make_unique<CBitmapCtrl_MixBitmap_KTW>(&host_, &world_.data, dialog_, "BMP_D010_MixBitmap");
    control->Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    control->OnInit(init);
    return control;
  }
  // Builds the layers afresh and returns picture id, x and y of each, in layer order. A test that
  // changes a setting calls Update first and this afterwards.
  std::vector<std::tuple<LONG, LONG, LONG>> Parts(CBitmapCtrl_MixBitmap_KTW& control) {
    control.ClearLayers();
    control.BuildLayers();
    std::vector<std::tuple<LONG, LONG, LONG>> out;
    for (const auto& l : control.GetLayers()) out.emplace_back(l->id, l->x, l->y);
    return out;
  }
  using Parts_t = std::vector<std::tuple<LONG, LONG, LONG>>;
};

TEST_F(MixedSizeComposedTest, ThePartsOfTheTwoExamples) {
  auto control = Make();
  const auto* s = control->GetPreviewRecord();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->indexA, 0);
  EXPECT_EQ(s->indexB, 0);
  // 0x7FFF is kNoRow. It lies far beyond the 256 rows of a layer table, so AddTablePart adds
  // nothing for it and returns false.
  EXPECT_EQ(s->indexC, 0x7FFF);
  EXPECT_EQ(s->staple, 0);
  EXPECT_EQ(s->punch, 0);
  EXPECT_EQ(Parts(*control), (Parts_t{{24034, 32, 31}, {24040, 80, 44}, {24036, 27, 26}, {24140, 35, 53}}));

  world_.values["ZFoldHalfSheet"] = "On";
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  control->Update(update);
  EXPECT_EQ(control->GetPreviewRecord()->binding, 1);
  // The fold replaces the first two pictures. The last two keep their ids but move right, 24036
  // from x 27 to 80 and 24140 from x 35 to 89.
  EXPECT_EQ(Parts(*control), (Parts_t{{26178, 63, 31}, {26162, 18, 87}, {24036, 80, 27}, {24140, 89, 53}}));
  const auto& keys = control->GetKeys();
  EXPECT_EQ(keys[0], "lsp");
  EXPECT_EQ(keys[1], "lA3pp");
  EXPECT_EQ(keys[2], "lpu");
  EXPECT_EQ(keys[4], "lA4p");
  EXPECT_EQ(keys[5], "");

  // A staple takes the keys away.
  world_.values["StapleInMenu"] = "Staple1";
  control->Update(update);
  // Called for the build alone: the keys are those the layers tried last, so they have to be
  // looked at after a build with the new staple.
  Parts(*control);
  for (const auto& k : control->GetKeys()) EXPECT_EQ(k, "");
}

TEST_F(MixedSizeComposedTest, ASizeWithoutClassLeavesItsPagesEmpty) {
  // Puts Legal into the big list, so it counts as mixed although it has no size class. This must
  // happen before Make, which computes the first record.
  big_.push_back("Legal");
  world_.values["PaperSize"] = "Legal";
  auto control = Make();
  EXPECT_EQ(control->GetPreviewRecord()->indexB, 0x7FFF);
  EXPECT_EQ(control->GetPreviewRecord()->mixed, 1);
  // Layers 0 and 2 only (big, portrait: p = 1).
  EXPECT_EQ(Parts(*control), (Parts_t{{24037, 40, 19}, {24121, 35, 14}}));
  // Mixed sizes off: the plain page of the orientation.
  world_.values["EnableMixSizePrint"] = "False";
  world_.values["Orientation"] = "Landscape";
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  control->Update(update);
  EXPECT_EQ(Parts(*control), (Parts_t{{56569, 0, 0}}));
}

TEST_F(MixedSizeComposedTest, OnlyTheInputsRepaint) {
  auto control = Make();
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  // Counts the paints of the preview item alone, as the log also holds messages of other windows.
  auto paints = [&] {
    int n = 0;
    for (const auto& d : Stand::Ui::TakeLog()) n += d.hwnd == GetDlgItem(dialog_, 7104) && d.message == WM_PAINT;
    return n;
  };
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  world_.values["Collate"] = "ON";
  control->Update(update);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(paints(), 0);
  // Mixed sizes are part of the preview's state, the collation is not. One refresh with a changed
  // state must give exactly one paint.
  world_.values["EnableMixSizePrint"] = "False";
  control->Update(update);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(paints(), 1);
  Stand::Ui::Record(false);
}

TEST_F(MixedSizeComposedTest, ThePicturesOfTheTwoExamples) {
  // Fixes the item's size so that the picture doesn't depend on the template or the display's
  // dialog units. The canvas below takes the client area, which a border would make smaller than
  // 158 by 147.
  SetWindowPos(GetDlgItem(dialog_, 7104), nullptr, 0, 0, 158, 147, SWP_NOMOVE | SWP_NOZORDER);
  for (const char* fold : {"Off", "On"}) {
    world_.values["ZFoldHalfSheet"] = fold;
    // A new control for each fold value, so the second image can't inherit anything from the
    // first.
    auto control = Make();
    RECT client{};
    GetClientRect(GetDlgItem(dialog_, 7104), &client);
    control->ClearLayers();
    control->BuildLayers();
    RasterTest::Canvas canvas(client.right, client.bottom, 32, RGB(0, 0, 0));
    control->DrawLayers(canvas.dc, control->GetLayers());
    RasterTest::ExpectGolden(canvas.dc, std::string("mixed_composed_zfold_") + fold + ".png");
  }
}

TEST_F(MixedSizeTest, TheDialogSaysWhileItIsOpen) {
  world_.elements["DLG_D010_MixedSizeSettings"] = Element{2, 3220, 0, ""};
  CDlgMixedSizeSettings dialog(&host_, &world_.data, "DLG_D010_MixedSizeSettings", true);
  // Through the constraints when it opens, plainly when it closes.
  CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
  dialog.OnInitDialog(init);
  EXPECT_EQ(world_.values["IsOpenMixSizeDialog"], "True");
  // The stored value alone can't show the route taken, so opening is looked up in the log of
  // ChangeSettingWnd and closing in the separate list of writes.
  EXPECT_NE(std::find(world_.changes.begin(), world_.changes.end(), "IsOpenMixSizeDialog=True"), world_.changes.end());
  CMsgInfo cancel(WM_COMMAND, IDCANCEL, 0, dialog_);
  dialog.OnCancel(cancel);
  EXPECT_EQ(world_.values["IsOpenMixSizeDialog"], "False");
  EXPECT_NE(std::find(world_.writes.begin(), world_.writes.end(), "IsOpenMixSizeDialog=False"), world_.writes.end());
}

}  // namespace
}  // namespace Qvpf
