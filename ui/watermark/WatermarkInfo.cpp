/*
 * Converts between the separate "wm" settings of the device-model manager and one WatermarkRecord.
 * Keyword settings become codes by their index in the tables below, and codes become keywords
 * again the same way. Load reads the type first, since it decides where the text comes from, and
 * gives up at the first setting it can't use. Save goes the other way but tries every value it can
 * express and succeeds if one is accepted. For a time stamp, Load formats the current time into
 * the record's text instead of reading "wmText".
 */
#include "WatermarkInfo.h"

#include <clocale>
#include <cstring>

#include "model/IDeviceModelMgr.h"
#include "win/crtlocale.h"
#include "win/crttime.h"

namespace Qvpf::Watermarks {

namespace {

// The index is the code held in the record: "Text" is 0, "Bitmap" 1, "TimeStamp" 2. Reordering a
// table changes the meaning of every code built from it, and kTypeTimeStamp has to match this one.
const char* const kTypes[] = {"Text", "Bitmap", "TimeStamp"};
const char* const kTimeFormats[] = {"DateAndTime",
                                    "Date",
                                    "Time",
                                    "WeekdayDateAndTime",
                                    "WeekdayAndDate",
                                    "WeekdayDateTimeAndTimeZone",
                                    "DateTimeAndTimeZone",
                                    "TimeAndTimeZone"};
// Parallel to kTimeFormats: code 4, "WeekdayAndDate", formats with "%a %x". %x and %X are the
// locale's date and time, %a the short weekday and %Z the time zone.
const char16_t* const kTimePatterns[] = {u"%x %X",    u"%x",         u"%X",         u"%a %x %X",
                                         u"%a %x",    u"%a %x %X %Z", u"%x %X %Z",  u"%X %Z"};
// Row by row from the top, so the code is row * 3 + column: "Center" is 1 * 3 + 1 = 4 and
// "RightBottom" 8.
const char* const kPositions[] = {"LeftTop",    "Top",    "RightTop",    "Left",  "Center",
                                  "Right",      "LeftBottom", "Bottom",  "RightBottom"};
const char* const kBorders[] = {"Off", "Circle", "Square"};

// Null for a code outside the table; callers must check before they build a string from it.
template <size_t N>
const char* KeywordOf(const char* const (&table)[N], int32_t code) {
  return code >= 0 && static_cast<size_t>(code) < N ? table[code] : nullptr;
}

// The match is exact, case included. When none is found, `code` keeps its old value, so a failed
// read leaves the record's field as it was.
template <size_t N>
bool CodeOf(const char* const (&table)[N], const char* keyword, int32_t& code) {
  if (!keyword) return false;
  for (size_t i = 0; i < N; ++i)
    if (std::strcmp(table[i], keyword) == 0) {
      code = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

}  // namespace

const char* TypeKeyword(int32_t type) { return KeywordOf(kTypes, type); }
const char* TimeFormatKeyword(int32_t code) { return KeywordOf(kTimeFormats, code); }
const char* PositionKeyword(int32_t code) { return KeywordOf(kPositions, code); }
const char* BorderKeyword(int32_t code) { return KeywordOf(kBorders, code); }
const char16_t* TimeFormatPattern(int32_t code) {
  // The 8 is the length of kTimePatterns and has to change with it.
  return code >= 0 && code < 8 ? kTimePatterns[code] : nullptr;
}
bool TypeCode(const char* keyword, int32_t& code) { return CodeOf(kTypes, keyword, code); }
bool TimeFormatCode(const char* keyword, int32_t& code) { return CodeOf(kTimeFormats, keyword, code); }
bool PositionCode(const char* keyword, int32_t& code) { return CodeOf(kPositions, keyword, code); }
bool BorderCode(const char* keyword, int32_t& code) { return CodeOf(kBorders, keyword, code); }
// Two spellings are read for each state, but Save writes only "On" and "Off": a setting of "True"
// comes back as "On".
bool RepeatCode(const char* keyword, uint8_t& code) {
  if (!keyword) return false;
  if (std::strcmp(keyword, "On") == 0 || std::strcmp(keyword, "True") == 0) {
    code = 1;
    return true;
  }
  if (std::strcmp(keyword, "Off") == 0 || std::strcmp(keyword, "False") == 0) {
    code = 0;
    return true;
  }
  return false;
}

CWatermarkInfo::~CWatermarkInfo() = default;

bool CWatermarkInfo::ReadKeyword(const char* setting, std::string& keyword) {
  keyword.clear();
  return manager_ && manager_->GetValue(std::string(setting), keyword) == S_OK;
}

bool CWatermarkInfo::ReadInt(const char* setting, LONG& value) {
  return manager_ && manager_->GetValue(std::string(setting), value) == S_OK;
}

// `keyword` must not be null, since a std::string can't be made from it. Callers test for null or
// pass a substitute first.
bool CWatermarkInfo::WriteKeyword(const char* setting, const char* keyword) {
  return manager_ && manager_->SetValue(std::string(setting), std::string(keyword)) == S_OK;
}

bool CWatermarkInfo::WriteInt(const char* setting, LONG value) {
  return manager_ && manager_->SetValue(std::string(setting), value) == S_OK;
}

// A longer value is cut to the field, keeping the terminator.
bool CWatermarkInfo::ReadText(const char* setting, WCHAR* out, size_t units) {
  std::u16string value;
  if (!manager_ || manager_->GetValue(std::string(setting), value) != S_OK) return false;
  // Clearing the whole field removes the rest of a longer earlier value and supplies the
  // terminator. With 65 units, a value of 100 is cut to 64 and the last unit stays zero. `units`
  // must be at least 1, or units - 1 wraps round.
  std::memset(out, 0, units * sizeof(WCHAR));
  size_t n = value.size() < units - 1 ? value.size() : units - 1;
  std::memcpy(out, value.data(), n * sizeof(WCHAR));
  return true;
}

bool CWatermarkInfo::ReadTimeFormat() {
  std::string keyword;
  return ReadKeyword("wmTimeFormat", keyword) && TimeFormatCode(keyword.c_str(), record_.timeFormat);
}

bool CWatermarkInfo::ReadPosition() {
  std::string keyword;
  return ReadKeyword("wmPosition", keyword) && PositionCode(keyword.c_str(), record_.position);
}

bool CWatermarkInfo::ReadBorder() {
  std::string keyword;
  return ReadKeyword("wmBorder", keyword) && BorderCode(keyword.c_str(), record_.border);
}

bool CWatermarkInfo::ReadRepeat() {
  std::string keyword;
  return ReadKeyword("wmRepeatOnWholePage", keyword) && RepeatCode(keyword.c_str(), record_.repeatOnWholePage);
}

bool CWatermarkInfo::WriteText(const char* setting, const WCHAR* text, size_t units) {
  // Stops at the terminator or at the end of the field, so a field filled to its last unit is not
  // read beyond.
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return manager_ && manager_->SetValue(std::string(setting), std::u16string(text, text + n)) == S_OK;
}

bool CWatermarkInfo::WriteTimeFormat() {
  const char* keyword = TimeFormatKeyword(record_.timeFormat);
  // A code outside the table writes an empty keyword, unlike type, position and border, whose
  // settings are then left alone.
  return WriteKeyword("wmTimeFormat", keyword ? keyword : "");
}

bool CWatermarkInfo::WritePosition() {
  const char* keyword = PositionKeyword(record_.position);
  return keyword && WriteKeyword("wmPosition", keyword);
}

// Formats with a locale object of the user's settings: switching the process
// locale would change every later number the host or our PostScript writes.
bool CWatermarkInfo::MakeTimeStampText(WCHAR* out) {
  std::string keyword;
  int32_t code = 0;
  // Reads the setting itself rather than the record, so it also works without a prior Load. Once
  // the keyword is found, the code is in range and TimeFormatPattern can't give null.
  if (!ReadKeyword("wmTimeFormat", keyword) || !TimeFormatCode(keyword.c_str(), code)) return false;
  __time64_t now = _time64(nullptr);
  struct tm local = {};
  _localtime64_s(&local, &now);
  _locale_t user = _create_locale(LC_ALL, "");
  // `out` must have room for kTextUnits units, as that is the limit given here.
  _wcsftime_l(out, kTextUnits, reinterpret_cast<const WCHAR*>(TimeFormatPattern(code)), &local, user);
  _free_locale(user);
  return true;
}

bool CWatermarkInfo::Load() {
  std::string keyword;
  // An unknown type ends the load before any other field changes.
  if (!ReadKeyword("wmType", keyword) || !TypeCode(keyword.c_str(), record_.type)) return false;
  if (record_.type == kTypeTimeStamp) {
    if (!ReadTimeFormat()) return false;
    // Formatting writes no further than its terminator, so the old text is cleared first;
    // otherwise its tail would stay in the record, which GetInfo copies whole.
    std::memset(record_.text, 0, sizeof(record_.text));
    if (!MakeTimeStampText(record_.text)) return false;
  } else if (!ReadText("wmText", record_.text, kTextUnits)) {
    return false;
  }
  // Read for every type, so even a text watermark fails to load when this setting can't be read.
  // An empty path is fine.
  if (!ReadText("wmBitmap", record_.bitmapPath, kBitmapPathUnits)) return false;

  // Read into a block of its own: a value of another size never reaches the
  // record partly.
  BYTE font[kLogFontSize] = {};
  // Goes in as the room available and comes back as the value's size. A larger value is refused;
  // if a shorter one is accepted, the zeros above fill the rest.
  DWORD size = kLogFontSize;
  if (!manager_ || manager_->GetValue(std::string("wmLogfont"), font, &size) != S_OK || size > kLogFontSize)
    return false;
  std::memcpy(&record_.font, font, kLogFontSize);

  LONG value = 0;
  if (!ReadInt("wmColor", value)) return false;
  record_.color = static_cast<uint32_t>(value);
  // The two arrays pair up by index. Only the low 16 bits are kept, read as signed: 70000 becomes
  // 70000 - 65536 = 4464, and 32768 becomes -32768.
  int16_t* const shorts[] = {&record_.angle, &record_.scale, &record_.density};
  const char* const shortNames[] = {"wmAngle", "wmScale", "wmDensity"};
  for (int i = 0; i < 3; ++i) {
    if (!ReadInt(shortNames[i], value)) return false;
    *shorts[i] = static_cast<int16_t>(static_cast<uint16_t>(value));
  }
  if (!ReadPosition()) return false;
  if (!ReadInt("wmHorizontal", value)) return false;
  record_.horizontal = value;
  if (!ReadInt("wmVertical", value)) return false;
  record_.vertical = value;
  return ReadBorder() && ReadRepeat();
}

bool CWatermarkInfo::GetInfo(WatermarkRecord* out) {
  // On failure record_ may already hold some new fields; only `out` is protected, because the copy
  // comes after a complete load.
  if (!out || !Load()) return false;
  std::memcpy(out, &record_, sizeof(record_));
  return true;
}

bool CWatermarkInfo::Save() {
  // |= evaluates its right side every time, so one refused or accepted value doesn't stop the
  // later ones. With || the first success would skip the rest.
  bool any = false;
  if (const char* type = TypeKeyword(record_.type)) any |= WriteKeyword("wmType", type);
  any |= WriteText("wmText", record_.text, kTextUnits);
  any |= WriteTimeFormat();
  any |= WriteText("wmBitmap", record_.bitmapPath, kBitmapPathUnits);
  LOGFONTW font;
  std::memcpy(&font, &record_.font, kLogFontSize);
  any |= manager_ && manager_->SetValue(std::string("wmLogfont"), &font, kLogFontSize) == S_OK;
  any |= WriteInt("wmColor", static_cast<LONG>(record_.color));
  // The 16-bit fields widen with their sign, so -45 is written as -45.
  any |= WriteInt("wmAngle", record_.angle);
  any |= WriteInt("wmScale", record_.scale);
  any |= WriteInt("wmDensity", record_.density);
  any |= WritePosition();
  any |= WriteInt("wmHorizontal", record_.horizontal);
  any |= WriteInt("wmVertical", record_.vertical);
  if (const char* border = BorderKeyword(record_.border)) any |= WriteKeyword("wmBorder", border);
  any |= WriteKeyword("wmRepeatOnWholePage", record_.repeatOnWholePage ? "On" : "Off");
  return any;
}

}  // namespace Qvpf::Watermarks
