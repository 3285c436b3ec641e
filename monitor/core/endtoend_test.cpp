// One job on a USB port from StartDocPort to the device's end-of-job reply,
// with the polling thread reading what the device reports, and the same
// job with a device that misbehaves.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pjl_device.h"
#include "polling.h"
#include "portio.h"
#include "replies.h"
#include "stand/clock.h"
#include "stand/monitor.h"
#include "stand/sysinfo.h"
#include "stand/kernel.h"
#include "statusblock.h"
#include "test_support.h"

namespace StatmonTest {
namespace endtoend_test {
namespace {
#include "fixtures/status_blocks.inc"

using Stand::NowTicks;
using Stand::TakePortCalls;
using Stand::TakeSetJobCalls;

const std::string kPageReply = "@PJL USTATUS PAGE\r\n1\r\n\f";

// Virtual time any spooler call or ClosePort may take.
constexpr uint64_t kCallBound = 130000;

DWORD WordOf(const std::string& bytes, size_t at) {
  DWORD w = 0;
  if (bytes.size() >= at + 4) memcpy(&w, bytes.data() + at, 4);
  return w;
}

struct Outcome {
  size_t ejected = 0, deleted = 0;
};

class EndToEndTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    Statmon::InstallPortParts();
    Statmon::InstallReplyParts();
    Statmon::InstallPollingParts();
    Stand::SetMachineComputerName(u"PC");
    InstallPrinter(u"P1", u"USB001");
    Stand::StatusMgr::SetItem(u"P1", "JobStatus", std::string(4, '\0'));
    threadsBefore_ = Stand::ThreadsMark();
    device_ = AddPjlPort(u"USB001");
    device_->speaksPjl = true;
    device_->deviceId = std::string("MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;STS:") + kReadyIdle + ";";
    port_ = OpenAdded(u"USB001", u"P1");
    ASSERT_NE(port_, nullptr);
    TakePortCalls();
    TakeSetJobCalls();
    Stand::StatusMgr::TakeUpdates();
  }
  bool Within(DWORD ms, const std::function<bool()>& done) {
    uint64_t end = NowTicks() + ms;
    while (!done()) {
      if (NowTicks() >= end) return false;
      Sleep(100);
    }
    return true;
  }
  bool Tracking() {
    EXPECT_EQ(WaitForSingleObject(port_->portMutex, 30000), WAIT_OBJECT_0);
    bool tracking = port_->jobHead != nullptr;
    ReleaseMutex(port_->portMutex);
    return tracking;
  }
  // Prints one job; the job's id.
  DWORD Print() {
    DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
    uint64_t start = NowTicks();
    EXPECT_TRUE(host_.PrintJob(port_, u"P1", job, u"Report", {"page data 1", "page data 2"}));
    EXPECT_LT(NowTicks() - start, kCallBound);
    return job;
  }
  // Waits until the device's report of the job has been taken; then what
  // the spooler was told of the job.
  Outcome Finish(DWORD job) {
    EXPECT_TRUE(Within(120000, [&] { return !Tracking(); }));
    // Polling stops once nothing is tracked.
    EXPECT_EQ(WaitForSingleObject(port_->pollStopped, 120000), WAIT_OBJECT_0);
    Outcome o;
    for (const auto& c : TakeSetJobCalls()) {
      if (c.jobId != job) continue;
      o.ejected += c.command == JOB_CONTROL_LAST_PAGE_EJECTED;
      o.deleted += c.command == JOB_CONTROL_DELETE;
    }
    return o;
  }
  void Close() {
    uint64_t start = NowTicks();
    ASSERT_TRUE(host_.ClosePort(port_));
    EXPECT_LT(NowTicks() - start, kCallBound);
    open_.clear();
    // The polling thread is gone with its port.
    EXPECT_TRUE(Stand::WaitThreadsEndedSince(threadsBefore_, 2000)) << Stand::ThreadsRunningSince(threadsBefore_);
  }
  // A job through StartDocPort and one WritePort; `beforeEnd` runs with the
  // device's lock held before EndDocPort (what the device sent so far is in
  // its output). One page is reported.
  DWORD PrintWith(const std::function<void()>& beforeEnd) {
    DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
    device_->pagesPerJob = 1;
    uint64_t start = NowTicks();
    std::u16string name = u"Report", type = u"RAW";
    DOC_INFO_1W info{name.data(), nullptr, type.data()};
    EXPECT_TRUE(host_.Table()->pfnStartDocPort(port_, const_cast<LPWSTR>(u"P1"), job, 1,
                                               reinterpret_cast<LPBYTE>(&info)));
    std::string data = "page data";
    DWORD written = 0;
    EXPECT_TRUE(host_.Table()->pfnWritePort(port_, reinterpret_cast<LPBYTE>(data.data()),
                                            static_cast<DWORD>(data.size()), &written));
    {
      std::lock_guard<std::recursive_mutex> g(device_->lock);
      beforeEnd();
    }
    EXPECT_TRUE(host_.Table()->pfnEndDocPort(port_));
    EXPECT_LT(NowTicks() - start, kCallBound);
    return job;
  }
  // "JobStatus" and the last job record say the job is over.
  void ExpectJobOver() {
    auto status = Stand::StatusMgr::GetItem(u"P1", "JobStatus");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WordOf(*status, 0) & 0x11000107, 0u);
    auto records = JobRecords(Stand::StatusMgr::TakeUpdates());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(WordOf(records.back(), 288), 0u);  // an end record
    EXPECT_EQ(WordOf(records.back(), 292), 0u);
  }
  // The "PrintingJobInfo2" records the manager got.
  std::vector<std::string> JobRecords(const std::vector<Stand::StatusMgr::Update>& updates) {
    std::vector<std::string> r;
    for (const auto& u : updates)
      if (u.item == "PrintingJobInfo2") r.push_back(u.bytes);
    return r;
  }
  std::shared_ptr<PjlDevice> device_;
  Statmon::PortRecord* port_ = nullptr;
  uint64_t threadsBefore_ = 0;
};

TEST_F(EndToEndTest, OneUsbJobToTheDevicesEndReply) {
  DWORD job = Print();
  Outcome o = Finish(job);
  EXPECT_EQ(o.ejected, 1u);
  EXPECT_EQ(o.deleted, 0u);

  // The device got the header, the data and the trailer, byte for byte.
  std::string id = port_->trailerClientId;
  ASSERT_EQ(id.size(), 24u);
  std::string bytes;
  for (const auto& d : Documents(TakePortCalls()))
    if (d.jobId == job) bytes += d.bytes;
  EXPECT_EQ(bytes, kUel +
                       "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n"
                       "@PJL JOB NAME=\"" + id + "\"\r\npage data 1page data 2" + kUel + "@PJL EOJ NAME=\"" + id +
                       "\"\r\n" + kUel);

  // What the manager was told, in order.
  auto updates = Stand::StatusMgr::TakeUpdates();
  auto at = [&](const std::function<bool(const Stand::StatusMgr::Update&)>& match, size_t from) {
    for (size_t i = from; i < updates.size(); ++i)
      if (match(updates[i])) return i;
    return updates.size();
  };
  auto item = [](const char* name) {
    return [name](const Stand::StatusMgr::Update& u) { return u.item == name; };
  };
  size_t busy = at([](const auto& u) { return u.item == "PrinterStatus" && (WordOf(u.bytes, 8) & 0x8); }, 0);
  size_t sending = at(item("SendingJobInfo"), busy);
  size_t started = at([](const auto& u) { return u.item == "JobStatus" && (WordOf(u.bytes, 0) & 0x1); }, sending);
  size_t record = at([&](const auto& u) { return u.item == "PrintingJobInfo2" && WordOf(u.bytes, 288) == job; },
                     started);
  size_t page1 = at([](const auto& u) { return u.item == "PrintingJobInfo2" && WordOf(u.bytes, 292) == 1; }, record);
  size_t page2 = at([](const auto& u) { return u.item == "PrintingJobInfo2" && WordOf(u.bytes, 292) == 2; }, page1);
  size_t end = at([](const auto& u) { return u.item == "PrintingJobInfo2" && WordOf(u.bytes, 288) == 0; }, page2);
  size_t cleared =
      at([](const auto& u) { return u.item == "JobStatus" && !(WordOf(u.bytes, 0) & 0x11000107); }, started);
  ASSERT_LT(end, updates.size());
  EXPECT_LT(cleared, updates.size());
  // The job-in-progress bit is gone: the device's status blocks replace the
  // whole printer status, and the last one published has no job.
  size_t lastStatus = updates.size();
  for (size_t i = busy + 1; i < updates.size(); ++i)
    if (updates[i].item == "PrinterStatus") lastStatus = i;
  ASSERT_LT(lastStatus, updates.size());
  EXPECT_EQ(WordOf(updates[lastStatus].bytes, 8) & 0x8, 0u);
  EXPECT_EQ(WordOf(updates[page1].bytes, 288), job);
  EXPECT_EQ(WordOf(updates[page2].bytes, 288), job);
  std::string sendingInfo = updates[sending].bytes;
  ASSERT_EQ(sendingInfo.size(), 292u);
  EXPECT_STREQ(sendingInfo.c_str(), "Report");
  EXPECT_STREQ(sendingInfo.c_str() + 256, "anna");
  EXPECT_EQ(WordOf(sendingInfo, 288), job);
  // The job's status is clear once the job is over.
  DWORD jobStatus = 0;
  auto item0 = Stand::StatusMgr::GetItem(u"P1", "JobStatus");
  ASSERT_TRUE(item0.has_value());
  memcpy(&jobStatus, item0->data(), 4);
  EXPECT_EQ(jobStatus & 0x11000107, 0u);
  Close();
}

TEST_F(EndToEndTest, GarbageBeforeTheEndReply) {
  std::string garbage = "\x01\x02\xFF\xFE";
  garbage += std::string(3, '\0');
  garbage += "text after the NULs\r\n\f\f\xFF\xFF@@@";
  device_->garbage = garbage;
  DWORD job = Print();
  Outcome o = Finish(job);
  EXPECT_EQ(o.ejected, 1u);
  EXPECT_EQ(o.deleted, 0u);
  ExpectJobOver();
  Close();
}

TEST_F(EndToEndTest, EndReplyCutWithNothingAfterIt) {
  // The device stops in the middle of its END reply's name line: after
  // everything so far, the page reply and 30 bytes of the end reply.
  DWORD job = PrintWith([&] { device_->cutAt = device_->output.size() + kPageReply.size() + 30; });
  Outcome o = Finish(job);
  EXPECT_EQ(o.ejected, 1u);
  EXPECT_EQ(o.deleted, 0u);
  ExpectJobOver();
  // The status off went out when polling stopped.
  EXPECT_NE(Written(TakePortCalls()).find(kUel + "@PJL USTATUSOFF\r\n" + kUel), std::string::npos);
  Close();
}

TEST_F(EndToEndTest, DisconnectInsideTheEndReplyEndsLikeALossBetweenReplies) {
  std::vector<Outcome> outcomes;
  for (size_t into : {size_t{0}, size_t{30}}) {  // before the END reply, inside its name line
    SCOPED_TRACE(into);
    DWORD job = PrintWith([&] { device_->disconnectAt = device_->output.size() + kPageReply.size() + into; });
    outcomes.push_back(Finish(job));
    auto status = Stand::StatusMgr::GetItem(u"P1", "JobStatus");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WordOf(*status, 0) & 0x11000107, 0u);
    // It was found silent (condition 256), then polling stopped.
    bool silent = false;
    for (const auto& u : Stand::StatusMgr::TakeUpdates())
      silent |= u.item == "PrinterStatus" && WordOf(u.bytes, 4) == 256;
    EXPECT_TRUE(silent);

    // It answers again: nothing of the half reply is kept.
    device_->Reconnect();
    ASSERT_EQ(WaitForSingleObject(port_->portMutex, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(Statmon::QueryDevice(port_));
    EXPECT_EQ(port_->partialReply, nullptr);
    EXPECT_EQ(Statmon::ReplyStateOf(port_)->remainder, nullptr);
    EXPECT_EQ(Statmon::ReplyStateOf(port_)->partial, nullptr);
    ReleaseMutex(port_->portMutex);
    TakePortCalls();
    Stand::StatusMgr::TakeUpdates();
  }
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].ejected, 1u);
  EXPECT_EQ(outcomes[0].deleted, 0u);
  EXPECT_EQ(outcomes[1].ejected, outcomes[0].ejected);
  EXPECT_EQ(outcomes[1].deleted, outcomes[0].deleted);
  Close();
}

// ---- The reader with misbehaving devices ------------------------------------------
class MisbehavingTest : public EndToEndTest {
 protected:
  Statmon::ReplyState* State() { return Statmon::ReplyStateOf(port_); }
  std::string Display() { return ValueOf(port_, "PrinterDisplay"); }
};

TEST_F(MisbehavingTest, EndlessReplyStaysWithinItsCaps) {
  device_->endless = true;
  for (int i = 0; i < 3; ++i) {
    uint64_t start = NowTicks();
    ASSERT_TRUE(Statmon::ReadReplies(port_, TRUE));
    EXPECT_LT(NowTicks() - start, 1000u);
    EXPECT_LE(port_->partialReply ? strlen(port_->partialReply) : 0, Statmon::kReplyReadLimit);
    EXPECT_LE(State()->remainder ? strlen(State()->remainder) : 0, Statmon::kReplyReadLimit);
  }
  // It ends at last; the reply after its form feed is read.
  {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    device_->endless = false;
  }
  device_->Send("zzz\r\n\f@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\n\f");
  ASSERT_TRUE(Statmon::ReadReplies(port_, TRUE));
  std::string ready(132, '\0');
  DWORD sixteen = 16;
  memcpy(ready.data(), &sixteen, 4);
  memcpy(ready.data() + 4, u"READY", 10);
  EXPECT_EQ(Display(), ready);
}

// NULs inside the reads of a device, within a reply and in the part of it
// the next read completes: the whole reply is read.
TEST_F(MisbehavingTest, NulsInsideReadsAreNoFraming) {
  device_->Send(std::string("@PJL USTATUS DEVICE\r\n\0CODE=10001\r\nDISPLAY=\"RE\0", 46));
  ASSERT_TRUE(Statmon::ReadReplies(port_, TRUE));
  device_->Send(std::string("ADY\"\r\n\0\0ONLINE=TRUE\r\n\f@PJL INFO PAGECOUNT\r\n\0PAGECOUNT=77\r\n\f", 59));
  ASSERT_TRUE(Statmon::ReadReplies(port_, TRUE));
  EXPECT_EQ(WordOf(Display(), 0), 16u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Display().data() + 4), 6), std::u16string(u"READY\0", 6));
  EXPECT_EQ(Words(port_, "PageCount"), std::vector<DWORD>{77});
  EXPECT_EQ(port_->partialReply, nullptr);
}

TEST_F(MisbehavingTest, HalfReplyBeforeADisconnectIsDropped) {
  device_->Send("@PJL INFO CONFIG\r\nMEMORY=65536\r\nDUP");
  ASSERT_TRUE(Statmon::ReadReplies(port_, TRUE));
  ASSERT_NE(port_->partialReply, nullptr);
  {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    device_->disconnectAt = device_->sent;
  }
  EXPECT_FALSE(Statmon::QueryDevice(port_));
  EXPECT_TRUE(port_->state & Statmon::kDeviceSilent);
  device_->Reconnect();
  EXPECT_TRUE(Statmon::QueryDevice(port_));
  EXPECT_FALSE(port_->state & Statmon::kDeviceSilent);
  EXPECT_EQ(port_->partialReply, nullptr);
  Statmon::RemoveOption(1, 1, port_);
  device_->Send("LEX\r\n\f@PJL USTATUS DEVICE\r\nDISPLAY=\"BACK\"\r\n\f");
  ASSERT_TRUE(Statmon::ReadReplies(port_, TRUE));
  EXPECT_FALSE(Statmon::HasOption(1, 1, port_));  // "DUP" and "LEX" were not joined
  EXPECT_EQ(WordOf(Display(), 0), 16u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Display().data() + 4), 4), u"BACK");
}

}  // namespace

}  // namespace endtoend_test
}  // namespace StatmonTest
