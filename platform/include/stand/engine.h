// Test side of the graphics-engine stand-in: paths and clip objects made
// from plain records, as the engine would hand them to a driver.
#pragma once

#include <vector>

#include "win/winddi.h"

namespace Stand::Engine {

struct PathRecord {
  FLONG flags = 0;
  std::vector<POINTFIX> points;  // 28.4
};

// A path that the engine owns (as for a drawing call); freed with
// DestroyPath, never with EngDeletePath.
PATHOBJ* CreatePath(const std::vector<PathRecord>& records, FLONG fl = 0);
void DestroyPath(PATHOBJ* path);

// A clip object whose CLIPOBJ_ppoGetPath hands out a fresh copy of `path`
// (for a complex clip). Freed with DestroyClip.
CLIPOBJ* CreateClip(BYTE complexity, const RECTL& bounds, const std::vector<PathRecord>& path = {});
void DestroyClip(CLIPOBJ* clip);

// Paths handed out by CLIPOBJ_ppoGetPath and not yet given back through
// EngDeletePath.
int LivePathCount();

// The next `count` calls of CLIPOBJ_ppoGetPath fail (return null).
void FailGetPath(int count);

}  // namespace Stand::Engine

namespace Stand::Engine {

// Palettes made by EngCreatePalette and not yet deleted, and the mode of
// the last one made.
int LivePaletteCount();
ULONG LastPaletteMode();
// The next `count` calls of EngCreatePalette fail (return null).
void FailCreatePalette(int count);

}  // namespace Stand::Engine
