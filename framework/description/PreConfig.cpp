/*
 * Reads the section for a printer driver from a .cfg file and turns it into settings that can be
 * written out as description text. The constructor does all the reading: ReadSection fetches the
 * lines, ReadSwitches replaces group switches with the entries they stand for, and ParseEntries
 * translates each entry through the tables into one of three maps, for display, default and
 * enforced options. The getters, BuildDxdText and GenerateDxd then work from these maps. Lines
 * that cannot be translated are dropped without an error.
 */
#include "description/PreConfig.h"

#include <string_view>

#include "util/PrinterUtil.h"
#include "util/QvFile.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

using Pair = std::pair<const char*, const char*>;

// Folds only the ASCII letters A to Z, so the result does not depend on the locale and the bytes
// of UTF-8 characters have to match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A switch stands for several ordinary entries. Its lines have the form used in the .cfg file,
// "name.kind=value", and go through ParseEntry like any other.
struct Switch {
  const char* name;
  std::vector<const char*> lines;
};

const Switch kSwitches[] = {
    {"SECURE_PRINT",
     {"JobType.display=dimout", "JobType.enforced=secure_print", "Option_HardDisk.display=dimout",
      "Option_HardDisk.enforced=on"}},
    {"MONOCOLOR_PRINT", {"ColorMode.display=dimout", "ColorMode.enforced=gray"}},
    {"BANNER_PRINT", {"BannerSheet.display=dimout", "BannerSheet.enforced=1"}},
    {"DUPLEX_PRINT_LONG",
     {"Duplex.display=dimout", "Duplex.enforced=1", "Option_Duplex.display=dimout", "Option_Duplex.enforced=on"}},
    {"DUPLEX_PRINT_SHORT",
     {"Duplex.display=dimout", "Duplex.enforced=2", "Option_Duplex.display=dimout", "Option_Duplex.enforced=on"}},
};

// Maps words to the numbers used as keys in the value tables. The words are replaced without
// regard to the feature, so one word has one number everywhere: "none" is 2, as BannerSheet needs,
// and Duplex has its own "none_duplex" for 0.
const Pair kAliases[] = {
    {"on", "1"},
    {"off", "0"},
    {"true", "1"},
    {"false", "0"},
    {"auto_color", "0"},
    {"gray", "1"},
    {"color", "2"},
    {"hide", "0"},
    {"dimout", "1"},
    {"show", "2"},
    {"normal_print", "0"},
    {"secure_print", "1"},
    {"sample_print", "2"},
    {"box_print", "3"},
    {"delay_print", "4"},
    {"dfax_print", "5"},
    {"use_setting", "0"},
    {"start_page", "1"},
    {"none", "2"},
    {"none_duplex", "0"},
    {"duplex_long", "1"},
    {"duplex_short", "2"},
    {"ab13in_series", "0"},
    {"ab_series", "1"},
    {"ab8k16k_series", "2"},
    {"ab13in14in_series", "3"},
    {"inch_series", "4"},
    {"trad", "0"},
    {"simp", "1"},
    {"LightFinisher", "1"},
    {"FinisherA", "10"},
    {"FinisherB", "2"},
    {"FinisherC", "3"},
    {"FinisherD", "4"},
    {"FinisherC_Booklet", "5"},
    {"FinisherD_CZFold", "6"},
    {"FinisherSB", "7"},
    {"option0", "0"},
    {"option1", "1"},
    {"option2", "2"},
    {"option3", "3"},
    {"option4", "4"},
    {"option5", "5"},
    {"option6", "6"},
    {"option7", "7"},
    {"option8", "8"},
    {"option9", "9"},
    {"hole_none", "0"},
    {"hole2", "1"},
    {"hole2or4", "2"},
    {"hole3", "3"},
    {"hole2or3", "4"},
    {"tray1", "0"},
    {"tray2", "1"},
    {"tray3", "2"},
    {"tray4", "3"},
    {"tray4hc", "4"},
    {"hcf_none", "0"},
    {"hcf1", "1"},
    {"hcf2", "2"},
    {"hcf1a3", "3"},
    {"hcf2a3", "4"},
};

// The right-hand words are what display_ stores and what goes into the constraint text;
// IsPreConfigShown compares with "SHOW".
const Pair kDisplayValues[] = {{"0", "HIDE"}, {"1", "DIMOUT"}, {"2", "SHOW"}};

using Values = std::vector<Pair>;
// The two shared lists differ only in the option names they give. They have to stay above
// kFeatures, which copies them while the file's globals are initialized in order of definition.
const Values kFalseTrue = {{"0", "False"}, {"1", "True"}};
const Values kOffOn = {{"0", "Off"}, {"1", "On"}};

struct FeatureMap {
  // Name used in the .cfg file, matched without regard to case.
  const char* cfgName;
  // Name used in the description text and as the key of the three maps.
  const char* feature;
  Values values;  // empty: the option is a number of megabytes
};

// With the aliases this makes a two-step translation: Option_Finisher.default=FinisherA becomes
// "10" and then AFinisher. Keys are compared as text, so the order of the values does not matter.
const FeatureMap kFeatures[] = {
    {"JobType",
     "JobType",
     {{"0", "NormalPrint"},
      {"1", "SecurePrint"},
      {"2", "SamplePrint"},
      {"3", "SaveToMailBox"},
      {"4", "DelayedPrint"},
      {"5", "Fax"}}},
    {"Option_HardDisk", "HardDisk", kFalseTrue},
    {"BannerSheet", "BannerSheet", {{"0", "Printer"}, {"1", "StartPage"}, {"2", "None"}}},
    {"ColorMode", "OutputColor", {{"0", "Auto"}, {"1", "Gray"}, {"2", "Color"}}},
    {"Option_Duplex", "DuplexOption", kFalseTrue},
    {"Duplex", "Duplex", {{"0", "None"}, {"1", "DuplexLongEdge"}, {"2", "DuplexShortEdge"}}},
    {"Banner", "CoverType", {{"0", "Off"}, {"1", "PrintedCovers"}, {"2", "BlankCovers"}}},
    {"Fonttype", "UseTrueTypeFontReplaceBitmapFont", kOffOn},
    {"Font_subst",
     "TrueTypeFont",
     {{"0", "UseTrueTypeFontReplacePrinterFont"}, {"1", "UseTrueTypeFont"}, {"2", "UsePrinterFont"}}},
    {"AccountMode", "AccountMode", {{"0", "Administrator"}, {"1", "User"}}},
    {"Popup_admin", "AccountPopup_Admin", kOffOn},
    {"Popup_user", "AccountPopup_User", kOffOn},
    {"Option_HiCapacityTray",
     "HCFTray",
     {{"0", "None"}, {"1", "HCF1"}, {"2", "HCF2"}, {"3", "HCF1A3"}, {"4", "HCF2A3"}}},
    {"Option_SideTray", "SideOutputTray", kFalseTrue},
    {"Option_FoldedPaperTray", "TriFoldOutputTray", kFalseTrue},
    {"Option_BookletTray", "BookletTray", kFalseTrue},
    {"Option_Interposer", "SeparatorsCoversTray", kFalseTrue},
    {"Punch_Hole",
     "HolePunchingSettings",
     {{"0", "None"}, {"1", "2_Holes"}, {"2", "2_4_Holes"}, {"3", "3_Holes"}, {"4", "2_3_Holes"}}},
    {"Option_OCT", "OffsetCatchTray", kFalseTrue},
    {"Option_MemorySelect", "InstalledMemory", {}},
    {"Option_MailBox", "MailboxTray", kFalseTrue},
    {"Option_FaxKit", "FaxKit2", kFalseTrue},
    {"Paper_Setting",
     "RegionalPaperSetting",
     {{"0", "Legal13"}, {"1", "Mm"}, {"2", "Kai"}, {"3", "Legal"}, {"4", "Inch"}}},
    {"Paper_Switch_8K16K", "SwitchPaperSize", {{"0", "Taiwan"}, {"1", "GCO"}}},
    {"Option_Glossy", "SpeedModeSetting", kFalseTrue},
    {"Option_Exit2", "InnerOutputTray", kFalseTrue},
    {"Option_PBExp", "PhonebookExpansion", kFalseTrue},
    {"Option_Intray",
     "TrayComposition",
     {{"0", "1Tray"}, {"1", "2Tray"}, {"2", "3Tray"}, {"3", "4Tray"}, {"4", "4TrayHC"}}},
    {"Option_Finisher",
     "Finisher",
     {{"0", "None"},
      {"1", "Light"},
      {"10", "AFinisher"},
      {"2", "BFinisher"},
      {"3", "CFinisher"},
      {"4", "DFinisher"},
      {"5", "CFinisherBooklet"},
      {"6", "DFinisherFold"},
      {"7", "SBFinisher"}}},
    {"Option_HCS", "Stacker", kFalseTrue},
    {"Option_CoilPuncher", "CoilPunch", kFalseTrue},
    {"Option_TrimmerSquareFold", "TrimmerSquareFold", kFalseTrue},
    {"Option_EnvelopeTray", "EnvelopeTraySetting", kFalseTrue},
    {"IndependentScaling", "IndependentScaling", kOffOn},
    {"ImageableAreaSetting", "ImageableAreaSetting", kOffOn},
};

// Returns the first match, or nullptr if there is none. The result points into the tables and
// needs no freeing.
const char* Lookup(const Pair* begin, const Pair* end, std::string_view key) {
  for (const Pair* p = begin; p != end; ++p)
    if (SameNoCase(p->first, key)) return p->second;
  return nullptr;
}

// The option ends up as a bare word in entry values and inside constraint
// lists, where blanks, quotes, braces, comment markers and the constraint
// grammar's own characters would change the meaning. Only plain names may
// pass; quoting cannot help, since the constraint text must stay unquoted.
bool IsPlainName(std::string_view text) {
  // Refusing the empty text also catches values that no table knew, as ParseEntry leaves its
  // result empty for them. "LIST" is refused anywhere in the name, in upper case only.
  if (text.empty() || text.find("LIST") != std::string_view::npos) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Leaves out untouched when the feature is missing, so a caller can preset a fallback.
bool Find(const std::map<std::string, std::string>& map, const std::string& feature, std::string& out) {
  auto it = map.find(feature);
  if (it == map.end()) return false;
  out = it->second;
  return true;
}

}  // namespace

// Without a path, the .cfg file that belongs to the printer's driver is used. An empty or
// unreadable section leaves all maps empty, so the getters return false and no description is
// generated.
CPreConfigInfo::CPreConfigInfo(HANDLE printer, const WCHAR* cfgPath) : printer_(printer) {
  std::u16string path = cfgPath ? std::u16string(cfgPath) : GetDependentFileByExtension(printer, u".cfg");
  std::vector<std::string> lines = ReadSection(path);
  if (!lines.empty()) ParseEntries(ReadSwitches(lines));
}

CPreConfigInfo::~CPreConfigInfo() = default;

// Works on its own copy. "Model 20/PCL-6" becomes Model_20_PCL_6, the form in which the section
// has to be named.
std::u16string CPreConfigInfo::SectionNameForDriver(std::u16string driverName) {
  for (char16_t& c : driverName)
    if (c == u' ' || c == u'/' || c == u'-') c = u'_';
  return driverName;
}

std::vector<std::string> CPreConfigInfo::ReadSection(const std::u16string& cfgPath) const {
  if (cfgPath.empty()) return {};
  DWORD size = GetFileSizeByName(cfgPath.c_str());
  // The upper limit keeps the character count, with the two added below, well within a DWORD.
  if (size == 0 || size > 0x7FFFFFF0u / sizeof(WCHAR)) return {};
  // No section holds more characters than the file has bytes; two more for
  // the closing NULs.
  std::vector<WCHAR> buffer(size_t(size) + 2);
  const DWORD capacity = static_cast<DWORD>(buffer.size());
  DWORD got = 0;
  std::u16string section = SectionNameForDriver(GetDriverName(printer_));
  if (!section.empty()) got = GetPrivateProfileSectionW(section.c_str(), buffer.data(), capacity, cfgPath.c_str());
  // DEFAULT is used when the driver has no section of its own or an empty one. The two are not
  // combined.
  if (got == 0) got = GetPrivateProfileSectionW(u"DEFAULT", buffer.data(), capacity, cfgPath.c_str());
  if (got == 0 || got > capacity - 2) return {};  // cut short: unreadable

  std::vector<std::string> lines;
  const WCHAR* p = buffer.data();
  const WCHAR* end = buffer.data() + got;
  // The section arrives as NUL-ended strings one after another, with an empty string as the end
  // mark: "a=1", NUL, "b=2", NUL, NUL gives two lines.
  while (p < end && *p) {
    size_t n = 0;
    while (p + n < end && p[n]) ++n;
    lines.push_back(WideToUtf8(std::u16string_view(p, n)));
    // Steps over the closing NUL as well. p can end up one past end, which is still inside the
    // buffer because got is at most capacity - 2.
    p += n + 1;
  }
  return lines;
}

// Sorts the lines so that entries from switches come before those written out singly. ParseEntries
// keeps the first entry for a feature, so the switches win wherever they stand in the file.
std::vector<std::string> CPreConfigInfo::ReadSwitches(const std::vector<std::string>& lines) {
  std::vector<std::string> groups, rest;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    const Switch* found = nullptr;
    // A line without "=" cannot be a switch; it goes to the rest and is dropped later by
    // ParseEntry.
    if (eq != std::string::npos)
      for (const Switch& s : kSwitches)
        if (SameNoCase(s.name, std::string_view(line).substr(0, eq))) found = &s;
    if (!found) {
      rest.push_back(line);
      continue;
    }
    std::string_view value = std::string_view(line).substr(eq + 1);
    // Any other value counts as off, and the line disappears without adding entries. The aliases
    // do not apply here, so "true" does not turn a switch on.
    if (SameNoCase(value, "on") || SameNoCase(value, "1"))
      groups.insert(groups.end(), found->lines.begin(), found->lines.end());
  }
  // With MONOCOLOR_PRINT=on and ColorMode.enforced=color in one section, the switch's gray is met
  // first and kept.
  groups.insert(groups.end(), rest.begin(), rest.end());
  return groups;
}

void CPreConfigInfo::ParseEntries(const std::vector<std::string>& lines) {
  // The order must match the kind numbers that ParseEntry gives: 0 display, 1 default, 2 enforced.
  std::map<std::string, std::string>* maps[] = {&display_, &default_, &enforced_};
  for (const std::string& line : lines) {
    std::string feature, option;
    int kind = 0;
    if (ParseEntry(line, feature, kind, option)) maps[kind]->emplace(feature, option);  // first one wins
  }
}

// Takes "ColorMode.enforced=gray" apart into name, kind and value, turns gray into "1" and ends
// with feature OutputColor, kind 2 and option Gray. On false, feature and option are unchanged,
// but kind may already have been set.
bool CPreConfigInfo::ParseEntry(const std::string& line, std::string& feature, int& kind, std::string& option) {
  size_t dot = line.find('.');
  size_t eq = line.find('=');
  // The first dot has to stand before the first "=", so a dot inside the value does not make
  // "A=b.c" an entry.
  if (dot == std::string::npos || eq == std::string::npos || dot > eq) return false;
  std::string_view cfgName = std::string_view(line).substr(0, dot);
  std::string_view kindText = std::string_view(line).substr(dot + 1, eq - dot - 1);
  std::string value = line.substr(eq + 1);

  // A value that is no alias stays as it is, so the .cfg file may give the number directly.
  if (const char* alias = Lookup(std::begin(kAliases), std::end(kAliases), value)) value = alias;

  const FeatureMap* map = nullptr;
  for (const FeatureMap& f : kFeatures)
    if (SameNoCase(f.cfgName, cfgName)) map = &f;
  if (!map) return false;

  const char* translated = nullptr;
  std::string result;
  if (SameNoCase(kindText, "display")) {
    kind = 0;
    translated = Lookup(std::begin(kDisplayValues), std::end(kDisplayValues), value);
  } else if (SameNoCase(kindText, "default") || SameNoCase(kindText, "enforced")) {
    kind = SameNoCase(kindText, "default") ? 1 : 2;
    if (map->values.empty()) {
      // There is no table to check against here, so the text from the file goes in directly: 512
      // becomes 512MB. IsPlainName below is what keeps blanks or punctuation out.
      result = value + "MB";
    } else {
      translated = Lookup(map->values.data(), map->values.data() + map->values.size(), value);
    }
  } else {
    return false;
  }
  // A failed lookup leaves result empty, and the check on the next line then drops the entry.
  if (translated) result = translated;
  if (!IsPlainName(result)) return false;
  feature = map->feature;
  option = result;
  return true;
}

std::string CPreConfigInfo::BuildDxdText() const {
  std::string text;
  for (const auto& [f, x] : display_) {
    // The map name and the option are both part of the array's name, which keeps the arrays of
    // different features and kinds apart.
    text += "*ForcedConstraintsArray: PreConfig_" + f + "_display_" + x + "\n{\n";
    text += "*Constraint: LIST(" + f + ", " + x + ", NONE)\n}\n";
  }
  for (const auto& [f, x] : default_) text += "*Feature: " + f + "\n{\n*DefaultOption: " + x + "\n}\n";
  // Comes after the plain defaults on purpose: the parser merges features of the same name and
  // lets the last *DefaultOption: win, so an enforced option replaces a default one for the same
  // feature.
  for (const auto& [f, x] : enforced_) {
    const std::string fx = f + "." + x;
    text += "*Feature: " + f + "\n{\n*DefaultOption: " + x + "\n}\n";
    text += "*ForcedConstraintsArray: PreConfig_" + f + "_enforced_" + x + "\n{\n";
    // For OutputColor and Gray this reads LIST(OutputColor.!Gray, SILENTCHANGE, OutputColor.Gray).
    // The next two constraints lead to the same option from other conditions.
    text += "*Constraint: LIST(" + f + ".!" + x + ", SILENTCHANGE, " + fx + ")\n";
    text += "*Constraint: LIST(AllProp:OPEN, SILENTCHANGE, " + fx + ")\n";
    text += "*Constraint: LIST(Printing:START, SILENTCHANGE, " + fx + ")\n}\n";
    text += "*ConstraintsArray: PreConfig_" + f + "_dimout_" + x + "\n{\n";
    text += "*Constraint: LIST(" + f + ".!" + x + ", DIMOUT, NONE)\n}\n";
  }
  return text;
}

// Only composes a name and creates no file. GetTempPathW returns the folder with its closing
// backslash, so the file name follows directly; if the call fails, the bare name is returned.
std::u16string CPreConfigInfo::GeneratedDxdName() {
  WCHAR folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  return (n == 0 || n > MAX_PATH ? std::u16string() : std::u16string(folder, n)) + u"DXD.tmp";
}

// Writes the text to a new temporary file and sets path only on success. That file is not deleted
// here, so removing it is up to the caller.
bool CPreConfigInfo::GenerateDxd(std::u16string& path) {
  std::string text = BuildDxdText();
  if (text.empty()) return false;

  WCHAR folder[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return false;
  WCHAR name[MAX_PATH + 1] = {};
  // With 0 as the number, Windows picks an unused name and creates the empty file at once. From
  // here on, a failure has to delete it.
  if (GetTempFileNameW(folder, u"DXD", 0, name) == 0) return false;

  bool written = false;
  {
    CQvFile file;
    // A short write counts as a failure too. The braces around this step end the file object's
    // life before DeleteFileW is reached.
    if (file.Open(name, 1)) written = file.Write(text.data(), static_cast<DWORD>(text.size())) == text.size();
  }
  if (!written) {
    DeleteFileW(name);  // no half-written description left behind
    return false;
  }
  path = name;
  return true;
}

// The getters expect the description's feature name in its exact case, such as "OutputColor", not
// the .cfg name "ColorMode".
bool CPreConfigInfo::GetEnforcedOption(const std::string& feature, std::string& option) const {
  return Find(enforced_, feature, option);
}

// Looks at the plain defaults only; an enforced option for the same feature does not show up here.
bool CPreConfigInfo::GetDefaultOption(const std::string& feature, std::string& option) const {
  return Find(default_, feature, option);
}

bool CPreConfigInfo::GetDisplay(const std::string& feature, std::string& display) const {
  return Find(display_, feature, display);
}

// False for HIDE and DIMOUT, and also when the feature has no display entry at all.
bool CPreConfigInfo::IsPreConfigShown(const std::string& feature) const {
  auto it = display_.find(feature);
  return it != display_.end() && it->second == "SHOW";
}

}  // namespace Qvpf
