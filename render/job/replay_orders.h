// Calls into the replay orders and the form files. The replay orders of
// the page spool: the tiles of a poster page, the
// sides of a booklet and the pages of a whole spooled job, in the order,
// count and placement the job asks for. Results are 0, or -1.
#pragma once

#include "windows.h"

namespace Rk {

struct RenderPdev;

int ReplayPosterTiles(RenderPdev* pdev, WORD page);
int ReplayBooklet(RenderPdev* pdev);
// With pass flag 4 the pages are only counted (PageState::countedPages).
int ReplaySpooledJob(RenderPdev* pdev);

// The absolute path of a form file (with the form extension); 0 or -1.
int BuildOutputFilePath(RenderPdev* pdev, const WCHAR* path, WCHAR out[260]);

}  // namespace Rk
