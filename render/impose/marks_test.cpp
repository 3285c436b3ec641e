#include "marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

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

// The tiles follow the page as it is read: its top left first, on along
// its top edge, then the next band, wherever the frame puts that corner.
TEST(PosterTiles, OrderFromTheFrameMatrix) {
  struct {
    Matrix2x3 m;
    int result;
    const char* order;  // column and row of each tile of a 3 x 2 grid
  } cases[] = {
      {{0, 1, -1, 0, 0, 0}, 0, "20 21 10 11 00 01"},  // top to the right: from the top right corner down
      {{0, -1, 1, 0, 0, 0}, 0, "01 00 11 10 21 20"},  // top to the left: from the bottom left corner up
      {{0, 1, 1, 0, 0, 0}, 0, "00 01 10 11 20 21"},
      {{2, 0, 0, 2, 0, 0}, 0, "00 10 20 01 11 21"},
      {{-2, 0, 0, -2, 0, 0}, 0, "21 11 01 20 10 00"},  // upside down: from the bottom right
      {{1, 1, 0, 1, 0, 0}, -1, ""},
      {{0, 0, 0, 1, 0, 0}, -1, ""},
      {{1, 0, 2, 0, 0, 0}, -1, ""},  // flat: both page axes along the sheet's x
  };
  for (auto& c : cases) {
    PosterFrame f;
    ASSERT_EQ(PosterTileOrder(c.m, 3, 2, f), c.result);
    if (c.result != 0) continue;
    std::string order;
    for (int n = 0; n < 6; ++n) {
      int32_t x = -1, y = -1;
      ASSERT_TRUE(PosterTileAt(f, n, x, y));
      order += (n ? " " : "") + std::to_string(x) + std::to_string(y);
    }
    EXPECT_EQ(order, c.order) << c.m.m11 << " " << c.m.m12 << " " << c.m.m21 << " " << c.m.m22;
    EXPECT_EQ(f.turned, c.m.m11 == 0);
    int32_t x, y;
    EXPECT_FALSE(PosterTileAt(f, 6, x, y));
    EXPECT_FALSE(PosterTileAt(f, -1, x, y));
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

// The page goes onto the grid upright or turned a quarter, whichever
// enlarges it more: A4 over A4 sheets.
TEST(PosterTiles, ThePageLiesOnTheGridTheWayThatEnlargesItMore) {
  struct {
    int across, down, landscape;
    bool turned;
    float scale;
  } cases[] = {
      {2, 2, 0, false, 2.0f},
      {2, 2, 1, true, 2.0f},  // a landscape page over four portrait sheets
      {3, 3, 1, true, 3.0f},
      {2, 1, 0, true, 4200.0f / 2970.0f},  // as onto A3
      {3, 1, 0, true, 2970.0f / 2100.0f},  // held by the sheets' height
      {4, 1, 0, true, 2970.0f / 2100.0f},
      {2, 1, 1, false, 2970.0f / 2100.0f},  // a landscape page lies along the sheets
      {4, 1, 1, false, 2970.0f / 2100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.across) + " x " + std::to_string(c.down) + (c.landscape ? " landscape" : ""));
    ImpositionDevice d;
    d.settings.resolutionX = d.settings.resolutionY = 254;
    d.settings.logical = d.settings.sheet = Paper(2100, 2970, 0, 0, 2100, 2970);
    d.settings.logicalLandscape = d.settings.documentLandscape = c.landscape;
    d.settings.posterColumns = int16_t(c.across), d.settings.posterRows = int16_t(c.down);
    PosterFrame f;
    ASSERT_EQ(ComputePosterFrame(d, d.page, d.settings, &f), 0);
    EXPECT_EQ(f.across, c.across);
    EXPECT_EQ(f.down, c.down);
    EXPECT_EQ(f.turned, c.turned);
    EXPECT_EQ(PosterTurnsPage(d.settings), c.turned);
    const Matrix2x3& m = f.matrix;
    EXPECT_NEAR(std::fabs(c.turned ? m.m12 : m.m11), c.scale, 1e-3);
    EXPECT_NEAR(std::fabs(c.turned ? m.m21 : m.m22), c.scale, 1e-3);
    EXPECT_NEAR(c.turned ? m.m11 : m.m12, 0.0f, 1e-6);
    // The page's top left lies on the first tile: the frame maps it inside
    // that tile's part of the grid.
    int32_t x, y;
    ASSERT_TRUE(PosterTileAt(f, 0, x, y));
    const float px = m.dx, py = m.dy;  // where the page's origin lands
    EXPECT_GE(px, x * f.tileWidth - 1);
    EXPECT_LE(px, (x + 1) * f.tileWidth + 1);
    EXPECT_GE(py, y * f.tileHeight - 1);
    EXPECT_LE(py, (y + 1) * f.tileHeight + 1);
  }
}

}  // namespace
}  // namespace Qvpf::Testing
