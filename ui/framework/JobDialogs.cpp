#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "devmode/Customize.h"

namespace Qvpf {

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

INT_PTR CDlgSecurePrint::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  std::u16string userId;
  if (data_ && data_->GetSettingW("SecurePrintUserID", userId) != S_OK) userId.clear();
  if (!userId.empty() || !IsKtw(data_)) return EndDialog(window_, IDOK);
  CCstMessage_07_forNullUserID(data_, StringLibraries(data_), window_).ShowWithArgs("JobType", jobType_);
  return 0;
}

INT_PTR CDlgSecurePrint::OnCancel(CMsgInfo& message) {
  if (text_.empty() && IsKtw(data_)) {
    CDriverCustomizeInfo customize(data_->GetDeviceModelMgr(), nullptr, data_->GetPrinterHandle());
    if (!customize.IsNotChange("JobType"))
      CCstMessage_16(data_, StringLibraries(data_), window_, {{"JobType", "NormalPrint"}})
          .ShowWithArgs(4127, 4128, {{"JobType", "NormalPrint", 0}});
  }
  return CDspDlg::OnCancel(message);
}

}  // namespace Qvpf
