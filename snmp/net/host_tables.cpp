/*
 * Finds out which local address the host would use towards a target, and whether an address family
 * is usable. For IPv4, `CNqcHostTables` reads the route and address tables from one of two
 * sources, the IP helper library or the MIB-II extension agent, which both deliver the same row
 * types with addresses in host order. The route picks an interface and the address table gives
 * that interface's address. IPv6 questions skip the tables and ask the IP helper's adapter
 * functions directly. One shared tables object serves all route lookups; it is created on first
 * use, works under a lock and lives until `nqc_host_tables_unload`.
 */
#include "net/host_tables.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/datagram.h"
#include "net/resolver.h"
#include "net/socket_api.h"
#include "net/support.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace Qvpf {

namespace {

// The error output is optional throughout the table functions.
void set_error(int32_t* error, int32_t value) {
  if (error) *error = value;
}

template <class F>
bool find(HMODULE module, const char* name, F** out) {
  // `*out` is left untouched when the library lacks the function. The cast below goes through a
  // plain function pointer, the usual way to convert between unrelated function types without a
  // warning.
  FARPROC proc = GetProcAddress(module, name);
  if (!proc) return false;
  *out = reinterpret_cast<F*>(reinterpret_cast<void (*)()>(proc));
  return true;
}

// A walk of a table that never ends is cut here.
constexpr int kMaxRows = 65536;

// No source could be chosen.
constexpr int32_t kNoSource = -8;

}  // namespace

// ---- CNqcDynamicLibrary ----------------------------------------------------------

CNqcDynamicLibrary::~CNqcDynamicLibrary() {
  // Function pointers taken from the module are invalid after this.
  if (module_) FreeLibrary(module_);
}

// May be called again: a bound library returns at once, and after a failed `bind` the module is
// kept, so that only the binding is retried.
int32_t CNqcDynamicLibrary::load() {
  if (bound_) return NQC_OK;
  if (!module_) module_ = LoadLibraryExA(get_library_name(), nullptr, 0);
  if (!module_) return NQC_E_LOADFAILED;
  int32_t result = bind();
  if (result == NQC_OK) bound_ = true;
  return result;
}

namespace {

// ---- IP helper ---------------------------------------------------------------------

class CNqcIpHelperTables final : public INqcHostTableSource, public CNqcDynamicLibrary {
 public:
  const char* get_library_name() override { return "iphlpapi.dll"; }
  int32_t bind() override {
    // The lookup stops at the first function that is missing; the source is then refused as a
    // whole.
    bool all = find(module_, "GetIpForwardTable", &forward_) && find(module_, "GetNumberOfInterfaces", &count_) &&
               find(module_, "GetIfTable", &interfaces_) && find(module_, "GetIpAddrTable", &addresses_);
    return all ? NQC_OK : NQC_E_LOADFAILED;
  }

  NqcRouteTable* get_route_table(int32_t* error) override {
    return read<MIB_IPFORWARDTABLE, CNqcPtrArray<NqcRouteRow>>(forward_, error, [](const MIB_IPFORWARDROW& r) {
      return new (std::nothrow) NqcRouteRow{__builtin_bswap32(r.dwForwardDest), __builtin_bswap32(r.dwForwardMask),
                                            __builtin_bswap32(r.dwForwardNextHop),
                                            static_cast<int32_t>(r.dwForwardType),
                                            static_cast<int32_t>(r.dwForwardIfIndex)};
    });
  }

  int32_t get_interface_count(int32_t* error) override {
    DWORD count = 0;
    if (count_(&count) != NO_ERROR) {
      set_error(error, NQC_E_LOADFAILED);
      return 0;
    }
    set_error(error, NQC_OK);
    return static_cast<int32_t>(count);
  }

  NqcInterfaceTable* get_interface_table(int32_t* error) override {
    return read<MIB_IFTABLE, CNqcPtrArray<NqcInterfaceRow, CNqcInterfaceRowPolicy>>(
        interfaces_, error, [](const MIB_IFROW& r) -> NqcInterfaceRow* {
          // The reported length is capped at the size of the source field, and one extra byte
          // holds the terminating zero.
          DWORD length = r.dwDescrLen < MAXLEN_IFDESCR ? r.dwDescrLen : MAXLEN_IFDESCR;
          char* text = new (std::nothrow) char[length + 1];
          if (!text) return nullptr;
          std::memcpy(text, r.bDescr, length);
          text[length] = 0;
          auto* row = new (std::nothrow)
              NqcInterfaceRow{text, static_cast<int32_t>(r.dwIndex), static_cast<int32_t>(r.dwType)};
          // Until the row exists nothing else refers to the text, so it must be freed here.
          if (!row) delete[] text;
          return row;
        });
  }

  NqcAddressTable* get_address_table(int32_t* error) override {
    return read<MIB_IPADDRTABLE, CNqcPtrArray<NqcAddressRow>>(addresses_, error, [](const MIB_IPADDRROW& r) {
      // The broadcast field is a small number and not an address, so it is the one value not
      // swapped, in line with the agent source, which reads it as an integer.
      return new (std::nothrow) NqcAddressRow{static_cast<int32_t>(r.dwIndex), __builtin_bswap32(r.dwMask),
                                              r.dwBCastAddr, __builtin_bswap32(r.dwAddr)};
    });
  }

 private:
  // Asks for the size, then for the table, sorted; one row object per row.
  template <class Table, class Array, class Fn, class Make>
  static Array* read(Fn* fn, int32_t* error, Make make) {
    // A first call that succeeds without a buffer leaves `buffer` empty, and the result is then an
    // empty array, not an error.
    ULONG size = 0;
    DWORD answer = fn(nullptr, &size, TRUE);
    CNqcBufferGuard buffer;
    if (answer == ERROR_INSUFFICIENT_BUFFER) {
      if (!buffer.reset(size)) {
        set_error(error, NQC_E_OUTOFMEMORY);
        return nullptr;
      }
      answer = fn(static_cast<Table*>(buffer.get()), &size, TRUE);
    }
    if (answer != NO_ERROR) {
      set_error(error, NQC_E_LOADFAILED);
      return nullptr;
    }
    Array* array = Array::create();
    if (!array) {
      set_error(error, NQC_E_OUTOFMEMORY);
      return nullptr;
    }
    // Releases the array on the early returns inside the loop; `take` hands it to the caller at
    // the end.
    CNqcReleaseGuard<Array> guard(array);
    if (const auto* table = static_cast<const Table*>(buffer.get())) {
      // Never past what the call wrote.
      size_t room = (size - offsetof(Table, table)) / sizeof(table->table[0]);
      // The row count in the table is limited by the space. With 56-byte route rows after a 4-byte
      // count, a size of 172 has room for 3 rows, so a count of 5 is cut to 3.
      size_t count = table->dwNumEntries < room ? table->dwNumEntries : room;
      // For a size smaller than the header the unsigned subtraction above wraps and `room` is
      // meaningless, so nothing is read.
      if (size < offsetof(Table, table)) count = 0;
      for (size_t i = 0; i < count; ++i) {
        auto* row = make(table->table[i]);
        if (!row) {
          set_error(error, NQC_E_OUTOFMEMORY);
          return nullptr;
        }
        array->append(row);
      }
    }
    set_error(error, NQC_OK);
    return guard.take();
  }

  decltype(&::GetIpForwardTable) forward_ = nullptr;
  decltype(&::GetNumberOfInterfaces) count_ = nullptr;
  decltype(&::GetIfTable) interfaces_ = nullptr;
  decltype(&::GetIpAddrTable) addresses_ = nullptr;
};

// ---- MIB-II extension agent --------------------------------------------------------

struct Column {
  // The number of entries of `ids` in use; the rest are 0 and are not compared or copied.
  UINT length;
  UINT ids[11];
};
// Index 0 is empty; 14 ends a column list.
const Column kColumns[] = {
    {0, {}},
    {8, {1, 3, 6, 1, 2, 1, 2, 1}},                // 1 ifNumber
    {10, {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}},         // 2 ifIndex
    {10, {1, 3, 6, 1, 2, 1, 2, 2, 1, 2}},         // 3 ifDescr
    {10, {1, 3, 6, 1, 2, 1, 2, 2, 1, 3}},         // 4 ifType
    {10, {1, 3, 6, 1, 2, 1, 4, 20, 1, 1}},        // 5 ipAdEntAddr
    {10, {1, 3, 6, 1, 2, 1, 4, 20, 1, 2}},        // 6 ipAdEntIfIndex
    {10, {1, 3, 6, 1, 2, 1, 4, 20, 1, 3}},        // 7 ipAdEntNetMask
    {10, {1, 3, 6, 1, 2, 1, 4, 20, 1, 4}},        // 8 ipAdEntBcastAddr
    {10, {1, 3, 6, 1, 2, 1, 4, 21, 1, 1}},        // 9 ipRouteDest
    {10, {1, 3, 6, 1, 2, 1, 4, 21, 1, 2}},        // 10 ipRouteIfIndex
    {10, {1, 3, 6, 1, 2, 1, 4, 21, 1, 7}},        // 11 ipRouteNextHop
    {10, {1, 3, 6, 1, 2, 1, 4, 21, 1, 8}},        // 12 ipRouteType
    {10, {1, 3, 6, 1, 2, 1, 4, 21, 1, 11}},       // 13 ipRouteMask
};
constexpr int kEndOfColumns = 14;

// The request bindings, in the agent's global memory.
class RequestList {
 public:
  RequestList() = default;
  ~RequestList() { free(); }
  RequestList(const RequestList&) = delete;
  RequestList& operator=(const RequestList&) = delete;

  // Fills the list with one binding per column, each naming the column itself, so that the first
  // GETNEXT returns the column's first instance. The caller may drop the object after a failure,
  // as the destructor copes with a half-built list.
  int32_t build(const int* columns) {
    UINT n = 0;
    while (columns[n] != kEndOfColumns) ++n;
    list_.list = static_cast<SnmpVarBind*>(GlobalAlloc(GPTR, sizeof(SnmpVarBind) * n));
    if (!list_.list) return NQC_E_OUTOFMEMORY;
    // Set before the names are allocated. GPTR memory is zeroed, so `free` finds null names in the
    // bindings not reached yet.
    list_.len = n;
    for (UINT i = 0; i < n; ++i) {
      const Column& c = kColumns[columns[i]];
      // Every name gets its own global block instead of pointing into `kColumns`, because names
      // are replaced by the agent and released one by one with GlobalFree.
      UINT* ids = static_cast<UINT*>(GlobalAlloc(GPTR, sizeof(UINT) * c.length));
      if (!ids) return NQC_E_OUTOFMEMORY;
      std::memcpy(ids, c.ids, sizeof(UINT) * c.length);
      list_.list[i].name.ids = ids;
      list_.list[i].name.idLength = c.length;
      list_.list[i].value.asnType = ASN_NULL;
    }
    return NQC_OK;
  }
  SnmpVarBindList* get() { return &list_; }
  const SnmpVarBind& at(UINT i) const { return list_.list[i]; }

 private:
  // Also releases what the agent put into the values: strings, address octets and object
  // identifiers. Plain numbers own no memory.
  void free() {
    for (UINT i = 0; list_.list && i < list_.len; ++i) {
      SnmpVarBind& b = list_.list[i];
      if (b.name.ids) GlobalFree(b.name.ids);
      b.name.ids = nullptr;
      AsnAny& v = b.value;
      switch (v.asnType) {
        case ASN_OCTETSTRING:
        case ASN_SEQUENCE:
        case ASN_IPADDRESS:
        case ASN_OPAQUE:
          // A string that is not marked dynamic was not allocated for the list and must not be
          // freed.
          if (v.asnValue.string.dynamic && v.asnValue.string.stream) GlobalFree(v.asnValue.string.stream);
          break;
        case ASN_OBJECTIDENTIFIER:
          if (v.asnValue.object.ids) GlobalFree(v.asnValue.object.ids);
          break;
        default: break;
      }
      v.asnType = ASN_NULL;
    }
    if (list_.list) GlobalFree(list_.list);
    list_.list = nullptr;
    list_.len = 0;
  }

  SnmpVarBindList list_{nullptr, 0};
};

// The first 4 octets as a word in host order (missing octets are 0).
uint32_t word_of(const AsnAny& v) {
  // C0 A8 01 0A becomes 0xC0A8010A, matching the swapped values of the IP helper. Two octets C0 A8
  // alone would give 0xC0A80000.
  uint8_t b[4] = {};
  const AsnOctetString& s = v.asnValue.string;
  if (s.stream) std::memcpy(b, s.stream, s.length < 4 ? s.length : 4);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Tells whether a returned name still belongs to the column. With column 2, a name ending in
// 2.2.1.1.5 matches, while 2.2.1.2.1 differs at the tenth number and does not.
bool in_column(const AsnObjectIdentifier& name, const Column& column) {
  UINT n = name.idLength < column.length ? name.idLength : column.length;
  if (n && !name.ids) return false;
  for (UINT i = 0; i < n; ++i)
    if (name.ids[i] != column.ids[i]) return false;
  return true;
}

class CNqcMib2AgentTables final : public INqcHostTableSource, public CNqcDynamicLibrary {
 public:
  const char* get_library_name() override { return "inetmib1.dll"; }
  // All four agent functions must be present, though only two are kept. The agent has to be
  // initialized before any query, so its refusal counts as a failed load.
  int32_t bind() override {
    decltype(&::SnmpExtensionInitEx) init_ex = nullptr;
    decltype(&::SnmpExtensionTrap) trap = nullptr;
    if (!find(module_, "SnmpExtensionInit", &init_) || !find(module_, "SnmpExtensionInitEx", &init_ex) ||
        !find(module_, "SnmpExtensionQuery", &query_) || !find(module_, "SnmpExtensionTrap", &trap))
      return NQC_E_LOADFAILED;
    // The agent demands these outputs; they are not used afterwards.
    HANDLE trap_event = nullptr;
    AsnObjectIdentifier view{0, nullptr};
    return init_(GetTickCount(), &trap_event, &view) ? NQC_OK : NQC_E_LOADFAILED;
  }

  NqcRouteTable* get_route_table(int32_t* error) override {
    // The lambda reads bindings by their position in this list, not by column number: 0 is the
    // destination, 1 the interface, 2 the next hop, 3 the type and 4 the mask. Changing the order
    // here means changing the indexes below.
    static const int kRoute[] = {9, 10, 11, 12, 13, kEndOfColumns};
    return walk<CNqcPtrArray<NqcRouteRow>>(kRoute, error, [](const RequestList& b) {
      return new (std::nothrow) NqcRouteRow{word_of(b.at(0).value), word_of(b.at(4).value), word_of(b.at(2).value),
                                            b.at(3).value.asnValue.number, b.at(1).value.asnValue.number};
    });
  }

  int32_t get_interface_count(int32_t* error) override {
    // The column name has no instance part, so GETNEXT is needed to step to the single value below
    // it.
    static const int kCount[] = {1, kEndOfColumns};
    RequestList request;
    int32_t result = request.build(kCount);
    if (result != NQC_OK) {
      set_error(error, result);
      return 0;
    }
    AsnInteger32 status = 0, index = 0;
    if (!query_(SNMP_PDU_GETNEXT, request.get(), &status, &index)) {
      set_error(error, NQC_E_LOADFAILED);
      return 0;
    }
    set_error(error, NQC_OK);
    return request.at(0).value.asnValue.number;
  }

  NqcInterfaceTable* get_interface_table(int32_t* error) override {
    static const int kInterface[] = {2, 3, 4, kEndOfColumns};
    return walk<CNqcPtrArray<NqcInterfaceRow, CNqcInterfaceRowPolicy>>(
        kInterface, error, [](const RequestList& b) -> NqcInterfaceRow* {
          const AsnOctetString& s = b.at(1).value.asnValue.string;
          // A missing stream counts as an empty description, whatever length is given.
          UINT length = s.stream ? s.length : 0;
          char* text = new (std::nothrow) char[length + 1];
          if (!text) return nullptr;
          if (length) std::memcpy(text, s.stream, length);
          text[length] = 0;
          auto* row = new (std::nothrow)
              NqcInterfaceRow{text, b.at(0).value.asnValue.number, b.at(2).value.asnValue.number};
          if (!row) delete[] text;
          return row;
        });
  }

  NqcAddressTable* get_address_table(int32_t* error) override {
    // Positions again: 0 is the address, 1 the interface, 2 the mask and 3 the broadcast number.
    static const int kAddress[] = {5, 6, 7, 8, kEndOfColumns};
    return walk<CNqcPtrArray<NqcAddressRow>>(kAddress, error, [](const RequestList& b) {
      return new (std::nothrow) NqcAddressRow{b.at(1).value.asnValue.number, word_of(b.at(2).value),
                                              static_cast<uint32_t>(b.at(3).value.asnValue.number),
                                              word_of(b.at(0).value)};
    });
  }

 private:
  // GETNEXT until the first binding leaves its column; one row per answer.
  template <class Array, class Make>
  Array* walk(const int* columns, int32_t* error, Make make) {
    // One request serves the whole walk: each answer replaces the names, and these names are the
    // starting point of the next GETNEXT.
    RequestList request;
    int32_t result = request.build(columns);
    if (result != NQC_OK) {
      set_error(error, result);
      return nullptr;
    }
    Array* array = Array::create();
    if (!array) {
      set_error(error, NQC_E_OUTOFMEMORY);
      return nullptr;
    }
    CNqcReleaseGuard<Array> guard(array);
    // Reaching the row limit is not an error; the rows read so far are returned.
    for (int rows = 0; rows < kMaxRows; ++rows) {
      AsnInteger32 status = 0, index = 0;
      if (!query_(SNMP_PDU_GETNEXT, request.get(), &status, &index)) {
        set_error(error, NQC_E_LOADFAILED);
        return nullptr;
      }
      // Only the first column is tested, as all columns of a table run over the same rows. The
      // test comes before `make`, so the answer that has left the table adds no row.
      if (!in_column(request.at(0).name, kColumns[columns[0]])) break;
      auto* row = make(request);
      if (!row) {
        set_error(error, NQC_E_OUTOFMEMORY);
        return nullptr;
      }
      array->append(row);
    }
    set_error(error, NQC_OK);
    return guard.take();
  }

  decltype(&::SnmpExtensionInit) init_ = nullptr;
  decltype(&::SnmpExtensionQuery) query_ = nullptr;
};

}  // namespace

// ---- CNqcHostTables ------------------------------------------------------------------

CNqcHostTables::~CNqcHostTables() {
  release_caches();
  delete source_;
}

void CNqcHostTables::release_caches() {
  // The pointers are cleared as well, so this can be called repeatedly and the next lookup loads
  // fresh tables.
  if (addresses_) addresses_->release();
  if (routes_) routes_->release();
  addresses_ = nullptr;
  routes_ = nullptr;
}

// This and the three functions below forward to the chosen source. Before `select_source` has
// succeeded they report `kNoSource`.
NqcRouteTable* CNqcHostTables::get_route_table(int32_t* error) {
  if (!source_) {
    set_error(error, kNoSource);
    return nullptr;
  }
  return source_->get_route_table(error);
}

int32_t CNqcHostTables::get_interface_count(int32_t* error) {
  if (!source_) {
    set_error(error, kNoSource);
    return 0;
  }
  return source_->get_interface_count(error);
}

NqcInterfaceTable* CNqcHostTables::get_interface_table(int32_t* error) {
  if (!source_) {
    set_error(error, kNoSource);
    return nullptr;
  }
  return source_->get_interface_table(error);
}

NqcAddressTable* CNqcHostTables::get_address_table(int32_t* error) {
  if (!source_) {
    set_error(error, kNoSource);
    return nullptr;
  }
  return source_->get_address_table(error);
}

int32_t CNqcHostTables::select_source(int32_t kind) {
  // The automatic choice calls this function again while holding the lock, so the lock must let
  // its own thread in twice, as Windows critical sections do.
  CNqcScopedLock lock(&lock_);
  // The first source that loads is kept for the life of the object; later calls succeed whatever
  // kind they name.
  if (source_) return NQC_OK;
  if (kind == NQC_SOURCE_AUTO) {
    // The agent is tried only when the IP helper cannot be loaded.
    if (select_source(NQC_SOURCE_IPHELPER) == NQC_OK) return NQC_OK;
    return select_source(NQC_SOURCE_MIB2);
  }
  INqcHostTableSource* source = nullptr;
  int32_t result;
  if (kind == NQC_SOURCE_IPHELPER) {
    auto* helper = new (std::nothrow) CNqcIpHelperTables();
    if (!helper) return NQC_E_OUTOFMEMORY;
    source = helper;
    result = helper->load();
  } else if (kind == NQC_SOURCE_MIB2) {
    auto* agent = new (std::nothrow) CNqcMib2AgentTables();
    if (!agent) return NQC_E_OUTOFMEMORY;
    source = agent;
    result = agent->load();
  } else {
    return NQC_E_INVALIDARG;
  }
  // `source_` is set only after a successful load, so the other functions never meet a source
  // without its function pointers.
  if (result != NQC_OK) {
    delete source;
    return result;
  }
  source_ = source;
  return NQC_OK;
}

int32_t CNqcHostTables::address_of_interface(int32_t interface_index, uint32_t* address) {
  // The address table is read only when the first interface is looked up, then kept until
  // `release_caches`.
  if (!addresses_) {
    int32_t error = 0;
    addresses_ = get_address_table(&error);
    if (!addresses_) return error ? error : NQC_E_FAIL;
  }
  for (uint64_t i = 0; i < addresses_->get_count(); ++i) {
    const NqcAddressRow* row = addresses_->get_at(i);
    // An interface with several addresses is represented by the first one in the table.
    if (row->interface_index == interface_index) {
      *address = row->address;
      return NQC_OK;
    }
  }
  return NQC_E_INVALIDARG;
}

// Tries three rules in order: a route whose destination is the target itself, then the matching
// route with the longest mask, then the default route. `routes_` must be loaded.
int32_t CNqcHostTables::choose(uint32_t value, uint32_t* address) {
  const uint64_t count = routes_->get_count();
  for (uint64_t i = 0; i < count; ++i) {
    const NqcRouteRow* row = routes_->get_at(i);
    if (row->destination == value) return address_of_interface(row->interface_index, address);
  }
  bool found = false;
  uint32_t best_mask = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const NqcRouteRow* row = routes_->get_at(i);
    if (row->mask <= best_mask || (row->mask & row->destination) != (row->mask & value)) continue;
    // An interface without an address ends the search with its error, even if an earlier route had
    // matched.
    if (int32_t error = address_of_interface(row->interface_index, address)) return error;
    found = true;
    best_mask = row->mask;
  }
  if (found) return NQC_OK;
  for (uint64_t i = 0; i < count; ++i) {
    const NqcRouteRow* row = routes_->get_at(i);
    if (row->destination == 0) return address_of_interface(row->interface_index, address);
  }
  return NQC_E_FAIL;
}

// Only IPv4 is answered from the tables. On success the caller owns `*out`; otherwise it is null
// once the arguments have been accepted.
int32_t CNqcHostTables::get_local_address(CNqcNetworkAddress* target, CNqcNetworkAddress** out) {
  if (!target || !out) return NQC_E_INVALIDARG;
  *out = nullptr;
  if (!target->is_valid()) return NQC_E_INVALIDARG;
  if (target->get_type() != NQC_ADDR_IPV4) return NQC_E_NOTSUPPORTED;
  unsigned n[4];
  if (std::sscanf(target->get_host_text(), "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]) != 4) return NQC_E_INVALIDARG;
  const uint32_t value = (n[0] << 24) + (n[1] << 16) + (n[2] << 8) + n[3];

  // Routes and addresses can change between calls, so tables are kept for one lookup only.
  release_caches();
  if (select_source(NQC_SOURCE_AUTO) != NQC_OK) return kNoSource;
  int32_t error = 0;
  routes_ = get_route_table(&error);
  if (!routes_) return error ? error : NQC_E_FAIL;
  CNqcNetworkAddress* local = nqc_new_address(&error);
  if (!local) {
    release_caches();
    return error;
  }
  uint32_t address = 0;
  int32_t result = choose(value, &address);
  if (result == NQC_OK) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    // The result carries the target's port, not the port of a local socket.
    result = local->set(text, target->get_type(), target->get_port());
  }
  // The new address is either handed to the caller or released, never both.
  if (result == NQC_OK)
    *out = local;
  else
    local->release();
  release_caches();
  return result;
}

namespace {
// A static inside the function is constructed on the first call, so it is ready even for callers
// that run during static initialization.
CNqcCriticalSection& tables_lock() {
  static CNqcCriticalSection lock;  // goes with the library
  return lock;
}
// Read and written only under `tables_lock`.
CNqcHostTables* g_tables = nullptr;
}  // namespace

int32_t nqc_route_local_address(CNqcNetworkAddress* target, CNqcNetworkAddress** out) {
  // Held for the whole lookup and not just the creation, because the lookup keeps its tables in
  // members of the shared object.
  CNqcScopedLock lock(&tables_lock());
  if (!g_tables) g_tables = new (std::nothrow) CNqcHostTables();
  if (!g_tables) return NQC_E_OUTOFMEMORY;
  return g_tables->get_local_address(target, out);
}

// A lookup after this simply creates a new object and selects a source again.
void nqc_host_tables_unload() {
  CNqcScopedLock lock(&tables_lock());
  delete g_tables;
  g_tables = nullptr;
}

// ---- Resolver operations on the host's interfaces -------------------------------------

namespace {

// The IP helper loaded for one call.
struct Helper {
  // Functions obtained through `get` are valid only as long as this object lives, so it is
  // declared before they are used and outlasts the calls.
  CNqcLibraryGuard module{nqc_load_library("iphlpapi.dll", 0)};
  template <class F>
  bool get(const char* name, F** out) {
    return module.get() && find(module.get(), name, out);
  }
};

constexpr ULONG kAdapterFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                                GAA_FLAG_INCLUDE_PREFIX;
// The four flags are 2, 4, 8 and 16, which add up to 0x1E.
static_assert(kAdapterFlags == 0x1E, "adapter flags");

// Creates and binds a socket on a system-chosen port and drops it at once; a failure at any step
// counts as not available.
bool socket_opens(int32_t type) {
  DataGramSocket* socket = nullptr;
  if (nqc_create_socket(type, &socket) != NQC_OK) return false;
  socket->release();
  return true;
}

}  // namespace

int32_t INqcResolver::get_local_address_for(CNqcNetworkAddress* target, CNqcNetworkAddress** out) {
  if (!target || !out) return NQC_E_INVALIDARG;
  int32_t type = target->get_type();
  // IPX goes the same way, but the table lookup refuses every type except IPv4 as not supported.
  if (type == NQC_ADDR_IPV4 || type == NQC_ADDR_IPX) return nqc_route_local_address(target, out);
  if (type != NQC_ADDR_IPV6) return NQC_E_INVALIDARG;

  // Keeps Winsock started until the function returns.
  NNqcSocketAPI::Startup22Scope scope;
  if (scope.result()) return scope.result();
  // Without the protocol-independent functions there is no IPv6 to ask about.
  if (!NNqcSocketAPI::has_extended_api()) return NQC_E_NOTSUPPORTED;
  Helper helper;
  decltype(&::GetBestInterfaceEx) best_interface = nullptr;
  decltype(&::GetAdaptersAddresses) adapters = nullptr;
  if (!helper.get("GetBestInterfaceEx", &best_interface) || !helper.get("GetAdaptersAddresses", &adapters))
    return NQC_E_NOTSUPPORTED;
  using NNqcSocketAPI::api;
  ADDRINFOA hints{};
  // Only numeric text is accepted, so no name lookup can take place.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_socktype = SOCK_DGRAM;
  PADDRINFOA found = nullptr;
  if (api.getaddrinfo(target->get_host_text(), nullptr, &hints, &found) != 0 || !found) return NQC_E_FAIL;
  // Declared after `scope` and therefore destroyed before it, so the list is freed while Winsock
  // is still started.
  struct Free {
    PADDRINFOA p;
    ~Free() { api.freeaddrinfo(p); }
  } free_found{found};
  DWORD best = 0;
  if (best_interface(found->ai_addr, &best) != NO_ERROR) return NQC_E_NOTSUPPORTED;
  // The first call passes no buffer and is expected to fail with the needed size; another answer
  // means there is nothing to read.
  ULONG size = 0;
  if (adapters(static_cast<ULONG>(found->ai_family), kAdapterFlags, nullptr, nullptr, &size) !=
      ERROR_BUFFER_OVERFLOW)
    return NQC_E_FAIL;
  CNqcBufferGuard buffer;
  if (!buffer.reset(size)) return NQC_E_OUTOFMEMORY;
  auto* list = static_cast<PIP_ADAPTER_ADDRESSES>(buffer.get());
  if (adapters(static_cast<ULONG>(found->ai_family), kAdapterFlags, nullptr, list, &size) != NO_ERROR)
    return NQC_E_FAIL;
  for (const IP_ADAPTER_ADDRESSES* a = list; a; a = a->Next) {
    const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress;
    // Takes the adapter that the system named as best for the target. Only its first unicast
    // address is considered, and it must be of the target's family.
    if (!u || !u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != found->ai_family ||
        a->Ipv6IfIndex != best)
      continue;
    char host[1025];
    if (api.getnameinfo(u->Address.lpSockaddr, u->Address.iSockaddrLength, host, sizeof(host), nullptr, 0,
                        NI_NUMERICHOST) != 0)
      return NQC_E_FAIL;
    int32_t error = 0;
    CNqcNetworkAddress* local = nqc_new_address(&error);
    if (!local) return error;
    // As with IPv4, the local address gets the port of the target.
    error = local->set(host, type, target->get_port());
    if (error != NQC_OK) {
      local->release();
      return error;
    }
    *out = local;
    return NQC_OK;
  }
  return NQC_E_FAIL;
}

// The answer goes to `*flag`; the return value only tells whether the question could be handled.
// IPv4 and IPv6 look at the adapters, other types just try to open a socket.
int32_t INqcResolver::is_family_available(int32_t type, bool* flag) {
  if (!flag) return NQC_E_INVALIDARG;
  if (type == NQC_ADDR_IPV4) {
    Helper helper;
    decltype(&::GetAdaptersInfo) info = nullptr;
    if (helper.get("GetAdaptersInfo", &info)) {
      ULONG size = 0;
      ULONG answer = info(nullptr, &size);
      // No adapter information exists at all, which is a definite no, so the socket test is
      // skipped.
      if (answer == ERROR_NO_DATA) {
        *flag = false;
        return NQC_OK;
      }
      if (answer == ERROR_BUFFER_OVERFLOW) {
        CNqcBufferGuard buffer;
        if (size == 0 || !buffer.reset(size)) return NQC_E_OUTOFMEMORY;
        auto* list = static_cast<PIP_ADAPTER_INFO>(buffer.get());
        // A successful listing is final. Other outcomes of the listing fall through to the socket
        // test at the end of the branch.
        if (info(list, &size) == NO_ERROR) {
          *flag = false;
          for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) {
            // The extra zero byte guarantees a terminated string even if the field is filled to
            // its end.
            char text[sizeof(a->IpAddressList.IpAddress.String) + 1] = {};
            std::memcpy(text, a->IpAddressList.IpAddress.String, sizeof(a->IpAddressList.IpAddress.String));
            if (a->Type != IF_TYPE_SOFTWARE_LOOPBACK && std::strcmp(text, "0.0.0.0") != 0) *flag = true;
          }
          return NQC_OK;
        }
      }
    }
    *flag = socket_opens(NQC_ADDR_IPV4);
    return NQC_OK;
  }
  if (type == NQC_ADDR_IPV6) {
    *flag = false;
    Helper helper;
    decltype(&::GetAdaptersAddresses) adapters = nullptr;
    // Unlike IPv4 there is no fallback to a socket test: without the adapter list the answer stays
    // false.
    if (!helper.get("GetAdaptersAddresses", &adapters)) return NQC_OK;
    ULONG size = 0;
    if (adapters(AF_INET6, kAdapterFlags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW) return NQC_OK;
    CNqcBufferGuard buffer;
    if (size == 0 || !buffer.reset(size)) return NQC_E_OUTOFMEMORY;
    auto* list = static_cast<PIP_ADAPTER_ADDRESSES>(buffer.get());
    if (adapters(AF_INET6, kAdapterFlags, nullptr, list, &size) != NO_ERROR) return NQC_OK;
    static const uint8_t kZero[16] = {};
    for (const IP_ADAPTER_ADDRESSES* a = list; a; a = a->Next) {
      // Loopback and tunnel adapters can have IPv6 addresses on a host whose network carries only
      // IPv4, so they prove nothing.
      if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL) continue;
      const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress;
      // The length is checked because the record is read as a full SOCKADDR_IN6 below.
      if (!u || !u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET6 ||
          u->Address.iSockaddrLength < static_cast<INT>(sizeof(SOCKADDR_IN6)))
        continue;
      const auto* sin6 = reinterpret_cast<const SOCKADDR_IN6*>(u->Address.lpSockaddr);
      // Any address other than the unspecified one counts, link-local addresses included.
      if (std::memcmp(sin6->sin6_addr.s6_addr, kZero, 16) != 0) *flag = true;
    }
    return NQC_OK;
  }
  *flag = socket_opens(type);
  // For a type that the socket creation does not know, the test fails and the flag is false.
  return NQC_OK;
}

}  // namespace Qvpf
