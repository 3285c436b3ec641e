// The overlays of the host-based core drawn on a memory context standing in
// for the printer's: the block's layout, the escapes that move repeated
// instances, where the ink lands, and the bitmap files.
#include "OverlayGdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "DocEvent.h"
#include "DocEventPS.h"
#include "WatermarkRecord.h"
#include "WatermarkTestSupport.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Watermarks::Testing::FakeManager;
using Watermarks::Testing::Model;

struct Sent {
  int code;
  std::vector<BYTE> in;
};
std::vector<Sent> g_sent;
int g_failAt = -1;  // the number of the 0x5004 escape that fails

int Record(HDC, int code, int inSize, const void* in, int, void*) {
  const BYTE* p = static_cast<const BYTE*>(in);
  g_sent.push_back({code, std::vector<BYTE>(p, p + (in ? inSize : 0))});
  int offsets = 0;
  for (const Sent& s : g_sent) offsets += s.code == 0x5004;
  return code == 0x5004 && offsets - 1 == g_failAt ? -1 : 1;
}

std::vector<std::pair<LONG, LONG>> Offsets() {
  std::vector<std::pair<LONG, LONG>> out;
  for (const Sent& s : g_sent) {
    if (s.code != 0x5004 || s.in.size() != 8) continue;
    LONG d[2];
    std::memcpy(d, s.in.data(), 8);
    out.emplace_back(d[0], d[1]);
  }
  return out;
}

// The 0x5001 reply: a first rectangle (the page's) and a second (the sheet's).
std::vector<BYTE> PageRecord(const float first[4], const float second[4]) {
  std::vector<BYTE> r(kOverlayRecordSize, 0);
  std::memcpy(r.data() + 12, first, 16);
  std::memcpy(r.data() + 28, second, 16);
  return r;
}

class OverlayGdiTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    g_sent.clear();
    g_failAt = -1;
    SetDocEventEscape(&Record);
  }
  void TearDown() override {
    SetDocEventEscape(nullptr);
    if (dc_) DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
    Stand::MachineTest::TearDown();
  }
  // A white memory context of w × h pixels.
  HDC Surface(int w, int h) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    w_ = w, h_ = h;
    return dc_;
  }
  // The box round every pixel darker than white.
  RECT Ink() {
    RECT r{w_, h_, -1, -1};
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if ((GetPixel(dc_, x, y) & 0xFFFFFF) != 0xFFFFFF) {
          r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x), r.bottom = std::max<LONG>(r.bottom, y);
        }
    return r;
  }
  static LOGFONTW Font(LONG height, LONG weight = 400) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWeight = weight;
    const std::u16string face = u"DejaVu Sans";
    std::memcpy(f.lfFaceName, face.c_str(), (face.size() + 1) * 2);
    return f;
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  int w_ = 0, h_ = 0;
};

TEST_F(OverlayGdiTest, RepetitionCoversThePageInCellsOfTheTurnedBlock) {
  GdiOverlayContext c;
  OverlayLayout l;
  EXPECT_EQ(LayoutOverlayBlock(c, 4800, 6600, 1000, 300, 0, 0, 0, &l), 110u);
  EXPECT_EQ(l.columns, 5);
  EXPECT_EQ(l.rows, 22);
  // An exact fit takes no extra cell.
  EXPECT_EQ(LayoutOverlayBlock(c, 5000, 6600, 1000, 300, 0, 0, 0, &l), 110u);

  struct Fold {
    int angle;
    float tx, ty, m, o;
  };
  const float bw = 400, bh = 100, r45 = std::sqrt(0.5f), c60 = 0.5f, s60 = std::sqrt(3.0f) / 2;
  const Fold folds[] = {
      {45, 0, bw * r45, (bw + bh) * r45, (bw + bh) * r45},
      {135, bw * r45, (bw + bh) * r45, (bw + bh) * r45, (bw + bh) * r45},
      {300, bh * s60, 0, bw * c60 + bh * s60, bw * s60 + bh * c60},
  };
  for (const Fold& f : folds) {
    SCOPED_TRACE(f.angle);
    const uint32_t count = LayoutOverlayBlock(c, 4000, 4000, bw, bh, f.angle, 0, 0, &l);
    ASSERT_EQ(count, uint32_t(l.columns) * l.rows);
    EXPECT_NEAR(l.tx, f.tx, 0.05);
    EXPECT_NEAR(l.ty, f.ty, 0.05);
    EXPECT_NEAR(l.cellW, f.m, 0.05);
    EXPECT_NEAR(l.cellH, f.o, 0.05);
  }
  // A circle turns about its centre, which stays where it was.
  ASSERT_EQ(LayoutOverlayBlock(c, 4000, 4000, 300, 300, 30, 2, 0, &l), 196u);
  const float centre[2] = {150, 150};
  float at[2];
  ASSERT_EQ(MapOverlayPoint(l, centre, 0, at), 0);
  EXPECT_NEAR(at[0], 150, 0.01);
  EXPECT_NEAR(at[1], 150, 0.01);
}

TEST_F(OverlayGdiTest, BlocksUnderAPixelAndEndlessTilingAreRefused) {
  GdiOverlayContext c;
  OverlayLayout l;
  EXPECT_EQ(LayoutOverlayBlock(c, 4800, 6600, 0, 0, 0, 0, 0, &l), 0u);
  EXPECT_EQ(LayoutOverlayBlock(c, 4800, 6600, 0.5f, 300, 0, 0, 0, &l), 0u);
  // A 1 × 1 block over a large sheet stops at the cap.
  const uint32_t n = LayoutOverlayBlock(c, 20000, 20000, 1, 1, 0, 0, 0, &l);
  EXPECT_LE(n, kMaxOverlayInstances);
  EXPECT_EQ(n, uint32_t(l.columns) * l.rows);
}

TEST_F(OverlayGdiTest, APointBeyondTheInstancesIsNotMapped) {
  GdiOverlayContext c;
  OverlayLayout l;
  ASSERT_EQ(LayoutOverlayBlock(c, 4800, 6600, 1000, 300, 0, 0, 0, &l), 110u);
  const float p[2] = {10, 20};
  float out[2] = {-7, -7};
  EXPECT_EQ(MapOverlayPoint(l, p, 110, out), -1);
  EXPECT_EQ(out[0], -7);
  EXPECT_EQ(out[1], -7);
  ASSERT_EQ(MapOverlayPoint(l, p, 109, out), 0);
  EXPECT_FLOAT_EQ(out[0], 10 + 4 * 1000);
  EXPECT_FLOAT_EQ(out[1], 20 + 21 * 300);
  // One instance at an anchor.
  ASSERT_EQ(LayoutOverlayBlock(c, 4800, 6600, 1000, 300, 0, 0, 0x202, &l), 1u);
  EXPECT_EQ(MapOverlayPoint(l, p, 1, out), -1);
}

TEST_F(OverlayGdiTest, FontAndBorderFollowTheResolution) {
  Model model;
  model.ints["wmAngle"] = 45;
  FakeManager manager(model);
  GdiOverlayContext c{&manager, nullptr, 0};
  LOGFONTW font;
  ASSERT_TRUE(MakeWatermarkFont(c, 600, Font(36, 700), &font));
  EXPECT_EQ(font.lfHeight, -300);
  EXPECT_EQ(font.lfEscapement, 450);
  EXPECT_EQ(font.lfOrientation, 450);
  EXPECT_EQ(OverlayBorderPen(font), 21);
  font.lfWeight = 400;
  EXPECT_EQ(OverlayBorderPen(font), 18);
  // An angle of more than a turn, as a damaged stored watermark gives it,
  // turns the text as its remainder does.
  for (const auto& [angle, tenths] : {std::pair<LONG, LONG>{405, 450}, {-405, -450}, {973078573, 130},
                                      {LONG(-2147483647 - 1), -1280}, {2147483647, 1270}}) {
    model.ints["wmAngle"] = angle;
    ASSERT_TRUE(MakeWatermarkFont(c, 600, Font(36, 700), &font)) << angle;
    EXPECT_EQ(font.lfEscapement, tenths) << angle;
    EXPECT_EQ(font.lfOrientation, tenths) << angle;
  }
  // Without an angle: drawn level, the result false.
  model.ints.erase("wmAngle");
  LOGFONTW turned = Font(36);
  turned.lfOrientation = 77;
  EXPECT_FALSE(MakeWatermarkFont(c, 600, turned, &font));
  EXPECT_EQ(font.lfEscapement, 0);
  EXPECT_EQ(font.lfOrientation, 77);

  // A circle round a 400 × 100 text with an 18-pixel pen.
  const float pen = 18, d = std::sqrt(170000.0f) + 2 * pen;
  OverlayLayout l;
  ASSERT_EQ(LayoutOverlayBlock(c, 1000, 1000, d, d, 0, 2, 0x101, &l), 1u);
  POINT box[4];
  ASSERT_TRUE(GetBorderOutline(l, 2, d, d, pen, 0, box));
  EXPECT_EQ(box[0].x, LONG(pen / 2 + 0.5f));
  EXPECT_EQ(box[1].x, LONG(d - pen / 2 + 0.5f));
  EXPECT_NEAR(d, 448.3, 0.1);
  EXPECT_FALSE(GetBorderOutline(l, 0, d, d, pen, 0, box));

  struct Place {
    const char* position;
    OverlayAnchor anchor;
  };
  for (Place p : {Place{"LeftTop", 0x101}, {"Top", 0x201}, {"RightTop", 0x301}, {"Left", 0x102}, {"Center", 0x202},
                  {"Right", 0x302}, {"LeftBottom", 0x103}, {"Bottom", 0x203}, {"RightBottom", 0x303}, {"Middle", 0},
                  {"left", 0}}) {
    model.narrow["wmPosition"] = p.position;
    EXPECT_EQ(GetWatermarkAnchor(c), p.anchor) << p.position;
  }
  for (auto [border, shape] : {std::pair{"Off", 0}, {"Circle", 2}, {"Square", 1}, {"Star", 1}}) {
    model.narrow["wmBorder"] = border;
    EXPECT_EQ(GetWatermarkBorderShape(c), shape) << border;
  }
  model.narrow.erase("wmBorder");
  EXPECT_EQ(GetWatermarkBorderShape(c), 0);
}

TEST_F(OverlayGdiTest, ACentredBlockSitsInThePageMovedByTheOffsets) {
  Model model;
  model.ints["wmHorizontal"] = 195;  // tenths of a millimetre
  model.ints["wmVertical"] = 190;
  FakeManager manager(model);
  ON_CALL(manager, GetValueFromDevmode(testing::_, testing::_, testing::_, testing::_))
      .WillByDefault([](const DEVMODEW*, DWORD, PCSTR feature, PCSTR* option) {
        *option = std::strcmp(feature, "PaperSize") == 0 ? "A4" : "Portrait";
        return S_OK;
      });
  // Top, bottom, right, left: A = (205000 - 2 * 5000) / 100, B likewise.
  ON_CALL(manager, GetOptionAttribute(testing::Matcher<const std::string&>(testing::_),
                                      testing::Matcher<const std::string&>(testing::_),
                                      testing::Matcher<const std::string&>(testing::_),
                                      testing::Matcher<std::vector<std::string>&>(testing::_)))
      .WillByDefault([](const std::string&, const std::string&, const std::string&, std::vector<std::string>& v) {
        v = {"200000", "5000", "205000", "5000"};
        return S_OK;
      });
  GdiOverlayContext c{&manager, nullptr, 0};
  HDC dc = Surface(1200, 1200);
  const float first[4] = {100, 100, 1100, 1100}, second[4] = {0, 0, 1200, 1200};
  const std::vector<BYTE> record = PageRecord(first, second);
  ASSERT_TRUE(DrawOverlayText(c, dc, record.data(), 0x202, Font(-60), u"Draft", RGB(0, 0, 0), 0, true));
  EXPECT_TRUE(Offsets().empty());
  const RECT ink = Ink();
  ASSERT_GE(ink.right, 0);
  // The page is as large as the first box (1000 × 1000, from the context's
  // origin): its middle, 195 × 1000 / 1950 = 100 right and 190 × 1000 / 1900
  // = 100 up.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 500 + 100, 8) << ink.left << " " << ink.right;
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 500 - 100, 12) << ink.top << " " << ink.bottom;
  float ox = -1, oy = -1;
  ASSERT_TRUE(GetWatermarkOffsetPx(c, 1000, 1000, &ox, &oy));
  EXPECT_FLOAT_EQ(ox, 100);
  EXPECT_FLOAT_EQ(oy, 100);
  // An imageable area no wider or higher than twice its margin gives no
  // scale for the offsets: none, rather than a division by zero or less.
  for (const std::vector<std::string>& area : {std::vector<std::string>{"200000", "5000", "10000", "5000"},
                                               std::vector<std::string>{"10000", "5000", "205000", "5000"},
                                               std::vector<std::string>{"200000", "5000", "3000", "5000"}}) {
    ON_CALL(manager, GetOptionAttribute(testing::Matcher<const std::string&>(testing::_),
                                        testing::Matcher<const std::string&>(testing::_),
                                        testing::Matcher<const std::string&>(testing::_),
                                        testing::Matcher<std::vector<std::string>&>(testing::_)))
        .WillByDefault([area](const std::string&, const std::string&, const std::string&, std::vector<std::string>& v) {
          v = area;
          return S_OK;
        });
    ox = oy = -1;
    EXPECT_FALSE(GetWatermarkOffsetPx(c, 1000, 1000, &ox, &oy)) << area[0] << " " << area[2];
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
  }
}

TEST_F(OverlayGdiTest, RepeatedInstancesAreDrawnAtTheFirstAndMovedByTheRenderSide) {
  GdiOverlayContext c;
  HDC dc = Surface(400, 400);
  const float first[4] = {0, 0, 4800, 6600}, second[4] = {0, 0, 4800, 6600};
  const std::vector<BYTE> record = PageRecord(first, second);
  ASSERT_TRUE(DrawOverlayText(c, dc, record.data(), 0, Font(-100), u"Draft", RGB(0, 0, 0), 0, false));
  const auto offsets = Offsets();
  ASSERT_GT(offsets.size(), 20u);
  // Row after row: the first row's cells, then the next row down.
  EXPECT_EQ(offsets[0], std::make_pair(LONG(0), LONG(0)));
  const LONG cell = offsets[1].first;
  EXPECT_GT(cell, 100);
  size_t columns = 1;
  while (columns < offsets.size() && offsets[columns].second == 0) ++columns;
  EXPECT_EQ(columns, size_t(std::ceil(4800.0 / cell)) + 0) << cell;
  EXPECT_GT(offsets[columns].second, 0);
  EXPECT_EQ(offsets[columns].first, 0);
  // Every instance drew in the first one's place: ink only near the origin.
  const RECT ink = Ink();
  EXPECT_LT(ink.right, cell + 2);
  EXPECT_LT(ink.bottom, offsets[columns].second + 2);
}

TEST_F(OverlayGdiTest, AnEmptyTextDrawsNothing) {
  GdiOverlayContext c;
  HDC dc = Surface(100, 100);
  const float r[4] = {0, 0, 100, 100};
  const std::vector<BYTE> record = PageRecord(r, r);
  EXPECT_TRUE(DrawOverlayText(c, dc, record.data(), 0, Font(-10), u"", RGB(0, 0, 0), 1, false));
  EXPECT_TRUE(g_sent.empty());
  EXPECT_LT(Ink().right, 0);
}

// ---- Bitmaps ----

std::vector<BYTE> Bmp(int width, int height, int bits, const std::vector<uint32_t>& palette,
                      const std::vector<BYTE>& pixels, int ppm = 3780, int headerSize = 40) {
  std::vector<BYTE> h(14 + headerSize, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&h[at], &v, 2); };
  h[0] = 'B', h[1] = 'M';
  const size_t entry = headerSize == 12 ? 3 : 4;
  put32(10, uint32_t(14 + headerSize + palette.size() * entry));
  put32(14, uint32_t(headerSize));
  if (headerSize == 12) {
    put16(18, uint16_t(width)), put16(20, uint16_t(height)), put16(22, 1), put16(24, uint16_t(bits));
  } else {
    put32(18, uint32_t(width)), put32(22, uint32_t(height)), put16(26, 1), put16(28, uint16_t(bits));
    put32(38, uint32_t(ppm)), put32(42, uint32_t(ppm)), put32(46, uint32_t(palette.size()));
  }
  for (uint32_t c : palette)
    for (size_t k = 0; k < entry; ++k) h.push_back(BYTE(c >> (8 * k)));
  h.insert(h.end(), pixels.begin(), pixels.end());
  return h;
}

class OverlayBitmapTest : public OverlayGdiTest {
 protected:
  std::u16string Write(const std::vector<BYTE>& bytes, const char* name = "wm.bmp") {
    const std::string path = Stand::MachinePath(std::string("drive_c/") + name);
    Stand::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return Stand::ToUtf16(std::string("C:\\") + name);
  }
};

TEST_F(OverlayBitmapTest, PalettesAndPixelsAreLightenedAndGreyed) {
  // 8 bits, two entries: grey turns the palette, the indices stay.
  const auto eight = LoadOverlayDib(Write(Bmp(4, 1, 8, {0x0000FF, 0x00FF00}, {0, 1, 1, 0})), true, 100);
  ASSERT_EQ(eight.size(), 40u + 8 + 4);
  EXPECT_EQ(eight[40], eight[41]);
  EXPECT_EQ(eight[41], eight[42]);
  EXPECT_NE(eight[40], eight[44]);
  EXPECT_EQ(std::vector<BYTE>(eight.begin() + 48, eight.end()), (std::vector<BYTE>{0, 1, 1, 0}));
  // 24 bits at density 50: white stays, black becomes 127.
  const auto rgb = LoadOverlayDib(Write(Bmp(2, 1, 24, {}, {0, 0, 0, 255, 255, 255, 0, 0})), false, 50);
  ASSERT_EQ(rgb.size(), 40u + 8);
  EXPECT_EQ((std::vector<BYTE>(rgb.begin() + 40, rgb.begin() + 46)),
            (std::vector<BYTE>{127, 127, 127, 255, 255, 255}));
  // A 12-byte core header is widened, its 3-byte palette spread.
  const auto core = LoadOverlayDib(Write(Bmp(8, 1, 1, {0x000000, 0xFFFFFF}, {0xF0, 0, 0, 0}, 0, 12)), false, 100);
  ASSERT_EQ(core.size(), 40u + 8 + 4);
  BITMAPINFOHEADER h;
  std::memcpy(&h, core.data(), 40);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 8);
  EXPECT_EQ(h.biClrUsed, 2u);
  EXPECT_EQ(core[44], 255);
  // A top-down picture is kept with its negative height.
  const auto down = LoadOverlayDib(Write(Bmp(1, -2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0})), false, 100);
  ASSERT_FALSE(down.empty());
  std::memcpy(&h, down.data(), 40);
  EXPECT_EQ(h.biHeight, -2);
}

// The grey of a monochrome job is ((B + R) * 85 + G * 86) >> 8; a palette
// entry is greyed and then lightened, a pixel of a 24- or 32-bit row
// lightened and then greyed.
TEST_F(OverlayBitmapTest, GreyValuesAreWeightedAndTakenInTheirOrder) {
  struct Row {
    const char* what;
    int bits;
    uint32_t colour;  // 0x00RRGGBB
    int density;
    BYTE grey;
  } rows[] = {
      {"blue in a palette", 8, 0x0000FF, 100, 84},
      {"green in a palette", 8, 0x00FF00, 100, 85},
      {"red in a palette", 8, 0xFF0000, 100, 84},
      {"a mixed colour in a palette", 8, 0x320AC8, 100, 86},
      {"grey in a palette stays", 8, 0x808080, 100, 128},
      {"green in a palette, greyed then lightened", 8, 0x00FF00, 30, 204},
      {"blue in a row", 24, 0x0000FF, 100, 84},
      {"green in a row", 24, 0x00FF00, 100, 85},
      {"a mixed colour in a row", 24, 0x320AC8, 100, 86},
      {"green in a row, lightened then greyed", 24, 0x00FF00, 30, 203},
      {"a dark colour in a row, lightened then greyed", 24, 0x030201, 30, 178},
      {"green in a 32-bit row, lightened then greyed", 32, 0x00FF00, 30, 203},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const BYTE b = BYTE(r.colour), g = BYTE(r.colour >> 8), red = BYTE(r.colour >> 16);
    std::vector<BYTE> dib;
    size_t at = 40;
    if (r.bits == 8) {
      dib = LoadOverlayDib(Write(Bmp(4, 1, 8, {r.colour}, {0, 0, 0, 0})), true, r.density);
    } else {
      std::vector<BYTE> px = {b, g, red};
      if (r.bits == 32) px.push_back(0);
      while (px.size() % 4) px.push_back(0);
      dib = LoadOverlayDib(Write(Bmp(1, 1, r.bits, {}, px)), true, r.density);
    }
    ASSERT_GE(dib.size(), at + 3);
    EXPECT_EQ(dib[at], r.grey);
    EXPECT_EQ(dib[at + 1], r.grey);
    EXPECT_EQ(dib[at + 2], r.grey);
  }
}

TEST_F(OverlayBitmapTest, FilesThatDisagreeWithThemselvesAreRefused) {
  const std::vector<std::vector<BYTE>> bad = {
      Bmp(4, 1, 1, {0, 1, 2}, {0, 0, 0, 0}),              // three colours for one bit
      Bmp(100, 100, 24, {}, {0, 0, 0, 0}),                // rows the file does not hold
      Bmp(0, 1, 24, {}, {0, 0, 0, 0}),                    // no width
      Bmp(4, 1, 24, {}, {0, 0, 0, 0}, 3780, 108),         // a header this reader does not know
      {'B', 'M', 0, 0},                                   // cut short
  };
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(LoadOverlayDib(Write(bad[i]), false, 100).empty()) << i;
  EXPECT_TRUE(LoadOverlayDib(u"C:\\missing.bmp", false, 100).empty());
}

// "Transparency" ANDs the picture with the page, so dark drawing under it
// stays dark; anything else copies it over the page.
TEST_F(OverlayBitmapTest, ATransparentPictureLetsDarkDrawingThroughACopiedOneCoversIt) {
  GdiOverlayContext c;
  // 16 pixels of grey 160 at 96 dpi on a 96 dpi page: drawn 15 wide (the
  // physical size, truncated), from 24.
  const std::u16string path = Write(Bmp(16, 16, 24, {}, std::vector<BYTE>(16 * 3 * 16, 160)));
  const float r[4] = {0, 0, 64, 64};
  const std::vector<BYTE> record = PageRecord(r, r);
  for (bool transparent : {true, false}) {
    SCOPED_TRACE(transparent);
    HDC dc = Surface(64, 64);
    RECT dark{24, 24, 40, 40};
    FillRect(dc, &dark, HBRUSH(GetStockObject(BLACK_BRUSH)));
    ASSERT_TRUE(DrawOverlayBitmap(c, dc, record.data(), 96, 0x202, path, transparent, 100, true, false, 100));
    EXPECT_EQ(GetPixel(dc, 32, 32) & 0xFFFFFF, transparent ? 0x000000u : 0xA0A0A0u) << "under the picture";
    EXPECT_EQ(GetPixel(dc, 25, 37) & 0xFFFFFF, transparent ? 0x000000u : 0xA0A0A0u);
    EXPECT_EQ(GetPixel(dc, 10, 10) & 0xFFFFFF, 0xFFFFFFu) << "beside it";
  }
}

// The file's first row is the picture's top when its height is negative,
// its bottom otherwise; either way the picture is drawn.
TEST_F(OverlayBitmapTest, ATopDownPictureIsDrawnTheRightWayUp) {
  GdiOverlayContext c;
  std::vector<BYTE> rows(16 * 3 * 8, 0);  // the file's first eight rows black
  rows.insert(rows.end(), 16 * 3 * 8, 255);
  const float r[4] = {0, 0, 64, 64};
  const std::vector<BYTE> record = PageRecord(r, r);
  for (int height : {-16, 16}) {
    SCOPED_TRACE(height);
    const std::u16string path = Write(Bmp(16, height, 24, {}, rows), height < 0 ? "down.bmp" : "up.bmp");
    HDC dc = Surface(64, 64);
    ASSERT_TRUE(DrawOverlayBitmap(c, dc, record.data(), 96, 0x101, path, false, 100, true, false, 100));
    const COLORREF top = GetPixel(dc, 7, 2) & 0xFFFFFF, bottom = GetPixel(dc, 7, 12) & 0xFFFFFF;
    EXPECT_EQ(top, height < 0 ? 0x000000u : 0xFFFFFFu);
    EXPECT_EQ(bottom, height < 0 ? 0xFFFFFFu : 0x000000u);
    DeleteDC(dc_), dc_ = nullptr;
    DeleteObject(bitmap_), bitmap_ = nullptr;
  }
}

TEST_F(OverlayBitmapTest, TilesOfThePicturesPhysicalSizeCoverThePage) {
  GdiOverlayContext c;
  HDC dc = Surface(64, 64);
  // 200 pixels at 96 dpi, scale 100, on 600 dpi: 1249 pixels.
  std::vector<BYTE> pixels(size_t(200 * 3 + 0) * 200, 0);
  const std::u16string path = Write(Bmp(200, 200, 24, {}, pixels));
  const float r[4] = {0, 0, 4800, 6600};
  const std::vector<BYTE> record = PageRecord(r, r);
  ASSERT_TRUE(DrawOverlayBitmap(c, dc, record.data(), 600, 0, path, true, 100, false, false, 100));
  const auto offsets = Offsets();
  ASSERT_EQ(offsets.size(), 24u);
  EXPECT_EQ(offsets[1], std::make_pair(LONG(0), LONG(1249)));
  EXPECT_EQ(offsets[6], std::make_pair(LONG(1249), LONG(0)));
  // Pixels per metre of 0 count as 96 dpi.
  g_sent.clear();
  const std::u16string zero = Write(Bmp(200, 200, 24, {}, pixels, 0), "zero.bmp");
  ASSERT_TRUE(DrawOverlayBitmap(c, dc, record.data(), 600, 0, zero, false, 100, false, false, 100));
  EXPECT_EQ(Offsets().size(), 24u);
  // A failing offset escape stops the tiling with false.
  g_sent.clear();
  g_failAt = 3;
  EXPECT_FALSE(DrawOverlayBitmap(c, dc, record.data(), 600, 0, path, false, 100, false, false, 100));
  EXPECT_EQ(Offsets().size(), 4u);
  // A file that can't be read draws nothing and is no failure.
  g_sent.clear();
  EXPECT_TRUE(DrawOverlayBitmap(c, dc, record.data(), 600, 0, u"C:\\missing.bmp", false, 100, false, false, 100));
  EXPECT_TRUE(g_sent.empty());
}

}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {

// The PostScript handler's texts in oTVL chunks.
TEST_F(OverlayGdiTest, OverlayTextsGoOutInChunksOfAtMost65535Bytes) {
  CDocEventPS handler(nullptr);
  struct Case {
    size_t length;
    std::vector<std::pair<DWORD, size_t>> chunks;  // continuation, payload bytes
  };
  const Case cases[] = {
      {0, {{0, 0}}},
      {65535, {{0, 65535}}},
      {70000, {{0, 65535}, {1, 4465}}},
      {131070, {{0, 65535}, {1, 65535}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    g_sent.clear();
    handler.SendOverlayText(105, std::string(k.length, 'x'));
    ASSERT_EQ(g_sent.size(), k.chunks.size());
    for (size_t i = 0; i < g_sent.size(); ++i) {
      const Sent& s = g_sent[i];
      EXPECT_EQ(s.code, 'o' | 'T' << 8 | 'V' << 16 | 'L' << 24);
      ASSERT_EQ(s.in.size(), 65548u);
      DWORD continuation, version;
      WORD point, page;
      std::memcpy(&continuation, s.in.data(), 4);
      std::memcpy(&version, s.in.data() + 4, 4);
      std::memcpy(&point, s.in.data() + 8, 2);
      std::memcpy(&page, s.in.data() + 10, 2);
      EXPECT_EQ(continuation, k.chunks[i].first);
      EXPECT_EQ(version, 0x00010000u);
      EXPECT_EQ(point, 105);
      EXPECT_EQ(page, 0);
      size_t payload = 0;
      while (payload < 65536 && s.in[12 + payload]) ++payload;
      EXPECT_EQ(payload, k.chunks[i].second);
    }
  }
  // A held device mode with a driver extra of 116 has no plug-in section.
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 116, 0);
  auto* devmode = reinterpret_cast<DEVMODEW*>(dm.data());
  devmode->dmSize = sizeof(DEVMODEW);
  devmode->dmDriverExtra = 116;
  EXPECT_EQ(handler.GetPrivateSectionOffset(devmode), 0u);
}

}  // namespace
}  // namespace Qvpf
