// The outside job-owner library named by "*DHDLL:": it encodes the job owner
// and the host address that the job header announces. Both plug-ins bind it
// alike and choose the owner-name source from the same settings.
#pragma once

#include "model/IDeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

// What the callers hand in and get back: narrow text, NUL-terminated.
constexpr size_t kJobOwnerBufferSize = 256;

struct JobOwnerHelperBinding {
  IDeviceModelMgr* manager = nullptr;
  HMODULE module = nullptr;
  FARPROC isValidOwnerString = nullptr;   // "DHIsValidJobOwnerStringCodeAndLengthW"
  FARPROC ownerFromInput = nullptr;       // "DHGetQJCLStringOfJobOwnerFromInputW"
  FARPROC ownerFromUserHost = nullptr;    // "DHGetQJCLStringOfJobOwnerStringFromUserHostName"
  FARPROC hostAddress = nullptr;          // "DHGetQJCLStringOfHostAddress"
  FARPROC nup = nullptr;                  // "DHGetQJCLStringOfNup"
};

// Loads the library from the plug-in's folder once; true when it is loaded.
bool LoadJobOwnerHelper(JobOwnerHelperBinding& binding);
void FreeJobOwnerHelper(JobOwnerHelperBinding& binding);

// The encoded owner into `output` (kJobOwnerBufferSize bytes), from the
// login name or the entered name as the settings choose. False with the
// output untouched when the library or its export is missing or refuses;
// false with an empty output for any other choice.
bool GetJobOwnerName(JobOwnerHelperBinding& binding, char* output, WORD value);
// The encoded host address into `output` (kJobOwnerBufferSize bytes).
bool GetJobHostAddress(JobOwnerHelperBinding& binding, char* output, WORD value);

}  // namespace Qvpf
