// The tool-tip control of the common controls ("tooltips_class32"): its
// tool description, messages and notification. Implemented in
// platform/ui/tooltips.cpp; tests read its tools through stand/tooltips.h.
#pragma once

#include "win/types.h"
#include "win/winuser.h"

#define TOOLTIPS_CLASSW u"tooltips_class32"

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02

#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_SUBCLASS 0x0010

#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1)))

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)

#define TTN_FIRST (0U - 520U)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)

typedef struct tagTOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
} TOOLINFOW, *LPTOOLINFOW, TTTOOLINFOW;

typedef struct tagNMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;

#if defined(__x86_64__)
static_assert(sizeof(TOOLINFOW) == 72 && sizeof(NMTTDISPINFOW) == 216, "tool-tip records (x86-64)");
#else
static_assert(sizeof(TOOLINFOW) == 48 && sizeof(NMTTDISPINFOW) == 188, "tool-tip records (x86)");
#endif
