// "qvhost print" with a recording plug-in standing in for uikit in the
// installed driver: the document events of the sample document, the job
// that still renders, and a refusal at the start of the document.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Commands run through QvHost::Run in this process, so the events the installed recorder notes can
// be read back with rec::TakeEvents. The recorder is reset before and after each case, so neither
// its events nor a handler set by one case reaches the next.
class QvHostDocEventTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    rec::Reset();
    // The install has to come first: SwapInRecorder edits the .ini that it puts in the driver's
    // folder.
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
    // Without the entry, replace() at npos would throw; the assertion ends this function with a
    // readable failure instead.
    ASSERT_NE(at, std::string::npos);
    std::string swapped = ini;
    swapped.replace(at, std::string("OEMConfigFile1=QVUIKIT.DLL").size(), "OEMConfigFile1=QVDOCREC.DLL");
    // The temporary stream closes at the end of this statement, so the next command reads a
    // complete file.
    std::ofstream(folder / "qvsample.ini", std::ios::binary | std::ios::trunc) << swapped;
  }
  static DWORD QueuedJobs() {
    HANDLE printer = Open();
    DWORD needed = 0, count = 0;
    EnumJobsW(printer, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    // With no job the sizing call asks for no bytes, the second call is skipped and the zero set
    // here is the answer.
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
  // In Windows' numbering 14 asks which events are wanted, 1 and 2 frame the creation of the
  // device context, 5 and 13 StartDoc, 8 and 12 EndDoc, and 10 deletes the context. The pair 6, 7
  // is one page, so it comes twice, matching the two rendered pages below.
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
    // The query for wanted events is answered 0, not supported, and the others 1, success. The
    // last error is set before -1 is returned because the failed StartDocW reports it:
    // ERROR_PRINT_CANCELLED is the 63 in the message below.
    if (c.event != DOCUMENTEVENT_STARTDOCPRE) return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
    SetLastError(ERROR_PRINT_CANCELLED);
    return -1;
  });
  const Result r = Run({"print", "--out", Machine() + "/job.pxl"});
  EXPECT_NE(r.code, QvHost::kOk);
  EXPECT_NE(r.err.find("StartDocW failed (error 63: "), std::string::npos) << r.err;
  EXPECT_EQ(QueuedJobs(), 0u) << "the spooler holds no job";
  // After the refused 5 no 13, page or end-of-document event follows; 10 still comes because the
  // device context is deleted.
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{14, 1, 2, 5, 10}));
}

#if defined(__SANITIZE_ADDRESS__)
// A command that leaks is reported by the leak check of this program (its
// commands run in its process). The case runs itself in a child: "leak"
// makes the print's document events leak a block of a size no other
// allocation has, "clean" runs the same print without it.
constexpr size_t kLeakedBytes = 43217;

// noinline keeps this function's own frame in the leak's stack, where the case looks for its name;
// the volatile pointer and the memset keep the allocation from being optimised away.
__attribute__((noinline)) void LeakOneBlock() {
  char* volatile block = new char[kLeakedBytes];
  std::memset(block, 1, kLeakedBytes);
}

// One case with two roles: without QVHOST_TEST_LEAK it starts two children, with it it is the
// child that prints and returns. STARTDOCPOST comes once per document, hence one object of 43217
// bytes in the report.
TEST_F(QvHostDocEventTest, ALeakInACommandIsReportedByTheLeakCheck) {
  if (const char* mode = std::getenv("QVHOST_TEST_LEAK")) {
    if (std::strcmp(mode, "leak") == 0)
      rec::SetHandler([](const rec::Call& c) -> INT {
        if (c.event == DOCUMENTEVENT_STARTDOCPOST) LeakOneBlock();
        return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
      });
    const Result r = Run({"print", "--out", Machine() + "/job.pxl"});
    EXPECT_EQ(r.code, QvHost::kOk) << r.err;
    return;
  }
  auto child = [&](const char* mode) {
    // The command names this process by number because /proc/self/exe would mean whichever program
    // opens it, such as the shell. A child ended by a signal gives -1.
    const std::string err = Machine() + "/child-" + mode + ".err";
    // Unsharded, so that the filter finds the case.
    const std::string cmd = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX QVHOST_TEST_LEAK=") + mode +
                            " /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_filter=QvHostDocEventTest.ALeakInACommandIsReportedByTheLeakCheck"
                            " >/dev/null 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, QvHostTesting::Slurp(err));
  };
  const auto [leakCode, leakReport] = child("leak");
  EXPECT_NE(leakCode, 0);
  EXPECT_NE(leakReport.find("LeakSanitizer: detected memory leaks"), std::string::npos) << leakReport;
  EXPECT_NE(leakReport.find("Direct leak of " + std::to_string(kLeakedBytes) + " byte(s) in 1 object(s)"),
            std::string::npos)
      << leakReport;
  EXPECT_NE(leakReport.find("LeakOneBlock"), std::string::npos) << leakReport;
  const auto [cleanCode, cleanReport] = child("clean");
  EXPECT_EQ(cleanCode, 0) << cleanReport;
  EXPECT_EQ(cleanReport.find("LeakSanitizer"), std::string::npos) << cleanReport;
}
#endif

}  // namespace
