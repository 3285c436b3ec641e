// Small text helpers shared by the device models and features.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

namespace Qvpf {

// Leading blanks, an optional sign, then digits; 0 without digits. Values
// beyond 32 bits keep their low 32 bits.
inline LONG ParseDecimalText(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<LONG>(value);
}

}  // namespace Qvpf
