// PLACEHOLDERS: see Placeholders.h.
#include "Placeholders.h"

namespace Rk {

int ReplaySpooledJob(RenderPdev*) { return -1; }
int ReplayBooklet(RenderPdev*) { return -1; }
int FinishFormRegistration(RenderPdev*) { return -1; }
int SendExtraRawJobs(RenderPdev*) { return -1; }
int WriteRequestedFaxCoverPage(RenderPdev*) { return -1; }
bool IsDirectFaxSinglePage(RenderPdev*) { return false; }
bool IsFaxSentPerDestination(RenderPdev*) { return false; }
int FinishJobMonitor(RenderPdev*) { return 0; }
int RefreshJobInfoNames(RenderPdev*) { return -1; }

}  // namespace Rk
