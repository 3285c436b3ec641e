// The finishing preview: the settings read into its record, the parts
// composed from the record (as table indexes and places, not pixels), the
// repaint that only a change of the record causes, the pictures drawn over
// the sample's part pictures, the status tool tips and the output-bin text.
#include "FinishingPreview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "../../platform/gdi/raster_test_support.h"
#include "FrameworkTestSupport.h"
#include "ToolTip.h"
#include "constraints/CstResults.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/ui.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::An;
using ::testing::Return;

// The settings of a plain job: one page up, portrait, simplex, in colour,
// without finishing.
std::map<std::string, std::string> PlainJob() {
  // Each test starts from this map and changes only the settings it is about. The poster mode is
  // already 2x2 here while the page layout is None, so a poster mode alone must add no poster
  // part. A setting removed from the map counts as unreadable.
  return {{"NupOrientation", "Auto"},       {"Orientation", "Portrait"},  {"MultipleUp", "None"},
          {"Collate", "Off"},               {"Duplex", "None"},           {"ColorMode", "Color"},
          {"OutputColor", "Auto"},          {"OHPInsertEnabled", "Off"},  {"ImageOrder", "Regular_Horz"},
          {"DrawOutlines", "Off"},          {"PageLayout", "None"},       {"PosterMode", "2x2"},
          {"PosterCropMarks", "Off"},       {"StapleInMenu", "Off"},      {"PunchHoleInMenu", "None"},
          {"BindEdge", "LeftTop"},          {"Divide", "NoSubsets"},      {"ImageRotation", "Off"},
          {"OHPInsertPrint", "Blank"},      {"BookletFinishing", "Off"},  {"BannerSheet", "None"},
          {"AddFrontCover", "Off"},         {"PrintOnFrontCover", "Off"}, {"AddBackCover", "Off"},
          {"InsertSeparators", "Off"},      {"FormOverlay", "Off"},       {"EnableMixSizePrint", "False"},
          {"ZFoldHalfSheet", "Off"},        {"FoldingType", "Off"},       {"ZFoldHalfSheetOrientation", "LeftBind"},
          {"HFUserNameToPrint", "Off"},     {"HFUserIDToPrint", "Off"},   {"HFDocNameToPrint", "Off"},
          {"HFPageNumberToPrint", "Off"},   {"HFDateToPrint", "Off"},     {"HFTimeToPrint", "Off"},
          {"PDLKind", "PCL"},               {"2Staple", "P_L_L_T"},       {"Copies", "1"}};
}

// A preview that counts its compositions: one per paint.
class CountingFinishingBitmap : public CFinishingBitmap {
 public:
  using CFinishingBitmap::CFinishingBitmap;
  // The count goes up before the base class composes, so a composition that fails is counted too.
  bool BuildLayers() override {
    ++builds;
    return CFinishingBitmap::BuildLayers();
  }
  // Tests compare this with a value noted after the first paint, since the number of compositions
  // during start-up is not what they are about.
  int builds = 0;
};

// The fixture joins the page's control 101 to a world of settings held in maps. Tests write to
// world_.values and the mock device model manager reads the same map at call time, so a change is
// seen on the next read without further set-up.
class FinishingPreviewTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Windows sends no WM_PAINT to a control on a hidden page, so the repaint counts depend on the
    // page being shown.
    ShowWindow(page_, SW_SHOW);
    world_.values = PlainJob();
    // The element ties the control's name to dialog item 101 and to the Orientation feature. Init
    // needs that feature to exist, which is why the feature is registered right after it.
    world_.elements["BMP_T016_FinishingBitmap"] = Element{20, 101, 0, "Orientation"};
    world_.features["Orientation"] = Feature{u"Orientation", {{"Portrait", u"Portrait"}, {"Landscape", u"Landscape"}}};
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager_));
    // A missing key clears the output and returns E_FAIL. The record test uses this to reach the
    // fallback codes: erasing a key from the map is how a setting becomes unreadable.
    ON_CALL(manager_, GetValue(_, An<std::string&>())).WillByDefault([this](const std::string& f, std::string& out) {
      out.clear();
      auto it = world_.values.find(f);
      if (it == world_.values.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(Return(module_));
    // 203 by 132 is the size at 96 dpi that the picture test scales from. Here it is the outer
    // size of the window, with its edge included.
    SetWindowPos(Item(101), nullptr, 0, 0, 203, 132, SWP_NOMOVE | SWP_NOZORDER);
  }

  // Reading the record needs neither Init nor a paint: a control that has just been constructed
  // reads the current settings. A failed read is reported, but the test goes on with whatever the
  // record then holds.
  FinishingPreviewState Read() {
    CFinishingBitmap control(&host_, &world_.data, page_, "BMP_T016_FinishingBitmap");
    FinishingPreviewState s{};
    EXPECT_TRUE(control.ReadPreviewState(&s));
    return s;
  }

  ::testing::NiceMock<MockDeviceModelMgr> manager_;
};

// The comparable form of a composed part. It leaves out the step and the layer, so two lists are
// equal when index, picture number and place agree in the same order.
struct Part {
  int index;
  LONG id, x, y;
  bool operator==(const Part&) const = default;
};
// Lets a failed comparison print its parts readably, for example "[0: 23303 at 104,24]".
std::ostream& operator<<(std::ostream& out, const Part& p) {
  return out << "[" << p.index << ": " << p.id << " at " << p.x << "," << p.y << "]";
}

// Runs the composer without window or drawing and keeps the order of the parts, which matters
// because a later part is drawn over an earlier one. The optional result receives the answer of
// BuildParts, which can be false even when parts were added.
std::vector<Part> Compose(const FinishingPreviewState& s, const std::string& kind, bool* result = nullptr) {
  std::vector<FinishingPart> parts;
  CFinishingComposer composer(s, kind);
  const bool ok = composer.BuildParts(parts);
  if (result) *result = ok;
  std::vector<Part> out;
  for (const auto& p : parts) out.push_back(Part{p.index, p.part.id, p.part.x, p.part.y});
  return out;
}

Part At(int index) {
  // The checked access throws for an index beyond the table, so a mistyped expectation fails the
  // test instead of reading past the end.
  const auto& e = kFinishingPartTable.at(static_cast<size_t>(index));
  return Part{index, e.id, e.x, e.y};
}

// Each case changes the plain job, reads the record and checks only the fields it is about. The
// codes are not simply numbered options: "12Up" shares code 32 with "32Up", a poster mode packs
// its two numbers into two bytes ("1x3" is 0x0103), and "5x5" is recorded as 0x0404.
TEST_F(FinishingPreviewTest, TheSettingsBecomeTheRecordsCodes) {
  struct Case {
    std::map<std::string, std::string> change;
    // Settings erased after the changes are made, so that reading them fails and the fallback code
    // shows.
    std::vector<std::string> unreadable;
    std::function<void(const FinishingPreviewState&)> check;
  };
  const Case cases[] = {
      {{{"MultipleUp", "32Up"}}, {}, [](auto& s) { EXPECT_EQ(s.multipleUp, 32); }},
      {{{"MultipleUp", "12Up"}}, {}, [](auto& s) { EXPECT_EQ(s.multipleUp, 32); }},
      {{{"MultipleUp", "16Up"}}, {}, [](auto& s) { EXPECT_EQ(s.multipleUp, 16); }},
      {{{"MultipleUp", "None"}}, {}, [](auto& s) { EXPECT_EQ(s.multipleUp, 1); }},
      {{{"PosterMode", "5x5"}}, {}, [](auto& s) { EXPECT_EQ(s.posterMode, 0x0404); }},
      {{{"PosterMode", "1x3"}}, {}, [](auto& s) { EXPECT_EQ(s.posterMode, 0x0103); }},
      {{{"OutputColor", "Gray"}, {"ColorMode", "Color"}}, {}, [](auto& s) { EXPECT_EQ(s.monochrome, 1); }},
      {{{"OutputColor", "Auto"}, {"ColorMode", "Mono"}}, {}, [](auto& s) { EXPECT_EQ(s.monochrome, 1); }},
      {{{"OutputColor", "Gray"}, {"ColorMode", "Auto"}}, {}, [](auto& s) { EXPECT_EQ(s.monochrome, 0); }},
      {{{"PDLKind", "PS"}, {"PrintOnFrontCover", "On"}},
       {},
       [](auto& s) {
         // On PS the value "On" sets the printed flag and leaves the sides at 0. With PCL the same
         // setting is judged by its sides instead, where "2Sided" gives 1.
         EXPECT_EQ(s.frontCoverPrinted, 1);
         EXPECT_EQ(s.frontCoverSides, 0);
       }},
      {{{"PDLKind", "PS"}, {"PrintOnFrontCover", "1Sided"}},
       {},
       [](auto& s) {
         // "1Sided" is not a value the PS reading acts on: both fields stay 0, while the KTW case
         // below gets 3 sides from the same text.
         EXPECT_EQ(s.frontCoverPrinted, 0);
         EXPECT_EQ(s.frontCoverSides, 0);
       }},
      {{{"PDLKind", "KTW"}, {"PrintOnFrontCover", "1Sided"}},
       {},
       [](auto& s) {
         // The sides code for "1Sided" is 3, not 1, because 1 already stands for "2Sided".
         EXPECT_EQ(s.frontCoverPrinted, 0);
         EXPECT_EQ(s.frontCoverSides, 3);
       }},
      {{{"PDLKind", "PCL"}, {"PrintOnFrontCover", "2Sided"}}, {}, [](auto& s) { EXPECT_EQ(s.frontCoverSides, 1); }},
      {{{"PDLKind", "PCL"}, {"PrintOnFrontCover", "On"}}, {}, [](auto& s) { EXPECT_EQ(s.frontCoverSides, 0); }},
      {{{"BannerSheet", "None"}}, {}, [](auto& s) { EXPECT_EQ(s.bannerSheet, 2); }},
      {{{"BannerSheet", "StartPage"}}, {}, [](auto& s) { EXPECT_EQ(s.bannerSheet, 1); }},
      {{{"BannerSheet", "EndPage"}}, {}, [](auto& s) { EXPECT_EQ(s.bannerSheet, 0); }},
      {{}, {"OHPInsertEnabled"}, [](auto& s) { EXPECT_EQ(s.transparencySeparators, 1); }},
      {{}, {"Duplex"}, [](auto& s) { EXPECT_EQ(s.duplex, 3); }},
      {{{"Duplex", "DuplexLongEdge"}}, {}, [](auto& s) { EXPECT_EQ(s.duplex, 2); }},
      {{{"MultipleUp", "2Up"}, {"ImageOrder", "Regular_Vert"}}, {}, [](auto& s) { EXPECT_EQ(s.imageOrder, 0); }},
      {{{"MultipleUp", "4Up"}, {"ImageOrder", "Regular_Vert"}}, {}, [](auto& s) { EXPECT_EQ(s.imageOrder, 4); }},
      {{{"MultipleUp", "2Up"}, {"ImageOrder", "Converse_Horz"}}, {}, [](auto& s) { EXPECT_EQ(s.imageOrder, 2); }},
      {{{"MultipleUp", "2Up"}, {"Orientation", "Portrait"}},
       {},
       [](auto& s) { EXPECT_EQ(s.sheetOrientation, 2); }},
      {{{"PunchHoleInMenu", "3Hole"}}, {}, [](auto& s) { EXPECT_EQ(s.punchHoles, 2); }},
      {{{"PunchHoleInMenu", "4Hole"}}, {}, [](auto& s) { EXPECT_EQ(s.punchHoles, 1); }},
      {{{"HFDateToPrint", "On"}}, {}, [](auto& s) { EXPECT_EQ(s.headerFooter, 1); }},
      {{{"FoldingType", "ZTriFoldSingleOutside"}},
       {},
       [](auto& s) {
         // One setting fills two fields: the kind of fold goes to foldType and the Inside or
         // Outside ending to foldOutside. The composer later joins them again as digits of one
         // index.
         EXPECT_EQ(s.foldType, 2);
         EXPECT_EQ(s.foldOutside, 1);
       }},
      {{}, {"NupOrientation", "PageLayout", "Divide", "ImageRotation"},
       [](auto& s) {
         // Unreadable settings do not fall back to 0. A page layout that cannot be read becomes 2,
         // the code with which the composer takes the booklet path, so a failed read changes the
         // picture and not only a detail of it.
         EXPECT_EQ(s.nupOrientation, 2);
         EXPECT_EQ(s.pageLayout, 2);
         EXPECT_EQ(s.divide, 2);
         EXPECT_EQ(s.imageRotation, 3);
       }},
  };
  for (const Case& c : cases) {
    // The values start afresh for each case, so no change leaks into the next one and the order of
    // the cases does not matter.
    world_.values = PlainJob();
    for (const auto& [f, v] : c.change) world_.values[f] = v;
    for (const auto& f : c.unreadable) world_.values.erase(f);
    // A case with no changes is labelled by its first unreadable setting, so each case must fill
    // at least one of the two lists; front() on an empty list is undefined.
    SCOPED_TRACE(c.change.empty() ? c.unreadable.front() : c.change.begin()->first + "=" + c.change.begin()->second);
    c.check(Read());
  }
  // The watermark comes from the text wmName in a separate map that the loop does not reset. It is
  // therefore set only after the loop has ended.
  world_.wide["wmName"] = u"Draft";
  EXPECT_EQ(Read().watermark, 1);
}

// Update is called directly, as a refresh of the page would do, and painting is left to the
// message queue. Two measures must agree: the compositions counted by the control and the WM_PAINT
// messages logged for its window.
TEST_F(FinishingPreviewTest, OnlyAChangeOfTheRecordRepaints) {
  CountingFinishingBitmap control(&host_, &world_.data, page_, "BMP_T016_FinishingBitmap");
  ASSERT_TRUE(control.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  control.OnInit(init);
  Stand::Ui::PumpUntilIdle();
  // The baseline is taken after the queue has run dry, so paints caused by showing and
  // initialising the control are already behind it.
  const int first = control.builds;
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  Stand::Ui::Record(true);
  // Counts the paint messages of item 101 since the last call. Taking the log is expected to empty
  // it; otherwise the paint of the outlines step would be counted again in the copies step, which
  // expects 0.
  auto redraws = [&] {
    int n = 0;
    for (const auto& d : Stand::Ui::TakeLog()) n += d.hwnd == Item(101) && d.message == WM_PAINT;
    return n;
  };
  // Unchanged settings: nothing to paint, twice.
  control.Update(update);
  // The second refresh checks that the record stored by the control is still the current one after
  // a refresh that changed nothing.
  control.Update(update);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(control.builds, first);
  EXPECT_EQ(redraws(), 0);
  // Outlines alone repaint, once for two refreshes.
  world_.values["DrawOutlines"] = "On";
  // The first refresh finds a changed record and invalidates the window, and the second finds it
  // unchanged. Nothing is painted until the queue is pumped, so the two together cost one
  // composition.
  control.Update(update);
  control.Update(update);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(control.builds, first + 1);
  EXPECT_EQ(redraws(), 1);
  // The copies are not in the record.
  world_.values["Copies"] = "5";
  // The setting did change, but no field of the record holds the number of copies, so the old and
  // new records compare equal.
  control.Update(update);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(control.builds, first + 1);
  EXPECT_EQ(redraws(), 0);
  Stand::Ui::Record(false);
}

// A control whose element names an unknown feature must refuse its Init and leave its window
// hidden, although the page itself is shown.
TEST_F(FinishingPreviewTest, AControlWithoutItsFeatureFailsItsInit) {
  world_.elements["BMP_T016_FinishingBitmap"].feature = "NoSuchFeature";
  CFinishingBitmap control(&host_, &world_.data, page_, "BMP_T016_FinishingBitmap");
  EXPECT_FALSE(control.Init(nullptr));
  EXPECT_FALSE(IsWindowVisible(Item(101)));
}

TEST_F(FinishingPreviewTest, APlainJobShowsTheSheetOnePageAndTwoIcons) {
  const FinishingPreviewState s = Read();
  // The list is in drawing order: the sheet, the page, its colour part, then the orientation and
  // collate icons. The sheet carries index -1 because it comes from its own table of two entries
  // and not from the large one.
  const std::vector<Part> want = {{-1, 23301, 95, 15}, At(0), At(156), At(1146), At(1154)};
  EXPECT_EQ(Compose(s, "PCL"), want);
  // The places are also written out as numbers. Expectations built with At read the same table as
  // the composer, so on their own they would follow a wrong table entry without failing.
  EXPECT_EQ(At(0), (Part{0, 23303, 104, 24}));
  EXPECT_EQ(At(1146), (Part{1146, 24157, 2, 0}));
  EXPECT_EQ(At(1154), (Part{1154, 24165, 2, 32}));
  // The covers' and the overlays' cells are empty for such a job.
  EXPECT_EQ(At(1174).id, 0);
  // An index with picture number 0 is a valid answer meaning "nothing to show". The step succeeds
  // and adds no part, unlike an index outside the section.
  EXPECT_EQ(At(1246).id, 0);
}

// Expected indexes are written as a section's base plus its digits, so the sums show which digit a
// setting moves. The crop-marked 2x2 poster in colour gives ((1 * 2 + 0) * 4 + 1) * 2 + 0 = 18, so
// part 1120. In mono at 3x3 it is (0 * 4 + 2) * 2 = 4, so part 1106.
TEST_F(FinishingPreviewTest, TheCompositionFollowsTheRecord) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    std::string kind;
    // A case may list an index whose entry has no picture. That documents the index the digits
    // lead to, and the entry is dropped from the expectation before the comparison.
    std::vector<int> indexes;  // -1: the portrait sheet, -2: the landscape one
    bool result;
  };
  // The separators case shows the covers' digits at work: ((1 * 2 + 0) * 3 + 2) * 2 = 16, so part
  // 1190. The 4Up case shows one change moving several sections at once: the page goes to 20, its
  // colour part to 168 and the duplex marks to 272 and 592.
  const Case cases[] = {
      // Two pages up turn the sheet; an order neither listed one adds no page.
      {"2Up unknown order", {{"MultipleUp", "2Up"}, {"ImageOrder", "Regular_Vert"}}, "PCL",
       {-2, 160 + 0 * 4 + 0 * 2 + 0, 1146, 1154}, true},
      {"2Up", {{"MultipleUp", "2Up"}, {"ImageOrder", "Converse_Horz"}}, "PCL", {-2, 4 + 2 * 2, 160, 1146, 1154}, true},
      // Strip posters: the normal layout and the strip part, no crop marks.
      {"poster 1x3", {{"PageLayout", "Poster"}, {"PosterMode", "1x3"}, {"PosterCropMarks", "On"}}, "PCL",
       {-1, 0, 156, 1134 + 0, 1146, 1154}, true},
      {"poster 1x4 landscape",
       {{"PageLayout", "Poster"}, {"PosterMode", "1x4"}, {"Orientation", "Landscape"}},
       "PCL",
       {-2, 2, 158, 1134 + 3, 1147 + 3, 1154},
       true},
      {"poster 2x2 crop", {{"PageLayout", "Poster"}, {"PosterMode", "2x2"}, {"PosterCropMarks", "On"}}, "PCL",
       {1102 + ((1 * 2 + 0) * 4 + 1) * 2 + 0, 1138 + 1, 1146, 1154}, true},
      {"poster 3x3 mono", {{"PageLayout", "Poster"}, {"PosterMode", "3x3"}, {"ColorMode", "Mono"}}, "PCL",
       {1102 + ((0 * 2 + 0) * 4 + 2) * 2 + 0, 1146, 1154}, true},
      // Every page layout but "None" and "Poster" takes the booklet path.
      {"booklet", {{"PageLayout", "Booklet"}}, "PCL", {946 + 0, 954 + 0, 1066 + 0, 1146, 1154}, true},
      {"booklet of any name", {{"PageLayout", "PosterBooklet"}, {"BindEdge", "RightTop"}}, "PCL",
       {946 + 1, 954 + 2, 1066 + 2, 1146, 1154}, true},
      {"booklet subsets on PCL", {{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}}, "PCL",
       {946, 954, 1066, 1146, 1154}, true},
      {"booklet subsets on KTW", {{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}}, "KTW",
       {938, 946, 954, 1066, 1146, 1154}, true},
      {"booklet fold and staple",
       {{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}, {"BookletFinishing", "FoldAndStaple"}},
       "PCL",
       {942, 946, 954, 1066, 1098, 1146, 1154},
       true},
      // Duplex, staples and punch holes.
      {"duplex long edge", {{"Duplex", "DuplexLongEdge"}}, "PCL", {-1, 0, 156, 240, 560, 880, 1146, 1154}, true},
      {"4Up duplex staple punch",
       {{"MultipleUp", "4Up"},
        {"Duplex", "DuplexLongEdge"},
        {"StapleInMenu", "Staple1"},
        {"1Staple", "P_TL_L_TL"},
        {"PunchHoleInMenu", "2Hole"}},
       "PCL",
       {-1, 20 + ((0 * 2 + 0) * 4 + 0) * 4, 160 + 1 * 8, 256 + 1 * 16, 576 + 1 * 16, 880, 888 + 2, 914, 1146, 1154},
       true},
      // Status icons.
      {"collated covers banner",
       {{"Collate", "On"}, {"AddFrontCover", "On"}, {"PrintOnFrontCover", "2Sided"}, {"BannerSheet", "StartPage"}},
       "PCL",
       {-1, 0, 156, 1146, 1155, 1174 + (1 * 2 + 1)},
       true},
      {"separators and a blank cover on PS",
       {{"InsertSeparators", "On"}, {"AddFrontCover", "On"}, {"PrintOnFrontCover", "Off"}},
       "PS",
       {-1, 0, 156, 1146, 1154, 1174 + ((1 * 2 + 0) * 3 + 2) * 2},
       true},
      {"transparencies printed", {{"OHPInsertEnabled", "On"}, {"OHPInsertPrint", "Print"}}, "PCL",
       {-1, 0, 156, 1146, 1154, 1174 + 2 * 24}, true},
      {"overlay and header", {{"FormOverlay", "On"}, {"HFTimeToPrint", "On"}}, "PCL",
       {-1, 0, 156, 1146, 1154, 1246 + 5}, true},
      {"mixed sizes", {{"EnableMixSizePrint", "True"}}, "PCL", {-1, 0, 156, 1146, 1154, 1254}, true},
      {"folding", {{"FoldingType", "CTriFoldSingleOutside"}}, "PCL", {-1, 0, 156, 1146, 1154, 1256 + 2 * 2 + 1}, true},
      {"z-fold right", {{"ZFoldHalfSheet", "On"}, {"ZFoldHalfSheetOrientation", "RightBind"}}, "PCL",
       {-1, 0, 156, 1146, 1154, 1256 + 1}, true},
      {"rotation all", {{"ImageRotation", "All"}}, "PCL", {-1, 1, 157, 1146 + 3, 1154}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.values = PlainJob();
    // The kind goes into the settings as well as to the composer, because both depend on it: the
    // record codes the front cover by kind, and the composer decides by kind whether booklet
    // subsets are drawn.
    world_.values["PDLKind"] = c.kind;
    for (const auto& [f, v] : c.change) world_.values[f] = v;
    bool result = false;
    const std::vector<Part> got = Compose(Read(), c.kind, &result);
    std::vector<Part> want;
    // Turns the shorthand into parts. The two sheets are given with their numbers because they
    // have no index in the large table; the landscape sheet lies 8 further left and 12 lower than
    // the portrait one.
    for (int i : c.indexes)
      want.push_back(i == -1 ? Part{-1, 23301, 95, 15} : i == -2 ? Part{-1, 23302, 87, 27} : At(i));
    // Entries without a picture add nothing.
    std::erase_if(want, [](const Part& p) { return p.id == 0; });
    // Vector equality also checks the order, so a step that ran too early and was then covered by
    // another would fail here even with the right set of parts.
    EXPECT_EQ(got, want);
    EXPECT_EQ(result, c.result);
  }
}

// For KTW booklets with subsets the sheet step runs twice and one of its results is moved. The
// test looks at the distance between the two copies, not at their absolute places, so it stays
// valid if the table moves the sheet.
TEST_F(FinishingPreviewTest, KtwSubsetsDrawTheBookletSheetTwiceMoved) {
  struct Case {
    std::string orientation, nup, bind;
    // The place of the first sheet in the list minus that of the second. Turning the sheet swaps
    // 29 and 35 between the axes, and binding on the right flips the sign of the 35.
    int dx, dy;
  };
  // Sheet digit (2-up turns the sheet) and binding digit pick the move.
  const Case cases[] = {{"Portrait", "Auto", "LeftTop", 29, 35},
                        {"Portrait", "Auto", "RightTop", 29, -35},
                        {"Portrait", "Landscape", "LeftTop", 35, 29},
                        {"Portrait", "Landscape", "RightTop", -35, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nup + " " + c.bind);
    world_.values = PlainJob();
    world_.values["PageLayout"] = "Booklet";
    world_.values["MultipleUp"] = "2Up";
    world_.values["Divide"] = "AutoSubsets";
    world_.values["Orientation"] = c.orientation;
    world_.values["NupOrientation"] = c.nup;
    world_.values["BindEdge"] = c.bind;
    world_.values["PDLKind"] = "KTW";
    std::vector<FinishingPart> parts;
    // The composer keeps its own copy of the record, so passing the temporary from Read is enough.
    CFinishingComposer composer(Read(), "KTW");
    EXPECT_TRUE(composer.BuildParts(parts));
    std::vector<FinishingPart> sheets;
    for (const auto& p : parts)
      if (p.step == FinishingStep::BookletSheet) sheets.push_back(p);
    // An assertion that ends the test, because the lines below read both elements.
    ASSERT_EQ(sheets.size(), 2u);
    // The same index means the same picture: only the place of the copy may differ, not the sheet
    // chosen.
    EXPECT_EQ(sheets[0].index, sheets[1].index);
    EXPECT_EQ(sheets[0].part.x - sheets[1].part.x, c.dx);
    EXPECT_EQ(sheets[0].part.y - sheets[1].part.y, c.dy);
  }
}


// A tool tip that notes what is asked of it.
class RecordingToolTip : public CToolTip {
 public:
  // The text given at registration is not recorded. Whatever a test later reads as a tool's text
  // has therefore come through UpdateRectToolText.
  bool AddToolRect(UINT_PTR id, const RECT& rect, LPCWSTR) override {
    added.push_back(id);
    rects[id] = rect;
    return true;
  }
  LRESULT SetToolRect(UINT_PTR id, const RECT& rect) override {
    rects[id] = rect;
    return 1;
  }
  LRESULT UpdateRectToolText(UINT_PTR id, LPCWSTR text) override {
    // The text is copied during the call, so the record stays as it was even if the control later
    // reuses its buffer. The cast relies on wchar_t having 16 bits, as it does on Windows.
    texts[id] = reinterpret_cast<const char16_t*>(text);
    return 1;
  }
  // A vector and not a set, so that the count of six would also reveal a tool registered twice,
  // and the order of registration can be checked.
  std::vector<UINT_PTR> added;
  std::map<UINT_PTR, RECT> rects;
  std::map<UINT_PTR, std::u16string> texts;
};

// Adds what the tips need beyond the preview: display names and options for the features, and the
// string resources that join them. An entry reads as feature name, separator and option name, and
// entries are parted by a line break.
class FinishingToolTipTest : public FinishingPreviewTest {
 protected:
  void SetUp() override {
    FinishingPreviewTest::SetUp();
    // The first string stands between name and value and the second between entries. The last two
    // build the single line "Header/Footer: On", which replaces a list of the items chosen.
    world_.strings = {{26300, u": "}, {26301, u"\n"}, {26302, u"On"}, {20510, u"Header/Footer"}};
    auto feature = [&](const char* name, const char16_t* display, std::vector<Option> options) {
      world_.features[name] = Feature{display, std::move(options)};
    };
    feature("Orientation", u"Orientation", {{"Portrait", u"Portrait"}, {"Landscape", u"Landscape"}});
    feature("ImageRotation", u"Rotation", {{"Off", u"Off"}, {"Landscape", u"Landscape"}});
    feature("Collate", u"Collate", {{"Off", u"Off"}, {"On", u"On"}});
    // These features share one pattern of display name, "F-" plus the feature's own name, so an
    // expected text such as "F-AddBackCover: On" shows directly which feature produced it.
    for (const char* f : {"OHPInsertEnabled", "AddFrontCover", "AddBackCover", "InsertSeparators", "FormOverlay"})
      feature(f, std::u16string(u"F-").append(f, f + std::strlen(f)).c_str(), {{"Off", u"Off"}, {"On", u"On"}});
    feature("BannerSheet", u"Banner", {{"None", u"None"}, {"StartPage", u"Start"}});
    // The watermark has no options. Its tip shows the text wmName after the display name, as in
    // "Watermark: Draft".
    feature("Watermark", u"Watermark", {});
    feature("HFPrintedItems", u"Items", {{"UserName", u"User"}, {"Date", u"Date"}, {"Time", u"Time"}});
    feature("StapleInMenu", u"Staple", {{"Off", u"Off"}, {"Staple1", u"One"}});
    feature("PunchHoleInMenu", u"Punch", {{"None", u"None"}, {"2Hole", u"Two"}});
    feature("EnableMixSizePrint", u"Mixed", {{"False", u"Off"}, {"True", u"On"}});
    feature("FoldingType", u"Folding", {{"Off", u"Off"}, {"ZTriFoldSingleInside", u"Z"}});
    feature("ZFoldHalfSheet", u"Half Z", {{"Off", u"Off"}, {"On", u"On"}});
    // Collating is on so that the second cell has something to say from the start; with it off a
    // plain job would check the orientation cell only.
    world_.values["Collate"] = "On";
  }
  // The control is handed a plain pointer to tip_, which belongs to the fixture. The returned
  // control must go before the fixture does, as it will when a test keeps it in a local variable.
  std::unique_ptr<CFinishingBitmap> Make() {
    auto control = std::make_unique<CFinishingBitmap>(&host_, &world_.data, page_, "BMP_T016_FinishingBitmap");
    EXPECT_TRUE(control->Init(&tip_));
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    control->OnInit(init);
    return control;
  }
  // Goes through the control's Update, so the texts are refilled by the same route that decides on
  // repainting. Nothing is pumped, because the recording tool tip notes the calls at once.
  void Refresh(CFinishingBitmap& control) {
    CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
    control.Update(update);
  }
  // A tool that was never given a text reads as an empty string, because the map creates the
  // entry. An expected empty text therefore does not prove that an update took place.
  std::u16string Text(int tool) { return tip_.texts[CFinishingBitmapTT::kFirstToolId + tool]; }
  RECT Rect(int tool) { return tip_.rects[CFinishingBitmapTT::kFirstToolId + tool]; }
  RecordingToolTip tip_;
};

// Follows the six cells from a plain job, where only two of them speak, to a job that fills the
// others. A silent cell has both an empty rectangle and an empty text, so the mouse finds no tool
// there.
TEST_F(FinishingToolTipTest, TheSixCellsAndTheirTexts) {
  auto control = Make();
  ASSERT_EQ(tip_.added.size(), 6u);
  EXPECT_EQ(tip_.added.front(), 23300u);
  EXPECT_EQ(tip_.added.back(), 23305u);
  // The cells of the icon grid, relative to the control in the page.
  RECT item{};
  GetWindowRect(Item(101), &item);
  // GetWindowRect answers in screen coordinates while the tools are placed in the page's client
  // area. A RECT is two points in a row, hence the count of 2.
  MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&item), 2);
  EXPECT_EQ(Rect(0).left, item.left + 2);
  EXPECT_EQ(Rect(0).top, item.top);
  EXPECT_EQ(Rect(1).top, item.top + 32);
  // The cells are 32 wide at 96 dpi. Two columns start at 2 and 36, as the checks of cells 0 and 5
  // show.
  EXPECT_EQ(Rect(1).right - Rect(1).left, 32);
  EXPECT_EQ(Text(0), u"Orientation: Portrait");
  EXPECT_EQ(Text(1), u"Collate: On");
  // Nothing to say: no watermark, header, footer or overlay; no cover.
  for (int tool : {2, 3, 4, 5}) {
    const RECT r = Rect(tool);
    EXPECT_TRUE(IsRectEmpty(&r)) << tool;
    EXPECT_EQ(Text(tool), u"") << tool;
  }
  // A rotation joins the orientation; several header items give one line.
  world_.values["ImageRotation"] = "Landscape";
  // Two header items are switched on to show that the tip does not list them: the expected text
  // has one header and footer line however many are set.
  world_.values["HFUserNameToPrint"] = "On";
  world_.values["HFDateToPrint"] = "On";
  world_.values["FormOverlay"] = "On";
  world_.wide["wmName"] = u"Draft";
  world_.values["AddBackCover"] = "On";
  world_.values["BannerSheet"] = "StartPage";
  world_.values["StapleInMenu"] = "Staple1";
  world_.values["FoldingType"] = "ZTriFoldSingleInside";
  Refresh(*control);
  EXPECT_EQ(Text(0), u"Orientation: Portrait\nRotation: Landscape");
  // Covers are listed before the banner, and features left off add neither a line nor a line
  // break.
  EXPECT_EQ(Text(2), u"F-AddBackCover: On\nBanner: Start");
  EXPECT_EQ(Text(3), u"Watermark: Draft\nHeader/Footer: On\nF-FormOverlay: On");
  EXPECT_EQ(Rect(3).left, item.left + 2);
  EXPECT_EQ(Rect(3).top, item.top + 96);
  // A staple alone, without mixed sizes, shows nothing.
  RECT r = Rect(4);
  // A staple is set at this point, yet the cell stays empty. Its icon stands for mixed sizes, and
  // the staple only joins the text once mixed sizes are on, as the end of the test shows.
  EXPECT_TRUE(IsRectEmpty(&r));
  EXPECT_EQ(Text(4), u"");
  EXPECT_EQ(Text(5), u"Folding: Z");
  EXPECT_EQ(Rect(5).left, item.left + 36);
  EXPECT_EQ(Rect(5).top, item.top + 32);
  world_.values["EnableMixSizePrint"] = "True";
  Refresh(*control);
  // The staple comes first although it is the mixed sizes setting that opens the cell.
  EXPECT_EQ(Text(4), u"Staple: One\nMixed: On");
  EXPECT_EQ(Rect(4).left, item.left + 36);
  EXPECT_EQ(Rect(4).top, item.top);
}

// Two limits of the texts. A tool's buffer holds 256 characters with the terminator, so at most
// 255 are shown. The builders run one after another, and a failing one ends the round, leaving the
// later tools with their previous texts.
TEST_F(FinishingToolTipTest, ALongTextIsCutAndAFailingBuilderStopsTheRest) {
  // 300 characters exceed the buffer with the feature name alone, so the cut falls inside the name
  // and the value is lost entirely.
  world_.features["Orientation"].displayName = std::u16string(300, u'x');
  world_.values["FoldingType"] = "ZTriFoldSingleInside";
  auto control = Make();
  EXPECT_EQ(Text(0).size(), 255u);
  // The last element must be the terminator, since the tool tip receives the buffer as a
  // zero-terminated string.
  EXPECT_EQ(control->GetToolTips()->GetTools()[0].text[255], 0);
  EXPECT_EQ(Text(5), u"Folding: Z");
  // A cover whose name cannot be had fails its builder: the folding tool
  // keeps what it had, though the folding is gone.
  world_.features.erase("AddFrontCover");
  world_.values["AddFrontCover"] = "On";
  world_.values["FoldingType"] = "Off";
  Refresh(*control);
  EXPECT_EQ(Text(2), u"");
  EXPECT_EQ(Text(5), u"Folding: Z");
  world_.values["AddFrontCover"] = "Off";
  Refresh(*control);
  // The covers' builder succeeds again, so the round reaches the folding tool and clears the text
  // it had kept.
  EXPECT_EQ(Text(5), u"");
}

// Updating the text runs the output-bin rules first, and these may write a setting. A job saved to
// a mailbox cannot keep MainBin1, so the rules move it to CenterTray before the text is shown.
TEST_F(FinishingPreviewTest, TheOutputBinTextSettlesTheBin) {
  world_.elements["TXT_T016_OutputBin"] = Element{8, 103, 0, "OutputBin"};
  world_.features["OutputBin"] = Feature{u"Output Bin", {{"CenterTray", u"Centre"}, {"MainBin1", u"Bin 1"}}};
  world_.values["JobType"] = "SaveToMailBox";
  world_.values["OutputBin"] = "MainBin1";
  CStaticText_OutputBin text(&host_, &world_.data, page_, "TXT_T016_OutputBin", "TAB_T016");
  text.Init(nullptr);
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  EXPECT_EQ(text.Update(update), 1);
  EXPECT_EQ(world_.writes, std::vector<std::string>{"OutputBin=CenterTray"});
  // Settled: nothing more to write.
  text.Update(update);
  // The second update finds a bin the rules accept. A rule that wrote on each refresh would show
  // up as a second entry here.
  EXPECT_EQ(world_.writes.size(), 1u);
}

// The paper colour of the sample's part picture N, which tells the pictures
// apart (tools/make_preview_pictures.py).
COLORREF PictureColour(LONG n) {
  // The four ranges are numbered on from one another: 1 to 956, 957 to 1121, 1122 to 1187, and
  // from 1188. The low four bits darken red, the next four green, the rest blue. Picture 24157 has
  // i = 857 = 0x359, giving RGB(246, 250, 252). A number outside the ranges keeps 0 and gives
  // white.
  LONG i = 0;
  for (auto [first, last, base] : {std::array<LONG, 3>{23301, 24256, 1}, {26112, 26276, 957}, {27200, 27265, 1122},
                                   {55800, 56569, 1188}})
    if (n >= first && n <= last) i = base + n - first;
  return RGB(255 - (i & 15), 255 - ((i >> 4) & 15), 255 - (i >> 8));
}
// The two greys of the background. They cannot be mistaken for a part, because the blue of a
// picture colour stays at 248 or above.
bool IsPattern(COLORREF c) { return c == RGB(200, 200, 200) || c == RGB(240, 240, 240); }

// The preview of a table of jobs at 96 and 144 dpi, drawn through the
// picture control into a memory context and compared with its golden
// picture: magenta areas show the background pattern, every other pixel a part.
TEST_F(FinishingPreviewTest, ThePicturesOfJobs) {
  // The golden picture compares the whole area, and the checks after it explain a difference in
  // terms of single parts. Each job is drawn by a new control, so no stored record from the job
  // before can suppress a composition.
  struct Job {
    const char* name;
    std::map<std::string, std::string> change;
  };
  const Job jobs[] = {
      {"plain", {}},
      {"4up_duplex_staple_punch",
       {{"MultipleUp", "4Up"},
        {"Duplex", "DuplexLongEdge"},
        {"StapleInMenu", "Staple2"},
        {"PunchHoleInMenu", "3Hole"}}},
      {"ktw_booklet_subsets",
       {{"PDLKind", "KTW"}, {"PageLayout", "Booklet"}, {"MultipleUp", "2Up"}, {"Divide", "AutoSubsets"},
        {"BookletFinishing", "FoldAndStaple"}}},
      {"poster_2x2_crop", {{"PageLayout", "Poster"}, {"PosterMode", "2x2"}, {"PosterCropMarks", "On"}}},
      {"every_icon",
       {{"Collate", "On"}, {"ImageRotation", "Landscape"}, {"AddFrontCover", "On"}, {"InsertSeparators", "On"},
        {"FormOverlay", "On"}, {"HFDateToPrint", "On"}, {"EnableMixSizePrint", "True"},
        {"FoldingType", "ZTriFoldSingleInside"}}},
      {"2up_mono_landscape", {{"MultipleUp", "2Up"}, {"Orientation", "Landscape"}, {"ColorMode", "Mono"}}},
      {"9up_short_edge", {{"MultipleUp", "9Up"}, {"Duplex", "DuplexShortEdge"}, {"ImageOrder", "Converse_Horz"}}},
      {"poster_1x3", {{"PageLayout", "Poster"}, {"PosterMode", "1x3"}}},
  };
  for (int dpi : {96, 144}) {
    // The resolution belongs to the stand and not to the fixture, so it is set back to 96 at the
    // end for the tests that follow.
    Stand::Gdi::SetScreenDpi(dpi);
    // Integer division drops the half pixel: at 144 dpi the width is 203 * 144 / 96 = 304 and the
    // height 198.
    const int width = 203 * dpi / 96, height = 132 * dpi / 96;
    for (const Job& job : jobs) {
      SCOPED_TRACE(job.name);
      world_.values = PlainJob();
      for (const auto& [f, v] : job.change) world_.values[f] = v;
      // Comparing with a std::string compares the characters; two plain char pointers would
      // compare addresses.
      if (job.name == std::string("every_icon")) world_.wide["wmName"] = u"Draft";
      CFinishingBitmap control(&host_, &world_.data, page_, "BMP_T016_FinishingBitmap");
      ASSERT_TRUE(control.Init(nullptr));
      CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
      control.OnInit(init);
      // The client area the picture is made for, inside the sunken edge.
      RECT outer{}, client{};
      GetWindowRect(Item(101), &outer);
      GetClientRect(Item(101), &client);
      // The client rectangle starts at 0, so outer width minus client.right is the thickness of
      // the edges. Adding it to the wanted size makes the client area exactly width by height, the
      // size of the canvas.
      SetWindowPos(Item(101), nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
                   height + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
      // OnInit ran before the window got its final size. The layers are dropped and built again so
      // that the picture is composed for the new client area only.
      control.ClearLayers();
      control.BuildLayers();
      // The canvas starts black, which is neither a background grey nor a part colour, so an area
      // that was not drawn at all fails the checks below.
      RasterTest::Canvas canvas(width, height, 32, RGB(0, 0, 0));
      control.DrawLayers(canvas.dc, control.GetLayers());
      RasterTest::ExpectGolden(canvas.dc, std::string("finishing_") + job.name + "_" + std::to_string(dpi) + ".png");
      // Each part's inside shows its own picture, unless a later part lies over it.
      const auto& parts = control.GetComposedParts();
      ASSERT_FALSE(parts.empty());
      for (size_t i = 0; i < parts.size(); ++i) {
        // Three pixels in from the corner lies past the transparent frame, where the part has its
        // paper colour. The place is used as a canvas pixel at both resolutions, with no scaling
        // here.
        const POINT inside{parts[i].part.x + 3, parts[i].part.y + 3};
        bool covered = false;
        for (size_t j = i + 1; j < parts.size(); ++j) {
          const auto& later = parts[j].part;
          // Each later part is taken to cover 100 by 100 pixels, whatever its real size. This may
          // skip a pixel that is in fact visible, which costs a check but raises no false failure
          // for pictures up to that size.
          covered = covered || (inside.x >= later.x && inside.y >= later.y && inside.x < later.x + 100 &&
                                inside.y < later.y + 100);
        }
        if (!covered) {
          EXPECT_EQ(canvas.At(inside.x, inside.y), PictureColour(parts[i].part.id)) << parts[i].part.id;
        }
      }
      // The frames are transparent: the background pattern shows there and
      // wherever no part lies.
      EXPECT_TRUE(IsPattern(canvas.At(width - 1, height - 1)));
      // The corner of the last part is used because no later part can lie over it.
      EXPECT_TRUE(IsPattern(canvas.At(parts.back().part.x, parts.back().part.y)));
    }
  }
  Stand::Gdi::SetScreenDpi(96);
}

// Codes are put into the record directly, which reaches combinations the settings would not
// produce. The point is how far a failure spreads: some layouts go on after a failed step, and the
// icons follow only when the layout as a whole succeeded.
TEST(FinishingCompositionTest, AnUnlistedCodeFailsItsStep) {
  FinishingPreviewState plain{};
  // A record of zeros is not a plain job, since several fields count from 1. These values stand in
  // for what reading the plain settings would give.
  plain.orientation = plain.sheetOrientation = plain.duplex = plain.multipleUp = 1;
  plain.imageOrder = 3;
  plain.bannerSheet = 2;
  struct Case {
    const char* name;
    std::function<void(FinishingPreviewState&)> change;
    // Whether the status icons are still expected after the failure.
    bool icons;
  };
  const Case cases[] = {
      // The normal layout's answer is its last step's: a failing page step
      // leaves the icons, a failing punch step takes them.
      {"pages", [](auto& s) { s.multipleUp = 2, s.imageOrder = 0; }, true},
      {"punch", [](auto& s) { s.punchPosition = 7; }, false},
      {"punch holes", [](auto& s) { s.punchPosition = 1, s.punchHoles = 3; }, false},
      {"booklet sheet", [](auto& s) { s.pageLayout = 2, s.multipleUp = 3; }, false},
      {"booklet binding", [](auto& s) { s.pageLayout = 2, s.bindEdge = 2; }, false},
      {"poster orientation", [](auto& s) { s.pageLayout = 1, s.posterMode = 0x0202, s.orientation = 3; }, false},
      {"layout", [](auto& s) { s.pageLayout = 3; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinishingPreviewState s = plain;
    c.change(s);
    std::vector<FinishingPart> parts;
    CFinishingComposer composer(s, "PCL");
    composer.BuildParts(parts);
    // The collate icon stands for the whole row of icons: it is present in the plain record, and
    // none of the cases touches its field.
    const bool icon = std::any_of(parts.begin(), parts.end(),
                                  [](const auto& p) { return p.step == FinishingStep::CollateIcon; });
    EXPECT_EQ(icon, c.icons);
  }
  // A failing icon step affects only the answer.
  FinishingPreviewState s = plain;
  // Folding is the last icon step, so its failure becomes the answer of BuildParts, but the parts
  // added before it remain in the list.
  s.foldType = 7;
  std::vector<FinishingPart> parts;
  EXPECT_FALSE(CFinishingComposer(s, "PCL").BuildParts(parts));
  // The covers, overlay and mixed-size steps run in between but add nothing for this record, so
  // the collate icon is the last part.
  EXPECT_EQ(parts.back().step, FinishingStep::CollateIcon);
}

// Each staple position takes its own row of the staple section, by the
// sheet's orientation; the two kinds used while mixed sizes print (9 and 10)
// share the rows of positions 2 and 1.
TEST(FinishingCompositionTest, EveryStaplePositionTakesItsRow) {
  FinishingPreviewState plain{};
  plain.orientation = plain.duplex = plain.multipleUp = 1;
  plain.imageOrder = 3;
  plain.bannerSheet = 2;
  // Position -> row: 1 and 10 row 0, 2 and 9 row 1, 3-8 rows 2-7, 11-15 rows 8-12.
  const std::pair<int16_t, int> rows[] = {{1, 0},  {2, 1},  {3, 2},   {4, 3},   {5, 4},   {6, 5},
                                          {7, 6},  {8, 7},  {9, 1},   {10, 0},  {11, 8},  {12, 9},
                                          {13, 10}, {14, 11}, {15, 12}};
  for (int16_t sheet : {1, 2})
    for (const auto& [position, row] : rows) {
      SCOPED_TRACE(std::to_string(position) + " on sheet " + std::to_string(sheet));
      FinishingPreviewState s = plain;
      s.sheetOrientation = sheet;
      s.staplePosition = position;
      std::vector<FinishingPart> parts;
      CFinishingComposer(s, "PCL").BuildParts(parts);
      std::vector<int> staples;
      for (const auto& p : parts)
        if (p.step == FinishingStep::Staples) staples.push_back(p.index);
      // Comparing the whole list also proves that a position adds exactly one staple part.
      EXPECT_EQ(staples, std::vector<int>{888 + row * 2 + (sheet - 1)});
    }
  // No staple and an unlisted position add none.
  for (int16_t position : {0, 16}) {
    FinishingPreviewState s = plain;
    s.sheetOrientation = 1;
    s.staplePosition = position;
    std::vector<FinishingPart> parts;
    CFinishingComposer(s, "PCL").BuildParts(parts);
    // The other steps still add their parts, so the check looks for the staple step alone and not
    // for an empty list.
    EXPECT_TRUE(std::none_of(parts.begin(), parts.end(), [](const auto& p) { return p.step == FinishingStep::Staples; }))
        << position;
  }
}

// Over every combination of the fields the layouts' digits read, within and
// a little beyond their codes, each with a run of finishing and icon codes,
// no step reads outside its own section of the table.
TEST(FinishingCompositionTest, NoStepReadsOutsideItsSection) {
  const std::string kinds[] = {"PCL", "PS", "KTW"};
  const int16_t staples[] = {0, 1, 2, 4, 6, 7, 9, 10, 11, 14, 15, 16};
  const int16_t punches[] = {0, 1, 2, 3, 4, 5, 6};
  const int16_t posters[] = {0x0102, 0x0103, 0x0104, 0x0202, 0x0303, 0x0404, 0};
  size_t compositions = 0;
  // The parts reached, by index (a flag each: a set's insert for every part
  // of 200,000 compositions took most of the case unoptimised under the emulator).
  std::vector<char> reached(kFinishingPartCount, 0);
  int run = 0;
  for (int16_t layout : {0, 1, 2})
    for (int16_t up : {1, 2, 4, 8, 9, 16, 32, 5})
      for (int16_t orientation : {1, 2, 3})
        for (int16_t nup : {0, 1, 2, 3})
          for (int16_t order : {0, 1, 2, 3, 4, 5, 6, 7})
            for (uint8_t rotation : {0, 1, 2, 3, 4})
              for (int16_t sheet : {1, 2})
                for (int16_t duplex : {1, 2, 3}) {
                  ++run;
                  FinishingPreviewState s{};
                  s.pageLayout = layout, s.multipleUp = up, s.orientation = orientation, s.nupOrientation = nup;
                  s.imageOrder = order, s.imageRotation = rotation, s.sheetOrientation = sheet, s.duplex = duplex;
                  // The rest cycles with the run, each field at its own pace.
                  s.staplePosition = staples[run % 12];
                  // The divisor equals the number of entries in the list, here and for the
                  // posters. Adding an entry without changing it would leave the new one unused,
                  // and removing one would read past the end.
                  s.punchPosition = punches[run % 7];
                  s.posterMode = posters[run % 7];
                  s.divide = static_cast<uint8_t>(run % 3);
                  // Division comes first, then the remainder, so the value changes every third
                  // run: runs 3 to 5 give 1 and runs 6 to 8 give 0. The larger divisors further
                  // down make slower cycles, which mixes the fields without another nested loop.
                  s.monochrome = static_cast<int16_t>(run / 3 % 2);
                  s.posterCropMarks = run / 5 % 2;
                  s.foldAndStaple = run / 7 % 2;
                  s.bindEdge = static_cast<int16_t>(run / 11 % 2);
                  s.punchHoles = static_cast<uint8_t>(run / 13 % 3);
                  s.collate = run / 2 % 2;
                  s.foldType = static_cast<uint8_t>(run / 17 % 7);
                  s.zFoldBinding = static_cast<uint8_t>(run / 19 % 2);
                  s.foldOutside = static_cast<uint8_t>(run / 23 % 2);
                  s.mixedSize = run / 29 % 2;
                  s.transparencySeparators = run / 31 % 2;
                  s.transparencyPrint = static_cast<uint8_t>(run / 37 % 2);
                  s.separators = static_cast<int16_t>(run / 41 % 2);
                  s.backCover = static_cast<int16_t>(run / 43 % 2);
                  s.frontCover = static_cast<int16_t>(run / 47 % 2);
                  // Takes the codes 0 and 3, the latter being what a one-sided front cover on KTW
                  // is recorded as.
                  s.frontCoverSides = static_cast<int16_t>(run / 53 % 2 * 3);
                  s.frontCoverPrinted = run / 59 % 2;
                  s.bannerSheet = static_cast<uint8_t>(run / 61 % 3);
                  s.headerFooter = run / 67 % 2, s.watermark = static_cast<uint8_t>(run / 71 % 2);
                  s.formOverlay = static_cast<uint8_t>(run / 73 % 2);
                  for (const std::string& kind : kinds) {
                    std::vector<FinishingPart> parts;
                    CFinishingComposer(s, kind).BuildParts(parts);
                    ++compositions;
                    for (const auto& p : parts) {
                      // Index -1 marks an entry of the sheet table, which has no section in the
                      // large table. It must be sorted out before the index is used for a section
                      // check or as a position in the flags.
                      if (p.index < 0) {
                        ASSERT_EQ(p.step, FinishingStep::Sheet);
                        continue;
                      }
                      const FinishingSection section = SectionOf(p.step);
                      ASSERT_GE(p.index, section.first);
                      ASSERT_LE(p.index, section.last);
                      ASSERT_LT(p.index, static_cast<int>(kFinishingPartCount));
                      // Entries without a picture must be dropped while composing, so a part with
                      // number 0 in the list would mean that one slipped through.
                      ASSERT_NE(p.part.id, 0);
                      reached[static_cast<size_t>(p.index)] = 1;
                    }
                  }
                }
  // 69,120 records by three kinds make 207,360. The bound notices when someone shortens a loop and
  // thereby thins out the check.
  EXPECT_GT(compositions, 200000u);
  // Every section is reached.
  for (int step = 0; step <= static_cast<int>(FinishingStep::FoldingIcon); ++step) {
    const FinishingSection section = SectionOf(static_cast<FinishingStep>(step));
    // The sheet step is left out because its parts carry index -1 and set no flag. The loop counts
    // through the enum from 0 to FoldingIcon, so a step added after that one would need a new end
    // value here.
    if (static_cast<FinishingStep>(step) == FinishingStep::Sheet) continue;
    const size_t first = static_cast<size_t>(std::max(section.first, 0));
    // The section's last index is inclusive, while the search wants an end one past it, cut to the
    // size of the flags.
    const size_t end = std::min(static_cast<size_t>(section.last) + 1, reached.size());
    // Without this the section checks above would also pass for a step that adds no part in any
    // composition.
    EXPECT_TRUE(first < end && std::find(reached.begin() + first, reached.begin() + end, 1) != reached.begin() + end)
        << step;
  }
}

// Indexes are sums of a base and digits, so one entry inserted or lost would shift every later
// picture. The chosen entries are written out in full near the start of several sections, where
// such a shift shows at once.
TEST(FinishingPartTableTest, TheTableKeepsItsLayout) {
  const std::pair<int, FinishingPartEntry> telling[] = {
      {0, {23303, 104, 24, 2}},    {2, {23305, 96, 36, 2}},     {888, {23804, 97, 35, 3}},
      {1102, {23990, 93, 14, 2}},  {1146, {24157, 2, 0, 2}},    {1154, {24165, 2, 32, 2}},
      {1155, {24166, 2, 32, 2}},   {1174, {0, 0, 0, 0}},        {1246, {0, 0, 0, 0}},
      {1254, {24245, 36, 0, 2}},   {1255, {24246, 36, 0, 2}}};
  for (const auto& [i, e] : telling) {
    const auto& got = kFinishingPartTable[static_cast<size_t>(i)];
    EXPECT_EQ(got.id, e.id) << i;
    EXPECT_EQ(got.x, e.x) << i;
    EXPECT_EQ(got.y, e.y) << i;
    EXPECT_EQ(got.layer, e.layer) << i;
  }
  for (size_t i = 0; i < kFinishingPartCount; ++i) {
    const auto& e = kFinishingPartTable[i];
    // Entries without a picture are exempt from the ranges: their places and layers are not drawn,
    // and the ones listed above hold zeros.
    if (e.id == 0) continue;
    EXPECT_TRUE((e.id >= 23303 && e.id <= 24255) || (e.id >= 26181 && e.id <= 26276)) << i;
    // The bounds keep a part's upper left corner inside the 203 by 132 area of the preview at 96
    // dpi. They say nothing about its lower right corner, since the table holds no sizes.
    EXPECT_TRUE(e.x >= 2 && e.x <= 180 && e.y >= 0 && e.y <= 108) << i;
    EXPECT_TRUE(e.layer >= 1 && e.layer <= 3) << i;
  }
}

}  // namespace
}  // namespace Qvpf
