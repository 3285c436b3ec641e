// "qvhost print" with uikit's document events: the job information it fills
// reaches the job header, and in the print host the render-data container
// goes into the job's ".fif" file or by a separate "emf" job instead.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interpreter.h"
#include "qvhost.h"
#include "qvhost_testing.h"
#include "shared/JobInfoFileName.h"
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

DWORD JobDataLe32(const std::string& s, size_t at) {
  DWORD v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// The blocks of a render-data container, in order; empty when it is not one.
std::vector<std::pair<DWORD, std::string>> ContainerBlocks(const std::string& c) {
  std::vector<std::pair<DWORD, std::string>> blocks;
  if (c.size() < 28 || JobDataLe32(c, 0) != 0xFFFFFFFEu || JobDataLe32(c, 4) != 12 || JobDataLe32(c, 8) != 0x10000) return {};
  size_t at = 20;
  const DWORD count = JobDataLe32(c, 12);
  for (DWORD i = 0; i < count; ++i) {
    if (at + 8 > c.size()) return {};
    const DWORD id = JobDataLe32(c, at), size = JobDataLe32(c, at + 4);
    if (at + 8 + size > c.size()) return {};
    blocks.emplace_back(id, c.substr(at + 8, size));
    at += 8 + ((size + 3) & ~3u);
  }
  if (at + 8 != c.size() || JobDataLe32(c, at) != 0xFFFFFFFFu || JobDataLe32(c, at + 4) != 0) return {};
  return blocks;
}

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
  // The job's ".fif" file as the render side names it.
  static std::string FifPath(DWORD jobId) {
    HANDLE printer = nullptr;
    std::u16string name = kJobDataPrinter;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DWORD needed = 0;
    GetJobW(printer, jobId, 1, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    const bool got = needed && GetJobW(printer, jobId, 1, info.data(), needed, &needed);
    ClosePrinter(printer);
    if (!got) return "";
    Qvpf::CJobInfoFileName fileName;
    fileName.SetJobData(*reinterpret_cast<const JOB_INFO_1W*>(info.data()));
    std::u16string file;
    if (FAILED(fileName.GetFileName(file))) return "";
    std::string host;
    DWORD error = 0;
    if (!Stand::ToHostPath(u"C:\\Users\\mia\\Temp\\" + file, &host, &error)) return "";
    return host;
  }
  static DWORD LastJobId() {
    std::ifstream in(Stand::MachineRootLocation() + "/spool/last-job-id");
    DWORD id = 0;
    in >> id;
    return id;
  }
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

// In the print host on a local printer the container goes into the job's
// file, not on the context: the job itself then prints without it.
TEST_F(QvHostJobDataTest, InThePrintHostTheContainerGoesIntoTheJobsFile) {
  Stand::SetCommandLine(u"splwow64.exe");
  const std::string job = Print();
  const DWORD id = LastJobId();
  const std::string path = FifPath(id);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::string container = Slurp(path);
  const auto blocks = ContainerBlocks(container);
  ASSERT_FALSE(blocks.empty()) << "a whole container";
  EXPECT_EQ(blocks.front().first, 0x1002u);
  for (const auto& [blockId, data] : blocks) EXPECT_NE(blockId, 0x200Au) << "a job without secrets seals none";
  const std::string& info = blocks.front().second;
  EXPECT_NE(info.find("QV sample document"), std::string::npos);
  EXPECT_NE(info.find("mia"), std::string::npos);
  EXPECT_NE(info.find("PC0042"), std::string::npos);
  // The job printed without it: its header has the render side's own names.
  EXPECT_EQ(HeaderOf(job).find("@PJL COMMENT DNAME="), std::string::npos);
}

// A shared network printer that despools EMF gets the separate "emf" job,
// whose render side writes the container into the printing job's file.
TEST_F(QvHostJobDataTest, OnASharedNetworkPrinterASeparateEmfJobCarriesTheContainer) {
  Stand::PrinterInstall p;
  p.name = kJobDataPrinter;
  p.driverFolder = QV_SAMPLE_PRINTER_DIR;
  p.attributes = 0x40 | PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
  p.shareName = u"QVSAMPLE";
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  HANDLE printer = nullptr;
  std::u16string name = kJobDataPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  DWORD one = 1;
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"EMFDespoolingSetting"), REG_DWORD,
                            reinterpret_cast<BYTE*>(&one), 4),
            0u);
  ClosePrinter(printer);
  Stand::TakeSpoolJobs();
  Stand::SetCommandLine(u"splwow64.exe");
  Print();
  const std::vector<Stand::SpoolJobRecord> jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].datatype, u"RAW");
  EXPECT_EQ(jobs[1].datatype, u"emf");
  EXPECT_EQ(jobs[1].document, kJobDataPrinter) << "the separate job is named after the printer";
  const std::string path = FifPath(jobs[0].jobId);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const auto blocks = ContainerBlocks(Slurp(path));
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front().first, 0x1002u);
  EXPECT_NE(blocks.front().second.find("QV sample document"), std::string::npos);
}

}  // namespace
