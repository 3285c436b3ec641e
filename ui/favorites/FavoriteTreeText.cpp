/*
 * Turns stored favourite values into the text shown after a label, and cleans the labels
 * themselves. Number formatting picks a precision from the feature's name, converts the magnitude
 * to micrometres and to hundred-thousandths of an inch, and hands both to the shared length
 * formatter; the sign is put back last. The functions keep no state and can be called in any
 * order, but a trim width has to pass through FavoriteShownNumber before it is formatted if the
 * finished width is wanted. An unknown unit, an oversized length or a colour part outside 1 to 3
 * gives empty text.
 */
#include "FavoriteTreeText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "LengthText.h"
#include "SettingChecks.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

bool OneOf(const std::string& f, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (f == n) return true;
  return false;
}

// 0: tenths of a millimetre shown with no decimal; 1: tenths with one;
// 2: hundredths with two; -1: no length.
int LengthPrecision(const std::string& f) {
  if (OneOf(f, {"MarginShiftSide1", "MarginShiftSide2", "wmHorizontal", "wmVertical", "CenterMarginWidth",
                "CreepMarginSize"}))
    return 0;
  if (OneOf(f, {"LeftRightShift", "UpDownShift", "Margins_Left", "Margins_Right", "Margins_Top", "Margins_Bottom",
                "TrimWidth", "TabMarginShiftValue"}))
    return 1;
  // "MarginsEntry" fills positions 0 to 11, so 12 holds the entry digit and 13 the underscore. The
  // size test has to precede the lookups, because it keeps them and substr(14) within the string.
  if (f.rfind("MarginsEntry", 0) == 0 && f.size() > 13 && f[12] >= '1' && f[12] <= '6' && f[13] == '_' &&
      OneOf(f.substr(14), {"Left", "Right", "Top", "Bottom"}))
    return 1;
  if (OneOf(f, {"NormalPaperCreepSize", "ThickPaperCreepSize", "CreepSize"})) return 2;
  return -1;
}

}  // namespace

std::u16string FormatFavoriteNumber(const std::string& feature, LONG value, const std::string& units) {
  if (feature == "ScaleHorizontal" || feature == "ScaleVertical") {
    // The sign is written separately because the division loses it for small values: -50 divides
    // to 0, yet has to read "-0.50".
    const bool negative = value < 0;
    const int64_t v = std::llabs(static_cast<int64_t>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%s%lld.%02lld", negative ? "-" : "", static_cast<long long>(v / 100),
                  static_cast<long long>(v % 100));
    return Utf8ToWide(buffer);
  }
  const int precision = LengthPrecision(feature);
  if (precision < 0) return Utf8ToWide(std::to_string(value));
  int unit = 0, decimals = precision;
  // The tab shift ignores the user's unit: 30 reads "3.0" even under "Inches".
  if (feature == "TabMarginShiftValue" || units == "Millimeter") {
    unit = kUnitMillimetres;
  } else if (units == "Inches") {
    unit = kUnitInches;
    // The inch is the coarser unit and gets one more decimal: 25 tenths of a millimetre read "2.5"
    // or "0.10".
    decimals = precision + 1;
  } else {
    return {};
  }
  const uint64_t magnitude = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(value)));
  const uint64_t micrometres = magnitude * (precision == 2 ? 10 : 100);
  // In 64 bits: the unsigned 32-bit product wraps above 4,294 micrometres.
  const uint64_t inch = micrometres * 1000000ull / 254000ull;
  // The inch figure is about 3.9 times the micrometres, so it reaches the 32-bit bound first and
  // limits the millimetre text too.
  if (micrometres > UINT32_MAX || inch > UINT32_MAX) return {};
  LengthValue length;
  length.micrometres = static_cast<uint32_t>(micrometres);
  length.inch100000 = static_cast<uint32_t>(inch);
  length.roundHalfUp = true;
  char buffer[64];
  if (!FormatLengthInUnit(length, buffer, decimals, unit)) return {};
  return (value < 0 ? u"-" : u"") + Utf8ToWide(buffer);
}

LONG FavoriteShownNumber(const std::string& feature, LONG value, IDataMgr* data) {
  return feature == "TrimWidth" ? CalcTrimWidthLimit(static_cast<int>(value), data) : value;
}

// Minutes take two digits, as clocks show them (14:05, not 14:5).
std::u16string FormatDelayedPrintTime(LONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
  return Utf8ToWide(text);
}

std::u16string FormatColourPart(int part, LONG value) {
  static const char16_t* const kNames[] = {u"R", u"G", u"B"};
  if (part < 1 || part > 3) return {};
  const DWORD byte = (static_cast<DWORD>(value) >> (8 * (part - 1))) & 0xFF;
  return std::u16string(kNames[part - 1]) + u" : " + Utf8ToWide(std::to_string(byte));
}

bool ColourPartDiffers(int part, LONG value, LONG fallback) {
  if (part < 1 || part > 3) return false;
  const int shift = 8 * (part - 1);
  return ((static_cast<DWORD>(value) >> shift) & 0xFF) != ((static_cast<DWORD>(fallback) >> shift) & 0xFF);
}

std::u16string MaskSecret(const std::u16string& value) { return std::u16string(value.size(), u'*'); }

std::u16string StripPlaceholders(std::u16string text) {
  for (size_t at; (at = text.find(u"%s")) != std::u16string::npos;) text.erase(at, 2);
  for (size_t from = 0;;) {
    const size_t open = text.find(u'[', from);
    if (open == std::u16string::npos) break;
    // The search starts at the beginning of the text, so a "]" ahead of the "[" is found again
    // each time; stepping past that "[" is what lets the loop end, and those brackets stay.
    const size_t close = text.find(u']');
    if (close == std::u16string::npos) break;  // a "[" without any "]" stays
    if (close < open) {
      from = open + 1;
      continue;
    }
    text.erase(open, close - open + 1);
    from = open;
  }
  return text;
}

std::u16string FormatSeparatorLocations(const std::vector<LONG>& values) {
  std::u16string out;
  for (LONG v : values) {
    if (v == 0) continue;
    if (!out.empty()) out += u",";
    out += Utf8ToWide(std::to_string(v));
  }
  return out;
}

UINT FontStyleStringId(LONG weight, bool italic) {
  if (weight == 400 || weight == 0) return italic ? 20633 : 20632;
  if (weight == 700) return italic ? 20635 : 20634;
  return 0;
}

}  // namespace Qvpf
