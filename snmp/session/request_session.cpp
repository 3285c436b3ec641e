/*
 * Sends SNMP requests over datagram sockets, waits for the matching answer and decodes it into the
 * PDU that was sent. A request that proves too large, by the encoder's result, the target's limit
 * or a tooBig answer, is split by its bindings: send_and_receive() reports a number of parts,
 * fragment_process() sends them one after another, splitting again where needed, and the answers
 * are merged in order. Bindings are moved between PDU and parts, so each failure path has to hand
 * them back. Broadcasts share the encoding and the id check but never split, and collect one
 * packet per agent. Both kinds use the session's one socket, so calls on a session must not
 * overlap.
 */
#include "session/request_session.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "message/pdu.h"

#include "win/kernel.h"

namespace Qvpf {

namespace {

// Does nothing while no log session is set. The format goes through a va_list, so the arguments
// have to match it exactly.
void log(int32_t level, const char* format, ...) {
  INqcLogSession* session = nqs_session_log().get();
  if (!session) return;
  va_list args;
  va_start(args, format);
  session->vprint(level, format, args);
  va_end(args);
}

// A PDU whose bindings were taken away has no list and counts as 0.
uint64_t binding_count(INqsPdu* pdu) {
  INqsVarBindList* list = pdu->get_bindings();
  return list ? list->get_count() : 0;
}

}  // namespace

// Waits for one datagram. On NQC_OK the caller owns both the buffer and the sender's address and
// must release them; on failure *datagram stays null and the socket's code is returned,
// NQC_E_TIMEOUT among them.
int32_t nqs_receive_datagram(DataGramSocket* socket, int32_t timeout_ms, INqsByteBuffer** datagram,
                             CNqcNetworkAddress** sender) {
  if (!socket || !datagram || !sender) return NQC_E_INVALIDARG;
  *datagram = nullptr;
  *sender = nullptr;
  int32_t error = NQC_OK;
  INqsByteBuffer* buffer = nqs_create_buffer(&error);
  if (!buffer) return error;
  // Comes from malloc(), which is what NQS_BLOCK_CRT tells the buffer below; the two must be
  // changed together.
  auto* block = static_cast<uint8_t*>(std::malloc(kNqsReceiveBufferSize));
  if (!block) {
    buffer->release();
    return NQC_E_OUTOFMEMORY;
  }
  int32_t received = 0;
  error = socket->receive(block, kNqsReceiveBufferSize, timeout_ms, &received, sender);
  // Only the received bytes are the message.
  buffer->attach(block, error == NQC_OK ? static_cast<uint64_t>(received) : 0, NQS_BLOCK_CRT);
  // The block already belongs to the buffer here, so releasing the buffer is the whole clean-up.
  if (error != NQC_OK) {
    buffer->release();
    return error;
  }
  *datagram = buffer;
  return NQC_OK;
}

namespace {

// Milliseconds of a wait, taken off as they pass.
class CWaitBudget {
 public:
  explicit CWaitBudget(int32_t milliseconds) : remaining_(milliseconds), last_(GetTickCount()) {}
  int32_t remaining() const { return remaining_; }
  bool left() const { return remaining_ > 0; }
  // Takes off the time since the last call. The unsigned subtraction stays right when
  // GetTickCount() wraps: from 0xFFFFFFFB to 5 it gives 10.
  void measure() {
    DWORD now = GetTickCount();
    uint32_t spent = now - last_;
    last_ = now;
    // Stops at 0 instead of going negative: 50 ms spent of 30 leave 0, 10 spent leave 20. The cast
    // needs a remaining_ that is not negative, which holds because the loops measure only after
    // left() was true.
    remaining_ = spent >= static_cast<uint32_t>(remaining_) ? 0 : remaining_ - static_cast<int32_t>(spent);
  }

 private:
  int32_t remaining_;
  DWORD last_;
};

// A negative retry count is one attempt, not four thousand million.
uint64_t attempts_of(int32_t retries) { return retries < 0 ? 1 : static_cast<uint64_t>(retries) + 1; }

// Moves the fragments' bindings back into the PDU, leaving its header.
void restore_fragments(INqcPtrList<INqsPdu>* fragments, INqsPdu* pdu) {
  // Expects the PDU's own list to be empty, as fragment_pdu() leaves it. Taking from the front and
  // appending then restores the order: {a, b} and {c} give a, b, c.
  INqcPtrListPosition* position = fragments->create_position(nullptr);
  if (!position) return;
  while (INqsPdu* fragment = fragments->get_at(position)) {
    while (INqsVarBind* binding = fragment->take_first()) {
      // A binding that was taken but not appended has no owner left and must be released here.
      if (pdu->append(binding) != NQC_OK) binding->release();
    }
    fragments->move_next(position);
  }
  fragments->release_position(position);
}

}  // namespace

// ---- Socket holder -------------------------------------------------------------

int32_t CNqsSocketHolder::open_socket(int32_t type, uint16_t port) {
  // The old socket goes first, so a failed open leaves none behind.
  close_socket();
  return port != 0 ? nqc_create_bound_socket(type, port, &socket_) : nqc_create_socket(type, &socket_);
}

// Keeps the socket between requests as long as type and port stay the same. Only this method sets
// reusable_, so a socket opened directly with open_socket(), as a broadcast does, is replaced
// before the next unicast request.
int32_t CNqsSocketHolder::reuse_socket(int32_t type, uint16_t port) {
  if (socket_ && reusable_ && type_ == type && port_ == port) return NQC_OK;
  int32_t result = open_socket(type, port);
  // Must follow open_socket(), which clears the flag through close_socket().
  reusable_ = result == NQC_OK;
  type_ = type;
  port_ = port;
  return result;
}

void CNqsSocketHolder::close_socket() {
  if (socket_) socket_->release();
  socket_ = nullptr;
  reusable_ = false;
}

// ---- Encoding and merging ------------------------------------------------------

int32_t nqs_encode_request(INqsPdu* pdu, INqsSnmpTarget* target, INqsByteBuffer* buffer, uint64_t* fragments) {
  *fragments = 0;
  // Each encoding gets a new id, so every part of a split request has its own, and a late answer
  // to an earlier request does not match. Retries send the same bytes and thus keep the id.
  pdu->set_request_id(static_cast<int32_t>(nqs_next_request_id()));
  uint64_t written = 0;
  int32_t result = nqs_get_stream_registry()->encode_pdu(pdu, target, buffer, &written);
  uint64_t count = binding_count(pdu);
  // With 10 bindings of which 4 fitted, the count is (10 + 4 - 1) / 4 = 3 parts. If none fitted,
  // *fragments stays 0 and the callers report NQC_E_NOSPLIT.
  if (result == NQC_E_TOOLARGE) {
    // The encoder writes the bindings last to first: `written` trailing
    // bindings fitted. None fitting leaves nothing to split by.
    if (written >= count) {
      *fragments = 2;
    } else if (written > 0) {
      *fragments = (count + written - 1) / written;
    }
    return NQC_E_TOOLARGE;
  }
  if (result != NQC_OK) return result;
  uint64_t length = buffer->get_remaining();
  uint64_t max_size = target->get_max_size();
  // The encoder had room but the target accepts less. 3000 bytes against 1400 give (3000 + 1399) /
  // 1400 = 3 parts. This is an estimate, since each part repeats the header and bindings differ in
  // size; a part that is still too long is split again. A limit of 0 gives no count.
  if (length > max_size) {
    if (max_size > 0) *fragments = (length + max_size - 1) / max_size;
    return NQC_E_TOOLARGE;
  }
  return NQC_OK;
}

// Joins the answers into one PDU as if a single message had brought them. The PDU must have no
// bindings of its own when this starts.
void nqs_merge_fragments(INqcPtrList<INqsPdu>* fragments, INqsPdu* pdu) {
  INqcPtrListPosition* position = fragments->create_position(nullptr);
  if (!position) return;
  bool first = true;
  pdu->set_error_status(0);
  pdu->set_error_index(0);
  int64_t offset = 0;
  while (INqsPdu* fragment = fragments->get_at(position)) {
    // The parts hold decoded answers by now, so the first one supplies the command of the answer.
    if (first) pdu->set_command(fragment->get_command());
    first = false;
    // The first failing part decides the status. Its index is shifted by the bindings before it:
    // index 2 in the second part, after a first part of 4, becomes 6.
    if (pdu->get_error_status() == 0 && fragment->get_error_status() != 0) {
      pdu->set_error_status(fragment->get_error_status());
      pdu->set_error_index(offset + fragment->get_error_index());
    }
    // Counted before the loop below empties the part.
    offset += static_cast<int64_t>(binding_count(fragment));
    while (INqsVarBind* binding = fragment->take_first()) {
      if (pdu->append(binding) != NQC_OK) binding->release();
    }
    fragments->move_next(position);
  }
  fragments->release_position(position);
}

// ---- RequestSession ------------------------------------------------------------

void RequestSession::release() { delete this; }

// Sends the request and leaves the answer in the same PDU.
int32_t RequestSession::send_sync(INqsPdu* pdu, INqsSnmpTarget* target) {
  if (!pdu || !target || !target->get_address()) return NQC_E_INVALIDARG;
  int32_t result = reuse_socket(target->get_address()->get_type(), target->get_port());
  if (result != NQC_OK) return result;
  uint64_t fragments = 0;
  result = send_and_receive(pdu, target, &fragments);
  // The count, not the result code, decides on splitting. A size error that comes with a count of
  // 0 cannot be helped and becomes NQC_E_NOSPLIT below.
  if (fragments > 0) return fragment_process(pdu, target, fragments);
  if (result == NQC_E_TOOLARGE || result == NQC_E_TOOBIG) {
    log(NQC_LOG_ERROR, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.", pdu->get_request_id());
    return NQC_E_NOSPLIT;
  }
  return result;
}

int32_t RequestSession::send_sync(INqsSnmpPacket* packet) { return nqs_send_packet(this, packet); }

int32_t RequestSession::send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) {
  return nqs_broadcast_packet(this, packet, out);
}

// Makes one exchange without splitting. The message is encoded once and resent unchanged for each
// retry. When *fragments comes back above 0, the PDU still holds its bindings and the caller
// should split it.
int32_t RequestSession::send_and_receive(INqsPdu* pdu, INqsSnmpTarget* target, uint64_t* fragments) {
  *fragments = 0;
  int32_t result = NQC_OK;
  CNqcReleaseGuard<INqsByteBuffer> request(nqs_create_buffer(&result));
  if (!request.get()) return result;
  result = nqs_encode_request(pdu, target, request.get(), fragments);
  if (result != NQC_OK) return result;

  CNqcNetworkAddress* destination = target->get_address();
  int32_t timeout = target->get_timeout();
  int32_t retries = target->get_retries();
  log(NQC_LOG_INFO, "_send_and_receive(): timeout= %d, retries=%d", timeout, retries);
  uint64_t attempts = attempts_of(retries);
  result = NQC_E_TIMEOUT;
  for (uint64_t attempt = 0; attempt < attempts; ++attempt) {
    log(NQC_LOG_DEBUG, "_send_and_receive(): try %d, destination=%s", static_cast<int>(attempt),
        destination->get_host_text());
    int32_t sent = socket()->send(request.get()->get_data(), static_cast<uint32_t>(request.get()->get_remaining()),
                                  destination);
    // A failed send ends the exchange at once; retries are for lost or missing answers.
    if (sent != NQC_OK) return sent;
    // What this attempt saw last: a silent attempt is a time-out.
    int32_t seen = NQC_E_TIMEOUT;
    bool ended = false;
    // Each attempt has the full time-out, so 3000 ms with one retry can take about 6 seconds.
    // `continue` passes through measure(), so stray packets use up the time instead of extending
    // it. With a time-out of 0 or less the request is sent but no answer is read.
    for (CWaitBudget wait(timeout); wait.left(); wait.measure()) {
      INqsByteBuffer* raw = nullptr;
      CNqcNetworkAddress* sender = nullptr;
      int32_t received = nqs_receive_datagram(socket(), wait.remaining(), &raw, &sender);
      // `seen` is left as it is: if stray packets came before the silence, the attempt reports
      // them and not a time-out.
      if (received == NQC_E_TIMEOUT) {
        log(NQC_LOG_ERROR, "_send_and_receive(): receive timeout.");
        break;
      }
      if (received != NQC_OK) {
        log(NQC_LOG_ERROR, "_send_and_receive(): error=%d.", received);
        return received;
      }
      // The guards release both objects on every way out of this pass, including `continue` and
      // `break`.
      CNqcReleaseGuard<INqsByteBuffer> datagram(raw);
      CNqcReleaseGuard<CNqcNetworkAddress> from(sender);
      log(NQC_LOG_DEBUG, "_send_and_receive(): receive from %s", sender->get_host_text());
      // A unicast answer counts only from the address and port it was sent to.
      if (!destination->equals(sender)) {
        log(NQC_LOG_DEBUG, "_send_and_receive(): packet from %s:%d is not from the destination.",
            sender->get_host_text(), sender->get_port());
        seen = NQC_E_OTHERRESPONSE;
        continue;
      }
      // The id is checked before decoding, because decode_pdu() writes into the caller's PDU and
      // an answer to another request must not get there.
      int32_t verdict = check_received_raw_packet(pdu, target, raw);
      // Not decoded, so the PDU keeps the bindings that are to be split.
      if (verdict == NQC_E_TOOBIG) {
        log(NQC_LOG_DEBUG, "_send_and_receive(): receive packet is too big.");
        seen = verdict;
        ended = true;
        break;
      }
      if (verdict == NQC_OK) verdict = nqs_get_stream_registry()->decode_pdu(raw, pdu, target, -1);
      seen = verdict;
      // Malformed messages and answers to other requests are dropped: the
      // wait goes on with the time left. Anything else ends the exchange.
      if (verdict != NQC_E_MALFORMED && verdict != NQC_E_OTHERRESPONSE) {
        ended = true;
        break;
      }
    }
    // The last attempt decides what is returned when none of them ended the exchange.
    result = seen;
    if (ended) break;
  }
  // A tooBig answer does not say what would fit, so the request is halved, and halved again if the
  // agent still refuses: 8 bindings, then 4, 2 and 1.
  if (result == NQC_E_TOOBIG) *fragments = 2;
  return result;
}

// Reads just the error status and the id from the datagram.
int32_t RequestSession::check_received_raw_packet(INqsPdu* pdu, INqsSnmpTarget* target, INqsByteBuffer* datagram) {
  int32_t status = 0;
  int32_t id = 0;
  int32_t result = nqs_get_stream_registry()->peek_reply(datagram, &status, &id, target->is_usm());
  // Running out of memory must end the exchange; every other failure counts as a malformed
  // message, which the caller drops.
  if (result != NQC_OK) return result == NQC_E_OUTOFMEMORY ? result : NQC_E_MALFORMED;
  // The id comes first, so that a tooBig meant for another request does not split this one. Status
  // 1 is SNMP's tooBig.
  if (id == pdu->get_request_id()) return status == 1 ? NQC_E_TOOBIG : NQC_OK;
  log(NQC_LOG_DEBUG,
      "[RequestSession::check_received_raw_packet] request id not match. sended packet[%ud]:received packet[%ud].",
      static_cast<unsigned>(pdu->get_request_id()), static_cast<unsigned>(id));
  return NQC_E_OTHERRESPONSE;
}

// Sends the parts in order and stops at the first failure. The count is at least 2 and each part
// gets at least one binding, so a part is smaller than the whole and the recursion ends, at the
// latest with NQC_E_NOSPLIT for a single binding.
int32_t RequestSession::fragment_process(INqsPdu* pdu, INqsSnmpTarget* target, uint64_t count) {
  INqcPtrList<INqsPdu>* fragments = nullptr;
  int32_t result = fragment_pdu(pdu, count, &fragments);
  // fragment_pdu() has already put the bindings back.
  if (result != NQC_OK) return result;
  log(NQC_LOG_INFO, "[RequestSession::fragment_process] packet[%d] is fragmented to %d.", pdu->get_request_id(),
      static_cast<int>(fragments->get_count()));
  INqcPtrListPosition* position = fragments->create_position(&result);
  if (!position) {
    restore_fragments(fragments, pdu);
    fragments->release();
    return result;
  }
  while (INqsPdu* fragment = fragments->get_at(position)) {
    uint64_t again = 0;
    result = send_and_receive(fragment, target, &again);
    if (again > 0) {
      // The nested call merges its answers into this part, which keeps its place in the list for
      // the merge below.
      result = fragment_process(fragment, target, again);
    } else if (result == NQC_E_TOOLARGE || result == NQC_E_TOOBIG) {
      log(NQC_LOG_ERROR, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.",
          fragment->get_request_id());
      result = NQC_E_NOSPLIT;
    }
    if (result != NQC_OK) break;
    fragments->move_next(position);
  }
  fragments->release_position(position);
  // A failed request keeps its bindings; an answered one takes the answers.
  if (result == NQC_OK) {
    nqs_merge_fragments(fragments, pdu);
  } else {
    restore_fragments(fragments, pdu);
  }
  fragments->release();
  return result;
}

// Moves the bindings into `count` new PDUs that share the header. On success the PDU keeps an
// empty list, ready for the answers; on failure the bindings go back to it.
int32_t RequestSession::fragment_pdu(INqsPdu* pdu, uint64_t count, INqcPtrList<INqsPdu>** out) {
  *out = nullptr;
  int32_t error = NQC_OK;
  INqcPtrList<INqsPdu>* fragments = CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(&error);
  if (!fragments) return NQC_E_OUTOFMEMORY;
  INqsVarBindList* bindings = pdu->take_bindings();
  uint64_t total = bindings ? bindings->get_count() : 0;
  // Spreads the remainder over the first parts: 10 bindings in 3 parts give 3 each and 1 left
  // over, so 4, 3 and 3.
  uint64_t per = count ? total / count : 0;
  uint64_t rest = count ? total % count : 0;
  int32_t result = NQC_OK;
  // Fewer bindings than parts would leave some parts empty. This also catches a missing list and a
  // count of 0, so the loop can use `bindings` unchecked.
  if (per == 0) {
    log(NQC_LOG_ERROR, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.", pdu->get_request_id());
    result = NQC_E_NOSPLIT;
  }
  for (uint64_t i = 0; result == NQC_OK && i < count; ++i) {
    INqsPdu* fragment = pdu->clone(&result);  // no bindings now: the header alone
    if (!fragment) {
      // Covers a clone that failed without giving a code, so that a null is not taken for success.
      if (result == NQC_OK) result = NQC_E_OUTOFMEMORY;
      break;
    }
    INqsVarBindList* part = bindings->split_first(i < rest ? per + 1 : per, &result);
    if (!part) {
      if (result == NQC_OK) result = NQC_E_OUTOFMEMORY;
      fragment->release();
      break;
    }
    fragment->set_bindings(part);
    result = fragments->add_tail(fragment);
    if (result != NQC_OK) fragment->release();
  }
  if (result != NQC_OK) {
    // The bindings already moved go back ahead of those not reached.
    std::vector<INqsVarBind*> moved;
    INqcPtrListPosition* position = fragments->create_position(nullptr);
    while (INqsPdu* fragment = position ? fragments->get_at(position) : nullptr) {
      while (INqsVarBind* binding = fragment->take_first()) moved.push_back(binding);
      fragments->move_next(position);
    }
    if (position) fragments->release_position(position);
    // Prepending in reverse restores the order: with a, b, c moved and d left, c, b and a go in
    // front of d in turn.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (!bindings || bindings->prepend(*it) != NQC_OK) (*it)->release();
    }
    pdu->set_bindings(bindings);
    fragments->release();
    return result;
  }
  pdu->set_bindings(bindings);
  *out = fragments;
  return NQC_OK;
}

// ---- Broadcast -----------------------------------------------------------------

namespace {

// Any sender may answer an IP broadcast. For the other types the first 8 characters of the host
// text, the network number, must agree, and a destination network of "00000000" accepts them all.
bool accepts_sender(CNqcNetworkAddress* destination, CNqcNetworkAddress* sender) {
  int32_t type = destination->get_type();
  if (type == NQC_ADDR_IPV4 || type == NQC_ADDR_IPV6) return true;
  const char* network = destination->get_host_text();
  const char* from = sender->get_host_text();
  return std::strncmp(network, "00000000", 8) == 0 || std::strncmp(network, from, 8) == 0;
}

// True if the sender's answer is already in the list. Retries make an agent answer again, and it
// must appear once.
bool listed(INqsSnmpPacketList* packets, CNqcNetworkAddress* sender) {
  INqcPtrListPosition* position = packets->create_position(nullptr);
  if (!position) return false;
  bool found = false;
  while (INqsSnmpPacket* packet = packets->get_at(position)) {
    INqsSnmpTarget* target = packet->get_target();
    if (target && target->get_address() && target->get_address()->equals(sender)) {
      found = true;
      break;
    }
    packets->move_next(position);
  }
  packets->release_position(position);
  return found;
}

// The answer of a new agent as a packet of the list. -250 for a message
// that does not decode (dropped by the caller).
int32_t add_answer(INqsSnmpPacketList* packets, INqsSnmpTarget* request, INqsByteBuffer* datagram,
                   CNqcNetworkAddress* sender) {
  int32_t error = NQC_OK;
  INqsSnmpPacket* packet = nqs_create_packet(&error);
  if (!packet) return error;
  // The same kind of target as the request's, so that the answer is decoded by the same security
  // model.
  INqsSnmpTarget* target = nqs_create_target(request->is_usm(), &error);
  INqsPdu* pdu = target ? nqs_create_pdu(&error) : nullptr;
  // One test for both failures: without a target `pdu` is null too.
  if (!pdu) {
    if (target) target->release();
    packet->release();
    return error;
  }
  // From here the packet owns the target and the PDU, so releasing the packet is enough on every
  // later failure.
  packet->set_target(target);
  packet->set_pdu(pdu);
  error = nqs_get_stream_registry()->decode_pdu(datagram, pdu, target, -1);
  if (error == NQC_OK) error = target->set_address(sender);
  // Added last, so the list never holds a packet that is only half filled.
  if (error == NQC_OK) error = packets->add_tail(packet);
  if (error != NQC_OK) packet->release();
  return error;
}

}  // namespace

int32_t RequestSession::send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target, INqsSnmpPacketList** out) {
  CNqcTraceScope trace("RequestSession::send_broad_cast_sync", nqs_session_log());
  if (!pdu || !target || !out || !target->get_address()) return NQC_E_INVALIDARG;
  *out = nullptr;
  CNqcNetworkAddress* destination = target->get_address();
  // A fresh socket instead of reuse_socket(), which keeps the broadcast setting and late answers
  // away from unicast requests.
  int32_t result = open_socket(destination->get_type(), target->get_port());
  if (result != NQC_OK) return result;
  // The system refuses to send to a broadcast address without this option.
  result = socket()->set_broadcast(true);
  if (result != NQC_OK) return result;
  CNqcReleaseGuard<INqsByteBuffer> request(nqs_create_buffer(&result));
  if (!request.get()) return result;
  uint64_t fragments = 0;
  result = nqs_encode_request(pdu, target, request.get(), &fragments);
  // There is no splitting here: a request that is too large is returned as NQC_E_TOOLARGE and
  // `fragments` is ignored.
  if (result != NQC_OK) return result;
  CNqcReleaseGuard<INqsSnmpPacketList> packets(nqs_create_packet_list(&result));
  if (!packets.get()) return result;

  int32_t timeout = target->get_timeout();
  int32_t retries = target->get_retries();
  log(NQC_LOG_INFO, "broad cast: timeout= %d, retries=%d, destination=%s", timeout, retries,
      destination->get_host_text());
  // A retry count of -1 means no attempt at all: nothing is sent and the caller gets an empty list
  // with NQC_OK. Other negative counts still give one attempt.
  uint64_t attempts = retries == -1 ? 0 : attempts_of(retries);
  result = NQC_E_TIMEOUT;
  for (uint64_t attempt = 0; attempt < attempts && (result == NQC_OK || result == NQC_E_TIMEOUT); ++attempt) {
    log(NQC_LOG_DEBUG, "broad cast: try %d.", static_cast<int>(attempt));
    result = socket()->send(request.get()->get_data(), static_cast<uint32_t>(request.get()->get_remaining()),
                            destination);
    if (result != NQC_OK) break;
    result = NQC_E_TIMEOUT;
    // An answer does not end the wait, since more agents may follow; each attempt lasts its full
    // time-out.
    for (CWaitBudget wait(timeout); wait.left(); wait.measure()) {
      INqsByteBuffer* raw = nullptr;
      CNqcNetworkAddress* sender = nullptr;
      result = nqs_receive_datagram(socket(), wait.remaining(), &raw, &sender);
      // A time-out ends only this attempt, and the outer loop goes on with the next one; other
      // errors end both loops.
      if (result != NQC_OK) break;
      CNqcReleaseGuard<INqsByteBuffer> datagram(raw);
      CNqcReleaseGuard<CNqcNetworkAddress> from(sender);
      if (!accepts_sender(destination, sender) || listed(packets.get(), sender)) continue;
      // Answers to other requests and messages that do not decode are
      // dropped; every agent's answer is awaited until the time-out.
      if (check_received_raw_packet(pdu, target, raw) != NQC_OK) continue;
      log(NQC_LOG_DEBUG, "broad cast: receive from new address:%s", sender->get_host_text());
      result = add_answer(packets.get(), target, raw, sender);
      // One undecodable answer must not end the collection for the other agents.
      if (result == NQC_E_MALFORMED) result = NQC_OK;
      if (result != NQC_OK) {
        log(NQC_LOG_ERROR, "[RequestSession::send_broad_cast_sync] fail search_new_packet().");
        break;
      }
    }
  }
  // A time-out is the normal end, so a broadcast that nobody answered succeeds with an empty list.
  // On a real error the guard releases the packets collected so far and *out stays null.
  if (result != NQC_OK && result != NQC_E_TIMEOUT) {
    log(NQC_LOG_ERROR, "broad cast: error=%d.", result);
    return result;
  }
  *out = packets.take();
  return NQC_OK;
}

}  // namespace Qvpf
