// Soft-font headers from a real TrueType font, the bitmap header, and the
// page's list of fonts sent.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter.h"
#include "soft_fonts.h"
#include "stand/package_files.h"
#include "test_support.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

// Read whole: byte by byte through a stream iterator the 16 MB collection
// took most of the program's time unoptimised under the emulator.
std::vector<uint8_t> ReadFile(const std::string& path) {
  // Opening at the end lets tellg give the size, so the vector is allocated once and filled by a
  // single read. A file that cannot be opened, or a short read, gives an empty vector.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return f ? bytes : std::vector<uint8_t>{};
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t B32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t B16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The font with the named tables dropped from its directory.
std::vector<uint8_t> WithoutTables(std::vector<uint8_t> f, std::initializer_list<const char*> tags) {
  // A TrueType file keeps its table count at byte 4 and its directory at byte 12, with 16 bytes to
  // a record and the tag first.
  uint16_t n = B16(&f[4]);
  for (uint16_t i = 0; i < n;) {
    uint8_t* e = &f[12 + 16 * i];
    bool drop = false;
    for (const char* t : tags) drop = drop || B32(e) == Tag(t);
    if (drop) {
      // Closing the gap puts the next record in slot i, so i moves on only when nothing was
      // dropped. The table data stays where it was, which keeps the offsets in the other records
      // valid.
      std::memmove(e, e + 16, 16 * (n - i - 1));
      --n;
    } else {
      ++i;
    }
  }
  f[4] = uint8_t(n >> 8), f[5] = uint8_t(n);
  return f;
}

class SoftFontTest : public PdlTest {};

// Checks the header byte by byte, with and without the two metrics tables, by working out the
// directory, offsets, padding and checksums here and comparing them with the tables read from the
// file.
TEST_F(SoftFontTest, TrueTypeHeaderFromDejaVuSans) {
  const std::string path = Stand::PackageFilePath("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(path.empty()) << "fonts-dejavu-core is not installed";
  const std::vector<uint8_t> file = ReadFile(path);
  TrueTypeTableSet t;
  ASSERT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"DejaVu Sans", t), 0);
  EXPECT_GT(t.numGlyphs, 1000);

  for (bool without : {false, true}) {
    SCOPED_TRACE(without);
    // The last argument leaves out "hhea" and "hmtx", which takes the directory from eight entries
    // to six.
    const std::vector<uint8_t> h = BuildTrueTypeFontHeader(t, 590, 1024, without);
    const std::vector<const char*> list = without ? std::vector<const char*>{"cvt ", "fpgm", "gdir", "head", "maxp", "prep"}
                                                  : std::vector<const char*>{"cvt ", "fpgm", "gdir", "head", "hhea",
                                                                             "hmtx", "maxp", "prep"};
    const uint16_t n = static_cast<uint16_t>(list.size());
    // 590 is 0x024E and 1024 is 0x0400, both high byte first. The "GT" segment tag follows at byte
    // 8 and its four-byte length at byte 10.
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 10),
              (std::vector<uint8_t>{0, 0, 0x02, 0x4E, 1, 0, 0x04, 0x00, 'G', 'T'}));
    EXPECT_EQ(B32(&h[14]), 0x00010000u);
    EXPECT_EQ(B16(&h[18]), n);
    // The three search fields follow from the largest power of two not above n. For six tables
    // that is 4, giving 4 * 16 = 64, log2 of 2 and 6 * 16 - 64 = 32; for eight it is 8, giving
    // 128, 3 and 0.
    EXPECT_EQ(B16(&h[20]), without ? 64 : 128);
    EXPECT_EQ(B16(&h[22]), without ? 2 : 3);
    EXPECT_EQ(B16(&h[24]), without ? 32 : 0);
    const uint8_t* base = &h[14];  // the offset table
    // Offsets count from the offset table and not from the start of the header. With eight tables
    // the first data begins at 12 + 128 = 140.
    uint32_t expectOffset = 12 + 16u * n;
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t* e = &h[26 + 16 * i];
      ASSERT_EQ(B32(e), Tag(list[i]));
      // "gdir" has a directory entry but no data: checksum, offset and length are 0, and it does
      // not move the expected offset.
      if (B32(e) == Tag("gdir")) {
        EXPECT_EQ(B32(e + 4) | B32(e + 8) | B32(e + 12), 0u);
        continue;
      }
      const TrueTypeTable* src = t.Find(Tag(list[i]));
      ASSERT_NE(src, nullptr);
      EXPECT_EQ(B32(e + 8), expectOffset);
      EXPECT_EQ(B32(e + 12), src->length);
      uint32_t sum = 0;
      // Each table is padded with zeros to a multiple of four, so 6 bytes take 8. The directory
      // keeps the true length, while the checksum runs over the padded words and wraps at 32 bits.
      const uint32_t padded = (src->length + 3) & ~3u;
      for (uint32_t j = 0; j < padded; j += 4) sum += B32(base + expectOffset + j);
      EXPECT_EQ(B32(e + 4), sum) << list[i];
      EXPECT_EQ(std::memcmp(base + expectOffset, src->data, src->length), 0);
      for (uint32_t j = src->length; j < padded; ++j) EXPECT_EQ(base[expectOffset + j], 0);
      expectOffset += padded;
    }
    // The segment length covers the offset table, directory and padded data. The 14 bytes before
    // it and the 6 closing bytes are outside the count.
    EXPECT_EQ(B32(&h[10]), expectOffset);
    EXPECT_EQ(h.size(), 14 + expectOffset + 6);
    EXPECT_EQ(std::vector<uint8_t>(h.end() - 6, h.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0}));
  }

  // Without "cvt " and "fpgm": the slots left over at the end stay 0, n unchanged.
  const std::vector<uint8_t> cut = WithoutTables(file, {"cvt ", "fpgm"});
  // The set filled by the first read is used again, so this passes only if a read leaves nothing
  // of the earlier "cvt " and "fpgm" behind.
  ASSERT_EQ(ReadTrueTypeTablesFromFile(cut.data(), static_cast<uint32_t>(cut.size()), u"DejaVu Sans", t), 0);
  const std::vector<uint8_t> h = BuildTrueTypeFontHeader(t, 590, 1024, false);
  EXPECT_EQ(B16(&h[18]), 8);
  EXPECT_EQ(B32(&h[26]), Tag("gdir"));
  // Six entries are left, from "gdir" to "prep", so slots 6 and 7 must be all zero while the count
  // still says 8.
  for (int i = 6; i < 8; ++i)
    for (int j = 0; j < 16; ++j) EXPECT_EQ(h[26 + 16 * i + j], 0);
}

TEST_F(SoftFontTest, MalformedFontsAreRefused) {
  const std::string path = Stand::PackageFilePath("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> file = ReadFile(path);
  TrueTypeTableSet t;
  // Only the size is cut, to 100 bytes: after the 12 header bytes that holds five whole directory
  // records, and the tables lie beyond it.
  EXPECT_EQ(ReadTrueTypeTablesFromFile(file.data(), 100, u"x", t), -1) << "tables past the file";
  std::vector<uint8_t> noHead = WithoutTables(file, {"head"});
  EXPECT_EQ(ReadTrueTypeTablesFromFile(noHead.data(), static_cast<uint32_t>(noHead.size()), u"x", t), -1);
  // A collection header that announces five members and ends right there, so reading a member's
  // offset would run past the 12 bytes.
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 5};
  EXPECT_EQ(ReadTrueTypeTablesFromFile(ttc.data(), static_cast<uint32_t>(ttc.size()), u"x", t), -1);
}

TEST_F(SoftFontTest, CollectionMemberByItsFullName) {
  const std::string path = Stand::PackageFilePath("fonts-wqy-zenhei", "/wqy-zenhei.ttc");
  ASSERT_FALSE(path.empty()) << "fonts-wqy-zenhei is not installed";
  const std::vector<uint8_t> file = ReadFile(path);
  TrueTypeTableSet t;
  // The name picks the member out of the collection, so the full name of the Mono face has to
  // match and not just the family's.
  ASSERT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"WenQuanYi Zen Hei Mono", t),
            0);
  EXPECT_TRUE(t.collection);
  // For a collection member the word at byte 14, where the header of a plain font holds version
  // 0x00010000, is "ttcf".
  EXPECT_EQ(B32(&BuildTrueTypeFontHeader(t, 590, 1024, false)[14]), Tag("ttcf"));
  // Windows marks the vertical form of a face with a leading @. The name must still find the same
  // member.
  EXPECT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"@WenQuanYi Zen Hei Mono", t),
            0);
  // An unknown name is an error; there is no falling back to the first member.
  EXPECT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"No Such Face", t), -1);
}

TEST_F(SoftFontTest, BitmapHeader) {
  // 309 is 0x0135, 1024 is 0x0400 and each resolution of 600 is 0x0258. 0x42 0x52 is the segment
  // tag "BR", followed by a length of 4 for the two resolutions.
  EXPECT_EQ(BuildBitmapFontHeader(309, 1024, 600, 600),
            (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x35, 0xFE, 0x00, 0x04, 0x00, 0x42, 0x52, 0x00, 0x00, 0x00,
                                  0x04, 0x02, 0x58, 0x02, 0x58, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(SoftFontTest, EmboldeningMarginsAtEachBoundary) {
  // p is the size in hundredths of a point. The cases sit on both sides of each step, so a
  // comparison off by one shows. An odd total is split unevenly: 5 gives 2 and 3, 6 gives 3 and 3.
  struct Case {
    uint32_t p;
    BoldMargins m;
  } cases[] = {{0, {}},
               {649, {}},
               {650, {0, 1, 1, 0}},
               {1499, {0, 1, 1, 0}},
               {1500, {1, 1, 1, 1}},
               {2099, {1, 1, 1, 1}},
               {2100, {1, 2, 2, 1}},
               {2400, {1, 2, 2, 1}},  // 24 points
               {2499, {1, 2, 2, 1}},
               {2500, {2, 2, 2, 2}},
               {2899, {2, 2, 2, 2}},
               {2900, {2, 3, 3, 2}},  // n = 5
               {3499, {2, 3, 3, 2}},
               {3500, {3, 3, 3, 3}},  // n = 6
               {9500, {8, 8, 8, 8}}};
  for (const Case& c : cases) EXPECT_EQ(EmboldeningMargins(c.p), c.m) << c.p;
}

// The emboldened bitmap is the OR of the glyph placed at every point of the
// margin rectangle's outline and at its own place, as a plain pixel loop
// makes it.
TEST_F(SoftFontTest, EmboldenedBitmapEqualsThePixelDilation) {
  const int w = 13, h = 9, stride = (w + 7) / 8;
  // GLYPHBITS ends in a one-byte array that the bitmap runs past, so the block is the structure
  // plus 2 bytes for each of the 9 rows.
  std::vector<uint8_t> block(sizeof(GLYPHBITS) + stride * h, 0);
  auto* g = reinterpret_cast<GLYPHBITS*>(block.data());
  g->ptlOrigin = {3, -8};
  g->sizlBitmap = {w, h};
  // The leftmost pixel is the highest bit: x = 9 is bit 6 of the row's second byte. The caller
  // keeps x and y inside the glyph.
  auto px = [&](int x, int y) { return (g->aj[y * stride + x / 8] >> (7 - x % 8)) & 1; };
  // A ring, a diagonal and a lone pixel; set bits past the width must not
  // spill into the margin.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((y == 1 && x > 1 && x < 11) || (x == 2 && y > 0 && y < 7) || x == y || (x == 12 && y == 8))
        g->aj[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
  // Columns 13 to 15 are padding in the source row. Once the glyph is shifted right they would
  // land on real pixels if they were not masked off.
  for (int y = 0; y < h; ++y) g->aj[y * stride + 1] |= 0x07;  // past the 13 pixels
  // The margins run from none, a plain copy, to 8, where the shift is a whole byte.
  for (const BoldMargins& m : {BoldMargins{}, BoldMargins{0, 1, 1, 0}, BoldMargins{1, 2, 2, 1}, BoldMargins{2, 3, 3, 2},
                               BoldMargins{8, 8, 8, 8}}) {
    SCOPED_TRACE(::testing::Message() << m.left << m.top << m.right << m.bottom);
    std::vector<uint8_t> data;
    ASSERT_TRUE(BitmapCharData(g, m, data));
    // With margins of 8 the 13 by 9 glyph becomes 29 by 25, four bytes a row, so the data is 10 +
    // 100 bytes.
    const int W = w + m.left + m.right, H = h + m.top + m.bottom, S = (W + 7) / 8;
    ASSERT_EQ(data.size(), 10u + S * H);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0);
    // The image grows to the left and upwards, so its origin moves by the same amount. The
    // vertical sign is turned round: a GDI origin of -8 is written as 8, and margins of 8 make the
    // pair -5 and 16.
    EXPECT_EQ(static_cast<int16_t>(B16(&data[2])), 3 - m.left);
    EXPECT_EQ(static_cast<int16_t>(B16(&data[4])), 8 + m.top);
    EXPECT_EQ(B16(&data[6]), W);
    EXPECT_EQ(B16(&data[8]), H);
    // The glyph's own place is listed by itself because with wider margins it lies inside the
    // rectangle and not on its outline. Where it is on the outline it comes twice, which an OR
    // does not notice.
    std::vector<std::pair<int, int>> at = {{0, 0}};
    for (int x = -m.left; x <= m.right; ++x)
      for (int y = -m.top; y <= m.bottom; ++y)
        if (x == -m.left || x == m.right || y == -m.top || y == m.bottom) at.push_back({x, y});
    // X runs to the end of the last byte and not just to W, so the padding bits of every row are
    // checked to be 0.
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < S * 8; ++X) {
        int want = 0;
        for (auto [dx, dy] : at) {
          // Works backwards from the output pixel to the source pixel that a copy placed at (dx,
          // dy) would put there.
          const int x = X - m.left - dx, y = Y - m.top - dy;
          if (X < W && x >= 0 && y >= 0 && x < w && y < h) want |= px(x, y);
        }
        ASSERT_EQ((data[10 + Y * S + X / 8] >> (7 - X % 8)) & 1, want) << X << "," << Y;
      }
  }
  // Width and height are 16-bit fields in the character data, so 70000 cannot be written. The
  // block holds no such row, which means the size must be refused before any bits are read.
  g->sizlBitmap = {70000, 1};
  std::vector<uint8_t> data;
  EXPECT_FALSE(BitmapCharData(g, {}, data)) << "wider than the format holds";
  EXPECT_FALSE(BitmapCharData(nullptr, {}, data));
}

// Follows the list through its life: codes are given in order of first use, a font used again
// moves to the front, and removal at page end empties both the list and the text state.
TEST_F(SoftFontTest, CodesAndRemovalAtPageEnd) {
  SoftFontList list;
  bool created = false;
  ASSERT_EQ(RegisterSoftFont(list, 1, false, 1024, "Arial:OL", &created), 0);
  EXPECT_TRUE(created);
  SoftFontEntry& arial = *list.head;
  // Starts as true so that the false expected below must have been written by the call.
  bool known = true;
  // Codes count up from 0 as new glyphs come: glyph 36 gets 0, glyph 90 gets 1, and 36 asked for
  // again still gets 0.
  EXPECT_EQ(AssignSoftFontCode(arial, 36, &known), 0);
  EXPECT_FALSE(known);
  EXPECT_EQ(AssignSoftFontCode(arial, 90, &known), 1);
  EXPECT_EQ(AssignSoftFontCode(arial, 36, &known), 0);
  EXPECT_TRUE(known) << "a glyph twice keeps its code";
  ASSERT_EQ(RegisterSoftFont(list, 2, true, 1500, "Arial:BM", &created), 0);
  // Glyphs 0 to 1499 arrive in order, so each code equals its glyph and the table ends exactly
  // full. A null last argument is allowed.
  for (uint16_t g = 0; g < 1500; ++g) ASSERT_EQ(AssignSoftFontCode(*list.head, g, nullptr), g);
  EXPECT_EQ(AssignSoftFontCode(*list.head, 1500, nullptr), -1) << "a full large table is never overrun";
  ASSERT_EQ(RegisterSoftFont(list, 1, false, 1024, "Arial:OL", &created), 0);
  EXPECT_FALSE(created);
  EXPECT_STREQ(list.head->name, "Arial:OL") << "a used entry moves to the front";
  ASSERT_EQ(RegisterSoftFont(list, 1, false, 1024, "Times:OL", &created), 0);
  EXPECT_EQ(list.count, 3u);

  // Makes Times:OL the selected font, so its removal also has to clear the selection.
  state.xl.text.unknown = false;
  std::strcpy(state.xl.text.fontName, "Times:OL");
  RemoveDownloadedFonts(state, list);
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(st.operators.size(), 3u);
  // The fonts are removed from the head of the list on, the latest used first: Times, then the
  // Arial outline font that was moved forward, then the bitmap font.
  EXPECT_EQ(st.operators[0].Find(0xA8)->Text(), "Times:OL");
  EXPECT_EQ(st.operators[1].Find(0xA8)->Text(), "Arial:OL");
  EXPECT_EQ(st.operators[2].Find(0xA8)->Text(), "Arial:BM");
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.head, nullptr);
  // The selected font no longer exists in the printer, so the state must not go on claiming it is
  // set.
  EXPECT_TRUE(state.xl.text.unknown);
  EXPECT_STREQ(state.xl.text.fontName, "No Font");
}

class TrueTypeRunTest : public PdlTest {
 protected:
  // A failed ASSERT here skips the test body but TearDown still runs, so TearDown has to cope with
  // an empty list.
  void SetUp() override {
    PdlTest::SetUp();
    const std::string path = Stand::PackageFilePath("fonts-dejavu-core", "/DejaVuSans.ttf");
    ASSERT_FALSE(path.empty()) << "fonts-dejavu-core is not installed";
    file = ReadFile(path);
    ASSERT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"DejaVu Sans", t), 0);
  }
  void TearDown() override {
    // The fonts go first because removal writes to the state, which the base class takes down
    // afterwards.
    RemoveDownloadedFonts(state, list);
    PdlTest::TearDown();
  }
  // The glyph's bytes as the test reads loca and glyf itself.
  std::vector<uint8_t> Glyph(uint16_t g) {
    const TrueTypeTable *loca = t.Find(Tag("loca")), *glyf = t.Find(Tag("glyf"));
    uint32_t a, b;
    // "loca" has one entry more than there are glyphs, and a glyph ends where the next begins. The
    // long form holds byte offsets, the short form half of them; two equal entries mean an empty
    // glyph.
    if (t.indexToLocFormat) a = B32(loca->data + 4 * g), b = B32(loca->data + 4 * g + 4);
    else a = 2u * B16(loca->data + 2 * g), b = 2u * B16(loca->data + 2 * g + 2);
    return std::vector<uint8_t>(glyf->data + a, glyf->data + b);
  }
  uint16_t FirstComposite() {
    for (uint16_t g = 0; g < t.numGlyphs; ++g) {
      auto d = Glyph(g);
      // A negative contour count marks a composite glyph. The size test comes first because empty
      // glyphs, such as a space, have no bytes to read.
      if (d.size() >= 10 && static_cast<int16_t>(B16(d.data())) < 0) return g;
    }
    // 0 stands for none found, and the callers assert against it.
    return 0;
  }
  std::vector<XlOperator> Read() {
    // The tests judge one download at a time, so they rely on Bytes() giving only what was written
    // since the last read.
    XlStream st = ReadXlFragment(Bytes());
    EXPECT_TRUE(st.ok) << st.error;
    return st.operators;
  }
  static int Count(const std::vector<XlOperator>& ops, uint8_t code) {
    int n = 0;
    for (const auto& o : ops) n += o.code == code;
    return n;
  }

  // The table set refers to its data by pointer, so the file's bytes are kept beside it for the
  // whole test.
  std::vector<uint8_t> file;
  TrueTypeTableSet t;
  SoftFontList list;
};

TEST_F(TrueTypeRunTest, GlyphDataAndComposites) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(TrueTypeCharData(t, 36, false, data));
  std::vector<uint8_t> want = {1, 0};
  const auto g = Glyph(36);
  // The size field counts itself and the glyph id as well as the outline, hence the 4 added to the
  // glyph's length.
  want.push_back(uint8_t((g.size() + 4) >> 8)), want.push_back(uint8_t(g.size() + 4));
  want.push_back(0), want.push_back(36);
  want.insert(want.end(), g.begin(), g.end());
  EXPECT_EQ(data, want);

  const uint16_t composite = FirstComposite();
  ASSERT_NE(composite, 0);
  std::vector<uint16_t> parts;
  ASSERT_TRUE(CompositeComponents(t, composite, parts));
  ASSERT_FALSE(parts.empty());
  // The array goes in holding glyph ids and comes back holding the character codes assigned to
  // them.
  uint16_t codes[] = {composite};
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "DejaVu Sans:OL", 590, t, false, 1, codes), 0);
  std::vector<XlOperator> ops = Read();
  std::vector<uint16_t> charCodes;
  for (const auto& o : ops)
    if (o.code == kOpReadChar) charCodes.push_back(static_cast<uint16_t>(o.Find(0xA2)->values[0]));
  // The composite is sent under its own code and each component once more, under 0xFFFF: a
  // component is needed to draw the composite but is not a character the text can name.
  ASSERT_EQ(charCodes.size(), 1 + parts.size());
  EXPECT_EQ(charCodes[0], 0);
  for (size_t i = 1; i < charCodes.size(); ++i) EXPECT_EQ(charCodes[i], 0xFFFF);
  EXPECT_EQ(codes[0], 0);

  // Class 1 glyphs carry the metrics of hmtx, past numberOfHMetrics too.
  ASSERT_TRUE(TrueTypeCharData(t, static_cast<uint16_t>(t.numGlyphs - 1), true, data));
  EXPECT_EQ(data[1], 1);
}

TEST_F(TrueTypeRunTest, CodesHeadersAndRefills) {
  std::vector<uint16_t> run(1000);
  // Glyphs 3 to 1002 are all new, so they get codes 0 to 999 in order.
  for (uint16_t i = 0; i < 1000; ++i) run[i] = static_cast<uint16_t>(i + 3);
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "F:OL", 590, t, false, 1000, run.data()), 0);
  std::vector<XlOperator> ops = Read();
  EXPECT_EQ(Count(ops, kOpBeginFontHeader), 1);
  int own = 0;
  // Components sent for composites are ReadChar operators too, so those with 0xFFFF are left out
  // of the count.
  for (const auto& o : ops) own += o.code == kOpReadChar && o.Find(0xA2)->values[0] != 0xFFFF;
  EXPECT_EQ(own, 1000) << "one ReadChar per glyph besides the components";
  EXPECT_EQ(run[999], 999);

  // Glyphs 3 and 4 already have codes 0 and 1, so the run is only translated and no character is
  // sent.
  uint16_t again[] = {3, 3, 4};
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "F:OL", 590, t, false, 3, again), 0);
  ops = Read();
  EXPECT_EQ(Count(ops, 0x52), 0) << "all known: no BeginChar";
  EXPECT_EQ(Count(ops, kOpReadChar), 0);
  EXPECT_EQ(again[1], 0);

  // 1000 codes are taken and 30 more do not fit in 1024. The font is removed and sent afresh, and
  // the whole run is coded in the new one and not split between two.
  std::vector<uint16_t> more(30);
  for (uint16_t i = 0; i < 30; ++i) more[i] = static_cast<uint16_t>(2000 + i);
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "F:OL", 590, t, false, 30, more.data()), 0);
  ops = Read();
  EXPECT_EQ(ops.front().code, kOpRemoveFont);
  EXPECT_EQ(Count(ops, kOpBeginFontHeader), 1);
  EXPECT_EQ(more[0], 0) << "codes from 0 again";
  EXPECT_STREQ(state.xl.text.fontName, "No Font");

  // A glyph that comes twice in the run that first sends it must still be downloaded only once.
  uint16_t twice[] = {77, 77};
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "G:OL", 590, t, true, 2, twice), 0);
  ops = Read();
  EXPECT_EQ(Count(ops, kOpReadChar), 1);

  // 1500 glyphs could not fit in 1024 codes even in an empty font, so the font is made with room
  // for every glyph of the face.
  std::vector<uint16_t> big(1500);
  for (uint16_t i = 0; i < 1500; ++i) big[i] = static_cast<uint16_t>(i + 1);
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "H:OL", 590, t, false, 1500, big.data()), 0);
  ops = Read();
  const XlOperator* header = nullptr;
  for (const auto& o : ops)
    if (o.code == kOpReadFontHeader && !header) header = &o;
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(B16(header->data.data() + 6), t.numGlyphs) << "a large table of numGlyphs characters";
}

// The tables take 69840 bytes, the offset table and its eight slots 140, the front of the header
// 14 and the end 6, which makes 70000. A ReadFontHeader carries at most 65535, so 4465 are left
// for the second.
TEST_F(SoftFontTest, LongHeaderGoesInPiecesOf65535) {
  // Tables of 52 + 36 + 8 + 69744 bytes make a 70000-byte header.
  std::vector<uint8_t> head(52, 1), hhea(36, 2), maxp(6, 3), cvt(69744, 4);
  TrueTypeTableSet t;
  t.version = 0x00010000;
  t.tables[0] = {Tag("cvt "), cvt.data(), static_cast<uint32_t>(cvt.size())};
  t.tables[1] = {Tag("head"), head.data(), 52};
  t.tables[2] = {Tag("hhea"), hhea.data(), 36};
  t.tables[3] = {Tag("maxp"), maxp.data(), 6};
  ASSERT_EQ(BuildTrueTypeFontHeader(t, 590, 1024, false).size(), 70000u);
  SoftFontList list;
  // A run of no glyphs still sends the header, which is all this test needs.
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "Big:OL", 590, t, false, 0, nullptr), 0);
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  std::vector<double> pieces;
  for (const auto& o : st.operators)
    if (o.code == kOpReadFontHeader) pieces.push_back(o.Find(0xA7)->values[0]);
  EXPECT_EQ(pieces, (std::vector<double>{65535, 4465}));
  // The list is local and this fixture has no TearDown to empty it.
  RemoveDownloadedFonts(state, list);
}

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x >> 8)), v.push_back(uint8_t(x)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x >> 16), Put16(v, x & 0xFFFF); }

// A TrueType file made of what a printer receives: the tables of the "GT"
// header's directory, and "glyf" and "loca" of the glyphs sent (by the id
// in their character data; glyphs not sent are empty).
std::vector<uint8_t> RebuildFont(const std::vector<XlOperator>& ops) {
  std::vector<uint8_t> h;
  std::map<uint16_t, std::vector<uint8_t>> glyphs;
  for (const XlOperator& o : ops) {
    // A long header comes in several operators, and their data is joined in stream order before
    // anything is parsed.
    if (o.code == kOpReadFontHeader) h.insert(h.end(), o.data.begin(), o.data.end());
    if (o.code == kOpReadChar && o.data.size() >= 6) {
      // Class 1 data has four more bytes of metrics between the size and the glyph id, so the id
      // is at byte 8 and not 4.
      const size_t id = o.data[1] == 1 ? 8 : 4;
      glyphs[B16(&o.data[id])] = std::vector<uint8_t>(o.data.begin() + id + 2, o.data.end());
    }
  }
  if (h.size() < 26 || h[8] != 'G' || h[9] != 'T') return {};
  const uint8_t* base = &h[14];
  const uint16_t n = B16(base + 4);
  std::map<uint32_t, std::vector<uint8_t>> tables;
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* e = base + 12 + 16 * i;
    const uint32_t off = B32(e + 8), len = B32(e + 12);
    // Skips the zeroed slots and "gdir", which has no data, and entries reaching past the header.
    if (B32(e) != 0 && len && 14 + off + len <= h.size()) tables[B32(e)] = {base + off, base + off + len};
  }
  if (!tables.count(Tag("maxp")) || !tables.count(Tag("head"))) return {};
  const uint16_t numGlyphs = B16(&tables[Tag("maxp")][4]);
  const bool longLoca = B16(&tables[Tag("head")][50]) != 0;
  std::vector<uint8_t> glyf, loca;
  // One entry more than there are glyphs gives the last one its end. A glyph not sent adds no
  // bytes, so its two offsets are equal and it reads as empty.
  for (uint32_t g = 0; g <= numGlyphs; ++g) {
    // The form must agree with the "head" table that came in the header. Halving an offset loses
    // nothing because glyphs are padded to four bytes.
    longLoca ? Put32(loca, uint32_t(glyf.size())) : Put16(loca, uint32_t(glyf.size() / 2));
    if (g == numGlyphs || !glyphs.count(uint16_t(g))) continue;
    glyf.insert(glyf.end(), glyphs[uint16_t(g)].begin(), glyphs[uint16_t(g)].end());
    while (glyf.size() % 4) glyf.push_back(0);
  }
  tables[Tag("glyf")] = glyf;
  tables[Tag("loca")] = loca;
  std::vector<uint8_t> f;
  const uint16_t count = static_cast<uint16_t>(tables.size());
  uint16_t p = 1, log = 0;
  while (p * 2 <= count) p *= 2, ++log;
  // For nine tables p is 8 and log is 3, so the search fields are 128, 3 and 16.
  Put32(f, 0x00010000), Put16(f, count), Put16(f, 16u * p), Put16(f, log), Put16(f, 16u * (count - p));
  uint32_t at = 12 + 16u * count;
  // The map is ordered by tag, which gives the ascending directory that TrueType asks for.
  // Checksums are written as 0.
  for (auto& [tag, data] : tables) {
    Put32(f, tag), Put32(f, 0), Put32(f, at), Put32(f, uint32_t(data.size()));
    at += (uint32_t(data.size()) + 3) & ~3u;
  }
  // Must go through the tables in the same order and with the same padding as the loop above, or
  // the offsets already written would be wrong.
  for (auto& [tag, data] : tables) {
    f.insert(f.end(), data.begin(), data.end());
    while (f.size() % 4) f.push_back(0);
  }
  return f;
}

struct GlyphImage {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const GlyphImage&) const = default;
};

// FreeType's hinted image of glyph `g` at 40 pixels an em; empty when the
// face cannot give it.
GlyphImage Image(FT_Face face, uint16_t g) {
  GlyphImage out;
  // Embedded bitmaps are turned off so that the outline and its hinting programs are what is
  // compared.
  if (FT_Set_Pixel_Sizes(face, 0, 40) != 0 || FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) != 0)
    return out;
  const FT_Bitmap& b = face->glyph->bitmap;
  out.left = face->glyph->bitmap_left, out.top = face->glyph->bitmap_top;
  out.width = static_cast<int>(b.width), out.rows = static_cast<int>(b.rows);
  // Rows are copied by width and not by pitch, so padding never enters the comparison. The copy is
  // needed because the next load overwrites the face's glyph slot.
  for (unsigned y = 0; y < b.rows; ++y) out.pixels.insert(out.pixels.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
  return out;
}

}  // namespace

// What the header and the glyphs carry is a font: FreeType opens the font
// rebuilt from them and draws every glyph sent, composites too, as it draws
// them from the original file.
TEST_F(TrueTypeRunTest, SentTablesAndGlyphsRebuildTheFont) {
  const uint16_t composite = FirstComposite();
  ASSERT_NE(composite, 0);
  uint16_t codes[] = {36, 43, 52, 68, 81, composite};
  // The download replaces the glyph ids in codes with character codes, so the ids are kept for the
  // comparison.
  std::vector<uint16_t> sent(std::begin(codes), std::end(codes));
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "DejaVuSans:OL", 590, t, false, 6, codes), 0);
  const std::vector<uint8_t> rebuilt = RebuildFont(Read());
  ASSERT_FALSE(rebuilt.empty());
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face original = nullptr, copy = nullptr;
  // FreeType reads from the caller's memory and makes no copy, so file and rebuilt must outlive
  // both faces.
  ASSERT_EQ(FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), 0, &original), 0);
  ASSERT_EQ(FT_New_Memory_Face(lib, rebuilt.data(), static_cast<FT_Long>(rebuilt.size()), 0, &copy), 0);
  EXPECT_EQ(copy->num_glyphs, original->num_glyphs);
  EXPECT_EQ(copy->units_per_EM, original->units_per_EM);
  for (uint16_t g : sent) {
    SCOPED_TRACE(g);
    const GlyphImage want = Image(original, g);
    // Without this, two glyphs that both failed to load would compare equal as empty images.
    EXPECT_FALSE(want.pixels.empty());
    EXPECT_EQ(Image(copy, g), want);
    // Unscaled loading gives the advance in font units, so rounding to pixels cannot hide a
    // difference.
    ASSERT_EQ(FT_Load_Glyph(copy, g, FT_LOAD_NO_SCALE), 0);
    const FT_Pos advance = copy->glyph->metrics.horiAdvance;
    ASSERT_EQ(FT_Load_Glyph(original, g, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(advance, original->glyph->metrics.horiAdvance) << "hmtx came with the header";
  }
  FT_Done_Face(copy);
  FT_Done_Face(original);
  FT_Done_FreeType(lib);
}

// The interpreter reads the header and glyphs and draws the text.
TEST_F(TrueTypeRunTest, DownloadedGlyphsRender) {
  // The download turns the ids into codes, and being one glyph they all become the same code.
  uint16_t codes[] = {43, 43, 43};  // DejaVu Sans glyph ids of 'H'
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_EQ(XlSetBrushGray(state, 0), 0);
  ASSERT_EQ(DownloadTrueTypeRun(state, list, "DejaVuSans:OL", 590, t, false, 3, codes), 0);
  ASSERT_EQ(XlSetFont(state, "DejaVuSans:OL", 100.0f, 590), 0);
  ASSERT_EQ(XlSetCursor(state, 600, 600), 0);
  const int16_t xs[] = {70, 70, 0};
  // In the XL stream a value comes before its attribute id, and the operator comes after its
  // attributes. The order of these five writes is therefore fixed.
  ASSERT_EQ(XlWriteUInt16Array(state, 3, codes), 0);
  ASSERT_EQ(XlWriteAttrId(state, 0xAB), 0);
  ASSERT_EQ(XlWriteSInt16Array(state, 3, xs), 0);
  ASSERT_EQ(XlWriteAttrId(state, 0xAF), 0);
  ASSERT_EQ(XlPutByte(state, 0xA8), 0);
  std::vector<uint8_t> job = FrameA4Page(Bytes());
  XlStream st = ReadXlStream(job);
  ASSERT_TRUE(st.ok) << st.error;
  RenderedPage page = RenderFirstPage(job, 100);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  int dark = 0;
  // The page is drawn at 100 dots an inch while positions are in 600ths, hence the division by 6.
  // The area is 36 by 12 pixels just above the baseline at 600, and more than 40 of its 432 pixels
  // must be dark.
  for (int y = 530 / 6; y < 600 / 6; ++y)
    for (int x = 600 / 6; x < 820 / 6; ++x) dark += page.Gray(x, y) < 128;
  EXPECT_GT(dark, 40);
}

}  // namespace
}  // namespace Qvpf::Testing
