// Test side of the graphics-engine stand-in's font objects: a font object
// with the transform the engine would give it.
#pragma once

#include <vector>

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

// The face the engine draws the font's glyphs from, when it is not the
// font file (a font whose file a driver cannot read): member `faceIndex`
// of the bytes, which must outlive the font object.
void SetFontObjGlyphSource(FONTOBJ* font, const void* bytes, ULONG size, int faceIndex = 0);

// A string whose glyph positions the engine hands out in batches of at
// most `batch` through STROBJ_bEnum (pgp stays null). Freed by
// DestroyStrObj.
STROBJ* CreateStrObj(const std::vector<GLYPHPOS>& glyphs, const WCHAR* text, ULONG batch, FLONG flAccel = 0,
                     ULONG charInc = 0);
void DestroyStrObj(STROBJ* str);

}  // namespace Stand::Engine
