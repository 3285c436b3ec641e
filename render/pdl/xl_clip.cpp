/*
 * Turns the clip of a drawing call into PCL XL clip operators and remembers in s.clip what the
 * device was last given. SelectPathClip first decides from the drawing mode whether the clip
 * applies and works out the drawing's bounds; SelectClip then branches on the complexity to the
 * page, rectangle or path form. s.clip.kind tells which form is in force, and the rectangle or
 * path copy beside it counts only while kind names it. Kind therefore changes only after a
 * successful write, and the path copy, owned by the state, is given back through ReleaseClipState.
 */
#include "xl_clip.h"

#include <algorithm>
#include <cstring>

#include "win/kernel.h"
#include "xl_geometry.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// The path copy is allocated and freed through this choice, so s.heap must not change while a copy
// is held.
HANDLE Heap(PdlState& s) { return s.heap ? s.heap : GetProcessHeap(); }

// Leaves kind alone: a kClipPath state without a copy matches no later path, so the next clip path
// is written again.
void FreeCopy(PdlState& s) {
  if (s.clip.pathCopy) HeapFree(Heap(s), 0, s.clip.pathCopy);
  s.clip.pathCopy = nullptr;
  s.clip.pathSize = 0;
  s.clip.pathRecords = 0;
}

void* NewBlock(PdlState& s, uint32_t size) { return HeapAlloc(Heap(s), HEAP_ZERO_MEMORY, size); }

// Points the records of a block at the points that follow their table.
void Repoint(StoredPathRecord* records, uint32_t recordCount) {
  auto* points = reinterpret_cast<POINTFIX*>(records + recordCount);
  for (uint32_t i = 0; i < recordCount; ++i) {
    records[i].points = points;
    points += records[i].count;
  }
}

// The path copy survives this reset, which is why it may be compared only while kind is kClipPath.
bool ToPage(PdlState& s) {
  if (XlSetClipToPage(s) != 0) return false;
  s.clip.kind = kClipNone;
  return true;
}

bool Inside(const RECTL& outer, const RECTL& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// A clip that covers the drawing's bounds cuts nothing, so the page clip serves: with clip (0, 0,
// 5000, 5000) and bounds (100, 100, 900, 900) no rectangle is written. Null bounds rule this
// shortcut out.
int RectangleClip(PdlState& s, const RECTL& clip, const RECTL* bounds) {
  ClipState& c = s.clip;
  if (bounds && Inside(clip, *bounds)) {
    if (c.kind != kClipNone && !ToPage(s)) return 0;
    return 1;
  }
  // Swapped edges are put in order so that the comparisons below see one form of each rectangle.
  RECTL r = {std::min(clip.left, clip.right), std::min(clip.top, clip.bottom), std::max(clip.left, clip.right),
             std::max(clip.top, clip.bottom)};
  // With (0, 0, 1000, 1000) in force, (100, 100, 500, 500) goes straight out, while (100, 100,
  // 1500, 500) reaches past it and needs the page clip first.
  if (c.kind == kClipRect) {
    RECTL last = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
    if (std::memcmp(&last, &r, sizeof r) == 0) return 1;
    // A rectangle inside the last one narrows the device's clip as it is.
    if (!Inside(last, r) && !ToPage(s)) return 0;
  } else if (c.kind == kClipPath) {
    if (!ToPage(s)) return 0;
  }
  const int32_t rect[4] = {r.left, r.top, r.right, r.bottom};
  if (XlSetClipRectangle(s, rect) != 0) return 0;
  c.kind = kClipRect;
  std::memcpy(c.rect, rect, sizeof rect);
  return 1;
}

// The path comes from the kept clip if there is one, otherwise from the engine object. An engine
// path belongs to this function from CLIPOBJ_ppoGetPath on, so the code after that runs to the
// single exit that deletes it.
int PathClip(PdlState& s, CLIPOBJ* clip, const StoredClip* stored) {
  PATHOBJ* path = nullptr;
  if (stored) {
    if (!stored->path) return 1;
  } else {
    path = CLIPOBJ_ppoGetPath(clip);
    if (!path) return 0;
  }
  // The copy is renewed before anything is written, since comparing it with the new path is what
  // shows whether the device already holds that path.
  int stored_ = path ? StoreClipPath(s, path) : StoreClipPath(s, stored->path, stored->pathSize, stored->pathRecords);
  int ok = 0;
  if (stored_ == kStoreHeld) {
    ok = 1;
  } else if (stored_ == kStoreCopied || stored_ == kStoreNotCopied) {
    bool done = s.clip.kind == kClipNone || ToPage(s);
    if (done) {
      // Without memory for a copy the path is written from its source; the clip still works, but
      // the next call cannot recognise it.
      int r = stored_ == kStoreCopied ? XlWritePath(s, s.clip.pathCopy, s.clip.pathRecords)
              : path                 ? XlWritePath(s, path)
                                     : XlWritePath(s, stored->path, stored->pathRecords);
      done = r == 0 && XlSetClipMode(s, 1) == 0 && XlSetClipReplace(s) == 0;
    }
    if (done) {
      s.clip.kind = kClipPath;
      ok = 1;
    } else {
      // The copy no longer tells what the device holds.
      FreeCopy(s);
    }
  }
  if (path) EngDeletePath(path);
  return ok;
}

}  // namespace

void ReleaseClipState(PdlState& s) { FreeCopy(s); }

// A pending reset is written before anything else, whatever clip follows. A kept clip takes
// precedence over the engine object, and having neither counts as trivial. An unknown complexity
// fails.
int SelectClip(PdlState& s, CLIPOBJ* clip, const RECTL* bounds, const StoredClip* stored) {
  ClipState& c = s.clip;
  if (c.kind == kClipResetPending && !ToPage(s)) return 0;
  BYTE complexity = stored ? stored->complexity : clip ? clip->iDComplexity : BYTE(DC_TRIVIAL);
  if (!clip && !stored) complexity = DC_TRIVIAL;
  switch (complexity) {
    case DC_TRIVIAL:
      if (c.kind != kClipNone && !ToPage(s)) return 0;
      return 1;
    case DC_RECT:
      return RectangleClip(s, stored ? stored->bounds : clip->rclBounds, bounds);
    case DC_COMPLEX:
      return PathClip(s, clip, stored);
    default:
      return 0;
  }
}

// Both results stay 0 for a null path, a path without records or one too large, and callers take a
// zero count as nothing to store. Where a record takes 16 bytes and a point 8, 2 records with 5
// points measure 32 + 40 = 72.
void MeasurePath(PATHOBJ* path, uint32_t& size, uint32_t& recordCount) {
  size = recordCount = 0;
  if (!path) return;
  uint64_t records = 0, points = 0;
  PATHOBJ_vEnumStart(path);
  PATHDATA pd;
  bool more;
  do {
    // PATHOBJ_bEnum fills in a record even when it returns FALSE for the last one, so the record
    // is counted before the loop ends.
    more = PATHOBJ_bEnum(path, &pd) != FALSE;
    if (pd.count == 0 && !more && records == 0) break;  // no records at all
    ++records;
    points += pd.count;
  } while (more);
  uint64_t bytes = records * sizeof(StoredPathRecord) + points * sizeof(POINTFIX);
  if (bytes > 0x7FFFFFFF) return;  // no block of that size is made
  size = static_cast<uint32_t>(bytes);
  recordCount = static_cast<uint32_t>(records);
}

// The block holds the record table followed by the points of all records in order. The running
// total is checked before each copy, so a path that grew since MeasurePath cannot write past the
// block; on false the block may be partly filled.
bool SnapshotPath(void* block, PATHOBJ* path, uint32_t size, uint32_t recordCount) {
  if (!block || !path || recordCount == 0) return false;
  auto* records = static_cast<StoredPathRecord*>(block);
  uint64_t used = uint64_t(recordCount) * sizeof(StoredPathRecord);
  auto* points = reinterpret_cast<POINTFIX*>(records + recordCount);
  PATHOBJ_vEnumStart(path);
  PATHDATA pd;
  uint32_t i = 0;
  bool more;
  do {
    more = PATHOBJ_bEnum(path, &pd) != FALSE;
    used += uint64_t(pd.count) * sizeof(POINTFIX);
    if (i >= recordCount || used > size || (pd.count && !pd.pptfx)) return false;
    records[i] = {int32_t(pd.flags), int32_t(pd.count), points};
    if (pd.count) std::memcpy(points, pd.pptfx, size_t(pd.count) * sizeof(POINTFIX));
    points += pd.count;
    ++i;
  } while (more);
  return i == recordCount && used == size;
}

// Flags and counts are compared for all records first, so the point comparison runs over lists of
// equal length.
bool ComparePathRecords(const StoredPathRecord* a, const StoredPathRecord* b, uint32_t recordCount) {
  if (!a || !b) return false;
  for (uint32_t i = 0; i < recordCount; ++i)
    if (a[i].flags != b[i].flags || a[i].count != b[i].count) return false;
  for (uint32_t i = 0; i < recordCount; ++i)
    if (a[i].count && std::memcmp(a[i].points, b[i].points, size_t(a[i].count) * sizeof(POINTFIX)) != 0) return false;
  return true;
}

// The block must have room for the table and all points. The copied table still points into the
// source until Repoint turns it to the block's own points, so that step must come before the
// points are copied.
void CopyPathRecords(void* block, const StoredPathRecord* source, uint32_t size, uint32_t recordCount) {
  if (!block || !source) return;
  auto* records = static_cast<StoredPathRecord*>(block);
  std::memcpy(records, source, size_t(recordCount) * sizeof(StoredPathRecord));
  Repoint(records, recordCount);
  for (uint32_t i = 0; i < recordCount; ++i)
    if (source[i].count) std::memcpy(records[i].points, source[i].points, size_t(source[i].count) * sizeof(POINTFIX));
  (void)size;
}

// Negative counts, missing points or a size that disagrees with the records give kStoreEmpty
// before the held copy is touched.
int StoreClipPath(PdlState& s, const StoredPathRecord* records, uint32_t size, uint32_t recordCount) {
  ClipState& c = s.clip;
  if (!records || recordCount == 0 || size == 0) return kStoreEmpty;
  // The size must cover what the records say, or they are not copied.
  uint64_t need = uint64_t(recordCount) * sizeof(StoredPathRecord);
  for (uint32_t i = 0; i < recordCount; ++i) {
    if (records[i].count < 0 || (records[i].count && !records[i].points)) return kStoreEmpty;
    need += uint64_t(records[i].count) * sizeof(POINTFIX);
  }
  if (need != size) return kStoreEmpty;
  if (c.kind == kClipPath && c.pathSize == size && c.pathRecords == recordCount &&
      ComparePathRecords(c.pathCopy, records, recordCount))
    return kStoreHeld;
  // Freed before the new allocation, so a failure leaves no copy of an outdated path behind.
  FreeCopy(s);
  void* block = NewBlock(s, size);
  if (!block) return kStoreNotCopied;
  CopyPathRecords(block, records, size, recordCount);
  c.pathCopy = static_cast<StoredPathRecord*>(block);
  c.pathSize = size;
  c.pathRecords = recordCount;
  return kStoreCopied;
}

int StoreClipPath(PdlState& s, PATHOBJ* path) {
  ClipState& c = s.clip;
  uint32_t size, count;
  MeasurePath(path, size, count);
  if (count == 0) return kStoreEmpty;
  // Equal measures may mean the same path, so it is read into a temporary block and compared. A
  // different path of the same size reuses the held block; a failed snapshot leaves the held copy
  // as it was.
  if (c.kind == kClipPath && c.pathCopy && c.pathSize == size && c.pathRecords == count) {
    void* temp = NewBlock(s, size);
    if (!temp) {
      FreeCopy(s);
      return kStoreNotCopied;
    }
    int result = kStoreEmpty;
    if (SnapshotPath(temp, path, size, count)) {
      auto* fresh = static_cast<StoredPathRecord*>(temp);
      if (ComparePathRecords(c.pathCopy, fresh, count)) {
        result = kStoreHeld;
      } else {
        CopyPathRecords(c.pathCopy, fresh, size, count);
        result = kStoreCopied;
      }
    }
    HeapFree(Heap(s), 0, temp);
    return result;
  }
  FreeCopy(s);
  void* block = NewBlock(s, size);
  if (!block) return kStoreNotCopied;
  if (!SnapshotPath(block, path, size, count)) {
    HeapFree(Heap(s), 0, block);
    return kStoreEmpty;
  }
  c.pathCopy = static_cast<StoredPathRecord*>(block);
  c.pathSize = size;
  c.pathRecords = count;
  return kStoreCopied;
}

// The first edge must be horizontal: (0,0) (10,0) (10,5) (0,5) passes, but the same box begun
// downwards, (0,0) (0,5) (10,5) (10,0), does not.
bool IsAxisRectangle(const PATHDATA& r) {
  if (r.count != 4 || !r.pptfx || !(r.flags & PD_CLOSEFIGURE) || (r.flags & PD_BEZIERS)) return false;
  const POINTFIX* p = r.pptfx;
  return p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y && p[0].x == p[3].x;
}

bool IsRectClipCutting(PATHOBJ* path, CLIPOBJ* clip, const RECTL* bounds) {
  if (!clip || clip->iDComplexity != DC_RECT || !bounds || Inside(clip->rclBounds, *bounds)) return false;
  if (!path) return true;
  PATHOBJ_vEnumStart(path);
  PATHDATA pd;
  bool more = PATHOBJ_bEnum(path, &pd) != FALSE;
  // Rewinds the enumeration, so the next reader starts at the first record again.
  PATHOBJ_vEnumStart(path);
  return !more && IsAxisRectangle(pd);
}

int SelectPathClip(PdlState& s, PATHOBJ* path, CLIPOBJ* clip, int kind) {
  RECTL bounds = {};
  if (path) {
    RECTFX b;
    PATHOBJ_vGetBounds(path, &b);
    // Converts 28.4 fixed point to whole units, rounding the near edges down and carrying the far
    // edges one past: a left of 25 gives 1, a right of 160 (10.0) gives 11.
    bounds = {b.xLeft >> 4, b.yTop >> 4, (b.xRight + 16) >> 4, (b.yBottom + 16) >> 4};
  }
  IRenderCore* core = s.core;
  bool w = core && core->IsWatermarkDrawing(), h = core && core->IsHeaderFooterDrawing();
  bool a = core && core->WatermarkLayerMode(), b = core && core->OtherWatermarkMode();
  bool c = core && core->BookletHeaderFooter();
  // A header or footer is clipped only with the booklet switch; a watermark
  // alone is not clipped in its layer mode; everything else is clipped.
  if ((!w || a || b) && (h ? !c : (w && a))) return 1;
  // An overlay gets no bounds, so its rectangle clip is not dropped for covering the drawing.
  const RECTL* used = path && !(core && core->IsOverlayDrawing()) ? &bounds : nullptr;
  if (kind == kDrawFill && clip && IsRectClipCutting(path, clip, used)) {
    // The rectangle writer cuts the rectangle to the clip itself.
    if (s.clip.kind != kClipNone && !ToPage(s)) return 0;
    return 1;
  }
  return SelectClip(s, clip, used, nullptr);
}

}  // namespace Qvpf
