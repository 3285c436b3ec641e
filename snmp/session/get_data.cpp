/*
 * Runs SNMP GET, SET and subtree walks against one device through a single reusable PDU. open
 * builds the address, the target and last the PDU; add_oid and add_oid_value fill in bindings;
 * get, set and walk send them through a dispatcher made on demand. The answer arrives in the same
 * PDU, from which the get methods take values out one by one. A null pdu_ means that open has not
 * succeeded, and the request methods then return NQC_E_INVALIDARG.
 */
#include "session/get_data.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "message/pdu.h"
#include "net/resolver.h"

namespace Qvpf {

namespace {

constexpr uint32_t kIpMaxSize = 1400;
constexpr uint32_t kIpxMaxSize = 546;

// Takes the pointer by reference so that it can be nulled after the release; release_parts can
// therefore run any number of times, also on a half-built object.
template <class T>
void release_object(T*& object) {
  if (object) object->release();
  object = nullptr;
}

// The value must not be null. These tags stand where a value would be and say why there is none,
// while the PDU's error status can still be 0.
bool is_exception(INqsSnmpValue* value) {
  int32_t tag = value->get_type();
  return tag == NQS_TAG_NO_SUCH_OBJECT || tag == NQS_TAG_NO_SUCH_INSTANCE || tag == NQS_TAG_END_OF_MIB_VIEW;
}

// A value that answers the request: present, not NULL, not an exception.
bool is_answer(INqsSnmpValue* value) { return value && value->get_type() != NQS_TAG_NULL && !is_exception(value); }

// The components of an identifier, for an order that counts numbers
// ("1.10" after "1.9"), where the identifier's own comparison is by text.
std::vector<uint32_t> components_of(INqsObjectId* id) {
  // strtoul stops at the dot, so "1.10" becomes {1, 10}, which a vector comparison puts after {1,
  // 9}. Parsing ends at the first character after a number that isn't a dot, and a missing text
  // gives an empty vector.
  std::vector<uint32_t> out;
  INqcString* text = id->to_text(nullptr);
  const char* p = text ? text->get_data() : nullptr;
  while (p && *p) {
    char* end = nullptr;
    out.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
    p = (end && *end == '.') ? end + 1 : nullptr;
  }
  if (text) text->release();
  return out;
}

}  // namespace

CNqcGetData::CNqcGetData() {
  std::memset(community_, 0, sizeof community_);
  // Used by open when set_community was not called; the default must fit the buffer along with its
  // final zero.
  std::strcpy(community_, NQC_DEFAULT_COMMUNITY);
}

void CNqcGetData::release() { destroy(NQC_DESTROY_FREE); }

void CNqcGetData::release_parts() {
  // Sessions first: a kept session is closed before the target it was for.
  release_object(dispatcher_);
  release_object(destination_);
  release_object(pdu_);
  release_object(community_target_);
  release_object(usm_target_);
}

// Without the free flag the object survives with its community string and can be opened again.
void CNqcGetData::destroy(unsigned flags) {
  release_parts();
  if (flags & NQC_DESTROY_FREE) delete this;
}

// Follows the version given to the last open; null when that open did not get as far as creating
// the matching target.
INqsSnmpTarget* CNqcGetData::target() const {
  if (version_ == NQS_VERSION_3) return usm_target_;
  return community_target_;
}

int32_t CNqcGetData::set_community(const char* community) {
  if (!community) return NQC_E_INVALIDARG;
  // strncpy writes no final zero when the source fills the whole length, so the last byte is set
  // by hand. Longer names are cut to NQC_COMMUNITY_MAX characters. open reads this buffer, so the
  // name has to be set before it.
  std::strncpy(community_, community, NQC_COMMUNITY_MAX);
  community_[NQC_COMMUNITY_MAX] = '\0';
  return NQC_OK;
}

// A failure returns at once and leaves the parts built so far in their fields, where the next open
// or destroy releases them. As pdu_ is created last, it stays null after such a failure and blocks
// the request methods.
int32_t CNqcGetData::open(const char* host, int32_t address_type, uint16_t port, int32_t version,
                          NqcSnmpV3Params* security, int32_t timeout_ms, int32_t retries, uint32_t max_size) {
  // A second open starts over.
  release_parts();
  int32_t error = NQC_OK;
  destination_ = nqc_new_address(&error);
  if (!destination_) return error;
  error = destination_->set(host, address_type, port);
  if (error != NQC_OK) return error;

  uint32_t limit = (address_type == NQC_ADDR_IPV4 || address_type == NQC_ADDR_IPV6) ? kIpMaxSize : kIpxMaxSize;
  // Zero means "as large as allowed": on IPv4, 0 and 5000 both become 1400, while 484 stays 484.
  // Address types other than IPv4 and IPv6 are held to 546.
  if (max_size == 0 || max_size > limit) max_size = limit;

  version_ = version;
  INqsSnmpTarget* chosen = nullptr;
  if (version == NQS_VERSION_3) {
    if (!security) return NQC_E_INVALIDARG;
    usm_target_ = nqs_create_usm_target(&error);
    if (!usm_target_) return error;
    usm_target_->set_timeout(timeout_ms);
    usm_target_->set_retries(retries);
    usm_target_->set_version(NQS_VERSION_3);
    if ((error = usm_target_->set_address(destination_)) != NQC_OK) return error;
    if ((error = usm_target_->set_security_name(security->security_name)) != NQC_OK) return error;
    usm_target_->set_security_level(security->security_level);
    usm_target_->set_auth_protocol(security->auth_protocol);
    usm_target_->set_priv_protocol(security->priv_protocol);
    if ((error = usm_target_->set_auth_pass(security->auth_pass)) != NQC_OK) return error;
    if ((error = usm_target_->set_priv_pass(security->priv_pass)) != NQC_OK) return error;
    if ((error = usm_target_->set_context_name(security->context_name)) != NQC_OK) return error;
    chosen = usm_target_;
  } else {
    community_target_ = nqs_create_community_target(&error);
    if (!community_target_) return error;
    community_target_->set_timeout(timeout_ms);
    community_target_->set_retries(retries);
    // Every version other than NQS_VERSION_3 ends up here and is sent as version 1, whatever
    // number the caller gave.
    community_target_->set_version(NQS_VERSION_1);
    if ((error = community_target_->set_community(community_)) != NQC_OK) return error;
    if ((error = community_target_->set_address(destination_)) != NQC_OK) return error;
    chosen = community_target_;
  }
  chosen->set_max_size(max_size);
  pdu_ = nqs_create_pdu(&error);
  if (!pdu_) return error;
  pdu_->set_error_status(0);
  return NQC_OK;
}

int32_t CNqcGetData::add_oid(const char* oid, uint8_t append_zero) {
  if (!pdu_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqsObjectId* id = nqs_create_object_id_from_text(oid, &error);
  if (!id) return error;
  // Turns an object's name into its scalar instance: "1.3.6.1.2.1.1.7" becomes
  // "1.3.6.1.2.1.1.7.0".
  if (append_zero != 0) error = id->append_text("0");
  if (error == NQC_OK) error = pdu_->add_binding(id, nullptr);
  // Once add_binding succeeds the identifier belongs to the PDU; only after a failure is it still
  // ours to release.
  if (error != NQC_OK) id->release();
  return error;
}

int32_t CNqcGetData::add_oid_value(const char* oid, const char* index, int32_t value) {
  if (!pdu_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqsObjectId* id = nqs_create_object_id_from_text(oid, &error);
  if (!id) return error;
  INqsSnmpValue* number = nqs_create_value_from_int(value, NQS_TAG_INTEGER, &error);
  // A null or empty index leaves the name as given; otherwise "1.3.6.1.2.1.43.5.1.1.3" with index
  // "1" names the instance ending in ".3.1".
  if (number && index && *index) error = id->append_text(index);
  if (number && error == NQC_OK) error = pdu_->add_binding(id, number);
  if (error != NQC_OK) {
    id->release();
    if (number) number->release();
  }
  return error;
}

SessionDispatcher* CNqcGetData::dispatcher(int32_t* error) {
  *error = NQC_OK;
  if (!dispatcher_) dispatcher_ = nqs_create_session_dispatcher(error);
  return dispatcher_;
}

// Sends pdu_ as it stands and gets the answer back in it, so the callers set the command first and
// read the error status and bindings afterwards.
int32_t CNqcGetData::exchange() {
  if (!pdu_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  SessionDispatcher* sessions = dispatcher(&error);
  if (!sessions) return error;
  return sessions->send_sync(pdu_, target());
}

int32_t CNqcGetData::set() {
  if (!pdu_) return NQC_E_INVALIDARG;
  pdu_->set_command(NQS_CMD_SET);
  int32_t result = exchange();
  // Any error status is a refused SET, not only noSuchName and noAccess.
  if (result == NQC_OK && pdu_->get_error_status() != 0) return NQC_E_NOVALUE;
  return result;
}

int32_t CNqcGetData::get() {
  if (!pdu_) return NQC_E_INVALIDARG;
  pdu_->set_command(NQS_CMD_GET);
  int32_t result = exchange();
  if (result == NQC_OK && pdu_->get_error_status() != 0) return NQC_E_NOVALUE;
  return result;
}

int32_t CNqcGetData::get_int(int32_t* value) {
  if (!value) return NQC_E_INVALIDARG;
  int32_t result = get();
  if (result != NQC_OK) return result;
  INqsObjectId* id = nullptr;
  INqsSnmpValue* first = nullptr;
  // Removes the first binding from the PDU and hands both halves over, which is why the identifier
  // and the value are released here.
  pdu_->take_first_parts(&id, &first);
  if (id) id->release();
  // On NULL, an exception or no value at all, the caller's variable keeps its old content.
  if (!is_answer(first)) result = NQC_E_NOVALUE;
  else *value = first->get_int32(nullptr);
  if (first) first->release();
  return result;
}

int32_t CNqcGetData::get_int_array(int32_t* values, int32_t count) {
  if (!values && count > 0) return NQC_E_INVALIDARG;
  int32_t result = get();
  if (result != NQC_OK) return result;
  // Each round removes one binding, so values come in the order the names were added. A missing
  // answer at position i ends the call with NQC_E_NOVALUE, with the entries before i already
  // written.
  for (int32_t i = 0; i < count; ++i) {
    INqsObjectId* id = nullptr;
    INqsSnmpValue* next = nullptr;
    pdu_->take_first_parts(&id, &next);
    if (id) id->release();
    bool answered = is_answer(next);
    if (answered) values[i] = next->get_int32(nullptr);
    if (next) next->release();
    if (!answered) return NQC_E_NOVALUE;
  }
  return NQC_OK;
}

int32_t CNqcGetData::get_string(char* buffer) {
  if (!buffer) return NQC_E_INVALIDARG;
  int32_t result = get();
  if (result != NQC_OK) return result;
  INqsObjectId* id = nullptr;
  INqsSnmpValue* first = nullptr;
  pdu_->take_first_parts(&id, &first);
  if (id) id->release();
  if (!is_answer(first)) {
    if (first) first->release();
    return NQC_E_NOVALUE;
  }
  INqcString* text = first->to_text(&result);
  first->release();
  if (!text) return result != NQC_OK ? result : NQC_E_OUTOFMEMORY;
  uint64_t length = text->get_length();
  if (length > 0 && text->get_data()) {
    // The buffer needs room for NQC_STRING_MAX characters plus the final zero; longer text is cut
    // there without an error.
    if (length > NQC_STRING_MAX) length = NQC_STRING_MAX;
    std::memcpy(buffer, text->get_data(), length);
    buffer[length] = '\0';
  }
  text->release();
  return NQC_OK;
}

// Sends GETNEXT repeatedly with the same PDU: the names in one answer are the names asked for in
// the next step. Reaching the end of the subtree or the step limit returns NQC_OK with the answers
// gathered so far; on an error the list also keeps what was added before it.
int32_t CNqcGetData::walk(INqcPtrList<INqsPdu>* list, const char* root_text) {
  if (!list || !root_text || !pdu_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  SessionDispatcher* sessions = dispatcher(&error);
  if (!sessions) return error;
  INqsObjectId* root = nqs_create_object_id_from_text(root_text, &error);
  if (!root) return error;
  // Without bindings of the caller's the walk starts at the root.
  INqsVarBindList* asked = pdu_->get_bindings();
  if (!asked || asked->get_count() == 0) {
    INqsObjectId* start = root->clone_object_id(&error);
    if (start && (error = pdu_->add_binding(start, nullptr)) != NQC_OK) start->release();
  }
  asked = pdu_->get_bindings();
  // Starts as the name first asked for, so even the first answer has to lie beyond it.
  std::vector<uint32_t> previous;
  if (error == NQC_OK && asked && asked->get_count() > 0 && asked->get_index(0)->get_object_id())
    previous = components_of(asked->get_index(0)->get_object_id());

  // Each step must answer with status 0, stay inside the subtree and move
  // strictly forward; anything else is the end of the walk.
  for (int32_t step = 0; error == NQC_OK && step < kNqcWalkStepMax; ++step) {
    pdu_->set_command(NQS_CMD_GETNEXT);
    error = sessions->send_sync(pdu_, target());
    if (error != NQC_OK) break;
    INqsVarBindList* answer = pdu_->get_bindings();
    INqsVarBind* first = answer && answer->get_count() > 0 ? answer->get_index(0) : nullptr;
    if (!first || !first->get_object_id()) {
      error = NQC_E_NOVALUE;
      break;
    }
    // A version 1 agent reports the end of its MIB through the error status, so this is a normal
    // end and error stays NQC_OK.
    if (pdu_->get_error_status() != 0) break;
    INqsSnmpValue* value = first->get_value();
    // From version 2c on, the end of the MIB comes as an exception value with status 0 instead.
    if (value && is_exception(value)) break;
    INqsObjectId* id = first->get_object_id();
    int32_t order = id->compare(root, &error);
    if (error != NQC_OK || order != NQS_OID_BELOW) break;
    std::vector<uint32_t> now = components_of(id);
    // An agent that repeats a name or steps back would otherwise keep the loop busy up to the step
    // limit. Going from a name ending in 9 to one ending in 10 counts as forward because numbers
    // are compared.
    if (!(previous < now)) break;
    previous = std::move(now);
    // The next step overwrites pdu_, so the list gets a copy. The list owns it once add_tail
    // succeeds; after a failure it is released here.
    INqsPdu* copy = pdu_->clone(&error);
    if (!copy) break;
    error = list->add_tail(copy);
    if (error != NQC_OK) copy->release();
  }
  root->release();
  return error;
}

int32_t CNqcGetData::get_address_type(const char* host, int32_t* type) {
  if (!host || !type) return NQC_E_INVALIDARG;
  return nqc_get_address_type(host, type);
}

INqcGetData* nqc_new_get_data(int32_t* result) {
  CNqcGetData* object = new (std::nothrow) CNqcGetData();
  if (result) *result = object ? NQC_OK : NQC_E_OUTOFMEMORY;
  return object;
}

}  // namespace Qvpf
