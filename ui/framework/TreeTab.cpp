/*
 * Shows a layout element's features as a tree page of the Windows common property sheet UI.
 * BuildPage walks the layout and makes one OPTITEM for each node shown; CreatePage then hands the
 * array to the host, which reports user actions through Callback and OnCallback. The items hold
 * raw pointers into parts_, so both must live as long as the host may read them. A change is
 * written to the data manager first, and RefreshItems then reads values and constraint states back
 * into the items, whose OPTIF_CHANGED flags tell the host what to redraw.
 */
#include "TreeTab.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "DspCreator.h"
#include "DspDialogs.h"
#include "LayoutQuery.h"
#include "Menus.h"
#include "Module.h"
#include "UICommand.h"
#include "constraints/CstResults.h"
#include "devmode/Customize.h"
#include "model/SettingTests.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"

namespace Qvpf {

namespace {


// The common UI structures want writable text pointers. The pointer holds only while the string
// lives and is not changed, so it must come from a member or from an entry of parts_, not from a
// local.
LPWSTR Wide(std::u16string& text) { return text.data(); }

HWND FindTreeView(HWND page) { return page ? FindWindowExW(page, nullptr, WC_TREEVIEWW, nullptr) : nullptr; }

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Null data, an empty feature, a failed read and an empty list all give an empty text, so callers
// can treat each of them as "no such attribute".
std::string FirstAttribute(IDataMgr* data, const std::string& feature, const char* keyword) {
  std::vector<std::string> values;
  if (!data || feature.empty() || FAILED(data->GetFeatureAttributeList(feature, keyword, values)) || values.empty())
    return {};
  return values[0];
}

}  // namespace

// ---- subclasses ----

CTreeViewSubClass::~CTreeViewSubClass() { delete menu_; }

// Takes ownership of the menu. The old one is deleted unless the same pointer comes again, which
// would otherwise leave menu_ pointing at freed memory.
void CTreeViewSubClass::SetMenu(CContextMenu* menu, const std::u16string& helpPath) {
  helpPath_ = helpPath;
  if (menu_ != menu) delete menu_;
  menu_ = menu;
}

LRESULT CTreeViewSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CONTEXTMENU:
      if (menu_) {
        // The coordinates are signed. On a monitor left of the primary one x may arrive as 65526,
        // and the cast to short turns it back into -10.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        menu_->TrackPopup(at);
      }
      return 0;
    case WM_HELP:
    // Swallowed so that the tree does not react by itself. The context menu still opens, because
    // WM_CONTEXTMENU follows from the release of the button.
    case WM_RBUTTONDOWN:
      return 0;
    case WM_DESTROY:
      delete menu_;
      // Cleared because the destructor deletes menu_ too.
      menu_ = nullptr;
      return 0;
    default:
      return CSubClassBase::WindowProc(window, message, wParam, lParam);
  }
}

LRESULT CButtonSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      // While a caption is set it replaces whatever text the host sends, so the host cannot
      // overwrite it. The message then goes on as usual.
      if (!caption_.empty()) lParam = reinterpret_cast<LPARAM>(caption_.c_str());
      break;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // Acts only when the button is about to be shown with a caption of its own; other moves and
      // size changes pass through untouched.
      if (!pos || !(pos->flags & SWP_SHOWWINDOW) || caption_.empty()) break;
      HDC dc = GetDC(window);
      if (!dc) break;
      HGDIOBJ old = nullptr;
      // The caption has to be measured in the button's own font; a fresh device context would use
      // the default one and give a wrong width.
      if (auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0))) old = SelectObject(dc, font);
      RECT text{0, 0, 0, 0};
      DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text, DT_CALCRECT);
      if (old) SelectObject(dc, old);
      ReleaseDC(window, dc);
      // The button only grows. One of 75 x 23 with a caption measuring 90 x 16 needs 90 x 21 and
      // becomes 90 x 23.
      const int neededWidth = text.right - text.left, neededHeight = text.bottom - text.top + 5;
      RECT now{};
      GetWindowRect(window, &now);
      const int width = now.right - now.left, height = now.bottom - now.top;
      if (width < neededWidth || height < neededHeight) {
        pos->cx = std::max(width, neededWidth);
        pos->cy = std::max(height, neededHeight);
        // With SWP_NOSIZE still set the new width and height would be ignored.
        pos->flags &= ~static_cast<UINT>(SWP_NOSIZE);
        pos->flags |= SWP_FRAMECHANGED;
        // The position stays where it is.
        POINT origin{now.left, now.top};
        // GetWindowRect gives screen coordinates, but a child's WINDOWPOS counts from its parent's
        // client area.
        ScreenToClient(GetParent(window), &origin);
        pos->x = origin.x;
        pos->y = origin.y;
      }
      break;
    }
    case WM_DESTROY:
      caption_.clear();
      break;
    default:
      break;
  }
  return CSubClassBase::WindowProc(window, message, wParam, lParam);
}

// ---- the tree tab ----

CDspTreeTab::CDspTreeTab(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : CDspBase(owner, data, name, permission), cst_(data ? data->GetCstHandler() : nullptr) {}

// Restores the window only while its property still names this object. If another object has taken
// the window over, or the window is gone, the procedure is left alone and just the object is
// freed.
void CDspTreeTab::ReleaseTabSubClass() {
  if (!tabSubClass_) return;
  HWND window = tabSubClass_->GetWindow();
  if (window && GetPropW(window, kSubClassProperty) == tabSubClass_.get()) {
    if (tabSubClass_->GetPreviousProc())
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(tabSubClass_->GetPreviousProc()));
    RemovePropW(window, kSubClassProperty);
  }
  tabSubClass_.reset();
}

CDspTreeTab::~CDspTreeTab() {
  ReleaseTabSubClass();
  // The common UI's own windows go with the sheet; a window still alive
  // must not call into this object any more.
  for (CSubClassBase* sub : {static_cast<CSubClassBase*>(&treeViewSubClass_), static_cast<CSubClassBase*>(&buttonSubClass_)}) {
    HWND window = sub->GetWindow();
    // The same ownership test as in ReleaseTabSubClass: without it, the destructor could remove
    // the property of an object that attached later.
    if (window && IsWindow(window) && GetPropW(window, kSubClassProperty) == sub) {
      if (sub->GetPreviousProc()) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub->GetPreviousProc()));
      RemovePropW(window, kSubClassProperty);
    }
  }
  // The items go before parts_, because they point into it.
  items_.clear();
  parts_.clear();
}

// Entry point for the host, which hands back the pointer that CreatePage put into UserData.
// Standard exceptions end here as "no action", since they must not travel through the host's own
// frames.
LONG APIENTRY CDspTreeTab::Callback(PCPSUICBPARAM param) {
  if (!param) return CPSUICB_ACTION_NONE;
  auto* tab = reinterpret_cast<CDspTreeTab*>(param->UserData);
  if (!tab) return CPSUICB_ACTION_NONE;
  try {
    return tab->OnCallback(*param);
  } catch (const std::exception&) {
    return CPSUICB_ACTION_NONE;
  }
}

// Needs BuildPage first, because it passes on pointers to the titles and the item array. The sheet
// and page structures are members, not locals: the host goes on using them after this call.
INT_PTR CDspTreeTab::CreatePage() {
  sheet_ = COMPROPSHEETUI{};
  sheet_.cbSize = sizeof(COMPROPSHEETUI);
  sheet_.Flags = CPSUIF_UPDATE_PERMISSION | CPSUIF_ABOUT_CALLBACK;
  sheet_.hInstCaller = GetPluginInstance();
  sheet_.pCallerName = Wide(callerName_);
  sheet_.UserData = reinterpret_cast<ULONG_PTR>(this);
  sheet_.pHelpFile = nullptr;
  sheet_.pfnCallBack = &CDspTreeTab::Callback;
  sheet_.pOptItem = items_.empty() ? nullptr : items_.data();
  sheet_.cOptItem = static_cast<WORD>(items_.size());
  page_ = DLGPAGE{};
  page_.cbSize = sizeof(DLGPAGE);
  page_.pTabName = Wide(tabTitle_);
  page_.DlgTemplateID = DP_STD_TREEVIEWPAGE;
  sheet_.pDlgPage = &page_;
  sheet_.cDlgPage = 1;
  sheet_.IconID = kTreeTabIcon;
  sheet_.pOptItemName = Wide(itemsTitle_);
  sheet_.CallerVersion = 0x100;
  sheet_.OptItemVersion = 0x100;
  LONG_PTR result = 0;
  if (owner_ && owner_->Callback())
    result = owner_->Callback()(owner_->CommonSheet(), CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<LPARAM>(&sheet_), 0);
  // Negative answers are error codes. They become 0, so an error is never stored as a page handle.
  if (result < 0) result = 0;
  SetPageHandle(reinterpret_cast<HANDLE>(result));
  return result;
}

LONG CDspTreeTab::OnCallback(CPSUICBPARAM& param) {
  switch (param.Reason) {
    case CPSUICB_REASON_SEL_CHANGED: return OnSelChanged(param);
    case CPSUICB_REASON_PUSHBUTTON: return OnPushButton(param);
    case CPSUICB_REASON_ECB_CHANGED: return OnExtCheckChanged(param);
    case CPSUICB_REASON_EXTPUSH: return OnExtPush(param);
    case CPSUICB_REASON_APPLYNOW: return OnApplyNow(param);
    case CPSUICB_REASON_OPTITEM_SETFOCUS: return OnItemFocus(param);
    case CPSUICB_REASON_SETACTIVE:
      // The preparation comes first, so that the refresh at the end of OnSetActive works on
      // settings that are loaded.
      PrepareSheet(true, FindTreeView(param.hDlg));
      return OnSetActive(param);
    default: return CPSUICB_ACTION_NONE;
  }
}

std::u16string CDspTreeTab::UIString(UINT id) {
  std::u16string text;
  if (!data_ || !data_->LoadString(id, text)) text.clear();
  return text;
}

// The layout names a string by its libraries and an id. An element without a name, an id of 0 or
// less, or a failed load gives an empty text.
std::u16string CDspTreeTab::ElementName(const std::string& element) {
  std::u16string libraries, text;
  LONG id = 0;
  if (element.empty() || !LayoutResource(data_, element, "Name", libraries, id) || id <= 0) return {};
  if (!data_->LoadStringFromDlls(libraries, static_cast<UINT>(id), text)) text.clear();
  return text;
}

// Turns a layout depth into a tree depth by taking off `less`. A layout level of 3 less 2 gives 1,
// and 1 less 2 is raised to 0. The upper limit is 255 because OPTITEM keeps the level in one byte.
LONG CDspTreeTab::LevelOf(const std::string& element, LONG less) {
  LONG level = 0;
  try {
    level = data_ ? data_->GetLayoutLevel(element) : 0;
  } catch (const std::invalid_argument&) {
    level = 0;
  }
  level -= less;
  return level < 0 ? 0 : level > 255 ? 255 : level;
}

std::string CDspTreeTab::SheetHierarchy() const {
  return owner_ && owner_->SheetKind() == 1 ? "DOCPROP" : "DEVPROP";
}

bool CDspTreeTab::BuildPage() {
  if (!data_) return false;
  // Must run first: the items' title and BuildItems both depend on treeElement_.
  FindTreeElement();
  tabTitle_ = ElementName(name_);
  callerName_.clear();
  itemsTitle_ = ElementName(treeElement_);
  // No load here: one of host kind 0 would point the stores at the printer's
  // properties for the rest of the sheet; the sheet's preparation at the
  // first activation loads with the sheet's own kind.
  BuildItems();
  return true;
}

void CDspTreeTab::FindTreeElement() {
  treeElement_.clear();
  std::list<std::string> children;
  if (!LayoutChildren(data_, name_, children)) return;
  // The first child of layout type 27 is the tree. Without one treeElement_ stays empty and the
  // page gets no items from the layout.
  for (const std::string& child : children)
    if (LayoutType(data_, child) == 27) {
      treeElement_ = child;
      return;
    }
}

void CDspTreeTab::BuildItems() {
  if (treeElement_.empty()) return;
  modelFeatures_.clear();
  // An empty list switches off the feature filter in AddNode, so a failed read shows too many
  // nodes rather than none.
  if (FAILED(data_->EnumFeatures(modelFeatures_))) modelFeatures_.clear();
  std::list<std::string> children;
  try {
    if (!data_->EnumLayout(treeElement_, children, true)) children.clear();
  } catch (const std::invalid_argument&) {
    children.clear();
  }
  for (const std::string& child : children) AddNode(child, false);
  // The nodes are created without values; this pass fills in selections, check marks and
  // constraint states.
  RefreshItems();
}

// Each entry is allocated on its own, so its address stays the same while parts_ grows. The items
// rely on that.
CDspTreeTab::ItemParts& CDspTreeTab::NewParts() {
  parts_.push_back(std::make_unique<ItemParts>());
  return *parts_.back();
}

// Finds the entry that owns a given part by comparing addresses, so an item's check box or button
// can live beside its info. An unknown address gets a new entry.
CDspTreeTab::ItemParts& CDspTreeTab::PartsFor(const void* part) {
  for (auto& p : parts_)
    if (&p->type == part || p->info.get() == part || &p->checkBox == part || &p->push == part) return *p;
  return NewParts();
}

void CDspTreeTab::AddItem(const OPTITEM& item) {
  // Growing the vector can move the whole array, so OPTITEM pointers taken before this call may no
  // longer be valid.
  items_.push_back(item);
  // The host may hold the array already: keep its view current.
  sheet_.pOptItem = items_.data();
  sheet_.cOptItem = static_cast<WORD>(items_.size());
}

CTreeItemInfo* CDspTreeTab::MakeItemInfo(const std::string& element) {
  ItemParts& parts = NewParts();
  parts.info = std::make_unique<CTreeItemInfo>();
  CTreeItemInfo& info = *parts.info;
  std::string feature;
  // An element with a feature is named by the feature; one without is a heading and takes its name
  // from the layout.
  if (LayoutFeature(data_, element, feature) && !feature.empty()) {
    info.feature = feature;
    std::u16string name;
    if (data_->GetFeatureDisplayName(feature, name)) info.displayName = RemoveMnemonic(name);
    if (FAILED(data_->EnumOptions(feature, info.options, 0))) info.options.clear();
    std::list<std::string> children;
    // Only the first child is examined. If it has layout type 29, its feature becomes the extra
    // check box or button beside this item and not a node below it.
    if (LayoutChildren(data_, element, children) && !children.empty() && LayoutType(data_, children.front()) == 29) {
      std::string sub;
      if (LayoutFeature(data_, children.front(), sub)) {
        info.checkBoxFeature = sub;
        if (!data_->GetFeatureDisplayName(sub, info.checkBoxName)) info.checkBoxName.clear();
      }
    }
  } else {
    info.displayName = ElementName(element);
  }
  return &info;
}

// Adds one node and everything below it. False means only that the element has the wrong type. A
// node left out because the model lacks its feature still returns true.
bool CDspTreeTab::AddNode(const std::string& element, bool anyType) {
  if (!anyType && LayoutType(data_, element) != 28) return false;
  OPTITEM item{};
  item.cbSize = sizeof(OPTITEM);
  // The tree's own nodes sit two levels down in the layout, so a child at layout level 2 becomes a
  // top-level item.
  item.Level = static_cast<BYTE>(LevelOf(element, 2));
  item.Flags = OPTIF_CALLBACK;
  CTreeItemInfo* info = MakeItemInfo(element);
  item.UserData = reinterpret_cast<ULONG_PTR>(info);
  item.pName = Wide(info->displayName);
  bool childrenAnyType = false;
  if (!info->feature.empty()) {
    if (!modelFeatures_.empty() && !Contains(modelFeatures_, info->feature)) {
      // Neither the node nor anything below it shows.
      PartsFor(info).info.reset();
      return true;
    }
    item.pOptType = MakeOptType(info->feature);
    if (!info->checkBoxFeature.empty()) {
      // The second feature decides the form: without an action it is a check box, with one a push
      // button.
      if (FirstAttribute(data_, info->checkBoxFeature, "*Action:").empty()) {
        item.pExtChkBox = MakeExtCheckBox(*info);
      } else {
        CDriverCustomizeInfo customize(data_->GetDeviceModelMgr(), nullptr, data_->GetPrinterHandle());
        // For such a feature the button is left out, and the children are added as nodes whatever
        // their layout type is.
        if (customize.IsNotChange(info->feature)) {
          childrenAnyType = true;
        } else {
          item.pExtPush = MakeExtPush(*info);
          // The check box and the push button share one pointer in OPTITEM; this flag tells the
          // host which of the two it is.
          item.Flags = OPTIF_CALLBACK | OPTIF_EXT_IS_EXTPUSH;
        }
      }
    }
  } else {
    // For an item without an option type the common UI reads Sel as an icon id.
    item.Sel = kTreeHeadingIcon;
  }
  // The node goes in before its children, because the host builds the tree from the order of the
  // items and their levels.
  AddItem(item);
  AddChildNodes(element, childrenAnyType);
  return true;
}

// Features of any other input type get no option type, so the tree shows just their name.
POPTTYPE CDspTreeTab::MakeOptType(const std::string& feature) {
  switch (data_->GetInputType(feature)) {
    case TVOT_UDARROW: return MakeSpinOptType(feature);
    case TVOT_COMBOBOX: return MakeListOptType(feature);
    case TVOT_PUSHBUTTON: return MakePushOptType(feature);
    default: return nullptr;
  }
}

POPTTYPE CDspTreeTab::MakeListOptType(const std::string& feature) {
  std::vector<std::string> options;
  // Count is a 16-bit member, so a list of more than 65535 options cannot be described and is
  // refused like an empty one.
  if (FAILED(data_->EnumOptions(feature, options, 0)) || options.empty() || options.size() > 0xFFFF) return nullptr;
  ItemParts& parts = NewParts();
  parts.params.resize(options.size());
  // The parameters keep the order of EnumOptions, the same order as in the item's info.
  // OnSelChanged relies on this when it uses Sel as an index into the options.
  for (size_t i = 0; i < options.size(); ++i) {
    OPTPARAM& p = parts.params[i];
    p.cbSize = sizeof(OPTPARAM);
    PCWSTR name = nullptr;
    // The model's own text, kept for the model's life.
    if (SUCCEEDED(data_->GetOptionDisplayNameRaw(feature.c_str(), options[i].c_str(), &name)) && name)
      p.pData = const_cast<LPWSTR>(name);
  }
  parts.type.cbSize = sizeof(OPTTYPE);
  parts.type.Type = TVOT_COMBOBOX;
  parts.type.Count = static_cast<WORD>(options.size());
  parts.type.pOptParam = parts.params.data();
  return &parts.type;
}

POPTTYPE CDspTreeTab::MakeSpinOptType(const std::string& feature) {
  ItemParts& parts = NewParts();
  parts.params.resize(2);
  for (OPTPARAM& p : parts.params) p.cbSize = sizeof(OPTPARAM);
  std::vector<std::string> limits;
  data_->GetFeatureAttributeList(feature, "*MinValue:", limits);
  const size_t minimums = limits.size();
  std::vector<std::string> maximum;
  data_->GetFeatureAttributeList(feature, "*MaxValue:", maximum);
  LONG low = 0, high = 0;
  // A limit that is not given stays 0.
  if (minimums > 0) ParseInt(limits[0].c_str(), low);
  if (!maximum.empty()) ParseInt(maximum[0].c_str(), high);
  // For an up-down control the common UI takes the minimum from the IconID of the second parameter
  // and the maximum from its lParam. Going through LONG_PTR keeps the sign, so a minimum of -5
  // stays -5 in a 64-bit build.
  parts.params[1].IconID = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(low));
  parts.params[1].lParam = high;
  parts.type.cbSize = sizeof(OPTTYPE);
  parts.type.Type = TVOT_UDARROW;
  parts.type.Count = 2;
  parts.type.pOptParam = parts.params.data();
  return &parts.type;
}

POPTTYPE CDspTreeTab::MakePushOptType(const std::string&) {
  ItemParts& parts = NewParts();
  parts.params.resize(1);
  parts.params[0].cbSize = sizeof(OPTPARAM);
  parts.params[0].Style = PUSHBUTTON_TYPE_CALLBACK;
  // For a button of this type pData is not a text but the function the host calls on a press.
  parts.params[0].pData = reinterpret_cast<LPWSTR>(&CDspTreeTab::Callback);
  parts.type.cbSize = sizeof(OPTTYPE);
  parts.type.Type = TVOT_PUSHBUTTON;
  parts.type.Count = 1;
  parts.type.pOptParam = parts.params.data();
  return &parts.type;
}

PEXTCHKBOX CDspTreeTab::MakeExtCheckBox(CTreeItemInfo& info) {
  // Uses the entry that already owns the info, so the titles and the structure pointing at them
  // live equally long.
  ItemParts& parts = PartsFor(&info);
  parts.checkBox = EXTCHKBOX{};
  parts.checkBox.cbSize = sizeof(EXTCHKBOX);
  parts.checkBox.pTitle = Wide(info.checkBoxName);
  // A small number in place of the pointer is a string resource id, which the host looks up
  // itself.
  parts.checkBox.pSeparator = reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(kTreeSeparatorString));
  parts.checkBox.pCheckedName = Wide(info.checkBoxName);
  return &parts.checkBox;
}

PEXTPUSH CDspTreeTab::MakeExtPush(CTreeItemInfo& info) {
  ItemParts& parts = PartsFor(&info);
  parts.push = EXTPUSH{};
  parts.push.cbSize = sizeof(EXTPUSH);
  parts.push.pTitle = Wide(info.checkBoxName);
  return &parts.push;
}

// Collects the features that the elements below `element` show, directly or through the dialogs
// and menus they open. At depth 0 it starts afresh, unless CollectUnplacedFeatures runs a walk of
// the whole sheet and has prepared the sets itself. `out` may hold duplicates; the caller in this
// class turns it into a set.
void CDspTreeTab::CollectPlacedFeatures(const std::string& element, std::vector<std::string>& out, int depth) {
  // Stops a layout that nests without end, such as an element that lists itself below itself.
  if (depth > 64) return;
  if (depth == 0 && !sheetWalk_) {
    openedElements_.clear();
    examinedFeatures_.clear();
    placedFeatures_ = std::set<std::string>(out.begin(), out.end());
  }
  // In the walk of a whole sheet an element is looked at once: the pages
  // and dialogs share elements, and what one places is placed already.
  if (sheetWalk_ && !walkedElements_.insert(element).second) return;
  std::list<std::string> children;
  if (!LayoutChildren(data_, element, children)) return;
  for (const std::string& child : children) {
    std::string feature;
    if (LayoutFeature(data_, child, feature) && !feature.empty()) {
      out.push_back(feature);
      placedFeatures_.insert(feature);
    }
    // A button, or an option of a box, that opens a dialog or a menu places
    // the features that dialog or menu shows: they are not the Detail's.
    std::vector<std::string> features;
    try {
      if (!data_->GetFeatures(child, features)) features.clear();
    } catch (const std::invalid_argument&) {
      features.clear();
    }
    for (const std::string& f : features) {
      if (placedFeatures_.insert(f).second) out.push_back(f);
      // A feature's actions open the same dialogs wherever it is shown, and
      // each dialog is walked once: one look at them is enough.
      if (!examinedFeatures_.insert(f).second) continue;
      // The first entry holds the feature's own action, and one entry for each option follows, so
      // both kinds go through the same loop below.
      std::vector<std::vector<std::string>> actions(1);
      if (FAILED(data_->GetFeatureAttributeList(f, "*Action:", actions[0]))) actions[0].clear();
      std::vector<std::string> options;
      if (SUCCEEDED(data_->EnumOptions(f, options, 0)))
        for (const std::string& option : options) {
          actions.emplace_back();
          if (FAILED(data_->GetOptionAttributeList(f, option, "*Action:", actions.back()))) actions.back().clear();
        }
      for (const std::vector<std::string>& action : actions) {
        // An action is a verb followed by its target, so an entry with fewer than two parts opens
        // nothing.
        if (action.size() < 2 || (action[0] != "OpenDialog" && action[0] != "OpenMenu")) continue;
        const std::string& target = action[1];
        // Each dialog once: dialogs may open each other.
        if (!openedElements_.insert(target).second) continue;
        // A target with layout type 0 is not walked.
        if (LayoutType(data_, target) == 0) continue;
        CollectPlacedFeatures(target, out, depth + 1);
      }
    }
    CollectPlacedFeatures(child, out, depth + 1);
  }
}

// Finds the settings of this sheet's kind that no page, dialog or menu of it shows. It collects
// everything placed first, then goes through the model's features and keeps those that are not
// placed and that a user could change in the tree.
void CDspTreeTab::CollectUnplacedFeatures(std::vector<std::string>& out) {
  out.clear();
  const LONG kind = owner_ ? owner_->SheetKind() : 1;
  std::list<std::string> elements;
  try {
    if (!data_->EnumTopLevels(SheetHierarchy(), elements)) elements.clear();
  } catch (const std::invalid_argument&) {
    elements.clear();
  }
  // One walk for the whole sheet: the elements, the dialogs and menus opened
  // and the features whose actions were read are each looked at once, not
  // once for every top-level element that reaches them (a third of the
  // elements and two fifths of the features were read again). What is
  // placed is a set, so the walk's order does not matter.
  openedElements_.clear();
  examinedFeatures_.clear();
  walkedElements_.clear();
  placedFeatures_.clear();
  std::vector<std::string> placed;
  sheetWalk_ = true;
  try {
    for (const std::string& element : elements) {
      std::string feature;
      // The walk looks at children only, so the feature of a top-level element has to be added
      // here.
      if (LayoutFeature(data_, element, feature) && !feature.empty()) placed.push_back(feature);
      CollectPlacedFeatures(element, placed);
    }
  } catch (...) {
    // If the flag stayed set after an exception, a later walk of a single element would no longer
    // reset its sets.
    sheetWalk_ = false;
    throw;
  }
  sheetWalk_ = false;
  walkedElements_.clear();
  const std::set<std::string> placedSet(placed.begin(), placed.end());
  std::vector<std::string> features;
  if (FAILED(data_->EnumFeatures(features))) return;
  for (const std::string& feature : features) {
    if (placedSet.count(feature)) continue;
    if (data_->GetFeatureType(feature) != kind) continue;
    // A feature the description gives no name is the driver's own state
    // (a dialog's flag, a check's mark, a stored record), one with nothing
    // to choose, type or press a text the dialogs borrow: no user's setting.
    std::u16string name;
    if (!data_->GetFeatureDisplayName(feature, name) || name.empty() || name == u"unknown") continue;
    const LONG input = data_->GetInputType(feature);
    if (input != TVOT_UDARROW && input != TVOT_COMBOBOX && input != TVOT_PUSHBUTTON) continue;
    std::vector<std::string> options;
    // A list without options could not be built by MakeListOptType and would leave an item with
    // nothing to choose.
    if (input == TVOT_COMBOBOX && (FAILED(data_->EnumOptions(feature, options, 0)) || options.empty())) continue;
    out.push_back(feature);
  }
}

void CDspTreeTab::AddDetailItems(const std::vector<std::string>& features) {
  // One taken off instead of the two in AddNode puts these items one level below the Detail node:
  // at layout level 2 that node has tree level 0 and its items have 1. They are appended at the
  // end, so their place in the tree depends on what was added before them.
  const BYTE level = static_cast<BYTE>(LevelOf("ND_T007_Detail", 1));
  for (const std::string& feature : features) {
    ItemParts& parts = NewParts();
    parts.info = std::make_unique<CTreeItemInfo>();
    CTreeItemInfo& info = *parts.info;
    info.feature = feature;
    if (!data_->GetFeatureDisplayName(feature, info.displayName)) info.displayName.clear();
    if (FAILED(data_->EnumOptions(feature, info.options, 0))) info.options.clear();
    OPTITEM item{};
    item.cbSize = sizeof(OPTITEM);
    item.Level = level;
    item.Flags = OPTIF_CALLBACK;
    item.pOptType = MakeOptType(feature);
    item.UserData = reinterpret_cast<ULONG_PTR>(&info);
    item.pName = Wide(info.displayName);
    AddItem(item);
  }
}

// Copies the stored setting into Sel and returns true only when it differs from what the item
// shows. Buttons, headings and failed reads leave the item alone.
bool CDspTreeTab::ReadItemValue(OPTITEM& item) {
  CTreeItemInfo* info = InfoOf(item);
  if (!info || !item.pOptType || info->feature.empty()) return false;
  LONG now = item.Sel;
  if (item.pOptType->Type == TVOT_UDARROW) {
    if (FAILED(data_->GetSettingInt(info->feature, now))) return false;
  } else if (item.pOptType->Type == TVOT_COMBOBOX) {
    std::string value;
    if (FAILED(data_->GetValue(info->feature, value))) return false;
    // Sel counts options by position, so the stored option name is turned into its index.
    now = data_->GetOptionIndex(info->feature, value);
  } else {
    return false;
  }
  if (now == item.Sel) return false;
  item.Sel = now;
  item.Flags |= OPTIF_CHANGED;
  return true;
}

// Brings all items up to date with settings and constraints, and returns whether the host has
// something to redraw. Constraint actions are worked out first, because the item states below ask
// for their results.
bool CDspTreeTab::RefreshItems() {
  if (cst_) cst_->RefreshFeatureActions();
  // Read once for the whole pass: every combo item's option states ask it,
  // and each read goes to the user's registry.
  struct WarningsForThePass {
    std::optional<bool>& slot;
    // Resetting in a destructor also covers an exception, so an old answer cannot outlast this
    // pass.
    ~WarningsForThePass() { slot.reset(); }
  } pass{passWarnings_};
  passWarnings_ = WarningsShown();
  bool changed = false;
  for (OPTITEM& item : items_) {
    changed |= UpdateItemState(item);
    CTreeItemInfo* info = InfoOf(item);
    if (!info) continue;
    if (item.pOptType) changed |= ReadItemValue(item);
    // The pointer is shared with the extra push button, so items with such a button come through
    // here as well and get their state from UpdateExtState.
    if (item.pExtChkBox) {
      std::string value;
      if (FAILED(data_->GetValue(info->checkBoxFeature, value))) value.clear();
      const bool ticked = value == "On" || value == "True";
      // The flag is flipped only when the setting and the mark differ. A value that cannot be read
      // counts as not ticked.
      if (ticked != ((item.Flags & OPTIF_ECB_CHECKED) != 0)) {
        item.Flags ^= OPTIF_ECB_CHECKED;
        item.Flags |= OPTIF_CHANGED;
        changed = true;
      }
      changed |= UpdateExtState(item);
    }
  }
  return changed;
}

// Translates the constraint action of the item's feature into flags: 8 disables it, 9 hides it, 0
// lifts both. Other numbers leave the flags as they are. Without constraint handling, and for
// headings, the action is 0.
bool CDspTreeTab::UpdateItemState(OPTITEM& item) {
  CTreeItemInfo* info = InfoOf(item);
  if (!info) return false;
  bool changed = false;
  const LONG action = cst_ && !info->feature.empty() ? cst_->GetFeatureAction(info->feature) : 0;
  switch (action) {
    case 8:
      if (!(item.Flags & OPTIF_DISABLED)) {
        item.Flags |= OPTIF_DISABLED | OPTIF_CHANGED;
        changed = true;
      }
      break;
    case 9:
      if (!(item.Flags & OPTIF_HIDE)) {
        item.Flags |= OPTIF_HIDE | OPTIF_CHANGED;
        changed = true;
      }
      break;
    case 0:
      if (item.Flags & (OPTIF_DISABLED | OPTIF_HIDE)) {
        item.Flags &= ~static_cast<DWORD>(OPTIF_DISABLED | OPTIF_HIDE);
        item.Flags |= OPTIF_CHANGED;
        changed = true;
      }
      break;
    default:
      break;
  }
  // The option states are rewritten without comparing them to the old ones, so a list item with
  // options counts as changed in each pass.
  if (item.pOptType && item.pOptType->Type == TVOT_COMBOBOX && UpdateOptionStates(item)) {
    item.Flags |= OPTIF_CHANGED;
    changed = true;
  }
  // Has to come after the switch: action 0 clears OPTIF_DISABLED, and an item that is read-only
  // for lack of permission must get it back in the same pass.
  if (!HasPermission() && item.pOptType) item.Flags |= GetReadOnlyFlags(info->feature, action, item.pOptType->Type);
  return changed;
}

// Flags for a user without permission. From action 7 upwards nothing is added to what the
// constraint does. "Help" and buttons that open a dialog stay usable, and OpenDialog passes the
// missing permission on to the dialog; everything else is disabled.
DWORD CDspTreeTab::GetReadOnlyFlags(const std::string& feature, LONG action, BYTE type) {
  if (action >= 7) return 0;
  if (feature.empty() || type != TVOT_PUSHBUTTON) return OPTIF_DISABLED;
  if (feature == "Help") return 0;
  if (FirstAttribute(data_, feature, "*Action:") == "OpenDialog") return 0;
  return OPTIF_DISABLED;
}

// Does the same for the extra check box or button, from the action of its own feature. For 0, 8
// and 9 it reports a change without checking whether the flags differed.
bool CDspTreeTab::UpdateExtState(OPTITEM& item) {
  CTreeItemInfo* info = InfoOf(item);
  if (!info || info->checkBoxFeature.empty()) return false;
  const LONG action = cst_ ? cst_->GetFeatureAction(info->checkBoxFeature) : 0;
  switch (action) {
    case 8: item.Flags |= OPTIF_EXT_DISABLED; break;
    case 9: item.Flags |= OPTIF_EXT_HIDE; break;
    case 0: item.Flags &= ~static_cast<DWORD>(OPTIF_EXT_DISABLED | OPTIF_EXT_HIDE); break;
    default: return false;
  }
  item.Flags |= OPTIF_CHANGED;
  return true;
}

// Sets icon and flags of each option from the constraint results. True means that there are
// options, not that one of them changed.
bool CDspTreeTab::UpdateOptionStates(OPTITEM& item) {
  CTreeItemInfo* info = InfoOf(item);
  POPTTYPE type = item.pOptType;
  if (!info || !type || !type->pOptParam) return false;
  CCstOptionsInfo constrained;
  if (cst_) cst_->GetConstrainedOptions(nullptr, 0, info->feature, constrained);
  const bool warnings = passWarnings_ ? *passWarnings_ : WarningsShown();
  for (WORD i = 0; i < type->Count; ++i) {
    OPTPARAM& p = type->pOptParam[i];
    p.IconID = kTreeOptionIcon;
    bool named = false;
    const std::string option = i < info->options.size() ? info->options[i] : std::string();
    for (const CstOptionEntry& e : constrained.GetEntries()) {
      if (e.option != option) continue;
      named = true;
      // Each entry for the option starts from clear flags, so with several entries the last one
      // decides them.
      p.Flags = 0;
      LONG action = e.action;
      // Actions 2 and 3 show as a warning like action 4, but only while warnings are switched on;
      // otherwise the option looks unconstrained.
      if (action == 2 || action == 3) {
        if (!warnings) continue;
        action = 4;
      }
      switch (action) {
        case 4: SetWarningIcon(p); break;
        case 5: p.IconID = kTreeNotAllowedIcon; break;
        case 8: p.Flags = OPTPF_DISABLED; break;
        case 9: p.Flags = OPTPF_HIDE; break;
        default: break;
      }
    }
    // An option that no entry names any more must lose the marks of an earlier pass.
    if (!named)
      p.Flags &= ~static_cast<BYTE>(OPTPF_HIDE | OPTPF_DISABLED | OPTPF_ICONID_AS_HICON | OPTPF_OVERLAY_WARNING_ICON);
  }
  return type->Count != 0;
}

bool CDspTreeTab::WarningsShown() const {
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  return manager && IsWarningDisplayEnabled(manager);
}

void CDspTreeTab::SetWarningIcon(OPTPARAM& param) {
  // With this flag the host takes IconID as an icon handle and not as a resource id.
  param.Flags |= OPTPF_ICONID_AS_HICON;
  const WORD id = IsWindowsVistaOrLater() ? kTreeWarningIcon : kTreeWarningIconBeforeVista;
  std::u16string libraries;
  HMODULE module = nullptr;
  if (data_->GetLayoutAttribute("Layout", libraries)) module = data_->GetModule(libraries, id, RT_GROUP_ICON, 0);
  // A shared icon is loaded once and belongs to the system, so repeated passes add no handles and
  // nothing here destroys it.
  HANDLE icon = module ? LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED) : nullptr;
  param.IconID = reinterpret_cast<ULONG_PTR>(icon);
}

// Creates the named dialog, runs it through the matching command and deletes it again. 0 is
// returned when it could not be created; callers treat 1 as "something was changed". Two dialogs
// have commands of their own.
int CDspTreeTab::OpenDialog(const std::string& dialogName, HWND parent) {
  CDspDlg* dialog = CDspCreator::CreateDialog(owner_, data_, HasPermission(), dialogName);
  if (!dialog) return 0;
  dialog->SetParentWindow(parent);
  int result = 0;
  if (dialogName == "DLG_D027_EMailJobConfirmation")
    result = CUICmd_OpenDlg_EmailJobConfirmation(dialog, data_).Execute();
  else if (dialogName == "DLG_D075_EnterURL")
    result = CUICmd_OpenDlg_SpecifyURL(dialog, data_).Execute();
  else
    result = CUICmd_OpenDlg(dialog, data_).Execute();
  delete dialog;
  return result;
}

LONG CDspTreeTab::OnApplyNow(CPSUICBPARAM&) {
  if (!HasPermission()) return CPSUICB_ACTION_NONE;
  // Starts as a refusal, so a page without an owner or a host callback does not report its items
  // as applied.
  LONG_PTR answer = -1;
  if (owner_ && owner_->Callback())
    answer = owner_->Callback()(owner_->CommonSheet(), CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(GetPageHandle()),
                                CPSUI_OK);
  if (answer == -1) return CPSUICB_ACTION_NO_APPLY_EXIT;
  RefreshItems();
  return CPSUICB_ACTION_ITEMS_APPLIED;
}

// Stores the user's new choice. An up-down item gives its number as text, so 12 becomes "12";
// other items use Sel as an index into the option names.
LONG CDspTreeTab::OnSelChanged(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (!info || info->feature.empty() || !item->pOptType) return CPSUICB_ACTION_NONE;
  std::string value;
  if (item->pOptType->Type == TVOT_UDARROW) {
    value = std::to_string(item->Sel);
  } else {
    // An index outside the options cannot be stored, so the item goes back to the setting's
    // present value.
    if (item->Sel < 0 || static_cast<size_t>(item->Sel) >= info->options.size()) {
      ReadItemValue(*item);
      return CPSUICB_ACTION_OPTIF_CHANGED;
    }
    value = info->options[static_cast<size_t>(item->Sel)];
  }
  if (data_->ChangeSettingWnd(info->feature, value, cst_, param.hDlg)) {
    std::vector<std::string> action;
    // The chosen option may bring a dialog of its own. It opens only after the option was accepted
    // and stored.
    if (SUCCEEDED(data_->GetOptionAttributeList(info->feature, value, "*Action:", action)) && action.size() > 1 &&
        action[0] == "OpenDialog")
      OpenDialog(action[1], param.hDlg);
    // All items are refreshed and not just this one, because one setting can change the
    // constraints of others.
    RefreshItems();
    return CPSUICB_ACTION_OPTIF_CHANGED;
  }
  // Refused: the stored value shows again.
  return ReadItemValue(*item) ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
}

LONG CDspTreeTab::OnExtCheckChanged(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (!info || info->checkBoxFeature.empty()) return CPSUICB_ACTION_NONE;
  std::vector<std::string> options;
  if (FAILED(data_->EnumOptions(info->checkBoxFeature, options, 0))) options.clear();
  const bool ticked = (item->Flags & OPTIF_ECB_CHECKED) != 0;
  std::string chosen;
  // The setting must get one of its own option names, and these may be On/Off or True/False.
  // Ticked with the options "True" and "False" gives "True".
  for (const std::string& o : options)
    if (ticked ? (o == "On" || o == "True") : (o == "Off" || o == "False")) chosen = o;
  if (FAILED(data_->SetValue(info->checkBoxFeature, chosen))) return CPSUICB_ACTION_NONE;
  RefreshItems();
  return CPSUICB_ACTION_OPTIF_CHANGED;
}

LONG CDspTreeTab::OnExtPush(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (!info || info->checkBoxFeature.empty()) return CPSUICB_ACTION_NONE;
  std::vector<std::string> action;
  // Only a dialog that returned 1 marks the sheet as changed. PSM_CHANGED goes to the page's
  // parent, the property sheet, and enables its Apply button.
  if (SUCCEEDED(data_->GetFeatureAttributeList(info->checkBoxFeature, "*Action:", action)) && action.size() > 1 &&
      action[0] == "OpenDialog" && OpenDialog(action[1], param.hDlg) == 1)
    SendMessageW(GetParent(param.hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(param.hDlg), 0);
  return CPSUICB_ACTION_NONE;
}

// "Help" and "Defaults" are handled here by name; any other button does what its action attribute
// says, and only "OpenDialog" is acted on.
LONG CDspTreeTab::OnPushButton(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (!info) return CPSUICB_ACTION_NONE;
  if (info->feature == "Help") {
    std::u16string file;
    const std::string topic = LayoutAttr(data_, "*HelpTopic:", name_);
    // HTML Help takes the file and the topic as one text, joined by "::". Without a file or a
    // topic nothing opens.
    if (owner_ && owner_->GetHelpFilePath(file) && !topic.empty()) ShowHtmlHelp(file + u"::" + Utf8ToWide(topic));
    return CPSUICB_ACTION_NONE;
  }
  if (info->feature == "Defaults") return ResetToDefaults() ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
  std::vector<std::string> action;
  if (SUCCEEDED(data_->GetFeatureAttributeList(info->feature, "*Action:", action)) && action.size() > 1 &&
      action[0] == "OpenDialog" && OpenDialog(action[1], param.hDlg) == 1) {
    SendMessageW(GetParent(param.hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(param.hDlg), 0);
    return RefreshItems() ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
  }
  return CPSUICB_ACTION_NONE;
}

void CDspTreeTab::SetupContextMenu(HWND treeView) {
  if (!treeView) return;
  std::u16string help;
  if (owner_) owner_->GetHelpFilePath(help);
  const std::string topic = LayoutAttr(data_, "*HelpTopic:", name_);
  if (!topic.empty()) help += u"::" + Utf8ToWide(topic);
  // A new menu is built at each activation; SetMenu takes it over and deletes the one before.
  auto* menu = new CContextMenu(owner_, data_, treeView, "MN_AdvancedContextMenu", topic);
  menu->Build();
  treeViewSubClass_.SetMenu(menu, help);
  // Attached after SetMenu, so the first message already finds its menu. Attaching the same tree
  // again only renews the property.
  treeViewSubClass_.Attach(treeView);
}

LONG CDspTreeTab::OnSetActive(CPSUICBPARAM& param) {
  HWND page = param.hDlg;
  // The tab's subclass is made once and kept over later activations.
  if (!tabSubClass_ && page) CreateTabSubClass(page);
  HWND tree = FindTreeView(page);
  SetupContextMenu(tree);
  if (tree) {
    RECT pageRect{}, treeRect{}, client{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(tree, &treeRect);
    GetClientRect(page, &client);
    const int x = treeRect.left - pageRect.left, y = treeRect.top - pageRect.top;
    // Gives the tree the same margin on the right and below as it has on the left and above. With
    // the page at 100, the tree at 107 and a client width of 300, the new width is 300 + 2 * (100
    // - 107) = 286.
    MoveWindow(tree, x, y, client.right + 2 * (pageRect.left - treeRect.left),
               client.bottom + 2 * (pageRect.top - treeRect.top), TRUE);
  }
  return RefreshItems() ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
}

LONG CDspTreeTab::OnItemFocus(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  CTreeItemInfo* info = item ? InfoOf(*item) : nullptr;
  if (!info || !item->pOptType || item->pOptType->Type != TVOT_PUSHBUTTON) return CPSUICB_ACTION_NONE;
  if (info->feature == "OpenVersions" || info->feature == "Defaults") return CPSUICB_ACTION_NONE;
  std::u16string suffix;
  if (data_->LoadString(4, suffix)) buttonSubClass_.SetCaption(buttonSubClass_.GetCaption() + suffix);
  return CPSUICB_ACTION_NONE;
}

// Writes the default option of each feature in the tree, including the features of extra check
// boxes and buttons that are shown. Features without a default keep their value, and the closing
// refresh shows what was really stored.
bool CDspTreeTab::ResetToDefaults() {
  for (const OPTITEM& item : items_) {
    CTreeItemInfo* info = InfoOf(item);
    if (!info) continue;
    for (const std::string* feature : {&info->feature, item.pExtChkBox ? &info->checkBoxFeature : nullptr}) {
      // Headings have no feature, and items without an extra control pass null here.
      if (!feature || feature->empty()) continue;
      const std::string fallback = FirstAttribute(data_, *feature, "DefaultOption");
      if (!fallback.empty()) data_->SetValue(*feature, fallback);
    }
  }
  return RefreshItems();
}

void CDspTreeTab::SubclassPageButtons(HWND page) {
  if (!page) return;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (std::u16string(cls) != u"Button") continue;
    // The buttons that the tab's own subclass looks after must not be taken over by this one.
    if (tabSubClass_ && tabSubClass_->IsOwnButton(child)) continue;
    buttonSubClass_.Attach(child);
  }
}

// The element's children, each a node of its own; a layout that cannot list
// them adds none.
void CDspTreeTab::AddChildNodes(const std::string& element, bool anyType) {
  std::list<std::string> children;
  try {
    if (!data_->EnumLayout(element, children, true)) children.clear();
  } catch (const std::invalid_argument&) {
    children.clear();
  }
  // AddNode calls back into this method, so each child is followed directly by its whole subtree.
  // That is the order the host needs to rebuild the tree from the levels.
  for (const std::string& child : children) AddNode(child, anyType);
}

}  // namespace Qvpf
