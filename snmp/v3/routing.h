// Net-SNMP's datagrams through netprobe's own socket and address objects
// (and so through the socket library netprobe binds): a client transport of
// a session gets a DataGramSocket and a destination made from its peer, and
// sends and receives through them: Net-SNMP opens no socket of its own for
// a client datagram transport.
#pragma once

#include <cstdint>

struct netsnmp_transport_s;

namespace Qvpf {

struct CNqsRoutedSocket;

// Call without the Net-SNMP lock, right after the session is opened (the
// transport is still the caller's alone). -2 for a transport that is not UDP
// over IPv4 or IPv6, -3 out of memory, or the socket's failure.
int32_t nqs_route_transport(netsnmp_transport_s* transport);

// The socket of a routed transport (null: not routed). Lock held.
CNqsRoutedSocket* nqs_routed_socket(netsnmp_transport_s* transport);

// Switches the socket of a session's transport to broadcast; nothing when
// the session has no routed transport. Lock held.
void nqs_enable_session_broadcast(void* handle);

// One read of a routed transport, as Net-SNMP's read of it: waits at most
// `timeout_ms` (-1 without limit) for a datagram without the Net-SNMP lock,
// then, with the lock, hands it to the session's packet processing. Status 1
// a datagram was read, 0 time-out, -1 a failure (the session's Net-SNMP
// error is -25 then, and its system error the socket library's).
int32_t nqs_read_routed(void* handle, netsnmp_transport_s* transport, int32_t timeout_ms);

// A wait of Net-SNMP's time value in milliseconds, rounded up, so that a read
// that times out ends past Net-SNMP's expiry instead of short of it (else
// reads of 0 ms follow until it passes).
int32_t nqs_wait_milliseconds(long seconds, long microseconds);

}  // namespace Qvpf
