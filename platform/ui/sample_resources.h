// The sample printer's resource library as the dialog tests load it: copied
// into the machine folder and loaded as a data file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/modules.h"

inline HMODULE LoadSampleResources() {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  return LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// A case with the library loaded for it (`module_`), freed when it ends.
class SampleResourcesTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  HMODULE module_ = nullptr;
};
