/*
 * Tests the datagram sockets over loopback, with Winsock calls that can be made to fail by name.
 * Sockets are opened on the wildcard address with a system-chosen port, and the port read back is
 * then used to address them. The cases cover exchange, timeouts, oversized datagrams, broadcast
 * and multicast options, the IPX record layout and the balance of startups and cleanups.
 */
#include "net/datagram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/socket_api.h"
#include "net/test_support.h"

namespace Qvpf {
namespace {

class Datagram : public Stand::MachineTest {};

// A failed creation is recorded but does not stop the test, and the holder is then empty. Some
// callers therefore assert on it before use.
Held<DataGramSocket> Open(int32_t type, uint16_t port = 0) {
  DataGramSocket* socket = nullptr;
  EXPECT_EQ(nqc_create_bound_socket(type, port, &socket), 0) << type;
  return Held<DataGramSocket>(socket);
}

// The loopback address towards a socket's bound port.
Held<CNqcNetworkAddress> LoopbackOf(DataGramSocket* socket) {
  // The sockets are bound to the wildcard host, which names no destination, so the loopback host
  // is combined with the bound port.
  bool v6 = socket->get_local_address()->get_type() == NQC_ADDR_IPV6;
  return Address(v6 ? "::1" : "127.0.0.1", v6 ? NQC_ADDR_IPV6 : NQC_ADDR_IPV4, socket->get_local_address()->get_port());
}

TEST_F(Datagram, TheBoundPortIsReported) {
  for (int32_t type : {NQC_ADDR_IPV4, NQC_ADDR_IPV6}) {
    Held<DataGramSocket> socket = Open(type);
    ASSERT_TRUE(socket);
    CNqcNetworkAddress* local = socket->get_local_address();
    EXPECT_EQ(local->get_type(), type);
    // Port 0 was requested, so a nonzero value shows that the name was read back after bind.
    EXPECT_NE(local->get_port(), 0);
    EXPECT_STREQ(local->get_host_text(), type == NQC_ADDR_IPV4 ? "0.0.0.0" : "::");
    // A second socket on the port that the first holds cannot bind.
    DataGramSocket* second = nullptr;
    EXPECT_EQ(nqc_create_bound_socket(type, local->get_port(), &second), NQC_E_BIND);
    EXPECT_EQ(second, nullptr);
  }
  DataGramSocket* socket = nullptr;
  // 3 is not a type that the creation function accepts.
  EXPECT_EQ(nqc_create_socket(3, &socket), NQC_E_INVALIDARG);
  EXPECT_EQ(nqc_create_socket(NQC_ADDR_IPV4, nullptr), NQC_E_INVALIDARG);
}

TEST_F(Datagram, ExchangeOnLoopbackInBothFamilies) {
  for (int32_t type : {NQC_ADDR_IPV4, NQC_ADDR_IPV6}) {
    Held<DataGramSocket> a = Open(type), b = Open(type);
    ASSERT_TRUE(a && b);
    // The zero byte and the 0xFF show that the content is handled neither as text nor as signed
    // values.
    const uint8_t message[] = {0x30, 0x01, 0x00, 0xFF, 0x7F};
    ASSERT_EQ(a->send(message, sizeof(message), LoopbackOf(b.get()).get()), 0);
    uint8_t buffer[64];
    int32_t received = 0;
    CNqcNetworkAddress* sender = nullptr;
    ASSERT_EQ(b->receive(buffer, sizeof(buffer), 5000, &received, &sender), 0);
    // Takes over the sender, so it is released even if a later assertion ends the test.
    Held<CNqcNetworkAddress> held(sender);
    ASSERT_EQ(received, static_cast<int32_t>(sizeof(message)));
    EXPECT_EQ(std::memcmp(buffer, message, sizeof(message)), 0);
    EXPECT_STREQ(sender->get_host_text(), type == NQC_ADDR_IPV4 ? "127.0.0.1" : "::1");
    EXPECT_EQ(sender->get_type(), type);
    // The port seen by the receiver must equal the one that the sending socket reports as its own.
    EXPECT_EQ(sender->get_port(), a->get_local_address()->get_port());
  }
}

TEST_F(Datagram, TimeOutZeroReturnsAtOnce) {
  Held<DataGramSocket> socket = Open(NQC_ADDR_IPV4);
  uint8_t buffer[8];
  int32_t received = 7;
  // A junk pointer shows that `receive` clears the sender even when nothing arrives.
  CNqcNetworkAddress* sender = reinterpret_cast<CNqcNetworkAddress*>(1);
  EXPECT_EQ(socket->receive(buffer, sizeof(buffer), 0, &received, &sender), NQC_E_TIMEOUT);
  EXPECT_EQ(sender, nullptr);
  // 1 ms becomes 0 s and 1000 microseconds, which covers the fraction part of the timeout.
  EXPECT_EQ(socket->receive(buffer, sizeof(buffer), 1, &received, &sender), NQC_E_TIMEOUT);
  // Each missing pointer is refused before any waiting starts.
  EXPECT_EQ(socket->receive(nullptr, 8, 0, &received, &sender), NQC_E_INVALIDARG);
  EXPECT_EQ(socket->receive(buffer, 8, 0, nullptr, &sender), NQC_E_INVALIDARG);
  EXPECT_EQ(socket->receive(buffer, 8, 0, &received, nullptr), NQC_E_INVALIDARG);
}

TEST_F(Datagram, ADatagramOfTheBufferSizeIsWholeALongerOneFails) {
  Held<DataGramSocket> a = Open(NQC_ADDR_IPV4), b = Open(NQC_ADDR_IPV4);
  Held<CNqcNetworkAddress> to = LoopbackOf(b.get());
  std::vector<uint8_t> exact(484);
  // The pattern wraps at 256, so the last byte, at index 483, is 227.
  for (size_t i = 0; i < exact.size(); ++i) exact[i] = static_cast<uint8_t>(i);
  // One byte more than the receive buffer holds: 485 against 484.
  std::vector<uint8_t> longer(exact.size() + 1, 0x55);
  ASSERT_EQ(a->send(exact.data(), static_cast<uint32_t>(exact.size()), to.get()), 0);
  ASSERT_EQ(a->send(longer.data(), static_cast<uint32_t>(longer.size()), to.get()), 0);
  std::vector<uint8_t> buffer(exact.size());
  int32_t received = 0;
  CNqcNetworkAddress* sender = nullptr;
  // -1 waits without limit; the datagram is already queued.
  ASSERT_EQ(b->receive(buffer.data(), static_cast<uint32_t>(buffer.size()), -1, &received, &sender), 0);
  Held<CNqcNetworkAddress> held(sender);
  EXPECT_EQ(received, static_cast<int32_t>(exact.size()));
  EXPECT_EQ(buffer, exact);
  // The longer datagram is an error, not a truncated success. The earlier sender belongs to
  // `held`, so clearing the variable loses nothing.
  EXPECT_EQ(b->receive(buffer.data(), static_cast<uint32_t>(buffer.size()), 5000, &received, &sender), NQC_E_RECEIVE);
  EXPECT_EQ(sender, nullptr);
}

TEST_F(Datagram, SendRefusesWhatCannotBeAddressed) {
  Held<DataGramSocket> a = Open(NQC_ADDR_IPV4);
  const uint8_t byte = 1;
  // The host is not dotted text, and the IPv4 socket does no name lookup.
  Held<CNqcNetworkAddress> name = Address("printer", NQC_ADDR_IPV4, 161);
  EXPECT_EQ(a->send(&byte, 1, name.get()), NQC_E_INVALIDARG);
  EXPECT_EQ(a->send(nullptr, 1, name.get()), NQC_E_INVALIDARG);
  EXPECT_EQ(a->send(&byte, 1, nullptr), NQC_E_INVALIDARG);
  // The address is valid here, so the failure can only come from the system call.
  Stand::SetWinsockCallFails("sendto", WSAENETDOWN);
  EXPECT_EQ(a->send(&byte, 1, LoopbackOf(a.get()).get()), NQC_E_SEND);
}

// Asks Winsock for the option itself, so the tests do not rely on the return value of
// `set_broadcast`. The result stays -1 if the query writes nothing.
int BroadcastOption(DataGramSocket* socket) {
  int32_t value = -1;
  int length = 4;
  EXPECT_EQ(::getsockopt(socket->handle(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &length), 0);
  return value;
}

TEST_F(Datagram, BroadcastFlag) {
  Held<DataGramSocket> v4 = Open(NQC_ADDR_IPV4);
  EXPECT_EQ(BroadcastOption(v4.get()), 0);
  EXPECT_EQ(v4->set_broadcast(true), 0);
  // The system may report any nonzero value for a set flag.
  EXPECT_NE(BroadcastOption(v4.get()), 0);
  EXPECT_EQ(v4->set_broadcast(false), 0);
  EXPECT_EQ(BroadcastOption(v4.get()), 0);
  Held<DataGramSocket> v6 = Open(NQC_ADDR_IPV6);
  EXPECT_EQ(v6->set_broadcast(true), 0);  // nothing to do for IPv6
  Stand::SetWinsockCallFails("setsockopt", WSAENETDOWN);
  EXPECT_EQ(v4->set_broadcast(true), NQC_E_FAIL);
  // Still succeeds with setsockopt failing, because for IPv6 the call is never made.
  EXPECT_EQ(v6->set_broadcast(true), 0);
}

TEST_F(Datagram, MulticastJoins) {
  // The all-hosts and all-nodes groups: joining them announces nothing on
  // any network.
  Held<DataGramSocket> v4 = Open(NQC_ADDR_IPV4);
  EXPECT_EQ(v4->join_multicast_group("224.0.0.1"), 0);
  // Text that inet_addr rejects gives NQC_E_FAIL, unlike a null group, which is an invalid
  // argument.
  EXPECT_EQ(v4->join_multicast_group("printer"), NQC_E_FAIL);
  EXPECT_EQ(v4->join_multicast_group(nullptr), NQC_E_INVALIDARG);
  Held<DataGramSocket> v6 = Open(NQC_ADDR_IPV6);
  EXPECT_EQ(v6->join_multicast_group("FF02::1"), 0);
  // This code comes from the address parser; a refusal by setsockopt would have been NQC_E_FAIL.
  EXPECT_EQ(v6->join_multicast_group("::"), NQC_E_INVALIDARG);
  Stand::SetWinsockCallFails("setsockopt", WSAENETDOWN);
  EXPECT_EQ(v4->join_multicast_group("224.0.0.1"), NQC_E_FAIL);
}

TEST_F(Datagram, IpxSocketsCannotBeOpenedButKeepTheirAddressRules) {
  // A junk value shows that the output is cleared although the creation fails.
  DataGramSocket* socket = reinterpret_cast<DataGramSocket*>(1);
  EXPECT_EQ(nqc_create_socket(NQC_ADDR_IPX, &socket), NQC_E_SOCKET);
  EXPECT_EQ(socket, nullptr);
  EXPECT_EQ(Stand::GetWinsockCounts().active, 0);

  // An IPX socket object that was never opened.
  Held<DataGramSocket> ipx(new DataGramSocketIpx());
  CNqcNetworkAddress* local = nqc_new_address(nullptr);
  local->set_type(NQC_ADDR_IPX);
  ipx->adopt_local(local);
  ASSERT_EQ(ipx->set_any_address(local), 0);
  EXPECT_STREQ(local->get_host_text(), "00000000:000000000000");
  EXPECT_EQ(ipx->join_multicast_group("224.0.0.1"), NQC_E_INVALIDARG);
  // This object was never started, so the function table is loaded here for the byte-order calls
  // in the conversions.
  ASSERT_EQ(NNqcSocketAPI::load(), 0);
  Held<CNqcNetworkAddress> node = Address("0a0b0c0d:010203040506", NQC_ADDR_IPX, 0x4567);
  SOCKADDR_IPX record{};
  ASSERT_TRUE(ipx->to_sockaddr(reinterpret_cast<SOCKADDR*>(&record), node.get()));
  // Family 6 in little-endian order, 4 network bytes, 6 node bytes, then the port 0x4567 in
  // network order.
  const uint8_t expected[14] = {6, 0, 0x0a, 0x0b, 0x0c, 0x0d, 1, 2, 3, 4, 5, 6, 0x45, 0x67};
  EXPECT_EQ(std::memcmp(&record, expected, sizeof(expected)), 0);
  Held<CNqcNetworkAddress> back(nqc_new_address(nullptr));
  ASSERT_TRUE(ipx->from_sockaddr(reinterpret_cast<SOCKADDR*>(&record), back.get()));
  EXPECT_STREQ(back->get_host_text(), "0a0b0c0d:010203040506");
  EXPECT_EQ(back->get_port(), 0x4567);
  EXPECT_EQ(back->get_type(), NQC_ADDR_IPX);
}

TEST_F(Datagram, FailuresOfTheSystemCalls) {
  // Each entry fails one step of `create`, in the order in which the steps run.
  const struct {
    const char* function;
    int32_t result;
  } cases[] = {{"socket", NQC_E_SOCKET}, {"bind", NQC_E_BIND}, {"getsockname", NQC_E_FAIL}};
  for (const auto& c : cases) {
    Stand::SetWinsockCallFails(c.function, WSAENETDOWN);
    DataGramSocket* socket = nullptr;
    EXPECT_EQ(nqc_create_socket(NQC_ADDR_IPV4, &socket), c.result) << c.function;
    EXPECT_EQ(socket, nullptr);
    // Error 0 lifts the failure again, so that the next entry reaches its own step.
    Stand::SetWinsockCallFails(c.function, 0);
  }
  Held<DataGramSocket> socket = Open(NQC_ADDR_IPV4);
  uint8_t buffer[8];
  int32_t received = 0;
  CNqcNetworkAddress* sender = nullptr;
  Stand::SetWinsockCallFails("select", WSAENETDOWN);
  EXPECT_EQ(socket->receive(buffer, sizeof(buffer), 0, &received, &sender), NQC_E_RECEIVE);
  // The socket is released before counting, since its destructor makes the last cleanup.
  socket.reset();
  Stand::WinsockCounts counts = Stand::GetWinsockCounts();
  EXPECT_EQ(counts.startups, counts.cleanups);
}

}  // namespace
}  // namespace Qvpf
