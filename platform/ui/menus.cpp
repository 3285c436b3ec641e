// Popup menus: items kept as MENUITEMINFOW says; TrackPopupMenu records the
// menu and answers the test's scripted choice.
#include <algorithm>
#include <deque>

#include "internal.h"
#include "menu_window.h"
#include "stand/machine.h"
#include "stand/script.h"

namespace qvui {
namespace {

// Keeps menus and their items in one table keyed by handle, and answers a tracked menu with a
// scripted choice. The exported functions resolve a handle with FindMenu or an item with ItemOf,
// whose pointers lead into the table and hold only while S().lock is held and the menu is
// unchanged. Inserting and changing items both go through Apply, which copies the fields the mask
// names. TrackPopupMenuEx logs the menu, takes its answer from the queued choices or from a script
// step while a window shows the items, and then returns or posts the chosen id.
struct MenuItem {
  UINT type = MFT_STRING, state = 0, id = 0;
  HMENU sub = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
  HBITMAP bitmap = nullptr, checked = nullptr, unchecked = nullptr;
};

struct Menu {
  std::vector<MenuItem> items;
  bool popup = true;
};

struct MenuTable {
  std::map<HMENU, Menu> menus;
  // Handles are plain numbers that grow by 0x10: the first menu is 0xA0010, the next 0xA0020. A
  // destroyed menu's number is not given out again before a reset.
  uintptr_t next = 0x000A'0010;
  std::deque<UINT> choices;
  std::vector<Stand::Ui::MenuRecord> shown;
};

MenuTable& M() {
  static MenuTable* t = [] {
    auto* table = new MenuTable;
    // The reset empties the table in place, so the static pointer stays good. Handle numbers start
    // over as well, so a handle kept across a reset may name a different menu.
    Stand::RegisterReset("menus", [table] {
      Lock g(S().lock);
      table->menus.clear();
      table->next = 0x000A'0010;
      table->choices.clear();
      table->shown.clear();
    });
    return table;
  }();
  return *t;
}

Menu* FindMenu(HMENU h) {
  auto it = M().menus.find(h);
  if (it == M().menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// The item by position or by command id (searching submenus too).
MenuItem* ItemOf(HMENU menu, UINT item, bool byPosition, Menu** owner = nullptr, size_t* index = nullptr) {
  Menu* m = FindMenu(menu);
  if (!m) return nullptr;
  if (byPosition) {
    // A position counts only within the given menu; submenus are searched for command ids alone.
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = item;
    return &m->items[item];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    MenuItem& it = m->items[i];
    // An item that opens a submenu is not matched by its own id; the search goes into the submenu
    // instead. The first match in depth-first order wins, and `owner` receives the menu that
    // directly holds it, which may be a submenu.
    if (!it.sub && it.id == item && !(it.type & MFT_SEPARATOR)) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &it;
    }
    if (it.sub)
      if (MenuItem* found = ItemOf(it.sub, item, false, owner, index)) return found;
  }
  return nullptr;
}

bool Apply(MenuItem& it, const MENUITEMINFOW& mi) {
  if (mi.fMask & MIIM_TYPE) {
    it.type = mi.fType;
    // For a separator or bitmap type dwTypeData is not a string, so the old text stays and the
    // pointer is not read.
    if (!(mi.fType & (MFT_SEPARATOR | MFT_BITMAP)))
      it.text = mi.dwTypeData ? std::u16string(mi.dwTypeData) : u"";
  }
  if (mi.fMask & MIIM_FTYPE) it.type = mi.fType;
  if (mi.fMask & MIIM_STRING) it.text = mi.dwTypeData ? std::u16string(mi.dwTypeData) : u"";
  if (mi.fMask & MIIM_STATE) it.state = mi.fState;
  if (mi.fMask & MIIM_ID) it.id = mi.wID;
  if (mi.fMask & MIIM_SUBMENU) {
    // A null handle detaches the submenu. Another handle must be in the table, otherwise the call
    // fails with the error FindMenu has set.
    if (mi.hSubMenu && !FindMenu(mi.hSubMenu)) return false;
    it.sub = mi.hSubMenu;
  }
  if (mi.fMask & MIIM_DATA) it.data = mi.dwItemData;
  if (mi.fMask & MIIM_BITMAP) it.bitmap = mi.hbmpItem;
  if (mi.fMask & MIIM_CHECKMARKS) {
    it.checked = mi.hbmpChecked;
    it.unchecked = mi.hbmpUnchecked;
  }
  return true;
}

bool ValidSize(const MENUITEMINFOW* mi) {
  // The record without hbmpItem is the older, shorter one.
  return mi && (mi->cbSize == sizeof(MENUITEMINFOW) || mi->cbSize == sizeof(MENUITEMINFOW) - sizeof(HBITMAP));
}

}  // namespace
}  // namespace qvui

using namespace qvui;

namespace Stand::Ui {

void ScriptMenuChoice(UINT id) {
  Lock g(S().lock);
  // Choices are used in the order they were queued, one for each tracked menu. An id of 0 scripts
  // a dismissal.
  M().choices.push_back(id);
}

std::vector<MenuRecord> TakeMenus() {
  Lock g(S().lock);
  std::vector<MenuRecord> out;
  // The swap leaves the log empty, so a menu is reported by one call only.
  out.swap(M().shown);
  return out;
}

}  // namespace Stand::Ui

extern "C" HMENU CreatePopupMenu(void) {
  Lock g(S().lock);
  HMENU h = reinterpret_cast<HMENU>(M().next);
  M().next += 0x10;
  M().menus[h] = Menu{};
  return h;
}

extern "C" HMENU CreateMenu(void) {
  HMENU h = CreatePopupMenu();
  Lock g(S().lock);
  M().menus[h].popup = false;
  return h;
}

extern "C" BOOL DestroyMenu(HMENU h) {
  Lock g(S().lock);
  Menu* m = FindMenu(h);
  if (!m) return FALSE;
  // The submenu handles are saved first because erasing the entry frees the items `m` points to.
  // As the entry is gone before the recursion starts, a submenu listed twice is simply not found
  // the second time.
  std::vector<HMENU> subs;
  for (const MenuItem& it : m->items)
    if (it.sub) subs.push_back(it.sub);
  M().menus.erase(h);
  for (HMENU s : subs) DestroyMenu(s);
  return TRUE;
}

extern "C" BOOL IsMenu(HMENU h) {
  Lock g(S().lock);
  return M().menus.count(h) ? TRUE : FALSE;
}

extern "C" BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mi) {
  Lock g(S().lock);
  Menu* m = FindMenu(menu);
  if (!m) return FALSE;
  if (!ValidSize(mi)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItem it;
  if (!Apply(it, *mi)) return FALSE;
  // The end is the default place. A position past the last item lands there too, which is how
  // AppendMenuW adds with 0xFFFFFFFF.
  size_t at = m->items.size();
  if (byPosition) {
    if (item < m->items.size()) at = item;
  } else {
    Menu* owner = nullptr;
    size_t index = 0;
    // An id names the item to insert before, but only when this menu holds it directly. If it is
    // found in a submenu, the new item goes to the end of this menu.
    if (ItemOf(menu, item, false, &owner, &index) && owner == m) at = index;
  }
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

extern "C" BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
  mi.fType = (flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
  mi.fState = (flags & (MF_GRAYED | MF_DISABLED) ? MFS_GRAYED : 0) | (flags & MF_CHECKED ? MFS_CHECKED : 0) |
              (flags & MF_DEFAULT ? MFS_DEFAULT : 0);
  if (flags & MF_POPUP) {
    mi.fMask |= MIIM_SUBMENU;
    // With MF_POPUP the id argument carries the submenu's handle, so wID keeps its 0.
    mi.hSubMenu = reinterpret_cast<HMENU>(id);
  } else {
    mi.wID = static_cast<UINT>(id);
  }
  if (!(flags & MF_SEPARATOR)) {
    mi.fMask |= MIIM_STRING;
    mi.dwTypeData = const_cast<LPWSTR>(text);
  }
  return InsertMenuItemW(menu, 0xFFFFFFFF, TRUE, &mi);
}

extern "C" BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW mi) {
  Lock g(S().lock);
  if (!ValidSize(mi)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItem* it = ItemOf(menu, item, byPosition != FALSE);
  if (!it) {
    // A null item can mean a bad menu or a missing item; the error FindMenu sets for a bad menu is
    // left in place.
    if (GetLastError() != ERROR_INVALID_MENU_HANDLE) SetLastError(1456);  // ERROR_MENU_ITEM_NOT_FOUND
    return FALSE;
  }
  if (mi->fMask & (MIIM_TYPE | MIIM_FTYPE)) mi->fType = it->type;
  if (mi->fMask & MIIM_STATE) mi->fState = it->state;
  if (mi->fMask & MIIM_ID) mi->wID = it->id;
  if (mi->fMask & MIIM_SUBMENU) mi->hSubMenu = it->sub;
  if (mi->fMask & MIIM_DATA) mi->dwItemData = it->data;
  if (mi->fMask & (MIIM_STRING | MIIM_TYPE)) {
    // Text cut to the buffer; cch answers the whole length.
    if (mi->dwTypeData && mi->cch > 0) {
      // One place is kept for the terminator. "Paste" read into a buffer of 4 stores "Pas" and a
      // null, and cch then becomes 5; a null buffer just asks for the length.
      size_t n = std::min<size_t>(it->text.size(), mi->cch - 1);
      it->text.copy(mi->dwTypeData, n);
      mi->dwTypeData[n] = 0;
    }
    mi->cch = static_cast<UINT>(it->text.size());
  }
  return TRUE;
}

extern "C" BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mi) {
  Lock g(S().lock);
  if (!ValidSize(mi)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItem* it = ItemOf(menu, item, byPosition != FALSE);
  return it && Apply(*it, *mi) ? TRUE : FALSE;
}

extern "C" int GetMenuItemCount(HMENU menu) {
  Lock g(S().lock);
  Menu* m = FindMenu(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

extern "C" UINT GetMenuItemID(HMENU menu, int pos) {
  Lock g(S().lock);
  Menu* m = FindMenu(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return 0xFFFFFFFF;
  return m->items[pos].sub ? 0xFFFFFFFF : m->items[pos].id;
}

extern "C" UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  Lock g(S().lock);
  MenuItem* it = ItemOf(menu, id, (flags & MF_BYPOSITION) != 0);
  if (!it) return 0xFFFFFFFF;
  UINT s = it->state | (it->type & MFT_SEPARATOR);
  if (it->sub) {
    Menu* sub = FindMenu(it->sub);
    // For a submenu the low byte holds the flags and the bits above it the number of items: three
    // items and no other state give 0x310.
    s = (s & 0xFF) | MF_POPUP | (sub ? static_cast<UINT>(sub->items.size()) << 8 : 0);
  }
  return s;
}

extern "C" DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
  Lock g(S().lock);
  MenuItem* it = ItemOf(menu, id, (check & MF_BYPOSITION) != 0);
  if (!it) return 0xFFFFFFFF;
  DWORD was = it->state & MFS_CHECKED;
  it->state = (check & MF_CHECKED) ? (it->state | MFS_CHECKED) : (it->state & ~static_cast<UINT>(MFS_CHECKED));
  return was;
}

extern "C" BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  Lock g(S().lock);
  MenuItem* it = ItemOf(menu, id, (enable & MF_BYPOSITION) != 0);
  if (!it) return -1;
  BOOL was = static_cast<BOOL>(it->state & MFS_GRAYED);
  // Both dimming bits are cleared and then taken from the request, so MF_ENABLED, which is 0,
  // leaves the item enabled. The mask keeps MF_BYPOSITION out of the state.
  it->state = (it->state & ~static_cast<UINT>(MFS_GRAYED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return was;
}

extern "C" BOOL RemoveMenu(HMENU menu, UINT pos, UINT flags) {
  Lock g(S().lock);
  Menu* owner = nullptr;
  size_t index = 0;
  if (!ItemOf(menu, pos, (flags & MF_BYPOSITION) != 0, &owner, &index)) return FALSE;
  // The erase happens in the menu that holds the item, possibly a submenu. A submenu attached to
  // the item stays in the table and its handle remains usable, unlike in DeleteMenu.
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}

extern "C" BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags) {
  HMENU sub = nullptr;
  {
    Lock g(S().lock);
    MenuItem* it = ItemOf(menu, pos, (flags & MF_BYPOSITION) != 0);
    if (!it) return FALSE;
    // Read before the removal, since the item and its handle are gone afterwards.
    sub = it->sub;
  }
  if (!RemoveMenu(menu, pos, flags)) return FALSE;
  if (sub) DestroyMenu(sub);
  return TRUE;
}

extern "C" HMENU GetSubMenu(HMENU menu, int pos) {
  Lock g(S().lock);
  Menu* m = FindMenu(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
  return m->items[pos].sub;
}

// The scripted choice; a choice the menu does not offer enabled counts as
// dismissed. Without TPM_RETURNCMD it is posted to the owner as WM_COMMAND.
extern "C" BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, LPVOID) {
  Stand::Ui::MenuRecord rec;
  UINT chosen = 0;
  bool scripted;
  {
    Lock g(S().lock);
    Menu* m = FindMenu(menu);
    // A bad menu or window ends the call before a queued choice is used up or a record is logged.
    if (!m) return FALSE;
    if (!Find(hwnd)) return FALSE;
    rec.owner = hwnd;
    rec.flags = flags;
    rec.at = POINT{x, y};
    // The record holds copies, so the window and the script can read the items after the lock is
    // released.
    for (const MenuItem& it : m->items) rec.items.push_back(Stand::Ui::MenuItemRecord{it.text, it.id, it.state, it.type});
    scripted = !M().choices.empty();
    if (scripted) {
      chosen = M().choices.front();
      M().choices.pop_front();
    }
    if (chosen) {
      MenuItem* it = ItemOf(menu, chosen, false);
      if (!it || (it->state & MFS_GRAYED)) chosen = 0;
    }
    rec.chosen = chosen;
    M().shown.push_back(rec);
  }
  if (!scripted) {
    // Shown while a step chooses, as a user sees it.
    HWND window = CreateMenuWindow(hwnd, rec.items, POINT{x, y});
    UINT stepChoice = 0;
    if (TakeMenuAnswer(rec.items, &stepChoice)) {
      scripted = true;
      Lock g(S().lock);
      // The lock was free while the step ran, so the item is looked up anew. An id that is missing
      // or dimmed by now counts as dismissed.
      MenuItem* it = stepChoice ? ItemOf(menu, stepChoice, false) : nullptr;
      chosen = it && !(it->state & MFS_GRAYED) ? stepChoice : 0;
      // The record was logged before the step chose, so its answer is filled in here. The log may
      // be empty if TakeMenus ran in between.
      if (!M().shown.empty()) M().shown.back().chosen = chosen;
    }
    CloseMenuWindow(window);
  }
  if (!scripted) {
    std::string description = "PopupMenu:";
    for (const auto& it : rec.items) description += " '" + Stand::ToUtf8(it.text) + "'";
    // Neither a queued choice nor a step answered. The report is made in scripted mode only; in
    // other modes the menu just counts as dismissed.
    if (Stand::GetPromptMode() == Stand::PromptMode::Scripted) Stand::ReportUnscriptedPrompt(description);
  }
  if (!(flags & TPM_NONOTIFY)) {
    Send(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen ? TRUE : FALSE;
}

extern "C" BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND hwnd, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, hwnd, nullptr);
}
