// Tests and benchmarks: the sample printer installed on the test's machine
// folder and opened (link qv_sample_printer for its folder).
#pragma once

#include <gtest/gtest.h>

#include "stand/spooler.h"
#include "windows.h"

namespace Rk::Test {

// Null (with a test failure) when it cannot be installed or opened.
inline HANDLE OpenSamplePrinter(bool allAccess = true) {
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  EXPECT_EQ(Stand::InstallPrinter(install), 0u);
  WCHAR name[] = u"QV Sample";
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterW(name, &printer, allAccess ? &all : nullptr));
  return printer;
}

}  // namespace Rk::Test
