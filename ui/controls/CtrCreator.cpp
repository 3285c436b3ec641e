#include "CtrCreator.h"

#include <algorithm>
#include <vector>

#include "LayoutQuery.h"
#include "Button.h"
#include "EditBox.h"
#include "AccountingControls.h"
#include "JobDialogControls.h"
#include "ComboBoxes.h"
#include "ListControls.h"
#include "Menus.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"

namespace Qvpf {

namespace {

std::vector<CatalogueRow>& Rows() {
  static std::vector<CatalogueRow> rows;
  return rows;
}

}  // namespace

void AddCatalogueRow(CatalogueRow row) {
  if (row && std::find(Rows().begin(), Rows().end(), row) == Rows().end()) Rows().push_back(row);
}

void RemoveCatalogueRow(CatalogueRow row) { Rows().erase(std::remove(Rows().begin(), Rows().end(), row), Rows().end()); }

CCtrlBase* CreateDialogSpecificControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                       const std::string& dialogName, void* dialogInfo) {
  // The plug-in's own rows, then those a test added.
  static const CatalogueRow kBuiltIn[] = {&MakeJobDialogControl, &MakeAccountingControl};
  for (CatalogueRow row : kBuiltIn)
    if (CCtrlBase* control = row(creator, name, dialog, dialogName, dialogInfo)) return control;
  for (CatalogueRow row : Rows())
    if (CCtrlBase* control = row(creator, name, dialog, dialogName, dialogInfo)) return control;
  return nullptr;
}

CCtrlBase* CCtrCreator::CreateControl(const std::string& name, HWND dialog, const std::string& dialogName,
                                      void* dialogInfo) {
  if (CCtrlBase* control = CreateDialogSpecificControl(*this, name, dialog, dialogName, dialogInfo)) return control;
  return CreateByType(name, dialog, dialogName);
}

CCtrlBase* CCtrCreator::CreateByType(const std::string& name, HWND dialog, const std::string& dialogName) {
  switch (LayoutType(data_, name)) {
    case kLayoutStaticText:
      return new CStaticText(owner_, data_, dialog, name, dialogName, 0);
    case kLayoutStaticTextWithGroup:
      return new CStaticTextWithGroup(owner_, data_, dialog, name, dialogName, 0);
    case kLayoutStaticTextTitle:
      return new CStaticTextTitle(owner_, data_, dialog, name, dialogName, kSuffixLabel);
    case kLayoutStaticTextDescription:
      return new CStaticTextDescription(owner_, data_, dialog, name, dialogName, 0);
    case kLayoutRadioButtons:
      return new CRadioButtons(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutRadioButtonsWithGroup:
      return new CRadioButtons_withGroupBox(owner_, data_, dialog, name, 0);
    case kLayoutCheckBox:
      return new CCheckBox(owner_, data_, dialog, name, 0);
    case kLayoutStaticControl:
      return new CStaticControl(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutEditBox:
      return CreateEditBox(name, dialog);
    case kLayoutPushButton:
      return new CButton(owner_, data_, dialog, name, dialogName, 0);
    case kLayoutComboBox:
      return new CComboBox(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutIconicComboBox:
      return new CIconicComboBox(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutEditComboBox:
      return new CEditComboBox(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutListBox:
      return new CListBox(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutTree:
      return new CTreeView(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutSlider:
      return new CSliderCtrl(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutDateTime:
      return new CTimeCtrl(owner_, data_, dialog, name, kSuffixLabel);
    case kLayoutSpinEditBox:
      return new CSpinEditBox(owner_, data_, dialog, name, kSuffixLabel);
    // Pictures come with their classes; every other code (tabs,
    // dialogs, single radio buttons, menus, tree nodes) makes no control.
    default:
      return nullptr;
  }
}

// The feature's "*InputType:" chooses the class; any other type makes none.
CCtrlBase* CCtrCreator::CreateEditBox(const std::string& name, HWND dialog) {
  std::string feature, inputType;
  if (!LayoutFeature(data_, name, feature) || !FeatureAttribute(data_, feature, "*InputType:", inputType))
    return nullptr;
  if (inputType == "Text") return new CEditBox(owner_, data_, dialog, name, kSuffixLabel);
  if (inputType == "Integer") return new CEditBox_Value(owner_, data_, dialog, name, kSuffixLabel, 1);
  return nullptr;
}

CMenuEntry* CCtrCreator::CreateMenuEntry(HWND parent, LONG type, const std::string& name, WORD firstCommand) {
  CMenuEntry* entry = CreateSpecialMenu(parent, type, name, firstCommand);
  if (!entry) entry = CreateMenuByType(parent, type, name, firstCommand);
  if (entry) entry->Build();
  return entry;
}

CMenuEntry* CCtrCreator::CreateMenuByType(HWND parent, LONG type, const std::string& name, WORD firstCommand) {
  switch (type) {
    case kLayoutMenu:
      return new CMenu(owner_, data_, parent, name, firstCommand);
    case kLayoutMenuItem: {
      std::string feature, action;
      LayoutFeature(data_, name, feature);
      if (data_ && data_->GetFeatureAction(feature) == 9) return nullptr;
      if (FeatureAttribute(data_, feature, "*Action:", action))
        return new CMenuAction(owner_, data_, parent, name, firstCommand);
      return new CMenuItems(owner_, data_, parent, name, firstCommand);
    }
    case kLayoutMenuSeparator:
      return new CMenuSeparator(owner_, data_, parent, name, firstCommand);
    default:
      return nullptr;
  }
}

// The specially named menus and items come with the dialogs that own them;
// until then their names make the generic entry of their type.
CMenuEntry* CCtrCreator::CreateSpecialMenu(HWND, LONG, const std::string&, WORD) { return nullptr; }

}  // namespace Qvpf
