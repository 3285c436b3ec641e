#include "ProfileControls.h"

#include "CtrCreator.h"
#include "FileDialogs.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "TextFormat.h"
#include "checks/IccProfileCheck.h"
#include "constraints/CstMessages.h"

namespace Qvpf {

namespace {

std::u16string UiText(IDataMgr* data, UINT id) {
  std::u16string text;
  if (data) data->LoadString(id, text);
  return text;
}

std::string Option(IDataMgr* data, const char* feature) {
  std::string value;
  if (!data || data->GetValue(feature, value) != S_OK) value.clear();
  return value;
}

}  // namespace

std::u16string ColourFolder() {
  WCHAR system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(system, n) + u"\\Spool\\Drivers\\Color";
}

bool CheckProfileFile(IDataMgr* data, const char* pathSetting, const std::u16string& path, LONG* status) {
  CCommCheckICCProFile check(pathSetting, path.c_str(), data ? data->GetDeviceModelMgr() : nullptr);
  const bool accepted = check.CheckInputFile();
  if (status) *status = check.Status();
  return accepted;
}

void ShowProfileFailure(IDataMgr* data, HWND owner, const std::u16string& path, LONG status) {
  const size_t slash = path.rfind(u'\\');
  if (!path.empty() && slash == std::u16string::npos) return;
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  UINT caption = 4093, text = 4094;
  if (status == kIccCannotOpen)
    caption = 4087, text = 4088;
  else if (status == kIccBadPath)
    caption = 4091, text = 4092;
  CCstMessage_10(data, StringLibraries(data), owner, name.c_str(), MB_ICONWARNING).ShowWithArgs(caption, text);
}

void CheckStoredProfiles(IDataMgr* data, HWND page) {
  if (!data || Option(data, "ProFileSettings") != "ICCFile") return;
  const struct {
    const char* path;
    const char* choice;
    const char* fallback;
  } kinds[] = {{"MonitorICCSetting", "ProfileMonitor", "None"}, {"InputImageICCSetting", "ProfileInputImage", "Monitor"}};
  for (const auto& kind : kinds) {
    std::u16string path;
    data->GetSettingW(kind.path, path);
    if (path.empty() || Option(data, kind.choice) != "FileName") continue;
    LONG status = 0;
    if (CheckProfileFile(data, kind.path, path, &status)) continue;
    data->SetSettingW(kind.path, u"");
    data->SetValue(kind.choice, kind.fallback);
    ShowProfileFailure(data, page, path, status);
  }
}

INT_PTR CDlgProFileSettings::OnSetActive(CMsgInfo& message) {
  CheckStoredProfiles(GetDataMgr(), GetWindow());
  return CDspPropPage::OnSetActive(message);
}

int CButton_BrowseProFile::OnCommand(CMsgInfo& message) {
  Browse();
  message.PostUpdateRequest();
  return 1;
}

void CButton_BrowseProFile::Browse() {
  const bool monitor = name_ == "BTN_C002_Pro_BrowseMonitor";
  const char* pathSetting = monitor ? "MonitorICCSetting" : "InputImageICCSetting";
  CCommOpenFileDlg dialog(GetWindow(), data_);
  dialog.SetFlags(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  for (const auto& [description, pattern] : {std::pair<UINT, UINT>{20375, 20377}, std::pair<UINT, UINT>{20376, 20378}}) {
    const std::u16string filter = UiText(data_, pattern);
    dialog.AddFilter(SubstitutePlaceholders(UiText(data_, description), {filter}, 256), filter);
  }
  dialog.SetInitialDir(ColourFolder());
  std::u16string title;
  data_->GetFeatureDisplayName("ProFileBrowseTitle", title);
  dialog.SetTitle(title);
  for (;;) {
    std::u16string folder, name;
    if (!dialog.DoModal(folder, name)) return;
    if (folder.empty() || name.empty()) continue;
    const std::u16string path = folder + name;
    LONG status = 0;
    if (CheckProfileFile(data_, pathSetting, path, &status)) {
      data_->SetSettingW(pathSetting, path);
      data_->SetValue(monitor ? "ProfileMonitor" : "ProfileInputImage", "FileName");
      return;
    }
    ShowProfileFailure(data_, dialog_, path, status);
  }
}

CCtrlBase* CreateProfileControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void*) {
  if (name == "BTN_C002_Pro_BrowseMonitor" || name == "BTN_C002_InputImage")
    return new CButton_BrowseProFile(creator.GetOwner(), creator.GetDataMgr(), dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
