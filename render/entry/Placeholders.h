// PLACEHOLDERS: the calls of the document life into parts of the render
// plug-in not built yet (replay orders, form files and fax destination
// jobs, the data of the numbered private escapes). Each stands in under
// the name its part declares and refuses, so a job that needs one is ended
// as failed instead of printed wrong; the file goes when those parts land.
#pragma once

#include "windows.h"

namespace Rk {

struct RenderPdev;

// No fax mode is known: false.
bool IsDirectFaxSinglePage(RenderPdev* pdev);
// The names block of the file copy's escape: -1, nothing refreshed.
int RefreshJobInfoNames(RenderPdev* pdev);

}  // namespace Rk
