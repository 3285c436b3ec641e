/*
 * Corrects drawing and image pixels, stored blue, green, red, with the stores and flags of a
 * shared ColorConversionContext. Both entry points check their arguments, copy the pixels to the
 * output and then run the chosen corrections in place there. ConvertDrawColors works out its
 * operations from the device items and records them in classFlags, while ConvertImageColors takes
 * them from imageFlags. A grey result is packed as one byte per pixel at the start of the output,
 * so the return value tells the caller which layout it got.
 */
#include "color_adjust.h"

#include <cstring>

namespace Qvpf {
namespace {

// At this limit 65535 x 65535 is 4294836225, which still fits in 32 bits, so the pixel counts
// below cannot wrap.
constexpr uint32_t kMaxSide = 65535;

// Item value 1 selects class 0, 2 selects class 1 and 3 selects both; other values select neither.
bool ClassBit(int32_t item, int32_t objectClass) {
  return objectClass == 0 ? (item == 1 || item == 3) : (item == 2 || item == 3);
}

bool AllEqual(const uint8_t* p, uint64_t pixels) {
  for (uint64_t i = 0; i < pixels; ++i, p += 3)
    if (p[0] != p[1] || p[1] != p[2]) return false;
  return true;
}

}  // namespace

int32_t ConvertDrawColors(ColorConversionContext* context, int32_t colorState, PdlState* device,
                          const void* settingsBlock, const uint8_t* in, uint8_t* out, uint32_t width, uint32_t rows,
                          uint32_t /*reserved*/, int32_t objectClass, int32_t trust) {
  if (!context || !device || !device->core || !settingsBlock || !in || !out) return -1;
  if (objectClass != 0 && objectClass != 1) return -1;
  if (width > kMaxSide || rows > kMaxSide) return -5;
  IRenderCore& core = *device->core;
  int32_t colorMode = 0, greyItem = 0, thresholdItem = 0;
  if (!ReadColorItem(core, 270, &colorMode) || !ReadColorItem(core, 455, &greyItem)) return -1;
  const bool bw = colorMode == 1;
  const bool greyWanted = !bw && ClassBit(greyItem & 0xFF, objectClass);
  // An unreadable threshold item leaves the threshold off.
  const bool threshold = bw && ReadColorItem(core, 454, &thresholdItem) && ClassBit(thresholdItem & 0xFF, objectClass);
  // A reference, so the chosen operations stay in the context; a call refused above leaves the
  // earlier value.
  uint16_t& flags = context->classFlags[objectClass];
  const ColorMatrix* matrix = context->matrix[objectClass];
  const GreyAdjust* grey = context->grey[objectClass];
  const uint64_t pixels = uint64_t(width) * rows;

  flags = 0;
  if (!core.IsOverlayDrawing()) {
    // The claim of colour counts only with trust 1, while kStateGrey is believed without a look at
    // the pixels. Otherwise AllEqual scans them, and an empty run counts as grey.
    const bool knownColour = colorState == kStateNotGrey && trust == 1;
    const bool isGrey = colorState == kStateGrey || (!knownColour && AllEqual(in, pixels));
    // A greyscale job (colour mode 1) without the black-and-white threshold
    // writes every colour grey, so that the page is grey on any device, not
    // only on one that reads the job header's render mode.
    const bool toGrey = (greyWanted && isGrey) || (bw && !threshold);
    if (toGrey) flags |= kOpToGrey | (grey ? kOpGreyAdjust : 0);
    if (!bw && !toGrey) {
      if (matrix) flags |= kOpBalance;
      if (context->temperatureGamma) flags |= kOpTemperatureGamma;
      if (context->monitorProfile) flags |= kOpMonitorProfile;
    }
    if (threshold) flags |= kOpThreshold;
  } else if (bw && !threshold) {
    // The overlay (watermark, header or footer) keeps its colours in a
    // colour job; a greyscale job stays grey under it too.
    flags |= kOpToGrey;
  }

  int32_t result = kResultColor;
  if (in != out) std::memmove(out, in, size_t(pixels) * 3);
  const uint32_t n = uint32_t(pixels);
  if (flags & kOpToGrey) {
    // Pixel i is read before byte i is written, and later pixels start further on, so packing in
    // place never overwrites an unread pixel. The weights add up to 256, which keeps the range:
    // red 200, green 100, blue 50 give 29850 >> 8 = 116.
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = out + size_t(i) * 3;
      out[i] = (p[0] == p[1] && p[1] == p[2]) ? p[0] : uint8_t(((p[2] + p[0]) * 85 + p[1] * 86) >> 8);
    }
    result = kResultGrey;
  }
  // Counts n bytes, not n * 3, so it has to follow the packing loop.
  if (flags & kOpGreyAdjust) ApplyGreyAdjust(grey, out, out, n);
  if (flags & kOpTemperatureGamma) ApplyColorTransform(context->temperatureGamma, out, out, n);
  if (flags & kOpMonitorProfile) ApplyColorTransform(context->monitorProfile, out, out, n);
  // The matrix rounds and clips to bytes, so running it before the transforms would give other
  // colours.
  if (flags & kOpBalance) ApplyColorMatrix(matrix, out, out, n);
  if (flags & kOpThreshold) {
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* p = out + size_t(i) * 3;
      // Only exact white survives; the pixels keep three bytes, so the result still counts as
      // colour.
      if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) p[0] = p[1] = p[2] = 0;
    }
  }
  return result;
}

int32_t ConvertImageColors(ColorConversionContext* context, const uint8_t* in, uint8_t* out, uint32_t width,
                           uint32_t rows, const uint8_t* inPalette, uint8_t* outPalette, uint32_t paletteEntries,
                           int32_t imageType, uint32_t bitsPerPixel, int32_t greyFlag) {
  if (!context) return -1;
  if (width > kMaxSide || rows > kMaxSide) return -5;
  uint8_t* target = nullptr;
  const uint8_t* source = nullptr;
  uint32_t n = 0;
  if (imageType == 4) {
    if (bitsPerPixel != 24 || !in || !out) return -1;
    source = in;
    target = out;
    n = width * rows;
  } else if (imageType == 11) {
    if ((bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) || !inPalette || !outPalette) return -1;
    // Set before the flags are read below, and it stays in the context after the call.
    if (greyFlag) context->imageFlags |= kImageGrey;
    source = inPalette;
    target = outPalette;
    n = paletteEntries;
  } else {
    return -1;
  }
  const uint16_t flags = context->imageFlags;
  if (source != target) std::memmove(target, source, size_t(n) * 3);
  if (flags & kImageTemperatureGamma) ApplyColorTransform(context->temperatureGamma, target, target, n);
  if (flags & kImageProfile) ApplyColorTransform(context->imageProfile, target, target, n);
  if (flags & kImageBalance) ApplyColorMatrix(context->matrix[2], target, target, n);
  if (flags & kImageGrey) {
    // The weights again add up to 256 but differ from those for drawing: red 200, green 100, blue
    // 50 give 124 here. Grey comes last because the corrections above need all three channels.
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = target + size_t(i) * 3;
      target[i] = uint8_t((p[1] * 151 + p[0] * 28 + p[2] * 77) >> 8);
    }
    return kResultGrey;
  }
  return kResultColor;
}

}  // namespace Qvpf
