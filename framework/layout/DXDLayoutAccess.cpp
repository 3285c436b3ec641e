#include "layout/DXDLayoutAccess.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace Qvpf {

namespace {

constexpr size_t kRows = std::size(kLayoutElements);
// A set of table rows, one bit a row.
using RowSet = uint64_t;
static_assert(kRows <= 64, "a row set holds every row");

bool RowMatches(const LayoutElement& row, LONG level, bool deeper) {
  return row.level == level || (deeper && row.level > level);
}

RowSet MatchingRows(LONG level, bool deeper) {
  RowSet rows = 0;
  for (size_t r = 0; r < kRows; ++r)
    if (RowMatches(kLayoutElements[r], level, deeper)) rows |= RowSet(1) << r;
  return rows;
}

// The table's keywords in byte order, each with its rows: most keywords of
// a chain are attributes, no row's, told so in a few comparisons.
struct KeywordRows {
  const char* keyword;
  RowSet rows;
};
const std::vector<KeywordRows>& SortedKeywords() {
  static const std::vector<KeywordRows> sorted = [] {
    std::vector<KeywordRows> out;
    for (size_t r = 0; r < kRows; ++r) {
      auto same = std::find_if(out.begin(), out.end(), [&](const KeywordRows& k) {
        return std::strcmp(k.keyword, kLayoutElements[r].keyword) == 0;
      });
      if (same == out.end()) same = out.insert(out.end(), KeywordRows{kLayoutElements[r].keyword, 0});
      same->rows |= RowSet(1) << r;
    }
    std::sort(out.begin(), out.end(),
              [](const KeywordRows& a, const KeywordRows& b) { return std::strcmp(a.keyword, b.keyword) < 0; });
    return out;
  }();
  return sorted;
}

RowSet RowsOfKeyword(const char* keyword) {
  const std::vector<KeywordRows>& sorted = SortedKeywords();
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), keyword, [](const KeywordRows& k, const char* text) {
    return std::strcmp(k.keyword, text) < 0;
  });
  return found != sorted.end() && std::strcmp(found->keyword, keyword) == 0 ? found->rows : 0;
}

// The per-row listing the one walk replaces; for a description that cannot
// list a chain in one walk.
template <class Nodes>
DWORD NodesRowByRow(CDXDAccess& access, const DxdNode* parent, LONG level, bool deeper, Nodes& out) {
  DWORD count = 0;
  for (const LayoutElement& row : kLayoutElements)
    if (RowMatches(row, level, deeper)) count += access.GetChildHandles(parent, row.keyword, out);
  return count;
}

}  // namespace

// A chain holds a few kinds of keyword out of the table's thirty, so the
// rows are found once per kind met (keyword texts are shared, so a pointer
// seen before tells its rows) and each kind's children are gathered in one
// pass over the walk.
bool CDXDLayoutAccess::ListByRow(const DxdNode* parent, LONG level, bool deeper, std::vector<DxdChildEntry>& entries,
                                 std::vector<Listed>& listed) {
  if (!description_ || !description_->GetChildEntries(parent, entries)) return false;
  const RowSet wanted = MatchingRows(level, deeper);
  if (wanted == 0 || entries.empty()) return true;
  std::vector<std::pair<const char*, RowSet>> kinds;
  std::vector<RowSet> rows(entries.size());
  RowSet present = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* keyword = entries[i].keyword;
    auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == keyword; });
    if (kind == kinds.end()) kind = kinds.insert(kinds.end(), {keyword, RowsOfKeyword(keyword) & wanted});
    rows[i] = kind->second;
    present |= rows[i];
  }
  // Distinct keywords match disjoint rows: the same rows, the same keyword.
  std::vector<size_t> first(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    first[i] = i;
    if (rows[i] == 0) continue;
    const DxdChildEntry& e = entries[i];
    for (size_t j = 0; j < i; ++j) {
      const DxdChildEntry& s = entries[j];
      if (rows[j] == rows[i] && s.valueKey == e.valueKey && (s.value == e.value || std::strcmp(s.value, e.value) == 0)) {
        first[i] = j;
        break;
      }
    }
  }
  for (size_t r = 0; r < kRows; ++r) {
    const RowSet bit = RowSet(1) << r;
    if (!(present & bit)) continue;
    for (size_t i = 0; i < entries.size(); ++i)
      if (rows[i] & bit) listed.push_back(Listed{r, i, first[i]});
  }
  return true;
}

DWORD CDXDLayoutAccess::EnumElementNodes(const DxdNode* parent, LONG level, std::list<DxdNode>& out, bool deeper) {
  std::vector<DxdChildEntry> entries;
  std::vector<Listed> listed;
  if (!ListByRow(parent, level, deeper, entries, listed)) return NodesRowByRow(*this, parent, level, deeper, out);
  for (const Listed& l : listed) out.push_back(DxdNode{nullptr, entries[l.first].entry});
  return static_cast<DWORD>(listed.size());
}

DWORD CDXDLayoutAccess::EnumElementRows(const DxdNode* parent, LONG level, std::vector<LayoutChild>& out,
                                        bool deeper) {
  std::vector<DxdChildEntry> entries;
  std::vector<Listed> listed;
  if (ListByRow(parent, level, deeper, entries, listed)) {
    for (const Listed& l : listed) out.push_back(LayoutChild{&kLayoutElements[l.row], DxdNode{nullptr, entries[l.first].entry}});
    return static_cast<DWORD>(listed.size());
  }
  DWORD count = 0;
  for (const LayoutElement& row : kLayoutElements) {
    if (!RowMatches(row, level, deeper)) continue;
    std::vector<DxdNode> nodes;
    count += GetChildHandles(parent, row.keyword, nodes);
    for (const DxdNode& node : nodes) out.push_back(LayoutChild{&row, node});
  }
  return count;
}

bool CDXDLayoutAccess::EnumElementNames(const DxdNode* parent, LONG level, std::list<std::string>& out, bool deeper,
                                        bool documentOrder) {
  std::vector<DxdChildEntry> entries;
  std::vector<Listed> listed;
  const bool walked = ListByRow(parent, level, deeper, entries, listed);
  if (!documentOrder) {
    if (walked) {
      for (const Listed& l : listed) out.push_back(entries[l.at].value);
      return true;
    }
    for (const LayoutElement& row : kLayoutElements)
      if (RowMatches(row, level, deeper)) GetValues(parent, row.keyword, out);
    return true;
  }
  // The entries of one chain are consecutive in the image, so entry numbers
  // give the description order. Matching the values of all children against
  // the element names instead would list an element twice when a sibling of
  // another keyword carries the same value.
  if (walked) {
    // A child answering an earlier sibling's handle stands at that sibling's
    // place, as its handle sorts.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.first < b.first; });
    for (const Listed& l : listed) out.push_back(entries[l.first].value);
    return true;
  }
  std::vector<DxdNode> sorted;
  NodesRowByRow(*this, parent, level, deeper, sorted);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DxdNode& a, const DxdNode& b) { return a.entry < b.entry; });
  for (const DxdNode& node : sorted) {
    std::string name;
    if (node.entry != 0 && GetValue(node, name)) out.push_back(name);
  }
  return true;
}

}  // namespace Qvpf
