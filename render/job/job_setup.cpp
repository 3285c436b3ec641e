#include "job_setup.h"

#include "JobInfo.h"
#include "pjl/PjlAttribute.h"

namespace Rk {

// Declared first so the other parts of the job can build against them; each
// refuses until its body is written.
DWORD JobTypeFromText(const char*) { return kSnapJobNormal; }
bool IsHeldJobType(DWORD) { return false; }
int ReadJobSettings(RenderPdev*, DWORD) { return -1; }
int SetUpJob(RenderPdev*) { return -1; }
int ReadLayoutSettings(Qvpf::PageLayoutRecord*, RenderPdev*, const JobSettingsSnapshot*) { return -1; }
int ComputeSheetPaper(RenderPdev*, Qvpf::PageLayoutRecord*, bool*) { return -1; }
int ComputeOutputPaper(RenderPdev*, Qvpf::PageLayoutRecord*) { return -1; }
int ChooseMediaSource(RenderPdev*, SHORT*) { return -1; }
int GetSourceAttribute(RenderPdev*, WORD, BYTE*) { return -1; }
int GetPaperSizeCode(RenderPdev*, const Qvpf::PaperGeometry*, DWORD*, float*) { return -1; }
int ComputeOrientationDirective(const JobSettingsSnapshot*, const Qvpf::PageLayoutRecord*, DWORD* out, bool) {
  if (out) *out = 0;
  return -1;
}
int QueryCapability(RenderPdev*, DWORD, DWORD*) { return -1; }
int OpenJobOutput(RenderPdev*, HANDLE) { return -1; }
int WriteRawBytes(RenderPdev*, DWORD, const BYTE*) { return -1; }
int ReleaseJobState(RenderPdev*) { return -1; }
int ComputeJobCounters(const JobSettingsSnapshot*, DWORD, DWORD, DWORD, Qvpf::PjlJobCounters*) { return -1; }
int StartJobInformation(COemPdev*, DWORD, SURFOBJ*, CJobInfoFileLoader*) { return -1; }

}  // namespace Rk
