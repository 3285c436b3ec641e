// Test and setup hooks of the spooler: installing printers from a driver
// folder, and switches that make spooler calls fail as they can on Windows.
#pragma once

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
};

// ERROR_SUCCESS, or the Win32 error (ERROR_FILE_NOT_FOUND for a missing
// manifest or file, ERROR_INVALID_DATA for a manifest without the required
// entries, ERROR_INVALID_PRINTER_NAME for an empty or bad name).
DWORD InstallPrinter(const PrinterInstall& printer);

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
// call's bytes as one entry.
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
};
// The jobs recorded so far; ended and aborted ones are forgotten by the
// take, open ones stay (and keep recording).
std::vector<SpoolJobRecord> TakeSpoolJobs();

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
