// The spooler's monitor side for tests: the port list behind EnumPortsW,
// recorders of SetPortW and SetJobW, jobs queued without a document, a fake
// port monitor whose ports have scripted devices, and a monitor host that
// loads a language monitor and drives it as the spooler does. Everything is
// process-wide state cleared by ResetAll().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/winsplp.h"

namespace Stand {

// ---- Spooler ports ---------------------------------------------------------
struct PortEntry {
  std::u16string name;
  std::u16string monitor;  // "Local Port", "TCPMON.DLL", ...
  std::u16string description;
  // What the port monitor's XcvDataW("IPAddress") answers through a
  // ",XcvPort <name>" handle.
  std::u16string address;
};
// The ports EnumPortsW lists (level 1 and 2), in order. Default: none.
void SetPorts(const std::vector<PortEntry>& ports);
// The next EnumPortsW call only fails with `error`.
void FailNextEnumPorts(DWORD error);

struct SetPortCall {
  std::u16string server;  // "" for NULL
  std::u16string port;
  DWORD level = 0;
  DWORD status = 0;
  bool hasStatusText = false;
  std::u16string statusText;
  DWORD severity = 0;
};
std::vector<SetPortCall> TakeSetPortCalls();

struct SetJobCall {
  std::u16string printer;  // of the handle; "" for a bad handle
  DWORD jobId = 0;
  DWORD level = 0;
  DWORD command = 0;
  BOOL result = FALSE;
  DWORD priority = 0, position = 0;  // asked by a level-1 call
};
// Every SetJobW call, in order, whatever it answered.
std::vector<SetJobCall> TakeSetJobCalls();

// Puts a job in a printer's queue as if an application had spooled it;
// returns its id (0 when the printer is not installed).
DWORD QueueSpoolJob(std::u16string_view printer, std::u16string_view document, std::u16string_view user,
                    DWORD status);
// Sets and clears status bits of a queued job; false when there is none.
bool ChangeSpoolJobStatus(std::u16string_view printer, DWORD jobId, DWORD set, DWORD clear);

// ---- Fake port monitor -----------------------------------------------------
// What a device answers. A write takes `taken` bytes and fails with `error`
// when it is not 0; a read gives `bytes` or fails with `error`.
struct DeviceWrite {
  DWORD taken = 0;
  DWORD error = 0;
};
struct DeviceRead {
  std::string bytes;
  DWORD error = 0;
};
struct FakeDevice {
  // Default: takes everything.
  std::function<DeviceWrite(const std::string& bytes)> write;
  // Default: nothing to read.
  std::function<DeviceRead(DWORD size)> read;
  // GetPrinterDataFromPort with a control code (device-ID requests);
  // default: fails with ERROR_NOT_SUPPORTED.
  std::function<DeviceRead(DWORD control, const std::string& input, DWORD outSize)> control;
  // A Standard TCP/IP port: StartDocPort connects to 127.0.0.1 at this TCP
  // port over the host's loopback, WritePort sends (`write` is not asked),
  // EndDocPort closes. A refused connection fails StartDocPort with
  // WSAECONNREFUSED, a failed send WritePort with WSAECONNRESET.
  uint16_t tcpPort = 0;
  // Off: a WritePort call is recorded with its count of bytes taken alone
  // (`bytes` stays empty), for benchmarks whose jobs are large.
  bool recordBytes = true;
};
void AddFakePort(std::u16string_view name, FakeDevice device = {});

// One call the fake port monitor received.
struct PortCall {
  std::string function;  // "OpenPort", "StartDocPort", "WritePort", ...
  std::u16string port;
  std::u16string printer;
  DWORD jobId = 0;
  DWORD level = 0;
  std::u16string document;  // of the document information
  std::string bytes;        // written, read or answered
  DWORD taken = 0;          // of a WritePort call: the bytes the device took
  DWORD control = 0;
  COMMTIMEOUTS timeouts{};
  BOOL result = FALSE;
  DWORD error = 0;
};
std::vector<PortCall> TakePortCalls();

// Makes the named call ("OpenPort", "StartDocPort", ...) of every port fail
// with `error` (0 lifts it).
void FailPortCall(std::string_view function, DWORD error);
// Leaves an entry of the fake monitor's table empty ("SetPortTimeOuts", ...).
void HidePortEntry(std::string_view function, bool hidden);

// The fake monitor's table and its monitor handle.
MONITOR2* FakePortMonitor();
HANDLE FakePortMonitorHandle();

// ---- Monitor host ------------------------------------------------------------
// Loads a language monitor by file name and drives it as the spooler does.
class MonitorHost {
 public:
  MonitorHost() = default;
  ~MonitorHost();
  MonitorHost(const MonitorHost&) = delete;
  MonitorHost& operator=(const MonitorHost&) = delete;

  // LoadLibraryW(file), then InitializePrintMonitor2 with the registry root
  // HKLM "SYSTEM\CurrentControlSet\Control\Print\Monitors\<monitorName>"
  // and MONITORREG over the registry. ERROR_SUCCESS or the error.
  DWORD Load(std::u16string_view file, std::u16string_view monitorName);
  // Calls InitializePrintMonitor2 of a monitor linked into the process.
  DWORD Attach(PFN_InitializePrintMonitor2 initialize, std::u16string_view monitorName);

  MONITORINIT& Init() { return init_; }
  LPMONITOR2 Table() const { return table_; }
  HANDLE MonitorHandle() const { return monitor_; }

  // OpenPortEx over the fake port monitor (which opens the port by name).
  BOOL OpenPort(std::u16string_view port, std::u16string_view printer, HANDLE* handle);
  BOOL ClosePort(HANDLE handle);

  // One job as the despooler sends it: StartDocPort level 1, WritePort of
  // each chunk (again after each 0-byte answer, at most `maxRetries`
  // times), EndDocPort. FALSE when a call failed (its error is kept).
  BOOL PrintJob(HANDLE port, std::u16string_view printer, DWORD jobId, std::u16string_view document,
                const std::vector<std::string>& chunks, unsigned maxRetries = 1000);

  // Shutdown and FreeLibrary.
  void Unload();

 private:
  HMODULE module_ = nullptr;
  HANDLE root_ = nullptr;
  MONITORREG reg_{};
  MONITORINIT init_{};
  LPMONITOR2 table_ = nullptr;
  HANDLE monitor_ = nullptr;
};

}  // namespace Stand
