// The e-mail job-confirmation and URL dialogs: one address box each, whose
// OK button can be pressed only while the address is not empty.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "DialogSpecificControls.h"
#include "EditBox.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CCtrCreator;

// Enables the dialog's OK button exactly while the box holds text.
class CEditBox_AddressBase : public CEditBoxSBCS {
 public:
  CEditBox_AddressBase(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                       const char* okButton)
      : CEditBoxSBCS(owner, data, dialog, name), okButton_(okButton) {}
  int ApplyEditText(CMsgInfo& message) override;

 private:
  const char* okButton_;
};

class CEditBox_EmailAddress : public CEditBox_AddressBase {
 public:
  CEditBox_EmailAddress(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CEditBox_AddressBase(owner, data, dialog, name, "BTN_D027_OK") {}
  // Item 3604 is a way out: leaving the box for it checks nothing.
  bool IsCancelling() override;
  // A hot key leaves for item 3604 instead of checking the address.
  bool AllowHotKey(CMsgInfo& message) override;
};

class CEditBox_URL : public CEditBox_AddressBase {
 public:
  CEditBox_URL(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CEditBox_AddressBase(owner, data, dialog, name, "BTN_D075_OK") {}
};

// Dims the OK button while the stored address is empty (or unreadable).
class CCstHandler_AddressOk : public CCstHandler_Override {
 public:
  CCstHandler_AddressOk(ICstHandler* inner, IDataMgr* data, const char* address)
      : CCstHandler_Override(inner), data_(data), address_(address) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
  const char* address_;
};

// The e-mail and URL dialogs' OK buttons, each over its own address.
class CCstHandler_EmailAddressOk : public CCstHandler_AddressOk {
 public:
  CCstHandler_EmailAddressOk(ICstHandler* inner, IDataMgr* data) : CCstHandler_AddressOk(inner, data, "EMailAddress") {}
};
class CCstHandler_URLOk : public CCstHandler_AddressOk {
 public:
  CCstHandler_URLOk(ICstHandler* inner, IDataMgr* data) : CCstHandler_AddressOk(inner, data, "SpecifyURL") {}
};

class CButton_EmailAddressOk : public CHandlerOwningControl<CButton, CCstHandler_EmailAddressOk> {
 public:
  CButton_EmailAddressOk(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                         const std::string& scope)
      : CHandlerOwningControl(owner, data, dialog, name, scope, 0) {}
};
class CButton_URLOk : public CHandlerOwningControl<CButton, CCstHandler_URLOk> {
 public:
  CButton_URLOk(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, const std::string& scope)
      : CHandlerOwningControl(owner, data, dialog, name, scope, 0) {}
};

CCtrlBase* MakeAddressControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
