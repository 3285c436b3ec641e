/*
 * Turns a length into decimal text using integers only. The unit selects which stored measure is
 * the source, half of the last shown decimal is added if asked for, and the formatter then splits
 * the result into whole and fraction, cutting off the digits beyond.
 */
#include "LengthText.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace Qvpf {
namespace {

uint64_t PowerOf10(int32_t exponent) {
  uint64_t value = 1;
  for (int32_t i = 0; i < exponent; ++i) value *= 10;
  return value;
}

}  // namespace

uint64_t RoundLengthInUnit(const LengthValue& value, int32_t decimals, int32_t unit) {
  uint64_t source;
  int32_t digits;  // digits of one whole unit's scale, minus 1
  switch (unit) {
    case kUnitMicrometres: source = value.micrometres, digits = decimals; break;
    case kUnitMillimetres: source = value.micrometres, digits = 3; break;
    case kUnitInches: source = value.inch100000, digits = 5; break;
    case kUnitPoints: source = uint64_t{value.inch100000} * 72, digits = 5; break;
    default: throw std::invalid_argument("Unknown aUnit(%d).\n");
  }
  if (!value.roundHalfUp) return source;
  int32_t k = digits - decimals;
  // Working at ten times the scale keeps the half whole. For 215950 micrometres as millimetres
  // with 1 decimal, k is 2: (2159500 + 500) / 10 = 216000, shown as 216.0.
  return (10 * source + 5 * (k > 0 ? PowerOf10(k) : 1)) / 10;
}

bool FormatLengthInUnit(const LengthValue& value, char (&buffer)[64], int32_t decimals, int32_t unit) {
  if (decimals < 0 || decimals > 5) return false;
  uint64_t rounded = RoundLengthInUnit(value, decimals, unit);
  uint64_t scale = unit == kUnitMillimetres ? 1000 : unit == kUnitMicrometres ? 1 : 100000;
  int32_t scaleDigits = unit == kUnitMillimetres ? 3 : 5;
  uint64_t whole = rounded / scale;
  if (decimals == 0) {
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, whole);
  } else {
    uint64_t fraction =
        unit == kUnitMicrometres ? 0 : (rounded % scale) / PowerOf10(scaleDigits > decimals ? scaleDigits - decimals : 0);
    // The fraction is padded with leading zeros to the decimals asked for, so 5 with 2 decimals
    // reads 05.
    std::snprintf(buffer, sizeof buffer, "%" PRIu64 "%c%0*" PRIu64, whole, value.separator, static_cast<int>(decimals),
                  fraction);
  }
  buffer[63] = 0;
  return true;
}

}  // namespace Qvpf
