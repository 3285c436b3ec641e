// OpenPortEx and ClosePort: refused names, the busy rule, Winsock, and the
// kind of each port under old and new systems.
#include "stand/clock.h"
#include "stand/sysinfo.h"
#include "stand/winsock.h"
#include "test_support.h"
#include "win/registry.h"

namespace StatmonTest {
namespace {

using Statmon::kBidirectional;
using Statmon::kNetworkPort;
using Statmon::kPlainPort;
using Statmon::kPortOpened;
using Statmon::kSerialPort;
using Statmon::kSharePort;
using Statmon::kUsbPort;

// Checks opening and closing through the monitor host against simulated system services. The
// parameterised fixture sets a system version, attaches the monitor anew and reads the port kind
// out of a freshly opened record, so the same names are classified under both lookup methods. The
// remaining tests use the plain fixture and follow last errors, the port list, Winsock counts and
// the calls that reach the underlying port. Recorded calls are drained before the step under test,
// so that only its own calls are counted.
class ClassifyTest : public MonitorTest, public ::testing::WithParamInterface<DWORD> {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // The system version is read when the monitor is initialised.
    Stand::OsVersion v;
    // The parameter is major times ten plus minor: 100 becomes 10.0 and 51 becomes 5.1.
    v.major = GetParam() / 10;
    v.minor = GetParam() % 10;
    v.build = v.major == 10 ? 19045 : 2600;
    ASSERT_TRUE(Stand::SetOsVersion(v));
    host_.Unload();
    ASSERT_EQ(host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor"), 0u);
  }
  DWORD KindOf(const std::u16string& port) {
    // The underlying port has to exist first, or its open fails and no record is left to inspect.
    Stand::AddFakePort(port);
    HANDLE h = nullptr;
    EXPECT_TRUE(host_.OpenPort(port, u"", &h)) << GetLastError();
    // Read before ClosePort, which frees the record.
    DWORD kind = h ? static_cast<Statmon::PortRecord*>(h)->portKind : 0;
    if (h) host_.ClosePort(h);
    return kind;
  }
};

// The names sit on the edges of each rule: 128 against 129, 000 against 001, "COM1" against
// "COM0", and a share name with one inner backslash against one with two or with nothing behind
// it.
TEST_P(ClassifyTest, LocalPortNames) {
  struct Case {
    const char16_t* name;
    DWORD kind;
  } cases[] = {
      {u"USB001", kPortOpened | kUsbPort | kBidirectional}, {u"qvusb3", kPortOpened | kUsbPort | kBidirectional},
      {u"USB128", kPortOpened | kUsbPort | kBidirectional}, {u"USB000", kPortOpened | kPlainPort},
      {u"USB129", kPortOpened | kPlainPort},                {u"USB1", kPortOpened | kPlainPort},
      {u"COM1", kPortOpened | kSerialPort},                 {u"com9:", kPortOpened | kSerialPort},
      {u"COM0", kPortOpened | kPlainPort},                  {u"COM", kPortOpened | kPlainPort},
      {u"\\\\srv\\share", kPortOpened | kSharePort},        {u"\\\\srv\\a\\b", kPortOpened | kPlainPort},
      {u"\\\\srv\\", kPortOpened | kPlainPort},             {u"LPT1:", kPortOpened | kPlainPort},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.name), c.kind) << Stand::ToUtf8(c.name);
}

TEST_P(ClassifyTest, StandardTcpIpPorts) {
  // New systems ask the spooler's port list, old ones the port monitor's keys.
  Stand::SetPorts({{u"IP_10.0.0.7", u"tcpmon.dll", u"Standard TCP/IP Port"},
                   {u"IP_10.0.0.8", u"Local Port", u""},
                   {u"IP_10.0.0.9", u"TCPMON.DLLx", u""}});
  {
    Stand::RegistrySystemScope system;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                              u"IP_10.0.0.8",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // In the parameter's scale 60 is version 6.0, where ClassifyPort changes from the registry to
  // the port list.
  bool newSystem = GetParam() >= 60;
  const DWORD net = kPortOpened | kNetworkPort | kBidirectional;
  EXPECT_EQ(KindOf(u"IP_10.0.0.7"), newSystem ? net : kPortOpened | kPlainPort);
  EXPECT_EQ(KindOf(u"IP_10.0.0.8"), newSystem ? kPortOpened | kPlainPort : net);
  EXPECT_EQ(KindOf(u"ip_10.0.0.8"), kPortOpened | kPlainPort);  // the key name is compared with case
  EXPECT_EQ(KindOf(u"IP_10.0.0.9"), newSystem ? net : kPortOpened | kPlainPort);  // a monitor name beginning so
}

INSTANTIATE_TEST_SUITE_P(Versions, ClassifyTest, ::testing::Values(100u, 51u));

using PortTest = MonitorTest;

// The injected error is not ERROR_INSUFFICIENT_BUFFER, so the size query waits and runs again, and
// the port must still be recognised as a network port.
TEST_F(PortTest, FailedSizeQueryIsRepeatedOnceAfter300ms) {
  Stand::SetPorts({{u"IP_1", u"TCPMON.DLL", u""}});
  Stand::FailNextEnumPorts(ERROR_ACCESS_DENIED);
  uint64_t before = Stand::NowTicks();
  Statmon::PortRecord* p = Open(u"IP_1");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->portKind, kPortOpened | kNetworkPort | kBidirectional);
  // The lower bound comes from the Sleep(300) between the two size queries.
  EXPECT_GE(Stand::NowTicks() - before, 300u);
}

TEST_F(PortTest, RefusedNameIsCaseSensitive) {
  Stand::AddFakePort(u"NExx:");
  HANDLE h = nullptr;
  EXPECT_FALSE(host_.OpenPort(u"NExx:", u"", &h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));
  EXPECT_NE(Open(u"nexx:"), nullptr);
  // One character more than the refused name is enough to be accepted.
  EXPECT_NE(Open(u"NExx:x"), nullptr);
}

// The second open spells the name in lower case, so this also shows that the search for an open
// port ignores case.
TEST_F(PortTest, SecondOpenOfAPortIsBusyAndTheFirstGoesOnWorking) {
  InstallPrinter(u"P1", u"USB001");
  Statmon::PortRecord* first = Open(u"USB001", u"P1");
  ASSERT_NE(first, nullptr);
  HANDLE second = nullptr;
  EXPECT_FALSE(host_.OpenPort(u"usb001", u"P1", &second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  // The refused open must leave the list as it was: the first record at its head and nothing after
  // it.
  EXPECT_EQ(Statmon::PortList(), first);
  EXPECT_EQ(first->next, nullptr);
  // Drops the calls made while opening, so that what is read below belongs to the print job.
  Stand::TakePortCalls();
  EXPECT_TRUE(host_.PrintJob(first, u"P1", 4, u"Doc", {"abc", "def"}));
  std::string written;
  // The bytes are joined because the check concerns their order and content, not how they were
  // split into writes.
  for (const auto& c : Stand::TakePortCalls())
    if (c.function == "WritePort") written += c.bytes;
  EXPECT_EQ(written, "abcdef");
}

// The record is already in the list when the underlying open fails, so this covers its removal as
// well as the error surviving the clean-up.
TEST_F(PortTest, UnderlyingOpenFailureKeepsItsErrorAndStartsNoWinsock) {
  Stand::AddFakePort(u"USB001");
  Stand::FailPortCall("OpenPort", ERROR_ACCESS_DENIED);
  HANDLE h = nullptr;
  EXPECT_FALSE(host_.OpenPort(u"USB001", u"", &h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Statmon::PortList(), nullptr);
  EXPECT_EQ(Stand::GetWinsockCounts().startups, 0);
  // Zero lifts the injected failure, and the same name must now open.
  Stand::FailPortCall("OpenPort", 0);
  EXPECT_NE(Open(u"USB001"), nullptr);  // the name is free again
}

// Two overlapping ports must cause one start and one cleanup: closing the first leaves the list
// filled, so the cleanup count stays 0 until the second is closed.
TEST_F(PortTest, WinsockIsStartedForTheFirstPortAndCleanedUpAfterTheLast) {
  HANDLE a = nullptr, b = nullptr;
  Stand::AddFakePort(u"USB001");
  Stand::AddFakePort(u"LPT1:");
  ASSERT_TRUE(host_.OpenPort(u"USB001", u"", &a));
  ASSERT_TRUE(host_.OpenPort(u"LPT1:", u"", &b));
  auto counts = Stand::GetWinsockCounts();
  EXPECT_EQ(counts.startups, 1);
  EXPECT_EQ(counts.lastRequested, MAKEWORD(1, 1));
  EXPECT_TRUE(host_.ClosePort(a));
  EXPECT_EQ(Stand::GetWinsockCounts().cleanups, 0);
  EXPECT_TRUE(host_.ClosePort(b));
  counts = Stand::GetWinsockCounts();
  EXPECT_EQ(counts.startups, 1);
  EXPECT_EQ(counts.cleanups, 1);
  EXPECT_EQ(counts.active, 0);
  EXPECT_EQ(Statmon::PortList(), nullptr);
}

TEST_F(PortTest, ClosePortOfUnknownAndNullHandles) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  int notAPort = 0;
  // The address of a local integer is not in the list, so the call succeeds without treating it as
  // a record.
  EXPECT_TRUE(host_.ClosePort(&notAPort));
  EXPECT_EQ(Statmon::PortList(), p);
  // Clears the last error so that the 87 below, ERROR_INVALID_PARAMETER, can come only from the
  // null close.
  SetLastError(0);
  EXPECT_FALSE(host_.ClosePort(nullptr));
  EXPECT_EQ(GetLastError(), 87u);
}

TEST_F(PortTest, ClosePortClosesTheUnderlyingPort) {
  HANDLE h = nullptr;
  Stand::AddFakePort(u"USB001");
  ASSERT_TRUE(host_.OpenPort(u"USB001", u"", &h));
  Stand::TakePortCalls();
  EXPECT_TRUE(host_.ClosePort(h));
  auto calls = Stand::TakePortCalls();
  // Exactly one call: the underlying port is closed once, and the close writes nothing to it.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "ClosePort");
  EXPECT_TRUE(calls[0].result);
}

}  // namespace
}  // namespace StatmonTest
