// Drawing bodies called with engine objects the tests make, the stream read
// back by the strict reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "blits.h"
#include "color_adjust.h"
#include "brushes.h"
#include "color_setup.h"
#include "image_blocks.h"
#include "images.h"
#include "paths.h"
#include "pending_images.h"
#include "stand/engine.h"
#include "draw_test_support.h"
#include "qce/qce.h"
#include "stand/files.h"
#include "stand/memfault.h"
#include "stand/testing.h"
#include "windows.h"
#include "win/kernel.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

using Stand::Engine::PathRecord;

// Path points are 28.4 fixed point, sixteen steps to a pixel, so Fx(100, 50) is {1600, 800}. Plain
// integers in a PATHOBJ would shrink a figure to a sixteenth of its size.
POINTFIX Fx(int x, int y) { return {x * 16, y * 16}; }

// A bitmap the test owns, rows top-down.
struct Bitmap {
  // `so` points into the storage of `bits`, so a Bitmap must outlive the calls that use `so` and
  // must not be copied: the copy's surface would still point at the first object's pixels.
  SURFOBJ so = {};
  std::vector<uint8_t> bits;
  Bitmap(int w, int h, ULONG format) {
    const int b = BitmapBits(format);
    // Rows are rounded up to 32 bits, as Windows bitmaps need. Three pixels of 24 bits are 72
    // bits, (72 + 31) / 32 = 3 whole words, so 12 bytes a row with 3 of them unused.
    const LONG row = LONG((w * b + 31) / 32 * 4);
    bits.assign(size_t(row) * h, 0);
    so.sizlBitmap = {w, h};
    so.iBitmapFormat = format;
    so.lDelta = row;
    // With rows top-down and a positive lDelta, the first scan line is also the start of the
    // memory, so both pointers are the same. A bottom-up bitmap would need pvScan0 at the last row
    // and a negative lDelta.
    so.pvBits = so.pvScan0 = bits.data();
    so.cjBits = ULONG(bits.size());
    so.fjBitmap = BMF_TOPDOWN;
  }
  uint8_t* Row(int y) { return bits.data() + size_t(y) * so.lDelta; }
};

// A colour table in the form the engine hands to a driver: entry i is the colour of source index
// i, written 0xRRGGBB in these tests. pulXlate points into `entries`, so the object has to stay
// alive and in place while `xlo` is in use.
struct Xlate {
  std::vector<ULONG> entries;
  XLATEOBJ xlo = {};
  explicit Xlate(std::vector<ULONG> e) : entries(std::move(e)) {
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = ULONG(entries.size());
    xlo.pulXlate = entries.data();
  }
};

class DrawTest : public DrawFixture {};

// ---- Paint sources ---------------------------------------------------------

TEST_F(DrawTest, HatchStylesSendTheirSixteenRows) {
  // A clear bit is the hatch line and a set bit the background. Style 0 clears rows 7 and 8, style
  // 1 the two middle columns (0xFE7F). Styles 4 and 5 are the AND of two others: row 1 of style 5
  // is 0x9FFF & 0xFFFC = 0x9FFC. Style 3 is style 2 with its rows in reverse order.
  struct Case {
    int style;
    uint16_t rows[16];
  } cases[] = {
      {0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
           0xFFFF, 0xFFFF}},
      {1, {0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F,
           0xFE7F, 0xFE7F, 0xFE7F}},
      {2, {0x3FFF, 0x9FFF, 0xCFFF, 0xE7FF, 0xF3FF, 0xF9FF, 0xFCFF, 0xFE7F, 0xFF3F, 0xFF9F, 0xFFCF, 0xFFE7, 0xFFF3,
           0xFFF9, 0xFFFC, 0x7FFE}},
      {3, {0x7FFE, 0xFFFC, 0xFFF9, 0xFFF3, 0xFFE7, 0xFFCF, 0xFF9F, 0xFF3F, 0xFE7F, 0xFCFF, 0xF9FF, 0xF3FF, 0xE7FF,
           0xCFFF, 0x9FFF, 0x3FFF}},
      {4, {0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0, 0, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F,
           0xFE7F, 0xFE7F}},
      {5, {0x3FFE, 0x9FFC, 0xCFF9, 0xE7F3, 0xF3E7, 0xF9CF, 0xFC9F, 0xFE3F, 0xFE3F, 0xFC9F, 0xF9CF, 0xF3E7, 0xE7F3,
           0xCFF9, 0x9FFC, 0x3FFE}},
  };
  for (const Case& c : cases) {
    Xlate x({0x000000, 0xFFFFFF});
    BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFFFFFFFF, ULONG(c.style), nullptr, &x.xlo, &target);
    // The state remembers what has already been sent and leaves out repeats. Clearing that memory
    // makes the next selection write its operators in full, whatever the case before it sent.
    ResetXlStateCache(state);
    ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1) << c.style;
    XlStream st = Read();
    const XlOperator* pat = FindOp(st, kOpReadRastPattern);
    ASSERT_TRUE(pat) << c.style;
    // Sixteen rows of 4 bytes: two bytes hold the 16 pixels, the other two are padding up to a
    // multiple of four.
    ASSERT_EQ(pat->data.size(), 64u);
    for (int r = 0; r < 16; ++r) {
      // The first byte holds the left eight pixels, so it becomes the high half of the 16-bit row.
      // The two padding bytes are expected as 0xFF, the background value, and not as zero.
      EXPECT_EQ(pat->data[r * 4] << 8 | pat->data[r * 4 + 1], c.rows[r]) << c.style << " row " << r;
      EXPECT_EQ(pat->data[r * 4 + 2], 0xFF);
      EXPECT_EQ(pat->data[r * 4 + 3], 0xFF);
    }
    Stand::Engine::DestroyBrush(b);
  }
}

TEST_F(DrawTest, HatchBackgroundIsTransparentUnderAaF0AndOpaqueUnderF0F0) {
  Xlate x({0xFFFFFF, 0xFF0000});  // background white, hatch red
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFFFFFFFF, 0, nullptr, &x.xlo, &target);
  // The low byte of a ROP4 acts on the foreground and the high byte on the background. 0xF0 copies
  // the brush and 0xAA leaves the page, so 0xAAF0 draws the hatch lines and keeps what lies
  // between them.
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xAAF0), 1);
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetPaintTxMode"), std::vector<std::string>{"SetPaintTxMode TxMode=1"});
  EXPECT_EQ(Only(ops, "SetSourceTxMode"), std::vector<std::string>{"SetSourceTxMode TxMode=1"});
  // Ops and Read hand back what was written since the last reading. The palette check therefore
  // needs a fresh selection, and with the cache still warm that selection could leave out the
  // operators looked for.
  ResetXlStateCache(state);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xAAF0), 1);
  XlStream st = Read();
  const XlOperator* cs = FindOp(st, kOpSetColorSpace);
  ASSERT_TRUE(cs);
  const XlAttribute* pal = cs->Find(kAttrPaletteData);
  ASSERT_TRUE(pal);
  // Foreground (entry 1) red, then white.
  EXPECT_EQ(pal->values, (std::vector<double>{255, 0, 0, 255, 255, 255}));
  ResetXlStateCache(state);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  ops = Ops();
  EXPECT_EQ(Only(ops, "SetPaintTxMode"), std::vector<std::string>{"SetPaintTxMode TxMode=0"});
  Stand::Engine::DestroyBrush(b);
}

TEST_F(DrawTest, UniformAndWhitePatterns) {
  uint8_t ones[32];
  std::memset(ones, 0xFF, sizeof ones);
  // Every bit set means every pixel is background, and a transparent background paints nothing.
  // The pattern collapses to a null brush and no raster data has to be sent.
  ASSERT_EQ(XlSelectMonoPattern(state, kSelectBrush, kBackgroundTransparent, 0, 0xFFFFFF, nullptr, 8, 8, ones, true), 1);
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetBrushSource"), std::vector<std::string>{"SetBrushSource NullBrush=0"});
  // A transparent pattern whose foreground converts to white.
  uint8_t stripes[32] = {};
  // Each row takes 4 bytes although 8 pixels fill just one. 0x0F clears the left four bits, so the
  // left half is foreground and the pattern is not uniform, which keeps it out of the null-brush
  // shortcut above.
  for (int i = 0; i < 8; ++i) stripes[i * 4] = 0x0F;
  ASSERT_EQ(XlSelectMonoPattern(state, kSelectBrush, kBackgroundTransparent, 0xFFFFFF, 0, nullptr, 8, 8, stripes, true),
            1);
  XlStream st = Read();
  const XlOperator* cs = FindOp(st, kOpSetColorSpace);
  ASSERT_TRUE(cs);
  // In transparent mode PCL XL does not paint white pattern pixels, so a pure white foreground
  // would vanish along with the background. It goes out as 254, 254, 254, one step off white,
  // while the background stays at 255.
  EXPECT_EQ(cs->Find(kAttrPaletteData)->values, (std::vector<double>{254, 254, 254, 255, 255, 255}));
}

TEST_F(DrawTest, OneColourColorPatternIsASolidColour) {
  // Pixels in the bitmap are stored blue, green, red: the bytes 0x40, 0x80, 0xC0 are red 192,
  // green 128, blue 64. The expected RGBColor also proves that the order is turned round on the
  // way out.
  Bitmap pat(8, 8, BMF_24BPP);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pat.Row(y)[3 * x] = 0x40, pat.Row(y)[3 * x + 1] = 0x80, pat.Row(y)[3 * x + 2] = 0xC0;
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFFFFFFFF, 6 + 1, &pat.so, nullptr, &target);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetBrushSource"), std::vector<std::string>{"SetBrushSource RGBColor=[192,128,64]"});
  Stand::Engine::DestroyBrush(b);
}

TEST_F(DrawTest, TwentyFourBitPatternRowsMatchTheirDeclaredPadding) {
  // The source rows are 12 bytes apart while 3 pixels need 9. Sending the rows with their stride
  // would slip 3 stray bytes into the stream after the first row and shift the second one.
  Bitmap pat(3, 2, BMF_24BPP);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) pat.Row(y)[3 * x] = uint8_t(10 * x + y), pat.Row(y)[3 * x + 1] = 1, pat.Row(y)[3 * x + 2] = 2;
  // Realized with hatch index 6, as the engine gives pattern brushes.
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFFFFFFFF, 6, &pat.so, nullptr, &target);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  XlStream st = Read();
  const XlOperator* begin = FindOp(st, kOpBeginRastPattern);
  const XlOperator* data = FindOp(st, kOpReadRastPattern);
  ASSERT_TRUE(begin && data);
  ASSERT_TRUE(data->Find(kAttrPadBytesMultiple));
  // The declared padding and the data length must agree, or the printer loses its place in the
  // rows. With a multiple of 1 it expects 2 x 9 = 18 bytes.
  EXPECT_EQ(data->Find(kAttrPadBytesMultiple)->values[0], 1);
  // 3 pixels of red, green, blue a row, no padding.
  std::vector<uint8_t> want;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) want.insert(want.end(), {2, 1, uint8_t(10 * x + y)});
  EXPECT_EQ(data->data, want);
  Stand::Engine::DestroyBrush(b);
}

TEST_F(DrawTest, IndexedAndOneBitPatternBrushes) {
  // 4 bits: a 16-entry palette of 48 bytes, rows of ((width + 7) / 8) x 4 bytes.
  Bitmap four(4, 2, BMF_4BPP);
  // The high half of a byte is the left pixel, so row 0 holds the indices 0, 1, 2, 3 and row 1
  // holds them backwards.
  four.Row(0)[0] = 0x01, four.Row(0)[1] = 0x23;
  four.Row(1)[0] = 0x32, four.Row(1)[1] = 0x10;
  Xlate pal({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFFFFFFFF, 6, &four.so, &pal.xlo, &target);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  XlStream st = Read();
  const XlOperator* cs = FindOp(st, kOpSetColorSpace);
  ASSERT_TRUE(cs && cs->Find(kAttrPaletteData));
  const std::vector<double>& p = cs->Find(kAttrPaletteData)->values;
  // All 16 entries are sent, at 3 bytes each, although the table given has four. Just the first 12
  // values are compared, as they come from that table.
  ASSERT_EQ(p.size(), 48u);
  EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 12), (std::vector<double>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  // ColorDepth is an enumeration and not a bit count: 0 stands for 1 bit, 1 for 4 bits, 2 for 8
  // bits.
  EXPECT_EQ(FindOp(st, kOpBeginRastPattern)->Find(kAttrColorDepth)->values[0], 1);
  EXPECT_EQ(FindOp(st, kOpReadRastPattern)->data.size(), 8u);
  Stand::Engine::DestroyBrush(b);
  // 1 bit: a mono pattern at full resolution, foreground entry 1.
  core.properties[348] = 300;
  Bitmap one(8, 8, BMF_1BPP);
  for (int y = 0; y < 8; ++y) one.Row(y)[0] = 0xF0;
  Xlate bw({0xFFFFFF, 0x00FF00});
  b = Stand::Engine::CreateBrush(0xFFFFFFFF, 6, &one.so, &bw.xlo, &target);
  ResetXlStateCache(state);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  st = Read();
  // The palette puts the foreground first. Entry 1 of the colour table, green, is therefore
  // palette index 0, and entry 0, white, comes second, the reverse of their order in the table.
  EXPECT_EQ(FindOp(st, kOpSetColorSpace)->Find(kAttrPaletteData)->values,
            (std::vector<double>{0, 255, 0, 255, 255, 255}));
  EXPECT_EQ(FindOp(st, kOpBeginRastPattern)->Find(kAttrDestinationSize)->values[0], 16);  // 8 x 600 x (1200 / 300) / 1200
  Stand::Engine::DestroyBrush(b);
}

// The second fill finds its colour already current in the state, so it adds a rectangle and no
// brush. The cache is deliberately not reset between the two calls, since that would force a
// second SetBrushSource.
TEST_F(DrawTest, TwoSolidFillsOfOneColourSetTheBrushOnce) {
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0x336699);
  RECTL d1{0, 0, 10, 10}, d2{20, 0, 30, 10};
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &d1, nullptr, nullptr, nullptr, b, nullptr,
                           0xF0F0, 2, nullptr, 0));
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &d2, nullptr, nullptr, nullptr, b, nullptr,
                           0xF0F0, 2, nullptr, 0));
  XlStream st = Read();
  EXPECT_EQ(CountOp(st, kOpSetBrushSource), 1);
  EXPECT_EQ(CountOp(st, kOpRectangle), 2);
  Stand::Engine::DestroyBrush(b);
}

// Two passes lay a screen of red over the page without touching the pixels between. First D AND P
// with black and white: screen pixels turn black, the rest stay. Then D OR P with red and black:
// screen pixels go from black to red, and OR with black changes nothing elsewhere.
TEST_F(DrawTest, WatermarkScreenInTwoPasses) {
  core.overlayDrawing = true;
  core.watermarkPassMode = 1;
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFF0000);  // red
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  XlStream st = Read();
  const XlOperator* pat = FindOp(st, kOpReadRastPattern);
  ASSERT_TRUE(pat);
  // Clear bits belong to the screen. 0xBB and 0xEE each have two clear bits in eight, so a quarter
  // of the pixels is covered, and the position shifts every two rows.
  const uint8_t rows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pat->data[i * 4], rows[i]);
  // The index of FindOp counts from 0, so this is the second SetROP of the selection. 0xA0 is
  // destination AND pattern.
  const XlOperator* rop = FindOp(st, kOpSetROP, 1);
  ASSERT_TRUE(rop);
  EXPECT_EQ(rop->Find(kAttrROP3)->values[0], 0xA0);
  EXPECT_EQ(FindOp(st, kOpSetColorSpace)->Find(kAttrPaletteData)->values, (std::vector<double>{0, 0, 0, 255, 255, 255}));
  // The negated selector asks for the second pass of the same brush. The caller has to draw its
  // shape once after each of the two selections. 0xFA is destination OR pattern.
  ASSERT_EQ(SelectBrush(state, -kSelectBrush, nullptr, b, 0xF0F0), 1);
  st = Read();
  rop = FindOp(st, kOpSetROP, 1);
  ASSERT_TRUE(rop);
  EXPECT_EQ(rop->Find(kAttrROP3)->values[0], 0xFA);
  EXPECT_EQ(FindOp(st, kOpSetColorSpace)->Find(kAttrPaletteData)->values, (std::vector<double>{255, 0, 0, 0, 0, 0}));
  Stand::Engine::DestroyBrush(b);
}

TEST_F(DrawTest, ConstantAlphaDitherLevels) {
  struct Case {
    int alpha;
    int row;        // -1: a solid colour
    int resolution;  // property 348 while it is sent; 0 unchanged
  } cases[] = {{1, -1, 0},    {31, -1, 0},   {32, 0x11, 600},  {95, 0x11, 600}, {96, 0x55, 300},
               {128, 0x55, 300}, {159, 0x55, 300}, {160, 0x77, 600}, {223, 0x77, 600}, {224, -1, 0}, {254, -1, 0}};
  for (const Case& c : cases) {
    // Set anew for every case, so that the check after the call shows that the resolution was put
    // back by this call and not left over from the one before.
    core.properties[348] = 1200;
    core.propertiesSet.clear();
    ResetXlStateCache(state);
    BLENDOBJ blend = {{AC_SRC_OVER, 0, uint8_t(c.alpha), 0}};
    // 0xCA takes the source where the pattern is one and the destination where it is zero. A
    // pattern with half its bits set thus mixes the two half and half, which stands in for a
    // constant alpha of about 128.
    ROP4 rop = 0xCACA;
    ASSERT_EQ(AlphaToRop(&target, &blend, &rop), 1) << c.alpha;
    EXPECT_EQ(core.properties[348], 1200) << "restored";
    XlStream st = Read();
    const XlOperator* pat = FindOp(st, kOpReadRastPattern);
    if (c.row < 0) {
      EXPECT_FALSE(pat) << c.alpha;
      continue;
    }
    ASSERT_TRUE(pat) << c.alpha;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pat->data[i * 4], c.row) << c.alpha;
    // Sent at the pattern resolution: 8 pixels at 600 dpi cover 8 x 600 / resolution.
    const XlOperator* begin = FindOp(st, kOpBeginRastPattern);
    // At 600 dpi the 8 pixels cover 8 units, at 300 dpi 16. The property is already back at 1200
    // here, so the size in the stream is what proves the resolution used while sending.
    EXPECT_EQ(begin->Find(kAttrDestinationSize)->values[0], 8 * 600 / c.resolution) << c.alpha;
  }
}

// ---- Stroke and fill -------------------------------------------------------

TEST_F(DrawTest, FilledRectangleCutByARectangleClip) {
  // Four corners and PD_CLOSEFIGURE make a rectangle: the closing edge is implied and the first
  // point is not repeated.
  PATHOBJ* path = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(100, 100), Fx(300, 100), Fx(300, 300), Fx(100, 300)}}});
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_RECT, {200, 150, 400, 250});
  // The state starts out holding a rectangle clip. The fill is cut to the clip by arithmetic,
  // (100,100,300,300) with (200,150,400,250) giving (200,150,300,250), so no clip needs to be sent
  // and the old one is lifted with SetClipToPage.
  state.clip.kind = kClipRect;
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0);
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, path, clip, nullptr, nullptr, nullptr, b, nullptr, 0x0D0D, 1,
                                      kDrawFill));
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetClipRectangle"), std::vector<std::string>{});
  EXPECT_EQ(Only(ops, "SetClipToPage").size(), 1u);
  EXPECT_EQ(Only(ops, "Rectangle"), std::vector<std::string>{"Rectangle BoundingBox=(200,150,300,250)"});
  Stand::Engine::DestroyBrush(b);
  Stand::Engine::DestroyClip(clip);
  Stand::Engine::DestroyPath(path);
}

TEST_F(DrawTest, EllipsesAndPointSizedRectangles) {
  // Seven points are a start and two curves of three, the last ending on the first. That is no
  // full ellipse, so the Ellipse operator expected below cannot come from measuring the curves; it
  // follows the PO_ELLIPSE option.
  PATHOBJ* ellipse = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS,
        {Fx(100, 50), Fx(150, 50), Fx(200, 100), Fx(200, 150), Fx(150, 200), Fx(100, 200), Fx(100, 50)}}},
      PO_ELLIPSE);
  BRUSHOBJ* pen = Stand::Engine::CreateBrush(0);
  LINEATTRS line = {};
  // Widths live in a union. A cosmetic line is read through the integer `l`, a geometric one
  // (LA_GEOMETRIC) through the float `e`. Filling the wrong member gives a meaningless width.
  line.elWidth.l = 1;
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, ellipse, nullptr, nullptr, pen, &line, nullptr, nullptr, 0x0D0D, 0,
                                      kDrawStroke));
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "Ellipse").size(), 1u);
  // A stroke without a fill must switch the brush off, or the Ellipse operator would also fill its
  // inside with whatever brush was set last.
  EXPECT_EQ(Only(ops, "SetBrushSource"), std::vector<std::string>{"SetBrushSource NullBrush=0"});
  FLOAT_LONG dash[2];
  dash[0].l = 3, dash[1].l = 1;
  line.cstyle = 2;
  line.pstyle = dash;
  line.fl = LA_STYLED;
  // The same path with a dashed pen leaves the Ellipse shortcut and is written out as a path and
  // painted.
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, ellipse, nullptr, nullptr, pen, &line, nullptr, nullptr, 0x0D0D, 0,
                                      kDrawStroke));
  ops = Ops();
  EXPECT_EQ(Only(ops, "Ellipse").size(), 0u);
  EXPECT_EQ(Only(ops, "PaintPath").size(), 1u);
  // A point-sized rectangle stroked with a miter join is joined round.
  PATHOBJ* dot = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(50, 50), Fx(50, 50), Fx(50, 50), Fx(50, 50)}}});
  LINEATTRS geo = {};
  geo.fl = LA_GEOMETRIC;
  geo.iJoin = JOIN_MITER;
  geo.elWidth.e = 4;
  geo.eMiterLimit = 10;
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, dot, nullptr, nullptr, pen, &geo, nullptr, nullptr, 0x0D0D, 0,
                                      kDrawStroke));
  ops = Ops();
  // A point with a mitred join has no direction for its corners to extend in. Style 1 is the round
  // join, with which the pen leaves a dot of its own width.
  EXPECT_EQ(Only(ops, "SetLineJoin"), std::vector<std::string>{"SetLineJoin LineJoinStyle=1"});
  EXPECT_EQ(Only(ops, "Rectangle"), std::vector<std::string>{"Rectangle BoundingBox=(50,50,50,50)"});
  Stand::Engine::DestroyPath(dot);
  Stand::Engine::DestroyBrush(pen);
  Stand::Engine::DestroyPath(ellipse);
}

TEST_F(DrawTest, MixesLineStylesAndMiterLimits) {
  EXPECT_EQ(MixToRop3(16), 0xFF);
  EXPECT_EQ(MixToRop3(13), 0xF0);
  // Mixes are numbered from 1 to 16. The high byte holds the background mix and the low byte the
  // foreground one, and each is translated on its own: 0x0D = 13 gives 0xF0, 0x10 = 16 gives 0xFF.
  EXPECT_EQ(MixToRop4(0x0D10), 0xF0FFu);
  // A cosmetic dotted line at 1200 dpi without setting 467.
  core.properties[20] = 1200;
  FLOAT_LONG dots[2];
  dots[0].l = 1, dots[1].l = 1;
  LINEATTRS line = {};
  line.fl = LA_STYLED;
  line.elWidth.l = 1;
  line.cstyle = 2;
  line.pstyle = dots;
  ASSERT_EQ(XlSetLineAttributes(state, &line), 1);
  // The two style elements of 1 each come out as 48 device units at this resolution. Sent
  // unscaled, the dots would be a single device pixel long and run together.
  EXPECT_EQ(Only(Ops(), "SetLineDash"), std::vector<std::string>{"SetLineDash LineDashStyle=[48,48]"});
  // Start gap: the last element first, the offset moved by it.
  FLOAT_LONG style[3];
  style[0].l = 1, style[1].l = 2, style[2].l = 3;
  FLOAT_LONG stateValue;
  stateValue.l = 1;
  // PCL XL dash lists begin with a line, but LA_STARTGAP begins with a gap. Moving the last
  // element to the front puts a line first: {1, 2, 3} times 10 becomes 30, 10, 20. The offset then
  // skips that 30 and adds the style state, 1 x 10, which makes 40.
  ASSERT_EQ(XlSetDashFromStyle(state, 3, style, stateValue, LA_STARTGAP, 10), 1);
  EXPECT_EQ(Only(Ops(), "SetLineDash"),
            std::vector<std::string>{"SetLineDash LineDashStyle=[30,10,20] DashOffset=40"});
  // Miter limits.
  LINEATTRS geo = {};
  geo.fl = LA_GEOMETRIC;
  geo.iJoin = JOIN_MITER;
  geo.elWidth.e = 2;
  // A miter limit below 1 has no meaning, since a miter is never shorter than the line is wide.
  // 0.5 is raised to 1 before it is sent.
  geo.eMiterLimit = 0.5f;
  ASSERT_EQ(XlSetLineAttributes(state, &geo), 1);
  EXPECT_EQ(Only(Ops(), "SetMiterLimit"), std::vector<std::string>{"SetMiterLimit MiterLength=1"});
  geo.eMiterLimit = 2.5f;
  ASSERT_EQ(XlSetLineAttributes(state, &geo), 1);
  // Repeats the call with equal attributes: the single SetMiterLimit counted below shows that the
  // second call found the limit unchanged.
  ASSERT_EQ(XlSetLineAttributes(state, &geo), 1);
  XlStream st = Read();
  ASSERT_EQ(CountOp(st, kOpSetMiterLimit), 1);
  const XlAttribute* m = FindOp(st, kOpSetMiterLimit)->Find(kAttrMiterLength);
  // A fraction must travel as a real. An integer type would cut 2.5 to 2 and turn some corners
  // from mitred to bevelled.
  EXPECT_EQ(m->type, kXlReal32);
  EXPECT_EQ(m->values[0], 2.5);
}

TEST_F(DrawTest, GeometricStrokeUnderAWorldTransform) {
  // The page already has an offset of (100, 200) and the pen brings a scale of 2 by 3. Scaling
  // first and moving afterwards keeps the offset at (100, 200); the other order would scale it
  // too, to (200, 600).
  state.transform.last = Matrix2x3{1, 0, 0, 1, 100, 200};
  XFORMOBJ* x = Stand::Engine::CreateXform({2, 0, 0, 3, 0, 0});
  PATHOBJ* path = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_ENDSUBPATH, {Fx(10, 10), Fx(50, 20), Fx(30, 70)}}});
  BRUSHOBJ* pen = Stand::Engine::CreateBrush(0);
  LINEATTRS geo = {};
  geo.fl = LA_GEOMETRIC;
  geo.elWidth.e = 3;
  geo.eMiterLimit = 10;
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, path, nullptr, x, pen, &geo, nullptr, nullptr, 0x0D0D, 0, kDrawStroke));
  // One transform is set for the stroke and one puts the earlier page transform back. If the
  // second were missing, everything drawn later would still be scaled by 2 and 3.
  ASSERT_EQ(core.spooledTransforms.size(), 2u);
  const Matrix2x3& a = core.spooledTransforms[0];
  EXPECT_EQ(a.m11, 2);
  EXPECT_EQ(a.m22, 3);
  EXPECT_EQ(a.dx, 100);
  EXPECT_EQ(a.dy, 200);
  EXPECT_EQ(core.spooledTransforms[1].m11, 1);
  EXPECT_EQ(core.spooledTransforms[1].dx, 100);
  EXPECT_EQ(Only(Ops(), "PaintPath").size(), 1u);
  Stand::Engine::DestroyBrush(pen);
  Stand::Engine::DestroyPath(path);
  Stand::Engine::DestroyXform(x);
}

TEST_F(DrawTest, TwoPassWatermarkWritesEveryPathTwice) {
  core.overlayDrawing = true;
  core.watermarkPassMode = 1;
  PATHOBJ* path = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                                              {Fx(10, 10), Fx(50, 20), Fx(30, 70)}}});
  BRUSHOBJ* fill = Stand::Engine::CreateBrush(0x00FF00);
  ASSERT_TRUE(
      RenderStrokeAndFillPath(&target, path, nullptr, nullptr, nullptr, nullptr, fill, nullptr, 0x0D0D, 1, kDrawFill));
  XlStream st = Read();
  // The brush is selected once for each pass, and the path has to be there both times: painting it
  // uses it up, so it is written again for the second pass.
  EXPECT_EQ(CountOp(st, kOpPaintPath), 2);
  const XlOperator* second = FindOp(st, kOpSetROP, 1);
  ASSERT_TRUE(second);
  std::vector<double> rops;
  // Other SetROP operators may stand among those of the two passes, so the values are gathered and
  // searched and no position is assumed.
  for (const auto& op : st.operators)
    if (op.code == kOpSetROP) rops.push_back(op.Find(kAttrROP3)->values[0]);
  EXPECT_NE(std::find(rops.begin(), rops.end(), 0xA0), rops.end());
  EXPECT_NE(std::find(rops.begin(), rops.end(), 0xFA), rops.end());
  Stand::Engine::DestroyBrush(fill);
  Stand::Engine::DestroyPath(path);
}

// ---- Blits -----------------------------------------------------------------

TEST_F(DrawTest, Rop4Dispatch) {
  Bitmap src(4, 4, BMF_24BPP);
  Bitmap mask(4, 4, BMF_1BPP);
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(0x808080);
  // `kind` goes through to the blit as it stands; with a mask, kinds 0 and 2 end in EngBitBlt, 1
  // and 3 in EngStretchBltROP. Without a mask just the low byte of the ROP4 counts: 0xAAF0 becomes
  // a rectangle with 0xF0 = 240, and 0xCCAA becomes 0xAA, which leaves the page as it is.
  struct Case {
    ROP4 rop;
    bool withMask;
    int kind;
    const char* expect;  // "gray N", "rect R", "image R", "engine S", "nothing"
  } cases[] = {
      {0x0000, false, 2, "gray 0"},          {0xFFFF, false, 2, "gray 255"},
      {0x5555, false, 2, "rect 85"},         {0xAAF0, true, 2, "engine EngBitBlt"},
      {0xAAF0, false, 2, "rect 240"},        {0xAAAA, false, 2, "nothing"},
      {0xCCAA, false, 2, "nothing"},         {0xCCAA, true, 2, "engine EngBitBlt"},
      {0xCCCC, false, 0, "image 204"},       {0xCCAA, true, 1, "engine EngStretchBltROP"},
      {0xCCAA, true, 3, "engine EngStretchBltROP"}, {0xCCAA, true, 0, "engine EngBitBlt"},
  };
  for (const Case& c : cases) {
    // The engine's call list and the state both outlast a case. Without clearing them, the count
    // of one engine call and the search for SetROP would see what earlier cases left.
    Stand::Engine::ClearEngineCalls();
    ResetXlStateCache(state);
    RECTL dest{10, 10, 14, 14}, sr{0, 0, 4, 4};
    POINTL at{0, 0};
    ASSERT_TRUE(RenderBitBlt(&target, &src.so, c.withMask ? &mask.so : nullptr, nullptr, nullptr, &dest, &sr, &at,
                             nullptr, brush, nullptr, c.rop, c.kind, nullptr, 0))
        << std::hex << c.rop;
    XlStream st = Read();
    const auto calls = Stand::Engine::EngineCalls();
    const std::string e = c.expect;
    if (e.rfind("engine", 0) == 0) {
      ASSERT_EQ(calls.size(), 1u) << std::hex << c.rop;
      EXPECT_EQ("engine " + calls[0].service, e);
      // The engine must receive the ROP4 whole. If it were reduced to one byte beforehand, the
      // background half that the mask selects would be lost.
      EXPECT_EQ(calls[0].rop4, c.rop);
      continue;
    }
    EXPECT_TRUE(calls.empty()) << std::hex << c.rop;
    if (e == "nothing") {
      // Doing nothing is still a success: the call returned true, and neither a rectangle nor an
      // image is in the stream.
      EXPECT_EQ(CountOp(st, kOpRectangle) + CountOp(st, kOpBeginImage), 0) << std::hex << c.rop;
      continue;
    }
    int value = std::stoi(e.substr(e.find(' ') + 1));
    if (e.rfind("gray", 0) == 0) {
      const XlOperator* b = FindOp(st, kOpSetBrushSource);
      ASSERT_TRUE(b);
      // Plain black and white need no pattern and no brush object, so 0x0000 and 0xFFFF become a
      // gray level of 0 or 255 and one rectangle, even though a gray brush was passed in.
      EXPECT_EQ(b->Find(kAttrGrayLevel)->values[0], value);
      EXPECT_EQ(CountOp(st, kOpRectangle), 1);
    } else {
      const XlOperator* rop = FindOp(st, kOpSetROP);
      ASSERT_TRUE(rop) << std::hex << c.rop;
      EXPECT_EQ(rop->Find(kAttrROP3)->values[0], value) << std::hex << c.rop;
      EXPECT_EQ(CountOp(st, e[0] == 'r' ? kOpRectangle : kOpBeginImage), 1) << std::hex << c.rop;
    }
  }
  Stand::Engine::DestroyBrush(brush);
}

TEST_F(DrawTest, WhiteFillCrossingARectangleClip) {
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_RECT, {0, 0, 100, 100});
  state.clip.kind = kClipRect;
  RECTL dest{50, 60, 150, 160};
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, clip, nullptr, &dest, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0xFFFF, 2, nullptr, 0));
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetClipToPage").size(), 1u);
  EXPECT_EQ(Only(ops, "SetClipRectangle").size(), 0u);
  // Cut by arithmetic, as for filled paths: (50,60,150,160) within (0,0,100,100) leaves
  // (50,60,100,100). No brush is passed, since 0xFFFF does not depend on one.
  EXPECT_EQ(Only(ops, "Rectangle"), std::vector<std::string>{"Rectangle BoundingBox=(50,60,100,100)"});
  Stand::Engine::DestroyClip(clip);
}

// Pairs every image with the ROP in force when it begins. The ROP stays set until it is changed,
// so an image without a SetROP of its own takes the earlier value; -1 shows that none was set at
// all.
std::vector<double> ImageRops(const XlStream& st) {
  std::vector<double> rops;
  double current = -1;
  for (const auto& op : st.operators) {
    if (op.code == kOpSetROP) current = op.Find(kAttrROP3)->values[0];
    if (op.code == kOpBeginImage) rops.push_back(current);
  }
  return rops;
}

TEST_F(DrawTest, TransparentBlitsAsMaskedImages) {
  Bitmap src(4, 2, BMF_8BPP);
  // One pixel has index 2, which is passed below as the transparent colour; the other seven have
  // index 0 and must be drawn.
  src.Row(0)[1] = 2;
  RECTL dest{0, 0, 4, 2}, sr{0, 0, 4, 2};
  {
    Xlate pal({0x000000, 0xFFFFFF, 0x0000FF});
    ASSERT_TRUE(RenderTransparentBlt(&target, &src.so, nullptr, &pal.xlo, &dest, &sr, 2, 0));
    // With white in the table two images are enough. 0xEE (S OR D) turns the opaque pixels white
    // and keeps the rest. 0x88 (S AND D) then puts the colours on that white, with white in the
    // place of transparent pixels so that the page shows through.
    EXPECT_EQ(ImageRops(Read()), (std::vector<double>{0xEE, 0x88}));
  }
  {
    Xlate pal({0x000000, 0x00FF00, 0x0000FF});
    ResetXlStateCache(state);
    ASSERT_TRUE(RenderTransparentBlt(&target, &src.so, nullptr, &pal.xlo, &dest, &sr, 2, 0));
    // Without a white entry it takes three steps: XOR with the image, 0x22 (D AND NOT S) to clear
    // the opaque pixels, XOR again. An opaque pixel ends as 0 XOR S = S, a transparent one as D
    // XOR S XOR S = D.
    EXPECT_EQ(ImageRops(Read()), (std::vector<double>{0x66, 0x22, 0x66}));
  }
  // 16-bit white is probed in the order 0xFFFF, 0x7FFF, 0xFFFE.
  Bitmap s16(1, 1, BMF_16BPP);
  for (ULONG white : {0xFFFFu, 0x7FFFu, 0xFFFEu}) {
    // One entry for each possible 16-bit pixel value, all black but one. The search can therefore
    // succeed only by looking at the value under test.
    std::vector<ULONG> table(0x10000, 0);
    table[white] = 0xFFFFFF;
    Xlate x(table);
    ULONG found = 0;
    ASSERT_TRUE(FindWhiteValue(&s16.so, &x.xlo, &found));
    EXPECT_EQ(found, white);
  }
}

TEST_F(DrawTest, AlphaBlends) {
  Bitmap src(2, 2, BMF_24BPP);
  RECTL dest{0, 0, 2, 2}, sr{0, 0, 2, 2};
  struct Case {
    int alpha;
    // At the ends no mixing is needed: 255 is a plain copy (0xCC) and 0 leaves the destination
    // (0xAA). In between, 0xCA chooses pixel by pixel through the dither pattern.
    double rop;
  } cases[] = {{255, 0xCC}, {0, 0xAA}, {128, 0xCA}};
  XLATEOBJ same = {};
  same.flXlate = XO_TRIVIAL;
  for (const Case& c : cases) {
    ResetXlStateCache(state);
    BLENDOBJ blend = {{AC_SRC_OVER, 0, uint8_t(c.alpha), 0}};
    ASSERT_TRUE(RenderAlphaBlend(&target, &src.so, nullptr, nullptr, &dest, &sr, &blend));
    XlStream st = Read();
    // Alpha 0 leaves the page as it is: the ROP is set, nothing drawn.
    EXPECT_EQ(ImageRops(st), c.alpha ? std::vector<double>{c.rop} : std::vector<double>{}) << c.alpha;
    EXPECT_EQ(FindOp(st, kOpSetROP)->Find(kAttrROP3)->values[0], c.rop) << c.alpha;
    if (c.alpha == 128) {
      const XlOperator* pat = FindOp(st, kOpReadRastPattern);
      ASSERT_TRUE(pat);
      EXPECT_EQ(pat->data[0], 0x55);
    }
  }
  // Per-pixel alpha: 32 bits drawn masked, 24 bits handed to the engine.
  Bitmap s32(2, 1, BMF_32BPP);
  // The fourth byte of a 32-bit pixel is its alpha. 0x7F and 0x80 lie just below and just above
  // the middle.
  s32.Row(0)[3] = 0x7F;
  s32.Row(0)[7] = 0x80;
  BLENDOBJ perPixel = {{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  RECTL d1{0, 0, 2, 1}, s1{0, 0, 2, 1};
  Stand::Engine::ClearEngineCalls();
  ASSERT_TRUE(RenderAlphaBlend(&target, &s32.so, nullptr, &same, &d1, &s1, &perPixel));
  EXPECT_TRUE(Stand::Engine::EngineCalls().empty());
  EXPECT_EQ(ImageRops(Read()).size(), 2u);
  Stand::Engine::ClearEngineCalls();
  // A 24-bit source has no alpha byte to read, so per-pixel alpha cannot be worked out here and
  // the call goes to the engine.
  ASSERT_TRUE(RenderAlphaBlend(&target, &src.so, nullptr, nullptr, &dest, &sr, &perPixel));
  ASSERT_EQ(Stand::Engine::EngineCalls().size(), 1u);
  EXPECT_EQ(Stand::Engine::EngineCalls()[0].service, "EngAlphaBlend");
}

TEST_F(DrawTest, SwitchedOffTransparencyGoesToTheEngine) {
  state.job.alphaBlend = state.job.transparentBlt = false;
  Bitmap src(2, 2, BMF_24BPP);
  RECTL dest{0, 0, 2, 2}, sr{0, 0, 2, 2};
  BLENDOBJ blend = {{AC_SRC_OVER, 0, 128, 0}};
  // The answers differ on purpose: FALSE for the first call and TRUE for the second show that the
  // engine's result is passed back and not replaced by a fixed one.
  Stand::Engine::SetEngineResult(FALSE);
  EXPECT_FALSE(RenderAlphaBlend(&target, &src.so, nullptr, nullptr, &dest, &sr, &blend));
  Stand::Engine::SetEngineResult(TRUE);
  EXPECT_TRUE(RenderTransparentBlt(&target, &src.so, nullptr, nullptr, &dest, &sr, 0, 0));
  const auto calls = Stand::Engine::EngineCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].service, "EngAlphaBlend");
  EXPECT_EQ(calls[1].service, "EngTransparentBlt");
  // Whoever draws must do it alone. Bytes written before handing over would put the image on the
  // page twice.
  EXPECT_TRUE(Bytes().empty());
}

// ---- Images ----------------------------------------------------------------

TEST_F(DrawTest, SmallCopiesMirrorsAndNegativeOrigins) {
  Bitmap one(1, 1, BMF_24BPP);
  RECTL d{5, 5, 6, 6};
  POINTL at{0, 0};
  ASSERT_TRUE(RenderBitBlt(&target, &one.so, nullptr, nullptr, nullptr, &d, &d, &at, nullptr, nullptr, nullptr, 0xCCCC,
                           0, nullptr, 0));
  XlStream st = Read();
  ASSERT_TRUE(FindOp(st, kOpBeginImage));
  EXPECT_EQ(FindOp(st, kOpBeginImage)->Find(kAttrSourceWidth)->values[0], 1);
  // Mode 0 is uncompressed: for a single pixel, compression could save nothing.
  EXPECT_EQ(FindOp(st, kOpReadImage)->Find(kAttrCompressMode)->values[0], 0);
  // Mirrored: the right edge left of the left one.
  Bitmap row(3, 1, BMF_24BPP);
  for (int i = 0; i < 9; ++i) row.Row(0)[i] = uint8_t(i + 1);
  ResetXlStateCache(state);
  // The direction lies in the order of the edges. From 13 down to 10 is still three pixels wide,
  // but drawn from right to left, so a width taken as right minus left is negative here.
  RECTL flipped{13, 0, 10, 1}, sr{0, 0, 3, 1};
  ASSERT_TRUE(RenderBitBlt(&target, &row.so, nullptr, nullptr, nullptr, &flipped, &sr, &at, nullptr, nullptr, nullptr,
                           0xCCCC, 0, nullptr, 0));
  st = Read();
  const XlOperator* data = FindOp(st, kOpReadImage);
  ASSERT_TRUE(data);
  // Pixels reversed, each sent red, green, blue.
  EXPECT_EQ(std::vector<uint8_t>(data->data.begin(), data->data.begin() + 9),
            (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  // Origin (-10, 0): from column 0, ten pixels narrower.
  Bitmap wide(40, 1, BMF_24BPP);
  RECTL d40{0, 0, 40, 1}, s40{-10, 0, 30, 1};
  POINTL neg{-10, 0};
  ResetXlStateCache(state);
  ASSERT_TRUE(RenderBitBlt(&target, &wide.so, nullptr, nullptr, nullptr, &d40, &s40, &neg, nullptr, nullptr, nullptr,
                           0xCCCC, 0, nullptr, 0));
  st = Read();
  EXPECT_EQ(FindOp(st, kOpBeginImage)->Find(kAttrSourceWidth)->values[0], 30);
}

TEST_F(DrawTest, DirectPixelsAreTakenRowByRowInTheirOwnOrder) {
  // Untranslated 24- and 32-bit sources, whole or from an inner origin,
  // each way up: every pixel's three bytes as they stand, nothing past the
  // image (the block has one byte to spare, left 0).
  struct Case {
    ULONG format;
    int w, h;
    POINTL origin;
    int32_t width, height;
    uint8_t flip;
  } cases[] = {{BMF_24BPP, 1, 1, {0, 0}, 1, 1, 0},  {BMF_32BPP, 1, 1, {0, 0}, 1, 1, 0},
               {BMF_24BPP, 7, 3, {2, 1}, 5, 2, 0},  {BMF_32BPP, 7, 3, {2, 1}, 5, 2, 0},
               {BMF_32BPP, 2, 2, {0, 0}, 2, 2, 2},  {BMF_24BPP, 33, 4, {1, 0}, 32, 4, 3},
               {BMF_32BPP, 33, 4, {0, 0}, 33, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(BitmapBits(c.format)) + " bits, " + std::to_string(c.width) + " x " +
                 std::to_string(c.height) + ", flip " + std::to_string(c.flip));
    Bitmap src(c.w, c.h, c.format);
    // 37 is odd, so 256 successive bytes all differ. A pixel taken from the wrong column or the
    // wrong row cannot pass unnoticed by having equal bytes.
    for (size_t i = 0; i < src.bits.size(); ++i) src.bits[i] = uint8_t(i * 37 + 11);
    const int step = BitmapBits(c.format) / 8;
    HGLOBAL handle = nullptr;
    uint8_t* out = ExtractPixels(&src.so, c.width, c.height, c.origin, nullptr, false, &handle, nullptr, c.flip);
    ASSERT_TRUE(out);
    std::vector<uint8_t> want;
    for (int32_t i = 0; i < c.height; ++i) {
      // Bit 2 of `flip` turns the rows and bit 1 the columns, within the part cut out and not
      // within the whole bitmap. With origin 1 and width 32, the first pixel of a mirrored row is
      // column 1 + 31 = 32.
      const int32_t y = c.origin.y + ((c.flip & 2) ? c.height - 1 - i : i);
      for (int32_t j = 0; j < c.width; ++j) {
        const int32_t x = c.origin.x + ((c.flip & 1) ? c.width - 1 - j : j);
        for (int k = 0; k < 3; ++k) want.push_back(src.Row(y)[x * step + k]);
      }
    }
    EXPECT_EQ(std::vector<uint8_t>(out, out + want.size()), want);
    EXPECT_EQ(out[want.size()], 0);
    // The pixels come back in a locked global block that belongs to the caller, who has to unlock
    // it through the handle and then free it.
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
}

TEST_F(DrawTest, MirrorRowTable) {
  struct Case {
    uint32_t width, bits;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {5, 1, {0xC8}, {0x98}},                          // 11001 -> 10011
      {11, 1, {0xC0, 0x00}, {0x00, 0x60}},             // 11000000 000 -> 00000000 011
      {3, 4, {0x12, 0x30}, {0x32, 0x10}},
      {3, 8, {1, 2, 3}, {3, 2, 1}},
      {3, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
  };
  for (Case c : cases) {
    // The row is changed in place, which is why the case is taken by value. With 24 bits the
    // pixels change places but the three bytes of each stay in order; below 8 bits the unused bits
    // at the end of the row must not move into the picture as pixels.
    MirrorRow(c.in.data(), c.width, uint32_t(c.in.size()), c.bits);
    EXPECT_EQ(c.in, c.out) << c.width << " x " << c.bits;
  }
}

TEST_F(DrawTest, RotationOfLargeImages) {
  RotationBuffer buffer;
  state.rotationBuffer = &buffer;
  state.job.imageRotation = true;
  struct Case {
    int w, h;
    // The first image has a side of exactly 64 and stays upright however tall it is; with both
    // sides at 65 it is turned.
    bool turned;
  } cases[] = {{64, 200, false}, {65, 65, true}};
  for (const Case& c : cases) {
    Bitmap src(c.w, c.h, BMF_24BPP);
    ResetXlStateCache(state);
    RECTL d{100, 200, 100 + c.w, 200 + c.h}, sr{0, 0, c.w, c.h};
    POINTL at{0, 0};
    ASSERT_TRUE(RenderBitBlt(&target, &src.so, nullptr, nullptr, nullptr, &d, &sr, &at, nullptr, nullptr, nullptr,
                             0xCCCC, 0, nullptr, 0));
    std::vector<std::string> ops = Ops();
    auto rot = Only(ops, "SetPageRotation");
    if (!c.turned) {
      EXPECT_TRUE(rot.empty());
      continue;
    }
    // The second rotation completes the circle, 90 + 270 = 360, so that whatever follows is drawn
    // on an upright page again.
    EXPECT_EQ(rot, (std::vector<std::string>{"SetPageRotation PageAngle=90", "SetPageRotation PageAngle=270"}));
    // On the turned page the old vertical axis runs backwards. The bottom edge, 200 + 65 = 265,
    // becomes x = -265, and the left edge, 100, becomes y.
    EXPECT_EQ(Only(ops, "SetCursor"), std::vector<std::string>{"SetCursor Point=(-265,100)"});
  }
  // The rotation code allocates this memory and keeps it in the buffer for the next image, so its
  // owner frees it after the last one.
  std::free(buffer.data);
}

TEST_F(DrawTest, CollectedImagesWaitForTheNextDrawing) {
  context.imageFlags = kImageLibrary;
  Bitmap src(2, 2, BMF_24BPP);
  RECTL d{0, 0, 2, 2};
  POINTL at{0, 0};
  ASSERT_TRUE(RenderImageBlt(state, nullptr, &src.so, 2, 2, at, d, nullptr, nullptr, nullptr, 2, 0xCC));
  // The image waits in the queue with nothing in the stream, since its colours may still depend on
  // images that follow. The caller nevertheless gets success at once.
  EXPECT_EQ(queue.count, 1u);
  XlStream st = Read();
  EXPECT_EQ(CountOp(st, kOpBeginImage), 0);
  RECTL fill{0, 0, 5, 5};
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0x0000, 2, nullptr, 0));
  st = Read();
  EXPECT_EQ(CountOp(st, kOpBeginImage), 1);
  EXPECT_EQ(queue.count, 0u);
  // The image came before the fill.
  EXPECT_LT(FindOp(st, kOpBeginImage)->offset, FindOp(st, kOpRectangle)->offset);
}

TEST_F(DrawTest, BlackAndWhiteSourceWithB8IsAOneBitImage) {
  Bitmap src(8, 1, BMF_1BPP);
  src.Row(0)[0] = 0xF0;
  Xlate bw({0x000000, 0xFFFFFF});
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(0xFF0000);
  RECTL d{0, 0, 8, 1}, sr{0, 0, 8, 1};
  POINTL at{0, 0};
  // 0xB8 keeps the page where the source is one and paints the brush where it is zero. That holds
  // bit by bit, so the source must reach the printer as exact black and white and must not pass
  // through a colour correction.
  ASSERT_TRUE(RenderBitBlt(&target, &src.so, nullptr, nullptr, &bw.xlo, &d, &sr, &at, nullptr, brush, nullptr, 0xB8B8, 2,
                           nullptr, 0));
  XlStream st = Read();
  const XlOperator* begin = FindOp(st, kOpBeginImage);
  ASSERT_TRUE(begin);
  EXPECT_EQ(begin->Find(kAttrColorDepth)->values[0], 0);
  // Mapping 1 means that the bits are indices into the palette.
  EXPECT_EQ(begin->Find(kAttrColorMapping)->values[0], 1);
  // The second colour space belongs to the image. The first was set for the red brush, and its
  // palette would give the source the wrong colours.
  const XlOperator* cs = FindOp(st, kOpSetColorSpace, 1);
  ASSERT_TRUE(cs && cs->Find(kAttrPaletteData));
  EXPECT_EQ(cs->Find(kAttrPaletteData)->values, (std::vector<double>{0, 0, 0, 255, 255, 255}));
  Stand::Engine::DestroyBrush(brush);
}

// ---- Blocks ----------------------------------------------------------------

// Blocks inside an image of `rowBytes` gray pixels (or a third as many RGB).
int Blocks(PdlState& s, uint32_t rowBytes, uint32_t rows, int comp, const uint8_t* data, bool rgb = false) {
  ResetXlStateCache(s);
  const uint16_t w = uint16_t(rgb ? rowBytes / 3 : rowBytes);
  // The Xl calls used here answer 0 for success, while WriteImageBlocks and this helper answer 1.
  // The width must fit 16 bits, so very long rows have to be passed as RGB, with a third as many
  // pixels.
  if (XlSetColorSpace(s, rgb ? 2 : 1) != 0 || XlBeginImage(s, 0, 2, w, uint16_t(rows), w, uint16_t(rows)) != 0) return 0;
  const int r = WriteImageBlocks(s, rowBytes, rows, comp, data);
  return XlEndImage(s) == 0 ? r : 0;
}

std::vector<uint8_t> UnpackBits(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size();) {
    // The control byte is signed: n from 0 up is followed by n + 1 bytes to copy, a negative n by
    // one byte to repeat 1 - n times. 0xFE is -2, thus three repeats.
    const int8_t n = int8_t(in[i++]);
    if (n >= 0) {
      out.insert(out.end(), in.begin() + long(i), in.begin() + long(i) + n + 1);
      i += size_t(n) + 1;
    } else {
      out.insert(out.end(), size_t(1 - n), in[i++]);
    }
  }
  return out;
}

TEST_F(DrawTest, PackBits) {
  std::vector<uint8_t> same(130, 0x42), out(300);
  out.resize(EncodePackBits(out.data(), same.data(), 130));
  // A run holds at most 127 bytes here, so 130 equal ones are split: 0x82 is -126 and repeats 127
  // times, 0xFE repeats the remaining 3.
  EXPECT_EQ(Hex(out), "82 42 FE 42");
  uint8_t one = 7;
  out.assign(4, 0);
  out.resize(EncodePackBits(out.data(), &one, 1));
  EXPECT_EQ(Hex(out), "00 07");
  EXPECT_EQ(EncodePackBits(nullptr, nullptr, 0), 0u);
  uint32_t seed = 12345;
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> row(1 + round * 13);
    for (auto& b : row) {
      seed = seed * 1103515245 + 12345;
      // About a third of the bytes are random and the rest are 0x55, so that runs and literal
      // stretches of many lengths follow one another. The generator has a fixed start, which makes
      // a failure repeatable.
      b = (seed >> 16) % 3 == 0 ? uint8_t(seed >> 8) : 0x55;
    }
    std::vector<uint8_t> enc(row.size() * 2 + 2);
    enc.resize(EncodePackBits(enc.data(), row.data(), uint32_t(row.size())));
    EXPECT_EQ(UnpackBits(enc), row) << round;
    // Without an output buffer the encoder just counts. Callers can size a buffer by that count,
    // so it must equal the length of the real encoding exactly.
    EXPECT_EQ(EncodePackBits(nullptr, row.data(), uint32_t(row.size())), enc.size());
  }
}

TEST_F(DrawTest, DeltaRowBlocks) {
  workFile.mode = kImageModeLossless;
  std::vector<uint8_t> rows(3 * 60, 0);
  for (int i = 0; i < 10; ++i) rows[i] = uint8_t(i + 1);  // row 0: a run of 10
  std::memcpy(&rows[60], &rows[0], 60);
  rows[60 + 40] = 0xBB;                    // row 1 differs from row 0 at byte 40
  std::memcpy(&rows[120], &rows[60], 60);  // row 2 equals row 1
  ASSERT_EQ(Blocks(state, 60, 3, kBlockDeltaRow, rows.data()), 1);
  XlStream st = Read();
  const XlOperator* ri = FindOp(st, kOpReadImage);
  ASSERT_TRUE(ri);
  EXPECT_EQ(ri->Find(kAttrCompressMode)->values[0], 3);
  // Row 0: 8 then 2 bytes; row 1: one byte at 40; row 2: nothing.
  EXPECT_EQ(Hex(ri->data), "0C 00 E0 01 02 03 04 05 06 07 08 20 09 0A 03 00 1F 09 BB 00 00");
}

TEST_F(DrawTest, DeltaRowOffsetAndSeedAcrossBlocks) {
  std::vector<uint8_t> row(60, 0), seed(60, 0), out(100);
  row[40] = 0xBB;
  out.resize(EncodeDeltaRow(out.data(), row.data(), seed.data(), 60, 100));
  // The encoder itself writes no length in front; that is added when the block is put together.
  EXPECT_EQ(Hex(out), "1F 09 BB");
  // 175000 bytes a row: two rows a block; the third row equals the second
  // and, in the next block, is still encoded against it.
  const uint32_t n = 174999;  // padded to 175000: two rows a block
  std::vector<uint8_t> rows(size_t(n) * 3, 0);
  // Rows two and three get the same marks while row one stays zero. A seed cleared at the start of
  // the second block would make the third row differ from it and produce data.
  for (uint32_t i = 0; i < n; i += 1000) rows[n + i] = rows[2 * n + i] = 1;
  ASSERT_EQ(Blocks(state, n, 3, kBlockDeltaRow, rows.data(), true), 1);
  XlStream st = Read();
  ASSERT_EQ(CountOp(st, kOpReadImage), 2);
  // Nothing but a zero length: the third row repeats the last row of the block before, so the seed
  // has to live on from one block to the next.
  EXPECT_EQ(Hex(FindOp(st, kOpReadImage, 1)->data), "00 00");
}

TEST_F(DrawTest, BlockSizesPaddingAndFallback) {
  std::vector<uint8_t> rows(1000 * 1200, 0x11);
  ASSERT_EQ(Blocks(state, 1200, 1000, kBlockNone, rows.data()), 1);
  XlStream st = Read();
  std::vector<std::pair<double, double>> blocks;
  for (const auto& op : st.operators)
    if (op.code == kOpReadImage)
      blocks.push_back({op.Find(kAttrStartLine)->values[0], op.Find(kAttrBlockHeight)->values[0]});
  // A block holds at most 350000 bytes in whole rows: 350000 / 1200 = 291. Three full blocks reach
  // row 873, and 127 rows are left for the last.
  EXPECT_EQ(blocks, (std::vector<std::pair<double, double>>{{0, 291}, {291, 291}, {582, 291}, {873, 127}}));
  uint8_t five[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(Blocks(state, 5, 2, kBlockNone, five), 1);
  // Every row of five bytes is filled up with zeros to eight. A row of eight, as in the next case,
  // gets nothing added.
  EXPECT_EQ(Hex(FindOp(Read(), kOpReadImage)->data), "01 02 03 04 05 00 00 00 06 07 08 09 0A 00 00 00");
  ASSERT_EQ(Blocks(state, 8, 1, kBlockNone, five), 1);
  EXPECT_EQ(FindOp(Read(), kOpReadImage)->data.size(), 8u);
  // A first block that does not shrink: everything raw.
  std::vector<uint8_t> noise(64);
  // Neighbouring bytes always differ, so run-length coding finds no run and would add a control
  // byte: 65 bytes for 64.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
  ASSERT_EQ(Blocks(state, 64, 1, kBlockRunLength, noise.data()), 1);
  EXPECT_EQ(FindOp(Read(), kOpReadImage)->Find(kAttrCompressMode)->values[0], 0);
}

// The rows of an image's ReadImage blocks, decoded (raw, run-length or delta
// row, the seed carried across blocks), without their padding; and the
// blocks' first rows and heights.
struct DecodedImage {
  std::vector<uint8_t> rows;
  std::vector<std::pair<double, double>> blocks;
  std::vector<double> modes;
};
DecodedImage DecodeImageBlocks(const XlStream& st, uint32_t rowBytes) {
  DecodedImage out;
  const uint32_t padded = (rowBytes + 3) / 4 * 4;
  // Holds the row decoded last and starts as zeros, as the encoder's does. It is declared outside
  // the loop over the blocks because delta rows refer back across them.
  std::vector<uint8_t> seed(rowBytes, 0);
  for (const auto& op : st.operators) {
    if (op.code != kOpReadImage) continue;
    const auto n = uint32_t(op.Find(kAttrBlockHeight)->values[0]);
    const double mode = op.Find(kAttrCompressMode)->values[0];
    out.blocks.push_back({op.Find(kAttrStartLine)->values[0], n});
    out.modes.push_back(mode);
    const std::vector<uint8_t>& d = op.data;
    if (mode == 3) {
      size_t i = 0;
      for (uint32_t r = 0; r < n && i + 2 <= d.size(); ++r) {
        // Two bytes give the length of the row's commands. Zero means no change, and the loop
        // below is skipped, but the row is still appended as a copy of the one before.
        const size_t end = i + 2 + (d[i] | d[i + 1] << 8);
        i += 2;
        uint32_t at = 0;
        while (i < end) {
          const uint32_t count = (d[i] >> 5) + 1u;
          uint32_t offset = d[i++] & 31u;
          // An offset of 31 says that more bytes follow, each added on, up to and including the
          // first that is not 255. An offset of 300 is 31 + 255 + 14, written 1F FF 0E.
          if (offset == 31)
            for (uint8_t more = 255; more == 255 && i < end;) offset += (more = d[i++]);
          // Offsets count from the end of the bytes replaced last, not from the start of the row,
          // so `at` carries on between commands.
          at += offset;
          for (uint32_t k = 0; k < count && i < end; ++k, ++at)
            if (at < rowBytes) seed[at] = d[i++];
        }
        out.rows.insert(out.rows.end(), seed.begin(), seed.end());
      }
      continue;
    }
    // Raw and run-length blocks keep their padding bytes, which are dropped here row by row. Delta
    // rows were compared without any.
    const std::vector<uint8_t> raw = mode == 1 ? UnpackBits(d) : d;
    for (uint32_t r = 0; r < n && size_t(r + 1) * padded <= raw.size(); ++r)
      out.rows.insert(out.rows.end(), raw.begin() + long(r) * padded, raw.begin() + long(r) * padded + rowBytes);
  }
  return out;
}

TEST_F(DrawTest, LargeImagesGoBlockByBlockWithoutAWholeCopy) {
  // Images of several blocks, each kind of source, each way up, sent raw
  // and compressed, in colour, grey and reduced: while no global memory
  // can be had (a copy of the whole image would need it), every one is
  // drawn, in blocks of as many rows as fit, and every pixel arrives. The
  // reduction keeps its own rows in global memory: the reduced image gets
  // it, and its rows are those of the image reduced whole.
  struct Case {
    const char* what;
    ULONG format;
    int w, h;
    uint8_t flip;
    bool lossless, grey, reduced;
    ROP4 rop;
  } cases[] = {
      {"24-bit, delta row", BMF_24BPP, 300, 1000, 0, true, false, false, 0xCCCC},
      {"24-bit, mirrored both ways, raw", BMF_24BPP, 301, 900, 3, false, false, false, 0xCCCC},
      {"32-bit, upside down, delta row", BMF_32BPP, 299, 1100, 2, true, false, false, 0xCCCC},
      {"24-bit, grey, run-length", BMF_24BPP, 700, 1300, 1, true, true, false, 0xCCCC},
      {"24-bit, reduced, delta row", BMF_24BPP, 600, 1800, 2, true, false, true, 0xCCCC},
      {"8-bit palette", BMF_8BPP, 700, 1200, 1, true, false, false, 0xCCCC},
      {"4-bit palette, mirrored", BMF_4BPP, 1001, 1500, 3, false, false, false, 0xCCCC},
      {"1-bit palette, run-length", BMF_1BPP, 3001, 2000, 1, true, false, false, 0xCCCC},
      {"1-bit black and white under B8", BMF_1BPP, 3001, 2000, 3, true, false, false, 0xB8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap src(c.w, c.h, c.format);
    // Runs of 24 bytes in rows repeated in fives, so that the compression
    // keeps to its mode.
    for (int y = 0; y < c.h; ++y)
      for (LONG b = 0; b < src.so.lDelta; ++b) src.Row(y)[b] = uint8_t((b / 24 * 7 + y / 5 * 13) % 251);
    std::vector<ULONG> colours(256);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = ULONG(i * 0x010307 & 0xFFFFFF);
    if (c.rop == 0xB8B8) colours = {0x000000, 0xFFFFFF};
    Xlate pal(colours);
    XLATEOBJ same = {};
    same.flXlate = XO_TRIVIAL;
    // Sources of up to 8 bits hold indices and need the table to have colours at all. Deeper
    // pixels are colours already, so they get the trivial translation.
    XLATEOBJ* xlate = BitmapBits(c.format) <= 8 ? &pal.xlo : &same;
    BRUSHOBJ* brush = c.rop == 0xB8B8 ? Stand::Engine::CreateBrush(0xFF0000) : nullptr;
    workFile.mode = c.lossless ? kImageModeLossless : kImageModeNone;
    core.properties[270] = c.grey ? 1 : 0;  // the job in greyscale
    core.settings[1302] = c.reduced ? 1 : 0;
    core.settings[350] = 300;
    core.settings[21] = core.settings[20] = 600;
    // Drawn at half size; the reduced one at full size, which the
    // reduction halves.
    const int scale = c.reduced ? 1 : 2;
    RECTL d{0, 0, c.w / scale, c.h / scale}, sr{0, 0, c.w, c.h};
    if (c.flip & 1) std::swap(d.left, d.right);
    if (c.flip & 2) std::swap(d.top, d.bottom);
    // The reduced rows the image is to carry, taken whole beforehand.
    std::vector<uint8_t> reduced;
    uint32_t reducedWidth = 0;
    if (c.reduced) {
      ImageReduction r;
      // The steps build on each other: the decision fills in the target size, the set-up takes it
      // from there, and the extraction then feeds its rows through `r`.
      ASSERT_TRUE(DecideDownsampling(state, &r, &src.so, d, 0xCC, c.w, c.h));
      ASSERT_TRUE(InitImageReduction(&r, uint32_t(c.w), uint32_t(c.h), r.dstWidth, r.dstHeight));
      HGLOBAL handle = nullptr;
      const uint8_t* whole = ExtractPixels(&src.so, c.w, c.h, POINTL{0, 0}, nullptr, false, &handle, &r, c.flip);
      ASSERT_TRUE(whole);
      reducedWidth = r.dstWidth;
      // Copied out before the global block is freed. Extraction leaves blue first and the stream
      // has red first, so the copy is swapped to match.
      reduced.assign(whole, whole + size_t(r.dstWidth) * 3 * r.dstHeight);
      SwapRedBlue(reduced.data(), r.dstWidth, r.dstHeight);
      GlobalUnlock(handle);
      GlobalFree(handle);
      FreeImageReduction(&r);
    }
    // Throws away what is still unread, so that the searches below see this case's image alone.
    Bytes();
    ResetXlStateCache(state);
    POINTL at{0, 0};
    if (!c.reduced) Stand::FailAllocations(Stand::AllocKind::Global, 0, 1000000);
    // The result is kept and checked later. An ASSERT at this point would leave the test with
    // allocations still failing and the brush not destroyed.
    const bool drawn = RenderBitBlt(&target, &src.so, nullptr, nullptr, xlate, &d, &sr, &at, nullptr, brush, nullptr,
                                    c.rop, 2, nullptr, 0);
    Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);
    if (brush) Stand::Engine::DestroyBrush(brush);
    ASSERT_TRUE(drawn);
    XlStream st = Read();
    const XlOperator* begin = FindOp(st, kOpBeginImage);
    ASSERT_TRUE(begin);
    const auto width = uint32_t(begin->Find(kAttrSourceWidth)->values[0]);
    const auto height = uint32_t(begin->Find(kAttrSourceHeight)->values[0]);
    const bool mono = c.rop == 0xB8B8;
    // The depth sent follows the content: 1 bit under 0xB8, 8 bits for a grey job, the source's
    // own depth for palettes of up to 8 bits, and 24 for all other colour.
    const uint32_t bits = mono ? 1 : c.grey ? 8 : BitmapBits(c.format) <= 8 ? uint32_t(BitmapBits(c.format)) : 24;
    const uint32_t rowBytes = (bits * width + 7) / 8;
    const DecodedImage image = DecodeImageBlocks(st, rowBytes);
    // Blocks of as many rows as 350000 bytes hold, at least three of them.
    const double perBlock = std::min<uint32_t>(height, 350000 / ((rowBytes + 3) / 4 * 4));
    ASSERT_GE(image.blocks.size(), 3u);
    for (size_t i = 0; i < image.blocks.size(); ++i)
      EXPECT_EQ(image.blocks[i], std::make_pair(i * perBlock, std::min(perBlock, height - i * perBlock))) << i;
    // Without compression the blocks are raw. Otherwise 24-bit colour goes as delta rows, 8-bit
    // palette indices stay raw, and grey and 1-bit rows are run-length coded.
    const double mode = !c.lossless ? 0 : bits == 24 ? 3 : bits == 8 && !c.grey ? 0 : 1;
    EXPECT_EQ(image.modes, std::vector<double>(image.blocks.size(), mode));
    ASSERT_EQ(image.rows.size(), size_t(rowBytes) * height);
    if (c.reduced) {
      EXPECT_EQ(width, reducedWidth);
      EXPECT_TRUE(image.rows == reduced) << "the reduced rows differ from those taken whole";
      continue;
    }
    ASSERT_EQ(width, uint32_t(c.w));
    // Wrong pixels are counted and reported once. A check for each would print millions of lines
    // if a whole image were shifted.
    int wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const int sx = (c.flip & 1) ? c.w - 1 - int(x) : int(x), sy = (c.flip & 2) ? c.h - 1 - int(y) : int(y);
        const uint8_t* in = src.Row(sy);
        const uint8_t* out = &image.rows[size_t(y) * rowBytes];
        const auto index = [](const uint8_t* row, uint32_t b, uint32_t i) -> uint32_t {
          return b == 8 ? row[i] : b == 4 ? (row[i / 2] >> (i % 2 ? 0 : 4)) & 15 : (row[i / 8] >> (7 - i % 8)) & 1;
        };
        bool same;
        if (bits == 24) {
          const uint8_t* q = in + sx * (BitmapBits(c.format) / 8);
          same = out[3 * x] == q[2] && out[3 * x + 1] == q[1] && out[3 * x + 2] == q[0];
        } else if (c.grey) {
          const uint8_t* q = in + sx * 3;
          // The weights for red, green and blue, 77 + 151 + 28, add up to 256. Dividing by 256
          // therefore keeps white at 255 and black at 0.
          same = out[x] == uint8_t((q[1] * 151 + q[0] * 28 + q[2] * 77) >> 8);
        } else if (mono) {
          // The bit must say whether the colour is white, not repeat the source index: the raster
          // operation works on the value itself, not on a palette position.
          same = index(out, 1, x) == (colours[index(in, 1, uint32_t(sx))] == 0xFFFFFF ? 1u : 0u);
        } else {
          same = index(out, bits, x) == index(in, bits, uint32_t(sx));
        }
        wrong += !same;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(DrawTest, CompressionModeFromTheRequest) {
  struct Case {
    uint32_t request;
    uint8_t mode;
  } cases[] = {{0, 1}, {2, 4}, {1, 7}, {3, 7}};
  for (const Case& c : cases) {
    ImageWorkFile* f = nullptr;
    PendingImageList* q = nullptr;
    ASSERT_EQ(CreatePageSpool(&f, &state, &q, c.request, nullptr), 0);
    EXPECT_EQ(f->mode, c.mode) << c.request;
    // Releases both the work file and the list, and sets the pointer to null so that it cannot be
    // used by mistake afterwards.
    FreePageSpool(&f, &q);
    EXPECT_FALSE(f);
  }
}

// ---- Pending images ----------------------------------------------------------

std::vector<std::string>* g_log;
WORD LogBegin(WORD, BYTE mode) {
  g_log->push_back("Begin " + std::to_string(mode));
  return 0;
}
WORD LogCreate(WORD, const BYTE*, WORD w, WORD h) {
  g_log->push_back("CreateParam " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
WORD g_endAnswer = 0;
WORD LogEnd(WORD) {
  g_log->push_back("End");
  return g_endAnswer;
}
void LogDelete(WORD) { g_log->push_back("DeleteParam"); }
// What the stub answers, 0 for success. Global like the log, so SetUp puts it back to 0 before
// each test.
WORD g_convertAnswer = 0;
WORD LogConvert(WORD, const BYTE* in, BYTE* out, WORD w, WORD h) {
  g_log->push_back("ColorConvert");
  // Inverts every byte, so a converted block is easy to tell: 10 becomes 245. The output is filled
  // even when the answer is an error, so a caller that used it regardless would be found out.
  for (size_t i = 0; i < size_t(w) * h * 3; ++i) out[i] = uint8_t(255 - in[i]);
  return g_convertAnswer;
}

class PendingTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_log = &log;
    g_endAnswer = g_convertAnswer = 0;
    context.libraryHandle = 1;
    context.libraryMode = 3;
    context.library.begin = LogBegin;
    context.library.create = LogCreate;
    context.library.end = LogEnd;
    context.library.remove = LogDelete;
    context.library.convert = LogConvert;
  }
  PendingImage* Add(uint8_t value) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 12);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    std::memset(p, value, 12);
    ImageHeader header;
    header.width = 2, header.height = 2, header.byteSize = 12;
    // Queueing takes over the memory: the pointer comes back null and the block must not be freed
    // here. The new entry is at the tail, and its address is what the tests hold on to.
    EXPECT_EQ(QueueImage(&queue, nullptr, RECTL{0, 0, 2, 2}, header, &p, &h), 0);
    EXPECT_FALSE(p);
    return queue.tail;
  }
  uint8_t First(PendingImage* b) {
    uint8_t* p;
    HGLOBAL h;
    EXPECT_EQ(LockPendingImage(b, &p, &h), 0);
    const uint8_t v = p[0];
    // Every lock needs its unlock, with the same address and handle, or the block stays locked for
    // the conversion that follows.
    UnlockPendingImage(b, p, h);
    return v;
  }
  std::vector<std::string> log;
};

TEST_F(PendingTest, TwoPassesAgainstTheLibrary) {
  PendingImage* a = Add(10);
  PendingImage* b = Add(20);
  context.imageFlags = kImageLibrary;
  ASSERT_EQ(ConvertPendingImages(&context, &queue, 1), 0);
  // The library first sees every image of the group and works out one set of parameters from them.
  // Conversions therefore start after End, and the parameters are deleted after the last one.
  EXPECT_EQ(log, (std::vector<std::string>{"Begin 3", "CreateParam 2x2", "CreateParam 2x2", "End", "ColorConvert",
                                           "ColorConvert", "DeleteParam"}));
  EXPECT_EQ(First(a), 245);
  EXPECT_EQ(First(b), 235);
  // End answering 1: no conversion, the parameters still deleted.
  log.clear();
  g_endAnswer = 1;
  context.imageFlags = kImageLibrary;
  // An answer of 1 from End is no error: the call returns 0 and the colours stay. A conversion
  // here would turn the 245 of the first block back into 10, which the last check of this test
  // would notice.
  ASSERT_EQ(ConvertPendingImages(&context, &queue, 1), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"Begin 3", "CreateParam 2x2", "CreateParam 2x2", "End", "DeleteParam"}));
  // Keep-library flag 0: no library call.
  log.clear();
  context.imageFlags = kImageLibrary;
  ASSERT_EQ(ConvertPendingImages(&context, &queue, 0), 0);
  EXPECT_TRUE(log.empty());
  // An error: -6, that block unchanged.
  g_endAnswer = 0;
  g_convertAnswer = 1;
  context.imageFlags = kImageLibrary;
  EXPECT_EQ(ConvertPendingImages(&context, &queue, 1), -6);
  // The pixels are as they were before the failed conversion, though the stub did write its
  // output.
  EXPECT_EQ(First(a), 245);
}

TEST_F(PendingTest, GroupDecision) {
  core.properties[291] = 3;
  Bitmap src(2, 2, BMF_24BPP);
  // Traced through: (7, 1) starts with an empty queue, (7, 2) joins the same group and finds 1
  // image. (8, 3) changes the first number, so the group is drawn and 0 are left. Repeating (8, 3)
  // finds 1 again. With ROP 0x66 the library is not used and the queue is emptied first.
  struct Step {
    uint32_t first, second;
    uint8_t rop;
    bool library;   // 0x100 after the call
    uint32_t left;  // images left in the queue after the call
  } steps[] = {
      {7, 1, 0xCC, true, 0}, {7, 2, 0xCC, true, 1}, {8, 3, 0xCC, true, 0}, {8, 3, 0xCC, true, 1}, {8, 3, 0x66, false, 0},
  };
  int i = 0;
  for (const Step& st : steps) {
    ASSERT_EQ(PrepareImageColors(&context, &state.imageGroup, settingsBlock, &state, &src.so, st.first, st.second, 24,
                                 2, st.rop),
              0)
        << i;
    EXPECT_EQ((context.imageFlags & kImageLibrary) != 0, st.library) << i;
    EXPECT_EQ(queue.count, st.left) << i;
    // Plays the part of the drawing that would follow and queue its image. Without it the queue
    // would stay empty and the counts would prove nothing.
    if (st.library) Add(1);
    ++i;
  }
}

TEST_F(PendingTest, FreeOnlyAtTheEndsAndForeignAddresses) {
  PendingImage* a = Add(1);
  PendingImage* b = Add(2);
  PendingImage* c = Add(3);
  // `b` has a neighbour on both sides, and taking it out is refused with -1. The queue gives up
  // its head or its tail and stays joined in between.
  EXPECT_EQ(FreePendingImage(&queue, b, 1), -1);
  EXPECT_EQ(FreePendingImage(&queue, a, 1), 0);
  EXPECT_EQ(queue.head, b);
  EXPECT_EQ(FreePendingImage(&queue, c, 1), 0);
  EXPECT_EQ(queue.tail, b);
  uint8_t* p;
  HGLOBAL h;
  ASSERT_EQ(LockPendingImage(b, &p, &h), 0);
  uint8_t other[4];
  // An address that did not come from locking this block is refused and the lock is kept, so the
  // proper unlock after it still succeeds.
  EXPECT_EQ(UnlockPendingImage(b, other, h), -1);
  EXPECT_EQ(UnlockPendingImage(b, p, h), 0);
  EXPECT_EQ(FreePendingImage(&queue, b, 1), 0);
  EXPECT_EQ(queue.count, 0u);
  // With the queue empty the call answers 0 although the address is no longer in it.
  EXPECT_EQ(FreePendingImage(&queue, b, 1), 0);
}

TEST_F(DrawTest, DownsamplingOnlyForPlainCopiesOfDeepSources) {
  core.settings[1302] = 1;
  core.settings[350] = 300;
  core.settings[20] = 600;
  core.settings[21] = 600;
  struct Case {
    ULONG format;
    ROP4 rop;
    double width;  // SourceWidth sent
  } cases[] = {{BMF_24BPP, 0xCCCC, 50}, {BMF_32BPP, 0xCCCC, 50}, {BMF_16BPP, 0xCCCC, 50},
               {BMF_24BPP, 0x6666, 200}, {BMF_8BPP, 0xCCCC, 200}};
  for (const Case& c : cases) {
    Bitmap src(200, 200, c.format);
    Xlate pal(std::vector<ULONG>(256, 0x808080));
    XLATEOBJ same = {};
    same.flXlate = XO_TRIVIAL;
    XLATEOBJ* x = c.format == BMF_8BPP ? &pal.xlo : &same;
    ResetXlStateCache(state);
    RECTL d{0, 0, 100, 100}, sr{0, 0, 200, 200};
    POINTL at{0, 0};
    ASSERT_TRUE(RenderBitBlt(&target, &src.so, nullptr, nullptr, x, &d, &sr, &at, nullptr, nullptr, nullptr, c.rop, 2,
                             nullptr, 0));
    XlStream st = Read();
    ASSERT_TRUE(FindOp(st, kOpBeginImage)) << c.format;
    EXPECT_EQ(FindOp(st, kOpBeginImage)->Find(kAttrSourceWidth)->values[0], c.width) << c.format << " " << c.rop;
  }
  // Off without the switch.
  core.settings[1302] = 0;
  Bitmap src(200, 200, BMF_24BPP);
  RECTL d{0, 0, 100, 100}, sr{0, 0, 200, 200};
  POINTL at{0, 0};
  ResetXlStateCache(state);
  ASSERT_TRUE(RenderBitBlt(&target, &src.so, nullptr, nullptr, nullptr, &d, &sr, &at, nullptr, nullptr, nullptr, 0xCCCC,
                           0, nullptr, 0));
  // The same image with the switch off goes out with all of its 200 columns, which the page does
  // not need at this size.
  EXPECT_EQ(FindOp(Read(), kOpBeginImage)->Find(kAttrSourceWidth)->values[0], 200);
}

TEST_F(DrawTest, CropSettingCutsDestinationAndSourceTogether) {
  state.job.cropImages = true;
  Bitmap src(100, 10, BMF_24BPP);
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 10; ++y) src.Row(y)[3 * x] = uint8_t(x);  // blue = the column
  // At a scale of 1 to 1 the clip from 30 to 80 takes 50 columns out of both sides. Cutting just
  // the destination would squeeze the whole source into it.
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_RECT, {30, 0, 80, 10});
  RECTL d{0, 0, 100, 10}, sr{0, 0, 100, 10};
  POINTL at{0, 0};
  ASSERT_TRUE(RenderBitBlt(&target, &src.so, nullptr, clip, nullptr, &d, &sr, &at, nullptr, nullptr, nullptr, 0xCCCC,
                           0, nullptr, 0));
  XlStream st = Read();
  const XlOperator* begin = FindOp(st, kOpBeginImage);
  ASSERT_TRUE(begin);
  EXPECT_EQ(begin->Find(kAttrSourceWidth)->values[0], 50);
  EXPECT_EQ(begin->Find(kAttrDestinationSize)->values[0], 50);
  // The image now starts at the clip's left edge. Both the cursor and the first column sent must
  // move by 30, or the picture would be shifted against its frame.
  EXPECT_EQ(FindOp(st, kOpSetCursor)->Find(kAttrPoint)->values, (std::vector<double>{30, 0}));
  // The first pixel sent is column 30 (red, green, blue: blue last).
  EXPECT_EQ(FindOp(st, kOpReadImage)->data[2], 30);
  Stand::Engine::DestroyClip(clip);
}

TEST_F(DrawTest, FailedWritesInPaintSourcesAndFillsAreReported) {
  // The destination fails once the sink's buffer has to be handed on; a
  // filler leaves `room` bytes in the buffer before the call.
  const auto failing = [&](uint32_t room) {
    sink.NeverFail();
    sink.Clear();
    ResetXlStateCache(state);
    std::vector<uint8_t> filler(OutputSink::kBufferSize - room, 0);
    sink.Write(uint32_t(filler.size()), filler.data());
    sink.FailAfter(0);
  };
  Xlate x({0xFFFFFF, 0x000000});
  BRUSHOBJ* hatch = Stand::Engine::CreateBrush(0xFFFFFFFF, 2, nullptr, &x.xlo, &target);
  // Different amounts of room let the buffer run full at different points of the selection, so
  // that a failure in an early operator and one in the pattern data are both carried back to the
  // caller.
  for (uint32_t room : {1u, 12u, 30u, 60u, 90u}) {
    failing(room);
    EXPECT_EQ(SelectBrush(state, kSelectBrush, nullptr, hatch, 0xF0F0), 0) << room;
  }
  // The fill's final Rectangle: everything before it cached from a first fill.
  sink.NeverFail();
  sink.Clear();
  ResetXlStateCache(state);
  RECTL dest{0, 0, 10, 10};
  ASSERT_TRUE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &dest, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0x0000, 2, nullptr, 0));
  // Empties the sink but leaves the state's cache alone. The second fill then has just its
  // Rectangle to write, which does not fit into 2 bytes, so this one write decides the result.
  sink.Clear();
  std::vector<uint8_t> filler(OutputSink::kBufferSize - 2, 0);
  sink.Write(uint32_t(filler.size()), filler.data());
  sink.FailAfter(0);
  EXPECT_FALSE(RenderBitBlt(&target, nullptr, nullptr, nullptr, nullptr, &dest, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 0x0000, 2, nullptr, 0));
  sink.NeverFail();
  sink.Clear();
  Stand::Engine::DestroyBrush(hatch);
}

TEST_F(PendingTest, WithoutTheLibraryTheOtherCorrectionsStillApply) {
  PendingImage* a = Add(10);
  ColorMatrix half = {};
  // The factors are 16.16 fixed point: 1 << 15 is one half, and 10 becomes 5. The zeros beside the
  // diagonal keep the channels apart.
  for (int i = 0; i < 3; ++i) half.m[i][i] = 1 << 15;
  context.matrix[2] = &half;
  context.imageFlags = kImageLibrary | kImageBalance;
  // A keep-library flag of 0 leaves out the library alone. The balance correction is still applied
  // to the queued pixels.
  ASSERT_EQ(ConvertPendingImages(&context, &queue, 0), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(First(a), 5);
  // The matrix is a local variable, so the context must not keep its address after the test's end.
  context.matrix[2] = nullptr;
}

// The same two passes against the colour library's stand-in, loaded by its
// Windows name, read back through its own call log.
TEST_F(PendingTest, TwoPassesAgainstTheColourLibrarysCallLog) {
  // The library is put on the test machine's drive first, so that it is found by the same path a
  // Windows program would use. The data file next to it is what the load call is given.
  Stand::WriteFile(Machine() + "/drive_c/drv/QCEIF.DLL", Stand::ReadFile(QV_QCE_MODULE));
  Stand::WriteFile(Machine() + "/drive_c/drv/QCEENG.DAT", "engine");
  HMODULE module = LoadLibraryW(u"C:\\drv\\QCEIF.DLL");
  ASSERT_NE(module, nullptr);
  const auto get = [&](const char* name) { return GetProcAddress(module, name); };
  ColorLibraryEntries& l = context.library;
  l.load = reinterpret_cast<QCE_LoadQCE32_t>(get("QCE_LoadQCE32"));
  l.free = reinterpret_cast<QCE_FreeQCE32_t>(get("QCE_FreeQCE32"));
  l.begin = reinterpret_cast<QCE_CreateParam_Begin32_t>(get("QCE_CreateParam_Begin32"));
  l.create = reinterpret_cast<QCE_CreateParam32_t>(get("QCE_CreateParam32"));
  l.end = reinterpret_cast<QCE_CreateParam_End32_t>(get("QCE_CreateParam_End32"));
  l.remove = reinterpret_cast<QCE_DeleteParam32_t>(get("QCE_DeleteParam32"));
  l.convert = reinterpret_cast<QCE_ColorConvert32_t>(get("QCE_ColorConvert32"));
  auto control = reinterpret_cast<QCE_StandControl_t>(get("QCE_StandControl"));
  auto standLog = reinterpret_cast<QCE_StandLog_t>(get("QCE_StandLog"));
  // Any name missing from the module gives a null pointer. Checking them together stops the test
  // before one of them is called.
  ASSERT_TRUE(l.load && l.begin && l.create && l.end && l.remove && l.convert && control && standLog);
  context.libraryHandle = l.load(u"C:\\drv\\QCEENG.DAT");
  ASSERT_EQ(context.libraryHandle, 1);
  Add(10);
  Add(20);
  struct Case {
    int end;
    const char* log;
  } cases[] = {
      {0, "Begin 1 3\nCreate 1 2x2\nCreate 1 2x2\nEnd 1 -> 0\nConvert 1 2x2\nConvert 1 2x2\nDelete 1\n"},
      {1, "Begin 1 3\nCreate 1 2x2\nCreate 1 2x2\nEnd 1 -> 1\nDelete 1\n"},
  };
  for (const Case& c : cases) {
    // Clears the log and earlier settings before the answer of End is chosen, so each case is read
    // by itself.
    control("reset", 0);
    control("end", c.end);
    context.imageFlags = kImageLibrary;
    ASSERT_EQ(ConvertPendingImages(&context, &queue, 1), 0);
    EXPECT_EQ(std::string(standLog()), c.log) << c.end;
  }
  // Keep-library flag 0: not one call.
  control("reset", 0);
  context.imageFlags = kImageLibrary;
  ASSERT_EQ(ConvertPendingImages(&context, &queue, 0), 0);
  EXPECT_EQ(std::string(standLog()), "");
  // An error of the convert entry point: -6.
  control("reset", 0);
  control("end", 0);
  control("fail:QCE_ColorConvert32", 5);
  context.imageFlags = kImageLibrary;
  EXPECT_EQ(ConvertPendingImages(&context, &queue, 1), -6);
  // Released from the inside out: the handle while the library can still be called, then the entry
  // points, which would otherwise point into an unloaded module, and the module last.
  l.free(context.libraryHandle);
  context.library = {};
  FreeLibrary(module);
}

}  // namespace
}  // namespace Qvpf::Testing
