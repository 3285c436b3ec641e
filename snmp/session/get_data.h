// The device-query facade behind nqc_create_get_data.
#pragma once

#include <cstdint>

#include "message/target.h"
#include "net/address.h"
#include "netprobe/get_data.h"
#include "session/dispatcher.h"

namespace Qvpf {

// A walk ends after this many steps even when the agent would go on.
inline constexpr int32_t kNqcWalkStepMax = 10000;

class CNqcGetData final : public INqcGetData {
 public:
  CNqcGetData();

  void release() override;
  int32_t set_community(const char* community) override;
  int32_t open(const char* host, int32_t address_type, uint16_t port, int32_t version, NqcSnmpV3Params* security,
               int32_t timeout_ms, int32_t retries, uint32_t max_size) override;
  int32_t add_oid(const char* oid, uint8_t append_zero) override;
  int32_t add_oid_value(const char* oid, const char* index, int32_t value) override;
  int32_t set() override;
  int32_t walk(INqcPtrList<INqsPdu>* list, const char* root) override;
  int32_t get_string(char* buffer) override;
  int32_t get_int_array(int32_t* values, int32_t count) override;
  int32_t get_int(int32_t* value) override;
  int32_t get_address_type(const char* host, int32_t* type) override;
  void destroy(unsigned flags) override;

  // What `open` built, for the library's own checks.
  INqsPdu* request() const { return pdu_; }
  INqsSnmpTarget* target() const;
  const char* community() const { return community_; }

 private:
  ~CNqcGetData() = default;
  void release_parts();
  // GET of the bindings; 0 when the agent answered with error status 0.
  int32_t get();
  int32_t exchange();
  // The object's sessions (made on first use, kept until the next open or
  // the object's end): its requests share a socket, and SNMPv3 requests
  // the session whose keys were derived for this open's credentials.
  SessionDispatcher* dispatcher(int32_t* error);

  SessionDispatcher* dispatcher_ = nullptr;
  INqsPdu* pdu_ = nullptr;
  INqsCommunityTarget* community_target_ = nullptr;
  INqsUsmTarget* usm_target_ = nullptr;
  CNqcNetworkAddress* destination_ = nullptr;
  char community_[NQC_COMMUNITY_MAX + 1];
  int32_t version_ = 0;
};

// The object behind the exported factory: 0, or -3 and null, in *result
// (may be null).
INqcGetData* nqc_new_get_data(int32_t* result);

}  // namespace Qvpf
