// Sockets on loopback only (127.0.0.1 and ::1), the service count, the
// pseudo-modules and the Windows values and layouts.
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "stand/modules.h"
#include "stand/testing.h"
#include "stand/winsock.h"
#include "win/modules.h"
#include "win/winsock.h"

namespace {

// Leaves Winsock unstarted, for tests that check the calls before WSAStartup or count starts and
// cleanups from zero.
class WinsockBare : public Stand::MachineTest {};

// Holds one WSAStartup for the length of a test. Because the last WSACleanup closes the process's
// sockets, the tests here may leave their own open, even when an assertion returns early.
class WinsockTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    WSACleanup();
    MachineTest::TearDown();
  }
};

// Takes the port in host order and converts it. Port 0 lets bind choose a free one, which PortOf
// then reads back.
SOCKADDR_IN Loopback4(u_short port = 0) {
  SOCKADDR_IN a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The address is ::1: 15 zero bytes from the initializer and a last byte of 1.
SOCKADDR_IN6 Loopback6(u_short port = 0) {
  SOCKADDR_IN6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr.s6_addr[15] = 1;
  return a;
}

// A UDP socket bound to loopback on a port of the system's choice.
SOCKET BoundUdp(int af = AF_INET) {
  // The caller owns the socket; what it does not close goes with the fixture's WSACleanup.
  // Failures are EXPECTs, since a helper that returns a value cannot use ASSERT.
  SOCKET s = socket(af, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(s, INVALID_SOCKET);
  if (af == AF_INET) {
    SOCKADDR_IN a = Loopback4();
    EXPECT_EQ(bind(s, (sockaddr*)&a, sizeof(a)), 0);
  } else {
    SOCKADDR_IN6 a = Loopback6();
    EXPECT_EQ(bind(s, (sockaddr*)&a, sizeof(a)), 0);
  }
  return s;
}

// Returns the port in host order. The socket must be bound, as getsockname fails with WSAEINVAL
// before that.
u_short PortOf(SOCKET s) {
  SOCKADDR_STORAGE ss{};
  int len = sizeof(ss);
  EXPECT_EQ(getsockname(s, (sockaddr*)&ss, &len), 0);
  return ntohs(((SOCKADDR_IN*)&ss)->sin_port);  // same offset for both families
}

// Puts a time limit on waits that would otherwise hang the test in a blocking receive.
// Milliseconds are split into seconds and microseconds: 2500 becomes 2 and 500000. The first
// argument of select is ignored by Winsock, hence 0.
bool WaitReadable(SOCKET s, LONG ms) {
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(0, &r, nullptr, nullptr, &tv) == 1 && FD_ISSET(s, &r);
}

TEST(WinsockLayout, WindowsValuesOfTheConstants) {
  // Both sides are long long so that -1 and 0x8004667E fit one table without a change of sign.
  struct {
    long long value, windows;
  } table[] = {
      {AF_INET, 2}, {AF_INET6, 23}, {AF_IPX, 6}, {SOCK_STREAM, 1}, {SOCK_DGRAM, 2}, {IPPROTO_UDP, 17},
      {IPPROTO_IP, 0}, {IPPROTO_IPV6, 41}, {NSPROTO_IPX, 1000}, {SOL_SOCKET, 0xFFFF}, {SO_BROADCAST, 0x20},
      {SO_REUSEADDR, 4}, {SO_RCVTIMEO, 0x1006}, {SO_SNDTIMEO, 0x1005}, {IP_ADD_MEMBERSHIP, 12},
      {IPV6_ADD_MEMBERSHIP, 12}, {IP_MULTICAST_TTL, 10}, {NI_NOFQDN, 1}, {NI_NUMERICHOST, 2}, {NI_NAMEREQD, 4},
      {NI_NUMERICSERV, 8}, {NI_DGRAM, 16}, {AI_PASSIVE, 1}, {AI_CANONNAME, 2}, {AI_NUMERICHOST, 4},
      {FIONBIO, 0x8004667E}, {SOCKET_ERROR, -1}, {WSAEWOULDBLOCK, 10035}, {WSAEINPROGRESS, 10036},
      {WSAENOTSOCK, 10038}, {WSAEMSGSIZE, 10040}, {WSAEAFNOSUPPORT, 10047}, {WSAEADDRINUSE, 10048},
      {WSAEADDRNOTAVAIL, 10049}, {WSAECONNRESET, 10054}, {WSAETIMEDOUT, 10060}, {WSAECONNREFUSED, 10061},
      {WSANOTINITIALISED, 10093}, {WSAHOST_NOT_FOUND, 11001}, {WSANO_DATA, 11004}, {FD_SETSIZE, 64},
  };
  for (const auto& row : table) EXPECT_EQ(row.value, row.windows);
  EXPECT_EQ(INVALID_SOCKET, ~(UINT_PTR)0);
  EXPECT_EQ(sizeof(SOCKET), sizeof(void*));
  // u_long has to stay at 32 bits even where the compiler's unsigned long has 64, since addresses
  // and ioctl arguments are passed in it.
  EXPECT_EQ(sizeof(u_long), 4u);
}

TEST(WinsockLayout, ByteOrderAndAddressTexts) {
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
  // inet_addr reads more than plain dotted decimal: 0x marks hex, a leading 0 marks octal, so 010
  // is 8, and with fewer than four parts the last one fills the remaining bytes, so 127.1 is
  // 127.0.0.1. The broadcast address has the same value as the error result INADDR_NONE, and a
  // caller cannot tell them apart.
  struct {
    const char* text;
    u_long expected;  // network order, as bytes 1.2.3.4 -> 0x04030201
  } table[] = {
      {"1.2.3.4", 0x04030201u},      {"255.255.255.255", INADDR_NONE}, {"0x7f.1", 0x0100007Fu},
      {"010.0.0.1", 0x01000008u},    {"127.1", 0x0100007Fu},           {"1.2.3.256", INADDR_NONE},
      {"", INADDR_NONE},             {"1.2.3.4.5", INADDR_NONE},       {"1.2.3.4x", INADDR_NONE},
      {"printer", INADDR_NONE},
  };
  for (const auto& row : table) EXPECT_EQ(inet_addr(row.text), row.expected) << row.text;
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);

  IN_ADDR a;
  // Every width of a part, each way round.
  for (const char* text : {"0.0.0.0", "255.255.255.255", "0.9.10.99", "100.199.200.1", "7.65.109.250"}) {
    a.s_addr = inet_addr(text);
    EXPECT_STREQ(inet_ntoa(a), text);
  }
  a.s_addr = inet_addr("10.0.0.5");
  EXPECT_STREQ(inet_ntoa(a), "10.0.0.5");
  // Each thread has its own buffer.
  char* mine = inet_ntoa(a);
  std::string other;
  // The other thread formats a different address and is joined before mine is read again. With one
  // shared buffer, mine would now show 192.168.1.20.
  std::thread([&] {
    IN_ADDR b;
    b.s_addr = inet_addr("192.168.1.20");
    other = inet_ntoa(b);
  }).join();
  EXPECT_EQ(other, "192.168.1.20");
  EXPECT_STREQ(mine, "10.0.0.5");

  IN6_ADDR six;
  // Reading accepts upper case, writing gives lower case. The text needs ten bytes with its NUL,
  // so the call with five returns null.
  ASSERT_EQ(inet_pton(AF_INET6, "FE80::1:2", &six), 1);
  char text[INET6_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET6, &six, text, sizeof(text)), "fe80::1:2");
  EXPECT_EQ(inet_ntop(AF_INET6, &six, text, 5), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // Two kinds of failure: 0 means the text is not an address and -1 that the family is unknown.
  // The last error is checked for the second.
  EXPECT_EQ(inet_pton(AF_INET, "010.1.0.5x", &a), 0);
  EXPECT_EQ(inet_pton(AF_IPX, "1", &a), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(WinsockBare, StartupIsCountedAndAnswersTheVersion) {
  WSADATA data;
  // Before the first WSAStartup the calls fail with WSANOTINITIALISED. getaddrinfo returns that
  // code itself, where the others return their failure value and set the last error.
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  char name[260];
  EXPECT_EQ(gethostname(name, sizeof(name)), SOCKET_ERROR);
  ADDRINFOA* ai = nullptr;
  EXPECT_EQ(getaddrinfo("127.0.0.1", nullptr, nullptr, &ai), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  // wVersion is the version agreed on, the lower of the one asked for and 2.2: 1.1 gives 0x0101,
  // and 3.0 comes down to 0x0202. wHighVersion stays at 2.2 even for a 1.1 caller.
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(data.wHighVersion, 0x0202);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  EXPECT_STREQ(data.szDescription, "WinSock 2.0");
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  // Neither of these two refused starts counts: after five calls there are three starts, and three
  // cleanups will be needed.
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
  Stand::WinsockCounts c = Stand::GetWinsockCounts();
  EXPECT_EQ(c.startups, 3);
  EXPECT_EQ(c.active, 3);

  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  // Two of three cleanups leave the library running, so a new socket can still be made; the third
  // one ends it.
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_NE(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);  // still started once
  EXPECT_EQ(WSACleanup(), 0);
  c = Stand::GetWinsockCounts();
  EXPECT_EQ(c.cleanups, 3);
  EXPECT_EQ(c.active, 0);
  // The last cleanup closed the process's sockets.
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  // Winsock was started again just above, since otherwise the error would be WSANOTINITIALISED and
  // say nothing of the handle.
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);

  // A scripted failure comes back as the return value and must leave the count of active starts at
  // 0.
  Stand::SetWinsockCallFails("WSAStartup", WSASYSNOTREADY);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
  EXPECT_EQ(Stand::GetWinsockCounts().active, 0);
}

TEST_F(WinsockBare, PseudoModulesExportTheSetsAndHideSingleExports) {
  // The module is found without its extension and in mixed case.
  HMODULE ws2 = LoadLibraryA("Ws2_32");
  ASSERT_NE(ws2, nullptr);
  // ExportOf gives the address under which a function is exported, so these checks prove that the
  // name leads to the right function; the loop below checks just that a name is there.
  EXPECT_EQ(GetProcAddress(ws2, "getaddrinfo"), Stand::ExportOf(&getaddrinfo));
  EXPECT_EQ(GetProcAddress(ws2, "select"), Stand::ExportOf(&select));
  EXPECT_EQ(GetProcAddress(ws2, "gethostname"), Stand::ExportOf(&gethostname));
  for (const char* name : {"WSAStartup", "WSACleanup", "WSAGetLastError", "socket", "bind", "htons", "ntohs",
                           "getsockname", "gethostbyname", "getsockopt", "setsockopt", "inet_addr", "inet_ntoa",
                           "sendto", "recvfrom", "closesocket", "gethostbyaddr", "getservbyname", "getnameinfo",
                           "freeaddrinfo", "ioctlsocket", "connect", "send", "recv"})
    EXPECT_NE(GetProcAddress(ws2, name), nullptr) << name;

  // Hiding is by module and name: getaddrinfo disappears as if the DLL lacked it, while
  // getnameinfo stays. This lets a caller's fallback for older systems be tested.
  Stand::SetExportHidden(u"ws2_32.dll", "getaddrinfo", true);
  EXPECT_EQ(GetProcAddress(ws2, "getaddrinfo"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(ws2, "getnameinfo"), nullptr);
  FreeLibrary(ws2);

  // Winsock 1.1 has no protocol-independent name functions.
  HMODULE ws1 = LoadLibraryA("wsock32.dll");
  ASSERT_NE(ws1, nullptr);
  EXPECT_NE(GetProcAddress(ws1, "gethostbyname"), nullptr);
  EXPECT_EQ(GetProcAddress(ws1, "getaddrinfo"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  FreeLibrary(ws1);
}

TEST_F(WinsockTest, DatagramRoundTripOnLoopback) {
  for (int af : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(af);
    // The sender is bound as well, so that its port is known and can be compared with the one
    // recvfrom reports.
    SOCKET rx = BoundUdp(af), tx = BoundUdp(af);
    u_short port = PortOf(rx);
    EXPECT_NE(port, 0);
    SOCKADDR_STORAGE to{};
    if (af == AF_INET) *(SOCKADDR_IN*)&to = Loopback4(port);
    else *(SOCKADDR_IN6*)&to = Loopback6(port);
    // 128 is the record length the callers pass for every family.
    ASSERT_EQ(sendto(tx, "hello", 5, 0, (sockaddr*)&to, sizeof(to)), 5);
    // Waits first, so that a lost datagram fails the test instead of blocking in recvfrom.
    ASSERT_TRUE(WaitReadable(rx, 2000));
    char buf[64];
    SOCKADDR_STORAGE from{};
    int fromLen = sizeof(from);
    ASSERT_EQ(recvfrom(rx, buf, sizeof(buf), 0, (sockaddr*)&from, &fromLen), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(from.ss_family, af);
    // On return the length is that of the family's own record, 16 or 28, although 128 bytes were
    // offered.
    EXPECT_EQ(fromLen, af == AF_INET ? 16 : 28);
    EXPECT_EQ(ntohs(((SOCKADDR_IN*)&from)->sin_port), PortOf(tx));
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    ASSERT_EQ(getnameinfo((sockaddr*)&from, fromLen, host, sizeof(host), serv, sizeof(serv),
                          NI_NUMERICHOST | NI_NUMERICSERV), 0);
    EXPECT_STREQ(host, af == AF_INET ? "127.0.0.1" : "::1");
    EXPECT_EQ(std::stoi(serv), PortOf(tx));
    closesocket(rx);
    closesocket(tx);
  }
}

// Closing a socket ends a receive that another thread is blocked in (or
// about to start) on it, datagram sockets included.
TEST_F(WinsockTest, ClosingASocketEndsAReceiveOfAnotherThread) {
  SOCKET rx = BoundUdp();
  const u_short port = PortOf(rx);
  // The flag tells that the thread is running, not that it is inside recv, so the close may come
  // first. Both orders have to end in SOCKET_ERROR.
  std::atomic<bool> started{false};
  std::future<int> received = std::async(std::launch::async, [&] {
    char buf[16];
    started = true;
    return recv(rx, buf, sizeof buf, 0);
  });
  // The deadline keeps the spin from going on for good if the thread does not start.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!started && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_EQ(closesocket(rx), 0);
  // wait_for instead of get, because get would block for as long as the receive does.
  const bool ended = received.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The future comes from std::async and waits for its thread when destroyed. Without this
  // datagram to the old port, the failing ASSERT below would return and then hang there.
  if (!ended) {
    // Unblock the receive before failing, so the program can end.
    SOCKET tx = BoundUdp();
    SOCKADDR_IN to = Loopback4(port);
    sendto(tx, "x", 1, 0, (sockaddr*)&to, sizeof(to));
    closesocket(tx);
  }
  // get may be called only once the receive has ended, so this has to be an ASSERT.
  ASSERT_TRUE(ended) << "the receive went on after its socket was closed";
  EXPECT_EQ(received.get(), SOCKET_ERROR);  // WSAEINTR, or WSAENOTSOCK when closed before it began
}

TEST_F(WinsockTest, OversizedDatagramFailsWithMsgSize) {
  SOCKET rx = BoundUdp(), tx = BoundUdp();
  SOCKADDR_IN to = Loopback4(PortOf(rx));
  std::string big(100, 'x'), exact(64, 'e');
  // A running alphabet instead of one repeated letter, so that the comparison shows which 64 bytes
  // were kept.
  for (int i = 0; i < 100; ++i) big[i] = static_cast<char>('A' + i % 26);
  ASSERT_EQ(sendto(tx, big.data(), 100, 0, (sockaddr*)&to, sizeof(to)), 100);
  // The second datagram fills the buffer exactly, which is no error: WSAEMSGSIZE needs at least
  // one byte too many.
  ASSERT_EQ(sendto(tx, exact.data(), 64, 0, (sockaddr*)&to, sizeof(to)), 64);
  char buf[64];
  SOCKADDR_IN from{};
  int fromLen = sizeof(from);
  ASSERT_TRUE(WaitReadable(rx, 2000));
  EXPECT_EQ(recvfrom(rx, buf, sizeof(buf), 0, (sockaddr*)&from, &fromLen), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buf, 64), big.substr(0, 64));  // the start is kept, the rest is gone
  ASSERT_TRUE(WaitReadable(rx, 2000));
  // This receive gets the second datagram, not the other 36 bytes of the first.
  EXPECT_EQ(recvfrom(rx, buf, sizeof(buf), 0, (sockaddr*)&from, &fromLen), 64);
  EXPECT_EQ(std::string(buf, 64), exact);
}

TEST_F(WinsockTest, ReceiveTimeoutIsInMilliseconds) {
  SOCKET s = BoundUdp();
  // The option is a plain DWORD in milliseconds here, not a timeval, and it reads back as the same
  // 4 bytes.
  DWORD ms = 50;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof(ms)), 0);
  DWORD got = 0;
  int len = sizeof(got);
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (char*)&got, &len), 0);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(len, 4);
  char buf[8];
  EXPECT_EQ(recv(s, buf, sizeof(buf), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

  u_long on = 1;
  // The 50 ms timeout is still set, but a non-blocking socket returns at once, and with
  // WSAEWOULDBLOCK instead of WSAETIMEDOUT.
  ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  EXPECT_EQ(recv(s, buf, sizeof(buf), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockTest, BroadcastFlagSetAndRead) {
  SOCKET s = BoundUdp();
  // 7 is neither answer, so reading 0 proves that getsockopt wrote the whole value.
  BOOL flag = 7;
  int len = sizeof(flag);
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_BROADCAST, (char*)&flag, &len), 0);
  EXPECT_EQ(flag, 0);
  flag = 1;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char*)&flag, sizeof(flag)), 0);
  flag = 0;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_BROADCAST, (char*)&flag, &len), 0);
  EXPECT_EQ(flag, 1);
  // A length too short for the value is WSAEFAULT, while an unknown option with a good length is
  // WSAENOPROTOOPT.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char*)&flag, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, (const char*)&flag, 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  int type = 0;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, (char*)&type, &len), 0);
  EXPECT_EQ(type, SOCK_DGRAM);
}

IP_MREQ Group(const char* group) {
  IP_MREQ m{};
  m.imr_multiaddr.s_addr = inet_addr(group);
  m.imr_interface.s_addr = inet_addr("127.0.0.1");
  return m;
}

SOCKET BoundToAny() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  SOCKADDR_IN any{};
  any.sin_family = AF_INET;
  EXPECT_EQ(bind(s, (sockaddr*)&any, sizeof(any)), 0);
  return s;
}

TEST_F(WinsockTest, MulticastJoinsOnLoopback) {
  SOCKET rx = BoundToAny();
  IP_MREQ m = Group("239.255.0.1");
  ASSERT_EQ(setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char*)&m, sizeof(m)), 0);
  // The record has 8 bytes, so 7 are refused. The socket is already a member here, yet the length
  // decides the error.
  EXPECT_EQ(setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char*)&m, 7), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(setsockopt(rx, IPPROTO_IP, IP_DROP_MEMBERSHIP, (const char*)&m, sizeof(m)), 0);
  DWORD ttl = 1;
  EXPECT_EQ(setsockopt(rx, IPPROTO_IP, IP_MULTICAST_TTL, (const char*)&ttl, sizeof(ttl)), 0);

  SOCKET rx6 = socket(AF_INET6, SOCK_DGRAM, 0);
  SOCKADDR_IN6 any6{};
  any6.sin6_family = AF_INET6;
  ASSERT_EQ(bind(rx6, (sockaddr*)&any6, sizeof(any6)), 0);
  IPV6_MREQ m6{};
  ASSERT_EQ(inet_pton(AF_INET6, "ff02::1:3", &m6.ipv6mr_multiaddr), 1);
  // Interface 0 leaves the choice to the system and 1 is loopback. The drop in each turn lets the
  // same group be joined again in the next.
  for (ULONG itf : {0u, 1u}) {
    m6.ipv6mr_interface = itf;
    EXPECT_EQ(setsockopt(rx6, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, (const char*)&m6, sizeof(m6)), 0) << itf;
    EXPECT_EQ(setsockopt(rx6, IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, (const char*)&m6, sizeof(m6)), 0) << itf;
  }
  // 16 bytes cover the group address but not the interface index behind it.
  EXPECT_EQ(setsockopt(rx6, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, (const char*)&m6, 16), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// A datagram sent to the group through the loopback interface reaches the
// member joined there (IPv4 only: the sandbox has no IPv6 multicast route).
TEST_F(WinsockTest, MulticastDeliveryOnLoopback) {
  SOCKET tx = socket(AF_INET, SOCK_DGRAM, 0);
  IN_ADDR itf;
  itf.s_addr = inet_addr("127.0.0.1");
  // Sets the interface that the datagram leaves by. Without it the system's routes would choose,
  // and the member on loopback might not be reached.
  if (setsockopt(tx, IPPROTO_IP, IP_MULTICAST_IF, (const char*)&itf, sizeof(itf)) != 0) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    if (WSAGetLastError() == WSAENOPROTOOPT) GTEST_SKIP() << "qemu-i386 does not pass IP_MULTICAST_IF on";
#endif
    FAIL() << WSAGetLastError();
  }
  SOCKET rx = BoundToAny();
  IP_MREQ m = Group("239.255.0.1");
  // The join has to come before the send, since a datagram sent earlier is not kept for later
  // members.
  ASSERT_EQ(setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char*)&m, sizeof(m)), 0);
  DWORD ttl = 1;
  ASSERT_EQ(setsockopt(tx, IPPROTO_IP, IP_MULTICAST_TTL, (const char*)&ttl, sizeof(ttl)), 0);
  // Loopback4 supplies the family and the receiver's port; the address is then replaced by the
  // group.
  SOCKADDR_IN group = Loopback4(PortOf(rx));
  group.sin_addr = m.imr_multiaddr;
  ASSERT_EQ(sendto(tx, "group", 5, 0, (sockaddr*)&group, sizeof(group)), 5);
  ASSERT_TRUE(WaitReadable(rx, 2000));
  char buf[16];
  EXPECT_EQ(recv(rx, buf, sizeof(buf), 0), 5);
}

TEST_F(WinsockTest, SelectWorksOnTheWindowsSet) {
  SOCKET a = BoundUdp(), b = BoundUdp();
  // The Windows set is a count and an array of sockets, not a bit mask. That is why fd_count can
  // be read, why the same socket is not added twice, and why the first argument of select, 12345
  // here, has no effect.
  fd_set r;
  FD_ZERO(&r);
  FD_SET(a, &r);
  FD_SET(b, &r);
  FD_SET(a, &r);  // no duplicates
  EXPECT_EQ(r.fd_count, 2u);
  timeval zero{0, 0};
  EXPECT_EQ(select(12345, &r, nullptr, nullptr, &zero), 0);
  // select leaves just the ready sockets in the set, so a timeout empties it, and it must be
  // filled again before the next call.
  EXPECT_EQ(r.fd_count, 0u);

  SOCKADDR_IN to = Loopback4(PortOf(b));
  ASSERT_EQ(sendto(a, "x", 1, 0, (sockaddr*)&to, sizeof(to)), 1);
  FD_ZERO(&r);
  FD_SET(a, &r);
  FD_SET(b, &r);
  timeval two{2, 0};
  EXPECT_EQ(select(0, &r, nullptr, nullptr, &two), 1);
  EXPECT_FALSE(FD_ISSET(a, &r));
  EXPECT_TRUE(FD_ISSET(b, &r));
  FD_CLR(b, &r);
  EXPECT_EQ(r.fd_count, 0u);

  fd_set bad;
  FD_ZERO(&bad);
  // With no socket to watch select fails at once; it cannot serve as a sleep.
  EXPECT_EQ(select(0, &bad, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  FD_SET((SOCKET)0x7FFF0, &bad);
  EXPECT_EQ(select(0, &bad, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // The record has room for 64 sockets, so a count of 65 has to be caught before the array is
  // walked.
  bad.fd_count = 65;  // beyond the record: refused, never read
  EXPECT_EQ(select(0, &bad, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTest, NonBlockingStreamConnect) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKADDR_IN addr = Loopback4();
  ASSERT_EQ(bind(listener, (sockaddr*)&addr, sizeof(addr)), 0);
  ASSERT_EQ(listen(listener, SOMAXCONN), 0);
  // The listener was bound to port 0, so its real port is put into addr, which both connects below
  // use.
  addr.sin_port = htons(PortOf(listener));

  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
  // On loopback the connect may finish at once or still be pending, and the test accepts either.
  int r = connect(client, (sockaddr*)&addr, sizeof(addr));
  if (r == SOCKET_ERROR) {
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);  // never EINPROGRESS
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(client, &w);
    FD_SET(client, &e);
    // The result 1 counts entries over both sets: the client is writable and not in the exception
    // set.
    ASSERT_EQ(select(0, nullptr, &w, &e, nullptr), 1);
    EXPECT_TRUE(FD_ISSET(client, &w));
  }
  SOCKADDR_IN peer{};
  int peerLen = sizeof(peer);
  SOCKET server = accept(listener, (sockaddr*)&peer, &peerLen);
  ASSERT_NE(server, INVALID_SOCKET);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  ASSERT_EQ(send(client, "ping", 4, 0), 4);
  ASSERT_TRUE(WaitReadable(server, 2000));
  char buf[8];
  EXPECT_EQ(recv(server, buf, sizeof(buf), 0), 4);
  // Shutting down the sending side shows at the peer as a readable socket whose recv returns 0,
  // and a later send on the client itself fails with WSAESHUTDOWN.
  ASSERT_EQ(shutdown(client, SD_SEND), 0);
  ASSERT_TRUE(WaitReadable(server, 2000));
  EXPECT_EQ(recv(server, buf, sizeof(buf), 0), 0);
  EXPECT_EQ(send(client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
  closesocket(server);
  closesocket(client);

  // A refused connect shows as an exception, and SO_ERROR tells why.
  closesocket(listener);
  // addr still names the port of the listener just closed, so nothing accepts there now.
  SOCKET refused = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(ioctlsocket(refused, FIONBIO, &on), 0);
  r = connect(refused, (sockaddr*)&addr, sizeof(addr));
  // The refusal may come later through select or directly from connect, and both branches expect
  // WSAECONNREFUSED.
  if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(refused, &w);
    FD_SET(refused, &e);
    timeval tv{2, 0};
    // Exactly 1 also means that the refused socket is not reported as writable, which a caller
    // would read as connected.
    ASSERT_EQ(select(0, nullptr, &w, &e, &tv), 1);
    EXPECT_TRUE(FD_ISSET(refused, &e));
    int err = 0, len = sizeof(err);
    ASSERT_EQ(getsockopt(refused, SOL_SOCKET, SO_ERROR, (char*)&err, &len), 0);
    EXPECT_EQ(err, WSAECONNREFUSED);
  } else {
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  }
}

TEST_F(WinsockTest, BadInputGetsWindowsErrors) {
  EXPECT_EQ(socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  EXPECT_EQ(socket(AF_INET, 9, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  EXPECT_EQ(closesocket((SOCKET)12345), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  SOCKADDR_IN a = Loopback4();
  // One byte less than the 16 of SOCKADDR_IN is already refused, and the socket stays unbound for
  // the checks that follow.
  EXPECT_EQ(bind(s, (sockaddr*)&a, 15), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  SOCKADDR_IN out{};
  int len = sizeof(out);
  EXPECT_EQ(getsockname(s, (sockaddr*)&out, &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);  // not bound yet
  char buf[4];
  // An unbound socket can receive nothing, so the call fails at once instead of blocking.
  EXPECT_EQ(recvfrom(s, buf, sizeof(buf), 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  ASSERT_EQ(bind(s, (sockaddr*)&a, sizeof(a)), 0);
  // The length is read as well as written: 8 says that out is too small for the address.
  len = 8;
  EXPECT_EQ(getsockname(s, (sockaddr*)&out, &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  SOCKADDR_IN6 six = Loopback6(9);
  // The record is valid in itself but belongs to the other family than the socket.
  EXPECT_EQ(sendto(s, "x", 1, 0, (sockaddr*)&six, sizeof(six)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  u_long arg = 0;
  EXPECT_EQ(ioctlsocket(s, 0x1234, &arg), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  // The scripted error applies to calls by name and lasts until it is set to 0; the final send,
  // from the socket to itself, shows that it is gone.
  Stand::SetWinsockCallFails("sendto", WSAENETDOWN);
  SOCKADDR_IN to = Loopback4(PortOf(s));
  EXPECT_EQ(sendto(s, "x", 1, 0, (sockaddr*)&to, sizeof(to)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
  Stand::SetWinsockCallFails("sendto", 0);
  EXPECT_EQ(sendto(s, "x", 1, 0, (sockaddr*)&to, sizeof(to)), 1);
}

TEST_F(WinsockTest, LastErrorIsPerThread) {
  // Set before the thread starts and read after it has been joined, so a value shared between
  // threads would show as WSAETIMEDOUT here.
  WSASetLastError(WSAEMSGSIZE);
  int other = -1;
  std::thread([&] {
    WSASetLastError(WSAETIMEDOUT);
    other = WSAGetLastError();
  }).join();
  EXPECT_EQ(other, WSAETIMEDOUT);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
}

}  // namespace
