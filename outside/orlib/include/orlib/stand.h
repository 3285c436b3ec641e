// Test control of our stand-in job-monitor library: what it answers, which
// calls fail, and a record of every call with the record bytes it was
// handed. The state lives in a library of its own, so it outlasts the
// stand-in's unloading; ResetAll() clears it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace Stand::Orlib {

// Calls in order, such as "Init(1)", "GetClientIdW", "GetJobIdW(65)",
// "SetW", "Send", "Uninit"; "SetLogMethodW" too, and "attach"/"detach"
// from DllMain.
std::vector<std::string> Calls();
// Clears the call list (answers and switches stay).
void ClearCalls();
// The bytes of the last record handed to Orlib_SetW: the record's own size
// field decides how many, and the extension's bytes are read through the
// address in it (1620 bytes).
std::vector<BYTE> LastRecord();
std::vector<BYTE> LastExtension();
// The log method the library was given; null when none.
void* LogMethod();
// Loaded instances: attaches minus detaches.
int Loaded();

// Answers (defaults "CLIENT01" and "JOB0001").
void SetClientId(std::u16string_view id);
void SetJobId(std::u16string_view id);
// An export that fails: Init answers 0, GetClientIdW null, the others FALSE.
void FailCall(std::string_view exportName, bool fail);
// An export the library lacks (GetProcAddress finds nothing).
void HideExport(std::string_view exportName, bool hidden);

// ---- for the stand-in library itself ----
void Record(std::string call);
bool Fails(std::string_view exportName);
const WCHAR* ClientId();
const std::u16string& JobId();
void KeepRecord(const void* record);
void KeepLogMethod(void* method);
void CountLoad(int delta);

}  // namespace Stand::Orlib
