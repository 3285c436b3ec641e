// What the plug-in knows about the process, user and host it runs in: user
// and program names, the temporary folder, the local network address, the
// operating-system version, and the situation in which a property sheet was
// opened. Failures show as false, 0 or a status code; nothing throws.
#pragma once

#include <string>

#include "windows.h"

namespace Qvpf {

// ---- process and user ----
bool GetCurrentUserName(std::u16string& out);
bool GetWinlogonDefaultUserName(std::u16string& out);
// "%TMP%\", "%TEMP%\" or "%windir%\", the first that is set.
bool GetTempFolderForUser(std::u16string& out);
// "%TMP%\" or "%TEMP%\" only: where a file that holds job secrets may go.
bool GetUserTempFolder(std::u16string& out);
// The running program's file name without its folder.
bool GetProgramFileName(std::u16string& out);
// True inside the 64-bit print host that serves 32-bit applications.
bool IsSplwow64Host();

// ---- local address ----
// Status codes of the two address functions.
enum : WORD {
  kAddrOk = 0,
  kAddrNoWinsock = 5,      // start failed or not version 2.2
  kAddrNoHostName = 6,
  kAddrNoResolve = 7,      // IPv4 name resolution
  kAddrNoLibrary = 8,      // "Ws2_32" or one of its functions missing
  kAddrNoAddress = 9,
  kAddrLoopbackOnly = 10,  // only loopback (or excluded link-local) addresses
  kAddrResolveFailed = 113,
};
// 1 with the dotted IPv4 text, or 0 with an empty text and the status.
int GetLocalIPv4Address(std::string& out, WORD& status);
// 1 with the IPv6 address as 32 lower-case hex digits, or 0 and the status.
int GetLocalAddressHex(std::string& out, WORD& status);

// ---- operating system ----
bool IsWindowsVersionOrLater(DWORD major, DWORD minor);
bool IsWindowsXPOrLater();     // 5.1, cached
bool IsWindowsVistaOrLater();  // 6.0, cached
bool IsWindows10OrLater();     // 10.0, cached
// 1: 5.0, 2: 5.1, 3: 5.2, 4: any 6.x, 5: 10.0 or later, 0: anything else.
DWORD GetWindowsVersionKind();

// The caption of the system's printing-preferences window; false when the
// system's printer user-interface library cannot give it.
bool GetPrintUICaption(std::u16string& out);

// ---- host of the user interface ----
typedef LONG_PTR (*CommonSheetCallback)(HANDLE sheet, UINT function, LPARAM param1, LPARAM param2);

// Host codes of GetHostKind.
enum : LONG {
  kHostDeviceSheets = 0,       // the printer's properties
  kHostPrintUIDefaults = 1,    // user defaults, system printer window (detail 3 or 2)
  kHostOtherDefaults = 2,      // user defaults, any other window (detail 1)
  kHostApplication = 3,        // an application's document properties
  kHostNoSheet = 4,            // no sheet parameters (document events)
  kHostInput4 = 5,
  kHostUnknown = 8,            // not classified yet
};

class CSystemUIInfo {
 public:
  // sheetKind: 1 document property sheets, 2 device property sheets.
  CSystemUIInfo(HANDLE commonSheet, const OEMUIPSPARAM* params, CommonSheetCallback callback, LONG sheetKind);
  virtual ~CSystemUIInfo() = default;

  // Full path of the driver's first dependent ".chm" file.
  virtual bool GetHelpFilePath(std::u16string& out);

  // Classified on the first call and kept: later calls answer the same
  // whatever window they pass.
  LONG GetHostKind(HWND window, LONG* detail);

  HANDLE Printer() const { return printer_; }
  const std::u16string& PrinterName() const { return printerName_; }
  bool MayChange() const { return mayChange_; }
  // For the rest of the sheet: every control shows dimmed, and dialogs made
  // later get no permission.
  void ClearPermission() { mayChange_ = false; }
  LONG SheetKind() const { return sheetKind_; }
  HANDLE CommonSheet() const { return commonSheet_; }
  const OEMUIPSPARAM* Params() const { return params_; }
  CommonSheetCallback Callback() const { return callback_; }
  bool HasParams() const { return hasParams_; }
  // The window of the sheet that runs (the page that prepared it).
  HWND SheetWindow() const { return sheetWindow_; }
  void SetSheetWindow(HWND window) { sheetWindow_ = window; }

 protected:
  HANDLE printer_ = nullptr;
  std::u16string printerName_;
  bool mayChange_ = false;
  LONG hostCode_ = kHostUnknown;
  LONG hostDetail_ = 0;
  LONG sheetKind_;
  HANDLE commonSheet_;
  const OEMUIPSPARAM* params_;
  CommonSheetCallback callback_;
  bool hasParams_ = false;
  HWND sheetWindow_ = nullptr;
};

// The record for document events, made from a printer handle alone.
class CPrintingUIInfo : public CSystemUIInfo {
 public:
  explicit CPrintingUIInfo(HANDLE printer);
};

// Steps of the classification, open for tests of their own.
LONG ClassifyHost(HWND window, const std::u16string& name, LONG input, LONG* detail);
bool IsShell32Window(HWND window);
bool MatchSystemCaption(HWND window, const std::u16string& name, LONG* detail);

}  // namespace Qvpf
