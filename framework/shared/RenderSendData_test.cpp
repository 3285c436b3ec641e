/*
 * Checks the container byte for byte for one small block, then its reuse and growth when blocks
 * are refused or added.
 */
#include "RenderSendData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Qvpf {
namespace {

DWORD At(const BYTE* p, size_t offset) {
  DWORD v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

TEST(RenderSendDataTest, OneFiveByteBlockMakesTheFortyFourByteContainer) {
  CRenderSendData data;
  EXPECT_EQ(data.AddBlock(0x2003, 5, "abcde"), 5u);
  DWORD size = 0;
  const BYTE* bytes = nullptr;
  ASSERT_EQ(data.GetData(&size, &bytes), 44u);
  ASSERT_EQ(size, 44u);
  const BYTE expected[44] = {0xFE, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 16, 0, 0, 0,
                             0x03, 0x20, 0, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
  // 33 is the 20-byte header, 8 bytes of block id and size, and the 5 data bytes; the padding is
  // left out.
  EXPECT_EQ(std::memcmp(bytes, expected, 33), 0);
  // Padding carries no meaning; the end mark follows it.
  EXPECT_EQ(At(bytes, 36), 0xFFFFFFFFu);
  EXPECT_EQ(At(bytes, 40), 0u);
}

TEST(RenderSendDataTest, EmptyBlocksAddNothingAndTheCacheHolds) {
  CRenderSendData data;
  DWORD size = 0;
  const BYTE* bytes = nullptr;
  EXPECT_EQ(data.AddBlock(0x2001, 0, "x"), 0u);
  EXPECT_EQ(data.GetData(&size, &bytes), 0u);  // no blocks
  data.AddBlock(0x1002, 8, "12345678");
  ASSERT_EQ(data.GetData(&size, &bytes), 44u);
  const BYTE* first = bytes;
  // A refused block must not mark the container stale, so the pointer stays the same below.
  EXPECT_EQ(data.AddBlock(0x2001, 0, "x"), 0u);
  ASSERT_EQ(data.GetData(&size, &bytes), 44u);
  EXPECT_EQ(bytes, first);  // not rebuilt
  data.AddBlock(0x2007, 3, "abc");
  // 20 for the header, 8 + 8 and 8 + 4 for the blocks and 8 for the end mark make 56. The area
  // field holds the 28 of the blocks, and the second block starts at 20 + 16 = 36.
  ASSERT_EQ(data.GetData(&size, &bytes), 56u);
  EXPECT_EQ(At(bytes, 12), 2u);
  EXPECT_EQ(At(bytes, 16), 28u);
  EXPECT_EQ(At(bytes, 36), 0x2007u);
  EXPECT_EQ(data.GetData(nullptr, &bytes), 0u);
  EXPECT_EQ(data.GetData(&size, nullptr), 0u);
}

}  // namespace
}  // namespace Qvpf
