// Questions the tabs, summaries and many controls ask of the settings.
#pragma once

#include <cstdint>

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

// Half the long edge of the booklet's paper, in tenths of a millimetre,
// less `amount`: the paper of the setting "StandardPaperSize" names while
// "BookletTrim" is on, else the edge "TrimWidthLongEdgeSize" remembers.
// 0 when any of them cannot be read.
int CalcTrimWidthLimit(int amount, IDataMgr* data);

// The paper size of double or half the area that mixed-size printing puts
// beside `size` ("A4" for "A3" and back); false and empty when it has none.
bool GetPairedPaperSize(const std::string& size, std::string& paired);

// A custom paper size (micrometres) as the trays and menus show it: "210x297mm",
// or "8.2x11.6\"" when the model's default unit is inches. False when the unit
// cannot be read.
bool FormatCustomSizeText(IDataMgr* data, int64_t widthUm, int64_t lengthUm, std::u16string& text);

}  // namespace Qvpf
