#include "form_fax_jobs.h"

#include <cstring>
#include <string>

#include "DeviceState.h"
#include "DocumentFlow.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "TempFile.h"
#include "banner.h"
#include "job_setup.h"
#include "page_spool.h"
#include "replay_orders.h"
#include "session.h"
#include "sheets.h"
#include "util/StringUtil.h"
#include "win/spool.h"
#include "xl_encoder.h"

namespace Rk {

namespace {

constexpr DWORD kFormWriteMessage = 4122;
constexpr size_t kMaxPath = 260;

const WCHAR* StringProperty(RenderPdev* pdev, WORD id) {
  return reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(GetDevicePropertyTyped(&pdev->properties, id, 6)));
}

// The form extension: string 26103 of the resource library, at most three
// characters.
std::u16string FormExtension() {
  WCHAR text[8] = {};
  HMODULE library = GetResourceLibraryHandle();
  if (!library || LoadStringW(library, 26103, text, 4) <= 0) return u"frm";
  text[3] = 0;
  return text;
}

bool IsAbsolute(const std::u16string& path) {
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') return true;
  const size_t slash = path.find(u'\\');
  return slash != std::u16string::npos && slash > 0 && path[slash - 1] == u':';
}

// A ".." part or a device path would put the file outside the folders the
// settings name.
bool IsSafeFormPath(const std::u16string& path) {
  if (path.rfind(u"\\\\.\\", 0) == 0 || path.rfind(u"\\\\?\\", 0) == 0) return false;
  return !Qvpf::HasParentFolderPart(path);
}

bool Fits(const std::u16string& text, WCHAR out[kMaxPath]) {
  if (text.size() >= kMaxPath) return false;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

int Or(int a, int b) { return (a != 0 || b != 0) ? -1 : 0; }

}  // namespace

// ---- Form files ------------------------------------------------------------

int BuildOutputFilePath(RenderPdev* pdev, const WCHAR* path, WCHAR out[260]) {
  if (!pdev || !path || !out || !path[0]) return -1;
  const std::u16string given(path);
  if (!IsSafeFormPath(given)) return -1;
  std::u16string full;
  if (!IsAbsolute(given)) {
    WCHAR folder[kMaxPath] = {};
    if (GetModuleFolder(folder, kMaxPath) == 0) return -1;
    full = folder;
    if (!full.empty() && full.back() != u'\\') full += u'\\';
  }
  full += given + u"." + FormExtension();
  return Fits(full, out) ? 0 : -1;
}

int OpenFormFile(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  const WCHAR* folderSetting = StringProperty(pdev, 1829);
  const WCHAR* name = StringProperty(pdev, 338);
  if (!name || !name[0]) return -1;
  std::u16string relative = folderSetting ? folderSetting : u"";
  if (!relative.empty() && relative.back() != u'\\') relative += u'\\';
  relative += name;
  WCHAR path[kMaxPath];
  if (BuildOutputFilePath(pdev, relative.c_str(), path) != 0) return -1;
  std::u16string full(path);
  const size_t slash = full.rfind(u'\\');
  if (slash == std::u16string::npos) return -1;
  const std::u16string folder = full.substr(0, slash + 1), file = full.substr(slash + 1);
  // A folder that could not be made fails the job also when the user
  // confirmed the warning: the form page must not go to the printer.
  if (CreateFolderPath(pdev->output->module, folder.c_str()) != 0) return -1;
  WCHAR shortFolder[kMaxPath] = {};
  const DWORD n = GetShortPathNameW(folder.c_str(), shortFolder, kMaxPath);
  std::u16string target = (n > 0 && n < kMaxPath) ? std::u16string(shortFolder) : folder;
  if (!target.empty() && target.back() != u'\\') target += u'\\';
  target += file;
  if (target.size() >= kMaxPath) return -1;
  pdev->output->messageId = kFormWriteMessage;
  if (pdev->output->mode == kOutputPrinter) return OutputChannelOpenFile(pdev->output, target.c_str());
  return 0;
}

int FinishFormRegistration(RenderPdev* pdev) {
  if (!pdev || !(pdev->jobState2 & kSpoolSetActive)) return -1;
  int result = EndSpooledPageIfOpen(pdev);
  // The handler takes over the file when it set its page mode (0x502B).
  const bool handler = pdev->value32 != 0;
  if (!handler && OpenFormFile(pdev) != 0) return -1;  // nothing goes to the printer
  BeginXlSession(pdev);
  result = Or(result, ReplaySpooledPage(pdev, pdev->pageState.spoolFirstPage, kReplayPageStart, nullptr, kNoPage, 0,
                                        -1));
  result = Or(result, EndXlSession(pdev));
  if (!handler) {
    OutputChannelFlush(pdev->output);
    if (OutputChannelCloseFile(pdev->output) != 0) result = -1;
  }
  return result;
}

// ---- Fax destinations ------------------------------------------------------

bool IsFaxSentPerDestination(RenderPdev* pdev) {
  if (!pdev) return false;
  ReadFaxJobSettings(pdev);
  return pdev->fax.settings.separateJobs != 0;
}

int WriteFaxCoverPage(RenderPdev* pdev, const BYTE destination[kFaxDestinationSize]) {
  if (!pdev || !destination) return -1;
  const FaxJobSettings& fax = pdev->fax.settings;
  const Qvpf::PageLayoutRecord saved = pdev->pageLayout;
  DWORD sizeCode = 0;
  float size[2] = {};
  int result = GetPaperSizeCode(pdev, &pdev->pageLayout.sheet, &sizeCode, size);
  pdev->jobState |= kJobSheetOpen;
  PageState& ps = pdev->pageState;
  ps.contentKind = 2;
  ps.mediaSourceValue = 7;
  if (result == 0) result = BeginPageSide(pdev, kColorKindMono, 0, BYTE(sizeCode), size);
  if (result == 0) result = WritePageFlagsDirective(pdev);
  pdev->jobState |= kJobLogicalPageOpen;
  if (result == 0) result = WriteTraceComment(pdev, u"StartPage", kTraceElapsed);
  if (result == 0 && fax.coverKind == 2 && pdev->coreSeam) {
    BYTE annotation[600];
    const int32_t n = Qvpf::BuildDocNameAnnotation(*pdev->coreSeam, annotation, sizeof annotation);
    if (n < 0 || (n > 0 && Qvpf::XlPutBytes(pdev->pdl, uint32_t(n), annotation) != 0)) result = -1;
  }
  if (result == 0) result = SetLogicalPageTransform(pdev);
  if (result == 0) result = WriteTraceComment(pdev, u"EndPage of Logical", kTraceElapsed);
  if (result == 0 && Qvpf::XlPutByte(pdev->pdl, 0x44) != 0) result = -1;  // EndPage
  if (result == 0) result = WriteTraceComment(pdev, u"EndPage of Physical", kTraceElapsed);
  pdev->pageLayout = saved;
  pdev->jobState &= ~(kJobSheetOpen | kJobLogicalPageOpen);
  if (result != 0) AbortDocument(pdev);
  return result;
}

int WriteRequestedFaxCoverPage(RenderPdev* pdev) {
  if (!pdev) return -1;
  ReadFaxJobSettings(pdev);
  if (pdev->fax.settings.coverKind == 0 || pdev->fax.settings.separateJobs) return 0;
  BYTE destination[kFaxDestinationSize];
  if (GetFaxDestination(pdev, 0, destination) != 0) return 0;  // no list: no cover data
  return WriteFaxCoverPage(pdev, destination);
}

int OpenNextRawJob(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  HANDLE job = OpenExtraRawJob(pdev->printer, pdev->jobSettings.documentName);
  if (!job || job == pdev->printer) return -1;
  pdev->output->printer = job;
  if (pdev->output->mode == kOutputClosed) OutputChannelSetMode(pdev->output, kOutputPrinter);
  return 0;
}

int CloseRawJob(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  HANDLE job = pdev->output->printer;
  if (job == pdev->printer) return OutputChannelClose(pdev->output);
  int result = OutputChannelFlush(pdev->output) < 0 ? -1 : 0;
  if (!EndPagePrinter(job)) result = -1;
  if (!EndDocPrinter(job)) result = -1;
  if (!ClosePrinter(job)) result = -1;
  pdev->output->printer = nullptr;
  pdev->output->mode = kOutputClosed;
  return result;
}

int FinishJobMonitor(RenderPdev*) { return 0; }

int SendExtraRawJobs(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  const FaxJobSettings& fax = pdev->fax.settings;
  const bool cover = fax.coverKind != 0;
  const bool compare = pdev->pdl.transform.compare;
  pdev->pdl.transform.compare = false;
  int result = EndSpooledPageIfOpen(pdev);
  for (WORD i = 0; i < fax.destinations; ++i) {
    BYTE destination[kFaxDestinationSize] = {};
    const bool haveDestination = cover && GetFaxDestination(pdev, i, destination) == 0;
    if (i > 0 && OpenNextRawJob(pdev) != 0) {
      result = -1;
      continue;
    }
    result = Or(result, BeginXlSession(pdev));
    if (haveDestination) result = Or(result, WriteFaxCoverPage(pdev, destination));
    result = Or(result, ReplaySpooledJob(pdev));
    result = Or(result, EndXlSession(pdev));
    result = Or(result, CloseRawJob(pdev));
    result = Or(result, FinishJobMonitor(pdev));
  }
  pdev->pdl.transform.compare = compare;
  return result;
}

}  // namespace Rk
