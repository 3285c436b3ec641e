// The favourite dialogs' own decisions: the PostScript core's save and load
// dialogs ("DLG_D018_SaveSetting", "DLG_D019_LoadSetting") with their
// dialog information, the host-based core's save dialog
// ("DLG_D058_SaveSetting") and the OK of the edit dialog
// ("DLG_D048_EditSetting"). Every store write happens at OK and is checked;
// a failure shows a message and keeps the dialog open.
#pragma once

#include <memory>
#include <string>

#include "FavoriteStore.h"
#include "storage/FavoriteRegInfo.h"
#include "windows.h"

namespace Qvpf {

class CFavoriteUIInfo {
 public:
  CFavoriteUIInfo(IDataMgr* data, int nameItemId);
  virtual ~CFavoriteUIInfo() = default;
  virtual int GetNameItemId() const { return nameItemId_; }
  virtual int GetMaxLength() const { return maxLength_; }
  virtual int GetMinLength() const { return minLength_; }
  // The items of "SettingNameSelect" less the new-name item.
  virtual int GetMaxCount() const { return maxCount_; }
  virtual bool IsListDirty() const { return dirty_; }
  virtual void SetListDirty(bool dirty) { dirty_ = dirty; }

 private:
  int nameItemId_;
  int maxLength_ = 0;
  int minLength_ = 0;
  int maxCount_ = 0;
  bool dirty_ = true;
};

// The dialog information of the save and load dialogs.
class CDspFavoriteInfo {
 public:
  CDspFavoriteInfo(IDataMgr* data, int nameItemId, HANDLE printer)
      : regInfo_(std::make_unique<CFavoriteRegInfo>(printer)), uiInfo_(std::make_unique<CFavoriteUIInfo>(data, nameItemId)) {}
  virtual ~CDspFavoriteInfo() = default;
  CFavoriteRegInfo& RegInfo() { return *regInfo_; }
  CFavoriteUIInfo& UIInfo() { return *uiInfo_; }

 private:
  std::unique_ptr<CFavoriteRegInfo> regInfo_;
  std::unique_ptr<CFavoriteUIInfo> uiInfo_;
};

// The characters `feature`'s code lists allow, lengths in UTF-16 units
// within [min, max], at most `max` bytes in the device's code page, and
// (with `rejectBlank`) not blanks only.
bool PassesFavoriteNameRules(IDataMgr* data, const std::string& feature, const std::u16string& name, int minLength,
                             int maxLength, bool rejectBlank);

// The host-based save dialog's checks of a new favourite's name; shows the
// refusal's message. True when the name may be saved.
bool CheckFavoriteSaveName(IDataMgr* data, CUICmd_Favorite& store, const std::u16string& name,
                           const std::u16string& libraries, HWND owner);
// Stores the live settings as the favourite `name` with `comment`; false at
// the first failed write.
bool SaveFavoriteFromSettings(IDataMgr* data, CUICmd_Favorite& store, const std::u16string& name,
                              const std::u16string& comment);
// Tells the user that the favourite could not be stored.
void ShowFavoriteStoreFailure(IDataMgr* data, const std::u16string& libraries, HWND owner, const std::u16string& name);

// Where favourite files are imported from and exported to: the model's
// sub-folders below the user's own documents folder, as a favourite may
// carry settings no other user should read.
std::u16string FavoriteFileFolder(IDataMgr* data);

class CFavoriteDataCache;
enum class ImportResult { Cancelled, Added, AddedWithClash };
// The edit dialog's import: asks for a file until one of this model is
// chosen (message 10: string 4094 for another model, 20614 for a file that
// cannot be read) or the user
// cancels; the favourite is corrected by the rules and added to the cache.
ImportResult ImportFavorite(CFavoriteDataCache& cache, HWND owner);
// Exports the selected favourite under the name "FavoriteNameEdit" holds;
// false when cancelled or not written (the failure is shown).
bool ExportFavorite(CFavoriteDataCache& cache, HWND owner);

}  // namespace Qvpf
