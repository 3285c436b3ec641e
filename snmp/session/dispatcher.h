// The session dispatcher: every exchange of the facade goes through one,
// which hands it to the session that speaks the target's protocol.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/sync.h"
#include "session/session.h"

namespace Qvpf {

class SessionDispatcher final : public INqsSession {
 public:
  SessionDispatcher() = default;

  void release() override;                                                          // 0
  int32_t send_sync(INqsPdu* pdu, INqsSnmpTarget* target) override;                 // 1
  int32_t send_sync(INqsSnmpPacket* packet) override;                               // 2
  int32_t send_broad_cast_sync(INqsSnmpPacket* packet, INqsSnmpPacketList** out) override;  // 3
  int32_t send_broad_cast_sync(INqsPdu* pdu, INqsSnmpTarget* target,
                               INqsSnmpPacketList** out) override;                  // 4
  virtual void destroy(unsigned flags);                                             // 5

  // The session for the target, made on first use: community targets of
  // version 1 or 2c go to the v1/v2c session, SNMPv3 targets of version 3
  // to the SNMPv3 session; -2 for any other pairing, -3 (or the SNMPv3
  // session's code) when the session cannot be made.
  int32_t choose(INqsSnmpTarget* target, INqsSession** session);

 private:
  ~SessionDispatcher();
  INqsSession* make(std::atomic<INqsSession*>& slot, bool v3, int32_t* error);

  std::atomic<INqsSession*> request_session_{nullptr};
  std::atomic<INqsSession*> v3_session_{nullptr};
  CNqcCriticalSection guard_;
};

// 0, or -3 and null, in *error (may be null).
SessionDispatcher* nqs_create_session_dispatcher(int32_t* error);

}  // namespace Qvpf
