// Items of how the finished job leaves the device: the face and order of
// the sheets (FACE), offset stacking (JOBOFFSET, OCSN), booklet trim (TRMR),
// square fold (SQFD), mixed-size rotation (MSDA) and documents in sequence
// (MDOC). They stand in both item lists.
#pragma once

#include <vector>

#include "pjl/PjlAttr_Media.h"

namespace Qvpf {

QV_TABLE_ITEM(CPjlAttr_OutputFace)
QV_TABLE_ITEM(CPjlAttr_BookletTrim)
QV_TABLE_ITEM(CPjlAttr_SquareFold)
QV_TABLE_ITEM(CPjlAttr_MixedSizeOrientation)
QV_TABLE_ITEM(CPjlAttr_NumberInSequence)

class CPjlAttr_OffsetStacking : public CPjlTableItem {
 public:
  using CPjlTableItem::CPjlTableItem;
  void Generate(std::string& out) override;

 protected:
  // The option names a description macro yields for `feature`; false when
  // the macro does not evaluate (no description, unknown macro).
  virtual bool EvaluateMacro(const std::string& macro, const std::string& feature, std::vector<std::string>& names);

 private:
  bool LargeStackAccepts();
};

}  // namespace Qvpf
