// Paths and clip objects of the graphics-engine stand-in. Every object is
// known to the engine, so a stale or foreign pointer is refused instead of
// being followed.
#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

#include "stand/engine.h"
#include "stand/machine.h"
#include "win/kernel.h"

namespace {

// The handedOut flag decides who may free a path: DestroyPath takes those made by CreatePath,
// EngDeletePath those made from a clip. Neither touches the other kind.
struct EnginePath : PATHOBJ {
  std::vector<Stand::Engine::PathRecord> records;
  size_t next = 0;
  bool handedOut = false;  // from CLIPOBJ_ppoGetPath: the caller deletes it
};

// The records serve as a pattern, copied into a new path on every successful CLIPOBJ_ppoGetPath.
struct EngineClip : CLIPOBJ {
  std::vector<Stand::Engine::PathRecord> path;
};

struct EngineState {
  std::mutex lock;
  std::set<EnginePath*> paths;
  std::set<EngineClip*> clips;
  // Counts handed-out paths only, so the set above can hold more than this number.
  int live = 0;
  int failGetPath = 0;
};

EngineState& E() {
  static EngineState* e = [] {
    auto* engine = new EngineState;
    Stand::RegisterReset("engine.paths", [engine] {
      std::lock_guard<std::mutex> g(engine->lock);
      engine->live = 0;
      engine->failGetPath = 0;
    });
    return engine;
  }();
  return *e;
}

// Looks the address up without following it, so null and stale pointers simply are not found. The
// caller must hold the lock.
EnginePath* Known(EngineState& e, PATHOBJ* ppo) {
  auto* p = static_cast<EnginePath*>(ppo);
  return e.paths.count(p) ? p : nullptr;
}

// Copies the records and sums their points into cCurves. PO_BEZIERS is added to the given flags if
// a record has curves. The caller must hold the lock.
EnginePath* NewPath(EngineState& e, const std::vector<Stand::Engine::PathRecord>& records, FLONG fl) {
  auto* p = new EnginePath;
  p->fl = fl;
  p->cCurves = 0;
  for (const auto& r : records) {
    p->cCurves += static_cast<ULONG>(r.points.size());
    if (r.flags & PD_BEZIERS) p->fl |= PO_BEZIERS;
  }
  p->records = records;
  e.paths.insert(p);
  return p;
}

}  // namespace

namespace Stand::Engine {

PATHOBJ* CreatePath(const std::vector<PathRecord>& records, FLONG fl) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  return NewPath(e, records, fl);
}

void DestroyPath(PATHOBJ* path) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  EnginePath* p = Known(e, path);
  // Refusing a handed-out path keeps the live count in step with the paths it stands for.
  if (!p || p->handedOut) return;
  e.paths.erase(p);
  delete p;
}

CLIPOBJ* CreateClip(BYTE complexity, const RECTL& bounds, const std::vector<PathRecord>& path) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  auto* c = new EngineClip;
  c->iUniq = 1;
  c->rclBounds = bounds;
  c->iDComplexity = complexity;
  // Everything but DC_RECT is reported as FC_COMPLEX.
  c->iFComplexity = complexity == DC_RECT ? FC_RECT : FC_COMPLEX;
  c->iMode = TC_RECTANGLES;
  c->fjOptions = 0;
  c->path = path;
  e.clips.insert(c);
  return c;
}

void DestroyClip(CLIPOBJ* clip) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  auto* c = static_cast<EngineClip*>(clip);
  if (!e.clips.erase(c)) return;
  delete c;
}

int LivePathCount() {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  return e.live;
}

void FailGetPath(int count) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  e.failGetPath = count;
}

}  // namespace Stand::Engine

extern "C" {

VOID PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  if (EnginePath* p = Known(e, ppo)) p->next = 0;
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  EnginePath* p = Known(e, ppo);
  // Returns before the position moves, so a call without an output structure does not lose a
  // record.
  if (!ppd) return FALSE;
  *ppd = {};
  if (!p || p->next >= p->records.size()) return FALSE;
  // The points handed out below stay in the path's own storage, so they are valid only until the
  // path is freed.
  auto& r = p->records[p->next++];
  ppd->flags = r.flags;
  ppd->count = static_cast<ULONG>(r.points.size());
  ppd->pptfx = r.points.empty() ? nullptr : r.points.data();
  return p->next < p->records.size() ? TRUE : FALSE;
}

VOID PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  EnginePath* p = Known(e, ppo);
  if (!prectfx) return;
  // Starts inside out so that the first point replaces all four sides: (16, 16) and (48, 48) give
  // {16, 16, 48, 48}. Control points of curves count as well, so the box can be larger than the
  // curve.
  RECTFX b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  // Without a point, for an empty or unknown path, the caller gets a zero rectangle instead of the
  // inverted start values.
  bool any = false;
  if (p)
    for (const auto& r : p->records)
      for (const POINTFIX& pt : r.points) {
        any = true;
        b.xLeft = std::min(b.xLeft, pt.x);
        b.yTop = std::min(b.yTop, pt.y);
        b.xRight = std::max(b.xRight, pt.x);
        b.yBottom = std::max(b.yBottom, pt.y);
      }
  *prectfx = any ? b : RECTFX{0, 0, 0, 0};
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  auto* c = static_cast<EngineClip*>(pco);
  if (!e.clips.count(c)) return nullptr;
  // Tested after the clip is found, so an unknown clip does not use up an armed failure.
  if (e.failGetPath > 0) {
    --e.failGetPath;
    return nullptr;
  }
  // The copy has its own enumeration position and does not depend on the clip afterwards. The
  // caller must release it with EngDeletePath.
  EnginePath* p = NewPath(e, c->path, 0);
  p->handedOut = true;
  ++e.live;
  return p;
}

VOID EngDeletePath(PATHOBJ* ppo) {
  EngineState& e = E();
  std::lock_guard<std::mutex> g(e.lock);
  EnginePath* p = Known(e, ppo);
  // A second delete is not found in the set, and a path from CreatePath is not marked, so neither
  // lowers the count.
  if (!p || !p->handedOut) return;
  e.paths.erase(p);
  --e.live;
  delete p;
}

// Both calls forward to the Win32 last error, so driver and system code on one thread see the same
// value.
VOID EngSetLastError(ULONG iError) { SetLastError(iError); }
ULONG EngGetLastError(void) { return GetLastError(); }

}  // extern "C"
