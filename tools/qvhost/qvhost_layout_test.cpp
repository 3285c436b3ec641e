// Page layouts printed through "qvhost print" on the host-based core: the
// job is rendered by the real interpreter and the pages are looked at where
// the layout puts things. The pictures land in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics_state_balance.h"
#include "interpreter.h"
#include "qvhost_testing.h"

namespace qvhost_layout {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

constexpr int kDpi = 75;

class QvHostLayoutTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }

  // Prints the sample document, writes its pages as pictures named after
  // `picture` and gives the job's bytes.
  std::vector<uint8_t> Print(const std::string& picture) {
    const std::string file = Machine() + "/job.pxl";
    Output o = Qv({"print", "--out", file});
    EXPECT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const std::string cmd = "'" + Qvpf::Testing::InterpreterPath() + "' -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r" +
                            std::to_string(kDpi) + " -o '" QV_WM_PAGES "/" + picture + "-%d.png' '" + file +
                            "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return std::vector<uint8_t>(job.begin(), job.end());
  }

  // The sample printed with the sides, orientation and pages per sheet
  // given: without the overlay that `overlay` (a qvhost command) chooses,
  // then with it.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> PrintWithoutAndWith(const char* duplex,
                                                                             const char* orientation,
                                                                             const char* multipleUp,
                                                                             const std::string& picture,
                                                                             const std::vector<std::string>& overlay) {
    QvHostTesting::InstallTheSample(Machine());
    EXPECT_EQ(Qv({"set", std::string("Duplex=") + duplex, std::string("Orientation=") + orientation,
                  std::string("MultipleUp=") + multipleUp})
                  .code,
              0);
    const std::string name = picture + "-" + duplex + "-" + orientation + "-" + multipleUp;
    std::vector<uint8_t> plain = Print(name + "-none");
    EXPECT_EQ(Qv(overlay).code, 0);
    return {std::move(plain), Print(name)};
  }

  static Qvpf::Testing::RenderedPage Page(const std::vector<uint8_t>& job, int number) {
    Qvpf::Testing::RenderedPage p = Qvpf::Testing::RenderPage(job, kDpi, number);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.diagnostics, "");
    return p;
  }
};

// Dark pixels in a box given in inches.
int Dark(const Qvpf::Testing::RenderedPage& p, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (int y = int(y0 * kDpi); y < int(y1 * kDpi); ++y)
    for (int x = int(x0 * kDpi); x < int(x1 * kDpi); ++x)
      if (p.Gray(x, y) < 128) ++n;
  return n;
}

// Whether a row of the box (inches) is dark over most of its width: a
// horizontal line.
bool HasHorizontalLine(const Qvpf::Testing::RenderedPage& p, double x0, double y0, double x1, double y1) {
  for (int y = int(y0 * kDpi); y < int(y1 * kDpi); ++y) {
    int n = 0;
    for (int x = int(x0 * kDpi); x < int(x1 * kDpi); ++x)
      if (p.Gray(x, y) < 160) ++n;
    if (n > int((x1 - x0) * kDpi * 0.8)) return true;
  }
  return false;
}

// How the page lies on its tiles.
enum PosterShape {
  kGrid,        // enlarged upright over the grid
  kTurned,      // a portrait page over a strip: turned a quarter (its top to the left) over sheets side by side
  kAcross,      // a landscape page over a strip: enlarged upright across sheets side by side
  kTurnedGrid,  // a landscape page over a grid: turned a quarter (its top to the left), as on one sheet
};

struct PosterCase {
  const char* mode;
  int across, down;  // the tiles printed
  bool cropMarks;
  PosterShape shape = kGrid;
  const char* orientation = "Portrait";
};

// Whether a column of the box (inches) is dark over most of its height: a
// vertical line.
bool HasVerticalLine(const Qvpf::Testing::RenderedPage& p, double x0, double y0, double x1, double y1) {
  for (int x = int(x0 * kDpi); x < int(x1 * kDpi); ++x) {
    int n = 0;
    for (int y = int(y0 * kDpi); y < int(y1 * kDpi); ++y)
      if (p.Gray(x, y) < 160) ++n;
    if (n > int((y1 - y0) * kDpi * 0.8)) return true;
  }
  return false;
}

class QvHostPosterTest : public QvHostLayoutTest, public testing::WithParamInterface<PosterCase> {};

// Each page of the document is enlarged over across x down sheets, tile by
// tile from the top left; with crop marks every tile carries them at the
// corners of the sheet's printable area, without them those corners stay
// blank.
TEST_P(QvHostPosterTest, EveryPagePrintsItsTilesWithTheCropMarksAsSet) {
  const PosterCase c = GetParam();
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "PageLayout=Poster", std::string("PosterMode=") + c.mode,
                std::string("PosterCropMarks=") + (c.cropMarks ? "On" : "Off"),
                std::string("Orientation=") + c.orientation})
                .code,
            0);
  const std::string name = std::string("poster-") + c.mode + (c.cropMarks ? "-marks" : "") + "-" + c.orientation;
  const std::vector<uint8_t> job = Print(name);
  EXPECT_EQ(QvHostTesting::UnbalancedGraphicsState(std::string(job.begin(), job.end())), "");
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(job, kDpi);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  const int tiles = c.across * c.down;
  ASSERT_EQ(all.pages, 2 * tiles) << "two pages of " << tiles << " tiles";

  for (int side = 1; side <= 2 * tiles; ++side) {
    const Qvpf::Testing::RenderedPage p = Page(job, side);
    ASSERT_NEAR(p.width, 8.5 * kDpi, 1);
    // The printable area's corners: a quarter inch in from each edge.
    const double w = 8.5, h = 11;
    const int corners[4] = {Dark(p, 0.05, 0.05, 0.45, 0.45), Dark(p, w - 0.45, 0.05, w - 0.05, 0.45),
                            Dark(p, 0.05, h - 0.45, 0.45, h - 0.05), Dark(p, w - 0.45, h - 0.45, w - 0.05, h - 0.05)};
    for (int k = 0; k < 4; ++k) {
      if (c.cropMarks) {
        EXPECT_GT(corners[k], kDpi / 4) << "side " << side << " corner " << k;
      } else if (k == 0 && (side - 1) % tiles == 0) {
        EXPECT_EQ(corners[k], 0) << "side " << side << ": the first tile's corner is blank";
      }
    }
  }
  const Qvpf::Testing::RenderedPage first = Page(job, 1);
  const Qvpf::Testing::RenderedPage last = Page(job, tiles);
  if ((c.shape == kTurned || c.shape == kAcross) && tiles > 2) {
    // A strip of letter sheets enlarges the page as much as two of them do:
    // by its short side onto a sheet's long side, 13.8 inches along the
    // strip. It lies in the middle of the strip, the same on either page of
    // the document: over three sheets it reaches from the right half of the
    // first (5.4 inches in) to the left half of the last (3.1 inches in),
    // so that every sheet carries part of it; over four, from 1.4 inches
    // into the second sheet to 7.1 inches into the third.
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(page + 1);
      std::vector<int> ink;
      for (int tile = 1; tile <= tiles; ++tile) ink.push_back(Dark(Page(job, page * tiles + tile), 0.5, 0.5, 8.0, 10.5));
      const Qvpf::Testing::RenderedPage head = Page(job, page * tiles + (tiles == 3 ? 1 : 2));
      const Qvpf::Testing::RenderedPage tail = Page(job, page * tiles + (tiles == 3 ? 3 : 3));
      if (tiles == 3) {
        for (int tile = 0; tile < tiles; ++tile) EXPECT_GT(ink[tile], kDpi) << "tile " << tile + 1 << " carries part";
        EXPECT_EQ(Dark(head, 0.5, 0.5, 5.1, 10.5), 0) << "the page begins in the first tile's right half";
        EXPECT_GT(Dark(head, 5.6, 0.5, 8.0, 10.5), kDpi);
        EXPECT_GT(Dark(tail, 0.5, 0.5, 2.9, 10.5), kDpi);
        EXPECT_EQ(Dark(tail, 3.4, 0.5, 8.0, 10.5), 0) << "the page ends in the last tile's left half";
      } else {
        EXPECT_EQ(ink[0], 0);
        EXPECT_EQ(ink[3], 0);
        EXPECT_EQ(Dark(head, 0.5, 0.5, 1.1, 10.5), 0) << "the page begins 1.4 inches into the second tile";
        EXPECT_GT(Dark(head, 1.6, 0.5, 8.0, 10.5), kDpi);
        EXPECT_GT(Dark(tail, 0.5, 0.5, 6.9, 10.5), kDpi);
        EXPECT_EQ(Dark(tail, 7.4, 0.5, 8.0, 10.5), 0) << "the page ends 7.1 inches into the third tile";
      }
    }
    return;
  }
  if (c.shape == kTurned || c.shape == kAcross) {
    // A strip of two letter sheets enlarges the page by its short side onto
    // a sheet's long side: it lies on both.
    const Qvpf::Testing::RenderedPage second = Page(job, 2);
    if (c.shape == kTurned) {
      // The page's frame, enlarged: its top side runs down the first sheet
      // a little in from its left edge, its bottom side down the second
      // sheet about three inches short of its right edge.
      EXPECT_TRUE(HasVerticalLine(first, 0.55, 1.0, 1.1, 10.0)) << "the frame's top side on the first tile";
      EXPECT_TRUE(HasHorizontalLine(first, 1.2, 0.55, 8.0, 1.1)) << "the frame's left side crosses the first tile";
      EXPECT_TRUE(HasVerticalLine(second, 4.8, 1.0, 5.8, 10.0)) << "the frame's bottom side on the second tile";
      EXPECT_FALSE(HasVerticalLine(second, 6.0, 1.0, 8.0, 10.0)) << "nothing of the page beyond it";
      EXPECT_FALSE(HasVerticalLine(first, 1.2, 1.0, 8.0, 10.0)) << "no frame side upright in the first tile";
    } else {
      // The page's frame, enlarged: its top and bottom lines run across the
      // whole first sheet and on into the second, whose middle its right
      // side crosses upright; nothing of the page beyond it.
      EXPECT_TRUE(HasHorizontalLine(first, 1.2, 0.5, 8.0, 1.2)) << "the frame's top line on the first tile";
      EXPECT_TRUE(HasHorizontalLine(first, 1.2, 9.6, 8.0, 10.5)) << "the frame's bottom line on the first tile";
      EXPECT_TRUE(HasHorizontalLine(second, 0.5, 0.5, 4.5, 1.2)) << "the frame's top line goes on over the second tile";
      EXPECT_TRUE(HasVerticalLine(second, 4.5, 1.0, 6.5, 10.0)) << "the frame's right side on the second tile";
      EXPECT_EQ(Dark(second, 7.0, 1.0, 8.0, 10.0), 0) << "nothing of the page beyond it";
    }
    return;
  }
  if (c.shape == kTurnedGrid) {
    // The landscape page turned over the grid fills it: enlarged `across`
    // times, its frame lies about half an inch in from each side, so a
    // frame side runs `d` inches in from the sheet's edge. The page's top
    // runs down the grid's left column, its left side along the bottom row.
    const double d = 0.25 + 0.46 * c.across;
    // The first tile holds the page's top left: its top side upright near
    // the sheet's left edge, its left side across near the bottom.
    EXPECT_TRUE(HasVerticalLine(first, d - 0.3, 1.0, d + 0.3, 10.0)) << "the frame's top side on the first tile";
    EXPECT_TRUE(HasHorizontalLine(first, d + 0.3, 11 - d - 0.3, 8.0, 11 - d + 0.3))
        << "the frame's left side on the first tile";
    // The next tile goes on along the page's top, not up its left side.
    const Qvpf::Testing::RenderedPage second = Page(job, 2);
    EXPECT_TRUE(HasVerticalLine(second, d - 0.3, d + 0.3, d + 0.3, 10.0)) << "the frame's top side on the second tile";
    EXPECT_FALSE(HasHorizontalLine(second, d + 0.3, 11 - d - 0.3, 8.0, 11 - d + 0.3))
        << "the frame's left side is not on the second tile";
    // The last tile holds the page's bottom right: its bottom side upright
    // short of the sheet's right edge, its right side across near the top,
    // nothing of the page beyond them.
    EXPECT_TRUE(HasVerticalLine(last, 8.5 - d - 0.3, d + 0.3, 8.5 - d + 0.3, 10.0))
        << "the frame's bottom side on the last tile";
    EXPECT_TRUE(HasHorizontalLine(last, 0.5, d - 0.3, 8.5 - d - 0.3, d + 0.3)) << "the frame's right side on the last tile";
    EXPECT_EQ(Dark(last, 8.5 - d + 0.3, 1.0, 8.1, 10.0), 0) << "nothing of the page beyond it";
    return;
  }
  // The first tile of page 1 holds the top left of the page's frame,
  // enlarged: its top line runs from about `across` half inches in to the
  // tile's right edge.
  const double margin = 0.5 * c.across;
  EXPECT_TRUE(HasHorizontalLine(first, margin + 0.5, margin * 0.6, 8.0, margin * 1.6 + 0.4))
      << "the frame's top line on the first tile";
  // The last tile of page 1 holds the bottom right of the frame: its
  // bottom line ends short of the tile's right edge, and no line of the
  // frame's top crosses the tile's upper half.
  EXPECT_TRUE(HasHorizontalLine(last, 0.5, 11 - margin * 1.6 - 0.4, 8.5 - margin * 1.6 - 0.4, 11 - margin * 0.6))
      << "the frame's bottom line on the last tile";
  EXPECT_FALSE(HasHorizontalLine(last, 0.5, 0.5, 8.0, 5.0));
}

INSTANTIATE_TEST_SUITE_P(Grids, QvHostPosterTest,
                         testing::Values(PosterCase{"2x2", 2, 2, false}, PosterCase{"2x2", 2, 2, true},
                                         PosterCase{"3x3", 3, 3, true}, PosterCase{"4x4", 4, 4, false},
                                         PosterCase{"1x2", 2, 1, true, kTurned},
                                         PosterCase{"1x2", 2, 1, false, kTurned},
                                         PosterCase{"1x2", 2, 1, false, kAcross, "Landscape"},
                                         PosterCase{"1x3", 3, 1, true, kTurned},
                                         PosterCase{"1x4", 4, 1, false, kTurned},
                                         PosterCase{"1x3", 3, 1, true, kAcross, "Landscape"},
                                         PosterCase{"1x4", 4, 1, false, kAcross, "Landscape"},
                                         PosterCase{"2x2", 2, 2, false, kTurnedGrid, "Landscape"},
                                         PosterCase{"2x2", 2, 2, true, kTurnedGrid, "Landscape"},
                                         PosterCase{"3x3", 3, 3, false, kTurnedGrid, "Landscape"},
                                         PosterCase{"4x4", 4, 4, true, kTurnedGrid, "Landscape"}),
                         [](const testing::TestParamInfo<PosterCase>& i) {
                           return std::string("Poster") + i.param.mode[0] + "x" + i.param.mode[2] +
                                  (i.param.cropMarks ? "WithCropMarks" : "") +
                                  (std::string(i.param.orientation) == "Portrait" ? "" : i.param.orientation);
                         });

// Pixels a watermark added to a box (fractions of the page): those not
// white with it less those not white without it.
int AddedInk(const Qvpf::Testing::RenderedPage& with, const Qvpf::Testing::RenderedPage& without, double x0, double y0,
             double x1, double y1) {
  int n = 0;
  for (int y = int(y0 * with.height); y < int(y1 * with.height); ++y)
    for (int x = int(x0 * with.width); x < int(x1 * with.width); ++x)
      n += (with.Gray(x, y) < 235 ? 1 : 0) - (without.Gray(x, y) < 235 ? 1 : 0);
  return n;
}

struct NupWatermarkCase {
  const char* multipleUp;
  const char* options;  // "WatermarkOptions": Transparency draws in front, Background behind
  // Boxes (fractions of the sheet) where the watermark is and where it is not.
  double on[4], off[4];
};

class QvHostNupWatermarkTest : public QvHostLayoutTest, public testing::WithParamInterface<NupWatermarkCase> {};

// The sample document's two pages on one N-up sheet with the centred
// "Draft": in front of the pages it is the sheet's, drawn once in the middle
// of the sheet; behind them each logical page carries its own in its cell.
TEST_P(QvHostNupWatermarkTest, TheWatermarkLiesWhereTheLayoutPutsIt) {
  const NupWatermarkCase c = GetParam();
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", std::string("MultipleUp=") + c.multipleUp}).code, 0);
  const std::string name = std::string("nup-watermark-") + c.multipleUp + "-" + c.options;
  const std::vector<uint8_t> plain = Print(name + "-none");
  ASSERT_EQ(Qv({"watermark", "Draft", std::string("WatermarkOptions=") + c.options}).code, 0);
  const std::vector<uint8_t> job = Print(name);
  EXPECT_EQ(QvHostTesting::UnbalancedGraphicsState(std::string(job.begin(), job.end())), "");
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(job, kDpi);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 1);
  const Qvpf::Testing::RenderedPage with = Page(job, 1), without = Page(plain, 1);
  ASSERT_TRUE(with.ok && without.ok);
  EXPECT_GT(AddedInk(with, without, c.on[0], c.on[1], c.on[2], c.on[3]), 200) << "the watermark's place";
  EXPECT_EQ(AddedInk(with, without, c.off[0], c.off[1], c.off[2], c.off[3]), 0) << "no watermark there";
  // The watermark only adds: every page's own drawing, in every cell, is
  // still there.
  int lost = 0, drawn = 0;
  for (int y = 0; y < without.height; ++y)
    for (int x = 0; x < without.width; ++x)
      if (without.Gray(x, y) < 128) {
        ++drawn;
        lost += with.Gray(x, y) >= 200;
      }
  EXPECT_GT(drawn, 1000);
  EXPECT_EQ(lost, 0) << "pixels of the pages' drawing lost under the watermark";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, QvHostNupWatermarkTest,
    testing::Values(
        // In front: the sheet's middle; not the middle of the second page's cell.
        NupWatermarkCase{"4Up", "Transparency", {0.40, 0.42, 0.60, 0.58}, {0.68, 0.15, 0.82, 0.30}},
        NupWatermarkCase{"2Up", "Transparency", {0.40, 0.42, 0.60, 0.58}, {0.40, 0.12, 0.60, 0.28}},
        // Behind: each page's cell, the first and the second; not the empty cells.
        NupWatermarkCase{"4Up", "Background", {0.18, 0.18, 0.32, 0.32}, {0.18, 0.68, 0.32, 0.82}},
        NupWatermarkCase{"4Up", "Background", {0.68, 0.18, 0.82, 0.32}, {0.68, 0.68, 0.82, 0.82}}),
    [](const testing::TestParamInfo<NupWatermarkCase>& i) {
      return std::string(i.param.multipleUp) + i.param.options + std::to_string(i.index);
    });

// Where the ink a watermark added lies: its middle, as fractions of the
// sheet's width and height.
struct AddedInkMiddle {
  int pixels = 0;
  double x = 0, y = 0;
};
AddedInkMiddle MiddleOfAddedInk(const Qvpf::Testing::RenderedPage& with, const Qvpf::Testing::RenderedPage& without) {
  AddedInkMiddle m;
  double sx = 0, sy = 0;
  for (int y = 0; y < with.height; ++y)
    for (int x = 0; x < with.width; ++x)
      if (with.Gray(x, y) < 235 && without.Gray(x, y) >= 235) ++m.pixels, sx += x, sy += y;
  if (m.pixels) m.x = sx / m.pixels / with.width, m.y = sy / m.pixels / with.height;
  return m;
}

struct SheetWatermarkCase {
  const char* duplex;
  const char* orientation;
  const char* multipleUp;
};

void PrintTo(const SheetWatermarkCase& c, std::ostream* os) {
  *os << c.duplex << " " << c.orientation << " " << c.multipleUp;
}

class QvHostSheetWatermarkTest : public QvHostLayoutTest, public testing::WithParamInterface<SheetWatermarkCase> {};

// The sheet's one watermark of an N-up sheet lies as on one page of the
// document: "Confidential" at the top of a portrait page, and down the edge
// that is a landscape page's top, whether the sheet is printed on one side
// or both and whether its cells are turned or not.
TEST_P(QvHostSheetWatermarkTest, TheSheetsWatermarkLiesAsOnAPageOfTheDocument) {
  const SheetWatermarkCase c = GetParam();
  const auto [plain, job] =
      PrintWithoutAndWith(c.duplex, c.orientation, c.multipleUp, "sheet-watermark", {"watermark", "Confidential"});
  const Qvpf::Testing::RenderedPage with = Page(job, 1), without = Page(plain, 1);
  ASSERT_TRUE(with.ok && without.ok);
  const AddedInkMiddle m = MiddleOfAddedInk(with, without);
  ASSERT_GT(m.pixels, 200);
  // A portrait page's top runs across the sheet's top; a landscape page's
  // down the sheet's left edge.
  const bool landscape = std::string(c.orientation) == "Landscape";
  EXPECT_NEAR(m.x, landscape ? 0.06 : 0.5, 0.03);
  EXPECT_NEAR(m.y, landscape ? 0.5 : 0.05, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Sheets, QvHostSheetWatermarkTest,
                         testing::Values(SheetWatermarkCase{"None", "Portrait", "2Up"},
                                         SheetWatermarkCase{"None", "Landscape", "2Up"},
                                         SheetWatermarkCase{"None", "Landscape", "4Up"},
                                         SheetWatermarkCase{"DuplexLongEdge", "Portrait", "2Up"},
                                         SheetWatermarkCase{"DuplexShortEdge", "Landscape", "4Up"}),
                         [](const testing::TestParamInfo<SheetWatermarkCase>& i) {
                           return std::string(i.param.duplex) + i.param.orientation + i.param.multipleUp;
                         });

// ---- Headers and footers ----------------------------------------------

constexpr const char* kHfItems[] = {"UserName", "UserID", "DocName", "PageNumber", "Date", "Time"};
// One position each, so that every item's text can be told from the others'.
constexpr const char* kHfPositions[] = {"LeftTop", "Top", "RightTop", "LeftBottom", "Bottom", "RightBottom"};

struct HfLayout {
  const char* name;
  std::vector<std::string> settings;
};

class QvHostHeaderFooterTest : public QvHostLayoutTest, public testing::WithParamInterface<HfLayout> {
 protected:
  // Every side of the job, rendered.
  std::vector<Qvpf::Testing::RenderedPage> Sides(const std::string& picture) {
    const std::vector<uint8_t> job = Print(picture);
    EXPECT_EQ(QvHostTesting::UnbalancedGraphicsState(std::string(job.begin(), job.end())), "");
    const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(job, kDpi);
    EXPECT_TRUE(all.ran) << all.error;
    EXPECT_EQ(all.diagnostics, "");
    std::vector<Qvpf::Testing::RenderedPage> sides;
    for (int n = 1; n <= all.pages; ++n) sides.push_back(Page(job, n));
    return sides;
  }
  // The pixels inked in `with` and not in `without`, side by side.
  static std::vector<std::vector<bool>> Added(const std::vector<Qvpf::Testing::RenderedPage>& with,
                                              const std::vector<Qvpf::Testing::RenderedPage>& without) {
    std::vector<std::vector<bool>> out;
    for (size_t k = 0; k < with.size() && k < without.size(); ++k) {
      const auto& a = with[k];
      const auto& b = without[k];
      std::vector<bool> mask(size_t(a.width) * size_t(a.height));
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) mask[size_t(y) * a.width + x] = a.Gray(x, y) < 200 && b.Gray(x, y) >= 200;
      out.push_back(std::move(mask));
    }
    return out;
  }
};

// Each item alone prints, inside the sheet's printable area (a sixth of an
// inch in from every edge); all six together print each of them as it
// printed alone; an N-up sheet's page number is the sheet's.
TEST_P(QvHostHeaderFooterTest, EveryItemPrintsInsideThePrintableArea) {
  const HfLayout layout = GetParam();
  QvHostTesting::InstallTheSample(Machine());
  std::vector<std::string> set{"set"};
  set.insert(set.end(), layout.settings.begin(), layout.settings.end());
  ASSERT_EQ(Qv(set).code, 0);
  std::vector<std::string> positions{"headerfooter"};
  for (int i = 0; i < 6; ++i) positions.push_back(std::string("HF") + kHfItems[i] + "Position=" + kHfPositions[i]);
  ASSERT_EQ(Qv(positions).code, 0);
  const std::string base = std::string("hf-") + layout.name;
  const auto plain = Sides(base + "-none");
  ASSERT_FALSE(plain.empty());

  std::vector<std::vector<std::vector<bool>>> alone(6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kHfItems[i]);
    ASSERT_EQ(Qv({"headerfooter", "Off"}).code, 0);
    ASSERT_EQ(Qv({"headerfooter", std::string("HF") + kHfItems[i] + "ToPrint=On"}).code, 0);
    const auto sides = Sides(base + "-" + kHfItems[i]);
    ASSERT_EQ(sides.size(), plain.size());
    alone[size_t(i)] = Added(sides, plain);
    int inked = 0, outside = 0;
    for (size_t k = 0; k < sides.size(); ++k) {
      const int w = sides[k].width, h = sides[k].height, m = kDpi / 6;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (alone[size_t(i)][k][size_t(y) * w + x]) {
            ++inked;
            if (x < m || y < m || x >= w - m || y >= h - m) ++outside;
          }
    }
    EXPECT_GT(inked, 20) << "the item prints";
    EXPECT_EQ(outside, 0) << "every pixel of it inside the printable area";
  }

  ASSERT_EQ(Qv({"headerfooter", "Off"}).code, 0);
  std::vector<std::string> all{"headerfooter"};
  for (const char* item : kHfItems) all.push_back(std::string("HF") + item + "ToPrint=On");
  ASSERT_EQ(Qv(all).code, 0);
  const auto together = Added(Sides(base + "-all"), plain);
  for (int i = 0; i < 6; ++i) {
    // Pixels of the item alone that print again, and the ink of all six
    // inside the box the item alone took (a few pixels wider).
    int inked = 0, kept = 0, boxed = 0;
    for (size_t k = 0; k < together.size(); ++k) {
      const int w = plain[k].width, h = plain[k].height;
      int x0 = w, y0 = h, x1 = -1, y1 = -1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (alone[size_t(i)][k][size_t(y) * w + x]) {
            ++inked;
            if (together[k][size_t(y) * w + x]) ++kept;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
          }
      for (int y = std::max(0, y0 - 3); y <= std::min(h - 1, y1 + 3); ++y)
        for (int x = std::max(0, x0 - 3); x <= std::min(w - 1, x1 + 3); ++x)
          if (together[k][size_t(y) * w + x]) ++boxed;
    }
    // A minute or a day may pass between the prints: the date's and the
    // time's digits may differ, so those two are held to the same amount of
    // ink in the same place.
    const bool clock = std::string(kHfItems[i]) == "Date" || std::string(kHfItems[i]) == "Time";
    if (clock) {
      EXPECT_GT(boxed, inked * 7 / 10) << kHfItems[i] << " prints among all six";
      EXPECT_LT(boxed, inked * 13 / 10) << kHfItems[i] << " prints alone in its place";
    } else {
      EXPECT_GT(kept, inked * 8 / 10) << kHfItems[i] << " prints among all six";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, QvHostHeaderFooterTest,
    testing::Values(HfLayout{"Portrait", {"Orientation=Portrait"}}, HfLayout{"Landscape", {"Orientation=Landscape"}},
                    HfLayout{"TwoUp", {"MultipleUp=2Up"}}, HfLayout{"FourUp", {"MultipleUp=4Up"}},
                    HfLayout{"LandscapeFourUp", {"Orientation=Landscape", "MultipleUp=4Up"}},
                    HfLayout{"Booklet", {"PageLayout=Booklet"}}),
    [](const testing::TestParamInfo<HfLayout>& i) { return std::string(i.param.name); });

struct HfSideCase {
  const char* duplex;
  const char* orientation;
  const char* multipleUp;
  bool acrossTheTop;  // else down the left edge, a turned page's top
};

void PrintTo(const HfSideCase& c, std::ostream* os) {
  *os << c.duplex << " " << c.orientation << " " << c.multipleUp;
}

class QvHostHeaderSideTest : public QvHostLayoutTest, public testing::WithParamInterface<HfSideCase> {};

// The document's name at the top lies along the top of the pages as the
// sheet shows them, on each side alike: printing on both sides turns
// nothing.
TEST_P(QvHostHeaderSideTest, TheHeaderRunsAlongThePagesTopOnEverySide) {
  const HfSideCase c = GetParam();
  const auto [plain, job] = PrintWithoutAndWith(c.duplex, c.orientation, c.multipleUp, "hf-side",
                                                {"headerfooter", "HFDocNameToPrint=On", "HFDocNamePosition=Top"});
  const int sides = std::string(c.multipleUp) == "None" ? 2 : 1;
  for (int side = 1; side <= sides; ++side) {
    SCOPED_TRACE("side " + std::to_string(side));
    const Qvpf::Testing::RenderedPage with = Page(job, side), without = Page(plain, side);
    ASSERT_TRUE(with.ok && without.ok);
    const AddedInkMiddle m = MiddleOfAddedInk(with, without);
    ASSERT_GT(m.pixels, 30);
    EXPECT_NEAR(m.x, c.acrossTheTop ? 0.5 : 0.03, 0.03);
    EXPECT_NEAR(m.y, c.acrossTheTop ? 0.02 : 0.5, 0.03);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, QvHostHeaderSideTest,
                         testing::Values(HfSideCase{"None", "Portrait", "None", true},
                                         HfSideCase{"DuplexLongEdge", "Portrait", "None", true},
                                         HfSideCase{"DuplexShortEdge", "Landscape", "None", false},
                                         HfSideCase{"DuplexLongEdge", "Portrait", "2Up", false},
                                         HfSideCase{"DuplexShortEdge", "Landscape", "2Up", true}),
                         [](const testing::TestParamInfo<HfSideCase>& i) {
                           return std::string(i.param.duplex) + i.param.orientation + i.param.multipleUp;
                         });

struct BookletCase {
  const char* bindEdge;
  const char* orientation;
  bool turned;  // the sides printed as those bound on the left (or top), turned half round
  // Page 1's grey boxes, which run along its top: a band (inches) of the
  // first side they fill, and the band they fill when the side is turned.
  double boxes[4], turnedBoxes[4];
};

class QvHostBookletTest : public QvHostLayoutTest, public testing::WithParamInterface<BookletCase> {};

// The two pages make one folded sheet, folded across its middle (5.5 inches
// down the printed side): the front cover (page 1) below the fold on the
// first side, page 2 above it on the back, each made smaller to fit its
// half. Bound on the right (or at the bottom), both sides lie turned half
// round from the booklet bound on the left (or at the top), so the sheet
// read the right way up has its cover left of the fold (or above it).
TEST_P(QvHostBookletTest, ThePagesLieOnTheSheetAsTheBindingEdgeGives) {
  const BookletCase c = GetParam();
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "PageLayout=Booklet", std::string("BindEdge=") + c.bindEdge,
                std::string("Orientation=") + c.orientation})
                .code,
            0);
  const std::vector<uint8_t> job = Print(std::string("booklet-") + c.bindEdge + "-" + c.orientation);
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(job, kDpi);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  ASSERT_EQ(all.pages, 2) << "one sheet, both sides";
  const Qvpf::Testing::RenderedPage front = Page(job, 1), back = Page(job, 2);
  EXPECT_EQ(Dark(front, 0.3, 0.3, 8.2, 5.3), 0) << "the blank last page above the fold";
  EXPECT_EQ(Dark(back, 0.3, 5.7, 8.2, 10.7), 0) << "the blank third page below it";
  const double* on = c.turned ? c.turnedBoxes : c.boxes;
  const double* off = c.turned ? c.boxes : c.turnedBoxes;
  EXPECT_GT(Dark(front, on[0], on[1], on[2], on[3]), kDpi * kDpi) << "the cover's top";
  EXPECT_LT(Dark(front, off[0], off[1], off[2], off[3]), kDpi * kDpi / 4) << "no boxes where it lies turned";
  // Page 2 lies against the sheet's right edge, or turned, its left edge.
  EXPECT_TRUE(HasVerticalLine(back, c.turned ? 0.4 : 7.8, 1.0, c.turned ? 0.8 : 8.2, 4.6))
      << "page 2's frame along that edge";
  EXPECT_FALSE(HasVerticalLine(back, c.turned ? 7.8 : 0.4, 1.0, c.turned ? 8.2 : 0.8, 4.6))
      << "nothing of page 2 along the other edge";
}

// A portrait page lies across its half, its top towards the sheet's right
// edge; a landscape page upright.
INSTANTIATE_TEST_SUITE_P(
    Bindings, QvHostBookletTest,
    testing::Values(BookletCase{"LeftTop", "Portrait", false, {7.0, 5.6, 7.6, 10.9}, {0.9, 5.6, 1.5, 10.9}},
                    BookletCase{"RightBottom", "Portrait", true, {7.0, 5.6, 7.6, 10.9}, {0.9, 5.6, 1.5, 10.9}},
                    BookletCase{"LeftTop", "Landscape", false, {2.0, 6.2, 7.8, 6.95}, {0.8, 9.2, 6.6, 9.95}},
                    BookletCase{"RightBottom", "Landscape", true, {2.0, 6.2, 7.8, 6.95}, {0.8, 9.2, 6.6, 9.95}}),
    [](const testing::TestParamInfo<BookletCase>& i) { return std::string(i.param.bindEdge) + i.param.orientation; });

struct MarginShiftCase {
  const char* duplex;
  const char* side1;  // the margin-shift dialog's widths, in inches
  const char* side2;
  int page;                    // the page looked at
  double frameFrom, frameTo;   // where its frame's upright side lies (inches across the sheet)
  double plainFrom, plainTo;   // where that side lies without the margin
};

class QvHostMarginShiftTest : public QvHostLayoutTest, public testing::WithParamInterface<MarginShiftCase> {};

// The photo sibling's binding margin at the left edge, as wide as its
// margin-shift dialog says: the front's page moves right until its
// printable box begins that far in; on the back of a long-edge sheet the
// margin is the back's width at the right edge, and the page moves left.
TEST_P(QvHostMarginShiftTest, ThePageMovesByTheWidthTyped) {
  const MarginShiftCase c = GetParam();
  const std::string photo =
      (std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path() / "qv-sample-photo").string();
  ASSERT_EQ(Qv({"install", "--driver", photo}).code, 0);
  ASSERT_EQ(Qv({"set", std::string("Duplex=") + c.duplex}).code, 0);
  const std::string name = std::string("margin-shift-") + c.duplex + "-" + c.side1 + "-" + c.side2;
  const Qvpf::Testing::RenderedPage plain = Page(Print(name + "-none"), c.page);
  const Output typed = Qv({"preferences", "tab=Finishing", "pick=Binding Margin:Position 1", "tab=Image Options",
                           "click=Margin Shift...", std::string("type=#6652:") + c.side1,
                           std::string("type=#6656:") + c.side2});
  ASSERT_EQ(typed.code, 0) << typed.out << typed.err;
  const Qvpf::Testing::RenderedPage shifted = Page(Print(name), c.page);
  // Down the upper half: a side drawn at a fraction of a pixel may step a
  // column lower down.
  EXPECT_TRUE(HasVerticalLine(plain, c.plainFrom, 1.0, c.plainTo, 5.0)) << "the side without the margin";
  EXPECT_FALSE(HasVerticalLine(plain, c.frameFrom, 1.0, c.frameTo, 5.0));
  EXPECT_TRUE(HasVerticalLine(shifted, c.frameFrom, 1.0, c.frameTo, 5.0)) << "the side with the margin";
  EXPECT_FALSE(HasVerticalLine(shifted, c.plainFrom, 1.0, c.plainTo, 5.0));
}

// The printable box begins 0.17 inch in; page 1's frame lies 0.48 inch
// inside it, page 2's frame 0.5 inch inside either side.
INSTANTIATE_TEST_SUITE_P(Widths, QvHostMarginShiftTest,
                         testing::Values(MarginShiftCase{"None", "1.0", "0.0", 1, 1.35, 1.65, 0.5, 0.8},
                                         MarginShiftCase{"None", "0.5", "0.0", 1, 0.85, 1.15, 0.5, 0.8},
                                         MarginShiftCase{"DuplexLongEdge", "0.0", "1.0", 2, 6.85, 7.15, 7.7, 8.0}),
                         [](const testing::TestParamInfo<MarginShiftCase>& i) {
                           return std::string(i.param.duplex) + "Side" + (i.param.page == 1 ? "1" : "2") +
                                  (i.param.side1[0] == '1' || i.param.side2[0] == '1' ? "OneInch" : "HalfInch");
                         });

struct PrintPositionCase {
  const char* across;  // the print position dialog's shifts, in inches
  const char* down;
  double left, top;    // where page 1's frame then begins (inches)
};

class QvHostPrintPositionTest : public QvHostLayoutTest, public testing::WithParamInterface<PrintPositionCase> {};

// The photo sibling's print position, adjusted: the page moves right and
// down by the shifts typed (a negative shift moves it left or up). Page 1's
// frame begins 0.65 inch from the sheet's left and top edges.
TEST_P(QvHostPrintPositionTest, ThePageMovesByTheShiftsTyped) {
  const PrintPositionCase c = GetParam();
  const std::string photo =
      (std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path() / "qv-sample-photo").string();
  ASSERT_EQ(Qv({"install", "--driver", photo}).code, 0);
  const std::string name = std::string("print-position-") + c.across + "-" + c.down;
  const Qvpf::Testing::RenderedPage plain = Page(Print(name + "-none"), 1);
  const Output typed = Qv({"preferences", "tab=Image Options", "click=Print Position...", "click=Adjust",
                           std::string("type=#7604:") + c.across, std::string("type=#7608:") + c.down});
  ASSERT_EQ(typed.code, 0) << typed.out << typed.err;
  const Qvpf::Testing::RenderedPage moved = Page(Print(name), 1);
  EXPECT_TRUE(HasVerticalLine(plain, 0.5, 1.5, 0.8, 5.0));
  EXPECT_TRUE(HasHorizontalLine(plain, 2.0, 0.5, 6.0, 0.8));
  EXPECT_TRUE(HasVerticalLine(moved, c.left - 0.15, 1.5, c.left + 0.15, 5.0)) << "the frame's left side";
  EXPECT_TRUE(HasHorizontalLine(moved, 2.0, c.top - 0.15, 6.0, c.top + 0.15)) << "the frame's top side";
  if (c.left > 0.9) {
    EXPECT_FALSE(HasVerticalLine(moved, 0.5, 1.5, 0.8, 5.0)) << "nothing left where it was";
  }
  if (c.top > 0.9) {
    EXPECT_FALSE(HasHorizontalLine(moved, 2.0, 0.5, 6.0, 0.8)) << "nothing left where it was";
  }
}

constexpr const char* kPrintPositionNames[] = {"RightAndDown", "Left", "Down"};
INSTANTIATE_TEST_SUITE_P(Shifts, QvHostPrintPositionTest,
                         testing::Values(PrintPositionCase{"1.0", "0.5", 1.65, 1.15},
                                         PrintPositionCase{"-0.3", "0.0", 0.35, 0.65},
                                         PrintPositionCase{"0.0", "1.5", 0.65, 2.15}),
                         [](const testing::TestParamInfo<PrintPositionCase>& i) {
                           return std::string(kPrintPositionNames[i.index]);
                         });

// The sample document's two pages on one 4-up sheet: its footer numbers the
// sheet, "Page 1", pixel for pixel as the first page of the 1-up job.
TEST_F(QvHostLayoutTest, AFourUpSheetOfTwoPagesIsPageOne) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"headerfooter", "HFPageNumberToPrint=On", "HFPageNumberPosition=Bottom"}).code, 0);
  const std::vector<uint8_t> single = Print("hf-page-1up");
  ASSERT_EQ(Qv({"set", "MultipleUp=4Up"}).code, 0);
  const std::vector<uint8_t> sheet = Print("hf-page-4up");
  const Qvpf::Testing::RenderedPage a = Page(single, 1), b = Page(sheet, 1);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  int inked = 0, different = 0;
  // The bottom centre, below the 4-up cells' frames.
  for (int y = a.height - kDpi / 2; y < a.height; ++y)
    for (int x = a.width / 3; x < a.width * 2 / 3; ++x) {
      inked += a.Gray(x, y) < 128 ? 1 : 0;
      different += (a.Gray(x, y) < 128) != (b.Gray(x, y) < 128) ? 1 : 0;
    }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(different, 0);
}

// What the header and footer font takes: an installed face, a whole number
// of points in the range the description gives.
TEST_F(QvHostLayoutTest, AFontOrSizeTheDriverCannotUseIsRefused) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    const char* word;
    bool taken;
  } cases[] = {{"HFFont=Foo", false},         {"HFFont=DejaVu Serif", true}, {"HFFontSize=abc", false},
               {"HFFontSize=5", false},        {"HFFontSize=73", false},      {"HFFontSize=12", true},
               {"HFFontSize=", false}};
  for (const auto& c : cases) {
    Output o = Qv({"headerfooter", c.word});
    EXPECT_EQ(o.code == 0, c.taken) << c.word << ": " << o.err;
    if (!c.taken) {
      EXPECT_NE(o.err.find("HFFont"), std::string::npos) << o.err;
    }
  }
}

}  // namespace qvhost_layout
