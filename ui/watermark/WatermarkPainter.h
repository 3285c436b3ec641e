// One watermark drawn on one page through the mini-GDI: a text or time
// stamp as filled outlines with an optional frame, or a bitmap; once at an
// anchor or tiled over the page. Sizes are in layout units, the pixels of the
// screen resolution, scaled to the target's resolution at the end.
#pragma once

#include <vector>

#include "MiniGdi.h"
#include "WatermarkRecord.h"

namespace Qvpf::Watermarks {

class CWatermarkPainter {
 public:
  CWatermarkPainter(CGraphics* graphics, HDC measure, SIZE page, RECT printable, RECT margins);
  virtual ~CWatermarkPainter();

  bool DrawText();
  bool DrawBitmap();
  bool GetContentRect(RECT* out);
  bool GetBoundingRect(RECT* out);
  bool DrawPreviewOutline();

  WatermarkRecord record{};
  BYTE colourFlag = 1;
  BYTE transparency = 0;
  float drawingScale = 1.0f;
  float fontFactor = 1.0f;

  // Most tiles drawn on one page; a watermark needing more draws nothing.
  static constexpr size_t kMaxTiles = 100000;

  // Parts of the placement, open to the editor and tests.
  COLORREF GetColour() const;
  LOGFONTW GetScaledFont() const;
  float GetBorderWidth() const;
  virtual SIZE GetTextSize();
  SIZE GetContentSize();
  SIZE GetRotatedSize(SIZE size) const;
  POINT GetPlacement(SIZE placed) const;
  bool SetTransform(float ox, float oy, POINT anchor, int angle);
  // False (no positions) for a step below 1 or more than kMaxTiles tiles.
  bool GetTilePositions(SIZE step, std::vector<POINT>& tiles) const;
  SIZE GetBitmapSize(const CBitmap& bitmap) const;
  // The shrink factor of a w x h pixel bitmap at `scale` percent tiled n
  // times: the detail sent with the tiles stays within 13,791,008 pixels.
  static double TileShrinkFactor(double w, double h, double scale, double n);
  int OffsetX() const;
  int OffsetY() const;

 private:
  std::unique_ptr<CBrush> MakeBrush() const;
  bool IsText() const { return record.type != kTypeBitmap; }
  bool LoadBitmap(CBitmap& bitmap);
  bool DrawTextBody(const RECT& r);
  bool DrawTextTiled(SIZE content);
  bool DrawBitmapTiled(CBitmap& bitmap, SIZE size);
  bool DrawOutline(const RECT& r);
  void BuildFrame(CPath& frame, const RECT& r, float b);
  POINT TextOrigin(const RECT& r, SIZE text, float b, bool rounded) const;

  CGraphics* graphics_;
  HDC measure_;
  SIZE page_;
  RECT printable_;
  RECT margins_;
  GDIInfo* info_;
};

}  // namespace Qvpf::Watermarks
