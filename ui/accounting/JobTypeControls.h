// The job type, its set-up button and the number of copies of the basic
// tab (sample printing needs at least two copies), and the boxes of the
// image-options tab and the mailbox dialog that show or take one number.
#pragma once

#include <string>

#include "Button.h"
#include "ComboBoxes.h"
#include "ListControls.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"
#include "SummaryBox.h"

namespace Qvpf {

class CCtrCreator;

// "SamplePrint" is not applied while "Copies" is 1.
class CComboBox_JobType : public CComboBox {
 public:
  using CComboBox::CComboBox;
  int OnSelChange(CMsgInfo& message) override;
};

// Opens the chosen job type's dialog; a customised or pre-configured
// secure or sample print falls back to normal printing when the dialog is
// cancelled without a user ID.
class CButton_JobType : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  void OpenButtonDialog(const std::string& dialogName) override;
  // Whether the job-type opener runs the dialog.
  bool UsesJobTypeOpener();
};

// One copy cannot be chosen in sample print.
class CSpinEditBox_Copies : public CSpinEditBox {
 public:
  using CSpinEditBox::CSpinEditBox;
  int OnDeltaPos(CMsgInfo& message) override;
  bool IsInvalidInput(std::u16string& text) override;
  void ShowRangeMessage() override;

 private:
  bool IsSamplePrint();
  void ShowNotAllowed();
};

// The print position in words: whether it is specified and, when adjusted,
// the two shifts in the user's unit.
class CEditBox_ImageShiftSummary : public CEditBox_Summary {
 public:
  CEditBox_ImageShiftSummary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                             unsigned short fractionDigits = 1)
      : CEditBox_Summary(owner, data, dialog, name), fractionDigits_(fractionDigits) {}
  int Update(CMsgInfo& message) override;
  // Tenths of a millimetre as the text the box shows, without the unit.
  std::u16string FormatTenths(int value);
  bool IsInches();
  int ToDisplayUnits(int value);

 private:
  unsigned short fractionDigits_;
};

// The slider's five tick labels follow its state.
class CSliderCtrl_AppZoomValue : public CSliderCtrl {
 public:
  using CSliderCtrl::CSliderCtrl;
  void ApplyState() override;
};

// The toner-save title follows the control the layout binds it to.
class CCheckBox_TonerSave : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  void ApplyState() override;
};
class CComboBox_TonerSave : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void ApplyState() override;
};

// A mailbox number: digits only, an empty box is 0 and 0 shows empty.
class CEditBox_MailBoxNumber : public CEditBox_Value {
 public:
  using CEditBox_Value::CEditBox_Value;
  void SetText(const std::u16string& text) override;
  bool IsInvalidInput(std::u16string& text) override;
};

CCtrlBase* MakeJobTypeControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
