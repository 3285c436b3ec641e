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
// (link state 2) cannot take the page overlays: with the sample's watermark
// selected the job is refused with the message and nothing is queued.
TEST_F(QvHostJobDataTest, InThePrintHostAJobWithAWatermarkTheContextCannotDrawIsRefused) {
  Stand::SetCommandLine(u"splwow64.exe");
  Stand::TakeSpoolJobs();
  const Output o = QvHostTesting::RunInProcess({"print", "--out", Machine() + "/job.pxl"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("MessageBox 'Two-Sided Printing'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("StartDocW failed"), std::string::npos) << o.err;
  for (const Stand::SpoolJobRecord& job : Stand::TakeSpoolJobs()) EXPECT_FALSE(job.ended) << "no job printed";
}

}  // namespace
