/*
 * Answers the print core's user-interface calls: device mode, property sheets, capabilities,
 * printer events, job attributes and document events. Entries that need settings share a path:
 * EnsureDescription loads the printer's description, the manager receives the printer and public
 * device mode, BindModel attaches the private record, and PrepareEngines builds the handlers that
 * dataMgr_ points to. These objects stay in members, so a later call reuses what an earlier one
 * built. PublishDriverInterface decides between the PostScript and host-based core, and the
 * branches on postScript_ in later calls depend on that choice.
 */
#include "OemUI.h"

#include <cstring>
#include <mutex>
#include <new>

#include "PropSheet.h"
#include "Seams.h"
#include "constraints/CstHandler.h"
#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/Customize.h"
#include "devmode/ModelAdapters.h"
#include "devmode/PrivateDevmode.h"
#include "fonts/FontSubstitute.h"
#include "layout/LayoutHandler.h"
#include "log/Log.h"
#include "model/CoreKind.h"
#include "model/DeviceModel_PlugIn.h"
#include "shared/OemPlugin.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/PrinterUtil.h"
#include "util/ResourceHandler.h"

namespace Qvpf {

namespace {

// DevMode runs under one lock for the whole process, made at load and gone
// with the module.
std::recursive_mutex g_devModeLock;
std::recursive_mutex& DevModeLock() { return g_devModeLock; }

// The plug-ins use the public device-mode model through the value access.
void InstallModelOnce() {
  // A function-local static is initialized once, even if two objects are constructed on different
  // threads at the same moment.
  static const bool installed = [] {
    InstallPublicDevmodeModel();
    return true;
  }();
  (void)installed;
}

// InitializePrinter opens the printer with these rights because writing printer data needs
// administrative access, which a default open need not grant.
constexpr DWORD kPrinterAllAccess = 0x000F000C;

// Closes the handle on each way out of a function. Declare it before the objects that use the
// handle, so that they are destroyed while the handle is still open.
struct PrinterCloser {
  HANDLE printer;
  ~PrinterCloser() {
    if (printer) ClosePrinter(printer);
  }
};

}  // namespace

// Returns the private record inside a public device mode only if it belongs to this driver in this
// version, otherwise null. privateSize is the size the caller's CDevmodeSyncHandler reports.
void* FindOwnPrivateDevmode(DEVMODEW* devmode, LONG coreKind, DWORD privateSize) {
  void* record = LocatePrivateDevmode(devmode, coreKind);
  if (!record) return nullptr;
  QvpfDevmodeHeader header;
  // Copied rather than read through a cast pointer, since the record's place in the device mode
  // need not be aligned for the header type.
  std::memcpy(&header, record, sizeof header);
  // All three must match: a record with another signature, version or size would be read with the
  // wrong layout.
  if (header.dwSignature != kQvpfSignature || header.dwVersion != GetDriverVersionWord() ||
      header.dwSize != privateSize)
    return nullptr;
  return record;
}

// Takes over the given manager or makes a default one. OemObjectCreated is balanced by
// OemObjectDestroyed in the destructor, so both must stay in step.
IOemUI::IOemUI(std::unique_ptr<CDeviceModelMgr> manager)
    : manager_(manager ? std::move(manager) : std::make_unique<CDeviceModelMgrDdm>()) {
  InstallModelOnce();
  OemObjectCreated();
}

// The order matters: the sheet was built over dataMgr_, and the engines over manager_, so they go
// before the manager. dataMgr_ holds plain pointers to them, which are cleared before manager_
// itself is deleted.
IOemUI::~IOemUI() {
  if (coreHelper_) coreHelper_->Release();
  if (coreUI_) coreUI_->Release();
  sheet_.reset();
  devmodeHandler_.reset();
  layout_.reset();
  cst_.reset();
  resources_.reset();
  devCaps_.reset();
  dataMgr_.SetDeviceModelMgr(nullptr);
  dataMgr_.SetLayoutHandler(nullptr);
  dataMgr_.SetCstHandler(nullptr);
  dataMgr_.SetResourceHandler(nullptr);
  manager_.reset();
  OemObjectDestroyed();
}

HRESULT IOemUI::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered with the same pointer as IPrintOemUI2, because COM compares IUnknown
  // pointers to tell whether two interfaces belong to one object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPrintOemUI) || IsEqualIID(iid, IID_IPrintOemUI2)) {
    *out = static_cast<IPrintOemUI2*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(iid, IID_IQvSettingsAccess)) {
    *out = static_cast<IQvSettingsAccess*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG IOemUI::AddRef() { return OemAddRef(refs_); }

ULONG IOemUI::Release() {
  // The new count is kept in a local because refs_ no longer exists once the object has deleted
  // itself.
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT IOemUI::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  return OemGetInfo(mode, buffer, size, needed, OEMPUBLISH_IPRINTCOREHELPER);
}

// ---- helpers of the entries ----

bool IOemUI::EnsureDescription(HANDLE printer) {
  // Nothing may escape to the core: a printer whose driver files cannot be
  // read has no description.
  if (!description_) {
    // A failed load leaves description_ null, so the next call tries again. After a successful
    // load the description is kept and the printer argument is not looked at any more.
    try {
      description_ = CDXDSingleton::GetInstance()->GetDescription(printer);
    } catch (...) {
      description_ = nullptr;
    }
  }
  return description_ != nullptr;
}

// Needs a description, so EnsureDescription comes first; without one it fails before touching the
// manager. A null record is accepted: the default and printer-initialize paths bind the model
// without a private device mode.
HRESULT IOemUI::BindModel(void* privateDevmode) {
  if (!description_) return E_FAIL;
  manager_->SetPrivateDevmode(privateDevmode);
  manager_->SetDeviceDescription(description_);
  return manager_->Init(1);
}

// Builds each engine at most once, but points dataMgr_ at the current ones on every call. The
// engines take the description and manager, so callers bind the model first.
void IOemUI::PrepareEngines() {
  if (!layout_) {
    layout_ = std::make_unique<CLayoutHandler>();
    layout_->Init(description_, manager_.get());
  }
  if (!cst_) cst_.reset(CCstHandler::Create(description_, manager_.get()));
  if (!resources_ && description_) resources_ = std::make_unique<CResourceHandler>(description_->GetFolder());
  dataMgr_.SetDeviceModelMgr(manager_.get());
  dataMgr_.SetLayoutHandler(layout_.get());
  dataMgr_.SetCstHandler(cst_.get());
  dataMgr_.SetResourceHandler(resources_.get());
}

// Returns null when memory runs out instead of throwing, so callers test the result before using
// it.
std::unique_ptr<CDevmodeSyncHandler> IOemUI::CreateDevmodeHandler(HANDLE printer) {
  return std::unique_ptr<CDevmodeSyncHandler>(new (std::nothrow)
                                                  CDevmodeSyncHandler(printer, kModuleUserInterface));
}

// ---- DevMode ----

void IOemUI::TraceDevmode(DWORD eventBit, const char* line, const DEVMODEW* publicDevmode, void* privateDevmode,
                          HANDLE printer) {
  OpenLogFile();
  const DWORD flags = GetLogFlags();
  // Leaves before any model is built when this event is not being logged.
  if (!(flags & eventBit)) return;
  // A model of its own reads the traced record as it is and leaves the
  // object's model alone; a trace never fails the call.
  std::unique_ptr<CDeviceModel_PlugIn> model;
  // Declared after model so that it is destroyed first, while the model it was made from still
  // exists. It stays null when private logging is off, no record was passed or the description is
  // unavailable; the event is then logged without private settings.
  std::unique_ptr<IPrivateSettingsSource> source;
  if ((flags & kLogPrivateDevmode) && privateDevmode && EnsureDescription(printer)) {
    try {
      model = std::make_unique<CDeviceModel_PlugIn>(description_, privateDevmode, printer);
      source = MakePlugInSettingsSource(*model);
    } catch (...) {
      source.reset();
    }
  }
  LogDevmodeEvent(eventBit, line, publicDevmode, source.get());
}

HRESULT IOemUI::DevMode(DWORD mode, POEMDMPARAM param) {
  // The mutex is recursive, so a call that re-enters DevMode on the same thread does not block
  // itself.
  std::lock_guard<std::recursive_mutex> lock(DevModeLock());
  CDescriptionCheckScope checkOnce;
  return DevModeLocked(mode, param);
}

HRESULT IOemUI::DevModeLocked(DWORD mode, POEMDMPARAM param) {
  if (!param) return E_INVALIDARG;
  if (!devmodeHandler_) devmodeHandler_ = CreateDevmodeHandler(param->hPrinter);
  // Answering S_OK without a handler would hand the core an empty record.
  if (!devmodeHandler_) return E_OUTOFMEMORY;
  switch (mode) {
    case OEMDM_SIZE:
      param->cbBufSize = devmodeHandler_->GetSize();
      return S_OK;
    case OEMDM_DEFAULT: {
      // The stored default is the short way. Only when it cannot be copied is the model bound
      // without a record and loaded from the printer, so that Default has a manager to build the
      // record from.
      if (SUCCEEDED(devmodeHandler_->CopyStoredDefault(param, true))) return S_OK;
      EnsureDescription(param->hPrinter);
      manager_->SetPrinter(param->hPrinter);
      BindModel(nullptr);
      manager_->LoadSettings(param->hPrinter, 0, false);
      return devmodeHandler_->Default(param, manager_.get());
    }
    case OEMDM_CONVERT:
      // Traced before the conversion, because it is the incoming pair that is logged here; the
      // merge below traces its output instead.
      TraceDevmode(kLogConvert, "<IOemUI::DevMode OEMDM_CONVERT> in", param->pPublicDMIn, param->pOEMDMIn,
                   param->hPrinter);
      return devmodeHandler_->Convert(param);
    case OEMDM_MERGE: {
      HRESULT hr = devmodeHandler_->Merge(param);
      // The public part is brought in line only after a successful merge, as it is updated from
      // the merged private record. Remembering the paper size and tracing happen after a failed
      // merge too.
      if (SUCCEEDED(hr)) devmodeHandler_->UpdatePublicDevmode(param->pPublicDMOut, param->pOEMDMOut, coreHelper_);
      if (param->pPublicDMOut)
        manager_->SetMergedPaperSize(param->pPublicDMOut->dmPaperSize, param->pPublicDMOut->dmFields & DM_PAPERSIZE);
      TraceDevmode(kLogMerge, "<IOemUI::DevMode OEMDM_MERGE> out", param->pPublicDMOut, param->pOEMDMOut,
                   param->hPrinter);
      return hr;
    }
    default:
      return S_OK;
  }
}

// ---- PublishDriverInterface ----

HRESULT IOemUI::PublishDriverInterface(IUnknown* offered) {
  if (!offered) return E_FAIL;
  void* p = nullptr;
  // The first helper that fits settles the core kind, PostScript being tried before host-based.
  // Once a helper is held, further offers are only tried as the core's UI interface. The reference
  // gained from QueryInterface is kept in the member and released by the destructor.
  if (!coreHelper_) {
    if (SUCCEEDED(offered->QueryInterface(IID_IPrintCoreHelperPS, &p)) && p) {
      SetCoreKind(kCoreKindPostScript);
      coreHelper_ = static_cast<IPrintCoreHelperPS*>(p);
      manager_->SetPostScriptCore(static_cast<IPrintCoreHelperPS*>(p));
      postScript_ = 1;
      return S_OK;
    }
    p = nullptr;
    if (SUCCEEDED(offered->QueryInterface(IID_IPrintCoreHelperUni, &p)) && p) {
      SetCoreKind(kCoreKindHostBased);
      coreHelper_ = static_cast<IPrintCoreHelperUni*>(p);
      manager_->SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(p));
      postScript_ = 0;
      return S_OK;
    }
    p = nullptr;
  }
  // A second UI interface is refused, so the reference already held is not overwritten.
  if (coreUI_) return E_FAIL;
  if (SUCCEEDED(offered->QueryInterface(IID_IPrintCoreUI2, &p)) && p) {
    coreUI_ = static_cast<IPrintCoreUI2*>(p);
    return S_OK;
  }
  return E_FAIL;
}

// ---- CommonUIProp, sheets ----

HRESULT IOemUI::CommonUIProp(DWORD mode, POEMCUIPPARAM param) {
  if (mode != OEMCUIP_DOCPROP && mode != OEMCUIP_PRNPROP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  // The plug-in adds no items to the core's tree view.
  if (param && !param->pOEMOptItems) param->cOEMOptItems = 0;
  return S_OK;
}

// The first call carrying an info block builds the sheet from its lParamInit; later calls go to
// that same sheet until the destroy reason ends it. The document and device variants differ in
// what they bring: the former a public device mode, the latter the core's UI interface.
HRESULT IOemUI::Sheets(bool document, PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!sheet_ && info) {
    auto* params = reinterpret_cast<OEMUIPSPARAM*>(info->lParamInit);
    if (params) {
      EnsureDescription(params->hPrinter);
      if (document)
        manager_->SetPublicDevmode(params->pPublicDM);
      else if (coreUI_)
        dataMgr_.SetCoreUI(coreUI_, params->poemuiobj);
      manager_->SetPrinter(params->hPrinter);
      if (SUCCEEDED(BindModel(params->pOEMDM))) {
        PrepareEngines();
        if (document)
          sheet_ = std::make_unique<CDocumentPropSheet>(info, &dataMgr_);
        else
          sheet_ = std::make_unique<CDevicePropSheet>(info, &dataMgr_);
      }
    }
  }
  // Without a description or a bound model there is no sheet, and the call succeeds without adding
  // pages.
  if (!sheet_) return S_OK;
  std::unique_ptr<IPrivateSettingsSource> settings;
  // Serves the two traces around Dispatch, which show the document settings before and after the
  // sheet handled the message.
  if (document && dataMgr_.GetDeviceModelMgr()) settings = MakeManagerSettingsSource(*dataMgr_.GetDeviceModelMgr());
  if (document)
    LogDevmodeEvent(kLogDocumentPropertySheets, "<IOemUI::DocumentPropertySheets> in",
                    manager_->GetPublicDevmode(), settings.get());
  LONG result = sheet_->Dispatch(info, lParam);
  if (document)
    LogDevmodeEvent(kLogDocumentPropertySheets, "<IOemUI::DocumentPropertySheets> out",
                    manager_->GetPublicDevmode(), settings.get());
  // A closed sheet is done with: the next sheet call of this object starts
  // its own over the device mode it brings.
  if (info && info->Reason == PROPSHEETUI_REASON_DESTROY) sheet_.reset();
  return result;
}

HRESULT IOemUI::DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) { return Sheets(true, info, lParam); }
HRESULT IOemUI::DevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) { return Sheets(false, info, lParam); }

// ---- entries left to the core ----

HRESULT IOemUI::DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) { return E_NOTIMPL; }
HRESULT IOemUI::UpgradePrinter(DWORD, PBYTE) { return E_NOTIMPL; }
HRESULT IOemUI::DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) { return E_NOTIMPL; }
HRESULT IOemUI::QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG, VOID*, ULONG*, FLONG*) {
  return E_NOTIMPL;
}
HRESULT IOemUI::FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) { return E_NOTIMPL; }
HRESULT IOemUI::UpdateExternalFonts(HANDLE, HANDLE, PWSTR) { return E_NOTIMPL; }
// Success asks the core to hide its standard pages, whatever the mode, so that the plug-in's
// sheets take their place.
HRESULT IOemUI::HideStandardUI(DWORD) { return S_OK; }

// ---- DeviceCapabilities ----

HRESULT IOemUI::DeviceCapabilities(POEMUIOBJ, HANDLE printer, PWSTR, WORD capability, PVOID output,
                                   PDEVMODEW publicDevmode, PVOID privateDevmode, DWORD old, DWORD* result) {
  // Capabilities in the first list are answered for both cores, those in the second only for the
  // host-based one. Capability 7 thus goes on in either case, while 6 with a PostScript core ends
  // at E_NOTIMPL.
  static const WORD kBoth[] = {2, 3, 7, 16, 22, 30};
  static const WORD kHostOnly[] = {4, 5, 6, 12, 13, 15, 17, 32, 33};
  bool answered = false;
  for (WORD c : kBoth) answered = answered || c == capability;
  if (!postScript_)
    for (WORD c : kHostOnly) answered = answered || c == capability;
  if (!answered) return E_NOTIMPL;

  if (!capsCheck_) capsCheck_ = CreateDevmodeHandler(printer);
  // A missing or invalid private record is turned away before any model work, leaving the answer
  // to the core.
  if (!capsCheck_ || !privateDevmode || !capsCheck_->IsValidForDriver(privateDevmode)) return E_NOTIMPL;
  if (!devCaps_) {
    DevCapsHandlerMaker maker = GetDevCapsHandlerMaker();
    if (maker) devCaps_.reset(maker(manager_.get(), postScript_ != 0, printer));
  }
  if (!devCaps_) return E_NOTIMPL;
  CDevCaps* object = devCaps_->getCapsObject(capability);
  if (!object) return E_NOTIMPL;
  // Each capability object names its own success code, which is returned in place of a plain S_OK.
  const HRESULT success = static_cast<HRESULT>(object->getResultCode());
  // The first pass, 0, tries to answer without binding the device mode. Only if it cannot are the
  // printer, model and settings prepared for the second pass, 1.
  if (devCaps_->deviceCapabilities(0, capability, output, old, result)) return success;
  if (printer) {
    EnsureDescription(printer);
    manager_->SetPrinter(printer);
  }
  if (publicDevmode) manager_->SetPublicDevmode(publicDevmode);
  if (FAILED(BindModel(privateDevmode))) return E_NOTIMPL;
  manager_->LoadSettings(printer, 0, false);
  if (!devCaps_->deviceCapabilities(1, capability, output, old, result)) return E_NOTIMPL;
  return success;
}

// ---- PrinterEvent ----

HRESULT IOemUI::PrinterEvent(PWSTR printerName, INT event, DWORD, LPARAM) {
  switch (event) {
    case PRINTER_EVENT_DELETE_CONNECTION:
    case PRINTER_EVENT_DELETE: {
      HANDLE printer = nullptr;
      // A printer that cannot be opened is passed over, and the event still reports success.
      if (OpenPrinterW(printerName, &printer, nullptr) && printer) {
        RemovePrinterUserData(printer);
        ClosePrinter(printer);
      }
      return S_OK;
    }
    case PRINTER_EVENT_INITIALIZE:
      return InitializePrinter(printerName);
    default:
      return E_NOTIMPL;
  }
}

HRESULT IOemUI::InitializePrinter(PWSTR printerName) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, kPrinterAllAccess};
  // Nothing is set up for a printer that cannot be opened with full access, yet the event is not
  // reported as failed.
  if (!OpenPrinterW(printerName, &printer, &defaults) || !printer) return S_OK;
  PrinterCloser closer{printer};
  std::u16string id;
  if (GetOrCreatePrinterId(printer, &id)) {
    std::u16string path;
    if (GetPrinterUserKeyPath(printer, path)) {
      // The per-user root, a backslash and the identity.
      const auto* bytes = reinterpret_cast<const BYTE*>(path.c_str());
      // A REG_SZ size is counted in bytes and includes the terminator: a path of 10 characters
      // gives (10 + 1) * 2 = 22.
      SetPrinterDataW(printer, const_cast<LPWSTR>(u"UserEntrySubPath"), REG_SZ, const_cast<BYTE*>(bytes),
                      static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
    }
  }
  if (!devmodeHandler_) devmodeHandler_ = CreateDevmodeHandler(printer);
  if (devmodeHandler_) devmodeHandler_->RefreshStoredDefault();
  EnsureDescription(printer);
  manager_->SetPrinter(printer);
  BindModel(nullptr);
  // Font substitution is for the host-based core only. CFontSubstitute works through dataMgr_, so
  // the engines must be connected before it is created.
  if (!postScript_ && description_) {
    PrepareEngines();
    std::unique_ptr<CFontSubstitute> fonts(CFontSubstitute::Create(&dataMgr_, printer));
    if (fonts) {
      fonts->SetDefaults();
      fonts->Save();
    }
  }
  // The state is stored for both cores, but the customized device settings are applied only for
  // PostScript, and only if the driver counts as customized.
  CDriverCustomizeInfo customize(manager_.get(), nullptr, printer);
  customize.StoreState();
  if (postScript_ && devmodeHandler_ && customize.IsCustomizedDriver(nullptr))
    devmodeHandler_->ApplyCustomizedDeviceSettings(manager_.get());
  return S_OK;
}

// ---- QueryJobAttributes ----

HRESULT IOemUI::QueryJobAttributes(HANDLE printer, PDEVMODEW devmode, DWORD level, LPBYTE attributes) {
  HRESULT result = E_NOTIMPL;
  if (level == 4) {
    if (attributes) {
      // Or-ing in the bit keeps the flags the caller already set. The host-based core is finished
      // after this, while PostScript goes on to the collate settings below.
      reinterpret_cast<ATTRIBUTE_INFO_4*>(attributes)->dwDuplexFlags |= 2;
      result = S_OK;
    }
    if (!postScript_) return result;
  }
  EnsureDescription(printer);
  DWORD needed = 0;
  // The call without a buffer only reports the size needed; the second one fills a buffer of that
  // size. If the printer cannot be queried, the copy count is left as it was.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed < sizeof(PRINTER_INFO_2W) || !GetPrinterW(printer, 2, info.data(), needed, &needed)) return S_OK;

  // Only a part that is really this driver's is bound.
  void* privatePart = nullptr;
  if (devmode) {
    // This handler is made only to learn the expected record size. Without it, or with a record
    // that does not match, the model is bound to null.
    std::unique_ptr<CDevmodeSyncHandler> sizing = CreateDevmodeHandler(printer);
    if (sizing)
      privatePart = FindOwnPrivateDevmode(devmode, postScript_ ? kCoreKindPostScript : kCoreKindHostBased,
                                          sizing->GetSize());
  }
  manager_->SetPrinter(printer);
  manager_->SetPublicDevmode(devmode);
  BindModel(privatePart);
  PrepareEngines();
  if (!dataMgr_.IsSettingsLoaded()) dataMgr_.LoadSettings(printer, 4, false);

  std::string collate;
  if (FAILED(dataMgr_.GetValue("Collate", collate))) return E_NOTIMPL;
  if (collate != "Off") {
    std::string deviceCollate, electronicSort;
    // The driver's copy count becomes 1 when the device does not collate or electronic sorting is
    // off. With Collate "On" and DeviceCollate "True", an ElectronicSort of "Off" sets it, while
    // "On" leaves it alone. A value that cannot be read also leaves it alone.
    if (SUCCEEDED(dataMgr_.GetValue("DeviceCollate", deviceCollate)) &&
        SUCCEEDED(dataMgr_.GetValue("ElectronicSort", electronicSort)) && attributes &&
        (deviceCollate == "False" || electronicSort == "Off"))
      reinterpret_cast<ATTRIBUTE_INFO_1*>(attributes)->dwDrvNumberOfCopies = 1;
  }
  return S_OK;
}

// ---- DocumentEvent ----

HRESULT IOemUI::DocumentEvent(HANDLE printer, HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                              PINT result) {
  CDescriptionCheckScope checkOnce;
  // The outcome travels only through result, so an event without that pointer is not dispatched;
  // the return value is S_OK either way.
  if (result)
    *result = DispatchDocumentEvent(printer, dc, escape, cbIn, in, cbOut, out, coreHelper_,
                                    postScript_ ? kDocEventPostScript : kDocEventHostBased);
  return S_OK;
}

// ---- the factory's maker ----

HRESULT CreateUiInstance(REFIID iid, void** out) {
  auto* ui = new (std::nothrow) IOemUI();
  if (!ui) return E_OUTOFMEMORY;
  // QueryInterface adds the caller's reference and Release drops the creator's. If the interface
  // is unknown, that Release deletes the object.
  HRESULT hr = ui->QueryInterface(iid, out);
  ui->Release();
  // Only when the UI object lacks the interface and the core is not PostScript is the ticket
  // provider asked for it.
  if (SUCCEEDED(hr) || GetCoreKind() == kCoreKindPostScript) return hr;
  TicketProviderMaker provider = GetTicketProviderMaker();
  if (!provider) return E_NOINTERFACE;
  *out = nullptr;
  return provider(iid, out);
}

}  // namespace Qvpf
