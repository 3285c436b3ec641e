/*
 * Turns the name of a layout element into a control or menu entry object. For a control,
 * CreateControl asks the catalogue table, then the added rows, and reaches the switch on layout
 * type only when both have nothing; a refusal by the table ends the search with null. Menu entries
 * take a similar path: special names first, then the type, then Build on whichever entry came out.
 * The added rows sit in one list shared by all creators in the process, and nothing here locks it.
 */
#include "CtrCreator.h"

#include <algorithm>
#include <vector>

#include "LayoutQuery.h"
#include "ControlCatalogue.h"
#include "BitmapCtrl.h"
#include "Button.h"
#include "EditBox.h"
#include "FavoriteEditControls.h"
#include "FavoriteListControls.h"
#include "FavoriteTree.h"
#include "AccountingControls.h"
#include "AddressControls.h"
#include "FaxToolButton.h"
#include "FinishingPreview.h"
#include "ImageControls.h"
#include "MixedSize.h"
#include "JobTypeControls.h"
#include "JobDialogControls.h"
#include "BookletControls.h"
#include "ComboBoxes.h"
#include "ListControls.h"
#include "Menus.h"
#include "NumberBoxes.h"
#include "NupBooklet.h"
#include "CustomFormStores.h"
#include "Margins.h"
#include "SeparatorLocations.h"
#include "PageLayoutControls.h"
#include "SPPaperControls.h"
#include "SPPaperMenus.h"
#include "SPSummaryList.h"
#include "PaperInDevice.h"
#include "PaperOutputControls.h"
#include "RegisterForm.h"
#include "FormControls.h"
#include "AboutBox.h"
#include "ColourControls.h"
#include "DeviceOptionControls.h"
#include "HeaderFooterControls.h"
#include "ProfileControls.h"
#include "SimpleControls.h"
#include "TrimWidth.h"
#include "ZoomControls.h"
#include "Slotguide.h"
#include "WmEditControls.h"
#include "WmTabControls.h"

namespace Qvpf {

namespace {

// Rows a test adds behind the table.
std::vector<CatalogueRow>& Rows() {
  // Built on the first call, so a row may be added during static initialisation of another source
  // file without depending on the order of initialisation.
  static std::vector<CatalogueRow> rows;
  return rows;
}

}  // namespace

void AddCatalogueRow(CatalogueRow row) {
  // Null is dropped here because AskCatalogue calls each row without testing it. A row already in
  // the list is not added again, so it keeps its first place in the asking order.
  if (row && std::find(Rows().begin(), Rows().end(), row) == Rows().end()) Rows().push_back(row);
}

// A row that was never added leaves the list as it is. Neither this nor AddCatalogueRow may be
// called from inside a row: AskCatalogue is then still looping over the vector, and a change would
// invalidate its iterators.
void RemoveCatalogueRow(CatalogueRow row) { Rows().erase(std::remove(Rows().begin(), Rows().end(), row), Rows().end()); }

namespace {

// The answer keeps apart two cases that a bare null pointer would merge: kRefused stops the
// search, while kNone lets the caller try something else.
CatalogueAnswer AskCatalogue(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void* dialogInfo, CCtrlBase*& made) {
  const CatalogueAnswer answer = FindCatalogueControl({creator, name, dialog, dialogName, dialogInfo}, made);
  // Returns on kRefused as well as kMade, so an added row can neither replace a table control nor
  // revive a name the table has refused.
  if (answer != CatalogueAnswer::kNone) return answer;
  // The rows are asked in the order they were added, and the first non-null result wins. The
  // assignment inside the condition is intended.
  for (CatalogueRow row : Rows())
    if ((made = row(creator, name, dialog, dialogName, dialogInfo))) return CatalogueAnswer::kMade;
  return CatalogueAnswer::kNone;
}

}  // namespace

// Drops the answer code, so a refused name and an unknown one both come back as null. Callers that
// must tell them apart need AskCatalogue.
CCtrlBase* CreateDialogSpecificControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                       const std::string& dialogName, void* dialogInfo) {
  CCtrlBase* made = nullptr;
  AskCatalogue(creator, name, dialog, dialogName, dialogInfo, made);
  return made;
}

CCtrlBase* CCtrCreator::CreateControl(const std::string& name, HWND dialog, const std::string& dialogName,
                                      void* dialogInfo) {
  CCtrlBase* made = nullptr;
  // Only kNone leaves the switch and goes on to the generic class. If kRefused did the same, a
  // name the catalogue turned down would still get a plain control of its layout type.
  switch (AskCatalogue(*this, name, dialog, dialogName, dialogInfo, made)) {
    case CatalogueAnswer::kMade:
      return made;
    case CatalogueAnswer::kRefused:
      return nullptr;
    case CatalogueAnswer::kNone:
      break;
  }
  return CreateByType(name, dialog, dialogName);
}

CCtrlBase* CCtrCreator::CreateByType(const std::string& name, HWND dialog, const std::string& dialogName) {
  // The suffix argument is chosen case by case and can't be inferred from a neighbour:
  // CStaticTextTitle gets kSuffixLabel where the other three static text classes get 0.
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
    case kLayoutBitmap:
      return new CBitmapCtrl(owner_, data_, dialog, name);
    case kLayoutClickBitmap:
      return CreateClickBitmap(name, dialog);
    // Every other code (tabs, dialogs, single radio buttons, menus, tree
    // nodes) makes no control.
    default:
      return nullptr;
  }
}

// The feature's "*InputType:" chooses the class; any other type makes none.
CCtrlBase* CCtrCreator::CreateEditBox(const std::string& name, HWND dialog) {
  // Both lookups must succeed, and their order matters: the first fills the feature that the
  // second reads the attribute from.
  std::string feature, inputType;
  if (!LayoutFeature(data_, name, feature) || !FeatureAttribute(data_, feature, "*InputType:", inputType))
    return nullptr;
  // A profile file's path, wherever a layout lets it be typed, is taken
  // only as a browsed file is.
  if (inputType == "Text" && (feature == "MonitorICCSetting" || feature == "InputImageICCSetting"))
    return new CEditBox_ProfilePath(owner_, data_, dialog, name, kSuffixLabel);
  // Must stay behind the profile path test, which also requires "Text"; placed first, it would
  // give those two features a plain edit box.
  if (inputType == "Text") return new CEditBox(owner_, data_, dialog, name, kSuffixLabel);
  if (inputType == "Integer") return new CEditBox_Value(owner_, data_, dialog, name, kSuffixLabel, 1);
  return nullptr;
}

// A dialog to open (two "*Action:" values), else options to step through,
// else a picture that only answers the click.
CCtrlBase* CCtrCreator::CreateClickBitmap(const std::string& name, HWND dialog) {
  std::string feature;
  // The result is not checked because an empty feature does that job: both tests below are then
  // skipped and a plain CClickBitmap is made. Unlike CreateEditBox, this method therefore has no
  // null result.
  LayoutFeature(data_, name, feature);
  std::vector<std::string> action, options;
  // The count must be exactly two. A feature with one or three "*Action:" values goes on to the
  // options test instead.
  if (data_ && !feature.empty() && SUCCEEDED(data_->GetFeatureAttributeList(feature, "*Action:", action)) &&
      action.size() == 2)
    return new CActionBitmap(owner_, data_, dialog, name);
  if (data_ && !feature.empty() && SUCCEEDED(data_->EnumOptions(feature, options, 0)) && !options.empty())
    return new CSelectOptionBitmap(owner_, data_, dialog, name);
  return new CClickBitmap(owner_, data_, dialog, name);
}

CMenuEntry* CCtrCreator::CreateMenuEntry(HWND parent, LONG type, const std::string& name, WORD firstCommand) {
  // A null from the special step means "not special", not "no entry", so the generic step always
  // gets its turn after it.
  CMenuEntry* entry = CreateSpecialMenu(parent, type, name, firstCommand);
  if (!entry) entry = CreateMenuByType(parent, type, name, firstCommand);
  // Neither creation method makes this call, so code that uses one of them directly has to call
  // Build itself.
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
      // Repeats the test in CreateSpecialMenu. That one can only answer null, which leads here, so
      // without this second test the item would still be made as a generic entry.
      if (data_ && data_->GetFeatureAction(feature) == 9) return nullptr;
      // The presence of an "*Action:" attribute decides the class; its value is read but not used
      // here.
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

// The specially named menus and items; the others come with the dialogs
// that own them, until then their names make the generic entry of their
// type.
CMenuEntry* CCtrCreator::CreateSpecialMenu(HWND parent, LONG type, const std::string& name, WORD firstCommand) {
  // A menu with any other name gets null here and becomes a plain CMenu in CreateMenuByType. Item
  // names are not tried for it.
  if (type == kLayoutMenu) {
    if (name == "MN_CoverSelectPaper" || name == "MN_BackCoverSelectPaper" || name == "MN_InsertSelectPaper" ||
        name == "MN_ExceptionSelectPaper")
      return new CMenu_SPSelectPaper(owner_, data_, parent, name, firstCommand);
    return nullptr;
  }
  if (type != kLayoutMenuItem) return nullptr;
  std::string feature;
  LayoutFeature(data_, name, feature);
  // Stands before the name tests so that a specially named item is also left out when its feature
  // has action 9.
  if (data_ && data_->GetFeatureAction(feature) == 9) return nullptr;
  if (name == "MI_PaperInDevice") return new CMenuItems_PaperInDevice(owner_, data_, parent, name, firstCommand);
  // Each helper answers null for a name it does not make, so the chain stops at the first entry.
  // If the last one is null too, the caller falls back to the item's type.
  if (CMenuEntry* entry = CreateWatermarkMenuEntry(owner_, data_, parent, name, firstCommand)) return entry;
  if (CMenuEntry* entry = CreatePaperOutputMenuEntry(owner_, data_, parent, name, firstCommand)) return entry;
  return CreateSpecialPagesMenuEntry(owner_, data_, parent, name, firstCommand);
}

}  // namespace Qvpf
