// Reads every entry of a loaded description through the query calls its
// users make (values, child chains, keyword searches, cached arrays).
#pragma once

#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"

namespace QvFuzz {

inline void WalkDescription(Qvpf::CDeviceDescription_PlugIn_bin& d) {
  using Qvpf::DxdNode;
  const DWORD count = d.Image().GetEntryCount();
  std::vector<DxdNode> found;
  std::vector<std::string> values;
  d.FindAll(nullptr, "*Feature:", found);
  const char* const* array = nullptr;
  DWORD n = 0;
  d.GetValueArrayCached(nullptr, &array, &n, "*", true);
  // Every entry as a parent; bounded so that a large input stays fast.
  for (DWORD i = 1; i < count && i < 2048; ++i) {
    DxdNode node{nullptr, i};
    const char* value = nullptr;
    DWORD length = 0;
    d.GetValue(&node);
    d.GetValueAndLength(&node, &value, &length);
    DxdNode child;
    d.GetFirstChild(&node, &child);
    values.clear();
    d.GetValues(&node, values, "*", true);
    found.clear();
    d.FindAll(&node, "*Option:", found);
    d.FindChild(&node, &child, "*Name:", 0);
    d.FindChildByValue(&node, &child, "*Option:", "On");
    d.GetNthValue(&node, &value, &length, "*DefaultOption:", 0);
    if (value) {
      std::vector<std::string> items;
      d.SplitList(value, items);
    }
  }
}

}  // namespace QvFuzz
