// The edit-favourites dialog's buttons over its working copy: Up and Down
// move the selection, Delete removes it after the user confirms; their
// enabled state (and that of the name and comment boxes and the file
// buttons) follows the selection through `CCstHandler_EditSetting`.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "DialogSpecificControls.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CFavoriteDataCache;

// Dims the edit dialog's controls by the selected entry; every other
// question goes to the wrapped handler.
class CCstHandler_EditSetting : public CCstHandler_Override {
 public:
  CCstHandler_EditSetting(ICstHandler* inner, IDataMgr*, CFavoriteDataCache* cache)
      : CCstHandler_Override(inner), cache_(cache) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  CFavoriteDataCache* cache_;
};

// What the five buttons share: their display information asks the
// edit-setting handler.
class CButton_FavoriteBase : public CHandlerOwningControl<CButton, CCstHandler_EditSetting> {
 public:
  CButton_FavoriteBase(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                       const std::string& scope, CFavoriteDataCache* cache)
      : CHandlerOwningControl(owner, data, dialog, name, scope), cache_(cache) {}
  CFavoriteDataCache* GetCache() const { return cache_; }

 protected:
  // The handler asks the dialog's working copy, which the control is
  // given and does not own.
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, data_, cache_);
  }
  CCstHandler_EditSetting* MakeHandler(ICstHandler* inner) override { return NewHandler<CCstHandler_EditSetting>(inner); }

  CFavoriteDataCache* cache_;
};

class CButton_FavoriteUp : public CButton_FavoriteBase {
 public:
  using CButton_FavoriteBase::CButton_FavoriteBase;
  int OnCommand(CMsgInfo& message) override;
  // A button dimmed while it has the focus hands the focus on first.
  void UpdateState(HWND window) override;
};
class CButton_FavoriteDown : public CButton_FavoriteUp {
 public:
  using CButton_FavoriteUp::CButton_FavoriteUp;
  int OnCommand(CMsgInfo& message) override;
};
class CButton_FavoriteDelete : public CButton_FavoriteBase {
 public:
  using CButton_FavoriteBase::CButton_FavoriteBase;
  int OnCommand(CMsgInfo& message) override;
};

class CButton_FavoriteFileRead : public CButton_FavoriteBase {
 public:
  using CButton_FavoriteBase::CButton_FavoriteBase;
  int OnCommand(CMsgInfo& message) override;
};
class CButton_OpenFavoriteFileSave : public CButton_FavoriteBase {
 public:
  using CButton_FavoriteBase::CButton_FavoriteBase;
  int OnCommand(CMsgInfo& message) override;
};

// The catalogue row of the edit dialog's buttons.
CCtrlBase* CreateFavoriteEditControl(class CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
