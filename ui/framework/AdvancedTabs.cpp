// The two tree tabs every sheet has: Advanced (document options, the
// features no page shows, three buttons below the tree) and Advanced
// configuration (units, the TrueType font table, per-user settings that
// stay editable without permission).
#include <algorithm>

#include "LayoutQuery.h"
#include "Menus.h"
#include "Module.h"
#include "TextFormat.h"
#include "TreeTab.h"
#include "devmode/DmEmulation.h"
#include "fonts/FontSubstitute.h"
#include "monitor/OrlibLoader.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"

namespace Qvpf {

namespace {

// The null check matters because FindWindowExW treats a null parent as the desktop and would
// search top-level windows instead.
HWND PageTreeView(HWND page) { return page ? FindWindowExW(page, nullptr, WC_TREEVIEWW, nullptr) : nullptr; }

// A failed read clears whatever was left in the string, so callers compare against an empty value
// and cannot tell a failure from a setting that is empty.
std::string CurrentValue(IDataMgr* data, const std::string& feature) {
  std::string value;
  if (!data || FAILED(data->GetValue(feature, value))) value.clear();
  return value;
}

// An empty result means the option has no dialog of its own; OnSelChanged and OnExtPush test for
// that before opening anything.
std::string OffsetDialogFor(const std::string& value) {
  if (value == "OffsetPerPage") return "DLG_D043_SpecifyPage";
  if (value == "OffsetPerCollate") return "DLG_D044_SpecifyCollate";
  return {};
}

// The automatic tray as the model spells it ("Auto", "AUTO").
std::string AutoTray(IDataMgr* data) {
  // The match ignores case but returns the option in the model's own spelling, because that string
  // is then stored as the InputBin value. If the options can't be read or none matches, the
  // literal "Auto" is used.
  std::vector<std::string> options;
  if (SUCCEEDED(data->EnumOptions("InputBin", options, 0)))
    for (const std::string& o : options)
      if (ToUpperAscii(o) == "AUTO") return o;
  return "Auto";
}

// Pixels of a rectangle in the page's dialog units.
RECT DialogUnits(HWND page, int left, int top, int right, int bottom) {
  // MapDialogRect converts in place, using the page's font. A rectangle that starts at 0,0
  // therefore comes back with its size in right and bottom, and one with equal corners serves to
  // convert a single point.
  RECT r{left, top, right, bottom};
  MapDialogRect(page, &r);
  return r;
}

BOOL CALLBACK AddChildId(HWND child, LPARAM param) {
  // EnumChildWindows also visits nested children, and several controls can share an id, so
  // PickButtonIds removes duplicates. Returning TRUE keeps the enumeration going.
  reinterpret_cast<std::vector<int>*>(param)->push_back(GetDlgCtrlID(child));
  return TRUE;
}

}  // namespace

// ---- constraint handler ----

LONG CCstHandler_Morvanta::GetFeatureAction(const std::string& feature) {
  // These answers come before the wrapped handler is asked, so it can't override them.
  // UseJobwarden gets 9 until BuildPage has reported the monitor library as available; the two
  // features below get 9 in any case.
  if (feature == "UseJobwarden" && !jobMonitor_) return 9;
  if (feature == "RESDLL" || feature == "PageRegion") return 9;
  return CCstHandler_Override::GetFeatureAction(feature);
}

// ---- the buttons below the tree ----

CButton_Advanced::CButton_Advanced(CSystemUIInfo* owner, IDataMgr* data, HWND page, const std::string& name,
                                   const std::string& scope, int itemId, HWND window)
    : CButton(owner, data, page, name, scope, 0), button_(window) {
  // A push button draws its own text, so the same window and the same id serve as both the control
  // and its label.
  window_ = window;
  labelWindow_ = window;
  itemId_ = itemId;
  labelItemId_ = itemId;
}

int CButton_Advanced::OnDefault() {
  // A PDLKind that can't be read comes back empty and so takes the base class path, like any kind
  // other than these two.
  const std::string kind = CurrentValue(data_, "PDLKind");
  if (kind == "PS" || kind == "PCL") return OnDefaultFuncID1646();
  return CButton::OnDefault();
}

CAdvancedTabSubClass::~CAdvancedTabSubClass() {
  // The map owns the button objects. Their windows are children of the page and may already have
  // gone with it, hence the IsWindow test before destroying them.
  for (auto& [window, button] : buttons_) {
    delete button;
    if (IsWindow(window)) DestroyWindow(window);
  }
  buttons_.clear();
}

// Chooses three control ids that no child of the page uses. Normally they follow the highest one:
// children 3, 5 and 9 give 10, 11 and 12. Otherwise free ids are taken downwards from the highest:
// with 0xFFFE and 0xFFFF in use the result is 0xFFFD, 0xFFFC and 0xFFFB. Fewer than three may come
// back, which the caller has to check. The sort is needed by both unique and binary_search.
std::vector<int> CAdvancedTabSubClass::PickButtonIds(std::vector<int> childIds) {
  std::sort(childIds.begin(), childIds.end());
  childIds.erase(std::unique(childIds.begin(), childIds.end()), childIds.end());
  const int highest = childIds.empty() ? 0 : childIds.back();
  std::vector<int> ids;
  // WM_COMMAND carries the id in 16 bits. A highest id of 0xFFFC still passes, giving 0xFFFD to
  // 0xFFFF.
  if (highest + 3 <= 0xFFFF) {
    for (int i = 1; i <= 3; ++i) ids.push_back(highest + i);
    return ids;
  }
  // No room above: ids past 0xFFFF would wrap onto existing items.
  for (int id = highest - 1; id > 0 && ids.size() < 3; --id)
    if (!std::binary_search(childIds.begin(), childIds.end(), id)) ids.push_back(id);
  return ids;
}

// Makes the window first and then the object that drives it, and files the pair under the window
// handle. WindowProc later finds the object through that handle, and the destructor frees both.
// For a child window the menu argument of CreateWindowExW carries the control id. Null means no
// window could be made and nothing was stored.
CButton_Advanced* CAdvancedTabSubClass::CreateButton(const std::string& name, int x, int y, int width, int height,
                                                     int id) {
  HWND window = RunInPluginContext(static_cast<HWND>(nullptr), [&] {
    return CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"Button", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width,
                           height, page_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), GetPluginInstance(),
                           nullptr);
  });
  if (!window) return nullptr;
  // A new button draws with the system font until it is given another, so it takes the page's font
  // to match the other controls.
  SendMessageW(window, WM_SETFONT, SendMessageW(page_, WM_GETFONT, 0, 0), 0);
  auto* button = new CButton_Advanced(owner_, data_, page_, name, tabName_, id, window);
  buttons_[window] = button;
  return button;
}

// Places the three buttons in a row along the bottom edge of the page. Positions are worked out in
// dialog units and converted to pixels at the end, so the row follows the page's font and size.
// OnSetActive keeps the same height free below the tree.
void CAdvancedTabSubClass::CreateButtons() {
  const RECT size = DialogUnits(page_, 0, 0, 68, 14);
  const int buttonWidth = size.right, buttonHeight = size.bottom;
  RECT client{};
  GetClientRect(page_, &client);
  // Mapping 1000 units gives the ratio of pixels to units with little rounding loss, which lets
  // the client size be turned back into units. If 1000 units are 1500 pixels, a client area 450
  // pixels wide is 300 units. The test below keeps a failed mapping from dividing by zero.
  const RECT thousand = DialogUnits(page_, 0, 0, 1000, 1000);
  if (thousand.right <= 0 || thousand.bottom <= 0) return;
  const int width = static_cast<int>(client.right * 1000.0 / thousand.right + 0.5);
  const int height = static_cast<int>(client.bottom * 1000.0 / thousand.bottom + 0.5);
  std::vector<int> children;
  EnumChildWindows(page_, &AddChildId, reinterpret_cast<LPARAM>(&children));
  const std::vector<int> ids = PickButtonIds(children);
  // Either all three ids are found or no button is made.
  if (ids.size() < 3) return;

  // With a page 300 units wide, Defaults starts at 153 and Help at 225. Each is 68 wide, so
  // Defaults ends at 221, 4 units before Help, and Help ends at 293, leaving the same margin of 7
  // on the right as Versions has on the left.
  struct Place {
    const char* name;
    int x;
  } places[] = {{"BTN_T007_Versions", 7}, {"BTN_T007_Defaults", width - 147}, {"BTN_T007_Help", width - 75}};
  for (int i = 0; i < 3; ++i) {
    // 21 units up from the bottom is the button height of 14 plus a margin of 7.
    const RECT at = DialogUnits(page_, places[i].x, height - 21, places[i].x, height - 21);
    CButton_Advanced* button = CreateButton(places[i].name, at.left, at.top, buttonWidth, buttonHeight, ids[size_t(i)]);
    if (!button) continue;
    if (i == 0) {
      // As wide as its label needs, at least the button width.
      std::u16string name;
      if (data_) data_->GetFeatureDisplayName("OpenVersions", name);
      const std::u16string label = button->MakeDisplayText(name);
      HDC dc = GetDC(page_);
      // DT_CALCRECT measures without drawing. The page's font has to be selected first, since a
      // fresh device context measures with the system font, and the old font goes back before the
      // context is released.
      if (dc) {
        HGDIOBJ old = nullptr;
        if (auto font = reinterpret_cast<HFONT>(SendMessageW(page_, WM_GETFONT, 0, 0))) old = SelectObject(dc, font);
        RECT text{0, 0, 0, 0};
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text, DT_CALCRECT | DT_SINGLELINE);
        if (old) SelectObject(dc, old);
        ReleaseDC(page_, dc);
        if (text.right - text.left > buttonWidth)
          SetWindowPos(button->GetWindow(), nullptr, 0, 0, text.right - text.left, buttonHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    // Index 1 is the Defaults button, which is disabled for a user who may not change settings.
    if (i == 1 && owner_ && !owner_->MayChange()) EnableWindow(button->GetWindow(), FALSE);
  }
  // Runs after all windows exist and the first one has its final width. A button whose Init
  // returns zero gets no update.
  for (auto& [window, button] : buttons_) {
    if (!button->Init(nullptr)) continue;
    CMsgInfo empty(0, 0, 0, page_);
    button->Update(empty);
  }
}

// Handles the context menu and the clicks of the page's own buttons; all other messages, including
// commands from other controls, go on to the base class.
LRESULT CAdvancedTabSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) {
    CMsgInfo info(message, wParam, lParam, window);
    // A right click on one of the three buttons is swallowed here, so it opens no menu.
    if (IsOwnButton(GetMessageSourceWindow(info))) return 1;
    CContextMenu menu(owner_, data_, window, "MN_AdvancedContextMenu", LayoutAttr(data_, "*HelpTopic:", "TAB_T007_Advanced"));
    menu.Build();
    // The casts to short keep the sign of screen coordinates. On a monitor left of the primary one
    // x may arrive as 0xFF38, which is -200 and not 65336.
    menu.TrackPopup(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    return 1;
  }
  if (message == WM_COMMAND) {
    // For a control's notification lParam is the control's window handle. Menu and accelerator
    // commands carry 0 there, which is no key in the map.
    auto it = buttons_.find(reinterpret_cast<HWND>(lParam));
    if (it != buttons_.end()) {
      CMsgInfo info(message, wParam, lParam, window);
      LRESULT result = it->second->OnCommand(info);
      if (it->second->GetFeatureName() == "Defaults" && GetPreviousProc()) {
        // The page comes to the front again, so the common UI re-reads it.
        NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), static_cast<UINT>(kTreePsnSetActive)};
        // Sent straight to the procedure that was there before subclassing, so it does not pass
        // through this class again. Its result replaces that of the button.
        result = CallWindowProcW(GetPreviousProc(), window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
      }
      return result;
    }
  }
  return CTreeTabSubClass::WindowProc(window, message, wParam, lParam);
}

// ---- the Advanced tab ----

CDspAdvanced::~CDspAdvanced() {
  // The buttons go before the handler they may ask.
  ReleaseTabSubClass();
  delete handler_;
  handler_ = nullptr;
}

bool CDspAdvanced::BuildPage() {
  if (!data_) return false;
  if (ICstHandler* inner = data_->GetCstHandler()) {
    handler_ = new CCstHandler_Morvanta(inner);
    // The library is loaded just to learn whether it is there and is let go at once; what remains
    // is the flag that GetFeatureAction reads.
    if (OrlibDll* monitor = OrlibLoader_Init(1)) {
      handler_->SetJobMonitorAvailable(true);
      OrlibLoader_Uninit(monitor);
    }
    // Installed before the base class builds the items, so the wrapper's answers are in force by
    // then.
    SetConstraintHandler(handler_);
  }
  // Before the items: the "Copies" box points to this text.
  copiesUnits_ = UIString(8235);
  return CDspTreeTab::BuildPage();
}

// The first parameter of an up-down control holds the units text shown after the number. It points
// into a member string, which must therefore stay unchanged as long as the items are in use.
POPTTYPE CDspAdvanced::MakeSpinOptType(const std::string& feature) {
  POPTTYPE type = CDspTreeTab::MakeSpinOptType(feature);
  if (type && feature == "Copies" && !copiesUnits_.empty()) type->pOptParam[0].pData = copiesUnits_.data();
  return type;
}

bool CDspAdvanced::AddNode(const std::string& element, bool anyType) {
  // This node is a plain heading without an option type, so it is put together here. Its children
  // are added right after it because the tree is a flat list, in which order and Level alone
  // express the nesting.
  if (element == "ND_T007_DocumentOption") {
    OPTITEM item{};
    item.cbSize = sizeof(OPTITEM);
    item.Level = static_cast<BYTE>(LevelOf(element, 2));
    item.Flags = OPTIF_CALLBACK;
    CTreeItemInfo* info = MakeItemInfo(element);
    item.UserData = reinterpret_cast<ULONG_PTR>(info);
    // Points into the item info, so the info has to live as long as the item does.
    item.pName = info->displayName.data();
    item.Sel = kTreeDocumentOptionIcon;
    AddItem(item);
    AddChildNodes(element, false);
    return true;
  }
  const bool added = CDspTreeTab::AddNode(element, anyType);
  // The features no page has placed are collected now and appended directly behind the node, which
  // makes them its children.
  if (element == "ND_T007_Detail") {
    std::vector<std::string> features;
    CollectUnplacedFeatures(features);
    AddDetailItems(features);
  }
  return added;
}

// The base class goes first, and the value read back afterwards decides what else happens: a
// dialog for an offset option that needs one, or a new tray for the selection method.
LONG CDspAdvanced::OnSelChanged(CPSUICBPARAM& param) {
  CDspTreeTab::OnSelChanged(param);
  CTreeItemInfo* info = param.pCurItem ? InfoOf(*param.pCurItem) : nullptr;
  if (!info) return CPSUICB_ACTION_REINIT_ITEMS;
  if (info->feature == "OffsetStacking") {
    const std::string dialog = OffsetDialogFor(CurrentValue(data_, info->feature));
    // Cancelling the dialog also takes back the choice that opened it. If option 0 was selected
    // before and the user picks OffsetPerPage and cancels, options[0] is stored again and the tree
    // is refreshed to show it. OldSel is checked against the list first, as it is used as an
    // index.
    if (!dialog.empty() && OpenDialog(dialog, param.hDlg) == IDCANCEL) {
      if (param.OldSel >= 0 && static_cast<size_t>(param.OldSel) < info->options.size())
        data_->SetValue(info->feature, info->options[static_cast<size_t>(param.OldSel)]);
      RefreshItems();
    }
  } else if (info->feature == "PaperTraySelectionMethod") {
    if (CurrentValue(data_, "PDLKind") != "PS" && owner_) {
      owner_->SetSheetWindow(param.hDlg);
      // The tray is set to automatic when three things hold together: the host is an application,
      // the default source is FormSource, and the method just chosen is Application.
      if (owner_->GetHostKind(param.hDlg, nullptr) == kHostApplication &&
          CurrentValue(data_, "DefaultSource") == "FormSource" && CurrentValue(data_, info->feature) == "Application")
        data_->SetValue("InputBin", AutoTray(data_));
    }
  }
  return CPSUICB_ACTION_REINIT_ITEMS;
}

LONG CDspAdvanced::OnExtPush(CPSUICBPARAM& param) {
  CTreeItemInfo* info = param.pCurItem ? InfoOf(*param.pCurItem) : nullptr;
  if (info && info->feature == "OffsetStacking") {
    const std::string dialog = OffsetDialogFor(CurrentValue(data_, info->feature));
    // Opens the same dialog again for an option already chosen, so a cancel has no selection to
    // take back and falls through to the base class.
    if (!dialog.empty() && OpenDialog(dialog, param.hDlg) == IDOK) {
      // Tells the property sheet, the parent of the page, that there is something to apply.
      SendMessageW(GetParent(param.hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(param.hDlg), 0);
      return CPSUICB_ACTION_NONE;
    }
  }
  return CDspTreeTab::OnExtPush(param);
}

LONG CDspAdvanced::OnSetActive(CPSUICBPARAM& param) {
  HWND page = param.hDlg;
  HWND tree = PageTreeView(page);
  SetupContextMenu(tree);
  if (tree) {
    RECT pageRect{}, treeRect{}, client{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(tree, &treeRect);
    GetClientRect(page, &client);
    // The height of the button row: a margin of 7 and a button of 14 units, as used in
    // CreateButtons.
    const RECT row = DialogUnits(page, 0, 0, 0, 7 + 14);
    const int x = treeRect.left - pageRect.left, y = treeRect.top - pageRect.top;
    // The tree's left and top offsets are mirrored on the right and bottom, and the button row is
    // taken off the height. With a client area of 400 by 300, offsets of 10 and a row of 34
    // pixels, the tree becomes 380 by 246. Its old size plays no part, so repeated activation does
    // not shrink it further.
    MoveWindow(tree, x, y, client.right + 2 * (pageRect.left - treeRect.left),
               client.bottom - 2 * (treeRect.top - pageRect.top) - row.bottom, TRUE);
  }
  // Made at the first activation and kept for later ones, so the buttons are not created twice.
  if (!GetTabSubClass() && page) CreateTabSubClass(page);
  if (!RefreshItems()) return CPSUICB_ACTION_NONE;
  if (tree) {
    // Selecting the item that is already selected would cause no selection change, so the
    // selection is cleared first. It is restored with a posted message, which arrives after this
    // handler has returned.
    LRESULT selected = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, 0);
    PostMessageW(tree, TVM_SELECTITEM, TVGN_CARET, selected);
  }
  return CPSUICB_ACTION_OPTIF_CHANGED;
}

LONG CDspAdvanced::OnItemFocus(CPSUICBPARAM& param) {
  // Cleared first so that the caption of the item focused before does not stay behind.
  GetButtonSubClass().SetCaption(u"");
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (info && item->pOptType && item->pOptType->Type == TVOT_PUSHBUTTON) {
    static const char* const kSetupButtons[] = {"OpenMargins",       "OpenMarginShift",         "OpenQuillonSettings",
                                                "OpenTabStockSetup", "OpenTabStockSetupMargin", "OpenSpecifyFont",
                                                "OpenOutputOption"};
    // The buttons listed above share the general "ActSetup" text, the others show their own name.
    // The name is assigned again when the lookup fails, since the failed call may have altered the
    // string.
    std::u16string caption = info->displayName;
    for (const char* name : kSetupButtons)
      if (info->feature == name && !data_->GetFeatureDisplayName("ActSetup", caption)) caption = info->displayName;
    GetButtonSubClass().SetCaption(caption);
    SubclassPageButtons(param.hDlg);
    if (info->feature == "Help") return CPSUICB_ACTION_NONE;
  }
  return CDspTreeTab::OnItemFocus(param);
}

CTreeTabSubClass* CDspAdvanced::CreateTabSubClass(HWND page) {
  auto* sub = new CAdvancedTabSubClass(owner_, data_, name_, page);
  SetTabSubClass(sub);
  // The buttons are created before Attach, so messages the page gets while they are being made do
  // not reach this WindowProc.
  sub->CreateButtons();
  sub->Attach(page);
  return sub;
}

// ---- the Advanced configuration tab ----

LRESULT CAdvancedConfigurationTabSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) {
    CContextMenu menu(owner_, data_, window, "MN_AdvancedContextMenu",
                      LayoutAttr(data_, "*HelpTopic:", "TAB_T008_AdvancedConfiguration"));
    menu.Build();
    menu.TrackPopup(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    return 1;
  }
  return CTreeTabSubClass::WindowProc(window, message, wParam, lParam);
}

CDspAdvancedConfiguration::~CDspAdvancedConfiguration() {
  delete fonts_;
  fonts_ = nullptr;
}

bool CDspAdvancedConfiguration::BuildPage() {
  if (!data_) return false;
  // The items point into these containers, so they are filled again from scratch before new items
  // are built.
  units_.clear();
  trueTypeFonts_.clear();
  deviceFonts_.clear();
  HANDLE printer = data_->GetPrinterHandle();
  const std::u16string cfg = GetDependentFileByExtension(printer, u".cfg");
  DmeHandle* dme = cfg.empty() ? nullptr : DmeOpen(cfg.c_str());
  // A missing .cfg file and one without the section both give "False".
  data_->SetValue("DevmodeEmulationDisplaySwitch", dme && dme->sectionFound ? "True" : "False");
  // Has to be filled before the base class builds, because MakeSpinOptType hands out pointers to
  // these texts while the items are made.
  units_["UsedPSMemory"] = UIString(35230);
  units_["JobTimeOut"] = UIString(35231);
  units_["WaitTimeOut"] = UIString(35231);
  units_["MinFontSizeAsOutline"] = UIString(35232);
  units_["MaxFontSizeAsBitmap"] = UIString(35232);
  // Loaded ahead of the build since AddNode asks it for the font rows. It may be null, in which
  // case the table has no rows and apply skips it.
  fonts_ = CFontSubstitute::Create(data_, owner_ ? owner_->Printer() : printer);
  if (fonts_) fonts_->Load();
  const bool built = CDspTreeTab::BuildPage();
  // The printer's name goes where the title's "%s" stands; anything else
  // in it is shown as written.
  SetItemsTitle(SubstitutePlaceholders(GetItemsTitle(), {owner_ ? owner_->PrinterName() : std::u16string()}, 256));
  // The title has just been replaced and its buffer may have moved, so the sheet's pointer is set
  // again.
  sheet_.pOptItemName = itemsTitle_.data();
  if (dme) DmeClose(&dme);
  return built;
}

POPTTYPE CDspAdvancedConfiguration::MakeSpinOptType(const std::string& feature) {
  POPTTYPE type = CDspTreeTab::MakeSpinOptType(feature);
  // Uses find and not the index operator, so a feature without units adds no empty entry to the
  // map.
  auto it = units_.find(feature);
  if (type && it != units_.end() && !it->second.empty()) type->pOptParam[0].pData = it->second.data();
  return type;
}

bool CDspAdvancedConfiguration::AddNode(const std::string& element, bool anyType) {
  const bool added = CDspTreeTab::AddNode(element, anyType);
  if (element == "ND_T008_TrueTypeFontTable") {
    // The last item is still the table's own node here, and the flag makes it start closed. Once
    // the rows are added, back() would be a font row.
    if (!items_.empty()) items_.back().Flags |= OPTIF_COLLAPSE;
    AddFontTableItems();
  }
  return added;
}

// Adds one row per TrueType font, with the device fonts as its choices. The row names point into
// trueTypeFonts_, so that list must not change while the items exist. A failed read gives no rows
// at all.
void CDspAdvancedConfiguration::AddFontTableItems() {
  if (!fonts_) return;
  if (trueTypeFonts_.empty() && FAILED(fonts_->GetTrueTypeFonts(trueTypeFonts_))) trueTypeFonts_.clear();
  const BYTE level = static_cast<BYTE>(LevelOf("ND_T008_TrueTypeFontTable", 1));
  for (std::u16string& font : trueTypeFonts_) {
    OPTITEM item{};
    item.cbSize = sizeof(OPTITEM);
    item.Level = level;
    item.Flags = OPTIF_CALLBACK;
    // The marker by which OnSelChanged, OnApplyNow and ResetToDefaults recognise a font row; no
    // item info is attached to it.
    item.UserItemID = kTreeFontRowId;
    // Has to come before FindSubstituteIndex: the first call loads deviceFonts_, and with that
    // list still empty the search would give 0.
    item.pOptType = MakeFontOptType();
    item.pName = font.data();
    item.Sel = FindSubstituteIndex(font);
    AddItem(item);
  }
}

POPTTYPE CDspAdvancedConfiguration::MakeFontOptType() {
  // Read for the first row and shared by the later ones. A failed read that left two or more names
  // keeps them; with fewer the list is emptied and the next row tries again.
  if (deviceFonts_.empty() && fonts_ && FAILED(fonts_->GetDeviceFonts(deviceFonts_))) {
    // What could be read still serves; nothing read is no list.
    if (deviceFonts_.size() <= 1) deviceFonts_.clear();
  }
  // Count is a WORD, so 65535 fonts still fit while 65536 would wrap to 0. Without a list the row
  // gets no option type.
  if (deviceFonts_.empty() || deviceFonts_.size() > 0xFFFF) return nullptr;
  ItemParts& parts = NewParts();
  parts.params.resize(deviceFonts_.size());
  for (size_t i = 0; i < deviceFonts_.size(); ++i) {
    parts.params[i].cbSize = sizeof(OPTPARAM);
    parts.params[i].pData = deviceFonts_[i].data();
  }
  parts.type.cbSize = sizeof(OPTTYPE);
  parts.type.Type = TVOT_COMBOBOX;
  parts.type.Count = static_cast<WORD>(deviceFonts_.size());
  parts.type.pOptParam = parts.params.data();
  return &parts.type;
}

// Finds the position of the stored device font in the list; with A, B and C listed and B stored
// the result is 1. The comparison is exact. No table, no stored font or a name not in the list all
// give 0, so 0 does not prove that the first font was stored.
LONG CDspAdvancedConfiguration::FindSubstituteIndex(const std::u16string& trueTypeFont) {
  if (!fonts_) return 0;
  std::u16string device;
  if (FAILED(fonts_->GetSubstitution(trueTypeFont, device)) || device.empty()) return 0;
  auto it = std::find(deviceFonts_.begin(), deviceFonts_.end(), device);
  return it == deviceFonts_.end() ? 0 : static_cast<LONG>(it - deviceFonts_.begin());
}

LONG CDspAdvancedConfiguration::OnSelChanged(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  if (!item) return CPSUICB_ACTION_NONE;
  CTreeItemInfo* info = InfoOf(*item);
  // For a number box Sel is the number itself and not an index, so 1024 is stored as "1024".
  if (info && info->feature == "UsedPSMemory") data_->SetValue("UsedPSMemory", std::to_string(item->Sel));
  // A font row is stored on apply; the common UI marked it changed.
  if (item->UserItemID == kTreeFontRowId) return CPSUICB_ACTION_NONE;
  return CDspTreeTab::OnSelChanged(param);
}

LONG CDspAdvancedConfiguration::OnApplyNow(CPSUICBPARAM& param) {
  if (fonts_) {
    for (const OPTITEM& item : items_) {
      // Rows that were not changed are skipped. Otherwise a row showing entry 0 merely because its
      // font wasn't found would have that entry stored.
      if (item.UserItemID != kTreeFontRowId || !(item.Flags & OPTIF_CHANGEONCE) || !item.pName) continue;
      if (item.Sel < 0 || static_cast<size_t>(item.Sel) >= deviceFonts_.size()) continue;
      fonts_->SetSubstitution(item.pName, deviceFonts_[static_cast<size_t>(item.Sel)]);
    }
    // Also runs when no row was changed.
    fonts_->Save();
  }
  return CDspTreeTab::OnApplyNow(param);
}

// The table goes back to its defaults in memory only: a sheet closed with
// Cancel afterwards must store nothing, so it is written at apply.
bool CDspAdvancedConfiguration::ResetToDefaults() {
  if (fonts_) fonts_->SetDefaults(false);
  for (OPTITEM& item : items_) {
    if (item.UserItemID != kTreeFontRowId || !item.pName) continue;
    item.Sel = FindSubstituteIndex(item.pName);
    // CHANGEONCE makes OnApplyNow pick up the row, and CHANGED tells the common UI that the item
    // differs from what it shows.
    item.Flags |= OPTIF_CHANGED | OPTIF_CHANGEONCE;
  }
  CDspTreeTab::ResetToDefaults();
  return true;
}

DWORD CDspAdvancedConfiguration::GetReadOnlyFlags(const std::string& feature, LONG action, BYTE type) {
  // A feature whose first data type value is EXTERNAL gets no read-only flags, which keeps it
  // editable without permission. That holds for actions below 6: with action 3 it stays editable,
  // with action 9 the base class decides.
  if (action < 6 && !feature.empty()) {
    std::vector<std::string> kind;
    if (SUCCEEDED(data_->GetFeatureAttributeList(feature, "*OEMDataType:", kind)) && !kind.empty() &&
        kind[0] == "EXTERNAL")
      return 0;
  }
  return CDspTreeTab::GetReadOnlyFlags(feature, action, type);
}

LONG CDspAdvancedConfiguration::OnItemFocus(CPSUICBPARAM& param) {
  GetButtonSubClass().SetCaption(u"");
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (info && item->pOptType && item->pOptType->Type == TVOT_PUSHBUTTON) {
    std::u16string caption = info->displayName;
    // Here a single feature uses the general "ActSetup" text; its own name is restored if that
    // text can't be read.
    if (info->feature == "OpenCustomPaperSize" && !data_->GetFeatureDisplayName("ActSetup", caption))
      caption = info->displayName;
    GetButtonSubClass().SetCaption(caption);
    SubclassPageButtons(param.hDlg);
  }
  return CDspTreeTab::OnItemFocus(param);
}

CTreeTabSubClass* CDspAdvancedConfiguration::CreateTabSubClass(HWND page) {
  auto* sub = new CAdvancedConfigurationTabSubClass(owner_, data_, name_, page);
  sub->Attach(page);
  SetTabSubClass(sub);
  return sub;
}

}  // namespace Qvpf
