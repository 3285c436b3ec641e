/*
 * Ties a print job's type to the entries it cannot do without, over the life of a settings tab.
 * When the tab opens, the bidirectional program may be started. When it is validated, the job type
 * is looked up in a table of required entries, and the first missing one brings a message, then
 * its dialog, and a failed validation. When it is applied, the current settings are copied to the
 * previous favourite before the base class applies. All steps work on the one data manager handed
 * to the tab, and a null one turns the helpers into no-ops that let the tab go on.
 */
#include "PaperOutputTab.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "BidiExe.h"
#include "DspCreator.h"
#include "FavoriteStore.h"
#include "LayoutQuery.h"
#include "SettingChecks.h"
#include "UICommand.h"
#include "constraints/CstMessages.h"
#include "description/PreConfig.h"
#include "devmode/Customize.h"
#include "model/SettingTests.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The value is cleared first, so text from an earlier read never survives a failed one. An
// unreadable job type thus matches no row of the input table.
bool TabRead(IDataMgr* data, const char* name, std::string& value) {
  value.clear();
  return data && SUCCEEDED(data->GetValue(name, value));
}

// The result of the read is dropped: callers see text or no text, not a failure.
std::u16string TabWide(IDataMgr* data, const char* name) {
  std::u16string value;
  if (data) data->GetSettingW(name, value);
  return value;
}

// Bytes of the text in the device's code page, as the device counts them
// (the system's when the device names none).
size_t TabByteLength(IDataMgr* data, const std::u16string& text) {
  if (text.empty()) return 0;
  IDeviceModelMgr* manager = data ? data->GetDeviceModelMgr() : nullptr;
  const UINT codePage = manager ? GetDeviceCodePage(*manager) : CP_ACP;
  // With no output buffer the call returns the number of bytes needed. The length is passed
  // explicitly, so no terminating zero is counted.
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  // A failed conversion falls back to the count of UTF-16 units, so text that was typed does not
  // count as empty.
  return n > 0 ? static_cast<size_t>(n) : text.size();
}

// The secure and sample print dialogs of a job type whose default was
// fixed for it fall back to normal printing when cancelled without input.
bool TabUsesJobTypeOpener(IDataMgr* data, const std::string& dialogName) {
  if (dialogName != "DLG_D002_SecurePrint" && dialogName != "DLG_D003_SamplePrint") return false;
  // This is false for null data as well, which protects the uses of `data` below.
  if (!IsSettingEqual(data, "PDLKind", "KTW")) return false;
  if (IDeviceModelMgr* manager = data->GetDeviceModelMgr()) {
    CDriverCustomizeInfo customize(manager, nullptr, data->GetPrinterHandle());
    // Either job type as the default is enough, whichever of the two dialogs is being opened.
    if (customize.IsCustomizedDefault("JobType", "SamplePrint") || customize.IsCustomizedDefault("JobType", "SecurePrint"))
      return true;
  }
  CPreConfigInfo preConfig(data->GetPrinterHandle());
  return IsPreConfigDefaultSelected(preConfig, "JobType", "SamplePrint", *data) ||
         IsPreConfigDefaultSelected(preConfig, "JobType", "SecurePrint", *data);
}

// A new kind needs a case in TabHasInput, which otherwise reports it as present, and one in
// TabShowMissing, which otherwise shows nothing.
enum class Need { MailboxNumber, DocName, UserId, Passcode, FormName };

// Joins a job type to one entry it needs, the dialog that takes the entry and the control that
// gets the focus there. A job type may have several rows.
struct InputRow {
  const char* jobType;
  Need need;
  const char* dialog;
  const char* control;
};

// In the order they are asked: a user id before its passcode.
constexpr InputRow kInputRows[] = {
    {"SaveToMailBox", Need::MailboxNumber, "DLG_D005_SaveToMailbox", "EDT_D005_MailboxNumber"},
    {"SaveToMailBox", Need::DocName, "DLG_D005_SaveToMailbox", "EDT_D005_RetrieveDocName"},
    {"SamplePrint", Need::UserId, "DLG_D003_SamplePrint", "EDT_D003_SecurePrintUserID"},
    {"PrivateMailBox", Need::UserId, "DLG_D092_PrivateMailBox", "EDT_D092_SecurePrintUserID"},
    {"PrivateMailBox", Need::Passcode, "DLG_D092_PrivateMailBox", "EDT_D092_SecurePrintPasscode"},
    {"PublicMailBox", Need::UserId, "DLG_D093_PublicMailBox", "EDT_D093_SecurePrintUserID"},
    {"SecurePrint", Need::UserId, "DLG_D002_SecurePrint", "EDT_D002_SecurePrintUserID"},
    {"SecurePrint", Need::Passcode, "DLG_D002_SecurePrint", "EDT_D002_SecurePrintPasscode"},
    {"Form", Need::FormName, "DLG_D047_CreateBackgroundForm", "EDT_D047_FormName"},
};

// Missing can be mended by the user in a dialog; Unreadable cannot, so it gets neither message nor
// dialog. Just the mailbox number reports it.
enum class Input { Present, Missing, Unreadable };

Input TabHasInput(IDataMgr* data, Need need) {
  switch (need) {
    case Need::MailboxNumber: {
      LONG mailbox = 0;
      if (FAILED(data->GetSettingInt("MailboxNumber", mailbox))) return Input::Unreadable;
      return mailbox != 0 ? Input::Present : Input::Missing;
    }
    case Need::DocName:
      // The name is required for the "Manual" type alone. An unreadable type does not equal
      // "Manual" and so asks for nothing.
      return !IsSettingEqual(data, "RetrieveDocType", "Manual") || !TabWide(data, "RetrieveDocName").empty()
                 ? Input::Present
                 : Input::Missing;
    case Need::UserId:
      return TabWide(data, "SecurePrintUserID").empty() ? Input::Missing : Input::Present;
    case Need::Passcode:
      // Compared in bytes of the device's code page, not in characters: with a minimum of 4, "123"
      // is missing, while two characters of two bytes each would pass.
      return TabByteLength(data, TabWide(data, "SecurePrintPasscode")) < static_cast<size_t>(GetMinDigitPasscode(data))
                 ? Input::Missing
                 : Input::Present;
    case Need::FormName:
      return TabWide(data, "FormName").empty() ? Input::Missing : Input::Present;
  }
  return Input::Present;
}

void TabShowMissing(IDataMgr* data, const std::u16string& libraries, HWND parent, Need need, const std::string& jobType) {
  switch (need) {
    case Need::MailboxNumber: {
      CCstMessage_42_forNullMailboxNumber message(data, libraries, parent);
      message.ShowWithArgs("JobType", jobType);
      break;
    }
    case Need::DocName: {
      CCstMessage_42_forNullDocName message(data, libraries, parent);
      message.ShowWithArgs(12300, "RetrieveDocType");
      break;
    }
    case Need::UserId: {
      CCstMessage_07_forNullUserID message(data, libraries, parent);
      message.ShowWithArgs("JobType", jobType);
      break;
    }
    case Need::Passcode: {
      CCstMessage_55 message(data, libraries, parent);
      // The same minimum that TabHasInput compares with, so the message and the check agree.
      message.ShowWithArgs("SecurePrintPasscode", GetMinDigitPasscode(data));
      break;
    }
    case Need::FormName: {
      CCstMessage_41 message(data, libraries, parent, "FormName");
      message.Show();
      break;
    }
  }
}

}  // namespace

void OpenJobInputDialog(IDataMgr* data, CDspBase* owner, HWND* window, const std::string& dialogName,
                        const std::string& controlName) {
  if (!data || !owner) return;
  CSystemUIInfo* host = owner->GetOwner();
  // The owner's permission: a read-only sheet opens read-only dialogs.
  const bool permission = host ? host->MayChange() && owner->HasPermission() : owner->HasPermission();
  std::unique_ptr<CDspDlg> dialog(CDspCreator::CreateDialog(host, data, permission, dialogName));
  if (!dialog) return;
  // Without a window the dialog gets no parent; the focus goes to the entry that was found
  // missing.
  dialog->SetParentWindow(window ? *window : nullptr);
  dialog->SetInitialFocus(controlName);
  if (TabUsesJobTypeOpener(data, dialogName))
    CUICmd_OpenDlg_JobType(dialog.get(), data, dialogName).Execute();
  else
    CUICmd_OpenDlg(dialog.get(), data).Execute();
}

// Stops at the first missing entry and returns false even when the dialog has just been filled in,
// so the next validation looks again. For "SecurePrint" with nothing entered the user id is asked
// for first; the passcode row is reached once the id is there.
bool CheckRequiredJobInput(IDataMgr* data, CDspBase* owner, HWND* window) {
  if (!data) return true;
  const std::u16string libraries = StringLibraries(data);
  std::string jobType;
  TabRead(data, "JobType", jobType);
  for (const InputRow& row : kInputRows) {
    if (jobType != row.jobType) continue;
    const Input input = TabHasInput(data, row.need);
    if (input == Input::Present) continue;
    if (input == Input::Unreadable) return false;
    TabShowMissing(data, libraries, window ? *window : nullptr, row.need, jobType);
    OpenJobInputDialog(data, owner, window, row.dialog, row.control);
    return false;
  }
  return true;
}

void SavePreviousSettings(IDataMgr* data) {
  if (!data || IsSettingEqual(data, "PDLKind", "PS")) return;
  CUICmd_Favorite store(data);
  const std::u16string previous = store.GetPreviousDefault();
  if (previous.empty()) return;
  // Cleared before the copy, so a feature skipped or unreadable below does not keep its value from
  // an earlier apply.
  store.ClearValues(previous);
  const FeatureList features = store.GetFeatureList();
  for (const std::string& feature : features) {
    // A passcode kept beside the last settings would outlive the job it
    // was typed for.
    if (store.IsEncryptedFeature(feature)) continue;
    std::u16string value;
    if (FAILED(data->GetSettingW(feature, value))) continue;
    store.SetValue(previous, feature, value);
  }
}

void CBidiADCInitializer::StartBidiProgram() {
  if (!data_) return;
  WriteBidiSettings(data_->GetPrinterHandle(), kBidiSubKey, data_);
  CBidiExe program;
  if (program.Init(data_)) program.Run(false);
}

INT_PTR CTabPaperOutput::OnInitDialog(CMsgInfo& message) {
  INT_PTR result = CDspTab::OnInitDialog(message);
  // The program belongs to the models whose tray information is switched
  // by "BiDirectionalCommunication".
  std::string bidi;
  // IsTrayInfoEnabled accepts any feature name whose value is "On", so the name itself is read and
  // compared here.
  if (result && IsTrayInfoEnabled(data_) && SUCCEEDED(GetBidiFeatureName(data_, bidi)) &&
      bidi == "BiDirectionalCommunication")
    bidi_.StartBidiProgram();
  return result;
}

bool CTabPaperOutput::Validate(CMsgInfo& message) {
  if (!ValidateControls(message)) return false;
  HWND window = window_;
  if (CheckRequiredJobInput(data_, this, &window)) return true;
  // The input dialog works on the same data as this tab, so the controls are asked to refresh
  // although validation failed.
  message.PostUpdateRequest();
  return false;
}

INT_PTR CTabPaperOutput::OnApply(CMsgInfo& message) {
  // Before the base class applies. It returns nothing, so a favourite that could not be stored
  // does not hold up the apply.
  SavePreviousSettings(data_);
  return CDspTab::OnApply(message);
}

}  // namespace Qvpf
