/*
 * Drives the spooler through the Win32 printer calls and compares what those calls report with
 * what the Stand side recorded for the same job. A job runs from StartDocPrinterW through the
 * writes to EndDocPrinter, AbortPrinter or the closing of its handle. From then on it has two
 * views: the queue entry read by GetJobW and EnumJobsW, and the record handed over by
 * TakeSpoolJobs. Taking a record leaves the queue entry in place, and deleting the entry leaves
 * the record, so the cases check the two separately. The cases share one fixture that installs a
 * printer and opens two handles on it.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stand/clock.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/spool.h"

namespace {

using Bytes = std::vector<BYTE>;

// Gives each case an installed printer with two open handles, so one handle can write a job while
// the other looks at it or changes it.
class JobsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string src = Machine() + "/driver-source";
    // The ini text names the two driver files and the driver name that a level 2 job must report
    // later. The files are written next to it with their own names as content.
    Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=QV Test Driver\r\nDriver=qvgr.dll\r\nConfigFile=qvui.dll\r\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Jobs";
    p.driverFolder = src;
    // The asserts stop the setup at the first failure, because neither handle is of use without
    // the installed printer.
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
    std::u16string name = p.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    ASSERT_TRUE(OpenPrinterW(name.data(), &other_, &d));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    // A case that closes this handle itself must set it to null, or it would be closed a second
    // time here.
    if (other_) ClosePrinter(other_);
    MachineTest::TearDown();
  }
  // Opens a RAW document and returns its job id, or 0 when the spooler refuses it. The casts are
  // there because DOC_INFO_1W has writable string pointers.
  DWORD Start(HANDLE h, const char16_t* doc) {
    DOC_INFO_1W info{const_cast<LPWSTR>(doc), nullptr, const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  }
  // Two-call sizing, one byte short checked too.
  Bytes GetJob(HANDLE h, DWORD id, DWORD level) {
    // The job must exist: for a missing one the first call fails with another error and the checks
    // here report it. Cases that expect a missing job therefore call GetJobW directly.
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(h, id, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    Bytes buf(needed, 0);
    DWORD again = 0;
    // One byte too few must fail and still report the full size, which shows that the size from
    // the first call is exact and not merely large enough.
    EXPECT_FALSE(GetJobW(h, id, level, buf.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);
    EXPECT_TRUE(GetJobW(h, id, level, buf.data(), needed, &again));
    return buf;
  }
  // The reference points into the buffer, as do the strings of the structure, so the buffer must
  // outlive every use. The level given to GetJob has to match: 1 for One, 2 for Two.
  static const JOB_INFO_1W& One(const Bytes& b) { return *reinterpret_cast<const JOB_INFO_1W*>(b.data()); }
  static const JOB_INFO_2W& Two(const Bytes& b) { return *reinterpret_cast<const JOB_INFO_2W*>(b.data()); }
  HANDLE printer_ = nullptr;
  HANDLE other_ = nullptr;
};

TEST_F(JobsTest, RawJobIsRecordedAndVisibleAtOnce) {
  Stand::SetWallTime(134170743670000000ull);  // 2026-03-04 05:06:07 UTC
  Stand::SetTimeZoneBias(540);                // Submitted stays in UTC
  Stand::SetMachineUserName(u"alice");
  Stand::SetMachineComputerName(u"PC7");
  DWORD id = Start(printer_, u"Report");
  ASSERT_NE(id, 0u);

  // Another handle on the printer sees it while it spools.
  Bytes b = GetJob(other_, id, 1);
  EXPECT_EQ(One(b).JobId, id);
  EXPECT_EQ(std::u16string(One(b).pPrinterName), u"QV Jobs");
  EXPECT_EQ(std::u16string(One(b).pUserName), u"alice");
  EXPECT_EQ(std::u16string(One(b).pMachineName), u"\\\\PC7");
  EXPECT_EQ(std::u16string(One(b).pDocument), u"Report");
  EXPECT_EQ(One(b).Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
  EXPECT_EQ(One(b).Position, 1u);
  EXPECT_EQ(One(b).Submitted.wYear, 2026);
  // A bias of 540 minutes is nine hours, so a submit time turned into local time would miss this
  // hour.
  EXPECT_EQ(One(b).Submitted.wHour, 5);
  EXPECT_EQ(One(b).Submitted.wSecond, 7);

  DWORD written = 0;
  ASSERT_TRUE(StartPagePrinter(printer_));
  // The sequence is the escape byte and eight characters, nine bytes in all. With the three zero
  // bytes that follow, the job reaches the size of 12 checked below.
  ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>("\x1b%-12345X"), 9, &written));
  EXPECT_EQ(written, 9u);
  // Zero bytes show that a write is recorded by its length and not as a text that ends at the
  // first zero.
  std::string zeros(3, '\0');
  ASSERT_TRUE(WritePrinter(printer_, zeros.data(), 3, &written));
  ASSERT_TRUE(EndPagePrinter(printer_));
  ASSERT_TRUE(EndDocPrinter(printer_));
  // Clears the old error, so the code read below must come from the write after the document's
  // end.
  SetLastError(0);
  EXPECT_FALSE(WritePrinter(printer_, zeros.data(), 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));

  b = GetJob(printer_, id, 2);
  EXPECT_EQ(Two(b).Size, 12u);
  EXPECT_EQ(Two(b).TotalPages, 1u);
  // Ending the document takes the job from spooling to printing. It counts as printed after the
  // last-page command below.
  EXPECT_EQ(Two(b).Status, static_cast<DWORD>(JOB_STATUS_PRINTING));
  EXPECT_EQ(std::u16string(Two(b).pDriverName), u"QV Test Driver");
  EXPECT_EQ(std::u16string(Two(b).pDatatype), u"RAW");
  EXPECT_EQ(Two(b).Submitted.wMinute, 6);
  ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
  EXPECT_EQ(One(GetJob(printer_, id, 1)).Status, static_cast<DWORD>(JOB_STATUS_PRINTED));

  auto jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].jobId, id);
  EXPECT_EQ(jobs[0].writes, (std::vector<std::string>{"\x1b%-12345X", zeros}));
  EXPECT_TRUE(jobs[0].ended);
  EXPECT_FALSE(jobs[0].aborted);
  // The first take handed over the ended job, so a second one finds nothing.
  EXPECT_TRUE(Stand::TakeSpoolJobs().empty());

  // The queue still knows the job after its record was taken, so the delete must succeed.
  ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
  DWORD needed = 0;
  // A sizing call on a live job fails with ERROR_INSUFFICIENT_BUFFER. The different error here is
  // what shows that the job is gone.
  EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(JobsTest, AbortAndDeleteOfAnOpenJob) {
  DWORD a = Start(printer_, u"A");
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>("xy"), 2, &written));
  ASSERT_TRUE(AbortPrinter(printer_));
  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(printer_, a, 1, nullptr, 0, &needed));  // gone from the queue
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  DWORD b = Start(printer_, u"B");
  // The aborted job has left the queue, but its number is not given out again at once.
  ASSERT_NE(b, a);
  // Deleting through the second handle while the first still has the document open just marks the
  // job. It stays visible, refuses further writes, and leaves the queue when the writer ends the
  // document.
  ASSERT_TRUE(SetJobW(other_, b, 0, nullptr, JOB_CONTROL_DELETE));
  // The mask lets other status bits stand beside the deleting one.
  EXPECT_EQ(One(GetJob(printer_, b, 1)).Status & JOB_STATUS_DELETING, static_cast<DWORD>(JOB_STATUS_DELETING));
  EXPECT_FALSE(WritePrinter(printer_, const_cast<char*>("z"), 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_FALSE(GetJobW(printer_, b, 1, nullptr, 0, &needed));

  // Both records outlive their queue entries. The aborted job keeps the two bytes it got before
  // the abort, and the deleted one has no writes because its single write was refused.
  auto jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].aborted);
  EXPECT_EQ(jobs[0].writes, std::vector<std::string>{"xy"});
  EXPECT_TRUE(jobs[1].ended);
  EXPECT_TRUE(jobs[1].writes.empty());
}

TEST_F(JobsTest, ClosingTheHandleEndsItsDocument) {
  DWORD id = Start(other_, u"left open");
  ASSERT_TRUE(ClosePrinter(other_));
  // Keeps TearDown from closing the handle again.
  other_ = nullptr;
  // The same status that EndDocPrinter leads to, so closing the handle ended the document and did
  // not abort it.
  EXPECT_EQ(One(GetJob(printer_, id, 1)).Status, static_cast<DWORD>(JOB_STATUS_PRINTING));
  auto jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].ended);
}

TEST_F(JobsTest, EnumJobsAndSetJobPositionAndPriority) {
  DWORD ids[3];
  for (DWORD& id : ids) {
    id = Start(printer_, u"doc");
    ASSERT_TRUE(EndDocPrinter(printer_));
  }
  JOB_INFO_1W change{};
  change.Priority = 42;
  change.Position = 1;
  // Moves the third job to the front, which makes the order ids[2], ids[0], ids[1]. The checks
  // below count on that order.
  ASSERT_TRUE(SetJobW(printer_, ids[2], 1, reinterpret_cast<LPBYTE>(&change), 0));
  // A priority of 0 is refused even though the position in the same structure is valid, and the
  // refused change must not move ids[0] either: it is still found at position 2.
  change.Priority = 0;
  EXPECT_FALSE(SetJobW(printer_, ids[0], 1, reinterpret_cast<LPBYTE>(&change), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetJobW(printer_, ids[0], 0, nullptr, JOB_CONTROL_RESTART));

  for (DWORD level : {1u, 2u}) {
    // The count starts at 9 so that the check for 0 proves the failing call wrote it.
    DWORD needed = 0, count = 9;
    // The first-job argument counts from 0 while Position counts from 1. Starting at 1 skips
    // ids[2], and of the five jobs asked for two are left.
    EXPECT_FALSE(EnumJobsW(printer_, 1, 5, level, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 0u);
    Bytes buf(needed);
    ASSERT_TRUE(EnumJobsW(printer_, 1, 5, level, buf.data(), needed, &needed, &count));
    ASSERT_EQ(count, 2u);  // from the second position on
    if (level == 1) {
      auto* j = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
      EXPECT_EQ(j[0].JobId, ids[0]);
      EXPECT_EQ(j[0].Position, 2u);
      EXPECT_EQ(j[1].JobId, ids[1]);
    } else {
      auto* j = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
      EXPECT_EQ(j[1].Position, 3u);
      EXPECT_EQ(std::u16string(j[1].pPrintProcessor), u"winprint");
    }
  }
  // The buffer is gone after this statement, so the copy's numbers may be read but its string
  // pointers may not.
  JOB_INFO_1W first = One(GetJob(printer_, ids[2], 1));
  EXPECT_EQ(first.Position, 1u);
  EXPECT_EQ(first.Priority, 42u);
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumJobsW(printer_, 0, 5, 3, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(JobsTest, SwitchesMakeEachCallFail) {
  using C = Stand::SpoolCall;
  DWORD needed = 0, count = 0;
  DWORD id = Start(printer_, u"x");
  ASSERT_NE(id, 0u);
  struct Case {
    C call;
    bool (*run)(HANDLE, DWORD);
  } cases[] = {
      {C::StartPage, [](HANDLE h, DWORD) { return StartPagePrinter(h) != FALSE; }},
      {C::Write, [](HANDLE h, DWORD) { DWORD n; return WritePrinter(h, const_cast<char*>("a"), 1, &n) != FALSE; }},
      {C::EndPage, [](HANDLE h, DWORD) { return EndPagePrinter(h) != FALSE; }},
      {C::GetJob, [](HANDLE h, DWORD id) { BYTE b[512]; DWORD n; return GetJobW(h, id, 1, b, sizeof b, &n) != FALSE; }},
      {C::EnumJobs, [](HANDLE h, DWORD) { BYTE b[512]; DWORD n, c; return EnumJobsW(h, 0, 1, 1, b, sizeof b, &n, &c) != FALSE; }},
      {C::SetJob, [](HANDLE h, DWORD id) { return SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED) != FALSE; }},
      {C::EndDoc, [](HANDLE h, DWORD) { return EndDocPrinter(h) != FALSE; }},
      {C::Abort, [](HANDLE h, DWORD) { return AbortPrinter(h) != FALSE; }},
  };
  // All cases run on the one open document. That works because an injected failure does nothing:
  // EndDoc and Abort, last in the list, must leave it open too.
  for (const auto& c : cases) {
    Stand::FailSpoolCall(c.call, ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_FALSE(c.run(printer_, id)) << static_cast<int>(c.call);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // An error of 0 takes the switch back, so the next case meets its own failure alone.
    Stand::FailSpoolCall(c.call, 0);
  }
  EXPECT_TRUE(Stand::TakeSpoolJobs()[0].writes.empty());  // the failed write kept nothing
  // Succeeds only if the document is still open after the failed EndDoc and Abort.
  ASSERT_TRUE(EndDocPrinter(printer_));
  Stand::FailSpoolCall(C::StartDoc, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Start(printer_, u"y"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The sizing call may fail, as long as it tells how much room the list needs.
  ASSERT_TRUE(EnumJobsW(printer_, 0, 9, 1, nullptr, 0, &needed, &count) || needed > 0);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumJobsW(printer_, 0, 9, 1, buf.data(), needed, &needed, &count));
  EXPECT_EQ(count, 1u);  // the refused document made no job
}

}  // namespace

// The bytes of write `i` of the large job below (large_job_bytes.cpp).
std::string LargeJobWrite(size_t i);

namespace {

TEST_F(JobsTest, ALargeJobGoesThroughItsSpoolFileAndComesBackByteForByte) {
  // Writes of a single byte stand between writes of 62537 to 65536 bytes, so the ends of the
  // writes do not line up with pieces of a fixed size.
  constexpr size_t kWrites = 400;  // about 22 MB
  DWORD id = Start(printer_, u"large");
  ASSERT_NE(id, 0u);
  uint64_t total = 0;
  for (size_t i = 0; i < kWrites; ++i) {
    std::string w = LargeJobWrite(i);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(printer_, w.data(), DWORD(w.size()), &written));
    ASSERT_EQ(written, w.size());
    total += w.size();
    // The job is not kept in memory as it grows.
    ASSERT_EQ(Stand::SpoolBytesInMemory(), 0u) << "after write " << i;
  }
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_EQ(Two(GetJob(printer_, id, 2)).Size, DWORD(total));

  // Streamed: the same bytes in order, in pieces of at most 64 KB.
  size_t write = 0, offset = 0, pieces = 0;
  uint64_t streamed = 0;
  std::string expected = LargeJobWrite(0);
  bool same = true;
  // Compares each piece with the writes made anew, whatever their borders. A piece of 65536 bytes
  // at the start would cover the 1 byte of write 0, the 64437 of write 1 and the first 1098 of
  // write 2.
  ASSERT_TRUE(Stand::ReadSpoolJob(id, [&](const char* p, size_t n) {
    EXPECT_LE(n, 65536u);
    ++pieces;
    streamed += n;
    for (size_t k = 0; k < n && same;) {
      while (offset == expected.size()) expected = LargeJobWrite(++write), offset = 0;
      // The stretch stops at whichever ends first, the piece or the expected write, so neither
      // buffer is read past its end.
      const size_t m = std::min(n - k, expected.size() - offset);
      if (memcmp(p + k, expected.data() + offset, m) != 0) {
        // Past the first differing byte, as the message below expects.
        offset = size_t(std::mismatch(p + k, p + k + m, expected.data() + offset).second - expected.data()) + 1;
        // Stops the comparing but not the stream: later pieces are still counted, and write and
        // offset keep the place of the first difference.
        same = false;
        break;
      }
      k += m;
      offset += m;
    }
    return true;
  }));
  EXPECT_TRUE(same) << "first difference in write " << write << " at " << offset - 1;
  // Needed beside the comparison, which would also pass if the stream stopped early.
  EXPECT_EQ(streamed, total);
  EXPECT_GT(pieces, 1u);
  EXPECT_FALSE(Stand::ReadSpoolJob(id + 1000, [](const char*, size_t) { return true; }));
  EXPECT_FALSE(Stand::ReadSpoolJob(id, [](const char*, size_t) { return false; }));  // a sink that refuses

  // Taken with its bytes: each write as one entry, as it was given.
  std::vector<Stand::SpoolJobRecord> jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].size, total);
  ASSERT_EQ(jobs[0].writes.size(), kWrites);
  // Comparing inside ASSERT_TRUE makes a failure print the write's index and not two strings of up
  // to 64 KB.
  for (size_t i = 0; i < kWrites; ++i) ASSERT_TRUE(jobs[0].writes[i] == LargeJobWrite(i)) << "write " << i;
  EXPECT_FALSE(Stand::ReadSpoolJob(id, [](const char*, size_t) { return true; }));  // forgotten by the take

  // The spool file never had a name to leave behind.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(Machine() + "/spool"))
    if (e.path().filename() != "last-job-id") left.push_back(e.path().filename().string());
  // The message is built only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(JobsTest, ATakeWithoutBytesTellsTheSizeAndAnOpenJobKeepsItsFile) {
  DWORD id = Start(printer_, u"open");
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>("abc"), 3, &written));
  // Taking an open job gives a snapshot. Its bytes stay with the job, and the full take at the end
  // still finds them.
  std::vector<Stand::SpoolJobRecord> jobs = Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].writes.empty());
  EXPECT_EQ(jobs[0].size, 3u);
  // Still open: the job keeps recording into the same file.
  Stand::ShortenSpoolWrite(1, 2);
  ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>("defg"), 4, &written));
  // A short write still returns TRUE. Just the "de" of "defg" is recorded, and the caller learns
  // of it from the count alone.
  EXPECT_EQ(written, 2u);
  ASSERT_TRUE(EndDocPrinter(printer_));
  std::string streamed;
  ASSERT_TRUE(Stand::ReadSpoolJob(id, [&](const char* p, size_t n) { return streamed.append(p, n), true; }));
  EXPECT_EQ(streamed, "abcde");
  jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].writes, (std::vector<std::string>{"abc", "de"}));
}

// Without a spool folder to make its file in, a job keeps its bytes in
// memory, and says so.
TEST_F(JobsTest, WithoutASpoolFolderTheJobIsKeptInMemory) {
  std::error_code ec;
  std::filesystem::remove_all(Machine() + "/spool", ec);
  // A plain file under the folder's name makes it impossible to create anything below that path.
  Stand::WriteFile(Machine() + "/spool", "not a folder");
  DWORD id = Start(printer_, u"in memory");
  ASSERT_NE(id, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>("12345"), 5, &written));
  ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>("678"), 3, &written));
  EXPECT_EQ(Stand::SpoolBytesInMemory(), 8u);
  ASSERT_TRUE(EndDocPrinter(printer_));
  std::string streamed;
  ASSERT_TRUE(Stand::ReadSpoolJob(id, [&](const char* p, size_t n) { return streamed.append(p, n), true; }));
  EXPECT_EQ(streamed, "12345678");
  std::vector<Stand::SpoolJobRecord> jobs = Stand::TakeSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].writes, (std::vector<std::string>{"12345", "678"}));
  EXPECT_EQ(jobs[0].size, 8u);
  // The take of the ended job also gives back the memory it used.
  EXPECT_EQ(Stand::SpoolBytesInMemory(), 0u);
}

}  // namespace

// The machine's last job id is written over in place: whatever number the
// file held, the next job takes the one after it and the file then reads
// as that id, also when the new number is shorter than the old one.
TEST_F(JobsTest, TheMachineJobIdFileCountsOnFromWhatItHolds) {
  const std::string file = Machine() + "/spool/last-job-id";
  struct Case {
    const char* held;
    // The cases cover a number that grows by a digit, trailing blanks, the wrap from 2147483647 to
    // 1 and an empty file that starts at 1.
    DWORD next;
  } cases[] = {{"41", 42}, {"99999", 100000}, {"123456789   ", 123456790}, {"2147483647", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    // Replaces the number between starts, so an id kept in memory from the case before would give
    // the wrong answer.
    Stand::WriteFile(file, c.held);
    const DWORD id = Start(printer_, u"Count");
    EXPECT_EQ(id, c.next);
    ASSERT_TRUE(EndDocPrinter(printer_));
    // strtoul stops at the first character that is no digit, so blanks after a shorter number do
    // not disturb the check.
    EXPECT_EQ(std::strtoul(Stand::ReadFile(file).c_str(), nullptr, 10), c.next);
    EXPECT_EQ(Start(printer_, u"Again"), c.next + 1);
    ASSERT_TRUE(EndDocPrinter(printer_));
  }
  Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
}
