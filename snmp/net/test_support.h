// Helpers of the network-layer tests.
#pragma once

#include <memory>

#include "net/address.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"
#include "stand/winsock.h"

namespace Qvpf {

struct ReleaseNet {
  template <class T>
  void operator()(T* object) const {
    if (object) object->release();
  }
};
template <class T>
using Held = std::unique_ptr<T, ReleaseNet>;

// Hides the protocol-independent name functions of both socket libraries,
// as on a system with Winsock 1.1 only.
inline void HideExtendedApi() {
  for (const char16_t* module : {u"ws2_32.dll", u"wsock32.dll"})
    for (const char* name : {"getaddrinfo", "getnameinfo", "freeaddrinfo"}) Stand::SetExportHidden(module, name, true);
}

inline Held<CNqcNetworkAddress> Address(const char* text, int32_t type, uint16_t port) {
  int32_t code = 1;
  Held<CNqcNetworkAddress> address(nqc_make_typed_address(text, type, port, &code));
  EXPECT_EQ(code, 0) << text;
  return address;
}

}  // namespace Qvpf
