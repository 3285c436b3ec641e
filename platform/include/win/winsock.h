// Winsock 2 of the stand-in: Windows names, values and record layouts (not
// the POSIX ones). The functions are exported by the pseudo-modules
// "ws2_32.dll" and "wsock32.dll" and can also be linked directly.
//
// Coexistence with the C library headers that every C++ file pulls in:
//  - glibc's <sys/select.h>, <sys/time.h> and <unistd.h> are included first,
//    then `fd_set`, `timeval`, `u_long`, `socklen_t`, `select` and
//    `gethostname` are renamed to the Windows ones by macros, and the FD_*
//    macros are redefined with the Windows meaning.
//  - Every function has a link name of its own ("qvws_<name>"), so nothing
//    of the C library is interposed in the process.
// This header and <sys/socket.h>/<netinet/in.h>/<netdb.h> cannot be used in
// the same file, as on Windows.
#pragma once

#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include "win/types.h"

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
// These renames must come after the system headers above. A system header first read after this
// point would have its own fd_set or timeval renamed too and would clash with the types declared
// here. From here on the token is replaced everywhere, so struct timeval below declares
// qvws_timeval.
#define fd_set qvws_fd_set
#define timeval qvws_timeval
#define u_long qvws_u_long
#define socklen_t qvws_socklen_t
// The included system headers already declare select and gethostname with C linkage and other
// parameter types, so a second declaration under the same name would not compile. The rename gives
// both source and link the qvws_ name, which is why these two carry no QVWS_LINK below.
#define select qvws_select
#define gethostname qvws_gethostname

// Sets the symbol name and leaves the source name alone. QVWS_LINK(send) becomes __asm__("qvws_"
// "send"), so callers write send and the linker looks for qvws_send.
#define QVWS_LINK(name) __asm__("qvws_" #name)

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
// The macro above turns this into a typedef of qvws_u_long. The system's own u_long is 64 bits
// wide on 64-bit Linux and would make in_addr 8 bytes instead of 4.
typedef uint32_t u_long;  // long is 32-bit on Windows
typedef int socklen_t;
// Unsigned and as wide as a pointer, so a test such as s < 0 is never true. Compare with
// INVALID_SOCKET instead.
typedef UINT_PTR SOCKET;
typedef CHAR* PCHAR;
typedef USHORT ADDRESS_FAMILY;

// ~0 is the int -1, and the cast sign-extends it, so every bit is set at either pointer width.
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

// ---- Families, types, protocols ---------------------------------------------
#define AF_UNSPEC 0
#define AF_UNIX 1
#define AF_INET 2
#define AF_IPX 6
// Linux uses 10 for this family, and 4 where AF_IPX has 6 here, so a family number needs
// translating before it reaches a host socket call.
#define AF_INET6 23
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET
#define PF_IPX AF_IPX
#define PF_INET6 AF_INET6

#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3

#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41
#define IPPROTO_ICMPV6 58
#define IPPROTO_RAW 255
#define NSPROTO_IPX 1000
#define NSPROTO_SPX 1256

// ---- Options ------------------------------------------------------------------
#define SOL_SOCKET 0xFFFF
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
// Linux numbers these options differently; SO_REUSEADDR is 2 there, for example. They must not be
// passed through unchanged.
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005  // DWORD of milliseconds, 0 = none
#define SO_RCVTIMEO 0x1006  // DWORD of milliseconds, 0 = none
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008

#define IP_TTL 4
#define IP_MULTICAST_IF 9
#define IP_MULTICAST_TTL 10
#define IP_MULTICAST_LOOP 11
#define IP_ADD_MEMBERSHIP 12
#define IP_DROP_MEMBERSHIP 13

// Option numbers have a meaning only within their level: 4 is IP_TTL at IPPROTO_IP and
// IPV6_UNICAST_HOPS at IPPROTO_IPV6. Look at the level before the option name.
#define IPV6_UNICAST_HOPS 4
#define IPV6_MULTICAST_IF 9
#define IPV6_MULTICAST_HOPS 10
#define IPV6_MULTICAST_LOOP 11
#define IPV6_ADD_MEMBERSHIP 12
#define IPV6_DROP_MEMBERSHIP 13
#define IPV6_JOIN_GROUP IPV6_ADD_MEMBERSHIP
#define IPV6_LEAVE_GROUP IPV6_DROP_MEMBERSHIP
#define IPV6_V6ONLY 27

#define TCP_NODELAY 0x0001

#define FIONREAD 0x4004667F
// The value does not fit a signed 32-bit integer. Passed as the LONG cmd of ioctlsocket it becomes
// -2147195266, so a switch on cmd needs the case label cast to LONG.
#define FIONBIO 0x8004667E

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4
// The first three flags have the same values on Linux, but this one is 0x100 there, and 0x8 means
// something else.
#define MSG_WAITALL 0x8

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define SOMAXCONN 0x7fffffff

#define INADDR_ANY ((u_long)0x00000000)
// Host byte order, so it needs htonl before it goes into S_addr. Stored directly on a
// little-endian machine it would read as 1.0.0.127. INADDR_ANY and INADDR_BROADCAST are the same
// in both orders.
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_BROADCAST ((u_long)0xffffffff)
#define INADDR_NONE 0xffffffff

#define INET_ADDRSTRLEN 22
#define INET6_ADDRSTRLEN 65
#define NI_MAXHOST 1025
#define NI_MAXSERV 32

// ---- getaddrinfo / getnameinfo ------------------------------------------------
#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
// In glibc 0x8 is AI_V4MAPPED and AI_NUMERICSERV is 0x400, so these flags have to be mapped one by
// one.
#define AI_NUMERICSERV 0x00000008
#define AI_ALL 0x00000100
#define AI_ADDRCONFIG 0x00000400
#define AI_V4MAPPED 0x00000800

#define NI_NOFQDN 0x01
// In glibc 2 is NI_NUMERICSERV and NI_NUMERICHOST is 1; passing the flags through would swap their
// meaning.
#define NI_NUMERICHOST 0x02
#define NI_NAMEREQD 0x04
#define NI_NUMERICSERV 0x08
#define NI_DGRAM 0x10

// ---- Errors (WSAGetLastError; getaddrinfo's EAI_* are the same codes) --------
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
// Adding WSABASEERR to a Linux errno is no translation. It happens to work for low codes such as
// EINTR (4), but EAGAIN is 11 on Linux and the code here is 10035.
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
// A plain Win32 error code, outside the 10000 range of the others, so a range check on WSABASEERR
// misses it.
#define WSA_NOT_ENOUGH_MEMORY 8

#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
// Same value as EAI_NONAME, so the two cannot both be case labels in one switch. It is not
// WSANO_DATA (11004).
#define EAI_NODATA EAI_NONAME
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT

// ---- Records --------------------------------------------------------------------
typedef struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    u_long S_addr;
  } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
// Lets a.s_addr reach into the union. Being plain macros, these rewrite any later identifier of
// the same name, including local variables called s_net or s_host.
#define s_addr S_un.S_addr
#define s_host S_un.S_un_b.s_b2
#define s_net S_un.S_un_b.s_b1
#define s_imp S_un.S_un_w.s_w2
#define s_impno S_un.S_un_b.s_b4
#define s_lh S_un.S_un_b.s_b3

typedef struct in6_addr {
  union {
    UCHAR Byte[16];
    // The words are in network order too, so a group read from here needs ntohs.
    USHORT Word[8];
  } u;
} IN6_ADDR, *PIN6_ADDR, *LPIN6_ADDR;
#define s6_addr u.Byte
#define s6_words u.Word

typedef struct sockaddr {
  ADDRESS_FAMILY sa_family;
  // With the family this makes 16 bytes, too small for a 28-byte sockaddr_in6. Use
  // SOCKADDR_STORAGE as the buffer when the family is not known beforehand.
  CHAR sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

typedef struct sockaddr_in {
  ADDRESS_FAMILY sin_family;
  USHORT sin_port;  // network order
  IN_ADDR sin_addr;
  // Padding that brings the record to the size of the generic sockaddr: 2 + 2 + 4 + 8 = 16.
  CHAR sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;

typedef struct sockaddr_in6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;  // network order
  ULONG sin6_flowinfo;
  IN6_ADDR sin6_addr;
  ULONG sin6_scope_id;
} SOCKADDR_IN6, *PSOCKADDR_IN6, *LPSOCKADDR_IN6;

typedef struct sockaddr_storage {
  ADDRESS_FAMILY ss_family;
  CHAR __ss_pad1[6];
  // The padding before it puts this member at offset 8 in both builds; with the 112 bytes that
  // follow, the record is 8 + 8 + 112 = 128 bytes.
  LONGLONG __ss_align;
  CHAR __ss_pad2[112];
} SOCKADDR_STORAGE, *PSOCKADDR_STORAGE, *LPSOCKADDR_STORAGE;

typedef struct sockaddr_ipx {
  short sa_family;
  char sa_netnum[4];
  char sa_nodenum[6];
  // Ends the record at 14 bytes, 2 less than a generic sockaddr, so a length check must use this
  // record's own size.
  unsigned short sa_socket;
} SOCKADDR_IPX, *PSOCKADDR_IPX, *LPSOCKADDR_IPX;

typedef struct ip_mreq {
  IN_ADDR imr_multiaddr;
  IN_ADDR imr_interface;
} IP_MREQ, *PIP_MREQ;

typedef struct ipv6_mreq {
  IN6_ADDR ipv6mr_multiaddr;
  // An interface index, where the IPv4 request above names the interface by its address.
  ULONG ipv6mr_interface;
} IPV6_MREQ, *PIPV6_MREQ;

typedef struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  // A size_t here, while bind and connect take an int length. The name pointer also comes before
  // the address pointer, the reverse of glibc, so a glibc result must be copied field by field and
  // never cast.
  size_t ai_addrlen;
  char* ai_canonname;
  struct sockaddr* ai_addr;
  struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;

typedef struct hostent {
  char* h_name;
  char** h_aliases;
  // Short fields, where POSIX has int. The entries of h_addr_list are h_length bytes each in
  // network order, and a null pointer ends the list.
  short h_addrtype;
  short h_length;
  char** h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
// The first address only; it is null when the list is empty.
#define h_addr h_addr_list[0]

struct servent {
  char* s_name;
  char** s_aliases;
#if UINTPTR_MAX > 0xFFFFFFFFu
  // The two builds order these fields differently, so initialise them by name and not by position.
  // The port is a signed short, so cast it to u_short before widening: ports from 32768 up would
  // turn negative.
  char* s_proto;
  short s_port;  // network order
#else
  short s_port;  // network order
  char* s_proto;
#endif
};
typedef struct servent SERVENT, *PSERVENT, *LPSERVENT;

// Limits how many sockets a set holds, not how high a socket's number may be. It is undefined and
// redefined here, so a value chosen before the include has no effect.
#define FD_SETSIZE 64
// A counted list of handles, not a bit mask. With 8-byte handles it takes 4 + 4 padding + 64 * 8 =
// 520 bytes, with 4-byte handles 4 + 64 * 4 = 260.
typedef struct fd_set {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
} fd_set, FD_SET, *PFD_SET, *LPFD_SET;

struct timeval {
  // 32 bits in both builds, so the record is 8 bytes, unlike the 16 of the system's timeval on
  // 64-bit Linux.
  LONG tv_sec;
  LONG tv_usec;
};
typedef struct timeval TIMEVAL, *PTIMEVAL, *LPTIMEVAL;

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
#if UINTPTR_MAX > 0xFFFFFFFFu
  // The 64-bit build has the numbers and the pointer before the texts, the 32-bit build after
  // them. In the latter the texts end at 4 + 257 + 129 = 390, the two numbers follow, and the
  // pointer is aligned up from 394 to 396.
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
#else
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
#endif
} WSADATA, *LPWSADATA;

typedef struct _SOCKET_ADDRESS {
  LPSOCKADDR lpSockaddr;
  INT iSockaddrLength;
} SOCKET_ADDRESS, *PSOCKET_ADDRESS, *LPSOCKET_ADDRESS;

static_assert(sizeof(IN_ADDR) == 4, "in_addr layout");
static_assert(sizeof(IN6_ADDR) == 16, "in6_addr layout");
static_assert(sizeof(SOCKADDR) == 16, "sockaddr layout");
static_assert(sizeof(SOCKADDR_IN) == 16, "sockaddr_in layout");
static_assert(sizeof(SOCKADDR_IN6) == 28 && offsetof(SOCKADDR_IN6, sin6_addr) == 8 &&
                  offsetof(SOCKADDR_IN6, sin6_scope_id) == 24,
              "sockaddr_in6 layout");
static_assert(sizeof(SOCKADDR_STORAGE) == 128, "sockaddr_storage layout");
static_assert(sizeof(SOCKADDR_IPX) == 14 && offsetof(SOCKADDR_IPX, sa_socket) == 12, "sockaddr_ipx layout");
static_assert(sizeof(IP_MREQ) == 8, "ip_mreq layout");
static_assert(sizeof(IPV6_MREQ) == 20, "ipv6_mreq layout");
static_assert(sizeof(TIMEVAL) == 8, "timeval layout");
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(ADDRINFOA) == 48 && offsetof(ADDRINFOA, ai_addrlen) == 16 &&
                  offsetof(ADDRINFOA, ai_canonname) == 24 && offsetof(ADDRINFOA, ai_addr) == 32 &&
                  offsetof(ADDRINFOA, ai_next) == 40,
              "addrinfo layout");
static_assert(sizeof(HOSTENT) == 32 && offsetof(HOSTENT, h_addrtype) == 16 && offsetof(HOSTENT, h_addr_list) == 24,
              "hostent layout");
static_assert(sizeof(SERVENT) == 32 && offsetof(SERVENT, s_proto) == 16 && offsetof(SERVENT, s_port) == 24,
              "servent layout");
static_assert(sizeof(fd_set) == 520, "fd_set layout");
static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, lpVendorInfo) == 8 && offsetof(WSADATA, szDescription) == 16,
              "WSADATA layout");
static_assert(sizeof(SOCKET_ADDRESS) == 16, "SOCKET_ADDRESS layout");
#else
static_assert(sizeof(ADDRINFOA) == 32 && offsetof(ADDRINFOA, ai_addrlen) == 16 &&
                  offsetof(ADDRINFOA, ai_canonname) == 20 && offsetof(ADDRINFOA, ai_addr) == 24 &&
                  offsetof(ADDRINFOA, ai_next) == 28,
              "addrinfo layout");
static_assert(sizeof(HOSTENT) == 16 && offsetof(HOSTENT, h_addrtype) == 8 && offsetof(HOSTENT, h_addr_list) == 12,
              "hostent layout");
static_assert(sizeof(SERVENT) == 16 && offsetof(SERVENT, s_port) == 8 && offsetof(SERVENT, s_proto) == 12,
              "servent layout");
static_assert(sizeof(fd_set) == 260, "fd_set layout");
static_assert(sizeof(WSADATA) == 400 && offsetof(WSADATA, szDescription) == 4 && offsetof(WSADATA, iMaxSockets) == 390 &&
                  offsetof(WSADATA, lpVendorInfo) == 396,
              "WSADATA layout");
static_assert(sizeof(SOCKET_ADDRESS) == 8, "SOCKET_ADDRESS layout");
#endif

// ---- Functions ---------------------------------------------------------------------
extern "C" {
// The low byte of the version is the major number, so 0x0202 asks for 2.2. The error is the return
// value itself, and each successful call is to be matched by one WSACleanup.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) QVWS_LINK(WSAStartup);
int WSACleanup(void) QVWS_LINK(WSACleanup);
// Socket errors are reported here and not in errno. Read the code right after the failing call,
// before another call replaces it.
int WSAGetLastError(void) QVWS_LINK(WSAGetLastError);
void WSASetLastError(int iError) QVWS_LINK(WSASetLastError);

// Fails with INVALID_SOCKET, while the calls that return int fail with SOCKET_ERROR.
SOCKET socket(int af, int type, int protocol) QVWS_LINK(socket);
int closesocket(SOCKET s) QVWS_LINK(closesocket);
int bind(SOCKET s, const struct sockaddr* name, int namelen) QVWS_LINK(bind);
int connect(SOCKET s, const struct sockaddr* name, int namelen) QVWS_LINK(connect);
int listen(SOCKET s, int backlog) QVWS_LINK(listen);
// addrlen goes in as the size of the buffer and comes back as the size of the address.
SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen) QVWS_LINK(accept);
int send(SOCKET s, const char* buf, int len, int flags) QVWS_LINK(send);
// 0 on a stream socket means that the peer has closed its side; it is not an error.
int recv(SOCKET s, char* buf, int len, int flags) QVWS_LINK(recv);
int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) QVWS_LINK(sendto);
int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) QVWS_LINK(recvfrom);
// nfds is ignored, as on Windows; the sets are rewritten to the ready sockets.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
int __WSAFDIsSet(SOCKET fd, fd_set* set) QVWS_LINK(__WSAFDIsSet);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) QVWS_LINK(getsockopt);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) QVWS_LINK(setsockopt);
int getsockname(SOCKET s, struct sockaddr* name, int* namelen) QVWS_LINK(getsockname);
int getpeername(SOCKET s, struct sockaddr* name, int* namelen) QVWS_LINK(getpeername);
int shutdown(SOCKET s, int how) QVWS_LINK(shutdown);
// argp points to 32 bits, so a pointer to a native unsigned long does not compile here.
int ioctlsocket(SOCKET s, LONG cmd, u_long* argp) QVWS_LINK(ioctlsocket);

// Port 80 is 0x0050 and becomes 0x5000 on a little-endian machine.
u_short htons(u_short hostshort) QVWS_LINK(htons);
u_short ntohs(u_short netshort) QVWS_LINK(ntohs);
u_long htonl(u_long hostlong) QVWS_LINK(htonl);
u_long ntohl(u_long netlong) QVWS_LINK(ntohl);
// Dotted IPv4 text (each part decimal, 0x hexadecimal or 0 octal; 1 to 4
// parts) -> network-order address; INADDR_NONE when it is none.
u_long inet_addr(const char* cp) QVWS_LINK(inet_addr);
// Per-thread buffer, valid until the thread's next call.
char* inet_ntoa(struct in_addr in) QVWS_LINK(inet_ntoa);
// Returns 1 on success, 0 for text that is no address and -1 for an unknown family. There is no
// size parameter: the buffer must hold 4 bytes for AF_INET and 16 for AF_INET6.
INT inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) QVWS_LINK(inet_pton);
PCSTR inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize) QVWS_LINK(inet_ntop);

int gethostname(char* name, int namelen);
// Per-thread records, valid until the thread's next call of the same kind.
struct hostent* gethostbyname(const char* name) QVWS_LINK(gethostbyname);
struct hostent* gethostbyaddr(const char* addr, int len, int type) QVWS_LINK(gethostbyaddr);
struct servent* getservbyname(const char* name, const char* proto) QVWS_LINK(getservbyname);

INT getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult)
    QVWS_LINK(getaddrinfo);
// Takes the head of the list from getaddrinfo and releases the whole chain.
VOID freeaddrinfo(PADDRINFOA pAddrInfo) QVWS_LINK(freeaddrinfo);
INT getnameinfo(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer, DWORD NodeBufferSize,
                PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) QVWS_LINK(getnameinfo);
}

// Removes a socket and closes the gap, keeping the order of the rest. Clearing 7 from {5, 7, 9}
// finds it at index 1, moves 9 down and leaves a count of 2; the old last slot keeps its stale
// value. A socket that is not in the set changes nothing.
inline void qvws_FD_CLR(SOCKET fd, fd_set* set) {
  for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
    if (set->fd_array[i] != fd) continue;
    // Carries on with the outer index, which is why the function must return afterwards. Both
    // bounds are tested so that a count above FD_SETSIZE cannot lead past the array.
    for (; i + 1 < set->fd_count && i + 1 < FD_SETSIZE; ++i) set->fd_array[i] = set->fd_array[i + 1];
    set->fd_count--;
    return;
  }
}

// Adds a socket once. The set must have been through FD_ZERO first, because the count is read
// here.
inline void qvws_FD_SET(SOCKET fd, fd_set* set) {
  u_int n = set->fd_count;
  // A full set drops the socket without telling the caller. The test also keeps the search and the
  // write below inside the array.
  if (n >= FD_SETSIZE) return;
  for (u_int i = 0; i < n; ++i)
    if (set->fd_array[i] == fd) return;
  set->fd_array[n] = fd;
  set->fd_count = n + 1;
}

// The cast accepts a plain int as well; -1 is sign-extended and matches INVALID_SOCKET.
#define FD_CLR(fd, set) qvws_FD_CLR((SOCKET)(fd), (fd_set*)(set))
// FD_SET is also a type name above. A macro with parameters is replaced only where a parenthesis
// follows, so a declaration such as FD_SET readable; still names the type.
#define FD_SET(fd, set) qvws_FD_SET((SOCKET)(fd), (fd_set*)(set))
// Only the count is reset. The old handles stay in the array, where the helpers above ignore them
// because they stop at the count.
#define FD_ZERO(set) (((fd_set*)(set))->fd_count = 0)
#define FD_ISSET(fd, set) __WSAFDIsSet((SOCKET)(fd), (fd_set*)(set))
