// The watermark of the PostScript core: per page, three PostScript texts the
// core places at its injection points 102 (under the page), 17 (the
// document set-up: the "DrawWatermark" procedure) and 105 (over the page),
// with the transforms that put the drawing on the right part of the sheet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;
class GDIInfo;

class CWMJobGenerator {
 public:
  CWMJobGenerator();
  virtual ~CWMJobGenerator();
  // The watermark drawn as PostScript for paper (width, height) and the
  // imageable area (x0, y0, x1, y1), all in micrometres; empty when it
  // can't be made.
  std::string Generate(IDeviceModelMgr* manager, const LONG paper[2], const LONG area[4], HANDLE printer,
                       const DEVMODEW* devmode);
  GDIInfo& Info() { return *info_; }

 private:
  std::unique_ptr<GDIInfo> info_;
};

struct OverlayContext {
  CWMJobGenerator* generator = nullptr;
  uint16_t n = 1;
  int32_t resolution = 600;
  IDeviceModelMgr* manager = nullptr;
  const DEVMODEW* devmode = nullptr;
  uint8_t landscape = 0;
  int16_t paperLength = 0, paperWidth = 0;  // tenths of a millimetre
  int32_t area[4] = {};                     // x0, y0, x1, y1 in micrometres
  HANDLE printer = nullptr;
  uint16_t page = 0;
};

bool IsOverlaySetting(const OverlayContext& c, const char* setting, const char* keyword);
uint16_t GetNupCount(const OverlayContext& c);
void GetPaperSizeUm(const OverlayContext& c, LONG out[2]);
void GetPaperSizePx(const OverlayContext& c, LONG out[2]);
void GetImageableAreaUm(const OverlayContext& c, LONG out[4]);
void GetImageableAreaPx(const OverlayContext& c, LONG out[4]);
bool IsOutputPaperDifferent(const OverlayContext& c);
bool GetBookletOutputPaper(const OverlayContext& c, std::string& paper);
int32_t GetFitZoomPercent(const OverlayContext& c);
void GetOutputImageableAreaUm(const OverlayContext& c, LONG out[4]);
void GetOutputImageableAreaPx(const OverlayContext& c, LONG out[4]);
void GetOutputPaperSizeUm(const OverlayContext& c, LONG out[2]);
// Micrometres to pixels at the context's resolution.
LONG MicronsToPx(LONG v, int32_t resolution);

void BuildBackgroundOverlay(const OverlayContext& c, std::string& text);
void BuildWatermarkProcedure(const OverlayContext& c, std::string& text);
void BuildForegroundOverlay(const OverlayContext& c, std::string& text);

// A number with two decimals and a decimal point, whatever the process
// locale; empty for a value that is not finite or beyond 1e15.
std::string FormatFixed2(double v);

}  // namespace Qvpf
