// Printer device contexts: the printer's driver as the host-based core
// loads it, its render plug-in's hooks called with engine objects for each
// drawing call, and the spooler job between StartDoc and EndDoc. Hooks run
// in the printing process; nothing is spooled as a metafile.
//
// Around every call the printer's user-interface plug-in gets the document
// events Windows sends, over a core of the context's own: the filter query
// once at creation, then only the events it listed (CREATEDCPRE and
// DELETEDC always), each with the context's own printer handle. An answer
// of -1 fails CreateDC, StartDoc, StartPage and EndPage with the plug-in's
// last error; other answers change nothing.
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
#include <utility>
#include <vector>

#include "gdi_fonts.h"
#include "raster.h"
#include "stand/machine.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "stand/paths.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "stand/printcore_ps.h"
#include "stand/printcore_render.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/modules.h"
#include "win/spool.h"
#include "win/winddi_draw.h"
#include "win/winddi_path.h"
#include "win/winddiui.h"

namespace {

using Stand::RenderDevice;
using Stand::RenderPlugin;

constexpr MIX kCopyPen = 0x0D0D;        // R2_COPYPEN as foreground and background
constexpr FLONG kAlternateFill = 1;     // FP_ALTERNATEMODE
constexpr FLONG kWindingFill = 2;       // FP_WINDINGMODE
constexpr ULONG kStretchColorOnColor = 3;

struct PrinterDc {
  HANDLE printer = nullptr;
  // The user-interface side: a core of its own with the plug-in attached,
  // and the events the plug-in asked for (all when it named none).
  std::unique_ptr<Stand::PrintCore> uiCore;
  std::unique_ptr<Stand::CorePlugin> ui;
  bool filtered = false;
  bool wanted[DOCUMENTEVENT_QUERYFILTER + 1] = {};
  bool informationOnly = false;  // CreateICW: no documents
  // The driver's core description and the printer, for the driver's default device mode.
  Stand::CoreKind kind = Stand::CoreKind::HostBased;
  std::string corePath;
  std::u16string printerName;
  std::unique_ptr<Stand::PrintCore> core;
  std::unique_ptr<RenderPlugin> plugin;
  std::unique_ptr<RenderDevice> device;
  // A PostScript driver's context: the core's own output, no render plug-in.
  std::unique_ptr<Stand::PsDevice> ps;
  DWORD hooks = 0;
  DWORD jobId = 0;
  bool inDoc = false;
  // A document spooled as EMF: the render plug-in's document starts later,
  // in a device of its own made from the context's device mode, as the
  // spooler's playback of the job would make it (at the first page, or at
  // the end of a document without pages). Until then `device` is the
  // application's, which only answers escapes; meanwhile it waits in
  // `appDevice`.
  bool emf = false;
  bool despooling = false;
  std::u16string docName;
  std::unique_ptr<RenderDevice> appDevice;
  ULONG paletteMode = PAL_RGB;  // of the device's default palette
  COLORREF pen = RGB(0, 0, 0);
  COLORREF brush = RGB(255, 255, 255);
  POINTL position{0, 0};
  HFONT font = Stand::GdiFonts::DefaultFont();
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_TOP | TA_LEFT | TA_NOUPDATECP;
  // Selected pen and brush (raster objects). A fresh context selects the
  // DC pen and brush, so that their colours stay what a drawing takes, as
  // callers of this context have relied on.
  HGDIOBJ selPen = nullptr, selBrush = nullptr;
  int mapMode = MM_TEXT;
  POINT viewportOrg{0, 0}, windowOrg{0, 0};
  int rop2 = R2_COPYPEN;
  int polyFill = ALTERNATE;
  bool hasClip = false;
  RECT clip{};  // device pixels
  Stand::Paths::Geometry geo;
  struct Saved;
  std::vector<std::shared_ptr<Saved>> saved;
};

// What SaveDC keeps of a printer context.
struct PrinterDc::Saved {
  COLORREF pen, brush, textColor, bkColor;
  HFONT font;
  int bkMode;
  UINT textAlign;
  HGDIOBJ selPen, selBrush;
  int mapMode;
  POINT viewportOrg, windowOrg;
  int rop2, polyFill;
  bool hasClip;
  RECT clip;
  Stand::Paths::Geometry geo;
  POINTL position;
};

struct DcTable {
  std::mutex lock;
  std::map<HDC, std::unique_ptr<PrinterDc>> dcs;
  ULONG_PTR next = 0x0E00'0000;
  int enabledDrivers = 0;
  bool moduleKept = false;
  bool uiModuleKept = false;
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

// A plug-in stays loaded for the process once a context loaded it, as a
// spooler keeps a driver's modules between contexts: what it keeps for the
// process (its description, its caches) stays reachable and is not loaded,
// read and checked again for every context. Its objects still come and go
// with each context.
void KeepPluginLoaded(HANDLE printer, const char16_t* key, bool DcTable::*kept) {
  DcTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.*kept) return;
  std::u16string module = Stand::FindDriverPluginFile(printer, key);
  if (!module.empty() && LoadLibraryW(module.c_str())) t.*kept = true;
}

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

// A printer without a stored device mode prints with the one its driver
// makes, as the spooler keeps it: the core's default merged through the
// user-interface plug-in, whose fresh record takes its first-use settings
// there (a site's pre-configured defaults among them). Empty when the
// plug-in does not load.
std::vector<BYTE> DriverDefaultDevmode(PrinterDc& dc) {
  std::vector<BYTE> out;
  auto core = Stand::PrintCore::FromFile(dc.kind, dc.corePath, nullptr);
  if (!core) return out;
  core->SetPrinter(dc.printer, nullptr, dc.printerName);
  KeepPluginLoaded(dc.printer, u"OEMConfigFile1", &DcTable::uiModuleKept);
  HRESULT hr = S_OK;
  DWORD error = 0;
  auto ui = Stand::CorePlugin::LoadUserInterface(*core, dc.printer, &hr, &error);
  if (!ui) return out;
  std::vector<BYTE> merged;
  if (SUCCEEDED(core->DefaultDevmode(&out)) && SUCCEEDED(core->DefaultDevmode(&merged)) &&
      SUCCEEDED(core->MergeDevmode(reinterpret_cast<const DEVMODEW*>(out.data()), out.size(), &merged)))
    out = std::move(merged);
  else
    out.clear();
  ui->Detach();
  return out;
}

// The device mode the device is enabled with: the core's defaults, the
// stored settings and the application's, merged through the core.
// A PostScript core has no render plug-in: its device mode carries the
// user-interface plug-in's part, as the core with that plug-in makes it.
bool MergedDevmode(PrinterDc& dc, const DEVMODEW* app, std::vector<BYTE>* out) {
  Stand::PrintCore& core = dc.kind == Stand::CoreKind::PostScript && dc.uiCore && dc.ui ? *dc.uiCore : *dc.core;
  if (FAILED(core.DefaultDevmode(out))) return false;
  std::vector<BYTE> stored = StoredDevmode(dc.printer);
  if (stored.empty()) stored = DriverDefaultDevmode(dc);
  if (!stored.empty()) {
    auto* dm = reinterpret_cast<const DEVMODEW*>(stored.data());
    if (FAILED(core.MergeDevmode(dm, stored.size(), out))) return false;
  }
  if (app) {
    const size_t size = size_t(app->dmSize) + app->dmDriverExtra;
    if (app->dmSize < offsetof(DEVMODEW, dmFields) || FAILED(core.MergeDevmode(app, size, out))) return false;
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
  if (dc.ui) dc.ui->Detach();
  dc.ui.reset();
  dc.uiCore.reset();
  dc.ps.reset();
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

// "emf" or an "NT EMF" data type, in any case.
bool IsEmfDatatype(const std::u16string& datatype) {
  std::u16string lower;
  for (char16_t c : datatype) lower += (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
  return lower == u"emf" || lower.rfind(u"nt emf", 0) == 0;
}

// The printer's own data type, for a document that names none.
std::u16string PrinterDatatype(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return u"";
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return u"";
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  return info->pDatatype ? info->pDatatype : u"";
}

// The playback of an EMF document begins: a device of its own, its document
// started with the job's id.
bool BeginPlayback(PrinterDc& dc) {
  if (!dc.emf || dc.despooling) return true;
  const DWORD hooks = dc.hooks;
  std::unique_ptr<RenderDevice> played = EnableDevice(dc, dc.core->CurrentDevmode());
  if (!played) {
    dc.hooks = hooks;
    return false;
  }
  auto startDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, LPWSTR, DWORD)>(dc, INDEX_DrvStartDoc);
  if (!startDoc || !startDoc(&played->surface, dc.docName.data(), dc.jobId)) {
    const DWORD e = GetLastError();
    dc.plugin->DisablePDEV(*played);
    dc.hooks = hooks;
    SetLastError(e);
    return false;
  }
  dc.appDevice = std::move(dc.device);
  dc.device = std::move(played);
  dc.despooling = true;
  return true;
}

// The playback's device goes; the application's comes back.
void EndPlayback(PrinterDc& dc) {
  if (dc.despooling && dc.appDevice) {
    dc.plugin->DisablePDEV(*dc.device);
    dc.device = std::move(dc.appDevice);
  }
  dc.despooling = false;
  dc.emf = false;
}

// Whether the render plug-in's document has begun (DrvEndDoc is due).
bool RenderDocumentBegun(const PrinterDc& dc) { return !dc.emf || dc.despooling; }

// One document event to the user-interface plug-in when it wants it; its
// answer, 0 without a plug-in or when the plug-in does not take the call.
int SendEvent(PrinterDc& dc, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out) {
  if (!dc.ui || !dc.ui->Attached()) return DOCUMENTEVENT_UNSUPPORTED;
  const bool always = event == DOCUMENTEVENT_CREATEDCPRE || event == DOCUMENTEVENT_DELETEDC;
  if (dc.filtered && !always && !(event > 0 && event <= DOCUMENTEVENT_QUERYFILTER && dc.wanted[event]))
    return DOCUMENTEVENT_UNSUPPORTED;
  INT result = DOCUMENTEVENT_UNSUPPORTED;
  if (FAILED(dc.ui->DocumentEvent(hdc, event, cbIn, in, cbOut, out, &result))) return DOCUMENTEVENT_UNSUPPORTED;
  return result;
}

int SendEvent(PrinterDc& dc, HDC hdc, INT event) { return SendEvent(dc, hdc, event, 0, nullptr, 0, nullptr); }

// The filter query: room for every event; an answer of 1 limits the
// events to those listed, read no further than the room given.
void QueryFilter(PrinterDc& dc) {
  constexpr UINT kRoom = DOCUMENTEVENT_QUERYFILTER;
  constexpr size_t kSize = offsetof(DOCEVENT_FILTER, aDocEventCall) + kRoom * sizeof(DWORD);
  static_assert(kSize == 72);
  alignas(DOCEVENT_FILTER) BYTE block[kSize] = {};
  auto* filter = reinterpret_cast<DOCEVENT_FILTER*>(block);
  filter->cbSize = kSize;
  filter->cElementsAllocated = kRoom;
  if (!dc.ui || !dc.ui->Attached()) return;
  INT result = 0;
  if (FAILED(dc.ui->DocumentEvent(nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, kSize, block, &result)) ||
      result != DOCUMENTEVENT_SUCCESS)
    return;
  dc.filtered = true;
  const UINT listed = std::min<UINT>(filter->cElementsReturned, kRoom);
  for (UINT i = 0; i < listed; ++i) {
    DWORD event = 0;
    std::memcpy(&event, block + offsetof(DOCEVENT_FILTER, aDocEventCall) + i * sizeof(DWORD), sizeof event);
    if (event >= DOCUMENTEVENT_FIRST && event <= DOCUMENTEVENT_QUERYFILTER) dc.wanted[event] = true;
  }
}


// An application's colour as the device's palette holds it: blue in the
// low byte for a BGR palette.
ULONG DeviceColor(const PrinterDc& dc, COLORREF c) {
  if (dc.paletteMode != PAL_BGR) return c & 0x00FFFFFF;
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

RECTL PageBounds(PrinterDc& dc) {
  const SIZEL s = dc.ps ? dc.ps->Size() : dc.device->surface.sizlBitmap;
  return RECTL{0, 0, s.cx, s.cy};
}

// The hook recorder of tests.
struct HookLog {
  std::mutex lock;
  bool on = false;
  std::vector<Stand::Gdi::PrinterHookCall> calls;
};

HookLog& Log() {
  static HookLog* log = [] {
    auto* l = new HookLog;  // reachable for the process's life
    Stand::RegisterReset("gdi printer hooks", [l] {
      std::lock_guard<std::mutex> g(l->lock);
      l->on = false;
      l->calls.clear();
    });
    return l;
  }();
  return *log;
}

bool Logging() {
  HookLog& l = Log();
  std::lock_guard<std::mutex> g(l.lock);
  return l.on;
}

void Note(Stand::Gdi::PrinterHookCall call) {
  HookLog& l = Log();
  std::lock_guard<std::mutex> g(l.lock);
  if (l.on) l.calls.push_back(std::move(call));
}

// The selected pen and brush as a drawing uses them.
struct PenUse {
  bool none = true;
  int width = 1;
  COLORREF color = 0;
};
struct BrushUse {
  bool none = true;
  COLORREF color = 0;
};

PenUse SelectedPen(const PrinterDc& dc) {
  PenUse use;
  Stand::Raster::Table& t = Stand::Raster::Objects();
  std::lock_guard<std::mutex> g(t.lock);
  const Stand::Raster::Object* o = Stand::Raster::FindObject(dc.selPen);
  if (!o || o->kind != Stand::Gdi::Kind::Pen || o->pen.style == PS_NULL) return use;
  use.none = false;
  use.width = std::max(1, o->pen.width);
  use.color = o->pen.dcPen ? dc.pen : o->pen.color;
  return use;
}

BrushUse SelectedBrush(const PrinterDc& dc) {
  BrushUse use;
  Stand::Raster::Table& t = Stand::Raster::Objects();
  std::lock_guard<std::mutex> g(t.lock);
  const Stand::Raster::Object* o = Stand::Raster::FindObject(dc.selBrush);
  if (!o || o->kind != Stand::Gdi::Kind::Brush || o->brush.style == BS_NULL) return use;
  use.none = false;
  // A hatched or pattern brush reaches the device as its colour.
  use.color = o->brush.dcBrush ? dc.brush : o->brush.color;
  return use;
}

MIX MixOf(const PrinterDc& dc) { return MIX(dc.rop2 | (dc.rop2 << 8)); }

CLIPOBJ* ClipFor(PrinterDc& dc) {
  const RECTL page = PageBounds(dc);
  if (!dc.hasClip) return Stand::Engine::CreateClip(DC_TRIVIAL, page);
  RECTL c{std::max<LONG>(page.left, dc.clip.left), std::max<LONG>(page.top, dc.clip.top),
          std::min<LONG>(page.right, dc.clip.right), std::min<LONG>(page.bottom, dc.clip.bottom)};
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return Stand::Engine::CreateClip(DC_RECT, c);
}

// Draws one path through the stroke, fill or stroke-and-fill hook: stroked
// with `pen` and filled with `brush` where they are given and not null.
// A pen wider than a pixel is a geometric line of its width.
BOOL DrawPath(PrinterDc& dc, const std::vector<Stand::Engine::PathRecord>& records, const PenUse* pen,
              const BrushUse* brush, FLONG fl = 0) {
  using StrokeFn = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
  using FillFn = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
  using BothFn = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                                 MIX, FLONG);
  const bool stroke = pen && !pen->none, fill = brush && !brush->none;
  if ((!stroke && !fill) || records.empty()) return TRUE;
  PATHOBJ* path = Stand::Engine::CreatePath(records, fl);
  CLIPOBJ* clip = ClipFor(dc);
  BRUSHOBJ* penObj = Stand::Engine::CreateBrush(DeviceColor(dc, stroke ? pen->color : 0));
  BRUSHOBJ* brushObj = Stand::Engine::CreateBrush(DeviceColor(dc, fill ? brush->color : 0));
  LINEATTRS line{};
  XFORMOBJ* xform = nullptr;
  if (stroke && pen->width > 1) {
    // Round joins and caps, as a geometric pen's defaults are; its width
    // passes the world-to-device transform, here the identity.
    line.fl = LA_GEOMETRIC;
    line.iJoin = JOIN_ROUND;
    line.iEndCap = ENDCAP_ROUND;
    line.elWidth.e = FLOATL(pen->width);
    line.eMiterLimit = 10.0f;
    xform = Stand::Engine::CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  } else {
    line.elWidth.l = 1;
  }
  POINTL origin{0, 0};
  const MIX mix = MixOf(dc);
  const FLONG mode = dc.polyFill == WINDING ? kWindingFill : kAlternateFill;
  const char* name = stroke && fill ? "DrvStrokeAndFillPath" : stroke ? "DrvStrokePath" : "DrvFillPath";
  if (Logging()) {
    Stand::Gdi::PrinterHookCall call;
    call.hook = name;
    call.pathFlags = path->fl;
    for (const auto& r : records) {
      Stand::Gdi::PrinterHookRecord copy;
      copy.flags = r.flags;
      for (const POINTFIX& p : r.points) copy.points.push_back(POINT{p.x, p.y});
      call.records.push_back(std::move(copy));
    }
    call.lineFlags = stroke ? line.fl : 0;
    call.lineWidth = stroke ? (line.fl & LA_GEOMETRIC ? line.elWidth.e : float(line.elWidth.l)) : 0;
    call.penColor = stroke ? penObj->iSolidColor : 0xFFFFFFFF;
    call.brushColor = fill ? brushObj->iSolidColor : 0xFFFFFFFF;
    call.mix = mix;
    call.fillMode = fill ? mode : 0;
    call.clipComplexity = clip->iDComplexity;
    call.clipBounds = RECT{clip->rclBounds.left, clip->rclBounds.top, clip->rclBounds.right, clip->rclBounds.bottom};
    Note(std::move(call));
  }
  BOOL result = TRUE;
  if (stroke && fill) {
    if (dc.hooks & HOOK_STROKEANDFILLPATH) {
      auto f = HookOf<BothFn>(dc, INDEX_DrvStrokeAndFillPath);
      result = f ? f(Surface(dc), path, clip, xform, penObj, &line, brushObj, &origin, mix, mode) : FALSE;
    }
  } else if (stroke) {
    if (dc.hooks & HOOK_STROKEPATH) {
      auto f = HookOf<StrokeFn>(dc, INDEX_DrvStrokePath);
      result = f ? f(Surface(dc), path, clip, xform, penObj, &origin, &line, mix) : FALSE;
    }
  } else if (dc.hooks & HOOK_FILLPATH) {
    auto f = HookOf<FillFn>(dc, INDEX_DrvFillPath);
    result = f ? f(Surface(dc), path, clip, brushObj, &origin, mix, mode) : FALSE;
  }
  if (xform) Stand::Engine::DestroyXform(xform);
  Stand::Engine::DestroyBrush(brushObj);
  Stand::Engine::DestroyBrush(penObj);
  Stand::Engine::DestroyClip(clip);
  Stand::Engine::DestroyPath(path);
  return result;
}

BOOL DrawPath(PrinterDc& dc, const std::vector<Stand::Engine::PathRecord>& records, bool stroke, bool fill,
              FLONG fl = 0) {
  const PenUse pen = stroke ? SelectedPen(dc) : PenUse{};
  const BrushUse brush = fill ? SelectedBrush(dc) : BrushUse{};
  return DrawPath(dc, records, stroke ? &pen : nullptr, fill ? &brush : nullptr, fl);
}

FIX ToFix(double v) { return FIX(std::lround(std::clamp(v, -1.0e8, 1.0e8) * 16.0)); }

// A path's figures as the engine's records: one record per run of lines or
// of Bézier points, the first with the figure's start, the last ending the
// figure (and closing it when it is closed). A lone move draws nothing.
std::vector<Stand::Engine::PathRecord> RecordsOf(const std::vector<Stand::Paths::Point>& pts) {
  std::vector<Stand::Engine::PathRecord> out;
  for (size_t i = 0; i < pts.size();) {
    size_t end = i + 1;
    while (end < pts.size() && (pts[end].type & ~PT_CLOSEFIGURE) != PT_MOVETO) ++end;
    if (end - i >= 2) {
      const size_t first = out.size();
      size_t k = i + 1;
      bool begin = true;
      while (k < end) {
        const bool bezier = (pts[k].type & ~PT_CLOSEFIGURE) == PT_BEZIERTO;
        Stand::Engine::PathRecord r;
        r.flags = (begin ? PD_BEGINSUBPATH : 0) | (bezier ? PD_BEZIERS : 0);
        if (begin) r.points.push_back(POINTFIX{ToFix(pts[i].x), ToFix(pts[i].y)});
        while (k < end && ((pts[k].type & ~PT_CLOSEFIGURE) == PT_BEZIERTO) == bezier) {
          if (bezier && k + 3 > end) {  // an incomplete curve at the figure's end is left out
            k = end;
            break;
          }
          const size_t n = bezier ? 3 : 1;
          for (size_t m = 0; m < n; ++m) r.points.push_back(POINTFIX{ToFix(pts[k + m].x), ToFix(pts[k + m].y)});
          k += n;
        }
        out.push_back(std::move(r));
        begin = false;
      }
      if (out.size() > first) {
        out.back().flags |= PD_ENDSUBPATH;
        if (pts[end - 1].type & PT_CLOSEFIGURE) out.back().flags |= PD_CLOSEFIGURE;
      }
    }
    i = end;
  }
  return out;
}

Stand::Paths::Mapping MappingOf(const PrinterDc& dc) {
  Stand::Paths::Mapping m;
  m.world = dc.geo.world;
  m.ox = double(dc.viewportOrg.x) - dc.windowOrg.x;
  m.oy = double(dc.viewportOrg.y) - dc.windowOrg.y;
  return m;
}

POINTFIX MappedFix(const PrinterDc& dc, double x, double y) {
  double dx, dy;
  MappingOf(dc).ToDevice(x, y, &dx, &dy);
  return POINTFIX{ToFix(dx), ToFix(dy)};
}

POINTL MappedPoint(const PrinterDc& dc, double x, double y) {
  double dx, dy;
  MappingOf(dc).ToDevice(x, y, &dx, &dy);
  return POINTL{LONG(std::lround(dx)), LONG(std::lround(dy))};
}

// Device points drawn by the PostScript core: filled with the selected
// brush, then stroked with the selected pen, each where asked and not null.
BOOL PsPath(PrinterDc& dc, const std::vector<Stand::Paths::Point>& device, bool stroke, bool fill) {
  std::vector<Stand::PsDevice::PathPoint> pts;
  pts.reserve(device.size());
  for (const auto& p : device) pts.push_back({p.x, p.y, p.type});
  const PenUse pen = stroke ? SelectedPen(dc) : PenUse{};
  const BrushUse brush = fill ? SelectedBrush(dc) : BrushUse{};
  return dc.ps->Path(pts, pen.none ? nullptr : &pen.color, pen.width, brush.none ? nullptr : &brush.color,
                     dc.polyFill == WINDING)
             ? TRUE
             : FALSE;
}

// Logical points mapped to the device.
std::vector<Stand::Paths::Point> MappedPoints(const PrinterDc& dc, std::vector<Stand::Paths::Point> pts) {
  const Stand::Paths::Mapping m = MappingOf(dc);
  for (auto& p : pts) m.ToDevice(p.x, p.y, &p.x, &p.y);
  return pts;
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

// The context as CreateDCW and CreateICW make it.
HDC CreateContext(LPCWSTR lpszDriver, LPCWSTR lpszDevice, const DEVMODEW* lpInitData, bool informationOnly) {
  // The driver name is ignored for printers, as the system does; only a
  // display's name is refused here.
  if (!lpszDevice || !*lpszDevice || (lpszDriver && *lpszDriver && !SameNoCase(lpszDriver, u"WINSPOOL"))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_unique<PrinterDc>();
  dc->informationOnly = informationOnly;
  dc->selPen = GetStockObject(DC_PEN);
  dc->selBrush = GetStockObject(DC_BRUSH);
  std::u16string name(lpszDevice);
  if (!OpenPrinterW(name.data(), &dc->printer, nullptr)) return nullptr;
  bool announced = false;  // CREATEDCPRE went out: the plug-in hears how it ended
  auto fail = [&](DWORD error) -> HDC {
    if (announced) {
      PDEVMODEW none = nullptr;
      SendEvent(*dc, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof none, &none, 0, nullptr);
    }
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
  if (!driver->pDataFile || !Stand::ToHostPath(driver->pDataFile, &host, &pathError))
    return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  const Stand::CoreKind kind = EndsWithPpd(host) ? Stand::CoreKind::PostScript : Stand::CoreKind::HostBased;
  dc->kind = kind;
  dc->corePath = host;
  dc->printerName = name;
  // Both cores are made of one read of the file.
  std::string description;
  if (!Stand::PrintCore::ReadFileText(host, &description, &error)) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  dc->core = Stand::PrintCore::FromText(kind, description, &error);
  if (!dc->core) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  dc->core->SetPrinter(dc->printer, nullptr, name);

  // The user-interface plug-in, on a core of the context's own; a driver
  // without one simply gets no events.
  dc->uiCore = Stand::PrintCore::FromText(kind, description, &error);
  if (dc->uiCore) {
    KeepPluginLoaded(dc->printer, u"OEMConfigFile1", &DcTable::uiModuleKept);
    dc->uiCore->SetPrinter(dc->printer, nullptr, name);
    HRESULT uiHr = S_OK;
    DWORD uiError = 0;
    dc->ui = Stand::CorePlugin::LoadUserInterface(*dc->uiCore, dc->printer, &uiHr, &uiError);
  }
  QueryFilter(*dc);
  std::u16string driverName(lpszDriver && *lpszDriver ? lpszDriver : u"WINSPOOL");
  DOCEVENT_CREATEDCPRE pre{driverName.data(), name.data(), const_cast<PDEVMODEW>(lpInitData),
                           informationOnly ? TRUE : FALSE};
  PDEVMODEW replaced = nullptr;
  if (SendEvent(*dc, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof replaced, &replaced) ==
      DOCUMENTEVENT_FAILURE) {
    const DWORD e = GetLastError();
    Release(*dc, false);
    SetLastError(e);
    return nullptr;
  }
  announced = true;
  // The plug-in may hand over a device mode of its own for the context.
  const DEVMODEW* initData = replaced ? replaced : lpInitData;

  if (kind == Stand::CoreKind::PostScript) {
    std::vector<BYTE> devmode;
    if (!MergedDevmode(*dc, initData, &devmode)) return fail(ERROR_INVALID_PARAMETER);
    dc->ps = Stand::PsDevice::Create(*dc->core, dc->printer, devmode);
    if (!dc->ps) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    // The plug-in's core, too, answers its settings from the device mode the
    // context prints with: the plug-in reads the core's options of the job.
    if (dc->uiCore) dc->uiCore->CurrentDevmode() = devmode;
  } else {
    KeepPluginLoaded(dc->printer, u"OEMDriverFile1", &DcTable::moduleKept);
    HRESULT hr = S_OK;
    DWORD loadError = 0;
    dc->plugin = RenderPlugin::Load(*dc->core, dc->printer, &hr, &loadError);
    if (!dc->plugin) return fail(loadError ? loadError : ERROR_UNKNOWN_PRINTER_DRIVER);
    if (FAILED(dc->plugin->EnableDriver())) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    std::vector<BYTE> devmode;
    if (!MergedDevmode(*dc, initData, &devmode)) return fail(ERROR_INVALID_PARAMETER);
    dc->device = EnableDevice(*dc, devmode);
    if (!dc->device) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  }
  PrinterDc* made = dc.get();
  HDC hdc = nullptr;
  {
    DcTable& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    hdc = reinterpret_cast<HDC>(t.next++);
    if (made->plugin) ++t.enabledDrivers;  // render plug-ins' driver calls
    t.dcs[hdc] = std::move(dc);
  }
  // In the table already: the plug-in may call escapes on the new context.
  PDEVMODEW used = const_cast<PDEVMODEW>(initData);
  SendEvent(*made, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof used, &used, 0, nullptr);
  return hdc;
}

// The context's document information as far as its size reaches: an
// earlier, shorter record has no data type.
DOCINFOW DocInfoOf(const DOCINFOW* lpdi) {
  DOCINFOW doc{sizeof(DOCINFOW), nullptr, nullptr, nullptr, 0};
  if (!lpdi) return doc;
  const size_t size = lpdi->cbSize > 0 ? size_t(lpdi->cbSize) : 0;
  auto covers = [&](size_t offset, size_t field) { return size >= offset + field; };
  if (covers(offsetof(DOCINFOW, lpszDocName), sizeof(LPCWSTR))) doc.lpszDocName = lpdi->lpszDocName;
  if (covers(offsetof(DOCINFOW, lpszOutput), sizeof(LPCWSTR))) doc.lpszOutput = lpdi->lpszOutput;
  if (covers(offsetof(DOCINFOW, lpszDatatype), sizeof(LPCWSTR))) doc.lpszDatatype = lpdi->lpszDatatype;
  if (covers(offsetof(DOCINFOW, fwType), sizeof(DWORD))) doc.fwType = lpdi->fwType;
  return doc;
}

// An image for the PostScript core: the source rectangle's pixels as RGB
// rows, top-down, through the colour table of an indexed image. Copies
// only; a mirrored or partly outside rectangle is refused.
int PsStretchDIBits(PrinterDc& dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, const BYTE* bits, const BITMAPINFO* info, LONG height, LONG stride,
                    DWORD rop) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || xSrc < 0 ||
      ySrc < 0 || xSrc > h.biWidth - srcWidth || ySrc > height - srcHeight) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int colours = h.biBitCount <= 8 ? int(h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
  if (colours > (1 << (h.biBitCount <= 8 ? h.biBitCount : 0))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<BYTE> rgb;
  rgb.reserve(size_t(srcWidth) * size_t(srcHeight) * 3);
  for (int row = ySrc; row < ySrc + srcHeight; ++row) {
    const BYTE* line = bits + size_t(stride) * size_t(h.biHeight < 0 ? row : height - 1 - row);
    for (int x = xSrc; x < xSrc + srcWidth; ++x) {
      BYTE r = 0, g = 0, b = 0;
      if (h.biBitCount <= 8) {
        const unsigned bit = unsigned(x) * h.biBitCount;
        const unsigned index = (line[bit / 8] >> (8 - h.biBitCount - bit % 8)) & ((1u << h.biBitCount) - 1);
        if (int(index) < colours) {
          const RGBQUAD q = info->bmiColors[index];
          r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
        }
      } else {
        const BYTE* p = line + size_t(x) * (h.biBitCount / 8);
        b = p[0], g = p[1], r = p[2];
      }
      rgb.push_back(r);
      rgb.push_back(g);
      rgb.push_back(b);
    }
  }
  const RECTL box{xDest, yDest, xDest + destWidth, yDest + destHeight};
  return dc.ps->Image(box, srcWidth, srcHeight, rgb) ? srcHeight : 0;
}

}  // namespace

extern "C" {

HDC CreateDCW(LPCWSTR lpszDriver, LPCWSTR lpszDevice, LPCWSTR, const DEVMODEW* lpInitData) {
  return CreateContext(lpszDriver, lpszDevice, lpInitData, false);
}

}  // extern "C"

namespace Stand::PrintDc {

HDC CreateIC(LPCWSTR lpszDriver, LPCWSTR lpszDevice, const DEVMODEW* lpInitData) {
  return CreateContext(lpszDriver, lpszDevice, lpInitData, true);
}

BOOL DeleteDC(HDC hdc) {
  PrinterDc* found = Find(hdc);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Before the device goes: the plug-in may still call escapes.
  SendEvent(*found, hdc, DOCUMENTEVENT_DELETEDC);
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
    last = dc->plugin && --t.enabledDrivers == 0;
  }
  if (dc->inDoc) {
    if (dc->ps) {
      dc->ps->Abort();
    } else {
      auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
      if (endDoc && RenderDocumentBegun(*dc)) endDoc(Surface(*dc), ED_ABORTDOC);
      EndPlayback(*dc);
    }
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
  PDEVMODEW given = const_cast<PDEVMODEW>(lpInitData);
  PDEVMODEW replaced = nullptr;
  SendEvent(*dc, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof given, &given, sizeof replaced, &replaced);
  const DEVMODEW* initData = replaced ? replaced : lpInitData;
  std::vector<BYTE> devmode;
  if (!MergedDevmode(*dc, initData, &devmode)) return nullptr;
  if (dc->ps) {
    // The page set-up of the pages to come follows the new settings.
    std::unique_ptr<Stand::PsDevice> fresh = Stand::PsDevice::Create(*dc->core, dc->printer, devmode);
    if (!fresh) return nullptr;
    if (dc->uiCore) dc->uiCore->CurrentDevmode() = devmode;
    if (dc->inDoc)
      dc->ps->TakeSettings(*fresh);
    else
      dc->ps = std::move(fresh);
    PDEVMODEW used = const_cast<PDEVMODEW>(initData);
    SendEvent(*dc, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof used, &used, 0, nullptr);
    return hdc;
  }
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
  PDEVMODEW used = const_cast<PDEVMODEW>(initData);
  SendEvent(*dc, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof used, &used, 0, nullptr);
  return hdc;
}

int StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  PrinterDc* dc = Find(hdc);
  if (!dc || dc->inDoc || dc->informationOnly) {
    SetLastError(dc && !dc->informationOnly ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  DOCINFOW given = DocInfoOf(lpdi);
  // The event carries the address of the caller's document information.
  const DOCINFOW* shown = lpdi ? lpdi : &given;
  if (SendEvent(*dc, hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof shown, &shown, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return SP_ERROR;
  std::u16string name = given.lpszDocName ? given.lpszDocName : u"";
  std::u16string datatype = given.lpszDatatype ? given.lpszDatatype : u"RAW";
  // EMF spooling: asked for by the document, or the printer's data type for
  // a document that names none.
  bool emf = !dc->ps && IsEmfDatatype(datatype);
  if (!dc->ps && !given.lpszDatatype) {
    const std::u16string own = PrinterDatatype(dc->printer);
    if (IsEmfDatatype(own)) {
      datatype = own;
      emf = true;
    }
  }
  DOC_INFO_1W doc{name.data(), const_cast<LPWSTR>(given.lpszOutput), datatype.data()};
  const DWORD job = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&doc));
  if (job == 0) return SP_ERROR;
  auto startDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, LPWSTR, DWORD)>(*dc, INDEX_DrvStartDoc);
  if (dc->ps ? !dc->ps->StartDoc(name) : !emf && (!startDoc || !startDoc(Surface(*dc), name.data(), job))) {
    const DWORD e = GetLastError();
    AbortPrinter(dc->printer);
    SetLastError(e);
    return SP_ERROR;
  }
  dc->jobId = job;
  dc->inDoc = true;
  dc->emf = emf;
  dc->despooling = false;
  dc->docName = name;
  LONG id = LONG(job);
  if (SendEvent(*dc, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    // The plug-in refused the started job: nothing of it stays queued.
    const DWORD e = GetLastError();
    dc->inDoc = false;
    if (dc->ps) {
      dc->ps->Abort();
    } else {
      auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
      if (endDoc && RenderDocumentBegun(*dc)) endDoc(Surface(*dc), ED_ABORTDOC);
      EndPlayback(*dc);
    }
    AbortPrinter(dc->printer);
    SetLastError(e);
    return SP_ERROR;
  }
  return int(job);
}

int EndDoc(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  // The plug-in may still add pages to the document here.
  SendEvent(*dc, hdc, DOCUMENTEVENT_ENDDOCPRE);
  dc->inDoc = false;
  auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
  // A document without pages is played back too.
  const bool played = dc->ps || BeginPlayback(*dc);
  const bool ended = dc->ps ? dc->ps->EndDoc() : played && endDoc && endDoc(Surface(*dc), 0);
  if (!dc->ps) EndPlayback(*dc);
  if (!ended) {
    const DWORD e = GetLastError();
    AbortPrinter(dc->printer);
    SetLastError(e);
    return SP_ERROR;
  }
  if (!EndDocPrinter(dc->printer)) return SP_ERROR;
  SendEvent(*dc, hdc, DOCUMENTEVENT_ENDDOCPOST);
  return 1;
}

int AbortDoc(HDC hdc) {
  PrinterDc* dc = hdc ? Find(hdc) : nullptr;
  if (!dc || !dc->inDoc) return SP_ERROR;
  SendEvent(*dc, hdc, DOCUMENTEVENT_ABORTDOC);
  dc->inDoc = false;
  auto endDoc = HookOf<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(*dc, INDEX_DrvEndDoc);
  BOOL ended = FALSE;
  if (dc->ps) {
    dc->ps->Abort();
    ended = TRUE;
  } else if (endDoc) {
    ended = RenderDocumentBegun(*dc) ? endDoc(Surface(*dc), ED_ABORTDOC) : TRUE;
    EndPlayback(*dc);
  }
  BOOL aborted = AbortPrinter(dc->printer);
  return ended && aborted ? 1 : SP_ERROR;
}

int StartPage(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return SP_ERROR;
  if (SendEvent(*dc, hdc, DOCUMENTEVENT_STARTPAGE) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
  if (dc->ps) return dc->ps->StartPage() ? 1 : SP_ERROR;
  if (!BeginPlayback(*dc)) return SP_ERROR;
  auto startPage = HookOf<BOOL(APIENTRY*)(SURFOBJ*)>(*dc, INDEX_DrvStartPage);
  return startPage && startPage(Surface(*dc)) ? 1 : SP_ERROR;
}

int EndPage(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return SP_ERROR;
  // Before the page goes out: what the plug-in draws lands on it.
  if (SendEvent(*dc, hdc, DOCUMENTEVENT_ENDPAGE) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
  if (dc->ps) return dc->ps->EndPage() ? 1 : SP_ERROR;
  auto sendPage = HookOf<BOOL(APIENTRY*)(SURFOBJ*)>(*dc, INDEX_DrvSendPage);
  return sendPage && sendPage(Surface(*dc)) ? 1 : SP_ERROR;
}

int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  PrinterDc* dc = Find(hdc);
  if (!dc || cjInput < 0 || cjOutput < 0) return -1;
  // The escape runs whatever the plug-in answered.
  DOCEVENT_ESCAPE escape{iEscape, cjInput, const_cast<char*>(lpInData)};
  SendEvent(*dc, hdc, DOCUMENTEVENT_ESCAPE, sizeof escape, &escape, ULONG(cjOutput), lpOutData);
  if (dc->ps) return int(dc->ps->Escape(ULONG(iEscape), ULONG(cjInput), lpInData, ULONG(cjOutput), lpOutData));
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
  if (dc->ps && dc->geo.world.Identity()) {
    const POINTL a = MappedPoint(*dc, left, top), b = MappedPoint(*dc, right, bottom);
    return dc->ps->Rectangle(RECTL{a.x, a.y, b.x, b.y}, SelectedPen(*dc).color, SelectedBrush(*dc).color);
  }
  if (dc->ps) {  // turned: the outline as a path, right and bottom edges left out
    const double r = right - 1, b = bottom - 1;
    return PsPath(*dc,
                  MappedPoints(*dc, {{double(left), double(top), PT_MOVETO}, {double(left), b, PT_LINETO},
                                     {r, b, PT_LINETO}, {r, double(top), PT_LINETO | PT_CLOSEFIGURE}}),
                  true, true);
  }
  // GDI leaves out the right and bottom edges.
  const LONG r = right - 1, b = bottom - 1;
  Stand::Engine::PathRecord figure;
  figure.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
  figure.points = {MappedFix(*dc, left, top), MappedFix(*dc, r, top), MappedFix(*dc, r, b), MappedFix(*dc, left, b)};
  return DrawPath(*dc, {figure}, true, true);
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
  line.points = {MappedFix(*dc, dc->position.x, dc->position.y), MappedFix(*dc, x, y)};
  const POINTL from = dc->position;
  dc->position = POINTL{x, y};
  if (dc->ps)
    return dc->ps->Line(MappedPoint(*dc, from.x, from.y), MappedPoint(*dc, x, y), SelectedPen(*dc).color);
  return DrawPath(*dc, {line}, true, false);
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc || !apt || cpt < 2 || size_t(cpt) > Stand::Paths::kMaxPoints) return FALSE;
  if (dc->ps) {
    const COLORREF pen = SelectedPen(*dc).color;
    for (int i = 0; i + 1 < cpt; ++i)
      if (!dc->ps->Line(MappedPoint(*dc, apt[i].x, apt[i].y), MappedPoint(*dc, apt[i + 1].x, apt[i + 1].y), pen))
        return FALSE;
    return TRUE;
  }
  Stand::Engine::PathRecord figure;
  figure.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH;
  for (int i = 0; i < cpt; ++i) figure.points.push_back(MappedFix(*dc, apt[i].x, apt[i].y));
  return DrawPath(*dc, {figure}, true, false);
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc || !apt || cpt < 2 || size_t(cpt) > Stand::Paths::kMaxPoints) return FALSE;
  if (dc->ps) {
    std::vector<Stand::Paths::Point> pts;
    for (int i = 0; i < cpt; ++i)
      pts.push_back({double(apt[i].x), double(apt[i].y), BYTE(i == 0 ? PT_MOVETO : PT_LINETO)});
    pts.back().type |= PT_CLOSEFIGURE;
    return PsPath(*dc, MappedPoints(*dc, std::move(pts)), true, true);
  }
  Stand::Engine::PathRecord figure;
  figure.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
  for (int i = 0; i < cpt; ++i) figure.points.push_back(MappedFix(*dc, apt[i].x, apt[i].y));
  return DrawPath(*dc, {figure}, true, true);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (dc->ps) return PsPath(*dc, MappedPoints(*dc, Stand::Paths::EllipseFigure(left, top, right - 1, bottom - 1)), true, true);
  // Four Bézier arcs inside the box without its right and bottom edges, as
  // for rectangles; the driver may take them as an ellipse while the world
  // transform keeps the axes.
  std::vector<Stand::Paths::Point> pts = Stand::Paths::EllipseFigure(left, top, right - 1, bottom - 1);
  const Stand::Paths::Mapping m = MappingOf(*dc);
  for (auto& p : pts) m.ToDevice(p.x, p.y, &p.x, &p.y);
  const bool axes = m.world.m12 == 0 && m.world.m21 == 0;
  return DrawPath(*dc, RecordsOf(pts), true, true, axes ? PO_ELLIPSE : 0);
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
  if (dc->ps) {
    const POINTL at = MappedPoint(*dc, xDest, yDest);
    xDest = at.x, yDest = at.y;
  }
  if (dc->ps) return PsStretchDIBits(*dc, xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight,
                                     static_cast<const BYTE*>(lpBits), lpbmi, height, stride, rop);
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
  const POINTL at = MappedPoint(*dc, xDest, yDest);
  RECTL dest{at.x, at.y, at.x + DestWidth, at.y + DestHeight};
  RECTL src{xSrc, ySrc, xSrc + SrcWidth, ySrc + SrcHeight};
  CLIPOBJ* clip = ClipFor(*dc);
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
  if (!dc || !h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Stand::GdiFonts::Known(font)) {
    HFONT old = dc->font;
    dc->font = font;
    return old;
  }
  // Pens, brushes and clip regions are the raster's objects.
  Stand::Gdi::Kind kind;
  RECT region{};
  {
    Stand::Raster::Table& t = Stand::Raster::Objects();
    std::lock_guard<std::mutex> g(t.lock);
    const Stand::Raster::Object* o = Stand::Raster::FindObject(h);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    kind = o->kind;
    region = o->region;
  }
  switch (kind) {
    case Stand::Gdi::Kind::Pen: return std::exchange(dc->selPen, h);
    case Stand::Gdi::Kind::Brush: return std::exchange(dc->selBrush, h);
    case Stand::Gdi::Kind::Region:
      return reinterpret_cast<HGDIOBJ>(ULONG_PTR(SelectClip(hdc, &region)));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

bool FontInUse(HFONT font) {
  DcTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  for (const auto& [h, dc] : t.dcs) {
    if (dc->font == font || dc->selPen == HGDIOBJ(font) || dc->selBrush == HGDIOBJ(font)) return true;
    for (const auto& saved : dc->saved)
      if (saved->font == font || saved->selPen == HGDIOBJ(font) || saved->selBrush == HGDIOBJ(font)) return true;
  }
  return false;
}

bool Is(HDC hdc) { return Find(hdc) != nullptr; }

bool DeviceFonts(HDC hdc, std::u16string* printer, std::vector<std::u16string>* fonts) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return false;
  if (printer) *printer = dc->printerName;
  if (fonts) *fonts = dc->core ? dc->core->DeviceFonts() : std::vector<std::u16string>{};
  return true;
}

bool Caps(HDC hdc, int index, int* value) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return false;
  if (dc->ps) {
    // The PostScript core's page: its resolution and size, no margins of its own.
    const SIZEL size = dc->ps->Size();
    switch (index) {
      case TECHNOLOGY: *value = DT_RASPRINTER; break;
      case HORZRES: case PHYSICALWIDTH: *value = int(size.cx); break;
      case VERTRES: case PHYSICALHEIGHT: *value = int(size.cy); break;
      case LOGPIXELSX: case LOGPIXELSY: *value = dc->ps->Dpi(); break;
      case BITSPIXEL: *value = 24; break;
      case PLANES: *value = 1; break;
      default: *value = 0; break;
    }
    return true;
  }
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
  if (dc->ps) {
    // The core shows the text in its own font; the cell is the font's
    // height as GDI takes it (a positive height includes the leading).
    const int dpi = dc->ps->Dpi();
    const int em = lf.lfHeight < 0   ? -lf.lfHeight
                   : lf.lfHeight > 0 ? int(std::lround(lf.lfHeight / 1.15))
                                     : int(std::lround(dpi * 12.0 / 72.0));
    const bool baseline = (dc->textAlign & TA_BASELINE) == TA_BASELINE;
    const POINTL at = MappedPoint(*dc, x, y);
    return dc->ps->Text(at.x, at.y, std::u16string(lpString, size_t(c)), em, dc->textColor, lf.lfWeight >= 600,
                        lf.lfItalic != 0, baseline, lf.lfEscapement)
               ? TRUE
               : FALSE;
  }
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
  const POINTL logical = updateCp ? dc->position : POINTL{x, y};
  const POINTL ref = MappedPoint(*dc, logical.x, logical.y);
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
    const BrushUse background{false, dc->bkColor};
    result = DrawPath(*dc, {figure}, nullptr, &background);
  }
  if (result && (dc->hooks & HOOK_TEXTOUT)) {
    using TextFn = BOOL(APIENTRY*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                   POINTL*, MIX);
    auto f = HookOf<TextFn>(*dc, INDEX_DrvTextOut);
    CLIPOBJ* clip = ClipFor(*dc);
    BRUSHOBJ* fore = Stand::Engine::CreateBrush(DeviceColor(*dc, dc->textColor));
    BRUSHOBJ* back = opaqueRect ? Stand::Engine::CreateBrush(DeviceColor(*dc, dc->bkColor)) : nullptr;
    RECTL opaqueBox = box;
    POINTL origin{0, 0};
    if (Logging()) {
      Stand::Gdi::PrinterHookCall call;
      call.hook = "DrvTextOut";
      call.glyphs = ULONG(glyphs.size());
      call.textBox = RECT{box.left, box.top, box.right, box.bottom};
      call.penColor = fore->iSolidColor;
      call.mix = MixOf(*dc);
      call.clipComplexity = clip->iDComplexity;
      call.clipBounds = RECT{clip->rclBounds.left, clip->rclBounds.top, clip->rclBounds.right, clip->rclBounds.bottom};
      Note(std::move(call));
    }
    result = f ? f(Surface(*dc), str, r.font, clip, nullptr, opaqueRect ? &opaqueBox : nullptr, fore, back, &origin,
                   MixOf(*dc))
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
    dc->position = Rounded(logical.x + step * cs, logical.y - step * sn);
  }
  return result;
}

}  // namespace Stand::PrintDc

namespace Stand::PrintDc {

bool MappingOf(HDC hdc, Stand::Paths::Mapping* m) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return false;
  *m = ::MappingOf(*dc);
  return true;
}

Stand::Paths::Geometry* GeometryOf(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc ? &dc->geo : nullptr;
}

bool Position(HDC hdc, POINT* get, const POINT* set) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return false;
  if (get) *get = POINT{dc->position.x, dc->position.y};
  if (set) dc->position = POINTL{set->x, set->y};
  return true;
}

BOOL PaintPath(HDC hdc, const std::vector<Stand::Paths::Point>& points, bool stroke, bool fill) {
  PrinterDc* dc = Find(hdc);
  if (!dc || !dc->inDoc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dc->ps) return PsPath(*dc, points, stroke, fill);
  const std::vector<Stand::Engine::PathRecord> records = RecordsOf(points);
  return DrawPath(*dc, records, stroke, fill);
}

int SaveDC(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto s = std::make_shared<PrinterDc::Saved>(PrinterDc::Saved{
      dc->pen, dc->brush, dc->textColor, dc->bkColor, dc->font, dc->bkMode, dc->textAlign, dc->selPen, dc->selBrush,
      dc->mapMode, dc->viewportOrg, dc->windowOrg, dc->rop2, dc->polyFill, dc->hasClip, dc->clip, dc->geo,
      dc->position});
  dc->saved.push_back(std::move(s));
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level, int* restored) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const int n = int(dc->saved.size());
  const int at = level < 0 ? n + 1 + level : level;
  if (at < 1 || at > n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (restored) *restored = at;
  const PrinterDc::Saved s = *dc->saved[size_t(at - 1)];
  dc->saved.resize(size_t(at - 1));
  dc->pen = s.pen, dc->brush = s.brush, dc->textColor = s.textColor, dc->bkColor = s.bkColor;
  dc->font = s.font, dc->bkMode = s.bkMode, dc->textAlign = s.textAlign;
  dc->selPen = s.selPen, dc->selBrush = s.selBrush, dc->mapMode = s.mapMode;
  dc->viewportOrg = s.viewportOrg, dc->windowOrg = s.windowOrg, dc->rop2 = s.rop2, dc->polyFill = s.polyFill;
  dc->hasClip = s.hasClip, dc->clip = s.clip, dc->geo = s.geo, dc->position = s.position;
  return TRUE;
}

int SetMapMode(HDC hdc, int mode) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (mode != MM_TEXT) {  // logical units are device pixels
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->mapMode, mode);
}

int GetMapMode(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc ? dc->mapMode : 0;
}

BOOL SwapOrigin(HDC hdc, bool viewport, const POINT* set, LPPOINT old) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  POINT& origin = viewport ? dc->viewportOrg : dc->windowOrg;
  if (old) *old = origin;
  if (set) origin = *set;
  return TRUE;
}

int SelectClip(HDC hdc, const RECT* clip) {
  PrinterDc* dc = Find(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  if (!clip) {
    dc->hasClip = false;
    return SIMPLEREGION;
  }
  // A clip region is in device pixels.
  dc->hasClip = true;
  dc->clip = *clip;
  return clip->right > clip->left && clip->bottom > clip->top ? SIMPLEREGION : NULLREGION;
}

}  // namespace Stand::PrintDc

namespace {

// One of a printer context's modes set (answering the old one, 0 for a
// value outside [low, high] or for no context) or read.
int SwapMode(HDC hdc, int PrinterDc::*mode, const int* set, int low, int high) {
  PrinterDc* dc = Find(hdc);
  if (!dc || (set && (*set < low || *set > high))) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  return set ? std::exchange(dc->*mode, *set) : dc->*mode;
}

}  // namespace

namespace Stand::PrintDc {

int SetROP2(HDC hdc, int rop2) { return SwapMode(hdc, &PrinterDc::rop2, &rop2, R2_BLACK, R2_WHITE); }
int GetROP2(HDC hdc) { return SwapMode(hdc, &PrinterDc::rop2, nullptr, 0, 0); }
int SetPolyFillMode(HDC hdc, int mode) { return SwapMode(hdc, &PrinterDc::polyFill, &mode, ALTERNATE, WINDING); }
int GetPolyFillMode(HDC hdc) { return SwapMode(hdc, &PrinterDc::polyFill, nullptr, 0, 0); }

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->selPen;
    case OBJ_BRUSH: return dc->selBrush;
    case OBJ_FONT: return dc->font;
    default: return nullptr;
  }
}

bool FontAndDpi(HDC hdc, HFONT* font, int* dpiX, int* dpiY) {
  PrinterDc* dc = Find(hdc);
  if (!dc) return false;
  *font = dc->font;
  Caps(hdc, LOGPIXELSX, dpiX);
  Caps(hdc, LOGPIXELSY, dpiY);
  return true;
}

}  // namespace Stand::PrintDc

namespace Stand::Gdi {

void RecordPrinterHooks(bool on) {
  HookLog& l = Log();
  std::lock_guard<std::mutex> g(l.lock);
  l.on = on;
  if (!on) l.calls.clear();
}

std::vector<PrinterHookCall> TakePrinterHooks() {
  HookLog& l = Log();
  std::lock_guard<std::mutex> g(l.lock);
  return std::exchange(l.calls, {});
}

void* PrinterPluginObject(HDC hdc) {
  PrinterDc* dc = Find(hdc);
  return dc && dc->device ? dc->device->devobj.pdevOEM : nullptr;
}

}  // namespace Stand::Gdi
