// Port and link lifecycle: closing with queued jobs, the extended port
// status, the job-in-progress flag, the sending-job record, binding later
// and removing links.
#include <cstring>

#include "stand/kernel.h"
#include "stand/modules.h"
#include "stand/spooler.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::StatusMgr::TakeUpdates;

// Follows a port record and its printer links from opening to closing, checking the published
// updates, the spooler calls and the record's own fields. The finishJob seam is replaced by a
// counter, and these two globals carry what it saw from the code under test back to the test.
// Tests that expect an exact number of updates first drain those caused by their own preparation.
int g_finished;
BOOL g_cancel;
// Returns FALSE as the default finishJob does, so only the counting differs.
BOOL CountFinish(Statmon::PortRecord*, BOOL cancel) {
  ++g_finished;
  g_cancel = cancel;
  return FALSE;
}

class LifecycleTest : public MonitorTest {
 protected:
  // The base set-up runs first; the printer and the seam are then placed on top of it. The counter
  // is a global and would otherwise carry over from the previous test.
  void SetUp() override {
    MonitorTest::SetUp();
    InstallPrinter(u"P1", u"USB001");
    Statmon::GetSeams().finishJob = CountFinish;
    g_finished = 0;
  }
};

TEST_F(LifecycleTest, ClosingWithQueuedJobsSignalsTheCloseEventAndCancels) {
  // A manual-reset event, created unsignalled under a name that ends in the printer's name. Once
  // set it stays set, so the test can look at it after ClosePort has returned.
  HANDLE closeEvent = CreateEventW(nullptr, TRUE, FALSE, u"Global\\LMCLOSE:P1");
  ASSERT_NE(closeEvent, nullptr);
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Statmon::QueueJob(3, p);
  ASSERT_TRUE(host_.ClosePort(p));
  open_.clear();
  // A zero timeout only polls the state: the event must already be set by the time the close is
  // over.
  EXPECT_EQ(WaitForSingleObject(closeEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(g_finished, 1);
  EXPECT_TRUE(g_cancel);
  EXPECT_EQ(Statmon::PortList(), nullptr);
  CloseHandle(closeEvent);
}

TEST_F(LifecycleTest, DeviceWithOptionOneClosesWithoutTheEvent) {
  HANDLE closeEvent = CreateEventW(nullptr, TRUE, FALSE, u"Global\\LMCLOSE:P1");
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  // With this option record the close event stays unsignalled, yet the end-of-job step still runs
  // once.
  Put(p, "PrinterOptConfig", Bytes({2, 4, 1, 1, 1}));
  Statmon::QueueJob(3, p);
  ASSERT_TRUE(host_.ClosePort(p));
  open_.clear();
  EXPECT_EQ(WaitForSingleObject(closeEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(g_finished, 1);
  CloseHandle(closeEvent);
}

// The step depends on queued jobs: with an empty queue the close never calls finishJob.
TEST_F(LifecycleTest, ClosingWithoutJobsRunsNoEndOfJobStep) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  ASSERT_TRUE(host_.ClosePort(p));
  open_.clear();
  EXPECT_EQ(g_finished, 0);
}

TEST_F(LifecycleTest, ClosingClearsTheOpenBitsForTheLinks) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Link(p, u"P1");
  // 0x17 is 0x10 plus the low three bits. Closing clears those three, so the links are sent 0x10.
  Put(p, "PrinterExtStatus", Bytes({0x17}));
  // Publishes the prepared value now and drains it, leaving the update made by the close as the
  // only one.
  Statmon::DispatchChanges(p);
  TakeUpdates();
  ASSERT_TRUE(host_.ClosePort(p));
  open_.clear();
  auto updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].item, "PrinterExtStatus");
  EXPECT_EQ(updates[0].bytes, Bytes({0x10}));
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);  // the link went with the record
}

TEST_F(LifecycleTest, ExtendedPortStatus) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Put(p, "PrinterExtStatus", Bytes({0x10}));
  Statmon::SetPortExtStatus(p);
  // The call replaces the value: 0x10 becomes 7, not 0x17.
  EXPECT_EQ(Words(p, "PrinterExtStatus"), std::vector<DWORD>{7});
  EXPECT_TRUE(TakeUpdates().empty());  // no links yet
  Link(p, u"P1");
  TakeUpdates();
  Stand::TakeSetPortCalls();
  // Takes away the opened bit, the only one this port has, so the status drops from 7 to 0.
  p->portKind &= ~Statmon::kPortOpened;
  Statmon::SetPortExtStatus(p);
  EXPECT_EQ(p->portKind, 0u);
  EXPECT_EQ(Words(p, "PrinterExtStatus"), std::vector<DWORD>{0});
  auto updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].bytes, Bytes({0}));
  // The change also reaches the spooler as one port status call.
  EXPECT_EQ(Stand::TakeSetPortCalls().size(), 1u);
}

TEST_F(LifecycleTest, JobInProgressFlagIsPublishedOnlyWhenItChanges) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  p->modelMask = kModelMask;
  Link(p, u"P1");
  TakeUpdates();
  Stand::TakeSetPortCalls();
  // Turning the flag on changes the third word from 0 to 8 and leaves the other two alone. The
  // result tells whether anything changed.
  EXPECT_TRUE(Statmon::SetJobInProgress(p, TRUE));
  EXPECT_EQ(Words(p, "PrinterStatus"), (std::vector<DWORD>{0, 2048, 8}));
  // A repeated TRUE changes nothing, so the three calls give two updates and two port status
  // calls.
  EXPECT_FALSE(Statmon::SetJobInProgress(p, TRUE));
  EXPECT_TRUE(Statmon::SetJobInProgress(p, FALSE));
  EXPECT_EQ(Words(p, "PrinterStatus"), (std::vector<DWORD>{0, 2048, 0}));
  auto updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].bytes, Bytes({0, 2048, 8}));
  EXPECT_EQ(Stand::TakeSetPortCalls().size(), 2u);
  // The reset leaves 2048 in the second word, so it does not simply zero the record.
  Statmon::ResetPrinterStatus(p, TRUE);
  EXPECT_EQ(Words(p, "PrinterStatus"), (std::vector<DWORD>{0, 2048, 0}));
}

TEST_F(LifecycleTest, SendingJobInfoCarriesTheSpoolersJob) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Statmon::PrinterLink* link = Link(p, u"P1");
  p->currentLink = link;
  // Longer than the field, to force truncation: 255 characters and a terminator fill bytes 0 to
  // 255, the user name starts at 256 and the job id at 288, 292 bytes in all.
  std::u16string longName(300, u'D');
  p->jobId = Stand::QueueSpoolJob(u"P1", longName, u"alice", JOB_STATUS_PRINTING);
  Statmon::QueueJob(p->jobId, p);  // the record goes to the tracked job's link
  TakeUpdates();
  Statmon::FillSendingJobInfo(p, TRUE);
  auto updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].item, "SendingJobInfo");
  // The zero fill supplies the terminators and the padding after both names.
  std::string expected(292, '\0');
  memset(expected.data(), 'D', 255);
  memcpy(expected.data() + 256, "alice", 5);
  memcpy(expected.data() + 288, &p->jobId, 4);
  EXPECT_EQ(updates[0].bytes, expected);
  Statmon::StatusVariable* v = Statmon::FindStatusVariable("SendingJobInfo", p->variables, p, FALSE);
  EXPECT_NE(v->value, nullptr);  // kept while the job is sent
  EXPECT_EQ(p->state & Statmon::kNoJobInfo, 0u);

  Statmon::FillSendingJobInfo(p, FALSE);
  updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 1u);
  // An ended job's record goes out with job id 0.
  EXPECT_EQ(updates[0].bytes, std::string(292, '\0'));
  // The value is dropped once the job has ended, whereas it was kept while the job was being sent.
  EXPECT_EQ(v->value, nullptr);

  p->jobId = 999;  // a job the spooler does not know
  Statmon::FillSendingJobInfo(p, TRUE);
  // A failed lookup leaves its mark in the port state; the successful call above left this bit
  // clear.
  EXPECT_NE(p->state & Statmon::kNoJobInfo, 0u);
}

TEST_F(LifecycleTest, UnboundLinkIsBoundLaterAndGetsTheValues) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  // The open of the manager fails, but AddPrinterLink still keeps the link on the port so that
  // binding can be tried again.
  Stand::StatusMgr::FailOpenManager(-5);
  Statmon::PrinterLink* link = Statmon::AddPrinterLink(u"P1", p, TRUE);
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(Statmon::LinkBound(link));
  Stand::StatusMgr::FailOpenManager(0);
  // Drained so that the value found below can only come from the binding.
  TakeUpdates();
  EXPECT_TRUE(Statmon::BindPrinterLinks(p));
  EXPECT_TRUE(Statmon::LinkBound(link));
  bool pushed = false;
  // Word 1 = 2048 is among the bits every model is sent.
  for (const auto& u : TakeUpdates()) pushed |= u.item == "PrinterStatus" && u.bytes == Bytes({0, 2048, 0});
  EXPECT_TRUE(pushed);
}

// The first refusal comes from asking the manager, which also marks the port. The second comes
// from the mark alone: the manager no longer says it is terminating, but it is not asked.
TEST_F(LifecycleTest, TerminatingManagerRefusesLinksAndMarksThePort) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Stand::StatusMgr::SetItem(u"P1", "TerminateManager", Bytes({1}));
  EXPECT_EQ(Statmon::AddPrinterLink(u"P1", p, FALSE), nullptr);
  EXPECT_NE(p->state & Statmon::kManagerTerminated, 0u);
  Stand::StatusMgr::SetItem(u"P1", "TerminateManager", Bytes({0}));
  EXPECT_EQ(Statmon::AddPrinterLink(u"P1", p, FALSE), nullptr);  // until the flag is cleared
  p->state &= ~Statmon::kManagerTerminated;
  EXPECT_NE(Statmon::AddPrinterLink(u"P1", p, FALSE), nullptr);
}

// Both entry points turn a share port away before they look at any link.
TEST_F(LifecycleTest, SharePortsGetNoLinks) {
  Statmon::PortRecord* p = Open(u"\\\\srv\\share", u"P1");
  EXPECT_EQ(Statmon::AddPrinterLink(u"P1", p, FALSE), nullptr);
  EXPECT_FALSE(Statmon::BindPrinterLinks(p));
}

TEST_F(LifecycleTest, RemovingALinkClearsItsPortStatusAndForgetsIt) {
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Statmon::PrinterLink* link = Link(p, u"P1");
  // Together with the queued job this gives three references to the link: the port's list,
  // currentLink and the job entry. Removing it must clear them all.
  p->currentLink = link;
  Statmon::QueueJob(4, p);
  Stand::TakeSetPortCalls();
  EXPECT_TRUE(Statmon::RemoveLink(link, p));
  auto calls = Stand::TakeSetPortCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status, 0u);
  EXPECT_EQ(p->links, nullptr);
  EXPECT_EQ(p->currentLink, nullptr);
  EXPECT_EQ(p->jobHead->link, nullptr);
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);
  // Only the address is compared with the links in the list, never read through, so an unrelated
  // variable can stand for an unknown link.
  int other;
  EXPECT_FALSE(Statmon::RemoveLink(reinterpret_cast<Statmon::PrinterLink*>(&other), p));
}

}  // namespace
}  // namespace StatmonTest
