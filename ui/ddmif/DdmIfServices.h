// What the device-data interface session calls outside itself, as
// replaceable makers: the manager, the description, the public device-mode
// update, the font-substitution table object, the watermark stores and the
// device-configuration query. Each starts as the product's own.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;
class IDataMgr;
class CDeviceDescription_PlugIn;
class CFontSubstitute;

inline constexpr size_t kWatermarkRecordSize = 784;
// The watermark settings record, opaque here.
using WatermarkRecord = std::array<BYTE, kWatermarkRecordSize>;

// The watermark stores as the session reaches them over one facade: the
// current watermark of the model, the predefined list and the user's store.
class IDdmWatermarkStores {
 public:
  virtual ~IDdmWatermarkStores() = default;
  // The current watermark out of the model / into the model.
  virtual bool GetCurrent(WatermarkRecord& record) = 0;
  virtual bool SetCurrent(const WatermarkRecord& record) = 0;
  virtual void GetPredefinedNames(std::vector<std::u16string>& names) = 0;
  // True when that watermark's settings were put into the model.
  virtual bool SelectPredefined(const std::u16string& name) = 0;
  virtual void GetUserNames(std::vector<std::u16string>& names) = 0;
  virtual bool SelectUser(const std::u16string& name) = 0;
  // Keeps the model's current watermark under `name`, adding or replacing.
  virtual bool StoreCurrentAsUser(const std::u16string& name) = 0;
  // Removes it and renumbers the watermarks after it.
  virtual bool DeleteUser(const std::u16string& name) = 0;
};

struct DdmIfServices {
  std::function<std::unique_ptr<IDeviceModelMgr>()> makeManager;
  // Null when the printer's description cannot be had.
  std::function<CDeviceDescription_PlugIn*(HANDLE printer)> getDescription;
  std::function<void(HANDLE printer, DEVMODEW* devmode, void* privateDevmode, IPrintCoreHelper* helper)>
      updatePublicDevmode;
  // The caller deletes it; null when none.
  std::function<CFontSubstitute*(IDataMgr* facade, HANDLE printer)> makeFontSubstitute;
  // Null while no stores exist for the facade.
  std::function<std::unique_ptr<IDdmWatermarkStores>(IDataMgr& facade)> makeWatermarkStores;
  // The query's result: 0 applied, 1 to 8 the errors it reports, else other.
  std::function<LONG(IDataMgr& facade, const std::string& address, const std::string& community)> queryDevice;
};

// The product's services.
DdmIfServices DefaultDdmIfServices();
// Replaces the services every later call uses; members left empty keep the
// product's.
void SetDdmIfServices(const DdmIfServices& services);
void ResetDdmIfServices();
const DdmIfServices& GetDdmIfServices();

}  // namespace Qvpf
