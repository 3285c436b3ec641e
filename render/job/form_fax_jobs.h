// Jobs that do not end in one ordinary print stream: a form-registration
// job writes its first page into a form file that later jobs draw under
// their pages, and a direct-fax job sent to several destinations, each with
// its own cover sheet, is written once per destination: into its own
// spooler job first, then into further RAW jobs on the same printer.
// Results are 0, or -1.
#pragma once

#include "FaxSendList.h"
#include "imposition.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;

int FinishFormRegistration(RenderPdev* pdev);
int OpenFormFile(RenderPdev* pdev);

// The fax job's own cover page at its start (one destination, or all on one
// cover); 0 when none is asked for.
int WriteRequestedFaxCoverPage(RenderPdev* pdev);
bool IsFaxSentPerDestination(RenderPdev* pdev);
int WriteFaxCoverPage(RenderPdev* pdev, const BYTE destination[kFaxDestinationSize]);
// The cover paper: the description's paper entry 9, its size code in
// `sizeCode`.
int GetFaxCoverPaper(RenderPdev* pdev, Qvpf::PaperGeometry* paper, DWORD* sizeCode);
// Copies the file the description names (string item `item`) from the
// driver's folder raw into the stream; 0 also when no file is named.
int SendDescriptionFile(RenderPdev* pdev, int item);
// The sender's banner data (351 UTF-16 units) from the fax settings.
void ReadFaxSenderInfo(RenderPdev* pdev, WCHAR data[351]);
// The cover's annotation record for one destination, written raw.
int WriteFaxCoverRecord(RenderPdev* pdev, const BYTE destination[kFaxDestinationSize]);
int SendExtraRawJobs(RenderPdev* pdev);
int OpenNextRawJob(RenderPdev* pdev);
int CloseRawJob(RenderPdev* pdev);
// The render plug-in makes no job-monitor client, so none is found: 0.
int FinishJobMonitor(RenderPdev* pdev);

}  // namespace Rk
