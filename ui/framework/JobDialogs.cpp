/*
 * Fills in and checks job accounting and secure print values around the common CDspDlg handling.
 * The OnInitDialog methods prepare their data first and then hand over to CDspDlg::OnInitDialog.
 * The OK handlers can refuse by showing a message and returning 0 before the closing call is
 * reached, while cancelling secure print may show a message but still goes on. All of them read
 * and write job values through data_ and treat a null data_ as having no value.
 */
#include <exception>
#include <list>
#include <vector>

#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "devmode/Customize.h"

namespace Qvpf {

// The second clear drops anything a failed read left behind, so text_ is either the complete
// stored value or empty.
INT_PTR CDspDlgWithText::OnInitDialog(CMsgInfo& message) {
  text_.clear();
  if (!data_ || data_->GetSettingW("SecurePrintUserID", text_) != S_OK) text_.clear();
  return CDspDlg::OnInitDialog(message);
}

namespace {

bool IsKtw(IDataMgr* data) {
  std::string kind;
  return data && data->GetValue("PDLKind", kind) == S_OK && kind == "KTW";
}

}  // namespace

// Writes the reset to defaults first, so the AccountSpecify choice below wins if a child's feature
// is AccountSpecify too.
INT_PTR CDlgEnterUserDetails::OnInitDialog(CMsgInfo& message) {
  std::string mode, previous, selection, accounting;
  // A mode other than Administrator reads the _User key, and only the exact text "False" starts
  // the reset.
  if (data_ && data_->GetValue("AccountMode", mode) == S_OK &&
      data_->GetValue(mode == "Administrator" ? "DisplayPreviousAccountSettings_Admin"
                                              : "DisplayPreviousAccountSettings_User",
                      previous) == S_OK &&
      previous == "False") {
    std::list<std::string> children;
    LayoutChildren(data_, name_, children);
    for (const std::string& child : children) {
      std::vector<std::string> features;
      try {
        if (!data_->GetFeatures(child, features)) continue;
      } catch (const std::exception&) {
        // A child whose lookup throws is skipped, and the remaining children are still reset.
        continue;
      }
      for (const std::string& feature : features) {
        std::vector<std::string> defaults;
        // With no default, or with several, there is no single value to choose, so the feature
        // keeps its setting.
        if (SUCCEEDED(data_->GetFeatureAttributeList(feature, "DefaultOption", defaults)) && defaults.size() == 1)
          data_->SetValue(feature, defaults.front());
      }
    }
  }
  if (data_ && data_->GetValue("AccountIDSelection", selection) == S_OK) {
    if (selection == "UserID_AccountID") data_->SetValue("AccountSpecify", "JobOwner");
    else if (selection == "BillingID") data_->SetValue("AccountSpecify", "BillingID");
    // UseAll changes AccountSpecify only when SelectAccountingID is "None".
    if (selection == "UseAll" && data_->GetValue("SelectAccountingID", accounting) == S_OK && accounting == "None")
      data_->SetValue("AccountSpecify", "BillingID");
  }
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgAccounting::OnOK(CMsgInfo& message) {
  const LONG id = LayoutResourceId(data_, "EDT_D001_JobOwnerName", "Resource");
  // An id of 0 leaves owner null, which skips the check; a disabled field may also stay empty.
  HWND owner = id && window_ ? GetDlgItem(window_, static_cast<int>(id)) : nullptr;
  if (owner && IsWindowEnabled(owner) && GetWindowTextLengthW(owner) == 0) {
    CCstMessage_75(data_, StringLibraries(data_), window_).Show();
    SetFocus(owner);
    return 0;
  }
  return CDspDlg::OnOK(message);
}

INT_PTR CDlgSecurePrint::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  std::u16string userId;
  if (data_ && data_->GetSettingW("SecurePrintUserID", userId) != S_OK) userId.clear();
  // An empty user ID is refused only when IsKtw holds.
  if (!userId.empty() || !IsKtw(data_)) return EndDialog(window_, IDOK);
  CCstMessage_07_forNullUserID(data_, StringLibraries(data_), window_).ShowWithArgs("JobType", jobType_);
  return 0;
}

INT_PTR CDlgSecurePrint::OnCancel(CMsgInfo& message) {
  // IsKtw is false for null data, so data_ can be dereferenced inside this block.
  if (text_.empty() && IsKtw(data_)) {
    CDriverCustomizeInfo customize(data_->GetDeviceModelMgr(), nullptr, data_->GetPrinterHandle());
    if (!customize.IsNotChange("JobType"))
      CCstMessage_16(data_, StringLibraries(data_), window_, {{"JobType", "NormalPrint"}})
          .ShowWithArgs(4127, 4128, {{"JobType", "NormalPrint", 0}});
  }
  return CDspDlg::OnCancel(message);
}

}  // namespace Qvpf
