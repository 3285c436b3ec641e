// Machine settings behind the version, locale and language answers. They are
// kept in "<machine>/system.ini" so that every process on the same machine
// folder sees them; the file is read lazily once per process (ResetAll()
// forgets it). Setters update this process and the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/sysinfo.h"

namespace Stand {

struct OsVersion {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  std::u16string csd;  // e.g. u"Service Pack 3"; empty on 10.0
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
};

// Accepts 5.0, 5.1, 5.2, 6.0-6.3 and 10.0; false for anything else.
bool SetOsVersion(const OsVersion& version);
OsVersion GetOsVersionSetting();

// The machine language: LANGID (also the LCID and the UI language) and its
// tag (u"en-US"). Sets LOCALE_SNAME, LOCALE_SISO639LANGNAME,
// LOCALE_SISO3166CTRYNAME and LOCALE_ILANGUAGE to match; later
// SetLocaleValue calls override single answers.
void SetLanguage(LANGID langId, std::u16string_view tag);

// One GetLocaleInfo answer of the user/system default locale (without the
// LOCALE_* flag bits). An empty value restores the built-in default.
void SetLocaleValue(LCTYPE type, std::u16string_view value);

// GUID text: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", optionally in braces
// and upper-case (the registry and StringFromGUID2 form). The parser takes
// either case, with or without braces, nothing around it.
std::u16string GuidToString(const GUID& guid, bool braces, bool upperCase);
bool ParseGuid(std::u16string_view text, GUID* guid);

// UuidCreate (and CoCreateGuid) hand out these GUIDs first, in order, then
// random ones again. Reset by ResetAll().
void ScriptGuids(const std::vector<GUID>& guids);

// GetComputerNameA/W fail with `error` (0 lifts it). Reset by ResetAll().
void FailComputerName(DWORD error);

}  // namespace Stand
