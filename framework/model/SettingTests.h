// Predicates and lookups over the current settings that the document events,
// dialogs, device-data items and stores ask. An unreadable feature matches
// none of the values named.
#pragma once

#include <string>

#include "model/IDeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;
class CDXDAccess;

bool IsWatermarkSelected(IDeviceModelMgr* manager);
bool IsHeaderFooterEnabled(IDeviceModelMgr* manager);
bool IsWarningDisplayEnabled(IDeviceModelMgr* manager);
bool IsCurrentOption(IDataMgr* dataManager, const std::string& feature, const std::string& option);
// "MinDigitPasscode" as a number: exactly "0" to "12", anything else (or a
// failed read) 0.
int GetMinDigitPasscode(IDataMgr* dataManager);
// The feature that switches bidirectional tray information; E_FAIL (name
// untouched) for an unknown feature set.
HRESULT GetBidiFeatureName(IDataMgr* dataManager, std::string& feature);
// The first top-level "*ModelID:" with the low four bits cleared; 0 without.
WORD GetModelId(CDXDAccess& description);
bool IsModelInSupportList(WORD modelId);
// Whether a stored setting may be applied to a customised driver.
bool IsChangeAllowedByCustomization(IDataMgr* dataManager, const std::string& feature, const std::string& option);
// Sets each (name NUL option NUL) pair of the block in turn; stops at an
// empty name, and at a name or option whose NUL lies outside the block.
void ApplySettingPairs(IDeviceModelMgr* manager, DWORD length, const BYTE* block);

}  // namespace Qvpf
