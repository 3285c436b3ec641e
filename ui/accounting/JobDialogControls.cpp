/*
 * Edit boxes for the user ID, passcode and document name of held jobs, made by element name. On a
 * text update a box cuts its window to a byte limit and runs the base class's handling, which the
 * user ID box extends by clearing and dimming the passcode box. Checking is separate: the user ID
 * box overrides the range test, the passcode box the whole validation with its own message.
 */
#include "JobDialogControls.h"

#include <cstring>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "constraints/CstMessage54Minimum.h"
#include "model/SettingTests.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Without a device model manager, bytes are counted in the system's ANSI code page.
UINT DescriptionCodePage(IDataMgr* data) {
  IDeviceModelMgr* manager = data ? data->GetDeviceModelMgr() : nullptr;
  return manager ? GetDeviceCodePage(*manager) : GetACP();
}

// Cuts the window's text to the byte limit of the bound feature; true when
// it was cut (the window then holds the cut text).
bool CutWindowText(CEditBox& box, IDataMgr* data) {
  std::u16string text;
  box.GetText(text);
  CDspInfo* info = box.GetDspInfo();
  const int maximum = info ? info->GetMaxLength() : 0;
  // A missing description or a maximum below 1 is passed as 0. With a limit of 8, "abcdefghij"
  // becomes "abcdefgh"; text that fits never reaches SetText, which also ends the update that
  // SetText sets off.
  if (!TruncateToByteLength(text, DescriptionCodePage(data), static_cast<DWORD>(maximum > 0 ? maximum : 0)))
    return false;
  box.SetText(text);
  return true;
}

}  // namespace

void EnableLayoutControl(IDataMgr* data, HWND dialog, const std::string& element, bool enable) {
  if (!dialog) return;
  for (const char* attribute : {"Resource", "Title"}) {
    const LONG id = LayoutResourceId(data, element, attribute);
    if (id == 0) continue;
    if (HWND item = GetDlgItem(dialog, static_cast<int>(id))) EnableWindow(item, enable ? TRUE : FALSE);
  }
}

int CEditBox_SecurePrintUserID::ApplyEditText(CMsgInfo& message) {
  CEditBox::ApplyEditText(message);
  // A cut text comes back here through the window's update and is stored then.
  CutWindowText(*this, data_);
  std::u16string text;
  GetText(text);
  if (text.empty()) {
    // The stored passcode is cleared even when this dialog has no passcode box.
    if (data_) data_->SetSettingW("SecurePrintPasscode", u"");
    // The passcode box's own update takes the empty text into its information.
    const LONG passcode = LayoutResourceId(data_, passcodeEdit_, "Resource");
    if (passcode != 0 && dialog_ && GetDlgItem(dialog_, static_cast<int>(passcode)))
      SetDlgItemTextW(dialog_, static_cast<int>(passcode), u"");
  }
  EnableLayoutControl(data_, dialog_, passcodeEdit_, !text.empty());
  return 1;
}

// The maximum counts bytes and the minimum counts UTF-16 units, and empty text is exempt from the
// minimum. The truncation runs on a copy because only its result is wanted: a cut means the text
// is too long.
bool CEditBox_SecurePrintUserID::IsInRange(const std::u16string& text) {
  if (!IsTextAllowed(text)) return false;
  const int minimum = info_ ? info_->GetMinLength() : 0;
  const int maximum = info_ ? info_->GetMaxLength() : 0;
  std::u16string copy = text;
  if (TruncateToByteLength(copy, DescriptionCodePage(data_), static_cast<DWORD>(maximum > 0 ? maximum : 0)))
    return false;
  if (!text.empty() && static_cast<long long>(text.size()) < minimum) return false;
  return !IsAllBlank(text);
}

// The length rule comes after the base class's checks and applies only in the normal state. With a
// minimum of 4, "123" brings the message and then the last good text, while "1234" meets it.
bool CEditBox_SecurePrintPasscode::Validate(CMsgInfo& message) {
  if (!CEditBoxSBCS::Validate(message)) return false;
  if (!info_ || info_->GetState() != kStateNormal) return true;
  std::u16string text;
  GetText(text);
  const LONG digits = GetMinDigitPasscode(data_);
  if (CEditBox::IsInRange(text) && text.size() >= static_cast<size_t>(digits)) return true;
  // closing_ stays set until the focus and the old text are restored; showingMessage_ covers just
  // the message.
  closing_ = true;
  showingMessage_ = true;
  // The message names the device's minimum where it is the larger one.
  const std::string feature = GetFeatureName();
  CCstMessage_54Minimum(data_, StringLibraries(data_), dialog_, feature.c_str(), digits).Show();
  showingMessage_ = false;
  if (window_) SetFocus(window_);
  SetText(lastGood_);
  closing_ = false;
  return false;
}

int CEditBox_SecurePrintPasscode::ApplyEditText(CMsgInfo& message) {
  CutWindowText(*this, data_);
  return CEditBox::ApplyEditText(message);
}

int CEditBoxMBCS_DocName::ApplyEditText(CMsgInfo& message) {
  CutWindowText(*this, data_);
  return CEditBox::ApplyEditText(message);
}

CCtrlBase* MakeJobDialogControl(CCtrCreator& creator, const std::string& name, HWND dialog, const std::string&,
                                void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  // These three share the default passcode element, EDT_D002_SecurePrintPasscode; the mailbox box
  // below names its own.
  if (name == "EDT_D002_SecurePrintUserID" || name == "EDT_D003_SecurePrintUserID" ||
      name == "EDT_D093_SecurePrintUserID")
    return new CEditBox_SecurePrintUserID(owner, data, dialog, name);
  if (name == "EDT_D092_SecurePrintUserID") return new CEditBox_PrivateMailboxUserID(owner, data, dialog, name);
  if (name == "EDT_D002_SecurePrintPasscode" || name == "EDT_D092_SecurePrintPasscode")
    return new CEditBox_SecurePrintPasscode(owner, data, dialog, name);
  static const char* const kDocNames[] = {"EDT_D002_RetrieveDocName", "EDT_D003_RetrieveDocName",
                                          "EDT_D004_RetrieveDocName", "EDT_D005_RetrieveDocName",
                                          "EDT_D092_RetrieveDocName", "EDT_D093_RetrieveDocName"};
  for (const char* docName : kDocNames)
    if (name == docName) return new CEditBoxMBCS_DocName(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
