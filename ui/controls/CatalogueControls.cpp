#include "CatalogueControls.h"

namespace Qvpf {

namespace {

// Both tab-defaults buttons reset as the Advanced tab's buttons do.
bool ResetsByCore(IDataMgr* data) {
  std::string kind;
  if (!data || FAILED(data->GetValue("PDLKind", kind))) return false;
  return kind == "PS" || kind == "PCL";
}

}  // namespace

bool CRadioButtons_OutputColor::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  return CRadioButtons::Init(toolTip);
}

int CButton_DefaultGraphics::OnDefault() {
  return ResetsByCore(data_) ? OnDefaultFuncID1646() : CButton::OnDefault();
}

int CButton_DefaultLayoutWatermark::OnDefault() {
  return ResetsByCore(data_) ? OnDefaultFuncID1646() : CButton::OnDefault();
}

}  // namespace Qvpf
