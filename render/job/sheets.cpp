#include "sheets.h"

#include "DeviceState.h"

namespace Rk {

int FinishNupSheet(RenderPdev*) { return -1; }
int BeginSheet(RenderPdev*) { return -1; }
int BeginLogicalPage(RenderPdev*) { return -1; }
int EndLogicalPage(RenderPdev*) { return -1; }
int EndPhysicalPage(RenderPdev*) { return -1; }
int SkipBackSide(RenderPdev*, bool) { return -1; }
int NeedsBlankBackSide(RenderPdev*, DWORD) { return 0; }
int WriteBlankPage(RenderPdev*, WORD) { return -1; }
int WriteSectionBreak(RenderPdev*, WORD, DWORD) { return -1; }
int BeginPageSide(RenderPdev*, DWORD, BYTE, BYTE, const float*) { return -1; }
int SetSheetColorKind(RenderPdev*) { return -1; }
int FinishSheetStart(RenderPdev*) { return -1; }
int CheckSheetChanges(RenderPdev*, bool*) { return -1; }
int SetLogicalPageTransform(RenderPdev*) { return -1; }
int DrawSheetBorders(RenderPdev*) { return -1; }
int DrawSheetMarks(RenderPdev*) { return -1; }
int GetSheetRotation(RenderPdev*) { return 0; }
void ResetSheetGraphicsState(RenderPdev*) {}
int EndDocumentSheets(RenderPdev*) { return -1; }

}  // namespace Rk
