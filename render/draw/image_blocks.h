// Image rows as PCL XL ReadImage blocks: padded to 4 bytes, at most 350000
// raw bytes a block, sent raw, run-length (PackBits) or delta row.
#pragma once

#include <cstdint>

#include <functional>
#include <vector>

#include "TempFile.h"
#include "pdl_state.h"
#include "pending_images.h"

namespace Qvpf {

enum ImageCompressionMode : uint8_t { kImageModeNone = 1, kImageModeJpeg = 4, kImageModeLossless = 7 };
enum BlockCompression : int { kBlockNone = 0, kBlockDeltaRow = 1, kBlockRunLength = 2 };
constexpr uint32_t kMaxImageBlock = 350000;

// The job's image work file and its compression mode.
struct ImageWorkFile {
  uint8_t mode = kImageModeNone;
  Rk::TempFileContext temp = {};
};

// 0, 0xFE without memory, 0xFF when the file context cannot be set up. The
// work file's temporary file is made on first use.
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
// The rows [first, first + count) of an image, one after another, or null
// when they cannot be had. Asked for in order, a block's rows at a time, and
// read before the next ask, so a band of that many rows is all a caller
// needs to hold.
using ImageRows = std::function<const uint8_t*(uint32_t first, uint32_t count)>;
int WriteImageBlocks(PdlState& s, uint32_t rowBytes, uint32_t rows, int compression, const ImageRows& rowsOf);
// The rows a block of `rowBytes`-byte rows carries (the last may carry
// fewer); 0 when a row does not fit a block.
uint32_t ImageBlockRows(uint32_t rowBytes, uint32_t rows);

// ---- JPEG ------------------------------------------------------------------

enum JpegResult : int32_t {
  kJpegDone = 0, kJpegNotSmaller = 3, kJpegWorkFile = 5, kJpegBadArguments = 16, kJpegShortRead = 0x1005,
};
enum JpegMethod : int32_t { kJpegMethodNone = 1, kJpegMethodJpeg = 4 };
enum JpegWrite : int { kJpegWriteFailed = -1, kJpegDeclined = 0, kJpegWritten = 1 };

// What decides whether a block goes out as JPEG.
struct JpegBlockInfo {
  int32_t method = kJpegMethodJpeg;  // asked for
  uint8_t pixelKind = kPixelsDirect;
  uint32_t bitsPerPixel = 24;
  uint32_t width = 0;
  uint32_t bytes = 0;
  uint8_t rop3 = 0xCC;
  bool grayPalette = false;
};
int32_t JudgeJpeg(const JpegBlockInfo& info);

// Compresses `rows` rows of 24-bit (blue, green, red) or 8-bit gray pixels,
// asked of `source` at most 16 at a time, into the work file, which is left
// at its start; `length` becomes the JPEG's size.
int32_t CompressImageJpeg(ImageWorkFile* file, uint8_t* pixelKind, uint32_t width, uint32_t rows, uint8_t* marker,
                          uint32_t* length, const ImageRows& source);

// Sends a whole image as one JPEG block: kJpegWritten (only EndImage is
// left to the caller), kJpegDeclined (the caller sends it otherwise) or
// kJpegWriteFailed. `pixels` are as converted: gray bytes, blue-green-red
// triples, or palette indexes with `palette` (gray, one byte an entry).
int WriteImageJpeg(PdlState& s, ImageHeader& header, const uint8_t* pixels, const uint8_t* palette, bool gray);
// The same with the rows asked of `rows` at most 16 at a time, as the
// encoder takes them: gray bytes (a gray palette's already turned into its
// grays when `grayPalette`) or blue-green-red triples.
int WriteImageJpeg(PdlState& s, ImageHeader& header, const ImageRows& rows, bool grayPalette, bool gray);

// An application's JPEG block passed by escape: 0, 251 for a layout that
// cannot be drawn, -1 for a block that is malformed or cut short.
int32_t DrawEscapeJpegImage(PdlState& s, const uint8_t* data, const uint8_t* header, uint32_t size);
// An escape image whose pieces stopped coming (a drawing call, the page's
// or the document's end came first) is closed: the data its ReadImage
// declared is filled up (an end-of-image marker last) and the image ended,
// so the device reads what follows as operators again. 0 when none was open.
int32_t CloseAbandonedEscapeJpeg(PdlState& s);
constexpr int32_t kEscapeUnsupported = 251;

}  // namespace Qvpf
