// Document and page life: see DocumentFlow.h.
#include "DocumentFlow.h"

#include "DeviceState.h"

namespace Rk {

COemPdev* PdevObjectOfSurface(SURFOBJ* surface) {
  if (!surface || !surface->dhpdev) return nullptr;
  auto* devobj = reinterpret_cast<PDEVOBJ>(surface->dhpdev);
  return static_cast<COemPdev*>(devobj->pdevOEM);
}

RenderPdev* RecordOfDevice(DHPDEV device) {
  if (!device) return nullptr;
  auto* object = static_cast<COemPdev*>(reinterpret_cast<PDEVOBJ>(device)->pdevOEM);
  return object ? object->pdev : nullptr;
}

RenderPdev* RecordOfSurface(SURFOBJ* surface) { return surface ? RecordOfDevice(surface->dhpdev) : nullptr; }

BOOL OEMStartDoc(SURFOBJ*, const WCHAR*, DWORD) { return FALSE; }
BOOL OEMEndDoc(SURFOBJ*, FLONG) { return FALSE; }
BOOL OEMStartPage(SURFOBJ*) { return FALSE; }
BOOL OEMSendPage(SURFOBJ*) { return FALSE; }
int SnapshotJobSettings(RenderPdev*, HANDLE) { return -1; }
int RenderStartDoc(RenderPdev*, const WCHAR*) { return -1; }
BOOL RenderStartPage(RenderPdev*) { return FALSE; }
BOOL RenderSendPage(RenderPdev*) { return FALSE; }
int RenderEndDoc(RenderPdev*) { return -1; }
int EnsurePageStarted(RenderPdev*) { return -1; }
int IsOverlayDrawing(RenderPdev*) { return 0; }
int GetWatermarkPassMode(RenderPdev*) { return 0; }
int SetOverlayLayer(RenderPdev*, BOOL, BOOL) { return -1; }
int BeginJobOutput(RenderPdev*) { return -1; }
int BeginPageOutput(RenderPdev*) { return -1; }
int AbortDocument(RenderPdev*) { return -1; }
int ReleaseOutputChannel(RenderPdev*) { return -1; }

}  // namespace Rk
