/*
 * Prints a two-page sample, caller-drawn pages or a single image through GDI calls on a printer
 * context, and reports how the job went. The printing functions all hand their page functions to
 * PrintPages, which owns the context, brackets each page with StartPage and EndPage, and finishes
 * with EndDoc or AbortDoc. The sample pages take their positions from LayoutOf, which reads the
 * context's size and resolution and passes them to LayOutSamplePage. Errors travel as text in one
 * string, and an empty string means that nothing has failed so far.
 */
#include "sample_document.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "session.h"
#include "win/gdi.h"

namespace QvHost {

namespace {

// Must run straight after the failed call, since a later API call may replace the thread's last
// error. In the callers' "return *error = Step(...), false" the assignment binds tighter than the
// comma, so the text is stored and false is returned.
std::string Step(const char* what) { return std::string(what) + " failed (" + ErrorText(GetLastError()) + ")"; }

// A line of text in an installed TrueType face.
bool DrawTextLine(HDC dc, const SampleLayout& l, std::string* error) {
  // A negative height asks for an em of that size, where a positive one would mean the height of
  // the cell.
  HFONT font = CreateFontW(-l.textEm, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  if (!font) return *error = Step("CreateFontW"), false;
  HGDIOBJ previous = SelectObject(dc, font);
  const std::u16string line = kSampleTextLine;
  const bool drawn = TextOutW(dc, l.textX, l.textY, line.c_str(), int(line.size()));
  // The text is made before the clean-up calls can change the last error. The old font then goes
  // back first, because a font must not be deleted while it is selected.
  if (!drawn) *error = Step("TextOutW");
  SelectObject(dc, previous);
  DeleteObject(font);
  return drawn;
}

// The page's layout from the context: its printable area and resolution.
bool LayoutOf(HDC dc, SampleLayout* l, std::string* error) {
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  // Keeps zero and negative sizes away from the layout's divisions.
  if (width <= 0 || height <= 0 || dpi <= 0) return *error = Step("GetDeviceCaps"), false;
  *l = LayOutSamplePage(width, height, dpi);
  return true;
}

// Page 1: a frame, coloured boxes, a line of text, a fan of lines and a
// small image.
bool DrawFirstPage(HDC dc, std::string* error) {
  SampleLayout l;
  if (!LayoutOf(dc, &l, error)) return false;
  SetDCPenColor(dc, RGB(0, 0, 0));
  SetDCBrushColor(dc, RGB(255, 255, 255));
  if (!Rectangle(dc, l.frame.left, l.frame.top, l.frame.right, l.frame.bottom)) return *error = Step("Rectangle"), false;
  const COLORREF colours[] = {RGB(220, 40, 40), RGB(40, 160, 60), RGB(40, 80, 200), RGB(128, 128, 128)};
  for (int i = 0; i < 4; ++i) {
    SetDCBrushColor(dc, colours[i]);
    const RECT& b = l.boxes[i];
    if (!Rectangle(dc, b.left, b.top, b.right, b.bottom)) return *error = Step("Rectangle"), false;
  }
  if (!DrawTextLine(dc, l, error)) return false;
  for (int i = 0; i <= 8; ++i) {
    // LineTo moves the current position to its end, so each of the nine lines needs its own move
    // back to the origin.
    if (!MoveToEx(dc, l.fanOrigin.x, l.fanOrigin.y, nullptr) || !LineTo(dc, l.fanLeft + i * l.fanStep, l.fanTop))
      return *error = Step("LineTo"), false;
  }
  // A 16 x 16 colour ramp, stretched.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 16;
  // A negative height puts the top row first in memory. A row is 16 * 3 = 48 bytes, a multiple of
  // four, so the DIB needs no padding.
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<BYTE> bits(16 * 48);
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      BYTE* p = &bits[size_t(row) * 48 + size_t(col) * 3];
      p[0] = BYTE(col * 16);          // blue
      p[1] = BYTE(row * 16);          // green
      p[2] = BYTE(255 - col * 16);    // red
    }
  const RECT& im = l.image;
  if (StretchDIBits(dc, im.left, im.top, im.right - im.left, im.bottom - im.top, 0, 0, 16, 16, bits.data(), &info,
                    DIB_RGB_COLORS, SRCCOPY) == 0)
    return *error = Step("StretchDIBits"), false;
  return true;
}

// Page 2: a frame and a cross.
bool DrawSecondPage(HDC dc, std::string* error) {
  SampleLayout l;
  if (!LayoutOf(dc, &l, error)) return false;
  const RECT& f = l.frame;
  SetDCBrushColor(dc, RGB(255, 255, 255));
  if (!Rectangle(dc, f.left, f.top, f.right, f.bottom)) return *error = Step("Rectangle"), false;
  // Rectangle leaves out its right and bottom coordinates, so the frame's last column and row are
  // right - 1 and bottom - 1, and the cross aims there.
  if (!MoveToEx(dc, f.left, f.top, nullptr) || !LineTo(dc, f.right - 1, f.bottom - 1) ||
      !MoveToEx(dc, f.right - 1, f.top, nullptr) || !LineTo(dc, f.left, f.bottom - 1))
    return *error = Step("LineTo"), false;
  return true;
}

}  // namespace

// Works down the page, each part placed from the one above. For 4800 x 6600 at 600 dpi the margin
// is 300, so the content runs from 600 to 4200 across; boxes are 720 wide at steps of 900, the
// text starts at 600 + 720 + 100 = 1420 with an em of 150, and the fan spans 1720 to 6000 in
// height. The lower limits keep the boxes, the font and the image from vanishing on a tiny area.
SampleLayout LayOutSamplePage(int width, int height, int dpi) {
  SampleLayout l{};
  // Half an inch round the frame and inside it, less on a small paper.
  const int margin = std::min(dpi / 2, std::min(width, height) / 10);
  const int pad = margin;
  l.frame = RECT{margin, margin, width - margin, height - margin};
  const int innerLeft = margin + pad, innerRight = width - margin - pad;
  const int innerWidth = innerRight - innerLeft;
  const int step = innerWidth / 4;
  const int top = margin + pad;
  // The boxes take at most a quarter of the height inside the frame.
  const int box = std::max(1, std::min(step * 4 / 5, (height - 2 * top) / 4));
  for (int i = 0; i < 4; ++i) l.boxes[i] = RECT{innerLeft + i * step, top, innerLeft + i * step + box, top + box};
  // A quarter of an inch, or what lets the line fit the frame.
  l.textEm = std::max(1, std::min(dpi / 4, innerWidth / 17));
  l.textX = innerLeft;
  l.textY = top + box + pad / 3;
  l.fanTop = l.textY + l.textEm * 2;
  l.fanLeft = innerLeft;
  l.fanStep = innerWidth / 8;
  l.fanOrigin = POINT{innerLeft, height - margin - pad};
  // Two fifths of the smaller free dimension: min(3600, 4280) * 2 / 5 = 1440 in the example above.
  // The image sits in the lower right corner, level with the fan's origin.
  const int side = std::max(16, std::min(innerWidth, l.fanOrigin.y - l.fanTop) * 2 / 5);
  l.image = RECT{innerRight - side, l.fanOrigin.y - side, innerRight, l.fanOrigin.y};
  return l;
}

namespace {

// Prints one document whose pages the functions draw, in order.
SampleJob PrintPages(const std::u16string& printer, const std::vector<std::function<bool(HDC, std::string*)>>& pages,
                     const AfterStartDoc& afterStartDoc = {}, const DEVMODEW* devmode = nullptr) {
  SampleJob job;
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, devmode);
  if (!dc) {
    job.error = Step("CreateDCW");
    return job;
  }
  DOCINFOW doc{sizeof(DOCINFOW), kSampleDocumentName, nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  if (id <= 0) {
    // Read before Step, whose message lookup may itself change the last error.
    job.lastError = GetLastError();
    job.error = Step("StartDocW");
  } else {
    job.jobId = DWORD(id);
    // A step that answers false without a text gets a general one, because the text alone stops
    // the pages below and selects AbortDoc.
    if (afterStartDoc && !afterStartDoc(dc, &job.error) && job.error.empty()) job.error = "the step after StartDocW failed";
    for (const auto& draw : pages) {
      if (!job.error.empty()) break;
      if (StartPage(dc) <= 0) {
        job.error = Step("StartPage");
        break;
      }
      // A page function that answers false must also set its error; the choice between EndDoc and
      // AbortDoc looks only at the text.
      if (!draw(dc, &job.error)) break;
      if (EndPage(dc) <= 0) {
        job.error = Step("EndPage");
        break;
      }
      // Counts a page only once EndPage has accepted it, so after a failure it tells how many
      // pages were completed.
      ++job.pages;
    }
    if (job.error.empty()) {
      if (EndDoc(dc) <= 0) {
        job.lastError = GetLastError();
        job.error = Step("EndDoc");
      }
    } else {
      AbortDoc(dc);
    }
  }
  DeleteDC(dc);
  return job;
}

}  // namespace

SampleJob PrintSampleDocument(const std::u16string& printer, const AfterStartDoc& afterStartDoc,
                              const DEVMODEW* devmode) {
  return PrintPages(printer, {DrawFirstPage, DrawSecondPage}, afterStartDoc, devmode);
}

SampleJob PrintDrawnPages(const std::u16string& printer, const std::vector<PageDrawer>& pages) {
  return PrintPages(printer, pages);
}

// Zero or a negative count gives an empty list: the document is still started and ended, with no
// page in it.
SampleJob PrintSamplePages(const std::u16string& printer, int pages) {
  return PrintPages(printer, std::vector<std::function<bool(HDC, std::string*)>>(size_t(pages > 0 ? pages : 0),
                                                                                 DrawFirstPage));
}

void SampleImagePixels(int size, std::vector<BYTE>* bgr) {
  bgr->resize(size_t(size) * size_t(size) * 3);
  BYTE* p = bgr->data();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x, p += 3) {
      // Smooth ramps under a pattern of 64-pixel tiles, with a disc.
      const int dx = x - size / 2, dy = y - size / 2;
      // The radius is a third of the size, since the squares are compared with size * size / 9.
      // The 64-bit products keep large sizes from overflowing.
      const bool disc = int64_t(dx) * dx + int64_t(dy) * dy < int64_t(size) * size / 9;
      p[0] = BYTE(((x / 64 + y / 64) & 1) ? 200 : 60);  // blue
      p[1] = BYTE(disc ? 255 - y * 255 / size : y * 255 / size);
      p[2] = BYTE(x * 255 / size);  // red
    }
}

SampleJob PrintImagePage(const std::u16string& printer, int size, const std::vector<BYTE>& bits) {
  // StretchDIBits gets a bare pointer and no length, so the vector must hold exactly what the
  // header promises, such as 786432 bytes for size 512.
  if (bits.size() != size_t(size) * size_t(size) * 3) return SampleJob{0, 0, "the image has not size x size pixels"};
  // Capturing by reference is enough, as PrintPages has finished calling it before this function
  // returns.
  auto draw = [&](HDC dc, std::string* error) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (StretchDIBits(dc, kSampleImageX, kSampleImageY, size, size, 0, 0, size, size, const_cast<BYTE*>(bits.data()), &info,
                      DIB_RGB_COLORS, SRCCOPY) == 0)
      return *error = Step("StretchDIBits"), false;
    return true;
  };
  return PrintPages(printer, {draw});
}

}  // namespace QvHost
