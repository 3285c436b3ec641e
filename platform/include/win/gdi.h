// The GDI services a printer driver's font code calls: the desktop's device
// context, the installed font families and the charset's code page.
#pragma once

#include "win/types.h"
#include "win/winddi_font.h"

#define TRUETYPE_FONTTYPE 0x0004
#define DEVICE_FONTTYPE 0x0002
#define RASTER_FONTTYPE 0x0001
#define DEFAULT_CHARSET 1
#define TCI_SRCCHARSET 1
#define TCI_SRCCODEPAGE 2
#define LF_FULLFACESIZE 64

typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW;

typedef struct tagFONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
} FONTSIGNATURE;

typedef struct tagCHARSETINFO {
  UINT ciCharset;
  UINT ciACP;
  FONTSIGNATURE fs;
} CHARSETINFO, *LPCHARSETINFO;

struct tagTEXTMETRICW;
typedef struct tagTEXTMETRICW TEXTMETRICW;
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

static_assert(sizeof(ENUMLOGFONTEXW) == 348, "ENUMLOGFONTEXW layout");
static_assert(sizeof(CHARSETINFO) == 32, "CHARSETINFO layout");

#ifdef __cplusplus
extern "C" {
#endif

// NULL gives the desktop's context; the stand-in has no window contexts.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
// Calls the procedure once per installed family (the face name of
// `lpLogfont` empty) or once per face of the named family; the last value
// the procedure returned, 1 when it was not called, 0 without a context.
int EnumFontFamiliesExW(HDC hdc, LOGFONTW* lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD dwFlags);
// TCI_SRCCHARSET: `lpSrc` carries the charset value; TCI_SRCCODEPAGE: the
// code page.
BOOL TranslateCharsetInfo(DWORD* lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags);

#ifdef __cplusplus
}
#endif
