// Keeps every coordinate within the 16-bit PCL XL forms by moving and
// scaling the page around the operator that needs it, packs point lists
// into the smallest point type, writes whole paths and turns a page matrix
// into page-transform operators.
#pragma once

#include <cstdint>
#include <vector>

#include "pdl_state.h"
#include "render_core.h"
#include "win/winddi_path.h"

namespace Qvpf {

struct XlPoint {
  int32_t x = 0, y = 0;
};

struct XlFit {
  int32_t originX = 0, originY = 0;
  int16_t rotation = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
};

enum XlPointType : uint8_t { kPointUByte = 0, kPointSByte = 1, kPointUInt16 = 2, kPointSInt16 = 3 };

struct XlPackedPoints {
  uint8_t type = kPointUByte;
  uint32_t count = 0;  // points taken
  bool relative = false;
  std::vector<uint8_t> bytes;
};

// Identity when every coordinate fits sint16; else the points are moved to
// the centre of their box (and divided when the box exceeds 65535).
void XlFitCoordinates(uint32_t count, XlPoint* points, XlFit& fit);
int XlApplyFit(PdlState& s, const XlFit& fit);
int XlUndoFit(PdlState& s, const XlFit& fit);

// Packs up to 65535 of the points; `base` is the relative base (moved to
// the last point used as base), null when relative points are not allowed.
// -1 for a buffer that cannot be had, else 0 (count 0 when none fits).
int XlPackPoints(const XlPoint* points, uint32_t count, const XlFit& fit, XlPoint* base, bool bezier,
                 XlPackedPoints& out);

// Lines or Bezier curves from the current point, which moves to the last
// point. No fit is left in force.
int XlLinePath(PdlState& s, uint32_t count, const XlPoint* points, XlPoint& current);
int XlBezierPath(PdlState& s, uint32_t count, const XlPoint* points, XlPoint& current);

// NewPath and every subpath of an engine path or of stored records. A
// Bezier record whose count is not a multiple of 3 fails with the engine's
// last error 87.
int XlWritePath(PdlState& s, PATHOBJ* path);
int XlWritePath(PdlState& s, const StoredPathRecord* records, uint32_t recordCount);

int XlWritePageTransform(PdlState& s, const Matrix2x3& m);

float FastHypot(float a, float b);
// out = a followed by b; out may be a.
bool MultiplyMatrix(const Matrix2x3* a, const Matrix2x3* b, Matrix2x3* out);
// matrix, then the vertical flip about height s, then the one about height
// p, then the translation (q, r). `result` is written only on success.
bool ComposeDoubleFlip(const Matrix2x3* matrix, Matrix2x3* result, float p, float q, float r, float s);

}  // namespace Qvpf
