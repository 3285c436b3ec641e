// The fixed record of one watermark, copied whole between the settings, the
// painter, the overlays and the device-data interface; and the keyword
// tables between its codes and the "wm" settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

namespace Qvpf::Watermarks {

enum WatermarkType : int32_t { kTypeText = 0, kTypeBitmap = 1, kTypeTimeStamp = 2 };
enum WatermarkBorder : int32_t { kBorderOff = 0, kBorderCircle = 1, kBorderSquare = 2 };

inline constexpr size_t kTextUnits = 65;
inline constexpr size_t kBitmapPathUnits = 261;
inline constexpr DWORD kLogFontSize = 92;

struct WatermarkRecord {
  int32_t type;
  int32_t timeFormat;
  WCHAR text[kTextUnits];
  WCHAR bitmapPath[kBitmapPathUnits];
  LOGFONTW font;
  uint32_t color;
  int16_t angle;
  int16_t scale;
  int16_t density;
  int32_t position;
  int32_t horizontal;
  int32_t vertical;
  int32_t border;
  uint8_t repeatOnWholePage;
};

static_assert(sizeof(LOGFONTW) == kLogFontSize);
static_assert(sizeof(WatermarkRecord) == 784);
static_assert(offsetof(WatermarkRecord, text) == 8);
static_assert(offsetof(WatermarkRecord, bitmapPath) == 138);
static_assert(offsetof(WatermarkRecord, font) == 660);
static_assert(offsetof(WatermarkRecord, color) == 752);
static_assert(offsetof(WatermarkRecord, angle) == 756);
static_assert(offsetof(WatermarkRecord, scale) == 758);
static_assert(offsetof(WatermarkRecord, density) == 760);
static_assert(offsetof(WatermarkRecord, position) == 764);
static_assert(offsetof(WatermarkRecord, horizontal) == 768);
static_assert(offsetof(WatermarkRecord, vertical) == 772);
static_assert(offsetof(WatermarkRecord, border) == 776);
static_assert(offsetof(WatermarkRecord, repeatOnWholePage) == 780);

// Keyword of a code, or null outside the table.
const char* TypeKeyword(int32_t type);
const char* TimeFormatKeyword(int32_t code);
const char* PositionKeyword(int32_t code);
const char* BorderKeyword(int32_t code);
// The wcsftime format of a time-format code, or null.
const char16_t* TimeFormatPattern(int32_t code);
// Code of a keyword (exact, case-sensitive); false when it is not in the table.
bool TypeCode(const char* keyword, int32_t& code);
bool TimeFormatCode(const char* keyword, int32_t& code);
bool PositionCode(const char* keyword, int32_t& code);
bool BorderCode(const char* keyword, int32_t& code);
bool RepeatCode(const char* keyword, uint8_t& code);

}  // namespace Qvpf::Watermarks
