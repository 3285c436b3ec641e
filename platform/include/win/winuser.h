// Windows with messages: classes and procedure chains, the thread's queue and
// pump, dialogs from templates, focus and input, painting, timers, popup
// menus, metrics, colours, icons and the built-in controls. Implemented in
// platform/ui ("user32.dll"); tests drive it through stand/ui.h.
#pragma once

#include "win/types.h"
#include "win/devmode.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Returns whether the message was handled, not the message's result. That goes into
// DWLP_MSGRESULT, apart from a few messages such as WM_INITDIALOG and the WM_CTLCOLOR group, which
// use the return value directly.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Returning FALSE stops the enumeration.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef WORD ATOM;

// ---- records ----

typedef struct tagMSG {
  // Null for a message posted to the thread and not to a window; DispatchMessageW has no procedure
  // to call for such a message.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  // The cursor in screen coordinates, while lParam of most mouse messages holds client
  // coordinates.
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  // Nonzero when the background has not been erased, which leaves that to the painting code.
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Extra bytes kept for each window and reached with offsets from 0 up. A class used for dialogs
  // needs at least DLGWINDOWEXTRA.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Either a brush or a COLOR_ index plus one cast to a brush. The one is added because
  // COLOR_SCROLLBAR is 0 and would otherwise look like no brush.
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  // For a child window this is the control's ID and not a menu.
  HMENU hMenu;
  HWND hwndParent;
  // The size and position run in the reverse order of the CreateWindowExW parameters, so fill them
  // by name.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagNMHDR {
  // Comes first in the larger notification records, so lParam of WM_NOTIFY can be read as an NMHDR
  // before code tells which record it really is.
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  // (UINT)-1 when a list or combo box has no item to draw; check for it before using it as an
  // index.
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  // Filled in by the receiver of WM_MEASUREITEM, as is itemHeight.
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

typedef struct tagWINDOWPOS {
  // lParam of the two WM_WINDOWPOS messages. A procedure may still change the values during
  // WM_WINDOWPOSCHANGING.
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

typedef struct tagHELPINFO {
  UINT cbSize;
  // HELPINFO_WINDOW or HELPINFO_MENUITEM; it decides whether iCtrlId and hItemHandle refer to a
  // control and its window or to a menu item and its menu.
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;

typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  // Selects the fields that a call reads or writes. The others are ignored, so a forgotten bit
  // loses a value without an error.
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  // When reading text, this goes in as the buffer's capacity and comes back as the text length, so
  // it has to be set again before each call.
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

typedef struct tagCOMBOBOXINFO {
  // The caller sets this to the record's size before asking for the information.
  DWORD cbSize;
  RECT rcItem;
  RECT rcButton;
  DWORD stateButton;
  HWND hwndCombo;
  HWND hwndItem;
  HWND hwndList;
} COMBOBOXINFO, *PCOMBOBOXINFO;

typedef struct tagNONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  // Counted in the fixed size of 504: 24 bytes up to iCaptionHeight, five fonts of 92 bytes and
  // five more integers (24 + 460 + 20).
  int iPaddedBorderWidth;
} NONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;

typedef struct _ICONINFO {
  BOOL fIcon;
  // The hotspot counts for cursors only, that is when fIcon is FALSE.
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  // May be null for a black-and-white image. hbmMask is then twice the height, with the AND mask
  // in the upper half and the XOR mask in the lower.
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// PAINTSTRUCT adds up to 8 + 4 + 16 + 4 + 4 + 32 = 68 bytes and is padded to 72 for its 8-byte
// handle; on x86 the same fields make 64.
static_assert(sizeof(MSG) == 48 && sizeof(PAINTSTRUCT) == 72 && sizeof(WNDCLASSW) == 72, "user records (x86-64)");
static_assert(sizeof(NMHDR) == 24 && sizeof(DRAWITEMSTRUCT) == 64 && sizeof(WINDOWPOS) == 40, "user records (x86-64)");
// COMBOBOXINFO has 40 bytes before its three handles in either build, so it is 40 + 24 = 64 here
// and 40 + 12 = 52 on x86.
static_assert(sizeof(HELPINFO) == 40 && sizeof(MENUITEMINFOW) == 80 && sizeof(COMBOBOXINFO) == 64, "user records");
static_assert(sizeof(MEASUREITEMSTRUCT) == 32 && sizeof(CREATESTRUCTW) == 80, "user records (x86-64)");
#else
static_assert(sizeof(MSG) == 28 && sizeof(PAINTSTRUCT) == 64 && sizeof(WNDCLASSW) == 40, "user records (x86)");
static_assert(sizeof(NMHDR) == 12 && sizeof(DRAWITEMSTRUCT) == 48 && sizeof(WINDOWPOS) == 28, "user records (x86)");
static_assert(sizeof(HELPINFO) == 28 && sizeof(MENUITEMINFOW) == 48 && sizeof(COMBOBOXINFO) == 52, "user records");
static_assert(sizeof(MEASUREITEMSTRUCT) == 24 && sizeof(CREATESTRUCTW) == 48, "user records (x86)");
#endif
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "NONCLIENTMETRICSW layout");

// ---- messages ----

#define WM_NULL 0x0000
// Follows WM_NCCREATE. Returning -1 here makes the creation fail, whereas WM_NCCREATE fails it
// with FALSE.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
// Produced from the window's update region and not stored like a posted message. It keeps coming
// until BeginPaint or a validating call empties the region.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Makes GetMessageW return 0, which ends the usual loop; it is not dispatched to a window.
#define WM_QUIT 0x0012
// A nonzero answer says the background is done; 0 leaves fErase set for BeginPaint.
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
// DefWindowProcW sends WM_MOVE and WM_SIZE from this message, so a procedure that handles it
// without passing it on no longer gets those two.
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// Arrives before WM_CREATE, so code that keeps a pointer from lpCreateParams usually stores it
// here. Messages before this one find no pointer.
#define WM_NCCREATE 0x0081
// The last message a window receives, and so the place to free what belongs to it.
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
// Made by TranslateMessage from WM_KEYDOWN; a loop without that call gets no characters.
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
// lParam is the caller's dwInitParam. Return TRUE to let the dialog choose the focus, or FALSE
// after setting it yourself.
#define WM_INITDIALOG 0x0110
// The low word of wParam is the ID and the high word the notification code. lParam is the
// control's window, or 0 for a menu item.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
// Delivered only when nothing more urgent is waiting, and several elapsed periods can merge into
// one message. Do not count these messages to measure time.
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
#define WM_UNINITMENUPOPUP 0x0125
#define WM_CHANGEUISTATE 0x0127
#define WM_UPDATEUISTATE 0x0128
#define WM_QUERYUISTATE 0x0129
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
// The group runs from 0x0132 to 0x0138. The answer is a brush for the background, which the sender
// of the message does not delete.
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
// Same value as WM_MOUSEFIRST, which only marks the start of the range for message filters.
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
// The position in lParam is in screen coordinates, unlike that of the button messages.
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020E
#define WM_CAPTURECHANGED 0x0215
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_PRINTCLIENT 0x0318
#define WM_THEMECHANGED 0x031A
// Numbers from here up to WM_APP belong to the window class, so the same number means different
// things to different windows. DM_GETDEFID, for one, only makes sense when sent to a dialog.
#define WM_USER 0x0400
#define WM_APP 0x8000

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// The high word of the DM_GETDEFID answer when there is a default button; its ID is in the low
// word.
#define DC_HASDEFID 0x534B

// WM_SIZE
#define SIZE_RESTORED 0

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1

// WM_NCHITTEST
#define HTTRANSPARENT (-1)
// HTTRANSPARENT above is negative, so a hit code taken from a low word must be cast to short
// before it is compared.
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2

// WM_GETDLGCODE
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS, so testing for one also finds the other.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// WM_HELP
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

// mouse key states in wParam
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// ---- window styles ----

#define WS_OVERLAPPED 0x00000000L
#define WS_MAXIMIZEBOX 0x00010000L
// The same bit as WS_MAXIMIZEBOX: a tab stop on a child control, a maximise box on a framed
// window. WS_GROUP and WS_MINIMIZEBOX share a bit in the same way.
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_GROUP 0x00020000L
#define WS_THICKFRAME 0x00040000L
#define WS_SYSMENU 0x00080000L
#define WS_HSCROLL 0x00100000L
#define WS_VSCROLL 0x00200000L
#define WS_DLGFRAME 0x00400000L
#define WS_BORDER 0x00800000L
// Two bits, WS_BORDER and WS_DLGFRAME. Compare (style & WS_CAPTION) with WS_CAPTION, because a
// window with only a border also gives a nonzero result.
#define WS_CAPTION 0x00C00000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_DISABLED 0x08000000L
#define WS_VISIBLE 0x10000000L
#define WS_MINIMIZE 0x20000000L
#define WS_CHILD 0x40000000L
// The top bit of the style, so a style held in a LONG turns negative. Convert to DWORD before
// comparing whole values.
#define WS_POPUP 0x80000000L
// The sum of caption, system menu, thick frame and both boxes: C00000 + 80000 + 40000 + 20000 +
// 10000 in hexadecimal.
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_POPUPWINDOW 0x80880000L
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
// Mirrors the window, so client x grows from the right edge to the left.
#define WS_EX_LAYOUTRTL 0x00400000L
// Lets dialog keyboard navigation go into the children of a nested window.
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Without this style the second click of a double click arrives as another button-down message.
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The cast turns the pattern into the smallest int; without it the literal is an unsigned number.
#define CW_USEDEFAULT ((int)0x80000000)

// ---- window data ----

#define GWLP_WNDPROC (-4)
// Negative indexes address the window's built-in data, while indexes from 0 up address the extra
// bytes of cbWndExtra.
#define GWLP_HINSTANCE (-6)
// For a top-level window this is the owner. Use SetParent to change the parent of a child.
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA

#define DWLP_MSGRESULT 0
// Offsets follow the pointer size: 8 and then 16 for DWLP_USER in a 64-bit build, 4 and 8 in a
// 32-bit one. Use the names, never the numbers.
#define DWLP_DLGPROC (DWLP_MSGRESULT + sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + sizeof(DLGPROC))
// Covers the three dialog slots in both builds; in the 64-bit one they end at 16 + 8 = 24.
#define DLGWINDOWEXTRA 30

#define GCL_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCLP_HICONSM (-34)
#define GCW_ATOM (-32)

#define GA_PARENT 1
// Walks up through parents only, whereas GA_ROOTOWNER also follows owners, from a dialog to the
// window that owns it for example.
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
// Shows the window without making it active, as does SW_SHOWNA; SW_SHOW activates it.
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// Most of these flags switch something off. With flags of 0, SetWindowPos moves, sizes, reorders
// and activates the window in one call.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Needed after a change to the frame styles with SetWindowLongW; without it the old frame size
// stays in use.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

#define HWND_TOP ((HWND)0)
// HWND_TOP is 0, so a null insert-after handle means the top and not "leave as is"; for that, pass
// SWP_NOZORDER.
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
// Used as the parent of a window that only receives messages. It is not a place in the window
// order like the values above.
#define HWND_MESSAGE ((HWND)-3)
#define HWND_BROADCAST ((HWND)0xffff)

#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004

// ---- queue ----

#define PM_NOREMOVE 0x0000
// Does not take out a WM_PAINT whose window still has an update region, so a loop that only peeks
// must still dispatch it.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
// Adds up to 0x7F, which is each of the QS_ bits above.
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE)

// ---- painting ----

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
// The opposite of RDW_INVALIDATE: it removes the area from the update region.
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
// Paints before the call returns, without waiting for the queue to run empty.
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// ---- keys ----

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key. Its presses arrive as WM_SYSKEYDOWN and not as WM_KEYDOWN.
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// Page Up; VK_NEXT is Page Down.
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F4 0x73

// ---- dialogs ----

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
// Both bits together, 0x48, so test with == after masking. DS_SETFONT also says that the template
// carries font data.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// ---- buttons ----

#define BS_PUSHBUTTON 0x00000000L
// The button kinds up to BS_OWNERDRAW are numbers and not bits: 3 is BS_AUTOCHECKBOX, not a mix of
// 1 and 2. Mask with BS_TYPEMASK and compare.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
// The AUTO kinds change their own check mark on a click; with the plain kinds the parent has to do
// it.
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// BS_LEFT and BS_RIGHT together, so a test for either bit alone also matches centred text.
#define BS_CENTER 0x00000300L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
// Without this style a button does not send BN_SETFOCUS and BN_KILLFOCUS to its parent.
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// Together with BST_FOCUS it is reported by BM_GETSTATE, beside the check value in the low two
// bits. Mask with 3 to get the check value alone.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
// Acts like a mouse click, so the parent receives BN_CLICKED. BM_SETCHECK changes the mark without
// that notice.
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

// Also the high word of a WM_COMMAND from a menu; a nonzero lParam tells that it came from a
// button.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// ---- statics ----

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// The static kinds are numbers in the low five bits; mask before comparing, as with buttons.
#define SS_TYPEMASK 0x0000001FL
// Without this style an ampersand in the text is not shown but underlines the next character,
// which matters for file names.
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
// Returns the image that was set before, which is the caller's chance to free it.
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

// ---- edits ----

#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
// 0 and -1 select the whole text, and a start of -1 removes the selection.
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
// The same message under a second name, so only one of them can be a case label.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// Sent after the new text is shown, while EN_UPDATE comes before. A handler that sets the text
// again triggers another notice, so it needs a guard against recursion.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

// ---- combo boxes ----

#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// Holds both bits of the two kinds above. A test for CBS_DROPDOWN alone is true here too; compare
// the low two bits.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
// Matters for owner-drawn boxes: without it CB_ADDSTRING stores lParam itself as the item's data
// and copies no text.
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CBS_DISABLENOSCROLL 0x0800L

#define CB_OKAY 0
// Also what CB_GETITEMDATA returns for an item whose stored data is -1, so such data cannot be
// told from an error.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)

#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
// Returns the index of the new item. In a sorted box that need not be the last one, so use the
// returned index for CB_SETITEMDATA.
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Takes no buffer size. Ask for CB_GETLBTEXTLEN first and allow one more character for the
// terminator.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
// -1 clears the selection. No CBN_SELCHANGE is sent for it, so code that depends on the choice
// must be called by hand.
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_SETEXTENDEDUI 0x0155
#define CB_GETEXTENDEDUI 0x0156
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_GETTOPINDEX 0x015B
#define CB_SETTOPINDEX 0x015C
#define CB_GETDROPPEDWIDTH 0x015F
#define CB_SETDROPPEDWIDTH 0x0160
#define CB_INITSTORAGE 0x0161
#define CB_GETCOMBOBOXINFO 0x0164
#define CB_SETMINVISIBLE 0x1701
#define CB_GETMINVISIBLE 0x1702

// Arrives as 0xFFFF in the high word of wParam; cast that word to short before comparing with this
// or with LBN_ERRSPACE.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
// The choice was accepted; CBN_SELENDCANCEL says it should be dropped, even if CBN_SELCHANGE was
// sent.
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// ---- list boxes ----

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_NOSEL 0x4000L
// Includes general window styles beside the list box ones, so it also brings a border and a scroll
// bar.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
// For list boxes with multiple selection; LB_SETCURSEL serves those with a single one.
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_ITEMFROMPOINT 0x01A9
#define LB_GETLISTBOXINFO 0x01B2

#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- owner draw ----

#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5

#define ODA_DRAWENTIRE 0x0001
// Only the selection changed, and ODA_FOCUS likewise reports only the focus; the drawing code may
// then skip the rest of the item.
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004

#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
// The item is drawn in the box's own field and not in the dropped list.
#define ODS_COMBOBOXEDIT 0x1000

// ---- scroll bars ----

#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3

#define SB_LINEUP 0
// The horizontal names repeat the vertical values, so one switch serves both messages but cannot
// list both names.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
// Sent repeatedly while the thumb is dragged; SB_THUMBPOSITION comes once at the end. The position
// in the high word of wParam has only 16 bits.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

// ---- menus ----

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
// Covers type and text in one bit; do not combine it with MIIM_STRING, MIIM_BITMAP or MIIM_FTYPE,
// which split the same data.
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define MFT_STRING 0x00000000L
#define MFT_BITMAP 0x00000004L
#define MFT_MENUBARBREAK 0x00000020L
#define MFT_MENUBREAK 0x00000040L
#define MFT_OWNERDRAW 0x00000100L
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR 0x00000800L
#define MFT_RIGHTORDER 0x00002000L

#define MFS_ENABLED 0x00000000L
#define MFS_UNCHECKED 0x00000000L
#define MFS_UNHILITE 0x00000000L
// Both MF_GRAYED and MF_DISABLED, 1 | 2. The flags with value 0 near it cannot be tested with &;
// they mean that the opposite bit is clear.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED 0x00000008L
#define MFS_HILITE 0x00000080L
#define MFS_DEFAULT 0x00001000L

#define MF_BYCOMMAND 0x00000000L
#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
// Changes what the item number means: a position counted from 0 in place of a command ID. Leaving
// it out searches for an ID.
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_DEFAULT 0x00001000L

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
// Makes TrackPopupMenu return the chosen ID instead of TRUE, with 0 when nothing was chosen. Give
// no item the ID 0 when using it.
#define TPM_RETURNCMD 0x0100L

// ---- metrics and colours ----

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// The width of a vertical scroll bar; SM_CYHSCROLL is the height of a horizontal one.
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_CMONITORS 80
#define SM_REMOTESESSION 0x1000

#define SPI_GETWORKAREA 0x0030
// Fills a NONCLIENTMETRICSW, whose cbSize must be set before the call.
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETICONTITLELOGFONT 0x001F

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
// The index 25 is not defined, so a table indexed by these values needs 31 slots up to
// COLOR_MENUBAR, one of them unused.
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

// ---- images, icons and cursors ----

#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_VGACOLOR 0x00000080
#define LR_LOADMAP3DCOLORS 0x00001000
#define LR_CREATEDIBSECTION 0x00002000
// The system keeps the image and returns it again for the same request, so the caller must not
// destroy it. Without this flag the caller owns the loaded image.
#define LR_SHARED 0x00008000

// The same number as IDI_APPLICATION. The resource type tells the two apart, so each must go
// through its own load function, with a null instance for these system images.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

#ifndef ERROR_INVALID_WINDOW_HANDLE
// The guards in this block let another header define the same code first without a conflict.
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_INVALID_MENU_HANDLE
#define ERROR_INVALID_MENU_HANDLE 1401L
#endif
#ifndef ERROR_INVALID_CURSOR_HANDLE
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#endif
#ifndef ERROR_INVALID_ICON_HANDLE
#define ERROR_INVALID_ICON_HANDLE 1414L
#endif
#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#endif
#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460L
#endif

// Puts a 16-bit atom where a class name is expected. Such a pointer lies below 0x10000 and must
// not be read as text, so code taking a class name has to check for it first.
#define MAKEINTATOM(i) ((LPCWSTR)((ULONG_PTR)((WORD)(i))))
#define GET_WM_COMMAND_ID(wp, lp) LOWORD(wp)

extern "C" {

// classes
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
// Fails while windows of the class still exist, so destroy those first.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex);
ULONG_PTR SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
DWORD GetClassLongW(HWND hWnd, int nIndex);
// Only 32 bits wide. For a procedure or handle in a 64-bit build use SetClassLongPtrW, or the
// upper half is lost.
DWORD SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong);

// the window tree
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Destroys the children as well, and must be called on the thread that created the window.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
// Returns the owner for an owned popup window. GetAncestor with GA_PARENT gives the real parent.
HWND GetParent(HWND hWnd);
// Does not touch WS_CHILD or WS_POPUP; the caller has to change those styles itself.
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
HWND GetAncestor(HWND hwnd, UINT gaFlags);
HWND GetWindow(HWND hWnd, UINT uCmd);
HWND GetDesktopWindow(void);
HWND GetActiveWindow(void);
HWND SetActiveWindow(HWND hWnd);
HWND GetForegroundWindow(void);
BOOL SetForegroundWindow(HWND hWnd);
// Goes down into children of children, while FindWindowExW looks at direct children only.
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);
HWND WindowFromPoint(POINT Point);
HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);

// window data
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
// Does not count the terminator, and can be more than the actual length, so use it to size a
// buffer and take the length from GetWindowTextW.
int GetWindowTextLengthW(HWND hWnd);
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
// Returns the previous value, which may rightly be 0. To recognise a failure, clear the last error
// first and check it afterwards.
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG GetWindowLongW(HWND hWnd, int nIndex);
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
HANDLE GetPropW(HWND hWnd, LPCWSTR lpString);
// Returns the stored handle without freeing it. Remove each property before the window is gone.
HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString);

// state
BOOL IsWindowVisible(HWND hWnd);
// Looks at the window's own state and not at its parents', whereas IsWindowVisible takes the
// parents into account.
BOOL IsWindowEnabled(HWND hWnd);
// The result tells whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
// Returns whether the window was visible before; 0 is no failure.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
HWND SetFocus(HWND hWnd);
HWND GetFocus(void);
HWND SetCapture(HWND hWnd);
// Must follow each SetCapture, or mouse input keeps going to the one window. WM_CAPTURECHANGED
// tells a window that it lost the capture in another way.
BOOL ReleaseCapture(void);
HWND GetCapture(void);
BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int X, int Y);
// Negative while the key is down; the lowest bit is the toggle state of keys such as Caps Lock. It
// reflects the messages read so far, while GetAsyncKeyState asks for the state now.
SHORT GetKeyState(int nVirtKey);
SHORT GetAsyncKeyState(int vKey);

// geometry
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// The left and top are 0, so right and bottom are the width and height.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// A null window stands for the screen. A RECT can be passed as two points, which also handles
// mirrored windows; converting its corners one at a time would leave left and right swapped.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow);

// rectangles
BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
BOOL SetRectEmpty(LPRECT lprc);
BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
BOOL InflateRect(LPRECT lprc, int dx, int dy);
BOOL OffsetRect(LPRECT lprc, int dx, int dy);
// When the two do not overlap, the result is set empty and the call returns 0.
BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// An empty rectangle is ignored and does not stretch the result to its corner.
BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL IsRectEmpty(const RECT* lprc);
// Left and top count as inside, right and bottom do not: with 0 to 10, x = 9 is in and x = 10 is
// out.
BOOL PtInRect(const RECT* lprc, POINT pt);
BOOL EqualRect(const RECT* lprc1, const RECT* lprc2);

// messages
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so lParam must not point to the caller's local variables.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
// A BOOL with three outcomes: 0 for WM_QUIT, -1 for an error, otherwise a message. Loop while the
// result is greater than 0, since -1 would pass as true.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
BOOL TranslateMessage(const MSG* lpMsg);
// When this returns TRUE the message is already dealt with and must not go through
// TranslateMessage and DispatchMessageW again.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
DWORD GetQueueStatus(UINT flags);
// Wakes for new input only. Messages that an earlier peek saw and left in the queue do not count,
// so empty the queue before waiting.
BOOL WaitMessage(void);
// Use this to reach the procedure replaced by subclassing; the stored value may be a handle and
// not a function that can be called directly.
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
DWORD GetMessageTime(void);
DWORD GetMessagePos(void);
BOOL InSendMessage(void);

// timers (WM_TIMER on the injectable clock)
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// Does not remove a WM_TIMER that is already in the queue, so the handler must cope with a late
// one.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// dialogs: templates are QV_DIALOG_TEMPLATE resources (stand/modules.h)
HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Returns only after EndDialog, with the value given there; -1 reports that the dialog could not
// be made.
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Only marks the dialog as finished; it closes after the dialog procedure returns. A dialog from
// CreateDialogParamW needs DestroyWindow instead.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
// For window procedures of a private dialog class. It calls the DLGPROC itself, so calling it from
// a DLGPROC would recurse.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// 0 is also a valid number, so lpTranslated is needed to tell it from text that could not be read.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Clears each button from the first ID to the last and then checks one, so the IDs of a group must
// be consecutive.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Converts dialog units, which are a quarter of the font's average width and an eighth of its
// height. With a 6 by 13 font, 50 units across are 50 * 6 / 4 = 75 pixels and 16 down are 16 * 13
// / 8 = 26.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
LONG GetDialogBaseUnits(void);

// painting
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
// Must follow each BeginPaint and takes the same record; the HDC in it is not valid afterwards.
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A null rectangle means the whole client area. The area is only added to the update region, and
// painting comes later with WM_PAINT.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// Sends WM_PAINT straight to the procedure, past the queue, and does nothing when the update
// region is empty.
BOOL UpdateWindow(HWND hWnd);
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);

// menus (TrackPopupMenu is answered from the test's script)
HMENU CreatePopupMenu(void);
HMENU CreateMenu(void);
// Destroys the submenus as well, so a submenu still needed must be taken out with RemoveMenu
// first.
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);
BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi);
// With MF_POPUP uIDNewItem is the submenu's handle, which is why it is as wide as a pointer.
BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii);
BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii);
int GetMenuItemCount(HMENU hMenu);
// Returns (UINT)-1 for an item that opens a submenu, since it has no command ID.
UINT GetMenuItemID(HMENU hMenu, int nPos);
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
// Returns the previous check state, or (DWORD)-1 when there is no such item.
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Takes an item out but leaves its submenu alive for the caller to destroy, while DeleteMenu
// destroys the submenu too.
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
HMENU GetSubMenu(HMENU hMenu, int nPos);
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);
BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPVOID lptpm);

// metrics and colours
int GetSystemMetrics(int nIndex);
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// 0 is both black and the answer for an unknown index, so the result cannot serve as an error
// check.
DWORD GetSysColor(int nIndex);
// The brush belongs to the system and must not be deleted.
HBRUSH GetSysColorBrush(int nIndex);
UINT GetDpiForWindow(HWND hwnd);
UINT GetDpiForSystem(void);
UINT GetDoubleClickTime(void);

// icons and cursors (resources of RT_GROUP_ICON 14 / RT_ICON 3)
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// Returns the previous cursor. It lasts only until the next mouse move unless the window handles
// WM_SETCURSOR or its class has no cursor.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor(void);
BOOL DestroyIcon(HICON hIcon);
BOOL DestroyCursor(HCURSOR hCursor);
// Creates new bitmaps for hbmMask and hbmColor, which the caller has to delete after each call.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
HICON CopyIcon(HICON hIcon);
// Reports through the HRESULT and not the last error; the icon in phico is the caller's to
// destroy. It prefers shrinking a larger image to stretching a smaller one.
HRESULT LoadIconWithScaleDown(HINSTANCE hinst, LPCWSTR pszName, int cx, int cy, HICON* phico);

// controls
BOOL GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO pcbi);
DWORD GetListBoxInfo(HWND hwnd);

BOOL MessageBeep(UINT uType);
}
