// The polling threads in virtual time: when they poll, how they stop, the
// drain of unread replies and the count of waiting jobs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pjl_device.h"
#include "polling.h"
#include "portio.h"
#include "printerdata.h"
#include "replies.h"
#include "stand/clock.h"
#include "stand/monitor.h"
#include "stand/sysinfo.h"
#include "statusmgr/stand.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::NowTicks;
using Stand::TakePortCalls;
using Stand::TakeSetJobCalls;

const std::string kStatusOff = kUel + "@PJL USTATUSOFF\r\n" + kUel;

std::vector<uint64_t> g_linkUpdates;
void CountLinkUpdate(Statmon::PortRecord*) { g_linkUpdates.push_back(NowTicks()); }

size_t Ejected(const std::vector<Stand::SetJobCall>& calls, DWORD job) {
  size_t n = 0;
  for (const auto& c : calls) n += c.command == JOB_CONTROL_LAST_PAGE_EJECTED && c.jobId == job;
  return n;
}

class PollTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    g_linkUpdates.clear();
    Statmon::InstallPortParts();
    Statmon::InstallReplyParts();
    Statmon::InstallPollingParts();
    InstallPrinter(u"P1", u"USB001");
    device_ = AddPjlPort(u"USB001");
    port_ = OpenAdded(u"USB001", u"P1");
    ASSERT_NE(port_, nullptr);
    port_->modelMask = kModelMask;
  }
  // Lets virtual time pass until `done` holds; false after `ms`.
  bool Within(DWORD ms, const std::function<bool()>& done) {
    uint64_t end = NowTicks() + ms;
    while (!done()) {
      if (NowTicks() >= end) return false;
      Sleep(50);
    }
    return true;
  }
  // Runs `change` while the port's mutex keeps the threads out.
  void Held(const std::function<void()>& change) {
    ASSERT_EQ(WaitForSingleObject(port_->portMutex, 30000), WAIT_OBJECT_0);
    change();
    ReleaseMutex(port_->portMutex);
  }
  std::vector<uint64_t> ControlTimes() {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    return device_->controlTimes;
  }
  size_t Controls() { return ControlTimes().size(); }
  bool Ended() { return WaitForSingleObject(port_->pollStopped, 0) == WAIT_OBJECT_0; }
  void Stop() {
    Held([&] {
      port_->pollActive = 0;
      port_->jobPollRequest = 0;
      if (port_->pollEvent) SetEvent(port_->pollEvent);
    });
    EXPECT_EQ(WaitForSingleObject(port_->pollStopped, 40000), WAIT_OBJECT_0);
  }
  std::shared_ptr<PjlDevice> device_;
  Statmon::PortRecord* port_ = nullptr;
};

TEST_F(PollTest, SuspendDuringAJobIsCancelled) {
  port_->state |= Statmon::kInJob;
  port_->suspendRequest = 1;
  port_->statusOffRequest = 1;
  EXPECT_EQ(Statmon::KeepPolling(port_), 0);
  EXPECT_EQ(port_->suspendRequest, 0);
  EXPECT_EQ(port_->statusOffRequest, 0);

  // Without a job a suspend stops; jobs tracked ask for the status off.
  port_->state &= ~Statmon::kInJob;
  port_->pollActive = 1;
  EXPECT_EQ(Statmon::KeepPolling(port_), 0);
  port_->suspendRequest = 1;
  Statmon::QueueJob(5, port_);
  EXPECT_EQ(Statmon::KeepPolling(port_), 1);
  EXPECT_EQ(port_->statusOffRequest, 1);
  EXPECT_EQ(port_->pollActive, 0);
  EXPECT_EQ(port_->suspendRequest, 1);  // until the stop
  Statmon::FreeTrackedJobs(port_);

  // Through the thread: polling goes on while the job prints.
  Link(port_, u"P1");
  port_->pollActive = 1;
  port_->state |= Statmon::kInJob;
  ASSERT_TRUE(Statmon::StartPollingThread(port_));
  ASSERT_TRUE(Within(10000, [&] { return Controls() >= 1; }));
  Held([&] {
    port_->suspendRequest = 1;
    SetEvent(port_->pollEvent);
  });
  size_t before = Controls();
  ASSERT_TRUE(Within(10000, [&] { return Controls() >= before + 2; }));
  EXPECT_EQ(port_->suspendRequest, 0);
  EXPECT_FALSE(Ended());
  Held([&] { port_->state &= ~Statmon::kInJob; });
  Stop();
}

TEST_F(PollTest, StatusOffAtTheStopOnlyWhereNeeded) {
  struct Case {
    const char* what;
    DWORD portKind, state;
    DWORD words[3];
    bool sent;
  } cases[] = {
      {"USB, tracked jobs", 0, Statmon::kDeviceKnown, {0, 2048, 0x8}, true},
      {"network port", Statmon::kNetworkPort, Statmon::kDeviceKnown, {0, 2048, 0x8}, false},
      {"closing", 0, Statmon::kDeviceKnown | Statmon::kClosing, {0, 2048, 0x8}, false},
      {"device unknown", 0, 0, {0, 2048, 0x8}, false},
      {"state word 0x100", 0, Statmon::kDeviceKnown, {0x100, 2048, 0}, false},
      {"condition 0x1000", 0, Statmon::kDeviceKnown, {0, 2048, 0x1000}, false},
      {"condition 0x200", 0, Statmon::kDeviceKnown, {0, 2048, 0x200}, false},
  };
  // The link's status thread reads the port's kind as it starts: the cases
  // change it once the thread has registered or ended.
  ASSERT_TRUE(Within(10000, [&] {
    return Stand::StatusMgr::Registrations() >= 1 || Statmon::RunningStatusThreads(port_) == 0;
  }));
  DWORD kind = port_->portKind, state = port_->state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port_->portKind = kind | c.portKind;
    port_->state = state | c.state;
    Put(port_, "PrinterStatus", std::string(reinterpret_cast<const char*>(c.words), 12));
    Statmon::QueueJob(7, port_);
    port_->suspendRequest = 1;
    ASSERT_EQ(Statmon::KeepPolling(port_), 1);
    TakePortCalls();
    EXPECT_EQ(Statmon::StopPolling(port_), 1);
    EXPECT_EQ(Written(TakePortCalls()), c.sent ? kStatusOff : "");
    EXPECT_EQ(port_->statusOffRequest, 0);
    EXPECT_EQ(port_->suspendRequest, 0);
    EXPECT_TRUE(port_->jobHead->flags & Statmon::kJobEjected);  // the suspend completed it
    Statmon::FreeTrackedJobs(port_);
  }
  port_->portKind = kind;
  port_->state = state;
}

TEST_F(PollTest, CycleWaitsAndLinkRefreshes) {
  Statmon::GetSeams().updateLinks = CountLinkUpdate;
  Link(port_, u"P1");
  port_->pollActive = 1;
  ASSERT_TRUE(Statmon::StartPollingThread(port_));
  ASSERT_TRUE(Within(30000, [&] { return Controls() >= 7; }));
  std::vector<uint64_t> t = ControlTimes();
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(t[i] - t[i - 1], 4000u) << i;
  // The links are refreshed in the first cycle and then every third one.
  for (size_t i = 0; i < 7; ++i) {
    bool refreshed = std::find(g_linkUpdates.begin(), g_linkUpdates.end(), t[i]) != g_linkUpdates.end();
    EXPECT_EQ(refreshed, i % 3 == 0) << i;
  }

  Held([&] { Statmon::QueueJob(9, port_); });
  size_t from = Controls();
  ASSERT_TRUE(Within(30000, [&] { return Controls() >= from + 4; }));
  t = ControlTimes();
  for (size_t i = from + 2; i < from + 4; ++i) EXPECT_EQ(t[i] - t[i - 1], 3000u) << i;

  Held([&] { port_->state |= Statmon::kInJob; });
  from = Controls();
  ASSERT_TRUE(Within(30000, [&] { return Controls() >= from + 4; }));
  t = ControlTimes();
  for (size_t i = from + 2; i < from + 4; ++i) EXPECT_EQ(t[i] - t[i - 1], 3000u) << i;
  Held([&] {
    port_->state &= ~Statmon::kInJob;
    Statmon::FreeTrackedJobs(port_);
  });
  Stop();
  EXPECT_FALSE(port_->state & (Statmon::kPollRunning | Statmon::kPollWanted));
  EXPECT_EQ(port_->pollEvent, nullptr);
}

TEST_F(PollTest, DrainWaitsAfterMuchAndStopsAtItsCap) {
  {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    device_->replies = {std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c'), std::string(1000, 'd'),
                        std::string(1000, 'e'), "", "", "after the pause", "", ""};
  }
  uint64_t start = NowTicks();
  EXPECT_TRUE(Statmon::DrainReplies(FALSE, port_));
  EXPECT_EQ(NowTicks() - start, 4000u);
  EXPECT_TRUE(device_->replies.empty());

  device_->replies = {std::string(4500, 'a'), "", "", "left"};
  start = NowTicks();
  EXPECT_TRUE(Statmon::DrainReplies(FALSE, port_));
  EXPECT_EQ(NowTicks() - start, 0u);
  EXPECT_EQ(device_->replies.size(), 1u);
  device_->replies.clear();

  // A device that never falls silent: both rounds end at their cap.
  device_->endless = true;
  start = NowTicks();
  EXPECT_TRUE(Statmon::DrainReplies(FALSE, port_));
  EXPECT_EQ(NowTicks() - start, 4000u);
  // Waiting first: 1100 ms before each read.
  device_->endless = false;
  device_->replies = {"x", "", ""};
  start = NowTicks();
  EXPECT_TRUE(Statmon::DrainReplies(TRUE, port_));
  EXPECT_EQ(NowTicks() - start, 2200u);
}

TEST_F(PollTest, EmptyLinksEndTheThreadAndResetTheStatus) {
  // The links are what the test leaves: the printer would be found again.
  Statmon::GetSeams().updateLinks = CountLinkUpdate;
  Statmon::PrinterLink* link = Link(port_, u"P1");
  port_->pollActive = 1;
  ASSERT_TRUE(Statmon::StartPollingThread(port_));
  ASSERT_TRUE(Within(10000, [&] { return Controls() >= 1; }));
  const DWORD busy[3] = {0x100, 2048, 0x1000};
  Held([&] {
    Put(port_, "PrinterStatus", std::string(reinterpret_cast<const char*>(busy), 12));
    Statmon::LockPort(port_);
    Statmon::RemoveLink(link, port_);
    Statmon::UnlockPort(port_);
    SetEvent(port_->pollEvent);
  });
  EXPECT_EQ(WaitForSingleObject(port_->pollStopped, 40000), WAIT_OBJECT_0);
  EXPECT_FALSE(port_->state & (Statmon::kPollRunning | Statmon::kPollWanted));
  EXPECT_EQ(Words(port_, "PrinterStatus"), (std::vector<DWORD>{0, 2048, 0}));
  EXPECT_EQ(port_->pollActive, 0);
}

// A client's Wake Up that comes once the polling thread has read its
// requests and is on its way out is not lost: polling starts again.
// The hook runs on the polling thread: the test reads the answer only once
// the hook says it is written.
std::atomic<Statmon::PortRecord*> g_wakeDuringEnd{nullptr};
std::atomic<bool> g_wakeAnswered{false};
LONG g_wakeAnswer = 0x5555;
void WakeWhileEnding(Statmon::PortRecord* p) {
  Statmon::PortRecord* expected = p;
  if (!g_wakeDuringEnd.compare_exchange_strong(expected, nullptr)) return;
  DWORD returned = 0;
  Statmon::GetPrinterDataFromPort(p, 0, const_cast<LPWSTR>(u"Wake Up"), nullptr, 0,
                                  reinterpret_cast<LPWSTR>(&g_wakeAnswer), 4, &returned);
  g_wakeAnswered = true;
}

TEST_F(PollTest, AWakeUpWhileThePollingThreadEndsStartsPollingAgain) {
  Statmon::InstallPrinterDataParts();
  Link(port_, u"P1");
  port_->pollActive = 1;
  ASSERT_TRUE(Statmon::StartPollingThread(port_));
  ASSERT_TRUE(Within(10000, [&] { return Controls() >= 1; }));
  // The thread's last link refresh, after it decided to end, meets the
  // client's request.
  Held([&] {
    Statmon::GetSeams().updateLinks = WakeWhileEnding;
    g_wakeAnswered = false;
    g_wakeDuringEnd = port_;
    port_->pollActive = 0;
    SetEvent(port_->pollEvent);
  });
  ASSERT_TRUE(Within(30000, [&] { return g_wakeAnswered.load(); }));
  EXPECT_EQ(g_wakeAnswer, 0);
  const size_t from = Controls();
  EXPECT_TRUE(Within(30000, [&] { return Controls() >= from + 2; }));
  EXPECT_TRUE(port_->state & Statmon::kPollRunning);
  EXPECT_EQ(port_->pollActive, 1);
  Stop();
  EXPECT_FALSE(port_->state & (Statmon::kPollRunning | Statmon::kPollWanted));
}

TEST_F(PollTest, WaitingJobs) {
  Stand::QueueSpoolJob(u"P1", u"waits", u"anna", 0);
  Stand::QueueSpoolJob(u"P1", u"prints", u"anna", JOB_STATUS_PRINTING);
  Stand::QueueSpoolJob(u"P1", u"paused", u"anna", JOB_STATUS_PAUSED);
  Stand::QueueSpoolJob(u"P1", u"complete", u"anna", JOB_STATUS_COMPLETE);
  EXPECT_EQ(Statmon::CountWaitingJobs(port_), 1u);
}

TEST_F(PollTest, CompleteJobCountsAsWaitingBeforeFivePointOne) {
  host_.ClosePort(port_);
  open_.clear();
  Stand::OsVersion v;
  v.major = 5;
  v.minor = 0;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  host_.Unload();
  ASSERT_EQ(host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor"), 0u);
  Statmon::PortRecord* p = OpenAdded(u"USB001", u"P1");
  ASSERT_NE(p, nullptr);
  Stand::QueueSpoolJob(u"P1", u"waits", u"anna", 0);
  Stand::QueueSpoolJob(u"P1", u"prints", u"anna", JOB_STATUS_PRINTING);
  Stand::QueueSpoolJob(u"P1", u"complete", u"anna", JOB_STATUS_COMPLETE);
  EXPECT_EQ(Statmon::CountWaitingJobs(p), 2u);
}

TEST_F(PollTest, JobEventStartsTheJobWatchUntilTheJobArrives) {
  Link(port_, u"P1");
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  // The job event of the printer's status thread, with polling on job
  // events asked by the port status.
  port_->pollOnJobEvent = 1;
  HANDLE jobEvent = nullptr;  // made by the status thread as it starts
  ASSERT_TRUE(Within(10000, [&] {
    jobEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Global\\PWDJOBEVENT:P1");
    return jobEvent != nullptr;
  }));
  size_t before = Controls();
  SetEvent(jobEvent);
  CloseHandle(jobEvent);
  // The status thread's query, then the job-watch thread's every 3000 ms.
  ASSERT_TRUE(Within(20000, [&] { return Controls() >= before + 3; }));
  std::vector<uint64_t> t = ControlTimes();
  EXPECT_EQ(t[before + 2] - t[before + 1], 3000u);
  EXPECT_EQ(port_->pollStartedByJobEvent, 1);
  EXPECT_TRUE(port_->state & Statmon::kPollRunning);
  EXPECT_FALSE(Ended());

  std::u16string name = u"Report", type = u"RAW";
  DOC_INFO_1W info{name.data(), nullptr, type.data()};
  ASSERT_TRUE(host_.Table()->pfnStartDocPort(port_, const_cast<LPWSTR>(u"P1"), job, 1,
                                             reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(port_->pollStartedByJobEvent, 0);
  ASSERT_TRUE(host_.Table()->pfnEndDocPort(port_));
}

TEST_F(PollTest, JobWatchEndsWhenNoJobWaits) {
  Link(port_, u"P1");
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Statmon::StartJobWatchThread(port_));
  ASSERT_TRUE(Within(10000, [&] { return Controls() >= 1; }));
  Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_PRINTING, 0);
  EXPECT_EQ(WaitForSingleObject(port_->pollStopped, 40000), WAIT_OBJECT_0);
  EXPECT_FALSE(port_->state & (Statmon::kPollRunning | Statmon::kPollWanted));
}

// A client's Wake Up that starts polling while the job-watch thread runs
// starts no second thread on the same event (which the first closes as it
// ends, leaving the second to poll without pause): polling follows the job
// watch, with an event of its own, pausing between cycles.
TEST_F(PollTest, APollingStartWhileTheJobWatchRunsFollowsItWithItsOwnEvent) {
  Link(port_, u"P1");
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Statmon::StartJobWatchThread(port_));
  ASSERT_TRUE(Within(10000, [&] { return Controls() >= 1; }));
  const HANDLE watchEvent = port_->pollEvent;
  Held([&] { port_->pollActive = 1; });
  EXPECT_FALSE(Statmon::StartPollingThread(port_));
  EXPECT_EQ(port_->pollEvent.load(), watchEvent);
  Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_PRINTING, 0);
  const size_t from = Controls();
  ASSERT_TRUE(Within(40000, [&] { return Controls() >= from + 4; }));
  std::vector<uint64_t> t = ControlTimes();
  EXPECT_EQ(t[from + 3] - t[from + 2], 4000u);
  EXPECT_TRUE(port_->state & Statmon::kPollRunning);
  EXPECT_NE(port_->pollEvent.load(), nullptr);
  Stop();
  EXPECT_FALSE(port_->state & (Statmon::kPollRunning | Statmon::kPollWanted));
}

TEST_F(PollTest, CompletingTrackedJobs) {
  Statmon::PrinterLink* link = Link(port_, u"P1");
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P1"), &link->printerHandle, nullptr));
  port_->currentLink = link;
  DWORD a = Stand::QueueSpoolJob(u"P1", u"A", u"anna", 0), b = Stand::QueueSpoolJob(u"P1", u"B", u"anna", 0);
  Statmon::QueueJob(a, port_);
  Statmon::QueueJob(b, port_);
  std::string record(320, '\0');
  DWORD pages = 4;
  memcpy(record.data() + 292, &pages, 4);
  Put(port_, "PrintingJobInfo2", record);
  Statmon::StatusVariable* info = Statmon::FindStatusVariable("PrintingJobInfo2", port_->variables, port_, FALSE);
  info->publishFlags = 0x102;
  // Held back from publication, so that what was set stays in view.
  info->kind = Statmon::kPublishNever;
  Statmon::StatusVariable* queue = Statmon::FindStatusVariable("PrinterQueue", port_->variables, port_, FALSE);
  queue->kind = Statmon::kPublishNever;
  TakeSetJobCalls();
  EXPECT_TRUE(Statmon::CompleteTrackedJobs(port_));
  EXPECT_TRUE(Statmon::CompleteTrackedJobs(port_));
  auto calls = TakeSetJobCalls();
  EXPECT_EQ(Ejected(calls, a), 1u);
  EXPECT_EQ(Ejected(calls, b), 1u);
  EXPECT_EQ(calls.size(), 2u);  // no DELETE
  EXPECT_EQ(Words(port_, "PrinterQueue"), std::vector<DWORD>{0});
  EXPECT_EQ(queue->changed, 1);
  EXPECT_EQ(info->publishFlags, 0x300u);
  EXPECT_EQ(info->changed, 1);
  std::vector<DWORD> w = Words(port_, "PrintingJobInfo2");
  EXPECT_EQ(w[288 / 4], a);
  EXPECT_EQ(w[292 / 4], 0u);
}

}  // namespace
}  // namespace StatmonTest
