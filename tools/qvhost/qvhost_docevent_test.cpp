// "qvhost print" with a recording plug-in standing in for uikit in the
// installed driver: the document events of the sample document, the job
// that still renders, and a refusal at the start of the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "docevent_recorder.h"
#include "interpreter.h"
#include "qvhost.h"
#include "qvhost_testing.h"
#include "stand/paths.h"
#include "stand/testing.h"
#include "windows.h"


namespace {

namespace rec = qvtest::docevents;

class QvHostDocEventTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    rec::Reset();
    ASSERT_EQ(Run({"install"}).code, QvHost::kOk);
    SwapInRecorder();
  }
  void TearDown() override {
    rec::Reset();
    CommandTest::TearDown();
  }
  struct Result {
    int code;
    std::string out, err;
  };
  static Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = QvHost::Run(args, out, err);
    return {code, out.str(), err.str()};
  }
  static HANDLE Open() {
    std::u16string name = u"QV Sample Printer";
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    return h;
  }
  // The installed driver's ".ini" names the recorder instead of uikit.
  static void SwapInRecorder() {
    HANDLE printer = Open();
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed));
    ClosePrinter(printer);
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(reinterpret_cast<DRIVER_INFO_3W*>(info.data())->pDriverPath, &host, &error));
    const std::filesystem::path folder = std::filesystem::path(host).parent_path();
    std::filesystem::copy_file(QV_DOCREC_MODULE, folder / "QVDOCREC.DLL",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string ini = QvHostTesting::Slurp((folder / "qvsample.ini").string());
    const size_t at = ini.find("OEMConfigFile1=QVUIKIT.DLL");
    ASSERT_NE(at, std::string::npos);
    std::string swapped = ini;
    swapped.replace(at, std::string("OEMConfigFile1=QVUIKIT.DLL").size(), "OEMConfigFile1=QVDOCREC.DLL");
    std::ofstream(folder / "qvsample.ini", std::ios::binary | std::ios::trunc) << swapped;
  }
  static DWORD QueuedJobs() {
    HANDLE printer = Open();
    DWORD needed = 0, count = 0;
    EnumJobsW(printer, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    count = 0;
    if (needed) EnumJobsW(printer, 0, 100, 1, buffer.data(), needed, &needed, &count);
    ClosePrinter(printer);
    return count;
  }
};

TEST_F(QvHostDocEventTest, TheSampleDocumentSendsItsEventsInOrderAndStillRenders) {
  const std::string file = Machine() + "/job.pxl";
  const Result r = Run({"print", "--out", file});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{14, 1, 2, 5, 13, 6, 7, 6, 7, 8, 12, 10}));
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

TEST_F(QvHostDocEventTest, ARefusalAtTheStartOfTheDocumentFailsStartDocWithTheHandlersError) {
  rec::SetHandler([](const rec::Call& c) -> INT {
    if (c.event != DOCUMENTEVENT_STARTDOCPRE) return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
    SetLastError(ERROR_PRINT_CANCELLED);
    return -1;
  });
  const Result r = Run({"print", "--out", Machine() + "/job.pxl"});
  EXPECT_NE(r.code, QvHost::kOk);
  EXPECT_NE(r.err.find("StartDocW failed (error 63: "), std::string::npos) << r.err;
  EXPECT_EQ(QueuedJobs(), 0u) << "the spooler holds no job";
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{14, 1, 2, 5, 10}));
}

}  // namespace
