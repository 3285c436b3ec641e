// The process-wide table of socket-library entry points, bound at run time
// from "ws2_32.dll" (or "wsock32.dll"), and the start/stop of the service.
#pragma once

#include <cstdint>

#include "win/winsock.h"

namespace Qvpf::NNqcSocketAPI {

struct Table {
  decltype(&::WSAStartup) WSAStartup;
  decltype(&::WSACleanup) WSACleanup;
  decltype(&::WSAGetLastError) WSAGetLastError;
  decltype(&::socket) socket;
  decltype(&::bind) bind;
  decltype(&::htons) htons;
  decltype(&::ntohs) ntohs;
  decltype(&::getsockname) getsockname;
  decltype(&::gethostname) gethostname;
  decltype(&::gethostbyname) gethostbyname;
  decltype(&::getsockopt) getsockopt;
  decltype(&::setsockopt) setsockopt;
  decltype(&::inet_addr) inet_addr;
  decltype(&::inet_ntoa) inet_ntoa;
  decltype(&::sendto) sendto;
  decltype(&::recvfrom) recvfrom;
  decltype(&::select) select;
  decltype(&::closesocket) closesocket;
  decltype(&::gethostbyaddr) gethostbyaddr;
  decltype(&::getservbyname) getservbyname;
  // Extended: only when `extended` is 1.
  decltype(&::getaddrinfo) getaddrinfo;
  decltype(&::getnameinfo) getnameinfo;
  decltype(&::freeaddrinfo) freeaddrinfo;
};

// The bound entry points. Read only after `load` answered 0; the extended
// ones only while has_extended_api() is true.
extern Table api;

// 0 once bound; -10 without a socket library; -1 when binding failed (then
// every later call answers -1 and nothing is reachable through the table).
int32_t load();
bool has_extended_api();
bool is_loaded();
int32_t startup_v11();
int32_t startup_v22();
void cleanup();

// Frees the library and clears the table (at unload).
void unload();

// The start of a scope, ended by WSACleanup when it succeeded.
class Startup11Scope {
 public:
  Startup11Scope() : result_(startup_v11()) {}
  ~Startup11Scope() {
    if (result_ == 0) cleanup();
  }
  Startup11Scope(const Startup11Scope&) = delete;
  Startup11Scope& operator=(const Startup11Scope&) = delete;
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

class Startup22Scope {
 public:
  Startup22Scope() : result_(startup_v22()) {}
  ~Startup22Scope() {
    if (result_ == 0) cleanup();
  }
  Startup22Scope(const Startup22Scope&) = delete;
  Startup22Scope& operator=(const Startup22Scope&) = delete;
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

}  // namespace Qvpf::NNqcSocketAPI
