// The device-query object netprobe hands out through nqc_create_get_data:
// one destination, the bindings of one request, one exchange. statmon calls
// these operations by position, so the slot order is part of the library's
// binary interface. Binary layout rules: netprobe/abi.h.
//
// Calling order: nqc_create_get_data -> (set_community) -> open -> add_oid /
// add_oid_value ... -> one of set, walk, get_string, get_int_array, get_int
// -> release. get_address_type needs no open.
#pragma once

#include <cstdint>

#include "netprobe/abi.h"
#include "netprobe/pdu.h"
#include "netprobe/ptr_list.h"

namespace Qvpf {

// SNMPv3 security of `open` (version 2).
struct NqcSnmpV3Params {
  const char* security_name;  // at most 32 characters
  int32_t security_level;     // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
  int32_t auth_protocol;      // 1 HMAC-MD5, 2 HMAC-SHA-1
  int32_t priv_protocol;      // 1 DES, 2 AES-128
  const char* auth_pass;      // may be null or empty
  const char* priv_pass;      // may be null or empty
  const char* context_name;   // may be empty
};

// The community used until set_community gives another.
#define NQC_DEFAULT_COMMUNITY "public"
// The community field holds this many characters and a NUL; longer texts
// are cut. get_string writes at most this many characters and a NUL.
inline constexpr uint32_t NQC_COMMUNITY_MAX = 255;
inline constexpr uint32_t NQC_STRING_MAX = 255;

// Versions of `open`: 2 is SNMPv3, every other value SNMPv1.
// Address types: 1 IPv4, 2 IPX, 4 IPv6.
struct INqcGetData {
  virtual void release() = 0;                                                  // 0
  // Null: -2. Always 0 otherwise.
  virtual int32_t set_community(const char* community) = 0;                    // 1
  // A maximum message size of 0 or above 1400 (546 for IPX) is that limit.
  virtual int32_t open(const char* host, int32_t address_type, uint16_t port, int32_t version,
                       NqcSnmpV3Params* security, int32_t timeout_ms, int32_t retries,
                       uint32_t max_size) = 0;                                 // 2
  // A binding without a value; a flag other than 0 appends ".0".
  virtual int32_t add_oid(const char* oid, uint8_t append_zero) = 0;           // 3
  // A binding of oid + index (may be null or empty) with an INTEGER value.
  virtual int32_t add_oid_value(const char* oid, const char* index, int32_t value) = 0;  // 4
  // -7 when the agent refused with noSuchName or noAccess.
  virtual int32_t set() = 0;                                                   // 5
  // GETNEXT from the bindings added (or the root) through the subtree of
  // the root; one PDU per step is appended to the list (which owns it).
  virtual int32_t walk(INqcPtrList<INqsPdu>* list, const char* root) = 0;      // 6
  // GET; the first value's text into a buffer of NQC_STRING_MAX + 1 bytes;
  // an empty text leaves the buffer as it was.
  virtual int32_t get_string(char* buffer) = 0;                                // 7
  // GET; the first `count` values as integers; -7 when fewer came back.
  virtual int32_t get_int_array(int32_t* values, int32_t count) = 0;           // 8
  // GET; the first value as integer (-1 for a value that is not INTEGER).
  virtual int32_t get_int(int32_t* value) = 0;                                 // 9
  virtual int32_t get_address_type(const char* host, int32_t* type) = 0;       // 10
  virtual void destroy(unsigned flags) = 0;                                    // 11: destructor slot
 protected:
  ~INqcGetData() = default;
};

}  // namespace Qvpf
