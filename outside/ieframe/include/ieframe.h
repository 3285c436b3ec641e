// Our stand-in of "ieframe.dll" with its export "IEIsProtectedModeProcess",
// a pseudo-module of the loader registered by linking this library. Tests
// script whether the process runs in protected mode, or take the module or
// its export away (both: what a system without it shows). ResetAll() puts
// the module back, not protected.
#pragma once

#include "windows.h"

namespace Outside::IeFrame {

// The export's answer in *pbResult.
void SetProtectedMode(bool isProtected);
// The module fails to load (126).
void SetModuleMissing(bool missing);
// The module loads without the export (127).
void SetExportMissing(bool missing);
// Calls of the export since the reset.
int Calls();

}  // namespace Outside::IeFrame

extern "C" HRESULT IEIsProtectedModeProcess(BOOL* pbResult);
