/*
 * Keeps the list of stream factories and the selected one, and runs encoding and decoding through
 * it. Each call creates an encoder or decoder from the selected factory, configures it, lets it
 * process one packet and releases it, so no codec state passes from one call to the next. The PDU
 * variants wrap the caller's objects in a temporary packet and continue in the packet variants.
 * One registry serves the process, so a change of selection affects later calls everywhere.
 */
#include <cstring>

#include "codec/stream.h"
#include "message/ptr_list.h"
#include "net/support.h"

namespace Qvpf {

namespace {

// Without a selected stream every encode and decode gives this.
constexpr int32_t kNoStream = -8;

using FactoryList = CNqcPtrList<INqsStreamFactory, CNqcKeepPolicy<INqsStreamFactory>>;

// A packet that lends the caller's PDU and target for one call.
class CLentPacket {
 public:
  // When the packet cannot be created, get() returns null; the callers test that and report
  // NQC_E_OUTOFMEMORY.
  CLentPacket(INqsPdu* pdu, INqsSnmpTarget* target) {
    packet_ = nqs_create_packet(nullptr);
    if (packet_) {
      packet_->set_pdu(pdu);
      packet_->set_target(target);
    }
  }
  ~CLentPacket() {
    if (!packet_) return;
    // The PDU and target are taken out before the release, because they belong to the caller and
    // must not go away with the packet.
    packet_->take_pdu();
    packet_->take_target();
    packet_->release();
  }
  INqsSnmpPacket* get() const { return packet_; }

 private:
  INqsSnmpPacket* packet_;
};

}  // namespace

CNqsStreamRegistry::CNqsStreamRegistry() { reset(); }

CNqsStreamRegistry::~CNqsStreamRegistry() {
  if (factories_) factories_->release();
}

void CNqsStreamRegistry::reset() {
  // The constructor comes through here too, so factories_ needs to be null before the first call.
  if (factories_) factories_->release();
  factories_ = FactoryList::create(nullptr);
  // Cleared before registering, so that if registration fails the registry has no stream and does
  // not keep a choice from the old list.
  selected_ = nullptr;
  register_stream(nqs_trans_stream_factory());
}

int32_t CNqsStreamRegistry::register_stream(INqsStreamFactory* factory) {
  if (!factory) return NQC_E_INVALIDARG;
  if (!factories_) factories_ = FactoryList::create(nullptr);
  if (!factories_) return NQC_E_OUTOFMEMORY;
  // The newest factory becomes the selected one at once. If adding it fails, the earlier selection
  // stays.
  int32_t error = factories_->add_head(factory);
  if (error == NQC_OK) selected_ = factory;
  return error;
}

// A null name deselects, after which encoding and decoding return kNoStream. An unknown name gives
// NQC_E_INVALIDARG and leaves the current selection as it was.
int32_t CNqsStreamRegistry::select_stream(const char* name) {
  if (!name) {
    selected_ = nullptr;
    return NQC_OK;
  }
  if (!factories_) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqcPtrListPosition* position = factories_->create_position(&error);
  if (!position) return NQC_E_OUTOFMEMORY;
  INqsStreamFactory* found = nullptr;
  for (INqsStreamFactory* f; !found && (f = factories_->get_at(position)) != nullptr;
       factories_->move_next(position)) {
    const char* own = f->get_name();
    if (own && std::strcmp(own, name) == 0) found = f;
  }
  // Released before the result is looked at, so both outcomes give the position back.
  factories_->release_position(position);
  if (!found) return NQC_E_INVALIDARG;
  selected_ = found;
  return NQC_OK;
}

const char* CNqsStreamRegistry::get_stream_name() { return selected_ ? selected_->get_name() : nullptr; }

int32_t CNqsStreamRegistry::encode_pdu(INqsPdu* pdu, INqsSnmpTarget* target, INqsByteBuffer* buffer,
                                       uint64_t* bindings_written) {
  CLentPacket packet(pdu, target);
  if (!packet.get()) return NQC_E_OUTOFMEMORY;
  return encode_packet(packet.get(), buffer, bindings_written);
}

int32_t CNqsStreamRegistry::encode_packet(INqsSnmpPacket* packet, INqsByteBuffer* buffer,
                                          uint64_t* bindings_written) {
  // The missing stream is reported ahead of bad arguments. On these early returns bindings_written
  // is left untouched.
  if (!selected_) return kNoStream;
  if (!packet || !buffer) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqsStreamEncoder* encoder = selected_->create_encoder(&error);
  if (!encoder) return error != NQC_OK ? error : NQC_E_OUTOFMEMORY;
  encoder->set_buffer(buffer);
  int32_t result = encoder->process_message(packet);
  // Read before the encoder is released and also after a failure. When a message is too large, the
  // caller learns this way how many trailing bindings fitted.
  if (bindings_written) *bindings_written = encoder->get_bindings_written();
  encoder->release();
  return result;
}

int32_t CNqsStreamRegistry::decode_pdu(INqsByteBuffer* buffer, INqsPdu* pdu, INqsSnmpTarget* target,
                                       int32_t translate_type) {
  CLentPacket packet(pdu, target);
  if (!packet.get()) return NQC_E_OUTOFMEMORY;
  return decode_packet(buffer, packet.get(), translate_type);
}

int32_t CNqsStreamRegistry::decode_packet(INqsByteBuffer* buffer, INqsSnmpPacket* packet,
                                          int32_t translate_type) {
  return decode(buffer, packet, translate_type, false);
}

// Shared by decode_packet and peek_reply, which differ in header_only. Buffer, translate type and
// mode are set before process_message, which works from them.
int32_t CNqsStreamRegistry::decode(INqsByteBuffer* buffer, INqsSnmpPacket* packet, int32_t translate_type,
                                   bool header_only) {
  if (!selected_) return kNoStream;
  if (!buffer || !packet) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqsStreamDecoder* decoder = selected_->create_decoder(&error);
  if (!decoder) return error != NQC_OK ? error : NQC_E_OUTOFMEMORY;
  decoder->set_buffer(buffer);
  decoder->set_translate_type(translate_type);
  decoder->set_header_only(header_only);
  int32_t result = decoder->process_message(packet);
  decoder->release();
  return result;
}

int32_t CNqsStreamRegistry::peek_reply(INqsByteBuffer* buffer, int32_t* error_status, int32_t* request_id,
                                       int32_t translate_type) {
  if (!selected_) return kNoStream;
  if (!buffer || !error_status || !request_id) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  // The packet starts empty, with no target of the caller's, so translate_type has to tell the
  // decoder what to expect.
  INqsSnmpPacket* packet = nqs_create_packet(&error);
  if (!packet) return NQC_E_OUTOFMEMORY;
  int32_t result = decode(buffer, packet, translate_type, true);
  // The outputs are written on success only, and before the release below, which ends the use of
  // the packet's PDU.
  if (result == NQC_OK) {
    INqsPdu* pdu = packet->get_pdu();
    *error_status = pdu ? pdu->get_error_status() : 0;
    *request_id = pdu ? pdu->get_request_id() : 0;
  }
  packet->release();
  return result;
}

CNqsStreamRegistry* nqs_get_stream_registry() {
  // Built on the first call, so code that runs during static initialization can use the registry
  // whatever the order of the source files.
  static CNqsStreamRegistry registry;
  return &registry;
}

namespace {

// Registers the library's stream while the library loads.
[[maybe_unused]] CNqsStreamRegistry* const g_load_time_registry = nqs_get_stream_registry();

}  // namespace

}  // namespace Qvpf
