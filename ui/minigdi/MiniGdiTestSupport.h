// What the mini-GDI and watermark tests share: 24-bit BMP files made from
// pixel rows, and a white memory context to draw on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf::Testing {

// A 24-bit BMP at 3780 pixels per metre; `rows` bottom row first, each
// 3 × width bytes (blue, green, red), padded here.
inline std::string MakeBmp24(int width, int height, const std::vector<std::string>& rows) {
  const size_t stride = ((3 * size_t(width) + 3) / 4) * 4;
  std::string bmp(54, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(10, 54);
  put(14, 40);
  put(18, width);
  put(22, height);
  bmp[26] = 1;
  bmp[28] = 24;
  put(38, 3780);
  put(42, 3780);
  for (const std::string& row : rows) bmp += row + std::string(stride - row.size(), '\0');
  put(2, uint32_t(bmp.size()));
  return bmp;
}

// A 24-bit DIB section selected into a memory context, filled white.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old_ = SelectObject(dc, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~MemoryCanvas() {
    SelectObject(dc, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc);
  }
  MemoryCanvas(const MemoryCanvas&) = delete;
  MemoryCanvas& operator=(const MemoryCanvas&) = delete;

  HDC dc = nullptr;

 private:
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

}  // namespace Qvpf::Testing
