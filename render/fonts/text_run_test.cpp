// Text attributes from font transforms, PCL XL font names and the Text
// writer's order and caching, read back by the strict reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interpreter.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "test_support.h"
#include "text_run.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

// The face name lies in the same block right behind the header, where both name offsets point. It
// is copied without a terminator, so the zeros the block starts with end the string. An em of 1000
// units turns a transform scale of 0.1 into a character size of 100.
struct Metrics {
  std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(IFIMETRICS) + 200, 0);
  explicit Metrics(const std::u16string& face, USHORT selection = 0) {
    auto* m = reinterpret_cast<IFIMETRICS*>(block.data());
    m->dpwszFaceName = m->dpwszFamilyName = sizeof(IFIMETRICS);
    m->fwdUnitsPerEm = 1000;
    m->fsSelection = selection;
    std::memcpy(block.data() + sizeof(IFIMETRICS), face.data(), face.size() * 2);
  }
  IFIMETRICS* get() { return reinterpret_cast<IFIMETRICS*>(block.data()); }
};

// Holds one device font entry that `fonts` points to rather than copies, so a test can change
// `entry` after SetUp and the next Attributes call sees it. The cache reset in SetUp makes the
// first run of a test write its full set of attributes.
class TextRunTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
    entry.displayName = name;
    std::memcpy(entry.xlName, "Helvetica       ", 17);
    entry.symbolSet = 277;
    fonts.entries = &entry;
    fonts.entryCount = 1;
  }
  // Builds a font object around the transform for one call and destroys both again. `kind` is a
  // local copy that the call may change, and `kindOut` hands the changed value back. The result
  // holds only plain values and a character array, so it outlives the objects.
  TextRunAttributes Attributes(const XFORML& m, uint8_t kind, IFIMETRICS* ifi, FLONG type = FO_TYPE_DEVICE,
                               uint8_t* kindOut = nullptr) {
    XFORMOBJ* xo = Stand::Engine::CreateXform(m);
    FONTOBJ* fo = Stand::Engine::CreateFontObj(1, xo, type);
    // Two different ids let the EUDC names show which one was used: the outline name carries beef,
    // the bitmap name 2a.
    fo->iUniq = 0x2A;
    fo->iTTUniq = 0xBEEF;
    TextRunAttributes a;
    EXPECT_EQ(ComputeTextRunAttributes(fonts, fo, &kind, 0, ifi, a), 0);
    if (kindOut) *kindOut = kind;
    Stand::Engine::DestroyFontObj(fo);
    Stand::Engine::DestroyXform(xo);
    return a;
  }

  WCHAR name[10] = u"Helvetica";
  DeviceFontEntry entry;
  DeviceFontState fonts;
};

// The glyph handle and pointer stay empty, as the character codes reach WriteTextRun in an array
// of their own.
std::vector<GLYPHPOS> Positions(std::initializer_list<std::pair<LONG, LONG>> points) {
  std::vector<GLYPHPOS> v;
  for (auto& p : points) v.push_back(GLYPHPOS{0, nullptr, {p.first, p.second}});
  return v;
}

std::vector<std::string> Names(const std::vector<std::string>& described) {
  std::vector<std::string> out;
  for (const auto& d : described) out.push_back(d.substr(0, d.find(' ')));
  return out;
}

TEST_F(TextRunTest, DeviceFontRunWritesItsAttributesOnceInOrder) {
  Metrics ifi(u"Helvetica");
  // 12 points at 600 dpi over a 1000-unit em.
  TextRunAttributes a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunDeviceFont, ifi.get());
  EXPECT_EQ(a.angle, 0);
  EXPECT_FLOAT_EQ(a.charSize, 100.0f);
  EXPECT_FLOAT_EQ(a.scaleX, 1.0f);
  EXPECT_FLOAT_EQ(a.scaleY, 1.0f);
  EXPECT_FLOAT_EQ(a.shearX, 0.0f);
  EXPECT_STREQ(a.fontName, "Helvetica       ");
  EXPECT_EQ(a.symbolSet, 277);

  auto pos = Positions({{100, 200}, {150, 200}, {210, 200}});
  const uint16_t codes[] = {'A', 'B', 'C'};
  ASSERT_EQ(WriteTextRun(state, nullptr, 3, pos.data(), codes, a), 0);
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  std::vector<std::string> d = Describe(st);
  EXPECT_EQ(Names(d), (std::vector<std::string>{"SetCharBoldValue", "SetCharShear", "SetCharScale", "SetCharSubMode",
                                                "SetCharAttributes", "SetFont", "SetCursor", "SetCharAngle", "Text"}));
  const XlOperator& font = st.operators[5];
  EXPECT_EQ(font.Find(0xA8)->Text(), "Helvetica       ");
  EXPECT_EQ(font.Find(0xA6)->values, std::vector<double>{100.0});
  EXPECT_EQ(font.Find(0xAA)->values, std::vector<double>{277});
  const XlOperator& text = st.operators[8];
  EXPECT_EQ(text.Find(0xAB)->values, (std::vector<double>{'A', 'B', 'C'}));
  // Each spacing is the distance to the next glyph: 150 - 100 = 50, 210 - 150 = 60, then 0 for the
  // last glyph, which has no successor. All three share y 200, so there is no y array (0xB0).
  EXPECT_EQ(text.Find(0xAF)->values, (std::vector<double>{50, 60, 0}));
  EXPECT_EQ(text.Find(0xB0), nullptr);

  ASSERT_EQ(WriteTextRun(state, nullptr, 3, pos.data(), codes, a), 0);
  EXPECT_EQ(Names(Ops()), (std::vector<std::string>{"SetCursor", "Text"}));

  ResetXlStateCache(state);
  ASSERT_EQ(WriteTextRun(state, nullptr, 3, pos.data(), codes, a), 0);
  EXPECT_EQ(Ops().size(), 9u) << "a reset makes every attribute stale";
}

TEST_F(TextRunTest, TransformsGiveAngleScaleAndShear) {
  Metrics ifi(u"Helvetica");
  // The x axis goes to (0, -0.1), which counts as 90 degrees. The axes keep the length 0.1, so the
  // size is still 0.1 * 1000 = 100.
  TextRunAttributes turned = Attributes({0, -0.1f, 0.1f, 0, 0, 0}, kRunDeviceFont, ifi.get());
  EXPECT_EQ(turned.angle, 90);
  EXPECT_FLOAT_EQ(turned.charSize, 100.0f);
  EXPECT_FLOAT_EQ(turned.scaleY, 1.0f);
  TextRunAttributes mirrored = Attributes({0.1f, 0, 0, -0.1f, 0, 0}, kRunDeviceFont, ifi.get());
  EXPECT_EQ(mirrored.angle, 0);
  EXPECT_FLOAT_EQ(mirrored.scaleY, -1.0f);

  TextRunAttributes d;
  const float sx = 2.0f, sy = 3.0f;
  DecomposeFontTransform(sx, 0, 0.70710678f * sy, 0.70710678f * sy, d);  // axes 45 degrees apart
  EXPECT_EQ(d.angle, 0);
  // The second axis is (2.121, 2.121). Its part across the first axis is the y scale, 2.121; its
  // part along the first axis, divided by the x scale and negated, is the shear, -2.121 / 2 =
  // -1.061.
  EXPECT_NEAR(d.shearX, -0.7071 * sy / sx, 1e-4);
  EXPECT_NEAR(d.scaleY, 0.7071 * sy, 1e-4);
  EXPECT_NEAR(d.scaleX, sx, 1e-6);

  struct {
    float x, y;
    int32_t deg;
  } const angles[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, 0}, {1, 1}, {-1, 1}, {1, -1}, {1, 1e-9f}};
  // Directions below the x axis wrap into 0-359, so (1, -1) gives 315 and not -45. The zero vector
  // has no direction and gives 0, as does an angle too small to reach one degree.
  const int32_t want[] = {0, 90, 180, 270, 0, 45, 135, 315, 0};
  for (size_t i = 0; i < sizeof angles / sizeof angles[0]; ++i)
    EXPECT_EQ(VectorAngleDegrees(angles[i].x, angles[i].y), want[i]) << i;

  // Engine simulations on an outline and on a bitmap run.
  Metrics tt(u"Arial");
  TextRunAttributes sim = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunTrueType, tt.get(),
                                     FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC);
  // The transform has no slant, so the shear and the bold value come from the two FO_SIM flags
  // alone.
  EXPECT_FLOAT_EQ(sim.shearX, 0.3162f);
  EXPECT_FLOAT_EQ(sim.boldValue, 0.015f);
}

TEST_F(TextRunTest, SpacingArrays) {
  Metrics ifi(u"Helvetica");
  TextRunAttributes a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunDeviceFont, ifi.get());
  const uint16_t codes[] = {1, 2, 3};
  // Returns a copy, because the stream it is taken from ends with the call. Text closes a run, so
  // the last operator is the one wanted.
  auto lastText = [&]() {
    XlStream st = ReadXlFragment(Bytes());
    EXPECT_TRUE(st.ok) << st.error;
    return st.operators.back();
  };
  // ulCharInc gives the run one fixed advance and SO_REVERSED makes it negative. The last glyph
  // gets -40 too, where distances between positions would end in 0.
  STROBJ fixed = {};
  fixed.ulCharInc = 40;
  fixed.flAccel = SO_HORIZONTAL | SO_REVERSED;
  auto row = Positions({{300, 10}, {260, 10}, {220, 10}});
  ASSERT_EQ(WriteTextRun(state, &fixed, 3, row.data(), codes, a), 0);
  XlOperator t = lastText();
  EXPECT_EQ(t.Find(0xAF)->values, (std::vector<double>{-40, -40, -40}));
  EXPECT_EQ(t.Find(0xB0), nullptr);

  auto column = Positions({{50, 10}, {50, 60}, {50, 130}});
  ASSERT_EQ(WriteTextRun(state, nullptr, 3, column.data(), codes, a), 0);
  t = lastText();
  EXPECT_EQ(t.Find(0xAF), nullptr);
  EXPECT_EQ(t.Find(0xB0)->values, (std::vector<double>{50, 70, 0}));

  auto slope = Positions({{0, 0}, {10, 5}, {30, 15}});
  ASSERT_EQ(WriteTextRun(state, nullptr, 3, slope.data(), codes, a), 0);
  t = lastText();
  EXPECT_EQ(t.Find(0xAF)->values, (std::vector<double>{10, 20, 0}));
  EXPECT_EQ(t.Find(0xB0)->values, (std::vector<double>{5, 10, 0}));

  // A single glyph has no advance to state, so the array is one 0 even though ulCharInc is 40.
  ASSERT_EQ(WriteTextRun(state, &fixed, 1, row.data(), codes, a), 0);
  t = lastText();
  EXPECT_EQ(t.Find(0xAF)->values, std::vector<double>{0});
}

TEST_F(TextRunTest, SoftFontNames) {
  // 0x21 sets the bold and the italic selection bits, which become the suffixes :B and :I.
  Metrics boldItalic(u"Arial", 0x21);
  TextRunAttributes a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunTrueType, boldItalic.get(), FO_TYPE_TRUETYPE);
  EXPECT_STREQ(a.fontName, "Arial:OL:B:I");
  EXPECT_EQ(a.symbolSet, 590);
  EXPECT_EQ(a.writingMode, 0);

  Metrics eudc(u"EUDC");
  a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunTrueType, eudc.get(), FO_TYPE_TRUETYPE);
  EXPECT_STREQ(a.fontName, "EUDC:beef:OL");

  Metrics plain(u"Arial");
  // The y axis has length 0.2, giving the size 0.2 * 1000 = 200; the x axis has 0.1, giving the x
  // scale 0.1 / 0.2 = 0.5. The name carries size, angle and scale, so bitmaps made for another
  // transform get another name.
  a = Attributes({0, -0.1f, 0.2f, 0, 0, 0}, kRunBitmap, plain.get(), FO_TYPE_TRUETYPE | FO_SIM_BOLD);
  // Size 200 (0x43480000), angle 90, x scale 0.5 (0x3F000000).
  EXPECT_STREQ(a.fontName, "Arial:43480000:0090:3F000000:BM:B");
  EXPECT_EQ(a.symbolSet, 309);
  EXPECT_EQ(a.angle, 0);
  EXPECT_FLOAT_EQ(a.scaleX, 1.0f);
  EXPECT_FLOAT_EQ(a.boldValue, 0.0f) << "the bitmaps carry the simulation";

  a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunBitmap, eudc.get(), FO_TYPE_TRUETYPE);
  EXPECT_EQ(std::string(a.fontName).rfind("EUDC:2a:", 0), 0u) << a.fontName;

  Metrics vertical(u"@Mincho");
  uint8_t kind = 0;
  a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunTrueType, vertical.get(), FO_TYPE_TRUETYPE, &kind);
  EXPECT_EQ(kind, kRunBitmap) << "an @ face to be downloaded goes as bitmaps";
  EXPECT_EQ(a.writingMode, 1);
  EXPECT_EQ(a.subMode, 1);
}

// The interpreter draws a run in its resident Courier where the cursor put
// it, and the second run of the same font only moves the cursor.
TEST_F(TextRunTest, ResidentFontRunRendersOnThePage) {
  Metrics ifi(u"Courier");
  std::memcpy(entry.xlName, "Courier         ", 17);
  entry.symbolSet = 590;
  TextRunAttributes a = Attributes({0.1f, 0, 0, 0.1f, 0, 0}, kRunDeviceFont, ifi.get());
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_EQ(XlSetBrushGray(state, 0), 0);
  // Four glyphs 60 units apart, which is Courier's advance of 0.6 em at size 100, fill x 600 to
  // 840.
  auto line1 = Positions({{600, 600}, {660, 600}, {720, 600}, {780, 600}});
  auto line2 = Positions({{600, 1200}, {660, 1200}, {720, 1200}, {780, 1200}});
  const uint16_t codes[] = {'H', 'H', 'H', 'H'};
  ASSERT_EQ(WriteTextRun(state, nullptr, 4, line1.data(), codes, a), 0);
  ASSERT_EQ(WriteTextRun(state, nullptr, 4, line2.data(), codes, a), 0);
  std::vector<uint8_t> job = FrameA4Page(Bytes());
  XlStream st = ReadXlStream(job);
  ASSERT_TRUE(st.ok) << st.error;
  RenderedPage page = RenderFirstPage(job, 100);
  ASSERT_TRUE(page.ok) << page.error << page.diagnostics;
  EXPECT_EQ(page.diagnostics, "");
  // Counts dark pixels in a box given in device units. At 600 units an inch and a page rendered at
  // 100 dpi, six units make one pixel, so the first box covers 40 by 12 pixels.
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0 / 6; y < y1 / 6; ++y)
      for (int x = x0 / 6; x < x1 / 6; ++x) n += page.Gray(x, y) < 128;
    return n;
  };
  EXPECT_GT(dark(600, 530, 840, 600), 40) << "the first line above its baseline";
  EXPECT_GT(dark(600, 1130, 840, 1200), 40) << "the second line";
  EXPECT_EQ(dark(600, 620, 840, 1100), 0) << "nothing between the lines";
  EXPECT_EQ(dark(900, 400, 1500, 1300), 0) << "nothing right of four characters";
}

}  // namespace
}  // namespace Qvpf::Testing
