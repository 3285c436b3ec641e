// The sample document qvhost prints: two pages drawn through the GDI calls
// of a printer context, as an application would print them.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace QvHost {

inline constexpr const char16_t* kSampleDocumentName = u"QV sample document";
// Page 1's line of text: its cell's top left in device pixels (600 dpi).
inline constexpr const char16_t* kSampleTextLine = u"QV sample document \u2013 caf\u00E9 text";
inline constexpr int kSampleTextX = 600, kSampleTextY = 1500;

struct SampleJob {
  DWORD jobId = 0;
  int pages = 0;
  std::string error;  // empty when the document printed
};

// Prints the document on the printer with its settings; the spooler job
// holds the bytes.
SampleJob PrintSampleDocument(const std::u16string& printer);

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
