/*
 * Keeps an in-memory table of windows and answers parent, title and instance queries from it.
 * Create adds an entry under a fresh handle, and the exported calls fetch theirs through Find,
 * which copies it out so that they work on it after the lock is released. Both sides share the one
 * table that T builds on first use and registers for emptying on reset.
 */
#include "util/WindowShim.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "stand/machine.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

namespace {

struct Window {
  HWND parent;
  std::u16string title;
  HINSTANCE instance;
};

struct Tree {
  std::mutex lock;
  std::map<HWND, Window> windows;
  // The reset leaves this running, so a handle kept from before it does not match a window made
  // later.
  uintptr_t next = 0x10000;
};

Tree& T() {
  static Tree* tree = [] {
    auto* t = new Tree;
    Stand::RegisterReset("qvfw window shim", [t] {
      std::lock_guard<std::mutex> g(t->lock);
      t->windows.clear();
    });
    return t;
  }();
  return *tree;
}

bool Find(HWND h, Window* out) {
  Tree& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.windows.find(h);
  if (it == t.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *out = it->second;
  return true;
}

}  // namespace

extern "C" HWND GetParent(HWND hWnd) {
  Window w;
  return Find(hWnd, &w) ? w.parent : nullptr;
}

extern "C" int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  Window w;
  if (!lpString || nMaxCount <= 0) return 0;
  lpString[0] = 0;
  if (!Find(hWnd, &w)) return 0;
  // One place is kept for the terminator: with nMaxCount 4, a title of 7 units is cut to 3.
  size_t n = std::min(w.title.size(), static_cast<size_t>(nMaxCount - 1));
  w.title.copy(lpString, n);
  lpString[n] = 0;
  return static_cast<int>(n);
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Window w;
  if (!Find(hWnd, &w)) return 0;
  if (nIndex == GWLP_HINSTANCE) return reinterpret_cast<LONG_PTR>(w.instance);
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

namespace Qvpf::WindowShim {

HWND Create(HWND parent, std::u16string_view title, HINSTANCE instance) {
  Tree& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  HWND h = reinterpret_cast<HWND>(t.next);
  t.next += 4;
  t.windows[h] = Window{parent, std::u16string(title), instance};
  return h;
}

}  // namespace Qvpf::WindowShim
