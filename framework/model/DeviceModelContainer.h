// The three device models of a manager, by index: 0 the plug-in's own
// description, 1 the print core, 2 the public device mode. The container
// owns them; only one core model can exist, the first one created keeps
// index 1.
#pragma once

#include <map>
#include <memory>

#include "model/DeviceModel.h"

namespace Qvpf {

inline constexpr LONG kModelPlugIn = 0;
inline constexpr LONG kModelCore = 1;
inline constexpr LONG kModelPublic = 2;

class CDeviceModelContainer {
 public:
  CDeviceModelContainer() = default;
  CDeviceModelContainer(const CDeviceModelContainer&) = delete;
  CDeviceModelContainer& operator=(const CDeviceModelContainer&) = delete;
  virtual ~CDeviceModelContainer();

  virtual void Clear();
  virtual void CreateHostBasedModel(IPrintCoreHelperUni* helper);
  virtual void CreatePostScriptModel(IPrintCoreHelperPS* helper);
  // Creates model 0 when there is none, then binds the private device mode
  // to it; the result of that binding (S_OK, or E_FAIL without a model).
  virtual HRESULT CreatePlugInModel(CDeviceDescription_PlugIn* description, void* privateDevmode, HANDLE printer);
  virtual void CreatePublicModel(DEVMODEW* devmode);
  virtual CDeviceModel* GetModel(LONG index) const;
  // Takes ownership; an occupied index keeps its model and the new one is
  // deleted.
  virtual void SetModel(LONG index, CDeviceModel* model);
  virtual bool IsHostBasedCore() const { return hostBased_; }
  virtual void RebindPublicModel(DEVMODEW* devmode);
  virtual void RebindPlugInModel(void* privateDevmode);
  virtual void RebindPostScriptModel(IPrintCoreHelperPS* helper);
  virtual void RebindHostBasedModel(IPrintCoreHelperUni* helper);

 private:
  std::map<LONG, std::unique_ptr<CDeviceModel>> models_;
  bool hostBased_ = false;
};

}  // namespace Qvpf
