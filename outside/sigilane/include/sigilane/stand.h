// Test control of our stand-in document-marking product: scripted answers,
// hidden exports, a record of every call with its arguments and record
// values, load counts and a copy of each marked output. The state lives in a
// library of its own, so it outlasts the product's unloading; ResetAll()
// clears it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sigilane/sigilane.h"

namespace Stand::Sigilane {

using SglIdRecord = ::Sigilane::SglIdRecord;

// Calls in order, such as "CreateHandle(PRN,DRV,PCLXL,1033)",
// "GetNumOfIDs", "GetIDList", "SetDriverSettings(8=4,262=0)",
// "SetSGLSettings(3,0)", "CheckConflict(8=4;3;window)", "AddSLM(in,out,null,2)".
std::vector<std::string> Calls();
void ClearCalls();
// DLL_PROCESS_ATTACH and _DETACH seen so far.
int Loads();
int Frees();

// What an export answers (defaults: CreateHandle 0x5151, counts and flags as
// below, everything else 1).
void SetAnswer(std::string_view exportName, int answer);
// What an export answers on its next calls, one answer a call; SetAnswer's
// (or the default) once they are used up.
void SetAnswerSequence(std::string_view exportName, std::vector<int> answers);
// An export the library lacks (GetProcAddress finds nothing).
void HideExport(std::string_view exportName, bool hidden);
// The item numbers GetIDList writes (default {8, 0x0106}); GetNumOfIDs
// answers their count unless scripted.
void SetItemNumbers(std::vector<uint16_t> numbers);
// The settings DisplayUI writes on 1 (default "SGLBLOB", GetSizeOfSettings
// answers its size unless scripted) and the marking flag it sets (default 1).
void SetDialogResult(std::string settings, int markingOn);
// Outputs GetNumOfOutputs answers (default 1).
void SetOutputs(int count);

// Last arguments seen.
std::vector<BYTE> LastSettings();     // SetSGLSettings blob (empty for null)
std::vector<BYTE> LastAppData();      // SetSGLSettings application data
std::vector<BYTE> LastJobInfo();      // SetJobInfo's 800 bytes
std::vector<SglIdRecord> LastRecords();  // SetDriverSettings / CheckConflict
// The marked output n (from 1) as AddSLM wrote it; empty when none.
std::string Output(int n);
// The 64-byte job record AddSLM got with output n; empty when none.
std::vector<BYTE> JobRecord(int n);

// Installs the product on the test's machine: `libraryFile` copied to
// kInstallPath, the product key naming it, and the "PRINTERS" value
// "TYPE_1" with `printers` as its data. False when a step failed.
inline constexpr const char* kInstallPath = "C:\\Program Files\\Kestrova\\Sigilane\\Sigilane.dll";
bool Install(const std::string& libraryFile, const std::string& printers);
// One REG_SZ value under HKEY_LOCAL_MACHINE, the key made when missing.
bool SetMachineValue(const char* subKey, const char* name, const std::string& data);

// ---- for the stand-in library itself ----
struct Script {
  int answer;
  bool set;
};
Script AnswerOf(std::string_view exportName);
void Record(std::string call);
void CountLoad(bool attach);
std::vector<uint16_t> ItemNumbers();
std::string DialogSettings();
int DialogMarking();
int Outputs();
void KeepSettings(const BYTE* blob, DWORD size, const BYTE* app, DWORD appSize);
void KeepJobInfo(const void* info);
void KeepRecords(const SglIdRecord* records, size_t count);
void KeepOutput(int n, std::string bytes);
void KeepJobRecord(int n, const void* record);

}  // namespace Stand::Sigilane
