// Sheets, sheet sides and logical pages of a document: when a side of the
// PCL XL stream begins and ends, which application pages share it, when a
// back side is skipped or printed blank, when inserted sheets are due, the
// colour directive and media source a side gets, and when a side goes into
// the page spool instead of straight to the device. All take the job's
// render record and return 0, or -1 to make the caller abort the document.
#pragma once

#include "page_state.h"
#include "render_core.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;

// Where the imposition places pages and marks on a side. Results 0 or -1;
// duplexAllowed answers 1 or 0, or -1 when it cannot tell. The built-in set
// is the imposition's arithmetic and marks over the record's layout; tests
// may put their own in its place.
struct SheetServices {
  int (*logicalPageMatrix)(RenderPdev* pdev, Qvpf::Matrix2x3* m);
  int (*marksMatrix)(RenderPdev* pdev, Qvpf::Matrix2x3* m);
  int (*bordersMatrix)(RenderPdev* pdev, Qvpf::Matrix2x3* m);
  int (*drawNupBorders)(RenderPdev* pdev, int cells);
  int (*drawCropMarks)(RenderPdev* pdev);
  int (*duplexAllowed)(RenderPdev* pdev, WORD source);
  // The rotation (0, 90, 270) of the current logical page for its paper.
  int (*pageRotation)(RenderPdev* pdev);
};
// The services in use; null restores the built-in ones.
void SetSheetServices(const SheetServices* services);
const SheetServices& GetSheetServices();

// Kinds of NeedsBlankBackSide.
enum BlankBackKind : DWORD { kBlankAtPaperChange = 0, kBlankAtJobEnd = 1, kBlankForInsert = 2 };

int FinishNupSheet(RenderPdev* pdev);
int BeginSheet(RenderPdev* pdev);
int BeginLogicalPage(RenderPdev* pdev);
int EndLogicalPage(RenderPdev* pdev);
int EndPhysicalPage(RenderPdev* pdev);
int SkipBackSide(RenderPdev* pdev, bool force);
// 1 when a blank back side must be written, else 0.
int NeedsBlankBackSide(RenderPdev* pdev, DWORD kind);
int WriteBlankPage(RenderPdev* pdev, WORD mediaSource);
int WriteSectionBreak(RenderPdev* pdev, WORD mediaSource, DWORD kind);
int BeginPageSide(RenderPdev* pdev, DWORD colorKind, BYTE sourceCode, BYTE sizeCode, const float customSize[2]);

// Steps of the above.
int SetSheetColorKind(RenderPdev* pdev);
int FinishSheetStart(RenderPdev* pdev);
// 0 with `changed` telling whether the paper changed, or -1.
int CheckSheetChanges(RenderPdev* pdev, bool* changed);
int SetLogicalPageTransform(RenderPdev* pdev);
int DrawSheetBorders(RenderPdev* pdev);
int DrawSheetMarks(RenderPdev* pdev);
// The rotation kept for the current logical page (0, 90, 270).
int GetSheetRotation(RenderPdev* pdev);
// The job's form overlay: its size learnt and, with `define`, the overlay
// written as the stream "MACRO".
int ReadFormOverlay(RenderPdev* pdev, bool define);
// The drawing's colour detection and the page: the decision is opened for a
// side whose colour is not known yet while a logical page is drawn, and what
// the detection found is taken into the page-colour kind (a side of kind 0
// on which colour was drawn becomes colour).
void OpenPageColorDecision(RenderPdev* pdev);
void TakePageColorDecision(RenderPdev* pdev);
// The device's graphics state forgotten for a new side.
void ResetSheetGraphicsState(RenderPdev* pdev);
// The sheet part of the document end: an open logical page and an open side
// are ended with their trace comments, a final blank back side written when
// due, and the last sheet counted.
int EndDocumentSheets(RenderPdev* pdev);

}  // namespace Rk
