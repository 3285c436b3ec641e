// Ghostscript on a PostScript job, as the tests of PostScript printer
// contexts render what the core wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct RenderedPs {
  int status = -1;           // gs's exit status
  std::string diagnostics;   // its standard error: empty for a clean job
  int pages = 0;             // PNG pages written
  struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top-down rows, 3 bytes a pixel
    // {r, g, b} of a pixel, {-1, -1, -1} outside the page.
    std::vector<int> At(int x, int y) const;
  };
  std::vector<Page> rendered;
};

// Writes `job` as <folder>/<name>.ps and runs
//   gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r<dpi>
// into <folder>/<name>-<n>.png (kept for a look), then reads the pages back
// from a raw rendering of the same job. A missing gs gives status 127.
RenderedPs RenderPostScript(const std::string& job, int dpi, const std::string& folder, const std::string& name);

}  // namespace qvtest
