/*
 * Turns a situation a dialog has detected into one message box. Strings are fetched by id from the
 * message's libraries, and inserts are gathered through the data manager from feature names,
 * length limits and current values. Messages with one paragraph go through ShowOne, while those
 * with more build a CMessage themselves, caption first and then paragraphs in display order.
 * Missing names and limits mostly become empty inserts, so the box still appears. Results are the
 * box's answer, or a bool where the caller only needs to know whether to go on.
 */
#include "constraints/CstMessages.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "constraints/CstMessage54Minimum.h"
#include "model/IDataMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A std::string must not be built from a null pointer, so null becomes the empty name.
std::string NameOf(const char* feature) { return feature ? feature : ""; }

// A string of the message's libraries used as an insert; empty when missing.
std::u16string LoadInsert(CCstMessage& message, UINT id) {
  std::u16string text;
  IDataMgr* dm = message.GetDataMgr();
  // Clearing on failure keeps anything a failed lookup may have written out of the box.
  if (!dm || !dm->LoadStringFromDlls(message.GetStringLibraries(), id, text)) text.clear();
  return text;
}

// The display name of a feature as the control `key` shows it.
std::u16string ControlText(CCstMessage& message, const std::string& feature, const std::string& key) {
  // The stored name may hold several variants. The one for key is picked first, and then the
  // mnemonic is removed from that variant alone. The lookup's result is ignored: without a data
  // manager the text is simply empty.
  std::u16string text;
  if (IDataMgr* dm = message.GetDataMgr()) dm->GetFeatureDisplayName(feature, text);
  SelectDisplayVariant(text, key);
  return RemoveMnemonic(text);
}

// A failed lookup is not reported. The insert keeps its place in the list, so the numbers of the
// inserts after it do not shift.
std::u16string FeatureText(CCstMessage& message, const std::string& feature) {
  std::u16string text;
  message.GetFeatureText(feature, text);
  return text;
}

// The maximum is not written when the feature has none, so it comes back empty.
std::u16string Maximum(CCstMessage& message, const std::string& feature) {
  std::u16string minimum, maximum;
  message.GetLengthLimits(feature, minimum, maximum);
  return maximum;
}

// Caption and one paragraph: the common shape of most numbered messages.
int ShowOne(CCstMessage& message, UINT type, UINT captionId, UINT textId, const InsertList& inserts = {}) {
  // The first insert fills %1, the second %2 and so on, so the order in each caller's list must
  // match its string. A caption that fails to load does not stop the box.
  CMessage box(message.GetDataMgr(), message.GetStringLibraries(), message.GetOwnerWindow(), type);
  box.LoadCaption(captionId);
  box.AddString(textId, inserts);
  return box.Show();
}

// Caption, the feature text with the limits of that feature.
int ShowLimits(CCstMessage& message, UINT captionId, UINT textId, const std::string& feature) {
  std::u16string minimum, maximum;
  message.GetLengthLimits(feature, minimum, maximum);
  // The string can use %1 for the feature, %2 for the minimum and %3 for the maximum.
  return ShowOne(message, kBoxOkExclamation, captionId, textId, {FeatureText(message, feature), minimum, maximum});
}

// A job-type refusal: the job type's setting texts, then the missing entry
// by its feature text and the string that describes it.
bool ShowMissingInput(CCstMessage& message, UINT captionId, UINT textId, const std::string& feature,
                      const std::string& option, const std::string& missingFeature, UINT missingId) {
  CMessage box(message.GetDataMgr(), message.GetStringLibraries(), message.GetOwnerWindow(), kBoxOkExclamation);
  box.LoadCaption(captionId);
  InsertList texts;
  // Leaves before Show, so a job type without texts gives false and no box. The box object
  // prepared above is just discarded.
  if (!message.GetSettingTexts(feature, option, texts)) return false;
  box.AddString(textId, texts);
  box.AddString(CCstMessage::kSettingLine, {FeatureText(message, missingFeature), LoadInsert(message, missingId)});
  return IsAcceptedAnswer(box.Show());
}

// A failed read ends as "0", not as an empty text, because the cleared value still goes through
// NormalizeDecimal.
std::u16string GlobalLimit(IDataMgr& dm, const char* keyword) {
  std::string value;
  if (FAILED(dm.GetGlobalAttributeText(keyword, value))) value.clear();
  return NormalizeDecimal(value);
}

}  // namespace

// Integer division drops the remainder: "65" gives "32", and an empty limit gives "0".
std::u16string HalveLimit(const std::u16string& maximum) {
  return Utf8ToWide(IntToString(AtoiValue(WideToUtf8(maximum)) / 2));
}

// Parsing and writing back removes everything but the number, so "007" becomes "7".
std::u16string NormalizeDecimal(const std::string& value) { return Utf8ToWide(IntToString(AtoiValue(value))); }

// ---- caller-chosen strings

int CCstMessage_10::ShowWithArgs(UINT captionId, UINT textId) {
  // A null text becomes one empty insert and not an empty list, so the string still receives its
  // %1. The pointer is read only now, not in the constructor.
  return ShowOne(*this, boxType_, captionId, textId, {text_ ? std::u16string(text_) : std::u16string()});
}

int CCstMessage_32::ShowWithArgs(UINT captionId, UINT textId) {
  return ShowOne(*this, kBoxOkExclamation, captionId, textId);
}

int CCstMessage_90::ShowWithArgs(UINT captionId, UINT textId) {
  // The stored pointer is read at this call, so the name must still be valid here.
  return ShowOne(*this, kBoxOkExclamation, captionId, textId, {FeatureText(*this, NameOf(feature_))});
}

int CCstMessage_94::ShowWithArgs(UINT captionId, UINT textId) {
  return ShowOne(*this, kBoxYesNoInformation, captionId, textId);
}

int CCstMessage_97::ShowWithArgs(UINT captionId, UINT textId, const std::u16string& text) {
  return ShowOne(*this, kBoxYesNoInformation, captionId, textId, {text});
}

int CCstMessage_102::ShowWithArgs(UINT captionId, UINT textId) {
  return ShowOne(*this, kBoxOkCancelInformation, captionId, textId);
}

// ---- messages with inserts

std::u16string CCstMessage_01::CleanName(std::u16string name, const std::u16string& minimum,
                                         const std::u16string& maximum) {
  // The cut needs an exact match of brackets, both limits and the full-width tilde. For limits 1
  // and 99, "Copies\n[1～99]" is found at index 7 and everything from there on goes, leaving
  // "Copies\n", which then becomes "Copies ".
  const std::u16string range = u"[" + minimum + u"\uFF5E" + maximum + u"]";
  size_t at = name.find(range);
  if (at != std::u16string::npos) name.erase(at);
  // Runs after the cut, so a line feed inside the removed part does not count. Later line feeds in
  // the remaining name stay.
  size_t lf = name.find(u'\n');
  if (lf != std::u16string::npos) name[lf] = u' ';
  return name;
}

int CCstMessage_01::ShowWithArgs(const std::u16string& name, const std::u16string& minimum,
                                 const std::u16string& maximum) {
  // The limits serve twice: to find the range text in the name and as inserts of their own.
  return ShowOne(*this, kBoxOkExclamation, 4030, 4031, {CleanName(name, minimum, maximum), minimum, maximum});
}

int CCstMessage_05::ShowWithArgs(const std::u16string& text) {
  std::u16string minimum, maximum;
  // For a feature without limits the box shows "0" as minimum and an empty maximum.
  GetLengthLimits(NameOf(feature_), minimum, maximum);
  return ShowOne(*this, kBoxOkExclamation, 4125, 4126, {text, minimum, maximum});
}

int CCstMessage_24::Show() {
  const std::string feature = NameOf(feature_);
  std::u16string minimum, maximum;
  // Without "*MaxLength:" the maximum shows empty and halves to 0.
  GetLengthLimits(feature, minimum, maximum);
  // The halved maximum is %4, so a limit of "64" offers the string both 64 and 32.
  return ShowOne(*this, kBoxOkExclamation, 4016, 4017,
                 {FeatureText(*this, feature), minimum, maximum, HalveLimit(maximum)});
}

int CCstMessage_29::Show() {
  return ShowOne(*this, kBoxOkExclamation, 4018, 4019,
                 {FeatureText(*this, NameOf(feature_)), Utf8ToWide(IntToString(number_))});
}

int CCstMessage_30::Show() {
  return ShowOne(*this, kBoxOkCancelInformation, 4020, 4021, {FeatureText(*this, NameOf(feature_)), text_});
}

int CCstMessage_36::Show() {
  std::u16string value;
  // Without a data manager or a readable setting the box is still shown, with an empty value.
  if (!GetDataMgr() || FAILED(GetDataMgr()->GetSettingW(NameOf(feature_), value))) value.clear();
  // The call is virtual, so a derived class that overrides ShowWithArgs also changes what Show
  // displays.
  return ShowWithArgs(value);
}

int CCstMessage_36::ShowWithArgs(const std::u16string& text) {
  return ShowOne(*this, kBoxOkCancelInformation, 4022, 4023, {text});
}

int CCstMessage_41::Show() { return ShowLimits(*this, 4067, 4068, NameOf(feature_)); }

int CCstMessage_48::Show() {
  std::u16string minimum, maximum;
  // The feature names are fixed here, so this message needs no field of its own. Folder limits
  // come from GetLengthLimits, but for the name only the maximum is read.
  GetLengthLimits("FormFolder", minimum, maximum);
  std::vector<std::string> nameLimits;
  if (GetDataMgr()) GetDataMgr()->GetFeatureAttributeList("FormName", "*MaxLength:", nameLimits);
  // Only the first attribute value counts; with none, the fourth insert is empty.
  const std::u16string nameMaximum = nameLimits.empty() ? std::u16string() : Utf8ToWide(nameLimits.front());
  return ShowOne(*this, kBoxOkExclamation, 4069, 4070, {minimum, maximum, HalveLimit(maximum), nameMaximum});
}

int CCstMessage_54::Show() { return ShowLimits(*this, 4024, 4025, NameOf(feature_)); }

int CCstMessage_54Minimum::Show() {
  // Shows the larger of the feature's own minimum and minimum_, using the same strings as
  // CCstMessage_54.
  const std::string feature = NameOf(feature_);
  std::u16string minimum, maximum;
  GetLengthLimits(feature, minimum, maximum);
  long own = 0;
  for (char16_t c : minimum) {
    // Parsing ends at the first character that is not a digit, so an empty minimum counts as 0.
    // The size check keeps own at 1000009 or less, well inside a 32-bit long.
    if (c < u'0' || c > u'9' || own > 100000) break;
    own = own * 10 + (c - u'0');
  }
  // With a stored minimum of "2", a minimum_ of 4 shows "4", while 2 or less keeps the stored text
  // as it is written.
  if (minimum_ > own) minimum = Utf8ToWide(IntToString(minimum_));
  return ShowOne(*this, kBoxOkExclamation, 4024, 4025, {FeatureText(*this, feature), minimum, maximum});
}

int CCstMessage_55::ShowWithArgs(const std::string& feature, LONG number) {
  // The number comes before the maximum, so the string's %2 is the number and %3 the limit.
  return ShowOne(*this, kBoxOkExclamation, 4026, 4027,
                 {FeatureText(*this, feature), Utf8ToWide(IntToString(number)), Maximum(*this, feature)});
}

int CCstMessage_57::Show() {
  return ShowOne(*this, kBoxOkExclamation, 4099, 4105, {FeatureText(*this, NameOf(feature_)), text_});
}

int CCstMessage_86::ShowWithArgs(const std::string& feature, const std::u16string& text1,
                                 const std::u16string& text2) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kBoxOkExclamation);
  box.LoadCaption(4097);
  box.AddString(4098, {FeatureText(*this, feature)});
  // Both texts come from the caller and fill the setting line directly, without any lookup of
  // display names.
  box.AddString(kSettingLine, {text1, text2});
  return box.Show();
}

int CCstMessage_96::ShowWithArgs(const std::string& feature) {
  return ShowOne(*this, kBoxOkExclamation, 4095, 4096, {FeatureText(*this, feature), Maximum(*this, feature)});
}

int CCstMessage_98::ShowWithArgs(const std::u16string& text) {
  return ShowOne(*this, kBoxOkExclamation, 4077, 4078, {text});
}

bool CCstMessage_99::Confirm(const std::string&, const std::string&, const CstEntryList&) {
  IDataMgr* dm = GetDataMgr();
  // No box can be built without the data manager, and false tells the caller that nothing was
  // accepted.
  if (!dm) return false;
  // The arguments of Confirm are not used; the limit is the same for every setting. Cancel gives
  // false.
  return IsAcceptedAnswer(
      ShowOne(*this, MB_OKCANCEL | MB_ICONEXCLAMATION, 4079, 4080, {GlobalLimit(*dm, "*MaxCommonForm:")}));
}

bool CCstMessage_100::Confirm(const std::string&, const std::string&, const CstEntryList&) {
  IDataMgr* dm = GetDataMgr();
  std::string share;
  // The null check must come first, since the read goes through dm.
  if (!dm || FAILED(dm->GetValue("ShareCustomForm", share))) return false;
  // Only the exact text "Off" selects the local limit; any other value, even an empty one, takes
  // the shared limit.
  const char* keyword = share == "Off" ? "*MaxLocalForm:" : "*MaxCommonForm:";
  // The box has only an OK button, so its answer is dropped and the method returns true once it
  // has been shown.
  ShowOne(*this, kBoxOkExclamation, 4081, 4082, {GlobalLimit(*dm, keyword)});
  return true;
}

// ---- refusals for missing job input

bool CCstMessage_07_forNullUserID::ShowWithArgs(const std::string& feature, const std::string& option) {
  // Uses the same caption and text ids as the ordinary refusal, with a line for the missing user
  // ID in place of the blocking settings.
  return ShowMissingInput(*this, 4011, 4012, feature, option, "SecurePrintUserID", 4040);
}

bool CCstMessage_42_forNullMailboxNumber::ShowWithArgs(const std::string& feature, const std::string& option) {
  return ShowMissingInput(*this, 4038, 4039, feature, option, "MailboxNumber", 4041);
}

bool CCstMessage_42_forNullDocName::ShowWithArgs(UINT stringId, const std::string& feature) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kBoxOkExclamation);
  box.LoadCaption(4038);
  // The choice's own string stands where the other refusals name the feature, and the control's
  // text stands for the option. A missing text leaves an empty insert and the box is shown all the
  // same, so unlike them this one has no early false.
  box.AddString(4039, {LoadInsert(*this, stringId), ControlText(*this, feature, "CMB_D005_RetrieveDocType")});
  box.AddString(kSettingLine,
                {ControlText(*this, "RetrieveDocName", "EDT_D005_RetrieveDocName"), LoadInsert(*this, 4042)});
  return IsAcceptedAnswer(box.Show());
}

// ---- confirmations of solutions; a solution for the message's own feature
// is listed too

bool CCstMessage_59::ConfirmSolutions(const CstEntryList& solutions) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kBoxOkCancelInformation);
  box.LoadCaption(4139);
  // text_ appears twice, here and in the closing paragraph, with the solutions between them.
  box.AddString(4140, {FeatureText(*this, NameOf(feature_)), text_});
  // Solutions keep the order of the list, and nothing is filtered in this loop.
  for (const CstEntry& solution : solutions) AddSettingLine(box, solution.feature, solution.option);
  box.AddString(4141, {text_});
  return IsAcceptedAnswer(box.Show());
}

bool CCstMessage_60::ConfirmSolutions(const CstEntryList& solutions) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kBoxOkExclamation);
  box.LoadCaption(4142);
  box.AddString(4143, {FeatureText(*this, NameOf(feature_)), text_});
  for (const CstEntry& solution : solutions) AddSettingLine(box, solution.feature, solution.option);
  // The answer is ignored because there is nothing to decline, so the caller always goes ahead.
  box.Show();
  return true;
}

bool CCstMessage_61::ConfirmSolutions(const CstEntryList& solutions) {
  // Same steps as CCstMessage_60 with another caption and opening paragraph; keep the two alike
  // when changing how solutions are listed.
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), kBoxOkExclamation);
  box.LoadCaption(4146);
  box.AddString(4147, {FeatureText(*this, NameOf(feature_)), text_});
  for (const CstEntry& solution : solutions) AddSettingLine(box, solution.feature, solution.option);
  box.Show();
  return true;
}

// ---- delegating messages

int CCstMessage_26::ShowWithArgs(const std::string& feature, const std::string& option, const CstEntryList& entries) {
  // The nothrow form returns null when memory runs out, which becomes -1 for the caller instead of
  // an exception. The list message is freed on return, after its answer has been taken.
  std::unique_ptr<CCstMessage_25> list(
      new (std::nothrow) CCstMessage_25(delegateDataMgr_, delegateLibraries_, delegateOwner_));
  if (!list) return -1;
  return list->ShowWithArgs(4133, 4134, feature, option, entries);
}

int CCstMessage_34::ShowWithArgs(const CstEntryList& entries) {
  std::unique_ptr<CCstMessage_16> list(
      new (std::nothrow) CCstMessage_16(delegateDataMgr_, delegateLibraries_, delegateOwner_));
  if (!list) return -1;
  // Passing the ids replaces the caption and heading that CCstMessage_16 uses when it is asked
  // through Confirm.
  return list->ShowWithArgs(4135, 4136, entries);
}

int CCstMessage_35::ShowWithArgs(const CstEntryList& entries) {
  std::unique_ptr<CCstMessage_16> list(
      new (std::nothrow) CCstMessage_16(delegateDataMgr_, delegateLibraries_, delegateOwner_));
  if (!list) return -1;
  // Differs from CCstMessage_34 only in the two string ids.
  return list->ShowWithArgs(4137, 4138, entries);
}

}  // namespace Qvpf
