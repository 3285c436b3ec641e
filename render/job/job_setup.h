// The job's settings, read once at StartDoc into the snapshot and again when
// the first output is due, together with the layout record (sheet and output
// paper, imposition values), the choice of paper source per side, and the
// job routines around them: opening the job's output, raw writes, and the
// release of everything a job made. Results are 0 or -1 unless said.
#pragma once

#include "DeviceState.h"
#include "windows.h"

namespace Qvpf {
struct PjlJobCounters;
}

namespace Rk {

class COemPdev;
class CJobInfoFileLoader;

// Job types of the receiver's job-type text.
enum SnapshotJobType : DWORD {
  kSnapJobNormal = 0,
  kSnapJobSecure = 1,
  kSnapJobSample = 2,
  kSnapJobMailBox = 3,
  kSnapJobPrivateMailBox = 4,
  kSnapJobPublicMailBox = 5,
  kSnapJobFax = 6,
  kSnapJobDelayed = 7,
};
DWORD JobTypeFromText(const char* text);
// Jobs the device holds until the user releases them: they cannot print
// without the job information that names their owner and box.
bool IsHeldJobType(DWORD jobType);

// A device property of the flag ranges, as every property reads: a flag the
// model does not declare reads the table's bit mask, so it is on; a model
// declares the switches it leaves off.
LONG ReadFlagProperty(RenderPdev* pdev, WORD id);

// Fills the snapshot from device properties, settings and model keywords;
// -1 for a protocol version outside the range or a value outside its list.
int ReadJobSettings(RenderPdev* pdev, DWORD protocolVersion);
// The job set-up before anything of a job is written.
int SetUpJob(RenderPdev* pdev);
int ReadLayoutSettings(Qvpf::PageLayoutRecord* layout, RenderPdev* pdev, const JobSettingsSnapshot* snapshot);
// The sheet paper (the application's form) into layout->logical and its
// landscape flag; `userDefined` (may be null) tells whether the form is a
// user-defined size.
int ComputeSheetPaper(RenderPdev* pdev, Qvpf::PageLayoutRecord* layout, bool* userDefined = nullptr);
// The output paper into layout->sheet.
int ComputeOutputPaper(RenderPdev* pdev, Qvpf::PageLayoutRecord* layout);
// The side's source; may switch the insert modes off.
int ChooseMediaSource(RenderPdev* pdev, SHORT* source);
// The media-source attribute byte of the source's description record.
int GetSourceAttribute(RenderPdev* pdev, WORD source, BYTE* attribute);
// The output paper's size code; 'Q' gives the custom size in millimetres.
int GetPaperSizeCode(RenderPdev* pdev, const Qvpf::PaperGeometry* outputPaper, DWORD* code, float size[2]);
// The "QVDD" orientation directive (0-4) into `out`; always 0.
int ComputeOrientationDirective(const JobSettingsSnapshot* snapshot, const Qvpf::PageLayoutRecord* layout,
                                DWORD* out, bool recompute);
// 0 with `out` 1 when the model has the capability.
int QueryCapability(RenderPdev* pdev, DWORD bit, DWORD* out);
int OpenJobOutput(RenderPdev* pdev, HANDLE printer);
int WriteRawBytes(RenderPdev* pdev, DWORD length, const BYTE* bytes);
int ReleaseJobState(RenderPdev* pdev);

// The two counters handed to the job header: the booklet sheet-side count
// from the pages held in the spool, and the manual-duplex restart page from
// the pages the counting replay found (`copies` as that replay used them).
// -1 when the restart page would pass 65534.
int ComputeJobCounters(const JobSettingsSnapshot* snapshot, DWORD spooledPages, DWORD countedPages, DWORD copies,
                       Qvpf::PjlJobCounters* counters);

// StartDoc's part of the job information: with a job id the object gets a
// new receiver, the job-creation flag from "DocEventCreateJobType", the job
// id in the block, its session state, and (unless the handler sends the data
// by escape or the job only carries data) the job's ".fif" file read. Job id
// 0 makes no receiver and reads no file. `loader` may be null (the default
// loader).
// -1 with ERROR_INVALID_PASSWORD when the job cannot be held as its settings
// ask (a secure job without its passcode).
int StartJobInformation(COemPdev* object, DWORD jobId, SURFOBJ* surface, CJobInfoFileLoader* loader = nullptr);
// A held job (by the "JobType" setting) without received job information:
// its type, owner and passcode from the settings into the receiver's block,
// which then counts as received. -1 when a secure job has no passcode.
int TakeHeldJobSettings(Qvpf::IDeviceModelMgr* manager, CJobInfoReceiver* receiver);

}  // namespace Rk
