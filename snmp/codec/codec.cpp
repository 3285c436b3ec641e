// The v1/v2c message codec ("TransStream"). The encoder writes from the end
// of the buffer towards its start, every element after its contents; the
// decoder reads forward into the objects it is given, so that a reply lands
// in the very PDU, bindings and target of its request.
#include <cstring>
#include <optional>

#include "base/log.h"
#include "codec/ber.h"
#include "codec/stream.h"
#include "message/alloc_util.h"
#include "message/pdu.h"
#include "message/varbind.h"

namespace Qvpf {

namespace {

constexpr uint8_t kSequence = 0x30;
// Written without the final 0 and trap number, because the encoder compares it after cutting those
// two components off.
constexpr char kStandardTraps[] = "1.3.6.1.6.3.1.1.5";

// Logs the reason and hands the code back, so that a refusal fits in one return statement.
int32_t Fail(const char* text, int32_t code) {
  nqs_codec_log(NQC_LOG_ERROR, text);
  return code;
}

// ---------------------------------------------------------------- encoder

class CNqsBerEncoder final : public INqsStreamEncoder {
 public:
  CNqsBerEncoder() = default;
  ~CNqsBerEncoder() = default;

  int32_t visit_community_target(INqsCommunityTarget* target) override;
  int32_t visit_usm_target(INqsUsmTarget*) override { return NQC_E_NOTSUPPORTED; }
  void destroy(unsigned flags) override {
    if (flags & NQC_DESTROY_FREE) nqs_delete(this);
  }
  void release() override { destroy(NQC_DESTROY_FREE); }
  int32_t process_message(INqsSnmpPacket* packet) override;
  int32_t process_pdu(INqsPdu* pdu) override;
  int32_t process_bindings(INqsVarBindList* list) override;
  int32_t process_binding(INqsVarBind* binding) override;
  int32_t process_request_header(INqsPdu* pdu) override;
  int32_t process_v1_trap_header(INqsPdu* pdu) override;
  int32_t process_v2_trap_header(INqsPdu*) override { return NQC_E_NOTSUPPORTED; }
  // The buffer is borrowed: the encoder allocates its block in process_message but does not
  // release the buffer object.
  void set_buffer(INqsByteBuffer* buffer) override { buffer_ = buffer; }
  // A binding counts once it is encoded completely. As they are written last to first, the count
  // after a lack of room tells how many from the list's end did fit.
  uint64_t get_bindings_written() override { return written_; }

 private:
  // Length and tag of an element whose content ended at `end`.
  int32_t close(int64_t end, uint8_t tag) {
    // The writer moves downwards, so the content size is the old position minus the current one:
    // from 484 down to 470 makes 14. The length goes in before the tag because the tag must end up
    // in front of it.
    writer_->write_length(static_cast<uint64_t>(end - writer_->position()));
    writer_->write_byte(tag);
    // Room is checked here once for the whole element; the flag stays set after a write that did
    // not fit, so earlier writes need no check of their own.
    return writer_->out_of_room() ? NQC_E_TOOLARGE : NQC_OK;
  }

  INqsByteBuffer* buffer_ = nullptr;
  // Taken from the target at the start of a message. It picks the trap header and is later written
  // as the version field.
  int32_t version_ = -1;
  uint64_t written_ = 0;
  std::optional<CNqsBerWriter> writer_;
  std::optional<CNqsBerValueWriter> values_;
};

// Builds the message back to front: the PDU first, then the community and version through the
// target's accept(), and last the enclosing sequence header. set_buffer must have been called
// before.
int32_t CNqsBerEncoder::process_message(INqsSnmpPacket* packet) {
  if (!packet || !buffer_) return NQC_E_INVALIDARG;
  INqsSnmpTarget* target = packet->get_target();
  INqsPdu* pdu = packet->get_pdu();
  if (!target || !pdu) return NQC_E_INVALIDARG;
  version_ = target->get_version();
  // The target's maximum message size becomes the size of the block, so a message over that limit
  // shows up as a writer out of room.
  if (!buffer_->allocate(target->get_max_size())) return NQC_E_OUTOFMEMORY;
  writer_.emplace(buffer_->get_base(), buffer_->get_size());
  // Built on the writer just created, so that values and headers move one common position.
  values_.emplace(*writer_);
  int64_t end = writer_->position();
  int32_t error = process_pdu(pdu);
  if (error != NQC_OK) return error;
  error = target->accept(this);
  if (error != NQC_OK) return error;
  error = close(end, kSequence);
  if (error != NQC_OK) return error;
  // The message fills the tail of the block, so its first byte is at the writer's position; this
  // offset is what a sender has to start from.
  buffer_->set_data_offset(static_cast<uint64_t>(writer_->position()));
  return NQC_OK;
}

int32_t CNqsBerEncoder::visit_community_target(INqsCommunityTarget* target) {
  const char* community = target ? target->get_community() : nullptr;
  // The community comes before the version here because the version must precede it in the
  // message. A null community is sent as an empty string.
  nqs_ber_write_octets(*writer_, reinterpret_cast<const uint8_t*>(community ? community : ""),
                       community ? std::strlen(community) : 0, NQS_TAG_OCTET_STRING);
  nqs_ber_write_int32(*writer_, version_);
  return writer_->out_of_room() ? NQC_E_TOOLARGE : NQC_OK;
}

// Encodes the bindings, then the header that stands in front of them, then the PDU's own tag. An
// unfit command is refused before anything is written.
int32_t CNqsBerEncoder::process_pdu(INqsPdu* pdu) {
  int32_t command = pdu->get_command();
  // Only the defined commands have a tag; anything else would put a
  // meaningless octet on the wire.
  if (command < NQS_CMD_GET || command > NQS_CMD_REPORT || command == 7) return NQC_E_INVALIDARG;
  INqsVarBindList* list = pdu->get_bindings();
  // The message needs a binding list even when it is empty, so a PDU without one is given one, and
  // it stays in the PDU afterwards.
  if (!list) {
    int32_t error = NQC_OK;
    list = nqs_create_varbind_list(&error);
    if (!list) return NQC_E_OUTOFMEMORY;
    pdu->set_bindings(list);
  }
  int64_t end = writer_->position();
  int32_t error = process_bindings(list);
  if (error != NQC_OK) return error;
  if (command != NQS_CMD_TRAP) {
    error = process_request_header(pdu);
  } else if (version_ == 0) {
    error = process_v1_trap_header(pdu);
  } else {
    error = process_v2_trap_header(pdu);
  }
  if (error != NQC_OK) return error;
  // The command number sits in the low bits of a context-specific constructed tag: command 2
  // becomes 0xA2.
  return close(end, static_cast<uint8_t>(command | 0xA0));
}

int32_t CNqsBerEncoder::process_bindings(INqsVarBindList* list) {
  int64_t end = writer_->position();
  // Runs from the last binding to the first so that they stand in list order in the message.
  // Counting down to 1 and using i - 1 keeps the unsigned index from wrapping on an empty list.
  for (uint64_t i = list->get_count(); i > 0; --i) {
    int32_t error = process_binding(list->get_index(i - 1));
    if (error != NQC_OK) return error;
    ++written_;
  }
  return close(end, kSequence);
}

int32_t CNqsBerEncoder::process_binding(INqsVarBind* binding) {
  if (!binding || !binding->get_object_id()) return NQC_E_INVALIDARG;
  int64_t end = writer_->position();
  INqsSnmpValue* value = binding->get_value();
  // A binding without a value is sent as NULL, the usual form in a request that asks for one.
  int32_t error = value ? value->accept(&*values_) : values_->visit_null(nullptr);
  if (error != NQC_OK) return error;
  // The name is written after the value because it has to stand in front of it.
  error = values_->visit_object_id(binding->get_object_id());
  if (error != NQC_OK) return error;
  return close(end, kSequence);
}

// Written in reverse, so that a reader meets the request id first, then the error status, then the
// error index.
int32_t CNqsBerEncoder::process_request_header(INqsPdu* pdu) {
  nqs_ber_write_int32(*writer_, static_cast<int32_t>(pdu->get_error_index()));
  nqs_ber_write_int32(*writer_, pdu->get_error_status());
  nqs_ber_write_int32(*writer_, pdu->get_request_id());
  return writer_->out_of_room() ? NQC_E_TOOLARGE : NQC_OK;
}

// Splits the trap identifier into the enterprise, generic and specific fields of a v1 trap.
// 1.3.6.1.4.1.99999.0.5 becomes enterprise 1.3.6.1.4.1.99999 with generic 6 and specific 5;
// 1.3.6.1.6.3.1.1.5.0.3 becomes generic 2 and specific 0.
int32_t CNqsBerEncoder::process_v1_trap_header(INqsPdu* pdu) {
  INqsSnmpValue* time_stamp = pdu->get_time_stamp();
  INqsObjectId* trap = pdu->get_enterprise();
  if (!time_stamp || !trap) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  // Works on a copy, since the last two components are cut off below and the PDU must keep its
  // full identifier.
  INqsObjectId* enterprise = trap->clone_object_id(&error);
  if (!enterprise) return error != NQC_OK ? error : NQC_E_OUTOFMEMORY;
  // Releases the copy on each of the returns that follow.
  struct Guard {
    INqsObjectId* id;
    ~Guard() { id->release(); }
  } guard{enterprise};

  uint64_t n = enterprise->get_length();
  // Keeps n - 2 from wrapping around in unsigned arithmetic.
  if (n < 2) return NQC_E_INVALIDARG;
  // The component before the trap number must be 0; it is the separator the decoder adds when it
  // joins the fields again.
  uint32_t zero = enterprise->get_index_element(n - 2, &error);
  if (error != NQC_OK || zero != 0) return NQC_E_INVALIDARG;
  uint32_t last = enterprise->get_index_element(n - 1, &error);
  if (error != NQC_OK) return NQC_E_INVALIDARG;
  error = enterprise->remove(n - 2, 2);
  if (error != NQC_OK) return error;
  // 6 marks an enterprise-specific trap, and the specific number then tells which one it is.
  int32_t generic = 6;
  int32_t specific = static_cast<int32_t>(last);
  if (enterprise->compare_text(kStandardTraps, nullptr) == NQS_OID_EQUAL) {
    // Only the six standard traps have a generic number (0 to 5).
    if (last < 1 || last > 6) return NQC_E_INVALIDARG;
    generic = static_cast<int32_t>(last) - 1;
    specific = 0;
  }
  // From here the fields go out in reverse: time stamp, specific, generic, agent address and, in
  // front of them, the enterprise.
  error = time_stamp->accept(&*values_);
  if (error != NQC_OK) return error;
  nqs_ber_write_int32(*writer_, specific);
  nqs_ber_write_int32(*writer_, generic);
  static const uint8_t kNoAddress[4] = {0, 0, 0, 0};
  nqs_ber_write_octets(*writer_, kNoAddress, 4, NQS_TAG_IP_ADDRESS);
  error = values_->visit_object_id(enterprise);
  if (error != NQC_OK) return error;
  return writer_->out_of_room() ? NQC_E_TOOLARGE : NQC_OK;
}

// ---------------------------------------------------------------- decoder

class CNqsBerDecoder final : public INqsStreamDecoder {
 public:
  CNqsBerDecoder() = default;
  ~CNqsBerDecoder() = default;

  int32_t visit_community_target(INqsCommunityTarget* target) override;
  int32_t visit_usm_target(INqsUsmTarget*) override { return NQC_E_NOTSUPPORTED; }
  void destroy(unsigned flags) override {
    if (flags & NQC_DESTROY_FREE) nqs_delete(this);
  }
  void release() override { destroy(NQC_DESTROY_FREE); }
  int32_t process_message(INqsSnmpPacket* packet) override;
  int32_t process_pdu(INqsPdu* pdu) override;
  int32_t process_bindings(INqsVarBindList* list) override;
  int32_t process_binding(INqsVarBind* binding) override;
  int32_t process_request_header(INqsPdu* pdu) override;
  int32_t process_v1_trap_header(INqsPdu* pdu) override;
  int32_t process_v2_trap_header(INqsPdu*) override { return NQC_E_NOTSUPPORTED; }
  void set_buffer(INqsByteBuffer* buffer) override { buffer_ = buffer; }
  // Tells which kind of target to create, and matters just for packets that arrive without one.
  void set_translate_type(int32_t type) override { translate_ = type; }
  void set_header_only(bool header_only) override { header_only_ = header_only ? 1 : 0; }

 private:
  INqsByteBuffer* buffer_ = nullptr;
  int32_t version_ = -1;
  int32_t translate_ = -1;
  uint8_t header_only_ = 0;
  std::optional<CNqsBerReader> reader_;
  std::optional<CNqsBerValueReader> values_;
};

// Checks the outer sequence against the received bytes, makes sure the packet has a target and a
// PDU, then reads version and community through the target before the PDU. The objects are filled
// as reading goes on, so a failure can leave them partly changed.
int32_t CNqsBerDecoder::process_message(INqsSnmpPacket* packet) {
  if (!packet || !buffer_) return NQC_E_INVALIDARG;
  const uint8_t* data = buffer_->get_data();
  uint64_t received = buffer_->get_remaining();
  if (!data) received = 0;
  reader_.emplace(data, data + received);
  values_.emplace(*reader_);
  uint32_t length = 0;
  int32_t error = reader_->read_header(kSequence, &length);
  if (error != NQC_OK) return error;
  // Header bytes plus announced content: a two-byte header with length 40 makes a message of 42
  // bytes. The sum is kept in 64 bits, so a large 32-bit length cannot wrap it.
  uint64_t total = reader_->consumed() + length;
  if (total < received) {
    nqs_codec_log(NQC_LOG_INFO, "received packet is redundancy. be cut down.");
    // Moving the end matters for more than the surplus bytes: the PDU and the binding list both
    // require their length to equal exactly what remains.
    reader_->set_end(data + total);
  } else if (total > received) {
    return Fail("decode error: lack of received packet. can't go on decoding any more.", NQC_E_MALFORMED);
  }

  INqsSnmpTarget* target = packet->get_target();
  if (!target) {
    if (translate_ == -1) return Fail("decode error: unknown translate type.", NQC_E_INVALIDARG);
    target = nqs_create_target(translate_, &error);
    if (!target) return error;
    packet->set_target(target);
  }
  INqsPdu* pdu = packet->get_pdu();
  if (!pdu) {
    pdu = nqs_create_pdu(&error);
    if (!pdu) return error;
    packet->set_pdu(pdu);
  }
  // Must come before process_pdu, because this visit reads the fields in front of the PDU and sets
  // version_, which decides the layout of a trap.
  error = target->accept(this);
  if (error != NQC_OK) return error;
  return process_pdu(pdu);
}

int32_t CNqsBerDecoder::visit_community_target(INqsCommunityTarget* target) {
  if (!target) return NQC_E_INVALIDARG;
  int32_t version = 0;
  int32_t error = nqs_ber_read_int32(*reader_, &version);
  if (error != NQC_OK) return error;
  // On the wire 0 stands for v1 and 1 for v2c; other versions are refused before the target is
  // changed.
  if (version != 0 && version != 1) return Fail("decode error: unsupported snmp version.", NQC_E_MALFORMED);
  target->set_version(version);
  version_ = version;
  uint32_t length = 0;
  error = reader_->read_header(NQS_TAG_OCTET_STRING, &length);
  if (error != NQC_OK) return error;
  // Null means failure, with the cause in `error`. A string that is returned belongs to this
  // method and is released once the target has been given its text.
  INqcString* community = reader_->read_octets(length, &error);
  if (!community) return error;
  // Taken as text: a 0 byte ends the community.
  error = target->set_community(community->get_data() ? community->get_data() : "");
  community->release();
  return error;
}

// Reads tag and length, then the header that fits the command and version, then the bindings
// unless the caller asked for the header alone.
int32_t CNqsBerDecoder::process_pdu(INqsPdu* pdu) {
  uint8_t tag = 0;
  int32_t error = reader_->read_byte(&tag);
  if (error != NQC_OK) return error;
  int32_t command = -1;
  // The command is the tag's low part, so 0xA2 gives 2. 0xA7, the v2 trap tag, is mapped to the
  // common trap command instead.
  if ((tag >= 0xA0 && tag <= 0xA6) || tag == 0xA8) {
    command = tag - 0xA0;
  } else if (tag == 0xA7) {
    command = NQS_CMD_TRAP;
  }
  // Set before the check, so a PDU with an unknown tag is left with command -1.
  pdu->set_command(command);
  if (command == -1) return Fail("decode error: unknown pdu type.", NQC_E_MALFORMED);
  uint32_t length = 0;
  error = reader_->read_length(&length);
  if (error != NQC_OK) return error;
  // The PDU is the last element of the message, so its length has to match the rest exactly,
  // neither more nor less.
  if (length != reader_->remaining()) return Fail("decode error: pdu length is wrong.", NQC_E_MALFORMED);
  if (command != NQS_CMD_TRAP) {
    error = process_request_header(pdu);
  } else if (version_ == 0) {
    error = process_v1_trap_header(pdu);
  } else {
    error = process_v2_trap_header(pdu);
  }
  // With header_only_ set, the bindings stay unread, and the PDU's list and its statuses are left
  // as they were.
  if (error != NQC_OK || header_only_) return error;

  INqsVarBindList* list = pdu->get_bindings();
  if (!list) {
    list = nqs_create_varbind_list(&error);
    if (!list) return NQC_E_OUTOFMEMORY;
    pdu->set_bindings(list);
  }
  error = process_bindings(list);
  if (error != NQC_OK) return error;
  // Traps carry no error fields, so an error status is passed on to the bindings for the other
  // commands alone.
  if (command != NQS_CMD_TRAP && pdu->get_error_status() != 0) {
    list->apply_error(pdu->get_error_status(), pdu->get_error_index());
  } else {
    // The bindings may have been reused from a request, so statuses from an earlier exchange are
    // cleared.
    list->set_all_status(0);
  }
  return NQC_OK;
}

// Each field is stored as soon as it is read; if the status is refused, the request id has already
// been replaced.
int32_t CNqsBerDecoder::process_request_header(INqsPdu* pdu) {
  int32_t v = 0;
  int32_t error = nqs_ber_read_int32(*reader_, &v);
  if (error != NQC_OK) return error;
  pdu->set_request_id(v);
  error = nqs_ber_read_int32(*reader_, &v);
  if (error != NQC_OK) return error;
  // 0 to 18 are the error-status values that SNMPv2 defines. The error index below is stored
  // without a range check.
  if (v < 0 || v > 18) return Fail("decode error: error_status's value is wrong.", NQC_E_MALFORMED);
  pdu->set_error_status(v);
  error = nqs_ber_read_int32(*reader_, &v);
  if (error != NQC_OK) return error;
  pdu->set_error_index(v);
  return NQC_OK;
}

// Joins the v1 fields back into one trap identifier, the reverse of what the encoder does:
// enterprise, agent address, generic, specific and time stamp, in wire order.
int32_t CNqsBerDecoder::process_v1_trap_header(INqsPdu* pdu) {
  int32_t error = NQC_OK;
  INqsObjectId* enterprise = pdu->get_enterprise();
  if (!enterprise) {
    INqsObjectId* id = nqs_create_object_id(&error);
    if (!id) return error;
    error = pdu->set_enterprise(id);
    if (error != NQC_OK) {
      // The PDU did not take the new identifier, so it is still this method's to release.
      id->release();
      return error;
    }
    enterprise = pdu->get_enterprise();
  }
  error = values_->visit_object_id(enterprise);
  if (error != NQC_OK) return error;

  // The agent address is decoded into a temporary value and dropped; reading it checks its form
  // and moves the reader on to the generic number.
  INqsSnmpValue* address = nqs_create_value(NQS_TAG_IP_ADDRESS, &error);
  if (!address) return error;
  error = values_->visit_octet_string(address);
  address->release();
  if (error != NQC_OK) return error;

  int32_t generic = 0;
  int32_t specific = 0;
  error = nqs_ber_read_int32(*reader_, &generic);
  if (error == NQC_OK) error = nqs_ber_read_int32(*reader_, &specific);
  if (error != NQC_OK) return error;
  if (generic == 6) {
    // Enterprise 1.3.6.1.4.1.99999 with specific 5 becomes 1.3.6.1.4.1.99999.0.5.
    error = enterprise->append_number(0);
    if (error == NQC_OK) error = enterprise->append_number(static_cast<uint32_t>(specific));
  } else if (generic < 0 || generic > 6) {
    return Fail("decode error: generic trap No. > 6. ", NQC_E_MALFORMED);
  } else {
    // For a standard trap the enterprise read above is replaced. Generic 2 becomes
    // 1.3.6.1.6.3.1.1.5.0.3, since the identifiers count from 1 and the generic numbers from 0.
    error = enterprise->set_text("1.3.6.1.6.3.1.1.5.0");
    if (error == NQC_OK) error = enterprise->append_number(static_cast<uint32_t>(generic + 1));
  }
  if (error != NQC_OK) return error;

  INqsSnmpValue* time_stamp = pdu->get_time_stamp();
  if (!time_stamp) {
    INqsSnmpValue* ticks = nqs_create_value(NQS_TAG_TIME_TICKS, &error);
    if (!ticks) return error;
    error = pdu->set_time_stamp(ticks);
    if (error != NQC_OK) {
      ticks->release();
      return error;
    }
    time_stamp = ticks;
  }
  return time_stamp->accept(&*values_);
}

// Decodes into the bindings already in the list, appends new ones when the message has more, and
// at the end removes those left over. A list of three that receives two keeps its first two
// objects and loses the one at index 2.
int32_t CNqsBerDecoder::process_bindings(INqsVarBindList* list) {
  uint32_t length = 0;
  int32_t error = reader_->read_header(kSequence, &length);
  if (error != NQC_OK) return error;
  if (length != reader_->remaining()) return Fail("decode error: length of var bind list is wrong.", NQC_E_MALFORMED);
  uint64_t decoded = 0;
  // The loop runs until the data is used up, which works because the list was just checked to
  // reach exactly to the end.
  for (; reader_->remaining() > 0; ++decoded) {
    INqsVarBind* binding = nullptr;
    if (decoded < list->get_count()) {
      binding = list->get_index(decoded);
      if (!binding) return NQC_E_INVALIDARG;
    } else {
      binding = nqs_create_varbind(&error);
      if (!binding) return error;
      error = list->append(binding);
      if (error != NQC_OK) {
        // The list did not take the binding, so it has to be released here.
        binding->release();
        return error;
      }
    }
    error = process_binding(binding);
    if (error != NQC_OK) return error;
  }
  while (list->get_count() > decoded) list->remove_index(decoded, nullptr);
  return NQC_OK;
}

// Reads the name and value of one binding, reusing the objects it already holds where they fit.
int32_t CNqsBerDecoder::process_binding(INqsVarBind* binding) {
  uint32_t length = 0;
  int32_t error = reader_->read_header(kSequence, &length);
  if (error != NQC_OK) return error;
  // Taken behind the header, because the length counts the content alone.
  uint64_t start = reader_->consumed();
  INqsObjectId* id = binding->get_object_id();
  if (!id) {
    id = nqs_create_object_id(&error);
    if (!id) return error;
    binding->set_object_id(id);
  }
  error = values_->visit_object_id(id);
  if (error != NQC_OK) return error;

  uint8_t tag = 0;
  // The tag is looked at but not consumed, since the value's own visit reads the complete header
  // again.
  error = reader_->peek_byte(&tag);
  if (error != NQC_OK) return error;
  switch (tag) {
    case 0x02: case 0x04: case 0x05: case 0x06: case 0x40: case 0x41: case 0x42:
    case 0x43: case 0x44: case 0x46: case 0x80: case 0x81: case 0x82:
      break;
    default:
      return Fail("decode error: unknown asn type.", NQC_E_MALFORMED);
  }
  INqsSnmpValue* value = binding->get_value();
  // A value object can take in just its own type, so one of another type is replaced. This is the
  // normal case for a request's NULL that is answered with, say, an INTEGER.
  if (!value || value->get_type() != tag) {
    value = nqs_create_value(tag, &error);
    if (!value) return error;
    binding->set_value(value);
  }
  error = value->accept(&*values_);
  if (error != NQC_OK) return error;
  // Ties the two parts to the announced size: a name of 10 bytes and a NULL of 2 require length
  // 12. A value running into the next binding is caught here, after it has been decoded.
  if (reader_->consumed() - start != length) return Fail("decode error: length of var bind is wrong.", NQC_E_MALFORMED);
  return NQC_OK;
}

// ---------------------------------------------------------------- factory

class CNqsTransStreamFactory final : public INqsStreamFactory {
 public:
  const char* get_name() override { return "TransStream"; }
  INqsStreamEncoder* create_encoder(int32_t* error) override { return nqs_make<CNqsBerEncoder>(error); }
  INqsStreamDecoder* create_decoder(int32_t* error) override { return nqs_make<CNqsBerDecoder>(error); }
};

}  // namespace

// One instance, created at the first call, serves all callers and lives until the program ends, so
// it is not to be deleted. The encoders and decoders it makes are separate objects that callers
// give back through release().
INqsStreamFactory* nqs_trans_stream_factory() {
  static CNqsTransStreamFactory factory;
  return &factory;
}

}  // namespace Qvpf
