// Text through the drawing state: the colour and ROP, then each run in the
// form its classification chose.
#include "text_out.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "brushes.h"
#include "color_usage.h"
#include "draw_device.h"
#include "images.h"
#include "PlatformServices.h"
#include "xl_clip.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// Indexed by the low four bits of a GDI mix: R2_COPYPEN, 13, gives 240, the pattern copy, and
// R2_XORPEN, 7, gives 90. R2_WHITE is 16, whose low bits are 0, so the first entry is 255.
constexpr uint8_t kMixRop[16] = {255, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250};

// The background mix goes in the high byte and the foreground mix in the low one: 0x0D0D gives 240
// * 256 + 240 = 0xF0F0.
int32_t Rop16(MIX mix) { return MixToRop((mix >> 8) & 0xF) * 256 + MixToRop(mix & 0xF); }

bool DrawRectangle(PdlState& s, BRUSHOBJ* brush, const POINTL* origin, int32_t rop, const RECTL& r) {
  // The corners may come in either order, so they are sorted first.
  const LONG left = r.left < r.right ? r.left : r.right, right = r.left < r.right ? r.right : r.left;
  const LONG top = r.top < r.bottom ? r.top : r.bottom, bottom = r.top < r.bottom ? r.bottom : r.top;
  // SelectBrush reports success as 1 but the Xl calls as 0. The chain stops at the first failure,
  // and the null pen keeps an outline from being drawn.
  return SelectBrush(s, kSelectBrush, origin, brush, rop) == 1 && XlSetPenNull(s) == 0 && XlSetFillMode(s, 1) == 0 &&
         XlRectangle(s, left, top, right, bottom) == 0;
}

bool TwoPassOverlay(PdlState& s) { return s.core->IsOverlayDrawing() && s.core->GetWatermarkPassMode() != 0; }

}  // namespace

uint8_t MixToRop(uint32_t mix4) { return kMixRop[mix4 & 0xF]; }

// Returns 1 for success and 0 for failure, the opposite of the Xl calls it makes.
int SetTextColorAndRop(PdlState& s, BRUSHOBJ* foreground, MIX mix, int pass) {
  if (XlSetRop(s, MixToRop(mix & 0xF)) != 0) return 0;
  // GDI gives a brush that is not solid the colour 0xFFFFFFFF; it is taken as 0 here.
  const uint32_t color = foreground->iSolidColor == 0xFFFFFFFFu ? 0 : foreground->iSolidColor;
  if (s.core->IsOverlayDrawing()) {
    // The text colour goes through the colour detection as an image of one 24-bit pixel, so text
    // counts towards the page's colour use as images do.
    const uint8_t px[3] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    int32_t cls = 0;
    if (DetectColorUsage(&cls, &s.colorUsage.counter, &s, px, 1, 1, nullptr, 0, kImageDirect24, 24) != 0) return 0;
  }
  if (XlSetPaintTxMode(s, 0) != 0 || XlSetSourceTxMode(s, 0) != 0) return 0;
  const int r = TwoPassOverlay(s) ? XlSelectScreenPattern(s, kSelectBrush, foreground, pass == 1)
                                  : XlSelectSolidColor(s, color, kSelectBrush);
  if (r != 1) return 0;
  return XlSetFillMode(s, 1) == 0 ? 1 : 0;
}

int DrawGlyphRun(PdlState& s, BRUSHOBJ* foreground, uint32_t count, GLYPHPOS* positions, FONTOBJ* font,
                 STROBJ* str, const WCHAR* unicode, MIX mix, int pass) {
  // An empty run succeeds before the pointers are looked at, so they may be null then.
  if (count == 0) return 1;
  if (!unicode || !positions || !s.fonts) return 0;
  if (!SetTextColorAndRop(s, foreground, mix, pass)) return 0;
  // The codes start as the characters. For the soft font kinds they are replaced by glyph ids and
  // then, by the download, with the codes within the font.
  std::vector<uint16_t> codes(unicode, unicode + count);
  uint8_t kind = 0;
  uint16_t entry = 0xFFFF;
  bool glyphIndex = false;
  if (ClassifyGlyphRun(*s.fonts, font, str, &kind, &entry, &glyphIndex) != 0) return 0;
  if (kind == kRunDeviceFont && PrepareDeviceFontText(*s.fonts, font, count, &kind, codes.data(), entry) != 0)
    return 0;
  const IFIMETRICS* ifi =
      (font->flFontType & FO_TYPE_DEVICE) ? DeviceFontMetrics(*s.fonts, font->iFace) : FONTOBJ_pifi(font);
  TrueTypeTableSet tables;
  bool withoutMetrics = false;
  if (kind == kRunTrueType) {
    ULONG size = 0;
    const auto* file = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
    // dpwszFaceName is an offset in bytes from the start of the structure, so it is added to a
    // byte pointer. The name tells the members of a font collection apart.
    const WCHAR* face =
        ifi ? reinterpret_cast<const WCHAR*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName) : nullptr;
    char value[16] = {};
    withoutMetrics = s.core->ReadGpdKeywordValue("*CapSupport_FONTHDR_WO_METRICS:", sizeof value, value) &&
                     std::strcmp(value, "True") == 0;
    std::vector<uint16_t> glyphs(count);
    for (uint32_t i = 0; i < count; ++i) glyphs[i] = static_cast<uint16_t>(positions[i].hg);
    // A font whose tables or glyphs cannot be read is sent as bitmaps.
    if (!file || ReadTrueTypeTablesFromFile(file, size, face, tables) != 0 ||
        !TrueTypeRunReadable(tables, withoutMetrics, count, glyphs.data()))
      kind = kRunBitmap;
  }
  // Comes after the fallback to bitmaps because the attributes depend on the kind. It is given the
  // kind by pointer, so the kind is tested afresh below.
  TextRunAttributes a;
  if (ComputeTextRunAttributes(*s.fonts, font, &kind, entry, ifi, a) != 0) return 0;
  if (kind == kRunTrueType || kind == kRunBitmap)
    for (uint32_t i = 0; i < count; ++i) codes[i] = static_cast<uint16_t>(positions[i].hg);
  if (kind == kRunTrueType) {
    if (DownloadTrueTypeRun(s, s.fonts->softFonts, a.fontName, a.symbolSet, tables, withoutMetrics, count,
                            codes.data()) != 0)
      return 0;
  } else if (kind == kRunBitmap) {
    const int32_t xres = s.core->GetDevicePropertyInt(20), yres = s.core->GetDevicePropertyInt(21);
    BoldMargins margins;
    // From system 5.1 on the engine's bitmaps carry the bold simulation.
    if ((font->flFontType & FO_SIM_BOLD) && !Rk::IsWindowsXPOrLater()) {
      // A size that is negative, huge or not a number becomes 0, for which the margins are empty.
      const double size = a.charSize > 0 && a.charSize < 1e6 ? std::floor(a.charSize) : 0;
      // Pixels become hundredths of a point, the unit EmboldeningMargins takes: 200 pixels at 600
      // an inch give 2400, or 24 points.
      const uint32_t p = static_cast<uint32_t>(size * 7200 / (xres > 0 ? xres : 72));
      margins = EmboldeningMargins(p);
    }
    if (DownloadBitmapRun(s, s.fonts->softFonts, a.fontName, a.symbolSet, static_cast<uint16_t>(xres),
                          static_cast<uint16_t>(yres), font, positions, margins, count, codes.data()) != 0)
      return 0;
  }
  return WriteTextRun(s, str, count, positions, codes.data(), a) == 0 ? 1 : 0;
}

BOOL RenderTextOut(SURFOBJ* target, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix) {
  PdlState* s = target ? FindDrawDevice(target) : nullptr;
  if (!s || !str || !font || !foreground) {
    // 87 is ERROR_INVALID_PARAMETER.
    EngSetLastError(87);
    return FALSE;
  }
  if (s->job.jobFlags & kJobAborted) return FALSE;
  // Text on a skipped page is reported as drawn, while an aborted job fails.
  if (s->job.jobFlags & kPageSkipped) return TRUE;
  // Images still waiting are written first, so that text drawn after them lies on top.
  if (s->core->EnsurePageStarted() != 0 || FlushPendingImages(*s, true) != 0) return FALSE;
  if (!SelectClip(*s, clip, &str->rclBkGround, nullptr)) return FALSE;
  const int32_t rop = Rop16(mix);
  // The opaque rectangle goes before the glyphs, which it would otherwise cover.
  if (opaque && (!opaqueBrush || !DrawRectangle(*s, opaqueBrush, origin, rop, *opaque))) return FALSE;
  // A string holding its positions is one run; else each batch the engine
  // hands out is a run, its characters following on from the last batch's.
  auto drawRuns = [&](int pass) {
    if (str->pgp) return DrawGlyphRun(*s, foreground, str->cGlyphs, str->pgp, font, str, str->pwszOrg, mix, pass) == 1;
    // Restarts the enumeration, so a second pass gets every batch again.
    STROBJ_vEnumStart(str);
    const WCHAR* unicode = str->pwszOrg;
    ULONG done = 0;
    for (BOOL more = TRUE; more;) {
      ULONG count = 0;
      GLYPHPOS* batch = nullptr;
      // The last batch comes together with FALSE, so the result is looked at only after that batch
      // is drawn.
      more = STROBJ_bEnum(str, &count, &batch);
      // Batches past the string's glyph count would read past its characters.
      if (more == static_cast<BOOL>(DDI_ERROR) || count > str->cGlyphs - done) return false;
      done += count;
      if (count && !DrawGlyphRun(*s, foreground, count, batch, font, str, unicode, mix, pass)) return false;
      // With batches of 3 and 2 glyphs the second run's characters begin at pwszOrg + 3.
      if (unicode) unicode += count;
    }
    return true;
  };
  if (!drawRuns(0)) return FALSE;
  // The second pass repeats the whole string and not each run in turn, with the other screen
  // pattern selected.
  if (TwoPassOverlay(*s) && !drawRuns(1)) return FALSE;
  if (extra) {
    // The array has no count: a rectangle of four zeros ends it.
    for (const RECTL* r = extra; r->left || r->top || r->right || r->bottom; ++r)
      if (!DrawRectangle(*s, foreground, origin, rop, *r)) return FALSE;
  }
  return TRUE;
}

}  // namespace Qvpf
