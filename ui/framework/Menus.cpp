/*
 * Builds pop-up menus from layout elements, shows them and routes the chosen id back. Each entry
 * takes ids from `next_` as it adds items, and its parent starts the next sibling at the end id,
 * so an entry owns the half-open range from `first_` to `next_`. Items are only appended, so Build
 * should run once, before the menu is shown. TrackPopup makes fresh menu handles from the stored
 * items and passes the result to OnMenuCommand, which asks the children in order until one accepts
 * it. The item structures point at text kept in the entries, so entries must outlive the shown
 * menu.
 */
#include "Menus.h"

#include <stdexcept>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstMessage.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

// ---- entry ----

CMenuEntry::CMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, WORD firstId)
    : CCtrlBase(owner, data, dialog, name, 0), first_(firstId), next_(firstId) {
  // Adding items is left to Build, because UpdateItem is virtual and the derived part does not
  // exist yet here.
  CCtrlBase::Init(nullptr);
  RefreshInfo();
  if (info_) info_->LoadValue();
}

CMenuEntry::~CMenuEntry() = default;

void CMenuEntry::AddItem(UINT mask, UINT type, UINT state, LPWSTR text) {
  auto item = std::make_unique<MENUITEMINFOW>();
  *item = MENUITEMINFOW{};
  item->cbSize = sizeof(MENUITEMINFOW);
  item->fMask = mask;
  item->fType = type;
  item->fState = state;
  // Only the pointer is stored, so `text` must keep its address as long as the item lives; callers
  // pass members.
  item->dwTypeData = text;
  item->wID = next_++;
  items_.push_back(std::move(item));
}

void CMenuEntry::InsertInto(HMENU menu) {
  // The id doubles as the position. With ids from 1 up it never falls below the count already
  // inserted, so items land at the end in id order.
  for (const auto& item : items_) InsertMenuItemW(menu, item->wID, TRUE, item.get());
}

bool CMenuEntry::OnMenuCommand(WORD id) { return InRange(id); }

UINT CMenuEntry::ToMenuState(int state) {
  if (state == kStateDimmed) return MFS_DISABLED | MFS_GRAYED;
  if (state == kStateChecked) return MFS_CHECKED;
  return 0;
}

// False means only that there is no item, which makes ShowBelowPadded try the next child; a failed
// measurement still ends that search.
bool CMenuEntry::PadFirstItem(HWND, int width) {
  if (items_.empty()) return false;
  HDC dc = GetDC(dialog_);
  if (!dc) return true;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  HFONT font = nullptr;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = CreateFontIndirectW(&metrics.lfMenuFont);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  const int target = width - 5 * GetSystemMetrics(SM_CXMENUCHECK);
  RECT space{0, 0, 0, 0};
  DrawTextW(dc, u" ", 1, &space, DT_CALCRECT);
  MENUITEMINFOW& first = *items_.front();
  // Copied first, since after an earlier call `dwTypeData` points into `padded_`, which is
  // overwritten below.
  const std::u16string text = first.dwTypeData ? std::u16string(first.dwTypeData) : std::u16string();
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT);
  const int spaceWidth = space.right - space.left;
  const int textWidth = measured.right - measured.left;
  // A font may measure a space as nothing: then there is no padding.
  if (spaceWidth > 0 && target >= textWidth) {
    // With a width of 200 and check marks of 15 the target is 125; a text of 45 and a space of 4
    // then give 80 / 4 = 20 spaces. The division rounds down.
    padded_ = text + std::u16string(static_cast<size_t>((target - textWidth) / spaceWidth), u' ');
    first.dwTypeData = padded_.data();
  }
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
  ReleaseDC(dialog_, dc);
  return true;
}

// ---- menu ----

CMenu::~CMenu() { DeleteChildren(); }

void CMenu::Build() {
  if (GetInfoState() == kStateHidden) return;
  // The menu's own item comes before the children so that it gets `first_`. A hidden menu has
  // returned by now and uses up no id.
  UpdateItem();
  BuildChildren();
}

void CMenu::UpdateItem() {
  caption_ = GetCaption();
  AddItem(kSubmenuItemMask, MFT_STRING, ToMenuState(GetInfoState()), caption_.data());
}

std::u16string CMenu::GetCaption() {
  // A feature's display name comes first, then the layout's "Name" string. ShowBelowPadded takes
  // an empty result as leave to pad.
  if (!GetFeatureName().empty()) return MakeDisplayText(GetDisplayName());
  std::u16string libraries, text;
  LONG id = 0;
  if (!data_ || !LayoutResource(data_, name_, "Name", libraries, id)) return {};
  if (!data_->LoadStringFromDlls(libraries, static_cast<UINT>(id), text)) return {};
  return MakeDisplayText(text);
}

void CMenu::AddChild(CMenuEntry* entry) {
  if (!entry) return;
  children_.emplace_back(entry);
  next_ = entry->GetEndId();
}

namespace {

std::list<std::string> MenuChildren(IDataMgr* data, const std::string& name) {
  std::list<std::string> names;
  if (!data) return names;
  try {
    // A failed enumeration may leave some names behind; they are dropped so that the menu is empty
    // rather than partial.
    if (!data->EnumLayout(name, names, true)) names.clear();
  } catch (const std::invalid_argument&) {
    names.clear();
  }
  return names;
}

}  // namespace

void CMenu::BuildChildren() {
  CCtrCreator creator(owner_, data_);
  bool afterSeparator = true;  // drops leading separators
  for (const std::string& child : MenuChildren(data_, name_)) {
    const LONG type = LayoutType(data_, child);
    if (type == kLayoutMenuSeparator && afterSeparator) continue;
    CMenuEntry* entry = creator.CreateMenuEntry(dialog_, type, child, next_);
    if (!entry) continue;
    // Compared before AddChild moves `next_`. An entry that used no id, such as a hidden submenu,
    // leaves the flag alone, so the separators around it collapse into one.
    if (type == kLayoutMenuSeparator)
      afterSeparator = true;
    else if (entry->GetEndId() != next_)
      afterSeparator = false;
    AddChild(entry);
  }
}

void CContextMenu::BuildChildren() {
  // Unlike in CMenu, a leading separator is kept and takes an id.
  bool afterSeparator = false;
  for (const std::string& child : MenuChildren(data_, name_)) {
    const LONG type = LayoutType(data_, child);
    CMenuEntry* entry = nullptr;
    if (type == kLayoutMenuItem) {
      std::string feature;
      LayoutFeature(data_, child, feature);
      if (feature == "Help" || feature == "ContextHelp")
        entry = new CMenuActionHelp(owner_, data_, dialog_, child, next_, helpTopic_);
      else if (feature == "OpenVersions")
        entry = new CMenuAction_OpenVersions(owner_, data_, dialog_, child, next_);
      else
        entry = new CMenuAction(owner_, data_, dialog_, child, next_);
      afterSeparator = false;
    } else if (type == kLayoutMenuSeparator) {
      if (!afterSeparator) entry = new CMenuSeparator(owner_, data_, dialog_, child, next_);
      afterSeparator = true;
    }
    if (!entry) continue;
    // Must come before AddChild, which reads the end id that Build settles.
    entry->Build();
    AddChild(entry);
  }
}

void CMenu::DeleteChildren() { children_.clear(); }

void CMenu::InsertInto(HMENU menu) {
  if (items_.empty()) return;
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  for (const auto& child : children_) child->InsertInto(popup);
  // Once inserted, the popup is destroyed along with `menu`, so each showing needs a new one.
  items_.front()->hSubMenu = popup;
  InsertMenuItemW(menu, items_.front()->wID, TRUE, items_.front().get());
}

bool CMenu::OnMenuCommand(WORD id) {
  for (const auto& child : children_)
    if (child->OnMenuCommand(id)) return true;
  return false;
}

bool CMenu::TrackPopup(POINT at) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return false;
  for (const auto& child : children_) child->InsertInto(popup);
  // TPM_RETURNCMD returns the chosen id instead of sending a command. Zero means cancelled or
  // failed, so no item may use id 0.
  const UINT result = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, dialog_, nullptr));
  const bool handled = result != 0 && OnMenuCommand(static_cast<WORD>(result));
  DestroyMenu(popup);
  return handled;
}

bool CMenu::ShowBelow(HWND window) {
  RECT rect{};
  if (window) GetWindowRect(window, &rect);
  return ShowBelowPadded(window, rect.right - rect.left);
}

bool CMenu::ShowBelowPadded(HWND window, int padWidth) {
  RECT rect{};
  if (window) GetWindowRect(window, &rect);
  if (caption_.empty())
    for (const auto& child : children_)
      if (child->PadFirstItem(window, padWidth)) break;
  return TrackPopup(POINT{rect.left, rect.bottom});
}

// ---- option items ----

std::u16string CMenuItems::GetItemText(unsigned option) {
  return info_ ? MakeDisplayText(info_->GetItemDisplayName(option)) : std::u16string();
}

void CMenuItems::UpdateItem() {
  if (!info_) return;
  const bool mayChange = owner_ && owner_->MayChange();
  const bool dimmed = GetInfoState() == kStateDimmed;
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    const int state = info_->GetItemState(i);
    if (state == kStateHidden) continue;
    // The current option stays checked even when changes are barred, while the others are dimmed.
    const int effective = i == info_->GetCurrentIndex() ? kStateChecked : mayChange ? state : kStateDimmed;
    UINT bits = ToMenuState(effective);
    if (dimmed) bits |= MFS_DISABLED | MFS_GRAYED;
    // A list, because push_back must not move the strings earlier items point to.
    texts_.push_back(GetItemText(i));
    AddItem(kMenuItemMask, MFT_STRING, bits, texts_.back().data());
    // The separator takes an id that the default CommandToIndex would count as an option, so a
    // class adding separators must override both.
    if (HasSeparatorAfter(i)) AddItem(kMenuItemMask, MFT_SEPARATOR, 0, nullptr);
  }
}

bool CMenuItems::OnMenuCommand(WORD id) {
  if (!InRange(id) || !info_ || !data_) return false;
  const unsigned visible = CommandToIndex(id);
  std::u16string library;
  data_->GetLayoutAttribute("String", library);
  CCstMessageCreator creator(data_, library, dialog_);
  // SelectItem takes the index among visible options. With B of A, B, C hidden and `first_` 2, id
  // 3 gives visible 1 and option 2.
  info_->SelectItem(&creator, visible);
  const unsigned option = info_->VisibleToItemIndex(visible);
  // The action runs only if the selection took effect; otherwise the command still counts as
  // handled.
  if (option == info_->GetCurrentIndex()) RunOptionAction(option);
  return true;
}

// ---- command items ----

void CMenuAction::UpdateItem() {
  if (IsOpenAction()) SetLabelSuffixId(kSuffixOpens);
  text_ = GetText();
  AddItem(kMenuItemMask, MFT_STRING, GetItemState(), text_.data());
}

bool CMenuAction::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  std::vector<std::string> action;
  if (data_ && SUCCEEDED(data_->GetFeatureAttributeList(GetFeatureName(), "*Action:", action)) && action.size() >= 2 &&
      action[0] == "OpenDialog")
    OpenDialog(action[1]);
  return true;
}

bool CMenuActionHelp::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  std::u16string path;
  if (owner_) owner_->GetHelpFilePath(path);
  if (!helpTopic_.empty()) ShowHtmlHelp(path + u"::" + Utf8ToWide(helpTopic_));
  return true;
}

std::u16string CMenuAction_OpenVersions::GetLabelText() {
  // Clears the suffix that UpdateItem may have set just before, as GetText ends up here
  // afterwards.
  SetLabelSuffixId(0);
  return CMenuAction::GetLabelText();
}

}  // namespace Qvpf
