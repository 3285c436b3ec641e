// The device-configuration query: asks the printer which options are
// installed and how its trays are loaded, and sets the matching features
// through the data-manager facade. One object serves one query.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdcInterface.h"
#include "model/IDataMgr.h"

namespace Qvpf {

class CADCInfomationControl {
 public:
  // Modes of Execute.
  static constexpr WORD kInteractive = 1;
  static constexpr WORD kAddressLookup = 2;
  static constexpr WORD kAutomatic = 3;

  CADCInfomationControl(HWND owner, IDataMgr* data) : data_(data), owner_(owner) {}
  virtual ~CADCInfomationControl();
  CADCInfomationControl(const CADCInfomationControl&) = delete;
  CADCInfomationControl& operator=(const CADCInfomationControl&) = delete;

  // 0 (applied) or 8 success, 1 a failure found here, else the source's code.
  virtual LONG Execute(WORD mode, std::string& address);
  virtual void QueryAndReport(std::string& address);
  virtual bool ReadBackAddress(LONG result);
  virtual bool ApplyAnswers();

  LONG QueryAtAddress(const std::string& address, const std::string& community);
  bool IsLocalPort();
  bool LaunchLocalStatusMonitor();

  // The answer rules.
  void ApplyInstallableOptionAnswers(const std::list<std::string>& names);
  HRESULT CollectTrayPaper(std::map<std::string, std::string>& trays);
  HRESULT GetEffectiveValue(const std::string& name, std::string& value);
  bool IsOptionHidden(const std::string& feature, const std::string& option);
  bool FindOptionByCodeName(const std::string& feature, const std::string& deviceName, std::string& option);
  std::string PaperSizeFromTray(const InputTrayInfo& tray);
  std::string PaperTypeFromTray(const InputTrayInfo& tray);
  std::string PaperColorFromTray(const InputTrayInfo& tray);

  const std::map<std::string, std::string>& Answers() const { return answers_; }

 protected:
  bool PrepareQuery();
  LONG OpenQuerySession();
  void CloseSession();
  std::optional<std::string> Bool(const char* attribute);
  std::optional<LONG> Int(const char* attribute);
  std::string FirstDefault(const std::string& feature);
  void ApplyRow(const std::string& name);
  void RomVersionRule();
  void TrayCompositionRule();
  void FinisherRule();
  void PunchRule();
  void CreepRule(const std::string& feature, const char* attribute);
  std::string LookupNamed(const char* raw, const char* prefix, bool paperType);

  IDataMgr* data_;
  void* session_ = nullptr;
  HWND owner_;
  WORD languageId_ = 0;
  WORD mode_ = 0;
  std::string deviceDll_;
  std::string sysObjectId_;
  std::string queryDllPath_;
  std::string addResoDll_;
  std::string driverName_;
  std::string portName_;
  std::string networkAddress_;
  std::string communityName_;
  std::map<std::string, std::string> answers_;
  std::unique_ptr<CADCInterface> source_;
  bool local_ = false;
  bool localKnown_ = false;
  bool externalAddress_ = false;
  bool addressReadFailed_ = false;
  std::u16string stringLibraries_;
};

// Quotes one argument so that CommandLineToArgvW reads it back unchanged.
std::u16string QuoteArgument(const std::u16string& argument);

}  // namespace Qvpf
