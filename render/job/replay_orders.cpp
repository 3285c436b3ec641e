// PLACEHOLDER until the replay orders are built: every order refuses, so a
// job that needs one is aborted rather than printed wrongly.
#include "replay_orders.h"

namespace Rk {

int ReplayPosterTiles(RenderPdev*, WORD) { return -1; }
int ReplayBooklet(RenderPdev*) { return -1; }
int ReplaySpooledJob(RenderPdev*) { return -1; }

}  // namespace Rk
