// The text hook body over a drawing state: colour and ROP, the run in a
// resident font, the opaque and extra rectangles.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <string>
#include <iterator>

#include "draw_test_support.h"
#include "font_test_support.h"
#include "stand/engine_font.h"
#include "stand/gdi.h"
#include "stand/package_files.h"
#include "stand/sysinfo.h"
#include "soft_fonts.h"
#include "text_out.h"

namespace Qvpf::Testing {
namespace {

// Holds one resident Courier as face 1, a three-character string, and a font object for that face.
// `state`, `core` and `target` are not declared here; they come from the base fixture, so its
// SetUp must run first.
class TextOutTest : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    Stand::Gdi::SetFontFamilies({});
    fonts.heap = HeapCreate(0, 0, 0);
    fonts.core = &core;
    fonts.source = &source;
    Spec courier;
    courier.face = "Courier";
    source.Add(courier, u"", u"Courier         ", 590);
    // The result 1 is the length of the offered list. It makes 1 the one valid face number for the
    // font object created below, since ClassifyGlyphRun refuses face 0 and anything past the
    // offered count.
    ASSERT_EQ(BuildDeviceFontList(fonts), 1);
    state.fonts = &fonts;
    // An upright transform scaling both axes by 0.1. Its axes decompose to angles 0 and 270, a
    // difference of 90 after wrapping, so the run gets no shear and a scaleY of 1.
    xform = Stand::Engine::CreateXform({0.1f, 0, 0, 0.1f, 0, 0});
    font = Stand::Engine::CreateFontObj(1, xform, FO_TYPE_DEVICE);
    str.cGlyphs = 3;
    str.pgp = positions;
    str.pwszOrg = text;
    str.rclBkGround = {600, 500, 800, 620};
  }
  // Undoes SetUp from the inside out: the font object goes before the transform it was made with,
  // and both font lists are released while their heap still exists.
  void TearDown() override {
    Stand::Engine::DestroyFontObj(font);
    Stand::Engine::DestroyXform(xform);
    FreeSoftFonts(fonts.softFonts);
    FreeDeviceFontList(fonts);
    HeapDestroy(fonts.heap);
    DrawFixture::TearDown();
  }

  FakeSource source;
  DeviceFontState fonts;
  XFORMOBJ* xform = nullptr;
  FONTOBJ* font = nullptr;
  // Origins on the baseline y = 600, 60 pixels apart, so a run written from them has the x steps
  // 60, 60, 0. The glyph ids are 0 and no glyph data is cached; tests that download a font set
  // `hg` themselves.
  GLYPHPOS positions[3] = {{0, nullptr, {600, 600}}, {0, nullptr, {660, 600}}, {0, nullptr, {720, 600}}};
  WCHAR text[4] = u"HQV";
  STROBJ str = {};
};

// Draws the same string twice: once to inspect the operators, and once more from a reset state to
// look at the rendered pixels.
TEST_F(TextOutTest, RunWithOpaqueAndExtraRectangles) {
  BRUSHOBJ* black = Stand::Engine::CreateBrush(0x000000);
  BRUSHOBJ* gray = Stand::Engine::CreateBrush(0xC0C0C0);
  RECTL opaque = {800, 620, 580, 480};  // given reversed
  // The all-zero rectangle ends the list. The one behind it is there to be ignored; drawing it
  // would raise the rectangle count from 3 to 4.
  RECTL extra[] = {{600, 610, 780, 614}, {600, 560, 780, 563}, {0, 0, 0, 0}, {1, 1, 2, 2}};
  // The low byte of the mix is the foreground's and the high byte the background's, here both 13.
  ASSERT_TRUE(RenderTextOut(&target, &str, font, nullptr, extra, &opaque, black, gray, nullptr, 0x0D0D));
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  std::vector<std::string> d = Describe(st);
  EXPECT_EQ(CountOp(st, kOpRectangle), 3) << "the opaque one and the two extra before the all-0 one";
  const XlOperator* first = FindOp(st, kOpRectangle);
  ASSERT_NE(first, nullptr);
  // The reversed input 800, 620, 580, 480 must come out ordered as left, top, right, bottom. Being
  // the first rectangle in the stream, it also shows that the box precedes the other rectangles.
  EXPECT_EQ(first->Find(0x42)->values, (std::vector<double>{580, 480, 800, 620}));
  const XlOperator* text = FindOp(st, 0xA8);
  ASSERT_NE(text, nullptr);
  // For a device font PrepareDeviceFontText returns before the code page conversion, so these
  // characters reach the stream with their Unicode values.
  EXPECT_EQ(text->Find(0xAB)->values, (std::vector<double>{'H', 'Q', 'V'}));
  const XlOperator* setFont = FindOp(st, kOpSetFont);
  ASSERT_NE(setFont, nullptr);
  // The trailing spaces belong to the name: BuildXlFontName copies the resident font's record name
  // as it stands and adds no suffix to it.
  EXPECT_EQ(setFont->Find(0xA8)->Text(), "Courier         ");
  // Mix 13 is ROP 240 (source copy).
  EXPECT_EQ(FindOp(st, kOpSetROP)->Find(0x2C)->values, std::vector<double>{240});

  // The interpreter draws the text black over the gray box.
  ResetXlStateCache(state);
  // The first drawing's setup was in the bytes already taken, so after the reset the colour space
  // and all text attributes have to be sent again for this page to render by itself.
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_TRUE(RenderTextOut(&target, &str, font, nullptr, extra, &opaque, black, gray, nullptr, 0x0D0D));
  RenderedPage page = Render(100);
  ASSERT_TRUE(page.ok);
  // Drawing coordinates are 600 dpi and the page is rendered at 100, hence the division by 6. The
  // point (790, 490) becomes pixel (131, 81), inside the box but clear of the text, and must show
  // the brush's 0xC0 = 192.
  EXPECT_NEAR(page.Gray(790 / 6, 490 / 6), 192, 8) << "the opaque box";
  int dark = 0;
  for (int y = 530 / 6; y < 600 / 6; ++y)
    for (int x = 600 / 6; x < 780 / 6; ++x) dark += page.Gray(x, y) < 64;
  // The extra rectangle at 560 to 563 crosses this area in pixel row 93, over the 30 columns 100
  // to 129. A count above 30 therefore needs ink from the characters as well.
  EXPECT_GT(dark, 30) << "the characters";
  EXPECT_LT(page.Gray(700 / 6, 612 / 6), 64) << "the underline";
  EXPECT_GT(page.Gray(1200 / 6, 1200 / 6), 250) << "nothing outside";
  Stand::Engine::DestroyBrush(black);
  Stand::Engine::DestroyBrush(gray);
}

// Separates the calls that must fail from the skipped page, which reports success but writes
// nothing.
TEST_F(TextOutTest, RefusalsAndSkippedPages) {
  BRUSHOBJ* black = Stand::Engine::CreateBrush(0x000000);
  // Cleared so that the error 87, invalid parameter, can be credited to the call with the null
  // string.
  SetLastError(0);
  EXPECT_FALSE(RenderTextOut(&target, nullptr, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_FALSE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
  state.job.jobFlags = kPageSkipped;
  EXPECT_TRUE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  // Covers the skipped page and also the two refused calls before it, as their output would still
  // be waiting here.
  EXPECT_TRUE(Bytes().empty());
  state.job.jobFlags = kJobAborted;
  EXPECT_FALSE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  // With the flags left set, the next call would fail for the abort and not for the missing
  // characters.
  state.job.jobFlags = 0;
  str.pwszOrg = nullptr;
  EXPECT_FALSE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D))
      << "a run without characters fails";
  Stand::Engine::DestroyBrush(black);
}

// A string without its positions is drawn batch by batch, the characters
// following on; the font is selected once.
TEST_F(TextOutTest, StringsAreEnumeratedInBatches) {
  std::vector<GLYPHPOS> glyphs;
  for (LONG i = 0; i < 5; ++i) glyphs.push_back({0, nullptr, {600 + 60 * i, 600}});
  // A batch size of 2 splits the five characters into runs of 2, 2 and 1.
  STROBJ* batched = Stand::Engine::CreateStrObj(glyphs, u"HQVAB", 2, SO_HORIZONTAL);
  BRUSHOBJ* black = Stand::Engine::CreateBrush(0x000000);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_TRUE(RenderTextOut(&target, batched, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  const std::vector<uint8_t> bytes = Bytes();
  XlStream st = ReadXlFragment(bytes);
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(CountOp(st, 0xA8), 3);
  EXPECT_EQ(FindOp(st, 0xA8, 0)->Find(0xAB)->values, (std::vector<double>{'H', 'Q'}));
  EXPECT_EQ(FindOp(st, 0xA8, 1)->Find(0xAB)->values, (std::vector<double>{'V', 'A'}));
  EXPECT_EQ(FindOp(st, 0xA8, 2)->Find(0xAB)->values, (std::vector<double>{'B'}));
  // A run starts at the position of its own first glyph: the second at glyph 2, 600 + 60 * 2 =
  // 720, and the third at glyph 4, 600 + 60 * 4 = 840.
  EXPECT_EQ(FindOp(st, kOpSetCursor, 1)->Find(0x4C)->values, (std::vector<double>{720, 600}));
  EXPECT_EQ(FindOp(st, kOpSetCursor, 2)->Find(0x4C)->values, (std::vector<double>{840, 600}));
  EXPECT_EQ(CountOp(st, kOpSetFont), 1);

  // The interpreter draws all five characters.
  RenderedPage page = RenderFirstPage(FrameA4Page(bytes), 100);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // Looks at 50 of the 60 pixels belonging to a character, so a neighbour's ink cannot stand in
  // for one that was not drawn.
  for (LONG i = 0; i < 5; ++i) {
    int dark = 0;
    for (int y = 530 / 6; y < 600 / 6; ++y)
      for (int x = (600 + 60 * i) / 6; x < (650 + 60 * i) / 6; ++x) dark += page.Gray(x, y) < 128;
    EXPECT_GT(dark, 5) << "character " << i;
  }
  Stand::Engine::DestroyStrObj(batched);
  Stand::Engine::DestroyBrush(black);
}

// A TrueType run goes out as a soft font: header, glyphs, then the text in
// the font's ":OL" name, drawn by the interpreter.
TEST_F(TextOutTest, TrueTypeRunIsSentAsASoftFont) {
  const std::vector<uint8_t> file = Stand::PackageFileBytes("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(file.empty()) << "fonts-dejavu-core is not installed";
  // The face name lives behind the metrics and is found by its byte offset from their start.
  // "DejaVu Sans" takes 22 of the 40 extra bytes, and the zeros left over terminate it.
  std::vector<uint8_t> block(sizeof(IFIMETRICS) + 40, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  ifi->dpwszFaceName = ifi->dpwszFamilyName = sizeof(IFIMETRICS);
  // With the 0.1 transform this gives a character size of 1000 * 0.1 = 100 pixels.
  ifi->fwdUnitsPerEm = 1000;
  std::memcpy(block.data() + sizeof(IFIMETRICS), u"DejaVu Sans", 22);
  FONTOBJ* tt = Stand::Engine::CreateFontObj(0, xform, FO_TYPE_TRUETYPE);
  Stand::Engine::SetFontObjMetrics(tt, ifi);
  Stand::Engine::SetFontObjFile(tt, file.data(), static_cast<ULONG>(file.size()));
  // A value of 3 would make ClassifyGlyphRun look for a resident substitute first; 0 sends the run
  // straight to the download path.
  core.properties[17] = 0;
  for (auto& p : positions) p.hg = 43;  // glyph ids of 'H'
  BRUSHOBJ* black = Stand::Engine::CreateBrush(0x000000);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_TRUE(RenderTextOut(&target, &str, tt, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  RenderedPage page = Render(100);
  ASSERT_TRUE(page.ok);
  int dark = 0;
  for (int y = 530 / 6; y < 600 / 6; ++y)
    for (int x = 600 / 6; x < 840 / 6; ++x) dark += page.Gray(x, y) < 128;
  EXPECT_GT(dark, 30);

  // Same font object and same glyphs as before, so the text alone should be written and the
  // earlier header and characters reused.
  ASSERT_TRUE(RenderTextOut(&target, &str, tt, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  EXPECT_EQ(CountOp(st, kOpBeginFontHeader), 0) << "the font is on the device already";
  EXPECT_EQ(CountOp(st, kOpReadChar), 0);
  RemoveDownloadedFonts(state, fonts.softFonts);
  EXPECT_EQ(CountOp(ReadXlFragment(Bytes()), kOpRemoveFont), 1);

  // DownloadKind now answers with a bitmap font for the same object. The fonts were removed above,
  // so a header has to be sent again.
  core.properties[1335] = 1;
  EXPECT_TRUE(RenderTextOut(&target, &str, tt, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_NE(FindOp(st, kOpReadFontHeader), nullptr);
  EXPECT_EQ(FindOp(st, kOpReadFontHeader)->data[4], 254) << "property 1335 sends the font as bitmaps";
  Stand::Engine::DestroyBrush(black);
  Stand::Engine::DestroyFontObj(tt);
}

// Reads a big-endian 32-bit number as TrueType files store them. The bytes are widened to unsigned
// before shifting, so a top byte of 0x80 or more does not run into a sign bit.
uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A TrueType font object: metrics naming `face` with the font's em, the
// file a driver reads (may be null) and the face the engine draws from.
struct EngineTrueType {
  // The extra 80 bytes hold a face name of at most 39 UTF-16 units plus its zero terminator; the
  // constructor copies the name without checking its length.
  std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(IFIMETRICS) + 80, 0);
  FONTOBJ* font = nullptr;
  EngineTrueType(XFORMOBJ* xform, const std::u16string& face, const std::vector<uint8_t>* file,
                 const std::vector<uint8_t>& drawn, FLONG flags = 0) {
    auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
    ifi->dpwszFaceName = ifi->dpwszFamilyName = sizeof(IFIMETRICS);
    // At a scale of 0.05 this em gives 2048 * 0.05 = 102.4 pixels, the size several tests count
    // on.
    ifi->fwdUnitsPerEm = 2048;
    std::memcpy(block.data() + sizeof(IFIMETRICS), face.data(), 2 * face.size());
    font = Stand::Engine::CreateFontObj(0, xform, FO_TYPE_TRUETYPE | flags);
    Stand::Engine::SetFontObjMetrics(font, ifi);
    if (file) Stand::Engine::SetFontObjFile(font, file->data(), static_cast<ULONG>(file->size()));
    Stand::Engine::SetFontObjGlyphSource(font, drawn.data(), static_cast<ULONG>(drawn.size()));
  }
  ~EngineTrueType() { Stand::Engine::DestroyFontObj(font); }
  // The engine's bitmap of a glyph, as character data without margins.
  std::vector<uint8_t> CharData(HGLYPH g, const BoldMargins& m = {}) {
    PVOID out = nullptr;
    std::vector<uint8_t> data;
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &g, &out) == 1)
      BitmapCharData(static_cast<GLYPHDATA*>(out)->gdf.pgb, m, data);
    return data;
  }
};

// DejaVu Sans with the "loca" end of glyph `g` moved past "glyf".
std::vector<uint8_t> WithBrokenGlyph(std::vector<uint8_t> f, uint16_t g) {
  const uint16_t n = static_cast<uint16_t>(f[4] << 8 | f[5]);
  uint32_t loca = 0, head = 0;
  for (uint16_t i = 0; i < n; ++i) {
    // The table directory starts at byte 12 with 16 bytes a record: the tag comes first and the
    // table's file offset at byte 8 of the record.
    const uint8_t* e = &f[12 + 16 * i];
    if (Big32(e) == Tag("loca")) loca = Big32(e + 8);
    if (Big32(e) == Tag("head")) head = Big32(e + 8);
  }
  if (!loca || !head) return {};
  // Byte 51 of "head" is the low byte of the offset format: nonzero means 4-byte "loca" entries,
  // zero 2-byte ones. A glyph ends where the next one starts, so glyph 43 is damaged through entry
  // 44, at loca + 176 or loca + 88.
  uint8_t* end = &f[f[head + 51] ? loca + 4 * (g + 1) : loca + 2 * (g + 1)];
  end[0] = end[1] = 0xFF;
  if (f[head + 51]) end[2] = end[3] = 0xFF;
  return f;
}

// Adds a real font and a larger transform to the text fixture and sets the properties so that a
// TrueType run is sent as TrueType unless a test changes that.
class BitmapTextTest : public TextOutTest {
 protected:
  void SetUp() override {
    TextOutTest::SetUp();
    dejavu = Stand::PackageFileBytes("fonts-dejavu-core", "/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty()) << "fonts-dejavu-core is not installed";
    core.properties[17] = 0;
    // The resolution in both directions; the bitmap font headers expected below are built with the
    // same 600 and 600.
    core.properties[20] = core.properties[21] = 600;
    core.properties[1335] = 0;
    big = Stand::Engine::CreateXform({0.05f, 0, 0, 0.05f, 0, 0});  // an em of 102.4 pixels
    for (auto& p : positions) p.hg = 43;                          // 'H'
    black = Stand::Engine::CreateBrush(0x000000);
  }
  void TearDown() override {
    Stand::Engine::DestroyBrush(black);
    Stand::Engine::DestroyXform(big);
    TextOutTest::TearDown();
  }
  // Kept for the whole test, because the font objects are given pointers into this data.
  std::vector<uint8_t> dejavu;
  XFORMOBJ* big = nullptr;
  BRUSHOBJ* black = nullptr;
};

// Property 1335, an "@" face, a font without a file and a font whose glyph
// cannot be read all go out as bitmap soft fonts drawn by the engine.
TEST_F(BitmapTextTest, RunsThatCannotGoAsTrueTypeGoAsBitmaps) {
  // Glyph 43 is the one all three positions use, so the damage is certain to be met.
  const std::vector<uint8_t> broken = WithBrokenGlyph(dejavu, 43);
  ASSERT_FALSE(broken.empty());
  const std::vector<uint8_t> collection = Stand::PackageFileBytes("fonts-wqy-zenhei", "/wqy-zenhei.ttc");
  ASSERT_FALSE(collection.empty()) << "fonts-wqy-zenhei is not installed";
  struct Case {
    const char* what;
    std::u16string face;
    const std::vector<uint8_t>* file;
    int32_t bitmaps;
    // The writing mode and sub mode expected in the state; 1 goes with a face name that starts
    // with "@".
    uint8_t mode;
  } cases[] = {{"property 1335", u"DejaVu Sans", &dejavu, 1, 0},
               {"an @ face", u"@DejaVu Sans", &dejavu, 0, 1},
               {"no font file", u"DejaVu Sans", nullptr, 0, 0},
               {"a glyph past glyf", u"DejaVu Sans", &broken, 0, 0},
               {"a collection without the face", u"No Such Face", &collection, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Just the first case asks for bitmaps by property. In the others the run is first classified
    // as TrueType and has to end up as a bitmap font for a different reason.
    core.properties[1335] = c.bitmaps;
    EngineTrueType tt(big, c.face, c.file, dejavu);
    // Without the reset, attributes equal to those of the previous case would be left out of this
    // case's stream.
    ResetXlStateCache(state);
    ASSERT_EQ(XlSetColorSpace(state, 1), 0);
    ASSERT_TRUE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
    const std::vector<uint8_t> bytes = Bytes();
    XlStream st = ReadXlFragment(bytes);
    ASSERT_TRUE(st.ok) << st.error;
    const XlOperator* begin = FindOp(st, kOpBeginFontHeader);
    ASSERT_NE(begin, nullptr);
    const std::string name = begin->Find(0xA8)->Text();
    EXPECT_EQ(name.substr(name.size() - 3), ":BM") << name;
    const XlOperator* header = FindOp(st, kOpReadFontHeader);
    ASSERT_NE(header, nullptr);
    // Symbol set 309 is what BuildXlFontName assigns to bitmap fonts. The table has 1024 places
    // although a single glyph is used, the size for runs below that number.
    EXPECT_EQ(header->data, BuildBitmapFontHeader(309, 1024, 600, 600));
    ASSERT_EQ(CountOp(st, kOpReadChar), 1) << "one glyph, three times";
    EXPECT_EQ(FindOp(st, kOpReadChar)->data, tt.CharData(43));
    const XlOperator* setFont = FindOp(st, kOpSetFont);
    ASSERT_NE(setFont, nullptr);
    EXPECT_EQ(setFont->Find(0xA8)->Text(), name);
    EXPECT_EQ(setFont->Find(0xAA)->values[0], 309);
    const XlOperator* text = FindOp(st, 0xA8);
    ASSERT_NE(text, nullptr);
    // Bitmap text is written with places in the downloaded font, not with glyph ids. Glyph 43 is
    // the first one sent, so it has place 0 in all three positions.
    EXPECT_EQ(text->Find(0xAB)->values, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(state.xl.text.writingMode, c.mode);
    EXPECT_EQ(state.xl.text.subMode, c.mode);
    // Takes the font off the device so that the next case must send its own; the bytes of the
    // removal are then read and dropped.
    RemoveDownloadedFonts(state, fonts.softFonts);
    Bytes();
  }
}

// A 24-point bold simulation: before system 5.1 the bitmaps get margins of
// 1, 2, 2, 1; from 5.1 on the engine's bitmap is bold already.
TEST_F(BitmapTextTest, BoldSimulationMarginsFollowTheSystem) {
  core.properties[1335] = 1;
  // An em of 200 pixels, which at 600 dpi is 200 / 600 * 72 = 24 points.
  XFORMOBJ* size24 = Stand::Engine::CreateXform({200.0f / 2048, 0, 0, 200.0f / 2048, 0, 0});
  EngineTrueType plain(size24, u"DejaVu Sans", &dejavu, dejavu);
  EngineTrueType bold(size24, u"DejaVu Sans", &dejavu, dejavu, FO_SIM_BOLD);
  struct Case {
    Stand::OsVersion os;
    BoldMargins m;
  } cases[] = {{{5, 0, 2195, u"", 0, 0}, {1, 2, 2, 1}}, {{5, 1, 2600, u"Service Pack 3", 3, 0}, {}},
               {{10, 0, 19045, u"", 0, 0}, {}}};
  for (const Case& c : cases) {
    // Labels the case with one number: 50 for 5.0, 51 for 5.1 and 100 for 10.0.
    SCOPED_TRACE(c.os.major * 10 + c.os.minor);
    ASSERT_TRUE(Stand::SetOsVersion(c.os));
    ResetXlStateCache(state);
    ASSERT_TRUE(RenderTextOut(&target, &str, bold.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
    XlStream st = ReadXlFragment(Bytes());
    ASSERT_TRUE(st.ok) << st.error;
    const std::string name = FindOp(st, kOpBeginFontHeader)->Find(0xA8)->Text();
    // The ":B" comes from the font object's bold simulation flag, which keeps this font apart from
    // the plain one of the same size.
    EXPECT_EQ(name.substr(name.size() - 5), ":BM:B");
    const std::vector<uint8_t>& sent = FindOp(st, kOpReadChar)->data;
    EXPECT_EQ(sent, bold.CharData(43, c.m));
    const std::vector<uint8_t> thin = plain.CharData(43);
    // Bytes 6 and 7 of the character data hold the bitmap's width, high byte first.
    const uint16_t wide = uint16_t(sent[6] << 8 | sent[7]), narrow = uint16_t(thin[6] << 8 | thin[7]);
    EXPECT_GT(wide, narrow) << "bold either way";
    RemoveDownloadedFonts(state, fonts.softFonts);
    Bytes();
  }
  Stand::Engine::DestroyXform(size24);
}

// Cached glyph data of the positions is used as it stands; a glyph the
// engine cannot draw fails the run.
TEST_F(BitmapTextTest, CachedGlyphDataAndEngineFailures) {
  core.properties[1335] = 1;
  EngineTrueType tt(big, u"DejaVu Sans", &dejavu, dejavu);
  // Eight bytes of bitmap room, all ones. An image of 8 by 4 pixels needs 4 rows of one byte and
  // is therefore solid ink, unlike anything the engine would draw for this glyph.
  std::vector<uint8_t> block(sizeof(GLYPHBITS) + 8, 0xFF);
  auto* own = reinterpret_cast<GLYPHBITS*>(block.data());
  own->ptlOrigin = {0, -4};
  own->sizlBitmap = {8, 4};
  GLYPHDEF def = {};
  def.pgb = own;
  positions[1].pgdf = &def;
  // A different id from its neighbours', since glyphs are matched by id and a repeated 43 would
  // share the first glyph's place.
  positions[1].hg = 44;
  ASSERT_TRUE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(CountOp(st, kOpReadChar), 2);
  std::vector<uint8_t> want;
  ASSERT_TRUE(BitmapCharData(own, {}, want));
  EXPECT_EQ(FindOp(st, kOpReadChar, 1)->data, want);
  // Places follow the order of first use: glyph 43 gets 0, glyph 44 gets 1, and the last position
  // reuses 0.
  EXPECT_EQ(FindOp(st, 0xA8)->Find(0xAB)->values, (std::vector<double>{0, 1, 0}));

  // Drops the cached data again, leaving the engine as the source of whatever glyphs the next run
  // has to send.
  positions[1].pgdf = nullptr;
  positions[2].hg = 60000;  // past the font
  EXPECT_FALSE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  Bytes();
}

// A bitmap run of 1024 glyphs or more gets a table of its own size; a later
// run that would pass it starts the font again.
TEST_F(BitmapTextTest, LargeRunsAndRefills) {
  core.properties[1335] = 1;
  XFORMOBJ* small = Stand::Engine::CreateXform({0.01f, 0, 0, 0.01f, 0, 0});
  EngineTrueType tt(small, u"DejaVu Sans", &dejavu, dejavu);
  std::vector<GLYPHPOS> many(1100);
  std::u16string chars(1100, u'x');
  // Ids 1 to 1100 are all different, so none can share a place and 1100 characters have to be
  // sent.
  for (size_t i = 0; i < many.size(); ++i) many[i] = {static_cast<HGLYPH>(i + 1), nullptr, {LONG(600 + i), 600}};
  // A shallow copy of the fixture's string with its own count, positions and text. Within this
  // test the name hides the fixture's transform `big`.
  STROBJ big = str;
  big.cGlyphs = 1100;
  big.pgp = many.data();
  big.pwszOrg = chars.data();
  ASSERT_TRUE(RenderTextOut(&target, &big, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  // 1100 is above 1024, so the table is made exactly as large as the run and is full afterwards.
  EXPECT_EQ(FindOp(st, kOpReadFontHeader)->data, BuildBitmapFontHeader(309, 1100, 600, 600));
  EXPECT_EQ(CountOp(st, kOpReadChar), 1100);
  // Glyph 2000 was not in the large run and would need place 1101 of 1100. The font is removed and
  // begun again with the usual 1024 places, where this glyph gets place 0.
  for (auto& p : positions) p.hg = 2000;
  ASSERT_TRUE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  EXPECT_EQ(CountOp(st, kOpRemoveFont), 1) << "the full table is sent again";
  EXPECT_EQ(FindOp(st, kOpReadFontHeader)->data, BuildBitmapFontHeader(309, 1024, 600, 600));
  EXPECT_EQ(FindOp(st, 0xA8)->Find(0xAB)->values, (std::vector<double>{0, 0, 0}));
  Stand::Engine::DestroyXform(small);
}

// A 1-bit glyph image at 600 dpi: the offset of its top-left pixel from the
// glyph's origin, its size and rows of (width + 7) / 8 bytes.
struct InkImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> rows;
  // Tells whether the pixel at (x, y), measured from the glyph's origin, is inked. Points outside
  // the image are blank and are sorted out before `rows` is indexed. The leftmost pixel is the
  // highest bit: column 10 of a row is byte 1, bit 5.
  bool At(int x, int y) const {
    x -= left, y -= top;
    return x >= 0 && y >= 0 && x < width && y < height && (rows[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8) & 1);
  }
};

// How many 100-dpi cells of the line's box agree with the images placed at
// the positions, over the cells the images cover for the most part or
// hardly at all; and how many cells were counted and inked.
struct Agreement {
  int agree = 0, cells = 0, inked = 0;
};
// Samples 36 points in a cell, one for each 600-dpi pixel. The box must lie at non-negative
// coordinates, as the division by 6 would otherwise round toward the wrong cell.
Agreement CompareLine(const RenderedPage& page, const InkImage& glyph, const GLYPHPOS* positions, int count,
                      const RECTL& box) {
  Agreement a;
  for (int y = box.top / 6; y < box.bottom / 6; ++y)
    for (int x = box.left / 6; x < box.right / 6; ++x) {
      int covered = 0;
      for (int sy = 0; sy < 6; ++sy)
        for (int sx = 0; sx < 6; ++sx)
          for (int i = 0; i < count; ++i)
            if (glyph.At(x * 6 + sx - positions[i].ptl.x, y * 6 + sy - positions[i].ptl.y)) {
              ++covered;
              // Stops at the first image that covers the point, so overlapping glyphs do not count
              // it twice.
              break;
            }
      // Cells with 7 to 29 of 36 points covered lie on an edge, where the renderer's rounding
      // decides between black and white. They are left out of all three counts.
      if (covered > 6 && covered < 30) continue;
      const bool want = covered >= 30;
      a.inked += want;
      a.agree += want == (page.Gray(x, y) < 128);
      ++a.cells;
    }
  return a;
}

// The interpreter draws the bitmap glyphs where the engine's own bitmaps
// put them.
TEST_F(BitmapTextTest, BitmapLineRendersLikeTheEnginesGlyphs) {
  core.properties[1335] = 1;
  EngineTrueType tt(big, u"DejaVu Sans", &dejavu, dejavu);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_TRUE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  RenderedPage page = Render(100);
  ASSERT_TRUE(page.ok);
  HGLYPH g = 43;
  PVOID out = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(tt.font, FO_GLYPHBITS, 1, &g, &out), 1u);
  const GLYPHBITS* gb = static_cast<GLYPHDATA*>(out)->gdf.pgb;
  InkImage h{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->sizlBitmap.cx, gb->sizlBitmap.cy, {}};
  // The rows are packed to whole bytes, the layout InkImage expects, so they can be copied in one
  // piece.
  h.rows.assign(gb->aj, gb->aj + (h.width + 7) / 8 * h.height);
  const Agreement a = CompareLine(page, h, positions, 3, {580, 500, 840, 620});
  // Guards the comparison below: if the glyph image were empty, a blank page would agree with it
  // in full.
  EXPECT_GT(a.inked, 60);
  EXPECT_GT(a.agree, a.cells * 98 / 100) << a.agree << " of " << a.cells;
}

// Turned and mirrored fonts: the engine's bitmaps are drawn in their final
// orientation, so the device neither turns nor mirrors them again.
TEST_F(BitmapTextTest, TurnedAndMirroredBitmapsRenderAsTheEngineDrewThem) {
  core.properties[1335] = 1;
  struct Case {
    const char* what;
    XFORML m;
    POINTL step;
  } cases[] = {{"mirrored", {0.05f, 0, 0, -0.05f, 0, 0}, {80, 0}},
               {"90 degrees", {0, -0.05f, 0.05f, 0, 0, 0}, {0, -80}},
               {"180 degrees", {-0.05f, 0, 0, -0.05f, 0, 0}, {-80, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XFORMOBJ* xo = Stand::Engine::CreateXform(c.m);
    EngineTrueType tt(xo, u"DejaVu Sans", &dejavu, dejavu);
    // An "F" looks different after a turn or a flip, whereas the "H" of the other tests would hide
    // both.
    for (int i = 0; i < 3; ++i) positions[i] = {41, nullptr, {1200 + c.step.x * i, 1200 + c.step.y * i}};  // 'F'
    ResetXlStateCache(state);
    ASSERT_EQ(XlSetColorSpace(state, 1), 0);
    ASSERT_TRUE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
    // ComputeTextRunAttributes has to neutralise scale and angle for bitmaps; a -1 or 90 left here
    // would be applied on top of what the bitmap already shows.
    EXPECT_EQ(state.xl.text.scaleY, 1.0f);
    EXPECT_EQ(state.xl.text.angle, 0);
    RenderedPage page = Render(100);
    ASSERT_TRUE(page.ok);
    HGLYPH g = 41;
    PVOID out = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(tt.font, FO_GLYPHBITS, 1, &g, &out), 1u);
    const GLYPHBITS* gb = static_cast<GLYPHDATA*>(out)->gdf.pgb;
    InkImage f{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->sizlBitmap.cx, gb->sizlBitmap.cy, {}};
    f.rows.assign(gb->aj, gb->aj + (f.width + 7) / 8 * f.height);
    // The origins reach 160 pixels from (1200, 1200) in one of several directions, and this square
    // around that point takes in all of them.
    const Agreement a = CompareLine(page, f, positions, 3, {900, 900, 1500, 1500});
    EXPECT_GT(a.inked, 40);
    EXPECT_GT(a.agree, a.cells * 99 / 100) << a.agree << " of " << a.cells;
    RemoveDownloadedFonts(state, fonts.softFonts);
    Bytes();
    Stand::Engine::DestroyXform(xo);
  }
}

// A line in the TrueType soft font renders as FreeType renders the same
// glyphs from the original file at the same size.
TEST_F(BitmapTextTest, TrueTypeLineRendersLikeFreeType) {
  EngineTrueType tt(big, u"DejaVu Sans", &dejavu, dejavu);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_TRUE(RenderTextOut(&target, &str, tt.font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  RenderedPage page = Render(100);
  ASSERT_TRUE(page.ok);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Memory_Face(lib, dejavu.data(), static_cast<FT_Long>(dejavu.size()), 0, &face), 0);
  // CharSize 2048 x 0.05 = 102.4 pixels an em.
  ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(102.4 * 64), 72, 72), 0);
  // At 72 dpi a point is a pixel, so the size set above counts in pixels. Hinting is off to keep
  // the plain outline, and mono output gives the 1-bit rows InkImage needs.
  ASSERT_EQ(FT_Load_Glyph(face, 43, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO), 0);
  const FT_Bitmap& b = face->glyph->bitmap;
  // FreeType measures bitmap_top upward from the baseline, while page coordinates grow downwards,
  // hence the minus.
  InkImage h{face->glyph->bitmap_left, -face->glyph->bitmap_top, int(b.width), int(b.rows), {}};
  // Copied row by row because FreeType's pitch may be wider than the (width + 7) / 8 bytes in use.
  // This has to happen before the face, which owns the bitmap, is released.
  for (unsigned y = 0; y < b.rows; ++y)
    h.rows.insert(h.rows.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + (b.width + 7) / 8);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  const Agreement a = CompareLine(page, h, positions, 3, {580, 500, 840, 620});
  EXPECT_GT(a.inked, 60);
  EXPECT_GT(a.agree, a.cells * 98 / 100) << a.agree << " of " << a.cells;
}

}  // namespace
}  // namespace Qvpf::Testing
