// The printer folder's two sheets of an installed printer, as the system's
// printer user interface opens them: "Printing Preferences" (the document
// sheet over this user's settings) and "Printer Properties" (the device
// sheet over the printer's own). The platform loads the printer's print core
// and the driver's user-interface plug-in, shows the sheet (run by the
// scripted modal loop: the test's steps, or a tool's) and stores what the
// user accepts, as the printer folder does:
//
// - preferences: OK stores the resulting device mode as printer information
//   level 9 (this user's); Apply stores it and the sheet stays open; Cancel
//   stores nothing more. A device mode the driver refuses to validate is not
//   stored, and a message box tells the user.
// - properties: OK and Apply store the device mode as the printer's (level
//   2); the plug-in keeps its own device settings in the printer's data. A
//   user who may not administer the printer gets the sheet told that it has
//   no permission (the plug-in shows it read-only) and nothing is stored.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace Stand::PrinterUi {

struct SheetOutcome {
  INT_PTR sheetResult = -2;  // PropertySheetW's answer: 1 OK, 0 Cancel, -1 not made; -2 no sheet shown
  int stores = 0;            // how often the settings were stored (an accepted OK or Apply each)
  bool refused = false;      // a device mode the driver refused: not stored, the user was told
  bool readOnly = false;     // properties without the right to change the printer
  std::vector<BYTE> stored;  // the device mode stored last
};

// ERROR_SUCCESS once the sheet ran (whatever the user pressed), else the
// Win32 error: the printer does not open (1801), its driver or plug-in
// does not load (2, 13, 126, 127), or the plug-in added no page (13).
DWORD PrintingPreferences(HWND owner, const std::u16string& printerName, SheetOutcome* outcome);
DWORD PrinterProperties(HWND owner, const std::u16string& printerName, SheetOutcome* outcome);

}  // namespace Stand::PrinterUi
