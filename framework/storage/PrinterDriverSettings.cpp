#include "storage/PrinterDriverSettings.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "description/DxdAccess.h"
#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "storage/DocPropFile.h"
#include "storage/PreservationStores.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr StorageKind kKinds[kStoreCount] = {
    {"OEMDM_MUST", "", ""},
    {"PRINTERDATA", "", ""},
    {"EXTERNAL", "DOC_PROPERTY", ""},
    {"EXTERNAL", "PRINTER_PROPERTY", ""},
    {"EXTERNAL", "POPUP", ""},
    {"OEMDM", "", ""},
    {"TEMPORARY", "", ""},
    {"EXTERNAL_PRINTERDATA", "", "DEVICE_OPTIONS"},
    {"EXTERNAL_PRINTERDATA", "", "DEVICE_COMMUNICATION"},
};

constexpr LONG N = kStoreTargetNone;
// Rows: stores 0-8; columns: settings kinds 0-7.
constexpr LONG kSaveTargets[kStoreCount][8] = {
    {N, N, N, N, N, 2, N, N}, {0, N, N, N, N, N, N, N}, {N, 0, 1, 1, N, N, N, N},
    {1, N, N, N, N, N, N, N}, {N, N, N, N, 1, N, N, N}, {N, 0, 1, 4, N, 2, 4, N},
    {N, N, N, N, N, N, N, N}, {6, 6, 6, 6, 6, N, N, 6}, {6, 6, 6, 6, 6, N, N, 6},
};
// Columns: settings kinds 0-6 (7 loads like an unknown kind).
constexpr LONG kLoadTargets[kStoreCount][7] = {
    {N, N, N, N, N, 2, N}, {0, 0, 0, 0, 0, N, N}, {1, 0, 1, 1, 1, N, N},
    {1, 1, 1, 1, 1, N, N}, {1, 1, 1, 1, 1, N, N}, {N, 0, 1, 4, 4, 2, 4},
    {N, N, N, N, N, N, N}, {6, 6, 6, 6, 6, N, N}, {6, 6, 6, 6, 6, N, N},
};

DWORD ReadLe32(const BYTE* p) { return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24; }

}  // namespace

const StorageKind& GetStorageKind(LONG storeIndex) { return kKinds[storeIndex < 0 || storeIndex > 8 ? 0 : storeIndex]; }

LONG GetSaveTarget(LONG store, LONG kind) {
  if (store < 0 || store >= kStoreCount || kind < 0 || kind > 7) return kStoreTargetNone;
  return kSaveTargets[store][kind];
}

LONG GetLoadTarget(LONG store, LONG kind) {
  if (store < 0 || store >= kStoreCount || kind < 0 || kind > 6) return kStoreTargetNone;
  return kLoadTargets[store][kind];
}

// ---- buffers ----

void CPreservingMemory::Release() {
  if (owns) std::free(buffer);
  buffer = nullptr;
  size = 0;
  owns = 0;
}

bool CPreservingMemory::Allocate(DWORD bytes) {
  Release();
  // One byte at least, so that an empty layout still has a buffer to bind.
  buffer = static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1));
  if (!buffer) return false;
  size = bytes;
  owns = 1;
  return true;
}

void CPreservingMemory::Borrow(BYTE* data, DWORD bytes) {
  Release();
  buffer = data;
  size = bytes;
}

// ---- owner ----

CPrinterDriverSettings::CPrinterDriverSettings(CDeviceDescription_PlugIn* description, HANDLE printer,
                                               void* privateDevmode) {
  stores_[kStoreDevmode] = std::make_unique<CPreservation_Devmode>();
  stores_[kStorePrinterData] = std::make_unique<CPreservation_PrinterData_PS>();
  stores_[kStoreDocProp] = std::make_unique<CPreservation_UserInfo_DocProp>();
  stores_[kStorePrinterProperty] = std::make_unique<CPreservation_UserInfo_UserOnly>();
  stores_[kStorePopup] = std::make_unique<CPreservation_UserInfo_UserOnly>();
  stores_[kStoreNonDev] = std::make_unique<CPreservation_NonDev>();
  stores_[kStoreTemp] = std::make_unique<CPreservation_Temp>();
  stores_[kStoreDeviceOptions] = std::make_unique<CPreservation_UserDriverSettings>(true);
  stores_[kStoreDeviceCommunication] = std::make_unique<CPreservation_UserDriverSettings>(false);
  if (description) InitStores(description, printer);
  AttachPrivateDevmode(privateDevmode);
}

CPrinterDriverSettings::~CPrinterDriverSettings() {
  for (auto& store : stores_) {
    store->Clear();
    store.reset();
  }
  for (CPreservingMemory& b : buffers_) b.Release();
}

CPreservation* CPrinterDriverSettings::GetStore(LONG i) const {
  return i >= 0 && i < kStoreCount ? stores_[i].get() : nullptr;
}

void CPrinterDriverSettings::InitStores(CDeviceDescription_PlugIn* description, HANDLE printer) {
  // Every store checks its cached layout against the same identity: it is
  // read once for all of them.
  std::optional<DWORD> identity;
  if (printer) {
    DWORD id = 0;
    identity = GetPrinterDataDword(printer, u"", u"FeatureDataCache_ID", id) ? id : 0;
  }
  for (LONG i = 0; i < kStoreCount; ++i) {
    const StorageKind& k = kKinds[i];
    stores_[i]->SetCacheIdentity(identity);
    stores_[i]->Init(description, printer, k.dataType, k.featureType, k.featureProperty, true);
    stores_[i]->SetCacheIdentity(std::nullopt);
    if (i == 0) continue;
    const LONG size = stores_[i]->GetSize();
    if (buffers_[i].Allocate(static_cast<DWORD>(size < 0 ? 0 : size)))
      stores_[i]->SetMemory(buffers_[i].buffer, static_cast<LONG>(buffers_[i].size));
  }
  // Written after the blocks, so that a block is never taken as valid before
  // it has been written.
  if (!printer) return;
  const DWORD hash = description->GetHash();
  std::vector<BYTE> stored;
  if (GetPrinterDataBinary(printer, u"", u"FeatureDataCache_ID", stored) && stored.size() == 4 &&
      ReadLe32(stored.data()) == hash)
    return;
  const std::vector<BYTE> bytes{static_cast<BYTE>(hash), static_cast<BYTE>(hash >> 8), static_cast<BYTE>(hash >> 16),
                                static_cast<BYTE>(hash >> 24)};
  SetPrinterDataBinary(printer, u"", u"FeatureDataCache_ID", bytes);  // failing costs a rebuild next time
}

void CPrinterDriverSettings::AttachPrivateDevmode(void* privateDevmode) {
  if (!privateDevmode) return;
  CPreservation& store = *stores_[kStoreDevmode];
  const LONG size = store.GetSize();
  // A record shorter than this description's layout (made before a feature
  // was added, say) is not bound: its features read their defaults and sets
  // fail instead of writing past its end.
  const DWORD recordSize = ReadLe32(static_cast<const BYTE*>(privateDevmode));
  devmodeRefused_ = size < 0 || int64_t{recordSize} < int64_t{kPrivateDevmodeHeaderSize} + size;
  if (devmodeRefused_) {
    buffers_[kStoreDevmode].Release();
    store.DetachMemory();
    return;
  }
  BYTE* area = static_cast<BYTE*>(privateDevmode) + kPrivateDevmodeHeaderSize;
  buffers_[kStoreDevmode].Borrow(area, static_cast<DWORD>(size));
  store.SetMemory(area, size);
}

bool CPrinterDriverSettings::GetStoreBuffer(const DEVMODEW* devmode, DWORD size, LONG storeIndex, BYTE*& out) {
  if (!devmode || storeIndex != kStoreDevmode) return true;
  const int64_t need = int64_t{stores_[kStoreDevmode]->GetSize()} + kPrivateDevmodeHeaderSize;
  if (int64_t{size} <= need || size < offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD)) return false;
  // A device mode claiming more than the caller holds is not read at all.
  const int64_t end = int64_t{devmode->dmSize} + devmode->dmDriverExtra;
  if (end > size) return false;
  const BYTE* record = static_cast<const BYTE*>(LocatePrivateDevmode(devmode, GetCoreKind()));
  // The whole value area must lie inside the device mode.
  if (!record || (record - reinterpret_cast<const BYTE*>(devmode)) + need > end) return false;
  out = const_cast<BYTE*>(record) + kPrivateDevmodeHeaderSize;
  return true;
}

HRESULT CPrinterDriverSettings::GetValue(const DEVMODEW* devmode, DWORD size, const std::string& feature,
                                         std::string& value) {
  return GetValueFrom(0, devmode, size, feature, value);
}

uint64_t CPrinterDriverSettings::TablesStamp() const {
  uint64_t stamp = 0;
  for (const auto& store : stores_) stamp += store->GetFeatures().Changes();
  return stamp;
}

HRESULT CPrinterDriverSettings::GetValue(const DEVMODEW* devmode, DWORD size, const std::string& feature,
                                         std::string& value, LONG& store, uint64_t& tables) {
  // A value read again starts where the feature is instead of asking every
  // store before.
  const uint64_t now = TablesStamp();
  if (store < 0 || tables != now) {
    store = 0;
    while (store < kStoreCount && !stores_[store]->FindFeature(feature)) ++store;
    tables = now;
  }
  return GetValueFrom(store, devmode, size, feature, value);
}

HRESULT CPrinterDriverSettings::GetValueFrom(LONG first, const DEVMODEW* devmode, DWORD size,
                                             const std::string& feature, std::string& value) {
  for (LONG i = first; i < kStoreCount; ++i) {
    BYTE* buffer = nullptr;
    if (!GetStoreBuffer(devmode, size, i, buffer)) continue;
    if (i == kStoreDevmode && !devmode && devmodeRefused_) {
      // The refused record's features stand at their defaults.
      if (CFeatureOnDevmode* f = stores_[i]->FindFeature(feature)) {
        f->GetDefaultOptionText(value);
        return S_OK;
      }
      continue;
    }
    if (stores_[i]->GetValue(buffer, feature, value) >= 0) return S_OK;
  }
  return E_FAIL;
}

HRESULT CPrinterDriverSettings::SetValue(DEVMODEW* devmode, DWORD size, const std::string& feature,
                                         const std::string& value) {
  for (LONG i = 0; i < kStoreCount; ++i) {
    BYTE* buffer = nullptr;
    if (!GetStoreBuffer(devmode, size, i, buffer)) continue;
    const HRESULT hr = stores_[i]->SetValue(buffer, feature, value);
    if (hr >= 0) return hr;
  }
  return E_FAIL;
}

HRESULT CPrinterDriverSettings::GetBinaryValue(const std::string& feature, BYTE* buffer, DWORD* size) {
  if (!size) return E_INVALIDARG;
  // A byte array's text is its bytes' digits: they are copied as they stand
  // (a record of some kilobytes went to text and back at every read).
  for (LONG i = 0; i < kStoreCount; ++i) {
    if (i == kStoreDevmode && devmodeRefused_ && stores_[i]->FindFeature(feature)) break;
    const BYTE* bytes = nullptr;
    DWORD count = 0;
    const HRESULT hr = stores_[i]->GetByteArray(nullptr, feature, bytes, count);
    if (hr == S_FALSE) break;
    if (hr != S_OK) continue;
    const DWORD capacity = buffer ? *size : 0;
    *size = count;
    if (capacity < count) return E_OUTOFMEMORY;
    std::memcpy(buffer, bytes, count);
    return S_OK;
  }
  std::string text;
  if (FAILED(GetValue(nullptr, 0, feature, text))) return E_FAIL;
  if (std::strspn(text.c_str(), "0123456789abcdefABCDEF") != text.size()) return E_FAIL;
  DWORD capacity = buffer ? *size : 0;
  // Digits only: every pair (and a last single digit) is one byte, so a size
  // query needs no decoding.
  const DWORD need = static_cast<DWORD>((text.size() + 1) / 2);
  if (capacity < need) {
    *size = need;
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = HexToBytes(text.c_str(), buffer, capacity);
  if (hr == E_OUTOFMEMORY || SUCCEEDED(hr)) *size = SUCCEEDED(hr) ? static_cast<DWORD>((text.size() + 1) / 2) : capacity;
  return hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : (SUCCEEDED(hr) ? S_OK : E_FAIL);
}

HRESULT CPrinterDriverSettings::SetBinaryValue(const std::string& feature, const BYTE* data, DWORD size) {
  if (!data && size) return E_INVALIDARG;
  return SetValue(nullptr, 0, feature, BytesToHexString(data, size));
}

void CPrinterDriverSettings::PassNamedStrings(bool withPreference) {
  std::string text;
  if (SUCCEEDED(stores_[kStoreTemp]->GetValue(nullptr, "SettingName", text))) {
    const std::u16string name = Utf8ToWide(text);
    stores_[kStoreDevmode]->SetNamedString(u"SettingName", name);
    stores_[kStoreNonDev]->SetNamedString(u"SettingName", name);
  }
  if (SUCCEEDED(stores_[kStoreDevmode]->GetValue(nullptr, "DocPropFileName", text)))
    stores_[kStoreNonDev]->SetNamedString(u"DocPropFileName", Utf8ToWide(text));
  if (withPreference && SUCCEEDED(stores_[kStoreDevmode]->GetValue(nullptr, "PrinterPreference", text)))
    stores_[kStoreNonDev]->SetNamedString(u"PrinterPreference", Utf8ToWide(text));
}

void CPrinterDriverSettings::EnsureDocPropFile(HANDLE printer) {
  CPreservation& devmode = *stores_[kStoreDevmode];
  std::string name;
  // Without a place in the device mode a new file's name would be lost.
  if (!printer || FAILED(devmode.GetValue(nullptr, "DocPropFileName", name))) return;
  std::u16string accepted;
  if (AcceptDocPropFile(printer, Utf8ToWide(name), accepted)) return;
  // Missing, or one this driver did not make (a device mode from elsewhere):
  // the values get a file of their own instead of going nowhere.
  CDocPropFile files(printer);
  std::u16string made;
  files.CreateTempFile(made, nullptr);
  if (made.empty()) return;
  if (FAILED(devmode.SetValue(nullptr, "DocPropFileName", WideToUtf8(made)))) {
    files.UnregisterTempFile(made);
    DeleteFileW(made.c_str());
  }
}

bool CPrinterDriverSettings::SaveSettings(HANDLE printer, LONG kind) {
  if (GetSaveTarget(kStoreNonDev, kind) == kTargetDocProp) EnsureDocPropFile(printer);
  PassNamedStrings(false);
  bool ok = true;
  for (LONG i = 0; i < kStoreCount; ++i) {
    if (i >= kStoreDeviceOptions) stores_[i]->SetSettingsKind(kind);
    if (!stores_[i]->Save(printer, GetSaveTarget(i, kind))) ok = false;
  }
  return ok;
}

bool CPrinterDriverSettings::LoadSettings(HANDLE printer, LONG kind) {
  PassNamedStrings(true);
  for (LONG i = 0; i < kStoreCount; ++i) {
    if (i >= kStoreDeviceOptions) stores_[i]->SetSettingsKind(kind);
    stores_[i]->Load(printer, GetLoadTarget(i, kind), kind);
  }
  return true;
}

LONG CPrinterDriverSettings::GetStoredValueState(LONG storeIndex, const std::string& feature) {
  if (storeIndex < 0 || storeIndex >= kStoreCount) return kValueNotLoaded;
  return stores_[storeIndex]->GetValueState(feature);
}

}  // namespace Qvpf
