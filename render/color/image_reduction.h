// Area-averaging reduction of 24-bit images drawn with far more pixels than
// the device resolves, row by row, holding at most 16 source rows.
#pragma once

#include <cstdint>

namespace Qvpf {

struct AreaWeight {
  uint16_t first;
  uint16_t firstWeight;  // 1..256, in 1/256
  uint16_t last;
  uint16_t lastWeight;   // 1..256
};

struct AreaWeightTable {
  AreaWeight* entries = nullptr;
  uint32_t count = 0;
};

constexpr int kReductionMaxRows = 16;
constexpr uint32_t kReductionMaxFactor = 14;
constexpr uint32_t kReductionMaxDestWidth = 21845;  // destination rows counted in 16 bits

struct ImageReduction {
  uint16_t kind = 0;  // 1: reduction on
  uint16_t srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
  uint16_t resolutionX = 0, resolutionY = 0, targetResolution = 0;
  uint8_t* rows[kReductionMaxRows] = {};
  uint32_t rowBytes = 0;  // set by the first row
  uint16_t buffered = 0;
  uint16_t received = 0;
  uint16_t nextDstRow = 0;
  uint8_t* work[kReductionMaxRows] = {};
  uint8_t* output = nullptr;
  AreaWeightTable across, down;
};

// 1 with the reduced size, 0 for a zero or missing argument or a state that
// is not on.
int32_t ComputeReducedImageSize(uint32_t srcWidth, uint32_t srcHeight, uint32_t drawnWidth, uint32_t drawnHeight,
                                uint32_t* outWidth, uint32_t* outHeight, const ImageReduction* state);
// 1 when the reduction is ready; 0 when refused or its tables cannot be made.
int32_t InitImageReduction(ImageReduction* state, uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth,
                           uint32_t dstHeight);
// The destination row's byte count when one is complete (in state->output),
// 0 when more source rows are needed, -1 on refusal or missing memory.
int32_t AddReductionRow(ImageReduction* state, const uint8_t* row, uint32_t rowBytes, uint32_t bitsPerPixel);
// Back to the first source row, the tables and row buffers kept, so that
// the same image can be reduced again.
void RestartImageReduction(ImageReduction* state);
void FreeImageReduction(ImageReduction* state);

// The weights of n_src source pixels averaged into n_dst (n_src >= n_dst).
bool BuildAreaWeightTable(AreaWeightTable* table, uint32_t nSrc, uint32_t nDst);
void FreeAreaWeightTable(AreaWeightTable* table);

}  // namespace Qvpf
