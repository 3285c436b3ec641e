// Property sheets: pages, the sheet header, the PSN_* notifications and the
// PSM_* messages. Implemented in platform/ui; PropertySheetW runs a scripted
// modal loop as DialogBoxParamW does (stand/ui.h).
#pragma once

#include "win/types.h"
#include "win/winuser.h"

// Describes property sheets from page to running dialog. A caller fills PROPSHEETPAGEW records,
// either turning them into handles with CreatePropertySheetPageW or passing them directly, then
// points a PROPSHEETHEADERW at them and calls PropertySheetW. While the sheet runs, it tells pages
// about events with PSN_* codes, and pages talk back with PSM_* messages, often through the
// PropSheet_* macros. In both records dwFlags decides which union members and optional fields
// count.
struct _PSP;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW* ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND, UINT, LPARAM);

typedef struct _PROPSHEETPAGEW {
  // Set this to the size of the record before use; it is how the receiver knows which layout the
  // caller was built with.
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  // PSP_DLGINDIRECT selects pResource, a dialog template in memory; without it pszTemplate names a
  // template resource in hInstance.
  union {
    LPCWSTR pszTemplate;
    const void* pResource;
  };
  // PSP_USEHICON selects the handle and PSP_USEICONID the resource name; with neither flag the
  // member is ignored.
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  HANDLE hActCtx;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;

typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  // PSH_USEPSTARTPAGE selects the page by name; otherwise nStartPage is a zero-based index below
  // nPages.
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  // PSH_PROPSHEETPAGE makes this an array of nPages page records; without the flag it is an array
  // of handles. A wrong flag makes the sheet read one as the other.
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// PSHNOTIFY shows the arithmetic: a 24-byte NMHDR plus an 8-byte lParam gives 32, against 12 + 4 =
// 16 on x86.
static_assert(sizeof(PROPSHEETPAGEW) == 104 && sizeof(PROPSHEETHEADERW) == 96 && sizeof(PSHNOTIFY) == 32, "x86-64");
#else
static_assert(sizeof(PROPSHEETPAGEW) == 56 && sizeof(PROPSHEETHEADERW) == 52 && sizeof(PSHNOTIFY) == 16, "x86");
#endif

// page flags
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_USEFUSIONCONTEXT 0x00004000

#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// header flags
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_NOCONTEXTHELP 0x02000000

#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

// notifications to the pages
#define PSN_FIRST (0U - 200U)
// The codes count down from an unsigned wraparound: PSN_FIRST is 0xFFFFFF38 and PSN_APPLY
// 0xFFFFFF36. Compare them as UINT.
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// messages to the sheet
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INDEXTOPAGE (WM_USER + 127)
#define PSM_PAGETOINDEX (WM_USER + 128)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_HWNDTOINDEX (WM_USER + 129)

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

// the sheet's own buttons
#define IDHELP 9
#define ID_APPLY_NOW 0x3021

#define PropSheet_Changed(hDlg, hwnd) SendMessageW(hDlg, PSM_CHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_UnChanged(hDlg, hwnd) SendMessageW(hDlg, PSM_UNCHANGED, (WPARAM)(hwnd), 0)
// The macro swaps its last two arguments: index travels in WPARAM and hpage in LPARAM.
#define PropSheet_SetCurSel(hDlg, hpage, index) SendMessageW(hDlg, PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_GetCurrentPageHwnd(hDlg) ((HWND)SendMessageW(hDlg, PSM_GETCURRENTPAGEHWND, 0, 0))
// Posted, not sent like the macros above, so it returns before the button's action has run.
#define PropSheet_PressButton(hDlg, button) PostMessageW(hDlg, PSM_PRESSBUTTON, (WPARAM)(button), 0)

extern "C" {
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
// For a page that was never handed to a sheet; a sheet destroys the pages it was given.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW lppsph);
}
