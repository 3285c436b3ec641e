// The booklet trimmer's controls: the user sees and types the finished
// width (half the sheet's long edge less the amount cut), while "TrimWidth"
// keeps the amount. While the long edge is unknown the controls are dimmed
// and store nothing, so the user's amount survives.
#pragma once

#include <string>
#include <vector>

#include "DspInfo.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"

namespace Qvpf {

class CCtrCreator;

// Half the long edge in tenths of a millimetre: of the paper the setting
// named by "StandardPaperSize" holds while "BookletTrim" is not "Off", else
// of "TrimWidthLongEdgeSize". False when unreadable or 0.
bool GetTrimHalfEdge(IDataMgr* data, int& half);

// `pattern`'s "%s" places filled in order; empty when the result does not
// fit 128 characters with its terminator.
std::u16string FormatText128(std::u16string_view pattern, const std::vector<std::u16string>& args);
// A length of the trim controls without its sign, in the unit "Units" says,
// with the user's decimal separator.
std::u16string FormatTrimValue(IDataMgr* data, int value);
// Tenths of a millimetre to hundredths of an inch.
int ToHundredthsOfInch(int tenthsOfMm);

class CDspInfo_TrimWidth : public CDspInfo_Value {
 public:
  explicit CDspInfo_TrimWidth(IDataMgr* data) : CDspInfo_Value(data, nullptr) {}

  bool UpdateState() override;
  bool LoadValue() override;
  bool StoreValue() override;
  int GetMaxValue() const override;
  int GetMinValue() const override;
};

class CCheckBox_TrimWidth : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  int OnCommand(CMsgInfo& message) override;
};

class CSpinEditBox_TrimWidth : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_TrimWidth(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(owner, data, dialog, name, kSuffixLabel, 1, 10, true) {}
  bool Init(CToolTip* toolTip) override;
  void ShowRangeMessage() override;
};

// The accepted range of finished widths.
class CStaticText_DisplayTrimWidth : public CStaticText {
 public:
  using CStaticText::CStaticText;
  bool Init(CToolTip* toolTip) override;
  int Update(CMsgInfo& message) override;
  const std::u16string& GetLine() const { return line_; }

 private:
  std::u16string line_;
};

// The amount trimmed, in the feature's own message pattern.
class CStaticText_TrimmingSize : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int Update(CMsgInfo& message) override;
};

CCtrlBase* CreateTrimWidthControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
