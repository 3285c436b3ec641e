/*
 * Turns the edit-watermark dialog's control events into writes of the "wm" settings held by the
 * data manager. CreateWatermarkEditControl picks a class by control name, and the framework then
 * calls handlers such as OnCommand and OnKillFocus on it. The edit boxes store through info_,
 * while the choosers and the Defaults button write to data_ directly. A chooser returns false when
 * it is cancelled, and its OnCommand posts an update request either way. The bitmap chooser also
 * raises a shared flag that outlives the control.
 */
#include "WmEditControls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CtrCreator.h"
#include "FileDialogs.h"
#include "LayoutQuery.h"
#include "MiniGdi.h"
#include "Module.h"
#include "WaterMarkList.h"
#include "WatermarkPreview.h"
#include "constraints/CstMessages.h"
#include "util/StringUtil.h"
#include "win/commdlg.h"

namespace Qvpf {

namespace {

constexpr UINT kDefaultTextId = 21091;
constexpr UINT kBitmapFilterName = 41137;
constexpr UINT kBitmapFilterPattern = 41138;
constexpr UINT kBitmapFallbackFolder = 41140;
// Requires an existing file and path, so the path written to "wmBitmap" named a real file when it
// was picked.
constexpr DWORD kBitmapChooserFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                                      OFN_NOREADONLYRETURN | OFN_NONETWORKBUTTON | OFN_LONGNAMES;
// CF_INITTOLOGFONTSTRUCT makes the chooser open on the stored font, and without CF_LIMITSIZE it
// would ignore nSizeMin and nSizeMax.
constexpr DWORD kFontChooserFlags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | CF_TTONLY;
// Size of the stored record: five LONGs (20), eight BYTEs (8) and 32 UTF-16 units of face name
// (64) make 92.
constexpr DWORD kLogFontSize = 92;

// Gives an empty string both without a data manager and when the load fails; the clear drops
// whatever a failed load left in text.
std::u16string LoadLayoutString(IDataMgr* data, UINT id) {
  std::u16string text;
  if (data && !data->LoadStringFromDlls(StringLibraries(data), id, text)) text.clear();
  return text;
}

// A missing setting and a stored 0 look the same to the caller; for "wmColor" both mean black.
LONG IntSetting(IDataMgr* data, const char* name) {
  LONG value = 0;
  if (!data || FAILED(data->GetSettingInt(name, value))) value = 0;
  return value;
}

}  // namespace

// The static inside the function gives all callers one flag, which keeps its value after a dialog
// closes.
bool& FileDialogClosedFlag() {
  static bool closed = false;
  return closed;
}

std::u16string DefaultWatermarkText(IDataMgr* data) { return LoadLayoutString(data, kDefaultTextId); }

// ---- name and text ----

int CEditBox_WmName::ApplyEditText(CMsgInfo& message) {
  std::u16string text;
  GetText(text);
  // An unchanged text is not stored again and asks for no refresh. The range is not checked here,
  // so a blank text does reach the setting until OnKillFocus puts the last good one back.
  if (info_ && text != info_->GetText()) {
    info_->SetText(text);
    if (info_->StoreValue()) message.PostUpdateRequest();
  }
  // Drops the edit control's own undo history, so its undo cannot bring back a text from before
  // this store.
  if (window_) SendMessageW(window_, EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

int CEditBox_WmName::OnKillFocus(CMsgInfo& message) {
  if (!ShouldCheckOnKillFocus(&message)) return 1;
  std::u16string text;
  GetText(text);
  if (IsInRange(text)) {
    // Remembered as the text to return to; a later refusal restores exactly this value.
    lastGood_ = text;
    return 1;
  }
  ShowMessage();
  if (window_) SetWindowTextW(window_, lastGood_.c_str());
  // The refused text was stored as it was typed; the last good one goes back.
  if (info_) {
    info_->SetText(lastGood_);
    info_->StoreValue();
  }
  // The user stays in the box until its text is acceptable or has been replaced by the last good
  // one.
  if (window_) SetFocus(window_);
  message.PostUpdateRequest();
  return 1;
}

bool CEditBox_WmName::IsInRange(const std::u16string& text) {
  return CEditBox::IsInRange(text) && !IsAllBlank(text);
}

void CEditBox_WmName::ShowMessage() {
  const std::string feature = GetFeatureName();
  CCstMessage_96(data_, StringLibraries(data_), dialog_).ShowWithArgs(feature);
}

// ---- position ----

int CRadioButtons_WmPosition::OnCommand(CMsgInfo& message) {
  // Runs ahead of the base class's handling, while info_ still gives the position in force before
  // the click. Clicking the button already in force keeps the offsets; going from index 4 to index
  // 0 sets both to 0. With no button checked, the index stays -1.
  int checked = -1;
  for (size_t i = 0; i < Buttons().size(); ++i)
    if (Buttons()[i].window && SendMessageW(Buttons()[i].window, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      checked = static_cast<int>(i);
      break;
    }
  const int current = info_ ? static_cast<int>(info_->ItemToVisibleIndex(info_->GetCurrentIndex())) : -1;
  if (checked != current && data_) {
    data_->SetSettingInt("wmHorizontal", 0);
    data_->SetSettingInt("wmVertical", 0);
  }
  return CRadioButtons::OnCommand(message);
}

// ---- choosers ----

int CButton_WmChooser::OnCommand(CMsgInfo& message) {
  OpenChooser();
  message.PostUpdateRequest();
  return 1;
}

std::u16string CButton_WmChooser::GetLabelText() {
  // Set again before each label is built, so the base class composes the text with the "opens"
  // suffix.
  SetLabelSuffixId(kSuffixOpens);
  return CCtrlBase::GetLabelText();
}

bool CButton_OpenStampColor::OpenChooser() {
  const COLORREF current = static_cast<COLORREF>(IntSetting(data_, "wmColor"));
  COLORREF custom[16];
  // The first custom slot offers the current colour and the other 15 are white. The array is
  // local, so custom colours the user mixes are gone after the call.
  custom[0] = current;
  for (int i = 1; i < 16; ++i) custom[i] = 0xFFFFFF;
  CHOOSECOLORW cc;
  std::memset(&cc, 0, sizeof cc);
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = dialog_;
  cc.rgbResult = current;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT;
  // On cancel the function leaves before the write, so "wmColor" keeps its value.
  if (!RunInPluginContext(FALSE, [&]() -> BOOL { return ChooseColorW(&cc); })) return false;
  if (data_) data_->SetSettingInt("wmColor", static_cast<LONG>(cc.rgbResult));
  return true;
}

CButton_OpenStampFont::CButton_OpenStampFont(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                             const std::string& name, const std::string& scope)
    : CButton_WmChooser(owner, data, dialog, name, scope), resolution_(new GDIInfo) {}

// The constructor allocated resolution_ and this object owns it.
CButton_OpenStampFont::~CButton_OpenStampFont() { delete resolution_; }

bool CButton_OpenStampFont::LoadLogFont(LOGFONTW& font) {
  std::memset(&font, 0, sizeof font);
  BYTE bytes[kLogFontSize] = {};
  DWORD size = kLogFontSize;
  if (!data_ || FAILED(data_->GetStoredSetting("wmLogfont", bytes, &size))) return false;
  // Copies no more than the record holds; bytes a shorter record lacks stay zero. The face name is
  // then terminated by force, since stored bytes need not end in a null.
  std::memcpy(&font, bytes, std::min<DWORD>(size, kLogFontSize));
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  // Points become pixels, and the minus sign asks GDI for character height rather than cell
  // height: 12 points at 96 dpi give -(12 * 96 / 72) = -16.
  font.lfHeight = -MulDiv(font.lfHeight, resolution_->dpiY, 72);
  font.lfWidth = -MulDiv(font.lfWidth, resolution_->dpiX, 72);
  return true;
}

bool CButton_OpenStampFont::StoreLogFont(const LOGFONTW& chosen) {
  LOGFONTW font = chosen;
  // The inverse of LoadLogFont: -32 pixels at 96 dpi are stored as 24 points. It works on a copy,
  // so the caller's font keeps its pixel sizes.
  font.lfHeight = -MulDiv(font.lfHeight, 72, resolution_->dpiY);
  font.lfWidth = -MulDiv(font.lfWidth, 72, resolution_->dpiX);
  return data_ && SUCCEEDED(data_->SetStoredSetting("wmLogfont", &font, kLogFontSize));
}

bool CButton_OpenStampFont::GetFontSizeLimits(INT& minimum, INT& maximum) {
  std::string low, high;
  if (!FeatureAttribute(data_, "wmLogfont", "*MaxValue:", high) ||
      !FeatureAttribute(data_, "wmLogfont", "*MinValue:", low))
    return false;
  maximum = std::atoi(high.c_str());
  minimum = std::atoi(low.c_str());
  // Equal limits count as no range, so 6 and 6 give false and OpenChooser shows nothing.
  return minimum < maximum;
}

bool CButton_OpenStampFont::OpenChooser() {
  static_assert(sizeof(LOGFONTW) == kLogFontSize, "the stored font is a LOGFONTW");
  LOGFONTW font;
  // The result can be ignored because a failed load leaves the font zeroed, and the chooser then
  // opens without a preset font.
  LoadLogFont(font);
  CHOOSEFONTW cf;
  std::memset(&cf, 0, sizeof cf);
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = dialog_;
  cf.lpLogFont = &font;
  cf.rgbColors = static_cast<COLORREF>(IntSetting(data_, "wmColor"));
  cf.Flags = kFontChooserFlags;
  INT minimum = 0, maximum = 0;
  if (!GetFontSizeLimits(minimum, maximum)) return false;
  cf.nSizeMin = minimum;
  cf.nSizeMax = maximum;
  if (!RunInPluginContext(FALSE, [&]() -> BOOL { return ChooseFontW(&cf); })) return false;
  return StoreLogFont(font);
}

int CButton_OpenSelectBitmap::OnCommand(CMsgInfo& message) {
  OpenChooser();
  // Set after a cancel too, since the closing click happens either way.
  FileDialogClosedFlag() = true;
  message.PostUpdateRequest();
  return 1;
}

bool CButton_OpenSelectBitmap::OpenChooser() {
  CCommOpenFileDlg chooser(dialog_, data_);
  chooser.AddFilter(LoadLayoutString(data_, kBitmapFilterName), LoadLayoutString(data_, kBitmapFilterPattern));
  WCHAR current[MAX_PATH] = {};
  // The call returns 0 on failure and the needed size when the buffer is too small, so only a
  // value between those limits means current holds a path.
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
  chooser.SetInitialDir(n > 0 && n < MAX_PATH ? std::u16string(current)
                                              : LoadLayoutString(data_, kBitmapFallbackFolder));
  chooser.SetFlags(kBitmapChooserFlags);
  std::u16string folder, file;
  if (!chooser.DoModal(folder, file)) return false;
  // No separator is added between the parts, so the folder has to arrive with its trailing
  // backslash.
  if (data_) data_->SetSettingW("wmBitmap", folder + file);
  return true;
}

// ---- Defaults ----

CButton_DefaultWatermark::CButton_DefaultWatermark(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                   const std::string& name, const std::string& scope)
    : CButton(owner, data, dialog, name, scope, 0), list_(&CWaterMarkList::GetInstance(data)) {}

int CButton_DefaultWatermark::OnDefault() {
  if (!data_) return 0;
  std::u16string name, oldName;
  std::string isNew;
  data_->GetSettingW("wmName", name);
  data_->GetSettingW("wmOldName", oldName);
  data_->GetValue("IsNewWatermark", isNew);
  // Only an existing predefined watermark returns to its own settings. A new or user-defined one
  // gets the general defaults, and the default text becomes its name as well.
  if (list_->IsPredefined(oldName) && isNew == "False") {
    list_->Select(data_, oldName);
  } else {
    list_->Select(data_, u"");
    name = DefaultWatermarkText(data_);
    data_->SetSettingW("wmText", name);
  }
  // Written after Select, so in the predefined case the name the user typed wins over the one
  // belonging to the selected watermark.
  data_->SetSettingW("wmName", name);
  std::string value;
  // The preview follows the job's current paper and orientation; a value that cannot be read
  // leaves the preview setting alone.
  if (SUCCEEDED(data_->GetValue("PaperSize", value))) data_->SetValue("wmPreviewPaperSize", value);
  if (SUCCEEDED(data_->GetValue("Orientation", value))) data_->SetValue("wmPreviewOrientation", value);
  return 1;
}

// ---- the catalogue ----

CCtrlBase* CreateWatermarkEditControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                      const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "EDT_D026_wmName" || name == "EDT_D026_wmText")
    return new CEditBox_WmName(owner, data, dialog, name, kSuffixLabel);
  if (name == "RBN_D026_wmPosition") return new CRadioButtons_WmPosition(owner, data, dialog, name, kSuffixLabel);
  if (name == "RBN_D026_wmUnits") return new CRadioButtons_Units(owner, data, dialog, name, kSuffixLabel);
  if (name == "BTN_D026_wmOpenStampColor") return new CButton_OpenStampColor(owner, data, dialog, name, dialogName);
  if (name == "BTN_D026_wmOpenStampFont") return new CButton_OpenStampFont(owner, data, dialog, name, dialogName);
  if (name == "BTN_D026_wmOpenSelectBitmap")
    return new CButton_OpenSelectBitmap(owner, data, dialog, name, dialogName);
  if (name == "BTN_D026_Defaults") return new CButton_DefaultWatermark(owner, data, dialog, name, dialogName);
  if (name == "BMP_D026_wmPreviewBitmap" || name == "BMP_T014_wmPreviewBitmap")
    return new CBitmapCtrl_WatermarkPreview(owner, data, dialog, name);
  // A null result tells the caller that the name has no class of its own here.
  return nullptr;
}

}  // namespace Qvpf
