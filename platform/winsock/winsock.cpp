// ws2_32 / wsock32 of the stand-in: the service count, sockets over the
// host's POSIX sockets (posix.cpp), options, select and the error codes.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "stand/handles.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "wsinternal.h"

namespace Stand::Ws {
namespace {

// Lives in shared pointers: AddSocket hands one to the handle table, and each running call holds
// another from Find. The host descriptor is therefore closed only when the last of them is gone,
// even if the handle was closed in the middle of a call. The flags are atomic because calls on
// several threads may use one socket.
struct Socket : KernelObject {
  int fd = -1;
  int af = AF_INET;
  int type = SOCK_DGRAM;
  int protocol = 0;
  // Changed only after or together with the host's own mode. TransferError needs it to tell "would
  // block" from an expired time-out, which the host reports with the same errno.
  std::atomic<bool> nonBlocking{false};
  std::atomic<bool> connecting{false};  // a non-blocking connect not yet reported by select
  // Set by shutdown for the sending side, so that a later EPIPE is reported as the caller's own
  // shutdown and not as a reset by the peer.
  std::atomic<bool> sendShut{false};
  std::atomic<int> connectError{0};  // WSA error of a failed connect, until SO_ERROR reads it
  // The time-outs as set: the host rounds them to its clock ticks.
  std::atomic<int32_t> rcvTimeout{0}, sndTimeout{0};
  // Once seen bound, a socket stays bound: every later receive is spared
  // asking the host.
  std::atomic<bool> bound{false};
  // Taken at construction, so it is the thread that called socket or accept.
  // OpenSocketsOfThisThread compares against it.
  const std::thread::id opener = std::this_thread::get_id();

  // Calls of other threads that may be blocked on the host socket, and
  // whether its last handle was closed.
  std::atomic<int> waiting{0};
  std::atomic<bool> closed{false};

  bool Datagram() const { return type == SOCK_DGRAM; }
  void OnLastClose() override {
    // Wakes calls blocked on it in other threads, as closesocket does. Only
    // then: the host refuses to shut down an unconnected socket (every
    // idle datagram socket), so an unconditional call failed on every close.
    closed = true;
    // The order matters: closed is stored before waiting is read, while a blocking call raises
    // waiting before it reads closed. At least one side then sees the other, so either the call
    // gives up or it is woken here. The 2 shuts both directions, like SD_BOTH.
    if (waiting > 0) HostShutdown(fd, 2);
  }
  ~Socket() override { HostClose(fd); }
};

// The process-wide state; lock guards every other field. active counts the startups not yet
// matched by a cleanup, while startups and cleanups are running totals that only a reset sets
// back.
struct State {
  std::mutex lock;
  int active = 0;
  int startups = 0;
  WORD lastRequested = 0;
  int cleanups = 0;
  // Handles, not objects: an entry does not keep its socket alive and may outlast it, so users
  // look each handle up again.
  std::set<SOCKET> sockets;
  // The transparent std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, int, std::less<>> faults;
};

// Swaps the whole set out under the lock and closes the handles after releasing it, so no close
// runs with the lock held and a second call finds nothing left to close.
void CloseAll(State& s) {
  std::set<SOCKET> open;
  {
    std::lock_guard<std::mutex> g(s.lock);
    open.swap(s.sockets);
  }
  for (SOCKET h : open) {
    // The lookup skips handles that no longer name a socket. Its pointer is a temporary that is
    // gone before the close, so it does not hold the socket open.
    if (LookupHandleAs<Socket>(reinterpret_cast<HANDLE>(h))) CloseHandleEntry(reinterpret_cast<HANDLE>(h));
  }
}

// Built on first use and never deleted, so it remains usable during static destruction. Building
// it also registers the reset that returns it to the unstarted state.
State& St() {
  static State* s = [] {
    auto* st = new State;
    RegisterReset("winsock", [st] {
      // Must come before the guard below: CloseAll takes the same non-recursive mutex and would
      // deadlock under it.
      CloseAll(*st);
      std::lock_guard<std::mutex> g(st->lock);
      st->active = st->startups = st->cleanups = 0;
      st->lastRequested = 0;
      st->faults.clear();
    });
    return st;
  }();
  return *s;
}

std::shared_ptr<Socket> Find(SOCKET s) { return LookupHandleAs<Socket>(reinterpret_cast<HANDLE>(s)); }

// The checks every socket call starts with: service started, no scripted
// fault, a socket handle. Null with the error set otherwise.
// Marks a call that may block on the host socket; a socket closed
// meanwhile is not waited on (see Socket::OnLastClose).
struct Waiting {
  // The count goes up here, before the caller can ask Closed(). Asking first would leave a gap in
  // which a close sees nobody to wake.
  explicit Waiting(Socket& s) : sock(s) { ++sock.waiting; }
  ~Waiting() { --sock.waiting; }
  bool Closed() const { return sock.closed; }
  // A plain reference, so the caller's shared pointer must outlive this object.
  Socket& sock;
};

// The order of the checks decides which error wins: an unstarted service hides a scripted fault,
// and a fault hides a bad handle. The returned pointer keeps the socket and its descriptor alive
// for the rest of the call.
std::shared_ptr<Socket> Enter(const char* function, SOCKET s) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  if (int f = Fault(function)) {
    Fail(f);
    return nullptr;
  }
  auto sock = Find(s);
  if (!sock) Fail(WSAENOTSOCK);
  return sock;
}

int Family(int af) { return af == AF_INET6 ? 6 : 4; }

// The error of a failed transfer: a time-out of SO_RCVTIMEO/SO_SNDTIMEO on a
// blocking socket is 10060, not "would block".
int TransferError(const Socket& s, int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return s.nonBlocking ? WSAEWOULDBLOCK : WSAETIMEDOUT;
  // Handled before WsaFromErrno, which knows nothing of the socket's state and turns every EPIPE
  // into a reset.
  if (error == EPIPE) return s.sendShut ? WSAESHUTDOWN : WSAECONNRESET;
  return WsaFromErrno(error, s.Datagram());
}

// A non-zero local port counts as bound. Only a positive answer is final; while it is false, the
// host is asked again on each call.
bool Bound(Socket& s) {
  if (s.bound) return true;
  Addr a;
  s.bound = HostName(s.fd, false, &a) == 0 && a.port != 0;
  return s.bound;
}

// Int is a four-byte value that setsockopt also accepts as one byte. Millis needs all four bytes
// and is remembered in the socket. Bytes is a record handed to the host as it is, and getsockopt
// refuses it.
enum class OptKind { Int, Millis, Bytes };
struct OptMap {
  int level, name;
  Opt opt;
  OptKind kind;
  int size;  // exact record size for Bytes
};

// Maps Winsock's level and name to the host layer's option. An option without a row is refused
// with WSAENOPROTOOPT by both getsockopt and setsockopt. The membership records are two IPv4
// addresses (8 bytes), or an IPv6 address and an interface index (20 bytes).
const OptMap kOptions[] = {
    {SOL_SOCKET, SO_REUSEADDR, Opt::ReuseAddr, OptKind::Int, 4},
    {SOL_SOCKET, SO_KEEPALIVE, Opt::KeepAlive, OptKind::Int, 4},
    {SOL_SOCKET, SO_DONTROUTE, Opt::DontRoute, OptKind::Int, 4},
    {SOL_SOCKET, SO_BROADCAST, Opt::Broadcast, OptKind::Int, 4},
    {SOL_SOCKET, SO_OOBINLINE, Opt::OobInline, OptKind::Int, 4},
    {SOL_SOCKET, SO_SNDBUF, Opt::SndBuf, OptKind::Int, 4},
    {SOL_SOCKET, SO_RCVBUF, Opt::RcvBuf, OptKind::Int, 4},
    {SOL_SOCKET, SO_SNDTIMEO, Opt::SndTimeo, OptKind::Millis, 4},
    {SOL_SOCKET, SO_RCVTIMEO, Opt::RcvTimeo, OptKind::Millis, 4},
    {SOL_SOCKET, SO_ERROR, Opt::Error, OptKind::Int, 4},
    {SOL_SOCKET, SO_TYPE, Opt::Type, OptKind::Int, 4},
    {SOL_SOCKET, SO_ACCEPTCONN, Opt::AcceptConn, OptKind::Int, 4},
    {IPPROTO_TCP, TCP_NODELAY, Opt::TcpNoDelay, OptKind::Int, 4},
    {IPPROTO_IP, IP_TTL, Opt::IpTtl, OptKind::Int, 4},
    {IPPROTO_IP, IP_MULTICAST_IF, Opt::IpMulticastIf, OptKind::Bytes, 4},
    {IPPROTO_IP, IP_MULTICAST_TTL, Opt::IpMulticastTtl, OptKind::Int, 4},
    {IPPROTO_IP, IP_MULTICAST_LOOP, Opt::IpMulticastLoop, OptKind::Int, 4},
    {IPPROTO_IP, IP_ADD_MEMBERSHIP, Opt::IpAddMembership, OptKind::Bytes, 8},
    {IPPROTO_IP, IP_DROP_MEMBERSHIP, Opt::IpDropMembership, OptKind::Bytes, 8},
    {IPPROTO_IPV6, IPV6_UNICAST_HOPS, Opt::Ipv6UnicastHops, OptKind::Int, 4},
    {IPPROTO_IPV6, IPV6_MULTICAST_IF, Opt::Ipv6MulticastIf, OptKind::Int, 4},
    {IPPROTO_IPV6, IPV6_MULTICAST_HOPS, Opt::Ipv6MulticastHops, OptKind::Int, 4},
    {IPPROTO_IPV6, IPV6_MULTICAST_LOOP, Opt::Ipv6MulticastLoop, OptKind::Int, 4},
    {IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, Opt::Ipv6AddMembership, OptKind::Bytes, 20},
    {IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, Opt::Ipv6DropMembership, OptKind::Bytes, 20},
    {IPPROTO_IPV6, IPV6_V6ONLY, Opt::Ipv6V6Only, OptKind::Int, 4},
};

// Level and name must both match, because option numbers are unique only within a level.
const OptMap* FindOption(int level, int name) {
  for (const auto& o : kOptions)
    if (o.level == level && o.name == name) return &o;
  return nullptr;
}

// Recording the handle in the set is what lets the last WSACleanup, or a reset, find and close the
// socket.
SOCKET AddSocket(std::shared_ptr<Socket> sock) {
  SOCKET h = reinterpret_cast<SOCKET>(InsertHandle(std::move(sock)));
  std::lock_guard<std::mutex> g(St().lock);
  St().sockets.insert(h);
  return h;
}

}  // namespace

// Takes the state lock, so it must not be called while holding it. The same goes for Fault.
bool Started() {
  std::lock_guard<std::mutex> g(St().lock);
  return St().active > 0;
}

// Returns SOCKET_ERROR so that callers can set the error and leave in one statement. Functions
// that return a SOCKET use the comma operator to give INVALID_SOCKET instead.
int Fail(int wsaError) {
  SetLastError(static_cast<DWORD>(wsaError));
  return SOCKET_ERROR;
}

// Returns 0 for "no fault". That is unambiguous because SetWinsockCallFails erases an entry
// instead of storing a zero.
int Fault(std::string_view function) {
  std::lock_guard<std::mutex> g(St().lock);
  auto it = St().faults.find(function);
  return it == St().faults.end() ? 0 : it->second;
}

// Expects a positive errno. The host functions return it negated, so callers pass -r. Any value
// not listed becomes WSAEINVAL.
int WsaFromErrno(int error, bool datagram) {
  switch (error) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has no label of its own: on Linux it is the same number, and a duplicate case
    // would not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    // A connect that has started but not finished is "would block" in Winsock; connect relies on
    // the same meaning.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: case ENODEV: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    // A port-unreachable answer to a datagram is reported as a reset.
    case ECONNREFUSED: return datagram ? WSAECONNRESET : WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Returns 0 or a WSA error without setting the last error; callers pass the result to Fail. Fields
// are copied byte by byte from their offsets, so the caller's buffer needs no alignment. Two bytes
// are the least that can hold the family.
int ReadSockaddr(const sockaddr* sa, int len, Addr* a) {
  if (!sa || len < 2) return WSAEFAULT;
  const auto* p = reinterpret_cast<const BYTE*>(sa);
  USHORT family;
  std::memcpy(&family, p, 2);
  *a = Addr{};
  if (family == AF_INET) {
    if (len < (int)sizeof(SOCKADDR_IN)) return WSAEFAULT;
    a->family = 4;
    // The port is in network order, high byte first: bytes 0x1F 0x90 give 0x1F << 8 | 0x90 = 8080.
    a->port = static_cast<uint16_t>(p[2] << 8 | p[3]);
    std::memcpy(a->bytes, p + 4, 4);
    return 0;
  }
  if (family == AF_INET6) {
    if (len < (int)sizeof(SOCKADDR_IN6)) return WSAEFAULT;
    a->family = 6;
    a->port = static_cast<uint16_t>(p[2] << 8 | p[3]);
    // Flow info and scope are copied without swapping, and WriteSockaddr copies them back the same
    // way, so they survive a round trip unchanged.
    std::memcpy(&a->flowinfo, p + 4, 4);
    std::memcpy(a->bytes, p + 8, 16);
    std::memcpy(&a->scope, p + 24, 4);
    return 0;
  }
  return WSAEAFNOSUPPORT;
}

// Checks the size before touching the buffer, so a short one fails with WSAEFAULT and neither the
// buffer nor *len changes. On success *len becomes the size written.
int WriteSockaddr(const Addr& a, sockaddr* sa, int* len) {
  int need = SockaddrSize(a.family);
  if (!sa || !len || *len < need) return WSAEFAULT;
  auto* p = reinterpret_cast<BYTE*>(sa);
  std::memset(p, 0, need);
  USHORT family = a.family == 6 ? AF_INET6 : AF_INET;
  std::memcpy(p, &family, 2);
  p[2] = static_cast<BYTE>(a.port >> 8);
  p[3] = static_cast<BYTE>(a.port);
  if (a.family == 6) {
    std::memcpy(p + 4, &a.flowinfo, 4);
    std::memcpy(p + 8, a.bytes, 16);
    std::memcpy(p + 24, &a.scope, 4);
  } else {
    std::memcpy(p + 4, a.bytes, 4);
  }
  *len = need;
  return 0;
}

}  // namespace Stand::Ws

namespace Stand {

// Reads all four values under one lock, so they belong to the same moment.
WinsockCounts GetWinsockCounts() {
  auto& s = Ws::St();
  std::lock_guard<std::mutex> g(s.lock);
  return {s.startups, s.cleanups, s.active, s.lastRequested};
}

// Works on a copy of the set, so the handle lookups run without the state lock. Handles that no
// longer name a socket are skipped.
std::vector<UINT_PTR> OpenSocketsOfThisThread() {
  std::set<SOCKET> open;
  {
    auto& s = Ws::St();
    std::lock_guard<std::mutex> g(s.lock);
    open = s.sockets;
  }
  std::vector<UINT_PTR> mine;
  for (SOCKET h : open) {
    auto sock = LookupHandleAs<Ws::Socket>(reinterpret_cast<HANDLE>(h));
    if (sock && sock->opener == std::this_thread::get_id()) mine.push_back(h);
  }
  return mine;
}

// A fault stays in force for every later call until it is set to 0 or the state is reset. The name
// must be the one the entry point passes on: "recv" and "recvfrom" are separate faults although
// they share RecvFrom.
void SetWinsockCallFails(std::string_view function, int wsaError) {
  auto& s = Ws::St();
  std::lock_guard<std::mutex> g(s.lock);
  if (wsaError)
    s.faults[std::string(function)] = wsaError;
  else if (auto it = s.faults.find(function); it != s.faults.end())
    s.faults.erase(it);
}

}  // namespace Stand

using namespace Stand;
using namespace Stand::Ws;

extern "C" {

// Returns its error directly instead of through the last error, as Winsock defines it. The
// counters change only once all checks have passed.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (int f = Fault("WSAStartup")) return f;
  // The major version is in the low byte: 0x0102 is a request for 2.1.
  BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  if (major == 0) return WSAVERNOTSUPPORTED;
  if (!lpWSAData) return WSAEFAULT;
  // Requests above 2.2 are answered with 2.2, others as asked: 3.0 gives 2.2, while 2.1 and 1.1
  // stay. lastRequested below keeps the uncapped value.
  WORD version = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
  std::memset(lpWSAData, 0, sizeof(*lpWSAData));
  lpWSAData->wVersion = version;
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  if (major == 1) {  // the limits are only given to 1.1 callers
    lpWSAData->iMaxSockets = 32767;
    lpWSAData->iMaxUdpDg = 65467;
  }
  auto& s = St();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.active;
  ++s.startups;
  s.lastRequested = wVersionRequested;
  return 0;
}

// Undoes one WSAStartup: after two startups, the first cleanup leaves active at 1 and the sockets
// open, and the second closes them.
int WSACleanup(void) {
  auto& s = St();
  bool last;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.active == 0) return Fail(WSANOTINITIALISED);
    --s.active;
    ++s.cleanups;
    // Decided under the lock but acted on after it, because CloseAll locks the same mutex.
    last = s.active == 0;
  }
  if (last) CloseAll(s);  // the sockets of the process go with the service
  return 0;
}

// Winsock errors share the thread's ordinary last error, so SetLastError or any call that uses it
// also changes what this returns.
int WSAGetLastError(void) { return static_cast<int>(GetLastError()); }
void WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
  if (int f = Fault("socket")) return Fail(f), INVALID_SOCKET;
  if (af != AF_INET && af != AF_INET6) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM && type != SOCK_DGRAM) return Fail(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
  // Only 0 or the protocol that matches the type is accepted. The socket later stores the resolved
  // protocol, so a 0 is never kept.
  if (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP))
    return Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
  int fd = HostSocket(Family(af), type == SOCK_STREAM, protocol);
  if (fd < 0) return Fail(WsaFromErrno(-fd, type == SOCK_DGRAM)), INVALID_SOCKET;
  auto sock = std::make_shared<Socket>();
  sock->fd = fd;
  sock->af = af;
  sock->type = type;
  sock->protocol = protocol ? protocol : (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
  return AddSocket(std::move(sock));
}

int closesocket(SOCKET s) {
  auto sock = Enter("closesocket", s);
  if (!sock) return SOCKET_ERROR;
  // Dropped first, so that this call's own reference does not keep the descriptor open past the
  // close. Calls in other threads may still hold theirs.
  sock.reset();
  CloseHandleEntry(reinterpret_cast<HANDLE>(s));
  std::lock_guard<std::mutex> g(St().lock);
  St().sockets.erase(s);
  return 0;
}

int bind(SOCKET s, const struct sockaddr* name, int namelen) {
  auto sock = Enter("bind", s);
  if (!sock) return SOCKET_ERROR;
  Addr a;
  if (int e = ReadSockaddr(name, namelen, &a)) return Fail(e);
  // A family that does not match the socket is WSAEFAULT here, but WSAEAFNOSUPPORT in connect and
  // sendto.
  if (a.family != Family(sock->af)) return Fail(WSAEFAULT);
  int r = HostBind(sock->fd, a);
  return r < 0 ? Fail(WsaFromErrno(-r, sock->Datagram())) : 0;
}

int connect(SOCKET s, const struct sockaddr* name, int namelen) {
  auto sock = Enter("connect", s);
  if (!sock) return SOCKET_ERROR;
  Addr a;
  if (int e = ReadSockaddr(name, namelen, &a)) return Fail(e);
  if (a.family != Family(sock->af)) return Fail(WSAEAFNOSUPPORT);
  // The flag stays set until select has seen the outcome, so until then a second connect is
  // refused without reaching the host.
  if (sock->connecting) return Fail(WSAEALREADY);
  Waiting wait(*sock);
  if (wait.Closed()) return Fail(WSAENOTSOCK);
  int r = HostConnect(sock->fd, a);
  // The attempt goes on in the background. Clearing connectError drops the result of an earlier
  // failed attempt, which select would otherwise take for this one's.
  if (r == -EINPROGRESS) {
    sock->connecting = true;
    sock->connectError = 0;
    return Fail(WSAEWOULDBLOCK);
  }
  return r < 0 ? Fail(WsaFromErrno(-r, sock->Datagram())) : 0;
}

int listen(SOCKET s, int backlog) {
  auto sock = Enter("listen", s);
  if (!sock) return SOCKET_ERROR;
  if (sock->Datagram()) return Fail(WSAEOPNOTSUPP);
  // A POSIX host may give an unbound socket a port by itself on listen; Winsock reports WSAEINVAL,
  // so the test is made here.
  if (!Bound(*sock)) return Fail(WSAEINVAL);
  int r = HostListen(sock->fd, backlog < 0 ? 0 : backlog);
  return r < 0 ? Fail(WsaFromErrno(-r, false)) : 0;
}

SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  auto sock = Enter("accept", s);
  if (!sock) return INVALID_SOCKET;
  if (sock->Datagram()) return Fail(WSAEOPNOTSUPP), INVALID_SOCKET;
  // Tested before accepting: once the host has handed over the connection, a bad buffer could no
  // longer be reported without losing it.
  if (addr && (!addrlen || *addrlen < SockaddrSize(Family(sock->af)))) return Fail(WSAEFAULT), INVALID_SOCKET;
  Addr peer;
  Waiting wait(*sock);
  if (wait.Closed()) return Fail(WSAENOTSOCK), INVALID_SOCKET;
  int fd = HostAccept(sock->fd, &peer);
  if (fd < 0) return Fail(TransferError(*sock, -fd)), INVALID_SOCKET;
  auto conn = std::make_shared<Socket>();
  conn->fd = fd;
  conn->af = sock->af;
  conn->type = sock->type;
  conn->protocol = sock->protocol;
  // The accepted socket takes the listening socket's mode, as on Windows.
  if (sock->nonBlocking) {
    HostSetNonBlocking(fd, true);
    conn->nonBlocking = true;
  }
  if (addr) WriteSockaddr(peer, addr, addrlen);
  return AddSocket(std::move(conn));
}

// Shared by send and sendto; function is the name under which a scripted fault is looked up. A
// null buffer is allowed with length 0, so an empty datagram can be sent.
static int SendTo(const char* function, SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                  int tolen) {
  auto sock = Enter(function, s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  Addr a;
  bool haveTo = to && sock->Datagram();  // a stream socket ignores the address
  if (haveTo) {
    if (int e = ReadSockaddr(to, tolen, &a)) return Fail(e);
    if (a.family != Family(sock->af)) return Fail(WSAEAFNOSUPPORT);
  }
  Waiting wait(*sock);
  if (wait.Closed()) return Fail(WSAENOTSOCK);
  // A null address sends to the connected peer; send always takes this way, and so does sendto on
  // a stream socket.
  long r = HostSend(sock->fd, buf, static_cast<size_t>(len), flags, haveTo ? &a : nullptr);
  if (r < 0) return Fail(TransferError(*sock, static_cast<int>(-r)));
  return static_cast<int>(r);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) {
  return SendTo("sendto", s, buf, len, flags, to, tolen);
}

int send(SOCKET s, const char* buf, int len, int flags) { return SendTo("send", s, buf, len, flags, nullptr, 0); }

static int RecvFrom(const char* function, SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                    int* fromlen) {
  auto sock = Enter(function, s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  bool wantFrom = from && sock->Datagram();
  // Checked before the receive, because a datagram taken from the host could not be put back after
  // a failure.
  if (wantFrom && (!fromlen || *fromlen < SockaddrSize(Family(sock->af)))) return Fail(WSAEFAULT);
  // An unbound datagram socket has nothing to wait for.
  if (sock->Datagram() && !Bound(*sock)) return Fail(WSAEINVAL);
  Addr a;
  bool truncated = false;
  Waiting wait(*sock);
  if (wait.Closed()) return Fail(WSAENOTSOCK);
  long r = HostRecv(sock->fd, buf, static_cast<size_t>(len), flags, &a, &truncated);
  // Woken by closesocket in another thread, as Windows reports it.
  if (wait.Closed()) return Fail(WSAEINTR);
  if (r < 0) return Fail(TransferError(*sock, static_cast<int>(-r)));
  // Comes before the truncation check so that the sender is known even when the call fails. With a
  // 100-byte datagram and a 60-byte buffer, the caller gets the first 60 bytes, the address and
  // WSAEMSGSIZE.
  if (wantFrom && a.family) WriteSockaddr(a, from, fromlen);
  // A datagram longer than the buffer: the buffer holds its start, the
  // rest is lost, and the call fails.
  if (truncated && sock->Datagram()) return Fail(WSAEMSGSIZE);
  return static_cast<int>(r);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
  return RecvFrom("recvfrom", s, buf, len, flags, from, fromlen);
}

int recv(SOCKET s, char* buf, int len, int flags) { return RecvFrom("recv", s, buf, len, flags, nullptr, nullptr); }

// Serves the FD_ISSET macro. The count is capped at FD_SETSIZE so that a wrong one cannot lead the
// loop past the array.
int __WSAFDIsSet(SOCKET fd, fd_set* set) {
  if (!set) return 0;
  u_int n = set->fd_count < FD_SETSIZE ? set->fd_count : FD_SETSIZE;
  for (u_int i = 0; i < n; ++i)
    if (set->fd_array[i] == fd) return 1;
  return 0;
}

// Collects the distinct sockets of the three sets, polls them once, turns the answers into
// Winsock's terms and then shrinks each set to its ready sockets. The sets are rewritten only
// after the poll succeeds, so a failing call leaves them as they were. The first argument is
// ignored, since Winsock sets are lists of handles.
int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (int f = Fault("select")) return Fail(f);
  fd_set* sets[3] = {readfds, writefds, exceptfds};
  size_t total = 0;
  for (fd_set* set : sets) {
    if (!set) continue;
    if (set->fd_count > FD_SETSIZE) return Fail(WSAEINVAL);
    total += set->fd_count;
  }
  // With no socket at all the call fails, so select cannot serve as a plain sleep.
  if (total == 0) return Fail(WSAEINVAL);
  // Without a timeout the poll gets -1 and waits without limit.
  long ms = -1;
  if (timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
    // Microseconds round up: 1 s and 500 us give 1000 + (500 + 999) / 1000 = 1001 ms. Rounding
    // down would turn a wait under a millisecond into no wait. A zero timeout stays 0.
    int64_t total = static_cast<int64_t>(timeout->tv_sec) * 1000 + (static_cast<int64_t>(timeout->tv_usec) + 999) / 1000;
    ms = static_cast<long>(total > 0x7fffffff ? 0x7fffffff : total);
  }
  std::vector<std::shared_ptr<Socket>> socks;
  std::vector<SOCKET> handles;
  std::vector<PollEntry> entries;
  // Returns the index shared by handles, socks and entries, adding the socket on first sight. A
  // socket named in several sets thus has one poll entry with several flags. The result is -1 if
  // the handle is not a socket.
  auto entryOf = [&](SOCKET h) -> int {
    for (size_t i = 0; i < handles.size(); ++i)
      if (handles[i] == h) return static_cast<int>(i);
    auto sock = Find(h);
    if (!sock) return -1;
    handles.push_back(h);
    PollEntry e;
    e.fd = sock->fd;
    entries.push_back(e);
    socks.push_back(std::move(sock));
    return static_cast<int>(handles.size() - 1);
  };
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      int e = entryOf(sets[k]->fd_array[i]);
      if (e < 0) return Fail(WSAENOTSOCK);
      (k == 0 ? entries[e].read : k == 1 ? entries[e].write : entries[e].except) = true;
    }
  }
  // Held by pointer because a growing vector would copy Waiting objects, and each destroyed copy
  // would lower the count once too often. Declared after socks, so the counts drop while the
  // sockets still exist.
  std::vector<std::unique_ptr<Waiting>> waits;
  for (const auto& sock : socks) {
    waits.push_back(std::make_unique<Waiting>(*sock));
    if (waits.back()->Closed()) return Fail(WSAENOTSOCK);
  }
  int r = HostPoll(entries, ms);
  if (r < 0) return Fail(WsaFromErrno(-r, false));
  // What each socket answers: a pending connect reports success as
  // writable and failure as an exception.
  std::vector<bool> canRead(entries.size()), canWrite(entries.size()), hasExcept(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const PollEntry& e = entries[i];
    Socket& s = *socks[i];
    if (s.connecting && (e.writable || e.error)) {
      int32_t err = 0;
      size_t len = sizeof(err);
      // Reading the error clears it in the host, so it is kept in connectError for a later
      // getsockopt(SO_ERROR). If the host reports an error state but yields no code, the connect
      // counts as refused.
      if (HostGetOpt(s.fd, Opt::Error, &err, &len) == 0 && err != 0) s.connectError = WsaFromErrno(err, false);
      else if (e.error) s.connectError = WSAECONNREFUSED;
      s.connecting = false;
      canWrite[i] = s.connectError == 0;
      hasExcept[i] = s.connectError != 0;
      canRead[i] = e.readable && s.connectError == 0;
      continue;
    }
    // An error also counts as readable, so that the caller goes on to receive and gets the error
    // there.
    canRead[i] = e.readable || e.error;
    canWrite[i] = e.writable;
    hasExcept[i] = e.urgent;
  }
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    fd_set* set = sets[k];
    if (!set) continue;
    u_int kept = 0;
    for (u_int i = 0; i < set->fd_count; ++i) {
      // Every handle was added in the first pass, so this only finds its index and the three
      // result vectors are never overrun.
      int e = entryOf(set->fd_array[i]);
      bool ready = k == 0 ? canRead[e] : k == 1 ? canWrite[e] : hasExcept[e];
      // Compacts in place: kept never passes i, so no handle is overwritten before it is read.
      if (ready) set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
    // A socket ready in two sets counts twice. After a time-out with nothing ready, all sets are
    // empty and the result is 0.
    count += static_cast<int>(kept);
  }
  return count;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  auto sock = Enter("getsockopt", s);
  if (!sock) return SOCKET_ERROR;
  if (!optval || !optlen) return Fail(WSAEFAULT);
  const OptMap* o = FindOption(level, optname);
  if (!o || o->kind == OptKind::Bytes) return Fail(WSAENOPROTOOPT);
  // Every value answered here is four bytes, whatever size the caller offers beyond that.
  if (*optlen < 4) return Fail(WSAEFAULT);
  int32_t v = 0;
  if (o->opt == Opt::Type) {
    v = sock->type;
  } else if (o->opt == Opt::RcvTimeo || o->opt == Opt::SndTimeo) {
    v = o->opt == Opt::RcvTimeo ? sock->rcvTimeout : sock->sndTimeout;
  } else if (o->opt == Opt::Error && sock->connectError) {
    // Read and cleared in one step, so a failed connect is reported once; the next query goes to
    // the host.
    v = sock->connectError.exchange(0);
  } else {
    size_t len = sizeof(v);
    int r = HostGetOpt(sock->fd, o->opt, &v, &len);
    if (r < 0) return Fail(WsaFromErrno(-r, sock->Datagram()));
    // The host's pending error is an errno and has to be translated like a failed call's.
    if (o->opt == Opt::Error && v) v = WsaFromErrno(v, sock->Datagram());
  }
  std::memcpy(optval, &v, 4);
  *optlen = 4;
  return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  auto sock = Enter("setsockopt", s);
  if (!sock) return SOCKET_ERROR;
  const OptMap* o = FindOption(level, optname);
  // These three can only be read.
  if (!o || o->opt == Opt::Error || o->opt == Opt::Type || o->opt == Opt::AcceptConn) return Fail(WSAENOPROTOOPT);
  if (!optval || optlen <= 0) return Fail(WSAEFAULT);
  int r;
  if (o->kind == OptKind::Bytes) {
    // A longer buffer is accepted, but only the record's own size is passed on.
    if (optlen < o->size) return Fail(WSAEFAULT);
    r = HostSetOpt(sock->fd, o->opt, optval, static_cast<size_t>(o->size));
  } else {
    // A BOOL may come as one byte; everything else is a DWORD.
    int32_t v;
    // Below four bytes only the first is used, read as unsigned: a single 0xFF becomes 255, not
    // -1. Time-outs are refused at that length.
    if (optlen >= 4)
      std::memcpy(&v, optval, 4);
    else if (o->kind == OptKind::Int)
      v = static_cast<unsigned char>(optval[0]);
    else
      return Fail(WSAEFAULT);
    r = HostSetOpt(sock->fd, o->opt, &v, sizeof(v));
    // Remembered only once the host has accepted it, so getsockopt does not report a time-out that
    // was never in force.
    if (r == 0 && o->opt == Opt::RcvTimeo) sock->rcvTimeout = v;
    if (r == 0 && o->opt == Opt::SndTimeo) sock->sndTimeout = v;
  }
  return r < 0 ? Fail(WsaFromErrno(-r, sock->Datagram())) : 0;
}

int getsockname(SOCKET s, struct sockaddr* name, int* namelen) {
  auto sock = Enter("getsockname", s);
  if (!sock) return SOCKET_ERROR;
  if (!name || !namelen) return Fail(WSAEFAULT);
  Addr a;
  int r = HostName(sock->fd, false, &a);
  if (r < 0) return Fail(WsaFromErrno(-r, sock->Datagram()));
  if (a.port == 0) return Fail(WSAEINVAL);  // not bound yet
  if (int e = WriteSockaddr(a, name, namelen)) return Fail(e);
  return 0;
}

int getpeername(SOCKET s, struct sockaddr* name, int* namelen) {
  auto sock = Enter("getpeername", s);
  if (!sock) return SOCKET_ERROR;
  if (!name || !namelen) return Fail(WSAEFAULT);
  Addr a;
  int r = HostName(sock->fd, true, &a);
  if (r < 0) return Fail(WsaFromErrno(-r, sock->Datagram()));
  // The buffer size is checked only here, so an unconnected socket reports its own error even when
  // the buffer is too small.
  if (int e = WriteSockaddr(a, name, namelen)) return Fail(e);
  return 0;
}

int shutdown(SOCKET s, int how) {
  auto sock = Enter("shutdown", s);
  if (!sock) return SOCKET_ERROR;
  // A range test suffices because the SD_ values run from 0 to 2 without a gap.
  if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
  int r = HostShutdown(sock->fd, how);
  if (r < 0) return Fail(WsaFromErrno(-r, sock->Datagram()));
  if (how != SD_RECEIVE) sock->sendShut = true;
  return 0;
}

int ioctlsocket(SOCKET s, LONG cmd, u_long* argp) {
  auto sock = Enter("ioctlsocket", s);
  if (!sock) return SOCKET_ERROR;
  if (!argp) return Fail(WSAEFAULT);
  // FIONBIO has its top bit set and cmd is signed, so both commands are compared as unsigned
  // values.
  DWORD c = static_cast<DWORD>(cmd);
  if (c == FIONBIO) {
    int r = HostSetNonBlocking(sock->fd, *argp != 0);
    if (r < 0) return Fail(WsaFromErrno(-r, sock->Datagram()));
    // Follows the host call, so a refused change leaves the recorded mode matching the host's.
    sock->nonBlocking = *argp != 0;
    return 0;
  }
  if (c == FIONREAD) {
    int n = 0;
    int r = HostPending(sock->fd, &n);
    if (r < 0) return Fail(WsaFromErrno(-r, sock->Datagram()));
    *argp = static_cast<u_long>(n);
    return 0;
  }
  return Fail(WSAEINVAL);
}

// Swaps the two bytes: 0x1F90 gives 0x1F9000 | 0x1F, and the cast cuts that to 0x901F. Swapping
// twice restores the value, so ntohs can reuse it.
u_short htons(u_short v) { return static_cast<u_short>((v << 8) | (v >> 8)); }
u_short ntohs(u_short v) { return htons(v); }
// Swaps unconditionally, which is right for a little-endian machine, as Windows is.
u_long htonl(u_long v) { return __builtin_bswap32(v); }
u_long ntohl(u_long v) { return __builtin_bswap32(v); }

}  // extern "C"

namespace {

// Takes the exported name and the address from the same token, so the two cannot drift apart.
#define QVWS_EXPORT(f) {#f, Stand::ExportOf(&f), 0}

// The value itself carries nothing; initialising it runs the lambda during static initialisation,
// which registers both modules before main.
const bool kRegistered = [] {
  // Winsock 1.1: no protocol-independent name functions.
  std::vector<Stand::PseudoExport> v11 = {
      QVWS_EXPORT(accept), QVWS_EXPORT(bind), QVWS_EXPORT(closesocket), QVWS_EXPORT(connect),
      QVWS_EXPORT(getpeername), QVWS_EXPORT(getsockname), QVWS_EXPORT(getsockopt), QVWS_EXPORT(htonl),
      QVWS_EXPORT(htons), QVWS_EXPORT(inet_addr), QVWS_EXPORT(inet_ntoa), QVWS_EXPORT(ioctlsocket),
      QVWS_EXPORT(listen), QVWS_EXPORT(ntohl), QVWS_EXPORT(ntohs), QVWS_EXPORT(recv),
      QVWS_EXPORT(recvfrom), QVWS_EXPORT(select), QVWS_EXPORT(send), QVWS_EXPORT(sendto),
      QVWS_EXPORT(setsockopt), QVWS_EXPORT(shutdown), QVWS_EXPORT(socket), QVWS_EXPORT(gethostbyaddr),
      QVWS_EXPORT(gethostbyname), QVWS_EXPORT(getservbyname), QVWS_EXPORT(gethostname),
      QVWS_EXPORT(WSAStartup), QVWS_EXPORT(WSACleanup), QVWS_EXPORT(WSAGetLastError),
      QVWS_EXPORT(WSASetLastError), QVWS_EXPORT(__WSAFDIsSet),
  };
  Stand::RegisterPseudoModule(u"wsock32.dll", v11);
  // ws2_32 offers everything wsock32 does plus the five functions added below, so a function put
  // in v11 appears in both modules.
  std::vector<Stand::PseudoExport> v2 = v11;
  v2.insert(v2.end(), {QVWS_EXPORT(getaddrinfo), QVWS_EXPORT(getnameinfo), QVWS_EXPORT(freeaddrinfo),
                       QVWS_EXPORT(inet_pton), QVWS_EXPORT(inet_ntop)});
  Stand::RegisterPseudoModule(u"ws2_32.dll", v2);
  return true;
}();

}  // namespace
