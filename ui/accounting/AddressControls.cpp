/*
 * Edit boxes and OK buttons of the e-mail and URL dialogs, made by name. The OK button follows the
 * address by two routes: each edit update sets it directly from the window's text, while the
 * button's constraint handler answers from the stored setting. The e-mail box also treats one
 * dialog button as an exit that skips its checks.
 */
#include "AddressControls.h"

#include "CtrCreator.h"
#include "DspInfo.h"
#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/Constraint.h"

namespace Qvpf {

namespace {
// The e-mail dialog's button that leaves the address unchecked.
constexpr int kWayOutItem = 3604;
}  // namespace

// The zeroed buffer counts as empty text, so without a window the OK button is disabled. Only the
// first character decides.
int CEditBox_AddressBase::ApplyEditText(CMsgInfo& message) {
  CEditBox::ApplyEditText(message);
  WCHAR text[1025] = {};
  if (window_) GetWindowTextW(window_, text, 1025);
  const LONG id = LayoutResourceId(data_, okButton_, "Resource");
  if (HWND ok = id ? GetDlgItem(dialog_, static_cast<int>(id)) : nullptr) EnableWindow(ok, text[0] != 0);
  return 1;
}

bool CEditBox_EmailAddress::IsCancelling() {
  HWND focus = GetFocus();
  if (focus && focus == GetDlgItem(dialog_, kWayOutItem)) return true;
  return CEditBoxSBCS::IsCancelling();
}

bool CEditBox_EmailAddress::AllowHotKey(CMsgInfo&) {
  if (HWND way = GetDlgItem(dialog_, kWayOutItem)) SetFocus(way);
  return true;
}

// The inner handler's action counts only once a non-empty address could be read.
LONG CCstHandler_AddressOk::GetFeatureAction(const std::string& feature) {
  const LONG action = CCstHandler_Override::GetFeatureAction(feature);
  std::u16string address;
  if (!data_ || data_->GetSettingW(address_, address) != S_OK || address.empty()) return kActionDimout;
  return action;
}

CCtrlBase* MakeAddressControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "EDT_D027_EMailAddress") return new CEditBox_EmailAddress(owner, data, dialog, name);
  if (name == "BTN_D027_OK") return new CButton_EmailAddressOk(owner, data, dialog, name, dialogName);
  if (name == "EDT_D075_SpecifyURL") return new CEditBox_URL(owner, data, dialog, name);
  if (name == "BTN_D075_OK") return new CButton_URLOk(owner, data, dialog, name, dialogName);
  return nullptr;
}

}  // namespace Qvpf
