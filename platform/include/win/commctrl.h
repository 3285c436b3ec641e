// The common controls ("comctl32"): initialisation, image lists, tool tips,
// list view, tree view, trackbar, up-down and date-time picker. Implemented
// in platform/ui; each control paints itself into its window's surface.
#pragma once

#include "win/types.h"
#include "win/winuser.h"

// ---- initialisation ----

typedef struct tagINITCOMMONCONTROLSEX {
  // The caller sets this to sizeof(INITCOMMONCONTROLSEX), 8 bytes, before calling
  // InitCommonControlsEx.
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
// The union of the eight single-bit classes above, 0x01 through 0x80. The classes from
// ICC_DATE_CLASSES on lie outside it and have to be requested separately.
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_USEREX_CLASSES 0x00000200
#define ICC_COOL_CLASSES 0x00000400
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_LINK_CLASS 0x00008000

// Class names are char16_t literals because WCHAR is a 16-bit unit; an L"" literal could have a
// wider element type on another compiler.
#define WC_LISTVIEWW u"SysListView32"
#define WC_TREEVIEWW u"SysTreeView32"
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define UPDOWN_CLASSW u"msctls_updown32"
#define DATETIMEPICK_CLASSW u"SysDateTimePick32"
#define TOOLTIPS_CLASSW u"tooltips_class32"

// ---- common notifications ----

#define NM_FIRST 0U
// Notification codes are unsigned and wrap below zero: 0U - 2 is 0xFFFFFFFE. Keep comparisons in
// UINT, the type of NMHDR.code, so that no sign extension gets in the way.
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)

// ---- image lists ----

struct _IMAGELIST;
// A pointer to a struct left undefined here, so the compiler tells the handle from other handle
// types and refuses to dereference it.
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
// The colour constants equal their bit depth (0x18 is 24, 0x20 is 32). They form one field to be
// compared as a value, with ILC_MASK as a separate bit beside it.
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

// ---- tool tips ----

typedef struct tagTOOLINFOW {
  // Tells the control which version of the record it was given: the full size or
  // TTTOOLINFOW_V2_SIZE, which stops before lpReserved. On x86-64 these are 72 and 64.
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  // Holds a window handle when uFlags has TTF_IDISHWND, otherwise an identifier chosen by the
  // application. Together with hwnd it identifies the tool in later messages.
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
} TTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW, *PTOOLINFOW;
// The record as systems before the lpReserved member know it.
#define TTTOOLINFOW_V2_SIZE offsetof(TOOLINFOW, lpReserved)

typedef struct tagNMTTDISPINFOW {
  NMHDR hdr;
  // The handler of TTN_GETDISPINFOW either fills szText, which holds 79 characters and a null, or
  // points this at its own buffer. Such a buffer must outlive the handler's return.
  LPWSTR lpszText;
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
#define TTF_PARSELINKS 0x1000
#define TTF_DI_SETITEM 0x8000

// A marker, not a string: given as a tool's or item's text it makes the control ask its parent for
// the text by notification. Check for it before reading through the pointer.
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)

// Numbers based on WM_USER have a meaning only for their window class. WM_USER + 1 is TTM_ACTIVATE
// to a tool tip but TBM_GETRANGEMIN to a trackbar.
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)

#define TTN_FIRST (0U - 520U)
// Works out as 0U - 530, or 0xFFFFFDEE.
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)

// ---- list view ----

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view is a two-bit value, not a set of flags. LVS_LIST (3) contains the LVS_REPORT bit, so
// mask with this first and then compare.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

// Extended list-view styles are set with LVM_SETEXTENDEDLISTVIEWSTYLE, not through the extended
// window style given at creation.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020

// These bits go into LVITEMW.mask and say which members the sender has filled or wants back;
// members without their bit are ignored.
#define LVIF_TEXT 0x00000001
#define LVIF_IMAGE 0x00000002
#define LVIF_PARAM 0x00000004
#define LVIF_STATE 0x00000008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
// Bits 12 to 15 hold a one-based state image index, not flags. With LVS_EX_CHECKBOXES, 0x1000 is
// index 1 (unchecked) and 0x2000 is index 2 (checked).
#define LVIS_STATEIMAGEMASK 0xF000

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
// Works out as 0x000E, so one mask test covers a hit on any of the three bits.
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | 0x0008)

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

// Negative widths passed to LVM_SETCOLUMNWIDTH ask the control to compute one: this fits the
// items, the next also takes the header text into account.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

// DTM_FIRST has the same value, so message numbers overlap: 0x1032 is LVM_GETSELECTEDCOUNT here
// and DTM_SETFORMATW for a date-time picker.
#define LVM_FIRST 0x1000
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)

#define LVN_FIRST (0U - 100U)
// Sent before the change, and a TRUE answer refuses it; LVN_ITEMCHANGED comes afterwards and
// cannot.
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_KEYDOWN (LVN_FIRST - 55)

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;

typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Limits which bits of state are read or changed. To select an item without touching its focus,
  // set both state and stateMask to LVIS_SELECTED.
  UINT stateMask;
  LPWSTR pszText;
  // The size of pszText in characters when text is being fetched; it is not used when text is set.
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  PUINT puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;

typedef struct tagLVHITTESTINFO {
  // The one input of LVM_HITTEST, in client coordinates; the control fills in the members after
  // it.
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // An item has just become selected when uChanged has LVIF_STATE, LVIS_SELECTED is set here and
  // it is clear in uOldState.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

// Starts with the same members as NMLISTVIEW and adds uKeyFlags at the end, so the shared part can
// be read through either type.
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

#pragma pack(push, 1)
// Byte packing puts flags directly after the 2-byte wVKey. On x86-64 that is offset 26 and a size
// of 30; natural alignment would move flags to 28 and break the agreed layout.
typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
#pragma pack(pop)

// ---- tree view ----

struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_DISABLEDRAGDROP 0x0010

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020

// The negative int sign-extends through ULONG_PTR, giving 0xFFFFFFFFFFFF0000 on 64-bit builds.
// This marker serves as hParent; the next three serve as hInsertAfter. None of them points to an
// item.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Equals TVE_COLLAPSE | TVE_EXPAND, so compare the whole action value instead of testing single
// bits.
#define TVE_TOGGLE 0x0003

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
// The selected item: TVM_GETNEXTITEM reads it with this code and TVM_SELECTITEM sets it.
#define TVGN_CARET 0x0009

#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVSIL_NORMAL 0
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)

#define TVN_FIRST (0U - 400U)
// Answering TRUE keeps the old selection; TVN_SELCHANGEDW reports a change already made. The
// expanding and expanded pair works the same way.
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_KEYDOWN (TVN_FIRST - 12)

typedef struct tagTVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
} TVITEMW, *LPTVITEMW;

typedef struct tagTVITEMEXW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXW, *LPTVITEMEXW;

typedef struct tagTVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  union {
    // TVITEMEXW begins with the members of TVITEMW in the same order, so both views of the union
    // agree on the common part.
    TVITEMEXW itemex;
    TVITEMW item;
  };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;

typedef struct tagNMTREEVIEWW {
  NMHDR hdr;
  // Its meaning depends on the notification: a TVC_ cause for selection changes, a TVE_ action for
  // expanding.
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW;

// ---- trackbar ----

#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_NOTICKS 0x0010

#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
// Packs the minimum into the low word and the maximum into the high word of lParam, which leaves
// 16 bits for each. Wider limits need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)

// These arrive in the low word of wParam of WM_HSCROLL or WM_VSCROLL. The high word carries a
// position just for the two thumb codes; otherwise ask with TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// ---- up-down ----

#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080

// The word order is the reverse of TBM_SETRANGE: the upper limit is in the low word and the lower
// limit in the high word. UDM_SETRANGE32 passes full integers, lower in wParam and upper in
// lParam.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  // The proposed change, sent before iPos moves. The handler may alter it, or answer nonzero to
  // refuse the step.
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// ---- date-time picker ----

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
// Includes the DTS_UPDOWN bit (0x9 = 0x8 | 0x1), so a time picker has the up-down arrows without
// asking for them.
#define DTS_TIMEFORMAT 0x0009

#define GDT_ERROR -1
#define GDT_VALID 0
#define GDT_NONE 1

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_SETFORMATW (DTM_FIRST + 50)

#define DTN_FIRST (0U - 740U)
#define DTN_DATETIMECHANGE (DTN_FIRST - 19)

typedef struct tagNMDATETIMECHANGE {
  NMHDR nmhdr;
  // GDT_VALID or GDT_NONE. With GDT_NONE, possible under DTS_SHOWNONE, st holds no chosen date.
  DWORD dwFlags;
  SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// Pins sizes and offsets that callers and controls must agree on; a changed member, type or
// packing stops the build here instead of corrupting messages at run time.
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8 && sizeof(TOOLINFOW) == 72 && TTTOOLINFOW_V2_SIZE == 64, "x86-64");
static_assert(sizeof(NMTTDISPINFOW) == 216 && sizeof(NMUPDOWN) == 32 && sizeof(NMLISTVIEW) == 64, "x86-64");
static_assert(sizeof(NMITEMACTIVATE) == 72 && sizeof(NMLVKEYDOWN) == 30 && offsetof(NMLVKEYDOWN, wVKey) == 24, "x86-64");
static_assert(sizeof(TVITEMW) == 56 && sizeof(NMTREEVIEWW) == 152 && sizeof(NMDATETIMECHANGE) == 48, "x86-64");
#else
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8 && sizeof(TOOLINFOW) == 48 && TTTOOLINFOW_V2_SIZE == 44, "x86");
static_assert(sizeof(NMTTDISPINFOW) == 188 && sizeof(NMUPDOWN) == 20 && sizeof(NMLISTVIEW) == 44, "x86");
static_assert(sizeof(NMITEMACTIVATE) == 48 && sizeof(NMLVKEYDOWN) == 18 && offsetof(NMLVKEYDOWN, wVKey) == 12, "x86");
static_assert(sizeof(TVITEMW) == 40 && sizeof(NMTREEVIEWW) == 104 && sizeof(NMDATETIMECHANGE) == 32, "x86");
#endif

extern "C" {

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
void InitCommonControls(void);

// cInitial is the room reserved at the start, not a count of images present; cGrow is how many
// places are added when the list has to expand.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL ImageList_Destroy(HIMAGELIST himl);
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
int ImageList_GetImageCount(HIMAGELIST himl);
BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
}
// Index -1 means append, and the result is the new image's index or -1 on failure.
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
