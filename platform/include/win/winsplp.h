// The spooler's print-monitor interface: the records a language monitor and
// a port monitor exchange with the spooler, and the port calls of winspool.
// Layouts are those of Windows for both builds.
#pragma once

#include <cstddef>

#include "win/spool.h"

#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

#ifndef ERROR_INVALID_PRINT_MONITOR
#define ERROR_INVALID_PRINT_MONITOR 3007L
#endif

// Port status codes and severities (SetPortW level 3).
#define PORT_STATUS_TYPE_ERROR 1
// Goes into dwSeverity, while the status codes below go into dwStatus. The numbers overlap (1 is
// both an error severity and the offline status), so a swap would go unnoticed.
#define PORT_STATUS_TYPE_WARNING 2
#define PORT_STATUS_TYPE_INFO 3
#define PORT_STATUS_OFFLINE 1
#define PORT_STATUS_PAPER_JAM 2
#define PORT_STATUS_PAPER_OUT 3
#define PORT_STATUS_OUTPUT_BIN_FULL 4
#define PORT_STATUS_PAPER_PROBLEM 5
#define PORT_STATUS_NO_TONER 6
#define PORT_STATUS_DOOR_OPEN 7
#define PORT_STATUS_USER_INTERVENTION 8
#define PORT_STATUS_OUT_OF_MEMORY 9
#define PORT_STATUS_TONER_LOW 10
#define PORT_STATUS_WARMING_UP 11
#define PORT_STATUS_POWER_SAVE 12

typedef struct _COMMTIMEOUTS {
  // Milliseconds. The total allowed for a transfer is the multiplier times the byte count plus the
  // constant: with 2 and 500, reading 100 bytes may take 700 ms.
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

typedef struct _DOC_INFO_2W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  // On x86-64 this record and DOC_INFO_3W are both 32 bytes, since the latter is padded after
  // dwFlags. Size cannot tell them apart; the level passed with the record must.
  DWORD dwMode;
  DWORD JobId;
} DOC_INFO_2W, *PDOC_INFO_2W, *LPDOC_INFO_2W;

typedef struct _DOC_INFO_3W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwFlags;
} DOC_INFO_3W, *PDOC_INFO_3W, *LPDOC_INFO_3W;

typedef struct _PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;

typedef struct _PORT_INFO_3W {
  DWORD dwStatus;
  // Aligned to offset 8 on x86-64, which with the tail padding makes 24 bytes; on x86 the three
  // fields are packed into 12.
  LPWSTR pszStatus;
  DWORD dwSeverity;
} PORT_INFO_3W, *PPORT_INFO_3W, *LPPORT_INFO_3W;

// The spooler's registry functions handed to a monitor; each takes the
// spooler handle of MONITORINIT last.
typedef struct _MONITORREG {
  // Followed by ten function pointers: 8 + 10 * 8 = 88 bytes on x86-64, 4 + 10 * 4 = 44 on x86.
  DWORD cbSize;
  // These functions return a registry status, where 0 is success, so their result must not be
  // tested like a BOOL.
  LONG (*fpCreateKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD dwOptions, DWORD samDesired, PVOID pSecurityAttributes,
                      PHANDLE phckResult, PDWORD pdwDisposition, HANDLE hSpooler);
  LONG (*fpOpenKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD samDesired, PHANDLE phkResult, HANDLE hSpooler);
  LONG (*fpCloseKey)(HANDLE hcKey, HANDLE hSpooler);
  LONG (*fpDeleteKey)(HANDLE hcKey, LPCWSTR pszSubKey, HANDLE hSpooler);
  LONG (*fpEnumKey)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszName, PDWORD pcchName, PFILETIME pftLastWriteTime,
                    HANDLE hSpooler);
  LONG (*fpQueryInfoKey)(HANDLE hcKey, PDWORD pcSubKeys, PDWORD pcbKey, PDWORD pcValues, PDWORD pcbValue,
                         PDWORD pcbData, PDWORD pcbSecurityDescriptor, PFILETIME pftLastWriteTime, HANDLE hSpooler);
  LONG (*fpSetValue)(HANDLE hcKey, LPCWSTR pszValue, DWORD dwType, const BYTE* pData, DWORD cbData, HANDLE hSpooler);
  LONG (*fpDeleteValue)(HANDLE hcKey, LPCWSTR pszValue, HANDLE hSpooler);
  LONG (*fpEnumValue)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszValue, PDWORD pcbValue, PDWORD pType, PBYTE pData,
                      PDWORD pcbData, HANDLE hSpooler);
  LONG (*fpQueryValue)(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData, PDWORD pcbData, HANDLE hSpooler);
} MONITORREG, *PMONITORREG;

typedef struct _MONITORINIT {
  DWORD cbSize;
  // Pass this as the last argument of each pMonitorReg function.
  HANDLE hSpooler;
  // The key to hand to those functions as hcKey when opening the monitor's own settings.
  HANDLE hckRegistryRoot;
  PMONITORREG pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
} MONITORINIT, *PMONITORINIT;

struct _MONITOR2;

// Entries in Windows order; a language monitor and a port monitor fill the
// ones they serve and leave the rest empty.
typedef struct _MONITOR2 {
  // Followed by nineteen entries, hence 8 + 19 * 8 = 160 bytes on x86-64 and 4 + 19 * 4 = 80 on
  // x86. Inserting or moving an entry shifts the ones behind it, and callers would then call the
  // wrong function.
  DWORD cbSize;
  // With a buffer that is too small the call fails and pcbNeeded tells the size to retry with.
  // Level selects the record type.
  BOOL (*pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
  BOOL (*pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  // How a language monitor is opened on top of a port monitor: pMonitor2 is the port monitor's
  // table, through which the language monitor reaches the port.
  BOOL (*pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                        PHANDLE pHandle, struct _MONITOR2* pMonitor2);
  // A job runs from here through pfnWritePort to pfnEndDocPort, on a handle from one of the open
  // entries. Level says which record pDocInfo points to.
  BOOL (*pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  // The number of bytes accepted comes back apart from the BOOL result, so a caller has to look at
  // both.
  BOOL (*pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL (*pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL (*pfnEndDocPort)(HANDLE hPort);
  BOOL (*pfnClosePort)(HANDLE hPort);
  BOOL (*pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL (*pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL (*pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                    DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, DWORD GrantedAccess, PHANDLE phXcv);
  // Returns an error code, not a BOOL: 0 is success, the opposite of most entries around it.
  DWORD (*pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                          DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE hXcv);
  // Takes the monitor handle that initialisation returned through phMonitor.
  VOID (*pfnShutdown)(HANDLE hMonitor);
  DWORD (*pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction, PVOID pReqData,
                                       PVOID* ppResData);
} MONITOR2, *PMONITOR2, *LPMONITOR2;

// Gives the spooler the function table as its result and, through phMonitor, the handle that comes
// back as hMonitor. A null table means failure.
typedef LPMONITOR2 (*PFN_InitializePrintMonitor2)(PMONITORINIT pMonitorInit, PHANDLE phMonitor);

#if defined(__x86_64__)
static_assert(sizeof(COMMTIMEOUTS) == 20);
static_assert(sizeof(DOC_INFO_2W) == 32 && sizeof(DOC_INFO_3W) == 32);
static_assert(sizeof(PORT_INFO_2W) == 32 && sizeof(PORT_INFO_3W) == 24);
static_assert(sizeof(MONITORREG) == 88);
static_assert(sizeof(MONITORINIT) == 48 && offsetof(MONITORINIT, bLocal) == 32);
// pfnOpenPortEx is the third entry, at 8 + 2 * 8 = 24, and pfnShutdown the eighteenth, at 8 + 17 *
// 8 = 144. Checking both catches an entry lost or added between them.
static_assert(sizeof(MONITOR2) == 160 && offsetof(MONITOR2, pfnOpenPortEx) == 24 &&
              offsetof(MONITOR2, pfnShutdown) == 144);
#elif defined(__i386__)
static_assert(sizeof(COMMTIMEOUTS) == 20);
static_assert(sizeof(DOC_INFO_2W) == 20 && sizeof(DOC_INFO_3W) == 16);
static_assert(sizeof(PORT_INFO_2W) == 20 && sizeof(PORT_INFO_3W) == 12);
static_assert(sizeof(MONITORREG) == 44);
static_assert(sizeof(MONITORINIT) == 24 && offsetof(MONITORINIT, bLocal) == 16);
static_assert(sizeof(MONITOR2) == 80 && offsetof(MONITOR2, pfnOpenPortEx) == 12 &&
              offsetof(MONITOR2, pfnShutdown) == 72);
#endif

extern "C" {
// Usually called twice: first to learn the size from pcbNeeded, then with a buffer of that size.
// The strings the records point to lie in the same buffer.
BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// For level 3 pPortInfo is a PORT_INFO_3W passed as a byte pointer, so the compiler cannot check
// that level and record agree.
BOOL SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo);
// On a handle opened by ",XcvPort <port>" (OpenPrinterW): the port
// monitor's configuration data; *pdwStatus carries the monitor's answer.
BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
              DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);
}
