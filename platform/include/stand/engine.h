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

#include <string>

#include "win/winddi_draw.h"

namespace Stand::Engine {

// The driver's realize-brush hook, which BRUSHOBJ_pvGetRbrush calls for a
// brush without a realization (the host sets it to the plug-in's hook).
using RealizeBrushHook = BOOL (*)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                  XLATEOBJ* xlate, ULONG hatch);
void SetRealizeBrushHook(RealizeBrushHook hook);

// A brush as the engine hands it to a drawing call: solid (`solidColor` not
// 0xFFFFFFFF), a hatch (`hatch` 0-5) or a pattern bitmap with its colour
// translation. The objects given must outlive the brush. Freed, with its
// realization, by DestroyBrush.
BRUSHOBJ* CreateBrush(ULONG solidColor, ULONG hatch = 0xFFFFFFFF, SURFOBJ* pattern = nullptr,
                      XLATEOBJ* xlate = nullptr, SURFOBJ* target = nullptr);
void DestroyBrush(BRUSHOBJ* brush);
// The next `count` calls of BRUSHOBJ_pvAllocRbrush fail.
void FailAllocRbrush(int count);

XFORMOBJ* CreateXform(const XFORML& m);
void DestroyXform(XFORMOBJ* xform);

// The engine's own blit services record each call and answer the result
// set here (TRUE at first).
struct EngineCall {
  // "EngBitBlt", "EngStretchBltROP", "EngTransparentBlt", "EngAlphaBlend", "EngEraseSurface", "EngPlgBlt",
  // "EngLineTo", "EngGradientFill"
  std::string service;
  ROP4 rop4 = 0;
  ULONG mode = 0;        // stretch mode
  ULONG transparent = 0;  // transparent colour
  BLENDFUNCTION blend = {};
  bool mask = false;
  RECTL dest = {};       // EngLineTo: the line's two ends
  ULONG color = 0;       // EngEraseSurface's colour, EngLineTo's mix
  ULONG count = 0;       // EngGradientFill's vertices
};
std::vector<EngineCall> EngineCalls();
void ClearEngineCalls();
void SetEngineResult(BOOL result);

// Palettes made by EngCreatePalette and not yet deleted, and the mode of
// the last one made.
int LivePaletteCount();
ULONG LastPaletteMode();
// The next `count` calls of EngCreatePalette fail (return null).
void FailCreatePalette(int count);

}  // namespace Stand::Engine
