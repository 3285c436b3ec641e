// A print core's user-interface plug-in, loaded as the platform's cores load
// it, and the core's calls to it that PrintCore itself does not make.
//
// Loading: the driver's dependent file ending ".ini" names the plug-in under
// "[OEMFiles]" "OEMConfigFile1" (the render plug-in under "OEMDriverFile1");
// the module is loaded from the driver directory with LoadLibraryW, the
// IClassFactory of the OEM user-interface class is taken from its
// "DllGetClassObject", an instance is created asked for IUnknown and
// attached to the core (PrintCore::Attach). Detaching releases it and frees
// the module once its "DllCanUnloadNow" answers S_OK.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stand/printcore.h"
#include "win/compstui.h"
#include "win/jobattr.h"

namespace Stand {

// One call of the sheet callback the core hands the plug-in.
struct ComPropSheetCall {
  HANDLE sheet;
  UINT function;
  LPARAM lParam1, lParam2;
};
// Calls since the last take. Without the window system's sheet host
// CPSFUNC_ADD_PROPSHEETPAGEW answers a new page handle (1, 2, ...) and every
// other function 1; the host answers as its pages are made.
std::vector<ComPropSheetCall> TakeComPropSheetCalls();
void NoteComPropSheetCall(const ComPropSheetCall& call);

// One sheet call as the core makes it: a PROPSHEETUI_INFO whose lParamInit
// is an OEMUIPSPARAM over the core's printer, object and current device
// mode. What the plug-in wrote stays readable after the call.
struct SheetCall {
  WORD reason = PROPSHEETUI_REASON_INIT;
  WORD version = PROPSHEETUI_INFO_VERSION;
  LPARAM lParam = 0;
  DWORD flags = 0;  // OEMUIPSPARAM.dwFlags
  HWND owner = nullptr;
  PROPSHEETUI_INFO info{};
  OEMUIPSPARAM param{};
  // Set by a sheet the host showed: PropertySheetW's answer (1 OK, 0
  // cancelled, -1 not made); -2 when no sheet was shown. A shown sheet
  // that is not closed with OK leaves the core's device mode as it was.
  INT_PTR sheetResult = -2;
  // False: the plug-in's INIT call alone, as a caller that only wants the
  // plug-in's settings and shows no sheet (the pages are added, never
  // made into windows).
  bool show = true;
  // Called by a shown sheet each time its pages accepted OK or Apply (`ok`:
  // OK, the sheet closes) and reported their results; `taken` is the
  // plug-in's answer to them (the first failure, else S_OK). The core's
  // device mode then holds what was accepted: the printer user interface
  // stores it (stand/printui.h).
  std::function<void(bool ok, HRESULT taken)> accepted;
};

// The sheet service of the platform: the window system installs it when it
// is loaded. With it, an INIT sheet call runs the whole sheet: INIT (the
// plug-in adds its pages through the callback the host puts into the
// record), and when pages were added GET_INFO_HEADER, the scripted sheet,
// SET_RESULT for each CPSFUNC_SET_RESULT and DESTROY at the end.
struct SheetHostRun {
  bool document = true;
  SheetCall* call = nullptr;
  // Calls the plug-in's sheet procedure with `call->info` for a reason.
  std::function<HRESULT(WORD reason, LPARAM lParam)> plugin;
};
using SheetHostFn = HRESULT (*)(SheetHostRun& run);
void SetSheetHost(SheetHostFn host);

class CorePlugin {
 public:
  // Loads the user-interface plug-in of `printer`'s driver and attaches it
  // to `core`. Null on failure with *hr and *error set: the Win32 error of a
  // missing ".ini" entry (2), a module that does not load (126), a missing
  // export (127); the module is freed again.
  static std::unique_ptr<CorePlugin> LoadUserInterface(PrintCore& core, HANDLE printer, HRESULT* hr, DWORD* error);
  ~CorePlugin();
  CorePlugin(const CorePlugin&) = delete;
  CorePlugin& operator=(const CorePlugin&) = delete;

  // Releases the plug-in and frees the module when it says it can go.
  void Detach();
  bool Attached() const { return ui_ != nullptr; }
  bool ModuleFreed() const { return module_ == nullptr; }
  HMODULE Module() const { return module_; }
  IPrintOemUI2* UI() const { return ui_; }

  HRESULT DocumentPropertySheets(SheetCall& call);
  HRESULT DevicePropertySheets(SheetCall& call);
  // Over the core's object, printer and device name.
  HRESULT DeviceCapabilities(WORD capability, PVOID output, PDEVMODEW publicDevmode, PVOID privateDevmode, DWORD old,
                             DWORD* result);
  HRESULT PrinterEvent(PWSTR printerName, INT event, DWORD flags, LPARAM lParam);
  HRESULT QueryJobAttributes(PDEVMODEW devmode, DWORD level, LPBYTE attributes);
  // A OEMCUIPPARAM over the core's printer and object; `items` and `count`
  // are the plug-in's option-item array and count.
  HRESULT CommonUIProp(DWORD mode, POPTITEM items, DWORD* count);
  HRESULT HideStandardUI(DWORD mode);
  HRESULT DocumentEvent(HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out, PINT result);

 private:
  CorePlugin(PrintCore& core, HANDLE printer, HMODULE module);
  HRESULT Sheets(bool document, SheetCall& call);
  PrintCore& core_;
  HANDLE printer_;
  HMODULE module_;
  IPrintOemUI2* ui_ = nullptr;
};

// The plug-in file a driver's ".ini" names under "[OEMFiles]" (`key` such as
// "OEMConfigFile1"), as a full Windows path in the driver directory; empty
// when the driver has no such entry.
std::u16string FindDriverPluginFile(HANDLE printer, const char16_t* key);

}  // namespace Stand
