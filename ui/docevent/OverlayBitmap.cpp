// The bitmap watermark on the printer context: the BMP file named by
// "wmBitmap", read without trusting its header, lightened by the density,
// turned grey for a monochrome job, and stretched to its physical size at
// the printer's resolution, once or tiled.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "DocEvent.h"
#include "OverlayGdi.h"
#include "WatermarkRecord.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// Bounds the file as it is read and the image size worked out from the header, so the later casts
// to DWORD and size_t can't cut a value short.
constexpr uint64_t kMaxDibBytes = 256u << 20;

uint32_t Dib32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Dib16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// Density 100 keeps the value and 0 gives 255; at 50 black becomes 0 + 255 * 50 / 100 = 127.
// Outside 0 to 100 the result could leave a byte's range, so DrawOverlayBitmap clamps first.
BYTE Lighten(BYTE x, int density) { return BYTE(x + (255 - x) * (100 - density) / 100); }
// An already grey colour stays as it is.
BYTE Grey(BYTE b, BYTE g, BYTE r) {
  if (b == g && g == r) return b;
  // The weights add up to 256, so white stays 255 and the result fits a byte; pure green gives 255
  // * 86 >> 8 = 85.
  return BYTE(((b + r) * 85 + g * 86) >> 8);
}

}  // namespace

// A packed DIB (40-byte header, palette, rows) ready for StretchDIBits, or
// empty when the file is missing, malformed or disagrees with itself.
std::vector<BYTE> LoadOverlayDib(const std::u16string& path, bool grey, int density) {
  // Share mode 0 lets nobody else open the file during the read; a file already open elsewhere
  // fails here and counts as unreadable.
  HANDLE f = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::vector<BYTE> file;
  BYTE chunk[32768];
  DWORD n = 0;
  while (ReadFile(f, chunk, sizeof chunk, &n, nullptr) && n > 0) {
    file.insert(file.end(), chunk, chunk + n);
    if (file.size() > kMaxDibBytes) break;
  }
  CloseHandle(f);
  // 26 bytes cover the 14-byte file header and the smallest accepted info header, so the fixed
  // offsets up to 25 can be read below.
  if (file.size() > kMaxDibBytes || file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return {};
  const uint32_t pixelOffset = Dib32(&file[10]);
  const uint32_t headerSize = Dib32(&file[14]);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, clrUsed = 0, ppmX = 0, ppmY = 0;
  size_t paletteEntryBytes = 4;
  // The short header holds 16-bit sizes and 3-byte palette entries. It has no resolution or colour
  // count, so those stay 0 and get their defaults later.
  if (headerSize == 12) {
    width = Dib16(&file[18]), height = int16_t(Dib16(&file[20]));
    bits = Dib16(&file[24]);
    paletteEntryBytes = 3;
  } else if (headerSize == 40 && file.size() >= 14 + 40) {
    width = int32_t(Dib32(&file[18])), height = int32_t(Dib32(&file[22]));
    bits = Dib16(&file[28]), compression = Dib32(&file[30]);
    ppmX = Dib32(&file[38]), ppmY = Dib32(&file[42]);
    clrUsed = Dib32(&file[46]);
  } else {
    return {};
  }
  // The lowest 32-bit height is refused because DrawOverlayBitmap negates a negative height as a
  // LONG, which has no positive counterpart for it.
  if (compression != BI_RGB || width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  uint32_t palette = 0;
  if (bits <= 8) {
    const uint32_t most = 1u << bits;
    // A count of 0 means the full table, for example 16 entries at 4 bits.
    palette = clrUsed ? clrUsed : most;
    if (palette > most) return {};
  } else if (clrUsed) {
    return {};
  }
  // Rows are padded to 4 bytes: 2 pixels of 24 bits are 48 bits, so 8 bytes. With both sizes below
  // 2^31 the 64-bit product can't wrap before it meets the cap.
  const uint64_t stride = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
  const uint64_t rows = uint64_t(height < 0 ? -height : height);
  const uint64_t image = stride * rows;
  const uint64_t paletteStart = 14 + uint64_t(headerSize);
  if (image > kMaxDibBytes || paletteStart + uint64_t(palette) * paletteEntryBytes > file.size()) return {};
  // An offset of 0 places the rows right after the palette. A gap is allowed, but rows may neither
  // start inside the header or palette nor run past the end of the file.
  const uint64_t pixels = pixelOffset ? pixelOffset : paletteStart + uint64_t(palette) * paletteEntryBytes;
  if (pixels < paletteStart + uint64_t(palette) * paletteEntryBytes || pixels + image > file.size()) return {};

  std::vector<BYTE> dib(40 + palette * 4 + size_t(image));
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = LONG(width);
  h.biHeight = LONG(height);
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(image);
  h.biXPelsPerMeter = LONG(ppmX);
  h.biYPelsPerMeter = LONG(ppmY);
  // DrawOverlayBitmap finds the rows at 40 + biClrUsed * 4, so this must be the real entry count,
  // even where the file said 0.
  h.biClrUsed = palette;
  h.biClrImportant = palette;
  std::memcpy(dib.data(), &h, 40);
  BYTE* pal = dib.data() + 40;
  for (uint32_t i = 0; i < palette; ++i) {
    const BYTE* e = &file[size_t(paletteStart + uint64_t(i) * paletteEntryBytes)];
    BYTE b = e[0], g = e[1], r = e[2];
    // Grey comes first here: pure green at density 30 becomes 85, then 85 + 170 * 70 / 100 = 204.
    // The same colour in a 24-bit row ends at 203.
    if (grey) b = g = r = Grey(b, g, r);
    pal[4 * i] = Lighten(b, density), pal[4 * i + 1] = Lighten(g, density), pal[4 * i + 2] = Lighten(r, density);
    pal[4 * i + 3] = 0;
  }
  BYTE* px = pal + palette * 4;
  std::memcpy(px, &file[size_t(pixels)], size_t(image));
  // No palette means 24 or 32 bits. Palette pictures skip this loop, since their rows hold indices
  // whose colours are already changed above.
  if (!palette) {
    const size_t step = bits / 8;
    for (uint64_t y = 0; y < rows; ++y) {
      BYTE* row = px + y * stride;
      for (int64_t x = 0; x < width; ++x) {
        BYTE* p = row + x * step;
        // Rows are lightened first and greyed after (a palette the other
        // way round, above).
        if (density != 100)
          for (int k = 0; k < 3; ++k) p[k] = Lighten(p[k], density);
        if (grey) p[0] = p[1] = p[2] = Grey(p[0], p[1], p[2]);
      }
    }
  }
  return dib;
}

// Returns false without a context, when its state can't be saved, when there are too many tiles or
// when an offset escape fails. An unreadable picture draws nothing and still returns true.
bool DrawOverlayBitmap(const GdiOverlayContext& c, HDC dc, const BYTE* record, WORD resolution, OverlayAnchor anchor,
                       const std::u16string& path, bool transparent, int scale, bool placed, bool grey, int density) {
  if (!dc) return false;
  const int saved = SaveDC(dc);
  if (!saved) return false;
  SetMapMode(dc, MM_TEXT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SelectClipRgn(dc, nullptr);
  float width = 0, height = 0;
  GetOverlayPageSize(record, placed, &width, &height);
  const std::vector<BYTE> dib = LoadOverlayDib(path, grey, std::clamp(density, 0, 100));
  if (dib.empty()) {
    RestoreDC(dc, saved);
    return true;
  }
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), 40);
  const double ppmX = h.biXPelsPerMeter < 1 ? 3780 : h.biXPelsPerMeter;
  const double ppmY = h.biYPelsPerMeter < 1 ? 3780 : h.biYPelsPerMeter;
  const LONG cx = h.biWidth, cy = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Pixels over pixels per metre, times 1000 and scale / 100, give millimetres, hence the 10. For
  // 200 pixels at 3780, scale 100 and 600 dpi that is 52.9 mm, or 1249 pixels after truncation.
  const double wd = 10.0 / ppmX * cx * scale * resolution / 25.4, hd = 10.0 / ppmY * cy * scale * resolution / 25.4;
  // A size over 1e7 becomes 0 before the cast could overflow, and the check below then draws
  // nothing.
  const LONG w = wd > 1e7 ? 0 : LONG(wd), hgt = hd > 1e7 ? 0 : LONG(hd);
  const BYTE* bits = dib.data() + 40 + h.biClrUsed * 4;
  const DWORD rop = transparent ? SRCAND : SRCCOPY;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
  bool ok = true;
  // The height stays that of a bottom-up picture: a top-down file is drawn
  // the right way up by its own negative height.
  if (w > 0 && hgt > 0) {
    if (anchor != 0) {
      float ox = 0, oy = 0;
      GetWatermarkOffsetPx(c, width, height, &ox, &oy);
      // The high byte is the column and the low byte the row: 0x302 is right, middle. Value 1
      // keeps the coordinate at 0.
      const int column = anchor >> 8, row = anchor & 0xFF;
      LONG x = column == 2 ? LONG((width - w) * 0.5) : column == 3 ? LONG(width - w) : 0;
      LONG y = row == 2 ? LONG((height - hgt) * 0.5) : row == 3 ? LONG(height - hgt) : 0;
      x += LONG(ox + 0.5f);
      // Subtracted because y grows downwards: a positive vertical offset moves the picture up.
      y -= LONG(oy + 0.5f);
      StretchDIBits(dc, x, y, w, hgt, 0, 0, cx, cy, bits, info, DIB_RGB_COLORS, rop);
    } else {
      auto cells = [](float whole, LONG cell) {
        uint32_t n = uint16_t(std::min<double>(whole / cell, 65535));
        // Adds a cell for a remainder: 4800 / 1249 gives 3, which covers only 3747, so 4. An exact
        // fit adds none.
        if (n < 65535 && double(n) * cell < whole) ++n;
        return n;
      };
      const uint32_t columns = cells(width, w), rows = cells(height, hgt);
      // Over the limit no tile is drawn at all, whereas LayoutOverlayBlock trims its rows.
      if (uint64_t(columns) * rows > kMaxOverlayInstances) ok = false;
      for (uint32_t col = 0; ok && col < columns; ++col)
        for (uint32_t r = 0; ok && r < rows; ++r) {
          // Each tile is drawn at 0,0 and only this offset differs. Tiles run down a column before
          // the next one starts.
          const LONG d[2] = {LONG(col * uint32_t(w)), LONG(r * uint32_t(hgt))};
          if (DocEventEscape(dc, 0x5004, sizeof d, d, 0, nullptr) <= 0) {
            ok = false;
            break;
          }
          StretchDIBits(dc, 0, 0, w, hgt, 0, 0, cx, cy, bits, info, DIB_RGB_COLORS, rop);
        }
    }
  }
  RestoreDC(dc, saved);
  return ok;
}

bool DrawBitmapWatermarkGdi(const GdiOverlayContext& c, HDC dc, const BYTE* record, WORD resolution,
                            const Watermarks::WatermarkRecord&, OverlayAnchor anchor, bool placed) {
  if (!c.manager) return false;
  std::u16string path;
  if (c.manager->GetValue(std::string("wmBitmap"), path) != S_OK) return false;
  if (path.empty()) return true;
  LONG scale = 0;
  std::string options;
  if (c.manager->GetValue(std::string("wmScale"), scale) != S_OK ||
      c.manager->GetValue(std::string("WatermarkOptions"), options) != S_OK)
    return false;
  const DWORD size = c.devmode ? DWORD(c.devmode->dmSize) + c.devmode->dmDriverExtra : 0;
  PCSTR colour = nullptr;
  if (c.manager->GetValueFromDevmode(c.devmode, size, "ColorMode", &colour) != S_OK || !colour || !*colour)
    return false;
  // The result of this read isn't checked, so a missing density doesn't stop the drawing.
  LONG density = 100;
  c.manager->GetValue(std::string("wmDensity"), density);
  return DrawOverlayBitmap(c, dc, record, resolution, anchor, path, options == "Transparency", int(scale), placed,
                           std::strcmp(colour, "Mono") == 0, int(density));
}

}  // namespace Qvpf
