// The edit-favourites dialog's list of favourites and its name and comment
// boxes, over the dialog's working copy: the list shows the entries with
// their icons, the name box renames the selected entry (kept in the copy
// until OK), the comment box edits its comment.
#pragma once

#include <memory>
#include <string>

#include "DspInfo.h"
#include "EditBox.h"
#include "FavoriteEditControls.h"
#include "ListControls.h"

namespace Qvpf {

class CFavoriteDataCache;

class CDspInfo_SelectFavoriteList : public CDspInfo_Select {
 public:
  CDspInfo_SelectFavoriteList(IDataMgr* data, ICstHandler* handler, CFavoriteDataCache* cache)
      : CDspInfo_Select(data, handler), cache_(cache) {}
  bool SetFeature(const std::string& feature) override;
  bool UpdateOptions() override { return RefreshItems(); }
  bool LoadValue() override;
  bool StoreValue() override { return false; }
  // The entries carry no option: choosing one only moves the selection.
  bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) override;
  virtual bool RefreshItems();
  virtual void FillItems();

 private:
  CFavoriteDataCache* cache_;
};

class CListBox_FavoriteList : public CListBox {
 public:
  CListBox_FavoriteList(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                        CFavoriteDataCache* cache)
      : CListBox(owner, data, dialog, name), cache_(cache) {}
  bool Init(CToolTip* toolTip) override;
  CFavoriteDataCache* GetCache() const { return cache_; }
  void Redraw(int flags, bool valueChanged) override;
  int OnSelChange(CMsgInfo& message) override;
  void DrawStateIcon(DRAWITEMSTRUCT& item) override;
  void DrawItemText(DRAWITEMSTRUCT& item) override;

 private:
  // The vertical scroll bar only while the rows do not all fit.
  void UpdateScrollBar();

  CFavoriteDataCache* cache_;
  int rowHeight_ = 0;
};

class CDspInfo_FavoriteNameEdit : public CDspInfo_Text {
 public:
  CDspInfo_FavoriteNameEdit(IDataMgr* data, ICstHandler* handler, CFavoriteDataCache* cache)
      : CDspInfo_Text(data, handler), cache_(cache) {}
  bool LoadValue() override;

 private:
  CFavoriteDataCache* cache_;
};

class CDspInfo_FavoriteCommentEdit : public CDspInfo_Text {
 public:
  CDspInfo_FavoriteCommentEdit(IDataMgr* data, ICstHandler* handler, CFavoriteDataCache* cache)
      : CDspInfo_Text(data, handler), cache_(cache) {}
  bool LoadValue() override;
  bool StoreValue() override;

 private:
  CFavoriteDataCache* cache_;
};

// What the two boxes share: display information over the working copy and
// a cut to the device's byte length as the user types.
class CEditBox_FavoriteBase : public CHandlerOwningControl<CEditBoxMBCS, CCstHandler_EditSetting> {
 public:
  CEditBox_FavoriteBase(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                        CFavoriteDataCache* cache)
      : CHandlerOwningControl(owner, data, dialog, name), cache_(cache) {}
  int ApplyEditText(CMsgInfo& message) override;
  CFavoriteDataCache* GetCache() const { return cache_; }

 protected:
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, data_, cache_);
  }
  CCstHandler_EditSetting* MakeHandler(ICstHandler* inner) override { return NewHandler<CCstHandler_EditSetting>(inner); }

  CFavoriteDataCache* cache_;
};

class CEditBox_SettingName : public CEditBox_FavoriteBase {
 public:
  using CEditBox_FavoriteBase::CEditBox_FavoriteBase;
  bool Validate(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;
  // Also refuses a name of blanks only.
  bool IsInRange(const std::u16string& text) override;

 protected:
  CDspInfo* MakeDspInfo(const std::string& feature, ICstHandler* handler) override;

 private:
  // Another entry already has the name.
  bool NamesAnother(const std::u16string& text);
  void ShowClash(const std::u16string& text);
};

class CEditBox_CommentEdit : public CEditBox_FavoriteBase {
 public:
  using CEditBox_FavoriteBase::CEditBox_FavoriteBase;
  int OnKillFocus(CMsgInfo& message) override;

 protected:
  CDspInfo* MakeDspInfo(const std::string& feature, ICstHandler* handler) override;
};

// The catalogue row of the list and the two boxes.
CCtrlBase* CreateFavoriteListControl(class CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
