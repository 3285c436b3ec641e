// Bitmap blits with a ROP3 as PCL XL images: pixels extracted from the
// source, mirrored, reduced, rotated and converted, written at once or held
// in the pending-image queue while the colour library collects a picture.
#pragma once

#include <cstdint>

#include "draw_device.h"
#include "image_reduction.h"
#include "pending_images.h"

namespace Qvpf {

int RenderImageBlt(PdlState& s, CLIPOBJ* clip, SURFOBJ* source, int32_t width, int32_t height, POINTL origin,
                   const RECTL& dest, XLATEOBJ* xlate, BRUSHOBJ* brush, const POINTL* brushOrigin, int mode,
                   uint8_t rop3);
bool IsBlackWhiteImage(SURFOBJ* source, POINTL origin, XLATEOBJ* xlate, BRUSHOBJ* brush, uint8_t rop3, int32_t width,
                       int32_t height);
int DecideDownsampling(PdlState& s, ImageReduction* record, SURFOBJ* source, const RECTL& dest, uint8_t rop3,
                       int32_t width, int32_t height);

// Bits of a bitmap format: 1, 4, 8, 16, 24, 32, or 0.
int BitmapBits(ULONG format);
// The rows of the source rectangle (24-bit for sources above 8 bits; one bit
// a pixel, 1 = white, in mono mode) in new movable memory, locked; null on
// failure. With a reduction the rows are the reduced ones.
uint8_t* ExtractPixels(SURFOBJ* source, int32_t width, int32_t height, POINTL origin, XLATEOBJ* xlate, bool mono,
                       HGLOBAL* handle, ImageReduction* reduction, uint8_t flip);
// 0 rotated (into the buffer, `out` pointing at it), 1 not rotated.
int RotateImage(RotationBuffer* buffer, uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t bitsPerPixel,
                const uint8_t* pixels, uint8_t** out);
void MirrorRow(uint8_t* row, uint32_t width, uint32_t rowBytes, uint32_t bitsPerPixel);
void SwapRedBlue(uint8_t* pixels, uint32_t width, uint32_t height);

int32_t QueueImage(PendingImageList* queue, CLIPOBJ* clip, const RECTL& dest, const ImageHeader& header,
                   uint8_t** pixels, HGLOBAL* handle);
int32_t FlushPendingImages(PdlState& s, bool merge);
int WritePendingImages(PdlState& s);

}  // namespace Qvpf
