// A recording user-interface plug-in for tests of the document events the
// GDI sends. The plug-in is the module QVDOCREC.DLL, which a test printer's
// ".ini" names under "[OEMFiles]" "OEMConfigFile1"; what it receives is kept
// in this library, which the module and the test share, so a test sees
// every call and answers it with a handler of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "windows.h"
#include "win/gdi.h"
#include "win/winddiui.h"

namespace qvtest::docevents {

// One DocumentEvent as the plug-in got it, the raw arguments included
// (valid only during the call) and what a test usually checks, copied.
struct Call {
  HANDLE printer = nullptr;
  HDC dc = nullptr;
  INT event = 0;
  ULONG cbIn = 0;
  PVOID in = nullptr;
  ULONG cbOut = 0;
  PVOID out = nullptr;
  bool postScript = false;  // the core published IPrintCoreHelperPS
  // QUERYFILTER: the filter's header as handed over.
  UINT filterSize = 0, filterAllocated = 0;
  // CREATEDCPRE: the record's fields.
  std::u16string driver, device;
  const DEVMODEW* devmode = nullptr;
  BOOL informationContext = FALSE;
  // STARTDOCPRE: the document information's texts.
  std::u16string docName, datatype;
  // STARTDOCPOST: the job id when the input holds 4 bytes.
  LONG jobId = 0;
  // ESCAPE: the escape's code, size and input bytes.
  int escape = 0;
  int escapeSize = 0;
  std::string escapeInput;
};

// Answers one event (the result DocumentEvent stores); may call the GDI on
// the context. Unset: 1 for every event but QUERYFILTER, which answers 0.
using Handler = std::function<INT(const Call&)>;

void SetHandler(Handler handler);
// The plug-in's DocumentEvent answers E_NOTIMPL (a plug-in without one).
void SetImplemented(bool implemented);
// Every call since the last take, in order.
std::vector<Call> Take();
std::vector<INT> TakeEvents();
// Handler, switch and record back to their start.
void Reset();

// Installs `name` as a copy of the built sample printer at `sampleFolder`
// whose user-interface plug-in is the recorder at `module`; ERROR_SUCCESS
// or the installer's error.
DWORD InstallRecordingPrinter(const std::u16string& name, const std::string& sampleFolder, const std::string& module);

}  // namespace qvtest::docevents
