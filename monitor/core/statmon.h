// The language monitor's records and the operations every part of it uses:
// the module state, the port record, printer links, tracked jobs and the
// status-variable table.
#pragma once

#include <atomic>
#include <cstdint>

#include "statusmgr/wendlsrv.h"
#include "windows.h"

namespace Statmon {

// ---- Module ------------------------------------------------------------------
struct MonitorHandle {
  PMONITORINIT init;
};

struct OsVersionInfo {
  DWORD major = 0;
  DWORD minor = 0;
  bool atLeast51() const { return major > 5 || (major == 5 && minor != 0); }
};

// Process attach and detach of the module (heap and monitor lock). Attach
// also happens on first use, for code linked into a program.
void ModuleAttach();
void ModuleDetach();

// Heap blocks of the monitor's private heap, filled with 0 bytes.
void* Alloc(size_t bytes);
void Free(void* block);
// Bytes of a heap block (0 for none).
size_t BlockSize(const void* block);

CRITICAL_SECTION* MonitorLock();
const OsVersionInfo& SystemVersion();
DWORD JobStatusSkipMask();

LPMONITOR2 InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitorHandle);
// The MONITORINIT of the last initialisation (none before).
PMONITORINIT CurrentMonitorInit();

// ---- Records -----------------------------------------------------------------
struct PrinterLink;
struct JobEntry;
struct PortRecord;

constexpr uint64_t kAllModels = ~0ull;

struct StatusVariable {
  const char* name;
  uint64_t modelMask;
  BYTE* value;
  int32_t size;  // -1: counted, 4 + count x elementSize
  int32_t elementSize;
  uint32_t kind;
  int32_t changed;
  uint32_t refreshGroup;
  uint32_t publishFlags;
};

// Publication kinds.
enum : uint32_t {
  kPublishNever = 0,
  kPublishLinks = 1,
  kPublishJobInfo = 2,
  kPublishNone = 4,
  kPublishQueuedLinks = 5,
  kPublishCurrentLink = 6,
  kPublishStatus = 8,
  kPublishModelLinks = 9,
};

// Publish flags.
enum : uint32_t {
  kFlagFirstPush = 0x1,
  kFlagKeep = 0x2,
  kFlagForceStore = 0x10,
  kFlagJobStarted = 0x100,
  kFlagJobEnded = 0x200,
};

struct PrinterLink {
  LPWSTR printerName;
  HMODULE library;
  HANDLE manager;
  HANDLE printerHandle;
  union {
    FARPROC entries[12];
    struct {
      Wendlsrv::OpenManagerExW_t OpenManagerExW;
      Wendlsrv::CloseManager_t CloseManager;
      Wendlsrv::GetPrinterStatusA_t GetPrinterStatusA;
      Wendlsrv::GetPrinterStatusW_t GetPrinterStatusW;
      Wendlsrv::Unused_t SetReqPrinterStatusEventA;
      Wendlsrv::Unused_t ResSetPrinterStatus;
      Wendlsrv::UpdatePrinterStatusA_t UpdatePrinterStatusA;
      Wendlsrv::Unused_t SetNotificationEventA;
      Wendlsrv::SetNotificationEventExA_t SetNotificationEventExA;
      Wendlsrv::KillNotificationEvent_t KillNotificationEvent;
      Wendlsrv::Unused_t SetNotificationCallbackExA;
      Wendlsrv::Unused_t KillNotificationCallback;
    } fn;
  };
  DWORD statusThreadId;
  HANDLE stopEvent;
  HANDLE openedEvent;
  DWORD linkFlags;  // 0x1 served by the queue publisher, 0x2 no writes, 0x10000 seen in an update
  uint64_t modelMask;
  PrinterLink* next;
  // The "PrinterExtStatus" this link last wrote to its manager (set before
  // the write), so that its status thread knows its own change.
  DWORD ownExtStatus;
  BOOL ownExtStatusSet;
};
static_assert(sizeof(FARPROC) == sizeof(Wendlsrv::OpenManagerExW_t));

enum : DWORD { kLinkQueueServed = 0x1, kLinkNoWrites = 0x2, kLinkSeen = 0x10000 };

struct JobEntry {
  DWORD jobId;
  char jobName[81];
  char endName[81];
  PrinterLink* link;
  DWORD flags;  // 0x1 reported to the publishers, 0x8 ended on the device, 0x10 LAST_PAGE_EJECTED sent
  JobEntry* next;
};

enum : DWORD { kJobReported = 0x1, kJobEndedOnDevice = 0x8, kJobEjected = 0x10 };

// An entry of the job-information queue of the job replies.
struct ReplyEvent {
  BYTE* record;  // a "PrintingJobInfo2" record (320 bytes), or none
  DWORD publishFlags;
  ReplyEvent* next;
};
struct ReplyEventList {
  DWORD count;
  ReplyEvent* first;
};

// state bits
enum : DWORD {
  kInJob = 0x1,
  kPollWanted = 0x2,
  kPollRunning = 0x4,
  kHeaderSent = 0x10,
  kHeaderDue = 0x20,
  kChannelOpen = 0x40,
  kDeviceKnown = 0x80,
  kCancelRequested = 0x200,
  kNotAJob = 0x1000,
  kDeviceSilent = 0x2000,
  kStatusStale = 0x8000,
  kReplyMarkA = 0x20000,
  kJobClosed = 0x40000,
  kDiscardData = 0x100000,
  kDeletedAtEnd = 0x800000,
  kManagerTerminated = 0x4000000,
  kNoJobInfo = 0x10000000,
  kReplyMarkB = 0x20000000,
  kClosing = 0x40000000,
};

// portKind bits
enum : DWORD {
  kPortOpened = 0x1,
  kUsbPort = 0x2,
  kBidirectional = 0x4,
  kSerialPort = 0x10,
  kPlainPort = 0x20,
  kSharePort = 0x40,
  kNetworkPort = 0x100,
};

constexpr DWORD kPortSignature = 0x4F50;

struct PortRecord {
  DWORD signature;
  DWORD recordSize;
  PortRecord* next;
  LPWSTR portName;
  // The job path, the polling thread, the status threads and clients'
  // requests each change bits of it under a different lock (or none).
  std::atomic<DWORD> state;
  LPWSTR printerName;
  DWORD jobId;
  DWORD docLevel;
  void* docInfo;
  HANDLE portHandle;
  DWORD portKind;
  PrinterLink* links;
  PrinterLink* currentLink;
  JobEntry* jobHead;
  JobEntry* jobTail;
  StatusVariable* variables;
  void* replyState;
  DWORD pendingLength;
  BYTE* pendingData;
  char* partialReply;
  HANDLE portMutex;
  // Read by the polling thread while it waits; replaced under portLock.
  std::atomic<HANDLE> pollEvent;
  HANDLE closeEvent;
  DWORD lastJobEnd;
  LONG lastOneByteWrite;
  // Set as the device is identified (the job path or the polling thread),
  // read by the other beside it.
  std::atomic<uint64_t> modelMask;
  ReplyEventList* replyEvents;
  MONITOR2 portFunctions;
  // The job path sets them as a job starts and ends; the polling thread
  // and printer-data queries read them beside it.
  std::atomic<LONG> portMode;
  std::atomic<LONG> deviceReady;
  CRITICAL_SECTION* portLock;
  LONG portLockDepth;
  HANDLE pollStopped;
  // Clients' requests, read by the polling thread as it runs.
  std::atomic<LONG> suspendRequest, pollActive, jobPollRequest;
  char jobClientId[81];
  char dataTail[81];
  LONG pdlKind;
  char trailerClientId[81];
  LONG languageSeen;
  LONG jobEnded, resetRequested, dataWritten;
  LONG lastWriteError, writeFailed;
  DWORD lastJobCount;
  LONG partialWrite;
  char partialByte;
  DWORD partialRemaining;
  LONG serviceTagStatus;
  char serviceTag[8];
  LONG displayLangStatus, displayLang;
  LONG pjlJobSeen, ctrlDTrailer, postScriptJob;
  LONG readSkipped, deletedSeen;
  LONG busy;
  DWORD bufferBudget;
  BYTE bufferUnitKb, freeBufferKb;
  LONG clientIdInData;
  LONG lastJobEndTick;
  void* rawChannel;
  void* snmpQuery;
  char* snmpHost;
  LONG pollOnJobEvent, pollStartedByJobEvent;
  LONG jobEndedOnce;
  uint64_t supportedModels;
  LONG modelSupported;
  LONG networkAnswered;
  // Marks the reply parser keeps.
  void* lmBlock;
  LONG supplyStateShown;
  LONG feederEmpty;
  LONG clientRequest;  // a ToolBox client request is being answered
  LONG listRefreshCount;
  LONG idleCount;  // idle status blocks in a row with jobs queued and none printing
  // The thread priority "PrintingPriority" replaced at StartDocPort, put
  // back at EndDocPort.
  LONG prioritySet;
  int savedPriority;
  LONG managedJob;  // the current job is wrapped and tracked
  // The device took a byte of the current job (its header or its data).
  LONG jobDataTaken;
  // The reply parser's job fields: the page the device last reported for
  // the current job, and a job name to be ignored.
  DWORD pagesReported;
  LONG skipNextName;
  // Polling: the status-off request, four request words only ever cleared,
  // and the marks of one cycle (opened the status channel; queried).
  std::atomic<LONG> statusOffRequest;
  LONG pollSpare[4];
  LONG cycleOpened, cycleQueried;
  HANDLE pollThread;  // the last polling thread, so that ClosePort can wait for its end
  LONG statusThreads;  // status threads of the links still running
  // A Wake Up the running polling thread may have decided too late to see;
  // set and cleared under portLock.
  LONG wakePending;
  // An open ToolBox conversation holds `busy`; it lapses after 120 s
  // without a ToolBox request.
  LONG toolBoxOpen;
  DWORD toolBoxTick;
  // the port name follows the record
};

// ---- Seams filled by the job, query, polling and reply parts ----------------
// Defaults: the plain path for jobs, a query that learns nothing, no polling
// thread, no reply parser.
struct Seams {
  // Asks the device who it is; TRUE when a supported device answered.
  BOOL (*queryDevice)(PortRecord* port);
  // The end-of-job step; TRUE when it asked the spooler to delete the job.
  BOOL (*finishJob)(PortRecord* port, BOOL cancel);
  // Starts / stops the port polling thread.
  void (*startPolling)(PortRecord* port);
  void (*stopPolling)(PortRecord* port);
  // Creates and resets, or frees, the reply parser's state of a port.
  void* (*newReplyState)();
  void (*resetReplyState)(void* state);
  void (*freeReplyState)(void* state);
  // Brings the port's printer links up to date with the printers that use it.
  void (*updateLinks)(PortRecord* port);
  // Whether the printer may use the status manager, and whether it has
  // bidirectional communication enabled (the send-values flag).
  BOOL (*printerEligible)(PortRecord* port, LPCWSTR printer);
  // Starts the status thread of a newly bound link.
  void (*startStatusThread)(PortRecord* port, PrinterLink* link);
  // Asks the Standard TCP/IP port monitor for a network port's host and
  // makes the SNMP query object for it.
  void (*networkPortOpened)(PortRecord* port);
  // Frees the SNMP query object of a port.
  void (*releaseSnmp)(PortRecord* port);
  // The job functions of the MONITOR2 table.
  BOOL (*startDocPort)(HANDLE hPort, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);
  BOOL (*writePort)(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD written);
  BOOL (*readPort)(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD read);
  BOOL (*endDocPort)(HANDLE hPort);
  BOOL (*getPrinterDataFromPort)(HANDLE hPort, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize,
                                 LPWSTR out, DWORD outSize, LPDWORD returned);
  // Completes the tracked jobs once the device is idle after a job.
  void (*completeTrackedJobs)(PortRecord* port);
  // The reply step of the reply parser: takes the text read from the device
  // and answers 0 (go on), 1 (text from *unfinished on is an incomplete
  // reply, kept for the next read) or 2 (stop reading).
  int (*replyStep)(PortRecord* port, char* text, DWORD length, BOOL request, DWORD* unfinished);
  // Reads and drops replies the device sent before a new conversation.
  void (*discardReplies)(PortRecord* port);
  // The spooler's reset request of a deleted job: cancel trailer and
  // FinishJob(cancel).
  void (*resetRequest)(PortRecord* port);
  // The device ID of a network port (SNMP); TRUE with a heap text (Free).
  BOOL (*networkDeviceId)(PortRecord* port, char** text);
  // The display language of a network port (SNMP); TRUE with the code.
  BOOL (*networkDisplayLanguage)(PortRecord* port, LONG* code);
  // A PJL request over the raw channel of a network port.
  BOOL (*rawPjlRequest)(PortRecord* port, const char* command, char* out, DWORD size);
  // Tracks a network device's jobs by SNMP in a polling cycle.
  void (*trackNetworkJobs)(PortRecord* port);
  // Starts the job-watch thread (a status thread saw a waiting job).
  void (*startJobWatch)(PortRecord* port);
  // The "Wake Up" request a status thread runs when "PrinterExtStatus"
  // changes in the status manager.
  void (*wakeUp)(PortRecord* port);
};
Seams& GetSeams();
// Puts every seam back to its default.
void ResetSeams();

// ---- Utilities -----------------------------------------------------------------
void LockPort(PortRecord* port);
void UnlockPort(PortRecord* port);
BOOL MasksShareBit(uint64_t a, uint64_t b);
BOOL MasksDiffer(uint64_t a, uint64_t b);
void StoreMask(void* place, uint64_t mask);
char* CopyNarrow(const char* s);
LPWSTR CopyWide(LPCWSTR s);
void FreeNarrow(char* s);
void FreeWide(LPWSTR s);
// Both return the new buffer (or none) and update *length.
BYTE* DropFront(BYTE* buffer, DWORD* length, DWORD count);
BYTE* AppendBytes(BYTE* buffer, DWORD* length, const BYTE* bytes, DWORD count);
char* AppendNarrow(char* s, const char* text);
char* WideToAnsi(LPCWSTR text);
LPWSTR Utf8ToWide(const char* text);
PortRecord* FindPortRecord(PortRecord* first, LPCWSTR portName);
const char* FindChar(const char* s, char c);
int CompareBytes(const void* a, const void* b, size_t count);
BOOL ReportJobEjected(HANDLE printer, DWORD jobId, DWORD level, LPBYTE jobRecord, JobEntry* tracked);
size_t WideLength(LPCWSTR s);
int CompareWideNoCase(LPCWSTR a, LPCWSTR b, size_t count = SIZE_MAX);

// ---- Ports -------------------------------------------------------------------
PortRecord* PortList();
BOOL OpenPortEx(HANDLE monitor, HANDLE monitorPort, LPWSTR portName, LPWSTR printerName, PHANDLE handle,
                LPMONITOR2 underlying);
BOOL ClosePort(HANDLE port);
DWORD ClassifyPort(PortRecord* port);
BOOL IsPortRecord(PortRecord* port);
// "\\server\name": two backslashes, a server, exactly one more backslash
// and a name.
BOOL IsSharePortName(LPCWSTR name);
// Stops the port polling thread and waits (bounded) until it has ended.
void StopPollingAndWait(PortRecord* port);

// ---- Models ------------------------------------------------------------------
struct ModelRow {
  const char* model;
  LPCWSTR driver;
  uint64_t mask;
};
const ModelRow* ModelTable();
uint64_t OwnModelMask();
BOOL DriverModelMask(LPCWSTR printer, uint64_t* mask);
// The printer's driver name from the registry, or FALSE.
BOOL PrinterDriverName(LPCWSTR printer, char16_t* out, DWORD chars);

// ---- Tracked jobs ------------------------------------------------------------
JobEntry* QueueJob(DWORD jobId, PortRecord* port);
BOOL DequeueJob(PortRecord* port);
void SetJobNames(const char* name, DWORD which, PortRecord* port);
// An empty name matches no job; names are compared over at most `chars`.
JobEntry* FindJobByName(const char* name, DWORD which, PortRecord* port, size_t chars = 81);
void FreeTrackedJobs(PortRecord* port);
size_t QueuedJobs(PortRecord* port);

// ---- Printer links -----------------------------------------------------------
PrinterLink* FindLink(LPCWSTR printer, PortRecord* port);
PrinterLink* AddPrinterLink(LPCWSTR printer, PortRecord* port, BOOL sendValues);
BOOL BindPrinterLinks(PortRecord* port);
BOOL RemoveLink(PrinterLink* link, PortRecord* port);
BOOL LinkBound(const PrinterLink* link);
BOOL LinkCanWrite(const PrinterLink* link);
// Whether a "Port" item of the status manager (516 bytes) names this port
// alone; `noneRecorded` is the answer when it records no port.
BOOL PortItemNamesPort(const BYTE* item, PortRecord* port, BOOL noneRecorded);

// ---- Status threads of the links ---------------------------------------------
// Starts the status thread of a bound link (its id goes to statusThreadId).
void StartStatusThread(PortRecord* port, PrinterLink* link);
// Waits, bounded, until the port's status threads have ended (closeEvent set).
void WaitForStatusThreads(PortRecord* port);
// The count of the port's status threads still running, read atomically.
LONG RunningStatusThreads(PortRecord* port);

// ---- Printers of a port --------------------------------------------------------
// One printer of the port, with its level-2 information in `info`.
struct PrinterCandidate {
  PrinterCandidate* next;
  DWORD size;
  BYTE* info;  // PRINTER_INFO_2W
};
BOOL CollectPortPrinters(PortRecord* port, PrinterCandidate** list);
void FreePortPrinters(PrinterCandidate* list);
BOOL UpdatePrinterLinks(PortRecord* port);
struct ModelName {
  ModelName* next;
  LPWSTR name;
};
BOOL ReadRegisteredModels(ModelName** list);
void FreeModelNames(ModelName* list);
BOOL IsStatusManagerPrinter(LPCWSTR printer);

// ---- Status variables --------------------------------------------------------
const StatusVariable* VariableTemplate();
constexpr size_t kVariableCount = 54;
StatusVariable* CopyVariableTable();
void FreeVariableTable(StatusVariable* table);

StatusVariable* FindStatusVariable(const char* name, StatusVariable* table, PortRecord* port, BOOL allocate);
int SetStatusValue(StatusVariable* record, const void* source, BOOL force);
DWORD ValueLength(const StatusVariable* record);
int DispatchChanges(PortRecord* port);
int PublishJobInfo(PortRecord* port, StatusVariable* record, DWORD size);
void ResetPortStatus(PortRecord* port);
// Frees the queued job-information entries of the job replies.
void ClearReplyEvents(PortRecord* port);

// Sets a variable's value (by name) and marks it changed when it differs.
BOOL SetVariable(PortRecord* port, const char* name, const void* value, BOOL force = FALSE);

BOOL DeviceAnswersAsKnownModel(PortRecord* port);
void ResetErrorVariables(PortRecord* port, BOOL mark);
void ResetSupplyVariables(PortRecord* port, BOOL force);
void ResetPrinterStatus(PortRecord* port, BOOL publish);
void ClearJobStatus(PortRecord* port);
BOOL SetJobInProgress(PortRecord* port, BOOL on);
void SetPortExtStatus(PortRecord* port);
void FillSendingJobInfo(PortRecord* port, BOOL fill);
DWORD CountInputTrays(PortRecord* port, PrinterLink* link);

// ---- Publication -------------------------------------------------------------
int PublishToLinks(PortRecord* port, StatusVariable* v, DWORD length);
int PublishToQueuedLinks(PortRecord* port, StatusVariable* v, DWORD length);
int PublishToCurrentLink(PortRecord* port, StatusVariable* v, DWORD length);
int PublishStatusToLinks(PortRecord* port, StatusVariable* v, DWORD length);
int PublishToModelLinks(PortRecord* port, StatusVariable* v, DWORD length);
int PushValuesToLink(PortRecord* port, PrinterLink* link);
void RetireJobsBefore(JobEntry* job, StatusVariable* v, PortRecord* port);
int MarkAllChanged(StatusVariable* table);
int PublishPortStatus(PortRecord* port);
BOOL PublishLinkPortStatus(PortRecord* port, PrinterLink* link, const DWORD* status);
BOOL SetPortStatus(PortRecord* port, const DWORD* status);
StatusVariable* FindVariableForLink(const char* name, StatusVariable* table, PrinterLink* link, PortRecord* port);

// The row of the port-status table that decides, or none: {word, bits, status, severity}.
struct PortStatusRow {
  int word;
  DWORD bits;
  DWORD status;
  DWORD severity;
};
const PortStatusRow* PortStatusTable(size_t* rows);

}  // namespace Statmon
