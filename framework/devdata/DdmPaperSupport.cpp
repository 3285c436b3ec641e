/*
 * Small reads that the adapters share, each one turning a manager or forms database call into a
 * plain value. Failures become false or 0, so callers need not handle an HRESULT. The functions
 * keep no state and ask the manager again on each call.
 */
#include "devdata/DdmPaperSupport.h"

#include "model/FinishingRules.h"
#include "model/IDeviceModelMgr.h"
#include "paper/Form.h"
#include "util/StringUtil.h"

namespace Qvpf::DdmPaper {

bool ListForms(IDeviceModelMgr& manager, std::vector<PaperFormInfo>& forms) {
  CForm* database = CForm::GetInstance(&manager);
  return database && database->GetForms(forms, kFormsCommon | kFormsLocal, false);
}

bool OptionNumber(IDeviceModelMgr& manager, const std::string& feature, const std::string& option, LONG& number,
                  HRESULT* hr) {
  std::vector<std::string> values;
  HRESULT result = manager.GetOptionAttribute(feature, option, "*DdmMap:", values);
  // A lookup that succeeds without any value is reported as E_FAIL, also through `hr`, which keeps
  // front() below from being called on an empty list.
  if (SUCCEEDED(result) && values.empty()) result = E_FAIL;
  if (hr) *hr = result;
  if (FAILED(result)) return false;
  number = static_cast<LONG>(StringToUInt(values.front()));
  return true;
}

bool DevmodeOption(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                   std::string& option) {
  PCSTR text = nullptr;
  if (FAILED(manager.GetValueFromDevmode(devmode, size, feature, &text))) return false;
  // A successful read with a null text counts as an empty option, not as a failure.
  option = text ? text : "";
  return true;
}

bool DevmodeOptionIs(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                     const char* option) {
  std::string current;
  return DevmodeOption(manager, devmode, size, feature, current) && current == option;
}

bool OptionNames(IDeviceModelMgr& manager, const std::string& feature, std::vector<std::string>& names) {
  return SUCCEEDED(manager.GetOptionList(feature, names, 0));
}

DWORD DescriptionModel(IDeviceModelMgr& manager) {
  std::string text;
  if (FAILED(manager.GetGlobalAttribute("*ModelID:", text))) return 0;
  // The mask also drops everything above bit 15: 0x12345 gives 0x2340.
  return StringToUInt(text) & 0xFFF0;
}

DWORD ItemModel(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size) {
  LONG model = 0;
  if (FAILED(manager.GetItemInteger(devmode, size, kModelIdItem, &model))) return 0;
  return static_cast<DWORD>(model) & 0xFFF0;
}

LONG PaperNumber(IDeviceModelMgr& manager, const std::string& paper) {
  return static_cast<LONG>(StringToUInt(PaperSizeToDdmNumber(&manager, paper)));
}

}  // namespace Qvpf::DdmPaper
