/*
 * Implements the targets a request can be sent to, by community or by USM, and the packet that
 * joins a target with a PDU. Settings common to both kinds live in a shared template, which leaves
 * creation, extra views and copying of the remaining fields to hooks of the kind. Targets are
 * copied in two steps: a new object of the same kind is made, then assign fills it through the
 * other's interface. Texts, addresses and engine identifiers are stored as copies, whereas a
 * packet takes over the very objects it is given. Everything is created by the factories at the
 * end and destroyed through release.
 */
#include "message/target.h"

#include <cstring>

#include "message/alloc_util.h"

namespace Qvpf {

// The settings every target has.
class CNqsSnmpTargetBase {
 public:
  int32_t version = NQS_VERSION_NONE;
  int32_t timeout = -1;
  int32_t retries = 0;
  uint64_t max_size = 0;
  // Owned: set_address stores a clone here, and the target's destructor releases it.
  CNqcNetworkAddress* address = nullptr;
  uint16_t port = 0;
};

namespace {

// An owned copy of a text, or none.
class CText {
 public:
  CText() = default;
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  ~CText() { nqs_free(data_); }

  // Null: none. -3 leaves the old text.
  int32_t set(const char* text) {
    char* copy = nullptr;
    if (text) {
      size_t length = std::strlen(text);
      copy = static_cast<char*>(nqs_alloc(length + 1));
      if (!copy) return NQC_E_OUTOFMEMORY;
      std::memcpy(copy, text, length + 1);
    }
    nqs_free(data_);
    data_ = copy;
    return NQC_OK;
  }
  void reset() {
    nqs_free(data_);
    data_ = nullptr;
  }
  // Tells none (null) from an empty text, while text() maps both to "". Either pointer is valid
  // only until the next successful set or reset.
  const char* get() const { return data_; }
  const char* text() const { return data_ ? data_ : ""; }

 private:
  char* data_ = nullptr;
};

// Null equals only null: no text and an empty text are different here.
bool same_text(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// The operations on the common part, shared by both kinds of target.
template <class Interface>
class CNqsTargetCommon : public Interface {
 public:
  // Each view stores a pointer of exactly the type the caller must cast back to, because the void*
  // in between drops the type. An unknown view leaves `out` null.
  void query(uint32_t view, void** out) override {
    if (!out) return;
    *out = nullptr;
    if (view == NQS_VIEW_TARGET) *out = static_cast<INqsSnmpTarget*>(this);
    else if (view == NQS_VIEW_TARGET_BASE) *out = &base_;
    else query_kind(view, out);
  }

  // make_same yields a target with default settings. If assign then fails, the partly filled copy
  // is released and its code is reported.
  INqsSnmpTarget* clone(int32_t* error) override {
    int32_t code = NQC_E_OUTOFMEMORY;
    INqsSnmpTarget* copy = make_same(&code);
    if (copy && (code = copy->assign(this)) != NQC_OK) {
      copy->release();
      copy = nullptr;
    }
    nqs_set_error(error, code);
    return copy;
  }

  // The address goes first because copying it can fail; the target is then still unchanged. The
  // plain fields cannot fail, and what the kind adds comes last.
  int32_t assign(INqsSnmpTarget* other) override {
    if (!other) return NQC_E_INVALIDARG;
    // Assigning a target to itself ends here, before any part is replaced.
    if (other == this) return NQC_OK;
    if (int32_t code = set_address(other->get_address())) return code;
    base_.version = other->get_version();
    base_.timeout = other->get_timeout();
    base_.retries = other->get_retries();
    base_.max_size = other->get_max_size();
    base_.port = other->get_port();
    return assign_kind(other);
  }

  void set_version(int32_t version) override { base_.version = version; }
  void set_timeout(int32_t milliseconds) override { base_.timeout = milliseconds; }
  void set_retries(int32_t retries) override { base_.retries = retries; }
  void set_max_size(uint64_t bytes) override { base_.max_size = bytes; }
  void set_port(uint16_t port) override { base_.port = port; }
  int32_t get_version() override { return base_.version; }
  int32_t get_timeout() override { return base_.timeout; }
  int32_t get_retries() override { return base_.retries; }
  uint64_t get_max_size() override { return base_.max_size; }
  uint16_t get_port() override { return base_.port; }

  // The copy is made before the old address goes, so a failure keeps it.
  int32_t set_address(CNqcNetworkAddress* address) override {
    CNqcNetworkAddress* copy = nullptr;
    if (address) {
      int32_t code = address->clone(&copy);
      // A clone that reports success but yields nothing counts as out of memory, and one that
      // comes with an error code is released.
      if (code != NQC_OK || !copy) {
        if (copy) copy->release();
        return code != NQC_OK ? code : NQC_E_OUTOFMEMORY;
      }
    }
    if (base_.address) base_.address->release();
    base_.address = copy;
    return NQC_OK;
  }
  CNqcNetworkAddress* get_address() override { return base_.address; }

 protected:
  // Runs after the destructor of the kind, so the address is the last part to go. It is not
  // virtual: objects are deleted as their final class.
  ~CNqsTargetCommon() {
    if (base_.address) base_.address->release();
  }
  // The hooks for what differs by kind. make_same creates a default target of the same kind,
  // query_kind must leave `out` alone for views it does not know, and assign_kind copies what the
  // common fields do not cover.
  virtual INqsSnmpTarget* make_same(int32_t* error) = 0;
  virtual void query_kind(uint32_t view, void** out) = 0;
  virtual int32_t assign_kind(INqsSnmpTarget* other) = 0;

  CNqsSnmpTargetBase base_;
};

// Returns null for a null target and for one that does not offer the view, which is how callers
// tell the kinds apart. T must be the type that query stores for `view`.
template <class T>
T* view_of(INqsSnmpTarget* target, uint32_t view) {
  void* out = nullptr;
  if (target) target->query(view, &out);
  return static_cast<T*>(out);
}

class CNqsCommunityTarget final : public CNqsTargetCommon<INqsCommunityTarget> {
 public:
  CNqsCommunityTarget() = default;

  int32_t accept(INqsTargetVisitor* codec) override {
    return codec ? codec->visit_community_target(this) : NQC_E_INVALIDARG;
  }
  void release() override { nqs_delete(this); }
  // Drops the community only; version, address, port and the other common settings stay.
  void clear() override { community_.reset(); }

  // Only the community decides. Two targets with different addresses or ports but the same
  // community are equal, and so are two without one.
  bool equals(INqsSnmpTarget* other) override {
    auto* community = view_of<INqsCommunityTarget>(other, NQS_VIEW_COMMUNITY);
    return community && same_text(community_.get(), community->get_community());
  }
  int32_t is_usm() override { return 0; }

  int32_t set_community(const char* community) override {
    int32_t code = community_.set(community);
    // CText keeps the old text when memory runs out. Here it is dropped, so after a failure the
    // target has no community instead of an outdated one.
    if (code != NQC_OK) community_.reset();
    return code;
  }
  const char* get_community() override { return community_.get(); }

 private:
  // Gives nqs_delete access to the private destructor; other code ends a target through release.
  friend void nqs_delete<CNqsCommunityTarget>(CNqsCommunityTarget*);
  ~CNqsCommunityTarget() = default;

  INqsSnmpTarget* make_same(int32_t* error) override { return nqs_create_community_target(error); }
  void query_kind(uint32_t view, void** out) override {
    if (view == NQS_VIEW_COMMUNITY || view == NQS_VIEW_COMMUNITY_ALT)
      *out = static_cast<INqsCommunityTarget*>(this);
  }
  int32_t assign_kind(INqsSnmpTarget* other) override {
    auto* community = view_of<INqsCommunityTarget>(other, NQS_VIEW_COMMUNITY);
    if (!community) return NQC_E_INVALIDARG;
    return set_community(community->get_community());
  }

  CText community_;
};

class CNqsUsmTarget final : public CNqsTargetCommon<INqsUsmTarget> {
 public:
  // Takes over `engine_id`, which must not be null: the destructor and the setters use it
  // unchecked.
  explicit CNqsUsmTarget(INqcString* engine_id) : engine_id_(engine_id) {}

  int32_t accept(INqsTargetVisitor* codec) override {
    return codec ? codec->visit_usm_target(this) : NQC_E_INVALIDARG;
  }
  void release() override { nqs_delete(this); }
  void clear() override {}

  // The engine identifier is learnt from the agent and not compared.
  bool equals(INqsSnmpTarget* other) override {
    auto* usm = view_of<INqsUsmTarget>(other, NQS_VIEW_USM);
    return usm && std::strcmp(name_.text(), usm->get_security_name()) == 0 &&
           level_ == usm->get_security_level() && auth_protocol_ == usm->get_auth_protocol() &&
           priv_protocol_ == usm->get_priv_protocol() &&
           std::strcmp(auth_pass_.text(), usm->get_auth_pass()) == 0 &&
           std::strcmp(priv_pass_.text(), usm->get_priv_pass()) == 0 &&
           std::strcmp(context_.text(), usm->get_context_name()) == 0;
  }
  int32_t is_usm() override { return 1; }

  // The text getters return "" when nothing is set, unlike get_community, which returns null. A
  // clone therefore stores an empty text where the source had none, and the two still compare
  // equal.
  const char* get_security_name() override { return name_.text(); }
  int32_t get_security_level() override { return level_; }
  int32_t get_auth_protocol() override { return auth_protocol_; }
  int32_t get_priv_protocol() override { return priv_protocol_; }
  const char* get_auth_pass() override { return auth_pass_.text(); }
  const char* get_priv_pass() override { return priv_pass_.text(); }
  const char* get_context_name() override { return context_.text(); }
  INqcString* get_engine_id() override { return engine_id_; }

  int32_t set_security_name(const char* name) override {
    // A name of exactly NQS_SECURITY_NAME_MAX bytes is accepted. A longer one is refused and the
    // old name stays.
    if (name && std::strlen(name) > NQS_SECURITY_NAME_MAX) return NQC_E_INVALIDARG;
    return name_.set(name);
  }
  void set_security_level(int32_t level) override { level_ = level; }
  void set_auth_protocol(int32_t protocol) override { auth_protocol_ = protocol; }
  void set_priv_protocol(int32_t protocol) override { priv_protocol_ = protocol; }
  int32_t set_auth_pass(const char* pass) override { return auth_pass_.set(pass); }
  int32_t set_priv_pass(const char* pass) override { return priv_pass_.set(pass); }
  int32_t set_context_name(const char* name) override { return context_.set(name); }
  int32_t set_engine_id(const uint8_t* data, uint64_t length) override {
    // Null data or length 0 empties the identifier; the string object itself stays for the
    // target's whole life.
    if (!data || length == 0) return engine_id_->assign(nullptr, 0);
    return engine_id_->assign(reinterpret_cast<const char*>(data), length);
  }

 private:
  friend void nqs_delete<CNqsUsmTarget>(CNqsUsmTarget*);
  ~CNqsUsmTarget() { engine_id_->release(); }

  INqsSnmpTarget* make_same(int32_t* error) override { return nqs_create_usm_target(error); }
  void query_kind(uint32_t view, void** out) override {
    if (view == NQS_VIEW_USM || view == NQS_VIEW_USM_ALT) *out = static_cast<INqsUsmTarget*>(this);
  }
  int32_t assign_kind(INqsSnmpTarget* other) override {
    auto* usm = view_of<INqsUsmTarget>(other, NQS_VIEW_USM);
    if (!usm) return NQC_E_INVALIDARG;
    level_ = usm->get_security_level();
    auth_protocol_ = usm->get_auth_protocol();
    priv_protocol_ = usm->get_priv_protocol();
    // Goes through the public setter, so the length limit holds for copied names too. The first
    // failing step ends the chain and its code is returned.
    int32_t code = set_security_name(usm->get_security_name());
    if (code == NQC_OK) code = set_auth_pass(usm->get_auth_pass());
    if (code == NQC_OK) code = set_priv_pass(usm->get_priv_pass());
    if (code == NQC_OK) code = set_context_name(usm->get_context_name());
    if (code == NQC_OK) code = copy_engine_id(usm);
    return code;
  }
  int32_t copy_engine_id(INqsUsmTarget* other) {
    INqcString* id = other->get_engine_id();
    if (!id || id->get_length() == 0) return engine_id_->assign(nullptr, 0);
    return engine_id_->assign(id->get_data(), id->get_length());
  }

  CText name_;
  int32_t level_ = 0;
  int32_t auth_protocol_ = 0;
  int32_t priv_protocol_ = 0;
  CText auth_pass_;
  CText priv_pass_;
  CText context_;
  INqcString* engine_id_;
};

// Takes the pointer by reference in order to null it, so that the holder cannot release the same
// object twice.
template <class T>
void release_target_object(T*& object) {
  if (object) object->release();
  object = nullptr;
}

// Two missing objects are equal, one missing object is a difference, and otherwise the objects
// decide themselves.
template <class T>
bool same_object(T* a, T* b) {
  if (!a || !b) return a == b;
  return a->equals(b);
}

class CNqsSnmpPacket final : public INqsSnmpPacket {
 public:
  CNqsSnmpPacket() = default;
  CNqsSnmpPacket(const CNqsSnmpPacket&) = delete;
  CNqsSnmpPacket& operator=(const CNqsSnmpPacket&) = delete;

  void release() override { nqs_delete(this); }

  // Target and PDU are cloned in turn, each only if nothing failed before. A packet lacking either
  // is cloned without it. After a failure, releasing the copy also frees the part already cloned,
  // because its other pointer is still null.
  INqsSnmpPacket* clone(int32_t* error) override {
    CNqsSnmpPacket* copy = nqs_new<CNqsSnmpPacket>();
    int32_t code = copy ? NQC_OK : NQC_E_OUTOFMEMORY;
    if (copy && target_) {
      copy->target_ = target_->clone(&code);
      if (!copy->target_ && code == NQC_OK) code = NQC_E_OUTOFMEMORY;
    }
    if (copy && code == NQC_OK && pdu_) {
      copy->pdu_ = pdu_->clone(&code);
      if (!copy->pdu_ && code == NQC_OK) code = NQC_E_OUTOFMEMORY;
    }
    if (code != NQC_OK && copy) {
      copy->release();
      copy = nullptr;
    }
    nqs_set_error(error, code);
    return copy;
  }

  bool equals(INqsSnmpPacket* other) override {
    return other && same_object(pdu_, other->get_pdu()) && same_object(target_, other->get_target());
  }

  // The packet becomes the owner. Setting the pointer it already holds must not release it, or the
  // packet would keep a dead object; null just drops the old one.
  void set_target(INqsSnmpTarget* target) override {
    if (target_ != target) release_target_object(target_);
    target_ = target;
  }
  void set_pdu(INqsPdu* pdu) override {
    if (pdu_ != pdu) release_target_object(pdu_);
    pdu_ = pdu;
  }
  // The caller becomes the owner. Clearing the pointer keeps the destructor from releasing the
  // object later.
  INqsSnmpTarget* take_target() override {
    INqsSnmpTarget* target = target_;
    target_ = nullptr;
    return target;
  }
  INqsPdu* take_pdu() override {
    INqsPdu* pdu = pdu_;
    pdu_ = nullptr;
    return pdu;
  }
  INqsSnmpTarget* get_target() override { return target_; }
  INqsPdu* get_pdu() override { return pdu_; }

 private:
  friend void nqs_delete<CNqsSnmpPacket>(CNqsSnmpPacket*);
  ~CNqsSnmpPacket() {
    release_target_object(pdu_);
    release_target_object(target_);
  }

  INqsPdu* pdu_ = nullptr;
  INqsSnmpTarget* target_ = nullptr;
};

}  // namespace

// Creates community targets only, for kind 0; any other kind gives null and NQC_E_INVALIDARG. USM
// targets have their own factory.
INqsSnmpTarget* nqs_create_target(int32_t kind, int32_t* error) {
  if (kind != 0) {
    nqs_set_error(error, NQC_E_INVALIDARG);
    return nullptr;
  }
  return nqs_create_community_target(error);
}

INqsCommunityTarget* nqs_create_community_target(int32_t* error) {
  return nqs_make<CNqsCommunityTarget>(error);
}

INqsUsmTarget* nqs_create_usm_target(int32_t* error) {
  int32_t code = NQC_E_OUTOFMEMORY;
  INqcString* engine_id = nqc_create_string(&code);
  if (!engine_id) {
    // If no string came back although the code says OK, an error is still reported, so null never
    // goes with NQC_OK.
    nqs_set_error(error, code == NQC_OK ? NQC_E_OUTOFMEMORY : code);
    return nullptr;
  }
  CNqsUsmTarget* target = nqs_new<CNqsUsmTarget>(engine_id);
  // Without a target nobody has taken over the string, so it is released here.
  if (!target) engine_id->release();
  nqs_set_error(error, target ? NQC_OK : NQC_E_OUTOFMEMORY);
  return target;
}

INqsSnmpPacket* nqs_create_packet(int32_t* error) { return nqs_make<CNqsSnmpPacket>(error); }

INqsSnmpPacketList* nqs_create_packet_list(int32_t* error) {
  // The release policy makes the list own its packets: those still in it are released with it,
  // each with its target and PDU.
  return CNqcPtrList<INqsSnmpPacket, CNqcReleasePolicy<INqsSnmpPacket>>::create(error);
}

}  // namespace Qvpf
