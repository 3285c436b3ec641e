// Window objects: a table of windows and their data. No messages are sent
// yet; each window keeps its procedure so that a message layer can call
// through the chain later.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/modules.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

struct Window {
  std::u16string className;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // the desktop for top-level windows
  HWND owner = nullptr;   // top-level windows only
  LONG_PTR id = 0;        // child windows only
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  RECT rect{};  // relative to the parent's origin
};

constexpr uintptr_t kDesktop = 0x00010010;
constexpr uintptr_t kActive = 0x00020020;
constexpr uintptr_t kFirst = 0x00030030;

struct Table {
  std::mutex lock;
  std::map<HWND, Window> windows;
  uintptr_t next = kFirst;
  HWND active = nullptr;

  void Reset() {
    windows.clear();
    next = kFirst;
    Window desktop;
    desktop.className = u"#32769";
    desktop.style = WS_POPUP | WS_VISIBLE;
    desktop.rect = RECT{0, 0, 1920, 1080};
    windows[reinterpret_cast<HWND>(kDesktop)] = desktop;
    // The window the host program has in front: a visible top-level dialog.
    Window front;
    front.className = u"#32770";
    front.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    front.parent = reinterpret_cast<HWND>(kDesktop);
    front.rect = RECT{100, 100, 740, 580};
    active = reinterpret_cast<HWND>(kActive);
    windows[active] = front;
  }
};

Table& T() {
  static Table* table = [] {
    auto* t = new Table;
    t->Reset();
    Stand::RegisterReset("windows", [t] {
      std::lock_guard<std::mutex> g(t->lock);
      t->Reset();
    });
    return t;
  }();
  return *table;
}

HWND Desktop() { return reinterpret_cast<HWND>(kDesktop); }

// Call with the lock held; sets 1400 for a handle that is no window.
Window* Find(HWND h) {
  auto it = T().windows.find(h);
  if (it == T().windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return &it->second;
}

bool IsChild(const Window& w) { return (w.style & WS_CHILD) != 0; }

HWND RootOf(HWND h) {
  while (true) {
    Window* w = Find(h);
    if (!w || !IsChild(*w)) return h;
    h = w->parent;
  }
}

// Pointer-sized window data; false with 1413 for an index we do not keep.
bool ReadLong(const Window& w, int index, LONG_PTR* out) {
  switch (index) {
    case GWLP_WNDPROC: *out = reinterpret_cast<LONG_PTR>(w.proc); return true;
    case GWLP_HINSTANCE: *out = reinterpret_cast<LONG_PTR>(w.instance); return true;
    case GWLP_HWNDPARENT: *out = reinterpret_cast<LONG_PTR>(IsChild(w) ? w.parent : w.owner); return true;
    case GWLP_ID: *out = w.id; return true;
    case GWL_STYLE: *out = static_cast<LONG>(w.style); return true;
    case GWL_EXSTYLE: *out = static_cast<LONG>(w.exStyle); return true;
    case GWLP_USERDATA: *out = w.userData; return true;
    default: SetLastError(ERROR_INVALID_INDEX); return false;
  }
}

bool WriteLong(Window& w, int index, LONG_PTR value) {
  switch (index) {
    case GWLP_WNDPROC: w.proc = reinterpret_cast<WNDPROC>(value); return true;
    case GWLP_HINSTANCE: w.instance = reinterpret_cast<HINSTANCE>(value); return true;
    case GWLP_HWNDPARENT:
      if (IsChild(w)) break;  // only the owner of a top-level window can change this way
      w.owner = reinterpret_cast<HWND>(value);
      return true;
    case GWLP_ID: w.id = value; return true;
    case GWL_STYLE: w.style = static_cast<DWORD>(value); return true;
    case GWL_EXSTYLE: w.exStyle = static_cast<DWORD>(value); return true;
    case GWLP_USERDATA: w.userData = value; return true;
    default: break;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return false;
}

// The 32-bit calls reach pointer data only where a pointer is 32 bits wide.
bool LongIndexFits(int index) {
  if (sizeof(void*) == 4) return true;
  return index != GWLP_WNDPROC && index != GWLP_HINSTANCE && index != GWLP_HWNDPARENT;
}

int CopyOut(const std::u16string& s, LPWSTR buffer, int max) {
  size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  s.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

const bool kUser32 = [] {
  Stand::RegisterPseudoModule(u"user32.dll", {
                                                 {"LoadStringW", Stand::ExportOf(&LoadStringW), 0},
                                                 {"LoadStringA", Stand::ExportOf(&LoadStringA), 0},
                                                 {"MessageBoxW", Stand::ExportOf(&MessageBoxW), 0},
                                                 {"MessageBoxA", Stand::ExportOf(&MessageBoxA), 0},
                                                 {"GetParent", Stand::ExportOf(&GetParent), 0},
                                                 {"GetWindowTextW", Stand::ExportOf(&GetWindowTextW), 0},
                                             });
  return true;
}();

}  // namespace

extern "C" HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID) {
  if (!lpClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(T().lock);
  Window w;
  w.className = IS_INTRESOURCE(lpClassName)
                    ? u"#" + Stand::ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(lpClassName)))
                    : std::u16string(lpClassName);
  if (lpWindowName) w.text = lpWindowName;
  w.style = dwStyle;
  w.exStyle = dwExStyle;
  w.instance = hInstance;
  if (hWndParent && !Find(hWndParent)) return nullptr;
  if (w.style & WS_CHILD) {
    if (!hWndParent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    w.parent = hWndParent;
    w.id = reinterpret_cast<LONG_PTR>(hMenu);
  } else {
    // An owner is always a top-level window.
    w.parent = Desktop();
    w.owner = hWndParent && hWndParent != Desktop() ? RootOf(hWndParent) : nullptr;
  }
  int x = X == CW_USEDEFAULT ? 0 : X, y = X == CW_USEDEFAULT ? 0 : Y;
  int cx = nWidth == CW_USEDEFAULT ? 0 : std::max(nWidth, 0), cy = nWidth == CW_USEDEFAULT ? 0 : std::max(nHeight, 0);
  w.rect = RECT{x, y, x + cx, y + cy};
  HWND h = reinterpret_cast<HWND>(T().next);
  T().next += 0x10;
  T().windows[h] = std::move(w);
  return h;
}

extern "C" BOOL DestroyWindow(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  if (!Find(hWnd)) return FALSE;
  if (hWnd == Desktop()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The window, its children and the windows it owns, at any depth.
  std::vector<HWND> doomed{hWnd};
  for (size_t i = 0; i < doomed.size(); ++i)
    for (const auto& [h, w] : T().windows)
      if ((IsChild(w) ? w.parent : w.owner) == doomed[i]) doomed.push_back(h);
  for (HWND h : doomed) {
    T().windows.erase(h);
    if (T().active == h) T().active = nullptr;
  }
  return TRUE;
}

extern "C" BOOL IsWindow(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  return T().windows.count(hWnd) ? TRUE : FALSE;
}

extern "C" HWND GetParent(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  if (IsChild(*w)) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

extern "C" HWND GetAncestor(HWND hwnd, UINT gaFlags) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hwnd);
  if (!w || hwnd == Desktop()) return nullptr;
  switch (gaFlags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return RootOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = RootOf(hwnd);
      for (Window* top = Find(h); top && top->owner; top = Find(h)) h = top->owner;
      return h;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

extern "C" int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  lpString[0] = 0;
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  return w ? CopyOut(w->text, lpString, nMaxCount) : 0;
}

extern "C" int GetWindowTextLengthW(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  return w ? static_cast<int>(w->text.size()) : 0;
}

extern "C" BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  w->text = lpString ? lpString : u"";
  return TRUE;
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  LONG_PTR value = 0;
  return w && ReadLong(*w, nIndex, &value) ? value : 0;
}

extern "C" LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  LONG_PTR old = 0;
  if (!w || !ReadLong(*w, nIndex, &old) || !WriteLong(*w, nIndex, dwNewLong)) return 0;
  return old;
}

extern "C" LONG GetWindowLongW(HWND hWnd, int nIndex) {
  if (!LongIndexFits(nIndex)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

extern "C" LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (!LongIndexFits(nIndex)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

extern "C" int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpClassName[0] = 0;
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  return w ? CopyOut(w->className, lpClassName, nMaxCount) : 0;
}

extern "C" HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  std::lock_guard<std::mutex> g(T().lock);
  if (!Find(hDlg)) return nullptr;
  // The first child in creation order, as Windows walks the child list.
  for (const auto& [h, w] : T().windows)
    if (IsChild(w) && w.parent == hDlg && static_cast<int>(w.id) == nIDDlgItem) return h;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

extern "C" int GetDlgCtrlID(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  return w ? static_cast<int>(w->id) : 0;
}

extern "C" BOOL IsWindowVisible(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  // Visible only when every window up to the top-level one is.
  for (Window* w = Find(hWnd); w; w = Find(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!IsChild(*w)) return TRUE;
  }
  return FALSE;
}

extern "C" BOOL IsWindowEnabled(HWND hWnd) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

extern "C" BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (bEnable)
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  else
    w->style |= WS_DISABLED;
  return wasDisabled;
}

extern "C" BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  if (nCmdShow == SW_HIDE)
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  else
    w->style |= WS_VISIBLE;
  return wasVisible;
}

extern "C" BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(T().lock);
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  for (Window* p = w; IsChild(*p);) {
    p = Find(p->parent);
    if (!p) break;
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  *lpRect = r;
  return TRUE;
}

extern "C" HWND GetDesktopWindow(void) { return Desktop(); }

extern "C" HWND GetActiveWindow(void) {
  std::lock_guard<std::mutex> g(T().lock);
  return T().active;
}
