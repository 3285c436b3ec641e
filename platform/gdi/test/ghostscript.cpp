/*
 * Runs a PostScript job through Ghostscript and returns its exit status, messages, page count and
 * pixels. RenderPostScript writes the job to a file and renders it twice: to PNG files that stay
 * in the folder, then to raw PPM files that ParsePpm turns into pages and that are removed
 * afterwards.
 */
#include "ghostscript.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvtest {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int Run(const std::string& command) {
  const int rc = std::system(command.c_str());
  // Gives the program's own exit code; -1 means it could not be started, 128 that it did not exit
  // normally.
  return rc == -1 ? -1 : WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

// A binary PPM (P6, maxval 255).
bool ParsePpm(const std::string& data, RenderedPs::Page* page) {
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  // Header fields, each after any comment lines.
  auto skipComments = [&in] {
    while (in >> std::ws && in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
    }
  };
  in >> magic;
  skipComments();
  in >> page->width;
  skipComments();
  in >> page->height;
  skipComments();
  in >> maxval;
  if (magic != "P6" || maxval != 255 || page->width <= 0 || page->height <= 0) return false;
  // Exactly one whitespace byte separates the header from the pixels; skipping more could swallow
  // pixel bytes that look like blanks.
  in.get();
  const size_t size = size_t(page->width) * size_t(page->height) * 3;
  page->rgb.resize(size);
  in.read(reinterpret_cast<char*>(page->rgb.data()), std::streamsize(size));
  // Fails on a truncated picture.
  return size_t(in.gcount()) == size;
}

}  // namespace

std::vector<int> RenderedPs::Page::At(int x, int y) const {
  // Outside the page the answer is -1 three times, which no real colour equals.
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  // Three bytes per pixel, row by row: in a page 10 wide, (3, 2) starts at (2 * 10 + 3) * 3 = 69.
  const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

RenderedPs RenderPostScript(const std::string& job, int dpi, const std::string& folder, const std::string& name) {
  RenderedPs out;
  std::error_code e;
  std::filesystem::create_directories(folder, e);
  const std::string in = folder + "/" + name + ".ps", err = folder + "/" + name + ".stderr";
  std::ofstream(in, std::ios::binary | std::ios::trunc) << job;
  // Pages of an earlier run must go, since pages are counted by which files exist: three new pages
  // over five old ones would count as five.
  for (const auto& old : std::filesystem::directory_iterator(folder, e))
    if (old.path().filename().string().rfind(name + "-", 0) == 0) std::filesystem::remove(old.path(), e);
  const std::string r = std::to_string(dpi);
  out.status = Run("gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + r + " -sOutputFile='" + folder + "/" + name +
                   "-%d.png' '" + in + "' >/dev/null 2>'" + err + "'");
  // Read before the status is checked, so a failed job still returns its messages.
  out.diagnostics = Slurp(err);
  while (std::filesystem::exists(folder + "/" + name + "-" + std::to_string(out.pages + 1) + ".png")) ++out.pages;
  if (out.status != 0) return out;
  // The pixels, from the same job rendered raw.
  const std::string raw = folder + "/raw-" + name;
  std::filesystem::create_directories(raw, e);
  if (Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" + r + " -sOutputFile='" + raw + "/%d.ppm' '" + in +
          "' >/dev/null 2>&1") != 0)
    return out;
  // Pages are numbered from 1 without gaps, so the first missing file ends the loop.
  for (int n = 1;; ++n) {
    const std::string path = raw + "/" + std::to_string(n) + ".ppm";
    if (!std::filesystem::exists(path)) break;
    RenderedPs::Page page;
    if (ParsePpm(Slurp(path), &page)) out.rendered.push_back(std::move(page));
  }
  std::filesystem::remove_all(raw, e);
  return out;
}

}  // namespace qvtest
