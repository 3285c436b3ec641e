// The bridge between the library's objects (PDU, SNMPv3 target, bindings,
// typed values) and Net-SNMP's session settings, PDU and variable list: the
// request builder opens a session and builds the outgoing PDU, the response
// reader fills the library's PDU and target from what came back.
#pragma once

#include <cstdint>
#include <string>

#include "message/target.h"
#include "netprobe/pdu.h"
#include "values/value.h"

struct snmp_session;
struct snmp_pdu;
struct variable_list;

namespace Qvpf {

// The object visitor: the target's double dispatch (0, 1), then the message
// parts in the codec's order.
struct INqsNetSnmpVisitor : INqsTargetVisitor {
  virtual int32_t process_message(INqsSnmpPacket* packet) = 0;  // 2
  virtual int32_t process_pdu(INqsPdu* pdu) = 0;                 // 3
  virtual int32_t process_bindings(INqsVarBindList* list) = 0;   // 4
  virtual int32_t process_binding(INqsVarBind* binding) = 0;     // 5
 protected:
  ~INqsNetSnmpVisitor() = default;
};

class CNqsNetSnmpBuilder final : public INqsNetSnmpVisitor, public INqsValueVisitor {
 public:
  explicit CNqsNetSnmpBuilder(bool probe) : probe_(probe) {}
  ~CNqsNetSnmpBuilder();
  CNqsNetSnmpBuilder(const CNqsNetSnmpBuilder&) = delete;
  CNqsNetSnmpBuilder& operator=(const CNqsNetSnmpBuilder&) = delete;

  // Opens the session for the target, then builds the PDU. First failure.
  int32_t open_and_build(INqsPdu* pdu, INqsSnmpTarget* target);
  void* session_handle() const { return handle_; }
  snmp_session* session() const;
  // Hands the built PDU over (to a request); the builder forgets it.
  snmp_pdu* take_pdu();
  // The settings the session was opened with, for inspection (valid after a
  // successful open): security level, authentication key length, protocol
  // object identifier length and last sub-identifier.
  struct Opened {
    int level = 0;
    size_t auth_key_length = 0;
    size_t priv_key_length = 0;
    unsigned auth_protocol = 0;  // last sub-identifier, 0 for none
    unsigned priv_protocol = 0;
    std::string peer;
  };
  const Opened& opened() const { return opened_; }

  int32_t visit_community_target(INqsCommunityTarget* target) override;
  int32_t visit_usm_target(INqsUsmTarget* target) override;
  int32_t process_message(INqsSnmpPacket* packet) override;
  int32_t process_pdu(INqsPdu* pdu) override;
  int32_t process_bindings(INqsVarBindList* list) override;
  int32_t process_binding(INqsVarBind* binding) override;

  int32_t visit_object_id(INqsSnmpValue* value) override { return add('o', value); }
  int32_t visit_octet_string(INqsSnmpValue* value) override { return add('s', value); }
  int32_t visit_integer(INqsSnmpValue* value) override { return add('i', value); }
  int32_t visit_null(INqsSnmpValue* value) override;
  int32_t visit_counter32(INqsSnmpValue* value) override { return add('c', value); }
  int32_t visit_gauge32(INqsSnmpValue* value) override { return add('u', value); }
  int32_t visit_time_ticks(INqsSnmpValue* value) override { return add('t', value); }
  int32_t visit_counter64(INqsSnmpValue* value) override { return add('C', value); }
  int32_t visit_ip_address(INqsSnmpValue* value) override { return add('a', value); }
  int32_t visit_ipv6_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_udp_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_ipx_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_exception(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }

 private:
  int32_t add(char type, INqsSnmpValue* value);
  int32_t discover_engine();

  void* handle_ = nullptr;        // single-session handle, closed on destruction
  snmp_pdu* pdu_ = nullptr;       // until a request takes it
  unsigned long name_[128] = {};  // the current binding's identifier, in Net-SNMP's oid type
  size_t name_length_ = 0;
  bool probe_;
  Opened opened_;
};

class CNqsNetSnmpReader final : public INqsNetSnmpVisitor, public INqsValueVisitor {
 public:
  CNqsNetSnmpReader() = default;
  ~CNqsNetSnmpReader();
  CNqsNetSnmpReader(const CNqsNetSnmpReader&) = delete;
  CNqsNetSnmpReader& operator=(const CNqsNetSnmpReader&) = delete;

  // Takes the response (freed with the reader) and fills PDU and target.
  int32_t read_response(snmp_pdu* response, INqsPdu* pdu, INqsSnmpTarget* target, int32_t target_kind);

  int32_t visit_community_target(INqsCommunityTarget* target) override;
  int32_t visit_usm_target(INqsUsmTarget* target) override;
  int32_t process_message(INqsSnmpPacket* packet) override;
  int32_t process_pdu(INqsPdu* pdu) override;
  int32_t process_bindings(INqsVarBindList* list) override;
  int32_t process_binding(INqsVarBind* binding) override;

  int32_t visit_object_id(INqsSnmpValue* value) override;
  int32_t visit_octet_string(INqsSnmpValue* value) override { return octets(value); }
  int32_t visit_integer(INqsSnmpValue* value) override;
  int32_t visit_null(INqsSnmpValue*) override { return NQC_OK; }
  int32_t visit_counter32(INqsSnmpValue* value) override { return uint32(value); }
  int32_t visit_gauge32(INqsSnmpValue* value) override { return uint32(value); }
  int32_t visit_time_ticks(INqsSnmpValue* value) override { return uint32(value); }
  int32_t visit_counter64(INqsSnmpValue* value) override;
  int32_t visit_ip_address(INqsSnmpValue* value) override { return octets(value); }
  int32_t visit_ipv6_address(INqsSnmpValue* value) override { return octets(value); }
  int32_t visit_udp_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_ipx_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_exception(INqsSnmpValue*) override { return NQC_OK; }

 private:
  int32_t octets(INqsSnmpValue* value);
  int32_t uint32(INqsSnmpValue* value);

  snmp_pdu* response_ = nullptr;
  int32_t target_kind_ = 0;
  uint64_t index_ = 0;
  variable_list* variable_ = nullptr;
};

// The peer name of a target's address: "udp6:[text]", the text, or
// "ipx:text", with ":port" ("/port" for IPX) when the port is not 0 (the
// address's, else `fallback_port`). -2 for another address type.
int32_t nqs_make_peer_name(CNqcNetworkAddress* address, uint16_t fallback_port, std::string* out);

// The text of the address a received PDU came from; "" when it has none.
std::string nqs_sender_text(const snmp_pdu* pdu);

// The library tag for a Net-SNMP variable type; -1 for none.
int32_t nqs_tag_of_netsnmp_type(int type);

}  // namespace Qvpf
