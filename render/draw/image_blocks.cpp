// Image blocks and their compression.
#include "image_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf {

// Packs image rows into ReadImage blocks and manages the work file and pending-image queue of a
// job. WriteImageBlocks asks its row source for one block's rows at a time, pads them to 4 bytes,
// encodes them with EncodePackBits or EncodeDeltaRow and sends the packed or the raw bytes. A raw
// copy is built beside the packed one, so a block can still go out raw when packing fails.
// CreatePageSpool sets its outputs only on success, and FreePageSpool empties the queue before
// deleting it.
int32_t CreatePageSpool(ImageWorkFile** workFile, PdlState* /*device*/, PendingImageList** queue, uint32_t request,
                        HMODULE module) {
  if (!workFile || !queue) return 0xFE;
  auto* f = new (std::nothrow) ImageWorkFile;
  auto* q = new (std::nothrow) PendingImageList;
  if (!f || !q) {
    delete f;
    delete q;
    return 0xFE;
  }
  if (Rk::InitTempFile(&f->temp, false, module) != 0) {
    delete f;
    delete q;
    return 0xFF;
  }
  f->mode = request == 0 ? kImageModeNone : request == 2 ? kImageModeJpeg : kImageModeLossless;
  *workFile = f;
  *queue = q;
  return 0;
}

void FreePageSpool(ImageWorkFile** workFile, PendingImageList** queue) {
  if (queue && *queue) {
    while ((*queue)->head) FreePendingImage(*queue, (*queue)->head, 1);
    delete *queue;
    *queue = nullptr;
  }
  if (workFile && *workFile) {
    if ((*workFile)->temp.file != INVALID_HANDLE_VALUE || (*workFile)->temp.name[0]) Rk::DeleteTempFile(&(*workFile)->temp);
    delete *workFile;
    *workFile = nullptr;
  }
}

uint8_t ImageCompressionModeOf(PdlState& s) { return s.imageWorkFile ? s.imageWorkFile->mode : uint8_t(kImageModeNone); }

// Returns the full encoded size even past `capacity`, so a result above it means the output was
// cut. Equal bytes become the count byte 1 - run and one value; others go as length - 1 and the
// bytes themselves: 5 5 5 1 2 becomes FE 05 01 01 02.
uint32_t EncodePackBits(uint8_t* out, const uint8_t* d, uint32_t n, uint32_t capacity) {
  uint32_t size = 0, i = 0;
  auto put = [&](uint8_t v) {
    if (out && size < capacity) out[size] = v;
    ++size;
  };
  while (i < n) {
    uint32_t run = 1;
    while (i + run < n && run < 127 && d[i + run] == d[i]) ++run;
    if (run >= 2) {
      put(uint8_t(int8_t(1 - int32_t(run))));
      put(d[i]);
      i += run;
      continue;
    }
    // The literal stretch stops before two equal bytes, so that the pair can open a run in the
    // next pass.
    uint32_t len = 1;
    while (i + len < n && len < 127 && !(i + len + 1 < n && d[i + len] == d[i + len + 1])) ++len;
    put(uint8_t(len - 1));
    for (uint32_t k = 0; k < len; ++k) put(d[i + k]);
    i += len;
  }
  return size;
}

// Each changed stretch gets a command byte, run - 1 in the top three bits and the distance from
// the previous stretch's end in the low five, then up to 8 new bytes. Two changed bytes at index 5
// give the command 0x25. A row equal to its seed has size 0.
uint32_t EncodeDeltaRow(uint8_t* out, const uint8_t* row, const uint8_t* seed, uint32_t n, uint32_t capacity) {
  uint32_t size = 0, i = 0, last = 0;
  bool fits = true;
  auto put = [&](uint8_t v) {
    if (size < capacity)
      out[size] = v;
    else
      fits = false;
    ++size;
  };
  while (i < n) {
    if (row[i] == seed[i]) {
      ++i;
      continue;
    }
    uint32_t run = 1;
    while (i + run < n && run < 8 && row[i + run] != seed[i + run]) ++run;
    const uint32_t offset = i - last;
    put(uint8_t((run - 1) << 5 | std::min<uint32_t>(offset, 31)));
    // 31 in the low bits announces extra offset bytes, ended by one below 255: an offset of 300
    // leaves 269, sent as 255 and 14. An offset of exactly 31 still needs the closing 0.
    if (offset >= 31) {
      uint32_t rest = offset - 31;
      for (; rest >= 255; rest -= 255) put(255);
      put(uint8_t(rest));
    }
    for (uint32_t k = 0; k < run; ++k) put(row[i + k]);
    i += run;
    last = i;
  }
  return fits ? size : UINT32_MAX;
}

uint32_t ImageBlockRows(uint32_t rowBytes, uint32_t rows) {
  const uint32_t padded = rowBytes + (4 - rowBytes % 4) % 4;
  if (padded == 0 || padded > kMaxImageBlock) return 0;
  return uint64_t(rows) * padded <= kMaxImageBlock ? rows : kMaxImageBlock / padded;
}

int WriteImageBlocks(PdlState& s, uint32_t rowBytes, uint32_t rows, int compression, const uint8_t* data) {
  if (!data) return rows == 0 ? 1 : 0;
  return WriteImageBlocks(s, rowBytes, rows, compression,
                          [&](uint32_t first, uint32_t) { return data + size_t(first) * rowBytes; });
}

int WriteImageBlocks(PdlState& s, uint32_t rowBytes, uint32_t rows, int compression, const ImageRows& rowsOf) {
  if (!rowsOf || rowBytes == 0 || rows == 0) return rows == 0 ? 1 : 0;
  const uint32_t pad = (4 - rowBytes % 4) % 4, padded = rowBytes + pad;
  if (padded > kMaxImageBlock) return 0;
  static const uint8_t kZeros[4] = {};
  uint8_t padCode[8];
  // PackBits rows carry their padding as a separate short code; delta rows are encoded from
  // `rowBytes` alone, without padding.
  const uint32_t padCodeSize = pad ? EncodePackBits(padCode, kZeros, pad, sizeof padCode) : 0;
  const uint32_t perBlock = ImageBlockRows(rowBytes, rows);
  const uint32_t rawSize = std::min<uint64_t>(uint64_t(rows) * padded, kMaxImageBlock);
  std::vector<uint8_t> raw, packed, seed;
  try {
    raw.resize(rawSize);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (compression != kBlockNone) {
    try {
      packed.resize(compression == kBlockDeltaRow ? 3 * perBlock + uint64_t(rawSize) * 12 / 10
                                                  : uint64_t(rawSize) * 15 / 10 + 2 * perBlock + 8);
      if (compression == kBlockDeltaRow) seed.assign(rowBytes, 0);
    } catch (const std::bad_alloc&) {
      // Without memory for the packed copy the image still goes out, uncompressed.
      compression = kBlockNone;
    }
  }
  for (uint32_t start = 0; start < rows;) {
    const uint32_t n = std::min(perBlock, rows - start);
    uint32_t packedSize = 0;
    bool fits = compression != kBlockNone;
    const uint8_t* band = rowsOf(start, n);
    if (!band) return 0;
    for (uint32_t r = 0; r < n; ++r) {
      const uint8_t* row = band + size_t(r) * rowBytes;
      uint8_t* o = &raw[size_t(r) * padded];
      std::memcpy(o, row, rowBytes);
      std::memset(o + rowBytes, 0, pad);
      // The raw copy goes on after packing has failed, since it is what this block will send.
      if (!fits) continue;
      const uint32_t room = uint32_t(packed.size()) - packedSize;
      if (compression == kBlockDeltaRow) {
        uint32_t e = room >= 2 ? EncodeDeltaRow(&packed[packedSize + 2], row, seed.data(), rowBytes, room - 2)
                               : UINT32_MAX;
        if (e == UINT32_MAX || e > 0xFFFF) {
          fits = false;
          continue;
        }
        // The row's size goes first in two bytes, low byte first, hence the 0xFFFF limit above.
        packed[packedSize] = uint8_t(e);
        packed[packedSize + 1] = uint8_t(e >> 8);
        packedSize += e + 2;
        std::memcpy(seed.data(), row, rowBytes);
      } else {
        const uint32_t e = EncodePackBits(&packed[packedSize], row, rowBytes, room);
        // EncodePackBits counts on past `room` without writing there, so this catches a cut row
        // before the pad code is added.
        if (e + padCodeSize > room) {
          fits = false;
          continue;
        }
        std::memcpy(&packed[packedSize + e], padCode, padCodeSize);
        packedSize += e + padCodeSize;
      }
    }
    const uint32_t rawBytes = n * padded;
    // The first block decides: an image that does not shrink goes out raw.
    // A block that outgrew its buffer goes raw, and so does the rest.
    if (compression != kBlockNone && (!fits || (start == 0 && packedSize >= rawBytes))) compression = kBlockNone;
    const bool sendPacked = compression != kBlockNone;
    const uint8_t mode = !sendPacked ? 0 : compression == kBlockDeltaRow ? 3 : 1;
    const uint32_t length = sendPacked ? packedSize : rawBytes;
    if (XlReadImage(s, uint16_t(start), uint16_t(n), mode, 4, length) != 0) return 0;
    if (s.sink->Write(length, sendPacked ? packed.data() : raw.data()) != int32_t(length)) return 0;
    start += n;
  }
  return 1;
}

}  // namespace Qvpf
