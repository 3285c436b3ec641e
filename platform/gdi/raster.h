// The raster of the GDI stand-in (internal to qvwin_gdi): bitmaps, the
// objects a context selects, and the raster contexts (memory, window and
// desktop) with their drawing target.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "paths.h"
#include "stand/gdi.h"
#include "win/gdi.h"

namespace Stand::Raster {

// Pixels in the layout of a DIB (1, 4, 8, 24 or 32 bits; rows `stride`
// bytes apart, bottom-up unless `topDown`) or of a device bitmap (rows
// WORD-aligned, top-down). 32-bit pixels are blue, green, red, unused.
struct Bitmap {
  int width = 0, height = 0, bpp = 1;
  int stride = 0;
  bool topDown = true;
  bool dibSection = false;
  std::vector<RGBQUAD> table;  // colours of indexed pixels
  std::vector<BYTE> own;       // the pixels, unless `bits` is someone else's
  BYTE* bits = nullptr;
  HDC selectedIn = nullptr;

  BYTE* Row(int y) const { return bits + size_t(topDown ? y : height - 1 - y) * size_t(stride); }
  bool Mono() const { return bpp == 1; }
  bool Indexed() const { return bpp <= 8; }
  // Raw value: the index of an indexed pixel, else 0x00RRGGBB.
  uint32_t Get(int x, int y) const;
  void Put(int x, int y, uint32_t raw);
  COLORREF ColorOf(uint32_t raw) const;
  // The raw value nearest a colour (the closest table entry when indexed).
  uint32_t Nearest(COLORREF c) const;
};

// Row bytes of width × bpp with the alignment (2 or 4), or 0 on overflow
// past `limit` bytes per image.
size_t RowBytes(int64_t width, int bpp, int align);
std::unique_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool dib, bool topDown);

struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
  bool dcPen = false;  // follows the context's DC pen colour
};

struct Brush {
  int style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  bool dcBrush = false;
  // Pattern brushes: 8 × 8 pixels of the bitmap, mono ones as 0/1.
  bool monoPattern = false;
  uint32_t pattern[64] = {};  // 0x00RRGGBB or 0/1
};

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

struct Object {
  Stand::Gdi::Kind kind;
  std::unique_ptr<Bitmap> bitmap;
  Pen pen;
  Brush brush;
  Palette palette;
  RECT region{};
  bool stock = false;
};

// What a context selects and sets; SaveDC keeps copies.
struct DcState {
  HBITMAP bitmap = nullptr;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = RGB(0, 0, 0), bkColor = RGB(255, 255, 255);
  COLORREF dcPen = RGB(0, 0, 0), dcBrush = RGB(255, 255, 255);
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, stretchMode = BLACKONWHITE, polyFill = ALTERNATE, mapMode = MM_TEXT;
  UINT textAlign = 0;
  POINT brushOrg{0, 0}, position{0, 0}, viewportOrg{0, 0}, windowOrg{0, 0};
  bool hasClip = false;
  RECT clip{};  // device coordinates, when hasClip
  Stand::Paths::Geometry geo;
};

// Surface: over pixels a caller gives; Window: over a window's surface,
// located again for every call that draws (the surface moves on resize).
enum class DcKind { Memory, Surface, Window, Desktop, Info };

struct Dc {
  DcKind kind = DcKind::Memory;
  DcState s;
  std::vector<DcState> saved;
  int dpiX = 96, dpiY = 96;
  HDC printer = nullptr;  // the printer context a memory context is compatible with
  // Surface contexts: their pixels as a bitmap view, the logical origin and
  // the clip, in surface pixels.
  std::unique_ptr<Bitmap> view;
  POINT origin{0, 0};
  RECT baseClip{0, 0, 0, 0};
  HWND window = nullptr;  // Window contexts
  bool releasable = false;  // made by GetDC: ReleaseDC ends it
};

// One table of every raster object and context.
struct Table {
  std::mutex lock;
  std::map<HGDIOBJ, Object> objects;
  std::map<HDC, std::unique_ptr<Dc>> dcs;
  ULONG_PTR next = 0x0A00'0000;
  int failCompatible = 0;
  int dpi = 96;
  std::function<bool(HICON, Stand::Gdi::IconImage*)> icons;
};
Table& Objects();

// Call with the table's lock held.
Object* FindObject(HGDIOBJ h);
Dc* FindDc(HDC h);
Bitmap* FindBitmap(HBITMAP h);
HGDIOBJ AddObject(Object object);
HDC AddDc(std::unique_ptr<Dc> dc);
HGDIOBJ Stock(int index);
HBITMAP StockBitmap();
// The selected bitmap or surface view of a context (null for the desktop
// and for a window that has no pixels now).
Bitmap* TargetOf(const Dc& dc);
// The clip of a context in device pixels of its target.
RECT ClipOf(const Dc& dc);
// Logical to device (the origins; the world transform applies to paths
// and LPtoDP).
POINT ToDevice(const Dc& dc, int x, int y);
Stand::Paths::Mapping MappingOf(const Dc& dc);

// Binary and ternary raster operations over raw values of a destination's
// domain (mono: 0 or 0xFFFFFF).
uint32_t Rop2(int rop2, uint32_t pen, uint32_t dst);
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d);

// A coverage mask over device pixels drawn with the pen or the brush and
// the context's binary raster operation.
struct Mask {
  RECT box{0, 0, 0, 0};
  std::vector<uint8_t> on;  // row-major over box
  void Init(const RECT& r);
  void Set(int x, int y) {
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
      on[size_t(y - box.top) * size_t(box.right - box.left) + size_t(x - box.left)] = 1;
  }
  void Clear(int x, int y) {
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
      on[size_t(y - box.top) * size_t(box.right - box.left) + size_t(x - box.left)] = 0;
  }
};
// Paints the mask's pixels with `brush` (its colour or pattern) through the
// context's binary raster operation, clipped.
void PaintMask(Dc& dc, const Mask& mask, const Brush& brush);
// The context's brush / pen as realised objects (DC brush/pen colours
// applied); false for a null brush or pen.
bool CurrentBrush(const Dc& dc, Brush* out);
bool CurrentPen(const Dc& dc, Pen* out);

// Text (text.cpp): the logical font of a handle, stock fonts included.
bool FontOf(HFONT font, int dpi, LOGFONTW* lf);

}  // namespace Stand::Raster

// The printer contexts' side (print_dc.cpp).
namespace Stand::PrintDc {
bool Is(HDC hdc);
// GDIINFO answers of a printer context; false when it is none.
bool Caps(HDC hdc, int index, int* value);
BOOL DeleteDC(HDC hdc);
// An information context of a printer: it measures, but never starts a document.
HDC CreateIC(LPCWSTR lpszDriver, LPCWSTR lpszDevice, const DEVMODEW* lpInitData);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL LineTo(HDC hdc, int x, int y);
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
bool FontInUse(HFONT font);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
// Paths and the state the overlays set on printer contexts.
bool MappingOf(HDC hdc, Stand::Paths::Mapping* m);
Stand::Paths::Geometry* GeometryOf(HDC hdc);
bool Position(HDC hdc, POINT* get, const POINT* set);
BOOL PaintPath(HDC hdc, const std::vector<Stand::Paths::Point>& points, bool stroke, bool fill);
int SaveDC(HDC hdc);
// `*restored`: the level restored (1 the oldest).
BOOL RestoreDC(HDC hdc, int level, int* restored);
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
BOOL SwapOrigin(HDC hdc, bool viewport, const POINT* set, LPPOINT old);
int SelectClip(HDC hdc, const RECT* clip);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// The font and resolution a printer context measures with.
bool FontAndDpi(HDC hdc, HFONT* font, int* dpiX, int* dpiY);
// The printer's name and the device fonts its core describes; false when
// `hdc` is no printer context.
bool DeviceFonts(HDC hdc, std::u16string* printer, std::vector<std::u16string>* fonts);
}  // namespace Stand::PrintDc
