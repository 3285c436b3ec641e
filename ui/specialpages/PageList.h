// Page lists such as "1,3,5-7" as the user types them for inserts and
// exception ranges, read into ordered (first page, last page) ranges.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace Qvpf {

using PageRange = std::pair<int32_t, int32_t>;
constexpr int32_t kOpenStartPage = std::numeric_limits<int32_t>::min();
constexpr int32_t kOpenEndPage = std::numeric_limits<int32_t>::max();

// Appends the ranges of `text` in text order: "-3" is (open start, 3), "8-"
// (8, open end), "3-5-7" (3,5) and (open start, 7). Numbers past 32 bits
// saturate; any other character is passed over.
void ParsePageList(std::string_view text, std::vector<PageRange>& ranges);

// An open start becomes page 1 and an open end `lastPage`, so that nothing
// downstream walks a range out to the 32-bit limits.
void NormalizePageRanges(std::vector<PageRange>& ranges, int32_t lastPage);

}  // namespace Qvpf

namespace Qvpf {

// The checks of a typed page list after the edit's character check:
// 0 valid or empty, 2 neither digit nor hyphen, 3 a number outside minPage..maxPage (a digit
// run too long for 32 bits counts as outside), 4 a range ending below its
// start, 5 two open bounds within one comma-separated part.
int CheckPageListText(std::string_view text, int32_t minPage, int32_t maxPage);

}  // namespace Qvpf
