/*
 * Checks the byte buffer, the three drawing back ends and bitmap loading against exact bytes, text
 * and pixels. The printer tests hand a list of path points to a driver whose spooler belongs to
 * the fixture, then compare what has collected there; since output accumulates, a second check in
 * one test clears the buffer first. The display test draws into a memory canvas and reads single
 * pixels back. The bitmap tests build BMP files in memory, write them to the test machine's C:
 * drive and load them through CBitmap while a CGraphics is alive.
 */
#include "Drivers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Bitmap.h"
#include "MiniGdiTestSupport.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/files.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using Bytes = std::vector<BYTE>;

// Pins the growth rule at its edges: one byte always stays free for the terminator, so a buffer is
// full one byte before its capacity.
TEST(JobDataBufferTest, GrowsByWholeBlocksAndStaysTerminated) {
  JobDataBuffer* b = nullptr;
  ASSERT_TRUE(JobDataBuffer_Create(&b));
  EXPECT_EQ(b->capacity, 1024u);
  std::vector<char> data(1500, 'x');
  ASSERT_TRUE(JobDataBuffer_Append(&b, data.data(), 1500));
  // 1500 bytes hold one whole block, so the capacity becomes 1024 + 1024 + 1024 = 3072: the old
  // size, the whole blocks of the request and one more.
  EXPECT_EQ(b->capacity, 3072u);
  EXPECT_EQ(b->used, 1500u);
  EXPECT_EQ(b->bytes[1500], 0);
  JobDataBuffer_Free(&b);
  EXPECT_EQ(b, nullptr);

  ASSERT_TRUE(JobDataBuffer_Create(&b));
  // The largest append that fits without growing: 1023 bytes and the terminator fill the 1024
  // exactly.
  ASSERT_TRUE(JobDataBuffer_Append(&b, data.data(), 1023));
  EXPECT_EQ(b->capacity, 1024u);
  EXPECT_EQ(b->bytes[1023], 0);
  // One byte is free and one is asked for, which would leave no room for the terminator, so a
  // block is added.
  ASSERT_TRUE(JobDataBuffer_Append(&b, "y", 1));
  EXPECT_EQ(b->capacity, 2048u);
  EXPECT_EQ(b->used, 1024u);
  EXPECT_EQ(b->bytes[1023], 'y');
  EXPECT_EQ(b->bytes[1024], 0);
  // A capacity past 32 bits is refused, the buffer unchanged.
  b->capacity = 0xFFFFF000u;
  // The faked fields leave 256 bytes free, so 0x2000 bytes need growth to 0xFFFFF000 + 0x2000 +
  // 0x400, which passes 32 bits. The refusal has to come before the bytes are touched, because the
  // real block holds only 2048.
  b->used = 0xFFFFEF00u;
  std::vector<char> big(0x2000, 'z');
  EXPECT_FALSE(JobDataBuffer_Append(&b, big.data(), big.size()));
  EXPECT_EQ(b->used, 0xFFFFEF00u);
  // Puts back the values that match the real allocation before the buffer is freed.
  b->capacity = 2048;
  b->used = 1024;
  JobDataBuffer_Free(&b);
}

// Gives the printer back ends a spooler and a context with a device mode but neither manager nor
// device context, so whatever they write comes from their arguments alone.
class BackEndTest : public Stand::MachineTest {
 protected:
  // Copies the bytes, so the result stays valid after the spooler is cleared or its block is
  // replaced by a bigger one.
  Bytes Written() { return Bytes(spooler.Data(), spooler.Data() + spooler.Size()); }
  std::string Text() { return std::string(reinterpret_cast<const char*>(spooler.Data()), spooler.Size()); }
  CXSpooler spooler;
  DEVMODEW devmode{};
  DrawContext context{nullptr, &devmode, nullptr};
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One coordinate pair as the PCL back end writes it: a tag byte, then x and y in 16 bits, low byte
// first. 300 becomes 2C 01.
Bytes Xy(int x, int y) { return {0xD3, BYTE(x), BYTE(x >> 8), BYTE(y), BYTE(y >> 8)}; }

// The fill colour is expected twice, in two records that differ only in their last byte. The close
// flag on the third point shows as the 84 before the final 86; the open curve in the next test
// ends with 86 alone.
TEST_F(BackEndTest, PclFillOfARedTriangleWithoutPen) {
  CTDriverPCL pcl;
  pcl.SetSpooler(&spooler);
  std::vector<PathPoint> triangle{{100, 100, PT_MOVETO}, {300, 100, PT_LINETO}, {200, 300, PT_LINETO | PT_CLOSEFIGURE}};
  BrushInfo red{0, RGB(255, 0, 0), -1};
  ASSERT_TRUE(pcl.FillPath(&context, &triangle, &red));
  const Bytes expected = Cat({{0xC0, 0x02, 0xF8, 0x03, 0x6A},
                              {0xC1, 0x02, 0x00, 0xF8, 0x4B, 0x7A},
                              {0xC8, 0xC0, 0x03, 0xFF, 0x00, 0x00, 0xF8, 0x0B, 0x79},
                              {0xC8, 0xC0, 0x03, 0xFF, 0x00, 0x00, 0xF8, 0x0B, 0x63},
                              {0x85},
                              Xy(100, 100), {0xF8, 0x4C, 0x6B},
                              Xy(300, 100), {0xF8, 0x45, 0x9B},
                              Xy(200, 300), {0xF8, 0x45, 0x9B},
                              {0x84, 0x86}});
  EXPECT_EQ(Written(), expected);
}

// Covers values wider than the 16 bits written, the three records of a Bezier segment, the null
// pen and the calls that must be refused.
TEST_F(BackEndTest, PclBeziersPensAndWideCoordinates) {
  CTDriverPCL pcl;
  pcl.SetSpooler(&spooler);
  // The x of 70000 does not fit 16 bits; only its low half is written, 70000 - 65536 = 4464, or 70
  // 11 as bytes.
  std::vector<PathPoint> curve{{0, 0, PT_MOVETO}, {10, 20, PT_BEZIERTO}, {30, 40, PT_BEZIERTO}, {70000, 60, PT_BEZIERTO}};
  BrushInfo black{0, 0, -1};
  // The width is cut in the same way: 0x10005 goes out as 05 00.
  PenInfo pen{0, 0x10005};
  ASSERT_TRUE(pcl.StrokePath(&context, &curve, &black, &pen));
  const Bytes expected = Cat({{0xC0, 0x02, 0xF8, 0x03, 0x6A},
                              {0xC1, 0x05, 0x00, 0xF8, 0x4B, 0x7A},
                              {0xC8, 0xC0, 0x03, 0, 0, 0, 0xF8, 0x0B, 0x79},
                              {0xC0, 0x00, 0xF8, 0x04, 0x63},
                              {0x85},
                              Xy(0, 0), {0xF8, 0x4C, 0x6B},
                              Xy(10, 20), {0xF8, 0x51},
                              Xy(30, 40), {0xF8, 0x52},
                              Xy(70000 & 0xFFFF, 60), {0xF8, 0x45, 0x93},
                              {0x86}});
  EXPECT_EQ(Written(), expected);
  // No pen and no brush: a null pen.
  JobDataBuffer_Clear(*spooler.Buffer());
  ASSERT_TRUE(pcl.StrokeAndFillPath(&context, &curve, nullptr, nullptr, nullptr));
  const Bytes nullPen = Written();
  // The first two records take 5 + 6 = 11 bytes, so offset 11 is where the pen colour stood above.
  // Without a colour, a five-byte null pen record takes its place.
  EXPECT_EQ(Bytes(nullPen.begin() + 11, nullPen.begin() + 16), (Bytes{0xC0, 0x00, 0xF8, 0x05, 0x79}));

  // Starts from an empty buffer, so the size check after the refused calls proves that none of
  // them wrote a partial record.
  JobDataBuffer_Clear(*spooler.Buffer());
  std::vector<PathPoint> none;
  EXPECT_FALSE(pcl.FillPath(&context, &none, &black));
  EXPECT_FALSE(pcl.FillPath(&context, nullptr, &black));
  BITMAPINFO info{};
  BYTE pixel[4] = {};
  RECT r{0, 0, 1, 1};
  EXPECT_FALSE(pcl.DrawImage(&context, &r, &info, pixel, SRCCOPY));
  EXPECT_EQ(spooler.Size(), 0u);
  int x = 0, y = 0;
  devmode.dmPrintQuality = 600;
  ASSERT_TRUE(pcl.GetResolution(&context, &x, &y));
  EXPECT_EQ(x, 600);
  // Without a device mode there is no print quality to read, and the call reports failure.
  DrawContext bare{nullptr, nullptr, nullptr};
  EXPECT_FALSE(pcl.GetResolution(&bare, &x, &y));
}

// Fixes the whole text of a stroke: join, colour, width, path, operator. Two elements are too few
// for a line break and the figure stays open, so the path ends in a space directly before
// "stroke".
TEST_F(BackEndTest, PostScriptStrokeOfATwoPointLine) {
  CTDriverPS ps;
  ps.SetSpooler(&spooler);
  std::vector<PathPoint> line{{10, 20, PT_MOVETO}, {30, 40, PT_LINETO}};
  BrushInfo black{0, 0, -1};
  PenInfo pen{0, 3};
  ASSERT_TRUE(ps.StrokePath(&context, &line, &black, &pen));
  EXPECT_EQ(Text(),
            "1 setlinejoin\r\n"
            "\r\n[/DeviceRGB] setcolorspace\r\n0 255 div 0 255 div 0 255 div setcolor\r\n"
            "3 setlinewidth\r\n"
            "newpath\r\n10 20 moveto 30 40 lineto "
            "stroke\r\n");
}

// A line break follows every twelfth element, which keeps long paths from becoming one endless
// line.
TEST_F(BackEndTest, PostScriptPathsBreakEveryTwelveElements) {
  std::vector<PathPoint> points;
  for (int i = 0; i < 25; ++i) points.push_back({i, i, PT_LINETO});
  std::string text = CTDriverPS::PathText(points);
  std::string expected = "newpath\r\n";
  for (int i = 0; i < 25; ++i) {
    expected += std::to_string(i) + " " + std::to_string(i) + " lineto ";
    // Indexes 11 and 23 are the 12th and 24th elements; the 25th starts a third line that stays
    // unbroken.
    if (i == 11 || i == 23) expected += "\r\n";
  }
  EXPECT_EQ(text, expected);
  // Three Bezier points make a single curveto, and the close flag on the last one adds closepath
  // with its own line break.
  std::vector<PathPoint> closed{{1, 2, PT_MOVETO}, {3, 4, PT_BEZIERTO}, {5, 6, PT_BEZIERTO}, {7, 8, PT_BEZIERTO | PT_CLOSEFIGURE}};
  EXPECT_EQ(CTDriverPS::PathText(closed), "newpath\r\n1 2 moveto 3 4 5 6 7 8 curveto closepath\r\n");
}

// The path comes before gsave and initmatrix. PostScript stores path points in device space, so
// resetting the matrix afterwards changes the scale of the pattern cell but leaves the box where
// it was.
TEST_F(BackEndTest, PostScriptHatchAndFill) {
  CTDriverPS ps;
  ps.SetSpooler(&spooler);
  std::vector<PathPoint> box{{0, 0, PT_MOVETO}, {9, 0, PT_LINETO | PT_CLOSEFIGURE}};
  // PaintType 2 patterns carry no colour of their own, so the red of the brush must appear as
  // operands in front of specialpattern.
  BrushInfo hatch{1, RGB(255, 0, 0), 1};
  ASSERT_TRUE(ps.FillPath(&context, &box, &hatch));
  EXPECT_EQ(Text(),
            "newpath\r\n0 0 moveto 9 0 lineto closepath\r\n"
            "gsave\r\ninitmatrix\r\n"
            "/specialpattern {<</PatternType 1/PaintType 2/TilingType 3/BBox [0 0 8 8] /XStep 8/YStep 8 /PaintProc{ "
            "pop 8 8 true [ 1 0 0 1 0 0] {< AA 55 AA 55 AA 55 AA 55 >} imagemask}\r\n>>matrix makepattern} def\r\n"
            "[/Pattern /DeviceRGB] setcolorspace\r\n"
            "255 255 div 0 255 div 0 255 div specialpattern setcolor\r\n"
            "fill\r\ngrestore\r\n");
  EXPECT_NE(CTDriverPS::HatchPatternText(0).find("{< 11 88 11 88 11 88 11 88 >}"), std::string::npos);
  EXPECT_NE(CTDriverPS::HatchPatternText(2).find("{< EE 77 EE 77 EE 77 EE 77 >}"), std::string::npos);
  // A hatch number without a pattern gives all bits set, which imagemask with true paints as a
  // solid area.
  EXPECT_NE(CTDriverPS::HatchPatternText(9).find("{< FF FF FF FF FF FF FF FF >}"), std::string::npos);
}

// Follows one small image from padded bottom-up rows to the text of the job: top row first, bytes
// reversed, padding dropped.
TEST_F(BackEndTest, PostScriptImageRowsAreReversedAscii85) {
  // 3 x 2, rows of 9 bytes padded to 12; bottom row first in memory.
  BYTE rows[24];
  for (int i = 0; i < 24; ++i) rows[i] = BYTE(0xEE);  // padding shows if it leaks
  // Each byte differs, so a row that is swapped, shifted or not reversed changes the encoded text.
  const BYTE bottom[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const BYTE top[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0x41};
  std::memcpy(rows, bottom, 9);
  std::memcpy(rows + 12, top, 9);
  std::string expected;
  BYTE rev[9];
  for (const BYTE* row : {top, bottom}) {
    // Reversing a whole row turns blue-green-red into red-green-blue, but also puts the last pixel
    // first; the negative x scale checked at the end mirrors the picture back.
    for (int i = 0; i < 9; ++i) rev[i] = row[8 - i];
    // Nine bytes make groups of 4, 4 and 1; the last group is passed with its real length because
    // a short group encodes to fewer characters.
    for (int i = 0; i < 9; i += 4) CTDriverPS::Ascii85EncodeGroup(rev + i, std::min(4, 9 - i), expected);
    expected += "~>";
  }
  EXPECT_EQ(CTDriverPS::ImageRowsText(rows, 3, 2), expected);
  // The top row reversed: 41 00 00 00 | 00 00 00 00 | 00.
  EXPECT_EQ(expected.substr(0, 10), "5l^lbz!!~>");
  // The top row takes 5 + 1 + 2 characters and its marker 2, as a full zero group shrinks to "z"
  // while the short one stays "!!". The bottom row has no zero group and takes 5 + 5 + 2 + 2.
  EXPECT_EQ(expected.size(), 10u + 5 + 5 + 2 + 2);

  CTDriverPS ps;
  ps.SetSpooler(&spooler);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = 2;
  // Eight bits a pixel must be refused before anything is written; the same call with 24 then
  // succeeds.
  info.bmiHeader.biBitCount = 8;
  RECT r{10, 20, 40, 60};
  EXPECT_FALSE(ps.DrawImage(&context, &r, &info, rows, SRCCOPY));
  EXPECT_EQ(spooler.Size(), 0u);
  info.bmiHeader.biBitCount = 24;
  ASSERT_TRUE(ps.DrawImage(&context, &r, &info, rows, SRCCOPY));
  const std::string text = Text();
  // The array size is the image height of 2, and the string length in the next check is the row
  // without padding, 3 * 3 = 9.
  EXPECT_EQ(text.rfind("%DrawWatermark\r\ngsave\r\n/wmstrarray 2 array def\r\n", 0), 0u);
  EXPECT_NE(text.find("filter 9  string readstring"), std::string::npos);
  EXPECT_NE(text.find("loadimage\r\n" + expected + "\r\n/line 0 def"), std::string::npos);
  // The rectangle is 30 wide and 40 high. Its origin is put at the right edge, x = 40, and the x
  // scale is -30, so the reversed rows read left to right again.
  EXPECT_NE(text.find("40 20 translate -30 40 scale\r\n"), std::string::npos);
}

// Supplies a 60 x 40 memory canvas. It is made after the base fixture's set-up and released before
// its teardown, as its device context lives on the simulated machine.
class DisplayTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    canvas = std::make_unique<Qvpf::Testing::MemoryCanvas>(60, 40);
    dc = canvas->dc;
  }
  void TearDown() override {
    canvas.reset();
    Stand::MachineTest::TearDown();
  }
  // Captures the canvas anew for each pixel, so a read reflects the drawing done up to that call.
  uint32_t At(int x, int y) {
    Stand::Gdi::Picture p;
    EXPECT_TRUE(Stand::Gdi::Capture(dc, &p));
    return p.At(x, y);
  }
  std::unique_ptr<Qvpf::Testing::MemoryCanvas> canvas;
  HDC dc = nullptr;
};

TEST_F(DisplayTest, HatchedFillsShowSolidAndTheResolutionIsTheScreens) {
  Stand::Gdi::SetScreenDpi(120);
  CTDriverDisp disp;
  DEVMODEW devmode{};
  // Set to a value unlike the screen's 120, to show that the display back end ignores the device
  // mode's print quality.
  devmode.dmPrintQuality = 600;
  DrawContext context{nullptr, &devmode, dc};
  int x = 0, y = 0;
  ASSERT_TRUE(disp.GetResolution(&context, &x, &y));
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 120);
  std::vector<PathPoint> box{{10, 10, PT_MOVETO}, {30, 10, PT_LINETO}, {30, 30, PT_LINETO}, {10, 30, PT_LINETO | PT_CLOSEFIGURE}};
  BrushInfo hatch{1, RGB(0, 0, 255), 1};
  ASSERT_TRUE(disp.FillPath(&context, &box, &hatch));
  EXPECT_EQ(At(20, 20), 0x0000FFu);
  // Two neighbours in one row are read because a hatch would colour them differently; both blue
  // means the fill is solid.
  EXPECT_EQ(At(21, 20), 0x0000FFu);
  EXPECT_EQ(At(45, 20), 0xFFFFFFu);
  BrushInfo red{0, RGB(255, 0, 0), -1};
  PenInfo pen{0, 1};
  std::vector<PathPoint> line{{40, 5, PT_MOVETO}, {40, 35, PT_LINETO}};
  ASSERT_TRUE(disp.StrokePath(&context, &line, &red, &pen));
  EXPECT_EQ(At(40, 20), 0xFF0000u);
  // A stroke needs a pen, and a fill needs at least one point; both calls fail instead of drawing
  // a default.
  EXPECT_FALSE(disp.StrokePath(&context, &line, &red, nullptr));
  std::vector<PathPoint> none;
  EXPECT_FALSE(disp.FillPath(&context, &none, &red));
}

// ---- bitmaps ----

struct Bmp {
  // Describes a test file's header, which may contradict its content. A `used` of 0 means the full
  // table for the bit count, such as 256 entries for 8 bits.
  int headerSize = 40;
  int width = 2, height = 2, bits = 24;
  uint32_t used = 0;
  int ppm = 0;
  int tableEntries = -1;  // -1: as the header says
};

// Stores v low byte first, as BMP headers expect. The four bytes must already exist in s.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// Builds a file from the header fields, even impossible ones, so the reader's checks can be
// tested. Pixels are copied as given and must include row padding; missing ones stay 0.
std::string MakeBmp(const Bmp& b, const std::vector<BYTE>& pixels = {}) {
  int entries = b.tableEntries >= 0 ? b.tableEntries : (b.bits <= 8 ? (b.used ? int(b.used) : 1 << b.bits) : 0);
  // Rows are rounded up to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes.
  size_t stride = ((size_t(b.width) * b.bits + 31) / 32) * 4;
  size_t offset = 14 + b.headerSize + 4 * entries;
  std::string s(offset, '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(s, 10, uint32_t(offset));
  Put32(s, 14, b.headerSize);
  Put32(s, 18, b.width);
  Put32(s, 22, b.height);
  s[26] = 1;
  s[28] = char(b.bits);
  Put32(s, 38, b.ppm);
  Put32(s, 42, b.ppm);
  Put32(s, 46, b.used);
  for (int i = 0; i < entries; ++i) {
    // The index is stored in the blue byte, so a palette read from the wrong offset is noticed.
    s[14 + b.headerSize + 4 * i] = char(i);  // blue = index
    s[14 + b.headerSize + 4 * i + 2] = char(255 - i);
  }
  // A height of 0 or less gives no rows here. A test that wants a top-down file with pixels passes
  // a positive height and patches the field afterwards.
  size_t rowBytes = stride * (b.height > 0 ? b.height : 0);
  std::string rows(rowBytes > (1u << 20) ? 0 : rowBytes, '\0');  // a claimed size, not data
  for (size_t i = 0; i < pixels.size() && i < rows.size(); ++i) rows[i] = char(pixels[i]);
  s += rows;
  // Written last, when the full length is known.
  Put32(s, 2, uint32_t(s.size()));
  return s;
}

class BitmapTest : public Stand::MachineTest {
 protected:
  // Returns the path as the simulated Windows sees it. The name is widened character by character,
  // so it must be plain ASCII.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    Stand::WriteFile(Stand::MachinePath("drive_c/" + name), bytes);
    return u"C:\\" + std::u16string(name.begin(), name.end());
  }
  // Built from the bottom up: the screen context, the paint context around it, then the CGraphics,
  // which registers that paint context as the current one.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    screen = GetDC(nullptr);
    paint = std::make_unique<CPaintDC>(screen, &manager);
    graphics = std::make_unique<CGraphics>(*paint);
  }
  void TearDown() override {
    // The CGraphics goes first, because its destructor clears the shared token that still points
    // at the paint context.
    graphics.reset();
    paint.reset();
    ReleaseDC(nullptr, screen);
    Stand::MachineTest::TearDown();
  }
  HDC screen = nullptr;
  ::testing::NiceMock<MockDeviceModelMgr> manager;
  std::unique_ptr<CPaintDC> paint;
  std::unique_ptr<CGraphics> graphics;
};

// Makes ReadFileHeader callable from a test, so headers can be judged without loading pixels.
class HeaderReader : public CBitmap {
 public:
  using CBitmap::CBitmap;
  using CBitmap::ReadFileHeader;
};

TEST_F(BitmapTest, HeadersAndColourTablesAreReadAsTheFileSays) {
  struct Case {
    const char* name;
    Bmp bmp;
    bool ok;
    size_t entries;
  };
  const Case cases[] = {
      {"a.bmp", {40, 2, 2, 24, 0, 0}, true, 0},
      {"b.bmp", {40, 2, 2, 8, 0, 2835}, true, 256},
      {"c.bmp", {40, 2, 2, 8, 16, 2835}, true, 16},
      {"d.bmp", {124, 2, 2, 4, 0, 2835}, true, 16},
      {"e.bmp", {108, 2, 2, 1, 0, 2835}, true, 2},
      {"f.bmp", {40, 2, 2, 24, 0, 2835}, false, 0},          // cut inside the info header
      {"g.bmp", {40, 2, 2, 4, 17, 2835, 17}, false, 0},      // more colours than 4 bits name
      {"h.bmp", {40, 0, 2, 24, 0, 2835}, false, 0},          // no width
      {"j.bmp", {40, 2, 2, 0, 0, 2835}, false, 0},           // no bit count
      {"k.bmp", {40, 0x7FFFFFFF, 4, 24, 0, 2835, 0}, false, 0},  // rows beyond any cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = MakeBmp(c.bmp);
    // Keeps the 14-byte file header and half of the 40-byte info header.
    if (std::string(c.name) == "f.bmp") bytes.resize(14 + 20);
    HeaderReader reader(Write(c.name, bytes));
    ASSERT_EQ(reader.ReadFileHeader(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(reader.GetPalette().size(), c.entries);
    if (c.entries > 1) EXPECT_EQ(reader.GetPalette()[1].rgbBlue, 1);  // the entries after the whole header
    // A density of 0 in the file is replaced by 3780 pixels a metre, which is 96 dots an inch.
    EXPECT_EQ(reader.GetPixelsPerMetreX(), c.bmp.ppm ? c.bmp.ppm : 3780);
  }
  HeaderReader missing(u"C:\\none.bmp");
  EXPECT_FALSE(missing.ReadFileHeader());
  std::string notBmp = MakeBmp({});
  notBmp[0] = 'X';
  HeaderReader wrong(Write("x.bmp", notBmp));
  EXPECT_FALSE(wrong.ReadFileHeader());
}

// Rows are 8 bytes, 6 of pixels and 2 of padding. The pointer r is read once and used after each
// call, so ApplyDensity has to change the rows in place.
TEST_F(BitmapTest, PixelOperations) {
  // Bottom row: blue pixel, red pixel; top row: black, white.
  std::vector<BYTE> px = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
  CBitmap bmp(Write("p.bmp", MakeBmp({40, 2, 2, 24, 0, 0}, px)));
  ASSERT_TRUE(bmp.Load());
  ASSERT_TRUE(bmp.IsLoaded());
  EXPECT_EQ(bmp.GetInfo()->bmiHeader.biBitCount, 24);
  const BYTE* r = bmp.GetRows();
  EXPECT_EQ(Bytes(r, r + 6), (Bytes{255, 0, 0, 0, 0, 255}));
  ASSERT_TRUE(bmp.ApplyDensity(100));
  EXPECT_EQ(Bytes(r, r + 6), (Bytes{255, 0, 0, 0, 0, 255}));
  ASSERT_TRUE(bmp.ApplyDensity(50));
  // This channel was 0. Density fades towards white, so at 50 it lands halfway to 255, cut down to
  // 127; at 0 everything is white.
  EXPECT_EQ(r[1], 127);
  ASSERT_TRUE(bmp.ApplyDensity(0));
  EXPECT_EQ(Bytes(r, r + 6), Bytes(6, 255));

  CBitmap grey(Write("p.bmp", MakeBmp({40, 2, 2, 24, 0, 0}, px)));
  ASSERT_TRUE(grey.Load());
  ASSERT_TRUE(grey.ToGrey());
  const BYTE* g = grey.GetRows();
  EXPECT_EQ(Bytes(g, g + 6), (Bytes{76, 76, 76, 25, 25, 25}));

  CBitmap unloaded(u"C:\\none.bmp");
  EXPECT_FALSE(unloaded.Load());
  EXPECT_FALSE(unloaded.ApplyDensity(50));
  EXPECT_FALSE(unloaded.ToGrey());
  EXPECT_FALSE(graphics->DrawImage(unloaded, {0, 0, 10, 10}));
}

// A top-down file (negative height) loads as the picture it shows, like
// the host-based core's bitmap watermark: its first row is the top.
TEST_F(BitmapTest, ATopDownFileLoadsTheRightWayUp) {
  // The file's rows: first blue, blue; then red, red.
  const std::vector<BYTE> px = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  // Loads the same pixel bytes twice with only the sign of the height changed, so any difference
  // in the result comes from that sign.
  for (int32_t height : {-2, 2}) {
    SCOPED_TRACE(height);
    std::string bytes = MakeBmp({40, 2, 2, 24, 0, 0}, px);
    Put32(bytes, 22, uint32_t(height));
    CBitmap bmp(Write(height < 0 ? "down.bmp" : "up.bmp", bytes));
    ASSERT_TRUE(bmp.Load());
    ASSERT_TRUE(bmp.IsLoaded());
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_EQ(bmp.GetInfo()->bmiHeader.biHeight, 2);
    // The block's rows are bottom-up: its first row is the picture's bottom.
    const BYTE* bottom = bmp.GetRows();
    const BYTE* top = bottom + 8;
    EXPECT_EQ(Bytes(bottom, bottom + 3), height < 0 ? (Bytes{0, 0, 255}) : (Bytes{255, 0, 0}));
    EXPECT_EQ(Bytes(top, top + 3), height < 0 ? (Bytes{255, 0, 0}) : (Bytes{0, 0, 255}));
  }
}

// Blue holds the column and green the row, so each pixel of the result names the source pixel it
// came from.
TEST_F(BitmapTest, ShrinkingPicksEveryOtherPixel) {
  std::vector<BYTE> px(10 * 32, 0);
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 10; ++col) {
      px[row * 32 + col * 3] = BYTE(col);
      px[row * 32 + col * 3 + 1] = BYTE(row);
    }
  CBitmap bmp(Write("s.bmp", MakeBmp({40, 10, 10, 24, 0, 0}, px)));
  ASSERT_TRUE(bmp.Load());
  // Factors 2.0 and 0.0 are accepted but leave the size alone.
  for (double same : {2.0, 0.0}) {
    ASSERT_TRUE(bmp.Shrink(same));
    EXPECT_EQ(bmp.GetWidth(), 10);
  }
  ASSERT_TRUE(bmp.Shrink(0.5));
  ASSERT_EQ(bmp.GetWidth(), 5);
  ASSERT_EQ(bmp.GetHeight(), 5);
  EXPECT_EQ(bmp.GetInfo()->bmiHeader.biWidth, 5);
  // Five pixels are 15 bytes, padded to 16 a row.
  EXPECT_EQ(bmp.GetInfo()->bmiHeader.biSizeImage, 5u * 16);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      // Pixel (i, j) is taken from row 2i and column 2j without averaging: the last column, 4,
      // shows the value 8.
      EXPECT_EQ(bmp.GetRows()[i * 16 + j * 3], 2 * j);
      EXPECT_EQ(bmp.GetRows()[i * 16 + j * 3 + 1], 2 * i);
    }
}

}  // namespace
