/*
 * Joins a datagram socket and one fixed destination into a single handle, so that the Net-SNMP
 * side needs none of the socket layer's types. Creation yields both parts or nothing, sends go to
 * the stored destination, and receives turn the sender's address object into plain text, kind and
 * port. The handle owns both parts until its release.
 */
#include "v3/routed_socket.h"

#include <cstring>
#include <new>

#include "net/address.h"
#include "net/datagram.h"

namespace Qvpf {

struct CNqsRoutedSocket {
  DataGramSocket* socket = nullptr;
  CNqcNetworkAddress* destination = nullptr;
};

CNqsRoutedSocket* nqs_routed_socket_create(const char* text, int32_t kind, uint16_t port, int32_t* error) {
  auto* routed = new (std::nothrow) CNqsRoutedSocket;
  if (!routed) {
    *error = NQC_E_OUTOFMEMORY;
    return nullptr;
  }
  *error = NQC_OK;
  routed->destination = nqc_make_typed_address(text, kind, port, error);
  if (routed->destination) *error = nqc_create_socket(kind, &routed->socket);
  // A call may report success and still leave no socket; that becomes NQC_E_FAIL, so null never
  // comes with NQC_OK.
  if (!routed->destination || *error != NQC_OK || !routed->socket) {
    if (*error == NQC_OK) *error = NQC_E_FAIL;
    nqs_routed_socket_release(routed);
    return nullptr;
  }
  return routed;
}

// Also takes a half-built handle from a failed creation, hence the check on each part.
void nqs_routed_socket_release(CNqsRoutedSocket* routed) {
  if (!routed) return;
  if (routed->socket) routed->socket->release();
  if (routed->destination) routed->destination->release();
  delete routed;
}

int32_t nqs_routed_socket_send(CNqsRoutedSocket* routed, const uint8_t* bytes, uint32_t length) {
  return routed->socket->send(bytes, length, routed->destination);
}

int32_t nqs_routed_socket_receive(CNqsRoutedSocket* routed, uint8_t* buffer, uint32_t size, int32_t timeout_ms,
                                  int32_t* length, char* sender_text, int32_t* sender_kind, uint16_t* sender_port) {
  CNqcNetworkAddress* sender = nullptr;
  int32_t result = routed->socket->receive(buffer, size, timeout_ms, length, &sender);
  // Cleared first, so the outputs are defined even without a sender.
  sender_text[0] = '\0';
  *sender_kind = 0;
  *sender_port = 0;
  if (sender) {
    const char* text = sender->get_host_text();
    // Longer text is left out, not cut; 63 characters and the terminator just fit.
    if (text && std::strlen(text) < NQS_SENDER_TEXT_MAX) std::strcpy(sender_text, text);
    *sender_kind = sender->get_type();
    *sender_port = sender->get_port();
    sender->release();
  }
  return result;
}

int32_t nqs_routed_socket_broadcast(CNqsRoutedSocket* routed) { return routed->socket->set_broadcast(true); }

CNqcNetworkAddress* nqs_routed_socket_destination(CNqsRoutedSocket* routed) { return routed->destination; }

}  // namespace Qvpf
