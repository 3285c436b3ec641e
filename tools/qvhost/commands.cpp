#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "checks/IccProfileCheck.h"
#include "constraints/Constraint.h"
#include "description/DxdTree.h"
#include "driver_checks.h"
#include "constraints/CstResults.h"
#include "model/IDeviceModelMgr.h"
#include "WaterMarkPreDef.h"
#include "qvhost.h"
#include "sample_document.h"
#include "sheet_commands.h"
#include "session.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "storage/SettingKeeping.h"
#include "windows.h"

namespace QvHost {
namespace {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The options a value must be one of; empty where any value goes (a text
// setting's options only suggest values).
std::vector<std::string> ChoosableOptions(Qvpf::IDataMgr& data, const std::string& feature) {
  std::vector<std::string> options;
  try {
    std::vector<std::string> type;
    if (SUCCEEDED(data.GetFeatureAttributeList(feature, "*InputType:", type)) && !type.empty() && type[0] == "Text")
      return options;
  } catch (const std::exception&) {
  }
  if (FAILED(data.EnumOptions(feature, options, 0))) options.clear();
  return options;
}

// Why a text value is not one the feature takes (its length, its number
// range, or for "HFFont" a face that is installed), or empty when it is.
std::string TextValueFault(Qvpf::IDataMgr& data, const std::string& feature, const std::string& value) {
  auto first = [&](const char* keyword, long* number) {
    std::vector<std::string> v;
    if (FAILED(data.GetFeatureAttributeList(feature, keyword, v)) || v.empty()) return false;
    char* end = nullptr;
    *number = std::strtol(v[0].c_str(), &end, 10);
    return end != v[0].c_str();
  };
  long low = 0, high = 0, length = 0;
  if (first("*MaxLength:", &length) && long(value.size()) > length)
    return "is longer than " + std::to_string(length) + " characters";
  const bool hasLow = first("*MinValue:", &low), hasHigh = first("*MaxValue:", &high);
  if (hasLow || hasHigh) {
    const bool digits = !value.empty() && value.size() <= 9 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long n = digits ? std::strtol(value.c_str(), nullptr, 10) : 0;
    if (!digits || (hasLow && n < low) || (hasHigh && n > high))
      return "is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  }
  if (feature == "HFFont") {
    // Installed when the system realises the face under its own name (it
    // stands another face in for a name it does not have).
    const std::u16string face = Stand::ToUtf16(value);
    bool installed = false;
    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    HFONT font = face.empty() || face.size() >= LF_FACESIZE
                     ? nullptr
                     : CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<LPCWSTR>(face.c_str()));
    if (screen && font) {
      HGDIOBJ previous = SelectObject(screen, font);
      WCHAR got[LF_FACESIZE] = {};
      if (GetTextFaceW(screen, LF_FACESIZE, got) > 0) {
        std::u16string name(reinterpret_cast<const char16_t*>(got));
        installed = name.size() == face.size() &&
                    std::equal(name.begin(), name.end(), face.begin(), [](char16_t x, char16_t y) {
                      auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
                      return lower(x) == lower(y);
                    });
      }
      SelectObject(screen, previous);
    }
    if (font) DeleteObject(font);
    if (screen) ReleaseDC(desktop, screen);
    if (!installed) return "is not an installed font";
  }
  return "";
}

const char kHelp[] =
    "Usage: qvhost <command> [options]\n"
    "\n"
    "Installs the sample printer into the stand-in machine and shows and changes\n"
    "its settings through the driver, as its settings sheets do.\n"
    "\n"
    "Commands:\n"
    "  install [--name N] [--driver DIR]  install the sample printer (again)\n"
    "  printers                           list the installed printers\n"
    "  show [--feature F] [--defaults] [--printer N]\n"
    "                                     list the printer's settings by sheet and tab\n"
    "  set F=O [F=O ...] [--defaults] [--printer N]\n"
    "                                     change settings through the driver's\n"
    "                                     constraints and keep them as this user's\n"
    "                                     settings (--defaults: the printer's)\n"
    "  set --item N=V [N=V ...] [--defaults] [--printer N]\n"
    "                                     change device-data items (N a number, V\n"
    "                                     an integer or a text) and keep them\n"
    "  items [--defaults] [--printer N]   list the device-data items and their values\n"
    "  reset [F ...] [--printer N]        drop this user's settings (F: only these\n"
    "                                     features, back to the printer's defaults)\n"
    "  remove [--printer N]               remove the printer (and its driver when no\n"
    "                                     other printer uses it)\n"
    "  watermark NAME|Off [Setting=Value ...] [--printer N]\n"
    "                                     choose a predefined watermark (and change\n"
    "                                     its settings) or none; \"watermark --help\"\n"
    "                                     lists the names and settings\n"
    "  headerfooter Off|Setting=Value [Setting=Value ...] [--printer N]\n"
    "                                     change the header and footer settings or\n"
    "                                     switch them off; \"headerfooter --help\"\n"
    "                                     lists the settings and their values\n"
    "  print [--printer N] [--out FILE] [--copies N] [--passcode P]\n"
    "                                     print the sample document through the\n"
    "                                     spooler with the printer's settings and\n"
    "                                     write the job's bytes to FILE (default\n"
    "                                     sample.pxl); N copies of it; P the\n"
    "                                     passcode of a secure print job\n"
    "  preferences [--printer N] [--png DIR] [STEP ...]\n"
    "                                     open the printer's printing preferences (the\n"
    "                                     document sheet), play the steps (tab=TITLE,\n"
    "                                     click=LABEL, pick=LABEL:ITEM, type=LABEL:TEXT,\n"
    "                                     ok, cancel, apply) and press OK: this user's\n"
    "                                     settings, as \"set\" keeps them\n"
    "  properties [--printer N] [--png DIR] [STEP ...]\n"
    "                                     the same with the printer's properties (the\n"
    "                                     device sheet): the printer's own settings\n"
    "  demo [--name N] [--driver DIR]     on the default printer: install it if needed,\n"
    "                                     drop this user's settings of it, show, change\n"
    "                                     two settings, show again, print; the other\n"
    "                                     commands then work on the same printer\n"
    "\n"
    "Options:\n"
    "  --name N, --printer N  the printer (default \"QV Sample Printer\", which \"demo\" also\n"
    "                         works on)\n"
    "  --driver DIR           the driver folder to install from (default: this build's\n"
    "                         sample printer)\n"
    "  --png DIR              preferences, properties: write a picture of each tab and\n"
    "                         dialog shown into DIR\n"
    "  --verbose              name the machine folder used\n"
    "  --help                 this text (after a command: that command's use)\n"
    "  --version              the program's version\n"
    "\n"
    "The stand-in machine is the folder QV_MACHINE names, else\n"
    "~/.local/share/qvpf/machine.\n"
    "Exit codes: 0 done, 1 bad usage, 2 the command failed.\n";

const char kVersion[] = "qvhost 1.0\n";

// The setting a held job's passcode travels in to the job: the job's PIN.
constexpr char kJobPin[] = "SecurePassword";


struct Args {
  std::string command;
  std::vector<std::string> words;  // after the command
  std::map<std::string, std::string> options;
  bool help = false;
  bool version = false;
  bool verbose = false;
};

struct Command {
  std::set<std::string> options;  // "name" and "printer" both name the printer
  const char* use;
  bool writes;  // changes the machine
  const char* what;  // what "qvhost <command> --help" says after the use
};
const std::map<std::string, Command> kCommands = {
    {"install",
     {{"name", "driver"}, "install [--name N] [--driver DIR]", true,
      "Installs a printer (N, default \"QV Sample Printer\") from a driver folder (DIR, default this\n"
      "build's sample printer) into the stand-in machine. A folder whose modules or descriptions\n"
      "are damaged installs nothing and changes no installed driver or printer.\n"}},
    {"printers", {{}, "printers", false, "Lists the installed printers with their drivers and ports.\n"}},
    {"show",
     {{"name", "feature", "defaults"}, "show [--feature F] [--defaults] [--printer N]", false,
      "Lists the printer's settings by sheet and tab: value, display names and options (the current\n"
      "one marked *, those the constraints rule out !). --feature F shows one setting, --defaults\n"
      "the printer's defaults instead of this user's settings.\n"}},
    {"set",
     {{"name", "defaults", "item"},
      "set Feature=Option [Feature=Option ...] [--defaults] [--printer N]\n"
      "       qvhost set --item N=V [N=V ...] [--defaults] [--printer N]",
      true,
      "Changes settings through the driver's constraints, pair by pair, and keeps them all or none\n"
      "as this user's settings (--defaults: the printer's defaults, which needs administrator\n"
      "access). --item sets device-data items by number (V an integer or a text).\n"}},
    {"items",
     {{"name", "defaults"}, "items [--defaults] [--printer N]", false,
      "Lists the device-data items the driver serves for the printer, with their values.\n"}},
    {"reset",
     {{"name"}, "reset [Feature ...] [--printer N]", true,
      "Returns every setting to the printer's defaults, whichever store held this user's value;\n"
      "with features named, only those.\n"}},
    {"remove",
     {{"name"}, "remove [--printer N]", true,
      "Removes the printer, and its driver when no other printer uses it.\n"}},
    {"watermark",
     {{"name"}, "watermark NAME|Off [Setting=Value ...] [--printer N]", true,
      "Chooses the watermark printed on every page: a predefined one by its name (\"qvhost watermark\n"
      "Draft\"), with its \"wm\" settings changed by the pairs that follow, or none (Off). Kept as\n"
      "this user's settings until the document sheet's watermark page chooses it.\n"}},
    {"headerfooter",
     {{"name"}, "headerfooter Off|Setting=Value [Setting=Value ...] [--printer N]", true,
      "Changes the header and footer settings (\"HF...\": the six items' switches and positions, the\n"
      "font, its size, weight, slant and colour) printed on every page, or switches every item off\n"
      "(Off). Kept as this user's settings until the document sheet's header and footer page sets them.\n"}},
    {"print",
     {{"name", "out", "copies", "passcode"}, "print [--printer N] [--out FILE] [--copies N] [--passcode P]", true,
      "Prints the sample document through the spooler with the printer's settings and writes the\n"
      "job's bytes to FILE (default sample.pxl). --copies N asks for N copies of this job, as an\n"
      "application's print dialog does; without it the job has this user's copy count (Copies).\n"
      "--passcode P gives a secure print job (JobType=SecurePrint, with SecurePrintUserID) the\n"
      "passcode the device releases it with, as its secure-print dialog does: for this job only,\n"
      "stored nowhere.\n"}},
    {"preferences",
     {{"name", "png"}, "preferences [--printer N] [--png DIR] [STEP ...]", true,
      "Opens the printing preferences of the printer (its document sheet over this user's settings),\n"
      "plays the steps and presses OK: the settings become this user's, the same store \"qvhost set\"\n"
      "writes (\"qvhost reset\" drops them). A cancel step stores nothing; apply stores and goes on.\n"}},
    {"properties",
     {{"name", "png"}, "properties [--printer N] [--png DIR] [STEP ...]", true,
      "Opens the printer's properties (its device sheet: installable options and device settings),\n"
      "plays the steps and presses OK: the settings become the printer's, for every user. A user\n"
      "who may not administer the printer sees the sheet read-only and nothing is stored.\n"}},
    {"demo",
     {{"name", "driver"}, "demo [--name N] [--driver DIR]", true,
      "On the default printer (\"QV Sample Printer\", or N): installs it if needed, drops this\n"
      "user's settings of it, shows them, changes two, shows them again and prints. The other\n"
      "commands then work on the same printer: without --name on the default one, on N when\n"
      "given --printer N.\n"}},
};

// Well-formed UTF-8 without control characters (C0, DEL, C1).
bool CleanText(const std::string& s) {
  std::u16string wide = Stand::ToUtf16(s);
  if (Stand::ToUtf8(wide) != s) return false;  // malformed bytes became U+FFFD
  for (char16_t c : wide)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

Args Parse(const std::vector<std::string>& in) {
  Args a;
  std::vector<std::string> positional;
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& w = in[i];
    if (w == "--help" || w == "-h") {
      a.help = true;
    } else if (w == "--version") {
      a.version = true;
    } else if (w == "--verbose" || w == "-v") {
      a.verbose = true;
    } else if (w == "--defaults") {
      a.options["defaults"] = "";
    } else if (w == "--item") {
      a.options["item"] = "";

    } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      std::string key = w.substr(2), value;
      size_t eq = key.find('=');
      if (eq != std::string::npos) {
        value = key.substr(eq + 1);
        key.resize(eq);
      }
      if (key != "name" && key != "printer" && key != "driver" && key != "feature" && key != "out" && key != "png" &&
          key != "copies" && key != "passcode")
        throw UsageError("unknown option --" + Echo(key));
      if (eq == std::string::npos) {
        if (i + 1 >= in.size()) throw UsageError("--" + key + " needs a value");
        value = in[++i];
      }
      if (value.empty()) throw UsageError("--" + key + " needs a value");
      if (key == "printer") key = "name";
      a.options[key] = value;
    } else if (w.size() > 1 && w[0] == '-') {
      throw UsageError("unknown option " + Echo(w));
    } else {
      positional.push_back(w);
    }
  }
  if (a.version || (a.help && positional.empty())) return a;
  if (positional.empty()) throw UsageError("no command given");
  a.command = positional[0];
  a.words.assign(positional.begin() + 1, positional.end());
  auto c = kCommands.find(a.command);
  if (c == kCommands.end()) throw UsageError("unknown command \"" + Echo(a.command) + "\"");
  if (a.help) return a;
  for (const auto& [key, value] : a.options)
    if (!c->second.options.count(key)) throw UsageError(a.command + " does not take --" + key);
  if (a.command != "set" && a.command != "reset" && a.command != "watermark" && a.command != "headerfooter" &&
      a.command != "preferences" && a.command != "properties" && !a.words.empty())
    throw UsageError(a.command + " takes no argument \"" + Echo(a.words[0]) + "\"");
  if (a.command == "watermark" && a.words.empty()) throw UsageError("watermark needs a name or Off");
  if (a.command == "headerfooter" && a.words.empty()) throw UsageError("headerfooter needs Off or Setting=Value");
  if (a.command == "set" && a.words.empty())
    throw UsageError(a.options.count("item") ? "set --item needs at least one N=V" : "set needs at least one Feature=Option");
  return a;
}

std::string PrinterOf(const Args& a, const char* fallback = kDefaultPrinter) {
  auto it = a.options.find("name");
  std::string name = it == a.options.end() ? fallback : it->second;
  if (!CleanText(name))
    throw Failure("\"" + Echo(name) + "\" is not a valid printer name (it holds control characters or is not UTF-8)");
  return name;
}

std::string DriverOf(const Args& a) {
  auto it = a.options.find("driver");
  return it == a.options.end() ? DefaultDriverFolder() : it->second;
}

std::string Join(const std::vector<std::string>& items, const char* sep) {
  std::string s;
  for (const auto& i : items) {
    if (!s.empty()) s += sep;
    s += i;
  }
  return s;
}

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width
// characters two, combining marks none, others one.
size_t DisplayWidth(const std::string& s) {
  size_t width = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t c = n == 1 ? b : char32_t(b & (0x3F >> (n - 1)));
    for (size_t k = 1; k < n && i + k < s.size(); ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) continue;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

std::string Pad(const std::string& s, size_t width) {
  const size_t shown = DisplayWidth(s);
  return shown >= width ? s : s + std::string(width - shown, ' ');
}

// ---- settings through the plug-in's data manager ----

std::string Utf8(const std::u16string& s) { return Stand::ToUtf8(s); }

// A layout place: the sheet and the tab (or dialog) a feature is shown on.
struct Place {
  std::string sheet, tab;
};

class Settings {
 public:
  explicit Settings(Qvpf::IDataMgr& data) : d_(data) {}

  // The features of the plug-in's description, in its order; those without
  // a display name (the description's own bookkeeping) left out.
  std::vector<std::string> Features() {
    std::vector<std::string> names, shown;
    if (FAILED(d_.EnumFeatures(names))) throw Failure("the plug-in cannot list its features");
    for (const auto& f : names) {
      std::vector<std::string> name;
      if (SUCCEEDED(d_.GetFeatureAttributeList(f, "*Name:", name)) && !name.empty()) shown.push_back(f);
    }
    return shown;
  }

  // Every feature of the description, those without a display name too:
  // the watermark's and the headers' settings have none, yet are this
  // user's settings as much as the shown ones.
  std::vector<std::string> AllFeatures() {
    std::vector<std::string> names;
    if (FAILED(d_.EnumFeatures(names))) throw Failure("the plug-in cannot list its features");
    return names;
  }

  std::vector<std::string> Options(const std::string& feature) { return ChoosableOptions(d_, feature); }

  std::string Current(const std::string& feature) {
    std::string value;
    if (FAILED(d_.GetValue(feature, value))) return "";
    return value;
  }

  std::string DisplayName(const std::string& feature) {
    std::u16string name;
    if (!d_.GetFeatureDisplayName(feature, name)) return "";
    // A name may carry variants for single controls after a CR; the list
    // shows the ordinary text before them.
    return Utf8(name.substr(0, name.find(u'\r')));
  }
  std::string OptionDisplayName(const std::string& feature, const std::string& option) {
    // The model's own text, converted where it is: no wide copy per option.
    PCWSTR name = nullptr;
    if (d_.GetOptionDisplayNameRaw(feature.c_str(), option.c_str(), &name) != S_OK || !name) return "";
    return Stand::ToUtf8(name);
  }

  // Options the constraints rule out with the current settings.
  std::set<std::string> Constrained(const std::string& feature) {
    Qvpf::CCstOptionsInfo info;
    std::set<std::string> out;
    if (!d_.GetConstrainedOptions(nullptr, 0, feature, info)) return out;
    for (const auto& e : info.GetEntries())
      if (e.action == Qvpf::kActionNotAllow || e.action >= Qvpf::kActionDimout) out.insert(e.option);
    return out;
  }

  // A button or command of the sheets, which holds no setting.
  // Asked once per feature: the answer is the description's, and a listing
  // asks it of every feature more than once.
  bool IsButton(const std::string& feature) {
    if (auto known = buttons_.find(feature); known != buttons_.end()) return known->second;
    Qvpf::IDeviceModelMgr* m = d_.GetDeviceModelMgr();
    if (!m) return false;
    const bool button = Qvpf::IsSheetCommand(*m, feature);
    buttons_.emplace(feature, button);
    return button;
  }

  std::string Attribute(const std::string& feature, const char* keyword) {
    std::vector<std::string> values;
    if (FAILED(d_.GetFeatureAttributeList(feature, keyword, values)) || values.empty()) return "";
    return values[0];
  }

  // A text setting (no option list) whose value the plug-in keeps secret.
  bool IsSecret(const std::string& feature) {
    std::vector<std::string> values;
    return SUCCEEDED(d_.GetFeatureAttributeList(feature, "*Security:", values)) && !values.empty() &&
           values[0] == "Encrypt";
  }

  // Every feature the two sheets show, with its sheet and tab, in layout
  // order; a feature on two tabs keeps the first.
  std::map<std::string, Place> Places(std::vector<std::pair<Place, std::string>>* tabs = nullptr) {
    std::map<std::string, Place> places;
    for (const char* sheet : {"DOCPROP", "DEVPROP"}) {
      std::list<std::string> children;
      if (!Guard([&] { return d_.EnumLayoutChildren(sheet, children); })) continue;
      for (const auto& tab : children) {
        Place place{sheet, tab};
        if (tabs) tabs->push_back({place, Title(tab)});
        // The tab's controls in document order, then the dialogs it opens.
        std::list<std::string> elements;
        std::set<std::string> seen;
        Walk(tab, elements, seen);
        std::list<std::string> dialogs;
        Guard([&] { return d_.EnumLayoutSorted(tab, dialogs, false); });
        for (const auto& dialog : dialogs) Walk(dialog, elements, seen);
        for (const auto& element : elements) {
          std::vector<std::string> features;
          std::string own;
          if (Guard([&] { return d_.GetFeature(element, own); }) && !own.empty()) features.push_back(own);
          Guard([&] { return d_.GetFeatures(element, features); });
          for (const auto& f : features) places.emplace(f, place);
        }
      }
    }
    return places;
  }

  std::string Title(const std::string& element) {
    std::u16string library, text;
    LONG id = 0;
    if (!Guard([&] { return d_.GetResource(element, "Title", library, id); }) || id <= 0) return "";
    return d_.LoadStringFromDlls(library, UINT(id), text) ? Utf8(text) : "";
  }

  std::map<std::string, std::string> All(const std::vector<std::string>& features) {
    std::map<std::string, std::string> m;
    for (const auto& f : features) m[f] = Current(f);
    return m;
  }

  Qvpf::IDataMgr& Data() { return d_; }

 private:
  // An element and everything under it, each once.
  void Walk(const std::string& element, std::list<std::string>& out, std::set<std::string>& seen) {
    if (!seen.insert(element).second) return;
    out.push_back(element);
    std::list<std::string> children;
    if (!Guard([&] { return d_.EnumLayout(element, children, true); })) return;
    for (const auto& child : children) Walk(child, out, seen);
  }

  // The layout answers an unknown element by raising; here that is "no".
  template <class F>
  static bool Guard(F f) {
    try {
      return f();
    } catch (const std::exception&) {
      return false;
    }
  }

  Qvpf::IDataMgr& d_;
  std::unordered_map<std::string, bool> buttons_;
};

// A name as the user typed it, matched exactly or else without regard to
// case when that is unambiguous.
bool Match(const std::vector<std::string>& names, const std::string& typed, std::string* out) {
  if (std::find(names.begin(), names.end(), typed) != names.end()) {
    *out = typed;
    return true;
  }
  auto lower = [](std::string s) {
    for (auto& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  };
  int hits = 0;
  for (const auto& n : names)
    if (lower(n) == lower(typed)) {
      *out = n;
      ++hits;
    }
  return hits == 1;
}

// ---- the machine ----

// Checks the machine folder and its registry before a command touches them:
// reading commands never create a folder, writing ones need a writable one.
void CheckMachine(const Args& a, std::ostream& out) {
  const Command& c = kCommands.at(a.command);
  std::string folder = Stand::MachineRootLocation();
  std::error_code ec;
  if (!c.writes && !std::filesystem::is_directory(folder, ec))
    throw Failure("there is no machine folder at " + folder + " (\"qvhost install\" makes one)");
  Stand::RegistryState st = Stand::RegistryStatus();
  if (st.error)
    throw Failure("the registry database at " + st.path + " cannot be read: " + st.reason + " (" +
                  ErrorText(DWORD(st.error)) + ")");
  if (c.writes && st.readOnly)
    throw Failure("the machine at " + folder + " is read-only; nothing was changed");
  if (a.verbose) out << "Machine folder: " << folder << "\n";
}

void WarnDamaged(const PrinterSession& session, const std::string& damaged, const char* then, std::ostream& err) {
  if (!damaged.empty())
    err << "qvhost: warning: the stored " << damaged << " of \"" << Echo(session.Name())
        << "\" could not be read; " << then << "\n";
}

// ---- commands ----

int Install(const Args& a, std::ostream& out) {
  std::string name = PrinterOf(a), folder = DriverOf(a);
  RegisterDriverChecks();
  const bool existed = PrinterExists(name);
  Stand::PrinterInstall p;
  p.name = Stand::ToUtf16(name);
  p.driverFolder = folder;
  p.checkWhole = true;
  DWORD e = Stand::InstallPrinter(p);
  if (e == ERROR_INVALID_PRINTER_NAME) throw Failure("\"" + Echo(name) + "\" is not a valid printer name");
  // The spooler checked the whole folder first: its message names the file.
  if (e) {
    const Stand::InstallProblem problem = Stand::LastInstallProblem();
    if (!problem.what.empty())
      throw Failure("cannot install from " + folder + ": " + problem.what + "; nothing was changed");
    throw Failure("cannot install \"" + Echo(name) + "\" (" + ErrorText(e) + "); nothing was changed");
  }
  // A new printer whose driver does not take it is not left behind.
  try {
    PrinterSession session(name);
    HRESULT hr = session.InitializePrinter();
    if (FAILED(hr)) throw Failure("the driver cannot set up printer \"" + Echo(name) + "\" (" + HrText(hr) + ")");
    DevmodeSource source;
    Settings settings(session.OpenSettings(session.LoadDevmode(&source), 2));
    out << "Installed printer \"" << Echo(name) << "\" (driver \"" << session.DriverName() << "\", "
        << settings.Features().size() << " settings) from " << folder << "\n"
        << "Machine folder: " << Stand::MachineRoot() << "\n";
  } catch (...) {
    if (!existed) {
      std::u16string wide = Stand::ToUtf16(name);
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE h = nullptr;
      if (OpenPrinterW(wide.data(), &h, &all)) {
        DeletePrinter(h);
        ClosePrinter(h);
      }
    }
    throw;
  }
  return kOk;
}

int Printers(std::ostream& out) {
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf;
  for (int attempt = 0; !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), DWORD(buf.size()), &needed, &count);
       ++attempt) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || attempt == 8)
      throw Failure("cannot list the printers (" + ErrorText(GetLastError()) + ")");
    buf.assign(needed, 0);
  }
  if (count == 0) {
    out << "No printers installed.\n";
    return kOk;
  }
  auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  auto text = [](LPCWSTR s) { return Stand::ToUtf8(s ? s : u""); };
  for (DWORD i = 0; i < count; ++i)
    out << Pad(text(p[i].pPrinterName), 24) << " driver \"" << text(p[i].pDriverName) << "\", port "
        << text(p[i].pPortName) << "\n";
  return kOk;
}

// A text in double quotes, a double quote or backslash in it escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : Echo(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// What a refused change leaves: "it stays A4", or, for a setting the
// driver holds no value of, that it still has none.
std::string Stays(const std::string& value) {
  return value.empty() ? "it still has no value" : "it stays " + value;
}

// "A4", or the quoted text of a text setting; a secret one is never shown.
std::string ValueText(Settings& settings, const std::string& feature, bool text) {
  if (!text) return settings.Current(feature);
  if (settings.IsSecret(feature)) return "(hidden)";
  return Quoted(settings.Current(feature));
}

// A display name on one line: a name that the sheet shows on two (a label
// broken before its last word) keeps its break as "\n".
std::string OneLine(const std::string& display) {
  std::string out;
  for (char c : display) {
    if (c == '\r') continue;
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// One feature on one line: name, current value, place, display name and
// the options, the current one marked "*", those ruled out "!".
std::string FeatureLine(Settings& settings, const std::string& f, const std::map<std::string, Place>& places,
                        bool* anyConstrained) {
  if (settings.IsButton(f)) {
    auto at = places.find(f);
    std::string display = OneLine(settings.DisplayName(f));
    return "  " + f + " [" + (at == places.end() ? "-" : at->second.sheet + "/" + at->second.tab) + "] \"" +
           (display.empty() ? f : display) + "\": a button of the sheet, not a setting";
  }
  std::vector<std::string> options = settings.Options(f);
  std::set<std::string> constrained = settings.Constrained(f);
  std::string current = settings.Current(f);
  auto at = places.find(f);
  std::string place = at == places.end() ? "-" : at->second.sheet + "/" + at->second.tab;
  std::string display = OneLine(settings.DisplayName(f));
  std::string line = "  " + f + " = " + (options.empty() ? ValueText(settings, f, true) : current) + " [" + place +
                     "] \"" + (display.empty() ? f : display) + "\":";
  if (options.empty()) return line + " text";
  // Written straight into the line: a printer of many options has thousands.
  const char* separator = " ";
  for (const auto& o : options) {
    const std::string name = settings.OptionDisplayName(f, o);
    const bool out = constrained.count(o) > 0;
    *anyConstrained |= out;
    line += separator;
    separator = ", ";
    if (o == current) line += '*';
    line += o;
    if (out) line += '!';
    line += " \"";
    line += name.empty() ? o : name;
    line += '"';
  }
  return line;
}

int Show(const Args& a, std::ostream& out, std::ostream& err) {
  bool defaults = a.options.count("defaults") > 0;
  PrinterSession session(PrinterOf(a));
  DevmodeSource source;
  std::string damaged;
  std::vector<BYTE> dm = defaults ? session.LoadPrinterDevmode(&source, &damaged) : session.LoadDevmode(&source, &damaged);
  WarnDamaged(session, damaged, "showing the defaults", err);
  Settings settings(session.OpenSettings(std::move(dm), defaults ? 1 : 2));
  std::vector<std::string> features = settings.Features();
  std::vector<std::pair<Place, std::string>> tabs;
  std::map<std::string, Place> places = settings.Places(&tabs);
  bool anyConstrained = false;
  auto it = a.options.find("feature");
  if (it != a.options.end()) {
    std::string f;
    if (!Match(features, it->second, &f))
      throw Failure("unknown feature \"" + Echo(it->second) + "\" (features: " + Join(features, ", ") + ")");
    out << FeatureLine(settings, f, places, &anyConstrained) << "\n";
    return kOk;
  }
  // Values this user keeps beside the device mode are theirs, not defaults.
  if (!defaults && source != DevmodeSource::User && !session.UserStoredFeatures(features).empty())
    source = DevmodeSource::User;
  out << "Printer \"" << Echo(session.Name()) << "\" (driver \"" << session.DriverName() << "\"), showing "
      << DescribeSource(source) << ":\n";
  // Each feature's place found once, not once for every tab.
  std::vector<const Place*> placeOf(features.size(), nullptr);
  for (size_t i = 0; i < features.size(); ++i)
    if (auto p = places.find(features[i]); p != places.end()) placeOf[i] = &p->second;
  for (const auto& [place, title] : tabs) {
    out << "[" << place.sheet << "/" << place.tab << "] \"" << title << "\"\n";
    std::vector<std::string> buttons;
    for (size_t i = 0; i < features.size(); ++i) {
      const std::string& f = features[i];
      const Place* p = placeOf[i];
      if (!p || p->sheet != place.sheet || p->tab != place.tab) continue;
      if (settings.IsButton(f))
        buttons.push_back(f);
      else
        out << FeatureLine(settings, f, places, &anyConstrained) << "\n";
    }
    // The sheet's buttons and commands hold no setting: named apart.
    if (!buttons.empty()) out << "  (buttons, not settings: " << Join(buttons, ", ") << ")\n";
  }
  bool header = false;
  std::vector<std::string> buttons;
  for (const auto& f : features) {
    if (places.count(f)) continue;
    if (settings.IsButton(f)) {
      buttons.push_back(f);
      continue;
    }
    if (!header) out << "[-] on no sheet\n";
    header = true;
    out << FeatureLine(settings, f, places, &anyConstrained) << "\n";
  }
  if (!buttons.empty()) out << "[-] buttons on no sheet, not settings: " << Join(buttons, ", ") << "\n";
  out << "  (* current" << (anyConstrained ? ", ! not allowed with the current settings" : "") << ")\n";
  return kOk;
}

// The device-data items the driver serves, each once, in its order.
std::vector<WORD> ItemNumbers(Qvpf::IDeviceModelMgr& m) {
  std::vector<WORD> all, out;
  m.EnumItemNumbers(all);
  std::set<WORD> seen;
  for (WORD id : all)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// "1", "\"text\"", or "(no value)" when the item cannot be read now.
std::string ItemValue(Qvpf::IDeviceModelMgr& m, WORD id) {
  DWORD kind = 0;
  const DWORD size = m.GetItemKind(id, &kind);
  if (size == 0) return "(no value)";
  if (kind == 1) {
    DWORD length = 0;
    m.GetItemText(nullptr, 0, id, nullptr, &length);
    if (length == 0 || length > 65536) return "(no value)";
    std::string buffer(length, '\0');
    if (FAILED(m.GetItemText(nullptr, 0, id, buffer.data(), &length))) return "(no value)";
    buffer.resize(std::strlen(buffer.c_str()));
    return Quoted(buffer);
  }
  if (kind != 0) return "(font)";
  LONG value = 0;
  if (FAILED(m.GetItemInteger(nullptr, 0, id, &value))) return "(no value)";
  return std::to_string(value);
}

Qvpf::IDeviceModelMgr& ItemsOf(Qvpf::IDataMgr& data) {
  Qvpf::IDeviceModelMgr* m = data.GetDeviceModelMgr();
  if (!m) throw Failure("the plug-in has no device model");
  return *m;
}

int Items(const Args& a, std::ostream& out, std::ostream& err) {
  const bool defaults = a.options.count("defaults") > 0;
  PrinterSession session(PrinterOf(a));
  DevmodeSource source;
  std::string damaged;
  std::vector<BYTE> dm = defaults ? session.LoadPrinterDevmode(&source, &damaged) : session.LoadDevmode(&source, &damaged);
  WarnDamaged(session, damaged, "showing the defaults", err);
  Qvpf::IDeviceModelMgr& m = ItemsOf(session.OpenSettings(std::move(dm), defaults ? 1 : 2));
  out << "Device-data items of \"" << Echo(session.Name()) << "\", " << DescribeSource(source) << ":\n";
  // Items whose features this description lacks have no value: left out.
  for (WORD id : ItemNumbers(m)) {
    const std::string value = ItemValue(m, id);
    if (value != "(no value)") out << "  " << id << " = " << value << "\n";
  }
  return kOk;
}

// Drops the record of the message boxes shown so far: the stand-in has
// printed their text to stderr as it answered them.
size_t TakeBoxes() { return Stand::TakeMessageBoxes().size(); }

// As the plug-in's sheets store them: each feature by its store, the device
// mode by the spooler, in the command's one transaction.
void Store(PrinterSession& session, Qvpf::IDataMgr& data, bool defaults, Stand::RegistryTransaction& txn) {
  // The user's own settings, as the preferences sheet marks them: the
  // choices kept per user count with this device mode (a description
  // without the mark has nothing to set).
  if (!defaults) data.SetValue("PrinterPreference", "True");
  if (FAILED(data.StoreSettings(session.Printer(), defaults ? 1 : 2)) ||
      (defaults && FAILED(data.StoreSettings(session.Printer(), 0))))
    throw Failure("the plug-in cannot store the settings of \"" + Echo(session.Name()) + "\"");
  if (defaults)
    session.StorePrinterDevmode(session.Devmode());
  else
    session.StoreUserDevmode(session.Devmode());
  if (LONG e = txn.Commit())
    throw Failure("cannot store the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
}

// Read, change and store as one step (`txn` is the command's): a second
// command at the same time waits and then starts from what this one stored.
Qvpf::IDataMgr& OpenForChange(PrinterSession& session, Stand::RegistryTransaction& txn, bool defaults,
                              std::ostream& err) {
  if (LONG e = txn.Error())
    throw Failure("cannot lock the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
  DevmodeSource source;
  std::string damaged;
  std::vector<BYTE> dm = defaults ? session.LoadPrinterDevmode(&source, &damaged) : session.LoadDevmode(&source, &damaged);
  WarnDamaged(session, damaged, "changing the defaults", err);
  return session.OpenSettings(std::move(dm), defaults ? 1 : 2);
}

// Changes the settings one pair after the other through the constraints,
// as the sheets' controls do, and stores them all or none.
int ChangeSettings(const Args& a, const std::vector<std::pair<std::string, std::string>>& typed, bool defaults,
                   std::ostream& out, std::ostream& err) {
  PrinterSession session(PrinterOf(a), defaults);
  Stand::RegistryTransaction txn;
  Settings settings(OpenForChange(session, txn, defaults, err));
  Qvpf::IDataMgr& data = settings.Data();

  std::vector<std::string> features = settings.Features();
  std::map<std::string, Place> places = settings.Places();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [tf, to] : typed) {
    std::string f, o;
    if (!Match(features, tf, &f))
      throw Failure("unknown feature \"" + Echo(tf) + "\" (features: " + Join(features, ", ") + ")");
    if (!CleanText(to))
      throw Failure("\"" + Echo(to) + "\" is not a value of " + f +
                    ": it holds control characters or is not UTF-8; nothing was stored");
    if (settings.IsButton(f)) throw Failure(f + " is a button of the settings sheet, not a setting; nothing was stored");
    auto p = places.find(f);
    if (!defaults && p != places.end() && p->second.sheet == "DEVPROP")
      throw Failure(f + " is a property of the printer: \"qvhost set --defaults\" changes it");
    // Only what a save of this command keeps is set: the driver's stores
    // say where the value would go.
    if (Qvpf::IDeviceModelMgr* m = data.GetDeviceModelMgr()) {
      switch (Qvpf::WhereKept(*m, f, defaults ? std::vector<LONG>{1, 0} : std::vector<LONG>{2})) {
        case Qvpf::SettingKeeping::Memory: {
          const std::string opened = Qvpf::OpenedElement(*m, f), input = settings.Attribute(f, "*InputType:");
          if (!opened.empty() && input != "Text" && input != "Integer")
            throw Failure(f + " opens " + opened + " of the settings sheet and holds no setting of its own; nothing was stored");
          throw Failure(f + " is kept only while a sheet is open or for one job (the driver keeps it in memory, "
                        "never for a later session); nothing was stored");
        }
        case Qvpf::SettingKeeping::OtherKind:
          throw Failure(defaults ? f + " is each user's own setting: \"qvhost set\" without --defaults changes it"
                                 : f + " is kept with the printer's defaults: \"qvhost set --defaults\" changes it");
        default: break;
      }
    }
    std::vector<std::string> options = settings.Options(f);
    if (options.empty()) {
      o = to;
      if (settings.Attribute(f, "*InputType:") == "Integer") {
        // A whole number within the description's range.
        const std::string lo = settings.Attribute(f, "*MinValue:"), hi = settings.Attribute(f, "*MaxValue:");
        long long v = 0;
        size_t used = 0;
        try {
          v = std::stoll(to, &used, 10);
        } catch (const std::exception&) {
          used = 0;
        }
        bool fits = !to.empty() && used == to.size() && to[0] != ' ' && to[0] != '+';
        try {
          if (fits && !lo.empty() && v < std::stoll(lo)) fits = false;
          if (fits && !hi.empty() && v > std::stoll(hi)) fits = false;
        } catch (const std::exception&) {
        }
        if (!fits)
          throw Failure("\"" + Echo(to) + "\" is not a value of " + f + ": it takes a whole number" +
                        (lo.empty() || hi.empty() ? std::string() : " from " + lo + " to " + hi) + "; nothing was stored");
        o = std::to_string(v);
      }
    } else if (!Match(options, to, &o)) {
      throw Failure("\"" + Echo(to) + "\" is not an option of " + f + " (options: " + Join(options, ", ") + ")");
    }
    pairs.emplace_back(f, o);
  }

  std::ostringstream report;
  TakeBoxes();
  for (const auto& [f, o] : pairs) {
    std::map<std::string, std::string> before = settings.All(features);
    const std::set<std::string> ruledOut = settings.Constrained(f);
    // A setting the sheets show dimmed (or hide) takes no value there: the
    // constraints say the printer does nothing with it, so a new value is not
    // kept as if it did (an option ruled out says so below). Asked for each
    // pair: an earlier one may have lifted it.
    data.RefreshFeatureActions();
    const LONG action = data.GetFeatureAction(f);
    if ((action == Qvpf::kActionDimout || action == Qvpf::kActionHide) && !ruledOut.count(o) &&
        settings.Current(f) != o) {
      const bool text = settings.Options(f).empty();
      err << "qvhost: the constraints refuse " << f << " = " << (settings.IsSecret(f) ? "(hidden)" : Echo(o))
          << ": the sheets show it " << (action == Qvpf::kActionHide ? "hidden" : "dimmed")
          << " with the current settings and take no value for it; " << Stays(ValueText(settings, f, text))
          << ", nothing was stored\n";
      return kFailure;
    }
    bool done = data.ChangeSettingWnd(f, o, data.GetCstHandler(), nullptr);
    size_t boxes = TakeBoxes();
    std::string now = settings.Current(f);
    // A text setting may be kept shortened to its length; any other
    // difference is a value the driver did not take.
    const bool text = settings.Options(f).empty();
    const bool cut = text && now.size() < o.size() && o.compare(0, now.size(), now) == 0 &&
                     settings.Attribute(f, "*InputType:") != "Integer";
    if (done && text && now != o && !cut && !boxes) {
      const std::string asked = settings.IsSecret(f) ? "(hidden)" : Echo(o);
      const std::string reads = settings.IsSecret(f) ? "(hidden)" : Echo(now);
      err << "qvhost: the driver does not keep " << f << " = " << asked << ": it reads back " << (text ? Quoted(reads) : reads)
          << " instead, nothing was stored\n";
      return kFailure;
    }
    if (!done || (!text && now != o)) {
      // Nothing of this command is stored.
      std::string asked = settings.IsSecret(f) ? "(hidden)" : Echo(o);
      std::string stays = Stays(settings.IsSecret(f) ? "(hidden)" : Echo(now));
      // A refusal shows its message; without one the driver failed.
      if (boxes)
        err << "qvhost: the constraints refuse " << f << " = " << asked << " (the message above says why); "
            << stays << ", nothing was stored\n";
      else if (ruledOut.count(o))
        err << "qvhost: the constraints rule out " << f << " = " << asked
            << " with the current settings (\"qvhost show\" marks it !); " << stays << ", nothing was stored\n";
      else
        err << "qvhost: the driver did not set " << f << " = " << asked << "; " << stays
            << ", nothing was stored\n";
      return kFailure;
    }
    report << "Set " << f << " = " << (settings.IsSecret(f) ? "(hidden)" : text ? Quoted(now) : Echo(o))
           << (cut && !settings.IsSecret(f) ? " (as much as it holds)" : "") << "\n";
    std::map<std::string, std::string> after = settings.All(features);
    for (const auto& g : features)
      if (g != f && before[g] != after[g])
        report << "  the constraints changed " << g << ": " << before[g] << " -> " << after[g] << "\n";
  }
  Store(session, data, defaults, txn);
  out << report.str() << "Stored as " << (defaults ? "the defaults" : "the per-user settings") << " of \""
      << Echo(session.Name()) << "\".\n";
  return kOk;
}

// Changes device-data items one after the other through the plug-in's item
// manager and stores them as "set" stores settings: all or none.
int ChangeItems(const Args& a, bool defaults, std::ostream& out, std::ostream& err) {
  std::vector<std::pair<WORD, std::string>> typed;
  for (const auto& w : a.words) {
    const size_t eq = w.find('=');
    const std::string number = w.substr(0, eq == std::string::npos ? 0 : eq);
    unsigned long id = 0;
    size_t used = 0;
    try {
      id = std::stoul(number, &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    if (eq == std::string::npos || number.empty() || used != number.size() || number[0] < '0' || number[0] > '9' ||
        id == 0 || id > 0xFFFF)
      throw UsageError("\"" + Echo(w) + "\" is not N=V (N an item number from 1 to 65535)");
    typed.emplace_back(WORD(id), w.substr(eq + 1));
  }
  PrinterSession session(PrinterOf(a), defaults);
  Stand::RegistryTransaction txn;
  Qvpf::IDataMgr& data = OpenForChange(session, txn, defaults, err);
  Qvpf::IDeviceModelMgr& m = ItemsOf(data);
  const std::vector<WORD> served = ItemNumbers(m);
  // An item reaches a setting the sheets may not let change: what they dim
  // or hide now, and the profile files' paths, which they take only when the
  // file passes its check.
  Settings settings(data);
  std::map<std::string, std::string> dimmed;
  data.RefreshFeatureActions();
  for (const std::string& f : settings.AllFeatures()) {
    const LONG action = data.GetFeatureAction(f);
    if (action == Qvpf::kActionDimout || action == Qvpf::kActionHide) dimmed[f] = settings.Current(f);
  }
  const char* const kProfilePaths[] = {"MonitorICCSetting", "InputImageICCSetting"};
  std::map<std::string, std::u16string> paths;
  for (const char* f : kProfilePaths) data.GetSettingW(f, paths[f]);

  std::ostringstream report;
  std::map<WORD, std::string> kept;
  for (const auto& [id, value] : typed) {
    if (std::find(served.begin(), served.end(), id) == served.end())
      throw Failure("the driver has no item " + std::to_string(id) + " (\"qvhost items\" lists them)");
    const std::string before = ItemValue(m, id);
    DWORD kind = 0;
    m.GetItemKind(id, &kind);
    HRESULT hr = E_FAIL;
    std::string asked;
    if (kind == 0) {
      LONG number = 0;
      size_t used = 0;
      try {
        long long v = std::stoll(value, &used, 10);
        if (v < -2147483648LL || v > 2147483647LL) used = 0;
        number = LONG(v);
      } catch (const std::exception&) {
        used = 0;
      }
      if (value.empty() || used != value.size() || value[0] == ' ' || value[0] == '+')
        throw Failure("item " + std::to_string(id) + " takes an integer, not \"" + Echo(value) + "\"");
      asked = std::to_string(number);
      hr = m.SetItemInteger(nullptr, 0, id, number);
    } else if (kind == 1) {
      if (!CleanText(value))
        throw Failure("\"" + Echo(value) + "\" is not a text item " + std::to_string(id) + " can take");
      asked = Quoted(value);
      hr = m.SetItemText(nullptr, 0, id, value.c_str(), DWORD(value.size()));
    } else {
      throw Failure("item " + std::to_string(id) + " is a font, which qvhost does not set");
    }
    // The core takes what the item wrote into its settings, as it keeps
    // them: a value it does not keep, and a refusal, store nothing.
    if (SUCCEEDED(hr)) hr = session.ValidateDevmode();
    const std::string now = ItemValue(m, id);
    if (FAILED(hr) || now != asked) {
      err << "qvhost: the driver " << (FAILED(hr) ? "refuses" : "does not keep") << " item " << id << " = "
          << (kind == 1 ? asked : Echo(value));
      if (FAILED(hr)) err << " (" << HrText(hr) << ")";
      err << "; " << Stays(FAILED(hr) ? before : now) << ", nothing was stored\n";
      return kFailure;
    }
    report << "Set item " << id << " = " << now << (before != now ? "" : " (unchanged)") << "\n";
    kept[id] = now;
  }
  // A later item may have undone an earlier one.
  for (const auto& [id, asked] : kept) {
    const std::string now = ItemValue(m, id);
    if (now != asked) {
      err << "qvhost: the driver does not keep item " << id << " = " << asked
          << " together with the other items; it reads " << now << ", nothing was stored\n";
      return kFailure;
    }
  }
  for (const auto& [f, was] : dimmed) {
    if (settings.Current(f) == was) continue;
    const bool text = settings.Options(f).empty();
    err << "qvhost: the items change " << f << ", which the sheets show dimmed or hidden with the current settings "
        << "and take no value for; " << Stays(settings.IsSecret(f) ? "(hidden)" : text ? Quoted(was) : was)
        << ", nothing was stored\n";
    return kFailure;
  }
  for (const char* f : kProfilePaths) {
    std::u16string path;
    data.GetSettingW(f, path);
    if (path == paths[f] || path.empty()) continue;
    Qvpf::CCommCheckICCProFile check(f, path.c_str(), &m);
    if (check.CheckInputFile()) continue;
    const LONG status = check.Status();
    err << "qvhost: the driver refuses " << f << " = " << Quoted(Stand::ToUtf8(path)) << ": "
        << (status == Qvpf::kIccCannotOpen ? "the file cannot be opened"
            : status == Qvpf::kIccBadPath  ? "the path is empty or too long"
                                           : "the file is no monitor or scanner profile of RGB colours")
        << ", as the sheets refuse it; nothing was stored\n";
    return kFailure;
  }
  Store(session, data, defaults, txn);
  out << report.str() << "Stored as " << (defaults ? "the defaults" : "the per-user settings") << " of \""
      << Echo(session.Name()) << "\".\n";
  return kOk;
}

int Set(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.options.count("item")) return ChangeItems(a, a.options.count("defaults") > 0, out, err);
  std::vector<std::pair<std::string, std::string>> typed;
  for (const auto& w : a.words) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0)
      throw UsageError("\"" + Echo(w) + "\" is not Feature=Option");
    typed.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  return ChangeSettings(a, typed, a.options.count("defaults") > 0, out, err);
}

int Reset(const Args& a, std::ostream& out, std::ostream& err) {
  if (!a.words.empty()) {
    // Each named feature follows the printer's defaults again: a value this
    // user keeps beside the device mode is dropped, so that a later change
    // of the default reaches them; one held in the device mode, which keeps
    // every field, takes the printer's current default.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> named, inDevmode;
    std::map<std::string, std::string> defaultOf, rawDefault;
    {
      PrinterSession printer(PrinterOf(a));
      DevmodeSource source;
      Settings settings(printer.OpenSettings(printer.LoadPrinterDevmode(&source), 1));
      std::vector<std::string> features = settings.Features();
      for (const auto& typed : a.words) {
        std::string f;
        if (!Match(features, typed, &f))
          throw Failure("unknown feature \"" + Echo(typed) + "\" (features: " + Join(features, ", ") + ")");
        if (settings.IsButton(f)) throw Failure(f + " is a button of the settings sheet, not a setting; nothing was reset");
        named.push_back(f);
        rawDefault[f] = settings.Current(f);
        defaultOf[f] = settings.IsSecret(f) ? "(hidden)" : Quoted(rawDefault[f]);
        Qvpf::IDeviceModelMgr* m = settings.Data().GetDeviceModelMgr();
        if (!m || Qvpf::WhereKept(*m, f, {2}) == Qvpf::SettingKeeping::Devmode) inDevmode.push_back(f);
      }
    }
    std::vector<std::string> dropped;
    {
      PrinterSession session(PrinterOf(a));
      Stand::RegistryTransaction txn;
      if (LONG e = txn.Error())
        throw Failure("cannot lock the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
      // Without a device mode of this user's the device mode's values are
      // the printer's already, and stay so.
      DevmodeSource source;
      session.LoadDevmode(&source);
      if (source != DevmodeSource::User) inDevmode.clear();
      dropped = session.UserStoredFeatures(named, true);
      if (LONG e = txn.Commit())
        throw Failure("cannot store the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
    }
    for (const auto& f : named)
      if (std::find(inDevmode.begin(), inDevmode.end(), f) == inDevmode.end()) {
        const bool had = std::find(dropped.begin(), dropped.end(), f) != dropped.end();
        out << (had ? "Dropped this user's " : "This user keeps no value of their own of ") << f
            << "; it follows the printer's default (now " << defaultOf[f] << ").\n";
      } else {
        pairs.emplace_back(f, rawDefault[f]);
      }
    if (pairs.empty()) return kOk;
    return ChangeSettings(a, pairs, false, out, err);
  }
  // Every feature back to the printer's defaults, whatever store holds it:
  // the per-user device mode goes, and so does what this user keeps beside
  // it (the per-user registry's document settings), so the printer's values,
  // and any later change to them, show through.
  std::vector<std::string> features;
  {
    PrinterSession printer(PrinterOf(a));
    DevmodeSource source;
    Settings settings(printer.OpenSettings(printer.LoadPrinterDevmode(&source), 1));
    features = settings.AllFeatures();
  }
  PrinterSession session(PrinterOf(a));
  Stand::RegistryTransaction txn;
  if (LONG e = txn.Error())
    throw Failure("cannot lock the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
  const bool had = session.DropUserDevmode();
  // The user's side of the device settings goes too, though every save of
  // the printer's writes it: it is no setting of this user's to report.
  const bool kept = !session.UserStoredFeatures(features).empty();
  session.UserStoredFeatures(features, true, true);
  if (LONG e = txn.Commit())
    throw Failure("cannot store the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
  if (had || kept)
    out << "Dropped the per-user settings of \"" << Echo(session.Name()) << "\"; every setting is the printer's default.\n";
  else
    out << "\"" << Echo(session.Name()) << "\" has no per-user settings.\n";
  return kOk;
}

int Remove(const Args& a, std::ostream& out) {
  std::string name = PrinterOf(a);
  std::u16string wide = Stand::ToUtf16(name);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(wide.data(), &h, &all)) {
    DWORD e = GetLastError();
    if (e == ERROR_INVALID_PRINTER_NAME) throw Failure("printer \"" + Echo(name) + "\" is not installed");
    throw Failure("cannot open printer \"" + Echo(name) + "\" (" + ErrorText(e) + ")");
  }
  std::vector<BYTE> info(4096);
  DWORD needed = 0;
  std::u16string driver;
  if (GetPrinterDriverW(h, nullptr, 1, info.data(), DWORD(info.size()), &needed))
    driver = reinterpret_cast<DRIVER_INFO_1W*>(info.data())->pName;
  BOOL deleted = DeletePrinter(h);
  DWORD e = GetLastError();
  ClosePrinter(h);
  if (!deleted) throw Failure("cannot remove printer \"" + Echo(name) + "\" (" + ErrorText(e) + ")");
  out << "Removed printer \"" << Echo(name) << "\".\n";
  // The driver goes with its last printer; one still in use stays.
  if (!driver.empty() && DeletePrinterDriverExW(nullptr, nullptr, driver.data(), DPD_DELETE_UNUSED_FILES, 0))
    out << "Removed driver \"" << Stand::ToUtf8(driver) << "\", no other printer used it.\n";
  return kOk;
}

// The "wm" settings of one watermark, with the render side's view of it
// (the stamp's name, item 297), into this user's settings.
int ChooseWatermark(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string name = a.words[0];
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 1; i < a.words.size(); ++i) {
    const std::string& w = a.words[i];
    const size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("\"" + Echo(w) + "\" is not Setting=Value");
    const std::string f = w.substr(0, eq);
    if (f.rfind("wm", 0) != 0 && f != "WatermarkOptions" && f != "WatermarkFirstPageOnly")
      throw UsageError(Echo(f) + " is not a watermark setting (wm..., WatermarkOptions, WatermarkFirstPageOnly)");
    if (!CleanText(w.substr(eq + 1))) throw Failure("\"" + Echo(w.substr(eq + 1)) + "\" is not a value qvhost sets");
    pairs.emplace_back(f, w.substr(eq + 1));
  }
  PrinterSession session(PrinterOf(a), false);
  Stand::RegistryTransaction txn;
  Qvpf::IDataMgr& data = OpenForChange(session, txn, false, err);
  std::ostringstream report;
  if (name == "Off") {
    if (pairs.size()) throw UsageError("watermark Off takes no settings");
    if (FAILED(data.SetSettingW("wmName", u"")) || FAILED(data.SetSettingW("StampName", u"")))
      throw Failure("the driver did not clear the watermark");
    report << "No watermark is printed.\n";
  } else {
    Qvpf::Watermarks::CWaterMarkPreDef predefined(&data);
    std::vector<std::string> refused;
    const HRESULT loaded = predefined.Load(&data, Stand::ToUtf16(name), &refused);
    if (FAILED(loaded) && !refused.empty())
      throw Failure("the driver refused the predefined watermark's " + Join(refused, ", ") + ", nothing was stored");
    if (FAILED(loaded)) {
      std::vector<std::string> names;
      for (const auto& n : predefined.GetNames()) names.push_back(Stand::ToUtf8(n));
      throw Failure("\"" + Echo(name) + "\" is not a predefined watermark (" + Join(names, ", ") + ")");
    }
    for (const auto& [f, v] : pairs) {
      const std::vector<std::string> options = ChoosableOptions(data, f);
      HRESULT hr = E_FAIL;
      if (!options.empty()) {
        if (std::find(options.begin(), options.end(), v) == options.end())
          throw Failure("\"" + Echo(v) + "\" is not an option of " + f + " (options: " + Join(options, ", ") + ")");
        hr = data.SetValue(f, v);
      } else if (!v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-') &&
                 v.find_first_not_of("-0123456789", 1) == std::string::npos) {
        long number = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
        if (ec != std::errc() || end != v.data() + v.size())
          throw Failure("\"" + Echo(v) + "\" is not a number " + f + " can hold");
        hr = data.SetSettingInt(f, number);
      } else {
        hr = data.SetSettingW(f, Stand::ToUtf16(v));
      }
      if (FAILED(hr)) {
        err << "qvhost: the driver did not set " << f << " = " << Echo(v) << ", nothing was stored\n";
        return kFailure;
      }
    }
    std::u16string shown;
    data.GetSettingW("wmName", shown);
    if (FAILED(data.SetValue("StampName", Stand::ToUtf8(shown.empty() ? Stand::ToUtf16(name) : shown))))
      throw Failure("the driver did not take the watermark's name");
    report << "Chose the watermark \"" << Echo(name) << "\"";
    for (const auto& [f, v] : pairs) report << ", " << f << " = " << Echo(v);
    report << ".\n";
  }
  Store(session, data, false, txn);
  out << report.str() << "Stored as the per-user settings of \"" << Echo(session.Name()) << "\".\n";
  return kOk;
}

int PrintSample(const Args& a, std::ostream& out, std::ostream& err) {
  std::string name = PrinterOf(a);
  auto it = a.options.find("out");
  std::string file = it == a.options.end() ? "sample.pxl" : it->second;
  if (!PrinterExists(name)) throw Failure("printer \"" + Echo(name) + "\" is not installed (\"qvhost install\" installs it)");
  Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);  // jobs of earlier commands are not this one's
  // An application's copies: the device mode this user prints with, its
  // copy count changed as a print dialog changes it.
  std::vector<BYTE> devmode;
  auto copies = a.options.find("copies");
  if (copies != a.options.end()) {
    const std::string& n = copies->second;
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < 1)
      throw UsageError("--copies takes a whole number from 1 to 999, not \"" + Echo(n) + "\"");
  }
  auto passcode = a.options.find("passcode");
  if (passcode != a.options.end() || copies != a.options.end()) {
    PrinterSession session(name);
    DevmodeSource source;
    std::string damaged;
    devmode = session.LoadDevmode(&source, &damaged);
    WarnDamaged(session, damaged, "printing with the defaults", err);
    if (devmode.size() < sizeof(DEVMODEW)) throw Failure("the driver gives no settings to print \"" + Echo(name) + "\" with");
    // A held job's passcode for this job only, as its secure-print dialog
    // asks for it when the job is printed: the driver keeps the passcode
    // typed there for the one job, so it goes in this job's device mode as
    // the job's PIN and is stored nowhere.
    if (passcode != a.options.end()) {
      const std::string& p = passcode->second;
      Settings settings(session.OpenSettings(std::move(devmode), 2));
      Qvpf::IDataMgr& data = settings.Data();
      const std::vector<std::string> all = settings.AllFeatures();
      if (std::find(all.begin(), all.end(), kJobPin) == all.end())
        throw Failure("printer \"" + Echo(name) + "\" holds no secure print job: its driver takes no passcode");
      const std::string most = settings.Attribute(kJobPin, "*MaxLength:");
      const size_t limit = most.empty() ? 0 : size_t(std::strtoul(most.c_str(), nullptr, 10));
      if (p.empty() || !CleanText(p) || p.find_first_of(" \t") != std::string::npos || (limit && p.size() > limit))
        throw UsageError("--passcode takes the secure print job's passcode: 1 to " + std::to_string(limit ? limit : 1) +
                         " characters without spaces, not \"" + Echo(p) + "\"");
      TakeBoxes();
      const bool taken = data.ChangeSettingWnd(kJobPin, p, data.GetCstHandler(), nullptr);
      TakeBoxes();
      if (!taken) throw Failure("the driver of \"" + Echo(name) + "\" did not take the passcode; nothing was printed");
      devmode = session.Devmode();
    }
  }
  if (copies != a.options.end()) {
    const std::string& n = copies->second;
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    dm->dmCopies = SHORT(std::stoi(n));
    dm->dmFields |= DM_COPIES;
  }
  SampleJob job = PrintSampleDocument(Stand::ToUtf16(name), {},
                                      devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (job.lastError == ERROR_INVALID_PASSWORD)
    throw Failure("printing on \"" + Echo(name) + "\" failed: the printer holds a secure print job only with its PIN (\"--passcode P\" gives it for this job, \"qvhost set SecurePassword=...\" keeps it); " + job.error);
  if (job.lastError == ERROR_INVALID_NAME)
    throw Failure("printing on \"" + Echo(name) + "\" failed: a background form job registers its page under the form's name, which its dialog asks for (\"qvhost set FormName=...\" keeps it); " + job.error);
  // A held job without its user was refused with a message the tool can
  // only show: say which setting gives it.
  if (job.lastError == ERROR_PRINT_CANCELLED && PrinterExists(name)) {
    std::string type, user;
    try {
      PrinterSession session(name);
      DevmodeSource source;
      Settings settings(session.OpenSettings(session.LoadDevmode(&source), 2));
      type = settings.Current("JobType"), user = settings.Current("SecurePrintUserID");
    } catch (const Failure&) {
    }
    if (user.empty() && (type == "SecurePrint" || type == "SamplePrint" || type == "PrivateMailBox" ||
                         type == "PublicMailBox"))
      throw Failure("printing on \"" + Echo(name) + "\" failed: the printer holds a " + type +
                    " job only for its user (\"qvhost set SecurePrintUserID=...\" names the user); " + job.error);
  }
  // A "remove" racing this command takes the printer's files and record
  // from under the job: the error the calls report is of a missing file.
  if (!job.error.empty() && !PrinterExists(name))
    throw Failure("printing on \"" + Echo(name) + "\" failed: the printer was removed meanwhile (" + job.error + ")");
  if (!job.error.empty()) {
    // The driver prints nothing without its description: say so.
    try {
      PrinterSession session(name);
      DevmodeSource source;
      session.OpenSettings(session.LoadDevmode(&source), 2);
    } catch (const Failure& f) {
      if (std::strstr(f.what(), "description does not load"))
        throw Failure("printing on \"" + Echo(name) + "\" failed: the printer's description could not be read (is " +
                      "it damaged or cut short? \"qvhost install\" installs it again); nothing was printed");
    }
    throw Failure("printing on \"" + Echo(name) + "\" failed: " + job.error);
  }
  // The job goes from its spool file to the output in pieces: a job of any
  // size is never held in memory whole.
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw Failure("cannot write " + Echo(file) + ": " + std::strerror(errno));
  uint64_t size = 0;
  int writeError = 0;
  const bool written = Stand::ReadSpoolJob(job.jobId, [&](const char* p, size_t n) {
    if (std::fwrite(p, 1, n, f) != n) return writeError = errno ? errno : EIO, false;
    size += n;
    return true;
  });
  Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
  if (std::fclose(f) != 0 || !written)
    throw Failure("cannot write " + Echo(file) + ": " + std::strerror(writeError ? writeError : errno ? errno : EIO));
  out << "Printed \"" << Stand::ToUtf8(kSampleDocumentName) << "\" (" << job.pages << " pages) on \"" << Echo(name)
      << "\": job " << job.jobId << ", " << size << " bytes written to " << Echo(file) << "\n";
  (void)err;
  return kOk;
}

// The "HF" settings of the headers and footers into this user's settings,
// with the render side's view of the six switches (HeaderFooter1-6, items
// 1296-1301).
int ChooseHeaderFooter(const Args& a, std::ostream& out, std::ostream& err) {
  static const char* const kItems[] = {"UserName", "UserID", "DocName", "PageNumber", "Date", "Time"};
  std::vector<std::pair<std::string, std::string>> pairs;
  const bool off = a.words.size() == 1 && a.words[0] == "Off";
  if (off) {
    for (const char* item : kItems) pairs.emplace_back(std::string("HF") + item + "ToPrint", "Off");
  } else {
    for (const std::string& w : a.words) {
      const size_t eq = w.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError("\"" + Echo(w) + "\" is not Setting=Value");
      const std::string f = w.substr(0, eq);
      if (f.rfind("HF", 0) != 0) throw UsageError(Echo(f) + " is not a header and footer setting (HF...)");
      if (!CleanText(w.substr(eq + 1))) throw Failure("\"" + Echo(w.substr(eq + 1)) + "\" is not a value qvhost sets");
      pairs.emplace_back(f, w.substr(eq + 1));
    }
  }
  PrinterSession session(PrinterOf(a), false);
  // Only the host-based core's pages carry headers and footers; the
  // PostScript core is given the watermark alone. Switching them off is
  // still taken: it changes nothing printed.
  if (!off && session.Core().Kind() != Stand::CoreKind::HostBased)
    throw Failure("\"" + Echo(session.Name()) +
                  "\" prints no headers or footers: its driver's PostScript core puts only the watermark on the "
                  "pages; nothing was stored");
  Stand::RegistryTransaction txn;
  Qvpf::IDataMgr& data = OpenForChange(session, txn, false, err);
  for (const auto& [f, v] : pairs) {
    const std::vector<std::string> options = ChoosableOptions(data, f);
    HRESULT hr = E_FAIL;
    if (!options.empty()) {
      if (std::find(options.begin(), options.end(), v) == options.end())
        throw Failure("\"" + Echo(v) + "\" is not an option of " + f + " (options: " + Join(options, ", ") + ")");
      hr = data.SetValue(f, v);
    } else {
      const std::string fault = TextValueFault(data, f, v);
      if (!fault.empty()) throw Failure("\"" + Echo(v) + "\" " + fault + " (" + f + ")");
      hr = data.SetSettingW(f, Stand::ToUtf16(v));
    }
    if (FAILED(hr)) {
      err << "qvhost: the driver did not set " << f << " = " << Echo(v) << ", nothing was stored\n";
      return kFailure;
    }
  }
  std::vector<std::string> on;
  for (size_t i = 0; i < 6; ++i) {
    std::string v;
    const bool printed = SUCCEEDED(data.GetValue(std::string("HF") + kItems[i] + "ToPrint", v)) && v == "On";
    if (printed) on.push_back(kItems[i]);
    if (FAILED(data.SetValue("HeaderFooter" + std::to_string(i + 1), printed ? "ON" : "OFF")))
      throw Failure("the driver did not take the header and footer switches");
  }
  Store(session, data, false, txn);
  if (on.empty())
    out << "No header or footer is printed.\n";
  else
    out << "Headers and footers print " << Join(on, ", ") << ".\n";
  out << "Stored as the per-user settings of \"" << Echo(session.Name()) << "\".\n";
  return kOk;
}

// What "watermark" and "headerfooter" accept, as the driver of the printer
// lists it: the predefined watermarks and each setting with its options or
// the range and length of its text.
void ListAcceptedSettings(const Args& a, std::ostream& out) {
  const std::string name = PrinterOf(a);
  if (!PrinterExists(name)) {
    out << "\nThe settings and their values are the driver's: \"qvhost install\" installs \"" << Echo(name)
        << "\", and this help then lists them.\n";
    return;
  }
  PrinterSession session(name);
  DevmodeSource source;
  Settings settings(session.OpenSettings(session.LoadDevmode(&source), 2));
  Qvpf::IDataMgr& data = settings.Data();
  const bool watermark = a.command == "watermark";
  if (!watermark && session.Core().Kind() != Stand::CoreKind::HostBased) {
    out << "\n\"" << Echo(session.Name())
        << "\" prints no headers or footers (its driver's PostScript core puts only the watermark on the pages): "
           "only \"headerfooter Off\" is taken.\n";
    return;
  }
  out << "\nAs the driver of \"" << Echo(session.Name()) << "\" lists them:\n";
  if (watermark) {
    Qvpf::Watermarks::CWaterMarkPreDef predefined(&data);
    std::vector<std::string> names;
    for (const auto& n : predefined.GetNames()) names.push_back(Stand::ToUtf8(n));
    out << "  predefined watermarks: " << Join(names, ", ") << "\n";
  }
  out << "  settings:\n";
  std::vector<std::string> features;
  if (FAILED(data.EnumFeatures(features))) throw Failure("the plug-in cannot list its features");
  for (const auto& f : features) {
    const bool ours = watermark ? f.rfind("wm", 0) == 0 || f == "WatermarkOptions" || f == "WatermarkFirstPageOnly"
                                : f.rfind("HF", 0) == 0;
    if (!ours) continue;
    out << "    " << f;
    // "unknown" is the resource handler's stand-in for a missing name.
    if (const std::string shown = settings.DisplayName(f); !shown.empty() && shown != "unknown")
      out << " \"" << shown << "\"";
    const std::vector<std::string> options = settings.Options(f);
    if (!options.empty()) {
      out << ": " << Join(options, ", ") << "\n";
      continue;
    }
    auto first = [&](const char* keyword) {
      std::vector<std::string> v;
      return SUCCEEDED(data.GetFeatureAttributeList(f, keyword, v)) && !v.empty() ? v[0] : std::string();
    };
    const std::string low = first("*MinValue:"), high = first("*MaxValue:"), length = first("*MaxLength:");
    const std::string type = first("*DataType:");
    const bool number = type.rfind("LONG", 0) == 0 || type.rfind("DWORD", 0) == 0 || type.rfind("INT", 0) == 0;
    if (!low.empty() || !high.empty() || number)
      out << ": a whole number" << (low.empty() ? "" : " from " + low) << (high.empty() ? "" : " to " + high) << "\n";
    else
      out << ": a text" << (length.empty() ? "" : " of at most " + length + " characters") << "\n";
  }
}

int Dispatch(const Args& a, std::ostream& out, std::ostream& err);

// Each setting's value in a "show" listing ("  F = V [place] ..."), by name.
std::map<std::string, std::string> ShownValues(const std::string& listing) {
  std::map<std::string, std::string> values;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) continue;
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const size_t place = line.find(" [", eq);
    values[line.substr(2, eq - 2)] = line.substr(eq + 3, place == std::string::npos ? std::string::npos : place - eq - 3);
  }
  return values;
}

int Demo(const Args& a, std::ostream& out, std::ostream& err) {
  // The printer every other command uses by default, so that "qvhost print"
  // after the demo prints on the demo's printer.
  std::string name = PrinterOf(a);
  std::vector<std::vector<std::string>> steps;
  if (PrinterExists(name))
    out << "Printer \"" << Echo(name) << "\" is installed.\n";
  else
    steps.push_back({"install", "--name", name, "--driver", DriverOf(a)});
  // From the printer's defaults, so that every run shows the same.
  steps.push_back({"reset", "--printer", name});
  steps.push_back({"show", "--printer", name});
  steps.push_back({"set", "Duplex=DuplexLongEdge", "--printer", name});
  // Envelopes go through the printer once: the driver turns duplex off.
  steps.push_back({"set", "PaperSize=ENV_10", "--printer", name});
  steps.push_back({"show", "--printer", name});
  // The main job: a document printed with those settings.
  steps.push_back({"print", "--printer", name, "--out", Stand::MachineRootLocation() + "/demo.pxl"});
  // The listings are long: each goes to a file, and the demo tells what
  // changed between the two.
  std::vector<std::string> listings;
  for (const auto& step : steps) {
    out << "\n$ qvhost";
    for (const auto& w : step) out << " " << (w.find(' ') == std::string::npos ? w : "\"" + w + "\"");
    out << "\n";
    const bool show = step[0] == "show";
    std::ostringstream shown;
    int rc = Dispatch(Parse(step), show ? shown : out, err);
    if (rc != kOk) {
      if (show) out << shown.str();
      return rc;
    }
    if (!show) continue;
    listings.push_back(shown.str());
    const std::string file = Stand::MachineRootLocation() + "/demo-show-" + std::to_string(listings.size()) + ".txt";
    std::ofstream(file, std::ios::binary) << listings.back();
    const std::string& text = listings.back();
    out << text.substr(0, text.find('\n') + 1) << "(" << ShownValues(text).size()
        << " settings; the full listing is in " << file << ")\n";
    if (listings.size() == 2) {
      const auto before = ShownValues(listings[0]), after = ShownValues(listings[1]);
      out << "What the two changes left different from the defaults:\n";
      for (const auto& [feature, value] : after) {
        auto was = before.find(feature);
        if (was != before.end() && was->second != value) out << "  " << feature << ": " << was->second << " -> " << value << "\n";
      }
    }
  }
  // The other commands take the default printer unless told otherwise.
  if (name != kDefaultPrinter)
    out << "\nThe other commands work on this printer when named: qvhost print --printer " << Quoted(name) << "\n";
  return kOk;
}

int Dispatch(const Args& a, std::ostream& out, std::ostream& err) {
  CheckMachine(a, out);
  if (a.command == "install") return Install(a, out);
  if (a.command == "printers") return Printers(out);
  if (a.command == "show") return Show(a, out, err);
  if (a.command == "set") return Set(a, out, err);
  if (a.command == "items") return Items(a, out, err);
  if (a.command == "reset") return Reset(a, out, err);
  if (a.command == "remove") return Remove(a, out);
  if (a.command == "print") return PrintSample(a, out, err);
  if (a.command == "watermark") return ChooseWatermark(a, out, err);
  if (a.command == "headerfooter") return ChooseHeaderFooter(a, out, err);
  if (a.command == "preferences" || a.command == "properties") {
    auto png = a.options.find("png");
    return OpenSheetCommand(a.command == "properties", PrinterOf(a), png == a.options.end() ? "" : png->second, a.words,
                            out, err);
  }
  return Demo(a, out, err);
}

}  // namespace

std::string DefaultDriverFolder() { return QV_SAMPLE_PRINTER_DIR; }

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The prompts a command answers headless belong to its error output.
  struct PromptsToErr {
    explicit PromptsToErr(std::ostream& err) {
      Stand::SetToolPromptSink([&err](const std::string& line) { err << line << "\n"; });
    }
    ~PromptsToErr() { Stand::SetToolPromptSink(nullptr); }
  } prompts(err);
  try {
    Args a = Parse(args);
    if (a.version) {
      out << kVersion;
      return kOk;
    }
    if (a.help) {
      if (a.command.empty()) {
        out << kHelp;
      } else {
        const Command& c = kCommands.at(a.command);
        out << "Usage: qvhost " << c.use << "\n\n" << c.what << "\n"
            << "--printer N names the printer (default \"" << kDefaultPrinter << "\"); \"qvhost --help\" lists every command.\n";
        if (a.command == "preferences" || a.command == "properties") out << "\n" << kSheetStepsHelp;
        if (a.command == "watermark" || a.command == "headerfooter") ListAcceptedSettings(a, out);
      }
      return kOk;
    }
    return Dispatch(a, out, err);
  } catch (const UsageError& e) {
    err << "qvhost: " << e.what() << "\n" << "Try \"qvhost --help\".\n";
    return kUsage;
  } catch (const Failure& e) {
    err << "qvhost: " << e.what() << "\n";
    return kFailure;
  } catch (const Stand::AccessViolation& e) {
    err << "qvhost: the print core faulted (" << e.what() << ")\n";
    return kFailure;
  } catch (const std::exception& e) {
    // Whatever the driver raises ends the command, never the program.
    err << "qvhost: the driver failed (" << e.what() << ")\n";
    return kFailure;
  }
}

}  // namespace QvHost
