// The machine settings store behind stand/sysinfo.h (internal).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "stand/sysinfo.h"

namespace Stand::SysSettings {

struct Settings {
  OsVersion version;
  LANGID language = 0x0409;
  std::u16string languageTag = u"en-US";
  std::map<LCTYPE, std::u16string> locale;  // overrides of the built-in answers
};

// The settings of this machine, read from "<machine>/system.ini" on first use.
Settings Current();

// Applies a change and writes the file.
void Update(const std::function<void(Settings&)>& change);

// The built-in en-US answer of a locale item, or nothing for an unknown item.
std::optional<std::u16string> DefaultLocaleValue(LCTYPE type);

}  // namespace Stand::SysSettings
