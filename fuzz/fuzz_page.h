// The small page the document-event targets draw on: a 24-bit bitmap
// selected into a memory DC, and the 0x5001 reply that makes both the page's
// and the sheet's rectangles that page.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "OverlayGdi.h"
#include "windows.h"

namespace QvFuzz {

inline HDC MakePageDC(int size) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP page = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc || !page) std::abort();
  SelectObject(dc, page);
  return dc;
}

inline std::vector<BYTE> PageRecord(int size) {
  const float r[4] = {0, 0, static_cast<float>(size), static_cast<float>(size)};
  std::vector<BYTE> record(Qvpf::kOverlayRecordSize, 0);
  std::memcpy(record.data() + 12, r, 16);
  std::memcpy(record.data() + 28, r, 16);
  return record;
}

}  // namespace QvFuzz
