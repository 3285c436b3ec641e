// DC_PAPERNAMES through the loaded plug-in's DeviceCapabilities, computed
// (the printer has no per-user key yet, so no cache is read or written: the
// caller's device mode is loaded into the model and the list copied) and
// then answered from a fresh cache entry, both in this run; reports the
// ratio computed / cached.
//
//   devcaps_bench [calls]      (default 50)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/printcore_plugin.h"
#include "stand/spooler.h"
#include "storage/CurrentUserRegAccess.h"
#include "windows.h"

// The module keeps process-lifetime caches that become unreachable when it
// is unloaded, as on Windows.
extern "C" __attribute__((weak)) void __lsan_disable();

int main(int argc, char** argv) {
  if (__lsan_disable) __lsan_disable();
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::string machine = (std::filesystem::temp_directory_path() / "qv-devcaps-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  // The cache entry stays fresh for the whole run.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  int rc = 0;
  {
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = p.name;
    std::u16string key;
    std::string error;
    std::unique_ptr<Stand::PrintCore> core;
    if (Stand::InstallPrinter(p) != 0 || !OpenPrinterW(name.data(), &printer, &d) ||
        !Qvpf::GetPrinterUserKeyPath(printer, key) ||
        !(core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd",
                                            &error))) {
      std::fprintf(stderr, "set-up failed %s\n", error.c_str());
      return 1;
    }
    core->SetPrinter(printer, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD err = 0;
    auto plugin = Stand::CorePlugin::LoadUserInterface(*core, printer, &hr, &err);
    std::vector<BYTE> devmode;
    if (!plugin || core->DefaultDevmode(&devmode) != S_OK) {
      std::fprintf(stderr, "the plug-in does not load: %x %u\n", static_cast<unsigned>(hr), err);
      return 1;
    }
    auto* pub = reinterpret_cast<DEVMODEW*>(devmode.data());
    void* priv = Qvpf::LocatePrivateDevmode(pub, Qvpf::kCoreKindHostBased);
    DWORD count = 0;
    plugin->DeviceCapabilities(DC_PAPERNAMES, nullptr, pub, priv, 0, &count);
    std::vector<BYTE> names(128 * (count ? count : 1));
    auto ask = [&] {
      DWORD result = 0;
      if (plugin->DeviceCapabilities(DC_PAPERNAMES, names.data(), pub, priv, 0, &result) != 0x0004DC01 ||
          result != count)
        rc = 2;
    };
    using Clock = std::chrono::steady_clock;
    ask();  // builds the list
    const auto c0 = Clock::now();
    for (int i = 0; i < calls; ++i) ask();
    const auto c1 = Clock::now();
    if (!Qvpf::EnsurePrinterUserKey(printer, key)) {
      std::fprintf(stderr, "the printer's user key cannot be made\n");
      return 1;
    }
    ask();  // stores the list
    const auto c2 = Clock::now();
    for (int i = 0; i < calls; ++i) ask();
    const auto c3 = Clock::now();
    const double computed = std::chrono::duration<double, std::micro>(c1 - c0).count() / calls;
    const double cached = std::chrono::duration<double, std::micro>(c3 - c2).count() / calls;
    std::printf("DC_PAPERNAMES, %u papers, %d calls each\n", count, calls);
    std::printf("  cached   %10.1f us a call\n", cached);
    std::printf("  computed %10.1f us a call\n", computed);
    std::printf("  ratio computed / cached: %.1f\n", cached > 0 ? computed / cached : 0.0);
    if (rc) std::printf("  some answers were wrong\n");
    plugin.reset();
    core.reset();
    ClosePrinter(printer);
  }
  Stand::ResetAll();
  std::error_code ec;
  std::filesystem::remove_all(machine, ec);
  return rc;
}
