// JPEG image blocks: the bytes libjpeg itself makes, the work file with its
// disk-full prompt, and the application's JPEG blocks passed by escape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "blits.h"
#include "color_setup.h"
#include "image_blocks.h"
#include "images.h"
#include "interpreter.h"
#include "stand/files.h"
#include "stand/memfault.h"
#include "stand/script.h"
#include "draw_test_support.h"
#include "xl_operators.h"

extern "C" {
#include <jpeglib.h>
}

namespace Qvpf::Testing {
namespace {

// What libjpeg makes of the pixels (rows as the encoder takes them) at
// quality 83, optimised, baseline.
std::vector<uint8_t> LibJpeg(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, int components) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With out null and size zero, libjpeg allocates the buffer itself and may move it as it grows,
  // so both are final only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  // This has to be set before jpeg_set_defaults, which chooses the file's colour space and
  // sampling from it.
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  // jpeg_set_defaults clears this flag, so it is set afterwards.
  cinfo.optimize_coding = TRUE;
  // The last argument limits quantisation entries to 255, which baseline JPEG requires.
  jpeg_set_quality(&cinfo, 83, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (uint32_t y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPLE*>(&pixels[size_t(y) * width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The bytes are copied out first because jpeg_destroy_compress does not release the output
  // buffer; that stays with the caller and is freed below.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return bytes;
}

class JpegTest : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    workFile.mode = kImageModeJpeg;
  }
  // A copy-bits call of a w x h 24-bit bitmap of one colour (blue, green, red).
  bool Copy(int w, int h, uint8_t b, uint8_t g, uint8_t r, RECTL dest) {
    bitmap.assign(size_t((w * 3 + 3) / 4 * 4) * h, 0);
    // Rows are padded to four bytes: 10 pixels take 30 bytes and a stride of 32, while 60 pixels
    // take exactly 180.
    const int row = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &bitmap[size_t(y) * row + 3 * x];
        p[0] = b, p[1] = g, p[2] = r;
      }
    SURFOBJ so = {};
    so.sizlBitmap = {w, h};
    so.iBitmapFormat = BMF_24BPP;
    // A positive stride with pvScan0 at the start of the buffer makes the bitmap top-down.
    so.lDelta = row;
    so.pvScan0 = so.pvBits = bitmap.data();
    RECTL sr{0, 0, w, h};
    POINTL at{0, 0};
    // 0xCCCC is a plain source copy in both halves of the ROP4, so neither brush nor mask is
    // passed. A destination of another size than w x h makes the call a stretch.
    return RenderBitBlt(&target, &so, nullptr, nullptr, nullptr, &dest, &sr, &at, nullptr, nullptr, nullptr, 0xCCCC, 0,
                        nullptr, 0) == TRUE;
  }

  // The SURFOBJ of a copy points into this buffer, so it must not be resized while a call is using
  // it.
  std::vector<uint8_t> bitmap;
};

TEST_F(JpegTest, SmallImagesStayRawLargerGrayOnesAreLibjpegsOwnBytes) {
  ASSERT_TRUE(Copy(10, 10, 0, 0, 255, {0, 0, 10, 10}));
  XlStream st = Read();
  ASSERT_TRUE(FindOp(st, kOpReadImage));
  // Throughout these tests compress mode 0 stands for raw rows and 2 for JPEG.
  EXPECT_EQ(FindOp(st, kOpReadImage)->Find(kAttrCompressMode)->values[0], 0);

  std::vector<uint8_t> gray(100 * 100);
  // The sum wraps in a byte: row 99, column 99 gives 198 + 99 = 297, stored as 41.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8_t((i % 100) * 2 + (i / 100));
  ImageHeader h;
  h.x = 50, h.y = 60;
  h.width = h.height = 100;
  h.destWidth = h.destHeight = 100;
  h.pixelKind = kPixelsDirect;
  ResetXlStateCache(state);
  // WriteImageJpeg is called directly here, so the test sets the colour space before it and ends
  // the image after it. The value 1 is also what a one-component JPEG gets in
  // EscapeColourSpaceAndPageColour.
  ASSERT_EQ(XlSetColorSpace(state, 1), 0);
  ASSERT_EQ(WriteImageJpeg(state, h, gray.data(), nullptr, true), kJpegWritten);
  ASSERT_EQ(XlEndImage(state), 0);
  EXPECT_EQ(h.marker, 4);
  st = Read();
  const XlOperator* ri = FindOp(st, kOpReadImage);
  ASSERT_TRUE(ri);
  EXPECT_EQ(ri->Find(kAttrCompressMode)->values[0], 2);
  ASSERT_TRUE(ri->Find(kAttrPadBytesMultiple));
  EXPECT_EQ(ri->Find(kAttrPadBytesMultiple)->values[0], 3);
  EXPECT_EQ(ri->data, LibJpeg(gray, 100, 100, 1));
}

TEST_F(JpegTest, ARedCopyIsSentAsJpegAndRendersRed) {
  ASSERT_TRUE(Copy(60, 60, 0, 0, 255, {600, 600, 1200, 1200}));
  std::vector<uint8_t> bytes = Bytes();
  XlStream st = ReadXlFragment(bytes);
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_TRUE(FindOp(st, kOpReadImage));
  EXPECT_EQ(FindOp(st, kOpReadImage)->Find(kAttrCompressMode)->values[0], 2);
  // The expected pixels are red first, whereas the bitmap that Copy filled is blue first; a
  // missing swap would encode blue.
  std::vector<uint8_t> red(60 * 60 * 3);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255, red[i + 1] = 0, red[i + 2] = 0;
  EXPECT_EQ(FindOp(st, kOpReadImage)->data, LibJpeg(red, 60, 60, 3));
  RenderedPage page = RenderFirstPage(FrameA4Page(bytes), 50);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // The destination runs from 600 to 1200, so its middle is 900; at 600 units to the inch that is
  // 75 pixels at 50 dpi.
  const uint8_t* px = &page.rgb[(size_t(75) * page.width + 75) * 3];  // the middle, at 50 dpi
  // JPEG is lossy and the page is scaled down, so the colour is checked against limits instead of
  // exact values.
  EXPECT_GT(px[0], 200);
  EXPECT_LT(px[1], 60);
  EXPECT_LT(px[2], 60);
}

// Noise in every channel: the encoder reads the surface's blue-first rows
// as they are, and its output fills the work file's buffer more than once.
TEST_F(JpegTest, APhotographicCopyIsLibjpegsOwnBytesOfTheRedFirstPixels) {
  const int w = 480, h = 360;
  const int row = (w * 3 + 3) / 4 * 4;
  bitmap.assign(size_t(row) * h, 0);
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise on every
  // run.
  uint32_t seed = 12345;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bitmap[size_t(y) * row + 3 * x];
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245u + 12345u;
        // The top byte of the seed is used because the low bits of such a generator repeat
        // quickly. The sum can pass 255, for instance 399 + 159 = 558, and the cast wraps it.
        p[c] = uint8_t((x + y * c) / 3 + (seed >> 24) % 160);
      }
      uint8_t* q = &rgb[(size_t(y) * w + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  SURFOBJ so = {};
  so.sizlBitmap = {w, h};
  so.iBitmapFormat = BMF_24BPP;
  so.lDelta = row;
  so.pvScan0 = so.pvBits = bitmap.data();
  RECTL sr{0, 0, w, h}, dest{0, 0, w, h};
  POINTL at{0, 0};
  ASSERT_EQ(RenderBitBlt(&target, &so, nullptr, nullptr, nullptr, &dest, &sr, &at, nullptr, nullptr, nullptr, 0xCCCC,
                         0, nullptr, 0),
            TRUE);
  XlStream st = Read();
  const XlOperator* ri = FindOp(st, kOpReadImage);
  ASSERT_TRUE(ri);
  EXPECT_EQ(ri->Find(kAttrCompressMode)->values[0], 2);
  const std::vector<uint8_t> expected = LibJpeg(rgb, w, h, 3);
  // This checks the test's own premise: a picture that compressed well would still compare equal
  // but would not exercise the repeated filling.
  EXPECT_GT(expected.size(), 64u * 1024);
  EXPECT_EQ(ri->data, expected);
}

TEST_F(JpegTest, LargeCopiesAreEncodedFromBandsWithoutAWholeCopy) {
  // While no global memory can be had (a copy of the whole image would
  // need it), large copies are libjpeg's own bytes of their rows: colour
  // (mirrored), a greyscale job's greys, a grey palette's greys; and one
  // whose JPEG cannot be read back from the work file goes raw, every
  // pixel in its place.
  struct Case {
    const char* what;
    ULONG format;
    int w, h;
    // mirrored swaps the destination's left and right, greyJob sets property 270 and unreadable
    // makes the first read of the work file fail.
    bool mirrored, greyJob, unreadable;
  } cases[] = {
      {"colour, mirrored", BMF_24BPP, 700, 900, true, false, false},
      {"a greyscale job", BMF_24BPP, 500, 700, false, true, false},
      {"a grey palette", BMF_8BPP, 900, 800, false, true, false},
      {"unreadable work file", BMF_24BPP, 600, 700, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bpp = c.format == BMF_8BPP ? 1 : 3;
    const int row = (c.w * bpp + 3) / 4 * 4;
    bitmap.assign(size_t(row) * c.h, 0);
    // Neighbouring rows differ by 2 and the three channels by 60, so a band placed one row off or
    // a swapped channel changes the bytes. Rows repeat after 128.
    for (int y = 0; y < c.h; ++y)
      for (int b = 0; b < c.w * bpp; ++b) bitmap[size_t(y) * row + b] = uint8_t((b / 5 * 3 + y * 2 + b % 3 * 60) & 0xFF);
    std::vector<ULONG> greys(256);
    // Each entry has equal channels, such as 0x808080 for index 128, so a pixel's index is also
    // its grey value.
    for (ULONG i = 0; i < 256; ++i) greys[i] = i * 0x010101;
    XLATEOBJ palette = {};
    palette.flXlate = XO_TABLE;
    palette.cEntries = 256;
    palette.pulXlate = greys.data();
    // The rows as the encoder is to take them: red first, or grey.
    const int components = c.greyJob ? 1 : 3;
    std::vector<uint8_t> want(size_t(c.w) * c.h * components);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // A mirrored row is read from its end: in the 700-pixel case, output column 0 takes source
        // column 699.
        const uint8_t* p = &bitmap[size_t(y) * row + size_t(c.mirrored ? c.w - 1 - x : x) * bpp];
        uint8_t* q = &want[(size_t(y) * c.w + x) * components];
        // The grey weights 151, 28 and 77 for green, blue and red add up to 256, so the shift by 8
        // keeps white at 255.
        if (bpp == 1)
          q[0] = p[0];
        else if (components == 1)
          q[0] = uint8_t((p[1] * 151 + p[0] * 28 + p[2] * 77) >> 8);
        else
          q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
    // The property is written on each pass, zero included, so that one case's grey setting does
    // not reach the next.
    core.properties[270] = c.greyJob ? 1 : 0;
    if (c.unreadable) {
      // The file is created ahead of the drawing so that its name is known and the fault can be
      // tied to it.
      ASSERT_EQ(Rk::CreateTempFile(&workFile.temp), 0);
      Stand::FileFault fault;
      fault.kind = Stand::FileFaultKind::FailOnce;
      fault.onRead = true;
      ASSERT_TRUE(Stand::InjectFileFault(workFile.temp.name, fault));
    }
    SURFOBJ so = {};
    so.sizlBitmap = {c.w, c.h};
    so.iBitmapFormat = c.format;
    so.lDelta = row;
    so.pvScan0 = so.pvBits = bitmap.data();
    // A destination whose left edge is greater than its right asks for a horizontal flip; the
    // 700-pixel case passes left 700 and right 0.
    RECTL sr{0, 0, c.w, c.h}, dest{c.mirrored ? c.w : 0, 0, c.mirrored ? 0 : c.w, c.h};
    POINTL at{0, 0};
    // The result is dropped on purpose: the call takes what was written before, leaving only this
    // case's operators for Read below.
    Bytes();
    ResetXlStateCache(state);
    Stand::FailAllocations(Stand::AllocKind::Global, 0, 1000000);
    // The result is kept and asserted only after the faults are lifted. A failing ASSERT returns
    // at once and would leave allocations failing for later tests, and Read would run under the
    // fault as well.
    const BOOL drawn = RenderBitBlt(&target, &so, nullptr, nullptr, bpp == 1 ? &palette : nullptr, &dest, &sr, &at,
                                    nullptr, nullptr, nullptr, 0xCCCC, 0, nullptr, 0);
    Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);
    Stand::ClearFileFaults();
    ASSERT_EQ(drawn, TRUE);
    XlStream st = Read();
    // A JPEG copy must come out as one image, while the raw fallback below is expected in three or
    // more blocks.
    if (!c.unreadable) {
      ASSERT_EQ(CountOp(st, kOpReadImage), 1);
      const XlOperator* ri = FindOp(st, kOpReadImage);
      EXPECT_EQ(ri->Find(kAttrCompressMode)->values[0], 2);
      EXPECT_EQ(ri->data, LibJpeg(want, uint32_t(c.w), uint32_t(c.h), components));
      continue;
    }
    // Raw blocks of padded rows.
    const size_t rowBytes = size_t(c.w) * components, padded = (rowBytes + 3) / 4 * 4;
    std::vector<uint8_t> rows;
    for (const auto& op : st.operators) {
      if (op.code != kOpReadImage) continue;
      EXPECT_EQ(op.Find(kAttrCompressMode)->values[0], 0);
      for (size_t at = 0; at + padded <= op.data.size(); at += padded)
        rows.insert(rows.end(), op.data.begin() + long(at), op.data.begin() + long(at + rowBytes));
    }
    EXPECT_GE(CountOp(st, kOpReadImage), 3);
    // The vectors are compared as a condition because EXPECT_EQ would try to print parts of
    // 1,260,000 bytes on failure.
    EXPECT_TRUE(rows == want) << "the raw rows differ from the source's";
  }
}

TEST_F(JpegTest, AShortWorkFileWriteAsksTheUser) {
  ASSERT_EQ(Rk::CreateTempFile(&workFile.temp), 0);
  for (int answer : {IDOK, IDCANCEL}) {
    Stand::FileFault fault;
    // Only one write fails. After IDOK the repeated write succeeds and the image stays JPEG, after
    // IDCANCEL it goes raw; either way the user is asked exactly once.
    fault.kind = Stand::FileFaultKind::FailOnce;
    ASSERT_TRUE(Stand::InjectFileFault(workFile.temp.name, fault));
    // The answer has to be queued before the copy, since the prompt appears while the copy is
    // running.
    Stand::ScriptMessageBoxAnswer(answer);
    ResetXlStateCache(state);
    ASSERT_TRUE(Copy(60, 60, 0, 0, 255, {0, 0, 60, 60}));
    EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u) << answer;
    XlStream st = Read();
    ASSERT_TRUE(FindOp(st, kOpReadImage));
    EXPECT_EQ(FindOp(st, kOpReadImage)->Find(kAttrCompressMode)->values[0], answer == IDOK ? 2 : 0) << answer;
    Stand::ClearFileFaults();
  }
}

TEST_F(JpegTest, AJpegThatCannotBeReadBackIsSentRaw) {
  ASSERT_EQ(Rk::CreateTempFile(&workFile.temp), 0);
  Stand::FileFault fault;
  fault.kind = Stand::FileFaultKind::FailOnce;
  // Here the writes succeed and the first read fails, so the encoder has already finished when the
  // fallback to raw rows is needed.
  fault.onRead = true;
  ASSERT_TRUE(Stand::InjectFileFault(workFile.temp.name, fault));
  ASSERT_TRUE(Copy(60, 60, 0, 0, 255, {0, 0, 60, 60}));
  XlStream st = Read();
  const XlOperator* ri = FindOp(st, kOpReadImage);
  ASSERT_TRUE(ri);
  EXPECT_EQ(ri->Find(kAttrCompressMode)->values[0], 0);
  // The pixels are the source's, red, green, blue.
  EXPECT_EQ(ri->data[0], 255);
  EXPECT_EQ(ri->data[1], 0);
  EXPECT_EQ(ri->data[2], 0);
  EXPECT_TRUE(FindOp(st, kOpEndImage));
}

// ---- The escape's JPEG blocks --------------------------------------------------

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // The low byte goes first and bits above 16 are dropped: 0x0102 is stored as 02 01. The caller
  // must leave room, as the index is not checked.
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A valid escape call in two buffers, which tests then alter field by field. The header gives the
// record's offset in data at 4, a continuation mark at 12, the JPEG's total length at 16, this
// piece's length at 20 and the rotation at 22.
struct EscapeBlock {
  std::vector<uint8_t> header = std::vector<uint8_t>(24, 0);
  std::vector<uint8_t> data;
  // Record at 24, bitmap header at 64, clip at 104, the JPEG at 128.
  EscapeBlock(const std::vector<uint8_t>& jpeg, uint32_t w, uint32_t h) {
    // Zero filling leaves the crop fields and the other unset ones at zero, which the tests treat
    // as a plain, uncropped image.
    data.assign(128 + jpeg.size(), 0);
    Put32(header, 0, 24);
    Put32(header, 4, 24);
    Put32(header, 16, uint32_t(jpeg.size()));
    // This length has only 16 bits, so a JPEG passed to this constructor must stay below 65536
    // bytes.
    Put16(header, 20, uint32_t(jpeg.size()));
    Put16(data, 24 + 0, 100);  // x
    Put16(data, 24 + 2, 200);  // y
    Put16(data, 24 + 4, 300);  // destination width
    Put16(data, 24 + 6, 150);  // and height
    // The size is stored here and again in the bitmap header; the two must agree or the block is
    // refused with 251.
    Put32(data, 24 + 12, w);
    Put32(data, 24 + 16, h);
    // Both offsets, of the JPEG and of the bitmap header, count from the start of data and not
    // from the record.
    Put32(data, 24 + 20, 128);
    Put32(data, 24 + 24, 64);
    data[24 + 28] = 0xCC;
    Put32(data, 64, 40);
    Put32(data, 64 + 4, w);
    Put32(data, 64 + 8, h);
    // 4 is BI_JPEG in the compression field of the 40-byte bitmap header.
    Put32(data, 64 + 16, 4);
    std::memcpy(&data[128], jpeg.data(), jpeg.size());
  }
};

// A flat, reddish 16 x 8 picture: small enough for the 16-bit length and clearly not grey.
std::vector<uint8_t> ColourJpeg() {
  std::vector<uint8_t> px(16 * 8 * 3);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = 200, px[i + 1] = 30, px[i + 2] = 30;
  return LibJpeg(px, 16, 8, 3);
}

TEST_F(JpegTest, EscapePositionsByRotation) {
  // The destination is x 100, y 200, 300 wide and 150 high. At 90 degrees the cursor is (y, -(x +
  // height)) = (200, -250), at 180 (-(x + width), -(y + height)) = (-400, -350), and at 270 (-(y +
  // width), x) = (-500, 100). The two page rotations of a case add up to 360, so the page ends as
  // it began.
  struct Case {
    uint16_t rotation;
    int x, y;
    std::vector<std::string> rotations;
  } cases[] = {
      {0, 100, 200, {}},
      {90, 200, -250, {"SetPageRotation PageAngle=270", "SetPageRotation PageAngle=90"}},
      {180, -400, -350, {"SetPageRotation PageAngle=180", "SetPageRotation PageAngle=180"}},
      {270, -500, 100, {"SetPageRotation PageAngle=90", "SetPageRotation PageAngle=270"}},
  };
  for (const Case& c : cases) {
    EscapeBlock b(ColourJpeg(), 16, 8);
    Put16(b.header, 22, c.rotation);
    ResetXlStateCache(state);
    ASSERT_EQ(DrawEscapeJpegImage(state, b.data.data(), b.header.data(), uint32_t(b.data.size())), 0) << c.rotation;
    XlStream st = Read();
    std::vector<std::string> rot;
    for (const auto& op : st.operators)
      if (op.code == kOpSetPageRotation) rot.push_back(Describe(op));
    EXPECT_EQ(rot, c.rotations) << c.rotation;
    const XlOperator* cursor = FindOp(st, kOpSetCursor);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->Find(kAttrPoint)->values, (std::vector<double>{double(c.x), double(c.y)})) << c.rotation;
    const XlOperator* ri = FindOp(st, kOpReadImage);
    ASSERT_TRUE(ri);
    EXPECT_EQ(ri->Find(kAttrCompressMode)->values[0], 2);
    // The JPEG begins at 128, so the rest of the block is its length; the image data must be just
    // as long.
    EXPECT_EQ(ri->data.size(), b.data.size() - 128);
    EXPECT_EQ(FindOp(st, kOpSetColorSpace)->Find(kAttrColorSpace)->values[0], 6);
  }
}

TEST_F(JpegTest, EscapeRefusals) {
  // The result 251 goes with well-formed blocks asking for something unsupported or contradictory,
  // and -1 with a wrong compression or with offsets and lengths that do not fit. Several offsets
  // lie inside the block but too near its end, so checking the start alone would not catch them.
  struct Case {
    const char* what;
    int32_t result;
    void (*change)(EscapeBlock&);
  } cases[] = {
      {"rotation 45", 251, [](EscapeBlock& b) { Put16(b.header, 22, 45); }},
      {"a crop", 251, [](EscapeBlock& b) { Put16(b.data, 24 + 8, 2); }},
      {"sizes that disagree", 251, [](EscapeBlock& b) { Put32(b.data, 64 + 4, 17); }},
      {"compression 3", -1, [](EscapeBlock& b) { Put32(b.data, 64 + 16, 3); }},
      {"record beyond the block", -1, [](EscapeBlock& b) { Put32(b.header, 4, uint32_t(b.data.size()) - 10); }},
      {"bitmap header beyond it", -1, [](EscapeBlock& b) { Put32(b.data, 24 + 24, uint32_t(b.data.size()) - 4); }},
      {"JPEG bytes beyond it", -1, [](EscapeBlock& b) { Put32(b.data, 24 + 20, uint32_t(b.data.size()) - 4); }},
      {"more bytes than declared", -1,
       [](EscapeBlock& b) { Put32(b.header, 16, uint32_t(b.data.size()) - 128 - 1); }},
  };
  for (const Case& c : cases) {
    EscapeBlock b(ColourJpeg(), 16, 8);
    // Each case begins with a fresh valid block, so its single change is the only reason for the
    // refusal.
    c.change(b);
    EXPECT_EQ(DrawEscapeJpegImage(state, b.data.data(), b.header.data(), uint32_t(b.data.size())), c.result) << c.what;
    // A refusal must come before the first operator is written, or half an image would be left in
    // the stream.
    EXPECT_TRUE(Bytes().empty()) << c.what;
  }
  EscapeBlock b(ColourJpeg(), 16, 8);
  EXPECT_EQ(DrawEscapeJpegImage(state, b.data.data(), b.header.data(), 0), -1) << "size 0";
}

TEST_F(JpegTest, EscapeColourSpaceAndPageColour) {
  std::vector<uint8_t> gray(16 * 8, 90);
  EscapeBlock g(LibJpeg(gray, 16, 8, 1), 16, 8);
  // The grey image goes first because the check that it leaves the page colour open needs a page
  // without colour so far.
  ASSERT_EQ(DrawEscapeJpegImage(state, g.data.data(), g.header.data(), uint32_t(g.data.size())), 0);
  EXPECT_EQ(FindOp(Read(), kOpSetColorSpace)->Find(kAttrColorSpace)->values[0], 1);
  EXPECT_EQ(state.colorUsage.decision, kPageColorOpen);
  EscapeBlock c(ColourJpeg(), 16, 8);
  ASSERT_EQ(DrawEscapeJpegImage(state, c.data.data(), c.header.data(), uint32_t(c.data.size())), 0);
  EXPECT_EQ(state.colorUsage.decision, kPageColorFound);
}

TEST_F(JpegTest, EscapeInPieces) {
  const std::vector<uint8_t> jpeg = ColourJpeg();
  const uint32_t half = uint32_t(jpeg.size() / 2);
  EscapeBlock first(jpeg, 16, 8);
  // The block still holds the whole JPEG, but this length declares only the first half; the total
  // at 16 stays complete.
  Put16(first.header, 20, half);
  // While this is set the image is left open after the call, so that the next piece can add to the
  // same data.
  state.job.jpegMoreData = true;
  state.job.logicalFrame = {0, 0, 4800, 6600};
  ASSERT_EQ(DrawEscapeJpegImage(state, first.data.data(), first.header.data(), uint32_t(first.data.size())), 0);
  // The rest, as a continuation whose bytes start at the record's offset.
  EscapeBlock rest(std::vector<uint8_t>(jpeg.begin() + half, jpeg.end()), 16, 8);
  // A non-zero value marks the continuation. The constructor took the total from the rest alone,
  // so the full length is put back at 16, while the piece length at 20 is already right.
  Put32(rest.header, 12, 1);
  Put32(rest.header, 16, uint32_t(jpeg.size()));
  state.job.jpegMoreData = false;
  ASSERT_EQ(DrawEscapeJpegImage(state, rest.data.data(), rest.header.data(), uint32_t(rest.data.size())), 0);
  std::vector<uint8_t> bytes = Bytes();
  XlStream st = ReadXlFragment(bytes);
  ASSERT_TRUE(st.ok) << st.error;
  // Both pieces must join into one image without a gap or a repeat; for an odd length the second
  // piece is one byte longer.
  EXPECT_EQ(FindOp(st, kOpReadImage)->data, jpeg);
  EXPECT_TRUE(FindOp(st, kOpEndImage));
  RenderedPage page = RenderFirstPage(FrameA4Page(bytes), 50);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
}

}  // namespace
}  // namespace Qvpf::Testing
