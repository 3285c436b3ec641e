/*
 * Turns host and service texts into normal forms, address types, address objects and ports. One
 * implementation is built on getaddrinfo and getnameinfo, the other on the older gethostbyname
 * family and its own parsing of dotted decimals. The flat nqc_ functions get a process-wide object
 * from resolver, which picks the implementation on first use, and pass the call on. Methods that
 * need sockets open a startup scope first and return its error if it has one. Strings, addresses
 * and lists handed out belong to the caller, who releases them.
 */
#include "net/resolver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/sync.h"
#include "message/ptr_list.h"
#include "net/socket_api.h"

namespace Qvpf {

using NNqcSocketAPI::api;
using AddressList = CNqcPtrList<CNqcNetworkAddress, CNqcAddressPolicy>;

namespace {

// name_of passes these lengths on by itself, so each buffer given to it must be at least this
// large.
constexpr DWORD kHostBuffer = 1025;
constexpr DWORD kServiceBuffer = 32;

// A getaddrinfo result, freed on every path.
class AddrInfo {
 public:
  AddrInfo() = default;
  ~AddrInfo() {
    if (result_) api.freeaddrinfo(result_);
  }
  AddrInfo(const AddrInfo&) = delete;
  AddrInfo& operator=(const AddrInfo&) = delete;

  // Numeric hints (passive, numeric host, any family) or passive hints for
  // a family; datagram sockets in both.
  bool lookup(const char* node, const char* service, int flags, int family) {
    // Call lookup once per object: a second result would overwrite result_, and only one is freed.
    // Asking for datagram sockets keeps getaddrinfo from returning the same address once for each
    // socket type.
    ADDRINFOA hints{};
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    return api.getaddrinfo(node, service, &hints, &result_) == 0 && result_;
  }
  const ADDRINFOA* first() const { return result_; }

 private:
  PADDRINFOA result_ = nullptr;
};

// AI_NUMERICHOST makes getaddrinfo accept address texts only, so "printer" fails without a name
// query.
constexpr int kNumericHints = AI_PASSIVE | AI_NUMERICHOST;

// A null host or service goes in with length 0, which tells getnameinfo that this half is not
// wanted; at least one must be given.
bool name_of(const ADDRINFOA* ai, char* host, char* service, int flags) {
  return api.getnameinfo(ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen), host, host ? kHostBuffer : 0, service,
                         service ? kServiceBuffer : 0, flags) == 0;
}

// Writes out only on success. A string whose text could not be assigned is released here, so the
// caller has nothing to clean up after an error.
int32_t new_string(const char* text, INqcString** out) {
  int32_t error = 0;
  INqcString* s = nqc_create_string(&error);
  if (!s) return NQC_E_OUTOFMEMORY;
  error = s->assign_text(text);
  if (error != NQC_OK) {
    s->release();
    return error;
  }
  *out = s;
  return NQC_OK;
}

int32_t new_address(const char* host, int32_t type, uint16_t port, CNqcNetworkAddress** out) {
  int32_t error = 0;
  CNqcNetworkAddress* address = nqc_new_address(&error);
  if (!address) return NQC_E_OUTOFMEMORY;
  error = address->set(host, type, port);
  if (error != NQC_OK) {
    address->release();
    return error;
  }
  *out = address;
  return NQC_OK;
}

// Hands the address to the list; on failure the list and the address go.
int32_t append(AddressList* list, CNqcNetworkAddress* address) {
  // Only the address is released here. The list is released by resolve_all when it sees the error.
  int32_t error = list->add_tail(address);
  if (error != NQC_OK) address->release();
  return error;
}

// Reads the decimal text that NI_NUMERICSERV produces, so "161" gives 161. A lookup made without a
// service gives "0" and so port 0.
uint16_t port_of(const char* service) { return static_cast<uint16_t>(std::strtoul(service, nullptr, 10)); }

// ---- Protocol-independent ----------------------------------------------------

class CNqcResolverV2 final : public INqcResolver {
 public:
  int32_t normalize_host(const char* text, INqcString** out) override {
    if (!text || !out) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup22Scope scope;
    if (scope.result()) return scope.result();
    // Declared after scope, so it is destroyed first and freeaddrinfo runs before the scope ends.
    AddrInfo ai;
    char host[kHostBuffer];
    // The text is parsed to a binary address and printed back, which makes spellings agree:
    // "0:0:0:0:0:0:0:1" and "::1" both come out as "::1".
    if (!ai.lookup(text, nullptr, kNumericHints, AF_UNSPEC) || !name_of(ai.first(), host, nullptr, NI_NUMERICHOST))
      return NQC_E_FAIL;
    return new_string(host, out);
  }

  int32_t get_address_type(const char* text, int32_t* type) override {
    if (!text || !type) return NQC_E_INVALIDARG;
    if (nqc_is_ipx_text(text)) {
      *type = NQC_ADDR_IPX;
      return NQC_OK;
    }
    NNqcSocketAPI::Startup22Scope scope;
    if (scope.result()) return scope.result();
    AddrInfo ai;
    if (!ai.lookup(text, nullptr, kNumericHints, AF_UNSPEC)) {
      *type = NQC_ADDR_NONE;
      return NQC_E_FAIL;
    }
    *type = nqc_type_of_family(ai.first()->ai_family);
    return NQC_OK;
  }

  int32_t resolve_all(const char* text, INqcPtrList<CNqcNetworkAddress>** out) override {
    if (!text || !out) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup22Scope scope;
    if (scope.result()) return scope.result();
    AddrInfo ai;
    if (!ai.lookup(text, nullptr, AI_PASSIVE, AF_UNSPEC)) return NQC_E_FAIL;
    AddressList* list = AddressList::create(nullptr);
    if (!list) return NQC_E_OUTOFMEMORY;
    for (const ADDRINFOA* r = ai.first(); r; r = r->ai_next) {
      char host[kHostBuffer], service[kServiceBuffer];
      // An entry that cannot be put into numeric text is skipped, so the list can be shorter than
      // the lookup result, or even empty, and the call still succeeds.
      if (!name_of(r, host, service, NI_NUMERICHOST | NI_NUMERICSERV)) continue;
      CNqcNetworkAddress* address = nullptr;
      int32_t error = new_address(host, nqc_type_of_family(r->ai_family), port_of(service), &address);
      if (error == NQC_OK) error = append(list, address);
      if (error != NQC_OK) {
        list->release();
        return error;
      }
    }
    *out = list;
    return NQC_OK;
  }

  int32_t reverse_lookup(const char* text, INqcString** out) override {
    if (!text || !out) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup22Scope scope;
    if (scope.result()) return scope.result();
    AddrInfo ai;
    char host[kHostBuffer];
    // The input must be a numeric address, but the second call leaves out NI_NUMERICHOST, so
    // getnameinfo looks for a name.
    if (!ai.lookup(text, nullptr, kNumericHints, AF_UNSPEC) || !name_of(ai.first(), host, nullptr, NI_NOFQDN))
      return NQC_E_FAIL;
    return new_string(host, out);
  }

  int32_t get_local_host_address(int32_t type, CNqcNetworkAddress** out) override {
    if (!out) return NQC_E_INVALIDARG;
    if (type == NQC_ADDR_IPX) return NQC_E_NOTSUPPORTED;
    NNqcSocketAPI::Startup22Scope scope;
    if (scope.result()) return scope.result();
    char name[kHostBuffer];
    if (api.gethostname(name, static_cast<int>(sizeof(name))) != 0) return NQC_E_FAIL;
    name[sizeof(name) - 1] = 0;
    AddrInfo ai;
    char host[kHostBuffer], service[kServiceBuffer];
    if (!ai.lookup(name, nullptr, AI_PASSIVE, nqc_family_of_type(type)) ||
        !name_of(ai.first(), host, service, NI_NUMERICHOST | NI_NUMERICSERV))
      return NQC_E_FAIL;
    return new_address(host, nqc_type_of_family(ai.first()->ai_family), port_of(service), out);
  }

  int32_t get_service_port(const char* service, int32_t type, uint16_t* port) override {
    if (!service || !port) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup22Scope scope;
    if (scope.result()) return scope.result();
    AddrInfo ai;
    char text[kServiceBuffer];
    // With a null node only the service is looked up. getnameinfo turns the port into decimal text
    // for port_of, so no byte order conversion is needed here.
    if (!ai.lookup(nullptr, service, AI_PASSIVE, nqc_family_of_type(type)) ||
        !name_of(ai.first(), nullptr, text, NI_NUMERICSERV))
      return NQC_E_FAIL;
    *port = port_of(text);
    return NQC_OK;
  }

  void destroy() override { delete this; }
};

// ---- Winsock 1.1 -------------------------------------------------------------

// Four decimal numbers of at most 255 and nothing after them.
bool read_ipv4(const char* text, unsigned n[4]) {
  char trailing;
  return std::sscanf(text, "%u.%u.%u.%u%c", &n[0], &n[1], &n[2], &n[3], &trailing) == 4 && n[0] <= 255 &&
         n[1] <= 255 && n[2] <= 255 && n[3] <= 255;
}

bool is_inet_addr(const char* text, u_long* address) {
  *address = api.inet_addr(text);
  return *address != INADDR_NONE || std::strncmp(text, "255.255.255.255", 15) == 0;
}

class CNqcResolverV1 final : public INqcResolver {
 public:
  int32_t normalize_host(const char* text, INqcString** out) override {
    if (!text || !out) return NQC_E_INVALIDARG;
    int32_t type = NQC_ADDR_NONE;
    // This method and get_address_type work on the text alone, so neither opens a startup scope.
    // An IPX text comes back unchanged.
    if (int32_t error = get_address_type(text, &type)) return error;
    if (type == NQC_ADDR_IPX) return new_string(text, out);
    unsigned n[4];
    if (type != NQC_ADDR_IPV4 || !read_ipv4(text, n)) return NQC_E_NOVALUE;
    char normal[16];
    std::snprintf(normal, sizeof(normal), "%u.%u.%u.%u", n[0], n[1], n[2], n[3]);
    return new_string(normal, out);
  }

  int32_t get_address_type(const char* text, int32_t* type) override {
    if (!text || !type) return NQC_E_INVALIDARG;
    unsigned n[4];
    if (read_ipv4(text, n)) {
      *type = NQC_ADDR_IPV4;
    } else if (nqc_is_ipx_text(text)) {
      *type = NQC_ADDR_IPX;
    } else {
      *type = NQC_ADDR_NONE;
      return NQC_E_NOVALUE;
    }
    return NQC_OK;
  }

  int32_t resolve_all(const char* text, INqcPtrList<CNqcNetworkAddress>** out) override {
    if (!text || !out) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup11Scope scope;
    if (scope.result()) return scope.result();
    const HOSTENT* entry = api.gethostbyname(text);
    if (!entry) return NQC_E_FAIL;
    AddressList* list = AddressList::create(nullptr);
    if (!list) return NQC_E_OUTOFMEMORY;
    // The entry belongs to Winsock and is not freed here. Another lookup on this thread may
    // overwrite it, so the loop copies out what it needs. A null pointer ends the address list.
    for (char** p = entry->h_addr_list; p && *p; ++p) {
      IN_ADDR in;
      std::memcpy(&in, *p, sizeof(in));
      // inet_ntoa answers with a buffer that Winsock owns and reuses, so the text goes into an
      // address object before the next turn.
      const char* host = api.inet_ntoa(in);
      int32_t error = NQC_E_FAIL;
      if (host) {
        CNqcNetworkAddress* address = nullptr;
        error = new_address(host, nqc_type_of_family(entry->h_addrtype), 0, &address);
        if (error == NQC_OK) error = append(list, address);
      }
      if (error != NQC_OK) {
        list->release();
        return error;
      }
    }
    *out = list;
    return NQC_OK;
  }

  int32_t reverse_lookup(const char* text, INqcString** out) override {
    if (!text || !out) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup11Scope scope;
    if (scope.result()) return scope.result();
    u_long address;
    if (!is_inet_addr(text, &address)) return NQC_E_FAIL;
    const HOSTENT* entry = api.gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    if (!entry || !entry->h_name) return NQC_E_FAIL;
    return new_string(entry->h_name, out);
  }

  int32_t get_local_host_address(int32_t type, CNqcNetworkAddress** out) override {
    if (!out) return NQC_E_INVALIDARG;
    if (type == NQC_ADDR_IPX) return NQC_E_NOTSUPPORTED;
    NNqcSocketAPI::Startup11Scope scope;
    if (scope.result()) return scope.result();
    char name[kHostBuffer];
    if (api.gethostname(name, static_cast<int>(sizeof(name))) != 0) return NQC_E_FAIL;
    name[sizeof(name) - 1] = 0;
    const HOSTENT* entry = api.gethostbyname(name);
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return NQC_E_FAIL;
    IN_ADDR in;
    std::memcpy(&in, entry->h_addr_list[0], sizeof(in));
    const char* host = api.inet_ntoa(in);
    if (!host) return NQC_E_FAIL;
    return new_address(host, nqc_type_of_family(entry->h_addrtype), 0, out);
  }

  int32_t get_service_port(const char* service, int32_t, uint16_t* port) override {
    if (!service || !port) return NQC_E_INVALIDARG;
    NNqcSocketAPI::Startup11Scope scope;
    if (scope.result()) return scope.result();
    // s_port is in network byte order, hence ntohs below: port 161 is stored as the bytes 00 A1,
    // which a little-endian machine reads as 0xA100, and ntohs turns that back into 161.
    const SERVENT* entry = api.getservbyname(service, "udp");
    if (!entry) return NQC_E_FAIL;
    *port = api.ntohs(static_cast<u_short>(entry->s_port));
    return NQC_OK;
  }

  void destroy() override { delete this; }
};

// ---- The process-wide resolver ------------------------------------------------

CNqcCriticalSection& resolver_lock() {
  static CNqcCriticalSection lock;  // goes with the library
  return lock;
}
INqcResolver* g_resolver = nullptr;
int32_t g_kind = 0;

// Makes the resolver on the first call and hands out the same one until nqc_resolver_unload.
// has_extended_api also answers false when loading failed, and the older implementation is then
// made and kept. load_lock may be taken inside resolver_lock here, so code holding load_lock must
// not call in. The pointer is used after the lock is released, so unloading must wait until no
// call is running.
int32_t resolver(INqcResolver** out) {
  CNqcScopedLock lock(&resolver_lock());
  if (!g_resolver) {
    if (NNqcSocketAPI::has_extended_api()) {
      g_resolver = new (std::nothrow) CNqcResolverV2();
      g_kind = 2;
    } else {
      g_resolver = new (std::nothrow) CNqcResolverV1();
      g_kind = 1;
    }
    if (!g_resolver) {
      // g_kind was set before the allocation was checked, so it goes back to 0 to match the null
      // pointer; the next call tries again.
      g_kind = 0;
      return NQC_E_OUTOFMEMORY;
    }
  }
  *out = g_resolver;
  return NQC_OK;
}

}  // namespace

int32_t INqcResolver::is_valid_host(const char* text, bool* flag) {
  if (!flag) return NQC_E_INVALIDARG;
  int32_t type = NQC_ADDR_NONE;
  if (int32_t error = get_address_type(text, &type)) return error;
  *flag = type != NQC_ADDR_NONE;
  return NQC_OK;
}

int32_t INqcResolver::same_host(const char* a, const char* b, bool* flag) {
  if (!flag) return NQC_E_INVALIDARG;
  INqcString* normal_a = nullptr;
  INqcString* normal_b = nullptr;
  // normalize_host rejects null texts. Both pointers start null, so the releases below also cover
  // a first text that normalised and a second that did not.
  int32_t error = normalize_host(a, &normal_a);
  if (error == NQC_OK) error = normalize_host(b, &normal_b);
  if (error == NQC_OK) *flag = normal_a->equals_string(normal_b);
  if (normal_a) normal_a->release();
  if (normal_b) normal_b->release();
  return error;
}

// Fetches the resolver, returns the error if none could be made, and otherwise forwards the call.
// It declares a local r, so a function using it cannot have a parameter of that name.
#define NQC_FLAT(call)                              \
  INqcResolver* r = nullptr;                        \
  if (int32_t error = resolver(&r)) return error;   \
  return r->call

int32_t nqc_normalize_host(const char* text, INqcString** out) { NQC_FLAT(normalize_host(text, out)); }
int32_t nqc_is_valid_host(const char* text, bool* flag) { NQC_FLAT(is_valid_host(text, flag)); }
int32_t nqc_get_address_type(const char* text, int32_t* type) { NQC_FLAT(get_address_type(text, type)); }
int32_t nqc_resolve_all(const char* text, INqcPtrList<CNqcNetworkAddress>** out) { NQC_FLAT(resolve_all(text, out)); }
int32_t nqc_reverse_lookup(const char* text, INqcString** out) { NQC_FLAT(reverse_lookup(text, out)); }
int32_t nqc_get_local_host_address(int32_t type, CNqcNetworkAddress** out) {
  NQC_FLAT(get_local_host_address(type, out));
}
int32_t nqc_get_service_port(const char* service, int32_t type, uint16_t* port) {
  NQC_FLAT(get_service_port(service, type, port));
}
int32_t nqc_same_host(const char* a, const char* b, bool* flag) { NQC_FLAT(same_host(a, b, flag)); }
int32_t nqc_get_local_address_for(CNqcNetworkAddress* target, CNqcNetworkAddress** out) {
  NQC_FLAT(get_local_address_for(target, out));
}
int32_t nqc_is_family_available(int32_t type, bool* flag) { NQC_FLAT(is_family_available(type, flag)); }
#undef NQC_FLAT

int32_t nqc_resolver_kind() {
  CNqcScopedLock lock(&resolver_lock());
  return g_kind;
}

void nqc_resolver_unload() {
  CNqcScopedLock lock(&resolver_lock());
  if (g_resolver) g_resolver->destroy();
  // Pointer and kind are reset together, so a later flat call makes a new resolver and chooses its
  // kind afresh.
  g_resolver = nullptr;
  g_kind = 0;
}

}  // namespace Qvpf
