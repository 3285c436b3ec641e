// The common dialogs of "Comdlg32.dll": open and save file, colour and font
// choosers. Implemented in platform/ui; every call is answered from the
// test's script and the structure received is recorded (stand/comdlg.h).
#pragma once

#include "win/gdi.h"
#include "win/types.h"
#include "win/winuser.h"

// Declares the records, flags and error codes through which a program calls the file, colour and
// font choosers. The caller zeroes a record, sets its size and flags, points it at its own buffers
// and passes it to one of the four dialog functions, which write the choice back into the same
// record. A hook procedure can take part while a file dialog is open, receiving CDN_ notifications
// and sending CDM_ messages. A FALSE result covers both cancelling and failing, and
// CommDlgExtendedError tells them apart.
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  // Pairs of null-terminated strings, label then pattern, with one more null ending the list.
  // Without that last null the reader runs past the buffer.
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  // Counts filter pairs from 1, not 0; on return it holds the pair the user chose.
  DWORD nFilterIndex;
  // Used in both directions: its content preselects a name, so it must begin with a null when
  // there is none. nMaxFile gives its size in characters, not bytes.
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  // Character offsets into lpstrFile. For C:\a\b.txt the name starts at 5 and nFileExtension is 7,
  // the character after the dot.
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  // Takes effect when Flags has OFN_ENABLEHOOK; setting the pointer alone is not enough.
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;

typedef struct _OFNOTIFYW {
  NMHDR hdr;
  LPOPENFILENAMEW lpOFN;
  LPWSTR pszFile;
} OFNOTIFYW, *LPOFNOTIFYW;

typedef struct tagCHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  // Typed HWND, unlike the HINSTANCE in the other two dialog records. Both are pointer-sized, so
  // the layout is the same.
  HWND hInstance;
  COLORREF rgbResult;
  // Points to 16 colours owned by the caller, read to fill the custom boxes and written back with
  // the user's edits.
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;

typedef struct tagCHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LPLOGFONTW lpLogFont;
  // In tenths of a point: 120 means 12 points.
  INT iPointSize;
  DWORD Flags;
  COLORREF rgbColors;
  LPARAM lCustData;
  LPCFHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  WORD wReserved;
  // This and nSizeMax apply with CF_LIMITSIZE; a maximum below the minimum is reported as
  // CFERR_MAXLESSTHANMIN.
  INT nSizeMin;
  INT nSizeMax;
} CHOOSEFONTW, *LPCHOOSEFONTW;

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(OPENFILENAMEW) == 152 && sizeof(CHOOSECOLORW) == 72 && sizeof(CHOOSEFONTW) == 104, "x86-64");
#else
static_assert(sizeof(OPENFILENAMEW) == 88 && sizeof(CHOOSECOLORW) == 36 && sizeof(CHOOSEFONTW) == 60, "x86");
#endif

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000

#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0)
#define CDN_SELCHANGE (CDN_FIRST - 1)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2)
// Sent when the user confirms a file. A nonzero answer from the hook, set as the dialog's message
// result, keeps the dialog open.
#define CDN_FILEOK (CDN_FIRST - 5)

// The hook sends these to the parent of its own window, since the hook's dialog is a child of the
// file dialog.
#define CDM_FIRST (WM_USER + 100)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)
#define CDM_HIDECONTROL (CDM_FIRST + 0x0005)

// Items of the file dialog a hook may reach through its parent.
#define edt1 0x0480
#define cmb1 0x0470
#define stc2 0x0441
#define stc3 0x0442
#define lst1 0x0460

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_ANYCOLOR 0x00000100
#define CC_SOLIDCOLOR 0x00000080

#define CF_SCREENFONTS 0x00000001
#define CF_PRINTERFONTS 0x00000002
#define CF_BOTH (CF_SCREENFONTS | CF_PRINTERFONTS)
#define CF_SHOWHELP 0x00000004
#define CF_ENABLEHOOK 0x00000008
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100
#define CF_LIMITSIZE 0x00002000
#define CF_TTONLY 0x00040000

// CommDlgExtendedError
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003
#define CFERR_NOFONTS 0x2001
#define CFERR_MAXLESSTHANMIN 0x2002

extern "C" {
BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn);
// Returns 0 after a plain cancel. Ask straight after a dialog function has returned FALSE, as the
// next dialog call replaces the value.
DWORD CommDlgExtendedError(void);
BOOL ChooseColorW(LPCHOOSECOLORW lpcc);
BOOL ChooseFontW(LPCHOOSEFONTW lpcf);
}
