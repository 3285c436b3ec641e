/*
 * Runs hand-written byte streams through the reader and checks the operators or the error text
 * that come back. Whole streams are page content wrapped by FrameA4Page and go to ReadXlStream,
 * while short operator runs go to ReadXlFragment. Faulty input is judged by a piece of the error
 * message as well as by the ok flag, so a stream refused for another reason fails the test.
 */
#include "xl_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "interpreter.h"

namespace Qvpf::Testing {
namespace {

// Takes ints so that hex literals need no casts; the range constructor narrows each to a byte, so
// values belong in 0 to 255.
std::vector<uint8_t> B(std::initializer_list<int> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

std::vector<uint8_t> Page(std::initializer_list<int> content) { return FrameA4Page(B(content)); }

TEST(XlReaderTest, TakesTheStreamHeaderLineAndAWholeSession) {
  XlStream st = ReadXlStream(Page({0xC0, 0x01, 0xF8, 0x03, 0x6A}));
  ASSERT_TRUE(st.ok) << st.error;
  EXPECT_EQ(st.header, ") HP-PCL XL;2;1;QVVQL2-1.0.0,WINNT-6.2,VQL2DRV-6.4.3.1");
  EXPECT_EQ(Describe(st), (std::vector<std::string>{
                              "BeginSession UnitsPerMeasure=(600,600) Measure=0 ErrorReport=0",
                              "OpenDataSource SourceType=0 DataOrg=1",
                              "BeginPage Orientation=0 MediaSize=2",
                              "SetColorSpace ColorSpace=1",
                              "EndPage",
                              "CloseDataSource",
                              "EndSession",
                          }));
}

TEST(XlReaderTest, RejectsFaultyStreams) {
  std::vector<uint8_t> good = Page({});
  // The last 37 bytes are the 34 that open the session, data source and page, plus the three
  // closing operators. The copy therefore starts right behind the header line, and the missing
  // header is its one fault. The count holds for a page without content.
  std::vector<uint8_t> noHeader(good.begin() + good.size() - 3 - 34, good.end());
  // Twenty bytes end inside the header line, before its line feed.
  std::vector<uint8_t> noLineFeed(good.begin(), good.begin() + 20);
  struct Row {
    const char* what;
    std::vector<uint8_t> stream;
    // Picks ReadXlStream when true and ReadXlFragment when false.
    bool whole;
    // Text that must occur in the error; the rest of the message is not compared.
    const char* error;
  } rows[] = {
      {"no header line", noHeader, true, "no stream header line"},
      {"header without line feed", noLineFeed, true, "no line feed"},
      {"wrong attribute type", B({0xC1, 0x01, 0x00, 0xF8, 0x03, 0x6A}), false, "wrong value type for ColorSpace"},
      {"missing attribute", B({0x6A}), false, "missing attribute ColorSpace"},
      {"attribute not taken", B({0xC0, 0x01, 0xF8, 0x46, 0x6A}), false, "FillMode not taken"},
      {"read image outside an image", B({0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1,
                                        0xFB, 0x04, 0, 0, 0, 0}),
       false, "outside BeginImage"},
      {"short embedded data", B({0xC1, 0x02, 0x00, 0xF8, 0x4D, 0xC0, 0x01, 0xF8, 0x50, 0x9B, 0xFB, 0x04, 1, 2, 3}),
       false, "cut short"},
      {"embedded data of the wrong length", B({0xC1, 0x02, 0x00, 0xF8, 0x4D, 0xC0, 0x01, 0xF8, 0x50, 0x9B, 0xFB, 0x02, 1, 2}),
       false, "differs from the points"},
      {"unknown tag", B({0x01}), false, "unknown tag 0x01"},
      {"value without id", B({0xC0, 0x01, 0x6A}), false, "not followed by an attribute id"},
      {"value cut short", B({0xC1, 0x01}), false, "ends inside a value"},
      {"attributes at the end", B({0xC0, 0x01, 0xF8, 0x03}), false, "after the last operator"},
      {"operator outside a page", Page({0x44, 0x85}), true, "outside a page"},
      {"stream ends inside a page", std::vector<uint8_t>(good.begin(), good.end() - 3), true, "inside the session"},
      {"image left open", B({0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 1, 0, 0xF8, 0x6C, 0xC1, 1, 0, 0xF8, 0x6B,
                            0xD1, 1, 0, 1, 0, 0xF8, 0x67, 0xB0}),
       false, "inside BeginImage"},
      {"two paint sources", B({0xC0, 0x01, 0xF8, 0x09, 0xC0, 0x00, 0xF8, 0x04, 0x63}), false, "exactly one paint source"},
  };
  for (const Row& r : rows) {
    XlStream st = r.whole ? ReadXlStream(r.stream) : ReadXlFragment(r.stream);
    EXPECT_FALSE(st.ok) << r.what;
    EXPECT_NE(st.error.find(r.error), std::string::npos) << r.what << ": " << st.error;
  }
}

TEST(XlReaderTest, ChecksUncompressedImageBlocksAgainstTheImage) {
  // 3 x 2 gray pixels, 8 bits: rows of 3 bytes padded to 4.
  std::vector<uint8_t> image = B({0xC0, 1, 0xF8, 0x03, 0x6A,  // gray
                                  0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 3, 0, 0xF8, 0x6C, 0xC1, 2, 0, 0xF8,
                                  0x6B, 0xD1, 3, 0, 2, 0, 0xF8, 0x67, 0xB0,
                                  0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 2, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1});
  std::vector<uint8_t> good = image, bad = image;
  good.insert(good.end(), {0xFB, 8, 1, 2, 3, 0, 4, 5, 6, 0, 0xB2});
  // Two rows of 3 bytes without padding give 6 bytes where the image needs 2 x 4 = 8. The block's
  // own length is right and EndImage follows, so neither the cut-short nor the bracket error is
  // what the test meets.
  bad.insert(bad.end(), {0xFB, 6, 1, 2, 3, 4, 5, 6, 0xB2});
  XlStream ok = ReadXlFragment(good);
  EXPECT_TRUE(ok.ok) << ok.error;
  XlStream st = ReadXlFragment(bad);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.error.find("uncompressed block"), std::string::npos) << st.error;
}

}  // namespace
}  // namespace Qvpf::Testing
