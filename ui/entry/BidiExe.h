// The outside program that talks with the device both ways: what it finds
// in the printer's per-user key ("Printer Bidi"), the count of open
// document sheets it may read, and its start.
#pragma once

#include <string>

#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

inline constexpr const char16_t* kBidiSubKey = u"Printer Bidi";
inline constexpr LONG kBidiPollingInterval = 10;
inline constexpr LONG kBidiHelpTopic = 11250;

class CBidiExe {
 public:
  virtual ~CBidiExe() = default;
  // Printer name and program path ("*BidiEXE:" in the description folder).
  bool Init(IDataMgr* data);
  // Starts the program with the quoted printer name, " -u" when updating.
  virtual bool Run(bool update);

  const std::u16string& PrinterName() const { return printerName_; }
  const std::u16string& ProgramPath() const { return programPath_; }

 private:
  HANDLE printer_ = nullptr;
  std::u16string printerName_;
  std::u16string programPath_;
};

// Writes the program's settings in order, stopping at the first failure.
bool WriteBidiSettings(HANDLE printer, const std::u16string& subkey, IDataMgr* data);
bool IncrementBidiReference(HANDLE printer, const std::u16string& subkey);
// False, writing nothing, when the count is missing or 0.
bool DecrementBidiReference(HANDLE printer, const std::u16string& subkey);

}  // namespace Qvpf
