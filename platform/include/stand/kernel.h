// Test and infrastructure hooks of the kernel area: the machine's user and
// computer names, the command line, named objects of other processes, and
// recorded process launches. All reset by ResetAll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace Stand {

// The one user and computer of the stand-in machine ("qvuser", "QVHOST").
// Setting a name also updates the environment variables made from it
// (USERNAME, USERPROFILE, TMP, TEMP, APPDATA, ... / COMPUTERNAME).
std::u16string MachineUserName();
void SetMachineUserName(std::u16string_view name);
std::u16string MachineComputerName();
void SetMachineComputerName(std::u16string_view name);

// What GetCommandLineW/A return (default "qvhost.exe").
void SetCommandLine(std::u16string_view commandLine);

// Named objects held by a process outside this one: Create* of the name
// returns a handle to it with ERROR_ALREADY_EXISTS, Open* finds it. A held
// mutex can be owned by the other process; releasing the name then leaves
// it abandoned for the next waiter here.
enum class NamedKind { Event, Mutex, Semaphore };
void HoldNameInOtherProcess(std::u16string_view name, NamedKind kind, bool mutexOwned = false);
void ReleaseNameInOtherProcess(std::u16string_view name);

// CreateProcessW starts nothing: each call is recorded and answered.
struct Launch {
  std::u16string application;       // lpApplicationName ("" if NULL)
  std::u16string commandLine;       // lpCommandLine ("" if NULL)
  std::u16string currentDirectory;  // lpCurrentDirectory ("" if NULL)
  DWORD creationFlags = 0;
  DWORD startupFlags = 0;  // STARTUPINFOW.dwFlags
  WORD showWindow = 0;     // STARTUPINFOW.wShowWindow
  DWORD processId = 0;     // 0 for a failed launch
};
std::vector<Launch> TakeLaunches();

// Answers for the next launches, in order; without one a launch succeeds
// and the process ends at once with exit code 0.
struct LaunchAnswer {
  bool succeed = true;
  DWORD error = ERROR_FILE_NOT_FOUND;  // for a failed launch
  bool exitAtOnce = true;              // else it runs until FinishLaunch
  DWORD exitCode = 0;
};
void ScriptLaunch(const LaunchAnswer& answer);
// Ends a launched process that is still running; false if there is none.
bool FinishLaunch(DWORD processId, DWORD exitCode);

// Threads made by CreateThread since a mark that have not ended: what a
// test's own objects started and must have stopped, whatever other threads
// the process runs. The wait is bounded and in real time.
uint64_t ThreadsMark();
size_t ThreadsRunningSince(uint64_t mark);
bool WaitThreadsEndedSince(uint64_t mark, int milliseconds);

}  // namespace Stand
