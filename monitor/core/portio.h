// Talking to the device through the underlying port monitor: the status
// channel, writes with retries and pending data, reads and replies; device
// identification and queries; the job client identifier; the PJL job
// header, trailer and data scanner; the job functions.
#pragma once

#include <cstddef>

#include "statmon.h"

namespace Statmon {

// ---- Port access -------------------------------------------------------------
inline constexpr char kStatusDocName[] = "VODUVE Doc";
// The largest reply text one ReadReplies call takes from the device.
inline constexpr DWORD kReplyReadLimit = 64 * 1024;

// Whether the port's device is reached through the USB read rules (a
// "QVUSB" name or USB001 to USB128).
BOOL IsUsbReadPort(const PortRecord* port);

BOOL StartPortDocument(PortRecord* port, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);
// TRUE when the channel is open now; *opened tells whether this call did it.
BOOL OpenStatusChannel(PortRecord* port, BOOL* opened);
BOOL CloseStatusChannel(PortRecord* port);
void SetReadTimeouts(PortRecord* port);
BOOL WriteToPort(PortRecord* port, const BYTE* data, DWORD length, DWORD* written);
BOOL WriteWithRetry(PortRecord* port, const BYTE* data, DWORD length, DWORD* written, BOOL retainRest);
BOOL ReadFromPort(PortRecord* port, BYTE* buffer, DWORD size, DWORD* read);
BOOL ReadPort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD read);
BOOL ReadReplies(PortRecord* port, BOOL request);
// Appends what the device sends to *buffer (heap block of *capacity bytes,
// grown by 4096), at most `limit` bytes in all.
BOOL ReadAllReplies(PortRecord* port, BYTE** buffer, DWORD* capacity, DWORD* length, DWORD limit);
// Drops pending data.
void DropPending(PortRecord* port);

// Waits for the port's mutex unless it is a share port; TRUE when held (or
// not used).
BOOL TakePortMutex(PortRecord* port, DWORD ms);
void GivePortMutex(PortRecord* port, BOOL held);

// ---- Device identification and queries --------------------------------------
BOOL QueryDevice(PortRecord* port);
BOOL MatchDeviceModel(PortRecord* port, const char* identifier);
// The usable-identifier rule: the last character other than spaces is ";".
BOOL UsableIdentifier(const char* text, size_t length);
void CancelQueuedJobs(PortRecord* port);
BOOL QueryServiceTag(PortRecord* port, char* out, DWORD size);
BOOL QueryDisplayLanguage(PortRecord* port, char* out, DWORD size);
BOOL PjlRequest(PortRecord* port, const char* command, char* out, DWORD size);

// ---- Job client identifier ---------------------------------------------------
WORD Crc16Arc(const BYTE* data, size_t length);
void FormatLocalClientId(char* record, const char* name, DWORD kind);
void MakeLocalClientId(char* target);
void MakeNetworkClientId(char* target);

// ---- PJL job wrapping ----------------------------------------------------------
inline constexpr char kUel[] = "\x1b%-12345X";
inline constexpr DWORD kUelLength = 9;

struct HeaderRequest {
  BOOL statusLines;
  BOOL jobLine;
  BOOL name;
  const char* identifier;
};
struct TrailerRequest {
  BOOL endOfJob;
  BOOL name;
  const char* identifier;
};
DWORD BuildJobHeader(char* out, const HeaderRequest& request, const PortRecord* port);
DWORD BuildJobTrailer(char* out, DWORD capacity, const TrailerRequest& request, const PortRecord* port);
void ScanJobData(PortRecord* port, BYTE* data, DWORD length);
void ClearScannerState(PortRecord* port);

// ---- Job flow ----------------------------------------------------------------
BOOL StartDocPort(HANDLE hPort, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL WritePort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD written);
BOOL EndDocPort(HANDLE hPort);
BOOL FinishJob(PortRecord* port, BOOL cancel);
BOOL ManagedCondition(PortRecord* port);
void RefreshPausedBit(PortRecord* port);
BOOL JobExists(PortRecord* port);
// Frees the copy of the job's document information.
void FreeDocInfo(PortRecord* port);

// Puts the parts above into the monitor's seams.
void InstallPortParts();

}  // namespace Statmon
