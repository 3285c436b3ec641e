/*
 * Exercises the colour classification, the page decision and the distinct-colour counter on images
 * of a few pixels whose answers can be worked out by hand. The pure functions are called directly,
 * while the ColorUsagePage fixture supplies a device and counter for DetectColorUsage, whose
 * effect carries over from one call to the next. In those tests the order of calls is therefore
 * part of what is checked.
 */
#include "color_usage.h"

#include <gtest/gtest.h>

#include <vector>

namespace Qvpf {
namespace {

struct NearGrayCase {
  int r, g, b;
  bool nearGray;
};

// The pair at the border shows the switch: (189, 189, 195) has mean 191 and may reach 196, while
// (190, 190, 196) has mean 192 and may reach just 194.
TEST(ColorUsage, NearGrayUsesTheToleranceOfTheMean) {
  // The mean picks the tolerance: 5 below 192, 2 from 192 on.
  const NearGrayCase cases[] = {{250, 250, 252, true},  {120, 120, 127, true},  {120, 120, 129, false},
                                {189, 189, 195, true},  {190, 190, 196, false}, {7, 7, 7, true},
                                {0, 0, 6, true},       {255, 255, 250, false}, {253, 255, 254, true}};
  for (const auto& c : cases) EXPECT_EQ(IsNearGray(c.r, c.g, c.b), c.nearGray) << c.r << "," << c.g << "," << c.b;
}

TEST(ColorUsage, DirectPixelsExactAndNearGray) {
  std::vector<uint8_t> gray{10, 10, 10, 200, 200, 200};
  // The second pixel is off by one in blue. That is enough for colour in the exact scan, yet well
  // within 5 of its mean of 120.3.
  std::vector<uint8_t> near{10, 10, 10, 121, 120, 120};
  EXPECT_EQ(ClassifyPixels(gray.data(), 2, 1, kScanExact), kClassGray);
  EXPECT_EQ(ClassifyPixels(near.data(), 2, 1, kScanExact), kClassColor);
  EXPECT_EQ(ClassifyPixels(near.data(), 2, 1, kScanNearGray), kClassNearGray);
  // With no pixels there is nothing to disprove gray, so the empty image counts as gray. No pixel
  // is read.
  EXPECT_EQ(ClassifyPixels(near.data(), 0, 0, kScanExact), kClassGray);
  EXPECT_EQ(ClassifyPixels(near.data(), 2, 1, 3), kClassNotExamined);
}

TEST(ColorUsage, GrayPaletteDecidesWithoutReadingPixels) {
  std::vector<uint8_t> palette(256 * 3);
  for (int i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8_t(i);
  // No pixel memory at all: reading it would crash.
  EXPECT_EQ(ClassifyIndexedPixels(nullptr, 1000, 1000, palette.data(), 256, 8, kScanExact), kClassGray);
  EXPECT_EQ(ClassifyIndexedPixels(nullptr, 1000, 1000, palette.data(), 256, 8, kScanNearGray), kClassNearGray);
}

TEST(ColorUsage, IndexedPixelOrderHighNibbleAndTopBitFirst) {
  // Entry 0 gray, entry 1 red.
  std::vector<uint8_t> palette{0, 0, 0, 0, 0, 255};
  // 4 bits: pixel 0 is the high nibble.
  uint8_t highRed = 0x10, lowRed = 0x01;
  EXPECT_EQ(ClassifyIndexedPixels(&highRed, 1, 1, palette.data(), 2, 4, kScanExact), kClassColor);
  // 0x01 holds the red index in the low nibble, which is pixel 1 and lies outside a width of 1.
  EXPECT_EQ(ClassifyIndexedPixels(&lowRed, 1, 1, palette.data(), 2, 4, kScanExact), kClassGray);
  // 1 bit: pixel 0 is the top bit; rows are padded to bytes.
  uint8_t rows[2] = {0x01, 0x80};  // row 0: only pixel 7 red; row 1: pixel 0 red
  // The set bit of row 0 is padding at width 1 and must be ignored. With height 2 the stride of (1
  // + 7) / 8 = 1 byte leads to 0x80, whose top bit selects red.
  EXPECT_EQ(ClassifyIndexedPixels(rows, 1, 1, palette.data(), 2, 1, kScanExact), kClassGray);
  EXPECT_EQ(ClassifyIndexedPixels(rows, 1, 2, palette.data(), 2, 1, kScanExact), kClassColor);
  // A depth of 2 bits is refused before the palette or pixels are looked at.
  EXPECT_EQ(ClassifyIndexedPixels(rows, 1, 2, palette.data(), 2, 2, kScanExact), kClassNotExamined);
}

class ColorUsagePage : public ::testing::Test {
 protected:
  // Progress 7 has the three bits that page output requires. Counting is off so that the results
  // depend on classification alone; a test that needs the counter replaces it.
  void SetUp() override {
    device.colorUsage.pageProgress = 7;
    counter.counting = 0;
  }
  PdlState device;
  DistinctColorCounter counter;
};

TEST_F(ColorUsagePage, RedRectangleDecidesAndLaterCallsAreNotClassified) {
  std::vector<uint8_t> gray{50, 50, 50}, red{0, 0, 255};
  int32_t cls = 0;
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, gray.data(), 1, 1, nullptr, 0, kImageDirect24, 24), 0);
  EXPECT_EQ(cls, kClassGray);
  EXPECT_EQ(device.colorUsage.decision, kPageColorOpen);
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, red.data(), 1, 1, nullptr, 0, kImageDirect24, 24), 0);
  EXPECT_EQ(cls, kClassColor);
  EXPECT_EQ(device.colorUsage.decision, kPageColorFound);
  // The page is already decided, so even a gray image reports not examined, and the call still
  // succeeds.
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, gray.data(), 1, 1, nullptr, 0, kImageDirect24, 24), 0);
  EXPECT_EQ(cls, kClassNotExamined);
}

TEST_F(ColorUsagePage, OutsidePageOutputNothingIsExamined) {
  // 3 lacks the third progress bit, so the red pixel must neither be classified nor close the
  // decision.
  device.colorUsage.pageProgress = 3;
  std::vector<uint8_t> red{0, 0, 255};
  int32_t cls = 0;
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, red.data(), 1, 1, nullptr, 0, kImageDirect24, 24), 0);
  EXPECT_EQ(cls, kClassNotExamined);
  EXPECT_EQ(device.colorUsage.decision, kPageColorOpen);
}

TEST_F(ColorUsagePage, ToleranceAndBadInput) {
  std::vector<uint8_t> near{120, 120, 127};
  int32_t cls = 0;
  device.colorUsage.tolerant = true;
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, near.data(), 1, 1, nullptr, 0, kImageDirect24, 24), 0);
  EXPECT_EQ(cls, kClassNearGray);
  // The near-gray result above left the page open, which is why the wrong depth is noticed here.
  // classOut is reset before the failure, so it doesn't keep the earlier class.
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, near.data(), 1, 1, nullptr, 0, kImageDirect24, 16), -1);
  EXPECT_EQ(cls, kClassNotExamined);
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, near.data(), 1, 1, nullptr, 0, kImageIndexed, 8), -1);
  EXPECT_EQ(DetectColorUsage(nullptr, &counter, &device, near.data(), 1, 1, nullptr, 0, kImageDirect24, 24), -1);
  EXPECT_EQ(DetectColorUsage(&cls, nullptr, &device, near.data(), 1, 1, nullptr, 0, kImageDirect24, 24), -1);
}

// Counter values carry blue in the high byte and red in the low one, so red is 0x0000FF.
constexpr int32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

DistinctColorCounter Counting(int32_t mode, uint16_t capacity) {
  DistinctColorCounter c;
  c.counting = 1;
  c.mode = mode;
  c.capacity = capacity;
  return c;
}

TEST(DistinctColors, ModeOneStoresUntilTheCapacityOverflows) {
  DistinctColorCounter c = Counting(1, 2);
  // Red takes slot 0, white and black are skipped in mode 1, and green takes slot 1. Blue raises
  // the count to 3, above the capacity of 2, which stops the counter without storing it; slot 2
  // therefore keeps its initial white.
  for (int32_t colour : {kRed, kWhite, 0, kGreen, kBlue}) EXPECT_EQ(AddDistinctColor(&c, colour), 0);
  EXPECT_EQ(c.counting, 0);
  EXPECT_EQ(c.slots[0], kRed);
  EXPECT_EQ(c.slots[1], kGreen);
  EXPECT_EQ(c.slots[2], kWhite);
  // A stopped counter takes nothing more.
  EXPECT_EQ(AddDistinctColor(&c, 0x123456), 0);
  EXPECT_EQ(c.slots[2], kWhite);
}

TEST(DistinctColors, ModesForWhiteBlackAndGray) {
  // Mode 0 skips white but counts black, and the repeated black finds its own slot and adds
  // nothing.
  DistinctColorCounter zero = Counting(0, 15);
  AddDistinctColor(&zero, kWhite);
  AddDistinctColor(&zero, 0);
  AddDistinctColor(&zero, 0);
  EXPECT_EQ(zero.count, 1);
  EXPECT_EQ(zero.slots[0], 0);

  DistinctColorCounter two = Counting(2, 15);
  AddDistinctColor(&two, 0x808080);
  AddDistinctColor(&two, 0x404040);
  // White is dropped before grays are folded into black; otherwise its equal bytes would make it
  // black too.
  AddDistinctColor(&two, kWhite);
  EXPECT_EQ(two.count, 1);
  EXPECT_EQ(two.slots[0], 0);  // gray counted as black

  DistinctColorCounter bad = Counting(3, 15);
  EXPECT_EQ(AddDistinctColor(&bad, kRed), -1);
  EXPECT_EQ(AddDistinctColor(nullptr, kRed), -1);
}

TEST(DistinctColors, ValuesAreBlueGreenRedFromPixelBytes) {
  DistinctColorCounter c = Counting(1, 15);
  std::vector<uint8_t> pixel{0x11, 0x22, 0x33};  // blue, green, red
  EXPECT_EQ(CountDistinctColors(&c, pixel.data(), 1, 1, 24, nullptr), 0);
  EXPECT_EQ(c.slots[0], 0x112233);
}

TEST(DistinctColors, OneBitRowStopsOnceBothColoursWereSeen) {
  DistinctColorCounter c = Counting(1, 15);
  std::vector<uint8_t> palette{0, 0, 255, 0, 255, 0};  // red, green
  // Width 16: pixel 0 red, pixel 1 green, then more. Stopping after the two
  // means the second row alone brings its own colours.
  std::vector<uint8_t> rows{0x40, 0x00, 0x00, 0x00};
  // 0x40 is binary 01000000, so pixel 0 has index 0 and pixel 1 index 1. The second row, two bytes
  // on, offers red again, which is a duplicate and leaves the count at 2.
  EXPECT_EQ(CountDistinctColors(&c, rows.data(), 16, 2, 1, palette.data(), 2), 0);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.slots[0], kRed);
  EXPECT_EQ(c.slots[1], kGreen);
  EXPECT_EQ(CountDistinctColors(&c, rows.data(), 16, 2, 2, palette.data()), -1);
}

TEST_F(ColorUsagePage, CountingFollowsClassification) {
  counter = Counting(0, 15);
  std::vector<uint8_t> pixels{0, 0, 255, 0, 255, 0, 0, 0, 255};
  int32_t cls = 0;
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, pixels.data(), 3, 1, nullptr, 0, kImageDirect24, 24), 0);
  EXPECT_EQ(counter.count, 2);
  std::vector<uint8_t> palette{255, 0, 0, 0, 0, 0};
  uint8_t index = 0x00;  // 8 bits: entry 0, blue
  // The red pixels of the first call closed the decision, so this image isn't classified. Its blue
  // must reach the counter all the same and become the third colour.
  EXPECT_EQ(DetectColorUsage(&cls, &counter, &device, &index, 1, 1, palette.data(), 2, kImageIndexed, 8), 0);
  EXPECT_EQ(counter.count, 3);
  EXPECT_EQ(counter.slots[2], kBlue);
}

}  // namespace
}  // namespace Qvpf
