#include "interpreter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Qvpf::Testing {
namespace {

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
  in.get();
  size_t n = size_t(page.width) * page.height * 3;
  size_t at = size_t(in.tellg());
  if (bytes.size() < at + n) return false;
  page.rgb.assign(bytes.begin() + at, bytes.begin() + at + n);
  return true;
}

}  // namespace

std::string InterpreterPath() {
  if (const char* env = std::getenv("QV_GPCL6"); env && *env) return env;
#ifdef QV_GPCL6_PATH
  return QV_GPCL6_PATH;
#else
  return "";
#endif
}

RenderedPage RenderFirstPage(const std::vector<uint8_t>& job, int dpi) { return RenderPage(job, dpi, 1); }

RenderedPage RenderPage(const std::vector<uint8_t>& job, int dpi, int number) {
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
  std::string ppm = Slurp(out);
  // For a look at what was rendered.
  if (const char* keep = std::getenv("QV_KEEP_RENDER"); keep && *keep) {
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

RenderedJob RenderAllPages(const std::vector<uint8_t>& job, int dpi) {
  RenderedJob result;
  std::string tool = InterpreterPath();
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    result.error = "the PCL XL interpreter is missing (" + tool + ")";
    return result;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-gpcl6-XXXXXX";
  if (!mkdtemp(dir.data())) {
    result.error = "no temporary folder";
    return result;
  }
  std::string in = dir + "/job.pxl", err = dir + "/stderr.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(job.data()), std::streamsize(job.size()));
  }
  std::string cmd = "'" + tool + "' -dNOPAUSE -dBATCH -dQUIET -sDEVICE=pbmraw -r" + std::to_string(dpi) + " -o '" +
                    dir + "/page-%d.pbm' '" + in + "' >/dev/null 2>'" + err + "'";
  int rc = std::system(cmd.c_str());
  result.diagnostics = Slurp(err);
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

std::vector<uint8_t> FrameA4Page(const std::vector<uint8_t>& content) {
  static const char kHeader[] = ") HP-PCL XL;2;1;QVVQL2-1.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n";
  std::vector<uint8_t> job(kHeader, kHeader + sizeof kHeader - 1);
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
  const uint8_t end[] = {0x44, 0x49, 0x42};  // EndPage, CloseDataSource, EndSession
  job.insert(job.end(), end, end + sizeof end);
  return job;
}

}  // namespace Qvpf::Testing
