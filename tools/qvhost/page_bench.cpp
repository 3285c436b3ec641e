// Prints a job on the sample printer, on a machine folder of its own, and
// writes its PCL XL stream and the same pages as PostScript, so that
// scripts/bench.sh can set the job beside what Ghostscript's "pxlcolor"
// makes of the PostScript and what GhostPCL makes of the job. Reports the
// job's bytes and the time the print took in the process; asserts nothing.
//
//   page_bench sample OUT.pxl OUT.ps      the two-page sample document
//   page_bench pages N OUT.pxl OUT.ps     N pages of the sample's first page
//   page_bench image N OUT.pxl OUT.ps     one page with an N x N colour image (N up to 8192)
//   page_bench docs N OUT.pxl OUT.ps      N one-page documents in turn (the sample's first page), each
//                                         its own context and job; OUT.pxl is the last one's job
//
// A document's fixed cost lies in its set-up, which a process's first
// document pays more of: docs reports the first document's time and the
// later ones' mean, and under callgrind --toggle-collect=QvHost::PrintSamplePages*
// --dump-after=QvHost::PrintSamplePages* each document is a profile of its own.
//
// OUT.ps "-" writes no PostScript (a timed run). With QV_BENCH_MACHINE set
// to a folder, the printer is installed there once and later runs print on
// it, so that a whole run costs what a print costs and not an install.
//
// The printer prints A4 in colour at its 600 dpi (set before the job), and
// the PostScript draws what the sample draws on the same sheet: the page
// size, printable area and resolution are the printer context's, device
// pixels become points, lines are one device pixel wide, and the frame,
// boxes, lines and text line have the same colours and the same face
// (DejaVu Sans), the images the same pixels in the same place.
#include <sys/resource.h>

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

// The printer context's sheet: its size, the printable area's corner and
// size, and the resolution, in device pixels.
struct Sheet {
  int width = 0, height = 0, offsetX = 0, offsetY = 0, areaWidth = 0, areaHeight = 0, dpi = 0;
};
Sheet g_sheet;

bool ReadSheet(const std::u16string& printer) {
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, nullptr);
  if (!dc) return false;
  g_sheet = Sheet{GetDeviceCaps(dc, PHYSICALWIDTH),  GetDeviceCaps(dc, PHYSICALHEIGHT), GetDeviceCaps(dc, PHYSICALOFFSETX),
                  GetDeviceCaps(dc, PHYSICALOFFSETY), GetDeviceCaps(dc, HORZRES),       GetDeviceCaps(dc, VERTRES),
                  GetDeviceCaps(dc, LOGPIXELSY)};
  DeleteDC(dc);
  return g_sheet.width > 0 && g_sheet.height > 0 && g_sheet.areaWidth > 0 && g_sheet.areaHeight > 0 && g_sheet.dpi > 0;
}

// Device pixels (y down) as PostScript points (y up) on the sheet.
double X(int px) { return px * 72.0 / g_sheet.dpi; }
double Y(int py) { return (g_sheet.height - py) * 72.0 / g_sheet.dpi; }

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

// The sample's layout on the printable area, whose corner lies at the
// sheet's printable offset.
const QvHost::SampleLayout& Layout() {
  static const QvHost::SampleLayout l = QvHost::LayOutSamplePage(g_sheet.areaWidth, g_sheet.areaHeight, g_sheet.dpi);
  return l;
}
int OffX(int x) { return g_sheet.offsetX + x; }
int OffY(int y) { return g_sheet.offsetY + y; }
// One device pixel: the width of the context's default pen.
void PixelLines(std::ostream& ps) { ps << 72.0 / g_sheet.dpi << " setlinewidth\n"; }
void Box(std::ostream& ps, const RECT& r, double red, double green, double blue) {
  Box(ps, OffX(r.left), OffY(r.top), OffX(r.right), OffY(r.bottom), red, green, blue);
}

// Page 1 of the sample (sample_document.cpp).
void FirstPage(std::ostream& ps) {
  const QvHost::SampleLayout& l = Layout();
  PixelLines(ps);
  Box(ps, l.frame, 1, 1, 1);
  const double colours[4][3] = {{220, 40, 40}, {40, 160, 60}, {40, 80, 200}, {128, 128, 128}};
  for (int i = 0; i < 4; ++i) Box(ps, l.boxes[i], colours[i][0] / 255, colours[i][1] / 255, colours[i][2] / 255);
  // The baseline lies an ascent (about 0.93 em) below the cell's top.
  ps << "/DejaVuSans findfont " << l.textEm * 72.0 / 600.0 << " scalefont setfont " << X(OffX(l.textX)) << " "
     << Y(OffY(l.textY + l.textEm * 93 / 100)) << " moveto [ " << GlyphNames() << "] { glyphshow } forall\n";
  for (int i = 0; i <= 8; ++i)
    ps << X(OffX(l.fanOrigin.x)) << " " << Y(OffY(l.fanOrigin.y)) << " moveto "
       << X(OffX(l.fanLeft + i * l.fanStep)) << " " << Y(OffY(l.fanTop)) << " lineto stroke\n";
  // The 16 x 16 ramp, stretched over the image's box.
  const RECT& im = l.image;
  ps << "gsave " << X(OffX(im.left)) << " " << Y(OffY(im.bottom)) << " translate " << X(im.right - im.left)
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
  const int l = OffX(f.left), t = OffY(f.top), r = OffX(f.right - 1), b = OffY(f.bottom - 1);
  PixelLines(ps);
  Box(ps, f, 1, 1, 1);
  ps << X(l) << " " << Y(t) << " moveto " << X(r) << " " << Y(b) << " lineto stroke " << X(r) << " " << Y(t)
     << " moveto " << X(l) << " " << Y(b) << " lineto stroke\n";
}

void ImagePage(std::ostream& ps, int size, std::vector<BYTE> bgr) {
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  ps << "gsave " << X(OffX(QvHost::kSampleImageX)) << " " << Y(OffY(QvHost::kSampleImageY + size)) << " translate " << X(size)
     << " " << X(size) << " scale " << size << " " << size << " 8 [" << size << " 0 0 -" << size << " 0 " << size
     << "] currentfile false 3 colorimage\n";
  ps.write(reinterpret_cast<const char*>(bgr.data()), std::streamsize(bgr.size()));
  ps << "\ngrestore\n";
}

bool WritePostScript(const std::string& path, const std::string& what, int n, const std::vector<BYTE>& image) {
  std::ofstream ps(path, std::ios::binary);
  ps << "%!PS-Adobe-3.0\n<< /PageSize [" << X(g_sheet.width) << " " << X(g_sheet.height) << "] >> setpagedevice\n";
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
  const bool sample = what == "sample", docs = what == "docs";
  if ((!sample && what != "pages" && what != "image" && !docs) || argc != (sample ? 4 : 5)) {
    std::fprintf(stderr,
                 "usage: page_bench sample OUT.pxl OUT.ps | pages N OUT.pxl OUT.ps | image N OUT.pxl OUT.ps"
                 " | docs N OUT.pxl OUT.ps\n");
    return 2;
  }
  const int n = sample ? 2 : std::atoi(argv[2]);
  const std::string pxl = argv[sample ? 2 : 3], ps = argv[sample ? 3 : 4];
  if (n <= 0 || (what == "image" && n > 8192)) {
    std::fprintf(stderr, "page_bench: N out of range\n");
    return 2;
  }
  // A machine folder of the run's own, or the one the runs share.
  const char* shared = std::getenv("QV_BENCH_MACHINE");
  std::string machine = shared && *shared ? shared : (fs::temp_directory_path() / "qv-page-bench-XXXXXX").string();
  if (!(shared && *shared) && !mkdtemp(machine.data())) return 1;
  const fs::path ready = fs::path(machine) / "page-bench-ready";
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  QvHost::KeepPluginLoaded(true);
  Stand::ResetAll();
  int rc = 0;
  std::ostringstream out, err;
  const std::u16string printer = u"QV Sample Printer";
  // The peers print A4 in colour: so does the printer.
  if (!fs::exists(ready) &&
      (QvHost::Run({"install"}, out, err) != 0 ||
       QvHost::Run({"set", "PaperSize=A4", "OutputColor=Color", "--printer", "QV Sample Printer"}, out, err) != 0 ||
       !std::ofstream(ready))) {
    std::fprintf(stderr, "page_bench: %s", err.str().c_str());
    rc = 1;
  } else if (!ReadSheet(printer)) {
    std::fprintf(stderr, "page_bench: the printer context tells no sheet\n");
    rc = 1;
  } else {
    Stand::TakeSpoolJobs();
    std::vector<BYTE> image;
    if (what == "image") QvHost::SampleImagePixels(n, &image);
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    double first = 0;
    QvHost::SampleJob job;
    if (docs) {
      // Each document but the last is dropped from the spooler as soon as it is done.
      for (int i = 0; i < n && job.error.empty(); ++i) {
        if (i) Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
        const auto begun = std::chrono::steady_clock::now();
        job = QvHost::PrintSamplePages(printer, 1);
        if (!i) first = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      }
    } else {
      job = sample ? QvHost::PrintSampleDocument(printer)
            : what == "pages" ? QvHost::PrintSamplePages(printer, n)
                              : QvHost::PrintImagePage(printer, n, image);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // The job streams from its spool file to OUT.pxl, as qvhost print does.
    size_t bytes = 0;
    {
      std::ofstream file(pxl, std::ios::binary);
      Stand::ReadSpoolJob(job.jobId, [&](const char* p, size_t size) {
        bytes += size;
        return bool(file.write(p, std::streamsize(size)));
      });
    }
    Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    if (!job.error.empty() || !bytes || (ps != "-" && !WritePostScript(ps, docs ? "pages" : what, docs ? 1 : n, image))) {
      std::fprintf(stderr, "page_bench: %s\n", job.error.empty() ? "no job" : job.error.c_str());
      rc = 1;
    } else {
      std::printf("%s %d: %d pages, %zu bytes, printed in %.6f s; sheet %d x %d pixels at %d dpi, colour\n",
                  what.c_str(), n, job.pages, bytes, seconds, g_sheet.width, g_sheet.height, g_sheet.dpi);
      if (docs)
        std::printf("documents: the first in %.6f s, the others %.6f s each\n", first,
                    n > 1 ? (seconds - first) / (n - 1) : 0.0);
      // Where the print's time went besides the processor: what it spent in
      // the process and in the kernel, the page faults and the waits.
      const auto us = [](const timeval& a, const timeval& b) {
        return double(b.tv_sec - a.tv_sec) * 1e6 + double(b.tv_usec - a.tv_usec);
      };
      std::printf("print: user %.0f us, system %.0f us, %ld page faults (%ld major), %ld waits\n",
                  us(before.ru_utime, after.ru_utime), us(before.ru_stime, after.ru_stime),
                  after.ru_minflt - before.ru_minflt, after.ru_majflt - before.ru_majflt,
                  after.ru_nvcsw - before.ru_nvcsw);
      // The process's peak, and the part of it that is not the
      // application's own pixels (the image it hands to the printer).
      const double peak = double(usage.ru_maxrss) / 1024.0;
      std::printf("peak resident %.1f MB, %.1f MB besides the application's image\n", peak,
                  peak - double(image.size()) / (1024.0 * 1024.0));
    }
  }
  Stand::ResetAll();
  std::error_code ec;
  if (!(shared && *shared)) fs::remove_all(machine, ec);
  return rc;
}
