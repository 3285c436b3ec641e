// "qvhost print" as a user runs it on a fresh machine folder: the sample
// document through the GDI calls, the spooler's job written to a file that
// the strict reader and the real interpreter accept whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interpreter.h"
#include "qvhost_testing.h"
#include "stand/testing.h"
#include "xl_reader.h"

namespace {

constexpr char kUel[] = "\x1B%-12345X";

using QvHostTesting::Output;
using QvHostTesting::Slurp;

class QvHostPrintTest : public Stand::MachineTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunQvHost(Machine(), args); }
  // Prints and checks the file: the UEL first, the stream whole, one page
  // image per side; the job's bytes.
  std::string PrintAndCheck(int sides) {
    const std::string file = Machine() + "/job.pxl";
    Output o = Qv({"print", "--out", file});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("bytes written to"), std::string::npos) << o.out;
    const std::string job = Slurp(file);
    EXPECT_EQ(job.compare(0, sizeof kUel - 1, kUel), 0) << "the file begins with the UEL";
    const size_t xl = job.find(") HP-PCL XL");
    EXPECT_NE(xl, std::string::npos);
    if (xl == std::string::npos) return job;
    const size_t end = job.find(kUel, xl);
    EXPECT_NE(end, std::string::npos) << "the stream is closed by the UEL";
    const std::vector<uint8_t> stream(job.begin() + xl, end == std::string::npos ? job.end() : job.begin() + end);
    const Qvpf::Testing::XlStream read = Qvpf::Testing::ReadXlStream(stream);
    EXPECT_TRUE(read.ok) << read.error;
    const std::vector<uint8_t> bytes(job.begin(), job.end());
    const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(bytes, 75);
    EXPECT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, sides);
    return job;
  }
};

TEST_F(QvHostPrintTest, TheSampleDocumentDecodesWholeAndRendersOnePageImagePerSide) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::string job = PrintAndCheck(2);
  EXPECT_NE(job.find("@PJL EOJ"), std::string::npos);
  EXPECT_EQ(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
}

TEST_F(QvHostPrintTest, ADuplexSettingGivesTheMatchingHeaderLines) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  Output set = Qv({"set", "Duplex=DuplexLongEdge"});
  ASSERT_EQ(set.code, 0) << set.err;
  const std::string job = PrintAndCheck(2);
  EXPECT_NE(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET BINDING=LONGEDGE"), std::string::npos);
}

TEST_F(QvHostPrintTest, AHookThatFailsFailsItsGdiCall) {
  // A secure job cannot print without the job information naming its box:
  // the job set-up at the first drawing call refuses it.
  ASSERT_EQ(Qv({"install"}).code, 0);
  ASSERT_EQ(Qv({"set", "JobType=SecurePrint"}).code, 0);
  Output o = Qv({"print", "--out", Machine() + "/held.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("Rectangle failed"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/held.pxl"));
}

TEST_F(QvHostPrintTest, PrintingOnAPrinterThatIsNotInstalledFails) {
  Output o = Qv({"print", "--printer", "Nowhere", "--out", Machine() + "/x.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("not installed"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/x.pxl"));
}

}  // namespace
