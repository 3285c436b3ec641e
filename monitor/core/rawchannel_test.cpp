// The raw channel against a listener standing for the device's print port:
// one-shot requests, the kept channel's keep-alive, and a name with two
// addresses.
#include "rawchannel.h"

#include "portio.h"
#include "printerdata.h"
#include "stand/monitor.h"
#include "statusmgr/stand.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <string>

#include "stand/clock.h"
#include "stand/tcp_listener.h"
#include "stand/winsock.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

const std::string kKeepAlive = "\x1b%-12345X@PJL\r\n\x1b%-12345X";

class RawChannelTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
    Statmon::SetRawPort(device_.port());
  }
  void SetConnectTime(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"ConnectTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  Stand::TcpListener device_;
};

TEST_F(RawChannelTest, RequestReturnsTheReplyAndWhatArrivedBeforeAClose) {
  struct Case {
    std::string reply;
    size_t expected;
  } cases[] = {
      {"@PJL INFO ID\r\n\"R900n\"\r\n\f", 24},
      {"half a rep", 10},                 // closed mid-reply
      {std::string(10000, 'x'), 8191},    // a flood is cut to the buffer
  };
  for (const Case& c : cases) {
    device_.SetResponder([&](const std::string&) { return Stand::TcpListener::Reply{c.reply, true}; });
    char reply[8192];
    DWORD got = 0;
    std::string request = "\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X";
    Statmon::RawRequest("127.0.0.1", request.data(), static_cast<DWORD>(request.size()), reply, 8191, &got);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(std::string(reply, got), c.reply.substr(0, c.expected));
  }
  ASSERT_TRUE(device_.WaitConnections(3));
  EXPECT_EQ(device_.Connections()[0], "\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X");
}

// The socket waits run in real time: the cases below shorten the time-outs
// (10000 ms each) to this, keeping the same bounds relative to it.
constexpr DWORD kShortTimeout = 2000;

TEST_F(RawChannelTest, DeviceKeepingTheConnectionOpenEndsAtTheReceiveTimeOut) {
  EXPECT_EQ(Statmon::RawReceiveTimeout(), 10000u);
  EXPECT_EQ(Statmon::RawConnectTimeout(), 10000u);
  Statmon::SetRawTimeouts(kShortTimeout, 0);
  Stand::SetClockMode(Stand::ClockMode::Real);
  device_.SetResponder([](const std::string&) { return Stand::TcpListener::Reply{"partial", false}; });
  char reply[64];
  DWORD got = 0;
  uint64_t start = GetTickCount64();
  EXPECT_FALSE(Statmon::RawRequest("127.0.0.1", "ask", 3, reply, sizeof reply, &got));
  uint64_t took = GetTickCount64() - start;
  EXPECT_EQ(std::string(reply, got), "partial");
  EXPECT_GE(took, kShortTimeout);
  EXPECT_LT(took, 2 * kShortTimeout);
}

// A PJL query ends with its replies' form feeds, though the device keeps
// the connection open.
TEST_F(RawChannelTest, APjlQueryEndsWithItsReplies) {
  Stand::SetClockMode(Stand::ClockMode::Real);
  const std::string replies = "@PJL INFO ID\r\n\"R900n\"\r\n\f@PJL INFO PAGECOUNT\r\nPAGECOUNT=12\r\n\f";
  device_.SetResponder([&](const std::string&) { return Stand::TcpListener::Reply{replies, false}; });
  char reply[256];
  DWORD got = 0;
  const std::string request = "\x1b%-12345X@PJL INFO ID\r\n@PJL INFO PAGECOUNT\r\n\x1b%-12345X";
  uint64_t start = GetTickCount64();
  EXPECT_TRUE(Statmon::RawRequest("127.0.0.1", request.data(), static_cast<DWORD>(request.size()), reply,
                                  sizeof reply, &got));
  EXPECT_LT(GetTickCount64() - start, 3000u);
  EXPECT_EQ(std::string(reply, got), replies);
}

TEST_F(RawChannelTest, KeptChannelSendsTheKeepAliveEveryPeriod) {
  struct Case {
    bool set;
    DWORD connectTime;
    DWORD period;
  } cases[] = {{false, 0, 5}, {true, 0, 5}, {true, 5000, 1000}, {true, 7, 7}};
  size_t connections = 0;
  for (const Case& c : cases) {
    if (c.set) SetConnectTime(c.connectTime);
    Statmon::RawChannel* channel = nullptr;
    ASSERT_TRUE(Statmon::RawOpen(&channel, "127.0.0.1", TRUE));
    EXPECT_EQ(Statmon::RawKeepAlivePeriod(channel), c.period);
    char buffer[16];
    // Each silent read waits five seconds; two periods and a bit.
    while (Statmon::RawWaits(channel) <= 2 * c.period) {
      DWORD got = 0;
      Statmon::RawReceive(channel, buffer, sizeof buffer, &got);
      ASSERT_EQ(got, 0u);
    }
    Statmon::RawClose(channel);
    ASSERT_TRUE(device_.WaitConnections(++connections));
    EXPECT_EQ(device_.Connections().back(), kKeepAlive + kKeepAlive) << c.connectTime;
  }
}

TEST_F(RawChannelTest, WithoutKeepAliveOneReadAndBackAtOnce) {
  Statmon::RawChannel* channel = nullptr;
  ASSERT_TRUE(Statmon::RawOpen(&channel, "127.0.0.1", FALSE));
  char buffer[16];
  DWORD got = 0;
  uint64_t start = Stand::NowTicks();
  EXPECT_FALSE(Statmon::RawReceive(channel, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Stand::NowTicks(), start);
  EXPECT_EQ(Statmon::RawWaits(channel), 0u);
  EXPECT_EQ(Statmon::RawLastError(channel), 0);  // would-block is no error
  // The kept channel carries a request and collects the reply.
  device_.SetResponder([](const std::string& got) {
    return Stand::TcpListener::Reply{got == "status?" ? "ready" : "", false};
  });
  ASSERT_TRUE(Statmon::RawSendOn(channel, "status?", 7));
  ASSERT_TRUE(device_.WaitReplies(1));
  char reply[16];
  DWORD length = 0;
  EXPECT_TRUE(Statmon::RawCollect(channel, reply, sizeof reply, &length));
  EXPECT_EQ(std::string(reply, length), "ready");
  EXPECT_TRUE(Statmon::RawClose(channel));
  EXPECT_TRUE(Statmon::RawClose(nullptr));
}

TEST_F(RawChannelTest, RefusedFirstAddressIsClosedBeforeTheSecond) {
  // ::1 and 127.0.0.2 have no listener on the port: both refuse, and no
  // socket of theirs stays open (the listener's own sockets are not in play).
  Stand::AddHost("refusing", {"::1", "127.0.0.2"});
  Statmon::RawChannel* channel = Statmon::RawChannelCreate(TRUE, TRUE);
  std::vector<UINT_PTR> before = Stand::OpenSocketsOfThisThread();
  EXPECT_FALSE(Statmon::RawConnect(channel, "refusing"));
  EXPECT_EQ(Stand::OpenSocketsOfThisThread(), before);
  EXPECT_NE(Statmon::RawLastError(channel), 0);
  // The second address is tried after a refused first one.
  Stand::AddHost("printer1", {"::1", "127.0.0.1"});
  EXPECT_TRUE(Statmon::RawConnect(channel, "printer1"));
  Statmon::RawChannelDestroy(channel);
  // A name that does not resolve.
  channel = Statmon::RawChannelCreate(TRUE, TRUE);
  EXPECT_FALSE(Statmon::RawConnect(channel, "nowhere"));
  EXPECT_NE(Statmon::RawLastError(channel), 0);
  Statmon::RawChannelDestroy(channel);
}

// Whether a connect from this host to 127.0.0.2:port is still pending.
bool ConnectPendingTo(uint16_t port) {
  char wanted[16];
  snprintf(wanted, sizeof wanted, "0200007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string sl, local, remote, state;
  std::string line;
  std::getline(table, line);
  while (table >> sl >> local >> remote >> state) {
    if (remote == wanted && state == "02") return true;  // SYN_SENT
    std::getline(table, line);
  }
  return false;
}

TEST_F(RawChannelTest, ConnectThatNeverCompletesGivesUpAndTriesTheNextAddress) {
  // 127.0.0.2 listens on the device's port but its accept queue is full
  // (backlog 0, one connection never accepted): further SYNs are dropped
  // and a connect to it stays pending.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(device_.port());
  address.sin_addr.s_addr = inet_addr("127.0.0.2");
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 0), 0);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pollfd queued{silent, POLLIN, 0};
  ASSERT_EQ(::poll(&queued, 1, 5000), 1);  // the filler sits in the accept queue

  Statmon::SetRawTimeouts(0, kShortTimeout);
  Stand::SetClockMode(Stand::ClockMode::Real);
  Stand::AddHost("printer2", {"127.0.0.2", "127.0.0.1"});
  Statmon::RawChannel* channel = Statmon::RawChannelCreate(TRUE, TRUE);
  std::thread watch([&] {
    // The first address's connect shows as pending until it is given up.
    bool pending = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(9);
         !(pending = ConnectPendingTo(device_.port())) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(pending) << "the first connect should hang";
  });
  uint64_t start = GetTickCount64();
  EXPECT_TRUE(Statmon::RawConnect(channel, "printer2"));
  uint64_t took = GetTickCount64() - start;
  watch.join();
  EXPECT_GE(took, kShortTimeout);
  EXPECT_LT(took, kShortTimeout + 2000);
  // The pending socket was closed, not left behind; the second address answered.
  EXPECT_FALSE(ConnectPendingTo(device_.port()));
  EXPECT_TRUE(Statmon::RawSend(channel, "hello", 5));
  Statmon::RawChannelDestroy(channel);
  ASSERT_TRUE(device_.WaitConnections(1));
  EXPECT_EQ(device_.Connections()[0], "hello");
  ::close(filler);
  ::close(silent);
}

// "ToolBox" requests of a printer on a Standard TCP/IP port.
class NetworkToolBoxTest : public RawChannelTest {
 protected:
  void SetUp() override {
    RawChannelTest::SetUp();
    Statmon::InstallPortParts();
    Statmon::InstallPrinterDataParts();
    Statmon::InstallToolBoxParts();
    Statmon::GetSeams().queryDevice = [](Statmon::PortRecord*) { return TRUE; };
    Stand::SetPorts({{u"IP_127.0.0.1", u"TCPMON.DLL", u"", u"127.0.0.1"}});
    InstallPrinter(u"N1", u"IP_127.0.0.1");
    Stand::AddFakePort(u"IP_127.0.0.1");
    port_ = OpenAdded(u"IP_127.0.0.1", u"N1");
    ASSERT_NE(port_, nullptr);
    ASSERT_TRUE(port_->portKind & Statmon::kNetworkPort);
    port_->modelMask = kModelMask;
    Link(port_, u"N1");
    Put(port_, "PrinterStatus", Bytes({0, 0, 0}));
  }
  LONG Ask(const std::u16string& name) {
    LONG v = 0x5555;
    DWORD size = 0;
    host_.Table()->pfnGetPrinterDataFromPort(port_, 0, const_cast<LPWSTR>(name.c_str()), nullptr, 0,
                                             reinterpret_cast<LPWSTR>(&v), 4, &size);
    return v;
  }
  std::string Item(const char* name) {
    auto v = Stand::StatusMgr::GetItem(u"N1", name);
    return v ? std::string(v->begin(), v->end()) : "<none>";
  }
  LONG Result() {
    std::string r = Item("RWResult");
    LONG v = 0x5555;
    if (r.size() == 4) memcpy(&v, r.data(), 4);
    return v;
  }
  Statmon::PortRecord* port_ = nullptr;
};

TEST_F(NetworkToolBoxTest, ExchangeCarriesTheRequestAndTheReply) {
  struct Case {
    std::string reply;
    LONG result;
    std::string value;
  } cases[] = {
      {"TB-REPLY", 0, std::string("TB-REPLY") + '\0'},
      {"", 1, std::string(1, '\0')},                                // closed without a byte
      {std::string(9000, 'f'), 0, std::string(8191, 'f') + '\0'},   // a flood
  };
  size_t n = 0;
  for (const Case& c : cases) {
    device_.SetResponder([&](const std::string&) { return Stand::TcpListener::Reply{c.reply, true}; });
    Stand::StatusMgr::SetItem(u"N1", "TBValue", "TB-REQUEST");
    EXPECT_EQ(Ask(u"ToolBox:N1"), c.result);
    EXPECT_EQ(Result(), c.result);
    EXPECT_EQ(Item("TBValue"), c.value);
    ASSERT_TRUE(device_.WaitConnections(++n));
    EXPECT_EQ(device_.Connections().back(), "TB-REQUEST");
  }
}

// A "ToolBox:" request to a device that takes it and never answers: the
// port is free again within the request's time-out (from the send), not held
// through the one-second pause before the first read as well, and the tool
// gets result 1.
TEST_F(NetworkToolBoxTest, ASilentDeviceHoldsThePortNoLongerThanTheRequestsTimeOut) {
  Statmon::SetRawTimeouts(kShortTimeout, 0);
  Stand::SetClockMode(Stand::ClockMode::Real);
  std::promise<void> asked;
  std::future<void> heard = asked.get_future();
  std::atomic<bool> once{false};
  device_.SetResponder([&](const std::string&) {
    if (!once.exchange(true)) asked.set_value();
    return Stand::TcpListener::Reply{"", false};
  });
  Stand::StatusMgr::SetItem(u"N1", "TBValue", "TB-REQUEST");
  LONG answer = 0x5555;
  std::thread tool([&] { answer = Ask(u"ToolBox:N1"); });
  ASSERT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Our wait starts a moment after the send: that moment is the only slack,
  // kept below the second the port used to be held past the time-out.
  EXPECT_EQ(WaitForSingleObject(port_->portMutex, kShortTimeout + 800), DWORD(WAIT_OBJECT_0));
  ReleaseMutex(port_->portMutex);
  tool.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Item("TBValue"), std::string(1, '\0'));
}

// "GetPJL:" on a printer that keeps port 9100 open: the request, and the
// port's mutex with it, ends when the reply is complete.
TEST_F(NetworkToolBoxTest, GetPjlEndsWithTheReplyNotTheConnection) {
  Stand::SetClockMode(Stand::ClockMode::Real);
  device_.SetResponder(
      [](const std::string&) { return Stand::TcpListener::Reply{"@PJL INFO ID\r\n\"R900n\"\r\n\f", false}; });
  Statmon::InstallRawParts();
  // The client packs the command's 8-bit characters into the name.
  std::string narrow = "\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X";
  std::u16string value = u"GetPJL:";
  value.resize(7 + (narrow.size() + 2) / 2, u'\0');
  memcpy(value.data() + 7, narrow.data(), narrow.size());
  char out[64] = {};
  DWORD size = 0;
  uint64_t start = GetTickCount64();
  host_.Table()->pfnGetPrinterDataFromPort(port_, 0, value.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out),
                                           sizeof out, &size);
  const uint64_t took = GetTickCount64() - start;
  EXPECT_LT(took, 3000u);
  EXPECT_STREQ(out, "@PJL INFO ID\r\n\"R900n\"\r\n\f");
  // Nobody waits for the port afterwards.
  EXPECT_EQ(WaitForSingleObject(port_->portMutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ReleaseMutex(port_->portMutex);
}

TEST_F(NetworkToolBoxTest, KeptConversationAndItsLapse) {
  device_.SetResponder([](const std::string& got) {
    return Stand::TcpListener::Reply{got.size() >= 5 && got.substr(got.size() - 5) == "STAT?" ? "STAT!" : "", false};
  });
  Ask(u"ToolBoxUstatusStart:N1");
  EXPECT_EQ(Result(), 0);
  ASSERT_NE(port_->rawChannel, nullptr);
  void* first = port_->rawChannel;
  Ask(u"ToolBoxUstatusStart:N1");
  EXPECT_EQ(Result(), -38);
  EXPECT_EQ(port_->rawChannel, first);
  Stand::StatusMgr::SetItem(u"N1", "ToolBoxUstatusRead", "STAT?");
  Ask(u"ToolBoxUstatusRead:N1");
  EXPECT_EQ(Result(), 0);
  ASSERT_TRUE(device_.WaitReplies(1));
  Stand::StatusMgr::SetItem(u"N1", "ToolBoxUstatusRead", "GetResponse");
  Ask(u"ToolBoxUstatusRead:N1");
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Item("TBValue"), std::string("STAT!") + '\0');
  // Left open: after 120 s without a request the conversation lapses.
  Stand::AdvanceClock(119000);
  EXPECT_EQ(port_->busy, 1);
  Statmon::ExpireToolBox(port_);
  EXPECT_EQ(port_->busy, 1);
  Stand::AdvanceClock(1000);
  DWORD job = Stand::QueueSpoolJob(u"N1", u"Doc", u"anna", 0);
  std::u16string name = u"Doc", type = u"RAW";
  DOC_INFO_1W info{name.data(), nullptr, type.data()};
  EXPECT_TRUE(host_.Table()->pfnStartDocPort(port_, const_cast<LPWSTR>(u"N1"), job, 1,
                                             reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(port_->rawChannel, nullptr);
  host_.Table()->pfnEndDocPort(port_);
}

}  // namespace
}  // namespace StatmonTest

namespace StatmonTest {
namespace {

TEST_F(NetworkToolBoxTest, ExchangeWithoutReplyAndAConversationWithoutKeepAlive) {
  // "ToolBox2:" sends its own item and writes no reply back.
  device_.SetResponder([](const std::string&) { return Stand::TcpListener::Reply{"IGNORED", true}; });
  Stand::StatusMgr::SetItem(u"N1", "TBValue", "OLD");
  Stand::StatusMgr::SetItem(u"N1", "TBValue2", "TB2-REQUEST");
  EXPECT_EQ(Ask(u"ToolBox2:N1"), 0);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Item("TBValue"), "OLD");
  ASSERT_TRUE(device_.WaitConnections(1));
  EXPECT_EQ(device_.Connections().back(), "TB2-REQUEST");
  EXPECT_EQ(port_->busy, 0);

  // "_Send:" keeps a channel without keep-alive: the device hears only the request.
  device_.SetResponder([](const std::string&) { return Stand::TcpListener::Reply{"", false}; });
  Ask(u"ToolBoxUstatusStart_Send:N1");
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(port_->busy, 1);
  ASSERT_NE(port_->rawChannel, nullptr);
  Stand::AdvanceClock(12000);
  Stand::StatusMgr::SetItem(u"N1", "ToolBoxUstatusRead", "SEND-ONLY");
  Ask(u"ToolBoxUstatusRead:N1");
  EXPECT_EQ(Result(), 0);
  // Asking for the reply reads once and is back at once: nothing came.
  Stand::StatusMgr::SetItem(u"N1", "ToolBoxUstatusRead", "GetResponse");
  uint64_t before = Stand::NowTicks();
  Ask(u"ToolBoxUstatusRead:N1");
  EXPECT_EQ(Result(), 1);
  EXPECT_LT(Stand::NowTicks() - before, 1000u);  // a kept channel would wait its seconds
  Ask(u"ToolBoxUstatusEnd:N1");
  EXPECT_EQ(port_->busy, 0);
  EXPECT_EQ(port_->rawChannel, nullptr);
  ASSERT_TRUE(device_.WaitConnections(2));
  for (int i = 0; i < 50 && device_.Connections().back().size() < 9; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(device_.Connections().back(), "SEND-ONLY");
}

}  // namespace
}  // namespace StatmonTest

namespace StatmonTest {
namespace {

TEST_F(NetworkToolBoxTest, ClosePortClosesAConversationLeftOpen) {
  Ask(u"ToolBoxUstatusStart:N1");
  ASSERT_EQ(Result(), 0);
  ASSERT_NE(port_->rawChannel, nullptr);
  Stand::StatusMgr::SetItem(u"N1", "ToolBoxUstatusRead", "STAT?");
  Ask(u"ToolBoxUstatusRead:N1");
  EXPECT_TRUE(device_.Connections().empty());  // the conversation's connection is open
  ASSERT_TRUE(host_.ClosePort(port_));
  open_.clear();
  // The kept channel's socket is closed with the port: the device sees its
  // connection end, with what the conversation sent.
  ASSERT_TRUE(device_.WaitConnections(1));
  EXPECT_NE(device_.Connections().back().find("STAT?"), std::string::npos);
}

}  // namespace
}  // namespace StatmonTest
