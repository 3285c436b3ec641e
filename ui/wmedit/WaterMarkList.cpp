/*
 * Joins two stores of named watermarks, the predefined and the user's, and offers them as the
 * items of a list display. Selecting resets the edit settings first and then copies a definition
 * over them, while saving and deleting touch the user store alone. The current watermark is known
 * only by the "wmName" setting, which the display looks up again in each LoadValue. Item 0 stands
 * for no watermark, so the name at position k is item k + 1 throughout the display class.
 */
#include "WaterMarkList.h"

#include <map>
#include <memory>
#include <mutex>

#include "LayoutQuery.h"
#include "UICommand.h"
#include "WmTabControls.h"
#include "WaterMarkPreDef.h"
#include "WaterMarkUserDef.h"

namespace Qvpf {

using Watermarks::CWaterMarkPreDef;
using Watermarks::CWaterMarkUserDef;

namespace {

const std::string kEditScope = "DLG_D026_EditWatermark";

}  // namespace

// Lists are keyed by the address of the user store, so data managers that share a store share a
// list. The mutex guards only the map; both stores are fetched before it is taken.
CWaterMarkList& CWaterMarkList::GetInstance(IDataMgr* data) {
  // The stores are one per printer already; a list follows its user store.
  static std::mutex lock;
  static std::map<CWaterMarkUserDef*, std::unique_ptr<CWaterMarkList>> lists;
  CWaterMarkPreDef& predefined = CWaterMarkPreDef::GetInstance(data);
  CWaterMarkUserDef& user = CWaterMarkUserDef::GetInstance(data);
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = lists[&user];
  // A list built over another predefined store is replaced, which destroys the old object and ends
  // earlier references to it.
  if (!slot || slot->predefined_ != &predefined) slot = std::make_unique<CWaterMarkList>(predefined, user);
  return *slot;
}

bool CWaterMarkList::IsPredefined(const std::u16string& name) { return predefined_->Contains(name); }
bool CWaterMarkList::IsUserDefined(const std::u16string& name) { return user_->Contains(name); }
bool CWaterMarkList::Exists(const std::u16string& name) { return IsUserDefined(name) || IsPredefined(name); }

std::u16string CWaterMarkList::CurrentName(IDataMgr* data) {
  std::u16string name;
  if (data) data->GetSettingW("wmName", name);
  return name;
}

// False for a predefined watermark, whatever its settings hold now, because only user definitions
// can be compared.
bool CWaterMarkList::IsCurrentModified(IDataMgr* data) {
  const std::u16string name = CurrentName(data);
  return !name.empty() && IsUserDefined(name) && user_->IsModified(data);
}

HRESULT CWaterMarkList::ApplyCurrent(IDataMgr* data, bool revert) {
  const std::u16string name = CurrentName(data);
  if (name.empty() || !IsUserDefined(name)) return E_FAIL;
  return revert ? user_->Load(data, name) : user_->Store(data, name);
}

// The reset comes first so that values of the previous watermark do not linger. A name found in
// neither store therefore returns E_FAIL with the defaults already in place. The predefined store
// is asked first and wins a shared name.
HRESULT CWaterMarkList::Select(IDataMgr* data, const std::u16string& name) {
  ResetToDefaults(data);
  if (name.empty()) {
    // No watermark, even where the defaults name one.
    if (data) data->SetSettingW("wmName", u"");
    return S_OK;
  }
  if (SUCCEEDED(predefined_->Load(data, name))) return S_OK;
  if (SUCCEEDED(user_->Load(data, name))) return S_OK;
  return E_FAIL;
}

// Deleting clears the current selection too, even when another watermark was being edited.
HRESULT CWaterMarkList::Delete(IDataMgr* data, const std::u16string& name) {
  if (name.empty() || !IsUserDefined(name) || FAILED(user_->Delete(name))) return E_FAIL;
  Select(data, u"");
  return S_OK;
}

HRESULT CWaterMarkList::DeleteAll(IDataMgr* data) {
  if (FAILED(user_->RemoveAll())) return E_FAIL;
  Select(data, u"");
  return S_OK;
}

HRESULT CWaterMarkList::Save(IDataMgr* data, const std::u16string& name) {
  if (name.empty() || IsPredefined(name)) return E_FAIL;
  // A success code other than S_OK, such as S_FALSE, is also reported as E_FAIL.
  return user_->Store(data, name) == S_OK ? S_OK : E_FAIL;
}

unsigned CWaterMarkList::GetMaxUserCount(IDataMgr* data) { return user_->GetMaxCount(data); }

unsigned CWaterMarkList::GetCapacity(IDataMgr* data) {
  const unsigned users = GetMaxUserCount(data);
  // UINT_MAX is passed on unchanged because adding to it would wrap: 3 predefined plus UINT_MAX
  // gives 2. An ordinary limit of 10 gives 13.
  return users == UINT_MAX ? UINT_MAX : predefined_->GetCount() + users;
}

unsigned CWaterMarkList::GetCount() { return predefined_->GetCount() + user_->GetCount(); }

HRESULT CWaterMarkList::GetNames(std::vector<std::u16string>& names) {
  names.clear();
  // The predefined watermarks stay listed whatever the user store answers.
  if (FAILED(user_->GetNames(names))) names.clear();
  const auto& predefined = predefined_->GetNames();
  // Inserted in front of the user names already collected, which puts the predefined ones first.
  names.insert(names.begin(), predefined.begin(), predefined.end());
  return S_OK;
}

void CWaterMarkList::ResetToDefaults(IDataMgr* data) {
  if (data) CUICmd_Default(data, 1, kEditScope).Execute();
}

void InitWatermarkPreviewSettings(IDataMgr* data) {
  if (!data) return;
  std::string value;
  if (FeatureAttribute(data, "wmPreviewInColor", "DefaultOption", value)) data->SetValue("wmPreviewInColor", value);
  if (SUCCEEDED(data->GetValue("PaperSize", value))) data->SetValue("wmPreviewPaperSize", value);
  if (SUCCEEDED(data->GetValue("Orientation", value))) data->SetValue("wmPreviewOrientation", value);
}

// ---- the list's items ----

CDspInfo_WaterMarkList::CDspInfo_WaterMarkList(IDataMgr* data, ICstHandler* handler)
    : CDspInfo_Select(data, handler), list_(&CWaterMarkList::GetInstance(data)) {}

bool CDspInfo_WaterMarkList::SetFeature(const std::string& feature) {
  if (!CDspInfo::SetFeature(feature)) return false;
  // Runs after the base class has accepted the feature, since BuildItems looks up the default
  // option through feature_.
  ClearItems();
  BuildItems();
  return true;
}

void CDspInfo_WaterMarkList::BuildItems() {
  std::vector<std::u16string> names;
  list_->GetNames(names);
  std::u16string none;
  std::string fallback;
  if (data_ && FeatureAttribute(data_, feature_, "DefaultOption", fallback) &&
      !data_->GetOptionDisplayName(feature_, fallback, none))
    none.clear();
  // Added even when its text is empty; without it the index offset of one would break.
  AddItem({}, none, kStateNormal);
  for (const auto& name : names) AddItem({}, name, kStateNormal);
}

bool CDspInfo_WaterMarkList::UpdateOptions() {
  std::vector<std::u16string> names;
  list_->GetNames(names);
  // Item 0 is not in names, so five names match a list of six items. An unchanged list is kept as
  // it is, current index included.
  if (names.size() + 1 == items_.size()) {
    bool same = true;
    for (size_t k = 0; k < names.size() && same; ++k) same = names[k] == items_[k + 1].displayName;
    if (same) return false;
  }
  ClearItems();
  BuildItems();
  return true;
}

bool CDspInfo_WaterMarkList::LoadValue() {
  std::u16string name;
  if (data_) data_->GetSettingW(nameSetting_, name);
  unsigned index = 0;
  // The search starts at 1, so a watermark named like the no-watermark text is not mistaken for
  // item 0.
  for (unsigned i = 1; i < items_.size() && !name.empty(); ++i)
    if (items_[i].displayName == name) {
      index = i;
      break;
    }
  if (index == 0) {
    // A watermark deleted elsewhere (or none): back to no watermark.
    list_->Select(data_, u"");
    InitWatermarkPreviewSettings(data_);
  }
  // The result tells only whether the index moved. With item 0 already current it is false, though
  // the settings above were reset.
  if (index == current_) return false;
  current_ = index;
  return true;
}

bool CDspInfo_WaterMarkList::SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) {
  const unsigned index = VisibleToItemIndex(visibleIndex);
  // Choosing the current item again does not reload it, so edits made since then survive.
  if (index == current_ || index >= items_.size()) return false;
  current_ = index;
  const std::u16string name = index == 0 ? std::u16string() : items_[index].displayName;
  list_->Select(data_, name);
  if (data_) data_->ChangeSetting("Watermark", "None", GetConstraintSource(), messages);
  // At once, not only when the tab is applied: a favourite saved before
  // then holds the stamp of the watermark it holds.
  ApplyWatermarkToJob(data_);
  return true;
}

}  // namespace Qvpf
