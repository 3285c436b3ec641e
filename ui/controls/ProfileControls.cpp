/*
 * Keeps ICC profile files that fail the check out of use, whether they are stored, browsed for,
 * typed in or brought in by a change of option. Each route asks CheckProfileFile and words a
 * refusal through ShowProfileFailure. The monitor and the input image share this logic, each with
 * a pair of settings: a path, and a choice whose value "FileName" puts that path to use. When a
 * stored file is refused its path is emptied and its choice falls back, so the two settings move
 * together. The change handlers run the check twice, in Evaluate to mark the change silent and in
 * ChangeSetting to act on it.
 */
#include "ProfileControls.h"

#include <algorithm>
#include <vector>

#include "CtrCreator.h"
#include "FileDialogs.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "TextFormat.h"
#include "checks/IccProfileCheck.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"

namespace Qvpf {

namespace {

std::u16string UiText(IDataMgr* data, UINT id) {
  std::u16string text;
  if (data) data->LoadString(id, text);
  return text;
}

// A failed read gives an empty string, so a comparison with an option name simply fails and
// callers need no error path.
std::string Option(IDataMgr* data, const char* feature) {
  std::string value;
  if (!data || data->GetValue(feature, value) != S_OK) value.clear();
  return value;
}

}  // namespace

std::u16string ColourFolder() {
  WCHAR system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // On success the call returns the length without the terminator, 19 for C:\Windows\System32; for
  // a buffer that is too small it returns the size needed. Zero or MAX_PATH and above therefore
  // both mean there is no usable text.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(system, n) + u"\\Spool\\Drivers\\Color";
}

// `status` may be null, and is filled for accepted and refused files alike. A null `data` still
// runs the check, only without a device model manager.
bool CheckProfileFile(IDataMgr* data, const char* pathSetting, const std::u16string& path, LONG* status) {
  CCommCheckICCProFile check(pathSetting, path.c_str(), data ? data->GetDeviceModelMgr() : nullptr);
  const bool accepted = check.CheckInputFile();
  if (status) *status = check.Status();
  return accepted;
}

void ShowProfileFailure(IDataMgr* data, HWND owner, const std::u16string& path, LONG status) {
  const size_t slash = path.rfind(u'\\');
  // An empty path is let through and shown with an empty name; only a non-empty path without a
  // backslash stays silent.
  if (!path.empty() && slash == std::u16string::npos) return;
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  // The general pair serves the remaining refusals, such as a file that is too short or has the
  // wrong class or colour space.
  UINT caption = 4093, text = 4094;
  if (status == kIccCannotOpen)
    caption = 4087, text = 4088;
  else if (status == kIccBadPath)
    caption = 4091, text = 4092;
  CCstMessage_10(data, StringLibraries(data), owner, name.c_str(), MB_ICONWARNING).ShowWithArgs(caption, text);
}

// Acts only while matching is by profile files, and only on a choice that stands at "FileName"; a
// bad path that is not in use stays stored. The fallbacks are fixed here, whereas ChangeSetting
// reads them from the feature's attributes.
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
    // Both settings are put right before the message box opens, so they already agree while it is
    // up. The local `path` still holds the refused name for the message.
    data->SetSettingW(kind.path, u"");
    data->SetValue(kind.choice, kind.fallback);
    ShowProfileFailure(data, page, path, status);
  }
}

INT_PTR CDlgProFileSettings::OnSetActive(CMsgInfo& message) {
  // Runs before the base class activates the page, so activation starts from settings whose
  // refused files are already dropped.
  CheckStoredProfiles(GetDataMgr(), GetWindow());
  return CDspPropPage::OnSetActive(message);
}

int CButton_BrowseProFile::OnCommand(CMsgInfo& message) {
  Browse();
  // Asked for after a cancelled dialog too, as Browse does not report whether it stored anything.
  message.PostUpdateRequest();
  return 1;
}

void CButton_BrowseProFile::Browse() {
  // The control's name decides the kind: any name but the monitor's means the input image.
  const bool monitor = name_ == "BTN_C002_Pro_BrowseMonitor";
  const char* pathSetting = monitor ? "MonitorICCSetting" : "InputImageICCSetting";
  CCommOpenFileDlg dialog(GetWindow(), data_);
  dialog.SetFlags(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  for (const auto& [description, pattern] : {std::pair<UINT, UINT>{20375, 20377}, std::pair<UINT, UINT>{20376, 20378}}) {
    const std::u16string filter = UiText(data_, pattern);
    // The pattern is put into its own description, so "*.icc" gives "ICC Profiles (*.icc)" as the
    // text and "*.icc" as the filter.
    dialog.AddFilter(SubstitutePlaceholders(UiText(data_, description), {filter}, 256), filter);
  }
  dialog.SetInitialDir(ColourFolder());
  std::u16string title;
  data_->GetFeatureDisplayName("ProFileBrowseTitle", title);
  dialog.SetTitle(title);
  // One dialog object serves all rounds and so keeps its flags, filters and title. The loop ends
  // on cancel, which leaves the settings untouched, or on an accepted file; a result without a
  // folder or name reopens the dialog without a message.
  for (;;) {
    std::u16string folder, name;
    if (!dialog.DoModal(folder, name)) return;
    if (folder.empty() || name.empty()) continue;
    // Plain joining: `folder` has to end with its backslash.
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

// The box's feature name doubles as the path setting handed to the check. A refusal is remembered
// in refused_ and status_, which ShowMessage reads later, so the two must be set together.
bool CEditBox_ProfilePath::IsTextAllowed(const std::u16string& text) {
  if (text.empty()) return true;
  const std::string feature = GetFeatureName();
  LONG status = 0;
  if (CheckProfileFile(data_, feature.c_str(), text, &status)) return true;
  refused_ = text;
  status_ = status;
  return false;
}

void CEditBox_ProfilePath::ShowMessage() {
  // A name without a folder gets the bad path's message with the name alone.
  const std::u16string shown = refused_.find(u'\\') == std::u16string::npos ? u"\\" + refused_ : refused_;
  ShowProfileFailure(data_, dialog_, shown, status_);
}

// ---- the handlers ----

namespace {

// The settings that belong together for one kind of profile; `choice` must be at "FileName" for
// `path` to be in use.
struct ProfileKind {
  const char* path;
  const char* choice;
};
constexpr ProfileKind kMonitor{"MonitorICCSetting", "ProfileMonitor"};
constexpr ProfileKind kInput{"InputImageICCSetting", "ProfileInputImage"};

const ProfileKind& KindOf(bool monitor) { return monitor ? kMonitor : kInput; }

LONG CheckPath(IDataMgr* data, const ProfileKind& kind) {
  std::u16string path;
  // No path to read means nothing to refuse, hence 0 and not an error.
  if (!data || data->GetSettingW(kind.path, path) != S_OK || path.empty()) return 0;
  LONG status = 0;
  return CheckProfileFile(data, kind.path, path, &status) ? 0 : status;
}

}  // namespace

// Looks at the choice as it is stored now, which suits a change of another feature.
LONG CCstHandler_ProFile::StoredStatus(bool monitor) {
  const ProfileKind& kind = KindOf(monitor);
  return Option(data_, kind.choice) == "FileName" ? CheckPath(data_, kind) : 0;
}

LONG CCstHandler_ProFile_RadioButtons::StatusFor(const std::string& feature, const std::string& option, bool monitor) {
  if (feature != "ProFileSettings" || option != "ICCFile") return 0;
  // Switching to "ICCFile" can bring both files into use, so each kind is asked for in turn and
  // counts only if its choice is already "FileName".
  return StoredStatus(monitor);
}

LONG CCstHandler_ProFile_ComboBox::StatusFor(const std::string& feature, const std::string& option, bool monitor) {
  const ProfileKind& kind = KindOf(monitor);
  if (feature != kind.choice || option != "FileName") return 0;
  // Goes to CheckPath and not StoredStatus: during evaluation the choice still has its old value,
  // say "None", and StoredStatus would answer 0 for a bad file.
  return CheckPath(data_, kind);
}

bool CCstHandler_ProFile::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                                   const std::string& option, CWhyCstInfo& why, bool clear) {
  // A change the wrapped handler turns down ends here, before a profile file is opened.
  if (!CCstHandler_Override::Evaluate(context, contextSize, feature, option, why, clear)) return false;
  // The change goes through; the refused file is dealt with as it is made.
  if (StatusFor(feature, option, true) < 0 || StatusFor(feature, option, false) < 0) why.SetAction(kActionSilentChange);
  return true;
}

bool CCstHandler_ProFile::ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                                        const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  // Both kinds are tried, so one switch to "ICCFile" can drop two files and show two messages, the
  // monitor's first.
  for (bool monitor : {true, false}) {
    const LONG status = StatusFor(feature, option, monitor);
    if (status >= 0) continue;
    const ProfileKind& kind = KindOf(monitor);
    std::u16string path;
    if (data_->GetSettingW(kind.path, path) != S_OK) path.clear();
    data_->SetSettingW(kind.path, u"");
    ShowProfileFailure(data_, window_, path, status);
    std::vector<std::string> defaults;
    // The fallback goes out as a further solution of this change instead of being set directly;
    // without a default option the choice is left as it is.
    if (data_->GetFeatureAttributeList(kind.choice, "DefaultOption", defaults) == S_OK && !defaults.empty())
      solutions.AddSolution(kind.choice, defaults.front());
  }
  return true;
}

// ---- the profile choice ----

std::u16string CComboBox_ProFile::FileName() {
  const std::string feature = GetFeatureName();
  const char* setting = feature == kMonitor.choice ? kMonitor.path : feature == kInput.choice ? kInput.path : nullptr;
  std::u16string path;
  if (!setting || !data_ || data_->GetSettingW(setting, path) != S_OK) return {};
  const size_t slash = path.rfind(u'\\');
  // A path without a backslash yields no name, so such a file is not listed.
  return slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
}

void CComboBox_ProFile::Redraw(int flags, bool valueChanged) {
  if (!window_ || !info_) {
    CCtrlBase::Redraw(flags, valueChanged);
    UpdateToolTipText();
    return;
  }
  const std::u16string file = FileName();
  const std::string feature = GetFeatureName();
  std::string value;
  const bool onFile = data_ && data_->GetValue(feature, value) == S_OK && value == "FileName";
  if (onFile) {
    // The file shown is not the stored one: list afresh.
    const LRESULT selected = SendMessageW(window_, CB_GETCURSEL, 0, 0);
    const LRESULT length =
        selected == CB_ERR ? CB_ERR : SendMessageW(window_, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
    std::u16string shown;
    if (length >= 0) {
      // One extra character takes the terminator that CB_GETLBTEXT writes; the second resize cuts
      // it off again so that the comparison with `file` holds.
      shown.resize(static_cast<size_t>(length) + 1);
      SendMessageW(window_, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(shown.data()));
      shown.resize(static_cast<size_t>(length));
    }
    // Nothing selected, or another text shown, forces a refill even if the caller passed no flags.
    if (length < 0 || shown != file) flags |= kChangedFeature;
  }
  // The visible position of the current option, the file's name last.
  int current = -1, listed = 0;
  const bool refill = (flags & (kChangedFeature | kChangedOptions)) || valueChanged;
  if (refill) SendMessageW(window_, CB_RESETCONTENT, 0, 0);
  int widest = 0;
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    // "FileName" has no name of its own: the file's name stands for it.
    const std::u16string name = info_->GetItemKeyword(i) == "FileName" ? u"" : info_->GetItemDisplayName(i);
    if (info_->GetItemState(i) == kStateHidden || name.empty()) continue;
    // Positions count listed items only. With "None" the one visible option, it is at 0 and the
    // file's name at 1. A current "FileName" is skipped here and gets its position after the loop.
    if (i == info_->GetCurrentIndex()) current = listed;
    ++listed;
    if (!refill) continue;
    const std::u16string text = MakeDisplayText(name);
    SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    widest = std::max(widest, MeasureText(text));
  }
  if (!file.empty()) {
    if (refill) {
      SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file.c_str()));
      if (IsVariableOn("pfsst_UseComboBoxExtension")) widest = std::max(widest, MeasureText(file));
    }
    if (onFile) current = listed;
  }
  if (refill) SetDroppedWidth(widest);
  // If the current option is not listed, `current` is still -1, which clears the selection.
  if (flags || valueChanged) SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
  CCtrlBase::Redraw(flags, valueChanged);
  UpdateToolTipText();
}

void CComboBox_ProFile::GetCurrentOptionText(std::u16string& text) {
  std::string value;
  if (data_ && data_->GetValue(GetFeatureName(), value) == S_OK && value == "FileName") {
    text = FileName();
    return;
  }
  CComboBox::GetCurrentOptionText(text);
}

CCtrlBase* CreateProfileControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void*) {
  // Both buttons get the same class; Browse tells them apart by this name. Other names give null.
  if (name == "BTN_C002_Pro_BrowseMonitor" || name == "BTN_C002_InputImage")
    return new CButton_BrowseProFile(creator.GetOwner(), creator.GetDataMgr(), dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
