// The OEM user-interface object both print cores hold: it routes every call
// of the core to the device model, the device-mode handler, the sheets, the
// capabilities handler and the document-event dispatcher it owns or reaches.
#pragma once

#include <atomic>
#include <memory>

#include "DataMgr.h"
#include "SettingsAccess.h"
#include "devmode/DevmodeSync.h"
#include "model/DeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

class CPropSheet;
class CLayoutHandler;
class CCstHandler;
class CResourceHandler;
class IDevCapsHandler;

// The plug-in's private part of a full device mode of core kind `coreKind`
// (0 host-based, 1 PostScript), or null. Found behind the core's private
// part whose size word lies at offset 8 (host-based) or 114 (PostScript) of
// the driver extra, and taken only when it lies wholly inside
// dmSize + dmDriverExtra and carries this driver's signature, size and
// version.
void* FindOwnPrivateDevmode(DEVMODEW* devmode, LONG coreKind, DWORD privateSize);

class IOemUI : public IPrintOemUI2, public IQvSettingsAccess {
 public:
  // `manager` replaces the device-model manager the object owns (tests).
  explicit IOemUI(std::unique_ptr<CDeviceModelMgr> manager = nullptr);
  virtual ~IOemUI();
  IOemUI(const IOemUI&) = delete;
  IOemUI& operator=(const IOemUI&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM param) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* offered) override;
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD mode, POEMCUIPPARAM param) override;
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) override;
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ object, HANDLE printer, PWSTR deviceName, WORD capability,
                                               PVOID output, PDEVMODEW publicDevmode, PVOID privateDevmode,
                                               DWORD old, DWORD* result) override;
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD, PBYTE) override;
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR printerName, INT event, DWORD flags, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) override;
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG, VOID*, ULONG*,
                                              FLONG*) override;
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override;
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE, HANDLE, PWSTR) override;
  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE printer, PDEVMODEW devmode, DWORD level,
                                               LPBYTE attributes) override;
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD mode) override;
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE printer, HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut,
                                          PVOID out, PINT result) override;

  IDataMgr* STDMETHODCALLTYPE SheetDataManager() override { return sheet_ ? &dataMgr_ : nullptr; }

  // Parts the object owns, open to the sheets and to tests.
  CDeviceModelMgr& Manager() { return *manager_; }
  CDataMgr& DataManager() { return dataMgr_; }
  CPropSheet* PropSheet() const { return sheet_.get(); }
  bool IsPostScript() const { return postScript_ != 0; }

 protected:
  // The device-mode handler for `printer`; null when it cannot be made.
  virtual std::unique_ptr<CDevmodeSyncHandler> CreateDevmodeHandler(HANDLE printer);

 private:
  bool EnsureDescription(HANDLE printer);
  HRESULT BindModel(void* privateDevmode);
  void PrepareEngines();
  HRESULT Sheets(bool document, PPROPSHEETUI_INFO info, LPARAM lParam);
  HRESULT DevModeLocked(DWORD mode, POEMDMPARAM param);
  // One device-mode trace when the log's flags ask for `eventBit`: the line,
  // the public device mode and the settings the private one holds.
  void TraceDevmode(DWORD eventBit, const char* line, const DEVMODEW* publicDevmode, void* privateDevmode,
                    HANDLE printer);
  HRESULT InitializePrinter(PWSTR printerName);

  std::atomic<LONG> refs_{1};
  IPrintCoreHelper* coreHelper_ = nullptr;
  IPrintCoreUI2* coreUI_ = nullptr;
  std::unique_ptr<CPropSheet> sheet_;
  std::unique_ptr<CDeviceModelMgr> manager_;
  std::unique_ptr<CDevmodeSyncHandler> devmodeHandler_;
  CDeviceDescription_PlugIn* description_ = nullptr;
  std::unique_ptr<CLayoutHandler> layout_;
  std::unique_ptr<CCstHandler> cst_;
  std::unique_ptr<CResourceHandler> resources_;
  CDataMgr dataMgr_;
  BYTE postScript_ = 0;
  std::unique_ptr<IDevCapsHandler> devCaps_;
  // Checks the callers' private device modes of DeviceCapabilities; made on
  // the first call with its printer, as the answers are.
  std::unique_ptr<CDevmodeSyncHandler> capsCheck_;
};

// The class factory's maker: IOemUI first, the print-ticket provider when
// the interface is not the user interface's and the core is not known to be
// the PostScript core.
HRESULT CreateUiInstance(REFIID iid, void** out);

}  // namespace Qvpf
