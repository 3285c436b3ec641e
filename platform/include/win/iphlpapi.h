// IP helper ("iphlpapi.dll") and the MIB-II extension agent ("inetmib1.dll")
// of the stand-in: Windows names, values and layouts. Both answer from the
// network fixture of stand/winsock.h.
#pragma once

#include "win/winsock.h"

#ifndef ERROR_CAN_NOT_COMPLETE
// The guard lets this header follow another one that already defines the code, without a
// redefinition clash.
#define ERROR_CAN_NOT_COMPLETE 1003L
#endif
#ifndef ERROR_NETWORK_UNREACHABLE
#define ERROR_NETWORK_UNREACHABLE 1231L
#endif

typedef uint8_t UINT8;
typedef uint32_t UINT32;
typedef ULONG IPAddr;  // network order
typedef ULONG IPMask;
typedef ULONG IF_INDEX;
typedef ULONG IFTYPE;
typedef ULONGLONG IF_LUID_VALUE;

// Placeholder length for the trailing table arrays. The real row count is in dwNumEntries, so
// sizeof of a table type covers one row and must not be used to size a buffer for more.
#define ANY_SIZE 1
#define MAX_INTERFACE_NAME_LEN 256
#define MAXLEN_PHYSADDR 8
#define MAXLEN_IFDESCR 256
#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MAX_DHCPV6_DUID_LENGTH 130

#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71
#define IF_TYPE_TUNNEL 131
#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_LOOPBACK 24

#define MIB_IF_ADMIN_STATUS_UP 1
#define MIB_IF_ADMIN_STATUS_DOWN 2
// This scale belongs to dwOperStatus in MIB_IFROW. The adapter list uses IF_OPER_STATUS, where up
// is 1 rather than 5, so the two must not be compared with each other.
#define IF_OPER_STATUS_NON_OPERATIONAL 0
#define IF_OPER_STATUS_OPERATIONAL 5

#define MIB_IPROUTE_TYPE_OTHER 1
#define MIB_IPROUTE_TYPE_INVALID 2
#define MIB_IPROUTE_TYPE_DIRECT 3
#define MIB_IPROUTE_TYPE_INDIRECT 4
#define MIB_IPPROTO_LOCAL 2
#define MIB_IPPROTO_NETMGMT 3

#define MIB_IPADDR_PRIMARY 0x0001

// ---- Route, interface and address tables -----------------------------------
typedef struct _MIB_IPFORWARDROW {
  // A destination matches when (address & dwForwardMask) == dwForwardDest, with no byte swapping
  // as all three share one order. A default route has zero in both fields and so matches
  // everything; prefer the longest mask before comparing metrics.
  DWORD dwForwardDest;  // network order, as the mask and next hop
  DWORD dwForwardMask;
  DWORD dwForwardPolicy;
  DWORD dwForwardNextHop;
  IF_INDEX dwForwardIfIndex;
  DWORD dwForwardType;  // MIB_IPROUTE_TYPE_*
  DWORD dwForwardProto;
  DWORD dwForwardAge;
  DWORD dwForwardNextHopAS;
  DWORD dwForwardMetric1;
  DWORD dwForwardMetric2;
  DWORD dwForwardMetric3;
  DWORD dwForwardMetric4;
  DWORD dwForwardMetric5;
} MIB_IPFORWARDROW, *PMIB_IPFORWARDROW;

typedef struct _MIB_IPFORWARDTABLE {
  // Rows follow this count directly, so n routes take 4 + n * 56 bytes: 172 for three. With a
  // count of zero, table[0] holds no row even though the type declares one.
  DWORD dwNumEntries;
  MIB_IPFORWARDROW table[ANY_SIZE];
} MIB_IPFORWARDTABLE, *PMIB_IPFORWARDTABLE;

typedef struct _MIB_IFROW {
  // Takes 512 bytes, which holds only while WCHAR is 16 bits wide; the assertion on dwIndex below
  // catches a build where it is not.
  WCHAR wszName[MAX_INTERFACE_NAME_LEN];
  IF_INDEX dwIndex;
  IFTYPE dwType;
  DWORD dwMtu;
  DWORD dwSpeed;
  // Number of valid bytes in bPhysAddr, for example 6 for an Ethernet address. The rest of the
  // 8-byte array is not part of the address.
  DWORD dwPhysAddrLen;
  UCHAR bPhysAddr[MAXLEN_PHYSADDR];
  DWORD dwAdminStatus;
  DWORD dwOperStatus;
  DWORD dwLastChange;
  // The traffic counters are 32 bits wide and wrap. Unsigned subtraction of two samples still
  // gives the right difference across a single wrap: 0x00000010 - 0xFFFFFFF0 is 0x20, or 32.
  DWORD dwInOctets;
  DWORD dwInUcastPkts;
  DWORD dwInNUcastPkts;
  DWORD dwInDiscards;
  DWORD dwInErrors;
  DWORD dwInUnknownProtos;
  DWORD dwOutOctets;
  DWORD dwOutUcastPkts;
  DWORD dwOutNUcastPkts;
  DWORD dwOutDiscards;
  DWORD dwOutErrors;
  DWORD dwOutQLen;
  DWORD dwDescrLen;
  UCHAR bDescr[MAXLEN_IFDESCR];  // not NUL-terminated: dwDescrLen bytes
} MIB_IFROW, *PMIB_IFROW;

typedef struct _MIB_IFTABLE {
  DWORD dwNumEntries;
  MIB_IFROW table[ANY_SIZE];
} MIB_IFTABLE, *PMIB_IFTABLE;

typedef struct _MIB_IPADDRROW {
  DWORD dwAddr;  // network order, as the mask
  IF_INDEX dwIndex;
  DWORD dwMask;
  DWORD dwBCastAddr;  // the low bit of the broadcast address (1)
  DWORD dwReasmSize;
  unsigned short unused1;
  // A set of bits, so test MIB_IPADDR_PRIMARY with & rather than ==.
  unsigned short wType;
} MIB_IPADDRROW, *PMIB_IPADDRROW;

typedef struct _MIB_IPADDRTABLE {
  DWORD dwNumEntries;
  MIB_IPADDRROW table[ANY_SIZE];
} MIB_IPADDRTABLE, *PMIB_IPADDRTABLE;

// Callers step through these tables by row size, so a changed field type or packing would shift
// every later row. The assertions turn that into a build error. Here, fourteen 4-byte fields make
// 56.
static_assert(sizeof(MIB_IPFORWARDROW) == 56, "MIB_IPFORWARDROW layout");
static_assert(sizeof(MIB_IFROW) == 860 && offsetof(MIB_IFROW, dwIndex) == 512 && offsetof(MIB_IFROW, dwDescrLen) == 600,
              "MIB_IFROW layout");
static_assert(sizeof(MIB_IPADDRROW) == 24, "MIB_IPADDRROW layout");
static_assert(offsetof(MIB_IPFORWARDTABLE, table) == 4 && offsetof(MIB_IFTABLE, table) == 4 &&
                  offsetof(MIB_IPADDRTABLE, table) == 4,
              "MIB table layout");

// ---- Adapters ----------------------------------------------------------------------
#define GAA_FLAG_SKIP_UNICAST 0x0001
// Flags are combined with |. SKIP bits leave out a list that is normally returned, while INCLUDE
// bits request one that normally is not. Skipping anycast, multicast and DNS servers is 0x0002 |
// 0x0004 | 0x0008 = 0x000E.
#define GAA_FLAG_SKIP_ANYCAST 0x0002
#define GAA_FLAG_SKIP_MULTICAST 0x0004
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008
#define GAA_FLAG_INCLUDE_PREFIX 0x0010
#define GAA_FLAG_SKIP_FRIENDLY_NAME 0x0020
#define GAA_FLAG_INCLUDE_GATEWAYS 0x0080
#define GAA_FLAG_INCLUDE_ALL_INTERFACES 0x0100

// Bits of IP_ADAPTER_ADDRESSES.Flags, independent of each other: a DHCP adapter running both IPv4
// and IPv6 has 0x0004 | 0x0080 | 0x0100 = 0x0184.
#define IP_ADAPTER_DDNS_ENABLED 0x0001
#define IP_ADAPTER_DHCP_ENABLED 0x0004
#define IP_ADAPTER_IPV4_ENABLED 0x0080
#define IP_ADAPTER_IPV6_ENABLED 0x0100

typedef enum { IfOperStatusUp = 1, IfOperStatusDown = 2 } IF_OPER_STATUS;
typedef enum { IpPrefixOriginOther = 0, IpPrefixOriginManual = 1, IpPrefixOriginWellKnown = 2, IpPrefixOriginDhcp = 3,
               IpPrefixOriginRouterAdvertisement = 4 } IP_PREFIX_ORIGIN;
typedef enum { IpSuffixOriginOther = 0, IpSuffixOriginManual = 1, IpSuffixOriginWellKnown = 2, IpSuffixOriginDhcp = 3,
               IpSuffixOriginLinkLayerAddress = 4, IpSuffixOriginRandom = 5 } IP_SUFFIX_ORIGIN;
typedef enum { IpDadStateInvalid = 0, IpDadStateTentative = 1, IpDadStateDuplicate = 2, IpDadStateDeprecated = 3,
               IpDadStatePreferred = 4 } IP_DAD_STATE;

typedef struct _IP_ADAPTER_UNICAST_ADDRESS {
  union {
    // Overlays Length and Flags as one 8-byte value; writing it overwrites both.
    ULONGLONG Alignment;
    struct {
      ULONG Length;
      DWORD Flags;
    };
  };
  // Null ends the list. The nodes and the socket addresses they point to live in the buffer given
  // to GetAdaptersAddresses, so they last as long as it does, and a byte copy of that buffer still
  // points into the original.
  struct _IP_ADAPTER_UNICAST_ADDRESS* Next;
  // Check sa_family before casting the pointer, because one list can mix IPv4 and IPv6 addresses.
  SOCKET_ADDRESS Address;
  IP_PREFIX_ORIGIN PrefixOrigin;
  IP_SUFFIX_ORIGIN SuffixOrigin;
  IP_DAD_STATE DadState;
  ULONG ValidLifetime;
  ULONG PreferredLifetime;
  ULONG LeaseLifetime;
  // Counts leading one bits: 24 stands for 255.255.255.0. When building an IPv4 mask by shifting
  // 32 - length bits, handle 0 separately, since shifting a 32-bit value by 32 is undefined.
  UINT8 OnLinkPrefixLength;
} IP_ADAPTER_UNICAST_ADDRESS, *PIP_ADAPTER_UNICAST_ADDRESS;

// Anycast, multicast, DNS-server and gateway entries share this shape.
typedef struct _IP_ADAPTER_ADDRESS_ENTRY {
  union {
    ULONGLONG Alignment;
    struct {
      ULONG Length;
      DWORD Flags;
    };
  };
  struct _IP_ADAPTER_ADDRESS_ENTRY* Next;
  // The shape ends here. Its leading fields match those of a unicast entry, but the origin,
  // lifetime and prefix fields do not exist, so a cast to the unicast type would read past the
  // node.
  SOCKET_ADDRESS Address;
} IP_ADAPTER_ANYCAST_ADDRESS, *PIP_ADAPTER_ANYCAST_ADDRESS, IP_ADAPTER_MULTICAST_ADDRESS,
    *PIP_ADAPTER_MULTICAST_ADDRESS, IP_ADAPTER_DNS_SERVER_ADDRESS, *PIP_ADAPTER_DNS_SERVER_ADDRESS,
    IP_ADAPTER_GATEWAY_ADDRESS, *PIP_ADAPTER_GATEWAY_ADDRESS, IP_ADAPTER_WINS_SERVER_ADDRESS,
    *PIP_ADAPTER_WINS_SERVER_ADDRESS;

typedef struct _IP_ADAPTER_PREFIX {
  union {
    ULONGLONG Alignment;
    struct {
      ULONG Length;
      DWORD Flags;
    };
  };
  struct _IP_ADAPTER_PREFIX* Next;
  SOCKET_ADDRESS Address;
  ULONG PrefixLength;
} IP_ADAPTER_PREFIX, *PIP_ADAPTER_PREFIX;

typedef struct _IP_ADAPTER_DNS_SUFFIX {
  struct _IP_ADAPTER_DNS_SUFFIX* Next;
  WCHAR String[256];
} IP_ADAPTER_DNS_SUFFIX, *PIP_ADAPTER_DNS_SUFFIX;

typedef struct _IP_ADAPTER_ADDRESSES {
  union {
    ULONGLONG Alignment;
    struct {
      ULONG Length;
      IF_INDEX IfIndex;
    };
  };
  struct _IP_ADAPTER_ADDRESSES* Next;
  // A narrow string, unlike DnsSuffix, Description and FriendlyName, which are wide.
  PCHAR AdapterName;
  PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
  PIP_ADAPTER_ANYCAST_ADDRESS FirstAnycastAddress;
  PIP_ADAPTER_MULTICAST_ADDRESS FirstMulticastAddress;
  PIP_ADAPTER_DNS_SERVER_ADDRESS FirstDnsServerAddress;
  PWCHAR DnsSuffix;
  PWCHAR Description;
  PWCHAR FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG PhysicalAddressLength;
  ULONG Flags;
  ULONG Mtu;
  IFTYPE IfType;
  IF_OPER_STATUS OperStatus;
  // Kept apart from IfIndex, the IPv4 index. Either can be zero when that protocol is not
  // available on the adapter, so choose by address family.
  IF_INDEX Ipv6IfIndex;
  ULONG ZoneIndices[16];
  PIP_ADAPTER_PREFIX FirstPrefix;
  // 64 bits because fast links exceed a DWORD: 10 Gbit/s is 10,000,000,000 bits per second, while
  // the 32-bit dwSpeed of MIB_IFROW stops at 4,294,967,295.
  ULONGLONG TransmitLinkSpeed;
  ULONGLONG ReceiveLinkSpeed;
  PIP_ADAPTER_WINS_SERVER_ADDRESS FirstWinsServerAddress;
  PIP_ADAPTER_GATEWAY_ADDRESS FirstGatewayAddress;
  ULONG Ipv4Metric;
  ULONG Ipv6Metric;
  ULONGLONG Luid;
  SOCKET_ADDRESS Dhcpv4Server;
  UINT32 CompartmentId;
  GUID NetworkGuid;
  DWORD ConnectionType;
  DWORD TunnelType;
  SOCKET_ADDRESS Dhcpv6Server;
  BYTE Dhcpv6ClientDuid[MAX_DHCPV6_DUID_LENGTH];
  ULONG Dhcpv6ClientDuidLength;
  ULONG Dhcpv6Iaid;
  PIP_ADAPTER_DNS_SUFFIX FirstDnsSuffix;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

typedef struct {
  char String[4 * 4];
} IP_ADDRESS_STRING, *PIP_ADDRESS_STRING, IP_MASK_STRING, *PIP_MASK_STRING;

typedef struct _IP_ADDR_STRING {
  struct _IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

typedef struct _IP_ADAPTER_INFO {
  struct _IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  PIP_ADDR_STRING CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  LONGLONG LeaseObtained;  // time_t, 64-bit on Windows in both builds
  LONGLONG LeaseExpires;
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

#if UINTPTR_MAX > 0xFFFFFFFFu
// Pointer width changes padding as well as size, so each build has its own numbers. Here the
// unicast fields end at byte 57 and round up to 64 for 8-byte alignment.
static_assert(sizeof(IP_ADAPTER_UNICAST_ADDRESS) == 64, "IP_ADAPTER_UNICAST_ADDRESS layout");
static_assert(sizeof(IP_ADAPTER_PREFIX) == 40, "IP_ADAPTER_PREFIX layout");
static_assert(sizeof(IP_ADAPTER_ADDRESSES) == 448 && offsetof(IP_ADAPTER_ADDRESSES, IfType) == 100 &&
                  offsetof(IP_ADAPTER_ADDRESSES, Ipv6IfIndex) == 108 &&
                  offsetof(IP_ADAPTER_ADDRESSES, FirstPrefix) == 176,
              "IP_ADAPTER_ADDRESSES layout");
static_assert(sizeof(IP_ADDR_STRING) == 48, "IP_ADDR_STRING layout");
static_assert(sizeof(IP_ADAPTER_INFO) == 704 && offsetof(IP_ADAPTER_INFO, IpAddressList) == 440,
              "IP_ADAPTER_INFO layout");
#else
static_assert(sizeof(IP_ADAPTER_UNICAST_ADDRESS) == 48, "IP_ADAPTER_UNICAST_ADDRESS layout");
static_assert(sizeof(IP_ADAPTER_PREFIX) == 24, "IP_ADAPTER_PREFIX layout");
static_assert(sizeof(IP_ADAPTER_ADDRESSES) == 376 && offsetof(IP_ADAPTER_ADDRESSES, IfType) == 64 &&
                  offsetof(IP_ADAPTER_ADDRESSES, Ipv6IfIndex) == 72 &&
                  offsetof(IP_ADAPTER_ADDRESSES, FirstPrefix) == 140,
              "IP_ADAPTER_ADDRESSES layout");
static_assert(sizeof(IP_ADDR_STRING) == 40, "IP_ADDR_STRING layout");
static_assert(sizeof(IP_ADAPTER_INFO) == 648 && offsetof(IP_ADAPTER_INFO, IpAddressList) == 428,
              "IP_ADAPTER_INFO layout");
#endif

extern "C" {
// pdwSize carries the buffer size in and the needed size out. Callers usually ask first, allocate,
// then call again, repeating on ERROR_INSUFFICIENT_BUFFER because the table may have grown in
// between.
DWORD GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder);
DWORD GetNumberOfInterfaces(PDWORD pdwNumIf);
DWORD GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder);
DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder);
DWORD GetBestInterface(IPAddr dwDestAddr, PDWORD pdwBestIfIndex);
DWORD GetBestInterfaceEx(struct sockaddr* pDestAddr, PDWORD pdwBestIfIndex);
// Uses the same two-step sizing, but a short buffer is reported as ERROR_BUFFER_OVERFLOW. A retry
// loop copied from the table functions that tests for ERROR_INSUFFICIENT_BUFFER would give up
// here.
ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer);
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer);
}

// ---- MIB-II extension agent ------------------------------------------------------
typedef LONG AsnInteger32;
typedef ULONG AsnUnsigned32;
typedef ULONG AsnCounter32;
typedef ULONG AsnGauge32;
typedef ULONG AsnTimeticks;
typedef ULARGE_INTEGER AsnCounter64;

typedef struct {
  BYTE* stream;
  // Length in bytes. The stream carries no terminator, so it must not be treated as a C string.
  UINT length;
  BOOL dynamic;  // stream was allocated (GlobalAlloc) and is freed with the value
} AsnOctetString;

typedef struct {
  // Counts the numbers in ids, not bytes: 1.3.6.1.2.1 has idLength 6 and needs 6 * sizeof(UINT) =
  // 24 bytes.
  UINT idLength;
  UINT* ids;  // GlobalAlloc'ed
} AsnObjectIdentifier;

typedef AsnOctetString AsnBits;
typedef AsnOctetString AsnSequence;
typedef AsnOctetString AsnIPAddress;
typedef AsnOctetString AsnOpaque;
typedef AsnObjectIdentifier AsnObjectName;

typedef struct {
  // Selects the valid member of asnValue, and with it whether there is memory to free. Release an
  // old string or object identifier before changing the tag, or its pointer is lost.
  BYTE asnType;
  union {
    AsnInteger32 number;
    AsnUnsigned32 unsigned32;
    AsnCounter64 counter64;
    AsnOctetString string;
    AsnBits bits;
    AsnObjectIdentifier object;
    AsnSequence sequence;
    AsnIPAddress address;
    AsnCounter32 counter;
    AsnGauge32 gauge;
    AsnTimeticks ticks;
    AsnOpaque arbitrary;
  } asnValue;
} AsnAny, AsnObjectSyntax;

typedef struct {
  // SNMP_PDU_GETNEXT replaces this name with that of the object found, so a walk passes the same
  // binding back in. As the agent releases the old name with GlobalFree, the caller's starting ids
  // must come from GlobalAlloc too, not from a static array.
  AsnObjectName name;
  AsnObjectSyntax value;
} SnmpVarBind;

typedef struct {
  SnmpVarBind* list;
  UINT len;
} SnmpVarBindList;

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(AsnObjectIdentifier) == 16 && sizeof(AsnOctetString) == 16 && sizeof(AsnAny) == 24 &&
                  sizeof(SnmpVarBind) == 40 && sizeof(SnmpVarBindList) == 16,
              "SNMP record layout");
#else
static_assert(sizeof(AsnObjectIdentifier) == 8 && sizeof(AsnOctetString) == 12 && sizeof(AsnAny) == 24 &&
                  sizeof(SnmpVarBind) == 32 && sizeof(SnmpVarBindList) == 8,
              "SNMP record layout");
#endif

#define ASN_INTEGER 0x02
// Same value as ASN_INTEGER, so a switch cannot have a case for both.
#define ASN_INTEGER32 ASN_INTEGER
#define ASN_BITS 0x03
#define ASN_OCTETSTRING 0x04
#define ASN_NULL 0x05
#define ASN_OBJECTIDENTIFIER 0x06
#define ASN_SEQUENCE 0x30
#define ASN_IPADDRESS 0x40
#define ASN_COUNTER32 0x41
#define ASN_GAUGE32 0x42
#define ASN_TIMETICKS 0x43
#define ASN_OPAQUE 0x44
#define ASN_COUNTER64 0x46
#define ASN_UNSIGNED32 0x47
// These tags appear in asnType in place of a value type, so check for them before reading
// asnValue.
#define SNMP_EXCEPTION_NOSUCHOBJECT 0x80
#define SNMP_EXCEPTION_NOSUCHINSTANCE 0x81
#define SNMP_EXCEPTION_ENDOFMIBVIEW 0x82

#define SNMP_PDU_GET 0xA0
#define SNMP_PDU_GETNEXT 0xA1
#define SNMP_PDU_RESPONSE 0xA2
#define SNMP_PDU_SET 0xA3

#define SNMP_ERRORSTATUS_NOERROR 0
#define SNMP_ERRORSTATUS_TOOBIG 1
#define SNMP_ERRORSTATUS_NOSUCHNAME 2
#define SNMP_ERRORSTATUS_BADVALUE 3
#define SNMP_ERRORSTATUS_READONLY 4
#define SNMP_ERRORSTATUS_GENERR 5

// Exported by "inetmib1.dll". The agent serves ifNumber, the ifTable columns
// ifIndex/ifDescr/ifType, the ipAddrTable, the ipRouteTable columns
// dest/ifIndex/nextHop/type/mask and ipRoutingDiscards, in that order.
// Names and values it writes into a binding are GlobalAlloc(GPTR) memory;
// the old ones are freed with GlobalFree.
extern "C" {
BOOL SnmpExtensionInit(DWORD dwUptimeReference, HANDLE* phSubagentTrapEvent,
                       AsnObjectIdentifier* pFirstSupportedRegion);
BOOL SnmpExtensionInitEx(AsnObjectIdentifier* pNextSupportedRegion);
// Check both the return value and *pErrorStatus. *pErrorIndex counts bindings from 1, so index 1
// refers to list[0]. A GETNEXT walk must also stop once the returned name leaves the wanted
// column, since the agent carries on into the next one.
BOOL SnmpExtensionQuery(BYTE bPduType, SnmpVarBindList* pVarBindList, AsnInteger32* pErrorStatus,
                        AsnInteger32* pErrorIndex);
BOOL SnmpExtensionTrap(AsnObjectIdentifier* pEnterpriseOid, AsnInteger32* pGenericTrapId,
                       AsnInteger32* pSpecificTrapId, AsnTimeticks* pTimeStamp, SnmpVarBindList* pVarBindList);
}
