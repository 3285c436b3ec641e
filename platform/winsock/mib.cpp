// "inetmib1.dll": the MIB-II extension agent over the network fixture, for
// in-process GET / GETNEXT walks of the interface, address and route tables.
#include <algorithm>
#include <cstring>

#include "stand/modules.h"
#include "win/kernel.h"
#include "wsinternal.h"

namespace Stand::Ws {
namespace {

using Oid = std::vector<UINT>;

// The type decides which payload counts: Store() reads bytes for octet strings and IP addresses,
// and number for the rest.
struct Object {
  Oid name;
  BYTE type;
  LONG number = 0;
  std::vector<BYTE> bytes;  // octet strings and IP addresses
};

const Oid kMib2 = {1, 3, 6, 1, 2, 1};

// Joins the MIB-II prefix, the tail and the row index. The tail 4,20,1,1 with the index 10,0,0,5
// gives 1,3,6,1,2,1,4,20,1,1,10,0,0,5.
Oid Under(std::initializer_list<UINT> tail, const std::vector<UINT>& index = {}) {
  Oid o = kMib2;
  o.insert(o.end(), tail);
  o.insert(o.end(), index.begin(), index.end());
  return o;
}

std::vector<UINT> IndexOf(const BYTE* b) { return {b[0], b[1], b[2], b[3]}; }

Object Integer(Oid name, LONG v) { return {std::move(name), ASN_INTEGER, v, {}}; }
Object Ip(Oid name, const BYTE* b) { return {std::move(name), ASN_IPADDRESS, 0, {b, b + 4}}; }

// The agent's whole view, in name order.
std::vector<Object> View() {
  std::vector<Object> v;
  auto itfs = CurrentInterfaces();
  std::stable_sort(itfs.begin(), itfs.end(),
                   [](const NetworkInterface& a, const NetworkInterface& b) { return a.index < b.index; });
  v.push_back(Integer(Under({2, 1, 0}), static_cast<LONG>(itfs.size())));
  for (const auto& i : itfs) v.push_back(Integer(Under({2, 2, 1, 1, i.index}), static_cast<LONG>(i.index)));
  for (const auto& i : itfs)
    v.push_back({Under({2, 2, 1, 2, i.index}), ASN_OCTETSTRING, 0, {i.description.begin(), i.description.end()}});
  for (const auto& i : itfs) v.push_back(Integer(Under({2, 2, 1, 3, i.index}), static_cast<LONG>(i.type)));

  struct AddrRow {
    BYTE addr[4], mask[4];
    DWORD index;
  };
  std::vector<AddrRow> addrs;
  for (const auto& i : itfs)
    for (const auto& ia : i.addresses) {
      Addr a;
      if (!ParseNumeric(ia.address, &a) || a.family != 4) continue;
      AddrRow r{};
      std::memcpy(r.addr, a.bytes, 4);
      // Builds the mask byte by byte from the prefix length. For 20, the bytes keep 8, 8, 4 and 0
      // bits, which gives 255, 255, 240, 0.
      for (int k = 0; k < 4; ++k) r.mask[k] = static_cast<BYTE>(0xFF00 >> std::clamp(ia.prefixLength - 8 * k, 0, 8));
      r.index = i.index;
      addrs.push_back(r);
    }
  std::stable_sort(addrs.begin(), addrs.end(),
                   [](const AddrRow& a, const AddrRow& b) { return std::memcmp(a.addr, b.addr, 4) < 0; });
  // The address is the row index, so a duplicate would give two objects one name. std::unique
  // drops only neighbours and therefore needs the sort above; as that sort is stable and the
  // interfaces were ordered before, the lowest interface index keeps the address.
  addrs.erase(std::unique(addrs.begin(), addrs.end(),
                          [](const AddrRow& a, const AddrRow& b) { return std::memcmp(a.addr, b.addr, 4) == 0; }),
              addrs.end());
  for (const auto& r : addrs) v.push_back(Ip(Under({4, 20, 1, 1}, IndexOf(r.addr)), r.addr));
  for (const auto& r : addrs) v.push_back(Integer(Under({4, 20, 1, 2}, IndexOf(r.addr)), static_cast<LONG>(r.index)));
  for (const auto& r : addrs) v.push_back(Ip(Under({4, 20, 1, 3}, IndexOf(r.addr)), r.mask));
  for (const auto& r : addrs) v.push_back(Integer(Under({4, 20, 1, 4}, IndexOf(r.addr)), 1));

  struct RouteRow {
    BYTE dest[4], mask[4], next[4];
    DWORD index, type;
  };
  std::vector<RouteRow> routes;
  for (const auto& r : CurrentRoutes()) {
    Addr d, m, n;
    if (!ParseNumeric(r.destination, &d) || !ParseNumeric(r.mask, &m) || !ParseNumeric(r.nextHop, &n) ||
        d.family != 4 || m.family != 4 || n.family != 4)
      continue;
    RouteRow row{};
    std::memcpy(row.dest, d.bytes, 4);
    std::memcpy(row.mask, m.bytes, 4);
    std::memcpy(row.next, n.bytes, 4);
    row.index = r.ifIndex;
    row.type = r.type;
    routes.push_back(row);
  }
  // The table is indexed by destination only: the first route of one wins.
  std::stable_sort(routes.begin(), routes.end(),
                   [](const RouteRow& a, const RouteRow& b) { return std::memcmp(a.dest, b.dest, 4) < 0; });
  routes.erase(std::unique(routes.begin(), routes.end(),
                           [](const RouteRow& a, const RouteRow& b) { return std::memcmp(a.dest, b.dest, 4) == 0; }),
               routes.end());
  for (const auto& r : routes) v.push_back(Ip(Under({4, 21, 1, 1}, IndexOf(r.dest)), r.dest));
  for (const auto& r : routes) v.push_back(Integer(Under({4, 21, 1, 2}, IndexOf(r.dest)), static_cast<LONG>(r.index)));
  for (const auto& r : routes) v.push_back(Ip(Under({4, 21, 1, 7}, IndexOf(r.dest)), r.next));
  for (const auto& r : routes) v.push_back(Integer(Under({4, 21, 1, 8}, IndexOf(r.dest)), static_cast<LONG>(r.type)));
  for (const auto& r : routes) v.push_back(Ip(Under({4, 21, 1, 11}, IndexOf(r.dest)), r.mask));
  // ipRoutingDiscards: a walk past the route table always finds an object.
  v.push_back({Under({4, 23, 0}), ASN_COUNTER32, 0, {}});
  // GETNEXT takes the first object with a greater name, so the view must be in name order. Names
  // compare number by number, as SNMP orders them: column 11 of the route table comes after column
  // 8, where a comparison as text would put it before 2.
  std::stable_sort(v.begin(), v.end(), [](const Object& a, const Object& b) { return a.name < b.name; });
  return v;
}

// A null pointer gives the empty name, which sorts before all others: GETNEXT then starts at the
// first object and GET finds nothing.
Oid NameOf(const AsnObjectIdentifier& o) {
  if (!o.ids) return {};
  return Oid(o.ids, o.ids + o.idLength);
}

// Frees what the value owns and leaves it as ASN_NULL, so a second call does nothing. A string is
// freed only if marked dynamic; an object identifier has no such mark and must come from
// GlobalAlloc.
void FreeValue(AsnAny& v) {
  switch (v.asnType) {
    case ASN_OCTETSTRING:
    case ASN_BITS:
    case ASN_SEQUENCE:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
      if (v.asnValue.string.dynamic && v.asnValue.string.stream) GlobalFree(v.asnValue.string.stream);
      break;
    case ASN_OBJECTIDENTIFIER:
      if (v.asnValue.object.ids) GlobalFree(v.asnValue.object.ids);
      break;
    default:
      break;
  }
  std::memset(&v, 0, sizeof(v));
  v.asnType = ASN_NULL;
}

// Both allocations are made before the binding is touched, so a failure leaves the old name and
// value whole. Afterwards the caller owns the new memory. An empty string needs no block: it is
// stored as a null stream of length 0, not marked dynamic.
bool Store(SnmpVarBind& vb, const Object& o) {
  auto* ids = static_cast<UINT*>(GlobalAlloc(GPTR, o.name.size() * sizeof(UINT)));
  BYTE* stream = nullptr;
  if (!o.bytes.empty()) stream = static_cast<BYTE*>(GlobalAlloc(GPTR, o.bytes.size()));
  if (!ids || (!o.bytes.empty() && !stream)) {
    if (ids) GlobalFree(ids);
    if (stream) GlobalFree(stream);
    return false;
  }
  if (vb.name.ids) GlobalFree(vb.name.ids);
  std::memcpy(ids, o.name.data(), o.name.size() * sizeof(UINT));
  vb.name.ids = ids;
  vb.name.idLength = static_cast<UINT>(o.name.size());
  FreeValue(vb.value);
  vb.value.asnType = o.type;
  if (o.type == ASN_OCTETSTRING || o.type == ASN_IPADDRESS) {
    if (stream) std::memcpy(stream, o.bytes.data(), o.bytes.size());
    vb.value.asnValue.string.stream = stream;
    vb.value.asnValue.string.length = static_cast<UINT>(o.bytes.size());
    vb.value.asnValue.string.dynamic = stream != nullptr;
  } else if (o.type == ASN_COUNTER32) {
    vb.value.asnValue.counter = static_cast<AsnCounter32>(o.number);
  } else {
    vb.value.asnValue.number = o.number;
  }
  return true;
}

// Holds the same numbers as kMib2, and SnmpExtensionInit() gives its length as 6; keep all three
// in step. It is static because callers keep a pointer to it.
UINT kRegion[] = {1, 3, 6, 1, 2, 1};

}  // namespace
}  // namespace Stand::Ws

using namespace Stand;
using namespace Stand::Ws;

extern "C" {

BOOL SnmpExtensionInit(DWORD, HANDLE* phSubagentTrapEvent, AsnObjectIdentifier* pFirstSupportedRegion) {
  if (!phSubagentTrapEvent || !pFirstSupportedRegion) return FALSE;
  *phSubagentTrapEvent = nullptr;  // the agent sends no traps
  pFirstSupportedRegion->idLength = 6;
  pFirstSupportedRegion->ids = kRegion;  // the agent's own, never freed
  return TRUE;
}

BOOL SnmpExtensionInitEx(AsnObjectIdentifier*) { return FALSE; }  // one region only

// One view serves the whole list, so all bindings are answered from the same state. Processing
// stops at the first failure, and bindings before it keep their new names and values. Protocol
// errors are reported through *pErrorStatus with TRUE; FALSE is kept for bad arguments and failed
// allocation.
BOOL SnmpExtensionQuery(BYTE bPduType, SnmpVarBindList* pVarBindList, AsnInteger32* pErrorStatus,
                        AsnInteger32* pErrorIndex) {
  if (!pVarBindList || !pErrorStatus || !pErrorIndex || (pVarBindList->len && !pVarBindList->list)) return FALSE;
  *pErrorStatus = SNMP_ERRORSTATUS_NOERROR;
  *pErrorIndex = 0;
  if (bPduType == SNMP_PDU_SET) {
    *pErrorStatus = SNMP_ERRORSTATUS_READONLY;
    *pErrorIndex = 1;
    return TRUE;
  }
  if (bPduType != SNMP_PDU_GET && bPduType != SNMP_PDU_GETNEXT) {
    *pErrorStatus = SNMP_ERRORSTATUS_GENERR;
    return TRUE;
  }
  std::vector<Object> view = View();
  for (UINT i = 0; i < pVarBindList->len; ++i) {
    SnmpVarBind& vb = pVarBindList->list[i];
    Oid name = NameOf(vb.name);
    const Object* found = nullptr;
    for (const auto& o : view) {
      // GET wants the exact name, GETNEXT the first one strictly greater. As a prefix sorts before
      // its extensions, GETNEXT on a bare table name leads to its first object, and feeding each
      // returned name back in walks the view.
      if (bPduType == SNMP_PDU_GET ? o.name == name
                                   : std::lexicographical_compare(name.begin(), name.end(), o.name.begin(),
                                                                  o.name.end())) {
        found = &o;
        break;
      }
    }
    // Error positions count from 1, so a failure at i = 2 is reported as 3.
    if (!found) {  // beyond the view (GETNEXT) or not in it (GET)
      *pErrorStatus = SNMP_ERRORSTATUS_NOSUCHNAME;
      *pErrorIndex = static_cast<AsnInteger32>(i + 1);
      return TRUE;
    }
    if (!Store(vb, *found)) {
      *pErrorStatus = SNMP_ERRORSTATUS_GENERR;
      *pErrorIndex = static_cast<AsnInteger32>(i + 1);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL SnmpExtensionTrap(AsnObjectIdentifier*, AsnInteger32*, AsnInteger32*, AsnTimeticks*, SnmpVarBindList*) {
  return FALSE;
}

}  // extern "C"

namespace {

// Registered during static initialisation for the side effect alone; the flag is never read.
const bool kMibRegistered = [] {
  Stand::RegisterPseudoModule(u"inetmib1.dll",
                              {
                                  {"SnmpExtensionInit", Stand::ExportOf(&SnmpExtensionInit), 0},
                                  {"SnmpExtensionInitEx", Stand::ExportOf(&SnmpExtensionInitEx), 0},
                                  {"SnmpExtensionQuery", Stand::ExportOf(&SnmpExtensionQuery), 0},
                                  {"SnmpExtensionTrap", Stand::ExportOf(&SnmpExtensionTrap), 0},
                              });
  return true;
}();

}  // namespace
