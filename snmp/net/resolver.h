// The address resolver: the kind, normal form and meaning of host texts,
// behind one process-wide object of the kind the socket library allows;
// reached through the flat functions below.
#pragma once

#include <cstdint>

#include "net/address.h"
#include "netprobe/ptr_list.h"

namespace Qvpf {

struct INqcResolver {
  virtual int32_t normalize_host(const char* text, INqcString** out) = 0;                          // 0
  virtual int32_t get_address_type(const char* text, int32_t* type) = 0;                           // 1
  virtual int32_t resolve_all(const char* text, INqcPtrList<CNqcNetworkAddress>** out) = 0;        // 2
  virtual int32_t reverse_lookup(const char* text, INqcString** out) = 0;                          // 3
  virtual int32_t get_local_host_address(int32_t type, CNqcNetworkAddress** out) = 0;              // 4
  virtual int32_t get_service_port(const char* service, int32_t type, uint16_t* port) = 0;         // 5
  virtual int32_t get_local_address_for(CNqcNetworkAddress* target, CNqcNetworkAddress** out);     // 6
  virtual int32_t is_family_available(int32_t type, bool* flag);                                   // 7
  virtual void destroy() = 0;                                                                      // 8

  int32_t is_valid_host(const char* text, bool* flag);
  int32_t same_host(const char* a, const char* b, bool* flag);

 protected:
  ~INqcResolver() = default;
};

// The list element policy of resolved addresses.
class CNqcAddressPolicy final : public INqcElementPolicy<CNqcNetworkAddress> {
 public:
  CNqcNetworkAddress* adopt(CNqcNetworkAddress* element) override { return element; }
  void dispose(CNqcNetworkAddress* element) override {
    if (element) element->release();
  }
};

int32_t nqc_normalize_host(const char* text, INqcString** out);
int32_t nqc_is_valid_host(const char* text, bool* flag);
int32_t nqc_get_address_type(const char* text, int32_t* type);
int32_t nqc_resolve_all(const char* text, INqcPtrList<CNqcNetworkAddress>** out);
int32_t nqc_reverse_lookup(const char* text, INqcString** out);
int32_t nqc_get_local_host_address(int32_t type, CNqcNetworkAddress** out);
int32_t nqc_get_service_port(const char* service, int32_t type, uint16_t* port);
int32_t nqc_same_host(const char* a, const char* b, bool* flag);
int32_t nqc_get_local_address_for(CNqcNetworkAddress* target, CNqcNetworkAddress** out);
int32_t nqc_is_family_available(int32_t type, bool* flag);

// Which kind was made (2 or 1), 0 before the first call; for tests.
int32_t nqc_resolver_kind();
// Drops the process-wide resolver (at unload).
void nqc_resolver_unload();

}  // namespace Qvpf
