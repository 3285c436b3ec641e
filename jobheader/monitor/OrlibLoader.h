// The client of the outside job-monitor library: the loader, which finds
// the library through the registry, loads it by full path and wraps each of
// its seven calls, and the job registration, which fills the job record
// from the job-information block and the settings and drives the loader.
// No failure of the library stops a job: every operation catches its own
// errors and reports them through its result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jobinfo/JobInfo.h"
#include "orlib/orlib.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// The record the library receives: 1192 bytes (1188 in the 32-bit build).
struct OrlibJobExtension;
struct OrlibJobRecord {
  DWORD size;
  WCHAR printerName[257];
  WCHAR serverName[261];
  WCHAR userName[65];
  WORD reserved;
  DWORD fixed2;  // always 2
  DWORD fixed1a;  // always 1
  DWORD fixed1b;  // always 1
  OrlibJobExtension* extension;
};

struct OrlibJobExtension {
  DWORD size;
  WCHAR jobId[65];
  WCHAR documentName[261];
  WCHAR formName[81];
  WCHAR faxLine1[33];
  WCHAR faxLine2[33];
  WORD reserved1;
  LONG jobType;
  DWORD registeredAt;  // seconds since 1970 UTC, low 32 bits
  LONG delayWait;      // seconds until the delayed print; may be negative
  DWORD stapling;
  WCHAR serverName[261];
  BYTE reserved2[130];
};

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr DWORD kOrlibJobRecordSize = 1192;
#else
constexpr DWORD kOrlibJobRecordSize = 1188;
#endif
constexpr DWORD kOrlibJobExtensionSize = 1620;
static_assert(sizeof(OrlibJobRecord) == kOrlibJobRecordSize);
static_assert(offsetof(OrlibJobRecord, serverName) == 518 && offsetof(OrlibJobRecord, userName) == 1040);
static_assert(offsetof(OrlibJobRecord, fixed2) == 1172 && offsetof(OrlibJobRecord, extension) == 1184);
static_assert(sizeof(OrlibJobExtension) == kOrlibJobExtensionSize);
static_assert(offsetof(OrlibJobExtension, documentName) == 134 && offsetof(OrlibJobExtension, formName) == 656);
static_assert(offsetof(OrlibJobExtension, faxLine1) == 818 && offsetof(OrlibJobExtension, faxLine2) == 884);
static_assert(offsetof(OrlibJobExtension, jobType) == 952 && offsetof(OrlibJobExtension, delayWait) == 960);
static_assert(offsetof(OrlibJobExtension, stapling) == 964 && offsetof(OrlibJobExtension, serverName) == 968);

// Job type codes of the extension.
enum : LONG {
  kOrlibNormal = 0,
  kOrlibFax = 1,
  kOrlibSecure = 2,
  kOrlibSample = 3,
  kOrlibDelayed = 4,
  kOrlibFaxDestination = 5,
  kOrlibForm = 7,
  kOrlibMailBox = 8,
};

// One loaded library.
struct OrlibDll {
  // Failures inside the loader, each caught by the operation that raised it.
  enum Error : int {
    kRegistryOpen = 0,
    kRegistry = 1,
    kInit = 3,
    kUninit = 4,
    kInvalid = 5,
    kClientId = 6,
    kJobId = 7,
    kSet = 8,
    kSend = 9,
  };
  static constexpr int64_t kValid = 88;

  int64_t check = kValid;  // 0 after release
  int32_t monitorKind = 1;
  HMODULE module = nullptr;
  Orlib::SetLogMethodW setLogMethod = nullptr;
  Orlib::Init init = nullptr;
  Orlib::Uninit uninit = nullptr;
  Orlib::GetClientIdW getClientId = nullptr;
  Orlib::GetJobIdW getJobId = nullptr;
  Orlib::SetW set = nullptr;
  Orlib::Send send = nullptr;
  INT_PTR handle = 0;

  // The loader itself when it is valid and loaded; raises kInvalid else.
  static OrlibDll* Get(OrlibDll* loader);
};

// Creates a loader, loads the library and calls its Init; null on any failure.
OrlibDll* OrlibLoader_Init(int monitorKind);
// Ends the library, unloads it and frees the loader, whatever the library
// answers; 1 when it answered success. An invalid loader is left alone (0).
BOOL OrlibLoader_Uninit(OrlibDll* loader);
const WCHAR* OrlibLoader_GetClientId(OrlibDll* loader);
// `buffer` holds 65 characters.
BOOL OrlibLoader_GetJobId(OrlibDll* loader, WCHAR* buffer);
BOOL OrlibLoader_Set(OrlibDll* loader, OrlibJobRecord* record);
BOOL OrlibLoader_Send(OrlibDll* loader);
void ReleaseOrlibDll(OrlibDll* loader);

// The folder the registry names for the library; false when none of the four
// places gives an existing absolute local path.
bool OrlibFindInstallDir(WCHAR (&folder)[MAX_PATH]);

// The process-wide trace routine the loader writes to and the library gets;
// it discards its texts. A test may watch them through the hook.
void OrlibTrace(const WCHAR* text);
using OrlibTraceHook = void (*)(const WCHAR* text);
void OrlibSetTraceHook(OrlibTraceHook hook);

// ---- job registration ----

struct OrlibJob {
  OrlibDll* loader;
  OrlibJobRecord record;
  OrlibJobExtension extension;
  char clientId[64];
  BYTE committed;
  WORD delayedTime;  // hour in the high byte, minute in the low byte
};

void OrlibJob_Init(OrlibJob* job);
bool OrlibJob_Begin(OrlibJob* job, JobInfoBlock* jobInfo, IDeviceModelMgr* manager);
void OrlibJob_Commit(OrlibJob* job);
void OrlibJob_Reset(OrlibJob* job);
// Steps of Begin, public for the callers' tests.
void OrlibJob_CopyJobInfo(OrlibJob* job, JobInfoBlock* jobInfo);
void OrlibJob_ReadSettings(OrlibJob* job, IDeviceModelMgr* manager);
void OrlibJob_CopyFaxInfo(OrlibJob* job, JobInfoBlock* jobInfo);

// The wait of a delayed print at `now` (seconds since 1970): seconds to the
// next `delayedTime` (today while that minute has not passed, else
// tomorrow); 0 for an impossible time.
LONG OrlibDelayedWait(long long now, WORD delayedTime);

// True when the library can be loaded: Init at once followed by Uninit.
bool OrlibLoader_IsAvailable();
// The document-event handler's sequence, all at once: Init, Begin, Commit
// while a loader is held, Send once committed, Reset. True when sent.
bool OrlibRegisterJob(JobInfoBlock* jobInfo, IDeviceModelMgr* manager);

}  // namespace Qvpf
