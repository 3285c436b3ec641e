/*
 * Sends the pages of a spool set out in the order and placement the job needs: plain, reversed,
 * manual duplex, poster tiles or booklet sides. ReplaySpooledJob sets the pass bits in passFlags,
 * loops over passes and copies, and takes the booklet or the range path. Both paths choose page
 * numbers, flags and matrices and end in the step table g_steps, which does the writing. Failures
 * of single pages are gathered into the result, so the pages after them still go out. The spool
 * set must be active, since papers and contents are read back from it.
 */
#include "replay_orders.h"

#include <algorithm>
#include <vector>

#include "DeviceState.h"
#include "Escapes.h"
#include "booklet.h"
#include "job_setup.h"
#include "marks.h"
#include "page_spool.h"
#include "sheets.h"

namespace Rk {

namespace {

void ResetGraphics(RenderPdev* pdev) { Qvpf::ResetPageState(pdev->pdl); }

constexpr ReplaySteps kJobSteps = {&ReplaySpooledPage, &WriteBlankPage, &WriteSectionBreak, &ResetGraphics,
                                   &LoadSpoolPageInfo};
// The steps in use are a copy of a table, so SetReplaySteps can swap them and a null pointer
// brings the job's own steps back.
ReplaySteps g_steps = kJobSteps;

constexpr DWORD kFlagsPage = kReplayPageStart;                       // 0x01
// Starts a side but does not end it. Besides poster tiles, the first page of a booklet pair uses
// it, so that its partner can still join the side.
constexpr DWORD kFlagsTile = kReplayPageStart | kReplayTransforms;  // 0x09
// All five replay flags: a page alone on its booklet side both starts and ends that side.
constexpr DWORD kFlagsBookletSingle = 0x1F;
// No page start here: the page is added to the side its partner has already begun, and then ends
// it.
constexpr DWORD kFlagsBookletSecond = kReplayPageEnd | kReplayBookletPart | kReplayTransforms;  // 0x0E

bool Counting(const RenderPdev* pdev) { return (pdev->pageState.passFlags & kPassCounting) != 0; }
bool Pass1(const RenderPdev* pdev) { return (pdev->pageState.passFlags & kPassFirst) != 0; }
bool Pass2(const RenderPdev* pdev) { return (pdev->pageState.passFlags & kPassSecond) != 0; }
// The given-up bit overrides the setting, so the job then runs as a single pass.
bool ManualDuplex(const RenderPdev* pdev) {
  return pdev->jobSettings.manualDuplex && !(pdev->pageState.passFlags & kPassManualDuplexGivenUp);
}
bool SourceIs4(const RenderPdev* pdev) { return pdev->pageLayout.mediaSource == 4; }
bool SetActive(const RenderPdev* pdev) { return (pdev->jobState2 & kSpoolSetActive) != 0; }
WORD FirstPage(const RenderPdev* pdev) { return pdev->pageState.spoolFirstPage; }
// The last page is inclusive. An empty set would give first - 1, which wraps to 65535 when first
// is 0, so callers test spoolPageCount before using it.
WORD LastPage(const RenderPdev* pdev) {
  return WORD(pdev->pageState.spoolFirstPage + pdev->pageState.spoolPageCount - 1);
}
void Count(RenderPdev* pdev, DWORD pages) {
  // The sum is made in 32 bits and held at 65535: 65000 counted plus 1000 more gives 65535, not a
  // wrapped 464.
  pdev->pageState.countedPages = WORD(std::min<DWORD>(pdev->pageState.countedPages + pages, 0xFFFF));
}

// Both arguments are evaluated before the call, so the replay passed as b has run even when a
// already holds a failure.
int Or(int a, int b) { return (a != 0 || b != 0) ? -1 : 0; }

int ReplayOnePage(RenderPdev* pdev, WORD page) {
  if (pdev->jobSettings.posterMode) return ReplayPosterTiles(pdev, page);
  // Null matrices are allowed because kFlagsPage lacks the transform flag.
  return g_steps.replayPage(pdev, page, kFlagsPage, nullptr, kNoPage, 0, -1);
}

}  // namespace

void SetReplaySteps(const ReplaySteps* steps) { g_steps = steps ? *steps : kJobSteps; }

// ---- Posters ---------------------------------------------------------------

int ReplayPosterTiles(RenderPdev* pdev, WORD page) {
  if (!pdev) return -1;
  // Works on a copy, because the paper and orientation recorded with this page replace those of
  // the job's current layout.
  Qvpf::PageLayoutRecord layout = pdev->pageLayout;
  LONG landscape = 0;
  if (g_steps.pageInfo(pdev, &layout.logical, &landscape, page) != 0) return -1;
  layout.logicalLandscape = landscape;
  Qvpf::ImpositionDevice view;
  GetSideImposition(pdev, &view);
  view.settings = layout;
  Qvpf::PosterFrame frame;
  if (Qvpf::ComputePosterFrame(view, view.page, layout, &frame) != 0) return -1;
  const int tiles = frame.across * frame.down;
  const bool reverse = pdev->jobSettings.reverseOrder != 0;
  int result = 0;
  for (int k = 0; k < tiles; ++k) {
    const int n = reverse ? tiles - 1 - k : k;
    int32_t x = 0, y = 0;
    if (!Qvpf::PosterTileAt(frame, n, x, y)) {
      result = -1;
      // A tile without a position is left out and fails the result; the remaining tiles are still
      // written.
      continue;
    }
    Qvpf::Matrix2x3 m = frame.matrix;
    // Moves the page back by the tiles before this one. For the tile at x = 1 with a tile width of
    // 4000, dx drops by 4000, so that tile's left edge lands where tile 0's was.
    m.dx -= float(x) * frame.tileWidth;
    m.dy -= float(y) * frame.tileHeight;
    // A transform record's qualifier selects one of the three matrices; a poster places them all
    // alike.
    const Qvpf::Matrix2x3 matrices[3] = {m, m, m};
    result = Or(result, g_steps.replayPage(pdev, page, kFlagsTile, matrices, kNoPage, pdev->jobSettings.colourMode,
                                           -1));
  }
  return result;
}

// ---- Booklets --------------------------------------------------------------

int BuildBookletPlacement(Qvpf::BookletPlacement* p, const RenderPdev* pdev, const Qvpf::PageLayoutRecord& layout,
                          int half, int binding2, WORD page, LONG largestCreep, LONG creepIndex) {
  // The caller must have put the page's recorded paper into layout.logical. Lengths in tenths of a
  // millimetre become device units here, with 600 dpi assumed where a resolution is not positive.
  if (!p || !pdev) return -1;
  const int rx = layout.resolutionX > 0 ? layout.resolutionX : 600;
  const int ry = layout.resolutionY > 0 ? layout.resolutionY : 600;
  auto X = [rx](float v) { return Qvpf::TenthMmToDeviceFloat(v, rx); };
  auto Y = [ry](float v) { return Qvpf::TenthMmToDeviceFloat(v, ry); };
  *p = Qvpf::BookletPlacement{};
  const Qvpf::PaperGeometry& sheet = layout.logical;  // the application's page
  const Qvpf::PaperGeometry& output = layout.sheet;
  const bool withNup = layout.bookletWithNup != 0;
  // With N-up the unit placed on the half is the half page computed from the output paper;
  // otherwise it is the application's own page with its own imageable box.
  if (withNup) {
    float rect[4] = {}, size[2] = {};
    if (Qvpf::ComputeBookletHalfPage(rx, output, output.imageableLeft, output.imageableTop, layout.bindingShift,
                                     layout.creepMargin, rect, size) != 0)
      return -1;
    p->pageWidth = size[0], p->pageHeight = size[1];
    std::copy(rect, rect + 4, p->box);
    p->landscape = 0;
  } else {
    p->pageWidth = X(sheet.width), p->pageHeight = Y(sheet.height);
    p->box[0] = X(sheet.imageableLeft);
    p->box[1] = Y(sheet.imageableTop);
    p->box[2] = X(sheet.imageableLeft + sheet.imageableWidth);
    p->box[3] = Y(sheet.imageableTop + sheet.imageableHeight);
    p->landscape = layout.logicalLandscape;
  }
  p->sheetWidth = X(output.width), p->sheetHeight = Y(output.height);
  // The sheet lies across the pages: its box is given in that position, the
  // sheet's length along x, so that the split at the middle of x is the fold.
  p->sheetBox[0] = Y(output.imageableTop - output.zero2);
  p->sheetBox[1] = X(output.imageableLeft - output.zero1);
  p->sheetBox[2] = Y(output.imageableTop + output.imageableHeight);
  p->sheetBox[3] = X(output.imageableLeft + output.imageableWidth);
  // A half holds its page as a portrait one: a landscape page is turned to
  // fill it as a portrait page does.
  p->documentLandscape = withNup ? layout.documentLandscape : 0;
  const Qvpf::PaperGeometry& marginsOf = withNup ? output : sheet;
  p->margins[0] = X(marginsOf.marginLeft);
  p->margins[1] = X(marginsOf.marginRight);
  p->margins[2] = Y(marginsOf.marginTop);
  p->margins[3] = Y(marginsOf.marginBottom);
  p->alignment = withNup ? Qvpf::FlipLayoutPosition(page, layout.documentLandscape, layout.bookletBinding == 1 ? 0 : 2)
                         : layout.alignment;
  p->resolutionX = rx, p->resolutionY = ry;
  // An amount whose switch is off is passed as 0, so a leftover value has no effect. The creep
  // margin is passed as it is, with its own switch beside it.
  p->creepAmount = layout.creepOn ? X(layout.creepAmount) : 0;
  p->creepMargin = X(layout.creepMargin);
  p->bindingShift = layout.bindingShiftOn ? X(layout.bindingShift) : 0;
  p->innerSheet = largestCreep, p->ownSheet = creepIndex;
  p->rotationMode = layout.rotationMode;
  p->creepMarginOn = layout.creepMarginOn;
  p->shiftMode = layout.shiftMode;
  p->shiftX = X(layout.shiftX), p->shiftY = Y(layout.shiftY);
  // Creep indices start at 0, so a largest index of 3 means 4 sheets.
  p->sheetsPerSubset = largestCreep + 1;
  p->half = half;
  p->turned = binding2;
  return 0;
}

int ReplayBookletPage(RenderPdev* pdev, int half, int binding2, WORD page, DWORD replayFlags, WORD partner,
                      DWORD fixedColor, LONG sourceOverride, LONG largestCreep, LONG creepIndex) {
  if (!pdev) return -1;
  Qvpf::PageLayoutRecord layout = pdev->pageLayout;
  LONG landscape = 0;
  if (g_steps.pageInfo(pdev, &layout.logical, &landscape, page) != 0) return -1;
  layout.logicalLandscape = landscape;
  Qvpf::BookletPlacement placement;
  if (BuildBookletPlacement(&placement, pdev, layout, half, binding2, page, largestCreep, creepIndex) != 0) return -1;
  Qvpf::Matrix2x3 matrices[3];
  if (Qvpf::ComputeBookletMatrix(&matrices[0], placement) != 0) return -1;
  // Without N-up the qualifier of a transform record makes no difference.
  matrices[1] = matrices[2] = matrices[0];
  if (layout.bookletWithNup) {
    // The variants for the N-up cells: turned, and on the other half.
    Qvpf::BookletPlacement turned = placement, other = placement;
    turned.turned = !placement.turned;
    other.half = !placement.half;
    if (Qvpf::ComputeBookletMatrix(&matrices[1], turned) != 0 || Qvpf::ComputeBookletMatrix(&matrices[2], other) != 0)
      return -1;
  }
  return g_steps.replayPage(pdev, page, replayFlags, matrices, partner, fixedColor, sourceOverride);
}

int ReplayBookletRange(RenderPdev* pdev, WORD first, WORD last, LONG creepStep) {
  if (!pdev || last < first) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  const bool simplex = snap.firstSheetSimplex != 0;
  const LONG sides = Qvpf::BookletPagesPerSubset(first, last, simplex);
  // The creep index of the last sheet, at two sides a sheet: 8 sides give (8 - 1) / 2 = 3.
  LONG largest = (sides - 1) / 2, raise = 0;
  if (largest < creepStep && first != 0 && GetDevicePropertyInt(&pdev->properties, 1292) != 0) {
    // A range shorter than a full subset has its creep indices lifted to end at the same largest
    // one. With 4 sides, largest is 1; a creepStep of 3 gives raise 2, so its sheets use 2 and 3
    // instead of 0 and 1.
    raise = creepStep - largest;
    largest = creepStep;
  }
  const bool manual = ManualDuplex(pdev);
  if (manual) {
    Count(pdev, DWORD(sides));
    if (Counting(pdev)) return 0;
  }
  const bool reversed = pdev->pageState.bookletReversed != 0;
  // The two reversals cancel each other: direction is 1 only when exactly one is set.
  const int direction = (reversed != (snap.reverseOrder != 0)) ? 1 : 0;
  const int binding = pdev->pageLayout.bookletBinding;
  const int binding2 = binding == 2 ? 1 : 0;
  int result = 0;
  for (LONG k = 0; k < sides; ++k) {
    LONG i = k;
    if (manual) {
      // The first half of the loop visits the odd sides, the second half the even ones. With 8
      // sides, source 4 gives 1, 3, 5, 7 and then 0, 2, 4, 6; other sources give 7, 5, 3, 1 and
      // then 6, 4, 2, 0. The pass tests below keep the odd sides for pass 1 and the even ones for
      // pass 2.
      const LONG halfCount = sides / 2;
      if (k < halfCount)
        i = SourceIs4(pdev) ? 2 * k + 1 : sides - 2 * k - 1;
      else
        i = SourceIs4(pdev) ? 2 * (k - halfCount) : sides - 2 * (k - halfCount) - 2;
      if (i < 0 || i >= sides) continue;
      if (Pass1(pdev) && i % 2 == 0) continue;
      if (Pass2(pdev) && i % 2 == 1) continue;
    }
    // Both sides of a sheet share an index: sides 4 and 5 give 2, before the raise.
    const LONG creepIndex = i / 2 + raise;
    // Front and back are the pages on the two halves of side i, half 0 and half 1, not the two
    // faces of the sheet. Either can be blank.
    const WORD front = Qvpf::BookletPagePosition(first, last, i, binding, 0, direction, simplex);
    const WORD back = Qvpf::BookletPagePosition(first, last, i, binding, 1, direction, simplex);
    const bool hasFront = front != Qvpf::kBookletBlank, hasBack = back != Qvpf::kBookletBlank;
    LONG sourceOverride = -1;
    if (snap.insertMode == 1) {
      // Sides carrying spool page 0, or page 1 unless the first sheet is simplex, take the insert
      // source. If its attribute cannot be read, the override stays -1, which means none.
      auto isInsertPage = [&](WORD p) { return p == 0 || (p == 1 && !simplex); };
      if ((hasFront && isInsertPage(front)) || (hasBack && isInsertPage(back))) {
        BYTE attribute = 0;
        if (GetSourceAttribute(pdev, snap.insertSource, &attribute) == 0) sourceOverride = attribute;
      }
    }
    if (!hasFront && !hasBack) {
      if (!reversed) result = Or(result, g_steps.blankPage(pdev, pdev->pageState.currentSource));
      continue;
    }
    if (hasFront != hasBack) {
      const WORD page = hasFront ? front : back;
      result = Or(result, ReplayBookletPage(pdev, hasFront ? 0 : 1, binding2, page, kFlagsBookletSingle, kNoPage, 0,
                                            sourceOverride, largest, creepIndex));
      continue;
    }
    // The higher page goes first and opens the side, the lower one closes it. Pages 7 and 0 go out
    // as 7 with flags 0x09, then 0 with 0x0E. Each names the other as partner, since the side's
    // colour kind depends on both.
    const bool frontHigher = front > back;
    const WORD high = frontHigher ? front : back, low = frontHigher ? back : front;
    result = Or(result, ReplayBookletPage(pdev, frontHigher ? 0 : 1, binding2, high, kFlagsTile, low, 0,
                                          sourceOverride, largest, creepIndex));
    result = Or(result, ReplayBookletPage(pdev, frontHigher ? 1 : 0, binding2, low, kFlagsBookletSecond, high, 0,
                                          sourceOverride, largest, creepIndex));
  }
  if (first == last && snap.driverCollation && !snap.newSectionCommand)
    result = Or(result, g_steps.blankPage(pdev, pdev->pageState.currentSource));
  g_steps.resetGraphics(pdev);
  return result;
}

int ReplayBookletSubsets(RenderPdev* pdev) {
  if (!pdev) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  const LONG n = pdev->pageState.spoolPageCount;
  if (n == 0) return 0;
  const LONG size = snap.bookletSubsetSize;
  // The largest creep index of a full subset of size sheets.
  const LONG step = size ? size - 1 : 0;
  const LONG first = FirstPage(pdev), last = LastPage(pdev);
  const bool reverse = snap.reverseOrder != 0;
  const bool simplex = snap.firstSheetSimplex != 0;
  int result = 0;
  if (snap.spoolAll && snap.bookletSubsetKind == 2 && size > 0) {
    // Four pages to a sheet: a size of 4 gives b = 16, and 40 pages starting at 0 without a
    // simplex first sheet split into 0-15, 16-31 and 32-39.
    const LONG b = 4 * size;
    const LONG count = (n + b + 2 * (simplex ? 0 : 1) - 3) / b;
    // Pass 1 takes the subsets from the last one unless the source is 4, matching the descending
    // side order inside a range.
    const bool down = reverse || (Pass1(pdev) && !SourceIs4(pdev));
    for (LONG k = 0; k < count; ++k) {
      const LONG j = down ? count - 1 - k : k;
      LONG start = first + j * b;
      // A simplex first sheet holds two pages fewer, so the later subsets move down by two: with b
      // = 16 the first covers 0-13 and the next starts at 14.
      if (j != 0 && simplex) start -= 2;
      LONG end = start + b - 1;
      if (j == 0 && simplex) end = first + b - 3;
      if (j == count - 1 || end > last) end = last;
      result = Or(result, ReplayBookletRange(pdev, WORD(start), WORD(end), step));
    }
    return result;
  }
  // Without a usable subset size the whole set becomes one booklet.
  if (snap.bookletSubsetKind != 1 || size <= 0) return ReplayBookletRange(pdev, WORD(first), WORD(last), step);
  // Called twice: with a null array for the count, then to fill the array sized from it.
  const int32_t count = Qvpf::SplitBookletSubsets(n, reverse, size, nullptr);
  std::vector<Qvpf::BookletSubset> subsets(size_t(std::max(count, 0)));
  Qvpf::SplitBookletSubsets(n, reverse, size, subsets.data());
  if (subsets.empty()) return 0;
  const Qvpf::BookletSubset& firstSubset = reverse ? subsets.back() : subsets.front();
  // For a subset of 16 pages this is 15 / 4 = 3, the index of its fourth sheet.
  const LONG creep = (firstSubset.last - firstSubset.first + 1 - 1) / 4;
  // Subset bounds count from 0 within the set, so the set's first page number is added.
  for (const Qvpf::BookletSubset& s : subsets)
    result = Or(result, ReplayBookletRange(pdev, WORD(first + s.first), WORD(first + s.last), creep));
  return result;
}

int ReplayBooklet(RenderPdev* pdev) {
  if (!pdev) return -1;
  if (!pdev->jobSettings.bookletMode || pdev->jobSettings.posterMode) return -1;
  // No active set means nothing to replay and succeeds, unlike in ReplaySpooledRange, which
  // returns -1.
  if (!SetActive(pdev)) return 0;
  return ReplayBookletSubsets(pdev);
}

// ---- Whole jobs ----------------------------------------------------------

int ReplayManualDuplexRange(WORD first, WORD last, RenderPdev* pdev) {
  if (!pdev || last < first) return -1;
  const LONG count = LONG(last) - first + 1;
  if (Counting(pdev)) {
    Count(pdev, DWORD(count));
    return 0;
  }
  int result = 0;
  if (Pass1(pdev)) {
    // The back sides: the odd pages, the last one first unless the paper is
    // fed face up again (source 4).
    const LONG backs = count / 2;
    // Of 5 pages, the backs at offsets 3 and 1 go out in this pass, or 1 and 3 for source 4. The
    // other branch then writes 0, 2 and 4; the last page has no back.
    for (LONG k = 0; k < backs; ++k) {
      const LONG page = SourceIs4(pdev) ? 2 * k + 1 : 2 * (backs - k) - 1;
      result = Or(result, ReplayOnePage(pdev, WORD(first + page)));
    }
  } else {
    for (LONG k = 0; 2 * k < count; ++k) result = Or(result, ReplayOnePage(pdev, WORD(first + 2 * k)));
  }
  return result;
}

int ReplaySpooledRange(RenderPdev* pdev) {
  if (!pdev || !SetActive(pdev)) return -1;
  if (pdev->pageState.spoolPageCount == 0) return 0;
  const WORD first = FirstPage(pdev), last = LastPage(pdev);
  if (Counting(pdev)) {
    if (ManualDuplex(pdev)) Count(pdev, DWORD(last - first + 1));
    return 0;
  }
  int result = 0;
  if (pdev->jobSettings.reverseOrder) {
    // The counter is a LONG because a WORD would wrap from 0 to 65535 and the loop would not end
    // when first is 0.
    for (LONG page = last; page >= first; --page) result = Or(result, ReplayOnePage(pdev, WORD(page)));
  } else if (ManualDuplex(pdev)) {
    result = ReplayManualDuplexRange(first, last, pdev);
  } else {
    for (LONG page = first; page <= last; ++page) result = Or(result, ReplayOnePage(pdev, WORD(page)));
  }
  return result;
}

int ReplaySpooledJob(RenderPdev* pdev) {
  if (!pdev || !SetActive(pdev)) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  auto pages = [pdev] { return pdev->jobSettings.bookletMode ? ReplayBooklet(pdev) : ReplaySpooledRange(pdev); };
  // The job header's count of a manual-duplex job is asked for booklets too.
  if (Counting(pdev)) return pages();
  // Counting has already returned above, so only a real replay needs the whole job to be spooled.
  if (!snap.spoolAll) return -1;
  const bool compare = pdev->pdl.transform.compare;
  // Comparing is switched off for the replay; the old value is restored before the only return
  // below.
  pdev->pdl.transform.compare = false;
  // Only copies collated by the driver are repeated here, and a count of 0 is taken as 1.
  const DWORD copies = snap.driverCollation ? std::max<DWORD>(snap.copyCount, 1) : 1;
  const bool manual = ManualDuplex(pdev);
  // Without manual duplex neither pass bit is set, so no page is filtered out.
  const DWORD passes[2] = {manual ? kPassFirst : 0, kPassSecond};
  const bool reverse = snap.reverseOrder != 0;
  int result = 0;
  for (int p = 0; p < (manual ? 2 : 1); ++p) {
    // Just the two pass bits are replaced; the others, such as the given-up bit, must survive.
    ps.passFlags = (ps.passFlags & ~(kPassFirst | kPassSecond)) | passes[p];
    for (DWORD copy = 0; copy < copies; ++copy) {
      if (copy > 0) result = Or(result, g_steps.sectionBreak(pdev, ps.currentSource, 1));
      // In reverse order the closing sheet comes before the pages and the front insert after them,
      // so the finished stack reads the right way round.
      if (reverse && snap.closingInterposer) {
        g_steps.resetGraphics(pdev);
        result = Or(result, g_steps.blankPage(pdev, snap.closingTray));
        result = Or(result, g_steps.sectionBreak(pdev, snap.closingTray, 2));
      } else if (!reverse && snap.insertMode == 2) {
        result = Or(result, g_steps.blankPage(pdev, snap.insertSource));
        result = Or(result, g_steps.sectionBreak(pdev, snap.insertSource, 2));
      }
      result = Or(result, pages());
      if (reverse && snap.insertMode == 2) {
        result = Or(result, g_steps.blankPage(pdev, snap.insertSource));
      } else if (!reverse && snap.closingInterposer) {
        g_steps.resetGraphics(pdev);
        if (snap.closingTray == ps.currentSource) result = Or(result, g_steps.sectionBreak(pdev, ps.currentSource, 2));
        result = Or(result, g_steps.blankPage(pdev, snap.closingTray));
      }
    }
  }
  // Cleared so that a later call does not filter pages by a finished pass.
  ps.passFlags &= ~(kPassFirst | kPassSecond);
  pdev->pdl.transform.compare = compare;
  return result;
}

}  // namespace Rk
