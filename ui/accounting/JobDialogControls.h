// The edit boxes of the dialogs that hold a job on the device (secure,
// sample and mailbox print): the user ID, the passcode and the document name.
#pragma once

#include <string>

#include "EditBox.h"

namespace Qvpf {

class CCtrCreator;

// The user ID: cut to the device's byte length while typing; an empty ID
// empties the passcode and dims its edit and label.
class CEditBox_SecurePrintUserID : public CEditBoxMBCS_UserID {
 public:
  CEditBox_SecurePrintUserID(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                             const char* passcodeEdit = "EDT_D002_SecurePrintPasscode")
      : CEditBoxMBCS_UserID(owner, data, dialog, name), passcodeEdit_(passcodeEdit) {}

  int ApplyEditText(CMsgInfo& message) override;
  bool IsInRange(const std::u16string& text) override;

 private:
  const char* passcodeEdit_;
};

class CEditBox_PrivateMailboxUserID : public CEditBox_SecurePrintUserID {
 public:
  CEditBox_PrivateMailboxUserID(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CEditBox_SecurePrintUserID(owner, data, dialog, name, "EDT_D092_SecurePrintPasscode") {}
};

// The passcode: besides the box's own rules, at least "MinDigitPasscode"
// characters.
class CEditBox_SecurePrintPasscode : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;

  bool Validate(CMsgInfo& message) override;
  int ApplyEditText(CMsgInfo& message) override;
};

// The name of a document kept on the device; refused texts get the user-ID
// box's message.
class CEditBoxMBCS_DocName : public CEditBoxMBCS_UserID {
 public:
  using CEditBoxMBCS_UserID::CEditBoxMBCS_UserID;

  int ApplyEditText(CMsgInfo& message) override;
};

// Enables or dims a layout control's edit ("Resource") and its label
// ("Title"); nothing for items the dialog lacks.
void EnableLayoutControl(IDataMgr* data, HWND dialog, const std::string& element, bool enable);

// The catalogue row of these boxes.
CCtrlBase* MakeJobDialogControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
