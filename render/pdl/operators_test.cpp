/*
 * Checks the operator writers by the exact bytes they produce and by which calls write nothing
 * because the state cache already holds the value. A test calls writers on the fixture's state,
 * then reads the stream with Bytes or Ops, which take what has gathered since the last read. Both
 * result and stream matter, since a skipped setter returns 0 just as a written one does. Later
 * tests change, reset or fail the state between equal calls to see when a value must be sent
 * again.
 */
#include <cstring>

#include "test_support.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

class OperatorsTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
  }
};

// The encoding depends on the values. The point (10,20) fits in bytes and goes out as D0 0A 14,
// while (300,5) takes D3 and two 16-bit numbers, low byte first: 2C 01 and 05 00. Data lengths
// shrink likewise: 300 is written as FA 2C 01 00 00, 7 as FB 07.
TEST_F(OperatorsTest, WritersByteExact) {
  struct Case {
    const char* what;
    std::function<int(PdlState&)> write;
    // Some arguments decide whether an attribute appears at all: page source 0x8001 drops the F8
    // 26 attribute, size 0x8000 puts two floats and a further attribute in place of the size code,
    // and an image pad of 4 leaves out the F8 6E that a pad of 1 writes.
    const char* hex;
  } cases[] = {
      {"cursor (10,20)", [](PdlState& s) { return XlSetCursor(s, 10, 20); }, "D0 0A 14 F8 4C 6B"},
      {"cursor (300,5)", [](PdlState& s) { return XlSetCursor(s, 300, 5); }, "D3 2C 01 05 00 F8 4C 6B"},
      {"line to (-1,2)", [](PdlState& s) { return XlLineTo(s, -1, 2); }, "D3 FF FF 02 00 F8 45 9B"},
      {"page source 1 size 2", [](PdlState& s) { return XlBeginPage(s, 1, 2, 0, 0); },
       "C0 00 F8 28 C0 01 F8 26 C0 02 F8 25 43"},
      {"page without source", [](PdlState& s) { return XlBeginPage(s, 0x8001, 2, 0, 0); },
       "C0 00 F8 28 C0 02 F8 25 43"},
      {"page of custom size", [](PdlState& s) { return XlBeginPage(s, 4, 0x8000, 1.0f, 2.0f); },
       "C0 00 F8 28 C0 04 F8 26 D5 00 00 80 3F 00 00 00 40 F8 2F C0 01 F8 30 43"},
      {"read image, pad 4 left out", [](PdlState& s) { return XlReadImage(s, 0, 8, 0, 4, 300); },
       "C1 00 00 F8 6D C1 08 00 F8 63 C0 00 F8 65 B1 FA 2C 01 00 00"},
      {"read image, pad 1", [](PdlState& s) { return XlReadImage(s, 2, 1, 2, 1, 7); },
       "C1 02 00 F8 6D C1 01 00 F8 63 C0 02 F8 65 C0 01 F8 6E B1 FB 07"},
      {"comment", [](PdlState& s) { return XlComment(s, "CTM!!!"); }, "C8 C0 06 43 54 4D 21 21 21 F8 81 47"},
      {"begin stream", [](PdlState& s) { return XlBeginStream(s); }, "C8 C1 05 00 4D 41 43 52 4F F8 8B 5B"},
      {"read stream", [](PdlState& s) { return XlReadStream(s, 10); }, "C2 0A 00 00 00 F8 8C 5C"},
      {"exec stream", [](PdlState& s) { return XlExecStream(s); }, "C8 C1 05 00 4D 41 43 52 4F F8 8B 5E"},
      {"clip replace", [](PdlState& s) { return XlSetClipReplace(s); }, "C0 00 F8 53 62"},
      {"begin image", [](PdlState& s) { return XlBeginImage(s, 0, 2, 3, 4, 30, 40); },
       "C0 00 F8 64 C0 02 F8 62 C1 03 00 F8 6C C1 04 00 F8 6B D1 1E 00 28 00 F8 67 B0"},
      {"begin raster pattern", [](PdlState& s) { return XlBeginRastPattern(s, 1, 0, 8, 8, 16, 16); },
       "C0 01 F8 64 C0 00 F8 62 C1 08 00 F8 6C C1 08 00 F8 6B D1 10 00 10 00 F8 67 C3 00 00 F8 69 C0 00 F8 68 B3"},
      {"font header", [](PdlState& s) { return XlBeginFontHeader(s, 2, reinterpret_cast<const uint8_t*>("AB")); },
       "C8 C0 02 41 42 F8 A8 C0 00 F8 A9 4F"},
      {"read char", [](PdlState& s) { return XlReadChar(s, 65, 2, reinterpret_cast<const uint8_t*>("xy")); },
       "C1 41 00 F8 A2 C2 02 00 00 00 F8 A3 53 FB 02 78 79"},
      {"ellipse", [](PdlState& s) { return XlEllipse(s, 1, 2, 300, 4); }, "E3 01 00 02 00 2C 01 04 00 F8 42 98"},
      {"rectangle", [](PdlState& s) { return XlRectangle(s, 1, 2, 3, 4); }, "E0 01 02 03 04 F8 42 A0"},
      {"remove font", [](PdlState& s) { return XlRemoveFont(s, 1, reinterpret_cast<const uint8_t*>("F")); },
       "C8 C0 01 46 F8 A8 55"},
      {"read font header", [](PdlState& s) { return XlReadFontHeader(s, 3, reinterpret_cast<const uint8_t*>("abc")); },
       "C1 03 00 F8 A7 50 FB 03 61 62 63"},
      {"set font", [](PdlState& s) { return XlSetFont(s, "F1", 1.0f, 590); },
       "C8 C0 02 46 31 F8 A8 C5 00 00 80 3F F8 A6 C1 4E 02 F8 AA 6F"},
      {"brush RGB", [](PdlState& s) { return XlSetBrushRgb(s, 255, 0, 16); }, "C8 C0 03 FF 00 10 F8 0B 63"},
      {"pen null", [](PdlState& s) { return XlSetPenNull(s); }, "C0 00 F8 05 79"},
      {"dash with offset", [](PdlState& s) {
         static const uint16_t d[2] = {6, 300};
         return XlSetLineDash(s, 2, d, 3);
       },
       "C9 C0 02 06 00 2C 01 F8 4A C1 03 00 F8 43 70"},
      {"page scale", [](PdlState& s) { return XlSetPageScale(s, 2.0f, 0.5f); },
       "D5 00 00 00 40 00 00 00 3F F8 2B 77"},
      {"path ends", [](PdlState& s) { return XlNewPath(s) | XlCloseSubPath(s) | XlPaintPath(s) | XlEndImage(s) |
                                             XlEndRastPattern(s); },
       "85 84 86 B2 B5"},
  };
  // The rows share one state with no reset between them, so a new row for a cached setter must ask
  // for a value no earlier row left held, or it writes nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(state), 0) << c.what;
    EXPECT_EQ(Hex(Bytes()), c.hex) << c.what;
  }
}

// A palette is filled with zero bytes to 2, 16 or 256 entries, at three bytes an entry in space 2
// and one in space 1. Seven bytes in space 2 exceed 2 x 3 = 6 and grow to 16 x 3 = 48; 769 exceed
// 256 x 3 = 768 and are refused.
TEST_F(OperatorsTest, PalettesArePaddedAndLongOnesRefused) {
  struct Row {
    uint8_t space;
    uint32_t length;
    int padded;  // -1: refused
  } rows[] = {{2, 3, 6}, {2, 6, 6}, {2, 7, 48}, {2, 49, 768}, {2, 768, 768}, {2, 769, -1},
              {1, 1, 2}, {1, 3, 16}, {1, 17, 256}, {1, 256, 256}, {1, 257, -1}};
  // Longer than the longest row, so the refused 769 still lies inside the array. The filler is not
  // zero, which tells given bytes from padding.
  std::vector<uint8_t> palette(800, 0x5A);
  for (const Row& r : rows) {
    ResetXlStateCache(state);
    int result = XlSetColorSpacePalette(state, r.space, 2, r.length, palette.data());
    std::vector<uint8_t> b = Bytes();
    if (r.padded < 0) {
      EXPECT_EQ(result, -1) << r.length;
      EXPECT_TRUE(b.empty()) << r.length;
      continue;
    }
    ASSERT_EQ(result, 0) << r.length;
    XlStream st = ReadXlFragment(b);
    ASSERT_TRUE(st.ok) << st.error;
    const XlAttribute* data = st.operators[0].Find(kAttrPaletteData);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->values.size(), size_t(r.padded)) << r.length;
    EXPECT_EQ(data->values[r.length - 1], 0x5A);
    // A row such as {2, 6, 6} has no padding, and index r.length would lie past the end.
    if (r.length < uint32_t(r.padded)) {
      EXPECT_EQ(data->values[r.length], 0) << r.length;
    }
  }
}

// Seven setter calls write five operators: the repeated palette and the last gray are skipped.
TEST_F(OperatorsTest, APaletteIsHeldUntilSpaceOrBytesChange) {
  const uint8_t gray[2] = {0, 255}, other[2] = {255, 0};
  ASSERT_EQ(XlSetBrushGray(state, 3), 0);
  ASSERT_EQ(XlSetColorSpacePalette(state, 1, 2, 2, gray), 0);
  ASSERT_EQ(XlSetColorSpacePalette(state, 1, 2, 2, gray), 0);
  ASSERT_EQ(XlSetBrushGray(state, 3), 0);  // the space changed from unknown
  ASSERT_EQ(XlSetColorSpacePalette(state, 1, 2, 2, other), 0);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);  // same space, but a palette is held
  ASSERT_EQ(XlSetBrushGray(state, 3), 0);   // the space did not change: held
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetBrushSource GrayLevel=3",
                       "SetColorSpace ColorSpace=1 PaletteDepth=2 PaletteData=[0,255]",
                       "SetBrushSource GrayLevel=3",
                       "SetColorSpace ColorSpace=1 PaletteDepth=2 PaletteData=[255,0]",
                       "SetColorSpace ColorSpace=1",
                   }));
}

// The first two bytes are the length, low byte first: 3, 0 asks for three bytes, so 'z' stays out
// of the stream. Success returns that count, not 0 as the setters do.
TEST_F(OperatorsTest, PassThroughChecksItsLength) {
  const uint8_t ok[] = {3, 0, 'a', 'b', 'c', 'z'};
  EXPECT_EQ(XlPassThrough(state, ok, sizeof ok), 3);
  EXPECT_EQ(Hex(Bytes()), "BF FA 03 00 00 00 61 62 63");
  const uint8_t empty[] = {0, 0, 1};
  const uint8_t tooLong[] = {5, 0, 1, 2, 3, 4};
  EXPECT_EQ(XlPassThrough(state, empty, sizeof empty), -1);
  EXPECT_EQ(XlPassThrough(state, tooLong, sizeof tooLong), -1);
  EXPECT_EQ(XlPassThrough(state, ok, 1), -1);
  EXPECT_EQ(XlPassThrough(state, nullptr, 10), -1);
  EXPECT_TRUE(Bytes().empty());
}

// The folded angle lies within -360 to 360 and keeps its sign: 450 becomes 90, -450 becomes -90. A
// full turn is not reduced to 0, so 720 ends at 360 while 721 ends at 1.
TEST_F(OperatorsTest, RotationIsFoldedIntoOneTurn) {
  const std::pair<int32_t, int32_t> rows[] = {{450, 90},   {-450, -90}, {360, 360}, {361, 1},   {-361, -1},
                                              {-360, -360}, {720, 360}, {721, 1},   {90, 90},   {0, 0}};
  for (auto [in, out] : rows) EXPECT_EQ(XlFoldAngle(in), out) << in;
  ASSERT_EQ(XlSetPageRotation(state, 450), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetPageRotation PageAngle=90"}));
}

TEST_F(OperatorsTest, PaintSourcesAreWrittenOnlyWhenTheyChange) {
  ASSERT_EQ(XlSetBrushGray(state, 128), 0);
  ASSERT_EQ(XlSetBrushGray(state, 128), 0);
  ASSERT_EQ(XlSetPenRgb(state, 1, 2, 3), 0);
  ASSERT_EQ(XlSetPenRgb(state, 1, 2, 3), 0);
  ASSERT_EQ(XlSetColorSpace(state, 2), 0);
  ASSERT_EQ(XlSetColorSpace(state, 2), 0);
  ASSERT_EQ(XlSetBrushGray(state, 128), 0);  // the space changed: written again
  ASSERT_EQ(XlSetPenNull(state), 0);
  ASSERT_EQ(XlSetPenNull(state), 0);
  ASSERT_EQ(XlSetBrushNull(state), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetBrushSource GrayLevel=128",
                       "SetPenSource RGBColor=[1,2,3]",
                       "SetColorSpace ColorSpace=2",
                       "SetBrushSource GrayLevel=128",
                       "SetPenSource NullPen=0",
                       "SetBrushSource NullBrush=0",
                   }));
}

TEST_F(OperatorsTest, LineAttributesAreCached) {
  // Twenty entries just fit the cache's dash array (kXlMaxCachedDash) and 21 do not, so the first
  // pattern is recognised when repeated and the second is written both times.
  std::vector<uint16_t> d20(20, 3), d21(21, 4);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(XlSetLineDash(state, 20, d20.data(), 0), 0);
    ASSERT_EQ(XlSetPenWidth(state, 5), 0);
    ASSERT_EQ(XlSetLineCap(state, 1), 0);
    ASSERT_EQ(XlSetLineJoin(state, 2), 0);
    ASSERT_EQ(XlSetMiterLimit(state, 10), 0);
    ASSERT_EQ(XlSetFillMode(state, 0), 0);
    ASSERT_EQ(XlSetRop(state, 252), 0);
    ASSERT_EQ(XlSetPaintTxMode(state, 1), 0);
    ASSERT_EQ(XlSetSourceTxMode(state, 0), 0);
  }
  EXPECT_EQ(Ops().size(), 9u);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(XlSetLineDash(state, 21, d21.data(), 2), 0);
  ASSERT_EQ(XlSetSolidLine(state), 0);
  ASSERT_EQ(XlSetSolidLine(state), 0);
  // The real-valued limit is cached too, so its repeat is skipped, but writing it drops the 16-bit
  // 10 held since the loop.
  ASSERT_EQ(XlSetMiterLimitReal(state, 2.5f), 0);
  ASSERT_EQ(XlSetMiterLimitReal(state, 2.5f), 0);
  ASSERT_EQ(XlSetMiterLimit(state, 10), 0);  // the 16-bit value is unknown now
  std::vector<std::string> ops = Ops();
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[0], ops[1]);
  EXPECT_EQ(ops[0].find("SetLineDash LineDashStyle=[4,4,4"), 0u);
  EXPECT_NE(ops[0].find("DashOffset=2"), std::string::npos);
  EXPECT_EQ(ops[2], "SetLineDash SolidLine=0");
  EXPECT_EQ(ops[3], "SetMiterLimit MiterLength=2.5");
  EXPECT_EQ(ops[4], "SetMiterLimit MiterLength=10");
}

// The argument does not reach the stream: mode 0 comes first and already writes the value 1, after
// which 1 and 7 find it held.
TEST_F(OperatorsTest, ClipModeIsAlwaysEvenOddAndWrittenOnce) {
  for (uint8_t mode : {0, 1, 7}) ASSERT_EQ(XlSetClipMode(state, mode), 0);
  EXPECT_EQ(Hex(Bytes()), "C0 01 F8 54 7F");
}

// The cache may take a new value only once its write has succeeded. If 20 were recorded at the
// failed call, the retry would be skipped and the device would go on painting with 10.
TEST_F(OperatorsTest, AFailedWriteLeavesTheCacheAsItWas) {
  ASSERT_EQ(XlSetBrushGray(state, 10), 0);
  sink.Clear();
  sink.FailAfter(0);
  // A full buffer, so the next byte must reach the failing destination.
  std::vector<uint8_t> fill(OutputSink::kBufferSize, 0);
  // Needed before each failing call: a failed operator can leave its later bytes in the buffer,
  // and with those in place the fill itself would overflow and fail.
  auto full = [&] {
    sink.Flush();  // refused, and empties the buffer
    // Exactly 65536 bytes fit the empty buffer without reaching the destination, so this still
    // returns 0 and the next writer meets the failure.
    ASSERT_EQ(XlPutBytes(state, uint32_t(fill.size()), fill.data()), 0);
  };
  full();
  EXPECT_EQ(XlSetBrushGray(state, 20), -1);
  full();
  EXPECT_EQ(XlSetPenWidth(state, 3), -1);
  full();
  EXPECT_EQ(XlSetFont(state, "Courier", 12.0f, 277), -1);
  sink.NeverFail();
  // Drops the remains of the failed SetFont, which would otherwise stand before the first operator
  // Ops reads.
  sink.Clear();
  ASSERT_EQ(XlSetBrushGray(state, 20), 0);
  ASSERT_EQ(XlSetPenWidth(state, 3), 0);
  // A failed SetFont leaves the font unknown: the next request writes it.
  ASSERT_EQ(XlSetFont(state, "Courier", 12.0f, 277), 0);
  ASSERT_EQ(XlSetFont(state, "Courier", 12.0f, 277), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetBrushSource GrayLevel=20",
                       "SetPenWidth PenWidth=3",
                       "SetFont FontName=\"Courier\" CharSize=12 SymbolSet=277",
                   }));
}

// Zero is a real value here, so the cache marks unknown with values such as 255, 0xFFFF or -1. A
// reset to plain zeros would let XlSetLineCap(state, 0) be skipped while the device kept another
// cap.
TEST_F(OperatorsTest, ResetMakesEverySetterWrite) {
  std::vector<uint16_t> dash = {4, 2};
  auto all = [&] {
    // Comes before the brush: a space changed after it would drop the held gray, and the second
    // pass would not be empty.
    ASSERT_EQ(XlSetColorSpace(state, 1), 0);
    ASSERT_EQ(XlSetBrushGray(state, 0), 0);
    ASSERT_EQ(XlSetPenGray(state, 0), 0);
    ASSERT_EQ(XlSetFillMode(state, 1), 0);
    ASSERT_EQ(XlSetLineCap(state, 0), 0);
    ASSERT_EQ(XlSetLineJoin(state, 0), 0);
    ASSERT_EQ(XlSetMiterLimit(state, 0), 0);
    ASSERT_EQ(XlSetLineDash(state, 2, dash.data(), 0), 0);
    ASSERT_EQ(XlSetPenWidth(state, 1), 0);
    ASSERT_EQ(XlSetPaintTxMode(state, 0), 0);
    ASSERT_EQ(XlSetSourceTxMode(state, 0), 0);
    ASSERT_EQ(XlSetRop(state, 0), 0);
    ASSERT_EQ(XlSetClipMode(state, 1), 0);
    ASSERT_EQ(XlSetClipToPage(state), 0);
    ASSERT_EQ(XlSetFont(state, "Arial", 10.0f, 14), 0);
  };
  all();
  EXPECT_EQ(Ops().size(), 15u);
  all();
  EXPECT_TRUE(Ops().empty());
  ResetXlStateCache(state);
  EXPECT_STREQ(state.xl.text.fontName, "No Font");
  EXPECT_TRUE(state.xl.text.unknown);
  EXPECT_EQ(state.xl.text.scaleX, 1.0f);
  // Unknown rather than none: with none, XlSetClipToPage would take the clip as already off and
  // write nothing.
  EXPECT_EQ(state.xl.clipRectState, kClipRectUnknown);
  all();
  EXPECT_EQ(Ops().size(), 15u);
}

// Equal rectangle numbers can mean another area once the page transform has changed, so they may
// not be taken as held. Each round expects four operators: clip to page, rectangle, the change,
// and the rectangle again.
TEST_F(OperatorsTest, PageTransformChangesMakeTheClipRectangleUnknown) {
  const int32_t rect[4] = {0, 0, 100, 100};
  const std::function<int()> changes[] = {
      [&] { return XlSetPageOrigin(state, 1, 1); },
      [&] { return XlSetPageRotation(state, 90); },
      [&] { return XlSetPageScale(state, 2, 2); },
      [&] { return XlSetPageDefaultCTM(state); },
  };
  for (const auto& change : changes) {
    // Sent in all four rounds, as the clip state is unknown before the first and written before
    // the others.
    ASSERT_EQ(XlSetClipToPage(state), 0);
    ASSERT_EQ(XlSetClipRectangle(state, rect), 0);
    ASSERT_EQ(XlSetClipRectangle(state, rect), 0);  // held: skipped
    EXPECT_EQ(state.xl.clipRectState, kClipRectWritten);
    ASSERT_EQ(change(), 0);
    EXPECT_EQ(state.xl.clipRectState, kClipRectUnknown);
    ASSERT_EQ(XlSetClipRectangle(state, rect), 0);  // written again
    std::vector<std::string> ops = Ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], "SetClipToPage");
    EXPECT_EQ(ops[1], "SetClipRectangle ClipRegion=0 BoundingBox=(0,0,100,100)");
    EXPECT_EQ(ops[3], ops[1]);
  }
  // No clip: a transform change leaves the state at none.
  ASSERT_EQ(XlSetClipToPage(state), 0);
  ASSERT_EQ(XlSetPageOrigin(state, 1, 1), 0);
  EXPECT_EQ(state.xl.clipRectState, kClipRectNone);
  // The last round left the default transform in force, so the 0 shows that the new origin cleared
  // the flag.
  EXPECT_EQ(state.xl.pageTransformDefault, 0);
  ASSERT_EQ(XlSetPageDefaultCTM(state), 0);
  EXPECT_EQ(state.xl.pageTransformDefault, 1);
}

TEST_F(OperatorsTest, PatternsAreKeyedByBytesPaletteOriginAndSize) {
  uint8_t bits[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  XlPattern p;
  p.colorSpace = 2;
  p.paletteDepth = 2;
  p.paletteLength = 6;
  p.palette = palette;
  p.colorMapping = 1;
  p.colorDepth = 0;
  p.sourceWidth = 8;
  p.sourceHeight = 8;
  p.destWidth = 8;
  p.destHeight = 8;
  p.dataLength = 32;
  std::vector<uint8_t> data(32);
  // A row of 8 pixels takes one byte and is padded to four, so row i starts at i * 4 and eight
  // rows make the 32 of dataLength.
  for (int i = 0; i < 8; ++i) data[i * 4] = bits[i];
  p.data = data.data();
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  std::vector<std::string> first = Ops();
  EXPECT_EQ(first, (std::vector<std::string>{
                       "SetColorSpace ColorSpace=2 PaletteDepth=2 PaletteData=[0,0,0,255,255,255]",
                       "BeginRastPattern ColorMapping=1 ColorDepth=0 SourceWidth=8 SourceHeight=8 "
                       "DestinationSize=(8,8) PatternDefineID=0 PatternPersistence=0",
                       "ReadRastPattern StartLine=0 BlockHeight=8 CompressMode=0 <data 32>",
                       "EndRastPattern",
                       "SetBrushSource PatternSelectID=0",
                   }));
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  EXPECT_TRUE(Ops().empty());
  // The same bytes at another origin or size are sent again: the device
  // would otherwise keep the old placement.
  p.originX = 3;
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  std::vector<std::string> moved = Ops();
  ASSERT_EQ(moved.size(), 4u);  // the palette is held
  EXPECT_EQ(moved.back(), "SetBrushSource PatternSelectID=0 PatternOrigin=(3,0)");
  // The wider size goes to the pen first. The brush still holds its own key with width 8, so its
  // call at width 16 must send the pattern again before a repeat can be skipped.
  p.destWidth = 16;
  ASSERT_EQ(XlSetPenPattern(state, p), 0);
  EXPECT_EQ(Ops().back().find("SetPenSource"), 0u);
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  EXPECT_EQ(Ops().size(), 4u);
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  EXPECT_TRUE(Ops().empty());
}

// The 8 x 200 = 1600 bytes exceed the 192 the cache can keep (kXlMaxCachedPattern), so two equal
// calls both send the pattern. Comparing just a kept part would miss a difference further on.
TEST_F(OperatorsTest, LongPatternsAndDashesAreNeverTakenAsHeld) {
  std::vector<uint8_t> data(200 * 4, 0xFF);
  XlPattern p;
  p.colorSpace = 1;
  p.sourceWidth = 8;
  p.sourceHeight = 200;
  p.destWidth = 8;
  p.destHeight = 200;
  p.colorDepth = 2;
  p.dataLength = uint32_t(8 * 200);
  std::vector<uint8_t> big(p.dataLength, 0x80);
  p.data = big.data();
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  ASSERT_EQ(XlSetBrushPattern(state, p), 0);
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "EndRastPattern"), 2);
}

}  // namespace
}  // namespace Qvpf::Testing
