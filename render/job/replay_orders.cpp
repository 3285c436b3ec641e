// PLACEHOLDER until the replay orders and the form files are built: every
// call refuses, so a job that needs one is aborted rather than printed
// wrongly.
#include "replay_orders.h"

namespace Rk {

int ReplayPosterTiles(RenderPdev*, WORD) { return -1; }
int BuildOutputFilePath(RenderPdev*, const WCHAR*, WCHAR*) { return -1; }

}  // namespace Rk
