// Two questions the tabs, summaries and many controls ask of the settings.
#pragma once

#include <string>

#include "model/IDataMgr.h"

namespace Qvpf {

// True when the setting reads and equals `text`; false when unreadable.
bool IsSettingEqual(IDataMgr* data, const std::string& setting, const std::string& text);

// True when the feature set names a bidirectional tray-information feature
// and its value is "On".
bool IsTrayInfoEnabled(IDataMgr* data);

// UI string `stringId` names an opening and a closing delimiter (its first
// two characters): when the text holds both, the last opening one before
// the last closing one, the delimited part (and one space before it) goes.
// True when something was removed.
bool StripDelimitedPart(IDataMgr* data, std::u16string& text, UINT stringId);

}  // namespace Qvpf
