// The body of the engine's text hook: the opaque rectangle, every glyph run
// of the string and the extra rectangles, as PCL XL.
#pragma once

#include "text_run.h"
#include "win/winddi_draw.h"

namespace Qvpf {

// The ROP of a 4-bit mix value.
uint8_t MixToRop(uint32_t mix4);

BOOL RenderTextOut(SURFOBJ* target, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix);
int DrawGlyphRun(PdlState& s, BRUSHOBJ* foreground, uint32_t count, GLYPHPOS* positions, FONTOBJ* font,
                 STROBJ* str, const WCHAR* unicode, MIX mix, int pass);
int SetTextColorAndRop(PdlState& s, BRUSHOBJ* foreground, MIX mix, int pass);

}  // namespace Qvpf
