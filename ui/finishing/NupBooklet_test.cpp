// The layout preview picture: its two tables against the numbers the
// formulas give (testdata/make_preview_tables.py), the telling rows, and the
// choice of picture from the settings.
#include "NupBooklet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "FrameworkTestSupport.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Gives each test a newly built control over an empty set of settings. The control reads through
// the world's data manager, so it is declared last and destroyed first.
class NupBookletTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    world_.elements["BMP_T006_BookletFinishingBitmap"] = Element{20, 0, 0, "PageLayout"};
    control_ = std::make_unique<CBitmapCtrl_NupBooklet>(&host_, &world_.data, nullptr,
                                                        "BMP_T006_BookletFinishingBitmap");
  }
  FakeWorld world_;
  TestHost host_;
  std::unique_ptr<CBitmapCtrl_NupBooklet> control_;
};

// Compares the built tables with a file made apart from the C++ loops. Whole maps are compared, so
// a missing code, an extra one and a shifted number all fail.
TEST_F(NupBookletTest, TheTablesAreThoseTheFormulasGive) {
  std::ifstream in(QV_FINISHING_TESTDATA "/preview_tables.txt");
  ASSERT_TRUE(in.good());
  std::map<std::string, DWORD> layout, poster;
  std::array<DWORD, 192> side{};
  std::string kind, key;
  DWORD number = 0;
  size_t sides = 0;
  // Each row is a family, a key and a number. For "side" the key is the decimal array index, and
  // at() throws when it lies outside the 192 entries.
  while (in >> kind >> key >> number) {
    if (kind == "layout") layout[key] = number;
    if (kind == "poster") poster[key] = number;
    // The rows are counted because the array has a fixed size: a missing row would leave a 0,
    // which is also a proper value there.
    if (kind == "side") side.at(std::stoul(key)) = number, ++sides;
  }
  // Rules out a cut-off data file before anything is compared: 256 booklet and 424 N-up codes make
  // 680, and four groups of 20 make the 80 posters.
  ASSERT_EQ(layout.size(), 680u);
  ASSERT_EQ(poster.size(), 80u);
  ASSERT_EQ(sides, 192u);
  EXPECT_TRUE(control_->GetLayoutTable() == layout);
  EXPECT_TRUE(control_->GetPosterTable() == poster);
  EXPECT_TRUE(CBitmapCtrl_NupBooklet::PagesPerSideTable() == side);
  // Every number of a family once, in its range.
  std::set<DWORD> seen;
  // Numbers 40284 to 40299 must stay out of the table, since the fold pictures use two of them. A
  // number given to two codes makes insert report false.
  for (const auto& [code, n] : control_->GetLayoutTable()) {
    EXPECT_TRUE((n >= 40028 && n <= 40283) || (n >= 40300 && n <= 40723)) << code;
    EXPECT_TRUE(seen.insert(n).second) << code;
  }
  EXPECT_EQ(seen.size(), 680u);
  // Two pages per side lack two orders, each with 12 combinations of orientation, finishing and
  // outlines: 24 zeros.
  size_t zeros = 0;
  for (DWORD n : CBitmapCtrl_NupBooklet::PagesPerSideTable()) zeros += n == 0;
  EXPECT_EQ(zeros, 24u);
}

TEST_F(NupBookletTest, TellingRows) {
  // Most rows change one letter of the first code of a family, so a failure shows which loop
  // moved. Among the N-up codes, C4PNNN is 40300 + 4 + 16 = 40320, and CAPNNN lies four counts of
  // 32 later at 40448. The zeros are a border on a single page, a vertical order for two pages,
  // and a poster code asked of the wrong table.
  const std::pair<const char*, DWORD> layout[] = {
      {"CBPLCNN", 40028}, {"CBPLCNNB", 40029}, {"CBPLCNR", 40030}, {"CHPLCNN", 40060}, {"CBLLCNN", 40092},
      {"MBPLCNN", 40156}, {"MHLRSHRB", 40283}, {"C1PNNN", 40300},  {"C1LNNR", 40303},  {"C2PNNN", 40304},
      {"C2PRBR", 40311},  {"C4PNNN", 40320},   {"C4PCNN", 40324},  {"C4PCBN", 40326},  {"CAPNNN", 40448},
      {"CCPNNN", 40480},  {"M1PNNN", 40512},   {"M1LNNR", 40515},  {"MCLQBR", 40723},  {"C1PNBN", 0},
      {"C2PCNN", 0},      {"CPP2NN", 0}};
  for (const auto& [code, n] : layout) EXPECT_EQ(control_->LookUpLayout(code), n) << code;
  // CPP12NN follows three tilings of four codes: 21000 + 12. CPP13NN and the 14 tiling take two
  // each, so landscape starts at 21020 and mono at 21040. Crop marks on 13 and a booklet code give
  // 0.
  const std::pair<const char*, DWORD> poster[] = {
      {"CPP2NN", 21000},  {"CPP2CR", 21003},  {"CPP12NN", 21012}, {"CPP12CN", 21014}, {"CPP13NN", 21016},
      {"CPP14NR", 21019}, {"CPL2NN", 21020},  {"CPL3CN", 21026},  {"MBP2NN", 21040},  {"MBL14NR", 21079},
      {"CPP13CN", 0},     {"CBPLCNN", 0}};
  for (const auto& [code, n] : poster) EXPECT_EQ(control_->LookUpPoster(code), n) << code;
  // Looking up a missing code leaves the tables as they were.
  EXPECT_EQ(control_->GetLayoutTable().size(), 680u);
  EXPECT_EQ(control_->GetPosterTable().size(), 80u);
}

// Covers the routes of GetBitmapId and its fallbacks. The first case makes C4PCBN: 40320, plus 4
// for the order, plus 2 for the border, is 40326. Eight per side reaches index 191, less the 24
// unnumbered entries, so 14167.
TEST_F(NupBookletTest, ThePictureFollowsTheSettings) {
  using Settings = std::map<std::string, std::string>;
  // Settings a case leaves out are unread, which is tested on purpose: without orientation and
  // rotation the code is C1LNNN, 40302, and without a poster mode it is MBP4NN, 21040 + 8 = 21048.
  struct Case {
    const char* what;
    Settings settings;
    LONG id;
  } cases[] = {
      {"n-up colour 4-up vertical order outlines", {{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "4Up"},
        {"Orientation", "Portrait"}, {"ImageOrder", "Regular_Vert"}, {"DrawOutlines", "On"}, {"ImageRotation", "None"}}, 40326},
      {"n-up mono none landscape rotated", {{"PageLayout", "None"}, {"OutputColor", "Gray"}, {"MultipleUp", "None"},
        {"Orientation", "Landscape"}, {"ImageRotation", "Landscape"}, {"DrawOutlines", "On"}}, 40515},
      {"n-up 2-up converse order", {{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "2Up"},
        {"Orientation", "Portrait"}, {"ImageOrder", "Converse_Horz"}, {"DrawOutlines", "On"}, {"ImageRotation", "All"}}, 40311},
      {"n-up count outside the letters", {{"PageLayout", "None"}, {"MultipleUp", "3Up"}, {"Orientation", "Portrait"}}, 0},
      {"portrait rotation of a portrait page", {{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "None"},
        {"Orientation", "Portrait"}, {"ImageRotation", "Portrait"}}, 40301},
      {"unread orientation and rotation", {{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "None"}}, 40302},
      {"booklet first", {{"PageLayout", "Booklet"}, {"OutputColor", "Auto"}, {"BookletFinishing", "Off"},
        {"Orientation", "Portrait"}, {"BindEdge", "LeftTop"}, {"Divide", "NoSubsets"}, {"MultipleUp", "None"}}, 40028},
      {"booklet last", {{"PageLayout", "Booklet"}, {"OutputColor", "Gray"}, {"BookletFinishing", "FoldAndStaple"},
        {"Orientation", "Landscape"}, {"BindEdge", "RightBottom"}, {"Divide", "Subsets"}, {"ImageRotation", "All"},
        {"DrawOutlines", "On"}}, 40283},
      {"booklet 8 per side", {{"PageLayout", "Booklet"}, {"MultipleUp", "8Up"}, {"ImageOrder", "Converse_Vert"},
        {"Orientation", "Landscape"}, {"BookletFinishing", "Fold"}, {"DrawOutlines", "On"}}, 14167},
      {"booklet 2 per side", {{"PageLayout", "Booklet"}, {"MultipleUp", "2Up"}, {"ImageOrder", "Converse_Horz"}}, 14012},
      {"booklet 2 per side vertical", {{"PageLayout", "Booklet"}, {"MultipleUp", "2Up"}, {"ImageOrder", "Regular_Vert"}}, 0},
      {"booklet 4 per side unread order", {{"PageLayout", "Booklet"}, {"MultipleUp", "4Up"}}, 14024},
      {"poster 3x3 crop", {{"PageLayout", "Poster"}, {"OutputColor", "Auto"}, {"Orientation", "Landscape"},
        {"PosterMode", "3x3"}, {"PosterCropMarks", "On"}, {"ImageRotation", "Portrait"}}, 21026},
      {"poster 1x3 crop", {{"PageLayout", "Poster"}, {"OutputColor", "Auto"}, {"Orientation", "Portrait"},
        {"PosterMode", "1x3"}, {"PosterCropMarks", "On"}}, 0},
      {"poster unread mode", {{"PageLayout", "Poster"}, {"OutputColor", "Gray"}, {"Orientation", "Portrait"}}, 21048},
      {"unread layout is a poster", {{"OutputColor", "Auto"}, {"Orientation", "Portrait"}, {"PosterMode", "2x2"}}, 21000},
      {"fold picture", {{"PageLayout", "None"}, {"IsOpenBookletCreationDialog", "True"}, {"BookletLayout", "Off"},
        {"BookletFinishing", "Fold"}, {"MultipleUp", "None"}}, 40284},
      {"fold and staple picture", {{"PageLayout", "None"}, {"IsOpenBookletCreationDialog", "True"}, {"BookletLayout", "Off"},
        {"BookletFinishing", "FoldAndStaple"}, {"MultipleUp", "None"}}, 40285},
      {"fold without the dialog", {{"PageLayout", "None"}, {"IsOpenBookletCreationDialog", "False"}, {"BookletLayout", "Off"},
        {"BookletFinishing", "Fold"}, {"MultipleUp", "None"}, {"OutputColor", "Auto"}, {"Orientation", "Portrait"}}, 40300},
  };
  for (const Case& c : cases) {
    // Replaces the whole map, so nothing carries over from the case before. The control stays the
    // same, which also shows that it keeps no earlier answer.
    world_.values = c.settings;
    EXPECT_EQ(control_->GetBitmapId(), c.id) << c.what;
  }
  // Even with both arguments false the control reports a change, as a setting other than its bound
  // one may have moved.
  EXPECT_TRUE(control_->HasChanged(false, false));
}

// Goes through the creator instead of calling the factory function, so the entry in the catalogue
// is tested along with the names.
TEST_F(NupBookletTest, TheCatalogueMakesTheThreePictures) {
  CCtrCreator creator(&host_, &world_.data);
  for (const char* name :
       {"BMP_T006_BookletFinishingBitmap", "BMP_D016_BookletFinishingBitmap", "BMP_D025_BookletFinishingBitmap"}) {
    world_.elements[name] = Element{20, 0, 0, "PageLayout"};
    // The creator returns a base pointer that the test owns; the cast tells which class was made.
    std::unique_ptr<CCtrlBase> control(creator.CreateControl(name, nullptr, "TAB_Layout", nullptr));
    EXPECT_NE(dynamic_cast<CBitmapCtrl_NupBooklet*>(control.get()), nullptr) << name;
  }
  // An unlisted name still gets a control, but a plain bitmap one; hence the two opposite casts.
  world_.elements["BMP_Other"] = Element{20, 0, 0, "PageLayout"};
  std::unique_ptr<CCtrlBase> other(creator.CreateControl("BMP_Other", nullptr, "TAB_Layout", nullptr));
  EXPECT_EQ(dynamic_cast<CBitmapCtrl_NupBooklet*>(other.get()), nullptr);
  EXPECT_NE(dynamic_cast<CBitmapCtrl*>(other.get()), nullptr);
}

}  // namespace
}  // namespace Qvpf
