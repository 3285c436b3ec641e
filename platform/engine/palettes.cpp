// Palettes, engine memory and the default glyph set of the graphics-engine
// stand-in. Palettes are counted so a test sees one a driver did not delete.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "stand/engine.h"
#include "stand/machine.h"
#include "win/codepage.h"

namespace {

// The colours are filled for PAL_INDEXED only; other modes keep an empty list.
struct EnginePalette {
  ULONG mode;
  std::vector<ULONG> colours;
};

struct PaletteState {
  std::mutex lock;
  std::set<EnginePalette*> palettes;
  // Mode of the last palette created successfully. Deleting that palette does not change it.
  ULONG lastMode = 0;
  // Number of coming creations that still have to fail.
  int failCreate = 0;
};

// The state is allocated once and not deleted, so the pointer held by the registered reset stays
// valid. The reset frees palettes that are still alive, so leftovers do not show in later counts
// and their handles become unknown.
PaletteState& P() {
  static PaletteState* p = [] {
    auto* state = new PaletteState;
    Stand::RegisterReset("engine.palettes", [state] {
      std::lock_guard<std::mutex> g(state->lock);
      for (EnginePalette* palette : state->palettes) delete palette;
      state->palettes.clear();
      state->lastMode = 0;
      state->failCreate = 0;
    });
    return state;
  }();
  return *p;
}

}  // namespace

namespace Stand::Engine {

int LivePaletteCount() {
  PaletteState& p = P();
  std::lock_guard<std::mutex> g(p.lock);
  return static_cast<int>(p.palettes.size());
}

ULONG LastPaletteMode() {
  PaletteState& p = P();
  std::lock_guard<std::mutex> g(p.lock);
  return p.lastMode;
}

void FailCreatePalette(int count) {
  PaletteState& p = P();
  std::lock_guard<std::mutex> g(p.lock);
  p.failCreate = count;
}

}  // namespace Stand::Engine

extern "C" {

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
  PaletteState& p = P();
  std::lock_guard<std::mutex> g(p.lock);
  // Checked before the arguments, so a call with a bad mode uses up one of the armed failures too.
  if (p.failCreate > 0) {
    --p.failCreate;
    return nullptr;
  }
  if (iMode != PAL_INDEXED && iMode != PAL_BITFIELDS && iMode != PAL_RGB && iMode != PAL_BGR && iMode != PAL_CMYK)
    return nullptr;
  // An indexed palette is nothing without its colours. The other modes ignore the colour
  // arguments.
  if (iMode == PAL_INDEXED && (cColors == 0 || !pulColors)) return nullptr;
  auto* palette = new EnginePalette{iMode, {}};
  if (iMode == PAL_INDEXED) palette->colours.assign(pulColors, pulColors + cColors);
  p.palettes.insert(palette);
  p.lastMode = iMode;
  // The handle is the object's address. Query and delete look it up in the set before they follow
  // it.
  return reinterpret_cast<HPALETTE>(palette);
}

ULONG EngQueryPalette(HPALETTE hpal, ULONG* piMode, ULONG cColors, ULONG* pulColors) {
  PaletteState& p = P();
  std::lock_guard<std::mutex> g(p.lock);
  auto* palette = reinterpret_cast<EnginePalette*>(hpal);
  if (!p.palettes.count(palette)) return 0;
  if (piMode) *piMode = palette->mode;
  const ULONG n = ULONG(palette->colours.size());
  // Without a buffer the answer is the full count; with one it is the number copied. A palette of
  // 16 colours read into 4 slots gives 16 and then 4. A non-indexed palette gives 0, as an unknown
  // handle does, but its mode is still filled in.
  if (!pulColors) return n;
  const ULONG copied = cColors < n ? cColors : n;
  for (ULONG i = 0; i < copied; ++i) pulColors[i] = palette->colours[i];
  return copied;
}

BOOL EngDeletePalette(HPALETTE hpal) {
  PaletteState& p = P();
  std::lock_guard<std::mutex> g(p.lock);
  auto* palette = reinterpret_cast<EnginePalette*>(hpal);
  if (!p.palettes.erase(palette)) return FALSE;
  delete palette;
  return TRUE;
}

// The block comes from malloc and must go back through EngFreeMem. Its content is undefined unless
// FL_ZERO_MEMORY is given.
PVOID EngAllocMem(ULONG fl, ULONG cj, ULONG) {
  if (cj == 0) return nullptr;
  void* block = std::malloc(cj);
  if (block && (fl & FL_ZERO_MEMORY)) std::memset(block, 0, cj);
  return block;
}

VOID EngFreeMem(PVOID pv) { std::free(pv); }

// Builds the set as a single block holding header, runs and handles in that order, so one
// EngFreeMem releases everything.
FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  // Characters are single bytes: first 32 with count 224 ends exactly at 256 and passes, while 225
  // is refused.
  if (cChars <= 0 || nFirstChar < 0 || nFirstChar + cChars > 256) return nullptr;
  const UINT codePage = nCodePage == 0 ? CP_ACP : static_cast<UINT>(nCodePage);
  // (UTF-16 code, character) for every character the code page maps.
  std::vector<std::pair<WCHAR, BYTE>> codes;
  for (INT c = nFirstChar; c < nFirstChar + cChars; ++c) {
    char byte = static_cast<char>(c);
    WCHAR wide = 0;
    if (MultiByteToWideChar(codePage, 0, &byte, 1, &wide, 1) == 1) codes.emplace_back(wide, static_cast<BYTE>(c));
  }
  // Sorting by code and then by byte puts equal codes side by side, and unique then keeps the
  // lowest byte for each code.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              codes.end());
  std::vector<std::pair<size_t, size_t>> runs;  // first index, length
  for (size_t i = 0; i < codes.size(); ++i) {
    // A code that follows its predecessor extends the run. Codes 0x41, 0x42, 0x43, 0x61 give the
    // runs (0, 3) and (3, 1). A run exists only after the first code, so i - 1 is valid here.
    if (!runs.empty() && codes[i].first == codes[i - 1].first + 1)
      ++runs.back().second;
    else
      runs.emplace_back(i, 1);
  }
  // The structure declares one run itself, so at least one is counted even when no character was
  // mapped.
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + std::max<size_t>(runs.size(), 1) * sizeof(WCRUN);
  const size_t total = head + codes.size() * sizeof(HGLYPH);
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(total), 0));
  if (!set) return nullptr;
  set->cjThis = static_cast<ULONG>(total);
  set->flAccel = GS_8BIT_HANDLES;
  set->cGlyphsSupported = static_cast<ULONG>(codes.size());
  set->cRuns = static_cast<ULONG>(runs.size());
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + head);
  WCRUN* out = set->awcrun;  // the runs continue past the declared one
  for (size_t r = 0; r < runs.size(); ++r) {
    WCRUN& run = out[r];
    run.wcLow = codes[runs[r].first].first;
    run.cGlyphs = static_cast<USHORT>(runs[r].second);
    // Points into the same block, so a plain byte copy of the set would still refer to the
    // original.
    run.phg = handles + runs[r].first;
  }
  // A glyph's handle is its character byte, which matches the GS_8BIT_HANDLES flag.
  for (size_t i = 0; i < codes.size(); ++i) handles[i] = codes[i].second;
  return set;
}

}  // extern "C"
