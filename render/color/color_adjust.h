// The per-call colour corrections of drawing colours and images: which of
// the job's corrections apply to an object class, when colours become grey
// or black and white. Pixels are blue, green, red; grey is one byte each.
#pragma once

#include <cstdint>

#include "color_setup.h"

namespace Qvpf {

enum DrawOpFlag : uint16_t {
  kOpToGrey = 0x0001,
  kOpBalance = 0x0002,
  kOpGreyAdjust = 0x0004,
  kOpTemperatureGamma = 0x0008,
  kOpMonitorProfile = 0x0010,
  kOpThreshold = 0x0020,
};

enum ImageOpFlag : uint16_t {
  kImageBalance = 0x0002,
  kImageTemperatureGamma = 0x0008,
  kImageProfile = 0x0010,
  kImageGrey = 0x0020,
  kImageLibrary = 0x0100,
};

enum ColorResult : int32_t { kResultColor = 1, kResultGrey = 2 };

// What the caller knows of the pixels.
enum DrawColorState : int32_t { kStateNotGrey = 1, kStateGrey = 2 };

// 1 colour result, 2 grey result, -1 bad argument or unreadable item 270 or
// 455, -5 more than 65535 pixels across or down (the output untouched).
// `out` holds width x rows x 3 bytes.
int32_t ConvertDrawColors(ColorConversionContext* context, int32_t colorState, PdlState* device,
                          const void* settingsBlock, const uint8_t* in, uint8_t* out, uint32_t width, uint32_t rows,
                          uint32_t reserved, int32_t objectClass, int32_t trust);
// Type 4: 24-bit pixels; type 11: an indexed image whose palette is
// converted. 1 colour, 2 grey, -1 bad argument, -5 too large.
int32_t ConvertImageColors(ColorConversionContext* context, const uint8_t* in, uint8_t* out, uint32_t width,
                           uint32_t rows, const uint8_t* inPalette, uint8_t* outPalette, uint32_t paletteEntries,
                           int32_t imageType, uint32_t bitsPerPixel, int32_t greyFlag);

}  // namespace Qvpf
