// Drawing bodies called with engine objects the tests make, the stream read
// back by the strict reader.
#include <gtest/gtest.h>

#include <cstring>

#include "blits.h"
#include "brushes.h"
#include "color_setup.h"
#include "image_blocks.h"
#include "images.h"
#include "paths.h"
#include "pending_images.h"
#include "stand/engine.h"
#include "test_support.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

using Stand::Engine::PathRecord;

POINTFIX Fx(int x, int y) { return {x * 16, y * 16}; }

// A bitmap the test owns, rows top-down.
struct Bitmap {
  SURFOBJ so = {};
  std::vector<uint8_t> bits;
  Bitmap(int w, int h, ULONG format) {
    const int b = BitmapBits(format);
    const LONG row = LONG((w * b + 31) / 32 * 4);
    bits.assign(size_t(row) * h, 0);
    so.sizlBitmap = {w, h};
    so.iBitmapFormat = format;
    so.lDelta = row;
    so.pvBits = so.pvScan0 = bits.data();
    so.cjBits = ULONG(bits.size());
    so.fjBitmap = BMF_TOPDOWN;
  }
  uint8_t* Row(int y) { return bits.data() + size_t(y) * so.lDelta; }
};

struct Xlate {
  std::vector<ULONG> entries;
  XLATEOBJ xlo = {};
  explicit Xlate(std::vector<ULONG> e) : entries(std::move(e)) {
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = ULONG(entries.size());
    xlo.pulXlate = entries.data();
  }
};

class DrawTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
    state.clip.kind = kClipNone;
    device.pdl = &state;
    target.dhpdev = &device;
    std::memset(&context, 0, sizeof context);
    state.colorContext = &context;
    state.pendingImages = &queue;
    state.imageWorkFile = &workFile;
    state.job.settingsBlock = settingsBlock;
    core.properties[270] = 0;
    core.properties[455] = 0;
    core.properties[291] = 0;
    core.properties[20] = 600;
    core.properties[348] = 600;
    Stand::Engine::SetRealizeBrushHook(RenderRealizeBrush);
  }
  void TearDown() override {
    while (queue.head) FreePendingImage(&queue, queue.head, 1);
    PdlTest::TearDown();
  }

  std::vector<std::string> Only(const std::vector<std::string>& ops, const char* prefix) {
    std::vector<std::string> r;
    for (const auto& o : ops)
      if (o.rfind(prefix, 0) == 0) r.push_back(o);
    return r;
  }
  XlStream Read() {
    XlStream st = ReadXlFragment(Bytes());
    EXPECT_TRUE(st.ok) << st.error;
    return st;
  }
  static const XlOperator* FindOp(const XlStream& st, uint8_t code, int nth = 0) {
    for (const auto& op : st.operators)
      if (op.code == code && nth-- == 0) return &op;
    return nullptr;
  }
  static int CountOp(const XlStream& st, uint8_t code) {
    int n = 0;
    for (const auto& op : st.operators) n += op.code == code;
    return n;
  }

  TaggedDrawDevice device;
  SURFOBJ target = {};
  ColorConversionContext context;
  PendingImageList queue;
  ImageWorkFile workFile;
  uint8_t settingsBlock[16] = {};
};

// ---- Paint sources ---------------------------------------------------------

TEST_F(DrawTest, HatchStylesSendTheirSixteenRows) {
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
    ResetXlStateCache(state);
    ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1) << c.style;
    XlStream st = Read();
    const XlOperator* pat = FindOp(st, kOpReadRastPattern);
    ASSERT_TRUE(pat) << c.style;
    ASSERT_EQ(pat->data.size(), 64u);
    for (int r = 0; r < 16; ++r) {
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
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xAAF0), 1);
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetPaintTxMode"), std::vector<std::string>{"SetPaintTxMode TxMode=1"});
  EXPECT_EQ(Only(ops, "SetSourceTxMode"), std::vector<std::string>{"SetSourceTxMode TxMode=1"});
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
  ASSERT_EQ(XlSelectMonoPattern(state, kSelectBrush, kBackgroundTransparent, 0, 0xFFFFFF, nullptr, 8, 8, ones, true), 1);
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "SetBrushSource"), std::vector<std::string>{"SetBrushSource NullBrush=0"});
  // A transparent pattern whose foreground converts to white.
  uint8_t stripes[32] = {};
  for (int i = 0; i < 8; ++i) stripes[i * 4] = 0x0F;
  ASSERT_EQ(XlSelectMonoPattern(state, kSelectBrush, kBackgroundTransparent, 0xFFFFFF, 0, nullptr, 8, 8, stripes, true),
            1);
  XlStream st = Read();
  const XlOperator* cs = FindOp(st, kOpSetColorSpace);
  ASSERT_TRUE(cs);
  EXPECT_EQ(cs->Find(kAttrPaletteData)->values, (std::vector<double>{254, 254, 254, 255, 255, 255}));
}

TEST_F(DrawTest, OneColourColorPatternIsASolidColour) {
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
  Bitmap pat(3, 2, BMF_24BPP);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) pat.Row(y)[3 * x] = uint8_t(10 * x + y), pat.Row(y)[3 * x + 1] = 1, pat.Row(y)[3 * x + 2] = 2;
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFFFFFFFF, 7, &pat.so, nullptr, &target);
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  XlStream st = Read();
  const XlOperator* begin = FindOp(st, kOpBeginRastPattern);
  const XlOperator* data = FindOp(st, kOpReadRastPattern);
  ASSERT_TRUE(begin && data);
  ASSERT_TRUE(data->Find(kAttrPadBytesMultiple));
  EXPECT_EQ(data->Find(kAttrPadBytesMultiple)->values[0], 1);
  // 3 pixels of red, green, blue a row, no padding.
  std::vector<uint8_t> want;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) want.insert(want.end(), {2, 1, uint8_t(10 * x + y)});
  EXPECT_EQ(data->data, want);
  Stand::Engine::DestroyBrush(b);
}

TEST_F(DrawTest, WatermarkScreenInTwoPasses) {
  core.overlayDrawing = true;
  core.watermarkPassMode = 1;
  BRUSHOBJ* b = Stand::Engine::CreateBrush(0xFF0000);  // red
  ASSERT_EQ(SelectBrush(state, kSelectBrush, nullptr, b, 0xF0F0), 1);
  XlStream st = Read();
  const XlOperator* pat = FindOp(st, kOpReadRastPattern);
  ASSERT_TRUE(pat);
  const uint8_t rows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pat->data[i * 4], rows[i]);
  const XlOperator* rop = FindOp(st, kOpSetROP, 1);
  ASSERT_TRUE(rop);
  EXPECT_EQ(rop->Find(kAttrROP3)->values[0], 0xA0);
  EXPECT_EQ(FindOp(st, kOpSetColorSpace)->Find(kAttrPaletteData)->values, (std::vector<double>{0, 0, 0, 255, 255, 255}));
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
    core.properties[348] = 1200;
    core.propertiesSet.clear();
    ResetXlStateCache(state);
    BLENDOBJ blend = {{AC_SRC_OVER, 0, uint8_t(c.alpha), 0}};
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
    EXPECT_EQ(begin->Find(kAttrDestinationSize)->values[0], 8 * 600 / c.resolution) << c.alpha;
  }
}

// ---- Stroke and fill -------------------------------------------------------

TEST_F(DrawTest, FilledRectangleCutByARectangleClip) {
  PATHOBJ* path = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(100, 100), Fx(300, 100), Fx(300, 300), Fx(100, 300)}}});
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_RECT, {200, 150, 400, 250});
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
  PATHOBJ* ellipse = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS,
        {Fx(100, 50), Fx(150, 50), Fx(200, 100), Fx(200, 150), Fx(150, 200), Fx(100, 200), Fx(100, 50)}}},
      PO_ELLIPSE);
  BRUSHOBJ* pen = Stand::Engine::CreateBrush(0);
  LINEATTRS line = {};
  line.elWidth.l = 1;
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, ellipse, nullptr, nullptr, pen, &line, nullptr, nullptr, 0x0D0D, 0,
                                      kDrawStroke));
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(Only(ops, "Ellipse").size(), 1u);
  EXPECT_EQ(Only(ops, "SetBrushSource"), std::vector<std::string>{"SetBrushSource NullBrush=0"});
  FLOAT_LONG dash[2];
  dash[0].l = 3, dash[1].l = 1;
  line.cstyle = 2;
  line.pstyle = dash;
  line.fl = LA_STYLED;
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
  EXPECT_EQ(Only(ops, "SetLineJoin"), std::vector<std::string>{"SetLineJoin LineJoinStyle=1"});
  EXPECT_EQ(Only(ops, "Rectangle"), std::vector<std::string>{"Rectangle BoundingBox=(50,50,50,50)"});
  Stand::Engine::DestroyPath(dot);
  Stand::Engine::DestroyBrush(pen);
  Stand::Engine::DestroyPath(ellipse);
}

TEST_F(DrawTest, MixesLineStylesAndMiterLimits) {
  EXPECT_EQ(MixToRop3(16), 0xFF);
  EXPECT_EQ(MixToRop3(13), 0xF0);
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
  EXPECT_EQ(Only(Ops(), "SetLineDash"), std::vector<std::string>{"SetLineDash LineDashStyle=[48,48]"});
  // Start gap: the last element first, the offset moved by it.
  FLOAT_LONG style[3];
  style[0].l = 1, style[1].l = 2, style[2].l = 3;
  FLOAT_LONG stateValue;
  stateValue.l = 1;
  ASSERT_EQ(XlSetDashFromStyle(state, 3, style, stateValue, LA_STARTGAP, 10), 1);
  EXPECT_EQ(Only(Ops(), "SetLineDash"),
            std::vector<std::string>{"SetLineDash LineDashStyle=[30,10,20] DashOffset=40"});
  // Miter limits.
  LINEATTRS geo = {};
  geo.fl = LA_GEOMETRIC;
  geo.iJoin = JOIN_MITER;
  geo.elWidth.e = 2;
  geo.eMiterLimit = 0.5f;
  ASSERT_EQ(XlSetLineAttributes(state, &geo), 1);
  EXPECT_EQ(Only(Ops(), "SetMiterLimit"), std::vector<std::string>{"SetMiterLimit MiterLength=1"});
  geo.eMiterLimit = 2.5f;
  ASSERT_EQ(XlSetLineAttributes(state, &geo), 1);
  ASSERT_EQ(XlSetLineAttributes(state, &geo), 1);
  XlStream st = Read();
  ASSERT_EQ(CountOp(st, kOpSetMiterLimit), 1);
  const XlAttribute* m = FindOp(st, kOpSetMiterLimit)->Find(kAttrMiterLength);
  EXPECT_EQ(m->type, kXlReal32);
  EXPECT_EQ(m->values[0], 2.5);
}

TEST_F(DrawTest, GeometricStrokeUnderAWorldTransform) {
  state.transform.last = Matrix2x3{1, 0, 0, 1, 100, 200};
  XFORMOBJ* x = Stand::Engine::CreateXform({2, 0, 0, 3, 0, 0});
  PATHOBJ* path = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_ENDSUBPATH, {Fx(10, 10), Fx(50, 20), Fx(30, 70)}}});
  BRUSHOBJ* pen = Stand::Engine::CreateBrush(0);
  LINEATTRS geo = {};
  geo.fl = LA_GEOMETRIC;
  geo.elWidth.e = 3;
  geo.eMiterLimit = 10;
  ASSERT_TRUE(RenderStrokeAndFillPath(&target, path, nullptr, x, pen, &geo, nullptr, nullptr, 0x0D0D, 0, kDrawStroke));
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
  EXPECT_EQ(CountOp(st, kOpPaintPath), 2);
  const XlOperator* second = FindOp(st, kOpSetROP, 1);
  ASSERT_TRUE(second);
  std::vector<double> rops;
  for (const auto& op : st.operators)
    if (op.code == kOpSetROP) rops.push_back(op.Find(kAttrROP3)->values[0]);
  EXPECT_NE(std::find(rops.begin(), rops.end(), 0xA0), rops.end());
  EXPECT_NE(std::find(rops.begin(), rops.end(), 0xFA), rops.end());
  Stand::Engine::DestroyBrush(fill);
  Stand::Engine::DestroyPath(path);
}

}  // namespace
}  // namespace Qvpf::Testing
