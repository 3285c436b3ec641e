// Whether a page uses colour, and how many distinct colours, found from the
// colours on their way to the stream. Pixels are blue, green, red.
#pragma once

#include <cstdint>

#include "pdl_state.h"

namespace Qvpf {

enum ColorClass : int32_t { kClassColor = 1, kClassGray = 2, kClassNearGray = 3, kClassNotExamined = 4 };
enum ColorScanMode : int32_t { kScanExact = 1, kScanNearGray = 2 };
enum ImageKind : int32_t { kImageDirect24 = 4, kImageIndexed = 11 };

// 0 or -1; `classOut` 1 colour, 2 gray, 3 near-gray, 4 not examined.
int32_t DetectColorUsage(int32_t* classOut, DistinctColorCounter* counter, PdlState* device, const uint8_t* pixels,
                         uint32_t width, uint32_t height, const uint8_t* palette, uint32_t paletteEntries,
                         int32_t kind, uint32_t bitsPerPixel);
int32_t ClassifyPixels(const uint8_t* pixels, uint32_t width, uint32_t height, int32_t mode);
int32_t ClassifyIndexedPixels(const uint8_t* pixels, uint32_t width, uint32_t height, const uint8_t* palette,
                              uint32_t paletteEntries, uint32_t bitsPerPixel, int32_t mode);
bool IsNearGray(int a, int b, int c);
int32_t CountDistinctColors(DistinctColorCounter* counter, const uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t bitsPerPixel, const uint8_t* palette,
                            uint32_t paletteEntries = 256);
int32_t AddDistinctColor(DistinctColorCounter* counter, int32_t color);
// The counter at a page start: empty, white slots, counting as the job's
// request says.
void SetUpDistinctColorCounter(ColorUsageState& usage);

}  // namespace Qvpf
