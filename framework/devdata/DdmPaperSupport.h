// Reads shared by the paper, tray and page adapters: the forms list in the
// order the device-data paper numbers count it, option numbers, the model
// number and a few settings read in a device mode.
#pragma once

#include <string>
#include <vector>

#include "paper/PaperFormInfo.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

namespace DdmPaper {

// Item of the model id (low four bits kept as the description has them).
constexpr WORD kModelIdItem = 5137;

// The spooler's forms first, then the user's local forms; false when the
// forms database cannot be had or a listing fails.
bool ListForms(IDeviceModelMgr& manager, std::vector<PaperFormInfo>& forms);

// The first "*DdmMap:" value of the option under the feature, read as a
// number; false (number untouched) when there is none. `hr` receives the
// lookup's result.
bool OptionNumber(IDeviceModelMgr& manager, const std::string& feature, const std::string& option, LONG& number,
                  HRESULT* hr = nullptr);

// The feature's option in the device mode; false when it cannot be read.
bool DevmodeOption(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                   std::string& option);
// True when the option in the device mode reads and is exactly `option`.
bool DevmodeOptionIs(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                     const char* option);

// The feature's option names (list flags 0); false when they cannot be read.
bool OptionNames(IDeviceModelMgr& manager, const std::string& feature, std::vector<std::string>& names);

// The description's "*ModelID:" with its low four bits cleared; 0 when it
// cannot be read.
DWORD DescriptionModel(IDeviceModelMgr& manager);
// Item 5137 read through the manager in that device mode, low four bits
// cleared; 0 when it cannot be read.
DWORD ItemModel(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size);
// The device-data number of a "PaperSize" option (PaperSizeToDdmNumber of
// the finishing rules) as a number.
LONG PaperNumber(IDeviceModelMgr& manager, const std::string& paper);

}  // namespace DdmPaper
}  // namespace Qvpf
