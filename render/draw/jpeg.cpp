// JPEG image blocks: compression through libjpeg into the job's image work
// file, and the JPEG blocks applications pass by escape.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SettingsReaders.h"
#include "image_blocks.h"
#include "xl_clip.h"
#include "xl_operators.h"

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace Qvpf {
namespace {

// The encoder's output goes to the work file in pieces of this size.
constexpr uint32_t kJpegBuffer = 64 * 1024;

struct WorkDestination {
  jpeg_destination_mgr pub;
  Rk::TempFileContext* file;
  JOCTET* buffer;
  uint32_t position;  // where the next buffer goes in the work file
  uint32_t count;     // bytes written
};

struct ErrorExit {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorExit*>(cinfo->err)->jump, 1); }

bool WriteAt(WorkDestination* d, const JOCTET* bytes, uint32_t n) {
  if (Rk::SeekTempFile(d->file, LONG(d->position)) < 0) return false;
  // The file asks the user about a full disk itself; Cancel makes it unusable.
  return Rk::WriteTempFile(d->file, bytes, n) == int(n);
}

void JpegInitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<WorkDestination*>(cinfo->dest);
  d->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegBuffer));
  d->position = 0;
  d->count = 0;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kJpegBuffer;
}

boolean JpegEmptyBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<WorkDestination*>(cinfo->dest);
  if (!WriteAt(d, d->buffer, kJpegBuffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->position += kJpegBuffer;
  d->count += kJpegBuffer;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kJpegBuffer;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<WorkDestination*>(cinfo->dest);
  const uint32_t n = kJpegBuffer - uint32_t(d->pub.free_in_buffer);
  if (n && !WriteAt(d, d->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->count += n;
}

// The libjpeg part on its own: nothing here has a destructor a jump could
// skip. The encoder reads the rows where the source has them, blue first
// as the surface holds them, at most 16 at a time. The JPEG size, or -1.
int64_t Encode(Rk::TempFileContext* file, bool rgb, uint32_t width, uint32_t rows, const ImageRows& source) {
  jpeg_compress_struct cinfo;
  ErrorExit err;
  WorkDestination dest;
  std::memset(&dest, 0, sizeof dest);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return -1;
  }
  jpeg_create_compress(&cinfo);
  dest.file = file;
  dest.pub.init_destination = JpegInitDestination;
  dest.pub.empty_output_buffer = JpegEmptyBuffer;
  dest.pub.term_destination = JpegTermDestination;
  cinfo.dest = &dest.pub;
  cinfo.image_width = width;
  cinfo.image_height = rows;
  cinfo.input_components = rgb ? 3 : 1;
  cinfo.in_color_space = rgb ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = TRUE;
  jpeg_set_quality(&cinfo, 83, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = size_t(width) * (rgb ? 3 : 1);
  constexpr uint32_t kRowsAtOnce = 16;
  JSAMPROW batch[kRowsAtOnce];
  for (uint32_t y = 0; y < rows;) {
    const uint32_t n = std::min(kRowsAtOnce, rows - y);
    const uint8_t* band = source(y, n);
    if (!band) {
      jpeg_destroy_compress(&cinfo);
      return -1;
    }
    for (uint32_t i = 0; i < n; ++i) batch[i] = const_cast<JSAMPROW>(band + i * rowBytes);
    // The encoder takes every row it is given: it holds no rows of its own.
    for (uint32_t done = 0; done < n;) {
      const JDIMENSION taken = jpeg_write_scanlines(&cinfo, batch + done, n - done);
      if (taken == 0) {
        jpeg_destroy_compress(&cinfo);
        return -1;
      }
      done += taken;
    }
    y += n;
  }
  jpeg_finish_compress(&cinfo);
  const int64_t size = dest.count;
  jpeg_destroy_compress(&cinfo);
  return size;
}

}  // namespace

int32_t JudgeJpeg(const JpegBlockInfo& b) {
  if (b.method != kJpegMethodJpeg || b.rop3 != 0xCC || b.bytes < 1024 || b.width == 0) return kJpegMethodNone;
  const bool rgb = b.pixelKind == kPixelsDirect && b.bitsPerPixel == 24;
  const bool gray = b.pixelKind == kPixelsDirect && b.bitsPerPixel == 8;
  const bool grayPalette = b.pixelKind == kPixelsIndexed && b.bitsPerPixel == 8 && b.grayPalette;
  return rgb || gray || grayPalette ? kJpegMethodJpeg : kJpegMethodNone;
}

int32_t CompressImageJpeg(ImageWorkFile* file, uint8_t* pixelKind, uint32_t width, uint32_t rows, uint8_t* marker,
                          uint32_t* length, const ImageRows& source) {
  if (!file || !pixelKind || !marker || !length || !source || width == 0 || rows == 0 || width > 0xFFFF ||
      rows > 0xFFFF)
    return kJpegBadArguments;
  Rk::TempFileContext* t = &file->temp;
  if (!t->open && Rk::CreateTempFile(t) != 0) return kJpegWorkFile;
  const bool rgb = *pixelKind == kPixelsDirect && uint64_t(width) * rows * 3 <= *length;
  const int64_t size = Encode(t, rgb, width, rows, source);
  if (size < 0) return kJpegWorkFile;
  if (uint64_t(size) >= *length) return kJpegNotSmaller;
  if (Rk::FlushTempFile(t) != 0 || Rk::SeekTempFile(t, 0) != 0) return kJpegShortRead;
  *length = uint32_t(size);
  *pixelKind = kPixelsJpeg;
  *marker = 4;
  return kJpegDone;
}

int WriteImageJpeg(PdlState& s, ImageHeader& h, const uint8_t* pixels, const uint8_t* palette, bool gray) {
  if (!pixels) return kJpegDeclined;
  const bool direct = h.pixelKind == kPixelsDirect;
  const uint32_t rowBytes = ((direct ? (gray ? 8 : 24) : h.componentBits) * h.width + 7) / 8;
  // Direct pixels are encoded where they are; a gray palette's indices
  // become their grays first, a few rows at a time.
  std::vector<uint8_t> grays;
  const auto rows = [&](uint32_t first, uint32_t n) -> const uint8_t* {
    const uint8_t* at = pixels + size_t(first) * rowBytes;
    if (direct) return at;
    grays.resize(size_t(rowBytes) * n);
    for (size_t i = 0; i < grays.size(); ++i) grays[i] = palette[at[i]];
    return grays.data();
  };
  return WriteImageJpeg(s, h, rows, !direct && gray && palette, gray);
}

int WriteImageJpeg(PdlState& s, ImageHeader& h, const ImageRows& rows, bool grayPalette, bool gray) {
  if (!s.imageWorkFile || s.imageWorkFile->mode != kImageModeJpeg || !rows) return kJpegDeclined;
  const bool direct = h.pixelKind == kPixelsDirect;
  const uint32_t bits = direct ? (gray ? 8 : 24) : h.componentBits;
  const uint32_t rowBytes = (bits * h.width + 7) / 8;
  JpegBlockInfo info;
  info.pixelKind = h.pixelKind;
  info.bitsPerPixel = bits;
  info.width = h.width;
  info.bytes = rowBytes * h.height;
  info.grayPalette = !direct && grayPalette;
  if (JudgeJpeg(info) != kJpegMethodJpeg) return kJpegDeclined;
  uint8_t kind = kPixelsDirect, marker = 0;
  uint32_t length = rowBytes * h.height;
  // Whatever stops the JPEG, the image still goes out, uncompressed.
  if (CompressImageJpeg(s.imageWorkFile, &kind, h.width, h.height, &marker, &length, rows) != kJpegDone)
    return kJpegDeclined;
  // The length goes before the data, so the JPEG is whole in the work file
  // first. It is read through once, so that one that cannot be read back
  // goes raw, then sent from the file in pieces; should the file stop
  // reading on the second pass, the declared length is filled up (an
  // end-of-image marker last), so the device reads what follows as
  // operators.
  std::vector<uint8_t> piece(std::min<uint32_t>(length, kJpegBuffer));
  Rk::TempFileContext* t = &s.imageWorkFile->temp;
  for (uint32_t rest = length; rest > 0;) {
    const uint32_t n = std::min<uint32_t>(rest, uint32_t(piece.size()));
    if (Rk::ReadTempFile(t, piece.data(), DWORD(n)) != int(n)) return kJpegDeclined;
    rest -= n;
  }
  if (Rk::SeekTempFile(t, 0) != 0) return kJpegDeclined;
  if (XlSetCursor(s, int32_t(h.x), int32_t(h.y)) != 0 || XlSetColorSpace(s, bits == 24 ? 2 : 1) != 0 ||
      XlBeginImage(s, 0, 2, h.width, h.height, uint16_t(h.destWidth), uint16_t(h.destHeight)) != 0 ||
      XlReadImage(s, 0, h.height, 2, 3, length) != 0)
    return kJpegWriteFailed;
  bool read = true;
  for (uint32_t rest = length; rest > 0;) {
    const uint32_t n = std::min<uint32_t>(rest, uint32_t(piece.size()));
    if (read && Rk::ReadTempFile(t, piece.data(), DWORD(n)) != int(n)) read = false;
    if (!read) {
      std::fill(piece.begin(), piece.end(), uint8_t(0));
      if (n == rest && n >= 2) piece[n - 2] = 0xFF, piece[n - 1] = 0xD9;
    }
    if (s.sink->Write(n, piece.data()) != int32_t(n)) return kJpegWriteFailed;
    rest -= n;
  }
  if (!read) return kJpegWriteFailed;
  h.marker = marker;
  return kJpegWritten;
}

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// The escape header: image record offset at 4, clip rectangle offset at 8
// (0: none), continuation flag at 12, total JPEG size at 16, this piece's
// byte count at 20 and the rotation at 22.
constexpr uint32_t kEscapeHeader = 24;
constexpr uint32_t kImageRecord = 29;
constexpr uint32_t kBitmapHeader = 20;

bool Within(uint32_t offset, uint32_t bytes, uint32_t size) {
  return offset != 0 && offset <= size && bytes <= size - offset;
}

// More than any baseline JPEG of w x h can hold: at most about 20 bytes a
// pixel of its whole 16 x 16 blocks (every coefficient coded at full length,
// every byte stuffed), and room for its tables, profile and other metadata.
uint64_t MostJpegBytes(uint32_t w, uint32_t h) {
  const uint64_t blocksW = (uint64_t(w) + 15) / 16, blocksH = (uint64_t(h) + 15) / 16;
  return (uint64_t(16) << 20) + blocksW * blocksH * 256 * 32;
}

}  // namespace

int32_t CloseAbandonedEscapeJpeg(PdlState& s) {
  DrawJobState& j = s.job;
  if (!j.jpegOpen) return 0;
  j.jpegOpen = false;
  uint32_t rest = j.jpegTotal > j.jpegWritten ? j.jpegTotal - j.jpegWritten : 0;
  uint8_t fill[1024] = {};
  while (rest > 0) {
    const uint32_t n = rest < sizeof fill ? rest : uint32_t(sizeof fill);
    if (n == rest && n >= 2) fill[n - 2] = 0xFF, fill[n - 1] = 0xD9;  // EOI
    if (s.sink->Write(n, fill) != int32_t(n)) return -1;
    rest -= n;
  }
  j.jpegWritten = j.jpegTotal;
  if (XlEndImage(s) != 0) return -1;
  if (j.jpegRotation && XlSetPageRotation(s, j.jpegRotation) != 0) return -1;
  return 0;
}

int32_t DrawEscapeJpegImage(PdlState& s, const uint8_t* data, const uint8_t* header, uint32_t size) {
  // Every part is checked against the block's size, so it must be known.
  if (!data || !header || size == 0) return -1;
  const uint32_t recordAt = Le32(header + 4), clipAt = Le32(header + 8);
  const bool continuation = Le32(header + 12) != 0;
  const uint32_t total = Le32(header + 16), count = Le16(header + 20);
  const uint16_t rotation = Le16(header + 22);
  if (!Within(recordAt, kImageRecord, size)) return -1;
  const uint8_t* r = data + recordAt;
  const int16_t x = int16_t(Le16(r)), y = int16_t(Le16(r + 2));
  const int16_t dw = int16_t(Le16(r + 4)), dh = int16_t(Le16(r + 6));
  const uint32_t width = Le32(r + 12), height = Le32(r + 16), jpegAt = Le32(r + 20), bitmapAt = Le32(r + 24);
  const uint8_t rop3 = r[28];
  if (!Within(bitmapAt, kBitmapHeader, size)) return -1;
  const uint8_t* b = data + bitmapAt;
  const bool drawable = Le16(r + 8) == 0 && Le16(r + 10) == 0 && Le32(b + 4) == width && Le32(b + 8) == height;
  if (s.colorUsage.decision == kPageColorOpen && Rk::IsDrawableJpegBlock(data, header, size))
    s.colorUsage.decision = kPageColorFound;
  if (!drawable) return kEscapeUnsupported;
  if (Le32(b + 16) != 4) return -1;
  if (count && !Within(jpegAt, count, size)) return -1;
  DrawJobState& j = s.job;
  if (!continuation) {
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return kEscapeUnsupported;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || total == 0) return -1;
    // The declared length is promised to the stream at once, and an image
    // abandoned early is filled up to it: a length no JPEG of this size can
    // have would fill the job with gigabytes of nothing.
    if (total > MostJpegBytes(width, height)) return -1;
  } else if (!j.jpegOpen) {
    return -1;
  }
  // A piece that would pass the declared length, or the last one that falls
  // short of it, would leave the stream malformed: nothing of it is written.
  const uint64_t written = continuation ? j.jpegWritten : 0;
  const uint32_t declared = continuation ? j.jpegTotal : total;
  if (written + count > declared || (!j.jpegMoreData && written + count != declared)) return -1;
  if (!continuation) {
    int32_t cx = x, cy = y;
    switch (rotation) {
      case 90: cx = y, cy = -x - dh; break;
      case 180: cx = -x - dw, cy = -y - dh; break;
      case 270: cx = -y - dw, cy = x; break;
      default: break;
    }
    StoredClip clip;
    clip.complexity = DC_RECT;
    if (clipAt) {
      if (!Within(clipAt, 16, size)) return -1;
      const uint8_t* c = data + clipAt;
      clip.bounds = {LONG(Le32(c)), LONG(Le32(c + 4)), LONG(Le32(c + 8)), LONG(Le32(c + 12))};
    } else {
      if (s.clip.kind != kClipNone) {
        if (XlSetClipToPage(s) != 0) return -1;
        s.clip.kind = kClipNone;
      }
      clip.bounds = j.logicalFrame;
    }
    DWORD components = 0;
    const bool gray = count && Rk::ScanJpegMarkers(data + jpegAt, &components, count) == 0 && components == 1;
    // The clip is left off only when the image lies inside it; a turned
    // image's box is not worked out, so it is always clipped.
    const RECTL drawn = {x, y, LONG(x) + dw, LONG(y) + dh};
    if (!SelectClip(s, nullptr, rotation == 0 ? &drawn : nullptr, &clip) || XlSetFillMode(s, 1) != 0 ||
        XlSetPaintTxMode(s, 0) != 0 || XlSetSourceTxMode(s, 0) != 0 || XlSetRop(s, rop3) != 0 ||
        XlSetColorSpace(s, gray ? 1 : 6) != 0)
      return -1;
    if (rotation && XlSetPageRotation(s, 360 - rotation) != 0) return -1;
    if (XlSetCursor(s, cx, cy) != 0 ||
        XlBeginImage(s, 0, 2, uint16_t(width), uint16_t(height), uint16_t(dw), uint16_t(dh)) != 0 ||
        XlReadImage(s, 0, uint16_t(height), 2, 3, total) != 0)
      return -1;
    j.jpegOpen = true;
    j.jpegTotal = total;
    j.jpegWritten = 0;
    j.jpegRotation = rotation;
  }
  if (count && s.sink->Write(count, data + jpegAt) != int32_t(count)) return -1;
  j.jpegWritten += count;
  if (!j.jpegMoreData) {
    j.jpegOpen = false;
    if (XlEndImage(s) != 0) return -1;
    if (j.jpegRotation && XlSetPageRotation(s, j.jpegRotation) != 0) return -1;
  }
  return 0;
}

}  // namespace Qvpf
