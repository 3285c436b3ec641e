// Text attributes from the font transform and the Text writer. Angles use
// the device's convention of y growing downwards, hence the negated second
// components.
#include "text_run.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "font_substitution.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

constexpr double kPi = 3.141592;
constexpr double kTiny = 1.0 / 8388608.0;  // 2^-23

enum : uint8_t {
  kAttrCharAngle = 0xA1, kAttrCharScale = 0xA4, kAttrCharShear = 0xA5, kAttrTextData = 0xAB,
  kAttrCharSubModeArray = 0xAC, kAttrWritingMode = 0xAD, kAttrXSpacing = 0xAF, kAttrYSpacing = 0xB0,
  kAttrCharBoldValue = 0xB1,
};
enum : uint8_t {
  kOpSetCharAttributes = 0x56, kOpSetCharAngle = 0x64, kOpSetCharScale = 0x65, kOpSetCharShear = 0x66,
  kOpSetCharBoldValue = 0x7D, kOpSetCharSubMode = 0x81, kOpText = 0xA8,
};

int Op(PdlState& s, uint8_t op) { return XlPutByte(s, op); }

// Returns the face name in the ANSI code page, or an empty string without metrics or name. The
// name is located by a byte offset from the start of the metrics. At most 256 characters are read
// and 94 bytes kept.
std::string FaceName(const IFIMETRICS* ifi) {
  if (!ifi || !ifi->dpwszFaceName) return {};
  const auto* w = reinterpret_cast<const WCHAR*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName);
  size_t n = 0;
  while (w[n] && n < 256) ++n;
  char buf[95] = {};
  ULONG written = 0;
  EngUnicodeToMultiByteN(buf, 94, &written, const_cast<PWSTR>(w), static_cast<ULONG>(n * 2));
  return std::string(buf, written);
}

bool FaceIsVertical(const IFIMETRICS* ifi) {
  if (!ifi || !ifi->dpwszFaceName) return false;
  const auto* w = reinterpret_cast<const WCHAR*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName);
  return w[0] == u'@';
}

// The bit pattern goes into bitmap font names, so sizes that differ in the last bit still get
// different names. 102.4 gives 42CCCCCD.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

namespace {

// TrueType is chosen for a TrueType font while property 1335 is 0 or there is no `core` to ask;
// anything else becomes bitmaps.
uint8_t DownloadKind(DeviceFontState& s, FONTOBJ* font) {
  const bool bitmaps = s.core && s.core->GetDevicePropertyInt(1335) != 0;
  return ((font->flFontType & FO_TYPE_TRUETYPE) && !bitmaps) ? kRunTrueType : kRunBitmap;
}

}  // namespace

// Decides how a run is sent, testing glyph-index text first, then device fonts, then substitution,
// with a download as the last resort. `entry` stays kNoDeviceFont unless the kind is
// kRunDeviceFont. A result of -1 means the run cannot be classified.
int ClassifyGlyphRun(DeviceFontState& s, FONTOBJ* font, STROBJ* str, uint8_t* kind, uint16_t* entry,
                     bool* glyphIndex) {
  if (!font || !str || !kind || !entry || !glyphIndex) return -1;
  *entry = kNoDeviceFont;
  *glyphIndex = false;
  // The string carries glyph ids instead of characters, which a resident font's character codes
  // cannot express, so the run is downloaded whatever the font type.
  if (str->flAccel & SO_GLYPHINDEX_TEXT) {
    *glyphIndex = true;
    *kind = DownloadKind(s, font);
    return 0;
  }
  if (font->flFontType & FO_TYPE_DEVICE) {
    // Faces are numbered from 1, so 0 has to be refused before the subtraction below.
    if (font->iFace == 0 || font->iFace > s.offeredCount) return -1;
    DeviceFontInfoHeader h;
    std::memcpy(&h, s.offered[font->iFace - 1], sizeof h);
    for (uint32_t i = 0; i < s.entryCount; ++i)
      if (s.entries[i].fontId == h.fontId) {
        *entry = static_cast<uint16_t>(i);
        *kind = kRunDeviceFont;
        return 0;
      }
    return -1;
  }
  if (s.core && s.core->GetDevicePropertyInt(17) == 3) {
    uint16_t found = kNoDeviceFont;
    if (FindSubstituteDeviceFont(s, font, &found) != 0) return -1;
    // Finding no substitute is not an error; the font is then downloaded.
    if (found != kNoDeviceFont) {
      *entry = found;
      *kind = kRunDeviceFont;
      return 0;
    }
  }
  *kind = DownloadKind(s, font);
  return 0;
}

// Rewrites `codes` in place into what the resident font understands. If a substituted font lacks
// one of the characters, `kind` changes to a download and the call still returns 0, so callers
// must look at `kind` again.
int PrepareDeviceFontText(DeviceFontState& s, FONTOBJ* font, uint32_t count, uint8_t* kind, uint16_t* codes,
                          uint16_t entry) {
  if (!font || !kind || !codes || entry >= s.entryCount) return -1;
  const uint8_t charset = s.entries[entry].charset;
  for (uint32_t i = 0; i < count; ++i) {
    if (charset == 128) {
      // Charset 128 is Shift-JIS, where the no-break space becomes a plain space and the yen sign
      // takes the backslash's code 0x5C.
      if (codes[i] == 0x00A0) codes[i] = 0x0020;
      else if (codes[i] == 0x00A5) codes[i] = 0x005C;
    } else if ((charset == 2 || charset == 255) && codes[i] >= 0xF000 && codes[i] <= 0xF0FF) {
      // Maps the private range of symbol fonts to single bytes by 16-bit wraparound: 0xF041 +
      // 0x1000 = 0x10041, which is cut to 0x0041.
      codes[i] = static_cast<uint16_t>(codes[i] + 0x1000);
    }
  }
  if (font->flFontType & FO_TYPE_DEVICE) return 0;
  // Entries are counted from 0 here but from 1 in this call. The block is allocated for this check
  // and released below.
  uint8_t* info = BuildRecordFontInfo(s, static_cast<uint16_t>(entry + 1));
  if (!info) return -1;
  auto* reader = reinterpret_cast<WidthTableReader*>(info + kFontInfoReader);
  for (uint32_t i = 0; i < count; ++i) {
    char mb[4] = {};
    WCHAR w = codes[i];
    const int n = WideCharToMultiByte(CP_ACP, 0, &w, 1, mb, sizeof mb, nullptr, nullptr);
    uint16_t code = n == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(mb[0]) * 256 + static_cast<uint8_t>(mb[1]))
                           : static_cast<uint8_t>(mb[0]);
    // A "?" that was not one in the input is the replacement for a character the code page lacks.
    const bool lost = n <= 0 || (n == 1 && mb[0] == '?' && w != u'?');
    const uint16_t width = lost ? 0 : GetDeviceFontCharWidth(*reader, code);
    if (lost || width == 0 || width == 0xFFFF) {
      *kind = DownloadKind(s, font);
      // One character without a usable width moves the whole run to a download. Leaving by break
      // keeps the release of `info` on this path too; the codes before this one have already been
      // converted.
      break;
    }
    codes[i] = code;
  }
  HeapFree(s.heap, 0, info);
  return 0;
}

// Returns the vector's direction in whole degrees from 0 to 359, with y pointing up; the zero
// vector gives 0. For (-1, 1) the arcsine is 45, and the negative x turns it into 180 - 45 = 135.
int32_t VectorAngleDegrees(float x, float y) {
  if (x != 0 && y != 0) {
    if (std::fabs(x) < kTiny) x = 0;
    if (std::fabs(y) < kTiny) y = 0;
  }
  if (y == 0) return x < 0 ? 180 : 0;
  if (x == 0) return y > 0 ? 90 : 270;
  const double h = std::hypot(double(x), double(y));
  // Degrees with the exact pi and a whole degree kept whole: a diagonal cut
  // toward zero from 134.99998 would turn the text by a degree.
  const double a = std::asin(y / h) * 180.0 / M_PI;
  double r = x / h < 0 ? 180.0 - a : a;
  if (r < 0) r += 360.0;
  const double whole = std::round(r);
  int32_t d = static_cast<int32_t>(std::fabs(r - whole) < 1e-4 ? whole : r);
  // A value such as 359.99999 is rounded to 360 above and has to wrap to 0.
  return d >= 360 ? d - 360 : d;
}

// Splits the matrix into a text angle, taken from the x axis, two scales and a shear. The angle
// between the axes decides the case: an upright font has 0 and 270, which gives 0 - 270 + 360 =
// 90.
void DecomposeFontTransform(float m11, float m12, float m21, float m22, TextRunAttributes& out) {
  const double sx = std::hypot(double(m11), double(m12)), sy = std::hypot(double(m21), double(m22));
  const int32_t a = VectorAngleDegrees(m11, -m12), b = VectorAngleDegrees(m21, -m22);
  out.angle = static_cast<uint16_t>(a);
  out.scaleX = static_cast<float>(sx);
  out.shearY = 0;
  int32_t d = (a - b) % 360;
  if (d < 0) d += 360;
  switch (d) {
    case 0:
    // Both axes lie on one line, so the glyphs have no height. The zero scaleY makes
    // ComputeTextRunAttributes keep the unscaled em as the size.
    case 180:
      out.scaleY = 0, out.shearX = 0;
      break;
    case 90:
      out.scaleY = static_cast<float>(sy), out.shearX = 0;
      break;
    case 270:
      out.scaleY = static_cast<float>(-sy), out.shearX = 0;
      break;
    default: {
      const double r = d * 0.017453289;
      const double r2 = r > kPi ? 2 * kPi - r : r;
      // sin(r2 + 90 degrees) is the cosine of the angle between the axes. With equal scales and 60
      // degrees the shear is -0.5 and scaleY 0.866 of sy; above 180 degrees the sine turns scaleY
      // negative, which mirrors the glyphs.
      out.shearX = sx != 0 ? static_cast<float>(-std::sin(r2 + kPi / 2) * sy / sx) : 0.0f;
      out.scaleY = static_cast<float>(std::sin(r) * sy);
    }
  }
}

// The name identifies a downloaded font, so whatever changes its glyph data has to be part of it.
// For bitmaps this also resets the angle and x scale in `a`, so charSize, angle and scaleX must be
// final before the call.
void BuildXlFontName(const DeviceFontState& s, FONTOBJ* font, uint8_t kind, uint16_t entry, const IFIMETRICS* ifi,
                     TextRunAttributes& a) {
  std::string name;
  if (kind == kRunDeviceFont) {
    if (entry < s.entryCount) {
      name = s.entries[entry].xlName;
      a.symbolSet = s.entries[entry].symbolSet;
    }
  } else {
    name = FaceName(ifi);
    char hex[16];
    if (kind == kRunTrueType) {
      a.symbolSet = 590;
      if (name == "EUDC" && font) {
        std::snprintf(hex, sizeof hex, ":%x", static_cast<unsigned>(font->iTTUniq));
        name += hex;
      }
      name += ":OL";
      if (ifi && (ifi->fsSelection & 0x20)) name += ":B";
      if (ifi && (ifi->fsSelection & 0x01)) name += ":I";
    } else {
      a.symbolSet = 309;
      if (name == "EUDC" && font) {
        std::snprintf(hex, sizeof hex, ":%x", static_cast<unsigned>(font->iUniq));
        name += hex;
      }
      char part[40];
      // A bitmap fits one size, angle and stretch. At 102.4 pixels, upright and unstretched, the
      // part is ":42CCCCCD:0000:3F800000:BM".
      std::snprintf(part, sizeof part, ":%08X:%04u:%08X:BM", static_cast<unsigned>(FloatBits(a.charSize)),
                    static_cast<unsigned>(a.angle), static_cast<unsigned>(FloatBits(a.scaleX)));
      name += part;
      if (font && (font->flFontType & FO_SIM_BOLD)) name += ":B";
      if (font && (font->flFontType & FO_SIM_ITALIC)) name += ":I";
      // Cleared after being written into the name: the bitmaps are already turned and stretched.
      a.angle = 0;
      a.scaleX = 1.0f;
    }
  }
  if (name.size() > sizeof a.fontName - 1) name.resize(sizeof a.fontName - 1);
  std::memcpy(a.fontName, name.c_str(), name.size() + 1);
  const uint8_t vertical = FaceIsVertical(ifi) ? 1 : 0;
  a.subMode = a.writingMode = vertical;
}

int ComputeTextRunAttributes(const DeviceFontState& s, FONTOBJ* font, uint8_t* kind, uint16_t entry,
                             const IFIMETRICS* ifi, TextRunAttributes& a) {
  XFORMOBJ* xo = font ? FONTOBJ_pxoGetXform(font) : nullptr;
  if (!xo || !ifi || !kind) return -1;
  XFORML m = {};
  XFORMOBJ_iGetXform(xo, &m);
  a = TextRunAttributes{};
  DecomposeFontTransform(m.eM11, m.eM12, m.eM21, m.eM22, a);
  a.charSize = ifi->fwdUnitsPerEm;
  // Moves the vertical scale into the character size and leaves just its sign. An em of 2048 at
  // 0.05 gives size 102.4, and scaleX becomes 0.05 / 0.05 = 1.
  if (a.scaleY != 0) {
    const float ay = std::fabs(a.scaleY);
    a.charSize = ifi->fwdUnitsPerEm * ay;
    a.scaleX /= ay;
    a.scaleY = a.scaleY < 0 ? -1.0f : 1.0f;
  }
  // A vertical face cannot stay TrueType. This has to precede the naming, which depends on the
  // kind.
  if (*kind == kRunTrueType && FaceIsVertical(ifi)) *kind = kRunBitmap;
  BuildXlFontName(s, font, *kind, entry, ifi, a);
  if (*kind == kRunBitmap) {
    // The engine's bitmaps carry the mirroring too; the device would turn
    // them over again.
    a.shearX = a.shearY = a.boldValue = 0;
    a.scaleY = 1.0f;
  } else {
    if (font->flFontType & FO_SIM_ITALIC) a.shearX += 0.3162f;
    if (font->flFontType & FO_SIM_BOLD) a.boldValue = 0.015f;
  }
  return 0;
}

// Writes one run: the attributes that differ from the cached state, then font, cursor and angle,
// then the codes with their spacing. An empty run is refused.
int WriteTextRun(PdlState& s, STROBJ* str, uint32_t count, const GLYPHPOS* pos, const uint16_t* codes,
                 const TextRunAttributes& a) {
  if (count == 0 || !pos || !codes) return -1;
  std::vector<int16_t> xs, ys;
  if (count == 1) {
    xs.assign(1, 0);
  } else if (str && str->ulCharInc) {
    const int32_t step = static_cast<int32_t>(str->ulCharInc) * ((str->flAccel & SO_REVERSED) ? -1 : 1);
    std::vector<int16_t>& v = (str->flAccel & SO_HORIZONTAL) ? xs : ys;
    // With a fixed increment the positions are not consulted; SO_REVERSED makes the step negative
    // and SO_HORIZONTAL picks the axis.
    v.assign(count, static_cast<int16_t>(step));
  } else {
    bool needX = false, needY = false;
    for (uint32_t i = 1; i < count; ++i) {
      needX = needX || pos[i].ptl.x != pos[0].ptl.x;
      needY = needY || pos[i].ptl.y != pos[0].ptl.y;
    }
    // The distance from a glyph to the next one, with 0 for the last: 600, 660, 720 gives 60, 60,
    // 0.
    auto steps = [&](bool x) {
      std::vector<int16_t> v(count, 0);
      for (uint32_t i = 0; i + 1 < count; ++i)
        v[i] = static_cast<int16_t>(x ? pos[i + 1].ptl.x - pos[i].ptl.x : pos[i + 1].ptl.y - pos[i].ptl.y);
      return v;
    };
    // A purely vertical run sends y steps alone. Otherwise the x steps are written, even when they
    // are all 0, so a run never lacks a spacing array.
    if (needY && !needX) {
      ys = steps(false);
    } else {
      xs = steps(true);
      if (needY) ys = steps(false);
    }
  }

  XlTextState& t = s.xl.text;
  // While the device's state is unknown, the cached values prove nothing and all attributes are
  // sent.
  const bool stale = t.unknown;
  if (stale || t.boldValue != a.boldValue) {
    t.boldValue = a.boldValue;
    if (XlWriteReal32(s, a.boldValue) || XlWriteAttrId(s, kAttrCharBoldValue) || Op(s, kOpSetCharBoldValue))
      return -1;
  }
  if (stale || t.shearX != a.shearX || t.shearY != a.shearY) {
    t.shearX = a.shearX, t.shearY = a.shearY;
    if (XlWriteReal32XY(s, a.shearX, a.shearY) || XlWriteAttrId(s, kAttrCharShear) || Op(s, kOpSetCharShear))
      return -1;
  }
  if (stale || t.scaleX != a.scaleX || t.scaleY != a.scaleY) {
    t.scaleX = a.scaleX, t.scaleY = a.scaleY;
    if (XlWriteReal32XY(s, a.scaleX, a.scaleY) || XlWriteAttrId(s, kAttrCharScale) || Op(s, kOpSetCharScale))
      return -1;
  }
  if (stale || t.subMode != a.subMode) {
    t.subMode = a.subMode;
    if (XlWriteUByteArray(s, 1, &a.subMode) || XlWriteAttrId(s, kAttrCharSubModeArray) || Op(s, kOpSetCharSubMode))
      return -1;
  }
  if (stale || t.writingMode != a.writingMode) {
    t.writingMode = a.writingMode;
    if (XlWriteUByte(s, a.writingMode) || XlWriteAttrId(s, kAttrWritingMode) || Op(s, kOpSetCharAttributes))
      return -1;
  }
  if (XlSetFont(s, a.fontName, a.charSize, a.symbolSet)) return -1;
  if (XlSetCursor(s, pos[0].ptl.x, pos[0].ptl.y)) return -1;
  if (stale || t.angle != a.angle) {
    t.angle = a.angle;
    if (XlWriteUInt16(s, a.angle) || XlWriteAttrId(s, kAttrCharAngle) || Op(s, kOpSetCharAngle)) return -1;
  }
  if (XlWriteUInt16Array(s, count, codes) || XlWriteAttrId(s, kAttrTextData)) return -1;
  if (!xs.empty() && (XlWriteSInt16Array(s, count, xs.data()) || XlWriteAttrId(s, kAttrXSpacing))) return -1;
  if (!ys.empty() && (XlWriteSInt16Array(s, count, ys.data()) || XlWriteAttrId(s, kAttrYSpacing))) return -1;
  if (Op(s, kOpText)) return -1;
  // Cleared once the whole run is written, so a failure on the way leaves the state unknown and
  // the next run sends everything again.
  t.unknown = false;
  return 0;
}

}  // namespace Qvpf
