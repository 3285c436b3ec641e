// Raster objects and contexts: bitmaps, pens, brushes, palettes, regions,
// icons, the stock objects, memory/surface/desktop contexts and their
// state. Printer contexts keep their own table (print_dc.cpp); the calls
// both kinds answer dispatch here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gdi_fonts.h"
#include "raster.h"
#include "stand/machine.h"
#include "stand/surface.h"
#include "win/kernel.h"
#include "win/text.h"

// The window system's desktop, when it is loaded (it is an area of its own
// that draws through this one, so it is not linked here).
extern "C" HWND GetDesktopWindow(void) __attribute__((weak));

namespace Stand::Raster {

namespace {

// Stock handles are this base plus the stock index, so a handle can be worked out without a
// lookup. WHITE_BRUSH has index 0, and the nonzero base keeps its handle from being null.
constexpr ULONG_PTR kStockBase = 0x0900'0000;
// One past DC_PEN, the highest stock index (19). Stock refuses an index at or above it.
constexpr int kStockCount = 20;
HDC const kDesktop = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x0D0C));
// Lies 0x100 past the base, out of reach of the indices that Stock accepts, so the stock bitmap is
// handed out through StockBitmap and not by number.
HBITMAP const kStockBitmap = reinterpret_cast<HBITMAP>(kStockBase + 0x100);

HGDIOBJ StockHandle(int i) { return reinterpret_cast<HGDIOBJ>(kStockBase + ULONG_PTR(i)); }

// Replaces the desktop context with a fresh one, which ends the life of the previous Dc. It builds
// handles with StockHandle and not Stock, because Stock looks the object up through Objects(),
// whose static table is still being made when this first runs.
void ResetDesktop(Table& t) {
  auto dc = std::make_unique<Dc>();
  dc->kind = DcKind::Desktop;
  dc->dpiX = dc->dpiY = t.dpi;
  dc->s.pen = static_cast<HPEN>(StockHandle(BLACK_PEN));
  dc->s.brush = static_cast<HBRUSH>(StockHandle(WHITE_BRUSH));
  dc->s.font = Stand::GdiFonts::DefaultFont();
  dc->s.palette = static_cast<HPALETTE>(StockHandle(DEFAULT_PALETTE));
  t.dcs[kDesktop] = std::move(dc);
}

// Fills the table with the stock objects. It works only on the `t` it is given, since Objects()
// cannot be called again until its initialiser has returned.
void MakeStock(Table& t) {
  auto brush = [&](int i, COLORREF c, int style) {
    Object o{Stand::Gdi::Kind::Brush};
    o.stock = true;
    o.brush.style = style;
    o.brush.color = c;
    // Marks the one brush whose colour is not its own: CurrentBrush replaces it with the colour
    // kept by the context.
    o.brush.dcBrush = i == DC_BRUSH;
    t.objects[StockHandle(i)] = std::move(o);
  };
  auto pen = [&](int i, COLORREF c, int style) {
    Object o{Stand::Gdi::Kind::Pen};
    o.stock = true;
    o.pen.style = style;
    o.pen.color = c;
    o.pen.dcPen = i == DC_PEN;
    t.objects[StockHandle(i)] = std::move(o);
  };
  brush(WHITE_BRUSH, RGB(255, 255, 255), BS_SOLID);
  brush(LTGRAY_BRUSH, RGB(192, 192, 192), BS_SOLID);
  brush(GRAY_BRUSH, RGB(128, 128, 128), BS_SOLID);
  brush(DKGRAY_BRUSH, RGB(64, 64, 64), BS_SOLID);
  brush(BLACK_BRUSH, RGB(0, 0, 0), BS_SOLID);
  brush(NULL_BRUSH, 0, BS_NULL);
  brush(DC_BRUSH, RGB(255, 255, 255), BS_SOLID);
  pen(WHITE_PEN, RGB(255, 255, 255), PS_SOLID);
  pen(BLACK_PEN, RGB(0, 0, 0), PS_SOLID);
  pen(NULL_PEN, 0, PS_NULL);
  pen(DC_PEN, RGB(0, 0, 0), PS_SOLID);
  Object pal{Stand::Gdi::Kind::Palette};
  pal.stock = true;
  // The default palette's twenty static colours.
  const BYTE statics[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                               {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                               {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                               {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  // The fourth member of PALETTEENTRY is its flags, left at 0.
  for (const auto& c : statics) pal.palette.entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
  t.objects[StockHandle(DEFAULT_PALETTE)] = std::move(pal);
  Object bmp{Stand::Gdi::Kind::Bitmap};
  bmp.stock = true;
  // One monochrome pixel, the bitmap a memory context holds until another is selected. NewBitmap
  // does not touch the object table, so it can be called here.
  bmp.bitmap = NewBitmap(1, 1, 1, false, true);
  t.objects[kStockBitmap] = std::move(bmp);
}

}  // namespace

// Makes the table on first use and returns the same one from then on. It takes no lock itself:
// callers lock `lock` before they read or change the contents. The mutex is not recursive, so a
// function that locks must not be called with the lock already held.
Table& Objects() {
  static Table* t = [] {
    auto* table = new Table;  // reachable for the process's life
    MakeStock(*table);
    ResetDesktop(*table);
    // The reset puts back the failure count, the resolution and the desktop context. Other
    // contexts and objects stay in the table, so their handles still work afterwards.
    Stand::RegisterReset("gdi raster", [table] {
      std::lock_guard<std::mutex> g(table->lock);
      table->failCompatible = 0;
      table->dpi = 96;
      ResetDesktop(*table);
    });
    return table;
  }();
  return *t;
}

// Gives the pixel as stored: a colour index up to 8 bits per pixel, else 0x00RRGGBB. Neither `x`
// nor `y` is checked, so callers keep them inside the bitmap.
uint32_t Bitmap::Get(int x, int y) const {
  const BYTE* row = Row(y);
  switch (bpp) {
    // The leftmost pixel is the highest bit. For x = 10 this reads byte 1 and shifts by 7 - 2 = 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // An even x is in the high half of its byte, an odd x in the low half.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default: {
      const BYTE* p = row + 4 * x;
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
  }
}

// Counterpart of Get, taking the same raw form and likewise without a range check. Below 8 bits
// per pixel it rewrites only the bits of its own pixel, so the neighbours in the byte survive.
void Bitmap::Put(int x, int y, uint32_t raw) {
  BYTE* row = Row(y);
  switch (bpp) {
    case 1: {
      const BYTE bit = BYTE(0x80 >> (x & 7));
      // Nonzero raw values set the bit, whatever their size. For x = 10 the mask is 0x80 >> 2 =
      // 0x20 in byte 1.
      row[x >> 3] = raw ? BYTE(row[x >> 3] | bit) : BYTE(row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      BYTE& b = row[x >> 1];
      b = (x & 1) ? BYTE((b & 0xF0) | (raw & 0xF)) : BYTE((b & 0x0F) | ((raw & 0xF) << 4));
      break;
    }
    case 8: row[x] = BYTE(raw); break;
    case 24:
      row[3 * x] = BYTE(raw);
      row[3 * x + 1] = BYTE(raw >> 8);
      row[3 * x + 2] = BYTE(raw >> 16);
      break;
    default: {
      BYTE* p = row + 4 * x;
      // Blue comes first in memory: 0x112233 is stored as 33 22 11 00. The fourth byte is cleared,
      // so whatever it held before is lost.
      p[0] = BYTE(raw);
      p[1] = BYTE(raw >> 8);
      p[2] = BYTE(raw >> 16);
      p[3] = 0;
    }
  }
}

// Turns a raw pixel into a COLORREF, which has red in its low byte where the raw form has blue.
// Raw 0xFF8000 becomes RGB(255, 128, 0), that is 0x000080FF. An index past the colour table gives
// black.
COLORREF Bitmap::ColorOf(uint32_t raw) const {
  if (!Indexed()) return RGB((raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF);
  if (raw >= table.size()) return 0;
  const RGBQUAD& q = table[raw];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// The raw value to store for a colour: the exact 0x00RRGGBB without a colour table, else the index
// with the smallest squared distance. On a black and white table RGB(100, 100, 100) is 30000 from
// black and 72075 from white, so it gives 0.
uint32_t Bitmap::Nearest(COLORREF c) const {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (!Indexed()) return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  uint32_t best = 0;
  // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry is
  // taken at least for a start. An empty table leaves index 0.
  int bestDistance = 1 << 30;
  for (size_t i = 0; i < table.size(); ++i) {
    const int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when two entries are equally near.
    if (d < bestDistance) bestDistance = d, best = uint32_t(i);
  }
  return best;
}

// Bytes in a row of pixels, rounded up to `align` bytes; 0 stands for a width that is not usable,
// and callers test for it. Five pixels of 24 bits are 120 bits: with align 4 that is (120 + 31) /
// 32 = 4 units, so 16 bytes.
size_t RowBytes(int64_t width, int bpp, int align) {
  if (width <= 0 || width > 0x7FFF'FFFF) return 0;
  // The product is taken in 64 bits, as a width near the limit times 32 would overflow an int.
  const int64_t bits = width * bpp;
  const int64_t unit = align * 8;
  const int64_t bytes = (bits + unit - 1) / unit * align;
  return size_t(bytes);
}

std::unique_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool dib, bool topDown) {
  // Beyond a quarter gigabyte of pixels is out of memory here.
  constexpr size_t kLimit = size_t(256) << 20;
  // DIB rows are padded to 4 bytes, those of other bitmaps to 2. Ten monochrome pixels take 4
  // bytes a row in the first case and 2 in the second.
  const size_t row = RowBytes(width, bpp, dib ? 4 : 2);
  // Dividing the limit avoids a product that could overflow. 8192 x 8192 at 32 bits has rows of
  // 32768 bytes and just fits, since 268435456 / 32768 is 8192; one row more gives null.
  if (!row || height <= 0 || size_t(height) > kLimit / row) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  b->stride = int(row);
  b->dibSection = dib;
  b->topDown = topDown;
  b->own.assign(row * size_t(height), 0);
  // `bits` points into `own`, so `own` must not be resized or reassigned without setting `bits`
  // again.
  b->bits = b->own.data();
  // Index 0 is black and 1 is white. Another indexed depth leaves here with an empty table, and
  // ColorOf gives black for its pixels until the table is filled.
  if (bpp == 1) b->table = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  return b;
}

// Needs the table lock held. The pointer leads into the table itself, so it must not be used after
// the object is erased or the lock is released.
Object* FindObject(HGDIOBJ h) {
  auto it = Objects().objects.find(h);
  return it == Objects().objects.end() ? nullptr : &it->second;
}

Dc* FindDc(HDC h) {
  auto it = Objects().dcs.find(h);
  return it == Objects().dcs.end() ? nullptr : it->second.get();
}

// Also checks the kind, so a handle of a pen or brush gives null just as an unknown one does.
Bitmap* FindBitmap(HBITMAP h) {
  Object* o = FindObject(h);
  return o && o->kind == Stand::Gdi::Kind::Bitmap ? o->bitmap.get() : nullptr;
}

// Takes its handle from the same counter as AddDc, which keeps object and context handles apart.
// That lets GetObjectType look one value up in both tables. The caller holds the lock.
HGDIOBJ AddObject(Object object) {
  Table& t = Objects();
  HGDIOBJ h = reinterpret_cast<HGDIOBJ>(t.next++);
  t.objects[h] = std::move(object);
  return h;
}

HDC AddDc(std::unique_ptr<Dc> dc) {
  Table& t = Objects();
  HDC h = reinterpret_cast<HDC>(t.next++);
  t.dcs[h] = std::move(dc);
  return h;
}

// Reads the table without locking, because FreshDc calls it with the lock already held. Fonts are
// answered first, as they live in GdiFonts and not in this table.
HGDIOBJ Stock(int index) {
  if (index == SYSTEM_FONT || index == DEVICE_DEFAULT_FONT || index == ANSI_VAR_FONT || index == ANSI_FIXED_FONT ||
      index == OEM_FIXED_FONT || index == SYSTEM_FIXED_FONT)
    return Stand::GdiFonts::DefaultFont();
  if (index == DEFAULT_GUI_FONT) return Stand::GdiFonts::GuiFont();
  // The lookup also turns away indices inside the range for which MakeStock made nothing.
  if (index < 0 || index >= kStockCount || !FindObject(StockHandle(index))) return nullptr;
  return StockHandle(index);
}

HBITMAP StockBitmap() { return kStockBitmap; }

// A window context's surface as it is now: its pixels, the client origin
// and the visible part of the client area.
bool Relocate(Dc& dc) {
  Stand::Surface::Target t;
  // On failure the context is left as it was, with the view, origin and clip of the last
  // successful call.
  if (!Stand::Surface::Locate(dc.window, &t) || !t.pixels || t.width <= 0 || t.height <= 0) return false;
  // The view is made once and then refilled, so its address stays the same between calls while its
  // size and pixel pointer may change.
  if (!dc.view) dc.view = std::make_unique<Bitmap>();
  Bitmap& v = *dc.view;
  v.width = t.width;
  v.height = t.height;
  v.bpp = 32;
  v.stride = 4 * t.width;
  v.topDown = true;
  // Borrowed from the surface and not copied: drawing through the view lands in the window's own
  // pixels.
  v.bits = reinterpret_cast<BYTE*>(t.pixels);
  dc.origin = POINT{t.clientRect.left, t.clientRect.top};
  dc.baseClip = t.visible;
  return true;
}

// The bitmap a context draws on. A window context is located anew on each call, since its surface
// may have moved or changed size; the cast is there because that refreshes the cached view even
// through a const context. Info and desktop contexts have none and give null.
Bitmap* TargetOf(const Dc& dc) {
  if (dc.kind == DcKind::Window) return Relocate(const_cast<Dc&>(dc)) ? dc.view.get() : nullptr;
  if (dc.kind == DcKind::Surface) return dc.view.get();
  if (dc.kind == DcKind::Memory) return FindBitmap(dc.s.bitmap);
  return nullptr;
}

// The drawable area in pixels of the target: the base clip, cut to the bitmap and then to the
// selected clip. Base {10, 10, 200, 100} on a 150 x 80 bitmap with clip {50, 0, 120, 60} gives
// {50, 10, 120, 60}.
RECT ClipOf(const Dc& dc) {
  // Must come before `baseClip` is read, because for a window context this call is what updates
  // it.
  const Bitmap* b = TargetOf(dc);
  if (!b) return RECT{0, 0, 0, 0};
  RECT r = dc.kind == DcKind::Surface || dc.kind == DcKind::Window ? dc.baseClip : RECT{0, 0, b->width, b->height};
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, b->width);
  r.bottom = std::min<LONG>(r.bottom, b->height);
  if (dc.s.hasClip) {
    r.left = std::max(r.left, dc.s.clip.left);
    r.top = std::max(r.top, dc.s.clip.top);
    r.right = std::min(r.right, dc.s.clip.right);
    r.bottom = std::min(r.bottom, dc.s.clip.bottom);
  }
  // Rectangles that do not meet leave right below left. Pulling the edge back gives an empty
  // rectangle, so callers do not see a negative width.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Shifts a logical point by the origins alone; the world transform is not applied here but carried
// by MappingOf. With x = 10, window origin 4, viewport origin 100 and context origin 20 the result
// is 126.
POINT ToDevice(const Dc& dc, int x, int y) {
  return POINT{LONG(x - dc.s.windowOrg.x + dc.s.viewportOrg.x + dc.origin.x),
               LONG(y - dc.s.windowOrg.y + dc.s.viewportOrg.y + dc.origin.y)};
}

Stand::Paths::Mapping MappingOf(const Dc& dc) {
  Stand::Paths::Mapping m;
  m.world = dc.s.geo.world;
  // Converting the first term makes the whole sum a double, so large origins cannot overflow a
  // LONG.
  m.ox = double(dc.s.viewportOrg.x) - dc.s.windowOrg.x + dc.origin.x;
  m.oy = double(dc.s.viewportOrg.y) - dc.s.windowOrg.y + dc.origin.y;
  return m;
}

// Copies the selected brush for drawing; false means there is nothing to fill with, and `out` is
// then untouched. The copy lets the context's own colour replace that of DC_BRUSH without changing
// the stock object, which contexts share.
bool CurrentBrush(const Dc& dc, Brush* out) {
  Object* o = FindObject(dc.s.brush);
  if (!o || o->kind != Stand::Gdi::Kind::Brush || o->brush.style == BS_NULL) return false;
  *out = o->brush;
  if (out->dcBrush) out->color = dc.s.dcBrush;
  return true;
}

// The same for the pen: a null pen gives false, and DC_PEN takes its colour from the context.
bool CurrentPen(const Dc& dc, Pen* out) {
  Object* o = FindObject(dc.s.pen);
  if (!o || o->kind != Stand::Gdi::Kind::Pen || o->pen.style == PS_NULL) return false;
  *out = o->pen;
  if (out->dcPen) out->color = dc.s.dcPen;
  return true;
}

}  // namespace Stand::Raster

namespace Stand::Paths {

bool Position(HDC hdc, POINT* get, const POINT* set) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::Position(hdc, get, set);
  Stand::Raster::Table& t = Stand::Raster::Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Stand::Raster::Dc* dc = Stand::Raster::FindDc(hdc);
  if (!dc) return false;
  // Read before the write, so a call with both pointers gets the previous position.
  if (get) *get = dc->s.position;
  if (set) dc->s.position = *set;
  return true;
}

}  // namespace Stand::Paths

using namespace Stand::Raster;
using Stand::Gdi::Kind;

namespace {

// A context with the default objects selected. The caller holds the table lock, since Stock reads
// the table, and gives the result a handle with AddDc.
std::unique_ptr<Dc> FreshDc(DcKind kind, int dpi) {
  auto dc = std::make_unique<Dc>();
  dc->kind = kind;
  dc->dpiX = dc->dpiY = dpi;
  dc->s.pen = static_cast<HPEN>(Stock(BLACK_PEN));
  dc->s.brush = static_cast<HBRUSH>(Stock(WHITE_BRUSH));
  dc->s.font = Stand::GdiFonts::DefaultFont();
  dc->s.palette = static_cast<HPALETTE>(Stock(DEFAULT_PALETTE));
  // Memory contexts start on the shared 1 x 1 monochrome bitmap. Its `selectedIn` is not set, so
  // many contexts can hold it at once.
  if (kind == DcKind::Memory) dc->s.bitmap = StockBitmap();
  return dc;
}

// A raster context's colour setter or getter; printer contexts answer
// through their own.
template <class F>
auto WithDc(HDC hdc, F f, decltype(f(*static_cast<Dc*>(nullptr))) failed) {
  Table& t = Objects();
  // Held while `f` runs, so `f` must not call a function that takes this lock, such as GetRgnBox
  // or SelectObject. Calls that also serve printer contexts check for one before coming here.
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failed;
  }
  return f(*dc);
}

// The viewport, window and brush origins: set answering the previous one,
// and read.
BOOL SwapOrigin(HDC hdc, POINT DcState::*origin, int x, int y, LPPOINT lppt) {
  return WithDc(
      hdc,
      [&](Dc& dc) {
        // The old origin is handed out before it is overwritten; `lppt` may be null when the
        // caller does not want it.
        if (lppt) *lppt = dc.s.*origin;
        dc.s.*origin = POINT{x, y};
        return TRUE;
      },
      FALSE);
}

BOOL ReadOrigin(HDC hdc, POINT DcState::*origin, LPPOINT lppt) {
  return WithDc(
      hdc,
      [&](Dc& dc) {
        // Fails without setting an error code; only an unknown handle sets one.
        if (!lppt) return FALSE;
        *lppt = dc.s.*origin;
        return TRUE;
      },
      FALSE);
}

// Whether some raster context, the desktop's included, has the object selected at present. It
// walks the whole context table and needs the lock held.
bool Selected(HGDIOBJ h) {
  for (const auto& [hdc, dc] : Objects().dcs) {
    const DcState& s = dc->s;
    if (s.bitmap == h || s.pen == h || s.brush == h || s.font == h || s.palette == h) return true;
  }
  return false;
}

int DisplayCaps(const Dc& dc, int index) {
  // Null for desktop and info contexts, which is why the monochrome tests below check it first.
  const Bitmap* target = TargetOf(dc);
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Width in millimetres from pixels and resolution, at 25.4 mm to the inch with both sides
    // scaled by ten to stay in integers. At 96 dpi it is 1920 * 254 / 960 = 508.
    case HORZSIZE: return MulDiv(1920, 254, dc.dpiX * 10);
    // At 96 dpi this is 285.75, which MulDiv rounds to 286.
    case VERTSIZE: return MulDiv(1080, 254, dc.dpiY * 10);
    case HORZRES: return 1920;
    case VERTRES: return 1080;
    // A memory context follows its bitmap: 1 bit with a monochrome one selected, as in a newly
    // made context, else 32.
    case BITSPIXEL: return dc.kind == DcKind::Memory && target && target->Mono() ? 1 : 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return dc.kind == DcKind::Memory && target && target->Mono() ? 2 : -1;
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the 36 by 36 aspect above: the root of 2592 is about 50.9.
    case ASPECTXY: return 51;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_FLOODFILL | RC_STRETCHDIB;
    case LOGPIXELSX: return dc.dpiX;
    case LOGPIXELSY: return dc.dpiY;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

// Must equal kDesktop, the key under which ResetDesktop stores the context.
HDC DesktopDc() { return reinterpret_cast<HDC>(static_cast<uintptr_t>(0x0D0C)); }

// How many of the next GetDC calls are still to fail. Guarded by the table lock.
int gFailGetDC = 0;

}  // namespace

namespace Stand::Gdi {

// Makes the next `count` calls of GetDC return null; 0 or less ends that.
void FailGetDC(int count) {
  std::lock_guard<std::mutex> g(Objects().lock);
  gFailGetDC = count;
}

// Makes the next `count` calls of CreateCompatibleBitmap fail as if out of memory.
void FailCreateCompatibleBitmap(int count) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Objects().failCompatible = count;
}

void SetScreenDpi(int dpi) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  // Zero and negative values fall back to 96, which keeps the divisors in DisplayCaps positive.
  t.dpi = dpi > 0 ? dpi : 96;
  Dc* desktop = FindDc(DesktopDc());
  // Only the desktop context follows the change. Contexts that exist already keep the resolution
  // they were given when made.
  if (desktop) desktop->dpiX = desktop->dpiY = t.dpi;
}

int ScreenDpi() {
  std::lock_guard<std::mutex> g(Objects().lock);
  return Objects().dpi;
}

// Counts what callers have created and not yet freed. Stock objects and the desktop context are
// left out, since they are there from the start. Fonts are counted by GdiFonts, so that is asked
// before this lock is taken.
int LiveObjects(Kind kind) {
  if (kind == Kind::Font) return Stand::GdiFonts::Count();
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  int n = 0;
  if (kind == Kind::Dc) {
    for (const auto& [h, dc] : t.dcs) n += dc->kind != DcKind::Desktop;
    return n;
  }
  for (const auto& [h, o] : t.objects) n += o.kind == kind && !o.stock;
  return n;
}

HDC CreateSurfaceDC(const Surface& surface, POINT origin, const RECT& clip) {
  // A row must hold at least `width` pixels of 4 bytes: a surface 100 wide needs a stride of 400
  // or more.
  if (!surface.bits || surface.width <= 0 || surface.height <= 0 || surface.stride < 4 * surface.width) return nullptr;
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  auto dc = FreshDc(DcKind::Surface, t.dpi);
  auto view = std::make_unique<Bitmap>();
  view->width = surface.width;
  view->height = surface.height;
  view->bpp = 32;
  view->stride = surface.stride;
  view->topDown = true;
  // The pixels are not copied, so the caller's buffer has to outlive the context.
  view->bits = surface.bits;
  dc->view = std::move(view);
  dc->origin = origin;
  dc->baseClip = clip;
  return AddDc(std::move(dc));
}

// Returns the resolver that was installed before, so a caller can put it back later.
std::function<bool(HICON, IconImage*)> SetIconResolver(std::function<bool(HICON, IconImage*)> resolver) {
  std::lock_guard<std::mutex> g(Objects().lock);
  return std::exchange(Objects().icons, std::move(resolver));
}

}  // namespace Stand::Gdi

extern "C" {

HDC GetDC(HWND hWnd) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  // Tested before the window is looked at, so a planned failure is used up by whichever call comes
  // next.
  if (gFailGetDC > 0) {
    --gFailGetDC;
    return nullptr;
  }
  // The screen has a single shared context. It is not created here, and ReleaseDC and DeleteDC
  // leave it in place.
  if (!hWnd) return DesktopDc();
  auto dc = FreshDc(DcKind::Window, t.dpi);
  dc->window = hWnd;
  dc->releasable = true;
  // Tried now so that a window without a usable surface fails here and not at the first drawing
  // call. The new context has no handle yet and is simply dropped.
  if (!Relocate(*dc)) {
    // The desktop has no surface of its own: its context is the screen's.
    if (GetDesktopWindow && hWnd == GetDesktopWindow()) return DesktopDc();
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return nullptr;
  }
  return AddDc(std::move(dc));
}

int ReleaseDC(HWND, HDC hDC) {
  // Answers success without freeing, because other callers may hold the same handle.
  if (hDC == DesktopDc()) return 1;
  // Drops the path kept for this handle outside the table, which erasing the context would not
  // reach.
  Stand::Paths::Forget(hDC);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hDC);
  // Only contexts marked by GetDC are freed here; other kinds answer 0 and stay.
  if (!dc || !dc->releasable) return 0;
  t.dcs.erase(hDC);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  const bool printer = hdc && Stand::PrintDc::Is(hdc);
  int dpiX = 0, dpiY = 0;
  // The printer's resolution is read before the table lock is taken.
  if (printer) {
    Stand::PrintDc::Caps(hdc, LOGPIXELSX, &dpiX);
    Stand::PrintDc::Caps(hdc, LOGPIXELSY, &dpiY);
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* base = nullptr;
  // `base` is looked up only for a handle that is neither null nor a printer's. A null handle is
  // valid and means the screen, with its resolution.
  if (hdc && !printer && !(base = FindDc(hdc))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = FreshDc(DcKind::Memory, t.dpi);
  if (printer) {
    dc->dpiX = dpiX;
    dc->dpiY = dpiY;
    dc->printer = hdc;
  } else if (base) {
    dc->dpiX = base->dpiX;
    dc->dpiY = base->dpiY;
    // Passed on, so a memory context made from another one that belongs to a printer still refers
    // to that printer.
    dc->printer = base->printer;
  }
  return AddDc(std::move(dc));
}

// For the name DISPLAY, in either case, gives a context that answers queries but has no bitmap to
// draw on. Other names go to the printer side; the port is not used.
HDC CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
  if (pszDriver && Stand::GdiFonts::SameNoCase(pszDriver, u"DISPLAY")) {
    Table& t = Objects();
    std::lock_guard<std::mutex> g(t.lock);
    return AddDc(FreshDc(DcKind::Info, t.dpi));
  }
  return Stand::PrintDc::CreateIC(pszDriver, pszDevice, pdm);
}

BOOL DeleteDC(HDC hdc) {
  if (hdc != DesktopDc()) Stand::Paths::Forget(hdc);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::DeleteDC(hdc);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc || dc->kind == DcKind::Desktop) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Frees the bitmap from this context. Otherwise SelectObject would go on refusing it elsewhere
  // and DeleteObject would not delete it.
  if (Bitmap* b = FindBitmap(dc->s.bitmap)) b->selectedIn = nullptr;
  t.dcs.erase(hdc);
  return TRUE;
}

// Asks in three steps: the printer table, then the raster context itself, and last the printer
// that a memory context was made for.
int GetDeviceCaps(HDC hdc, int index) {
  int value = 0;
  if (Stand::PrintDc::Caps(hdc, index, &value)) return value;
  HDC printer = nullptr;
  {
    Table& t = Objects();
    std::lock_guard<std::mutex> g(t.lock);
    Dc* dc = FindDc(hdc);
    if (!dc) return 0;
    if (!dc->printer) return DisplayCaps(*dc, index);
    printer = dc->printer;
    // A memory context made for a printer has its own copy of the resolution, so these two need no
    // call to the printer.
    if (index == LOGPIXELSX) return dc->dpiX;
    if (index == LOGPIXELSY) return dc->dpiY;
  }
  // Reached after the block above has released the table lock.
  return Stand::PrintDc::Caps(printer, index, &value) ? value : 0;
}

namespace {

int SaveState(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SaveDC(hdc);
  return WithDc(
      hdc,
      [](Dc& dc) {
        dc.saved.push_back(dc.s);
        // The level just saved, counted from 1, so that 0 is free to mean failure.
        return int(dc.saved.size());
      },
      0);
}

// Restores the state of `nSavedDC`; `*restored` the level it was (1 the oldest).
BOOL RestoreState(HDC hdc, int nSavedDC, int* restored) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::RestoreDC(hdc, nSavedDC, restored);
  return WithDc(
      hdc,
      [&](Dc& dc) -> BOOL {
        const int n = int(dc.saved.size());
        // Negative values count back from the newest. With three saved, -1 is level 3 and -3 is
        // level 1; 0 stays 0 and is refused below.
        const int level = nSavedDC < 0 ? n + 1 + nSavedDC : nSavedDC;
        *restored = level;
        if (level < 1 || level > n) return FALSE;
        // Copied first, because the resize on the next line destroys the stored state.
        DcState s = dc.saved[size_t(level - 1)];
        // Drops the chosen level together with the newer ones: going back to level 2 of 3 leaves
        // one saved.
        dc.saved.resize(size_t(level - 1));
        // The bitmap selected now goes back to its selection.
        if (s.bitmap != dc.s.bitmap) {
          Bitmap* now = FindBitmap(dc.s.bitmap);
          Bitmap* then = FindBitmap(s.bitmap);
          if (then && then->selectedIn && s.bitmap != StockBitmap()) return FALSE;
          if (now && dc.s.bitmap != StockBitmap()) now->selectedIn = nullptr;
          if (then && s.bitmap != StockBitmap()) then->selectedIn = nullptr;
        }
        dc.s = s;
        return TRUE;
      },
      FALSE);
}

}  // namespace

// The path goes with the rest of the state.
int SaveDC(HDC hdc) {
  const int level = SaveState(hdc);
  // Filed under the same level number, so that RestoreDC can find the path that belongs to the
  // state.
  if (level > 0) Stand::Paths::Save(hdc, level);
  return level;
}

BOOL RestoreDC(HDC hdc, int nSavedDC) {
  int level = 0;
  // `level` comes back as an absolute number even if the caller passed a negative one. The path is
  // touched only once the state has been restored.
  if (!RestoreState(hdc, nSavedDC, &level)) return FALSE;
  Stand::Paths::Restore(hdc, level);
  return TRUE;
}

int SetMapMode(HDC hdc, int iMode) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetMapMode(hdc, iMode);
  return WithDc(
      hdc,
      [&](Dc& dc) {
        // The mode is answered but not stored, since the one accepted value is the text mapping.
        const int old = dc.s.mapMode;
        if (iMode != MM_TEXT) return 0;  // only text mapping: logical units are pixels
        return old;
      },
      0);
}

int GetMapMode(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetMapMode(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.mapMode; }, 0);
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  const POINT to{x, y};
  // The flag picks the viewport origin; SetWindowOrgEx passes false for the window origin.
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SwapOrigin(hdc, true, &to, lppt);
  return SwapOrigin(hdc, &DcState::viewportOrg, x, y, lppt);
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt) {
  // Passing null for the new origin makes this a read, so the output pointer has to be checked
  // here.
  if (Stand::PrintDc::Is(hdc)) return lppt ? Stand::PrintDc::SwapOrigin(hdc, true, nullptr, lppt) : FALSE;
  return ReadOrigin(hdc, &DcState::viewportOrg, lppt);
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  const POINT to{x, y};
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SwapOrigin(hdc, false, &to, lppt);
  return SwapOrigin(hdc, &DcState::windowOrg, x, y, lppt);
}

BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppt) {
  if (Stand::PrintDc::Is(hdc)) return lppt ? Stand::PrintDc::SwapOrigin(hdc, false, nullptr, lppt) : FALSE;
  return ReadOrigin(hdc, &DcState::windowOrg, lppt);
}

namespace {

// Logical and device points of a context, through the world transform and
// the origins (not a window context's client origin: device points of a
// window context are client pixels), rounded to the nearest.
BOOL MapPoints(HDC hdc, LPPOINT lppt, int c, bool toDevice) {
  // A count of zero succeeds even with a null pointer, as there is nothing to convert.
  if (c < 0 || (c > 0 && !lppt)) return FALSE;
  Stand::Paths::Mapping m;
  if (Stand::PrintDc::Is(hdc)) {
    if (!Stand::PrintDc::MappingOf(hdc, &m)) return FALSE;
  } else {
    Table& t = Objects();
    std::lock_guard<std::mutex> g(t.lock);
    Dc* dc = FindDc(hdc);
    if (!dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    m = MappingOf(*dc);
    // MappingOf includes the context's origin; taking it off again leaves points relative to the
    // client area.
    m.ox -= dc->origin.x;
    m.oy -= dc->origin.y;
  }
  Stand::Paths::Matrix device = m.world, used = device;
  // The origins are added to the matrix's own shift, so they act after the world transform. With
  // no transform, window origin 10 and viewport origin 50, the shift is 40: logical 5 becomes
  // device 45, and the inverse leads back.
  device.dx += m.ox;
  device.dy += m.oy;
  used = device;
  // A world transform that cannot be inverted fails before a point is changed.
  if (!toDevice && !device.Inverse(&used)) return FALSE;
  for (int i = 0; i < c; ++i) {
    double x, y;
    used.Apply(lppt[i].x, lppt[i].y, &x, &y);
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The result overwrites the
    // input in place.
    lppt[i] = POINT{LONG(std::lround(x)), LONG(std::lround(y))};
  }
  return TRUE;
}

}  // namespace

BOOL LPtoDP(HDC hdc, LPPOINT lppt, int c) { return MapPoints(hdc, lppt, c, true); }

BOOL DPtoLP(HDC hdc, LPPOINT lppt, int c) { return MapPoints(hdc, lppt, c, false); }

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetCurrentObject(hdc, type);
  return WithDc(
      hdc,
      [&](Dc& dc) -> HGDIOBJ {
        switch (type) {
          case OBJ_PEN: return dc.s.pen;
          case OBJ_BRUSH: return dc.s.brush;
          case OBJ_FONT: return dc.s.font;
          case OBJ_PAL: return dc.s.palette;
          // Only memory contexts have a bitmap selected; other kinds answer null.
          case OBJ_BITMAP: return dc.kind == DcKind::Memory ? HGDIOBJ(dc.s.bitmap) : nullptr;
          default: return nullptr;
        }
      },
      nullptr);
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  if (Stand::PrintDc::Is(hdc)) return lppt && Stand::PrintDc::Position(hdc, lppt, nullptr) ? TRUE : FALSE;
  return WithDc(
      hdc,
      [&](Dc& dc) {
        if (!lppt) return FALSE;
        *lppt = dc.s.position;
        return TRUE;
      },
      FALSE);
}

// ---- colours and modes: printer contexts keep theirs ----

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetDCPenColor(hdc, color);
  // The mask drops the top byte, so a stored colour cannot equal CLR_INVALID and the failure value
  // stays unmistakable. The colour shows only while DC_PEN is selected, through CurrentPen.
  return WithDc(
      hdc, [&](Dc& dc) { return std::exchange(dc.s.dcPen, color & 0x00FFFFFF); }, CLR_INVALID);
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetDCBrushColor(hdc, color);
  return WithDc(
      hdc, [&](Dc& dc) { return std::exchange(dc.s.dcBrush, color & 0x00FFFFFF); }, CLR_INVALID);
}

COLORREF GetDCPenColor(HDC hdc) {
  return WithDc(hdc, [](Dc& dc) { return dc.s.dcPen; }, CLR_INVALID);
}

COLORREF GetDCBrushColor(HDC hdc) {
  return WithDc(hdc, [](Dc& dc) { return dc.s.dcBrush; }, CLR_INVALID);
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetTextColor(hdc, color);
  return WithDc(
      hdc, [&](Dc& dc) { return std::exchange(dc.s.textColor, color & 0x00FFFFFF); }, CLR_INVALID);
}

COLORREF GetTextColor(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetTextColor(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.textColor; }, CLR_INVALID);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetBkColor(hdc, color);
  return WithDc(
      hdc, [&](Dc& dc) { return std::exchange(dc.s.bkColor, color & 0x00FFFFFF); }, CLR_INVALID);
}

COLORREF GetBkColor(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetBkColor(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.bkColor; }, CLR_INVALID);
}

int SetBkMode(HDC hdc, int mode) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetBkMode(hdc, mode);
  return WithDc(
      hdc,
      [&](Dc& dc) {
        // A refused mode leaves the old one in force. The 0 returned is neither TRANSPARENT nor
        // OPAQUE, so it cannot be taken for a previous mode.
        if (mode != TRANSPARENT && mode != OPAQUE) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        return std::exchange(dc.s.bkMode, mode);
      },
      0);
}

int GetBkMode(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetBkMode(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.bkMode; }, 0);
}

UINT SetTextAlign(HDC hdc, UINT align) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetTextAlign(hdc, align);
  // Bits outside TA_MASK are dropped without an error. Failure is GDI_ERROR because 0 is a real
  // alignment, left and top.
  return WithDc(
      hdc, [&](Dc& dc) { return std::exchange(dc.s.textAlign, align & TA_MASK); }, UINT(GDI_ERROR));
}

UINT GetTextAlign(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetTextAlign(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.textAlign; }, UINT(GDI_ERROR));
}

int SetROP2(HDC hdc, int rop2) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetROP2(hdc, rop2);
  return WithDc(
      hdc,
      [&](Dc& dc) {
        // The codes run without gaps from R2_BLACK (1) to R2_WHITE (16), so a range test is enough
        // and 0 can stand for failure.
        if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        return std::exchange(dc.s.rop2, rop2);
      },
      0);
}

int GetROP2(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetROP2(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.rop2; }, 0);
}

int SetStretchBltMode(HDC hdc, int mode) {
  return WithDc(
      hdc,
      [&](Dc& dc) {
        if (mode < BLACKONWHITE || mode > HALFTONE) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        return std::exchange(dc.s.stretchMode, mode);
      },
      0);
}

int GetStretchBltMode(HDC hdc) {
  return WithDc(hdc, [](Dc& dc) { return dc.s.stretchMode; }, 0);
}

int SetPolyFillMode(HDC hdc, int mode) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SetPolyFillMode(hdc, mode);
  return WithDc(
      hdc,
      [&](Dc& dc) {
        if (mode != ALTERNATE && mode != WINDING) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        return std::exchange(dc.s.polyFill, mode);
      },
      0);
}

int GetPolyFillMode(HDC hdc) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::GetPolyFillMode(hdc);
  return WithDc(hdc, [](Dc& dc) { return dc.s.polyFill; }, 0);
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SwapOrigin(hdc, &DcState::brushOrg, x, y, lppt);
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT lppt) {
  return ReadOrigin(hdc, &DcState::brushOrg, lppt);
}

// ---- objects ----

HGDIOBJ GetStockObject(int i) {
  // The locking entry to Stock. Code that already holds the lock calls Stock directly.
  std::lock_guard<std::mutex> g(Objects().lock);
  return Stock(i);
}

// Fonts and printer contexts have tables of their own, which are asked before the lock is taken. A
// null or unknown handle ends at 0.
DWORD GetObjectType(HGDIOBJ h) {
  if (h && Stand::GdiFonts::Known(static_cast<HFONT>(h))) return OBJ_FONT;
  if (h && Stand::PrintDc::Is(static_cast<HDC>(h))) return OBJ_DC;
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  if (Dc* dc = FindDc(static_cast<HDC>(h))) return dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
  Object* o = FindObject(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Palette: return OBJ_PAL;
    case Kind::Region: return OBJ_REGION;
    default: return 0;
  }
}

// Copies an object's record, cut to `c` bytes, and returns the number copied; with a null `pv` it
// returns the size needed instead.
int GetObjectW(HANDLE h, int c, LPVOID pv) {
  if (h && Stand::GdiFonts::Known(static_cast<HFONT>(h))) {
    LOGFONTW lf{};
    {
      std::lock_guard<std::mutex> g(Objects().lock);
      if (!FontOf(static_cast<HFONT>(h), Objects().dpi, &lf)) return 0;
    }
    if (!pv) return int(sizeof lf);
    const int n = std::min<int>(c, int(sizeof lf));
    if (n <= 0) return 0;
    std::memcpy(pv, &lf, size_t(n));
    return n;
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Object* o = FindObject(h);
  if (!o || c < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // `c` has been checked not to be negative by now, so the conversion to size_t cannot turn it
  // into a huge length.
  auto give = [&](const void* record, int size) {
    if (!pv) return size;
    const int n = std::min(c, size);
    std::memcpy(pv, record, size_t(n));
    return n;
  };
  switch (o->kind) {
    case Kind::Bitmap: {
      const Bitmap& b = *o->bitmap;
      DIBSECTION ds{};
      ds.dsBm.bmWidth = b.width;
      ds.dsBm.bmHeight = b.height;
      ds.dsBm.bmWidthBytes = b.stride;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = WORD(b.bpp);
      // For other bitmaps `bmBits` stays null from the initialiser, so callers have no direct way
      // to their pixels.
      if (b.dibSection) {
        ds.dsBm.bmBits = b.bits;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b.width;
        // A negative height is how a DIB header says that its rows run from the top down.
        ds.dsBmih.biHeight = b.topDown ? -b.height : b.height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = WORD(b.bpp);
        ds.dsBmih.biSizeImage = DWORD(size_t(b.stride) * size_t(b.height));
        ds.dsBmih.biClrUsed = b.Indexed() ? DWORD(b.table.size()) : 0;
        // The long record is given only when the caller has room for the whole of it. A smaller
        // buffer, or a size query with a smaller `c`, gets the plain BITMAP.
        if (c >= int(sizeof(DIBSECTION))) return give(&ds, sizeof ds);
      }
      return give(&ds.dsBm, sizeof(BITMAP));
    }
    case Kind::Pen: {
      LOGPEN lp{UINT(o->pen.style), POINT{o->pen.width, 0}, o->pen.color};
      return give(&lp, sizeof lp);
    }
    case Kind::Brush: {
      LOGBRUSH lb{UINT(o->brush.style), o->brush.color, ULONG_PTR(o->brush.hatch)};
      return give(&lb, sizeof lb);
    }
    case Kind::Palette: {
      // A palette's record is just its entry count: 20 for the default palette.
      WORD n = WORD(o->palette.entries.size());
      return give(&n, sizeof n);
    }
    default: return 0;
  }
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const VOID* lpBits) {
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 32) || nWidth < 0 || nHeight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(Objects().lock);
  // An empty size gives the shared stock bitmap and not a new object, so the given bits are
  // ignored.
  if (nWidth == 0 || nHeight == 0) return StockBitmap();
  Object o{Kind::Bitmap};
  o.bitmap = NewBitmap(nWidth, nHeight, int(nBitCount), false, true);
  if (!o.bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Reads stride times height bytes, so the caller's rows must be padded to 2 bytes and run
  // top-down. A 10 x 4 monochrome bitmap needs 2 * 4 = 8 bytes.
  if (lpBits) std::memcpy(o.bitmap->bits, lpBits, o.bitmap->own.size());
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

HBITMAP CreateBitmapIndirect(const BITMAP* pbm) {
  if (!pbm) return nullptr;
  return CreateBitmap(pbm->bmWidth, pbm->bmHeight, pbm->bmPlanes, pbm->bmBitsPixel, pbm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  const bool printer = Stand::PrintDc::Is(hdc);
  int bpp = 32;
  {
    Table& t = Objects();
    std::lock_guard<std::mutex> g(t.lock);
    // Comes before the handle and size checks, so a call with bad arguments also uses up one
    // planned failure.
    if (t.failCompatible > 0) {
      --t.failCompatible;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!printer) {
      Dc* dc = FindDc(hdc);
      if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      if (dc->kind == DcKind::Memory) {
        const Bitmap* b = FindBitmap(dc->s.bitmap);
        // A new memory context still holds the monochrome stock bitmap, so asking it for a
        // compatible bitmap gives 1 bit per pixel. For a colour one, pass the screen's or window's
        // context.
        bpp = b && b->Mono() ? 1 : 32;
      }
    }
  }
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The lock was released at the end of the block above, because CreateBitmap takes it itself.
  return CreateBitmap(cx, cy, 1, UINT(bpp), nullptr);
}

LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Bitmap* b = FindBitmap(hbit);
  if (!b || cb < 0) return 0;
  // Rows WORD-aligned, top-down, whatever the bitmap's own layout.
  const size_t row = RowBytes(b->width, b->bpp, 2);
  const size_t total = row * size_t(b->height);
  if (!lpvBits) return LONG(total);
  const size_t n = std::min(total, size_t(cb));
  auto* out = static_cast<BYTE*>(lpvBits);
  // Copies row by row, the last one perhaps in part: with 4-byte rows and room for 10 bytes the
  // pieces are 4, 4 and 2. Going through Row leaves out the wider padding of a DIB.
  for (size_t at = 0; at < n; at += row) std::memcpy(out + at, b->Row(int(at / row)), std::min(row, n - at));
  return LONG(n);
}

LONG SetBitmapBits(HBITMAP hbm, DWORD cb, const VOID* pvBits) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Bitmap* b = FindBitmap(hbm);
  if (!b || !pvBits) return 0;
  // Takes the same 2-byte aligned, top-down layout that GetBitmapBits gives. If fewer bytes are
  // passed, the remaining rows keep their pixels.
  const size_t row = RowBytes(b->width, b->bpp, 2);
  const size_t n = std::min(row * size_t(b->height), size_t(cb));
  const auto* in = static_cast<const BYTE*>(pvBits);
  for (size_t at = 0; at < n; at += row) std::memcpy(b->Row(int(at / row)), in + at, std::min(row, n - at));
  return LONG(n);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Object o{Kind::Brush};
  o.brush.style = BS_SOLID;
  o.brush.color = color & 0x00FFFFFF;
  return static_cast<HBRUSH>(AddObject(std::move(o)));
}

HBRUSH CreateHatchBrush(int iHatch, COLORREF color) {
  if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(Objects().lock);
  Object o{Kind::Brush};
  o.brush.style = BS_HATCHED;
  o.brush.color = color & 0x00FFFFFF;
  o.brush.hatch = iHatch;
  return static_cast<HBRUSH>(AddObject(std::move(o)));
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Bitmap* b = FindBitmap(hbm);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Object o{Kind::Brush};
  o.brush.style = BS_PATTERN;
  o.brush.hatch = int(reinterpret_cast<ULONG_PTR>(hbm));
  // Tells how to read `pattern`: raw bits from a monochrome bitmap, else 0x00RRGGBB values. The
  // pixels are copied now, so later drawing on the bitmap does not change them.
  o.brush.monoPattern = b->Mono();
  // A bitmap smaller than 8 × 8 repeats.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The remainder tiles a small bitmap: with a width of 3, x = 7 reads column 1. A larger one
      // gives only its top left 8 x 8 pixels.
      const uint32_t raw = b->Get(x % b->width, y % b->height);
      const COLORREF c = b->ColorOf(raw);
      o.brush.pattern[y * 8 + x] =
          b->Mono() ? raw : uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }
  return static_cast<HBRUSH>(AddObject(std::move(o)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush) {
  if (!plbrush) return nullptr;
  switch (plbrush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(plbrush->lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(plbrush->lbHatch), plbrush->lbColor);
    // For this style `lbHatch` carries a bitmap handle and not a hatch number.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
    case BS_NULL: {
      // Locked in this case only, because Stock does not lock while the functions called above do
      // so themselves.
      std::lock_guard<std::mutex> g(Objects().lock);
      return static_cast<HBRUSH>(Stock(NULL_BRUSH));
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  // Only the style bits are tested and kept, so end cap, join and type flags are dropped.
  if ((iStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(Objects().lock);
  Object o{Kind::Pen};
  o.pen.style = iStyle & PS_STYLE_MASK;
  // Zero or negative widths become one pixel.
  o.pen.width = cWidth < 1 ? 1 : cWidth;
  // Styled pens are cosmetic: one pixel wide.
  if (o.pen.style >= PS_DASH && o.pen.style <= PS_DASHDOTDOT) o.pen.width = 1;
  o.pen.color = color & 0x00FFFFFF;
  return static_cast<HPEN>(AddObject(std::move(o)));
}

HPEN CreatePenIndirect(const LOGPEN* plpen) {
  if (!plpen) return nullptr;
  return CreatePen(int(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::SelectObject(hdc, h);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc || !h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Fonts are not in the object table, so they are recognised first; FindObject below would report
  // them as unknown.
  if (Stand::GdiFonts::Known(static_cast<HFONT>(h))) return std::exchange(dc->s.font, static_cast<HFONT>(h));
  Object* o = FindObject(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (o->kind) {
    case Kind::Pen: return std::exchange(dc->s.pen, static_cast<HPEN>(h));
    case Kind::Brush: return std::exchange(dc->s.brush, static_cast<HBRUSH>(h));
    case Kind::Bitmap: {
      if (dc->kind != DcKind::Memory) return nullptr;
      Bitmap& b = *o->bitmap;
      const bool stock = h == StockBitmap();
      if (!stock && b.selectedIn && b.selectedIn != hdc) return nullptr;  // one context at a time
      // Must come before the new mark is set. When the bitmap already selected is selected again,
      // old and new are the same, and the other order would leave it marked as free.
      if (Bitmap* old = FindBitmap(dc->s.bitmap); old && dc->s.bitmap != StockBitmap()) old->selectedIn = nullptr;
      if (!stock) b.selectedIn = hdc;
      return std::exchange(dc->s.bitmap, static_cast<HBITMAP>(h));
    }
    case Kind::Region: {
      // Only the rectangle is copied, so the region is not held by the context and can be deleted
      // afterwards. It replaces the previous clip and does not narrow it.
      dc->s.hasClip = true;
      // A clip region is in device units of the context (its client area).
      const RECT& r = o->region;
      // Stored with the context's origin added, in pixels of the target, which is the form ClipOf
      // intersects with.
      dc->s.clip = RECT{r.left + dc->origin.x, r.top + dc->origin.y, r.right + dc->origin.x, r.bottom + dc->origin.y};
      // For a region the result is a kind code in the shape of a handle, not the previous object.
      // SelectClipRgn turns it back into an int.
      return reinterpret_cast<HGDIOBJ>(ULONG_PTR(r.right > r.left && r.bottom > r.top ? SIMPLEREGION : NULLREGION));
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ ho) {
  if (!ho) return FALSE;
  HFONT font = static_cast<HFONT>(ho);
  // Reports success but deletes nothing, since these fonts are shared.
  if (font == Stand::GdiFonts::DefaultFont() || font == Stand::GdiFonts::GuiFont()) return TRUE;  // stock
  if (Stand::GdiFonts::Known(font)) {
    if (Stand::PrintDc::FontInUse(font)) return FALSE;
    {
      // The lock covers only this search and is released before GdiFonts is called.
      std::lock_guard<std::mutex> g(Objects().lock);
      if (Selected(ho)) return FALSE;
    }
    return Stand::GdiFonts::Delete(font) ? TRUE : FALSE;
  }
  // Selected in a printer context (or kept by its SaveDC): it stays.
  if (Stand::PrintDc::FontInUse(static_cast<HFONT>(ho))) {
    std::lock_guard<std::mutex> g(Objects().lock);
    Object* o = FindObject(ho);
    // A stock object counts as deleted even while in use; other objects still in use are refused.
    return o && o->stock ? TRUE : FALSE;
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Object* o = FindObject(ho);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;
  // A bitmap is refused as well when it carries a context's mark, beyond what the search of
  // current selections finds.
  if (Selected(ho) || (o->kind == Kind::Bitmap && o->bitmap->selectedIn)) return FALSE;
  t.objects.erase(ho);
  return TRUE;
}

// ---- regions ----

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Object o{Kind::Region};
  // Corners may come in either order: (50, 40) and (10, 20) give {10, 20, 50, 40}. Equal edges
  // make an empty region, which is valid.
  o.region = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  return static_cast<HRGN>(AddObject(std::move(o)));
}

HRGN CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) return nullptr;
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

int GetRgnBox(HRGN hrgn, LPRECT lprc) {
  std::lock_guard<std::mutex> g(Objects().lock);
  Object* o = FindObject(hrgn);
  if (!o || o->kind != Kind::Region || !lprc) return ERROR;
  *lprc = o->region;
  return o->region.right > o->region.left && o->region.bottom > o->region.top ? SIMPLEREGION : NULLREGION;
}

int SelectClipRgn(HDC hdc, HRGN hrgn) {
  if (Stand::PrintDc::Is(hdc)) {
    if (!hrgn) return Stand::PrintDc::SelectClip(hdc, nullptr);
    RECT box{};
    // Turns the region into its box, as the printer side takes a rectangle. GetRgnBox locks the
    // table itself, so no lock may be held here.
    if (GetRgnBox(hrgn, &box) == ERROR) return ERROR;
    return Stand::PrintDc::SelectClip(hdc, &box);
  }
  if (!hrgn) {
    return WithDc(
        hdc,
        [](Dc& dc) {
          // A null region removes the selected clip, and the context's base area alone limits
          // drawing again.
          dc.s.hasClip = false;
          return SIMPLEREGION;
        },
        ERROR);
  }
  const HGDIOBJ r = SelectObject(hdc, hrgn);
  return r ? int(reinterpret_cast<ULONG_PTR>(r)) : ERROR;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return WithDc(
      hdc,
      [&](Dc& dc) {
        // The rectangle arrives in logical units while the stored clip is in pixels of the target,
        // so both corners are converted first.
        const POINT a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
        RECT r{a.x, a.y, b.x, b.y};
        // Narrows an existing clip: {0, 0, 100, 100} with {50, 50, 150, 150} leaves {50, 50, 100,
        // 100}. Without one, the new rectangle becomes the clip as it is.
        if (dc.s.hasClip) {
          r.left = std::max(r.left, dc.s.clip.left);
          r.top = std::max(r.top, dc.s.clip.top);
          r.right = std::min(r.right, dc.s.clip.right);
          r.bottom = std::min(r.bottom, dc.s.clip.bottom);
        }
        dc.s.hasClip = true;
        // Rectangles that do not meet are stored with crossed edges. ClipOf later makes them
        // empty.
        dc.s.clip = r;
        return r.right > r.left && r.bottom > r.top ? SIMPLEREGION : NULLREGION;
      },
      ERROR);
}

int GetClipBox(HDC hdc, LPRECT lprect) {
  return WithDc(
      hdc,
      [&](Dc& dc) {
        if (!lprect) return ERROR;
        // Comes before ToDevice on purpose: for a window context ClipOf refreshes the origin that
        // ToDevice adds.
        const RECT c = ClipOf(dc);
        // The device position of logical (0, 0). Subtracting it brings the box back to logical
        // units: an edge at pixel 120 with this point at 100 is reported as 20.
        const POINT o = ToDevice(dc, 0, 0);
        *lprect = RECT{c.left - o.x, c.top - o.y, c.right - o.x, c.bottom - o.y};
        return c.right > c.left && c.bottom > c.top ? SIMPLEREGION : NULLREGION;
      },
      ERROR);
}

}  // extern "C"
