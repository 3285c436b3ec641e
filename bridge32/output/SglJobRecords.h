// The prepared block of per-output job records of a marked job (escape
// 0x502F): a head, then one entry per output, of which the product takes a
// job record with each marked output. Depends on nothing of the 32-bit
// bridge, so the 64-bit fuzz build reads blocks with it too.
#pragma once

#include <cstdint>

#include "windows.h"

namespace Rk {

inline constexpr DWORD kSglJobRecordHead = 4;
inline constexpr DWORD kSglJobRecordEntry = 68;
// The job record the product takes with each marked output.
inline constexpr DWORD kSglJobRecordSize = 64;

// The entry of output n (1 to count) in a block of `length` bytes; null when
// there is no block, n is no output of the count, or the block is too short
// for every output (its entries would be read past its end). Counted in 64
// bits: a product's count must not wrap the bound.
inline const BYTE* SglJobRecordEntry(const BYTE* block, DWORD length, DWORD n, DWORD count) {
  if (!block || n == 0 || n > count) return nullptr;
  if (uint64_t(length) < kSglJobRecordHead + uint64_t(kSglJobRecordEntry) * count) return nullptr;
  return block + kSglJobRecordHead + uint64_t(kSglJobRecordEntry) * (n - 1);
}

}  // namespace Rk
