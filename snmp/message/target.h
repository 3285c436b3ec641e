// Where and how a PDU is sent (targets) and the PDU paired with its target
// (packets), with the lists of packets of a broadcast.
#pragma once

#include <cstdint>

#include "message/ptr_list.h"
#include "message/pdu.h"
#include "net/address.h"
#include "netprobe/abi.h"
#include "netprobe/pdu.h"
#include "values/value.h"

namespace Qvpf {

struct INqsCommunityTarget;
struct INqsUsmTarget;
class CNqsSnmpTargetBase;  // the common part; view NQS_VIEW_TARGET_BASE

// Versions (the message's version number).
enum : int32_t {
  NQS_VERSION_NONE = -1,
  NQS_VERSION_1 = 0,
  NQS_VERSION_2C = 1,
  NQS_VERSION_3 = 2,
};

// SNMPv3 security settings.
enum : int32_t {
  NQS_SEC_NOAUTH_NOPRIV = 0,
  NQS_SEC_AUTH_NOPRIV = 1,
  NQS_SEC_AUTH_PRIV = 2,
  NQS_AUTH_HMAC_MD5 = 1,
  NQS_AUTH_HMAC_SHA1 = 2,
  NQS_PRIV_DES = 1,
  NQS_PRIV_AES = 2,
};
inline constexpr uint64_t NQS_SECURITY_NAME_MAX = 32;

// View identifiers answered by a target's `query`.
enum : uint32_t {
  NQS_VIEW_TARGET = 0,         // INqsSnmpTarget
  NQS_VIEW_TARGET_BASE = 1,    // CNqsSnmpTargetBase
  NQS_VIEW_COMMUNITY = 2,      // INqsCommunityTarget (3 as well)
  NQS_VIEW_COMMUNITY_ALT = 3,
  NQS_VIEW_USM = 4,            // INqsUsmTarget (5 as well)
  NQS_VIEW_USM_ALT = 5,
};

// The first two operations of the message codec: the double dispatch of
// `accept`. The codec's own interface continues this table at slot 2.
struct INqsTargetVisitor {
  virtual int32_t visit_community_target(INqsCommunityTarget* target) = 0;  // 0
  virtual int32_t visit_usm_target(INqsUsmTarget* target) = 0;              // 1
 protected:
  ~INqsTargetVisitor() = default;
};

// Results: 0 success, -2 bad argument, -3 no memory.
struct INqsSnmpTarget {
  virtual int32_t accept(INqsTargetVisitor* codec) = 0;              // 0
  virtual void release() = 0;                                        // 1
  virtual void clear() = 0;                                          // 2
  virtual INqsSnmpTarget* clone(int32_t* error) = 0;                 // 3
  virtual int32_t assign(INqsSnmpTarget* other) = 0;                 // 4
  // Compares the security parameters only.
  virtual bool equals(INqsSnmpTarget* other) = 0;                    // 5
  virtual int32_t is_usm() = 0;                                      // 6: 0 community, 1 SNMPv3
  virtual void query(uint32_t view, void** out) = 0;                 // 7: the view or null
  virtual void set_version(int32_t version) = 0;                     // 8
  virtual void set_timeout(int32_t milliseconds) = 0;                // 9
  virtual void set_retries(int32_t retries) = 0;                     // 10
  virtual void set_max_size(uint64_t bytes) = 0;                     // 11
  virtual void set_port(uint16_t port) = 0;                          // 12
  virtual int32_t get_version() = 0;                                 // 13
  virtual int32_t get_timeout() = 0;                                 // 14
  virtual int32_t get_retries() = 0;                                 // 15
  virtual uint64_t get_max_size() = 0;                               // 16
  virtual uint16_t get_port() = 0;                                   // 17
  // Stores a copy of the address (null: none).
  virtual int32_t set_address(CNqcNetworkAddress* address) = 0;      // 18
  virtual CNqcNetworkAddress* get_address() = 0;                     // 19: still the target's
 protected:
  ~INqsSnmpTarget() = default;
};

// Versions 1 and 2c.
struct INqsCommunityTarget : INqsSnmpTarget {
  // Copies the text; null leaves none; -3 leaves none.
  virtual int32_t set_community(const char* community) = 0;          // 20
  virtual const char* get_community() = 0;                           // 21: null when none
 protected:
  ~INqsCommunityTarget() = default;
};

// SNMPv3, user-based security. Text getters never yield null ("" when unset).
struct INqsUsmTarget : INqsSnmpTarget {
  virtual const char* get_security_name() = 0;                       // 20
  virtual int32_t get_security_level() = 0;                          // 21
  virtual int32_t get_auth_protocol() = 0;                           // 22
  virtual int32_t get_priv_protocol() = 0;                           // 23
  virtual const char* get_auth_pass() = 0;                           // 24
  virtual const char* get_priv_pass() = 0;                           // 25
  virtual const char* get_context_name() = 0;                        // 26
  virtual INqcString* get_engine_id() = 0;                           // 27: still the target's
  // Null is empty; -2 above 32 characters (the old name stays).
  virtual int32_t set_security_name(const char* name) = 0;           // 28
  virtual void set_security_level(int32_t level) = 0;                // 29
  virtual void set_auth_protocol(int32_t protocol) = 0;              // 30
  virtual void set_priv_protocol(int32_t protocol) = 0;              // 31
  // Null is empty; 0, or -3 (the old text stays) without memory.
  virtual int32_t set_auth_pass(const char* pass) = 0;               // 32
  virtual int32_t set_priv_pass(const char* pass) = 0;               // 33
  virtual int32_t set_context_name(const char* name) = 0;            // 34
  // Stores the bytes when neither argument is 0/null, else empties it.
  virtual int32_t set_engine_id(const uint8_t* data, uint64_t length) = 0;  // 35
 protected:
  ~INqsUsmTarget() = default;
};

// One PDU with one target; owns both, either may be null.
struct INqsSnmpPacket {
  virtual void release() = 0;                                        // 0
  virtual INqsSnmpPacket* clone(int32_t* error) = 0;                 // 1
  virtual bool equals(INqsSnmpPacket* other) = 0;                    // 2
  virtual void set_target(INqsSnmpTarget* target) = 0;               // 3
  virtual void set_pdu(INqsPdu* pdu) = 0;                            // 4
  virtual INqsSnmpTarget* take_target() = 0;                         // 5
  virtual INqsPdu* take_pdu() = 0;                                   // 6
  virtual INqsSnmpTarget* get_target() = 0;                          // 7
  virtual INqsPdu* get_pdu() = 0;                                    // 8
 protected:
  ~INqsSnmpPacket() = default;
};

using INqsSnmpPacketList = INqcPtrList<INqsSnmpPacket>;

// Each writes 0, or -3 (-2 where said) with a null result, to `error`
// (may be null). New targets: version -1, time-out -1, retries 0, maximum
// size 0, no address, port 0, no community / empty SNMPv3 settings.
INqsSnmpTarget* nqs_create_target(int32_t kind, int32_t* error);  // kind 0: community, else -2
INqsCommunityTarget* nqs_create_community_target(int32_t* error);
INqsUsmTarget* nqs_create_usm_target(int32_t* error);
INqsSnmpPacket* nqs_create_packet(int32_t* error);
INqsSnmpPacketList* nqs_create_packet_list(int32_t* error);  // owns its packets

}  // namespace Qvpf
