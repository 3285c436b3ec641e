// Stand-in for the three window calls the host classification needs, until
// the platform's window area has them: a tree of windows with a parent, a
// title and an owning instance. Remove with WindowShim.cpp once
// win/ui.h declares them.
#pragma once

#include <string_view>

#include "windows.h"

#ifndef GWLP_HINSTANCE
#define GWLP_HINSTANCE (-6)

extern "C" {
HWND GetParent(HWND hWnd);
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
}
#endif

namespace Qvpf::WindowShim {

// A window for tests; all are forgotten by Stand::ResetAll().
HWND Create(HWND parent, std::u16string_view title, HINSTANCE instance);

}  // namespace Qvpf::WindowShim
