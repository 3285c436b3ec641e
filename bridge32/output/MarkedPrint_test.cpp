// A marked job from the application's side: qvhost's sample document
// printed on the sample printer of the 32-bit build, the document-event
// data (marking settings, the application's marking data, {flag, count})
// sent as the document-event handler sends it, right after StartDocW. The
// spooler then holds the product's marked copies, and the interpreter
// draws each.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter.h"
#include "qvhost.h"
#include "sample_document.h"
#include "shared/RenderSendData.h"
#include "sigilane/stand.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "storage/SglInfo.h"
#include "win/gdi.h"
#include "win/text.h"

// A print in this process loads the plug-ins, whose process-lifetime caches
// become unreachable when they are unloaded, as on Windows.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace {

namespace Sgl = Stand::Sigilane;

constexpr int kEscapeSendData = 'j' | 'T' << 8 | 'V' << 16 | 'L' << 24;
constexpr const char16_t* kPrinter = u"QV Sample Printer";
const std::string kSettings = "SGLBLOB";
const std::string kApplicationData = "APPMARK";

class MarkedPrintTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    if (__lsan_disable) __lsan_disable();
    MachineTest::SetUp();
    std::ostringstream out, err;
    ASSERT_EQ(QvHost::Run({"install"}, out, err), QvHost::kOk) << err.str();
    // The product, installed for the sample's driver.
    ASSERT_TRUE(Sgl::Install(SIGILANE_FILE, "\"QV Sample Driver\""));
    Stand::TakeSpoolJobs();
  }
  void TearDown() override {
    MachineTest::TearDown();
    if (__lsan_enable) __lsan_enable();
  }
  // Prints the sample document with the marking data of a job announced
  // to make `announced` outputs; the spooler's jobs of the print.
  std::vector<Stand::SpoolJobRecord> Print(DWORD announced, QvHost::SampleJob* job) {
    Qvpf::CRenderSendData data;
    data.AddBlock(0x2005, DWORD(kSettings.size()), kSettings.data());
    data.AddBlock(0x2006, DWORD(kApplicationData.size()), kApplicationData.data());
    const DWORD values[2] = {1, announced};
    data.AddBlock(0x2007, sizeof values, values);
    DWORD size = 0;
    const BYTE* bytes = nullptr;
    EXPECT_NE(data.GetData(&size, &bytes), 0u);
    *job = QvHost::PrintSampleDocument(kPrinter, [&](HDC dc, std::string* error) {
      if (ExtEscape(dc, kEscapeSendData, int(size), reinterpret_cast<const char*>(bytes), 0, nullptr) > 0)
        return true;
      *error = "the job's data was refused";
      return false;
    });
    return Stand::TakeSpoolJobs();
  }
  static std::string Joined(const Stand::SpoolJobRecord& job) {
    std::string all;
    for (const auto& w : job.writes) all += w;
    return all;
  }
  // The driver's temporary files ("QVP....tmp") are gone: the capture and
  // the marked copy.
  static void ExpectNoTemporaryFileLeft() {
    WCHAR folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
    if (!std::filesystem::exists(host)) return;
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= 3 && (name.compare(0, 3, "QVP") == 0 || name.compare(0, 3, "qvp") == 0))
        ADD_FAILURE() << "left behind: " << name;
    }
  }
  static void ExpectRendered(const std::string& job) {
    const Qvpf::Testing::RenderedJob rendered =
        Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
    EXPECT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, 2);
  }
};

TEST_F(MarkedPrintTest, ThreeOutputsAreThreeJobsOfTheirOwnEachTheProductsMarkedCopy) {
  Sgl::SetOutputs(3);
  QvHost::SampleJob job;
  const auto jobs = Print(3, &job);
  EXPECT_EQ(job.error, "");
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].jobId, job.jobId);
  EXPECT_EQ(Joined(jobs[0]), "") << "the document's own job stays empty";
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string sent = Joined(jobs[n]);
    ASSERT_FALSE(Sgl::Output(n).empty());
    EXPECT_TRUE(sent == Sgl::Output(n)) << "byte for byte the product's output " << n;
    EXPECT_NE(sent.find("@PJL COMMENT SIGILANE OUTPUT " + std::to_string(n) + "\r\n"), std::string::npos);
    EXPECT_EQ(jobs[n].datatype, u"RAW");
    EXPECT_TRUE(jobs[n].ended);
    ExpectRendered(sent);
  }
  // The product had the job's marking data.
  const std::vector<BYTE> settings = Sgl::LastSettings(), application = Sgl::LastAppData();
  EXPECT_EQ(std::string(settings.begin(), settings.end()), kSettings);
  EXPECT_EQ(std::string(application.begin(), application.end()), kApplicationData);
  EXPECT_EQ(Sgl::Calls().front(), "CreateHandle(QV Sample Printer,QV Sample Driver,PCLXL,1033)");
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
  ExpectNoTemporaryFileLeft();
}

TEST_F(MarkedPrintTest, OneOutputIsTheDocumentsOwnJob) {
  Sgl::SetOutputs(1);
  QvHost::SampleJob job;
  const auto jobs = Print(1, &job);
  EXPECT_EQ(job.error, "");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string sent = Joined(jobs[0]);
  EXPECT_TRUE(sent == Sgl::Output(1)) << "byte for byte the product's output";
  EXPECT_NE(sent.find("@PJL COMMENT SIGILANE OUTPUT 1\r\n"), std::string::npos);
  EXPECT_TRUE(jobs[0].ended);
  EXPECT_FALSE(jobs[0].aborted);
  ExpectRendered(sent);
  ExpectNoTemporaryFileLeft();
}

// The product makes fewer outputs than the user interface announced: the
// job is not marked, so nothing prints and the job is reported failed.
TEST_F(MarkedPrintTest, AJobThatCannotBeMarkedFailsItsEnd) {
  Sgl::SetOutputs(2);
  QvHost::SampleJob job;
  const auto jobs = Print(3, &job);
  EXPECT_NE(job.error.find("EndDoc"), std::string::npos) << job.error;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Joined(jobs[0]), "");
  EXPECT_TRUE(jobs[0].aborted);
  EXPECT_TRUE(Sgl::Output(1).empty());
  ExpectNoTemporaryFileLeft();
}

// A user's print: qvhost's print command, whose document events ask the
// product for the job's outputs and hand the stored marking settings to the
// render plug-in, as an application's print does.
class DocumentEventPrintTest : public MarkedPrintTest {
 protected:
  void SetUp() override {
    MarkedPrintTest::SetUp();
    out = Stand::MachineRootLocation() + "/printed.pxl";
  }
  // The marking settings the product's dialog would have stored.
  static void StoreSettings(const std::string& settings) {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    Qvpf::CSglInfo info(nullptr);
    info.SetData(std::vector<BYTE>(settings.begin(), settings.end()));
    EXPECT_TRUE(info.Save(printer, Qvpf::kSglUser));
    ClosePrinter(printer);
  }
  static void Set(const char* item) {
    std::ostringstream o, e;
    ASSERT_EQ(QvHost::Run({"set", "--item", item}, o, e), QvHost::kOk) << e.str();
  }
  // qvhost print; its standard error (empty when it printed).
  std::string PrintJob() {
    std::remove(out.c_str());
    Sgl::ClearCalls();
    std::ostringstream o, e;
    const int rc = QvHost::Run({"print", "--out", out}, o, e);
    EXPECT_EQ(rc == QvHost::kOk, e.str().empty()) << e.str();
    return e.str();
  }
  std::string Printed() const { return std::filesystem::exists(out) ? Stand::ReadFile(out) : std::string(); }
  static bool Asked(const std::string& call) {
    for (const std::string& c : Sgl::Calls())
      if (c.rfind(call, 0) == 0) return true;
    return false;
  }
  // The product as installed: every export there and answering well.
  static void Heal() {
    for (const char* name : {Sigilane::kCreateHandle, Sigilane::kSetSGLSettings, Sigilane::kGetNumOfOutputs})
      Sgl::HideExport(name, false);
    Sgl::SetAnswer(Sigilane::kCreateHandle, 0x5151);
    Sgl::SetAnswerSequence(Sigilane::kGetNumOfOutputs, {});
    Sgl::SetAnswerSequence(Sigilane::kAddSLM, {});
    Sgl::SetAnswer(Sigilane::kGetNumOfOutputs, 1);
    for (const char* name : {Sigilane::kSetJobInfo, Sigilane::kAddSLM, Sigilane::kReleaseHandle})
      Sgl::SetAnswer(name, 1);
  }
  std::string out;
};

TEST_F(DocumentEventPrintTest, AMarkedPrintCarriesTheProductsMark) {
  StoreSettings(kSettings);
  Set("1339=1");
  ASSERT_EQ(PrintJob(), "");
  const std::string printed = Printed();
  EXPECT_TRUE(printed == Sgl::Output(1)) << "byte for byte the product's output";
  EXPECT_NE(printed.find("@PJL COMMENT SIGILANE OUTPUT 1\r\n"), std::string::npos);
  ExpectRendered(printed);
  const std::vector<BYTE> settings = Sgl::LastSettings();
  EXPECT_EQ(std::string(settings.begin(), settings.end()), kSettings);
  // The user interface asked for the count, the render side marked.
  EXPECT_TRUE(Asked("GetNumOfOutputs"));
  EXPECT_TRUE(Asked("AddSLM(null,1)"));
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
  ExpectNoTemporaryFileLeft();
}

// The product's answer to the release says nothing about the job.
TEST_F(DocumentEventPrintTest, TheReleaseAnswerLosesNoMarkedJob) {
  StoreSettings(kSettings);
  Set("1339=1");
  for (int answer : {0, -1, 7}) {
    SCOPED_TRACE(answer);
    Sgl::SetAnswer(Sigilane::kReleaseHandle, answer);
    Sgl::SetOutputs(1);
    ASSERT_EQ(PrintJob(), "");
    EXPECT_NE(Printed().find("@PJL COMMENT SIGILANE OUTPUT 1\r\n"), std::string::npos);
    // Three: jobs of their own (which qvhost does not keep), the end sound.
    Sgl::SetOutputs(3);
    EXPECT_EQ(PrintJob(), "");
    EXPECT_EQ(Printed(), "") << "the document's own job stays empty";
    for (int n = 1; n <= 3; ++n) EXPECT_NE(Sgl::Output(n).find("SIGILANE OUTPUT"), std::string::npos) << n;
  }
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
}

// A job that cannot be marked is not printed, and says why: the step in the
// debugger's output and an error of its own.
TEST_F(DocumentEventPrintTest, AFailedMarkingNamesItsStep) {
  StoreSettings(kSettings);
  Set("1339=1");
  struct Case {
    const char* name;
    const char* refused;         // an export answering 0 on the render side
    std::vector<int> outputs;    // the user interface's answer, then the render side's
    std::vector<int> marks;      // AddSLM's answers
    const char* step;
    const char* error;
  } cases[] = {
      {"mismatch", nullptr, {3, 2}, {}, "output count other than announced (status -1)", "error 63: "},
      {"refused job information", Sigilane::kSetJobInfo, {1, 1}, {}, "QVSGL_SetJobInfo (status -101)", "error 63: "},
      {"refused mark", nullptr, {1, 1}, {0}, "QVSGL_AddSLM (status -101)", "error 63: "},
      {"second mark refused", nullptr, {3, 3}, {1, 0}, "QVSGL_AddSLM (status -101)", "error 31: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heal();
    if (c.refused) Sgl::SetAnswer(c.refused, 0);
    Sgl::SetAnswerSequence(Sigilane::kGetNumOfOutputs, c.outputs);
    Sgl::SetAnswerSequence(Sigilane::kAddSLM, c.marks);
    Stand::TakeDebugOutput();
    const std::string error = PrintJob();
    EXPECT_NE(error.find(std::string("EndDoc failed (") + c.error), std::string::npos) << error;
    EXPECT_EQ(Printed(), "");
    const std::string debug = Stand::ToUtf8(Stand::TakeDebugOutput());
    EXPECT_NE(debug.find(std::string("Document marking failed at ") + c.step + "\n"), std::string::npos) << debug;
  }
  Heal();
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
}

// A job that needs no marking prints unmarked whatever state the product is
// in, without asking it; a job to be marked is cancelled instead of going
// out unmarked.
TEST_F(DocumentEventPrintTest, ABrokenProductStopsOnlyAJobToBeMarked) {
  StoreSettings(kSettings);
  struct Case {
    const char* name;
    std::function<void()> breakIt;
  } cases[] = {
      {"a cut library", [] {
         std::string host;
         DWORD error = 0;
         ASSERT_TRUE(Stand::ToHostPath(Stand::ToUtf16(Sgl::kInstallPath), &host, &error));
         Stand::WriteFile(host, "MZ cut short");
       }},
      {"a library without the exports", [] {
         for (const char* name : {Sigilane::kCreateHandle, Sigilane::kSetSGLSettings, Sigilane::kGetNumOfOutputs})
           Sgl::HideExport(name, true);
       }},
      {"no count of outputs", [] { Sgl::SetAnswer(Sigilane::kGetNumOfOutputs, -1); }},
      {"no handle", [] { Sgl::SetAnswer(Sigilane::kCreateHandle, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Sgl::Install(SIGILANE_FILE, "\"QV Sample Driver\""));
    c.breakIt();
    Set("1339=0");
    ASSERT_EQ(PrintJob(), "");
    const std::string printed = Printed();
    EXPECT_EQ(printed.find("SIGILANE"), std::string::npos);
    ExpectRendered(printed);
    EXPECT_FALSE(Asked("GetNumOfOutputs"));
    EXPECT_FALSE(Asked("SetSGLSettings"));

    Set("1339=1");
    const std::string error = PrintJob();
    EXPECT_NE(error.find("StartDocW failed (error 63: "), std::string::npos) << error;
    EXPECT_EQ(Printed(), "");
    Heal();
  }
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
}

}  // namespace
