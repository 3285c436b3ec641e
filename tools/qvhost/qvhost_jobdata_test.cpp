// "qvhost print" with uikit's document events: the job information it fills
// reaches the job header; in the print host a job whose overlays the context
// cannot take is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interpreter.h"
#include "qvhost.h"
#include "qvhost_testing.h"
#include "sample_document.h"
#include "stand/monitor.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

constexpr char16_t kJobDataPrinter[] = u"QV Sample Printer";

class QvHostJobDataTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    Stand::SetMachineUserName(u"mia");
    Stand::SetMachineComputerName(u"PC0042");
    ASSERT_EQ(QvHostTesting::RunInProcess({"install"}).code, 0);
    SetEnvironmentVariableW(u"TMP", u"C:\\Users\\mia\\Temp");
    CreateDirectoryW(u"C:\\Users", nullptr);
    CreateDirectoryW(u"C:\\Users\\mia", nullptr);
    CreateDirectoryW(u"C:\\Users\\mia\\Temp", nullptr);
  }
  void TearDown() override {
    Stand::SetCommandLine(u"qvhost.exe");
    CommandTest::TearDown();
  }
  std::string Print() {
    const std::string file = Machine() + "/job.pxl";
    const Output o = QvHostTesting::RunInProcess({"print", "--out", file});
    EXPECT_EQ(o.code, 0) << o.err;
    return Slurp(file);
  }
  static std::string HeaderOf(const std::string& job) { return job.substr(0, job.find(") HP-PCL XL")); }
};

TEST_F(QvHostJobDataTest, TheJobHeaderCarriesTheUserHostAndDocumentUikitFilled) {
  const std::string job = Print();
  const std::string header = HeaderOf(job);
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"@LUNA=mia\"\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"@CNAM=PC0042\"\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL COMMENT DNAME=QV sample document\n"), std::string::npos) << header;
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

// In the print host a render side that already answers on the context
// (link state 2) cannot take the page overlays: with a watermark chosen
// the job is refused with the message that says so and nothing is queued.
TEST_F(QvHostJobDataTest, InThePrintHostAJobWithAWatermarkTheContextCannotDrawIsRefused) {
  ASSERT_EQ(QvHostTesting::RunInProcess({"watermark", "Draft"}).code, 0);
  Stand::SetCommandLine(u"splwow64.exe");
  Stand::TakeSpoolJobs();
  const Output o = QvHostTesting::RunInProcess({"print", "--out", Machine() + "/job.pxl"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("MessageBox 'Watermark and Header/Footer': Watermarks and headers and footers cannot be "
                       "printed from this 32-bit application"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("StartDocW failed"), std::string::npos) << o.err;
  for (const Stand::SpoolJobRecord& job : Stand::TakeSpoolJobs()) EXPECT_FALSE(job.ended) << "no job printed";
}

// A fresh printer has no watermark chosen: in the print host its job prints.
TEST_F(QvHostJobDataTest, InThePrintHostAFreshPrinterPrints) {
  Stand::SetCommandLine(u"splwow64.exe");
  const Output o = QvHostTesting::RunInProcess({"print", "--out", Machine() + "/job.pxl"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err.find("MessageBox"), std::string::npos) << o.err;
  const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(
      [&] {
        const std::string job = QvHostTesting::Slurp(Machine() + "/job.pxl");
        return std::vector<uint8_t>(job.begin(), job.end());
      }(),
      75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

// A document spooled as EMF in the print host: the render side's document
// starts only at the job's playback, so at the start of the document the
// job information cannot go by escape. On a local printer it goes into the
// job's ".fif" file, which the playback reads and deletes; on a shared
// network printer that renders on the client ("EMFDespoolingSetting" 1) a
// separate "emf" job at the head of the queue writes it into that file. In
// both cases the printed job's header carries what uikit filled, and the
// printed job renders.
struct EmfRouteRow {
  const char* name;
  bool sharedNetwork;
};

class QvHostEmfRouteTest : public QvHostJobDataTest, public ::testing::WithParamInterface<EmfRouteRow> {
 protected:
  void SetPrinter(bool sharedNetwork) {
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kJobDataPrinter), &printer, &access));
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    std::u16string datatype = u"NT EMF 1.008";
    info->pDatatype = datatype.data();
    if (sharedNetwork) info->Attributes |= PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
    info->pDevMode = nullptr;
    info->pSecurityDescriptor = nullptr;
    EXPECT_TRUE(SetPrinterW(printer, 2, buffer.data(), 0));
    DWORD despool = 1;
    if (sharedNetwork) {
      EXPECT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"EMFDespoolingSetting"), REG_DWORD,
                                reinterpret_cast<LPBYTE>(&despool), sizeof despool),
                DWORD(ERROR_SUCCESS));
    }
    ClosePrinter(printer);
  }
  static std::vector<std::string> FifFiles() {
    std::vector<std::string> names;
    std::string temp;
    DWORD error = 0;
    if (!Stand::ToHostPath(u"C:\\Users\\mia\\Temp", &temp, &error)) return {"no temp folder"};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ec))
      if (entry.path().extension() == ".fif") names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_P(QvHostEmfRouteTest, ThePlaybackOfTheJobReadsTheJobInformationUikitLeftForIt) {
  const EmfRouteRow& row = GetParam();
  SetPrinter(row.sharedNetwork);
  Stand::SetCommandLine(u"splwow64.exe");
  Stand::TakeSpoolJobs();
  Stand::TakeSetJobCalls();
  const QvHost::SampleJob printed = QvHost::PrintSampleDocument(kJobDataPrinter);
  ASSERT_EQ(printed.error, "") << row.name;
  std::string job;
  std::vector<Stand::SpoolJobRecord> others;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs()) {
    if (r.jobId == printed.jobId) {
      EXPECT_TRUE(r.ended);
      EXPECT_EQ(r.datatype, u"NT EMF 1.008");
      for (const std::string& w : r.writes) job += w;
    } else {
      others.push_back(r);
    }
  }
  const std::vector<Stand::SetJobCall> setJobs = Stand::TakeSetJobCalls();
  if (row.sharedNetwork) {
    // The separate job: named after the printer, "emf", nothing printed,
    // moved to the head of the queue with priority 99 while it was open.
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].document, std::u16string(kJobDataPrinter));
    EXPECT_EQ(others[0].datatype, u"emf");
    EXPECT_TRUE(others[0].ended);
    EXPECT_TRUE(others[0].writes.empty());
    bool moved = false;
    for (const Stand::SetJobCall& c : setJobs)
      if (c.jobId == others[0].jobId && c.level == 1 && c.result) moved = c.priority == 99 && c.position == 0;
    EXPECT_TRUE(moved);
  } else {
    EXPECT_TRUE(others.empty());
  }
  // The file was read and deleted by the playback.
  EXPECT_EQ(FifFiles(), std::vector<std::string>{});
  const std::string header = HeaderOf(job);
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"@LUNA=mia\"\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"@CNAM=PC0042\"\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL COMMENT DNAME=QV sample document\n"), std::string::npos) << header;
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

INSTANTIATE_TEST_SUITE_P(Routes, QvHostEmfRouteTest,
                         ::testing::Values(EmfRouteRow{"local printer: the job's file", false},
                                           EmfRouteRow{"shared network printer: the separate job", true}),
                         [](const auto& info) { return info.param.sharedNetwork ? "SeparateJob" : "JobFile"; });

}  // namespace
