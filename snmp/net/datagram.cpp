/*
 * Implements datagram sockets for IPv4, IPX and IPv6 on top of the loaded Winsock function table.
 * The creation function picks the class for an address type, gives the socket its local address,
 * has the wildcard host filled in and runs `create`, which starts Winsock, opens, binds and reads
 * the real port back. Sending and receiving are shared; only the conversion between address
 * objects and socket address records differs per family, through `to_sockaddr` and
 * `from_sockaddr`. The socket owns its local address and its Winsock start, and its destructor
 * gives both back, so a failed creation only has to release the socket.
 */
#include "net/datagram.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/socket_api.h"
#include "net/support.h"

namespace Qvpf {

using NNqcSocketAPI::api;

namespace {

// Passed as the address length to bind and sendto whatever the family, so the buffers are zeroed
// first and the bytes after a shorter record are 0.
constexpr int kSockaddrBuffer = 128;

// A socket-address buffer with room and alignment for any family.
union SockaddrBuffer {
  SOCKADDR_STORAGE storage;
  SOCKADDR address;
  char bytes[kSockaddrBuffer];
};
static_assert(sizeof(SockaddrBuffer) == kSockaddrBuffer, "socket address buffer");

// With no log session the message is dropped. The arguments are evaluated before the call, so
// `last_error()` is read before logging can disturb it.
void log(int32_t level, const char* format, ...) {
  INqcLogSession* session = nqc_socket_log().get();
  if (!session) return;
  va_list args;
  va_start(args, format);
  session->vprint(level, format, args);
  va_end(args);
}

// Winsock keeps this value per thread and later calls may replace it, so read it directly after
// the call that failed.
int last_error() { return api.WSAGetLastError(); }

// `inet_addr` returns INADDR_NONE (0xFFFFFFFF) both for bad text and for 255.255.255.255. Callers
// use this check to tell the two apart.
bool begins_broadcast(const char* text) { return std::strncmp(text, "255.255.255.255", 15) == 0; }

}  // namespace

// ---- DataGramSocket ------------------------------------------------------------

DataGramSocket::~DataGramSocket() {
  // The socket is closed before the cleanup, since Winsock calls need a started service.
  // `started_` is set only by a successful startup, which keeps startups and cleanups in balance.
  if (local_) local_->release();
  if (socket_ != INVALID_SOCKET) api.closesocket(socket_);
  if (started_) NNqcSocketAPI::cleanup();
}

// There is no reference count: one call ends the object and gives up its local address with it.
void DataGramSocket::release() { delete this; }

// Needs `local_` with its type, host and port set. A failure undoes nothing here; the caller
// releases the object and the destructor closes whatever was reached.
int32_t DataGramSocket::create() {
  if (int32_t error = startup()) return error;
  if (!open()) {
    log(NQC_LOG_ERROR, "fail socket(). WSAGetLastError()=%d", last_error());
    return NQC_E_SOCKET;
  }
  SockaddrBuffer bound{};
  if (!to_sockaddr(&bound.address, local_)) return NQC_E_BIND;
  if (api.bind(socket_, &bound.address, kSockaddrBuffer) != 0) {
    log(NQC_LOG_ERROR, "fail bind(). WSAGetLastError()=%d", last_error());
    return NQC_E_BIND;
  }
  // When port 0 was asked for, the system picks one during bind. Reading the name back into
  // `local_` is what makes `get_local_address` report the real port.
  SockaddrBuffer name{};
  int length = kSockaddrBuffer;
  if (api.getsockname(socket_, &name.address, &length) != 0 || !from_sockaddr(&name.address, local_))
    return NQC_E_FAIL;
  log(NQC_LOG_DEBUG, "create socket. id:0x%x port:%d(0x%x)", static_cast<unsigned>(socket_), local_->get_port(),
      local_->get_port());
  return NQC_OK;
}

// A destination that `to_sockaddr` cannot convert is reported as an invalid argument, before
// anything reaches the network.
int32_t DataGramSocket::send(const uint8_t* bytes, uint32_t length, CNqcNetworkAddress* destination) {
  if (!bytes || !destination) return NQC_E_INVALIDARG;
  uint16_t port = local_ ? local_->get_port() : 0;
  log(NQC_LOG_DEBUG, "[DataGramSocket::send] send packet. port:%d(0x%x) -> %s:%d(0x%x).", port, port,
      destination->get_host_text(), destination->get_port(), destination->get_port());
  SockaddrBuffer to{};
  if (!to_sockaddr(&to.address, destination)) return NQC_E_INVALIDARG;
  int sent = api.sendto(socket_, reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0, &to.address,
                        kSockaddrBuffer);
  if (sent == SOCKET_ERROR) {
    log(NQC_LOG_ERROR, "fail send(). WSAGetLastError()=%d", last_error());
    return NQC_E_SEND;
  }
  // A short send is only logged; the caller still gets NQC_OK.
  if (static_cast<uint32_t>(sent) < length)
    log(NQC_LOG_WARN, "send(). size of sended bytes is not same that of buffer.");
  return NQC_OK;
}

// Waits with select and then reads one datagram. After the argument check `*sender` is null on
// every failure. On a timeout `*received` is left as it was.
int32_t DataGramSocket::receive(uint8_t* buffer, uint32_t size, int32_t timeout_ms, int32_t* received,
                                CNqcNetworkAddress** sender) {
  if (!buffer || !received || !sender) return NQC_E_INVALIDARG;
  *sender = nullptr;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_, &readable);
  // For example 2500 ms becomes 2 s and 500000 microseconds. The value -1 does not use this
  // record: select gets a null pointer instead.
  TIMEVAL wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int ready = api.select(0, &readable, nullptr, nullptr, timeout_ms == -1 ? nullptr : &wait);
  if (ready == SOCKET_ERROR) {
    log(NQC_LOG_ERROR, "fail select(). WSAGetLastError()=%d", last_error());
    return NQC_E_RECEIVE;
  }
  if (ready == 0) {
    log(NQC_LOG_TRACE, "select API timeout.");
    return NQC_E_TIMEOUT;
  }
  SockaddrBuffer from{};
  int length = kSockaddrBuffer;
  *received = api.recvfrom(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0, &from.address, &length);
  // A datagram longer than the buffer also ends here, because Winsock reports it as an error
  // instead of returning the part that fits.
  if (*received < 0) {
    log(NQC_LOG_ERROR, "fail recvfrom(). WSAGetLastError()=%d", last_error());
    return NQC_E_RECEIVE;
  }
  // The datagram has already been taken off the queue, so a failure from here on loses it.
  int32_t error = 0;
  CNqcNetworkAddress* address = nqc_new_address(&error);
  if (!address) return NQC_E_OUTOFMEMORY;
  if (!from_sockaddr(&from.address, address)) {
    log(NQC_LOG_ERROR, "[DataGramSocket::receive] fail create CNqcNetworkAddress ( success recvfrom() ).");
    address->release();
    return NQC_E_FAIL;
  }
  uint16_t port = local_ ? local_->get_port() : 0;
  log(NQC_LOG_DEBUG, "[DataGramSocket::receive] receive packet port:%d(0x%x) <- %s:%d(0x%x).", port, port,
      address->get_host_text(), address->get_port(), address->get_port());
  *sender = address;
  return NQC_OK;
}

// The socket keeps ownership; the pointer is null until `adopt_local` has been called.
CNqcNetworkAddress* DataGramSocket::get_local_address() { return local_; }

int32_t DataGramSocket::set_broadcast(bool on) {
  int32_t type = local_ ? local_->get_type() : NQC_ADDR_NONE;
  // IPv6 has no broadcast, so for it, and for a socket without an address, the request succeeds
  // without a system call.
  if (type != NQC_ADDR_IPV4 && type != NQC_ADDR_IPX) return NQC_OK;
  int32_t flag = on ? 1 : 0;
  if (api.setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&flag), 4) != 0) {
    log(NQC_LOG_ERROR, "fail setsockopt(). can't set broadcast flag. WSAGetLastError()=%d", last_error());
    return NQC_E_FAIL;
  }
  return NQC_OK;
}

// The local address type selects the request layout. IPX sockets and sockets without an address
// are refused.
int32_t DataGramSocket::join_multicast_group(const char* group) {
  if (!group) return NQC_E_INVALIDARG;
  int32_t type = local_ ? local_->get_type() : NQC_ADDR_NONE;
  int result;
  if (type == NQC_ADDR_IPV4) {
    u_long address = api.inet_addr(group);
    if (address == INADDR_NONE && !begins_broadcast(group)) {
      log(NQC_LOG_ERROR, "fail inet_addr(). WSAGetLastError()=%d", last_error());
      return NQC_E_FAIL;
    }
    IP_MREQ request{};
    request.imr_multiaddr.s_addr = address;
    // INADDR_ANY leaves the choice of the interface to the system, as index 0 does for IPv6 below.
    request.imr_interface.s_addr = INADDR_ANY;
    // The length is that of IP_MREQ: two IPv4 addresses of 4 bytes.
    result = api.setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request), 8);
  } else if (type == NQC_ADDR_IPV6) {
    IPV6_MREQ request{};
    // The parser fills the 16 address bytes, and its error code is passed on unchanged.
    if (int32_t error = nqc_parse_ipv6_text(group, request.ipv6mr_multiaddr.s6_addr)) return error;
    request.ipv6mr_interface = 0;
    // The length is 16 address bytes plus the 4-byte interface index.
    result = api.setsockopt(socket_, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request), 20);
  } else {
    return NQC_E_INVALIDARG;
  }
  if (result != 0) {
    log(NQC_LOG_ERROR, "fail setsockopt(). can't set multicast flag. WSAGetLastError()=%d", last_error());
    return NQC_E_FAIL;
  }
  return NQC_OK;
}

// `start` remembers whether the startup worked, which decides if the destructor cleans up.
int32_t DataGramSocketLegacy::startup() { return start(NNqcSocketAPI::startup_v11()); }
int32_t DataGramSocketV6::startup() { return start(NNqcSocketAPI::startup_v22()); }

// ---- IPv4 ------------------------------------------------------------------------

int32_t DataGramSocketV4::set_any_address(CNqcNetworkAddress* address) { return address->set_host("0.0.0.0"); }

bool DataGramSocketV4::open() {
  socket_ = api.socket(AF_INET, SOCK_DGRAM, 0);
  return socket_ != INVALID_SOCKET;
}

// Takes numeric text only. A name such as "printer" gives INADDR_NONE and is refused without a
// lookup.
bool DataGramSocketV4::to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) {
  const char* host = address->get_host_text();
  u_long in = api.inet_addr(host);
  if (in == INADDR_NONE && !begins_broadcast(host)) return false;
  auto* sin = reinterpret_cast<SOCKADDR_IN*>(socket_address);
  sin->sin_family = AF_INET;
  sin->sin_port = api.htons(address->get_port());
  sin->sin_addr.s_addr = in;
  return true;
}

// Accepts an address object whose type is unset or already IPv4; another type is refused, so an
// object never changes its family here.
bool DataGramSocketV4::from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) {
  const auto* sin = reinterpret_cast<const SOCKADDR_IN*>(socket_address);
  // The dotted text of an IPv4 address needs no lookup to know its type.
  if (const char* host = api.inet_ntoa(sin->sin_addr)) {
    int32_t type = address->get_type();
    if (type != NQC_ADDR_NONE && type != NQC_ADDR_IPV4) return false;
    if (address->set(host, NQC_ADDR_IPV4, 0) != NQC_OK) return false;
  }
  // `set` above stored port 0; the real port follows here, converted from network order.
  return address->set_port(api.ntohs(sin->sin_port)) == NQC_OK && address->set_type(NQC_ADDR_IPV4) == NQC_OK;
}

// ---- IPX -----------------------------------------------------------------------------

int32_t DataGramSocketIpx::set_any_address(CNqcNetworkAddress* address) {
  return address->set_host("00000000:000000000000");
}

bool DataGramSocketIpx::open() {
  socket_ = api.socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  return socket_ != INVALID_SOCKET;
}

// The ten bytes are the network number followed by the node: "0a0b0c0d:010203040506" gives 0a 0b
// 0c 0d and then 01 to 06.
bool DataGramSocketIpx::to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) {
  uint8_t bytes[10];
  nqc_read_ipx_text(address->get_host_text(), bytes);
  auto* ipx = reinterpret_cast<SOCKADDR_IPX*>(socket_address);
  ipx->sa_family = AF_IPX;
  std::memcpy(ipx->sa_netnum, bytes, 4);
  std::memcpy(ipx->sa_nodenum, bytes + 4, 6);
  ipx->sa_socket = api.htons(address->get_port());
  return true;
}

bool DataGramSocketIpx::from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) {
  const auto* ipx = reinterpret_cast<const SOCKADDR_IPX*>(socket_address);
  // The record holds plain chars. Reading them as unsigned keeps a byte such as 0x9A from being
  // sign-extended and printed with leading f digits.
  const auto* n = reinterpret_cast<const uint8_t*>(ipx->sa_netnum);
  const auto* d = reinterpret_cast<const uint8_t*>(ipx->sa_nodenum);
  char text[32];
  std::snprintf(text, sizeof(text), "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", n[0], n[1], n[2], n[3], d[0], d[1],
                d[2], d[3], d[4], d[5]);
  return address->set_host(text) == NQC_OK && address->set_port(api.ntohs(ipx->sa_socket)) == NQC_OK &&
         address->set_type(NQC_ADDR_IPX) == NQC_OK;
}

// ---- IPv6 (protocol-independent) ---------------------------------------------------

int32_t DataGramSocketV6::set_any_address(CNqcNetworkAddress* address) {
  // The wildcard text depends on the type, so the type must be set on the address before this
  // call.
  const char* any = nqc_any_text_of_type(address->get_type());
  return any ? address->set_host(any) : NQC_E_NOVALUE;
}

// Reads the family from `local_`, so the address must have been adopted first.
bool DataGramSocketV6::open() {
  socket_ = api.socket(nqc_family_of_type(local_->get_type()), SOCK_DGRAM, 0);
  return socket_ != INVALID_SOCKET;
}

// Lets getaddrinfo build the record and takes the first result. Numeric hosts are not demanded, so
// a host name may cause a lookup.
bool DataGramSocketV6::to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) {
  char service[16];
  std::snprintf(service, sizeof(service), "%d", address->get_port());
  ADDRINFOA hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  PADDRINFOA result = nullptr;
  if (api.getaddrinfo(address->get_host_text(), service, &hints, &result) != 0 || !result) return false;
  // The size is checked before copying, and the result list is freed whether it fits or not.
  bool fits = result->ai_addrlen <= static_cast<size_t>(kSockaddrBuffer);
  if (fits) std::memcpy(socket_address, result->ai_addr, result->ai_addrlen);
  api.freeaddrinfo(result);
  return fits;
}

bool DataGramSocketV6::from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) {
  // getnameinfo wants the record length of the family: 16 for IPv4, 14 for IPX, 28 for IPv6. It is
  // taken from the socket's own type, so `local_` must be set.
  int length;
  switch (local_->get_type()) {
    case NQC_ADDR_IPV4: length = 16; break;
    case NQC_ADDR_IPX: length = 14; break;
    case NQC_ADDR_IPV6: length = 28; break;
    default: length = kSockaddrBuffer;
  }
  char host[1025], service[32];
  // The numeric flags avoid a name lookup and make the service plain digits, which strtoul turns
  // back into the port.
  if (api.getnameinfo(socket_address, length, host, sizeof(host), service, sizeof(service),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  return address->set_host(host) == NQC_OK &&
         address->set_port(static_cast<uint16_t>(std::strtoul(service, nullptr, 10))) == NQC_OK &&
         address->set_type(nqc_type_of_family(socket_address->sa_family)) == NQC_OK;
}

// ---- Creation -------------------------------------------------------------------------

int32_t nqc_create_bound_socket(int32_t type, uint16_t port, DataGramSocket** out) {
  // On success the caller owns `*out` and ends it with `release`. On a later failure `*out` stays
  // null.
  if (!out) return NQC_E_INVALIDARG;
  *out = nullptr;
  DataGramSocket* socket;
  switch (type) {
    case NQC_ADDR_IPV4: socket = new (std::nothrow) DataGramSocketV4(); break;
    case NQC_ADDR_IPX: socket = new (std::nothrow) DataGramSocketIpx(); break;
    case NQC_ADDR_IPV6: socket = new (std::nothrow) DataGramSocketV6(); break;
    default: return NQC_E_INVALIDARG;
  }
  if (!socket) return NQC_E_OUTOFMEMORY;
  int32_t error = 0;
  CNqcNetworkAddress* local = nqc_new_address(&error);
  // The socket does not own an address yet, so only the socket needs releasing.
  if (!local) {
    socket->release();
    return NQC_E_OUTOFMEMORY;
  }
  // The type goes first, because the wildcard text and the socket family are derived from it.
  local->set_type(type);
  local->set_port(port);
  // From here the socket owns `local`, so releasing the socket on failure frees both.
  socket->adopt_local(local);
  error = socket->set_any_address(local);
  if (error == NQC_OK) error = socket->create();
  if (error != NQC_OK) {
    socket->release();
    return error;
  }
  *out = socket;
  return NQC_OK;
}

// Port 0 lets the system pick a free port.
int32_t nqc_create_socket(int32_t type, DataGramSocket** out) { return nqc_create_bound_socket(type, 0, out); }

}  // namespace Qvpf
