/*
 * Runs SglMarkedOutput against a simulated product, spooler, clock and registry. The fixture first
 * sets up a job that would succeed with one output; a test then changes the part it is about, runs
 * the marking and reads the traces. These are the product's call log, the spooler's jobs with
 * their bytes, and the files left in the temporary folder. Arrangements have to be made before the
 * run, and the spooler's jobs are read after it, because reading them ends the document's own job.
 */
#include "output/SglMarkedOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "DddTestSupport.h"
#include "Escapes.h"
#include "JobInfo.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "SamplePrinterSupport.h"
#include "SettingsReaders.h"
#include "TempFile.h"
#include "devdata/DdmItemNumbers.h"
#include "job_test_support.h"
#include "orlib/orlib.h"
#include "orlib/stand.h"
#include "sigilane/stand.h"
#include "util/DescriptionQuery.h"
#include "util/StringUtil.h"
#include "stand/clock.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "win/codepage.h"

namespace Rk {
namespace {

namespace Sgl = Stand::Sigilane;

// Marked() inserts the product's line after the first line feed, so this text must keep a first
// line that ends in one. It is far shorter than one transfer block of 32768 bytes.
const std::string kCapturedJob = "\x1B%-12345X@PJL JOB NAME=\"doc\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0\r\npages";

using Test::StringLibrary;

// Holds a complete job ready for marking: product, string library, item values, identity, open
// printer job, channel and capture. The record pdev_, the item values items_, the keywords and the
// receiver's owner object_ come from the base class.
class SglMarkedOutputTest : public Test::JobRecordTest {
 protected:
  // A failed ASSERT leaves only this method: the test body is then skipped but TearDown still
  // runs, with whatever was set up by then. Hence the flags and null checks there.
  void SetUp() override {
    JobRecordTest::SetUp();
    // The product, installed for the driver.
    ASSERT_TRUE(Sgl::Install(SIGILANE_FILE, "\"QV Sample Driver\""));
    keywords_["*CapSupport_ENABLE_SGL_INTERACTION:"] = "True";
    // The render side's string library with string 8308.
    Rk::Test::PlacePlugIn();
    // The library must be in place before it is loaded: LoadSglProductNumber reads string 8308
    // from the loaded one. The first test sees that number as the last argument of CreateHandle,
    // 1033.
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/QVRES.DLL"), Stand::ReadFile(SGL_STRINGS));
    ASSERT_NE(LoadResourceLibrary(&library_), nullptr);
    libraryLoaded_ = true;
    // The product asks for the paper size and the output paper size.
    Sgl::SetItemNumbers({Qvpf::MapDdmItemNumberToExternal(8), Qvpf::MapDdmItemNumberToExternal(0x0106)});
    // Keyed by this side's item numbers, whereas the product lists external ones. FillRecords
    // translates each back before it reads the value, so the external number of 8 must come out
    // with 9, and that of 0x0106 with 267.
    items_[8] = 9;
    items_[0x0106] = 267;
    // The job's identity.
    auto receiver = std::make_unique<CJobInfoReceiver>();
    // The block is filled through this pointer before the receiver is moved away below. All texts
    // differ, so one that lands in the wrong field of the job information shows.
    Qvpf::JobInfoBlock* block = receiver->Block();
    Qvpf::JobInfo_SetString(block, Qvpf::kJiDocumentName, "Report");
    Qvpf::JobInfo_SetString(block, Qvpf::kJiUserName, "alice");
    Qvpf::JobInfo_SetString(block, Qvpf::kJiPrinterName, "Marking Printer");
    Qvpf::JobInfo_SetString(block, Qvpf::kJiHostName, "WS01");
    Qvpf::JobInfo_SetString(block, Qvpf::kJiLocalAddress, "10.0.0.7");
    object_.SetReceiver(std::move(receiver));
    // The document's own job and the channel into it.
    printer_ = Rk::Test::OpenSamplePrinter();
    ASSERT_NE(printer_, nullptr);
    WCHAR name[] = u"Report";
    DOC_INFO_1W doc{name, nullptr, nullptr};
    // The job a single output is written into. With several outputs it stays open but empty, and
    // each output gets a RAW job under documentName.
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    pdev_->printer = printer_;
    std::memcpy(pdev_->documentName, u"Report", sizeof u"Report");
    pdev_->output = CreateOutputChannel(nullptr);
    ASSERT_NE(pdev_->output, nullptr);
    pdev_->output->printer = printer_;
    OutputChannelSetMode(pdev_->output, kOutputPrinter);
    Capture(kCapturedJob);
    Announce(1);
    // Drops what the spooler recorded before the test. The job opened above is still expected
    // afterwards, as the first of Jobs().
    Stand::TakeSpoolJobs();
  }
  // Also called by hand between the rounds of a looping test, followed by SetUp. The channel goes
  // before the printer handle it was given. After Jobs() the document has already been ended, so
  // the result of EndDocPrinter is not looked at.
  void TearDown() override {
    if (pdev_ && pdev_->output) {
      FreeOutputChannel(pdev_->output);
      pdev_->output = nullptr;
    }
    if (pdev_ && pdev_->jobCopyFile[0]) DeleteFileW(pdev_->jobCopyFile);
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    if (libraryLoaded_) ReleaseResourceLibrary();
    JobRecordTest::TearDown();
  }
  // Writes the bytes to a new temporary file and makes it the record's job copy. The handle is
  // closed before the run, since the product opens the file by its name.
  void Capture(const std::string& bytes) {
    WCHAR name[MAX_PATH] = {};
    ASSERT_EQ(MakeTempFileName(name), 1);
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    std::memcpy(pdev_->jobCopyFile, name, sizeof name);
  }
  // Sets both sides to the same count: the second word of value8, which AnnouncedCount reads, and
  // the product's own answer. SendSettings fails when the two differ, so a test of that case
  // changes the product's count after this call.
  void Announce(DWORD count) {
    const DWORD values[2] = {1, count};
    std::memcpy(pdev_->value8, values, sizeof values);
    Sgl::SetOutputs(int(count));
  }
  // Sets the first settings block only. Its length shows in the call log: "SGLBLOB" gives blob:7
  // in SetSGLSettings and 7 in CheckConflict.
  void Blob(const std::string& settings) {
    pdev_->dataBlockA = static_cast<BYTE*>(GlobalAlloc(GPTR, settings.size()));
    std::memcpy(pdev_->dataBlockA, settings.data(), settings.size());
    pdev_->dataBlockALength = DWORD(settings.size());
  }
  // The jobs of this printer after the document's own one ended: its own
  // first, then those the output opened.
  std::vector<Stand::SpoolJobRecord> Jobs() {
    // The document's job has to be ended before its record is complete. Call it once after a run,
    // as taking the jobs also removes them from the spooler's record.
    EndDocPrinter(printer_);
    return Stand::TakeSpoolJobs();
  }
  // Joins the writes, so that a comparison does not depend on how the channel divided the data.
  static std::string Joined(const Stand::SpoolJobRecord& job) {
    std::string all;
    for (const auto& w : job.writes) all += w;
    return all;
  }
  // The copy expected for output n of kCapturedJob: the product adds one comment line after the
  // first line. A test with another capture compares with Sgl::Output instead.
  static std::string Marked(int n) {
    std::string job = kCapturedJob;
    const size_t eol = job.find('\n') + 1;
    return job.insert(eol, "@PJL COMMENT SIGILANE OUTPUT " + std::to_string(n) + "\r\n");
  }
  // Calls by their names only.
  static std::vector<std::string> Names() {
    // An entry without arguments, such as GetNumOfOutputs, has no parenthesis; find then gives
    // npos and substr keeps the whole name.
    std::vector<std::string> names;
    for (const auto& c : Sgl::Calls()) names.push_back(c.substr(0, c.find('(')));
    return names;
  }
  // No file of the marking is left in the temporary folder: only the
  // capture, which the job's release deletes.
  void ExpectNoMarkedFileLeft() {
    WCHAR folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    std::string host, capture;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
    if (pdev_->jobCopyFile[0]) {
      ASSERT_TRUE(Stand::ToHostPath(pdev_->jobCopyFile, &capture, &error));
    }
    // Only the file names are compared. When the job has no capture, any entry in the folder is a
    // failure.
    for (const auto& entry : std::filesystem::directory_iterator(host))
      if (capture.empty() || entry.path().filename() != std::filesystem::path(capture).filename()) ADD_FAILURE() << "left behind: " << entry.path();
  }

  StringLibrary library_;
  // Set once the load succeeded, so that TearDown releases only a library that was loaded.
  bool libraryLoaded_ = false;
  HANDLE printer_ = nullptr;
};

// These records cross to the product as raw memory, so their sizes and offsets are fixed. For the
// job information: 4 + 4 + 16 + 256 + 260 + 260 = 800.
TEST_F(SglMarkedOutputTest, RecordLayouts) {
  EXPECT_EQ(sizeof(Sigilane::SglIdRecord), 12u);
  EXPECT_EQ(offsetof(Sigilane::SglIdRecord, itemNumber), 8u);
  EXPECT_EQ(sizeof(SglHandleBlock), 8u);
  EXPECT_EQ(sizeof(SglJobInfo), 800u);
}

// With a count of 1 the copy loop opens no RAW job, so the marked bytes go to the job the fixture
// started.
TEST_F(SglMarkedOutputTest, OneOutputGoesIntoTheDocumentsOwnJob) {
  Blob("SGLBLOB");
  Stand::SetClockMode(Stand::ClockMode::Manual);
  // The wall time counts units of 100 ns from 1601; 11644473600 is the number of seconds from
  // there to 1970. The job information must therefore carry 1700000000, and the manual clock keeps
  // it exact.
  Stand::SetWallTime((1700000000ull + 11644473600ull) * 10000000ull);
  ASSERT_EQ(SglMarkedOutput(pdev_), 0);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u) << "no job of its own";
  EXPECT_EQ(Joined(jobs[0]), Marked(1));
  EXPECT_EQ(Sgl::Output(1), Marked(1));

  // The product's exchange in order, the records with the device's values,
  // the conflict check without a window.
  const std::string records = std::to_string(Qvpf::MapDdmItemNumberToExternal(8)) + "=9," +
                              std::to_string(Qvpf::MapDdmItemNumberToExternal(0x0106)) + "=267";
  // The whole sequence is compared because order matters: the output count is checked before the
  // item list is read, and the conflict check comes before the settings are handed over. AddSLM
  // gets null, as there is no prepared block and the first output is never registered with the job
  // monitor.
  EXPECT_EQ(Sgl::Calls(), (std::vector<std::string>{"CreateHandle(Marking Printer,QV Sample Driver,PCLXL,1033)",
                                                    "SetSGLSettings(blob:7,null:0)", "GetNumOfOutputs",
                                                    "GetNumOfIDs", "GetIDList", "CheckConflict(" + records + ";7;null)",
                                                    "SetDriverSettings(" + records + ")", "SetJobInfo",
                                                    "AddSLM(null,1)", "ReleaseHandle(20817)"}));
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());

  // The job's identity, each text in its field.
  const std::vector<BYTE> info = Sgl::LastJobInfo();
  ASSERT_EQ(info.size(), 800u);
  auto word = [&](size_t at) {
    DWORD v = 0;
    std::memcpy(&v, info.data() + at, 4);
    return v;
  };
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(info.data() + at)); };
  EXPECT_EQ(word(0), 800u);
  EXPECT_EQ(word(4), 1700000000u);
  EXPECT_EQ(text(8), "10.0.0.7");
  EXPECT_EQ(text(24), "alice");
  EXPECT_EQ(text(280), "WS01");
  EXPECT_EQ(text(540), "Report");
  ExpectNoMarkedFileLeft();
}

// Any count above 1 opens a RAW job for each output, the first included: 1 + 3 = 4 jobs.
TEST_F(SglMarkedOutputTest, ThreeOutputsMakeThreeJobsOfTheirOwn) {
  Announce(3);
  ASSERT_EQ(SglMarkedOutput(pdev_), 0);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(Joined(jobs[0]), "") << "the document's own job stays empty";
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Joined(jobs[n]), Marked(n));
    EXPECT_EQ(jobs[n].document, u"Report");
    EXPECT_EQ(jobs[n].datatype, u"RAW");
    EXPECT_TRUE(jobs[n].ended);
    EXPECT_FALSE(jobs[n].aborted);
  }
  // Without a prepared block or a job monitor no output has a job record.
  const auto names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "AddSLM"), 3);
  for (const auto& c : Sgl::Calls()) {
    // rfind with position 0 is a test for the prefix.
    if (c.rfind("AddSLM", 0) == 0) {
      EXPECT_EQ(c.find("record"), std::string::npos) << c;
    }
  }
  ExpectNoMarkedFileLeft();
}

// The copy loop takes a block shorter than 32768 bytes as the last. Here both reads are full, so a
// third read of 0 bytes has to end the loop without a write.
TEST_F(SglMarkedOutputTest, AMarkedFileOfTwoFullBlocksIsSentWhole) {
  // 65,536 bytes once marked.
  std::string job = kCapturedJob;
  // The length of the line the product inserts. The filler leaves room for it, so that the marked
  // file, not the capture, is exactly 2 x 32768 bytes.
  const size_t mark = Marked(1).size() - job.size();
  job += std::string(65536 - mark - job.size(), 'x');
  Capture(job);
  ASSERT_EQ(SglMarkedOutput(pdev_), 0);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string sent = Joined(jobs[0]);
  EXPECT_EQ(sent.size(), 65536u);
  EXPECT_EQ(sent, Sgl::Output(1));
}

// Two outputs need 4 + 68 x 2 = 140 bytes. With 139 or 72 bytes the first entry would still fit,
// yet neither output may get one. The device does not ask for job monitor records here, so the
// fallback gives null.
TEST_F(SglMarkedOutputTest, APreparedBlockGivesEachOutputItsEntryOnlyWhenItHoldsThemAll) {
  Announce(2);
  const struct {
    DWORD size;
    bool used;
  } cases[] = {{4 + 68 * 2, true}, {4 + 68 * 2 - 1, false}, {4 + 68, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Capture(kCapturedJob);
    BYTE block[4 + 68 * 2] = {};
    // The buffer always has 140 bytes; the size passed with the escape decides how much of it
    // counts.
    ASSERT_EQ(RenderEscapeOnRecord(pdev_, 0x502F, c.size, block, 0, nullptr), 1);
    ASSERT_EQ(pdev_->escapes.furtherBlockLength, c.size);
    Sgl::ClearCalls();
    ASSERT_EQ(SglMarkedOutput(pdev_), 0);
    std::vector<std::string> adds;
    for (const auto& call : Sgl::Calls())
      if (call.rfind("AddSLM", 0) == 0) adds.push_back(call);
    const std::string kind = c.used ? "record" : "null";
    EXPECT_EQ(adds, (std::vector<std::string>{"AddSLM(" + kind + ",1)", "AddSLM(" + kind + ",2)"}));
    DeleteFileW(pdev_->jobCopyFile);
  }
}

// A product's count so large that the bound of the prepared block would wrap
// in 32 bits (4 + 68 x 2^30 is 4): the block still holds too few entries.
TEST_F(SglMarkedOutputTest, APreparedBlockIsMeasuredWithoutWrapping) {
  // Counted in 64 bits the bound is 73014444036 bytes, far above the 140 given, so both calls must
  // show null.
  Announce(0x40000000);
  BYTE block[4 + 68 * 2] = {};
  ASSERT_EQ(RenderEscapeOnRecord(pdev_, 0x502F, sizeof block, block, 0, nullptr), 1);
  // The refusal of the second call ends a loop that would otherwise run 2^30 times.
  Sgl::SetAnswerSequence(Sigilane::kAddSLM, {1, 0});
  EXPECT_EQ(SglMarkedOutput(pdev_), -1);
  std::vector<std::string> adds;
  for (const auto& call : Sgl::Calls())
    if (call.rfind("AddSLM", 0) == 0) adds.push_back(call);
  EXPECT_EQ(adds, (std::vector<std::string>{"AddSLM(null,1)", "AddSLM(null,2)"}));
}

// Whatever the product answers to the release, the marked job is sent and
// the output succeeds.
TEST_F(SglMarkedOutputTest, TheReleaseAnswerIsIgnored) {
  bool first = true;
  for (int answer : {0, -1, 2}) {
    SCOPED_TRACE(answer);
    // The fixture has already been set up for the first round. Later rounds need a new printer
    // job, capture and call log.
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    Sgl::SetAnswer(Sigilane::kReleaseHandle, answer);
    EXPECT_EQ(SglMarkedOutput(pdev_), 0);
    EXPECT_EQ(Sgl::Calls().back(), "ReleaseHandle(20817)");
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Joined(jobs[0]), Marked(1));
    EXPECT_FALSE(jobs[0].aborted);
    EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
  }
}

// Every failure before the copy loop sends nothing; the call log shows
// where it stopped.
TEST_F(SglMarkedOutputTest, FailuresBeforeTheCopyLoopSendNothing) {
  // lastCall is the last call before the release. Cases with null fail before CreateHandle, so
  // there is no handle to release and the log stays empty.
  const struct {
    const char* what;
    std::function<void()> arrange;
    const char* lastCall;  // null: the product is not reached
  } cases[] = {
      {"no capture",
       [this] {
         DeleteFileW(pdev_->jobCopyFile);
         pdev_->jobCopyFile[0] = 0;
       },
       nullptr},
      {"count 0", [this] { Announce(0); }, nullptr},
      {"3 outputs for 2",
       [this] {
         // The order matters: Announce sets the product's count to 2 as well, and only then is it
         // raised to 3.
         Announce(2);
         Sgl::SetOutputs(3);
       },
       "GetNumOfOutputs"},
      {"untranslatable item", [this] { Sgl::SetItemNumbers({Qvpf::MapDdmItemNumberToExternal(8), 0xFFFF}); },
       "GetIDList"},
      {"conflict", [this] { Sgl::SetAnswer(Sigilane::kCheckConflict, 0); }, "CheckConflict"},
      {"string 8308 missing",
       [this] {
         // SetUp's load is undone before the file is replaced and loaded again. libraryLoaded_
         // stays true, so TearDown releases the second load.
         ReleaseResourceLibrary();
         Stand::WriteFile(Stand::MachinePath("drive_c/drv/QVRES.DLL"), Stand::ReadFile(SGL_NO_STRINGS));
         StringLibrary library;
         LoadResourceLibrary(&library);
       },
       nullptr},
      {"settings refused", [this] { Sgl::SetAnswer(Sigilane::kSetSGLSettings, 0); },
       "SetSGLSettings"},
      {"driver not listed",
       [this] { Sgl::SetMachineValue("SOFTWARE\\Kestrova\\Sigilane Basic\\PRINTERS", "TYPE_1", "\"Other Driver\""); },
       nullptr},
      {"no job information", [this] { object_.SetReceiver(nullptr); }, nullptr},
      {"job information refused", [this] { Sgl::SetAnswer(Sigilane::kSetJobInfo, 0); },
       "SetJobInfo"},
      {"no records", [this] { Sgl::SetItemNumbers({}); }, "GetNumOfIDs"},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case counts on a new SetUp to undo what the case before it arranged.
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    c.arrange();
    // The result is -1 whichever step failed. The step's own status, such as 4 for a conflict,
    // goes only into the debugger line and the choice of the job's error.
    EXPECT_EQ(SglMarkedOutput(pdev_), -1);
    const auto names = Names();
    if (!c.lastCall) {
      EXPECT_TRUE(names.empty()) << ::testing::PrintToString(names);
    } else {
      // Keeps the index size - 2 below within the list.
      ASSERT_GE(names.size(), 2u);
      EXPECT_EQ(names[names.size() - 2], c.lastCall) << ::testing::PrintToString(names);
      EXPECT_EQ(names.back(), "ReleaseHandle");
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "AddSLM"), 0);
    EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Joined(jobs[0]), "");
    ExpectNoMarkedFileLeft();
  }
}

TEST_F(SglMarkedOutputTest, ARefusedMarkingStopsTheLoopAfterTheOutputsSent) {
  Announce(3);
  // Output 2 of 3 refused: answer 1 for the first call, then 0.
  Sgl::SetAnswerSequence(Sigilane::kAddSLM, {1, 0});
  EXPECT_EQ(SglMarkedOutput(pdev_), -1);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(Joined(jobs[1]), Marked(1));
  const auto names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "AddSLM"), 2);
  EXPECT_EQ(names.back(), "ReleaseHandle");
  ExpectNoMarkedFileLeft();
}

// With the job monitor's client installed and the device asking for it,
// each output after the first is registered as a job of its own and the
// product gets its monitor id as the job record.
TEST_F(SglMarkedOutputTest, OutputsAfterTheFirstAreRegisteredWithTheJobMonitor) {
  const std::u16string folder = u"C:\\Program Files\\Kestrova\\Jobwarden";
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
  std::filesystem::create_directories(host);
  std::string file;
  for (const WCHAR* c = Orlib::kFileName; *c; ++c) file += char(*c);
  std::filesystem::copy_file(ORLIB_FILE, host + "/" + file, std::filesystem::copy_options::overwrite_existing);
  {
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value is in bytes and includes the terminating NUL, hence the + 1.
    RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
  Stand::Orlib::SetClientId(u"CLIENT01");
  Stand::Orlib::SetJobId(u"77");
  Announce(3);
  // Runs the job and expects null with every AddSLM. It makes and deletes its own capture, so it
  // can be called more than once.
  const auto noRecords = [this] {
    Sgl::ClearCalls();
    Capture(kCapturedJob);
    ASSERT_EQ(SglMarkedOutput(pdev_), 0);
    for (const auto& c : Sgl::Calls()) {
      if (c.rfind("AddSLM", 0) == 0) {
        EXPECT_NE(c.find("null"), std::string::npos) << c;
      }
    }
    DeleteFileW(pdev_->jobCopyFile);
  };
  // The device does not ask for the records: none.
  noRecords();
  // JobRecordOf wants both properties to be non-zero before it registers an output.
  items_[8201] = 1;
  items_[1321] = 1;
  Stand::Orlib::ClearCalls();
  Sgl::ClearCalls();
  Capture(kCapturedJob);
  ASSERT_EQ(SglMarkedOutput(pdev_), 0);
  std::vector<std::string> adds;
  for (const auto& c : Sgl::Calls()) {
    if (c.rfind("AddSLM", 0) == 0) adds.push_back(c);
  }
  // Output 1 gets null even now, since registration starts with n = 2.
  EXPECT_EQ(adds, (std::vector<std::string>{"AddSLM(null,1)", "AddSLM(record,2)", "AddSLM(record,3)"}));
  for (int n : {2, 3}) {
    // The record has kSglJobRecordSize bytes and begins with client id and job id, joined by a dot
    // and ended by a NUL.
    const std::vector<BYTE> record = Sgl::JobRecord(n);
    ASSERT_EQ(record.size(), 64u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data()), "CLIENT01.77");
  }
  const auto calls = Stand::Orlib::Calls();
  // One Send for each of outputs 2 and 3, and every Init matched by an Uninit.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send"), 2) << ::testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Init(1)"), std::count(calls.begin(), calls.end(), "Uninit"));
  // One of only one output registers nothing.
  Announce(1);
  // Both properties are still set, so it is the count of 1 alone that keeps the job monitor from
  // being called.
  Stand::Orlib::ClearCalls();
  noRecords();
  EXPECT_TRUE(Stand::Orlib::Calls().empty());
}

TEST_F(SglMarkedOutputTest, TextsAreCutToTheirFieldOnACharacterBoundary) {
  // The conversion and the lead byte test both follow the system code page, so it has to be a
  // double-byte one here.
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  DocumentNames names{};
  // "あ" is two bytes in CP932: 129 of them and one "a" make 259 bytes that
  // end on a whole character; 130 of them leave the 259th byte a lead byte,
  // which is dropped.
  std::u16string whole(129, u'\u3042');
  whole += u"a";
  std::u16string split(130, u'\u3042');
  const struct {
    std::u16string text;
    size_t bytes;
  } cases[] = {{u"short", 5}, {whole, 259}, {split, 258}, {std::u16string(300, u'b'), 259}};
  // The document field has 260 bytes, 259 of them for text. For 130 double-byte characters the cut
  // stops at 258, because 258 + 2 exceeds 259. The 300 letters are first limited to the 260 that
  // name2 holds and then cut to 259.
  for (const auto& c : cases) {
    std::memset(names.name2, 0, sizeof names.name2);
    std::memcpy(names.name2, c.text.data(), std::min<size_t>(c.text.size(), 260) * 2);
    names.name2[260] = 0;
    SglJobInfo info;
    // The other names are all zero, which converts to empty fields and is no failure.
    ASSERT_TRUE(BuildSglJobInfo(names, 5, &info));
    EXPECT_EQ(std::strlen(info.document), c.bytes);
    EXPECT_EQ(info.document[259], 0);
  }
}

}  // namespace
}  // namespace Rk
