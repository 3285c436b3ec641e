// The SNMP client over the real netprobe and Debian's snmpd on loopback: the
// library binding, the request method, reads and walks, the device address
// of Standard TCP/IP ports and the identification of network devices.
#include "snmpclient.h"


#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "netjobs.h"
#include "printerdata.h"
#include "netprobe/names.h"
#include "pjl_device.h"
#include "polling.h"
#include "portio.h"
#include "replies.h"
#include "stand/kernel.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/tcp_listener.h"
#include "stand/winsock.h"
#include "test_support.h"
#include "testing/snmpd_agent.h"
#include "win/wincrypt.h"

namespace StatmonTest {
namespace {

constexpr char kV3User[] =
    "createUser qvdrivers MD5 k9VobRelu2WinaQ5pyT7 DES Hoz8Tiv3ceGam6RupoW1\n"
    "rouser qvdrivers priv\n";
constexpr char kCommunity[] = "rocommunity public 127.0.0.1\n";

class SnmpClientTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // Replies of a real agent come in real time.
    Stand::SetClockMode(Stand::ClockMode::Real);
    ASSERT_TRUE(Qvpf::SnmpdAgent::Installed()) << "snmpd is missing: run scripts/setup.sh";
    std::string folder;
    DWORD error = 0;
#if defined(__i386__)
    const char16_t* drivers = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3";
#else
    const char16_t* drivers = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
#endif
    ASSERT_TRUE(Stand::ToHostPath(drivers, &folder, &error)) << error;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(NETPROBE_FILE, folder + "/netprobe.dll",
                               std::filesystem::copy_options::overwrite_existing);
    state_ = Machine() + "/device-state";
    SetDeviceId("MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;");
  }
  void TearDown() override {
    agent_.reset();
    MonitorTest::TearDown();
  }
  void SetDeviceId(const std::string& id) { std::ofstream(state_) << id << "\n"; }
  // The agent's other objects: identifier, type, value.
  void SetObjects(const std::vector<std::array<std::string, 3>>& objects) {
    std::ofstream out(state_ + ".objects");
    for (const auto& o : objects) out << o[0] << "\t" << o[1] << "\t" << o[2] << "\n";
  }
  // snmpd with the device-ID object served from the state file.
  void StartAgent(const std::string& access, bool ipv6 = false) {
    agent_ = std::make_unique<Qvpf::SnmpdAgent>();
    folder_ = Machine() + "/snmpd";
    std::filesystem::create_directories(folder_);
    std::string script = "/usr/bin/python3 " STATMON_TESTS "/device_id_agent.py " + state_;
    std::string config = access + "pass_persist .1.3.6.1.4.1.32473.8.64 " + script + "\n" +
                         "pass_persist .1.3.6.1.4.1.32473.8.59 " + script + " .1.3.6.1.4.1.32473.8.59\n" +
                         "pass_persist .1.3.6.1.2.1.43.5 " + script + " .1.3.6.1.2.1.43.5\n";
    std::string why;
    ASSERT_TRUE(agent_->Start(folder_, config, &why, ipv6)) << why;
    Statmon::SetSnmpPort(agent_->port());
  }
  std::string Tool(std::vector<std::string> arguments) { return Qvpf::RunSnmpTool(folder_, arguments); }

  std::unique_ptr<Qvpf::SnmpdAgent> agent_;
  std::string folder_, state_;
};

using ClientPtr = std::unique_ptr<Statmon::SnmpClient, void (*)(Statmon::SnmpClient*)>;
ClientPtr Client(const char* host) {
  return ClientPtr(Statmon::SnmpClientCreate(host, nullptr, Statmon::kNetprobeFile), Statmon::SnmpClientDestroy);
}

TEST_F(SnmpClientTest, ServedIdentifierIsReadAndMatchesTheTool) {
  StartAgent(std::string(kCommunity) + kV3User);
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);
  char text[256] = {};
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_STREQ(text, "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;");
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 0);
  std::string port = std::to_string(agent_->port());
  std::string tool = Tool({"/usr/bin/snmpget", "-v1", "-c", "public", "-On", "-Oqv", "127.0.0.1:" + port,
                           std::string(".") + Statmon::kDeviceIdOid});
  EXPECT_EQ(tool, "\"MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;\"\n");
  // Exactly one output.
  int32_t value = 0;
  EXPECT_EQ(Statmon::SnmpGet(c.get(), text, &value, Statmon::kDeviceIdOid), 0);
  EXPECT_EQ(Statmon::SnmpGet(c.get(), nullptr, nullptr, Statmon::kDeviceIdOid), 0);
  EXPECT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, nullptr), 0);
}

// Waits for agents that do not answer pass in real time: the cases that
// meet one shorten the wait of each try (3000 ms) to these.
constexpr uint32_t kShortTry = 1500;
constexpr uint32_t kSilentTry = 300;

TEST_F(SnmpClientTest, V3OnlyAgentAnswersTheRetryAndV3StaysFirst) {
  Statmon::SetSnmpTimeout(kShortTry);
  StartAgent(kV3User);
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), -1);
  char text[256] = {};
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_STREQ(text, "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;");
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 2);
  // The next request goes out as SNMPv3 first: no community time-out (its
  // two tries).
  uint64_t start = GetTickCount64();
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_LT(GetTickCount64() - start, 2 * kShortTry);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 2);

  // The reverse: an agent that only takes the community switches back.
  StartAgent(kCommunity);
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 0);
}

TEST_F(SnmpClientTest, SilentAgentAnswersNothing) {
  EXPECT_EQ(Statmon::SnmpTimeout(), 3000u);
  Statmon::SetSnmpTimeout(kSilentTry);
  Statmon::SetSnmpPort(Qvpf::FreeUdpPort());
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);
  char text[256] = "unchanged";
  EXPECT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 0);
  // Nothing answered either method: still not known.
  EXPECT_EQ(Statmon::SnmpRequestMethod(), -1);
}

TEST_F(SnmpClientTest, WalkFillsTheResultList) {
  StartAgent(kCommunity);
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Statmon::SnmpWalk(c.get(), "1.3.6.1.4.1.32473.8.64"), 1);
  char text[256], oid[256];
  int32_t value = 0;
  // Two outputs or none: nothing taken.
  EXPECT_EQ(Statmon::SnmpNextResult(c.get(), text, &value, oid), 0);
  EXPECT_EQ(Statmon::SnmpNextResult(c.get(), nullptr, nullptr, oid), 0);
  ASSERT_EQ(Statmon::SnmpNextResult(c.get(), text, nullptr, oid), 1);
  EXPECT_STREQ(text, "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;");
  EXPECT_STREQ(oid, Statmon::kDeviceIdOid);
  EXPECT_EQ(Statmon::SnmpNextResult(c.get(), text, nullptr, oid), 0);

  // A value longer than a record's text is cut to 255 characters.
  SetDeviceId(std::string(300, 'x'));
  ASSERT_EQ(Statmon::SnmpWalk(c.get(), "1.3.6.1.4.1.32473.8.64"), 1);
  ASSERT_EQ(Statmon::SnmpWalk(c.get(), "1.3.6.1.4.1.32473.8.64"), 1);
  ASSERT_EQ(Statmon::SnmpNextResult(c.get(), text, nullptr, oid), 1);
  EXPECT_EQ(std::string(text), std::string(255, 'x'));
  EXPECT_EQ(Statmon::SnmpClearResults(c.get()), 1);
  EXPECT_EQ(Statmon::SnmpNextResult(c.get(), text, nullptr, oid), 0);
}

TEST_F(SnmpClientTest, HostNamesBecomeNumericAndIpv6IsTypeFour) {
  Stand::AddHost("printer1", {"10.0.0.7"});
  auto named = Client("printer1");
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(Statmon::SnmpClientHost(named.get()), "10.0.0.7");
  EXPECT_EQ(Statmon::SnmpAddressType(named.get()), 1);
  auto v6 = Client("::1");
  ASSERT_NE(v6, nullptr);
  EXPECT_EQ(Statmon::SnmpAddressType(v6.get()), 4);
  ASSERT_TRUE(Qvpf::HostHasIpv6Loopback());
  StartAgent("rocommunity6 public ::1\n", true);
  char text[256] = {};
  ASSERT_EQ(Statmon::SnmpGet(v6.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_STREQ(text, "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;");
}

TEST_F(SnmpClientTest, LibraryBinding) {
  EXPECT_EQ(Statmon::SnmpClientCreate("127.0.0.1", nullptr, nullptr), nullptr);
  EXPECT_EQ(Statmon::SnmpClientCreate(nullptr, nullptr, Statmon::kNetprobeFile), nullptr);
  EXPECT_EQ(Statmon::SnmpClientCreate("127.0.0.1", nullptr, "absent.dll"), nullptr);
  Stand::SetModuleLoadFails(u"netprobe.dll", true);
  EXPECT_EQ(Client("127.0.0.1"), nullptr);
  Stand::SetModuleLoadFails(u"netprobe.dll", false);
  Stand::SetExportHidden(u"netprobe.dll", NQC_CREATE_GET_DATA_DECORATED, true);
  EXPECT_EQ(Client("127.0.0.1"), nullptr);  // the plain name does not stand in here
  Stand::SetExportHidden(u"netprobe.dll", NQC_CREATE_GET_DATA_DECORATED, false);
  Stand::SetExportHidden(u"netprobe.dll", NQS_CREATE_PDU_LIST_DECORATED, true);
  StartAgent(kCommunity);
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);  // the plain list factory serves
  EXPECT_EQ(Statmon::SnmpWalk(c.get(), "1.3.6.1.4.1.32473.8.64"), 1);
}

TEST_F(SnmpClientTest, SealedPassPhrasesReplaceTheShippedOnes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto seal = [&](const char16_t* name, const std::string& secret) {
    DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, out.pbData, out.cbData), ERROR_SUCCESS);
    LocalFree(out.pbData);
  };
  seal(u"SnmpAuthPassphrase", "another auth phrase");
  seal(u"SnmpPrivPassphrase", "another priv phrase");
  RegSetValueExA(key, "SnmpSecurityName", 0, REG_SZ, reinterpret_cast<const BYTE*>("site"), 5);
  RegCloseKey(key);
  StartAgent("createUser site MD5 \"another auth phrase\" DES \"another priv phrase\"\nrouser site priv\n");
  Statmon::SetSnmpRequestMethod(2);
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);
  char text[256] = {};
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 2);
}

// Each client (one each tracking pass) takes the SNMPv3 setting as the
// registry holds it when it makes its first SNMPv3 request: an administrator's
// change between two passes is what the next pass uses.
TEST_F(SnmpClientTest, APassPhraseChangedBetweenClientsIsWhatTheNextOneUses) {
  auto setting = [](const char* name, const std::string& auth, const std::string& priv) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [value, secret] : {std::pair{u"SnmpAuthPassphrase", auth}, std::pair{u"SnmpPrivPassphrase", priv}}) {
      DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
      DATA_BLOB out{};
      ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
      ASSERT_EQ(RegSetValueExW(key, value, 0, REG_BINARY, out.pbData, out.cbData), ERROR_SUCCESS);
      LocalFree(out.pbData);
    }
    ASSERT_EQ(RegSetValueExA(key, "SnmpSecurityName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                             static_cast<DWORD>(std::strlen(name) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  };
  Statmon::SetSnmpRequestMethod(2);
  char text[256] = {};
  setting("first", "first auth phrase", "first priv phrase");
  StartAgent("createUser first MD5 \"first auth phrase\" DES \"first priv phrase\"\nrouser first priv\n");
  auto before = Client("127.0.0.1");
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(Statmon::SnmpGet(before.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  before.reset();

  setting("second", "second auth phrase", "second priv phrase");
  StartAgent("createUser second MD5 \"second auth phrase\" DES \"second priv phrase\"\nrouser second priv\n");
  auto after = Client("127.0.0.1");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Statmon::SnmpGet(after.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 2);
}

// ---- Network ports -------------------------------------------------------------

// The client identifier a job gets from the scripted GUID.
const std::string kScriptedClientId = "123456789ABCDEF0" "1234567" "89ABCDEF";
void ScriptClientId() {
  GUID g{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  Stand::ScriptGuids({g});
}

class NetworkPortTest : public SnmpClientTest {
 protected:
  void SetUp() override {
    SnmpClientTest::SetUp();
    Statmon::InstallPortParts();
    Statmon::InstallSnmpParts();
    Stand::SetPorts({{u"IP_127.0.0.1", u"TCPMON.DLL", u"", u"127.0.0.1"}});
    InstallPrinter(u"N1", u"IP_127.0.0.1");
  }
  // The agent answering, the device's raw print port on `device_`, and the
  // port opened (null when it does not open). `identified`: the device known
  // by SNMP and the port's printer linked. A mark of the threads started
  // before the port opened goes to `threadsBefore`.
  Statmon::PortRecord* OpenNetworkPort(bool identified, uint64_t* threadsBefore = nullptr) {
    StartAgent(kCommunity);
    device_ = std::make_unique<Stand::TcpListener>();
    Stand::FakeDevice tcp;
    tcp.tcpPort = device_->port();
    Stand::AddFakePort(u"IP_127.0.0.1", tcp);
    if (threadsBefore) *threadsBefore = Stand::ThreadsMark();
    Statmon::PortRecord* p = OpenAdded(u"IP_127.0.0.1", u"N1");
    EXPECT_NE(p, nullptr);
    if (p && identified) {
      EXPECT_TRUE(Statmon::QueryDevice(p));
      p->currentLink = Link(p, u"N1");
    }
    return p;
  }
  std::unique_ptr<Stand::TcpListener> device_;
};

TEST_F(NetworkPortTest, AddressFromThePortMonitorOnTen) {
  char* address = Statmon::GetDeviceAddress(u"IP_127.0.0.1");
  ASSERT_NE(address, nullptr);
  EXPECT_STREQ(address, "127.0.0.1");
  Statmon::Free(address);
  address = Statmon::GetDeviceAddress(u"IP_UNKNOWN");
  EXPECT_EQ(address, nullptr);
}

TEST_F(NetworkPortTest, AddressFromThePortKeyBeforeSix) {
  Stand::OsVersion v;
  v.major = 5;
  v.minor = 1;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  host_.Unload();
  ASSERT_EQ(host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor"), 0u);
  const char16_t* ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  auto put = [&](const std::u16string& port, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ports + port).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  };
  put(u"IP_A", u"IPAddress", u"10.1.2.3");
  put(u"IP_A", u"HostName", u"printer-a");
  put(u"IP_B", u"IPAddress", u"");
  put(u"IP_B", u"HostName", u"printer-b");
  struct Case {
    const char16_t* port;
    const char* expected;
  } cases[] = {{u"IP_A", "10.1.2.3"}, {u"IP_B", "printer-b"}, {u"IP_C", nullptr}};
  for (const Case& c : cases) {
    char* address = Statmon::GetDeviceAddress(c.port);
    if (!c.expected) {
      EXPECT_EQ(address, nullptr);
      continue;
    }
    ASSERT_NE(address, nullptr);
    EXPECT_STREQ(address, c.expected);
    Statmon::Free(address);
  }
}

TEST_F(NetworkPortTest, ServedIdentifierMakesTheDeviceSupported) {
  StartAgent(kCommunity);
  Stand::AddFakePort(u"IP_127.0.0.1");
  Statmon::PortRecord* p = OpenAdded(u"IP_127.0.0.1", u"N1");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->portKind & Statmon::kNetworkPort);
  ASSERT_NE(p->snmpQuery, nullptr);
  EXPECT_TRUE(Statmon::QueryDevice(p));
  EXPECT_TRUE(p->modelSupported);
  EXPECT_EQ(p->modelMask, 1ull << 42);
  EXPECT_STREQ(p->snmpHost, "127.0.0.1");

  // The agent stops answering.
  agent_.reset();
  Statmon::SetSnmpTimeout(kSilentTry);
  EXPECT_FALSE(Statmon::QueryDevice(p));
  EXPECT_TRUE(p->state & Statmon::kDeviceSilent);
  EXPECT_EQ(Words(p, "PrinterStatus"), (std::vector<DWORD>{0, 0x10000, 0}));
}

TEST_F(NetworkPortTest, NetworkJobCarriesTheJobAttributeLine) {
  Statmon::PortRecord* p = OpenNetworkPort(false);
  ASSERT_NE(p, nullptr);
  ScriptClientId();
  Stand::TakePortCalls();
  DWORD job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
  ASSERT_TRUE(host_.PrintJob(p, u"N1", job, u"Doc", {"page"}));
  const std::string& id = kScriptedClientId;
  EXPECT_EQ(Written(Stand::TakePortCalls()), kUel + "@PJL SET JOBATTR=\"@JCID=" + id + "\"\r\npage");
  ASSERT_NE(p->jobTail, nullptr);
  EXPECT_EQ(std::string(p->jobTail->endName), id);

  // Data with its own identifier gets no header.
  job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
  ASSERT_TRUE(host_.PrintJob(p, u"N1", job, u"Doc",
                             {kUel + "@PJL SET JOBATTR=\"@JCID=ABC\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n"}));
  EXPECT_EQ(Written(Stand::TakePortCalls()), kUel + "@PJL SET JOBATTR=\"@JCID=ABC\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n");
  // Each job went over a connection of its own, byte for byte.
  ASSERT_TRUE(device_->WaitConnections(2));
  EXPECT_EQ(device_->Connections(),
            (std::vector<std::string>{kUel + "@PJL SET JOBATTR=\"@JCID=" + id + "\"\r\npage",
                                      kUel + "@PJL SET JOBATTR=\"@JCID=ABC\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n"}));
}

}  // namespace
}  // namespace StatmonTest

namespace StatmonTest {
namespace {

const std::string kRow = "1.3.6.1.4.1.32473.8.59.6.1.1.";
const std::string& kRowPrefix = kRow;

class NetworkJobTest : public NetworkPortTest {
 protected:
  void SetUp() override {
    NetworkPortTest::SetUp();
    Statmon::InstallReplyParts();
    Statmon::InstallNetworkJobParts();
    StartAgent(kCommunity);
    Stand::AddFakePort(u"IP_127.0.0.1");
    port_ = OpenAdded(u"IP_127.0.0.1", u"N1");
    ASSERT_NE(port_, nullptr);
    port_->modelMask = kModelMask;
    port_->currentLink = Link(port_, u"N1");
    Stand::StatusMgr::TakeUpdates();
    Stand::TakeSetJobCalls();
  }
  // A tracked job with its spooler job and its client identifier.
  DWORD Track(const std::string& id) {
    DWORD job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
    Statmon::QueueJob(job, port_);
    Statmon::SetJobNames(id.c_str(), 0x3, port_);
    return job;
  }
  std::vector<DWORD> Ejected() {
    std::vector<DWORD> ids;
    for (const auto& c : Stand::TakeSetJobCalls())
      if (c.command == JOB_CONTROL_LAST_PAGE_EJECTED) ids.push_back(c.jobId);
    return ids;
  }
  // The job ids of the "PrintingJobInfo2" records published, in order.
  std::vector<DWORD> Reported() {
    std::vector<DWORD> ids;
    for (const auto& u : Stand::StatusMgr::TakeUpdates()) {
      if (u.item != "PrintingJobInfo2" || u.bytes.size() < 292) continue;
      DWORD id = 0;
      memcpy(&id, u.bytes.data() + 288, 4);
      if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
    return ids;
  }
  Statmon::PortRecord* port_ = nullptr;
};

TEST_F(NetworkJobTest, TwoListedJobsStartAndEndInQueueOrder) {
  DWORD a = Track("AAAAAAAAAAAA0001"), b = Track("BBBBBBBBBBBB0002");
  SetObjects({{kRow + "3.1", "string", "AAAAAAAAAAAA0001"},
              {kRow + "3.2", "string", "BBBBBBBBBBBB0002"},
              {kRow + "9.1", "integer", "3"},
              {kRow + "9.2", "integer", "3"}});
  // Listed, still printing: the first is reported started, and the walk
  // stops there until the next cycle.
  EXPECT_EQ(Statmon::TrackDeviceJobs(port_), 1);
  EXPECT_EQ(port_->jobHead->jobName[0], 0);
  EXPECT_STREQ(port_->jobHead->next->jobName, "BBBBBBBBBBBB0002");
  EXPECT_EQ(Reported(), (std::vector<DWORD>{a}));
  EXPECT_TRUE(Ejected().empty());
  Statmon::TrackDeviceJobs(port_);
  EXPECT_EQ(port_->jobHead->next->jobName[0], 0);
  // The second start waits in the job-information queue behind the first.
  ASSERT_NE(port_->replyEvents, nullptr);
  ASSERT_NE(port_->replyEvents->first, nullptr);

  // Both ended (17 and 14): both ended in queue order, each ejected once.
  SetObjects({{kRow + "3.1", "string", "AAAAAAAAAAAA0001"},
              {kRow + "3.2", "string", "BBBBBBBBBBBB0002"},
              {kRow + "9.1", "integer", "17"},
              {kRow + "9.2", "integer", "14"}});
  Statmon::TrackDeviceJobs(port_);
  EXPECT_EQ(Ejected(), (std::vector<DWORD>{a, b}));
  EXPECT_FALSE(Reported().empty());
  EXPECT_EQ(port_->jobHead, nullptr);
  Statmon::TrackDeviceJobs(port_);
  EXPECT_TRUE(Ejected().empty());
}

TEST_F(NetworkJobTest, ShortIdentifiersAndTheOrderRule) {
  DWORD a = Track("AAAAAAAAAAAA0001"), b = Track("SHORT1234");
  EXPECT_EQ(Statmon::FindJobByClientId("SHORT1234", port_), nullptr);
  (void)b;
  Statmon::FreeTrackedJobs(port_);
  a = Track("AAAAAAAAAAAA0001");
  b = Track("BBBBBBBBBBBB0002");
  // The second job listed first: it matches only once the first started.
  EXPECT_EQ(Statmon::FindJobByClientId("BBBBBBBBBBBB0002", port_), nullptr);
  SetObjects({{kRow + "3.1", "string", "BBBBBBBBBBBB0002"}, {kRow + "9.1", "integer", "17"}});
  Statmon::TrackDeviceJobs(port_);
  EXPECT_STREQ(port_->jobHead->next->jobName, "BBBBBBBBBBBB0002");
  EXPECT_TRUE(Ejected().empty());
  SetObjects({{kRow + "3.1", "string", "BBBBBBBBBBBB0002"},
              {kRow + "3.2", "string", "AAAAAAAAAAAA0001"},
              {kRow + "9.1", "integer", "17"},
              {kRow + "9.2", "integer", "5"}});
  Statmon::TrackDeviceJobs(port_);  // the first starts; the walk stops at it
  EXPECT_EQ(port_->jobHead->jobName[0], 0);
  Statmon::TrackDeviceJobs(port_);  // now the second matches, ended: both end
  EXPECT_EQ(Ejected(), (std::vector<DWORD>{a, b}));
}

TEST_F(NetworkJobTest, MisbehavingTablesEndNothing) {
  DWORD a = Track("AAAAAAAAAAAA0001");
  struct Case {
    const char* what;
    std::vector<std::array<std::string, 3>> objects;
  } cases[] = {
      {"integer identifiers", {{kRow + "3.1", "integer", "17"}, {kRow + "9.1", "integer", "17"}}},
      {"no column arc", {{"1.3.6.1.4.1.32473.8.59.6.1.1", "string", "AAAAAAAAAAAA0001"}}},
      {"text state", {{kRow + "3.1", "string", "AAAAAAAAAAAA0001"}, {kRow + "9.1", "string", "17"}}},
      {"stops mid-walk", {{kRow + "3.1", "none", ""}, {kRow + "3.2", "string", "AAAAAAAAAAAA0001"}}},
  };
  for (const Case& c : cases) {
    SetObjects(c.objects);
    Statmon::TrackDeviceJobs(port_);
    EXPECT_TRUE(Ejected().empty()) << c.what;
    ASSERT_NE(port_->jobHead, nullptr) << c.what;
    EXPECT_EQ(port_->jobHead->jobId, a);
    EXPECT_EQ(port_->jobHead->flags & Statmon::kJobEndedOnDevice, 0u) << c.what;
  }
  // The next cycle with a sound table ends it.
  SetObjects({{kRow + "3.1", "string", "AAAAAAAAAAAA0001"}, {kRow + "9.1", "integer", "17"}});
  Statmon::TrackDeviceJobs(port_);
  EXPECT_EQ(Ejected(), (std::vector<DWORD>{a}));
}

// The agent serves the printer-MIB general table with the printer's row 1,
// as a printer does.
TEST_F(NetworkJobTest, ConsoleLanguageIsReadFromThePrintersRow) {
  const std::string column = Statmon::kConsoleLanguageColumn;
  SetObjects({{column + ".1", "integer", "7"}, {"1.3.6.1.2.1.43.5.1.1.11.1", "integer", "1"}});
  const std::string port = std::to_string(agent_->port());
  EXPECT_EQ(Tool({"/usr/bin/snmpget", "-v1", "-c", "public", "-On", "-Oqv", "127.0.0.1:" + port, "." + column + ".1"}),
            "7\n");
  port_->displayLang = 3;
  EXPECT_EQ(Statmon::ReadConsoleLanguage(port_), 1);
  EXPECT_EQ(port_->displayLang, 7);
  EXPECT_EQ(port_->displayLangStatus, 0);
  EXPECT_EQ(ValueOf(port_, "DisplayLang"), "");  // no client asked
  port_->clientRequest = 1;
  EXPECT_EQ(Statmon::ReadConsoleLanguage(port_), 1);
  EXPECT_EQ(Words(port_, "DisplayLang"), (std::vector<DWORD>{7}));
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 0);
}

// An agent without the object answers "no such object": that answer, and
// the retry that follows it, leave the method that works for every other
// object.
TEST_F(NetworkJobTest, AMissingObjectLeavesTheRequestMethod) {
  SetObjects({{Statmon::kConsoleLanguageColumn, "integer", "9"}});
  port_->displayLang = 7;
  auto c = Client("127.0.0.1");
  ASSERT_NE(c, nullptr);
  char text[256] = {};
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 0);
  EXPECT_EQ(Statmon::ReadConsoleLanguage(port_), 0);
  EXPECT_EQ(port_->displayLangStatus, 1906);
  EXPECT_EQ(port_->displayLang, 7);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 0);
  // The next request goes out as a community request first: it answers
  // without waiting out an SNMPv3 time-out.
  uint64_t start = GetTickCount64();
  ASSERT_EQ(Statmon::SnmpGet(c.get(), text, nullptr, Statmon::kDeviceIdOid), 1);
  EXPECT_LT(GetTickCount64() - start, 3000u);
  EXPECT_EQ(Statmon::SnmpRequestMethod(), 0);
}

TEST_F(NetworkJobTest, RefreshOnANetworkPortReadsTheConsoleLanguage) {
  Statmon::InstallPrinterDataParts();
  Statmon::InstallToolBoxParts();
  SetObjects({{std::string(Statmon::kConsoleLanguageColumn) + ".1", "integer", "12"}});
  Stand::StatusMgr::SetItem(u"N1", "RefreshStatus", "DisplayLang");
  LONG v = 0x5555;
  DWORD size = 0;
  std::u16string name = u"Refresh:N1";
  host_.Table()->pfnGetPrinterDataFromPort(port_, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(&v), 4, &size);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(port_->displayLang, 12);
  EXPECT_EQ(port_->displayLangStatus, 0);
}

TEST_F(NetworkPortTest, NetworkJobFromHeaderToEject) {
  Statmon::InstallReplyParts();
  Statmon::InstallNetworkJobParts();
  uint64_t threads = 0;
  Statmon::PortRecord* p = OpenNetworkPort(true, &threads);  // identified by SNMP
  ASSERT_NE(p, nullptr);
  ScriptClientId();
  DWORD job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
  Stand::TakeSetJobCalls();
  Stand::StatusMgr::TakeUpdates();
  ASSERT_TRUE(host_.PrintJob(p, u"N1", job, u"Doc", {"page"}));
  const std::string& id = kScriptedClientId;
  ASSERT_TRUE(device_->WaitConnections(1));
  EXPECT_EQ(device_->Connections()[0], kUel + "@PJL SET JOBATTR=\"@JCID=" + id + "\"\r\npage");

  auto records = [] {
    std::vector<std::string> r;
    for (const auto& u : Stand::StatusMgr::TakeUpdates())
      if (u.item == "PrintingJobInfo2") r.push_back(u.bytes);
    return r;
  };
  auto ejected = [job] {
    size_t n = 0;
    for (const auto& c : Stand::TakeSetJobCalls()) n += c.command == JOB_CONTROL_LAST_PAGE_EJECTED && c.jobId == job;
    return n;
  };
  records();
  size_t early = ejected();
  // Listed: reported started through the polling cycle's hook.
  SetObjects({{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "integer", "5"}});
  Statmon::GetSeams().trackNetworkJobs(p);
  std::vector<std::string> started = records();
  ASSERT_FALSE(started.empty());
  DWORD reportedJob = 0;
  memcpy(&reportedJob, started.back().data() + 288, 4);
  EXPECT_EQ(reportedJob, job);
  size_t total = early + ejected();
  // State 17: ended; over the whole job the spooler hears of one
  // LAST_PAGE_EJECTED (the job flow sends it at EndDocPort already).
  SetObjects({{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "integer", "17"}});
  Statmon::GetSeams().trackNetworkJobs(p);
  EXPECT_FALSE(records().empty());
  EXPECT_EQ(p->jobHead, nullptr);
  Statmon::GetSeams().trackNetworkJobs(p);
  EXPECT_EQ(total + ejected(), 1u);

  ASSERT_TRUE(host_.ClosePort(p));
  open_.clear();
  // Every thread the port started has ended with it.
  EXPECT_TRUE(Stand::WaitThreadsEndedSince(threads, 2000)) << Stand::ThreadsRunningSince(threads);
}

// The same job followed by the running polling thread: its cycles find the
// job listed, then ended.
TEST_F(NetworkPortTest, NetworkJobFollowedByThePollingThread) {
  Statmon::InstallReplyParts();
  Statmon::InstallNetworkJobParts();
  Statmon::InstallPollingParts();
  uint64_t threads = 0;
  Statmon::PortRecord* p = OpenNetworkPort(true, &threads);
  ASSERT_NE(p, nullptr);
  ScriptClientId();
  DWORD job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
  Stand::TakeSetJobCalls();
  Stand::StatusMgr::TakeUpdates();
  ASSERT_TRUE(host_.PrintJob(p, u"N1", job, u"Doc", {"page"}));
  const std::string& id = kScriptedClientId;
  ASSERT_TRUE(device_->WaitConnections(1));
  size_t ejected = 0;
  std::vector<DWORD> reported;  // job ids of the "PrintingJobInfo2" records
  auto take = [&] {
    for (const auto& c : Stand::TakeSetJobCalls()) ejected += c.command == JOB_CONTROL_LAST_PAGE_EJECTED && c.jobId == job;
    for (const auto& u : Stand::StatusMgr::TakeUpdates()) {
      if (u.item != "PrintingJobInfo2" || u.bytes.size() < 292) continue;
      DWORD r = 0;
      memcpy(&r, u.bytes.data() + 288, 4);
      reported.push_back(r);
    }
  };
  auto held = [&](const std::function<void()>& change) {
    ASSERT_EQ(WaitForSingleObject(p->portMutex, 30000), WAIT_OBJECT_0);
    change();
    ReleaseMutex(p->portMutex);
  };
  auto within = [&](DWORD ms, const std::function<bool()>& done) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
      bool met = false;
      held([&] { met = done(); });
      if (met) return true;
      Sleep(50);
    }
    return false;
  };
  take();
  SetObjects({{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "integer", "5"}});
  held([&] { p->pollActive = 1; });
  if (!(p->state & Statmon::kPollRunning)) {
    ASSERT_TRUE(Statmon::StartPollingThread(p));
  }
  ASSERT_TRUE(within(20000, [&] {
    take();
    return std::find(reported.begin(), reported.end(), job) != reported.end();
  }));
  ASSERT_NE(p->jobHead, nullptr);
  SetObjects({{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "integer", "17"}});
  held([&] { SetEvent(p->pollEvent); });
  EXPECT_TRUE(within(20000, [&] { return p->jobHead == nullptr; }));
  held([&] {
    p->pollActive = 0;
    p->jobPollRequest = 0;
    if (p->pollEvent) SetEvent(p->pollEvent);
  });
  EXPECT_EQ(WaitForSingleObject(p->pollStopped, 40000), WAIT_OBJECT_0);
  take();
  EXPECT_EQ(ejected, 1u);
  ASSERT_TRUE(host_.ClosePort(p));
  open_.clear();
  // Every thread the port started has ended with it.
  EXPECT_TRUE(Stand::WaitThreadsEndedSince(threads, 2000)) << Stand::ThreadsRunningSince(threads);
}

// A device whose job table misbehaves before it answers soundly: the job gets
// the same SetJobW notices as on a device that answered soundly throughout.
TEST_F(NetworkPortTest, MisbehavingDeviceGivesTheNoticesOfACleanRun) {
  Statmon::InstallReplyParts();
  Statmon::InstallNetworkJobParts();
  Statmon::PortRecord* p = OpenNetworkPort(true);
  ASSERT_NE(p, nullptr);
  using Objects = std::vector<std::array<std::string, 3>>;
  struct Notice {
    std::string during;  // the step after which the spooler heard it
    DWORD level, command;
    BOOL result;
    bool operator==(const Notice&) const = default;
  };
  unsigned short n = 0;
  auto run = [&](bool misbehave) {
    GUID g{0x12345678, 0x9ABC, ++n, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    Stand::ScriptGuids({g});
    DWORD job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
    Stand::TakeSetJobCalls();
    std::vector<Notice> notices;
    auto take = [&](const char* during) {
      for (const auto& c : Stand::TakeSetJobCalls()) {
        EXPECT_EQ(c.jobId, job);
        notices.push_back({during, c.level, c.command, c.result});
      }
    };
    EXPECT_TRUE(host_.PrintJob(p, u"N1", job, u"Doc", {"page"}));
    take("print");
    EXPECT_NE(p->jobTail, nullptr);
    std::string id = p->jobTail ? p->jobTail->endName : "";
    EXPECT_EQ(id.size(), 31u);
    auto cycle = [&](const char* during, const Objects& objects) {
      SetObjects(objects);
      Statmon::GetSeams().trackNetworkJobs(p);
      take(during);
    };
    if (misbehave) {
      const Objects faults[] = {
          {{kRowPrefix + "3.1", "integer", "17"}, {kRowPrefix + "9.1", "integer", "17"}},
          {{"1.3.6.1.4.1.32473.8.59.6.1.1", "string", id}},
          {{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "string", "17"}},
          {{kRowPrefix + "3.1", "none", ""}, {kRowPrefix + "3.2", "string", id}},
      };
      for (const Objects& f : faults) {
        cycle("fault", f);
        EXPECT_NE(p->jobHead, nullptr);
      }
    }
    cycle("listed", {{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "integer", "5"}});
    cycle("ended", {{kRowPrefix + "3.1", "string", id}, {kRowPrefix + "9.1", "integer", "17"}});
    cycle("after", {});
    EXPECT_EQ(p->jobHead, nullptr);
    return notices;
  };
  std::vector<Notice> clean = run(false);
  EXPECT_EQ(std::count_if(clean.begin(), clean.end(),
                          [](const Notice& c) { return c.command == JOB_CONTROL_LAST_PAGE_EJECTED; }),
            1);
  std::vector<Notice> faulty = run(true);
  EXPECT_EQ(faulty, clean);
  ASSERT_TRUE(device_->WaitConnections(2));
}

}  // namespace
}  // namespace StatmonTest
