// Banner and document-name annotation records, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "banner.h"
#include "core_double.h"
#include "font_test_support.h"
#include "stand/gdi.h"
#include "win/codepage.h"
#include "win/kernel.h"

namespace Qvpf::Testing {
namespace {

// Checks the annotation records against byte vectors put together by hand, and the wrapping and
// layout steps by themselves. The fixture builds a device font list from one fake font with
// computable widths, so the tests can work out the expected advances. Runs come from the Run
// helper or through AddBannerRows and BuildBannerRuns, and Build turns them into a record while
// checking that the measured size covers it. F32 spells out the big-endian float layout separately
// from the writer, so a wrong byte order there would show as a mismatch.
std::vector<uint8_t> F32(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}

class BannerTest : public ::testing::Test {
 protected:
  // The heap, core and source must be set and the font added before BuildDeviceFontList runs. Both
  // font kinds share record 1, so a change of kind still writes "DA" but with the same number.
  void SetUp() override {
    Stand::Gdi::SetFontFamilies({});
    fonts.heap = HeapCreate(0, 0, 0);
    fonts.core = &core;
    fonts.source = &source;
    source.Add(Spec{});  // widths 400 + code for 32..126
    ASSERT_EQ(BuildDeviceFontList(fonts), 1);
    banner.fonts = &fonts;
    banner.record[0] = banner.record[1] = 1;
  }
  void TearDown() override {
    // The code page is global to the process and one test switches it to 932, so it is put back
    // here. The font list is freed before the heap it was given is destroyed.
    Stand::SetAnsiCodePage(1252);
    FreeDeviceFontList(fonts);
    HeapDestroy(fonts.heap);
  }
  static BannerTextRun Run(uint16_t x, uint16_t y, uint16_t size, const std::u16string& text, uint16_t kind = 1) {
    // Zeroing the run supplies the terminator, so text may have at most 128 units.
    BannerTextRun r = {};
    r.x = x, r.y = y, r.size = size, r.fontKind = kind;
    std::memcpy(r.text, text.data(), text.size() * 2);
    return r;
  }
  std::vector<uint8_t> Build(const std::vector<BannerTextRun>& runs) {
    std::vector<uint8_t> out(4096);
    const int32_t n = BuildBannerRecord(banner, runs.data(), static_cast<uint32_t>(runs.size()), out.data(),
                                        static_cast<uint32_t>(out.size()));
    EXPECT_GE(n, 0);
    out.resize(n > 0 ? n : 0);
    EXPECT_GE(MeasureBannerRuns(runs.data(), static_cast<uint32_t>(runs.size())), n);
    return out;
  }

  CoreDouble core;
  FakeSource source;
  DeviceFontState fonts;
  BannerFonts banner;
};

TEST_F(BannerTest, HeaderFontSizeAndTextRecords) {
  // The empty third run shares font kind and size with the one before it, so it must add no bytes
  // at all.
  std::vector<uint8_t> got = Build({Run(254, 508, 100, u"AB"), Run(508, 508, 100, u"C"), Run(0, 0, 100, u"")});
  std::vector<uint8_t> want = {0x41, 0x52, 0x41, 0x4B, 0x02, 0x41, 0x4C, 0x01, 0x00, 0x00,
                               0x00, 0x0D, 0x41, 0x4D, 0x02, 0x04, 0x00, 0x00, 0x00};
  want.insert(want.end(), {'D', 'A', 0x00, 0x03});  // record 1 with bit 1 set
  auto add = [&](const std::vector<uint8_t>& v) { want.insert(want.end(), v.begin(), v.end()); };
  want.insert(want.end(), {'D', 'b'});
  for (float v : {600.0f * 100 / 720, 0.0f, 0.0f, -(600.0f * 100 / 720), 0.0f, 0.0f}) add(F32(v));
  auto text = [&](float x, float y, const std::string& s) {
    want.insert(want.end(), {'D', 'd'});
    add(F32(x));
    add(F32(y));
    want.push_back(0x02);
    // The high byte is fixed at 0 and the same count serves characters and bytes, so s must be
    // single-byte text under 256 long.
    want.insert(want.end(), {0, uint8_t(s.size())});
    // 'A' is code 65, so its width is 465 and its advance 465 * 100 / 1000 * 600 / 72 / 10 =
    // 38.75.
    for (char c : s) add(F32(static_cast<float>((400.0 + c) * 100 / 1000 * 600 / 72 / 10)));
    want.insert(want.end(), {0, uint8_t(s.size())});
    want.insert(want.end(), s.begin(), s.end());
  };
  text(600, 1200, "AB");
  text(1200, 1200, "C");
  EXPECT_EQ(got, want);

  // A change of size and font kind writes them again.
  got = Build({Run(0, 0, 100, u"A"), Run(0, 0, 120, u"A", 2)});
  int da = 0, db = 0;
  // Starts past the 19 header bytes and looks at adjacent pairs, so it counts record tags without
  // parsing the records.
  for (size_t i = 19; i + 1 < got.size(); ++i) {
    da += got[i] == 'D' && got[i + 1] == 'A';
    db += got[i] == 'D' && got[i + 1] == 'b';
  }
  EXPECT_EQ(da, 2);
  EXPECT_EQ(db, 2);
}

TEST_F(BannerTest, LinesRowsAndSizes) {
  BannerLayoutRow row = {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40};
  BannerTextRun runs[kMaxBannerRuns];
  uint32_t count = 0;
  ASSERT_EQ(AddBannerRows(u"one\r\ntwo\r\nthree", row, runs, &count), 1);
  ASSERT_EQ(count, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(runs[i].y, 1101 + 40 * i);
  EXPECT_EQ(std::u16string(runs[1].text), u"two");
  Build(std::vector<BannerTextRun>(runs, runs + count));

  // A document value of 60 bytes in its row is shrunk to fit 107 mm.
  BannerLayoutRow doc = {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0};
  // AddBannerRows appends at count, so it goes back to 0 to put the next result in runs[0].
  count = 0;
  ASSERT_EQ(AddBannerRows(std::u16string(60, u'x').c_str(), doc, runs, &count), 1);
  EXPECT_EQ(runs[0].size, 101);

  // Centred: half the line's width in tenths of a millimetre to the left.
  BannerLayoutRow title = {0, 0, 1, 1, 0, 100, 1750, 518, 0, 1, 0};
  count = 0;
  ASSERT_EQ(AddBannerRows(u"ABCD", title, runs, &count), 1);
  // An em at 10 pt is 3.53 mm, so four bytes shift x by 70.6 and 1750 becomes 1679.4, cut to 1679.
  EXPECT_EQ(runs[0].x, static_cast<uint16_t>(1750 - 10.0 * 25.4 / 72 * 4 / 2 * 10));
}

TEST_F(BannerTest, WrappingNeverSplitsADoubleByteCharacter) {
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  std::vector<std::string> lines;
  // The text is 1 + 2 + 2 + 2 = 7 bytes in this code page. The third byte ends the first line
  // because the next character would bring it to 5, and the other two characters fill the second
  // line exactly.
  ASSERT_EQ(SplitBannerText(u"aあいう", 4, 5, lines), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a\x82\xA0");
  EXPECT_EQ(lines[1], "\x82\xA2\x82\xA4");
  // Running out of lines is not a failure: "ij" is dropped and the result is still 1.
  ASSERT_EQ(SplitBannerText(u"abcdefghij", 4, 2, lines), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "efgh"})) << "at most the row's lines";
}

TEST_F(BannerTest, CharacterWithoutWidthDropsTheRecord) {
  // The accented letter is code 233 in code page 1252, outside the font's 32 to 126, so the valid
  // first run is lost with it.
  std::vector<BannerTextRun> runs = {Run(0, 0, 100, u"A"), Run(0, 0, 100, u"caf\u00e9")};
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(BuildBannerRecord(banner, runs.data(), 2, out.data(), 4096), -1);
  banner.record[1] = 0;
  runs[1] = Run(0, 0, 100, u"B", 2);
  EXPECT_EQ(BuildBannerRecord(banner, runs.data(), 2, out.data(), 4096), -1) << "no font for kind 2";
  // Ten bytes cannot take even the 19-byte header, so the overflow is noted at the first write.
  EXPECT_EQ(BuildBannerRecord(banner, runs.data(), 1, out.data(), 10), -1) << "no room";
}

TEST_F(BannerTest, DocumentName) {
  const std::u16string path = u"C:\\docs\\Report.xls";
  core.settings[1830] = reinterpret_cast<uintptr_t>(path.c_str());
  WCHAR* name = GetDocumentBaseName(core);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"Report");
  GlobalFree(name);
  std::vector<uint8_t> out(100);
  // 29 is the fixed part: 2 for "Eg", 2 for the length, 24 for six floats and 1 for the closing
  // byte.
  ASSERT_EQ(BuildDocNameAnnotation(core, out.data(), 100), 29 + 6);
  std::vector<uint8_t> want = {'E', 'g', 0, 6, 'R', 'e', 'p', 'o', 'r', 't'};
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
    auto b = F32(v);
    want.insert(want.end(), b.begin(), b.end());
  }
  want.push_back(0);
  out.resize(35);
  EXPECT_EQ(out, want);
  const std::u16string folder = u"C:\\docs\\";
  core.settings[1830] = reinterpret_cast<uintptr_t>(folder.c_str());
  EXPECT_EQ(BuildDocNameAnnotation(core, out.data(), 100), 0) << "nothing for an empty name";
}

const WCHAR* Labels(void*, uint16_t id) {
  // Static storage keeps the returned pointers valid after the call. The 20 slots cover ids 1770
  // to 1789, the full range the layout asks for; 1775 is slot 5 and gives "Lf".
  static std::u16string texts[20];
  std::u16string& t = texts[id - 1770];
  t = u"L" + std::u16string(1, char16_t(u'a' + (id - 1770)));
  return t.c_str();
}

// A fixture banner over both variants and the flag cases: every run in
// place, and the measured size never below what is built.
TEST_F(BannerTest, LayoutOverVariantsAndFlags) {
  BannerSources src;
  src.userName = u"alice";
  src.jobValue = u"Job value";
  src.document = u"Plan.doc";
  src.prefixSelector = 2;
  src.prefix5141 = u"P:";
  src.note1 = u"note one";
  src.note2 = u"line1\r\nline2";
  src.label = Labels;
  for (WCHAR variant : {0, 1})
    for (WCHAR own : {0, 1})
      for (int32_t jobKind : {0, 1})
        for (WCHAR prefix : {0, 1}) {
          SCOPED_TRACE(testing::Message() << int(variant) << int(own) << jobKind << int(prefix));
          std::vector<WCHAR> data(kBannerDataUnits, 0);
          data[kBannerVariant] = variant;
          data[kBannerOwnName] = own;
          data[kBannerPrefix] = prefix;
          data[kBannerChoice1] = 2;
          // Sizes are in bytes: 10 bytes are the five units of the title slot, so the title has no
          // NUL and must stop at the slot's end. The shorter texts end at the zeros from the
          // vector.
          std::memcpy(&data[kBannerTitle], u"TITLE", 10);
          std::memcpy(&data[kBannerName], u"Bob", 6);
          std::memcpy(&data[kBannerText1], u"first", 10);
          std::memcpy(&data[kBannerText4], u"fourth", 12);
          src.jobKind = jobKind;
          BannerTextRun runs[kMaxBannerRuns];
          uint32_t count = 0;
          ASSERT_EQ(BuildBannerRuns(src, data.data(), runs, &count), 1);
          std::vector<std::u16string> texts;
          for (uint32_t i = 0; i < count; ++i) texts.push_back(runs[i].text);
          auto has = [&](const std::u16string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
          EXPECT_EQ(texts[0], variant ? u"Lf" : u"Le") << "the title label 1774 or 1775";
          EXPECT_EQ(texts[1], u"TITLE");
          EXPECT_EQ(has(own ? u"Bob" : u"alice"), true);
          EXPECT_EQ(has(u"Lb"), !own && !variant) << "choice 2 gives label 1771, first variant only";
          // The document row needs both conditions: an own name or jobKind 1 is enough to remove
          // it, whatever the prefix.
          EXPECT_EQ(has(prefix ? u"P:Plan.doc" : u"Plan.doc"), !own && jobKind != 1);
          EXPECT_TRUE(has(u"first"));
          EXPECT_TRUE(has(u"fourth"));
          EXPECT_TRUE(has(u"line1"));
          EXPECT_TRUE(has(u"line2"));
          std::vector<uint8_t> out(8192);
          const int32_t built = BuildBannerRecord(banner, runs, count, out.data(), 8192);
          ASSERT_GT(built, 19);
          EXPECT_GE(MeasureBannerRuns(runs, count), built);
        }
}

}  // namespace
}  // namespace Qvpf::Testing
