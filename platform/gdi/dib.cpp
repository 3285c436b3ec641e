// Device-independent bitmaps: DIB sections, the DIB transfers, palettes,
// BMP files and RT_BITMAP resources, icons drawn through their masks, and
// PNG dumps. A DIB's header is never trusted for sizes: the row size comes
// from width and depth with overflow checks, and a file whose header,
// colour count, pixel offset or length disagree is refused.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "raster.h"
#include "stand/paths.h"
#include "stand/surface.h"
#include "win/kernel.h"
#include "win/modules.h"
#include "win/winuser.h"

using namespace Stand::Raster;
using Stand::Gdi::Kind;

namespace {

// Moves pixels between caller-supplied DIBs, bitmap files and resources, icons, PNG files and the
// bitmaps of the GDI object table. ParseHeader turns the accepted header forms into one Dib
// record, and FromDib copies the pixels behind it into a Bitmap. The direct transfers go pixel by
// pixel through Get, ColorOf, Nearest and Put, so the two depths can differ. Objects().lock guards
// the table, and pointers found in it are used only while it is held. StretchDibRaster gives the
// lock up around its blit, and the loaders take it only after parsing.
constexpr size_t kMaxImage = size_t(256) << 20;

// A DIB described by a header and its colour table, the pixels elsewhere.
struct Dib {
  int width = 0, height = 0, bpp = 0;
  bool topDown = false;
  // stride is the byte length of one row padded to four bytes, and image is stride times height,
  // the exact count FromDib copies.
  size_t stride = 0, image = 0;
  // The header and colour data together take headerSize plus tableBytes; for 32-bit pixels behind
  // a 40-byte header, tableBytes also counts the three masks.
  size_t headerSize = 0, tableBytes = 0;
  std::vector<RGBQUAD> table;
};

template <class T>
T ReadAt(const BYTE* p) {
  // Copied with memcpy because file and resource bytes need not be aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads the header and colour table from `p` (at most `avail` bytes).
// DIB_PAL_COLORS tables index `palette`.
bool ParseHeader(const BYTE* p, size_t avail, UINT usage, const std::vector<PALETTEENTRY>* palette, Dib* d) {
  // The first four bytes hold the header's size, which selects the layout; every later read is
  // checked against avail first.
  if (avail < 4) return false;
  const DWORD size = ReadAt<DWORD>(p);
  if (size == sizeof(BITMAPCOREHEADER)) {
    if (avail < size) return false;
    const auto h = ReadAt<BITMAPCOREHEADER>(p);
    d->width = h.bcWidth;
    d->height = h.bcHeight;
    d->bpp = h.bcBitCount;
    if (h.bcPlanes != 1) return false;
    if (d->bpp <= 8 && d->bpp > 0) d->table.resize(size_t(1) << (d->bpp > 8 ? 0 : d->bpp));  // always full
  } else if (size == 40 || size == 52 || size == 56 || size == sizeof(BITMAPV4HEADER) ||
             size == sizeof(BITMAPV5HEADER)) {
    if (avail < size) return false;
    const auto h = ReadAt<BITMAPINFOHEADER>(p);
    // The smallest LONG cannot be negated, so it is refused before the height's sign is dropped.
    if (h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min())
      return false;
    d->width = h.biWidth;
    d->topDown = h.biHeight < 0;
    d->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    d->bpp = h.biBitCount;
    if (h.biCompression == BI_BITFIELDS) {
      // Only the layout 32-bit pixels have anyway.
      DWORD masks[3];
      // From 52 bytes up the masks are part of the header; a 40-byte header has them directly
      // after it, which is why 12 bytes are then added to tableBytes.
      if (size >= 52) std::memcpy(masks, p + 40, sizeof masks);
      else if (avail >= 52) std::memcpy(masks, p + 40, sizeof masks);
      else return false;
      if (h.biBitCount != 32 || masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF) return false;
      if (size == 40) d->tableBytes = 12;
    } else if (h.biCompression != BI_RGB) {
      return false;  // run-length and embedded images are not read
    }
    if (d->bpp <= 8) {
      if (h.biClrUsed > (1u << d->bpp)) return false;  // more colours than the depth holds
      // Zero used colours means a full table: 256 entries at 8 bits, 16 at 4.
      d->table.resize(h.biClrUsed ? h.biClrUsed : (1u << d->bpp));
    } else if (h.biClrUsed > 256) {
      return false;
    } else {
      // Added rather than assigned, so the 12 mask bytes counted above survive.
      d->tableBytes += size_t(h.biClrUsed) * 4;  // an optimisation table, skipped
    }
  } else {
    return false;
  }
  if (d->bpp != 1 && d->bpp != 4 && d->bpp != 8 && d->bpp != 24 && d->bpp != 32) return false;
  if (d->width <= 0 || d->height <= 0 || d->width > 65535 || d->height > 65535) return false;
  d->headerSize = size;
  d->stride = RowBytes(d->width, d->bpp, 4);
  // Dividing instead of multiplying keeps the test free of overflow. At 65535 pixels of 32 bits a
  // row takes 262140 bytes, so 268435456 / 262140 allows 1024 rows.
  if (!d->stride || size_t(d->height) > kMaxImage / d->stride) return false;
  d->image = d->stride * size_t(d->height);
  if (!d->table.empty()) {
    const size_t entry = size == sizeof(BITMAPCOREHEADER) ? 3 : (usage == DIB_PAL_COLORS ? 2 : 4);
    d->tableBytes = entry * d->table.size();
    // avail is already known to be at least size, so the subtraction cannot wrap.
    if (avail - size < d->tableBytes) return false;
    const BYTE* t = p + size;
    for (size_t i = 0; i < d->table.size(); ++i) {
      RGBQUAD& q = d->table[i];
      if (entry == 3) {
        q = RGBQUAD{t[3 * i], t[3 * i + 1], t[3 * i + 2], 0};
      } else if (entry == 2) {
        const WORD index = ReadAt<WORD>(t + 2 * i);
        PALETTEENTRY e{0, 0, 0, 0};
        // An index past the palette, or no palette at all, leaves the entry black.
        if (palette && index < palette->size()) e = (*palette)[index];
        q = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      } else {
        q = ReadAt<RGBQUAD>(t + 4 * i);
        q.rgbReserved = 0;
      }
    }
  }
  return true;
}

// The header of a BITMAPINFO the caller passes: its own size says how much
// to read (the table follows it).
bool ParseInfo(const BITMAPINFO* bmi, UINT usage, const std::vector<PALETTEENTRY>* palette, Dib* d) {
  if (!bmi) return false;
  // The length of a caller's BITMAPINFO is not known, so avail is set beyond any real size; the
  // caller must supply the whole header and table.
  return ParseHeader(reinterpret_cast<const BYTE*>(bmi), std::numeric_limits<size_t>::max() / 2, usage, palette, d);
}

// A bitmap over (a copy of) DIB pixels.
std::unique_ptr<Bitmap> FromDib(const Dib& d, const BYTE* bits) {
  auto b = NewBitmap(d.width, d.height, d.bpp, true, d.topDown);
  if (!b) return nullptr;
  // Relies on NewBitmap laying out rows with the same stride and order as the DIB; bits must
  // supply d.image bytes.
  std::memcpy(b->bits, bits, d.image);
  b->table = d.table;
  return b;
}

// The returned pointer leads into the object table, so the caller must hold the lock for as long
// as it uses it. A null result makes palette indices resolve to black.
const std::vector<PALETTEENTRY>* PaletteOf(const Dc* dc) {
  if (!dc) return nullptr;
  Object* o = FindObject(dc->s.palette);
  return o && o->kind == Kind::Palette ? &o->palette.entries : nullptr;
}

// Swaps the byte order: a COLORREF keeps red in the low byte, while the result has it at bit 16,
// so RGB(1, 2, 3), which is 0x030201, becomes 0x010203.
uint32_t Rgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

// The colour table GetDIBits writes for an indexed depth other than the
// bitmap's own: black and white, the sixteen VGA colours, or those, a
// 6 × 6 × 6 cube and a grey ramp.
std::vector<RGBQUAD> StandardTable(int bpp) {
  std::vector<RGBQUAD> t;
  if (bpp == 1) return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  const BYTE vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
                           {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                           {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  // The rows above list red first, while RGBQUAD starts with blue, hence the reversed indices.
  for (const auto& c : vga) t.push_back(RGBQUAD{c[2], c[1], c[0], 0});
  if (bpp == 4) return t;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) t.push_back(RGBQUAD{BYTE(b * 51), BYTE(g * 51), BYTE(r * 51), 0});
  // 16 colours and 216 cube entries make 232, so 24 greys follow, from 8 to 238 in steps of 10.
  for (int i = 0; t.size() < 256; ++i) t.push_back(RGBQUAD{BYTE(8 + i * 10), BYTE(8 + i * 10), BYTE(8 + i * 10), 0});
  return t;
}

// A temporary memory context over a bitmap, for blits from pixels that
// belong to no context (DIBs, icons).
std::unique_ptr<Dc> TempDc(HBITMAP h) {
  auto dc = std::make_unique<Dc>();
  dc->kind = DcKind::Memory;
  dc->s.bitmap = h;
  return dc;
}

}  // namespace

extern "C" {

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection, DWORD) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  // Cleared first so that every failure below leaves the caller with a null pointer.
  if (ppvBits) *ppvBits = nullptr;
  Dib d;
  Dc* dc = hdc ? FindDc(hdc) : nullptr;
  if (hSection || !ParseInfo(pbmi, usage, PaletteOf(dc), &d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Object o{Kind::Bitmap};
  o.bitmap = NewBitmap(d.width, d.height, d.bpp, true, d.topDown);
  if (!o.bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  o.bitmap->table = d.table;
  // The caller draws straight into the bitmap's own memory. Moving the object into the table moves
  // only the owning pointer, so this address does not change.
  if (ppvBits) *ppvBits = o.bitmap->bits;
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT usage) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Bitmap* b = FindBitmap(hbm);
  if (!b || !lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  (void)hdc;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  // A zero depth with no buffer is a query: the header is filled in and neither pixels nor colours
  // are written.
  if (!lpvBits && h.biBitCount == 0) {
    // The bitmap's own format.
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = WORD(b->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(RowBytes(b->width, b->bpp, 4) * size_t(b->height));
    h.biClrUsed = 0;
    return 1;
  }
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The requested direction has to be read here, because biHeight is overwritten just below.
  const bool topDown = h.biHeight < 0;
  const size_t stride = RowBytes(b->width, bpp, 4);
  h.biWidth = b->width;
  h.biHeight = topDown ? -b->height : b->height;
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(stride * size_t(b->height));
  std::vector<RGBQUAD> table;
  if (bpp <= 8) {
    table = b->bpp == bpp && b->Indexed() ? b->table : StandardTable(bpp);
    // A full table is always written, so bmiColors must have room for 2, 16 or 256 entries,
    // whatever biClrUsed said on entry.
    table.resize(size_t(1) << bpp);
    h.biClrUsed = 0;
    std::memcpy(lpbmi->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
  }
  // With no buffer, the header and table are still complete, and the result is the number of lines
  // a full transfer would have.
  if (!lpvBits) return b->height;
  if (start >= UINT(b->height)) return 0;
  // Subtracting start avoids the overflow that start + cLines could have.
  const UINT lines = std::min<UINT>(cLines, UINT(b->height) - start);
  Bitmap out;
  out.width = b->width;
  out.height = b->height;
  out.bpp = bpp;
  out.stride = int(stride);
  out.topDown = topDown;
  out.table = table;
  // out is a view over the caller's buffer, not storage of its own; it carries the format that the
  // one-row views below copy.
  out.bits = static_cast<BYTE*>(lpvBits);
  // Scan lines count from the bottom of a bottom-up DIB, from the top of a
  // top-down one; `lpvBits` holds lines start .. start + lines.
  for (UINT k = 0; k < lines; ++k) {
    const int scan = int(start + k);
    // For a bottom-up request on a 10-row bitmap, scan 2 is row 10 - 1 - 2 = 7 from the top.
    const int y = topDown ? scan : b->height - 1 - scan;  // row of the bitmap, top-down
    BYTE* row = static_cast<BYTE*>(lpvBits) + size_t(k) * stride;
    Bitmap line = out;
    // A single-row view makes Put(x, 0) land in this row in either direction, as the flip is
    // already done in y.
    line.height = 1;
    line.bits = row;
    for (int x = 0; x < b->width; ++x) {
      const uint32_t raw = b->Get(x, y);
      // Equal indexed depths share the table just written, so the index is copied as it is;
      // otherwise the pixel's colour is matched to the output format.
      const uint32_t v = (b->bpp == bpp && b->Indexed()) ? raw : line.Nearest(b->ColorOf(raw));
      line.Put(x, 0, v);
    }
  }
  return int(lines);
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const VOID* lpBits, const BITMAPINFO* lpbmi,
              UINT ColorUse) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Bitmap* b = FindBitmap(hbm);
  Dib d;
  if (!b || !lpBits || !ParseInfo(lpbmi, ColorUse, PaletteOf(hdc ? FindDc(hdc) : nullptr), &d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (start >= UINT(d.height)) return 0;
  const UINT lines = std::min<UINT>(cLines, UINT(d.height) - start);
  Bitmap src;
  src.width = d.width;
  src.height = 1;
  src.bpp = d.bpp;
  src.stride = int(d.stride);
  src.table = d.table;
  for (UINT k = 0; k < lines; ++k) {
    const int scan = int(start + k);
    const int y = d.topDown ? scan : d.height - 1 - scan;
    // The DIB may be taller than the bitmap; rows beyond its bottom are skipped yet still counted
    // in the result.
    if (y >= b->height) continue;
    // lpBits begins with the scan line numbered start, so the offset uses k, not scan.
    src.bits = const_cast<BYTE*>(static_cast<const BYTE*>(lpBits)) + size_t(k) * d.stride;
    for (int x = 0; x < std::min(d.width, b->width); ++x) b->Put(x, y, b->Nearest(src.ColorOf(src.Get(x, 0))));
  }
  return int(lines);
}

}  // extern "C"

namespace {

// Wraps the DIB in a temporary bitmap and context and lets StretchBlt do the scaling and raster
// operation. Source rows are flipped for a bottom-up DIB: with height 10, ySrc 2 and SrcHeight 3,
// the blit starts at row 10 - 2 - 3 = 5. The whole image is copied first, so lpBits must hold all
// its rows. Failure returns 0.
int StretchDibRaster(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                     int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  Dib d;
  if (!dc || !lpBits || !ParseInfo(lpbmi, iUsage, PaletteOf(dc), &d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Bitmap* target = TargetOf(*dc);
  // The DIB in the target's domain: its own colours, or mono by nearness.
  auto view = FromDib(d, static_cast<const BYTE*>(lpBits));
  if (!view) return 0;
  std::unique_ptr<Bitmap> converted;
  // A one-bit target gets a one-bit source whose indices are matched against the target's own two
  // colours.
  if (target && target->Mono() && !view->Mono()) {
    converted = NewBitmap(d.width, d.height, 1, true, true);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) converted->Put(x, y, target->Nearest(view->ColorOf(view->Get(x, y))));
  } else if (target && !target->Mono() && view->Mono()) {
    // A one-bit DIB is widened to 32 bits, because a blit from a monochrome source would take the
    // destination's text and background colours instead of the DIB's table.
    converted = NewBitmap(d.width, d.height, 32, true, true);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) converted->Put(x, y, Rgb(view->ColorOf(view->Get(x, y))));
  }
  Object o{Kind::Bitmap};
  o.stock = true;  // not a caller's object: never counted
  o.bitmap = converted ? std::move(converted) : std::move(view);
  HBITMAP h = static_cast<HBITMAP>(AddObject(std::move(o)));
  auto src = TempDc(h);
  // A bottom-up DIB's source origin is its lower-left corner.
  const int sy = d.topDown ? ySrc : d.height - ySrc - SrcHeight;
  // Through the blit with a temporary source context.
  HDC temp = AddDc(std::move(src));
  // std::mutex is not recursive, so it is released for the public StretchBlt call and taken again
  // before the erases; the guard must find it locked when it unlocks at the end. dc and target
  // must not be used past this point, since other threads may change the table meanwhile.
  t.lock.unlock();
  const BOOL ok = StretchBlt(hdc, xDest, yDest, DestWidth, DestHeight, temp, xSrc, sy, SrcWidth, SrcHeight, rop);
  t.lock.lock();
  t.dcs.erase(temp);
  t.objects.erase(h);
  // The line count is the height asked for, without its sign, not the number of rows drawn.
  return ok ? (SrcHeight < 0 ? -SrcHeight : SrcHeight) : 0;
}

}  // namespace

extern "C" {

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  if (Stand::PrintDc::Is(hdc))
    return Stand::PrintDc::StretchDIBits(hdc, xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight,
                                         lpBits, lpbmi, iUsage, rop);
  const int lines =
      StretchDibRaster(hdc, xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight, lpBits, lpbmi, iUsage, rop);
  // The raster path reports failure as 0, which becomes GDI_ERROR here; SetDIBitsToDevice passes
  // the 0 through.
  return lines ? lines : int(GDI_ERROR);
}

// Draws at scale 1 with SRCCOPY. StretchDibRaster copies the complete image, so a call that
// supplies only part of the scan lines returns 0 without drawing.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                      UINT cLines, const VOID* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
  // The bits hold the whole image (bands are not read).
  if (StartScan != 0 || !lpbmi || cLines < UINT(std::abs(lpbmi->bmiHeader.biHeight))) return 0;
  const int lines = StretchDibRaster(hdc, xDest, yDest, int(w), int(h), xSrc, ySrc, int(w), int(h), lpvBits, lpbmi,
                                     ColorUse, SRCCOPY);
  return lines;
}

// ---- palettes ----

HPALETTE CreatePalette(const LOGPALETTE* plpal) {
  // The entry count must be 1 to 1024, so a palette created here is never empty.
  if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0 || plpal->palNumEntries > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(Objects().lock);
  Object o{Kind::Palette};
  o.palette.entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  return static_cast<HPALETTE>(AddObject(std::move(o)));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  Object* o = FindObject(hPal);
  if (!dc || !o || o->kind != Kind::Palette) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Hands back the previous handle so the caller can restore it.
  return std::exchange(dc->s.palette, hPal);
}

UINT RealizePalette(HDC hdc) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) return UINT(GDI_ERROR);
  Object* o = FindObject(dc->s.palette);
  // The default palette's colours are always there: nothing new to map.
  if (!o || o->stock) return 0;
  return UINT(o->palette.entries.size());
}

UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Object* o = FindObject(hpal);
  if (!o || o->kind != Kind::Palette) return 0;
  const auto& e = o->palette.entries;
  // A null buffer asks for the entry count, whatever iStart and cEntries are.
  if (!pPalEntries) return UINT(e.size());
  if (iStart >= e.size()) return 0;
  const UINT n = std::min<UINT>(cEntries, UINT(e.size()) - iStart);
  std::copy(e.begin() + iStart, e.begin() + iStart + n, pPalEntries);
  return n;
}

UINT SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY* pPalEntries) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Object* o = FindObject(hpal);
  // Stock palettes are read-only. A range running past the end is cut short below, since the
  // palette is not resized here.
  if (!o || o->kind != Kind::Palette || o->stock || !pPalEntries) return 0;
  auto& e = o->palette.entries;
  if (iStart >= e.size()) return 0;
  const UINT n = std::min<UINT>(cEntries, UINT(e.size()) - iStart);
  std::copy(pPalEntries, pPalEntries + n, e.begin() + iStart);
  return n;
}

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Object* o = FindObject(h);
  if (!o || o->kind != Kind::Palette) return CLR_INVALID;
  UINT best = 0;
  int bestD = 1 << 30;
  for (size_t i = 0; i < o->palette.entries.size(); ++i) {
    const PALETTEENTRY& p = o->palette.entries[i];
    const int dr = p.peRed - GetRValue(color), dg = p.peGreen - GetGValue(color), db = p.peBlue - GetBValue(color);
    // The squared distance is at most 3 * 255 * 255 = 195075, well under the starting value, and
    // the strict comparison lets the lowest index win a tie.
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) bestD = d, best = UINT(i);
  }
  return best;
}

UINT GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Dc* dc = FindDc(hdc);
  // Only a DIB section selected into a memory context has a table to read; other contexts give 0.
  Bitmap* b = dc && dc->kind == DcKind::Memory ? FindBitmap(dc->s.bitmap) : nullptr;
  if (!b || !b->dibSection || !b->Indexed() || !prgbq || iStart >= b->table.size()) return 0;
  const UINT n = std::min<UINT>(cEntries, UINT(b->table.size()) - iStart);
  std::copy(b->table.begin() + iStart, b->table.begin() + iStart + n, prgbq);
  return n;
}

UINT SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Dc* dc = FindDc(hdc);
  Bitmap* b = dc && dc->kind == DcKind::Memory ? FindBitmap(dc->s.bitmap) : nullptr;
  if (!b || !b->dibSection || !b->Indexed() || !prgbq || iStart >= b->table.size()) return 0;
  const UINT n = std::min<UINT>(cEntries, UINT(b->table.size()) - iStart);
  // Pixels store indices, so this recolours what is already drawn without touching the bits.
  std::copy(prgbq, prgbq + n, b->table.begin() + iStart);
  return n;
}

}  // extern "C"

// ---- BMP files and bitmap resources ----

namespace {

// A BMP file (with its 14-byte header) or a packed DIB (a resource).
std::unique_ptr<Bitmap> ParseBmp(const BYTE* data, size_t size, bool fileHeader) {
  size_t at = 0, offset = 0;
  if (fileHeader) {
    if (size < sizeof(BITMAPFILEHEADER)) return nullptr;
    const auto fh = ReadAt<BITMAPFILEHEADER>(data);
    if (fh.bfType != 0x4D42) return nullptr;  // "BM"
    // A stated size beyond the file is a cut file.
    if (fh.bfSize != 0 && fh.bfSize > size) return nullptr;
    at = sizeof(BITMAPFILEHEADER);
    offset = fh.bfOffBits;
  }
  Dib d;
  if (!ParseHeader(data + at, size - at, DIB_RGB_COLORS, nullptr, &d)) return nullptr;
  // For an 8-bit file with a 40-byte header and a full table this is 14 + 40 + 1024 = 1078.
  const size_t tableEnd = at + d.headerSize + d.tableBytes;
  // A packed DIB carries no offset, so its pixels follow the table directly.
  if (!fileHeader) offset = tableEnd;
  // The pixels start after the table and end inside the file.
  if (offset < tableEnd || offset > size || size - offset < d.image) return nullptr;
  // A core header has no biSizeImage field to compare; in the longer headers 0 is accepted as
  // unstated.
  if (d.headerSize >= sizeof(BITMAPINFOHEADER)) {
    const DWORD stated = ReadAt<BITMAPINFOHEADER>(data + at).biSizeImage;
    if (stated != 0 && stated < d.image) return nullptr;
  }
  return FromDib(d, data + offset);
}

// The loaded picture as the caller asked: a DIB section of its own depth,
// a monochrome bitmap, or a screen-compatible (32-bit, or 1-bit for a
// two-colour black and white picture) device bitmap; sized to cx × cy when
// they are given.
HBITMAP Finish(std::unique_ptr<Bitmap> b, int cx, int cy, UINT fuLoad) {
  const int w = cx > 0 ? cx : b->width, h = cy > 0 ? cy : b->height;
  const bool mono = (fuLoad & LR_MONOCHROME) != 0 ||
                    (!(fuLoad & LR_CREATEDIBSECTION) && b->Mono() && b->table.size() == 2 &&
                     b->ColorOf(0) == RGB(0, 0, 0) && b->ColorOf(1) == RGB(255, 255, 255));
  std::unique_ptr<Bitmap> out;
  // LR_MONOCHROME wins over LR_CREATEDIBSECTION when both are set. The section keeps the picture's
  // depth and table and is stored bottom-up.
  if (fuLoad & LR_CREATEDIBSECTION && !(fuLoad & LR_MONOCHROME)) {
    out = NewBitmap(w, h, b->bpp, true, false);
    if (out) out->table = b->table;
  } else {
    out = NewBitmap(w, h, mono ? 1 : 32, false, true);
  }
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With equal tables the index can be copied unchanged, which also keeps apart two entries that
  // hold the same colour; rgbReserved plays no part in the comparison.
  const bool sameIndexed = out->bpp == b->bpp && out->Indexed() && out->table.size() == b->table.size() &&
                           std::equal(out->table.begin(), out->table.end(), b->table.begin(), [](const RGBQUAD& p, const RGBQUAD& q) {
                             return p.rgbRed == q.rgbRed && p.rgbGreen == q.rgbGreen && p.rgbBlue == q.rgbBlue;
                           });
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Samples at the centre of each target pixel: from 4 columns to 2, x = 0 gives 1 * 4 / 4 = 1
      // and x = 1 gives 3 * 4 / 4 = 3. At equal sizes it yields x itself.
      const int sx = int((int64_t(2 * x + 1) * b->width) / (2 * int64_t(w)));
      const int sy = int((int64_t(2 * y + 1) * b->height) / (2 * int64_t(h)));
      const uint32_t raw = b->Get(sx, sy);
      out->Put(x, y, sameIndexed ? raw : out->Nearest(b->ColorOf(raw)));
    }
  Object o{Kind::Bitmap};
  o.bitmap = std::move(out);
  // AddObject changes the shared table, so Finish must run with the lock held; LoadBmp takes it.
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

HBITMAP LoadBmp(HINSTANCE hInst, LPCWSTR name, int cx, int cy, UINT fuLoad) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<BYTE> bytes;
  const BYTE* data = nullptr;
  size_t size = 0;
  if (fuLoad & LR_LOADFROMFILE) {
    std::string host;
    DWORD error = 0;
    // Values up to 0xFFFF are integer resource ids rather than string pointers, so they must not
    // be read as a path.
    if (reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF || !Stand::ToHostPath(name, &host, &error)) {
      SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // The 64 KB on top of the pixel limit leave room for the headers and colour table.
    if (length < 0 || uint64_t(length) > kMaxImage + 0x10000) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    in.seekg(0);
    bytes.resize(size_t(length));
    if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    data = bytes.data();
    size = bytes.size();
  } else {
    HRSRC res = FindResourceW(hInst, name, MAKEINTRESOURCEW(2));  // RT_BITMAP
    HGLOBAL mem = res ? LoadResource(hInst, res) : nullptr;
    // The bytes still belong to the module; ParseBmp copies what it needs, so nothing here frees
    // them.
    data = mem ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
    size = res ? SizeofResource(hInst, res) : 0;
    if (!data) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
  }
  std::unique_ptr<Bitmap> b = ParseBmp(data, size, (fuLoad & LR_LOADFROMFILE) != 0);
  if (!b) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // File reading and parsing are done by now, so other GDI calls wait only for the conversion.
  std::lock_guard<std::mutex> g(Objects().lock);
  return Finish(std::move(b), cx, cy, fuLoad);
}

}  // namespace

extern "C" {

// Until the window system answers LoadImageW itself (icons and cursors
// are its own), the bitmap half stands here.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return LoadBmp(hInst, name, cx, cy, fuLoad);
}

HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) { return LoadBmp(hInstance, lpBitmapName, 0, 0, 0); }

// ---- icons ----

BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH, UINT diFlags) {
  std::function<bool(HICON, Stand::Gdi::IconImage*)> resolver;
  {
    std::lock_guard<std::mutex> g(Objects().lock);
    // The callback is copied under the lock but called after its release, so it can use GDI calls
    // that take the same lock without deadlocking.
    resolver = Objects().icons;
  }
  Stand::Gdi::IconImage icon;
  if (!hIcon || !resolver || !resolver(hIcon, &icon) || icon.width <= 0 || icon.height <= 0 ||
      icon.argb.size() < size_t(icon.width) * size_t(icon.height)) {
    SetLastError(1402);  // ERROR_INVALID_CURSOR_HANDLE
    return FALSE;
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Bitmap* b = TargetOf(*dc);
  if (!b) return TRUE;
  // Without an explicit size, DI_DEFAULTSIZE means 32 pixels; otherwise the icon's own size is
  // used.
  const int cx = cxWidth > 0 ? cxWidth : ((diFlags & DI_DEFAULTSIZE) ? 32 : icon.width);
  const int cy = cyWidth > 0 ? cyWidth : ((diFlags & DI_DEFAULTSIZE) ? 32 : icon.height);
  const POINT o = ToDevice(*dc, xLeft, yTop);
  const RECT clip = ClipOf(*dc);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) {
      const int px = o.x + x, py = o.y + y;
      // This test comes before Get and Put, so pixels outside the clip are neither read nor
      // written.
      if (px < clip.left || py < clip.top || px >= clip.right || py >= clip.bottom) continue;
      // The nearest icon pixel when drawn at another size.
      const int sx = int((int64_t(2 * x + 1) * icon.width) / (2 * int64_t(cx)));
      const int sy = int((int64_t(2 * y + 1) * icon.height) / (2 * int64_t(cy)));
      const uint32_t p = icon.argb[size_t(sy) * size_t(icon.width) + size_t(sx)];
      const unsigned a = p >> 24;
      const uint32_t colour = p & 0x00FFFFFF;
      uint32_t out;
      // DI_NORMAL is DI_MASK and DI_IMAGE together, so both bits must be present; a plain nonzero
      // test would catch either one alone.
      if ((diFlags & DI_NORMAL) == DI_NORMAL) {
        if (a == 0) continue;
        const COLORREF d = b->ColorOf(b->Get(px, py));
        const uint32_t dv = Rgb(d);
        // The colour is not premultiplied. Adding 127 rounds the division: colour 200 over 100 at
        // alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
        auto mix = [&](int shift) { return (((colour >> shift) & 0xFF) * a + ((dv >> shift) & 0xFF) * (255 - a) + 127) / 255; };
        out = mix(16) << 16 | mix(8) << 8 | mix(0);
      } else if (diFlags & DI_MASK) {
        if (a == 0) continue;
        out = 0;
      } else if (diFlags & DI_IMAGE) {
        // The image alone ignores coverage: transparent pixels are painted black, not skipped.
        out = a ? colour : 0;
      } else {
        continue;
      }
      b->Put(px, py, b->Nearest(RGB(out >> 16, (out >> 8) & 0xFF, out & 0xFF)));
    }
  return TRUE;
}

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) { return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL); }

}  // extern "C"

// ---- PNG ----

namespace {

// The rectangle is not clipped here, so it must lie within the bitmap; an empty one fails and
// leaves the picture as it was. Pixels come out row by row as 0xRRGGBB.
bool PixelsOf(const Bitmap& b, const RECT& r, Stand::Gdi::Picture* p) {
  if (r.right <= r.left || r.bottom <= r.top) return false;
  p->width = r.right - r.left;
  p->height = r.bottom - r.top;
  p->pixels.resize(size_t(p->width) * size_t(p->height));
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      p->pixels[size_t(y - r.top) * size_t(p->width) + size_t(x - r.left)] = Rgb(b.ColorOf(b.Get(x, y)));
  return true;
}

bool WritePng(const Stand::Gdi::Picture& p, const std::string& path) {
  // Rows are packed without padding, matching the stride of width * 3 passed to libpng; p.pixels
  // must hold width * height values.
  std::vector<BYTE> rgb(size_t(p.width) * size_t(p.height) * 3);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    rgb[3 * i] = BYTE(p.pixels[i] >> 16);
    rgb[3 * i + 1] = BYTE(p.pixels[i] >> 8);
    rgb[3 * i + 2] = BYTE(p.pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(p.width);
  image.height = png_uint_32(p.height);
  image.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), p.width * 3, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace

namespace Stand::Gdi {

bool Capture(HBITMAP bitmap, Picture* picture) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Bitmap* b = FindBitmap(bitmap);
  return b && picture && PixelsOf(*b, RECT{0, 0, b->width, b->height}, picture);
}

bool Capture(HDC dc, Picture* picture) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Dc* d = FindDc(dc);
  Bitmap* b = d ? TargetOf(*d) : nullptr;
  if (!b || !picture) return false;
  // A surface context is captured only within its clip rectangle, while other contexts give the
  // whole bitmap.
  const RECT r = d->kind == DcKind::Surface ? ClipOf(*d) : RECT{0, 0, b->width, b->height};
  return PixelsOf(*b, r, picture);
}

bool SavePng(HDC dc, const std::string& path) {
  Picture p;
  // Capture has released the lock by the time the file is written.
  return Capture(dc, &p) && WritePng(p, path);
}

bool SavePng(HBITMAP bitmap, const std::string& path) {
  Picture p;
  return Capture(bitmap, &p) && WritePng(p, path);
}

bool SavePng(HWND window, const std::string& path) {
  Stand::Surface::Target t;
  if (!Stand::Surface::Locate(window, &t) || !t.pixels) return false;
  // A view over the surface's own pixels; nothing is copied until PixelsOf runs.
  Bitmap view;
  view.width = t.width;
  view.height = t.height;
  view.bpp = 32;
  view.stride = 4 * t.width;
  view.bits = reinterpret_cast<BYTE*>(t.pixels);
  RECT r = t.windowRect;
  // A window may reach past the surface, so the rectangle is cut to it; one entirely outside
  // becomes empty and PixelsOf returns false.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, view.width);
  r.bottom = std::min<LONG>(r.bottom, view.height);
  Picture p;
  return PixelsOf(view, r, &p) && WritePng(p, path);
}

bool LoadPng(const std::string& path, Picture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!picture || !png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  // The limits cap the buffer below at 16384 * 16384 * 3 = 805306368 bytes and keep the int stride
  // in range.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return false;
  }
  std::vector<BYTE> rgb(size_t(image.width) * image.height * 3);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), int(image.width * 3), nullptr)) {
    png_image_free(&image);
    return false;
  }
  // The picture is changed only after decoding has succeeded, so a failed load leaves it as it
  // was.
  picture->width = int(image.width);
  picture->height = int(image.height);
  picture->pixels.resize(size_t(image.width) * image.height);
  for (size_t i = 0; i < picture->pixels.size(); ++i)
    picture->pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

HBITMAP LoadBitmapImage(HINSTANCE instance, LPCWSTR name, int cx, int cy, UINT flags) {
  return LoadBmp(instance, name, cx, cy, flags);
}

}  // namespace Stand::Gdi
