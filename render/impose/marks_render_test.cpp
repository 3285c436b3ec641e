// A 4-up sheet written through the page matrices and the border marks,
// rendered by the real PCL XL interpreter.
#include <gtest/gtest.h>

#include <algorithm>

#include "interpreter.h"
#include "marks.h"
#include "test_support.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

constexpr int kDpi = 50;
constexpr int kUnitsPerPixel = 600 / kDpi;

class FourUpRenderTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
    core.properties[20] = 600;
    d.pdl = &state;
    PaperGeometry a4;
    a4.width = 2100, a4.height = 2970, a4.imageableWidth = 2100, a4.imageableHeight = 2970;
    d.settings.logical = d.settings.sheet = a4;
    d.settings.nupCount = 4, d.settings.columns = 2, d.settings.rows = 2, d.settings.nupOrder = 3;
  }
  ImpositionDevice d;
};

// Page k carries k + 1 black squares in a row near its top-left corner.
TEST_F(FourUpRenderTest, EachNumberedPageLandsInItsCell) {
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  for (int k = 0; k < 4; ++k) {
    d.page.cellIndex = k;
    Matrix2x3 m;
    ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
    ASSERT_EQ(SetPageTransform(state, m), 0);
    ASSERT_EQ(XlSetPenNull(state), 0);
    ASSERT_EQ(XlSetBrushGray(state, 0), 0);
    for (int i = 0; i <= k; ++i) ASSERT_EQ(XlRectangle(state, 600 + i * 900, 600, 1200 + i * 900, 1200), 0);
  }
  Matrix2x3 borders;
  ASSERT_EQ(ComputeBordersMatrix(d, &borders), 0);
  ASSERT_EQ(SetPageTransform(state, borders), 0);
  ASSERT_EQ(DrawNupBorders(d, 4), 0);

  std::vector<uint8_t> job = FrameA4Page(Bytes());
  XlStream st = ReadXlStream(job);
  ASSERT_TRUE(st.ok) << st.error;
  RenderedPage page = RenderFirstPage(job, kDpi);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  auto at = [&](float x, float y) { return page.Gray(int(x) / kUnitsPerPixel, int(y) / kUnitsPerPixel); };
  // Darkest pixel within one pixel: a line 2 units wide covers one pixel.
  auto near = [&](float x, float y) {
    int g = 255;
    for (int dx = -1; dx <= 1; ++dx) g = std::min(g, page.Gray(int(x) / kUnitsPerPixel + dx, int(y) / kUnitsPerPixel));
    return g;
  };

  for (int k = 0; k < 4; ++k) {
    int32_t cell[4];
    ASSERT_EQ(ComputeCellFrame(cell, d, d.settings, k, 0), 0);
    // Scaled by a half into the cell: square centres at 450 + 450 i, 450.
    for (int i = 0; i < 4; ++i) {
      int gray = at(cell[0] + 450 + 450 * i, cell[1] + 450);
      if (i <= k)
        EXPECT_LT(gray, 64) << "page " << k << " square " << i;
      else
        EXPECT_GT(gray, 192) << "page " << k << " no square " << i;
    }
    // The border just inside the cell's left edge, the cell's middle white.
    EXPECT_LT(near(cell[0] + 2, (cell[1] + cell[3]) / 2), 128) << "border of cell " << k;
    EXPECT_GT(at((cell[0] + cell[2]) / 2, (cell[1] + cell[3]) / 2), 192);
  }
}

}  // namespace
}  // namespace Qvpf::Testing
