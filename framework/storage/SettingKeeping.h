// Where the value of a feature goes when the settings of a kind are saved:
// a caller that tells the user a value was stored asks here first, so that
// a value kept only in memory, or only by another kind of save, is never
// reported as kept.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

enum class SettingKeeping {
  Devmode,    // in the device mode: the private part, a core option or a public field
  Store,      // in a store that a save of one of the kinds writes
  Memory,     // in memory only ("TEMPORARY"): for the open sheet or one job
  OtherKind,  // in a store that none of the kinds writes (another kind's save does)
};

// `kinds` are the settings kinds the caller saves (2 a user's settings; 1
// and 0 the printer's defaults).
SettingKeeping WhereKept(IDeviceModelMgr& manager, const std::string& feature, const std::vector<LONG>& kinds);

// A command of the sheets rather than a setting: a button or a menu opener,
// a feature of the temporary kind without an input type. Its value means
// nothing and is never kept.
bool IsSheetCommand(IDeviceModelMgr& manager, const std::string& feature);

// The layout element a temporary feature opens ("*Action:" OpenDialog or
// OpenMenu, its "*Target:"); empty when it opens none.
std::string OpenedElement(IDeviceModelMgr& manager, const std::string& feature);

}  // namespace Qvpf

namespace Qvpf {

// Of `features`, those whose value this user keeps in the per-user stores
// beside the device mode ("UserInfo", "NonDev", and the user's side of the
// device settings). With `drop` they are deleted, so that the printer's
// values, and any later change to them, show through again; `all` also
// drops the user's change stamps of the device settings, so that no value
// of the user's outranks the printer's. Creates no key; on a failed delete
// `*error` names the feature (and the answer lists those found so far).
// `deviceSettings` takes the user's side of the device settings in too,
// which every save of them writes beside the printer's.
std::vector<std::string> UserStoredFeatures(HANDLE printer, const std::vector<std::string>& features, bool drop,
                                            bool all, bool deviceSettings, std::string* error);

}  // namespace Qvpf
