// The back ends' output read by the real interpreters.
#include <gtest/gtest.h>

#include "Drivers.h"
#include "interpreter.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

// Proves that the operator bytes mean what they should to a real PCL XL reader, not just that they
// match a list. A missing interpreter fails the test rather than skipping it. The driver writes
// only the drawing, so the fragment is framed as a page first.
TEST(InterpreterTest, PclTriangleRendersRedInsideAndWhiteOutside) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter is missing";
  CXSpooler spooler;
  CTDriverPCL pcl;
  pcl.SetSpooler(&spooler);
  std::vector<PathPoint> triangle{{600, 600, PT_MOVETO}, {1800, 600, PT_LINETO}, {1200, 1800, PT_LINETO | PT_CLOSEFIGURE}};
  BrushInfo red{0, RGB(255, 0, 0), -1};
  ASSERT_TRUE(pcl.FillPath(nullptr, &triangle, &red));
  std::vector<uint8_t> fragment(spooler.Data(), spooler.Data() + spooler.Size());
  auto page = Qvpf::Testing::RenderFirstPage(Qvpf::Testing::FrameA4Page(fragment), 150);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &page.rgb[(size_t(y) * page.width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  // 600 units an inch at 150 dpi: a quarter.
  for (auto [x, y] : {std::pair{300, 200}, {300, 400}, {200, 170}, {400, 170}}) EXPECT_EQ(rgb(x, y), 0xFF0000) << x << "," << y;
  // The corners fall on pixels (150,150), (450,150) and (300,450). At y = 400 the left edge is at
  // x = 275, so (160,400) is white only if the edge really slants.
  for (auto [x, y] : {std::pair{100, 100}, {300, 500}, {160, 400}, {440, 400}}) EXPECT_EQ(rgb(x, y), 0xFFFFFF) << x << "," << y;
}

}  // namespace
