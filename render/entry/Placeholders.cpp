// PLACEHOLDERS: see Placeholders.h.
#include "Placeholders.h"

namespace Rk {

bool IsDirectFaxSinglePage(RenderPdev*) { return false; }
int RefreshJobInfoNames(RenderPdev*) { return -1; }

}  // namespace Rk
