// netprobe's socket and destination for one routed Net-SNMP transport, kept
// apart from Net-SNMP's code (which sees the host's socket headers, where
// the socket layer sees the socket library's own).
#pragma once

#include <cstdint>

namespace Qvpf {

class CNqcNetworkAddress;
struct CNqsRoutedSocket;

inline constexpr uint32_t NQS_SENDER_TEXT_MAX = 64;

// An unbound datagram socket of the address kind (1 IPv4, 4 IPv6) and the
// destination text:port; null with the error on failure.
CNqsRoutedSocket* nqs_routed_socket_create(const char* text, int32_t kind, uint16_t port, int32_t* error);
void nqs_routed_socket_release(CNqsRoutedSocket* socket);
int32_t nqs_routed_socket_send(CNqsRoutedSocket* socket, const uint8_t* bytes, uint32_t length);
// DataGramSocket::receive: `length` stays -9999 when nothing arrived; on a
// datagram, the sender's text (at most NQS_SENDER_TEXT_MAX - 1 characters),
// address kind and port.
int32_t nqs_routed_socket_receive(CNqsRoutedSocket* socket, uint8_t* buffer, uint32_t size, int32_t timeout_ms,
                                  int32_t* length, char* sender_text, int32_t* sender_kind, uint16_t* sender_port);
int32_t nqs_routed_socket_broadcast(CNqsRoutedSocket* socket);
// The destination every datagram goes to (kept by the socket).
CNqcNetworkAddress* nqs_routed_socket_destination(CNqsRoutedSocket* socket);

}  // namespace Qvpf
