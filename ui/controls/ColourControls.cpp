/*
 * Chooses the preview picture for the current colour settings, keeps the colour-correction box in
 * step with "GraphicsMode", and makes these controls by name. The preview packs several options
 * into one integer, which is then the key of a picture table filled at construction. Options are
 * read afresh from the data manager whenever a code or state is needed, so none are cached here. A
 * value that can't be read counts as empty and takes the fallback of whichever test it meets.
 */
#include "ColourControls.h"

#include "CtrCreator.h"
#include "DspInfo.h"
#include "LayoutQuery.h"
#include "ToolTip.h"

namespace Qvpf {

namespace {

// Any result but S_OK, even another success code, gives an empty string, as does a null data
// manager; text left by such a call is dropped.
std::string ReadOption(IDataMgr* data, const char* name) {
  std::string value;
  if (!data || data->GetValue(name, value) != S_OK) value.clear();
  return value;
}

}  // namespace

// One table codes the values of several options, so equal numbers recur: "Photo" and "Saturation"
// are both 8, told apart by the 128 or 192 that GetPreviewCode adds. New codes must leave the low
// three bits free for the quality, except the quality values themselves.
CBitmapCtrl_ImageTypePreview::CBitmapCtrl_ImageTypePreview(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                           const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name) {
  // A model that names its colour mode "Color" prints in colour as "Auto"
  // does: its preview is the colour one.
  codes_ = {{"Gray", 0},
            {"Auto", 128},
            {"Color", 128},
            {"Standard", 0},
            {"Photo", 8},
            {"Presentation", 16},
            {"Web", 24},
            {"CAD", 32},
            {"POP", 40},
            {"HighSpeed", 1},
            {"HighResolution", 2},
            {"HighQuality", 3},
            {"HalfSpeed", 4},
            {"General", 0},
            {"Expert", 64},
            {"Perceptual", 0},
            {"Saturation", 8},
            {"RelativeColorimetric", 16},
            {"AbsoluteColorimetric", 24},
            {"Recommended", 0},
            {"ICMAdjustment", 256},
            {"CMSAdjustment", 512},
            {"ComplementaryColorConversion", 768}};
  // Per group the pictures of quality 0-1, 2 and 3-4.
  auto group = [this](int base, unsigned low, unsigned middle, unsigned high) {
    // For example, base 136 fills keys 136 to 140: the first two get the low picture, 138 the
    // middle one, 139 and 140 the high one.
    const unsigned byQuality[5] = {low, low, middle, high, high};
    for (int q = 0; q < 5; ++q) pictures_[base + q] = byQuality[q];
  };
  // The picture set is settled here once, whereas GetPreviewCode reads the kind again on each
  // call.
  const bool ps = ReadOption(data, "PDLKind") == "PS";
  group(0, 59029, 59030, 59031);
  if (ps) {
    group(128, 59026, 59027, 59028);
    group(136, 59032, 59033, 59034);
    group(144, 59035, 59036, 59037);
    group(152, 59038, 59039, 59040);
    group(160, 59041, 59042, 59043);
    group(168, 59044, 59045, 59046);
    group(192, 59038, 59039, 59040);
    group(208, 59032, 59033, 59034);
  } else {
    group(128, 59063, 59065, 59064);
    group(136, 59066, 59068, 59067);
    group(144, 59072, 59074, 59073);
    group(152, 59078, 59080, 59079);
    group(160, 59075, 59077, 59076);
    group(168, 59069, 59071, 59070);
    group(192, 59078, 59080, 59079);
    group(208, 59066, 59068, 59067);
  }
  group(200, 59047, 59048, 59049);
  group(216, 59050, 59051, 59052);
  // These keys are an adjustment code plus 128, such as 256 | 128 = 384, with no quality part: one
  // picture serves all qualities.
  pictures_[384] = 59054;
  pictures_[640] = 59053;
  pictures_[896] = 59055;
}

int CBitmapCtrl_ImageTypePreview::GetPreviewCode() {
  auto code = [this](const char* feature) {
    // An unlisted or unreadable value counts as 0, so an unknown "OutputColor" previews as grey.
    const auto it = codes_.find(ReadOption(data_, feature));
    return it == codes_.end() ? 0 : it->second;
  };
  const std::string pdl = ReadOption(data_, "PDLKind");
  const int quality = code("ImageQuality");
  if (pdl == "PS") {
    if (code("OutputColor") == 0) return quality;
    // "Expert" with "Saturation" and "HighQuality" gives 8 | 192 | 3 = 203, the high picture of
    // group 200.
    if (code("GraphicsMode") != 0) return code("RGBColorCorrection") | 192 | quality;
    return code("ImageType") | 128 | quality;
  }
  if (pdl == "KTW" || pdl == "PCL" || pdl == "TZGL") {
    if (code("OutputColor") == 0) return quality;
    if (const int adjustment = code("ImageAdjustmentMode"); adjustment != 0) return adjustment | 128;
    return code("ImageType") | 128 | quality;
  }
  // Zero is a valid code (grey, quality 0), so an unsupported kind needs a negative one.
  return -1;
}

LONG CBitmapCtrl_ImageTypePreview::GetBitmapId() {
  const int preview = GetPreviewCode();
  if (preview < 0) return 0;
  const auto it = pictures_.find(preview);
  return it == pictures_.end() ? 0 : LONG(it->second);
}

LONG CCstHandler_GraphicsMode::GetFeatureAction(const std::string& feature) {
  const LONG action = CCstHandler_Override::GetFeatureAction(feature);
  // The inner answer stands in every mode but "General", also when the mode can't be read.
  return ReadOption(data_, "GraphicsMode") == "General" ? 9 : action;
}

void CComboBox_RGBColorCorrection::ApplyState() {
  if (ReadOption(data_, "GraphicsMode") != "General") {
    CCtrlBase::SetState(GetInfoState(), nullptr);
    return;
  }
  // In "General" the box and its label stay visible but disabled, whatever the control's own
  // information says.
  for (HWND w : {window_, labelWindow_}) {
    if (!w) continue;
    ShowWindow(w, SW_SHOW);
    EnableWindow(w, FALSE);
  }
}

// The state follows "GraphicsMode", a change its own information does not
// see: every refresh applies it again.
void CComboBox_RGBColorCorrection::Redraw(int flags, bool valueChanged) {
  // The base redraws first, so the state applied afterwards is the one that lasts.
  CComboBox::Redraw(flags, valueChanged);
  if (flags == 0 && !valueChanged) ApplyState();
}

int CButton_DefaultColor::OnDefault() {
  // Both profile settings are emptied before the base resets; without a data manager only the base
  // runs.
  if (data_) {
    data_->SetSettingW("MonitorICCSetting", u"");
    data_->SetSettingW("InputImageICCSetting", u"");
  }
  return CButton::OnDefault();
}

// Returns a new control that nothing here keeps hold of, or null for a name not listed.
CCtrlBase* CreateColourControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                               const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "BMP_T009_ImageTypePreview" || name == "BMP_T011_ImageTypePreview")
    return new CBitmapCtrl_ImageTypePreview(owner, data, dialog, name);
  if (name == "LST_T009_RGBColorCorrection" || name == "LST_T009_CMYKColorCorrection")
    return new CListBox_GraphicsMode(owner, data, dialog, name);
  if (name == "CMB_D022_RGBColorCorrection" || name == "CMB_D022_CMYKColorCorrection")
    return new CComboBox_RGBColorCorrection(owner, data, dialog, name);
  if (name == "BTN_T011_Defaults") return new CButton_DefaultColor(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_C002_Defaults") return new CButton_DefaultProFile(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
