// A watermark chosen with "qvhost watermark" on the printed pages of the
// host-based core: the job is rendered by the real interpreter and the
// watermark's grey is looked for where its geometry puts it, against the
// same pages printed without it. The pictures land in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter.h"
#include "qvhost.h"
#include "qvhost_testing.h"

namespace {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

constexpr int kDpi = 150;

class QvHostWatermarkTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }

  std::vector<uint8_t> Print(const std::string& picture) {
    const std::string file = Machine() + "/job.pxl";
    Output o = Qv({"print", "--out", file});
    EXPECT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    // The pages as pictures beside the test, for a look.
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

  // Pixels of a grey between lo and hi in a box of the page given in
  // fractions of its size.
  static int GreyPixels(const Qvpf::Testing::RenderedPage& p, double x0, double y0, double x1, double y1, int lo,
                        int hi) {
    int n = 0;
    for (int y = int(y0 * p.height); y < int(y1 * p.height); ++y)
      for (int x = int(x0 * p.width); x < int(x1 * p.width); ++x) {
        const int g = p.Gray(x, y);
        if (g >= lo && g <= hi) ++n;
      }
    return n;
  }
  // What the watermark added to a box: pixels of its grey (black at
  // density 50: 127) there less those the page has without it.
  static int Added(const Qvpf::Testing::RenderedPage& with, const Qvpf::Testing::RenderedPage& without, double x0,
                   double y0, double x1, double y1, int lo = 127 - 6, int hi = 127 + 6) {
    return GreyPixels(with, x0, y0, x1, y1, lo, hi) - GreyPixels(without, x0, y0, x1, y1, lo, hi);
  }
};

TEST_F(QvHostWatermarkTest, DraftAtFortyFiveDegreesInACircleLiesInTheMiddleOfEveryPage) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::vector<uint8_t> plain = Print("watermark-none");
  // Behind the page's own drawing, in its grey.
  Output o = Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmBorder=Circle", "wmDensity=50",
                 "WatermarkOptions=Background"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Chose the watermark \"Draft\""), std::string::npos) << o.out;
  const std::vector<uint8_t> marked = Print("watermark-draft");
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const auto with = Page(marked, page), without = Page(plain, page);
    ASSERT_EQ(with.width, without.width);
    // Along the rising diagonal through the middle: the text and its ring.
    EXPECT_GT(Added(with, without, 0.40, 0.40, 0.60, 0.60), 400);
    EXPECT_GT(Added(with, without, 0.28, 0.30, 0.45, 0.45), 100) << "the ring's upper left";
    // Nothing near the corners.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
      EXPECT_EQ(Added(with, without, x, y, x + 0.15, y + 0.15), 0) << x << "," << y;
  }
}

TEST_F(QvHostWatermarkTest, RepeatedOverTheWholePageEveryQuarterCarriesIt) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::vector<uint8_t> plain = Print("watermark-none");
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "wmRepeatOnWholePage=On",
                "WatermarkOptions=Background"})
                .code,
            0);
  const std::vector<uint8_t> marked = Print("watermark-repeated");
  const auto with = Page(marked, 1), without = Page(plain, 1);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}})
    EXPECT_GT(Added(with, without, x, y, x + 0.5, y + 0.5), 200) << x << "," << y;
}

// In front of the page the render side screens the watermark's layer: the
// text is lighter than its colour but lies where the geometry puts it.
TEST_F(QvHostWatermarkTest, InFrontOfThePageTheWatermarkIsScreened) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::vector<uint8_t> plain = Print("watermark-none");
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "WatermarkOptions=Transparency"}).code,
            0);
  const std::vector<uint8_t> marked = Print("watermark-front");
  const auto with = Page(marked, 1), without = Page(plain, 1);
  EXPECT_GT(Added(with, without, 0.40, 0.40, 0.60, 0.60, 140, 240), 400);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
    EXPECT_EQ(Added(with, without, x, y, x + 0.15, y + 0.15, 140, 240), 0) << x << "," << y;
}

TEST_F(QvHostWatermarkTest, NoWatermarkChosenLeavesThePagesAsTheyWere) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::vector<uint8_t> plain = Print("watermark-none");
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmDensity=50"}).code, 0);
  ASSERT_EQ(Qv({"watermark", "Off"}).code, 0);
  const std::vector<uint8_t> again = Print("watermark-off");
  const auto a = Page(plain, 1), b = Page(again, 1);
  EXPECT_EQ(a.rgb, b.rgb);
}

TEST_F(QvHostWatermarkTest, RefusesWhatIsNoWatermark) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  Output o = Qv({"watermark", "Nonesuch"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("not a predefined watermark (Draft, Confidential, Printed)"), std::string::npos) << o.err;
  o = Qv({"watermark", "Draft", "Duplex=None"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("not a watermark setting"), std::string::npos) << o.err;
  o = Qv({"watermark", "Draft", "wmBorder=Hexagon"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("not an option of wmBorder"), std::string::npos) << o.err;
}

}  // namespace
