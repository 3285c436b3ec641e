// Overlays drawn straight into the page through the printer device context
// of the host-based core: text and time-stamp watermarks, bitmap
// watermarks, and the text block both of them and the headers and footers
// place once at an anchor or repeated over the page. The render side is
// told by its bracket escapes that this drawing is overlay, and moves each
// repeated instance itself (escape 0x5004).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

namespace Watermarks {
struct WatermarkRecord;
}

// The context every overlay drawing works in; kind 1 (headers and
// footers) takes no watermark offsets.
struct GdiOverlayContext {
  IDeviceModelMgr* manager = nullptr;
  const DEVMODEW* devmode = nullptr;
  uint32_t kind = 0;
};

// The two rectangles of the 44-byte reply to escape 0x5001.
inline constexpr size_t kOverlayRecordSize = 44;

// Column × 256 + row; 0 repeats the block over the page.
using OverlayAnchor = uint16_t;

struct OverlayLayout {
  float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  float tx = 0, ty = 0;
  float cellW = 0, cellH = 0;
  uint16_t columns = 0, rows = 0;
};

// The most instances one repeated block may make: more would keep the
// page (an escape and a text each) busy for nothing on a block this small.
inline constexpr uint32_t kMaxOverlayInstances = 100000;

bool GetOverlayPageSize(const BYTE* record, bool placed, float* width, float* height);
OverlayAnchor GetWatermarkAnchor(const GdiOverlayContext& c);
// 0 none, 1 square, 2 circle.
int GetWatermarkBorderShape(const GdiOverlayContext& c);
bool GetWatermarkOffsetPx(const GdiOverlayContext& c, float width, float height, float* ox, float* oy);
// The width of a border's pen for the text's font: heavier for bold text.
int OverlayBorderPen(const LOGFONTW& font);
bool MakeWatermarkFont(const GdiOverlayContext& c, WORD resolution, const LOGFONTW& recordFont, LOGFONTW* out);
uint32_t LayoutOverlayBlock(const GdiOverlayContext& c, float width, float height, float bw, float bh, int angle,
                            int shape, OverlayAnchor anchor, OverlayLayout* out);
int MapOverlayPoint(const OverlayLayout& layout, const float point[2], uint32_t instance, float out[2]);
bool GetBorderOutline(const OverlayLayout& layout, int shape, float bw, float bh, float pen, uint32_t instance,
                      POINT out[4]);

bool DrawOverlayText(const GdiOverlayContext& c, HDC dc, const BYTE* record, OverlayAnchor anchor,
                     const LOGFONTW& font, const std::u16string& text, COLORREF colour, int shape, bool placed);
bool DrawTextWatermarkGdi(const GdiOverlayContext& c, HDC dc, const BYTE* record, WORD resolution,
                          const Watermarks::WatermarkRecord& wm, OverlayAnchor anchor, bool placed);
bool DrawBitmapWatermarkGdi(const GdiOverlayContext& c, HDC dc, const BYTE* record, WORD resolution,
                            const Watermarks::WatermarkRecord& wm, OverlayAnchor anchor, bool placed);
bool DrawOverlayBitmap(const GdiOverlayContext& c, HDC dc, const BYTE* record, WORD resolution, OverlayAnchor anchor,
                       const std::u16string& path, bool transparent, int scale, bool placed, bool grey, int density);

// A packed DIB (40-byte header, palette, rows) of a BMP file, lightened and
// turned grey as asked; empty for a file that is missing, malformed or
// disagrees with itself.
std::vector<BYTE> LoadOverlayDib(const std::u16string& path, bool grey, int density);

// The current watermark on the page, between the caller's brackets.
bool DrawWatermarkGdi(IDeviceModelMgr* manager, const DEVMODEW* devmode, HDC dc, const BYTE* record);

}  // namespace Qvpf
