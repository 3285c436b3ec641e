// A 64-bit hash of a short text for the description's own tables (the
// parser's chain indexes, the compiler's string numbers): eight bytes a
// step. Not stored anywhere: only lookups depend on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Qvpf {

inline uint64_t MixHash(uint64_t h) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  h *= kMul;
  return h ^ (h >> 29);
}

inline uint64_t TextHash(std::string_view text) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = uint64_t(text.size()) * kMul;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  if (n) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMul;
  }
  return MixHash(h);
}

}  // namespace Qvpf
