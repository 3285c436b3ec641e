/*
 * Converts tenths of a millimetre to device units, adjusts page matrices in place, and answers
 * layout questions such as where an alignment position falls on an odd sheet. SetPageTransform and
 * ResetPageState share the cache in the PdlState: the first skips writing a matrix the cache
 * already holds, the second drops it so that the next page writes its own again.
 */
#include "imposition.h"

#include <algorithm>
#include <cstring>

#include "xl_geometry.h"
#include "xl_operators.h"

namespace Qvpf {

float ScaleToDeviceUnits(int32_t tenthMm, int32_t resolution) {
  if (resolution == 0) return 0.0f;
  return static_cast<float>(tenthMm) * static_cast<float>(resolution) / 254.0f;
}

float TenthMmToDeviceFloat(float tenthMm, int32_t resolution) {
  if (resolution == 0) return 0.0f;
  return tenthMm * static_cast<float>(resolution) / 254.0f;
}

int32_t TenthMmToDevice(int32_t tenthMm, int32_t resolution) {
  // The product is 64-bit so that it cannot overflow before the division, which truncates: 100 at
  // 600 gives 60000 / 254 = 236.
  return static_cast<int32_t>(static_cast<int64_t>(tenthMm) * resolution / 254);
}

void MatrixIdentity(Matrix2x3& m) { m = Matrix2x3{}; }

// The offset goes through the matrix's linear part, so it counts in the page's own units: at scale
// 2, an x of 10 moves dx by 20.
void MatrixTranslateBefore(Matrix2x3& m, float x, float y) {
  m.dx += x * m.m11 + y * m.m21;
  m.dy += x * m.m12 + y * m.m22;
}

void MatrixFlipY(Matrix2x3& m) {
  m.m21 = -m.m21;
  m.m22 = -m.m22;
}

int SetPageTransform(PdlState& s, const Matrix2x3& m) {
  PageTransformCache& cache = s.transform;
  if (cache.compare && cache.held && std::memcmp(&cache.last, &m, sizeof m) == 0) return 0;
  if (XlWritePageTransform(s, m) != 0) return -1;
  // Stored after the write has succeeded, so a matrix that failed to go out is not taken for one
  // the device has.
  cache.last = m;
  cache.held = true;
  return 0;
}

void ResetPageState(PdlState& s) {
  PageTransformCache& cache = s.transform;
  void (*reset)(PdlState&) = cache.resetCache ? cache.resetCache : ResetXlStateCache;
  reset(s);
  if (cache.resetTwice) reset(s);
  cache.held = false;
  cache.last = Matrix2x3{};
}

int32_t FlipLayoutPosition(int32_t sheetIndex, int32_t rotated, int32_t position) {
  // 4 is the centred position, which has no mirror image; out-of-range values end there too.
  if (position < 0 || position > 3) return 4;
  if (sheetIndex % 2 == 0) return position;
  static const int32_t kRotated[4] = {3, 2, 1, 0};
  static const int32_t kPlain[4] = {1, 0, 3, 2};
  return rotated ? kRotated[position] : kPlain[position];
}

int32_t IsPageSideFlipped(const ImpositionDevice& d) {
  const PageLayoutRecord& s = d.settings;
  bool b = d.duplexOn ? s.documentLandscape != 0 : s.logicalLandscape != 0;
  bool r;
  if (s.oddCount)
    r = !s.documentLandscape;
  else if (s.nupCount == 1)
    r = b;
  else
    r = s.documentLandscape != 0;
  // A duplex side's pages lie on the sheet as a simplex sheet's do (only a
  // two-pass back side is turned, by its page matrix), so duplex does not
  // turn the overlay's frame across the sheet.
  return r ? 1 : 0;
}

int ComputeBookletHalfPage(int32_t resolution, const PaperGeometry& g, int32_t x0, int32_t y0, int32_t bindingShift,
                           int32_t creepMargin, float rect[4], float size[2]) {
  // The half sheet is divided by its fit scale f, and the shift with it: at f = 0.35 a shift of 50
  // takes about 143 units off the right edge.
  if (!rect || !size) return -1;
  float k = static_cast<float>(resolution) / 254.0f;
  float w = g.imageableWidth * k, h = g.imageableHeight * k;
  if (w <= 0 || h <= 0) return -1;
  float f = std::min(w / h, (h / 2) / w);
  rect[0] = x0 * k;
  rect[1] = y0 * k;
  rect[2] = rect[0] + (h / 2) / f;
  rect[3] = y0 * k + w / f;
  size[0] = (g.marginLeft + g.marginRight) * k + (h / 2) / f;
  size[1] = (g.marginTop + g.marginBottom) * k + w / f;
  float in = (bindingShift + creepMargin) * k / f;
  rect[2] -= in;
  size[0] -= in;
  return 0;
}

}  // namespace Qvpf
