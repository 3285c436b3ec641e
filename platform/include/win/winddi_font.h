// The graphics engine's font objects as a printer driver sees them: the font
// metrics a driver offers for its device fonts, the glyph set, kerning
// pairs, glyph and device metrics, the font object with its transform, and
// the logical font of the device information. Layouts are those of the
// engine on both machines.
#pragma once

#include <cstddef>

#include "win/devmode.h"
#include "win/types.h"
#include "win/winddi_draw.h"

typedef LONG PTRDIFF;  // the engine's offsets are 32-bit on both machines
typedef SHORT FWORD;
typedef USHORT FSHORT;

#define HGLYPH_INVALID ((HGLYPH)-1)

typedef struct _POINTE {
  FLOATL x;
  FLOATL y;
} POINTE;

typedef struct _POINTQF {
  LARGE_INTEGER x;
  LARGE_INTEGER y;
} POINTQF;

typedef struct _FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
} FD_XFORM;

typedef struct tagPANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
} PANOSE;

typedef struct _IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
#if UINTPTR_MAX > 0xFFFFFFFFu
  PVOID Align;
#endif
} IFIMETRICS, *PIFIMETRICS;

// flInfo bits
#define FM_INFO_TECH_BITMAP 0x00000001
#define FM_INFO_1BPP 0x00000010
#define FM_INFO_INTEGER_WIDTH 0x00000800
#define FM_INFO_CONSTANT_WIDTH 0x00001000
#define FM_INFO_NOT_CONTIGUOUS 0x00002000
#define FM_INFO_ARB_XFORMS 0x00010000
#define FM_INFO_RIGHT_HANDED 0x00080000
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000
#define FM_INFO_DBCS_FIXED_PITCH 0x10000000

typedef struct _FONTDIFF {
  BYTE jReserved1;
  BYTE jReserved2;
  BYTE jReserved3;
  BYTE bWeight;
  USHORT usWinWeight;
  FSHORT fsSelection;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  POINTL ptlCaret;
} FONTDIFF;

typedef struct _FONTSIM {
  PTRDIFF dpBold;
  PTRDIFF dpItalic;
  PTRDIFF dpBoldItalic;
} FONTSIM;

typedef struct _FD_KERNINGPAIR {
  WCHAR wcFirst;
  WCHAR wcSecond;
  FWORD fwdKern;
} FD_KERNINGPAIR;

typedef struct _FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
} FD_DEVICEMETRICS;

typedef struct _GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
} GLYPHBITS;

typedef union _GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
} GLYPHDEF;

typedef struct _GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
} GLYPHDATA;

// WCRUN and FD_GLYPHSET are in win/winddi.h.

typedef struct _FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
} FONTOBJ;

typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
} GLYPHPOS;

typedef struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
} STROBJ;

#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_GLYPHINDEX_TEXT 0x00000100

#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000

#define FO_GLYPHBITS 1
#define FO_PATHOBJ 2

#define DDI_ERROR 0xFFFFFFFF

#define QFT_LIGATURES 1
#define QFT_KERNPAIRS 2
#define QFT_GLYPHSET 3

#define QFD_GLYPHANDBITMAP 1
#define QFD_GLYPHANDOUTLINE 2
#define QFD_MAXEXTENTS 3


#define XF_LTOL 0
#define XF_INV_LTOL 1
#define XF_LTOFX 2
#define XF_INV_FXTOL 3

static_assert(sizeof(POINTE) == 8, "POINTE layout");
static_assert(sizeof(POINTQF) == 16, "POINTQF layout");
static_assert(sizeof(PANOSE) == 10, "PANOSE layout");
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44, "IFIMETRICS layout");
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56, "IFIMETRICS layout");
static_assert(offsetof(IFIMETRICS, chFirstChar) == 108, "IFIMETRICS layout");
static_assert(offsetof(IFIMETRICS, ptlBaseline) == 120, "IFIMETRICS layout");
static_assert(offsetof(IFIMETRICS, achVendId) == 160, "IFIMETRICS layout");
static_assert(offsetof(IFIMETRICS, panose) == 172, "IFIMETRICS layout");
static_assert(sizeof(FONTDIFF) == 20, "FONTDIFF layout");
static_assert(sizeof(FONTSIM) == 12, "FONTSIM layout");
static_assert(sizeof(FD_KERNINGPAIR) == 6, "FD_KERNINGPAIR layout");
static_assert(sizeof(FD_DEVICEMETRICS) == 124, "FD_DEVICEMETRICS layout");
static_assert(offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92, "FD_DEVICEMETRICS layout");
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW layout");
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(IFIMETRICS) == 192, "IFIMETRICS layout");
static_assert(sizeof(GLYPHDATA) == 64, "GLYPHDATA layout");
static_assert(sizeof(FONTOBJ) == 64, "FONTOBJ layout");
static_assert(sizeof(GLYPHPOS) == 24, "GLYPHPOS layout");
static_assert(sizeof(STROBJ) == 48, "STROBJ layout");
#else
static_assert(sizeof(IFIMETRICS) == 184, "IFIMETRICS layout");
static_assert(sizeof(GLYPHDATA) == 64, "GLYPHDATA layout");
static_assert(sizeof(FONTOBJ) == 44, "FONTOBJ layout");
static_assert(sizeof(GLYPHPOS) == 16, "GLYPHPOS layout");
static_assert(sizeof(STROBJ) == 36, "STROBJ layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The font's notional-to-device transform; null for an unknown font object.
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// The TrueType file of the font's face and its size; null when there is none.
PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
// The metrics of the font's face; null for an unknown font object.
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
// Applies the transform to `cPoints` points: XF_LTOL and XF_INV_LTOL on
// POINTL, XF_LTOFX from POINTL to 28.4 POINTFIX. FALSE for another mode or
// an unknown or singular transform.
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);
// The glyph data of one glyph handle (`cGlyph` 1): mode FO_GLYPHBITS gives
// a GLYPHDATA whose bitmap (one bit a pixel, rows of (cx + 7) / 8 bytes,
// most significant bit first) is drawn at the font's size and orientation,
// its origin the offset of the top-left pixel from the glyph's origin.
// The data stays valid until the next call for the font object. 1, or 0
// for another mode, an unknown font or glyph.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);
// Restarts the glyph batches of a string whose positions are not all held
// in `pgp`.
VOID STROBJ_vEnumStart(STROBJ* pstro);
// The next batch of glyph positions and its count: TRUE while batches
// follow, FALSE with the last one (or none), DDI_ERROR for bad arguments.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
// Converts UTF-16 to the system's ANSI code page, at most `MaxBytesInMultiByteString`
// bytes; the count written goes to `BytesInMultiByteString`.
VOID EngUnicodeToMultiByteN(LPSTR MultiByteString, ULONG MaxBytesInMultiByteString,
                            ULONG* BytesInMultiByteString, PWSTR UnicodeString, ULONG BytesInUnicodeString);

#ifdef __cplusplus
}
#endif
