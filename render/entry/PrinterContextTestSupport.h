// Tests that print as an application does: a printer context over the
// installed sample printer, whose render plug-in the GDI stand-in loads.
#pragma once

#include <gtest/gtest.h>

#include "SamplePrinterSupport.h"
#include "stand/testing.h"
#include "win/gdi.h"


namespace Rk::Test {

class PrinterContextTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    HANDLE printer = OpenSamplePrinter();
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
  }
  void TearDown() override {
    MachineTest::TearDown();
  }
  static HDC OpenContext() { return CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr); }
};

}  // namespace Rk::Test
