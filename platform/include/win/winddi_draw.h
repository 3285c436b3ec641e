// The graphics engine's drawing objects as a printer driver sees them:
// bitmaps, brushes, colour translations, line attributes, transforms and
// blend functions, with the engine services a driver calls on them and the
// engine's own blit services it hands calls back to.
#pragma once

#include "win/types.h"
#include "win/winddi_path.h"

typedef ULONG ROP4;
typedef ULONG MIX;
typedef FLOAT FLOATL;
typedef void* DHSURF;
typedef void* DHPDEV;
struct HSURF__;
typedef struct HSURF__* HSURF;
struct HDEV__;
typedef struct HDEV__* HDEV;

// Bitmap formats and flags.
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_TOPDOWN 0x0001
#define STYPE_BITMAP 0

typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ;

typedef struct _BRUSHOBJ {
  ULONG iSolidColor;  // 0xFFFFFFFF: not a solid brush
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ;

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004

typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
} XLATEOBJ;

typedef union _FLOAT_LONG {
  FLOATL e;
  LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0
#define JOIN_BEVEL 1
#define JOIN_MITER 2
#define ENDCAP_ROUND 0
#define ENDCAP_SQUARE 1
#define ENDCAP_BUTT 2

typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  PFLOAT_LONG pstyle;
  FLOAT_LONG elStyleState;
} LINEATTRS;

typedef struct _XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
} XFORML;

typedef struct _XFORMOBJ {
  ULONG ulReserved;
} XFORMOBJ;

#define GX_IDENTITY 0
#define GX_OFFSET 1
#define GX_SCALE 2
#define GX_GENERAL 3

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION;

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

typedef struct _BLENDOBJ {
  BLENDFUNCTION BlendFunction;
} BLENDOBJ;

typedef struct _COLORADJUSTMENT {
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

#define HALFTONE 4

static_assert(sizeof(BLENDOBJ) == 4, "BLENDOBJ layout");
static_assert(sizeof(COLORADJUSTMENT) == 24, "COLORADJUSTMENT layout");
static_assert(sizeof(XFORML) == 24, "XFORML layout");
static_assert(sizeof(XFORMOBJ) == 4, "XFORMOBJ layout");
#if defined(__x86_64__)
static_assert(sizeof(SURFOBJ) == 80 && offsetof(SURFOBJ, sizlBitmap) == 32 && offsetof(SURFOBJ, pvScan0) == 56 &&
                  offsetof(SURFOBJ, iBitmapFormat) == 72,
              "SURFOBJ layout");
static_assert(sizeof(BRUSHOBJ) == 24 && offsetof(BRUSHOBJ, pvRbrush) == 8, "BRUSHOBJ layout");
static_assert(sizeof(XLATEOBJ) == 24 && offsetof(XLATEOBJ, pulXlate) == 16, "XLATEOBJ layout");
static_assert(sizeof(LINEATTRS) == 40 && offsetof(LINEATTRS, pstyle) == 24, "LINEATTRS layout");
#else
static_assert(sizeof(SURFOBJ) == 52 && offsetof(SURFOBJ, sizlBitmap) == 16 && offsetof(SURFOBJ, pvScan0) == 32 &&
                  offsetof(SURFOBJ, iBitmapFormat) == 44,
              "SURFOBJ layout");
static_assert(sizeof(BRUSHOBJ) == 12 && offsetof(BRUSHOBJ, pvRbrush) == 4, "BRUSHOBJ layout");
static_assert(sizeof(XLATEOBJ) == 20 && offsetof(XLATEOBJ, pulXlate) == 16, "XLATEOBJ layout");
static_assert(sizeof(LINEATTRS) == 32 && offsetof(LINEATTRS, pstyle) == 24, "LINEATTRS layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The brush's realization: the one the driver attached, else the engine asks
// the driver's realize-brush hook for one. Null when none can be had.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// Memory for the realization, owned by the brush; null on failure.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj);

#ifdef __cplusplus
}
#endif
