// Which resident device font stands in for a TrueType font: by the
// printer's substitution table, or by scoring every device font on name
// family, charset, pitch, family, slant and weight.
#pragma once

#include <cstdint>

#include "device_fonts.h"

namespace Qvpf {

constexpr uint16_t kNoDeviceFont = 0xFFFF;

enum SubstitutionResult : int {
  kSubstNoMatch = 1,
  kSubstMatch = 2,
  kSubstNoMemory = 3,
  kSubstNoMetrics = 4,
  kSubstBadInput = 5,
};

// 0 with the entry index (kNoDeviceFont when the run is to be downloaded),
// other than 0 on failure.
int FindSubstituteDeviceFont(DeviceFontState& s, FONTOBJ* font, uint16_t* index);
int MatchDeviceFont(const WCHAR* table, FONTOBJ* font, const WCHAR* face, uint32_t count,
                    const DeviceFontEntry* entries, uint16_t* index);
int ScoreDeviceFonts(const WCHAR* table, FONTOBJ* font, const WCHAR* face, uint32_t count,
                     const DeviceFontEntry* entries, uint16_t* index);
// The name-family pass alone over zeroed scores, as the scoring adds it.
void NameFamilyScores(const WCHAR* face, uint32_t count, const DeviceFontEntry* entries, uint8_t* scores);
// (1, count out): the group count; (2, group, position, name out): a
// global-memory copy of the group's name, null past the group's end.
int GetFontNameGroup(int mode, uint32_t group, uint32_t position, uint32_t* count, WCHAR** name);

}  // namespace Qvpf
