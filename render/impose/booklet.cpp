#include "booklet.h"

namespace Qvpf {

int32_t SplitBookletSubsets(int32_t pageCount, bool reverse, int32_t sheetsPerSubset, BookletSubset* out) {
  if (pageCount <= 0 || sheetsPerSubset <= 0) return 0;
  int32_t sheets = (pageCount + 3) / 4;
  int32_t count = (sheets + sheetsPerSubset - 1) / sheetsPerSubset;
  if (!out) return count;
  int32_t q = sheets / count, r = sheets % count;
  int32_t first = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t taken = i < r ? q + 1 : q;
    int32_t last = first + 4 * taken - 1;
    if (last > pageCount - 1) last = pageCount - 1;
    BookletSubset& slot = out[reverse ? count - 1 - i : i];
    slot.first = static_cast<uint16_t>(first);
    slot.last = static_cast<uint16_t>(last);
    first = last + 1;
  }
  return count;
}

int32_t BookletPagesPerSubset(int32_t first, int32_t last, bool cover) {
  if (!cover || first != 0) return 2 * ((last - first + 4) / 4);
  return 2 * ((last + 6) / 4) - 1;
}

uint16_t BookletPagePosition(int32_t f, int32_t l, int32_t j, int32_t b, int32_t h, int32_t t, bool c) {
  int32_t n = BookletPagesPerSubset(f, l, c);
  int32_t page;
  if (t == 0) {
    int32_t k = (f == 0 && n == j + 1 && c) ? j + 1 : j;
    bool outer = ((k % 2 == 1) != (b == 1)) != (h == 1);
    page = outer ? f + n - 1 - j : f + n + j;
  } else {
    int32_t k = (f == 0 && c && j != 0) ? j + 1 : j;
    bool outer = ((k % 2 == 1) != (b == 1)) != (h == 1);
    page = outer ? f + 2 * n - j - 1 : f + j;
  }
  if (page > l || page < 0) return kBookletBlank;
  return static_cast<uint16_t>(page);
}

}  // namespace Qvpf
