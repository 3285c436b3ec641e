// The host's own IP route, interface and address tables, read from the IP
// helper library or, where it is missing, from the MIB-II extension agent,
// and the route lookup that chooses the local IPv4 address towards a target.
#pragma once

#include <cstdint>

#include "base/sync.h"
#include "net/address.h"
#include "net/ptr_array.h"
#include "win/types.h"

namespace Qvpf {

// Addresses and masks in host byte order.
struct NqcRouteRow {
  uint32_t destination, mask, next_hop;
  int32_t type, interface_index;
};
struct NqcInterfaceRow {
  char* description;  // owned, 0-terminated
  int32_t interface_index, interface_type;
};
struct NqcAddressRow {
  int32_t interface_index;
  uint32_t mask;
  uint32_t broadcast;  // as the source delivers it
  uint32_t address;
};

class CNqcInterfaceRowPolicy final : public INqcElementPolicy<NqcInterfaceRow> {
 public:
  NqcInterfaceRow* adopt(NqcInterfaceRow* element) override { return element; }
  void dispose(NqcInterfaceRow* element) override {
    if (!element) return;
    delete[] element->description;
    delete element;
  }
};

using NqcRouteTable = INqcPtrArray<NqcRouteRow>;
using NqcInterfaceTable = INqcPtrArray<NqcInterfaceRow>;
using NqcAddressTable = INqcPtrArray<NqcAddressRow>;

struct INqcHostTableSource {
  virtual ~INqcHostTableSource() = default;                      // 0
  virtual NqcRouteTable* get_route_table(int32_t* error) = 0;     // 1
  virtual int32_t get_interface_count(int32_t* error) = 0;        // 2
  virtual NqcInterfaceTable* get_interface_table(int32_t* error) = 0;  // 3
  virtual NqcAddressTable* get_address_table(int32_t* error) = 0;      // 4
};

// A library loaded by name on first use and freed with its holder.
class CNqcDynamicLibrary {
 public:
  virtual ~CNqcDynamicLibrary();                  // 0
  virtual const char* get_library_name() = 0;     // 1
  virtual int32_t bind() = 0;                     // 2: 0 when the entry points were found
  // 0 once bound; -10 when the library does not load; else bind's result.
  int32_t load();

 protected:
  HMODULE module_ = nullptr;
  bool bound_ = false;
};

// Source kinds of CNqcHostTables::select_source.
enum : int32_t { NQC_SOURCE_AUTO = 0, NQC_SOURCE_MIB2 = 1, NQC_SOURCE_IPHELPER = 2 };

class CNqcHostTables {
 public:
  CNqcHostTables() = default;
  virtual ~CNqcHostTables();
  CNqcHostTables(const CNqcHostTables&) = delete;
  CNqcHostTables& operator=(const CNqcHostTables&) = delete;

  virtual NqcRouteTable* get_route_table(int32_t* error);
  virtual int32_t get_interface_count(int32_t* error);
  virtual NqcInterfaceTable* get_interface_table(int32_t* error);
  virtual NqcAddressTable* get_address_table(int32_t* error);

  int32_t select_source(int32_t kind);
  int32_t get_local_address(CNqcNetworkAddress* target, CNqcNetworkAddress** out);

 private:
  void release_caches();
  // The address of the first address row on the interface (-2 without one).
  int32_t address_of_interface(int32_t interface_index, uint32_t* address);
  int32_t choose(uint32_t value, uint32_t* address);

  CNqcCriticalSection lock_;
  INqcHostTableSource* source_ = nullptr;
  NqcAddressTable* addresses_ = nullptr;
  NqcRouteTable* routes_ = nullptr;
};

int32_t nqc_route_local_address(CNqcNetworkAddress* target, CNqcNetworkAddress** out);
// Destroys the process-wide tables and their source (at unload).
void nqc_host_tables_unload();

}  // namespace Qvpf
