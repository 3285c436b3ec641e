// The Windows half's shared helpers (records, errors, fixture); not for
// other areas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "stand/winsock.h"
#include "win/iphlpapi.h"

namespace Stand::Ws {

// True while WSAStartup calls outnumber WSACleanup calls.
bool Started();
// Sets the thread's WSA error; returns SOCKET_ERROR for the callers' use.
int Fail(int wsaError);
// The error scripted for a function by SetWinsockCallFails, or 0.
int Fault(std::string_view function);
int WsaFromErrno(int error, bool datagram);

// Windows socket address record <-> neutral address. Both give 0 or a WSA
// error (WSAEFAULT for a short record, WSAEAFNOSUPPORT for a family).
int ReadSockaddr(const sockaddr* sa, int len, Addr* a);
int WriteSockaddr(const Addr& a, sockaddr* sa, int* len);
inline int SockaddrSize(int family) { return family == 6 ? (int)sizeof(SOCKADDR_IN6) : (int)sizeof(SOCKADDR_IN); }

// Dotted IPv4 in the inet_addr syntax (1 to 4 parts; 0x hex, 0 octal).
bool ParseInetAddr(const char* text, uint8_t out[4]);
// An IPv4 text as above or an IPv6 text with an optional "%scope".
bool ParseNumeric(const std::string& text, Addr* a);
std::string FormatNumeric(const Addr& a);  // IPv6 with "%scope" when set
bool SameAddress(const Addr& a, const Addr& b);

// The network fixture (copies).
std::vector<NetworkInterface> CurrentInterfaces();
std::vector<Route> CurrentRoutes();

}  // namespace Stand::Ws
