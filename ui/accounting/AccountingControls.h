// The boxes of the accounting dialog and of the user-details popup shown at
// the start of a job: the job owner's name and password, the account ID and
// the billing ID with its password, and the popup's OK button, dimmed while
// the entry that identifies the account is empty.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "EditBox.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CCtrCreator;

// The "_Admin" member of a pair in administrator mode, else the "_User" one.
std::string AccountModeSetting(IDataMgr* data, const std::string& base);

class CEditBox_JobOwnerName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  int ApplyEditText(CMsgInfo& message) override;
  bool IsInRange(const std::u16string& text) override;
};

// Empty, or between the minimum and maximum length.
class CEditBox_JobOwnerNamePassword : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  bool IsInRange(const std::u16string& text) override;
};

// The billing ID enables its password box only while it is not empty.
class CEditBox_BillingID : public CEditBoxMBCS_UserID {
 public:
  using CEditBoxMBCS_UserID::CEditBoxMBCS_UserID;
  int ApplyEditText(CMsgInfo& message) override;
  bool IsInRange(const std::u16string& text) override;
};

// At least "MinDigitPasscode" characters.
class CEditBox_BillingIDPassword : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  bool Validate(CMsgInfo& message) override;
};

// The popup's boxes start empty and may mask what is typed.
class CEditBox_JobOwnerName_Popup : public CEditBox_JobOwnerName {
 public:
  using CEditBox_JobOwnerName::CEditBox_JobOwnerName;
  int OnInit(CMsgInfo& message) override;
  int ApplyEditText(CMsgInfo& message) override;
};
class CEditBox_BillingID_Popup : public CEditBox_BillingID {
 public:
  using CEditBox_BillingID::CEditBox_BillingID;
  int OnInit(CMsgInfo& message) override;
  int ApplyEditText(CMsgInfo& message) override;
};
class CEditBox_AccountID_Popup : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  int OnInit(CMsgInfo& message) override;
};

class CCstHandler_EnterUserDetailsOk : public CCstHandler_Override {
 public:
  CCstHandler_EnterUserDetailsOk(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

class CButton_EnterUserDetailsOk : public CHandlerOwningControl<CButton, CCstHandler_EnterUserDetailsOk> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// The accounting system: "UseTool" is hidden while the outside credential
// component (or the "QV" feature set) is missing.
class CCstHandler_AccountingSystem : public CCstHandler_Override {
 public:
  CCstHandler_AccountingSystem(ICstHandler* inner, bool toolAvailable)
      : CCstHandler_Override(inner), toolAvailable_(toolAvailable) {}
  bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                             CCstOptionsInfo& options) override;

 private:
  bool toolAvailable_;
};

class CComboBox_AccountingSystem : public CHandlerOwningControl<CComboBox, CCstHandler_AccountingSystem> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
  bool Init(CToolTip* toolTip) override;

 protected:
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, toolAvailable_);
  }
  CCstHandler_AccountingSystem* MakeHandler(ICstHandler* inner) override {
    return NewHandler<CCstHandler_AccountingSystem>(inner);
  }

 private:
  bool toolAvailable_ = false;
};

// Any accepted change of how the owner is named empties the owner password
// of the current account mode, silently.
class CCstHandler_SpecifyJobOwnerName_ComboBox : public CCstHandler_Override {
 public:
  CCstHandler_SpecifyJobOwnerName_ComboBox(ICstHandler* inner, IDataMgr* data)
      : CCstHandler_Override(inner), data_(data) {}
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

 private:
  IDataMgr* data_;
};

class CComboBox_SpecifyJobOwnerName
    : public CHandlerOwningControl<CComboBox, CCstHandler_SpecifyJobOwnerName_ComboBox> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// The owner name of the accounting dialog: bound to "JobOwnerName_LoginName"
// it shows the login name, read-only.
class CEditBox_JobOwnerName_Init : public CEditBox_JobOwnerName {
 public:
  using CEditBox_JobOwnerName::CEditBox_JobOwnerName;
  void OnInfoChanged(int flags, bool valueChanged) override;
  int Update(CMsgInfo& message) override;
  bool Validate(CMsgInfo& message) override;

  const std::u16string& GetLoginName() const { return loginName_; }

 private:
  bool BoundToLoginName() const { return GetFeatureName() == "JobOwnerName_LoginName"; }
  std::u16string loginName_;
};

// The login name cut to `maximum` bytes of the code page, whole characters
// only; string 13076 when the user name cannot be read.
std::u16string AccountLoginName(IDataMgr* data, int maximum);

// Without the right to change the printer's settings, in user mode, the
// defaults button restores the user's own account settings only.
class CButton_DefaultAccounting : public CButton {
 public:
  using CButton::CButton;
  int GetState() override;
  int OnDefault() override;

 private:
  bool RestoresUserSettings();
};

CCtrlBase* MakeAccountingControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                 const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
