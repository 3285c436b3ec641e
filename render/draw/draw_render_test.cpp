// Drawing calls rendered by the real PCL XL interpreter and compared with the
// picture intended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "blits.h"
#include "color_adjust.h"
#include "brushes.h"
#include "color_setup.h"
#include "image_blocks.h"
#include "interpreter.h"
#include "paths.h"
#include "stand/engine.h"
#include "draw_test_support.h"
#include "xl_clip.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

// Draws through the blit, path, transparent and alpha bodies, renders the resulting PCL XL and
// checks pixels of the page. Each test sets up the fixture's state, clip and core properties
// first, makes its drawing calls, and then renders. Coordinates are page units of 1/600 inch,
// turned into rendered pixels by dividing by 12, or by 2 in the alpha test, which renders at 300
// dpi. Sample points lie well inside the areas they test, so rounding at edges does not matter.
constexpr int kDpi = 50;  // one pixel is 12 of the page's 600 units

class DrawRenderTest : public DrawFixture {
 protected:
  RenderedPage Render() { return DrawFixture::Render(kDpi); }
  static int At(const RenderedPage& p, int x, int y) { return p.Gray(x / 12, y / 12); }
};

TEST_F(DrawRenderTest, FillsImagesAndBlocksRenderAsIntended) {
  state.clip.kind = kClipResetPending;
  workFile.mode = kImageModeLossless;
  // A black fill through the blit body.
  RECTL black{600, 600, 1800, 1200};
  // ROP 0x0000 gives black whatever the source, brush or page holds, so those arguments can be
  // null.
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &black, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0x0000, 2, nullptr, 0));
  // A filled triangle through the path body.
  PATHOBJ* tri = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                                             {{2400 * 16, 600 * 16}, {3600 * 16, 600 * 16}, {2400 * 16, 1800 * 16}}}});
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(0);
  // Path points are in sixteenths of a unit, hence the factors of 16 above. 0x0D in both bytes of
  // the mix is R2_COPYPEN, a plain copy of the brush.
  ASSERT_TRUE(
      RenderStrokeAndFillPath(&target, tri, nullptr, nullptr, nullptr, nullptr, brush, nullptr, 0x0D0D, 1, kDrawFill));
  // A 24-bit image, left half black, right half white, sent delta row, and
  // drawn mirrored so the black half lands on the right.
  SURFOBJ so = {};
  const int w = 100, h = 50;
  std::vector<uint8_t> bits(size_t(w) * 3 * h, 255);
  for (int y = 0; y < h; ++y) std::memset(&bits[size_t(y) * w * 3], 0, size_t(w / 2) * 3);
  so.sizlBitmap = {w, h};
  so.iBitmapFormat = BMF_24BPP;
  so.lDelta = w * 3;
  so.pvScan0 = so.pvBits = bits.data();
  // Left is greater than right, which asks for mirroring. The 100 x 50 image covers 1200 x 600
  // units, 12 a pixel, so x = 1600 shows source column (1800 - 1600) / 12 = 16, in the black half.
  RECTL mirrored{1800, 2400, 600, 3000}, sr{0, 0, w, h};
  POINTL at{0, 0};
  ASSERT_TRUE(RenderBitBlt(&target, &so, nullptr, nullptr, nullptr, &mirrored, &sr, &at, nullptr, nullptr, nullptr,
                           0xCCCC, 0, nullptr, 0));
  // A hatch fill (cross) with a transparent background.
  ULONG entries[2] = {0xFFFFFF, 0x000000};
  XLATEOBJ x = {};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = entries;
  // The colour 0xFFFFFFFF says the brush is not solid, and style 4 is the cross. Entry 1, black,
  // colours the lines; entry 0 is the background.
  BRUSHOBJ* hatch = Stand::Engine::CreateBrush(0xFFFFFFFF, 4, nullptr, &x, &target);
  // Hatches use half scale: 1200 / 25 / 2 = 24, so 16 hatch pixels cover 16 * 600 * 24 / 1200 =
  // 192 units. That is 12 units, one rendered pixel, for each hatch pixel.
  core.properties[348] = 25;  // coarse enough to see at the rendering resolution
  RECTL hatched{2400, 2400, 4200, 4200};
  // The high byte 0xAA of the ROP makes the background transparent, so the page stays white
  // between the lines.
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &hatched, nullptr, nullptr, nullptr, hatch,
                           nullptr, 0xAAF0, 2, nullptr, 0));
  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(At(page, 1200, 900), 0) << "fill";
  EXPECT_EQ(At(page, 300, 900), 255) << "left of the fill";
  EXPECT_EQ(At(page, 2600, 800), 0) << "triangle";
  EXPECT_EQ(At(page, 3400, 1600), 255) << "beyond the triangle's edge";
  EXPECT_EQ(At(page, 800, 2700), 255) << "mirrored image, left: white";
  EXPECT_EQ(At(page, 1600, 2700), 0) << "mirrored image, right: black";
  // The cross hatch: some pixels black, some white, inside its box.
  int dark = 0, light = 0;
  for (int y = 2450; y < 4150; y += 12)
    for (int xx = 2450; xx < 4150; xx += 12) (At(page, xx, y) < 128 ? dark : light)++;
  EXPECT_GT(dark, 0);
  // The cross has two full rows and two full columns of 16, 60 dark pixels in 256, so light must
  // win clearly.
  EXPECT_GT(light, dark);
  Stand::Engine::DestroyBrush(hatch);
  Stand::Engine::DestroyBrush(brush);
  Stand::Engine::DestroyPath(tri);
}

// Each image sent with the job's lossless compression (delta row for 24-bit
// colour, run-length for 1-bit) renders to the same pixels as the same
// image sent uncompressed, and its stream is smaller.
TEST_F(DrawRenderTest, CompressedImagesRenderPixelIdenticalToUncompressedOnes) {
  const int w = 240, h = 160;
  // 24 bits: colour bands of 20 rows, a ramp across, a dark square.
  std::vector<uint8_t> colour(size_t(w) * 3 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &colour[(size_t(y) * w + x) * 3];
      const bool square = x >= 60 && x < 120 && y >= 40 && y < 100;
      // The bands run from 0 to 7, so blue reaches 210 and red falls to 45. Green follows x, at
      // most 239, and none of them wraps in a byte.
      p[0] = uint8_t(square ? 20 : (y / 20) * 30);  // blue
      p[1] = uint8_t(square ? 20 : x);             // green
      p[2] = uint8_t(square ? 20 : 255 - (y / 20) * 30);
    }
  // 1 bit: stripes 128 pixels wide, rows of 32 bytes, in two colours.
  const int mono = 32;
  // The 240 pixels need 30 bytes, and 32 keeps the row a multiple of 4. The last 16 bits of a row
  // lie outside the image.
  std::vector<uint8_t> stripes(size_t(mono) * h);
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < mono; ++b) stripes[size_t(y) * mono + b] = ((b / 16 + y / 16) & 1) ? 0xFF : 0x00;
  ULONG entries[2] = {0xFFFFFF, 0x800000};
  XLATEOBJ x = {};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = entries;
  struct Picture {
    const char* what;
    ULONG format;
    LONG delta;
    uint8_t* bits;
    XLATEOBJ* xlate;
    // The value expected in the stream's compress-mode attribute: 3 is delta row and 1 is
    // run-length.
    double compressMode;
  } pictures[] = {{"24-bit", BMF_24BPP, w * 3, colour.data(), nullptr, 3},
                  {"1-bit", BMF_1BPP, mono, stripes.data(), &x, 1}};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.what);
    std::vector<uint8_t> rendered[2];
    size_t bytes[2] = {};
    // The uncompressed run comes first and serves as the reference for the second.
    for (int compressed = 0; compressed < 2; ++compressed) {
      Bytes();
      // Both runs start from the same reset state, so that the image mode is what sets the two
      // streams apart.
      ResetXlStateCache(state);
      state.clip.kind = kClipResetPending;
      workFile.mode = compressed ? kImageModeLossless : kImageModeNone;
      SURFOBJ so = {};
      so.sizlBitmap = {w, h};
      so.iBitmapFormat = p.format;
      so.lDelta = p.delta;
      so.pvScan0 = so.pvBits = p.bits;
      RECTL dest{600, 600, 600 + 10 * w, 600 + 10 * h}, sr{0, 0, w, h};
      POINTL at{0, 0};
      ASSERT_TRUE(RenderBitBlt(&target, &so, nullptr, nullptr, p.xlate, &dest, &sr, &at, nullptr, nullptr, nullptr,
                               0xCCCC, 0, nullptr, 0));
      const std::vector<uint8_t> stream = Bytes();
      XlStream st = ReadXlFragment(stream);
      ASSERT_TRUE(st.ok) << st.error;
      const XlOperator* block = FindOp(st, kOpReadImage);
      ASSERT_NE(block, nullptr);
      // Confirms that the chosen mode reached the stream. Without it, two uncompressed runs would
      // pass the pixel comparison.
      EXPECT_EQ(block->Find(kAttrCompressMode)->values[0], compressed ? p.compressMode : 0);
      bytes[compressed] = stream.size();
      const std::vector<uint8_t> job = FrameA4Page(stream);
      RenderedPage page = RenderFirstPage(job, kDpi);
      ASSERT_TRUE(page.ok) << page.error;
      // A page can render and still raise complaints, so the interpreter's messages must be empty
      // too.
      EXPECT_EQ(page.diagnostics, "");
      rendered[compressed] = page.rgb;
    }
    // The bands and stripes repeat from row to row, so less than half the size is a modest demand.
    EXPECT_LT(bytes[1], bytes[0] / 2);
    ASSERT_EQ(rendered[0].size(), rendered[1].size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel vectors.
    EXPECT_TRUE(rendered[0] == rendered[1]) << "the compressed image renders differently";
    // And the picture is there: not a blank page.
    EXPECT_NE(std::count(rendered[0].begin(), rendered[0].end(), uint8_t(255)), std::ptrdiff_t(rendered[0].size()));
  }
}

TEST_F(DrawRenderTest, TransparentBlitsLeaveThePageWhereTheSourceIsTransparent) {
  state.clip.kind = kClipResetPending;
  // The black backdrop lies under both blits. On bare white paper the opaque white half could not
  // be told from an untouched page.
  RECTL black{0, 0, 2400, 1200};
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &black, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0x0000, 2, nullptr, 0));
  // 40 x 40 pixels of 8 bits: the left half index 0 (transparent), the right
  // half index 1. With a white entry (masked by 0xEE then 0x88) and without
  // one (0x66, 0x22, 0x66).
  SURFOBJ so = {};
  std::vector<uint8_t> bits(40 * 40, 1);
  for (int y = 0; y < 40; ++y) std::memset(&bits[size_t(y) * 40], 0, 20);
  so.sizlBitmap = {40, 40};
  so.iBitmapFormat = BMF_8BPP;
  so.lDelta = 40;
  so.pvScan0 = so.pvBits = bits.data();
  // The transparent index is given green, a colour expected nowhere, so a transparent pixel
  // painted by mistake would show.
  ULONG withWhite[2] = {0x00FF00, 0xFFFFFF}, withoutWhite[2] = {0x00FF00, 0xFF0000};
  XLATEOBJ a = {}, b = {};
  a.flXlate = b.flXlate = XO_TABLE;
  a.cEntries = b.cEntries = 2;
  a.pulXlate = withWhite;
  b.pulXlate = withoutWhite;
  // Both targets give a source pixel 960 / 40 = 24 units. The sample at x = 240 is column 10,
  // transparent, and 720 is column 30, opaque; the second blit adds 1200 to both.
  RECTL left{0, 0, 960, 960}, right{1200, 0, 2160, 960}, sr{0, 0, 40, 40};
  ASSERT_TRUE(RenderTransparentBlt(&target, &so, nullptr, &a, &left, &sr, 0, 0));
  ASSERT_TRUE(RenderTransparentBlt(&target, &so, nullptr, &b, &right, &sr, 0, 0));
  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  // Returns ints, not bytes, so a failed comparison prints readable numbers.
  const auto rgb = [&](int x, int y) {
    const uint8_t* p = &page.rgb[(size_t(y / 12) * page.width + x / 12) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(240, 480), (std::vector<int>{0, 0, 0})) << "transparent half, white entry";
  EXPECT_EQ(rgb(720, 480), (std::vector<int>{255, 255, 255})) << "opaque half, white entry";
  EXPECT_EQ(rgb(1440, 480), (std::vector<int>{0, 0, 0})) << "transparent half, no white entry";
  EXPECT_EQ(rgb(1920, 480), (std::vector<int>{255, 0, 0})) << "opaque half, no white entry";
}

TEST_F(DrawRenderTest, PatternsRotatedAndCompressedImagesRenderAsIntended) {
  state.clip.kind = kClipResetPending;
  workFile.mode = kImageModeLossless;
  RotationBuffer rotation;
  // The state holds a pointer to this local, so drawing that turns images must end before the test
  // returns.
  state.rotationBuffer = &rotation;
  state.job.imageRotation = true;
  // A 24-bit pattern 3 pixels wide (red, white, white), sent unpadded.
  std::vector<uint8_t> pat(3 * 4 * 3, 255);
  SURFOBJ ps = {};
  ps.sizlBitmap = {3, 3};
  ps.iBitmapFormat = BMF_24BPP;
  // Three pixels take 9 bytes, padded to 12 in the source. The packed copy must drop the 3 spare
  // bytes, or the red column would drift from row to row.
  ps.lDelta = 12;
  pat.resize(36, 255);
  for (int y = 0; y < 3; ++y) pat[size_t(y) * 12 + 0] = 0, pat[size_t(y) * 12 + 1] = 0, pat[size_t(y) * 12 + 2] = 255;
  ps.pvScan0 = ps.pvBits = pat.data();
  core.properties[348] = 25;  // each pattern pixel 24 page units
  // Index 6 with a pattern surface makes a pattern brush. 24-bit rows are copied without
  // translation, so no XLATEOBJ is needed.
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(0xFFFFFFFF, 6, &ps, nullptr, &target);
  RECTL striped{0, 0, 1440, 600};
  // Both ROP bytes are 0xF0, so the pattern is copied opaquely.
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &striped, nullptr, nullptr, nullptr, brush,
                           nullptr, 0xF0F0, 2, nullptr, 0));
  // A 100 x 80 image, turned by the rotation buffer: top half black, bottom
  // half white, drawn at (1800, 0) 1200 x 960 units.
  std::vector<uint8_t> img(size_t(100) * 3 * 80, 255);
  std::memset(img.data(), 0, size_t(100) * 3 * 40);
  SURFOBJ is = {};
  is.sizlBitmap = {100, 80};
  is.iBitmapFormat = BMF_24BPP;
  is.lDelta = 300;
  is.pvScan0 = is.pvBits = img.data();
  // The image covers 12 units a pixel. At y = 200 the sample is row 16, in the black half, and at
  // y = 800 it is row 66, in the white half.
  RECTL turned{1800, 0, 3000, 960}, sr{0, 0, 100, 80};
  POINTL at{0, 0};
  ASSERT_TRUE(RenderBitBlt(&target, &is, nullptr, nullptr, nullptr, &turned, &sr, &at, nullptr, nullptr, nullptr,
                           0xCCCC, 0, nullptr, 0));
  // A gray image through a gray palette, run-length coded: left black, right white.
  context.imageFlags = kImageGrey;
  std::vector<ULONG> grays(256);
  // Repeats the index in the three colour bytes: 0x80 becomes 0x808080, a neutral gray.
  for (ULONG i = 0; i < 256; ++i) grays[i] = i * 0x010101;
  XLATEOBJ gx = {};
  gx.flXlate = XO_TABLE;
  gx.cEntries = 256;
  gx.pulXlate = grays.data();
  std::vector<uint8_t> g(size_t(80) * 40, 255);
  for (int y = 0; y < 40; ++y) std::memset(&g[size_t(y) * 80], 0, 40);
  SURFOBJ gs = {};
  gs.sizlBitmap = {80, 40};
  gs.iBitmapFormat = BMF_8BPP;
  gs.lDelta = 80;
  gs.pvScan0 = gs.pvBits = g.data();
  RECTL grayDest{0, 1800, 960, 2280}, gsr{0, 0, 80, 40};
  ASSERT_TRUE(RenderBitBlt(&target, &gs, nullptr, nullptr, &gx, &grayDest, &gsr, &at, nullptr, nullptr, nullptr, 0xCCCC,
                           0, nullptr, 0));
  // Cleared again so that the gray flag holds for this one image.
  context.imageFlags = 0;
  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  const auto rgb = [&](int x, int y) {
    const uint8_t* p = &page.rgb[(size_t(y / 12) * page.width + x / 12) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // The pattern repeats every 72 units: 24 red, 48 white.
  EXPECT_EQ(rgb(12, 300), (std::vector<int>{255, 0, 0})) << "pattern's red column";
  EXPECT_EQ(rgb(48, 300), (std::vector<int>{255, 255, 255})) << "pattern's white columns";
  // x = 372 lies 12 units into the sixth period, which shows that the pattern repeats without
  // drift.
  EXPECT_EQ(rgb(72 * 5 + 12, 300), (std::vector<int>{255, 0, 0})) << "next period";
  EXPECT_EQ(At(page, 2400, 200), 0) << "turned image, top";
  EXPECT_EQ(At(page, 2400, 800), 255) << "turned image, bottom";
  EXPECT_EQ(At(page, 200, 2000), 0) << "gray image, left";
  EXPECT_EQ(At(page, 800, 2000), 255) << "gray image, right";
  Stand::Engine::DestroyBrush(brush);
  // The buffer's memory is still held after drawing, and the test frees it.
  std::free(rotation.data);
}

TEST_F(DrawRenderTest, ConstantAlphaIsAHalfDarkDither) {
  state.clip.kind = kClipResetPending;
  // Constant alpha 128 of a black bitmap over white: a half-dark dither.
  std::vector<uint8_t> blackBits(size_t(40) * 3 * 40, 0);
  SURFOBJ bs = {};
  bs.sizlBitmap = {40, 40};
  bs.iBitmapFormat = BMF_24BPP;
  bs.lDelta = 120;
  bs.pvScan0 = bs.pvBits = blackBits.data();
  core.properties[348] = 600;
  RECTL alphaDest{1800, 1800, 3000, 3000}, asr{0, 0, 40, 40};
  // The 128 is the constant alpha, and the last 0 means the source carries no alpha of its own. In
  // XlSelectAlphaPattern 128 falls in level 4, whose row 0x55 has four black dots in eight.
  BLENDOBJ blend = {{AC_SRC_OVER, 0, 128, 0}};
  ASSERT_TRUE(RenderAlphaBlend(&target, &bs, nullptr, nullptr, &alphaDest, &asr, &blend));

  // At 300 dpi one device pixel is one pixel of the dither.
  RenderedPage page = DrawFixture::Render(300);
  ASSERT_TRUE(page.ok);
  int dark = 0, all = 0;
  // Steps of 2 units visit each rendered pixel once at 300 dpi, starting 50 units inside the edge.
  for (int y = 1850; y < 2950; y += 2)
    for (int x = 1850; x < 2950; x += 2) dark += page.Gray(x / 2, y / 2) < 128, ++all;
  // The bounds of 40 and 60 per cent leave room for how the dither falls on the rendered grid, but
  // exclude a solid or an empty area.
  EXPECT_GT(dark, all * 4 / 10);
  EXPECT_LT(dark, all * 6 / 10);
  EXPECT_EQ(page.Gray(3100 / 2, 2400 / 2), 255) << "beyond the blend";
}

TEST_F(DrawRenderTest, ABlackAndWhiteSourceUnderB8TakesTheBrushWhereBlack) {
  state.clip.kind = kClipResetPending;
  RECTL black{0, 0, 1200, 1200};
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &black, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0x0000, 2, nullptr, 0));
  // 1 bit, 16 x 16: the left half white (1), the right half black (0).
  std::vector<uint8_t> bits(4 * 16, 0);
  // The first byte holds the left eight pixels. The second stays 0 for the right half, and two
  // more pad the row to 4.
  for (int y = 0; y < 16; ++y) bits[size_t(y) * 4] = 0xFF;
  SURFOBJ so = {};
  so.sizlBitmap = {16, 16};
  so.iBitmapFormat = BMF_1BPP;
  so.lDelta = 4;
  so.pvScan0 = so.pvBits = bits.data();
  ULONG entries[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ x = {};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = entries;
  BRUSHOBJ* red = Stand::Engine::CreateBrush(0xFF0000);
  RECTL d{0, 0, 960, 960}, sr{0, 0, 16, 16};
  POINTL at{0, 0};
  // ROP 0xB8 keeps the page where the source is 1 and takes the brush where it is 0. The black
  // page and red brush make the two outcomes distinct.
  ASSERT_TRUE(RenderBitBlt(&target, &so, nullptr, nullptr, &x, &d, &sr, &at, nullptr, red, nullptr, 0xB8B8, 2, nullptr,
                           0));
  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  const auto rgb = [&](int px, int py) {
    const uint8_t* p = &page.rgb[(size_t(py / 12) * page.width + px / 12) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // A source pixel covers 960 / 16 = 60 units, so x = 240 is column 4, white, and x = 720 is
  // column 12, black.
  EXPECT_EQ(rgb(240, 480), (std::vector<int>{0, 0, 0})) << "white source leaves the page";
  EXPECT_EQ(rgb(720, 480), (std::vector<int>{255, 0, 0})) << "black source takes the brush";
  Stand::Engine::DestroyBrush(red);
}

TEST_F(DrawRenderTest, TheTwoPassWatermarkPutsItsColourIntoAQuarterOfThePixels) {
  state.clip.kind = kClipResetPending;
  // SelectBrush needs both this and the pass mode to replace a solid brush by the watermark
  // screen.
  core.overlayDrawing = true;
  core.watermarkPassMode = 1;
  // Set before drawing, as the screen's size is read when the pattern is selected: 8 pixels cover
  // 8 * 600 * 48 / 1200 = 192 units.
  core.properties[348] = 25;  // screen pixels of 24 page units, two at the rendering resolution
  PATHOBJ* square = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
        {{0, 0}, {1920 * 16, 0}, {1920 * 16, 1920 * 16}, {0, 1920 * 16}, {0, 960 * 16}}}});
  BRUSHOBJ* red = Stand::Engine::CreateBrush(0xFF0000);
  ASSERT_TRUE(
      RenderStrokeAndFillPath(&target, square, nullptr, nullptr, nullptr, nullptr, red, nullptr, 0x0D0D, 1, kDrawFill));
  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  int redPixels = 0, white = 0, all = 0;
  // The square's side of 1920 units is 160 rendered pixels, so the loop covers it exactly.
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint8_t* p = &page.rgb[(size_t(y) * page.width + x) * 3];
      redPixels += p[0] > 200 && p[1] < 60 && p[2] < 60;
      white += p[0] > 200 && p[1] > 200 && p[2] > 200;
      ++all;
    }
  // The screen has two foreground pixels in eight. The first pass blackens them and the second
  // turns them red, while the rest of the paper stays white.
  EXPECT_NEAR(double(redPixels) / all, 0.25, 0.05);
  EXPECT_NEAR(double(white) / all, 0.75, 0.05);
  Stand::Engine::DestroyBrush(red);
  Stand::Engine::DestroyPath(square);
}

}  // namespace
}  // namespace Qvpf::Testing
