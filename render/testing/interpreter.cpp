/*
 * Writes a job to a temporary folder, runs the external PCL XL interpreter on it through the
 * shell, and turns the image files it leaves into page sizes and RGB pixels. Requests at 150 dpi
 * or below go through a cache shared by the process, which renders a whole job in one run and
 * serves its single pages and page count from that. Finer resolutions, and single pages while
 * QV_KEEP_RENDER is set, get a run of their own. The framing of page content into a complete job
 * stands apart from this and runs nothing.
 */
#include "interpreter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>

namespace Qvpf::Testing {
namespace {

// A file that cannot be opened reads as an empty string, which ParsePpm then rejects, so callers
// need no check of their own.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads a binary PPM (P6, maxval 255).
bool ParsePpm(const std::string& bytes, RenderedPage& page) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic;
  // Header fields may be parted by whitespace and by comment lines starting with '#'.
  auto skip = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
  };
  skip();
  in >> page.width;
  skip();
  in >> page.height;
  skip();
  in >> maxval;
  if (magic != "P6" || maxval != 255 || page.width <= 0 || page.height <= 0) return false;
  // Exactly one whitespace byte ends the header. Skipping whitespace here would also swallow first
  // pixels whose bytes happen to be 0x20 or 0x0A.
  in.get();
  size_t n = size_t(page.width) * page.height * 3;
  // The raster starts here. The header "P6\n2 1\n255\n" is 11 bytes and its two pixels take 6, so
  // the file must hold at least 17.
  size_t at = size_t(in.tellg());
  if (bytes.size() < at + n) return false;
  page.rgb.assign(bytes.begin() + at, bytes.begin() + at + n);
  return true;
}

}  // namespace

std::string InterpreterPath() {
  // A variable that is set but empty counts as unset and falls through to the path given at build
  // time.
  if (const char* env = std::getenv("QV_GPCL6"); env && *env) return env;
#ifdef QV_GPCL6_PATH
  return QV_GPCL6_PATH;
#else
  return "";
#endif
}

RenderedPage RenderFirstPage(const std::vector<uint8_t>& job, int dpi) { return RenderPage(job, dpi, 1); }

namespace {

// Declared ahead because RenderPage and RenderAllPages use them before their definitions further
// down.
RenderedPage RenderOnePage(const std::vector<uint8_t>& job, int dpi, int number);
RenderedJob CountAllPages(const std::vector<uint8_t>& job, int dpi);

// Every page of a job, rendered in one run of the interpreter.
struct JobPages {
  std::vector<uint8_t> job;
  int dpi = 0;
  // The count, diagnostics and error that RenderAllPages hands out.
  RenderedJob run;
  std::vector<RenderedPage> pages;  // from page 1; one that did not read back is not ok
  // Pixel bytes of the pages together, weighed against kKeptBytes.
  size_t bytes = 0;
};

// Tests look at a job's pages one by one after counting them, each look a
// run of the interpreter over the whole job (most of a short case's time
// outside the code under test): at a screen's resolution or below, the
// pages of the last jobs are rendered at once and kept. The interpreter
// draws the same input alike, so a kept page is the page a run would give.
// One interpreter run over the job, each page written as "page-N.<ext>" by
// `device` into a fresh folder that the caller reads and removes.
struct InterpreterRun {
  // False when the tool or the folder could not be had: then error says why and there is no folder
  // to remove. True says nothing about success, which rc tells.
  bool started = false;
  std::string error, dir, diagnostics;
  int rc = 0;
};

InterpreterRun RunInterpreter(const std::vector<uint8_t>& job, int dpi, const char* device, const char* ext) {
  InterpreterRun run;
  const std::string tool = InterpreterPath();
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    run.error = "the PCL XL interpreter is missing (" + tool + ")";
    return run;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-gpcl6-XXXXXX";
  // mkdtemp replaces the six X in place, so dir holds the real folder name from here on.
  if (!mkdtemp(dir.data())) {
    run.error = "no temporary folder";
    return run;
  }
  const std::string in = dir + "/job.pxl", err = dir + "/stderr.txt";
  {
    // The inner scope closes the stream, so the whole job is on disk before the interpreter opens
    // it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(job.data()), std::streamsize(job.size()));
  }
  // The interpreter puts the page number in place of %d, giving one file per page. Its standard
  // output is dropped and its standard error lands in a file for the diagnostics.
  const std::string cmd = "'" + tool + "' -dNOPAUSE -dBATCH -dQUIET -sDEVICE=" + device + " -r" + std::to_string(dpi) +
                          " -o '" + dir + "/page-%d." + ext + "' '" + in + "' >/dev/null 2>'" + err + "'";
  // On POSIX this is a wait status, not the plain exit code: an exit with 1 reads as 256. Callers
  // compare it with 0 only.
  run.rc = std::system(cmd.c_str());
  run.diagnostics = Slurp(err);
  run.dir = dir;
  run.started = true;
  return run;
}

constexpr int kKeptDpi = 150;
// 64 MiB. An A4 page at 150 dpi takes about 1240 x 1754 x 3 bytes, some 6.5 MB, so roughly ten
// such pages fit.
constexpr size_t kKeptBytes = size_t(64) << 20;

// Finds a job by its resolution and its full bytes, and moves a hit to the front so that the list
// runs from latest to oldest use. The lock is not held while the interpreter runs, so two threads
// asking for the same new job each run it. The shared pointer keeps a result alive for its caller
// after the list has dropped it.
std::shared_ptr<const JobPages> WholeJob(const std::vector<uint8_t>& job, int dpi) {
  static std::mutex lock;
  static std::list<std::shared_ptr<const JobPages>> kept;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if ((*it)->dpi == dpi && (*it)->job == job) {
        std::shared_ptr<const JobPages> found = *it;
        kept.erase(it);
        kept.push_front(found);
        return found;
      }
  }
  auto whole = std::make_shared<JobPages>();
  whole->job = job;
  whole->dpi = dpi;
  const InterpreterRun run = RunInterpreter(job, dpi, "ppmraw", "ppm");
  // Returned without being kept, as is a run that fails below, so the next request tries again.
  if (!run.started) {
    whole->run.error = run.error;
    return whole;
  }
  const std::string& dir = run.dir;
  const int rc = run.rc;
  whole->run.diagnostics = run.diagnostics;
  for (;;) {
    // Pages are numbered from 1 without gaps, so the first missing file ends the job.
    const std::string file = dir + "/page-" + std::to_string(whole->run.pages + 1) + ".ppm";
    if (!std::filesystem::exists(file)) break;
    ++whole->run.pages;
    RenderedPage page;
    // A page that does not parse still takes its place in the list, or later pages would be found
    // under the wrong number.
    page.ok = ParsePpm(Slurp(file), page);
    whole->bytes += page.rgb.size();
    whole->pages.push_back(std::move(page));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (rc != 0) {
    whole->run.error = "the interpreter failed to run: " + std::to_string(rc);
    return whole;
  }
  whole->run.ran = true;
  std::lock_guard<std::mutex> hold(lock);
  // The last job is kept whatever its size, the ones before while they fit.
  kept.push_front(whole);
  size_t bytes = 0;
  for (auto it = kept.begin(); it != kept.end();) {
    // Dropped jobs stay in the sum, so once one does not fit, all older ones go too: with 30, 40
    // and 10 MiB, newest first, the sum reaches 70 and then 80, and only the first stays.
    bytes += (*it)->bytes;
    if (it != kept.begin() && bytes > kKeptBytes)
      it = kept.erase(it);
    else
      ++it;
  }
  return whole;
}

}  // namespace

RenderedPage RenderPage(const std::vector<uint8_t>& job, int dpi, int number) {
  // QV_KEEP_RENDER asks for the files of the page's own run.
  const char* keep = std::getenv("QV_KEEP_RENDER");
  if (dpi > kKeptDpi || (keep && *keep)) return RenderOnePage(job, dpi, number);
  const std::shared_ptr<const JobPages> whole = WholeJob(job, dpi);
  RenderedPage page;
  // These cover the whole job, so a complaint about another page shows up here as well.
  page.diagnostics = whole->run.diagnostics;
  if (!whole->run.ran) {
    page.error = whole->run.error;
    return page;
  }
  // Covers a number below 1, one past the last page, and a page whose image did not read back.
  if (number < 1 || size_t(number) > whole->pages.size() || !whole->pages[size_t(number) - 1].ok) {
    page.error = "no page was rendered";
    return page;
  }
  const RenderedPage& kept = whole->pages[size_t(number) - 1];
  page.width = kept.width;
  page.height = kept.height;
  page.rgb = kept.rgb;
  page.ok = true;
  return page;
}

RenderedJob RenderAllPages(const std::vector<uint8_t>& job, int dpi) {
  if (dpi > kKeptDpi) return CountAllPages(job, dpi);
  return WholeJob(job, dpi)->run;
}

namespace {

// Renders a single page into one fixed file name. The interpreter's first and last page are both
// set to the number, so no %d is needed.
RenderedPage RenderOnePage(const std::vector<uint8_t>& job, int dpi, int number) {
  RenderedPage page;
  std::string tool = InterpreterPath();
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    page.error = "the PCL XL interpreter is missing (" + tool + ")";
    return page;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-gpcl6-XXXXXX";
  if (!mkdtemp(dir.data())) {
    page.error = "no temporary folder";
    return page;
  }
  std::string in = dir + "/job.pxl", out = dir + "/page.ppm", err = dir + "/stderr.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(job.data()), std::streamsize(job.size()));
  }
  std::string cmd = "'" + tool + "' -dNOPAUSE -dBATCH -dQUIET -sDEVICE=ppmraw -dFirstPage=" + std::to_string(number) +
                    " -dLastPage=" + std::to_string(number) + " -r" +
                    std::to_string(dpi) + " -o '" + out + "' '" + in + "' >/dev/null 2>'" + err + "'";
  int rc = std::system(cmd.c_str());
  page.diagnostics = Slurp(err);
  // Read before the folder is removed below; the check of rc comes after the removal, so a failed
  // run leaves no files behind either.
  std::string ppm = Slurp(out);
  // For a look at what was rendered.
  if (const char* keep = std::getenv("QV_KEEP_RENDER"); keep && *keep) {
    // Errors of the copies are ignored: keeping the files must not change the result of the test.
    std::error_code copyError;
    std::filesystem::copy_file(out, keep, std::filesystem::copy_options::overwrite_existing, copyError);
    std::filesystem::copy_file(in, std::string(keep) + ".pxl", std::filesystem::copy_options::overwrite_existing,
                               copyError);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (rc != 0) {
    page.error = "the interpreter failed to run: " + std::to_string(rc);
    return page;
  }
  if (!ParsePpm(ppm, page)) {
    page.error = "no page was rendered";
    return page;
  }
  page.ok = true;
  return page;
}

// Uses the one-bit device and does not read the images back, since existing files are enough for a
// count at fine resolutions.
RenderedJob CountAllPages(const std::vector<uint8_t>& job, int dpi) {
  RenderedJob result;
  const InterpreterRun run = RunInterpreter(job, dpi, "pbmraw", "pbm");
  if (!run.started) {
    result.error = run.error;
    return result;
  }
  const std::string& dir = run.dir;
  const int rc = run.rc;
  result.diagnostics = run.diagnostics;
  while (std::filesystem::exists(dir + "/page-" + std::to_string(result.pages + 1) + ".pbm")) ++result.pages;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (rc != 0) {
    result.error = "the interpreter failed to run: " + std::to_string(rc);
    return result;
  }
  result.ran = true;
  return result;
}

}  // namespace

std::vector<uint8_t> FrameA4Page(const std::vector<uint8_t>& content) {
  static const char kHeader[] = ") HP-PCL XL;2;1;QVVQL2-1.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n";
  // The size leaves out the literal's terminating zero, which would otherwise be read as the first
  // tag of the stream.
  std::vector<uint8_t> job(kHeader, kHeader + sizeof kHeader - 1);
  // Each attribute is a type tag, its value low byte first, 0xF8 and the id; the operator byte
  // follows its attributes. 0xD1 starts a uint16 pair, and 0x58 0x02 is 0x0258, or 600.
  const uint8_t begin[] = {
      0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89,  // UnitsPerMeasure 600 x 600
      0xC0, 0x00, 0xF8, 0x86,                    // Measure inches
      0xC0, 0x00, 0xF8, 0x8F,                    // ErrorReport none
      0x41,                                      // BeginSession
      0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48,  // OpenDataSource
      0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43,  // BeginPage portrait A4
  };
  job.insert(job.end(), begin, begin + sizeof begin);
  job.insert(job.end(), content.begin(), content.end());
  // Closed in the reverse order of opening, as the reader's nesting checks ask. The content must
  // therefore have closed its own images, patterns and streams.
  const uint8_t end[] = {0x44, 0x49, 0x42};  // EndPage, CloseDataSource, EndSession
  job.insert(job.end(), end, end + sizeof end);
  return job;
}

}  // namespace Qvpf::Testing
