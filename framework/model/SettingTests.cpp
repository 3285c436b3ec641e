/*
 * Answers questions about the current settings by reading named features as text and comparing
 * them exactly, and writes blocks of name and option pairs back through the manager. Nothing is
 * kept between calls, so each answer reflects the settings at that moment. A null manager or
 * failed read gives a plain negative answer in the simple predicates, but a null data manager
 * permits the change in the customisation check. That check is the only one to go beyond reading:
 * it also has the constraints evaluated for the proposed option.
 */
#include "model/SettingTests.h"

#include <cstring>

#include "model/IDataMgr.h"
#include "constraints/CstResults.h"
#include "description/DxdAccess.h"
#include "devmode/Customize.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Only S_OK counts as a successful read, so even S_FALSE gives false. The comparison is
// case-sensitive and covers the whole value.
bool IsSettingTo(IDeviceModelMgr* manager, const char* feature, const char* value) {
  std::string v;
  return manager && manager->GetValue(std::string(feature), v) == S_OK && v == value;
}

// The entries have their low four bits clear, as GetModelId returns them. An unmasked id such as
// 0x7B3 finds no match.
const WORD kSupportedModels[] = {0x7B0, 0x7C0, 0x7D0, 0x800, 0x810, 0x820, 0x830, 0x840, 0x850, 0x860};

}  // namespace

bool IsWatermarkSelected(IDeviceModelMgr* manager) {
  std::u16string name;
  return manager && manager->GetValue(std::string("wmName"), name) == S_OK && !name.empty();
}

bool IsHeaderFooterEnabled(IDeviceModelMgr* manager) {
  for (const char* feature : {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint",
                              "HFDateToPrint", "HFTimeToPrint"})
    if (IsSettingTo(manager, feature, "On")) return true;
  return false;
}

bool IsWarningDisplayEnabled(IDeviceModelMgr* manager) { return IsSettingTo(manager, "WarningDisplaying", "Show"); }

bool IsCurrentOption(IDataMgr* dataManager, const std::string& feature, const std::string& option) {
  std::string current;
  return dataManager && dataManager->GetValue(feature, current) == S_OK && current == option;
}

int GetMinDigitPasscode(IDataMgr* dataManager) {
  std::string text;
  if (!dataManager || dataManager->GetValue("MinDigitPasscode", text) != S_OK) return 0;
  // Comparing with the text of each number, not parsing, rejects other spellings: "04" and "13"
  // both give 0. A caller cannot tell a stored "0" from a failed read.
  for (int n = 0; n <= 12; ++n)
    if (text == std::to_string(n)) return n;
  return 0;
}

HRESULT GetBidiFeatureName(IDataMgr* dataManager, std::string& feature) {
  std::string featureSet;
  if (!dataManager || dataManager->GetValue("pfsst_FeatureSet", featureSet) != S_OK) return E_FAIL;
  if (featureSet == "QV" || featureSet == "ZAV") {
    feature = "GetTrayInfomation";
    return S_OK;
  }
  if (featureSet == "VO") {
    feature = "BiDirectionalCommunication";
    return S_OK;
  }
  return E_FAIL;
}

WORD GetModelId(CDXDAccess& description) {
  DxdNode node;
  std::string value;
  if (!description.FindChild(nullptr, "*ModelID:", 0, node) || !description.GetValue(node, value) || value.empty())
    return 0;
  // The mask keeps bits 4 to 15: 1971 is 0x7B3 and becomes 0x7B0.
  return static_cast<WORD>(StringToUInt(value) & 0xFFF0);
}

bool IsModelInSupportList(WORD modelId) {
  for (WORD id : kSupportedModels)
    if (id == modelId) return true;
  return false;
}

bool IsChangeAllowedByCustomization(IDataMgr* dataManager, const std::string& feature, const std::string& option) {
  if (!dataManager) return true;
  CDriverCustomizeInfo info(dataManager->GetDeviceModelMgr(), nullptr, dataManager->GetPrinterHandle());
  if (!info.IsCustomizedDriver(nullptr)) return true;
  std::string current;
  // Keeping the current option is allowed before any lock is looked at, even for a feature marked
  // as not changeable.
  if (dataManager->GetValue(feature, current) == S_OK && current == option) return true;
  // A locked feature may still go back to its fixed default, but that request must also pass the
  // two evaluations below.
  if (info.IsNotChange(feature) && !info.IsFixedDefault(feature, option)) return false;

  CWhyCstInfo why;
  dataManager->EvaluateDefault(nullptr, 0, feature, option, why);
  const LONG action = why.GetAction();
  // Causes count only under these three actions; under action 3, for example, a fixed default
  // among them refuses nothing.
  if (action == 5 || action == 8 || action == 9)
    for (const CstEntry& cause : why.GetCauses())
      if (info.IsFixedDefault(cause.feature, cause.option)) return false;

  CFinalSolutionsInfo solutions;
  dataManager->EvaluateSettingChange(nullptr, 0, feature, option, solutions);
  for (const CstEntry& change : solutions.GetSolutions())
    if (info.IsFixedDefault(change.feature, change.option)) return false;
  return true;
}

void ApplySettingPairs(IDeviceModelMgr* manager, DWORD length, const BYTE* block) {
  if (!manager || !block) return;
  const char* text = reinterpret_cast<const char*>(block);
  DWORD offset = 0;
  while (offset < length) {
    // Every scan stays inside the block: a string without its NUL there ends
    // the walk.
    const size_t nameLength = strnlen(text + offset, length - offset);
    // An empty name ends the list. Reaching length means that strnlen found no NUL inside the
    // block.
    if (nameLength == 0 || offset + nameLength >= length) return;
    const DWORD optionStart = offset + DWORD(nameLength) + 1;
    // If the name's NUL is the last byte, the bound here is 0, so nothing is read and the next
    // check returns.
    const size_t optionLength = strnlen(text + optionStart, length - optionStart);
    if (optionStart + optionLength >= length) return;
    // A pair is set only once both NULs are found, and pairs set earlier stay set if a later one
    // is cut off. An empty option is passed on as such, and the result is ignored so that one
    // refusal does not stop the rest.
    manager->SetValue(std::string(text + offset, nameLength), std::string(text + optionStart, optionLength));
    offset = optionStart + DWORD(optionLength) + 1;
  }
}

}  // namespace Qvpf
