/*
 * Gives callers one object for reading and changing printer settings, and passes nearly all calls
 * on to the parts that do the work. manager_ holds settings, attributes and fonts, layout_ the
 * layout, cst_ the constraints and resources_ the strings and modules. Each of these pointers is
 * tested before it is used, and a null one gives a fixed answer such as E_FAIL, false, 0 or null.
 * Two paths do more than forward: the PostScript memory value goes straight to coreUI_, and
 * checked changes run through an action that the caller's constraint handler creates.
 */
#include "entry/DataMgr.h"

#include <cstring>
#include <memory>

#include "constraints/ConstraintAction.h"
#include "constraints/CstMessage.h"
#include "constraints/ICstHandler.h"
#include "constraints/SettingChange.h"
#include "description/DxdAccess.h"
#include "layout/LayoutHandler.h"
#include "util/ResourceHandler.h"

namespace Qvpf {

namespace {

// Compared exactly, case included, both by IsPSMemory for C strings and by SetValue for
// std::string.
constexpr char kPSMemory[] = "UsedPSMemory";

}  // namespace

// A null name is simply not this feature, so callers may pass pointers they have not tested.
bool CDataMgr::IsPSMemory(PCSTR feature) const { return feature && std::strcmp(feature, kPSMemory) == 0; }

// Without manager_ the pointer is dropped: it is not kept for later and the caller is not told.
// The same holds for the four setters that follow, so manager_ must be in place before they are
// called.
void CDataMgr::SetCoreHelperPS(IPrintCoreHelperPS* helper) {
  if (manager_) manager_->SetPostScriptCore(helper);
}
void CDataMgr::SetCoreHelperUni(IPrintCoreHelperUni* helper) {
  if (manager_) manager_->SetHostBasedCore(helper);
}
void CDataMgr::SetDescription(CDeviceDescription_PlugIn* description) {
  if (manager_) manager_->SetDeviceDescription(description);
}
void CDataMgr::SetPublicDevmode(DEVMODEW* devmode) {
  if (manager_) manager_->SetPublicDevmode(devmode);
}
void CDataMgr::SetPrivateDevmode(void* privateDevmode) {
  if (manager_) manager_->SetPrivateDevmode(privateDevmode);
}

// ---- values

HRESULT CDataMgr::GetStoredSetting(const std::string& feature, void* buffer, DWORD* size) {
  return manager_ ? manager_->GetValue(feature, buffer, size) : E_FAIL;
}
// Without manager_ the caller's string keeps its old content, so the result must be looked at
// before value is used. GetSettingInt and GetValue below reset theirs instead.
HRESULT CDataMgr::GetSettingW(const std::string& feature, std::u16string& value) {
  return manager_ ? manager_->GetValue(feature, value) : E_FAIL;
}
// Without manager_ value becomes 0 along with E_FAIL, so a caller that ignores the result does not
// read an uninitialised number.
HRESULT CDataMgr::GetSettingInt(const std::string& feature, LONG& value) {
  if (manager_) return manager_->GetValue(feature, value);
  value = 0;
  return E_FAIL;
}
HRESULT CDataMgr::GetValue(const std::string& feature, std::string& value) {
  if (manager_) return manager_->GetValue(feature, value);
  value.clear();
  return E_FAIL;
}
HRESULT CDataMgr::GetOption(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) {
  return manager_ ? manager_->GetValueFromDevmode(devmode, size, feature, option) : E_FAIL;
}
// The first pair decides the way. If it names kPSMemory, its option goes to SetPSMemory and the
// devmode is not used; otherwise manager_ gets the arguments unchanged. pairCount is tested before
// pairs[0] is read, and a null option becomes "" because a std::string cannot be made from a null
// pointer.
HRESULT CDataMgr::SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                             DWORD pairCount, DWORD* pairsWritten, DWORD* result) {
  if (pairs && pairCount > 0 && IsPSMemory(pairs[0].pszFeature))
    return SetPSMemory(pairs[0].pszOption ? pairs[0].pszOption : "", result);
  return manager_ ? manager_->SetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten,
                                                  result)
                  : E_FAIL;
}
// This setter and the wide and integer ones below do not compare the name with kPSMemory; they go
// to manager_ whatever the feature is. The route to SetPSMemory exists in SetOptions, SetValue,
// SetSettingPair and SetSetting.
HRESULT CDataMgr::SetStoredSetting(const std::string& feature, const void* data, DWORD size) {
  return manager_ ? manager_->SetValue(feature, data, size) : E_FAIL;
}
HRESULT CDataMgr::SetSettingW(const std::string& feature, const std::u16string& value) {
  return manager_ ? manager_->SetValue(feature, value) : E_FAIL;
}
HRESULT CDataMgr::SetSettingInt(const std::string& feature, LONG value) {
  return manager_ ? manager_->SetValue(feature, value) : E_FAIL;
}
HRESULT CDataMgr::SetValue(const std::string& feature, const std::string& option) {
  // Tested before manager_, since this path needs only coreUI_. This form has no result parameter,
  // so the core's result code is discarded and the HRESULT alone is returned.
  if (feature == kPSMemory) {
    DWORD ignored = 0;
    return SetPSMemory(option, &ignored);
  }
  return manager_ ? manager_->SetValue(feature, option) : E_FAIL;
}
// Hands the core's result code back through result on both paths. As in SetOptions, a null option
// is taken as an empty one for the memory value.
HRESULT CDataMgr::SetSettingPair(const PRINT_FEATURE_OPTION& pair, DWORD* result) {
  if (IsPSMemory(pair.pszFeature)) return SetPSMemory(pair.pszOption ? pair.pszOption : "", result);
  return manager_ ? manager_->SetValue(pair, result) : E_FAIL;
}
HRESULT CDataMgr::SetSetting(PCSTR feature, PCSTR option, DWORD* result) {
  if (IsPSMemory(feature)) return SetPSMemory(option ? option : "", result);
  return manager_ ? manager_->SetValue(feature, option, result) : E_FAIL;
}

// Sends the memory value to the core driver as a block of NUL-ended strings, the keyword and then
// the value, closed by one more NUL. The value is checked first, so a bad one gives E_INVALIDARG
// even when coreUI_ is null. An embedded NUL is refused because it would end the value early and
// make the rest look like another string.
HRESULT CDataMgr::SetPSMemory(const std::string& value, DWORD* result) {
  // "%PSMemory" NUL value NUL NUL must fit the 64-byte block.
  if (value.size() > kMaxPSMemoryLength || value.find('\0') != std::string::npos) return E_INVALIDARG;
  if (!coreUI_) return E_FAIL;
  // Zero-filled, so the NUL after the value and the closing one are already there and only the
  // text has to be copied.
  char buffer[64] = {};
  // sizeof counts the NUL: 9 characters and 1 make 10, which is why the value goes to offset 10.
  // If the keyword changes, that offset and the 12 below must change with it.
  std::memcpy(buffer, "%PSMemory", sizeof("%PSMemory"));
  std::memcpy(buffer + 10, value.data(), value.size());
  DWORD local = 0;
  // The 12 is the 10 bytes of keyword plus the two NULs at the end. For "4096" the block is 4 + 12
  // = 16 bytes; a value of 52 characters would fill all 64. The flag asks the core to leave
  // conflicts as they are, and a null result is replaced by a local so that the core has somewhere
  // to write.
  return coreUI_->SetOptions(coreObject_, SETOPTIONS_FLAG_KEEP_CONFLICT, buffer,
                             static_cast<DWORD>(value.size() + 12), result ? result : &local);
}

// ---- changes through the constraint engine

bool CDataMgr::ChangeSettingIntWnd(const std::string& feature, LONG option, ICstHandler* handler, HWND owner) {
  // The result of GetLayoutAttribute is not tested: with no layout_ the list of libraries stays
  // empty and the change still goes ahead. The message creator lives on this stack frame, so it is
  // valid only until ChangeSettingInt returns.
  std::u16string libraries;
  GetLayoutAttribute("String", libraries);
  CCstMessageCreator messages(this, libraries, owner);
  return ChangeSettingInt(feature, option, handler, &messages);
}
bool CDataMgr::ChangeSettingInt(const std::string& feature, LONG option, ICstHandler* handler,
                                CCstMessageCreator* messages) {
  // The engine works with option names as text, so the number is passed as decimal digits: 3
  // becomes "3" and -1 becomes "-1".
  return ChangeSetting(feature, std::to_string(option), handler, messages);
}
bool CDataMgr::ChangeSettingWnd(const std::string& feature, const std::string& option, ICstHandler* handler,
                                HWND owner) {
  std::u16string libraries;
  GetLayoutAttribute("String", libraries);
  CCstMessageCreator messages(this, libraries, owner);
  return ChangeSetting(feature, option, handler, &messages);
}
// The handler picks an action for this feature and option, and the action then makes the change.
// why is handed to CreateActionFor first and the same object then goes to Execute, so the two
// calls must stay in this order. The action belongs to this method and is deleted on return. The
// answer is false when there is no handler, no action, or when Execute says so.
bool CDataMgr::ChangeSetting(const std::string& feature, const std::string& option, ICstHandler* handler,
                             CCstMessageCreator* messages) {
  if (!handler) return false;
  CWhyCstInfo why;
  std::unique_ptr<CConstraintAction> action(handler->CreateActionFor(feature, option, why));
  return action && action->Execute(feature, option, manager_, why, handler, messages);
}
// Creates the action as ChangeSetting does but runs ApplyChecked, which gets neither why nor a
// message creator. It therefore needs no owner window from the caller.
bool CDataMgr::ApplySetting(const std::string& feature, const std::string& option, ICstHandler* handler) {
  if (!handler) return false;
  CWhyCstInfo why;
  std::unique_ptr<CConstraintAction> action(handler->CreateActionFor(feature, option, why));
  return action && action->ApplyChecked(feature, option, manager_, handler);
}

// ---- enumerations and attributes

HRESULT CDataMgr::EnumFeatures(std::vector<std::string>& names) {
  return manager_ ? manager_->GetFeatureList(names) : E_FAIL;
}
HRESULT CDataMgr::EnumFeaturesList(std::list<std::string>& names) {
  return manager_ ? manager_->GetFeatureList(names) : E_FAIL;
}
HRESULT CDataMgr::EnumFeaturesRaw(PCSTR** names, DWORD* count) {
  // The arguments are tested before manager_, so a null pointer gives E_INVALIDARG even when there
  // is no manager to ask.
  if (!names || !count) return E_INVALIDARG;
  return manager_ ? manager_->GetFeatureList(names, count) : E_FAIL;
}
HRESULT CDataMgr::EnumOptions(const std::string& feature, std::vector<std::string>& options, DWORD flags) {
  return manager_ ? manager_->GetOptionList(feature, options, flags) : E_FAIL;
}
HRESULT CDataMgr::EnumOptionsList(const std::string& feature, std::list<std::string>& options, DWORD flags) {
  return manager_ ? manager_->GetOptionList(feature, options, flags) : E_FAIL;
}
HRESULT CDataMgr::GetGlobalAttributeText(const std::string& keyword, std::string& value) {
  return manager_ ? manager_->GetGlobalAttribute(keyword, value) : E_FAIL;
}
HRESULT CDataMgr::GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  return manager_ ? manager_->GetGlobalAttribute(keyword, type, value, size) : E_FAIL;
}
// Works in two steps: manager_ fills an attribute object, which then splits out the list for the
// same keyword. A failure of the first step is returned as it is, and values is not touched. A
// null keyword gives E_FAIL, the same as a missing manager.
HRESULT CDataMgr::GetGlobalAttributeList(PCSTR keyword, std::vector<std::string>& values) {
  if (!manager_ || !keyword) return E_FAIL;
  CDDAttribute attribute;
  HRESULT hr = manager_->GetGlobalAttributeObject(keyword, attribute);
  if (FAILED(hr)) return hr;
  return attribute.GetValueList(keyword, values);
}
HRESULT CDataMgr::GetFeatureAttributeList(const std::string& feature, const std::string& keyword,
                                          std::vector<std::string>& values) {
  // The keyword must match exactly, colon included. Bitmaps take their own way because their
  // second part may be a macro that has to be resolved; the pointer form below returns the
  // attribute without that step.
  if (keyword == "*Bitmap:") return GetFeatureBitmap(feature, values);
  return manager_ ? manager_->GetFeatureAttribute(feature, keyword, values) : E_FAIL;
}
HRESULT CDataMgr::GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  return manager_ ? manager_->GetFeatureAttribute(feature, keyword, type, value, size) : E_FAIL;
}
HRESULT CDataMgr::GetOptionAttributeList(const std::string& feature, const std::string& option,
                                         const std::string& keyword, std::vector<std::string>& values) {
  // Both picture keywords share one format here, so GetOptionBitmap receives the keyword as well.
  if (keyword == "*Bitmap:" || keyword == "*Icon:") return GetOptionBitmap(feature, option, keyword, values);
  return manager_ ? manager_->GetOptionAttribute(feature, option, keyword, values) : E_FAIL;
}
HRESULT CDataMgr::GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                     DWORD* size) {
  return manager_ ? manager_->GetOptionAttribute(feature, option, keyword, type, value, size) : E_FAIL;
}

// Returns the first option the macro yields for the feature; further ones are ignored. An empty
// string stands for no engine, a failed evaluation and an empty result alike, so callers cannot
// tell these apart.
std::string CDataMgr::FirstMacroValue(const std::string& macro, const std::string& feature) {
  std::vector<std::string> options;
  if (!cst_ || !cst_->EvaluateMacro(macro, feature, options) || options.empty()) return {};
  return options.front();
}

// Appends exactly two strings to values, or none on failure; what the caller already had in the
// vector stays. Parts after the second are ignored.
HRESULT CDataMgr::GetFeatureBitmap(const std::string& feature, std::vector<std::string>& values) {
  if (!manager_) return E_FAIL;
  std::vector<std::string> raw;
  HRESULT hr = manager_->GetFeatureAttribute(feature, std::string("*Bitmap:"), raw);
  if (FAILED(hr)) return hr;
  // Both parts are needed to find a bitmap.
  if (raw.size() < 2) return E_FAIL;
  std::string bitmap = raw[1];
  // A leading '@' marks a macro. With raw {"a.dll", "@M"} and a macro yielding {"12", "13"},
  // values gains "a.dll" and "12". If the macro yields nothing, the second string is empty and the
  // call still returns S_OK.
  if (!bitmap.empty() && bitmap[0] == '@') bitmap = FirstMacroValue(bitmap, feature);
  values.push_back(raw[0]);
  values.push_back(bitmap);
  return S_OK;
}

// The option form has one string, "left=right", where the feature form has two. Like
// GetFeatureBitmap it appends two strings, and it adds nothing when it fails.
HRESULT CDataMgr::GetOptionBitmap(const std::string& feature, const std::string& option, const std::string& keyword,
                                  std::vector<std::string>& values) {
  if (!manager_) return E_FAIL;
  std::vector<std::string> raw;
  HRESULT hr = manager_->GetOptionAttribute(feature, option, keyword, raw);
  if (FAILED(hr)) return hr;
  if (raw.size() != 1) return E_FAIL;
  // Splits at the first '=': "a.dll=120" gives "a.dll" and "120", and "a=b=c" gives "a" and "b=c".
  // With no '=' the whole string is the left part.
  size_t eq = raw[0].find('=');
  std::string left = raw[0].substr(0, eq);
  // npos needs its own case: npos + 1 wraps to 0, so substr would return the whole string again as
  // the right part.
  std::string right = eq == std::string::npos ? std::string() : raw[0].substr(eq + 1);
  if (!right.empty() && right[0] == '@') right = FirstMacroValue(right, feature);
  values.push_back(left);
  values.push_back(right);
  return S_OK;
}

LONG CDataMgr::GetFeatureType(const std::string& feature) { return manager_ ? manager_->GetFeatureType(feature) : 0; }
LONG CDataMgr::GetFeatureTypeRaw(PCSTR feature) { return manager_ ? manager_->GetFeatureType(feature) : 0; }
// Without manager_ the answer is 11, not the 0 of the neighbouring calls. The form below repeats
// the number, so the two must be changed together.
LONG CDataMgr::GetInputType(const std::string& feature) { return manager_ ? manager_->GetInputType(feature) : 11; }
LONG CDataMgr::GetInputTypeRaw(PCSTR feature) { return manager_ ? manager_->GetInputType(feature) : 11; }
LONG CDataMgr::GetOptionIndex(const std::string& feature, const std::string& option) {
  return manager_ ? manager_->GetOptionIndex(feature, option) : 0;
}
LONG CDataMgr::GetOptionIndexRaw(PCSTR feature, PCSTR option) {
  return manager_ ? manager_->GetOptionIndex(feature, option) : 0;
}
bool CDataMgr::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  return manager_ && manager_->GetFeatureDisplayName(feature, name);
}
HRESULT CDataMgr::GetFeatureDisplayNameRaw(PCSTR feature, PCWSTR* name) {
  return manager_ ? manager_->GetFeatureDisplayName(feature, name) : E_FAIL;
}
bool CDataMgr::GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) {
  return manager_ && manager_->GetOptionDisplayName(feature, option, name);
}
HRESULT CDataMgr::GetOptionDisplayNameRaw(PCSTR feature, PCSTR option, PCWSTR* name) {
  return manager_ ? manager_->GetOptionDisplayName(feature, option, name) : E_FAIL;
}

// ---- device-model state and fonts

SettingsSnapshot CDataMgr::CreateSettingsSnapshot() { return manager_ ? manager_->SaveSnapshot() : SettingsSnapshot{}; }
// A snapshot created without manager_ is a default-constructed one. It does not record that, so
// take and restore snapshots while the same manager is in place.
void CDataMgr::RestoreSettingsSnapshot(const SettingsSnapshot& snapshot) {
  if (manager_) manager_->RestoreSnapshot(snapshot);
}
// Turns the manager's bool into an HRESULT, so every kind of failure arrives as E_FAIL.
HRESULT CDataMgr::StoreSettings(HANDLE printer, LONG kind) {
  if (!manager_) return E_FAIL;
  return manager_->SaveSettings(printer, kind) ? S_OK : E_FAIL;
}
HRESULT CDataMgr::LoadSettings(HANDLE printer, LONG kind, bool mark) {
  if (!manager_) return E_FAIL;
  // S_OK below says only that there was a manager to ask; nothing about the outcome of the load is
  // passed on.
  manager_->LoadSettings(printer, kind, mark);
  return S_OK;
}
void CDataMgr::SetPrinterHandle(HANDLE printer) {
  if (manager_) manager_->SetPrinter(printer);
}
HANDLE CDataMgr::GetPrinterHandle() { return manager_ ? manager_->GetPrinter() : nullptr; }
bool CDataMgr::IsSettingsLoaded() { return manager_ && manager_->IsSettingsLoaded(); }
HRESULT CDataMgr::GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) {
  return manager_ ? manager_->GetFontSubstitution(trueTypeFont, deviceFont) : E_FAIL;
}
HRESULT CDataMgr::SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) {
  return manager_ ? manager_->SetFontSubstitution(trueTypeFont, deviceFont) : E_FAIL;
}
DEVMODEW* CDataMgr::GetPublicDevmode() { return manager_ ? manager_->GetPublicDevmode() : nullptr; }
HRESULT CDataMgr::EnumDeviceFonts(std::vector<std::string>& fonts) {
  return manager_ ? manager_->GetDeviceFontList(fonts) : E_FAIL;
}
HRESULT CDataMgr::GetDeviceFontNameId(const std::string& deviceFont, std::vector<std::u16string>& names) {
  return manager_ ? manager_->GetSubstituteFontNames(deviceFont, names) : E_FAIL;
}
HRESULT CDataMgr::GetDeviceFontAttributeList(const std::string& deviceFont, const std::string& keyword,
                                             std::vector<std::string>& values) {
  return manager_ ? manager_->GetDeviceFontAttribute(deviceFont, keyword, values) : E_FAIL;
}
HRESULT CDataMgr::GetDeviceFontAttribute(PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  return manager_ ? manager_->GetDeviceFontAttribute(deviceFont, keyword, type, value, size) : E_FAIL;
}

// ---- layout

bool CDataMgr::EnumResourceDlls(std::list<std::string>& libraries) {
  // In this group the && stops at a null layout_, so the call returns false and the caller's lists
  // and strings keep their content.
  return layout_ && layout_->EnumResourceDlls(libraries);
}
bool CDataMgr::GetLayoutAttribute(const std::string& kind, std::u16string& libraries) {
  return layout_ && layout_->GetDefaultResourceDll(kind, libraries);
}
bool CDataMgr::EnumTopLevels(const std::string& sheet, std::list<std::string>& names) {
  return layout_ && layout_->EnumTopLevels(sheet, names);
}
// The names differ across the border from here on: children are the layout's EnumTabs, and
// EnumLayoutSorted below is its EnumDescendants.
bool CDataMgr::EnumLayoutChildren(const std::string& element, std::list<std::string>& children) {
  return layout_ && layout_->EnumTabs(element, children);
}
bool CDataMgr::EnumLayoutSorted(const std::string& element, std::list<std::string>& names, bool sorted) {
  return layout_ && layout_->EnumDescendants(element, names, sorted);
}
bool CDataMgr::EnumLayout(const std::string& element, std::list<std::string>& names, bool documentOrder) {
  return layout_ && layout_->EnumLayout(element, names, documentOrder);
}
bool CDataMgr::GetResource(const std::string& element, const std::string& attribute, std::u16string& libraries,
                           LONG& id) {
  return layout_ && layout_->GetResource(element, attribute, libraries, id);
}
bool CDataMgr::GetFeature(const std::string& element, std::string& feature) {
  return layout_ && layout_->GetFeature(element, feature);
}
bool CDataMgr::GetFeatures(const std::string& element, std::vector<std::string>& features) {
  return layout_ && layout_->GetFeatures(element, features);
}
// Without layout_ this gives 0, as GetLayoutLevel does, and GetLayoutAttrID gives an empty string;
// none of the three reports an error separately.
LONG CDataMgr::GetLayoutTypeID(const std::string& element) { return layout_ ? layout_->GetLayoutTypeID(element) : 0; }
std::string CDataMgr::GetLayoutAttrID(const std::string& keyword, const std::string& element) {
  return layout_ ? layout_->GetLayoutAttrID(keyword, element) : std::string();
}
LONG CDataMgr::GetLayoutLevel(const std::string& element) { return layout_ ? layout_->GetLayoutLevel(element) : 0; }

// ---- constraint engine

bool CDataMgr::GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) {
  // False can mean that there is no engine or that the engine itself said no. This holds for the
  // evaluation calls below too.
  return cst_ && cst_->GetConstrainedFeatures(context, contextSize, features);
}
bool CDataMgr::GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                                     CCstOptionsInfo& options) {
  return cst_ && cst_->GetConstrainedOptions(context, contextSize, feature, options);
}
bool CDataMgr::EvaluateDefault(const void* context, DWORD contextSize, const std::string& feature,
                               const std::string& option, CWhyCstInfo& why) {
  return cst_ && cst_->EvaluateDefault(context, contextSize, feature, option, why);
}
bool CDataMgr::EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                                     const std::string& option, CWhyCstInfo& why) {
  return cst_ && cst_->EvaluateWithSwitchMap(context, contextSize, feature, option, why);
}
bool CDataMgr::EvaluateSettingChange(const void* context, DWORD contextSize, const std::string& feature,
                                     const std::string& option, CFinalSolutionsInfo& solutions) {
  // The Qvpf:: is needed: inside the class the plain name finds this member, which hides the free
  // function that takes the engine as its first argument.
  return cst_ && Qvpf::EvaluateSettingChange(cst_, context, contextSize, feature, option, solutions);
}
void CDataMgr::RefreshFeatureActions() {
  if (cst_) cst_->RefreshFeatureActions();
}
// The context and its size are unnamed because they are not used; the answer depends on the
// feature and the engine's state alone.
LONG CDataMgr::GetFeatureAction(const std::string& feature, const void*, DWORD) {
  return cst_ ? cst_->GetFeatureAction(feature) : 0;
}
bool CDataMgr::EvaluateMacro(const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options) {
  return cst_ && cst_->EvaluateMacro(macro, feature, options);
}

// ---- resources

HMODULE CDataMgr::GetModule(const std::u16string& libraries, WORD id, LPCWSTR type, DWORD flags) {
  return resources_ ? resources_->GetModule(libraries, id, type, flags) : nullptr;
}
void CDataMgr::SetResourceFolder(const std::u16string& folder) {
  if (resources_) resources_->SetResourceFolder(folder);
}
// Uses the description manager_ holds at this moment. It may be null, which LoadStringFor tests,
// so only manager_ is checked here.
bool CDataMgr::LoadString(UINT id, std::u16string& text) {
  return manager_ && LoadStringFor(manager_->GetDeviceDescription(), id, text);
}
bool CDataMgr::LoadStringFor(CDeviceDescription_PlugIn* description, UINT id, std::u16string& text) {
  if (!resources_ || !description) return false;
  // The description is tested before the query is built on it. The query is made anew for each
  // call and ends with it, so nothing is kept between calls when the description changes.
  CDXDQuery query(description);
  return resources_->LoadString(query, id, text);
}
// Takes its libraries from the caller, so unlike LoadString it works without manager_ or a
// description.
bool CDataMgr::LoadStringFromDlls(const std::u16string& libraries, UINT id, std::u16string& text) {
  return resources_ && resources_->LoadStringFromDlls(libraries, id, text);
}

}  // namespace Qvpf
