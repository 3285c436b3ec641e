// The register-form send over the sample printer's own settings and the
// recording spooler: what the job holds byte for byte, the block's fields,
// the account checks, the job monitor, the completion message, and the
// sends that must leave no job behind.
#include "RegisterForm.h"
#include "FormControls.h"
#include "DspInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "credential.h"
#include "jobinfo/JobInfo.h"
#include "model/IDeviceModelMgr.h"
#include "orlib/orlib.h"
#include "orlib/stand.h"
#include "pjl/PjlJobHeader.h"
#include "session.h"
#include "storage/Scrambler.h"
#include "stand/comdlg.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/ui.h"
#include "util/StringUtil.h"
#include "win/registry.h"

namespace Qvpf {
namespace RegisterForm_test {

// Runs the register-form send, its open dialog and the related form controls on a simulated
// machine with one installed printer. The fixture opens a session, whose settings every test reads
// and changes through data_, and a plain window that serves as the dialog. A test writes a print
// file, queues the scripted answers, runs a command or control, and then takes what was recorded:
// spool jobs, message boxes, dialogs or library calls. The order matters, because answers must be
// queued before the call that uses them, and records that are not taken would be counted by the
// next check.
const std::string kUel = "\x1B%-12345X";
// The start of a driver's own job up to the end of the language line. Together with the leading
// exit it is what the send drops from the file, because our own header takes its place.
const std::string kLanguage = "@PJL JOB\r\n@PJL ENTER LANGUAGE=PCLXL\r\n";
// The explicit 17 is the full length of the stream's first line with its line end. With the 1300
// filler bytes the body is 1317 bytes, so writes of at most 512 need at least three of them and
// the splitting is really exercised.
const std::string kBody = std::string(") HP-PCL XL;2;0\r\n", 17) + std::string(1300, '\x42');

// Set-up goes machine, printer, session, window. Open may be called again in a test to change to
// another printer, and whatever was set through the former data_ has to be set again after it.
class RegisterFormTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // CreateFileW makes no folders, so Write needs this one to exist before a test puts its print
    // file there.
    CreateDirectoryW(u"C:\\Forms", nullptr);
    Install(u"QV Sample", QV_SAMPLE_PRINTER_DIR);
    Open("QV Sample");
    window_ = CreateWindowExW(0, u"#32770", u"tab", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
    // Drops whatever the set-up left in the recorder, so that the job counts in the tests start
    // from zero.
    Stand::TakeSpoolJobs();
  }
  // Releases in the reverse order of SetUp: the window, then the session, and the machine under
  // them last.
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    session_.reset();
    Stand::TakeMessageBoxes();
    MachineTest::TearDown();
  }
  // An ASSERT in a helper ends the helper and not the test that called it; after a failed install
  // the test goes on and fails at its next step. The same holds for Write.
  static void Install(const std::u16string& name, const std::string& folder) {
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  }
  void Open(const std::string& printer) {
    // The old session must be gone before the new one is built; the assignment alone would
    // construct the second while the first still lives. From here until OpenSettings returns,
    // data_ points at nothing usable.
    session_.reset();
    session_ = std::make_unique<QvHost::PrinterSession>(printer);
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
    // A starting point with no account prompt, so that sends in tests about other things run
    // straight through. Tests about accounting set their own system after Open, since this line
    // would overwrite an earlier value.
    data_->SetValue("AccountingSystem", "None");
  }
  // A copy of the sample with `extra` at the end of its description.
  std::string SampleWith(const std::string& extra) {
    const std::filesystem::path copy = Machine() + "/sample-register";
    // The folder name is fixed, so an earlier copy is removed first; otherwise a second call would
    // append its lines to those of the first. It also means that a path returned earlier now leads
    // to the new content.
    std::filesystem::remove_all(copy);
    std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
    // Opened for appending, and the temporary stream is closed at the end of the statement, so the
    // text is on disk before the path goes back to the caller.
    std::ofstream(copy / "qvsample.dxd", std::ios::binary | std::ios::app) << extra;
    return copy.string();
  }
  static void Write(const std::u16string& path, const std::string& bytes) {
    // CREATE_ALWAYS replaces an existing file, which lets the rows of a table reuse one path with
    // different contents.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
  }
  IDeviceModelMgr* Manager() { return data_->GetDeviceModelMgr(); }
  std::string Header(const CUICmd_RegisterForm& command) {
    std::string text;
    // Builds the header a second time from the block the command kept, as the expected value for
    // the first write. Call it after Execute, when the block has been filled. The cast is there
    // because the constructor takes a non-const block.
    CPjlJobHeader(Manager(), const_cast<JobInfoBlock*>(&command.JobInfo()), nullptr).Build(text);
    return text;
  }

  std::unique_ptr<QvHost::PrinterSession> session_;
  // Borrowed from session_, never deleted here; it is valid until the session is reset or Open is
  // called again.
  IDataMgr* data_ = nullptr;
  HWND window_ = nullptr;
};

// Joins the half-open range from..to. Write 0 is the header, so callers start at 1 to get the body
// alone.
std::string Joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += parts[i];
  return out;
}

TEST_F(RegisterFormTest, TheJobIsOurHeaderTheBodyInSmallWritesAndTheTrailerUnlessTheFileEndsInJobInfo) {
  // The file ending that decides about the trailer. With these lines after the last exit the file
  // is passed on to its end and nothing follows; without them the file's closing exit is held back
  // and our trailer, which begins with an exit of its own, closes the job.
  const std::string comments = "\n@PJL COMMENT QVJOBINFO BEGIN\n@PJL COMMENT QVJOBINFO END\n";
  const struct Row {
    const char* name;
    std::string file;
    std::string sentBody;
    // Tells whether the last write is the trailer, and so whether the body check below must stop
    // one write earlier.
    bool trailer;
  } rows[] = {
      {"kind 2", kUel + kLanguage + kBody + kUel + "@PJL EOJ\r\n" + kUel, kBody + kUel + "@PJL EOJ\r\n",
       true},
      {"kind 3", kUel + kLanguage + kBody + kUel + comments, kBody + kUel + comments, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(u"C:\\Forms\\Invoice.prn", row.file);
    CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\Invoice.prn");
    ASSERT_EQ(command.Execute(), 1);
    auto jobs = Stand::TakeSpoolJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const Stand::SpoolJobRecord& job = jobs[0];
    EXPECT_TRUE(job.ended);
    EXPECT_FALSE(job.aborted);
    EXPECT_EQ(job.document, u"Invoice");
    EXPECT_EQ(job.pages, 1u);
    // Guards the indexing below: write 0 is read as the header and, in the first row, the last one
    // as the trailer. A job with fewer writes could not hold header, body and trailer separately.
    ASSERT_GE(job.writes.size(), 3u);
    std::string header = Header(command);
    // The header made again here may fall into the next second: only its
    // clock lines may differ.
    for (const char* key : {"@PJL COMMENT DATE=", "@PJL COMMENT TIME="}) {
      const size_t at = header.find(key), there = job.writes[0].find(key);
      // When either header lacks the line nothing is copied over, so a clock line present on one
      // side only still fails the exact comparison below.
      if (at == std::string::npos || there == std::string::npos) continue;
      // Replaces from the key up to, but not including, the line feed. The two lines may differ in
      // length, so the recorded one is measured on its own.
      header.replace(at, header.find('\n', at) - at,
                     job.writes[0].substr(there, job.writes[0].find('\n', there) - there));
    }
    EXPECT_EQ(job.writes[0], header);
    EXPECT_NE(header.find("@PJL ENTER LANGUAGE="), std::string::npos);
    const size_t bodyEnd = row.trailer ? job.writes.size() - 1 : job.writes.size();
    for (size_t i = 1; i < bodyEnd; ++i) EXPECT_LE(job.writes[i].size(), 512u) << i;
    // The writes are compared joined together, so where the body is cut is left open; what counts
    // is that no piece exceeds 512 bytes and that no byte is lost, added or moved.
    EXPECT_EQ(Joined(job.writes, 1, bodyEnd), row.sentBody);
    if (row.trailer) EXPECT_EQ(job.writes.back(), kUel + "@PJL EOJ\n");
    // The block the header was made from.
    const JobInfoBlock& block = command.JobInfo();
    EXPECT_STREQ(JobInfo_GetString(&block, kJiJobType), "Form");
    WORD pages = 0;
    EXPECT_TRUE(JobInfo_GetInt16(&block, kJiPagesPerSheet, &pages));
    EXPECT_EQ(pages, 1);
    EXPECT_STREQ(JobInfo_GetString(&block, kJiDocumentName), "Invoice");
    // The storage destination is the document name again, so a change to how that name is made
    // shows in both fields.
    EXPECT_STREQ(JobInfo_GetString(&block, kJiStorageDestination), "Invoice");
    EXPECT_STREQ(JobInfo_GetString(&block, kJiPrinterName), "QV Sample");
    // The port depends on how the printer was installed, so it is only required to be there.
    EXPECT_STRNE(JobInfo_GetString(&block, kJiPortName), "");
  }
}

// The extension goes only when the name ends in it and it is four characters long, dot included.
// "Invoice.prn" loses its last 4 of 11 characters; "x.form" keeps its five-character ".form"
// although the filter names it, and "notes.txt" does not end in ".prn". The overlay name follows
// another rule: there the last dot and what follows go, whatever their length.
TEST_F(RegisterFormTest, TheDocumentNameLosesOnlyTheFiltersFourCharacterExtension) {
  const struct Row {
    std::u16string file, extension, name;
  } rows[] = {
      {u"Invoice.prn", u".prn", u"Invoice"},
      {u"x.form", u".form", u"x.form"},
      {u"A.B.prn", u".prn", u"A.B"},
      {u"notes.txt", u".prn", u"notes.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Stand::ToUtf8(row.file));
    // One byte is enough, since opening the file does not yet judge whether it holds a form; that
    // is decided later, during the send.
    Write(u"C:\\Forms\\" + row.file, "x");
    CQvFormFile file;
    ASSERT_TRUE(file.Open((u"C:\\Forms\\" + row.file).c_str(), 0, row.extension));
    EXPECT_EQ(file.GetDocumentName(), row.name);
  }
}

// A send that cannot be whole leaves nothing the device would take as a
// form: a bad file starts no job at all, a failed close aborts it.
TEST_F(RegisterFormTest, AFailedSendIsAbortedAndCountsAsNotSent) {
  // A file that would be sent without trouble, so in the last two rows the injected spooler error
  // is the sole reason for the failure.
  const std::string good = kUel + kLanguage + kBody + kUel;
  const struct Row {
    const char* name;
    std::string file;
    bool failEndPage, failEndDoc;
    bool jobRecorded;
  } rows[] = {
      {"an empty body", kUel + kLanguage + kUel, false, false, false},
      {"a leading exit only", kUel + "\n@PL>\n", false, false, false},
      {"no header line", kBody + kUel, false, false, false},
      {"EndPagePrinter fails", good, true, false, true},
      {"EndDocPrinter fails", good, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(u"C:\\Forms\\bad.prn", row.file);
    if (row.failEndPage) Stand::FailSpoolCall(Stand::SpoolCall::EndPage, ERROR_NOT_ENOUGH_MEMORY);
    if (row.failEndDoc) Stand::FailSpoolCall(Stand::SpoolCall::EndDoc, ERROR_NOT_ENOUGH_MEMORY);
    // A marker value: if a failed send touched the overlay, or the completion step ran in spite of
    // it, the setting would no longer read "Before".
    data_->SetSettingW("FormOverlayName", u"Before");
    EXPECT_FALSE(RegisterChosenForm(data_, window_, u"C:\\Forms\\bad.prn", u"bad.prn", nullptr));
    // Error 0 takes the injected failure away again. It is done for both calls whichever row ran,
    // so that no failure reaches the next one.
    Stand::FailSpoolCall(Stand::SpoolCall::EndPage, 0);
    Stand::FailSpoolCall(Stand::SpoolCall::EndDoc, 0);
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty()) << "no completion message";
    std::u16string overlay;
    data_->GetSettingW("FormOverlayName", overlay);
    EXPECT_EQ(overlay, u"Before");
    auto jobs = Stand::TakeSpoolJobs();
    if (!row.jobRecorded) {
      EXPECT_TRUE(jobs.empty());
      // Leaves the row here because there is no job to look at; jobs[0] on an empty list would be
      // undefined.
      continue;
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].aborted);
  }
  // A path with no file behind it ends like a bad file: Execute gives 0 and the spooler sees no
  // job.
  CUICmd_RegisterForm missing(data_, window_, u"C:\\Forms\\none.prn");
  EXPECT_EQ(missing.Execute(), 0);
  EXPECT_TRUE(Stand::TakeSpoolJobs().empty());
}

TEST_F(RegisterFormTest, TheCompletionMessageNamesTheFileAndItsOkMakesTheFormTheOverlay) {
  Write(u"C:\\Forms\\A.B.prn", kUel + kLanguage + kBody + kUel);
  const struct Row {
    int answer;
    // The overlay expected after the answer. Cancel leaves "Before"; OK stores "A.B", which is
    // "A.B.prn" cut at its last dot and not at its first.
    std::u16string overlay;
  } rows[] = {{IDCANCEL, u"Before"}, {IDOK, u"A.B"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    data_->SetSettingW("FormOverlayName", u"Before");
    Stand::ScriptMessageBoxAnswer(row.answer);
    // True in both rows: the result tells whether the form was sent, not which button the user
    // pressed.
    EXPECT_TRUE(RegisterChosenForm(data_, window_, u"C:\\Forms\\A.B.prn", u"A.B.prn", nullptr));
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONINFORMATION));
    EXPECT_EQ(boxes[0].caption, u"Form Registration");
    // The message shows the title with its extension, whereas the overlay setting gets it without.
    EXPECT_EQ(boxes[0].text, u"The form A.B.prn was sent to the printer. Use it as the overlay?");
    std::u16string overlay;
    data_->GetSettingW("FormOverlayName", overlay);
    EXPECT_EQ(overlay, row.overlay);
    // One job after Cancel too, because the question comes after the send and does not take it
    // back.
    EXPECT_EQ(Stand::TakeSpoolJobs().size(), 1u);
  }
}

TEST_F(RegisterFormTest, TheAccountingSystemDecidesThePromptBeforeTheJob) {
  Write(u"C:\\Forms\\F.prn", kUel + kLanguage + kBody + kUel);
  using Outside::Credential::Presence;
  // The credential tool without its component: sent without a prompt.
  Outside::Credential::SetPresence(Presence::Absent);
  data_->SetValue("AccountingSystem", "UseTool");
  {
    CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\F.prn");
    EXPECT_EQ(command.Execute(), 1);
    EXPECT_TRUE(Outside::Credential::Calls().prompts.empty());
    // The account record is a plain block of bytes: the flags are its first four, and the texts
    // lie at fixed byte offsets.
    BYTE record[kJobAccountRecordSize];
    ASSERT_TRUE(JobInfo_GetAccountRecord(&command.JobInfo(), record));
    DWORD flags = 0;
    // Copied out instead of read through a DWORD pointer, because a byte array need not be aligned
    // for one.
    std::memcpy(&flags, record, 4);
    EXPECT_EQ(flags & kAcctFlagCredentialPrompt, 0u);
    EXPECT_EQ(Stand::TakeSpoolJobs().size(), 1u);
  }
  // With it: the answers in the record's slots, the last two emptied.
  Outside::Credential::SetPresence(Presence::Present);
  Outside::Credential::SetAnswer({Outside::Credential::Outcome::Answered, E_FAIL, "mia", "pw12", "A1"});
  {
    CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\F.prn");
    EXPECT_EQ(command.Execute(), 1);
    // Exactly one prompt for the whole send; a second would ask the user twice for one form.
    EXPECT_EQ(Outside::Credential::Calls().prompts.size(), 1u);
    BYTE record[kJobAccountRecordSize];
    ASSERT_TRUE(JobInfo_GetAccountRecord(&command.JobInfo(), record));
    DWORD flags = 0;
    std::memcpy(&flags, record, 4);
    EXPECT_NE(flags & kAcctFlagCredentialPrompt, 0u);
    // Reads the text at a byte offset as UTF-16 up to its terminating zero, so each slot must be
    // terminated inside the record.
    auto slot = [&record](DWORD offset) { return std::u16string(reinterpret_cast<const char16_t*>(record + offset)); };
    EXPECT_EQ(slot(kAcctOwnerName), u"mia");
    EXPECT_EQ(slot(kAcctAccountId), u"A1");
    // Only checked for being filled, since the stored password need not be the typed text. The
    // test on the job-accounting printer below compares the password itself, after unscrambling it
    // from the header.
    EXPECT_FALSE(slot(kAcctOwnerPassword).empty());
    EXPECT_EQ(slot(kAcctBillingId), u"");
    EXPECT_EQ(slot(kAcctBillingPassword), u"");
    EXPECT_EQ(Stand::TakeSpoolJobs().size(), 1u);
  }
  // A prompt the user cancels: no job.
  Outside::Credential::SetAnswer({Outside::Credential::Outcome::Cancelled, E_FAIL, "", "", ""});
  {
    CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\F.prn");
    EXPECT_EQ(command.Execute(), 0);
    EXPECT_TRUE(Stand::TakeSpoolJobs().empty());
  }
  // With the tool gone again, the device's popup is what is left to stop the next send.
  Outside::Credential::SetPresence(Presence::Absent);
  // The device's own popup, cancelled: no job.
  data_->SetValue("AccountingSystem", "Standard");
  // Together with the Standard system, these three settings are the ones under which the
  // user-details popup is expected before a send.
  data_->SetValue("AccountMode", "User");
  data_->SetValue("AccountPopup_User", "On");
  data_->SetValue("AccountIDSelection", "UseAll");
  Stand::Ui::ScriptSteps({Stand::Ui::EndStep(IDCANCEL)});
  // Answers a message box should one come up on the way. Whether it does is not checked, and the
  // last line of the test discards it.
  Stand::ScriptMessageBoxAnswer(IDOK);
  {
    CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\F.prn");
    EXPECT_EQ(command.Execute(), 0);
    // The scripted step must have been used up. Without this check a send that failed for some
    // other reason would also give 0 and no job, and pass.
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u) << "the user-details popup was shown";
    EXPECT_TRUE(Stand::TakeSpoolJobs().empty());
  }
  Stand::TakeMessageBoxes();
}

// The value of a job attribute line ("@PJL SET JOBATTR=\"@JOAU=mia\"") of a
// header; npos-free: "-" when the header has no such line.
std::string JobAttr(const std::string& header, const std::string& code) {
  const std::string key = "@PJL SET JOBATTR=\"@" + code + "=";
  const size_t at = header.find(key);
  // A dash and not an empty text, so that a missing line can be told from a line with an empty
  // value.
  if (at == std::string::npos) return "-";
  const size_t from = at + key.size();
  // Takes what lies between the equals sign and the closing quote: from the line "@PJL SET
  // JOBATTR=\"@JOAU=mia\"" it returns "mia".
  return header.substr(from, header.find('"', from) - from);
}

// On the job-accounting sibling the device's popup is on by default: a form
// registered with the credential tool still carries the owner, account and
// password the tool gave for it, the password scrambled as the device reads it.
TEST_F(RegisterFormTest, OnTheJbaSiblingTheCredentialToolsAnswersAreTheFormJobsAccount) {
  Install(u"QV JBA", QV_SAMPLE_JBA_PRINTER_DIR);
  // Replaces the sample's session, so data_ now belongs to the new printer and the accounting
  // system is back at "None" until it is set below.
  Open("QV JBA");
  Write(u"C:\\Forms\\F.prn", kUel + kLanguage + kBody + kUel);
  std::string popup;
  // The test rests on this default. If the popup were off, the case would show nothing about the
  // tool's answers holding their own beside it.
  ASSERT_EQ(data_->GetValue("AccountPopup_User", popup), S_OK);
  EXPECT_EQ(popup, "On");
  data_->SetValue("AccountingSystem", "UseTool");
  Outside::Credential::SetPresence(Outside::Credential::Presence::Present);
  Outside::Credential::SetAnswer({Outside::Credential::Outcome::Answered, E_FAIL, "mia", "pw12", "A1"});
  CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\F.prn");
  EXPECT_EQ(command.Execute(), 1);
  // Set back before the first ASSERT that follows the send, because a failing ASSERT leaves the
  // test at once and the tool would stay present.
  Outside::Credential::SetPresence(Outside::Credential::Presence::Absent);
  const auto jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_FALSE(jobs[0].writes.empty());
  const std::string& header = jobs[0].writes[0];
  EXPECT_EQ(JobAttr(header, "JOAU"), "mia") << header;
  const std::string password = JobAttr(header, "JOEP");
  // Checked apart from the value, so that a missing password line is reported as such and not as a
  // wrong password.
  EXPECT_NE(password, "-") << header;
  EXPECT_EQ(UnscramblePassword(password), "pw12") << header;
}

// The job monitor hears of a form only when the device has it and the user
// wants it, and only once the form was sent.
TEST_F(RegisterFormTest, TheJobMonitorGetsOneSendWhenItIsUsed) {
  const std::u16string folder = u"C:\\Program Files\\Kestrova\\Jobwarden";
  {
    // The scope ends with this block, so it covers the registry writes for the monitor's install
    // folder and not the sends further down.
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value is in bytes and includes the terminating zero: 35 characters give
    // (35 + 1) * 2 = 72.
    ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             DWORD((folder.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::string host;
  DWORD error = 0;
  // The registry holds the Windows path, but the library file has to be put where that path lies
  // on the host's own file system.
  ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
  std::filesystem::create_directories(host);
  std::filesystem::copy_file(ORLIB_FILE, std::filesystem::path(host) / Stand::ToUtf8(Orlib::kFileName),
                             std::filesystem::copy_options::overwrite_existing);
  // The added line is the device's part of the condition, the copied library the second part and
  // "UseJobwarden" in the rows the third. The text begins with a line feed so that it starts a new
  // line even if the description does not end with one.
  Install(u"QV Monitored", SampleWith("\n*CapSupport_WARDEX: True\n"));
  Open("QV Monitored");
  Write(u"C:\\Forms\\F.prn", kUel + kLanguage + kBody + kUel);
  const struct Row {
    const char* use;
    bool failEndDoc;
    size_t sends;
  } rows[] = {{"On", false, 1}, {"Off", false, 0}, {"On", true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.use) + (row.failEndDoc ? " failed" : ""));
    data_->SetValue("UseJobwarden", row.use);
    // The call list runs on across sends, so it is emptied to make the count below that of this
    // row.
    Stand::Orlib::ClearCalls();
    if (row.failEndDoc) Stand::FailSpoolCall(Stand::SpoolCall::EndDoc, ERROR_NOT_ENOUGH_MEMORY);
    CUICmd_RegisterForm command(data_, window_, u"C:\\Forms\\F.prn");
    EXPECT_EQ(command.Execute(), row.failEndDoc ? 0 : 1);
    Stand::FailSpoolCall(Stand::SpoolCall::EndDoc, 0);
    const auto calls = Stand::Orlib::Calls();
    // Counts the calls named "Send" and leaves other calls to the library open.
    EXPECT_EQ(size_t(std::count(calls.begin(), calls.end(), std::string("Send"))), row.sends);
    Stand::TakeSpoolJobs();
  }
}

// The register button's open dialog: its flags by system version, its OK
// text, filter, folder and title; a cancel sends nothing.
TEST_F(RegisterFormTest, TheOpenDialogAsksForAnExistingFileAndSaysRegister) {
  // For a child window the menu argument of CreateWindowExW carries the control's id, hence the
  // casts; 7503 is also the id in the click message below.
  HWND item = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 8, 8, 90, 20, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(7503)), nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  CButton_OpenRegisterForm button(&host, data_, window_, "BTN_T014_RegisterForm", "TAB_T014_WatermarkForm", 0);
  // Two levels are missing below C:\Forms, so making just the last one would not be enough.
  data_->SetSettingW("FormFolder", u"C:\\Forms\\New\\Deep");
  Write(u"C:\\Forms\\F.prn", kUel + kLanguage + kBody + kUel);
  const struct Row {
    DWORD major, minor;
    // The whole flag word is compared, so an extra flag fails as much as a missing one. The rows
    // differ in OFN_HIDEREADONLY, which is expected on 5.1 and not on 10.0.
    DWORD flags;
  } rows[] = {{10, 0, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLEHOOK},
              {5, 1, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.major);
    Stand::OsVersion version = Stand::GetOsVersionSetting();
    version.major = row.major;
    version.minor = row.minor;
    ASSERT_TRUE(Stand::SetOsVersion(version));
    Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(u"C:\\Forms\\F.prn")});
    std::u16string path, title;
    ASSERT_TRUE(button.BrowseFormFile(path, title));
    EXPECT_EQ(path, u"C:\\Forms\\F.prn");
    EXPECT_EQ(title, u"F.prn");
    const auto dialogs = Stand::CommonDialogs::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].ofn.Flags, row.flags);
    EXPECT_EQ(dialogs[0].okText, u"Register");
    EXPECT_EQ(dialogs[0].filter, u"Print Files (*.prn)|*.prn");
    EXPECT_EQ(dialogs[0].title, u"Choose the Form File");
    EXPECT_EQ(dialogs[0].initialDir, u"C:\\Forms\\New\\Deep");
  }
  EXPECT_EQ(GetFileAttributesW(u"C:\\Forms\\New\\Deep") & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY))
      << "the missing folder was made";
  Stand::CommonDialogs::Script({Stand::CommonDialogs::CancelAnswer()});
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(7503, BN_CLICKED), reinterpret_cast<LPARAM>(item), window_);
  // This button gives 0 after a cancel, while the browse button of the form dialogs, tested
  // further down, gives 1.
  EXPECT_EQ(button.OnCommand(click), 0);
  EXPECT_TRUE(Stand::TakeSpoolJobs().empty());
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

// "FormFolder" may come from a favourite or a pre-configuration: the open
// dialog makes its missing levels only where the user may have folders, as
// a plain path; anything else opens in the documents folder and makes nothing.
TEST_F(RegisterFormTest, TheFormFolderIsMadeOnlyAsAPlainPathInAFolderTheUserMayUse) {
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  CButton_OpenRegisterForm button(&host, data_, window_, "BTN_T014_RegisterForm", "TAB_T014_WatermarkForm", 0);
  WCHAR documents[MAX_PATH] = {}, profile[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
  // A folder under the current user's own profile is allowed. The rows set it against another
  // user's profile, which is refused, and the public one, which is not.
  const std::u16string mine = std::u16string(profile) + u"\\Forms\\Mine";
  const struct Row {
    std::u16string folder;
    // For a refused folder this is a level that would appear if the path were followed:
    // "C:\Forms\..\..\Windows\Made\By\FormFolder" climbs to the root and would first make
    // "C:\Windows\Made". For an allowed one it is the whole folder.
    std::u16string made;  // the level that must (or must not) exist after
    bool allowed;
  } rows[] = {
      {u"C:\\Forms\\..\\..\\Windows\\Made\\By\\FormFolder", u"C:\\Windows\\Made", false},
      {u"C:\\Forms\\..\\Elsewhere", u"C:\\Elsewhere", false},
      {u"C:\\Forms\\.\\Dot", u"C:\\Forms\\Dot", false},
      {u"C:\\Windows\\Made", u"C:\\Windows\\Made", false},
      {u"C:\\Program Files\\QV\\Forms", u"C:\\Program Files\\QV", false},
      {u"C:\\Users\\Someone\\Forms", u"C:\\Users\\Someone", false},
      {u"C:\\Forms\\NUL\\Deep", u"C:\\Forms\\NUL", false},
      {u"C:\\Forms\\com1.txt", u"C:\\Forms\\com1.txt", false},
      {u"\\\\.\\C:\\Forms\\Device", u"C:\\Forms\\Device", false},
      {u"\\\\Server\\Share\\Forms", u"\\\\Server\\Share\\Forms", false},
      {u"Forms\\Relative", u"C:\\Forms\\Relative", false},
      {u"C:\\Forms\\New\\Deep", u"C:\\Forms\\New\\Deep", true},
      {mine, mine, true},
      {u"C:\\Users\\Public\\Forms", u"C:\\Users\\Public\\Forms", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Stand::ToUtf8(row.folder));
    data_->SetSettingW("FormFolder", row.folder);
    // The dialog is cancelled in every row, so a folder that exists afterwards was made for
    // opening the dialog and not because of a choice.
    Stand::CommonDialogs::Script({Stand::CommonDialogs::CancelAnswer()});
    std::u16string path, title;
    EXPECT_FALSE(button.BrowseFormFile(path, title));
    const auto dialogs = Stand::CommonDialogs::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // A refused folder is not repaired or shortened; the dialog simply starts in the documents
    // folder.
    EXPECT_EQ(dialogs[0].initialDir, row.allowed ? row.folder : std::u16string(documents));
    // PathIsDirectoryW promises a nonzero value, not TRUE itself, so it is turned into a bool
    // before the comparison.
    EXPECT_EQ(PathIsDirectoryW(row.made.c_str()) != FALSE, row.allowed);
  }
}

// The document-marking button is hidden in this build whatever its state.
TEST_F(RegisterFormTest, TheDocumentMarkingButtonStaysHidden) {
  HWND item = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 8, 40, 90, 20, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(7504)), nullptr, nullptr);
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  CButton_OpenQuillonSettings button(&host, data_, window_, "BTN_T014_OpenQuillonSettings", "TAB_T014_WatermarkForm");
  for (int state : {0, 6}) {
    button.SetState(state, item);
    EXPECT_FALSE(IsWindowVisible(item)) << state;
  }
}

// The form dialogs' browse buttons: their flags by dialog and system, the
// loop that asks again after a choice beyond the limits, and a cancel that
// writes nothing.
TEST_F(RegisterFormTest, TheFormBrowseLoopChecksTheChoiceAndAsksAgain) {
  for (int id : {7511, 7513})
    CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 8, 8, 90, 20, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 8, 40, 90, 20, window_,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(7514)), nullptr, nullptr);
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  const struct FlagRow {
    const char* name;
    // The expected numbers are sums of the OFN_ bits: 0x800 asks for an existing path, 0x1000 for
    // an existing file and 0x4 hides the read-only box. So D053 adds the existing file (0x1800),
    // and 5.1 adds 0x4 to either button.
    DWORD major, minor, flags;
  } flagRows[] = {{"BTN_D047_Browse", 10, 0, 0x800},
                  {"BTN_D053_Browse", 10, 0, 0x1800},
                  {"BTN_D047_Browse", 5, 1, 0x804},
                  {"BTN_D053_Browse", 5, 1, 0x1804}};
  for (const FlagRow& row : flagRows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.major));
    Stand::OsVersion version = Stand::GetOsVersionSetting();
    version.major = row.major;
    version.minor = row.minor;
    ASSERT_TRUE(Stand::SetOsVersion(version));
    // The dialog name is the same in all four rows, so the difference in flags must come from the
    // button's own name.
    CButton_BrowseForm button(&host, data_, window_, row.name, "DLG_D047_CreateBackgroundForm", 0);
    Stand::CommonDialogs::Script({Stand::CommonDialogs::CancelAnswer()});
    button.Browse();
    const auto dialogs = Stand::CommonDialogs::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].ofn.Flags, row.flags);
    EXPECT_EQ(dialogs[0].filter, u"Print Files (*.prn)|*.prn");
    EXPECT_EQ(dialogs[0].title, u"Choose the Form File");
  }
  // The last flag row left the system at 5.1; the browse loop below is meant to run on 10.0.
  Stand::OsVersion version = Stand::GetOsVersionSetting();
  version.major = 10;
  version.minor = 0;
  ASSERT_TRUE(Stand::SetOsVersion(version));

  // "FormFolder" takes 64 characters: "C:\" + 59 + "\" is one too many,
  // "C:\" + 60 + "\" with its name "A.B" (from "A.B.form") fits.
  const std::u16string fits = u"C:\\" + std::u16string(60, u'f') + u"\\";
  // Three characters for the drive, 61 letters and the closing backslash make 65, one over the
  // limit; the other folder has exactly 64.
  const std::u16string tooLong = u"C:\\" + std::u16string(61, u'g') + u"\\";
  ASSERT_EQ(fits.size(), 64u);
  for (const std::u16string& folder : {fits, tooLong}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  Write(tooLong + u"x.prn", "x");
  Write(fits + u"A.B.form", "x");
  const struct Row {
    const char* name;
    std::vector<Stand::CommonDialogs::Answer> answers;
    // One message for each refused choice; it is also how many OK answers are queued for the row.
    size_t messages;
    std::u16string folder, overlay;
  } rows[] = {
      {"a folder one character too long, then cancel",
       {Stand::CommonDialogs::FileAnswer(tooLong + u"x.prn"), Stand::CommonDialogs::CancelAnswer()}, 1, u"Old",
       u"Before"},
      {"too long, then a choice that fits",
       {Stand::CommonDialogs::FileAnswer(tooLong + u"x.prn"), Stand::CommonDialogs::FileAnswer(fits + u"A.B.form")},
       1, fits, u"A.B"},
      {"cancel at once", {Stand::CommonDialogs::CancelAnswer()}, 0, u"Old", u"Before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    data_->SetSettingW("FormFolder", u"Old");
    data_->SetSettingW("FormOverlayName", u"Before");
    CButton_BrowseForm button(&host, data_, window_, "BTN_D053_Browse", "DLG_D053_SelectOverlay", 0);
    Stand::CommonDialogs::Script(row.answers);
    for (size_t i = 0; i < row.messages; ++i) Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(7514, BN_CLICKED), 0, window_);
    // The result is 1 whether a choice was stored or the dialog cancelled, so the settings below
    // are what tells the two apart.
    EXPECT_EQ(button.OnCommand(click), 1);
    // No answer may be left over. In the first two rows this proves that the dialog came up a
    // second time after the refused folder.
    EXPECT_EQ(Stand::CommonDialogs::AnswersLeft(), 0u);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), row.messages);
    std::u16string caption;
    // The caption is loaded by its string number, so the check does not depend on the wording of
    // the text.
    data_->LoadString(4069, caption);
    for (const auto& box : boxes) EXPECT_EQ(box.caption, caption);
    std::u16string folder, overlay;
    data_->GetSettingW("FormFolder", folder);
    data_->GetSettingW("FormOverlayName", overlay);
    // The folder is stored with its closing backslash, which is why that character counts towards
    // the 64.
    EXPECT_EQ(folder, row.folder);
    EXPECT_EQ(overlay, row.overlay);
    Stand::CommonDialogs::TakeFileDialogs();
  }
}

// The folder box cuts a pasted text to the limit at once; an empty form
// name is a valid one; the overlay box stores what it holds on focus loss.
TEST_F(RegisterFormTest, TheFormBoxesCutAcceptAndStore) {
  HWND folderEdit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 8, 8, 90, 20, window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(7511)), nullptr, nullptr);
  HWND nameEdit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 8, 30, 90, 20, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(7513)), nullptr, nullptr);
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  CMsgInfo init(WM_INITDIALOG, 0, 0, window_);
  {
    CEditBox_FormFolder folder(&host, data_, window_, "EDT_D047_Folder");
    ASSERT_TRUE(folder.Init(nullptr));
    folder.OnInit(init);
    SendMessageW(folderEdit, EM_LIMITTEXT, 0, 0);  // a paste the box's own limit did not stop
    SetWindowTextW(folderEdit, (std::u16string(70, u'p')).c_str());
    // The notification is built and handed to the control directly. Of the 70 characters six must
    // go, both in the box on screen and in the text the control keeps, or the two would disagree
    // about what is stored.
    CMsgInfo update(WM_COMMAND, MAKEWPARAM(7511, EN_UPDATE), reinterpret_cast<LPARAM>(folderEdit), window_);
    folder.OnCommand(update);
    WCHAR shown[128] = {};
    GetWindowTextW(folderEdit, shown, 128);
    EXPECT_EQ(std::u16string(shown), std::u16string(64, u'p'));
    EXPECT_EQ(folder.GetDspInfo()->GetText(), std::u16string(64, u'p'));
  }
  {
    CEditBox_FormName name(&host, data_, window_, "EDT_D047_FormName");
    ASSERT_TRUE(name.Init(nullptr));
    name.OnInit(init);
    EXPECT_TRUE(name.IsInRange(u""));
    EXPECT_TRUE(name.IsInRange(u"Letterhead"));
    // 33 characters are too many for a form name, while the 10 of "Letterhead" pass.
    EXPECT_FALSE(name.IsInRange(std::u16string(33, u'n')));
  }
  {
    // Emptied first, so that the text found at the end can only have come from the focus loss.
    // This box works on the same edit control, 7513, as the form name above.
    data_->SetSettingW("FormOverlayName", u"");
    CEditBox_FormOverlayName overlay(&host, data_, window_, "EDT_D053_FormOverlayName");
    ASSERT_TRUE(overlay.Init(nullptr));
    overlay.OnInit(init);
    const std::u16string typed = u"Letterhead 2";
    SetWindowTextW(nameEdit, typed.c_str());
    CMsgInfo kill(WM_COMMAND, MAKEWPARAM(7513, EN_KILLFOCUS), reinterpret_cast<LPARAM>(nameEdit), window_);
    overlay.OnKillFocus(kill);
    std::u16string stored;
    data_->GetSettingW("FormOverlayName", stored);
    EXPECT_EQ(stored, typed);
  }
  Stand::TakeMessageBoxes();
}

// A description that gives the folder and the name no "*MaxLength:" sets
// them no limit: a long folder is taken as it is, with no message.
TEST_F(RegisterFormTest, WithoutMaxLengthsTheFormBrowseTakesAnyLength) {
  const std::filesystem::path copy = Machine() + "/sample-nolimits";
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  std::string description = Stand::ReadFile((copy / "qvsample.dxd").string());
  for (const char* feature : {"*Feature: FormFolder\n", "*Feature: FormOverlayName\n"}) {
    const size_t at = description.find(feature);
    ASSERT_NE(at, std::string::npos) << feature;
    // Finds the first limit after the feature's heading. The check that follows wants it before
    // the closing brace, so a limit of some later feature is never removed; a limit not found at
    // all gives npos, the largest value, and fails there too.
    const size_t limit = description.find("    *MaxLength:", at);
    ASSERT_LT(limit, description.find("}", at)) << feature;
    // Removes the line with its line feed. Later text moves up, which is why each feature is
    // searched for anew in the changed description.
    description.erase(limit, description.find('\n', limit) + 1 - limit);
  }
  Stand::WriteFile((copy / "qvsample.dxd").string(), description);
  Install(u"QV No Limits", copy.string());
  Open("QV No Limits");
  // Just the button exists in this test, not the edit boxes for folder and name, so the choice has
  // to reach the settings without them.
  CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 8, 40, 90, 20, window_,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(7514)), nullptr, nullptr);
  // 3 + 100 + 1 = 104 characters, far beyond the 64 that the unchanged description allows.
  const std::u16string folder = u"C:\\" + std::u16string(100, u'h') + u"\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  Write(folder + u"Overlay A.prn", "x");
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  CButton_BrowseForm button(&host, data_, window_, "BTN_D053_Browse", "DLG_D053_SelectOverlay", 0);
  Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(folder + u"Overlay A.prn")});
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(7514, BN_CLICKED), 0, window_);
  EXPECT_EQ(button.OnCommand(click), 1);
  // One answer used and no message shown: the first choice was taken and the dialog not opened
  // again.
  EXPECT_EQ(Stand::CommonDialogs::AnswersLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  std::u16string stored, overlay;
  data_->GetSettingW("FormFolder", stored);
  data_->GetSettingW("FormOverlayName", overlay);
  EXPECT_EQ(stored, folder);
  EXPECT_EQ(overlay, u"Overlay A");
  Stand::CommonDialogs::TakeFileDialogs();
}

}  // namespace RegisterForm_test
}  // namespace Qvpf
