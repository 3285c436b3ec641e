/*
 * Checks area-averaging image reduction, from single weight tables up to whole images. A reduction
 * runs by setting kind to 1, initialising with the source and destination sizes, then feeding
 * source rows from top to bottom. A positive return means a finished row is in output, while 0
 * asks for another source row. Whole images are compared with a separate floating-point average,
 * and refusals are checked through the return values.
 */
#include "image_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stand/memfault.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class ImageReductionTest : public Stand::MachineTest {
 protected:
  // Frees the shared state even when a failed ASSERT leaves a test early, and does so before the
  // base fixture is torn down.
  void TearDown() override {
    FreeImageReduction(&state);
    Stand::MachineTest::TearDown();
  }
  ImageReduction state;
};

TEST_F(ImageReductionTest, WeightTableOfTenIntoFour) {
  AreaWeightTable t;
  ASSERT_TRUE(BuildAreaWeightTable(&t, 10, 4));
  // Each destination pixel covers 10 / 4 = 2.5 source pixels. The second spans 2.5 to 5, so it
  // takes half of pixel 2 (128 of 256) and ends with the whole of pixel 4.
  const AreaWeight want[4] = {{0, 256, 2, 128}, {2, 128, 4, 256}, {5, 256, 7, 128}, {7, 128, 9, 256}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.entries[i].first, want[i].first) << i;
    EXPECT_EQ(t.entries[i].firstWeight, want[i].firstWeight) << i;
    EXPECT_EQ(t.entries[i].last, want[i].last) << i;
    EXPECT_EQ(t.entries[i].lastWeight, want[i].lastWeight) << i;
  }
  FreeAreaWeightTable(&t);
}

TEST_F(ImageReductionTest, ReducedSizeFollowsTheTargetResolutionAndTheFactorLimit) {
  state.kind = 1;
  state.resolutionX = 600;
  state.resolutionY = 600;
  state.targetResolution = 150;
  uint32_t w = 0, h = 0;
  // 400 drawn dots at 150 of 600 dpi need 100 pixels; 3000 / 100 is beyond 14.
  ASSERT_EQ(ComputeReducedImageSize(3000, 500, 400, 800, &w, &h, &state), 1);
  // The limit wins across, since 3000 / 14 rounded up is 215. Down, 800 * 150 / 600 = 200 stands,
  // being well above 500 / 14.
  EXPECT_EQ(w, 215u);
  EXPECT_EQ(h, 200u);
  // Never more than the source.
  ASSERT_EQ(ComputeReducedImageSize(50, 50, 4000, 4000, &w, &h, &state), 1);
  EXPECT_EQ(w, 50u);
  EXPECT_EQ(ComputeReducedImageSize(0, 50, 400, 400, &w, &h, &state), 0);
  state.kind = 0;
  EXPECT_EQ(ComputeReducedImageSize(3000, 500, 400, 800, &w, &h, &state), 0);
}

TEST_F(ImageReductionTest, InitRefusals) {
  state.kind = 1;
  EXPECT_EQ(InitImageReduction(&state, 140, 10, 10, 10), 1);
  // A successful initialisation owns tables, so it is freed before the state is initialised again.
  FreeImageReduction(&state);
  EXPECT_EQ(InitImageReduction(&state, 150, 10, 10, 10), 0);     // fifteenfold
  EXPECT_EQ(InitImageReduction(&state, 10, 150, 10, 10), 0);
  EXPECT_EQ(InitImageReduction(&state, 10, 10, 11, 10), 0);      // growing
  EXPECT_EQ(InitImageReduction(&state, 0, 10, 1, 1), 0);
  EXPECT_EQ(InitImageReduction(&state, 21846, 1, 21846, 1), 0);  // rows beyond 16-bit byte counts
  // 21845 pixels of 3 bytes make 65535, the largest 16-bit byte count.
  EXPECT_EQ(InitImageReduction(&state, 21845, 1, 21845, 1), 1);
  FreeImageReduction(&state);
  state.kind = 0;
  EXPECT_EQ(InitImageReduction(&state, 10, 10, 5, 5), 0);
}

TEST_F(ImageReductionTest, UnallocatableTableRefusesTheReduction) {
  state.kind = 1;
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 1);
  EXPECT_EQ(InitImageReduction(&state, 100, 100, 10, 10), 0);
  Stand::FailAllocations(Stand::AllocKind::Global, 1, 1);
  EXPECT_EQ(InitImageReduction(&state, 100, 100, 10, 10), 0);
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);
  std::vector<uint8_t> row(300);
  // The row has the right length and depth, so the refusal comes from the failed initialisation.
  EXPECT_EQ(AddReductionRow(&state, row.data(), 300, 24), -1);
}

TEST_F(ImageReductionTest, EqualSizesPassRowsUnchanged) {
  state.kind = 1;
  ASSERT_EQ(InitImageReduction(&state, 3, 2, 3, 2), 1);
  std::vector<uint8_t> a{1, 2, 3, 4, 5, 6, 7, 8, 9}, b{9, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(AddReductionRow(&state, a.data(), 9, 24), 9);
  EXPECT_EQ(std::vector<uint8_t>(state.output, state.output + 9), a);
  ASSERT_EQ(AddReductionRow(&state, b.data(), 9, 24), 9);
  EXPECT_EQ(std::vector<uint8_t>(state.output, state.output + 9), b);
  // The image is complete: a further row belongs nowhere.
  EXPECT_EQ(AddReductionRow(&state, b.data(), 9, 24), -1);
}

// The area average in real numbers: each destination pixel covers
// [i * src / dst, (i + 1) * src / dst) of the source.
double AreaAverage(const std::vector<uint8_t>& img, int sw, int sh, int dw, int dh, int x, int y, int c) {
  // For 10 into 4, x = 1 gives the span 2.5 to 5. The loop starts at pixel 2, whose overlap is 3 -
  // 2.5 = 0.5, and stops before pixel 5, which only touches the edge.
  const double x0 = double(x) * sw / dw, x1 = double(x + 1) * sw / dw;
  const double y0 = double(y) * sh / dh, y1 = double(y + 1) * sh / dh;
  double sum = 0, area = 0;
  for (int sy = int(y0); sy < sh && sy < y1; ++sy)
    for (int sx = int(x0); sx < sw && sx < x1; ++sx) {
      const double wx = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
      const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
      sum += wx * wy * img[(sy * sw + sx) * 3 + c];
      area += wx * wy;
    }
  return sum / area;
}

TEST_F(ImageReductionTest, ReducedImageIsTheAreaAverageWithinOneLevel) {
  struct Size {
    int sw, sh, dw, dh;
  };
  // 44 into 3 is the tightest case for the row buffers: the middle destination row spans 14.67 to
  // 29.33 and touches source rows 14 to 29, all 16 that can be held.
  for (const Size s : {Size{10, 10, 4, 4}, Size{37, 29, 5, 7}, Size{44, 44, 3, 3}, Size{100, 15, 99, 2}}) {
    ImageReduction r;
    r.kind = 1;
    ASSERT_EQ(InitImageReduction(&r, s.sw, s.sh, s.dw, s.dh), 1);
    std::vector<uint8_t> img(size_t(s.sw) * s.sh * 3);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i * 37 + (i / 7) * 11) % 256);
    int produced = 0;
    for (int y = 0; y < s.sh; ++y) {
      const int32_t n = AddReductionRow(&r, img.data() + size_t(y) * s.sw * 3, s.sw * 3, 24);
      ASSERT_GE(n, 0);
      if (n == 0) continue;
      ASSERT_EQ(n, s.dw * 3);
      for (int x = 0; x < s.dw; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(r.output[x * 3 + c], AreaAverage(img, s.sw, s.sh, s.dw, s.dh, x, produced, c), 1.0)
              << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " at " << x << "," << produced;
      // Counts finished rows only, so it is also the destination row index handed to AreaAverage.
      ++produced;
    }
    EXPECT_EQ(produced, s.dh);
    FreeImageReduction(&r);
  }
}

TEST_F(ImageReductionTest, RowsOfAnotherSizeOrDepthAreRefused) {
  state.kind = 1;
  ASSERT_EQ(InitImageReduction(&state, 4, 4, 2, 2), 1);
  std::vector<uint8_t> row(16);
  EXPECT_EQ(AddReductionRow(&state, row.data(), 11, 24), -1);  // shorter than the width
  EXPECT_EQ(AddReductionRow(&state, row.data(), 12, 8), -1);
  // The refused rows before this must not have fixed the row size, or these 12 bytes would fail.
  // The answer is 0 because 4 rows into 2 need two source rows for each result.
  EXPECT_EQ(AddReductionRow(&state, row.data(), 12, 24), 0);
  EXPECT_EQ(AddReductionRow(&state, row.data(), 16, 24), -1);  // not the first row's size
}

}  // namespace
}  // namespace Qvpf
