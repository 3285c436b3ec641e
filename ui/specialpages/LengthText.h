// Lengths held in micrometres and in 1/100000 inch side by side, rounded and
// written in millimetres, inches or points without converting a rounded
// value twice.
#pragma once

#include <cstdint>

namespace Qvpf {

struct LengthValue {
  char separator = '.';
  uint32_t micrometres = 0;
  uint32_t inch100000 = 0;
  bool roundHalfUp = false;
};

enum LengthUnit : int32_t { kUnitMicrometres = 0, kUnitMillimetres = 1, kUnitInches = 2, kUnitPoints = 3 };

// In the unit's source scale: micrometres (units 0, 1), 1/100000 inch (2),
// 1/100000 point (3). Half a unit of the last shown decimal is added when
// rounding. Computed in 64 bits, so long papers in points do not wrap.
// Throws std::invalid_argument "Unknown aUnit(%d).\n" for other units.
uint64_t RoundLengthInUnit(const LengthValue& value, int32_t decimals, int32_t unit);

// The text of the length with 0 to 5 decimals; false with nothing written
// for other decimals. Throws as RoundLengthInUnit for an unknown unit.
bool FormatLengthInUnit(const LengthValue& value, char (&buffer)[64], int32_t decimals, int32_t unit);

}  // namespace Qvpf
