/*
 * Keeps the one table of functions that the session calls through, filled with the product's own
 * on first use. SetDdmIfServices and ResetDdmIfServices overwrite that table in place, so a
 * reference taken earlier from GetDdmIfServices sees the new functions. Replacing them takes no
 * lock and must not overlap a session's calls.
 */
#include "DdmIfServices.h"

#include <new>

#include "AdcControl.h"
#include "DataMgr.h"
#include "constraints/CstHandler.h"
#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/DevmodeSync.h"
#include "devmode/DevmodeHandler.h"
#include "fonts/FontSubstitute.h"
#include "layout/LayoutHandler.h"
#include "util/ResourceHandler.h"

namespace Qvpf {
namespace {

// The facade only borrows the three handlers, which live no longer than this call, so their
// pointers are taken back before returning. Without a manager or description the answer is -1,
// outside the 0 to 8 that have a meaning.
LONG QueryDevice(IDataMgr& facade, const std::string& address, const std::string& community) {
  IDeviceModelMgr* manager = facade.GetDeviceModelMgr();
  CDeviceDescription_PlugIn* description = manager ? manager->GetDeviceDescription() : nullptr;
  if (!description) return -1;
  // The query reads layout strings and evaluates constraints through the facade.
  CLayoutHandler layout;
  layout.Init(description, manager);
  std::unique_ptr<CCstHandler> cst(CCstHandler::Create(description, manager));
  CResourceHandler resources(description->GetFolder());
  facade.SetLayoutHandler(&layout);
  facade.SetCstHandler(cst.get());
  facade.SetResourceHandler(&resources);
  LONG result = -1;
  {
    // The inner scope ends the query while the handlers it works with are still set on the facade.
    CADCInfomationControl query(nullptr, &facade);
    result = query.QueryAtAddress(address, community);
  }
  facade.SetLayoutHandler(nullptr);
  facade.SetCstHandler(nullptr);
  facade.SetResourceHandler(nullptr);
  return result;
}

// A local static is built on the first call, so use during static initialisation does not depend
// on the order of source files.
DdmIfServices& Current() {
  static DdmIfServices services = DefaultDdmIfServices();
  return services;
}

}  // namespace

DdmIfServices DefaultDdmIfServices() {
  DdmIfServices s;
  s.makeManager = []() -> std::unique_ptr<IDeviceModelMgr> { return std::make_unique<CDeviceModelMgrDdm>(); };
  s.getDescription = [](HANDLE printer) -> CDeviceDescription_PlugIn* {
    // A printer whose driver files cannot be read has no description.
    try {
      return CDXDSingleton::GetInstance()->GetDescription(printer);
    } catch (...) {
      return nullptr;
    }
  };
  s.updatePublicDevmode = [](HANDLE printer, DEVMODEW* devmode, void* privateDevmode, IPrintCoreHelper* helper) {
    CDevmodeSyncHandler handler(printer, kModuleUserInterface);
    handler.UpdatePublicDevmode(devmode, privateDevmode, helper);
  };
  s.makeFontSubstitute = [](IDataMgr* facade, HANDLE printer) { return CFontSubstitute::Create(facade, printer); };
  // The watermark stores are bound here once they exist in the tree.
  s.makeWatermarkStores = [](IDataMgr&) -> std::unique_ptr<IDdmWatermarkStores> { return nullptr; };
  s.queryDevice = QueryDevice;
  return s;
}

// Starts from the defaults and not from the current table: a second call that sets only
// queryDevice also puts the product's makeManager back.
void SetDdmIfServices(const DdmIfServices& services) {
  DdmIfServices s = DefaultDdmIfServices();
  if (services.makeManager) s.makeManager = services.makeManager;
  if (services.getDescription) s.getDescription = services.getDescription;
  if (services.updatePublicDevmode) s.updatePublicDevmode = services.updatePublicDevmode;
  if (services.makeFontSubstitute) s.makeFontSubstitute = services.makeFontSubstitute;
  if (services.makeWatermarkStores) s.makeWatermarkStores = services.makeWatermarkStores;
  if (services.queryDevice) s.queryDevice = services.queryDevice;
  Current() = s;
}

void ResetDdmIfServices() { Current() = DefaultDdmIfServices(); }

const DdmIfServices& GetDdmIfServices() { return Current(); }

}  // namespace Qvpf
