// The arithmetic of booklets: sub-booklets of a long document, the sides of
// one, and which logical page goes to which half of which side.
#pragma once

#include <cstdint>

namespace Qvpf {

// A half with no page on it.
constexpr uint16_t kBookletBlank = 65436;

struct BookletSubset {
  uint16_t first = 0, last = 0;
};

// Number of sub-booklets of at most `sheetsPerSubset` sheets; fills `out`
// (that many elements) when given, last sub-booklet first with `reverse`.
int32_t SplitBookletSubsets(int32_t pageCount, bool reverse, int32_t sheetsPerSubset, BookletSubset* out);
int32_t BookletPagesPerSubset(int32_t first, int32_t last, bool cover);
uint16_t BookletPagePosition(int32_t first, int32_t last, int32_t side, int32_t binding, int32_t half,
                             int32_t direction, bool cover);

}  // namespace Qvpf

#include "imposition.h"

namespace Qvpf {

// One replayed booklet page as the render core places it; device units.
struct BookletPlacement {
  float pageWidth = 0, pageHeight = 0;
  float box[4] = {};  // logical box (left, top, right, bottom) or the half page
  int32_t landscape = 0;
  float sheetWidth = 0, sheetHeight = 0;
  float sheetBox[4] = {};  // the sheet's imageable box
  int32_t documentLandscape = 0;
  float margins[4] = {};
  int32_t alignment = 0;
  int32_t resolutionX = 600, resolutionY = 600;
  float bindingShift = 0, creepMargin = 0, creepAmount = 0;
  int32_t innerSheet = 0, ownSheet = 0;  // the creep grows with their difference
  int32_t rotationMode = 0;
  int32_t creepMarginOn = 0;
  int32_t shiftMode = 0;
  float shiftX = 0, shiftY = 0;
  int32_t sheetsPerSubset = 1;
  int32_t half = 0;    // 1: the far half of the sheet
  int32_t turned = 0;  // the page is turned a half
};

// The settings the booklet page is placed with: one cell in one half of the
// sheet, bound at the fold with the creep of its sheet.
PageLayoutRecord BuildBookletLayout(const BookletPlacement& p);
int ComputeBookletMatrix(Matrix2x3* m, const BookletPlacement& p);

}  // namespace Qvpf
