// The installable-options dialog (its option list, product name, settings
// group and defaults) and the bidirectional-communication dialog (its
// switch, query button and result box). A change by hand empties the
// address a device query found.
#pragma once

#include <string>

#include "Button.h"
#include "ComboBoxes.h"
#include "EditBox.h"
#include "ListControls.h"
#include "SimpleControls.h"

namespace Qvpf {

class CCtrCreator;

class CListBox_OptionList : public CListBox {
 public:
  using CListBox::CListBox;
  void ApplyState() override;
  int OnCommand(CMsgInfo& message) override;
  void Redraw(int flags, bool valueChanged) override;
  void DrawStateIcon(DRAWITEMSTRUCT&) override {}
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  // The next selectable option of the current item's feature; true when
  // one was taken.
  virtual bool ToggleItem(CMsgInfo& message);
};

class CStaticText_ProductName : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int Update(CMsgInfo& message) override;
  bool IsLabelBold() override { return true; }
};

class CComboBox_SettingsToChange : public CComboBox {
 public:
  using CComboBox::CComboBox;
  int OnCommand(CMsgInfo& message) override;
  void Redraw(int flags, bool valueChanged) override;
};

class CButton_DefaultOptions : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

class CButton_GetprinterInfomation : public CButton {
 public:
  using CButton::CButton;
  int OnCommand(CMsgInfo& message) override;
  int AdjustStateForDataType(int state) override { return state; }
};

class CRadioButtons_BiDirectionalCommunication : public CRadioButtons_Option {
 public:
  using CRadioButtons_Option::CRadioButtons_Option;
  int OnCommand(CMsgInfo& message) override;
  virtual bool IsButtonChecked(const std::string& buttonName);
  virtual void QueryDevice();
};

class CEdit_ADCResult : public CEditBox {
 public:
  using CEditBox::CEditBox;
  int OnInit(CMsgInfo& message) override;
  int AdjustStateForDataType(int state) override { return state; }
  // The device's answer is shown, not typed: nothing to store.
  void KeepShownText() override {}
};

// The device query of both dialogs: the result text lands in "ADCResult".
void RunDeviceQuery(HWND dialog, IDataMgr* data);

CCtrlBase* CreateDeviceOptionControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
