/*
 * Shrinks a 24-bit image by area averaging while its rows arrive one at a time.
 * ComputeReducedImageSize proposes the size, and InitImageReduction turns it into two weight
 * tables, one across and one down. AddReductionRow then takes the source rows in order, returning
 * 0 until a destination row is complete and its byte count once the row is in state->output.
 * RestartImageReduction begins again at the first row with the same tables, and FreeImageReduction
 * releases the memory.
 */
#include "image_reduction.h"

#include <cstring>

#include "windows.h"

namespace Qvpf {
namespace {

void* Alloc(size_t bytes) { return GlobalAlloc(GPTR, bytes); }
void Free(void* p) {
  if (p) GlobalFree(p);
}

uint32_t ReducedSize(uint32_t src, uint32_t drawn, uint32_t target, uint32_t device) {
  // For example 2400 drawn units with a target of 300 on a device of 600 give 1200 pixels.
  uint32_t n = uint16_t(uint32_t(uint64_t(drawn) * target / device));
  if (n == 0) n = 1;
  // Adding 1 to the quotient brings src / n back to the maximum factor or below, which
  // InitImageReduction insists on. The last step rules out enlargement.
  if (src / n > kReductionMaxFactor) n = src / kReductionMaxFactor + 1;
  return n < src ? n : src;
}

// Averages `channels`-interleaved values along one weight entry; `at(i)`
// gives source element i.
template <class At>
uint8_t Average(const AreaWeight& e, At at) {
  // Weights are in 1/256 of a source element. Where first equals last, the element counts once,
  // with firstWeight alone. The sum fits in 32 bits even for 65535 full elements of 255.
  uint32_t sum = e.firstWeight * at(e.first), total = e.firstWeight;
  for (uint32_t i = e.first + 1u; i < e.last; ++i) {
    sum += 256 * at(i);
    total += 256;
  }
  if (e.last != e.first) {
    sum += e.lastWeight * at(e.last);
    total += e.lastWeight;
  }
  return uint8_t((sum + total / 2) / total);
}

}  // namespace

bool BuildAreaWeightTable(AreaWeightTable* table, uint32_t nSrc, uint32_t nDst) {
  table->entries = nullptr;
  table->count = 0;
  // Elements can be averaged but not invented, so the source must be at least as large as the
  // destination, and its indexes must fit 16 bits.
  if (nDst == 0 || nSrc < nDst || nSrc > 0xFFFF) return false;
  auto* e = static_cast<AreaWeight*>(Alloc(sizeof(AreaWeight) * nDst));
  if (!e) return false;
  for (uint32_t i = 0; i < nDst; ++i) {
    const uint64_t p = uint64_t(i) * nSrc;
    // For 5 to 2, entry 1 starts at 5 / 2 = 2 with remainder 1, so element 2 gives it a weight of
    // 256 - 128 = 128. Entry 0 gets the other 128 as its last weight, and each entry totals 640.
    e[i].first = uint16_t(p / nDst);
    e[i].firstWeight = uint16_t(256 - (p % nDst) * 256 / nDst);
  }
  for (uint32_t i = 0; i + 1 < nDst; ++i) {
    // A full first weight means that the next entry shares no element with this one, so this one
    // ends just before it.
    if (e[i + 1].firstWeight == 256) {
      e[i].last = uint16_t(e[i + 1].first - 1);
      e[i].lastWeight = 256;
    } else {
      e[i].last = e[i + 1].first;
      e[i].lastWeight = uint16_t(256 - e[i + 1].firstWeight);
    }
  }
  e[nDst - 1].last = uint16_t(nSrc - 1);
  e[nDst - 1].lastWeight = 256;
  table->entries = e;
  table->count = nDst;
  return true;
}

void FreeAreaWeightTable(AreaWeightTable* table) {
  Free(table->entries);
  table->entries = nullptr;
  table->count = 0;
}

int32_t ComputeReducedImageSize(uint32_t srcWidth, uint32_t srcHeight, uint32_t drawnWidth, uint32_t drawnHeight,
                                uint32_t* outWidth, uint32_t* outHeight, const ImageReduction* state) {
  if (!state || !outWidth || !outHeight || state->kind != 1) return 0;
  if (!srcWidth || !srcHeight || !drawnWidth || !drawnHeight || !state->resolutionX || !state->resolutionY ||
      !state->targetResolution)
    return 0;
  *outWidth = ReducedSize(srcWidth, drawnWidth, state->targetResolution, state->resolutionX);
  *outHeight = ReducedSize(srcHeight, drawnHeight, state->targetResolution, state->resolutionY);
  return 1;
}

int32_t InitImageReduction(ImageReduction* state, uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth,
                           uint32_t dstHeight) {
  if (!state || !srcWidth || !srcHeight || !dstWidth || !dstHeight) return 0;
  if (dstWidth > srcWidth || dstHeight > srcHeight) return 0;
  if (srcWidth > 0xFFFF || srcHeight > 0xFFFF) return 0;
  if (srcWidth / dstWidth > kReductionMaxFactor || srcHeight / dstHeight > kReductionMaxFactor) return 0;
  if (dstWidth > kReductionMaxDestWidth) return 0;
  state->srcWidth = uint16_t(srcWidth);
  state->srcHeight = uint16_t(srcHeight);
  state->dstWidth = uint16_t(dstWidth);
  state->dstHeight = uint16_t(dstHeight);
  if (state->kind != 1) return 0;
  if (!BuildAreaWeightTable(&state->across, srcWidth, dstWidth)) return 0;
  if (!BuildAreaWeightTable(&state->down, srcHeight, dstHeight)) {
    // Without this the first table would remain allocated after a failed start.
    FreeAreaWeightTable(&state->across);
    return 0;
  }
  state->buffered = state->received = state->nextDstRow = 0;
  return 1;
}

int32_t AddReductionRow(ImageReduction* state, const uint8_t* row, uint32_t rowBytes, uint32_t bitsPerPixel) {
  if (!state || !row || bitsPerPixel != 24 || !state->across.entries || !state->down.entries) return -1;
  if (state->buffered >= kReductionMaxRows) return -1;
  // A row after the last destination row belongs to no destination row.
  if (state->nextDstRow >= state->dstHeight) return -1;
  // The first row fixes the row length for those that follow, because the buffers are allocated at
  // that size and used again.
  if (state->rowBytes == 0) {
    if (rowBytes < uint32_t(state->srcWidth) * 3) return -1;
    state->rowBytes = rowBytes;
  } else if (rowBytes != state->rowBytes) {
    return -1;
  }
  const uint32_t dstBytes = uint32_t(state->dstWidth) * 3;
  uint8_t*& slot = state->rows[state->buffered];
  if (!slot && !(slot = static_cast<uint8_t*>(Alloc(state->rowBytes)))) return -1;
  std::memcpy(slot, row, state->rowBytes);
  ++state->buffered;
  ++state->received;

  const AreaWeight& entry = state->down.entries[state->nextDstRow];
  // Source rows are numbered from 0, so entry.last + 1 rows must have come in before this
  // destination row can be computed.
  if (state->received != entry.last + 1u) return 0;

  for (uint32_t r = 0; r < state->buffered; ++r) {
    uint8_t*& w = state->work[r];
    if (!w && !(w = static_cast<uint8_t*>(Alloc(dstBytes)))) return -1;
    if (state->dstWidth == state->srcWidth) {
      std::memcpy(w, state->rows[r], dstBytes);
      continue;
    }
    const uint8_t* src = state->rows[r];
    for (uint32_t x = 0; x < state->dstWidth; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        w[x * 3 + c] = Average(state->across.entries[x], [&](uint32_t i) { return uint32_t(src[i * 3 + c]); });
  }
  if (!state->output && !(state->output = static_cast<uint8_t*>(Alloc(dstBytes)))) return -1;
  // InitImageReduction rules out more destination than source rows, so this means equal heights:
  // one source row makes one output row.
  if (state->dstHeight >= state->srcHeight) {
    std::memcpy(state->output, state->work[0], dstBytes);
  } else {
    // Buffered row 0 is the entry's first source row.
    if (state->buffered != entry.last - entry.first + 1u) return -1;
    // The weights refer to image rows but the work buffers start at 0. In the 5 to 2 case, entry 1
    // covers rows 2 to 4 and becomes 0 to 2 here.
    AreaWeight local = entry;
    local.last = uint16_t(entry.last - entry.first);
    local.first = 0;
    for (uint32_t b = 0; b < dstBytes; ++b)
      state->output[b] = Average(local, [&](uint32_t i) { return uint32_t(state->work[i][b]); });
  }
  if (entry.lastWeight != 256) {
    // The last source row also belongs to the next destination row.
    std::swap(state->rows[0], state->rows[state->buffered - 1]);
    state->buffered = 1;
  } else {
    state->buffered = 0;
  }
  ++state->nextDstRow;
  return int32_t(dstBytes);
}

void RestartImageReduction(ImageReduction* state) {
  // Row length and buffers are kept too, so the next pass must bring rows of the same length.
  if (state) state->buffered = state->received = state->nextDstRow = 0;
}

void FreeImageReduction(ImageReduction* state) {
  if (!state) return;
  for (int i = 0; i < kReductionMaxRows; ++i) {
    Free(state->rows[i]);
    Free(state->work[i]);
    // Cleared pointers make a second call harmless and let AddReductionRow allocate anew after
    // another initialisation.
    state->rows[i] = state->work[i] = nullptr;
  }
  Free(state->output);
  state->output = nullptr;
  FreeAreaWeightTable(&state->across);
  FreeAreaWeightTable(&state->down);
  state->buffered = state->received = state->nextDstRow = 0;
  // The row buffers are gone, so the next first row may set a different length.
  state->rowBytes = 0;
}

}  // namespace Qvpf
