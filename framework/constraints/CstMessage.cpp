/*
 * Builds the message boxes for constraint results and turns the button pressed into an answer. The
 * creator picks a message class by name or action code, and that class fills a CMessage with a
 * caption, a headline and one line per setting before showing it. Setting texts come from the data
 * manager through GetSettingTexts, which calls the virtual GetFeatureText, so a subclass can name
 * a feature differently without repeating the rest.
 */
#include "constraints/CstMessage.h"

#include <algorithm>

#include "model/IDataMgr.h"
#include "constraints/Constraint.h"
#include "devmode/Customize.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr UINT kExclamationOk = MB_OK | MB_ICONEXCLAMATION;

bool IsHeaderFooterPosition(const std::string& feature) {
  static const char* const kPositions[] = {"HFUserNamePosition",   "HFUserIDPosition", "HFDocNamePosition",
                                           "HFPageNumberPosition", "HFDatePosition",   "HFTimePosition"};
  return std::any_of(std::begin(kPositions), std::end(kPositions), [&](const char* p) { return feature == p; });
}

}  // namespace

// With "Long CR A CR TextA CR CR Msg", key "A" gives "TextA", the empty key gives "Msg", and an
// unknown key "B" also gives "Msg". If there were no pair with an empty key, "B" would give
// "Long". A text without a CR stays as it is.
void SelectDisplayVariant(std::u16string& text, const std::string& key) {
  size_t cr = text.find(u'\r');
  if (cr == std::u16string::npos) return;
  const std::u16string wanted = Utf8ToWide(key);
  std::u16string ordinary = text.substr(0, cr);
  bool haveFallback = false;
  std::u16string fallback;
  size_t pos = cr + 1;
  while (pos < text.size()) {
    size_t keyEnd = text.find(u'\r', pos);
    if (keyEnd == std::u16string::npos) break;  // a key without a text
    std::u16string pairKey = text.substr(pos, keyEnd - pos);
    // When the text ends right after the key's CR, keyEnd + 1 equals the size. substr accepts that
    // and gives an empty pair text.
    size_t textEnd = text.find(u'\r', keyEnd + 1);
    std::u16string pairText =
        text.substr(keyEnd + 1, textEnd == std::u16string::npos ? std::u16string::npos : textEnd - keyEnd - 1);
    if (pairKey == wanted) {
      text = pairText;
      return;
    }
    // The search goes on after a fallback is found, because the exact key may still follow. Of
    // several pairs with an empty key, the last is kept.
    if (!wanted.empty() && pairKey.empty()) {
      haveFallback = true;
      fallback = pairText;
    }
    // The last pair has no CR behind it. Without this exit npos + 1 would wrap to 0 and the scan
    // would start over.
    if (textEnd == std::u16string::npos) break;
    pos = textEnd + 1;
  }
  text = haveFallback ? fallback : ordinary;
}

// ---- CCstMessage

CCstMessage::CCstMessage(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner)
    : dataMgr_(dataMgr), libraries_(libraries), owner_(owner) {}

void CCstMessage::GetFeatureText(const std::string& feature, std::u16string& text) {
  if (GetDataMgr()) GetDataMgr()->GetFeatureDisplayName(feature, text);
  SelectDisplayVariant(text, "");
  text = RemoveMnemonic(text);
}

// Both texts are appended only after every check has passed, so a false result leaves the list
// unchanged. An empty option text is not a failure.
bool CCstMessage::GetSettingTexts(const std::string& feature, const std::string& option, InsertList& texts) {
  IDataMgr* dm = GetDataMgr();
  if (!dm) return false;
  std::u16string featureText;
  GetFeatureText(feature, featureText);
  if (featureText.empty()) return false;
  std::vector<std::string> hidden;
  // The list is matched against the feature name as passed in, not against a name substituted by
  // GetFeatureText. If the macro cannot be evaluated, nothing is hidden.
  if (dm->EvaluateMacro("@CM_NoConstraintMessageFeatures", "", hidden) &&
      std::find(hidden.begin(), hidden.end(), feature) != hidden.end())
    return false;

  std::u16string optionText;
  // Here the option only tells whether a watermark is set. The name shown is the one the data
  // manager holds at this moment.
  if (feature == "wmName") {
    if (option.empty())
      dm->GetOptionDisplayName("Watermark", "None", optionText);
    else
      dm->GetSettingW("wmName", optionText);
  } else if (IsHeaderFooterPosition(feature)) {
    // An empty position means the item is not printed, and all six positions borrow the same "Off"
    // text for it.
    if (option.empty())
      dm->GetOptionDisplayName("HFUserIDToPrint", "Off", optionText);
    else
      dm->GetOptionDisplayName(feature, option, optionText);
  } else if (feature == "HFFont") {
    optionText = Utf8ToWide(option);
  } else {
    dm->GetOptionDisplayName(feature, option, optionText);
  }
  SelectDisplayVariant(optionText, "");
  texts.push_back(RemoveMnemonic(featureText));
  texts.push_back(RemoveMnemonic(optionText));
  return true;
}

// The minimum is settled first, so it is written even when the result is false for want of a
// maximum.
bool CCstMessage::GetLengthLimits(const std::string& feature, std::u16string& minimum, std::u16string& maximum) {
  IDataMgr* dm = GetDataMgr();
  std::vector<std::string> values;
  if (dm && SUCCEEDED(dm->GetFeatureAttributeList(feature, "*MinLength:", values)) && !values.empty())
    minimum = Utf8ToWide(values.front());
  else
    minimum = u"0";
  // Cleared so that a minimum read above cannot be taken for the maximum.
  values.clear();
  if (!dm || FAILED(dm->GetFeatureAttributeList(feature, "*MaxLength:", values)) || values.empty()) return false;
  maximum = Utf8ToWide(values.front());
  return true;
}

// A setting without texts is left out silently, while the rest of the box is still shown.
void CCstMessage::AddSettingLine(CMessage& box, const std::string& feature, const std::string& option) {
  InsertList texts;
  if (GetSettingTexts(feature, option, texts)) box.AddString(kSettingLine, texts);
}

// ---- the members the creator makes

bool CCstMessage_07::Confirm(const std::string& feature, const std::string& option, const CstEntryList& causes) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kExclamationOk);
  box.LoadCaption(4011);
  InsertList texts;
  // Without a headline no box appears, and the caller gets the same false as for an answer that is
  // not accepted.
  if (!GetSettingTexts(feature, option, texts)) return false;
  box.AddString(4012, texts);
  // Causes Duplex Long, Color Mono, Duplex Short give two lines, Duplex Long and Color Mono. A
  // feature is noted before its line is tried, so one without texts is not tried again.
  std::vector<std::string> named;
  for (const CstEntry& cause : causes) {
    if (std::find(named.begin(), named.end(), cause.feature) != named.end()) continue;
    named.push_back(cause.feature);
    AddSettingLine(box, cause.feature, cause.option);
  }
  return IsAcceptedAnswer(box.Show());
}

bool CCstMessage_08::Confirm(const std::string& feature, const std::string& option, const CstEntryList& solutions) {
  return ShowWithArgs(feature, option, {}, solutions);
}

// Lines for the feature itself are dropped from both lists, since the headline already names it.
// Unlike the refusal box, repeated features are not merged.
bool CCstMessage_08::ShowWithArgs(const std::string& feature, const std::string& option, const CstEntryList& causes,
                                  const CstEntryList& solutions) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), boxType_);
  box.LoadCaption(4013);
  InsertList texts;
  if (!GetSettingTexts(feature, option, texts)) return false;
  box.AddString(4014, texts);
  for (const CstEntry& cause : causes)
    if (cause.feature != feature) AddSettingLine(box, cause.feature, cause.option);
  // Stands between causes and solutions, and is added even when there are no causes.
  box.AddString(4015);
  for (const CstEntry& solution : solutions)
    if (solution.feature != feature) AddSettingLine(box, solution.feature, solution.option);
  if (!IsWindowsVistaOrLater()) box.AddText(u"\n\n");
  return IsAcceptedAnswer(ShowBox(box));
}

int CCstMessage_08::ShowBox(CMessage& box) { return box.Show(); }

// Only the feature's name is replaced. GetSettingTexts still handles the option as that of wmName.
void CCstMessage_08_WithCheck::GetFeatureText(const std::string& feature, std::u16string& text) {
  CCstMessage::GetFeatureText(feature == "wmName" ? "Watermark" : feature, text);
}

int CCstMessage_08_WithCheck::ShowBox(CMessage& box) {
  IDataMgr* dm = GetDataMgr();
  std::u16string printerId;
  // The check box needs a printer identifier, so without one the plain question is shown. The null
  // test must come first, as the handle is read through dm.
  if (!dm || !GetOrCreatePrinterId(dm->GetPrinterHandle(), &printerId)) return box.Show();
  // A customisation that fixes "Show" wants these questions asked every time.
  CDriverCustomizeInfo customize(dm->GetDeviceModelMgr(), nullptr, nullptr);
  if (customize.IsFixedDefault("WarningDisplaying", "Show")) return box.Show();
  // An IDOK coming back from here counts as acceptance just like IDYES, see IsAcceptedAnswer.
  return box.ShowWithCheck(IDOK, printerId);
}

CCstMessage_16::CCstMessage_16(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner,
                               const std::vector<FeatureOptionPair>& entries)
    : CCstMessage(dataMgr, libraries, owner), entries_(entries) {}

// Lists the pairs given to the constructor. An object made without them, as the creator does,
// shows the headline alone. The 0 has no effect here, because only feature and option reach the
// lines.
int CCstMessage_16::Show() {
  CstEntryList entries;
  for (const auto& pair : entries_) entries.push_back({pair.feature, pair.option, 0});
  return ShowWithArgs(4127, 4128, entries);
}

// Merely informs, so the result is true whichever way the box is closed. Only an entry equal in
// both feature and option is skipped: for Duplex Long, a solution Duplex Short is still listed.
bool CCstMessage_16::Confirm(const std::string& feature, const std::string& option, const CstEntryList& solutions) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kExclamationOk);
  box.LoadCaption(4127);
  box.AddString(4128);
  for (const CstEntry& solution : solutions)
    if (solution.feature != feature || solution.option != option)
      AddSettingLine(box, solution.feature, solution.option);
  box.Show();
  return true;
}

void CCstMessage_16::GetFeatureText(const std::string& feature, std::u16string& text) {
  CCstMessage::GetFeatureText(feature == "wmName" ? "Watermark" : feature, text);
}

int CCstMessage_16::ShowWithArgs(UINT captionId, UINT textId, const CstEntryList& entries) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kExclamationOk);
  box.LoadCaption(captionId);
  box.AddString(textId);
  for (const CstEntry& entry : entries) AddSettingLine(box, entry.feature, entry.option);
  return box.Show();
}

int CCstMessage_25::ShowWithArgs(UINT captionId, UINT textId, const std::string& feature, const std::string& option,
                                 const CstEntryList& entries) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kExclamationOk);
  box.LoadCaption(captionId);
  InsertList texts;
  // 0 is neither IDOK nor IDYES, so it never counts as accepted.
  if (!GetSettingTexts(feature, option, texts)) return 0;
  box.AddString(textId, texts);
  for (const CstEntry& entry : entries) AddSettingLine(box, entry.feature, entry.option);
  return box.Show();
}

int CCstMessage_25::ShowChangeList(const std::string& feature, const std::string& option,
                                   const CstEntryList& entries) {
  return ShowWithArgs(4129, 4132, feature, option, entries);
}

// Names no setting, so missing display texts cannot keep this box from appearing.
int CCstMessage_113::Show() {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kExclamationOk);
  box.LoadCaption(4158);
  box.AddString(4159);
  return box.Show();
}

int CCstMessage_115::Show() {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kExclamationOk);
  box.LoadCaption(4160);
  box.AddString(4161);
  return box.Show();
}

// ---- CCstMessageCreator

CCstMessageCreator::CCstMessageCreator(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner)
    : dataMgr_(dataMgr), libraries_(libraries), owner_(owner) {}

// An unknown name still gives an object, so callers need no null check. Its Show returns 0.
std::unique_ptr<CCstMessage> CCstMessageCreator::CreateByName(const std::string& name) {
  if (name == "WARNING_113") return std::make_unique<CCstMessage_113>(dataMgr_, libraries_, owner_);
  if (name == "WARNING_115") return std::make_unique<CCstMessage_115>(dataMgr_, libraries_, owner_);
  return std::make_unique<CCstMessage>(dataMgr_, libraries_, owner_);
}

std::unique_ptr<CCstMessage> CCstMessageCreator::CreateByActionType(LONG action, const std::string&) {
  switch (action) {
    case kActionNotAllow: return std::make_unique<CCstMessage_07>(dataMgr_, libraries_, owner_);
    case kActionSelection: return std::make_unique<CCstMessage_08>(dataMgr_, libraries_, owner_);
    case kActionSelectionChange: return std::make_unique<CCstMessage_08_WithCheck>(dataMgr_, libraries_, owner_);
    case kActionChange: return std::make_unique<CCstMessage_16>(dataMgr_, libraries_, owner_);
    // The base class confirms without asking, so a change with an unlisted action code is accepted
    // and no box is shown.
    default: return std::make_unique<CCstMessage>(dataMgr_, libraries_, owner_);
  }
}

}  // namespace Qvpf
