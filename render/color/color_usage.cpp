/*
 * Finds out whether image pixels are coloured and, apart from that, gathers a short list of their
 * distinct colours. DetectColorUsage joins the two: while the page is being output and its
 * decision is open it classifies the image, and a coloured result closes the decision in the
 * device state. The same pixels then go to CountDistinctColors if the counter is counting, even on
 * a page already decided. Both scans stop early, at the first coloured pixel or when the counter
 * overflows and switches itself off.
 */
#include "color_usage.h"

#include <algorithm>

namespace Qvpf {
namespace {

constexpr uint32_t kPageBeingOutput = 0x7;

// The three low bits have to be set together: a progress of 3 gives 3 & 7 = 3 and fails, while
// higher bits don't matter.
bool PageBeingOutput(const PdlState& d) { return (d.colorUsage.pageProgress & kPageBeingOutput) == kPageBeingOutput; }

bool EqualBytes(const uint8_t* p) { return p[0] == p[1] && p[1] == p[2]; }

bool Grayish(const uint8_t* p, int32_t mode) { return mode == kScanExact ? EqualBytes(p) : IsNearGray(p[0], p[1], p[2]); }

int32_t ColorOf(const uint8_t* p) { return (int32_t(p[0]) << 16) | (int32_t(p[1]) << 8) | p[2]; }

// Rounds up to whole bytes: 9 pixels of 1 bit need (9 + 7) / 8 = 2. The product is taken in 64
// bits so that a large width can't wrap.
uint32_t RowBytes(uint32_t width, uint32_t bits) { return uint32_t((uint64_t(width) * bits + 7) / 8); }

// The palette index of pixel x of an indexed row.
uint32_t IndexAt(const uint8_t* row, uint32_t x, uint32_t bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

}  // namespace

bool IsNearGray(int a, int b, int c) {
  if (a == b && b == c) return true;
  // The mean's upper bits choose the entry. (120, 120, 127) has mean 122.3 and entry 1, so 127
  // stays within 127.3; (190, 190, 196) has mean 192 and entry 3, so 196 exceeds 194.
  static constexpr double kTolerance[4] = {5, 5, 5, 2};
  const double m = (a + b + c) / 3.0;
  const double t = kTolerance[std::min(int(m) >> 6, 3)];
  return std::min({a, b, c}) >= m - t && std::max({a, b, c}) <= m + t;
}

int32_t ClassifyPixels(const uint8_t* pixels, uint32_t width, uint32_t height, int32_t mode) {
  if (mode != kScanExact && mode != kScanNearGray) return kClassNotExamined;
  const int32_t gray = mode == kScanExact ? kClassGray : kClassNearGray;
  const uint64_t n = uint64_t(width) * height;
  for (uint64_t i = 0; i < n; ++i)
    if (!Grayish(pixels + i * 3, mode)) return kClassColor;
  return gray;
}

int32_t ClassifyIndexedPixels(const uint8_t* pixels, uint32_t width, uint32_t height, const uint8_t* palette,
                              uint32_t paletteEntries, uint32_t bitsPerPixel, int32_t mode) {
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) return kClassNotExamined;
  if (mode != kScanExact && mode != kScanNearGray) return kClassNotExamined;
  const int32_t gray = mode == kScanExact ? kClassGray : kClassNearGray;
  // If the whole palette is gray, the pixels can't change the answer and aren't read. An empty
  // palette ends the same way.
  bool allGray = true;
  for (uint32_t e = 0; e < paletteEntries && allGray; ++e) allGray = Grayish(palette + e * 3, mode);
  if (allGray) return gray;
  // An index beyond the palette names no colour the device will print.
  const uint32_t stride = RowBytes(width, bitsPerPixel);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + uint64_t(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t i = IndexAt(row, x, bitsPerPixel);
      if (i < paletteEntries && !Grayish(palette + i * 3, mode)) return kClassColor;
    }
  }
  return gray;
}

int32_t AddDistinctColor(DistinctColorCounter* counter, int32_t color) {
  if (!counter) return -1;
  if (!counter->counting) return 0;
  if (counter->mode < 0 || counter->mode > 2) return -1;
  if (color == 0xFFFFFF) return 0;
  if (counter->mode == 1 && color == 0) return 0;
  // Mode 2 folds each gray into black, so 0x808080 and 0x404040 share one slot. White has already
  // left above.
  if (counter->mode == 2 && (color & 0xFF) == ((color >> 8) & 0xFF) && (color & 0xFF) == ((color >> 16) & 0xFF))
    color = 0;
  if (counter->count > counter->capacity) return 0;
  const uint32_t stored = std::min<uint32_t>(std::min<uint32_t>(counter->count, counter->capacity), 16);
  for (uint32_t i = 0; i < stored; ++i)
    if (counter->slots[i] == color) return 0;
  ++counter->count;
  // The overflowing colour is counted but not stored: with capacity 2 the third colour leaves
  // count at 3, the slots as they were and counting off.
  if (counter->count > counter->capacity || counter->count > 16) {
    counter->counting = 0;
    return 0;
  }
  counter->slots[counter->count - 1] = color;
  return 0;
}

void SetUpDistinctColorCounter(ColorUsageState& usage) {
  DistinctColorCounter fresh;
  fresh.counting = usage.request.counting ? 1 : 0;
  fresh.capacity = std::min<uint16_t>(usage.request.capacity, 15);
  fresh.mode = usage.request.mode;
  usage.counter = fresh;
  usage.counterSetUp = usage.request.counting;
}

int32_t CountDistinctColors(DistinctColorCounter* counter, const uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t bitsPerPixel, const uint8_t* palette,
                            uint32_t paletteEntries) {
  // A stopped counter is an error here, though AddDistinctColor answers it with 0, so
  // DetectColorUsage tests counting before it calls.
  if (!counter || !counter->counting || !pixels) return -1;
  if (bitsPerPixel != 24 && !palette) return -1;
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return -1;
  const uint64_t stride = bitsPerPixel == 24 ? uint64_t(width) * 3 : RowBytes(width, bitsPerPixel);
  int32_t result = 0;
  for (uint32_t y = 0; y < height && counter->counting; ++y) {
    const uint8_t* row = pixels + y * stride;
    // A 1-bit row has nothing new to give once both indexes were met. The flags start again for
    // each row.
    bool seen[2] = {false, false};
    for (uint32_t x = 0; x < width && counter->counting; ++x) {
      if (bitsPerPixel == 24) {
        result |= AddDistinctColor(counter, ColorOf(row + uint64_t(x) * 3));
        continue;
      }
      const uint32_t i = IndexAt(row, x, bitsPerPixel);
      if (i >= paletteEntries) continue;  // names no colour
      if (bitsPerPixel == 1) {
        if (seen[i]) continue;
        seen[i] = true;
      }
      result |= AddDistinctColor(counter, ColorOf(palette + i * 3));
      if (bitsPerPixel == 1 && seen[0] && seen[1]) break;
    }
  }
  return result;
}

int32_t DetectColorUsage(int32_t* classOut, DistinctColorCounter* counter, PdlState* device, const uint8_t* pixels,
                         uint32_t width, uint32_t height, const uint8_t* palette, uint32_t paletteEntries,
                         int32_t kind, uint32_t bitsPerPixel) {
  if (!classOut) return -1;
  *classOut = kClassNotExamined;
  if (!device || !counter || !pixels) return -1;
  int32_t result = 0;
  const bool open = PageBeingOutput(*device) && device->colorUsage.decision == kPageColorOpen;
  if (open) {
    const int32_t mode = device->colorUsage.tolerant ? kScanNearGray : kScanExact;
    // Kind and depth must agree, but this is checked just while the page is open; afterwards a
    // mismatch goes on to the counter or, with counting off, is ignored.
    if (kind == kImageDirect24 && bitsPerPixel == 24)
      *classOut = ClassifyPixels(pixels, width, height, mode);
    else if (kind == kImageIndexed && palette && (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8))
      *classOut = ClassifyIndexedPixels(pixels, width, height, palette, paletteEntries, bitsPerPixel, mode);
    else
      return -1;
    if (*classOut == kClassColor) device->colorUsage.decision = kPageColorFound;
  }
  if (result == 0 && counter->counting &&
      CountDistinctColors(counter, pixels, width, height, bitsPerPixel, palette, paletteEntries) != 0)
    return -1;
  return result;
}

}  // namespace Qvpf
