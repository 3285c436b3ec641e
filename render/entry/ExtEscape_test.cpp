// Escapes as an application sends them: ExtEscape on a printer context over
// the sample printer reaches the render plug-in's DrvEscape.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PrinterContextTestSupport.h"
#include "interpreter.h"
#include "stand/spooler.h"

namespace {

class ExtEscapeTest : public Rk::Test::PrinterContextTest {
 protected:
  void SetUp() override {
    PrinterContextTest::SetUp();
    if (HasFatalFailure()) return;
    dc_ = OpenContext();
    ASSERT_NE(dc_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (dc_) DeleteDC(dc_);
    PrinterContextTest::TearDown();
  }
  int Query(WORD code) {
    char in[2];
    std::memcpy(in, &code, 2);
    return ExtEscape(dc_, 8, 2, in, 0, nullptr);
  }
  bool TurnOnTheExtendedInterface() {
    const DWORD size = 8;
    char control[8] = {};
    std::memcpy(control, &size, 4);
    const WORD on = 1;
    std::memcpy(control + 4, &on, 2);
    return ExtEscape(dc_, 4209, 8, control, 0, nullptr) == 1;
  }
  static std::vector<uint8_t> JobBytes(int job) {
    std::vector<uint8_t> bytes;
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == DWORD(job))
        for (const std::string& w : r.writes) bytes.insert(bytes.end(), w.begin(), w.end());
    return bytes;
  }
  HDC dc_ = nullptr;
};

TEST_F(ExtEscapeTest, TheNumberedEscapesAnswerThroughTheContext) {
  EXPECT_EQ(Query(20), 4209);
  EXPECT_EQ(Query(4209), 1);
  EXPECT_EQ(Query(0x5033), 1);
  EXPECT_EQ(Query(4210), 0) << "the extended interface is off";
  char technology[5] = {};
  EXPECT_EQ(ExtEscape(dc_, 20, 1, "x", sizeof technology, technology), 1);
  EXPECT_EQ(std::memcmp(technology, "PCL6", 5), 0);
  // The extended interface: on, then its signature.
  const DWORD size = 8;
  char control[8] = {};
  std::memcpy(control, &size, 4);
  const WORD on = 1, signature = 25989;
  std::memcpy(control + 4, &on, 2);
  ASSERT_EQ(ExtEscape(dc_, 4209, 8, control, 0, nullptr), 1);
  EXPECT_EQ(Query(4211), 1);
  std::memcpy(control + 4, &signature, 2);
  DWORD code = 0;
  ASSERT_EQ(ExtEscape(dc_, 4209, 8, control, 4, reinterpret_cast<char*>(&code)), 1);
  EXPECT_EQ(code, DWORD('Q' << 24 | 'V' << 16 | 'P' << 8 | 'E'));
  // The account block goes in and comes back whole.
  char block[850];
  for (int i = 0; i < 850; ++i) block[i] = char(i);
  ASSERT_EQ(ExtEscape(dc_, 0x5033, 850, block, 0, nullptr), 1);
  char back[850] = {};
  const WORD one = 1;
  ASSERT_EQ(ExtEscape(dc_, 0x5034, 2, reinterpret_cast<const char*>(&one), 850, back), 1);
  EXPECT_EQ(std::memcmp(back, block, 850), 0);
}

// A grey w x h picture as libjpeg makes it.
std::vector<BYTE> GreyJpeg(int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 3; ++x) row[size_t(x)] = JSAMPLE((x + y * 7) & 0xFF);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<BYTE> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// The image escape's block with one piece of `jpeg`: header, image record,
// bitmap header, the piece.
std::vector<char> JpegPiece(const std::vector<BYTE>& jpeg, int w, int h, DWORD offset, WORD length, DWORD id) {
  std::vector<char> b(28 + 32 + 20 + length);
  auto put32 = [&](size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, WORD v) { std::memcpy(&b[at], &v, 2); };
  put32(0, DWORD(b.size()));
  put32(4, 28);
  put32(12, offset);
  put32(16, DWORD(jpeg.size()));
  put16(20, length);
  put32(24, id);
  put16(28 + 0, 600), put16(28 + 2, 2400), put16(28 + 4, 1200), put16(28 + 6, 1200);  // where, how large
  put32(28 + 12, DWORD(w)), put32(28 + 16, DWORD(h));
  put32(28 + 20, 80), put32(28 + 24, 60);
  b[28 + 28] = char(0xCC);
  put32(60 + 4, DWORD(w)), put32(60 + 8, DWORD(h)), put32(60 + 16, 4);
  std::memcpy(&b[80], jpeg.data() + offset, length);
  return b;
}

// An application sends the first piece of a JPEG in the image escape and
// then draws on instead of sending the rest: the waiting image is closed at
// the next drawing call, and the job, read by the interpreter, renders whole.
TEST_F(ExtEscapeTest, AnAbandonedJpegEscapeIsClosedAndTheRestOfTheJobRenders) {
  ASSERT_TRUE(TurnOnTheExtendedInterface());
  DOCINFOW doc{sizeof(DOCINFOW), u"Abandoned image", nullptr, nullptr, 0};
  const int job = StartDocW(dc_, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc_), 0);
  SetDCBrushColor(dc_, RGB(0, 0, 0));
  ASSERT_TRUE(Rectangle(dc_, 600, 600, 1800, 1800));
  const std::vector<BYTE> jpeg = GreyJpeg(64, 64);
  ASSERT_GT(jpeg.size(), 400u);
  const std::vector<char> first = JpegPiece(jpeg, 64, 64, 0, WORD(jpeg.size() / 2), 0);
  ASSERT_GT(ExtEscape(dc_, 4210, int(first.size()), first.data(), 0, nullptr), 0);
  // The application draws on: a black box below the image.
  ASSERT_TRUE(Rectangle(dc_, 600, 4200, 1800, 5400));
  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(StartPage(dc_), 0);
  ASSERT_TRUE(Rectangle(dc_, 600, 600, 1800, 1800));
  // A new image after the abandoned one is taken whole.
  const std::vector<char> whole = JpegPiece(jpeg, 64, 64, 0, WORD(jpeg.size()), 0);
  EXPECT_GT(ExtEscape(dc_, 4210, int(whole.size()), whole.data(), 0, nullptr), 0);
  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(EndDoc(dc_), 0);
  const std::vector<uint8_t> data = JobBytes(job);
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(data, 50);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 2);
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(data, 50);
  ASSERT_TRUE(page.ok) << page.error;
  // The box drawn after the abandoned image is on the page (the context's
  // origin lies 99 pixels into the paper at 600 dpi).
  auto at = [](int device) { return (99 + device) * 50 / 600; };
  EXPECT_LT(page.Gray(at(1200), at(4800)), 64);
}

// A first piece that declares more bytes than any JPEG of its size can hold
// is refused: the image never opens, so nothing is filled up to the length
// when the application draws on, and the job stays small and renders.
TEST_F(ExtEscapeTest, AJpegEscapeDeclaringAnImpossibleLengthIsRefused) {
  ASSERT_TRUE(TurnOnTheExtendedInterface());
  DOCINFOW doc{sizeof(DOCINFOW), u"Impossible image", nullptr, nullptr, 0};
  const int job = StartDocW(dc_, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc_), 0);
  const std::vector<BYTE> jpeg = GreyJpeg(64, 64);
  std::vector<char> first = JpegPiece(jpeg, 64, 64, 0, WORD(jpeg.size() / 2), 0);
  const DWORD declared = 1800u << 20;
  std::memcpy(&first[16], &declared, 4);
  EXPECT_LE(ExtEscape(dc_, 4210, int(first.size()), first.data(), 0, nullptr), 0);
  ASSERT_TRUE(Rectangle(dc_, 600, 4200, 1800, 5400));
  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(EndDoc(dc_), 0);
  const std::vector<uint8_t> data = JobBytes(job);
  EXPECT_LT(data.size(), size_t(1) << 20);
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(data, 50);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 1);
}

}  // namespace
