// The document and page life of one render record: StartDoc to EndDoc,
// the pages between, and the lazy start of output that every drawing call
// goes through (nothing is written before the first page that draws, or the
// end of a page that drew nothing).
//
// Render-side results: 0 success, -1 (or another value other than 0)
// failure; the OEM* entries answer TRUE or FALSE as the hooks do.
#pragma once

#include "win/winddi.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;
class COemPdev;

// The core's device object and its per-device object behind a surface (its
// dhpdev is the core's DEVOBJ); null when the surface leads to none.
COemPdev* PdevObjectOfSurface(SURFOBJ* surface);
// The render record behind a surface, tagged or not; null when none.
RenderPdev* RecordOfSurface(SURFOBJ* surface);
RenderPdev* RecordOfDevice(DHPDEV device);

// The seam and font state the drawing bodies reach through the record,
// made once the record is filled and gone with it.
bool AttachDocumentServices(RenderPdev* pdev);
void DetachDocumentServices(RenderPdev* pdev);

// ---- Hooked document entries ----
BOOL OEMStartDoc(SURFOBJ* surface, const WCHAR* documentName, DWORD jobId);
BOOL OEMEndDoc(SURFOBJ* surface, FLONG flags);
BOOL OEMStartPage(SURFOBJ* surface);
BOOL OEMSendPage(SURFOBJ* surface);

// ---- Steps of the entries ----
int SnapshotJobSettings(RenderPdev* pdev, HANDLE printer);
int RenderStartDoc(RenderPdev* pdev, const WCHAR* documentName);
BOOL RenderStartPage(RenderPdev* pdev);
BOOL RenderSendPage(RenderPdev* pdev);
int RenderEndDoc(RenderPdev* pdev);

// ---- Operations other parts call ----
// 0 when drawing may go ahead; -1 (or BeginPageOutput's failure) otherwise.
int EnsurePageStarted(RenderPdev* pdev);
// 1 while the call draws part of an overlay (watermark or header/footer).
int IsOverlayDrawing(RenderPdev* pdev);
// The watermark pass mode while a watermark is being drawn; 0 otherwise.
int GetWatermarkPassMode(RenderPdev* pdev);
// Enters or leaves the watermark layer; sets the header/footer layer.
int SetOverlayLayer(RenderPdev* pdev, BOOL enter, BOOL headerFooter);
int BeginJobOutput(RenderPdev* pdev);
int BeginPageOutput(RenderPdev* pdev);
int AbortDocument(RenderPdev* pdev);
int ReleaseOutputChannel(RenderPdev* pdev);

// The fax data file of a direct-fax job (device property 375), deleted when
// it is a plain file inside the user's temporary folder; any other name is
// left alone. -1 when a file that qualifies cannot be deleted.
int DeleteFaxDataFile(RenderPdev* pdev);
// The same rule on a path; `tempFolder` null means the user's own.
bool IsDeletableTempFile(const WCHAR* path, const WCHAR* tempFolder = nullptr);

}  // namespace Rk
