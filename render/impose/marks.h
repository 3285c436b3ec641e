// Marks drawn over a whole sheet side (N-up borders, crop marks) and the
// frame and tile order of poster printing.
#pragma once

#include <cstdint>

#include "imposition.h"

namespace Qvpf {

// The tiles follow the page as it is read: the first holds its top left,
// the next ones go on along its top edge, then along the next band. On the
// grid of sheets that walk starts at a corner (xFirst, yFirst) and runs
// along the grid's rows first (acrossFirst) or down its columns first when
// the page lies turned.
struct PosterFrame {
  Matrix2x3 matrix;
  float tileWidth = 0, tileHeight = 0;
  uint16_t across = 1, down = 1;
  int32_t xFirst = 0, xLast = 0, xStep = 1;
  int32_t yFirst = 0, yLast = 0, yStep = 1;
  bool acrossFirst = true;
  bool turned = false;  // the page lies a quarter turned on its tiles
};

// Pen width of the marks and half of it in x and y.
void MarkPenWidth(int32_t resolutionX, int32_t resolutionY, uint16_t& width, int32_t& halfX, int32_t& halfY);

int DrawMarkLine(ImpositionDevice& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int DrawNupBorders(ImpositionDevice& d, int32_t cellCount);
int DrawCropMarks(ImpositionDevice& d);

// The tile order for a frame matrix; -1 when it is not on the axes.
int PosterTileOrder(const Matrix2x3& m, uint16_t across, uint16_t down, PosterFrame& frame);
// Column and row of the n-th tile printed; false past the last tile.
bool PosterTileAt(const PosterFrame& frame, int32_t n, int32_t& x, int32_t& y);
// Whether the page goes onto the tiles turned a quarter: when that enlarges
// it more than upright (a landscape page over a grid of portrait sheets, a
// portrait page along a row of them).
bool PosterTurnsPage(const PageLayoutRecord& s);
int ComputePosterFrame(const ImpositionDevice& d, const ImpositionPageState& page, const PageLayoutRecord& s,
                       PosterFrame* frame);

}  // namespace Qvpf
