/*
 * Runs the commands behind a printer settings UI: opening dialogs or property sheets, and putting
 * settings back to their defaults. An opening command snapshots the settings through its backup,
 * opens the dialog, and on IDCANCEL restores the snapshot before releasing it; subclasses hook in
 * after the restore to bring dependent settings back in line. A default command first builds a
 * list of feature names, filters it by attributes read from the data manager, then resets what
 * remains. The scoped variant walks the layout under one element and resets through the constraint
 * handler, while the all-features variant writes directly and evaluates the opening rules
 * afterwards. Trace text goes to one process-wide observer, and tab names are cached process-wide,
 * each behind its own mutex.
 */
#include "UICommand.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "DspDialogs.h"
#include "LayoutQuery.h"
#include "SPListModel.h"
#include "constraints/CstResults.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Guards g_traceObserver, which any thread may replace while another is tracing.
std::mutex g_traceLock;
std::function<void(const std::u16string&)> g_traceObserver;

// The settings that CanChangeHeaderFooter takes out of a reset list. A header or footer setting
// missing here is reset along with the rest.
const char* const kHeaderFooterFeatures[] = {
    "HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint", "HFDateToPrint",
    "HFTimeToPrint", "HFUserNamePosition", "HFUserIDPosition", "HFDocNamePosition", "HFPageNumberPosition",
    "HFDatePosition", "HFTimePosition", "HFFont", "HFFontSize", "HFFontBold", "HFFontItalic", "HFFontColor"};

// Keeps first-seen order and drops duplicates, so a feature bound to several controls is reset
// once per pass.
void Append(FeatureList& features, const std::string& feature) {
  if (std::find(features.begin(), features.end(), feature) == features.end()) features.push_back(feature);
}

// Features that dialogs and tabs show without binding them to an element.
void AddExtraFeatures(const std::string& element, FeatureList& features) {
  if (element == "DLG_D008_SeparatorsCovers") {
    for (int i = 1; i <= 20; ++i) {
      // The longest name, such as SeparatorLocation20, needs 19 characters plus the terminator, so
      // 32 bytes are enough. Single digits are zero-padded: 1 gives SeparatorLocation01.
      char name[32];
      snprintf(name, sizeof name, "SeparatorLocation%02d", i);
      Append(features, name);
    }
  } else if (element == "DLG_D026_EditWatermark") {
    Append(features, "wmLogfont");
    Append(features, "wmColor");
  } else if (element == "TAB_T014_WatermarkForm") {
    Append(features, "wmName");
  }
}

template <class Pred>
void RemoveIf(FeatureList& features, Pred pred) {
  features.erase(std::remove_if(features.begin(), features.end(), pred), features.end());
}

// Asks the data manager what would follow from setting the feature to the option, then writes each
// proposed pair with a plain SetValue. The requested pair itself is written only if it is among
// the solutions, and a false evaluation writes nothing.
void WriteSolutions(IDataMgr* data, const std::string& feature, const std::string& option) {
  CFinalSolutionsInfo solutions;
  if (!data->EvaluateSettingChange(nullptr, 0, feature, option, solutions)) return;
  for (const auto& entry : solutions.GetSolutions()) data->SetValue(entry.feature, entry.option);
}

// The tab names of each description, filled at its first use.
std::mutex g_tabsLock;
std::map<std::string, std::vector<std::string>> g_tabsByModel;

std::vector<std::string> SheetTabs(IDataMgr* data) {
  std::string key, model;
  data->GetGlobalAttributeText("*RegSubKey:", key);
  data->GetGlobalAttributeText("*ModelName:", model);
  // The newline keeps the two parts apart; without it "ab" with "c" and "a" with "bc" would share
  // one cache entry.
  key += '\n' + model;
  std::lock_guard<std::mutex> g(g_tabsLock);
  std::vector<std::string>& tabs = g_tabsByModel[key];
  // An entry that is still empty is queried again on the next call, so finding no tabs at all is
  // not remembered.
  if (tabs.empty()) {
    for (const char* sheet : {"DOCPROP", "DEVPROP"}) {
      std::list<std::string> names;
      try {
        data->EnumLayoutChildren(sheet, names);
      } catch (const std::exception&) {
        // A sheet that throws contributes no names, and the loop still goes on to the next sheet.
        names.clear();
      }
      tabs.insert(tabs.end(), names.begin(), names.end());
    }
  }
  // Returns a copy, made while the lock is still held, so callers never touch the shared vector.
  return tabs;
}

}  // namespace

// Hands the observer at most 263 characters and returns true only below 260. A 259-character text
// gives true, a 261-character text arrives whole but gives false, and a 300-character text is cut
// to 263 and gives false. Null text counts as empty.
bool FormatTraceW(const char16_t* text) {
  char16_t buffer[264] = {};
  size_t n = 0;
  if (text)
    while (text[n] && n < 263) {
      buffer[n] = text[n];
      ++n;
    }
  std::function<void(const std::u16string&)> observer;
  {
    std::lock_guard<std::mutex> g(g_traceLock);
    // The observer is copied under the lock and called after it is released. Calling it inside
    // would deadlock an observer that traces or replaces itself, as std::mutex is not recursive.
    observer = g_traceObserver;
  }
  if (observer) observer(std::u16string(buffer, n));
  return n < 260;
}

// Passing an empty function turns observation off.
void SetTraceObserverForTest(std::function<void(const std::u16string&)> observer) {
  std::lock_guard<std::mutex> g(g_traceLock);
  g_traceObserver = std::move(observer);
}

// ---- opening commands ----

int CUICmd_SettingsBackup::Execute() {
  FormatTraceW(u"UICommand:CUICmd_SettingsBackup::Execute entry.\n");
  if (data_) snapshot_ = data_->CreateSettingsSnapshot();
  return 1;
}

int CUICmd_SettingsBackup::Restore() {
  if (data_) data_->RestoreSettingsSnapshot(snapshot_);
  return 1;
}

namespace {

void TraceResult(INT_PTR result) {
  if (result == IDOK) FormatTraceW(u"UICommand:m_pDlg->Open() returned IDOK.\n");
  if (result == IDCANCEL) FormatTraceW(u"UICommand:m_pDlg->Open() returned IDCANCEL.\n");
}

}  // namespace

// Returns what Open returned, or 0 when there is no dialog. The snapshot has to be taken before
// Open, since the dialog may change settings while it is up.
int CUICmd_OpenDlg::Execute() {
  FormatTraceW(u"UICommand:CUICmd_OpenDialog::Execute entry.\n");
  if (!m_pDlg) return 0;
  backup_.Execute();
  INT_PTR result = m_pDlg->Open();
  TraceResult(result);
  if (result == IDCANCEL) {
    // Restore comes before AfterRestore, which judges the values as they were before the dialog
    // opened, and before Release, which ends the use of the snapshot.
    backup_.Restore();
    AfterRestore();
  }
  backup_.Release();
  return static_cast<int>(result);
}

// A job type that depends on a form name or user ID falls back to NormalPrint when that text is
// empty after the restore. Any name other than these three leaves the text empty and so also
// resets the job type.
void CUICmd_OpenDlg_JobType::AfterRestore() {
  if (!data_) return;
  std::u16string text;
  if (name_ == "DLG_D047_CreateBackgroundForm")
    data_->GetSettingW("FormName", text);
  else if (name_ == "DLG_D002_SecurePrint" || name_ == "DLG_D003_SamplePrint")
    data_->GetSettingW("SecurePrintUserID", text);
  if (text.empty()) data_->SetValue("JobType", "NormalPrint");
}

// Sends the restored paper sizes through ChangeSettingWnd again, so that the handler and owner
// window take part. A size that cannot be read is skipped.
void CUICmd_OpenDlg_CustomPaperSize::AfterRestore() {
  if (!data_) return;
  ICstHandler* handler = data_->GetCstHandler();
  std::string value;
  if (SUCCEEDED(data_->GetValue("PaperSize", value))) data_->ChangeSettingWnd("PaperSize", value, handler, owner_);
  data_->ChangeSettingWnd("IsCustomDlgReadyToClose", "True", handler, owner_);
  // The flag is raised through the handler just above and lowered here by a plain write, so it
  // does not stay "True" after the cancel.
  data_->SetValue("IsCustomDlgReadyToClose", "False");
  if (SUCCEEDED(data_->GetValue("OutputPaperSize", value)))
    data_->ChangeSettingWnd("OutputPaperSize", value, handler, owner_);
}

void CUICmd_OpenDlg_EmailJobConfirmation::AfterRestore() {
  if (!data_) return;
  std::u16string address;
  data_->GetSettingW("EMailAddress", address);
  // With no address left after the cancel, notification is turned off together with whatever
  // settings the evaluation ties to it.
  if (address.empty()) WriteSolutions(data_, "MailNotify", "Off");
}

int CUICmd_OpenDlg_SpecifyURL::Execute() {
  if (!m_pDlg) return 0;
  backup_.Execute();
  const INT_PTR result = m_pDlg->Open();
  if (result == IDCANCEL && data_) {
    backup_.Restore();
    std::u16string url;
    data_->GetSettingW("SpecifyURL", url);
    if (url.empty()) WriteSolutions(data_, "LaunchWebBrowser", "Off");
  }
  backup_.Release();
  return static_cast<int>(result);
}

int CUICmd_OpenPropSheet::Execute() {
  FormatTraceW(u"UICommand:CUICmd_OpenPropSheet::Execute entry.\n");
  if (!m_pDlg) return 0;
  backup_.Execute();
  std::vector<std::string> action;
  // Only an action list of exactly three entries picks a start page, and the third is used. It
  // must be set before Open, which returns only once there is a result.
  if (data_ && SUCCEEDED(data_->GetFeatureAttributeList(feature_, "*Action:", action)) && action.size() == 3)
    m_pDlg->SetStartPage(action[2]);
  INT_PTR result = m_pDlg->Open();
  TraceResult(result);
  if (result == IDCANCEL) backup_.Restore();
  backup_.Release();
  return static_cast<int>(result);
}

// Chooses the command by dialog name, because these dialogs need extra repair after a cancel;
// other names get the plain command. Each command is a temporary that lives until its Execute
// returns.
int RunOpenDialogCommand(CDspDlg* dialog, IDataMgr* data, const std::string& name, HWND control) {
  if (name == "DLG_D002_SecurePrint" || name == "DLG_D003_SamplePrint" || name == "DLG_D047_CreateBackgroundForm")
    return CUICmd_OpenDlg_JobType(dialog, data, name).Execute();
  if (name == "DLG_D075_EnterURL") return CUICmd_OpenDlg_SpecifyURL(dialog, data).Execute();
  if (name == "DLG_D027_EMailJobConfirmation") return CUICmd_OpenDlg_EmailJobConfirmation(dialog, data).Execute();
  if (name == "DLG_D052_CustomForm" || name == "DLG_D007_AdvancedPaperSelection")
    return CUICmd_OpenDlg_CustomPaperSize(dialog, data, control).Execute();
  return CUICmd_OpenDlg(dialog, data).Execute();
}

// ---- default commands ----

std::string CUICmd_DefaultBase::FirstAttribute(const std::string& feature, const std::string& keyword, bool* found) {
  std::vector<std::string> values;
  // A null data manager, a failed read and an empty list all count as not found. The found flag
  // lets callers tell these from an attribute whose first value is an empty string.
  bool ok = data_ && SUCCEEDED(data_->GetFeatureAttributeList(feature, keyword, values)) && !values.empty();
  if (found) *found = ok;
  return ok ? values[0] : std::string();
}

bool CUICmd_DefaultBase::IsDataType(const std::string& feature, const char* kind) {
  std::vector<std::string> values;
  if (!data_ || FAILED(data_->GetFeatureAttributeList(feature, "*DataType:", values))) return false;
  return values.size() >= 2 && values[0] == kind;
}

bool CUICmd_DefaultBase::IsStringDataType(const std::string& feature) { return IsDataType(feature, "STR"); }
bool CUICmd_DefaultBase::IsByteDataType(const std::string& feature) { return IsDataType(feature, "BYTE"); }

// A feature with a GPD or PPD keyword map is kept whatever its OEM type. Otherwise it needs an OEM
// type different from the unkept one: a type of "NODATA" alone passes IsStoredFeature but fails
// HasData, and a feature with none of the three attributes fails both.
bool CUICmd_DefaultBase::IsKeptFeature(const std::string& feature, const char* unkept) {
  bool found = false;
  FirstAttribute(feature, "*GPDKeywordMap:", &found);
  if (found) return true;
  FirstAttribute(feature, "*PPDKeywordMap:", &found);
  if (found) return true;
  std::string type = FirstAttribute(feature, "*OEMDataType:", &found);
  return found && type != unkept;
}

bool CUICmd_DefaultBase::IsStoredFeature(const std::string& feature) { return IsKeptFeature(feature, "TEMPORARY"); }
bool CUICmd_DefaultBase::HasData(const std::string& feature) { return IsKeptFeature(feature, "NODATA"); }

bool CUICmd_DefaultBase::IsInvocationFeature(const std::string& feature) {
  return FirstAttribute(feature, "*InvocationFeature:") == "True";
}

void CUICmd_DefaultBase::RemoveInvocationFeatures(FeatureList& features) {
  RemoveIf(features, [this](const std::string& f) { return IsInvocationFeature(f); });
}
void CUICmd_DefaultBase::RemoveFeaturesWithoutData(FeatureList& features) {
  RemoveIf(features, [this](const std::string& f) { return !HasData(f); });
}
void CUICmd_DefaultBase::KeepStoredFeatures(FeatureList& features) {
  RemoveIf(features, [this](const std::string& f) { return !IsStoredFeature(f); });
}

// Sheet kind 1 keeps everything except printer properties; any other kind keeps only printer
// properties. The two kinds therefore never reset each other's features.
void CUICmd_DefaultBase::RemovePrinterPropertyFeatures(FeatureList& features) {
  const bool document = sheetKind_ == 1;
  RemoveIf(features, [this, document](const std::string& f) {
    const bool printerProperty = FirstAttribute(f, "*Featuretype:") == "PRINTER_PROPERTY";
    return document ? printerProperty : !printerProperty;
  });
}

void CUICmd_DefaultBase::RemoveExternalFeatures(FeatureList& features) {
  RemoveIf(features, [this](const std::string& f) { return FirstAttribute(f, "*OEMDataType:") == "EXTERNAL"; });
}

// When IsEnableChangeHF reads "True", header and footer settings leave the list and keep their
// current values. Any other value, or a failed read, leaves the list as it is.
void CUICmd_DefaultBase::CanChangeHeaderFooter(FeatureList& features) {
  std::string value;
  if (!data_ || FAILED(data_->GetValue("IsEnableChangeHF", value)) || value != "True") return;
  for (const char* name : kHeaderFooterFeatures) {
    auto it = std::find(features.begin(), features.end(), name);
    if (it != features.end()) features.erase(it);
  }
}

void CUICmd_DefaultBase::ResetTextFeature(const std::string& feature) {
  if (data_) data_->SetSettingW(feature, Utf8ToWide(FirstAttribute(feature, "DefaultOption")));
}

void CUICmd_DefaultBase::ResetOptionFeature(const std::string& feature, bool throughConstraints) {
  bool found = false;
  std::string fallback = FirstAttribute(feature, "DefaultOption", &found);
  // This return also covers a null data manager, for which found is always false, so the calls
  // below can use data_ unchecked.
  if (!found) return;
  std::string current;
  data_->GetValue(feature, current);
  if (current == fallback) return;
  if (throughConstraints)
    data_->ApplySetting(feature, fallback, data_->GetCstHandler());
  else
    data_->SetValue(feature, fallback);
}

void CUICmd_DefaultBase::ClearSpecialPages() {
  // A list not read yet is read first: its stored pages are cleared too.
  CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data_, kSPEditedSettings);
  // If there is no model or the deletion fails, the stored summary is left untouched.
  if (!model || !model->DeleteAll(data_)) return;
  model->SetDialogMode(6);
  int size = 0;
  const uint8_t* record = model->BuildRecord(size);
  if (record && size > 0) data_->SetStoredSetting("SpecialPagesSummary", record, static_cast<DWORD>(size));
}

// Special pages are tested first because they need their list emptied and a record rebuilt, not an
// option written. String features are reset as wide text, and the rest by option name.
void CUICmd_DefaultBase::ApplyDefaults(const FeatureList& features, bool throughConstraints) {
  if (!data_) return;
  for (const std::string& feature : features) {
    if (feature == "SpecialPagesSummary")
      ClearSpecialPages();
    else if (IsStringDataType(feature))
      ResetTextFeature(feature);
    else
      ResetOptionFeature(feature, throughConstraints);
  }
}

void CUICmd_Default::ListScopeElements(const std::string& scope, std::vector<std::string>& elements) {
  elements.push_back(scope);
  std::string kind;
  if (data_) data_->GetValue("PDLKind", kind);
  // For this kind the scope stands alone, without descendants or the extra paper selection dialog.
  if (!data_ || kind == "KTW") return;
  std::vector<std::string> tabs = SheetTabs(data_);
  if (std::find(tabs.begin(), tabs.end(), scope) != tabs.end()) {
    std::list<std::string> descendants;
    try {
      data_->EnumLayoutSorted(scope, descendants, false);
    } catch (const std::exception&) {
      descendants.clear();
    }
    elements.insert(elements.end(), descendants.begin(), descendants.end());
  }
  if (scope == "DLG_D036_AddInserts" || scope == "DLG_D037_AddExceptions")
    elements.push_back("DLG_D039_SPAdvancedPaperSelection");
}

// Collects the features bound to an element's children, descending into child types 24, 27 and 28.
// A layout query that throws counts as empty, so one bad element does not stop the collection.
void CUICmd_Default::AddElementFeatures(const std::string& element, FeatureList& features) {
  std::list<std::string> children;
  try {
    if (data_) data_->EnumLayout(element, children, true);
  } catch (const std::exception&) {
    children.clear();
  }
  for (const std::string& child : children) {
    const LONG type = LayoutType(data_, child);
    if (type == 24 || type == 27 || type == 28) AddElementFeatures(child, features);
    std::vector<std::string> bound;
    try {
      data_->GetFeatures(child, bound);
    } catch (const std::exception&) {
      bound.clear();
    }
    for (const std::string& feature : bound) Append(features, feature);
  }
  AddExtraFeatures(element, features);
}

FeatureList CUICmd_Default::CollectChangedFeatures(const FeatureList& features) {
  FeatureList changed;
  for (const std::string& feature : features) {
    bool found = false;
    std::string fallback = FirstAttribute(feature, "DefaultOption", &found);
    std::string current;
    // Features without a default, or whose value cannot be read, are left out, so a reset never
    // touches them.
    if (found && SUCCEEDED(data_->GetValue(feature, current)) && current != fallback) changed.push_back(feature);
  }
  return changed;
}

FeatureList CUICmd_Default::CollectFeatures() {
  std::vector<std::string> elements;
  ListScopeElements(scope_, elements);
  FeatureList features;
  for (const std::string& element : elements) AddElementFeatures(element, features);
  RemovePrinterPropertyFeatures(features);
  RemoveFeaturesWithoutData(features);
  CanChangeHeaderFooter(features);
  return features;
}

int CUICmd_Default::Execute() {
  if (!data_) return 1;
  FeatureList features = CollectFeatures();
  // A second pass catches what the first pass's solutions moved away.
  for (int pass = 0; pass < 2; ++pass) {
    // The same feature list is compared afresh on each pass. If resetting A moves B off a default
    // it already had, B is missing from the first changed list but appears in the second. Stopping
    // after two passes keeps settings that push each other from looping forever.
    FeatureList changed = CollectChangedFeatures(features);
    if (changed.empty()) break;
    ApplyDefaults(changed, true);
  }
  return 1;
}

FeatureList CUICmd_DefaultAll::CollectAllFeatures() {
  FeatureList features;
  if (!data_) return features;
  data_->EnumFeatures(features);
  RemoveInvocationFeatures(features);
  RemoveFeaturesWithoutData(features);
  RemovePrinterPropertyFeatures(features);
  RemoveExternalFeatures(features);
  // Both settings keep their current values through a full reset, and CanChangeHeaderFooter reads
  // the second one right after this.
  RemoveIf(features, [](const std::string& f) { return f == "DecimalComma" || f == "IsEnableChangeHF"; });
  CanChangeHeaderFooter(features);
  return features;
}

void CUICmd_DefaultAll::ReapplyOpenRules() {
  if (data_ && sheetKind_ == 1) WriteSolutions(data_, "DocProp", "OPEN");
}

int CUICmd_DefaultAll::Execute() {
  ApplyDefaults(CollectAllFeatures(), false);
  // Must follow ApplyDefaults: the defaults were written without the constraint handler, so the
  // opening rules have to be evaluated against the finished values.
  ReapplyOpenRules();
  return 1;
}

}  // namespace Qvpf
