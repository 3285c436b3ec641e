// The status-manager library "Wendlsrv.DLL": its entry points as the
// language monitor resolves them by name, and the results they answer.
// Shared by statmon (the caller) and our stand-in of the library.
#pragma once

#include "win/types.h"

namespace Wendlsrv {

// Results: 0 is success.
constexpr LONG kOk = 0;
constexpr LONG kNotCalled = -1;    // the entries the monitor resolves but never calls
constexpr LONG kNoItem = -2;       // no such item for the printer
constexpr LONG kBadHandle = -6;    // not a manager handle of this library
constexpr LONG kMoreData = -33;    // a size query that also says "more data"
constexpr LONG kTooSmall = -36;    // the buffer is smaller than the item

// The client name the monitor opens the manager with.
inline constexpr const char16_t* kClientName = u"\\\\.\\voduve";

// Item sizes fixed by the library.
constexpr DWORD kPortItemSize = 516;         // DWORD recorded, port name at 4, second port at 260 (UTF-16)
constexpr DWORD kPortSecondOffset = 260;
constexpr DWORD kPrinterNameItemSize = 520;  // UTF-16

typedef LONG (*OpenManagerExW_t)(LPCWSTR printer, LPCWSTR client, DWORD flags, HANDLE* manager);
typedef LONG (*CloseManager_t)(HANDLE manager);
typedef LONG (*GetPrinterStatusA_t)(HANDLE manager, LPCSTR item, BYTE* buffer, DWORD size, DWORD* needed);
typedef LONG (*GetPrinterStatusW_t)(HANDLE manager, LPCSTR item, BYTE* buffer, DWORD size, DWORD* needed);
typedef LONG (*UpdatePrinterStatusA_t)(HANDLE manager, LPCSTR item, const BYTE* value, DWORD size);
// Items are ';'-separated; the library sets events[n] whenever item n changes.
typedef LONG (*SetNotificationEventExA_t)(HANDLE manager, DWORD count, LPCSTR items, HANDLE* events,
                                          DWORD_PTR* cookie);
typedef LONG (*KillNotificationEvent_t)(HANDLE manager, DWORD_PTR cookie);
// Resolved but never called; the stand-in answers kNotCalled.
typedef LONG (*Unused_t)(HANDLE manager, LPCSTR item, PVOID a, PVOID b);

// The twelve names in the order the monitor resolves them.
inline constexpr const char* kEntryNames[12] = {
    "OpenManagerExW",          "CloseManager",         "GetPrinterStatusA",       "GetPrinterStatusW",
    "SetReqPrinterStatusEventA", "ResSetPrinterStatus", "UpdatePrinterStatusA",    "SetNotificationEventA",
    "SetNotificationEventExA", "KillNotificationEvent", "SetNotificationCallbackExA", "KillNotificationCallback"};

}  // namespace Wendlsrv
