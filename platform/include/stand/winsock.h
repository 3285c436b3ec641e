// Test hooks of the Winsock / IP helper stand-in: the service count, the
// scripted resolver, the network fixture and socket faults. Process-wide
// state is reset by ResetAll().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace Stand {

// WSAStartup / WSACleanup calls that succeeded since the last reset, and the
// starts not yet balanced by a cleanup.
struct WinsockCounts {
  int startups = 0;
  int cleanups = 0;
  int active = 0;
  WORD lastRequested = 0;  // the version the last successful WSAStartup asked for
};
WinsockCounts GetWinsockCounts();
// The sockets opened (socket, accept) on the calling thread and not yet
// closed (SOCKET values), in handle order: what a test's own calls left
// open, whatever other threads of the process do meanwhile.
std::vector<UINT_PTR> OpenSocketsOfThisThread();

// ---- Resolver -------------------------------------------------------------
// Names come from the hosts file of the machine folder (so another process
// on the same folder sees them), in the usual syntax: "address name
// [alias...]", '#' starts a comment. Lookups are case-insensitive and give
// the addresses of every matching line in file order. Without a line:
// numeric texts stand for themselves, "localhost" is ::1 and 127.0.0.1, the
// machine's computer name is the addresses of its non-loopback interfaces
// (the fixture below). Nothing else resolves; no real resolver is asked.
std::string HostsFilePath();
// Appends one line per address ("10.0.0.7 printer1").
void AddHost(std::string_view name, const std::vector<std::string>& addresses);

// ---- Network fixture (IP helper, MIB-II agent, own host name) -------------
struct InterfaceAddress {
  std::string address;  // "10.0.0.5" or "fe80::5"
  int prefixLength = 0;
};

struct NetworkInterface {
  DWORD index = 0;
  DWORD type = 6;              // IF_TYPE_*: 6 Ethernet, 24 loopback, 131 tunnel
  std::string adapterName;     // "{...}" as Windows names adapters
  std::string description;
  std::u16string friendlyName;
  std::vector<BYTE> physicalAddress;  // at most 8 bytes
  DWORD mtu = 1500;
  ULONGLONG speed = 1000000000;
  bool up = true;
  std::vector<InterfaceAddress> addresses;  // IPv4 and IPv6, in order
};

struct Route {
  std::string destination;  // "0.0.0.0"
  std::string mask;         // "0.0.0.0"
  std::string nextHop;      // "10.0.0.1"
  DWORD ifIndex = 0;
  DWORD type = 3;  // MIB_IPROUTE_TYPE_DIRECT 3, _INDIRECT 4
  DWORD metric = 1;
};

// Default: interface 1 "Software Loopback Interface 1" (type 24, 127.0.0.1/8,
// ::1/128) and interface 2 "Ethernet Adapter" (type 6, 10.0.0.5/8,
// fe80::5/64); routes 0.0.0.0/0 via 10.0.0.1 and 10.0.0.0/8 on 2,
// 127.0.0.0/8 on 1.
std::vector<NetworkInterface> DefaultNetworkInterfaces();
std::vector<Route> DefaultRoutes();
void SetNetworkInterfaces(const std::vector<NetworkInterface>& interfaces);
void SetRoutes(const std::vector<Route>& routes);

// ---- Faults ------------------------------------------------------------------
// Every later call of the named Winsock function ("WSAStartup", "socket",
// "sendto", "setsockopt", ...) fails with the WSA error; 0 clears the fault.
void SetWinsockCallFails(std::string_view function, int wsaError);

}  // namespace Stand
