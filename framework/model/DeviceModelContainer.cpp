/*
 * Owns up to three device models in a map keyed by index and creates or rebinds them. The Create
 * methods leave an occupied index alone, while the Rebind methods hand the new pointer to the
 * existing model and, except for the plug-in model, create a missing one. New helpers therefore
 * reach an existing model only through Rebind or after Clear.
 */
#include "model/DeviceModelContainer.h"

#include <stdexcept>

#include "model/DeviceModel_GpdPpd.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/DeviceModel_public.h"

namespace Qvpf {

CDeviceModelContainer::~CDeviceModelContainer() { Clear(); }

void CDeviceModelContainer::Clear() { models_.clear(); }

void CDeviceModelContainer::CreateHostBasedModel(IPrintCoreHelperUni* helper) {
  if (models_.count(kModelCore)) return;
  models_[kModelCore] = std::make_unique<CDeviceModel_Gpd>(helper);
  hostBased_ = true;
}

void CDeviceModelContainer::CreatePostScriptModel(IPrintCoreHelperPS* helper) {
  if (models_.count(kModelCore)) return;
  models_[kModelCore] = std::make_unique<CDeviceModel_Ppd>(helper);
  hostBased_ = false;
}

HRESULT CDeviceModelContainer::CreatePlugInModel(CDeviceDescription_PlugIn* description, void* privateDevmode,
                                                 HANDLE printer) {
  if (!models_.count(kModelPlugIn)) {
    try {
      models_[kModelPlugIn] = std::make_unique<CDeviceModel_PlugIn>(description, privateDevmode, printer);
    } catch (const std::runtime_error&) {
      // No empty entry may stay at index 0, because count would take it for a model and the next
      // call would use a null pointer.
      models_.erase(kModelPlugIn);
      return E_FAIL;
    }
  }
  models_[kModelPlugIn]->AttachPrivateDevmode(privateDevmode);
  return S_OK;
}

void CDeviceModelContainer::CreatePublicModel(DEVMODEW* devmode) {
  if (models_.count(kModelPublic)) return;
  models_[kModelPublic] = std::make_unique<CDeviceModel_public>(devmode);
}

CDeviceModel* CDeviceModelContainer::GetModel(LONG index) const {
  auto it = models_.find(index);
  return it == models_.end() ? nullptr : it->second.get();
}

void CDeviceModelContainer::SetModel(LONG index, CDeviceModel* model) {
  std::unique_ptr<CDeviceModel> owned(model);
  // On either return the local owner deletes a refused model, and a null pointer never occupies an
  // index.
  if (!owned || models_.count(index)) return;
  models_[index] = std::move(owned);
}

void CDeviceModelContainer::RebindPublicModel(DEVMODEW* devmode) {
  if (CDeviceModel* m = GetModel(kModelPublic))
    m->AttachPublicDevmode(devmode);
  else
    CreatePublicModel(devmode);
}

void CDeviceModelContainer::RebindPlugInModel(void* privateDevmode) {
  // A missing plug-in model is not created here, since that needs the description and the printer
  // as well.
  if (CDeviceModel* m = GetModel(kModelPlugIn)) m->AttachPrivateDevmode(privateDevmode);
}

void CDeviceModelContainer::RebindPostScriptModel(IPrintCoreHelperPS* helper) {
  if (CDeviceModel* m = GetModel(kModelCore))
    m->AttachPostScriptCore(helper);
  else
    CreatePostScriptModel(helper);
}

void CDeviceModelContainer::RebindHostBasedModel(IPrintCoreHelperUni* helper) {
  if (CDeviceModel* m = GetModel(kModelCore))
    m->AttachHostBasedCore(helper);
  else
    CreateHostBasedModel(helper);
}

}  // namespace Qvpf
