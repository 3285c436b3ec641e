/*
 * Records pages in a spool and later replays them into the printer stream, so that the colour
 * kind, the paper source and the placement can be settled after a page has been drawn.
 * OpenSpoolSet starts a run of consecutively numbered pages, BeginSpooledPage and EndSpooledPage
 * bracket one page, and typed records are written among its bytes. On replay CopySpooledPage
 * copies the plain bytes and interprets each record it meets between them. The flags in jobState2
 * say whether a set is active, whether a page is open and what is recorded, and DiscardSpool must
 * clear them before another set can open.
 */
#include "page_spool.h"

#include <algorithm>
#include <cstring>

#include "DeviceState.h"
#include "OutputChannel.h"
#include "color_usage.h"
#include "imposition.h"
#include "job_setup.h"
#include "replay_orders.h"
#include "session.h"
#include "sheets.h"
#include "xl_encoder.h"
#include "xl_geometry.h"
#include "xl_operators.h"

namespace Rk {

namespace {

// Page numbers from here on collide with the no-page bit.
constexpr DWORD kFirstRefusedPage = 0x8000;

// The tag is tested first, so the output field is read only from a record that passed.
bool Usable(const RenderPdev* pdev) { return IsTaggedPdev(pdev) && pdev->output; }

void EmptyColorInfo(PageColorInfo* info) {
  *info = PageColorInfo{};
  for (DWORD& c : info->colors) c = kEmptyColor;
}

// What the distinct-colour counter found on the page, when it counted for it.
void TakeDistinctColors(RenderPdev* pdev) {
  // Clearing counterSetUp means a count is taken once. Without a counter the page keeps the empty
  // colour information that BeginSpooledPage gave it.
  Qvpf::ColorUsageState& usage = pdev->pdl.colorUsage;
  if (!usage.counterSetUp) return;
  usage.counterSetUp = false;
  PageColorInfo& info = pdev->pageState.colorInfo;
  info.hold = DWORD(usage.counter.counting);
  info.count = usage.counter.count;
  info.capacity = usage.counter.capacity;
  info.mode = DWORD(usage.counter.mode);
  for (int i = 0; i < 16; ++i) info.colors[i] = DWORD(usage.counter.slots[i]);
}

bool ReadEntry(RenderPdev* pdev, WORD page, SpoolPageEntry* entry) {
  // The size passed here must agree with the entry size OpenSpoolSet gives to SpoolReset.
  return SpoolGetPageInfo(pdev->output, page, entry, sizeof *entry) == 0;
}

bool WriteEntry(RenderPdev* pdev, WORD page, const SpoolPageEntry& entry) {
  return SpoolSetPageInfo(pdev->output, page, &entry, sizeof entry) == 0;
}

// A page of the active set, by number.
bool IsSpooledPage(RenderPdev* pdev, WORD page) {
  SpoolPagePosition position{};
  // The no-page bit is tested before the lookup. The position itself is not used, just whether the
  // page has one.
  return !(page & kNoPage) && SpoolGetPagePosition(pdev->output, page, &position);
}

// Copies the page's bytes up to the next record (or its end) to the output,
// read straight into the channel's buffer a buffer at a time.
int CopyUpToRecord(RenderPdev* pdev) {
  OutputChannel* channel = pdev->output;
  SpoolCursor& c = channel->cursor;
  // A record said to lie past the page's end would copy another page.
  if (c.nextRecord > LONG(c.endOffset)) return -1;
  // With the read position at 100, the next record at 350 and room for 200 bytes, full reads copy
  // 200 bytes and then 50. If the next record is not ahead of the read position, nothing is
  // copied.
  while (LONG(c.readPosition) < c.nextRecord) {
    uint8_t* room = nullptr;
    const int32_t free = channel->Room(&room);
    if (free <= 0) return -1;
    const DWORD want = std::min<DWORD>(DWORD(free), DWORD(c.nextRecord) - c.readPosition);
    const int got = SpoolReadBytes(channel, want, room);
    // A read that brings nothing must fail, because the loop would otherwise never reach the
    // record.
    if (got <= 0) return -1;
    channel->Commit(DWORD(got));
  }
  return 0;
}

int ReadBody(RenderPdev* pdev, const SpoolRecordHeader& header, void* body, WORD size) {
  // The recorded length must equal the structure's size exactly, so a body of another layout is
  // refused before it is read.
  if (header.length != size) return -1;
  return SpoolReadBytes(pdev->output, size, body) == int(size) ? 0 : -1;
}

int ReplayPageStart(RenderPdev* pdev, const SpoolRecordHeader& header, DWORD flags, DWORD colorKind,
                    LONG sourceOverride) {
  SpoolPageStartBody body{};
  // The body is read even when page starts are not replayed, so that the cursor moves past it to
  // the page's next bytes.
  if (ReadBody(pdev, header, &body, sizeof body) != 0) return -1;
  if (!(flags & kReplayPageStart)) return 0;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  Qvpf::PdlState& s = JobPdl(pdev);
  // A booklet side gets the overlay defined again at its replay.
  if (snap.bookletMode && snap.formOverlay && ReadFormOverlay(pdev, true) != 0) return -1;
  // ReplayTransform takes its output sheet from here when it works out booklet offsets, so the
  // page start has to be replayed before the transforms.
  pdev->pageLayout.sheet = body.outputPaper;
  ps.mediaSourceValue = body.mediaSourceValue;
  ps.contentKind = body.contentKind;
  const bool overlay = snap.bookletMode && snap.formOverlay && ps.overlaySize > 0;
  // With form registration no page start is written, but the layout and page state above are still
  // updated from the record.
  if (!snap.formRegistration) {
    // An override of -1 keeps the recorded source; another value replaces it, cut to a byte.
    const BYTE source = sourceOverride != -1 ? BYTE(sourceOverride) : body.sourceCode;
    const float custom[2] = {body.customWidth, body.customHeight};
    if (WritePageStart(pdev, colorKind, source, body.sizeCode, custom) != 0) return -1;
  }
  // The overlay runs between an opening and a closing byte. The first write that fails stops the
  // chain and fails the replay.
  if (overlay && (Qvpf::XlPutByte(s, 0x61) || Qvpf::XlExecStream(s) || Qvpf::XlPutByte(s, 0x60))) return -1;
  return 0;
}

int ReplayTransform(RenderPdev* pdev, const SpoolRecordHeader& header, DWORD flags,
                    const Qvpf::Matrix2x3* matrices) {
  SpoolTransformBody body{};
  if (ReadBody(pdev, header, &body, sizeof body) != 0) return -1;
  if (!(flags & kReplayTransforms)) return 0;
  // Matrices may be null as long as transforms are not replayed, as in FlushSpooledPage; the flag
  // test above returns first.
  if (!matrices) return -1;
  const Qvpf::PageLayoutRecord& l = pdev->pageLayout;
  const bool bookletNup = pdev->jobSettings.bookletMode && l.bookletWithNup;
  const Qvpf::Matrix2x3* replay = &matrices[0];
  // Booklets with several pages per side need three matrices from the caller. Qualifier C takes
  // precedence over B, and a record with neither uses the first; other jobs use the first alone.
  if (bookletNup) {
    if (body.qualifierC)
      replay = &matrices[2];
    else if (body.qualifierB)
      replay = &matrices[1];
  }
  const Qvpf::Matrix2x3 recorded{body.matrix[0], body.matrix[1], body.matrix[2],
                                 body.matrix[3], body.matrix[4], body.matrix[5]};
  Qvpf::Matrix2x3 t;
  // The recorded matrix is the left operand and the replay matrix the right; swapping them would
  // change the placement.
  if (!Qvpf::MultiplyMatrix(&recorded, replay, &t)) return -1;
  if (bookletNup) {
    LONG r = LONG(GetSettingById(&pdev->properties, 20, 3, 2));
    if (r <= 0 || ULONG_PTR(r) == kSettingUnavailable) r = 600;
    // Lengths are in tenths of a millimetre, 254 to the inch, so at 600 units per inch a length of
    // 254 becomes 600.
    auto device = [r](double tenthMm) { return float(tenthMm * r / 254.0); };
    const Qvpf::PaperGeometry& out = l.sheet;
    const Qvpf::PaperGeometry& rec = body.paper;
    const double H = out.height, W = rec.width, Hp = rec.height, L = rec.imageableLeft, T0 = rec.imageableTop;
    double dx = 0, dy = 0;
    // The offset depends on qualifier B even when C chose the matrix. With a sheet height of 2100,
    // a recorded height of 2970 and a top margin of 50, dy is 2970 - 2100 + 50 = 920, or about
    // 2173 device units at 600. Landscape content uses the recorded width as its height and swaps
    // the left and top margins.
    if (!body.qualifierB) {
      if (body.drawingBorders || body.landscape == 0) {
        dx = L;
        dy = Hp - H + T0;
      } else {
        dx = T0;
        dy = W - H + L;
      }
    } else {
      const double w = out.imageableWidth, h = out.imageableHeight;
      // Both lengths are used as divisors below, so an empty imageable area must fail here.
      if (w <= 0 || h <= 0) return -1;
      // The scale is the smaller of two fits: half the imageable height into the width, and the
      // width into the height. For w = 2000 and h = 2800 these are 0.7 and about 0.714, so k is
      // 0.7. Dividing by k then brings a sheet length back to unscaled size: w / k is about 2857,
      // and 0.5 * h / k is 2000 for rotated cells.
      const double k = std::min(0.5 * h / w, w / h);
      const double S = l.rotateCells && !body.drawingBorders
                           ? out.marginLeft + out.marginRight + 0.5 * h / k
                           : out.marginTop + out.marginBottom + w / k;
      dx = L;
      dy = S - H + T0;
    }
    // The offset is added after the multiplication, so the replay matrix does not scale it.
    t.dx += device(dx);
    t.dy += device(dy);
  }
  return Qvpf::SetPageTransform(JobPdl(pdev), t);
}

int WriteRecord(RenderPdev* pdev, WORD type, WORD length, const void* body) {
  if (!Usable(pdev)) return -1;
  const DWORD open = kSpoolSetActive | kSpoolPageOpen;
  // Both flags are required, since a record belongs inside an open page of an active set.
  if ((pdev->jobState2 & open) != open) return -1;
  return SpoolWriteRecord(pdev->output, type, length, body) == 0 ? 0 : -1;
}

int StoreSidePaper(RenderPdev* pdev, WORD page) {
  return StoreSpoolPageInfo(pdev, &pdev->pageLayout.logical, pdev->pageLayout.logicalLandscape, page);
}

int BeginSidePage(RenderPdev* pdev, DWORD options) {
  PageState& ps = pdev->pageState;
  if (BeginSpooledPage(pdev, ps.sideCounter, ps.pageColorKind, options) != 0) return -1;
  return StoreSidePaper(pdev, ps.sideCounter);
}

// In the whole job's set (opened when needed), or in a set of its own.
int BeginInJobSet(RenderPdev* pdev, DWORD options) {
  // The set is opened for the first page and shared by those that follow. It starts at the current
  // side counter, which later pages must continue without a gap.
  if (!(pdev->jobState2 & kSpoolSetActive) && OpenSpoolSet(pdev, pdev->pageState.sideCounter, 80) != 0) return -1;
  return BeginSidePage(pdev, options);
}

int BeginInOwnSet(RenderPdev* pdev, DWORD options) {
  // OpenSpoolSet refuses while jobState2 is not zero, so the previous page's set must have been
  // discarded by now.
  if (OpenSpoolSet(pdev, pdev->pageState.sideCounter, 1) != 0) return -1;
  return BeginSidePage(pdev, options);
}

}  // namespace

int OpenSpoolSet(RenderPdev* pdev, WORD firstPage, WORD growth) {
  // Any flag left in jobState2 blocks a new set, which keeps an unfinished one from being reset
  // underneath its pages.
  if (!Usable(pdev) || !(pdev->jobState & kJobOutputBegun) || pdev->jobState2 != 0 || growth == 0) return -1;
  if (firstPage >= kFirstRefusedPage) return -1;
  // The spool is reset before the state changes, so a failure leaves jobState2 at zero and no set
  // marked active.
  if (SpoolReset(pdev->output, firstPage, growth, sizeof(SpoolPageEntry)) != 0) return -1;
  PageState& ps = pdev->pageState;
  ps.spoolFirstPage = firstPage;
  ps.spoolPageCount = 0;
  pdev->jobState2 = kSpoolSetActive;
  return 0;
}

int BeginSpooledPage(RenderPdev* pdev, WORD page, DWORD colorKind, DWORD options) {
  // The comparison is for equality: a page still open, or an option left over from one, also makes
  // it fail.
  if (!Usable(pdev) || pdev->jobState2 != kSpoolSetActive) return -1;
  if (options == 0 || (options & ~kSpoolOptionMask) != 0) return -1;
  if (page >= kFirstRefusedPage) return -1;
  PageState& ps = pdev->pageState;
  // Pages must come in sequence. A set that starts at 5 and has three ended pages accepts 8 and
  // nothing else.
  if (page != WORD(ps.spoolFirstPage + ps.spoolPageCount)) return -1;
  if (SpoolBeginPage(pdev->output, page) != 0) {
    // The channel may have switched to the spool before failing.
    if (pdev->output->mode == kOutputSpool) OutputChannelSetMode(pdev->output, kOutputPrinter);
    pdev->output->cursor.state = kCursorIdle;
    return -1;
  }
  ps.pageColorKind = colorKind;
  // Colour information and counter start afresh here, so the previous page's colours do not count
  // towards this one.
  EmptyColorInfo(&ps.colorInfo);
  Qvpf::SetUpDistinctColorCounter(pdev->pdl.colorUsage);
  pdev->jobState2 = options | kSpoolSetActive | kSpoolPageOpen;
  return 0;
}

int EndSpooledPage(RenderPdev* pdev, WORD page) {
  if (!Usable(pdev)) return -1;
  const DWORD open = kSpoolSetActive | kSpoolPageOpen;
  // Callers must clear the transform qualifiers before ending the page; a page with one still set
  // is not ended.
  if ((pdev->jobState2 & open) != open || (pdev->jobState2 & kSpoolQualifiers)) return -1;
  PageState& ps = pdev->pageState;
  if (page != WORD(ps.spoolFirstPage + ps.spoolPageCount)) return -1;
  SpoolPageEntry entry{};
  // The entry is read back first because the paper and orientation stored by StoreSpoolPageInfo
  // must survive the update.
  if (!ReadEntry(pdev, page, &entry)) return -1;
  // This has to come before the copy into the entry, since it fills the colour information being
  // copied.
  TakeDistinctColors(pdev);
  entry.colorKind = ps.pageColorKind;
  entry.color = ps.colorInfo;
  if (!WriteEntry(pdev, page, entry)) return -1;
  const int ended = SpoolEndPage(pdev->output);
  // The page counts as closed even if the channel failed to end it, so DiscardSpool can still run.
  // The page count grows only on success.
  pdev->jobState2 &= ~(kSpoolOptionMask | kSpoolPageOpen);
  if (ended != 0) return -1;
  ++ps.spoolPageCount;
  return 0;
}

int EndSpooledPageIfOpen(RenderPdev* pdev) {
  if (!Usable(pdev)) return -1;
  if (!(pdev->jobState2 & kSpoolPageOpen)) return 0;
  // The count covers ended pages, so first page plus count is the number of the page now open.
  return EndSpooledPage(pdev, WORD(pdev->pageState.spoolFirstPage + pdev->pageState.spoolPageCount));
}

int StoreSpoolPageInfo(RenderPdev* pdev, const Qvpf::PaperGeometry* paper, LONG landscape, WORD page) {
  if (!Usable(pdev) || !paper) return -1;
  SpoolPageEntry entry{};
  // Reading the entry first keeps its colour fields while the paper and orientation are replaced.
  if (!ReadEntry(pdev, page, &entry)) return -1;
  entry.paper = *paper;
  entry.landscape = landscape;
  return WriteEntry(pdev, page, entry) ? 0 : -1;
}

int LoadSpoolPageInfo(RenderPdev* pdev, Qvpf::PaperGeometry* paper, LONG* landscape, WORD page) {
  if (!Usable(pdev) || !paper || !landscape) return -1;
  SpoolPageEntry entry{};
  // On failure the caller's paper and orientation are left as they were.
  if (!ReadEntry(pdev, page, &entry)) return -1;
  *paper = entry.paper;
  *landscape = entry.landscape;
  return 0;
}

int GetSpoolPageEntry(RenderPdev* pdev, WORD page, DWORD* colorKind, PageColorInfo* colorInfo) {
  if (!Usable(pdev)) return -1;
  SpoolPageEntry entry{};
  if (!ReadEntry(pdev, page, &entry)) return -1;
  if (colorKind) *colorKind = entry.colorKind;
  if (colorInfo) *colorInfo = entry.color;
  return 0;
}

int DiscardSpool(RenderPdev* pdev) {
  if (!Usable(pdev)) return -1;
  // An open page has to be ended first. With no set active the call is accepted and resets the
  // same fields.
  if ((pdev->jobState2 & kSpoolSetActive) && (pdev->jobState2 & kSpoolPageOpen)) return -1;
  OutputChannel* channel = pdev->output;
  FreeEntryTable(&channel->pageInfo);
  FreeEntryTable(&channel->positions);
  channel->firstPage = 0;
  channel->pageCount = 0;
  channel->cursor = SpoolCursor{kCursorIdle, -1, -1, -1, 0, 0};
  // The state below is reset even when the file cannot be deleted; the failure shows only in the
  // return value, and a new set can still be opened.
  const int deleted = DeleteTempFile(&channel->spool);
  pdev->jobState2 = 0;
  pdev->pageState.spoolFirstPage = 0;
  pdev->pageState.spoolPageCount = 0;
  return deleted == 0 ? 0 : -1;
}

int SpoolPageTransform(RenderPdev* pdev, const Qvpf::Matrix2x3& matrix) {
  if (!IsTaggedPdev(pdev)) return -1;
  const DWORD drawing = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen;
  // Outside an open sheet there is nothing to place, so the call succeeds without writing.
  if ((pdev->jobState & drawing) != drawing) return 0;
  const DWORD recording = kSpoolSetActive | kSpoolPageOpen | kSpoolRecordTransforms;
  if ((pdev->jobState2 & recording) == recording) {
    SpoolTransformBody body{};
    body.matrix[0] = matrix.m11;
    body.matrix[1] = matrix.m12;
    body.matrix[2] = matrix.m21;
    body.matrix[3] = matrix.m22;
    body.matrix[4] = matrix.dx;
    body.matrix[5] = matrix.dy;
    // The qualifiers in force now are stored with the matrix, because ReplayTransform uses them to
    // choose the replay matrix and the offset.
    body.qualifierA = (pdev->jobState2 & kSpoolQualifierA) ? 1 : 0;
    body.qualifierB = (pdev->jobState2 & kSpoolQualifierB) ? 1 : 0;
    body.qualifierC = (pdev->jobState2 & kSpoolQualifierC) ? 1 : 0;
    body.drawingBorders = pdev->pageState.drawingBorders;
    // The page's own paper is recorded because the sheet it is replayed on may differ, and the
    // booklet offsets need both.
    body.paper = pdev->pageLayout.logical;
    body.landscape = pdev->pageLayout.logicalLandscape;
    // A lost transform record would misplace the page at replay.
    if (WriteRecord(pdev, kRecordTransform, sizeof body, &body) != 0) return -1;
    pdev->pageState.lastRecordedTransform = matrix;
    return 0;
  }
  return Qvpf::SetPageTransform(JobPdl(pdev), matrix) == 0 ? 0 : -1;
}

int WritePageStartRecord(RenderPdev* pdev, const SpoolPageStartBody& body) {
  return WriteRecord(pdev, kRecordPageStart, sizeof body, &body);
}

int WriteSpoolRecord(RenderPdev* pdev, WORD type) {
  // These three types have no body, and CopySpooledPage rejects them if their length is not zero.
  if (type != kRecordPageEnd && type != kRecordContentEnd && type != kRecordClipToPage) return -1;
  return WriteRecord(pdev, type, 0, nullptr);
}

// Combines the stored colour results of a page and its partner into one directive. A page that is
// absent or not in the set is ignored, so one side can decide alone.
int ChoosePageColorKind(RenderPdev* pdev, WORD page, WORD partner, DWORD fixedColor, DWORD* colorKind) {
  if (!Usable(pdev) || !colorKind) return -1;
  SpoolPageEntry a{}, b{};
  const bool hasA = IsSpooledPage(pdev, page) && ReadEntry(pdev, page, &a);
  const bool hasB = IsSpooledPage(pdev, partner) && ReadEntry(pdev, partner, &b);
  DWORD kind = 0;
  Qvpf::DistinctColorCounter set;
  set.counting = 0;
  if (!hasA && !hasB) {
    kind = fixedColor ? kColorKindNone : kColorKindMono;
  } else {
    const SpoolPageEntry& one = hasA ? a : b;
    // The low four bits hold the kind; the bits above them can carry a colour count, as added
    // further down.
    kind = one.colorKind & 0xF;
    set.counting = LONG(one.color.hold);
    set.count = one.color.count;
    set.capacity = std::min<uint16_t>(one.color.capacity, 15);
    set.mode = LONG(one.color.mode);
    for (int i = 0; i < 16; ++i) set.slots[i] = LONG(one.color.colors[i]);
    if (hasA && hasB) {
      const DWORD other = b.colorKind & 0xF;
      // One colour page is enough to make the pair colour.
      kind = kind == kColorKindColor || other == kColorKindColor ? kColorKindColor : kColorKindMono;
      // The partner's colours are merged into the first page's set. If the partner has no usable
      // count, the total is unknown and counting is switched off.
      if (b.color.hold)
        for (DWORD c : b.color.colors) Qvpf::AddDistinctColor(&set, LONG(c));
      else
        set.counting = 0;
    }
  }
  DWORD directive = 0;
  // A fixed colour setting overrides whatever the pages contain.
  if (fixedColor) {
    directive = kColorKindNone;
  } else if (kind == kColorKindUnknown || kind == kColorKindMono) {
    directive = kColorKindMono;
  } else if (kind == kColorKindColor) {
    directive = kColorKindColor;
  } else {
    return -1;
  }
  WORD count = 0;
  // The count is placed above the low four bits: three distinct colours add 48 to the colour kind.
  // With more than 15, or no valid count, the kind goes out alone and the count stays 0.
  if (directive == kColorKindColor && set.counting && set.count <= 15) {
    count = set.count;
    directive += 16 * count;
  }
  pdev->pageState.pageColorKind = directive;
  pdev->pageState.colorCount = count;
  *colorKind = directive;
  return 0;
}

int CopySpooledPage(RenderPdev* pdev, WORD page, DWORD replayFlags, DWORD colorKind,
                    const Qvpf::Matrix2x3* matrices, LONG sourceOverride) {
  if (!Usable(pdev)) return -1;
  OutputChannel* channel = pdev->output;
  if (channel->mode == kOutputSpool) return -1;  // a replay never writes into its own spool
  if (SpoolOpenPage(channel, page) != 0) return -1;
  Qvpf::PdlState& s = JobPdl(pdev);
  // The compare flag is off during the replay and put back at the end, so errors inside the loop
  // must break out rather than return.
  const bool compare = s.transform.compare;
  s.transform.compare = false;
  int result = 0;
  for (;;) {
    if (CopyUpToRecord(pdev) != 0) {
      result = -1;
      break;
    }
    SpoolRecordHeader header{};
    const int read = SpoolReadRecordHeader(channel, &header);
    if (read != 0) break;  // the page's end, or a header that cannot be read
    switch (header.type) {
      case kRecordPageStart:
        result = ReplayPageStart(pdev, header, replayFlags, colorKind, sourceOverride);
        break;
      case kRecordPageEnd:
        // Without the page-end flag the record is dropped and nothing is written, which leaves the
        // page open for further content.
        result = header.length != 0 ? -1 : (replayFlags & kReplayPageEnd) ? Qvpf::XlPutByte(s, 0x44) : 0;
        break;
      case kRecordContentEnd:
        // This record writes nothing at replay; only its length is checked.
        result = header.length != 0 ? -1 : 0;
        break;
      case kRecordTransform:
        result = ReplayTransform(pdev, header, replayFlags, matrices);
        break;
      case kRecordClipToPage:
        result = header.length != 0 ? -1 : (replayFlags & kReplayClips) ? Qvpf::XlSetClipToPage(s) : 0;
        break;
      default:
        // An unknown type fails the replay instead of being skipped.
        result = -1;
        break;
    }
    if (result != 0) {
      result = -1;
      break;
    }
  }
  channel->cursor.state = kCursorIdle;
  s.transform.compare = compare;
  return result;
}

int ReplaySpooledPage(RenderPdev* pdev, WORD page, DWORD replayFlags, const Qvpf::Matrix2x3* matrices, WORD partner,
                      DWORD fixedColor, LONG sourceOverride) {
  if (!Usable(pdev)) return -1;
  // Without an active set there is nothing to replay, and that counts as success.
  if (!(pdev->jobState2 & kSpoolSetActive)) return 0;
  if (page == partner) return -1;
  DWORD kind = 0;
  if (ChoosePageColorKind(pdev, page, partner, fixedColor, &kind) != 0) return -1;
  // A blank side stops here, after the colour choice, so the page state already holds the kind and
  // count taken from its partner.
  if (page & kNoPage) return 0;
  return CopySpooledPage(pdev, page, replayFlags, kind, matrices, sourceOverride);
}

int FlushSpooledPage(RenderPdev* pdev) {
  if (!Usable(pdev)) return -1;
  PageState& ps = pdev->pageState;
  // This is for a set holding a single page that has not been ended yet; a set with ended pages is
  // refused.
  if (!(pdev->jobState2 & kSpoolSetActive) || ps.spoolPageCount > 0) return -1;
  const WORD page = ps.spoolFirstPage;
  if (EndSpooledPageIfOpen(pdev) != 0) return -1;
  // Only page starts are replayed, so transform, clip and page-end records are read past and no
  // matrices are needed.
  const int replayed =
      ReplaySpooledPage(pdev, page, kReplayPageStart, nullptr, kNoPage, pdev->jobSettings.colourMode != 0, -1);
  // The spool is discarded even after a failed replay, so that the next page can open a set.
  const int discarded = DiscardSpool(pdev);
  return replayed == 0 && discarded == 0 ? 0 : -1;
}

int BeginPosterPage(RenderPdev* pdev) {
  if (!Usable(pdev) || (pdev->jobState2 & kSpoolPageOpen) || pdev->jobSettings.pagesPerSheet != 1) return -1;
  return pdev->jobSettings.spoolAll ? BeginInJobSet(pdev, 0x0026) : BeginInOwnSet(pdev, 0x0026);
}

int BeginBookletPage(RenderPdev* pdev) {
  if (!Usable(pdev)) return -1;
  // No set is opened here: the caller must have opened one, or BeginSpooledPage fails.
  return BeginSidePage(pdev, 0x003E);
}

int BeginColorPendingPage(RenderPdev* pdev) {
  if (!Usable(pdev) || (pdev->jobState2 & kSpoolPageOpen)) return -1;
  // When the whole job is spooled the page joins the job's set; otherwise it gets a set that
  // EndSpooledSide replays and discards.
  return pdev->jobSettings.spoolAll ? BeginInJobSet(pdev, 0x0006) : BeginInOwnSet(pdev, 0x0004);
}

int BeginSpoolAllPage(RenderPdev* pdev) {
  if (!Usable(pdev) || (pdev->jobState2 & kSpoolPageOpen)) return -1;
  return BeginInJobSet(pdev, 0x0006);
}

int EndSpooledSide(RenderPdev* pdev) {
  if (!Usable(pdev)) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  const WORD page = WORD(ps.spoolFirstPage + ps.spoolPageCount);
  // This test comes first, so poster and booklet pages of a fully spooled job are just ended and
  // stay in the set.
  if (snap.spoolAll) return EndSpooledPage(pdev, page);
  if (snap.posterMode) {
    if (EndSpooledPage(pdev, page) != 0) return -1;
    const int replayed = ReplayPosterTiles(pdev, page);
    const int discarded = DiscardSpool(pdev);
    return replayed == 0 && discarded == 0 ? 0 : -1;
  }
  if (snap.bookletMode) {
    if (EndSpooledPage(pdev, page) != 0) return -1;
    // Without fixed-size subsets the booklet's pages keep collecting, and nothing is replayed from
    // here.
    if (snap.bookletSubsetKind != 2 || snap.bookletSubsetSize == 0) return 0;
    const DWORD s = snap.bookletSubsetSize;
    // The first subset is two pages short when its first sheet is one-sided.
    const bool firstSubset = ps.spoolFirstPage == 0;
    // A subset size of 5 needs 20 pages, or 18 for the first subset when its first sheet is
    // one-sided.
    const DWORD full = firstSubset && snap.firstSheetSimplex ? 4 * s - 2 : 4 * s;
    if (ps.spoolPageCount < full) return 0;
    const int replayed = ReplayBooklet(pdev);
    const int discarded = DiscardSpool(pdev);
    return replayed == 0 && discarded == 0 ? 0 : -1;
  }
  // The page is still open here on purpose: FlushSpooledPage ends it itself and would refuse a set
  // whose page count had already grown.
  return FlushSpooledPage(pdev);
}

}  // namespace Rk
