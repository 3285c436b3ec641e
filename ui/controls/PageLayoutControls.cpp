/*
 * Fills and stores the page layout choice and names the entries of the image order list. The
 * layout options come from the settings without "Booklet", which is stored through the separate
 * BookletLayout setting instead. Each control's initialisation attaches its display data first and
 * then asks whether it is available, applying its state if not. A factory maps three control names
 * to their classes.
 */
#include "PageLayoutControls.h"

#include <vector>

#include "CtrCreator.h"
#include "ToolTip.h"

namespace Qvpf {

bool CDspInfo_PageLayout::SetFeature(const std::string& feature) {
  if (!CDspInfo::SetFeature(feature)) return false;
  items_.clear();
  current_ = 0;
  std::vector<std::string> options;
  // A failed enumeration still counts as success: the feature is set and the list stays empty, so
  // StoreValue finds no item to write.
  if (!data_ || feature_.empty() || FAILED(data_->EnumOptions(feature_, options, 0))) return true;
  for (const std::string& option : options) {
    if (option == "Booklet") continue;
    std::u16string name;
    if (!data_->GetOptionDisplayName(feature_, option, name)) name.clear();
    AddItem(option, name, kStateNormal);
  }
  return true;
}

bool CDspInfo_PageLayout::StoreValue() {
  if (!data_ || feature_.empty()) return false;
  std::string booklet, stored;
  data_->GetValue("BookletLayout", booklet);
  data_->GetValue(feature_, stored);
  if (booklet == "On") {
    // "Booklet" is not among the items, so it is written directly. The result is true even when it
    // was stored already.
    if (stored != "Booklet") data_->SetValue(feature_, "Booklet");
    return true;
  }
  // False means that nothing was written, because no item is current or the value is unchanged.
  if (current_ >= items_.size() || items_[current_].keyword == stored) return false;
  data_->SetValue(feature_, items_[current_].keyword);
  return true;
}

bool CRadioButtons_PageLayout::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  SetDspInfo(new CDspInfo_PageLayout(data_));
  if (toolTip) toolTip->AddToolCallback(window_);
  if (!IsAvailable()) {
    ApplyState();
    return false;
  }
  return true;
}

const std::u16string& CDspInfo_ImageOrder::GetItemDisplayName(unsigned index) const {
  std::string multiple;
  // The special names apply to 2Up alone; an unreadable setting gets the ordinary name.
  if (data_ && SUCCEEDED(data_->GetValue("MultipleUp", multiple)) && multiple == "2Up") {
    const std::string& keyword = GetItemKeyword(index);
    if (keyword == "Regular_Horz") return regular_;
    if (keyword == "Converse_Horz") return converse_;
  }
  return CDspInfo_Select::GetItemDisplayName(index);
}

bool InitImageOrderList(CComboBox& box, IDataMgr* data, CToolTip* toolTip) {
  std::u16string regular, converse;
  if (!data || !data->LoadString(13423, regular)) regular.clear();
  if (!data || !data->LoadString(13424, converse)) converse.clear();
  box.SetDspInfo(new CDspInfo_ImageOrder(data, regular, converse));
  box.SetToolTip(toolTip);
  if (!box.IsAvailable()) {
    box.ApplyState();
    return false;
  }
  return true;
}

CCtrlBase* CreatePageLayoutControl(CCtrCreator& creator, const std::string& name, HWND dialog, const std::string&,
                                   void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "RBN_T006_PageLayout") return new CRadioButtons_PageLayout(owner, data, dialog, name, kSuffixLabel);
  if (name == "CMB_T006_ImageOrder") return new CComboBox_ImageOrder(owner, data, dialog, name, kSuffixLabel);
  if (name == "CMB_T013_ImageOrder") return new CIconicComboBox_ImageOrder(owner, data, dialog, name, kSuffixLabel);
  return nullptr;
}

}  // namespace Qvpf
