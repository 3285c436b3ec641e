// Prints a job on the sample printer, on a machine folder of its own, and
// writes its PCL XL stream and the same pages as PostScript, so that
// scripts/bench.sh can set the job beside what Ghostscript's "pxlcolor"
// makes of the PostScript and what GhostPCL makes of the job. Reports the
// job's bytes and the time the print took in the process; asserts nothing.
//
//   page_bench sample OUT.pxl OUT.ps      the two-page sample document
//   page_bench pages N OUT.pxl OUT.ps     N pages of the sample's first page
//   page_bench image N OUT.pxl OUT.ps     one page with an N x N colour image
//
// The PostScript draws what the sample draws, in the same place: device
// pixels at 600 dpi become points, the frame, boxes, lines and text line in
// the same colours and the same face (DejaVu Sans), the images with the
// same pixels.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvhost.h"
#include "sample_document.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/spooler.h"

extern "C" __attribute__((weak)) void __lsan_disable();

namespace {

namespace fs = std::filesystem;

// Device pixels (600 dpi, y down) as PostScript points (y up) on A4.
double X(int px) { return px * 72.0 / 600.0; }
double Y(int py) { return 842.0 - py * 72.0 / 600.0; }

void Box(std::ostream& ps, int l, int t, int r, int b, double red, double green, double blue) {
  ps << red << " " << green << " " << blue << " setrgbcolor " << X(l) << " " << Y(b) << " " << X(r) - X(l) << " "
     << Y(t) - Y(b) << " rectfill\n0 setgray " << X(l) << " " << Y(b) << " " << X(r) - X(l) << " " << Y(t) - Y(b)
     << " rectstroke\n";
}

// The glyph names of the sample's text line.
std::string GlyphNames() {
  std::string out;
  for (char16_t c : std::u16string(QvHost::kSampleTextLine)) {
    if (c == u' ') out += "/space ";
    else if (c == u'\u2013') out += "/endash ";
    else if (c == u'\u00E9') out += "/eacute ";
    else out += std::string("/") + char(c) + " ";
  }
  return out;
}

// The sample's layout on A4's printable area at 600 dpi; its corner lies
// 99 pixels in from the sheet's (the sample's 4.2 mm margins).
constexpr int kOffset = 99;
const QvHost::SampleLayout& Layout() {
  static const QvHost::SampleLayout l = QvHost::LayOutSamplePage(4762, 6817, 600);
  return l;
}
void Box(std::ostream& ps, const RECT& r, double red, double green, double blue) {
  Box(ps, kOffset + r.left, kOffset + r.top, kOffset + r.right, kOffset + r.bottom, red, green, blue);
}

// Page 1 of the sample (sample_document.cpp).
void FirstPage(std::ostream& ps) {
  const QvHost::SampleLayout& l = Layout();
  ps << "0.5 setlinewidth\n";
  Box(ps, l.frame, 1, 1, 1);
  const double colours[4][3] = {{220, 40, 40}, {40, 160, 60}, {40, 80, 200}, {128, 128, 128}};
  for (int i = 0; i < 4; ++i) Box(ps, l.boxes[i], colours[i][0] / 255, colours[i][1] / 255, colours[i][2] / 255);
  // The baseline lies an ascent (about 0.93 em) below the cell's top.
  ps << "/DejaVuSans findfont " << l.textEm * 72.0 / 600.0 << " scalefont setfont " << X(kOffset + l.textX) << " "
     << Y(kOffset + l.textY + l.textEm * 93 / 100) << " moveto [ " << GlyphNames() << "] { glyphshow } forall\n";
  for (int i = 0; i <= 8; ++i)
    ps << X(kOffset + l.fanOrigin.x) << " " << Y(kOffset + l.fanOrigin.y) << " moveto "
       << X(kOffset + l.fanLeft + i * l.fanStep) << " " << Y(kOffset + l.fanTop) << " lineto stroke\n";
  // The 16 x 16 ramp, stretched over the image's box.
  const RECT& im = l.image;
  ps << "gsave " << X(kOffset + im.left) << " " << Y(kOffset + im.bottom) << " translate " << X(im.right - im.left)
     << " " << X(im.bottom - im.top) << " scale 16 16 8 [16 0 0 -16 0 16] <";
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", 255 - col * 16, row * 16, col * 16);
      ps << hex;
    }
  ps << "> false 3 colorimage grestore\n";
}

void SecondPage(std::ostream& ps) {
  const RECT f = Layout().frame;
  const int l = kOffset + f.left, t = kOffset + f.top, r = kOffset + f.right - 1, b = kOffset + f.bottom - 1;
  ps << "0.5 setlinewidth\n";
  Box(ps, f, 1, 1, 1);
  ps << X(l) << " " << Y(t) << " moveto " << X(r) << " " << Y(b) << " lineto stroke " << X(r) << " " << Y(t)
     << " moveto " << X(l) << " " << Y(b) << " lineto stroke\n";
}

void ImagePage(std::ostream& ps, int size, std::vector<BYTE> bgr) {
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  ps << "gsave " << X(QvHost::kSampleImageX) << " " << Y(QvHost::kSampleImageY + size) << " translate " << X(size)
     << " " << X(size) << " scale " << size << " " << size << " 8 [" << size << " 0 0 -" << size << " 0 " << size
     << "] currentfile false 3 colorimage\n";
  ps.write(reinterpret_cast<const char*>(bgr.data()), std::streamsize(bgr.size()));
  ps << "\ngrestore\n";
}

bool WritePostScript(const std::string& path, const std::string& what, int n, const std::vector<BYTE>& image) {
  std::ofstream ps(path, std::ios::binary);
  ps << "%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n";
  if (what == "sample") {
    FirstPage(ps);
    ps << "showpage\n";
    SecondPage(ps);
    ps << "showpage\n";
  } else if (what == "pages") {
    for (int i = 0; i < n; ++i) {
      FirstPage(ps);
      ps << "showpage\n";
    }
  } else {
    ImagePage(ps, n, image);
    ps << "showpage\n";
  }
  return bool(ps);
}

}  // namespace

int main(int argc, char** argv) {
  if (__lsan_disable) __lsan_disable();
  const std::string what = argc > 1 ? argv[1] : "";
  const bool sample = what == "sample";
  if ((!sample && what != "pages" && what != "image") || argc != (sample ? 4 : 5)) {
    std::fprintf(stderr, "usage: page_bench sample OUT.pxl OUT.ps | pages N OUT.pxl OUT.ps | image N OUT.pxl OUT.ps\n");
    return 2;
  }
  const int n = sample ? 2 : std::atoi(argv[2]);
  const std::string pxl = argv[sample ? 2 : 3], ps = argv[sample ? 3 : 4];
  if (n <= 0 || (what == "image" && n > 4096)) {
    std::fprintf(stderr, "page_bench: N out of range\n");
    return 2;
  }
  std::string machine = (fs::temp_directory_path() / "qv-page-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  QvHost::KeepPluginLoaded(true);
  Stand::ResetAll();
  int rc = 0;
  std::ostringstream out, err;
  if (QvHost::Run({"install"}, out, err) != 0) {
    std::fprintf(stderr, "page_bench: %s", err.str().c_str());
    rc = 1;
  } else {
    const std::u16string printer = u"QV Sample Printer";
    Stand::TakeSpoolJobs();
    std::vector<BYTE> image;
    if (what == "image") QvHost::SampleImagePixels(n, &image);
    const auto start = std::chrono::steady_clock::now();
    const QvHost::SampleJob job = sample ? QvHost::PrintSampleDocument(printer)
                                  : what == "pages" ? QvHost::PrintSamplePages(printer, n)
                                                    : QvHost::PrintImagePage(printer, n, image);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string bytes;
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == job.jobId)
        for (const std::string& w : r.writes) bytes += w;
    std::ofstream(pxl, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    if (!job.error.empty() || bytes.empty() || !WritePostScript(ps, what, n, image)) {
      std::fprintf(stderr, "page_bench: %s\n", job.error.empty() ? "no job" : job.error.c_str());
      rc = 1;
    } else {
      std::printf("%s %d: %d pages, %zu bytes, printed in %.3f s\n", what.c_str(), n, job.pages, bytes.size(), seconds);
    }
  }
  Stand::ResetAll();
  std::error_code ec;
  fs::remove_all(machine, ec);
  return rc;
}
