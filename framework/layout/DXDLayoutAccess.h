// Description access with the two listings of layout elements.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "layout/LayoutInfo.h"

namespace Qvpf {

// A child listed with the table row its keyword matched.
struct LayoutChild {
  const LayoutElement* row;
  DxdNode node;
};

class CDXDLayoutAccess : public CDXDAccess {
 public:
  explicit CDXDLayoutAccess(CDeviceDescription_PlugIn* description = nullptr) : CDXDAccess(description) {}

  // The children of `parent` (null: the top) whose keyword is a table row of
  // `level`, or above it when `deeper` is set; grouped by row in table order,
  // in description order within a row (a keyword of two matching rows lists
  // its children twice). A child whose value an earlier sibling of its
  // keyword carries answers that sibling's handle, as FindChildByValue does.
  // Returns the number appended.
  virtual DWORD EnumElementNodes(const DxdNode* parent, LONG level, std::list<DxdNode>& out, bool deeper);
  // The same, each with its row.
  virtual DWORD EnumElementRows(const DxdNode* parent, LONG level, std::vector<LayoutChild>& out, bool deeper);
  // Their names: grouped by keyword in table order, or in description order.
  virtual bool EnumElementNames(const DxdNode* parent, LONG level, std::list<std::string>& out, bool deeper,
                                bool documentOrder);

 private:
  // One listed child: its row and its place in the chain, with the place of
  // the first sibling of its keyword and value.
  struct Listed {
    size_t row;
    size_t at;
    size_t first;
  };
  // The whole chain in one walk, sorted by row; false when the description
  // cannot list a chain in one walk.
  bool ListByRow(const DxdNode* parent, LONG level, bool deeper, std::vector<DxdChildEntry>& entries,
                 std::vector<Listed>& listed);
};

}  // namespace Qvpf
