/*
 * Builds the controls of the accounting dialog and the user-details popup from their names and
 * gives them their rules for text, masking and dimming. The factory at the end picks the class;
 * after that an edit's text is cut to its byte limit, kept the same in window and display
 * information, and in the popup helps decide whether OK can be pressed. Boxes and constraint
 * handlers meet in the data manager's settings: "AccountSpecify" and "SelectAccountingID" tell
 * which entry identifies the account, and "AccountMode" selects the "_Admin" or "_User" variant of
 * a setting.
 */
#include "AccountingControls.h"

#include "CtrCreator.h"
#include "DspInfo.h"
#include "JobDialogControls.h"
#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstMessages.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "model/Feature_Special.h"
#include "model/SettingTests.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

UINT AccountCodePage(IDataMgr* data) {
  IDeviceModelMgr* manager = data ? data->GetDeviceModelMgr() : nullptr;
  return manager ? GetDeviceCodePage(*manager) : GetACP();
}

// The value is emptied first, so without a data manager the caller sees "" and not old content.
// Only S_OK counts as read; another success code is reported as a failure.
bool ReadText(IDataMgr* data, const char* feature, std::string& value) {
  value.clear();
  return data && data->GetValue(feature, value) == S_OK;
}

bool ReadWide(IDataMgr* data, const char* feature, std::u16string& value) {
  value.clear();
  return data && data->GetSettingW(feature, value) == S_OK;
}

// Stores the window's text, cut to the byte limit; window and display
// information end up holding the same text.
void StoreCutText(CEditBox& box, IDataMgr* data) {
  std::u16string text;
  box.GetText(text);
  CDspInfo* info = box.GetDspInfo();
  if (!info) return;
  info->SetText(text);
  // A negative limit is taken as 0, since the cast to DWORD would turn -1 into 4294967295 and in
  // effect switch the limit off.
  const int maximum = info->GetMaxLength();
  std::u16string cut = text;
  // The limit is in bytes and not in characters: with code page 932 and a limit of 3, two kana of
  // two bytes each are cut to one.
  TruncateToByteLength(cut, AccountCodePage(data), static_cast<DWORD>(maximum > 0 ? maximum : 0));
  if (cut != text) {
    info->SetText(cut);
    box.SetText(cut);
  }
}

void MaskIf(IDataMgr* data, HWND window, const std::string& setting) {
  std::string value;
  if (window && data && data->GetValue(setting, value) == S_OK && value == "True")
    SendMessageW(window, EM_SETPASSWORDCHAR, static_cast<WPARAM>(u'*'), 0);
}

void EnableOk(IDataMgr* data, HWND dialog, bool enable) { EnableLayoutControl(data, dialog, "BTN_D030_OK", enable); }

}  // namespace

// Anything but "Administrator", an unreadable mode included, gives the user's setting:
// "HideJobOwnerName" becomes "HideJobOwnerName_Admin" for an administrator and
// "HideJobOwnerName_User" otherwise.
std::string AccountModeSetting(IDataMgr* data, const std::string& base) {
  std::string mode;
  ReadText(data, "AccountMode", mode);
  return base + (mode == "Administrator" ? "_Admin" : "_User");
}

int CEditBox_JobOwnerName::ApplyEditText(CMsgInfo&) {
  StoreCutText(*this, data_);
  return 1;
}

bool CEditBox_JobOwnerName::IsInRange(const std::u16string& text) {
  return CEditBoxMBCS::IsTextAllowed(text) && !IsAllBlank(text);
}

// Lengths are counted in UTF-16 units here, not in bytes. Without display information both limits
// are 0, so no text but the empty one can pass. With limits 4 and 12, "ab" fails and "abcd"
// passes.
bool CEditBox_JobOwnerNamePassword::IsInRange(const std::u16string& text) {
  const long long minimum = info_ ? info_->GetMinLength() : 0;
  const long long maximum = info_ ? info_->GetMaxLength() : 0;
  const auto length = static_cast<long long>(text.size());
  return IsTextAllowed(text) && length <= maximum && (text.empty() || length >= minimum);
}

// Empty text needs no cutting and goes straight to the display information. The accounting
// dialog's password box is switched on each edit; its Validate relies on that window state to skip
// a password nobody asks for.
int CEditBox_BillingID::ApplyEditText(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  if (!text.empty()) StoreCutText(*this, data_);
  else if (info_) info_->SetText(text);
  EnableLayoutControl(data_, dialog_, "EDT_D001_BillingIDPassword", !text.empty());
  return 1;
}

bool CEditBox_BillingID::IsInRange(const std::u16string& text) {
  return CEditBoxMBCS::IsTextAllowed(text) && !IsAllBlank(text);
}

bool CEditBox_BillingIDPassword::Validate(CMsgInfo&) {
  if (!info_ || info_->GetState() != kStateNormal) return true;
  // The billing-ID box dims its password at window level while no billing
  // ID is given: a password that is not asked for does not count.
  if (window_ && !IsWindowEnabled(window_)) return true;
  // The stored setting is measured, not the window's text. Without a data manager or a feature
  // name it stays empty and fails any minimum above 0.
  std::u16string stored;
  const std::string feature = GetFeatureName();
  if (data_ && !feature.empty()) data_->GetSettingW(feature, stored);
  const int minimum = GetMinDigitPasscode(data_);
  if (stored.size() >= static_cast<size_t>(minimum)) return true;
  CCstMessage_55(data_, StringLibraries(data_), dialog_).ShowWithArgs(feature, minimum);
  if (window_) SetFocus(window_);
  SetText(lastGood_);
  return false;
}

int CEditBox_JobOwnerName_Popup::OnInit(CMsgInfo& message) {
  closing_ = false;
  MaskIf(data_, window_, AccountModeSetting(data_, "HideJobOwnerName"));
  return Update(message);
}

int CEditBox_JobOwnerName_Popup::ApplyEditText(CMsgInfo& message) {
  CEditBox_JobOwnerName::ApplyEditText(message);
  std::string specify, selection;
  std::u16string name;
  const bool readable = ReadText(data_, "AccountSpecify", specify);
  // Without a readable "AccountSpecify" the box counts if its own setting can be read. A box that
  // does not count leaves OK as it is, since the other entry decides about it.
  if (!(readable ? specify == "JobOwner" : ReadWide(data_, "JobOwnerName_Popup", name))) return 1;
  ReadText(data_, "SelectAccountingID", selection);
  std::u16string text;
  GetText(text);
  EnableOk(data_, dialog_, selection == "AccountID" || selection == "None" || !text.empty());
  return 1;
}

int CEditBox_BillingID_Popup::OnInit(CMsgInfo& message) {
  closing_ = false;
  MaskIf(data_, window_, AccountModeSetting(data_, "HideJobOwnerName"));
  return Update(message);
}

int CEditBox_BillingID_Popup::ApplyEditText(CMsgInfo& message) {
  // The inherited step switches the accounting dialog's password box. The popup's own password box
  // has another name and is switched at the end, whether or not the billing ID decides about OK.
  CEditBox_BillingID::ApplyEditText(message);
  std::u16string text, billing;
  GetText(text);
  std::string specify;
  const bool readable = ReadText(data_, "AccountSpecify", specify);
  if (readable ? specify == "BillingID" : ReadWide(data_, "BillingID_Popup", billing))
    EnableOk(data_, dialog_, !text.empty());
  EnableLayoutControl(data_, dialog_, "EDT_D030_BillingIDPassword_Popup", !text.empty());
  return 1;
}

int CEditBox_AccountID_Popup::OnInit(CMsgInfo& message) {
  closing_ = false;
  MaskIf(data_, window_, AccountModeSetting(data_, "HideAccountID"));
  return Update(message);
}

// Asks the wrapped handler first and replaces its answer by kDim only while the entry that
// identifies the account is missing. The popup's boxes apply similar rules while the user types.
LONG CCstHandler_EnterUserDetailsOk::GetFeatureAction(const std::string& feature) {
  const LONG action = CCstHandler_Override::GetFeatureAction(feature);
  constexpr LONG kDim = 8;
  std::string specify, selection;
  std::u16string text;
  // Without "AccountSpecify" the first readable entry decides alone, the owner name before the
  // billing ID: an empty owner name dims OK even when a billing ID is given.
  if (!ReadText(data_, "AccountSpecify", specify)) {
    if (ReadWide(data_, "JobOwnerName_Popup", text)) return text.empty() ? kDim : action;
    if (ReadWide(data_, "BillingID_Popup", text)) return text.empty() ? kDim : action;
    return action;
  }
  if (specify == "JobOwner") {
    if (ReadText(data_, "SelectAccountingID", selection) && selection != "AccountID" && selection != "None" &&
        (!ReadWide(data_, "JobOwnerName_Popup", text) || text.empty()))
      return kDim;
    return action;
  }
  if (specify == "BillingID") return (!ReadWide(data_, "BillingID_Popup", text) || text.empty()) ? kDim : action;
  return action;
}

bool CCstHandler_AccountingSystem::GetConstrainedOptions(const void* context, DWORD contextSize,
                                                         const std::string& feature, CCstOptionsInfo& options) {
  if (!CCstHandler_Override::GetConstrainedOptions(context, contextSize, feature, options)) return false;
  if (!toolAvailable_) options.AddOption("UseTool", kActionHide, "");
  return true;
}

bool CComboBox_AccountingSystem::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  std::string featureSet, system;
  // The component check may block for its whole wait: only when the feature
  // set could use it.
  toolAvailable_ =
      ReadText(data_, "pfsst_FeatureSet", featureSet) && featureSet == "QV" && ProbeCredentialComponent();
  // A stored "UseTool" is replaced before the base Init, so the box does not start on a hidden
  // option.
  if (!toolAvailable_ && ReadText(data_, "AccountingSystem", system) && system == "UseTool")
    data_->SetValue("AccountingSystem", "None");
  // The handler takes toolAvailable_ by value when it is constructed, hence the probe comes before
  // this call.
  return CHandlerOwningControl::Init(toolTip);
}

bool CCstHandler_SpecifyJobOwnerName_ComboBox::Evaluate(const void* context, DWORD contextSize,
                                                        const std::string& feature, const std::string& option,
                                                        CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::Evaluate(context, contextSize, feature, option, why, clear)) return false;
  why.SetAction(kActionSilentChange);
  return true;
}

bool CCstHandler_SpecifyJobOwnerName_ComboBox::ChangeSetting(const void* context, DWORD contextSize,
                                                             const std::string& feature, const std::string& option,
                                                             CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  // Added behind the wrapped handler's solutions and only after it accepted. In user mode the
  // entry is "JobOwnerNamePassword_User" with an empty value.
  solutions.AddSolution(AccountModeSetting(data_, "JobOwnerNamePassword"), "");
  return true;
}

std::u16string AccountLoginName(IDataMgr* data, int maximum) {
  WCHAR buffer[257] = {};
  DWORD size = 257;
  // An empty name counts as a failure too. The fallback text is returned whole, without regard to
  // `maximum`.
  if (!GetUserNameW(buffer, &size) || !buffer[0]) {
    std::u16string unknown;
    if (!data || !data->LoadString(13076, unknown)) unknown.clear();
    return unknown;
  }
  std::u16string name(buffer);
  TruncateToByteLength(name, AccountCodePage(data), static_cast<DWORD>(maximum > 0 ? maximum : 0));
  return name;
}

void CEditBox_JobOwnerName_Init::OnInfoChanged(int flags, bool valueChanged) {
  CEditBox_JobOwnerName::OnInfoChanged(flags, valueChanged);
  // The login name depends on the byte limit of the bound feature, so it is worked out again
  // whenever the information changes; Update then only copies it.
  loginName_ = AccountLoginName(data_, info_ ? info_->GetMaxLength() : 0);
  lastGood_.clear();
  const std::string feature = GetFeatureName();
  if (data_ && !feature.empty() && data_->GetSettingW(feature, lastGood_) != S_OK) lastGood_.clear();
}

int CEditBox_JobOwnerName_Init::Update(CMsgInfo& message) {
  const int result = CEditBox_JobOwnerName::Update(message);
  const bool login = BoundToLoginName();
  if (login) {
    if (info_) info_->SetText(loginName_);
    if (window_) SetWindowTextW(window_, loginName_.c_str());
  }
  // Sent in both cases, because the same window may be bound to another feature later and must
  // then accept typing again.
  if (window_) SendMessageW(window_, EM_SETREADONLY, login ? TRUE : FALSE, 0);
  return result;
}

bool CEditBox_JobOwnerName_Init::Validate(CMsgInfo& message) {
  return BoundToLoginName() || CEditBox_JobOwnerName::Validate(message);
}

// A missing owner counts as lacking the right. True implies that data_ is set, since ReadText
// fails without it; OnDefault relies on that.
bool CButton_DefaultAccounting::RestoresUserSettings() {
  std::string mode;
  return !(owner_ && owner_->MayChange()) && ReadText(data_, "AccountMode", mode) && mode == "User";
}

int CButton_DefaultAccounting::GetState() {
  if (!RestoresUserSettings()) return CButton::GetState();
  // The user may restore their own settings without the right to change
  // the printer's.
  return IsAvailable() ? (info_ ? info_->GetState() : kStateNormal) : kStateHidden;
}

int CButton_DefaultAccounting::OnDefault() {
  if (!RestoresUserSettings()) return CButton::OnDefault();
  static const char* const kChoices[] = {"AccountPopup_User", "DisplayPreviousAccountSettings_User",
                                         "HideJobOwnerName_User", "HideAccountID_User", "SpecifyJobOwnerName_User"};
  for (const char* feature : kChoices) {
    std::vector<std::string> defaults;
    std::string current;
    if (FAILED(data_->GetFeatureAttributeList(feature, "DefaultOption", defaults)) || defaults.empty()) continue;
    ReadText(data_, feature, current);
    if (current != defaults.front()) data_->SetValue(feature, defaults.front());
  }
  static const char* const kTexts[] = {"JobOwnerName_User", "JobOwnerNamePassword_User", "AccountID_User",
                                       "BillingID_User", "BillingIDPassword_User"};
  for (const char* feature : kTexts) data_->SetSettingW(feature, std::u16string());
  return 1;
}

// Returns null for a name it does not know. Otherwise the result is a plain new object that the
// caller must own.
CCtrlBase* MakeAccountingControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                 const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "CMB_D001_AccountingSystem") return new CComboBox_AccountingSystem(owner, data, dialog, name);
  if (name == "CMB_D001_SpecifyJobOwnerName") return new CComboBox_SpecifyJobOwnerName(owner, data, dialog, name);
  if (name == "EDT_D001_JobOwnerName") return new CEditBox_JobOwnerName_Init(owner, data, dialog, name);
  if (name == "BTN_D001_Defaults") return new CButton_DefaultAccounting(owner, data, dialog, name, dialogName, 0);
  if (name == "EDT_D001_JobOwnerNamePassword" || name == "EDT_D030_JobOwnerNamePassword_Popup")
    return new CEditBox_JobOwnerNamePassword(owner, data, dialog, name);
  if (name == "EDT_D001_AccountID") return new CEditBoxSBCS(owner, data, dialog, name);
  if (name == "EDT_D001_BillingID") return new CEditBox_BillingID(owner, data, dialog, name);
  if (name == "EDT_D001_BillingIDPassword" || name == "EDT_D030_BillingIDPassword_Popup")
    return new CEditBox_BillingIDPassword(owner, data, dialog, name);
  if (name == "EDT_D030_JobOwnerName_Popup") return new CEditBox_JobOwnerName_Popup(owner, data, dialog, name);
  if (name == "EDT_D030_AccountID_Popup") return new CEditBox_AccountID_Popup(owner, data, dialog, name);
  if (name == "EDT_D030_BillingID_Popup") return new CEditBox_BillingID_Popup(owner, data, dialog, name);
  if (name == "BTN_D030_OK") return new CButton_EnterUserDetailsOk(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
