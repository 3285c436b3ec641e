// Property sheets: pages made from templates (or by the sheet host),
// PropertySheetW's scripted modal loop, the tab strip and buttons, and the
// PSN_* protocol of activation, apply and cancel.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "control_util.h"
#include "internal.h"
#include "stand/machine.h"
#include "stand/surface.h"
#include "win/modules.h"
#include "win/prsht.h"

namespace qvui {

namespace {

using Stand::Surface::SysColor;

constexpr uint32_t kPageMagic = 0x50675176;  // "vQgP"

// A page as the sheet holds it, and the HPROPSHEETPAGE handle is the address of this object. It is
// drawn either from the caller's record in copy or by maker, and code tells the two apart by
// whether maker.make is set. psp() points into copy, so that pointer dies when copy is resized.
struct Page {
  uint32_t magic = kPageMagic;
  std::vector<BYTE> copy;  // the caller's record, dwSize bytes
  PageMaker maker;         // pages the sheet host makes itself
  PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(copy.data()); }
};

// The set of pages that exist, guarded by its own mutex. Membership here is what makes a handle
// valid.
struct Pages {
  std::mutex lock;
  std::set<Page*> live;
};

// Made on first use and kept for the life of the process. The reset registered with it deletes the
// pages still live without sending them PSPCB_RELEASE, unlike Release.
Pages& LivePages() {
  static Pages* p = [] {
    auto* q = new Pages;
    Stand::RegisterReset("propsheet.pages", [q] {
      std::lock_guard<std::mutex> g(q->lock);
      for (Page* page : q->live) delete page;
      q->live.clear();
    });
    return q;
  }();
  return *p;
}

// Looks the handle up by its address and does not read through it, so a destroyed page or a stray
// pointer gives null instead of an access to freed memory.
Page* PageOf(HPROPSHEETPAGE h) {
  std::lock_guard<std::mutex> g(LivePages().lock);
  auto* p = static_cast<Page*>(h);
  return LivePages().live.count(p) ? p : nullptr;
}

HPROPSHEETPAGE Register(Page* p) {
  std::lock_guard<std::mutex> g(LivePages().lock);
  LivePages().live.insert(p);
  return p;
}

// Ends a page exactly once: whoever erases it from the live set goes on to delete it, and a second
// call finds nothing and returns. The callback runs after the lock is dropped, because the mutex
// is not recursive and a callback that creates or destroys another page would need it. The record
// stays readable until the callback is done.
void Release(Page* p) {
  {
    std::lock_guard<std::mutex> g(LivePages().lock);
    if (!LivePages().live.erase(p)) return;
  }
  PROPSHEETPAGEW* psp = p->psp();
  if (psp && (psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
  delete p;
}

// Takes either a string or a resource number passed in a pointer's low 16 bits. A number is loaded
// from inst, at most 511 characters; a string that cannot be loaded gives an empty text, as null
// does.
std::u16string ResourceText(HINSTANCE inst, LPCWSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  WCHAR buffer[512] = {};
  int n = LoadStringW(inst, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buffer, 512);
  return std::u16string(buffer, static_cast<size_t>(std::max(n, 0)));
}

// The smallest record a page or header may have: everything up to the
// members newer systems added.
constexpr DWORD kPageV1 = offsetof(PROPSHEETPAGEW, pszHeaderTitle);
constexpr DWORD kHeaderV1 = offsetof(PROPSHEETHEADERW, hbmWatermark);

// One running sheet, living on PropertySheetW's stack. pages, windows, titles and tabs share one
// index, so an entry must mean the same page in all four. current is -1 until ShowPage has
// succeeded once.
struct Sheet {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  std::vector<Page*> pages;
  std::vector<HWND> windows;  // null until a page is first activated
  std::vector<std::u16string> titles;
  std::vector<RECT> tabs;
  int current = -1;
  bool changed = false;
  RECT area{};  // where pages go, client coordinates
};

// Finds the sheet of a window; read and changed under S().lock. The pointers are not owned: each
// refers to a local of a PropertySheetW call, which must remove its entry before it returns.
std::map<HWND, Sheet*>& Sheets() {
  static auto* m = new std::map<HWND, Sheet*>;
  return *m;
}

// Null for a window that is not a registered sheet. The lock is released on return, so the result
// is good only while that sheet's PropertySheetW call is still running.
Sheet* SheetOf(HWND h) {
  Lock g(S().lock);
  auto it = Sheets().find(h);
  return it == Sheets().end() ? nullptr : it->second;
}

constexpr int kButtonW = 75, kButtonH = 23, kMargin = 7;

int TabHeight() { return MetricsOf(DefaultGuiFont()).height + 8; }

// One hook per thread, so a sheet reports only to the hook set on the thread that runs it.
thread_local SheetAppliedHook t_appliedHook;
SheetAppliedHook& AppliedHook() { return t_appliedHook; }

// Sends one PSN_* code to page i and returns its answer. A page without a window, or an index out
// of range such as -1, answers 0, which callers read as consent.
LRESULT NotifyPage(Sheet& s, int i, UINT code, LPARAM lParam) {
  if (i < 0 || i >= static_cast<int>(s.windows.size()) || !s.windows[size_t(i)]) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return Send(s.windows[size_t(i)], WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Makes the page's window at its first activation, with the page's
// activation context active while its dialog is made.
HWND MakePage(Sheet& s, int i) {
  // A page is made once and its window kept while others are in front, so its controls hold their
  // values. After a failure the entry stays null and the next activation tries again.
  if (s.windows[size_t(i)]) return s.windows[size_t(i)];
  Page* p = s.pages[size_t(i)];
  POINT at{s.area.left, s.area.top};
  SIZE size{s.area.right - s.area.left, s.area.bottom - s.area.top};
  HWND w = nullptr;
  if (p->maker.make) {
    w = p->maker.make(s.hwnd, at, size);
  } else {
    PROPSHEETPAGEW* psp = p->psp();
    // A page's callback can veto its creation by returning 0 to PSPCB_CREATE.
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp))
      return nullptr;
    if (psp->dwFlags & PSP_DLGINDIRECT) return nullptr;
    ULONG_PTR cookie = 0;
    bool context = (psp->dwFlags & PSP_USEFUSIONCONTEXT) && psp->hActCtx && psp->hActCtx != INVALID_HANDLE_VALUE;
    if (context && !ActivateActCtx(psp->hActCtx, &cookie)) return nullptr;
    w = CreatePageDialog(psp->hInstance, psp->pszTemplate, s.hwnd, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp), at);
    // Saved here because deactivating the context may overwrite the error that CreatePageDialog
    // left.
    DWORD error = GetLastError();
    if (context) DeactivateActCtx(0, cookie);
    SetLastError(error);
  }
  if (w) {
    Lock g(S().lock);
    // Takes away a WS_VISIBLE that the template may carry, so the page stays hidden until ShowPage
    // has laid out the tabs and shows it.
    if (Window* win = Peek(w)) win->style &= ~static_cast<DWORD>(WS_VISIBLE);
  }
  s.windows[size_t(i)] = w;
  return w;
}

void FocusFirst(HWND page) {
  HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
  if (first) SetFocus(first);
}

void LayoutTabs(Sheet& s);

// Brings page i to the front without asking the old one; SelectPage does the asking. The new
// window is made first, so a failure leaves the old page in place. current must change before
// LayoutTabs, which uses it to choose the row next to the page.
bool ShowPage(Sheet& s, int i) {
  HWND w = MakePage(s, i);
  if (!w) return false;
  if (s.current >= 0 && s.windows[size_t(s.current)]) ShowWindow(s.windows[size_t(s.current)], SW_HIDE);
  s.current = i;
  LayoutTabs(s);
  ShowWindow(w, SW_SHOW);
  // The tab strip changed; the children are painted again over it.
  RedrawWindow(s.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  NotifyPage(s, i, PSN_SETACTIVE, 0);
  FocusFirst(w);
  return true;
}

// The active page may refuse to be left: PSNRET_INVALID keeps it.
bool SelectPage(Sheet& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
  if (i == s.current) return true;
  // Any answer but 0 to PSN_KILLACTIVE keeps the page in front.
  if (s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE, 0)) return false;
  return ShowPage(s, i);
}

// PSN_APPLY to every page made, in page order; a page that refuses stops
// the round: PSNRET_INVALID brings it to the front, _NOCHANGEPAGE keeps the
// page in front as it is.
bool ApplyAll(Sheet& s, bool ok) {
  // Pages never activated have no window and are passed over: nothing in them can have been
  // edited. lParam tells a page whether OK (TRUE) or Apply (FALSE) started the round. Pages before
  // a refusing one have already had their PSN_APPLY.
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
    if (!s.windows[size_t(i)]) continue;
    LRESULT r = NotifyPage(s, i, PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      // Goes straight to ShowPage, so the page now in front is not sent PSN_KILLACTIVE again and
      // cannot block the switch.
      if (i != s.current) ShowPage(s, i);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  // Reached only when no page refused, so the Apply button is greyed and the hook called only
  // after a complete round.
  s.changed = false;
  if (HWND apply = GetDlgItem(s.hwnd, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
  if (AppliedHook()) AppliedHook()(s.hwnd, ok);
  return true;
}

// The page in front is asked to let go first, then every made page applies. A refusal at either
// step leaves the sheet open; otherwise it ends with 1, where PressCancel ends it with 0.
void PressOk(Sheet& s) {
  if (s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE, 0)) return;
  if (ApplyAll(s, true)) EndDialog(s.hwnd, 1);
}

void PressApply(Sheet& s) {
  if (s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE, 0)) return;
  ApplyAll(s, false);
}

// Only the page in front may refuse the cancel, by a nonzero answer. After that each made page
// gets PSN_RESET while its window still exists, and then the sheet ends.
void PressCancel(Sheet& s) {
  if (s.current >= 0 && NotifyPage(s, s.current, PSN_QUERYCANCEL, 0)) return;
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i)
    if (s.windows[size_t(i)]) NotifyPage(s, i, PSN_RESET, 0);
  EndDialog(s.hwnd, 0);
}

void PaintSheet(Sheet& s) {
  PaintScope p(s.hwnd);
  p.c.Fill(p.rc, SysColor(COLOR_BTNFACE));
  HFONT font = DefaultGuiFont();
  RECT frame{s.area.left - 1, s.area.top - 1, s.area.right + 1, s.area.bottom + 1};
  p.c.Frame(frame, SysColor(COLOR_BTNSHADOW));
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    RECT t = s.tabs[i];
    bool active = static_cast<int>(i) == s.current;
    if (active) t.top -= 2;
    p.c.Fill(t, active ? SysColor(COLOR_WINDOW) : SysColor(COLOR_BTNFACE));
    p.c.Fill(RECT{t.left, t.top, t.right, t.top + 1}, SysColor(COLOR_BTNSHADOW));
    p.c.Fill(RECT{t.left, t.top, t.left + 1, t.bottom}, SysColor(COLOR_BTNSHADOW));
    p.c.Fill(RECT{t.right - 1, t.top, t.right, t.bottom}, SysColor(COLOR_BTNSHADOW));
    // Opens the frame line under the active tab so that tab and page look joined. The tab's bottom
    // equals area.top and the frame line lies one pixel above it, which this two-pixel strip
    // covers. It relies on LayoutTabs having put the active row last.
    if (active) p.c.Fill(RECT{t.left + 1, t.bottom - 1, t.right - 1, t.bottom + 1}, SysColor(COLOR_BTNFACE));
    p.c.TextIn(t, s.titles[i], font, SysColor(COLOR_BTNTEXT), 1, true);
  }
}

// Tabs that do not fit the page's width wrap into rows, as the system's
// multi-line strip of a property sheet does.
std::vector<std::vector<int>> WrapTabs(const std::vector<std::u16string>& titles, int width, std::vector<int>* widths) {
  HFONT font = DefaultGuiFont();
  // Starts with one row even when there are no titles, so the strip has a height and LayoutTabs
  // can take a remainder by the row count.
  std::vector<std::vector<int>> rows(1);
  int used = 0;
  widths->clear();
  for (size_t i = 0; i < titles.size(); ++i) {
    int w = TextWidth(font, titles[i]) + 14;
    widths->push_back(w);
    // used > 0 keeps a title wider than the page from leaving an empty row before it. With a width
    // of 200 and tabs of 90, 80 and 60, the first two fill 170, and the third would make 230, so
    // it opens a second row.
    if (used > 0 && used + w > width) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(static_cast<int>(i));
    used += w;
  }
  return rows;
}

// Several rows are each spread to the full width, and the row of the chosen
// tab lies next to the page: the rows turn round, as the system's do.
void LayoutTabs(Sheet& s) {
  std::vector<int> widths;
  int width = s.area.right - s.area.left;
  std::vector<std::vector<int>> rows = WrapTabs(s.titles, width, &widths);
  size_t chosen = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    if (std::find(rows[r].begin(), rows[r].end(), s.current) != rows[r].end()) chosen = r;
  // Turns the rows until the chosen one is last, nearest the page. With three rows and row 0
  // chosen, the split is at 1 and the order becomes 1, 2, 0; with row 2 chosen it is at 0 and
  // nothing moves.
  std::rotate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>((chosen + 1) % rows.size()), rows.end());
  int h = TabHeight();
  s.tabs.assign(s.titles.size(), RECT{});
  for (size_t r = 0; r < rows.size(); ++r) {
    int top = s.area.top - static_cast<int>(rows.size() - r) * h;
    int spare = 0;
    if (rows.size() > 1) {
      spare = width;
      for (int i : rows[r]) spare -= widths[size_t(i)];
    }
    int x = s.area.left;
    int n = static_cast<int>(rows[r].size());
    for (int k = 0; k < n; ++k) {
      int i = rows[r][size_t(k)];
      // Shares out the spare pixels, the remainder going to the first tabs: 32 spare over three
      // tabs adds 11, 11 and 10. A lone tab wider than the page has a negative spare and is cut to
      // the page's width.
      int w = widths[size_t(i)] + spare / n + (k < spare % n ? 1 : 0);
      s.tabs[size_t(i)] = RECT{x, top, x + w, top + h};
      x += w;
    }
  }
}

// The sheet's dialog procedure. Until PropertySheetW has entered the window in Sheets() it handles
// nothing. TRUE means handled; a message with a result of its own leaves it through answer, in
// DWLP_MSGRESULT.
INT_PTR CALLBACK SheetProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Sheet* s = SheetOf(h);
  if (!s) return FALSE;
  auto answer = [h](LRESULT r) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
    return TRUE;
  };
  switch (msg) {
    case WM_INITDIALOG: return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK: PressOk(*s); return TRUE;
        case IDCANCEL: PressCancel(*s); return TRUE;
        case ID_APPLY_NOW: PressApply(*s); return TRUE;
        case IDHELP: NotifyPage(*s, s->current, PSN_HELP, 0); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: PressCancel(*s); return TRUE;
    case PSM_SETCURSEL: {
      int index = static_cast<int>(wp);
      // A page handle in lParam takes precedence over the index in wParam. An unknown handle
      // becomes -1, which SelectPage refuses.
      if (lp) {
        auto it = std::find(s->pages.begin(), s->pages.end(), reinterpret_cast<Page*>(lp));
        index = it == s->pages.end() ? -1 : static_cast<int>(it - s->pages.begin());
      }
      return answer(SelectPage(*s, index));
    }
    case PSM_CHANGED:
      s->changed = true;
      if (HWND apply = GetDlgItem(h, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
      return answer(0);
    case PSM_UNCHANGED:
      s->changed = false;
      if (HWND apply = GetDlgItem(h, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
      return answer(0);
    case PSM_APPLY: PressApply(*s); return answer(TRUE);
    case PSM_PRESSBUTTON:
      switch (wp) {
        case PSBTN_OK: PressOk(*s); break;
        case PSBTN_APPLYNOW: PressApply(*s); break;
        case PSBTN_CANCEL: PressCancel(*s); break;
        case PSBTN_HELP: NotifyPage(*s, s->current, PSN_HELP, 0); break;
        default: break;
      }
      return answer(0);
    case PSM_GETCURRENTPAGEHWND:
      return answer(reinterpret_cast<LRESULT>(s->current >= 0 ? s->windows[size_t(s->current)] : nullptr));
    case PSM_INDEXTOHWND:
      return answer(reinterpret_cast<LRESULT>(wp < s->windows.size() ? s->windows[wp] : nullptr));
    case PSM_HWNDTOINDEX: {
      auto it = std::find(s->windows.begin(), s->windows.end(), reinterpret_cast<HWND>(wp));
      return answer(it == s->windows.end() ? -1 : it - s->windows.begin());
    }
    case PSM_INDEXTOPAGE: return answer(reinterpret_cast<LRESULT>(wp < s->pages.size() ? s->pages[wp] : nullptr));
    case PSM_PAGETOINDEX: {
      auto it = std::find(s->pages.begin(), s->pages.end(), reinterpret_cast<Page*>(lp));
      return answer(it == s->pages.end() ? -1 : it - s->pages.begin());
    }
    // Asks the made pages in order and stops at the first nonzero answer, so later pages do not
    // see the query.
    case PSM_QUERYSIBLINGS: {
      for (int i = 0; i < static_cast<int>(s->windows.size()); ++i)
        if (s->windows[size_t(i)])
          if (LRESULT r = Send(s->windows[size_t(i)], PSM_QUERYSIBLINGS, wp, lp)) return answer(r);
      return answer(0);
    }
    case WM_LBUTTONDOWN: {
      POINT pt = PointOf(lp);
      for (size_t i = 0; i < s->tabs.size(); ++i)
        if (PtInRect(&s->tabs[i], pt)) SelectPage(*s, static_cast<int>(i));
      return TRUE;
    }
    case WM_PAINT: PaintSheet(*s); return TRUE;
    case WM_ERASEBKGND: return answer(1);
    default: return FALSE;
  }
}

HWND MakeButton(HWND sheet, const char16_t* text, int id, int x, int y, bool def) {
  HWND b = CreateWindowExW(0, u"Button", text,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | (def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x, y,
                           Scale(kButtonW), Scale(kButtonH), sheet,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  Send(b, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultGuiFont()), 0);
  return b;
}

// A page with an in-memory template reports 0 by 0 and so does not affect the sheet's size. For a
// resource template the caption is fetched as well, for TitleOf to fall back on.
SIZE PageSize(Page* p, std::u16string* caption) {
  if (p->maker.make) return p->maker.size;
  SIZE size{0, 0};
  PROPSHEETPAGEW* psp = p->psp();
  if (!(psp->dwFlags & PSP_DLGINDIRECT)) DialogTemplateSize(psp->hInstance, psp->pszTemplate, &size, caption);
  return size;
}

std::u16string TitleOf(Page* p, const std::u16string& caption) {
  if (p->maker.make) return p->maker.title;
  PROPSHEETPAGEW* psp = p->psp();
  if (psp->dwFlags & PSP_USETITLE) return ResourceText(psp->hInstance, psp->pszTitle);
  return caption;
}

}  // namespace

// Gives a plain window what a dialog needs. The extra bytes must be grown before the copy, since
// the procedure is stored inside them at DWLP_DLGPROC.
void MakeDialogWindow(HWND h, DLGPROC proc) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w) return;
  w->dialog = true;
  if (!w->font) w->font = DefaultGuiFont();
  if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA, 0);
  std::memcpy(w->extra.data() + DWLP_DLGPROC, &proc, sizeof proc);
}

HPROPSHEETPAGE CreateMadePage(PageMaker maker) {
  auto* p = new Page;
  // A zeroed record keeps psp() usable for made pages too: its flags are 0, so Release finds no
  // callback to call.
  p->copy.assign(sizeof(PROPSHEETPAGEW), 0);
  p->psp()->dwSize = sizeof(PROPSHEETPAGEW);
  p->maker = std::move(maker);
  return Register(p);
}

// Returns the hook that was set before, so a caller can put it back when done.
SheetAppliedHook SetSheetAppliedHook(SheetAppliedHook hook) {
  SheetAppliedHook before = std::move(AppliedHook());
  AppliedHook() = std::move(hook);
  return before;
}

}  // namespace qvui

namespace Stand::Sheets {

std::vector<std::u16string> TabTitles(HWND sheet) {
  qvui::Sheet* s = qvui::SheetOf(sheet);
  return s ? s->titles : std::vector<std::u16string>{};
}

}  // namespace Stand::Sheets

using namespace qvui;

extern "C" HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
  // The upper bound limits how much is copied on the word of the caller's dwSize.
  if (!psp || psp->dwSize < kPageV1 || psp->dwSize > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Page;
  // The sheet works on its own copy, extra bytes of the caller's record
  // included; the page procedure sees that copy.
  p->copy.assign(reinterpret_cast<const BYTE*>(psp), reinterpret_cast<const BYTE*>(psp) + psp->dwSize);
  // An older, shorter record is filled up with zeros, so the newer members can be read and count
  // as unset.
  if (psp->dwSize < sizeof(PROPSHEETPAGEW)) p->copy.resize(sizeof(PROPSHEETPAGEW), 0);
  PROPSHEETPAGEW* own = p->psp();
  // Pairs with the PSPCB_RELEASE in Release; both get the sheet's copy, not the caller's record.
  if ((own->dwFlags & PSP_USECALLBACK) && own->pfnCallback) own->pfnCallback(nullptr, PSPCB_ADDREF, own);
  return Register(p);
}

extern "C" BOOL DestroyPropertySheetPage(HPROPSHEETPAGE h) {
  Page* p = PageOf(h);
  if (!p) return FALSE;
  Release(p);
  return TRUE;
}

extern "C" INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
  if (!header || (header->dwSize != sizeof(PROPSHEETHEADERW) && header->dwSize != kHeaderV1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Sheet sheet;
  sheet.flags = header->dwFlags;
  bool failed = false;
  // ppsp and phpage share one place in the header, so this null test serves both forms.
  if (header->nPages > 0x1000 || (header->nPages && !header->ppsp)) failed = true;
  if (!failed && (header->dwFlags & PSH_PROPSHEETPAGE)) {
    const BYTE* at = reinterpret_cast<const BYTE*>(header->ppsp);
    for (UINT i = 0; i < header->nPages; ++i) {
      auto* psp = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
      HPROPSHEETPAGE page = CreatePropertySheetPageW(psp);
      if (!page) {
        failed = true;
        break;
      }
      sheet.pages.push_back(static_cast<Page*>(page));
      // Steps by the record's own dwSize, because callers may append their own data to each one.
      // The size has just been checked by CreatePropertySheetPageW.
      at += psp->dwSize;
    }
  } else if (!failed) {
    for (UINT i = 0; i < header->nPages; ++i) {
      Page* p = PageOf(header->phpage[i]);
      if (!p) {
        failed = true;
        break;
      }
      sheet.pages.push_back(p);
    }
  }
  // The sheet owns every page it was given from now on.
  auto releaseAll = [&sheet] {
    for (Page* p : sheet.pages) Release(p);
    sheet.pages.clear();
  };
  if (failed) {
    releaseAll();
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }

  SIZE largest{Scale(212), Scale(188)};
  for (Page* p : sheet.pages) {
    std::u16string caption;
    SIZE size = PageSize(p, &caption);
    largest.cx = std::max(largest.cx, size.cx);
    largest.cy = std::max(largest.cy, size.cy);
    sheet.titles.push_back(TitleOf(p, caption));
  }
  sheet.windows.assign(sheet.pages.size(), nullptr);
  int margin = Scale(kMargin);
  std::vector<int> widths;
  // The number of tab rows depends on the width, so the widest page must be known before the
  // strip's height. LayoutTabs wraps to the same width later and gets the same rows.
  int strip = TabHeight() * static_cast<int>(WrapTabs(sheet.titles, largest.cx, &widths).size());
  sheet.area = RECT{margin, margin + strip, margin + largest.cx, margin + strip + largest.cy};
  int clientW = sheet.area.right + margin;
  int clientH = sheet.area.bottom + margin + Scale(kButtonH) + margin;

  std::u16string caption = ResourceText(header->hInstance, header->pszCaption);
  if (header->dwFlags & PSH_PROPTITLE) caption = u"Properties for " + caption;
  // An owner has to be a top-level window, so a child passed as parent is replaced by its root.
  HWND owner = header->hwndParent ? GetAncestor(header->hwndParent, GA_ROOT) : nullptr;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
  DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT r{0, 0, clientW, clientH};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  POINT origin{0, 0};
  if (owner) ClientToScreen(owner, &origin);
  HWND h = CreateWindowExW(ex, u"#32770", caption.c_str(), style, origin.x + 20, origin.y + 20, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, header->hInstance, nullptr);
  if (!h) {
    releaseAll();
    return -1;
  }
  sheet.hwnd = h;
  MakeDialogWindow(h, &SheetProc);
  {
    Lock g(S().lock);
    Peek(h)->modal = true;
    // From here on SheetProc can find the sheet and answer messages.
    Sheets()[h] = &sheet;
  }
  LayoutTabs(sheet);
  int bx = clientW - margin, by = sheet.area.bottom + margin;
  std::vector<std::pair<const char16_t*, int>> buttons{{u"OK", IDOK}, {u"Cancel", IDCANCEL}};
  if (!(header->dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({u"&Apply", ID_APPLY_NOW});
  if (header->dwFlags & PSH_HASHELP) buttons.push_back({u"Help", IDHELP});
  // Right-aligns the row: every button takes its width and a gap, less the gap after the last.
  // Unscaled, three buttons need 3 * 81 - 6 = 237 pixels.
  bx -= static_cast<int>(buttons.size()) * (Scale(kButtonW) + Scale(6)) - Scale(6);
  for (auto& [text, id] : buttons) {
    HWND b = MakeButton(h, text, id, bx, by, id == IDOK);
    // Apply stays grey until a page reports a change with PSM_CHANGED.
    if (id == ID_APPLY_NOW) EnableWindow(b, FALSE);
    bx += Scale(kButtonW) + Scale(6);
  }
  {
    Lock g(S().lock);
    Peek(h)->defId = IDOK;
  }

  int start = 0;
  if (header->dwFlags & PSH_USEPSTARTPAGE) {
    std::u16string wanted = ResourceText(header->hInstance, header->pStartPage);
    for (size_t i = 0; i < sheet.titles.size(); ++i)
      if (sheet.titles[i] == wanted) start = static_cast<int>(i);
  } else if (header->nStartPage < sheet.pages.size()) {
    start = static_cast<int>(header->nStartPage);
  }
  INT_PTR result = -1;
  // A sheet without pages is still shown. If the first page cannot be made, the window is
  // destroyed and the result stays -1.
  bool made = sheet.pages.empty() || ShowPage(sheet, start);
  if (made) {
    if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback) header->pfnCallback(h, PSCB_INITIALIZED, 0);
    ShowWindow(h, SW_SHOW);
    result = RunModal(h, owner, "Property sheet " + Stand::ToUtf8(caption), [&sheet] { PressCancel(sheet); });
  } else {
    DestroyWindow(h);
  }
  {
    Lock g(S().lock);
    // The entry must go before sheet leaves scope, or SheetOf would return a dangling pointer. The
    // pages are released last, since page dialogs were given pointers into their records.
    Sheets().erase(h);
  }
  releaseAll();
  return result;
}
