// Puts the clip of a drawing call in force on the device in the cheapest
// form (none, a rectangle, or a path), writing no clip the device already
// holds, with a private copy of the last clip path to tell.
#pragma once

#include <cstdint>

#include "pdl_state.h"
#include "win/winddi_path.h"

namespace Qvpf {

// A clip kept for a drawing done later (queued images): the object's bounds
// and complexity, and for a complex clip a path copy of its own.
struct StoredClip {
  RECTL bounds = {};
  BYTE complexity = DC_TRIVIAL;
  StoredPathRecord* path = nullptr;
  uint32_t pathSize = 0;
  uint32_t pathRecords = 0;
};

enum StoreClipResult : int { kStoreEmpty = 0, kStoreHeld = 1, kStoreCopied = 2, kStoreNotCopied = 3 };

// 1 success, 0 failure.
int SelectClip(PdlState& s, CLIPOBJ* clip, const RECTL* bounds, const StoredClip* stored);

int StoreClipPath(PdlState& s, PATHOBJ* path);
int StoreClipPath(PdlState& s, const StoredPathRecord* records, uint32_t size, uint32_t recordCount);

// The byte size of a path's stored form and its record count.
void MeasurePath(PATHOBJ* path, uint32_t& size, uint32_t& recordCount);
// Fills a block of `size` bytes with the stored form; false when the path
// does not match the measure.
bool SnapshotPath(void* block, PATHOBJ* path, uint32_t size, uint32_t recordCount);
bool ComparePathRecords(const StoredPathRecord* a, const StoredPathRecord* b, uint32_t recordCount);
void CopyPathRecords(void* block, const StoredPathRecord* source, uint32_t size, uint32_t recordCount);

enum PathDrawKind : int { kDrawStroke = 1, kDrawFill = 2, kDrawStrokeAndFill = 3 };

// The clip step of stroking and filling; 1 success, 0 failure.
int SelectPathClip(PdlState& s, PATHOBJ* path, CLIPOBJ* clip, int kind);

bool IsAxisRectangle(const PATHDATA& record);
bool IsRectClipCutting(PATHOBJ* path, CLIPOBJ* clip, const RECTL* bounds);

}  // namespace Qvpf
