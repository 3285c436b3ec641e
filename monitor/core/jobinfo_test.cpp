// Tracked jobs: the job-information publisher, retiring jobs ahead of a
// report, and the port status reset.
#include <cstring>

#include "stand/clock.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::StatusMgr::TakeUpdates;

// A "PrintingJobInfo2" record: a mark byte, the job id at 288, pages at 292.
std::string JobInfo(DWORD job, DWORD pages, char mark) {
  // The record is zero-filled to 320 bytes, so whole-record comparisons in the tests also prove
  // that the bytes outside the mark, job id and pages stayed zero.
  std::string r(320, '\0');
  r[0] = mark;
  memcpy(r.data() + 288, &job, 4);
  memcpy(r.data() + 292, &pages, 4);
  return r;
}

// Each test works on one port with one link. The helpers read the queue through the port record
// and the spooler calls through the stand, so they show both sides of retiring a job.
class JobInfoTest : public MonitorTest {
 protected:
  // The printer is installed before the port is opened and linked. Updates and SetJob calls caused
  // by that are drained at the end, so whatever a test collects later comes from its own steps.
  void Prepare(const std::u16string& portName, const std::u16string& printer = u"P1") {
    printer_ = printer;
    InstallPrinter(printer, portName);
    port_ = Open(portName, printer);
    port_->modelMask = kModelMask;
    link_ = Link(port_, printer);
    // Must be set before a test queues jobs: QueueJob copies currentLink into the entry, and
    // DequeueJob reports only through that link's printer handle.
    port_->currentLink = link_;
    TakeUpdates();
    Stand::TakeSetJobCalls();
  }
  std::vector<DWORD> Queue() {
    std::vector<DWORD> ids;
    for (Statmon::JobEntry* j = port_->jobHead; j; j = j->next) ids.push_back(j->jobId);
    return ids;
  }
  // Taking the calls also empties the recorder, so a second call in a test sees only newer ones.
  // Every call must be a last-page-ejected command for the prepared printer.
  std::vector<DWORD> Ejected() {
    std::vector<DWORD> ids;
    for (const auto& c : Stand::TakeSetJobCalls()) {
      EXPECT_EQ(c.command, static_cast<DWORD>(JOB_CONTROL_LAST_PAGE_EJECTED));
      EXPECT_EQ(c.printer, printer_);
      ids.push_back(c.jobId);
    }
    return ids;
  }
  // Looked up on each call rather than kept, because port_ changes when a test prepares another
  // port.
  Statmon::StatusVariable* Info() {
    return Statmon::FindStatusVariable("PrintingJobInfo2", port_->variables, port_, FALSE);
  }
  Statmon::PortRecord* port_ = nullptr;
  Statmon::PrinterLink* link_ = nullptr;
  std::u16string printer_;
};

// Job 5 is queued twice in front of job 6. On LPT1: one end report removes a single entry, leaving
// 5 and 6; on USB001 it removes both entries of job 5, leaving 6.
TEST_F(JobInfoTest, EndReportRetiresTheFirstJobOnce) {
  struct Case {
    const char16_t* port;
    const char16_t* printer;
    std::vector<DWORD> ejected, left;
  } cases[] = {{u"LPT1:", u"P1", {5}, {5, 6}}, {u"USB001", u"P2", {5, 5}, {6}}};
  for (const Case& c : cases) {
    Prepare(c.port, c.printer);
    for (DWORD id : {5, 5, 6}) Statmon::QueueJob(id, port_);
    Put(port_, "PrintingJobInfo2", JobInfo(5, 3, 'A'));
    // Start and end are both marked, so the record counts as the report of a finished job.
    Info()->publishFlags = Statmon::kFlagJobStarted | Statmon::kFlagJobEnded;
    EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
    auto updates = TakeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].item, "PrintingJobInfo2");
    // The published bytes keep mark A, while job id 5 and page count 3 have become zero.
    EXPECT_EQ(updates[0].bytes, JobInfo(0, 0, 'A'));
    EXPECT_EQ(Ejected(), c.ejected) << Stand::ToUtf8(c.port);
    EXPECT_EQ(Queue(), c.left);
    EXPECT_EQ(Info()->value, nullptr);
    // The port is closed by hand, so open_ must drop it before the next case opens another.
    host_.ClosePort(port_);
    open_.clear();
  }
}

// Job 9 is not in the queue, which holds only job 5. Nothing goes out, and the variable stays
// marked as changed, so the report remains pending.
TEST_F(JobInfoTest, ReportOfAnUntrackedJobIsNotPublished) {
  Prepare(u"USB001");
  Statmon::QueueJob(5, port_);
  Put(port_, "PrintingJobInfo2", JobInfo(9, 3, 'A'));
  EXPECT_EQ(Statmon::DispatchChanges(port_), 0);
  EXPECT_TRUE(TakeUpdates().empty());
  EXPECT_EQ(Info()->changed, 1);
}

// A single dispatch drains the whole reply queue. With the first update at tick t, the others are
// expected at t+150 and t+300.
TEST_F(JobInfoTest, QueuedReportsGoOutOneByOne150msApart) {
  Prepare(u"USB001");
  for (DWORD id : {1, 2, 3}) Statmon::QueueJob(id, port_);
  const DWORD both = Statmon::kFlagJobStarted | Statmon::kFlagJobEnded;
  // The queue holds the three reports; the variable holds the first.
  Statmon::ReplyEvent* entries[3];
  for (int i = 0; i < 3; ++i) {
    // Entries and records come from the module's own heap, since the code under test takes them
    // over. Alloc zeroes the block, which also ends the list after the third entry.
    entries[i] = static_cast<Statmon::ReplyEvent*>(Statmon::Alloc(sizeof(Statmon::ReplyEvent)));
    std::string r = JobInfo(static_cast<DWORD>(i + 1), 2, static_cast<char>('A' + i));
    entries[i]->record = static_cast<BYTE*>(Statmon::Alloc(320));
    memcpy(entries[i]->record, r.data(), 320);
    entries[i]->publishFlags = both;
    if (i) entries[i - 1]->next = entries[i];
  }
  port_->replyEvents->first = entries[0];
  port_->replyEvents->count = 3;
  Statmon::StatusVariable* v = Info();
  // The variable shares the first entry's record instead of holding a copy, so that block has two
  // pointers to it but may be released only once.
  v->value = entries[0]->record;
  v->publishFlags = both;
  v->changed = 1;

  EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
  auto updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(updates[i].bytes, JobInfo(0, 0, static_cast<char>('A' + i)));
  EXPECT_EQ(updates[1].tick - updates[0].tick, 150u);
  EXPECT_EQ(updates[2].tick - updates[1].tick, 150u);
  EXPECT_EQ(Ejected(), (std::vector<DWORD>{1, 2, 3}));
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(port_->replyEvents->first, nullptr);
  EXPECT_EQ(port_->replyEvents->count, 0u);
  EXPECT_EQ(v->value, nullptr);
}

// Each job ahead of job 3 gets two records, one with its id and one with id 0: 1, 0, 2, 0. Their
// mark byte is zero, so they are not copies of the Z record held by the variable.
TEST_F(JobInfoTest, RetireJobsBeforeReportsAndRemovesTheEarlierJobs) {
  Prepare(u"USB001");
  for (DWORD id : {1, 2, 3}) Statmon::QueueJob(id, port_);
  Statmon::StatusVariable* v = Info();
  Put(port_, "PrintingJobInfo2", JobInfo(3, 0, 'Z'));
  // Without an end mark, the first job also gets the record with its own id. The next test sets
  // the mark and expects a different sequence.
  v->publishFlags = 0;
  Statmon::RetireJobsBefore(port_->jobTail, v, port_);
  auto updates = TakeUpdates();
  std::vector<std::string> expected = {JobInfo(1, 0, 0), JobInfo(0, 0, 0), JobInfo(2, 0, 0), JobInfo(0, 0, 0)};
  ASSERT_EQ(updates.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(updates[i].bytes, expected[i]) << i;
  EXPECT_EQ(Ejected(), (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(Queue(), std::vector<DWORD>{3});
  // Nothing in front of the first job.
  Statmon::RetireJobsBefore(port_->jobHead, v, port_);
  // Job 3 is now both head and tail, so there is no earlier job to retire.
  EXPECT_TRUE(TakeUpdates().empty());
}

// With the end mark set, job 1 gets only its closing record with id 0. Job 2 gets both records and
// job 3 is then announced, giving 0, 2, 0, 3; job 3 itself stays queued.
TEST_F(JobInfoTest, RetireWithAnEndMarkSkipsTheFirstAndReportsTheJob) {
  Prepare(u"USB001");
  for (DWORD id : {1, 2, 3}) Statmon::QueueJob(id, port_);
  Statmon::StatusVariable* v = Info();
  Put(port_, "PrintingJobInfo2", JobInfo(3, 0, 'Z'));
  v->publishFlags = Statmon::kFlagJobEnded;
  Statmon::RetireJobsBefore(port_->jobTail, v, port_);
  auto updates = TakeUpdates();
  std::vector<std::string> expected = {JobInfo(0, 0, 0), JobInfo(2, 0, 0), JobInfo(0, 0, 0), JobInfo(3, 0, 0)};
  ASSERT_EQ(updates.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(updates[i].bytes, expected[i]) << i;
  EXPECT_EQ(Queue(), std::vector<DWORD>{3});
}

TEST_F(JobInfoTest, ResetPortStatusKeepsOnlyStateBitsAndDropsJobsSilently) {
  Prepare(u"USB001");
  for (DWORD id : {1, 2}) Statmon::QueueJob(id, port_);
  // Starting with all bits set makes the result equal to the mask of kept bits, 0xD4401D4E.
  port_->state = 0xFFFFFFFF;
  port_->busy = 1;
  BYTE pending[3] = {1, 2, 3};
  DWORD length = 0;
  // The pending bytes are built with AppendBytes rather than pointing at the local array, because
  // the reset disposes of the block.
  port_->pendingData = Statmon::AppendBytes(nullptr, &length, pending, 3);
  port_->pendingLength = length;
  Statmon::ResetPortStatus(port_);
  EXPECT_EQ(port_->state, 0xF4401D4Eu & ~0x20000000u);
  EXPECT_EQ(port_->busy, 0);
  EXPECT_TRUE(Queue().empty());
  // Unlike DequeueJob, the reset tells the spooler nothing about the jobs it drops.
  EXPECT_TRUE(Stand::TakeSetJobCalls().empty());
  EXPECT_EQ(port_->pendingData, nullptr);
  EXPECT_EQ(Words(port_, "JobStatus"), std::vector<DWORD>{0});
  // Not every variable resets to zero: this one goes to all ones.
  EXPECT_EQ(Words(port_, "TonerRemain"), std::vector<DWORD>{0xFFFFFFFF});
}

}  // namespace
}  // namespace StatmonTest
