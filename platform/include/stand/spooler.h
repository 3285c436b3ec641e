// Test and setup hooks of the spooler: installing printers from a driver
// folder, and switches that make spooler calls fail as they can on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace Stand {

// A printer to install. `driverFolder` is a host folder holding the driver's
// files and a "driver.ini" manifest (UTF-8; lines starting with ';' or '#'
// are comments; keys ignore case):
//
//   [Driver]
//   Name=QV Example Driver
//   Driver=qvgr.dll
//   ConfigFile=qvui.dll
//   DataFile=qvex.gpd
//   HelpFile=qvex.hlp
//   DependentFiles=qvres.dll, qvex.ini
//   Monitor=QV Status Monitor
//   DefaultDataType=RAW
//
// Name, Driver and ConfigFile are required; DependentFiles is a comma list of
// plain file names. Every file named is copied into the machine's
// printer-driver directory of this build ("C:\Windows\System32\spool\drivers\x64\3"
// or "...\W32X86\3"), the driver registered for this build's environment
// ("Windows x64" / "Windows NT x86") and the printer's record written below
// HKLM "SYSTEM\CurrentControlSet\Control\Print\Printers\<name>" (values "Name",
// "Printer Driver", "Port", ...; its data in the subkey "PrinterDriverData").
// Installing an existing name replaces its record and keeps its data.
struct PrinterInstall {
  std::u16string name;
  std::u16string port = u"LPT1:";
  std::string driverFolder;
  DWORD attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
  std::u16string comment;
  std::u16string location;
  std::u16string shareName;
  // Checks the folder whole before anything is replaced, as a user's
  // install does: every module loads as a module of this architecture and
  // the driver's own checks (SetDriverPackageCheck) pass. Off, only ELF
  // modules cut short are refused, for fixtures whose files stand in.
  bool checkWhole = false;
};

// ERROR_SUCCESS, or the Win32 error (ERROR_FILE_NOT_FOUND for a missing
// manifest or file, ERROR_INVALID_DATA for a manifest without the required
// entries or a file a driver's check refused, ERROR_BAD_EXE_FORMAT for a
// module that does not load or is for another architecture,
// ERROR_INVALID_PRINTER_NAME for an empty or bad name). The folder is copied
// aside and checked before anything installed is touched; the driver's
// files are then replaced whole, a failure on the way putting the old ones
// back. LastInstallProblem names the file at fault.
DWORD InstallPrinter(const PrinterInstall& printer);

// What made this thread's last InstallPrinter fail: the manifest's file at
// fault (empty when the manifest itself is) and a sentence saying what is
// wrong with it, e.g. "the module QVUIKIT.DLL is for another architecture
// (32-bit x86; this system runs 64-bit x86-64)". Both empty after a success.
struct InstallProblem {
  std::string file;
  std::string what;
};
InstallProblem LastInstallProblem();

// A driver folder InstallPrinter has copied aside and whose modules it has
// loaded, before anything installed is touched: the driver's own checks of
// its files run on this copy. `files` are the manifest's names (driver,
// configuration, data, help and dependent files), `folder` the copy as the
// driver reads it ("C:\...") and `hostFolder` the same on the host.
struct DriverPackage {
  std::string name;  // the manifest's driver name
  std::string dataFile;
  std::vector<std::string> files;
  std::u16string folder;
  std::string hostFolder;
};
// Returns false and says what is wrong (naming the file) to refuse the folder.
using DriverPackageCheck = std::function<bool(const DriverPackage&, InstallProblem*)>;
// Adds (or, with the same name, replaces; null removes) a check every later
// InstallPrinter runs. The driver's parts register theirs: the core for its
// description, the plug-ins for their descriptions and device data.
void SetDriverPackageCheck(const std::string& name, DriverPackageCheck check);

// The test user may not open printers for administration: OpenPrinterW asking
// for PRINTER_ACCESS_ADMINISTER (so also PRINTER_ALL_ACCESS) fails with 5.
void SetPrinterAdminDenied(bool denied);

// OpenPrinterW of this printer fails with `error` (0 lifts it).
void FailPrinterOpen(std::u16string_view printerName, DWORD error);

// SetPrinterData(Ex)W and DeletePrinterData(Ex)W fail with 5.
void SetPrinterDataReadOnly(bool readOnly);

// EnumPrinterDataExW lists the values of a key in reverse order: Windows
// promises no order at all.
void SetPrinterDataEnumReversed(bool reversed);

// AddFormW / SetFormW fail with 5.
void SetFormCallsFail(bool addFails, bool setFails);

// What a job was given, in the order of StartDocPrinterW: each WritePrinter
// call's bytes as one entry. The spooler writes a job's bytes through to its
// spool file as they arrive (an unnamed file in "<machine>/spool", gone with
// the record) and keeps only each write's count in memory; `writes` is read
// back from the file by the take that asks for the bytes.
struct SpoolJobRecord {
  std::u16string printer;
  DWORD jobId = 0;
  std::u16string document;
  std::u16string datatype;
  std::u16string outputFile;
  std::vector<std::string> writes;
  DWORD pages = 0;  // StartPagePrinter calls
  bool ended = false;
  bool aborted = false;
  uint64_t size = 0;  // bytes written, also when `writes` is not read back
};
// The jobs recorded so far; ended and aborted ones are forgotten by the
// take, open ones stay (and keep recording). SpoolBytes::Skip leaves
// `writes` empty: for a caller that streams the bytes with ReadSpoolJob.
enum class SpoolBytes { Read, Skip };
std::vector<SpoolJobRecord> TakeSpoolJobs(SpoolBytes bytes = SpoolBytes::Read);
// Hands the bytes of the recorded job `jobId` to `sink` in order, in pieces
// of at most 64 KB, without reading the job into memory whole. False when
// no such job is recorded, its spool file cannot be read or the sink
// answers false.
bool ReadSpoolJob(DWORD jobId, const std::function<bool(const char* data, size_t size)>& sink);
// The bytes of recorded jobs the spooler holds in memory (those of jobs for
// which no spool file could be made); 0 while every job has its file.
uint64_t SpoolBytesInMemory();

// The job calls that can be made to fail.
enum class SpoolCall { StartDoc, StartPage, Write, EndPage, EndDoc, Abort, GetJob, EnumJobs, SetJob };
// Makes the call fail with `error` (0 lifts it).
void FailSpoolCall(SpoolCall call, DWORD error);

// The `nth` WritePrinter call from now (1 the next) writes only `written`
// bytes of those asked and reports that count; 0 lifts it.
void ShortenSpoolWrite(DWORD nth, DWORD written);
// WritePrinter keeps no bytes (long runs): the job records no writes.
void DiscardSpoolWrites(bool discard);
// The size asked by every WritePrinter call since the last take.
std::vector<DWORD> TakeSpoolWriteSizes();

// All switches above are lifted by ResetAll().

}  // namespace Stand
