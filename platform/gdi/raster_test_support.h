// Helpers of the raster tests: a memory context over a fresh bitmap, pixel
// counts and golden-picture comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "stand/gdi.h"
#include "win/gdi.h"

namespace RasterTest {

// A memory context with a bitmap of `bpp` (1 or 32) selected, filled white.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width = 0, height = 0;
  Canvas(int w, int h, int bpp, COLORREF fill = RGB(255, 255, 255)) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(w, h, 1, UINT(bpp), nullptr);
    old = SelectObject(dc, bitmap);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // Pixels of `c` in [left, right) × [top, bottom).
  int Count(COLORREF c, RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) == c;
    return n;
  }
  int Count(COLORREF c) const { return Count(c, RECT{0, 0, width, height}); }
};

inline std::string BuildPath(const std::string& name) { return std::string(QV_BUILD_DIR) + "/" + name; }
inline std::string GoldenPath(const std::string& name) {
  return std::string(QV_SOURCE_DIR) + "/testdata/golden/" + name;
}

// Saves the context as `name` in the build folder and compares it with the
// golden picture of that name pixel by pixel. QV_UPDATE_GOLDEN=1 writes the
// golden picture instead (look at it before committing).
inline void ExpectGolden(HDC dc, const std::string& name) {
  const std::string out = BuildPath(name);
  ASSERT_TRUE(Stand::Gdi::SavePng(dc, out)) << out;
  if (const char* update = std::getenv("QV_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    ASSERT_TRUE(Stand::Gdi::SavePng(dc, GoldenPath(name)));
    return;
  }
  Stand::Gdi::Picture got, want;
  ASSERT_TRUE(Stand::Gdi::LoadPng(out, &got));
  ASSERT_TRUE(Stand::Gdi::LoadPng(GoldenPath(name), &want)) << "no golden picture " << GoldenPath(name);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int differing = 0, firstX = -1, firstY = -1;
  // The difference: red where the pictures differ, the golden one faded elsewhere.
  std::vector<uint32_t> difference(static_cast<size_t>(got.width) * got.height);
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const uint32_t w = want.At(x, y);
      uint32_t& d = difference[static_cast<size_t>(y) * got.width + x];
      d = 0xC0C0C0 | ((w >> 2) & 0x3F3F3F);
      if (got.At(x, y) != w) {
        d = 0xFF0000;
        if (differing++ == 0) firstX = x, firstY = y;
      }
    }
  EXPECT_EQ(differing, 0) << name << ": first difference at " << firstX << "," << firstY << "; see " << out
                          << " and " << BuildPath(name + ".diff.png");
  if (differing) {
    Stand::Gdi::Surface surface{reinterpret_cast<BYTE*>(difference.data()), got.width, got.height, 4 * got.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, got.width, got.height});
    Stand::Gdi::SavePng(view, BuildPath(name + ".diff.png"));
    DeleteDC(view);
  }
}

}  // namespace RasterTest
