// The owner of the nine settings stores of one plug-in device model. Each
// feature of the description lives in exactly one store, chosen by its
// "*OEMDataType:", "*Featuretype:" and "*FeatureProperty:" keywords; value
// requests ask the stores in index order, and a save or load of a settings
// kind gives each store its storage target from a fixed table.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "storage/Preservation.h"
#include "windows.h"

namespace Qvpf {

class CDeviceDescription_PlugIn;

// Store indexes.
inline constexpr LONG kStoreDevmode = 0;
inline constexpr LONG kStorePrinterData = 1;
inline constexpr LONG kStoreDocProp = 2;
inline constexpr LONG kStorePrinterProperty = 3;
inline constexpr LONG kStorePopup = 4;
inline constexpr LONG kStoreNonDev = 5;
inline constexpr LONG kStoreTemp = 6;
inline constexpr LONG kStoreDeviceOptions = 7;
inline constexpr LONG kStoreDeviceCommunication = 8;
inline constexpr LONG kStoreCount = 9;

// The private device-mode header in front of the store's value area
// (kPrivateHeaderSize of devmode/PrivateDevmode.h).
inline constexpr LONG kPrivateDevmodeHeaderSize = 28;

// One row of the storage-kind table; an empty text is not compared.
struct StorageKind {
  const char* dataType;
  const char* featureType;
  const char* featureProperty;
};
const StorageKind& GetStorageKind(LONG storeIndex);

// Storage target of a store for a settings kind (kTarget* of Preservation.h).
LONG GetSaveTarget(LONG storeIndex, LONG settingsKind);
LONG GetLoadTarget(LONG storeIndex, LONG settingsKind);

// A value buffer given to a store; owned or borrowed.
class CPreservingMemory {
 public:
  CPreservingMemory() = default;
  CPreservingMemory(const CPreservingMemory&) = delete;
  CPreservingMemory& operator=(const CPreservingMemory&) = delete;
  virtual ~CPreservingMemory() { Release(); }
  virtual void Release();

  // Allocates `size` zeroed bytes, owned; false when out of memory.
  bool Allocate(DWORD size);
  void Borrow(BYTE* buffer, DWORD size);

  BYTE* buffer = nullptr;
  DWORD size = 0;
  BYTE owns = 0;
};

class CPrinterDriverSettings {
 public:
  // `privateDevmode` is the driver's private part of a device mode (the
  // record with its 28-byte header); null binds none yet.
  CPrinterDriverSettings(CDeviceDescription_PlugIn* description, HANDLE printer, void* privateDevmode);
  CPrinterDriverSettings(const CPrinterDriverSettings&) = delete;
  CPrinterDriverSettings& operator=(const CPrinterDriverSettings&) = delete;
  virtual ~CPrinterDriverSettings();

  // Rebinds the device-mode store to another private device mode; null
  // changes nothing.
  virtual void AttachPrivateDevmode(void* privateDevmode);

  // The value as bytes (kept as hex text). E_OUTOFMEMORY with the needed
  // size in *size when the buffer is too small; E_FAIL for a value that is
  // not hex or a feature no store holds.
  virtual HRESULT GetBinaryValue(const std::string& feature, BYTE* buffer, DWORD* size);
  // A null device mode means the bound private device mode and the stores'
  // own buffers; otherwise `devmode` is the whole public device mode of
  // `size` bytes whose private part the device-mode store reads.
  virtual HRESULT GetValue(const DEVMODEW* devmode, DWORD size, const std::string& feature, std::string& value);
  // The same read, from `store` when the tables are still as `tables` says
  // (TablesStamp): the first store whose table holds the feature, so the
  // stores before it answer nothing for it; both are set on the way (a
  // negative store: not known yet).
  HRESULT GetValue(const DEVMODEW* devmode, DWORD size, const std::string& feature, std::string& value,
                   LONG& store, uint64_t& tables);
  // Moves on whenever a store's table gains or loses names.
  uint64_t TablesStamp() const;
  virtual HRESULT SetBinaryValue(const std::string& feature, const BYTE* data, DWORD size);
  virtual HRESULT SetValue(DEVMODEW* devmode, DWORD size, const std::string& feature, const std::string& value);

  // Settings kinds 0 to 7; see the target tables. False when a write to a
  // target a store serves failed.
  virtual bool SaveSettings(HANDLE printer, LONG settingsKind);
  virtual bool LoadSettings(HANDLE printer, LONG settingsKind);

  // The store's value state of the feature; 3 (not loaded) for an index
  // outside 0 to 8.
  virtual LONG GetStoredValueState(LONG storeIndex, const std::string& feature);

  // Where store `storeIndex` keeps its values for `devmode`: true with
  // `out` untouched for the store's own buffer (null devmode or a store
  // other than 0); for store 0, the private value area of the device mode,
  // or false when it is too small or has no private part.
  virtual bool GetStoreBuffer(const DEVMODEW* devmode, DWORD size, LONG storeIndex, BYTE*& out);

  CPreservation* GetStore(LONG storeIndex) const;

 private:
  void InitStores(CDeviceDescription_PlugIn* description, HANDLE printer);
  HRESULT GetValueFrom(LONG first, const DEVMODEW* devmode, DWORD size, const std::string& feature,
                       std::string& value);
  void PassNamedStrings(bool withPreference);
  // Gives the device mode a registered document-property file when the one
  // it names is missing or refused.
  void EnsureDocPropFile(HANDLE printer);

  std::array<std::unique_ptr<CPreservation>, kStoreCount> stores_;
  std::array<CPreservingMemory, kStoreCount> buffers_;
  // The last private record attached was too short for the layout.
  bool devmodeRefused_ = false;
};

}  // namespace Qvpf
