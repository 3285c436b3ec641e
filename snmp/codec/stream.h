// The message buffer, the codec interface shared by encoders and decoders,
// the stream factories that make them and the process-wide registry through
// which the request sessions encode and decode messages.
#pragma once

#include <cstdint>

#include "message/ptr_list.h"
#include "message/target.h"
#include "netprobe/abi.h"
#include "netprobe/pdu.h"

namespace Qvpf {

// How a buffer frees its block.
enum : int32_t {
  NQS_BLOCK_LIBRARY = 1,  // from the library's allocator (allocate)
  NQS_BLOCK_CRT = 2,      // from malloc/realloc (a received datagram)
};

// A block of memory with the valid bytes at its end: from get_data to
// base + size.
struct INqsByteBuffer {
  virtual void release() = 0;                                          // 0
  // Frees the held block first; any kind but 1 and 2 is never freed.
  virtual void attach(uint8_t* block, uint64_t size, int32_t kind) = 0;  // 1
  virtual uint8_t* detach(uint64_t* size) = 0;                         // 2: the kind stays
  virtual void free_block() = 0;                                       // 3
  virtual uint8_t* get_base() = 0;                                     // 4
  virtual const uint8_t* get_base() const = 0;                         // 5
  virtual uint64_t get_size() = 0;                                     // 6
  virtual bool allocate(uint64_t size) = 0;                            // 7: false, unchanged, without memory
  virtual uint8_t* get_data() = 0;                                     // 8
  virtual void set_data_offset(uint64_t offset) = 0;                   // 9
  virtual uint64_t get_remaining() = 0;                                // 10
  virtual void destroy(unsigned flags) = 0;                            // 11: destructor slot
 protected:
  ~INqsByteBuffer() = default;
};

// A new empty buffer (kind 1); 0, or -3 and null, in *error (may be null).
INqsByteBuffer* nqs_create_buffer(int32_t* error);

// Encoder or decoder of one message. Slots 0 and 1 are the targets'
// double dispatch (INqsTargetVisitor).
struct INqsMessageCodec : INqsTargetVisitor {
  virtual void destroy(unsigned flags) = 0;                      // 2: destructor slot
  virtual void release() = 0;                                    // 3
  virtual int32_t process_message(INqsSnmpPacket* packet) = 0;   // 4
  virtual int32_t process_pdu(INqsPdu* pdu) = 0;                 // 5
  virtual int32_t process_bindings(INqsVarBindList* list) = 0;   // 6
  virtual int32_t process_binding(INqsVarBind* binding) = 0;     // 7
  virtual int32_t process_request_header(INqsPdu* pdu) = 0;      // 8
  virtual int32_t process_v1_trap_header(INqsPdu* pdu) = 0;      // 9
  virtual int32_t process_v2_trap_header(INqsPdu* pdu) = 0;      // 10
 protected:
  ~INqsMessageCodec() = default;
};

// What the registry sets and reads besides the codec's own table.
struct INqsStreamEncoder : INqsMessageCodec {
  virtual void set_buffer(INqsByteBuffer* buffer) = 0;
  virtual uint64_t get_bindings_written() = 0;
 protected:
  ~INqsStreamEncoder() = default;
};

struct INqsStreamDecoder : INqsMessageCodec {
  virtual void set_buffer(INqsByteBuffer* buffer) = 0;
  // The kind of target to create when the packet has none (-1: refuse).
  virtual void set_translate_type(int32_t type) = 0;
  // Decodes up to the PDU's header and stops before the bindings.
  virtual void set_header_only(bool header_only) = 0;
 protected:
  ~INqsStreamDecoder() = default;
};

struct INqsStreamFactory {
  virtual const char* get_name() = 0;                                // 0
  virtual INqsStreamEncoder* create_encoder(int32_t* error) = 0;     // 1
  virtual INqsStreamDecoder* create_decoder(int32_t* error) = 0;     // 2
 protected:
  ~INqsStreamFactory() = default;
};

// Results: 0, -2 bad argument, -3 no memory, -8 no stream selected, and the
// codec's own codes passed on.
class CNqsStreamRegistry {
 public:
  CNqsStreamRegistry();
  ~CNqsStreamRegistry();
  CNqsStreamRegistry(const CNqsStreamRegistry&) = delete;
  CNqsStreamRegistry& operator=(const CNqsStreamRegistry&) = delete;

  // Null deselects; otherwise the first registered factory of that exact
  // name (-2 and no change when none).
  int32_t select_stream(const char* name);                                   // 0
  const char* get_stream_name();                                             // 1
  int32_t encode_pdu(INqsPdu* pdu, INqsSnmpTarget* target, INqsByteBuffer* buffer,
                             uint64_t* bindings_written);                            // 2
  int32_t encode_packet(INqsSnmpPacket* packet, INqsByteBuffer* buffer,
                                uint64_t* bindings_written);                         // 3
  int32_t decode_pdu(INqsByteBuffer* buffer, INqsPdu* pdu, INqsSnmpTarget* target,
                             int32_t translate_type);                                // 4
  int32_t decode_packet(INqsByteBuffer* buffer, INqsSnmpPacket* packet,
                                int32_t translate_type);                             // 5
  // The request id and error status of a message, without its bindings.
  int32_t peek_reply(INqsByteBuffer* buffer, int32_t* error_status, int32_t* request_id,
                             int32_t translate_type);                                // 6

  // Adds the factory ahead of the others and selects it.
  int32_t register_stream(INqsStreamFactory* factory);
  // Back to the load-time state: only the library's own stream, selected.
  void reset();

 private:
  int32_t decode(INqsByteBuffer* buffer, INqsSnmpPacket* packet, int32_t translate_type,
                 bool header_only);

  INqsStreamFactory* selected_ = nullptr;
  INqcPtrList<INqsStreamFactory>* factories_ = nullptr;
};

CNqsStreamRegistry* nqs_get_stream_registry();

// The library's own v1/v2c stream, "TransStream" (never released).
INqsStreamFactory* nqs_trans_stream_factory();

}  // namespace Qvpf
