/*
 * Checks the special-page record in both directions, against the real parser and a mocked data
 * manager. The fixture fills one set of code maps from made-up option codes; the tests then build
 * records from lists of elements, compare bytes or parsed entries and turn entries back into
 * elements. The option codes include awkward cases on purpose, and several expectations depend on
 * them, so changing a code in the fixture can break tests that don't mention it.
 */
#include "SPRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "SPTestData.h"

namespace Qvpf {
namespace {

// The builders below return fresh elements whose values hit particular edge cases, so the tests
// share their expected codes.
class SPRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    // The table holds the edge cases: two paper types with code 5, a paper size at the 16-bit
    // limit, a duplex code followed by a letter and an option with an empty code text.
    fake.codes["CoverOptions"] = {{"None", "0"}, {"FrontOnly", "1"}, {"BackOnly", "2"}, {"Both", "3"},
                                  {"BothDifferent", "4"}};
    fake.codes["SPPaperSize"] = {{"A4", "9"}, {"Letter", "1"}, {"SpecifySize", "256"}};
    fake.codes["SPPaperSize2nd"] = {{"A4", "9"}, {"Ledger", "65535"}};
    fake.codes["SPPaperColor"] = {{"White", "1"}, {"Custom1", "200"}};
    fake.codes["SPPaperType"] = {{"Plain", "1"}, {"Heavy", "5"}, {"Heavier", "5"}, {"Tab2", "12"},
                                 {"NoCode", ""}};
    fake.codes["CoverPrintingOptions"] = {{"PrintOnFront", "1"}, {"NoPrint", "0"}};
    fake.codes["BackCoverPrintingOptions"] = {{"PrintOnBack", "2"}};
    fake.codes["InsertOptions"] = {{"Before", "1"}, {"After", "2"}};
    fake.codes["ExceptionDuplex"] = {{"None", "0"}, {"OneSided", "1"}, {"TwoSided", "2x"}};
    fake.codes["SPTray8Inserter"] = {{"Off", "0"}, {"On", "1"}};
    fake.codes["Units"] = {{"Millimeter", "0"}, {"Inches", "1"}, {"Point", "2"}};
    // The mock must be wired to the fake's table before Fill reads the codes through it.
    fake.Wire(data);
    codes.Fill(&data);
  }

  // The view only borrows the elements, so the list must outlive the call, which it does as a
  // parameter held by the caller.
  std::vector<uint8_t> Build(const std::vector<std::unique_ptr<CSPElement>>& list) {
    std::vector<const CSPElement*> view;
    for (const auto& e : list) view.push_back(e.get());
    return BuildSpecialPagesSummary(view, codes);
  }

  // "Heavy" is chosen because "Heavier" takes over its code, so this cover is written with paper
  // type 0.
  static std::unique_ptr<CSPElement> Front() {
    return std::make_unique<CSP_CoverElement>("FrontOnly", "A4", "White", "Heavy", "PrintOnFront", "Off", "Inches",
                                              2794, 2159, kSPKindFrontCover, kSPSelected);
  }
  // Colour code 200 lies above the signed 8-bit range, so it would show a byte wrongly treated as
  // signed.
  static std::unique_ptr<CSPElement> InsertAt(int32_t page) {
    return std::make_unique<CSP_InsertElement>("After", "Letter", "Custom1", "Tab2", "On", "Point", 3, page, 0, 0,
                                               kSPNotSelected);
  }
  // The length 70000 doesn't fit 16 bits and comes back as 70000 - 65536 = 4464.
  static std::unique_ptr<CSPElement> ExceptionRange(int32_t from, int32_t to) {
    auto e = std::make_unique<CSP_ExceptionElement>("SpecifySize", "White", "Plain", "Millimeter", 70000, 1000,
                                                    kSPNotSelected);
    e->SetDuplex("OneSided");
    e->SetFromPage(from);
    e->SetToPage(to);
    return e;
  }

  // Declared before the mock, so it is destroyed after it and outlives whatever the mock was wired
  // to.
  SPFakeData fake;
  testing::NiceMock<MockDataMgr> data;
  SPCodeMaps codes;
};

// With no records the count is 0 and the terminator at offset 4 is 0 as well, so the whole buffer
// is zero.
TEST_F(SPRecordTest, EmptyListIsAllZeroAndParsesEmpty) {
  std::vector<uint8_t> image = Build({});
  ASSERT_EQ(image.size(), kSPRecordBufferSize);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0), static_cast<long>(kSPRecordBufferSize));
  SPDisplayEntryList entries;
  EXPECT_EQ(ParseSpecialPagesSummary(entries, image.data(), image.size()), 0u);
}

TEST_F(SPRecordTest, CoverInsertExceptionByteExact) {
  std::vector<std::unique_ptr<CSPElement>> list;
  list.push_back(Front());
  list.push_back(InsertAt(2));
  list.push_back(ExceptionRange(5, 7));
  std::vector<uint8_t> image = Build(list);
  ASSERT_EQ(image.size(), kSPRecordBufferSize);
  // Written out by hand instead of through the offset constants, so a shifted field shows up as a
  // wrong byte. The lengths are low byte first: 2794 is 0x0AEA, 2159 is 0x086F.
  const std::vector<uint8_t> expected = {
      3, 0, 0, 0,
      // front cover: option 1, size 9, colour 1, type 0 ("Heavy" lost its code to "Heavier"), printing 1,
      // inserter 0, units 1, length 2794, width 2159
      1, 14, 1, 9, 0, 1, 0, 1, 0, 1, 0xEA, 0x0A, 0x6F, 0x08,
      // insert: option 2, size 1, colour 200, type 12, inserter 1, units 2, quantity 3, page 2, 0, 0
      3, 17, 2, 1, 0, 200, 12, 1, 2, 3, 0, 2, 0, 0, 0, 0, 0,
      // exception: size 256, colour 1, type 1, duplex 1, units 0, pages 5-7, length 70000 & 0xFFFF, width 1000
      4, 16, 0, 1, 1, 1, 1, 0, 5, 0, 7, 0, 0x70, 0x11, 0xE8, 0x03,
      0};
  // Head 4, cover 14, insert 17, exception 16 and terminator 1 make 52 bytes.
  ASSERT_EQ(expected.size(), 52u);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 52), expected);
  // Everything after the terminator must stay zero.
  EXPECT_TRUE(std::all_of(image.begin() + 52, image.end(), [](uint8_t b) { return b == 0; }));

  SPDisplayEntryList entries;
  // Parsing the same bytes checks that writer and reader agree on the offsets, not just that the
  // writer matches the table above.
  ASSERT_EQ(ParseSpecialPagesSummary(entries, image.data(), image.size()), 3u);
  EXPECT_EQ(entries.entries[1].insert.page, 2);
  EXPECT_EQ(entries.entries[2].exception.customLength, 4464);
  EXPECT_EQ(entries.entries[2].exception.lastPage, 7);
}

TEST_F(SPRecordTest, SharedCodesLastOptionWinsAndUnknownCodesReadEmpty) {
  // "Heavy" and "Heavier" both carry 5: the later keyword owns the code.
  EXPECT_EQ(codes.Keyword(SPCodeMaps::kPaperType, 5), "Heavier");
  // 0 here means not found: the map's code 5 now names only "Heavier".
  EXPECT_EQ(codes.Code(SPCodeMaps::kPaperType, "Heavy"), 0);
  EXPECT_EQ(codes.Code(SPCodeMaps::kPaperType, "Heavier"), 5);
  // An option without "*Value:" has no code; leading digits are read.
  EXPECT_EQ(codes.Code(SPCodeMaps::kPaperType, "NoCode"), 0);
  // The fixture gives "2x" for this option, so only the digit before the letter counts.
  EXPECT_EQ(codes.Code(SPCodeMaps::kDuplex, "TwoSided"), 2);
  EXPECT_EQ(codes.Keyword(SPCodeMaps::kPaperType, 77), "");
  // The second paper set adds to the same paper-size map; 16-bit codes.
  EXPECT_EQ(codes.PaperSizeCode("Ledger"), 65535);
  // 256 would become 0 in an 8-bit map, so this also shows that paper sizes keep their full width.
  EXPECT_EQ(codes.PaperSizeKeyword(256), "SpecifySize");
  // Both printing-option features fill one map.
  EXPECT_EQ(codes.Code(SPCodeMaps::kPrinting, "PrintOnBack"), 2);

  auto front = Front();
  // The buffer is exactly one cover record long and is used for both writes; the second replaces
  // the fields of the first.
  std::vector<uint8_t> record(kSPCoverRecordSize);
  WriteCoverRecord(record.data(), *front, codes);
  EXPECT_EQ(record[sprec::cover::kPaperType], 0);  // "Heavy" lost its code

  CSP_CoverElement back("BackOnly", "A4", "White", "Heavier", "PrintOnBack", "Off", "Millimeter", 0, 0,
                        kSPKindBackCover, 0);
  WriteCoverRecord(record.data(), back, codes);
  EXPECT_EQ(record[sprec::cover::kKind], kSPBackCover);
  EXPECT_EQ(record[sprec::cover::kPaperType], 5);
  EXPECT_EQ(record[sprec::cover::kPrintingOption], 2);
}

TEST_F(SPRecordTest, ParsedEntriesBecomeEqualElements) {
  std::vector<std::unique_ptr<CSPElement>> list;
  // The keywords in this list each own their code, since one that lost its code, such as "Heavy",
  // could not come back equal.
  list.push_back(std::make_unique<CSP_CoverElement>("Both", "A4", "White", "Plain", "PrintOnFront", "On",
                                                    "Millimeter", 2970, 2100, kSPKindFrontCover, 0));
  list.push_back(InsertAt(0));
  list.push_back(ExceptionRange(8, 10));
  // "Ledger" has the code 65535, which is held as -1 in the map, so this element takes the signed
  // conversion both ways.
  list.push_back(std::make_unique<CSP_CoverElement>("Both", "Ledger", "White", "Plain", "PrintOnBack", "Off",
                                                    "Inches", 0, 0, kSPKindBackCover, 0));
  std::vector<uint8_t> image = Build(list);
  SPDisplayEntryList entries;
  ASSERT_EQ(ParseSpecialPagesSummary(entries, image.data(), image.size()), 4u);
  for (size_t i = 0; i < list.size(); ++i) {
    std::unique_ptr<CSPElement> back = MakeElementFromEntry(entries.entries[i], codes);
    ASSERT_NE(back, nullptr);
    if (i == 2) {
      // Lengths travel as 16 bits.
      EXPECT_EQ(back->GetCustomLength(), 4464);
      // The original length is put back so that the comparison below covers the remaining fields.
      back->SetCustomLength(70000);
    }
    EXPECT_FALSE(back->DiffersFrom(list[i].get())) << i;
    // Selection is not part of the record, so the elements come back as not selected.
    EXPECT_EQ(back->GetState(), kSPNotSelected);
  }
  EXPECT_EQ(MakeElementFromEntry(entries.entries[4], codes), nullptr);  // terminator

  // A code no map holds comes back as the empty keyword.
  image[4 + sprec::cover::kPaperColor] = 99;
  // The changed byte is at 4 + 5 = 9, the paper colour of the first record. Parsing still finds
  // four entries, because the code is only looked up when the element is made.
  ASSERT_EQ(ParseSpecialPagesSummary(entries, image.data(), image.size()), 4u);
  EXPECT_EQ(MakeElementFromEntry(entries.entries[0], codes)->GetPaperColor(), "");
}

// The full list takes 4 + 2 * 14 + 250 * 17 + 250 * 16 + 1 = 8283 bytes, which is the buffer size.
TEST_F(SPRecordTest, FullestListFillsTheBufferAndMoreIsNeverOverrun) {
  std::vector<std::unique_ptr<CSPElement>> list;
  list.push_back(Front());
  for (int i = 1; i <= 250; ++i) list.push_back(InsertAt(i));
  for (int i = 1; i <= 250; ++i) list.push_back(ExceptionRange(i, i));
  list.push_back(Front());  // stands in for the back cover: same size
  std::vector<uint8_t> image = Build(list);
  ASSERT_EQ(image.size(), kSPRecordBufferSize);
  EXPECT_EQ(image.back(), 0);
  // The last cover starts 14 bytes before the terminator, at 8282 - 14 = 8268, so no gap is left
  // between the records and the end.
  EXPECT_EQ(image[kSPRecordBufferSize - 1 - kSPCoverRecordSize], kSPFrontCover);
  SPDisplayEntryList entries;
  EXPECT_EQ(ParseSpecialPagesSummary(entries, image.data(), image.size()), 502u);

  // Beyond the model's limits the writer keeps what fits, still ended.
  list.push_back(ExceptionRange(300, 300));
  // The extra exception needs 16 bytes plus the terminator and only the terminator's byte is left,
  // so it is dropped and the count stays at 502.
  image = Build(list);
  ASSERT_EQ(image.size(), kSPRecordBufferSize);
  EXPECT_EQ(ParseSpecialPagesSummary(entries, image.data(), image.size()), 502u);
  // The shift binds tighter than the or: 246 + 1 * 256 = 502.
  EXPECT_EQ(image[0] | image[1] << 8, 502);
}

}  // namespace
}  // namespace Qvpf
