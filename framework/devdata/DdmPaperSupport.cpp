#include "devdata/DdmPaperSupport.h"

#include <algorithm>
#include <cstdint>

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
  return StringToUInt(text) & 0xFFF0;
}

DWORD ItemModel(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size) {
  LONG model = 0;
  if (FAILED(manager.GetItemInteger(devmode, size, kModelIdItem, &model))) return 0;
  return static_cast<DWORD>(model) & 0xFFF0;
}

bool IsListedModel(DWORD model) {
  static const DWORD kListed[] = {1968, 1984, 2000, 2048, 2064, 2080, 2096, 2112, 2128, 2144};
  return std::find(std::begin(kListed), std::end(kListed), model) != std::end(kListed);
}

LONG PaperNumber(IDeviceModelMgr& manager, const std::string& paper) {
  if (paper == "NotDefined") return 0;
  // List kinds of "PaperSize": 1 the description's sizes, 20 the local
  // forms, 8 the spooler's forms.
  std::vector<std::string> sizes;
  if (FAILED(manager.GetOptionList("PaperSize", sizes, 1))) return 0;
  LONG number = 0;
  if (std::find(sizes.begin(), sizes.end(), paper) != sizes.end()) {
    OptionNumber(manager, "PaperSize", paper, number);
    return number;
  }
  const struct {
    DWORD kind;
    LONG base;
  } kFormLists[] = {{20, 20000}, {8, 10000}};
  for (const auto& list : kFormLists) {
    std::vector<std::string> forms;
    if (FAILED(manager.GetOptionList("PaperSize", forms, list.kind))) return 0;
    auto it = std::find(forms.begin(), forms.end(), paper);
    if (it != forms.end()) return list.base + static_cast<LONG>(it - forms.begin());
  }
  return OptionNumber(manager, "PaperSize", paper, number) ? number : kUserPaperNumber;
}


}  // namespace Qvpf::DdmPaper
