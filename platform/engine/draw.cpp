// Brushes, colour translations, transforms and the engine's own blit
// services of the graphics-engine stand-in. Brushes and transforms are known
// to the engine, so a foreign pointer is refused instead of being followed.
#include <cstdlib>
#include <mutex>
#include <set>

#include "stand/engine.h"
#include "stand/machine.h"

namespace {

// Callers hold only the BRUSHOBJ base. The added fields keep what CreateBrush was given until the
// realize hook needs it.
struct EngineBrush : BRUSHOBJ {
  ULONG hatch = 0xFFFFFFFF;
  // The pattern, translation and target are borrowed: DestroyBrush does not free them, so they
  // must last until the brush is realized.
  SURFOBJ* pattern = nullptr;
  XLATEOBJ* xlate = nullptr;
  SURFOBJ* target = nullptr;
  // Owned by the brush and freed with it. pvRbrush points to the same block.
  void* realization = nullptr;
};

struct EngineXform : XFORMOBJ {
  XFORML m = {};
};

// The fields below are read and written under `lock`, which is not recursive: code that holds it
// must not call Record or another function here that locks.
struct DrawState {
  std::mutex lock;
  std::set<EngineBrush*> brushes;
  std::set<EngineXform*> xforms;
  Stand::Engine::RealizeBrushHook realize = nullptr;
  // How many of the next realization allocations are still to fail.
  int failAlloc = 0;
  std::vector<Stand::Engine::EngineCall> calls;
  // What the recorded Eng services return.
  BOOL result = TRUE;
};

// Made on first use and never freed. The reset leaves the brush and transform sets alone, so
// pointers handed out before it are still known and can still be destroyed.
DrawState& D() {
  static DrawState* d = [] {
    auto* s = new DrawState;
    Stand::RegisterReset("engine.draw", [s] {
      std::lock_guard<std::mutex> g(s->lock);
      s->realize = nullptr;
      s->failAlloc = 0;
      s->calls.clear();
      s->result = TRUE;
    });
    return s;
  }();
  return *d;
}

// Looks up the address without reading through it, so null or an unknown pointer just gives null.
// The caller must hold the lock.
EngineBrush* KnownBrush(DrawState& d, BRUSHOBJ* b) {
  auto* p = static_cast<EngineBrush*>(b);
  return d.brushes.count(p) ? p : nullptr;
}

// Common end of the Eng services: logs the call and answers with the result set by
// SetEngineResult, TRUE by default.
BOOL Record(Stand::Engine::EngineCall call) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.calls.push_back(std::move(call));
  return d.result;
}

}  // namespace

namespace Stand::Engine {

void SetRealizeBrushHook(RealizeBrushHook hook) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.realize = hook;
}

BRUSHOBJ* CreateBrush(ULONG solidColor, ULONG hatch, SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* target) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  auto* b = new EngineBrush;
  b->iSolidColor = solidColor;
  // Null marks the brush as not yet realized, so the first BRUSHOBJ_pvGetRbrush asks the hook.
  b->pvRbrush = nullptr;
  b->flColorType = 0;
  b->hatch = hatch;
  b->pattern = pattern;
  b->xlate = xlate;
  b->target = target;
  d.brushes.insert(b);
  return b;
}

void DestroyBrush(BRUSHOBJ* brush) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  EngineBrush* b = KnownBrush(d, brush);
  if (!b) return;
  d.brushes.erase(b);
  std::free(b->realization);
  delete b;
}

// Sets the count rather than adding to it. After 2, two allocations return null and the third
// succeeds; 0 turns the failures off.
void FailAllocRbrush(int count) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.failAlloc = count;
}

XFORMOBJ* CreateXform(const XFORML& m) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  auto* x = new EngineXform;
  x->ulReserved = 0;
  x->m = m;
  d.xforms.insert(x);
  return x;
}

void DestroyXform(XFORMOBJ* xform) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  auto* x = static_cast<EngineXform*>(xform);
  // Only an address that was in the set is deleted; others are ignored.
  if (d.xforms.erase(x)) delete x;
}

// Returns a copy, so later calls or a clear do not disturb the caller's list.
std::vector<EngineCall> EngineCalls() {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  return d.calls;
}

void ClearEngineCalls() {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.calls.clear();
}

void SetEngineResult(BOOL result) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.result = result;
}

}  // namespace Stand::Engine

extern "C" {

// Realizes on demand: a block already present is returned at once, otherwise the hook runs and is
// expected to set pvRbrush through BRUSHOBJ_pvAllocRbrush. The result is null for an unknown
// brush, without a hook, when the hook refuses, or when it succeeds without allocating. The brush
// must not be destroyed while the hook runs.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  DrawState& d = D();
  Stand::Engine::RealizeBrushHook hook;
  EngineBrush* b;
  {
    std::lock_guard<std::mutex> g(d.lock);
    b = KnownBrush(d, pbo);
    if (!b) return nullptr;
    if (b->pvRbrush) return b->pvRbrush;
    hook = d.realize;
  }
  // The hook allocates through BRUSHOBJ_pvAllocRbrush: called unlocked.
  if (!hook || !hook(b, b->target, b->pattern, nullptr, b->xlate, b->hatch)) return nullptr;
  return b->pvRbrush;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  EngineBrush* b = KnownBrush(d, pbo);
  if (!b || cj == 0) return nullptr;
  // Reached only for a known brush and a nonzero size, so other refusals do not use up the count.
  if (d.failAlloc > 0) {
    --d.failAlloc;
    return nullptr;
  }
  void* p = std::calloc(1, cj);
  if (!p) return nullptr;
  // The old block is freed only once the new one exists, so a failed allocation keeps the former
  // realization. After success, earlier pointers to it are invalid.
  std::free(b->realization);
  b->realization = p;
  b->pvRbrush = p;
  return p;
}

// XO_TRIVIAL wins over XO_TABLE. With a table of 2 entries, index 1 gives the second entry and
// index 2 gives 0xFFFFFFFF. Without either flag the colour passes unchanged.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if (pxlo->flXlate & XO_TABLE) {
    if (!pxlo->pulXlate || iColor >= pxlo->cEntries) return 0xFFFFFFFF;
    return pxlo->pulXlate[iColor];
  }
  return iColor;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  DrawState& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  auto* x = static_cast<EngineXform*>(pxo);
  // An unknown transform counts as identity, and `pxform` is left unwritten.
  if (!d.xforms.count(x)) return GX_IDENTITY;
  const XFORML& m = x->m;
  if (pxform) *pxform = m;
  // Tested from the most general kind down, so the first match covers the rest: eM11 = 2 with eDx
  // = 5 answers GX_SCALE, and GX_OFFSET means a pure shift. The comparisons are exact, so even a
  // factor slightly off 1 is a scale.
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  if (m.eDx != 0 || m.eDy != 0) return GX_OFFSET;
  return GX_IDENTITY;
}

// Draws nothing, like the services below: it notes the arguments for EngineCalls. Of the mask only
// its presence is kept, and a null rectangle leaves `dest` at its default.
BOOL EngBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ* psoMask, CLIPOBJ*, XLATEOBJ*, RECTL* prclTrg, POINTL*, POINTL*,
               BRUSHOBJ*, POINTL*, ROP4 rop4) {
  Stand::Engine::EngineCall c;
  c.service = "EngBitBlt";
  c.rop4 = rop4;
  c.mask = psoMask != nullptr;
  if (prclTrg) c.dest = *prclTrg;
  return Record(c);
}

BOOL EngStretchBltROP(SURFOBJ*, SURFOBJ*, SURFOBJ* psoMask, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                      RECTL* prclDest, RECTL*, POINTL*, ULONG iMode, BRUSHOBJ*, DWORD rop4) {
  Stand::Engine::EngineCall c;
  c.service = "EngStretchBltROP";
  c.rop4 = rop4;
  c.mode = iMode;
  c.mask = psoMask != nullptr;
  if (prclDest) c.dest = *prclDest;
  return Record(c);
}

BOOL EngTransparentBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* prclDst, RECTL*, ULONG iTransColor, ULONG) {
  Stand::Engine::EngineCall c;
  c.service = "EngTransparentBlt";
  c.transparent = iTransColor;
  if (prclDst) c.dest = *prclDst;
  return Record(c);
}

BOOL EngAlphaBlend(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* prclDest, RECTL*, BLENDOBJ* pBlendObj) {
  Stand::Engine::EngineCall c;
  c.service = "EngAlphaBlend";
  // Copied by value, so the log does not depend on the caller's BLENDOBJ.
  if (pBlendObj) c.blend = pBlendObj->BlendFunction;
  if (prclDest) c.dest = *prclDest;
  return Record(c);
}

BOOL EngEraseSurface(SURFOBJ*, RECTL* prcl, ULONG iColor) {
  Stand::Engine::EngineCall c;
  c.service = "EngEraseSurface";
  c.color = iColor;
  if (prcl) c.dest = *prcl;
  return Record(c);
}

BOOL EngPlgBlt(SURFOBJ*, SURFOBJ*, SURFOBJ* psoMsk, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, POINTFIX*,
               RECTL* prcl, POINTL*, ULONG iMode) {
  Stand::Engine::EngineCall c;
  c.service = "EngPlgBlt";
  c.mode = iMode;
  c.mask = psoMsk != nullptr;
  // `dest` takes `prcl` here; the POINTFIX corners are not recorded.
  if (prcl) c.dest = *prcl;
  return Record(c);
}

BOOL EngLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  Stand::Engine::EngineCall c;
  c.service = "EngLineTo";
  // Holds the two end points in call order, unsorted: a line from (9, 9) to (2, 3) has left 9 and
  // right 2. The mix goes into `color`.
  c.dest = RECTL{x1, y1, x2, y2};
  c.color = mix;
  return Record(c);
}

BOOL EngGradientFill(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG nVertex, PVOID, ULONG, RECTL* prclExtents,
                     POINTL*, ULONG ulMode) {
  Stand::Engine::EngineCall c;
  c.service = "EngGradientFill";
  c.mode = ulMode;
  // Only the number of vertices is kept, not their positions or colours.
  c.count = nVertex;
  if (prclExtents) c.dest = *prclExtents;
  return Record(c);
}

}  // extern "C"
