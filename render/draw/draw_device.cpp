// Finding the output state of a drawing call's device.
#include "draw_device.h"

#include <cstring>

#include "xl_operators.h"

namespace Qvpf {
namespace {

// Leads from a target surface to its output state, through a replaceable resolver that by default
// reads the device pointer as a TaggedDrawDevice.
PdlState* DefaultResolver(SURFOBJ* target) {
  if (!target || !target->dhpdev) return nullptr;
  return reinterpret_cast<TaggedDrawDevice*>(target->dhpdev)->pdl;
}

DrawDeviceResolver g_resolver = DefaultResolver;

}  // namespace

PdlState* FindDrawDevice(SURFOBJ* target) {
  if (!target || !target->dhpdev) return nullptr;
  // The tags are checked for the default resolver alone, since a replacement may lead from the
  // surface to a different record. Both ends must match.
  if (g_resolver == DefaultResolver) {
    const auto* d = reinterpret_cast<const TaggedDrawDevice*>(target->dhpdev);
    if (std::memcmp(d->head, "DLQV", 4) != 0 || std::memcmp(d->tail, "DLQV", 4) != 0) return nullptr;
  }
  PdlState* s = g_resolver(target);
  // A state without a sink or a core counts as no device.
  return s && s->sink && s->core ? s : nullptr;
}

void SetDrawDeviceResolver(DrawDeviceResolver resolver) { g_resolver = resolver ? resolver : DefaultResolver; }

int XlSetTxModes(PdlState& s, uint8_t mode) {
  return XlSetPaintTxMode(s, mode) == 0 && XlSetSourceTxMode(s, mode) == 0 ? 0 : -1;
}

int32_t DeviceResolution(PdlState& s) {
  int32_t r = s.core->GetDevicePropertyInt(20);
  return r > 0 ? r : 600;
}

}  // namespace Qvpf
