// Runs the real PCL XL interpreter on a stream and reads back the page it
// rendered, for tests that compare the picture with the one intended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qvpf::Testing {

struct RenderedPage {
  bool ok = false;          // the interpreter ran and wrote a page
  std::string error;        // why not
  std::string diagnostics;  // its standard error: empty for a clean stream
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top-down rows, 3 bytes a pixel

  // Gray level (0 black .. 255 white) of the pixel; 255 outside the page.
  // Tests call it for every pixel of their pages: inlined (even into an
  // unoptimised caller), since under the emulator each call's return is a
  // look-up of the translated code, and the calls took a tenth of such a
  // case.
  [[gnu::always_inline]] inline int Gray(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return (p[0] + p[1] + p[2]) / 3;
  }
};

// Where the interpreter is: QV_GPCL6 when set, else the peer found at build
// time. Empty when there is none.
std::string InterpreterPath();

// Renders the first page of `job` at `dpi`.
RenderedPage RenderFirstPage(const std::vector<uint8_t>& job, int dpi);
// Renders page `number` (from 1) of `job`; the interpreter reads the pages
// before it all the same.
RenderedPage RenderPage(const std::vector<uint8_t>& job, int dpi, int number);

// Every page of `job` rendered at `dpi`: the page count, its standard
// error and why nothing could be rendered.
struct RenderedJob {
  bool ran = false;
  std::string error;
  std::string diagnostics;
  int pages = 0;
};
RenderedJob RenderAllPages(const std::vector<uint8_t>& job, int dpi);

// A minimal job around page content: stream header, session at 600 units
// an inch, data source, an A4 page, the content, page and session end.
std::vector<uint8_t> FrameA4Page(const std::vector<uint8_t>& content);

}  // namespace Qvpf::Testing
