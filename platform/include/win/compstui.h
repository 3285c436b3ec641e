// The common property-sheet service as the print cores use it with their
// plug-ins: the sheet-call record, its information header and the
// set-result record, and the core's callback that adds pages.
#pragma once

#include <cstddef>

#include "win/modules.h"
#include "win/types.h"
#include "win/winuser.h"

// Declares the contract between a property-sheet host, the functions that add pages to the sheet
// and the option items shown in its tree view. The host calls a sheet function once per reason
// with a PROPSHEETUI_INFO, and the function adds pages through the callback and handle in that
// record. A COMPROPSHEETUI describes a ready-made set of pages built from an OPTITEM array, and
// its own callback hears of the user's changes as CPSUICB_REASON_ codes and answers with an
// action. Many records carry their size in cbSize, and flags or types decide which union member is
// valid.
struct _OPTITEM;
typedef struct _OPTITEM* POPTITEM;

#define PROPSHEETUI_INFO_VERSION 0x0100

// Reasons of a sheet call.
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
// The second parameter of the sheet function follows the reason: a SETRESULT_INFO for this one, a
// PROPSHEETUI_INFO_HEADER for PROPSHEETUI_REASON_GET_INFO_HEADER.
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4
#define PROPSHEETUI_REASON_BEFORE_INIT 5

// Functions of the callback.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3
#define CPSFUNC_SET_RESULT 9

#define CPSUI_CANCEL 0
#define CPSUI_OK 1

// The meaning of lParam1 and lParam2 depends on the CPSFUNC_ code in Function. hComPropSheet is
// the handle from the PROPSHEETUI_INFO at hand.
typedef LONG_PTR(APIENTRY* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  // Belongs to the sheet function, which can store its own state here at the first call and find
  // it again at later reasons. Free that state at PROPSHEETUI_REASON_DESTROY.
  ULONG_PTR UserData;
  ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  ULONG_PTR IconID;  // or an HICON, by Flags
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;

typedef struct _SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;

#if defined(__x86_64__)
// The four WORD members fill 8 bytes, so hComPropSheet is at offset 8 for either pointer size.
// Five pointer-sized members follow: 8 + 5 * 8 = 48 here, 8 + 5 * 4 = 28 in the 32-bit branch.
static_assert(sizeof(PROPSHEETUI_INFO) == 48);
static_assert(offsetof(PROPSHEETUI_INFO, hComPropSheet) == 8 && offsetof(PROPSHEETUI_INFO, lParamInit) == 24);
static_assert(offsetof(PROPSHEETUI_INFO, Result) == 40);
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40);
static_assert(offsetof(PROPSHEETUI_INFO_HEADER, pTitle) == 8 && offsetof(PROPSHEETUI_INFO_HEADER, IconID) == 32);
static_assert(sizeof(SETRESULT_INFO) == 24 && offsetof(SETRESULT_INFO, Result) == 16);
#else
static_assert(sizeof(PROPSHEETUI_INFO) == 28);
static_assert(offsetof(PROPSHEETUI_INFO, hComPropSheet) == 8 && offsetof(PROPSHEETUI_INFO, lParamInit) == 16);
static_assert(offsetof(PROPSHEETUI_INFO, Result) == 24);
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 20);
static_assert(offsetof(PROPSHEETUI_INFO_HEADER, pTitle) == 4 && offsetof(PROPSHEETUI_INFO_HEADER, IconID) == 16);
static_assert(sizeof(SETRESULT_INFO) == 12 && offsetof(SETRESULT_INFO, Result) == 8);
#endif

// ---- the common UI's option items and its tree-view page ----

#define DP_STD_TREEVIEWPAGE 0xFFFF
// The standard pages are named by values at the top of the 16-bit range, to fit
// DLGPAGE.DlgTemplateID where a page of one's own gives its template resource.
#define DP_STD_DOCPROPPAGE2 0xFFFE
#define DP_STD_DOCPROPPAGE1 0xFFFD

// OPTITEM.Flags
#define OPTIF_COLLAPSE 0x00000001
#define OPTIF_HIDE 0x00000002
#define OPTIF_CALLBACK 0x00000004
#define OPTIF_CHANGED 0x00000008
#define OPTIF_CHANGEONCE 0x00000010
#define OPTIF_DISABLED 0x00000020
#define OPTIF_ECB_CHECKED 0x00000040
#define OPTIF_EXT_HIDE 0x00000080
#define OPTIF_EXT_DISABLED 0x00000100
#define OPTIF_SEL_AS_HICON 0x00000200
// Decides the union in OPTITEM: set, the item uses pExtPush; clear, it uses pExtChkBox. A wrong
// flag makes the pointer be read as the other record.
#define OPTIF_EXT_IS_EXTPUSH 0x00000400
#define OPTIF_NO_GROUPBOX_NAME 0x00000800
#define OPTIF_OVERLAY_WARNING_ICON 0x00001000
#define OPTIF_OVERLAY_STOP_ICON 0x00002000
#define OPTIF_OVERLAY_NO_ICON 0x00004000
#define OPTIF_INITIAL_TVITEM 0x00008000
// pOIExt counts as valid when this is set.
#define OPTIF_HAS_POIEXT 0x00010000

// OPTPARAM.Flags
#define OPTPF_HIDE 0x01
#define OPTPF_DISABLED 0x02
// IconID then holds an icon handle instead of a resource identifier.
#define OPTPF_ICONID_AS_HICON 0x04
#define OPTPF_OVERLAY_WARNING_ICON 0x08
#define OPTPF_OVERLAY_STOP_ICON 0x10
#define OPTPF_OVERLAY_NO_ICON 0x20
#define OPTPF_USE_HDLGTEMPLATE 0x40

// OPTTYPE.Type
#define TVOT_2STATES 0
#define TVOT_3STATES 1
#define TVOT_UDARROW 2
#define TVOT_TRACKBAR 3
#define TVOT_SCROLLBAR 4
#define TVOT_LISTBOX 5
#define TVOT_COMBOBOX 6
// The edit box keeps its value as text in OPTITEM.pSel, whereas the state, list and number types
// use the integer Sel.
#define TVOT_EDITBOX 7
#define TVOT_PUSHBUTTON 8
#define TVOT_CHKBOX 9
#define TVOT_NSTATES_EX 10

#define PUSHBUTTON_TYPE_DLGPROC 0
#define PUSHBUTTON_TYPE_CALLBACK 1

// COMPROPSHEETUI.Flags
#define CPSUIF_UPDATE_PERMISSION 0x0001
#define CPSUIF_ICONID_AS_HICON 0x0002
#define CPSUIF_ABOUT_CALLBACK 0x0004

// Callback reasons and answers.
#define CPSUICB_REASON_SEL_CHANGED 0
#define CPSUICB_REASON_PUSHBUTTON 1
#define CPSUICB_REASON_ECB_CHANGED 2
#define CPSUICB_REASON_DLGPROC 3
#define CPSUICB_REASON_UNDO_CHANGES 4
#define CPSUICB_REASON_EXTPUSH 5
#define CPSUICB_REASON_APPLYNOW 6
#define CPSUICB_REASON_OPTITEM_SETFOCUS 7
#define CPSUICB_REASON_ITEMS_REVERTED 8
#define CPSUICB_REASON_ABOUT 9
#define CPSUICB_REASON_SETACTIVE 10
#define CPSUICB_REASON_KILLACTIVE 11

// What a _CPSUICALLBACK returns. CPSUICB_ACTION_REINIT_ITEMS and CPSUICB_ACTION_OPTIF_CHANGED tell
// the page that the callback itself has altered items, so that it shows them anew.
#define CPSUICB_ACTION_NONE 0
#define CPSUICB_ACTION_OPTIF_CHANGED 1
#define CPSUICB_ACTION_REINIT_ITEMS 2
#define CPSUICB_ACTION_NO_APPLY_EXIT 3
#define CPSUICB_ACTION_ITEMS_APPLIED 4

typedef struct _OPTPARAM {
  WORD cbSize;
  BYTE Flags;
  BYTE Style;
  LPWSTR pData;
  ULONG_PTR IconID;
  LPARAM lParam;
  ULONG_PTR dwReserved[2];
} OPTPARAM, *POPTPARAM;

typedef struct _OPTTYPE {
  WORD cbSize;
  BYTE Type;
  BYTE Flags;
  // The number of OPTPARAM entries at pOptParam; it must match the array, since nothing else marks
  // its end.
  WORD Count;
  WORD BegCtrlID;
  POPTPARAM pOptParam;
  WORD Style;
  WORD wReserved[3];
  ULONG_PTR dwReserved[3];
} OPTTYPE, *POPTTYPE;

typedef struct _EXTCHKBOX {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  LPWSTR pSeparator;
  LPWSTR pCheckedName;
  ULONG_PTR IconID;
  WORD wReserved[4];
  ULONG_PTR dwReserved[2];
} EXTCHKBOX, *PEXTCHKBOX;

typedef struct _EXTPUSH {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  // The button either opens a dialog with DlgProc or calls pfnCallBack; Flags says which. The
  // template union below matters for the dialog case.
  union {
    DLGPROC DlgProc;
    FARPROC pfnCallBack;
  };
  ULONG_PTR IconID;
  union {
    WORD DlgTemplateID;
    HANDLE hDlgTemplate;
  };
  ULONG_PTR dwReserved[3];
} EXTPUSH, *PEXTPUSH;

typedef struct _OPTITEM {
  WORD cbSize;
  // Depth in the tree. The items form a flat array in display order, so levels 0, 1, 1, 0 mean a
  // root with two children and then a second root.
  BYTE Level;
  // Index of the page the item belongs to, within the COMPROPSHEETUI.pDlgPage array.
  BYTE DlgPageIdx;
  DWORD Flags;
  ULONG_PTR UserData;
  LPWSTR pName;
  // One value seen two ways, chosen by the item's OPTTYPE.Type. With 64-bit pointers Sel covers 4
  // of the 8 bytes, so writing it over a pSel leaves half a pointer behind.
  union {
    LONG Sel;
    LPWSTR pSel;
  };
  union {
    PEXTCHKBOX pExtChkBox;
    PEXTPUSH pExtPush;
  };
  POPTTYPE pOptType;
  DWORD HelpIndex;
  BYTE DMPubID;
  BYTE UserItemID;
  WORD wReserved;
  void* pOIExt;
  ULONG_PTR dwReserved[3];
} OPTITEM, *LPOPTITEM;

typedef struct _CPSUICBPARAM {
  WORD cbSize;
  WORD Reason;
  HWND hDlg;
  POPTITEM pOptItem;
  WORD cOptItem;
  WORD Flags;
  // Points at the item concerned within the pOptItem array, so the distance between the two
  // pointers is its index.
  POPTITEM pCurItem;
  // The value before the change, in the same form as the item's Sel or pSel; the item itself
  // already holds the new one.
  union {
    LONG OldSel;
    LPWSTR pOldSel;
  };
  ULONG_PTR UserData;
  ULONG_PTR Result;
} CPSUICBPARAM, *PCPSUICBPARAM;

typedef LONG(APIENTRY* _CPSUICALLBACK)(PCPSUICBPARAM pCPSUICBParam);

typedef struct _DLGPAGE {
  WORD cbSize;
  WORD Flags;
  DLGPROC DlgProc;
  LPWSTR pTabName;
  ULONG_PTR IconID;
  union {
    WORD DlgTemplateID;
    HANDLE hDlgTemplate;
  };
} DLGPAGE, *PDLGPAGE;

typedef struct _COMPROPSHEETUI {
  WORD cbSize;
  WORD Flags;
  HINSTANCE hInstCaller;
  LPWSTR pCallerName;
  ULONG_PTR UserData;
  LPWSTR pHelpFile;
  _CPSUICALLBACK pfnCallBack;
  POPTITEM pOptItem;
  PDLGPAGE pDlgPage;
  // A WORD, so one sheet description can hold at most 65,535 items. It must equal the length of
  // the pOptItem array.
  WORD cOptItem;
  WORD cDlgPage;
  ULONG_PTR IconID;
  LPWSTR pOptItemName;
  WORD CallerVersion;
  WORD OptItemVersion;
  ULONG_PTR dwReserved[4];
} COMPROPSHEETUI, *PCOMPROPSHEETUI;

#if defined(__x86_64__)
// Guards layouts shared across a binary boundary. In OPTITEM the small members take 8 bytes and
// two pointer-sized ones follow, which puts Sel at 8 + 8 + 8 = 24 here and at 8 + 4 + 4 = 16 in
// the 32-bit branch.
static_assert(sizeof(COMPROPSHEETUI) == 128 && sizeof(DLGPAGE) == 40 && sizeof(OPTITEM) == 88);
static_assert(sizeof(OPTTYPE) == 48 && sizeof(OPTPARAM) == 48 && sizeof(EXTCHKBOX) == 64 && sizeof(EXTPUSH) == 64);
static_assert(sizeof(CPSUICBPARAM) == 64 && offsetof(CPSUICBPARAM, pCurItem) == 32 && offsetof(CPSUICBPARAM, OldSel) == 40);
static_assert(offsetof(OPTITEM, Sel) == 24 && offsetof(OPTITEM, pOptType) == 40 && offsetof(COMPROPSHEETUI, cOptItem) == 64);
#else
static_assert(sizeof(COMPROPSHEETUI) == 64 && sizeof(DLGPAGE) == 20 && sizeof(OPTITEM) == 52);
static_assert(sizeof(OPTTYPE) == 32 && sizeof(OPTPARAM) == 24 && sizeof(EXTCHKBOX) == 36 && sizeof(EXTPUSH) == 32);
static_assert(sizeof(CPSUICBPARAM) == 32 && offsetof(CPSUICBPARAM, pCurItem) == 16 && offsetof(CPSUICBPARAM, OldSel) == 20);
static_assert(offsetof(OPTITEM, Sel) == 16 && offsetof(OPTITEM, pOptType) == 24 && offsetof(COMPROPSHEETUI, cOptItem) == 32);
#endif
