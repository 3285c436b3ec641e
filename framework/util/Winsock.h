// The Winsock records and constants that the host-address functions use, in
// the Windows layout, for the library they load by name at run time. Kept in
// a namespace of their own so they never meet the host's socket headers.
#pragma once

#include <cstddef>

#include "windows.h"

namespace Qvpf::Ws {

#define QV_WS_AF_UNSPEC 0
#define QV_WS_AF_INET 2
// The Windows number; Linux has 10 for this family, so the host's own constant would not do here.
#define QV_WS_AF_INET6 23
#define QV_WS_AI_PASSIVE 0x00000001
#define QV_WS_AI_NUMERICHOST 0x00000004
#define QV_WS_NI_NUMERICHOST 0x02
#define QV_WS_NI_MAXHOST 1025
#define QV_WS_WSADESCRIPTION_LEN 256
#define QV_WS_WSASYS_STATUS_LEN 128

// The field order depends on the architecture: 64-bit Windows puts the counts and the pointer
// ahead of the two texts, 32-bit Windows after them.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
#if defined(__x86_64__)
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[QV_WS_WSADESCRIPTION_LEN + 1];
  char szSystemStatus[QV_WS_WSASYS_STATUS_LEN + 1];
#else
  char szDescription[QV_WS_WSADESCRIPTION_LEN + 1];
  char szSystemStatus[QV_WS_WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
#endif
};

struct IN_ADDR {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};

struct IN6_ADDR {
  UCHAR Byte[16];
};

struct HOSTENT {
  char* h_name;
  char** h_aliases;
  // These two must stay short: on x86-64 four bytes of padding follow them, so the size and offset
  // checks below would still pass if both were int.
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

struct SOCKADDR {
  USHORT sa_family;
  char sa_data[14];
};

// At 28 bytes this is larger than the 16 of SOCKADDR, so code that handles it through a SOCKADDR
// pointer must carry the real length along.
struct SOCKADDR_IN6 {
  short sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  IN6_ADDR sin6_addr;
  ULONG sin6_scope_id;
};

struct ADDRINFOA {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  // The name comes before the address here, while glibc's addrinfo has them the other way round.
  char* ai_canonname;
  SOCKADDR* ai_addr;
  ADDRINFOA* ai_next;
};

static_assert(sizeof(IN_ADDR) == 4 && sizeof(IN6_ADDR) == 16 && sizeof(SOCKADDR) == 16);
static_assert(sizeof(SOCKADDR_IN6) == 28 && offsetof(SOCKADDR_IN6, sin6_addr) == 8);
#if defined(__x86_64__)
// The counts end at 8 and the pointer at 16; the texts add 257 and 129, giving 402, padded to 408
// for the pointer's alignment.
static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, szDescription) == 16);
static_assert(sizeof(HOSTENT) == 32 && offsetof(HOSTENT, h_addr_list) == 24);
static_assert(sizeof(ADDRINFOA) == 48 && offsetof(ADDRINFOA, ai_canonname) == 24 && offsetof(ADDRINFOA, ai_next) == 40);
#elif defined(__i386__)
// Here the texts start at 4, so the counts follow at 4 + 257 + 129 = 390.
static_assert(sizeof(WSADATA) == 400 && offsetof(WSADATA, iMaxSockets) == 390);
static_assert(sizeof(HOSTENT) == 16 && offsetof(HOSTENT, h_addr_list) == 12);
static_assert(sizeof(ADDRINFOA) == 32 && offsetof(ADDRINFOA, ai_canonname) == 20 && offsetof(ADDRINFOA, ai_next) == 28);
#endif

// The exports, cdecl as every export of the stand-in.
typedef int (*WSAStartupFn)(WORD version, WSADATA* data);
typedef int (*WSACleanupFn)();
typedef int (*GetHostNameFn)(char* name, int length);
typedef HOSTENT* (*GetHostByNameFn)(const char* name);
typedef char* (*InetNtoaFn)(IN_ADDR address);
typedef ULONG (*InetAddrFn)(const char* text);
typedef int (*GetAddrInfoFn)(const char* node, const char* service, const ADDRINFOA* hints, ADDRINFOA** result);
typedef int (*GetNameInfoFn)(const SOCKADDR* address, int length, char* host, DWORD hostLength, char* service,
                             DWORD serviceLength, int flags);
// Releases a whole list obtained through GetAddrInfoFn, so it takes the head and not a later node.
typedef void (*FreeAddrInfoFn)(ADDRINFOA* list);

}  // namespace Qvpf::Ws
