// The scripted resolver: hosts file, numeric texts, localhost, the own host
// name, services, and the Windows record layouts it answers in.
#include <cstring>
#include <string>
#include <vector>

#include "stand/kernel.h"
#include "stand/testing.h"
#include "stand/winsock.h"
#include "win/winsock.h"

namespace {

// Runs each test between a WSAStartup and its WSACleanup. The cleanup comes before the machine's
// own tear-down, in reverse of the set-up order, so Winsock ends while the fixture still stands.
class ResolverTest : public Stand::MachineTest {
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

// NI_NUMERICHOST keeps the host table out of the comparison: the text comes from the address
// alone, with its scope, as in "fe80::1%2". A failure turns into "?" so that it shows up in the
// list being compared.
std::string Numeric(const sockaddr* sa, size_t len) {
  char host[NI_MAXHOST];
  if (getnameinfo(sa, (socklen_t)len, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return host;
}

// The texts of all results, in order.
std::vector<std::string> Resolve(const char* node, int family = AF_UNSPEC, int* error = nullptr) {
  ADDRINFOA hints{};
  hints.ai_family = family;
  // Naming one socket type yields one result per address; left at 0, the same address could come
  // back once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOA* res = nullptr;
  // res starts out null, so a failed look-up gives an empty list, and the reason reaches the
  // caller through error.
  int r = getaddrinfo(node, nullptr, &hints, &res);
  if (error) *error = r;
  std::vector<std::string> out;
  for (ADDRINFOA* p = res; p; p = p->ai_next) out.push_back(Numeric(p->ai_addr, p->ai_addrlen));
  freeaddrinfo(res);
  return out;
}

TEST_F(ResolverTest, NumericTextsAreReadThroughTheWindowsRecord) {
  ADDRINFOA hints{};
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_CANONNAME;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOA* res = nullptr;
  ASSERT_EQ(getaddrinfo("10.1.2.3", "161", &hints, &res), 0);
  ASSERT_NE(res, nullptr);
  // Read the record by its Windows offsets: ai_addrlen is a size_t and
  // ai_canonname comes before ai_addr.
  const BYTE* raw = reinterpret_cast<const BYTE*>(res);
  int family, socktype;
  std::memcpy(&family, raw + 4, 4);
  std::memcpy(&socktype, raw + 8, 4);
  size_t addrlen;
  std::memcpy(&addrlen, raw + 16, sizeof(size_t));
  // The pointer size sets the remaining offsets: canonname, addr and next are at 24, 32 and 40
  // with 8-byte pointers, and at 20, 24 and 28 with 4-byte ones.
  const size_t p = sizeof(void*);
  char* canon;
  sockaddr* addr;
  ADDRINFOA* next;
  std::memcpy(&canon, raw + 16 + p, p);
  std::memcpy(&addr, raw + 16 + 2 * p, p);
  std::memcpy(&next, raw + 16 + 3 * p, p);
  EXPECT_EQ(family, AF_INET);
  EXPECT_EQ(socktype, SOCK_DGRAM);
  EXPECT_EQ(addrlen, 16u);
  EXPECT_STREQ(canon, "10.1.2.3");
  EXPECT_EQ(next, nullptr);
  // The family is in host order, low byte first, while the port is in network order, so 161 is the
  // bytes 0, 161.
  const BYTE expected[8] = {2, 0, 0, 161, 10, 1, 2, 3};  // family, port 161, address
  EXPECT_EQ(std::memcmp(addr, expected, 8), 0);
  freeaddrinfo(res);

  EXPECT_EQ(Resolve("fe80::1%2"), std::vector<std::string>{"fe80::1%2"});
  EXPECT_EQ(Resolve("0000:0000:0000:0000:0000:0000:0000:0000"), std::vector<std::string>{"::"});
  int error = 0;
  // Clears the flags of the first query. AI_NUMERICHOST alone must refuse a name without looking
  // it up, and the error is both returned and left as the last error.
  hints = {};
  hints.ai_flags = AI_NUMERICHOST;
  EXPECT_EQ(getaddrinfo("printer", nullptr, &hints, &res), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_TRUE(Resolve("no.such.host", AF_UNSPEC, &error).empty());
  EXPECT_EQ(error, WSAHOST_NOT_FOUND);
}

TEST_F(ResolverTest, HostsTableAndHostsFile) {
  Stand::AddHost("printer.example.com", {"10.1.2.3", "fe80::1"});
  // Names match without regard to case, and the addresses keep the order of the table; a family in
  // the hints filters them.
  EXPECT_EQ(Resolve("PRINTER.example.com"), (std::vector<std::string>{"10.1.2.3", "fe80::1"}));
  EXPECT_EQ(Resolve("printer.example.com", AF_INET), std::vector<std::string>{"10.1.2.3"});
  EXPECT_EQ(Resolve("printer.example.com", AF_INET6), std::vector<std::string>{"fe80::1"});

  // What another process writes to the machine's hosts file counts as well.
  std::string text = Stand::ReadFile(Stand::HostsFilePath());
  // The new line tests the file's syntax: a comment line before it, two names for one address and
  // a trailing comment. The old text is kept in front.
  Stand::WriteFile(Stand::HostsFilePath(), text + "# lab\n192.168.7.9   mfp mfp.lab   # office\n");
  EXPECT_EQ(Resolve("mfp.lab"), std::vector<std::string>{"192.168.7.9"});

  SOCKADDR_IN a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(161);
  a.sin_addr.s_addr = inet_addr("10.1.2.3");
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  // Port 161 is named "snmp" just for datagrams, so without NI_DGRAM the number comes back, and
  // NI_NUMERICSERV overrides the name again. NI_NOFQDN cuts the host at its domain.
  struct {
    int flags;
    const char* host;
    const char* serv;
  } table[] = {
      {0, "printer.example.com", "161"},
      {NI_NOFQDN, "printer", "161"},
      {NI_NUMERICHOST, "10.1.2.3", "161"},
      {NI_DGRAM, "printer.example.com", "snmp"},
      {NI_DGRAM | NI_NUMERICSERV, "printer.example.com", "161"},
  };
  for (const auto& row : table) {
    ASSERT_EQ(getnameinfo((sockaddr*)&a, sizeof(a), host, sizeof(host), serv, sizeof(serv), row.flags), 0);
    EXPECT_STREQ(host, row.host) << row.flags;
    EXPECT_STREQ(serv, row.serv) << row.flags;
  }
  a.sin_addr.s_addr = inet_addr("10.9.9.9");
  // NI_NAMEREQD turns a missing name into an error; without it the same address falls back to its
  // digits.
  EXPECT_EQ(getnameinfo((sockaddr*)&a, sizeof(a), host, sizeof(host), nullptr, 0, NI_NAMEREQD), WSAHOST_NOT_FOUND);
  ASSERT_EQ(getnameinfo((sockaddr*)&a, sizeof(a), host, sizeof(host), nullptr, 0, 0), 0);
  EXPECT_STREQ(host, "10.9.9.9");
  EXPECT_EQ(getnameinfo((sockaddr*)&a, sizeof(a), host, 5, nullptr, 0, NI_NUMERICHOST), WSAEFAULT);
  EXPECT_EQ(getnameinfo((sockaddr*)&a, 8, host, sizeof(host), nullptr, 0, 0), WSAEFAULT);

  // Winsock 1.1 look-ups see the same table.
  HOSTENT* h = gethostbyname("mfp");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "mfp");
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  IN_ADDR first;
  std::memcpy(&first, h->h_addr_list[0], 4);
  EXPECT_STREQ(inet_ntoa(first), "192.168.7.9");
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  Stand::AddHost("six", {"fe80::9"});
  // The host exists but has no IPv4 address, which is WSANO_DATA; an unknown name gives
  // WSAHOST_NOT_FOUND.
  EXPECT_EQ(gethostbyname("six"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
  EXPECT_EQ(gethostbyname("nobody"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  IN_ADDR back;
  back.s_addr = inet_addr("10.1.2.3");
  h = gethostbyaddr((const char*)&back, 4, AF_INET);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "printer.example.com");
}

TEST_F(ResolverTest, LocalhostAndTheOwnHostName) {
  EXPECT_EQ(Resolve("localhost"), (std::vector<std::string>{"::1", "127.0.0.1"}));
  HOSTENT* h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((BYTE)h->h_addr_list[0][0], 127);

  Stand::SetMachineComputerName(u"QVTESTHOST");
  char name[260];
  ASSERT_EQ(gethostname(name, sizeof(name)), 0);
  EXPECT_STREQ(name, "QVTESTHOST");
  // The name has 10 characters and needs 11 bytes with its NUL, so a buffer of 10 is one short.
  EXPECT_EQ(gethostname(name, 10), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  // The own name stands for the interface addresses other than loopback.
  EXPECT_EQ(Resolve("qvtesthost"), (std::vector<std::string>{"10.0.0.5", "fe80::5%2"}));
  auto itfs = Stand::DefaultNetworkInterfaces();
  // The link-local address is put first to show that the interface's order is kept and that it is
  // not filtered out.
  itfs[1].addresses = {{"169.254.3.4", 16}, {"10.0.0.7", 8}};
  Stand::SetNetworkInterfaces(itfs);
  h = gethostbyname(name);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> texts;
  // The address list ends with a null pointer, not with a count.
  for (char** p = h->h_addr_list; *p; ++p) {
    IN_ADDR a;
    std::memcpy(&a, *p, 4);
    texts.push_back(inet_ntoa(a));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"169.254.3.4", "10.0.0.7"}));
  // ... and a table entry for it wins.
  Stand::AddHost("QVTESTHOST", {"127.0.0.1"});
  EXPECT_EQ(Resolve("QVTESTHOST"), std::vector<std::string>{"127.0.0.1"});

  SOCKADDR_IN lo{};
  lo.sin_family = AF_INET;
  lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char host[NI_MAXHOST];
  ASSERT_EQ(getnameinfo((sockaddr*)&lo, sizeof(lo), host, sizeof(host), nullptr, 0, 0), 0);
  EXPECT_STREQ(host, "QVTESTHOST");
}

TEST_F(ResolverTest, ServicesAndHints) {
  SERVENT* s = getservbyname("snmp", "udp");
  ASSERT_NE(s, nullptr);
  // s_port holds the port in network order, so it is narrowed to 16 bits before ntohs.
  EXPECT_EQ(ntohs((u_short)s->s_port), 161);
  EXPECT_STREQ(s->s_proto, "udp");
  EXPECT_EQ(getservbyname("nonesuch", "udp"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANO_DATA);

  ADDRINFOA hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOA* res = nullptr;
  // With AI_PASSIVE and no node the result is the wildcard address, ready for bind, and the
  // service name supplies port 162.
  ASSERT_EQ(getaddrinfo(nullptr, "snmptrap", &hints, &res), 0);
  ASSERT_NE(res, nullptr);
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  ASSERT_EQ(getnameinfo(res->ai_addr, (socklen_t)res->ai_addrlen, host, sizeof(host), serv, sizeof(serv),
                        NI_NUMERICHOST | NI_NUMERICSERV), 0);
  EXPECT_STREQ(host, "0.0.0.0");
  EXPECT_STREQ(serv, "162");
  EXPECT_EQ(res->ai_next, nullptr);
  freeaddrinfo(res);

  // In order: neither node nor service, a family that is not supported, an unknown service, a
  // service name where just digits are allowed, a canonical name asked for without a node, and an
  // unknown flag.
  struct {
    const char* node;
    const char* service;
    int flags, family;
    int error;
  } bad[] = {
      {nullptr, nullptr, 0, AF_UNSPEC, WSAHOST_NOT_FOUND},
      {"127.0.0.1", nullptr, 0, AF_IPX, WSAEAFNOSUPPORT},
      {"127.0.0.1", "nonesuch", 0, AF_UNSPEC, WSATYPE_NOT_FOUND},
      {"127.0.0.1", "snmp", AI_NUMERICSERV, AF_UNSPEC, WSAHOST_NOT_FOUND},
      {nullptr, "161", AI_CANONNAME, AF_UNSPEC, WSAEINVAL},
      {"127.0.0.1", nullptr, 0x40000, AF_UNSPEC, WSAEINVAL},
  };
  for (const auto& row : bad) {
    ADDRINFOA h{};
    h.ai_flags = row.flags;
    h.ai_family = row.family;
    // Reset for each row, so that the check after the call shows a failed query hands out no list.
    res = nullptr;
    EXPECT_EQ(getaddrinfo(row.node, row.service, &h, &res), row.error) << (row.service ? row.service : "-");
    EXPECT_EQ(res, nullptr);
  }
}

}  // namespace
