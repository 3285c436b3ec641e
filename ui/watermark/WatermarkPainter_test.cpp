/*
 * Checks the painter against an in-memory canvas of 600 x 800 pixels. One group of tests calls the
 * sizing, colour and tiling arithmetic directly and compares numbers; the other draws, saves a
 * picture and looks at its pixels. The drawing tests ask the painter for its bounding rectangle
 * and count ink inside and outside it, so placement and drawing are checked against each other.
 */
#include "WatermarkPainter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Bitmap.h"
#include "Drivers.h"
#include "MiniGdiTestSupport.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/files.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks;

// Clearing the whole buffer first supplies the terminator, as only the characters are copied. The
// text must therefore be shorter than the buffer.
void SetText(WatermarkRecord& r, const char16_t* text) {
  std::memset(r.text, 0, sizeof(r.text));
  std::memcpy(r.text, text, std::char_traits<char16_t>::length(text) * 2);
}

// Baseline record for the tests: full density leaves the colour as it is, and position 4 is the
// page centre. The font height is in points, so 72 becomes 96 pixels at 96 dpi.
WatermarkRecord Draft() {
  WatermarkRecord r{};
  r.type = kTypeText;
  SetText(r, u"Draft");
  r.font.lfHeight = 72;
  r.font.lfWeight = 700;
  const char16_t face[] = u"DejaVu Sans";
  std::memcpy(r.font.lfFaceName, face, sizeof(face));
  r.color = RGB(255, 0, 0);
  r.density = 100;
  r.scale = 100;
  r.position = 4;
  r.border = kBorderOff;
  return r;
}

class PainterTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    canvas = std::make_unique<Qvpf::Testing::MemoryCanvas>(600, 800);
    dc = canvas->dc;
    paint = std::make_unique<CPaintDC>(dc, &manager);
    graphics = std::make_unique<CGraphics>(*paint);
  }
  // Released in reverse order of creation, because the graphics object draws on the paint context
  // and that one on the canvas.
  void TearDown() override {
    graphics.reset();
    paint.reset();
    canvas.reset();
    Stand::MachineTest::TearDown();
  }
  // Page and printable area equal the canvas and there are no margins, so layout coordinates can
  // be compared with canvas pixels directly.
  CWatermarkPainter Painter() { return CWatermarkPainter(graphics.get(), dc, {600, 800}, {0, 0, 600, 800}, {0, 0, 0, 0}); }
  // Writes the picture to disk for viewing and returns the same pixels for the checks.
  Stand::Gdi::Picture Save(const std::string& name) {
    EXPECT_TRUE(Stand::Gdi::SavePng(dc, std::string(QV_WM_PICTURES) + "/" + name));
    Stand::Gdi::Picture p;
    EXPECT_TRUE(Stand::Gdi::Capture(dc, &p));
    return p;
  }
  static bool White(uint32_t px) { return px == 0xFFFFFF; }
  // Non-white pixels inside and outside a rectangle.
  static std::pair<int, int> Ink(const Stand::Gdi::Picture& p, const RECT& r) {
    int in = 0, out = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (White(p.At(x, y))) continue;
        (x >= r.left && x < r.right && y >= r.top && y < r.bottom ? in : out)++;
      }
    return {in, out};
  }

  std::unique_ptr<Qvpf::Testing::MemoryCanvas> canvas;
  HDC dc = nullptr;
  ::testing::NiceMock<MockDeviceModelMgr> manager;
  std::unique_ptr<CPaintDC> paint;
  std::unique_ptr<CGraphics> graphics;
};

// Replaces the measured text size with a fixed one, so that the frame arithmetic does not depend
// on the installed font.
class FixedText : public CWatermarkPainter {
 public:
  using CWatermarkPainter::CWatermarkPainter;
  SIZE GetTextSize() override { return {100, 40}; }
};

TEST_F(PainterTest, SizesAnglesFramesAndColours) {
  CWatermarkPainter p = Painter();
  p.record = Draft();
  // Turned sizes fold the angle into the first quadrant.
  p.record.angle = 20;
  const SIZE at20 = p.GetRotatedSize({300, 100});
  p.record.angle = 200;
  // 200 folds to 200 - 180 = 20, so both angles must give the same box.
  EXPECT_EQ(p.GetRotatedSize({300, 100}).cx, at20.cx);
  p.record.angle = 60;
  const SIZE at60 = p.GetRotatedSize({300, 100});
  p.record.angle = 300;
  EXPECT_EQ(p.GetRotatedSize({300, 100}).cy, at60.cy);
  p.record.angle = 90;
  EXPECT_NEAR(p.GetRotatedSize({300, 100}).cx, 100, 1);
  EXPECT_NEAR(p.GetRotatedSize({300, 100}).cy, 300, 1);

  // Frame widths by weight: 72 points at 96 dpi are 96 pixels.
  for (auto [weight, factor] : {std::pair{700, 0.07f}, {400, 0.06f}, {800, 0.06f}}) {
    p.record.font.lfWeight = weight;
    EXPECT_FLOAT_EQ(p.GetBorderWidth(), 96 * factor) << weight;
  }
  FixedText fixed(graphics.get(), dc, {600, 800}, {0, 0, 600, 800}, {0, 0, 0, 0});
  fixed.record = Draft();
  fixed.record.font.lfHeight = 75;  // 100 pixels: a border of 6 at weight 400
  fixed.record.font.lfWeight = 400;
  ASSERT_FLOAT_EQ(fixed.GetBorderWidth(), 6.0f);
  fixed.record.border = kBorderSquare;
  // 100 * 1.2 + 6 = 126 and, for the height, 40 * 1.2 + 6 = 54.
  EXPECT_EQ(fixed.GetContentSize().cx, 126);
  EXPECT_EQ(fixed.GetContentSize().cy, 54);

  p.record.color = RGB(255, 0, 0);
  p.colourFlag = 0;
  // Pure red weighs 0.3 * 255 = 76.5, which is cut to 76.
  EXPECT_EQ(p.GetColour(), RGB(76, 76, 76));
  p.colourFlag = 1;
  p.record.color = RGB(0, 255, 0);
  p.record.density = 50;
  // Half density lifts the empty channels by 255 * 50 / 100 = 127 and leaves the full one at 255.
  EXPECT_EQ(p.GetColour(), RGB(127, 255, 127));

  // Centred without offsets; a bounding box needs an offset.
  p.record.density = 100;
  EXPECT_EQ(p.GetPlacement({200, 100}).x, 0);
  EXPECT_EQ(p.GetPlacement({200, 100}).y, 0);
  RECT box;
  EXPECT_FALSE(p.GetBoundingRect(&box));
  // The preview is refused at a drawing scale of 1, which is the default.
  EXPECT_FALSE(p.DrawPreviewOutline());
}

// The turned size of 300 x 100 folds every angle into the first quadrant:
// a <= 90 as is, up to 180 as 180 - a, up to 270 as a - 180, above as
// 360 - a.
TEST_F(PainterTest, TurnedSizesFoldEachQuadrant) {
  CWatermarkPainter p = Painter();
  p.record = Draft();
  p.record.border = kBorderOff;
  const struct {
    int16_t angle;
    LONG cx, cy;
  } rows[] = {{0, 300, 100},   {30, 309, 236},  {90, 100, 300},  {91, 105, 301},  {120, 236, 309}, {150, 309, 236},
              {180, 300, 100}, {210, 309, 236}, {270, 100, 300}, {300, 236, 309}, {330, 309, 236}};
  // Results are cut, not rounded: at 30 degrees 259.8 + 50 gives 309 and 150 + 86.6 gives 236. The
  // row for 91 folds to 89 and guards the step past the first quadrant.
  for (const auto& r : rows) {
    p.record.angle = r.angle;
    const SIZE s = p.GetRotatedSize({300, 100});
    EXPECT_EQ(s.cx, r.cx) << r.angle;
    EXPECT_EQ(s.cy, r.cy) << r.angle;
  }
}

// How much detail a tiled bitmap keeps: sqrt(15 / n), bounded so that the
// tiles' pixels stay within 13,791,008.
TEST_F(PainterTest, TiledBitmapsKeepTheirDetailWithinTheBound) {
  const struct {
    double w, h, scale, n, g;
  } rows[] = {
      {100, 100, 100, 15, 1.0},                 // small: sqrt(15 / 15)
      {600, 600, 100, 60, 0.5},                 // sqrt(15 / 60), within the bound
      {958, 958, 100, 15, 1.0},                 // 13,766,460 pixels: within
      {959, 959, 100, 15, 0.999847507965934},   // 13,795,215: shrunk to the bound
      {1000, 1000, 100, 60, 0.4794268800696654},  // sqrt(13,791,008 / 60,000,000)
      {600, 600, 200, 60, 0.7990448001161089},  // enlarged beyond the bound: up to it
      {900, 900, 150, 15, 1.0},                 // enlarged, the pixels themselves within
      {1000, 1000, 100, 55, 0.5007450449080849},
  };
  // Between them the rows reach each branch: over the limit after the first factor, an estimate
  // below the pixels kept, and an estimate above them with the full bitmaps within or beyond the
  // limit.
  for (const auto& r : rows)
    EXPECT_NEAR(CWatermarkPainter::TileShrinkFactor(r.w, r.h, r.scale, r.n), r.g, 1e-12)
        << r.w << " x " << r.h << " at " << r.scale << "%, " << r.n << " tiles";
}

TEST_F(PainterTest, TilesWalkThePageAndRefuseRunawaySteps) {
  // The page is larger than the canvas, which does not matter, since the positions depend on the
  // page size alone.
  CWatermarkPainter p(graphics.get(), dc, {1000, 500}, {0, 0, 1000, 500}, {0, 0, 0, 0});
  std::vector<POINT> tiles;
  ASSERT_TRUE(p.GetTilePositions({300, 600}, tiles));
  // 1000 / 300 rounds up to 4 columns, and a step of 600 covers the height of 500 in one row.
  ASSERT_EQ(tiles.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tiles[i].x, 300 * i);
  EXPECT_FALSE(p.GetTilePositions({0, 10}, tiles));
  // The refused call must also drop the four positions left from the call before.
  EXPECT_TRUE(tiles.empty());
  EXPECT_FALSE(p.GetTilePositions({1, 1}, tiles));  // 500,000 tiles
  // More tiles than a page can take: nothing is drawn.
  CWatermarkPainter huge(graphics.get(), dc, {2000000, 2000000}, {0, 0, 2000000, 2000000}, {0, 0, 0, 0});
  huge.record = Draft();
  huge.record.font.lfHeight = 8;
  huge.record.repeatOnWholePage = 1;
  EXPECT_FALSE(huge.DrawText());
  Stand::Gdi::Picture pic;
  ASSERT_TRUE(Stand::Gdi::Capture(dc, &pic));
  // With an empty rectangle every coloured pixel counts as outside, so 0 means the canvas is
  // untouched.
  EXPECT_EQ(Ink(pic, {0, 0, 0, 0}).second, 0);
}

TEST_F(PainterTest, DraftLandsInsideItsBoundingRectangle) {
  CWatermarkPainter p = Painter();
  p.record = Draft();
  p.record.horizontal = 100;  // 10 mm right, 5 mm up
  p.record.vertical = 50;
  // At 96 dpi the offsets come to 37 pixels right and 18 up.
  ASSERT_TRUE(p.DrawText());
  RECT box;
  ASSERT_TRUE(p.GetBoundingRect(&box));
  auto pic = Save("wm_draft.png");
  auto [in, out] = Ink(pic, box);
  EXPECT_GT(in, 500);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(pic.At(box.left + (box.right - box.left) / 2 - 300 + 300, 0), 0xFFFFFFu);
  // Right of and above the page centre.
  EXPECT_GT((box.left + box.right) / 2, 300);
  // A positive vertical offset moves the text up, which is a smaller y in the picture.
  EXPECT_LT((box.top + box.bottom) / 2, 400);
  for (POINT c : {POINT{0, 0}, POINT{599, 0}, POINT{0, 799}, POINT{599, 799}}) EXPECT_TRUE(White(pic.At(c.x, c.y)));
}

TEST_F(PainterTest, TurnedDraftWithACircleShowsTheRing) {
  CWatermarkPainter p = Painter();
  p.record = Draft();
  p.record.angle = 45;
  p.record.border = kBorderCircle;
  // The smallest offset: it rounds to 0 pixels and leaves the ring centred, but GetBoundingRect
  // gives no box without one.
  p.record.horizontal = 1;
  ASSERT_TRUE(p.DrawText());
  RECT box;
  ASSERT_TRUE(p.GetBoundingRect(&box));
  auto pic = Save("wm_draft_45_circle.png");
  // The box's half border is rounded down; the ring's edge may pass it by one.
  auto [in, out] = Ink(pic, {box.left - 1, box.top - 1, box.right + 1, box.bottom + 1});
  EXPECT_GT(in, 1000);
  EXPECT_EQ(out, 0);
  // The ring: red on the circle's left, top, right and bottom, white inside
  // it between the ring and the text.
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2, r = (box.right - box.left) / 2;
  // The box reaches half a border beyond the ring's middle line, so a step of this size in from
  // its edge lands on the band. A border of 6.72 gives 3.
  const int band = static_cast<int>(p.GetBorderWidth() / 2);
  // The right and bottom edges are exclusive, so those two points step in by one pixel more than
  // the others.
  for (POINT q : {POINT{box.left + band + 1, cy}, POINT{box.right - band - 2, cy}, POINT{cx, box.top + band + 1},
                  POINT{cx, box.bottom - band - 2}})
    EXPECT_EQ(pic.At(q.x, q.y), 0xFF0000u) << q.x << "," << q.y;
  EXPECT_TRUE(White(pic.At(cx - r + 3 * band, cy - r / 2)));
}

TEST_F(PainterTest, PreviewOutlineShowsAGreyShadowUnderBlue) {
  CWatermarkPainter p = Painter();
  p.record = Draft();
  // Both factors are set to a third: fontFactor shrinks the font before it is measured,
  // drawingScale the finished outline.
  p.drawingScale = 1.0f / 3;
  p.fontFactor = 1.0f / 3;
  p.record.font.lfHeight = 200;
  ASSERT_TRUE(p.DrawPreviewOutline());
  auto pic = Save("wm_preview.png");
  // Sums of coordinates and pixel counts, which give the mean position of each colour below.
  long bx = 0, by = 0, gx = 0, gy = 0, blue = 0, grey = 0;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      // Only the exact colours are counted, and full density with the colour flag on passes them
      // through unchanged. A blended edge pixel would match neither.
      if (pic.At(x, y) == 0x0000FF) bx += x, by += y, ++blue;
      if (pic.At(x, y) == 0xC8C8C8) gx += x, gy += y, ++grey;
    }
  ASSERT_GT(blue, 100);
  ASSERT_GT(grey, 10);
  // Blue is drawn over grey, so the grey still visible is the part sticking out to the right and
  // below, and its mean lies further that way.
  EXPECT_GT(gx / grey, bx / blue);
  EXPECT_GT(gy / grey, by / blue);
}

TEST_F(PainterTest, BitmapsAreDrawnUpright) {
  // 4 x 4 green, 24-bit, 3780 pixels per metre: 4 pixels at 96 dpi.
  std::string green;
  // The length is given because the pixel bytes contain zeros, which would end a plain literal.
  for (int i = 0; i < 4; ++i) green += std::string("\x00\xFF\x00", 3);
  const std::string bmp = Qvpf::Testing::MakeBmp24(4, 4, {green, green, green, green});
  Stand::WriteFile(Stand::MachinePath("drive_c/green.bmp"), bmp);
  CWatermarkPainter p = Painter();
  p.record = Draft();
  p.record.type = kTypeBitmap;
  const char16_t path[] = u"C:\\green.bmp";
  std::memcpy(p.record.bitmapPath, path, sizeof(path));
  p.record.scale = 2500;  // 100 x 100
  // The angle is set to show that it has no effect on bitmaps: the corners checked below would be
  // white if the square were turned.
  p.record.angle = 45;
  // Needed for the bounding rectangle; it moves the bitmap by less than a pixel.
  p.record.horizontal = 1;
  ASSERT_TRUE(p.DrawBitmap());
  RECT box;
  ASSERT_TRUE(p.GetBoundingRect(&box));
  EXPECT_EQ(box.right - box.left, 100);
  auto pic = Save("wm_bitmap.png");
  // Upright: the corners of the square are green, just outside white.
  EXPECT_EQ(pic.At(box.left + 1, box.top + 1), 0x00FF00u);
  EXPECT_EQ(pic.At(box.right - 2, box.bottom - 2), 0x00FF00u);
  EXPECT_TRUE(White(pic.At(box.left - 2, box.top + 1)));
  p.record.scale = 0;
  EXPECT_FALSE(p.DrawBitmap());
  const char16_t none[] = u"C:\\none.bmp";
  // The copy includes the terminator, so what is left of the longer path behind it is not read.
  std::memcpy(p.record.bitmapPath, none, sizeof(none));
  p.record.scale = 100;
  EXPECT_FALSE(p.DrawBitmap());
  p.record.bitmapPath[0] = 0;
  // An empty path means nothing to draw and counts as success, unlike the missing file above.
  EXPECT_TRUE(p.DrawBitmap());
}

}  // namespace
