// Values are created only here: by tag from the wire, by the facade for SET
// requests and identifiers, by the identifier's index operations.
#include "values/numeric.h"
#include "values/object_id.h"
#include "values/octets.h"

namespace Qvpf {

namespace {

// The object of the tag table; `known` false for a tag not in it.
CNqsSnmpValueBase* construct(int32_t tag, bool* known) {
  *known = true;
  // A null result has two causes, and only `known` tells them apart: a listed tag whose nqs_new
  // found no memory leaves it true, an unlisted tag sets it false.
  switch (tag) {
    case NQS_TAG_INTEGER: return nqs_new<CNqsInteger>();
    case NQS_TAG_OCTET_STRING: return nqs_new<CNqsOctetString>();
    case NQS_TAG_NULL: return nqs_new<CNqsNull>();
    case NQS_TAG_OBJECT_ID: return nqs_new<CNqsObjectId>();
    case NQS_TAG_IP_ADDRESS: return nqs_new<CNqsIpAddress>();
    case NQS_TAG_COUNTER32: return nqs_new<CNqsCounter32>();
    case NQS_TAG_GAUGE32: return nqs_new<CNqsUnsigned32>();
    case NQS_TAG_TIME_TICKS: return nqs_new<CNqsTimeTicks>();
    case NQS_TAG_OPAQUE: return nqs_new<CNqsOpaque>();
    case NQS_TAG_COUNTER64: return nqs_new<CNqsCounter64>();
    case NQS_TAG_IPV6_ADDRESS: return nqs_new<CNqsIpv6Address>();
    case NQS_TAG_NO_SUCH_OBJECT:
    case NQS_TAG_NO_SUCH_INSTANCE:
    // One class serves all three tags, so the tag goes into the constructor as the kind.
    case NQS_TAG_END_OF_MIB_VIEW: return nqs_new<CNqsSnmpException>(tag);
    case NQS_TAG_UDP_ADDRESS: return nqs_new<CNqsUdpAddress>();
    case NQS_TAG_IPX_ADDRESS: return nqs_new<CNqsIpxAddress>();
    default: *known = false; return nullptr;
  }
}

void report(int32_t* error, int32_t code) {
  if (error) *error = code;
}

// Releases `value` unless `code` is 0; returns what the caller hands out.
template <class T>
T* keep_if(T* value, int32_t code, int32_t* error) {
  // The code is reported in both outcomes, so a caller's error variable is overwritten on success
  // too.
  report(error, code);
  if (code == NQC_OK) return value;
  value->release();
  return nullptr;
}

}  // namespace

INqsSnmpValue* nqs_create_value(int32_t tag, int32_t* error) {
  bool known = false;
  CNqsSnmpValueBase* value = construct(tag, &known);
  if (!value) {
    report(error, known ? NQC_E_OUTOFMEMORY : NQC_E_INVALIDARG);
    return nullptr;
  }
  // init can fail after the object itself was made; keep_if then releases the half-built value.
  // The explicit template argument makes the result the interface pointer.
  return keep_if<INqsSnmpValue>(value, value->init(), error);
}

INqsSnmpValue* nqs_create_value_from_int(int32_t number, int32_t tag, int32_t* error) {
  INqsSnmpValue* value = nqs_create_value(tag, error);
  // A type that refuses set_int32 costs the new value: a Gauge32 tag with 5 gives null and the
  // refusal's code. When creation failed, the error is already reported and must stay.
  return value ? keep_if(value, value->set_int32(number), error) : nullptr;
}

INqsSnmpValue* nqs_create_value_from_uint(uint32_t number, int32_t tag, int32_t* error) {
  INqsSnmpValue* value = nqs_create_value(tag, error);
  return value ? keep_if(value, value->set_uint32(number), error) : nullptr;
}

INqsSnmpValue* nqs_create_value_from_text(const char* text, int32_t tag, int32_t* error) {
  if (!text) {
    report(error, NQC_E_INVALIDARG);
    return nullptr;
  }
  INqsSnmpValue* value = nqs_create_value(tag, error);
  if (!value) return nullptr;
  int32_t code = value->set_text(text);
  // A set_text that returns OK is not enough: the value must also call itself valid, otherwise the
  // caller gets null and NQC_E_INVALIDARG.
  if (code == NQC_OK && !value->is_valid()) code = NQC_E_INVALIDARG;
  return keep_if(value, code, error);
}

INqsSnmpValue* nqs_create_counter64(uint32_t high, uint32_t low, int32_t* error) {
  INqsSnmpValue* value = nqs_create_value(NQS_TAG_COUNTER64, error);
  if (!value) return nullptr;
  // The halves go in separately, so 1 and 2 make 1 * 2^32 + 2 = 4294967298.
  int32_t code = value->set_high32(high);
  if (code == NQC_OK) code = value->set_low32(low);
  return keep_if(value, code, error);
}

INqsObjectId* nqs_create_object_id(int32_t* error) {
  INqsSnmpValue* value = nqs_create_value(NQS_TAG_OBJECT_ID, error);
  // The identifier is a view of the value just made, not a second object, so the caller has a
  // single reference to release.
  return value ? value->as_object_id() : nullptr;
}

// A null text gives the empty identifier.
INqsObjectId* nqs_create_object_id_from_text(const char* text, int32_t* error) {
  INqsObjectId* id = nqs_create_object_id(error);
  if (!id) return nullptr;
  int32_t code = id->set_text(text);
  if (code == NQC_OK && !id->is_valid()) code = NQC_E_INVALIDARG;
  return keep_if(id, code, error);
}

}  // namespace Qvpf
