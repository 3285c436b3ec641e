// The text hook body over a drawing state: colour and ROP, the run in a
// resident font, the opaque and extra rectangles.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "draw_test_support.h"
#include "font_test_support.h"
#include "stand/engine_font.h"
#include "stand/gdi.h"
#include "text_out.h"

namespace Qvpf::Testing {
namespace {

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
    ASSERT_EQ(BuildDeviceFontList(fonts), 1);
    state.fonts = &fonts;
    xform = Stand::Engine::CreateXform({0.1f, 0, 0, 0.1f, 0, 0});
    font = Stand::Engine::CreateFontObj(1, xform, FO_TYPE_DEVICE);
    str.cGlyphs = 3;
    str.pgp = positions;
    str.pwszOrg = text;
    str.rclBkGround = {600, 500, 800, 620};
  }
  void TearDown() override {
    Stand::Engine::DestroyFontObj(font);
    Stand::Engine::DestroyXform(xform);
    FreeDeviceFontList(fonts);
    HeapDestroy(fonts.heap);
    DrawFixture::TearDown();
  }

  FakeSource source;
  DeviceFontState fonts;
  XFORMOBJ* xform = nullptr;
  FONTOBJ* font = nullptr;
  GLYPHPOS positions[3] = {{0, nullptr, {600, 600}}, {0, nullptr, {660, 600}}, {0, nullptr, {720, 600}}};
  WCHAR text[4] = u"HQV";
  STROBJ str = {};
};

TEST_F(TextOutTest, RunWithOpaqueAndExtraRectangles) {
  BRUSHOBJ* black = Stand::Engine::CreateBrush(0x000000);
  BRUSHOBJ* gray = Stand::Engine::CreateBrush(0xC0C0C0);
  RECTL opaque = {800, 620, 580, 480};  // given reversed
  RECTL extra[] = {{600, 610, 780, 614}, {600, 560, 780, 563}, {0, 0, 0, 0}, {1, 1, 2, 2}};
  ASSERT_TRUE(RenderTextOut(&target, &str, font, nullptr, extra, &opaque, black, gray, nullptr, 0x0D0D));
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  std::vector<std::string> d = Describe(st);
  EXPECT_EQ(CountOp(st, kOpRectangle), 3) << "the opaque one and the two extra before the all-0 one";
  const XlOperator* first = FindOp(st, kOpRectangle);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Find(0x42)->values, (std::vector<double>{580, 480, 800, 620}));
  const XlOperator* text = FindOp(st, 0xA8);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Find(0xAB)->values, (std::vector<double>{'H', 'Q', 'V'}));
  const XlOperator* setFont = FindOp(st, kOpSetFont);
  ASSERT_NE(setFont, nullptr);
  EXPECT_EQ(setFont->Find(0xA8)->Text(), "Courier         ");
  // Mix 13 is ROP 240 (source copy).
  EXPECT_EQ(FindOp(st, kOpSetROP)->Find(0x2C)->values, std::vector<double>{240});

  // The interpreter draws the text black over the gray box.
  ResetXlStateCache(state);
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_TRUE(RenderTextOut(&target, &str, font, nullptr, extra, &opaque, black, gray, nullptr, 0x0D0D));
  RenderedPage page = Render(100);
  ASSERT_TRUE(page.ok);
  EXPECT_NEAR(page.Gray(790 / 6, 490 / 6), 192, 8) << "the opaque box";
  int dark = 0;
  for (int y = 530 / 6; y < 600 / 6; ++y)
    for (int x = 600 / 6; x < 780 / 6; ++x) dark += page.Gray(x, y) < 64;
  EXPECT_GT(dark, 30) << "the characters";
  EXPECT_LT(page.Gray(700 / 6, 612 / 6), 64) << "the underline";
  EXPECT_GT(page.Gray(1200 / 6, 1200 / 6), 250) << "nothing outside";
  Stand::Engine::DestroyBrush(black);
  Stand::Engine::DestroyBrush(gray);
}

TEST_F(TextOutTest, RefusalsAndSkippedPages) {
  BRUSHOBJ* black = Stand::Engine::CreateBrush(0x000000);
  SetLastError(0);
  EXPECT_FALSE(RenderTextOut(&target, nullptr, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_FALSE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
  state.job.jobFlags = kPageSkipped;
  EXPECT_TRUE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  EXPECT_TRUE(Bytes().empty());
  state.job.jobFlags = kJobAborted;
  EXPECT_FALSE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  state.job.jobFlags = 0;
  str.pwszOrg = nullptr;
  EXPECT_FALSE(RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D))
      << "a run without characters fails";
  Stand::Engine::DestroyBrush(black);
}

// A TrueType run goes out as a soft font: header, glyphs, then the text in
// the font's ":OL" name, drawn by the interpreter.
TEST_F(TextOutTest, TrueTypeRunIsSentAsASoftFont) {
  std::string path;
  std::ifstream pkg("/var/lib/dpkg/info/fonts-dejavu-core.list");
  for (std::string line; std::getline(pkg, line);)
    if (line.size() > 15 && line.compare(line.size() - 15, 15, "/DejaVuSans.ttf") == 0) path = line;
  ASSERT_FALSE(path.empty()) << "fonts-dejavu-core is not installed";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> block(sizeof(IFIMETRICS) + 40, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  ifi->dpwszFaceName = ifi->dpwszFamilyName = sizeof(IFIMETRICS);
  ifi->fwdUnitsPerEm = 1000;
  std::memcpy(block.data() + sizeof(IFIMETRICS), u"DejaVu Sans", 22);
  FONTOBJ* tt = Stand::Engine::CreateFontObj(0, xform, FO_TYPE_TRUETYPE);
  Stand::Engine::SetFontObjMetrics(tt, ifi);
  Stand::Engine::SetFontObjFile(tt, file.data(), static_cast<ULONG>(file.size()));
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

  ASSERT_TRUE(RenderTextOut(&target, &str, tt, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D));
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  EXPECT_EQ(CountOp(st, kOpBeginFontHeader), 0) << "the font is on the device already";
  EXPECT_EQ(CountOp(st, kOpReadChar), 0);
  RemoveDownloadedFonts(state, fonts.softFonts);
  EXPECT_EQ(CountOp(ReadXlFragment(Bytes()), kOpRemoveFont), 1);

  core.properties[1335] = 1;
  EXPECT_FALSE(RenderTextOut(&target, &str, tt, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D))
      << "bitmap soft fonts are not offered yet";
  Stand::Engine::DestroyBrush(black);
  Stand::Engine::DestroyFontObj(tt);
}

}  // namespace
}  // namespace Qvpf::Testing
