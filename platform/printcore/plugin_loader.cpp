// Loading a core's user-interface plug-in from the driver directory, and the
// core's remaining calls to it.
#include <cstring>
#include <mutex>

#include "stand/machine.h"
#include "plugin_load.h"
#include "stand/printcore_plugin.h"
#include "win/kernel.h"
#include "win/modules.h"
#include "win/profile.h"
#include "win/spool.h"
#include "win/text.h"

namespace Stand {

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// One recorder serves the whole process, and its lock guards every field. Calls pile up in order
// until they are taken or a reset clears them.
struct SheetRecorder {
  std::mutex lock;
  std::vector<ComPropSheetCall> calls;
  // Starts at 1 because a ComPropSheet result of zero or less means failure to the plug-in.
  LONG_PTR nextPage = 1;
  SheetHostFn host = nullptr;  // kept over resets: the window system installs it once
};

// Made on the first call and never deleted, so the pointer the reset callback captured stays
// valid.
SheetRecorder& Recorder() {
  static SheetRecorder* r = [] {
    auto* st = new SheetRecorder;
    RegisterReset("printcore.sheets", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->calls.clear();
      st->nextPage = 1;
    });
    return st;
  }();
  return *r;
}

// The plug-in reaches this through pfnComPropSheet. Added pages get rising handles and other
// functions get 1: two added pages and then another function return 1, 2 and 1.
LONG_PTR APIENTRY RecordComPropSheet(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  SheetRecorder& r = Recorder();
  std::lock_guard<std::mutex> g(r.lock);
  r.calls.push_back({sheet, function, lParam1, lParam2});
  return function == CPSFUNC_ADD_PROPSHEETPAGEW ? r.nextPage++ : 1;
}

// Ignores ASCII case, so "A.INI" matches. The length test comes first because a shorter name would
// make the substr offset wrap around.
bool EndsWithIni(const std::u16string& name) {
  if (name.size() < 4) return false;
  std::u16string tail = name.substr(name.size() - 4);
  for (auto& c : tail)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return tail == u".ini";
}

// Keeps the trailing backslash so a file name can be appended directly; a path without a backslash
// gives an empty string.
std::u16string FolderOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

// Adds a call that did not come through RecordComPropSheet; the page numbering does not move.
void NoteComPropSheetCall(const ComPropSheetCall& call) {
  SheetRecorder& r = Recorder();
  std::lock_guard<std::mutex> g(r.lock);
  r.calls.push_back(call);
}

// Null makes Sheets call the plug-in directly again. A sheet already running keeps the host it
// copied.
void SetSheetHost(SheetHostFn host) {
  SheetRecorder& r = Recorder();
  std::lock_guard<std::mutex> g(r.lock);
  r.host = host;
}

// Swapping under the lock hands out each recorded call once. The page numbering carries on, so
// later handles do not repeat earlier ones.
std::vector<ComPropSheetCall> TakeComPropSheetCalls() {
  SheetRecorder& r = Recorder();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<ComPropSheetCall> out;
  out.swap(r.calls);
  return out;
}

// Searches the driver's dependent files in order; the first ".ini" with a usable entry under `key`
// wins. Returns the full path, or an empty string when there is none.
std::u16string FindDriverPluginFile(HANDLE printer, const char16_t* key) {
  DWORD needed = 0;
  // This call has no buffer and is there only to learn the size; `needed` stays 0 if the driver
  // cannot be queried.
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_3W)) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) return {};
  // The strings in `info` lie inside `buffer`, which therefore has to outlive the loop below.
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  if (!info->pDriverPath || !info->pDependentFiles) return {};
  std::u16string folder = FolderOf(info->pDriverPath);
  // The list is a run of null-terminated strings closed by an empty one. For "a.ini" the step is 5
  // + 1 = 6 characters, to the start of the next name.
  for (const WCHAR* p = info->pDependentFiles; *p; p += std::char_traits<char16_t>::length(p) + 1) {
    std::u16string file(p);
    if (!EndsWithIni(file)) continue;
    // A bare name needs the folder, since the profile functions look for a file without a path in
    // the Windows directory.
    if (file.find(u'\\') == std::u16string::npos) file = folder + file;
    WCHAR name[MAX_PATH] = {};
    DWORD n = GetPrivateProfileStringW(u"OEMFiles", key, u"", name, MAX_PATH, file.c_str());
    if (n == 0) continue;
    std::u16string plugin(name, n);
    // The entry is a file of the driver directory, never a path elsewhere.
    if (plugin.find_first_of(u"\\/:") != std::u16string::npos) continue;
    return folder + plugin;
  }
  return {};
}

CorePlugin::CorePlugin(PrintCore& core, HANDLE printer, HMODULE module)
    : core_(core), printer_(printer), module_(module) {}

CorePlugin::~CorePlugin() { Detach(); }

std::unique_ptr<CorePlugin> CorePlugin::LoadUserInterface(PrintCore& core, HANDLE printer, HRESULT* hr,
                                                          DWORD* error) {
  void* ui = nullptr;
  HMODULE module = printcore::LoadAttachedPlugin(core, printer, u"OEMConfigFile1", CLSID_OEMUI, IID_IPrintOemUI2,
                                                 &ui, hr, error);
  if (!module) return nullptr;
  std::unique_ptr<CorePlugin> plugin(new CorePlugin(core, printer, module));
  // Takes over the reference LoadAttachedPlugin returned, without another AddRef; Detach releases
  // it.
  plugin->ui_ = static_cast<IPrintOemUI2*>(ui);
  return plugin;
}

// The order matters: the core lets go first, then this object's reference, and the module last,
// because Release runs code inside it. A second call is harmless, and a module that refused to
// unload is asked again.
void CorePlugin::Detach() {
  if (ui_) {
    core_.Detach();
    ui_->Release();
    ui_ = nullptr;
  }
  if (module_ && printcore::FreePluginModule(module_)) module_ = nullptr;
}

namespace printcore {

// A module without the export is freed at once; any answer other than S_OK leaves it loaded and
// returns false.
bool FreePluginModule(HMODULE module) {
  auto canUnload = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
  if (canUnload && canUnload() != S_OK) return false;
  FreeLibrary(module);
  return true;
}

// Either `hr` or `error` tells why it failed: a loader failure sets `error` and leaves `hr` at
// E_FAIL, while a failure of the factory leaves `error` at ERROR_SUCCESS.
HMODULE CreatePluginObject(HANDLE printer, const char16_t* key, REFCLSID clsid, REFIID iid, void** out, HRESULT* hr,
                           DWORD* error) {
  HRESULT ignoredHr;
  DWORD ignoredError;
  if (!hr) hr = &ignoredHr;
  if (!error) error = &ignoredError;
  *hr = E_FAIL;
  *error = ERROR_SUCCESS;
  *out = nullptr;
  std::u16string path = FindDriverPluginFile(printer, key);
  if (path.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    *error = GetLastError();
    return nullptr;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) {
    *error = GetLastError();
    // Comes after GetLastError is read, since FreeLibrary may overwrite the thread's last error.
    FreeLibrary(module);
    return nullptr;
  }
  IClassFactory* factory = nullptr;
  *hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(*hr) && factory) {
    *hr = factory->CreateInstance(nullptr, iid, out);
    // The factory's code is in the module, so its reference has to go before the module can be
    // freed.
    factory->Release();
  }
  if (FAILED(*hr) || !*out) {
    // A success code without an object would look like success to the caller, so it becomes a
    // failure.
    if (SUCCEEDED(*hr)) *hr = E_NOINTERFACE;
    *out = nullptr;
    FreeLibrary(module);
    return nullptr;
  }
  return module;
}

HMODULE LoadAttachedPlugin(PrintCore& core, HANDLE printer, const char16_t* key, REFCLSID clsid, REFIID iid,
                           void** out, HRESULT* hr, DWORD* error) {
  HRESULT ignoredHr;
  if (!hr) hr = &ignoredHr;
  *out = nullptr;
  IUnknown* instance = nullptr;
  HMODULE module = CreatePluginObject(printer, key, clsid, IID_IUnknown, reinterpret_cast<void**>(&instance), hr, error);
  if (!module) return nullptr;
  void* wanted = nullptr;
  if (FAILED(instance->QueryInterface(iid, &wanted))) wanted = nullptr;
  *hr = core.Attach(instance);
  // Drops the reference from creation; `wanted` carries its own from QueryInterface.
  instance->Release();
  if (FAILED(*hr) || !wanted) {
    if (SUCCEEDED(*hr)) *hr = E_NOINTERFACE;
    if (wanted) {
      core.Detach();
      static_cast<IUnknown*>(wanted)->Release();
    }
    FreePluginModule(module);
    return nullptr;
  }
  *out = wanted;
  return module;
}

}  // namespace printcore

// Brings the core's device mode up to date, fills the structures in `call`, then either runs the
// plug-in once or gives the host a callable to drive it with.
HRESULT CorePlugin::Sheets(bool document, SheetCall& call) {
  if (!ui_) return E_FAIL;
  // A sheet the host shows edits the core's device mode (directly or
  // through the core's helper); unless it is closed with OK, the settings
  // are put back as they were before it.
  SheetHostFn host;
  {
    // The host is copied out and the lock dropped before it runs. RecordComPropSheet takes the
    // same non-recursive mutex, so holding it would deadlock when the plug-in adds a page.
    SheetRecorder& r = Recorder();
    std::lock_guard<std::mutex> g(r.lock);
    host = r.host;
  }
  bool hosted = host && call.show && call.reason == PROPSHEETUI_REASON_INIT;
  std::vector<BYTE> before;
  // Copied before the conversion and merge below, so cancelling undoes those as well.
  if (hosted) before = core_.CurrentDevmode();
  std::vector<BYTE>& dm = core_.CurrentDevmode();
  // The sheet edits the whole device mode, the plug-in's part included: a
  // device mode made before the plug-in was loaded first gets that part.
  if (dm.size() >= sizeof(DEVMODEW) && core_.Plugin().privateSize) {
    // The plug-in's part begins after the public and core parts. With sizes of 220 and 100 that is
    // byte 320: a device mode of 320 bytes is converted, one of 400 is left alone.
    const auto* pub = reinterpret_cast<const DEVMODEW*>(dm.data());
    std::vector<BYTE> full;
    // Converted in place where the buffer has room (a device mode put back
    // after a cancelled sheet keeps its converted size): a plug-in still
    // holding the earlier sheet's pointer then reads live memory.
    if (size_t(pub->dmSize) + core_.PrivateSize() >= dm.size() && SUCCEEDED(core_.ConvertDevmode(pub, dm.size(), &full))) {
      if (dm.capacity() >= full.size())
        dm.assign(full.begin(), full.end());
      else
        dm = std::move(full);
    }
  }
  // As the core does before a sheet opens: the device mode is merged into
  // the printer's default, so the plug-in's merge runs (its first-use
  // settings are applied and cleared there, not in the next session, which
  // would put them over what the sheet stored).
  if (call.reason == PROPSHEETUI_REASON_INIT && dm.size() >= sizeof(DEVMODEW)) {
    // Built apart, so a failure of either step leaves the current device mode untouched.
    std::vector<BYTE> merged;
    if (SUCCEEDED(core_.DefaultDevmode(&merged)) &&
        SUCCEEDED(core_.MergeDevmode(reinterpret_cast<const DEVMODEW*>(dm.data()), dm.size(), &merged))) {
      if (dm.capacity() >= merged.size())
        dm.assign(merged.begin(), merged.end());
      else
        dm = std::move(merged);
    }
  }
  // Filled only now because the steps above may reallocate the device mode, which would leave
  // earlier pointers into it dangling.
  call.param = OEMUIPSPARAM{};
  call.param.cbSize = sizeof(OEMUIPSPARAM);
  call.param.poemuiobj = core_.UiObject();
  call.param.hPrinter = printer_;
  call.param.pPublicDM = dm.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(dm.data());
  if (call.param.pPublicDM) {
    size_t at = size_t(call.param.pPublicDM->dmSize) + core_.PrivateSize();
    // pOEMDM stays null when the device mode ends before the plug-in's part.
    if (at < dm.size()) call.param.pOEMDM = dm.data() + at;
  }
  call.param.dwFlags = call.flags;
  call.info = PROPSHEETUI_INFO{};
  call.info.cbSize = sizeof(PROPSHEETUI_INFO);
  call.info.Version = call.version;
  call.info.Reason = call.reason;
  // Not a real sheet handle; RecordComPropSheet only notes it.
  call.info.hComPropSheet = reinterpret_cast<HANDLE>(uintptr_t{0x5e7});
  call.info.pfnComPropSheet = &RecordComPropSheet;
  // Points into `call` itself, so `call` must stay alive and in place while the plug-in uses the
  // structure.
  call.info.lParamInit = reinterpret_cast<LPARAM>(&call.param);
  call.sheetResult = -2;
  IPrintOemUI2* ui = ui_;
  // The host can call this repeatedly with different reasons, and Reason is updated each time. It
  // holds `call` by reference, so it must not be used after Sheets returns.
  auto plugin = [ui, document, &call](WORD reason, LPARAM lParam) {
    call.info.Reason = reason;
    return document ? ui->DocumentPropertySheets(&call.info, lParam) : ui->DevicePropertySheets(&call.info, lParam);
  };
  if (hosted) {
    SheetHostRun run;
    run.document = document;
    run.call = &call;
    run.plugin = plugin;
    HRESULT hr = host(run);
    // Anything but 1 restores the settings, including the -2 set above when the host reports no
    // result, and whatever `hr` says.
    if (call.sheetResult != 1) core_.CurrentDevmode() = before;
    return hr;
  }
  // Without a host nothing is put back, so the plug-in's edits stay in the core's device mode.
  return plugin(call.reason, call.lParam);
}

HRESULT CorePlugin::DocumentPropertySheets(SheetCall& call) { return Sheets(true, call); }
HRESULT CorePlugin::DevicePropertySheets(SheetCall& call) { return Sheets(false, call); }

HRESULT CorePlugin::DeviceCapabilities(WORD capability, PVOID output, PDEVMODEW publicDevmode, PVOID privateDevmode,
                                       DWORD old, DWORD* result) {
  if (!ui_) return E_FAIL;
  WCHAR name[] = u"";
  return ui_->DeviceCapabilities(core_.UiObject(), printer_, name, capability, output, publicDevmode,
                                 privateDevmode, old, result);
}

// Like the other forwarding calls, answers E_FAIL once Detach has cleared the interface.
HRESULT CorePlugin::PrinterEvent(PWSTR printerName, INT event, DWORD flags, LPARAM lParam) {
  return ui_ ? ui_->PrinterEvent(printerName, event, flags, lParam) : E_FAIL;
}

HRESULT CorePlugin::QueryJobAttributes(PDEVMODEW devmode, DWORD level, LPBYTE attributes) {
  return ui_ ? ui_->QueryJobAttributes(printer_, devmode, level, attributes) : E_FAIL;
}

// `count` goes in as the number of items and comes back as whatever the plug-in left there, even
// on failure. A null `count` passes 0.
HRESULT CorePlugin::CommonUIProp(DWORD mode, POPTITEM items, DWORD* count) {
  if (!ui_) return E_FAIL;
  OEMCUIPPARAM param{};
  param.cbSize = sizeof(OEMCUIPPARAM);
  param.poemuiobj = core_.UiObject();
  param.hPrinter = printer_;
  param.pOEMOptItems = items;
  param.cOEMOptItems = count ? *count : 0;
  HRESULT hr = ui_->CommonUIProp(mode, &param);
  if (count) *count = param.cOEMOptItems;
  return hr;
}

HRESULT CorePlugin::HideStandardUI(DWORD mode) { return ui_ ? ui_->HideStandardUI(mode) : E_FAIL; }

HRESULT CorePlugin::DocumentEvent(HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out, PINT result) {
  return ui_ ? ui_->DocumentEvent(printer_, dc, escape, cbIn, in, cbOut, out, result) : E_FAIL;
}

}  // namespace Stand
