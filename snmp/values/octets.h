// The values whose content is a string of octets: OCTET STRING, Opaque,
// IpAddress, the IPv6 address and the library's two transport addresses
// (UDP: address and port; IPX: network, node and socket). All keep their
// octets in the growable buffer of CNqsOctetString; the address classes fix
// the number of octets and have a text and index form of their own.
#pragma once

#include "values/value_base.h"

namespace Qvpf {

class CNqsOctetString : public CNqsSnmpValueBase {
 public:
  CNqsOctetString() = default;
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsOctetString>(this, error); }
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override;
  int32_t get_type() override { return NQS_TAG_OCTET_STRING; }
  bool equals(INqsSnmpValue* other) override;
  void query(uint32_t id, void** out) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  const uint8_t* get_octets(uint64_t* length, int32_t* error) override;
  int32_t set_octets(const uint8_t* data, uint64_t length) override;
  uint64_t get_length() override { return fixed_ ? fixed_ : length_; }
  uint64_t get_index_length(int32_t implied) override;
  uint32_t get_index_element(uint64_t position, int32_t* error) override;
  int32_t append_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t write_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) override;
  int32_t init() override;
  NQS_VALUE_DESTROY(CNqsOctetString)

  uint64_t capacity() const { return capacity_; }

 protected:
  // A fixed-length address of `octets` octets, led in its index form by
  // `marker` unless that is 0.
  CNqsOctetString(uint32_t octets, uint32_t marker) : fixed_(octets), marker_(marker) {}
  ~CNqsOctetString();

  // Formats `format` with `args` and hands the text to target->assign;
  // `terminator` counts the terminating 0 in the length.
  template <class... Args>
  static int32_t write_formatted(INqcString* target, bool terminator, const char* format, Args... args);
  uint8_t* octets() { return data_; }
  uint32_t big_endian(uint64_t at, int bytes) const;
  void put_big_endian(uint64_t at, int bytes, uint32_t value);

 private:
  int32_t make_room(uint64_t n);
  int32_t push(uint8_t octet);
  int32_t read_fixed_index(INqsObjectId* source, int32_t implied);

  uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
  uint64_t capacity_ = 0;
  const uint32_t fixed_ = 0;
  const uint32_t marker_ = 0;
};

class CNqsOpaque : public CNqsOctetString {
 public:
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsOpaque>(this, error); }
  int32_t get_type() override { return NQS_TAG_OPAQUE; }
  void query(uint32_t id, void** out) override;
  NQS_VALUE_DESTROY(CNqsOpaque)

 protected:
  ~CNqsOpaque() = default;
};

// Four octets, "192.168.1.2".
class CNqsIpAddress : public CNqsOctetString {
 public:
  CNqsIpAddress() : CNqsOctetString(4, 0) {}
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsIpAddress>(this, error); }
  int32_t get_type() override { return NQS_TAG_IP_ADDRESS; }
  void query(uint32_t id, void** out) override;
  uint32_t get_uint32(int32_t* error) override;
  int32_t set_uint32(uint32_t value) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  NQS_VALUE_DESTROY(CNqsIpAddress)

 protected:
  CNqsIpAddress(uint32_t octets, uint32_t marker) : CNqsOctetString(octets, marker) {}
  ~CNqsIpAddress() = default;
};

// Sixteen octets, eight hexadecimal groups "2001:db8:0:0:0:0:0:1".
class CNqsIpv6Address : public CNqsOctetString {
 public:
  CNqsIpv6Address() : CNqsOctetString(16, 0) {}
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsIpv6Address>(this, error); }
  int32_t get_type() override { return NQS_TAG_IPV6_ADDRESS; }
  void query(uint32_t id, void** out) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  NQS_VALUE_DESTROY(CNqsIpv6Address)

 protected:
  ~CNqsIpv6Address() = default;
};

// snmpUDPDomain: address 4 octets, port 2 (high octet first),
// "10.1.2.3/161"; index form 1, [6], octets.
class CNqsUdpAddress : public CNqsIpAddress {
 public:
  CNqsUdpAddress() : CNqsIpAddress(6, 1) {}
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsUdpAddress>(this, error); }
  int32_t get_type() override { return NQS_TAG_UDP_ADDRESS; }
  void query(uint32_t id, void** out) override;
  uint16_t get_uint16(int32_t* error) override;
  int32_t set_uint16(uint16_t value) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  NQS_VALUE_DESTROY(CNqsUdpAddress)

 protected:
  ~CNqsUdpAddress() = default;
};

// snmpIPXDomain: network 4 octets, node 6, socket 2 (high octet first),
// "0000000a:00000c123456/451"; index form 5, [12], octets.
class CNqsIpxAddress : public CNqsOctetString {
 public:
  CNqsIpxAddress() : CNqsOctetString(12, 5) {}
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsIpxAddress>(this, error); }
  int32_t get_type() override { return NQS_TAG_IPX_ADDRESS; }
  void query(uint32_t id, void** out) override;
  uint16_t get_uint16(int32_t* error) override;
  int32_t set_uint16(uint16_t value) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  NQS_VALUE_DESTROY(CNqsIpxAddress)

 protected:
  ~CNqsIpxAddress() = default;
};

}  // namespace Qvpf
