// The boxes of the accounting dialog and of the user-details popup shown at
// the start of a job: the job owner's name and password, the account ID and
// the billing ID with its password, and the popup's OK button, dimmed while
// the entry that identifies the account is empty.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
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

class CButton_EnterUserDetailsOk : public CButton {
 public:
  using CButton::CButton;
  ~CButton_EnterUserDetailsOk() override;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_EnterUserDetailsOk> handler_;
};

CCtrlBase* MakeAccountingControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                 const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
