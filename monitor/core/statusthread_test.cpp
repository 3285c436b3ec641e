// The status thread of a bound link against the status-manager stand-in:
// the manager's notifications, the printer's named events, and the thread's
// end when its link is removed or its port closes.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "stand/modules.h"
#include "stand/monitor.h"
#include "test_support.h"

namespace StatmonTest {
namespace statusthread_test {
namespace {

using Stand::StatusMgr::Registrations;
using Stand::StatusMgr::SetItem;

// Waits in real time (at most about 30 s, for emulated runs on a busy
// machine): the status threads run beside the test.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 30000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the final sleep, so a condition that came true during it still counts.
  return done();
}

// Lays out a "Port" item: a DWORD that is 1 when a first port is recorded and 0 otherwise, the
// first name from byte 4, the second from kPortSecondOffset. "USB001" takes 12 bytes, 4 to 15, and
// the zero fill behind it ends the name. Lengths are not checked, so the names must fit their
// fields.
std::string PortItem(const std::u16string& first, const std::u16string& second = u"") {
  std::string item(Wendlsrv::kPortItemSize, '\0');
  DWORD recorded = first.empty() ? 0 : 1;
  memcpy(item.data(), &recorded, 4);
  memcpy(item.data() + 4, first.data(), first.size() * 2);
  memcpy(item.data() + Wendlsrv::kPortSecondOffset, second.data(), second.size() * 2);
  return item;
}

std::string NameItem(const std::u16string& name) {
  std::string item(Wendlsrv::kPrinterNameItemSize, '\0');
  memcpy(item.data(), name.data(), name.size() * 2);
  return item;
}

// Atomic because the seams below count on the status threads while the test thread reads.
std::atomic<int> g_queries, g_watches, g_wakeUps;

class StatusThreadTest : public MonitorTest {
 protected:
  // The base set-up attaches the monitor and writes the driver folders that InstallPrinter needs,
  // so it runs first. The seams are in place before a test makes its first link, and so before a
  // status thread can call them.
  void SetUp() override {
    MonitorTest::SetUp();
    InstallPrinter(u"P1", u"USB001");
    g_queries = g_watches = g_wakeUps = 0;
    Statmon::GetSeams().queryDevice = [](Statmon::PortRecord*) {
      ++g_queries;
      return TRUE;
    };
    Statmon::GetSeams().startJobWatch = [](Statmon::PortRecord*) { ++g_watches; };
    Statmon::GetSeams().wakeUp = [](Statmon::PortRecord*) { ++g_wakeUps; };
    port_ = Open(u"USB001", u"P1");
  }
  // A bound link whose thread has registered with the manager.
  Statmon::PrinterLink* Bound(const std::u16string& printer) {
    // Counted before the link is made, since the new thread may have registered by the time Link
    // returns.
    size_t before = Registrations();
    Statmon::PrinterLink* link = Link(port_, printer);
    EXPECT_TRUE(WaitUntil([&] { return Registrations() == before + 1; }));
    return link;
  }
  bool Linked(const std::u16string& printer) {
    // Status threads remove links on their own, so the list is searched under the port lock and
    // only a bool leaves it; the link itself may be gone after the unlock.
    Statmon::LockPort(port_);
    bool found = Statmon::FindLink(printer.c_str(), port_) != nullptr;
    Statmon::UnlockPort(port_);
    return found;
  }
  // Counts all threads of the port, so it suits only tests in which none is meant to survive.
  bool ThreadsEnded() {
    return WaitUntil([&] { return Statmon::RunningStatusThreads(port_) == 0; });
  }
  static void Signal(const char16_t* name) {
    // Opens and does not create, so the event must already exist; a test calls this after Bound,
    // when the thread has made its events. A failed ASSERT ends only this helper, not the test.
    HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    ASSERT_NE(e, nullptr) << Stand::ToUtf8(name);
    SetEvent(e);
    CloseHandle(e);
  }
  Statmon::PortRecord* port_ = nullptr;
};

TEST_F(StatusThreadTest, PortEventKeepsTheLinkWhileItNamesThisPortAlone) {
  struct Case {
    const char16_t* first;
    const char16_t* second;
    bool kept;
  } cases[] = {
      {u"USB001", u"", true},      {u"usb001", u"", true},  // the port's name, in any case
      {u"USB002", u"", false},     {u"USB001", u"USB002", false},
      {u"", u"", false},  // no port recorded any more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Stand::ToUtf8(c.first) + "," + Stand::ToUtf8(c.second));
    // Puts the record back to this port alone, because a link is refused while a second port is
    // recorded. The link is then made anew only if the case before removed it.
    SetItem(u"P1", "Port", PortItem(u"USB001"));
    if (!Linked(u"P1")) Bound(u"P1");
    // Drops the calls recorded so far, so that the wait below cannot end on one from binding the
    // link.
    Stand::TakeSetPortCalls();
    SetItem(u"P1", "Port", PortItem(c.first, c.second));
    // Every "Port" event clears the spooler's port status first.
    std::vector<Stand::SetPortCall> calls;
    // Each look takes the calls made since the last one, hence the collecting in `calls`. Where
    // the link must go, the wait also covers the end of the thread, because the status is cleared
    // before the link is removed.
    ASSERT_TRUE(WaitUntil([&] {
      for (auto& call : Stand::TakeSetPortCalls()) calls.push_back(call);
      return !calls.empty() && (c.kept || Statmon::RunningStatusThreads(port_) == 0);
    }));
    for (auto& call : calls) EXPECT_EQ(call.status, 0u);
    EXPECT_EQ(Linked(u"P1"), c.kept);
    EXPECT_EQ(Registrations(), c.kept ? 1u : 0u);
    EXPECT_EQ(Stand::StatusMgr::OpenManagers(), c.kept ? 1u : 0u);
  }
}

TEST_F(StatusThreadTest, RenamedPrinterKeepsItsLinkAndListensUnderTheNewName) {
  Bound(u"P1");
  // This handle keeps the old event object alive after the thread has let go of it, so it can
  // still be set and looked at below.
  HANDLE oldDeleted = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"QVTRVLPWD:DEL_PRN:P1");
  ASSERT_NE(oldDeleted, nullptr);
  SetItem(u"P1", "PrinterName", NameItem(u"P9"));
  ASSERT_TRUE(WaitUntil([&] { return Linked(u"P9"); }));
  EXPECT_FALSE(Linked(u"P1"));
  EXPECT_EQ(Registrations(), 1u);

  SetEvent(oldDeleted);  // nobody waits on the old name's event any more
  Signal(u"QVTRVLPWD:DEL_PRN:P9");
  ASSERT_TRUE(ThreadsEnded());
  EXPECT_EQ(port_->links, nullptr);
  // The signal set above is still there, so no wait of the thread has taken it.
  EXPECT_EQ(WaitForSingleObject(oldDeleted, 0), WAIT_OBJECT_0);
  CloseHandle(oldDeleted);
}

TEST_F(StatusThreadTest, RenameWhoseDeletedEventCannotBeMadeRemovesTheLink) {
  Bound(u"P1");
  // Another kind of object holds the new name's event name.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"QVTRVLPWD:DEL_PRN:P9");
  ASSERT_NE(mutex, nullptr);
  SetItem(u"P1", "PrinterName", NameItem(u"P9"));
  ASSERT_TRUE(ThreadsEnded());
  EXPECT_EQ(port_->links, nullptr);
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);
  CloseHandle(mutex);
}

TEST_F(StatusThreadTest, PrinterNameThatDidNotChangeKeepsTheLink) {
  Bound(u"P1");
  // Two ways of not being renamed: the same name again and an empty one. Neither leaves a trace to
  // wait for, so a later item marks the point at which both have been handled.
  SetItem(u"P1", "PrinterName", NameItem(u"P1"));
  SetItem(u"P1", "PrinterName", NameItem(u""));
  // "PrinterExtStatus" comes after "PrinterName" in the thread's order.
  SetItem(u"P1", "PrinterExtStatus", Bytes({0x107}));
  ASSERT_TRUE(WaitUntil([] { return g_wakeUps == 1; }));
  EXPECT_TRUE(Linked(u"P1"));
  EXPECT_EQ(Registrations(), 1u);
}

TEST_F(StatusThreadTest, StatusDatabaseRestartRemovesTheLinkAndTheNextUpdateBindsANewOne) {
  Bound(u"P1");
  Signal(u"Global\\QVTRVLSDB:START_STATUS");
  ASSERT_TRUE(ThreadsEnded());
  EXPECT_EQ(port_->links, nullptr);
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);
  // The printer is still installed on the port, so the update finds it without a link and makes a
  // fresh one with its own thread.
  Statmon::UpdatePrinterLinks(port_);
  ASSERT_TRUE(WaitUntil([] { return Registrations() == 1; }));
  Statmon::LockPort(port_);
  EXPECT_TRUE(Statmon::LinkBound(Statmon::FindLink(u"P1", port_)));
  Statmon::UnlockPort(port_);
}

TEST_F(StatusThreadTest, TerminatingManagerRemovesTheLinkAndBlocksNewOnes) {
  Bound(u"P1");
  SetItem(u"P1", "TerminateManager", Bytes({1}));
  ASSERT_TRUE(ThreadsEnded());
  EXPECT_EQ(port_->links, nullptr);
  EXPECT_NE(port_->state & Statmon::kManagerTerminated, 0u);
  // With the item back at 0, it is the flag kept in the port record that must hold off the update.
  SetItem(u"P1", "TerminateManager", Bytes({0}));
  Statmon::UpdatePrinterLinks(port_);
  EXPECT_EQ(port_->links, nullptr);
}

TEST_F(StatusThreadTest, ChangesBeforeTheThreadRegisteredAreActedOn) {
  // The manager already records a second port when the link is made later:
  // the link is refused, so record it after the link, before the thread looks.
  SetItem(u"P1", "Port", PortItem(u"USB001"));
  // Wraps the real start: the link has been accepted by now, but no thread is registered yet. No
  // notification can announce this change, so the thread has to look at the item itself.
  Statmon::GetSeams().startStatusThread = [](Statmon::PortRecord* port, Statmon::PrinterLink* link) {
    SetItem(u"P1", "Port", PortItem(u"USB001", u"USB002"));
    Statmon::StartStatusThread(port, link);
  };
  // Bound would not do here, as the registration may be gone again before its wait sees it.
  ASSERT_NE(Statmon::AddPrinterLink(u"P1", port_, FALSE), nullptr);
  ASSERT_TRUE(ThreadsEnded());
  EXPECT_EQ(port_->links, nullptr);
}

TEST_F(StatusThreadTest, JobEventAsksTheDeviceWhenAJobWaitsAndThePortIsIdle) {
  Bound(u"P1");
  HANDLE jobEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Global\\PWDJOBEVENT:P1");
  ASSERT_NE(jobEvent, nullptr);
  int wakeUps = 0;
  // Handles the job event, then "PrinterExtStatus" (next in the thread's
  // order), so the job event is done when the wake-up is seen.
  auto jobEventDone = [&] {
    SetEvent(jobEvent);
    // Each round writes a new value, 0x101, 0x102 and so on, and waits until the wake-up count has
    // caught up with its own.
    SetItem(u"P1", "PrinterExtStatus", Bytes({0x100u | static_cast<DWORD>(++wakeUps)}));
    return WaitUntil([&] { return g_wakeUps == wakeUps; });
  };

  Stand::QueueSpoolJob(u"P1", u"printing", u"alice", JOB_STATUS_PRINTING);
  ASSERT_TRUE(jobEventDone());
  EXPECT_EQ(g_queries, 0);  // no job waiting

  Stand::QueueSpoolJob(u"P1", u"waiting", u"alice", 0);
  port_->state |= Statmon::kInJob;
  ASSERT_TRUE(jobEventDone());
  EXPECT_EQ(g_queries, 0);
  port_->state &= ~Statmon::kInJob;

  // With pollOnJobEvent at 0 the device is asked but no job watch starts; with 1, further down,
  // both happen and the port notes that a job event began it.
  port_->pollOnJobEvent = 0;
  ASSERT_TRUE(jobEventDone());
  EXPECT_EQ(g_queries, 1);
  EXPECT_EQ(g_watches, 0);

  port_->pollOnJobEvent = 1;
  ASSERT_TRUE(jobEventDone());
  EXPECT_EQ(g_queries, 2);
  EXPECT_EQ(g_watches, 1);
  EXPECT_EQ(port_->pollStartedByJobEvent, 1);
  // The device mutex was given back.
  EXPECT_EQ(WaitForSingleObject(port_->portMutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(port_->portMutex);
  CloseHandle(jobEvent);
}

TEST_F(StatusThreadTest, ThreadEndsAfterRemoveLinkWithoutTouchingIt) {
  InstallPrinter(u"P2", u"USB001");
  Statmon::PrinterLink* link = Bound(u"P1");
  Bound(u"P2");
  Statmon::LockPort(port_);
  // Removing changes the list that P2's thread also uses, so the lock is held; `link` is not
  // touched afterwards.
  EXPECT_TRUE(Statmon::RemoveLink(link, port_));
  Statmon::UnlockPort(port_);
  ASSERT_TRUE(WaitUntil([&] { return Statmon::RunningStatusThreads(port_) == 1; }));
  EXPECT_EQ(Registrations(), 1u);
  EXPECT_TRUE(Linked(u"P2"));
}

TEST_F(StatusThreadTest, ClosingThePortEndsEveryStatusThreadBeforeTheRecordGoes) {
  InstallPrinter(u"P2", u"USB001");
  Bound(u"P1");
  Bound(u"P2");
  ASSERT_TRUE(host_.ClosePort(port_));
  // The port is closed already, and TearDown would otherwise close the same handle again.
  open_.clear();
  // Read without waiting: ClosePort may return only when the threads have ended.
  EXPECT_EQ(Registrations(), 0u);
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);
}

TEST_F(StatusThreadTest, ClosingThePortWaitsForAThreadThatIsAskingTheDevice) {
  // Static, so that the lambda can use it without a capture; it is therefore reset by hand on each
  // run.
  static std::atomic<bool> asking;
  asking = false;
  Statmon::GetSeams().queryDevice = [](Statmon::PortRecord*) {
    asking = true;
    Sleep(5000);
    // Counted only after the pause, so a count of 1 right after ClosePort proves that closing
    // waited for the whole call.
    ++g_queries;
    return TRUE;
  };
  Bound(u"P1");
  Stand::QueueSpoolJob(u"P1", u"waiting", u"alice", 0);
  Signal(u"Global\\PWDJOBEVENT:P1");
  ASSERT_TRUE(WaitUntil([] { return asking.load(); }));
  ASSERT_TRUE(host_.ClosePort(port_));
  open_.clear();
  EXPECT_EQ(g_queries, 1);  // the record outlived the thread's use of it
}

TEST_F(StatusThreadTest, UnboundLinksHaveNoThread) {
  // A failing OpenManagerExW, then no library at all.
  Stand::StatusMgr::FailOpenManager(-5);
  for (int round = 0; round < 2; ++round) {
    Statmon::PrinterLink* link = Statmon::AddPrinterLink(u"P1", port_, FALSE);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(Statmon::LinkBound(link));
    EXPECT_NE(link->printerHandle, nullptr);
    EXPECT_EQ(link->statusThreadId, 0u);
    EXPECT_EQ(Statmon::RunningStatusThreads(port_), 0);
    EXPECT_TRUE(Statmon::RemoveLink(link, port_));
    // Prepares the second round: opening the manager would work again, but the library no longer
    // loads. The link was removed just before, so that round makes a new one.
    Stand::StatusMgr::FailOpenManager(0);
    Stand::SetModuleLoadFails(u"Wendlsrv.DLL", true);
  }
}

TEST_F(StatusThreadTest, WithoutTheNotificationEntryTheThreadEndsAndTheLinkStays) {
  Stand::SetExportHidden(u"Wendlsrv.DLL", "SetNotificationEventExA", true);
  // Made directly, because Bound would wait for a registration that cannot happen without this
  // entry.
  Statmon::PrinterLink* link = Statmon::AddPrinterLink(u"P1", port_, FALSE);
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(Statmon::LinkBound(link));
  EXPECT_NE(link->statusThreadId, 0u);
  ASSERT_TRUE(ThreadsEnded());
  EXPECT_EQ(Registrations(), 0u);
  EXPECT_TRUE(Linked(u"P1"));
}

}  // namespace

}  // namespace statusthread_test
}  // namespace StatmonTest
