/*
 * Checks which corrections ConvertDrawColors and ConvertImageColors choose and in what order,
 * through the return value, the flags left in the context and the output bytes. The fixture joins
 * a core double, whose properties serve as the device items, with a zeroed context. A test sets
 * items, points the context at stores it has built and then converts a few pixels. Those stores
 * are fixture members, so the context only borrows them.
 */
#include "color_adjust.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_double.h"
#include "stand/testing.h"

namespace Qvpf {
namespace color_adjust_test {
namespace {

// Takes red, green, blue but stores the bytes in pixel order: Bgr(200, 100, 50) is {50, 100, 200}.
std::vector<uint8_t> Bgr(int r, int g, int b) { return {uint8_t(b), uint8_t(g), uint8_t(r)}; }

// Starts each test with items 270, 455 and 454 readable and 0, which is a colour job with no grey
// wanted. Erasing an item from the properties makes it unreadable.
class ColorAdjustTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    device.core = &core;
    core.properties[270] = 0;
    core.properties[455] = 0;
    core.properties[454] = 0;
  }
  void TearDown() override {
    // A transform no test has built is still all zero, with mode 0 and no table, and is skipped.
    if (transform.mode != 0 || transform.table) FreeColorTransform(&transform);
    Stand::MachineTest::TearDown();
  }
  int32_t Draw(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int32_t cls = 0, int32_t state = 0,
               int32_t trust = 0) {
    // The 0xEE fill makes bytes that the call did not write stand out. The input is passed as a
    // single row of in.size() / 3 pixels.
    out.assign(in.size(), 0xEE);
    return ConvertDrawColors(&context, state, &device, &settings, in.data(), out.data(), uint32_t(in.size() / 3), 1,
                             0, cls, trust);
  }

  Testing::CoreDouble core;
  PdlState device;
  ColorConversionContext context{};
  ColorTransform transform{};
  ColorMatrix matrix{};
  GreyAdjust grey{};
  int settings = 0;
};

TEST_F(ColorAdjustTest, GreyWantedTurnsGreyPixelsIntoOneByte) {
  core.properties[455] = 1;
  std::vector<uint8_t> out;
  EXPECT_EQ(Draw(Bgr(10, 10, 10), out), kResultGrey);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(context.classFlags[0], kOpToGrey);
  // Class 1 is not asked for by 1.
  EXPECT_EQ(Draw(Bgr(10, 10, 10), out, 1), kResultColor);
  EXPECT_EQ(out, Bgr(10, 10, 10));
  // Said to be grey, a coloured pixel is weighed.
  EXPECT_EQ(Draw(Bgr(200, 100, 50), out, 0, kStateGrey), kResultGrey);
  // The sum is 29850, and 29850 >> 8 is 116.
  EXPECT_EQ(out[0], ((200 + 50) * 85 + 100 * 86) >> 8);
  // Known colour, when trusted, is not examined.
  EXPECT_EQ(Draw(Bgr(10, 10, 10), out, 0, kStateNotGrey, 1), kResultColor);
  // Without trust the pixels are examined after all, and equal channels outweigh the stated
  // colour.
  EXPECT_EQ(Draw(Bgr(10, 10, 10), out, 0, kStateNotGrey, 0), kResultGrey);
  // In greyscale every colour goes grey, whatever the grey detection says.
  core.properties[270] = 1;
  // With the grey item at 0, only the colour mode can cause the conversion.
  core.properties[455] = 0;
  EXPECT_EQ(Draw(Bgr(200, 100, 50), out), kResultGrey);
  EXPECT_EQ(out[0], ((200 + 50) * 85 + 100 * 86) >> 8);
}

TEST_F(ColorAdjustTest, GreyAdjustmentFollowsTheGreyConversion) {
  // The value 3 covers both classes, so class 1 goes grey and picks up the store in grey[1].
  core.properties[455] = 3;
  BuildGreyAdjust(&grey, 0, 100);
  context.grey[1] = &grey;
  std::vector<uint8_t> out;
  EXPECT_EQ(Draw(Bgr(128, 128, 128), out, 1), kResultGrey);
  EXPECT_EQ(context.classFlags[1], kOpToGrey | kOpGreyAdjust);
  // Contrast 100 gives a factor of about 1.3, which takes 128 to 167; the offset of -76.5 is
  // floored to -77, leaving 90.
  EXPECT_EQ(out[0], 90);
}

TEST_F(ColorAdjustTest, BlackAndWhiteThreshold) {
  core.properties[270] = 1;
  core.properties[454] = 1;
  // Corrections do not apply under the threshold.
  BuildColorMatrix(&matrix, 50, 0, 0);
  context.matrix[0] = &matrix;
  // The first pixel is one step short of white in blue alone, which is enough to turn it black.
  std::vector<uint8_t> in = Bgr(255, 255, 254), white = Bgr(255, 255, 255), out;
  in.insert(in.end(), white.begin(), white.end());
  EXPECT_EQ(Draw(in, out), kResultColor);
  EXPECT_EQ(context.classFlags[0], kOpThreshold);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  // Unreadable threshold item: off, and the greyscale job's colour goes grey.
  core.properties.erase(454);
  EXPECT_EQ(Draw(Bgr(10, 20, 30), out), kResultGrey);
  EXPECT_EQ(context.classFlags[0], kOpToGrey);
  // Comes to 5120 >> 8 = 20.
  EXPECT_EQ(out[0], ((30 + 10) * 85 + 20 * 86) >> 8);
}

TEST_F(ColorAdjustTest, OverlayDrawingIsCopiedUnchanged) {
  // Outside overlay drawing this item would turn the pixel grey, so an unchanged copy shows that
  // the overlay state wins.
  core.properties[455] = 1;
  core.overlayDrawing = true;
  BuildColorMatrix(&matrix, 50, 0, 0);
  context.matrix[0] = &matrix;
  // Stale bits, to show that the call clears the flags even when it applies nothing.
  context.classFlags[0] = 0xFFFF;
  std::vector<uint8_t> out;
  EXPECT_EQ(Draw(Bgr(10, 10, 10), out), kResultColor);
  EXPECT_EQ(context.classFlags[0], 0);
  EXPECT_EQ(out, Bgr(10, 10, 10));
}

TEST_F(ColorAdjustTest, TransformComesBeforeTheBalance) {
  ASSERT_EQ(BuildTemperatureGammaTransform(&transform, 6500, 10), 0);
  BuildColorMatrix(&matrix, 0, 0, 100);
  context.temperatureGamma = &transform;
  context.matrix[0] = &matrix;
  const std::vector<uint8_t> in = Bgr(60, 120, 30);
  std::vector<uint8_t> a(3), b(3), out;
  // Here a holds the transform followed by the matrix, and b the same two steps the other way
  // round.
  ApplyColorTransform(&transform, in.data(), a.data(), 1);
  ApplyColorMatrix(&matrix, a.data(), a.data(), 1);
  ApplyColorMatrix(&matrix, in.data(), b.data(), 1);
  ApplyColorTransform(&transform, b.data(), b.data(), 1);
  ASSERT_NE(a, b);  // the pixel tells the orders apart
  EXPECT_EQ(Draw(in, out), kResultColor);
  EXPECT_EQ(context.classFlags[0], kOpTemperatureGamma | kOpBalance);
  EXPECT_EQ(out, a);
}

TEST_F(ColorAdjustTest, RefusalsLeaveTheOutputUntouched) {
  std::vector<uint8_t> in(3, 7), out(3, 0xEE);
  // The buffers hold one pixel, so a side of 65536 has to be refused before any pixel is read or
  // written.
  EXPECT_EQ(ConvertDrawColors(&context, 0, &device, &settings, in.data(), out.data(), 65536, 1, 0, 0, 0), -5);
  EXPECT_EQ(ConvertDrawColors(&context, 0, &device, &settings, in.data(), out.data(), 1, 65536, 0, 0, 0), -5);
  EXPECT_EQ(out, std::vector<uint8_t>(3, 0xEE));
  EXPECT_EQ(ConvertDrawColors(&context, 0, &device, &settings, in.data(), out.data(), 1, 1, 0, 2, 0), -1);
  EXPECT_EQ(ConvertDrawColors(&context, 0, &device, nullptr, in.data(), out.data(), 1, 1, 0, 0, 0), -1);
  core.properties.erase(455);
  EXPECT_EQ(ConvertDrawColors(&context, 0, &device, &settings, in.data(), out.data(), 1, 1, 0, 0, 0), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(3, 0xEE));
}

TEST_F(ColorAdjustTest, ImagePixelsAndPalettes) {
  std::vector<uint8_t> in = Bgr(200, 100, 50), out(3, 0xEE);
  EXPECT_EQ(ConvertImageColors(&context, in.data(), out.data(), 1, 1, nullptr, nullptr, 0, 4, 24, 0), kResultColor);
  EXPECT_EQ(out, in);
  context.imageFlags = kImageGrey;
  EXPECT_EQ(ConvertImageColors(&context, in.data(), out.data(), 1, 1, nullptr, nullptr, 0, 4, 24, 0), kResultGrey);
  // Comes to 31900 >> 8 = 124, against 116 with the weights for drawing.
  EXPECT_EQ(out[0], (100 * 151 + 50 * 28 + 200 * 77) >> 8);

  // Type 11: the palette is converted, the pixels are not touched.
  context.imageFlags = kImageBalance;
  BuildColorMatrix(&matrix, 40, 0, 0);
  context.matrix[2] = &matrix;
  // Eight pixels of one bit fit in one index byte; 0x5A in the output shows whether that byte was
  // written.
  std::vector<uint8_t> palette = Bgr(0, 0, 0), outPalette(3), pixels{0x00}, outPixels{0x5A};
  EXPECT_EQ(ConvertImageColors(&context, pixels.data(), outPixels.data(), 8, 1, palette.data(), outPalette.data(), 1,
                               11, 1, 0),
            kResultColor);
  // Brightness 40 adds half its value, so black moves to 20 in all three channels.
  EXPECT_EQ(outPalette, Bgr(20, 20, 20));
  EXPECT_EQ(outPixels[0], 0x5A);
  EXPECT_EQ(ConvertImageColors(&context, pixels.data(), outPixels.data(), 8, 1, palette.data(), outPalette.data(), 1,
                               11, 1, 1),
            kResultGrey);
  // The grey bit came from the greyFlag argument and remains in the context beside the balance
  // bit.
  EXPECT_EQ(context.imageFlags, kImageBalance | kImageGrey);

  // Refused in turn are an unknown type, type 4 without 24 bits, type 11 with 24 bits and a width
  // over 65535.
  EXPECT_EQ(ConvertImageColors(&context, in.data(), out.data(), 1, 1, nullptr, nullptr, 0, 5, 24, 0), -1);
  EXPECT_EQ(ConvertImageColors(&context, in.data(), out.data(), 1, 1, nullptr, nullptr, 0, 4, 8, 0), -1);
  EXPECT_EQ(ConvertImageColors(&context, in.data(), out.data(), 1, 1, palette.data(), outPalette.data(), 1, 11, 24, 0), -1);
  EXPECT_EQ(ConvertImageColors(&context, in.data(), out.data(), 70000, 1, nullptr, nullptr, 0, 4, 24, 0), -5);
}

}  // namespace
}  // namespace color_adjust_test
}  // namespace Qvpf
