// The outside printer library ("<base name>.fpl" with the export
// "OupmFunction"), loaded once for the process. Its base name is string 2 of
// a keeper module's string table (the main program's unless set).
#pragma once

#include <string>

#include "windows.h"

namespace Qvps {

void SetPrinterDllKeeper(HMODULE keeper);
// The folder the library is loaded from; unset: the folder of the plug-in's
// own file. Only full paths are used.
void SetPrinterDllFolder(std::u16string folder);

// True once the library and its entry point are known; a failed load writes
// one trace line and the next call tries again.
bool LoadPrinterDll();
HMODULE PrinterDllModule();
FARPROC PrinterDllFunction();

}  // namespace Qvps
