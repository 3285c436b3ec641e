// PLACEHOLDERS: the calls of the document life into parts of the render
// plug-in not built yet (replay orders, form files and fax destination
// jobs, the data of the numbered private escapes). Each stands in under
// the name its part declares and refuses, so a job that needs one is ended
// as failed instead of printed wrong; the file goes when those parts land.
#pragma once

#include "windows.h"

namespace Rk {

struct RenderPdev;

// Replay orders for whole-job spooling and booklets: -1.
int ReplaySpooledJob(RenderPdev* pdev);
int ReplayBooklet(RenderPdev* pdev);
// Form files and fax jobs: -1.
int FinishFormRegistration(RenderPdev* pdev);
int SendExtraRawJobs(RenderPdev* pdev);
// The cover page a direct-fax job asks for at its start: -1, so such a job
// is aborted.
int WriteRequestedFaxCoverPage(RenderPdev* pdev);
// No fax mode is known: false.
bool IsDirectFaxSinglePage(RenderPdev* pdev);
bool IsFaxSentPerDestination(RenderPdev* pdev);
// The job monitor: the plug-in never makes a client, so there is none to
// tell; 0.
int FinishJobMonitor(RenderPdev* pdev);
// The names block of the file copy's escape: -1, nothing refreshed.
int RefreshJobInfoNames(RenderPdev* pdev);

}  // namespace Rk
