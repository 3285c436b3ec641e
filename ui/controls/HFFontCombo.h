// The header and footer's font choice: its items are the font names the
// printer offers, its setting the chosen name itself as wide text.
#pragma once

#include <string>

#include "ComboBoxes.h"
#include "DspInfo.h"

namespace Qvpf {

// One item per font name (empty keyword, the name as its text, state 0).
// The items are made again whenever the bound feature changes; a choice is
// written into the feature directly, not through the constraint engine.
class CDspInfo_HFFont : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;

  bool SetFeature(const std::string& feature) override;
  // Font names carry no constraints.
  bool UpdateOptions() override { return false; }
  bool LoadValue() override;
  // The choice is stored as it is made; an item's empty keyword is no value.
  bool StoreValue() override { return false; }
  bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) override;
  // The printer's fonts: its enumerated families first, then its device
  // fonts; none when the fonts cannot be asked.
  virtual void FillFontItems();
};

class CComboBox_HFFont : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  // The tool tip names the current font.
  void GetCurrentOptionText(std::u16string& text) override;
};

}  // namespace Qvpf
