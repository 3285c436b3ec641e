// Test side of the GDI stand-in: the installed font families, failure
// switches, the screen's resolution, live-object counts, PNG dumps, and the
// pixel surfaces window contexts draw into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace Stand::Gdi {

// One font the enumerations list: screen contexts list the installed
// families, a printer's contexts its core's device fonts (DEVICE_FONTTYPE),
// then those set for that printer, then the installed ones.
struct FontFamily {
  std::u16string face;
  DWORD type = 0x0004;  // TRUETYPE_FONTTYPE
  BYTE charset = 0;
  std::u16string fullName;  // empty: the face
  DWORD ntmFlags = 0;       // NEWTEXTMETRICW.ntmFlags (NTM_PS_OPENTYPE, ...)
};
void SetFontFamilies(std::vector<FontFamily> families);
// Further fonts of one printer's contexts (by printer name).
void SetPrinterFontFamilies(const std::u16string& printer, std::vector<FontFamily> families);
// The next `count` GetDC calls give NULL.
void FailGetDC(int count);
// The next `count` CreateCompatibleBitmap calls give NULL (out of memory).
void FailCreateCompatibleBitmap(int count);
// LOGPIXELSX/LOGPIXELSY of screens and the contexts made after: 96 (the
// default), 120 or 144. Reset with the rest of the process state.
void SetScreenDpi(int dpi);
int ScreenDpi();

// Live objects by kind; leak tests compare before and after.
enum class Kind { Bitmap, Brush, Pen, Font, Palette, Region, Dc };
int LiveObjects(Kind kind);

// A 32-bit pixel buffer owned by someone else (a window's surface): rows
// top-down, `stride` bytes apart, each pixel blue, green, red, unused.
struct Surface {
  BYTE* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};
// A context drawing into `surface`, its logical (0, 0) at `origin` and
// clipped to `clip` (both in surface pixels). DeleteDC or ReleaseDC ends it.
HDC CreateSurfaceDC(const Surface& surface, POINT origin, const RECT& clip);
// GetDC(hwnd) and SavePng(hwnd) find a window's pixels through the window
// system's locator in the core (stand/surface.h).

// A window system's icon as pixels: 0xAARRGGBB, top row first; alpha 0
// where the icon's mask is 1 (transparent), 255 where it is opaque.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};
// How DrawIcon(Ex) finds an icon's pixels; the window system sets it when
// it loads. Answers the one it replaces.
std::function<bool(HICON, IconImage*)> SetIconResolver(std::function<bool(HICON, IconImage*)> resolver);

// LoadImageW's IMAGE_BITMAP half: a BMP file (LR_LOADFROMFILE) or an
// RT_BITMAP resource, as a DIB section (LR_CREATEDIBSECTION), a mono bitmap
// (LR_MONOCHROME) or a screen-compatible device bitmap, sized to cx × cy
// when they are given.
HBITMAP LoadBitmapImage(HINSTANCE instance, LPCWSTR name, int cx, int cy, UINT flags);

// 8-bit RGB PNG, top row first: a context's selected bitmap (or its
// surface's clip area), a bitmap, a window. False for what has no pixels or
// a path that cannot be written.
bool SavePng(HDC dc, const std::string& path);
bool SavePng(HBITMAP bitmap, const std::string& path);
bool SavePng(HWND window, const std::string& path);

// A PNG read back as 0x00RRGGBB pixels, top row first (tests compare with
// golden pictures); false when it cannot be read.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
bool LoadPng(const std::string& path, Picture* picture);
// The context's or bitmap's pixels as a picture (0x00RRGGBB).
bool Capture(HDC dc, Picture* picture);
bool Capture(HBITMAP bitmap, Picture* picture);

// What printer contexts hand their render plug-in's path and text hooks,
// recorded while a test switches the recorder on (off at reset).
struct PrinterHookRecord {
  ULONG flags = 0;             // PD_*
  std::vector<POINT> points;  // 28.4, as the hook got them
};
struct PrinterHookCall {
  std::string hook;  // "DrvStrokePath", "DrvFillPath", "DrvStrokeAndFillPath", "DrvTextOut"
  ULONG pathFlags = 0;  // PATHOBJ fl (PO_ELLIPSE, PO_BEZIERS)
  std::vector<PrinterHookRecord> records;
  ULONG lineFlags = 0;    // LINEATTRS fl (LA_GEOMETRIC)
  float lineWidth = 0;    // elWidth: the float of a geometric line, the integer of a cosmetic one
  ULONG penColor = 0xFFFFFFFF, brushColor = 0xFFFFFFFF;  // iSolidColor; all ones for none
  ULONG mix = 0;
  ULONG fillMode = 0;     // FP_ALTERNATEMODE 1, FP_WINDINGMODE 2
  BYTE clipComplexity = 0;
  RECT clipBounds{};
  ULONG glyphs = 0;       // DrvTextOut
  RECT textBox{};         // DrvTextOut's background box
};
void RecordPrinterHooks(bool on);
std::vector<PrinterHookCall> TakePrinterHooks();

// The render plug-in's own object of a printer context's device (the
// pdevOEM its EnablePDEV gave the core), for a test that looks at the
// plug-in's state; null for another context or one without a device.
void* PrinterPluginObject(HDC dc);

}  // namespace Stand::Gdi
