/*
 * Pins the integer results of the balance: neutral settings change nothing, settings out of range
 * act like the nearest limit, and a missing matrix copies. Expected bytes are in blue, green, red
 * order.
 */
#include "color_balance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Qvpf {
namespace {

std::vector<uint8_t> Apply(const ColorMatrix& m, std::vector<uint8_t> px) {
  std::vector<uint8_t> out(px.size());
  ApplyColorMatrix(&m, px.data(), out.data(), uint32_t(px.size() / 3));
  return out;
}

TEST(ColorBalance, NeutralSettingsLeaveEveryPixelUnchanged) {
  ColorMatrix m;
  ASSERT_EQ(BuildColorMatrix(&m, 0, 0, 0), 0);
  std::vector<uint8_t> all;
  // Blue climbs, green falls and red steps by 7 modulo 256, so each channel meets all 256 values
  // in mixed pixels.
  for (int v = 0; v < 256; ++v) all.insert(all.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
  EXPECT_EQ(Apply(m, all), all);
  GreyAdjust g;
  ASSERT_EQ(BuildGreyAdjust(&g, 0, 0), 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(ApplyGreyAdjust(g, uint8_t(v)), v);
}

TEST(ColorBalance, ContrastAndSaturation) {
  ColorMatrix m;
  BuildColorMatrix(&m, 0, 0, 100);
  EXPECT_EQ(Apply(m, {128, 128, 128}), (std::vector<uint8_t>{90, 90, 90}));
  GreyAdjust g;
  BuildGreyAdjust(&g, 0, 100);
  EXPECT_EQ(ApplyGreyAdjust(g, 128), 90);
  BuildColorMatrix(&m, 0, -100, 0);
  // Pure red: blue 0, green 0, red 255.
  EXPECT_EQ(Apply(m, {0, 0, 255}), (std::vector<uint8_t>{38, 38, 166}));
}

TEST(ColorBalance, ValuesBeyondTheRangeClamp) {
  ColorMatrix a, b;
  BuildColorMatrix(&a, 250, -300, 1000);
  BuildColorMatrix(&b, 100, -100, 100);
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  GreyAdjust g, h;
  BuildGreyAdjust(&g, -500, -101);
  BuildGreyAdjust(&h, -100, -100);
  EXPECT_EQ(g.factor, h.factor);
  EXPECT_EQ(g.offset, h.offset);
  // Brightness only moves and clips.
  BuildColorMatrix(&a, 100, 0, 0);
  // Brightness 100 adds 50, so 250 would reach 300 and is clipped to 255.
  EXPECT_EQ(Apply(a, {0, 100, 250}), (std::vector<uint8_t>{50, 150, 255}));
  EXPECT_EQ(BuildColorMatrix(nullptr, 0, 0, 0), -1);
  EXPECT_EQ(BuildGreyAdjust(nullptr, 0, 0), -1);
}

TEST(ColorBalance, NoMatrixCopies) {
  std::vector<uint8_t> in{1, 2, 3}, out(3);
  ApplyColorMatrix(nullptr, in.data(), out.data(), 1);
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace Qvpf
