// The PostScript of painted watermarks rendered by Ghostscript.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Drivers.h"
#include "MiniGdiTestSupport.h"
#include "WatermarkPainter.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/files.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks;
using ::testing::_;
using ::testing::Matcher;

constexpr int kDpi = 300;      // the printer's
constexpr int kRender = 75;    // Ghostscript's
constexpr int kLayout = 96;    // the screen's

// Has the device model report PS, so that the print context writes PostScript to a spooler, then
// renders that output with Ghostscript and checks its pixels. Three resolutions meet here: layout
// at 96 dpi, the printer at 300 and the rendering at 75.
class PostScriptTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    ON_CALL(manager, GetValue(Matcher<const std::string&>(std::string("PDLKind")), Matcher<std::string&>(_)))
        .WillByDefault([](const std::string&, std::string& v) {
          v = "PS";
          return S_OK;
        });
    // Sets the resolution of the print context, which the first test confirms before drawing.
    devmode.dmPrintQuality = kDpi;
    // The screen context serves to create the print context and to measure text for the painter.
    screen = GetDC(nullptr);
  }
  void TearDown() override {
    ReleaseDC(nullptr, screen);
    Stand::MachineTest::TearDown();
  }
  // An A4 page in device pixels with y downward around the text, rendered.
  bool Render(const std::string& body, const std::string& name, Stand::Gdi::Picture& picture) {
    const std::string dir = QV_WM_PICTURES;
    const std::string ps = dir + "/" + name + ".ps", png = dir + "/" + name + ".png";
    // The page is 595 x 842 points. The origin moves to the top-left corner and the scale of 72 /
    // 300 is negated for y, so device pixels count downward: y = 300 lands at 842 - 72 = 770
    // points. The temporary stream closes at the end of the statement, so the file is complete
    // before Ghostscript opens it.
    std::ofstream(ps, std::ios::binary) << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                                        << "0 842 translate 72 " << kDpi << " div dup neg scale\n"
                                        << body << "\nshowpage\n";
    // Error output is joined to the pipe, so that messages show up in the test and any text at all
    // fails it.
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + std::to_string(kRender) +
                                " -sOutputFile=" + png + " " + ps + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string output;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) output += buf;
    // The pipe is read to its end first; otherwise Ghostscript could block on a full pipe while
    // this call waits for it.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    return status == 0 && Stand::Gdi::LoadPng(png, &picture);
  }
  static std::pair<int, int> Ink(const Stand::Gdi::Picture& p, RECT r) {
    int in = 0, out = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.At(x, y) != 0xFFFFFF) (x >= r.left && x < r.right && y >= r.top && y < r.bottom ? in : out)++;
    return {in, out};
  }
  // Converts layout pixels to rendered ones, rounding outwards and adding a pixel for blended
  // edges. A left edge of 100 becomes 78 - 1 = 77, a right edge of 100 becomes 79 + 1 = 80.
  static RECT ToRender(RECT r) {
    auto s = [](LONG v, int round) { return static_cast<LONG>((v * kRender + round) / kLayout); };
    return {s(r.left, 0) - 1, s(r.top, 0) - 1, s(r.right, kLayout - 1) + 1, s(r.bottom, kLayout - 1) + 1};
  }

  ::testing::NiceMock<MockDeviceModelMgr> manager;
  DEVMODEW devmode{};
  HDC screen = nullptr;
  const SIZE page{794, 1123};  // A4 at 96 dpi
};

TEST_F(PostScriptTest, TurnedDraftRendersInsideItsBoundingRectangle) {
  ASSERT_EQ(system("gs --version >/dev/null 2>&1"), 0) << "Ghostscript is missing";
  CXSpooler spooler;
  CPrintDC dc(screen, &manager, &devmode);
  dc.SetSpooler(&spooler);
  RECT box;
  {
    // Painter and graphics live only in this block and are gone before the spooler is read.
    CGraphics g(dc);
    // Makes sure that the target differs from the layout, so the final scaling of 300 / 96 = 3.125
    // is really exercised.
    ASSERT_EQ(g.GetResolutionX(), kDpi);
    CWatermarkPainter painter(&g, screen, page, {0, 0, page.cx, page.cy}, {0, 0, 0, 0});
    WatermarkRecord& r = painter.record;
    const char16_t text[] = u"Draft";
    std::memcpy(r.text, text, sizeof(text));
    r.font.lfHeight = 72;
    r.font.lfWeight = 700;
    const char16_t face[] = u"DejaVu Sans";
    std::memcpy(r.font.lfFaceName, face, sizeof(face));
    r.color = RGB(0, 0, 255);
    r.density = 100;
    r.angle = 45;
    r.position = 4;
    // GetBoundingRect needs some offset; this one stays below a pixel.
    r.horizontal = 1;
    r.border = kBorderCircle;
    ASSERT_TRUE(painter.DrawText());
    ASSERT_TRUE(painter.GetBoundingRect(&box));
  }
  const std::string body(reinterpret_cast<const char*>(spooler.Data()), spooler.Size());
  // Curves in the output show that the shapes were sent as outlines and not as an image.
  ASSERT_NE(body.find("curveto"), std::string::npos);
  Stand::Gdi::Picture pic;
  ASSERT_TRUE(Render(body, "wm_ps_draft_45", pic));
  auto [in, out] = Ink(pic, ToRender(box));
  EXPECT_GT(in, 500);
  EXPECT_EQ(out, 0);
  // The page corners must stay white, which a wrong scale or origin would be likely to upset.
  for (auto [x, y] : {std::pair{0, 0}, {pic.width - 1, 0}, {0, pic.height - 1}, {pic.width - 1, pic.height - 1}})
    EXPECT_EQ(pic.At(x, y), 0xFFFFFFu);
}

TEST_F(PostScriptTest, TiledBitmapRendersOverThePage) {
  ASSERT_EQ(system("gs --version >/dev/null 2>&1"), 0) << "Ghostscript is missing";
  // 2 x 2, 24-bit, 3780 pixels per metre: red with a white top-left pixel.
  const std::string bmp = Qvpf::Testing::MakeBmp24(2, 2, {std::string("\x00\x00\xFF\x00\x00\xFF", 6),   // bottom
                                                          std::string("\xFF\xFF\xFF\x00\x00\xFF", 6)}); // top
  Stand::WriteFile(Stand::MachinePath("drive_c/red.bmp"), bmp);
  CXSpooler spooler;
  CPrintDC dc(screen, &manager, &devmode);
  dc.SetSpooler(&spooler);
  {
    CGraphics g(dc);
    CWatermarkPainter painter(&g, screen, page, {0, 0, page.cx, page.cy}, {0, 0, 0, 0});
    WatermarkRecord& r = painter.record;
    r.type = kTypeBitmap;
    const char16_t path[] = u"C:\\red.bmp";
    std::memcpy(r.bitmapPath, path, sizeof(path));
    r.density = 100;
    // 2 pixels at 3780 per metre, enlarged 50 times. The page then takes 8 x 12 = 96 tiles, and
    // for so small a bitmap the shrink factor is 1, so both of its rows and columns survive.
    r.scale = 5000;  // 100 x 100 layout pixels
    r.repeatOnWholePage = 1;
    ASSERT_TRUE(painter.DrawBitmap());
  }
  const std::string body(reinterpret_cast<const char*>(spooler.Data()), spooler.Size());
  Stand::Gdi::Picture pic;
  ASSERT_TRUE(Render(body, "wm_ps_tiled_bitmap", pic));
  // Tiles of 100 layout pixels from the top-left corner on, each upright:
  // white in its top-left quarter, red in the others.
  const double tile = 100.0 * kRender / kLayout;
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 3; ++tx) {
      // A quarter of a tile is cut to 19 pixels, so offsets of one and three quarters fall in the
      // middle of the bitmap's enlarged pixels, away from blended edges.
      const int x0 = static_cast<int>(tx * tile), y0 = static_cast<int>(ty * tile), q = static_cast<int>(tile / 4);
      EXPECT_EQ(pic.At(x0 + q, y0 + q), 0xFFFFFFu) << tx << "," << ty;
      EXPECT_EQ(pic.At(x0 + 3 * q, y0 + q), 0xFF0000u) << tx << "," << ty;
      EXPECT_EQ(pic.At(x0 + q, y0 + 3 * q), 0xFF0000u) << tx << "," << ty;
    }
}

}  // namespace
