// Image rows as PCL XL ReadImage blocks: padded to 4 bytes, at most 350000
// raw bytes a block, sent raw, run-length (PackBits) or delta row.
#pragma once

#include <cstdint>

#include "pdl_state.h"
#include "pending_images.h"

namespace Qvpf {

enum ImageCompressionMode : uint8_t { kImageModeNone = 1, kImageModeJpeg = 4, kImageModeLossless = 7 };
enum BlockCompression : int { kBlockNone = 0, kBlockDeltaRow = 1, kBlockRunLength = 2 };
constexpr uint32_t kMaxImageBlock = 350000;

// The job's image work file and its compression mode.
struct ImageWorkFile {
  uint8_t mode = kImageModeNone;
};

// 0, 0xFE without memory. The work file's temporary file is made on first use.
int32_t CreatePageSpool(ImageWorkFile** workFile, PdlState* device, PendingImageList** queue, uint32_t request,
                        HMODULE module);
void FreePageSpool(ImageWorkFile** workFile, PendingImageList** queue);
uint8_t ImageCompressionModeOf(PdlState& s);

// Encoded size; with no output only the size. `capacity` bounds the output.
uint32_t EncodePackBits(uint8_t* out, const uint8_t* bytes, uint32_t count, uint32_t capacity = UINT32_MAX);
// The delta-row encoding of one row against its seed (without the two count
// bytes); the size, or UINT32_MAX when it does not fit `capacity`.
uint32_t EncodeDeltaRow(uint8_t* out, const uint8_t* row, const uint8_t* seed, uint32_t count, uint32_t capacity);

// 1 success, 0 failure.
int WriteImageBlocks(PdlState& s, uint32_t rowBytes, uint32_t rows, int compression, const uint8_t* data);

}  // namespace Qvpf
