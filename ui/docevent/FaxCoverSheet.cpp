/*
 * Builds a one-page fax cover as a PDL fragment and hands it back in a job buffer. Generate looks
 * up the paper's geometry in the device model, picks a PostScript or PCL wrapper by PDLKind, and
 * lets DrawCoverPage lay out the sender, recipient and comment blocks. Each text is turned into
 * glyph outlines on a memory DC and filled through CGraphics, whose output gathers in a spooler.
 * Prologue, spooled drawing and epilogue are then joined in that order, and the caller's buffer
 * gets the page only if each of these steps worked.
 */
#include "FaxCoverSheet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MiniGdi.h"
#include "OverlayPs.h"
#include "model/DeviceModelMgr.h"
#include "model/IDataMgr.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Empty text counts as success and leaves the buffer untouched.
bool Append(JobDataBuffer** buffer, const std::string& text) {
  return text.empty() || JobDataBuffer_Append(buffer, text.data(), text.size());
}

// Truncation after adding 0.5 rounds a non-negative size to the nearest point: 210000 microns is
// 595.28 points and gives 595, 297000 is 841.89 and gives 842.
LONG Points(LONG microns) {
  return LONG(double(float(microns) / 1000.0f / 25.4f) * 72.0 + 0.5);
}

// Fails without touching `out` when the manager is null, the lookup fails or the list is too
// short. Extra entries are ignored, and atoi turns an entry that is not a number into 0.
bool ReadNumbers(IDeviceModelMgr* manager, const std::string& option, const char* attribute, size_t count,
                 std::vector<LONG>& out) {
  std::vector<std::string> list;
  if (!manager || manager->GetOptionAttribute(std::string("PaperSize"), option, std::string(attribute), list) != S_OK ||
      list.size() < count)
    return false;
  out.clear();
  for (size_t i = 0; i < count; ++i) out.push_back(LONG(std::atoi(list[i].c_str())));
  return true;
}

}  // namespace

// Leaves the user space in device pixels with the origin at the top left and y growing downwards,
// as the drawing expects. The page size must come first, since setpagedevice resets the transform.
// The translate is still in points, so it precedes the scales. At 600 dpi the last factor is 72 /
// 600 = 0.12.
bool CDFaxCoverSheetInjection_PS::WritePrologue(const std::string&, const LONG size[2], const LONG resolution[2],
                                                 JobDataBuffer** buffer) {
  if (resolution[0] <= 0 || resolution[1] <= 0) return false;
  const LONG width = Points(size[0]), height = Points(size[1]);
  std::string t = "%%DFax Cover Sheet\r\nsave\r\n";
  t += "<</PageSize [" + std::to_string(width) + " " + std::to_string(height) + "]>>setpagedevice\r\n";
  t += "0 " + std::to_string(height) + " translate\r\n";
  // Numbers with a decimal point whatever the locale.
  t += FormatFixed2(1) + " " + FormatFixed2(-1) + " scale\r\n";
  t += FormatFixed2(72.0 / resolution[0]) + " " + FormatFixed2(72.0 / resolution[1]) + " scale\r\n";
  return Append(buffer, t);
}

// showpage has to precede restore: restore brings back the page device from before the prologue's
// save, and the page drawn so far would be lost with it.
bool CDFaxCoverSheetInjection_PS::WriteEpilogue(JobDataBuffer** buffer) { return Append(buffer, "showpage\r\nrestore\r\n"); }

// Goes by the paper name alone; size and resolution are not used here, unlike in the PS variant.
bool CDFaxCoverSheetInjection_PCL::WritePrologue(const std::string& paper, const LONG*, const LONG*,
                                                  JobDataBuffer** buffer) {
  static const unsigned char kPortrait[] = {0xC0, 0x00, 0xF8, 0x28};
  if (!JobDataBuffer_Append(buffer, kPortrait, sizeof kPortrait)) return false;
  unsigned char media;
  if (paper == "A4")
    media = 2;
  else if (paper == "Letter")
    media = 0;
  else
    return true;  // no page is begun for a paper without a media code
  const unsigned char rest[] = {0xC0, media, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61};
  return JobDataBuffer_Append(buffer, rest, sizeof rest);
}

bool CDFaxCoverSheetInjection_PCL::WriteEpilogue(JobDataBuffer** buffer) {
  static const unsigned char kEnd[] = {0x60, 0x44};
  return JobDataBuffer_Append(buffer, kEnd, sizeof kEnd);
}

// The paper code is the byte at offset 4, so a non-null block must hold at least five bytes. Null
// or another code gives an empty name, which callers treat as unknown.
std::string GetCoverPaperName(const BYTE* coverData) {
  if (!coverData) return {};
  if (coverData[4] == 0) return "A4";
  if (coverData[4] == 1) return "Letter";
  return {};
}

// Both outputs are written only after both lists were read, so on failure the caller's arrays keep
// what they held. If the option list can't be fetched, the plain name is still tried.
bool GetCoverPaperGeometry(IDeviceModelMgr* manager, const BYTE* coverData, LONG dimension[2], LONG area[4]) {
  std::string name = GetCoverPaperName(coverData);
  // A description may spell the paper its own way ("LETTER"): its option
  // of that name in any case is the cover's paper.
  std::vector<std::string> options;
  if (manager && !name.empty() && manager->GetOptionList(std::string("PaperSize"), options, 0) == S_OK &&
      std::find(options.begin(), options.end(), name) == options.end()) {
    for (const std::string& o : options)
      if (ToUpperAscii(o) == ToUpperAscii(name)) {
        name = o;
        break;
      }
  }
  std::vector<LONG> a, d;
  // Lists shorter than the values taken give no geometry: never read past one.
  if (!ReadNumbers(manager, name, "ImageableArea", 4, a) || !ReadNumbers(manager, name, "PaperDimension", 2, d))
    return false;
  // Reordered so that entries 0 and 1 are the near x and y and entries 2 and 3 the far ones;
  // Generate subtracts them to get width and height.
  area[0] = a[3], area[1] = a[1], area[2] = a[2], area[3] = a[0];
  dimension[0] = d[0], dimension[1] = d[1];
  return true;
}

// Multiplying as unsigned avoids undefined signed overflow, but the product must stay below 2^31
// to be meaningful. 210000 microns at 600 dpi is 126000000, then 4960.63, and rounds to 4961.
LONG CoverMicronsToPixels(LONG microns, LONG dpi) {
  const int32_t product = int32_t(uint32_t(microns) * uint32_t(dpi));
  return LONG(double(float(product) / 1000.0f / 25.4f) + 0.5);
}

// ---- the cover page ----

namespace {

// The first three head the blocks of DrawCoverPage; the last two are put before strings[5] and
// strings[4].
constexpr UINT kSenderHeading = 22547, kRecipientHeading = 22548, kCommentHeading = 22549, kLabelAt56 = 22550,
               kLabelAt48 = 22551;

std::u16string Text(const WCHAR* s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u""; }

// A missing data manager or a failed load gives an empty text, so an item is then drawn without
// its label.
std::u16string Label(IDataMgr* data, UINT id) {
  std::u16string text;
  if (!data || !data->LoadString(id, text)) text.clear();
  return text;
}

// The height of one line of `text` (a blank when empty) in `font` on the
// screen's context.
int LineHeight(const LOGFONTW& font, const std::u16string& text) {
  HDC screen = GetDC(nullptr);
  if (!screen) return 0;
  HFONT created = CreateFontIndirectW(&font);
  HGDIOBJ old = created ? SelectObject(screen, created) : nullptr;
  const std::u16string measured = text.empty() ? u" " : text;
  RECT r{0, 0, 0, 0};
  const int h = DrawTextW(screen, reinterpret_cast<LPCWSTR>(measured.c_str()), int(measured.size()), &r,
                          DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  if (created) {
    // The old font goes back first, because GDI does not free a font that is still selected.
    SelectObject(screen, old);
    DeleteObject(created);
  }
  ReleaseDC(nullptr, screen);
  return h;
}

// A cursor moving down the page: `left` and `right` stay fixed while each text drawn pushes `top`
// down, so the order of calls is the order on the page.
struct CoverLayout {
  CoverDrawContext& c;
  LOGFONTW font{};
  LOGFONTW bold{};
  int line = 0;  // L
  LONG left = 0, right = 0, top = 0;

  // A text in a box from the current top; the top moves down by what was
  // drawn. A drawn height of 0 fails.
  bool Put(const std::u16string& text, const LOGFONTW& f, LONG height, UINT format) {
    int drawn = 0;
    if (!DrawCoverText(c, text, f, RECT{left, top, right, top + height}, format, &drawn) || drawn <= 0) return false;
    top += drawn;
    return true;
  }
  bool Heading(UINT id) { return Put(Label(c.data, id), bold, line, DT_NOPREFIX | DT_SINGLELINE); }
  // The box is one line high and the format clips, so a text too long for the width is cut after
  // the last word that fits instead of wrapping.
  bool Line(const std::u16string& text) {
    return Put(text, font, LineHeight(font, text), DT_WORDBREAK | DT_NOPREFIX);
  }
};

// The longest start of `text`, cut after a word, that `format` lays out
// within the box's height on `dc`.
std::u16string FitToBox(HDC dc, const std::u16string& text, const RECT& box, UINT format) {
  const LONG room = box.bottom - box.top;
  auto height = [&](size_t n) {
    // A fresh rectangle for each measurement, since DT_CALCRECT overwrites the one it is given.
    RECT r{box.left, box.top, box.right, box.top};
    return LONG(DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), int(n), &r, format | DT_CALCRECT));
  };
  if (height(text.size()) <= room) return text;
  std::vector<size_t> ends;
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == u' ' && text[i - 1] != u' ') ends.push_back(i);
  size_t lo = 0, hi = ends.size();  // ends[0, lo) fit; ends[hi, ...) do not
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (height(ends[mid]) <= room)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo ? text.substr(0, ends[lo - 1]) : std::u16string();
}

}  // namespace

// Draws text as filled black outlines: GDI records the glyphs as a path on `dc`, and the path is
// then filled on `graphics`. `box` is in pixels of info's dpi, and `drawn` receives the text
// height in the same unit.
bool DrawCoverText(CoverDrawContext& c, const std::u16string& text, const LOGFONTW& font, RECT box, UINT format,
                   int* drawn) {
  *drawn = 0;
  if (!c.graphics || !c.dc || !c.info || c.info->dpiX <= 0 || c.info->dpiY <= 0) return false;
  // Reset first, or the scale would multiply with that of the previous text. With graphics at 600
  // and info at 300 dpi the factor is 2.
  c.graphics->ResetTransform();
  if (!c.graphics->Scale(float(c.graphics->GetResolutionX()) / float(c.info->dpiX),
                         float(c.graphics->GetResolutionY()) / float(c.info->dpiY)))
    return false;
  CFont description(font);
  CPath path;
  HFONT created = CreateFontIndirectW(&description.Get());
  if (!created) return false;
  HGDIOBJ old = SelectObject(c.dc, created);
  // Outlines are not clipped: a box that clips keeps only the lines that fit.
  const std::u16string shown = format & DT_NOCLIP ? text : FitToBox(c.dc, text, box, format);
  // In opaque mode GDI would add the character boxes to the path, and they would be filled along
  // with the glyphs.
  SetBkMode(c.dc, TRANSPARENT);
  BeginPath(c.dc);
  *drawn = DrawTextW(c.dc, reinterpret_cast<LPCWSTR>(shown.c_str()), int(shown.size()), &box, format);
  EndPath(c.dc);
  const bool collected = path.CollectFromDC();
  SelectObject(c.dc, old);
  DeleteObject(created);
  if (!collected) return false;
  // Blank text has no outlines but does have a height, so it succeeds and the layout still moves
  // down.
  if (path.Points().empty()) return true;
  return c.graphics->FillPath(CSolidBrush(RGB(0, 0, 0)), path);
}

// Stops at the first text that fails and returns false; what was drawn before it stays in the
// spooler.
bool DrawCoverPage(CoverDrawContext& c) {
  if (!c.info || !c.cover || !c.cover->block || c.cover->size < sizeof(FaxCoverInfo)) return false;
  const FaxCoverInfo& info = *c.cover->Info();
  CoverLayout l{c};
  // 12 points in pixels; the negative sign asks for character height rather than cell height. At
  // 600 dpi this is -100.
  l.font.lfHeight = -MulDiv(12, c.info->dpiX, 72);
  l.font.lfWeight = 400;
  l.font.lfCharSet = DEFAULT_CHARSET;
  std::memcpy(l.font.lfFaceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
  l.bold = l.font;
  l.bold.lfWeight = 700;
  l.line = LineHeight(l.font, u"");
  // Half an inch from the left, 1.5 inches from the top and 7 inches wide: at 600 dpi left is 300,
  // top 900 and right 4500.
  l.left = LONG(0.5 * c.info->dpiX);
  l.top = LONG(1.5 * c.info->dpiY);
  l.right = l.left + 7 * c.info->dpiX;

  // Sender lines in drawing order, then the two labelled items.
  const std::u16string sender[3] = {Text(info.strings[2]), Text(info.strings[3]), Text(info.strings[6])};
  const std::u16string at56 = Text(info.strings[5]), at48 = Text(info.strings[4]);
  // The heading appears only if byte6 is set and at least one item has text, so no heading stands
  // over an empty block.
  if (info.byte6 && (!sender[0].empty() || !sender[1].empty() || !sender[2].empty() || !at56.empty() ||
                     !at48.empty())) {
    if (!l.Heading(kSenderHeading)) return false;
    for (const std::u16string& s : sender)
      if (!s.empty() && !l.Line(s)) return false;
    if (!at56.empty() && !l.Line(Label(c.data, kLabelAt56) + at56)) return false;
    if (!at48.empty() && !l.Line(Label(c.data, kLabelAt48) + at48)) return false;
    l.top += l.line / 2;
  }

  const BYTE form = info.byte5;
  const std::u16string recipient = Text(info.strings[0]);
  std::vector<std::u16string> list;
  CDFaxHandlerProxy::MultiSzToVector(*c.cover, list);
  // Form 2 prints the single recipient, form 1 the list joined with spaces, and form 0 nothing.
  // Another value prints the heading alone.
  if ((form == 2 && !recipient.empty()) || (form == 1 && !list.empty()) || (form != 0 && form != 1 && form != 2)) {
    if (!l.Heading(kRecipientHeading)) return false;
    if (form == 2 || form == 1) {
      std::u16string joined;
      if (form == 2) {
        joined = recipient;
      } else {
        for (const std::u16string& r : list) joined += (joined.empty() ? u"" : u" ") + r;
      }
      // With DT_NOCLIP a single recipient may wrap past its one-line box and is kept whole. The
      // joined list is cut after the last word that fits in 25 lines.
      const LONG height = form == 2 ? l.line : 25 * l.line;
      const UINT format = form == 2 ? DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX : DT_WORDBREAK | DT_NOPREFIX;
      if (!l.Put(joined, l.font, height, format)) return false;
      l.top += l.line / 2;
    }
  }

  const std::u16string comment = Text(info.strings[1]);
  if (!comment.empty()) {
    if (!l.Heading(kCommentHeading)) return false;
    // At most 15 lines, less where the foot is nearer: on Letter at 600 dpi the box ends at 6300
    // or above. If earlier blocks already reach the foot, the comment is not drawn and the page
    // counts as failed.
    LONG bottom = l.top + 15 * l.line;
    const std::string paper = GetCoverPaperName(c.cover->block.get());
    // The box never reaches into the page's foot, however long the comment.
    if (paper == "A4") bottom = std::min(bottom, LONG(11.2 * c.info->dpiY));
    else if (paper == "Letter") bottom = std::min(bottom, LONG(10.5 * c.info->dpiY));
    if (bottom <= l.top || !l.Put(comment, l.font, bottom - l.top, DT_WORDBREAK | DT_NOPREFIX)) return false;
  }
  return true;
}

CFaxCoverSheetJobGenerator::CFaxCoverSheetJobGenerator() : info_(std::make_unique<GDIInfo>()) {}
CFaxCoverSheetJobGenerator::~CFaxCoverSheetJobGenerator() = default;

// Any earlier value of *out is overwritten, not freed. Missing input, an unknown PDLKind or a
// failed step returns the new buffer with nothing added, so an empty buffer means no cover page.
JobDataBuffer* CFaxCoverSheetJobGenerator::Generate(JobDataBuffer** out, IDataMgr* data, HANDLE printer,
                                                    const FaxCoverHolder* cover, const DEVMODEW* devmode) {
  *out = nullptr;
  JobDataBuffer_Create(out);
  CDeviceModelMgr* manager = data ? dynamic_cast<CDeviceModelMgr*>(data->GetDeviceModelMgr()) : nullptr;
  if (!*out || !manager || !printer || !devmode || !cover || !cover->block || cover->size < sizeof(FaxCoverInfo))
    return *out;
  LONG dimension[2], area[4];
  // A cover paper without its full geometry gives no cover page.
  if (!GetCoverPaperGeometry(manager, cover->block.get(), dimension, area)) return *out;
  std::string pdl;
  std::unique_ptr<IDFaxCoverSheetInjection> injection;
  if (manager->GetValue(std::string("PDLKind"), pdl) == S_OK) {
    if (pdl == "PS") injection = std::make_unique<CDFaxCoverSheetInjection_PS>();
    else if (pdl == "PCL") injection = std::make_unique<CDFaxCoverSheetInjection_PCL>();
  }
  if (!injection) return *out;
  // The drawing only measures text on its context: a memory context of the
  // screen serves, where a printer context would start a document event of
  // its own inside this one.
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) return *out;
  // CPrintDC takes a non-const DEVMODE, so it gets a copy and the caller's stays unchanged. The
  // driver's private data follows the public part and has to be copied with it.
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(devmode),
                         reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize + devmode->dmDriverExtra);
  // The page is assembled apart from *out, so a failure halfway leaves no partial page there.
  JobDataBuffer* result = nullptr;
  bool ok = JobDataBuffer_Create(&result);
  {
    // Declared first so that it outlives the dc and graphics that use it; the scope ends all of
    // them before the memory context is deleted.
    CXSpooler spooler;
    CPrintDC dc(memory, manager, reinterpret_cast<DEVMODEW*>(copy.data()));
    dc.SetSpooler(&spooler);
    CGraphics graphics(dc);
    CoverDrawContext draw;
    draw.graphics = &graphics;
    draw.dc = memory;
    draw.info = std::make_unique<GDIInfo>(*info_);
    const int dx = draw.info->dpiX, dy = draw.info->dpiY;
    draw.paper[0] = CoverMicronsToPixels(dimension[0], dx);
    draw.paper[1] = CoverMicronsToPixels(dimension[1], dy);
    draw.area[0] = CoverMicronsToPixels(area[0], dx);
    draw.area[1] = CoverMicronsToPixels(area[1], dy);
    // The last two entries become width and height, converted from the difference in microns: 5000
    // to 205000 at 600 dpi gives 4724.
    draw.area[2] = CoverMicronsToPixels(area[2] - area[0], dx);
    draw.area[3] = CoverMicronsToPixels(area[3] - area[1], dy);
    draw.cover = cover;
    draw.data = data;
    // The prologue needs the graphics resolution, not info's dpi, because DrawCoverText has
    // already scaled the outlines to it.
    const LONG resolution[2] = {graphics.GetResolutionX(), graphics.GetResolutionY()};
    ok = ok && injection->WritePrologue(GetCoverPaperName(cover->block.get()), dimension, resolution, &result);
    // A page that could not be drawn whole still goes out as far as drawn,
    // closed, so the stream stays readable.
    if (ok) DrawCoverPage(draw);
    // If nothing was spooled, the page goes out blank, with prologue and epilogue only.
    if (ok && spooler.Size()) ok = JobDataBuffer_Append(&result, spooler.Data(), spooler.Size());
    ok = ok && injection->WriteEpilogue(&result);
  }
  DeleteDC(memory);
  if (ok && result && result->used) JobDataBuffer_Append(out, result->bytes, result->used);
  JobDataBuffer_Free(&result);
  return *out;
}

}  // namespace Qvpf
