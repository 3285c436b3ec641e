// The print core's sheet host: runs a plug-in's sheet call as the common
// property-sheet service does. The plug-in's pages become real pages of a
// scripted property sheet; a COMPROPSHEETUI becomes the tree page over the
// caller's own OPTITEM array, which the host never copies.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "control_util.h"
#include "internal.h"
#include "stand/machine.h"
#include "stand/printcore_plugin.h"
#include "stand/sheets.h"
#include "win/commctrl.h"
#include "win/modules.h"
#include "win/prsht.h"

namespace qvui {

namespace {

struct Record {
  std::mutex lock;
  std::vector<Stand::Sheets::ReasonRecord> reasons;
};

Record& Reasons() {
  static Record* r = [] {
    auto* p = new Record;
    Stand::RegisterReset("sheethost", [p] {
      std::lock_guard<std::mutex> g(p->lock);
      p->reasons.clear();
    });
    return p;
  }();
  return *r;
}

void Note(const Stand::Sheets::ReasonRecord& r) {
  std::lock_guard<std::mutex> g(Reasons().lock);
  Reasons().reasons.push_back(r);
}

// ---- the tree page ----

class TreePage {
 public:
  explicit TreePage(const COMPROPSHEETUI* ui) : ui_(ui) {}

  HWND Make(HWND sheet, POINT at, SIZE size);
  LRESULT Proc(UINT msg, WPARAM wp, LPARAM lp, bool* handled);
  bool Select(int index);
  int ItemOf(HTREEITEM row) const {
    auto it = items_.find(row);
    return it == items_.end() ? -1 : it->second;
  }

 private:
  OPTITEM* Item(int i) const { return i >= 0 && i < Count() ? &ui_->pOptItem[i] : nullptr; }
  int Count() const { return ui_->pOptItem ? ui_->cOptItem : 0; }
  std::u16string RowText(const OPTITEM& item) const;
  void Build(bool controlsNow = false);
  void ScheduleControls() { PostMessageW(page_, kRemakeControls, 0, 0); }
  static constexpr UINT kRemakeControls = WM_APP + 0x150;
  void Refresh(bool onlyChanged);
  void MakeControls();
  void ClearControls();
  LONG Callback(WORD reason, int index, LONG oldSel);
  void Act(LONG action);
  void ChangeSel(int index, LONG sel);

  const COMPROPSHEETUI* ui_;
  HWND page_ = nullptr, tree_ = nullptr;
  std::map<HTREEITEM, int> items_;
  std::map<int, HTREEITEM> rows_;
  std::vector<int> comboParams_;  // combo index -> parameter index
  int current_ = -1;
  bool building_ = false;
  RECT controls_{};
};

INT_PTR CALLBACK TreePageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* page = reinterpret_cast<TreePage*>(GetWindowLongPtrW(h, DWLP_USER));
  if (!page) return FALSE;
  bool handled = false;
  LRESULT r = page->Proc(msg, wp, lp, &handled);
  if (!handled) return FALSE;
  SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
  return TRUE;
}

HWND TreePage::Make(HWND sheet, POINT at, SIZE size) {
  RegisterCommonControlClasses(ICC_TREEVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES);
  page_ = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", u"", WS_CHILD | DS_CONTROL, at.x, at.y, size.cx, size.cy, sheet,
                          nullptr, nullptr, nullptr);
  if (!page_) return nullptr;
  MakeDialogWindow(page_, &TreePageProc);
  SetWindowLongPtrW(page_, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
  HFONT font = DefaultGuiFont();
  Send(page_, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  int m = Scale(7);
  int below = Scale(60);
  tree_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS, m, m,
                          size.cx - 2 * m, size.cy - 2 * m - below, page_,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(Stand::Sheets::kTreeId)), nullptr, nullptr);
  Send(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  controls_ = RECT{m, size.cy - m - below + m, size.cx - m, size.cy - m};
  Build(true);
  return page_;
}

std::u16string TreePage::RowText(const OPTITEM& item) const {
  std::u16string text = item.pName && !IS_INTRESOURCE(item.pName) ? item.pName : u"";
  const OPTTYPE* t = item.pOptType;
  if (!t || !t->pOptParam) return text;
  auto param = [t](LONG i) -> std::u16string {
    if (i < 0 || i >= t->Count) return {};
    LPWSTR d = t->pOptParam[i].pData;
    return d && !IS_INTRESOURCE(d) ? d : u"";
  };
  std::u16string value;
  switch (t->Type) {
    case TVOT_UDARROW:
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR: {
      std::string n = std::to_string(item.Sel);
      value.assign(n.begin(), n.end());
      std::u16string units = param(0);
      if (!units.empty()) value += u" " + units;
      break;
    }
    case TVOT_PUSHBUTTON: return text;
    case TVOT_EDITBOX: value = item.pSel && !IS_INTRESOURCE(item.pSel) ? item.pSel : u""; break;
    case TVOT_CHKBOX: value = param(item.Sel ? 1 : 0); break;
    default: value = param(item.Sel); break;
  }
  return text + u": " + value;
}

// The tree shows the items by Level: each item hangs below the last shown
// item of a lower level; a hidden item takes its subtree with it.
void TreePage::Build(bool controlsNow) {
  building_ = true;
  Send(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  items_.clear();
  rows_.clear();
  std::vector<std::pair<int, HTREEITEM>> stack;  // level, row
  int hiddenLevel = -1;
  std::vector<HTREEITEM> folded;
  for (int i = 0; i < Count(); ++i) {
    OPTITEM& item = ui_->pOptItem[i];
    int level = item.Level;
    if (hiddenLevel >= 0 && level > hiddenLevel) continue;
    hiddenLevel = -1;
    if (item.Flags & OPTIF_HIDE) {
      hiddenLevel = level;
      continue;
    }
    while (!stack.empty() && stack.back().first >= level) stack.pop_back();
    std::u16string text = RowText(item);
    TVINSERTSTRUCTW ins{};
    ins.hParent = stack.empty() ? TVI_ROOT : stack.back().second;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    ins.item.pszText = text.data();
    ins.item.lParam = i;
    ins.item.stateMask = TVIS_CUT;
    ins.item.state = (item.Flags & OPTIF_DISABLED) ? TVIS_CUT : 0;
    auto row = reinterpret_cast<HTREEITEM>(Send(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    if (!row) continue;
    items_[row] = i;
    rows_[i] = row;
    stack.push_back({level, row});
    if (item.Flags & OPTIF_COLLAPSE) folded.push_back(row);
  }
  for (auto& [row, index] : items_)
    if (std::find(folded.begin(), folded.end(), row) == folded.end()) Send(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(row));
  building_ = false;
  HTREEITEM keep = rows_.count(current_) ? rows_[current_] : nullptr;
  if (!keep) {
    for (int i = 0; i < Count() && !keep; ++i)
      if ((ui_->pOptItem[i].Flags & OPTIF_INITIAL_TVITEM) && rows_.count(i)) keep = rows_[i];
  }
  if (!keep && !rows_.empty()) keep = rows_.begin()->second;
  building_ = true;
  Send(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(keep));
  building_ = false;
  current_ = keep ? items_[keep] : -1;
  // The control that reported a change may be inside its own notification:
  // it is replaced once that has returned.
  if (controlsNow) MakeControls();
  else ScheduleControls();
}

// Re-reads the items: a change of what is shown or hidden rebuilds the
// tree, otherwise the rows' texts and dimming are updated in place.
void TreePage::Refresh(bool onlyChanged) {
  bool rebuild = false;
  for (int i = 0; i < Count(); ++i) {
    OPTITEM& item = ui_->pOptItem[i];
    if (onlyChanged && !(item.Flags & OPTIF_CHANGED)) continue;
    bool shown = rows_.count(i) != 0;
    if (shown == ((item.Flags & OPTIF_HIDE) != 0)) rebuild = true;
  }
  if (!rebuild) {
    for (auto& [i, row] : rows_) {
      OPTITEM& item = ui_->pOptItem[i];
      if (onlyChanged && !(item.Flags & OPTIF_CHANGED)) continue;
      std::u16string text = RowText(item);
      TVITEMW tv{};
      tv.mask = TVIF_TEXT | TVIF_STATE;
      tv.hItem = row;
      tv.pszText = text.data();
      tv.stateMask = TVIS_CUT;
      tv.state = (item.Flags & OPTIF_DISABLED) ? TVIS_CUT : 0;
      Send(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    }
  }
  for (int i = 0; i < Count(); ++i) ui_->pOptItem[i].Flags &= ~static_cast<DWORD>(OPTIF_CHANGED);
  if (rebuild) Build();
  else ScheduleControls();
}

void TreePage::ClearControls() {
  for (int id = Stand::Sheets::kComboId; id <= Stand::Sheets::kLabelId; ++id)
    if (HWND c = GetDlgItem(page_, id)) DestroyWindow(c);
  comboParams_.clear();
}

void TreePage::MakeControls() {
  ClearControls();
  OPTITEM* item = Item(current_);
  if (!item) return;
  HFONT font = DefaultGuiFont();
  bool off = (item->Flags & OPTIF_DISABLED) != 0;
  int x = controls_.left, y = controls_.top, w = controls_.right - controls_.left;
  int h = Scale(21);
  auto make = [&](const char16_t* cls, const std::u16string& text, DWORD style, int id, int cx, int cy, int left,
                  int top) {
    HWND c = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style | (off ? WS_DISABLED : 0), left, top, cx,
                             cy, page_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    Send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    return c;
  };
  std::u16string name = item->pName && !IS_INTRESOURCE(item->pName) ? item->pName : u"";
  const OPTTYPE* t = item->pOptType;
  int half = w / 2;
  if (t && t->pOptParam && t->Type != TVOT_PUSHBUTTON)
    make(u"Static", name + u":", SS_LEFT, Stand::Sheets::kLabelId, half - Scale(4), h, x, y + Scale(3));
  if (t && t->pOptParam) {
    switch (t->Type) {
      case TVOT_UDARROW: {
        HWND edit = make(u"Edit", u"", WS_BORDER | WS_TABSTOP | ES_NUMBER, Stand::Sheets::kEditId, half / 2, h, x + half, y);
        int ud = GetSystemMetrics(SM_CXVSCROLL);
        HWND arrows = make(UPDOWN_CLASSW, u"", UDS_SETBUDDYINT, Stand::Sheets::kUpDownId, ud, h, x + half + half / 2, y);
        LONG lo = t->Count > 1 ? static_cast<LONG>(t->pOptParam[1].IconID) : 0;
        LONG hi = t->Count > 1 ? static_cast<LONG>(t->pOptParam[1].lParam) : 0x7FFF;
        Send(arrows, UDM_SETRANGE32, static_cast<WPARAM>(lo), hi);
        Send(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        Send(arrows, UDM_SETPOS32, 0, item->Sel);
        break;
      }
      case TVOT_TRACKBAR:
      case TVOT_SCROLLBAR: {
        HWND bar = make(TRACKBAR_CLASSW, u"", WS_TABSTOP, Stand::Sheets::kTrackId, half, h, x + half, y);
        LONG lo = t->Count > 1 ? static_cast<LONG>(t->pOptParam[1].IconID) : 0;
        LONG hi = t->Count > 1 ? static_cast<LONG>(t->pOptParam[1].lParam) : 100;
        Send(bar, TBM_SETRANGEMIN, FALSE, lo);
        Send(bar, TBM_SETRANGEMAX, FALSE, hi);
        Send(bar, TBM_SETPOS, TRUE, item->Sel);
        break;
      }
      case TVOT_PUSHBUTTON:
        make(u"Button", name, BS_PUSHBUTTON | WS_TABSTOP, Stand::Sheets::kPushId, half, Scale(23), x, y);
        break;
      case TVOT_CHKBOX: {
        HWND box = make(u"Button", name, BS_AUTOCHECKBOX | WS_TABSTOP, Stand::Sheets::kCheckId, half, h, x + half, y);
        Send(box, BM_SETCHECK, item->Sel ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case TVOT_EDITBOX: {
        std::u16string text = item->pSel && !IS_INTRESOURCE(item->pSel) ? item->pSel : u"";
        make(u"Edit", text, WS_BORDER | WS_TABSTOP | ES_READONLY, Stand::Sheets::kEditId, half, h, x + half, y);
        break;
      }
      default: {
        HWND combo = make(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, Stand::Sheets::kComboId, half,
                          Scale(120), x + half, y);
        int select = -1;
        for (WORD i = 0; i < t->Count; ++i) {
          const OPTPARAM& p = t->pOptParam[i];
          if (p.Flags & OPTPF_HIDE) continue;
          std::u16string text = p.pData && !IS_INTRESOURCE(p.pData) ? p.pData : u"";
          Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          if (i == item->Sel) select = static_cast<int>(comboParams_.size());
          comboParams_.push_back(i);
        }
        Send(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
        break;
      }
    }
  }
  y += Scale(27);
  if (item->pExtChkBox && !(item->Flags & OPTIF_EXT_HIDE)) {
    bool disabled = off || (item->Flags & OPTIF_EXT_DISABLED);
    LPWSTR raw = (item->Flags & OPTIF_EXT_IS_EXTPUSH) ? item->pExtPush->pTitle : item->pExtChkBox->pTitle;
    std::u16string title = raw && !IS_INTRESOURCE(raw) ? raw : u"";
    DWORD style = WS_TABSTOP | (disabled ? WS_DISABLED : 0);
    if (item->Flags & OPTIF_EXT_IS_EXTPUSH) {
      make(u"Button", title, BS_PUSHBUTTON | style, Stand::Sheets::kExtPushId, half, Scale(23), x, y);
    } else {
      HWND box = make(u"Button", title, BS_CHECKBOX | style, Stand::Sheets::kExtCheckId, w, h, x, y);
      Send(box, BM_SETCHECK, (item->Flags & OPTIF_ECB_CHECKED) ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

LONG TreePage::Callback(WORD reason, int index, LONG oldSel) {
  if (!ui_->pfnCallBack) return CPSUICB_ACTION_NONE;
  OPTITEM* item = Item(index);
  // Item actions only reach the caller for items that ask for them.
  bool perItem = reason != CPSUICB_REASON_APPLYNOW && reason != CPSUICB_REASON_SETACTIVE &&
                 reason != CPSUICB_REASON_KILLACTIVE;
  if (perItem && (!item || !(item->Flags & OPTIF_CALLBACK))) return CPSUICB_ACTION_NONE;
  CPSUICBPARAM p{};
  p.cbSize = sizeof(CPSUICBPARAM);
  p.Reason = reason;
  p.hDlg = page_;
  p.pOptItem = ui_->pOptItem;
  p.cOptItem = ui_->cOptItem;
  p.pCurItem = item ? item : ui_->pOptItem;
  p.OldSel = oldSel;
  p.UserData = ui_->UserData;
  return ui_->pfnCallBack(&p);
}

void TreePage::Act(LONG action) {
  if (action == CPSUICB_ACTION_REINIT_ITEMS) {
    for (int i = 0; i < Count(); ++i) ui_->pOptItem[i].Flags &= ~static_cast<DWORD>(OPTIF_CHANGED);
    Build();
  } else if (action == CPSUICB_ACTION_OPTIF_CHANGED) {
    Refresh(true);
  }
}

// A changed value is marked OPTIF_CHANGEONCE and reported with the value
// before it; whatever the caller leaves in Sel afterwards is what shows.
void TreePage::ChangeSel(int index, LONG sel) {
  OPTITEM* item = Item(index);
  if (!item || item->Sel == sel) return;
  LONG old = item->Sel;
  item->Sel = sel;
  item->Flags |= OPTIF_CHANGEONCE;
  LONG action = Callback(CPSUICB_REASON_SEL_CHANGED, index, old);
  if (action == CPSUICB_ACTION_NONE) action = CPSUICB_ACTION_OPTIF_CHANGED;
  item->Flags |= OPTIF_CHANGED;
  Act(action == CPSUICB_ACTION_REINIT_ITEMS ? action : CPSUICB_ACTION_OPTIF_CHANGED);
}

bool TreePage::Select(int index) {
  auto it = rows_.find(index);
  if (it == rows_.end()) return false;
  return Send(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(it->second)) != 0;
}

LRESULT TreePage::Proc(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  if (msg == kRemakeControls) {
    *handled = true;
    MakeControls();
    return 0;
  }
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (!hdr) return 0;
    if (hdr->hwndFrom == tree_ && hdr->code == TVN_SELCHANGEDW && !building_) {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(lp);
      current_ = nm->itemNew.hItem ? static_cast<int>(nm->itemNew.lParam) : -1;
      MakeControls();
      if (current_ >= 0) Act(Callback(CPSUICB_REASON_OPTITEM_SETFOCUS, current_, Item(current_)->Sel));
      *handled = true;
      return 0;
    }
    if (hdr->hwndFrom == GetDlgItem(page_, Stand::Sheets::kUpDownId) && hdr->code == UDN_DELTAPOS) return 0;
    switch (hdr->code) {
      case PSN_SETACTIVE:
        Act(Callback(CPSUICB_REASON_SETACTIVE, current_, 0));
        *handled = true;
        return 0;
      case PSN_KILLACTIVE:
        Callback(CPSUICB_REASON_KILLACTIVE, current_, 0);
        *handled = true;
        return 0;
      case PSN_APPLY: {
        LONG action = Callback(CPSUICB_REASON_APPLYNOW, current_, 0);
        *handled = true;
        if (action == CPSUICB_ACTION_NO_APPLY_EXIT) return PSNRET_INVALID_NOCHANGEPAGE;
        Act(action);
        return PSNRET_NOERROR;
      }
      default: return 0;
    }
  }
  if (msg == WM_COMMAND) {
    int id = LOWORD(wp), code = HIWORD(wp);
    OPTITEM* item = Item(current_);
    if (!item) return 0;
    *handled = true;
    if (id == Stand::Sheets::kComboId && code == CBN_SELCHANGE) {
      int at = static_cast<int>(SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0));
      if (at >= 0 && at < static_cast<int>(comboParams_.size())) ChangeSel(current_, comboParams_[size_t(at)]);
    } else if (id == Stand::Sheets::kEditId && code == EN_KILLFOCUS && item->pOptType &&
               item->pOptType->Type == TVOT_UDARROW) {
      BOOL ok = FALSE;
      int v = static_cast<int>(GetDlgItemInt(page_, id, &ok, TRUE));
      if (ok) ChangeSel(current_, v);
    } else if (id == Stand::Sheets::kCheckId && code == BN_CLICKED) {
      ChangeSel(current_, IsDlgButtonChecked(page_, id) == BST_CHECKED ? 1 : 0);
    } else if (id == Stand::Sheets::kPushId && code == BN_CLICKED) {
      Act(Callback(CPSUICB_REASON_PUSHBUTTON, current_, item->Sel));
    } else if (id == Stand::Sheets::kExtPushId && code == BN_CLICKED) {
      Act(Callback(CPSUICB_REASON_EXTPUSH, current_, item->Sel));
    } else if (id == Stand::Sheets::kExtCheckId && code == BN_CLICKED) {
      item->Flags ^= OPTIF_ECB_CHECKED;
      item->Flags |= OPTIF_CHANGEONCE;
      LONG action = Callback(CPSUICB_REASON_ECB_CHANGED, current_, item->Sel);
      item->Flags |= OPTIF_CHANGED;
      Act(action == CPSUICB_ACTION_REINIT_ITEMS ? action : CPSUICB_ACTION_OPTIF_CHANGED);
    } else {
      *handled = false;
    }
    return 0;
  }
  if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
    HWND from = reinterpret_cast<HWND>(lp);
    if (from == GetDlgItem(page_, Stand::Sheets::kUpDownId) && LOWORD(wp) == SB_THUMBPOSITION) {
      *handled = true;
      ChangeSel(current_, static_cast<short>(HIWORD(wp)));
    } else if (from == GetDlgItem(page_, Stand::Sheets::kTrackId) && LOWORD(wp) == TB_ENDTRACK) {
      *handled = true;
      ChangeSel(current_, static_cast<LONG>(Send(from, TBM_GETPOS, 0, 0)));
    }
    return 0;
  }
  return 0;
}

std::map<HWND, TreePage*>& TreePages() {
  static auto* m = new std::map<HWND, TreePage*>;
  return *m;
}

// ---- the host ----

struct HostPage {
  HPROPSHEETPAGE page = nullptr;
  std::shared_ptr<TreePage> tree;
};

struct Host {
  Stand::SheetHostRun* run = nullptr;
  HANDLE handle = nullptr;
  std::vector<HostPage> pages;
  bool shown = false;
};

std::mutex g_hostLock;
std::map<HANDLE, Host*> g_hosts;
uintptr_t g_nextHost = 0x5e70000;

Host* HostOf(HANDLE h) {
  std::lock_guard<std::mutex> g(g_hostLock);
  auto it = g_hosts.find(h);
  return it == g_hosts.end() ? nullptr : it->second;
}

LONG_PTR AddPage(Host& host, HPROPSHEETPAGE page, std::shared_ptr<TreePage> tree = nullptr) {
  if (!page) return 0;
  host.pages.push_back(HostPage{page, std::move(tree)});
  return static_cast<LONG_PTR>(host.pages.size());
}

LONG_PTR APIENTRY HostCallback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  Stand::NoteComPropSheetCall({sheet, function, lParam1, lParam2});
  Host* host = HostOf(sheet);
  if (!host) return -1;
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: return host->shown ? 0 : AddPage(*host, reinterpret_cast<HPROPSHEETPAGE>(lParam1));
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
      if (host->shown || !psp || psp->dwSize != sizeof(PROPSHEETPAGEW)) return 0;
      if (!(psp->dwFlags & PSP_DLGINDIRECT) && !FindResourceW(psp->hInstance, psp->pszTemplate, RT_DIALOG)) return 0;
      return AddPage(*host, CreatePropertySheetPageW(psp));
    }
    case CPSFUNC_ADD_PCOMPROPSHEETUIW: {
      auto* ui = reinterpret_cast<const COMPROPSHEETUI*>(lParam1);
      if (host->shown || !ui || ui->cbSize != sizeof(COMPROPSHEETUI) || !ui->pDlgPage || ui->cDlgPage < 1 ||
          ui->pDlgPage[0].cbSize != sizeof(DLGPAGE) || ui->pDlgPage[0].DlgTemplateID != DP_STD_TREEVIEWPAGE ||
          (ui->cOptItem && !ui->pOptItem))
        return 0;
      for (WORD i = 0; i < ui->cOptItem; ++i)
        if (ui->pOptItem[i].cbSize != sizeof(OPTITEM)) return 0;
      auto tree = std::make_shared<TreePage>(ui);
      PageMaker maker;
      LPWSTR tab = ui->pDlgPage[0].pTabName;
      maker.title = tab && !IS_INTRESOURCE(tab) ? tab : u"";
      maker.size = SIZE{Scale(340), Scale(300)};
      std::weak_ptr<TreePage> weak = tree;
      maker.make = [weak](HWND sheetWindow, POINT at, SIZE size) -> HWND {
        auto t = weak.lock();
        if (!t) return nullptr;
        HWND w = t->Make(sheetWindow, at, size);
        if (w) TreePages()[w] = t.get();
        return w;
      };
      return AddPage(*host, CreateMadePage(std::move(maker)), tree);
    }
    case CPSFUNC_SET_RESULT: {
      LONG_PTR index = lParam1;
      if (index < 1 || index > static_cast<LONG_PTR>(host->pages.size())) return -1;
      SETRESULT_INFO info{};
      info.cbSize = sizeof(SETRESULT_INFO);
      info.hSetResult = reinterpret_cast<HANDLE>(lParam1);
      info.Result = lParam2;
      Stand::Sheets::ReasonRecord r;
      r.reason = PROPSHEETUI_REASON_SET_RESULT;
      r.setResult = info;
      r.answer = host->run->plugin(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&info));
      Note(r);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

HRESULT RunSheet(Stand::SheetHostRun& run) {
  Stand::SheetCall& call = *run.call;
  Host host;
  host.run = &run;
  {
    std::lock_guard<std::mutex> g(g_hostLock);
    host.handle = reinterpret_cast<HANDLE>(g_nextHost++);
    g_hosts[host.handle] = &host;
  }
  call.info.hComPropSheet = host.handle;
  call.info.pfnComPropSheet = &HostCallback;
  auto note = [](WORD reason, HRESULT hr) {
    Stand::Sheets::ReasonRecord r;
    r.reason = reason;
    r.answer = hr;
    Note(r);
  };
  HRESULT hr = run.plugin(PROPSHEETUI_REASON_INIT, call.lParam);
  note(PROPSHEETUI_REASON_INIT, hr);
  if (!host.pages.empty()) {
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof(PROPSHEETUI_INFO_HEADER);
    header.hWndParent = call.owner;
    Stand::Sheets::ReasonRecord r;
    r.reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    r.answer = run.plugin(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header));
    if (header.pTitle) r.title = header.pTitle;
    Note(r);
    std::vector<HPROPSHEETPAGE> pages;
    for (const HostPage& p : host.pages) pages.push_back(p.page);
    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof(PROPSHEETHEADERW);
    psh.dwFlags = 0;
    psh.hwndParent = call.owner;
    psh.pszCaption = r.title.c_str();
    psh.nPages = static_cast<UINT>(pages.size());
    psh.phpage = pages.data();
    host.shown = true;
    call.sheetResult = PropertySheetW(&psh);
    for (auto it = TreePages().begin(); it != TreePages().end();) {
      bool ours = std::any_of(host.pages.begin(), host.pages.end(),
                              [&](const HostPage& p) { return p.tree.get() == it->second; });
      it = ours ? TreePages().erase(it) : std::next(it);
    }
    note(PROPSHEETUI_REASON_DESTROY, run.plugin(PROPSHEETUI_REASON_DESTROY, 0));
  }
  {
    std::lock_guard<std::mutex> g(g_hostLock);
    g_hosts.erase(host.handle);
  }
  return hr;
}

namespace {

// Installed as the window system loads, before any test can show a sheet.
[[maybe_unused]] const bool g_installed = [] {
  Stand::SetSheetHost(&RunSheet);
  return true;
}();

}  // namespace

}  // namespace qvui

namespace Stand::Sheets {

HRESULT Run(SheetHostRun& run) { return qvui::RunSheet(run); }

std::vector<ReasonRecord> TakeReasons() {
  std::lock_guard<std::mutex> g(qvui::Reasons().lock);
  std::vector<ReasonRecord> out;
  out.swap(qvui::Reasons().reasons);
  return out;
}

bool SelectItem(HWND page, int index) {
  auto it = qvui::TreePages().find(page);
  return it != qvui::TreePages().end() && it->second->Select(index);
}

int ItemOfRow(HWND page, HTREEITEM row) {
  auto it = qvui::TreePages().find(page);
  return it == qvui::TreePages().end() ? -1 : it->second->ItemOf(row);
}

}  // namespace Stand::Sheets
