// Images held back while the colour library collects the parts of one
// picture: the queue's blocks, their locking, the group decision per blit
// and the two-pass treatment of a closed group.
#pragma once

#include <cstdint>

#include "color_setup.h"
#include "pdl_state.h"
#include "xl_clip.h"

namespace Qvpf {

enum ImagePixelKind : uint8_t { kPixelsIndexed = 1, kPixelsDirect = 2, kPixelsJpeg = 5 };

// One image as it goes to the stream.
struct ImageHeader {
  float x = 0, y = 0;  // cursor
  float sx = 1, sy = 1;
  RECTL dest = {};
  int32_t destWidth = 0, destHeight = 0;
  uint8_t flip = 0;  // 1 x mirrored, 2 y mirrored
  uint16_t width = 0, height = 0;
  uint8_t pixelKind = kPixelsDirect;
  uint8_t colorMapping = 0, colorDepth = 2, componentBits = 8;
  uint16_t paletteEntries = 0;
  uint8_t palette[768] = {};
  uint32_t byteSize = 0;
  uint8_t colorSpace = 2;
  uint8_t marker = 0;  // 4 once written as JPEG
};

struct PendingImage {
  PendingImage* next = nullptr;
  PendingImage* prev = nullptr;
  StoredClip clip;     // its path copy is the block's side buffer
  HGLOBAL memory = nullptr;
  uint8_t* locked = nullptr;
  RECTL dest = {};
  ImageHeader header;
};

struct PendingImageList {
  uint32_t count = 0;
  PendingImage* head = nullptr;
  PendingImage* tail = nullptr;
};

int32_t LockPendingImage(PendingImage* block, uint8_t** address, HGLOBAL* handle);
int32_t UnlockPendingImage(PendingImage* block, uint8_t* address, HGLOBAL handle);
int32_t FreePendingImage(PendingImageList* list, PendingImage* block, int32_t freeMemory);

// 0, -1 (missing argument, unreadable item 270 or 291, failed flush).
int32_t PrepareImageColors(ColorConversionContext* context, ImageGroupState* group, const void* settingsBlock,
                           PdlState* device, SURFOBJ* source, uint32_t first, uint32_t second, uint32_t bitsPerPixel,
                           int32_t kind, uint8_t rop3);
// 0, -1 lock failure, -2 no memory, -6 the colour library reported an error.
int32_t ConvertPendingImages(ColorConversionContext* context, PendingImageList* list, int32_t keepLibrary);

}  // namespace Qvpf
