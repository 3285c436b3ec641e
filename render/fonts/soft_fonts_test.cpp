// Soft-font headers from a real TrueType font, the bitmap header, and the
// page's list of fonts sent.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "soft_fonts.h"
#include "test_support.h"

namespace Qvpf::Testing {
namespace {

// A font file of a Debian font package, found through the package's file list.
std::string PackageFont(const char* package, const char* file) {
  std::ifstream list(std::string("/var/lib/dpkg/info/") + package + ".list");
  for (std::string line; std::getline(list, line);)
    if (line.size() >= std::strlen(file) && line.compare(line.size() - std::strlen(file), std::string::npos, file) == 0)
      return line;
  return {};
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t B32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t B16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The font with the named tables dropped from its directory.
std::vector<uint8_t> WithoutTables(std::vector<uint8_t> f, std::initializer_list<const char*> tags) {
  uint16_t n = B16(&f[4]);
  for (uint16_t i = 0; i < n;) {
    uint8_t* e = &f[12 + 16 * i];
    bool drop = false;
    for (const char* t : tags) drop = drop || B32(e) == Tag(t);
    if (drop) {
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

TEST_F(SoftFontTest, TrueTypeHeaderFromDejaVuSans) {
  const std::string path = PackageFont("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(path.empty()) << "fonts-dejavu-core is not installed";
  const std::vector<uint8_t> file = ReadFile(path);
  TrueTypeTableSet t;
  ASSERT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"DejaVu Sans", t), 0);
  EXPECT_GT(t.numGlyphs, 1000);

  for (bool without : {false, true}) {
    SCOPED_TRACE(without);
    const std::vector<uint8_t> h = BuildTrueTypeFontHeader(t, 590, 1024, without);
    const std::vector<const char*> list = without ? std::vector<const char*>{"cvt ", "fpgm", "gdir", "head", "maxp", "prep"}
                                                  : std::vector<const char*>{"cvt ", "fpgm", "gdir", "head", "hhea",
                                                                             "hmtx", "maxp", "prep"};
    const uint16_t n = static_cast<uint16_t>(list.size());
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 10),
              (std::vector<uint8_t>{0, 0, 0x02, 0x4E, 1, 0, 0x04, 0x00, 'G', 'T'}));
    EXPECT_EQ(B32(&h[14]), 0x00010000u);
    EXPECT_EQ(B16(&h[18]), n);
    EXPECT_EQ(B16(&h[20]), without ? 64 : 128);
    EXPECT_EQ(B16(&h[22]), without ? 2 : 3);
    EXPECT_EQ(B16(&h[24]), without ? 32 : 0);
    const uint8_t* base = &h[14];  // the offset table
    uint32_t expectOffset = 12 + 16u * n;
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t* e = &h[26 + 16 * i];
      ASSERT_EQ(B32(e), Tag(list[i]));
      if (B32(e) == Tag("gdir")) {
        EXPECT_EQ(B32(e + 4) | B32(e + 8) | B32(e + 12), 0u);
        continue;
      }
      const TrueTypeTable* src = t.Find(Tag(list[i]));
      ASSERT_NE(src, nullptr);
      EXPECT_EQ(B32(e + 8), expectOffset);
      EXPECT_EQ(B32(e + 12), src->length);
      uint32_t sum = 0;
      const uint32_t padded = (src->length + 3) & ~3u;
      for (uint32_t j = 0; j < padded; j += 4) sum += B32(base + expectOffset + j);
      EXPECT_EQ(B32(e + 4), sum) << list[i];
      EXPECT_EQ(std::memcmp(base + expectOffset, src->data, src->length), 0);
      for (uint32_t j = src->length; j < padded; ++j) EXPECT_EQ(base[expectOffset + j], 0);
      expectOffset += padded;
    }
    EXPECT_EQ(B32(&h[10]), expectOffset);
    EXPECT_EQ(h.size(), 14 + expectOffset + 6);
    EXPECT_EQ(std::vector<uint8_t>(h.end() - 6, h.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0}));
  }

  // Without "cvt " and "fpgm": the slots left over at the end stay 0, n unchanged.
  const std::vector<uint8_t> cut = WithoutTables(file, {"cvt ", "fpgm"});
  ASSERT_EQ(ReadTrueTypeTablesFromFile(cut.data(), static_cast<uint32_t>(cut.size()), u"DejaVu Sans", t), 0);
  const std::vector<uint8_t> h = BuildTrueTypeFontHeader(t, 590, 1024, false);
  EXPECT_EQ(B16(&h[18]), 8);
  EXPECT_EQ(B32(&h[26]), Tag("gdir"));
  for (int i = 6; i < 8; ++i)
    for (int j = 0; j < 16; ++j) EXPECT_EQ(h[26 + 16 * i + j], 0);
}

TEST_F(SoftFontTest, MalformedFontsAreRefused) {
  const std::string path = PackageFont("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> file = ReadFile(path);
  TrueTypeTableSet t;
  EXPECT_EQ(ReadTrueTypeTablesFromFile(file.data(), 100, u"x", t), -1) << "tables past the file";
  std::vector<uint8_t> noHead = WithoutTables(file, {"head"});
  EXPECT_EQ(ReadTrueTypeTablesFromFile(noHead.data(), static_cast<uint32_t>(noHead.size()), u"x", t), -1);
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 5};
  EXPECT_EQ(ReadTrueTypeTablesFromFile(ttc.data(), static_cast<uint32_t>(ttc.size()), u"x", t), -1);
}

TEST_F(SoftFontTest, CollectionMemberByItsFullName) {
  const std::string path = PackageFont("fonts-wqy-zenhei", "/wqy-zenhei.ttc");
  ASSERT_FALSE(path.empty()) << "fonts-wqy-zenhei is not installed";
  const std::vector<uint8_t> file = ReadFile(path);
  TrueTypeTableSet t;
  ASSERT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"WenQuanYi Zen Hei Mono", t),
            0);
  EXPECT_TRUE(t.collection);
  EXPECT_EQ(B32(&BuildTrueTypeFontHeader(t, 590, 1024, false)[14]), Tag("ttcf"));
  EXPECT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"@WenQuanYi Zen Hei Mono", t),
            0);
  EXPECT_EQ(ReadTrueTypeTablesFromFile(file.data(), static_cast<uint32_t>(file.size()), u"No Such Face", t), -1);
}

TEST_F(SoftFontTest, BitmapHeader) {
  EXPECT_EQ(BuildBitmapFontHeader(309, 1024, 600, 600),
            (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x35, 0xFE, 0x00, 0x04, 0x00, 0x42, 0x52, 0x00, 0x00, 0x00,
                                  0x04, 0x02, 0x58, 0x02, 0x58, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(SoftFontTest, CodesAndRemovalAtPageEnd) {
  SoftFontList list;
  bool created = false;
  ASSERT_EQ(RegisterSoftFont(list, 1, false, 1024, "Arial:OL", &created), 0);
  EXPECT_TRUE(created);
  SoftFontEntry& arial = *list.head;
  bool known = true;
  EXPECT_EQ(AssignSoftFontCode(arial, 36, &known), 0);
  EXPECT_FALSE(known);
  EXPECT_EQ(AssignSoftFontCode(arial, 90, &known), 1);
  EXPECT_EQ(AssignSoftFontCode(arial, 36, &known), 0);
  EXPECT_TRUE(known) << "a glyph twice keeps its code";
  ASSERT_EQ(RegisterSoftFont(list, 2, true, 1500, "Arial:BM", &created), 0);
  for (uint16_t g = 0; g < 1500; ++g) ASSERT_EQ(AssignSoftFontCode(*list.head, g, nullptr), g);
  EXPECT_EQ(AssignSoftFontCode(*list.head, 1500, nullptr), -1) << "a full large table is never overrun";
  ASSERT_EQ(RegisterSoftFont(list, 1, false, 1024, "Arial:OL", &created), 0);
  EXPECT_FALSE(created);
  EXPECT_STREQ(list.head->name, "Arial:OL") << "a used entry moves to the front";
  ASSERT_EQ(RegisterSoftFont(list, 1, false, 1024, "Times:OL", &created), 0);
  EXPECT_EQ(list.count, 3u);

  state.xl.text.unknown = false;
  std::strcpy(state.xl.text.fontName, "Times:OL");
  RemoveDownloadedFonts(state, list);
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(st.operators.size(), 3u);
  EXPECT_EQ(st.operators[0].Find(0xA8)->Text(), "Times:OL");
  EXPECT_EQ(st.operators[1].Find(0xA8)->Text(), "Arial:OL");
  EXPECT_EQ(st.operators[2].Find(0xA8)->Text(), "Arial:BM");
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_TRUE(state.xl.text.unknown);
  EXPECT_STREQ(state.xl.text.fontName, "No Font");
}

}  // namespace
}  // namespace Qvpf::Testing
