// The render trace: entry and result lines of the graphics-interface calls
// and markers around device-mode dumps, switched on by "QVTRACE.CFG" next to
// the plug-in and written to "\DEBUG_LOG\WIN2000\DDI_UM_TRACE_LOG.txt" on the
// system drive, or to the debugger. It changes nothing in a job's output.
#pragma once

#include "windows.h"

namespace Rk {

// 1 when nothing had to be written or the line was written; 0 when it was
// dropped (too long) or its write failed.
int TraceDdiEntry(const WCHAR* text);
// Formats with the wide formatting rules (at most 520 characters).
int TraceDdiResult(const WCHAR* format, ...);
// Always 1.
int TraceDevmodeDump(DWORD category, const WCHAR* title, const DEVMODEW* devmode);
// Reads the configuration again; 1 when the flags and the section were read.
// Installed as the render module's trace-switch hook.
int ReadTraceSwitch();
// Bit 0 of the flags, reading the configuration first when not yet read.
bool IsTraceOn();
DWORD GetTraceFlags();
// The selected device-mode item ids.
DWORD GetTraceItemIds(const WORD** ids);
// Nested users keep the log file open between lines.
bool OpenTraceLog();
void CloseTraceLog();

}  // namespace Rk
