// The sample printer's resource library as the dialog tests load it: copied
// into the machine folder and loaded as a data file.
#pragma once

#include <string>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/modules.h"

inline HMODULE LoadSampleResources() {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  return LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}
