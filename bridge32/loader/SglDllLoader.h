// Finds the document-marking product on the machine, loads its library on
// demand and forwards its exports. Built into both 32-bit plug-ins: the user
// interface forwards the dialog and the settings size, the render plug-in
// the job information and the marking of an output.
#pragma once

#include <cstdint>

#include "sigilane/sigilane.h"

namespace Qvpf {

using Sigilane::SglIdRecord;

class SglDllLoader {
 public:
  using Handle = Sigilane::Handle;

  // True when the library the product's key names can be opened.
  static bool IsProductInstalled();
  // True when the product's "PRINTERS" key lists the driver (ANSI name).
  static bool IsPrinterListed(const char* driverName);

  // The product's handle (library left loaded) or 0 (library freed).
  static Handle CreateHandle(const char* printer, const char* driver, const char* pdl, uint16_t number);
  // Frees the library once whatever the product answers.
  static int ReleaseHandle(Handle handle);

  // Missing export or -1 with a window: a warning box on it; -1.
  static int CheckConflict(Handle handle, SglIdRecord* records, const BYTE* blob, DWORD size, HWND owner);
  static int GetIDList(Handle handle, SglIdRecord* records);
  static int GetNumOfIDs(Handle handle);
  static int GetNumOfOutputs(Handle handle);
  static int SetDriverSettings(Handle handle, SglIdRecord* records);
  static int SetSglSettings(Handle handle, const BYTE* blob, DWORD size, const BYTE* appData, DWORD appSize);
#ifdef QV_SGL_UIKIT
  static int DisplayUI(Handle handle, HWND owner, BYTE* buffer, DWORD size, int* markingOn);
  static int GetSizeOfSettings(Handle handle);
#endif
#ifdef QV_SGL_RENDKIT
  static int SetJobInfo(Handle handle, const void* jobInfo);
  static int AddSlm(Handle handle, const char* inputFile, const char* outputFile, const void* jobRecord,
                    int outputNumber);
#endif

  // Drops the process-wide state (tests; also registered with ResetAll).
  static void Reset();
};

}  // namespace Qvpf
