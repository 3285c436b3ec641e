// Test side of the graphics-engine stand-in's font objects: a font object
// with the transform the engine would give it.
#pragma once

#include "win/winddi_font.h"

namespace Stand::Engine {

// A font object of face `iFace` whose transform is `xform` (may be null);
// freed by DestroyFontObj, not the transform.
FONTOBJ* CreateFontObj(ULONG iFace, XFORMOBJ* xform, FLONG flFontType = FO_TYPE_DEVICE);
void DestroyFontObj(FONTOBJ* font);
// The metrics FONTOBJ_pifi answers; the block must outlive the font object.
void SetFontObjMetrics(FONTOBJ* font, IFIMETRICS* metrics);
// The font file FONTOBJ_pvTrueTypeFontFile answers; it must outlive the font object.
void SetFontObjFile(FONTOBJ* font, const void* bytes, ULONG size);

}  // namespace Stand::Engine
