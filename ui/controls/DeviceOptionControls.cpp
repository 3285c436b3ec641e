/*
 * Implements the controls for device options: a list whose rows are toggled by a double click, the
 * product name text, the defaults button, and the button and radio buttons that query the device.
 * They share the data manager, through which they read and write settings, and three of them clear
 * "NetworkAddress" when the user changes or resets something. The creation function at the end
 * picks the class by element name.
 */
#include "DeviceOptionControls.h"

#include <memory>

#include "AdcControl.h"
#include "CtrCreator.h"
#include "DspInfo.h"
#include "LayoutQuery.h"
#include "constraints/CstMessage.h"
#include "constraints/CstResults.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"
#include "win/spool.h"

namespace Qvpf {

namespace {

constexpr int kBidiOnItem = 30096;

void ForgetNetworkAddress(IDataMgr* data) {
  if (data) data->SetValue("NetworkAddress", "");
}

void DrawCell(HDC dc, const std::u16string& text, RECT cell) {
  // DT_VCENTER takes effect only together with DT_SINGLELINE. DT_NOPREFIX draws an ampersand as it
  // is, and text too long for the cell ends in an ellipsis.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace

void RunDeviceQuery(HWND dialog, IDataMgr* data) {
  // The control lives only for this call, and the string passed to it is dropped on return.
  // Callers get no result back, which is why the radio buttons reload their value afterwards.
  auto control = std::make_unique<CADCInfomationControl>(dialog, data);
  std::string text;
  control->QueryAndReport(text);
}

// ---- option list ----

void CListBox_OptionList::ApplyState() {
  // An element without "Resource" or "Title" names no item (not item 0).
  const LONG listId = LayoutResourceId(data_, name_, "Resource"), labelId = LayoutResourceId(data_, name_, "Title");
  HWND list = listId > 0 ? GetDlgItem(dialog_, listId) : nullptr;
  HWND label = labelId > 0 ? GetDlgItem(dialog_, labelId) : nullptr;
  // A list without info counts as hidden. A dimmed one stays visible but disabled, so the two
  // states part ways in the loop below.
  const int state = info_ ? info_->GetState() : kStateHidden;
  const bool available = IsAvailable();
  for (HWND w : {list, label}) {
    if (!w) continue;
    ShowWindow(w, state != kStateHidden && available ? SW_SHOW : SW_HIDE);
    EnableWindow(w, available && state != kStateDimmed && state != kStateHidden);
  }
}

int CListBox_OptionList::OnCommand(CMsgInfo& message) {
  // A double click ends here and does not reach the base class; 1 is returned only when the option
  // really changed.
  if (message.message == WM_COMMAND && HIWORD(message.wParam) == LBN_DBLCLK) return ToggleItem(message) ? 1 : 0;
  return CListBox::OnCommand(message);
}

void CListBox_OptionList::Redraw(int flags, bool valueChanged) {
  CListBox::Redraw(flags, valueChanged);
  if (!window_) return;
  InvalidateRect(window_, nullptr, TRUE);
  // A plain redraw needs only the repaint above; the scroll bar is worked out again when flags are
  // set or the value changed.
  if (!flags && !valueChanged) return;
  const LRESULT count = SendMessageW(window_, LB_GETCOUNT, 0, 0);
  const LRESULT height = SendMessageW(window_, LB_GETITEMHEIGHT, 0, 0);
  RECT client{};
  // LB_ERR is -1, so this test catches failed messages as well as an empty list, and it keeps the
  // division below from dividing by zero.
  if (count <= 0 || height <= 0 || !GetClientRect(window_, &client)) return;
  // Counts whole rows only. With a client height of 100 and items of 16, 100 / 16 gives 6: six
  // items hide the bar, seven show it.
  const LONG rows = client.bottom / LONG(height);
  if (ShowScrollBar(window_, SB_VERT, rows < count)) InvalidateRect(window_, nullptr, TRUE);
}

void CListBox_OptionList::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  // Each option of this list is itself the keyword of another feature. The left cell shows its
  // name as an option of the list, the right cell the current value of that feature.
  const std::string& feature = info_->GetItemKeyword(OptionOfPosition(item.itemID));
  std::u16string name, state;
  data_->GetOptionDisplayName(GetFeatureName(), feature, name);
  std::string current;
  // If the value can't be read, the state text stays empty and the right cell is blank.
  if (data_->GetValue(feature, current) == S_OK) data_->GetOptionDisplayName(feature, current, state);
  SetBkMode(item.hDC, TRANSPARENT);
  // With a right edge of 201 the split is at 100: the name gets 1 to 100, the state 101 to 201.
  const LONG w = item.rcItem.right;
  DrawCell(item.hDC, RemoveMnemonic(name), RECT{1, item.rcItem.top, w / 2, item.rcItem.bottom});
  DrawCell(item.hDC, state, RECT{w / 2 + 1, item.rcItem.top, w, item.rcItem.bottom});
}

bool CListBox_OptionList::ToggleItem(CMsgInfo& message) {
  if (!owner_ || !owner_->MayChange() || !info_) return false;
  const std::string feature = info_->GetItemKeyword(info_->GetCurrentIndex());
  if (feature.empty()) return false;
  // A temporary info object for the feature behind the selected row, not for the list itself. It
  // has to be refreshed and loaded before its state and current index are read.
  std::unique_ptr<CDspInfo> option(CDspInfo::Create(data_, feature, nullptr));
  if (!option) return false;
  option->Refresh(feature);
  option->LoadValue();
  if (option->GetState() != kStateNormal) return false;
  const unsigned next = option->NextSelectableIndex();
  // An index at or past the count means nothing is selectable; the current index means there is no
  // other option to move to.
  if (next >= option->GetItemCount() || next == option->GetCurrentIndex()) return false;
  CCstMessageCreator messages(data_, StringLibraries(data_), dialog_);
  // NextSelectableIndex counts items while SelectItem expects a visible index, hence the
  // conversion. If the selection fails, the method returns before the update request and the
  // address reset.
  if (!option->SelectItem(&messages, option->ItemToVisibleIndex(next))) return false;
  message.PostUpdateRequest();
  if (window_) InvalidateRect(window_, nullptr, TRUE);
  ForgetNetworkAddress(data_);
  return true;
}

// ---- product name, settings group, defaults ----

int CStaticText_ProductName::Update(CMsgInfo&) {
  if (RefreshInfo()) {
    PrinterInfoHolder info;
    info.printer = data_ ? data_->GetPrinterHandle() : nullptr;
    // The level must be set before the call and must match the cast below, since the buffer is
    // read as PRINTER_INFO_2W. The name is used while the holder is still in scope.
    info.level = 2;
    if (info.printer && RefreshPrinterInfo(info)) {
      const auto* level2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.info);
      if (level2->pDriverName) SetDlgItemTextW(dialog_, itemId_, level2->pDriverName);
      if (window_) SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(SharedBoldFont()), TRUE);
    }
  }
  ApplyState();
  return 1;
}

int CComboBox_SettingsToChange::OnCommand(CMsgInfo& message) {
  // Clears the address before the base class handles the new selection.
  if (message.message == WM_COMMAND && HIWORD(message.wParam) == CBN_SELCHANGE) ForgetNetworkAddress(data_);
  return CComboBox::OnCommand(message);
}

void CComboBox_SettingsToChange::Redraw(int flags, bool valueChanged) {
  CComboBox::Redraw(flags, valueChanged);
  OnInfoChanged(flags, valueChanged);
}

int CButton_DefaultOptions::OnDefault() {
  ForgetNetworkAddress(data_);
  const int result = CButton::OnDefault();
  // Runs after the base class has set its defaults, and writes the first "DefaultOption" entry of
  // each feature. A feature without such an entry keeps its value.
  for (const char* creep : {"NormalPaperCreepSize", "ThickPaperCreepSize"}) {
    std::vector<std::string> defaults;
    if (data_->GetFeatureAttributeList(creep, "DefaultOption", defaults) == S_OK && !defaults.empty())
      data_->SetValue(creep, defaults[0]);
  }
  // Solutions are written last, so an entry for a feature set above replaces that value.
  CFinalSolutionsInfo solutions;
  // Only a change the rules allow brings its consequences.
  if (data_->EvaluateSettingChange(nullptr, 0, "AllProp", "OPEN", solutions))
    for (const CstEntry& entry : solutions.GetSolutions()) data_->SetValue(entry.feature, entry.option);
  return result;
}

// ---- the query ----

int CButton_GetprinterInfomation::OnCommand(CMsgInfo& message) {
  // The message kind is not checked: whichever message arrives here runs the query before the base
  // class sees it.
  RunDeviceQuery(dialog_, data_);
  return CButton::OnCommand(message);
}

bool CRadioButtons_BiDirectionalCommunication::IsButtonChecked(const std::string& buttonName) {
  const LONG id = LayoutResourceId(data_, buttonName, "Resource");
  // Id 0 means the layout gave no item, and the button then counts as not checked.
  return id && IsDlgButtonChecked(dialog_, id) == BST_CHECKED;
}

void CRadioButtons_BiDirectionalCommunication::QueryDevice() { RunDeviceQuery(dialog_, data_); }

int CRadioButtons_BiDirectionalCommunication::OnCommand(CMsgInfo& message) {
  // The sender's id sits in a different place in each message: wParam for WM_DRAWITEM, the NMHDR
  // for WM_NOTIFY, the low word of wParam for WM_COMMAND. Other messages go straight to the base
  // class.
  int id = 0;
  if (message.message == WM_DRAWITEM) {
    id = static_cast<int>(message.wParam);
  } else if (message.message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(message.lParam);
    if (!header) return CRadioButtons::OnCommand(message);
    id = static_cast<int>(header->idFrom);
  } else if (message.message == WM_COMMAND) {
    id = LOWORD(message.wParam);
  } else {
    return CRadioButtons::OnCommand(message);
  }
  // The id alone is not enough; the button must also be checked when the message arrives.
  if (id == kBidiOnItem && IsButtonChecked("RBN_D038_BiDirectionalCommunication_On")) {
    QueryDevice();
    // The query may have changed the stored value, so it is loaded again before the state change
    // is announced.
    if (info_) info_->LoadValue();
    OnStateChanged(0, true);
  }
  // The base result is dropped, and 1 is returned for these three message kinds.
  CRadioButtons::OnCommand(message);
  return 1;
}

int CEdit_ADCResult::OnInit(CMsgInfo& message) {
  // Removes the result of an earlier query before the control is updated, so the box does not
  // start with old text.
  if (data_) data_->SetValue("ADCResult", "");
  closing_ = false;
  return CCtrlBase::Update(message);
}

// Matches the CatalogueRow shape; the dialog info is not used. The caller owns the new control,
// and null means the name is not one of those listed here.
CCtrlBase* CreateDeviceOptionControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "LST_D032_InstallableOptionList") return new CListBox_OptionList(owner, data, dialog, name);
  if (name == "ST_D032_ProductName") return new CStaticText_ProductName(owner, data, dialog, name, dialogName, 0);
  if (name == "CMB_D032_SettingsToChange") return new CComboBox_SettingsToChange(owner, data, dialog, name);
  if (name == "BTN_D032_OptionsDefault") return new CButton_DefaultOptions(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_D038_GetPrinterInfomation")
    return new CButton_GetprinterInfomation(owner, data, dialog, name, dialogName, 0);
  if (name == "RBN_D038_BiDirectionalCommunication")
    return new CRadioButtons_BiDirectionalCommunication(owner, data, dialog, name);
  if (name == "EDT_D038_ADCResult") return new CEdit_ADCResult(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
