// The PostScript core's output: the job's structure, the drawing and the
// placed overlay texts (stand/printcore_ps.h).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "stand/machine.h"
#include "stand/printcore_ps.h"
#include "win/gdi.h"
#include "win/spool.h"

namespace Stand {

namespace {

struct OverlayRecord {
  std::mutex lock;
  std::vector<OverlayChunk> chunks;
  std::vector<PlacedText> placed;
};

OverlayRecord& R() {
  static OverlayRecord* r = [] {
    auto* st = new OverlayRecord;
    RegisterReset("printcore.ps", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->chunks.clear();
      st->placed.clear();
    });
    return st;
  }();
  return *r;
}

// Never the process locale's decimal comma: PostScript reads a point.
std::string Number(double v) {
  char buffer[64];
  if (!std::isfinite(v)) v = 0;
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
  std::string s(buffer, r.ec == std::errc() ? r.ptr : buffer);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string Color(COLORREF c) {
  return Number((c & 0xFF) / 255.0) + " " + Number(((c >> 8) & 0xFF) / 255.0) + " " +
         Number(((c >> 16) & 0xFF) / 255.0) + " setrgbcolor";
}

// Code points 0x80-0x9F of the Windows code page the application's text
// is written in, as the printer's fonts name their glyphs.
constexpr struct {
  char16_t unicode;
  const char* glyph;
} kWinAnsiHigh[32] = {
    {0x20AC, "Euro"},          {0, ".notdef"},         {0x201A, "quotesinglbase"}, {0x0192, "florin"},
    {0x201E, "quotedblbase"},  {0x2026, "ellipsis"},   {0x2020, "dagger"},         {0x2021, "daggerdbl"},
    {0x02C6, "circumflex"},    {0x2030, "perthousand"}, {0x0160, "Scaron"},        {0x2039, "guilsinglleft"},
    {0x0152, "OE"},            {0, ".notdef"},         {0x017D, "Zcaron"},         {0, ".notdef"},
    {0, ".notdef"},            {0x2018, "quoteleft"},  {0x2019, "quoteright"},     {0x201C, "quotedblleft"},
    {0x201D, "quotedblright"}, {0x2022, "bullet"},     {0x2013, "endash"},         {0x2014, "emdash"},
    {0x02DC, "tilde"},         {0x2122, "trademark"},  {0x0161, "scaron"},         {0x203A, "guilsinglright"},
    {0x0153, "oe"},            {0, ".notdef"},         {0x017E, "zcaron"},         {0x0178, "Ydieresis"},
};

// The byte of `u` in the fonts' encoding (Latin-1 with the Windows code
// page's 0x80-0x9F), '?' for what it lacks.
unsigned WinAnsiByte(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (unsigned i = 0; i < 32; ++i)
    if (kWinAnsiHigh[i].unicode && kWinAnsiHigh[i].unicode == u) return 0x80 + i;
  return '?';
}

// A PostScript string in the fonts' encoding, "(", ")" and "\" escaped, the
// rest of what is not printable ASCII in octal.
std::string PsString(const std::u16string& text) {
  std::string out = "(";
  for (char16_t u : text) {
    const unsigned c = WinAnsiByte(u);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += char(c);
    }
  }
  return out + ")";
}

// The prolog's fonts: the four Helvetica faces with that encoding (the
// standard encoding the fonts come with has no accented letters).
std::string EncodedFonts() {
  std::string s = "/QVEncoding ISOLatin1Encoding 256 array copy def\n";
  s += "QVEncoding 39 /quotesingle put QVEncoding 45 /hyphen put QVEncoding 96 /grave put\n";
  s += "QVEncoding 128 [";
  for (const auto& g : kWinAnsiHigh) s += std::string(" /") + g.glyph;
  s += " ] putinterval\n";
  s += "/RE { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
       "/Encoding QVEncoding def currentdict end definefont pop } bind def\n";
  for (const char* face : {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"})
    s += std::string("/QV") + face + " /" + face + " RE\n";
  return s;
}

std::string Title(const std::u16string& title) {
  std::string out;
  for (char16_t u : title) out += (u >= 0x20 && u < 0x7F) ? char(u) : '?';
  return out;
}

constexpr double kMicronsPerPoint = 25400.0 / 72.0;

}  // namespace

std::vector<OverlayChunk> TakeOverlayChunks() {
  std::lock_guard<std::mutex> g(R().lock);
  std::vector<OverlayChunk> out;
  out.swap(R().chunks);
  return out;
}

std::vector<PlacedText> TakePlacedTexts() {
  std::lock_guard<std::mutex> g(R().lock);
  std::vector<PlacedText> out;
  out.swap(R().placed);
  return out;
}

std::unique_ptr<PsDevice> PsDevice::Create(PrintCore& core, HANDLE printer, const std::vector<BYTE>& devmode) {
  if (core.Kind() != CoreKind::PostScript || devmode.size() < sizeof(DEVMODEW)) return nullptr;
  std::unique_ptr<PsDevice> d(new PsDevice());
  d->printer_ = printer;
  d->devmode_ = devmode;
  core.CurrentDevmode() = devmode;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode.data());
  if (dm->dmPrintQuality > 0) d->dpi_ = dm->dmPrintQuality;
  // Printing in grey is the core's: every colour leaves as its grey.
  d->gray_ = (dm->dmFields & DM_COLOR) && dm->dmColor == DMCOLOR_MONOCHROME;
  d->landscape_ = (dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE;
  IPrintCoreHelperPS* helper = nullptr;
  if (!core.Helper() ||
      FAILED(core.Helper()->QueryInterface(IID_IPrintCoreHelperPS, reinterpret_cast<void**>(&helper))) || !helper)
    return nullptr;
  const DWORD size = DWORD(devmode.size());
  // The page: the chosen page size's dimension and imageable area.
  PCSTR pageSize = nullptr;
  if (SUCCEEDED(helper->GetOption(dm, size, "PageSize", &pageSize)) && pageSize) {
    DWORD type = 0, bytes = 0;
    PBYTE data = nullptr;
    if (SUCCEEDED(helper->GetOptionAttribute("PageSize", pageSize, "PaperDimension", &type, &data, &bytes)) &&
        type == kADT_SIZE && bytes >= 8) {
      LONG v[2];
      std::memcpy(v, data, 8);
      if (v[0] > 0 && v[1] > 0) {
        d->paperWidth_ = v[0] / kMicronsPerPoint;
        d->paperHeight_ = v[1] / kMicronsPerPoint;
      }
    }
    d->left_ = 0, d->top_ = 0, d->right_ = d->paperWidth_, d->bottom_ = d->paperHeight_;
    if (SUCCEEDED(helper->GetOptionAttribute("PageSize", pageSize, "ImageableArea", &type, &data, &bytes)) &&
        type == kADT_RECT && bytes >= 16) {
      LONG r[4];
      std::memcpy(r, data, 16);
      // The area runs bottom-up (llx, ury, urx, lly); the page's system
      // runs down from the top edge.
      if (r[0] >= 0 && r[3] >= 0 && r[2] > r[0] && r[1] > r[3]) {
        d->left_ = r[0] / kMicronsPerPoint;
        d->top_ = std::max(0.0, d->paperHeight_ - r[1] / kMicronsPerPoint);
        d->right_ = std::min(d->paperWidth_, r[2] / kMicronsPerPoint);
        d->bottom_ = std::min(d->paperHeight_, d->paperHeight_ - r[3] / kMicronsPerPoint);
      }
    }
  }
  // The pages per sheet: the core lays them out itself.
  PCSTR perSheet = nullptr;
  if (SUCCEEDED(helper->GetOption(dm, size, "%PagePerSheet", &perSheet)) && perSheet)
    for (int n : {2, 4, 6, 9, 16})
      if (std::to_string(n) == perSheet) d->nup_ = n;
  // Every feature's chosen option, in the description's order.
  PCSTR* features = nullptr;
  DWORD count = 0;
  if (SUCCEEDED(helper->EnumFeatures(&features, &count))) {
    for (DWORD i = 0; i < count; ++i) {
      PCSTR option = nullptr;
      if (FAILED(helper->GetOption(dm, size, features[i], &option)) || !option) continue;
      DWORD type = 0, bytes = 0;
      PBYTE data = nullptr;
      if (FAILED(helper->GetOptionAttribute(features[i], option, "Invocation", &type, &data, &bytes)) || !bytes)
        continue;
      d->setup_ += std::string("%%BeginFeature: *") + features[i] + " " + option + "\n";
      d->setup_.append(reinterpret_cast<const char*>(data), bytes);
      d->setup_ += "\n%%EndFeature\n";
    }
  }
  helper->Release();
  // The copies the application or the user asked for are the device's to
  // make: the core names no feature of its own for them.
  if ((dm->dmFields & DM_COPIES) && dm->dmCopies > 1) {
    const std::string n = std::to_string(dm->dmCopies);
    d->setup_ += "%%BeginNonPPDFeature: NumCopies " + n + "\n<</NumCopies " + n + ">>setpagedevice\n%%EndNonPPDFeature\n";
  }
  return d;
}

PsDevice::~PsDevice() = default;

SIZEL PsDevice::Size() const {
  const LONG across = LONG((right_ - left_) * dpi_ / 72.0 + 0.5), down = LONG((bottom_ - top_) * dpi_ / 72.0 + 0.5);
  return landscape_ ? SIZEL{down, across} : SIZEL{across, down};
}

std::string PsDevice::UprightSystem() const {
  const std::string pixels = Number(72.0 / dpi_) + " " + Number(-72.0 / dpi_) + " scale\n";
  if (!landscape_) return Number(left_) + " " + Number(paperHeight_ - top_) + " translate " + pixels;
  // A landscape page's left edge is the paper's bottom edge and its top the
  // paper's left edge: so are their margins.
  return Number(paperHeight_ - bottom_) + " " + Number(paperWidth_ - left_) + " translate " + pixels;
}

std::string PsDevice::PageSystem() const {
  // A landscape page alone is turned a quarter counter-clockwise.
  return (landscape_ ? Number(paperWidth_) + " 0 translate 90 rotate " : std::string()) + UprightSystem();
}

void PsDevice::TakeSettings(const PsDevice& other) {
  devmode_ = other.devmode_;
  dpi_ = other.dpi_;
  gray_ = other.gray_;
  landscape_ = other.landscape_;
  paperWidth_ = other.paperWidth_, paperHeight_ = other.paperHeight_;
  left_ = other.left_, top_ = other.top_, right_ = other.right_, bottom_ = other.bottom_;
  nup_ = other.nup_;
  // Once the set-up is out, the next page's set-up carries the new options.
  if (setupWritten_)
    pageSetup_ = other.setup_;
  else
    setup_ = other.setup_;
}

bool PsDevice::Write(const std::string& text) {
  DWORD written = 0;
  return WritePrinter(printer_, const_cast<char*>(text.data()), DWORD(text.size()), &written) &&
         written == text.size();
}

bool PsDevice::StartDoc(const std::u16string& title) {
  setupWritten_ = false;
  inPage_ = false;
  pages_ = 0;
  sheets_ = 0;
  cell_ = 0;
  inSheet_ = false;
  pending_.clear();
  page_.clear();
  std::string head = "%!PS-Adobe-3.0\n";
  head += "%%Title: " + Title(title) + "\n";
  head += "%%Creator: QV PostScript core\n";
  head += "%%LanguageLevel: 2\n";
  head += "%%BoundingBox: 0 0 " + Number(paperWidth_) + " " + Number(paperHeight_) + "\n";
  if (landscape_) head += "%%Orientation: Landscape\n";
  head += "%%DocumentData: Clean7Bit\n";
  head += "%%Pages: (atend)\n";
  head += "%%EndComments\n";
  head += "%%BeginProlog\n";
  head += "/QVCore 8 dict def\n";
  head += "QVCore begin\n";
  head += "/F { setrgbcolor rectfill } bind def\n";
  head += "/B { setrgbcolor 1 setlinewidth rectstroke } bind def\n";
  head += "/L { setrgbcolor 1 setlinewidth newpath moveto lineto stroke } bind def\n";
  head += EncodedFonts();
  head += "end\n";
  head += "%%EndProlog\n";
  return Write(head);
}

std::string PsDevice::TextsFor(WORD point) {
  std::string out;
  std::vector<Pending>& from = point == kPointDocumentSetup ? pending_ : page_;
  std::lock_guard<std::mutex> g(R().lock);
  for (const Pending& p : from) {
    if (p.point != point) continue;
    out += p.text;
    if (!p.text.empty() && p.text.back() != '\n') out += '\n';
    R().placed.push_back({point, pages_, p.text});
  }
  return out;
}

bool PsDevice::WriteSetup() {
  if (setupWritten_) return true;
  setupWritten_ = true;
  std::string s = "%%BeginSetup\n";
  s += setup_;
  s += "QVCore begin\n";
  // The document's procedures come last in the set-up: only for the first
  // page, whose texts are the ones waiting now.
  if (pages_ == 0) s += TextsFor(kPointDocumentSetup);
  s += "%%EndSetup\n";
  return Write(s);
}

// The sheet's comments and set-up, and the save its pages' drawing is
// undone by.
std::string PsDevice::SheetHeader() {
  const std::string n = std::to_string(sheets_ + 1);
  std::string s = "%%Page: " + n + " " + n + "\n";
  s += "%%BeginPageSetup\n";
  s += pageSetup_;
  pageSetup_.clear();
  s += "/QVPage save def\n";
  return s;
}

bool PsDevice::StartSheet() {
  inSheet_ = true;
  sheetNup_ = nup_;
  cell_ = 0;
  return Write(SheetHeader());
}

bool PsDevice::EndSheet() {
  inSheet_ = false;
  cell_ = 0;
  ++sheets_;
  return Write("showpage\nQVPage restore\n%%PageTrailer\n");
}

std::string PsDevice::CellSystem() const {
  // The cells are laid out where the pages stand upright: two and six
  // portrait pages on the sheet seen across (its left edge at the top), as
  // a landscape page alone; two and six landscape pages on the sheet as fed.
  const bool viewTurned = landscape_ != (nup_ == 2 || nup_ == 6);
  const double w = paperWidth_, h = paperHeight_;
  const double across = viewTurned ? h : w, down = viewTurned ? w : h;
  const double pageWidth = landscape_ ? h : w, pageHeight = landscape_ ? w : h;
  const bool wide = across > down;
  int cols = wide ? 2 : 1, rows = wide ? 1 : 2;
  switch (nup_) {
    case 4: cols = 2, rows = 2; break;
    case 6: cols = wide ? 3 : 2, rows = wide ? 2 : 3; break;
    case 9: cols = 3, rows = 3; break;
    case 16: cols = 4, rows = 4; break;
    default: break;
  }
  const double cellWidth = across / cols, cellHeight = down / rows;
  const double scale = std::min(cellWidth / pageWidth, cellHeight / pageHeight);
  const int col = cell_ % cols, row = cell_ / cols;
  const double x = col * cellWidth + (cellWidth - scale * pageWidth) / 2;
  const double y = down - (row + 1) * cellHeight + (cellHeight - scale * pageHeight) / 2;
  std::string s = viewTurned ? Number(w) + " 0 translate 90 rotate " : "";
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.6f", scale);
  s += Number(x) + " " + Number(y) + " translate " + factor + " " + factor + " scale\n";
  s += "0 0 " + Number(pageWidth) + " " + Number(pageHeight) + " rectclip\n";
  return s;
}

bool PsDevice::StartPage() {
  if (inPage_) return false;
  if (!WriteSetup()) return false;
  // What waits belongs to this page; a later page's procedure text is not
  // placed anywhere.
  page_.clear();
  for (Pending& p : pending_)
    if (p.point != kPointDocumentSetup) page_.push_back(std::move(p));
  pending_.clear();
  // A sheet begun with another count of pages per sheet is shown first.
  if (inSheet_ && (nup_ != sheetNup_ || cell_ >= nup_) && !EndSheet()) return false;
  inPage_ = true;
  if (nup_ > 1) {
    if (!inSheet_ && !StartSheet()) return false;
    std::string s = cell_ == 0 ? "%%EndPageSetup\n" : "";
    s += "gsave\n" + CellSystem() + "gsave\n" + UprightSystem();
    s += TextsFor(kPointPageSetup);
    return Write(s);
  }
  std::string s = SheetHeader();
  s += PageSystem();
  s += TextsFor(kPointPageSetup);
  s += "%%EndPageSetup\n";
  return Write(s);
}

bool PsDevice::EndPage() {
  if (!inPage_) return false;
  if (inSheet_) {
    // The foreground texts meet the cell's points, the page system left.
    std::string s = "grestore\n" + TextsFor(kPointBeforeShowpage) + "grestore\n";
    inPage_ = false;
    page_.clear();
    ++pages_;
    ++cell_;
    if (!Write(s)) return false;
    return cell_ < nup_ || EndSheet();
  }
  std::string s = TextsFor(kPointBeforeShowpage);
  s += "showpage\n";
  s += "QVPage restore\n";
  s += "%%PageTrailer\n";
  inPage_ = false;
  page_.clear();
  ++pages_;
  ++sheets_;
  return Write(s);
}

bool PsDevice::EndDoc() {
  if (inPage_ && !EndPage()) return false;
  if (inSheet_ && !EndSheet()) return false;
  if (!WriteSetup()) return false;
  pending_.clear();
  return Write("%%Trailer\nend\n%%Pages: " + std::to_string(sheets_) + "\n%%EOF\n");
}

void PsDevice::Abort() {
  inPage_ = false;
  inSheet_ = false;
  cell_ = 0;
  pending_.clear();
  page_.clear();
}

COLORREF PsDevice::Ink(COLORREF c) const {
  if (!gray_) return c;
  const unsigned y = ((c & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + ((c >> 16) & 0xFF) * 114 + 500) / 1000;
  return RGB(y, y, y);
}

bool PsDevice::Rectangle(const RECTL& box, COLORREF pen, COLORREF brush) {
  if (!inPage_) return false;
  pen = Ink(pen), brush = Ink(brush);
  const std::string rect = Number(box.left) + " " + Number(box.top) + " " + Number(box.right - box.left) + " " +
                           Number(box.bottom - box.top);
  std::string s = rect + " " + Number(((brush & 0xFF) / 255.0)) + " " + Number(((brush >> 8) & 0xFF) / 255.0) + " " +
                  Number(((brush >> 16) & 0xFF) / 255.0) + " F\n";
  // The pen's edge, inside the box as GDI draws it.
  if (box.right - box.left > 1 && box.bottom - box.top > 1)
    s += Number(box.left + 0.5) + " " + Number(box.top + 0.5) + " " + Number(box.right - box.left - 1) + " " +
         Number(box.bottom - box.top - 1) + " " + Number((pen & 0xFF) / 255.0) + " " +
         Number(((pen >> 8) & 0xFF) / 255.0) + " " + Number(((pen >> 16) & 0xFF) / 255.0) + " B\n";
  return Write(s);
}

bool PsDevice::Line(POINTL from, POINTL to, COLORREF pen) {
  if (!inPage_) return false;
  pen = Ink(pen);
  return Write(Number(to.x + 0.5) + " " + Number(to.y + 0.5) + " " + Number(from.x + 0.5) + " " +
               Number(from.y + 0.5) + " " + Number((pen & 0xFF) / 255.0) + " " +
               Number(((pen >> 8) & 0xFF) / 255.0) + " " + Number(((pen >> 16) & 0xFF) / 255.0) + " L\n");
}

bool PsDevice::Path(const std::vector<PathPoint>& points, const COLORREF* pen, int penWidth, const COLORREF* brush,
                    bool winding) {
  if (!inPage_) return false;
  if (points.empty() || (!pen && !brush)) return true;
  // Points are pixel centres, as the context's lines take them.
  auto at = [](const PathPoint& p) { return Number(p.x + 0.5) + " " + Number(p.y + 0.5); };
  std::string s = "newpath\n";
  for (size_t i = 0; i < points.size();) {
    const BYTE type = points[i].type & ~PT_CLOSEFIGURE;
    BYTE last = points[i].type;
    if (type == PT_BEZIERTO) {
      if (i + 3 > points.size()) break;  // an incomplete curve is left out
      s += at(points[i]) + " " + at(points[i + 1]) + " " + at(points[i + 2]) + " curveto\n";
      last = points[i + 2].type;
      i += 3;
    } else {
      s += at(points[i]) + (type == PT_MOVETO ? " moveto\n" : " lineto\n");
      ++i;
    }
    if (last & PT_CLOSEFIGURE) s += "closepath\n";
  }
  if (brush) s += "gsave " + Color(Ink(*brush)) + (winding ? " fill" : " eofill") + " grestore\n";
  if (pen)
    s += Color(Ink(*pen)) + " " + std::to_string(std::max(1, penWidth)) + " setlinewidth 1 setlinejoin 1 setlinecap stroke\n";
  else
    s += "newpath\n";
  return Write(s);
}

bool PsDevice::Text(int x, int y, const std::u16string& text, int emPixels, COLORREF color, bool bold, bool italic,
                    bool baseline, int escapement) {
  if (!inPage_ || emPixels <= 0) return false;
  const char* face = bold && italic ? "/QVHelvetica-BoldOblique"
                     : bold         ? "/QVHelvetica-Bold"
                     : italic       ? "/QVHelvetica-Oblique"
                                    : "/QVHelvetica";
  // Helvetica's cell top lies 0.905 em above its baseline, as Arial's; the
  // baseline runs along the escapement, turned counter-clockwise on the
  // page (clockwise in the y-down page system).
  const double down = baseline ? 0 : 0.905 * emPixels;
  std::string s = "gsave " + Number(x) + " " + Number(y) + " translate";
  if (escapement % 3600 != 0) s += " " + Number(-escapement / 10.0) + " rotate";
  s += " " + std::string(face) + " findfont " + std::to_string(emPixels) + " scalefont setfont " + Color(Ink(color)) +
       "\n0 " + Number(down) + " moveto 1 -1 scale " + PsString(text) + " show grestore\n";
  return Write(s);
}

bool PsDevice::Image(const RECTL& box, int width, int height, const std::vector<BYTE>& rgb) {
  if (!inPage_ || width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) return false;
  if (box.right <= box.left || box.bottom <= box.top) return false;
  std::string s = "gsave " + Number(box.left) + " " + Number(box.top) + " translate " +
                  Number(box.right - box.left) + " " + Number(box.bottom - box.top) + " scale\n";
  const std::string w = std::to_string(width), h = std::to_string(height);
  // Rows top-down: the unit square's y grows downward in the page system.
  s += "/DeviceRGB setcolorspace\n<< /ImageType 1 /Width " + w + " /Height " + h +
       " /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [" + w + " 0 0 " + h +
       " 0 0] /DataSource currentfile /ASCIIHexDecode filter >> image\n";
  static const char kHex[] = "0123456789ABCDEF";
  size_t column = 0;
  std::vector<BYTE> ink;
  if (gray_) {
    ink.resize(rgb.size());
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      const COLORREF g = Ink(RGB(rgb[i], rgb[i + 1], rgb[i + 2]));
      ink[i] = ink[i + 1] = ink[i + 2] = BYTE(g & 0xFF);
    }
  }
  for (BYTE b : gray_ ? ink : rgb) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
    if (++column == 38) {
      s += '\n';
      column = 0;
    }
  }
  s += ">\ngrestore\n";
  return Write(s);
}

ULONG PsDevice::QueryDevmode(ULONG inSize, const void* in, ULONG outSize, void* out) const {
  if (!in || inSize != 8) return 0;
  DWORD kind = 0;
  std::memcpy(&kind, in, 4);
  if (kind == kQueryLinkOpened) {
    if (!out || outSize != 8) return 0;
    const DWORD words[2] = {linkOpened_ ? 2u : 0u, 0};
    std::memcpy(out, words, 8);
    return 8;
  }
  if (kind != kQueryPsDevmode || devmode_.size() < sizeof(DEVMODEW)) return 0;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode_.data());
  const DWORD size = std::min<DWORD>(DWORD(devmode_.size()), DWORD(dm->dmSize) + DWORD(dm->dmDriverExtra));
  if (out) {
    if (outSize < size) return 0;
    std::memcpy(out, devmode_.data(), size);
  }
  return size;
}

ULONG PsDevice::Escape(ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  constexpr ULONG kQuerySupport = 8;
  if (code == kQuerySupport) {
    if (!in || inSize < 2) return 0;
    WORD asked = 0;
    std::memcpy(&asked, in, 2);
    DWORD wide = asked;
    if (inSize >= 4) std::memcpy(&wide, in, 4);
    return asked == kQuerySupport || wide == kOverlayEscape || wide == kRenderQueryEscape || wide == kLinkEscape ||
                   wide == kJobDataEscape
               ? 1
               : 0;
  }
  if (code == kRenderQueryEscape) return QueryDevmode(inSize, in, outSize, out);
  if (code == kLinkEscape) {
    DWORD open = 0;
    if (!in || inSize < 8 || (std::memcpy(&open, in, 4), open != 1)) return 0;
    linkOpened_ = true;
    return 1;
  }
  if (code == kJobDataEscape) {
    // The render plug-in reads the container; the job's PostScript does not
    // carry it.
    return in && inSize > 0 ? 1 : 0;
  }
  if (code != kOverlayEscape) return 0;
  OverlayChunk chunk;
  chunk.inSize = inSize;
  const auto* bytes = static_cast<const BYTE*>(in);
  if (bytes && inSize >= 12) {
    std::memcpy(&chunk.continuation, bytes, 4);
    std::memcpy(&chunk.version, bytes + 4, 4);
    std::memcpy(&chunk.point, bytes + 8, 2);
    std::memcpy(&chunk.page, bytes + 10, 2);
  }
  const bool knownPoint = chunk.point == kPointDocumentSetup || chunk.point == kPointPageSetup ||
                          chunk.point == kPointBeforeShowpage;
  chunk.accepted = bytes && inSize == kOverlayChunkSize && chunk.version == kOverlayChunkVersion && knownPoint &&
                   chunk.continuation <= 1;
  std::string text;
  if (chunk.accepted) {
    const char* payload = reinterpret_cast<const char*>(bytes + 12);
    chunk.textBytes = strnlen(payload, kOverlayPayloadSize - 1);
    text.assign(payload, chunk.textBytes);
  }
  {
    std::lock_guard<std::mutex> g(R().lock);
    R().chunks.push_back(chunk);
  }
  if (!chunk.accepted) return 0;
  if (chunk.continuation == 1) {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
      if (it->point == chunk.point) {
        it->text += text;
        return 1;
      }
  }
  pending_.push_back({chunk.point, std::move(text)});
  return 1;
}

}  // namespace Stand
