// Stand-in for the GDI calls that font substitution makes (device contexts
// and font-family enumeration), until the platform carries GDI. Windows
// names, values and layouts, kept in their own namespace so that they never
// meet the platform's declarations; switching to the platform means dropping
// this file and the `gdishim::` qualifiers.
//
// The fonts a context enumerates come from tables that tests set: one for
// the screen and one per printer name.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf::gdishim {

#define QV_RASTER_FONTTYPE 0x0001
#define QV_DEVICE_FONTTYPE 0x0002
#define QV_TRUETYPE_FONTTYPE 0x0004
#define QV_NTM_PS_OPENTYPE 0x00020000
#define QV_DEFAULT_CHARSET 1
#define QV_GM_ADVANCED 2
#define QV_LF_FULLFACESIZE 64

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct NEWTEXTMETRICW {
  TEXTMETRICW tm;  // the TEXTMETRICW fields, in the same order
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[QV_LF_FULLFACESIZE];
  WCHAR elfStyle[32];
  WCHAR elfScript[32];
};

static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(sizeof(NEWTEXTMETRICEXW) == 100);
static_assert(sizeof(ENUMLOGFONTEXW) == 348);

typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devmode);
BOOL DeleteDC(HDC dc);
int SetGraphicsMode(HDC dc, int mode);
// With an empty lfFaceName: one call per family (its first font). With a
// face name: one call per font of that family. The callback receives an
// ENUMLOGFONTEXW and a NEWTEXTMETRICEXW; answering 0 stops.
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD flags);

// ---- test hooks ----
struct FontEntry {
  std::u16string family;
  std::u16string fullName;
  DWORD fontType = QV_TRUETYPE_FONTTYPE;
  DWORD ntmFlags = 0;
};
void SetScreenFonts(std::vector<FontEntry> fonts);
void SetPrinterFonts(const std::u16string& printerName, std::vector<FontEntry> fonts);
// Contexts made and not yet released or deleted.
int OpenContextCount();
// The graphics mode last set on a context (0 before any).
int GetContextGraphicsMode(HDC dc);

}  // namespace Qvpf::gdishim
