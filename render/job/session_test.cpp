#include <gtest/gtest.h>

#include "DeviceState.h"
#include "session.h"

namespace Rk {
namespace {

TEST(SessionTest, StreamHeaderNeedsAChannel) {
  RenderPdev* pdev = NewRenderPdev();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(WriteStreamHeader(pdev), -1);
  FreeRenderPdev(pdev);
}

}  // namespace
}  // namespace Rk
