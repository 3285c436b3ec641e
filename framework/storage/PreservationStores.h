// The store variants: each decides where a storage target keeps a value and
// answers false for the targets it does not serve.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/CurrentUserRegAccess.h"
#include "storage/DevicePortal.h"
#include "storage/Preservation.h"

namespace Qvpf {

// "OEMDM_MUST": the values live in the private device mode; target 2 keeps a
// favourite. Its layout is ordered by "*DMOrder:".
class CPreservation_Devmode : public CPreservation {
 public:
  bool ServesTarget(LONG target) const override { return target == kTargetFavorite; }
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;
  void SortLayout(std::vector<FeatureDataEntry>& entries) override;
  // The bound record holds the values, defaults included where it was made.
  bool TakesDefaultWhenUnread() const override { return false; }
};

// "PRINTERDATA": printer data under "DriverSettings", plus the job-account
// portal.
class CPreservation_PrinterData_PS : public CPreservation {
 public:
  ~CPreservation_PrinterData_PS() override = default;
  bool Save(HANDLE printer, LONG target) override;
  void Load(HANDLE printer, LONG target, LONG settingsKind) override;
  bool ServesTarget(LONG target) const override { return target == kTargetPrinterData; }
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;

  CDevicePortal& GetPortal() { return portal_; }

 private:
  CDevicePortal portal_;
};

// "EXTERNAL" + "DOC_PROPERTY": "UserInfo" in printer data (0) or the user's
// key (1).
class CPreservation_UserInfo_DocProp : public CPreservation {
 public:
  bool ServesTarget(LONG target) const override { return target == kTargetPrinterData || target == kTargetUser; }
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;
};

// "EXTERNAL" + "PRINTER_PROPERTY" or "POPUP": the user's "UserInfo" only.
class CPreservation_UserInfo_UserOnly : public CPreservation {
 public:
  bool ServesTarget(LONG target) const override { return target == kTargetUser; }
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;
};

// "OEMDM": "NonDev" in printer data, the user's key, a favourite or the
// document-property file.
class CPreservation_NonDev : public CPreservation {
 public:
  ~CPreservation_NonDev() override = default;
  void Load(HANDLE printer, LONG target, LONG settingsKind) override;
  bool ServesTarget(LONG target) const override;
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;
  // The user's values count only while "PrinterPreference" is "True";
  // otherwise the printer's values are read. Where a value is not here, one
  // kept under "UserInfo" (the same setting, described as per-user before)
  // is read in its place, the user's before the printer's.
  bool ReadUserValue(const std::u16string& subkey, const std::u16string& name, std::u16string& value) override;
  virtual void LoadUserSnapshot();

 private:
  bool ReadPrinterOrEarlier(const std::u16string& subkey, const std::u16string& name, std::u16string& value);
  // The user's values, read once a load.
  CUserValues snapshot_;
  bool snapshotRead_ = false;
};

// "TEMPORARY": memory only; unread values take their defaults.
class CPreservation_Temp : public CPreservation {
 public:
  bool ServesTarget(LONG target) const override { return target == kTargetPrinterData; }
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;
};

// "EXTERNAL_PRINTERDATA": the device settings, written by the device side
// into printer data and by the user into the user's key; the later change
// stamp decides which side a read answers.
class CPreservation_UserDriverSettings : public CPreservation {
 public:
  explicit CPreservation_UserDriverSettings(bool deviceOptions);
  ~CPreservation_UserDriverSettings() override = default;
  HRESULT SetValue(BYTE* buffer, const std::string& name, const std::string& value) override;
  bool Save(HANDLE printer, LONG target) override;
  void Load(HANDLE printer, LONG target, LONG settingsKind) override;
  bool ServesTarget(LONG target) const override { return target == kTargetDeviceSettings; }
  bool WriteStoredValue(LONG target, const std::string& name, const std::string& value) override;
  bool ReadStoredValue(LONG target, const std::string& name, std::string& value) override;

  const SYSTEMTIME& GetChangeStamp() const { return stamp_; }
  bool GetPreferUser() const { return preferUser_ != 0; }
  bool GetPrinterWritable() const { return printerWritable_ != 0; }
  const std::u16string& GetOwnKeyPath() const { return ownKeyPath_; }
  // The name whose value under "DriverSettings" stands for `name`: tray
  // features are renumbered on some models.
  std::string GetParentName(const std::string& name);

 private:
  bool ReadPlain(const std::string& name, const std::string& parent, std::string& value);
  bool WritesPrinter() const;

  SYSTEMTIME stamp_{};
  BYTE preferUser_ = 0;
  BYTE printerWritable_ = 1;
  std::u16string ownKeyPath_;
};

// The description's "*ModelID:" number; 0 when absent or unreadable.
DWORD GetDescriptionModelId(CDeviceDescription_PlugIn* description);

}  // namespace Qvpf
