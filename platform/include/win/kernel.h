// kernel32: synchronisation, named objects, threads, waits, TLS, interlocked
// operations, time, memory and processes. Implemented in platform/kernel.
#pragma once

#include "win/types.h"

// Declares the kernel32 types, constants and C-linkage functions that Windows-style code is
// compiled against. Create and Open calls yield HANDLEs that the wait functions accept and
// CloseHandle gives back, while critical sections, TLS slots and interlocked operations work
// without a handle. Heap, global and local memory are separate families, and a block goes back
// through the family that allocated it. Numeric values and field order are part of the contract
// with callers, so they must stay as they are.
typedef LONG* LPLONG;

#ifndef ERROR_ENVVAR_NOT_FOUND
// Guarded because another header may already supply the code; the definition here is just the
// fallback.
#define ERROR_ENVVAR_NOT_FOUND 203L
#endif

// ---- Security / startup structures -------------------------------------

typedef struct _SECURITY_ATTRIBUTES {
  // Set by the caller to sizeof(SECURITY_ATTRIBUTES). Pointer alignment makes that 24 bytes on x64
  // and 12 on x86, so it must not be hard-coded.
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// ---- Critical sections ----------------------------------------------------

struct _RTL_CRITICAL_SECTION_DEBUG;
// Windows layout (40 bytes x64, 24 bytes x86). The lock lives in place:
// LockCount is the lock word, OwningThread the owner's thread id.
typedef struct _RTL_CRITICAL_SECTION {
  struct _RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
  LONG LockCount;
  // The owner may enter again without blocking, and must leave as many times as it entered before
  // another thread can get in.
  LONG RecursionCount;
  // Carries an id in a handle-sized field, so it needs a cast to compare with GetCurrentThreadId
  // and must not be passed to CloseHandle.
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  // Pointer-sized, unlike the DWORD the spin-count functions take; narrowing it would break the
  // 40-byte x64 layout.
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

// ---- Wait / object constants -----------------------------------------------

#define STATUS_WAIT_0 ((DWORD)0x00000000L)
// Base of the results for abandoned mutexes: the index of the handle is added to it. With at most
// 64 handles the range is 0x80 to 0xBF, clear of the normal results 0 to 0x3F and of
// WAIT_IO_COMPLETION at 0xC0. An abandoned mutex at index 2 gives 0x82.
#define STATUS_ABANDONED_WAIT_0 ((DWORD)0x00000080L)
#define STATUS_TIMEOUT ((DWORD)0x00000102L)
#define STATUS_PENDING ((DWORD)0x00000103L)
// Equals 259 and is what the exit-code queries report for something still running. A thread that
// really exits with 259 looks alive, so wait on the handle to be sure.
#define STILL_ACTIVE STATUS_PENDING
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_IO_COMPLETION 0x000000C0L

#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define EVENT_MODIFY_STATE 0x0002
// Built from STANDARD_RIGHTS_REQUIRED (0x0F0000), SYNCHRONIZE (0x100000) and the object's own low
// bits, here 3. The mutex mask has 1 in that place.
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x1F0003
#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x1FFFFF
#define THREAD_ALL_ACCESS 0x1FFFFF

// These bits go in dwFlags of CreateEventExW and replace the two BOOL arguments of CreateEventW.
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001

// Closes the source handle as part of the duplication, so the caller must not use or close it
// afterwards.
#define DUPLICATE_CLOSE_SOURCE 0x00000001
// With this bit the dwDesiredAccess argument of DuplicateHandle is ignored.
#define DUPLICATE_SAME_ACCESS 0x00000002

// ---- Threads ---------------------------------------------------------------

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// The new thread does not run until ResumeThread brings its suspend count to zero, which leaves
// time to store its handle or set its priority first.
#define CREATE_SUSPENDED 0x00000004
// Makes the stack size argument the reserved address range instead of the initially committed
// part.
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// Lies far outside the range -15 to 15, because 0 is a valid priority and cannot signal failure.
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define THREAD_MODE_BACKGROUND_BEGIN 0x00010000
#define THREAD_MODE_BACKGROUND_END 0x00020000

// ---- TLS -------------------------------------------------------------------

#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)
#define TLS_MINIMUM_AVAILABLE 64

// ---- Time ------------------------------------------------------------------

#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)
// A successful result meaning that the zone has no daylight saving in use. Test for failure
// against TIME_ZONE_ID_INVALID, not against zero.
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2

typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes; UTC = local time + Bias
  WCHAR StandardName[32];
  // With wYear 0 this is a yearly rule, not a date: wDay then counts the occurrence of wDayOfWeek
  // in wMonth, and 5 means the last one.
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  // Added to Bias while daylight time applies. With Bias -60 and DaylightBias -60 the total is
  // -120, so 14:00 local is 12:00 UTC.
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

// ---- Memory ----------------------------------------------------------------

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
// On HeapReAlloc this clears just the bytes added by growth; the old contents are kept.
#define HEAP_ZERO_MEMORY 0x00000008
// Makes HeapReAlloc fail instead of moving the block, for callers that hold other pointers into
// it.
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

#define GMEM_FIXED 0x0000
// The result is then a handle and not an address; GlobalLock turns it into a pointer.
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_DISCARDED 0x4000
// Mask for the low byte of a GlobalFlags result: 0x4003 means discarded (0x4000) with a lock count
// of 3.
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
// Differs from GMEM_DISCARDABLE (0x0100), so the GMEM and LMEM names are not interchangeable even
// though many of their values agree.
#define LMEM_DISCARDABLE 0x0F00
#define LMEM_DISCARDED 0x4000
#define LMEM_LOCKCOUNT 0x00FF
#define LMEM_INVALID_HANDLE 0x8000
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
// Same bits as LMEM_MOVEABLE: unlike LHND it does not ask for zeroed memory.
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED

#ifndef ERROR_NOT_LOCKED
// Tells a surplus unlock from a normal last one. GlobalUnlock also returns FALSE when the lock
// count drops to zero, with NO_ERROR as the last error.
#define ERROR_NOT_LOCKED 158L
#endif

// ---- Processes -------------------------------------------------------------

#define STARTF_USESHOWWINDOW 0x00000001
// The STARTF bits say which members of the startup structure count; a size or position set without
// its bit is ignored.
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
// The three hStd members must be inheritable handles, and CreateProcessW must be called with
// bInheritHandles set.
#define STARTF_USESTDHANDLES 0x00000100

#define DEBUG_PROCESS 0x00000001
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
// Says that the lpEnvironment block holds wide characters; without it the block is read as narrow
// text.
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000
#define DETACHED_PROCESS 0x00000008

// Zero the structure and set cb to its size before use, since stray dwFlags bits would bring unset
// members into play. The size is 104 bytes on x64 and 68 on x86.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

// Filled in by a successful CreateProcessW. The caller owns both handles and must close both,
// which does not end the process; the ids are plain numbers and need no release.
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

extern "C" {

// Critical sections
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
// Returns the previous spin count, not a success flag.
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Returns FALSE at once if another thread owns the section. Call LeaveCriticalSection only after a
// nonzero result.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// No thread may own or wait for the section at this point, and it must be initialised again before
// further use.
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Events
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// If the name already exists, the existing event is opened, the reset mode and initial state are
// ignored, and the last error is ERROR_ALREADY_EXISTS.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Releases one waiter of an auto-reset event, which then resets itself; a manual-reset event stays
// set until ResetEvent.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Mutexes
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Must be called by the owning thread, once for every successful wait on the mutex.
BOOL ReleaseMutex(HANDLE hMutex);

// Semaphores
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCSTR lpName);
HANDLE OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Fails and leaves the count alone if the maximum would be exceeded: with count 1 and maximum 2,
// releasing 2 fails and the count stays 1.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// Handles (the one handle table, stand/handles.h)
BOOL CloseHandle(HANDLE hObject);

// Waits
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
// With bWaitAll FALSE the result gives the lowest index among the signalled handles, so an object
// that is often signalled can starve those after it.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable);

// Threads
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// CRT form: returns the thread handle as uintptr_t, 0 on failure.
uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned(WINAPI* start_address)(void*), void* arglist,
                         unsigned initflag, unsigned* thrdaddr);
__attribute__((noreturn)) void _endthreadex(unsigned retval);
// Returns the suspend count from before the call: 1 means the thread now runs, 2 means one more
// resume is needed, and (DWORD)-1 means failure.
DWORD ResumeThread(HANDLE hThread);
DWORD SuspendThread(HANDLE hThread);
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
DWORD GetCurrentThreadId(void);
HANDLE GetCurrentThread(void);
DWORD GetThreadId(HANDLE Thread);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
__attribute__((noreturn)) void ExitThread(DWORD dwExitCode);
BOOL SwitchToThread(void);

// TLS
DWORD TlsAlloc(void);
BOOL TlsFree(DWORD dwTlsIndex);
// NULL may be a stored value or an error; the last error tells them apart.
LPVOID TlsGetValue(DWORD dwTlsIndex);
BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

// Interlocked (functions here, intrinsics on Windows)
LONG InterlockedIncrement(LONG volatile* Addend);
LONG InterlockedDecrement(LONG volatile* Addend);
LONG InterlockedExchange(LONG volatile* Target, LONG Value);
// The new value comes before the expected one. The result is the old value, so the swap took place
// if it equals Comperand: with 5 in memory, Exchange 7 and Comperand 5, it stores 7 and returns 5.
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);
// Returns the value before the addition, whereas InterlockedIncrement returns the value after it.
LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange, PVOID Comperand);

// Time
void Sleep(DWORD dwMilliseconds);
DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
// Wraps to zero after about 49.7 days. Subtract as DWORD to measure a span: 0x10 - 0xFFFFFFF0
// gives 0x20, or 32 ms, across the wrap.
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                     const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

// Memory
HANDLE HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
BOOL HeapDestroy(HANDLE hHeap);
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
// On failure the result is NULL and the old block remains valid, so keep the old pointer until the
// result is checked.
LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
SIZE_T HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Size comes before flags here, the reverse of GlobalAlloc and HeapReAlloc; both are integers, so
// a swap compiles silently.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
UINT GlobalFlags(HGLOBAL hMem);
// Returns NULL on success and the handle itself on failure; LocalFree follows the same rule.
HGLOBAL GlobalFree(HGLOBAL hMem);
HGLOBAL GlobalHandle(LPCVOID pMem);

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
LPVOID LocalLock(HLOCAL hMem);
BOOL LocalUnlock(HLOCAL hMem);
SIZE_T LocalSize(HLOCAL hMem);
UINT LocalFlags(HLOCAL hMem);
HLOCAL LocalFree(HLOCAL hMem);
HLOCAL LocalHandle(LPCVOID pMem);

// Processes and environment
DWORD GetCurrentProcessId(void);
HANDLE GetCurrentProcess(void);
DWORD GetProcessId(HANDLE Process);
LPWSTR GetCommandLineW(void);
LPSTR GetCommandLineA(void);
// lpCommandLine is a writable buffer because the call may modify it, so a string literal must not
// be passed.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// On success returns the length without the terminator; if the buffer is too small, the size
// needed with it. For the value abc, nSize 4 returns 3 and nSize 3 returns 4.
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A null lpValue removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
// Counts the terminator on success too, unlike GetEnvironmentVariableW. A result larger than nSize
// means the buffer was too small.
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
// userenv: the token is ignored (the one user of the stand-in machine).
BOOL ExpandEnvironmentStringsForUserW(HANDLE hToken, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize);

}  // extern "C"
