#include "replay_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "SettingsReaders.h"
#include "booklet.h"
#include "interpreter.h"
#include "job_setup.h"
#include "pjl/PjlAttribute.h"
#include "job_test_support.h"
#include "page_state.h"
#include "session.h"
#include "sheets.h"
#include "stream_test_support.h"
#include "xl_operators.h"

namespace Rk {
namespace {

// What the replay orders asked for, in order.
struct Step {
  char kind;  // 'p' page, 'b' blank side, 's' section break, 'r' graphics reset
  WORD page = 0;
  DWORD flags = 0;
  WORD partner = 0;
  WORD source = 0;
  DWORD sectionKind = 0;
  Qvpf::Matrix2x3 matrix;
};
std::vector<Step> g_log;

int RecordPage(RenderPdev*, WORD page, DWORD flags, const Qvpf::Matrix2x3* m, WORD partner, DWORD, LONG) {
  Step s{'p', page, flags, partner};
  if (m) s.matrix = m[0];
  g_log.push_back(s);
  return 0;
}
int RecordBlank(RenderPdev*, WORD source) {
  Step s{'b'};
  s.source = source;
  g_log.push_back(s);
  return 0;
}
int RecordBreak(RenderPdev*, WORD source, DWORD kind) {
  Step s{'s'};
  s.source = source;
  s.sectionKind = kind;
  g_log.push_back(s);
  return 0;
}
void RecordReset(RenderPdev*) { g_log.push_back(Step{'r'}); }
// Every spooled page is an A4 portrait page.
int A4Page(RenderPdev*, Qvpf::PaperGeometry* paper, LONG* landscape, WORD) {
  *paper = Qvpf::PaperGeometry{};
  paper->width = 2100, paper->height = 2970;
  paper->imageableLeft = paper->imageableTop = 42;
  paper->imageableWidth = 2016, paper->imageableHeight = 2886;
  *landscape = 0;
  return 0;
}

const ReplaySteps kRecorder = {&RecordPage, &RecordBlank, &RecordBreak, &RecordReset, &A4Page};

class ReplayOrdersTest : public Test::JobRecordTest {
 protected:
  void SetUp() override {
    JobRecordTest::SetUp();
    g_log.clear();
    SetReplaySteps(&kRecorder);
    pdev_->jobState2 |= kSpoolSetActive;
    Qvpf::PageLayoutRecord& l = pdev_->pageLayout;
    Qvpf::PaperGeometry a3{};
    a3.width = 2970, a3.height = 4200;
    a3.imageableLeft = a3.imageableTop = 42;
    a3.imageableWidth = 2886, a3.imageableHeight = 4116;
    l.sheet = a3;
    A4Page(nullptr, &l.logical, &l.logicalLandscape, 0);
    l.bookletBinding = 1;
  }
  void TearDown() override {
    SetReplaySteps(nullptr);
    JobRecordTest::TearDown();
  }
  void Spooled(WORD count, WORD first = 0) {
    pdev_->pageState.spoolFirstPage = first;
    pdev_->pageState.spoolPageCount = count;
  }
  std::vector<WORD> Pages() const {
    std::vector<WORD> pages;
    for (const Step& s : g_log)
      if (s.kind == 'p') pages.push_back(s.page);
    return pages;
  }
  std::string Kinds() const {
    std::string k;
    for (const Step& s : g_log) k += s.kind;
    return k;
  }
  int CountOf(char kind) const {
    return int(std::count_if(g_log.begin(), g_log.end(), [kind](const Step& s) { return s.kind == kind; }));
  }
  // The sides a booklet replay wrote: a page with flags 0x1F or 0x09 starts
  // one, a blank side is one.
  int BookletSides() const {
    int sides = 0;
    for (const Step& s : g_log) sides += s.kind == 'b' || (s.kind == 'p' && (s.flags == 0x1F || s.flags == 0x09));
    return sides;
  }
};

TEST_F(ReplayOrdersTest, TenPageBookletMakesThreeSheets) {
  pdev_->jobSettings.bookletMode = 1;
  Spooled(10);
  ASSERT_EQ(ReplayBooklet(pdev_), 0);
  EXPECT_EQ(BookletSides(), 6) << Kinds();
  std::vector<WORD> pages = Pages();
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<WORD>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "each page once";
  // The two positions past the end (65436) leave halves or sides blank: no
  // replay ever names them.
  for (const Step& s : g_log) {
    if (s.kind != 'p') continue;
    EXPECT_NE(s.page, Qvpf::kBookletBlank);
    if (s.flags == 0x09) EXPECT_LT(s.partner, s.page) << "the higher page goes first";
    if (s.flags == 0x0E) EXPECT_GT(s.partner, s.page);
    if (s.flags == 0x1F) EXPECT_EQ(s.partner, kNoPage);
  }
  const int singles = int(std::count_if(g_log.begin(), g_log.end(), [](const Step& s) {
    return s.kind == 'p' && s.flags == 0x1F;
  }));
  const int blanks = CountOf('b');
  EXPECT_EQ(singles + 2 * blanks, 2) << "two empty positions";
  EXPECT_EQ(g_log.back().kind, 'r') << "the graphics state is reset at the end";
  // The matrices place the pages on the sheet: two halves of one side differ.
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].flags, 0x09u);
  EXPECT_EQ(g_log[1].flags, 0x0Eu);
  EXPECT_NE(g_log[0].matrix.dx + g_log[0].matrix.dy, g_log[1].matrix.dx + g_log[1].matrix.dy);
}

// A booklet of A4 pages on A4 sheets, at 600 dots an inch: the sheet lies
// across the pages, so each page is turned a quarter into one half of the
// sheet's imageable box (99.2 to 4861.4 across, 99.2 to 6916.5 down, the
// fold at 3507.9). The page's length, 2886 tenths of a millimetre, fills
// the box's width of 2016: scale 2016 / 2886 = 0.69855 (its width would
// allow 3408.7 / 4762.2 = 0.7158). The page's top lands at the box's right
// edge, its left edge at the top of its half: y 99.2, or the fold plus the
// binding edge's rounding, 3508.
TEST_F(ReplayOrdersTest, BookletPagesOfTheSheetsSizeFillTheirHalf) {
  A4Page(nullptr, &pdev_->pageLayout.sheet, &pdev_->pageLayout.logicalLandscape, 0);
  pdev_->jobSettings.bookletMode = 1;
  // Three sheets, and one: a booklet of one sheet is placed as the outer
  // sheet of a longer one.
  for (int count : {12, 4}) {
    SCOPED_TRACE(count);
    g_log.clear();
    Spooled(count);
    ASSERT_EQ(ReplayBooklet(pdev_), 0);
    const float scale = 2016.0f / 2886.0f;
    std::set<WORD> upper, lower;
    for (const Step& s : g_log) {
      if (s.kind != 'p') continue;
      SCOPED_TRACE(s.page);
      EXPECT_NEAR(s.matrix.m11, 0, 1e-5);
      EXPECT_NEAR(s.matrix.m12, scale, 1e-4);
      EXPECT_NEAR(s.matrix.m21, -scale, 1e-4);
      EXPECT_NEAR(s.matrix.m22, 0, 1e-5);
      EXPECT_NEAR(s.matrix.dx, 4861.4, 0.5);
      if (std::abs(s.matrix.dy - 99.2) < 0.5)
        upper.insert(s.page);
      else if (std::abs(s.matrix.dy - 3508) < 0.5)
        lower.insert(s.page);
      else
        ADD_FAILURE() << "origin y " << s.matrix.dy;
    }
    // Each side holds one page in each half; the first and last page share
    // the outer side.
    std::set<WORD> odd, even;
    for (int p = 0; p < count; ++p) (p % 2 ? odd : even).insert(WORD(p));
    EXPECT_EQ(upper, odd);
    EXPECT_EQ(lower, even);
  }
}

TEST_F(ReplayOrdersTest, BookletOutsideBookletModeFails) {
  Spooled(4);
  EXPECT_EQ(ReplayBooklet(pdev_), -1);
  pdev_->jobSettings.bookletMode = 1;
  pdev_->jobState2 &= ~kSpoolSetActive;
  EXPECT_EQ(ReplayBooklet(pdev_), 0) << "without a set nothing is done";
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(ReplayBookletRange(pdev_, 5, 4, 0), -1) << "last before first";
}

TEST_F(ReplayOrdersTest, SubsetKindTwoReplaysEveryEightPages) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.bookletMode = 1;
  snap.spoolAll = 1;
  snap.bookletSubsetKind = 2;
  snap.bookletSubsetSize = 2;
  Spooled(16);
  ASSERT_EQ(ReplayBooklet(pdev_), 0);
  const std::vector<WORD> pages = Pages();
  ASSERT_EQ(pages.size(), 16u);
  // Two booklets of 8 pages: the first four sides hold pages 0-7 only.
  std::set<WORD> first(pages.begin(), pages.begin() + 8), second(pages.begin() + 8, pages.end());
  EXPECT_EQ(*first.rbegin(), 7);
  EXPECT_EQ(*second.begin(), 8);
  EXPECT_EQ(BookletSides(), 8);
  EXPECT_EQ(CountOf('r'), 2) << "a reset after each subset";
  // In reverse order the last subset comes first.
  g_log.clear();
  snap.reverseOrder = 1;
  ASSERT_EQ(ReplayBooklet(pdev_), 0);
  EXPECT_GE(Pages().front(), 8);
}

TEST_F(ReplayOrdersTest, SubsetKindOneSplitsTheSet) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.bookletMode = 1;
  snap.bookletSubsetKind = 1;
  snap.bookletSubsetSize = 1;
  Spooled(8, 3);
  ASSERT_EQ(ReplayBooklet(pdev_), 0);
  const std::vector<WORD> pages = Pages();
  ASSERT_EQ(pages.size(), 8u);
  EXPECT_EQ(std::set<WORD>(pages.begin(), pages.begin() + 4), (std::set<WORD>{3, 4, 5, 6}));
  EXPECT_EQ(std::set<WORD>(pages.begin() + 4, pages.end()), (std::set<WORD>{7, 8, 9, 10}));
}

TEST_F(ReplayOrdersTest, ManualDuplexBookletPasses) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.bookletMode = 1;
  snap.manualDuplex = 1;
  Spooled(8);
  // The sides of each pass, by the pages they hold.
  auto sidesOfPass = [&](DWORD pass) {
    g_log.clear();
    pdev_->pageState.passFlags = pass;
    EXPECT_EQ(ReplayBooklet(pdev_), 0);
    std::vector<std::set<WORD>> sides;
    for (const Step& s : g_log) {
      if (s.kind != 'p') continue;
      if (s.flags != 0x0E) sides.emplace_back();
      sides.back().insert(s.page);
    }
    return sides;
  };
  // Sides of a 2-sheet booklet, inner sheet first: 0 {3, 4}, 1 {2, 5}, 2 {1, 6},
  // 3 {0, 7}. Pass 1 writes the odd sides, pass 2 the even ones.
  const std::vector<std::set<WORD>> pass1 = sidesOfPass(kPassFirst);
  const std::vector<std::set<WORD>> pass2 = sidesOfPass(kPassSecond);
  ASSERT_EQ(pass1.size(), 2u);
  ASSERT_EQ(pass2.size(), 2u);
  for (const auto& side : pass1) EXPECT_TRUE(side == (std::set<WORD>{2, 5}) || side == (std::set<WORD>{0, 7}));
  for (const auto& side : pass2) EXPECT_TRUE(side == (std::set<WORD>{3, 4}) || side == (std::set<WORD>{1, 6}));
  EXPECT_EQ(pdev_->pageState.countedPages, 8) << "each pass counts the four sides";
  // Counting only: the sides are counted, nothing is written.
  g_log.clear();
  pdev_->pageState.countedPages = 0;
  pdev_->pageState.passFlags = kPassCounting;
  snap.spoolAll = 1;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(pdev_->pageState.countedPages, 4);
}

TEST_F(ReplayOrdersTest, ManualDuplexWholeJobPasses) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.spoolAll = 1;
  snap.manualDuplex = 1;
  Spooled(5);
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  // Pass 1 the backs, the last first; pass 2 the fronts.
  EXPECT_EQ(Pages(), (std::vector<WORD>{3, 1, 0, 2, 4}));
  EXPECT_EQ(pdev_->pageState.passFlags & (kPassFirst | kPassSecond), 0u);
  g_log.clear();
  pdev_->pageLayout.mediaSource = 4;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Pages(), (std::vector<WORD>{1, 3, 0, 2, 4}));
  // Counting mode: one copy of the pages counted, nothing written.
  g_log.clear();
  snap.driverCollation = 1;
  snap.copyCount = 3;
  pdev_->pageState.passFlags = kPassCounting;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(pdev_->pageState.countedPages, 5);
}

// The counting replay the job header asks for: with 3 copies collated by the
// driver, the second pass starts at copies x (pages div 2) + 1.
TEST_F(ReplayOrdersTest, CountingGivesTheSecondPassStart) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.spoolAll = 1;
  snap.manualDuplex = 1;
  snap.driverCollation = 1;
  snap.copyCount = 3;
  const struct {
    WORD pages;
    bool booklet;
    uint16_t side2Start;
  } cases[] = {{6, false, 10}, {7, false, 10}, {8, true, 7}};  // a booklet of 8 pages has 4 sides
  for (const auto& c : cases) {
    snap.bookletMode = c.booklet ? 1 : 0;
    snap.spoolAll = c.booklet ? 0 : 1;  // a booklet is counted without whole-job spooling
    Spooled(c.pages);
    pdev_->pageState.countedPages = 0;
    pdev_->pageState.passFlags = kPassCounting;
    ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
    Qvpf::PjlJobCounters counters;
    ASSERT_EQ(ComputeJobCounters(&snap, c.pages, pdev_->pageState.countedPages, snap.copyCount, &counters), 0);
    EXPECT_EQ(counters.side2Start, c.side2Start) << c.pages;
  }
  EXPECT_TRUE(g_log.empty()) << "counting writes nothing";
  pdev_->pageState.passFlags = 0;
  EXPECT_EQ(ReplaySpooledJob(pdev_), -1) << "a whole-job replay needs whole-job spooling";
}

TEST_F(ReplayOrdersTest, ReverseOrderCollatedCopies) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.spoolAll = 1;
  snap.reverseOrder = 1;
  snap.driverCollation = 1;
  snap.copyCount = 3;
  pdev_->pageState.currentSource = 2;
  Spooled(4);
  pdev_->pdl.transform.compare = true;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Kinds(), "ppppsppppspppp");
  EXPECT_EQ(Pages(), (std::vector<WORD>{3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0}));
  for (const Step& s : g_log) {
    if (s.kind == 's') {
      EXPECT_EQ(s.source, 2);
      EXPECT_EQ(s.sectionKind, 1u);
    }
    if (s.kind == 'p') EXPECT_EQ(s.flags, 0x01u);
  }
  EXPECT_TRUE(pdev_->pdl.transform.compare) << "the compare is back on after the replay";
  // Without driver collation one copy.
  g_log.clear();
  snap.driverCollation = 0;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Kinds(), "pppp");
  pdev_->jobState2 &= ~kSpoolSetActive;
  EXPECT_EQ(ReplaySpooledJob(pdev_), -1) << "no active set";
}

TEST_F(ReplayOrdersTest, ClosingInterposerAndInsertedSheets) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.spoolAll = 1;
  snap.closingInterposer = 1;
  snap.closingTray = 5;
  pdev_->pageState.currentSource = 5;
  Spooled(2);
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Kinds(), "pprsb") << "after the pages: reset, break (its tray is current), blank side";
  EXPECT_EQ(g_log.back().source, 5);
  g_log.clear();
  snap.reverseOrder = 1;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Kinds(), "rbspp") << "in reverse order the interposer comes first";
  EXPECT_EQ(g_log[2].sectionKind, 2u);
  g_log.clear();
  snap.closingInterposer = 0;
  snap.insertMode = 2;
  snap.insertSource = 3;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Kinds(), "ppb") << "reverse order: the inserted blank side last";
  EXPECT_EQ(g_log.back().source, 3);
  g_log.clear();
  snap.reverseOrder = 0;
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Kinds(), "bspp");
}

TEST_F(ReplayOrdersTest, PosterTilesOfOnePage) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.posterMode = 1;
  Qvpf::PageLayoutRecord& l = pdev_->pageLayout;
  l.sheet = l.logical;  // tiles of A4 sheets
  l.posterColumns = l.posterRows = 2;
  ASSERT_EQ(ReplayPosterTiles(pdev_, 0), 0);
  ASSERT_EQ(g_log.size(), 4u);
  std::set<std::pair<int, int>> offsets;
  for (const Step& s : g_log) {
    EXPECT_EQ(s.kind, 'p');
    EXPECT_EQ(s.flags, 0x09u) << "each tile with its own page start and transform";
    offsets.insert({int(std::lround(s.matrix.dx)), int(std::lround(s.matrix.dy))});
  }
  EXPECT_EQ(offsets.size(), 4u) << "the page moved by one tile each time";
  // Neighbouring tiles differ by one tile size in one direction.
  const float tileWidth = Qvpf::ScaleToDeviceUnits(2016, 600);
  EXPECT_NEAR(std::abs(g_log[1].matrix.dx - g_log[0].matrix.dx) + std::abs(g_log[1].matrix.dy - g_log[0].matrix.dy),
              tileWidth, 1.0f);
  const std::vector<Step> forward = g_log;
  g_log.clear();
  snap.reverseOrder = 1;
  ASSERT_EQ(ReplayPosterTiles(pdev_, 0), 0);
  ASSERT_EQ(g_log.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(g_log[i].matrix.dx, forward[3 - i].matrix.dx) << "last tile to first";
    EXPECT_FLOAT_EQ(g_log[i].matrix.dy, forward[3 - i].matrix.dy);
  }
  // Whole-job replay of a poster job replays the tiles of each page.
  g_log.clear();
  snap.reverseOrder = 0;
  snap.spoolAll = 1;
  Spooled(2);
  ASSERT_EQ(ReplaySpooledJob(pdev_), 0);
  EXPECT_EQ(Pages(), (std::vector<WORD>{0, 0, 0, 0, 1, 1, 1, 1}));
}


// A whole booklet job through the sheets and the spool, printed by the real
// interpreter.
class BookletPrintTest : public JobTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    System62();
    SetSheetServices(nullptr);
    PlainLayoutItems();
    items_[322] = 0;  // booklet binding 1
  }
  Qvpf::Testing::RenderedPage PrintBooklet(int pages, const int16_t (&box)[4]);
};

// Every page of the booklet paints one black rectangle (page units); the
// first side of the job comes back rendered at 75 dots an inch.
Qvpf::Testing::RenderedPage BookletPrintTest::PrintBooklet(int pages, const int16_t (&box)[4]) {
  pdev_->jobSettings.bookletMode = 1;
  pdev_->jobSettings.sidesPerSheet = 2;
  pdev_->jobSettings.pagesPerSheet = 1;
  Qvpf::Testing::RenderedPage none;
  none.error = "the job was not written";
  if (ReadLayoutSettings(&pdev_->pageLayout, pdev_, &pdev_->jobSettings) != 0 || BeginXlSession(pdev_) != 0)
    return none;
  for (int i = 0; i < pages; ++i) {
    if (!(pdev_->jobState & kJobSheetOpen) && BeginSheet(pdev_) != 0) return none;
    if (BeginLogicalPage(pdev_) != 0) return none;
    Qvpf::PdlState& s = pdev_->pdl;
    if ((Qvpf::XlSetColorSpace(s, 1) | Qvpf::XlSetBrushGray(s, 0) | Qvpf::XlSetPenNull(s) | Qvpf::XlNewPath(s) |
         Qvpf::XlRectangle(s, box[0], box[1], box[2], box[3]) | Qvpf::XlPaintPath(s)) != 0)
      return none;
    if (EndLogicalPage(pdev_) != 0) return none;
  }
  if (EndDocumentSheets(pdev_) != 0 || ReplayBooklet(pdev_) != 0 || EndXlSession(pdev_) != 0) return none;
  return Qvpf::Testing::RenderFirstPage(Bytes(All()), 75);
}

// Twelve A4 pages as a booklet on A4 sheets (three sheets), each page with
// a black square 600-1200 units (1-2 inches) into it. The outer side holds
// page 11 in the upper half and page 0 in the lower, turned a quarter at
// scale 2016 / 2886 = 0.69855: a page point (u, v) lands at
// x = 4861.4 - 0.69855 v, y = 99.2 (upper) or 3508 (lower) + 0.69855 u.
// The squares cover x 4023-4442 and y 518-937 and 3927-4346; at 75 dots an
// inch x 503-555, y 65-117 and 491-543.
TEST_F(BookletPrintTest, ARealInterpreterPrintsTheOuterSideOfABooklet) {
  const Qvpf::Testing::RenderedPage page = PrintBooklet(12, {600, 600, 1200, 1200});
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  EXPECT_LT(page.Gray(529, 91), 64) << "page 11's square";
  EXPECT_LT(page.Gray(529, 517), 64) << "page 0's square";
  for (auto [x, y] : std::vector<std::pair<int, int>>{{490, 91}, {570, 91}, {529, 50}, {529, 130}, {490, 517},
                                                       {570, 517}, {529, 478}, {529, 556}})
    EXPECT_GT(page.Gray(x, y), 192) << "beside a square at " << x << ", " << y;
}

// A booklet of one sheet: pages 3 (upper half) and 0 (lower) on its outer
// side, placed as on the outer sheet above. Each page is black over its
// whole printable area, u 0-4762 and v 0-6817, so page 3 covers
// x 99.3-4861.4, y 99.2-3425.7 and page 0 y 3508-6834.5; at 75 dots an inch
// x 12.4-607.7, y 12.4-428.2 and 438.5-854.3. The fold (438.5) and the
// printable box's far edges stay white beside them.
TEST_F(BookletPrintTest, AOneSheetBookletKeepsItsPagesOnTheirHalves) {
  const Qvpf::Testing::RenderedPage page = PrintBooklet(4, {0, 0, 4762, 6817});
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  struct Probe {
    int x, y;
    bool ink;
    const char* where;
  };
  for (const Probe& p : std::vector<Probe>{{300, 16, true, "page 3 at its top"},
                                           {300, 425, true, "page 3 before the fold"},
                                           {300, 433, false, "between page 3 and the fold"},
                                           {300, 437, false, "at the fold"},
                                           {300, 442, true, "page 0 after the fold"},
                                           {300, 851, true, "page 0 at its bottom"},
                                           {300, 860, false, "below page 0"},
                                           {16, 300, true, "page 3 at its left"},
                                           {604, 300, true, "page 3 at its right"},
                                           {612, 300, false, "right of page 3"},
                                           {612, 700, false, "right of page 0"}}) {
    if (p.ink)
      EXPECT_LT(page.Gray(p.x, p.y), 64) << p.where;
    else
      EXPECT_GT(page.Gray(p.x, p.y), 192) << p.where;
  }
}

}  // namespace
}  // namespace Rk
