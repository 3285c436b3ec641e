/*
 * Draws paths and images for three kinds of output: GDI calls for the screen, binary PCL XL
 * operators, and PostScript text. The two printer back ends send their output through WriteBytes
 * to the spooler's buffer, so a spooler must be set before drawing for anything to be kept. All
 * three walk a path the same way: the type of a point, without its close flag, chooses the
 * segment, a curve takes three points, and the flag on the segment's last point closes the figure.
 * Colours, pens and the path itself are written before the paint operator that uses them.
 */
#include "Drivers.h"

#include <cstdio>

#include "Bitmap.h"

namespace Qvpf {

// ---- common ----

void CTDriver::SetSpooler(CXSpooler* spooler) {
  // The new spooler's buffer is emptied before it is used, so setting the same spooler again
  // discards what was written. Null detaches the driver.
  if (spooler) JobDataBuffer_Clear(*spooler->Buffer());
  spooler_ = spooler;
}

// Returns true even when there is no spooler or nothing to write, so the result does not tell
// whether bytes were stored.
bool CTDriver::WriteBytes(const void* bytes, size_t count) {
  if (spooler_ && bytes && count) JobDataBuffer_Append(spooler_->Buffer(), bytes, count);
  return true;
}

bool CTDriver::WriteString(const std::string& text) {
  if (!text.empty()) WriteBytes(text.data(), text.size());
  return true;
}

// Gives the first usable value in order: print quality, flagged Y resolution, the context's own
// density, then 600. Print quality may be a negative quality code instead of dots per inch: with
// -4 and a flagged Y resolution of 1200 the result is 1200.
int PositiveResolution(const DEVMODEW* dm, HDC dc) {
  if (dm && dm->dmPrintQuality > 0) return dm->dmPrintQuality;
  if (dm && (dm->dmFields & DM_YRESOLUTION) && dm->dmYResolution > 0) return dm->dmYResolution;
  const int context = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  return context > 0 ? context : 600;
}

// Both axes get the same value. Without a DEVMODE the outputs are left untouched.
bool DevmodeResolution(const DrawContext* context, int* x, int* y) {
  if (!context || !context->devmode) return false;
  *x = *y = PositiveResolution(context->devmode, context->dc);
  return true;
}

// ---- screen ----

bool CTDriverDisp::GetResolution(const DrawContext*, int* x, int* y) {
  GDIInfo info;
  *x = info.dpiX;
  *y = info.dpiY;
  return true;
}

bool CTDriverDisp::StrokePath(const DrawContext* context, const std::vector<PathPoint>* points,
                              const BrushInfo* penColour, const PenInfo* pen) {
  if (!context || !points || points->empty() || !penColour || !pen) return false;
  return PaintPath(context->dc, *points, penColour, pen, nullptr, 0);
}

bool CTDriverDisp::StrokeAndFillPath(const DrawContext* context, const std::vector<PathPoint>* points,
                                     const BrushInfo* penColour, const PenInfo* pen, const BrushInfo* fill) {
  if (!context || !points || points->empty() || !penColour || !pen || !fill) return false;
  return PaintPath(context->dc, *points, penColour, pen, fill, 1);
}

bool CTDriverDisp::FillPath(const DrawContext* context, const std::vector<PathPoint>* points,
                            const BrushInfo* fill) {
  if (!context || !points || points->empty() || !fill) return false;
  return PaintPath(context->dc, *points, nullptr, nullptr, fill, 2);
}

// Mode 0 strokes, 1 strokes and fills, 2 fills. The pen and its colour are read in modes 0 and 1
// and the fill in modes 1 and 2, so the caller must pass those non-null, as the three methods
// above do.
bool CTDriverDisp::PaintPath(HDC dc, const std::vector<PathPoint>& points, const BrushInfo* penColour,
                             const PenInfo* pen, const BrushInfo* fill, int mode) {
  // Until EndPath the calls below record a path instead of drawing.
  BeginPath(dc);
  for (size_t i = 0; i < points.size();) {
    BYTE last = points[i].type;
    // The close flag is masked off so that a closing line, type 3, is still handled as PT_LINETO,
    // type 2.
    switch (points[i].type & ~PT_CLOSEFIGURE) {
      case PT_LINETO: LineTo(dc, points[i].x, points[i].y); ++i; break;
      case PT_BEZIERTO: {
        if (i + 3 > points.size()) {
          i = points.size();
          break;
        }
        POINT bez[3] = {{points[i].x, points[i].y}, {points[i + 1].x, points[i + 1].y}, {points[i + 2].x, points[i + 2].y}};
        PolyBezierTo(dc, bez, 3);
        // A curve carries its close flag on the third point, the end of the segment.
        last = points[i + 2].type;
        i += 3;
        break;
      }
      case PT_MOVETO: MoveToEx(dc, points[i].x, points[i].y, nullptr); ++i; break;
      default: ++i; break;
    }
    if (last & PT_CLOSEFIGURE) CloseFigure(dc);
  }
  EndPath(dc);
  HPEN createdPen = nullptr;
  HGDIOBJ oldPen = nullptr, oldBrush = nullptr;
  if (mode == 0 || mode == 1) {
    createdPen = CreatePen(pen->style, pen->width, penColour->color);
    oldPen = SelectObject(dc, createdPen);
  }
  if (mode == 1 || mode == 2) {
    // The screen shows a hatched fill solid.
    oldBrush = SelectObject(dc, GetStockObject(DC_BRUSH));
    SetDCBrushColor(dc, fill->color);
  }
  // The leading colons choose the GDI functions; without them the names would find this class's
  // own methods.
  if (mode == 0)
    ::StrokePath(dc);
  else if (mode == 1)
    ::StrokeAndFillPath(dc);
  else
    ::FillPath(dc);
  // Old objects are selected back before the pen is deleted, because a pen still selected in the
  // context cannot be. The brush is a stock object and needs no deletion.
  if (oldPen) SelectObject(dc, oldPen);
  if (oldBrush) SelectObject(dc, oldBrush);
  if (createdPen) DeleteObject(createdPen);
  return true;
}

bool CTDriverDisp::DrawImage(const DrawContext* context, const RECT* rect, const BITMAPINFO* info,
                             const void* bits, DWORD rop) {
  if (!context || !rect || !info || !bits) return false;
  // The whole bitmap is the source, stretched to the size of the rectangle.
  return StretchDIBits(context->dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0, 0,
                       info->bmiHeader.biWidth, info->bmiHeader.biHeight, bits, info, DIB_RGB_COLORS,
                       rop) != static_cast<int>(GDI_ERROR);
}

// ---- PCL XL ----

bool CTDriverPCL::GetResolution(const DrawContext* context, int* x, int* y) {
  return DevmodeResolution(context, x, y);
}

void CTDriverPCL::WritePen(const PenInfo* pen) {
  // The width is cut to 16 bits and written low byte first, so 300 becomes 2C 01. Without a pen
  // the width is 2.
  unsigned width = pen ? static_cast<unsigned>(pen->width) & 0xFFFF : 2;
  const BYTE bytes[] = {0xC1, BYTE(width & 0xFF), BYTE(width >> 8), 0xF8, 0x4B, 0x7A};
  WriteBytes(bytes, sizeof bytes);
}

namespace {

void XY(std::vector<BYTE>& out, const PathPoint& p) {
  // Coordinates keep their low 16 bits, low byte first; -1 becomes FF FF. Points must therefore
  // already lie in the 16-bit range.
  const unsigned x = static_cast<unsigned>(p.x) & 0xFFFF, y = static_cast<unsigned>(p.y) & 0xFFFF;
  out.insert(out.end(), {0xD3, BYTE(x & 0xFF), BYTE(x >> 8), BYTE(y & 0xFF), BYTE(y >> 8)});
}

// The last byte tells where the colour goes: StrokeAndFillPath passes 0x79 for the pen and 0x63
// for the fill.
void Rgb(std::vector<BYTE>& out, COLORREF c, BYTE op) {
  out.insert(out.end(), {0xC8, 0xC0, 0x03, GetRValue(c), GetGValue(c), GetBValue(c), 0xF8, 0x0B, op});
}

}  // namespace

// Collects the whole path in memory and hands it to the spooler in one write.
void CTDriverPCL::WritePath(const std::vector<PathPoint>& points) {
  std::vector<BYTE> out{0x85};
  for (size_t i = 0; i < points.size();) {
    BYTE last = points[i].type;
    switch (points[i].type & ~PT_CLOSEFIGURE) {
      case PT_MOVETO:
        XY(out, points[i]);
        out.insert(out.end(), {0xF8, 0x4C, 0x6B});
        ++i;
        break;
      case PT_LINETO:
        XY(out, points[i]);
        out.insert(out.end(), {0xF8, 0x45, 0x9B});
        ++i;
        break;
      case PT_BEZIERTO:
        // A segment cut short by the end of the list is dropped.
        if (i + 3 > points.size()) {
          i = points.size();
          // Clears the flag so that a dropped segment does not close the figure.
          last = 0;
          break;
        }
        XY(out, points[i]);
        out.insert(out.end(), {0xF8, 0x51});
        XY(out, points[i + 1]);
        out.insert(out.end(), {0xF8, 0x52});
        XY(out, points[i + 2]);
        out.insert(out.end(), {0xF8, 0x45, 0x93});
        last = points[i + 2].type;
        i += 3;
        break;
      default: ++i; break;
    }
    if (last & PT_CLOSEFIGURE) out.push_back(0x84);
  }
  WriteBytes(out.data(), out.size());
}

// Serves the stroke-only and fill-only calls too, which pass null for what they lack. Colour
// space, pen and fill come first, then the path, and the paint byte last.
bool CTDriverPCL::StrokeAndFillPath(const DrawContext*, const std::vector<PathPoint>* points,
                                    const BrushInfo* penColour, const PenInfo* pen, const BrushInfo* fill) {
  if (!points || points->empty()) return false;
  const BYTE colourSpace[] = {0xC0, 0x02, 0xF8, 0x03, 0x6A};
  WriteBytes(colourSpace, sizeof colourSpace);
  WritePen(pen);
  std::vector<BYTE> out;
  // Without a pen colour the outline takes the fill's colour; a fixed sequence stands in when both
  // are missing.
  if (penColour || fill)
    Rgb(out, (penColour ? penColour : fill)->color, 0x79);
  else
    out.insert(out.end(), {0xC0, 0x00, 0xF8, 0x05, 0x79});
  if (fill)
    Rgb(out, fill->color, 0x63);
  else
    out.insert(out.end(), {0xC0, 0x00, 0xF8, 0x04, 0x63});
  WriteBytes(out.data(), out.size());
  WritePath(*points);
  const BYTE paint = 0x86;
  WriteBytes(&paint, 1);
  return true;
}

bool CTDriverPCL::StrokePath(const DrawContext* context, const std::vector<PathPoint>* points,
                             const BrushInfo* penColour, const PenInfo* pen) {
  return StrokeAndFillPath(context, points, penColour, pen, nullptr);
}

bool CTDriverPCL::FillPath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* fill) {
  // With no pen given, the outline gets width 2 and the fill's colour.
  return StrokeAndFillPath(context, points, nullptr, nullptr, fill);
}

// ---- PostScript ----

namespace {

// Integers only: printf's %d writes no locale-dependent character.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up its argument list, so it works on a copy and the original is kept
  // for the second call.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is the terminator, which lands on the string's own closing zero.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace

bool CTDriverPS::GetResolution(const DrawContext* context, int* x, int* y) {
  return DevmodeResolution(context, x, y);
}

// Builds an uncoloured 8 by 8 pattern, so the colour must be given when the pattern is set, as
// ColourText does. Hatch values other than 0, 1 and 2 get rows of FF, a solid cell.
std::string CTDriverPS::HatchPatternText(int hatch) {
  const char* rows = hatch == 0   ? "11 88 11 88 11 88 11 88"
                     : hatch == 1 ? "AA 55 AA 55 AA 55 AA 55"
                     : hatch == 2 ? "EE 77 EE 77 EE 77 EE 77"
                                  : "FF FF FF FF FF FF FF FF";
  return Format(
      "/specialpattern {<</PatternType 1/PaintType 2/TilingType 3/BBox [0 0 8 8] /XStep 8/YStep 8 /PaintProc{ pop 8 "
      "8 true [ 1 0 0 1 0 0] {< %s >} imagemask}\r\n>>matrix makepattern} def\r\n[/Pattern /DeviceRGB] "
      "setcolorspace\r\n",
      rows);
}

// Components are written as divisions, such as "128 255 div", which keeps decimal points out of
// the output. A kind other than 0 or 1 gives empty text, so the current colour stays in force.
std::string CTDriverPS::ColourText(const BrushInfo& b) {
  const int r = GetRValue(b.color), g = GetGValue(b.color), bl = GetBValue(b.color);
  if (b.kind == 0)
    return "\r\n[/DeviceRGB] setcolorspace\r\n" + Format("%d 255 div %d 255 div %d 255 div setcolor\r\n", r, g, bl);
  if (b.kind == 1)
    return HatchPatternText(b.hatch) +
           Format("%d 255 div %d 255 div %d 255 div specialpattern setcolor\r\n", r, g, bl);
  return std::string();
}

std::string CTDriverPS::PathText(const std::vector<PathPoint>& points) {
  std::string text = "newpath\r\n";
  size_t elements = 0;
  for (size_t i = 0; i < points.size();) {
    BYTE last = points[i].type;
    switch (points[i].type & ~PT_CLOSEFIGURE) {
      case PT_LINETO: text += Format("%d %d %s ", points[i].x, points[i].y, "lineto"); ++i; break;
      case PT_BEZIERTO:
        if (i + 3 > points.size()) {
          i = points.size();
          // As in the PCL path, an incomplete curve must not close the figure.
          last = 0;
          break;
        }
        text += Format("%d %d %d %d %d %d %s ", points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                       points[i + 2].x, points[i + 2].y, "curveto");
        last = points[i + 2].type;
        i += 3;
        break;
      case PT_MOVETO: text += Format("%d %d %s ", points[i].x, points[i].y, "moveto"); ++i; break;
      default: ++i; break;
    }
    if (last & PT_CLOSEFIGURE) text += "closepath\r\n";
    // Breaks the line after every twelfth segment to keep lines short; a curve counts as one
    // segment although it uses three points.
    if (++elements % 12 == 0) text += "\r\n";
  }
  return text;
}

bool CTDriverPS::StrokePath(const DrawContext*, const std::vector<PathPoint>* points, const BrushInfo* penColour,
                            const PenInfo* pen) {
  if (!points || points->empty()) return false;
  // Join, colour and width are part of the graphics state and have to be in place when "stroke"
  // runs.
  std::string text = "1 setlinejoin\r\n";
  if (penColour) text += ColourText(*penColour);
  if (pen) text += Format("%d %s", pen->width, "setlinewidth") + "\r\n";
  text += PathText(*points);
  WriteString(text);
  WriteString("stroke");
  WriteString("\r\n");
  return true;
}

bool CTDriverPS::StrokeAndFillPath(const DrawContext*, const std::vector<PathPoint>* points, const BrushInfo*,
                                   const PenInfo*, const BrushInfo* fill) {
  if (!points || points->empty()) return false;
  // The path comes before initmatrix because its points are transformed as they are added. The
  // reset then leaves the path where it is and affects the hatch pattern made afterwards; grestore
  // brings back the earlier matrix and colour.
  std::string text = PathText(*points) + "gsave\r\ninitmatrix\r\n";
  if (fill) text += ColourText(*fill);
  WriteString(text);
  WriteString("fill\r\ngrestore\r\n");
  return true;
}

bool CTDriverPS::FillPath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* fill) {
  return StrokeAndFillPath(context, points, nullptr, nullptr, fill);
}

// Turns up to four bytes into base-85 digits starting at '!'. A full group of zeros is shortened
// to 'z'; a short group is padded with zeros and writes count + 1 digits, so the single byte FF
// becomes "rr". The count must be 1 to 4.
void CTDriverPS::Ascii85EncodeGroup(const BYTE* bytes, size_t count, std::string& out) {
  if (count == 4 && !bytes[0] && !bytes[1] && !bytes[2] && !bytes[3]) {
    out += 'z';
    return;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | (i < count ? bytes[i] : 0);
  char digits[5];
  // Digits come out lowest first, so the array is filled from its end.
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>(value % 85 + 33);
    value /= 85;
  }
  out.append(digits, count + 1);
}

// Encodes the rows from the top of the picture down, which is backwards through the bottom-up
// storage, and leaves out the padding.
std::string CTDriverPS::ImageRowsText(const BYTE* rows, int width, int height) {
  std::string out;
  const size_t stride = CBitmap::Stride(width), rowBytes = 3 * static_cast<size_t>(width);
  std::vector<BYTE> row(rowBytes);
  for (int r = height - 1; r >= 0; --r) {
    const BYTE* src = rows + static_cast<size_t>(r) * stride;
    // Reversing the whole row turns blue, green, red into red, green, blue but also mirrors the
    // pixels: B0 G0 R0 B1 G1 R1 becomes R1 G1 B1 R0 G0 B0. The negative x scale in DrawImage
    // mirrors them back.
    for (size_t i = 0; i < rowBytes; ++i) row[i] = src[rowBytes - 1 - i];
    for (size_t i = 0; i < rowBytes; i += 4) Ascii85EncodeGroup(row.data() + i, std::min<size_t>(4, rowBytes - i), out);
    // Each row ends its own ASCII85 stream, because the loadimage loop opens a new filter for
    // every row.
    out += "~>";
  }
  return out;
}

bool CTDriverPS::DrawImage(const DrawContext*, const RECT* rect, const BITMAPINFO* info, const void* bits, DWORD) {
  // The encoder reads three bytes per pixel, so other depths are refused; the size check below
  // also refuses top-down images, whose height is negative.
  if (!rect || !info || !bits || info->bmiHeader.biBitCount != 24) return false;
  const int w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
  if (w <= 0 || h <= 0) return false;
  // Defines a loop that reads h strings of 3 * w bytes from the job itself. The encoded rows must
  // follow directly after the "loadimage" call, since that is where currentfile continues.
  std::string text = Format(
      "%%DrawWatermark\r\ngsave\r\n/wmstrarray %d array def\r\n/loadimage { 0 1 %d 1 sub { /imageline exch def\r\n"
      "wmstrarray imageline\r\ncurrentfile /ASCII85Decode filter %d  string readstring pop put } for } bind "
      "def\r\nloadimage\r\n",
      h, h, 3 * w);
  text += ImageRowsText(static_cast<const BYTE*>(bits), w, h);
  text += "\r\n";
  // The image operator runs after the rows have been read into the array; imagedata hands them out
  // one at a time and then an empty string. The origin is the rectangle's right edge with x
  // running left: left 100, top 200, right 300, bottom 260 gives "300 200 translate -200 60
  // scale".
  text += Format(
      "/line 0 def /imagedata { line %d lt { wmstrarray line get line 1 add /line exch def } { () } ifelse } bind "
      "def\r\n/DeviceRGB setcolorspace\r\n%d %d translate -%d %d scale\r\n/imageHeight %d def\r\n/imageWidth %d "
      "def\r\n/WMBmpDict 12 dict def\r\nWMBmpDict begin\r\n/ImageType 1 def\r\n/Height imageHeight def\r\n/Width "
      "imageWidth def\r\n/ImageMatrix [Width 0 0 Height 0 0] def\r\n/MultipleDataSources false def\r\n/DataSource { "
      "imagedata } cvx def\r\n/BitsPerComponent 8 def\r\n/Decode [0 1 0 1 0 1] def\r\n/Interpolate false "
      "def\r\nend\r\nWMBmpDict image grestore\r\n",
      h, rect->right, rect->top, rect->right - rect->left, rect->bottom - rect->top, h, w);
  WriteString(text);
  return true;
}

}  // namespace Qvpf
