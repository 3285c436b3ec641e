// The SNMP PDU object as netprobe hands it out. Binary layout rules:
// netprobe/abi.h.
#pragma once

#include "netprobe/abi.h"

namespace Qvpf {

// Only the head of the table so far: slot 0 is `release`, as for every
// element interface of the library. The remaining operations follow it.
struct INqsPdu {
  virtual void release() = 0;  // 0
 protected:
  ~INqsPdu() = default;
};

}  // namespace Qvpf
