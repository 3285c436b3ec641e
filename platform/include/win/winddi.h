// The graphics engine's driver interface as a printer driver sees it: the
// hook table a driver hands the engine, the device and surface records the
// engine fills or passes, the objects the drawing hooks receive, palettes
// and the default glyph set. Layouts are the Windows ones in both builds.
#pragma once

#include "win/devmode.h"
#include "win/types.h"
#include "win/winddi_path.h"

// Fixes the binary contract between the graphics engine and a printer driver. The driver hands
// over a counted table of index and function pairs, describes its device in GDIINFO and DEVINFO,
// and then receives surfaces, brushes, colour translations and line attributes in its drawing
// hooks. Both sides read these records directly, so field order and width matter, and the static
// assertions stop the build when a layout drifts on either pointer size. The functions at the end
// create palettes and glyph sets and manage engine memory.
typedef LONG LDECI4;  // a fixed-point value with four decimals
typedef ULONG HGLYPH;
// The low byte is the raster operation where the mask is set and the next byte the one where it is
// clear; 0xCCCC copies the source in both cases.
typedef ULONG ROP4;
typedef ULONG IDENT;
// These structs are only declared, which makes each handle a distinct pointer type: passing an
// HSURF for an HDEV fails to compile.
struct DHSURF__;
typedef struct DHSURF__* DHSURF;
struct DHPDEV__;
typedef struct DHPDEV__* DHPDEV;
struct HDEV__;
typedef struct HDEV__* HDEV;
struct HSURF__;
typedef struct HSURF__* HSURF;

// A placeholder signature that lets hooks of different shapes share one table. A pointer must be
// cast back to the hook's real type before it is called.
typedef LONG_PTR (*PFN)();

// ---- The hook table ----

typedef struct _DRVFN {
  // One of the INDEX_ values below. It identifies the hook, so an entry's position in the table
  // carries no meaning.
  ULONG iFunc;
  PFN pfn;
} DRVFN, *PDRVFN;

typedef struct _DRVENABLEDATA {
  ULONG iDriverVersion;
  // Number of entries at pdrvfn; nothing in the table itself marks its end.
  ULONG c;
  DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_NT5 0x00030000

// The numbering has gaps (9, 21, 36, 39 and 63 are absent), so an array indexed by these values
// needs 77 slots, not one per name.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvAssertMode 5L
#define INDEX_DrvOffset 6L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvCreateDeviceBitmap 10L
#define INDEX_DrvDeleteDeviceBitmap 11L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvDitherColor 13L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvSetPalette 22L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvDrawEscape 25L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvSetPointerShape 29L
#define INDEX_DrvMovePointer 30L
#define INDEX_DrvLineTo 31L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvSynchronize 38L
#define INDEX_DrvSaveScreenBits 40L
#define INDEX_DrvGetModes 41L
#define INDEX_DrvFree 42L
#define INDEX_DrvDestroyFont 43L
#define INDEX_DrvQueryFontCaps 44L
#define INDEX_DrvLoadFontFile 45L
#define INDEX_DrvUnloadFontFile 46L
#define INDEX_DrvFontManagement 47L
#define INDEX_DrvQueryTrueTypeTable 48L
#define INDEX_DrvQueryTrueTypeOutline 49L
#define INDEX_DrvGetTrueTypeFile 50L
#define INDEX_DrvQueryFontFile 51L
#define INDEX_DrvMovePanning 52L
#define INDEX_DrvQueryAdvanceWidths 53L
#define INDEX_DrvSetPixelFormat 54L
#define INDEX_DrvDescribePixelFormat 55L
#define INDEX_DrvSwapBuffers 56L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_DrvGetDirectDrawInfo 59L
#define INDEX_DrvEnableDirectDraw 60L
#define INDEX_DrvDisableDirectDraw 61L
#define INDEX_DrvQuerySpoolType 62L
#define INDEX_DrvIcmCreateColorTransform 64L
#define INDEX_DrvIcmDeleteColorTransform 65L
#define INDEX_DrvIcmCheckBitmapBits 66L
#define INDEX_DrvIcmSetDeviceGammaRamp 67L
#define INDEX_DrvGradientFill 68L
#define INDEX_DrvStretchBltROP 69L
#define INDEX_DrvPlgBlt 70L
#define INDEX_DrvAlphaBlend 71L
#define INDEX_DrvSynthesizeFont 72L
#define INDEX_DrvGetSynthesizedFontFiles 73L
#define INDEX_DrvTransparentBlt 74L
#define INDEX_DrvQueryPerBandInfo 75L
#define INDEX_DrvQueryDeviceSupport 76L

// Drawing calls the driver takes over from the engine.
#define HOOK_BITBLT 0x00000001
// These bits are unrelated to the INDEX_ numbers: stretching is bit 1 here but index 20 in the
// hook table.
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_MOVEPANNING 0x00000800
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_STRETCHBLTROP 0x00002000
#define HOOK_SYNCHRONIZEACCESS 0x00004000
#define HOOK_TRANSPARENTBLT 0x00008000
#define HOOK_ALPHABLEND 0x00010000
#define HOOK_GRADIENTFILL 0x00020000

// ---- Device capabilities ----

#define GCAPS_BEZIERS 0x00000001
// The GCAPS_ bits belong in DEVINFO.flGraphicsCaps; flGraphicsCaps2 is a separate word.
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_HORIZSTRIKE 0x00000040
#define GCAPS_VERTSTRIKE 0x00000080
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_VECTORFONT 0x00000200
#define GCAPS_MONO_DITHER 0x00000400
#define GCAPS_ASYNCCHANGE 0x00000800
#define GCAPS_ASYNCMOVE 0x00001000
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_DIRECTDRAW 0x00004000
#define GCAPS_ARBRUSHOPAQUE 0x00008000
#define GCAPS_PANNING 0x00010000
#define GCAPS_HIGHRESTEXT 0x00040000
#define GCAPS_PALMANAGED 0x00080000
#define GCAPS_DITHERONREALIZE 0x00200000
#define GCAPS_NO64BITMEMACCESS 0x00400000
#define GCAPS_FORCEDITHER 0x00800000
#define GCAPS_GRAY16 0x01000000
#define GCAPS_ICM 0x02000000
#define GCAPS_CMYKCOLOR 0x04000000
#define GCAPS_LAYERED 0x08000000
#define GCAPS_ARBRUSHTEXT 0x10000000
#define GCAPS_SCREENPRECISION 0x20000000
#define GCAPS_FONT_RASTERIZER 0x40000000
#define GCAPS_NUIDTHREADS 0x80000000

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

// Bitmap formats (DEVINFO.iDitherFormat, SURFOBJ.iBitmapFormat).
#define BMF_1BPP 1L
// Format codes, not bit counts: an 8-bit surface is 3 and a 32-bit one is 6.
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_JPEG 9L
#define BMF_PNG 10L

#define HT_FLAG_SQUARE_DEVICE_PEL 0x00000001
#define HT_FLAG_HAS_BLACK_DYE 0x00000002
// Numbered separately from the BMF_ codes: 8 bits a pixel is 4 here but 3 there, so a GDIINFO
// halftone format must not be copied into a bitmap format field.
#define HT_FORMAT_1BPP 0
#define HT_FORMAT_4BPP 2
#define HT_FORMAT_4BPP_IRGB 3
#define HT_FORMAT_8BPP 4
#define HT_FORMAT_16BPP 5
#define HT_FORMAT_24BPP 6
#define HT_FORMAT_32BPP 7

typedef struct _CIECHROMA {
  // With four implied decimals, a coordinate of 0.3127 is stored as 3127.
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
} CIECHROMA;

typedef struct _COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  // Also LDECI4, so a gamma of 2.2 is stored as 22000.
  LDECI4 RedGamma;
  LDECI4 GreenGamma;
  LDECI4 BlueGamma;
  LDECI4 MagentaInCyanDye;
  LDECI4 YellowInCyanDye;
  LDECI4 CyanInMagentaDye;
  LDECI4 YellowInMagentaDye;
  LDECI4 CyanInYellowDye;
  LDECI4 MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;

typedef struct _GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  // The 22 four-byte fields before this one put it at offset 88 in both builds.
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  // Offset 280 is a multiple of eight, so the pointers start at the same place in both builds. The
  // fields after them do not: flShadeBlend is at 304 with 64-bit pointers and at 292 with 32-bit
  // ones.
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;

typedef struct _DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  // The handle follows 292 bytes of fields, so a 64-bit build inserts four bytes of padding to
  // reach 296.
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

// ---- Objects the drawing hooks receive ----

#define ED_ABORTDOC 1

#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// These are flags for SURFOBJ.fjBitmap despite sharing a prefix with the format codes; BMF_TOPDOWN
// and BMF_1BPP are both 1.
#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020
#define BMF_WINDOW_BLT 0x0040

typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  // Address of the top scan line, which differs from pvBits in a bottom-up bitmap. With 100 rows
  // of 80 bytes stored bottom-up, it is pvBits + 7920.
  PVOID pvScan0;
  // Signed step from one scan line to the next one down, so row y starts at pvScan0 + y * lDelta.
  // It is negative for bottom-up bitmaps; treating it as unsigned breaks the address arithmetic.
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ;

#define BR_DEVICE_ICM 0x01
#define BR_HOST_ICM 0x02
#define BR_CMYKCOLOR 0x04
#define BR_ORIGCOLOR 0x08

typedef struct _BRUSHOBJ {
  // 0xFFFFFFFF means the brush is not a solid colour, and its pattern must then be had through
  // BRUSHOBJ_pvGetRbrush.
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ;

#define XO_TRIVIAL 0x00000001
// With this flag pulXlate can be indexed directly by source colour, up to cEntries; without it,
// non-trivial colours go through XLATEOBJ_iXlate.
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define XO_DEVICE_ICM 0x00000010
#define XO_HOST_ICM 0x00000020

#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
#define PAL_CMYK 0x00000010

typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
} XLATEOBJ;

typedef struct _XFORMOBJ {
  // Holds no matrix; the coefficients are read with XFORMOBJ_iGetXform.
  ULONG ulReserved;
} XFORMOBJ;

// Line attributes of the stroking hooks.
typedef union _FLOAT_LONG {
  // LA_GEOMETRIC decides which member is valid: the float for geometric lines, the integer for
  // cosmetic ones. Reading the wrong one gives nonsense, since 1.0 seen as a LONG is 1065353216.
  FLOAT e;
  LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOAT eMiterLimit;
  // Number of entries in pstyle, the dash and gap lengths; zero for a solid line.
  ULONG cstyle;
  PFLOAT_LONG pstyle;
  FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  // Scales the whole source, from 0 for transparent to 255 for no extra fading.
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION;

typedef struct _BLENDOBJ {
  BLENDFUNCTION BlendFunction;
} BLENDOBJ;

// Channels are 16 bits wide with the usual 8-bit value in the high byte, so 0x80 becomes 0x8000.
typedef USHORT COLOR16;
typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;

typedef struct _GRADIENT_TRIANGLE {
  // Indices into the accompanying TRIVERTEX array, not coordinates; each must be below the vertex
  // count.
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE;

typedef struct _GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT;

#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
// The mode tells how to read the untyped mesh pointer: GRADIENT_TRIANGLE records here,
// GRADIENT_RECT records for the two rectangle modes.
#define GRADIENT_FILL_TRIANGLE 0x00000002

typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT;

// ---- Glyph sets ----

typedef struct _WCRUN {
  // The run covers wcLow to wcLow + cGlyphs - 1, and phg is indexed by the distance from wcLow: in
  // a run from 0x41, the character 0x43 uses phg[2].
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
} WCRUN, *PWCRUN;

#define GS_UNICODE_HANDLES 0x00000001
#define GS_8BIT_HANDLES 0x00000002
#define GS_16BIT_HANDLES 0x00000004

typedef struct _FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  // Really cRuns entries long; the declared one is already inside sizeof. Three runs in a 64-bit
  // build take 16 + 3 * 16 = 64 bytes, before any handle arrays.
  WCRUN awcrun[1];
} FD_GLYPHSET, *PFD_GLYPHSET;

// Seven chromaticities of 12 bytes and nine further values of 4 make 120.
static_assert(sizeof(COLORINFO) == 120, "COLORINFO layout");
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88 && offsetof(GDIINFO, ciDevice) == 108, "GDIINFO layout");
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236 && offsetof(GDIINFO, pHTPatA) == 280, "GDIINFO layout");
static_assert(offsetof(DEVINFO, cFonts) == 280 && offsetof(DEVINFO, cxDither) == 288, "DEVINFO layout");
static_assert(sizeof(XFORMOBJ) == 4 && sizeof(BLENDOBJ) == 4, "engine object layout");
static_assert(sizeof(TRIVERTEX) == 16 && sizeof(COLORADJUSTMENT) == 24, "hook record layout");
#if defined(__x86_64__)
// Records containing pointers need separate figures for each build, whereas the assertions above
// hold for both.
static_assert(sizeof(DRVFN) == 16 && sizeof(DRVENABLEDATA) == 16, "DRVFN layout");
static_assert(sizeof(GDIINFO) == 320, "GDIINFO layout");
static_assert(offsetof(DEVINFO, hpalDefault) == 296 && sizeof(DEVINFO) == 312, "DEVINFO layout");
static_assert(sizeof(SURFOBJ) == 80 && offsetof(SURFOBJ, pvBits) == 48 && offsetof(SURFOBJ, iType) == 76,
              "SURFOBJ layout");
static_assert(sizeof(BRUSHOBJ) == 24 && sizeof(XLATEOBJ) == 24, "engine object layout");
// LINEATTRS ends in a four-byte field at 32, so pointer alignment rounds 36 up to 40.
static_assert(sizeof(LINEATTRS) == 40 && sizeof(WCRUN) == 16 && sizeof(FD_GLYPHSET) == 32, "record layout");
#else
static_assert(sizeof(DRVFN) == 8 && sizeof(DRVENABLEDATA) == 12, "DRVFN layout");
static_assert(sizeof(GDIINFO) == 304, "GDIINFO layout");
static_assert(offsetof(DEVINFO, hpalDefault) == 292 && sizeof(DEVINFO) == 300, "DEVINFO layout");
static_assert(sizeof(SURFOBJ) == 52 && offsetof(SURFOBJ, pvBits) == 28 && offsetof(SURFOBJ, iType) == 48,
              "SURFOBJ layout");
static_assert(sizeof(BRUSHOBJ) == 12 && sizeof(XLATEOBJ) == 20, "engine object layout");
static_assert(sizeof(LINEATTRS) == 32 && sizeof(WCRUN) == 8 && sizeof(FD_GLYPHSET) == 24, "record layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A palette of the given kind; null when it cannot be made.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue);
// Takes a handle obtained from EngCreatePalette, which must not be used again afterwards.
BOOL EngDeletePalette(HPALETTE hpal);
// The palette's mode in *piMode and up to cColors of its entries; the
// number of entries copied (all of them without a buffer: 0 for a palette
// that is not indexed). An unknown palette leaves *piMode as it was.
ULONG EngQueryPalette(HPALETTE hpal, ULONG* piMode, ULONG cColors, ULONG* pulColors);

// The glyph set of a code page's characters nFirstChar .. nFirstChar +
// cChars - 1 (0 the system ANSI code page): runs of consecutive UTF-16
// codes, each glyph's handle its character code; one block of engine
// memory, freed with EngFreeMem.
FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
// Memory is cleared only when fl contains FL_ZERO_MEMORY; otherwise the caller must initialize it
// before reading.
PVOID EngAllocMem(ULONG fl, ULONG cj, ULONG tag);
VOID EngFreeMem(PVOID pv);
#define FL_ZERO_MEMORY 0x00000001

#ifdef __cplusplus
}
#endif
