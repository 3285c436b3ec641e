// The GDI services a printer driver's font code calls: the desktop's device
// context, the installed font families and the charset's code page; and the
// printer device contexts an application prints through.
#pragma once

#include "win/types.h"
#include "win/devmode.h"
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

typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: top-down rows
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO;

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020
#define SP_ERROR (-1)
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Text alignment: the reference point's place on the string.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 44, "BITMAPINFO layout");
static_assert(sizeof(ENUMLOGFONTEXW) == 348, "ENUMLOGFONTEXW layout");
static_assert(sizeof(CHARSETINFO) == 32, "CHARSETINFO layout");

// GetDeviceCaps indices.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113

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

// Printer contexts: `lpszDriver` "WINSPOOL", `lpszDevice` the printer. The
// printer's driver is loaded as its core loads it, its render plug-in
// attached (the module stays loaded for the process), the device mode
// merged through the core and the device enabled. Drawing reaches the
// plug-in's hooks as engine objects; a hook's failure fails the call.
HDC CreateDCW(LPCWSTR lpszDriver, LPCWSTR lpszDevice, LPCWSTR lpszOutput, const DEVMODEW* lpInitData);
BOOL DeleteDC(HDC hdc);
HDC ResetDCW(HDC hdc, const DEVMODEW* lpInitData);
// The spooler's job id, or SP_ERROR.
int StartDocW(HDC hdc, const DOCINFOW* lpdi);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
// What the enabled device told the engine (its GDIINFO): the printable
// area in pixels and millimetres, the resolution, the paper and the
// printable area's offset in pixels; 0 for another index or context.
int GetDeviceCaps(HDC hdc, int index);
// The context's one pen and brush are its DC pen and DC brush (black and
// white at first); the stand-in has no other objects to select.
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL LineTo(HDC hdc, int x, int y);
// Uncompressed 1, 4, 8, 24 and 32-bit images; the lines drawn, or 0.
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);
// Logical fonts (LOGFONTW): realised at TextOutW from the installed
// TrueType faces, the family's closest weight and slant, else the default
// family, with bold or italic simulated when the family lacks them. A
// negative height is the em in device pixels, a positive one the cell
// (ascent + descent), 0 twelve points. A context starts with the stock
// font; a font selected into a context cannot be deleted.
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName);
// Fonts only: the previously selected font, or NULL.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
// Text state of a context: black text on a white, opaque background,
// aligned TA_TOP | TA_LEFT | TA_NOUPDATECP at first. Each answers the
// previous value: CLR_INVALID, 0 and GDI_ERROR on failure.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
// The string in the selected font and the text colour, placed by the
// alignment at (x, y), or at the current position with TA_UPDATECP (which
// then moves along the string); in OPAQUE mode over its cell filled with
// the background colour. Glyphs come from the face's character map (a
// surrogate pair is one glyph), each advanced by its whole-pixel width at
// the font's size.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);

#ifdef __cplusplus
}
#endif
