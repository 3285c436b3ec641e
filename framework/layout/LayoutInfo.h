// The layout element table and the record of one indexed layout element.
#pragma once

#include <string>

#include "description/DxdAccess.h"
#include "windows.h"

namespace Qvpf {

// One row of the element table: the type id picks the control class, the
// level says where the keyword may stand (1 top-level containers, 2 groups,
// 3 controls, 0 the root row, never searched).
struct LayoutElement {
  LONG typeId;
  LONG level;
  const char* keyword;
};

inline constexpr LayoutElement kLayoutElements[] = {
    {0, 0, "Root"},
    {1, 1, "*Tab:"},
    {2, 1, "*Dialog:"},
    {3, 1, "*PropSheet:"},
    {4, 1, "*PropPage:"},
    {24, 1, "*Menu:"},
    {27, 1, "*Tree:"},
    {24, 2, "*Menu:"},
    {25, 2, "*MenuItem:"},
    {26, 2, "*MenuSeparator:"},
    {27, 2, "*Tree:"},
    {28, 2, "*Node:"},
    {15, 2, "*RadioButtons:"},
    {16, 2, "*RadioButtonsWithGroup:"},
    {6, 2, "*StaticTextWithGroup:"},
    {5, 3, "*StaticText:"},
    {7, 3, "*StaticTextTitle:"},
    {8, 3, "*StaticTextDescription:"},
    {9, 3, "*ComboBox:"},
    {10, 3, "*IconicComboBox:"},
    {11, 3, "*ListBox:"},
    {12, 3, "*EditBox:"},
    {13, 3, "*EditComboBox:"},
    {14, 3, "*PushButton:"},
    {17, 3, "*RadioButton:"},
    {18, 3, "*CheckBox:"},
    {19, 3, "*SpinEditBox:"},
    {20, 3, "*Bitmap:"},
    {21, 3, "*ClickBitmap:"},
    {22, 3, "*DateTime:"},
    {23, 3, "*Slider:"},
    {29, 3, "*SubNode:"},
    {30, 3, "*StaticControl:"},
};
static_assert(sizeof(kLayoutElements) / sizeof(kLayoutElements[0]) == 33, "layout element table");

class CLayoutInfo {
 public:
  CLayoutInfo(const DxdNode& node, const CLayoutInfo* parent, const LayoutElement& element, std::string name)
      : node_(node), parent_(parent), element_(&element), name_(std::move(name)) {}
  CLayoutInfo(const CLayoutInfo&) = delete;
  CLayoutInfo& operator=(const CLayoutInfo&) = delete;
  virtual ~CLayoutInfo() = default;

  virtual const LayoutElement& GetElement() const { return *element_; }
  virtual const std::string& GetName() const { return name_; }

  const DxdNode& GetNode() const { return node_; }
  // Null for a level-1 element at the top of the description.
  const CLayoutInfo* GetParent() const { return parent_; }

 private:
  DxdNode node_;
  const CLayoutInfo* parent_;
  const LayoutElement* element_;
  std::string name_;
};

}  // namespace Qvpf
