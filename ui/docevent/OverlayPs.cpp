/*
 * Builds the PostScript text that lays a watermark over or under printed pages. The three Build
 * functions each turn the current settings into a Conditions record, decide whether this page gets
 * anything, and append to the caller's text. The geometry helpers supply paper sizes and printable
 * areas in microns or pixels, and the generator paints the watermark on a memory context and
 * returns what its spooler caught. The text of BuildWatermarkProcedure has to reach the job before
 * pages that merely call DrawWatermark. No state is kept between pages, so each call evaluates the
 * settings afresh.
 */
#include "OverlayPs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "JobDataBuffer.h"
#include "MiniGdi.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"
#include "WatermarkRecord.h"
#include "model/DeviceModelMgr.h"
#include "model/FinishingRules.h"
#include "model/SettingTests.h"
#include "paper/PaperInfo.h"

namespace Qvpf {

namespace {

constexpr char kEol[] = "\r\n";

bool ReadCurrent(IDeviceModelMgr* m, const char* setting, std::string& value) {
  value.clear();
  return m && m->GetValue(std::string(setting), value) == S_OK;
}

// The private driver data behind the DEVMODEW counts towards the size; a null devmode is passed on
// with size 0. The option is copied into the string, so callers do not depend on the manager's
// pointer.
bool ReadFromDevmode(const OverlayContext& c, const char* setting, std::string& value) {
  value.clear();
  if (!c.manager) return false;
  const DWORD size = c.devmode ? DWORD(c.devmode->dmSize) + c.devmode->dmDriverExtra : 0;
  PCSTR option = nullptr;
  if (c.manager->GetValueFromDevmode(c.devmode, size, setting, &option) != S_OK || !option) return false;
  value = option;
  return true;
}

// The numbers of an attribute list, when it holds at least `count`.
bool ReadList(const OverlayContext& c, const char* setting, const std::string& option, const char* attribute,
              size_t count, std::vector<LONG>& out) {
  std::vector<std::string> list;
  if (!c.manager || c.manager->GetOptionAttribute(std::string(setting), option, std::string(attribute), list) != S_OK ||
      list.size() < count)
    return false;
  out.clear();
  // strtol stops at the first character that is no digit, so "4800.5" gives 4800 and a text
  // without a number gives 0 rather than a failure.
  for (size_t i = 0; i < count; ++i) out.push_back(LONG(std::strtol(list[i].c_str(), nullptr, 10)));
  return true;
}

// 2Up and 6Up lay their pages across the sheet, so a watermark for the whole sheet sees it turned
// against the page orientation. 4Up, 9Up and 16Up keep the orientation and are left out.
bool SheetTurned(const OverlayContext& c) {
  return IsOverlaySetting(c, "wmRepeatOnWholePage", "On") &&
         (IsOverlaySetting(c, "MultipleUp", "2Up") || IsOverlaySetting(c, "MultipleUp", "6Up"));
}

// Width and height swap when exactly one of the two turns applies. Landscape with 2Up on the whole
// page turns twice, so the sizes stay as they are.
bool Exchanged(const OverlayContext& c) {
  const bool turned = SheetTurned(c);
  return (!turned && c.landscape) || (turned && !c.landscape);
}

// The format must hold exactly one %d, which is why LONG is cast to int.
std::string Int(const char* format, LONG a) {
  char b[260];
  std::snprintf(b, sizeof b, format, static_cast<int>(a));
  return b;
}

// Rounds by the current floating-point mode, by default half to even, so 2.5 gives "2". Infinity,
// NaN and magnitudes from 1e15 up give an empty string.
std::string WholeNumber(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e15) return {};
  char b[64];
  std::snprintf(b, sizeof b, "%lld", static_cast<long long>(std::nearbyint(v)));
  return b;
}

// Snapshot of the settings for one page, so that all writers decide from the same values. ron and
// roff are read separately and are both false when the setting is neither "On" nor "Off"; nup is
// simply the opposite of none, so an unreadable MultipleUp counts as nup.
struct Conditions {
  bool sel, bg, fpo, ron, roff, none, nup, n4, n2, mix, land, out;
  bool loads;
  int32_t type;
  bool reach, rot;
};

Conditions Evaluate(const OverlayContext& c) {
  Conditions k{};
  k.sel = IsWatermarkSelected(c.manager);
  k.bg = IsOverlaySetting(c, "WatermarkOptions", "Background");
  k.fpo = IsOverlaySetting(c, "WatermarkFirstPageOnly", "On");
  k.ron = IsOverlaySetting(c, "wmRepeatOnWholePage", "On");
  k.roff = IsOverlaySetting(c, "wmRepeatOnWholePage", "Off");
  k.none = IsOverlaySetting(c, "MultipleUp", "None");
  k.nup = !k.none;
  k.n4 = IsOverlaySetting(c, "MultipleUp", "4Up") || IsOverlaySetting(c, "MultipleUp", "9Up") ||
         IsOverlaySetting(c, "MultipleUp", "16Up");
  k.n2 = IsOverlaySetting(c, "MultipleUp", "2Up") || IsOverlaySetting(c, "MultipleUp", "6Up");
  k.mix = IsOverlaySetting(c, "EnableMixSizePrint", "True");
  k.land = c.landscape != 0;
  k.out = IsOutputPaperDifferent(c);
  Watermarks::WatermarkRecord r{};
  Watermarks::CWatermarkInfo info(c.manager);
  k.loads = c.manager && info.GetInfo(&r);
  k.type = r.type;
  // reach marks the n-up cases in which the overlay sets up its own scale from points to pixels:
  // all of them except a background that is not repeated on the whole page.
  k.reach = k.nup && (k.ron || !k.bg);
  // rot chooses a quarter turn instead of a shift by the sheet height. For 2Up and 6Up the choice
  // flips with ron: portrait turns when the mark covers the whole sheet, landscape when it does
  // not.
  k.rot = (k.n4 && k.land) || (k.n2 && !k.land && k.ron) || (k.n2 && k.land && !k.ron);
  return k;
}

// Watermark drawing for the document's own paper; empty without a generator. Sizes go to the
// generator in microns, and it converts them to pixels itself.
std::string BodyDocument(const OverlayContext& c) {
  if (!c.generator) return {};
  LONG paper[2], area[4];
  GetPaperSizeUm(c, paper);
  GetImageableAreaUm(c, area);
  return c.generator->Generate(c.manager, paper, area, c.printer, c.devmode);
}

// Same drawing, but laid out for the output paper, as needed when the mark belongs to the sheet
// and not to the scaled page.
std::string BodyOutput(const OverlayContext& c) {
  if (!c.generator) return {};
  LONG paper[2], area[4];
  GetOutputPaperSizeUm(c, paper);
  GetOutputImageableAreaUm(c, area);
  return c.generator->Generate(c.manager, paper, area, c.printer, c.devmode);
}

// Paper sizes come in tenths of a millimetre: 2970 / 10 / 25.4 * 72 + 0.5 gives 842 points. With
// 2Up or 6Up on the whole page the sheet is turned, so landscape takes the length as its height
// and portrait the width.
LONG SheetHeightPt(const OverlayContext& c, const Conditions& k) {
  LONG v;
  if (k.ron && k.n2) v = k.land ? c.paperLength : c.paperWidth;
  else v = k.land ? c.paperWidth : c.paperLength;
  return LONG(double(v) / 10.0 / double(25.4f) * 72.0 + 0.5);
}

// Runs after the scale to pixels, since its shifts are pixel counts. The tests on ImageRotation
// and MirroringImage are negative, so a value that can't be read counts as not "Off" and not
// "False".
void WriteOrientation(const OverlayContext& c, const Conditions& k, std::string& t) {
  LONG wh[2];
  GetPaperSizePx(c, wh);
  const bool rotOff = IsOverlaySetting(c, "ImageRotation", "Off");
  const bool rotPortrait = IsOverlaySetting(c, "ImageRotation", "Portrait");
  const bool rotLandscape = IsOverlaySetting(c, "ImageRotation", "Landscape");
  // A background is rotated only for n-up with the mark on the whole page. Moving the origin to
  // the far corner before the half turn makes the page cover itself again; rotation alone would
  // put it outside the sheet.
  if (!k.mix && !rotOff && !(k.bg && c.n == 1) && !(k.bg && c.n != 1 && !k.ron) && !(k.land && rotPortrait) &&
      !(!k.land && rotLandscape)) {
    t += Int("%d ", wh[0]) + Int("%d translate", wh[1]) + kEol;
    t += std::string("180 rotate") + kEol;
  }
  // Mirroring shifts by the full width or height first, so that x becomes width - x in portrait
  // and y becomes height - y in landscape, and the result stays on the page.
  if (!k.mix && !IsOverlaySetting(c, "MirroringImage", "False") && !k.bg) {
    if (!k.land) {
      t += Int("%d 0 translate", wh[0]) + kEol;
      t += std::string("-1 1 scale") + kEol;
    } else {
      t += Int("0 %d translate", wh[1]) + kEol;
      t += std::string("1 -1 scale") + kEol;
    }
  }
}

// The order of the operators matters: shifts written before the scale are in points once
// initmatrix has run, while the clip and orientation after it are in pixels.
void WritePageTransforms(const OverlayContext& c, const Conditions& k, std::string& t) {
  LONG a[4];
  GetImageableAreaPx(c, a);
  const float s = 72.0f / float(c.resolution);
  if (k.none || (k.nup && k.roff && k.bg) || (k.nup && !k.roff && k.mix))
    t += Int("-%d ", a[0]) + Int("-%d translate", a[1]) + kEol;
  if (k.nup && k.ron) t += std::string("initclip") + kEol + "initmatrix" + kEol;
  // PostScript's origin is at the bottom left with y upwards. Shifting up by the sheet height and
  // scaling y by a negative factor puts the origin at the top left with y downwards, as the
  // drawing expects.
  if (k.reach && !k.rot && !(k.mix && k.land)) t += Int("0 %d translate ", SheetHeightPt(c, k)) + kEol;
  // After the quarter turn the flipped y axis runs to the right from the lower left corner, so no
  // shift by the height is needed.
  if (k.reach && k.rot) t += std::string("90 rotate ") + kEol;
  // At 600 dpi the factor is 72 / 600, written as "0.12 -0.12 scale".
  if (k.reach) t += FormatFixed2(s) + " -" + FormatFixed2(s) + " scale" + kEol;
  if (k.none || k.ron)
    t += Int("%d ", a[0]) + Int("%d ", a[1]) + Int("%d ", a[2] - a[0]) + Int("%d rectclip", a[3] - a[1]) + kEol;
  WriteOrientation(c, k, t);
}

// The short call is written under the same conditions on mix, roff and type as
// BuildWatermarkProcedure uses to define the name; change both together, or a page calls an
// undefined procedure. Otherwise the full drawing is written in place, and the %% line before it
// is just a PostScript comment.
void WriteWatermarkCall(const OverlayContext& c, const Conditions& k, std::string& t) {
  if (!k.mix && k.roff) t += "DrawWatermark";
  else t += std::string("%%DrawWatermark") + kEol + BodyDocument(c);
  t += kEol;
}

void WriteDrawing(const OverlayContext& c, const Conditions& k, std::string& t) {
  if (k.type == Watermarks::kTypeText || k.type == Watermarks::kTypeTimeStamp) WriteWatermarkCall(c, k, t);
  else if (k.type == Watermarks::kTypeBitmap) t += BodyDocument(c) + kEol;
}

// gsave and grestore enclose everything, so the matrix and clip changes do not leak into the
// page's own content.
void WritePageOverlay(const OverlayContext& c, const Conditions& k, std::string& t) {
  if (!k.sel || !k.loads) return;
  t += std::string("gsave") + kEol;
  WritePageTransforms(c, k, t);
  WriteDrawing(c, k, t);
  t += std::string("grestore") + kEol;
}

// Foreground mark for one page per sheet. It resets clip and matrix, so it starts from the default
// point units whatever the page left behind, and then sets up pixels with the origin at the top
// left.
void WriteSingleSheetOverlay(const OverlayContext& c, const Conditions& k, std::string& t) {
  if (!k.sel || !k.loads || !k.none || k.bg) return;
  t += std::string("gsave") + kEol + "initclip" + kEol + "initmatrix" + kEol;
  if (k.land) {
    t += "90 rotate";
  } else {
    LONG paper[2];
    GetPaperSizeUm(c, paper);
    t += Int("0 %d translate", LONG(double(float(paper[1]) * 72 / 25.4f / 1000) + 0.5));
  }
  t += kEol;
  const float s = 72.0f / float(c.resolution);
  t += FormatFixed2(s) + " -" + FormatFixed2(s) + " scale" + kEol;
  LONG a[4];
  GetImageableAreaPx(c, a);
  t += Int("%d ", a[0]) + Int("%d ", a[1]) + Int("%d ", a[2] - a[0]) + Int("%d rectclip", a[3] - a[1]) + kEol;
  WriteOrientation(c, k, t);
  WriteDrawing(c, k, t);
  t += std::string("grestore") + kEol;
}

// Used when the document page is scaled onto another paper. Coordinates are those of the unscaled
// page, so output sizes are divided by the zoom before use; k.sel is left to the callers to check.
void WriteFittedPageOverlay(const OverlayContext& c, const Conditions& k, std::string& t) {
  if (!k.loads) return;
  t += std::string("gsave") + kEol;
  int32_t zoom = GetFitZoomPercent(c);
  // A paper the table does not know gives no zoom: the page is taken as is.
  if (zoom <= 0) zoom = 100;
  const double a = zoom / 100.0;
  LONG o[4], d[4];
  GetOutputImageableAreaPx(c, o);
  GetImageableAreaPx(c, d);
  const double wo = o[2] - o[0], ho = o[3] - o[1], wd = d[2] - d[0], hd = d[3] - d[1];
  // Centres the output area on the document area. With zoom 50, an output width of 4000 and a
  // document width of 7000, cx is -|4000 - 3500| = -500 and the clip is 8000 wide, leaving 500 on
  // both sides.
  const LONG cx = -std::labs(LONG(wo * 0.5 / a - wd * 0.5 + 0.5)), cy = -std::labs(LONG(ho * 0.5 / a - hd * 0.5 + 0.5));
  t += Int("%d ", cx) + Int("%d ", cy) + Int("%d ", LONG(wo / a + 0.5)) + Int("%d rectclip", LONG(ho / a + 0.5)) + kEol;
  if (k.ron) {
    t += WholeNumber(cx - o[0] / a) + " " + WholeNumber(cy - o[1] / a) + " translate";
  } else {
    t += Int("%d ", -o[0]) + Int("%d translate", -o[1]) + kEol;
    t += k.land ? "0 0 translate " : "0 0 translate ";
  }
  t += kEol;
  if (k.ron) {
    // The inverse scale cancels the page zoom, so a mark laid out for the output paper prints at
    // its real size: zoom 50 gives "2.00 2.00 scale".
    t += FormatFixed2(1 / a) + " " + FormatFixed2(1 / a) + " scale" + kEol;
    t += BodyOutput(c);
  } else if ((k.type == Watermarks::kTypeText || k.type == Watermarks::kTypeTimeStamp) && !k.mix && k.roff) {
    t += std::string("DrawWatermark") + kEol;
  } else {
    t += BodyDocument(c);
  }
  t += std::string(kEol) + "grestore" + kEol;
}

}  // namespace

std::string FormatFixed2(double v) {
  // No number stands for infinity or NaN, nor for what its hundredths can't
  // hold: the caller gets no text rather than a wrong one.
  if (!std::isfinite(v) || std::fabs(v) >= 1e15) return {};
  // Rounding to whole hundredths before splitting carries correctly, so 1.999 gives "2.00". The
  // sign comes from the rounded value: -0.25 keeps its minus although its whole part is 0, and
  // -0.001 gives "0.00".
  const long long hundredths = std::llround(v * 100);
  const long long whole = std::llabs(hundredths) / 100, part = std::llabs(hundredths) % 100;
  char b[64];
  std::snprintf(b, sizeof b, "%s%lld.%02lld", hundredths < 0 ? "-" : "", whole, part);
  return b;
}

// The manager's value wins whenever it can be read, even if empty; the devmode is asked only when
// that read fails. The comparison is exact and case-sensitive, and a setting found nowhere matches
// no keyword.
bool IsOverlaySetting(const OverlayContext& c, const char* setting, const char* keyword) {
  std::string value;
  if (!ReadCurrent(c.manager, setting, value)) {
    if (!ReadFromDevmode(c, setting, value) || value.empty()) return false;
  }
  return value == keyword;
}

// Asks the manager alone, without falling back on the devmode. Unreadable and unlisted values
// count as one page per sheet.
uint16_t GetNupCount(const OverlayContext& c) {
  std::string v;
  if (!ReadCurrent(c.manager, "MultipleUp", v)) return 1;
  if (v == "2Up") return 2;
  if (v == "4Up") return 4;
  if (v == "6Up") return 6;
  if (v == "9Up") return 9;
  if (v == "16Up") return 16;
  return 1;
}

// Tenths of a millimetre times 100 are microns: 2100 by 2970 becomes 210000 by 297000, or 297000
// by 210000 when exchanged.
void GetPaperSizeUm(const OverlayContext& c, LONG out[2]) {
  out[0] = LONG(c.paperWidth) * 100, out[1] = LONG(c.paperLength) * 100;
  if (Exchanged(c)) std::swap(out[0], out[1]);
}

// The area is already in microns. Exchanging swaps x with y inside each corner, so the pairs 0/1
// and 2/3 remain the two corners.
void GetImageableAreaUm(const OverlayContext& c, LONG out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = c.area[i];
  if (Exchanged(c)) std::swap(out[0], out[1]), std::swap(out[2], out[3]);
}

LONG MicronsToPx(LONG v, int32_t resolution) {
  const uint32_t product = uint32_t(v) * uint32_t(resolution);
  return LONG(double(float(product) / 1000 / 25.4f) + 0.5);
}

void GetPaperSizePx(const OverlayContext& c, LONG out[2]) {
  GetPaperSizeUm(c, out);
  for (int i = 0; i < 2; ++i) out[i] = MicronsToPx(out[i], c.resolution);
}

void GetImageableAreaPx(const OverlayContext& c, LONG out[4]) {
  GetImageableAreaUm(c, out);
  for (int i = 0; i < 4; ++i) out[i] = MicronsToPx(out[i], c.resolution);
}

// Answers only for one page per sheet. The booklet size comes from the manager, the document size
// from the devmode, and CheckSignaturePaperSize decides on the resulting paper.
bool GetBookletOutputPaper(const OverlayContext& c, std::string& paper) {
  std::string booklet, document;
  if (c.n != 1 || !ReadCurrent(c.manager, "BookletOutputPaperSize", booklet) ||
      !ReadFromDevmode(c, "PaperSize", document))
    return false;
  return CheckSignaturePaperSize(c.manager, document, booklet, paper);
}

namespace {
// With neither booklet nor FitToNewPage on, PaperSize is read for both names, so they come out
// equal and no fitting takes place.
bool ReadPapers(const OverlayContext& c, std::string& document, std::string& output) {
  if (!ReadFromDevmode(c, "PaperSize", document)) return false;
  if (IsOverlaySetting(c, "BookletLayout", "On")) return GetBookletOutputPaper(c, output);
  return ReadFromDevmode(c, IsOverlaySetting(c, "FitToNewPage", "On") ? "OutputPaperSize" : "PaperSize", output);
}

bool OutputPaperName(const OverlayContext& c, std::string& name) {
  if (IsOverlaySetting(c, "BookletLayout", "On")) return GetBookletOutputPaper(c, name);
  return ReadCurrent(c.manager, "OutputPaperSize", name);
}
}  // namespace

bool IsOutputPaperDifferent(const OverlayContext& c) {
  std::string document, output;
  return c.n == 1 && ReadPapers(c, document, output) && document != output;
}

// Returns 0 when the papers can't be read; WriteFittedPageOverlay takes zero or less as 100.
int32_t GetFitZoomPercent(const OverlayContext& c) {
  std::string document, output;
  if (!ReadPapers(c, document, output)) return 0;
  return int32_t(CPaperInfo::GetZoomToFit(c.manager, document, output));
}

void GetOutputImageableAreaUm(const OverlayContext& c, LONG out[4]) {
  std::string name;
  std::vector<LONG> l;
  // A list shorter than the four values taken keeps the document's area.
  if (!IsOutputPaperDifferent(c) || !OutputPaperName(c, name) ||
      !ReadList(c, "PaperSize", name, "ImageableArea", 4, l)) {
    GetImageableAreaUm(c, out);
    return;
  }
  // The list's first and last values trade places on the way into the area, the middle two keep
  // theirs. The values are used as microns, like the fallback area.
  out[0] = l[3], out[1] = l[1], out[2] = l[2], out[3] = l[0];
  if (c.landscape) std::swap(out[0], out[1]), std::swap(out[2], out[3]);
}

void GetOutputImageableAreaPx(const OverlayContext& c, LONG out[4]) {
  GetOutputImageableAreaUm(c, out);
  for (int i = 0; i < 4; ++i) out[i] = MicronsToPx(out[i], c.resolution);
}

// Falls back on the document's size when the papers match or the dimensions can't be read. The
// listed values are already microns, so unlike c.paperWidth they are not multiplied.
void GetOutputPaperSizeUm(const OverlayContext& c, LONG out[2]) {
  std::string name;
  std::vector<LONG> l;
  if (!IsOutputPaperDifferent(c) || !OutputPaperName(c, name) ||
      !ReadList(c, "OutputPaperSize", name, "PaperDimension", 2, l)) {
    GetPaperSizeUm(c, out);
    return;
  }
  out[0] = l[0], out[1] = l[1];
  if (c.landscape) std::swap(out[0], out[1]);
}

void BuildWatermarkProcedure(const OverlayContext& c, std::string& text) {
  // Without a resolution the page has no geometry to draw in.
  if (c.resolution <= 0) return;
  // One definition serves the whole job, so it is written with page 0 only.
  if (c.page != 0) return;
  const Conditions k = Evaluate(c);
  if (!k.sel || !k.loads || k.mix || (k.type != Watermarks::kTypeText && k.type != Watermarks::kTypeTimeStamp) ||
      !k.roff)
    return;
  // Global memory keeps the procedure alive across the save and restore around pages. The old mode
  // from currentglobal waits on the stack until the last setglobal restores it.
  text += std::string(kEol) + "currentglobal true setglobal globaldict /" + "DrawWatermark" + " {" + kEol + "gsave" +
          kEol + BodyDocument(c) + "grestore} put setglobal" + kEol;
}

void BuildBackgroundOverlay(const OverlayContext& c, std::string& text) {
  // Without a resolution the page has no geometry to draw in.
  if (c.resolution <= 0) return;
  const Conditions k = Evaluate(c);
  if (!k.sel || !k.bg) return;
  if (k.fpo && c.page != 0) return;
  // A mark for the whole sheet is written once per sheet, with its first page: for n = 4 these are
  // pages 0, 4 and 8. The test of c.n guards the modulo against zero.
  if (k.ron && c.n && c.page % c.n != 0) return;
  if (k.out) WriteFittedPageOverlay(c, k, text);
  else WritePageOverlay(c, k, text);
}

void BuildForegroundOverlay(const OverlayContext& c, std::string& text) {
  // Without a resolution the page has no geometry to draw in.
  if (c.resolution <= 0) return;
  const Conditions k = Evaluate(c);
  if (!k.sel || k.bg) return;
  // First page only means first sheet when the mark covers a whole n-up sheet: with n = 4, pages 0
  // to 3 still pass and page 4 stops. With one page per sheet, or repeat off, everything after
  // page 0 stops.
  if (k.fpo && c.page != 0) {
    if (k.ron && c.n != 1 && c.page >= c.n) return;
    if (!(k.ron && c.n != 1) && ((k.roff && c.n != 1) || c.n == 1)) return;
  }
  if (c.n != 1 || k.mix) {
    if (k.out) WriteFittedPageOverlay(c, k, text);
    else WritePageOverlay(c, k, text);
  } else {
    if (k.out) WriteFittedPageOverlay(c, k, text);
    else WriteSingleSheetOverlay(c, k, text);
  }
}

CWMJobGenerator::CWMJobGenerator() : info_(std::make_unique<GDIInfo>()) {}
CWMJobGenerator::~CWMJobGenerator() = default;

// Returns an empty string when the manager is not a CDeviceModelMgr, the printer is null, no
// context can be made or nothing was spooled. The printer handle is only tested, not drawn on.
std::string CWMJobGenerator::Generate(IDeviceModelMgr* manager, const LONG paper[2], const LONG area[4], HANDLE printer,
                                      const DEVMODEW* devmode) {
  if (!dynamic_cast<CDeviceModelMgr*>(manager) || !printer) return {};
  auto px = [](LONG v, int dpi) { return LONG(double(float(v * dpi) / 1000 / 25.4f) + 0.5); };
  const SIZE page{px(paper[0], info_->dpiX), px(paper[1], info_->dpiY)};
  const RECT printable{px(area[0], info_->dpiX), px(area[1], info_->dpiY), px(area[2], info_->dpiX),
                       px(area[3], info_->dpiY)};
  // The drawing only measures text on its context: a memory context of the
  // screen serves, where a second printer context would start a document
  // event of its own inside this one.
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) return {};
  std::string text;
  {
    // CPrintDC takes a writable DEVMODEW, so it gets a private copy with the driver's extra bytes.
    // The copy and the spooler are declared before dc and therefore outlive it.
    std::vector<BYTE> copy;
    if (devmode) {
      const BYTE* p = reinterpret_cast<const BYTE*>(devmode);
      copy.assign(p, p + devmode->dmSize + devmode->dmDriverExtra);
    }
    CXSpooler spooler;
    CPrintDC dc(memory, manager, copy.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(copy.data()));
    dc.SetSpooler(&spooler);
    {
      CGraphics graphics(dc);
      Watermarks::CWatermarkPainter painter(&graphics, memory, page, printable, {0, 0, 0, 0});
      std::string options;
      painter.transparency = manager->GetValue(std::string("WatermarkOptions"), options) == S_OK &&
                             options == "Transparency";
      // A page printed in grey carries its watermark in grey too, whether
      // or not the printer itself honours the grey colour model.
      if (devmode && (devmode->dmFields & DM_COLOR) && devmode->dmColor == DMCOLOR_MONOCHROME)
        painter.colourFlag = 0;
      Watermarks::CWatermarkInfo info(manager);
      if (info.GetInfo(&painter.record)) {
        if (painter.record.type == Watermarks::kTypeText || painter.record.type == Watermarks::kTypeTimeStamp)
          painter.DrawText();
        else
          painter.DrawBitmap();
      }
    }
    // Read after the inner block has destroyed the painter and graphics; the outer block then
    // destroys dc before its memory context is deleted.
    if (spooler.Size()) text.assign(reinterpret_cast<const char*>(spooler.Data()), spooler.Size());
  }
  DeleteDC(memory);
  // Cuts at the first NUL byte, so nothing behind it gets into the PostScript text.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace Qvpf
