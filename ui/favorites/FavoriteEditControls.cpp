/*
 * Turns clicks on the edit-favourites dialog's buttons into calls on one CFavoriteDataCache, which
 * the dialog passes in as `dialogInfo` and the buttons share without owning. The factory at the
 * end picks the button class by control name. Handlers change the cache first and then post an
 * update request, so that the controls redraw from the new selection. Export posts none.
 */
#include "FavoriteEditControls.h"

#include "CtrCreator.h"
#include "DspInfo.h"
#include "FavoriteCache.h"
#include "FavoriteDialogs.h"
#include "LayoutQuery.h"
#include "constraints/CstMessages.h"

namespace Qvpf {

LONG CCstHandler_EditSetting::GetFeatureAction(const std::string& feature) {
  return cache_ ? cache_->GetFeatureAction(feature) : 0;
}

int CButton_FavoriteUp::OnCommand(CMsgInfo& message) {
  if (cache_) {
    // With names A, B, A and the third selected, IndexOf gives 0 but Current gives 2, so nothing
    // moves. Without a selection, MoveUp is still called.
    FavoriteEntry* e = cache_->Selected();
    // Under a name an entry above also has, the button only takes the focus.
    if (e && cache_->IndexOf(e->currentName) != cache_->Current())
      Focus();
    else
      cache_->MoveUp();
  }
  message.PostUpdateRequest();
  return 1;
}

int CButton_FavoriteDown::OnCommand(CMsgInfo& message) {
  if (cache_) {
    FavoriteEntry* e = cache_->Selected();
    if (e && cache_->IndexOf(e->currentName) != cache_->Current())
      Focus();
    else
      cache_->MoveDown();
  }
  message.PostUpdateRequest();
  return 1;
}

void CButton_FavoriteUp::UpdateState(HWND window) {
  // The focus must leave before the base call applies the dimmed state, since a disabled window
  // gets no keyboard input. Down inherits this.
  if (window_ && GetState() == kStateDimmed && GetFocus() == window_) SendMessageW(dialog_, WM_NEXTDLGCTL, 0, 0);
  CButton::UpdateState(window);
}

int CButton_FavoriteDelete::OnCommand(CMsgInfo& message) {
  FavoriteEntry* e = cache_ ? cache_->Selected() : nullptr;
  if (e) {
    // Copied because the failure message needs the name after DeleteCurrent has run.
    const std::u16string name = e->currentName;
    const std::u16string libraries = StringLibraries(data_);
    CCstMessage_36 confirm(data_, libraries, dialog_, "Favorites");
    // A favourite the store keeps stays listed, and the user is told.
    if (confirm.ShowWithArgs(name) == IDOK && !cache_->DeleteCurrent())
      ShowFavoriteStoreFailure(data_, libraries, dialog_, name);
  }
  message.PostUpdateRequest();
  return 1;
}

int CButton_FavoriteFileRead::OnCommand(CMsgInfo& message) {
  // Any result but Cancelled refreshes the dialog, a failed import included.
  if (cache_ && ImportFavorite(*cache_, dialog_) != ImportResult::Cancelled) message.PostUpdateRequest();
  return 1;
}

int CButton_OpenFavoriteFileSave::OnCommand(CMsgInfo&) {
  if (cache_) ExportFavorite(*cache_, dialog_);
  return 1;
}

CCtrlBase* CreateFavoriteEditControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo) {
  // The cast below is unchecked: `dialogInfo` must point to a CFavoriteDataCache that outlives the
  // buttons.
  if (dialogName != "DLG_D048_EditSetting" || !dialogInfo) return nullptr;
  auto* cache = static_cast<CFavoriteDataCache*>(dialogInfo);
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "BTN_D048_FavoriteUp") return new CButton_FavoriteUp(owner, data, dialog, name, dialogName, cache);
  if (name == "BTN_D048_FavoriteDown") return new CButton_FavoriteDown(owner, data, dialog, name, dialogName, cache);
  if (name == "BTN_D048_FavoriteDelete")
    return new CButton_FavoriteDelete(owner, data, dialog, name, dialogName, cache);
  if (name == "BTN_D048_FavoriteFileRead")
    return new CButton_FavoriteFileRead(owner, data, dialog, name, dialogName, cache);
  if (name == "BTN_D048_FavoriteFileSave")
    return new CButton_OpenFavoriteFileSave(owner, data, dialog, name, dialogName, cache);
  return nullptr;
}

}  // namespace Qvpf
