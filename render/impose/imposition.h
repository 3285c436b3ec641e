// Where each logical page lands on the sheet side: the page matrices of
// N-up, booklet and poster printing, the cache that writes a page transform
// only when it changes, and the questions the render core asks of the device
// description before it picks a source or turns a page.
#pragma once

#include <cstdint>

#include "pdl_state.h"
#include "render_core.h"

namespace Qvpf {

// Paper as the core measures it, in tenths of a millimetre.
struct PaperGeometry {
  int16_t id = 0;
  int16_t width = 0, height = 0;
  int16_t imageableWidth = 0, imageableHeight = 0;
  int16_t imageableLeft = 0, imageableTop = 0;
  int16_t zero1 = 0, zero2 = 0;
  int16_t marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
  int16_t reserved = 0;
  int16_t valid = 1;
  int16_t pad = 0;
};
static_assert(sizeof(PaperGeometry) == 32, "paper geometry");

// The imposition settings the core fills at the start of the document (its
// PageLayoutRecord): fields in the core's order, meanings of the imposition.
struct PageLayoutRecord {
  PaperGeometry logical;        // the application's page
  int32_t logicalLandscape = 0;
  PaperGeometry sheet;          // the output paper
  int32_t rotationMode = 0;     // 180 degrees: 0 none, 1 landscape pages, 2 portrait pages, 3 always
  int32_t duplexBinding = 0;    // 0 simplex, 1 horizontal (short edge), 2 vertical (long edge)
  int32_t bindingEdge = 0;      // 0-4
  int16_t frontMargin = 0, backMargin = 0;
  int32_t zoomOn = 0;
  int32_t zoomPercent = 100;
  int32_t independentZoom = 0;
  uint16_t zoomX = 10000, zoomY = 10000;  // 10000 = 100 percent; 400 percent needs all 16 bits
  int32_t fit = 0;
  int16_t mediaSource = 0;
  int16_t pad1 = 0;
  int32_t nupOrder = 0;         // 0-6
  int16_t nupCount = 1;
  int16_t columns = 1, rows = 1;
  int16_t pad2 = 0;
  int32_t oddCount = 0;         // counts 2, 8, 32
  int32_t documentLandscape = 0;
  int32_t rotateCells = 0;      // document landscape XOR odd count
  int16_t resolutionX = 600, resolutionY = 600;
  // Booklet values.
  int32_t creepOn = 0;
  int32_t bookletWithNup = 0;
  int32_t bindingShiftOn = 0;
  int32_t creepMarginOn = 0;
  int16_t bindingShift = 0;
  int16_t pad3 = 0;
  int32_t bookletBinding = 0;   // 1 or 2
  int16_t creepAmount = 0, creepMargin = 0;
  int16_t posterColumns = 1, posterRows = 1;
  int32_t alignment = 0;        // 0-4
  int32_t useMargins = 0;
  int32_t zero3 = 0;
  int32_t shiftMode = 0;        // 0-2
  int16_t shiftX = 0, shiftY = 0;
  int32_t booklet = 0;
  int32_t layoutType = 0;       // 4: booklet replay
};

// Where the core is in the job's pages.
struct ImpositionPageState {
  int32_t cellIndex = 0;      // logical page index within the sheet side
  int32_t side = 0;           // 0 front, 1 back
  int32_t pageNumber = 0;     // logical page number in the document
  bool bookletPassFront = false, bookletPassBack = false;
  bool bookletOverlay = false;
  bool BookletPass() const { return bookletPassFront || bookletPassBack; }
};

// The part of the render device record the imposition reads.
struct ImpositionDevice {
  PdlState* pdl = nullptr;
  PageLayoutRecord settings;
  ImpositionPageState page;
  bool duplexOn = false;
  bool twoPassDuplex = false;
};

// value x resolution / 254; 0 at resolution 0.
float ScaleToDeviceUnits(int32_t tenthMm, int32_t resolution);
float TenthMmToDeviceFloat(float tenthMm, int32_t resolution);
int32_t TenthMmToDevice(int32_t tenthMm, int32_t resolution);

void MatrixIdentity(Matrix2x3& m);
void MatrixTranslateBefore(Matrix2x3& m, float x, float y);
void MatrixFlipY(Matrix2x3& m);

// Through the transform cache of the output state.
int SetPageTransform(PdlState& s, const Matrix2x3& m);
void ResetPageState(PdlState& s);

int32_t FlipLayoutPosition(int32_t sheetIndex, int32_t rotated, int32_t position);
int32_t IsPageSideFlipped(const ImpositionDevice& d);

// The fit of a page onto half a sheet; rect is left, y, right, other y.
int ComputeBookletHalfPage(int32_t resolution, const PaperGeometry& sheet, int32_t x0, int32_t y0,
                           int32_t bindingShift, int32_t creepMargin, float rect[4], float size[2]);

}  // namespace Qvpf

namespace Qvpf {

// Traversal mode 0-7 of the N-up settings.
int32_t SelectTraversalMode(int32_t count, int32_t order, int32_t rotateCells);
// Column and row of cell k in a grid for a traversal mode.
void CellOfIndex(int32_t mode, int32_t k, int32_t columns, int32_t rows, int32_t& c, int32_t& r);

// The matrix of the current logical page onto the sheet side (y down) and
// the cell it lands in (left, top, right, bottom, y down). 0, or -1 for a
// missing output, a cell index of 32 or more or a side other than 0 or 1.
int ComputeNupPageMatrix(const ImpositionDevice& d, const PageLayoutRecord& s, int32_t cellIndex, int32_t side,
                         Matrix2x3* m, int32_t cell[4]);
int ComputeLogicalPageMatrix(const ImpositionDevice& d, Matrix2x3* m);
// The booklet replay's sheet matrix: the back side is turned a half when the
// binding is horizontal.
int ComputeBookletSheetMatrix(const ImpositionDevice& d, const PageLayoutRecord& s, int32_t cellIndex, int32_t side,
                              Matrix2x3* m);
int ComputeCellFrame(int32_t cell[4], const ImpositionDevice& d, const PageLayoutRecord& s, int32_t cellIndex,
                     int32_t side);
int ComputeMarksMatrix(const ImpositionDevice& d, Matrix2x3* m, int32_t landscape);
int ComputeBordersMatrix(const ImpositionDevice& d, Matrix2x3* m);
int ComputeOverlayMatrix(const ImpositionDevice& d, Matrix2x3* m, int32_t x, int32_t y, int32_t flip);
// The whole N-up sheet as one page of the document's orientation, on the
// current side: what the sheet's one watermark is drawn in.
int ComputeSheetOverlayMatrix(const ImpositionDevice& d, Matrix2x3* m);

}  // namespace Qvpf
