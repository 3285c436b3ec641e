// A document printed as an application prints it: a printer context over
// the sample printer, whose driver's render plug-in the GDI stand-in loads
// and whose hooks its calls reach.
#include <gtest/gtest.h>

#include <string>

#include "SamplePrinterSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/gdi.h"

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
