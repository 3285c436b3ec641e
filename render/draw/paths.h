// The body of the stroke, fill and stroke-and-fill hooks: ellipses and
// single axis rectangles as one operator, every other path painted whole,
// twice while a watermark is drawn in two passes.
#pragma once

#include <cstdint>
#include <vector>

#include "draw_device.h"

namespace Qvpf {

enum PathClass : int { kPathEllipse = 1, kPathRectangle = 2, kPathGeneral = 3 };

// The ROP3 of an engine mix value (1-16).
uint8_t MixToRop3(uint32_t mix);
uint32_t MixToRop4(uint32_t mix);

BOOL RenderStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                             LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG fillOptions,
                             int kind);
int ClassifyPath(PATHOBJ* path, const LINEATTRS* line, XFORMOBJ* xform, int kind);
int XlSetupPenAndBrush(PdlState& s, BRUSHOBJ* pen, const LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, MIX mix,
                       FLONG fillOptions, int kind, bool secondPass);
int XlSetLineAttributes(PdlState& s, const LINEATTRS* line);
// Elements as the line gives them: floats for geometric lines, integers for
// cosmetic ones.
int XlSetDashFromStyle(PdlState& s, uint32_t count, const FLOAT_LONG* style, FLOAT_LONG state, FLONG flags,
                       int32_t unit);
int XlWriteEllipsePath(PdlState& s, PATHOBJ* path, int kind);
int XlWriteRectanglePath(PdlState& s, PATHOBJ* path, CLIPOBJ* clip, int kind);
int XlWriteGeneralPath(PdlState& s, PATHOBJ* path, XFORMOBJ* xform, const LINEATTRS* line, int kind);
int XlPaintPathKind(PdlState& s, int kind);

}  // namespace Qvpf
