// How a drawing call finds the output state of its render device, and the
// pieces shared by the drawing bodies.
#pragma once

#include <cstdint>

#include "pdl_state.h"
#include "win/winddi_draw.h"

namespace Qvpf {

// The record a target surface leads to: its first and last four bytes carry
// the tag "DLQV". The core's own record has this shape at its ends; tests
// make one around their state.
struct TaggedDrawDevice {
  char head[4] = {'D', 'L', 'Q', 'V'};
  PdlState* pdl = nullptr;
  char tail[4] = {'D', 'L', 'Q', 'V'};
};

// The output state behind the target surface, or null when the surface
// leads to no record or the record's tags are wrong.
PdlState* FindDrawDevice(SURFOBJ* target);
// How the core leads from a surface to its record; the default reads the
// surface's device pointer as a TaggedDrawDevice.
using DrawDeviceResolver = PdlState* (*)(SURFOBJ* target);
void SetDrawDeviceResolver(DrawDeviceResolver resolver);

// Both transfer modes at once; 0 or -1.
int XlSetTxModes(PdlState& s, uint8_t mode);

// Device resolution (property 20), 600 when not given.
int32_t DeviceResolution(PdlState& s);

}  // namespace Qvpf
