// The arithmetic of booklets: sub-booklets of a long document, the sides of
// one, and which logical page goes to which half of which side.
#pragma once

#include <cstdint>

namespace Qvpf {

// A half with no page on it.
constexpr uint16_t kBookletBlank = 65436;

struct BookletSubset {
  uint16_t first = 0, last = 0;
};

// Number of sub-booklets of at most `sheetsPerSubset` sheets; fills `out`
// (that many elements) when given, last sub-booklet first with `reverse`.
int32_t SplitBookletSubsets(int32_t pageCount, bool reverse, int32_t sheetsPerSubset, BookletSubset* out);
int32_t BookletPagesPerSubset(int32_t first, int32_t last, bool cover);
uint16_t BookletPagePosition(int32_t first, int32_t last, int32_t side, int32_t binding, int32_t half,
                             int32_t direction, bool cover);

}  // namespace Qvpf
