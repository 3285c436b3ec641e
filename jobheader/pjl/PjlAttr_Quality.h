// Items of image quality and colour: smoothing (TGRT, GGRT, IREC), image
// enhancement (RET), trapping (TRAP), gray guarantee (GRGU), print as gray
// (PBLK), peeling prevention (UNPP), MTF correction (DSHP); colour mode
// (RENDERMODE), toner saving (ECONOMODE), colour balance (AJCH .. AJKL),
// transparent objects (FSCM), barcodes (AOTB), blank pages (SBKP);
// resolution and depth (RESOLUTION, BITSPERPIXEL, IMAGEADAPT, DRDM, DDQM),
// gradation (GREN), eco mode (EMOD); screens (TSCR, GSCR, ISCR, TTRC, GTRC,
// ITRC) and colour processing (TCPR, GCPR, ICPR, TUCR, GUCR, IUCR).
#pragma once

#include <cstdint>
#include <vector>

#include "pjl/PjlAttr_Media.h"

namespace Qvpf {

QV_TABLE_ITEM(CPjlAttr_TextSmoothing)
QV_TABLE_ITEM(CPjlAttr_LineSmoothing)
QV_TABLE_ITEM(CPjlAttr_BitmapSmoothing)
QV_TABLE_ITEM(CPjlAttr_ImageEnhancement)
QV_TABLE_ITEM(CPjlAttr_Trapping)
QV_TABLE_ITEM(CPjlAttr_GrayGuarantee)
QV_TABLE_ITEM(CPjlAttr_PrintAsGray)
QV_TABLE_ITEM(CPjlAttr_PeelingPrevention)
QV_TABLE_ITEM(CPjlAttr_MtfCorrection)
QV_TABLE_ITEM(CPjlAttr_RenderMode)
QV_TABLE_ITEM(CPjlAttr_EconoMode)
QV_TABLE_ITEM(CPjlAttr_ColourBalance)
QV_TABLE_ITEM(CPjlAttr_TransparentProcessing)
QV_TABLE_ITEM(CPjlAttr_Barcode)
QV_TABLE_ITEM(CPjlAttr_SkipBlankPages)
QV_TABLE_ITEM(CPjlAttr_ImageQuality)
QV_TABLE_ITEM(CPjlAttr_Gradation)
QV_TABLE_ITEM(CPjlAttr_EcoMode)
QV_TABLE_ITEM(CPjlAttr_ScreenSelect)
QV_TABLE_ITEM(CPjlAttr_ColourProcess)

// ---- rule tables, public for the tests that walk them ----

// Any value other than 0 in a field of the screen and colour-process keys.
constexpr uint16_t kAnyKeyBits = 4095;
// Any value other than 0 in a field of the image-quality request.
constexpr uint16_t kAnyRequestBits = 255;

struct ScreenKey {
  uint16_t field[8];  // adjustment, colour, quality, image type, screen, guarantee, halftone, intent
};
struct ScreenRule {
  uint16_t mask[8];
  uint32_t value[6];  // TSCR, GSCR, ISCR, TTRC, GTRC, ITRC
};
struct ColourProcessKey {
  uint16_t field[6];  // adjustment, colour, quality, image type, guarantee, intent
};
struct ColourProcessRule {
  uint16_t mask[6];
  uint32_t value[6];  // TCPR, GCPR, ICPR, TUCR, GUCR, IUCR
};
struct ImageQualityRequest {
  uint16_t field[5];  // quality, colour, halftone, guarantee, text smoothing
};
struct ImageQualityRow {
  uint16_t mask[5];
  uint32_t resolution;
  uint32_t bitsPerPixel;
  int32_t rendering;  // 1 RASTER, 2 PRZFAST, 4 PRZQUALITY, 8 XRC
  int32_t quality;    // 1 STANDARD, 2 HIGHQUALITY
};

template <class Rule>
struct RuleTable {
  const char* name;
  const Rule* rules;
  size_t count;
};

// Every screen table by name: "Tevra" (also "PRZLED"), "PRZLaser", "Ombil",
// "TevraV2", "Mono", "MonoPelquin", "PelquinXRC", "RedTitle".
std::vector<RuleTable<ScreenRule>> ScreenTables();
// "Colour" (Tevra, PRZLED, PRZLaser, TevraV2), "Ombil", "PelquinXRC", "RedTitle".
std::vector<RuleTable<ColourProcessRule>> ColourProcessTables();
// "Tevra", "PRZ", "Ombil", "TevraV2", "Mono", "PelquinXRC".
std::vector<RuleTable<ImageQualityRow>> ImageQualityTables();

}  // namespace Qvpf
