// Drawing calls rendered by the real PCL XL interpreter and compared with the
// picture intended.
#include <gtest/gtest.h>

#include <cstring>

#include "blits.h"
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
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &black, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0x0000, 2, nullptr, 0));
  // A filled triangle through the path body.
  PATHOBJ* tri = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                                             {{2400 * 16, 600 * 16}, {3600 * 16, 600 * 16}, {2400 * 16, 1800 * 16}}}});
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(0);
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
  BRUSHOBJ* hatch = Stand::Engine::CreateBrush(0xFFFFFFFF, 4, nullptr, &x, &target);
  core.properties[348] = 25;  // coarse enough to see at the rendering resolution
  RECTL hatched{2400, 2400, 4200, 4200};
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
  EXPECT_GT(light, dark);
  Stand::Engine::DestroyBrush(hatch);
  Stand::Engine::DestroyBrush(brush);
  Stand::Engine::DestroyPath(tri);
}

TEST_F(DrawRenderTest, TransparentBlitsLeaveThePageWhereTheSourceIsTransparent) {
  state.clip.kind = kClipResetPending;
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
  ULONG withWhite[2] = {0x00FF00, 0xFFFFFF}, withoutWhite[2] = {0x00FF00, 0xFF0000};
  XLATEOBJ a = {}, b = {};
  a.flXlate = b.flXlate = XO_TABLE;
  a.cEntries = b.cEntries = 2;
  a.pulXlate = withWhite;
  b.pulXlate = withoutWhite;
  RECTL left{0, 0, 960, 960}, right{1200, 0, 2160, 960}, sr{0, 0, 40, 40};
  ASSERT_TRUE(RenderTransparentBlt(&target, &so, nullptr, &a, &left, &sr, 0, 0));
  ASSERT_TRUE(RenderTransparentBlt(&target, &so, nullptr, &b, &right, &sr, 0, 0));
  RenderedPage page = Render();
  ASSERT_TRUE(page.ok);
  const auto rgb = [&](int x, int y) {
    const uint8_t* p = &page.rgb[(size_t(y / 12) * page.width + x / 12) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(240, 480), (std::vector<int>{0, 0, 0})) << "transparent half, white entry";
  EXPECT_EQ(rgb(720, 480), (std::vector<int>{255, 255, 255})) << "opaque half, white entry";
  EXPECT_EQ(rgb(1440, 480), (std::vector<int>{0, 0, 0})) << "transparent half, no white entry";
  EXPECT_EQ(rgb(1920, 480), (std::vector<int>{255, 0, 0})) << "opaque half, no white entry";
}

}  // namespace
}  // namespace Qvpf::Testing
