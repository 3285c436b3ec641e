// Port access in virtual time: retried writes and pending data, ReadPort,
// the read rules of USB ports, the buffer accounting and reply reading.
#include <cstring>
#include <string>
#include <vector>

#include "pjl_device.h"
#include "portio.h"
#include "stand/clock.h"
#include "stand/sysinfo.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::TakePortCalls;

// Keeps the order of the calls, so the result serves for counting as well as for looking at a
// single call.
std::vector<Stand::PortCall> Only(const std::vector<Stand::PortCall>& calls, const char* function) {
  std::vector<Stand::PortCall> out;
  for (const auto& c : calls)
    if (c.function == function) out.push_back(c);
  return out;
}

std::string Pending(Statmon::PortRecord* p) {
  return p->pendingData ? std::string(reinterpret_cast<char*>(p->pendingData), p->pendingLength) : "";
}

// An empty string gives a length of 0, with which WriteWithRetry sends only what is pending.
BOOL Write(Statmon::PortRecord* p, const std::string& s, DWORD* written, BOOL retain) {
  return Statmon::WriteWithRetry(p, reinterpret_cast<const BYTE*>(s.data()), static_cast<DWORD>(s.size()),
                                 written, retain);
}

class PortIoTest : public MonitorTest {
 protected:
  // The base class is set up first; the real port parts then go into the seams, and a test that
  // wants its own seam replaces it after that.
  void SetUp() override {
    MonitorTest::SetUp();
    Statmon::InstallPortParts();
  }
  // Attaches the monitor again on another system version.
  void OnVersion(DWORD major, DWORD minor) {
    Stand::OsVersion v;
    v.major = major;
    v.minor = minor;
    ASSERT_TRUE(Stand::SetOsVersion(v));
    // The version is set before the monitor is attached again, so that the new attachment runs on
    // it. The helper returns void because the ASSERT macros need that, and a failure in it ends
    // only the helper.
    host_.Unload();
    ASSERT_EQ(host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor"), 0u);
  }
};

// Attempts a second apart until the 10 s write time-out has passed.
TEST_F(PortIoTest, NothingTakenFailsAtTheWriteTimeOut) {
  auto device = AddPjlPort(u"USB001");
  device->writes = PjlDevice::Writes::FailAfterPart;
  // With nothing taken per write, each attempt fails with the error set below and the retries run
  // until the window closes.
  device->perWrite = 0;
  device->error = ERROR_TIMEOUT;
  Statmon::PortRecord* p = OpenAdded(u"USB001");
  // Discards the calls recorded while the port was opened, so the counts below cover the write
  // alone.
  TakePortCalls();
  uint64_t start = Stand::NowTicks();
  // A value the call cannot produce here, to show that the count is reset on failure.
  DWORD written = 99;
  EXPECT_FALSE(Write(p, "hello", &written, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(written, 0u);
  // Ten pauses of 1000 ms in virtual time lie between eleven attempts, at 0 s to 10 s; the check
  // after the last one finds the window used up.
  EXPECT_EQ(Stand::NowTicks() - start, 10u * 1000u);
  auto calls = TakePortCalls();
  EXPECT_EQ(Only(calls, "WritePort").size(), 11u);
  // The status channel was opened for the call and closed after it.
  ASSERT_EQ(Only(calls, "StartDocPort").size(), 1u);
  EXPECT_EQ(calls.front().function, "StartDocPort");
  EXPECT_EQ(calls.back().function, "EndDocPort");
  EXPECT_EQ(Pending(p), "hello");
  EXPECT_EQ(p->state & Statmon::kChannelOpen, 0u);
}

// "LPT1:" is not a USB port, so the count of a partial write is believed and only the untaken
// bytes are kept.
TEST_F(PortIoTest, RestOfAPartialWriteGoesFirstNextTime) {
  auto device = AddPjlPort(u"LPT1:");
  device->writes = PjlDevice::Writes::PerWrite;
  device->perWrite = 4;
  Statmon::PortRecord* p = OpenAdded(u"LPT1:");
  TakePortCalls();
  DWORD written = 0;
  // The first 4 bytes are taken, which counts as success although 6 remain; those are now pending.
  EXPECT_TRUE(Write(p, "0123456789", &written, TRUE));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(Pending(p), "456789");
  // The pending rest goes first; the new data waits behind what is left.
  EXPECT_FALSE(Write(p, "AB", &written, TRUE));
  // The second call sent "4567" from the pending block, left "89" and put "AB" behind it. It fails
  // because none of its own data went out.
  EXPECT_EQ(Pending(p), "89AB");
  device->writes = PjlDevice::Writes::All;
  EXPECT_TRUE(Write(p, "", &written, FALSE));
  EXPECT_EQ(Pending(p), "");
  // Across the three calls the device got every byte once and in order.
  EXPECT_EQ(Written(TakePortCalls()), "0123456789AB");
}

// The counterpart on USB: the device takes 3 bytes and reports an error, so the count is not
// relied on and the block is kept from its first byte, to be sent again as a whole.
TEST_F(PortIoTest, UsbWriteFailingAfterPartKeepsAllPending) {
  auto device = AddPjlPort(u"USB001");
  device->writes = PjlDevice::Writes::FailAfterPart;
  device->perWrite = 3;
  Statmon::PortRecord* p = OpenAdded(u"USB001");
  DWORD written = 0;
  EXPECT_FALSE(Write(p, "abcdef", &written, TRUE));
  EXPECT_EQ(Pending(p), "abcdef");
  // Held data that fails again on USB stays whole too.
  EXPECT_FALSE(Write(p, "", &written, FALSE));
  // The failure of the pending block itself takes the other branch of WriteWithRetry, which must
  // not cut off the 3 taken bytes either.
  EXPECT_EQ(Pending(p), "abcdef");
  device->writes = PjlDevice::Writes::All;
  EXPECT_TRUE(Write(p, "", &written, FALSE));
  EXPECT_EQ(Pending(p), "");
}

TEST_F(PortIoTest, ReadPortOpensAndClosesAStatusDocumentPerCall) {
  auto device = AddPjlPort(u"USB001");
  device->replies = {"abc", "de"};
  Statmon::PortRecord* p = OpenAdded(u"USB001");
  TakePortCalls();
  // Each call must return one reply and leave no document open, so the second round sees the same
  // four calls as the first.
  for (const char* expected : {"abc", "de"}) {
    BYTE buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(host_.Table()->pfnReadPort(p, buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), expected);
    auto calls = TakePortCalls();
    // Start, USB time-outs, one read and end. A second read would show up here; it is made only
    // when the first gives no bytes.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].function, "StartDocPort");
    EXPECT_EQ(calls[0].level, 3u);
    EXPECT_EQ(calls[0].jobId, 0xFFFFFFFFu);
    EXPECT_EQ(calls[0].document, u"VODUVE Doc");
    EXPECT_EQ(calls[1].function, "SetPortTimeOuts");
    const COMMTIMEOUTS& t = calls[1].timeouts;
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 10u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 10000u);
    EXPECT_EQ(calls[2].function, "ReadPort");
    EXPECT_EQ(calls[3].function, "EndDocPort");
  }
  // The start fails with access denied, yet the caller must see ERROR_BUSY, because ReadPort
  // replaces the cause.
  Stand::FailPortCall("StartDocPort", ERROR_ACCESS_DENIED);
  BYTE buffer[4];
  DWORD read = 0;
  EXPECT_FALSE(host_.Table()->pfnReadPort(p, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(host_.Table()->pfnReadPort(nullptr, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// StartPortDocument sets time-outs only on USB ports, so the single call expected here must carry
// the plain read values: 10 ms between bytes, 100 ms in all, no limit for writes.
TEST_F(PortIoTest, OtherPortsGetTheReadTimeoutsWithAJob) {
  AddPjlPort(u"LPT1:");
  Statmon::PortRecord* p = OpenAdded(u"LPT1:");
  TakePortCalls();
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
  ASSERT_TRUE(host_.Table()->pfnStartDocPort(p, const_cast<LPWSTR>(u"P1"), 5, 1, reinterpret_cast<LPBYTE>(&doc)));
  auto timeouts = Only(TakePortCalls(), "SetPortTimeOuts");
  ASSERT_EQ(timeouts.size(), 1u);
  const COMMTIMEOUTS& t = timeouts[0].timeouts;
  EXPECT_EQ(t.ReadIntervalTimeout, 10u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
  EXPECT_TRUE(host_.Table()->pfnEndDocPort(p));
}

TEST_F(PortIoTest, UsbGeneralFailureWithoutBytesCountsAsARead) {
  struct Case {
    DWORD major, minor;
    BOOL result;
    DWORD read;
  } cases[] = {{5, 1, TRUE, 960}, {10, 0, TRUE, 960}, {5, 0, FALSE, 0}};
  for (const Case& c : cases) {
    OnVersion(c.major, c.minor);
    // The index of the case gives each one a port of its own, USB001 to USB003.
    std::u16string name = u"USB00" + std::u16string(1, static_cast<char16_t>(u'1' + (&c - cases)));
    auto device = AddPjlPort(name);
    device->readError = ERROR_GEN_FAILURE;
    Statmon::PortRecord* p = OpenAdded(name);
    BYTE buffer[1000];
    DWORD read = 7;
    EXPECT_EQ(host_.Table()->pfnReadPort(p, buffer, sizeof buffer, &read), c.result) << c.major << "." << c.minor;
    EXPECT_EQ(read, c.read) << c.major << "." << c.minor;
  }
}

// Each row sits at or just below a threshold: 5 without a bound link, 2 with one. Too little free
// buffer holds the write back, while a low budget with enough free buffer only costs the 500 ms
// and then writes all 3 bytes.
TEST_F(PortIoTest, BufferAccountingHoldsWritesBelowTheThreshold) {
  InstallPrinter(u"P1", u"USB001");
  AddPjlPort(u"USB001");
  Statmon::PortRecord* p = OpenAdded(u"USB001", u"P1");
  struct Case {
    bool boundLink;
    BYTE freeKb;
    DWORD budgetUnits;
    DWORD expected;
    uint64_t waited;  // 300 ms before asking the device again, 200 ms in its query
  } cases[] = {
      {false, 4, 10, 0, 500}, {false, 5, 10, 3, 0}, {false, 9, 4, 3, 500},
      {true, 1, 10, 0, 500},  {true, 2, 10, 3, 0},  {true, 9, 1, 3, 500},
  };
  Statmon::PrinterLink* link = Link(p, u"P1");
  for (const Case& c : cases) {
    p->portMode = 2;
    p->currentLink = c.boundLink ? link : nullptr;
    // With a unit of 1 KB, budgetUnits is the very number that is compared with the threshold.
    p->bufferUnitKb = 1;
    p->freeBufferKb = c.freeKb;
    p->bufferBudget = c.budgetUnits * 1024;
    DWORD written = 77;
    uint64_t start = Stand::NowTicks();
    EXPECT_TRUE(Statmon::WriteToPort(p, reinterpret_cast<const BYTE*>("abc"), 3, &written));
    EXPECT_EQ(Stand::NowTicks() - start, c.waited);
    EXPECT_EQ(written, c.expected) << c.boundLink << " " << int(c.freeKb) << " " << c.budgetUnits;
    // The call returns TRUE in every row; a held-back write shows only in writeFailed and in the
    // count of 0.
    EXPECT_EQ(p->writeFailed, c.expected ? 0 : 1);
  }
  p->currentLink = nullptr;
}

// A reply step that takes complete replies (ending in a form feed).
std::vector<std::string> g_replies;
// Returns 0 when the text ends in a form feed, otherwise 1 with `unfinished` just behind the last
// one, or 0 when there is none so that the whole text is kept. Without a form feed `end + 1` wraps
// to 0, which equals the size only for an empty text.
int CollectReplies(Statmon::PortRecord*, char* text, DWORD length, BOOL, DWORD* unfinished) {
  std::string s(text, length);
  size_t end = s.rfind('\f');
  if (end != std::string::npos) g_replies.push_back(s.substr(0, end + 1));
  if (end + 1 == s.size()) return 0;
  *unfinished = end == std::string::npos ? 0 : static_cast<DWORD>(end + 1);
  return 1;
}

TEST_F(PortIoTest, ReplySplitOverTwoReadsReachesTheStepAsOneText) {
  g_replies.clear();
  Statmon::GetSeams().replyStep = CollectReplies;
  auto device = AddPjlPort(u"USB001");
  // The first read has no form feed and is kept whole. The second completes it and leaves "@PJL
  // USTA", which the third read finishes.
  device->replies = {"@PJL INFO STATUS\r\nCODE=10001\r\n", "DISPLAY=\"Ready\"\r\n\f@PJL USTA", "TUS JOB\r\n\f"};
  Statmon::PortRecord* p = OpenAdded(u"USB001");
  EXPECT_TRUE(Statmon::ReadReplies(p, FALSE));
  ASSERT_EQ(g_replies.size(), 2u);
  EXPECT_EQ(g_replies[0], "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\n\f");
  EXPECT_EQ(g_replies[1], "@PJL USTATUS JOB\r\n\f");
  EXPECT_EQ(p->partialReply, nullptr);
}

TEST_F(PortIoTest, EndlessDeviceDoesNotHoldTheReader) {
  Statmon::GetSeams().replyStep = CollectReplies;
  Stand::FakeDevice endless;
  int reads = 0;
  // Fills each read completely and never sends a form feed, so the partial reply grows with each
  // round and only the byte limit can end the loop.
  endless.read = [&](DWORD size) {
    ++reads;
    return Stand::DeviceRead{std::string(size, 'x'), 0};
  };
  Stand::AddFakePort(u"USB002", endless);
  Statmon::PortRecord* p = OpenAdded(u"USB002");
  EXPECT_TRUE(Statmon::ReadReplies(p, FALSE));
  EXPECT_EQ(reads, 64);  // 64 KiB in reads of 1024 bytes
  // What one read can hold stays bounded as the partial reply grows.
  EXPECT_LE(strlen(p->partialReply ? p->partialReply : ""), Statmon::kReplyReadLimit);

  reads = 0;
  BYTE* buffer = nullptr;
  DWORD capacity = 0, length = 0;
  EXPECT_TRUE(Statmon::ReadAllReplies(p, &buffer, &capacity, &length, 5000));
  EXPECT_EQ(length, 5000u);
  // Four reads fill the first 4096 bytes. The fifth, cut to 904, no longer fits and makes the
  // buffer grow once more, to 8192.
  EXPECT_EQ(capacity, 8192u);
  EXPECT_EQ(reads, 5);
  // The block was allocated by the monitor and now belongs to the caller, so it goes back through
  // the monitor's own Free.
  Statmon::Free(buffer);
}

}  // namespace
}  // namespace StatmonTest
