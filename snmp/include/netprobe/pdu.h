// The SNMP PDU object and its variable bindings as netprobe hands them out.
// statmon calls these operations by position, so the slot order is part of
// the library's binary interface. Binary layout rules: netprobe/abi.h.
//
// Ownership: `get_` operations lend, `take_` operations and the outputs of
// `detach`, `remove_index` and `split_first` hand over. An operation that
// stores an object it is given takes it over only when it returns 0; on a
// failure the caller still owns what it passed.
#pragma once

#include <cstdint>

#include "netprobe/abi.h"

namespace Qvpf {

struct INqsSnmpValue;  // values/value.h
struct INqsObjectId;

// Binding status: 0, the SNMP error status (1..18) of the binding the reply's
// error index named, or this for every other binding of an erroneous reply.
inline constexpr int32_t NQS_STATUS_OTHER_FAILED = 100;

struct INqsVarBind {
  virtual void release() = 0;                                                // 0
  virtual INqsVarBind* clone(int32_t* error) = 0;                            // 1
  virtual bool equals(INqsVarBind* other) = 0;                               // 2
  // A null value is stored as a new Null value.
  virtual int32_t set(INqsObjectId* id, INqsSnmpValue* value) = 0;           // 3
  virtual int32_t replace(INqsObjectId* id, INqsSnmpValue* value) = 0;       // 4
  // Hands out both parts (a null output releases that part); leaves it empty.
  virtual void detach(INqsObjectId** id, INqsSnmpValue** value) = 0;         // 5
  virtual void set_object_id(INqsObjectId* id) = 0;                          // 6
  virtual void set_value(INqsSnmpValue* value) = 0;                          // 7
  virtual INqsObjectId* get_object_id() = 0;                                 // 8
  virtual INqsSnmpValue* get_value() = 0;                                    // 9
  virtual int32_t get_status() = 0;                                          // 10
  virtual void set_status(int32_t status) = 0;                               // 11
  virtual void destroy(unsigned flags) = 0;                                  // 12: destructor slot
 protected:
  ~INqsVarBind() = default;
};

// The ordered bindings of one PDU; owns them.
struct INqsVarBindList {
  virtual void release() = 0;                                                       // 0
  virtual INqsVarBindList* clone(int32_t* error) = 0;                               // 1
  virtual bool equals(INqsVarBindList* other) = 0;                                  // 2
  virtual uint64_t get_count() = 0;                                                 // 3
  virtual int32_t add_binding(INqsObjectId* id, INqsSnmpValue* value) = 0;          // 4
  virtual int32_t append(INqsVarBind* binding) = 0;                                 // 5
  virtual int32_t add_binding_first(INqsObjectId* id, INqsSnmpValue* value) = 0;    // 6
  virtual int32_t prepend(INqsVarBind* binding) = 0;                                // 7
  virtual int32_t remove_index(uint64_t index, INqsVarBind** out) = 0;              // 8
  // An empty list leaves both outputs untouched.
  virtual void take_first_parts(INqsObjectId** id, INqsSnmpValue** value) = 0;      // 9
  virtual INqsVarBind* take_first() = 0;                                            // 10
  virtual INqsVarBind* get_index(uint64_t index) = 0;                               // 11
  virtual INqsVarBindList* copy_range(uint64_t start, uint64_t count, int32_t* error) = 0;  // 12
  // Moves the first min(count, size) bindings into a new list.
  virtual INqsVarBindList* split_first(uint64_t count, int32_t* error) = 0;         // 13
  // 1-based error index: that binding gets the status, all others 100.
  virtual void apply_error(int32_t status, int64_t index) = 0;                      // 14
  virtual void set_all_status(int32_t status) = 0;                                  // 15
  virtual void destroy(unsigned flags) = 0;                                         // 16: destructor slot
 protected:
  ~INqsVarBindList() = default;
};

// Commands.
enum : int32_t {
  NQS_CMD_NONE = -1,
  NQS_CMD_GET = 0,
  NQS_CMD_GETNEXT = 1,
  NQS_CMD_RESPONSE = 2,
  NQS_CMD_SET = 3,
  NQS_CMD_TRAP = 4,
  NQS_CMD_GETBULK = 5,
  NQS_CMD_INFORM = 6,
  NQS_CMD_REPORT = 8,
};

struct INqsPdu {
  virtual void release() = 0;                                                // 0
  // Forgets bindings, time stamp and trap identifier; command -1, error
  // status -1, error index 0; the request id stays.
  virtual void clear() = 0;                                                  // 1
  virtual INqsPdu* clone(int32_t* error) = 0;                                // 2
  virtual int32_t assign(INqsPdu* other) = 0;                                // 3
  virtual int32_t assign_header(INqsPdu* other) = 0;                         // 4
  virtual bool equals(INqsPdu* other) = 0;                                   // 5
  virtual int32_t get_command() = 0;                                         // 6
  virtual void set_command(int32_t command) = 0;                             // 7
  virtual INqsVarBindList* get_bindings() = 0;                               // 8: may be null
  virtual void set_bindings(INqsVarBindList* bindings) = 0;                  // 9
  virtual INqsVarBindList* take_bindings() = 0;                              // 10
  virtual int32_t add_binding(INqsObjectId* id, INqsSnmpValue* value) = 0;   // 11
  virtual int32_t append(INqsVarBind* binding) = 0;                          // 12
  virtual int32_t add_binding_first(INqsObjectId* id, INqsSnmpValue* value) = 0;  // 13
  virtual int32_t prepend(INqsVarBind* binding) = 0;                         // 14
  virtual void take_first_parts(INqsObjectId** id, INqsSnmpValue** value) = 0;    // 15
  virtual INqsVarBind* take_first() = 0;                                     // 16
  virtual int32_t get_request_id() = 0;                                      // 17
  virtual int32_t get_error_status() = 0;                                    // 18
  virtual int64_t get_error_index() = 0;                                     // 19
  virtual void set_request_id(int32_t id) = 0;                               // 20
  virtual void set_error_status(int32_t status) = 0;                         // 21
  virtual void set_error_index(int64_t index) = 0;                           // 22
  virtual INqsSnmpValue* get_time_stamp() = 0;                               // 23: may be null
  virtual INqsObjectId* get_enterprise() = 0;                                // 24: may be null
  virtual INqsSnmpValue* take_time_stamp() = 0;                              // 25
  virtual INqsObjectId* take_enterprise() = 0;                               // 26
  // A TimeTicks value (tag 0x43), else -2.
  virtual int32_t set_time_stamp(INqsSnmpValue* value) = 0;                  // 27
  // An object identifier value (tag 6), else -2.
  virtual int32_t set_enterprise(INqsSnmpValue* value) = 0;                  // 28
  virtual void destroy(unsigned flags) = 0;                                  // 29: destructor slot
 protected:
  ~INqsPdu() = default;
};

}  // namespace Qvpf
