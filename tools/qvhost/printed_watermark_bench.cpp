// The cost of the watermark on a printed job: a job of N pages of the
// sample's first page on the sample printer, through uikit and rendkit into
// the spooler stand-in, once with the "Draft" watermark repeated over every
// page and once without (the baseline), on a machine folder of its own.
// A one-page job first takes the loading out of both. Prints both times,
// the job sizes and their ratio; asserts nothing.
//
//   printed_watermark_bench [N]   N pages (default 50), each job printed once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

struct Run {
  double seconds = 0;
  size_t bytes = 0;
  int pages = 0;
  std::string error;
};

Run PrintOnce(int pages) {
  Run r;
  Stand::TakeSpoolJobs();
  const auto start = std::chrono::steady_clock::now();
  const QvHost::SampleJob job = QvHost::PrintSamplePages(u"QV Sample Printer", pages);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.pages = job.pages;
  r.error = job.error;
  for (const Stand::SpoolJobRecord& s : Stand::TakeSpoolJobs())
    if (s.jobId == job.jobId)
      for (const std::string& w : s.writes) r.bytes += w.size();
  if (r.error.empty() && r.bytes == 0) r.error = "no job";
  return r;
}

bool Command(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  if (QvHost::Run(args, out, err) == 0) return true;
  std::fprintf(stderr, "printed_watermark_bench: %s", err.str().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (__lsan_disable) __lsan_disable();
  const int pages = argc > 1 ? std::atoi(argv[1]) : 50;
  if (argc > 2 || pages <= 0 || pages > 10000) {
    std::fprintf(stderr, "usage: printed_watermark_bench [N]   (1 <= N <= 10000 pages, default 50)\n");
    return 2;
  }
  std::string machine = (fs::temp_directory_path() / "qv-printed-watermark-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  QvHost::KeepPluginLoaded(true);
  Stand::ResetAll();
  int rc = 1;
  if (Command({"install"}) && Command({"watermark", "Off"})) {
    // One page first, so that neither job pays for loading the plug-ins,
    // the description and the fonts.
    PrintOnce(1);
    const Run baseline = PrintOnce(pages);
    if (Command({"watermark", "Draft", "wmRepeatOnWholePage=On"})) {
      const Run marked = PrintOnce(pages);
      if (!baseline.error.empty() || !marked.error.empty()) {
        std::fprintf(stderr, "printed_watermark_bench: %s\n", (baseline.error.empty() ? marked : baseline).error.c_str());
      } else {
        std::printf("without watermark: %d pages, %zu bytes, printed in %.3f s\n", baseline.pages, baseline.bytes,
                    baseline.seconds);
        std::printf("repeated \"Draft\": %d pages, %zu bytes, printed in %.3f s\n", marked.pages, marked.bytes,
                    marked.seconds);
        std::printf("ratio (with / without): %.2f in time, %.2f in bytes\n",
                    baseline.seconds > 0 ? marked.seconds / baseline.seconds : 0.0,
                    baseline.bytes ? double(marked.bytes) / double(baseline.bytes) : 0.0);
        rc = 0;
      }
    }
  }
  Stand::ResetAll();
  std::error_code ec;
  fs::remove_all(machine, ec);
  return rc;
}
