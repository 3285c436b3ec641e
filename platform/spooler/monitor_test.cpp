// The spooler's monitor side: port list and recorders, queued jobs, the fake
// port monitor and the monitor host.
#include <cstring>

#include "stand/monitor.h"
#include "stand/spooler.h"
#include "stand/tcp_listener.h"
#include "stand/testing.h"
#include "win/registry.h"
#include "win/winsplp.h"

namespace {

// Gives the tests below a machine with one installed printer, P1 on port USB001, whose driver D
// consists of one-byte files. The tests then drive the spooler calls or the fake port monitor
// directly and read back what was recorded. The Take functions empty their recorder, so a test
// calls them after the steps it wants to see.
class SpoolerMonitorTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string src = Machine() + "/drv";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=D\r\nDriver=a.dll\r\nConfigFile=b.dll\r\n");
    Stand::WriteFile(src + "/a.dll", "x");
    Stand::WriteFile(src + "/b.dll", "x");
    Stand::PrinterInstall p;
    p.name = u"P1";
    p.port = u"USB001";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  }
};

// Runs the usual two-step use of EnumPortsW at levels 1 and 2: a call without a buffer tells the
// size, and a later one with exactly that size fills it.
TEST_F(SpoolerMonitorTest, EnumPortsSizesAndPacksBothLevels) {
  Stand::SetPorts({{u"USB001", u"USB Monitor", u"Virtual printer port"}, {u"IP_1", u"TCPMON.DLL", u"Standard"}});
  for (DWORD level : {1u, 2u}) {
    DWORD needed = 0, returned = 7;
    EXPECT_FALSE(EnumPortsW(nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(returned, 0u);
    size_t record = level == 1 ? sizeof(void*) : sizeof(PORT_INFO_2W);
    ASSERT_GT(needed, 2 * record);
    std::vector<BYTE> buf(needed);
    // One byte too few has to fail, which shows that the reported size is the exact minimum. The
    // failing call writes the full size to needed again, ready for the next call.
    EXPECT_FALSE(EnumPortsW(nullptr, level, buf.data(), needed - 1, &needed, &returned));
    ASSERT_TRUE(EnumPortsW(nullptr, level, buf.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    if (level == 2) {
      auto* ports = reinterpret_cast<PORT_INFO_2W*>(buf.data());
      EXPECT_EQ(std::u16string(ports[1].pPortName), u"IP_1");
      EXPECT_EQ(std::u16string(ports[1].pMonitorName), u"TCPMON.DLL");
      EXPECT_EQ(std::u16string(ports[0].pDescription), u"Virtual printer port");
      for (int i = 0; i < 2; ++i) {
        // The strings belong behind the array of two records and before the end of the buffer; a
        // pointer outside that range would lead to memory the caller does not own.
        EXPECT_GE(reinterpret_cast<BYTE*>(ports[i].pPortName), buf.data() + 2 * record);
        EXPECT_LT(reinterpret_cast<BYTE*>(ports[i].pPortName), buf.data() + needed);
      }
    } else {
      auto* names = reinterpret_cast<LPWSTR*>(buf.data());
      EXPECT_EQ(std::u16string(names[0]), u"USB001");
    }
  }
  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumPortsW(nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

// FailNextEnumPorts hits the next call alone: the first call reports the chosen error with needed
// set to 0, and the same call afterwards is back to asking for a buffer.
TEST_F(SpoolerMonitorTest, EnumPortsFailureSwitchIsOneShot) {
  Stand::SetPorts({{u"IP_1", u"TCPMON.DLL", u""}});
  Stand::FailNextEnumPorts(ERROR_ACCESS_DENIED);
  DWORD needed = 5, returned = 0;
  EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(needed, 0u);
  EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(needed, 0u);
}

// Sends two documents through one open port handle and expects one TCP connection for each:
// StartDocPort makes the connection and EndDocPort ends it, while OpenPort and ClosePort frame the
// handle.
TEST_F(SpoolerMonitorTest, TcpPortSendsEachDocumentOverItsOwnConnection) {
  Stand::TcpListener device;
  Stand::FakeDevice tcp;
  tcp.tcpPort = device.port();
  Stand::AddFakePort(u"IP_127.0.0.1", tcp);
  MONITOR2* m = Stand::FakePortMonitor();
  HANDLE h = nullptr;
  ASSERT_TRUE(m->pfnOpenPort(Stand::FakePortMonitorHandle(), const_cast<LPWSTR>(u"IP_127.0.0.1"), &h));
  for (const std::string& text : {std::string("first job"), std::string(100000, 'x')}) {
    ASSERT_TRUE(m->pfnStartDocPort(h, const_cast<LPWSTR>(u"P1"), 1, 1, nullptr));
    std::string data = text;
    size_t done = 0;
    while (done < data.size()) {
      DWORD written = 0;
      ASSERT_TRUE(m->pfnWritePort(h, reinterpret_cast<LPBYTE>(data.data()) + done,
                                  static_cast<DWORD>(data.size() - done), &written));
      // WritePort may take less than it was offered, so the rest is offered again from the first
      // byte not yet taken.
      done += written;
    }
    ASSERT_TRUE(m->pfnEndDocPort(h));
  }
  ASSERT_TRUE(device.WaitConnections(2));
  EXPECT_EQ(device.Connections(), (std::vector<std::string>{"first job", std::string(100000, 'x')}));
  // Without a document there is no connection to write to.
  DWORD written = 7;
  BYTE byte = 0;
  EXPECT_FALSE(m->pfnWritePort(h, &byte, 1, &written));
  EXPECT_EQ(GetLastError(), 10054u);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(m->pfnClosePort(h));

  // Nobody listening: StartDocPort is refused.
  Stand::FakeDevice nobody;
  {
    // The listener lives just long enough to yield a port number; when the block ends it is gone,
    // and connecting to that number finds no one.
    Stand::TcpListener gone;
    nobody.tcpPort = gone.port();
  }
  Stand::AddFakePort(u"IP_127.0.0.2", nobody);
  ASSERT_TRUE(m->pfnOpenPort(Stand::FakePortMonitorHandle(), const_cast<LPWSTR>(u"IP_127.0.0.2"), &h));
  EXPECT_FALSE(m->pfnStartDocPort(h, const_cast<LPWSTR>(u"P1"), 2, 1, nullptr));
  EXPECT_EQ(GetLastError(), 10061u);
  EXPECT_TRUE(m->pfnClosePort(h));
}

// Opens a port instead of a printer by the ",XcvPort " prefix and asks for its address. XcvDataW
// answers on two channels: the return value tells whether the call was valid, and status carries
// the outcome of the request.
TEST_F(SpoolerMonitorTest, XcvDataAnswersThePortsAddress) {
  Stand::SetPorts({{u"IP_10.0.0.5", u"TCPMON.DLL", u"", u"10.0.0.5"}});
  HANDLE xcv = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort ip_10.0.0.5"), &xcv, nullptr));
  BYTE out[64];
  DWORD needed = 0, status = 99;
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, out, 4, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 18u);
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, out, sizeof out, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"10.0.0.5");
  ASSERT_TRUE(XcvDataW(xcv, u"HostName", nullptr, 0, out, sizeof out, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ClosePrinter(xcv));
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort IP_9"), &xcv, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // A printer handle has no port configuration.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P1"), &printer, nullptr));
  EXPECT_FALSE(XcvDataW(printer, u"IPAddress", nullptr, 0, out, sizeof out, &needed, &status));
  ClosePrinter(printer);
}

TEST_F(SpoolerMonitorTest, SetPortAndSetJobAreRecordedInOrder) {
  std::u16string port = u"USB001";
  PORT_INFO_3W info{PORT_STATUS_PAPER_JAM, nullptr, PORT_STATUS_TYPE_ERROR};
  EXPECT_TRUE(SetPortW(nullptr, port.data(), 3, reinterpret_cast<LPBYTE>(&info)));
  // Level 2 is refused, yet the call still lands in the recorder as the second entry.
  EXPECT_FALSE(SetPortW(nullptr, port.data(), 2, reinterpret_cast<LPBYTE>(&info)));
  auto ports = Stand::TakeSetPortCalls();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].port, u"USB001");
  EXPECT_EQ(ports[0].status, 2u);
  EXPECT_EQ(ports[0].severity, 1u);
  EXPECT_FALSE(ports[0].hasStatusText);
  EXPECT_EQ(ports[1].level, 2u);
  EXPECT_TRUE(Stand::TakeSetPortCalls().empty());

  DWORD id = Stand::QueueSpoolJob(u"P1", u"Report", u"alice", JOB_STATUS_SPOOLING);
  // An id of 0 means the job was not queued, as for the unknown printer Nope below.
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Stand::QueueSpoolJob(u"Nope", u"Report", u"alice", 0), 0u);
  HANDLE h = nullptr;
  std::u16string name = u"P1";
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
  EXPECT_FALSE(SetJobW(h, id + 100, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
  EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  auto jobs = Stand::TakeSetJobCalls();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].printer, u"P1");
  EXPECT_EQ(jobs[0].jobId, id);
  EXPECT_EQ(jobs[0].command, 7u);
  EXPECT_TRUE(jobs[0].result);
  EXPECT_FALSE(jobs[1].result);
  EXPECT_EQ(jobs[2].command, 5u);
  ClosePrinter(h);
}

TEST_F(SpoolerMonitorTest, QueuedJobsCarryTheirDocumentUserAndStatus) {
  DWORD id = Stand::QueueSpoolJob(u"P1", u"Report", u"alice", JOB_STATUS_PAUSED);
  // The third argument holds the bits to set and the fourth those to clear: PAUSED goes and
  // DELETING comes, which leaves DELETING alone in the status checked below.
  EXPECT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", id, JOB_STATUS_DELETING, JOB_STATUS_PAUSED));
  EXPECT_FALSE(Stand::ChangeSpoolJobStatus(u"P1", id + 1, 1, 0));
  HANDLE h = nullptr;
  std::u16string name = u"P1";
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD needed = 0;
  GetJobW(h, id, 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetJobW(h, id, 1, buf.data(), needed, &needed));
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(std::u16string(info->pDocument), u"Report");
  EXPECT_EQ(std::u16string(info->pUserName), u"alice");
  EXPECT_EQ(info->Status, static_cast<DWORD>(JOB_STATUS_DELETING));
  ClosePrinter(h);
}

// Gives the fake port scripted answers, runs one whole document through it and then compares the
// list of recorded calls with what was sent.
TEST_F(SpoolerMonitorTest, FakePortRecordsEveryCallWithItsArguments) {
  int writes = 0;
  Stand::FakeDevice device;
  device.write = [&](const std::string& bytes) {
    // The first write takes 2 of the 4 bytes without an error; a later one takes 1 byte and
    // reports a timeout, so a failed write can still have moved data.
    return ++writes == 1 ? Stand::DeviceWrite{2, 0} : Stand::DeviceWrite{1, ERROR_TIMEOUT};
  };
  device.read = [](DWORD) { return Stand::DeviceRead{"@PJL INFO\r\n", 0}; };
  device.control = [](DWORD control, const std::string&, DWORD) {
    return control == 0x16000C ? Stand::DeviceRead{"MDL:X;", 0} : Stand::DeviceRead{"", ERROR_NOT_SUPPORTED};
  };
  Stand::AddFakePort(u"USB001", device);
  MONITOR2* m = Stand::FakePortMonitor();
  EXPECT_EQ(m->cbSize, sizeof(MONITOR2));
  HANDLE h = nullptr;
  std::u16string port = u"usb001", printer = u"P1", doc = u"VODUVE Doc";
  ASSERT_TRUE(m->pfnOpenPort(Stand::FakePortMonitorHandle(), port.data(), &h));
  DOC_INFO_3W info{doc.data(), nullptr, nullptr, 0};
  ASSERT_TRUE(m->pfnStartDocPort(h, printer.data(), 0xFFFFFFFF, 3, reinterpret_cast<LPBYTE>(&info)));
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 10, 0, 10000};
  ASSERT_TRUE(m->pfnSetPortTimeOuts(h, &t, 0));
  BYTE data[4] = {'a', 'b', 'c', 'd'};
  DWORD n = 0;
  EXPECT_TRUE(m->pfnWritePort(h, data, 4, &n));
  EXPECT_EQ(n, 2u);
  // Two bytes were taken before, so the rest starts at data + 2. The call fails, and n still tells
  // that one byte went out.
  EXPECT_FALSE(m->pfnWritePort(h, data + 2, 2, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(n, 1u);
  BYTE in[64];
  EXPECT_TRUE(m->pfnReadPort(h, in, sizeof(in), &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), n), "@PJL INFO\r\n");
  char16_t id[1024];
  EXPECT_TRUE(m->pfnGetPrinterDataFromPort(h, 0x16000C, nullptr, nullptr, 0, id, 2047, &n));
  EXPECT_EQ(n, 6u);
  EXPECT_FALSE(m->pfnGetPrinterDataFromPort(h, 0x220414, nullptr, nullptr, 0, id, 2049, &n));
  EXPECT_TRUE(m->pfnEndDocPort(h));
  EXPECT_TRUE(m->pfnClosePort(h));

  auto calls = Stand::TakePortCalls();
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.function);
  EXPECT_EQ(names, (std::vector<std::string>{"OpenPort", "StartDocPort", "SetPortTimeOuts", "WritePort", "WritePort",
                                             "ReadPort", "GetPrinterDataFromPort", "GetPrinterDataFromPort",
                                             "EndDocPort", "ClosePort"}));
  EXPECT_EQ(calls[1].printer, u"P1");
  EXPECT_EQ(calls[1].jobId, 0xFFFFFFFFu);
  EXPECT_EQ(calls[1].level, 3u);
  EXPECT_EQ(calls[1].document, u"VODUVE Doc");
  EXPECT_EQ(calls[2].timeouts.ReadTotalTimeoutConstant, 10u);
  EXPECT_EQ(calls[2].timeouts.WriteTotalTimeoutConstant, 10000u);
  // The recorder keeps the bytes taken, not those offered: ab of abcd, then c of cd.
  EXPECT_EQ(calls[3].bytes, "ab");
  EXPECT_EQ(calls[4].bytes, "c");
  EXPECT_EQ(calls[4].error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(calls[6].control, 0x16000Cu);
  EXPECT_EQ(calls[6].level, 2047u);  // the size offered
}

TEST_F(SpoolerMonitorTest, FakePortFailuresAndHiddenEntries) {
  Stand::AddFakePort(u"USB001");
  MONITOR2* m = Stand::FakePortMonitor();
  HANDLE h = nullptr;
  std::u16string port = u"USB001", other = u"USB009";
  EXPECT_FALSE(m->pfnOpenPort(nullptr, other.data(), &h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Stand::FailPortCall("OpenPort", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(m->pfnOpenPort(nullptr, port.data(), &h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // An error of 0 lifts the failure, so the next OpenPort works again.
  Stand::FailPortCall("OpenPort", 0);
  ASSERT_TRUE(m->pfnOpenPort(nullptr, port.data(), &h));
  Stand::FailPortCall("StartDocPort", ERROR_BUSY);
  DOC_INFO_1W info{port.data(), nullptr, nullptr};
  EXPECT_FALSE(m->pfnStartDocPort(h, port.data(), 1, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  // A hidden entry shows as a null function pointer in the table fetched afterwards, while
  // ReadPort stays, as with a monitor that does not implement one call.
  Stand::HidePortEntry("SetPortTimeOuts", true);
  EXPECT_EQ(Stand::FakePortMonitor()->pfnSetPortTimeOuts, nullptr);
  EXPECT_NE(Stand::FakePortMonitor()->pfnReadPort, nullptr);
  m->pfnClosePort(h);
}

// A monitor that keeps what the host gave it.
MONITORINIT* g_seen;
// The two host tests share this table. Its entries start out null apart from the size, and the
// last test fills in those it needs.
MONITOR2 g_table{sizeof(MONITOR2)};
int g_handle;
// Plays the monitor's entry point: it keeps the init block for the test, hands out the address of
// g_handle as monitor handle and returns the shared table.
LPMONITOR2 Initialize(PMONITORINIT init, PHANDLE handle) {
  g_seen = init;
  *handle = &g_handle;
  return &g_table;
}

// Attaches a monitor to the host and uses the registry functions it was given, then reads the same
// value through the plain registry to learn where the root lies.
TEST_F(SpoolerMonitorTest, HostGivesTheMonitorItsRegistryRoot) {
  Stand::MonitorHost host;
  ASSERT_EQ(host.Attach(Initialize, u"VODUVE Monitor"), 0u);
  ASSERT_NE(g_seen, nullptr);
  EXPECT_EQ(g_seen->cbSize, sizeof(MONITORINIT));
  ASSERT_NE(g_seen->hSpooler, nullptr);
  ASSERT_NE(g_seen->pMonitorReg, nullptr);
  EXPECT_EQ(g_seen->pMonitorReg->cbSize, sizeof(MONITORREG));
  EXPECT_EQ(host.MonitorHandle(), &g_handle);
  const MONITORREG* reg = g_seen->pMonitorReg;
  HANDLE key = nullptr;
  ASSERT_EQ(reg->fpOpenKey(g_seen->hckRegistryRoot, u"", KEY_ALL_ACCESS, &key, g_seen->hSpooler), ERROR_SUCCESS);
  DWORD priority = 2;
  {
    Stand::RegistrySystemScope system;
    ASSERT_EQ(reg->fpSetValue(key, u"PrintingPriority", REG_DWORD, reinterpret_cast<BYTE*>(&priority), 4,
                              g_seen->hSpooler),
              ERROR_SUCCESS);
  }
  DWORD type = 0, value = 0, size = 4;
  ASSERT_EQ(reg->fpQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<BYTE*>(&value), &size,
                              g_seen->hSpooler),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(reg->fpCloseKey(key, g_seen->hSpooler), ERROR_SUCCESS);
  DWORD direct = 0;
  size = 4;
  // The direct read finds the value below Print\Monitors under the name passed to Attach, so that
  // key is what hckRegistryRoot stands for.
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VODUVE Monitor",
                         u"PrintingPriority", RRF_RT_REG_DWORD, nullptr, &direct, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(direct, 2u);
}

BOOL g_started;
int g_zeroAnswers;
std::string g_written;
BOOL StartDoc(HANDLE, LPWSTR, DWORD, DWORD level, LPBYTE) { return g_started = level == 1; }
// Takes at most 3 bytes at a time and nothing on every other call. For abcdefg the answers are 0,
// 3, 0, 3, 0, 1, and for hi 0 and 2, so a host that drops or repeats a rest spoils g_written.
BOOL Write(HANDLE, LPBYTE b, DWORD n, LPDWORD w) {
  // Every other call takes nothing, the spooler calls again.
  if (g_zeroAnswers++ % 2 == 0) {
    *w = 0;
    return TRUE;
  }
  *w = n > 3 ? 3 : n;
  g_written.append(reinterpret_cast<char*>(b), *w);
  return TRUE;
}
BOOL EndDoc(HANDLE) { return TRUE; }

TEST_F(SpoolerMonitorTest, HostDrivesAJobAsTheDespoolerDoes) {
  g_table.pfnStartDocPort = StartDoc;
  g_table.pfnWritePort = Write;
  g_table.pfnEndDocPort = EndDoc;
  Stand::MonitorHost host;
  ASSERT_EQ(host.Attach(Initialize, u"M"), 0u);
  int port;
  EXPECT_TRUE(host.PrintJob(&port, u"P1", 3, u"Doc", {"abcdefg", "hi"}));
  EXPECT_TRUE(g_started);
  EXPECT_EQ(g_written, "abcdefghi");
  // This writer succeeds without ever taking a byte. The host has to give up with ERROR_TIMEOUT
  // instead of offering the data forever.
  g_table.pfnWritePort = [](HANDLE, LPBYTE, DWORD, LPDWORD w) -> BOOL {
    *w = 0;
    return TRUE;
  };
  EXPECT_FALSE(host.PrintJob(&port, u"P1", 4, u"Doc", {"x"}, 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
}

}  // namespace
