// A document printed as an application prints it: a printer context over
// the sample printer, whose driver's render plug-in the GDI stand-in loads
// and whose hooks its calls reach.
#include <gtest/gtest.h>

#include <string>

#include "SamplePrinterSupport.h"
#include "stand/clock.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "win/gdi.h"
#include "xl_reader.h"

extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace {

class PrintDcTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The plug-in stays loaded for the process, as on Windows.
    if (__lsan_disable) __lsan_disable();
    MachineTest::SetUp();
    HANDLE printer = Rk::Test::OpenSamplePrinter();
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
    Stand::TakeSpoolJobs();
  }
  void TearDown() override {
    MachineTest::TearDown();
    if (__lsan_enable) __lsan_enable();
  }
  static HDC Open() { return CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr); }
  static Stand::SpoolJobRecord Job(DWORD id) {
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == id) return r;
    ADD_FAILURE() << "no job " << id;
    return {};
  }
};

TEST_F(PrintDcTest, OnlyThePrintSpoolerDriverOnAnInstalledPrinterGivesAContext) {
  SetLastError(0);
  EXPECT_EQ(CreateDCW(u"DISPLAY", u"QV Sample", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(nullptr, u"QV Sample", nullptr, nullptr), nullptr);
  HDC dc = CreateDCW(u"winspool", u"QV Sample", nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc)) << "gone";
}

TEST_F(PrintDcTest, ADocumentWithoutPagesWritesNothing) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Empty", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0) << GetLastError();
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
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(134145831070000000ull);  // 2026-02-03 09:05:07 UTC
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Blank", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  ASSERT_GT(StartPage(dc), 0);
  Stand::AdvanceClock(25);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const Stand::SpoolJobRecord record = Job(DWORD(id));
  std::string job;
  for (const std::string& w : record.writes) job += w;
  const std::string uel = "\x1B%-12345X";
  ASSERT_EQ(job.compare(0, uel.size(), uel), 0) << "the job header comes first";
  const size_t header = job.find(") HP-PCL XL;2;1;");
  ASSERT_NE(header, std::string::npos);
  EXPECT_LT(job.find("@PJL ENTER LANGUAGE=PCLXL"), header);
  const size_t line = job.find('\n', header);
  ASSERT_NE(line, std::string::npos);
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
  const size_t last = job.find("@PJL COMMENT QVJOBINFO END\n", end);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(job.substr(last + 27), "@PJL EOJ\n") << "nothing after the job end";
  const std::vector<uint8_t> stream(job.begin() + header, job.begin() + end);
  const Qvpf::Testing::XlStream read = Qvpf::Testing::ReadXlStream(stream);
  ASSERT_TRUE(read.ok) << read.error;
  int pages = 0;
  for (const auto& op : read.operators) pages += op.code == 0x44;
  EXPECT_EQ(pages, 1) << "one EndPage";
}

// The stream header's system is major and minor in lower-case hexadecimal:
// a system that reports 6.2 prints "WINNT-6.2", 10.0 prints "WINNT-a.0".
TEST_F(PrintDcTest, TheStreamHeaderLineNamesTheSystemAsItReportsItself) {
  const struct {
    DWORD major, minor, build;
    const char* line;
  } cases[] = {
      {6, 2, 9200, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n"},
      {6, 3, 9600, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-6.3,VQL2DRV-6.4.3.1\n"},
      {10, 0, 19045, ") HP-PCL XL;2;1;QVVQL2-0.0.0,WINNT-a.0,VQL2DRV-6.4.3.1\n"},
  };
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
    EXPECT_EQ(job.compare(header + std::string(c.line).size(), 1, "\xD1"), 0) << "the session follows the line feed";
  }
}

TEST_F(PrintDcTest, AbortDocAbortsTheSpoolerJob) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Dropped", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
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
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(Job(DWORD(id)).aborted);
}

TEST_F(PrintDcTest, ASpoolerThatRefusesTheJobFailsStartDoc) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  Stand::FailSpoolCall(Stand::SpoolCall::StartDoc, ERROR_ACCESS_DENIED);
  DOCINFOW doc{sizeof(DOCINFOW), u"Refused", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);
  Stand::FailSpoolCall(Stand::SpoolCall::StartDoc, 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_FALSE(Rectangle(dc, 0, 0, 10, 10)) << "no document open";
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrintDcTest, AResetContextPrintsWithTheNewDevice) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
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
  BYTE bits[16] = {};
  const struct {
    LONG width, height;
    WORD bits;
    DWORD compression;
  } bad[] = {{0, 2, 24, BI_RGB}, {2, 0, 24, BI_RGB}, {2, 2, 16, BI_RGB}, {2, 2, 24, 1}, {70000, 2, 24, BI_RGB}};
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
  info.bmiHeader.biBitCount = 8;
  info.bmiHeader.biClrUsed = 257;
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0)
      << "more colours than an 8-bit image has";
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
