// Page layouts printed through "qvhost print" on the host-based core: the
// job is rendered by the real interpreter and the pages are looked at where
// the layout puts things. The pictures land in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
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

struct PosterCase {
  const char* mode;
  int across, down;
  bool cropMarks;
};

class QvHostPosterTest : public QvHostLayoutTest, public testing::WithParamInterface<PosterCase> {};

// Each page of the document is enlarged over across x down sheets, tile by
// tile from the top left; with crop marks every tile carries them at the
// corners of the sheet's printable area, without them those corners stay
// blank.
TEST_P(QvHostPosterTest, EveryPagePrintsItsTilesWithTheCropMarksAsSet) {
  const PosterCase c = GetParam();
  ASSERT_EQ(Qv({"install"}).code, 0);
  ASSERT_EQ(Qv({"set", "PageLayout=Poster", std::string("PosterMode=") + c.mode,
                std::string("PosterCropMarks=") + (c.cropMarks ? "On" : "Off")})
                .code,
            0);
  const std::string name = std::string("poster-") + c.mode + (c.cropMarks ? "-marks" : "");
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
      if (c.cropMarks)
        EXPECT_GT(corners[k], kDpi / 4) << "side " << side << " corner " << k;
      else if (k == 0 && (side - 1) % tiles == 0)
        EXPECT_EQ(corners[k], 0) << "side " << side << ": the first tile's corner is blank";
    }
  }
  // The first tile of page 1 holds the top left of the page's frame,
  // enlarged: its top line runs from about `across` half inches in to the
  // tile's right edge.
  const Qvpf::Testing::RenderedPage first = Page(job, 1);
  const double margin = 0.5 * c.across;
  EXPECT_TRUE(HasHorizontalLine(first, margin + 0.5, margin * 0.6, 8.0, margin * 1.6 + 0.4))
      << "the frame's top line on the first tile";
  // The last tile of page 1 holds the bottom right of the frame: its
  // bottom line ends short of the tile's right edge, and no line of the
  // frame's top crosses the tile's upper half.
  const Qvpf::Testing::RenderedPage last = Page(job, tiles);
  EXPECT_TRUE(HasHorizontalLine(last, 0.5, 11 - margin * 1.6 - 0.4, 8.5 - margin * 1.6 - 0.4, 11 - margin * 0.6))
      << "the frame's bottom line on the last tile";
  EXPECT_FALSE(HasHorizontalLine(last, 0.5, 0.5, 8.0, 5.0));
}

INSTANTIATE_TEST_SUITE_P(Grids, QvHostPosterTest,
                         testing::Values(PosterCase{"2x2", 2, 2, false}, PosterCase{"2x2", 2, 2, true},
                                         PosterCase{"3x3", 3, 3, true}, PosterCase{"4x4", 4, 4, false}),
                         [](const testing::TestParamInfo<PosterCase>& i) {
                           return std::string("Poster") + i.param.mode[0] + "x" + i.param.mode[2] +
                                  (i.param.cropMarks ? "WithCropMarks" : "");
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
  ASSERT_EQ(Qv({"install"}).code, 0);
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

}  // namespace qvhost_layout
