// One installed printer as the host sees it: its spooler handle, its driver
// and the print core that reads the driver's core description.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stand/printcore.h"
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
  // Opens the printer and reads its core description; throws Failure.
  explicit PrinterSession(const std::string& printerName);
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

  // The per-user device mode (level 9), as printing preferences keep it.
  void StoreUserDevmode(std::vector<BYTE>& devmode);
  // Drops it; false when there was none.
  bool DropUserDevmode();

 private:
  std::vector<BYTE> StoredDevmode(DWORD level, bool* present = nullptr);

  std::string name_;
  std::u16string wideName_;
  HANDLE printer_ = nullptr;
  std::string driverName_;
  std::unique_ptr<Stand::PrintCore> core_;
};

// True when a printer of that name is installed.
bool PrinterExists(const std::string& printerName);

}  // namespace QvHost
