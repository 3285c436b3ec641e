// Description access with the two listings of layout elements.
#pragma once

#include <list>
#include <string>

#include "description/DxdAccess.h"

namespace Qvpf {

class CDXDLayoutAccess : public CDXDAccess {
 public:
  explicit CDXDLayoutAccess(CDeviceDescription_PlugIn* description = nullptr) : CDXDAccess(description) {}

  // The children of `parent` (null: the top) whose keyword is a table row of
  // `level`, or above it when `deeper` is set; grouped by row in table order.
  // Returns the number appended.
  virtual DWORD EnumElementNodes(const DxdNode* parent, LONG level, std::list<DxdNode>& out, bool deeper);
  // Their names: grouped by keyword in table order, or in description order.
  virtual bool EnumElementNames(const DxdNode* parent, LONG level, std::list<std::string>& out, bool deeper,
                                bool documentOrder);
};

}  // namespace Qvpf
