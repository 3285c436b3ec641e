// The printer folder's "Printing Preferences" and "Printer Properties": the
// print core of the printer's driver loads the plug-in, the sheet host shows
// its sheet, and what the user accepts is stored here, by the platform, as
// the printer folder stores it.
#include "stand/printui.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "win/compstui.h"
#include "win/devmode.h"
#include "win/spool.h"
#include "win/ui.h"

namespace Stand::PrinterUi {

namespace {

constexpr DWORD kUserDefault = 0x40;   // DM_USER_DEFAULT
constexpr DWORD kNoPermission = 0x01;  // DPS_NOPERMISSION

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// The spooler's answer of a GetPrinterW level, sized by the two-call rule.
bool PrinterInfo(HANDLE printer, DWORD level, std::vector<BYTE>* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD needed = 0;
    if (GetPrinterW(printer, level, out->empty() ? nullptr : out->data(), DWORD(out->size()), &needed)) return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
    out->assign(needed, 0);
  }
  return false;
}

// A stored device mode's bytes, never past the spooler's answer.
std::vector<BYTE> StoredDevmode(HANDLE printer, DWORD level) {
  std::vector<BYTE> info;
  if (!PrinterInfo(printer, level, &info) || info.empty()) return {};
  const DEVMODEW* dm = level == 9 ? reinterpret_cast<const PRINTER_INFO_9W*>(info.data())->pDevMode
                                  : reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (!dm) return {};
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  const BYTE* end = info.data() + info.size();
  if (p < info.data() || p >= end || size_t(end - p) < offsetof(DEVMODEW, dmFields)) return {};
  size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
  if (size > size_t(end - p)) return {};
  return std::vector<BYTE>(p, p + size);
}

// The printer with its core and the driver's plug-in.
struct Opened {
  HANDLE printer = nullptr;
  bool administer = false;
  std::unique_ptr<PrintCore> core;
  std::unique_ptr<CorePlugin> plugin;
  ~Opened() {
    plugin.reset();
    core.reset();
    if (printer) ClosePrinter(printer);
  }
};

DWORD Open(const std::u16string& name, bool administer, Opened* o) {
  std::u16string n = name;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (administer && OpenPrinterW(n.data(), &o->printer, &all)) {
    o->administer = true;
  } else {
    DWORD e = GetLastError();
    o->printer = nullptr;
    if (administer && e != ERROR_ACCESS_DENIED) return e;
    if (!OpenPrinterW(n.data(), &o->printer, &use)) {
      o->printer = nullptr;
      return GetLastError();
    }
  }
  std::vector<BYTE> info;
  DWORD needed = 0;
  if (!GetPrinterDriverW(o->printer, nullptr, 2, nullptr, 0, &needed) && needed >= sizeof(DRIVER_INFO_2W)) {
    info.assign(needed, 0);
    if (!GetPrinterDriverW(o->printer, nullptr, 2, info.data(), needed, &needed)) info.clear();
  }
  if (info.empty()) return ERROR_UNKNOWN_PRINTER_DRIVER;
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  std::string host, error;
  DWORD e = 0;
  if (!driver->pDataFile || !ToHostPath(driver->pDataFile, &host, &e)) return ERROR_FILE_NOT_FOUND;
  // A PPD-style description is the PostScript core's, anything else the
  // host-based core's.
  const CoreKind kind = EndsWithNoCase(host, ".ppd") ? CoreKind::PostScript : CoreKind::HostBased;
  o->core = PrintCore::FromFile(kind, host, &error);
  if (!o->core) return ERROR_INVALID_DATA;
  o->core->SetPrinter(o->printer, nullptr, name);
  HRESULT hr = S_OK;
  DWORD loadError = 0;
  o->plugin = CorePlugin::LoadUserInterface(*o->core, o->printer, &hr, &loadError);
  if (!o->plugin) return loadError ? loadError : ERROR_MOD_NOT_FOUND;
  return ERROR_SUCCESS;
}

// The device mode the sheet starts from: the stored one of the first level
// the core can read (a stale or foreign one through its conversion), else
// the core's defaults.
std::vector<BYTE> StartDevmode(Opened& o, std::initializer_list<DWORD> levels) {
  for (DWORD level : levels) {
    std::vector<BYTE> stored = StoredDevmode(o.printer, level), out;
    if (!stored.empty() &&
        SUCCEEDED(o.core->ConvertDevmode(reinterpret_cast<const DEVMODEW*>(stored.data()), stored.size(), &out)))
      return out;
  }
  std::vector<BYTE> out;
  o.core->DefaultDevmode(&out);
  return out;
}

// The device mode the sheet left, as the driver validates it before it is
// stored: whole, carrying this core's part, and converted by the core and
// the plug-in without complaint. Empty when refused.
std::vector<BYTE> Validated(PrintCore& core) {
  const std::vector<BYTE>& dm = core.CurrentDevmode();
  if (dm.size() < offsetof(DEVMODEW, dmFields) + 4) return {};
  const auto* pub = reinterpret_cast<const DEVMODEW*>(dm.data());
  const size_t size = size_t(pub->dmSize) + pub->dmDriverExtra;
  if (pub->dmSize < offsetof(DEVMODEW, dmFields) + 4 || size > dm.size()) return {};
  std::vector<BYTE> out(dm.begin(), dm.begin() + std::ptrdiff_t(size));
  std::vector<BYTE> copy = out, converted;
  if (FAILED(core.TakePublicFields(reinterpret_cast<DEVMODEW*>(copy.data()), copy.size())) ||
      FAILED(core.ConvertDevmode(pub, size, &converted)))
    return {};
  return out;
}

std::u16string PrinterDisplayName(HANDLE printer, const std::u16string& fallback) {
  std::vector<BYTE> info;
  if (!PrinterInfo(printer, 2, &info) || info.size() < sizeof(PRINTER_INFO_2W)) return fallback;
  LPWSTR p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPrinterName;
  return p ? std::u16string(p) : fallback;
}

void Refuse(const std::u16string& caption, const std::u16string& printer, SheetOutcome* outcome) {
  outcome->refused = true;
  const std::u16string text = u"The settings were not saved: the driver of \"" + printer +
                              u"\" does not accept them. The settings saved before stay in use.";
  MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

DWORD RunSheet(bool document, HWND owner, const std::u16string& printerName, SheetOutcome* outcome) {
  SheetOutcome ignored;
  if (!outcome) outcome = &ignored;
  *outcome = SheetOutcome{};
  Opened o;
  if (DWORD e = Open(printerName, !document, &o)) return e;
  const std::u16string name = PrinterDisplayName(o.printer, printerName);
  const std::u16string caption = name + (document ? u" Printing Preferences" : u" Properties");
  o.core->CurrentDevmode() = document ? StartDevmode(o, {9, 2}) : StartDevmode(o, {2});
  outcome->readOnly = !document && !o.administer;

  SheetCall call;
  call.reason = PROPSHEETUI_REASON_INIT;
  call.owner = owner;
  call.flags = document ? kUserDefault : (o.administer ? 0 : kNoPermission);
  call.accepted = [&](bool, HRESULT taken) {
    // A user without the right changes nothing; the plug-in showed the
    // sheet read-only.
    if (outcome->readOnly) return;
    std::vector<BYTE> dm = SUCCEEDED(taken) ? Validated(*o.core) : std::vector<BYTE>();
    if (dm.empty()) {
      Refuse(caption, name, outcome);
      return;
    }
    BOOL stored;
    if (document) {
      PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(dm.data())};
      stored = SetPrinterW(o.printer, 9, reinterpret_cast<BYTE*>(&info), 0);
    } else {
      std::vector<BYTE> info;
      stored = PrinterInfo(o.printer, 2, &info) && info.size() >= sizeof(PRINTER_INFO_2W);
      if (stored) {
        reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = reinterpret_cast<DEVMODEW*>(dm.data());
        stored = SetPrinterW(o.printer, 2, info.data(), 0);
      }
    }
    if (!stored) {
      const std::u16string text = u"The settings of \"" + name + u"\" could not be saved.";
      MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    ++outcome->stores;
    outcome->stored = std::move(dm);
  };
  HRESULT hr = document ? o.plugin->DocumentPropertySheets(call) : o.plugin->DevicePropertySheets(call);
  outcome->sheetResult = call.sheetResult;
  if (call.sheetResult == -2) return FAILED(hr) ? DWORD(ERROR_INVALID_FUNCTION) : DWORD(ERROR_INVALID_DATA);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD PrintingPreferences(HWND owner, const std::u16string& printerName, SheetOutcome* outcome) {
  return RunSheet(true, owner, printerName, outcome);
}

DWORD PrinterProperties(HWND owner, const std::u16string& printerName, SheetOutcome* outcome) {
  return RunSheet(false, owner, printerName, outcome);
}

}  // namespace Stand::PrinterUi
