// Device fonts from records built byte by byte: the lists, the metrics block
// and its layout, the width lookup order, extents and the default font.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core_double.h"
#include "device_fonts.h"
#include "font_test_support.h"
#include "text_run.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "stand/gdi.h"
#include "win/kernel.h"

namespace Qvpf::Testing {
namespace {

// Feeds synthetic font records to the device-font code and checks the lists, metrics and query
// results it gives back. A typical test adds Spec records to the fake source, runs
// BuildDeviceFontList, then reads state or calls the query functions on it. The fixture ties one
// heap, one core double and one fake source to that state, and records must be added before the
// build that is to see them. Metrics indexes and engine face numbers start at 1 while
// state.entries starts at 0, so face 2 is entries[1]. The width reader and IntHypot are tested
// without a list.
class DeviceFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.heap = HeapCreate(0, 0, 0);
    state.core = &core;
    state.source = &source;
    // Property 20 is the resolution the size checks below count on: at 600 pixels per inch a
    // 12-point font is 12 * 600 / 72 = 100 pixels high.
    core.properties[20] = 600;
    // The family list lives outside the fixture, so it is emptied here to keep one test's
    // installed families from hiding records in the next.
    Stand::Gdi::SetFontFamilies({});
  }
  void TearDown() override {
    // The list has to go before the heap, because freeing it afterwards would touch a heap that no
    // longer exists.
    FreeDeviceFontList(state);
    HeapDestroy(state.heap);
  }
  // The index is 1-based. A missing block is reported as a failure, but the zeroed static stands
  // in for it so that the caller's field checks go on instead of dereferencing null.
  const IFIMETRICS& Ifi(uint32_t index) {
    const IFIMETRICS* m = DeviceFontMetrics(state, index);
    EXPECT_NE(m, nullptr);
    static IFIMETRICS empty = {};
    return m ? *m : empty;
  }
  // The offset counts bytes from the start of the metrics, not characters, hence the cast to bytes
  // before it is added. The string is read up to its terminator.
  std::u16string IfiString(const IFIMETRICS& m, PTRDIFF off) {
    return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(&m) + off));
  }

  CoreDouble core;
  FakeSource source;
  DeviceFontState state;
};

TEST_F(DeviceFontTest, ListsOfferedAndKeptRecords) {
  EXPECT_EQ(BuildDeviceFontList(state), 0) << "no record";
  EXPECT_EQ(state.offeredCount, 0u);

  Spec a;
  a.face = "Alpha", a.key = "Fam";
  // The copy keeps the key "Fam", so this record differs from the first in face name alone and
  // must not be offered a second time.
  Spec b = a;
  b.face = "Alpha Bold";
  Spec c;
  c.face = "Gamma", c.key = "Gam";
  source.Add(a);
  source.Add(b);
  source.Add(c);
  // "Alpha" is installed with type 1, not as TrueType, and so does not block the record of that
  // name; "Gamma" is TrueType and does. That leaves the first record as the one offered.
  Stand::Gdi::SetFontFamilies({{u"Gamma", TRUETYPE_FONTTYPE}, {u"Other", TRUETYPE_FONTTYPE}, {u"Alpha", 1}});
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  EXPECT_EQ(state.offeredCount, 1u) << "same key once; an installed TrueType family not offered";
  // offeredRecords holds 1-based record numbers, so 1 is the first record and 0 marks an unused
  // slot.
  EXPECT_EQ(state.offeredRecords[0], 1);
  EXPECT_EQ(state.offeredRecords[1], 0);
  ASSERT_EQ(state.entryCount, 3u);
  EXPECT_EQ(std::u16string(state.entries[1].displayName), u"Alpha Bold");
  EXPECT_EQ(std::u16string(state.entries[2].displayName), u"Gamma");
  EXPECT_EQ(state.entries[2].fontId, 0x1Au);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(&Ifi(1)) + 192)),
            u"Alpha");

  // Without the desktop's context nothing is offered, the entries stay.
  Stand::Gdi::FailGetDC(1);
  // The second build runs on the same state and has to replace the earlier lists: offeredCount
  // drops from 1 to 0, and entryCount is 3 again, not 6.
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  EXPECT_EQ(state.offeredCount, 0u);
  EXPECT_EQ(state.entryCount, 3u);
}

TEST_F(DeviceFontTest, ListNameAndSymbolSetCarryOverToRecordsWithoutAList) {
  Spec a, b, c;
  a.key = "A", b.key = "B", c.key = "C";
  // The name has 17 characters and the entry keeps 16, so the final "!" is lost.
  source.Add(a, u"", u"XLFaceNameLonger!", 309);
  source.Add(b);
  // This record has a list of its own, which ends the carry-over from the first. Its symbol set 0
  // comes out as 590 rather than 309.
  source.Add(c, u"", u"Other", 0);
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  EXPECT_STREQ(state.entries[0].xlName, "XLFaceNameLonger");
  EXPECT_EQ(state.entries[0].symbolSet, 309);
  EXPECT_STREQ(state.entries[1].xlName, "XLFaceNameLonger");
  EXPECT_EQ(state.entries[1].symbolSet, 309);
  EXPECT_EQ(state.entries[2].symbolSet, 590);
}

// One row gives a record's Spec and the metrics fields expected from it. Fields that come out the
// same for the whole table are checked in the loop instead.
struct IfiCase {
  const char* what;
  Spec spec;
  ULONG flInfo;
  USHORT weight;
  BYTE panoseWeight, family, serif, proportion;
  FWORD strikePos;
  WCHAR wcFirst, wcLast;
};

TEST_F(DeviceFontTest, MetricsTable) {
  // Lets a row state just the fields it changes; everything else keeps the Spec defaults.
  auto make = [](auto f) {
    Spec s;
    f(s);
    return s;
  };
  // Weights 0 and 1200 both come back as 400, while 700 is kept. The panose weight is the weight /
  // 100 + 1, so 400 gives 5 and 700 gives 8. The last two rows sit on either side of a limit in
  // the strikeout rule: basis 880 is halved to 440, but 881 is quartered to 220.
  const IfiCase cases[] = {
      {"variable swiss", make([](Spec&) {}), 0x82010, 400, 5, 0, 11, 0, 300, 0, 0x2122},
      {"fixed modern", make([](Spec& s) { s.pitchFamily = 0x30; }), 0x482010 | 0x1000, 400, 5, 0, 0, 3, 300, 0,
       0x2122},
      {"fixed charset 128", make([](Spec& s) { s.pitchFamily = 0x30, s.charset = 128; }), 0x10482010, 400, 5, 0, 0, 3,
       300, 0, 0xFFE5},
      {"weight 0", make([](Spec& s) { s.weight = 0, s.pitchFamily = 0x12; }), 0x82010, 400, 5, 0, 0, 0, 300, 0,
       0x2122},
      {"weight 1200", make([](Spec& s) { s.weight = 1200, s.pitchFamily = 0x42; }), 0x82010, 400, 5, 3, 0, 0, 300, 0,
       0x2122},
      {"bold decorative", make([](Spec& s) { s.weight = 700, s.pitchFamily = 0x52; }), 0x82010, 700, 8, 4, 0, 0, 300,
       0, 0x2122},
      {"other family", make([](Spec& s) { s.pitchFamily = 0x72, s.strikeBasis = 880; }), 0x82010, 400, 5, 1, 1, 0, 440,
       0, 0x2122},
      {"strike 881", make([](Spec& s) { s.strikeBasis = 881; }), 0x82010, 400, 5, 0, 11, 0, 220, 0, 0x2122},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Dropping the previous row's record keeps the current one at index 1.
    source.records.clear();
    source.Add(c.spec);
    ASSERT_EQ(BuildDeviceFontList(state), 1);
    const IFIMETRICS& m = Ifi(1);
    // Face and family names have seven characters each. The face starts at 192, the family at 192
    // + 14 + 2 = 208, and the simulation block at 208 + 14 + 2 = 224, which is 196 + 28. Another
    // 72 bytes bring the total to 296.
    EXPECT_EQ(m.cjThis, 268u + 2 * 14);
    EXPECT_EQ(m.flInfo, c.flInfo);
    EXPECT_EQ(m.usWinWeight, c.weight);
    EXPECT_EQ(m.panose.bWeight, c.panoseWeight);
    EXPECT_EQ(m.panose.bFamilyType, c.family);
    EXPECT_EQ(m.panose.bSerifStyle, c.serif);
    EXPECT_EQ(m.panose.bProportion, c.proportion);
    EXPECT_EQ(m.fwdStrikeoutPosition, c.strikePos);
    EXPECT_EQ(m.wcFirstChar, c.wcFirst);
    EXPECT_EQ(m.wcLastChar, c.wcLast);
    EXPECT_EQ(m.fsType, 2);
    EXPECT_EQ(m.dpwszFaceName, 192);
    EXPECT_EQ(m.dpwszFamilyName, 192 + 2 * 7 + 2);
    EXPECT_EQ(m.dpFontSim, 196 + 2 * 14);
    EXPECT_EQ(m.fwdWinAscender, 800);
    EXPECT_EQ(m.fwdWinDescender, 200);
    EXPECT_EQ(m.fwdTypoDescender, -200);
    EXPECT_EQ(m.fwdMacLineGap, 100);
    EXPECT_EQ(m.fwdUnderscorePosition, -25);
    EXPECT_EQ(m.rclFontBox.bottom, -200);
    EXPECT_EQ(std::memcmp(m.achVendId, "Unkn", 4), 0);
    // Offsets nest here: dpFontSim counts from the metrics, while dpBold and dpItalic count from
    // the FONTSIM itself.
    const auto* sim = reinterpret_cast<const FONTSIM*>(reinterpret_cast<const uint8_t*>(&m) + m.dpFontSim);
    const auto* bold = reinterpret_cast<const FONTDIFF*>(reinterpret_cast<const uint8_t*>(sim) + sim->dpBold);
    // The simulated bold adds 300 without a ceiling, so the 700 row expects 1000, whereas the
    // panose weight rises by one step.
    EXPECT_EQ(bold->usWinWeight, c.weight + 300);
    EXPECT_EQ(bold->bWeight, c.panoseWeight + 1);
    EXPECT_EQ(bold->fsSelection & 0x20, 0x20);
    const auto* italic = reinterpret_cast<const FONTDIFF*>(reinterpret_cast<const uint8_t*>(sim) + sim->dpItalic);
    EXPECT_EQ(italic->ptlCaret.x, 1);
    EXPECT_EQ(italic->ptlCaret.y, 3);
  }
}

// Names of 40 characters are cut to 31 plus a terminator in the metrics, giving 268 + 2 * 62 = 392
// bytes. The display name in the entry has its own limit of 32.
TEST_F(DeviceFontTest, LongNamesStayInsideTheMetricsSlot) {
  Spec s;
  s.face = std::string(40, 'F');
  s.key = std::string(40, 'K');
  source.Add(s);
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  const IFIMETRICS& m = Ifi(1);
  EXPECT_EQ(m.cjThis, 392u);
  EXPECT_EQ(IfiString(m, m.dpwszFaceName), std::u16string(31, u'F'));
  EXPECT_EQ(IfiString(m, m.dpwszFamilyName), std::u16string(31, u'K'));
  EXPECT_EQ(std::u16string(state.entries[0].displayName), std::u16string(32, u'F'));
}

TEST_F(DeviceFontTest, InfoBlockLayoutAndKerningByCharsetCodePage) {
  Spec s;
  s.charset = 128;
  // The four bytes of a pair are the first code, the second code and a signed 16-bit amount, low
  // byte first: F6 FF is 0xFFF6, or -10.
  s.kerning = {{{0x41, 0xB1, 0xF6, 0xFF}}, {{0x20, 0x42, 5, 0}}};
  source.Add(s);
  Spec t = s;
  // A different key is needed as well as a different charset, since a second record with the same
  // key would not be offered.
  t.key = "Other", t.charset = 0;
  source.Add(t);
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  ASSERT_EQ(state.offeredCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint8_t* block = state.offered[i];
    DeviceFontInfoHeader h;
    std::memcpy(&h, block, sizeof h);
    EXPECT_EQ(h.version, 0x10000u);
    // The metrics slot has a fixed size: 1088 - 696 = 392 bytes, just the length that the longest
    // names need.
    EXPECT_EQ(h.ifiOffset, 696u);
    EXPECT_EQ(h.kerningOffset, 1088u);
    EXPECT_EQ(h.kerningCount, 2u);
    EXPECT_EQ(h.fontId, 0x1Au);
    // Two pairs of 6 bytes are followed by a zeroed pair that ends the list, so the copied record
    // adds to 1088 + 12 + 6 = 1106.
    EXPECT_EQ(h.totalSize, 1088u + 2 * 6 + 6 + h.recordSize);
    EXPECT_EQ(std::memcmp(block + h.recordOffset, source.records[i].block.data(), h.recordSize), 0);
    FD_KERNINGPAIR p[3];
    std::memcpy(p, block + 1088, sizeof p);
    EXPECT_EQ(p[0].wcFirst, u'A');
    EXPECT_EQ(p[0].wcSecond, i == 0 ? 0xFF71 : 0x00B1) << "932 for charset 128, else 1252";
    EXPECT_EQ(p[0].fwdKern, -10);
    EXPECT_EQ(p[1].fwdKern, 5);
    EXPECT_EQ(p[2].wcFirst, 0);
    EXPECT_EQ(p[2].fwdKern, 0);
  }
}

// The width lookup order over a record with every table.
TEST_F(DeviceFontTest, WidthLookupOrder) {
  RecordBuilder r;
  r.u8(35, 0x20);
  r.u8(36, 0x22);
  // The direct table has one width per code from 0x20 to 0x22, so its index is the code minus the
  // first code.
  uint32_t direct = r.addWords({100, 0x8000 | 5, 300});
  r.u32(63, direct);
  uint32_t ext = r.add(std::vector<uint8_t>(18, 0));
  r.u16(83, static_cast<uint16_t>(ext));
  // A count comes first, then first code, last code and width for a whole range; the second range
  // carries bit 15 in its width.
  uint32_t range = r.addWords({2, 0x100, 0x1FF, 700, 0x300, 0x3FF, 0x8000 | 9});
  r.setDwordAt(ext + 6, range);
  uint32_t arr = r.addWords({11, 12, 13});
  // The range 0x400 to 0x402 points to an array of widths by a 32-bit offset stored low word
  // first. Code 0x401 takes element 1 of that array, which is 12.
  uint32_t indirect = r.addWords({0, 0, 1, 0x400, 0x402, static_cast<uint16_t>(arr), static_cast<uint16_t>(arr >> 16)});
  r.setDwordAt(ext + 10, indirect);
  uint32_t pair = r.addWords({3, 0x150, 1500, 0x500, 1600, 0x600, 1700});
  r.setDwordAt(ext + 14, pair);

  WidthTableReader reader;
  // Table offsets count from 6 bytes into the buffer, so the length has to shrink by the same 6.
  reader.body = r.b.data() + 6;
  reader.length = static_cast<uint32_t>(r.b.size() - 6);
  reader.valid = 1;
  reader.first = 0x20, reader.last = 0x22;
  reader.direct = direct;
  reader.extended = ext;
  reader.range = range, reader.rangeCount = 2;
  reader.indirect = indirect, reader.indirectCount = 1;
  reader.pair = pair, reader.pairCount = 3;
  struct {
    uint16_t code, width;
  } const cases[] = {
      {0x20, 100}, {0x21, 0},     {0x22, 300},    // direct, bit 15 as 0
      {0x150, 1500},                              // the pair table before the range
      {0x151, 700},                               // range
      {0x600, 1700},                              // last pair entry
      {0x305, 0xFFFF},                            // bit-15 range width: not found
      {0x401, 12},                                // indirect
      {0x700, 0xFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDeviceFontCharWidth(reader, c.code), c.width) << std::hex << c.code;

  // The pair table does hold 0x150, yet a code within first..last is not looked up there, so the
  // answer is 0xFFFF and not 1500.
  WidthTableReader noDirect = reader;
  noDirect.direct = 0;
  noDirect.first = 0x140, noDirect.last = 0x160;
  EXPECT_EQ(GetDeviceFontCharWidth(noDirect, 0x150), 0xFFFF) << "inside first..last without a direct table";

  WidthTableReader past = reader;
  // The count and the first code take 4 bytes, so the read runs past the end. That returns 0 and
  // clears valid, unlike 0xFFFF, which means a code without a width. A copy is used because the
  // lookup changes the reader.
  past.length = pair + 4;  // the pair table is cut after its first code
  EXPECT_EQ(GetDeviceFontCharWidth(past, 0x600), 0);
  EXPECT_EQ(past.valid, 0u);
}

// The result is rounded up, so the root of 2 gives 2 and 141421.36 gives 141422. The last case
// also has a sum of squares of 20,000,000,000, too large for 32 bits. Signs do not matter.
TEST_F(DeviceFontTest, IntHypot) {
  EXPECT_EQ(IntHypot(3, 4), 5u);
  EXPECT_EQ(IntHypot(0, -7), 7u);
  EXPECT_EQ(IntHypot(-9, 0), 9u);
  EXPECT_EQ(IntHypot(1, 1), 2u);
  EXPECT_EQ(IntHypot(100000, 100000), 141422u);
}

TEST_F(DeviceFontTest, ExtentsAndLeadings) {
  Spec swiss;  // ascender 800, descender 200: no internal leading
  Spec fixed;
  fixed.key = "Fixed", fixed.pitchFamily = 0x30;
  source.Add(swiss);
  source.Add(fixed);
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  // The expected leading is whole pixels times 16, and the division truncates first: 12 points
  // give 1200 / 72 = 16, then 256; 13 points give 25, then 400. The fixed-pitch face gets none.
  struct {
    uint32_t face;
    int points;
    LONG ext;
  } const cases[] = {{1, 12, 2 * 600 / 72 * 16}, {1, 13, 3 * 600 / 72 * 16}, {1, 14, 4 * 600 / 72 * 16}, {2, 12, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    // A point is 600/72 pixels; the em is 1000 units.
    const float scale = c.points * 600.0f / 72.0f / 1000.0f;
    XFORMOBJ* xo = Stand::Engine::CreateXform({scale, 0, 0, scale, 0, 0});
    FONTOBJ* fo = Stand::Engine::CreateFontObj(c.face, xo);
    // Without a buffer the call returns the size needed, the same 124 it returns after filling
    // one.
    EXPECT_EQ(RenderQueryFontData(&state, fo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
    FD_DEVICEMETRICS m = {};
    ASSERT_EQ(RenderQueryFontData(&state, fo, QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
    EXPECT_EQ(m.lNonLinearExtLeading, c.ext);
    EXPECT_EQ(m.lNonLinearIntLeading, 0);
    EXPECT_FLOAT_EQ(m.pteBase.x, 1.0f);
    EXPECT_FLOAT_EQ(m.pteSide.y, -1.0f);
    EXPECT_EQ(m.lD, c.face == 2 ? static_cast<LONG>(m.cxMax) : 0);

    GLYPHDATA g = {};
    EXPECT_EQ(RenderQueryFontData(&state, fo, QFD_GLYPHANDBITMAP, 0x41, &g, nullptr, 0), 0);
    const LONG w = 400 + 0x41;
    const int64_t L = static_cast<int64_t>(std::lround(4096 * scale * 16));
    // Widths are in sixteenths of a pixel, rounded to whole pixels. At 12 points the scale is 0.1
    // and L is 6554; with w = 465 the shift leaves 744, or 46.5 pixels, and rounding makes that
    // 752, or 47.
    EXPECT_EQ(g.fxD, static_cast<FIX>(((L * w >> 12) + 8) & ~15));
    EXPECT_EQ(g.ptqD.x.u.HighPart, g.fxD);
    EXPECT_GT(g.fxInkTop, 0);
    EXPECT_LT(g.fxInkBottom, 0);
    Stand::Engine::DestroyFontObj(fo);
    Stand::Engine::DestroyXform(xo);
  }

  XFORMOBJ* xo = Stand::Engine::CreateXform({0.1f, 0, 0, 0.1f, 0, 0});
  // With two records the valid faces are 1 and 2, so these are the values just outside at both
  // ends.
  for (ULONG face : {0u, 3u}) {
    FONTOBJ* fo = Stand::Engine::CreateFontObj(face, xo);
    // Clearing the last error shows that the 87 comes from this call and is not left over from an
    // earlier one.
    SetLastError(0);
    EXPECT_EQ(RenderQueryFontData(&state, fo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), 87u);
    Stand::Engine::DestroyFontObj(fo);
  }
  FONTOBJ* fo = Stand::Engine::CreateFontObj(1, xo);
  SetLastError(0);
  // The face and transform are valid here, which leaves the query mode 2 as the sole reason for
  // failure.
  EXPECT_EQ(RenderQueryFontData(&state, fo, 2, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), 87u);
  FONTOBJ* noXform = Stand::Engine::CreateFontObj(1, nullptr);
  EXPECT_EQ(RenderQueryFontData(&state, noXform, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
  Stand::Engine::DestroyFontObj(noXform);
  Stand::Engine::DestroyFontObj(fo);
  Stand::Engine::DestroyXform(xo);
}

// The resource holds offsets and handles as raw bytes, and the returned set must have working
// pointers: run 0 takes handles 10 and 11, run 1 takes 12. The second query has to return the same
// pointer without reading the resource again. Other charsets use the source's default set.
TEST_F(DeviceFontTest, GlyphSetOfCharset128ComesFromTheResourceOnce) {
  Spec j;
  j.charset = 128;
  Spec w;
  w.key = "Western";
  source.Add(j);
  source.Add(w);
  // Two runs: 'A'..'B' and 0xFF61 (one glyph).
  source.resource = {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,  // size, accel, glyphs, runs
                     0x41, 0, 2, 0, 0, 0, 0, 0, 0x61, 0xFF, 1, 0, 0, 0, 0, 0,
                     10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0};
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  FD_GLYPHSET* gs = RenderQueryFontTree(state, 1);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->cRuns, 2u);
  EXPECT_EQ(gs->cGlyphsSupported, 3u);
  EXPECT_EQ(gs->awcrun[1].wcLow, 0xFF61);
  EXPECT_EQ(gs->awcrun[1].phg[0], 12u);
  EXPECT_EQ(gs->awcrun[0].phg[1], 11u);
  EXPECT_EQ(RenderQueryFontTree(state, 1), gs);
  EXPECT_EQ(source.resourceReads, 1);
  EXPECT_EQ(RenderQueryFontTree(state, 2), &source.defaultSet);
  EXPECT_EQ(RenderQueryFontTree(state, 3), nullptr);
}

TEST_F(DeviceFontTest, DefaultDeviceFont) {
  Spec a, b;
  a.id = "10", a.key = "A";
  // The identifier is hexadecimal text, so "2F" is found by the setting 0x2F.
  b.id = "2F", b.face = "Courier Dev", b.key = "B", b.charset = 0, b.pitchFamily = 0x30;
  source.Add(a);
  source.Add(b);
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  core.settings[0x180] = 0x2F;
  core.settings[0x181] = 120;
  LOGFONTW lf;
  // Filling the structure with 0xCC makes a field that the call leaves alone show up, which is
  // what gives the checks for zero width and italic their value.
  std::memset(&lf, 0xCC, sizeof lf);
  ASSERT_EQ(FillDefaultDeviceFont(state, &lf), 1);
  // 120 * 600 / 720 = 100, the pixel height of 12 points at 600 per inch. The minus sign is the
  // LOGFONT way of giving character height instead of cell height.
  EXPECT_EQ(lf.lfHeight, -100);
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_EQ(lf.lfWidth, 0);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfPitchAndFamily, 0x30);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Courier Dev");
  core.settings[0x180] = 0x99;
  EXPECT_EQ(FillDefaultDeviceFont(state, &lf), 0);
}

// Runs classified against the device fonts: resident, substituted, and sent
// as soft fonts when the substitute lacks a character.
TEST_F(DeviceFontTest, GlyphRunsClassifiedAndSubstitutesChecked) {
  Spec helvetica;
  helvetica.face = "Helvetica";
  Spec mincho;
  mincho.face = "Mincho", mincho.key = "Mincho", mincho.charset = 128, mincho.id = "2B";
  source.Add(helvetica);
  source.Add(mincho);
  ASSERT_EQ(BuildDeviceFontList(state), 1);
  core.properties[17] = 3;
  // 0 selects scoring over all entries. Property 1335 decides whether a run that cannot use the
  // device font goes out as TrueType (0) or as bitmaps (1).
  core.properties[292] = 0;
  core.properties[1335] = 0;

  std::vector<uint8_t> block(sizeof(IFIMETRICS) + 40, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  // Both names share one string placed right behind the structure. The block is zeroed, so the ten
  // bytes of "Arial" are already terminated.
  ifi->dpwszFaceName = ifi->dpwszFamilyName = sizeof(IFIMETRICS);
  std::memcpy(block.data() + sizeof(IFIMETRICS), u"Arial", 10);
  ifi->jWinPitchAndFamily = 0x22;
  ifi->usWinWeight = 400;
  FONTOBJ* tt = Stand::Engine::CreateFontObj(0, nullptr, FO_TYPE_TRUETYPE);
  Stand::Engine::SetFontObjMetrics(tt, ifi);
  STROBJ str = {};
  uint8_t kind = 9;
  uint16_t entry = 0;
  // Starts as true so that the check for false proves the call wrote it.
  bool glyphIndex = true;
  ASSERT_EQ(ClassifyGlyphRun(state, tt, &str, &kind, &entry, &glyphIndex), 0);
  EXPECT_EQ(kind, kRunDeviceFont);
  // Helvetica wins because it shares Arial's name group, and because Mincho's charset 128 differs
  // from the 0 in the zeroed metrics.
  EXPECT_EQ(entry, 0);
  EXPECT_FALSE(glyphIndex);

  struct {
    std::u16string text;
    int32_t bitmaps;
    uint8_t kind;
  } const cases[] = {
      {u"AB", 0, kRunDeviceFont},
      {u"A\u20AC", 0, kRunTrueType},  // 0x80 has no width in the substitute
      {u"A\u4E00", 0, kRunTrueType},  // no character in the code page
      {u"A\u4E00", 1, kRunBitmap},
  };
  for (const auto& c : cases) {
    core.properties[1335] = c.bitmaps;
    // The call may rewrite the codes in place, as the yen case below shows, so it gets a copy.
    std::vector<uint16_t> codes(c.text.begin(), c.text.end());
    uint8_t k = kRunDeviceFont;
    ASSERT_EQ(PrepareDeviceFontText(state, tt, static_cast<uint32_t>(codes.size()), &k, codes.data(), 0), 0);
    EXPECT_EQ(k, c.kind);
  }
  core.properties[1335] = 0;

  // Glyph indexes are not characters and cannot be mapped to a device code page, so the same font
  // now goes out as TrueType.
  str.flAccel = SO_GLYPHINDEX_TEXT;
  ASSERT_EQ(ClassifyGlyphRun(state, tt, &str, &kind, &entry, &glyphIndex), 0);
  EXPECT_EQ(kind, kRunTrueType);
  EXPECT_TRUE(glyphIndex);
  str.flAccel = 0;

  // A resident font: the entry of its identifier; charset 128 folds yen and
  // the no-break space.
  FONTOBJ* device = Stand::Engine::CreateFontObj(2, nullptr, FO_TYPE_DEVICE);
  ASSERT_EQ(ClassifyGlyphRun(state, device, &str, &kind, &entry, &glyphIndex), 0);
  EXPECT_EQ(kind, kRunDeviceFont);
  EXPECT_EQ(entry, 1);
  uint16_t yen[] = {0x00A5, 0x00A0, 0x41};
  ASSERT_EQ(PrepareDeviceFontText(state, device, 3, &kind, yen, 1), 0);
  EXPECT_EQ(yen[0], 0x5C);
  EXPECT_EQ(yen[1], 0x20);
  // The font's information block keeps the old identifier, so changing the entry breaks the link
  // between the two.
  state.entries[1].fontId = 0x77;
  EXPECT_EQ(ClassifyGlyphRun(state, device, &str, &kind, &entry, &glyphIndex), -1) << "no entry carries its id";
  Stand::Engine::DestroyFontObj(device);
  Stand::Engine::DestroyFontObj(tt);
}

// A record cut to 40 bytes makes the whole build fail and leaves no entries behind, rather than a
// partly filled list.
TEST_F(DeviceFontTest, ShortRecordFailsTheBuild) {
  source.Add(Spec{});
  source.records[0].block.resize(40);
  EXPECT_EQ(BuildDeviceFontList(state), 0);
  EXPECT_EQ(state.entries, nullptr);
}

}  // namespace
}  // namespace Qvpf::Testing
