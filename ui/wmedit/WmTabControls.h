// The watermark controls of the two watermark tabs: the summary box with its
// menu of watermarks and the New, Edit and Delete commands, the list box
// with its buttons, and the Defaults button that also resets the edit
// dialog's settings.
#pragma once

#include <string>

#include "Button.h"
#include "ListControls.h"
#include "Menus.h"
#include "SummaryBox.h"
#include "UICommand.h"

namespace Qvpf {

class CWaterMarkList;
class CCtrCreator;

// Run when a watermark tab comes to the front: a selected watermark that no
// store holds any more is stored again or dropped, and one whose settings
// differ from its stored definition is stored or put back, as the user says.
void CheckCurrentWatermark(IDataMgr* data, HWND owner);

// The selected watermark becomes the one the printed job carries ("StampName",
// cut to its length); an empty selection prints none.
void ApplyWatermarkToJob(IDataMgr* data);

// Shows the refused deletion; the deletion's result.
bool DeleteCurrentWatermark(IDataMgr* data, CWaterMarkList& list, HWND owner);

class CEditBox_WatermarkSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;
  int Update(CMsgInfo& message) override;
  std::string GetSummaryMenuName() override;
};

class CMenuItems_Watermark : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;
  void Build() override;
};

class CMenuAction_NewWM : public CMenuAction {
 public:
  CMenuAction_NewWM(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, WORD firstId);
  bool OnMenuCommand(WORD id) override;
  UINT GetItemState() override;

 protected:
  CWaterMarkList* list_;
};

class CMenuAction_EditWM : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  bool OnMenuCommand(WORD id) override;
};

class CMenuAction_DelWM : public CMenuAction_NewWM {
 public:
  using CMenuAction_NewWM::CMenuAction_NewWM;
  bool OnMenuCommand(WORD id) override;
  UINT GetItemState() override;
};

class CListBox_WaterMark : public CListBox {
 public:
  using CListBox::CListBox;
  bool Init(CToolTip* toolTip) override;
  int OnCommand(CMsgInfo& message) override;
  void Redraw(int flags, bool valueChanged) override;
  virtual int OnDoubleClick(CMsgInfo& message);
  // True when it cleared the selection.
  virtual bool CheckEmphasisConflict();
};

class CButton_NewWM : public CButton {
 public:
  CButton_NewWM(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, const std::string& scope);
  int OnCommand(CMsgInfo& message) override;
  // The plain rule: opening a dialog earns this button no exception.
  int AdjustStateForDataType(int state) override { return CCtrlBase::AdjustStateForDataType(state); }
  CWaterMarkList* GetWaterMarkList() const { return list_; }

 private:
  CWaterMarkList* list_;
};

class CButton_EditWM : public CButton {
 public:
  using CButton::CButton;
  int OnCommand(CMsgInfo& message) override;
};

class CButton_DelWM : public CButton {
 public:
  CButton_DelWM(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, const std::string& scope);
  void SetState(int state, HWND window) override;
  int OnCommand(CMsgInfo& message) override;
  CWaterMarkList* GetWaterMarkList() const { return list_; }

 private:
  CWaterMarkList* list_;
};

class CButton_DefaultT014 : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

// The defaults of a scope with every layout name nested under it, whatever
// the scope and the language.
class CUICmd_Default_T014 : public CUICmd_Default {
 public:
  using CUICmd_Default::CUICmd_Default;
  void ListScopeElements(const std::string& scope, std::vector<std::string>& elements) override;
};

CCtrlBase* CreateWatermarkTabControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);
// The summary's menu entries.
CMenuEntry* CreateWatermarkMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND parent, const std::string& name,
                                     WORD firstCommand);

}  // namespace Qvpf
