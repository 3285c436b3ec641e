// The transport address of the library: the host as text, the kind of
// network and a port; the address types and their text forms.
#pragma once

#include <cstdint>
#include <string>

#include "values/value.h"

namespace Qvpf {

enum : int32_t {
  NQC_ADDR_NONE = 0,
  NQC_ADDR_IPV4 = 1,
  NQC_ADDR_IPX = 2,
  NQC_ADDR_IPV6 = 4,
};

// Type -> Windows address family (0, 2, 6, 23) and back (others: 0).
int32_t nqc_family_of_type(int32_t type);
int32_t nqc_type_of_family(int32_t family);
// The "any" address text of a type, or null.
const char* nqc_any_text_of_type(int32_t type);

// An IPX text: exactly 21 characters, "network:node" in hexadecimal. The
// 4 network and 6 node bytes in wire order; fields not read stay 0. True
// when all ten fields were read.
bool nqc_read_ipx_text(const char* text, uint8_t bytes[10]);
bool nqc_is_ipx_text(const char* text);

// IPv6 text (with at most one "::") -> 16 bytes in network order. 0 or -2.
int32_t nqc_parse_ipv6_text(const char* text, uint8_t out[16]);

// Without a host text: `get` and `normalize` give -7, `equals` and
// `is_valid` false, `get_host_text` "".
class CNqcNetworkAddress {
 public:
  virtual void release();                                                  // 0
  virtual int32_t set_host(const char* text);                              // 1
  virtual int32_t set(const char* text, int32_t type, uint16_t port);      // 2
  virtual INqcString* get_host();                                          // 3
  virtual int32_t get(INqcString** host, int32_t* type, uint16_t* port);   // 4
  virtual int32_t set_type(int32_t type);                                  // 5
  virtual int32_t set_port(uint16_t port);                                 // 6
  virtual int32_t get_type();                                              // 7
  virtual uint16_t get_port();                                             // 8
  virtual bool equals(CNqcNetworkAddress* other);                          // 9
  virtual int32_t clone(CNqcNetworkAddress** out);                         // 10
  virtual bool is_valid();                                                 // 11
  virtual int32_t normalize();                                             // 12
  virtual const char* get_host_text();                                     // 13

  CNqcNetworkAddress() = default;
  CNqcNetworkAddress(const CNqcNetworkAddress&) = delete;
  CNqcNetworkAddress& operator=(const CNqcNetworkAddress&) = delete;

 protected:
  ~CNqcNetworkAddress();

 private:
  // Replaces the host by the folded copy of the text; -3 without memory.
  int32_t store_host(const char* text);

  INqcString* host_ = nullptr;
  // The last host text the resolver could normalise, and the resolver's kind
  // then: the same text again needs no lookup to be the same host.
  std::string normalised_;
  int32_t normalised_kind_ = 0;
  int32_t type_ = NQC_ADDR_NONE;
  uint16_t port_ = 0;
};

CNqcNetworkAddress* nqc_new_address(int32_t* code);
CNqcNetworkAddress* nqc_make_address(const char* text, uint16_t port, int32_t* code);
CNqcNetworkAddress* nqc_make_typed_address(const char* text, int32_t type, uint16_t port, int32_t* code);

}  // namespace Qvpf
