// The job attributes the spooler asks a driver for (QueryJobAttributes),
// levels 1 to 4. No pointers: one layout in both builds.
#pragma once

#include "win/types.h"

// Lays out what a driver returns to the spooler for a job at four levels, as plain records of
// fixed size. A higher level repeats the fields of the level below at the same offsets and appends
// its own, so code that knows level 1 can read the first 28 bytes of a level 4 record. Reordering
// or widening a field breaks that shared prefix, which the assertions at the end pin down.
typedef struct _ATTRIBUTE_INFO_1 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
} ATTRIBUTE_INFO_1, *PATTRIBUTE_INFO_1;

typedef struct _ATTRIBUTE_INFO_2 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
} ATTRIBUTE_INFO_2, *PATTRIBUTE_INFO_2;

typedef struct _ATTRIBUTE_INFO_3 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
  // The two SHORTs share one DWORD slot, offsets 32 and 34, so level 3 grows by just 4 bytes, from
  // 32 to 36.
  SHORT dmPrintQuality;
  SHORT dmYResolution;
} ATTRIBUTE_INFO_3, *PATTRIBUTE_INFO_3;

typedef struct _ATTRIBUTE_INFO_4 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
  SHORT dmPrintQuality;
  SHORT dmYResolution;
  DWORD dwDuplexFlags;
  DWORD dwNupDirection;
  DWORD dwBookletFlags;
  DWORD dwScalingPercentX;
  DWORD dwScalingPercentY;
} ATTRIBUTE_INFO_4, *PATTRIBUTE_INFO_4;

static_assert(sizeof(ATTRIBUTE_INFO_1) == 28 && offsetof(ATTRIBUTE_INFO_1, dwDrvNumberOfCopies) == 24);
static_assert(sizeof(ATTRIBUTE_INFO_2) == 32);
static_assert(sizeof(ATTRIBUTE_INFO_3) == 36 && offsetof(ATTRIBUTE_INFO_3, dmYResolution) == 34);
// Nine 4-byte slots precede dwDuplexFlags (9 * 4 = 36), then five DWORDs bring the size to 56.
static_assert(sizeof(ATTRIBUTE_INFO_4) == 56 && offsetof(ATTRIBUTE_INFO_4, dwDuplexFlags) == 36 &&
              offsetof(ATTRIBUTE_INFO_4, dwScalingPercentY) == 52);
