// The POSIX half of the Winsock stand-in: real sockets of the host, in the
// neutral terms of internal.h. No Windows header may be included here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "internal.h"

namespace Stand::Ws {
namespace {

// Wraps the host's socket calls so that callers deal only in descriptors, Addr values and plain
// integers. Addresses pass through ToSockaddr on the way in and FromSockaddr on the way out, while
// MsgFlags and Lookup translate flags and options. Most calls hand their return value to Result,
// so a failure comes back as a negative errno and success as zero or a count or descriptor.
// Nothing is kept between calls; a descriptor from HostSocket or HostAccept belongs to the caller
// until HostClose.
socklen_t ToSockaddr(const Addr& a, sockaddr_storage* ss) {
  std::memset(ss, 0, sizeof(*ss));
  if (a.family == 6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(ss);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.port);
    // Only the port changes byte order; flow info and scope are copied as they are, and
    // FromSockaddr mirrors this, so an address survives the round trip.
    s6->sin6_flowinfo = a.flowinfo;
    std::memcpy(&s6->sin6_addr, a.bytes, 16);
    s6->sin6_scope_id = a.scope;
    return sizeof(sockaddr_in6);
  }
  auto* s4 = reinterpret_cast<sockaddr_in*>(ss);
  s4->sin_family = AF_INET;
  s4->sin_port = htons(a.port);
  std::memcpy(&s4->sin_addr, a.bytes, 4);
  return sizeof(sockaddr_in);
}

// A family other than the two known ones leaves the default Addr. Callers zero the storage first,
// so a call that fills in no address yields that default and not stack garbage.
void FromSockaddr(const sockaddr_storage& ss, Addr* a) {
  *a = Addr{};
  if (ss.ss_family == AF_INET6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    a->family = 6;
    a->port = ntohs(s6->sin6_port);
    a->flowinfo = s6->sin6_flowinfo;
    std::memcpy(a->bytes, &s6->sin6_addr, 16);
    a->scope = s6->sin6_scope_id;
  } else if (ss.ss_family == AF_INET) {
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(&ss);
    a->family = 4;
    a->port = ntohs(s4->sin_port);
    std::memcpy(a->bytes, &s4->sin_addr, 4);
  }
}

// Must run right after the system call, because any library call in between may overwrite errno.
int Result(long r) { return r < 0 ? -errno : static_cast<int>(r); }

// The flag values differ between the systems, so each bit is mapped singly: 0xA becomes MSG_PEEK |
// MSG_WAITALL. Bits outside the low four are dropped.
int MsgFlags(int windowsFlags) {
  int f = 0;
  if (windowsFlags & 0x1) f |= MSG_OOB;
  if (windowsFlags & 0x2) f |= MSG_PEEK;
  if (windowsFlags & 0x4) f |= MSG_DONTROUTE;
  if (windowsFlags & 0x8) f |= MSG_WAITALL;
  return f;
}

struct OptName {
  int level, name;
  // Int values are passed as a host int, Millis values are converted to and from a timeval, and
  // Bytes values go through untouched with the caller's length.
  enum Kind { Int, Millis, Bytes } kind;
};

// An option without a case returns false and leaves *n unset, so callers must test the result
// before reading it.
bool Lookup(Opt o, OptName* n) {
  switch (o) {
    case Opt::ReuseAddr: *n = {SOL_SOCKET, SO_REUSEADDR, OptName::Int}; return true;
    case Opt::KeepAlive: *n = {SOL_SOCKET, SO_KEEPALIVE, OptName::Int}; return true;
    case Opt::DontRoute: *n = {SOL_SOCKET, SO_DONTROUTE, OptName::Int}; return true;
    case Opt::Broadcast: *n = {SOL_SOCKET, SO_BROADCAST, OptName::Int}; return true;
    case Opt::OobInline: *n = {SOL_SOCKET, SO_OOBINLINE, OptName::Int}; return true;
    case Opt::SndBuf: *n = {SOL_SOCKET, SO_SNDBUF, OptName::Int}; return true;
    case Opt::RcvBuf: *n = {SOL_SOCKET, SO_RCVBUF, OptName::Int}; return true;
    case Opt::SndTimeo: *n = {SOL_SOCKET, SO_SNDTIMEO, OptName::Millis}; return true;
    case Opt::RcvTimeo: *n = {SOL_SOCKET, SO_RCVTIMEO, OptName::Millis}; return true;
    case Opt::Error: *n = {SOL_SOCKET, SO_ERROR, OptName::Int}; return true;
    case Opt::Type: *n = {SOL_SOCKET, SO_TYPE, OptName::Int}; return true;
    case Opt::AcceptConn: *n = {SOL_SOCKET, SO_ACCEPTCONN, OptName::Int}; return true;
    case Opt::TcpNoDelay: *n = {IPPROTO_TCP, TCP_NODELAY, OptName::Int}; return true;
    case Opt::IpTtl: *n = {IPPROTO_IP, IP_TTL, OptName::Int}; return true;
    // The IPv4 form carries an address structure and therefore passes as raw bytes, while the IPv6
    // form below is an interface index and passes as an int.
    case Opt::IpMulticastIf: *n = {IPPROTO_IP, IP_MULTICAST_IF, OptName::Bytes}; return true;
    case Opt::IpMulticastTtl: *n = {IPPROTO_IP, IP_MULTICAST_TTL, OptName::Int}; return true;
    case Opt::IpMulticastLoop: *n = {IPPROTO_IP, IP_MULTICAST_LOOP, OptName::Int}; return true;
    case Opt::IpAddMembership: *n = {IPPROTO_IP, IP_ADD_MEMBERSHIP, OptName::Bytes}; return true;
    case Opt::IpDropMembership: *n = {IPPROTO_IP, IP_DROP_MEMBERSHIP, OptName::Bytes}; return true;
    case Opt::Ipv6UnicastHops: *n = {IPPROTO_IPV6, IPV6_UNICAST_HOPS, OptName::Int}; return true;
    case Opt::Ipv6MulticastIf: *n = {IPPROTO_IPV6, IPV6_MULTICAST_IF, OptName::Int}; return true;
    case Opt::Ipv6MulticastHops: *n = {IPPROTO_IPV6, IPV6_MULTICAST_HOPS, OptName::Int}; return true;
    case Opt::Ipv6MulticastLoop: *n = {IPPROTO_IPV6, IPV6_MULTICAST_LOOP, OptName::Int}; return true;
    case Opt::Ipv6AddMembership: *n = {IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, OptName::Bytes}; return true;
    case Opt::Ipv6DropMembership: *n = {IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, OptName::Bytes}; return true;
    case Opt::Ipv6V6Only: *n = {IPPROTO_IPV6, IPV6_V6ONLY, OptName::Int}; return true;
  }
  return false;
}

}  // namespace

// Any family but 6 gives an IPv4 socket. Close-on-exec is set in the same call, so no other thread
// can fork and exec in between and leak the descriptor.
int HostSocket(int family, bool stream, int protocol) {
  int fd = ::socket(family == 6 ? AF_INET6 : AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, protocol);
  return Result(fd);
}

void HostClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// The length must be the one ToSockaddr returns for the family, not the size of the whole storage.
int HostBind(int fd, const Addr& a) {
  sockaddr_storage ss;
  socklen_t len = ToSockaddr(a, &ss);
  return Result(::bind(fd, reinterpret_cast<sockaddr*>(&ss), len));
}

int HostConnect(int fd, const Addr& a) {
  sockaddr_storage ss;
  socklen_t len = ToSockaddr(a, &ss);
  int r;
  do r = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
  while (r < 0 && errno == EINTR);
  return Result(r);
}

int HostListen(int fd, int backlog) { return Result(::listen(fd, backlog)); }

// The peer address is stored only on success and only if asked for. Close-on-exec has to be
// requested again here, as an accepted socket does not take it from the listener.
int HostAccept(int fd, Addr* peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  int r;
  do r = ::accept4(fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  while (r < 0 && errno == EINTR);
  if (r >= 0 && peer) FromSockaddr(ss, peer);
  return Result(r);
}

// Gives the remote address when peer is true, else the local one; *a is left alone on failure.
int HostName(int fd, bool peer, Addr* a) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
               : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (r == 0) FromSockaddr(ss, a);
  return Result(r);
}

// 0 ends receiving, 1 ends sending, and any other value ends both.
int HostShutdown(int fd, int how) {
  return Result(::shutdown(fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR));
}

// Reads the current flags first and changes one bit, since F_SETFL replaces the whole set and
// would otherwise clear flags such as O_APPEND.
int HostSetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -errno;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return Result(::fcntl(fd, F_SETFL, flags));
}

// *bytes is written only on success.
int HostPending(int fd, int* bytes) {
  int n = 0;
  int r = ::ioctl(fd, FIONREAD, &n);
  if (r == 0) *bytes = n;
  return Result(r);
}

// Without a target the address is null with length zero, as a connected socket needs. The result
// may be less than len, so callers must be ready for a partial send.
long HostSend(int fd, const void* data, size_t len, int flags, const Addr* to) {
  sockaddr_storage ss;
  socklen_t sl = to ? ToSockaddr(*to, &ss) : 0;
  ssize_t r;
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE would
  // by default end the process.
  do r = ::sendto(fd, data, len, MsgFlags(flags) | MSG_NOSIGNAL, to ? reinterpret_cast<sockaddr*>(&ss) : nullptr, sl);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

// Uses recvmsg because its returned flags tell whether a datagram was cut to fit the buffer. The
// result is then the number of bytes stored, not the datagram's full size. *truncated must be a
// valid pointer and is not written on failure.
long HostRecv(int fd, void* buf, size_t len, int flags, Addr* from, bool* truncated) {
  sockaddr_storage ss{};
  iovec iov{buf, len};
  msghdr msg{};
  msg.msg_name = &ss;
  msg.msg_namelen = sizeof(ss);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t r;
  do r = ::recvmsg(fd, &msg, MsgFlags(flags));
  while (r < 0 && errno == EINTR);
  if (r < 0) return -errno;
  *truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  if (from) FromSockaddr(ss, from);
  return static_cast<long>(r);
}

// Fills the result flags of each entry and returns how many entries had an event, 0 on timeout. A
// negative timeout waits without limit.
int HostPoll(std::vector<PollEntry>& entries, long timeoutMs) {
  std::vector<pollfd> fds(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = entries[i].fd;
    fds[i].events = static_cast<short>((entries[i].read ? POLLIN : 0) | (entries[i].write ? POLLOUT : 0) |
                                       (entries[i].except ? POLLPRI : 0));
  }
  using Clock = std::chrono::steady_clock;
  // A fixed deadline on a steady clock keeps signals from stretching the wait: with 1000 ms asked
  // and a signal after 300 ms, the next round waits about 700 ms.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  int r;
  for (;;) {
    long wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      // A passed deadline must become 0, because poll takes a negative timeout as endless.
      wait = left < 0 ? 0 : left;
    }
    r = ::poll(fds.data(), fds.size(), static_cast<int>(wait > 0x7fffffff ? 0x7fffffff : wait));
    if (r >= 0 || errno != EINTR) break;
  }
  if (r < 0) return -errno;
  int answered = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    short re = fds[i].revents;
    // A hang-up counts as readable so that the caller goes on to read and finds the end of the
    // stream.
    entries[i].readable = (re & (POLLIN | POLLHUP)) != 0;
    entries[i].writable = (re & POLLOUT) != 0;
    entries[i].error = (re & POLLERR) != 0;
    entries[i].urgent = (re & POLLPRI) != 0;
    // Counts entries, not flags: one that is both readable and writable adds 1.
    if (re) ++answered;
  }
  return answered;
}

// For Int and Millis options len is not consulted, so value must hold at least four bytes.
int HostSetOpt(int fd, Opt o, const void* value, size_t len) {
  OptName n;
  if (!Lookup(o, &n)) return -ENOPROTOOPT;
  if (n.kind == OptName::Millis) {
    int32_t ms;
    std::memcpy(&ms, value, sizeof(ms));
    // Read as unsigned so that the timeval never gets a negative part. 1500 ms becomes 1 second
    // and 500000 microseconds.
    uint32_t u = static_cast<uint32_t>(ms);
    timeval tv{static_cast<time_t>(u / 1000), static_cast<suseconds_t>((u % 1000) * 1000)};
    return Result(::setsockopt(fd, n.level, n.name, &tv, sizeof(tv)));
  }
  if (n.kind == OptName::Int) {
    int v;
    std::memcpy(&v, value, sizeof(v));
    return Result(::setsockopt(fd, n.level, n.name, &v, sizeof(v)));
  }
  return Result(::setsockopt(fd, n.level, n.name, value, static_cast<socklen_t>(len)));
}

// *len is the buffer's capacity on entry only for Bytes options; the other kinds write four bytes
// regardless. On success it holds the size written.
int HostGetOpt(int fd, Opt o, void* value, size_t* len) {
  OptName n;
  if (!Lookup(o, &n)) return -ENOPROTOOPT;
  if (n.kind == OptName::Millis) {
    timeval tv{};
    socklen_t sl = sizeof(tv);
    if (::getsockopt(fd, n.level, n.name, &tv, &sl) < 0) return -errno;
    int32_t ms = static_cast<int32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    std::memcpy(value, &ms, sizeof(ms));
    *len = sizeof(ms);
    return 0;
  }
  if (n.kind == OptName::Int) {
    int v = 0;
    socklen_t sl = sizeof(v);
    if (::getsockopt(fd, n.level, n.name, &v, &sl) < 0) return -errno;
    // When the host answers with a single byte, only the first byte of v in memory is the value,
    // so it is widened from there.
    if (sl == 1) v = *reinterpret_cast<unsigned char*>(&v);
    int32_t out = v;
    std::memcpy(value, &out, sizeof(out));
    *len = sizeof(out);
    return 0;
  }
  socklen_t sl = static_cast<socklen_t>(*len);
  if (::getsockopt(fd, n.level, n.name, value, &sl) < 0) return -errno;
  *len = sl;
  return 0;
}

// Accepts the text only on a return of exactly 1, and leaves out untouched otherwise. A "%scope"
// suffix has to be removed beforehand, as ParseNumeric does.
bool HostParseIpv6(const std::string& text, uint8_t out[16]) {
  in6_addr a;
  if (::inet_pton(AF_INET6, text.c_str(), &a) != 1) return false;
  std::memcpy(out, &a, 16);
  return true;
}

std::string HostFormatIpv6(const uint8_t in[16]) {
  char buf[INET6_ADDRSTRLEN];
  in6_addr a;
  std::memcpy(&a, in, 16);
  ::inet_ntop(AF_INET6, &a, buf, sizeof(buf));
  return buf;
}

}  // namespace Stand::Ws
