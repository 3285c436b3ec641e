// The entries of the special pages' paper menus: the option lists of size,
// colour and type, the no-change entry, the tray-8 inserter and the papers
// loaded in the device's trays. A chosen paper switches the inserter off,
// clears the no-change choice and under "Both" is copied to the other set.
#pragma once

#include <string>

#include "Menus.h"
#include "PaperInDevice.h"

namespace Qvpf {

class CMenuItems_SPPaper : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;
  void Build() override;
  bool OnMenuCommand(WORD id) override;
  bool HasSeparatorAfter(unsigned index) override;
  virtual bool CreateDisplayInfo();
  virtual bool IsMultiEdit();
};

class CMenuAction_SPNoChange : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  bool OnMenuCommand(WORD id) override;
  void UpdateItem() override;
  std::u16string GetText() override;
  UINT GetItemState() override;
  virtual bool IsNoChangeSelected();
  virtual void SelectNoChange();
};

// Only switches the inserter on; choosing a paper switches it off.
class CMenuAction_SPTray8Inserter : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  bool OnMenuCommand(WORD id) override;
  std::u16string GetText() override;
  UINT GetItemState() override;
};

class CMenuItems_SPPaperInDevice : public CMenuItems_PaperInDevice {
 public:
  using CMenuItems_PaperInDevice::CMenuItems_PaperInDevice;
  void SetFeatureNames() override;
  bool IsTrayPaperSelected(const CTrayPaper& paper) override;
  bool ApplyTrayPaper(const CTrayPaper& paper) override;

 private:
  void UseSet(bool second);
};

// The paper menus of the four special-page paper buttons.
class CMenu_SPSelectPaper : public CMenu {
 public:
  using CMenu::CMenu;
};

// The entry of a special-page menu item by its layout name; null for
// other names.
CMenuEntry* CreateSpecialPagesMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND parent, const std::string& name,
                                        WORD firstCommand);

}  // namespace Qvpf
