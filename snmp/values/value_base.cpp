/*
 * Supplies the generic conversions on which the value classes rest. Text and octet strings are
 * created here and filled through the virtual write_text and write_octets, while the setters that
 * take a string object unpack it and pass its data to set_text or set_octets.
 */
#include "values/value_base.h"

namespace Qvpf {

void CNqsSnmpValueBase::query(uint32_t id, void** out) {
  if (!out) return;
  // The interface is a virtual base, so the two ids can yield different addresses; the caller must
  // cast the result to the type its id names.
  if (id == NQS_ID_VALUE)
    *out = static_cast<INqsSnmpValue*>(this);
  else if (id == NQS_ID_VALUE_BASE)
    *out = this;
  else
    *out = nullptr;
}

// The string is handed out also when writing failed (it is then empty).
INqcString* CNqsSnmpValueBase::to_text(int32_t* error) {
  int32_t code = NQC_OK;
  INqcString* text = nqc_create_string(&code);
  if (text) code = write_text(text);
  report(error, code);
  return text;
}

const uint8_t* CNqsSnmpValueBase::get_octets(uint64_t* length, int32_t* error) {
  return unsupported<const uint8_t*>(error, nullptr);
}

INqcString* CNqsSnmpValueBase::to_octets(int32_t* error) {
  int32_t code = NQC_OK;
  INqcString* octets = nqc_create_string(&code);
  if (octets) code = write_octets(octets);
  report(error, code);
  return octets;
}

int32_t CNqsSnmpValueBase::write_octets(INqcString* target) {
  if (!target) return NQC_E_INVALIDARG;
  uint64_t length = 0;
  int32_t code = NQC_OK;
  // A type without octets reports its code here, before the target is touched.
  const uint8_t* octets = get_octets(&length, &code);
  if (code != NQC_OK) return code;
  return target->assign(reinterpret_cast<const char*>(octets), length);
}

// An empty string holds no data; it reads as the empty text.
int32_t CNqsSnmpValueBase::set_text_from(INqcString* text) {
  if (!text) return NQC_E_INVALIDARG;
  const char* data = text->get_data();
  return set_text(data ? data : "");
}

int32_t CNqsSnmpValueBase::set_octets_from(INqcString* octets) {
  if (!octets) return NQC_E_INVALIDARG;
  return set_octets(reinterpret_cast<const uint8_t*>(octets->get_data()), octets->get_length());
}

}  // namespace Qvpf
