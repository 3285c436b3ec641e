/*
 * Drives the pages of a job onto sheet sides. BeginSheet opens a side, BeginLogicalPage and
 * EndLogicalPage fill its cells, and EndPhysicalPage closes it when the cells are used up;
 * EndDocumentSheets closes whatever is still open and completes the last sheet. The open flags in
 * jobState enforce that order, and the counters in the page state decide when a sheet is full.
 * While a spool set is active, page starts, transforms and ends may go into spool records instead
 * of the stream. Geometry, marks and duplex questions go through a replaceable table of services.
 */
#include "sheets.h"

#include <cstring>

#include "DeviceState.h"
#include "DocumentFlow.h"
#include "Escapes.h"
#include "OutputChannel.h"
#include "SettingsReaders.h"
#include "imposition.h"
#include "job_setup.h"
#include "marks.h"
#include "page_spool.h"
#include "paper_checks.h"
#include "replay_orders.h"
#include "session.h"
#include "win/files.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Rk {

namespace {

// Counters stop here instead of wrapping: a sideCounter back at 0 would be taken for the first
// side of the job and define the overlay again.
constexpr WORD kCounterLimit = 0xFFFF;
constexpr DWORD kOverlayBlock = 2048;

// ---- Built-in services: the imposition, fed from the render record.

// The imposition's view of the side being drawn: its layout, side and the
// cell the current logical page takes.
Qvpf::ImpositionDevice SideView(RenderPdev* pdev) {
  // Called for its side effect: it attaches the output channel to the encoder before the
  // imposition draws.
  JobPdl(pdev);
  Qvpf::ImpositionDevice d;
  GetSideImposition(pdev, &d);
  // Cells are counted when they are finished, so the count is also the zero-based index of the
  // cell now being filled.
  d.page.cellIndex = pdev->pageState.cellsUsed;
  // Manual duplex prints the fronts and the backs in passes of their own.
  d.twoPassDuplex = pdev->jobSettings.manualDuplex && !(pdev->pageState.passFlags & kPassManualDuplexGivenUp);
  return d;
}
int LogicalPageMatrix(RenderPdev* pdev, Qvpf::Matrix2x3* m) {
  return Qvpf::ComputeLogicalPageMatrix(SideView(pdev), m);
}
int MarksMatrix(RenderPdev* pdev, Qvpf::Matrix2x3* m) {
  return Qvpf::ComputeMarksMatrix(SideView(pdev), m, pdev->pageLayout.logicalLandscape);
}
// The borders' matrix places the sheet's imageable box, while the cell
// frames are measured on the whole sheet: without taking the box's offset
// back, every frame would be drawn that far off its cell.
int BordersMatrix(RenderPdev* pdev, Qvpf::Matrix2x3* m) {
  if (Qvpf::ComputeBordersMatrix(SideView(pdev), m) != 0) return -1;
  const Qvpf::PageLayoutRecord& l = pdev->pageLayout;
  // A layout without a resolution is scaled at 600.
  const int32_t rx = l.resolutionX > 0 ? l.resolutionX : 600, ry = l.resolutionY > 0 ? l.resolutionY : 600;
  Qvpf::MatrixTranslateBefore(*m, -Qvpf::ScaleToDeviceUnits(l.sheet.imageableLeft - l.sheet.zero1, rx),
                              -Qvpf::ScaleToDeviceUnits(l.sheet.imageableTop - l.sheet.zero2, ry));
  return 0;
}
int NupBorders(RenderPdev* pdev, int cells) {
  Qvpf::ImpositionDevice d = SideView(pdev);
  return Qvpf::DrawNupBorders(d, cells);
}
int CropMarks(RenderPdev* pdev) {
  Qvpf::ImpositionDevice d = SideView(pdev);
  return Qvpf::DrawCropMarks(d);
}
int CoreDuplexAllowed(RenderPdev* pdev, WORD source) {
  // Returns 1 or 0 for the answer and -1 when there is no device core to ask, so callers must test
  // for a negative value first.
  if (!pdev->pdl.core) return -1;
  return Qvpf::IsDuplexAllowedForSource(*pdev->pdl.core, Qvpf::TrayInformation{}, source) ? 1 : 0;
}
// The turn of the logical page for the paper it is fed on. The paper's own
// feed codes are held by no record, so the description's source entry
// decides from the paper's size code; a source or paper it does not list
// means no turn.
int PaperRotation(RenderPdev* pdev) {
  if (!pdev->pdl.core) return 0;
  const Qvpf::PageLayoutRecord& l = pdev->pageLayout;
  Qvpf::PagePaperInformation info;
  info.paperSize = uint16_t(l.sheet.id);
  info.source = l.mediaSource;
  info.orientation = l.logicalLandscape ? 1 : 0;
  info.mode = 0;
  info.nupCount = l.nupCount;
  return Qvpf::GetPageRotationForPaper(*pdev->pdl.core, info);
}

const SheetServices kBuiltIn{LogicalPageMatrix, MarksMatrix, BordersMatrix, NupBorders,
                             CropMarks,         CoreDuplexAllowed, PaperRotation};
// One table for the whole process, holding a copy of what SetSheetServices was given.
SheetServices g_services = kBuiltIn;

// An invalid record counts as ended, so one test at the top of a function refuses both.
bool Ended(const RenderPdev* pdev) { return !IsTaggedPdev(pdev) || (pdev->jobState & kJobEnded); }
bool LogicalOpen(const RenderPdev* pdev) { return (pdev->jobState & kJobLogicalPageOpen) != 0; }
bool SideOpen(const RenderPdev* pdev) { return (pdev->jobState & kJobSheetOpen) != 0; }

void Advance(WORD& counter) {
  if (counter < kCounterLimit) ++counter;
}

bool SameSize(const Qvpf::PaperGeometry& a, const Qvpf::PaperGeometry& b) {
  // The id counts as well, so two papers of equal dimensions still differ when their ids do.
  return a.id == b.id && a.width == b.width && a.height == b.height;
}

int Trace(RenderPdev* pdev, const WCHAR* text) { return WriteTraceComment(pdev, text, kTraceElapsed); }

// The source attribute and paper code of the side's output paper.
int SideCodes(RenderPdev* pdev, WORD source, BYTE* sourceCode, BYTE* sizeCode, float size[2]) {
  BYTE attribute = 0;
  if (GetSourceAttribute(pdev, source, &attribute) != 0) return -1;
  DWORD code = 0;
  // Zeroed first, so a paper for which no size is filled in passes zeros on. The two codes are
  // stored only when both lookups succeeded.
  size[0] = size[1] = 0;
  if (GetPaperSizeCode(pdev, &pdev->pageLayout.sheet, &code, size) != 0) return -1;
  *sourceCode = attribute;
  *sizeCode = BYTE(code);
  return 0;
}

// The overlay file's path: the overlay folder, a backslash and the overlay
// name, as form files are named, in its short form.
bool OverlayPath(RenderPdev* pdev, WCHAR path[MAX_PATH]) {
  PropertyState* props = &pdev->properties;
  const auto* folder = reinterpret_cast<const WCHAR*>(GetDevicePropertyTyped(props, 1829, 6));
  const auto* name = reinterpret_cast<const WCHAR*>(GetDevicePropertyTyped(props, 340, 6));
  if (!folder || !name) return false;
  std::u16string given;
  // The folder is read for 128 characters at most, since it may fill its field without a
  // terminator.
  for (size_t i = 0; i < 128 && folder[i]; ++i) given += folder[i];
  given += u'\\';
  for (const WCHAR* p = name; *p && given.size() < MAX_PATH; ++p) given += *p;
  WCHAR full[MAX_PATH] = {};
  if (BuildOutputFilePath(pdev, given.c_str(), full) != 0) return false;
  const DWORD n = GetShortPathNameW(full, path, MAX_PATH);
  // The call returns 0 on failure and the needed length when the buffer is too small; neither
  // leaves a usable path.
  return n > 0 && n < MAX_PATH;
}

}  // namespace

// Learns the overlay's size (once per job) and, when asked, defines it as
// the stream "MACRO". -1 when the file cannot be read.
int ReadFormOverlay(RenderPdev* pdev, bool define) {
  PageState& ps = pdev->pageState;
  WCHAR path[MAX_PATH] = {};
  if (!OverlayPath(pdev, path)) return -1;
  HANDLE file = CreateOrOpenFile(path, 2);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BYTE block[kOverlayBlock];
  DWORD size = 0, read = 0;
  int result = 0;
  // The first pass only counts the bytes, because the stream must announce its length before its
  // data.
  for (;;) {
    if (!ReadFileChecked(file, block, sizeof block, &read)) {
      result = -1;
      break;
    }
    if (read == 0) break;
    size += read;
  }
  ps.overlaySize = size;
  ps.overlayKnown = 1;
  if (result == 0 && define && size > 0) {
    Qvpf::PdlState& s = JobPdl(pdev);
    // The first pass left the file position at the end, so it is set back before the data is read
    // again.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || Qvpf::XlBeginStream(s) != 0 ||
        Qvpf::XlReadStream(s, size) != 0 || Qvpf::XlWriteDataLength(s, size) != 0) {
      result = -1;
    } else {
      DWORD left = size;
      while (left > 0 && result == 0) {
        // The length is already announced, so a file that now ends early is an error. A file of
        // 5000 bytes goes out in blocks of 2048, 2048 and 904.
        if (!ReadFileChecked(file, block, left < sizeof block ? left : sizeof block, &read) || read == 0 ||
            Qvpf::XlPutBytes(s, read, block) != 0)
          result = -1;
        // Limited to what is left, so the unsigned count cannot drop below 0 and keep the loop
        // running.
        left -= read < left ? read : left;
      }
      // Ends the stream definition, and only after the announced bytes were all written.
      if (result == 0 && Qvpf::XlPutByte(s, 0x5D) != 0) result = -1;
    }
  }
  CloseHandle(file);
  // A file of size 0 is left where it is: this job did not make it.
  return result;
}

namespace {

int ExecOverlay(RenderPdev* pdev) {
  Qvpf::PdlState& s = JobPdl(pdev);
  // The graphics state is pushed and popped around the overlay, so nothing the overlay sets
  // reaches the page content after it.
  if (Qvpf::XlPutByte(s, 0x61) || Qvpf::XlExecStream(s) || Qvpf::XlPutByte(s, 0x60)) return -1;
  return 0;
}

// Whether the side's start pushed the graphics state (a spooled page whose
// start is recorded): its end pops it, so that every page and the session
// close what they open.
bool SideStartPushed(const RenderPdev* pdev) {
  const DWORD starts = kSpoolSetActive | kSpoolPageOpen | kSpoolRecordStarts;
  return (pdev->jobState2 & starts) == starts;
}

int WriteEndPage(RenderPdev* pdev) {
  Qvpf::PdlState& s = JobPdl(pdev);
  // When page ends are recorded, the pop is still written but a record takes the place of EndPage.
  if ((pdev->jobState2 & (kSpoolSetActive | kSpoolRecordEnds)) == (kSpoolSetActive | kSpoolRecordEnds)) {
    if (Qvpf::XlPutByte(s, 0x60) != 0) return -1;
    return WriteSpoolRecord(pdev, kRecordPageEnd);
  }
  // The pop must come before EndPage and only where BeginPageSide pushed, otherwise push and pop
  // would not balance.
  if (SideStartPushed(pdev) && Qvpf::XlPutByte(s, 0x60) != 0) return -1;
  return Qvpf::XlPutByte(s, 0x44) == 0 ? 0 : -1;
}

int WriteContentEnd(RenderPdev* pdev) {
  const DWORD want = kSpoolSetActive | kSpoolRecordContentEnds;
  if ((pdev->jobState2 & want) != want) return 0;
  return WriteSpoolRecord(pdev, kRecordContentEnd);
}

WORD InsertSourceOf(const JobSettingsSnapshot& snap) { return snap.insertedSheets ? snap.insertTray : snap.insertSource; }

}  // namespace

// Null brings the built-in services back.
void SetSheetServices(const SheetServices* services) { g_services = services ? *services : kBuiltIn; }
const SheetServices& GetSheetServices() { return g_services; }

void ResetSheetGraphicsState(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev)) return;
  if (pdev->jobSettings.formOverlay) Qvpf::ResetXlStateCache(pdev->pdl);
  Qvpf::ResetPageState(pdev->pdl);
}

int FinishNupSheet(RenderPdev* pdev) {
  // A logical page still open is refused, because replacing the layout would change the geometry
  // under it.
  if (Ended(pdev) || LogicalOpen(pdev)) return -1;
  Qvpf::PageLayoutRecord& l = pdev->pageLayout;
  // After a reset inside the job the sheet's paper is worked out again. A user-defined paper is
  // remembered, so that CheckSheetChanges does not overwrite it with the logical paper.
  if (pdev->jobState & kJobResetInside) {
    bool userDefined = false;
    if (ComputeSheetPaper(pdev, &l, &userDefined) != 0) return -1;
    pdev->pageState.userSheetPaper = userDefined ? 1 : 0;
    if (userDefined && pdev->jobSettings.customPaperMode && ComputeOutputPaper(pdev, &l) != 0) return -1;
  }
  if (!pdev->pageState.layoutOverride) return 0;
  if (SideOpen(pdev)) {
    Trace(pdev, u"EndJob with left Nup");
    // The side is closed while the old layout still applies, and it must really be closed before
    // the layout is replaced.
    if (EndPhysicalPage(pdev) != 0 || SideOpen(pdev)) return -1;
  }
  // The layout is saved before it is reduced to one upright, unscaled and unshifted page per
  // sheet.
  pdev->savedPageLayout = l;
  l.logicalLandscape = 0;
  l.duplexBinding = 0;
  l.bindingEdge = 0;
  l.zoomOn = 0;
  l.zoomPercent = 100;
  l.zoomX = l.zoomY = 10000;
  l.nupCount = 1;
  l.columns = l.rows = 1;
  l.rotateCells = 0;
  l.shiftMode = 0;
  l.shiftX = l.shiftY = 0;
  pdev->jobSettings.spoolAll = 0;
  return 0;
}

int SetSheetColorKind(RenderPdev* pdev) {
  PageState& ps = pdev->pageState;
  // A kind given by an escape wins over the job's colour mode; one above the allowed range fails
  // the sheet.
  if (ps.escapeColorKindPresent) {
    if (ps.escapeColorKind > kColorKindNone) return -1;
    ps.pageColorKind = ps.escapeColorKind;
  } else {
    ps.pageColorKind = pdev->jobSettings.colourMode;
  }
  ResetSheetGraphicsState(pdev);
  // Works on a copy that starts from the current directive, so the old value is the input of the
  // computation.
  DWORD directive = ps.orientationDirective;
  ComputeOrientationDirective(&pdev->jobSettings, &pdev->pageLayout, &directive, false);
  ps.orientationDirective = directive;
  return 0;
}

int CheckSheetChanges(RenderPdev* pdev, bool* changed) {
  if (!changed) return -1;
  *changed = false;
  JobSettingsSnapshot& snap = pdev->jobSettings;
  Qvpf::PageLayoutRecord& l = pdev->pageLayout;
  PageState& ps = pdev->pageState;
  if (snap.autoTraySelection || snap.insertMode == 1 || snap.insertMode == 3) {
    const SHORT before = l.mediaSource;
    SHORT source = before;
    // When no source can be chosen the sheet falls back to source 7, which counts as a change if
    // the sheet had another one.
    if (ChooseMediaSource(pdev, &source) != 0) source = 7;
    if (source != before) *changed = true;
    l.mediaSource = source;
  }
  if (snap.customPaperMode && !SameSize(l.sheet, l.logical)) {
    // The sheet follows the logical paper unless the user defined the sheet's paper.
    if (!ps.userSheetPaper) l.sheet = l.logical;
    if (ps.sideCounter == 1 && snap.sidesPerSheet == 2 && (snap.insertMode == 1 || snap.insertMode == 3) &&
        GetSettingById(&pdev->properties, 265, 3, 2) == 7)
      l.mediaSource = 7;
    // On source 7 a paper that differs from the logical page counts as a change, even when the
    // source number stays the same.
    if (l.mediaSource == 7) *changed = true;
  }
  if (snap.manualDuplex) {
    // The first sheet's paper becomes the reference for the whole job. A later sheet of another
    // size ends manual duplex for the rest of it, and the flag makes SideView stop reporting two
    // passes.
    if (!ps.firstManualDuplexPaperKept) {
      ps.firstManualDuplexPaper = l.sheet;
      ps.firstManualDuplexPaperKept = 1;
    } else if (!SameSize(ps.firstManualDuplexPaper, l.sheet)) {
      snap.manualDuplex = 0;
      ps.passFlags |= kPassManualDuplexGivenUp;
    }
  }
  return 0;
}

// Returns 1 when a blank back is needed, 0 when not and -1 when the duplex question cannot be
// answered.
int NeedsBlankBackSide(RenderPdev* pdev, DWORD kind) {
  if (Ended(pdev)) return 0;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  const PageState& ps = pdev->pageState;
  if (snap.sidesPerSheet != 2) return 0;
  auto allowed = [pdev](WORD source) {
    const int a = g_services.duplexAllowed(pdev, source);
    return a;
  };
  // The ordinary case: just the front of a duplex sheet is used, outside a booklet, and the paper
  // source allows duplex.
  bool plain = kind != kBlankForInsert && ps.sidesUsed == 1 && !snap.bookletMode;
  if (plain) {
    const int a = allowed(pdev->pageLayout.mediaSource);
    if (a < 0) return -1;
    plain = a == 1;
  }
  if (!plain) {
    if (kind != kBlankForInsert) return 0;
    // An inserted sheet depends on its own source alone; the sides used on the current sheet play
    // no part.
    const int a = allowed(InsertSourceOf(snap));
    return a < 0 ? -1 : a;
  }
  // Reverse order and manual duplex need the blank in every ordinary case. Otherwise only the job
  // end with driver collation does, so a mere paper change gives 0.
  if (snap.reverseOrder || snap.manualDuplex) return 1;
  return kind == kBlankAtJobEnd && snap.driverCollation ? 1 : 0;
}

int BeginPageSide(RenderPdev* pdev, DWORD colorKind, BYTE sourceCode, BYTE sizeCode, const float customSize[2]) {
  if (Ended(pdev) || !(pdev->jobState & kJobOutputBegun)) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  Qvpf::PdlState& s = JobPdl(pdev);
  if (snap.formOverlay) {
    // The overlay is defined as a stream on the first side. A booklet only learns its size here
    // and does not run it below.
    const bool define = ps.sideCounter == 0 && !snap.bookletMode;
    if (!ps.overlayKnown || define) {
      // With the overlay already known this reads the file again but defines nothing, so the
      // stream is not defined twice.
      if (ReadFormOverlay(pdev, define && !ps.overlayKnown) != 0) return -1;
    }
  }
  const DWORD starts = kSpoolSetActive | kSpoolPageOpen | kSpoolRecordStarts;
  if ((pdev->jobState2 & starts) == starts) {
    // The page start goes into a spool record with all that is needed to write it later. The
    // graphics state pushed after it must be popped by the side's end, which SideStartPushed
    // decides from the same three flags.
    SpoolPageStartBody body{};
    body.colorKind = BYTE(colorKind);
    body.sourceCode = sourceCode;
    body.sizeCode = sizeCode;
    if (customSize) {
      body.customWidth = customSize[0];
      body.customHeight = customSize[1];
    }
    body.outputPaper = pdev->pageLayout.sheet;
    body.mediaSourceValue = ps.mediaSourceValue;
    body.contentKind = ps.contentKind;
    if (WritePageStartRecord(pdev, body) != 0 || Qvpf::XlPutByte(s, 0x61) != 0) return -1;
  } else if (!snap.formRegistration) {
    if (WritePageStart(pdev, colorKind, sourceCode, sizeCode, customSize) != 0) return -1;
  }
  // A blank side stays without the overlay, and so does a job whose overlay file is empty.
  if (snap.formOverlay && !snap.bookletMode && ps.overlaySize > 0 && !(pdev->jobState2 & kSpoolBlankSide))
    return ExecOverlay(pdev);
  return 0;
}

int FinishSheetStart(RenderPdev* pdev) {
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  if (snap.informOrientation && Qvpf::XlComment(JobPdl(pdev), "InformOrientation") != 0) return -1;
  DWORD kind = 0;
  // A fixed colour mode decides alone. Otherwise the low four bits of the page's kind do, where a
  // kind still unknown starts as monochrome and a value outside the known ones fails the sheet.
  if (snap.colourMode == 2) {
    kind = kColorKindColor;
  } else if (snap.colourMode == 1) {
    kind = kColorKindMono;
  } else {
    const DWORD k = ps.pageColorKind & 0xF;
    if (k == kColorKindUnknown || k == kColorKindMono)
      kind = kColorKindMono;
    else if (k == kColorKindColor)
      kind = kColorKindColor;
    else
      return -1;
  }
  // Goes into the page start record; blank sides store 0 there.
  ps.contentKind = 2;
  BYTE source = 0, size = 0;
  float custom[2] = {};
  if (SideCodes(pdev, pdev->pageLayout.mediaSource, &source, &size, custom) != 0) return -1;
  return BeginPageSide(pdev, kind, source, size, custom);
}

int WriteBlankPage(RenderPdev* pdev, WORD mediaSource) {
  if (Ended(pdev)) return -1;
  pdev->jobState |= kJobSheetOpen;
  // Before output has begun nothing is written, and the side is left marked open.
  if (!(pdev->jobState & kJobOutputBegun)) return 0;
  PageState& ps = pdev->pageState;
  pdev->jobState |= kJobBlankSideWriting;
  ps.contentKind = 0;
  BYTE source = 0, size = 0;
  float custom[2] = {};
  int result = SideCodes(pdev, mediaSource, &source, &size, custom);
  // Set only around the page start, where it keeps the overlay off. Both marks are cleared before
  // the result is tested, so a failure does not leave them behind.
  pdev->jobState2 |= kSpoolBlankSide;
  if (result == 0)
    result = BeginPageSide(pdev, pdev->jobSettings.colourMode != 0 ? kColorKindNone : kColorKindMono, source, size,
                           custom);
  pdev->jobState &= ~kJobBlankSideWriting;
  pdev->jobState2 &= ~kSpoolBlankSide;
  if (result != 0) return -1;
  Qvpf::PdlState& s = JobPdl(pdev);
  // The order matters: transform and comment belong inside the page, the pop must precede EndPage,
  // and the content end is recorded after it.
  if (SpoolPageTransform(pdev, Qvpf::Matrix2x3{}) != 0 || Qvpf::XlComment(s, "QVCC=00") != 0 ||
      (SideStartPushed(pdev) && Qvpf::XlPutByte(s, 0x60) != 0) || Qvpf::XlPutByte(s, 0x44) != 0 ||
      WriteContentEnd(pdev) != 0)
    return -1;
  // Clears the flag even when the caller had a sheet open, so callers that are in the middle of
  // one save and restore it.
  pdev->jobState &= ~kJobSheetOpen;
  return 0;
}

int WriteSectionBreak(RenderPdev* pdev, WORD mediaSource, DWORD kind) {
  if (Ended(pdev)) return -1;
  // A device with the section command gets one comment instead of a blank page.
  if (pdev->jobSettings.newSectionCommand) return Qvpf::XlComment(JobPdl(pdev), "QVSN=00") == 0 ? 0 : -1;
  const int need = NeedsBlankBackSide(pdev, kind);
  if (need < 0) return -1;
  return need == 1 ? WriteBlankPage(pdev, mediaSource) : 0;
}

int SkipBackSide(RenderPdev* pdev, bool force) {
  if (Ended(pdev)) return -1;
  PageState& ps = pdev->pageState;
  // Only a sheet with just its front used has a back to skip; otherwise this succeeds without
  // doing anything.
  if (ps.sidesUsed != 1) return 0;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  const bool spoolAll = snap.spoolAll != 0;
  // With the whole job spooled, the skipped side gets a spooled page of its own, begun here and
  // ended below even if no blank is written.
  if (spoolAll) {
    if (!(pdev->jobState2 & kSpoolSetActive)) return -1;
    if (BeginSpooledPage(pdev, ps.sideCounter, ps.pageColorKind, kSpoolKeepPage) != 0) return -1;
    if (StoreSpoolPageInfo(pdev, &pdev->pageLayout.logical, pdev->pageLayout.logicalLandscape, ps.sideCounter) != 0)
      return -1;
  }
  // In the remaining cases no page is written and only the counters move past the back.
  if (snap.reverseOrder || snap.manualDuplex || force) {
    // The blank back ends its own side; a sheet being begun stays open.
    const DWORD sideFlag = pdev->jobState & kJobSheetOpen;
    const int blank = WriteBlankPage(pdev, pdev->pageLayout.mediaSource);
    pdev->jobState = (pdev->jobState & ~kJobSheetOpen) | sideFlag;
    if (blank != 0) return -1;
  }
  Trace(pdev, u"skip backface of duplex");
  if (spoolAll && EndSpooledPage(pdev, ps.sideCounter) != 0) return -1;
  ps.cellsUsed = 0;
  Advance(ps.sideCounter);
  // The skipped back counts as used, so sidesUsed goes from 1 to 2 and the next sheet start sees a
  // full sheet.
  ++ps.sidesUsed;
  return 0;
}

int BeginSheet(RenderPdev* pdev) {
  if (Ended(pdev) || SideOpen(pdev) || LogicalOpen(pdev)) return -1;
  pdev->jobState |= kJobSheetOpen;
  JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  // The colour kind is settled first, because a skipped back passes it on to its spooled page.
  if (SetSheetColorKind(pdev) != 0) return -1;
  bool changed = false;
  if (CheckSheetChanges(pdev, &changed) != 0) return -1;
  // The back of the old sheet is completed before the new paper begins, otherwise the new page
  // could land on it.
  if (changed && snap.sidesPerSheet == 2) {
    const int need = NeedsBlankBackSide(pdev, kBlankAtPaperChange);
    if (need < 0 || SkipBackSide(pdev, need == 1) != 0) return -1;
  }
  // The first side of the job starts no new sheet. In duplex the third side finds two sides used,
  // so sheetCounter goes from 0 to 1 and sidesUsed returns to 0.
  if (ps.sideCounter > 0) {
    if (changed) {
      ++ps.sheetCounter;
      if (ps.sidesUsed >= snap.sidesPerSheet) ps.sidesUsed = 0;
    } else if (ps.sidesUsed >= snap.sidesPerSheet) {
      ++ps.sheetCounter;
      ps.sidesUsed = 0;
    }
  }
  if (snap.insertedSheets) {
    for (WORD& position : snap.insertPositions) {
      // Positions count sheets from 1 and 0 marks a free entry: position 3 matches when two sheets
      // are done, so the insert comes before the third.
      if (position == 0 || LONG(position) != ps.sheetCounter + 1) continue;
      const DWORD sideFlag = pdev->jobState & kJobSheetOpen;
      ResetSheetGraphicsState(pdev);
      if (WriteBlankPage(pdev, snap.insertTray) != 0 ||
          WriteSectionBreak(pdev, snap.insertTray, kBlankForInsert) != 0)
        return -1;
      // Cleared once served, or the back of the same sheet would insert it again, since
      // sheetCounter has not moved.
      position = 0;
      pdev->jobState = (pdev->jobState & ~kJobSheetOpen) | sideFlag;
    }
  }
  if (!ps.layoutOverride) {
    int result = 0;
    // The first matching mode wins: poster, booklet, colour still to be decided, then spooling of
    // the whole job. Under a layout override none of them starts.
    if (snap.posterMode) {
      result = BeginPosterPage(pdev);
    } else if (snap.bookletMode) {
      // The booklet's spool set is opened by its first side and shared by the later ones.
      if (!(pdev->jobState2 & kSpoolSetActive)) result = OpenSpoolSet(pdev, ps.sideCounter, 80);
      if (result == 0)
        ps.bookletReversed = QueryCapSupportFlags(pdev->properties.manager, 1024) ? 0 : 1;
      if (result == 0) result = BeginBookletPage(pdev);
    } else if (snap.colourMode == 0) {
      result = BeginColorPendingPage(pdev);
    } else if (snap.spoolAll) {
      result = BeginSpoolAllPage(pdev);
    }
    if (result != 0) return -1;
  }
  return FinishSheetStart(pdev);
}

int SetLogicalPageTransform(RenderPdev* pdev) {
  Qvpf::Matrix2x3 m;
  const DWORD transforms = kSpoolSetActive | kSpoolRecordTransforms;
  const bool bookletNup = pdev->jobSettings.bookletMode && pdev->pageLayout.bookletWithNup;
  // While transforms are recorded the default matrix is passed on, because the real one is not
  // computed here. A booklet with several pages per side needs the computed matrix even then.
  if ((pdev->jobState2 & transforms) != transforms || bookletNup) {
    if (g_services.logicalPageMatrix(pdev, &m) != 0) return -1;
  }
  return SpoolPageTransform(pdev, m);
}

constexpr uint32_t kPageBeingOutput = 0x7;

void OpenPageColorDecision(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev)) return;
  Qvpf::ColorUsageState& usage = pdev->pdl.colorUsage;
  const DWORD kind = pdev->pageState.pageColorKind & 0xF;
  // Marks the page as being output; EndLogicalPage takes the same bits away again.
  usage.pageProgress |= kPageBeingOutput;
  usage.tolerant = pdev->jobSettings.autoColourDetection != 0;
  // Only a side whose colour is still open is scanned; a known kind stands.
  if (kind == kColorKindUnknown)
    usage.decision = Qvpf::kPageColorOpen;
  else if (usage.decision == Qvpf::kPageColorOpen)
    usage.decision = int32_t(kind == kColorKindColor ? DWORD(Qvpf::kPageColorFound) : kind);
}

void TakePageColorDecision(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev) || pdev->pdl.colorUsage.decision != Qvpf::kPageColorFound) return;
  PageState& ps = pdev->pageState;
  // Only a side still unknown is turned to colour; a kind fixed by the job or an escape stands.
  if ((ps.pageColorKind & 0xF) != kColorKindUnknown) return;
  // Replaces the low four bits and keeps the rest of the value.
  ps.pageColorKind = (ps.pageColorKind & ~DWORD(0xF)) | kColorKindColor;
  if (pdev->drawnPageCounters[0] == 0) pdev->drawnPageCounters[0] = DWORD(Qvpf::kPageColorFound);
}

int BeginLogicalPage(RenderPdev* pdev) {
  if (Ended(pdev) || LogicalOpen(pdev) || !SideOpen(pdev)) return -1;
  pdev->jobState |= kJobLogicalPageOpen;
  // The colour decision is opened before anything of the page is written, so its drawing meets the
  // right state.
  OpenPageColorDecision(pdev);
  Trace(pdev, u"StartPage");
  if (SetLogicalPageTransform(pdev) != 0 || WritePageFlagsDirective(pdev) != 0) return -1;
  PageState& ps = pdev->pageState;
  const int rotation = g_services.pageRotation(pdev);
  ps.rotation = WORD(rotation);
  ps.rotationFlag = rotation != 0 ? 1 : 0;
  return 0;
}

int GetSheetRotation(RenderPdev* pdev) { return IsTaggedPdev(pdev) ? pdev->pageState.rotation : 0; }

int EndLogicalPage(RenderPdev* pdev) {
  if (Ended(pdev)) return -1;
  PageState& ps = pdev->pageState;
  if (!LogicalOpen(pdev)) {
    // A page that drew nothing is dropped here without taking a cell. If blank pages are kept, it
    // is started now and then ended like any other.
    if (pdev->jobSettings.skipBlankPages) {
      ps.pageDrawn = 0;
      return 0;
    }
    if (EnsurePageStarted(pdev) != 0 || !LogicalOpen(pdev)) return -1;
  }
  // Colour the page's last drawing met still makes the side colour.
  TakePageColorDecision(pdev);
  pdev->pdl.colorUsage.pageProgress &= ~kPageBeingOutput;
  Trace(pdev, u"EndPage of Logical");
  pdev->jobState &= ~(kJobLogicalPageOpen | kJobResetInside);
  ps.pageDrawn = 0;
  // A page marked as taking no cell moves neither counter; under a layout override the cell is
  // counted but the logical page is not.
  if (!ps.noCell) {
    if (!ps.layoutOverride) {
      if (ps.logicalCounter < kCounterLimit)
        ++ps.logicalCounter;
      else
        ps.logicalCountValid = 0;
    }
    ++ps.cellsUsed;
  }
  // With four pages per sheet the fourth finished page closes the side; until then it stays open
  // for the next cell.
  if (ps.cellsUsed >= pdev->jobSettings.pagesPerSheet) return EndPhysicalPage(pdev);
  return 0;
}

int DrawSheetMarks(RenderPdev* pdev) {
  Qvpf::Matrix2x3 m;
  if (g_services.marksMatrix(pdev, &m) != 0 || Qvpf::SetPageTransform(JobPdl(pdev), m) != 0) return -1;
  return g_services.drawCropMarks(pdev);
}

int DrawSheetBorders(RenderPdev* pdev) {
  PageState& ps = pdev->pageState;
  ps.drawingBorders = 1;
  Qvpf::Matrix2x3 m;
  int result = g_services.bordersMatrix(pdev, &m);
  if (result == 0) {
    if (pdev->jobSettings.bookletMode && pdev->pageLayout.bookletWithNup) {
      PropertyState* props = &pdev->properties;
      const bool firstOnly = GetDevicePropertyInt(props, 1291) != 0 && GetDevicePropertyInt(props, 1292) == 0;
      // The qualifier applies to this one transform and is cleared right after the call, whatever
      // its result.
      if (!firstOnly) pdev->jobState2 |= kSpoolQualifierB;
      result = SpoolPageTransform(pdev, m);
      pdev->jobState2 &= ~kSpoolQualifierB;
    } else {
      result = Qvpf::SetPageTransform(JobPdl(pdev), m);
    }
  }
  if (result == 0) result = g_services.drawNupBorders(pdev, ps.cellsUsed);
  // Reached after a failure as well, so later drawing is not taken for borders.
  ps.drawingBorders = 0;
  return result;
}

int EndPhysicalPage(RenderPdev* pdev) {
  if (Ended(pdev) || LogicalOpen(pdev) || !SideOpen(pdev)) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  // Marks and borders are drawn first because they must lie inside the page, before its EndPage.
  if (snap.posterMode && snap.posterCropMarks && DrawSheetMarks(pdev) != 0) return -1;
  if (ReadFlagProperty(pdev, 1337) != 0 && DrawSheetBorders(pdev) != 0) return -1;
  if (!snap.formRegistration && (WriteEndPage(pdev) != 0 || WriteContentEnd(pdev) != 0)) return -1;
  Trace(pdev, u"EndPage of Physical");
  if ((pdev->jobState2 & kSpoolPageOpen) && EndSpooledSide(pdev) != 0) return -1;
  ps.cellsUsed = 0;
  Advance(ps.sideCounter);
  ++ps.sidesUsed;
  Advance(ps.sheetIndex);
  ps.sideEndField = 0;
  // The open flag goes last, so a step that failed above leaves the side marked open.
  pdev->jobState &= ~(kJobSheetOpen | kJobPageDrawn);
  return 0;
}

int EndDocumentSheets(RenderPdev* pdev) {
  if (Ended(pdev)) return -1;
  // The order is logical page, side, then blank back. Ending the logical page may already have
  // closed the side, so the side's flag is tested afresh.
  if (LogicalOpen(pdev)) {
    Trace(pdev, u"EndJob without EndPage");
    if (EndLogicalPage(pdev) != 0) return -1;
  }
  if (SideOpen(pdev)) {
    Trace(pdev, u"EndJob with left Nup");
    if (EndPhysicalPage(pdev) != 0) return -1;
  }
  const int need = NeedsBlankBackSide(pdev, kBlankAtJobEnd);
  if (need < 0 || (need == 1 && SkipBackSide(pdev, true) != 0)) return -1;
  // BeginSheet counts a sheet only when the next one starts, so the last is added here: three
  // duplex sides leave the counter at 1, and this makes it 2.
  if (pdev->pageState.sidesUsed > 0) ++pdev->pageState.sheetCounter;
  return 0;
}

}  // namespace Rk
