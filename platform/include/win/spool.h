// The print spooler: printers, printer data, drivers and forms. Implemented
// in platform/spooler; printers and forms are kept in the registry of the
// machine folder.
#pragma once

#include <cstddef>

#include "win/types.h"

// The device mode's layout is win/devmode.h's; these calls only pass it on.
struct _devicemodeW;
// Points to a type that is only declared here, so code with this header alone can hold and pass
// the pointer but not dereference it or take the structure's size.
typedef struct _devicemodeW* LPDEVMODEW;

// registry.h declares the same typedef. C++ accepts the repetition only while both name the same
// type, so change them together.
typedef DWORD ACCESS_MASK;
typedef PVOID PSECURITY_DESCRIPTOR;

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ACCESS_MANAGE_LIMITED 0x00000040
// 0x000F0000 plus ADMINISTER (4) and USE (8) gives 0x000F000C. MANAGE_LIMITED (0x40) is not part
// of it.
#define PRINTER_ALL_ACCESS 0x000F000C
// Read, write and execute share one value, 0x00020000 plus USE (8), so a mask cannot show which of
// them was meant. Administering has to be asked for by its own bit.
#define PRINTER_READ 0x00020008
#define PRINTER_WRITE 0x00020008
#define PRINTER_EXECUTE 0x00020008
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002
#define SERVER_ALL_ACCESS 0x000F0003

#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040
#define PRINTER_ENUM_ICON8 0x00800000

// Single bits that combine in the Attributes field of levels 2, 4 and 5. Test them with &, not
// with ==.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

// Zero, so no bit test can find a user form: compare the whole Flags value with it.
#define FORM_USER 0x00000000
#define FORM_BUILTIN 0x00000001
#define FORM_PRINTER 0x00000002

// Status bits may be set together, so a job that is PRINTING and PAUSED reads 0x11.
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_COMPLETE 0x00001000

// Commands are consecutive numbers, not bits, and a call takes one of them: PAUSE | RESUME would
// be 3, which is CANCEL.
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7
// Positions in a queue count from 1, which leaves 0 free to mean that no position is asked for.
#define JOB_POSITION_UNSPECIFIED 0
// Both ends belong to the range, and the default equals the lowest priority.
#define MIN_PRIORITY 1
#define MAX_PRIORITY 99
#define DEF_PRIORITY 1
#ifndef ERROR_SPL_NO_STARTDOC
#define ERROR_SPL_NO_STARTDOC 3003L
#endif

#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
// Bits for dwDeleteFlag of DeletePrinterDriverExW. Its dwVersionFlag matters only together with
// DPD_DELETE_SPECIFIC_VERSION.
#define DPD_DELETE_UNUSED_FILES 0x00000001
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002
#define DPD_DELETE_ALL_FILES 0x00000004
#ifndef ERROR_PRINTER_DRIVER_IN_USE
#define ERROR_PRINTER_DRIVER_IN_USE 3001L
#endif
#ifndef ERROR_INVALID_ENVIRONMENT
#define ERROR_INVALID_ENVIRONMENT 1805L
#endif

typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;

// Thirteen pointers followed by eight DWORDs: 13 * 8 + 32 = 136 bytes with 64-bit pointers, 13 * 4
// + 32 = 84 with 32-bit ones. The checks below hold both sums.
typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  // StartTime and UntilTime are minutes after midnight UTC, not local time.
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

// The printer name comes before the server name here, the reverse of level 2, so a buffer read at
// the wrong level swaps the two without any error.
typedef struct _PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;

typedef struct _PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;

// Levels 8 and 9 have the same layout. Only the Level argument tells the printer's global default
// device mode (8) from the user's own (9).
typedef struct _PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
} PRINTER_INFO_8W, *PPRINTER_INFO_8W, *LPPRINTER_INFO_8W;

typedef struct _PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
} PRINTER_INFO_9W, *PPRINTER_INFO_9W, *LPPRINTER_INFO_9W;

typedef struct _DRIVER_INFO_1W {
  LPWSTR pName;
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;

typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;

// Begins with the same six fields as DRIVER_INFO_2W, so a field added or moved in one has to be
// matched in the other.
typedef struct _DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  // A list of strings, each ended by a null, with one more null after the last. Reading it as a
  // plain string yields only the first file.
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

typedef struct _FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  // Size and ImageableArea are in thousandths of a millimetre: A4 is 210000 by 297000.
  SIZEL Size;
  RECTL ImageableArea;
} FORM_INFO_1W, *PFORM_INFO_1W, *LPFORM_INFO_1W;

typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

// With 64-bit pointers, 4 bytes of padding follow JobId. Six pointers then end at 56 and five
// DWORDs at 76, where Submitted starts; its 16 bytes end at 92, rounded up to 96.
typedef struct _JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

// Not an extension of JOB_INFO_1W: pNotifyName sits between pDocument and pDatatype, so a level 2
// buffer cannot be read through a level 1 pointer.
typedef struct _JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PVOID pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;

typedef struct _PRINTER_ENUM_VALUESW {
  LPWSTR pValueName;
  // Counted in bytes, like cbData, not in characters: divide by sizeof(WCHAR) to get a length.
  DWORD cbValueName;
  DWORD dwType;
  LPBYTE pData;
  DWORD cbData;
} PRINTER_ENUM_VALUESW, *PPRINTER_ENUM_VALUESW;

#if defined(__x86_64__)
// Callers pass these structures as plain LPBYTE, so the compiler cannot notice a layout that
// differs between two sides. These sizes are the guard, for 64-bit and 32-bit x86; other targets
// build unchecked.
static_assert(sizeof(PRINTER_DEFAULTSW) == 24);
static_assert(sizeof(PRINTER_INFO_1W) == 32);
static_assert(sizeof(PRINTER_INFO_2W) == 136);
static_assert(sizeof(PRINTER_INFO_4W) == 24);
static_assert(sizeof(PRINTER_INFO_5W) == 32);
static_assert(sizeof(PRINTER_INFO_8W) == 8 && sizeof(PRINTER_INFO_9W) == 8);
static_assert(sizeof(DRIVER_INFO_1W) == 8);
static_assert(sizeof(DRIVER_INFO_2W) == 48);
static_assert(sizeof(DRIVER_INFO_3W) == 80);
static_assert(sizeof(FORM_INFO_1W) == 40);
// The pointer pName needs 8-byte alignment, so Flags is padded to 8 and Size starts at 16. With
// 32-bit pointers there is no padding and it starts at 8.
static_assert(offsetof(FORM_INFO_1W, Size) == 16);
static_assert(sizeof(DOC_INFO_1W) == 24);
static_assert(sizeof(JOB_INFO_1W) == 96);
static_assert(offsetof(JOB_INFO_1W, Submitted) == 76);
static_assert(sizeof(JOB_INFO_2W) == 160);
static_assert(offsetof(JOB_INFO_2W, Status) == 104 && offsetof(JOB_INFO_2W, Submitted) == 132);
static_assert(sizeof(PRINTER_ENUM_VALUESW) == 32);
#elif defined(__i386__)
static_assert(sizeof(PRINTER_DEFAULTSW) == 12);
static_assert(sizeof(PRINTER_INFO_1W) == 16);
static_assert(sizeof(PRINTER_INFO_2W) == 84);
static_assert(sizeof(PRINTER_INFO_4W) == 12);
static_assert(sizeof(PRINTER_INFO_5W) == 20);
static_assert(sizeof(PRINTER_INFO_8W) == 4 && sizeof(PRINTER_INFO_9W) == 4);
static_assert(sizeof(DRIVER_INFO_1W) == 4);
static_assert(sizeof(DRIVER_INFO_2W) == 24);
static_assert(sizeof(DRIVER_INFO_3W) == 40);
static_assert(sizeof(FORM_INFO_1W) == 32);
static_assert(offsetof(FORM_INFO_1W, Size) == 8);
static_assert(sizeof(DOC_INFO_1W) == 12);
static_assert(sizeof(JOB_INFO_1W) == 64);
static_assert(offsetof(JOB_INFO_1W, Submitted) == 48);
static_assert(sizeof(JOB_INFO_2W) == 104);
static_assert(offsetof(JOB_INFO_2W, Status) == 52 && offsetof(JOB_INFO_2W, Submitted) == 80);
static_assert(sizeof(PRINTER_ENUM_VALUESW) == 20);
#endif

extern "C" {
// A null pDefault asks for no particular access. Whoever gets a handle in phPrinter has to give it
// back with ClosePrinter.
BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
BOOL ClosePrinter(HANDLE hPrinter);
BOOL DeletePrinter(HANDLE hPrinter);
BOOL DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);
BOOL DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                            DWORD dwVersionFlag);
// Usually called twice: first with a small or empty buffer to learn the size from pcbNeeded, then
// with one that large. The strings lie in the same buffer behind the structure, so sizeof the
// structure is not enough and the pointers end with the buffer.
BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// No buffer size is passed: Level alone says which structure pPrinter points to, so the two have
// to agree.
BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// The structures stand as an array at the start of the buffer, with their strings behind. Use
// pcReturned for the count, since pcbNeeded includes the strings.
BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);

BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                       LPDWORD pcbNeeded);
BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory, DWORD cbBuf,
                                LPDWORD pcbNeeded);

// The printer data calls return the error code itself, where 0 is success. Tested like the BOOL
// calls around them, the result would read backwards.
DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded);
DWORD GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                        DWORD nSize, LPDWORD pcbNeeded);
// cbData counts bytes, and for string types it includes the terminating null: "A4" in UTF-16 takes
// 6.
DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                        DWORD cbData);
DWORD EnumPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPBYTE pEnumValues, DWORD cbEnumValues,
                         LPDWORD pcbEnumValues, LPDWORD pnEnumValues);
DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
DWORD DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName);

BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded);
// As with SetPrinterW there is no size argument, so pForm has to point to the structure that Level
// names.
BOOL AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm);
BOOL SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm);
BOOL DeleteFormW(HANDLE hPrinter, LPWSTR pFormName);
// Raw jobs. A job is in its printer's queue from StartDocPrinterW on (status
// SPOOLING), PRINTING after EndDocPrinterW and PRINTED once SetJobW reports
// its last page ejected; it leaves the queue when deleted or aborted (an
// open job deleted is DELETING until its document ends; writes to it fail
// with ERROR_PRINT_CANCELLED). What was written is recorded (stand/spooler.h).
DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
// Belongs between StartDocPrinterW and EndDocPrinter on the same handle. Check pcWritten as well
// as the result to know how much was taken.
BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL EndPagePrinter(HANDLE hPrinter);
BOOL EndDocPrinter(HANDLE hPrinter);
BOOL AbortPrinter(HANDLE hPrinter);
BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
// FirstJob is a zero-based place in the queue, not a job id, and NoJobs is the largest number of
// jobs to return.
BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned);
// Can change settings through pJob and carry out Command in one call. Level 0 with a null pJob
// only carries out the command.
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
}

