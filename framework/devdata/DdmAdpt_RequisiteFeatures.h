// Items every caller expects whatever the model (paper size, output colour,
// image quality, print-as-gray, margins, barcode mode). A description
// normally declares them on the features; for those it leaves out this
// adapter answers a fixed value and ignores writes.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

class CDdmAdpt_RequisiteFeatures : public CDdmAdapter {
 public:
  explicit CDdmAdpt_RequisiteFeatures(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  // The items whose feature has no "*DdmMap:" of its own.
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
  // Whether any item is left to serve.
  virtual bool HasIDs();
};

}  // namespace Qvpf
