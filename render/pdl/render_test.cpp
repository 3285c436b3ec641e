// Pages written by the encoder, rendered by the real PCL XL interpreter and
// compared with the picture intended.
#include "interpreter.h"
#include "stand/engine.h"
#include "test_support.h"
#include "xl_clip.h"
#include "xl_encoder.h"
#include "xl_geometry.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace render_test {
namespace {

using Stand::Engine::PathRecord;

// Rendered at 50 dpi: one pixel is 12 of the page's 600 units.
constexpr int kDpi = 50;
constexpr int kUnitsPerPixel = 600 / kDpi;

class RenderTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
    state.clip.kind = kClipResetPending;
  }

  // Frames the content, checks it with the strict reader, renders it.
  RenderedPage Render() {
    std::vector<uint8_t> job = FrameA4Page(Bytes());
    XlStream st = ReadXlStream(job);
    EXPECT_TRUE(st.ok) << st.error;
    RenderedPage page = RenderFirstPage(job, kDpi);
    EXPECT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.diagnostics, "") << "the interpreter reported an error";
    return page;
  }

  static int At(const RenderedPage& page, int x, int y) { return page.Gray(x / kUnitsPerPixel, y / kUnitsPerPixel); }
};

POINTFIX Fx(int x, int y) { return {x * 16, y * 16}; }

TEST_F(RenderTest, APageOfShapesRendersAsIntended) {
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_EQ(XlSetPenNull(state), 0);
  // Rectangles, black and mid gray.
  ASSERT_EQ(XlSetBrushGray(state, 0), 0);
  ASSERT_EQ(XlRectangle(state, 600, 600, 1800, 1200), 0);
  ASSERT_EQ(XlSetBrushGray(state, 128), 0);
  ASSERT_EQ(XlRectangle(state, 2400, 600, 3600, 1200), 0);
  // An ellipse.
  ASSERT_EQ(XlSetBrushGray(state, 0), 0);
  ASSERT_EQ(XlEllipse(state, 600, 1800, 1800, 3000), 0);
  // A box under a triangular clip.
  CLIPOBJ* clip = Stand::Engine::CreateClip(
      DC_COMPLEX, {2400, 1800, 4200, 3300},
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(2400, 1800), Fx(4200, 1800), Fx(3300, 3300)}}});
  ASSERT_EQ(SelectClip(state, clip, nullptr, nullptr), 1);
  ASSERT_EQ(XlRectangle(state, 2400, 1800, 4200, 3300), 0);
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, nullptr), 1);
  Stand::Engine::DestroyClip(clip);
  // A closed polyline of 70000 points tracing a rectangle, filled.
  std::vector<XlPoint> outline;
  for (int i = 0; i < 35000; ++i) outline.push_back({600 + i * 3600 / 35000, 3600});
  for (int i = 0; i < 35000; ++i) outline.push_back({4200 - i * 3600 / 35000, 4200});
  ASSERT_EQ(XlNewPath(state), 0);
  ASSERT_EQ(XlSetCursor(state, 600, 3600), 0);
  XlPoint current{600, 3600};
  ASSERT_EQ(XlLinePath(state, uint32_t(outline.size()), outline.data(), current), 0);
  ASSERT_EQ(XlCloseSubPath(state), 0);
  ASSERT_EQ(XlPaintPath(state), 0);
  // A bar far wider than 16-bit coordinates reach, drawn scaled.
  ASSERT_EQ(XlRectangle(state, 0, 4800, 140000, 5100), 0);
  // A Bezier path from an engine path, filled: a lens.
  PATHOBJ* lens = Stand::Engine::CreatePath({
      {PD_BEGINSUBPATH, {Fx(600, 6000)}},
      {PD_BEZIERS, {Fx(1200, 5400), Fx(2400, 5400), Fx(3000, 6000), Fx(2400, 6600), Fx(1200, 6600), Fx(600, 6000)}},
      {PD_ENDSUBPATH | PD_CLOSEFIGURE, {}},
  });
  ASSERT_EQ(XlWritePath(state, lens), 0);
  ASSERT_EQ(XlPaintPath(state), 0);
  Stand::Engine::DestroyPath(lens);

  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  struct Probe {
    const char* what;
    int x, y;
    int gray;  // expected, within a tolerance for the gray level only
  } probes[] = {
      {"black rectangle", 1200, 900, 0},        {"left of it", 300, 900, 255},
      {"between the rectangles", 2100, 900, 255}, {"gray rectangle", 3000, 900, 128},
      {"ellipse centre", 1200, 2400, 0},        {"ellipse's box corner", 660, 1860, 255},
      {"ellipse's edge", 1200, 1830, 0},        {"triangle inside", 3300, 2300, 0},
      {"clipped off, left", 2500, 3200, 255},   {"clipped off, right", 4100, 3200, 255},
      {"triangle tip", 3300, 3200, 0},          {"polygon", 2400, 3900, 0},
      {"polygon's right edge", 4150, 3900, 0},  {"beyond it", 4300, 3900, 255},
      {"bar", 2400, 4950, 0},                   {"bar at the page edge", 4900, 4950, 0},
      {"below the bar", 2400, 5250, 255},       {"lens", 1800, 6000, 0},
      {"above the lens", 1800, 5500, 255},      {"right of the lens", 3100, 6000, 255},
  };
  for (const Probe& p : probes) {
    int g = At(page, p.x, p.y);
    if (p.gray == 0 || p.gray == 255)
      EXPECT_EQ(g, p.gray) << p.what;
    else
      EXPECT_NEAR(g, p.gray, 40) << p.what;
  }
}

TEST_F(RenderTest, APatternBrushAndAPageTransform) {
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, nullptr), 1);
  // Turned a quarter and moved: a box at (100, 100) in page units lands at
  // x = 3000 - 100 - height, y = 100 + 1000.
  Matrix2x3 m{0, 1, -1, 0, 3000, 1000};
  ASSERT_EQ(XlWritePageTransform(state, m), 0);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_EQ(XlSetPenNull(state), 0);
  ASSERT_EQ(XlSetBrushGray(state, 0), 0);
  ASSERT_EQ(XlRectangle(state, 100, 100, 700, 400), 0);
  Matrix2x3 identity;
  ASSERT_EQ(XlWritePageTransform(state, identity), 0);
  // Stripes: black and white columns, 8 x 8 pixels of one bit each.
  uint8_t palette[2] = {0, 255};
  std::vector<uint8_t> bits(32, 0);
  for (int row = 0; row < 8; ++row) bits[row * 4] = 0x0F;
  XlPattern p;
  p.colorSpace = 1;
  p.paletteDepth = 2;
  p.paletteLength = 2;
  p.palette = palette;
  p.colorMapping = 1;
  p.colorDepth = 0;
  p.sourceWidth = p.sourceHeight = 8;
  p.destWidth = p.destHeight = 480;  // 60 units a pixel
  p.dataLength = uint32_t(bits.size());
  p.data = bits.data();
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  ASSERT_EQ(XlRectangle(state, 0, 4800, 4800, 6000), 0);

  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(At(page, 3000 - 250, 1100 + 400), 0) << "turned box";
  EXPECT_EQ(At(page, 3000 - 250, 1100 + 700), 255) << "past its turned length";
  EXPECT_EQ(At(page, 400, 400), 255) << "where it would be unturned";
  // The pattern repeats every 480 units: the first half of each period is
  // one colour, the second half the other.
  int a = At(page, 120, 5400), b = At(page, 360, 5400);
  EXPECT_NE(a, b);
  EXPECT_EQ(At(page, 120 + 480, 5400), a);
  EXPECT_EQ(At(page, 360 + 960, 5400), b);
}

}  // namespace
}  // namespace render_test
}  // namespace Qvpf::Testing
