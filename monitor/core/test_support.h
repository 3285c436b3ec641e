// Test fixture of the monitor: a machine with printers of this driver and of
// another, the status-manager stand-in, the monitor initialised through the
// monitor host and fake ports.
#pragma once

#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/monitor.h"
#include "stand/testing.h"
#include "statmon.h"
#include "statusmgr/stand.h"

namespace StatmonTest {

inline constexpr const char16_t* kDriver = u"QV R900n for Pellaro T740/748 d PCL 6";
inline constexpr const char16_t* kLanguageMonitor =
    u"Tervaline Language Monitor for QV R900n for Pellaro T740/748 d PCL 6";
inline constexpr uint64_t kModelMask = 0x400ull << 32;

class MonitorTest : public Stand::MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs a printer with this driver (or another) on a port; by default
  // with bidirectional communication enabled.
  void InstallPrinter(const std::u16string& name, const std::u16string& port, bool ourDriver = true,
                      DWORD attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI);
  // A model key below the product key, with or without "Status Variables".
  void RegisterModel(const std::u16string& model, bool statusVariables);
  // OpenPortEx through the host; the port is added to the fake monitor first.
  Statmon::PortRecord* Open(const std::u16string& port, const std::u16string& printer = u"");
  // OpenPortEx of a port whose fake device the test added itself.
  Statmon::PortRecord* OpenAdded(const std::u16string& port, const std::u16string& printer = u"");
  // A link of a printer, bound to the stand-in.
  Statmon::PrinterLink* Link(Statmon::PortRecord* port, const std::u16string& printer);

  Stand::MonitorHost host_;
  std::vector<HANDLE> open_;
};

// The bytes of a variable's value ("" when it has none).
std::string ValueOf(Statmon::PortRecord* port, const char* name);
std::vector<DWORD> Words(Statmon::PortRecord* port, const char* name);
std::string Bytes(const std::vector<DWORD>& words);
// Stores a value and marks it changed.
void Put(Statmon::PortRecord* port, const char* name, const std::string& bytes);

}  // namespace StatmonTest
