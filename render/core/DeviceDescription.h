// A printer's device description on the render side: the ".ddd" found
// among the driver's dependent files with its ".cdd" companion, and what
// the model's customisation file adds (the overlay and the forms database).
#pragma once

#include "Customization.h"
#include "DddFile.h"
#include "devmode/DmEmulation.h"

namespace Rk {

struct DescriptionFormEntry {
  WCHAR* name;
  WORD number;
  WORD id;
  DWORD width, height;
};

struct DeviceDescription {
  DddFile* main;
  DddFile* companion;
  CustomizationOverlay* overlay;  // none without a customisation file
  Qvpf::DmeHandle* forms;         // the forms database; none without the file
  // A form list the property code may consult; the loader leaves it empty.
  WORD formCount[2];
  DescriptionFormEntry* formList;
  // The main file's path as found among the driver's dependent files when
  // the pair was opened (FindDddFileName); none for a record made elsewhere.
  WCHAR* mainPath;
};

// The first dependent file whose extension is ".ddd" (without case), as a
// new block; null without driver information or such a file.
WCHAR* FindDddFileName(HANDLE printer);
DeviceDescription* LoadDeviceDescription(HANDLE printer);
// 1 when both files were open and are now closed, else 0 (also for null).
int FreeDeviceDescription(DeviceDescription* description);
// Status 0 success, 2 absent, 3 out of memory, 1 other failure.
WCHAR* GetModelSectionName(DeviceDescription* description, int* status);
// The plug-in folder, the companion's name with "cfg" after its last ".";
// null when the header cannot be read, the folder is not known or the path
// would reach 260 characters.
WCHAR* GetCustomizationFilePath(DeviceDescription* description);

}  // namespace Rk
