// The framework's debug log: "DEBUG_LOG.txt" in the folder "DEBUG_LOG" at the
// root of the Windows drive, written only when section "Log", key "Log" of
// the driver's .cfg file is not 0. The key's bits choose what the device-mode
// traces write. A CLog is made on the stack for each group of lines.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

inline constexpr DWORD kLogPublicDevmode = 0x1;
inline constexpr DWORD kLogDevmodeFields = 0x2;
inline constexpr DWORD kLogPrivateDevmode = 0x4;
inline constexpr DWORD kLogMerge = 0x1000000;
inline constexpr DWORD kLogConvert = 0x2000000;
inline constexpr DWORD kLogDocumentPropertySheets = 0x4000000;
// The render plug-in's traces share the flag word.
inline constexpr DWORD kLogRenderMerge = 0x10000;
inline constexpr DWORD kLogRenderConvert = 0x20000;
inline constexpr DWORD kLogEnablePdev = 0x40000;
inline constexpr DWORD kLogStartDoc = 0x100000;
inline constexpr DWORD kLogStartPage = 0x200000;

// The .cfg file the log reads its switch from; the first device-mode handler
// of the process records it. Only an empty path is replaced.
void SetLogSettingsFile(const std::u16string& path);
std::u16string GetLogSettingsFile();

// The flags read by the first CLog of the process (0 before).
DWORD GetLogFlags();

class CLog : public std::ostream {
 public:
  CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;
  ~CLog() override;

 private:
  std::streambuf* previous_ = nullptr;
};

// Reads the switch and opens the file; the first call of the process only.
void OpenLogFile();
// With a trailing backslash; empty when the folder can be neither found nor
// made (then nothing is logged).
std::u16string GetLogFolder();
// Such as "C:\"; empty when the Windows folder cannot be had.
std::u16string GetWindowsDriveRoot();

// A field line: the name padded to 25 characters, "=  ", the value.
void LogField(std::ostream& out, const char* name, const std::string& value);

void LogPublicDevmode(std::ostream& out, const DEVMODEW* devmode);
void LogDevmodeFields(std::ostream& out, const DEVMODEW* devmode);

// Where the private dump reads its settings: the plug-in device model or the
// device-model manager.
class IPrivateSettingsSource {
 public:
  virtual ~IPrivateSettingsSource() = default;
  // The feature's "DefaultOption" attribute as text.
  virtual bool GetDefaultOption(const std::string& feature, std::string& option) = 0;
  virtual bool GetOption(const std::string& feature, std::string& option) = 0;
};

void LogPrivateDevmode(std::ostream& out, IPrivateSettingsSource& source);
void LogPrivateDevmodeUI(std::ostream& out, IDeviceModelMgr& manager);
// The source LogPrivateDevmodeUI reads, for callers that hand a source on.
std::unique_ptr<IPrivateSettingsSource> MakeManagerSettingsSource(IDeviceModelMgr& manager);

}  // namespace Qvpf

namespace Qvpf {

// One device-mode event of the user interface: when `eventBit` is set in the
// flags, the trace line and then the dumps that bits 0 to 2 select (the
// private dump only with a source).
void LogDevmodeEvent(DWORD eventBit, const char* traceLine, const DEVMODEW* devmode,
                     IPrivateSettingsSource* privateSource);

}  // namespace Qvpf
