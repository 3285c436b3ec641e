// Annotation records: text the device prints itself in a resident font, for
// the banner page and the document name. Multi-byte values are big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_fonts.h"

namespace Qvpf {

constexpr uint32_t kMaxBannerRuns = 40;

struct BannerTextRun {
  uint16_t x, y;      // tenths of a millimetre
  uint16_t size;      // tenths of a point
  uint16_t fontKind;  // 1 or 2
  WCHAR text[129];
};
static_assert(sizeof(BannerTextRun) == 266, "banner run");

struct BannerLayoutRow {
  uint16_t kind, stringId, fontKind, centre, baseline, size, x, y, wrap, lines, advance;
};

// Lines of ANSI bytes: CR LF ends a line, a line stays within `wrap` bytes
// and never splits a double-byte character; at most `maxLines`.
int SplitBannerText(const WCHAR* text, uint16_t wrap, uint16_t maxLines, std::vector<std::string>& lines);
// Adds the runs of one text laid out by `row`; 0 when a conversion fails or
// the runs are full.
int AddBannerRows(const WCHAR* text, const BannerLayoutRow& row, BannerTextRun* runs, uint32_t* count);
// The record's size for the runs, never below what BuildBannerRecord writes.
int32_t MeasureBannerRuns(const BannerTextRun* runs, uint32_t count);

// Where the banner's two fonts come from: the device-font record number of
// each font kind, the device fonts and the resolutions.
struct BannerFonts {
  DeviceFontState* fonts = nullptr;
  uint16_t record[2] = {0, 0};
  int32_t xres = 600, yres = 600;
};
// Header, then per run "DA" on a font change, "Db" on a size change and
// "Dd" for its text. Bytes written, or -1 (a font or width missing, no room).
int32_t BuildBannerRecord(const BannerFonts& f, const BannerTextRun* runs, uint32_t count, uint8_t* out,
                          uint32_t size);

// The document name setting's file-name part without folder and extension,
// in global memory; null when there is none.
WCHAR* GetDocumentBaseName(IRenderCore& core);
// "Eg" with the document name; 0 with nothing written for an empty name, -1
// on failure.
int32_t BuildDocNameAnnotation(IRenderCore& core, uint8_t* out, uint32_t size);

}  // namespace Qvpf
