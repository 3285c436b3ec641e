// Printer device contexts: the printer's driver as the host-based core
// loads it, its render plug-in's hooks called with engine objects for each
// drawing call, and the spooler job between StartDoc and EndDoc. Hooks run
// in the printing process; nothing is spooled as a metafile.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi_fonts.h"
#include "raster.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "stand/paths.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "stand/printcore_render.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/modules.h"
#include "win/spool.h"
#include "win/winddi_draw.h"
#include "win/winddi_path.h"

namespace {

using Stand::RenderDevice;
using Stand::RenderPlugin;

constexpr MIX kCopyPen = 0x0D0D;        // R2_COPYPEN as foreground and background
constexpr FLONG kAlternateFill = 1;     // FP_ALTERNATEMODE
constexpr ULONG kStretchColorOnColor = 3;

struct PrinterDc {
  HANDLE printer = nullptr;
  std::unique_ptr<Stand::PrintCore> core;
  std::unique_ptr<RenderPlugin> plugin;
  std::unique_ptr<RenderDevice> device;
  DWORD hooks = 0;
  DWORD jobId = 0;
  bool inDoc = false;
  ULONG paletteMode = PAL_RGB;  // of the device's default palette
  COLORREF pen = RGB(0, 0, 0);
  COLORREF brush = RGB(255, 255, 255);
  POINTL position{0, 0};
  HFONT font = Stand::GdiFonts::DefaultFont();
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_TOP | TA_LEFT | TA_NOUPDATECP;
};

struct DcTable {
  std::mutex lock;
  std::map<HDC, std::unique_ptr<PrinterDc>> dcs;
  ULONG_PTR next = 0x0E00'0000;
  int enabledDrivers = 0;
  bool moduleKept = false;
};

DcTable& T() {
  static DcTable* t = new DcTable;  // reachable for the process's life
  return *t;
}

PrinterDc* Find(HDC hdc) {
  DcTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.dcs.find(hdc);
  return it == t.dcs.end() ? nullptr : it->second.get();
}

using Stand::GdiFonts::SameNoCase;

bool EndsWithPpd(const std::string& s) {
  if (s.size() < 4) return false;
  std::string e = s.substr(s.size() - 4);
  for (char& c : e) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return e == ".ppd";
}

// The stored settings of this user (level 9), else the printer's (level 2).
std::vector<BYTE> StoredDevmode(HANDLE printer) {
  for (DWORD level : {9u, 2u}) {
    DWORD needed = 0;
    GetPrinterW(printer, level, nullptr, 0, &needed);
    if (needed == 0) continue;
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(printer, level, info.data(), needed, &needed)) continue;
    const DEVMODEW* dm = level == 9 ? reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode
                                    : reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode;
    const BYTE* p = reinterpret_cast<const BYTE*>(dm);
    const BYTE* end = info.data() + info.size();
    if (!dm || p < info.data() || size_t(end - p) < sizeof(DEVMODEW)) continue;
    const size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
    if (size > size_t(end - p)) continue;
    return std::vector<BYTE>(p, p + size);
  }
  return {};
}

// The device mode the device is enabled with: the core's defaults, the
// stored settings and the application's, merged through the core.
bool MergedDevmode(PrinterDc& dc, const DEVMODEW* app, std::vector<BYTE>* out) {
  if (FAILED(dc.core->DefaultDevmode(out))) return false;
  std::vector<BYTE> stored = StoredDevmode(dc.printer);
  if (!stored.empty()) {
    auto* dm = reinterpret_cast<const DEVMODEW*>(stored.data());
    if (FAILED(dc.core->MergeDevmode(dm, stored.size(), out))) return false;
  }
  if (app) {
    const size_t size = size_t(app->dmSize) + app->dmDriverExtra;
    if (app->dmSize < offsetof(DEVMODEW, dmFields) || FAILED(dc.core->MergeDevmode(app, size, out))) return false;
  }
  return true;
}

std::unique_ptr<RenderDevice> EnableDevice(PrinterDc& dc, const std::vector<BYTE>& devmode) {
  // The core's helper answers its own settings from the device mode in use.
  dc.core->CurrentDevmode() = devmode;
  auto device = dc.plugin->EnablePDEV(sizeof(GDIINFO), sizeof(DEVINFO), &devmode);
  if (!device || !device->enabled) return nullptr;
  const GDIINFO& gdi = device->Gdi();
  device->surface.sizlBitmap = SIZEL{LONG(gdi.ulHorzRes), LONG(gdi.ulVertRes)};
  DWORD flags = 0, needed = 0;
  if (SUCCEEDED(dc.plugin->DriverDMS(device.get(), &flags, sizeof flags, &needed))) dc.hooks = flags;
  ULONG mode = 0;
  if (device->Dev().hpalDefault) EngQueryPalette(device->Dev().hpalDefault, &mode, 0, nullptr);
  if (mode) dc.paletteMode = mode;
  return device;
}

void Release(PrinterDc& dc, bool lastDriver) {
  if (dc.plugin && dc.device) dc.plugin->DisablePDEV(*dc.device);
  dc.device.reset();
  if (dc.plugin && lastDriver) dc.plugin->DisableDriver();
  if (dc.plugin) dc.plugin->Detach();
  dc.plugin.reset();
  dc.core.reset();
  if (dc.printer) ClosePrinter(dc.printer);
  dc.printer = nullptr;
}

template <class F>
F HookOf(PrinterDc& dc, ULONG index) {
  return reinterpret_cast<F>(dc.plugin ? dc.plugin->Hook(index) : nullptr);
}

SURFOBJ* Surface(PrinterDc& dc) { return &dc.device->surface; }

POINTFIX Fix(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// An application's colour as the device's palette holds it: blue in the
// low byte for a BGR palette.
ULONG DeviceColor(const PrinterDc& dc, COLORREF c) {
  if (dc.paletteMode != PAL_BGR) return c & 0x00FFFFFF;
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Draws one path through the stroke, fill or stroke-and-fill hook, filled
// with `fillColor`.
BOOL DrawPath(PrinterDc& dc, const std::vector<Stand::Engine::PathRecord>& records, const RECTL& bounds, bool stroke,
              bool fill, COLORREF fillColor) {
  using StrokeFn = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
  using FillFn = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
  using BothFn = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                                 MIX, FLONG);
  PATHOBJ* path = Stand::Engine::CreatePath(records);
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_TRIVIAL, bounds);
  BRUSHOBJ* pen = Stand::Engine::CreateBrush(DeviceColor(dc, dc.pen));
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(DeviceColor(dc, fillColor));
  LINEATTRS line{};
  line.elWidth.l = 1;
  POINTL origin{0, 0};
  BOOL result = TRUE;
  if (stroke && fill) {
    if (dc.hooks & HOOK_STROKEANDFILLPATH) {
      auto f = HookOf<BothFn>(dc, INDEX_DrvStrokeAndFillPath);
      result = f ? f(Surface(dc), path, clip, nullptr, pen, &line, brush, &origin, kCopyPen, kAlternateFill) : FALSE;
    }
  } else if (stroke) {
    if (dc.hooks & HOOK_STROKEPATH) {
      auto f = HookOf<StrokeFn>(dc, INDEX_DrvStrokePath);
      result = f ? f(Surface(dc), path, clip, nullptr, pen, &origin, &line, kCopyPen) : FALSE;
    }
  } else if (dc.hooks & HOOK_FILLPATH) {
    auto f = HookOf<FillFn>(dc, INDEX_DrvFillPath);
    result = f ? f(Surface(dc), path, clip, brush, &origin, kCopyPen, kAlternateFill) : FALSE;
  }
  Stand::Engine::DestroyBrush(brush);
  Stand::Engine::DestroyBrush(pen);
  Stand::Engine::DestroyClip(clip);
  Stand::Engine::DestroyPath(path);
  return result;
}

RECTL PageBounds(PrinterDc& dc) {
  const SIZEL s = dc.device->surface.sizlBitmap;
  return RECTL{0, 0, s.cx, s.cy};
}

ULONG BitmapFormat(WORD bits) {
  switch (bits) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

// One of the context's colours set without its palette flags; the old one.
COLORREF SwapColor(HDC hdc, COLORREF PrinterDc::*which, COLORREF color) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->*which;
  dc->*which = color & 0x00FFFFFF;
  return old;
}

}  // namespace

extern "C" {

HDC CreateDCW(LPCWSTR lpszDriver, LPCWSTR lpszDevice, LPCWSTR, const DEVMODEW* lpInitData) {
  if (!lpszDriver || !lpszDevice || !SameNoCase(lpszDriver, u"WINSPOOL")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_unique<PrinterDc>();
  std::u16string name(lpszDevice);
  if (!OpenPrinterW(name.data(), &dc->printer, nullptr)) return nullptr;
  auto fail = [&](DWORD error) -> HDC {
    Release(*dc, false);
    SetLastError(error);
    return nullptr;
  };
  DWORD needed = 0;
  GetPrinterDriverW(dc->printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterDriverW(dc->printer, nullptr, 2, info.data(), needed, &needed))
    return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  std::string host, error;
  DWORD pathError = 0;
  if (!driver->pDataFile || !Stand::ToHostPath(driver->pDataFile, &host, &pathError) || EndsWithPpd(host))
    return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  dc->core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, host, &error);
  if (!dc->core) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  dc->core->SetPrinter(dc->printer, nullptr, name);
  {
    // The render plug-in stays loaded for the process once it was loaded.
    DcTable& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.moduleKept) {
      std::u16string module = Stand::FindDriverPluginFile(dc->printer, u"OEMDriverFile1");
      if (!module.empty() && LoadLibraryW(module.c_str())) t.moduleKept = true;
    }
  }
  HRESULT hr = S_OK;
  DWORD loadError = 0;
  dc->plugin = RenderPlugin::Load(*dc->core, dc->printer, &hr, &loadError);
  if (!dc->plugin) return fail(loadError ? loadError : ERROR_UNKNOWN_PRINTER_DRIVER);
  if (FAILED(dc->plugin->EnableDriver())) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  std::vector<BYTE> devmode;
  if (!MergedDevmode(*dc, lpInitData, &devmode)) return fail(ERROR_INVALID_PARAMETER);
  dc->device = EnableDevice(*dc, devmode);
  if (!dc->device) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  DcTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  HDC hdc = reinterpret_cast<HDC>(t.next++);
  ++t.enabledDrivers;
  t.dcs[hdc] = std::move(dc);
  return hdc;
}

}  // extern "C"

namespace Stand::PrintDc {

BOOL DeleteDC(HDC hdc) {
  std::unique_ptr<PrinterDc> dc;
  bool last = false;
  {
    DcTable& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.dcs.find(hdc);
    if (it == t.dcs.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    dc = std::move(it->second);
    t.dcs.erase(it);
    last = --t.enabledDrivers == 0;
  }
  if (dc->inDoc) {
    auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
    if (endDoc) endDoc(Surface(*dc), ED_ABORTDOC);
    AbortPrinter(dc->printer);
  }
  Release(*dc, last);
  return TRUE;
}

}  // namespace Stand::PrintDc

extern "C" {

HDC ResetDCW(HDC hdc, const DEVMODEW* lpInitData) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::vector<BYTE> devmode;
  if (!MergedDevmode(*dc, lpInitData, &devmode)) return nullptr;
  const DWORD hooks = dc->hooks;
  std::unique_ptr<RenderDevice> fresh = EnableDevice(*dc, devmode);
  if (!fresh) {
    dc->hooks = hooks;
    return nullptr;
  }
  if (FAILED(dc->plugin->ResetPDEV(*dc->device, *fresh))) {
    dc->plugin->DisablePDEV(*fresh);
    dc->hooks = hooks;
    return nullptr;
  }
  dc->plugin->DisablePDEV(*dc->device);
  dc->device = std::move(fresh);
  return hdc;
}

int StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  PrinterDc* dc = Find(hdc);
  if (!dc || dc->inDoc) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  std::u16string name = lpdi && lpdi->lpszDocName ? lpdi->lpszDocName : u"";
  DOC_INFO_1W doc{name.data(), lpdi ? const_cast<LPWSTR>(lpdi->lpszOutput) : nullptr, const_cast<LPWSTR>(u"RAW")};
  const DWORD job = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&doc));
  if (job == 0) return SP_ERROR;
  auto startDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, LPWSTR, DWORD)>(*dc, INDEX_DrvStartDoc);
  if (!startDoc || !startDoc(Surface(*dc), name.data(), job)) {
    const DWORD e = GetLastError();
    AbortPrinter(dc->printer);
    SetLastError(e);
    return SP_ERROR;
  }
  dc->jobId = job;
  dc->inDoc = true;
  return int(job);
}

int EndDoc(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  dc->inDoc = false;
  auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
  if (!endDoc || !endDoc(Surface(*dc), 0)) {
    const DWORD e = GetLastError();
    AbortPrinter(dc->printer);
    SetLastError(e);
    return SP_ERROR;
  }
  return EndDocPrinter(dc->printer) ? 1 : SP_ERROR;
}

int AbortDoc(HDC hdc) {
  PrinterDc* dc = hdc ? Find(hdc) : nullptr;
  if (!dc || !dc->inDoc) return SP_ERROR;
  dc->inDoc = false;
  auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
  BOOL ended = endDoc ? endDoc(Surface(*dc), ED_ABORTDOC) : FALSE;
  BOOL aborted = AbortPrinter(dc->printer);
  return ended && aborted ? 1 : SP_ERROR;
}

int StartPage(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return SP_ERROR;
  auto startPage = HookOf<BOOL(APIENTRY*)(SURFOBJ*)>(*dc, INDEX_DrvStartPage);
  return startPage && startPage(Surface(*dc)) ? 1 : SP_ERROR;
}

int EndPage(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return SP_ERROR;
  auto sendPage = HookOf<BOOL(APIENTRY*)(SURFOBJ*)>(*dc, INDEX_DrvSendPage);
  return sendPage && sendPage(Surface(*dc)) ? 1 : SP_ERROR;
}

int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  PrinterDc* dc = Find(hdc);
  if (!dc || cjInput < 0 || cjOutput < 0) return -1;
  return int(dc->plugin->Escape(*dc->device, ULONG(iEscape), ULONG(cjInput), const_cast<char*>(lpInData),
                                ULONG(cjOutput), lpOutData));
}

}  // extern "C"

namespace Stand::PrintDc {

COLORREF SetDCPenColor(HDC hdc, COLORREF color) { return SwapColor(hdc, &PrinterDc::pen, color); }
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) { return SwapColor(hdc, &PrinterDc::brush, color); }
COLORREF SetTextColor(HDC hdc, COLORREF color) { return SwapColor(hdc, &PrinterDc::textColor, color); }
COLORREF SetBkColor(HDC hdc, COLORREF color) { return SwapColor(hdc, &PrinterDc::bkColor, color); }

COLORREF GetTextColor(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}

COLORREF GetBkColor(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  PrinterDc* dc = Find(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  const int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc ? dc->bkMode : 0;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return UINT(GDI_ERROR);
  }
  const UINT old = dc->textAlign;
  dc->textAlign = align & TA_MASK;
  return old;
}

UINT GetTextAlign(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc ? dc->textAlign : UINT(GDI_ERROR);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // GDI leaves out the right and bottom edges.
  const LONG r = right - 1, b = bottom - 1;
  Stand::Engine::PathRecord figure;
  figure.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
  figure.points = {Fix(left, top), Fix(r, top), Fix(r, b), Fix(left, b)};
  return DrawPath(*dc, {figure}, PageBounds(*dc), true, true, dc->brush);
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = POINT{dc->position.x, dc->position.y};
  dc->position = POINTL{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return FALSE;
  Stand::Engine::PathRecord line;
  line.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH;
  line.points = {Fix(dc->position.x, dc->position.y), Fix(x, y)};
  dc->position = POINTL{x, y};
  return DrawPath(*dc, {line}, PageBounds(*dc), true, false, dc->brush);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc || !lpBits || !lpbmi || iUsage != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  const ULONG format = BitmapFormat(h.biBitCount);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || !format || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biWidth > 65535 || h.biHeight > 65535 || h.biHeight < -65535)
    return 0;
  const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const LONG stride = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
  // The engine's surface: rows top-down from pvScan0.
  SURFOBJ source{};
  source.iType = STYPE_BITMAP;
  source.iBitmapFormat = format;
  source.sizlBitmap = SIZEL{h.biWidth, height};
  source.cjBits = ULONG(stride * height);
  source.pvBits = const_cast<VOID*>(lpBits);
  if (h.biHeight < 0) {
    source.pvScan0 = source.pvBits;
    source.lDelta = stride;
    source.fjBitmap = BMF_TOPDOWN;
  } else {
    source.pvScan0 = static_cast<BYTE*>(source.pvBits) + size_t(stride) * (height - 1);
    source.lDelta = -stride;
  }
  static ULONG uniq = 1;
  source.iUniq = uniq++;
  source.hsurf = reinterpret_cast<HSURF>(uintptr_t(0x5000 + source.iUniq));
  // Indexed images translate through their colour table.
  std::vector<ULONG> table;
  XLATEOBJ xlate{};
  if (h.biBitCount <= 8) {
    const ULONG entries = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
    if (entries > (1u << h.biBitCount)) return 0;
    for (ULONG i = 0; i < (1u << h.biBitCount); ++i) {
      const RGBQUAD q = i < entries ? lpbmi->bmiColors[i] : RGBQUAD{};
      table.push_back(DeviceColor(*dc, RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)));
    }
    xlate.flXlate = XO_TABLE;
    xlate.iSrcType = PAL_INDEXED;
    xlate.cEntries = ULONG(table.size());
    xlate.pulXlate = table.data();
  } else {
    xlate.flXlate = XO_TRIVIAL;
    xlate.iSrcType = PAL_BGR;
  }
  RECTL dest{xDest, yDest, xDest + DestWidth, yDest + DestHeight};
  RECTL src{xSrc, ySrc, xSrc + SrcWidth, ySrc + SrcHeight};
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_TRIVIAL, PageBounds(*dc));
  BOOL result = TRUE;
  const ROP4 rop4 = ROP4(((rop >> 16) & 0xFF) | (((rop >> 16) & 0xFF) << 8));
  if (rop == SRCCOPY && (dc->hooks & HOOK_STRETCHBLT)) {
    auto f = HookOf<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                    RECTL*, RECTL*, POINTL*, ULONG)>(*dc, INDEX_DrvStretchBlt);
    POINTL origin{0, 0};
    result = f ? f(Surface(*dc), &source, nullptr, clip, &xlate, nullptr, &origin, &dest, &src, nullptr,
                   kStretchColorOnColor)
               : FALSE;
  } else if (dc->hooks & HOOK_STRETCHBLTROP) {
    auto f = HookOf<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                    RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, ROP4)>(*dc, INDEX_DrvStretchBltROP);
    POINTL origin{0, 0};
    BRUSHOBJ* brush = Stand::Engine::CreateBrush(DeviceColor(*dc, dc->brush));
    result = f ? f(Surface(*dc), &source, nullptr, clip, &xlate, nullptr, &origin, &dest, &src, nullptr,
                   kStretchColorOnColor, brush, rop4)
               : FALSE;
    Stand::Engine::DestroyBrush(brush);
  }
  Stand::Engine::DestroyClip(clip);
  return result ? (SrcHeight < 0 ? -SrcHeight : SrcHeight) : 0;
}

}  // namespace Stand::PrintDc

extern "C" {

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Stand::GdiFonts::Create(*lplf);
}

HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  LOGFONTW lf{};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  lf.lfItalic = BYTE(bItalic);
  lf.lfUnderline = BYTE(bUnderline);
  lf.lfStrikeOut = BYTE(bStrikeOut);
  lf.lfCharSet = BYTE(iCharSet);
  lf.lfOutPrecision = BYTE(iOutPrecision);
  lf.lfClipPrecision = BYTE(iClipPrecision);
  lf.lfQuality = BYTE(iQuality);
  lf.lfPitchAndFamily = BYTE(iPitchAndFamily);
  for (size_t i = 0; pszFaceName && pszFaceName[i] && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = pszFaceName[i];
  return CreateFontIndirectW(&lf);
}

}  // extern "C"

namespace Stand::PrintDc {

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  PrinterDc* dc = Find(hdc);
  HFONT font = static_cast<HFONT>(h);
  if (!dc || !h || !Stand::GdiFonts::Known(font)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HFONT old = dc->font;
  dc->font = font;
  return old;
}

bool FontInUse(HFONT font) {
  DcTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  for (const auto& [h, dc] : t.dcs)
    if (dc->font == font) return true;
  return false;
}

bool Is(HDC hdc) { return Find(hdc) != nullptr; }

bool Caps(HDC hdc, int index, int* value) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return false;
  const GDIINFO& gdi = dc->device->Gdi();
  switch (index) {
    case DRIVERVERSION: *value = int(gdi.ulVersion); break;
    case TECHNOLOGY: *value = int(gdi.ulTechnology); break;
    case HORZSIZE: *value = int(gdi.ulHorzSize); break;
    case VERTSIZE: *value = int(gdi.ulVertSize); break;
    case HORZRES: *value = int(gdi.ulHorzRes); break;
    case VERTRES: *value = int(gdi.ulVertRes); break;
    case BITSPIXEL: *value = int(gdi.cBitsPixel); break;
    case PLANES: *value = int(gdi.cPlanes); break;
    case NUMCOLORS: *value = int(gdi.ulNumColors); break;
    case RASTERCAPS: *value = int(gdi.flRaster); break;
    case LOGPIXELSX: *value = int(gdi.ulLogPixelsX); break;
    case LOGPIXELSY: *value = int(gdi.ulLogPixelsY); break;
    case ASPECTX: *value = int(gdi.ulAspectX); break;
    case ASPECTY: *value = int(gdi.ulAspectY); break;
    case ASPECTXY: *value = int(gdi.ulAspectXY); break;
    case PHYSICALWIDTH: *value = int(gdi.szlPhysSize.cx); break;
    case PHYSICALHEIGHT: *value = int(gdi.szlPhysSize.cy); break;
    case PHYSICALOFFSETX: *value = int(gdi.ptlPhysOffset.x); break;
    case PHYSICALOFFSETY: *value = int(gdi.ptlPhysOffset.y); break;
    default: *value = 0; break;
  }
  return true;
}

}  // namespace Stand::PrintDc


namespace {

// A realised font: the engine's font object over the face's file with the
// transform from font units (y down) to device pixels, and its metrics.
struct Realised {
  std::vector<uint8_t> metrics;
  XFORMOBJ* xform = nullptr;
  FONTOBJ* font = nullptr;
  ~Realised() {
    if (font) Stand::Engine::DestroyFontObj(font);
    if (xform) Stand::Engine::DestroyXform(xform);
  }
};

std::vector<uint8_t> FaceMetrics(const Stand::GdiFonts::Face& face, FT_Face ft) {
  const std::u16string* names[] = {&face.family, &face.style, &face.full};
  size_t size = sizeof(IFIMETRICS);
  for (const std::u16string* n : names) size += 2 * (n->size() + 1);
  std::vector<uint8_t> block(size, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  ifi->cjThis = ULONG(size);
  PTRDIFF at = sizeof(IFIMETRICS);
  PTRDIFF offsets[3];
  for (int i = 0; i < 3; ++i) {
    offsets[i] = at;
    std::memcpy(block.data() + at, names[i]->data(), 2 * names[i]->size());
    at += PTRDIFF(2 * (names[i]->size() + 1));
  }
  ifi->dpwszFamilyName = offsets[0];
  ifi->dpwszStyleName = offsets[1];
  ifi->dpwszFaceName = ifi->dpwszUniqueName = offsets[2];
  ifi->usWinWeight = face.bold ? 700 : 400;
  ifi->fsSelection = USHORT((face.bold ? 0x20 : 0) | (face.italic ? 0x01 : 0));
  ifi->fwdUnitsPerEm = FWORD(ft->units_per_EM);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  ifi->fwdWinAscender = FWORD(os2 ? os2->usWinAscent : ft->ascender);
  ifi->fwdWinDescender = FWORD(os2 ? os2->usWinDescent : -ft->descender);
  ifi->fwdAveCharWidth = FWORD(os2 ? os2->xAvgCharWidth : 0);
  return block;
}

POINTL Rounded(double x, double y) { return POINTL{LONG(std::lround(x)), LONG(std::lround(y))}; }

}  // namespace

namespace Stand::PrintDc {

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc || c < 0 || (c > 0 && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (c == 0) return TRUE;
  LOGFONTW lf{};
  if (!Stand::GdiFonts::Get(dc->font, &lf)) lf.lfWeight = 400;
  bool simBold = false, simItalic = false;
  const Stand::GdiFonts::Face* face = Stand::GdiFonts::Match(lf, &simBold, &simItalic);
  if (!face) {
    SetLastError(ERROR_NOT_SUPPORTED);  // no TrueType face installed
    return FALSE;
  }
  FT_Library library = nullptr;
  FT_Face ft = nullptr;
  if (FT_Init_FreeType(&library) != 0) return FALSE;
  if (FT_New_Memory_Face(library, face->bytes.data(), FT_Long(face->bytes.size()), 0, &ft) != 0 ||
      ft->units_per_EM == 0) {
    FT_Done_FreeType(library);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  Realised r;
  r.metrics = FaceMetrics(*face, ft);
  const auto* ifi = reinterpret_cast<const IFIMETRICS*>(r.metrics.data());
  const double units = ft->units_per_EM;
  const double cell = double(ifi->fwdWinAscender) + double(ifi->fwdWinDescender);
  double em = 0;
  if (lf.lfHeight < 0) em = -double(lf.lfHeight);
  else if (lf.lfHeight > 0) em = cell > 0 ? lf.lfHeight * units / cell : lf.lfHeight;
  else em = std::round(dc->device->Gdi().ulLogPixelsY * 12.0 / 72.0);
  const double scale = em / units;
  double xscale = scale;
  if (lf.lfWidth > 0 && ifi->fwdAveCharWidth > 0) xscale = lf.lfWidth / double(ifi->fwdAveCharWidth);
  const double angle = lf.lfEscapement / 10.0 * M_PI / 180.0;
  double cs = std::cos(angle), sn = std::sin(angle);
  if (lf.lfEscapement % 900 == 0) {
    // Exact quarter turns keep whole-pixel boxes whole.
    cs = std::round(cs);
    sn = std::round(sn);
  }
  const XFORML m{FLOATL(xscale * cs), FLOATL(-xscale * sn), FLOATL(scale * sn), FLOATL(scale * cs), 0, 0};
  r.xform = Stand::Engine::CreateXform(m);
  FLONG type = FO_TYPE_TRUETYPE;
  if (simBold) type |= FO_SIM_BOLD;
  if (simItalic) type |= FO_SIM_ITALIC;
  r.font = Stand::Engine::CreateFontObj(0, r.xform, type);
  static ULONG uniq = 1;
  r.font->iUniq = uniq++;
  r.font->iTTUniq = ULONG_PTR(face);
  Stand::Engine::SetFontObjMetrics(r.font, reinterpret_cast<IFIMETRICS*>(r.metrics.data()));
  Stand::Engine::SetFontObjFile(r.font, face->bytes.data(), ULONG(face->bytes.size()));

  // Code points: a surrogate pair is one glyph; a lone surrogate stays a
  // unit of its own (the face has no glyph for it).
  std::vector<FT_ULong> points;
  std::u16string perGlyph;  // one unit per glyph, as the driver indexes it
  for (int i = 0; i < c; ++i) {
    const char16_t u = lpString[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < c && lpString[i + 1] >= 0xDC00 && lpString[i + 1] < 0xE000) {
      points.push_back(0x10000 + ((FT_ULong(u) - 0xD800) << 10) + (FT_ULong(lpString[i + 1]) - 0xDC00));
      perGlyph.push_back(u'\uFFFD');  // beyond one unit
      ++i;
    } else {
      points.push_back(u);
      perGlyph.push_back(u);
    }
  }
  std::vector<FT_UInt> handles(points.size());
  std::vector<LONG> advances(points.size());
  LONG width = 0;  // whole pixels, as the device's widths are
  for (size_t i = 0; i < points.size(); ++i) {
    handles[i] = FT_Get_Char_Index(ft, points[i]);
    FT_Fixed units16 = 0;
    FT_Get_Advance(ft, handles[i], FT_LOAD_NO_SCALE, &units16);
    advances[i] = LONG(std::lround(double(units16) * xscale));
    width += advances[i];
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(library);

  // The reference point's place on the string: along the baseline (u) by
  // the horizontal alignment, across it (d, the glyphs' downward
  // direction) by the vertical one; the cell's top left follows.
  const bool updateCp = (dc->textAlign & TA_UPDATECP) != 0;
  const POINTL ref = updateCp ? dc->position : POINTL{x, y};
  const UINT horizontal = dc->textAlign & TA_CENTER;
  const double ascent = ifi->fwdWinAscender * scale;
  const double h = cell * scale;
  const double along = horizontal == TA_CENTER ? -double(width / 2) : horizontal == TA_RIGHT ? -double(width) : 0.0;
  const UINT vertical = dc->textAlign & TA_BASELINE;
  const double across = vertical == TA_BASELINE ? -ascent : vertical == TA_BOTTOM ? -h : 0.0;
  const double left = ref.x + along * cs + across * sn, top = ref.y - along * sn + across * cs;
  const double bx = left + ascent * sn, by = top + ascent * cs;
  std::vector<GLYPHPOS> glyphs(points.size());
  LONG advance = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    glyphs[i].hg = HGLYPH(handles[i]);
    glyphs[i].ptl = Rounded(bx + advance * cs, by - advance * sn);
    advance += advances[i];
  }

  STROBJ* str = Stand::Engine::CreateStrObj(glyphs, perGlyph.c_str(), ULONG(glyphs.size()),
                                            SO_FLAG_DEFAULT_PLACEMENT | (lf.lfEscapement == 0 ? SO_HORIZONTAL : 0));
  // The background box: the cell from the start to the end of the string.
  const double corners[4][2] = {{left, top},
                                {left + width * cs, top - width * sn},
                                {left + h * sn, top + h * cs},
                                {left + width * cs + h * sn, top - width * sn + h * cs}};
  RECTL box{LONG(std::floor(left)), LONG(std::floor(top)), LONG(std::ceil(left)), LONG(std::ceil(top))};
  for (const auto& p : corners) {
    box.left = std::min(box.left, LONG(std::floor(p[0])));
    box.top = std::min(box.top, LONG(std::floor(p[1])));
    box.right = std::max(box.right, LONG(std::ceil(p[0])));
    box.bottom = std::max(box.bottom, LONG(std::ceil(p[1])));
  }
  str->rclBkGround = box;
  BOOL result = TRUE;
  // A turned cell is no rectangle: it is filled as a path before the text.
  const bool opaque = dc->bkMode == OPAQUE;
  const bool opaqueRect = opaque && lf.lfEscapement % 900 == 0;
  if (opaque && !opaqueRect) {
    auto fix = [](double px, double py) { return POINTFIX{FIX(std::lround(px * 16)), FIX(std::lround(py * 16))}; };
    Stand::Engine::PathRecord figure;
    figure.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
    figure.points = {fix(corners[0][0], corners[0][1]), fix(corners[1][0], corners[1][1]),
                     fix(corners[3][0], corners[3][1]), fix(corners[2][0], corners[2][1])};
    result = DrawPath(*dc, {figure}, PageBounds(*dc), false, true, dc->bkColor);
  }
  if (result && (dc->hooks & HOOK_TEXTOUT)) {
    using TextFn = BOOL(APIENTRY*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                   POINTL*, MIX);
    auto f = HookOf<TextFn>(*dc, INDEX_DrvTextOut);
    CLIPOBJ* clip = Stand::Engine::CreateClip(DC_TRIVIAL, PageBounds(*dc));
    BRUSHOBJ* fore = Stand::Engine::CreateBrush(DeviceColor(*dc, dc->textColor));
    BRUSHOBJ* back = opaqueRect ? Stand::Engine::CreateBrush(DeviceColor(*dc, dc->bkColor)) : nullptr;
    RECTL opaqueBox = box;
    POINTL origin{0, 0};
    result = f ? f(Surface(*dc), str, r.font, clip, nullptr, opaqueRect ? &opaqueBox : nullptr, fore, back, &origin,
                   kCopyPen)
               : FALSE;
    if (back) Stand::Engine::DestroyBrush(back);
    Stand::Engine::DestroyBrush(fore);
    Stand::Engine::DestroyClip(clip);
  }
  Stand::Engine::DestroyStrObj(str);
  // The current position moves to the string's far end from the reference
  // point; a centred string leaves it.
  if (result && updateCp && horizontal != TA_CENTER) {
    const double step = horizontal == TA_RIGHT ? -double(width) : double(width);
    dc->position = Rounded(ref.x + step * cs, ref.y - step * sn);
  }
  return result;
}

}  // namespace Stand::PrintDc
