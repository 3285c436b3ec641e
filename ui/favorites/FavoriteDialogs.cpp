/*
 * Runs the favourite dialogs: saving, loading and editing favourites, and importing or exporting
 * them as files. Each OnOK() validates first, then checks names and limits, then writes; it
 * returns 0 with the dialog still open when a step fails, and 1 after EndDialog(). The save and
 * load dialogs work through the live settings and a CDspFavoriteInfo, while the edit dialog owns a
 * CFavoriteDataCache that reaches the store as a whole on OK. Import and export work on that cache
 * too, so an imported favourite is not stored until the edit dialog is confirmed.
 */
#include "FavoriteDialogs.h"

#include "LayoutQuery.h"

#include <stdexcept>

#include "EditBox.h"
#include "FileDialogs.h"
#include "FavoriteCache.h"
#include "checks/StringCodeCheck.h"
#include "paper/PaperInfo.h"
#include "NamedDialogs.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "devmode/Customize.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// Saving and loading must pass the same kind, so that the load dialog reads what the save dialog
// stored.
constexpr LONG kFavoriteSaveKind = 5;
// Texts of the import's refusals, each with the file's name as "%1".
constexpr UINT kOtherModelString = 4094;
constexpr UINT kUnreadableFileString = 20614;

// Only the first value of the attribute counts, and 0 stands for a missing or unreadable one. As a
// maximum length, 0 makes PassesFavoriteNameRules() refuse every name that is not empty.
int FirstNumber(IDataMgr* data, const std::string& feature, const char* keyword) {
  std::vector<std::string> values;
  DWORD n = 0;
  if (data && SUCCEEDED(data->GetFeatureAttributeList(feature, keyword, values)) && !values.empty() &&
      ParseUInt(values[0].c_str(), n))
    return static_cast<int>(n);
  return 0;
}

// An std::invalid_argument from GetResource() is treated like a missing resource and gives 0,
// which FocusItem() in turn takes as "no item".
int ResourceOf(IDataMgr* data, const std::string& element) {
  std::u16string libraries;
  LONG id = 0;
  try {
    if (data && data->GetResource(element, "Resource", libraries, id)) return static_cast<int>(id);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}

void FocusItem(HWND dialog, int id) {
  if (dialog && id) SetFocus(GetDlgItem(dialog, id));
}

std::u16string Wide(IDataMgr* data, const std::string& feature) {
  std::u16string v;
  if (data) data->GetSettingW(feature, v);
  return v;
}

}  // namespace

CFavoriteUIInfo::CFavoriteUIInfo(IDataMgr* data, int nameItemId)
    : nameItemId_(nameItemId),
      maxLength_(FirstNumber(data, "SettingName", "*MaxLength:")),
      minLength_(FirstNumber(data, "SettingName", "*MinLength:")) {
  std::vector<std::string> items;
  // One option is not counted as a place: 21 options allow 20 favourites. Without options
  // `maxCount_` keeps its initial value.
  if (data && SUCCEEDED(data->EnumOptions("SettingNameSelect", items, 0)) && !items.empty())
    maxCount_ = static_cast<int>(items.size()) - 1;
}

// Checks the length in UTF-16 units, then the characters, then the length in bytes, and stops at
// the first rule broken. Blank names are refused only if the caller asks for it.
bool PassesFavoriteNameRules(IDataMgr* data, const std::string& feature, const std::u16string& name, int minLength,
                             int maxLength, bool rejectBlank) {
  if (static_cast<int>(name.size()) < minLength || static_cast<int>(name.size()) > maxLength) return false;
  std::u16string cut = name;
  IDeviceModelMgr* manager = data ? data->GetDeviceModelMgr() : nullptr;
  if (!CCheckStringCode(manager, feature.c_str()).CheckString(name, false)) return false;
  // `maxLength` limits the bytes in the device's code page as well. With a limit of 20, eleven
  // characters of two bytes each pass the first test but need 22 bytes, so the name is refused.
  // The cut is made on a copy, and only the fact that it was needed matters.
  if (TruncateToByteLength(cut, manager ? GetDeviceCodePage(*manager) : CP_ACP, static_cast<DWORD>(maxLength)))
    return false;
  return !(rejectBlank && IsAllBlank(name));
}

// Shows one message at most, for the first check that fails: the rules and default names, then a
// name already taken, then the limit. The name is therefore known to be new when the limit is
// tested.
bool CheckFavoriteSaveName(IDataMgr* data, CUICmd_Favorite& store, const std::u16string& name,
                           const std::u16string& libraries, HWND owner) {
  const int maxLength = FirstNumber(data, "FavoriteNameSelect", "*MaxLength:");
  const int minLength = FirstNumber(data, "FavoriteNameSelect", "*MinLength:");
  if (!PassesFavoriteNameRules(data, "FavoriteNameSelect", name, minLength, maxLength, true) ||
      store.IsDefaultFavorite(name)) {
    CCstMessage_24(data, libraries, owner, "FavoriteNameSelect").Show();
    return false;
  }
  if (store.ExistsInRegistry(name)) {
    CCstMessage_57(data, libraries, owner, "Favorites", name).Show();
    return false;
  }
  std::vector<std::string> capacity;
  data->EnumOptions("SelectFavoriteName", capacity, 0);
  std::vector<std::u16string> users;
  store.GetUserFavorites(users);
  // Imports may have passed the limit already: refused from the limit on.
  if (users.size() >= capacity.size()) {
    CCstMessage_29(data, libraries, owner, "SelectFavoriteName", static_cast<LONG>(capacity.size())).Show();
    return false;
  }
  return true;
}

// Writes the live value of each feature in the store's list. An existing favourite is emptied
// first, so that no old value stays beside the new ones; a new one has to be added before it can
// take a comment or values.
bool SaveFavoriteFromSettings(IDataMgr* data, CUICmd_Favorite& store, const std::u16string& name,
                              const std::u16string& comment) {
  if (store.ExistsInRegistry(name)) {
    if (!store.ClearValues(name)) return false;
  } else if (!store.AddFavorite(name)) {
    return false;
  }
  if (!store.SetComment(name, comment)) return false;
  for (const auto& f : store.GetFeatureList()) {
    std::u16string value;
    data->GetSettingW(f, value);
    if (!store.SetValue(name, f, value)) return false;
  }
  // Set only after every write has gone through, so a failed save does not become the selected
  // favourite.
  data->SetSettingW("FavoriteCurrentSelName", name);
  return true;
}

// The name can be empty: ApplyToStore() clears it when the order, and not one favourite, could not
// be written.
void ShowFavoriteStoreFailure(IDataMgr* data, const std::u16string& libraries, HWND owner, const std::u16string& name) {
  CCstMessage_10(data, libraries, owner, name.c_str(), MB_OK | MB_ICONEXCLAMATION).ShowWithArgs(20612, 20613);
}

namespace {

std::u16string DisplayText(IDataMgr* data, const char* feature) {
  std::u16string text;
  data->GetFeatureDisplayName(feature, text);
  return text;
}

// A template because the open and the save dialog are separate classes that offer the same
// setters.
template <class Dialog>
void SetUpFileDialog(Dialog& dialog, IDataMgr* data, DWORD flags, const char* title) {
  dialog.SetFlags(flags);
  dialog.SetInitialDir(FavoriteFileFolder(data));
  const std::u16string pattern = DisplayText(data, "FavoriteFileFilter");
  std::u16string description = DisplayText(data, "FavoriteFileType");
  // Puts the pattern into the description: "Favourites (%s)" with "*.zqr" becomes "Favourites
  // (*.zqr)". Only the first "%s" is replaced, and a description without one is used as it is.
  const size_t at = description.find(u"%s");
  if (at != std::u16string::npos) description.replace(at, 2, pattern);
  if (!pattern.empty()) dialog.AddFilter(description, pattern);
  dialog.SetTitle(DisplayText(data, title));
}

}  // namespace

// The lambda captures nothing, so it can be passed as a plain callback; `data` travels as the
// context pointer and is cast back inside.
std::u16string FavoriteFileFolder(IDataMgr* data) {
  if (!data) return GetMyDocumentsFolder();
  return GetUserFolderPath(
      [](void* context, UINT id, std::u16string& text) { return static_cast<IDataMgr*>(context)->LoadString(id, text); },
      data, kFavoritesFolderString);
}

// Repeats the file dialog until a file can be read or the user cancels, so a bad file costs one
// message and not the whole import. The entry goes into the cache only.
ImportResult ImportFavorite(CFavoriteDataCache& cache, HWND owner) {
  IDataMgr* data = cache.Data();
  const std::u16string libraries = StringLibraries(data);
  CCommOpenFileDlg dialog(owner, data);
  dialog.createMissingDir = true;
  SetUpFileDialog(dialog, data, 0x1804, "FavoriteFileReadTitle");
  for (;;) {
    std::u16string folder, fileName;
    if (!dialog.DoModal(folder, fileName)) return ImportResult::Cancelled;
    const std::u16string path = folder + fileName;
    CFavoriteINIFileInfo file(path, data);
    auto entry = std::make_unique<FavoriteEntry>();
    // A file of another model says so; a file that names no model, or
    // whose sections do not read whole, is one that cannot be read.
    const bool otherModel = !file.CheckFavoriteFileModel();
    // The content is read only if the model matches; with a foreign model the entry is never
    // filled.
    if (otherModel || !file.ReadFavoriteFile(*entry)) {
      const UINT text = otherModel && file.NamesAModel() ? kOtherModelString : kUnreadableFileString;
      CCstMessage_10(data, libraries, owner, fileName.c_str(), MB_OK | MB_ICONEXCLAMATION).ShowWithArgs(4093, text);
      continue;
    }
    // Must be asked before AddEntry(), after which the name is always found.
    const bool clash = cache.HasName(entry->currentName);
    // Every import is checked, clashing or not.
    CstEntryList changes;
    switch (ResolveImportedFavorite(cache, *entry, &changes)) {
      // A refusal is only reported: the favourite is still added below, with the values
      // ResolveImportedFavorite() left in it.
      case ImportCheck::Refused:
        CCstMessage_112(data, libraries, owner).Show();
        break;
      case ImportCheck::Corrected:
        if (!changes.empty())
          CCstMessage_61(data, libraries, owner, "Favorites", entry->currentName).ConfirmSolutions(changes);
        break;
      case ImportCheck::Unchanged:
        break;
    }
    // Copied because the entry is moved into the cache on the next line, and the clash message
    // still needs the name.
    const std::u16string name = entry->currentName;
    cache.AddEntry(std::move(entry));
    if (!clash) return ImportResult::Added;
    CCstMessage_57(data, libraries, owner, "Favorites", name).Show();
    return ImportResult::AddedWithClash;
  }
}

// Writes the selected favourite's values under the name now in the edit box, which may not be
// stored yet. False means cancelled as well as failed.
bool ExportFavorite(CFavoriteDataCache& cache, HWND owner) {
  IDataMgr* data = cache.Data();
  const std::u16string name = Wide(data, "FavoriteNameEdit");
  CCommSaveFileDlg dialog(owner, data);
  SetUpFileDialog(dialog, data, 0x802, "FavoriteFileSaveTitle");
  std::u16string proposed = name;
  // Only the proposed file name is cleaned. A favourite called "A4: draft" is offered as "A4
  // draft", but keeps its full name inside the file.
  SanitizeFileName(proposed, kForbiddenFileNameCharacters);
  dialog.SetFileName(proposed);
  dialog.SetDefaultExt(u"zqr");
  std::u16string folder, fileName;
  if (!dialog.DoModal(folder, fileName)) return false;
  const std::u16string path = folder + fileName;
  FavoriteEntry entry;
  FavoriteEntry* selected = cache.Selected();
  if (!selected || !cache.GetSettings(entry.settings)) return false;
  entry.comment = selected->comment;
  entry.name = entry.currentName = name;
  if (!CFavoriteINIFileInfo(path, data).WriteFavoriteFile(entry)) {
    ShowFavoriteStoreFailure(data, StringLibraries(data), owner, name);
    return false;
  }
  return true;
}

// ---- the dialogs ----

CDlgSaveSetting::CDlgSaveSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : CDspDlg(owner, data, name, permission) {
  // The dialog holds a plain pointer, so the object created here is freed by DeleteDspInfo() in
  // the destructor.
  SetDialogInfo(new CDspFavoriteInfo(data, ResourceOf(data, "CMB_D018_SaveSettingName"),
                                     data ? data->GetPrinterHandle() : nullptr));
}

CDlgSaveSetting::~CDlgSaveSetting() { DeleteDspInfo(*this); }

// Shared by the save and load dialogs, which both keep a CDspFavoriteInfo here. The cast must name
// the type that was created, so that the right destructor runs, and the pointer is cleared so that
// nothing later can use the freed object.
void CDlgSaveSetting::DeleteDspInfo(CDspDlg& dialog) {
  delete static_cast<CDspFavoriteInfo*>(dialog.GetDialogInfo());
  dialog.SetDialogInfo(nullptr);
}

INT_PTR CDlgSaveSetting::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  auto* info = static_cast<CDspFavoriteInfo*>(GetDialogInfo());
  if (!info) return 0;
  const std::u16string name = Wide(data_, "SettingName");
  const std::u16string libraries = StringLibraries(data_);
  const int nameItem = info->UIInfo().GetNameItemId();
  // An empty name is tested separately, because a minimum length of 0 would let it through the
  // length rule.
  if (name.empty() || !PassesFavoriteNameRules(data_, "SettingName", name, info->UIInfo().GetMinLength(),
                                               info->UIInfo().GetMaxLength(), true)) {
    CCstMessage_24(data_, libraries, window_, "SettingName").Show();
    FocusItem(window_, nameItem);
    return 0;
  }
  DWORD index = 0;
  // An existing name leads to a question instead of the limit check, since overwriting takes no
  // new place: with 20 of 20 favourites one can still be replaced, but none added.
  if (info->RegInfo().FindFavorite(name, index)) {
    if (CCstMessage_30(data_, libraries, window_, "Favorites", name).Show() != IDOK) {
      FocusItem(window_, nameItem);
      return 0;
    }
  } else if (static_cast<int>(info->RegInfo().GetCount()) >= info->UIInfo().GetMaxCount()) {
    CCstMessage_29(data_, libraries, window_, "SettingName", info->UIInfo().GetMaxCount()).Show();
    FocusItem(window_, nameItem);
    return 0;
  }
  if (FAILED(data_->StoreSettings(data_->GetPrinterHandle(), kFavoriteSaveKind))) {
    ShowFavoriteStoreFailure(data_, libraries, window_, name);
    return 0;
  }
  EndDialog(window_, IDOK);
  return 1;
}

CDlgLoadSetting::CDlgLoadSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : CDspDlg(owner, data, name, permission) {
  SetDialogInfo(new CDspFavoriteInfo(data, ResourceOf(data, "CMB_D019_LoadSettingName"),
                                     data ? data->GetPrinterHandle() : nullptr));
}

CDlgLoadSetting::~CDlgLoadSetting() { CDlgSaveSetting::DeleteDspInfo(*this); }

// Puts features that the customisation locks back to their default after a load. A feature of a
// kind other than DOC_PROPERTY is skipped, one that states no kind is still checked, and one
// without a default option keeps its loaded value. However many are reset, one message is shown.
void CDlgLoadSetting::ResetNotChangeFeatures() {
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  if (!manager) return;
  CDriverCustomizeInfo customize(manager, nullptr, data_->GetPrinterHandle());
  std::vector<std::string> features;
  data_->EnumFeatures(features);
  bool any = false;
  for (const auto& f : features) {
    std::vector<std::string> kind, fallback;
    const bool hasKind = SUCCEEDED(data_->GetFeatureAttributeList(f, "*Featuretype:", kind)) && !kind.empty();
    if (hasKind && kind[0] != "DOC_PROPERTY") continue;
    if (!customize.IsNotChange(f)) continue;
    if (SUCCEEDED(data_->GetFeatureAttributeList(f, "DefaultOption", fallback)) && !fallback.empty()) {
      data_->SetValue(f, fallback[0]);
      any = true;
    }
  }
  if (any) CCstMessage_112(data_, StringLibraries(data_), window_).Show();
}

// Loads first, then resets locked features, then evaluates the constraints, so the engine sees the
// values that will really apply.
INT_PTR CDlgLoadSetting::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  // Read before loading and set again afterwards, so that the chosen name stays whatever the load
  // does to it.
  const std::u16string name = Wide(data_, "SettingName");
  HANDLE printer = data_->GetPrinterHandle();
  // A form chosen in this session would otherwise answer for the paper over
  // the favourite's own; a favourite that keeps a form name brings it back.
  data_->SetValue("SelectedFormName", "");
  data_->LoadSettings(printer, kFavoriteSaveKind, true);
  data_->LoadSettings(printer, kFavoriteSaveKind, true);
  ResetNotChangeFeatures();
  CFinalSolutionsInfo solutions;
  data_->EvaluateSettingChange(nullptr, 0, "DocProp", "OPEN", solutions);
  bool relevant = false;
  for (const auto& s : solutions.GetSolutions()) {
    // Every solution is applied, including those the user is not told about; `relevant` only
    // decides whether the message appears.
    data_->SetValue(s.feature, s.option);
    if (relevant || !IsFavoriteStorableFeature(s.feature)) continue;
    std::u16string display;
    if (data_->GetFeatureDisplayName(s.feature, display) && !display.empty() && display != u"unknown") relevant = true;
  }
  data_->SetSettingW("SettingName", name);
  // The favourite itself is rewritten only if a relevant change was shown and confirmed. Otherwise
  // the corrected values stay in the live settings alone.
  if (relevant &&
      CCstMessage_59(data_, StringLibraries(data_), window_, "Favorites", name).ConfirmSolutions(solutions.GetSolutions()))
    data_->StoreSettings(printer, kFavoriteSaveKind);
  EndDialog(window_, IDOK);
  return 1;
}

CDlgEditSetting::CDlgEditSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : CDspDlg(owner, data, name, permission) {
  // The cache lives as long as the dialog: closing without OK destroys it together with the edits
  // it still holds.
  SetDialogInfo(new CFavoriteDataCache(data));
}

CDlgEditSetting::~CDlgEditSetting() {
  // Does not go through DeleteDspInfo(), which casts to another type; here the pointer is a
  // CFavoriteDataCache.
  delete static_cast<CFavoriteDataCache*>(GetDialogInfo());
  SetDialogInfo(nullptr);
}

INT_PTR CDlgEditSetting::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  auto* cache = static_cast<CFavoriteDataCache*>(GetDialogInfo());
  std::u16string failed;
  // On failure the dialog stays open with the cache intact, so the user can change the name
  // reported and try again.
  if (cache && !cache->ApplyToStore(failed)) {
    ShowFavoriteStoreFailure(data_, StringLibraries(data_), window_, failed);
    return 0;
  }
  EndDialog(window_, IDOK);
  return 1;
}

CDlgFavoriteSaveSetting::CDlgFavoriteSaveSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name,
                                                 bool permission)
    : CDspDlg(owner, data, name, permission) {}

CDlgFavoriteSaveSetting::~CDlgFavoriteSaveSetting() = default;

INT_PTR CDlgFavoriteSaveSetting::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  CUICmd_Favorite store(data_);
  const std::u16string name = Wide(data_, "FavoriteNameSelect");
  const std::u16string libraries = StringLibraries(data_);
  // CheckFavoriteSaveName() has already shown its message when it returns false. It also refuses
  // names that exist, so the save below normally adds a new favourite and does not overwrite one.
  if (!CheckFavoriteSaveName(data_, store, name, libraries, window_)) return 0;
  if (!SaveFavoriteFromSettings(data_, store, name, Wide(data_, "FavoriteCommentSave"))) {
    ShowFavoriteStoreFailure(data_, libraries, window_, name);
    return 0;
  }
  EndDialog(window_, IDOK);
  return 1;
}

}  // namespace Qvpf
