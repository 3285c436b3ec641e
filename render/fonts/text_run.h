// The text attributes of one glyph run and the Text operator that writes it,
// each attribute only when the device does not hold it already.
#pragma once

#include <cstdint>

#include "device_fonts.h"
#include "pdl_state.h"

namespace Qvpf {

enum GlyphRunKind : uint8_t { kRunDeviceFont = 0, kRunTrueType = 1, kRunBitmap = 2 };

struct TextRunAttributes {
  uint16_t angle = 0;  // whole degrees 0-359
  float scaleX = 1.0f, scaleY = 1.0f;
  float shearX = 0.0f, shearY = 0.0f;
  float boldValue = 0.0f;
  uint8_t subMode = 0, writingMode = 0;
  char fontName[98] = {};
  float charSize = 0.0f;
  uint16_t symbolSet = 0;
};

// How the run reaches the device: kind, the device-font entry (0xFFFF when
// none) and whether the string holds glyph indexes; 0 or -1.
int ClassifyGlyphRun(DeviceFontState& s, FONTOBJ* font, STROBJ* str, uint8_t* kind, uint16_t* entry,
                     bool* glyphIndex);
// Adjusts the characters for the device font; a substituted font lacking a
// character turns the run into a download. 0 or -1.
int PrepareDeviceFontText(DeviceFontState& s, FONTOBJ* font, uint32_t count, uint8_t* kind, uint16_t* codes,
                          uint16_t entry);

// Angle, scales and shear of the 2 x 2 part of the font transform.
void DecomposeFontTransform(float m11, float m12, float m21, float m22, TextRunAttributes& out);
// Whole degrees of the vector's direction, 0-359.
int32_t VectorAngleDegrees(float x, float y);
// The run's PCL XL font name and symbol set. For kind 2 the angle becomes 0
// and the x scale 1, as the bitmaps are made at their final form.
void BuildXlFontName(const DeviceFontState& s, FONTOBJ* font, uint8_t kind, uint16_t entry, const IFIMETRICS* ifi,
                     TextRunAttributes& a);
// The run's attributes from its font transform and metrics; kind 1 turns
// into kind 2 for an "@" face. 0 or -1 (no transform or metrics).
int ComputeTextRunAttributes(const DeviceFontState& s, FONTOBJ* font, uint8_t* kind, uint16_t entry,
                             const IFIMETRICS* ifi, TextRunAttributes& a);
// Writes the run: changed attributes, SetFont, SetCursor, the angle and
// Text with its spacing arrays; 0 or -1.
int WriteTextRun(PdlState& s, STROBJ* str, uint32_t count, const GLYPHPOS* positions, const uint16_t* codes,
                 const TextRunAttributes& a);

}  // namespace Qvpf
