// Processes, the command line, the machine's environment and names, and the
// ANSI conversions of the A forms.
#include <unistd.h>

#include <deque>
#include <mutex>
#include <vector>

#include "internal.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "win/codepage.h"

// The code pages live in the text area; linked when present.
#pragma weak MultiByteToWideChar
#pragma weak WideCharToMultiByte

namespace Stand::Kernel {
namespace {

// Stands for this process or a launched one. The exit fields change under the wait lock, so a
// waiter sees them in step. The code reads STILL_ACTIVE until the process ends.
struct ProcessObject : Waitable {
  DWORD id = 0;
  bool exited = false;
  DWORD exitCode = STILL_ACTIVE;
  std::shared_ptr<ThreadObject> mainThread;
  bool IsSignalled(DWORD) override { return exited; }
};

// Wait lock held.
void EndProcessLocked(ProcessObject& p, DWORD code) {
  // The first end wins: ending the process again leaves its exit code as it was.
  if (p.exited) return;
  p.exited = true;
  p.exitCode = code;
  // The main thread ends with its process and takes the same code. This comes before the wake-up,
  // so woken waiters find both objects finished.
  if (p.mainThread) {
    p.mainThread->state = ThreadObject::State::Exited;
    p.mainThread->exitCode = code;
  }
  WakeWaiters();
}

// Folds ASCII letters only, so é and É count as different characters.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// The lock guards every field here. The exit state of a process is not covered by it but by the
// wait lock.
struct ProcessState {
  std::mutex lock;
  std::u16string user = u"qvuser";
  std::u16string computer = u"QVHOST";
  // Kept in the order of insertion. SetVarLocked searches before it appends, so a name occurs
  // once, whatever its case.
  std::vector<std::pair<std::u16string, std::u16string>> environment;
  // Every command line handed out stays alive: callers keep the pointer.
  std::deque<std::u16string> commandLines;
  // A deque does not move its elements on push_back. A vector would, and a short string keeps its
  // characters inside the object, so pointers handed out earlier would dangle.
  std::deque<std::string> commandLinesA;
  std::u16string commandLine = u"qvhost.exe";
  std::vector<Launch> launches;
  std::deque<LaunchAnswer> answers;
  // Weak, so this list does not keep a launched process alive once its other owners are gone.
  std::vector<std::weak_ptr<ProcessObject>> running;
  // Goes up by 4 for each successful launch. A reset leaves it alone, so ids from before the reset
  // do not come back.
  DWORD nextProcessId = 0x2000;
};

// Lock held.
void SetVarLocked(ProcessState& s, std::u16string_view name, std::u16string_view value) {
  // An existing entry keeps the spelling of its name: setting PATH changes the value of Path and
  // adds no second entry.
  for (auto& [n, v] : s.environment)
    if (SameName(n, name)) {
      v = value;
      return;
    }
  s.environment.emplace_back(name, value);
}

// Lock held. The variables made from the user and computer names.
void SetNameVarsLocked(ProcessState& s) {
  // These values overwrite what is there, so a TEMP set by hand is lost when the user or computer
  // name changes.
  std::u16string profile = u"C:\\Users\\" + s.user;
  SetVarLocked(s, u"USERNAME", s.user);
  SetVarLocked(s, u"USERPROFILE", profile);
  SetVarLocked(s, u"HOMEPATH", u"\\Users\\" + s.user);
  SetVarLocked(s, u"APPDATA", profile + u"\\AppData\\Roaming");
  SetVarLocked(s, u"LOCALAPPDATA", profile + u"\\AppData\\Local");
  SetVarLocked(s, u"TEMP", profile + u"\\AppData\\Local\\Temp");
  SetVarLocked(s, u"TMP", profile + u"\\AppData\\Local\\Temp");
  SetVarLocked(s, u"COMPUTERNAME", s.computer);
  SetVarLocked(s, u"USERDOMAIN", s.computer);
}

// Lock held.
void DefaultsLocked(ProcessState& s) {
  // The handed-out command lines are left out of the reset on purpose of their lifetime rule:
  // clearing them would break pointers that callers still hold.
  s.user = u"qvuser";
  s.computer = u"QVHOST";
  s.environment.clear();
  s.commandLine = u"qvhost.exe";
  s.launches.clear();
  s.answers.clear();
  SetVarLocked(s, u"ALLUSERSPROFILE", u"C:\\ProgramData");
  SetVarLocked(s, u"CommonProgramFiles", u"C:\\Program Files\\Common Files");
  SetVarLocked(s, u"HOMEDRIVE", u"C:");
  SetVarLocked(s, u"NUMBER_OF_PROCESSORS", u"4");
  SetVarLocked(s, u"OS", u"Windows_NT");
  SetVarLocked(s, u"Path", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem");
  SetVarLocked(s, u"PATHEXT", u".COM;.EXE;.BAT;.CMD");
  SetVarLocked(s, u"ProgramData", u"C:\\ProgramData");
  // The x86 build is a 32-bit process on 64-bit Windows (WOW64).
  if (sizeof(void*) == 8) {
    SetVarLocked(s, u"PROCESSOR_ARCHITECTURE", u"AMD64");
    SetVarLocked(s, u"ProgramFiles", u"C:\\Program Files");
  } else {
    SetVarLocked(s, u"PROCESSOR_ARCHITECTURE", u"x86");
    SetVarLocked(s, u"PROCESSOR_ARCHITEW6432", u"AMD64");
    SetVarLocked(s, u"ProgramFiles", u"C:\\Program Files (x86)");
  }
  SetVarLocked(s, u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  SetVarLocked(s, u"ProgramW6432", u"C:\\Program Files");
  SetVarLocked(s, u"PUBLIC", u"C:\\Users\\Public");
  SetVarLocked(s, u"SystemDrive", u"C:");
  SetVarLocked(s, u"SystemRoot", u"C:\\Windows");
  SetVarLocked(s, u"windir", u"C:\\Windows");
  // Must follow the user and computer names set above, since the variables are built from them.
  SetNameVarsLocked(s);
}

// Built on first use and never freed. The first DefaultsLocked call needs no lock because no other
// thread can reach the new state yet; the reset callback does take it.
ProcessState& Proc() {
  static ProcessState* p = [] {
    auto* st = new ProcessState;
    DefaultsLocked(*st);
    RegisterReset("kernel.process", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      DefaultsLocked(*st);
    });
    return st;
  }();
  return *p;
}

// Copies the value out under the lock, so the caller can use it after the lock is gone. When the
// name is unknown, *value is not touched.
bool FindVar(std::u16string_view name, std::u16string* value) {
  ProcessState& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto& [n, v] : s.environment)
    if (SameName(n, name)) {
      *value = v;
      return true;
    }
  return false;
}

// %NAME% of a defined variable is replaced; anything else stays as written.
std::u16string Expand(std::u16string_view src) {
  // FindVar takes the state lock for each name, so the caller must not hold it. Inserted values
  // are not scanned again: a % inside one stays as it is.
  std::u16string out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] == u'%') {
      size_t end = src.find(u'%', i + 1);
      std::u16string value;
      // The test end > i + 1 keeps %% from being looked up as an empty name.
      if (end != std::u16string_view::npos && end > i + 1 && FindVar(src.substr(i + 1, end - i - 1), &value)) {
        out += value;
        i = end + 1;
        continue;
      }
      // A % without a partner cannot open a name, so the rest is copied as it stands.
      if (end == std::u16string_view::npos) {
        out += src.substr(i);
        break;
      }
      // With x undefined, %x%HOMEDRIVE% first yields %x, then the scan resumes at the second % and
      // %HOMEDRIVE% becomes C:.
      out += src.substr(i, end - i);  // the second % may open the next name
      i = end;
      continue;
    }
    out += src[i++];
  }
  return out;
}

// Copies with Windows buffer rules: returns the length without the NUL when
// it fits, else the size needed including it (buffer left empty).
template <class C>
DWORD CopyOut(const std::basic_string<C>& value, C* buffer, DWORD size, bool countNul) {
  // The size must exceed the length to leave room for the NUL. For C: a size of 3 fits and returns
  // 2, or 3 with countNul; a size of 2 returns 3 and leaves an empty string.
  if (buffer && size > value.size()) {
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
    return DWORD(value.size() + (countNul ? 1 : 0));
  }
  if (buffer && size) buffer[0] = 0;
  return DWORD(value.size() + 1);
}

// One shared object for the life of the program, so comparing pointers with it tells whether a
// handle means this process.
std::shared_ptr<ProcessObject> CurrentProcess() {
  static auto* p = [] {
    auto* obj = new std::shared_ptr<ProcessObject>(std::make_shared<ProcessObject>());
    (*obj)->id = DWORD(getpid());
    return obj;
  }();
  return *p;
}

// Sets the last error itself on a bad handle, so callers just return their failure value.
std::shared_ptr<ProcessObject> ResolveProcess(HANDLE h) {
  if (h == QV_PSEUDO_PROCESS) return CurrentProcess();
  auto p = LookupHandleAs<ProcessObject>(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

}  // namespace

std::shared_ptr<Waitable> CurrentProcessObject() { return CurrentProcess(); }

// Null gives an empty string. The weak converter is tested for null before use; without it, or
// when it fails, each byte becomes the character of the same number.
std::u16string FromAnsi(const char* s) {
  if (!s) return {};
  if (MultiByteToWideChar) {
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n > 0) {
      std::u16string out(size_t(n), u'\0');
      MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n);
      // The length of -1 makes the count include the NUL: "ab" gives 3, and the string is cut back
      // to 2.
      out.resize(size_t(n - 1));
      return out;
    }
  }
  std::u16string out;
  // Without the unsigned cast, a byte such as 0xE9 would be sign-extended to 0xFFE9 where char is
  // signed.
  for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
  return out;
}

// Passes an explicit length, so the view needs no NUL and the count holds none to cut off. In the
// fallback, characters from 0x100 up become a question mark.
std::string ToAnsi(std::u16string_view s) {
  if (s.empty()) return {};
  if (WideCharToMultiByte) {
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      std::string out(size_t(n), '\0');
      WideCharToMultiByte(CP_ACP, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
      return out;
    }
  }
  std::string out;
  for (char16_t c : s) out += c < 0x100 ? char(c) : '?';
  return out;
}

}  // namespace Stand::Kernel

namespace Stand {

using Kernel::Proc;

std::u16string MachineUserName() {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  return s.user;
}

void SetMachineUserName(std::u16string_view name) {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  s.user = name;
  // Without this, USERNAME, USERPROFILE and the paths below it would still show the old name.
  Kernel::SetNameVarsLocked(s);
}

std::u16string MachineComputerName() {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  return s.computer;
}

void SetMachineComputerName(std::u16string_view name) {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  s.computer = name;
  Kernel::SetNameVarsLocked(s);
}

void SetCommandLine(std::u16string_view commandLine) {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  s.commandLine = commandLine;
}

// Hands over the recorded launches and empties the list, so a second call returns just what was
// launched since.
std::vector<Launch> TakeLaunches() {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<Launch> out;
  out.swap(s.launches);
  return out;
}

// Answers are used first in, first out, one for each CreateProcessW call that passes its parameter
// check.
void ScriptLaunch(const LaunchAnswer& answer) {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers.push_back(answer);
}

// Ends a launched process as if it had exited by itself. Returns false when no live, still running
// process has this id.
bool FinishLaunch(DWORD processId, DWORD exitCode) {
  auto& s = Proc();
  // The strong references are gathered under the state lock, which is released before the wait
  // lock is taken, so the two are not nested here. They also keep the objects alive during the
  // search.
  std::vector<std::shared_ptr<Kernel::ProcessObject>> live;
  {
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& w : s.running)
      if (auto p = w.lock()) live.push_back(std::move(p));
  }
  std::lock_guard<std::mutex> g(WaitMutex());
  for (auto& p : live)
    if (p->id == processId && !p->exited) {
      Kernel::EndProcessLocked(*p, exitCode);
      return true;
    }
  return false;
}

}  // namespace Stand

using namespace Stand;
using namespace Stand::Kernel;

extern "C" {

DWORD GetCurrentProcessId(void) { return DWORD(getpid()); }

HANDLE GetCurrentProcess(void) { return QV_PSEUDO_PROCESS; }

DWORD GetProcessId(HANDLE Process) {
  auto p = ResolveProcess(Process);
  return p ? p->id : 0;
}

// Returns the same pointer until the command line changes. A change adds a new copy, and the older
// pointers keep their old text.
LPWSTR GetCommandLineW(void) {
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.commandLines.empty() || s.commandLines.back() != s.commandLine) s.commandLines.push_back(s.commandLine);
  return s.commandLines.back().data();
}

LPSTR GetCommandLineA(void) {
  // Must run before the lock below: GetCommandLineW takes the same lock, and std::mutex is not
  // recursive.
  std::u16string line(GetCommandLineW());
  std::string ansi = ToAnsi(line);
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.commandLinesA.empty() || s.commandLinesA.back() != ansi) s.commandLinesA.push_back(ansi);
  return s.commandLinesA.back().data();
}

// Starts no real program. It records the request, takes the next scripted answer, and on success
// returns handles to objects that play the process and its main thread.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD dwCreationFlags, LPVOID, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  if ((!lpApplicationName && !lpCommandLine) || !lpStartupInfo || !lpProcessInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Launch launch;
  launch.application = lpApplicationName ? lpApplicationName : u"";
  launch.commandLine = lpCommandLine ? lpCommandLine : u"";
  launch.currentDirectory = lpCurrentDirectory ? lpCurrentDirectory : u"";
  launch.creationFlags = dwCreationFlags;
  launch.startupFlags = lpStartupInfo->dwFlags;
  launch.showWindow = lpStartupInfo->wShowWindow;

  auto& s = Proc();
  LaunchAnswer answer;
  auto process = std::make_shared<ProcessObject>();
  {
    std::lock_guard<std::mutex> g(s.lock);
    // With no answer queued, the default LaunchAnswer decides.
    if (!s.answers.empty()) {
      answer = s.answers.front();
      s.answers.pop_front();
    }
    // A failed launch uses up no id. The first success gets 0x2000, the next 0x2004.
    if (answer.succeed) {
      process->id = s.nextProcessId;
      s.nextProcessId += 4;
      s.running.push_back(process);
      launch.processId = process->id;
    }
    // Recorded whether or not it succeeds, so a test can also see the refused attempts.
    s.launches.push_back(launch);
  }
  if (!answer.succeed) {
    SetLastError(answer.error);
    return FALSE;
  }
  auto thread = std::make_shared<ThreadObject>();
  thread->id = NewThreadId();
  process->mainThread = thread;
  // The main thread is attached by now, so it ends too. Ending them before the handles are made
  // means the caller's first wait already finds the process finished.
  if (answer.exitAtOnce) {
    std::lock_guard<std::mutex> g(WaitMutex());
    EndProcessLocked(*process, answer.exitCode);
  }
  lpProcessInformation->hProcess = InsertHandle(process);
  lpProcessInformation->hThread = InsertHandle(thread);
  lpProcessInformation->dwProcessId = process->id;
  lpProcessInformation->dwThreadId = thread->id;
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto p = ResolveProcess(hProcess);
  if (!p) return FALSE;
  if (p == CurrentProcess()) return TRUE;  // the test process goes on
  // For a process that has already ended this still returns TRUE, but the first exit code stays.
  std::lock_guard<std::mutex> g(WaitMutex());
  EndProcessLocked(*p, uExitCode);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto p = ResolveProcess(hProcess);
  if (!p) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // EndProcessLocked writes the code under this lock, so it is read under it too.
  std::lock_guard<std::mutex> g(WaitMutex());
  *lpExitCode = p->exitCode;
  return TRUE;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
  // Only this process's handles exist.
  auto isSelf = [](HANDLE h) {
    auto p = h == QV_PSEUDO_PROCESS ? CurrentProcess() : LookupHandleAs<ProcessObject>(h);
    return p && p == CurrentProcess();
  };
  // The target process matters only when a copy is wanted. A null lpTargetHandle with
  // DUPLICATE_CLOSE_SOURCE just closes the source.
  if (!isSelf(hSourceProcessHandle) || (lpTargetHandle && !isSelf(hTargetProcessHandle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE copy = nullptr;
  // A pseudo handle means whoever uses it, so it is turned into a real handle to the current
  // thread or process.
  if (lpTargetHandle) {
    if (hSourceHandle == QV_PSEUDO_THREAD)
      copy = InsertHandle(CurrentThreadObject());
    else if (hSourceHandle == QV_PSEUDO_PROCESS)
      copy = InsertHandle(CurrentProcess());
    else
      copy = DuplicateHandleEntry(hSourceHandle);
  }
  // Closed after copying, since the copy is made from the source's entry. A failed close counts as
  // an error only when no copy was asked for.
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) {
    if (!CloseHandleEntry(hSourceHandle) && !lpTargetHandle) return FALSE;
  }
  if (!lpTargetHandle) return TRUE;
  if (!copy) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = copy;
  return TRUE;
}

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  if (!FindVar(lpName, &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  DWORD n = CopyOut(value, lpBuffer, nSize, false);
  if (value.empty()) SetLastError(ERROR_SUCCESS);  // 0 here is not a failure
  return n;
}

// The size and the result count bytes of the converted text, which can differ from the number of
// wide characters.
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  if (!FindVar(FromAnsi(lpName), &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  DWORD n = CopyOut(ToAnsi(value), lpBuffer, nSize, false);
  if (value.empty()) SetLastError(ERROR_SUCCESS);
  return n;
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  std::u16string name = lpName ? lpName : u"";
  // The search for = starts at index 1, so a name like =C: is accepted while A=B is refused. A
  // null name has become empty and is refused as well.
  if (name.empty() || name.find(u'=', 1) != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = Proc();
  std::lock_guard<std::mutex> g(s.lock);
  // An empty value is stored as a defined variable; only a null one deletes.
  if (lpValue) {
    SetVarLocked(s, name, lpValue);
    return TRUE;
  }
  // Deleting a variable that does not exist also succeeds. The loop returns right after the erase,
  // which invalidates its iterator.
  for (auto it = s.environment.begin(); it != s.environment.end(); ++it)
    if (SameName(it->first, name)) {
      s.environment.erase(it);
      return TRUE;
    }
  return TRUE;
}

BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  // FromAnsi turns null into an empty string, so the call below tests the original pointers.
  // Otherwise a null value would set an empty variable instead of deleting it.
  std::u16string name = FromAnsi(lpName), value = FromAnsi(lpValue);
  return SetEnvironmentVariableW(lpName ? name.c_str() : nullptr, lpValue ? value.c_str() : nullptr);
}

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Here the result includes the NUL, so %HOMEDRIVE% gives 3 whether or not it fits. The caller
  // tells by comparing it with nSize.
  return CopyOut(Expand(lpSrc), lpDst, nSize, true);
}

DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyOut(ToAnsi(Expand(FromAnsi(lpSrc))), lpDst, nSize, true);
}

BOOL ExpandEnvironmentStringsForUserW(HANDLE, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize) {
  if (!lpSrc || !lpDest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string out = Expand(lpSrc);
  // Unlike the calls above, this one fails on a short buffer and does not report the size needed.
  // A result of 2 characters needs a dwSize of at least 3; with 0 the buffer is not written.
  if (dwSize <= out.size()) {
    if (dwSize) lpDest[0] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  CopyOut(out, lpDest, dwSize, true);
  return TRUE;
}

}  // extern "C"
