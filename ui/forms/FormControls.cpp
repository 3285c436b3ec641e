/*
 * Creates the form dialogs' controls by name and moves a browsed file into the form settings. A
 * click on a browse button runs the open dialog in a loop until the choice passes validation or
 * the user cancels; an accepted folder and name are then written to the settings. The button's own
 * name decides which name feature is written and whether the file must already exist. The folder
 * and overlay-name boxes hand their text to info_ themselves.
 */
#include "FormControls.h"

#include "CtrCreator.h"
#include "DspInfo.h"
#include "FileDialogs.h"
#include "LayoutQuery.h"
#include "checks/StringCodeCheck.h"
#include "constraints/CstMessages.h"
#include "model/IDataMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The first "*MaxLength:" value; -1 without one.
long MaxLengthOf(IDataMgr* data, const std::string& feature) {
  std::vector<std::string> values;
  // A value of 0 counts as a real limit, so callers test for a negative result and not for 0.
  if (!data || data->GetFeatureAttributeList(feature, "*MaxLength:", values) != S_OK || values.empty()) return -1;
  return std::strtol(values[0].c_str(), nullptr, 10);
}

}  // namespace

bool IsBeforeVista() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Vista is version 6.0. A failed query gives false, so the system is then treated as Vista or
  // later.
  return GetVersionExW(&version) && version.dwMajorVersion < 6;
}

std::u16string FormFilterDescription(IDataMgr* data, const std::u16string& pattern) {
  std::u16string format;
  if (!data || !data->LoadString(20413, format) || format.empty()) return pattern;
  const size_t at = format.find(u"%s");
  if (at == std::u16string::npos) return format;
  // The step of 2 skips the "%s" itself: "Forms (%s)" with "*.prn" gives "Forms (*.prn)". A later
  // "%s" stays as plain text.
  return format.substr(0, at) + pattern + format.substr(at + 2);
}

std::string CButton_BrowseForm::GetNameFeature() const {
  if (name_ == "BTN_D047_Browse") return "FormName";
  if (name_ == "BTN_D053_Browse") return "FormOverlayName";
  return {};
}

DWORD CButton_BrowseForm::BrowseFlags() const {
  // A background form is a file still to be made; an overlay must exist.
  DWORD flags = name_ == "BTN_D047_Browse" ? OFN_PATHMUSTEXIST : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (IsBeforeVista()) flags |= OFN_HIDEREADONLY;
  return flags;
}

int CButton_BrowseForm::OnCommand(CMsgInfo& message) {
  Browse();
  // Posted after a cancel as well, because Browse reports no result.
  message.PostUpdateRequest();
  if (window_) SetFocus(window_);
  return 1;
}

void CButton_BrowseForm::Browse() {
  CCommOpenFileDlg dialog(GetWindow(), data_);
  std::u16string pattern, title, folder;
  data_->GetFeatureDisplayName("FormBrowseFilter", pattern);
  dialog.AddFilter(FormFilterDescription(data_, pattern), pattern);
  data_->GetSettingW("FormFolder", folder);
  dialog.SetInitialDir(folder);
  data_->GetFeatureDisplayName("FormBrowseTitle", title);
  dialog.SetTitle(title);
  dialog.SetFlags(BrowseFlags());
  std::u16string chosenFolder, name;
  for (;;) {
    std::u16string fileTitle;
    if (!dialog.DoModal(chosenFolder, fileTitle)) break;
    const size_t dot = fileTitle.rfind(u'.');
    // The cut is at the last dot, so "A.B.prn" gives "A.B".
    name = dot == std::u16string::npos ? fileTitle : fileTitle.substr(0, dot);
    if (ValidateSelection(chosenFolder, name)) break;
    CCstMessage_48(data_, StringLibraries(data_), GetWindow()).Show();
    // The refused choice must not survive the message: if the user cancels the next round,
    // leftovers here would be stored below.
    chosenFolder.clear();
    name.clear();
  }
  const std::string nameFeature = GetNameFeature();
  if (chosenFolder.empty() && name.empty()) return;
  data_->SetSettingW("FormFolder", chosenFolder);
  // The name goes to the feature that belongs to this button; a button without one stores the
  // folder alone.
  if (!nameFeature.empty()) data_->SetSettingW(nameFeature, name);
}

bool CButton_BrowseForm::ValidateSelection(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty() && name.empty()) return true;
  const std::string nameFeature = GetNameFeature();
  const long folderLimit = MaxLengthOf(data_, "FormFolder");
  const long nameLimit = MaxLengthOf(data_, nameFeature);
  // A feature without "*MaxLength:" sets no limit.
  if (folderLimit >= 0 && static_cast<long>(folder.size()) > folderLimit) return false;
  CCheckStringCode checker(data_->GetDeviceModelMgr(), nameFeature.c_str());
  if (!checker.CheckString(name, true)) return false;
  // The length counts UTF-16 units and may equal the limit: with a limit of 8, 8 units pass and 9
  // fail.
  return nameLimit < 0 || static_cast<long>(name.size()) <= nameLimit;
}

int CEditBox_FormFolder::ApplyEditText(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  // A text pasted beyond the device's byte limit is cut back at once.
  if (TruncateText(text)) SetText(text);
  if (info_) info_->SetText(text);
  return 1;
}

bool CEditBox_FormName::IsInRange(const std::u16string& text) {
  // An empty box is accepted before the base class's rule is asked.
  return text.empty() || CEditBoxSBCS::IsInRange(text);
}

void CEditBox_FormName::ShowMessage() {
  const std::string feature = GetFeatureName();
  CCstMessage_41(data_, StringLibraries(data_), dialog_, feature.c_str()).Show();
}

int CEditBox_FormOverlayName::OnKillFocus(CMsgInfo& message) {
  std::u16string text;
  GetText(text);
  if (!info_) return 1;
  info_->SetText(text);
  // The update is requested only when StoreValue reports true.
  if (info_->StoreValue()) message.PostUpdateRequest();
  return 1;
}

void CEditBox_FormOverlayName::ShowMessage() {
  const std::string feature = GetFeatureName();
  CCstMessage_05(data_, StringLibraries(data_), dialog_, feature.c_str())
      .ShowWithArgs(RemoveMnemonic(MakeDisplayText(GetDisplayName())));
}

// Returns a new control that the caller takes over, or null for a name that is not listed here.
CCtrlBase* CreateFormControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "BTN_D047_Browse" || name == "BTN_D053_Browse")
    return new CButton_BrowseForm(owner, data, dialog, name, dialogName, 0);
  if (name == "EDT_D047_Folder" || name == "EDT_D053_Folder") return new CEditBox_FormFolder(owner, data, dialog, name);
  if (name == "EDT_D047_FormName") return new CEditBox_FormName(owner, data, dialog, name);
  if (name == "EDT_D053_FormOverlayName" || name == "EDT_T014_FormOverlayName")
    return new CEditBox_FormOverlayName(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
