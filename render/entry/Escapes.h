// The escape body behind DrvEscape: the public escapes any application may
// send, the application interface of codes 4209-4230, and the numbered
// private codes by which the document-event handler places its overlays and
// hands over job data. The four-letter escapes are JobInfo's.
#pragma once

#include "imposition.h"
#include "render_core.h"
#include "win/winddi.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;

// Indexes of JobOptions::overrides (the last is the job-control mode).
enum JobOptionOverride : int {
  kOverrideNup = 0,
  kOverridePageOrder = 1,
  kOverrideNupOrientation = 2,
  kOverride321 = 3,
  kOverride296 = 4,
  kOverrideDuplex = 5,
  kJobControlMode = 6,
};

// Presence bits of the account block's first word, and its fields.
inline constexpr WORD kAccountUserName = 0x1, kAccountOwnerPassword = 0x2, kAccountId = 0x4,
                      kAccountPassword = 0x8, kAccountDepartment = 0x10, kAccountLongUserName = 0x20,
                      kAccountName = 0x40;
inline constexpr DWORD kAccountUserNameAt = 2, kAccountOwnerPasswordAt = 67, kAccountIdAt = 132,
                       kAccountPasswordAt = 197, kAccountDepartmentAt = 262, kAccountLongUserNameAt = 327,
                       kAccountNameAt = 588;

// Bits of the job-data flags word: while 0x10 is set the escapes that
// replace job data change nothing and report success.
inline constexpr WORD kJobDataLocked = 0x10;
inline constexpr WORD kJobDataReleased = 0x1;

inline constexpr DWORD kAnnotationSize = 768;
// The sizes of the annotation record's five items (user name, user
// identifier, document name, date, time), each a block of its own.
inline constexpr DWORD kAnnotationItemSize[5] = {128, 66, 522, 22, 12};
inline constexpr DWORD kBlock2112Size = 2112;

// The escape data of the render record; freed with the record.
struct EscapeState {
  WORD jobDataFlags;
  WORD pad0;
  // The transform saved when the watermark layer is entered.
  DWORD transformSaved;
  Qvpf::Matrix2x3 savedTransform;
  // Annotation record: five optional items in global memory.
  BYTE* annotation[5];
  DWORD annotationMade;
  // The page-range table (global memory) and its size.
  BYTE* pageRanges;
  DWORD pageRangesSize;
  BYTE block2112[kBlock2112Size];
  DWORD block2112Set;
  BYTE* furtherBlock;  // the per-output job records of a marked job (0x502F)
  DWORD furtherBlockLength;
  BYTE* lengthBlock;
  DWORD lengthBlockLength;
  DWORD dataBlockCLength;
  DWORD documentNameBytes;
  DWORD pagesFromHandler;
  DWORD handlerDrawsPage;
  // Page-layout margins of escape 0x5010, 1/10 mm.
  WORD marginPaper;
  WORD margins[4];  // left, right, top, bottom
  DWORD marginsSet;
  // A watermark in front of an N-up sheet is drawn once, on the whole sheet:
  // the logical page's transform it replaced, given back when it is done.
  DWORD sheetWatermarkPlaced;
  Qvpf::Matrix2x3 transformBeforeSheetWatermark;
  // The watermark layer clipped the device to its logical page's cell.
  DWORD watermarkClipped;
};

LONG RenderEscape(SURFOBJ* surface, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);

// The body of RenderEscape once the record is found; open to tests.
LONG RenderEscapeOnRecord(RenderPdev* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);
// QUERYESCSUPPORT for `code`; pdev may be null.
LONG QueryEscapeSupport(RenderPdev* pdev, WORD code);

// JPEG transfers of escape 4210: the transfer id, or 0.
WORD NextImageTransfer(RenderPdev* pdev, DWORD total, DWORD offset, DWORD length, DWORD id);

// At job set-up: saves the seven properties and applies the overrides.
int ApplyExtendedApiSettings(RenderPdev* pdev);
bool IsCustomizableSetting(RenderPdev* pdev, WORD property);

// The 44-byte reply of escape 0x5001 (eleven 32-bit words).
LONG BuildOverlayPageRecord(RenderPdev* pdev, bool hasFlag, DWORD flag, BYTE out[44]);

// Frees the escape blocks of the record (at its end).
void FreeEscapeState(RenderPdev* pdev);
// After a job's file copy: the document names of the 0x502C block from the
// job information received; 0, or -1 without that information.
int RefreshJobInfoNames(RenderPdev* pdev);
// Moves the escape blocks of `old` into `fresh` (ResetPDEV).
void MoveEscapeState(RenderPdev* old, RenderPdev* fresh);

// The imposition view of the current side, for the overlay transform.
void GetSideImposition(RenderPdev* pdev, Qvpf::ImpositionDevice* view);

}  // namespace Rk
