// Pending images and their treatment by the colour library.
#include "pending_images.h"

#include <cstring>

#include "color_adjust.h"
#include "color_balance.h"
#include "color_transform.h"
#include "images.h"
#include "win/kernel.h"

namespace Qvpf {

// Both outputs are nulled first, so a failed call never leaves stale values in them. A block that
// is already locked hands back the same address without another GlobalLock, so one
// UnlockPendingImage balances any number of calls.
int32_t LockPendingImage(PendingImage* block, uint8_t** address, HGLOBAL* handle) {
  if (address) *address = nullptr;
  if (handle) *handle = nullptr;
  if (!block || !block->memory) return -1;
  if (!block->locked) block->locked = static_cast<uint8_t*>(GlobalLock(block->memory));
  if (!block->locked) return -1;
  if (address) *address = block->locked;
  if (handle) *handle = block->memory;
  return 0;
}

// The address and handle must be the pair LockPendingImage gave out. On a mismatch the answer is
// -1 and the block stays locked. A block without memory takes over the handle passed in.
int32_t UnlockPendingImage(PendingImage* block, uint8_t* address, HGLOBAL handle) {
  if (!block) return -1;
  if (block->memory && ((block->locked && address != block->locked) || handle != block->memory)) return -1;
  if (handle) GlobalUnlock(handle);
  block->locked = nullptr;
  block->memory = handle;
  return 0;
}

// Blocks leave from the ends of the list; one in the middle is refused with -1. An empty list
// answers 0 and leaves the block alone. Unless freeMemory is 1 the pixel memory outlives the
// block, so the caller must already hold its handle.
int32_t FreePendingImage(PendingImageList* list, PendingImage* block, int32_t freeMemory) {
  if (!list || !block) return -1;
  if (list->count == 0 || !list->head) return 0;
  if (block != list->head && block != list->tail) return -1;
  if (list->head == list->tail) {
    list->head = list->tail = nullptr;
  } else if (block == list->head) {
    list->head = block->next;
    list->head->prev = nullptr;
  } else {
    list->tail = block->prev;
    list->tail->next = nullptr;
  }
  if (block->clip.path) GlobalFree(block->clip.path);
  if (freeMemory == 1 && block->memory) {
    if (block->locked) GlobalUnlock(block->memory);
    GlobalFree(block->memory);
  }
  delete block;
  --list->count;
  return 0;
}

namespace {

// Whether the blit joins the open group; a new group is stored.
enum GroupDecision { kNoGroup, kSameGroup, kNewGroup };

// A group starts with two ids and narrows to the one that repeats. After (5, 9) is stored, a blit
// (5, 12) matches on first and second becomes 0. From then on first alone decides, so (7, 9) opens
// a new group.
GroupDecision DecideGroup(ImageGroupState& g, uint32_t first, uint32_t second, uint32_t bpp, int32_t kind,
                          uint8_t rop3) {
  // Only direct copies (ROP3 0xCC) at 16, 24 or 32 bits can be grouped. Anything else clears the
  // state, so the next blit that qualifies starts a group afresh.
  if ((bpp != 16 && bpp != 24 && bpp != 32) || kind != 2 || rop3 != 0xCC) {
    g = ImageGroupState{};
    return kNoGroup;
  }
  bool same = false;
  if (g.kind == 3 && g.bitsPerPixel == bpp) {
    if (g.first && g.second) {
      if (g.first == first) {
        same = true;
        g.second = 0;
      } else if (g.second == second) {
        same = true;
        g.first = 0;
      }
    } else if (g.first) {
      same = g.first == first;
    } else {
      same = g.second == second;
    }
  }
  if (same) return kSameGroup;
  g.kind = 3;
  g.bitsPerPixel = uint16_t(bpp);
  g.first = first;
  g.second = second;
  return kNewGroup;
}

}  // namespace

int32_t PrepareImageColors(ColorConversionContext* context, ImageGroupState* group, const void* settingsBlock,
                           PdlState* device, SURFOBJ* /*source*/, uint32_t first, uint32_t second,
                           uint32_t bitsPerPixel, int32_t kind, uint8_t rop3) {
  if (!context || !group || !settingsBlock || !device || !device->core) return -1;
  int32_t colorMode = 0, mode = 0;
  if (!ReadColorItem(*device->core, 270, &colorMode) || !ReadColorItem(*device->core, 291, &mode)) return -1;
  context->libraryMode = uint8_t(mode);
  // The library flag carries over from the previous blit and the other flags are rebuilt from the
  // context, so a dropped matrix or profile also loses its flag here.
  uint16_t flags = context->imageFlags & kImageLibrary;
  if (context->matrix[2]) flags |= kImageBalance;
  if (context->temperatureGamma) flags |= kImageTemperatureGamma;
  if (context->imageProfile) flags |= kImageProfile;
  context->imageFlags = flags;
  if (context->libraryMode != 0 && context->libraryHandle != 0) {
    switch (DecideGroup(*group, first, second, bitsPerPixel, kind, rop3)) {
      case kNewGroup:
        // The queue holds one group at a time, so the old one goes out before the flag changes for
        // the new blit.
        if (FlushPendingImages(*device, true) != 0) return -1;
        context->imageFlags |= kImageLibrary;
        break;
      case kSameGroup:
        context->imageFlags |= kImageLibrary;
        break;
      case kNoGroup:
        if (FlushPendingImages(*device, true) != 0) return -1;
        context->imageFlags &= uint16_t(~kImageLibrary);
        break;
    }
  }
  if (colorMode == 1) context->imageFlags |= kImageGrey;
  return 0;
}

namespace {

// One pass over the blocks; `first` gathers the library's parameters,
// otherwise the library converts.
int32_t Pass(ColorConversionContext* c, PendingImageList* list, bool first) {
  const bool library = c->imageFlags & kImageLibrary;
  for (PendingImage* b = list->head; b; b = b->next) {
    uint8_t* pixels;
    HGLOBAL handle;
    if (LockPendingImage(b, &pixels, &handle) != 0) return -1;
    const uint32_t bytes = b->header.byteSize;
    const uint16_t w = b->header.width, h = b->header.height;
    // Two 16-bit sides give at most 65535 * 65535 = 4294836225, which still fits 32 bits. Three
    // bytes per pixel would not, hence the 64-bit product in the check below: 100 x 50 pixels need
    // 15000 bytes.
    const uint32_t n = uint32_t(w) * h;
    if (uint64_t(n) * 3 > bytes) {
      UnlockPendingImage(b, pixels, handle);
      return -1;
    }
    auto* work = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, bytes ? bytes : 1));
    if (!work) {
      UnlockPendingImage(b, pixels, handle);
      return -2;
    }
    std::memcpy(work, pixels, bytes);
    int32_t result = 0;
    if (first) {
      // Temperature and gamma come before the profile, and the library sees the result of both.
      // The adjusted pixels are written back to the block, so the second pass converts from them.
      if (c->imageFlags & kImageTemperatureGamma) ApplyColorTransform(c->temperatureGamma, work, work, n);
      if (c->imageFlags & kImageProfile) ApplyColorTransform(c->imageProfile, work, work, n);
      if (library && c->library.create && c->library.create(c->libraryHandle, work, w, h) != 0) result = -6;
    } else {
      // The library reads the block and writes to the scratch copy. Without the library that copy
      // already holds the pixels, so the balance matrix works on it either way and comes last.
      if (library && c->library.convert && c->library.convert(c->libraryHandle, pixels, work, w, h) != 0) result = -6;
      if (result == 0 && (c->imageFlags & kImageBalance)) ApplyColorMatrix(c->matrix[2], work, work, n);
    }
    // A block the library failed on keeps its pixels as they were.
    if (result == 0) std::memcpy(pixels, work, bytes);
    GlobalFree(work);
    if (UnlockPendingImage(b, pixels, handle) != 0 && result == 0) result = -1;
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

// Both passes cover the whole list because the library needs the parameters of all blocks before
// it converts the first. The order is begin, create per block, end, convert per block, remove.
int32_t ConvertPendingImages(ColorConversionContext* c, PendingImageList* list, int32_t keepLibrary) {
  if (!c || !list) return -1;
  if (keepLibrary == 0) c->imageFlags &= uint16_t(~kImageLibrary);
  if (list->count == 0 || !list->head) return 0;
  const bool began = c->imageFlags & kImageLibrary;
  if (began && c->library.begin && c->library.begin(c->libraryHandle, c->libraryMode) != 0) return -6;
  if ((c->imageFlags & ~kImageGrey) == 0) return 0;
  int32_t r = Pass(c, list, true);
  if (r == 0 && (c->imageFlags & kImageLibrary) && c->library.end) {
    // An answer of 1 from end is no error: the flag is cleared and the second pass applies the
    // balance matrix alone. Since began was taken earlier, remove is still called.
    const WORD e = c->library.end(c->libraryHandle);
    if (e == 1)
      c->imageFlags &= uint16_t(~kImageLibrary);
    else if (e != 0)
      r = -6;
  }
  if (r == 0) r = Pass(c, list, false);
  if (r == 0 && began && c->library.remove) c->library.remove(c->libraryHandle);
  return r;
}

}  // namespace Qvpf
