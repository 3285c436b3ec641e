// Document and page life: see DocumentFlow.h.
#include "DocumentFlow.h"

#include <cstring>
#include <new>

#include "CoreServices.h"
#include "DeviceState.h"
#include "JobInfo.h"
#include "OemUni.h"
#include "Escapes.h"
#include "FaxSendList.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "TempFile.h"
#include "TraceLog.h"
#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "form_fax_jobs.h"
#include "image_blocks.h"
#include "images.h"
#include "job_end_info.h"
#include "job_setup.h"
#include "log/Log.h"
#include "page_spool.h"
#include "replay_orders.h"
#include "session.h"
#include "sheets.h"
#include "soft_fonts.h"
#ifdef QV_SGL_MARKED_OUTPUT
#include "output/SglMarkedOutput.h"
#endif

namespace Rk {

namespace {

#ifdef QV_SGL_MARKED_OUTPUT
constexpr bool kMarkedOutput = true;
int MarkedOutput(RenderPdev* pdev) { return SglMarkedOutput(pdev); }
#else
constexpr bool kMarkedOutput = false;
int MarkedOutput(RenderPdev*) { return -1; }
#endif

constexpr DWORD kLogStartDoc = 0x100000;
constexpr DWORD kLogStartPage = 0x200000;
constexpr DWORD kOverlayWatermark = 1;
constexpr DWORD kOverlayHeaderFooter = 2;
// The four jobState bits that must be set together before anything is drawn on a page;
// EnsurePageStarted treats a partial set as a broken job.
constexpr DWORD kAllOpen = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen;
// Both bits live in jobState2, not jobState. Tests compare with the whole mask, because one of the
// two alone does not mean that a page is being written to the spool.
constexpr DWORD kSpoolWriting = kSpoolSetActive | kSpoolPageOpen;

// Reads the record without a null check, as Started does, so callers test the pointer first.
bool Ended(const RenderPdev* pdev) { return (pdev->jobState & kJobEnded) != 0; }
bool Started(const RenderPdev* pdev) { return (pdev->jobState & kJobStreamStarted) != 0; }
bool ChannelOpen(const RenderPdev* pdev) { return pdev->output && pdev->output->IsOpen(); }

// A record without its tags: the call is refused as an invalid parameter.
bool Untagged(const RenderPdev* pdev) {
  if (IsTaggedPdev(pdev)) return false;
  EngSetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

bool HasWatermark(const RenderPdev* pdev) {
  return pdev->jobSettings.frontWatermark || pdev->jobSettings.backWatermark;
}

// What the drawing bodies read of the record, brought up to date before they
// run.
void RefreshDrawJobState(RenderPdev* pdev) {
  Qvpf::DrawJobState& j = pdev->pdl.job;
  // The aborted bit is taken over without shifting, so kPdevJobAborted and Qvpf::kJobAborted must
  // be the same bit. It is cleared first so that an old abort does not carry over.
  j.jobFlags = (j.jobFlags & ~DWORD(Qvpf::kJobAborted)) | (pdev->flags & kPdevJobAborted);
  const DWORD method = pdev->jobSettings.transparencyMethod;
  // Method 0 and 2 allow both operations, 1 only alpha blending, 3 only transparent copies, and
  // other values neither.
  j.alphaBlend = method == 0 || method == 1 || method == 2;
  j.transparentBlt = method == 0 || method == 2 || method == 3;
  j.cropImages = pdev->jobSettings.setting29253 != 0;
  j.settingsBlock = pdev->settingsBlock;
}

// The seam the drawing bodies read through, over one record.
class RecordCoreSeam : public CRenderCoreServices {
 public:
  // Keeps pointers to the record and into it without owning it, so the object must go before the
  // record does. AttachDocumentServices creates it and DetachDocumentServices deletes it.
  explicit RecordCoreSeam(RenderPdev* pdev) : CRenderCoreServices(&pdev->properties, pdev->description), pdev_(pdev) {}
  int32_t EnsurePageStarted() override {
    int32_t r = Rk::EnsurePageStarted(pdev_);
    // Starting a page can begin the job, change settings or mark the job aborted. The copy the
    // drawing bodies read is refreshed on failure as well, so they see the abort.
    RefreshDrawJobState(pdev_);
    return r;
  }
  bool IsOverlayDrawing() override { return Rk::IsOverlayDrawing(pdev_) == 1; }
  int32_t GetWatermarkPassMode() override { return Rk::GetWatermarkPassMode(pdev_); }
  int32_t SpoolPageTransform(const Qvpf::Matrix2x3& matrix) override { return Rk::SpoolPageTransform(pdev_, matrix); }
  bool IsWatermarkDrawing() override { return (pdev_->overlayLayers & kOverlayWatermark) != 0; }
  bool IsHeaderFooterDrawing() override { return (pdev_->overlayLayers & kOverlayHeaderFooter) != 0; }
  bool WatermarkLayerMode() override { return pdev_->jobSettings.frontWatermark != 0; }
  bool OtherWatermarkMode() override { return pdev_->jobSettings.backWatermark != 0; }
  bool BookletHeaderFooter() override { return pdev_->jobSettings.bookletHeaderFooter != 0; }

 private:
  RenderPdev* pdev_;
};

void TraceStartDoc(COemPdev* object, PDEVOBJ devobj, const char* line) {
  if (!devobj) return;
  TraceDevmodeEvent(kLogStartDoc, line, devobj->pPublicDM, devobj->pOEMDM, object ? object->description : nullptr,
                    devobj->hPrinter);
}

}  // namespace

// The engine's device handle of a surface is really the PDEVOBJ, whose pdevOEM holds the driver's
// own object. The answer is null for a null surface or one without a device.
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

// One seam object serves both the drawing state and the fonts. It is allocated before anything is
// assigned, so a failed allocation leaves the record as it was.
bool AttachDocumentServices(RenderPdev* pdev) {
  auto* seam = new (std::nothrow) RecordCoreSeam(pdev);
  if (!seam) return false;
  pdev->coreSeam = seam;
  pdev->pdl.core = seam;
  pdev->pdl.heap = pdev->heap;
  pdev->pdl.fonts = &pdev->fonts;
  pdev->fonts.heap = pdev->heap;
  pdev->fonts.core = seam;
  return true;
}

void DetachDocumentServices(RenderPdev* pdev) {
  // The font list is freed first, while the heap and the seam that the fonts refer to are still in
  // place.
  Qvpf::FreeDeviceFontList(pdev->fonts);
  delete pdev->fontSource;
  pdev->fontSource = nullptr;
  delete pdev->coreSeam;
  pdev->coreSeam = nullptr;
  // The drawing state and the fonts held the same pointer as coreSeam, so both copies are cleared
  // along with it.
  pdev->pdl.core = nullptr;
  pdev->fonts.core = nullptr;
}

// ---- StartDoc ----

BOOL OEMStartDoc(SURFOBJ* surface, const WCHAR* documentName, DWORD jobId) {
  // Runs in stages: job information, the settings snapshot, then the start of the stream. A
  // failure with a valid record sets kPdevJobAborted, and RenderStartPage refuses pages from then
  // on. Nothing is written for a page here; output begins later, with the first drawing or at the
  // end of the page.
  Qvpf::CDescriptionCheckScope checkOnce;
  COemPdev* object = PdevObjectOfSurface(surface);
  PDEVOBJ devobj = surface ? reinterpret_cast<PDEVOBJ>(surface->dhpdev) : nullptr;
  TraceStartDoc(object, devobj, "<UNI::OEMStartDoc> in");
  bool refused = false;
  if (object) {
    if (Qvpf::CDeviceModelMgrDdm* manager = object->GetModelMgr()) manager->PrepareForPrinting();
    // A job id of 0 means there is no spooler job to describe, so no information is collected and
    // the id already in the record stays.
    if (jobId != 0) refused = StartJobInformation(object, jobId, surface) != 0;
  }
  TraceDevmodeDump(0x80000, u"<INPUT  DEVMODE>", devobj ? devobj->pPublicDM : nullptr);
  RenderPdev* pdev = object ? object->pdev : nullptr;
  BOOL result = TRUE;
  if (refused) {
    // StartJobInformation said why (the last error).
    if (IsTaggedPdev(pdev)) pdev->flags |= kPdevJobAborted;
    result = FALSE;
  } else if (!IsTaggedPdev(pdev)) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    result = FALSE;
  } else {
    pdev->flags |= kPdevDocumentStarted;
    if (jobId != 0) pdev->jobId = jobId;
    int failed = 0;
    // A continued document keeps the settings and output it already has; taking a new snapshot
    // would reset them. RenderStartPage clears the flag when it opens the next page.
    if (!(pdev->flags & kPdevContinued)) {
      failed = SnapshotJobSettings(pdev, pdev->printer);
      // Settings the device cannot print (a poster grid it has no tiles
      // for) say so, not whatever error came last.
      if (failed != 0) EngSetLastError(ERROR_NOT_SUPPORTED);
      // Unlike the snapshot above, a failure here keeps the last error that was set on the way.
      if (failed == 0) failed = RenderStartDoc(pdev, documentName);
    }
    // Clearing kPdevPageOpen makes the next RenderStartPage do its full page set-up instead of
    // treating the call as a repeat.
    pdev->flags &= ~(kPdevHadStartPage | kPdevPageOpen);
    if (failed != 0) {
      pdev->flags |= kPdevJobAborted;
      result = FALSE;
    }
  }
  TraceDdiResult(u"DrvStartDoc RetValue = %d", int(result));
  TraceStartDoc(object, devobj, "<UNI::OEMStartDoc> out");
  return result;
}

int SnapshotJobSettings(RenderPdev* pdev, HANDLE printer) {
  pdev->jobSettings = JobSettingsSnapshot{};
  // The result is checked only after the layout and page state are reset, so a refused job does
  // not leave the values of the previous one behind.
  int result = ReadJobSettings(pdev, GetXlProtocolVersion(pdev));
  // Must follow ReadJobSettings, as the snapshot was emptied just above and is filled by that
  // call. A dataBlockC forces the whole job through the spool.
  if (pdev->dataBlockC) pdev->jobSettings.spoolAll = 1;
  pdev->pageLayout = Qvpf::PageLayoutRecord{};
  pdev->pageState = PageState{};
  if (result != 0) return -1;
  pdev->jobState = 0;
  pdev->jobState2 = 0;
  pdev->pageState.traceClock = 0;
  // The device's own printer is used only where the settings did not name one.
  if (!pdev->jobSettings.printer) pdev->jobSettings.printer = printer;
  // A channel left from before is reused but initialised again. ReleaseOutputChannel frees it at
  // the end of the document.
  if (!pdev->output) pdev->output = CreateOutputChannel(GetRenderModuleHandle());
  if (!pdev->output) return -1;
  OutputChannelInit(pdev->output);
  pdev->pdl.sink = pdev->output;
  return 0;
}

int RenderStartDoc(RenderPdev* pdev, const WCHAR* documentName) {
  pdev->jobState &= ~kJobEnded;
  pdev->pdl.sink = pdev->output;
  pdev->spoolCounter = 0;
  int result = 0;
  const uint32_t imageMode =
      pdev->jobSettings.pageSpoolOff || !pdev->coreSeam ? 0 : uint32_t(pdev->coreSeam->GetDevicePropertyInt(330));
  // A failure is noted but does not stop the function: the state and the document name are still
  // set, and only the opening of the output is skipped.
  if (Qvpf::CreatePageSpool(&pdev->pdl.imageWorkFile, &pdev->pdl, &pdev->pdl.pendingImages, imageMode,
                            GetRenderModuleHandle()) != 0)
    result = -1;
  SetTempRegistryPrinter(pdev->printer);
  WriteTraceComment(pdev, nullptr, kTraceRestartClock);
  // An assignment, not an added bit: page and sheet bits of an earlier document are dropped
  // together.
  pdev->jobState = kJobStreamStarted;
  pdev->jobState2 = 0;
  size_t n = 0;
  // Copies at most 259 characters, so the terminating zero lands at index 259 at the latest. A
  // null name gives an empty string.
  for (; documentName && n < 259 && documentName[n]; ++n) pdev->documentName[n] = documentName[n];
  pdev->documentName[n] = 0;
  if (CreateJobInfoCollector(pdev) != 0) result = -1;
  if (result == 0) result = OpenJobOutput(pdev, pdev->printer);
  return result;
}

// ---- Pages ----

BOOL OEMStartPage(SURFOBJ* surface) {
  COemPdev* object = PdevObjectOfSurface(surface);
  PDEVOBJ devobj = surface ? reinterpret_cast<PDEVOBJ>(surface->dhpdev) : nullptr;
  if (devobj)
    TraceDevmodeEvent(kLogStartPage, "<UNI::OEMStartPage>\tin", devobj->pPublicDM, devobj->pOEMDM,
                      object ? object->description : nullptr, devobj->hPrinter);
  BOOL result;
  // A job-creation context only carries data for another job. Its pages are accepted without
  // effect, and OEMEndDoc turns its end into an abort.
  if (object && object->jobCreation) {
    result = TRUE;
  } else {
    if (object && object->GetJobInfoReceiver()) object->GetJobInfoReceiver()->pageStarted = true;
    TraceDevmodeDump(0x100000, u"<INPUT  DEVMODE>", devobj ? devobj->pPublicDM : nullptr);
    result = RenderStartPage(object ? object->pdev : nullptr);
  }
  TraceDdiResult(u"DrvStartPage RetValue = %d", int(result));
  return result;
}

// Only prepares the record; nothing is sent to the device. A repeated call while the page is still
// open changes nothing and succeeds.
BOOL RenderStartPage(RenderPdev* pdev) {
  if (Untagged(pdev)) return FALSE;
  if (pdev->flags & kPdevJobAborted) return FALSE;
  if (!(pdev->flags & kPdevPageOpen)) {
    // True while either bit is unset. After StartDoc only kJobStreamStarted is set, so the first
    // page resets the byte counts and sets kPdevHadStartPage, which OEMEndDoc needs before it
    // writes an end. Once output has begun, later pages skip this.
    if ((pdev->jobState & (kJobStreamStarted | kJobOutputBegun)) != (kJobStreamStarted | kJobOutputBegun)) {
      pdev->pageBytes[0] = pdev->pageBytes[1] = pdev->pageBytes[2] = 0;
      pdev->pageByteLimit = 8000000;
      pdev->flags |= kPdevHadStartPage;
    }
    pdev->drawnPageCounters[0] = pdev->drawnPageCounters[1] = 0;
    pdev->flags |= kPdevPageOpen;
    pdev->flags &= ~kPdevContinued;
  }
  return TRUE;
}

BOOL OEMSendPage(SURFOBJ* surface) {
  COemPdev* object = PdevObjectOfSurface(surface);
  BOOL result = object && object->jobCreation ? TRUE : RenderSendPage(object ? object->pdev : nullptr);
  TraceDdiResult(u"DrvSendPage RetValue = %d", int(result));
  return result;
}

BOOL RenderSendPage(RenderPdev* pdev) {
  if (Untagged(pdev)) return FALSE;
  BOOL result = TRUE;
  // The order matters: a waiting escape image is closed, pending images are flushed, and only then
  // are downloaded fonts removed and the page ended. A failed step makes the result FALSE, but the
  // page is still ended.
  if ((pdev->jobState & kJobOutputBegun) && !Ended(pdev) && Qvpf::CloseAbandonedEscapeJpeg(pdev->pdl) != 0)
    result = FALSE;
  if ((pdev->jobState & kJobOutputBegun) && !Ended(pdev) && Qvpf::FlushPendingImages(pdev->pdl, false) != 0)
    result = FALSE;
  Qvpf::RemoveDownloadedFonts(pdev->pdl, pdev->fonts.softFonts);
  if (!Ended(pdev) && pdev->output) {
    const bool faxSinglePage = pdev->directFax && IsDirectFaxSinglePage(pdev);
    // A single-page direct fax has no logical page to end. The other branch only makes sure that
    // the job's output has begun.
    if (!faxSinglePage) {
      RefreshDrawJobState(pdev);
      int ended = EndLogicalPage(pdev);
      // Runs even when the page end failed, so spooling stays on and the saved layout replaces
      // whatever this page changed.
      if (pdev->optionsAndAccount.options.extendedInterface) {
        pdev->jobSettings.spoolAll = 1;
        pdev->pageLayout = pdev->savedPageLayout;
      }
      if (ended != 0) {
        // Marks the document as ended, so later pages of it put out nothing more.
        AbortDocument(pdev);
        result = FALSE;
      }
    } else if (!(pdev->jobState & kJobOutputBegun)) {
      if (BeginJobOutput(pdev) != 0) result = FALSE;
    }
  }
  pdev->flags &= ~kPdevPageOpen;
  return result;
}

// ---- EndDoc ----

BOOL OEMEndDoc(SURFOBJ* surface, FLONG flags) {
  COemPdev* object = PdevObjectOfSurface(surface);
  // This replaces the caller's flag, so a job-creation context never reaches RenderEndDoc.
  if (object && object->jobCreation) flags = ED_ABORTDOC;
  RenderPdev* pdev = object ? object->pdev : nullptr;
  BOOL result = TRUE;
  if (!IsTaggedPdev(pdev)) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    result = FALSE;
  } else {
    if ((pdev->jobState & kJobOutputBegun) && !Ended(pdev) && flags != ED_ABORTDOC &&
        Qvpf::CloseAbandonedEscapeJpeg(pdev->pdl) != 0)
      result = FALSE;
    Qvpf::RemoveDownloadedFonts(pdev->pdl, pdev->fonts.softFonts);
    if (flags == ED_ABORTDOC) {
      AbortDocument(pdev);
    } else if (pdev->flags & kPdevHadStartPage) {
      // A job whose end could not be written is reported, not passed off as
      // printed.
      if (RenderEndDoc(pdev) != 0) result = FALSE;
    }
    // Runs after a normal end, a failed one and an abort alike, and so clears what an early return
    // of RenderEndDoc left behind.
    ReleaseOutputChannel(pdev);
    pdev->flags &= ~(kPdevDocumentStarted | kPdevPropertyCacheFilled | kPdevHadStartPage | kPdevContinued);
  }
  TraceDdiResult(u"DrvEndDoc RetValue = %d", int(result));
  if (object) object->SetReceiver(nullptr);
  return result;
}

int RenderEndDoc(RenderPdev* pdev) {
  if (!pdev || Ended(pdev) || !Started(pdev)) return -1;
  int failed = 0;
  // Both conditions must hold: the sheets were ended without error and no page or sheet is still
  // marked open. On failure the function returns before the document is counted.
  if (EndDocumentSheets(pdev) != 0 || (pdev->jobState & (kJobLogicalPageOpen | kJobSheetOpen))) return -1;
  ++pdev->documentCounter;
  const bool output = (pdev->jobState & kJobOutputBegun) != 0;
  if (output) {
    JobSettingsSnapshot& snap = pdev->jobSettings;
    // Spooled pages have not reached the device yet. They leave now as a registered form, as
    // separate fax jobs, or by a replay into the output channel. Without spooling only the closing
    // parts are still to be written.
    if (pdev->jobState2 & kJobPagesSpooled) {
      if (snap.formRegistration) {
        if (FinishFormRegistration(pdev) != 0) failed = -1;
      } else if (pdev->directFax && snap.jobType == kSnapJobFax) {
        if (SendExtraRawJobs(pdev) != 0) failed = -1;
      } else {
        WCHAR fileName[MAX_PATH] = {};
        bool fileTarget = false;
        // A job to be marked is captured whole and handed to the marking
        // product (printed unmarked it would slip past the marking); a build
        // without the product prints it as it is.
        if (kMarkedOutput && snap.fileCopy) {
          if (MakeTempFileName(fileName) && OutputChannelOpenFile(pdev->output, fileName) == 0) {
            fileTarget = true;
            // The length is that of the destination, so jobCopyFile must not be larger than the
            // MAX_PATH characters of fileName.
            std::memcpy(pdev->jobCopyFile, fileName, sizeof pdev->jobCopyFile);  // released with the job state
          } else {
            failed = -1;
          }
        }
        if (failed == 0) {
          // BeginJobOutput left the session unopened for these two kinds of job, so it has to be
          // opened before the replay writes into it.
          if ((snap.deferredSessionStart || snap.manualDuplex) && BeginXlSession(pdev) != 0) failed = -1;
          int replay;
          if (snap.spoolAll)
            replay = ReplaySpooledJob(pdev);
          else if (snap.bookletMode)
            replay = ReplayBooklet(pdev);
          else
            return -1;
          if (replay != 0) failed = -1;
          // The session end is written even after a failed replay, so that the stream gets its
          // closing part; the failure stays in the result.
          if (EndXlSession(pdev) != 0) failed = -1;
        }
        if (fileTarget) {
          // The file is closed before MarkedOutput gets it, so that the marking works on the
          // complete job.
          if (OutputChannelCloseFile(pdev->output) != 0) failed = -1;
          // A job that could not be marked is not passed off as printed.
          if (failed == 0 && MarkedOutput(pdev) != 0) failed = -1;
        }
        DiscardSpool(pdev);
      }
    } else {
      if (snap.closingInterposer) {
        // The closing sheet comes from its own tray. If that tray is also the current source, a
        // section break goes first, so that the blank page does not continue the last section.
        ResetSheetGraphicsState(pdev);
        if (snap.closingTray == pdev->pageState.currentSource &&
            WriteSectionBreak(pdev, snap.closingTray, kBlankForInsert) != 0)
          failed = -1;
        if (WriteBlankPage(pdev, snap.closingTray) != 0) failed = -1;
      }
      if (EndXlSession(pdev) != 0) failed = -1;
    }
    // Comes after the fax jobs above were sent, since the data file belongs to the job until then.
    if (pdev->directFax && DeleteFaxDataFile(pdev) != 0) failed = -1;
    if (ChannelOpen(pdev) && OutputChannelClose(pdev->output) != 0) failed = -1;
    // A job with any failed step so far is not reported as finished.
    if (failed == 0) FinishJobMonitor(pdev);
  } else if (ChannelOpen(pdev)) {
    OutputChannelClose(pdev->output);
  }
  if (ReleaseJobState(pdev) != 0) failed = -1;
  pdev->optionsAndAccount.options.applied = 0;
  // With kJobStreamStarted gone, a second call returns -1 at the top instead of ending the job
  // twice.
  pdev->jobState &= ~(kJobStreamStarted | kJobOutputBegun);
  return failed;
}

// ---- Lazy start of output ----

int BeginJobOutput(RenderPdev* pdev) {
  // Refused as well while a page is being written to the spool, because a stream must not be
  // started in the middle of one.
  if (!pdev || Ended(pdev) || !Started(pdev) || (pdev->jobState2 & kSpoolWriting) == kSpoolWriting) return -1;
  // A job that only carries data for another job's handler puts nothing on
  // the device: its end is an abort, so a stream begun here would reach the
  // device cut short, without its job end.
  if (pdev->owner && pdev->owner->jobCreation) {
    EngSetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  // Set before the set-up, so code called by SetUpJob already sees the job as begun. If a step
  // fails, AbortDocument takes the bit away again.
  pdev->jobState |= kJobOutputBegun;
  int result = SetUpJob(pdev);
  // Taken after SetUpJob, so the copy includes whatever the set-up changed.
  std::memcpy(pdev->settingsCopy, pdev->settingsBlock, sizeof pdev->settingsCopy);
  JobSettingsSnapshot& snap = pdev->jobSettings;
  if (result == 0) {
    ResetSheetGraphicsState(pdev);
    // Form registrations and faxes sent per destination are spooled whole, and no session is
    // opened here. RenderEndDoc sends them once the pages are complete.
    if (snap.formRegistration) {
      snap.spoolAll = 1;
    } else if (pdev->directFax && IsFaxSentPerDestination(pdev)) {
      DWORD code = 0;
      float size[2] = {};
      result = ComputeOutputPaper(pdev, &pdev->pageLayout);
      if (result == 0) result = GetPaperSizeCode(pdev, &pdev->pageLayout.sheet, &code, size);
      pdev->fax.outputSizeCode = code;
      pdev->fax.outputSize[0] = size[0];
      pdev->fax.outputSize[1] = size[1];
      snap.spoolAll = 1;
    } else {
      // Jobs with a deferred session or manual duplex are opened later, in RenderEndDoc, right
      // before their replay.
      if (!snap.deferredSessionStart && !snap.manualDuplex) result = BeginXlSession(pdev);
      if (result == 0 && pdev->directFax) result = WriteRequestedFaxCoverPage(pdev);
      // Puts the blank insert page in front of the first printed page. With spoolAll it is left
      // out here, because the pages do not go to the device directly.
      if (result == 0 && snap.insertMode == 2 && !snap.spoolAll) {
        result = WriteBlankPage(pdev, snap.insertSource);
        if (result == 0) result = WriteSectionBreak(pdev, snap.insertSource, kBlankForInsert);
      }
    }
  }
  if (result != 0) {
    AbortDocument(pdev);
    return result;
  }
  RefreshDrawJobState(pdev);
  return 0;
}

int BeginPageOutput(RenderPdev* pdev) {
  if (!pdev || Ended(pdev) || !pdev->output || !Started(pdev) || (pdev->jobState & kJobLogicalPageOpen)) return -1;
  // The cache is filled once per document; OEMEndDoc clears the flag, so the next document loads
  // it again.
  if (!(pdev->flags & kPdevPropertyCacheFilled)) {
    LoadPropertyCache(&pdev->properties, true);
    pdev->flags |= kPdevPropertyCacheFilled;
  }
  if (!(pdev->jobState & kJobOutputBegun)) {
    int r = BeginJobOutput(pdev);
    if (r != 0) return r;
    // A successful answer is not enough: if the job was marked ended on the way, no page may
    // follow.
    if (Ended(pdev)) return -1;
  }
  // Returns 0 without opening a logical page. EnsurePageStarted then finds the page bit unset and
  // answers -1, but does not mark the job aborted.
  if (pdev->directFax && IsDirectFaxSinglePage(pdev)) return 0;
  // The full sheet is finished first, then a sheet is begun if none is open, and the logical page
  // comes last. With several pages per sheet, a sheet that still has room stays open and just gets
  // another logical page.
  int result = FinishNupSheet(pdev);
  if (result == 0 && !(pdev->jobState & kJobSheetOpen)) result = BeginSheet(pdev);
  if (result == 0) result = BeginLogicalPage(pdev);
  if (result != 0) AbortDocument(pdev);
  return result;
}

// Drawing calls come through here first, by way of the seam. The first one on a page starts what
// is not yet open, from the job down to the logical page; later ones only pass the checks. It
// answers 0 when drawing may go on.
int EnsurePageStarted(RenderPdev* pdev) {
  if (!pdev || Ended(pdev)) return -1;
  if (!Started(pdev)) {
    pdev->flags |= kPdevJobAborted;
    return -1;
  }
  // A drawing call ends an escape image the application left waiting.
  if (!pdev->pdl.job.jpegEscapeCall && Qvpf::CloseAbandonedEscapeJpeg(pdev->pdl) != 0) {
    pdev->flags |= kPdevJobAborted;
    return -1;
  }
  pdev->jobState |= kJobPageDrawn;
  // Watermarks, headers and footers are drawn on a sheet that is already open, so they must not
  // begin a page of their own.
  if (IsOverlayDrawing(pdev) == 1) return 0;
  if (!(pdev->jobState & kJobLogicalPageOpen)) {
    int r = BeginPageOutput(pdev);
    if (r != 0) {
      // Only -1 marks the job as aborted; other codes are handed to the caller unchanged.
      if (r == -1) pdev->flags |= kPdevJobAborted;
      return r;
    }
  }
  if (!(pdev->jobState & kJobLogicalPageOpen)) return -1;
  // The logical page is open here, so the stream, the output and the sheet must be too. If one of
  // them is not, the state contradicts itself and the job is given up.
  if ((pdev->jobState & kAllOpen) != kAllOpen) {
    pdev->flags |= kPdevJobAborted;
    return -1;
  }
  TakePageColorDecision(pdev);  // what the last drawing's colour detection found
  // Both spool bits must be set, the page must not be kept, and the first counter must be nonzero
  // while the second is still 0. Then the spooled page is flushed before the new drawing, and any
  // error code becomes -1.
  if ((pdev->jobState2 & kSpoolWriting) == kSpoolWriting && !(pdev->jobState2 & kSpoolKeepPage) &&
      pdev->drawnPageCounters[0] != 0 && pdev->drawnPageCounters[1] == 0)
    return FlushSpooledPage(pdev) == 0 ? 0 : -1;
  return 0;
}

int IsOverlayDrawing(RenderPdev* pdev) {
  if (!pdev) return 0;
  // The watermark bit decides alone when it is set. With both bits set and no watermark in the
  // settings the answer is 0, even though the header and footer bit would have given 1.
  if (pdev->overlayLayers & kOverlayWatermark) return HasWatermark(pdev) ? 1 : 0;
  return (pdev->overlayLayers & kOverlayHeaderFooter) ? 1 : 0;
}

int GetWatermarkPassMode(RenderPdev* pdev) {
  if (!pdev || !(pdev->overlayLayers & kOverlayWatermark) || !HasWatermark(pdev)) return 0;
  return int(pdev->jobSettings.watermarkPassMode);
}

// Switches the two layer bits independently: enter controls the watermark bit, headerFooter the
// other. It needs an open sheet to draw on.
int SetOverlayLayer(RenderPdev* pdev, BOOL enter, BOOL headerFooter) {
  const DWORD open = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen;
  if (!pdev || (pdev->jobState & open) != open) return -1;
  int result = 0;
  if (enter) {
    if (!(pdev->overlayLayers & kOverlayWatermark)) {
      pdev->overlayLayers |= kOverlayWatermark;
      // Reports that there is nothing to draw, but the bit stays set, so the caller still has to
      // leave the layer. Entering again while the bit is set answers 0.
      if (!HasWatermark(pdev) && !pdev->jobSettings.headerFooter) result = -1;
    }
  } else {
    pdev->overlayLayers &= ~kOverlayWatermark;
  }
  if (headerFooter)
    pdev->overlayLayers |= kOverlayHeaderFooter;
  else
    pdev->overlayLayers &= ~kOverlayHeaderFooter;
  return result;
}

int AbortDocument(RenderPdev* pdev) {
  if (!pdev || Ended(pdev) || !Started(pdev)) return -1;
  // Set first, so that anything called during the clean-up is refused by its own check for an
  // ended job. The bit stays set after this function, and a second abort returns -1 at once.
  pdev->jobState |= kJobEnded;
  if (ChannelOpen(pdev)) OutputChannelClose(pdev->output);
  ReleaseJobState(pdev);
  pdev->jobState &= ~(kJobStreamStarted | kJobOutputBegun);
  return 0;
}

// Unlike AbortDocument this works in any state, including after a finished or aborted document. It
// also clears kJobEnded, leaving the record ready for the next one.
int ReleaseOutputChannel(RenderPdev* pdev) {
  if (!pdev) return -1;
  pdev->jobSettings.printer = nullptr;
  pdev->jobState = 0;
  pdev->jobState2 = 0;
  if (OutputChannel* channel = pdev->output) {
    if (channel->IsOpen()) OutputChannelClose(channel);
    FreeOutputChannel(channel);  // with its lists and its spool file
    pdev->output = nullptr;
  }
  // The drawing state pointed at the channel that was just freed, so its pointer has to go as
  // well.
  pdev->pdl.sink = nullptr;
  Qvpf::FreePageSpool(&pdev->pdl.imageWorkFile, &pdev->pdl.pendingImages);
  // May be the second release for the same document, after RenderEndDoc or AbortDocument, so
  // ReleaseJobState must bear being called twice.
  ReleaseJobState(pdev);
  return 0;
}

// ---- The fax data file ----

bool IsDeletableTempFile(const WCHAR* path, const WCHAR* tempFolder) {
  // Guards the deletion of a file whose name comes from a device property: only an existing file
  // directly inside the temporary folder qualifies. In any doubt, such as a path too long for the
  // buffer, the answer is false.
  if (!path || !path[0]) return false;
  WCHAR own[MAX_PATH] = {};
  if (!tempFolder) {
    const DWORD n = GetTempPathW(MAX_PATH, own);
    if (n == 0 || n >= MAX_PATH) return false;
    tempFolder = own;
  }
  WCHAR full[MAX_PATH] = {}, folder[MAX_PATH] = {};
  // Both paths are made absolute before they are compared, so that a ".." in the name is resolved
  // and cannot lead out of the folder.
  DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  n = GetFullPathNameW(tempFolder, MAX_PATH, folder, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  size_t f = std::char_traits<WCHAR>::length(folder);
  // The closing separator is part of the comparison. Without it, a folder C:\Temp would also match
  // the file C:\Temp2\a.dat.
  if (f > 0 && folder[f - 1] != u'\\' && folder[f - 1] != u'/') {
    if (f + 1 >= MAX_PATH) return false;
    folder[f++] = u'\\';
    folder[f] = 0;
  }
  if (_wcsnicmp(full, folder, f) != 0) return false;
  // Directly inside the folder: no further separator in the rest.
  const WCHAR* rest = full + f;
  if (!rest[0]) return false;
  for (const WCHAR* c = rest; *c; ++c)
    if (*c == u'\\' || *c == u'/') return false;
  const DWORD attributes = GetFileAttributesW(full);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int DeleteFaxDataFile(RenderPdev* pdev) {
  if (!pdev || !pdev->coreSeam) return 0;
  const auto* name = reinterpret_cast<const WCHAR*>(uintptr_t(pdev->coreSeam->GetDevicePropertyTyped(375, 6)));
  // No name, or a name that does not qualify, counts as nothing to delete and gives 0. Only a
  // deletion that was tried and failed gives -1, which RenderEndDoc reports as a failed job.
  if (!IsDeletableTempFile(name)) return 0;
  return DeleteFileW(name) ? 0 : -1;
}

}  // namespace Rk
