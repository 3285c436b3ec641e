/*
 * Checks what is typed into the size and name fields of a custom form and moves it from the edit
 * box through info_ to the stored value. A size is parsed into parsed_ in display units, converted
 * with ToInternal and then stored, either when the field loses the focus or when Validate runs.
 * Init has to succeed before the custom page range can be used, because it is what loads the
 * limits. The size and name fields both switch SaveCustomForm on through the same helper when the
 * user edits them.
 */
#include "CustomFormFields.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "LayoutQuery.h"
#include "MsgInfo.h"
#include "TextFormat.h"
#include "ToolTip.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessages.h"
#include "model/IDataMgr.h"
#include "paper/Form.h"
#include "paper/PaperFormInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Shared by the size boxes rather than kept per box: a message box takes the focus from whichever
// field has it, and the resulting EN_KILLFOCUS would otherwise open a second message on top of the
// first.
bool g_sizeMessageShown = false;

bool HasFocus(HWND window) { return window && GetFocus() == window; }

// Acts only on the exact value "Disable", so a run of keystrokes posts one update request and not
// one per character.
void EnableSave(IDataMgr* data, CMsgInfo& message) {
  std::string save;
  if (data && SUCCEEDED(data->GetValue("SaveCustomForm", save)) && save == "Disable") {
    data->SetValue("SaveCustomForm", "Enable");
    message.PostUpdateRequest();
  }
}

}  // namespace

// The result can only become stricter than the base class's action, because the two are joined
// with max. With no form selected, or a keyword that matches no form, the base action stands.
LONG CCstHandler_Decimal_CustomForm::GetFeatureAction(const std::string& feature) {
  LONG action = CCstHandler_Override::GetFeatureAction(feature);
  std::string keyword;
  if (!forms_ || !data_ || FAILED(data_->GetValue("CustomFormListView", keyword)) || keyword.empty()) return action;
  PaperFormInfo form{};
  if (forms_->GetFormByKeyword(keyword, form) && !forms_->IsModifiable(form, forms_->GetAccessLevel()))
    action = std::max<LONG>(action, kActionDimout);
  return action;
}

// ---- sizes ----

CSpinEditBox_Decimal_CustomForm::CSpinEditBox_Decimal_CustomForm(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                                 const std::string& name)
    : CHandlerOwningControl(owner, data, dialog, name, kSuffixLabel, 1, 10, true) {}

CSpinEditBox_Decimal_CustomForm::~CSpinEditBox_Decimal_CustomForm() {
  // The handler goes before the box's own text.
  ReleaseHandler();
}

// A missing version counts as old. The 0.0005 margin absorbs floating-point error: "1.1" leaves
// 0.1 and gives true, "1.2" leaves about 0 and gives false.
bool CSpinEditBox_Decimal_CustomForm::UsesCustomPageParams() const {
  std::string pdl, version;
  if (!data_ || FAILED(data_->GetValue("PDLKind", pdl)) || pdl != "PS") return false;
  if (FAILED(data_->GetGlobalAttributeText("*DXDSpecVersion:", version))) return true;
  return 1.2 - std::strtod(version.c_str(), nullptr) >= 0.0005;
}

HRESULT CSpinEditBox_Decimal_CustomForm::LoadCustomPageRange() {
  if (!UsesCustomPageParams()) return S_OK;
  std::vector<std::string> p;
  if (FAILED(data_->GetOptionAttributeList("PageSize", "CustomPageSize", "ParamCustomPageSize", p)) || p.size() < 4)
    return E_FAIL;
  // Micrometres to tenths: the minimum rounded up, the maximum down.
  std::string feature;
  // The list holds width minimum, width maximum, length minimum, length maximum, hence indexes 0
  // and 1 or 2 and 3.
  LayoutFeature(data_, name_, feature);
  const bool length = feature == "CustomFormLength";
  const LONG minimum = AtoiValue(p[length ? 2 : 0]);
  const LONG maximum = AtoiValue(p[length ? 3 : 1]);
  // Rounding goes inwards so that no accepted size falls outside the real range: 76201 becomes 763
  // and 330299 becomes 3302. Integer division truncates towards zero, so negative values need
  // their own branch: a minimum of -150 becomes -1, a maximum of -150 becomes -2.
  ownMinimum_ = minimum >= 0 ? (minimum + 99) / 100 : -(-minimum / 100);
  ownMaximum_ = maximum >= 0 ? maximum / 100 : -((-maximum + 99) / 100);
  return S_OK;
}

int CSpinEditBox_Decimal_CustomForm::GetMinValue() const {
  return UsesCustomPageParams() ? ownMinimum_ : CSpinEditBox_Decimal::GetMinValue();
}

int CSpinEditBox_Decimal_CustomForm::GetMaxValue() const {
  return UsesCustomPageParams() ? ownMaximum_ : CSpinEditBox_Decimal::GetMaxValue();
}

bool CSpinEditBox_Decimal_CustomForm::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CHandlerOwningControl::Init(toolTip)) return false;
  return LoadCustomPageRange() == S_OK;
}

// A minus sign passes only if the description's minimum is negative. parsed_ is written only on
// success, so a rejected text leaves the earlier number in place.
bool CSpinEditBox_Decimal_CustomForm::ParseEnteredValue(const std::u16string& text) {
  if (text.empty()) return false;
  const bool negative = info_ && info_->GetMinValue() < 0;
  for (char16_t c : text) {
    const bool digit = c >= u'0' && c <= u'9';
    if (!digit && separator_.find(c) == std::u16string::npos && !(negative && c == u'-')) return false;
  }
  int value = 0;
  if (!ParseDecimalText(text, value, GetDivisor(), GetDecimalPlaces(), separator_, false)) return false;
  parsed_ = value;
  return true;
}

bool CSpinEditBox_Decimal_CustomForm::TextChangedSinceUpdate() {
  WCHAR buffer[256] = {};
  GetDlgItemTextW(dialog_, itemId_, buffer, 256);
  return seen_ != buffer;
}

int CSpinEditBox_Decimal_CustomForm::Update(CMsgInfo& message) {
  // Typing in progress is not overwritten.
  if (HasFocus(window_) && TextChangedSinceUpdate()) {
    // Taking the typed text as seen means that only typing after this call counts as a change at
    // the next Update.
    GetText(seen_);
    return 0;
  }
  CEditBox::Update(message);
  // Read back after the base class has written the box, so that its formatted text becomes the
  // baseline for later comparisons.
  GetText(seen_);
  return 0;
}

int CSpinEditBox_Decimal_CustomForm::OnCommand(CMsgInfo& message) {
  if (message.message == WM_COMMAND) {
    switch (HIWORD(message.wParam)) {
      case EN_KILLFOCUS: return OnKillFocus(message);
      case EN_CHANGE: return OnTextChange(message);
      default: break;
    }
  }
  return CEditBox::OnCommand(message);
}

int CSpinEditBox_Decimal_CustomForm::OnTextChange(CMsgInfo& message) {
  // Text set by the program raises EN_CHANGE too; without the focus check it would count as an
  // edit by the user.
  if (!TextChangedSinceUpdate() || !HasFocus(window_)) return 0;
  EnableSave(data_, message);
  return 1;
}

int CSpinEditBox_Decimal_CustomForm::OnDeltaPos(CMsgInfo& message) {
  if (!info_) return 1;
  parsed_ = ComputeSpinValue(message);
  // Only info_ changes here. StoreValue is left to the loss of focus or to Validate, so the stored
  // size stays as it was while the arrows are used.
  info_->SetValue(Clamp(ToInternal(parsed_)));
  SetValueText(parsed_);
  return 1;
}

int CSpinEditBox_Decimal_CustomForm::OnKillFocus(CMsgInfo& message) {
  if (g_sizeMessageShown) return 1;
  std::u16string text;
  GetText(text);
  if (!IsInvalidInput(text)) return CEditBox_Decimal::OnKillFocus(message);
  // The old value goes back before any message appears; text still holds what was typed for the
  // checks below.
  if (info_) SetDlgItemTextW(dialog_, itemId_, FormatValue(ToDisplay(info_->GetValue())).c_str());
  if (text.empty() || !ParseEnteredValue(text)) {
    // Keeps undo from bringing the rejected text back.
    if (window_) SendMessageW(window_, EM_EMPTYUNDOBUFFER, 0, 0);
    g_sizeMessageShown = true;
    ShowRangeMessage();
    g_sizeMessageShown = false;
    if (window_) SetFocus(window_);
    return 1;
  }
  int maximum = 0, minimum = 0;
  // GetRange takes the maximum first. Both are ints, so swapped arguments would compile unnoticed.
  GetRange(maximum, minimum);
  if (parsed_ < minimum || parsed_ > maximum) {
    const int limit = parsed_ < minimum ? minimum : maximum;
    g_sizeMessageShown = true;
    CCstMessage_86(data_, StringLibraries(data_), dialog_).ShowWithArgs(GetFeatureName(), text, FormatValue(limit));
    g_sizeMessageShown = false;
    // The limit must be in the box before the base class handles the loss of focus below, since
    // that is what stores it: 400 with a maximum of 330.2 ends as 3302.
    SetDlgItemTextW(dialog_, itemId_, FormatValue(limit).c_str());
    if (window_) SetFocus(window_);
    if (data_) data_->SetValue("SaveCustomForm", "Enable");
  } else {
    g_sizeMessageShown = true;
    ShowRangeMessage();
    g_sizeMessageShown = false;
    if (window_) SetFocus(window_);
  }
  return CEditBox_Decimal::OnKillFocus(message);
}

bool CSpinEditBox_Decimal_CustomForm::Validate(CMsgInfo&) {
  if (!info_) return true;
  std::u16string text;
  GetText(text);
  if (IsInvalidInput(text)) {
    std::string oversized;
    if (data_) data_->GetValue("DisplayOversizedPaper", oversized);
    if (oversized != "On") {
      // The dialog stays open on the field, with the reason.
      showingMessage_ = true;
      if (window_) SetFocus(window_);
      ShowRangeMessage();
      showingMessage_ = false;
      return false;
    }
    // An oversized paper keeps what was typed.
    ParseEnteredValue(text);
    // No Clamp here, unlike the normal path below: with oversized paper allowed, 400 is stored as
    // 4000 although the maximum is 3302.
    if (!ShowsStoredValue(text)) info_->SetValue(ToInternal(parsed_));
    info_->StoreValue();
    return true;
  }
  // A rounded text of a converted unit that nobody changed keeps its value.
  if (!ShowsStoredValue(text)) info_->SetValue(Clamp(ToInternal(parsed_)));
  info_->StoreValue();
  return true;
}

// ---- name ----

int CEditBox_CustomFormName::OnCommand(CMsgInfo& message) {
  if (message.message == WM_COMMAND && HIWORD(message.wParam) == EN_CHANGE) return OnTextChange(message);
  return CEditBoxMBCS::OnCommand(message);
}

int CEditBox_CustomFormName::OnTextChange(CMsgInfo& message) {
  // Filling the box from the program does not enable saving, because the field lacks the focus
  // then.
  if (HasFocus(window_)) EnableSave(data_, message);
  return 1;
}

int CEditBox_CustomFormName::ApplyEditText(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  // An unchanged name causes no write to the store.
  if (info_ && text != info_->GetText()) {
    info_->SetText(text);
    info_->StoreValue();
  }
  return 1;
}

bool CEditBox_CustomFormName::IsInRange(const std::u16string& text) {
  // The empty check has to come before text[0] is looked at.
  return CEditBoxMBCS::IsInRange(text) && !text.empty() && text[0] != u' ' && text[0] != u'\\';
}

void CEditBox_CustomFormName::ShowMessage() {
  CCstMessage_96(data_, StringLibraries(data_), dialog_).ShowWithArgs(GetFeatureName());
}

}  // namespace Qvpf
