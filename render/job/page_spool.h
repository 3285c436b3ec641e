// The internal page spool of a job: sets of sheet sides kept in the output
// channel's spool file with typed records between their bytes, and the
// replay of one page that rewrites its page start, transforms and page end
// as the replay needs. Results are 0, or -1.
#pragma once

#include "page_state.h"
#include "render_core.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;

int OpenSpoolSet(RenderPdev* pdev, WORD firstPage, WORD growth);
int BeginSpooledPage(RenderPdev* pdev, WORD page, DWORD colorKind, DWORD options);
int EndSpooledPage(RenderPdev* pdev, WORD page);
int EndSpooledPageIfOpen(RenderPdev* pdev);
int StoreSpoolPageInfo(RenderPdev* pdev, const Qvpf::PaperGeometry* paper, LONG landscape, WORD page);
int LoadSpoolPageInfo(RenderPdev* pdev, Qvpf::PaperGeometry* paper, LONG* landscape, WORD page);
int GetSpoolPageEntry(RenderPdev* pdev, WORD page, DWORD* colorKind, PageColorInfo* colorInfo);
int DiscardSpool(RenderPdev* pdev);
// Records the transform in the spool or makes it the current one.
int SpoolPageTransform(RenderPdev* pdev, const Qvpf::Matrix2x3& matrix);
// `matrices` holds three replay matrices (may be null without flag 0x08);
// `partner` and `page` with bit 0x8000 are no page; `sourceOverride` -1 none.
int ReplaySpooledPage(RenderPdev* pdev, WORD page, DWORD replayFlags, const Qvpf::Matrix2x3* matrices, WORD partner,
                      DWORD fixedColor, LONG sourceOverride);
int FlushSpooledPage(RenderPdev* pdev);

// Steps of the replay.
int CopySpooledPage(RenderPdev* pdev, WORD page, DWORD replayFlags, DWORD colorKind,
                    const Qvpf::Matrix2x3* matrices, LONG sourceOverride);
// The directive kind of a side made from `page` and `partner`.
int ChoosePageColorKind(RenderPdev* pdev, WORD page, WORD partner, DWORD fixedColor, DWORD* colorKind);

// Records inside the open spooled page.
int WritePageStartRecord(RenderPdev* pdev, const SpoolPageStartBody& body);
int WriteSpoolRecord(RenderPdev* pdev, WORD type);

// Beginning and ending spooled sides from the sheet sequencing.
int BeginPosterPage(RenderPdev* pdev);
int BeginBookletPage(RenderPdev* pdev);
int BeginColorPendingPage(RenderPdev* pdev);
int BeginSpoolAllPage(RenderPdev* pdev);
int EndSpooledSide(RenderPdev* pdev);

}  // namespace Rk
