// "qvhost print" on the job-accounting sibling of the sample: the
// user-details popup the document events show at the start of the job, the
// job owner and account the job header then carries, and a cancelled popup
// that leaves no job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter.h"
#include "qvhost.h"
#include "qvhost_testing.h"
#include "stand/kernel.h"
#include "storage/Scrambler.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/ui.h"
#include "orlib/orlib.h"
#include "orlib/stand.h"
#include "win/registry.h"
#include "windows.h"

namespace {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

constexpr char kJbaPrinter[] = "QV Sample JBA";
// The popup's items in the sample's template 3102 ("DLG_D030_EnterUserDetails":
// "EDT_D030_JobOwnerName_Popup", "EDT_D030_AccountID_Popup", "BTN_D030_OK").
constexpr int kOwnerItem = 512, kAccountItem = 514, kOkItem = IDOK;

class QvHostAccountingTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The login is not the owner: the header's owner is what was typed.
    Stand::SetMachineUserName(u"anna");
    Stand::SetMachineComputerName(u"PC0042");
    ASSERT_EQ(QvHostTesting::RunInProcess({"install", "--name", kJbaPrinter, "--driver", QV_SAMPLE_JBA_PRINTER_DIR}).code,
              0);
    // The sibling's defaults: "AccountingSystem" "Standard", "AccountMode"
    // "User", "AccountPopup_User" "On", "AccountIDSelection"
    // "UserID_AccountID", "SelectAccountingID" "AccountID".
    const Output shown = QvHostTesting::RunInProcess({"show", "--printer", kJbaPrinter});
    ASSERT_EQ(shown.code, 0) << shown.err;
  }
  // The print with the popup answered by the script (no headless answers).
  Output Print(const std::string& file) {
    std::ostringstream out, err;
    const int code = QvHost::Run({"print", "--printer", kJbaPrinter, "--out", file}, out, err);
    return {code, out.str(), err.str()};
  }
  static DWORD QueuedJobs() {
    std::u16string name = u"QV Sample JBA";
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DWORD needed = 0, count = 0;
    EnumJobsW(printer, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    count = 0;
    if (needed) EnumJobsW(printer, 0, 100, 1, buffer.data(), needed, &needed, &count);
    ClosePrinter(printer);
    return count;
  }
  // The header's account lines, in order.
  static std::vector<std::string> AccountLines(const std::string& job) {
    std::vector<std::string> lines;
    std::istringstream header(job.substr(0, job.find(") HP-PCL XL")));
    for (std::string line; std::getline(header, line);)
      for (const char* key : {"@JOAU=", "@JOEP=", "@JOAP=", "@DAID=", "@ACID=", "@ACEP="})
        if (line.find(std::string("@PJL SET JOBATTR=\"") + key) == 0) lines.push_back(line + "\n");
    return lines;
  }
};

TEST_F(QvHostAccountingTest, TheTypedOwnerAndAccountReachTheJobHeader) {
  std::u16string shown = u"none";
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND dialog) {
                            WCHAR caption[64] = {};
                            GetWindowTextW(dialog, caption, 64);
                            shown = caption;
                          }),
                          Stand::Ui::TypeStep(kOwnerItem, u"mia"), Stand::Ui::TypeStep(kAccountItem, u"A1"),
                          Stand::Ui::ClickStep(kOkItem)});
  const std::string file = Machine() + "/job.pxl";
  const Output o = Print(file);
  ASSERT_EQ(o.code, QvHost::kOk) << o.err;
  EXPECT_EQ(shown, u"User Details") << "the user-details popup was shown";
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  const std::string job = Slurp(file);
  // No owner password was asked for: an empty one goes with the owner.
  EXPECT_EQ(AccountLines(job), (std::vector<std::string>{"@PJL SET JOBATTR=\"@JOEP=\"\n",
                                                         "@PJL SET JOBATTR=\"@DAID=A1\"\n",
                                                         "@PJL SET JOBATTR=\"@JOAU=mia\"\n"}));
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

TEST_F(QvHostAccountingTest, CancellingThePopupFailsTheStartAndQueuesNoJob) {
  Stand::Ui::ScriptSteps({Stand::Ui::TypeStep(kOwnerItem, u"eve"), Stand::Ui::ClickStep(IDCANCEL)});
  Stand::ScriptMessageBoxAnswer(IDOK);
  const Output o = Print(Machine() + "/job.pxl");
  EXPECT_NE(o.code, QvHost::kOk);
  EXPECT_NE(o.err.find("StartDocW failed (error 63: "), std::string::npos) << o.err;
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"User Details");
  EXPECT_EQ(boxes[0].text, u"No user details were entered: the job is cancelled.\n");
  EXPECT_EQ(QueuedJobs(), 0u) << "the spooler holds no job";
}

// The job owner's password as the accounting record carries it to the
// device: a sibling of the JBA printer per row whose description gives the
// owner, account and password without the popup. The header's "JOEP" line,
// read back and unscrambled, is the typed password whole; a password longer
// than the record's entry carries (the sheets stop at 12 characters) goes
// as none, never cut.
TEST_F(QvHostAccountingTest, TheOwnersPasswordReachesTheDeviceWholeOrNotAtAll) {
  const struct Row {
    size_t length;
    bool carried;
  } rows[] = {{1, true}, {11, true}, {12, true}, {13, false}, {14, false}, {16, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    std::string password;
    for (size_t i = 0; i < row.length; ++i) password += "Kv9NFS77SRki90Ud"[i % 16];
    const std::string n = std::to_string(row.length);
    const std::filesystem::path copy = Machine() + "/jba-pw" + n;
    std::filesystem::copy(QV_SAMPLE_JBA_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
    std::ofstream(copy / ("qvjbapw" + n + ".dxds"), std::ios::binary)
        << "*Feature: AccountPopup_User\n{\n    *DefaultOption: Off\n}\n"
        << "*Feature: SpecifyJobOwnerName_User\n{\n    *DefaultOption: EnterName\n}\n"
        << "*Feature: JobOwnerName_User\n{\n    *DefaultOption: \"mia\"\n}\n"
        << "*Feature: AccountID_User\n{\n    *DefaultOption: \"A1\"\n}\n"
        << "*Feature: JobOwnerNamePassword_User\n{\n    *DefaultOption: \"" << password << "\"\n}\n";
    std::string ini = Slurp((copy / "driver.ini").string());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Name=QV Sample JBA Driver",
                                                                       "Name=QV JBA Password " + n + " Driver"},
                                   {"qvsamplejba.dxds, ", "qvsamplejba.dxds, qvjbapw" + n + ".dxds, "}}) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      ini.replace(at, from.size(), to);
    }
    std::filesystem::remove(copy / "driver.ini");
    std::ofstream(copy / "driver.ini", std::ios::binary) << ini;
    const std::string printer = "QV JBA Password " + n;
    ASSERT_EQ(QvHostTesting::RunInProcess({"install", "--name", printer, "--driver", copy.string()}).code, 0);
    const std::string file = Machine() + "/pw" + n + ".pxl";
    const Output o = QvHostTesting::RunInProcess({"print", "--printer", printer, "--out", file});
    ASSERT_EQ(o.code, QvHost::kOk) << o.err;
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    const std::vector<std::string> lines = AccountLines(Slurp(file));
    const std::string prefix = "@PJL SET JOBATTR=\"@JOEP=";
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].compare(0, prefix.size(), prefix), 0) << lines[0];
    const std::string sent = lines[0].substr(prefix.size(), lines[0].size() - prefix.size() - 2);
    if (row.carried) {
      EXPECT_EQ(sent.size(), (row.length + 2) / 3 * 4) << sent;
      EXPECT_EQ(Qvpf::UnscramblePassword(sent), password) << sent;
    } else {
      EXPECT_EQ(sent, "");
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"@PJL SET JOBATTR=\"@DAID=A1\"\n", "@PJL SET JOBATTR=\"@JOAU=mia\"\n"}));
  }
}

// The sample's device has the job monitor ("*CapSupport_WARDEX: True"). With
// the monitor's client installed and "UseJobwarden" on, the job is registered
// at its start (one send, the output bin as its destination) and the header
// names the monitor's job; off, or without the client, the job is printed
// as ever and nothing is sent.
class QvHostJobMonitorTest : public QvHostTesting::CommandTest {
 protected:
  static constexpr char kMonitored[] = "QV Sample Monitored";
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(QvHostTesting::RunInProcess({"install"}).code, 0);
    // A sibling of the sample whose jobs ask for the job monitor
    // ("UseJobwarden" is kept for the job only, so its default says it): a
    // driver of its own, with a second description file of its own name, as
    // the spooler keeps every driver's files in one folder.
    const std::filesystem::path copy = Machine() + "/sample-monitored";
    std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
    std::ofstream(copy / "qvsamplemon.dxds", std::ios::binary)
        << "*Feature: UseJobwarden\n{\n    *DefaultOption: On\n}\n";
    std::string ini = Slurp((copy / "driver.ini").string());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Name=QV Sample Driver", "Name=QV Sample Monitored Driver"},
                                   {"qvsample.dxds, ", "qvsample.dxds, qvsamplemon.dxds, "}}) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      ini.replace(at, from.size(), to);
    }
    std::filesystem::remove(copy / "driver.ini");
    std::ofstream(copy / "driver.ini", std::ios::binary) << ini;
    ASSERT_EQ(QvHostTesting::RunInProcess({"install", "--name", kMonitored, "--driver", copy.string()}).code, 0);
    const std::u16string folder = u"C:\\Program Files\\Kestrova\\Jobwarden";
    {
      Stand::RegistrySystemScope system;
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex", 0, nullptr, 0, KEY_WRITE,
                                nullptr, &key, nullptr),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                               DWORD((folder.size() + 1) * sizeof(WCHAR))),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
    std::filesystem::create_directories(host);
    library_ = std::filesystem::path(host) / Stand::ToUtf8(Orlib::kFileName);
  }
  std::filesystem::path library_;
};

TEST_F(QvHostJobMonitorTest, AJobTheMonitorTakesIsSentOnceAndNamedInTheHeader) {
  const struct Row {
    const char* name;
    const char* printer;
    bool client;
    size_t sends;
  } rows[] = {
      {"the monitor not asked", "QV Sample Printer", true, 0},
      {"taken by the monitor", kMonitored, true, 1},
      {"no client installed", kMonitored, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Put in place as an installer does, never written over: a copy the
    // spooler process still has loaded keeps its file.
    if (row.client) {
      const std::filesystem::path staged = library_.string() + ".new";
      std::filesystem::copy_file(ORLIB_FILE, staged, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(staged, library_);
    } else
      std::filesystem::remove(library_);
    Stand::Orlib::ClearCalls();
    const std::string file = Machine() + "/monitored.pxl";
    const Output o = QvHostTesting::RunInProcess({"print", "--printer", row.printer, "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto calls = Stand::Orlib::Calls();
    EXPECT_EQ(size_t(std::count(calls.begin(), calls.end(), std::string("Send"))), row.sends);
    const std::string job = Slurp(file);
    const std::string header = job.substr(0, job.find(") HP-PCL XL"));
    // The monitor's client and job, as its client answered them.
    EXPECT_EQ(header.find("@PJL SET JOBATTR=\"@JCID=CLIENT01.JOB0001\"") != std::string::npos, row.sends == 1)
        << header;
    if (row.sends == 1) {
      // The destination the record carries: the name of the sample's output bin.
      const std::vector<BYTE> extension = Stand::Orlib::LastExtension();
      ASSERT_GE(extension.size(), 656u + 162u);
      std::u16string destination;
      for (size_t at = 656; at < 656 + 162; at += 2) {
        const char16_t c = char16_t(extension[at] | (extension[at + 1] << 8));
        if (!c) break;
        destination += c;
      }
      EXPECT_EQ(destination, u"Centre Tray");
    }
  }
}

}  // namespace
