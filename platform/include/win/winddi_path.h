// The graphics engine's path and clip objects, as a display or printer
// driver sees them, and the engine services that go with them.
#pragma once

#include "win/types.h"

typedef LONG FIX;  // 28.4 fixed point
typedef ULONG FLONG;

typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX, *PPOINTFIX;

typedef struct _RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
} RECTFX, *PRECTFX;

#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

typedef struct _PATHOBJ {
  FLONG fl;
  ULONG cCurves;
} PATHOBJ;

#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

#define TC_RECTANGLES 0
#define TC_PATHOBJ 2

#define OC_BANK_CLIP 1

typedef struct _CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ;

static_assert(sizeof(POINTFIX) == 8, "POINTFIX layout");
static_assert(sizeof(PATHOBJ) == 8, "PATHOBJ layout");
static_assert(sizeof(CLIPOBJ) == 24, "CLIPOBJ layout");
#if defined(__x86_64__)
static_assert(sizeof(PATHDATA) == 16, "PATHDATA layout");
#else
static_assert(sizeof(PATHDATA) == 12, "PATHDATA layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Path enumeration: PATHOBJ_bEnum fills one record and answers TRUE while
// more records follow.
VOID PATHOBJ_vEnumStart(PATHOBJ* ppo);
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
VOID PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);

// The clip region as a path the caller owns; freed with EngDeletePath.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
VOID EngDeletePath(PATHOBJ* ppo);

VOID EngSetLastError(ULONG iError);
ULONG EngGetLastError(void);

#ifdef __cplusplus
}
#endif
