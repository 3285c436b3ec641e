// Tests that print as an application does: a printer context over the
// installed sample printer, whose render plug-in the GDI stand-in loads.
#pragma once

#include <gtest/gtest.h>

#include "SamplePrinterSupport.h"
#include "stand/testing.h"
#include "win/gdi.h"

extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace Rk::Test {

class PrinterContextTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The plug-in stays loaded for the process, as on Windows.
    if (__lsan_disable) __lsan_disable();
    MachineTest::SetUp();
    HANDLE printer = OpenSamplePrinter();
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
  }
  void TearDown() override {
    MachineTest::TearDown();
    if (__lsan_enable) __lsan_enable();
  }
  static HDC OpenContext() { return CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr); }
};

}  // namespace Rk::Test
