// One installed printer as the host sees it: its spooler handle, its driver,
// the print core that reads the driver's core description and the
// user-interface plug-in the core loads from the driver.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SettingsAccess.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "win/spool.h"

namespace QvHost {

// A command that cannot be carried out; the text goes to stderr.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "0x80070057"
std::string HrText(HRESULT hr);
// A text the user typed, fit to be echoed: control characters escaped and
// long texts cut.
std::string Echo(const std::string& s);
// "error 5: Access is denied."
std::string ErrorText(DWORD error);

// Where the settings a command starts from came from.
enum class DevmodeSource { User, Printer, Core };
const char* DescribeSource(DevmodeSource source);

class PrinterSession {
 public:
  // Opens the printer, reads its core description and lets the core load
  // the driver's plug-in; throws Failure. `administer` opens the printer
  // with the access that changing its defaults needs.
  explicit PrinterSession(const std::string& printerName, bool administer = false);
  ~PrinterSession();
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& DriverName() const { return driverName_; }
  Stand::PrintCore& Core() { return *core_; }
  IPrintCoreHelper& Helper() { return *core_->Helper(); }

  // The settings this user prints with, as a full device mode of the core:
  // the per-user device mode if set, else the printer's, else the core's
  // defaults. A stored device mode goes through the core's conversion, so a
  // stale or foreign one still gives a valid device mode; one that fails its
  // checks is passed over and named in *damaged ("per-user settings").
  std::vector<BYTE> LoadDevmode(DevmodeSource* source, std::string* damaged = nullptr);

  // Opens the settings as the plug-in's document sheet does, over `devmode`
  // (which becomes the core's current device mode), and loads the settings
  // of `kind` (2 this user's, 1 the printer's defaults) from the stores.
  // Throws Failure when the plug-in opens no sheet.
  Qvpf::IDataMgr& OpenSettings(std::vector<BYTE> devmode, LONG kind);
  // The device mode the open settings read and write.
  std::vector<BYTE>& Devmode() { return core_->CurrentDevmode(); }
  // The core takes the public part of the open settings' device mode, which
  // the plug-in wrote to, into its settings, and the fields become what the
  // core keeps. In place, so the open sheet's pointers stay valid.
  HRESULT ValidateDevmode();
  HANDLE Printer() const { return printer_; }
  // What the spooler tells the driver once a printer is installed.
  HRESULT InitializePrinter() { return plugin_->PrinterEvent(wideName_.data(), PRINTER_EVENT_INITIALIZE, 0, 0); }

  // The printer's defaults: its device mode, else the core's defaults.
  std::vector<BYTE> LoadPrinterDevmode(DevmodeSource* source, std::string* damaged = nullptr);

  // The per-user device mode (level 9), as printing preferences keep it.
  void StoreUserDevmode(std::vector<BYTE>& devmode);
  // The printer's default device mode (level 2); needs `administer`.
  void StorePrinterDevmode(std::vector<BYTE>& devmode);
  // Drops it; false when there was none.
  bool DropUserDevmode();
  // Of `features`, those whose value this user keeps in the registry beside
  // the device mode (the plug-in's per-user stores, the device settings'
  // user side among them); with `drop` they are deleted, so the printer's
  // values show through again, and with `all` this user's change stamps go
  // too (a full reset).
  std::vector<std::string> UserStoredFeatures(const std::vector<std::string>& features, bool drop = false,
                                              bool all = false);

 private:
  std::vector<BYTE> StoredDevmode(DWORD level, bool* present = nullptr);
  std::vector<BYTE> Load(bool user, DevmodeSource* source, std::string* damaged);

  std::string name_;
  std::u16string wideName_;
  HANDLE printer_ = nullptr;
  std::string driverName_;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  std::unique_ptr<Stand::SheetCall> sheet_;
  Qvpf::IQvSettingsAccess* access_ = nullptr;
};

// True when a printer of that name is installed.
bool PrinterExists(const std::string& printerName);

}  // namespace QvHost
