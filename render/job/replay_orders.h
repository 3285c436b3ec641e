// Calls into the replay orders and the form files. The replay orders of
// the page spool: the tiles of a poster page, the sides of a booklet and
// its subsets, and the pages of a whole spooled job, in the order, count
// and placement the job asks for (reverse order, copies collated by the
// driver, manual-duplex passes, inserted and closing sheets). Results are
// 0, or -1; a failed single replay makes the result -1 and the rest is
// still replayed.
#pragma once

#include "booklet.h"
#include "imposition.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;

int ReplayPosterTiles(RenderPdev* pdev, WORD page);
int ReplayBooklet(RenderPdev* pdev);
int ReplayBookletSubsets(RenderPdev* pdev);
int ReplayBookletRange(RenderPdev* pdev, WORD first, WORD last, LONG creepStep);
int ReplayBookletPage(RenderPdev* pdev, int half, int binding2, WORD page, DWORD replayFlags, WORD partner,
                      DWORD fixedColor, LONG sourceOverride, LONG largestCreep, LONG creepIndex);
// With pass flag 4 the pages are only counted (PageState::countedPages),
// once for one copy.
int ReplaySpooledJob(RenderPdev* pdev);
int ReplaySpooledRange(RenderPdev* pdev);
int ReplayManualDuplexRange(WORD first, WORD last, RenderPdev* pdev);

// The placement of a booklet page for its half of the sheet.
int BuildBookletPlacement(Qvpf::BookletPlacement* placement, const RenderPdev* pdev,
                          const Qvpf::PageLayoutRecord& layout, int half, int binding2, WORD page, LONG largestCreep,
                          LONG creepIndex);

// The absolute path of a form file (with the form extension); 0 or -1.
int BuildOutputFilePath(RenderPdev* pdev, const WCHAR* path, WCHAR out[260]);

// The steps the replay orders write through; tests put recorders in.
struct ReplaySteps {
  int (*replayPage)(RenderPdev*, WORD page, DWORD replayFlags, const Qvpf::Matrix2x3* matrices, WORD partner,
                    DWORD fixedColor, LONG sourceOverride);
  int (*blankPage)(RenderPdev*, WORD mediaSource);
  int (*sectionBreak)(RenderPdev*, WORD mediaSource, DWORD kind);
  void (*resetGraphics)(RenderPdev*);
  int (*pageInfo)(RenderPdev*, Qvpf::PaperGeometry* paper, LONG* landscape, WORD page);
};
// Null restores the job's own steps.
void SetReplaySteps(const ReplaySteps* steps);

}  // namespace Rk
