#include "layout/DXDLayoutAccess.h"

#include <algorithm>
#include <vector>

#include "layout/LayoutInfo.h"

namespace Qvpf {

namespace {

bool RowMatches(const LayoutElement& row, LONG level, bool deeper) {
  return row.level == level || (deeper && row.level > level);
}

}  // namespace

DWORD CDXDLayoutAccess::EnumElementNodes(const DxdNode* parent, LONG level, std::list<DxdNode>& out, bool deeper) {
  DWORD count = 0;
  for (const LayoutElement& row : kLayoutElements)
    if (RowMatches(row, level, deeper)) count += GetChildHandles(parent, row.keyword, out);
  return count;
}

bool CDXDLayoutAccess::EnumElementNames(const DxdNode* parent, LONG level, std::list<std::string>& out, bool deeper,
                                        bool documentOrder) {
  if (!documentOrder) {
    for (const LayoutElement& row : kLayoutElements)
      if (RowMatches(row, level, deeper)) GetValues(parent, row.keyword, out);
    return true;
  }
  // The entries of one chain are consecutive in the image, so entry numbers
  // give the description order. Matching the values of all children against
  // the element names instead would list an element twice when a sibling of
  // another keyword carries the same value.
  std::list<DxdNode> nodes;
  EnumElementNodes(parent, level, nodes, deeper);
  std::vector<DxdNode> sorted(nodes.begin(), nodes.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DxdNode& a, const DxdNode& b) { return a.entry < b.entry; });
  for (const DxdNode& node : sorted) {
    std::string name;
    if (node.entry != 0 && GetValue(node, name)) out.push_back(name);
  }
  return true;
}

}  // namespace Qvpf
