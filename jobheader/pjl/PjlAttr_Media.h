// Items of the media and the paper path: paper types (MSIP, APSP), the tab
// side (TABD), size mismatch (PSMD), manual duplex (BINDING, IWAMANUALDUP,
// IWASIDE2START, IWAJAMRECOVERY), the booklet count (BKTP), the bypass feed
// edge (PAPERDIRECTION), tray substitution (SPSE), interleaf sheets
// (SLIPSHEET, SLIPSHEETFEEDER), the separator tray (SPRT), the input tray
// (INPT) and the media colour (MEDIACOLOR).
#pragma once

#include "pjl/PjlAttribute.h"

namespace Qvpf {

// Shared tests of the table-driven items.
class CPjlTableItem : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;

 protected:
  bool IsFaxOrForm();
  // PDL kind is not PostScript and the job is neither a fax nor a form.
  bool IsPrintPath();
  // An integer setting; false (and 0) when the read fails.
  bool ReadInteger(const char* feature, LONG& value);
  // The manual-duplex items' shared test: the model offers it and
  // "ManualDuplex" can be read.
  bool ReadManualDuplex(std::string& choice);
};

// The device's value of a paper-type option; null for none. `forJob` leaves
// out the backside envelope, which the job's paper type does not take.
const char* PaperTypeValue(const std::string& option, bool forJob);

#define QV_TABLE_ITEM(name)                   \
  class name : public CPjlTableItem {         \
   public:                                    \
    using CPjlTableItem::CPjlTableItem;       \
    void Generate(std::string& out) override; \
  };

QV_TABLE_ITEM(CPjlAttr_BypassPaperType)
QV_TABLE_ITEM(CPjlAttr_PaperType)
QV_TABLE_ITEM(CPjlAttr_TabStockSide)
QV_TABLE_ITEM(CPjlAttr_PaperSizeMismatch)
QV_TABLE_ITEM(CPjlAttr_ManualDuplexBinding)
QV_TABLE_ITEM(CPjlAttr_ManualDuplexSide2)
QV_TABLE_ITEM(CPjlAttr_JamRecovery)
QV_TABLE_ITEM(CPjlAttr_BookletCount)
QV_TABLE_ITEM(CPjlAttr_PaperDirection)
QV_TABLE_ITEM(CPjlAttr_TraySubstitution)
QV_TABLE_ITEM(CPjlAttr_InterleafSheet)
QV_TABLE_ITEM(CPjlAttr_SeparatorTray)
QV_TABLE_ITEM(CPjlAttr_InputTray)
QV_TABLE_ITEM(CPjlAttr_MediaColor)

}  // namespace Qvpf
