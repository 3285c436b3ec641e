// Answers the print core's four device-mode calls for the driver's private
// record: its size, a default (stored or made from the description), the
// conversion of a record of another version or driver, and the merge. The
// default record is kept in printer data and in the driver's ".dxdm" file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devmode/DmEmulation.h"
#include "devmode/PrivateDevmode.h"
#include "storage/PreservationStores.h"
#include "windows.h"

namespace Qvpf {

class CDMLiteAccess;
class CDeviceDescription_PlugIn;
class IDeviceModelMgr;

inline constexpr DWORD kModuleRender = 1;
inline constexpr DWORD kModuleUserInterface = 2;

class CDevmodeHandler {
 public:
  CDevmodeHandler(HANDLE printer, DWORD moduleKind);
  CDevmodeHandler(const CDevmodeHandler&) = delete;
  CDevmodeHandler& operator=(const CDevmodeHandler&) = delete;
  virtual ~CDevmodeHandler();

  virtual DWORD GetSize();
  virtual HRESULT CopyStoredDefault(OEMDMPARAM* params, bool checkLocale);
  virtual HRESULT Default(OEMDMPARAM* params, IDeviceModelMgr* manager);
  virtual HRESULT Convert(OEMDMPARAM* params);
  virtual HRESULT Merge(OEMDMPARAM* params);
  virtual bool RefreshStoredDefault();

  // Signature "QVPF", this exact version and this size.
  bool IsValidForDriver(const void* record);
  // The user's locale has Letter as its default paper.
  static bool IsLetterLocale();

  // The stores of the default record; each read fills the cached default.
  bool ReadPrinterDataDefault();
  bool ReadDefaultFile();
  bool WritePrinterDataDefault(const void* record);
  bool WriteDefaultFile(const void* record);
  bool HasCachedDefault() const { return cached_; }
  const QvpfDevmodeHeader* GetCachedDefault() const;

  // Whether `bytes` read from a store are a default record this driver can
  // take: the signature, a size equal to what was read and within bounds,
  // the same release and the size of this description's layout.
  bool IsAcceptableStoredDefault(const BYTE* bytes, DWORD count);
  // 28 + the device-mode layout, rounded up to 4; 0 without a description.
  DWORD LayoutRecordSize();

  CDeviceDescription_PlugIn* GetDescription();
  DmeHandle* GetEmulation() const;

 protected:
  bool ShouldRebuildDefault(const void* record);
  HRESULT ApplyDescriptionDefaults(DEVMODEW* devmode, IDeviceModelMgr* manager);
  void EnsureStore();
  // The first of the cached default, printer data and the file.
  const QvpfDevmodeHeader* FindStoredDefault();
  void ApplyChangePaperInfo(OEMDMPARAM* params);
  void MatchPaperSizeToForm(const DEVMODEW* in, DEVMODEW* out);
  // Smaller and larger side of form number `paper` in tenths of a millimetre.
  bool GetFormSize(LONG paper, LONG& smaller, LONG& larger);
  // Made over the given device modes on first need; later only rebound.
  CDMLiteAccess* BindLiteAccess(DEVMODEW* publicDevmode, void* record, IPrintCoreHelper* helper);

  HANDLE printer_;
  CDeviceDescription_PlugIn* description_ = nullptr;
  CPreservation_Devmode store_;
  bool storeReady_ = false;
  bool cached_ = false;
  std::unique_ptr<BYTE[]> cachedDefault_;
  // The bytes cachedDefault_ holds.
  DWORD cachedCapacity_ = 0;
  DWORD moduleKind_;
  // The driver's ".dxdm" file, as its list names it (empty: none).
  std::u16string defaultFile_;
  std::u16string cfgPath_;
  // Opened from cfgPath_ on the first GetEmulation.
  mutable std::unique_ptr<DmeHandle*> emulation_;
  std::unique_ptr<CDMLiteAccess> lite_;
};

}  // namespace Qvpf
