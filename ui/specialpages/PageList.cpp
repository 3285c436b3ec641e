/*
 * Reads typed page lists into ranges and checks them before use. Text is cut at commas into parts,
 * hyphens in a part are joined to their neighbours, and the part is cut at spaces into words that
 * yield the ranges. Open bounds are held as the two 32-bit limits until normalizing replaces them
 * with real pages. The check runs the same parser on one part at a time, so both read a list
 * alike.
 */
#include "PageList.h"

#include <string>

namespace Qvpf {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `at`, saturating at the 32-bit limit.
int32_t ReadNumber(const std::string& word, size_t& at) {
  int64_t value = 0;
  while (at < word.size() && IsDigit(word[at])) {
    value = value * 10 + (word[at] - '0');
    // Clamping at every digit keeps value * 10 + 9 well inside 64 bits however long the run is.
    if (value > kOpenEndPage) value = kOpenEndPage;
    ++at;
  }
  return static_cast<int32_t>(value);
}

void ReadWord(const std::string& word, std::vector<PageRange>& ranges) {
  size_t at = 0;
  while (at < word.size()) {
    if (word[at] == '-') {
      if (at + 1 < word.size() && IsDigit(word[at + 1])) {
        ++at;
        ranges.emplace_back(kOpenStartPage, ReadNumber(word, at));
      } else {
        ranges.emplace_back(kOpenStartPage, kOpenEndPage);
        ++at;
      }
    } else if (IsDigit(word[at])) {
      int32_t first = ReadNumber(word, at);
      // On leaving, at stands behind the last digit used, so a further hyphen starts a new range:
      // "3-5-7" gives (3, 5), then the hyphen before 7 gives (open start, 7).
      if (at >= word.size() || word[at] != '-') {
        ranges.emplace_back(first, first);
      } else if (at + 1 < word.size() && IsDigit(word[at + 1])) {
        ++at;
        ranges.emplace_back(first, ReadNumber(word, at));
      } else {
        // "8-" or "8--": open end; reading goes on at the second hyphen.
        ranges.emplace_back(first, kOpenEndPage);
        ++at;
      }
    } else {
      ++at;  // a stray character: passed over
    }
  }
}

// "3 - 5" becomes "3-5": spaces after and then before every hyphen go.
std::string JoinHyphens(std::string_view part) {
  std::string after;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == ' ' && !after.empty() && after.back() == '-') continue;
    after += part[i];
  }
  std::string joined;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == ' ') {
      size_t next = after.find_first_not_of(' ', i);
      if (next != std::string::npos && after[next] == '-') {
        // The loop's ++i then lands on the hyphen itself, dropping the whole run of spaces before
        // it.
        i = next - 1;
        continue;
      }
    }
    joined += after[i];
  }
  return joined;
}

}  // namespace

void ParsePageList(std::string_view text, std::vector<PageRange>& ranges) {
  size_t at = text.find_first_not_of(" ,");
  while (at != std::string_view::npos) {
    size_t end = text.find(',', at);
    // Joining must come before the cut at spaces, or "1 - 4" would fall into three words instead
    // of one range.
    std::string part = JoinHyphens(text.substr(at, end == std::string_view::npos ? text.npos : end - at));
    size_t w = 0;
    while (w < part.size()) {
      size_t stop = part.find(' ', w);
      if (stop == std::string::npos) stop = part.size();
      if (stop > w) ReadWord(part.substr(w, stop - w), ranges);
      w = stop + 1;
    }
    at = end == std::string_view::npos ? end : text.find_first_not_of(" ,", end);
  }
}

void NormalizePageRanges(std::vector<PageRange>& ranges, int32_t lastPage) {
  for (PageRange& range : ranges) {
    if (range.first == kOpenStartPage) range.first = 1;
    if (range.second == kOpenEndPage) range.second = lastPage;
  }
}

}  // namespace Qvpf

namespace Qvpf {

int CheckPageListText(std::string_view text, int32_t minPage, int32_t maxPage) {
  if (text.empty()) return 0;
  // A lone hyphen is a range with both bounds open, told apart below.
  bool digit = false;
  for (char c : text) digit = digit || IsDigit(c) || c == '-';
  if (!digit) return 2;
  for (size_t at = 0; at < text.size();) {
    if (!IsDigit(text[at])) {
      ++at;
      continue;
    }
    int64_t value = 0;
    bool huge = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      value = value * 10 + (text[at] - '0');
      // The flag is needed because the clamped value equals kOpenEndPage, which would pass if
      // maxPage were that large.
      if (value > kOpenEndPage) huge = true, value = kOpenEndPage;
    }
    if (huge || value < minPage || value > maxPage) return 3;
  }
  // Part by part as the list is read, so that the bounds of one part count
  // together.
  size_t at = text.find_first_not_of(" ,");
  while (at != std::string_view::npos) {
    size_t end = text.find(',', at);
    std::vector<PageRange> ranges;
    ParsePageList(text.substr(at, end == std::string_view::npos ? text.npos : end - at), ranges);
    // Counted over all ranges of the part: "-3 7-" has two open bounds and gives 5, while "-3, 7-"
    // has one in each part and gives 0.
    int open = 0;
    for (const PageRange& range : ranges) {
      bool openStart = range.first == kOpenStartPage, openEnd = range.second == kOpenEndPage;
      if (!openStart && !openEnd && range.second < range.first) return 4;
      if (openStart && ++open > 1) return 5;
      if (openEnd && ++open > 1) return 5;
    }
    at = end == std::string_view::npos ? end : text.find_first_not_of(" ,", end);
  }
  return 0;
}

}  // namespace Qvpf
