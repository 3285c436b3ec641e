// The fax cover page's wrapping, byte for byte, and its paper.
#include "FaxCoverSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WatermarkTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Watermarks::Testing::FakeManager;
using Watermarks::Testing::Model;

std::vector<unsigned char> Bytes(JobDataBuffer* b) {
  return b ? std::vector<unsigned char>(b->bytes, b->bytes + b->used) : std::vector<unsigned char>();
}

class FaxCoverSheetTest : public Stand::MachineTest {
 protected:
  void TearDown() override {
    JobDataBuffer_Free(&buffer_);
    Stand::MachineTest::TearDown();
  }
  JobDataBuffer* buffer_ = nullptr;
};

TEST_F(FaxCoverSheetTest, ThePostScriptPageIsA4AtSixHundredDotsPerInch) {
  CDFaxCoverSheetInjection_PS ps;
  const LONG size[2] = {210000, 297000}, dpi[2] = {600, 600};
  ASSERT_TRUE(JobDataBuffer_Create(&buffer_));
  ASSERT_TRUE(ps.WritePrologue("A4", size, dpi, &buffer_));
  ASSERT_TRUE(ps.WriteEpilogue(&buffer_));
  const std::vector<unsigned char> b = Bytes(buffer_);
  EXPECT_EQ(std::string(b.begin(), b.end()),
            "%%DFax Cover Sheet\r\nsave\r\n<</PageSize [595 842]>>setpagedevice\r\n0 842 translate\r\n"
            "1.00 -1.00 scale\r\n0.12 0.12 scale\r\nshowpage\r\nrestore\r\n");
}

TEST_F(FaxCoverSheetTest, ThePclXlPageBeginsOnItsMediaAndEnds) {
  CDFaxCoverSheetInjection_PCL pcl;
  const LONG size[2] = {215900, 279400}, dpi[2] = {600, 600};
  const struct {
    const char* paper;
    std::vector<unsigned char> prologue;
  } cases[] = {
      {"Letter", {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x00, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61}},
      {"A4", {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61}},
      {"", {0xC0, 0x00, 0xF8, 0x28}},  // no media: no page begun
  };
  for (const auto& c : cases) {
    JobDataBuffer_Free(&buffer_);
    ASSERT_TRUE(JobDataBuffer_Create(&buffer_));
    ASSERT_TRUE(pcl.WritePrologue(c.paper, size, dpi, &buffer_));
    EXPECT_EQ(Bytes(buffer_), c.prologue) << c.paper;
  }
  JobDataBuffer_Free(&buffer_);
  ASSERT_TRUE(JobDataBuffer_Create(&buffer_));
  ASSERT_TRUE(pcl.WriteEpilogue(&buffer_));
  EXPECT_EQ(Bytes(buffer_), (std::vector<unsigned char>{0x60, 0x44}));
}

TEST_F(FaxCoverSheetTest, TheCoverPapersGeometryNeverReadsPastItsLists) {
  BYTE cover[80] = {};
  cover[4] = 1;
  EXPECT_EQ(GetCoverPaperName(cover), "Letter");
  cover[4] = 0;
  EXPECT_EQ(GetCoverPaperName(cover), "A4");
  cover[4] = 7;
  EXPECT_EQ(GetCoverPaperName(cover), "");
  cover[4] = 1;
  Model model;
  FakeManager manager(model);
  using ::testing::_;
  std::vector<std::string> area = {"4233", "275167", "211667", "4233"}, dimension = {"215900", "279400"};
  ON_CALL(manager, GetOptionAttribute(::testing::Matcher<const std::string&>(_), ::testing::Matcher<const std::string&>(_),
                                      ::testing::Matcher<const std::string&>(_),
                                      ::testing::Matcher<std::vector<std::string>&>(_)))
      .WillByDefault([&](const std::string& f, const std::string& o, const std::string& a, std::vector<std::string>& v) {
        if (f != "PaperSize" || o != "Letter") return E_FAIL;
        v = a == "ImageableArea" ? area : dimension;
        return S_OK;
      });
  LONG d[2] = {}, r[4] = {};
  ASSERT_TRUE(GetCoverPaperGeometry(&manager, cover, d, r));
  EXPECT_EQ(d[0], 215900);
  EXPECT_EQ(d[1], 279400);
  EXPECT_EQ(r[0], 4233);  // left = the fourth
  EXPECT_EQ(r[1], 275167);  // top = the second
  EXPECT_EQ(r[2], 211667);
  EXPECT_EQ(r[3], 4233);
  EXPECT_EQ(CoverMicronsToPixels(d[0], 96), 816);
  EXPECT_EQ(CoverMicronsToPixels(d[1], 96), 1056);
  dimension = {"215900"};
  LONG untouched[2] = {1, 2};
  EXPECT_FALSE(GetCoverPaperGeometry(&manager, cover, untouched, r)) << "a list of one value";
  EXPECT_EQ(untouched[0], 1);
}

}  // namespace
}  // namespace Qvpf
