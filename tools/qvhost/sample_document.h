// The sample document qvhost prints: two pages drawn through the GDI calls
// of a printer context, as an application would print them, laid out from
// what the context tells (GetDeviceCaps): it fits every paper, orientation
// and resolution.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "windows.h"

namespace QvHost {

inline constexpr const char16_t* kSampleDocumentName = u"QV sample document";
// Page 1's line of text.
inline constexpr const char16_t* kSampleTextLine = u"QV sample document \u2013 caf\u00E9 text";

// Where page 1's parts go on a printable area of `width` x `height` pixels
// at `dpi`, in the context's coordinates (the printable area's corner is
// 0, 0). Boxes are left, top, right, bottom (right and bottom outside).
struct SampleLayout {
  RECT frame;          // the frame round the page's content
  RECT boxes[4];       // red, green, blue, grey
  int textX, textY;    // the line's cell's top left
  int textEm;          // the font's em in pixels
  POINT fanOrigin;     // the lines' common end
  int fanTop, fanLeft, fanStep;  // their other ends: (fanLeft + i * fanStep, fanTop), i = 0..8
  RECT image;          // the colour ramp
};
SampleLayout LayOutSamplePage(int width, int height, int dpi);

struct SampleJob {
  DWORD jobId = 0;
  int pages = 0;
  std::string error;  // empty when the document printed
  DWORD lastError = 0;  // of a StartDocW or EndDoc the driver refused
};

// What an application does right after StartDocW (its escapes to the
// driver, say); false ends the document there.
using AfterStartDoc = std::function<bool(HDC dc, std::string* error)>;

// Prints the document on the printer with its settings; the spooler job
// holds the bytes.
// `devmode`, when given, is the device mode the application prints with
// (its copies, say), as its print dialog hands it to CreateDCW.
SampleJob PrintSampleDocument(const std::u16string& printer, const AfterStartDoc& afterStartDoc = {},
                              const DEVMODEW* devmode = nullptr);

// Prints one document on the printer whose pages the functions draw, in
// order; a false answer (with its error) ends the document there.
using PageDrawer = std::function<bool(HDC dc, std::string* error)>;
SampleJob PrintDrawnPages(const std::u16string& printer, const std::vector<PageDrawer>& pages);

// For the benchmarks: `pages` pages, each drawn as the sample's first page
// (text on every page); and one page with a size x size 24-bit image, one
// device pixel per image pixel, at (kSampleImageX, kSampleImageY), its
// pixels made by SampleImagePixels.
SampleJob PrintSamplePages(const std::u16string& printer, int pages);
SampleJob PrintImagePage(const std::u16string& printer, int size, const std::vector<BYTE>& bgr);
inline constexpr int kSampleImageX = 300, kSampleImageY = 300;
// The image's pixels, rows top first, blue, green, red.
void SampleImagePixels(int size, std::vector<BYTE>* bgr);

}  // namespace QvHost
