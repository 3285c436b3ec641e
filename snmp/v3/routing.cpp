#include "v3/routing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "session/session.h"
#include "v3/netsnmp_driver.h"
#include "v3/routed_socket.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpIPBaseDomain.h>
}

namespace Qvpf {
namespace {

constexpr int32_t kIpv4 = 1, kIpv6 = 4;   // the socket layer's address kinds
constexpr int32_t kReceiveSize = 65535;  // Net-SNMP's own receive buffer
constexpr int32_t kNothingYet = -9999;

struct Routed {
  CNqsRoutedSocket* socket = nullptr;
  int (*close)(netsnmp_transport*) = nullptr;
};

// Under the Net-SNMP lock.
std::map<netsnmp_transport*, Routed*>& table() {
  static std::map<netsnmp_transport*, Routed*> routed;
  return routed;
}

Routed* find(netsnmp_transport* t) {
  auto it = table().find(t);
  return it == table().end() ? nullptr : it->second;
}

int routed_send(netsnmp_transport* t, const void* buf, int size, void**, int*) {
  Routed* r = find(t);
  if (!r || size < 0) return -1;
  return nqs_routed_socket_send(r->socket, static_cast<const uint8_t*>(buf), static_cast<uint32_t>(size)) == NQC_OK
             ? size
             : -1;
}

// Net-SNMP's own read has no socket to read: the datagrams come in
// through nqs_read_routed alone.
int routed_recv(netsnmp_transport*, void*, int, void**, int*) { return -1; }

void release(Routed* r) {
  nqs_routed_socket_release(r->socket);
  delete r;
}

int routed_close(netsnmp_transport* t) {
  Routed* r = find(t);
  if (!r) return -1;
  table().erase(t);
  int (*close)(netsnmp_transport*) = r->close;
  release(r);
  return close ? close(t) : 0;
}

bool sender_of(const char* text, int32_t kind, uint16_t port, sockaddr_storage* out) {
  std::memset(out, 0, sizeof *out);
  if (kind == kIpv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    return inet_pton(AF_INET6, text, &a->sin6_addr) == 1;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(out);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  return kind == kIpv4 && inet_pton(AF_INET, text, &a->sin_addr) == 1;
}

// Net-SNMP's own synchronous requests wait through this read (set at load).
// They hold the lock over the whole request, so the wait does too.
int synch_read(void* handle, const timeval* timeout) {
  netsnmp_transport* t;
  {
    CNqsNetSnmpLock lock;
    t = snmp_sess_transport(handle);
  }
  if (!t) return -1;
  int32_t read = nqs_read_routed(handle, t, timeout ? nqs_wait_milliseconds(timeout->tv_sec, timeout->tv_usec) : -1);
  if (read < 0 && errno == EINTR) errno = EIO;  // a failure, not an interruption to wait out
  return read;
}

[[maybe_unused]] const bool g_synch_read_set = (netprobe_synch_read = synch_read, true);

}  // namespace

int32_t nqs_wait_milliseconds(long seconds, long microseconds) {
  return static_cast<int32_t>(seconds * 1000 + (microseconds + 999) / 1000);
}

int32_t nqs_route_transport(netsnmp_transport* t) {
  if (!t) return NQC_E_INVALIDARG;
  char text[INET6_ADDRSTRLEN] = "";
  uint16_t port = 0;
  int32_t kind = 0;
  {
    CNqsNetSnmpLock lock;
    if (!t->remote || !t->address_kind) return NQC_E_INVALIDARG;
    if (t->remote_length >= static_cast<int>(sizeof(sockaddr_in6)) &&
        static_cast<const sockaddr*>(t->remote)->sa_family == AF_INET6) {
      const auto* a = static_cast<const sockaddr_in6*>(t->remote);
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
      kind = kIpv6;
    } else if (t->remote_length >= static_cast<int>(sizeof(sockaddr_in)) &&
               static_cast<const sockaddr*>(t->remote)->sa_family == AF_INET) {
      const auto* a = static_cast<const sockaddr_in*>(t->remote);
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
      kind = kIpv4;
    } else {
      return NQC_E_INVALIDARG;
    }
  }
  auto* r = new (std::nothrow) Routed;
  if (!r) return NQC_E_OUTOFMEMORY;
  // Made without the lock: the first socket loads the socket library, and
  // the loader's lock is taken before ours when the library is detached.
  int32_t error = NQC_OK;
  r->socket = nqs_routed_socket_create(text, kind, port, &error);
  if (!r->socket) {
    delete r;
    return error;
  }
  CNqsNetSnmpLock lock;
  r->close = t->f_close;
  t->f_send = routed_send;
  t->f_recv = routed_recv;
  t->f_close = routed_close;
  table()[t] = r;
  return NQC_OK;
}

CNqsRoutedSocket* nqs_routed_socket(netsnmp_transport* t) {
  Routed* r = find(t);
  return r ? r->socket : nullptr;
}

void nqs_enable_session_broadcast(void* handle) {
  netsnmp_transport* t = handle ? snmp_sess_transport(handle) : nullptr;
  if (CNqsRoutedSocket* socket = t ? nqs_routed_socket(t) : nullptr) nqs_routed_socket_broadcast(socket);
}

int32_t nqs_read_routed(void* handle, netsnmp_transport* t, int32_t timeout_ms) {
  CNqsRoutedSocket* socket;
  {
    CNqsNetSnmpLock lock;
    socket = nqs_routed_socket(t);
  }
  if (!socket) return -1;
  // Left uninitialised, as Net-SNMP's own read leaves its buffer: only the
  // datagram's bytes are read, and zeroing 64 KB per read cost more than the
  // rest of the read and evicted the caller's cache.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReceiveSize]);
  if (!buffer) {
    CNqsNetSnmpLock lock;
    if (netsnmp_session* session = snmp_sess_session(handle)) session->s_snmp_errno = SNMPERR_MALLOC;
    return -1;
  }
  int32_t length = kNothingYet, kind = 0;
  uint16_t port = 0;
  char sender[NQS_SENDER_TEXT_MAX];
  int32_t result = nqs_routed_socket_receive(socket, buffer.get(), kReceiveSize, timeout_ms, &length, sender, &kind,
                                             &port);
  CNqsNetSnmpLock lock;
  if (length == kNothingYet && result == NQC_E_TIMEOUT) return 0;
  if (length == kNothingYet || length < 0 || result != NQC_OK) {
    if (netsnmp_session* session = snmp_sess_session(handle)) {
      session->s_snmp_errno = SNMPERR_BAD_RECVFROM;
      session->s_errno = errno;
    }
    return -1;
  }
  if (!find(t)) return -1;
  // The sender as the reception's transport data (the pair UDP keeps,
  // sender first); Net-SNMP takes it over.
  sockaddr_storage from;
  if (!sender_of(sender, kind, port, &from)) return 1;  // a sender we cannot name: dropped
  auto* pair = static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
  if (!pair) return 1;  // dropped, as a datagram lost on the way
  std::memcpy(&pair->remote_addr, &from, from.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  netprobe_sess_read_datagram(handle, buffer.get(), length, pair, sizeof *pair);
  return 1;
}

}  // namespace Qvpf
