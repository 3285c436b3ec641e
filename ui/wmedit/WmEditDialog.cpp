// The edit-watermark dialog: a new watermark starts from the defaults under
// the default name; OK refuses predefined names, a full list and a bitmap
// watermark without a file, asks before overwriting another user watermark,
// clears what the type does not use and stores the watermark.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "WaterMarkList.h"
#include "WmEditControls.h"
#include "WmTabControls.h"
#include "constraints/CstMessages.h"

namespace Qvpf {

namespace {

constexpr int kNameItem = 41002;
constexpr int kBitmapItem = 41011;
constexpr UINT kDefaultNameId = 21089;
// The sample's own texts of a watermark that could not be stored.
constexpr UINT kSaveFailedCaption = 5300;
constexpr UINT kSaveFailedText = 5301;
constexpr DWORD kDialogFontBytes = 92;

void FocusDialogItem(HWND dialog, int id) {
  if (HWND item = dialog ? GetDlgItem(dialog, id) : nullptr) SetFocus(item);
}

std::string DialogNarrow(IDataMgr* data, const char* name) {
  std::string value;
  if (FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

std::u16string DialogWide(IDataMgr* data, const char* name) {
  std::u16string value;
  if (FAILED(data->GetSettingW(name, value))) value.clear();
  return value;
}

// The settings the chosen type does not use go back to neutral values, so
// the stored watermark carries nothing stale.
void ClearUnusedWatermarkSettings(IDataMgr* data) {
  const std::string type = DialogNarrow(data, "wmType");
  if (type == "Text") {
    data->SetSettingW("wmBitmap", u"");
    data->SetSettingInt("wmScale", 100);
    data->SetValue("wmTimeFormat", "DateAndTime");
    return;
  }
  data->SetSettingW("wmText", DefaultWatermarkText(data));
  if (type == "TimeStamp") {
    data->SetSettingW("wmBitmap", u"");
    data->SetSettingInt("wmScale", 100);
    return;
  }
  data->SetValue("wmBorder", "Off");
  data->SetSettingInt("wmAngle", 0);
  data->SetValue("wmTimeFormat", "DateAndTime");
  data->SetSettingInt("wmColor", 0);
  // The default font record itself; the attribute's text form is its hex
  // spelling, twice as long, and no record.
  DWORD kind = 0, size = 0;
  PBYTE record = nullptr;
  if (SUCCEEDED(data->GetFeatureAttribute("wmLogfont", "DefaultOption", &kind, &record, &size)) && record &&
      size == kDialogFontBytes)
    data->SetStoredSetting("wmLogfont", record, kDialogFontBytes);
}

}  // namespace

INT_PTR CDlgEditWatermark::OnInitDialog(CMsgInfo& message) {
  if (data_) {
    std::string isNew = DialogNarrow(data_, "IsNewWatermark");
    // Editing with no watermark chosen has nothing to edit: the user starts a
    // new one, named and previewed like one made with New.
    if (isNew != "True" && DialogWide(data_, "wmName").empty()) {
      data_->SetValue("IsNewWatermark", "True");
      isNew = "True";
    }
    if (isNew == "True") {
      CWaterMarkList::GetInstance(data_).Select(data_, u"");
      data_->SetSettingW("wmText", DefaultWatermarkText(data_));
      std::u16string name;
      if (!data_->LoadStringFromDlls(StringLibraries(data_), kDefaultNameId, name)) name.clear();
      data_->SetSettingW("wmName", name);
    }
    InitWatermarkPreviewSettings(data_);
  }
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgEditWatermark::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  if (!data_) return EndDialog(window_, IDOK);
  CWaterMarkList& list = CWaterMarkList::GetInstance(data_);
  const std::u16string libraries = StringLibraries(data_);
  const std::u16string name = DialogWide(data_, "wmName");
  if (list.IsPredefined(name)) {
    CCstMessage_81(data_, libraries, window_).Show();
    return 0;
  }
  auto full = [&] {
    CCstMessage_29(data_, libraries, window_, "Watermark", static_cast<LONG>(list.GetMaxUserCount(data_))).Show();
  };
  auto overwriteDeclined = [&] {
    if (IsAcceptedAnswer(CCstMessage_30(data_, libraries, window_, "Watermark", name).Show())) return false;
    FocusDialogItem(window_, kNameItem);
    return true;
  };
  if (DialogNarrow(data_, "IsNewWatermark") == "False") {
    if (list.GetCount() >= list.GetCapacity(data_) && !list.IsUserDefined(name) && !name.empty()) {
      full();
      FocusDialogItem(window_, kNameItem);
      return 0;
    }
    if (name != DialogWide(data_, "wmOldName") && list.IsUserDefined(name) && overwriteDeclined()) return 0;
  } else {
    if (list.GetCount() >= list.GetCapacity(data_)) {
      full();
      return 0;
    }
    if (list.IsUserDefined(name) && overwriteDeclined()) return 0;
  }
  if (DialogNarrow(data_, "wmType") == "Bitmap" && DialogWide(data_, "wmBitmap").empty()) {
    CCstMessage_80(data_, libraries, window_).Show();
    FocusDialogItem(window_, kBitmapItem);
    return 0;
  }
  ClearUnusedWatermarkSettings(data_);
  if (FAILED(list.Save(data_, name))) {
    // Closing as if stored would lose the user's watermark without a word.
    CCstMessage_10(data_, libraries, window_, name.c_str(), MB_OK | MB_ICONEXCLAMATION)
        .ShowWithArgs(kSaveFailedCaption, kSaveFailedText);
    FocusDialogItem(window_, kNameItem);
    return 0;
  }
  data_->ChangeSettingWnd("Watermark", "None", data_->GetCstHandler(), window_);
  ApplyWatermarkToJob(data_);
  if (DialogNarrow(data_, "PDLKind") == "PS" && DialogNarrow(data_, "WatermarkOptions") == "Transparency" &&
      DialogNarrow(data_, "wmType") == "Bitmap")
    data_->SetValue("WatermarkOptions", "Background");
  data_->SetValue("IsOpenWatermarkDialog", "False");
  InitWatermarkPreviewSettings(data_);
  return EndDialog(window_, IDOK);
}

}  // namespace Qvpf
