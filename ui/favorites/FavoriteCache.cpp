/*
 * Keeps an editable list of favourites in memory and carries it back to the store in one ordered
 * pass. The constructor loads names and comments; a stored entry's setting values are fetched from
 * the store on demand, while an imported entry answers from its own `settings` map. Editing goes
 * through the shared index `current_`, which Selected() turns into an entry. `name` is an entry's
 * key in the store and `currentName` the name shown, and ApplyToStore() finds the renames by
 * comparing them. ResolveImportedFavorite() borrows the live settings to run an import through the
 * constraint engine.
 */
#include "FavoriteCache.h"

#include <algorithm>

#include "model/SettingTests.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr char kFavoriteDefaultList[] = "FavoriteDefaultList";

bool InList(const FeatureList& list, const std::string& feature) {
  return std::find(list.begin(), list.end(), feature) != list.end();
}

}  // namespace

CFavoriteDataCache::CFavoriteDataCache(IDataMgr* data) : data_(data), store_(data) {
  std::vector<std::u16string> names;
  store_.GetOrderedNames(names);
  for (const auto& n : names) {
    auto e = std::make_unique<FavoriteEntry>();
    // An edit touches `currentName` only, so `name` still finds the favourite in the store while a
    // rename is pending.
    e->name = e->currentName = n;
    store_.GetComment(n, e->comment);
    e->stored = true;
    entries_.push_back(std::move(e));
  }
  std::string changed;
  // The last applied favourite is selected again only if this reads exactly "False"; a failed read
  // or any other text leaves the selection at index 0.
  if (data_ && SUCCEEDED(data_->GetValue("IsFavoriteChanged", changed)) && changed == "False") {
    std::u16string selected;
    data_->GetSettingW("FavoriteCurrentSelName", selected);
    current_ = IndexOf(selected);
  }
}

void CFavoriteDataCache::GetNames(std::vector<std::u16string>& names) const {
  for (const auto& e : entries_) names.push_back(e->currentName);
}

bool CFavoriteDataCache::HasName(const std::u16string& name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->currentName == name; });
}

DWORD CFavoriteDataCache::IndexOf(const std::u16string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->currentName == name) return static_cast<DWORD>(i);
  // This result cannot tell "first entry" from "not found"; HasName() can.
  return 0;
}

void CFavoriteDataCache::AddEntry(std::unique_ptr<FavoriteEntry> entry) {
  if (!entry) return;
  // Tested before the push, while size() is still the index the new entry will get: with five
  // entries a clash selects index 5. Without a clash the selection stays where it was.
  if (HasName(entry->currentName)) current_ = static_cast<DWORD>(entries_.size());
  entries_.push_back(std::move(entry));
}

// Null for an empty list or an index past the end, since SetCurrent() does not check what it is
// given. The pointer lasts until the entry is erased; moves swap only the owning pointers.
FavoriteEntry* CFavoriteDataCache::Selected() {
  return current_ < entries_.size() ? entries_[current_].get() : nullptr;
}

bool CFavoriteDataCache::IsExternalFeature(const std::string& feature) {
  std::vector<std::string> values;
  return data_ && SUCCEEDED(data_->GetFeatureAttributeList(feature, "*OEMDataType:", values)) && !values.empty() &&
         values[0] == "EXTERNAL";
}

// False only when nothing is selected. A setting found nowhere still succeeds, with the store's
// default as the value and `isDefault` set.
bool CFavoriteDataCache::GetValue(const std::string& feature, std::u16string& value, bool& isDefault) {
  FavoriteEntry* e = Selected();
  if (!e) return false;
  // An entry read from a file is its own favourite, whatever the store holds
  // under its name.
  if (e->stored && store_.GetFavoriteValue(e->name, feature, value, isDefault)) return true;
  // An external feature is read from the live settings. The test comes before the entry's own map,
  // so for an imported entry the live value wins over the file's. A true result also means that
  // `data_` is not null.
  if (IsExternalFeature(feature)) {
    value.clear();
    data_->GetSettingW(feature, value);
    isDefault = store_.IsDefaultValue(feature, value);
  } else if (e->stored) {
    isDefault = true;
    value = store_.GetDefaultValue(feature);
  } else {
    auto it = e->settings.find(feature);
    if (it != e->settings.end()) {
      value = it->second;
      isDefault = false;
    } else {
      value = store_.GetDefaultValue(feature);
      isDefault = true;
    }
  }
  return true;
}

bool CFavoriteDataCache::GetValueText(const std::string& feature, std::string& value, bool& isDefault) {
  std::u16string wide;
  if (!GetValue(feature, wide, isDefault)) return false;
  value = WideToUtf8(wide);
  return true;
}

bool CFavoriteDataCache::GetIntValue(const std::string& feature, LONG& value, bool& isDefault) {
  std::string text;
  if (!GetValueText(feature, text, isDefault)) return false;
  value = static_cast<LONG>(StringToUInt(text));
  return true;
}

// Adds to `settings` without clearing it first. False can leave the map partly filled, when one of
// the stored features cannot be read.
bool CFavoriteDataCache::GetSettings(std::map<std::string, std::u16string>& settings) {
  FavoriteEntry* e = Selected();
  if (!e) return false;
  // Asks under `name`, because a pending rename has not reached the store yet.
  if (e->stored && store_.ExistsInRegistry(e->name)) {
    FeatureList features;
    store_.GetStoredFeatures(e->name, features);
    for (const auto& f : features) {
      std::u16string v;
      bool usedDefault = true;
      if (!store_.GetFavoriteValue(e->name, f, v, usedDefault)) return false;
      settings[f] = v;
    }
    return true;
  }
  for (const auto& [f, v] : e->settings) settings[f] = v;
  return true;
}

// Empty when the default option cannot be found, so DeleteCurrent() then normally lands on index
// 0.
std::u16string CFavoriteDataCache::FallbackName() {
  std::vector<std::string> values;
  std::u16string name;
  if (data_ && SUCCEEDED(data_->GetFeatureAttributeList(kFavoriteDefaultList, "DefaultOption", values)) && !values.empty())
    data_->GetOptionDisplayName(kFavoriteDefaultList, values[0], name);
  return name;
}

bool CFavoriteDataCache::DeleteCurrent() {
  FavoriteEntry* e = Selected();
  if (!e) return false;
  const std::u16string shown = e->currentName;
  // A default favourite counts as handled: the result is true, yet the entry stays listed and the
  // store is not touched.
  if (store_.IsDefaultFavorite(shown)) return true;
  const bool stored = e->stored && store_.ExistsInRegistry(e->name);
  // Copied because the erase below destroys the entry `e` points to.
  const std::u16string storedName = e->name;
  // The selected entry itself goes, not the first of its name: an imported
  // duplicate leaves the stored favourite alone.
  if (stored && !store_.Delete(storedName)) return false;
  entries_.erase(entries_.begin() + current_);
  const std::u16string fallback = FallbackName();
  if (stored) {
    std::u16string selected;
    data_->GetSettingW("FavoriteCurrentSelName", selected);
    // The live selection moves only if it named the favourite just deleted. The store's name is
    // compared, not the one shown, which may be an unsaved rename.
    if (!selected.empty() && selected == storedName) data_->SetSettingW("FavoriteCurrentSelName", fallback);
  }
  // Looked up after the erase, which shifts every later entry down by one.
  current_ = IndexOf(fallback);
  return true;
}

bool CFavoriteDataCache::MoveUp() {
  FavoriteEntry* e = Selected();
  // Only the first entry of a name may move. With "A" at 3 and an imported "A" at 5, IndexOf()
  // gives 3 for both, so the one at 5 stays put.
  if (!e || IndexOf(e->currentName) != current_) return false;
  if (current_ == 0) return false;
  std::swap(entries_[current_], entries_[current_ - 1]);
  --current_;
  return true;
}

bool CFavoriteDataCache::MoveDown() {
  FavoriteEntry* e = Selected();
  if (!e || IndexOf(e->currentName) != current_) return false;
  if (current_ + 1 >= entries_.size()) return false;
  std::swap(entries_[current_], entries_[current_ + 1]);
  ++current_;
  return true;
}

LONG CFavoriteDataCache::GetFeatureAction(const std::string& name) {
  constexpr LONG kDim = 8;
  FavoriteEntry* e = Selected();
  if (name == "FavoriteNameEdit" || name == "FavoriteCommentEdit" || name == "FavoriteDelete" ||
      name == "OpenFavoriteFileSave")
    return !e || store_.IsDefaultFavorite(e->currentName) ? kDim : 0;
  if (name == "OpenFavoriteFileRead") {
    std::vector<std::string> options;
    if (!data_ || FAILED(data_->EnumOptions("SelectFavoriteName", options, 0)) || options.empty()) return kDim;
    // Counts the working list, so imports not yet written use up places too. With 6 options,
    // reading a file is dimmed from the sixth user favourite on.
    size_t users = 0;
    for (const auto& entry : entries_)
      if (!store_.IsDefaultFavorite(entry->currentName)) ++users;
    return users >= options.size() ? kDim : 0;
  }
  if (name == "FavoriteUp") return current_ == 0 ? kDim : 0;
  // Adding 1 to the index, rather than taking 1 from size(), keeps an empty list from wrapping
  // around.
  if (name == "FavoriteDown") return current_ + 1 >= entries_.size() ? kDim : 0;
  return 0;
}

// The order of the steps matters: renames come first, so that comments can be written under the
// final names and a new favourite can take a name just given up; the order is written last, when
// every name exists.
bool CFavoriteDataCache::ApplyToStore(std::u16string& failedName) {
  std::vector<std::u16string> stored;
  store_.GetOrderedNames(stored);
  std::vector<std::u16string> claimed;
  std::vector<FavoriteEntry*> kept, added;
  for (const auto& e : entries_) {
    // An entry is kept only if the store still has its `name` and no earlier entry has claimed it.
    // The rest, imports included, are added as new favourites.
    if (e->stored && std::find(stored.begin(), stored.end(), e->name) != stored.end() &&
        std::find(claimed.begin(), claimed.end(), e->name) == claimed.end()) {
      claimed.push_back(e->name);
      kept.push_back(e.get());
    } else {
      added.push_back(e.get());
    }
  }
  // Renames in two steps: every renamed favourite first takes a name no one
  // has, so that swapped names never meet.
  std::vector<std::pair<FavoriteEntry*, std::u16string>> moving;
  for (FavoriteEntry* e : kept) {
    if (e->currentName == e->name) continue;
    std::u16string temporary;
    for (int i = 0;; ++i) {
      temporary = u"\u0001rename" + Utf8ToWide(std::to_string(i));
      // Each rename is done before the next probe, so two moving favourites get the endings 0 and
      // 1. For a swap of A and B both names are then free before either is taken.
      if (!store_.ExistsInRegistry(temporary)) break;
    }
    if (!store_.Rename(e->name, temporary)) {
      failedName = e->currentName;
      return false;
    }
    moving.emplace_back(e, temporary);
  }
  for (auto& [e, temporary] : moving) {
    if (!store_.Rename(temporary, e->currentName)) {
      store_.Rename(temporary, e->name);  // back under the name it had
      failedName = e->currentName;
      return false;
    }
    // `name` follows the store, so a later call does not try the same rename again.
    e->name = e->currentName;
  }
  for (FavoriteEntry* e : kept) {
    if (store_.IsDefaultFavorite(e->currentName)) continue;
    std::u16string old;
    store_.GetComment(e->currentName, old);
    // Written only when the text differs, so an untouched favourite costs no store write.
    if (old != e->comment && !store_.SetComment(e->currentName, e->comment)) {
      failedName = e->currentName;
      return false;
    }
  }
  const FeatureList& list = store_.GetFeatureList();
  for (FavoriteEntry* e : added) {
    if (!store_.AddFavorite(e->currentName)) {
      failedName = e->currentName;
      return false;
    }
    // A file's sections that are no favourite settings ("Order", "Comment",
    // a feature of another model) never become values of the favourite.
    for (const auto& [f, v] : e->settings) {
      if (!InList(list, f)) continue;
      if (!store_.SetValue(e->currentName, f, v)) {
        failedName = e->currentName;
        return false;
      }
    }
    if (!store_.SetComment(e->currentName, e->comment)) {
      failedName = e->currentName;
      return false;
    }
    e->name = e->currentName;
    // From here on the entry counts as stored: if a later step fails and OK is pressed again, it
    // is kept instead of added twice.
    e->stored = true;
  }
  std::vector<std::u16string> names;
  GetNames(names);
  // Favourites someone else stored meanwhile keep their place after ours.
  std::vector<std::u16string> now;
  store_.GetOrderedNames(now);
  for (const auto& n : now)
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  if (!store_.Reorder(names)) {
    // The order concerns no single favourite, so no name is reported.
    failedName.clear();
    return false;
  }
  return true;
}

bool CFavoriteFromFile::GetValue(const std::string& feature, std::u16string& value) {
  auto it = entry_.settings.find(feature);
  if (it == entry_.settings.end()) {
    value.clear();
    return false;
  }
  value = it->second;
  return true;
}

void CFavoriteFromFile::RemoveValue(const std::string& feature) { entry_.settings.erase(feature); }

void SanitizeFileName(std::u16string& name, const std::u16string& forbidden) {
  std::string text = WideToUtf8(name);
  const std::string bad = WideToUtf8(forbidden);
  const size_t first = text.find_first_not_of(' ');
  if (first != std::string::npos) {
    // The tail goes first, so that `first` still points at the right place for the second erase.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
  }
  std::string out;
  // Filtering byte by byte works because the forbidden characters are ASCII, and no byte of a
  // multi-byte UTF-8 character equals an ASCII one.
  for (char c : text)
    if (bad.find(c) == std::string::npos) out.push_back(c);
  name = Utf8ToWide(out);
}

ImportCheck ResolveImportedFavorite(CFavoriteDataCache& cache, FavoriteEntry& entry, CstEntryList* changes) {
  IDataMgr* data = cache.Data();
  CUICmd_Favorite& store = cache.Store();
  const FeatureList& all = store.GetFeatureList();
  for (auto it = entry.settings.begin(); it != entry.settings.end();)
    it = InList(all, it->first) ? std::next(it) : entry.settings.erase(it);

  FeatureList features = all;
  store.RemoveHeaderFooterFeatures(features);
  // Declared before `restore`, which refers to it: locals are destroyed in reverse order, so the
  // list is still there when the destructor reads it.
  std::vector<std::pair<std::string, std::u16string>> live;
  struct Restore {
    IDataMgr* data;
    std::vector<std::pair<std::string, std::u16string>>& live;
    // The live settings come back on every path.
    ~Restore() {
      for (const auto& [f, v] : live) data->SetSettingW(f, v);
    }
  } restore{data, live};
  bool refused = false;
  for (const auto& f : features) {
    auto it = entry.settings.find(f);
    // A setting the favourite lacks is tried with its default, not its live value, so the engine
    // judges the favourite alone and not a mix with the user's current settings.
    const std::u16string wanted = it != entry.settings.end() ? it->second : store.GetDefaultValue(f);
    // A refused value is not put into the live settings, but the loop and the evaluation still
    // run; the refusal is returned only after the live settings are back.
    if (!IsChangeAllowedByCustomization(data, f, WideToUtf8(wanted))) {
      refused = true;
      continue;
    }
    std::u16string current;
    data->GetSettingW(f, current);
    if (current != wanted) {
      // Recorded before the change, so a value that was overwritten can always be put back.
      live.emplace_back(f, current);
      data->SetSettingW(f, wanted);
    }
  }
  CFinalSolutionsInfo solutions;
  data->EvaluateSettingChange(nullptr, 0, "DocProp", "OPEN", solutions);
  // Copied before AddHeaderFooterSolutions() receives `solutions`. Only these engine changes are
  // written into the entry below; the header and footer check acts on it through `removed`.
  const CstEntryList evaluated = solutions.GetSolutions();
  CFavoriteFromFile source(entry);
  FeatureList removed;
  bool flag = false;
  store.AddHeaderFooterSolutions(source, solutions, removed, flag);
  for (auto it = live.rbegin(); it != live.rend(); ++it) data->SetSettingW(it->first, it->second);
  // Emptied so that the destructor does not write the same values a second time.
  live.clear();

  CstEntryList shown;
  // Only changes to storable features are shown, and one such change is enough to make the import
  // count as corrected.
  for (const auto& s : solutions.GetSolutions()) {
    if (!IsFavoriteStorableFeature(s.feature)) continue;
    flag = true;
    shown.push_back(s);
  }
  if (refused) return ImportCheck::Refused;
  if (!flag) return ImportCheck::Unchanged;
  if (changes) changes->insert(changes->end(), shown.begin(), shown.end());
  for (const auto& f : removed) source.RemoveValue(f);
  for (const auto& s : evaluated) {
    const std::u16string option = Utf8ToWide(s.option);
    auto it = entry.settings.find(s.feature);
    if (it != entry.settings.end()) {
      entry.settings.erase(it);
      // With A4 as the default, a correction from A6 to A5 is kept as A5, while one from A7 to A4
      // just drops the setting, since a missing setting already means the default.
      if (!store.IsDefaultValue(s.feature, option)) entry.settings[s.feature] = option;
    } else if (s.feature != "DocProp" && InList(all, s.feature) && !store.IsDefaultValue(s.feature, option)) {
      entry.settings[s.feature] = option;
    }
  }
  return ImportCheck::Corrected;
}

}  // namespace Qvpf
