#include "session.h"

#include "DeviceState.h"

namespace Rk {

int BeginXlSession(RenderPdev*) { return -1; }
int EndXlSession(RenderPdev*) { return -1; }
int WriteJobBoundary(RenderPdev*, DWORD) { return -1; }
int WriteStreamHeader(RenderPdev*) { return -1; }
int XlBeginSession(RenderPdev*) { return -1; }
int WriteDriverInfoComments(RenderPdev*) { return -1; }
int WriteTraceComment(RenderPdev*, const WCHAR*, DWORD) { return -1; }
int WritePageStart(RenderPdev*, DWORD, BYTE, BYTE, const float*) { return -1; }
int WritePageFlagsDirective(RenderPdev*) { return -1; }
DWORD GetXlProtocolVersion(RenderPdev*) { return kXlVersionLowest; }

}  // namespace Rk
