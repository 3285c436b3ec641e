// The SNMPv3 request session (through the compiled-in Net-SNMP), made by
// the dispatcher through nqs_create_v3_session (session/session.h).
#pragma once

#include <cstdint>

#include "message/target.h"
#include "net/ptr_array.h"
#include "session/session.h"

namespace Qvpf {

template <class T>
class CNqsReleasePolicy final : public INqcElementPolicy<T> {
 public:
  T* adopt(T* element) override { return element; }
  void dispose(T* element) override { element->release(); }
};

// The engines found by a discovery broadcast.
using CNqsUsmTargetArray = CNqcPtrArray<INqsUsmTarget, CNqsReleasePolicy<INqsUsmTarget>>;

class v3RequestSession final : public INqsSession {
 public:
  void release() override;                                                          // 0
  int32_t send_sync(INqsPdu* pdu, INqsSnmpTarget* target) override;                 // 1
  int32_t send_sync(INqsSnmpPacket* packet) override;                               // 2
  int32_t send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) override;  // 3
  int32_t send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target,
                               INqsSnmpPacketList** out) override;                  // 4
  virtual ~v3RequestSession();                                                      // 5

 private:
  // The Net-SNMP session of the last request, kept for the next request of
  // this thread to the same target with the same credentials: its keys are
  // derived from the pass phrases and its engine found once for all of them.
  struct Kept;

  // With `keep`, the request goes through the kept session when it fits,
  // and its session is kept afterwards.
  int32_t send_sync_internal(INqsPdu* pdu, INqsSnmpTarget* target, bool keep = false);
  int32_t get_engine_id_broad_cast(INqsSnmpTarget* target, CNqsUsmTargetArray* found);
  void drop_kept();

  Kept* kept_ = nullptr;
};

}  // namespace Qvpf
