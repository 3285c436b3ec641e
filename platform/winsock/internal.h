// Shared between the Winsock area's sources; not for other areas.
//
// The POSIX side (posix.cpp) cannot see the Windows records and the Windows
// side cannot see the POSIX ones (same names, other layouts), so they meet
// here in neutral terms: families 4 and 6, host-order ports, raw address
// bytes and results that are >= 0 or -errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Stand::Ws {

struct Addr {
  int family = 0;  // 4 or 6
  uint16_t port = 0;  // host order
  uint8_t bytes[16] = {};  // network order; IPv4 in the first four
  uint32_t flowinfo = 0;  // as stored in the record
  uint32_t scope = 0;
};

int HostSocket(int family, bool stream, int protocol);
void HostClose(int fd);
int HostBind(int fd, const Addr& a);
int HostConnect(int fd, const Addr& a);
int HostListen(int fd, int backlog);
int HostAccept(int fd, Addr* peer);
int HostName(int fd, bool peer, Addr* a);
int HostShutdown(int fd, int how);
int HostSetNonBlocking(int fd, bool on);
int HostPending(int fd, int* bytes);
// Flags are the Windows MSG_* bits. `to` null sends on the connection.
long HostSend(int fd, const void* data, size_t len, int flags, const Addr* to);
// *truncated tells that a datagram was longer than the buffer.
long HostRecv(int fd, void* buf, size_t len, int flags, Addr* from, bool* truncated);

struct PollEntry {
  int fd = -1;
  bool read = false, write = false, except = false;          // asked
  bool readable = false, writable = false, error = false, urgent = false;  // answered
};
// timeoutMs < 0 waits without limit. Returns the number of entries with an
// answer, 0 on time-out, or -errno.
int HostPoll(std::vector<PollEntry>& entries, long timeoutMs);

enum class Opt {
  ReuseAddr, KeepAlive, DontRoute, Broadcast, OobInline, SndBuf, RcvBuf, SndTimeo, RcvTimeo, Error, Type,
  AcceptConn, TcpNoDelay,
  IpTtl, IpMulticastIf, IpMulticastTtl, IpMulticastLoop, IpAddMembership, IpDropMembership,
  Ipv6UnicastHops, Ipv6MulticastIf, Ipv6MulticastHops, Ipv6MulticastLoop, Ipv6AddMembership, Ipv6DropMembership,
  Ipv6V6Only,
};
// Integer options and time-outs (milliseconds) travel as int32; SO_ERROR
// answers an errno; memberships and IP_MULTICAST_IF are the Windows bytes,
// which match the Linux records.
int HostSetOpt(int fd, Opt o, const void* value, size_t len);
int HostGetOpt(int fd, Opt o, void* value, size_t* len);

// Numeric IPv6 text without scope <-> 16 bytes.
bool HostParseIpv6(const std::string& text, uint8_t out[16]);
std::string HostFormatIpv6(const uint8_t in[16]);

}  // namespace Stand::Ws
