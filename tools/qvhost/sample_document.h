// The sample document qvhost prints: two pages drawn through the GDI calls
// of a printer context, as an application would print them.
#pragma once

#include <string>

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

}  // namespace QvHost
