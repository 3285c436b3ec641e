/*
 * Ties one layout element to its dialog windows and to a feature's display information, and keeps
 * what the user sees in step with the model. The constructor finds the item and label windows, and
 * Init then creates info_, without which refreshes and value loads do nothing. Update runs the
 * cycle: RefreshInfo collects change flags, and Redraw turns them into OnInfoChanged for the label
 * and OnStateChanged for visibility and enabling. Message handlers return 0 by default so that
 * derived controls override just what they need. Instances share a live count and one bold label
 * font, which is freed when the count reaches zero.
 */
#include "CtrlBase.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "DspCreator.h"
#include "DspDialogs.h"
#include "LayoutQuery.h"
#include "Menus.h"
#include "UICommand.h"
#include "ToolTip.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

// Raised in the constructor and lowered in the destructor; the drop to zero is what releases
// g_boldFont.
std::atomic<LONG> g_liveControls{0};
// Made on the UI thread when a label first needs it; deleted with the last
// control of the process.
HFONT g_boldFont = nullptr;

// Separates the fields of a display name that carries variants for several controls;
// MakeDisplayText splits on it.
constexpr char16_t kCR = u'\r';

bool IsOneOf(const std::string& value, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (value == n) return true;
  return false;
}

}  // namespace

LONG CCtrlBase::LiveControls() { return g_liveControls.load(); }
HFONT CCtrlBase::SharedBoldFont() { return g_boldFont; }

// Each lookup may fail on its own: the id then stays 0 and the window null, which the IsMy...
// tests treat as no match. Display information is left to Init.
CCtrlBase::CCtrlBase(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId)
    : owner_(owner), data_(data), dialog_(dialog), name_(name), suffixId_(suffixId) {
  std::u16string libraries;
  LONG id = 0;
  if (LayoutResource(data_, name_, "Resource", libraries, id)) {
    itemId_ = id;
    window_ = GetDlgItem(dialog_, id);
  }
  if (LayoutResource(data_, name_, "Title", libraries, id)) {
    labelItemId_ = id;
    labelWindow_ = GetDlgItem(dialog_, id);
  }
  ++g_liveControls;
}

// The control owns info_ but not the windows, which belong to the dialog.
CCtrlBase::~CCtrlBase() {
  delete info_;
  info_ = nullptr;
  if (--g_liveControls == 0 && g_boldFont) {
    DeleteObject(g_boldFont);
    g_boldFont = nullptr;
  }
}

// Once info_ exists, a further call returns true at once, so the tool is not registered twice and
// availability is not checked again.
bool CCtrlBase::Init(CToolTip* toolTip) {
  if (info_) return true;
  std::string feature;
  LayoutFeature(data_, name_, feature);
  info_ = CDspInfo::Create(data_, feature, nullptr);
  // Registered before the availability check, so a control that ends up hidden has its tool too.
  if (toolTip) toolTip->AddToolCallback(window_);
  if (!IsAvailable()) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

// With a window given, just that one changes; with null, both the item and its label do. A hidden
// window is disabled as well, not merely taken off the screen.
void CCtrlBase::SetState(int state, HWND window) {
  auto apply = [state](HWND w) {
    if (!w) return;
    ShowWindow(w, state == kStateHidden ? SW_HIDE : SW_SHOW);
    EnableWindow(w, state != kStateDimmed && state != kStateHidden);
  };
  if (window) {
    apply(window);
    return;
  }
  apply(window_);
  apply(labelWindow_);
}

void CCtrlBase::ApplyState() { UpdateState(nullptr); }
void CCtrlBase::UpdateState(HWND window) { SetState(GetState(), window); }
bool CCtrlBase::IsMyItemId(int id) { return id != 0 && id == itemId_; }
bool CCtrlBase::IsMyWindow(HWND window) { return window && window == window_; }
bool CCtrlBase::IsMyLabelWindow(HWND window) { return window && window == labelWindow_; }
bool CCtrlBase::Validate(CMsgInfo&) { return true; }
bool CCtrlBase::Revalidate(CMsgInfo& message) { return Validate(message); }
bool CCtrlBase::AllowHotKey(CMsgInfo& message) { return Revalidate(message); }
int CCtrlBase::OnClose(CMsgInfo&) { return 0; }
int CCtrlBase::OnInit(CMsgInfo&) { return 0; }

int CCtrlBase::Update(CMsgInfo&) {
  // Must come before LoadValue: the refresh may bind info_ to another feature, and the value has
  // to be loaded for that one.
  int flags = RefreshInfo();
  bool valueChanged = info_ && info_->LoadValue();
  Redraw(flags, valueChanged);
  return 0;
}

int CCtrlBase::OnCommand(CMsgInfo&) { return 0; }
int CCtrlBase::OnHScroll(CMsgInfo&) { return 0; }
int CCtrlBase::OnDateTimeChange(CMsgInfo&) { return 0; }
int CCtrlBase::OnDeltaPos(CMsgInfo&) { return 0; }
int CCtrlBase::OnDrawItem(CMsgInfo&) { return 0; }
INT_PTR CCtrlBase::OnCtlColorStatic(CMsgInfo&) { return 0; }
int CCtrlBase::OnClick(CMsgInfo&) { return 0; }
int CCtrlBase::OnDblClk(CMsgInfo&) { return 0; }
int CCtrlBase::OnItemChanged(CMsgInfo&) { return 0; }
int CCtrlBase::OnKeyDown(CMsgInfo&) { return 0; }

// The layout type and the feature decide whether the tip is the label text, with its suffix, or
// the plain display name. With the suffix ":", type 9 gives "Copy count:" for an ordinary feature
// but "Copy count" for "Units".
int CCtrlBase::OnToolTipText(CMsgInfo& message) {
  auto* request = reinterpret_cast<NMTTDISPINFOW*>(message.lParam);
  if (!request) return 0;
  const LONG type = LayoutType(data_, name_);
  const std::string feature = GetFeatureName();
  std::u16string source;
  switch (type) {
    case 5:
      // For type 5 other features leave source empty, which yields an empty tip.
      if (IsOneOf(feature, {"BiFoldSingleTitle", "BiFoldMultipleTitle", "CTriFoldSingleTitle", "ZTriFoldSingleTitle",
                            "2StapleTitle", "4StapleTitle", "PrintPositionTitle"}))
        source = GetLabelText();
      break;
    case 9: case 10: case 11: case 12: case 13: case 15: case 18: case 19: case 22: case 23:
      source = IsOneOf(feature, {"BookletFinishing", "BookletLayout", "BindEdge", "Divide", "Units"})
                   ? GetDisplayName()
                   : GetLabelText();
      break;
    case 14: case 25:
      source = IsOneOf(feature, {"OK", "Cancel", "Defaults", "DefaultAll", "Help"}) ? GetDisplayName()
                                                                                    : GetLabelText();
      break;
    default:
      source = GetDisplayName();
      break;
  }
  // MakeDisplayText is applied even after GetLabelText, because that method returns the raw name
  // with its variants when the suffix cannot be loaded.
  labelCache_ = RemoveMnemonic(MakeDisplayText(source));
  // The request keeps just a pointer, so the text has to live in the member; it stays valid until
  // labelCache_ next changes or the control goes.
  request->lpszText = labelCache_.data();
  return 0;
}

int CCtrlBase::OnContextMenu(CMsgInfo& message) {
  const std::string topic = GetHelpTopic(&message);
  if (topic.empty()) return 0;
  CContextMenu menu(owner_, data_, dialog_, "MN_ContextMenu", topic);
  menu.BuildChildren();
  // Screen coordinates can be negative left of or above the primary monitor. The cast to short
  // restores the sign: 0xFFF6 becomes -10 instead of 65526.
  const POINT at{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
  return menu.TrackPopup(at) ? 1 : 0;
}

int CCtrlBase::OnHelp(CMsgInfo& message) {
  std::string hotKey;
  if (data_) data_->GetValue("IsHelpHotKeyDown", hotKey);
  if (hotKey == "True") {
    // The flag serves one request: cleared here, it lets the next help call show the topic.
    data_->SetValue("IsHelpHotKeyDown", "False");
    if (window_) SetFocus(window_);
    return 0;
  }
  const std::string topic = GetHelpTopic(&message);
  if (topic.empty()) return 0;
  std::u16string path;
  if (owner_) owner_->GetHelpFilePath(path);
  path += u"::";
  path += Utf8ToWide(topic);
  ShowHtmlHelp(path);
  return 0;
}

bool CCtrlBase::IsToolTipEnabled() {
  std::string value;
  if (data_) data_->GetValue("pfsst_UseToolTip", value);
  // A missing or unreadable value leaves the string empty and so counts as enabled.
  return value != "Off";
}

// The control's own mnemonic wins; a selection without one offers the mnemonics of its options,
// joined in order. Dimmed or hidden controls answer to no key.
std::string CCtrlBase::GetHotKeyText() {
  if (!info_ || info_->GetState() == kStateDimmed || info_->GetState() == kStateHidden) return {};
  auto afterAmpersand = [](const std::u16string& t, size_t amp) -> std::string {
    // An "&" that ends the text marks no character.
    if (amp + 1 >= t.size()) return {};
    return WideToUtf8(std::u16string_view(t).substr(amp + 1, 1));
  };
  const std::u16string text = MakeDisplayText(info_->GetDisplayName());
  const size_t amp = text.find(u'&');
  if (amp != std::u16string::npos) return afterAmpersand(text, amp);
  if (!dynamic_cast<CDspInfo_Select*>(info_)) return {};
  std::string keys;
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    const int state = info_->GetItemState(i);
    if (state == kStateDimmed || state == kStateHidden) continue;
    const std::u16string option = MakeDisplayText(info_->GetItemDisplayName(i));
    const size_t a = option.find(u'&');
    // The first usable option without a mnemonic ends the walk, so options after it add no key
    // even if they have one.
    if (a == std::u16string::npos) break;
    keys += afterAmpersand(option, a);
  }
  return keys;
}

int CCtrlBase::RefreshInfo() {
  int flags = 0;
  // Rebinding goes first so that state and options are then refreshed for the current feature.
  if (RebindFeature()) flags |= kChangedFeature;
  if (info_ && info_->UpdateState()) flags |= kChangedState;
  if (info_ && info_->UpdateOptions()) flags |= kChangedOptions;
  return flags;
}

void CCtrlBase::OnInfoChanged(int, bool) { ShowLabel(); }
void CCtrlBase::OnStateChanged(int, bool) { ApplyState(); }

// A change of value alone has flags 0 and reaches OnStateChanged but not OnInfoChanged, so the
// label is rewritten just when the feature changed.
void CCtrlBase::Redraw(int flags, bool valueChanged) {
  if (flags & kChangedFeature) OnInfoChanged(flags, valueChanged);
  if (flags != 0 || valueChanged) OnStateChanged(flags, valueChanged);
}

// The layout is read again each time, since the feature it names for this element can change while
// the control lives.
bool CCtrlBase::RebindFeature() {
  std::string feature;
  LayoutFeature(data_, name_, feature);
  return info_ && info_->SetFeature(feature);
}

// Measures the caption, up to 255 characters, in the window's own font. A width equal to the
// client width counts as not fitting; a missing window or device context counts as fitting.
bool CCtrlBase::IsTextFitting(HWND window) {
  if (!window) return true;
  WCHAR text[256] = {};
  int n = GetWindowTextW(window, text, 256);
  RECT client{};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  if (!dc) return true;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text, n, &measured, DT_CALCRECT);
  // The window's font must be out of the context before the context is released.
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return measured.right - measured.left < client.right - client.left;
}

void CCtrlBase::ShowLabel() {
  // A feature the description gives no name keeps the template's caption
  // rather than showing the model's "unknown".
  if (GetLabelItemId() != 0) {
    const std::u16string name = GetDisplayName();
    const std::u16string text = GetLabelText();
    // The label is tested by its beginning because a suffix may follow, as in "unknown:".
    const bool nameless = (name.empty() || name == u"unknown") && (text.empty() || text.starts_with(u"unknown"));
    if (!nameless) SetDlgItemTextW(dialog_, GetLabelItemId(), text.c_str());
  }
  SetLabelBold();
}

// On failure the caller's string is left untouched.
bool CCtrlBase::GetAction(std::string& action) {
  std::string value;
  if (!FeatureAttribute(data_, GetFeatureName(), "*Action:", value)) return false;
  action = value;
  return true;
}

bool CCtrlBase::IsOpenAction() {
  std::string action;
  return GetAction(action) && (action == "OpenDialog" || action == "OpenMenu");
}

// Takes ownership of info. The check for the same pointer keeps the delete from destroying the
// object that is about to be stored.
void CCtrlBase::SetDspInfo(CDspInfo* info) {
  if (info == info_) return;
  delete info_;
  info_ = info;
}

std::string CCtrlBase::GetFeatureName() const { return info_ ? info_->GetFeatureName() : std::string(); }
int CCtrlBase::GetInfoState() const { return info_ ? info_->GetState() : kStateNormal; }
std::u16string CCtrlBase::GetDisplayName() const { return info_ ? info_->GetDisplayName() : std::u16string(); }

// Suffix id 0 means no suffix and needs no string. If the suffix cannot be loaded, the display
// name comes back unprocessed and the cache keeps its old text.
std::u16string CCtrlBase::GetLabelText() {
  std::u16string suffix;
  if (suffixId_ != 0 && (!data_ || !data_->LoadString(static_cast<UINT>(suffixId_), suffix))) return GetDisplayName();
  labelCache_ = MakeDisplayText(GetDisplayName()) + suffix;
  return labelCache_;
}

// Tells whether the model lists the feature the layout names now; a failed or empty enumeration
// counts as unavailable.
bool CCtrlBase::IsAvailable() {
  std::vector<std::string> features;
  if (!data_ || FAILED(data_->EnumFeatures(features)) || features.empty()) return false;
  std::string feature;
  if (!LayoutFeature(data_, name_, feature)) return false;
  return std::find(features.begin(), features.end(), feature) != features.end();
}

// The format is a default text followed by pairs of control name and text, all separated by CR.
// The pair naming this control wins, then a pair with an empty name, then the default. For CMB_B,
// "text0\rCMB_A\rAlpha\r\rOther" skips the CMB_A pair, meets the empty name and gives "Other".
std::u16string CCtrlBase::MakeDisplayText(const std::u16string& displayName) {
  const size_t first = displayName.find(kCR);
  if (first == std::u16string::npos) return displayName;
  const std::u16string text0 = displayName.substr(0, first);
  std::u16string fallback;
  std::u16string_view rest = std::u16string_view(displayName).substr(first + 1);
  while (!rest.empty()) {
    const size_t cr = rest.find(kCR);
    // A name no CR follows, or a CR that ends the text, ends the walk.
    if (cr == std::u16string_view::npos || cr + 1 == rest.size()) break;
    const std::u16string_view name = rest.substr(0, cr);
    const std::u16string_view after = rest.substr(cr + 1);
    const size_t end = after.find(kCR);
    const std::u16string_view text = after.substr(0, end);
    if (!name.empty() && WideToUtf8(name) == name_) return std::u16string(text);
    if (name.empty()) fallback = std::u16string(text);
    if (end == std::u16string_view::npos) break;
    rest = after.substr(end + 1);
  }
  return fallback.empty() ? text0 : fallback;
}

// Positive x and y move the window left and up; its size is kept.
void CCtrlBase::MoveByDialogUnits(int x, int y, HWND window) {
  if (!window) return;
  RECT r{};
  GetWindowRect(window, &r);
  POINT topLeft{r.left, r.top};
  // MoveWindow places a child relative to its parent's client area, while GetWindowRect reports
  // screen coordinates.
  ScreenToClient(dialog_, &topLeft);
  HDC dc = GetDC(dialog_);
  if (!dc) return;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  if (old) SelectObject(dc, old);
  ReleaseDC(dialog_, dc);
  // A horizontal unit is a quarter of the average character width of the dialog font, a vertical
  // one an eighth of its height. A width of 8 at 144 dpi scales to 12 and gives 3 pixels;
  // fractions are dropped.
  const int unitX = MulDiv(metrics.tmAveCharWidth, dpi, 96) / 4;
  const int unitY = MulDiv(metrics.tmHeight, dpi, 96) / 8;
  MoveWindow(window, topLeft.x - unitX * x, topLeft.y - unitY * y, r.right - r.left, r.bottom - r.top, TRUE);
}

std::string CCtrlBase::GetHelpTopic(CMsgInfo*) { return LayoutAttr(data_, "*HelpTopic:", name_); }

// Needs two action values, "OpenDialog" and the dialog's name; anything else returns 0.
int CCtrlBase::RunOptionAction(unsigned optionIndex) {
  if (!info_ || !data_) return 0;
  std::vector<std::string> values;
  if (FAILED(data_->GetOptionAttributeList(GetFeatureName(), info_->GetItemKeyword(optionIndex), "*Action:", values)) ||
      values.size() < 2 || values[0] != "OpenDialog")
    return 0;
  return OpenDialog(values[1]);
}

int CCtrlBase::OpenDialog(const std::string& dialogName) {
  // Without an owner the dialog is created as not changeable. It is destroyed when the command
  // returns.
  std::unique_ptr<CDspDlg> dialog(
      CDspCreator::CreateDialog(owner_, data_, owner_ ? owner_->MayChange() : false, dialogName));
  if (!dialog) return 0;
  dialog->SetParentWindow(dialog_);
  return RunOpenDialogCommand(dialog.get(), data_, dialogName, window_);
}

void CCtrlBase::SetLabelBold() {
  if (!IsLabelBold()) return;
  HWND label = GetDlgItem(dialog_, GetLabelItemId());
  if (!label) return;
  // The first label to get here supplies the face and size; later labels receive the same font
  // whatever their own was.
  if (!g_boldFont) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (!font || GetObjectW(font, sizeof logFont, &logFont) == 0) return;
    logFont.lfWeight = 700;  // FW_BOLD
    g_boldFont = CreateFontIndirectW(&logFont);
    if (!g_boldFont) return;
  }
  // WM_SETFONT does not hand the font to the label, so it must outlive its use there, hence the
  // sharing by live count.
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(g_boldFont), FALSE);
}

bool CCtrlBase::IsLabelBold() {
  std::string value;
  if (data_) data_->GetGlobalAttributeText("*SetTitleFont_NonBold:", value);
  // The attribute switches bold off; when it is absent, labels are bold.
  return value != "True";
}

// Called when changes are not permitted. It dims the control unless the sheet kind is 2 and the
// feature's data type is external, or external printer data with the device communication
// property. States already dimmed or hidden pass through.
int CCtrlBase::AdjustStateForDataType(int state) {
  if (state >= kStateDimmed) return state;
  if (!owner_ || owner_->SheetKind() != 2) return kStateDimmed;
  const std::string feature = GetFeatureName();
  std::string dataType;
  if (!FeatureAttribute(data_, feature, "*OEMDataType:", dataType)) return kStateDimmed;
  if (dataType == "EXTERNAL") return state;
  std::string property;
  if (dataType == "EXTERNAL_PRINTERDATA" && FeatureAttribute(data_, feature, "*FeatureProperty:", property) &&
      property == "DEVICE_COMMUNICATION")
    return state;
  return kStateDimmed;
}

int CCtrlBase::GetState() {
  int state = info_ ? info_->GetState() : kStateNormal;
  if (owner_ && !owner_->MayChange()) state = AdjustStateForDataType(state);
  // Tested last so that hiding overrides whatever state was worked out before.
  if (!IsAvailable()) state = kStateHidden;
  return state;
}

// The name is written just on success, so a caller can preset a fallback.
bool CCtrlBase::GetCustomOptionName(IDataMgr* data, const std::string& option, std::u16string& name) {
  std::u16string value;
  if (!data || FAILED(data->GetSettingW(option + "_CustomName", value)) || value.empty()) return false;
  name = value;
  return true;
}

}  // namespace Qvpf
