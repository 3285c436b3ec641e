/*
 * Checks the unit conversions, the position and orientation tables, and the cache in front of the
 * page transform. The table tests call plain functions, while the cache tests work on the
 * fixture's state and judge by the output: Bytes() returns what was written since it was last
 * read, so an empty result means that the call in between wrote nothing. Their order of reads
 * therefore matters.
 */
#include "imposition.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

// Even sheets keep the position whatever the rotation, so sheet 2 leaves 3 at 3. Odd sheets mirror
// it, 0 to 1 when plain and 0 to 3 when rotated. Positions 4, 7 and -1 come out as 4.
TEST(Imposition, FlipLayoutPositionTable) {
  struct {
    int32_t sheet, rotated, position, expected;
  } cases[] = {
      {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 1, 2, 2}, {2, 1, 3, 3}, {0, 0, 4, 4},
      {0, 0, 7, 4}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 1, 0, 3}, {1, 1, 1, 2},
      {1, 1, 2, 1}, {1, 1, 3, 0}, {3, 1, 4, 4}, {1, 0, -1, 4},
  };
  for (auto& c : cases)
    EXPECT_EQ(FlipLayoutPosition(c.sheet, c.rotated, c.position), c.expected)
        << c.sheet << "," << c.rotated << "," << c.position;
}

// An odd count wins over the other inputs and inverts the document's orientation, so a portrait
// two-up expects 1. The booklet pass flag is set to show that it changes nothing.
TEST(Imposition, PageSideFlippedTable) {
  struct {
    bool duplex;
    int32_t documentLandscape, logicalLandscape, count, odd;
    bool bookletPass;
    int32_t expected;
  } cases[] = {
      {false, 0, 0, 1, 0, false, 0}, {false, 0, 1, 1, 0, false, 1}, {false, 1, 0, 1, 0, false, 0},
      // Duplex reads the document's orientation for one page a sheet, and
      // turns nothing more: its sides lie as a simplex sheet does.
      {true, 1, 0, 1, 0, false, 1},  {true, 0, 1, 1, 0, false, 0},  {true, 0, 1, 1, 0, true, 0},
      {false, 0, 0, 2, 1, false, 1}, {false, 1, 0, 2, 1, false, 0}, {true, 0, 0, 2, 1, false, 1},
      {false, 1, 0, 4, 0, false, 1}, {false, 0, 1, 4, 0, false, 0}, {true, 1, 0, 4, 0, true, 1},
      {true, 1, 0, 4, 0, false, 1},
  };
  for (auto& c : cases) {
    ImpositionDevice d;
    d.duplexOn = c.duplex;
    d.settings.documentLandscape = c.documentLandscape;
    d.settings.logicalLandscape = c.logicalLandscape;
    d.settings.nupCount = static_cast<int16_t>(c.count);
    d.settings.oddCount = c.odd;
    d.page.bookletPassBack = c.bookletPass;
    EXPECT_EQ(IsPageSideFlipped(d), c.expected)
        << c.duplex << c.documentLandscape << c.logicalLandscape << c.count << c.bookletPass;
  }
}

TEST(Imposition, TenthsOfAMillimetreToDeviceUnits) {
  EXPECT_FLOAT_EQ(ScaleToDeviceUnits(254, 600), 600.0f);
  EXPECT_FLOAT_EQ(ScaleToDeviceUnits(100, 600), 236.22047f);
  EXPECT_FLOAT_EQ(ScaleToDeviceUnits(100, 0), 0.0f);
  EXPECT_FLOAT_EQ(TenthMmToDeviceFloat(12.7f, 600), 30.0f);
  EXPECT_EQ(TenthMmToDevice(100, 600), 236);
}

class TransformCacheTest : public PdlTest {
 protected:
  // A reference into the fixture's state, so switches set here take effect in the next
  // SetPageTransform or ResetPageState.
  PageTransformCache& cache = state.transform;
};

TEST_F(TransformCacheTest, AnEqualMatrixIsWrittenOnceWhileComparing) {
  Matrix2x3 m{1, 0, 0, 1, 100, 200};
  ASSERT_EQ(SetPageTransform(state, m), 0);
  size_t first = Bytes().size();
  EXPECT_GT(first, 0u);
  ASSERT_EQ(SetPageTransform(state, m), 0);
  EXPECT_TRUE(Bytes().empty());
  // One changed field is enough to defeat the bytewise comparison.
  m.dx = 101;
  ASSERT_EQ(SetPageTransform(state, m), 0);
  EXPECT_FALSE(Bytes().empty());
  // With comparing off, even the matrix just written goes out again.
  cache.compare = false;
  ASSERT_EQ(SetPageTransform(state, m), 0);
  EXPECT_FALSE(Bytes().empty());
  // After a reset the next page writes its transform again.
  cache.compare = true;
  ResetPageState(state);
  ASSERT_EQ(SetPageTransform(state, m), 0);
  EXPECT_FALSE(Bytes().empty());
}

TEST_F(TransformCacheTest, AFailedWriteIsNotKept) {
  Matrix2x3 m{1, 0, 0, 1, 100, 200};
  MemorySink closedSink;
  closedSink.Close();
  state.sink = &closedSink;
  EXPECT_EQ(SetPageTransform(state, m), -1);
  // The device never got it, so the same matrix is written when it can be.
  state.sink = &sink;
  ASSERT_EQ(SetPageTransform(state, m), 0);
  EXPECT_FALSE(Bytes().empty());
  // A default-constructed state cannot be written to either, and the failure comes back as -1.
  PdlState none;
  EXPECT_EQ(SetPageTransform(none, m), -1);
}

// A global, because the cache takes a plain function pointer that can carry no state. It is not
// cleared between the two resets, so one call and then two make 3.
int g_resets = 0;
void CountingReset(PdlState& s) {
  ++g_resets;
  ResetXlStateCache(s);
}

TEST_F(TransformCacheTest, ResetClearsTheGraphicsStateOnceOrTwice) {
  cache.resetCache = CountingReset;
  ResetPageState(state);
  EXPECT_EQ(g_resets, 1);
  cache.resetTwice = true;
  ResetPageState(state);
  EXPECT_EQ(g_resets, 3);
  // The default reset really forgets the device state: the pen width is sent again.
  cache.resetCache = nullptr;
  ASSERT_EQ(XlSetPenWidth(state, 2), 0);
  // Discards the first pen command, so the one found at the end must have been sent after the
  // reset.
  Bytes();
  ResetPageState(state);
  ASSERT_EQ(XlSetPenWidth(state, 2), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetPenWidth PenWidth=2"}));
}

}  // namespace
}  // namespace Qvpf::Testing
