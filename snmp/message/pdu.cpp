/*
 * Implements the PDU object behind INqsPdu: plain header fields plus three owned parts, the
 * binding list, the time stamp and the trap identifier. A part enters through store, which
 * releases the one it replaces, and leaves through take, which hands it to the caller. Copies are
 * built by cloning what the other PDU's interface lends, so the two never share a part. The
 * binding list is created when the first binding is added, and release_parts drops all three parts
 * for both clear and destroy.
 */
#include "message/pdu.h"

#include "message/alloc_util.h"

namespace Qvpf {

namespace {

// Takes the pointer by reference and nulls it, so releasing the same slot twice does nothing the
// second time.
template <class T>
void release_pdu_object(T*& object) {
  if (object) object->release();
  object = nullptr;
}

// Two absent parts are equal, an absent and a present one are not.
bool same_value(INqsSnmpValue* a, INqsSnmpValue* b) {
  if (!a || !b) return a == b;
  return a->equals(b);
}

uint64_t count_of(INqsVarBindList* list) { return list ? list->get_count() : 0; }

class CNqsPdu final : public INqsPdu {
 public:
  CNqsPdu() = default;
  // A member-wise copy would leave two PDUs owning, and later releasing, the same parts.
  CNqsPdu(const CNqsPdu&) = delete;
  CNqsPdu& operator=(const CNqsPdu&) = delete;

  void release() override { destroy(NQC_DESTROY_FREE); }

  void clear() override {
    release_parts();
    command_ = NQS_CMD_NONE;
    error_status_ = -1;
    error_index_ = 0;
  }

  INqsPdu* clone(int32_t* error) override {
    int32_t code = NQC_OK;
    INqsPdu* copy = nqs_create_pdu(&code);
    // The failing code of assign replaces the factory's 0, and the partly filled copy is released,
    // so the caller gets either a full copy or null.
    if (copy && (code = copy->assign(this)) != NQC_OK) {
      copy->release();
      copy = nullptr;
    }
    nqs_set_error(error, code);
    return copy;
  }

  int32_t assign(INqsPdu* other) override {
    if (!other) return NQC_E_INVALIDARG;
    if (other == this) return NQC_OK;
    // The header goes first: if cloning the bindings then fails, this PDU has the new header and
    // still its old bindings.
    if (int32_t code = assign_header(other)) return code;
    INqsVarBindList* bindings = nullptr;
    if (INqsVarBindList* source = other->get_bindings()) {
      int32_t code = NQC_E_OUTOFMEMORY;
      bindings = source->clone(&code);
      // A null clone counts as a failure even when it reported 0; it then becomes -3.
      if (!bindings) return code == NQC_OK ? NQC_E_OUTOFMEMORY : code;
    }
    // Also reached with null when the other PDU has no list, which drops the bindings held here.
    set_bindings(bindings);
    return NQC_OK;
  }

  // A PDU without a time stamp or trap identifier leaves this one's in place.
  int32_t assign_header(INqsPdu* other) override {
    if (!other) return NQC_E_INVALIDARG;
    if (other == this) return NQC_OK;
    // Both clones are made into locals before any field changes, so a failure leaves this PDU as
    // it was.
    INqsSnmpValue* stamp = nullptr;
    INqsObjectId* enterprise = nullptr;
    int32_t code = NQC_OK;
    if (INqsSnmpValue* source = other->get_time_stamp()) {
      stamp = source->clone(&code);
      if (!stamp && code == NQC_OK) code = NQC_E_OUTOFMEMORY;
    }
    if (code == NQC_OK) {
      if (INqsObjectId* source = other->get_enterprise()) {
        enterprise = source->clone_object_id(&code);
        if (!enterprise && code == NQC_OK) code = NQC_E_OUTOFMEMORY;
      }
    }
    if (code != NQC_OK) {
      release_pdu_object(stamp);
      release_pdu_object(enterprise);
      return code;
    }
    command_ = other->get_command();
    request_id_ = other->get_request_id();
    error_status_ = other->get_error_status();
    error_index_ = other->get_error_index();
    if (stamp) store(time_stamp_, stamp);
    if (enterprise) store(enterprise_, enterprise);
    return NQC_OK;
  }

  // An absent binding list and an empty one both count as no bindings.
  bool equals(INqsPdu* other) override {
    // A PDU without a command equals nothing, not even itself. Traps are compared by time stamp
    // and trap identifier, every other command by request id and error fields.
    if (command_ == NQS_CMD_NONE || !other || other->get_command() != command_) return false;
    if (command_ == NQS_CMD_TRAP) {
      if (!same_value(time_stamp_, other->get_time_stamp())) return false;
      INqsObjectId* enterprise = other->get_enterprise();
      if (!same_value(enterprise_, enterprise)) return false;
    } else if (request_id_ != other->get_request_id() || error_index_ != other->get_error_index() ||
               error_status_ != other->get_error_status()) {
      return false;
    }
    INqsVarBindList* bindings = other->get_bindings();
    // Returning here also covers a null bindings_, so the call below always has a list to work on.
    if (count_of(bindings_) == 0) return count_of(bindings) == 0;
    return bindings_->equals(bindings);
  }

  int32_t get_command() override { return command_; }
  void set_command(int32_t command) override { command_ = command; }

  INqsVarBindList* get_bindings() override { return bindings_; }
  void set_bindings(INqsVarBindList* bindings) override { store(bindings_, bindings); }
  INqsVarBindList* take_bindings() override { return take(bindings_); }

  int32_t add_binding(INqsObjectId* id, INqsSnmpValue* value) override {
    // If adding then fails, the new empty list stays, which equals treats like no list.
    if (int32_t code = ensure_list()) return code;
    return bindings_->add_binding(id, value);
  }
  int32_t append(INqsVarBind* binding) override {
    if (int32_t code = ensure_list()) return code;
    return bindings_->append(binding);
  }
  int32_t add_binding_first(INqsObjectId* id, INqsSnmpValue* value) override {
    if (int32_t code = ensure_list()) return code;
    return bindings_->add_binding_first(id, value);
  }
  int32_t prepend(INqsVarBind* binding) override {
    if (int32_t code = ensure_list()) return code;
    return bindings_->prepend(binding);
  }
  void take_first_parts(INqsObjectId** id, INqsSnmpValue** value) override {
    if (bindings_) bindings_->take_first_parts(id, value);
  }
  INqsVarBind* take_first() override { return bindings_ ? bindings_->take_first() : nullptr; }

  int32_t get_request_id() override { return request_id_; }
  int32_t get_error_status() override { return error_status_; }
  int64_t get_error_index() override { return error_index_; }
  void set_request_id(int32_t id) override { request_id_ = id; }
  void set_error_status(int32_t status) override { error_status_ = status; }
  void set_error_index(int64_t index) override { error_index_ = index; }

  INqsSnmpValue* get_time_stamp() override { return time_stamp_; }
  INqsObjectId* get_enterprise() override { return enterprise_; }
  INqsSnmpValue* take_time_stamp() override { return take(time_stamp_); }
  INqsObjectId* take_enterprise() override { return take(enterprise_); }

  int32_t set_time_stamp(INqsSnmpValue* value) override {
    if (!value || value->get_type() != NQS_TAG_TIME_TICKS) return NQC_E_INVALIDARG;
    store(time_stamp_, value);
    return NQC_OK;
  }

  int32_t set_enterprise(INqsSnmpValue* value) override {
    if (!value || value->get_type() != NQS_TAG_OBJECT_ID) return NQC_E_INVALIDARG;
    void* view = nullptr;
    // The tag alone does not give the INqsObjectId pointer; query supplies it, and that pointer is
    // what is kept and later released.
    value->query(NQS_ID_OBJECT_ID, &view);
    if (!view) return NQC_E_INVALIDARG;
    store(enterprise_, static_cast<INqsObjectId*>(view));
    return NQC_OK;
  }

  void destroy(unsigned flags) override {
    // Must come before nqs_delete, because the destructor releases none of the parts. Without the
    // flag the object stays usable, with its parts null.
    release_parts();
    if (flags & NQC_DESTROY_FREE) nqs_delete(this);
  }

 private:
  // The destructor is private, so only nqs_delete can end the object, and the block goes back to
  // the allocator it came from.
  friend void nqs_delete<CNqsPdu>(CNqsPdu*);
  ~CNqsPdu() = default;

  template <class T>
  static void store(T*& slot, T* object) {
    // Storing the object already held must not release it, or the slot would point to a dead
    // object.
    if (slot != object) release_pdu_object(slot);
    slot = object;
  }
  template <class T>
  static T* take(T*& slot) {
    T* object = slot;
    slot = nullptr;
    return object;
  }

  int32_t ensure_list() {
    if (bindings_) return NQC_OK;
    bindings_ = nqs_create_varbind_list(nullptr);
    // The list factory's own code is not asked for, so any failure is reported as -3.
    return bindings_ ? NQC_OK : NQC_E_OUTOFMEMORY;
  }

  void release_parts() {
    release_pdu_object(bindings_);
    release_pdu_object(time_stamp_);
    release_pdu_object(enterprise_);
  }

  int32_t command_ = NQS_CMD_NONE;
  INqsVarBindList* bindings_ = nullptr;
  int32_t request_id_ = 0;
  // A new PDU starts with 0 here, whereas clear sets -1.
  int32_t error_status_ = 0;
  int64_t error_index_ = 0;
  INqsSnmpValue* time_stamp_ = nullptr;
  INqsObjectId* enterprise_ = nullptr;
};

}  // namespace

INqsPdu* nqs_create_pdu(int32_t* error) { return nqs_make<CNqsPdu>(error); }

}  // namespace Qvpf
