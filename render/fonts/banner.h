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

// The banner data as the core fills it: UTF-16 units at fixed positions.
constexpr size_t kBannerDataUnits = 351;
enum BannerDataPos : size_t {
  kBannerVariant = 0, kBannerTitle = 1, kBannerOwnName = 6, kBannerName = 7, kBannerChoice1 = 36,
  kBannerChoice2 = 37, kBannerPrefix = 38, kBannerText1 = 39, kBannerText2 = 80, kBannerText3 = 289,
  kBannerText4 = 320,
};

// What the banner takes from the job information, the label strings of the
// resource library and the two prefix settings (5141, 5143).
struct BannerSources {
  const WCHAR* userName = nullptr;  // kind 2 when the banner has no own name
  const WCHAR* jobValue = nullptr;  // kind 4
  const WCHAR* document = nullptr;  // kind 8
  int32_t jobKind = 0;              // 1: no document rows
  int32_t prefixSelector = 0;       // 2: setting 5141, 1: setting 5143
  const WCHAR* note1 = nullptr;     // kind 9
  const WCHAR* note2 = nullptr;     // kind 10
  const WCHAR* prefix5141 = nullptr;
  const WCHAR* prefix5143 = nullptr;
  const WCHAR* (*label)(void* context, uint16_t id) = nullptr;
  void* context = nullptr;
};

// Lays the banner out over the four tables of its variant; 1 or 0.
int BuildBannerRuns(const BannerSources& src, const WCHAR* data, BannerTextRun* runs, uint32_t* count);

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
