// Images from bitmap blits.
#include "images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "brushes.h"
#include "color_adjust.h"
#include "color_usage.h"
#include "image_blocks.h"
#include "win/kernel.h"
#include "xl_clip.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// Turns bitmap blits into PCL XL images. RenderImageBlt clamps and crops the source, sets raster
// operation, brush and clip, and hands on to WriteMonoImage or WriteImage. WriteImage either
// streams the pixels in bands through PixelRows, or extracts them whole when images are being
// collected or may be rotated. Collected direct images wait in the pending queue until
// FlushPendingImages converts and writes them. Direct pixels stay blue first through conversion
// and JPEG encoding, and colour ones are swapped to red first just before they go out as blocks.
constexpr uint32_t kWhite = 0xFFFFFF;

const uint8_t* RowOf(SURFOBJ* so, int32_t y) {
  // lDelta is signed and negative for a bottom-up surface, so the offset has to be computed in a
  // signed pointer-sized type.
  return static_cast<const uint8_t*>(so->pvScan0) + intptr_t(y) * so->lDelta;
}

// The raw pixel value at (x, y).
uint32_t PixelValue(SURFOBJ* so, int bits, int32_t x, int32_t y) {
  const uint8_t* r = RowOf(so, y);
  switch (bits) {
    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5. With 4 bits the
    // even x is the high half.
    case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? r[x / 2] & 15 : r[x / 2] >> 4;
    case 8: return r[x];
    case 16: return uint32_t(r[2 * x] | r[2 * x + 1] << 8);
    case 24: return uint32_t(r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16);
    default: return uint32_t(r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16 | uint32_t(r[4 * x + 3]) << 24);
  }
}

uint32_t PixelColor(SURFOBJ* so, int bits, int32_t x, int32_t y, XLATEOBJ* xlate) {
  return XLATEOBJ_iXlate(xlate, PixelValue(so, bits, x, y)) & 0xFFFFFF;
}

enum XlateClass { kCopy, kReverse, kTranslate };

// Finds out whether a translation can be replaced by plain byte moves, by probing it with one full
// channel at a time. 16-bit pixels have no whole-byte channels and go through the translation one
// by one.
XlateClass ClassOf(XLATEOBJ* x, int bits) {
  if (bits == 16) return kTranslate;
  const ULONG a = XLATEOBJ_iXlate(x, 0xFF), b = XLATEOBJ_iXlate(x, 0xFF00), c = XLATEOBJ_iXlate(x, 0xFF0000),
              d = XLATEOBJ_iXlate(x, 0xFF000000);
  // A 24-bit translation that changes nothing hands the top byte back, while a 32-bit one has to
  // drop it. With no translation object the top byte is not compared.
  const ULONG keepTop = bits == 24 ? 0xFF000000 : 0;
  if (a == 0xFF && b == 0xFF00 && c == 0xFF0000 && (d == keepTop || !x)) return kCopy;
  if (a == 0xFF0000 && b == 0xFF00 && c == 0xFF && d == 0) return kReverse;
  return kTranslate;
}

uint8_t BitReverse(uint8_t v) {
  // The table is built once, on the first call; 0x06 maps to 0x60, for example.
  static const auto table = [] {
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) {
      uint8_t r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= uint8_t(0x80 >> b);
      t[i] = r;
    }
    return t;
  }();
  return table[v];
}

// Shifts a row left by `bits` (1-7) across its bytes.
void ShiftLeft(uint8_t* row, uint32_t bytes, int bits) {
  if (bits == 0) return;
  // Going upwards in place works because each byte takes its low bits from the next one, which has
  // not been shifted yet. The last byte is filled with zeros.
  for (uint32_t i = 0; i < bytes; ++i)
    row[i] = uint8_t(row[i] << bits | (i + 1 < bytes ? row[i + 1] >> (8 - bits) : 0));
}

// The listed codes have equal high and low halves, which in a ternary raster operation means that
// the pattern has no influence on the result. For any other code the answer is true, and
// RenderImageBlt then selects the brush.
bool UsesPattern(uint8_t rop3) {
  switch (rop3) {
    case 0x11: case 0x22: case 0x33: case 0x44: case 0x66: case 0x77:
    case 0x88: case 0x99: case 0xBB: case 0xCC: case 0xDD: case 0xEE: return false;
    default: return true;
  }
}

bool Collecting(PdlState& s) { return s.colorContext && (s.colorContext->imageFlags & kImageLibrary); }

struct Placement {
  int32_t x, y, destWidth, destHeight;
  uint8_t flip;
};

// A destination with its edges exchanged asks for mirroring. Left 500 and right 100 give x = 100,
// width 400 and flip bit 1; exchanged top and bottom set bit 2.
Placement PlacementOf(const RECTL& d) {
  Placement p;
  p.x = std::min(d.left, d.right);
  p.y = std::min(d.top, d.bottom);
  p.destWidth = std::abs(d.right - d.left);
  p.destHeight = std::abs(d.bottom - d.top);
  p.flip = uint8_t((d.right < d.left ? 1 : 0) | (d.bottom < d.top ? 2 : 0));
  return p;
}

// The rotation of step "rotation" of an image: SetPageRotation 90 before,
// the sizes and cursor turned. 1 when turned.
int TurnImage(PdlState& s, ImageHeader& h, uint8_t*& pixels, uint32_t bitsPerPixel, uint32_t rowBytes) {
  // Small images, and any that RotateImage refuses, stay as they are. On 0 neither header nor
  // pixel pointer has changed, so the caller can go on unrotated.
  if (!s.job.imageRotation || !s.rotationBuffer || h.width < 65 || h.height < 65) return 0;
  uint8_t* out = nullptr;
  if (RotateImage(s.rotationBuffer, h.width, h.height, rowBytes, bitsPerPixel, pixels, &out) != 0) return 0;
  // From here the pixels lie in the shared rotation buffer, which the next rotated image
  // overwrites; the caller's own block still has to be released separately.
  pixels = out;
  std::swap(h.width, h.height);
  std::swap(h.destWidth, h.destHeight);
  const float x = h.x, y = h.y;
  // destWidth already holds the old height here. An image at (100, 200), 400 wide and 300 high on
  // the page, gets the cursor (-500, 100).
  h.x = float(-h.destWidth - y);  // the destination height before the turn
  h.y = x;
  return 1;
}

}  // namespace

// 0 stands for a format that cannot be read pixel by pixel, such as a compressed one; the callers
// refuse the image or skip the step on it.
int BitmapBits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Works in place on tightly packed triples, and serves palettes too, as one row of `entries`
// pixels.
void SwapRedBlue(uint8_t* p, uint32_t width, uint32_t height) {
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; ++i) std::swap(p[3 * i], p[3 * i + 2]);
}

// Mirrors one row in place. For 1 and 4 bits the row must be exactly as many bytes as the width
// needs, because the unused bits at its end are moved out again by a shift worked out from the
// width. Other depths than those listed are left alone.
void MirrorRow(uint8_t* row, uint32_t width, uint32_t rowBytes, uint32_t bpp) {
  if (!row || width == 0) return;
  switch (bpp) {
    case 1:
      std::reverse(row, row + rowBytes);
      for (uint32_t i = 0; i < rowBytes; ++i) row[i] = BitReverse(row[i]);
      // After the reversal the unused bits lead the row. With a width of 10 in 2 bytes there are 6
      // of them, and -10 & 7 is 6.
      ShiftLeft(row, rowBytes, int(-int32_t(width) & 7));
      break;
    case 4:
      std::reverse(row, row + rowBytes);
      for (uint32_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(row[i] << 4 | row[i] >> 4);
      if (width & 1) ShiftLeft(row, rowBytes, 4);
      break;
    case 8: std::reverse(row, row + width); break;
    case 24:
      for (uint32_t a = 0, b = width - 1; a < b; ++a, --b)
        for (int k = 0; k < 3; ++k) std::swap(row[3 * a + k], row[3 * b + k]);
      break;
    default: break;
  }
}

// Turns the image a quarter clockwise into the reusable buffer and returns 0, or 1 when it is
// refused. The result belongs to the buffer and must not be freed by the caller. Its rows are
// tightly packed whatever `rowBytes` was, so the caller has to work out the row size again. Depths
// below 8 bits are refused, as pixels are moved as whole bytes.
int RotateImage(RotationBuffer* buffer, uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t bpp,
                const uint8_t* pixels, uint8_t** out) {
  if (!buffer || !pixels || !out || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) return 1;
  const uint32_t bytes = bpp / 8;
  // The product is taken in 64 bits and limited to 1 GiB before it is stored in the buffer's
  // 32-bit size.
  const uint64_t need = uint64_t(width) * height * bytes;
  if (need > 0x40000000) return 1;
  if (buffer->size < need) {
    // The old block stays valid and recorded when realloc fails, so the result is stored only
    // after the check.
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer->data, size_t(need)));
    if (!grown) return 1;
    buffer->data = grown;
    buffer->size = uint32_t(need);
  }
  // In a 3 by 2 image the pixel (0, 0) lands in output row 0, column 1, and (0, 1) in row 0,
  // column 0.
  std::memset(buffer->data, 0, size_t(need));
  // Output row i holds input column i, from the bottom row up.
  for (uint32_t j = 0; j < height; ++j)
    for (uint32_t i = 0; i < width; ++i)
      std::memcpy(buffer->data + (size_t(i) * height + (height - 1 - j)) * bytes, pixels + size_t(j) * rowBytes + i * bytes,
                  bytes);
  *out = buffer->data;
  return 0;
}

namespace {

// The rows of a source rectangle as ExtractPixels gives them, taken from the
// surface in order a band at a time, so that a large image need not be held
// whole; a reduction is fed its source rows as the bands go.
class PixelRows {
 public:
  // Can be called again to start over at the first row, which WriteImageInBands uses around a JPEG
  // attempt. False means that nothing can be read: no surface bits, an unknown format, an empty
  // rectangle or no memory. The rectangle is not checked against the surface; RenderImageBlt has
  // clamped it.
  bool Init(SURFOBJ* so, int32_t width, int32_t height, POINTL origin, XLATEOBJ* xlate, bool mono,
            ImageReduction* reduction, uint8_t flip) {
    bits_ = so ? BitmapBits(so->iBitmapFormat) : 0;
    if (!so || !so->pvScan0 || bits_ == 0 || width <= 0 || height <= 0) return false;
    so_ = so, width_ = width, height_ = height, origin_ = origin, xlate_ = xlate, mono_ = mono, flip_ = flip;
    next_ = 0, produced_ = 0;
    reduction_ = reduction;
    // Up to 8 bits the pixels stay palette indexes of their own depth; anything deeper comes out
    // as 24-bit.
    c_ = bits_ <= 8 ? bits_ : 24;
    reduce_ = reduction && reduction->kind == 1 && !mono && c_ == 24;
    // The reduction keeps state between rows, so a second pass must not begin with what the first
    // one left in it.
    if (reduce_) RestartImageReduction(reduction);
    outWidth_ = reduce_ ? reduction->dstWidth : uint32_t(width);
    outHeight_ = reduce_ ? reduction->dstHeight : uint32_t(height);
    // Row sizes are rounded up to whole bytes without further padding; WriteImageBlocks adds the
    // padding to 4. Ten 1-bit pixels take 2 bytes.
    rowBytes_ = mono ? (outWidth_ + 7) / 8 : (uint32_t(c_) * outWidth_ + 7) / 8;
    srcRowBytes_ = mono ? rowBytes_ : (uint32_t(c_) * uint32_t(width) + 7) / 8;
    cls_ = c_ == 24 ? ClassOf(xlate, bits_) : kCopy;
    try {
      line_.assign(srcRowBytes_ + 4, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  uint32_t RowBytes() const { return rowBytes_; }
  uint32_t Rows() const { return outHeight_; }

  // The next `count` rows into `out`, rows the reduction did not make left
  // 0; false when it refuses a row. The last band takes the source's rest.
  bool Next(uint8_t* out, uint32_t count) {
    // Asking beyond the end is cut to the rows still due, so `out` may be filled with fewer than
    // the caller named.
    count = std::min(count, outHeight_ - produced_);
    const bool last = produced_ + count >= outHeight_;
    uint32_t done = 0;
    // Without a reduction one source row makes one output row. With one, several source rows may
    // go in before a row comes out, and the last band also feeds the remaining source rows, whose
    // extra output is dropped.
    while (next_ < height_ && (done < count || (reduce_ && last))) {
      const int32_t i = next_++;
      // A vertical flip is done by reading the source from its last row upwards.
      const int32_t y = origin_.y + ((flip_ & 2) ? height_ - 1 - i : i);
      uint8_t* o = reduce_ ? line_.data() : out + size_t(done) * rowBytes_;
      Row(o, y);
      if (reduce_) {
        const int32_t n = AddReductionRow(reduction_, line_.data(), srcRowBytes_, 24);
        // A negative answer is a refusal; a positive one means that a finished row lies in the
        // reduction's output, to be copied before the next row is added.
        if (n < 0) return false;
        if (n > 0 && done < count) std::memcpy(out + size_t(done++) * rowBytes_, reduction_->output, rowBytes_);
      } else {
        ++done;
      }
    }
    if (done < count) std::memset(out + size_t(done) * rowBytes_, 0, size_t(count - done) * rowBytes_);
    // Mirroring comes after the reduction and so uses the output width, not the source's.
    if (flip_ & 1)
      for (uint32_t r = 0; r < count; ++r)
        MirrorRow(out + size_t(r) * rowBytes_, outWidth_, rowBytes_, mono_ ? 1 : uint32_t(c_));
    produced_ += count;
    return true;
  }

 private:
  // Source row y at o, as the output wants it (before any reduction).
  void Row(uint8_t* o, int32_t y) {
    SURFOBJ* so = so_;
    const int bits = bits_;
    const int32_t width = width_;
    const POINTL origin = origin_;
    if (mono_) {
      std::memset(o, 0, rowBytes_);
      for (int32_t x = 0; x < width; ++x) {
        // A 1-bit source gives its bit untranslated, because WriteMonoImage puts the translated
        // colours into the palette instead. Deeper pixels become 1 when their translated colour is
        // white and 0 otherwise.
        const bool white = bits == 1 ? PixelValue(so, 1, origin.x + x, y) != 0
                                     : PixelColor(so, bits, origin.x + x, y, xlate_) == kWhite;
        if (white) o[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    } else if (c_ == 24 && bits == 24 && cls_ == kCopy) {
      // Pixels already in the order wanted: the row at once.
      std::memcpy(o, RowOf(so, y) + size_t(origin.x) * 3, size_t(width) * 3);
    } else if (c_ == 24 && bits == 32 && cls_ == kCopy) {
      // Four bytes in, three kept: each store's fourth byte is overwritten
      // by the next pixel; the last pixel goes byte by byte so that nothing
      // is written past the row.
      const uint8_t* q = RowOf(so, y) + size_t(origin.x) * 4;
      uint8_t* p = o;
      for (int32_t x = 0; x + 1 < width; ++x, q += 4, p += 3) std::memcpy(p, q, 4);
      p[0] = q[0], p[1] = q[1], p[2] = q[2];
    } else if (c_ == 24) {
      const uint8_t* r = RowOf(so, y);
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = o + 3 * x;
        const int32_t sx = origin.x + x;
        if (cls_ == kTranslate) {
          const ULONG v = XLATEOBJ_iXlate(xlate_, PixelValue(so, bits, sx, y));
          // The low byte goes first, which the conversion and the JPEG encoder take as blue.
          p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        } else {
          const uint8_t* q = r + sx * (bits / 8);
          if (cls_ == kCopy)
            p[0] = q[0], p[1] = q[1], p[2] = q[2];
          else
            p[0] = q[2], p[1] = q[1], p[2] = q[0];
        }
      }
    } else if (c_ == 8) {
      std::memcpy(o, RowOf(so, y) + origin.x, size_t(width));
    } else {
      // Pixels that do not start on a byte boundary are moved into place.
      std::memset(o, 0, srcRowBytes_);
      // With an origin of 3 in a 1-bit source, source bit 3 becomes the top bit of the first
      // output byte.
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = PixelValue(so, bits, origin.x + x, y);
        if (bits == 1)
          o[x / 8] |= uint8_t(v << (7 - x % 8));
        else
          o[x / 2] |= uint8_t((x & 1) ? v : v << 4);
      }
    }
  }

  SURFOBJ* so_ = nullptr;
  int bits_ = 0, c_ = 0;
  int32_t width_ = 0, height_ = 0, next_ = 0;
  POINTL origin_{};
  XLATEOBJ* xlate_ = nullptr;
  bool mono_ = false, reduce_ = false;
  uint8_t flip_ = 0;
  ImageReduction* reduction_ = nullptr;
  XlateClass cls_ = kCopy;
  uint32_t outWidth_ = 0, outHeight_ = 0, rowBytes_ = 0, srcRowBytes_ = 0, produced_ = 0;
  std::vector<uint8_t> line_;
};

}  // namespace

// Returns the whole rectangle in one locked global block, or null with `*handle` null. On success
// the caller owns the block and must unlock and free it, or pass it on through QueueImage. With a
// reduction the block has the reduced size. Rows are packed without padding to 4 bytes.
uint8_t* ExtractPixels(SURFOBJ* so, int32_t width, int32_t height, POINTL origin, XLATEOBJ* xlate, bool mono,
                       HGLOBAL* handle, ImageReduction* reduction, uint8_t flip) {
  if (handle) *handle = nullptr;
  PixelRows rows;
  if (!handle || !rows.Init(so, width, height, origin, xlate, mono, reduction, flip)) return nullptr;
  // The extra byte keeps the request from being zero bytes long, and the zero fill covers whatever
  // is not written.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(rows.RowBytes()) * rows.Rows() + 1);
  if (!h) return nullptr;
  auto* out = static_cast<uint8_t*>(GlobalLock(h));
  if (!rows.Next(out, rows.Rows())) {
    GlobalUnlock(h);
    GlobalFree(h);
    return nullptr;
  }
  *handle = h;
  return out;
}

// Tells whether a masking blit can go out as a 1-bit image. It takes one of two raster operations
// and a solid brush; an iSolidColor of 0xFFFFFFFF marks a brush that is not solid. The rectangle
// must lie within the surface, since its pixels are read directly.
bool IsBlackWhiteImage(SURFOBJ* so, POINTL origin, XLATEOBJ* xlate, BRUSHOBJ* brush, uint8_t rop3, int32_t width,
                       int32_t height) {
  if ((rop3 != 0xB8 && rop3 != 0xE2) || !brush || brush->iSolidColor == 0xFFFFFFFF || !so || !so->pvScan0) return false;
  const int bits = BitmapBits(so->iBitmapFormat);
  if (bits == 0) return false;
  const auto bw = [](uint32_t c) { return c == 0 || c == kWhite; };
  // Two palette colours decide for a 1-bit source, so its pixels need not be scanned.
  if (bits == 1) return bw(XLATEOBJ_iXlate(xlate, 0) & kWhite) && bw(XLATEOBJ_iXlate(xlate, 1) & kWhite);
  // The scan ends at the first other colour; an image that really is black and white is read
  // completely.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (!bw(PixelColor(so, bits, origin.x + x, origin.y + y, xlate))) return false;
  return true;
}

// Returns 1 when the image is worth reducing, with the target size in `rec`. A 0 can leave `rec`
// partly filled, so the caller has to go by the result and not by `kind`. The row state is not set
// up here: InitImageReduction must follow before any row is added.
int DecideDownsampling(PdlState& s, ImageReduction* rec, SURFOBJ* so, const RECTL& dest, uint8_t rop3, int32_t width,
                       int32_t height) {
  const int bits = so ? BitmapBits(so->iBitmapFormat) : 0;
  if (!rec || rop3 != 0xCC || (bits != 16 && bits != 24 && bits != 32)) return 0;
  const auto setting = [&](uint16_t id) {
    // An absent setting counts as 0, which switches the reduction off in the test below.
    const uintptr_t v = s.core->GetSettingById(id, 0, 0);
    return v == IRenderCore::kSettingAbsent ? uintptr_t(0) : v;
  };
  const uintptr_t on = setting(1302) & 0xFF, target = setting(350), rx = setting(20), ry = setting(21);
  if (!on || !target || !rx || !ry) return 0;
  *rec = ImageReduction{};
  rec->kind = 1;
  rec->resolutionX = uint16_t(rx);
  rec->resolutionY = uint16_t(ry);
  rec->targetResolution = uint16_t(target);
  uint32_t w = 0, h = 0;
  // The destination may have its edges exchanged, so its size is taken without sign.
  const uint32_t dw = uint32_t(std::abs(dest.right - dest.left)), dh = uint32_t(std::abs(dest.bottom - dest.top));
  if (!ComputeReducedImageSize(uint32_t(width), uint32_t(height), dw, dh, &w, &h, rec)) return 0;
  // One smaller dimension is enough; a size that shrinks in neither would cost work for nothing.
  if (!(w < uint32_t(width) || h < uint32_t(height))) return 0;
  rec->dstWidth = uint16_t(w);
  rec->dstHeight = uint16_t(h);
  return 1;
}

// Puts an image at the end of the queue: 0 when queued, -2 without memory for the entry, -1 for
// other failures. On 0 the pixel block belongs to the entry and the caller's pointer and handle
// are cleared; on failure they are left set and the caller still has to release the block.
// WriteImage relies on -2 being distinct, as it then empties the queue and writes the image
// itself.
int32_t QueueImage(PendingImageList* queue, CLIPOBJ* clip, const RECTL& dest, const ImageHeader& header,
                   uint8_t** pixels, HGLOBAL* handle) {
  if (!queue || !pixels || !handle) return -1;
  // The clip object is valid only during the drawing call, while the image is written later, so
  // its bounds and path are copied.
  StoredClip stored;
  if (clip) {
    stored.bounds = clip->rclBounds;
    stored.complexity = clip->iDComplexity;
    if (clip->iDComplexity == DC_COMPLEX) {
      PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
      if (!path) return -1;
      MeasurePath(path, stored.pathSize, stored.pathRecords);
      // An empty path still asks for one byte, so that a null pointer can mean failure.
      stored.path = static_cast<StoredPathRecord*>(GlobalAlloc(GMEM_FIXED, stored.pathSize ? stored.pathSize : 1));
      const bool ok = stored.path && SnapshotPath(stored.path, path, stored.pathSize, stored.pathRecords);
      // The path returned by CLIPOBJ_ppoGetPath has to be deleted by its receiver, whether or not
      // the snapshot succeeded.
      EngDeletePath(path);
      if (!ok) {
        if (stored.path) GlobalFree(stored.path);
        return -1;
      }
    } else if (clip->iDComplexity != DC_TRIVIAL && clip->iDComplexity != DC_RECT) {
      return -1;
    }
  }
  auto* e = new (std::nothrow) PendingImage;
  if (!e) {
    if (stored.path) GlobalFree(stored.path);
    return -2;
  }
  // The new entry goes to the tail, so images are written in the order they were drawn and later
  // ones cover earlier ones.
  e->prev = queue->tail;
  if (queue->tail)
    queue->tail->next = e;
  else
    queue->head = e;
  queue->tail = e;
  ++queue->count;
  e->dest = dest;
  e->clip = stored;
  e->header = header;
  if (UnlockPendingImage(e, *pixels, *handle) != 0) {
    FreePendingImage(queue, e, 0);
    return -1;
  }
  *pixels = nullptr;
  *handle = nullptr;
  return 0;
}

namespace {

// Writes one queued image, which is 24-bit since WriteImage queues direct pixels alone. It returns
// 1, or 0 with the entry still in the queue.
int WriteQueued(PdlState& s, PendingImage* e) {
  uint8_t* pixels;
  HGLOBAL handle;
  if (LockPendingImage(e, &pixels, &handle) != 0) return 0;
  // A copy, because turning the image changes sizes and cursor.
  ImageHeader h = e->header;
  // RenderImageBlt leaves the clip out while images are being collected; it is selected here from
  // the stored copy.
  if (XlSetRop(s, 0xCC) != 0 || !SelectClip(s, nullptr, &e->dest, &e->clip)) return 0;
  uint8_t* rows = pixels;
  const int turned = TurnImage(s, h, rows, 24, uint32_t(h.width) * 3);
  // The rotation goes out before the cursor, whose coordinates TurnImage has worked out for the
  // turned page. The 270 at the end completes the circle, so what follows is drawn upright again.
  if (turned && XlSetPageRotation(s, 90) != 0) return 0;
  if (XlSetCursor(s, int32_t(h.x), int32_t(h.y)) != 0 || XlSetColorSpace(s, 2) != 0) return 0;
  const int j = ImageCompressionModeOf(s) == kImageModeJpeg ? WriteImageJpeg(s, h, rows, nullptr, false) : kJpegDeclined;
  if (j == kJpegWriteFailed) return 0;
  if (j == kJpegDeclined) {
    if (XlBeginImage(s, 0, 2, h.width, h.height, uint16_t(h.destWidth), uint16_t(h.destHeight)) != 0) return 0;
    // The swap waits until JPEG is ruled out, because the encoder reads blue first from the same
    // memory.
    SwapRedBlue(rows, h.width, h.height);
    const int comp = ImageCompressionModeOf(s) == kImageModeLossless ? kBlockDeltaRow : kBlockNone;
    if (!WriteImageBlocks(s, uint32_t(h.width) * 3, h.height, comp, rows)) return 0;
  }
  if (XlEndImage(s) != 0) return 0;
  if (turned && XlSetPageRotation(s, 270) != 0) return 0;
  return 1;
}

}  // namespace

// Writes and frees the entries from the head. At the first failure it returns 0 and leaves that
// entry and the rest queued. An empty queue is a success, a missing one is not.
int WritePendingImages(PdlState& s) {
  PendingImageList* q = s.pendingImages;
  if (!q) return 0;
  while (q->head) {
    if (!WriteQueued(s, q->head)) return 0;
    FreePendingImage(q, q->head, 1);
  }
  return 1;
}

// Converts the colours of all queued images together, then writes them. If either step fails, the
// remaining images are dropped and -1 returned, so they are not tried again by a later flush.
// Without a colour context nothing is touched.
int32_t FlushPendingImages(PdlState& s, bool merge) {
  PendingImageList* q = s.pendingImages;
  if (!q || !s.colorContext) return -1;
  if (ConvertPendingImages(s.colorContext, q, merge ? 1 : 0) == 0 && WritePendingImages(s)) return 0;
  while (q->head) FreePendingImage(q, q->head, 1);
  return -1;
}

namespace {

// Room for a band of `rows` rows (at least one).
bool MakeBand(std::vector<uint8_t>& band, uint32_t rowBytes, uint32_t rows) {
  try {
    band.assign(size_t(rowBytes) * std::max<uint32_t>(rows, 1), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The device wants an entry for every index the depth can hold; those
// beyond the translation's table are black. True when every colour the table
// gives is black or white.
bool IndexedPalette(XLATEOBJ* xlate, uint32_t c, uint8_t* palette, uint32_t* entries) {
  *entries = 1u << c;
  // With a 16-entry table an 8-bit image asks for 16 colours and the other 240 entries keep the
  // caller's zeros, so `palette` must arrive cleared. Without a table every index is translated.
  const uint32_t known = std::min<uint32_t>(*entries, xlate && (xlate->flXlate & XO_TABLE) ? xlate->cEntries : *entries);
  bool bw = true;
  for (uint32_t i = 0; i < known; ++i) {
    const ULONG v = XLATEOBJ_iXlate(xlate, i) & kWhite;
    palette[3 * i] = uint8_t(v), palette[3 * i + 1] = uint8_t(v >> 8), palette[3 * i + 2] = uint8_t(v >> 16);
    bw = bw && (v == 0 || v == kWhite);
  }
  return bw;
}

// Sends the image as 1-bit indexes into a two-colour palette, without going through the colour
// conversion. PixelRows makes the bits and does the mirroring that PlacementOf found.
int WriteMonoImage(PdlState& s, SURFOBJ* so, int32_t width, int32_t height, POINTL origin, const RECTL& dest,
                   XLATEOBJ* xlate) {
  const Placement p = PlacementOf(dest);
  // Index 0 is black and 1 white, as PixelRows makes them from deeper pixels. A 1-bit source keeps
  // its raw bits, so its two entries are replaced by their translated colours.
  uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  if (BitmapBits(so->iBitmapFormat) == 1)
    for (int i = 0; i < 2; ++i) std::memset(palette + 3 * i, (XLATEOBJ_iXlate(xlate, i) & kWhite) == kWhite ? 255 : 0, 3);
  if (XlSetColorSpacePalette(s, 2, 2, 6, palette) != 0) return 0;
  // The rows go a block at a time, taken from the source as the blocks go.
  PixelRows source;
  const uint32_t rowBytes = (uint32_t(width) + 7) / 8;
  std::vector<uint8_t> band;
  if (!source.Init(so, width, height, origin, xlate, true, nullptr, p.flip) ||
      !MakeBand(band, rowBytes, ImageBlockRows(rowBytes, uint32_t(height))))
    return 0;
  const int comp = ImageCompressionModeOf(s) == kImageModeLossless ? kBlockRunLength : kBlockNone;
  const auto rows = [&](uint32_t, uint32_t n) -> const uint8_t* {
    // The first row's number is not needed, since the blocks are asked for in order and PixelRows
    // remembers its place.
    return size_t(n) * rowBytes <= band.size() && source.Next(band.data(), n) ? band.data() : nullptr;
  };
  return XlSetCursor(s, p.x, p.y) == 0 &&
                 XlBeginImage(s, 1, 0, uint16_t(width), uint16_t(height), uint16_t(p.destWidth),
                              uint16_t(p.destHeight)) == 0 &&
                 WriteImageBlocks(s, rowBytes, uint32_t(height), comp, rows) && XlEndImage(s) == 0
             ? 1
             : 0;
}

// Lossless: delta row for RGB pixels, run-length for gray ones (also gray
// palette indexes) and for 1-bit images of any two colours; other palette
// images, and every image of the other modes, go uncompressed.
int LosslessBlockMode(PdlState& s, bool gray, bool indexed, uint32_t c) {
  if (ImageCompressionModeOf(s) != kImageModeLossless) return kBlockNone;
  if (gray || (indexed && c == 1)) return kBlockRunLength;
  return indexed ? kBlockNone : kBlockDeltaRow;
}

// An image that is neither rotated nor collected goes block by block: each
// block's rows are taken from the source, examined for the page's colour
// use, converted and sent before the next are taken, so no copy of the
// whole image is made; a JPEG is encoded from rows taken the same way, 16
// at a time. The bytes are those of the image taken whole.
int WriteImageInBands(PdlState& s, SURFOBJ* so, int32_t width, int32_t height, POINTL origin, XLATEOBJ* xlate,
                      ImageReduction* reduction, ImageHeader& h, uint32_t c, bool plainCopy, uint8_t rop3) {
  const bool indexed = c <= 8;
  // JPEG replaces pixels by near ones, so it is considered for a plain copy alone and not for
  // other raster operations.
  const bool jpeg = plainCopy && ImageCompressionModeOf(s) == kImageModeJpeg;
  int32_t grey = 0;
  uint8_t palette[768] = {}, converted[768] = {};
  uint32_t entries = 0;
  // The flag is set for a palette of just black and white under a raster operation other than
  // plain copy.
  if (indexed) grey = IndexedPalette(xlate, c, palette, &entries) && rop3 != 0xCC ? 1 : 0;
  const int32_t kind = indexed ? kImageIndexed : kImageDirect24;
  PixelRows source;
  const auto start = [&] { return source.Init(so, width, height, origin, xlate, false, reduction, h.flip); };
  if (!start()) return 0;
  // The conversion's answer for direct pixels depends on the context
  // alone: a call without rows tells it.
  std::vector<uint8_t> band;
  // One row is enough here: the conversion is asked with a count of 0 and needs just a pointer.
  if (!MakeBand(band, source.RowBytes(), 1)) return 0;
  // For an indexed image the answer is provisional; the palette conversion further down replaces
  // it.
  int32_t r = indexed ? int32_t(kResultColor)
                      : ConvertImageColors(s.colorContext, band.data(), band.data(), h.width, 0, nullptr, nullptr, 0,
                                           kind, c, 0);
  if (r != kResultColor && r != kResultGrey) return 0;
  const uint32_t sentBits = indexed ? c : r == kResultGrey ? 8 : 24;
  // Gray direct pixels shrink to one byte: 1000 pixels take 3000 bytes a row in colour, 116 rows a
  // block, but 1000 bytes and 350 rows in gray.
  const uint32_t sentRowBytes = (sentBits * h.width + 7) / 8;
  const uint32_t perBlock = std::max<uint32_t>(ImageBlockRows(sentRowBytes, h.height), 1);
  // A wide image may have fewer than 16 rows in a block, yet the encoder can ask for 16. The band
  // is measured in source rows, as the conversion happens in place.
  const uint32_t bandRows = std::max<uint32_t>(perBlock, jpeg ? 16 : 1);
  if (!MakeBand(band, source.RowBytes(), bandRows)) return 0;
  // The next n rows as the stream wants them, or for the JPEG encoder as
  // it reads them (blue first, a gray palette's indices as their grays).
  // Examining rows again for the colour use changes nothing.
  const auto take = [&](uint32_t n, bool encoder) {
    int32_t cls = 0;
    if (n > bandRows || !source.Next(band.data(), n) ||
        DetectColorUsage(&cls, &s.colorUsage.counter, &s, band.data(), h.width, n, indexed ? palette : nullptr, entries,
                         kind, c) != 0)
      return false;
    if (indexed) {
      // This uses the converted palette, so the encoder may not ask for rows before that has been
      // filled.
      if (encoder && r == kResultGrey)
        for (size_t i = 0; i < size_t(n) * source.RowBytes(); ++i) band[i] = converted[band[i]];
      return true;
    }
    // The row size was fixed by the first answer; a band that comes out in another kind would not
    // match it and ends the image.
    if (ConvertImageColors(s.colorContext, band.data(), band.data(), h.width, n, nullptr, nullptr, 0, kind, c, 0) != r)
      return false;
    if (r != kResultGrey && !encoder) SwapRedBlue(band.data(), h.width, n);
    return true;
  };
  // The first block is ready before anything is written, so that an image
  // refused by the colour checks leaves nothing in the stream.
  const uint32_t first = std::min<uint32_t>(perBlock, h.height);
  if (!take(first, false)) return 0;
  // An indexed image's palette is converted, once.
  if (indexed)
    r = ConvertImageColors(s.colorContext, band.data(), band.data(), h.width, h.height, palette, converted, entries, kind,
                           c, grey);
  // Up to this point nothing has been written, so returning 0 leaves the stream unchanged.
  if (r != kResultColor && r != kResultGrey) return 0;
  const bool gray = r == kResultGrey;
  if (jpeg) {
    // The encoder reads the image from its first row, and an image it
    // declines goes raw from its first row again.
    if (!start()) return 0;
    const int j = WriteImageJpeg(
        s, h, [&](uint32_t, uint32_t n) -> const uint8_t* { return take(n, true) ? band.data() : nullptr; },
        indexed && gray, gray);
    if (j == kJpegWriteFailed) return 0;
    if (j == kJpegWritten) return XlEndImage(s) == 0 ? 1 : 0;
    // The encoder has used the band for its own rows, so the first block is fetched again.
    if (!start() || !take(first, false)) return 0;
  }
  bool firstReady = true;
  const auto rows = [&](uint32_t from, uint32_t n) -> const uint8_t* {
    if (firstReady) {
      firstReady = false;
      // WriteImageBlocks gets its rows per block from the same ImageBlockRows call, so the first
      // request matches what is ready; any other would get wrong rows and is refused.
      return from == 0 && n == first ? band.data() : nullptr;
    }
    return take(n, false) ? band.data() : nullptr;
  };
  if (XlSetCursor(s, int32_t(h.x), int32_t(h.y)) != 0) return 0;
  if (indexed) {
    // A gray palette has one byte an entry and needs no swap; a colour one has three, hence the
    // two sizes below.
    if (!gray) SwapRedBlue(converted, entries, 1);
    if (XlSetColorSpacePalette(s, gray ? 1 : 2, 2, gray ? entries : entries * 3, converted) != 0) return 0;
  } else if (XlSetColorSpace(s, gray ? 1 : 2) != 0) {
    return 0;
  }
  // The stream's depth codes: 0 for 1 bit, 1 for 4 bits and 2 for 8 bits a component.
  const uint8_t depth = c == 1 ? 0 : c == 4 ? 1 : 2;
  if (XlBeginImage(s, indexed ? 1 : 0, depth, h.width, h.height, uint16_t(h.destWidth), uint16_t(h.destHeight)) != 0)
    return 0;
  return WriteImageBlocks(s, sentRowBytes, h.height, LosslessBlockMode(s, gray, indexed, c), rows) &&
                 XlEndImage(s) == 0
             ? 1
             : 0;
}

// Fills in the header and picks the route: in bands when possible, otherwise as a whole image that
// is queued or written at once. Returns 1 on success and 0 on failure. Without a source there is
// nothing to write, and that is a success.
int WriteImage(PdlState& s, SURFOBJ* so, int32_t width, int32_t height, POINTL origin, const RECTL& dest,
               XLATEOBJ* xlate, float sx, float sy, CLIPOBJ* clip, ImageReduction* reduction, bool plainCopy,
               uint8_t rop3) {
  const Placement p = PlacementOf(dest);
  if (!so) return 1;
  const int b = BitmapBits(so->iBitmapFormat);
  if (b == 0) return 0;
  const uint32_t c = b <= 8 ? uint32_t(b) : 24;
  const bool indexed = c <= 8;
  // Indexes cannot be averaged, so a reduction is ignored for them; PixelRows makes the same
  // choice, which keeps the header's size and the rows in step.
  const bool reduce = reduction && reduction->kind == 1 && !indexed;
  ImageHeader h;
  h.x = float(p.x), h.y = float(p.y), h.sx = sx, h.sy = sy;
  h.dest = dest;
  h.destWidth = p.destWidth, h.destHeight = p.destHeight;
  h.flip = p.flip;
  // The sizes have 16 bits here; RenderImageBlt has turned away anything above 0xFFFF.
  h.width = uint16_t(reduce ? reduction->dstWidth : width);
  h.height = uint16_t(reduce ? reduction->dstHeight : height);
  h.pixelKind = indexed ? kPixelsIndexed : kPixelsDirect;
  h.colorMapping = indexed ? 1 : 0;
  h.componentBits = uint8_t(indexed ? c : 8);
  h.byteSize = (c * h.width + 7) / 8 * h.height;
  if (!Collecting(s) && !(s.job.imageRotation && s.rotationBuffer))
    return WriteImageInBands(s, so, width, height, origin, xlate, reduce ? reduction : nullptr, h, c, plainCopy, rop3);
  HGLOBAL handle;
  uint8_t* pixels = ExtractPixels(so, width, height, origin, xlate, false, &handle, reduction, p.flip);
  // Queued images hold memory of their own. Writing them out frees it, and the extraction gets a
  // second try.
  if (!pixels && Collecting(s)) {
    if (FlushPendingImages(s, false) != 0) return 0;
    pixels = ExtractPixels(so, width, height, origin, xlate, false, &handle, reduction, p.flip);
  }
  if (!pixels) return 0;
  // Holds the handle by reference: once QueueImage has taken the block and cleared the handle,
  // nothing is freed here, while the other returns release it.
  struct Release {
    HGLOBAL& h;
    ~Release() {
      if (h) {
        GlobalUnlock(h);
        GlobalFree(h);
      }
    }
  } release{handle};
  int32_t grey = 0;
  uint8_t palette[768] = {}, converted[768] = {};
  uint32_t entries = 0;
  if (indexed) grey = IndexedPalette(xlate, c, palette, &entries) && rop3 != 0xCC ? 1 : 0;
  int32_t cls = 0;
  if (DetectColorUsage(&cls, &s.colorUsage.counter, &s, pixels, h.width, h.height, indexed ? palette : nullptr,
                       entries, indexed ? kImageIndexed : kImageDirect24, c) != 0)
    return 0;
  if (Collecting(s) && !indexed) {
    const int32_t q = QueueImage(s.pendingImages, clip, dest, h, &pixels, &handle);
    if (q == 0) return 1;
    // Without memory for a queue entry the earlier images are flushed first, which keeps the
    // drawing order, and this one is then written directly from the pixels still held.
    if (q != -2 || FlushPendingImages(s, false) != 0) return 0;
  }
  // The pixels are converted in place, so gray results leave one byte a pixel in the same block
  // and the row size is worked out afterwards.
  const int32_t r = ConvertImageColors(s.colorContext, pixels, pixels, h.width, h.height, indexed ? palette : nullptr,
                                       converted, entries, indexed ? kImageIndexed : kImageDirect24, c, grey);
  if (r != kResultColor && r != kResultGrey) return 0;
  const bool gray = r == kResultGrey;
  const uint32_t sentBits = indexed ? c : gray ? 8 : 24;
  const uint32_t rowBytes = (sentBits * h.width + 7) / 8;
  uint8_t* rows = pixels;
  const int turned = sentBits >= 8 ? TurnImage(s, h, rows, sentBits, rowBytes) : 0;
  // Turning exchanges width and height, so the row size is computed again: 1000 by 500 colour
  // pixels go from 3000 to 1500 bytes a row.
  const uint32_t sentRowBytes = (sentBits * h.width + 7) / 8;
  if (turned && XlSetPageRotation(s, 90) != 0) return 0;
  const uint8_t depth = c == 1 ? 0 : c == 4 ? 1 : 2;
  if (plainCopy && ImageCompressionModeOf(s) == kImageModeJpeg) {
    const int j = WriteImageJpeg(s, h, rows, indexed ? converted : nullptr, gray);
    if (j == kJpegWriteFailed) return 0;
    // The JPEG route has to undo the page rotation as well, or the rest of the page would be drawn
    // turned.
    if (j == kJpegWritten) return XlEndImage(s) == 0 && (!turned || XlSetPageRotation(s, 270) == 0) ? 1 : 0;
  }
  if (XlSetCursor(s, int32_t(h.x), int32_t(h.y)) != 0) return 0;
  if (indexed) {
    if (!gray) SwapRedBlue(converted, entries, 1);
    if (XlSetColorSpacePalette(s, gray ? 1 : 2, 2, gray ? entries : entries * 3, converted) != 0) return 0;
  } else {
    if (XlSetColorSpace(s, gray ? 1 : 2) != 0) return 0;
    // The gray rows have one byte a pixel and no order to change; colour rows are swapped after
    // JPEG has been declined.
    if (!gray) SwapRedBlue(rows, h.width, h.height);
  }
  if (XlBeginImage(s, indexed ? 1 : 0, depth, h.width, h.height, uint16_t(h.destWidth), uint16_t(h.destHeight)) != 0)
    return 0;
  if (!WriteImageBlocks(s, sentRowBytes, h.height, LosslessBlockMode(s, gray, indexed, c), rows) ||
      XlEndImage(s) != 0)
    return 0;
  if (turned && XlSetPageRotation(s, 270) != 0) return 0;
  return 1;
}

}  // namespace

// Draws one blit as an image and returns 1, also when nothing is visible, or 0 on failure. `d`
// keeps the direction of the destination's edges, from which the mirroring is derived, while
// `ordered` has them sorted for clipping and cropping. Without a source, raster operation, brush
// and clip are set up as usual and WriteImage ends at once.
int RenderImageBlt(PdlState& s, CLIPOBJ* clip, SURFOBJ* so, int32_t width, int32_t height, POINTL origin,
                   const RECTL& dest, XLATEOBJ* xlate, BRUSHOBJ* brush, const POINTL* brushOrigin, int mode,
                   uint8_t rop3) {
  RECTL d = dest;
  if (so) {
    // 24-bit pixels can be taken as they are; the other formats need a translation to colours.
    if (!so->pvScan0 || (so->iBitmapFormat != BMF_24BPP && !xlate)) return 0;
    // Columns before the surface's first are dropped: an origin of -5 with a width of 100 becomes
    // 95 columns from 0. Together with the limits below this keeps the pixel reads inside the
    // surface.
    if (origin.x < 0) width += origin.x, origin.x = 0;
    if (origin.y < 0) height += origin.y, origin.y = 0;
    width = std::min<int32_t>(width, so->sizlBitmap.cx - origin.x);
    height = std::min<int32_t>(height, so->sizlBitmap.cy - origin.y);
    if (width <= 0 || height <= 0) return 1;
    if (width > 0xFFFF || height > 0xFFFF) return 0;
  }
  // Tested after the clamping, since the test reads the pixels of the rectangle.
  const bool mono = mode == 2 && IsBlackWhiteImage(so, origin, xlate, brush, rop3, width, height);
  if (XlSetRop(s, rop3) != 0) return 0;
  const bool plainCopy = rop3 == 0xCC;
  // The brush is selected just for operations that use the pattern; otherwise the transparency
  // modes are set to 0.
  if (brush && UsesPattern(rop3)) {
    const POINTL zero{0, 0};
    if (!SelectBrush(s, kSelectBrush, brushOrigin ? brushOrigin : &zero, brush, kNoRop4)) return 0;
  } else if (XlSetTxModes(s, 0) != 0) {
    return 0;
  }
  RECTL ordered{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
                std::max(d.top, d.bottom)};
  // While collecting, the clip is stored with the queued image and selected by WriteQueued.
  if (!Collecting(s) && !SelectClip(s, clip, &ordered, nullptr)) return 0;
  // Cropping needs source and destination of equal size, so that one destination unit is one
  // source pixel and both can be cut by the same count.
  if (so && s.job.cropImages && clip && clip->iDComplexity == DC_RECT && width == ordered.right - ordered.left &&
      height == ordered.bottom - ordered.top) {
    // Cut what lies outside the clip from the destination and the source alike.
    const RECTL& c = clip->rclBounds;
    const bool fx = d.right < d.left, fy = d.bottom < d.top;
    int32_t cl = std::max(0, c.left - ordered.left), ct = std::max(0, c.top - ordered.top);
    int32_t cr = std::max(0, ordered.right - c.right), cb = std::max(0, ordered.bottom - c.bottom);
    // Nothing of the image lies inside the clip, so it is done without output.
    if (cl + cr >= width || ct + cb >= height) return 1;
    ordered.left += cl, ordered.top += ct, ordered.right -= cr, ordered.bottom -= cb;
    // In a mirrored image the source's first columns appear at the right, so the cut at the right
    // edge moves the origin. With 50 columns cut at the left of a mirrored 200, the origin stays
    // and the width becomes 150.
    origin.x += fx ? cr : cl;
    origin.y += fy ? cb : ct;
    width -= cl + cr;
    height -= ct + cb;
    // The exchanged edges are put back, as the mirroring is read from them later.
    d = {fx ? ordered.right : ordered.left, fy ? ordered.bottom : ordered.top, fx ? ordered.left : ordered.right,
         fy ? ordered.top : ordered.bottom};
  }
  ImageReduction reduction;
  ImageReduction* used = nullptr;
  // Decided on the cropped size. When the reduction cannot be set up, `used` stays null and the
  // image goes out at full size.
  if (mode == 2 && !mono && DecideDownsampling(s, &reduction, so, d, rop3, width, height) &&
      InitImageReduction(&reduction, uint32_t(width), uint32_t(height), reduction.dstWidth, reduction.dstHeight))
    used = &reduction;
  // Source pixels per destination unit: 600 pixels on 300 units give 2. The lower limit of 1
  // prevents a division by zero for an empty destination.
  const float sx = float(width) / float(std::max<int32_t>(1, ordered.right - ordered.left));
  const float sy = float(height) / float(std::max<int32_t>(1, ordered.bottom - ordered.top));
  const int r = mono ? WriteMonoImage(s, so, width, height, origin, d, xlate)
                     : WriteImage(s, so, width, height, origin, d, xlate, sx, sy, clip, used, plainCopy, rop3);
  // Reached whether the image was written or not, so the reduction's buffers are released in both
  // cases.
  if (used) FreeImageReduction(used);
  return r;
}

}  // namespace Qvpf
