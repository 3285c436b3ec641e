#include "marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "test_support.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

PaperGeometry Paper(int w, int h, int left, int top, int iw, int ih) {
  PaperGeometry g;
  g.width = static_cast<int16_t>(w), g.height = static_cast<int16_t>(h);
  g.imageableLeft = static_cast<int16_t>(left), g.imageableTop = static_cast<int16_t>(top);
  g.imageableWidth = static_cast<int16_t>(iw), g.imageableHeight = static_cast<int16_t>(ih);
  return g;
}

class MarksTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
    core.properties[20] = 600;
    d.pdl = &state;
    d.settings.logical = d.settings.sheet = Paper(2100, 2970, 42, 42, 2016, 2886);
  }
  ImpositionDevice d;
};

struct Line {
  int x1, y1, x2, y2;
};

// The lines drawn, in order, from the operator lines.
std::vector<Line> Lines(const std::vector<std::string>& ops) {
  std::vector<Line> r;
  std::regex cursor(R"(SetCursor Point=\((-?\d+),(-?\d+)\))"), line(R"(LinePath EndPoint=\((-?\d+),(-?\d+)\))");
  Line cur{};
  for (const auto& o : ops) {
    std::smatch m;
    if (std::regex_search(o, m, cursor)) cur.x1 = std::stoi(m[1]), cur.y1 = std::stoi(m[2]);
    if (std::regex_search(o, m, line)) {
      cur.x2 = std::stoi(m[1]), cur.y2 = std::stoi(m[2]);
      r.push_back(cur);
    }
  }
  return r;
}

TEST_F(MarksTest, PenWidthTable) {
  struct {
    int32_t rx, ry;
    uint16_t width;
    int32_t hx, hy;
  } cases[] = {{600, 600, 2, 2, 2}, {0, 0, 2, 2, 2}, {300, 300, 1, 1, 1}, {1200, 1200, 4, 3, 3}, {1200, 600, 3, 3, 2}};
  for (auto& c : cases) {
    uint16_t w;
    int32_t hx, hy;
    MarkPenWidth(c.rx, c.ry, w, hx, hy);
    EXPECT_EQ(w, c.width) << c.rx;
    EXPECT_EQ(hx, c.hx) << c.rx;
    EXPECT_EQ(hy, c.hy) << c.rx;
  }
}

TEST_F(MarksTest, FourUpBordersAreFourLinesInsetByHalfThePen) {
  d.settings.nupCount = 4, d.settings.columns = 2, d.settings.rows = 2, d.settings.nupOrder = 3;
  state.transform.compare = true;
  ASSERT_EQ(DrawNupBorders(d, 4), 0);
  std::vector<std::string> ops = Ops();
  ASSERT_GE(ops.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 9),
            (std::vector<std::string>{"SetClipToPage", "SetPenWidth PenWidth=2", "SetLineJoin LineJoinStyle=1",
                                      "SetLineCap LineCapStyle=1", "SetLineDash SolidLine=0", "SetColorSpace ColorSpace=2",
                                      "SetBrushSource NullBrush=0", "SetROP ROP3=240",
                                      "SetPenSource RGBColor=[0,0,0]"}))
      << ::testing::PrintToString(ops);
  std::vector<Line> lines = Lines(ops);
  ASSERT_EQ(lines.size(), 16u);
  for (int k = 0; k < 4; ++k) {
    int32_t c[4];
    ASSERT_EQ(ComputeCellFrame(c, d, d.settings, k, 0), 0);
    const Line* l = &lines[4 * k];
    EXPECT_EQ(l[0].x1, c[0] + 2);
    EXPECT_EQ(l[0].y1, c[1] + 2);
    EXPECT_EQ(l[0].y2, c[3] - 2);
    EXPECT_EQ(l[1].x2, c[2] - 2);
    EXPECT_EQ(l[2].y2, c[1] + 2);
    EXPECT_EQ(l[3].x2, c[0] + 2);
  }
  // Afterwards the identity transform, comparing back on, the state reset.
  EXPECT_TRUE(state.transform.compare);
  ASSERT_EQ(XlSetPenWidth(state, 2), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetPenWidth PenWidth=2"}));
}

TEST_F(MarksTest, CropMarksAreTwelveDashedLines) {
  ASSERT_EQ(DrawCropMarks(d), 0);
  std::vector<std::string> ops = Ops();
  bool dash = false;
  for (auto& o : ops) dash |= o.find("SetLineDash LineDashStyle=[40,10]") != std::string::npos;
  EXPECT_TRUE(dash) << ::testing::PrintToString(ops);
  std::vector<Line> lines = Lines(ops);
  ASSERT_EQ(lines.size(), 12u);
  for (auto& l : lines) {
    double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
    EXPECT_NEAR(len, 236, 1.0);
  }
  int w = static_cast<int>(ScaleToDeviceUnits(2016, 600));
  EXPECT_EQ(lines[0].x1, 2);
  EXPECT_EQ(lines[4].x1, w - 2);
}

TEST_F(MarksTest, AFailedWriteFailsButEveryLineIsTried) {
  sink.Close();
  EXPECT_EQ(DrawCropMarks(d), -1);
  EXPECT_EQ(DrawNupBorders(d, 4), -1);
}

TEST(PosterTiles, OrderFromTheFrameMatrix) {
  struct {
    Matrix2x3 m;
    int result, yFirst, yLast, yStep;
  } cases[] = {
      {{0, 1, -1, 0, 0, 0}, 0, 1, 0, -1},
      {{0, -1, 1, 0, 0, 0}, 0, 1, 0, -1},
      {{0, 1, 1, 0, 0, 0}, 0, 0, 1, 1},
      {{2, 0, 0, 2, 0, 0}, 0, 0, 1, 1},
      {{1, 1, 0, 1, 0, 0}, -1, 0, 0, 0},
      {{0, 0, 0, 1, 0, 0}, -1, 0, 0, 0},
  };
  for (auto& c : cases) {
    PosterFrame f;
    ASSERT_EQ(PosterTileOrder(c.m, 3, 2, f), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(f.yFirst, c.yFirst);
    EXPECT_EQ(f.yLast, c.yLast);
    EXPECT_EQ(f.yStep, c.yStep);
    EXPECT_EQ(f.xFirst, 0);
    EXPECT_EQ(f.xLast, 2);
  }
}

TEST(PosterTiles, FrameOfTheEnlargedPage) {
  ImpositionDevice d;
  d.settings.resolutionX = d.settings.resolutionY = 254;
  d.settings.logical = d.settings.sheet = Paper(2100, 2970, 50, 50, 2000, 2870);
  d.settings.posterColumns = 2, d.settings.posterRows = 2;
  PosterFrame f;
  ASSERT_EQ(ComputePosterFrame(d, d.page, d.settings, &f), 0);
  EXPECT_FLOAT_EQ(f.tileWidth, 2000);
  EXPECT_FLOAT_EQ(f.tileHeight, 2870);
  // The page fills the 2 x 2 virtual sheet.
  EXPECT_NEAR(f.matrix.m11, 2.0f, 1e-5);
  EXPECT_NEAR(f.matrix.dx, 50.0f, 1e-3);
  EXPECT_EQ(f.yStep, 1);
  EXPECT_EQ(ComputePosterFrame(d, d.page, d.settings, nullptr), -1);
}

// Two sheets side by side take the page turned a quarter: A4 over two A4
// sheets is enlarged as onto A3.
TEST(PosterTiles, TwoSheetsSideBySideTakeThePageTurned) {
  ImpositionDevice d;
  d.settings.resolutionX = d.settings.resolutionY = 254;
  d.settings.logical = d.settings.sheet = Paper(2100, 2970, 0, 0, 2100, 2970);
  d.settings.posterColumns = 2, d.settings.posterRows = 1;
  PosterFrame f;
  ASSERT_EQ(ComputePosterFrame(d, d.page, d.settings, &f), 0);
  EXPECT_EQ(f.across, 2);
  EXPECT_EQ(f.down, 1);
  EXPECT_NEAR(f.matrix.m11, 0.0f, 1e-6);
  EXPECT_NEAR(f.matrix.m22, 0.0f, 1e-6);
  EXPECT_NEAR(std::fabs(f.matrix.m12), 4200.0f / 2970.0f, 1e-3);
  EXPECT_NEAR(std::fabs(f.matrix.m21), 4200.0f / 2970.0f, 1e-3);
}

}  // namespace
}  // namespace Qvpf::Testing
