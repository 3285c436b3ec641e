/*
 * Keeps a combo box's items equal to the printer's font names and its current index in step with a
 * font setting held as wide text. Binding a feature rebuilds the items, and loading then looks the
 * stored name up among them. Selecting writes the chosen name straight back.
 */
#include "HFFontCombo.h"

#include <memory>
#include <vector>

#include "HeaderFooterControls.h"
#include "fonts/FontSubstitute.h"

namespace Qvpf {

bool CDspInfo_HFFont::SetFeature(const std::string& feature) {
  if (!CDspInfo::SetFeature(feature)) return false;
  ClearItems();
  FillFontItems();
  return true;
}

void CDspInfo_HFFont::FillFontItems() {
  if (!data_) return;
  std::unique_ptr<CFontSubstitute> fonts(CFontSubstitute::Create(data_, data_->GetPrinterHandle()));
  if (!fonts) return;
  std::vector<std::u16string> names;
  fonts->GetDeviceFonts(names);
  // The first entry is the no-substitution text, not a font.
  if (!names.empty()) names.erase(names.begin());
  // The erase above must come first, because the families end up ahead of the device fonts.
  fonts->GetTrueTypeFonts(names);
  for (const std::u16string& name : names) AddItem("", name, 0);
  // Called for its side effect: an empty setting receives the default font.
  HFCurrentFont(data_, feature_);
}

bool CDspInfo_HFFont::LoadValue() {
  const std::u16string font = HFCurrentFont(data_, feature_);
  // A stored name missing from the items shows item 0 but stays in the setting.
  unsigned index = 0;
  for (unsigned i = 0; i < items_.size(); ++i)
    if (items_[i].displayName == font) {
      index = i;
      break;
    }
  if (index == current_) return false;
  current_ = index;
  return true;
}

bool CDspInfo_HFFont::SelectItem(CCstMessageCreator*, unsigned visibleIndex) {
  const unsigned index = VisibleToItemIndex(visibleIndex);
  if (index == current_ || index >= items_.size() || !data_) return false;
  current_ = index;
  data_->SetSettingW(feature_, items_[index].displayName);
  return true;
}

bool CComboBox_HFFont::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  SetDspInfo(new CDspInfo_HFFont(data_, nullptr));
  CComboBox::SetToolTip(toolTip);
  if (!IsAvailable()) {
    ApplyState();
    return false;
  }
  return true;
}

void CComboBox_HFFont::GetCurrentOptionText(std::u16string& text) {
  text.clear();
  CDspInfo* info = GetDspInfo();
  if (info && info->GetCurrentIndex() < info->GetItemCount())
    text = info->GetItemDisplayName(info->GetCurrentIndex());
}

}  // namespace Qvpf
