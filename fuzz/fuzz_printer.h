// A printer whose driver carries the sample's description files, installed
// once per process, for targets whose parser reads printer data or the
// description through a printer handle.
#pragma once

#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "stand/spooler.h"
#include "windows.h"

namespace QvFuzz {

inline HANDLE SamplePrinter() {
  static HANDLE printer = [] {
    UseMachineFolder();
    std::string list;
    // The include file too: the installation copies only what is listed.
    for (const char* f : {"qvsample.dxd", "qvsample.dxi", "qvsample.dxds", "qvsample.dxdt", "qvsample.cfg"}) {
      PutSampleFile(f, std::string("src-driver/") + f);
      list += std::string(list.empty() ? "" : ", ") + f;
    }
    const std::string ini = "[Driver]\nName=QV Sample Driver\nDriver=core.dll\nConfigFile=ui.dll\nDependentFiles=" +
                            list + "\n";
    PutFile("src-driver/driver.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    PutFile("src-driver/core.dll", reinterpret_cast<const uint8_t*>("x"), 1);
    PutFile("src-driver/ui.dll", reinterpret_cast<const uint8_t*>("x"), 1);
    Stand::PrinterInstall p;
    p.name = u"QV Fuzz";
    p.driverFolder = Stand::MachinePath("src-driver");
    if (Stand::InstallPrinter(p) != 0) std::abort();
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Fuzz";
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, &defaults)) std::abort();
    return h;
  }();
  return printer;
}

// A printer of a driver folder as the build made it (its plug-ins and all),
// installed in this process's machine folder.
inline void InstallBuiltPrinter(const std::u16string& name, const std::string& folder) {
  UseMachineFolder();
  Stand::PrinterInstall install;
  install.name = name;
  install.driverFolder = folder;
  if (Stand::InstallPrinter(install) != 0) std::abort();
}

}  // namespace QvFuzz
