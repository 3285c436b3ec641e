// The layout tab's page-layout buttons, which leave the booklet to its own
// switch, and its image-order lists, which name the two horizontal orders
// of two pages on a sheet differently.
#pragma once

#include <string>

#include "ComboBoxes.h"
#include "DspInfo.h"
#include "SimpleControls.h"

namespace Qvpf {

class CCtrCreator;

class CDspInfo_PageLayout : public CDspInfo_Select {
 public:
  explicit CDspInfo_PageLayout(IDataMgr* data) : CDspInfo_Select(data, nullptr) {}
  bool SetFeature(const std::string& feature) override;
  // While "BookletLayout" is "On" every store writes "Booklet".
  bool StoreValue() override;
};

class CRadioButtons_PageLayout : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  bool Init(CToolTip* toolTip) override;
};

class CDspInfo_ImageOrder : public CDspInfo_Select {
 public:
  CDspInfo_ImageOrder(IDataMgr* data, std::u16string regular, std::u16string converse)
      : CDspInfo_Select(data, nullptr), regular_(std::move(regular)), converse_(std::move(converse)) {}
  const std::u16string& GetItemDisplayName(unsigned index) const override;

 private:
  std::u16string regular_;
  std::u16string converse_;
};

// The list-making step both image-order lists share.
bool InitImageOrderList(CComboBox& box, IDataMgr* data, CToolTip* toolTip);

class CComboBox_ImageOrder : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override { return HasDspInfo() || InitImageOrderList(*this, data_, toolTip); }
};
class CIconicComboBox_ImageOrder : public CIconicComboBox {
 public:
  using CIconicComboBox::CIconicComboBox;
  bool Init(CToolTip* toolTip) override { return HasDspInfo() || InitImageOrderList(*this, data_, toolTip); }
};

CCtrlBase* CreatePageLayoutControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                   const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
