// The IP helper over the network fixture: route, interface and address
// tables, the best interface and the adapter lists.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "stand/machine.h"
#include "stand/modules.h"
#include "wsinternal.h"

namespace Stand::Ws {
namespace {

// The network state that the queries below answer from, guarded by one lock. The setters replace a
// list whole, so a reader that takes the lock sees it as it was before or after a change, never
// half done.
struct Fixture {
  std::mutex lock;
  std::vector<NetworkInterface> interfaces = DefaultNetworkInterfaces();
  std::vector<Route> routes = DefaultRoutes();
};

// Built on first use and never deleted, so the pointer held by the reset callback stays valid for
// the life of the process. The callback takes the lock itself, which keeps a reset from cutting
// into a copy being made.
Fixture& Fx() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    RegisterReset("network fixture", [fx] {
      std::lock_guard<std::mutex> g(fx->lock);
      fx->interfaces = DefaultNetworkInterfaces();
      fx->routes = DefaultRoutes();
    });
    return fx;
  }();
  return *f;
}

// IPv4 text -> DWORD in network order (the bytes as they stand).
bool V4(const std::string& text, DWORD* out) {
  Addr a;
  if (!ParseNumeric(text, &a) || a.family != 4) return false;
  std::memcpy(out, a.bytes, 4);
  return true;
}

// Sorting needs this swap on a little-endian host: the bytes 1,0,0,2 read raw give 0x02000001 and
// 2,0,0,1 give 0x01000002, which would order them the wrong way round. Equality and mask tests can
// stay in network order.
DWORD HostOrder(DWORD networkOrder) { return __builtin_bswap32(networkOrder); }

// Lengths outside 1 to 31 are handled apart, since a shift by 32 is undefined in C++. For 8, (1 <<
// 24) - 1 is 0x00FFFFFF, its complement is 0xFF000000, and the swapped result lies in memory as FF
// 00 00 00.
DWORD MaskOf(int prefix) {
  DWORD host = prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
  return __builtin_bswap32(host);
}

struct V4Address {
  DWORD addr, mask;  // network order
  DWORD index;
  bool primary;
};

// Gives one entry per readable IPv4 address, whether or not the interface is up. The first of each
// interface is marked primary; an IPv6 address listed before it does not use up the mark.
std::vector<V4Address> V4Addresses(const std::vector<NetworkInterface>& itfs) {
  std::vector<V4Address> out;
  for (const auto& itf : itfs) {
    bool first = true;
    for (const auto& ia : itf.addresses) {
      DWORD a;
      if (!V4(ia.address, &a)) continue;
      out.push_back({a, MaskOf(ia.prefixLength), itf.index, first});
      first = false;
    }
  }
  return out;
}

// The result points into the vector passed in, so that vector must outlive it. With a repeated
// index the first entry wins.
const NetworkInterface* ByIndex(const std::vector<NetworkInterface>& itfs, DWORD index) {
  for (const auto& i : itfs)
    if (i.index == index) return &i;
  return nullptr;
}

// Longest matching prefix over the routes of interfaces that are up; of
// equal prefixes the lower metric, then the earlier route.
bool BestV4Route(DWORD dest, DWORD* index) {
  auto itfs = CurrentInterfaces();
  auto routes = CurrentRoutes();
  // Starting at -1 lets a default route, whose mask has no bits, win with length 0 when nothing
  // longer matches. *index is written only on a match, so callers may read it only after true.
  int bestLen = -1;
  DWORD bestMetric = 0;
  for (const auto& r : routes) {
    DWORD d, m;
    if (!V4(r.destination, &d) || !V4(r.mask, &m)) continue;
    const NetworkInterface* itf = ByIndex(itfs, r.ifIndex);
    if (!itf || !itf->up) continue;
    if ((dest & m) != (d & m)) continue;
    // The number of set bits does not depend on byte order and equals the prefix length of a
    // contiguous mask. With the default routes, a destination whose first byte is 10 matches the
    // default route at 0 and then the /8 route at 8, so interface 2 is chosen.
    int len = __builtin_popcount(m);
    if (len > bestLen || (len == bestLen && r.metric < bestMetric)) {
      bestLen = len;
      bestMetric = r.metric;
      *index = r.ifIndex;
    }
  }
  return bestLen >= 0;
}

// Tests for fe80::/10, the first byte whole and two bits of the second, so fe 80 to fe bf match
// and fe c0 does not. The family is not looked at, so callers must already know that the address
// is IPv6.
bool IsLinkLocal6(const Addr& a) { return a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80; }

int MatchBits(const uint8_t* a, const uint8_t* b) {
  int n = 0;
  for (int i = 0; i < 16; ++i) {
    uint8_t x = a[i] ^ b[i];
    if (x == 0) {
      n += 8;
      continue;
    }
    // The byte is widened to 32 bits before counting, hence the 24 taken off. For 0x0A against
    // 0x08, x is 0x02, clz gives 30, and 6 more bits match. The zero case, undefined for the
    // builtin, has already been passed over above.
    return n + __builtin_clz(x) - 24;
  }
  return n;
}

// The choice comes from the interface addresses alone; the route list is not consulted. The
// loopback address is settled first, then a link-local address with a scope, and the rest go by
// prefix.
bool BestV6Interface(const Addr& dest, DWORD* index) {
  auto itfs = CurrentInterfaces();
  static const uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(dest.bytes, kOne, 16) == 0) {
    for (const auto& i : itfs)
      if (i.type == IF_TYPE_SOFTWARE_LOOPBACK && i.up) return *index = i.index, true;
    return false;
  }
  // Several interfaces can carry the same link-local prefix, so a given scope decides alone, and
  // an interface that is absent or down means failure. Without a scope the address goes on to the
  // prefix search.
  if (IsLinkLocal6(dest) && dest.scope) {
    const NetworkInterface* i = ByIndex(itfs, dest.scope);
    if (i && i->up) return *index = i->index, true;
    return false;
  }
  // The on-link prefix that matches longest, else the first interface with
  // a global address (it stands for the default route).
  int bestLen = -1;
  const NetworkInterface* fallback = nullptr;
  for (const auto& i : itfs) {
    if (!i.up) continue;
    for (const auto& ia : i.addresses) {
      Addr a;
      if (!ParseNumeric(ia.address, &a) || a.family != 6) continue;
      // An address covers the destination when at least its prefix length of leading bits agree.
      // The strict comparison keeps the earlier interface on a tie.
      if (MatchBits(a.bytes, dest.bytes) >= ia.prefixLength && ia.prefixLength > bestLen) {
        bestLen = ia.prefixLength;
        *index = i.index;
      }
      if (!fallback && i.type != IF_TYPE_SOFTWARE_LOOPBACK && !IsLinkLocal6(a)) fallback = &i;
    }
  }
  if (bestLen >= 0) return true;
  if (fallback) return *index = fallback->index, true;
  return false;
}

// Writes records into one caller buffer: a sizing pass without a base, then
// the writing pass at the same offsets.
struct Arena {
  BYTE* base = nullptr;
  size_t used = 0;
  // Rounds up to the next multiple of align, which must be a power of two: with 13 used and align
  // 8, (13 + 7) & ~7 is 16. The writing pass must follow a sizing pass that made the same calls,
  // as the capacity is not known here.
  size_t Take(size_t bytes, size_t align = 8) {
    used = (used + align - 1) & ~(align - 1);
    size_t at = used;
    used += bytes;
    return at;
  }
  template <class T>
  T* At(size_t offset) {
    // Null in the sizing pass, which tells the builders to count without writing.
    return base ? reinterpret_cast<T*>(base + offset) : nullptr;
  }
  PWCHAR Wide(const std::u16string& s) {
    size_t at = Take((s.size() + 1) * 2, 2);
    auto* p = At<WCHAR>(at);
    if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * 2);
    return p;
  }
  PCHAR Narrow(const std::string& s) {
    size_t at = Take(s.size() + 1, 1);
    auto* p = At<char>(at);
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }
  SOCKET_ADDRESS Sockaddr(const Addr& a) {
    int len = SockaddrSize(a.family);
    size_t at = Take(static_cast<size_t>(len), 4);
    auto* sa = At<sockaddr>(at);
    if (sa) WriteSockaddr(a, sa, &len);
    return {sa, len};
  }
};

struct ParsedAddress {
  Addr addr;
  int prefix;
};

std::vector<ParsedAddress> AddressesOf(const NetworkInterface& itf, ULONG family) {
  std::vector<ParsedAddress> out;
  for (const auto& ia : itf.addresses) {
    Addr a;
    if (!ParseNumeric(ia.address, &a)) continue;
    if (family == AF_INET && a.family != 4) continue;
    if (family == AF_INET6 && a.family != 6) continue;
    // A link-local address is ambiguous without its interface, so the index is filled in as the
    // scope.
    if (a.family == 6 && IsLinkLocal6(a)) a.scope = itf.index;
    out.push_back({a, ia.prefixLength});
  }
  return out;
}

Addr NetworkOf(const ParsedAddress& p) {
  Addr n = p.addr;
  n.scope = 0;
  int bits = p.prefix;
  int total = n.family == 6 ? 16 : 4;
  for (int i = 0; i < total; ++i) {
    // The number of bits of this byte inside the prefix. For /10, byte 0 keeps 8 and byte 1 keeps
    // 2, where 0xFF00 >> 2 is 0x3FC0, cut to 0xC0; later bytes keep none and become zero.
    int keep = std::clamp(bits - 8 * i, 0, 8);
    n.bytes[i] &= static_cast<uint8_t>(0xFF00 >> keep);
  }
  return n;
}

// GetAdaptersAddresses() runs this once without a base for the size and once to write. Each Take,
// also those inside the string and sockaddr helpers, must therefore happen in both passes; one
// placed under a test of ad would shift the offsets that follow. Returns the bytes used, or 0 when
// no interface qualifies.
size_t BuildAdapters(Arena& ar, ULONG family, ULONG flags) {
  auto itfs = CurrentInterfaces();
  auto routes = CurrentRoutes();
  std::vector<const NetworkInterface*> listed;
  for (const auto& i : itfs)
    if (family == AF_UNSPEC || !AddressesOf(i, family).empty()) listed.push_back(&i);
  if (listed.empty()) return 0;
  // The adapter records form one block ahead of their strings and lists, so Next can be ad + 1.
  size_t first = ar.Take(sizeof(IP_ADAPTER_ADDRESSES) * listed.size());
  for (size_t n = 0; n < listed.size(); ++n) {
    const NetworkInterface& itf = *listed[n];
    auto* ad = ar.At<IP_ADAPTER_ADDRESSES>(first + n * sizeof(IP_ADAPTER_ADDRESSES));
    // Both families are looked up whatever was asked for, because the enabled flags and index
    // fields describe the interface itself; `mine` is what gets listed.
    auto all = AddressesOf(itf, AF_UNSPEC);
    bool has4 = std::any_of(all.begin(), all.end(), [](const ParsedAddress& p) { return p.addr.family == 4; });
    bool has6 = std::any_of(all.begin(), all.end(), [](const ParsedAddress& p) { return p.addr.family == 6; });
    auto mine = AddressesOf(itf, family);
    if (ad) {
      std::memset(ad, 0, sizeof(*ad));
      ad->Length = sizeof(IP_ADAPTER_ADDRESSES);
      ad->IfIndex = has4 ? itf.index : 0;
      ad->Next = n + 1 < listed.size() ? ad + 1 : nullptr;
      size_t phys = std::min<size_t>(itf.physicalAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH);
      if (phys) std::memcpy(ad->PhysicalAddress, itf.physicalAddress.data(), phys);
      ad->PhysicalAddressLength = static_cast<ULONG>(phys);
      ad->Flags = (has4 ? IP_ADAPTER_IPV4_ENABLED : 0) | (has6 ? IP_ADAPTER_IPV6_ENABLED : 0);
      ad->Mtu = itf.mtu;
      ad->IfType = itf.type;
      ad->OperStatus = itf.up ? IfOperStatusUp : IfOperStatusDown;
      ad->Ipv6IfIndex = has6 ? itf.index : 0;
      ad->ZoneIndices[1] = ad->ZoneIndices[2] = itf.index;
      ad->TransmitLinkSpeed = ad->ReceiveLinkSpeed = itf.speed;
      ad->Ipv4Metric = ad->Ipv6Metric = itf.type == IF_TYPE_SOFTWARE_LOOPBACK ? 75 : 25;
      // The type goes in the top 16 bits and the index starts at bit 24: type 6 with index 2 gives
      // 0x0006000002000000.
      ad->Luid = (static_cast<ULONGLONG>(itf.type) << 48) | (static_cast<ULONGLONG>(itf.index) << 24);
      ad->CompartmentId = 1;
      ad->ConnectionType = 1;  // dedicated
    }
    PCHAR name = ar.Narrow(itf.adapterName);
    PWCHAR suffix = ar.Wide(u"");
    PWCHAR descr = ar.Wide(ToUtf16(itf.description));
    PWCHAR friendly = ar.Wide((flags & GAA_FLAG_SKIP_FRIENDLY_NAME) ? u"" : itf.friendlyName);
    if (ad) {
      ad->AdapterName = name;
      ad->DnsSuffix = suffix;
      ad->Description = descr;
      ad->FriendlyName = friendly;
    }
    if (!(flags & GAA_FLAG_SKIP_UNICAST) && !mine.empty()) {
      size_t at = ar.Take(sizeof(IP_ADAPTER_UNICAST_ADDRESS) * mine.size());
      for (size_t k = 0; k < mine.size(); ++k) {
        SOCKET_ADDRESS sa = ar.Sockaddr(mine[k].addr);
        auto* u = ar.At<IP_ADAPTER_UNICAST_ADDRESS>(at + k * sizeof(IP_ADAPTER_UNICAST_ADDRESS));
        // The skip comes after Sockaddr() has taken its room, which keeps both passes at the same
        // offsets. Beyond it there is a base, so ad is not null either.
        if (!u) continue;
        std::memset(u, 0, sizeof(*u));
        u->Length = sizeof(*u);
        u->Next = k + 1 < mine.size() ? u + 1 : nullptr;
        u->Address = sa;
        bool loop = itf.type == IF_TYPE_SOFTWARE_LOOPBACK;
        bool link = mine[k].addr.family == 6 && IsLinkLocal6(mine[k].addr);
        u->PrefixOrigin = loop || link ? IpPrefixOriginWellKnown : IpPrefixOriginManual;
        u->SuffixOrigin = loop ? IpSuffixOriginWellKnown : link ? IpSuffixOriginLinkLayerAddress : IpSuffixOriginManual;
        u->DadState = IpDadStatePreferred;
        u->ValidLifetime = u->PreferredLifetime = u->LeaseLifetime = 0xFFFFFFFF;
        u->OnLinkPrefixLength = static_cast<UINT8>(mine[k].prefix);
        if (k == 0) ad->FirstUnicastAddress = u;
      }
    }
    if ((flags & GAA_FLAG_INCLUDE_PREFIX) && !mine.empty()) {
      size_t at = ar.Take(sizeof(IP_ADAPTER_PREFIX) * mine.size());
      for (size_t k = 0; k < mine.size(); ++k) {
        // Prefixes are not merged: two addresses in one network list the same prefix twice.
        SOCKET_ADDRESS sa = ar.Sockaddr(NetworkOf(mine[k]));
        auto* p = ar.At<IP_ADAPTER_PREFIX>(at + k * sizeof(IP_ADAPTER_PREFIX));
        if (!p) continue;
        std::memset(p, 0, sizeof(*p));
        p->Length = sizeof(*p);
        p->Next = k + 1 < mine.size() ? p + 1 : nullptr;
        p->Address = sa;
        p->PrefixLength = static_cast<ULONG>(mine[k].prefix);
        if (k == 0) ad->FirstPrefix = p;
      }
    }
    // Gateways come from IPv4 routes only, so an IPv6 request gets none. A route counts when it
    // names this interface and its destination is all zero; the mask is not looked at.
    if ((flags & GAA_FLAG_INCLUDE_GATEWAYS) && family != AF_INET6) {
      std::vector<Addr> gateways;
      for (const auto& r : routes) {
        Addr d, g;
        if (r.ifIndex != itf.index || !ParseNumeric(r.destination, &d) || d.family != 4) continue;
        DWORD zero = 0;
        if (std::memcmp(d.bytes, &zero, 4) != 0 || !ParseNumeric(r.nextHop, &g) || g.family != 4) continue;
        gateways.push_back(g);
      }
      if (!gateways.empty()) {
        size_t at = ar.Take(sizeof(IP_ADAPTER_GATEWAY_ADDRESS) * gateways.size());
        for (size_t k = 0; k < gateways.size(); ++k) {
          SOCKET_ADDRESS sa = ar.Sockaddr(gateways[k]);
          auto* g = ar.At<IP_ADAPTER_GATEWAY_ADDRESS>(at + k * sizeof(IP_ADAPTER_GATEWAY_ADDRESS));
          if (!g) continue;
          std::memset(g, 0, sizeof(*g));
          g->Length = sizeof(*g);
          g->Next = k + 1 < gateways.size() ? g + 1 : nullptr;
          g->Address = sa;
          if (k == 0) ad->FirstGatewayAddress = g;
        }
      }
    }
  }
  return ar.used;
}

// size must be at least 1, since size - 1 would wrap on zero. Longer text is cut to leave room for
// the terminator: a 16-byte field keeps 15 characters, the longest dotted IPv4 text.
void CopyText(char* dst, size_t size, const std::string& s) {
  size_t n = std::min(s.size(), size - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

std::string V4Text(DWORD networkOrder) {
  Addr a;
  a.family = 4;
  std::memcpy(a.bytes, &networkOrder, 4);
  return FormatNumeric(a);
}

}  // namespace

// The copy is made under the lock, so callers may sort it and keep pointers into it afterwards. Do
// not call this with the lock held, as std::mutex is not recursive.
std::vector<NetworkInterface> CurrentInterfaces() {
  std::lock_guard<std::mutex> g(Fx().lock);
  return Fx().interfaces;
}

std::vector<Route> CurrentRoutes() {
  std::lock_guard<std::mutex> g(Fx().lock);
  return Fx().routes;
}

}  // namespace Stand::Ws

namespace Stand {

// The indexes 1 and 2 tie these interfaces to DefaultRoutes(), so change them together. The
// loopback's type matters as well: lookups and listings recognise it by IF_TYPE_SOFTWARE_LOOPBACK,
// not by its name or address.
std::vector<NetworkInterface> DefaultNetworkInterfaces() {
  NetworkInterface loop;
  loop.index = 1;
  loop.type = 24;
  loop.adapterName = "{7E8B2C1A-0001-4C6B-9A53-000000000001}";
  loop.description = "Software Loopback Interface 1";
  loop.friendlyName = u"Loopback Pseudo-Interface 1";
  loop.mtu = 0xFFFFFFFF;
  loop.speed = 1073741824;
  loop.addresses = {{"127.0.0.1", 8}, {"::1", 128}};
  NetworkInterface eth;
  eth.index = 2;
  eth.type = 6;
  eth.adapterName = "{7E8B2C1A-0002-4C6B-9A53-000000000002}";
  eth.description = "Ethernet Adapter";
  eth.friendlyName = u"Ethernet";
  eth.physicalAddress = {0x00, 0x15, 0x5D, 0x00, 0x00, 0x05};
  eth.addresses = {{"10.0.0.5", 8}, {"fe80::5", 64}};
  return {loop, eth};
}

// One default route, then an on-link route for each interface with that interface's own address as
// next hop. The all-zero destination is what makes the adapter lists report the first next hop as
// a gateway.
std::vector<Route> DefaultRoutes() {
  return {
      {"0.0.0.0", "0.0.0.0", "10.0.0.1", 2, 4, 25},
      {"10.0.0.0", "255.0.0.0", "10.0.0.5", 2, 3, 1},
      {"127.0.0.0", "255.0.0.0", "127.0.0.1", 1, 3, 1},
  };
}

// Holds until the next call or a reset. Routes are left alone: one that names an index no longer
// present is passed over by BestV4Route() but still listed by GetIpForwardTable().
void SetNetworkInterfaces(const std::vector<NetworkInterface>& interfaces) {
  std::lock_guard<std::mutex> g(Ws::Fx().lock);
  Ws::Fx().interfaces = interfaces;
}

void SetRoutes(const std::vector<Route>& routes) {
  std::lock_guard<std::mutex> g(Ws::Fx().lock);
  Ws::Fx().routes = routes;
}

}  // namespace Stand

using namespace Stand;
using namespace Stand::Ws;

extern "C" {

// A null or short buffer gets the needed size in *pdwSize and ERROR_INSUFFICIENT_BUFFER, so
// callers ask twice. When no route reads as IPv4, ERROR_NO_DATA comes first and the size is left
// as it was.
DWORD GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  std::vector<MIB_IPFORWARDROW> rows;
  for (const auto& r : CurrentRoutes()) {
    MIB_IPFORWARDROW row{};
    if (!V4(r.destination, &row.dwForwardDest) || !V4(r.mask, &row.dwForwardMask) ||
        !V4(r.nextHop, &row.dwForwardNextHop))
      continue;
    row.dwForwardIfIndex = r.ifIndex;
    row.dwForwardType = r.type;
    row.dwForwardProto = r.type == MIB_IPROUTE_TYPE_INDIRECT ? MIB_IPPROTO_NETMGMT : MIB_IPPROTO_LOCAL;
    row.dwForwardMetric1 = r.metric;
    row.dwForwardMetric2 = row.dwForwardMetric3 = row.dwForwardMetric4 = row.dwForwardMetric5 = 0xFFFFFFFF;
    rows.push_back(row);
  }
  if (rows.empty()) return ERROR_NO_DATA;
  // Counted from the start of the array because the declared table already contains a row: the
  // three default routes need 4 + 3 * 56 = 172 bytes.
  ULONG need = static_cast<ULONG>(offsetof(MIB_IPFORWARDTABLE, table) + rows.size() * sizeof(MIB_IPFORWARDROW));
  if (!pIpForwardTable || *pdwSize < need) {
    *pdwSize = need;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (bOrder)
    std::stable_sort(rows.begin(), rows.end(), [](const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
      if (a.dwForwardDest != b.dwForwardDest) return HostOrder(a.dwForwardDest) < HostOrder(b.dwForwardDest);
      if (a.dwForwardProto != b.dwForwardProto) return a.dwForwardProto < b.dwForwardProto;
      if (a.dwForwardPolicy != b.dwForwardPolicy) return a.dwForwardPolicy < b.dwForwardPolicy;
      return HostOrder(a.dwForwardNextHop) < HostOrder(b.dwForwardNextHop);
    });
  pIpForwardTable->dwNumEntries = static_cast<DWORD>(rows.size());
  std::memcpy(pIpForwardTable->table, rows.data(), rows.size() * sizeof(MIB_IPFORWARDROW));
  return NO_ERROR;
}

DWORD GetNumberOfInterfaces(PDWORD pdwNumIf) {
  if (!pdwNumIf) return ERROR_INVALID_PARAMETER;
  *pdwNumIf = static_cast<DWORD>(CurrentInterfaces().size());
  return NO_ERROR;
}

// Unlike the route table, an empty interface list is no error: the result is a table with zero
// entries.
DWORD GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  auto itfs = CurrentInterfaces();
  ULONG need = static_cast<ULONG>(offsetof(MIB_IFTABLE, table) + itfs.size() * sizeof(MIB_IFROW));
  if (!pIfTable || *pdwSize < need) {
    *pdwSize = need;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (bOrder)
    std::stable_sort(itfs.begin(), itfs.end(),
                     [](const NetworkInterface& a, const NetworkInterface& b) { return a.index < b.index; });
  pIfTable->dwNumEntries = static_cast<DWORD>(itfs.size());
  for (size_t i = 0; i < itfs.size(); ++i) {
    const auto& itf = itfs[i];
    MIB_IFROW& row = pIfTable->table[i];
    std::memset(&row, 0, sizeof(row));
    std::u16string name = u"\\DEVICE\\TCPIP_" + Stand::ToUtf16(itf.adapterName);
    name.resize(std::min<size_t>(name.size(), MAX_INTERFACE_NAME_LEN - 1));
    std::memcpy(row.wszName, name.c_str(), (name.size() + 1) * 2);
    row.dwIndex = itf.index;
    row.dwType = itf.type;
    row.dwMtu = itf.mtu;
    // The field has 32 bits, so a faster link is capped: 10,000,000,000 is reported as 0xFFFFFFFF
    // instead of wrapping.
    row.dwSpeed = static_cast<DWORD>(std::min<ULONGLONG>(itf.speed, 0xFFFFFFFFu));
    row.dwPhysAddrLen = static_cast<DWORD>(std::min<size_t>(itf.physicalAddress.size(), MAXLEN_PHYSADDR));
    if (row.dwPhysAddrLen) std::memcpy(row.bPhysAddr, itf.physicalAddress.data(), row.dwPhysAddrLen);
    row.dwAdminStatus = MIB_IF_ADMIN_STATUS_UP;
    row.dwOperStatus = itf.up ? IF_OPER_STATUS_OPERATIONAL : IF_OPER_STATUS_NON_OPERATIONAL;
    // The description with its terminating NUL, as Windows counts it.
    size_t len = std::min<size_t>(itf.description.size(), MAXLEN_IFDESCR - 1);
    std::memcpy(row.bDescr, itf.description.data(), len);
    row.dwDescrLen = static_cast<DWORD>(len + 1);
  }
  return NO_ERROR;
}

DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  auto addrs = V4Addresses(CurrentInterfaces());
  // The default fixture has two IPv4 addresses, which need 4 + 2 * 24 = 52 bytes.
  ULONG need = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + addrs.size() * sizeof(MIB_IPADDRROW));
  if (!pIpAddrTable || *pdwSize < need) {
    *pdwSize = need;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (bOrder)
    std::stable_sort(addrs.begin(), addrs.end(),
                     [](const V4Address& a, const V4Address& b) { return HostOrder(a.addr) < HostOrder(b.addr); });
  pIpAddrTable->dwNumEntries = static_cast<DWORD>(addrs.size());
  for (size_t i = 0; i < addrs.size(); ++i) {
    MIB_IPADDRROW& row = pIpAddrTable->table[i];
    std::memset(&row, 0, sizeof(row));
    row.dwAddr = addrs[i].addr;
    row.dwIndex = addrs[i].index;
    row.dwMask = addrs[i].mask;
    row.dwBCastAddr = 1;
    row.dwReasmSize = 65535;
    row.wType = addrs[i].primary ? MIB_IPADDR_PRIMARY : 0;
  }
  return NO_ERROR;
}

DWORD GetBestInterface(IPAddr dwDestAddr, PDWORD pdwBestIfIndex) {
  if (!pdwBestIfIndex) return ERROR_INVALID_PARAMETER;
  DWORD index;
  if (!BestV4Route(dwDestAddr, &index)) return ERROR_NETWORK_UNREACHABLE;
  *pdwBestIfIndex = index;
  return NO_ERROR;
}

DWORD GetBestInterfaceEx(struct sockaddr* pDestAddr, PDWORD pdwBestIfIndex) {
  if (!pDestAddr || !pdwBestIfIndex) return ERROR_INVALID_PARAMETER;
  Addr a;
  // The interface passes no length, so it is derived from the family, and the caller's record must
  // be as large as its family implies.
  int len = pDestAddr->sa_family == AF_INET6 ? (int)sizeof(SOCKADDR_IN6) : (int)sizeof(SOCKADDR_IN);
  if (ReadSockaddr(pDestAddr, len, &a) != 0) return ERROR_INVALID_PARAMETER;
  DWORD index;
  bool found;
  if (a.family == 4) {
    DWORD dest;
    std::memcpy(&dest, a.bytes, 4);
    found = BestV4Route(dest, &index);
  } else {
    found = BestV6Interface(a, &index);
  }
  if (!found) return ERROR_NETWORK_UNREACHABLE;
  *pdwBestIfIndex = index;
  return NO_ERROR;
}

// The size is worked out on every call before the buffer is touched. A null or short buffer gets
// it back with ERROR_BUFFER_OVERFLOW, not the ERROR_INSUFFICIENT_BUFFER of the table calls. On
// success *SizePointer keeps the caller's value.
ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer) {
  if (!SizePointer || Reserved) return ERROR_INVALID_PARAMETER;
  if (Family != AF_UNSPEC && Family != AF_INET && Family != AF_INET6) return ERROR_INVALID_PARAMETER;
  Arena sizing;
  size_t need = BuildAdapters(sizing, Family, Flags);
  if (need == 0) return ERROR_NO_DATA;
  if (!AdapterAddresses || *SizePointer < need) {
    *SizePointer = static_cast<ULONG>(need);
    return ERROR_BUFFER_OVERFLOW;
  }
  Arena out;
  out.base = reinterpret_cast<BYTE*>(AdapterAddresses);
  BuildAdapters(out, Family, Flags);
  return NO_ERROR;
}

// Lists IPv4 only and leaves out loopback interfaces. The address texts are collected first,
// because the needed size depends on how many each adapter has; the records are written in a
// second loop.
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
  if (!SizePointer) return ERROR_INVALID_PARAMETER;
  auto itfs = CurrentInterfaces();
  auto routes = CurrentRoutes();
  std::vector<const NetworkInterface*> listed;
  for (const auto& i : itfs)
    if (i.type != IF_TYPE_SOFTWARE_LOOPBACK) listed.push_back(&i);
  if (listed.empty()) return ERROR_NO_DATA;
  struct Entry {
    std::vector<std::pair<std::string, std::string>> addresses, gateways;
  };
  std::vector<Entry> entries(listed.size());
  size_t extra = 0;
  for (size_t n = 0; n < listed.size(); ++n) {
    for (const auto& a : V4Addresses({*listed[n]})) entries[n].addresses.push_back({V4Text(a.addr), V4Text(a.mask)});
    for (const auto& r : routes) {
      DWORD d, g;
      if (r.ifIndex == listed[n]->index && V4(r.destination, &d) && d == 0 && V4(r.nextHop, &g))
        entries[n].gateways.push_back({V4Text(g), "255.255.255.255"});
    }
    for (auto* list : {&entries[n].addresses, &entries[n].gateways}) {
      // The head of each list is embedded in IP_ADAPTER_INFO, so an empty list still shows one
      // entry, the zero address. Only entries after the head need extra room: three addresses and
      // one gateway add 2.
      if (list->empty()) list->push_back({"0.0.0.0", "0.0.0.0"});
      extra += list->size() - 1;
    }
  }
  size_t need = listed.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  if (!AdapterInfo || *SizePointer < need) {
    *SizePointer = static_cast<ULONG>(need);
    return ERROR_BUFFER_OVERFLOW;
  }
  // Clearing the whole area leaves Next null wherever it is not set later, which is what ends each
  // address list.
  std::memset(AdapterInfo, 0, need);
  // Further list entries lie behind the adapter array. fill() advances this pointer once for each
  // entry after a head, `extra` times in all, so the writes end exactly at `need`.
  auto* more = reinterpret_cast<IP_ADDR_STRING*>(AdapterInfo + listed.size());
  for (size_t n = 0; n < listed.size(); ++n) {
    const NetworkInterface& itf = *listed[n];
    IP_ADAPTER_INFO& ai = AdapterInfo[n];
    ai.Next = n + 1 < listed.size() ? &AdapterInfo[n + 1] : nullptr;
    ai.ComboIndex = itf.index;
    CopyText(ai.AdapterName, sizeof(ai.AdapterName), itf.adapterName);
    CopyText(ai.Description, sizeof(ai.Description), itf.description);
    ai.AddressLength = static_cast<UINT>(std::min<size_t>(itf.physicalAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    if (ai.AddressLength) std::memcpy(ai.Address, itf.physicalAddress.data(), ai.AddressLength);
    ai.Index = itf.index;
    ai.Type = itf.type;
    auto fill = [&](IP_ADDR_STRING* head, const std::vector<std::pair<std::string, std::string>>& list) {
      IP_ADDR_STRING* cur = head;
      for (size_t k = 0; k < list.size(); ++k) {
        if (k > 0) {
          cur->Next = more;
          cur = more++;
        }
        CopyText(cur->IpAddress.String, sizeof(cur->IpAddress.String), list[k].first);
        CopyText(cur->IpMask.String, sizeof(cur->IpMask.String), list[k].second);
        cur->Context = itf.index;
      }
    };
    fill(&ai.IpAddressList, entries[n].addresses);
    fill(&ai.GatewayList, entries[n].gateways);
  }
  return NO_ERROR;
}

}  // extern "C"

namespace {

// Runs during static initialisation and exists for its side effect; the value is never read. A new
// function needs an entry in this table to be exported.
const bool kIpHelperRegistered = [] {
  Stand::RegisterPseudoModule(u"iphlpapi.dll",
                              {
                                  {"GetIpForwardTable", Stand::ExportOf(&GetIpForwardTable), 0},
                                  {"GetNumberOfInterfaces", Stand::ExportOf(&GetNumberOfInterfaces), 0},
                                  {"GetIfTable", Stand::ExportOf(&GetIfTable), 0},
                                  {"GetIpAddrTable", Stand::ExportOf(&GetIpAddrTable), 0},
                                  {"GetBestInterface", Stand::ExportOf(&GetBestInterface), 0},
                                  {"GetBestInterfaceEx", Stand::ExportOf(&GetBestInterfaceEx), 0},
                                  {"GetAdaptersAddresses", Stand::ExportOf(&GetAdaptersAddresses), 0},
                                  {"GetAdaptersInfo", Stand::ExportOf(&GetAdaptersInfo), 0},
                              });
  return true;
}();

}  // namespace
