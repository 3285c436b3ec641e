// The name, comment and button controls of the favourite save and load
// dialogs: under the PostScript core the name boxes of "DLG_D018_SaveSetting"
// and "DLG_D019_LoadSetting" list the stored favourites before the new-name
// item, with a confirm and a delete button; under the host-based core the
// name box of "DLG_D058_SaveSetting" offers the user favourites and takes a
// new name, and its comment box starts with the current favourite's comment.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Button.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "DspInfo.h"
#include "EditBox.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CFavoriteRegInfo;
class CFavoriteUIInfo;
class CCtrCreator;

// ---- the PostScript core's dialogs ----

// The save dialog's name box: the stored names, at most the dialog's
// maximum count of them, then the new-name item (the text of the first item
// of the box's feature). "SettingName" always holds the name worked on.
class CEditComboBox_Favorite_PS : public CEditComboBox_Favorite {
 public:
  CEditComboBox_Favorite_PS(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                            CFavoriteRegInfo* reg, CFavoriteUIInfo* ui)
      : CEditComboBox_Favorite(owner, data, dialog, name), reg_(reg), ui_(ui) {}

  bool Validate(CMsgInfo& message) override;
  int OnInit(CMsgInfo& message) override;
  int RefreshInfo() override;
  void Redraw(int flags, bool valueChanged) override;
  int OnSelChange(CMsgInfo& message) override;
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  int OnEditUpdate(CMsgInfo& message) override;
  int OnEditKillFocus(CMsgInfo& message) override;
  LRESULT WindowProc(CMsgInfo& message) override;
  int GetMaxLength() override;
  int GetMinLength() override;

  // Validates only a box that holds text.
  virtual bool ValidateIfText(CMsgInfo& message);
  virtual void SetLimitText();
  // Enables the confirm button exactly while the box holds text.
  void UpdateSaveSettingButton();
  // The text of the new-name item.
  std::u16string NewNameText() const;
  size_t StoredCount() const { return storedCount_; }
  // The two parts of its dialog's favourites information, kept, not owned.
  CFavoriteRegInfo* GetRegInfo() const { return reg_; }
  CFavoriteUIInfo* GetUIInfo() const { return ui_; }

 protected:
  // Selects the item of that stored name, else the new-name item.
  void SelectByName(const std::u16string& name);
  void SetSettingNameFromIndex(LRESULT index);
  bool PassesRules(const std::u16string& text);
  void Refuse();

  CFavoriteRegInfo* reg_;
  CFavoriteUIInfo* ui_;
  size_t storedCount_ = 0;
  bool busy_ = false;
};

// The load dialog's name box: starts on the favourite "SettingName" names.
class CComboBox_Favorite_PS : public CEditComboBox_Favorite_PS {
 public:
  using CEditComboBox_Favorite_PS::CEditComboBox_Favorite_PS;
  int OnInit(CMsgInfo& message) override;
  // A pick-only box: nothing typed to check when it is left.
  int OnEditKillFocus(CMsgInfo&) override { return 1; }
};

// The save dialog's confirm button starts disabled.
class CButton_FavoriteOk_PS : public CButton {
 public:
  using CButton::CButton;
  int OnInit(CMsgInfo& message) override;
  void SetState(int state, HWND window) override;
};

// Dims the delete button while "SettingName" names no stored favourite.
class CCstHandler_DeleteSetting : public CCstHandler_Override {
 public:
  CCstHandler_DeleteSetting(ICstHandler* inner, IDataMgr* data, CFavoriteRegInfo* reg)
      : CCstHandler_Override(inner), data_(data), reg_(reg) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
  CFavoriteRegInfo* reg_;
};

class CButton_DeleteSetting : public CHandlerOwningControl<CButton, CCstHandler_DeleteSetting> {
 public:
  CButton_DeleteSetting(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                        const std::string& scope, CFavoriteRegInfo* reg, CFavoriteUIInfo* ui)
      : CHandlerOwningControl(owner, data, dialog, name, scope), reg_(reg), ui_(ui) {}
  int OnCommand(CMsgInfo& message) override;
  // The two parts of its dialog's favourites information, kept, not owned.
  CFavoriteRegInfo* GetRegInfo() const { return reg_; }
  CFavoriteUIInfo* GetUIInfo() const { return ui_; }

 protected:
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, data_, reg_);
  }
  CCstHandler_DeleteSetting* MakeHandler(ICstHandler* inner) override {
    return NewHandler<CCstHandler_DeleteSetting>(inner);
  }

 private:
  CFavoriteRegInfo* reg_;
  CFavoriteUIInfo* ui_;
};

// ---- the host-based core's save dialog ----

// The user favourites as items, keyword and text the name.
class CDspInfo_SaveSettings_EditComboBox : public CDspInfo_SelectText {
 public:
  using CDspInfo_SelectText::CDspInfo_SelectText;
  bool SetFeature(const std::string& feature) override;
  bool UpdateOptions() override { return RefreshItems(); }
  bool LoadOptions(std::vector<Item>& out) const override;
  // The chosen favourite's name becomes the text and the value.
  bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) override;
  virtual void FillItems();
  // Refills when the user favourites differ from the items; true then.
  virtual bool RefreshItems();
};

class CEditComboBox_Favoriate_PCLKTW : public CEditComboBox_Favorite {
 public:
  using CEditComboBox_Favorite::CEditComboBox_Favorite;

  bool Init(CToolTip* toolTip) override;
  int OnInit(CMsgInfo& message) override;
  bool Validate(CMsgInfo& message) override;
  void Redraw(int flags, bool valueChanged) override;
  int OnSelChange(CMsgInfo& message) override;
  int OnEditUpdate(CMsgInfo& message) override;
  int OnEditKillFocus(CMsgInfo& message) override;
  int GetMaxLength() override { return info_ ? info_->GetMaxLength() : 0; }
  int GetMinLength() override { return info_ ? info_->GetMinLength() : 0; }
  virtual void SetLimitText();

 private:
  void PutText(const std::u16string& text);

  std::u16string libraries_;
  std::u16string lastGood_;
  bool busy_ = false;
};

// Starts with the current favourite's comment.
class CEditBox_CommentSave : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  int OnInit(CMsgInfo& message) override;
};

// The catalogue row of the save and load dialogs' controls.
CCtrlBase* CreateFavoriteSaveControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
