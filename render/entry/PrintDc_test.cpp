// A document printed as an application prints it: a printer context over
// the sample printer, whose driver's render plug-in the GDI stand-in loads
// and whose hooks its calls reach.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <string>

#include "PrinterContextTestSupport.h"
#include "SamplePrinterSupport.h"
#include "stand/clock.h"
#include "stand/package_files.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "interpreter.h"
#include "win/gdi.h"
#include "win/text.h"
#include "xl_reader.h"

namespace {

// The tests print through ordinary GDI calls and then judge what reached the spooler. Each one
// opens a context on the sample printer, brackets its drawing between StartDocW and EndDoc or
// AbortDoc, and keeps the job id that StartDocW returned. That id leads back to the spool record,
// whose writes are joined into one byte string and checked either as text or as parsed PCL XL
// operators. Expected text positions are worked out from the font file with FreeType, so they do
// not lean on the drawing code under test. One test also renders the finished job and counts
// coloured pixels.
class PrintDcTest : public Rk::Test::PrinterContextTest {
 protected:
  void SetUp() override {
    PrinterContextTest::SetUp();
    // The result is dropped on purpose: the call is here to empty the spooler's list, so that a
    // job left by an earlier test cannot be found by this one.
    Stand::TakeSpoolJobs();
  }
  static HDC Open() { return OpenContext(); }
  // Looks the record up by the id StartDocW gave. It reads the list through TakeSpoolJobs, the
  // same call SetUp uses for emptying it, so take a job's record once, after the document has
  // ended, and keep the copy. An unknown id marks the test as failed but still returns a default
  // record, so the caller runs on.
  static Stand::SpoolJobRecord Job(DWORD id) {
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == id) return r;
    ADD_FAILURE() << "no job " << id;
    return {};
  }
};

// The print spooler's driver name, or none (the system ignores it for
// printers), on an installed printer.
TEST_F(PrintDcTest, OnlyThePrintSpoolerDriverOnAnInstalledPrinterGivesAContext) {
  // Cleared first so that the code read two lines below can only come from this call and not from
  // an earlier failure.
  SetLastError(0);
  EXPECT_EQ(CreateDCW(u"DISPLAY", u"QV Sample", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
  // The cast gives both list elements the type const char16_t*; a bare nullptr would have its own
  // type and the loop's list could not be deduced. The lower-case spelling also shows that the
  // driver name is matched without regard to case, as other contexts here are opened with
  // "WINSPOOL".
  for (const char16_t* driver : {u"winspool", static_cast<const char16_t*>(nullptr)}) {
    HDC dc = CreateDCW(driver, u"QV Sample", nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
    // The handle value is stale by now, and a second delete has to report failure instead of
    // acting on it.
    EXPECT_FALSE(DeleteDC(dc)) << "gone";
  }
}

TEST_F(PrintDcTest, CapabilitiesComeFromTheDevicesGdiInfoAndReachCompatibleContexts) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), 4000) << "a page at 600 dpi";
  // Greater than HORZRES - 1 means at least HORZRES: the sheet may be exactly as wide as the
  // printable area but not narrower.
  EXPECT_GT(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, HORZRES) - 1);
  // A memory context made from it measures at the printer's resolution.
  HDC mem = CreateCompatibleDC(dc);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 600);
  EXPECT_EQ(GetDeviceCaps(mem, TECHNOLOGY), DT_RASPRINTER);
  HDC screen = CreateCompatibleDC(nullptr);
  // The same stock font goes into both contexts, so a difference in the metrics below can only
  // come from the resolution each context measures at.
  for (HDC m : {mem, screen}) SelectObject(m, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW printer{}, display{};
  ASSERT_TRUE(GetTextMetricsW(mem, &printer));
  ASSERT_TRUE(GetTextMetricsW(screen, &display));
  // Height less internal leading is the em height. The font is 8 points: at 600 dpi 8 * 600 / 72 =
  // 66.67, which MulDiv rounds to 67, and at the display's 96 dpi 8 * 96 / 72 = 10.67, which gives
  // the 11 below.
  EXPECT_EQ(printer.tmHeight - printer.tmInternalLeading, MulDiv(8, 600, 72));
  EXPECT_EQ(display.tmHeight - display.tmInternalLeading, 11);
  HBITMAP b = CreateCompatibleBitmap(mem, 8, 8);
  // Zeroed first, so if GetObjectW fills nothing in, the depth reads 0 and the check fails.
  BITMAP bm{};
  GetObjectW(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1) << "a fresh memory context holds a monochrome bitmap";
  DeleteObject(b);
  DeleteDC(screen);
  DeleteDC(mem);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, ADocumentWithoutPagesWritesNothing) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Empty", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0) << GetLastError();
  // The refused second start must leave the first document open, which the successful EndDoc after
  // it shows.
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR) << "one document at a time";
  EXPECT_GT(EndDoc(dc), 0);
  const Stand::SpoolJobRecord job = Job(DWORD(id));
  EXPECT_EQ(job.document, u"Empty");
  EXPECT_EQ(job.datatype, u"RAW");
  EXPECT_TRUE(job.ended);
  EXPECT_TRUE(job.writes.empty()) << "no job output for a document without pages";
  EXPECT_EQ(EndDoc(dc), SP_ERROR) << "no document open";
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, OneEmptyPageIsAWholeFramedJob) {
  // With the clock held still, the date and time in the job header are known in advance and can be
  // compared as text.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(134145831070000000ull);  // 2026-02-03 09:05:07 UTC
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Blank", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  ASSERT_GT(StartPage(dc), 0);
  // Moves the clock by hand while the page is open. The header check further down looks only for
  // the "ms]" ending, so it does not depend on this amount.
  Stand::AdvanceClock(25);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const Stand::SpoolJobRecord record = Job(DWORD(id));
  std::string job;
  // The output arrives as a series of writes, and a marker may be split between two of them, so
  // searching is only reliable on the joined bytes.
  for (const std::string& w : record.writes) job += w;
  const std::string uel = "\x1B%-12345X";
  ASSERT_EQ(job.compare(0, uel.size(), uel), 0) << "the job header comes first";
  const size_t header = job.find(") HP-PCL XL;2;1;");
  ASSERT_NE(header, std::string::npos);
  // The position of the stream header is the fixed point for the rest of the test: PJL lines lie
  // before it, the binary session after its line feed. Were the PJL line absent, find would return
  // npos, which is not less than any position, and the check would fail.
  EXPECT_LT(job.find("@PJL ENTER LANGUAGE=PCLXL"), header);
  const size_t line = job.find('\n', header);
  ASSERT_NE(line, std::string::npos);
  // The explicit length of 25 is needed because the bytes include zeros, at which a plain C string
  // would stop. The resolution stands near the front as two little-endian 16-bit numbers: 58 02 is
  // 0x0258, or 600, once for each axis.
  const std::string session("\xD1\x58\x02\x58\x02\xF8\x89\xC0\x00\xF8\x86\xC0\x00\xF8\x8F\x41"
                            "\xC0\x00\xF8\x88\xC0\x01\xF8\x82\x48",
                            25);
  EXPECT_EQ(job.compare(line + 1, session.size(), session), 0) << "600 dpi, inches, no error report";
  for (const char* text : {"[2026,02/03,09:05:07][Blank][", "ms]", "[PF06040301][DRV-x", "QVSR=00", "QVDD=01", "EndJob"})
    EXPECT_NE(job.find(text, header), std::string::npos) << text;
#if defined(__i386__)
  EXPECT_NE(job.find("[DRV-x86]"), std::string::npos);
#else
  EXPECT_NE(job.find("[DRV-x64]"), std::string::npos);
#endif
  // The search starts at the stream header because the job also opens with this sequence at offset
  // 0; searching from the start would find that one instead of the closing one.
  const size_t end = job.find(uel, header);
  ASSERT_NE(end, std::string::npos) << "the stream is closed by the UEL";
  EXPECT_EQ(job.compare(end - 2, 2, "\x49\x42"), 0) << "CloseDataSource, EndSession";
  const size_t info = job.find("@PJL COMMENT QVJOBINFO VERSION=1.2.0\n", end);
  EXPECT_EQ(info, end + uel.size()) << "the job information follows the UEL alone";
  // The sample declares its page-output switches off: read as the model
  // answers them, no pass-through, normal order, no slip sheets.
  EXPECT_EQ(job.find("QVPT=01"), std::string::npos);
  for (const char* item : {"PASSTHROUGH=OFF\n", "PAGEORDER=1TON\n", "SLIPSHEET=NOSLIPSHEET\n"})
    EXPECT_NE(job.find(std::string("@PJL COMMENT QVJOBINFO ") + item, end), std::string::npos) << item;
  // The END line is 27 characters long with its line feed, so the substring below starts right
  // behind it. Comparing the whole remainder, and not a prefix, is what catches stray bytes after
  // the job end.
  const size_t last = job.find("@PJL COMMENT QVJOBINFO END\n", end);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(job.substr(last + 27), "@PJL EOJ\n") << "nothing after the job end";
  // The slice begins at the header's closing parenthesis and stops short of the closing UEL, so
  // the reader sees only the XL stream and none of the PJL around it.
  const std::vector<uint8_t> stream(job.begin() + header, job.begin() + end);
  const Qvpf::Testing::XlStream read = Qvpf::Testing::ReadXlStream(stream);
  ASSERT_TRUE(read.ok) << read.error;
  int pages = 0;
  for (const auto& op : read.operators) pages += op.code == 0x44;
  EXPECT_EQ(pages, 1) << "one EndPage";
}

// The stream header's system is the version the system reports, major and
// minor in lower-case hexadecimal: 8.1 and 10 tell a program without a
// compatibility manifest 6.2, so they print "WINNT-6.2" too.
TEST_F(PrintDcTest, TheStreamHeaderLineNamesTheSystemAsItReportsItself) {
  const struct {
    DWORD major, minor, build;
    const char* line;
  } cases[] = {
      {6, 2, 9200, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n"},
      {6, 1, 7601, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-6.1,VQL2DRV-6.4.3.1\n"},
      {6, 3, 9600, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n"},
      {10, 0, 19045, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n"},
  };
  // The system version is set before the context is opened, so everything from loading the driver
  // to writing the header happens under the version of that row. Every row prints a whole job of
  // its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Stand::OsVersion os;
    os.major = c.major;
    os.minor = c.minor;
    os.build = c.build;
    ASSERT_TRUE(Stand::SetOsVersion(os));
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), u"Header", nullptr, nullptr, 0};
    const int id = StartDocW(dc, &doc);
    ASSERT_GT(id, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::string job;
    for (const std::string& w : Job(DWORD(id)).writes) job += w;
    // The sample model gives no protocol version: the lowest, 0.0.0.
    const size_t header = job.find(") HP-PCL XL;");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(job.substr(header, std::string(c.line).size()), c.line);
    // Looking at the byte right after the expected text shows that the line ends there; the
    // comparison above covers only the expected length and would not notice anything appended.
    EXPECT_EQ(job.compare(header + std::string(c.line).size(), 1, "\xD1"), 0) << "the session follows the line feed";
  }
}

TEST_F(PrintDcTest, AbortDocAbortsTheSpoolerJob) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Dropped", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  // No page was started, so the record is expected to be marked as aborted with nothing written.
  // The context itself outlives the abort: it refuses StartPage for want of a document, yet can
  // still be deleted normally.
  EXPECT_GT(AbortDoc(dc), 0);
  const Stand::SpoolJobRecord job = Job(DWORD(id));
  EXPECT_TRUE(job.aborted);
  EXPECT_TRUE(job.writes.empty());
  EXPECT_EQ(StartPage(dc), SP_ERROR) << "no document open";
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, DeletingAContextInsideADocumentAbortsIt) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Left open", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  // Neither EndDoc nor AbortDoc has been called, so the abort seen in the record can only come
  // from deleting the context.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(Job(DWORD(id)).aborted);
}

TEST_F(PrintDcTest, ASpoolerThatRefusesTheJobFailsStartDoc) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  Stand::FailSpoolCall(Stand::SpoolCall::StartDoc, ERROR_ACCESS_DENIED);
  DOCINFOW doc{sizeof(DOCINFOW), u"Refused", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);
  // Error 0 switches the injected failure off again. The refusals that follow then come from the
  // context having no open document, not from the spooler still failing.
  Stand::FailSpoolCall(Stand::SpoolCall::StartDoc, 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_FALSE(Rectangle(dc, 0, 0, 10, 10)) << "no document open";
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, AResetContextPrintsWithTheNewDevice) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  // A reset hands back the same handle when it succeeds, so callers may go on using dc. The
  // document printed afterwards shows that the context still works with its new device.
  EXPECT_EQ(ResetDCW(dc, nullptr), dc);
  DOCINFOW doc{sizeof(DOCINFOW), u"After reset", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(Job(DWORD(id)).ended);
  EXPECT_EQ(ResetDCW(reinterpret_cast<HDC>(uintptr_t{0x1234}), nullptr), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, EscapesReachTheDriver) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  // An escape no one answers is not supported.
  EXPECT_EQ(ExtEscape(dc, 0x7ABC, 0, nullptr, 0, nullptr), 0);
  // The same unknown escape gives two different answers: 0 says that nobody supports it, while a
  // negative input size is an error in the call itself and gives -1, as does the invalid handle
  // below.
  EXPECT_EQ(ExtEscape(dc, 0x7ABC, -1, nullptr, 0, nullptr), -1);
  EXPECT_EQ(ExtEscape(reinterpret_cast<HDC>(uintptr_t{0x1234}), 8, 0, nullptr, 0, nullptr), -1);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, ImagesAreCheckedBeforeTheyReachTheDriver) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Images", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // Just enough for the valid base image: a row of 2 pixels at 24 bits is 6 bytes, padded to 8 for
  // DWORD alignment, and there are 2 rows.
  BYTE bits[16] = {};
  const struct {
    LONG width, height;
    WORD bits;
    DWORD compression;
  } bad[] = {{0, 2, 24, BI_RGB}, {2, 0, 24, BI_RGB}, {2, 2, 16, BI_RGB}, {2, 2, 24, 1}, {70000, 2, 24, BI_RGB}};
  // Every row departs from the valid header in a single field, and the copy is made afresh each
  // time, so one bad value never carries over into the next case. The requested source rectangle
  // stays at 2 by 2 throughout.
  for (const auto& b : bad) {
    BITMAPINFO i = info;
    i.bmiHeader.biWidth = b.width;
    i.bmiHeader.biHeight = b.height;
    i.bmiHeader.biBitCount = b.bits;
    i.bmiHeader.biCompression = b.compression;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, bits, &i, DIB_RGB_COLORS, SRCCOPY), 0) << b.width;
  }
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, nullptr, &info, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, bits, &info, 1, SRCCOPY), 0) << "palette indices";
  // From here on the shared header itself is changed, so later calls would see these values too. 8
  // bits can index 256 colours, and 257 is the first count above that. BITMAPINFO has room for one
  // colour entry, so the count has to be refused before any table is read.
  info.bmiHeader.biBitCount = 8;
  info.bmiHeader.biClrUsed = 257;
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0)
      << "more colours than an 8-bit image has";
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

// The stream of a printed job: from the stream header to the closing UEL.
Qvpf::Testing::XlStream JobStream(const Stand::SpoolJobRecord& record) {
  std::string job;
  for (const std::string& w : record.writes) job += w;
  const size_t header = job.find(") HP-PCL XL;2;1;");
  // A missing header is passed on as npos, so the single test below covers both a missing header
  // and a missing end. The result is then a default stream, and callers check its ok flag before
  // they look at operators.
  const size_t end = header == std::string::npos ? header : job.find("\x1B%-12345X", header);
  if (end == std::string::npos) return {};
  return Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + header, job.begin() + end));
}

// Collects the operators with this code in stream order. The pointers refer into st, so the stream
// must outlive the result and stay unchanged; do not pass a temporary.
std::vector<const Qvpf::Testing::XlOperator*> Ops(const Qvpf::Testing::XlStream& st, uint8_t code) {
  std::vector<const Qvpf::Testing::XlOperator*> ops;
  for (const auto& op : st.operators)
    if (op.code == code) ops.push_back(&op);
  return ops;
}

// Operator codes and attribute ids are separate number spaces and may coincide: 0xA8 is the text
// operator here and the font name attribute below. Compare the first kind with op.code and hand
// the second to Find.
constexpr uint8_t kOpSetCharAngle = 0x64, kOpReadChar = 0x53, kOpSetCharShear = 0x66, kOpSetCursor = 0x6B, kOpSetFont = 0x6F,
                  kOpText = 0xA8;
constexpr uint16_t kAttrPoint = 0x4C, kAttrCharCode = 0xA2, kAttrCharSize = 0xA6, kAttrFontName = 0xA8,
                   kAttrTextData = 0xAB, kAttrXSpacing = 0xAF, kAttrYSpacing = 0xB0, kAttrCharShear = 0xA5, kAttrCharAngle = 0xA1;

// The string's glyphs go out as a TrueType soft font: glyph handles from
// the face's character map, the cursor on the baseline the ascent below the
// cell's top, and each step the glyph's advance at the font's size.
TEST_F(PrintDcTest, TextReachesTheDriverWithTheFacesGlyphsAndAdvances) {
  const std::vector<uint8_t> file = Stand::PackageFileBytes("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(file.empty()) << "fonts-dejavu-core is not installed";
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  // FreeType does not copy the bytes it is given, so file has to stay alive until the face is done
  // with.
  ASSERT_EQ(FT_New_Memory_Face(library, file.data(), FT_Long(file.size()), 0, &face), 0);
  const std::u16string text = u"Hello, QV";
  // Turns font units into pixels at an em of 100. In a face with 2048 units to the em, an advance
  // of 1024 units becomes 50 pixels.
  const double scale = 100.0 / face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  std::vector<FT_UInt> glyphs;
  std::vector<double> steps;
  for (char16_t ch : text) {
    glyphs.push_back(FT_Get_Char_Index(face, ch));
    // Unscaled loading leaves the advance in font units. Each advance is then rounded by itself,
    // so the expected positions are sums of whole pixels, not one rounded sum.
    FT_Load_Glyph(face, glyphs.back(), FT_LOAD_NO_SCALE);
    steps.push_back(double(std::lround(face->glyph->advance.x * scale)));
  }
  // A step is the distance to the next glyph, and the last glyph has none after it, so its entry
  // in the spacing list is 0.
  steps.back() = 0;
  const double baseline = 800 + std::lround(os2->usWinAscent * scale);
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  // A negative height asks for the em size, a positive one would ask for the cell height. The -100
  // is what makes the scale above, with its em of 100, fit the printed text.
  HFONT font = CreateFontW(-100, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  ASSERT_NE(font, nullptr);
  HGDIOBJ stock = SelectObject(dc, font);
  ASSERT_NE(stock, nullptr) << "the context's first font";
  EXPECT_FALSE(DeleteObject(font)) << "selected";
  DOCINFOW doc{sizeof(DOCINFOW), u"Text", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_TRUE(TextOutW(dc, 600, 800, text.c_str(), int(text.size()))) << GetLastError();
  // A count of zero succeeds without drawing, while a null string with a count fails. Neither may
  // leave a trace in the stream, which is why only two text operators are expected further down.
  EXPECT_TRUE(TextOutW(dc, 600, 800, text.c_str(), 0)) << "nothing to draw";
  EXPECT_FALSE(TextOutW(dc, 600, 800, nullptr, 3));
  // Turned a quarter counter-clockwise: the glyphs step up the page, the
  // baseline the ascent to the right of the cell's top.
  HFONT turned = CreateFontW(-100, 0, 900, 900, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  // SelectObject returns the font it replaces, so each return value checks which font was in
  // force. The turned font is swapped out before it is deleted, because a selected font refuses
  // deletion, as shown above.
  EXPECT_EQ(SelectObject(dc, turned), font);
  ASSERT_TRUE(TextOutW(dc, 2000, 3000, text.c_str(), 3));
  EXPECT_EQ(SelectObject(dc, font), turned);
  EXPECT_TRUE(DeleteObject(turned));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_EQ(SelectObject(dc, stock), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font)) << "gone";
  EXPECT_TRUE(DeleteDC(dc));

  const Qvpf::Testing::XlStream st = JobStream(Job(DWORD(id)));
  ASSERT_TRUE(st.ok) << st.error;
  const auto texts = Ops(st, kOpText);
  ASSERT_EQ(texts.size(), 2u);
  // Codes of the soft font in order of first use: the repeated 'l' keeps its code.
  EXPECT_EQ(texts[0]->Find(kAttrTextData)->values, (std::vector<double>{0, 1, 2, 2, 3, 4, 5, 6, 7}));
  ASSERT_NE(texts[0]->Find(kAttrXSpacing), nullptr);
  EXPECT_EQ(texts[0]->Find(kAttrXSpacing)->values, steps);
  // "Hel" turned by 90 degrees uses the codes already given to those letters. Rotation is set by
  // the character angle and needs no second copy of the glyphs, so eight downloaded characters
  // serve both strings.
  EXPECT_EQ(texts[1]->Find(kAttrTextData)->values, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(texts[1]->Find(kAttrXSpacing), nullptr);
  ASSERT_NE(texts[1]->Find(kAttrYSpacing), nullptr);
  // Page y grows downwards, so stepping up the page makes the advances negative. Only y spacing is
  // present, and the last entry is 0 as before.
  EXPECT_EQ(texts[1]->Find(kAttrYSpacing)->values, (std::vector<double>{-steps[0], -steps[1], 0}));
  const auto cursors = Ops(st, kOpSetCursor);
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(cursors[0]->Find(kAttrPoint)->values, (std::vector<double>{600, baseline}));
  // baseline - 800 is the rounded ascent alone. For the upright string it is added to y; for the
  // turned one it moves the baseline to the right, so it is added to x and y stays at 3000.
  EXPECT_EQ(cursors[1]->Find(kAttrPoint)->values, (std::vector<double>{2000 + (baseline - 800), 3000}));
  const auto angles = Ops(st, kOpSetCharAngle);
  ASSERT_FALSE(angles.empty());
  EXPECT_EQ(angles.back()->Find(kAttrCharAngle)->values, std::vector<double>{90});
  const auto fonts = Ops(st, kOpSetFont);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts[0]->Find(kAttrFontName)->Text(), "DejaVu Sans:OL");
  EXPECT_EQ(fonts[0]->Find(kAttrCharSize)->values, std::vector<double>{100});
  // Each new character carries its glyph whose id is the map's: class 1
  // data, with its own metrics, as the sample's font header goes without them.
  const auto chars = Ops(st, kOpReadChar);
  ASSERT_EQ(chars.size(), 8u);
  // Positions in the text at which a new character first appears. Index 3, the second 'l', is left
  // out, so soft font code 3 belongs to text position 4, the 'o'.
  const std::vector<size_t> firstUse = {0, 1, 2, 4, 5, 6, 7, 8};
  for (size_t i = 0; i < chars.size(); ++i) {
    EXPECT_EQ(chars[i]->Find(kAttrCharCode)->values, std::vector<double>{double(i)});
    ASSERT_GE(chars[i]->data.size(), 10u);
    EXPECT_EQ(chars[i]->data[0], 1);
    EXPECT_EQ(chars[i]->data[1], 1);
    // The glyph id is stored high byte first: bytes 0x01 0x2C would mean glyph 300. The size check
    // above makes reading bytes 8 and 9 valid.
    EXPECT_EQ(FT_UInt(chars[i]->data[8] << 8 | chars[i]->data[9]), glyphs[firstUse[i]]) << "character " << i;
  }
}

// The font mapper: the family's closest face, the default family for one
// that is not installed, and the engine's simulations for what it lacks.
TEST_F(PrintDcTest, FontsAreRealisedFromTheInstalledFaces) {
  struct Case {
    const char16_t* face;
    LONG weight;
    BYTE italic;
    const char* name;
    // True where the family is asked for an italic and the upright face is slanted instead, which
    // shows as a nonzero character shear.
    bool shear;
  } cases[] = {
      {u"DejaVu Sans", 700, 0, "DejaVu Sans Bold:OL:B", false},
      {u"dejavu serif", 400, 0, "DejaVu Serif:OL", false},
      {u"No Such Face", 400, 0, "DejaVu Sans:OL", false},
      {u"DejaVu Sans Mono", 400, 1, "DejaVu Sans Mono:OL", true},
  };
  for (const Case& c : cases) {
    LOGFONTW lf{};
    lf.lfHeight = -50;
    lf.lfWeight = c.weight;
    lf.lfItalic = c.italic;
    std::u16string face = c.face;
    // The structure was zeroed, so copying the name without a terminator still leaves a terminated
    // string. The longest name here has 16 characters and lfFaceName holds 32.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ stock = SelectObject(dc, font);
    DOCINFOW doc{sizeof(DOCINFOW), u"Faces", nullptr, nullptr, 0};
    const int id = StartDocW(dc, &doc);
    ASSERT_GT(id, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_TRUE(TextOutW(dc, 300, 300, u"Ag", 2));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    SelectObject(dc, stock);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteDC(dc));
    const Qvpf::Testing::XlStream st = JobStream(Job(DWORD(id)));
    ASSERT_TRUE(st.ok) << st.error;
    const auto fonts = Ops(st, kOpSetFont);
    ASSERT_EQ(fonts.size(), 1u) << c.name;
    EXPECT_EQ(fonts[0]->Find(kAttrFontName)->Text(), c.name);
    const auto shears = Ops(st, kOpSetCharShear);
    ASSERT_FALSE(shears.empty());
    // A shear is written for upright faces too, with the value 0. The last operator counts because
    // it is the one in force when the stream ends.
    EXPECT_NEAR(shears.back()->Find(kAttrCharShear)->values[0], c.shear ? 0.3162 : 0, 1e-4) << c.name;
  }
  SetLastError(0);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234))), nullptr) << "not a font";
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace

namespace {

constexpr uint8_t kOpRectangle = 0xA0, kOpSetBrushSource = 0x63, kOpPaintPath = 0x86;
constexpr uint16_t kAttrRGBColor = 0x0B, kAttrGrayLevel = 0x09, kAttrBoundingBox = 0x42;

// A face's metrics at an em of 100 device pixels, worked out apart from
// the stand-in: whole-pixel advances, ascent and cell height.
struct FaceAtEm100 {
  // Both stay unrounded. The tests add them to a reference point first and round the sum, since
  // rounding twice could end up one pixel off.
  double ascent = 0, cell = 0;
  std::vector<unsigned> glyphs;
  std::vector<LONG> advances;
  // The sum of the rounded advances, which is how far the printed string really reaches.
  LONG width = 0;
  FT_ULong supplementary = 0;  // the first code point above U+FFFF the face has
  unsigned supplementaryGlyph = 0;
};

FaceAtEm100 MeasureDejaVuSans(const std::u16string& text) {
  FaceAtEm100 m;
  const std::vector<uint8_t> file = Stand::PackageFileBytes("fonts-dejavu-core", "/DejaVuSans.ttf");
  EXPECT_FALSE(file.empty()) << "fonts-dejavu-core is not installed";
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Without the font file or the library the result stays empty, so callers that index the vectors
  // should check their size first. The text is walked by UTF-16 unit, so it must not contain
  // surrogate pairs.
  if (file.empty() || FT_Init_FreeType(&library) != 0) return m;
  EXPECT_EQ(FT_New_Memory_Face(library, file.data(), FT_Long(file.size()), 0, &face), 0);
  const double scale = 100.0 / face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  m.ascent = os2->usWinAscent * scale;
  m.cell = (double(os2->usWinAscent) + os2->usWinDescent) * scale;
  for (char16_t ch : text) {
    m.glyphs.push_back(FT_Get_Char_Index(face, ch));
    FT_Load_Glyph(face, m.glyphs.back(), FT_LOAD_NO_SCALE);
    m.advances.push_back(std::lround(face->glyph->advance.x * scale));
    m.width += m.advances.back();
  }
  // Stops at the first hit, because the loop condition tests the field the body sets. FreeType
  // returns glyph 0 for a character the face lacks, which is why a zero result is passed over.
  for (FT_ULong cp = 0x10000; cp < 0x20000 && !m.supplementary; ++cp) {
    if (FT_UInt g = FT_Get_Char_Index(face, cp)) {
      m.supplementary = cp;
      m.supplementaryGlyph = g;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return m;
}

// The colour a brush-source operator selects: its RGB or gray components.
std::vector<double> BrushColour(const Qvpf::Testing::XlOperator& op) {
  if (const auto* rgb = op.Find(kAttrRGBColor)) return rgb->values;
  if (const auto* gray = op.Find(kAttrGrayLevel)) return gray->values;
  return {};
}

// The brush in force at the operator at `index`.
std::vector<double> BrushBefore(const Qvpf::Testing::XlStream& st, size_t index) {
  // The test happens before the decrement takes effect in the body, so index 3 visits 2, 1 and 0,
  // and the unsigned counter never wraps into a lookup. An empty result means that no brush was
  // set before this operator.
  for (size_t i = index; i-- > 0;)
    if (st.operators[i].code == kOpSetBrushSource) return BrushColour(st.operators[i]);
  return {};
}

// A document with one page open, drawn in DejaVu Sans at an em of 100.
class TextStateTest : public PrintDcTest {
 protected:
  // Opens the context, font, document and page and leaves them in the members for the test to draw
  // with. Pair each call with EndDocument and keep to one document at a time, as a second call
  // would overwrite the handles. The checks are EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  int BeginDocument(const char16_t* name) {
    // In colour: the site's default is greyscale, which writes every colour grey.
    DEVMODEW colour{};
    colour.dmSize = sizeof colour;
    // dmColor is only looked at when its bit is set in dmFields, so both lines are needed.
    colour.dmFields = DM_COLOR;
    colour.dmColor = DMCOLOR_COLOR;
    dc_ = CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, &colour);
    EXPECT_NE(dc_, nullptr);
    font_ = CreateFontW(-100, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    stock_ = SelectObject(dc_, font_);
    DOCINFOW doc{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
    const int id = StartDocW(dc_, &doc);
    EXPECT_GT(id, 0);
    EXPECT_GT(StartPage(dc_), 0);
    return id;
  }
  // The job's stream, read strictly.
  Qvpf::Testing::XlStream EndDocument(int id) {
    EXPECT_GT(EndPage(dc_), 0);
    EXPECT_GT(EndDoc(dc_), 0);
    SelectObject(dc_, stock_);
    EXPECT_TRUE(DeleteObject(font_));
    EXPECT_TRUE(DeleteDC(dc_));
    const Stand::SpoolJobRecord record = Job(DWORD(id));
    job_.clear();
    for (const std::string& w : record.writes) job_ += w;
    return JobStream(record);
  }
  std::string job_;  // the last document's bytes
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ stock_ = nullptr;
};

TEST_F(TextStateTest, AContextStartsWithBlackOpaqueTextAtTheTopLeft) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetTextAlign(dc), UINT(TA_TOP | TA_LEFT | TA_NOUPDATECP));
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
  // Setters return the previous value, so each call also confirms the one before it. The top byte
  // of a COLORREF holds palette flags: 0x02102030 is stored as 0x00102030.
  EXPECT_EQ(SetTextColor(dc, 0x02102030), RGB(1, 2, 3));
  EXPECT_EQ(GetTextColor(dc), COLORREF(0x00102030)) << "the colour without its palette flags";
  EXPECT_EQ(SetBkColor(dc, RGB(9, 8, 7)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkColor(dc), RGB(9, 8, 7));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  SetLastError(0);
  EXPECT_EQ(SetBkMode(dc, 3), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT) << "a refused mode leaves the old one";
  // Top, left and no update of the position are all zero bits, so the old alignment is returned as
  // 0.
  EXPECT_EQ(SetTextAlign(dc, TA_BASELINE | TA_CENTER | TA_UPDATECP), UINT(0));
  EXPECT_EQ(GetTextAlign(dc), UINT(TA_BASELINE | TA_CENTER | TA_UPDATECP));
  // An invalid handle needs an answer that cannot be a real one. 0 is black as a colour and the
  // default as an alignment, so these calls fail with CLR_INVALID and GDI_ERROR; no background
  // mode is 0, so SetBkMode can use it.
  HDC none = reinterpret_cast<HDC>(uintptr_t{0x1234});
  EXPECT_EQ(SetTextColor(none, 0), CLR_INVALID);
  EXPECT_EQ(GetTextColor(none), CLR_INVALID);
  EXPECT_EQ(SetBkColor(none, 0), CLR_INVALID);
  EXPECT_EQ(SetBkMode(none, OPAQUE), 0);
  EXPECT_EQ(SetTextAlign(none, 0), UINT(GDI_ERROR));
  EXPECT_EQ(GetTextAlign(none), UINT(GDI_ERROR));
  EXPECT_TRUE(DeleteDC(dc));
}

// Each alignment puts the reference point at its place on the string: the
// first glyph's cursor is worked out from the face's own metrics.
TEST_F(TextStateTest, TheAlignmentPlacesTheStringAroundItsReferencePoint) {
  const std::u16string text = u"Hello";
  const FaceAtEm100 m = MeasureDejaVuSans(text);
  ASSERT_EQ(m.advances.size(), text.size());
  const LONG w = m.width;
  // The cursor is expected at the left end of the string on its baseline. Top alignment adds the
  // ascent to y, bottom alignment subtracts the cell height and adds the ascent, and baseline
  // alignment leaves y alone. For centred text w / 2 is an integer division, so a width of 275
  // moves the start 137 to the left.
  const struct Case {
    UINT align;
    LONG x, y;            // reference point
    double cursorX, cursorY;  // the first glyph on the baseline
  } cases[] = {
      {TA_LEFT | TA_TOP, 1000, 2000, 1000, 2000 + m.ascent},
      {TA_RIGHT | TA_TOP, 1000, 2400, 1000.0 - w, 2400 + m.ascent},
      {TA_CENTER | TA_TOP, 1000, 2800, 1000.0 - w / 2, 2800 + m.ascent},
      {TA_LEFT | TA_BASELINE, 1000, 3200, 1000, 3200},
      {TA_LEFT | TA_BOTTOM, 1000, 3600, 1000, 3600 - m.cell + m.ascent},
      {TA_RIGHT | TA_BASELINE, 1000, 4000, 1000.0 - w, 4000},
  };
  const int id = BeginDocument(u"Aligned");
  HDC dc = dc_;
  SetBkMode(dc, TRANSPARENT);
  for (const Case& c : cases) {
    SetTextAlign(dc, c.align);
    ASSERT_TRUE(TextOutW(dc, c.x, c.y, text.c_str(), int(text.size()))) << c.align;
  }
  const Qvpf::Testing::XlStream st = EndDocument(id);
  ASSERT_TRUE(st.ok) << st.error;
  const auto cursors = Ops(st, kOpSetCursor);
  ASSERT_EQ(cursors.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Rounded only after the offsets were added to the reference point, to match the whole pixel
    // the cursor is written in.
    const std::vector<double> at = {double(std::lround(cases[i].cursorX)), double(std::lround(cases[i].cursorY))};
    EXPECT_EQ(cursors[i]->Find(kAttrPoint)->values, at) << "case " << i;
  }
  EXPECT_TRUE(Ops(st, kOpRectangle).empty()) << "transparent text fills no background";
}

// TA_UPDATECP draws at the current position, ignores (x, y), and moves
// the position to the string's far end: right for left-aligned text, left
// for right-aligned text, nowhere for centred text.
TEST_F(TextStateTest, UpdatingTheCurrentPositionChainsStrings) {
  const std::u16string text = u"Hello";
  const FaceAtEm100 m = MeasureDejaVuSans(text);
  const LONG w = m.width;
  const int id = BeginDocument(u"Chained");
  HDC dc = dc_;
  SetBkMode(dc, TRANSPARENT);
  POINT at{};
  ASSERT_TRUE(MoveToEx(dc, 500, 3000, nullptr));
  SetTextAlign(dc, TA_UPDATECP | TA_BASELINE);
  ASSERT_TRUE(TextOutW(dc, 9999, 9999, text.c_str(), int(text.size())));
  ASSERT_TRUE(TextOutW(dc, 0, 0, text.c_str(), int(text.size())));
  // MoveToEx hands back the old position while setting a new one, and this is how the test reads
  // where the strings ended. Two left-aligned strings from 500 give 500 + 2 * w; the next string
  // then starts from (3000, 4000).
  ASSERT_TRUE(MoveToEx(dc, 3000, 4000, &at));
  EXPECT_EQ(at.x, 500 + 2 * w);
  EXPECT_EQ(at.y, 3000);
  SetTextAlign(dc, TA_UPDATECP | TA_RIGHT | TA_BASELINE);
  ASSERT_TRUE(TextOutW(dc, 0, 0, text.c_str(), int(text.size())));
  SetTextAlign(dc, TA_UPDATECP | TA_CENTER | TA_BASELINE);
  // The position is now 3000 - w, left there by the right-aligned string. Two centred characters
  // are drawn around it, so their cursor lies half their width further left, and the position
  // itself must not move.
  ASSERT_TRUE(TextOutW(dc, 0, 0, text.c_str(), 2));
  ASSERT_TRUE(MoveToEx(dc, 0, 0, &at));
  EXPECT_EQ(at.x, 3000 - w) << "a centred string leaves the position";
  EXPECT_EQ(at.y, 4000);
  SetTextAlign(dc, TA_UPDATECP);
  ASSERT_TRUE(TextOutW(dc, 0, 0, text.c_str(), 0));
  ASSERT_TRUE(MoveToEx(dc, 0, 0, &at));
  EXPECT_EQ(at.x, 0) << "an empty string does not move it";
  const Qvpf::Testing::XlStream st = EndDocument(id);
  ASSERT_TRUE(st.ok) << st.error;
  const auto cursors = Ops(st, kOpSetCursor);
  // Five strings were sent but the empty one writes no cursor, which leaves four.
  ASSERT_EQ(cursors.size(), 4u);
  const LONG half = (m.advances[0] + m.advances[1]) / 2;
  const std::vector<std::vector<double>> expected = {
      {500, 3000}, {double(500 + w), 3000}, {double(3000 - w), 4000}, {double(3000 - w - half), 4000}};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cursors[i]->Find(kAttrPoint)->values, expected[i]) << i;
}

// The text colour is the text's brush; in OPAQUE mode the string's cell is
// filled first with the background colour; TRANSPARENT fills nothing.
TEST_F(TextStateTest, TextTakesItsColourAndAnOpaqueBackground) {
  const std::u16string text = u"Hello";
  const FaceAtEm100 m = MeasureDejaVuSans(text);
  const int id = BeginDocument(u"Coloured");
  HDC dc = dc_;
  SetTextColor(dc, RGB(200, 30, 40));
  SetBkColor(dc, RGB(250, 240, 10));
  // No background mode is set before this string, so it also relies on a new context starting out
  // opaque.
  ASSERT_TRUE(TextOutW(dc, 1000, 2000, text.c_str(), int(text.size())));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(10, 20, 230));
  ASSERT_TRUE(TextOutW(dc, 1000, 3000, text.c_str(), int(text.size())));
  // A turned cell is no rectangle: it is filled as a path.
  HFONT turned = CreateFontW(-100, 0, 450, 450, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  SelectObject(dc, turned);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 200, 0));
  // The text colour is still the blue of the second string; only the background has changed. The
  // path must therefore be green and the text after it blue.
  ASSERT_TRUE(TextOutW(dc, 1000, 4000, text.c_str(), int(text.size())));
  SelectObject(dc, font_);
  DeleteObject(turned);
  const Qvpf::Testing::XlStream st = EndDocument(id);
  ASSERT_TRUE(st.ok) << st.error;
  // Indices are collected here, not pointers, because the test is about order: each background has
  // to come before its own text, and BrushBefore needs a place to search back from.
  std::vector<size_t> texts, rects, paths;
  for (size_t i = 0; i < st.operators.size(); ++i) {
    if (st.operators[i].code == kOpText) texts.push_back(i);
    if (st.operators[i].code == kOpRectangle) rects.push_back(i);
    if (st.operators[i].code == kOpPaintPath) paths.push_back(i);
  }
  ASSERT_EQ(texts.size(), 3u);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_GT(paths[0], texts[1]);
  EXPECT_LT(paths[0], texts[2]);
  EXPECT_EQ(BrushBefore(st, paths[0]), (std::vector<double>{0, 200, 0}));
  EXPECT_EQ(BrushBefore(st, texts[2]), (std::vector<double>{10, 20, 230}));
  ASSERT_EQ(rects.size(), 1u) << "only the opaque string fills its cell";
  EXPECT_LT(rects[0], texts[0]);
  EXPECT_EQ(BrushBefore(st, rects[0]), (std::vector<double>{250, 240, 10}));
  // The bottom edge is rounded up so that the fill covers the whole cell: a cell height of 116.4
  // from 2000 ends at 2117.
  const std::vector<double> cell = {1000, 2000, double(1000 + m.width), std::ceil(2000 + m.cell)};
  EXPECT_EQ(st.operators[rects[0]].Find(kAttrBoundingBox)->values, cell);
  EXPECT_EQ(BrushBefore(st, texts[0]), (std::vector<double>{200, 30, 40}));
  EXPECT_EQ(BrushBefore(st, texts[1]), (std::vector<double>{10, 20, 230}));

  // The real interpreter paints them so, at 75 dots an inch (1/8 of the units).
  const Qvpf::Testing::RenderedPage page =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job_.begin(), job_.end()), 75);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // Counts the pixels in a half-open rectangle, x1 and y1 excluded, for which the predicate holds.
  // The image is stored row by row with three bytes to a pixel. Nothing clamps the rectangle, so
  // it has to lie within the page.
  auto pixels = [&](int x0, int y0, int x1, int y1, auto&& is) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = &page.rgb[(size_t(y) * size_t(page.width) + size_t(x)) * 3];
        n += is(p[0], p[1], p[2]) ? 1 : 0;
      }
    return n;
  };
  // The context's coordinates start at the printable area's corner, 99
  // pixels into the paper.
  constexpr int kOrigin = 99;
  // Device units become image pixels by adding the origin and dividing by 600 / 75 = 8: the left
  // edge is 1099 / 8 = 137 and the first cell's top is 2099 / 8 = 262.
  const int left = (kOrigin + 1000) / 8, right = int(kOrigin + 1000 + m.width) / 8;
  const int top = (kOrigin + 2000) / 8, bottom = int(kOrigin + 2000 + m.cell) / 8;
  const int top2 = (kOrigin + 3000) / 8, bottom2 = int(kOrigin + 3000 + m.cell) / 8;
  ASSERT_GT(page.width, right);
  ASSERT_GT(page.height, bottom2);
  // Ranges and not exact values, to leave room for small differences in rendering. They do not
  // overlap, so a pixel counts for one colour at most, and each colour drawn in the first two
  // strings falls into its own range.
  auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
  auto red = [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; };
  auto blue = [](int r, int g, int b) { return b > 150 && r < 90 && g < 90; };
  EXPECT_EQ(pixels(left, top, left + 2, top + 2, yellow), 4) << "the cell's top left is background";
  EXPECT_GT(pixels(left, top, right, bottom, red), 20);
  EXPECT_EQ(pixels(left, top, right, bottom, blue), 0);
  // Covers the rows top - 3 and top - 2. The row directly above the cell is left out because the
  // edge does not fall on a whole image pixel.
  EXPECT_EQ(pixels(left - 3, top - 3, right + 3, top - 1, yellow), 0) << "nothing above the cell";
  EXPECT_GT(pixels(left, top2, right, bottom2, blue), 20);
  EXPECT_EQ(pixels(left, top2, right, bottom2, yellow), 0) << "transparent: no background";
}

// A surrogate pair is one character: one glyph, one code of the soft font,
// the face's glyph for the code point it encodes.
TEST_F(TextStateTest, ASurrogatePairIsOneGlyph) {
  const FaceAtEm100 m = MeasureDejaVuSans(u"ab");
  ASSERT_NE(m.supplementary, 0u) << "the face has no character above U+FFFF";
  // Splits the code point by the UTF-16 rule: subtract 0x10000, then the upper ten bits go into
  // the first half and the lower ten into the second. U+1D538 gives 0xD538, so the halves are
  // 0xD835 and 0xDD38.
  const FT_ULong v = m.supplementary - 0x10000;
  const std::u16string text = {u'a', char16_t(0xD800 + (v >> 10)), char16_t(0xDC00 + (v & 0x3FF)), u'b'};
  const int id = BeginDocument(u"Pairs");
  HDC dc = dc_;
  ASSERT_TRUE(TextOutW(dc, 600, 800, text.c_str(), int(text.size())));
  // A count that ends between the two halves leaves the first half alone:
  // the half past the count is not read.
  ASSERT_TRUE(TextOutW(dc, 600, 1200, text.c_str(), 2));
  const Qvpf::Testing::XlStream st = EndDocument(id);
  ASSERT_TRUE(st.ok) << st.error;
  const auto texts = Ops(st, kOpText);
  ASSERT_EQ(texts.size(), 2u);
  // Four UTF-16 units but three codes, as the pair counts as one character.
  EXPECT_EQ(texts[0]->Find(kAttrTextData)->values, (std::vector<double>{0, 1, 2}));
  ASSERT_EQ(texts[1]->Find(kAttrTextData)->values.size(), 2u) << "'a' and the lone half";
  EXPECT_EQ(texts[1]->Find(kAttrTextData)->values[0], 0) << "'a' keeps its code";
  const auto chars = Ops(st, kOpReadChar);
  ASSERT_EQ(chars.size(), 4u);
  // In order of first use over both strings: 'a', the pair, 'b', then the lone half from the
  // second string. The 'a' of that string is already in the soft font, so four characters are sent
  // and not five.
  const unsigned expected[] = {m.glyphs[0], m.supplementaryGlyph, m.glyphs[1], 0};  // the lone half: no glyph
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_GE(chars[i]->data.size(), 10u);
    EXPECT_EQ(chars[i]->data[1], 1) << "class 1: the glyph carries its metrics";
    EXPECT_EQ(unsigned(chars[i]->data[8] << 8 | chars[i]->data[9]), expected[i]) << "character " << i;
  }
}

}  // namespace
