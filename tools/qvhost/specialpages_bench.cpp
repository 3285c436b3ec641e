// The special-pages check over the largest list of special pages (two
// covers, 250 inserts, 250 exceptions) on the installed sample printer,
// through the plug-in's data manager and the real constraint engine, and
// over an empty list (the floor: the macros evaluated and the flags reset).
// Reports both times and their ratio; asserts no time.
//
//   specialpages_bench [repeats]      (default 5)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "SPConstraintCheck.h"
#include "SPListModel.h"
#include "qvhost.h"
#include "session.h"
#include "stand/machine.h"
#include "stand/spooler.h"

// The module keeps process-lifetime caches that become unreachable when it
// is unloaded, as on Windows.
extern "C" __attribute__((weak)) void __lsan_disable();

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds, the best of `repeats` checks.
double TimeCheck(Qvpf::IDataMgr& data, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto start = Clock::now();
    Qvpf::SPConstraintCheck check;
    check.SPConstraintCheck_Init(&data);
    check.SPConstraintCheck_Run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

void FillLargest(Qvpf::CSP_ListViewDisplayInfo& model) {
  using namespace Qvpf;
  model.Clear();
  auto& list = model.Elements();
  list.push_back(std::make_unique<CSP_CoverElement>("BothDifferent", "A4", "White", "OHP", "Blank", "Off",
                                                    "Millimeter", 0, 0, kSPKindFrontCover, 0));
  list.push_back(std::make_unique<CSP_CoverElement>("BothDifferent", "SpecifySize", "Blue", "Thick1", "Front", "On",
                                                    "Millimeter", 2970, 2100, kSPKindBackCover, 0));
  const char* sizes[] = {"A4", "A5", "LETTER", "LEGAL", "SpecifySize"};
  const char* types[] = {"Plain", "Thin", "Tab1", "PrePrinted", "OHP"};
  for (int i = 0; i < 250; ++i)
    list.push_back(std::make_unique<CSP_InsertElement>("After", sizes[i % 5], "White", types[i % 5],
                                                       i % 7 == 0 ? "On" : "Off", "Millimeter", 1, 2 * i + 1,
                                                       1000 + i, 1000 + i, 0));
  for (int i = 0; i < 250; ++i) {
    auto e = std::make_unique<CSP_ExceptionElement>(sizes[(i + 2) % 5], "Yellow", types[(i + 3) % 5], "Millimeter",
                                                    1500 + i, 1500 + i, 0);
    e->SetDuplex(i % 2 ? "DuplexLongEdge" : "None");
    e->SetFromPage(2 * i + 600);
    e->SetToPage(2 * i + 600);
    list.push_back(std::move(e));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (__lsan_disable) __lsan_disable();
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string machine = (fs::temp_directory_path() / "qv-specialpages-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  int rc = 0;
  try {
    Stand::PrinterInstall p;
    p.name = Stand::ToUtf16(QvHost::kDefaultPrinter);
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    if (Stand::InstallPrinter(p) != 0) throw QvHost::Failure("cannot install the sample printer");
    {
      QvHost::PrinterSession session(QvHost::kDefaultPrinter);
      QvHost::DevmodeSource source;
      Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
      Qvpf::CSP_ListViewDisplayInfo* model = Qvpf::GetSPDisplayInfo(&data, Qvpf::kSPEditedSettings);
      if (!model) throw QvHost::Failure("no list model");
      model->Clear();
      const double empty = TimeCheck(data, repeats);
      FillLargest(*model);
      const size_t pages = model->Elements().size();
      const double full = TimeCheck(data, repeats);
      std::string any;
      data.GetValue("SP_CNST_6868", any);  // some inserts come from the inserter
      model->Clear();
      std::printf("special-pages check, best of %d\n", repeats);
      std::printf("  empty list (macros and reset) %10.2f ms\n", empty);
      std::printf("  %zu pages                     %10.2f ms\n", pages, full);
      std::printf("  ratio                         %10.1fx\n", full / empty);
      if (any != "True") {
        std::fprintf(stderr, "the check did not see the pages\n");
        rc = 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "specialpages_bench: %s\n", e.what());
    rc = 1;
  }
  Stand::ResetAll();
  std::error_code ec;
  fs::remove_all(machine, ec);
  return rc;
}
