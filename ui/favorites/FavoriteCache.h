// The edit-favourites dialog's working copy of the favourite list: renames,
// comments, the order and imported favourites stay here until OK writes
// them to the store in one pass; a deletion reaches the store at once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FavoriteFile.h"
#include "FavoriteStore.h"
#include "constraints/CstResults.h"

namespace Qvpf {

class CFavoriteDataCache {
 public:
  explicit CFavoriteDataCache(IDataMgr* data);
  virtual ~CFavoriteDataCache() = default;

  void GetNames(std::vector<std::u16string>& names) const;
  bool HasName(const std::u16string& name) const;
  // The first entry of that name; 0 when there is none.
  DWORD IndexOf(const std::u16string& name) const;
  // Takes the entry; a clashing name becomes the selection.
  void AddEntry(std::unique_ptr<FavoriteEntry> entry);

  // The selected favourite's value of a setting.
  bool GetValue(const std::string& feature, std::u16string& value, bool& isDefault);
  bool GetValueText(const std::string& feature, std::string& value, bool& isDefault);
  bool GetIntValue(const std::string& feature, LONG& value, bool& isDefault);
  bool GetSettings(std::map<std::string, std::u16string>& settings);
  // Deletes the selected entry (the stored favourite it stands for at
  // once). False, with the entry still listed, when the store refuses.
  bool DeleteCurrent();
  bool IsExternalFeature(const std::string& feature);

  // Moves the selection one place up or down (nothing at the ends or when
  // an entry above has the same name).
  bool MoveUp();
  bool MoveDown();
  // What the edit dialog's buttons and boxes show: 8 dimmed, else 0.
  LONG GetFeatureAction(const std::string& name);

  // OK: renames (through temporary names, so A↔B swaps hold), comments, the
  // new favourites and the order. False at the first store failure, with
  // `failedName` the favourite concerned.
  bool ApplyToStore(std::u16string& failedName);

  FavoriteEntry* Selected();
  const std::vector<std::unique_ptr<FavoriteEntry>>& Entries() const { return entries_; }
  DWORD Current() const { return current_; }
  void SetCurrent(DWORD index) { current_ = index; }
  CUICmd_Favorite& Store() { return store_; }
  IDataMgr* Data() { return data_; }

 private:
  std::u16string FallbackName();

  IDataMgr* data_;
  std::vector<std::unique_ptr<FavoriteEntry>> entries_;
  DWORD current_ = 0;
  CUICmd_Favorite store_;
};

// An imported favourite's values for the header-and-footer check.
class CFavoriteFromFile : public IFavoriteInterfaceForCstMsg {
 public:
  explicit CFavoriteFromFile(FavoriteEntry& entry) : entry_(entry) {}
  bool GetValue(const std::string& feature, std::u16string& value) override;
  virtual void RemoveValue(const std::string& feature);

 private:
  FavoriteEntry& entry_;
};

// Trims blanks at both ends (a name of blanks only stays) and drops every
// character of `forbidden`.
void SanitizeFileName(std::u16string& name, const std::u16string& forbidden);
inline constexpr char16_t kForbiddenFileNameCharacters[] = u"\\/:,;*?\"<>|";

// Brings an imported favourite in line with the constraints as the sheet
// would apply it: only features of the favourite list stay, and what the
// engine changes is kept changed (or dropped when it becomes the default).
// The live settings are the same afterwards. A value the driver's
// customisation forbids leaves the favourite as it is and says so;
// `changes` lists the changes to show.
enum class ImportCheck { Unchanged, Corrected, Refused };
ImportCheck ResolveImportedFavorite(CFavoriteDataCache& cache, FavoriteEntry& entry, CstEntryList* changes = nullptr);

}  // namespace Qvpf
