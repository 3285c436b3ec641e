/*
 * Keeps the machine's settings as one cached object that is loaded from an ini file on first use
 * and written back whole after a change. Current and Update share g_cache under g_lock; Current
 * returns a copy, while Update edits the cache in place and saves it. The registered reset empties
 * the cache, so the next call reads the file again, and until then edits made to the file by
 * others go unseen. The public setters at the end go through Update. The table of default locale
 * answers is fixed and separate; the stored map holds just the overrides laid over it.
 */
#include "settings.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "stand/machine.h"
#include "win/crtlocale.h"

namespace Stand::SysSettings {
namespace {

// Held through load, change and save. It is not recursive, so a change function passed to Update
// must not call Current or Update itself.
std::mutex g_lock;
// Empty means the file has not been read since the start or the last reset.
std::optional<Settings> g_cache;

std::string FilePath() { return MachinePath("system.ini"); }

// The file holds one key per line, so a line break inside a value would be read back as a new key
// or section. Each CR or LF becomes a space.
std::u16string OneLine(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c == u'\r' || c == u'\n') c = u' ';
  return out;
}

// std::stoul throws on text without leading digits and on overflow; both become 0 here, so a bad
// line can't stop the load. Trailing text is ignored: "2600x" gives 2600.
DWORD ToNumber(const std::string& text, int base) {
  try {
    return static_cast<DWORD>(std::stoul(text, nullptr, base));
  } catch (...) {
    return 0;
  }
}

// A file that can't be opened leaves the defaults of Settings in place. Unknown sections and keys
// are skipped, and of a repeated key the last one counts.
Settings Load() {
  Settings s;
  std::ifstream in(FilePath(), std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    // Lets a file with CRLF line ends load without a CR stuck to each value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Splits at the first '=', so a value may contain more of them. Spaces are not trimmed on
    // either side.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (section == "version") {
      if (key == "major") s.version.major = ToNumber(value, 10);
      if (key == "minor") s.version.minor = ToNumber(value, 10);
      if (key == "build") s.version.build = ToNumber(value, 10);
      if (key == "csd") s.version.csd = ToUtf16(value);
      if (key == "spmajor") s.version.servicePackMajor = static_cast<WORD>(ToNumber(value, 10));
      if (key == "spminor") s.version.servicePackMinor = static_cast<WORD>(ToNumber(value, 10));
    } else if (section == "language") {
      if (key == "id") s.language = static_cast<LANGID>(ToNumber(value, 16));
      if (key == "tag") s.languageTag = ToUtf16(value);
    } else if (section == "locale") {
      // Keys are item numbers in hexadecimal, matching the "%04X" that Save writes.
      s.locale[ToNumber(key, 16)] = ToUtf16(value);
    }
  }
  return s;
}

// Rewrites the file from Settings alone, so comments and unknown keys in the old file are not
// kept.
void Save(const Settings& s) {
  std::ostringstream out;
  char buf[32];
  out << "[version]\n"
      << "major=" << s.version.major << "\nminor=" << s.version.minor << "\nbuild=" << s.version.build
      << "\ncsd=" << ToUtf8(OneLine(s.version.csd)) << "\nspmajor=" << s.version.servicePackMajor
      << "\nspminor=" << s.version.servicePackMinor << "\n";
  std::snprintf(buf, sizeof buf, "%04X", s.language);
  out << "[language]\nid=" << buf << "\ntag=" << ToUtf8(OneLine(s.languageTag)) << "\n[locale]\n";
  for (const auto& [type, value] : s.locale) {
    std::snprintf(buf, sizeof buf, "%04X", type);
    out << buf << "=" << ToUtf8(OneLine(value)) << "\n";
  }
  // Written aside and renamed so that another process never reads half a file.
  std::string path = FilePath();
  // The process id keeps two processes that save at once from writing the same temporary file.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    // The inner block closes the stream, which flushes it, before the rename puts the file in
    // place.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
  }
  std::error_code ec;
  // This overload reports through ec instead of throwing. After a failure the change still holds
  // in this process's cache.
  std::filesystem::rename(temp, path, ec);
  if (ec) std::fprintf(stderr, "qvwin_sysinfo: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
}

const bool g_registered = [] {
  RegisterReset("sysinfo settings", [] {
    std::lock_guard<std::mutex> lock(g_lock);
    g_cache.reset();
  });
  return true;
}();

}  // namespace

Settings Current() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_cache) g_cache = Load();
  return *g_cache;
}

void Update(const std::function<void(Settings&)>& change) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Loading first matters because Save writes everything: without it, a change to one value would
  // reset the others to defaults.
  if (!g_cache) g_cache = Load();
  change(*g_cache);
  Save(*g_cache);
}

std::optional<std::u16string> DefaultLocaleValue(LCTYPE type) {
  switch (type) {
    case LOCALE_ILANGUAGE: return u"0409";
    case LOCALE_SLANGUAGE: return u"English (United States)";
    case LOCALE_ICOUNTRY: return u"1";
    case LOCALE_SCOUNTRY: return u"United States";
    case LOCALE_IDEFAULTLANGUAGE: return u"0409";
    case LOCALE_IDEFAULTCOUNTRY: return u"1";
    case LOCALE_IDEFAULTCODEPAGE: return u"437";
    case LOCALE_SLIST: return u",";
    case LOCALE_IMEASURE: return u"1";
    case LOCALE_SDECIMAL: return u".";
    case LOCALE_STHOUSAND: return u",";
    case LOCALE_SGROUPING: return u"3;0";
    case LOCALE_SDATE: return u"/";
    case LOCALE_STIME: return u":";
    case LOCALE_SSHORTDATE: return u"M/d/yyyy";
    case LOCALE_STIMEFORMAT: return u"h:mm:ss tt";
    case LOCALE_S1159: return u"AM";
    case LOCALE_S2359: return u"PM";
    case LOCALE_SABBREVDAYNAME1: return u"Mon";
    case LOCALE_SABBREVDAYNAME2: return u"Tue";
    case LOCALE_SABBREVDAYNAME3: return u"Wed";
    case LOCALE_SABBREVDAYNAME4: return u"Thu";
    case LOCALE_SABBREVDAYNAME5: return u"Fri";
    case LOCALE_SABBREVDAYNAME6: return u"Sat";
    case LOCALE_SABBREVDAYNAME7: return u"Sun";
    case LOCALE_IDATE: return u"0";
    case LOCALE_SISO639LANGNAME: return u"en";
    case LOCALE_SISO3166CTRYNAME: return u"US";
    case LOCALE_SNAME: return u"en-US";
    case LOCALE_SENGLANGUAGE: return u"English";
    case LOCALE_SENGCOUNTRY: return u"United States";
    case LOCALE_IDEFAULTANSICODEPAGE: return u"1252";
    case LOCALE_IPAPERSIZE: return u"1";
    default: return std::nullopt;
  }
}

}  // namespace Stand::SysSettings

namespace Stand {

bool SetOsVersion(const OsVersion& version) {
  // Accepts 5.0 to 5.2, 6.0 to 6.3 and 10.0. Build and service pack are stored unchecked.
  bool known = (version.major == 5 && version.minor <= 2) || (version.major == 6 && version.minor <= 3) ||
               (version.major == 10 && version.minor == 0);
  if (!known) return false;
  SysSettings::Update([&](SysSettings::Settings& s) { s.version = version; });
  return true;
}

OsVersion GetOsVersionSetting() { return SysSettings::Current().version; }

void SetLanguage(LANGID langId, std::u16string_view tag) {
  char16_t hex[8];
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) hex[i] = kDigits[(langId >> (12 - 4 * i)) & 0xF];
  std::u16string id(hex, 4);
  std::u16string t(tag);
  // "de-DE" splits into "de" and "DE". Without a dash, find gives npos, so the whole tag becomes
  // the language and the country item stays as it was.
  size_t dash = t.find(u'-');
  // One Update keeps the identifier, the tag and the matching locale items in step. Other items,
  // such as date formats, are not touched.
  SysSettings::Update([&](SysSettings::Settings& s) {
    s.language = langId;
    s.languageTag = t;
    s.locale[LOCALE_SNAME] = t;
    s.locale[LOCALE_ILANGUAGE] = id;
    s.locale[LOCALE_IDEFAULTLANGUAGE] = id;
    s.locale[LOCALE_SISO639LANGNAME] = t.substr(0, dash);
    if (dash != std::u16string::npos) s.locale[LOCALE_SISO3166CTRYNAME] = t.substr(dash + 1);
  });
}

void SetLocaleValue(LCTYPE type, std::u16string_view value) {
  // Lookup searches with these bits removed, so a key stored with them would not be found.
  type &= ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  SysSettings::Update([&](SysSettings::Settings& s) {
    // An empty value removes the override and brings the built-in answer back.
    if (value.empty())
      s.locale.erase(type);
    else
      s.locale[type] = std::u16string(value);
  });
}

}  // namespace Stand
