// The value texts of the favourite tree's lines: numbers by feature (scales,
// lengths in the user's unit), times, colour parts, hidden secrets, the
// separator locations and the labels without their placeholders.
#pragma once

#include <string>
#include <vector>

#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

// `units` is the UI variable "Units" ("Millimeter", "Inches"; any other
// shows lengths without a number).
std::u16string FormatFavoriteNumber(const std::string& feature, LONG value, const std::string& units);
// The number a line shows for a stored value: "TrimWidth" keeps the amount
// trimmed and shows the finished width; every other value shows as stored.
LONG FavoriteShownNumber(const std::string& feature, LONG value, IDataMgr* data);
// Hour in bits 8-15, minute in bits 0-7: "10:5".
std::u16string FormatDelayedPrintTime(LONG value);
// Part 1, 2, 3: "R : n", "G : n", "B : n" of bits 0-7, 8-15, 16-23.
std::u16string FormatColourPart(int part, LONG value);
bool ColourPartDiffers(int part, LONG value, LONG fallback);
// One "*" per character.
std::u16string MaskSecret(const std::u16string& value);
// Every "%s" goes, then each "[...]" (up to the first "]" of the text).
std::u16string StripPlaceholders(std::u16string text);
// The non-zero values joined by ",".
std::u16string FormatSeparatorLocations(const std::vector<LONG>& values);
// The style string of a font: 20632 to 20635, 0 for another weight.
UINT FontStyleStringId(LONG weight, bool italic);

}  // namespace Qvpf
