// Helpers of the message tests.
#pragma once

#include "message/pdu.h"
#include "message/target.h"
#include "message/varbind.h"
#include "values/test_support.h"

namespace Qvpf {

// An identifier the caller hands over (raw, for operations that take it).
inline INqsObjectId* NewOid(const char* text) { return MakeOid(text).release(); }

inline INqsSnmpValue* NewInt(int32_t number) {
  return nqs_create_value_from_int(number, NQS_TAG_INTEGER, nullptr);
}

inline std::string OidText(INqsObjectId* id) { return id ? TextOf(id) : "<none>"; }

// Calls slot `slot` of the object's table directly, `this` first, as a
// module that knows only the slot order does.
template <class R, class... A>
R CallSlot(void* object, int slot, A... args) {
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<R (*)(void*, A...)>(table[slot])(object, args...);
}

}  // namespace Qvpf
