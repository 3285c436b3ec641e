#include "job_end_info.h"

namespace Rk {

// Declared first so the other parts of the job can build against them; each
// refuses until its body is written.
int CreateJobInfoCollector(RenderPdev*) { return -1; }
void FreeJobInfoCollector(JobInfoCollector*) {}
int RecordPageInfo(RenderPdev*, BOOL) { return -1; }
int RecordPreparedPage(RenderPdev*) { return -1; }
int FinishJobInfo(RenderPdev*) { return -1; }
DWORD WriteJobInfoComments(JobInfoCollector*, char*, DWORD, BOOL* more) {
  if (more) *more = FALSE;
  return 0;
}
DWORD FormatJobInfoItem(JobInfoCollector*, int, DWORD, char* out, DWORD outSize) {
  if (out && outSize) out[0] = 0;
  return 0;
}
int AppendPageRecord(JobInfoCollector*, JobInfoPageRecord** record) {
  if (record) *record = nullptr;
  return -1;
}
DWORD PageRecordCount(const JobInfoCollector*) { return 0; }
const JobInfoPageRecord* PageRecordAt(const JobInfoCollector*, DWORD) { return nullptr; }
int FillPageRecord(JobInfoCollector*, JobInfoPageRecord*, const JobInfoPageFacts&) { return -1; }
DWORD MapInputTray(LONG) { return 32768; }
int CopyWideToAnsi(char*, int, const WCHAR*) { return -340; }

}  // namespace Rk
