// The UDP endpoint of the library: one bound datagram socket and its local
// address. IPv4 and IPX sockets use the Winsock 1.1 functions, the IPv6
// socket the protocol-independent ones.
#pragma once

#include <cstdint>

#include "net/address.h"
#include "win/winsock.h"

namespace Qvpf {

class DataGramSocket {
 public:
  virtual void release();                                                           // 0
  virtual int32_t send(const uint8_t* bytes, uint32_t length, CNqcNetworkAddress* destination);  // 1
  // timeout_ms -1 waits without limit. The sender is handed over.
  virtual int32_t receive(uint8_t* buffer, uint32_t size, int32_t timeout_ms, int32_t* received,
                          CNqcNetworkAddress** sender);                             // 2
  virtual CNqcNetworkAddress* get_local_address();                                  // 3
  virtual int32_t set_broadcast(bool on);                                           // 4
  virtual int32_t join_multicast_group(const char* group);                          // 5
  virtual ~DataGramSocket();                                                        // 6
  virtual int32_t startup() = 0;                                                    // 7
  virtual int32_t set_any_address(CNqcNetworkAddress* address) = 0;                 // 8
  virtual bool from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) = 0;  // 9
  virtual bool to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) = 0;          // 10
  virtual bool open() = 0;                                                          // 11

  DataGramSocket(const DataGramSocket&) = delete;
  DataGramSocket& operator=(const DataGramSocket&) = delete;

  // Start, open, bind and read back the bound address into `local`.
  int32_t create();
  // Takes over the local address (before `create`).
  void adopt_local(CNqcNetworkAddress* local) { local_ = local; }
  SOCKET handle() const { return socket_; }

 protected:
  DataGramSocket() = default;
  // Each class starts the service once, through its `startup`.
  int32_t start(int32_t result) {
    started_ = result == 0;
    return result;
  }

  SOCKET socket_ = INVALID_SOCKET;
  CNqcNetworkAddress* local_ = nullptr;

 private:
  bool started_ = false;
};

class DataGramSocketLegacy : public DataGramSocket {
 public:
  int32_t startup() override;
};

class DataGramSocketV4 final : public DataGramSocketLegacy {
 public:
  int32_t set_any_address(CNqcNetworkAddress* address) override;
  bool from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) override;
  bool to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) override;
  bool open() override;
};

class DataGramSocketIpx final : public DataGramSocketLegacy {
 public:
  int32_t set_any_address(CNqcNetworkAddress* address) override;
  bool from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) override;
  bool to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) override;
  bool open() override;
};

class DataGramSocketV6 final : public DataGramSocket {
 public:
  int32_t startup() override;
  int32_t set_any_address(CNqcNetworkAddress* address) override;
  bool from_sockaddr(const SOCKADDR* socket_address, CNqcNetworkAddress* address) override;
  bool to_sockaddr(SOCKADDR* socket_address, CNqcNetworkAddress* address) override;
  bool open() override;
};

int32_t nqc_create_bound_socket(int32_t type, uint16_t port, DataGramSocket** out);
int32_t nqc_create_socket(int32_t type, DataGramSocket** out);

}  // namespace Qvpf
