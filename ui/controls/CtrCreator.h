// The control factory: the dialog-specific catalogue is asked first with a
// control's name; when it has nothing, the generic class of the element's
// layout type is made.
#pragma once

#include <string>

#include "CtrlBase.h"
#include "model/IDataMgr.h"
#include "util/HostInfo.h"

namespace Qvpf {

class CMenuEntry;

// Layout type codes of the layout reader.
enum : LONG {
  kLayoutRoot = 0,
  kLayoutTab = 1,
  kLayoutDialog = 2,
  kLayoutPropSheet = 3,
  kLayoutPropPage = 4,
  kLayoutStaticText = 5,
  kLayoutStaticTextWithGroup = 6,
  kLayoutStaticTextTitle = 7,
  kLayoutStaticTextDescription = 8,
  kLayoutComboBox = 9,
  kLayoutIconicComboBox = 10,
  kLayoutListBox = 11,
  kLayoutEditBox = 12,
  kLayoutEditComboBox = 13,
  kLayoutPushButton = 14,
  kLayoutRadioButtons = 15,
  kLayoutRadioButtonsWithGroup = 16,
  kLayoutRadioButton = 17,
  kLayoutCheckBox = 18,
  kLayoutSpinEditBox = 19,
  kLayoutBitmap = 20,
  kLayoutClickBitmap = 21,
  kLayoutDateTime = 22,
  kLayoutSlider = 23,
  kLayoutMenu = 24,
  kLayoutMenuItem = 25,
  kLayoutMenuSeparator = 26,
  kLayoutTree = 27,
  kLayoutNode = 28,
  kLayoutSubNode = 29,
  kLayoutStaticControl = 30,
};

class CCtrCreator {
 public:
  CCtrCreator(CSystemUIInfo* owner, IDataMgr* data) : owner_(owner), data_(data) {}
  virtual ~CCtrCreator() = default;

  // The caller owns the result; null when the name makes no control.
  virtual CCtrlBase* CreateControl(const std::string& name, HWND dialog, const std::string& dialogName,
                                   void* dialogInfo);
  virtual CMenuEntry* CreateMenuEntry(HWND parent, LONG type, const std::string& name, WORD firstCommand);
  virtual CMenuEntry* CreateMenuByType(HWND parent, LONG type, const std::string& name, WORD firstCommand);
  virtual CMenuEntry* CreateSpecialMenu(HWND parent, LONG type, const std::string& name, WORD firstCommand);
  virtual CCtrlBase* CreateByType(const std::string& name, HWND dialog, const std::string& dialogName);
  CCtrlBase* CreateEditBox(const std::string& name, HWND dialog);
  CCtrlBase* CreateClickBitmap(const std::string& name, HWND dialog);

  CSystemUIInfo* GetOwner() const { return owner_; }
  IDataMgr* GetDataMgr() const { return data_; }

 private:
  CSystemUIInfo* owner_;
  IDataMgr* data_;
};

// The shape of a dialog's own creation function, and of a row a test adds
// behind the catalogue's table (ControlCatalogue.h).
using CatalogueRow = CCtrlBase* (*)(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);
void AddCatalogueRow(CatalogueRow row);
void RemoveCatalogueRow(CatalogueRow row);

// The catalogue's control for the name, or null; a name the catalogue
// knows but could not make a control for also answers null.
CCtrlBase* CreateDialogSpecificControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                       const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
